#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "devtools/DevToolsPipe.h"

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavesk::devtools
{
/** The second browser engine: one helper process of ours (tavesk-webkit, on WebKitGTK) per
    program, serving every view with one web context and one persistent cookie store. A view is
    embedded in one of our windows over XEmbed: the helper's GtkPlug goes into the X window the
    view is given. Commands and events travel over the same kind of pipe as the DevTools runtime
    (JSON texts ended by NUL bytes, bounded, malformed ones logged and skipped).

    Used on the message thread. The pipe is read on a thread of its own; events go to the message
    thread and are dropped there when their view is gone. The few questions that the program asks
    and must answer at once (cookies) wait on the calling thread for a bounded time, and end at
    once when the helper goes away. A helper that ends is a failed engine: the reading thread reaps
    it and keeps its last error line, every view hears of it once, and the next view starts a new
    helper. */

struct WebKitCookie
{
    String name, value, domain, path;
};

/** A key the helper saw in a page: the X key symbol, its lower-case form, its character (0 for
    none) and GDK's modifier state. */
struct WebKitKey
{
    int keySymbol = 0, lowerKeySymbol = 0;
    juce_wchar character = 0;
    int state = 0;
    bool isDown = false;

    /** The framework's key code for it, as the framework gives it for the same key on X11. */
    int getKeyCode() const noexcept;
    ModifierKeys getModifiers() const noexcept;
};

/** A pointer event in a page, in the view's physical pixels; type is "move", "down" or "up"
    and button 1 to 3 (0 for a move). */
struct WebKitMouse
{
    String type;
    int x = 0, y = 0, button = 0, state = 0;
};

class ChromiumProcess;
class WebKitView;

class WebKitHelper : public std::enable_shared_from_this<WebKitHelper>
{
public:
    /** How long a question that must be answered at once waits for the helper. */
    static constexpr int answerWaitMs = 5000;

    /** The program's one helper, started on first use; a helper that has failed is replaced.
        Throws std::runtime_error when it cannot be started. */
    static std::shared_ptr<WebKitHelper> getShared();

    /** A helper of its own, from this executable, keeping its data in dataFolder. */
    static std::shared_ptr<WebKitHelper> start(const File& executable, const File& dataFolder);

    /** A helper over a pipe whose other end plays it (tests). */
    static std::shared_ptr<WebKitHelper> onPipe(std::unique_ptr<DevToolsPipe> pipe);

    /** The helper program: the one set for tests, else tavesk-webkit beside this program. */
    static File getHelperExecutable();
    static void setHelperExecutable(const File& executable);

    /** Where the engine keeps cookies and site data: $XDG_DATA_HOME/Tavesk/webkit. */
    static File getDataFolder();

    ~WebKitHelper();

    /** A new view whose page is embedded in the X window socketWindow. */
    std::unique_ptr<WebKitView> createView(unsigned long socketWindow);

    /** The cookies the engine would send to this address, HttpOnly ones included; nothing when
        the helper does not answer in time or has failed. */
    std::optional<std::vector<WebKitCookie>> getCookies(const String& url);

    /** Deletes the cookies, or the cached pages ("cache"), of every site whose name contains
        filter (all sites for an empty one). done, when given, runs on the message thread with
        an error text (empty on success). */
    void clearSiteData(const String& kind, const String& filter, std::function<void(const String& error)> done = {});

    /** The engine's own user agent; empty when the helper did not say it in time. */
    String getDefaultUserAgent();

    bool hasFailed() const;
    /** What happened, for the log: "the browser helper ended (end of pipe; it was ended by signal
        9 (Killed))". */
    String getFailure() const;
    /** The helper's own words for its failure, from its error output; empty when it gave none. */
    String getHelperReason() const;
    /** True the first time it is asked after a failure: the one failure is told to the user once,
        however many views it ended. Message thread. */
    bool takeFailureReport();
    pid_t getProcessId() const noexcept { return m_pid; }

private:
    friend class WebKitView;
    explicit WebKitHelper(std::unique_ptr<DevToolsPipe> pipe);
    void begin();
    void send(DynamicObject::Ptr command);
    /** Sends a command with a new id and waits for its reply; nothing on timeout or failure. */
    std::optional<var> ask(DynamicObject::Ptr command);
    void readerReceived(var message);
    void readerClosed(const String& reason, ChromiumProcess* process);
    void receive(const var& message);
    void pipeClosed();

    std::unique_ptr<ChromiumProcess> m_process;
    std::unique_ptr<DevToolsPipe> m_pipe;
    pid_t m_pid = -1;
    std::atomic<int> m_nextId { 1 };
    int m_nextView = 1;
    std::map<int, WebKitView*> m_views;                       // message thread
    std::map<int, std::function<void(const var&)>> m_replies; // message thread

    // Shared with the reading thread.
    mutable std::mutex m_lock;
    std::condition_variable m_answered;
    std::map<int, std::optional<var>> m_waiting;
    bool m_ready = false, m_failed = false;
    String m_failure, m_helperReason, m_defaultUserAgent;
    bool m_failureReported = false; // message thread

    // How long the reading thread waits for an ended helper to be reaped, and for its last words.
    static constexpr int reapWaitMs = 1000;

    JUCE_DECLARE_NON_COPYABLE(WebKitHelper)
};

class WebKitView
{
public:
    ~WebKitView();

    // Events, on the message thread.
    /** A navigation of the page or one of its frames, or a new window; return false to refuse
        it. headers is the request's header block. The helper opens no new window, whatever the
        answer: the program shows an allowed one in a window of its own. */
    std::function<bool(const String& url, const String& headers, bool isNewWindow)> onBeforeNavigate;
    std::function<void(const String& url)> onStarted;
    std::function<void(const String& url, const String& title)> onFinished;
    std::function<void(const String& url, const String& error)> onLoadFailed;
    std::function<void(const String& title)> onTitleChanged;
    std::function<void(bool canGoBack, bool canGoForward)> onHistoryChanged;
    std::function<void(const WebKitKey&)> onKey;
    std::function<void(const WebKitMouse&)> onMouse;
    /** The helper went away; the view does nothing more. */
    std::function<void(const String& reason)> onFailed;

    /** Header lines ("Name: value") go with the request; lines with CR or LF are left out. */
    void navigate(const String& url, const StringArray& headerLines);
    void stop();
    void goBack();
    void goForward();
    /** An empty text restores the engine's own. */
    void setUserAgent(const String& text);
    void setZoom(double level);

    /** The page's document.cookie and document.domain; nothing when there is no answer in time. */
    std::optional<std::pair<String, String>> getDocumentCookie();

    bool hasFailed() const noexcept { return m_failed; }
    int getId() const noexcept { return m_id; }
    std::shared_ptr<WebKitHelper> getHelper() const { return m_helper; }

private:
    friend class WebKitHelper;
    WebKitView(std::shared_ptr<WebKitHelper> helper, int id);
    void command(const String& name, std::initializer_list<std::pair<const char*, var>> members = {});
    void handleEvent(const String& name, const var& message);
    void failed(const String& reason);

    std::shared_ptr<WebKitHelper> m_helper;
    const int m_id;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    JUCE_DECLARE_NON_COPYABLE(WebKitView)
};
} // namespace tavesk::devtools
