// Files: from a chosen file to the session's file store (credentials, PUTs, "addfile"), new office
// documents, screenshots, the session's document and finished downloads.
#include "session/SessionFiles.h"
#include "session/SessionPageHooks.h"
#include "session/ControllerMessageIds.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/OutsideXml.h"
#include "core/JsonReader.h"
#include "core/MessageTarget.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "framework/Monitors.h"
#include "markup/CursorImageComponent.h"
#include "net/Downloader.h"
#include "net/GetBlobCredentials.h"
#include "net/Uploader.h"
#include "platform/HttpConnection.h"
#include "platform/PortalFileChooser.h"
#include "platform/ShellProcess.h"
#include "platform/TempFiles.h"
#include "sync/CaptureImage.h"
#include "ui/GenericDialogComponent.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
using enum ControllerMessageId;

// The menu's command ids; FILES is also a toolbar button's name in the controller.
namespace command
{
// These numbers are what filesCommand switches on, so the menu that sends them has to use the same
// values. An id without a case there falls to the default and does nothing.
enum FilesCommand
{
    SNAPSHOT = 12,
    FILES = 21,
    UPLOADFILE = 22,
    SCREENSHOTVQ = 23,
    SCREENSHOT = 24,
    OFFICESTANDBY = 35,
    CREATEDOCUMENT = 36,
    OPENDOCUMENT = 37
};
} // namespace command

// Positions handed to getToolbarButton. The lookup may give null, so the callers test the button
// before they touch it.
constexpr int markupButton = 4;
constexpr int officeButton = 9;
constexpr int standbyShown = SessionPageHooks::standbyShown;
constexpr int screenshotBufferBytes = 16384;
// How long leaving waits for each upload job to stop.
constexpr int poolStopWaitMs = 500;
const char* const nameLabel = "Name:";
const char* const renameTitle = "Rename file";
const char* const newOfficeTitle = "Create a new office file";

// Turns a text taken out of a message into a plain value. A message that carried no text gives an
// empty string, so the handlers can compare and log without a null test of their own.
String textOf(std::unique_ptr<String> text)
{
    return text != nullptr ? *text : String();
}

File tempFolder()
{
    return platform::privateTempFolder();
}

// The tail is appended as it stands, so it must be built from a name that cleanFileName has
// already been through. A slash in it is one a caller put there on purpose, as in newFileName's
// "shot/shot.png".
String tempPath(const String& tail)
{
    return tempFolder().getFullPathName() + "/" + tail;
}

// A reply that is a JSON object with an "error": the error's text; nothing otherwise.
std::optional<String> errorOf(const String& reply)
{
    // A cheap test before parsing: credentials that come as a JSON list, or a bare status text,
    // cannot be an error object. The brace has to be the very first character, so a reply with
    // leading blanks counts as having no error.
    if (!reply.startsWith("{"))
        return std::nullopt;
    var parsed;
    if (JsonReader::parse(reply, parsed).failed() || parsed.getDynamicObject() == nullptr
        || !parsed.getDynamicObject()->hasProperty("error"))
        return std::nullopt;
    return parsed["error"].toString();
}

// A storage service's refusal: its XML error's elements one to a line, else the reply itself.
String refusalText(const String& reply)
{
    // The XML comes from a remote service, hence the parser for outside text. When it yields
    // nothing, the caller still gets the raw reply to show. Otherwise each child of the root
    // becomes a line, for example "Code: AccessDenied".
    const auto xml = parseOutsideXml(reply);
    if (xml == nullptr)
        return reply;
    String text;
    for (auto* element : xml->getChildIterator())
        text << "\r\n" << element->getTagName() << ": " << element->getAllSubText();
    return text;
}

// A box's callback that acts on the files only while they live: a reload of the configuration
// replaces the controller, and its files with it, while the box may still be open.
ModalComponentManager::Callback* whileAlive(SessionFiles* files, std::function<void(SessionFiles&)> action)
{
    WeakReference<SessionFiles> weak(files);
    // The box's result is ignored, so the action runs however the box was closed. The weak
    // reference is looked up at that moment, not when the box opens.
    return ModalCallbackFunction::create(
        [weak, action = std::move(action)](int)
        {
            if (auto* alive = weak.get())
                action(*alive);
        });
}

// Why a credentials request gave no credentials: the server's own message when its answer has
// one, else what the request itself found (it never reached the server, or could not be sent).
String credentialsRefusal(const String& status, const String& answer)
{
    // The order matters: a JSON error from the server is the clearest text and wins over the rest.
    // Without one, noResponseStatus means no HTTP answer exists, and the answer then holds the
    // request's own finding. Any other status is shown with its body, so "403" with an empty body
    // reads "The upload was refused (403)."
    if (const auto error = errorOf(answer))
        return *error;
    if (status == Uploader::noResponseStatus)
        return answer == Uploader::noResponseText
                   ? String("The upload could not start: the server could not be reached.")
                   : answer;
    const auto text = answer.trim();
    return "The upload was refused (" + status + ")" + (text.isNotEmpty() ? ": " + refusalText(text) : String("."));
}
} // namespace

/** Hands the answers of one upload's jobs to the files. A new upload, or leaving the session,
    deletes it, so answers still on their way from the jobs of an upload that was given up are
    dropped (their texts freed) and never counted against the next one. */
class SessionFiles::UploadRelay : public MessageListener
{
public:
    // One relay serves all jobs of one upload. uploadListener creates it on first use and
    // abandonUpload deletes it, which is what separates one upload's answers from the next one's.
    explicit UploadRelay(SessionFiles& owner) : m_owner(owner) {}

    void handleMessage(const Message& message) override
    {
        // Handling the answer can delete this very relay, because failUpload and uploadFinished
        // both go through abandonUpload. Nothing after this call may touch m_owner or any other
        // member.
        if (auto* answer = dynamic_cast<const VQMessage*>(&message))
            m_owner.handleFileMessage(*answer);
    }

private:
    SessionFiles& m_owner;
};

SessionFiles::SessionFiles(MainComponent& mainComponent, AppServices& services, Host& host, MessageListener& session)
    : m_mainComponent(mainComponent),
      m_services(services),
      m_host(host),
      m_session(session),
      m_downloader(std::make_unique<Downloader>(&session))
{
}

// Each pool gets up to poolStopWaitMs, so leaving can take about a second when jobs in both are
// slow to stop. Pools that were never needed are null and skipped.
SessionFiles::~SessionFiles()
{
    // The jobs answer here and read the upload's blocks: they end before either goes.
    for (auto* pool : { m_uploader.get(), m_blockUploader.get() })
        if (pool != nullptr)
            pool->removeAllJobs(true, poolStopWaitMs);
}

// Carries the requests to the session's server: credentials, "addfile" and "createofficefile".
// abandonUpload leaves this pool alone, so giving up one upload does not cancel the announcement
// of a file that was already stored. Created on first use without a lock, hence the message thread
// check.
ThreadPool& SessionFiles::getUploadPool()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_uploader == nullptr)
        m_uploader = std::make_unique<ThreadPool>(SystemStats::getNumCpus());
    return *m_uploader;
}

// Carries the file data itself, as block PUTs or one whole-file PUT. It is separate from the
// request pool so that abandonUpload can clear it completely without touching requests that have
// to go through.
ThreadPool& SessionFiles::getBlockUploadPool()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_blockUploader == nullptr)
        m_blockUploader = std::make_unique<ThreadPool>(SystemStats::getNumCpus());
    return *m_blockUploader;
}

// Reads a setting for any state of the application, so callers need no null test. The key is
// looked up again at each call, and the result is not cached here.
String SessionFiles::configured(const char* key) const
{
    const auto configuration = m_services.configuration();
    // The built-in defaults while the application has no configuration.
    return configuration != nullptr ? configuration->getString(key) : Configuration(String()).getString(key);
}

void SessionFiles::showWarning(const String& title, const String& text, ModalComponentManager::Callback* callback)
{
    m_services.showMessageBoxAsync(MessageBoxIconType::WarningIcon, title, text, {}, &m_mainComponent, callback);
}

// Works in two steps: characters in the first list become underscores, then whatever is not in the
// second list is dropped. "my plan#2.txt" becomes "my_plan_2.txt", while "Résumé.pdf" loses its
// accented letters and becomes "Rsum.pdf". Cleaning a clean name changes nothing, so newFileName
// and checkedName can both do it. The result can be empty.
String SessionFiles::cleanFileName(const String& name)
{
    static const String special(" <>:\"/\\|?*`@#$%^&+={}[];,");
    static const String kept("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_~!'()");
    String underscores;
    for (auto c : name)
        underscores << (special.containsChar(c) ? (juce_wchar) '_' : c);
    return underscores.retainCharacters(kept);
}

// Must be called after abandonUpload when an upload starts. Called before it, the job would be
// given a relay that is deleted a moment later, and its answer would be lost.
MessageListener* SessionFiles::uploadListener()
{
    if (m_uploadRelay == nullptr)
        m_uploadRelay = std::make_unique<UploadRelay>(*this);
    return m_uploadRelay.get();
}

// Puts the files back to "no upload", whether the last one failed, finished or is being replaced.
// uploadFilePath, uploadFileName and uploadFileSize are left as they are: the next upload reads
// the path after this call, and uploadFinished is passed a reference to the name and still uses it
// afterwards.
void SessionFiles::abandonUpload()
{
    // The relay goes first, so answers already waiting in the message queue find no listener and
    // cannot change the state that is reset below.
    m_uploadRelay.reset();
    if (m_blockUploader != nullptr)
        m_blockUploader->removeAllJobs(true, 0);
    // Only a running upload takes the bar down. When a first upload starts, active is still false,
    // so the bar that fileNameChosen or saveScreenshot has just shown stays visible.
    if (m_uploads.active)
        m_mainComponent.showProgressBar(false);
    m_uploads.blocks.reset();
    m_uploads.uploadResults = 0;
    m_uploads.active = false;
}

// Ends the upload before the box opens. The bar is hidden again here because some failures, such
// as an unreadable or too large file, come before active is set, and abandonUpload then leaves the
// bar up. It frees the upload's blocks, so callers holding a reference into them must return at
// once.
void SessionFiles::failUpload(const String& title, const String& text)
{
    abandonUpload();
    m_mainComponent.showProgressBar(false);
    showWarning(title, text);
}

//==============================================================================
// Commands

void SessionFiles::showTextEntry(const String& title, int resultId, const String& text, const StringArray& options,
                                 bool exclusive)
{
    // The dialog answers with a message of id resultId to the session listener, which is how the
    // name reaches handleFileMessage. Indexing a StringArray past its end gives an empty string,
    // so zero to three options can be passed without a size check.
    m_textEntryWindow = GenericDialogComponent::showDialog(title, resultId, &m_session, nameLabel, text, {}, {},
                                                           options[0], options[1], options[2], exclusive, &m_services);
}

void SessionFiles::chooseFileToUpload(const String& title, int resultId, const String& option)
{
    auto chosen = [this, resultId, option](const File& file)
    {
        // The path is remembered now, and the dialog only asks for the name the file gets in the
        // store. startUpload later combines the two: the name from the message, the path from
        // m_uploads.
        m_uploads.uploadFilePath = file.getFullPathName();
        showTextEntry(renameTitle, resultId, file.getFileName(),
                      option.isNotEmpty() ? StringArray(option) : StringArray());
    };

    // A chooser function that has been set replaces both real choosers. It calls chosen itself, so
    // it decides when the upload goes on.
    if (m_chooseFile)
    {
        m_chooseFile(title, chosen);
        return;
    }

    // The desktop's own chooser when its portal is there; the framework's (zenity or kdialog when
    // installed, else its own dialog) otherwise. Either belongs to the files, so its answer never
    // outlives them.
    const auto start = File::getSpecialLocation(File::userDocumentsDirectory);
    m_portalChooser = platform::makePortalFileChooser();
    if (m_portalChooser != nullptr)
    {
        // The portal takes its parent window as "x11:" and the window id in hexadecimal. An empty
        // string means no parent, which is what a main component without a native window gives.
        auto* peer = m_mainComponent.getPeer();
        const auto parent =
            peer != nullptr ? "x11:" + String::toHexString((pointer_sized_int) peer->getNativeHandle()) : String();
        WeakReference<SessionFiles> self(this);
        const bool shown = m_portalChooser->openFile(title, start, parent,
                                                     [self, chosen](const File& file)
                                                     {
                                                         // The answer is passed through the message loop, and
                                                         // the weak reference is tested there, just before
                                                         // use. chosen captures a plain pointer to the files,
                                                         // so it must not run without that test. An empty
                                                         // File means there is nothing to upload.
                                                         MessageManager::callAsync(
                                                             [self, chosen, file]
                                                             {
                                                                 if (self != nullptr && file != File())
                                                                     chosen(file);
                                                             });
                                                     });
        if (shown)
            return;
        // A portal chooser that could not be shown is dropped, and the framework's chooser below
        // takes over.
        m_portalChooser.reset();
    }

    // launchAsync returns at once, so the chooser has to be a member: a local one would be
    // destroyed here and its answer would never come.
    m_fileChooser = std::make_unique<FileChooser>(title, start, "*.*", true);
    m_fileChooser->launchAsync(FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles,
                               [chosen](const FileChooser& chooser)
                               {
                                   // A cancelled chooser gives an empty File, and then
                                   // uploadFilePath keeps its earlier value.
                                   const auto file = chooser.getResult();
                                   if (file != File())
                                       chosen(file);
                               });
}

void SessionFiles::filesCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::filesCommand: " + String(commandId));
    switch (commandId)
    {
        case command::SNAPSHOT:
        {
            // A snapshot needs the markup button switched on and a drawing surface. Without
            // either, nothing is captured and no dialog opens.
            auto* markup = m_mainComponent.getToolbarButton(markupButton);
            auto* surface = m_mainComponent.getDrawComponent();
            if (markup == nullptr || !markup->getToggleState() || surface == nullptr)
                return;
            // The picture waits in m_screenshot while the user types a name. The NEWFILENAME
            // answer then leads through newFileName to saveScreenshot, which writes it to disk.
            m_screenshot = surface->createComponentSnapshot(surface->getLocalBounds(), true, 1.0f);
            showTextEntry("Upload a snapshot to Files", NEWFILENAME, {});
            break;
        }
        case command::FILES:
        {
            // SESSIONFILES may be a full address or just a path. If it already contains the site
            // it is used as it stands, else the site is put in front: "/files" becomes the site
            // followed by "/files".
            const auto files = configured("SESSIONFILES");
            const auto site = configured("FQDN");
            m_host.goToUrl(files.contains(site) ? files : site + files);
            break;
        }
        case command::UPLOADFILE:
            chooseFileToUpload("Please select the file you want to upload...", UPLOADFILENAME, {});
            break;
        case command::SCREENSHOTVQ:
            // Both screenshot commands run as a chain of delayed messages: capture,
            // ASKSCREENSHOTNAME for the dialog, NEWFILENAME for saving, then STARTUPLOAD. The
            // message id alone tells captureScreenshot whether to take the page or the display.
            new PostDelay(&m_session, CAPTUREWINDOW, stepDelayMs);
            break;
        case command::SCREENSHOT:
            new PostDelay(&m_session, CAPTURESCREEN, stepDelayMs);
            break;
        case command::OFFICESTANDBY:
            officeStandby();
            break;
        case command::CREATEDOCUMENT:
            // The order of these three options is tied to the extensions table in newFileName,
            // which picks the extension by the option's number. The same list is repeated there
            // for the dialog that follows an empty name.
            showTextEntry(newOfficeTitle, NEWFILENAME, {}, { "Document", "Spreadsheet", "Presentation" }, true);
            break;
        case command::OPENDOCUMENT:
            chooseFileToUpload("Please select the file you want to edit...", DOCUMENTFILENAME, "Make this Read-Only");
            break;
        default:
            break;
    }
}

// One button with three outcomes. With a drawing, or with neither standby nor a standby window
// name, it offers a new document. In standby it returns to the session's document. Otherwise it
// opens the standby document. In the last two cases the button's toggle, its "standby" property
// and the status bits change together and must stay in step.
void SessionFiles::officeStandby()
{
    auto* office = m_mainComponent.getToolbarButton(officeButton);
    if (m_host.isDrawing() || (!m_host.isStandby() && m_host.getStandbyWindowName().isEmpty()))
    {
        filesCommand(command::CREATEDOCUMENT);
        return;
    }

    if (m_host.isStandby())
    {
        // Posted, not called: documentCobrowsed, which leaves standby, runs after this method has
        // returned. The lines below therefore work with the state as it was when the button was
        // pressed.
        m_session.postMessage(new VQMessage(DOCUMENTCOBROWSED, 0, 0, nullptr, nullptr));
        if (office != nullptr)
            office->setToggleState(false, dontSendNotification);
        m_host.setStatusBits(0, standbyShown);
        m_services.repaintTitleBar();
        if (office != nullptr)
            office->getProperties().set("standby", true);
        return;
    }

    m_host.setFollowing(true);
    // The first test has ruled out an empty window name when not in standby, so the address always
    // names a document here.
    m_host.goToUrl(configured("SESSIONEDIT") + m_host.getStandbyWindowName());
    if (office != nullptr)
        office->setToggleState(true, dontSendNotification);
    m_host.setStatusBits(standbyShown, 0);
    m_services.repaintTitleBar();
    if (office != nullptr)
        office->getProperties().set("standby", false);
}

//==============================================================================
// Messages

bool SessionFiles::handleFileMessage(const VQMessage& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    switch (message.id)
    {
        case UPLOADFILENAME:
        case DOCUMENTFILENAME:
            fileNameChosen(message);
            return true;
        case NEWFILENAME:
            newFileName(message);
            return true;
        case STARTUPLOAD:
            startUpload(textOf(message.take1<String>()));
            return true;
        case S3CREDENTIALS:
            s3Credentials(message);
            return true;
        case BLOBCREDENTIALS:
            blobCredentials(message);
            return true;
        case FILEUPLOADED:
            fileUploaded(message);
            return true;
        case OPENHREF:
            openHref(message);
            return true;
        case DOCUMENTCOBROWSED:
            documentCobrowsed();
            return true;
        case SHOWFILESPAGE:
            showFilesPage(message.param1 != 0);
            return true;
        case DOWNLOADFINISHED:
            downloadFinished(message);
            return true;
        case CAPTUREWINDOW:
        case CAPTURESCREEN:
            captureScreenshot(message.id == CAPTURESCREEN);
            return true;
        case ASKSCREENSHOTNAME:
            showTextEntry("Name of screenshot", NEWFILENAME, {});
            return true;
        default:
            return false;
    }
}

// Cleans the name in the message and checks that a path built with it is short enough. Without a
// path of its own to test, it uses the name inside the temp folder. Both texts are taken from the
// message in either outcome, so a caller must not expect to find them there afterwards.
std::optional<String> SessionFiles::checkedName(const VQMessage& message, const String& path)
{
    const auto name = cleanFileName(textOf(message.take1<String>()));
    message.take2<String>();
    const auto tested = path.isNotEmpty() ? path : tempPath(name);
    if (tested.length() <= maxPathLength)
        return name;

    // The dialog comes back once the box is closed, so the user reads why first.
    const int resultId = message.id;
    showWarning(
        "File name is too long!", tested,
        whileAlive(this, [resultId, name](SessionFiles& files) { files.showTextEntry(renameTitle, resultId, name); }));
    return std::nullopt;
}

void SessionFiles::fileNameChosen(const VQMessage& message)
{
    const auto name = checkedName(message);
    if (!name)
        return;
    // Marks that a document is to be opened once the file is stored. openHref tests the mode when
    // the "addfile" answer arrives.
    if (message.id == DOCUMENTFILENAME)
        m_documentMode = message.param1 != 0 ? "readonly" : "document";

    // A negative progress shows the endless bar, since no size is known yet. The name travels in
    // the delayed message, and startUpload picks it up from there.
    m_mainComponent.setProgress(-1.0);
    m_mainComponent.showProgressBar(true);
    new PostDelay(&m_session, STARTUPLOAD, stepDelayMs, 0, 0, std::make_unique<String>(*name));
}

void SessionFiles::newFileName(const VQMessage& message)
{
    const int option = message.param2;
    const bool readOnly = message.param1 != 0;
    // The name is read here but left in the message, because the screenshot path below hands the
    // message to checkedName, which takes it. The other two paths take both texts themselves
    // before they return.
    const auto typed = cleanFileName(message.data1 != nullptr ? *static_cast<const String*>(message.data1) : String());

    if (typed.isEmpty())
    {
        message.take1<String>();
        message.take2<String>();
        // Remembers which kind of dialog the name came from, so that the same kind opens again:
        // the office one with its three choices, or the plain one.
        const bool office = option >= 1 && option <= 3;
        showWarning("Please enter a filename!", "(blank) is not a valid filename",
                    whileAlive(this,
                               [office](SessionFiles& files)
                               {
                                   if (office)
                                       files.showTextEntry(newOfficeTitle, NEWFILENAME, {},
                                                           { "Document", "Spreadsheet", "Presentation" }, true);
                                   else
                                       files.showTextEntry(renameTitle, NEWFILENAME, {});
                               }));
        return;
    }

    if (option >= 1 && option <= 3)
    {
        message.take1<String>();
        message.take2<String>();
        static const char* const extensions[] = { ".docx", ".xlsx", ".pptx" };
        // Options count from 1 and the table from 0. "budget" with option 2 becomes "budget.xlsx",
        // and "budget.xlsx" stays as it is.
        const String extension = extensions[option - 1];
        m_documentMode = readOnly ? "readonly" : "document";
        const auto fileName = typed.endsWith(extension) ? typed : typed + extension;

        StringPairArray fields;
        fields.set("action", "createofficefile");
        fields.set("filename", fileName);
        // The answer goes to the session listener, not to the relay: a new document is not an
        // upload, and starting an upload meanwhile must not drop its reply. The reply arrives as
        // OPENHREF and leads to the document's page.
        auto request = std::make_unique<Uploader>(&m_session, false);
        request->setPostRequest(configured("SESSIONAPI"), OPENHREF, fields, {}, m_host.getCookies(), {});
        getUploadPool().addJob(request.release(), true);
        return;
    }

    // A screenshot: the picture and the folder of that name must both fit.
    const auto picture = tempPath(typed + ".png");
    const auto longer = tempPath(typed + "/" + typed + ".png");
    // The longer path decides, as it exceeds the other by the name's length plus one: "shot.png"
    // has 8 characters, "shot/shot.png" 13. The shorter one is passed only when it is itself too
    // long, so the box shows the simplest path that fails. The returned name is not needed, since
    // typed is already clean.
    if (!checkedName(message, picture.length() > maxPathLength ? picture : longer))
        return;
    saveScreenshot(typed);
}

void SessionFiles::saveScreenshot(const String& name)
{
    const File picture(tempPath(name + ".png"));
    bool written = false;
    // An old picture of the same name has to go first. FileOutputStream opens an existing file at
    // its end, so the new image would otherwise be written behind the old one.
    if (m_screenshot.isValid() && (!picture.exists() || picture.deleteFile()))
    {
        FileOutputStream out(picture, screenshotBufferBytes);
        PNGImageFormat png;
        written = out.openedOk() && png.writeImageToStream(m_screenshot, out);
        // Up to screenshotBufferBytes may still sit in memory, and a full disk shows only when
        // they are written. The status is therefore read after the flush. The inner block closes
        // the stream before the file is deleted or uploaded.
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    if (!written)
    {
        // A picture cut short must not reach the file store as if it were whole.
        picture.deleteFile();
        showWarning(configured("BRAND"), "Not enough storage space to create image file");
        return;
    }

    debugLog("BrowserController::NEWFILENAME: screenshot saved as " + picture.getFileName());
    // Outside a session there is no store to send to, and the picture just stays in the temp
    // folder. In a session the path is set before STARTUPLOAD is posted, because the message
    // carries only the name.
    if (m_host.isInSession())
    {
        m_mainComponent.setProgress(-1.0);
        m_mainComponent.showProgressBar(true);
        m_uploads.uploadFilePath = picture.getFullPathName();
        new PostDelay(&m_session, STARTUPLOAD, stepDelayMs, 0, 0, std::make_unique<String>(picture.getFileName()));
    }
}

void SessionFiles::captureScreenshot(bool desktop)
{
    if (desktop)
    {
        // The whole display under the main window's centre, in its logical pixels, without the
        // members' pointer windows.
        auto* top = m_mainComponent.getTopLevelComponent();
        const auto centre = (top != nullptr ? top : &m_mainComponent)->getScreenBounds().getCentre();
        const auto* monitor = framework::findMonitor(framework::getMonitors(), centre);
        const auto area = monitor != nullptr ? monitor->totalArea : Rectangle<int>();
        // A missing or zero scale counts as 1, so the division below is defined. A display of 3840
        // by 2160 at scale 2 gives an image of 1920 by 1080. Without a monitor the area is empty
        // and nothing is captured.
        const float scale = monitor != nullptr && monitor->scale > 0.0f ? monitor->scale : 1.0f;
        const int width = (int) ((float) area.getWidth() / scale), height = (int) ((float) area.getHeight() / scale);
        if (width > 0 && height > 0)
        {
            CaptureImage capture(width, height);
            if (!capture.getImage().isValid())
                m_services.reportProblem("Not enough memory to capture image");
            else if (capture.captureScreen(area, {}, CursorImageComponent::getWindowHandles(), true))
            {
                capture.copyMagnifierImage();
                m_screenshot = capture.getImage();
            }
        }
    }
    else
    {
        // The page as the page view shows it; without a page view, the main window's content.
        Component* view = m_mainComponent.getBrowserComponent();
        // A page view that exists but has no size yet would give an empty picture, so it is
        // treated like a missing one.
        if (view == nullptr || view->getWidth() <= 0 || view->getHeight() <= 0)
            view = &m_mainComponent;
        if (view->getWidth() > 0 && view->getHeight() > 0)
            m_screenshot = view->createComponentSnapshot(view->getLocalBounds(), true, 1.0f);
    }
    new PostDelay(&m_session, ASKSCREENSHOTNAME, stepDelayMs);
}

//==============================================================================
// Uploads

void SessionFiles::startUpload(const String& name)
{
    // The kind of store picks the path: "blob" sends the file in blocks, each with its own
    // credentials, and "s3" sends it in one PUT. Both ask the session's server for credentials
    // first and end in uploadFinished.
    const auto storage = configured("STORAGETYPE");
    // A File must be built from an absolute path. Anything else becomes an empty File, which fails
    // the existence test below and is reported as unreadable.
    const File file(File::isAbsolutePath(m_uploads.uploadFilePath) ? m_uploads.uploadFilePath : String());

    if (storage != "blob" && storage != "s3")
    {
        m_mainComponent.showProgressBar(false);
        showWarning(configured("BRAND"), "Files cannot be uploaded to this session's file store.");
        return;
    }
    // A file moved or deleted after it was chosen would be announced with nothing in it.
    if (!file.existsAsFile() || !FileInputStream(file).openedOk())
    {
        failUpload(configured("BRAND"), "Cannot read the file " + file.getFileName());
        return;
    }

    if (storage == "blob")
        getBlobCredentials(name);
    else
    {
        debugLog("S3 upload");
        getS3Credentials(name);
    }
}

void SessionFiles::getBlobCredentials(const String& name)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Ends whatever upload came before and has to come first: it clears active and the blocks,
    // which are set anew below, and it makes uploadListener build a fresh relay.
    abandonUpload();
    m_uploads.active = true;
    m_mainComponent.setProgress(-1.0);

    const File file(File::isAbsolutePath(m_uploads.uploadFilePath) ? m_uploads.uploadFilePath : String());
    m_uploads.uploadFileSize = file.existsAsFile() ? file.getSize() : 0;
    // Rounds up, so a last partial block counts: a file one byte larger than blockSize gives 2,
    // one of exactly blockSize gives 1, and an empty file gives 0.
    m_uploads.blockCount =
        (int) ((m_uploads.uploadFileSize + GetBlobCredentials::blockSize - 1) / GetBlobCredentials::blockSize);
    m_uploads.blockProgress = 0;
    // Shared with the credentials job. blobCredentials later reads the block ids and data from
    // this same object, and the shared pointer keeps it alive for the job even if the upload is
    // given up.
    m_uploads.blocks = std::make_shared<BlockUpload>();

    const auto configuration = m_services.configuration();
    auto& pool = getUploadPool();
    pool.addJob(new GetBlobCredentials(uploadListener(), &pool, m_uploads.blocks, name, m_uploads.uploadFilePath,
                                       m_host.getUserId(), m_host.getCookies(),
                                       configuration != nullptr ? configuration->getString("SESSIONAPI") : String()),
                true);
    // Setting the name after the job has been queued is early enough: its answer is handled on the
    // message thread, which is busy here until this method returns.
    m_uploads.uploadFileName = name;
}

void SessionFiles::getS3Credentials(const String& name)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    abandonUpload();
    m_mainComponent.setProgress(-1.0);

    const File file(File::isAbsolutePath(m_uploads.uploadFilePath) ? m_uploads.uploadFilePath : String());
    m_uploads.uploadFileSize = file.existsAsFile() ? file.getSize() : 0;
    // One PUT carries the whole file, and a request body is held to a signed 32-bit size.
    if (m_uploads.uploadFileSize > Uploader::maxBodyBytes)
    {
        failUpload(configured("BRAND"),
                   file.getFileName() + " is too large to upload (" + String(m_uploads.uploadFileSize) + " bytes).");
        return;
    }
    m_uploads.active = true;

    StringPairArray parameters(true);
    parameters.set("action", "s3credentials");
    parameters.set("userid", m_host.getUserId());
    parameters.set("filename", name);
    // The server learns the file's name, not where it lies on this computer.
    parameters.set("filepath", file.getFileName());
    parameters.set("filesize", String(m_uploads.uploadFileSize));

    auto request = std::make_unique<Uploader>(uploadListener(), false);
    request->setPostRequest(configured("SESSIONAPI"), S3CREDENTIALS, parameters, {}, m_host.getCookies(), {});
    getUploadPool().addJob(request.release(), true);
}

// The common first step for both kinds of credentials. A result means the caller may go on;
// nullopt means the upload has already been ended and the user told, so the caller just returns.
std::optional<String> SessionFiles::acceptedCredentials(const VQMessage& message, const char* what)
{
    const auto reply = textOf(message.take1<String>());
    const auto second = textOf(message.take2<String>());
    // The reply holds signed storage credentials: the log gets its size only.
    debugLog(String("SessionFiles::") + what + ": " + String(reply.length()) + " characters, "
             + String(second.length()));

    // Looked at before the success flag, because a request that went through can still bring back
    // an error object.
    if (const auto error = errorOf(reply))
    {
        failUpload(configured("BRAND"), *error);
        return std::nullopt;
    }
    // On failure the two texts have other meanings: the first is the status and the second the
    // server's answer, which is the order credentialsRefusal expects.
    if (message.param2 == 0)
    {
        failUpload(configured("BRAND"), credentialsRefusal(reply, second));
        return std::nullopt;
    }
    return reply;
}

void SessionFiles::s3Credentials(const VQMessage& message)
{
    const auto accepted = acceptedCredentials(message, "S3CREDENTIALS");
    if (!accepted)
        return;
    const auto& reply = *accepted;

    var parsed;
    String key, url;
    // A reply that does not parse, or lacks these entries, leaves the strings empty, so the one
    // test of url below covers all those cases.
    if (JsonReader::parse(reply, parsed).wasOk())
    {
        key = parsed["fields"]["key"].toString();
        url = parsed["url"].toString();
    }
    // Which local file goes up is this client's choice: the reply's "filepath" is not looked at.
    if (url.isEmpty())
    {
        failUpload(configured("BRAND"), "The upload was refused: the server named no upload address.");
        return;
    }

    auto put = std::make_unique<Uploader>(uploadListener(), true);
    put->setPutFile(url, m_uploads.uploadFilePath, key, {});
    // The PUT goes to the block pool although it is a single job, because that is the pool
    // abandonUpload clears.
    getBlockUploadPool().addJob(put.release(), true);
}

void SessionFiles::blobCredentials(const VQMessage& message)
{
    const auto accepted = acceptedCredentials(message, "BLOBCREDENTIALS");
    if (!accepted)
        return;
    const auto& reply = *accepted;
    // Credentials that no upload waits for have nothing to send.
    if (m_uploads.blocks == nullptr)
        return;

    // Every element must name a block of this upload, each block once, over https and with
    // header lines that stay one line each; anything else stops the whole upload before a byte
    // is sent.
    const auto& blocks = *m_uploads.blocks;
    var parsed;
    const auto parsedOk = JsonReader::parse(reply, parsed).wasOk() && parsed.isArray();
    struct Put
    {
        String url;
        int block;
        StringPairArray headers;
    };
    std::vector<Put> puts;
    // One flag per block, set when a credential has claimed it. A block's index is used for
    // blockIds, blockData and this list alike, so the first two must run in parallel.
    std::vector<bool> covered(blocks.blockData.size(), false);
    // Holds the first fault found, and a non-empty text stops the loops. The user then sees one
    // reason for the whole refusal.
    String fault = parsedOk ? String() : "the credentials are not a list";

    for (int i = 0; parsedOk && fault.isEmpty() && i < parsed.size(); ++i)
    {
        const auto& element = parsed[i];
        auto* object = element.getDynamicObject();
        if (object == nullptr)
        {
            fault = "a credential is not an object";
            break;
        }
        Put put { {}, -1, StringPairArray(true) };
        StringPairArray fields(true);
        for (const auto& property : object->getProperties())
        {
            // Headers are nested in an object of their own and kept apart from the address parts.
            // Both lists ignore case in their keys, so two spellings of one header end up as a
            // single entry.
            if (property.name.toString() == "headers")
            {
                if (auto* headers = property.value.getDynamicObject())
                    for (const auto& header : headers->getProperties())
                        put.headers.set(header.name.toString(), header.value.toString());
            }
            else
                fields.set(property.name.toString(), property.value.toString());
        }

        // An id that is not in the list gives -1. That is tested before the index is used on
        // covered, and an id that comes a second time is refused by the same line.
        put.block = blocks.blockIds.indexOf(fields["blockid"]);
        if (put.block < 0 || covered[(size_t) put.block])
            fault = "a credential names an unknown block";
        else if (!fields["protocol"].equalsIgnoreCase("https:"))
            fault = "a block would be sent without encryption";
        for (int h = 0; fault.isEmpty() && h < put.headers.size(); ++h)
            if (!HttpConnection::isAcceptableHeader(put.headers.getAllKeys()[h], put.headers.getAllValues()[h]))
                fault = "a credential holds a malformed header";
        if (fault.isNotEmpty())
            break;

        covered[(size_t) put.block] = true;
        // The protocol already ends in a colon, so just the slashes are added. The path is
        // appended directly after the port and has to bring its own leading slash.
        put.url = fields["protocol"] + "//" + fields["hostname"] + ":" + fields["port"] + fields["path"];
        puts.push_back(std::move(put));
    }
    // With duplicates and unknown ids refused above, equal counts mean full coverage. Three blocks
    // with two credentials stop here, before anything is queued.
    if (fault.isEmpty() && puts.size() != blocks.blockData.size())
        fault = "the credentials do not cover every block";

    if (fault.isNotEmpty())
    {
        failUpload(configured("BRAND"), "The upload was refused: " + fault + ".");
        return;
    }

    if (puts.empty())
    {
        // An empty file has no blocks to send: it is complete as it stands.
        uploadFinished(m_uploads.uploadFileName, {});
        return;
    }

    // Reached once the whole list has passed, so no block is under way when a later credential
    // turns out bad. The PUTs may finish in any order.
    auto& pool = getBlockUploadPool();
    for (auto& put : puts)
    {
        auto job = std::make_unique<Uploader>(uploadListener(), false);
        job->setPutData(put.url, blocks.blockData[(size_t) put.block], put.headers);
        pool.addJob(job.release(), true);
    }
}

void SessionFiles::fileUploaded(const VQMessage& message)
{
    // Three kinds of answer arrive here. A non-zero param2 means finished, an empty status without
    // it means progress, and a status without it is a server's reply: "201" is passed over, "403"
    // ends the upload with a box.
    const auto status = textOf(message.take1<String>());
    const auto result = textOf(message.take2<String>());
    m_uploads.uploadResults += 1;

    const auto storage = configured("STORAGETYPE");
    const bool finished = message.param2 != 0;
    const bool progress = !finished && status.isEmpty();

    if (!finished && !progress)
    {
        if (status.startsWith("20"))
            return;
        // A refused block, or a refused file: nothing is announced to the session.
        failUpload(status, refusalText(result));
        return;
    }

    if (storage == "s3" || storage == "local")
    {
        // A whole-file upload reports its own percentage: 45 sets the bar to 0.45. Its finishing
        // answer brings the name that is announced to the session.
        if (progress)
        {
            m_mainComponent.setProgress(message.param1 / 100.0);
            return;
        }
        debugLog("BrowserController::FILEUPLOADED: File is uploaded: " + result);
        uploadFinished(result, {});
        return;
    }

    if (progress || m_uploads.blocks == nullptr)
        return;

    // Only blocks that arrived count: a failure above has ended the upload before this.
    if (m_uploads.uploadResults >= (int) m_uploads.blocks->blockData.size())
    {
        debugLog("BrowserController::FILEUPLOADED: m_uploader.getNumJobs() == 0");
        // The ids are joined in the order of the list, not in the order in which the blocks
        // arrived.
        uploadFinished(m_uploads.uploadFileName, m_uploads.blocks->blockIds.joinIntoString(" "));
        return;
    }
    // The test of blockCount guards the division and falls back to the endless bar.
    m_mainComponent.setProgress(m_uploads.blockCount > 0 ? (double) m_uploads.blockProgress / m_uploads.blockCount
                                                         : -1.0);
    m_uploads.blockProgress += 1;
}

void SessionFiles::uploadFinished(const String& name, const String& blockData)
{
    // Has to be read before abandonUpload, which lets the blocks go. It decides below whether
    // "blockdata" is sent: an empty file in the blob store sends it empty, while a whole-file
    // upload leaves it out.
    const bool blocks = m_uploads.blocks != nullptr;
    const auto size = m_uploads.uploadFileSize;
    abandonUpload();
    m_mainComponent.showProgressBar(false);
    m_host.showNotice(m_mainComponent.getBrowserComponent(), name + " has been saved to your Files page.");

    StringPairArray fields;
    fields.set("action", "addfile");
    fields.set("userid", m_host.getUserId());
    fields.set("filename", name);
    fields.set("size", String(size));
    if (blocks)
        fields.set("blockdata", blockData);
    // Sent through the session listener, since the upload's relay is gone and a new one would be
    // deleted by the next upload. The reply returns as OPENHREF, so a file chosen for editing is
    // opened by openHref.
    auto request = std::make_unique<Uploader>(&m_session, false);
    request->setPostRequest(configured("SESSIONAPI"), OPENHREF, fields, {}, m_host.getCookies(), {});
    getUploadPool().addJob(request.release(), true);
}

void SessionFiles::openHref(const VQMessage& message)
{
    // Both texts are taken before any early return. Replies to plain uploads end here as well:
    // with no document mode set, there is nothing to open.
    const auto reply = textOf(message.take1<String>());
    message.take2<String>();
    if (message.param2 == 0 || m_documentMode.isEmpty())
        return;
    var parsed;
    if (JsonReader::parse(reply, parsed).failed() || parsed.getDynamicObject() == nullptr
        || !parsed.getDynamicObject()->hasProperty("href"))
        return;
    // Cleared as soon as a reply names an address, even one refused below, so a later reply cannot
    // open a second page for the same request. Replies without "href" leave the mode set.
    m_documentMode.clear();
    // The server's answer names a web page; anything else (a local file, script) is not opened.
    const auto href = parsed["href"].toString();
    if (!SessionPageHooks::isWebAddress(href))
    {
        debugLog("BrowserController::openHref: not opened: " + href.substring(0, 200));
        return;
    }
    new PostDelay(&m_session, LOADURL, stepDelayMs, 0, 0, std::make_unique<String>(href));
}

//==============================================================================
// The session's document and downloads

void SessionFiles::documentCobrowsed()
{
    // Standby ends first, whatever the user then decides. Someone who follows the session is asked
    // before the page changes; otherwise the last document, if there is one, is loaded straight
    // away.
    m_host.leaveStandby();
    if (m_host.isFollowing())
    {
        m_services.showOkCancelBox(
            MessageBoxIconType::WarningIcon, configured("BRAND"),
            "This session has been cobrowsed to a new document.\n\nDo you wish to load this document?", "Load",
            "Cancel", &m_mainComponent,
            ModalCallbackFunction::create(
                [target = MessageTarget(&m_session)](int result)
                { target.post(std::make_unique<VQMessage>(SHOWFILESPAGE, result, 0, nullptr, nullptr)); }));
        return;
    }
    if (m_host.getLastDocumentUrl().isNotEmpty())
    {
        m_host.goToUrl(m_host.getLastDocumentUrl());
        m_host.setPointersOnSamePage(false);
    }
}

void SessionFiles::showFilesPage(bool load)
{
    // "Load" goes to the session's current page and follows it. "Cancel" goes back to the last
    // document, or to the Files page when there has been none.
    if (load)
    {
        m_host.goToUrl(m_host.getCurrentUrl());
        m_host.setFollowing(true);
        if (auto* office = m_mainComponent.getToolbarButton(officeButton))
            office->getProperties().set("standby", false);
        return;
    }
    if (m_host.getLastDocumentUrl().isNotEmpty())
    {
        m_host.goToUrl(m_host.getLastDocumentUrl());
        m_host.setPointersOnSamePage(true);
        return;
    }
    filesCommand(command::FILES);
}

void SessionFiles::downloadFinished(const VQMessage& message)
{
    const auto status = textOf(message.take1<String>());
    const auto path = textOf(message.take2<String>());

    // Progress messages carry the status too, so anything but "200" counts as a failure at
    // whatever step it arrives.
    if (status != "200")
    {
        m_mainComponent.showProgressBar(false);
        showWarning("Download failed!", "Downloader reported error: " + status);
        return;
    }
    if (message.param2 == 0)
    {
        // Nothing else shows the bar for a download a page started, and a page that loads
        // meanwhile hides it: each step shows it again. A negative percent (no known size) gives
        // the endless bar.
        m_mainComponent.setProgress(message.param1 / 100.0);
        if (!m_mainComponent.isProgressBarShown())
            m_mainComponent.showProgressBar(true);
        return;
    }

    m_mainComponent.showProgressBar(false);
    // A path that is not absolute becomes an empty File, which does not exist, so the notice and
    // the folder are both left out.
    const File file(File::isAbsolutePath(path) ? path : String());
    if (file.existsAsFile())
    {
        // A file a page handed over is shown in its folder, never started: its name and content
        // are the page's choice.
        m_host.showNotice(m_mainComponent.getBrowserComponent(), file.getFileName() + " has been downloaded.");
        ShellProcess::openDocument(file.getParentDirectory().getFullPathName(), {}, false);
    }
}
} // namespace tavesk
