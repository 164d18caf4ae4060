#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "devtools/DevToolsPipe.h"
#include "devtools/PageDownloads.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tavesk::devtools
{
/** The embedded web runtime: one headless browser process per program, driven over its DevTools
    pipe, with one page target per view. Pages are shown from screencast frames, input goes in
    through the protocol's input methods, so the program sees all input first.

    Everything here is used on the message thread. The pipe is read on a thread of its own;
    every reply and event is handed to the message thread and dropped there when the view it
    belongs to no longer exists. */

/** A top-level navigation about to be requested; setting cancel stops it. */
struct WebViewNavigationStarting
{
    String uri;
    StringPairArray headers { false };
    bool cancel = false;
};

/** A document request (of the main frame or a frame) on its way out; setHeader adds or replaces
    a request header. */
struct WebViewResourceRequest
{
    String uri;
    bool isMainFrame = false;
    StringPairArray headers { false };
    std::vector<std::pair<String, String>> changed;

    void setHeader(const String& name, const String& value) { changed.emplace_back(name, value); }
};

/** A page asking for a new window. Setting handled means the program dealt with it and the
    runtime does nothing; left unhandled, it goes to the controller's onOpenWindow, which shows it
    in a window of its own (a headless browser has none to show it in). It never loads in the
    asking view. */
struct WebViewNewWindowRequest
{
    String uri;
    bool handled = false;
};

/** A JavaScript alert, confirm, prompt or leave-page question; the page waits until it is
    answered with WebViewController::answerScriptDialog. */
struct WebViewScriptDialog
{
    String type; // "alert", "confirm", "prompt" or "beforeunload"
    String message;
    String defaultText;
};

class WebViewController;

class WebViewEnvironment : public std::enable_shared_from_this<WebViewEnvironment>
{
public:
    using Reply = std::function<void(bool ok, const var& result, const String& error)>;
    using ControllerReady = std::function<void(std::unique_ptr<WebViewController>, const String& error)>;

    /** The program's one browser, started on first use with the given extra switches and the
        listener that hears of the pages' downloads (later callers share it whatever they pass;
        an empty listener: nobody hears). A browser that has failed is replaced by a new one.
        Throws std::runtime_error when no browser is installed or it cannot be started. */
    static std::shared_ptr<WebViewEnvironment> getShared(const StringArray& extraSwitches,
                                                         PageDownloads::Listener downloadsListener);

    /** A browser of its own, started from this executable. Throws as getShared does. */
    static std::shared_ptr<WebViewEnvironment> start(const File& executable, const StringArray& extraSwitches,
                                                     PageDownloads::Listener downloadsListener);

    /** An environment over a pipe whose other end plays the browser (tests). */
    static std::shared_ptr<WebViewEnvironment> onPipe(std::unique_ptr<DevToolsPipe> pipe,
                                                      PageDownloads::Listener downloadsListener = {});

    ~WebViewEnvironment();

    /** Sends a command to the browser (an empty session) or to one page's session. The reply
        reaches the callback on the message thread; a browser that fails first answers every
        waiting call with ok false. */
    void call(const String& sessionId, const String& method, const var& params, Reply reply = nullptr);

    /** Opens a new page target and prepares it; the callback gets the controller or the error.
        The creation goes on while the caller keeps the handle returned: one let go (its view is
        gone) calls back no more, and the page it was making is closed. */
    [[nodiscard]] std::shared_ptr<void> createController(ControllerReady ready);

    bool hasFailed() const noexcept { return m_failed; }
    /** What happened, for the log: "the browser process ended (end of pipe; it ended with exit
        status 21)". */
    String getFailure() const { return m_failure; }
    /** The browser's own words for its failure, from its error output; empty when it gave none. */
    String getBrowserReason() const { return m_browserReason; }
    /** True the first time it is asked after a failure: the one failure is told to the user once,
        however many views it ended. */
    bool takeFailureReport() noexcept { return m_failed && !std::exchange(m_failureReported, true); }
    /** The profile the browser runs on, when it had to be a temporary one (its own is held by
        another program); an empty File otherwise. It is deleted with the environment. */
    File getTemporaryProfile() const { return m_temporaryProfile; }
    pid_t getProcessId() const noexcept { return m_pid; }
    /** The browser's user agent, reported as an ordinary browser (not as a headless one). */
    String getDefaultUserAgent() const { return m_defaultUserAgent; }

    /** Where the downloads pages start go and who hears of them; the program's own (the user's
        download folder, the session controller) unless replaced. Once the browser has answered
        its first call, it is told to save downloads there. */
    void setPageDownloads(std::unique_ptr<PageDownloads> downloads) { m_downloads = std::move(downloads); }

private:
    friend class WebViewController;
    explicit WebViewEnvironment(std::unique_ptr<DevToolsPipe> pipe);
    void begin(PageDownloads::Listener downloadsListener);
    /** Answers a screencast frame at once, on the reading thread. */
    void acknowledgeFrame(const var& message);
    void receive(const var& message, const Image& frame);
    void dispatchEvent(const String& method, const var& params, const Image& frame);
    void pipeClosed(const String& reason, const String& ending, const String& browserReason);

    // How long the reading thread waits for an ended browser to be reaped, and for its last words.
    static constexpr int reapWaitMs = 1000;

    std::unique_ptr<class ChromiumProcess> m_process;
    std::unique_ptr<DevToolsPipe> m_pipe;
    pid_t m_pid = -1;
    std::atomic<int> m_nextId { 1 };
    std::mutex m_repliesLock;
    std::map<int, Reply> m_replies;
    std::map<String, WebViewController*> m_controllers; // by session id
    bool m_failed = false;
    bool m_failureReported = false;
    String m_failure;
    String m_browserReason;
    String m_defaultUserAgent;
    File m_temporaryProfile;
    std::unique_ptr<PageDownloads> m_downloads;
};

class WebViewController
{
public:
    ~WebViewController();

    // Events, on the message thread.
    std::function<void(WebViewNavigationStarting&)> onNavigationStarting;
    std::function<void(const String& uri)> onContentLoading;
    /** errorText is the browser's network error name ("net::ERR_NAME_NOT_RESOLVED") on failure. */
    std::function<void(bool isSuccess, const String& errorText)> onNavigationCompleted;
    std::function<void()> onDocumentTitleChanged;
    std::function<void()> onHistoryChanged;
    std::function<void(WebViewNewWindowRequest&)> onNewWindowRequested;
    std::function<void(const String& uri)> onOpenWindow;
    std::function<void(WebViewResourceRequest&)> onWebResourceRequested;
    std::function<void(const Image& frame)> onFrame;
    std::function<void(const WebViewScriptDialog&)> onScriptDialog;
    std::function<void(MouseCursor::StandardCursorType)> onCursorChanged;
    /** The browser process or this page went away; the controller does nothing more. */
    std::function<void(const String& reason)> onFailed;

    void navigate(const String& url);
    void stop();
    void goBack();
    void goForward();
    bool canGoBack() const noexcept { return m_historyIndex > 0; }
    bool canGoForward() const noexcept { return m_historyIndex >= 0 && m_historyIndex + 1 < (int) m_historyIds.size(); }
    String getSource() const { return m_source; }
    String getDocumentTitle() const { return m_title; }

    /** The view's size in logical pixels and its display scale: the page lays out at that size
        and frames come at the physical size. */
    void setBounds(int width, int height, float scale);
    /** Frames stop while the view is hidden. */
    void setVisible(bool shouldBeVisible);
    void setFocus(bool hasFocus);

    /** Mouse input at a position in logical pixels. type is "mousePressed", "mouseReleased",
        "mouseMoved" or "mouseWheel". */
    void sendMouse(const String& type, const MouseEvent& event, float wheelDeltaX = 0, float wheelDeltaY = 0);
    /** One key press: key down (with its text when it types one) and key up. */
    void sendKey(const KeyPress& key);
    void insertText(const String& text);
    /** The page's selected text (in a text field or the document); cut also removes it. */
    void readSelection(bool cut, std::function<void(const String&)> done);
    void answerScriptDialog(bool accept, const String& promptText);

    String getUserAgent() const { return m_userAgent; }
    void setUserAgent(const String& userAgent);

    /** Any protocol method on this page, parameters as JSON text; the completion gets whether the
        call succeeded and the result (or the error) as JSON text. */
    void callDevToolsProtocolMethod(const String& method, const String& parametersJson,
                                    std::function<void(bool ok, const String& resultJson)> completion);

    bool hasFailed() const noexcept { return m_failed; }
    String getTargetId() const { return m_targetId; }
    /** How many frames were passed over because they were taken before a frame already handed
        to onFrame. */
    int64 getFramesOutOfOrder() const noexcept { return m_framesOutOfOrder; }

private:
    friend class WebViewEnvironment;
    WebViewController(std::shared_ptr<WebViewEnvironment> environment, const String& targetId, const String& sessionId);
    void prepare(std::function<void(bool ok, const String& error)> done);
    void call(const String& method, const var& params, WebViewEnvironment::Reply reply = nullptr);
    void handleEvent(const String& method, const var& params, const Image& frame);
    void handleTargetEvent(const String& method, const var& targetInfo);
    void titleChanged(const String& title);
    void requestPaused(const var& params);
    void loadFinished();
    void refreshHistory();
    void navigationFailed(const String& requestId, const String& errorText);
    void updateScreencast();
    void failed(const String& reason);

    std::shared_ptr<WebViewEnvironment> m_environment;
    String m_targetId, m_sessionId, m_mainFrameId;
    String m_source, m_title, m_userAgent;
    bool m_errorPage = false;
    bool m_failed = false;
    std::set<String> m_mainRequests, m_reportedFailures;
    int m_historyIndex = -1;
    std::vector<int> m_historyIds;
    int m_width = 0, m_height = 0;
    float m_scale = 1.0f;
    bool m_visible = false, m_screencasting = false, m_screencastStarting = false;
    // When the newest frame handed on was taken (seconds, the browser's clock); a frame taken up
    // to maxFrameLateness before it is passed over, one older than that means the clock was put back.
    static constexpr double maxFrameLateness = 1.0;
    double m_newestFrameTaken = 0;
    int64 m_framesOutOfOrder = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    JUCE_DECLARE_NON_COPYABLE(WebViewController)
};

/** The protocol's key description of a key press: "key", "code" where known,
    "windowsVirtualKeyCode", "text" for a key that types, "modifiers" and editing "commands". */
DynamicObject::Ptr describeKey(const KeyPress& key);
} // namespace tavesk::devtools
