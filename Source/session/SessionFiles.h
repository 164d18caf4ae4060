#pragma once

#include "core/VQMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavesk
{
class AppServices;
struct BlockUpload;
class Downloader;
class MainComponent;
namespace platform
{
class PortalFileChooser;
}

/** The session's files, for the controller that owns it: from a chosen file to the session's file
    store (credentials, PUTs, "addfile"), new office documents, screenshots, the session's document
    and finished downloads. It owns the upload under way, the pools its jobs run on, the text-entry
    dialog that names a file and the last screenshot.

    Its messages (the dialog's answers, the requests' replies, its own delayed steps) are posted to
    the session's listener, which hands them back through handleFileMessage; the jobs of an upload
    answer here directly. What it needs of the session it asks through its Host.

    Message thread only; the uploads' requests run on the pools. */
class SessionFiles
{
public:
    /** What the files ask of the session that owns them. */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual String getUserId() const = 0;
        virtual String getCookies() const = 0;
        virtual bool isInSession() const = 0;
        virtual bool isDrawing() const = 0;
        // Standby, and the window that is announced while it lasts.
        virtual bool isStandby() const = 0;
        virtual String getStandbyWindowName() const = 0;
        /** Ends standby: announces the window used in it and gives the main window its bounds back. */
        virtual void leaveStandby() = 0;
        // Following the presenter's pages.
        virtual bool isFollowing() const = 0;
        virtual void setFollowing(bool following) = 0;
        virtual String getCurrentUrl() const = 0;
        virtual String getLastDocumentUrl() const = 0;
        /** Completes typed text to an address and loads it through the message queue. */
        virtual void goToUrl(const String& address) = 0;
        /** The session's hint bubble at the component (the main component when it is not showing). */
        virtual void showNotice(Component* target, const String& text) = 0;
        virtual void setStatusBits(int set, int clear) = 0;
        /** Marks every member's pointer as on this client's page, or as not. */
        virtual void setPointersOnSamePage(bool onSamePage) = 0;
    };

    // The longest path, in characters, that a file name may make in the temporary folder.
    static constexpr int maxPathLength = 260;
    // The steps that wait for the loop (an upload's start, a screenshot's name) wait this long.
    static constexpr int stepDelayMs = 100;

    /** The services are the application's (its configuration and boxes), which outlive the files.
        The session's listener is where the messages of the dialogs and the session API's replies
        go; it hands them back through handleFileMessage. */
    SessionFiles(MainComponent& mainComponent, AppServices& services, Host& host, MessageListener& session);
    ~SessionFiles();

    /** The Files menu's commands: SNAPSHOT 12, FILES 21, UPLOADFILE 22, SCREENSHOTVQ 23,
        SCREENSHOT 24, OFFICESTANDBY 35, CREATEDOCUMENT 36 and OPENDOCUMENT 37. Each only starts
        the work (a file chooser, a text-entry dialog or a capture); the messages finish it. */
    void filesCommand(int commandId);
    /** The file, upload, document, screenshot and download messages; false for any other id. */
    bool handleFileMessage(const VQMessage& message);

    /** Asks the session API for the credentials of a block upload of the chosen file, announced
        under the name; the answer is BLOBCREDENTIALS. */
    void getBlobCredentials(const String& name);
    /** Asks the session API for the credentials of a one-piece upload; the answer is S3CREDENTIALS. */
    void getS3Credentials(const String& name);
    /** Ends the upload under way, if any: its jobs are stopped and their answers dropped. */
    void abandonUpload();

    /** A typed file name made safe for the file store: the characters a path, a shell or an
        address would read as their own become "_", then anything but ASCII letters, digits and
        ".-_~!'()" is dropped. */
    static String cleanFileName(const String& name);

    /** Chooses a file to open, titled; calls back with the file, or not at all when the user
        cancels. The framework's file chooser (the desktop's own where there is one) unless tests
        put in their own. */
    using FileChoice = std::function<void(const String& title, std::function<void(const File&)> chosen)>;
    void setFileChooser(FileChoice chooser) { m_chooseFile = std::move(chooser); }

    /** The file being uploaded and its blocks. */
    struct UploadState
    {
        String uploadFilePath;
        String uploadFileName;
        int64 uploadFileSize = 0;
        int blockCount = 0;
        int blockProgress = 0;
        // The block upload under way: its block ids and file ranges, filled by its credentials job
        // and read here only once the credentials have arrived. Null when none runs.
        std::shared_ptr<BlockUpload> blocks;
        int uploadResults = 0;
        // Whether an upload runs: its jobs answer to the relay of that upload only.
        bool active = false;
    };
    const UploadState& uploads() const noexcept { return m_uploads; }

    /** "readonly" or "document" while an office document is being opened or created; empty
        otherwise. */
    const String& getDocumentMode() const noexcept { return m_documentMode; }
    /** The text-entry dialog that is open, if any; it deletes itself when it closes. */
    Component* getTextEntryWindow() const noexcept { return m_textEntryWindow.getComponent(); }
    /** The last screenshot, which NEWFILENAME writes and uploads. */
    const Image& getScreenshot() const noexcept { return m_screenshot; }
    void setScreenshot(const Image& picture) { m_screenshot = picture; }

    /** The pools the uploads run on (files, and the blocks of a blob), one thread per core. Each is
        made on first use: an idle pool thread wakes twice a second, so none exists until there is
        something to upload. */
    ThreadPool& getUploadPool();
    ThreadPool& getBlockUploadPool();
    bool hasUploadPools() const noexcept { return m_uploader != nullptr || m_blockUploader != nullptr; }

private:
    class UploadRelay;
    void chooseFileToUpload(const String& title, int resultId, const String& option);
    void showTextEntry(const String& title, int resultId, const String& text, const StringArray& options = {},
                       bool exclusive = false);
    // The name check of the text-entry answers: the cleaned name, or nothing when it was refused
    // (the user was told and asked again).
    std::optional<String> checkedName(const VQMessage& message, const String& path = {});
    void fileNameChosen(const VQMessage& message);
    void newFileName(const VQMessage& message);
    void saveScreenshot(const String& name);
    void startUpload(const String& name);
    void s3Credentials(const VQMessage& message);
    void blobCredentials(const VQMessage& message);
    /** The credentials' reply when the server granted them; otherwise the upload has failed with
        the server's reason. */
    std::optional<String> acceptedCredentials(const VQMessage& message, const char* what);
    void fileUploaded(const VQMessage& message);
    void uploadFinished(const String& name, const String& blockData);
    void openHref(const VQMessage& message);
    void documentCobrowsed();
    void showFilesPage(bool load);
    void downloadFinished(const VQMessage& message);
    // The page picture (CAPTUREWINDOW), or the whole display the main window is on (CAPTURESCREEN).
    void captureScreenshot(bool desktop);
    void officeStandby();
    // An upload that cannot go on: the box, the hidden progress bar, the upload dropped.
    void failUpload(const String& title, const String& text);
    MessageListener* uploadListener();
    // The services' warning box at the main component; the callback, if any, runs when it closes.
    void showWarning(const String& title, const String& text, ModalComponentManager::Callback* callback = nullptr);
    String configured(const char* key) const;

    MainComponent& m_mainComponent;
    AppServices& m_services;
    Host& m_host;
    MessageListener& m_session;
    UploadState m_uploads;
    String m_documentMode;
    Image m_screenshot;
    Component::SafePointer<Component> m_textEntryWindow;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<ThreadPool> m_uploader;
    std::unique_ptr<ThreadPool> m_blockUploader;
    // The jobs of the upload under way answer here; a new upload or leaving drops it, and with it
    // every answer still on its way.
    std::unique_ptr<MessageListener> m_uploadRelay;
    FileChoice m_chooseFile;
    std::unique_ptr<FileChooser> m_fileChooser;
    std::unique_ptr<platform::PortalFileChooser> m_portalChooser;

    JUCE_DECLARE_NON_COPYABLE(SessionFiles)
    JUCE_DECLARE_WEAK_REFERENCEABLE(SessionFiles)
};
} // namespace tavesk
