/*
 * Runs a headless Chromium and shows its pages in the program's own views, speaking the DevTools
 * protocol over a pipe. An environment owns the process, the pipe and the map of waiting replies;
 * each controller drives one page through a session on that pipe and holds the environment
 * strongly, while the environment keeps only plain pointers back. Messages arrive on a reading
 * thread, which acknowledges and decodes screencast frames, and then go to the message thread,
 * where receive hands them to a waiting reply, a controller or the browser-level handling.
 * Commands go the other way through call, which gives each an id. An environment must be owned by
 * a shared pointer before begin runs, and a controller must be prepared before it navigates. When
 * the pipe ends, the waiting replies are answered with the failure first, then the controllers are
 * told.
 */
#include "devtools/WebViewRuntime.h"

#include "core/OutsideText.h"

#include "core/DiagnosticLog.h"
#include "core/JsonReader.h"
#include "devtools/ChromiumProcess.h"
#include "devtools/PageScripts.h"
#include "devtools/ScreencastFrame.h"
#include "platform/ProxySettings.h"
#include "platform/TempFiles.h"
#include "core/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tavesk::devtools
{
namespace
{
// Builds a protocol object from name and value pairs; calls nest, as a value may itself come from
// here. The returned var holds its own reference, so the object outlives the local pointer.
var object(std::initializer_list<std::pair<const char*, var>> members)
{
    DynamicObject::Ptr o = new DynamicObject;
    for (const auto& [name, value] : members)
        o->setProperty(name, value);
    return var(o.get());
}

// The true asks for the whole text on one line, which keeps each message short and each trace
// entry a single line.
String compactJson(const var& value)
{
    return JSON::toString(value, true);
}

// A cursor name reported by the page script; anything else gets the arrow.
MouseCursor::StandardCursorType cursorFor(const String& name)
{
    // Built once, at the first call. Several CSS names share one cursor, as the framework's
    // standard set is smaller: "grab" and "move" both give the dragging hand.
    static const std::map<String, MouseCursor::StandardCursorType> cursors = {
        { "pointer", MouseCursor::PointingHandCursor },
        { "text", MouseCursor::IBeamCursor },
        { "vertical-text", MouseCursor::IBeamCursor },
        { "wait", MouseCursor::WaitCursor },
        { "progress", MouseCursor::WaitCursor },
        { "crosshair", MouseCursor::CrosshairCursor },
        { "move", MouseCursor::DraggingHandCursor },
        { "grab", MouseCursor::DraggingHandCursor },
        { "grabbing", MouseCursor::DraggingHandCursor },
        { "copy", MouseCursor::CopyingCursor },
        { "ew-resize", MouseCursor::LeftRightResizeCursor },
        { "col-resize", MouseCursor::LeftRightResizeCursor },
        { "ns-resize", MouseCursor::UpDownResizeCursor },
        { "row-resize", MouseCursor::UpDownResizeCursor },
        { "none", MouseCursor::NoCursor },
    };
    const auto found = cursors.find(name);
    return found != cursors.end() ? found->second : MouseCursor::NormalCursor;
}

// TAVESK_DEVTOOLS_TRACE=1 writes the pipe traffic (frames left out) to the standard error.
void trace(const char* direction, const String& text)
{
    // The environment is read once, at the first message, so a later change of the variable has no
    // effect. It is only tested for being set, not for its value.
    static const bool enabled = std::getenv("TAVESK_DEVTOOLS_TRACE") != nullptr;
    // A text with a "data" member is left out whole, as frames carry their picture there; other
    // texts are cut to 600 characters.
    if (enabled && !text.contains("\"data\":"))
        std::fprintf(stderr, "%s %s\n", direction, text.substring(0, 600).toRawUTF8());
}

// A 0700 folder of its own in the program's private temporary folder; an empty File when none
// can be made.
File makeTemporaryProfile()
{
    const File parent = platform::privateTempFolder();
    if (parent == File())
        return {};
    // mkdtemp writes the chosen name over the six X characters, so it needs a buffer of its own to
    // change, and the folder's path is read back from that same buffer.
    std::string pattern = parent.getChildFile("browser-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return File(String(pattern));
}

// Only a weak reference is kept, so the views decide how long the browser lives: when the last
// holder lets go it ends, and the next getShared starts another.
std::weak_ptr<WebViewEnvironment>& sharedEnvironment()
{
    static std::weak_ptr<WebViewEnvironment> shared;
    return shared;
}
} // namespace

//==============================================================================
std::shared_ptr<WebViewEnvironment> WebViewEnvironment::getShared(const StringArray& extraSwitches,
                                                                  PageDownloads::Listener downloadsListener)
{
    // The switches and the listener count only when a browser is started here. A caller that gets
    // the running one gets it with the switches and the listener it was started with.
    auto& shared = sharedEnvironment();
    if (auto existing = shared.lock(); existing != nullptr && !existing->hasFailed())
        return existing;
    auto fresh = start(findChromiumExecutable(), extraSwitches, std::move(downloadsListener));
    // Reached only when start did not throw. After a throw the old reference stays, expired or
    // failed, so the next call tries again.
    shared = fresh;
    return fresh;
}

// Throws std::runtime_error when there is no executable or no profile folder, before any process
// exists. Otherwise the order is: settle on a profile, prepare it, start the process, wrap its
// pipe ends, and only then begin the conversation.
std::shared_ptr<WebViewEnvironment> WebViewEnvironment::start(const File& executable, const StringArray& extraSwitches,
                                                              PageDownloads::Listener downloadsListener)
{
    if (executable == File() || !executable.existsAsFile())
        throw std::runtime_error("no browser is installed (chromium)");
    File profile = getBrowserProfileFolder();
    if (!profile.createDirectory())
        throw std::runtime_error("the browser profile folder cannot be made: "
                                 + profile.getFullPathName().toStdString());
    // A browser holds one profile alone and ends at once when another holds it. A second program
    // of the same user (one with a runtime folder of its own, so no hand-over reached the first)
    // browses on a profile of its own that lives as long as this browser: it starts signed out,
    // and the first program's profile stays untouched.
    File temporaryProfile;
    if (isProfileInUse(profile))
    {
        // An empty File here leaves the profile as it was, so the start goes on with the one in
        // use. A browser that then ends at once is reported through pipeClosed like any other end.
        temporaryProfile = makeTemporaryProfile();
        writeLogLine("WebViewEnvironment: the browser profile " + profile.getFullPathName()
                     + " is in use by another program; "
                     + (temporaryProfile != File() ? "browsing on " + temporaryProfile.getFullPathName()
                                                   : String("no temporary profile can be made")));
        if (temporaryProfile != File())
            profile = temporaryProfile;
    }
    // Must follow the choice of profile, since it works on the folder the browser will really use;
    // what it returns is passed to the process as its home.
    const File home = prepareExtraTrust(profile);
    // The pages go the way the program's own requests go: through the system's proxy.
    auto switches = platform::ProxySettings::fromEnvironment().browserSwitches();
    // Added after the proxy switches, so the caller's own come last in the list.
    switches.addArray(extraSwitches);
    auto process =
        std::make_unique<ChromiumProcess>(executable, chromiumSwitches(profile, switches, ::geteuid() == 0), home);
    // Both pipe ends are taken while the process object is still held here; it moves into the
    // environment further down.
    const int readFd = process->takeReadFd();
    const int writeFd = process->takeWriteFd();
    std::shared_ptr<WebViewEnvironment> environment(
        new WebViewEnvironment(std::make_unique<DevToolsPipe>(readFd, writeFd)));
    environment->m_pid = process->getPid();
    // The process must be in place before begin: the pipe's end handler copies its plain pointer
    // there, and with a null one it would neither reap the browser nor read its last words.
    environment->m_process = std::move(process);
    environment->m_temporaryProfile = temporaryProfile;
    environment->begin(std::move(downloadsListener));
    return environment;
}

// Without a process of its own, so the end handler has nothing to reap and the failure text
// carries only the pipe's reason. The destructor then closes the pipe and ends no browser.
std::shared_ptr<WebViewEnvironment> WebViewEnvironment::onPipe(std::unique_ptr<DevToolsPipe> pipe,
                                                               PageDownloads::Listener downloadsListener)
{
    std::shared_ptr<WebViewEnvironment> environment(new WebViewEnvironment(std::move(pipe)));
    environment->begin(std::move(downloadsListener));
    return environment;
}

// Reading cannot start here: begin needs weak_from_this, which gives nothing until a shared
// pointer owns the object.
WebViewEnvironment::WebViewEnvironment(std::unique_ptr<DevToolsPipe> pipe) : m_pipe(std::move(pipe)) {}

// Waits up to three times reapWaitMs for the browser's helpers, and only when there is a temporary
// profile to delete. If they outlast that, the folder is left and its path logged, rather than
// deleted under processes that may still write to it.
WebViewEnvironment::~WebViewEnvironment()
{
    // First of all, because closing joins the reading thread, and that thread uses both this
    // object and the plain process pointer.
    m_pipe->close();
    if (m_process != nullptr)
        m_process->terminate();
    // The browser's helpers may still write to the profile for a moment after it has gone.
    if (m_temporaryProfile != File() && (m_process == nullptr || m_process->waitForHelpersToEnd(reapWaitMs * 3)))
        m_temporaryProfile.deleteRecursively();
    else if (m_temporaryProfile != File())
        writeLogLine("WebViewEnvironment: the browser's helpers outlived it; left "
                     + m_temporaryProfile.getFullPathName());
}

// Runs on the message thread, once. Whatever the reading thread receives is queued to that same
// thread, so messages that arrive early are handled only after begin has returned, with the
// downloads object in place.
void WebViewEnvironment::begin(PageDownloads::Listener downloadsListener)
{
    std::weak_ptr<WebViewEnvironment> weak = weak_from_this();
    // The reading thread ends (the pipe is closed) before the environment's members go.
    m_pipe->start(
        [this, weak](var message)
        {
            // Frames are acknowledged and decoded here, off the message thread.
            Image frame;
            // A picture that cannot be decoded leaves the image invalid. The event still goes on
            // to the message thread, where handleEvent ignores it.
            if (message["method"].toString() == "Page.screencastFrame")
            {
                // The acknowledgement needs the message, so it must come before the message is
                // moved into the queued call below.
                acknowledgeFrame(message);
                MemoryOutputStream jpeg;
                if (Base64::convertFromBase64(jpeg, message["params"]["data"].toString()))
                    frame = decodeScreencastFrame(jpeg.getData(), jpeg.getDataSize());
            }
            MessageManager::callAsync(
                [weak, message = std::move(message), frame]
                {
                    // The lock does two things: it drops messages for an environment that has
                    // gone, and it keeps the environment alive until receive returns, even if a
                    // callback lets go of the last view.
                    if (auto self = weak.lock())
                        self->receive(message, frame);
                });
        },
        [weak, process = m_process.get()](const String& reason)
        {
            // Still on the reading thread, which the environment joins before its process goes:
            // the ended browser is reaped here, and its own account of the failure read, without
            // holding up the message thread.
            String ending, browserReason;
            if (process != nullptr)
            {
                // The end of the pipe does not prove that the process has ended. One still running
                // after reapWaitMs is terminated, so that the description below has an exit to
                // describe.
                if (!process->waitForExit(reapWaitMs))
                    process->terminate();
                ending = process->describeExit();
                browserReason = process->errorReason(reapWaitMs);
            }
            MessageManager::callAsync(
                [weak, reason, ending, browserReason]
                {
                    if (auto self = weak.lock())
                        self->pipeClosed(reason, ending, browserReason);
                });
        });

    // Left alone, the browser saves what pages download into its own home folder under the
    // page's name, without asking.
    if (downloadsListener == nullptr)
        downloadsListener = [] { return MessageTarget(nullptr); };
    // Needed before the version reply is handled, which takes the download behaviour from it, and
    // before any event is dispatched, as dispatchEvent offers each one to it first.
    m_downloads = std::make_unique<PageDownloads>(platform::privateTempFolder().getChildFile("downloads"),
                                                  std::move(downloadsListener));
    // An empty session id addresses the browser itself rather than a page.
    call({}, "Browser.getVersion", var(new DynamicObject),
         [weak](bool ok, const var& result, const String&)
         {
             auto self = weak.lock();
             if (self == nullptr || !ok)
                 return;
             // A headless browser names itself "HeadlessChrome/N"; pages are shown "Chrome/N"
             // instead. Controllers copy this text when they are constructed, so a later change
             // here does not reach them.
             self->m_defaultUserAgent = result["userAgent"].toString().replace("HeadlessChrome", "Chrome");
             if (self->m_downloads != nullptr)
                 self->call({}, "Browser.setDownloadBehavior", self->m_downloads->downloadBehaviour());
         });
    // Without this the browser sends no targetCreated events, and the windows that pages open
    // would not be found and closed in handleTargetEvent.
    call({}, "Target.setDiscoverTargets", object({ { "discover", true } }));
}

// Sends one command; the reply runs later on the message thread, from receive. On a failed
// environment it runs at once instead, before call returns, so callers must be ready for both.
void WebViewEnvironment::call(const String& sessionId, const String& method, const var& params, Reply reply)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_failed)
    {
        if (reply)
            reply(false, {}, m_failure);
        return;
    }
    // The same counter serves acknowledgeFrame on the reading thread, so a command and an
    // acknowledgement do not share an id.
    const int id = m_nextId++;
    DynamicObject::Ptr message = new DynamicObject;
    message->setProperty("id", id);
    message->setProperty("method", method);
    // The protocol wants an object even for a command without parameters, so an empty var is sent
    // as {}.
    message->setProperty("params", params.isObject() ? params : var(new DynamicObject));
    // Left out for the browser itself; given, it routes the command to the page attached under
    // that session.
    if (sessionId.isNotEmpty())
        message->setProperty("sessionId", sessionId);
    {
        // Entered before the text is sent, so that the reply finds its entry however fast it
        // comes. The lock is needed because the reading thread adds entries of its own for
        // acknowledgements.
        std::lock_guard<std::mutex> lock(m_repliesLock);
        m_replies[id] = std::move(reply);
    }
    const String text = compactJson(var(message.get()));
    trace(">>", text);
    if (!m_pipe->send(text))
    {
        std::lock_guard<std::mutex> lock(m_repliesLock);
        m_replies.erase(id);
    }
}

// Runs on the reading thread, so it cannot use call, which belongs to the message thread; it
// builds its message itself and shares only the reply map, under the lock, and the pipe.
void WebViewEnvironment::acknowledgeFrame(const var& message)
{
    // The browser makes its next frame only once this one is acknowledged: the acknowledgement
    // waits neither for the decoding nor for the message thread, so the next frame is made while
    // this one is decoded and painted. The browser's answer is awaited by no one.
    const int id = m_nextId++;
    {
        // The entry is empty on purpose: receive then knows the id and takes it out silently.
        // Without it, each frame would log a reply to no waiting call.
        std::lock_guard<std::mutex> lock(m_repliesLock);
        m_replies[id] = {};
    }
    DynamicObject::Ptr ack = new DynamicObject;
    ack->setProperty("id", id);
    ack->setProperty("method", "Page.screencastFrameAck");
    // Two different values are both named sessionId: the one inside params numbers the frame being
    // acknowledged, the one at the top level names the page's session.
    ack->setProperty("params", object({ { "sessionId", message["params"]["sessionId"] } }));
    if (const auto session = message["sessionId"].toString(); session.isNotEmpty())
        ack->setProperty("sessionId", session);
    const String text = compactJson(var(ack.get()));
    trace(">>", text);
    if (!m_pipe->send(text))
    {
        std::lock_guard<std::mutex> lock(m_repliesLock);
        m_replies.erase(id);
    }
}

// Sorts one message: with an id it is a reply, with only a session id an event of one page, and
// with neither an event of the browser.
void WebViewEnvironment::receive(const var& message, const Image& frame)
{
    trace("<<", compactJson(message));
    if (message.hasProperty("id"))
    {
        Reply reply;
        bool known = false;
        {
            // The reply is moved out and the lock released before it runs. Replies often send the
            // next command, and call takes this same lock, which would block for good if it were
            // still held.
            std::lock_guard<std::mutex> lock(m_repliesLock);
            if (auto found = m_replies.find((int) message["id"]); found != m_replies.end())
            {
                reply = std::move(found->second);
                m_replies.erase(found);
                known = true;
            }
        }
        if (!known)
            writeLogLine("WebViewEnvironment: a reply to no waiting call (id " + message["id"].toString()
                         + ") was skipped");
        else if (reply)
        {
            // A protocol error is an object with a message text. The reply gets the whole object
            // as its result as well, so that a caller can read its other members.
            const var error = message["error"];
            if (error.isObject())
                reply(false, error, error["message"].toString());
            else
                reply(true, message["result"], {});
        }
        return;
    }
    const String method = message["method"].toString();
    const String sessionId = message["sessionId"].toString();
    if (sessionId.isNotEmpty())
    {
        // An event may still be queued when its controller has gone and left the map; it is then
        // dropped without a word.
        if (auto found = m_controllers.find(sessionId); found != m_controllers.end())
            found->second->handleEvent(method, message["params"], frame);
        return;
    }
    dispatchEvent(method, message["params"], frame);
}

// Handles events that carry no top-level session. Downloads come first, and an event they take
// goes no further.
void WebViewEnvironment::dispatchEvent(const String& method, const var& params, const Image&)
{
    if (m_downloads != nullptr && m_downloads->handleEvent(method, params))
        return;
    if (method == "Target.detachedFromTarget")
    {
        // The session that ended is named in params, since the event itself is addressed to the
        // browser. A page closed from the browser's side thus fails its view, while other views go
        // on.
        if (auto found = m_controllers.find(params["sessionId"].toString()); found != m_controllers.end())
            found->second->failed("the page was closed");
        return;
    }
    if (method != "Target.targetCreated" && method != "Target.targetInfoChanged")
        return;
    const var info = params["targetInfo"];
    // Controllers may go away while we walk: take a copy first.
    const auto controllers = m_controllers;
    // A target concerns a controller either as its own page or as a window that its page opened,
    // hence the two comparisons.
    for (const auto& [session, controller] : controllers)
        if (controller->m_targetId == info["targetId"].toString()
            || controller->m_targetId == info["openerId"].toString())
            controller->handleTargetEvent(method, info);
}

// Handles the end of the browser once. With the reason "R" and the ending "E" the text becomes
// "the browser process ended (R; it E)"; without an ending the second part is left out.
void WebViewEnvironment::pipeClosed(const String& reason, const String& ending, const String& browserReason)
{
    if (m_failed)
        return;
    // Set before any callback runs, so a command sent from one is refused at once and does not
    // join a map that nobody will answer any more.
    m_failed = true;
    m_failure = "the browser process ended (" + reason + (ending.isNotEmpty() ? "; it " + ending : String()) + ")";
    m_browserReason = browserReason;
    writeLogLine("WebViewEnvironment: " + m_failure);
    if (browserReason.isNotEmpty())
        writeLogLine("WebViewEnvironment: the browser said: " + browserReason);
    // Swapped out under the lock and answered outside it, as replies may call back into this
    // object.
    std::map<int, Reply> waiting;
    {
        std::lock_guard<std::mutex> lock(m_repliesLock);
        waiting.swap(m_replies);
    }
    // The callbacks below may drop the last controller and with it the last reference; this one
    // keeps the environment alive to the end of the method.
    auto self = shared_from_this();
    for (auto& [id, reply] : waiting)
        if (reply)
            reply(false, {}, m_failure);
    // Walking a copy allows controllers to go during the loop. Each one erases itself from the
    // real map in its destructor, so a session no longer counted there marks a pointer in the copy
    // that must not be used.
    const auto controllers = m_controllers;
    for (const auto& [session, controller] : controllers)
        if (m_controllers.count(session) != 0)
            controller->failed(m_failure);
}

// Works in three steps, each started by the reply to the one before: create a blank page, attach
// to it, prepare the controller. The caller must keep the returned handle until ready has run;
// dropping it gives the creation up. On success ready receives the controller, on failure a null
// one and an error text.
std::shared_ptr<void> WebViewEnvironment::createController(ControllerReady ready)
{
    // The pending replies hold the environment weakly, and the controller being prepared is held
    // by the caller's handle alone: a reply map that kept its own environment alive, directly or
    // through that controller, would outlive every view whose creation was still under way,
    // browser and reader thread with it.
    std::weak_ptr<WebViewEnvironment> weak = weak_from_this();
    // A slot that is empty until the page is attached. The caller gets it as a plain handle and
    // cannot reach the controller in it before ready hands it over.
    auto creation = std::make_shared<std::unique_ptr<WebViewController>>();
    std::weak_ptr<std::unique_ptr<WebViewController>> pending = creation;
    // Starts blank so that no real address loads before prepare has switched on the page events
    // and the request interception.
    call({}, "Target.createTarget", object({ { "url", "about:blank" } }),
         [weak, pending, ready = std::move(ready)](bool ok, const var& result, const String& error)
         {
             auto self = weak.lock();
             if (self == nullptr)
                 return ready(nullptr, "the browser is gone");
             if (!ok)
                 return ready(nullptr, "Target.createTarget: " + error);
             const String targetId = result["targetId"].toString();
             // With flatten, the page's messages travel on this same pipe with a sessionId at the
             // top level, which is what call writes and receive looks for.
             self->call({}, "Target.attachToTarget", object({ { "targetId", targetId }, { "flatten", true } }),
                        [weak, pending, ready, targetId](bool attached, const var& reply, const String& why)
                        {
                            auto environment = weak.lock();
                            if (environment == nullptr)
                                return ready(nullptr, "the browser is gone");
                            if (!attached)
                                return ready(nullptr, "Target.attachToTarget: " + why);
                            std::unique_ptr<WebViewController> controller(
                                new WebViewController(environment, targetId, reply["sessionId"].toString()));
                            // Locked only after the controller exists, so that a page whose
                            // creation was given up is closed by the controller's destructor.
                            auto holder = pending.lock();
                            if (holder == nullptr)
                                return; // given up on: the controller closes its page as it goes
                            // The move below empties the local pointer, so the address is kept for
                            // the prepare call.
                            auto* raw = controller.get();
                            *holder = std::move(controller);
                            raw->prepare(
                                [pending, ready](bool prepared, const String& failure)
                                {
                                    // On success the controller moves on to ready. On failure it
                                    // stays in the slot, and its page is closed once the caller
                                    // drops the handle.
                                    auto done = pending.lock();
                                    if (done == nullptr)
                                        return;
                                    if (prepared)
                                        ready(std::move(*done), {});
                                    else
                                        ready(nullptr, failure);
                                });
                        });
         });
    return creation;
}

//==============================================================================
WebViewController::WebViewController(std::shared_ptr<WebViewEnvironment> environment, const String& targetId,
                                     const String& sessionId)
    : m_environment(std::move(environment)), m_targetId(targetId), m_sessionId(sessionId), m_mainFrameId(targetId)
{
    // From here on the session's events reach this object. The map holds a plain pointer, which
    // the destructor must take out again. The main frame's id starts as the target's and is
    // corrected by getFrameTree or the first navigation.
    m_environment->m_controllers[m_sessionId] = this;
    m_userAgent = m_environment->getDefaultUserAgent();
}

// Needs the environment to be alive, which the strong reference ensures. A failed environment has
// no browser left to close the page in, so nothing is sent then.
WebViewController::~WebViewController()
{
    // Turns off the replies still waiting for this controller: they hold only a weak reference to
    // this flag and check it before they touch anything.
    m_alive.reset();
    m_environment->m_controllers.erase(m_sessionId);
    if (!m_environment->hasFailed())
        m_environment->call({}, "Target.closeTarget", object({ { "targetId", m_targetId } }));
}

// Sends a command to this page's session. Replies passed here may capture this: they are skipped
// once the controller has gone. A command without a reply only has its failure logged.
void WebViewController::call(const String& method, const var& params, WebViewEnvironment::Reply reply)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (!reply)
    {
        m_environment->call(m_sessionId, method, params,
                            [method](bool ok, const var&, const String& error)
                            {
                                if (!ok)
                                    debugLog("WebViewController: " + method + " failed: " + error);
                            });
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_environment->call(m_sessionId, method, params,
                        [alive, reply = std::move(reply)](bool ok, const var& result, const String& error)
                        {
                            if (!alive.expired())
                                reply(ok, result, error);
                        });
}

// Sends its commands without waiting between them and calls done once, after the last answer.
// Answers come through the message queue, so the count has reached its full height before the
// first one lowers it.
void WebViewController::prepare(std::function<void(bool ok, const String& error)> done)
{
    // The page is ready once every step has answered: a page asked to navigate before its page
    // domain is up can take its renderer down. Navigation needs the page and fetch domains; the
    // other steps only add to what a user sees.
    struct Steps
    {
        int waiting = 0;
        String failure;
        std::function<void(bool, const String&)> done;
    };
    auto steps = std::make_shared<Steps>();
    steps->done = std::move(done);
    // Sends one command and counts it. The first failure of a required step becomes the result;
    // failures of optional steps, and later required ones, are only logged. The use function sees
    // the result of a successful step only.
    auto step = [this, steps](const String& method, const var& params, bool required,
                              std::function<void(const var&)> use = nullptr)
    {
        ++steps->waiting;
        call(method, params,
             [steps, method, required, use = std::move(use)](bool ok, const var& result, const String& error)
             {
                 if (!ok && required && steps->failure.isEmpty())
                     steps->failure = method + ": " + error;
                 else if (!ok)
                     debugLog("WebViewController: " + method + " failed: " + error);
                 else if (use)
                     use(result);
                 // Reached after failures too, so done waits for the last answer even when the
                 // outcome is already settled. It may hand the controller to a new owner, so
                 // nothing here touches the controller afterwards.
                 if (--steps->waiting == 0)
                     steps->done(steps->failure.isEmpty(), steps->failure);
             });
    };
    step("Page.enable", {}, true);
    // The main frame's id is not always the target's.
    step("Page.getFrameTree", {}, false,
         [this](const var& result) { m_mainFrameId = result["frameTree"]["frame"]["id"].toString(); });
    step("Network.enable", {}, true);
    step("Runtime.enable", {}, false);
    // Each binding adds a function of that name to the page; a call to it arrives as
    // Runtime.bindingCalled, where handleEvent knows these same two names.
    for (const auto* binding : { "taveskCursor", "taveskTitle" })
        step("Runtime.addBinding", object({ { "name", binding } }), false);
    // Registered for new documents, so the scripts run again in each page that is loaded and
    // before the page's own scripts.
    for (const auto* script : { pageScripts::cursor, pageScripts::title })
        step("Page.addScriptToEvaluateOnNewDocument", object({ { "source", String::fromUTF8(script) } }), false);
    step("Emulation.setFocusEmulationEnabled", object({ { "enabled", true } }), false);
    // Empty while the browser has not yet told its version; the page then keeps the browser's own
    // text.
    if (m_userAgent.isNotEmpty())
        step("Network.setUserAgentOverride", object({ { "userAgent", m_userAgent } }), false);
    // Only document requests are paused, before they are sent: the page itself and the documents
    // in its frames. Images, scripts and the like pass without a round trip. Each paused request
    // waits until requestPaused answers it.
    Array<var> patterns;
    patterns.add(object({ { "urlPattern", "*" }, { "resourceType", "Document" }, { "requestStage", "Request" } }));
    step("Fetch.enable", object({ { "patterns", patterns } }), true);
}

void WebViewController::navigate(const String& url)
{
    if (m_failed)
        return;
    call("Page.navigate", object({ { "url", url } }),
         [this](bool ok, const var& result, const String& error)
         {
             // A refused command has no loader id and is reported as it is. A load that failed has
             // one, and the same failure can also arrive as Network.loadingFailed; the id lets
             // navigationFailed report it once.
             if (!ok)
                 navigationFailed({}, error);
             else if (result["errorText"].toString().isNotEmpty())
                 navigationFailed(result["loaderId"].toString(), result["errorText"].toString());
         });
}

void WebViewController::stop()
{
    call("Page.stopLoading", {});
}

void WebViewController::goBack()
{
    // With the entries 4, 7, 9 and index 1, going back asks for entry 4 and going forward for 9.
    // The check comes first because the index arithmetic is only valid behind it.
    if (canGoBack())
        call("Page.navigateToHistoryEntry", object({ { "entryId", m_historyIds[(size_t) m_historyIndex - 1] } }));
}

void WebViewController::goForward()
{
    if (canGoForward())
        call("Page.navigateToHistoryEntry", object({ { "entryId", m_historyIds[(size_t) m_historyIndex + 1] } }));
}

void WebViewController::setUserAgent(const String& userAgent)
{
    m_userAgent = userAgent;
    call("Network.setUserAgentOverride", object({ { "userAgent", userAgent } }));
}

// Runs a command given as JSON text; a blank text means no parameters. Errors found here have the
// same shape as the browser's, an object with a message, so the completion reads both alike. For a
// text that does not parse it runs at once, before this method returns.
void WebViewController::callDevToolsProtocolMethod(const String& method, const String& parametersJson,
                                                   std::function<void(bool ok, const String& resultJson)> completion)
{
    var params;
    if (parametersJson.trim().isNotEmpty() && JsonReader::parse(parametersJson, params).failed())
    {
        if (completion)
            completion(false, compactJson(object({ { "message", "parameters are not JSON" } })));
        return;
    }
    call(method, params,
         [completion = std::move(completion)](bool ok, const var& result, const String& error)
         {
             if (completion)
                 completion(ok, ok ? compactJson(result) : compactJson(object({ { "message", error } })));
         });
}

//==============================================================================
void WebViewController::setBounds(int width, int height, float scale)
{
    // Layout code may call this often with the same values; going on would stop and restart the
    // screencast for nothing.
    if (width == m_width && height == m_height && approximatelyEqual(scale, m_scale))
        return;
    m_width = width;
    m_height = height;
    m_scale = scale;
    // The size is stored even when it is empty, so that updateScreencast sees it and stops the
    // frames. No metrics are sent, and the next real size differs from the stored one and passes
    // the check above.
    if (width <= 0 || height <= 0)
        return updateScreencast();
    call("Emulation.setDeviceMetricsOverride", object({ { "width", width },
                                                        { "height", height },
                                                        { "deviceScaleFactor", (double) scale },
                                                        { "mobile", false } }));
    if (m_screencasting)
    {
        // The frame size is fixed when the screencast starts.
        call("Page.stopScreencast", {});
        // Cleared by hand so that updateScreencast below sees a stopped screencast and starts one
        // at the new size.
        m_screencasting = false;
    }
    updateScreencast();
}

void WebViewController::setVisible(bool shouldBeVisible)
{
    m_visible = shouldBeVisible;
    updateScreencast();
}

void WebViewController::setFocus(bool hasFocus)
{
    call("Emulation.setFocusEmulationEnabled", object({ { "enabled", hasFocus } }));
}

// Brings the screencast in line with visibility, size and failure; it may be called after any
// change, and does nothing when the state already fits.
void WebViewController::updateScreencast()
{
    const bool wanted = m_visible && !m_failed && m_width > 0 && m_height > 0;
    if (wanted && !m_screencasting && !m_screencastStarting)
    {
        // Covers the time between the command and its answer, so that another call in between does
        // not start a second screencast.
        m_screencastStarting = true;
        // The limits are in physical pixels: a view of 800 by 600 at scale 1.5 asks for frames of
        // up to 1200 by 900.
        call("Page.startScreencast",
             object({ { "format", "jpeg" },
                      { "quality", 80 },
                      { "maxWidth", roundToInt((float) m_width * m_scale) },
                      { "maxHeight", roundToInt((float) m_height * m_scale) },
                      { "everyNthFrame", 1 } }),
             [this](bool ok, const var&, const String& error)
             {
                 // A view hidden while the start was under way had nothing to stop yet. The call
                 // at the end of this reply catches that and stops the screencast now.
                 m_screencastStarting = false;
                 // Refused until the page has loaded: the next load starts it.
                 m_screencasting = ok;
                 if (!ok)
                     debugLog("WebViewController: screencast not started: " + error);
                 else if (!m_visible)
                     updateScreencast();
             });
    }
    else if (!wanted && m_screencasting)
    {
        // The flag falls without waiting for an answer, and handleEvent drops the frames that
        // still arrive after it.
        call("Page.stopScreencast", {});
        m_screencasting = false;
    }
}

//==============================================================================
void WebViewController::sendMouse(const String& type, const MouseEvent& event, float wheelDeltaX, float wheelDeltaY)
{
    const auto& mods = event.mods;
    // Only a press or a release names a button; moves and wheel steps send "none". On a release
    // the framework's modifiers still include the button that went up, so the same test serves
    // both. With no button set it falls back to "left".
    String button = "none";
    if (type == "mousePressed" || type == "mouseReleased")
        button = mods.isLeftButtonDown()     ? "left"
                 : mods.isRightButtonDown()  ? "right"
                 : mods.isMiddleButtonDown() ? "middle"
                                             : "left";
    // A bit set of the buttons held: left 1, right 2, middle 4, so left and right together give 3.
    int buttons =
        (mods.isLeftButtonDown() ? 1 : 0) | (mods.isRightButtonDown() ? 2 : 0) | (mods.isMiddleButtonDown() ? 4 : 0);
    // The modifiers still show the released button as down, which would tell the page that it is
    // held.
    if (type == "mouseReleased")
        buttons = 0;
    // The protocol's bits are Alt 1, Ctrl 2, Meta 4 and Shift 8, so Ctrl with Shift gives 10. On
    // Linux the framework counts Ctrl as its command key too; the extra test keeps Ctrl from being
    // sent as Meta as well.
    const int modifiers = (mods.isAltDown() ? 1 : 0) | (mods.isCtrlDown() ? 2 : 0)
                          | (mods.isCommandDown() && !mods.isCtrlDown() ? 4 : 0) | (mods.isShiftDown() ? 8 : 0);
    DynamicObject::Ptr p = new DynamicObject;
    p->setProperty("type", type);
    p->setProperty("x", (double) event.position.x);
    p->setProperty("y", (double) event.position.y);
    p->setProperty("button", button);
    p->setProperty("buttons", buttons);
    p->setProperty("modifiers", modifiers);
    // A press or release counts at least one click, or the page would see no click; a 2 makes it a
    // double click.
    p->setProperty("clickCount", type == "mouseMoved" || type == "mouseWheel" ? 0 : jmax(1, event.getNumberOfClicks()));
    // The sign turns because the framework counts upwards as positive and the page counts
    // downwards: a step of 0.25 up becomes a deltaY of -100.
    if (type == "mouseWheel")
    {
        // The framework's wheel steps are fractions of a notch; a notch scrolls about 100 pixels.
        p->setProperty("deltaX", (double) (-wheelDeltaX * 400.0f));
        p->setProperty("deltaY", (double) (-wheelDeltaY * 400.0f));
    }
    call("Input.dispatchMouseEvent", var(p.get()));
}

// Sends the press and the release together, so the page never sees a key held down.
void WebViewController::sendKey(const KeyPress& key)
{
    auto description = describeKey(key);
    // A keyDown with text also types the character; rawKeyDown only reports the key, as for arrows
    // and shortcuts.
    description->setProperty("type", description->hasProperty("text") ? "keyDown" : "rawKeyDown");
    call("Input.dispatchKeyEvent", var(description.get()));
    DynamicObject::Ptr up = new DynamicObject;
    // The release repeats what identifies the key but not its text or editing commands, which
    // belong to the press. Some keys have no code, hence the check.
    for (const auto* name : { "key", "code", "windowsVirtualKeyCode", "modifiers" })
        if (description->hasProperty(name))
            up->setProperty(name, description->getProperty(name));
    up->setProperty("type", "keyUp");
    call("Input.dispatchKeyEvent", var(up.get()));
}

void WebViewController::insertText(const String& text)
{
    if (text.isNotEmpty())
        call("Input.insertText", object({ { "text", text } }));
}

// Calls the page script's function with the cut flag as its argument. The done callback must be
// given: it is called without a check, with an empty text when the script could not be run. It is
// not called when the controller goes first.
void WebViewController::readSelection(bool cut, std::function<void(const String&)> done)
{
    call("Runtime.evaluate",
         object({ { "expression", String::fromUTF8(pageScripts::selection) + "(" + (cut ? "true" : "false") + ")" },
                  { "returnByValue", true } }),
         [done = std::move(done)](bool ok, const var& result, const String&)
         { done(ok ? result["result"]["value"].toString() : String()); });
}

// The page's scripts stand still until a dialog is answered, so each dialog that opens needs one
// call of this.
void WebViewController::answerScriptDialog(bool accept, const String& promptText)
{
    call("Page.handleJavaScriptDialog", object({ { "accept", accept }, { "promptText", promptText } }));
}

//==============================================================================
void WebViewController::handleEvent(const String& method, const var& params, const Image& frame)
{
    // Events queued before the failure may still arrive after it; the view reports nothing more
    // once onFailed has run.
    if (m_failed)
        return;
    if (method == "Page.screencastFrame")
    {
        // Acknowledged as it arrived.
        if (!frame.isValid() || !m_screencasting || !onFrame)
            return;
        // The browser codes frames side by side and may send one after a frame taken later:
        // shown, it would put the page back, and keep it there once the page stops changing.
        const double taken = params["metadata"]["timestamp"];
        // With the newest frame taken at 50.00, one taken at 49.98 is dropped if that lies within
        // maxFrameLateness. A frame older by that much or more is shown and becomes the new
        // newest, so a jump back in the timestamps cannot freeze the view. A frame without a
        // timestamp is shown and changes nothing here.
        if (taken > 0 && taken < m_newestFrameTaken && taken > m_newestFrameTaken - maxFrameLateness)
        {
            ++m_framesOutOfOrder;
            return;
        }
        if (taken > 0)
            m_newestFrameTaken = taken;
        onFrame(frame);
    }
    else if (method == "Fetch.requestPaused")
        requestPaused(params);
    else if (method == "Network.requestWillBeSent")
    {
        // The request for a document itself has the same id as its loader, which tells it from
        // others. Remembered until it finishes or fails, it lets the failure branch below ignore
        // everything but the page itself.
        if (params["type"].toString() == "Document" && params["frameId"].toString() == m_mainFrameId
            && params["requestId"].toString() == params["loaderId"].toString())
            m_mainRequests.insert(params["requestId"].toString());
    }
    else if (method == "Network.loadingFinished")
        m_mainRequests.erase(params["requestId"].toString());
    else if (method == "Network.loadingFailed")
    {
        const String requestId = params["requestId"].toString();
        // The erase both tests and forgets: it returns 0 for a request that was not the page's
        // own.
        if (m_mainRequests.erase(requestId) != 0)
            navigationFailed(requestId, params["errorText"].toString());
    }
    else if (method == "Page.frameNavigated")
    {
        const var frameInfo = params["frame"];
        // Only a frame inside another has a parent; those change neither the address nor the
        // history shown for the view.
        if (frameInfo.hasProperty("parentId"))
            return;
        // The id can change with a navigation, and requestPaused and the request tracking compare
        // against it.
        m_mainFrameId = frameInfo["id"].toString();
        // Set when the browser shows its own error page. The source then stays at the last page
        // that did load, and titleChanged and loadFinished leave the error page out.
        m_errorPage = frameInfo.hasProperty("unreachableUrl");
        if (!m_errorPage)
        {
            // The address comes without its fragment, which is sent apart with its "#": "page" and
            // "#part" give "page#part".
            m_source = frameInfo["url"].toString() + frameInfo["urlFragment"].toString();
            if (onContentLoading)
                onContentLoading(m_source);
        }
        refreshHistory();
    }
    else if (method == "Page.navigatedWithinDocument")
    {
        // Jumps to a fragment and addresses changed by scripts load no document, so the source is
        // taken from here, already complete with its fragment.
        if (params["frameId"].toString() == m_mainFrameId)
        {
            m_source = params["url"].toString();
            refreshHistory();
        }
    }
    else if (method == "Page.loadEventFired")
        loadFinished();
    else if (method == "Page.windowOpen")
    {
        WebViewNewWindowRequest request { params["url"].toString() };
        // The handler may mark the request as handled; otherwise the address goes to onOpenWindow,
        // unless it is empty.
        if (onNewWindowRequested)
            onNewWindowRequested(request);
        if (!request.handled && request.uri.isNotEmpty() && onOpenWindow)
            onOpenWindow(request.uri);
    }
    else if (method == "Page.javascriptDialogOpening")
    {
        WebViewScriptDialog dialog { params["type"].toString(), params["message"].toString(),
                                     params["defaultPrompt"].toString() };
        // Without a handler the dialog is answered here, or the page would wait for ever: an alert
        // is accepted, and a question is refused.
        if (onScriptDialog)
            onScriptDialog(dialog);
        else
            answerScriptDialog(dialog.type == "alert", {});
    }
    else if (method == "Runtime.bindingCalled")
    {
        const String name = params["name"].toString();
        if (name == "taveskCursor" && onCursorChanged)
            onCursorChanged(cursorFor(params["payload"].toString()));
        else if (name == "taveskTitle")
            titleChanged(params["payload"].toString());
    }
    else if (method == "Inspector.targetCrashed")
        failed("the page crashed");
}

// Acts only on targets opened by this page. The creation event is enough to close the new window,
// so later changes of its info need nothing.
void WebViewController::handleTargetEvent(const String& method, const var& targetInfo)
{
    if (targetInfo["openerId"].toString() == m_targetId && targetInfo["targetId"].toString() != m_targetId)
    {
        // Windows a page opens are never shown: the request went to onNewWindowRequested.
        if (method == "Target.targetCreated" && targetInfo["type"].toString() == "page")
            m_environment->call({}, "Target.closeTarget", object({ { "targetId", targetInfo["targetId"] } }));
    }
}

void WebViewController::titleChanged(const String& fullTitle)
{
    // Only shown: a page's title of millions of characters would be copied at each step.
    const auto title = cutForDisplay(fullTitle);
    // The title comes both from the page script and from loadFinished, so the second report of the
    // same title is dropped. Titles are compared as cut, so two that differ only beyond the cut
    // count as equal.
    if (m_errorPage || title == m_title)
        return;
    m_title = title;
    if (onDocumentTitleChanged)
        onDocumentTitleChanged();
}

// The browser holds the request until it is answered, so each path through here ends in one
// failRequest or continueRequest. The handlers run before that and can cancel the navigation or
// change headers.
void WebViewController::requestPaused(const var& params)
{
    const String requestId = params["requestId"].toString();
    const var request = params["request"];
    const bool isMainFrame = params["frameId"].toString() == m_mainFrameId;
    // Names are compared with their case, so a changed header replaces an existing one only when
    // it is spelled the same; otherwise it is added beside it.
    StringPairArray headers(false);
    if (auto* all = request["headers"].getDynamicObject())
        for (const auto& property : all->getProperties())
            headers.set(property.name.toString(), property.value.toString());

    // Only the page itself can be cancelled as a navigation; a document in a frame goes straight
    // to the header step.
    if (isMainFrame)
    {
        WebViewNavigationStarting starting { request["url"].toString(), headers };
        if (onNavigationStarting)
            onNavigationStarting(starting);
        if (starting.cancel)
        {
            call("Fetch.failRequest", object({ { "requestId", requestId }, { "errorReason", "Aborted" } }));
            return;
        }
    }

    WebViewResourceRequest resource { request["url"].toString(), isMainFrame, headers, {} };
    if (onWebResourceRequested)
        onWebResourceRequested(resource);
    // Sent without a header list, the request goes out with the browser's own headers.
    if (resource.changed.empty())
    {
        call("Fetch.continueRequest", object({ { "requestId", requestId } }));
        return;
    }
    for (const auto& [name, value] : resource.changed)
        headers.set(name, value);
    // A header list replaces the browser's whole set, so the unchanged headers must be sent along
    // with the changed ones.
    Array<var> entries;
    for (int i = 0; i < headers.size(); ++i)
        entries.add(object({ { "name", headers.getAllKeys()[i] }, { "value", headers.getAllValues()[i] } }));
    call("Fetch.continueRequest", object({ { "requestId", requestId }, { "headers", entries } }));
}

void WebViewController::loadFinished()
{
    // A start refused before the page had loaded is tried again here.
    updateScreencast();
    // Asked at the frame's navigation, the history can be refused while a history navigation
    // swaps the page ("Not attached to an active page"): it is asked again once the page is in.
    refreshHistory();
    // The failed load behind an error page is reported by navigationFailed; going on would report
    // the same navigation as a success too.
    if (m_errorPage)
        return;
    // The title is read when the page has loaded, so the completion never reports the title of
    // the page before it.
    call("Runtime.evaluate", object({ { "expression", "document.title" }, { "returnByValue", true } }),
         [this](bool ok, const var& result, const String&)
         {
             if (ok)
                 titleChanged(result["result"]["value"].toString());
             // Outside the check above, so the completion is reported even when the title could
             // not be read.
             if (onNavigationCompleted)
                 onNavigationCompleted(true, {});
         });
}

// One failed load can be reported twice, by the answer to Page.navigate and by the network events;
// the id lets the first through and stops the second. Failures without an id are passed on each
// time.
void WebViewController::navigationFailed(const String& requestId, const String& errorText)
{
    if (requestId.isNotEmpty() && !m_reportedFailures.insert(requestId).second)
        return;
    // Keeps the set from growing with a long-lived view. What goes is the first in the set's own
    // order, not necessarily the oldest.
    if (m_reportedFailures.size() > 64)
        m_reportedFailures.erase(m_reportedFailures.begin());
    if (onNavigationCompleted)
        onNavigationCompleted(false, errorText);
}

// The list is replaced when the answer comes, so until then canGoBack and canGoForward work on the
// old one; a refused request leaves it as it was.
void WebViewController::refreshHistory()
{
    call("Page.getNavigationHistory", {},
         [this](bool ok, const var& result, const String&)
         {
             if (!ok)
                 return;
             m_historyIds.clear();
             if (auto* entries = result["entries"].getArray())
                 for (const auto& entry : *entries)
                     m_historyIds.push_back((int) entry["id"]);
             // Held within the list, as goBack and goForward index with it: three entries allow -1
             // to 2, and an empty list always gives -1.
             m_historyIndex = jlimit(-1, (int) m_historyIds.size() - 1, (int) result["currentIndex"]);
             if (onHistoryChanged)
                 onHistoryChanged();
         });
}

// Reached from the end of the browser, a closed page and a crashed page; only the first reason is
// passed on.
void WebViewController::failed(const String& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    // No stop command is sent, since no working page is left to take it.
    m_screencasting = false;
    // Comes last, so that nothing here uses the view after the handler has run.
    if (onFailed)
        onFailed(reason);
}

//==============================================================================
DynamicObject::Ptr describeKey(const KeyPress& key)
{
    struct Special
    {
        int juceCode, virtualKey;
        const char *name, *text;
    };
    // The keys with a fixed name, which serves as both key and code, and their Windows virtual key
    // codes. Only Enter has a text, the carriage return that makes a page start a new line or
    // submit a form.
    static const Special specials[] = {
        { KeyPress::returnKey, 13, "Enter", "\r" },
        { KeyPress::backspaceKey, 8, "Backspace", nullptr },
        { KeyPress::tabKey, 9, "Tab", nullptr },
        { KeyPress::escapeKey, 27, "Escape", nullptr },
        { KeyPress::deleteKey, 46, "Delete", nullptr },
        { KeyPress::leftKey, 37, "ArrowLeft", nullptr },
        { KeyPress::upKey, 38, "ArrowUp", nullptr },
        { KeyPress::rightKey, 39, "ArrowRight", nullptr },
        { KeyPress::downKey, 40, "ArrowDown", nullptr },
        { KeyPress::homeKey, 36, "Home", nullptr },
        { KeyPress::endKey, 35, "End", nullptr },
        { KeyPress::pageUpKey, 33, "PageUp", nullptr },
        { KeyPress::pageDownKey, 34, "PageDown", nullptr },
        { KeyPress::insertKey, 45, "Insert", nullptr },
    };
    const auto mods = key.getModifiers();
    DynamicObject::Ptr d = new DynamicObject;
    // The same bits as for the mouse, without Meta: Ctrl with Shift gives 10.
    d->setProperty("modifiers",
                   (mods.isAltDown() ? 1 : 0) | (mods.isCtrlDown() ? 2 : 0) | (mods.isShiftDown() ? 8 : 0));

    const int code = key.getKeyCode();
    for (const auto& special : specials)
        if (special.juceCode == code)
        {
            d->setProperty("key", special.name);
            d->setProperty("code", special.name);
            d->setProperty("windowsVirtualKeyCode", special.virtualKey);
            // With Ctrl or Alt held, Enter gets no text, so sendKey reports the key without typing
            // a line break.
            if (special.text != nullptr && !mods.isCtrlDown() && !mods.isAltDown())
                d->setProperty("text", special.text);
            return d;
        }
    // Relies on the framework's codes for F1 to F12 being consecutive: F5 gives n = 5 and the
    // virtual key 116.
    if (code >= KeyPress::F1Key && code <= KeyPress::F12Key)
    {
        const int n = code - KeyPress::F1Key + 1;
        d->setProperty("key", "F" + String(n));
        d->setProperty("code", "F" + String(n));
        d->setProperty("windowsVirtualKeyCode", 111 + n);
        return d;
    }

    const juce_wchar character = key.getTextCharacter();
    // A key press without a character falls back to its key code. Code 'A' without a character
    // gives upper 'A' and the key "a"; a typed 'A' keeps the key "A". Both get the same code
    // below.
    const juce_wchar upper = CharacterFunctions::toUpperCase(character != 0 ? character : (juce_wchar) code);
    const bool letterOrDigit = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9');
    d->setProperty("key", String::charToString(character != 0
                                                   ? character
                                                   : (juce_wchar) CharacterFunctions::toLowerCase((juce_wchar) code)));
    // Digits sort below letters, so one comparison tells them apart: '7' gives "Digit7" and 55,
    // 'a' gives "KeyA" and 65. Other characters get neither member and are known by key and text
    // alone.
    if (letterOrDigit)
    {
        d->setProperty("windowsVirtualKeyCode", (int) upper);
        d->setProperty("code",
                       upper <= '9' ? "Digit" + String::charToString(upper) : "Key" + String::charToString(upper));
    }
    // Ctrl alone makes a shortcut, which gets no text and so types nothing. Ctrl with Alt goes to
    // the other branch, so a character typed with both held is still entered.
    if (mods.isCtrlDown() && !mods.isAltDown())
    {
        // Editing shortcuts a headless page does not map for itself.
        static const std::map<juce_wchar, const char*> commands = { { 'A', "selectAll" },
                                                                    { 'Z', "undo" },
                                                                    { 'Y', "redo" } };
        if (auto found = commands.find(upper); found != commands.end())
            d->setProperty("commands", Array<var> { var(found->second) });
    }
    else if (character >= ' ')
        d->setProperty("text", String::charToString(character));
    return d;
}
} // namespace tavesk::devtools
