#pragma once

#include "core/JsonValue.h"
#include "core/VQMessage.h"
#include "net/WebsocketIO.h"
#include "session/ControllerMessageIds.h"
#include "sync/SyncReceive.h"
#include "sync/SyncSend.h"
#include "sync/SyncTick.h"
#include "ui/SessionActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace juce
{
class CursorHandler;
class CustomBubbleMessage;
class DrawController;
class Downloader;
class MainComponent;
class SessionCameras;

/** The other members' current pages. */
struct ParticipantPage
{
    String name;
    String url;
    int syncing = 0;
};

/** The session's bookmarks: titles by address, in the order the addresses came. An address is
    compared exactly, and looked up at once however many there are. Message thread only. */
class Bookmarks
{
public:
    /** Gives the address this title; a known address keeps its place. */
    void set(const String& url, const String& title);
    void remove(const String& url);
    void clear();

    int size() const noexcept { return (int) m_entries.size(); }
    bool isEmpty() const noexcept { return m_entries.empty(); }
    /** The title of the address; empty when it is none of the bookmarks. */
    String titleOf(const String& url) const;
    StringArray getAllKeys() const;

private:
    std::vector<std::pair<String, String>> m_entries;
    std::unordered_map<String, size_t> m_index;
};

/** The session controller: owns the "/vq" connection, the session's identity and state, and the
    windows and machinery of a session. It lives on the message thread; workers reach it by posting
    VQMessages. The sources are split by concern: lifecycle and routing here, sending in
    BrowserControllerSend.cpp, the internal messages in BrowserControllerMessages.cpp and
    BrowserControllerConnection.cpp, navigation in BrowserControllerNavigation.cpp, leaving and
    reconnecting in BrowserControllerLeaving.cpp, the server events in BrowserControllerEvents.cpp. */
class BrowserController : public TextEditor::Listener,
                          public MessageListener,
                          public SessionActions,
                          public SyncReceive,
                          public SyncSend
{
public:
    // The message ids are also spelled BrowserController::LOADURL and so on.
    using enum ControllerMessageId;
    using enum ServerEventCode;

    // Menu command ids the program calls from outside the menus.
    enum MenuCommand
    {
        VIDEO = 3,
        CLEARCOOKIES = 53,
        HELP = 62
    };

    // Toolbar buttons the controller touches.
    enum ToolbarButton
    {
        SIGNON = 0,
        INVITE = 2,
        FILES = 5,
        SYNC = 7,
        OFFICE = 9
    };

    // The application's status bits that the page hooks show.
    enum StatusBit
    {
        invitePageShown = 0x4,
        filesPageShown = 0x20,
        standbyShown = 0x200
    };

    static constexpr const char* channel = "/vq";
    static constexpr int startDelayMs = 100;
    static constexpr int reconnectDelayMs = 5000;
    // Connects are made one at a time, at most one in this many milliseconds, whatever asks.
    static constexpr int minConnectIntervalMs = 5000;
    // The connect and the handshake together, on the connect's worker.
    static int connectDeadlineMs() noexcept;
    static void setConnectDeadlineForTests(int milliseconds) noexcept;
    static constexpr int syncTimerIntervalMs = 50;
    // How long a closing connection waits for the send task to take the events queued before it.
    static constexpr int closeDrainTimeoutMs = 2000;
    static constexpr int closeWaitMs = 100;
    static constexpr int leavePauseMs = 50;
    static constexpr int serverErrorBubbleMs = 2000;
    static constexpr int connectionFailedBubbleMs = 5000;
    // How long the first run waits for the page browser's engine before it goes on regardless.
    static constexpr int engineReadyTimeoutMs = 15000;
    static constexpr int engineReadyPollMs = 100;

    BrowserController(MainComponent* mainComponent, const String& startUrl);
    ~BrowserController() override;

    /** The first navigation; called once, right after construction. */
    void startUp();

    /** Ends the session and the connection; without force it does nothing while no connection is
        open. */
    void shutdown(bool force);

    void handleMessage(const Message& message) override;

    /** The sync thread's body: the sharing or the viewing loop, or nothing. */
    void run() override;

    //==============================================================================
    // Sending (BrowserControllerSend.cpp)

    void sendMessage(const String& type, JsonObject& payload, const String& channelName) override;
    void sendPayload(const String& type, const String& payload, const String& channelName) override;
    void sendText(const String& type, std::string&& payload, const String& channelName) override;
    void sendBlock(const String& type, int x, int y, int w, int h, int e, const String& data,
                   const String& channelName) override;
    SyncIdentity getSyncIdentity() override;
    void sendMouse(float x, float y, const String& action, bool shared, int timestamp, int type, int width) override;

    //==============================================================================
    // Screen sync (BrowserControllerSync.cpp)

    // Both engines start and resize by these names; their arguments tell them apart.
    using SyncReceive::resizeSync;
    using SyncReceive::startSync;
    using SyncSend::resizeSync;
    using SyncSend::startSync;

    /** The sync tick (SyncTick), every 50 ms while a sync runs. */
    void timerCallback() override;

    /** A member's pointer event as input on the shared screen, while sharing: whether it was taken
        (false when no input is taken at the moment). The sharing side's input injection is not
        built yet, so none is taken. lParam holds the position in the shared picture's pixels, x in
        its low and y in its high 16 bits. */
    bool injectMouse(int message, int wParam, int lParam, int pointerIndex) override;
    // Outside a share, the local pointer's moves go out at most once in this many milliseconds.
    static constexpr int moveIntervalMs = 20;

    /** The id of a tile's data text: the 32-bit wrapping hash 31 * h + c over its code points. */
    static int blockHash(const String& data);

    //==============================================================================
    // Internal messages (BrowserControllerMessages.cpp, BrowserControllerConnection.cpp)

    void handleAppMessage(const VQMessage& message);

    //==============================================================================
    // Server events (BrowserControllerEvents.cpp)

    /** Adds the 27 server events to a new connection, each bound to onSocketEvent. */
    void registerSocketEvents(WebsocketHandler& connection);
    static void onSocketEvent(WebsocketHandler* connection, int code, const char* payload, void* userData);
    void handleSocketEvent(const VQMessage& message);

    /** The window message, wParam and lParam that a "Mouse" action becomes on the sharer's
        screen; message 0 for an action that has none. wheelCentre is the member's pointer centre. */
    struct InjectedMouse
    {
        int message = 0, wParam = 0, lParam = 0;
    };
    static InjectedMouse injectedMouseFor(const String& action, int x, int y, float wheel, Point<int> wheelCentre);
    /** The pointer actions by their number "n" in a "Mouse" event. */
    static const StringArray& mouseActions();
    /** The last 24 bits of the hexadecimal digits in the text, other characters skipped. */
    static uint32 rgbFromHex(const String& text);

    /** The page browser reports a cookie: the session cookie pair becomes the cookie text the
        connection presents, and the first complete pair opens the connection. */
    void setSessionCookies(const String& url, const String& name, const String& value) override;

    //==============================================================================
    // Page hooks (BrowserControllerPageHooks.cpp): the main window's page view puts every
    // navigation to pageAboutToLoad and reports its page starts and finished pages.

    bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest) override;
    void pageStartedLoading(const String& url) override;
    void pageFinishedLoading(const String& url, const String& title) override;
    bool isPointerShared() override;

    /** The last stage of the navigation policy: offers an online viewer for an outside document,
        else gives the address its configured user agent. false drops the navigation. */
    bool openDocumentViewer(const String& url);
    /** true when the page browser already has the user agent configured for the address; false
        when it has just been changed (the navigation is then made again). */
    bool applyUserAgent(const String& url);
    /** Ends standby: announces the window used in it and gives the main window its bounds back.
        Does nothing outside standby. */
    void applyWindowBounds();

    /** A question with two answers, true for the first. The page hooks ask inside the engine's
        navigation callback and wait for the answer; tests put their own in. */
    using Asker = std::function<bool(const String& title, const String& text, const String& yes, const String& no)>;
    void setAsker(Asker asker) { m_asker = std::move(asker); }

    /** The address tests of the page hooks. The host: after the scheme and its slashes, without
        user name, port, query or fragment, in lower case. The path: after the host's "/", without
        the query. */
    static String hostOf(const String& address);
    static String pathOf(const String& address);
    /** Whether the address holds a configured marker text; an empty marker marks nothing. */
    static bool containsMarker(const String& address, const String& marker);
    /** The vendor name of a vendor-selection address: the text after the marker up to "&" or "#",
        URL-decoded; empty unless it is 1 to 64 letters, digits, "_" or "-". */
    static String vendorNameOf(const String& address, const String& marker);
    /** Query escaping: letters, digits and "_-.*!'()" stay, every other UTF-8 byte is "%" and two
        lower-case hex digits; a blank is "+" when blankAsPlus is set. */
    static String escapeParameter(const String& text, bool blankAsPlus);

    //==============================================================================
    // Session operations the messages use

    /** Tears the session down on this client; without force it does nothing while no connection
        is open. The connection itself stays open. */
    void leaveSession(bool force);
    /** Closes the connection, if open, and asks for a new one at once. */
    void reconnect();
    void menuCommand(int commandId) override;
    /** The toolbar's buttons, Settings and Menu: not acted on yet beyond a log line. */
    void toolbarButtonClicked(int buttonIndex) override;
    static void connectErrorCallback(int result, BrowserController* controller);
    static void quitCallback(int result, BrowserController* controller);

    //==============================================================================
    // Navigation (BrowserControllerNavigation.cpp)

    /** Completes typed text to an address and loads it through the message queue, never at once. */
    void goToUrl(const String& address) override;
    /** goToUrl for an address that came from another member or the server: followed only when it
        is an http or https address. Returns whether it was followed. */
    bool goToRemoteUrl(const String& address);
    static bool isWebAddress(const String& address);
    void goHome() override;
    /** Loads the address in the page browser at once. */
    void browseTo(const String& address, bool flag = false);
    /** The form of a page address that members exchange in their events. */
    String getSessionUrl(const String& address) const;
    /** Whether the address is the root page of the configured server. */
    bool isServerRoot(const String& address) const;

    void setParticipantPage(const String& name, const String& address, int syncing);
    void removeParticipantPage(const String& name);

    bool isConnected();
    bool isInSession() const noexcept { return m_connection.inSession; }
    bool isInputLocked() const noexcept override { return m_members.presenterLocked && !m_members.isAuthor; }
    bool isPresenterManaged() const noexcept override { return m_members.presenterManaged; }
    bool areSessionCookiesSet() const noexcept override { return m_connection.sessionCookiesSet; }
    void setLastActionText(const String& text) override { m_page.lastActionText = text; }
    CustomBubbleMessage& getNoticeBubble() override { return *m_bubble; }
    bool isStarted() const noexcept { return m_started; }
    const String& getClipboardText() const noexcept { return m_sync.tick.clipboardText; }

    /** The connection quality level, 0 to 5, of a round trip in microseconds. */
    static int connectionLevelFor(int64 roundTripMicroseconds) noexcept;
    /** The text of the box shown when the server ends this client: its "message", or a notice. */
    static String serverExitText(const var& disconnectPayload, const String& brand);

    // The session strings, which worker threads read: copies taken under their lock.
    String getUserId() const;
    String getUserName() const;
    String getCurrentSession() const;
    String getCookies() const override;
    const String& getSocketId() const noexcept { return m_connection.socketId; }
    const String& getPageTitle() const noexcept { return m_page.pageTitle; }

    //==============================================================================
    // TextEditor::Listener: the controller listens to no editor.
    void textEditorTextChanged(TextEditor&) override {}
    void textEditorReturnKeyPressed(TextEditor&) override {}
    void textEditorEscapeKeyPressed(TextEditor&) override {}
    void textEditorFocusLost(TextEditor&) override {}

    //==============================================================================
    // The controller's state, grouped by concern. Each record's fields keep the names the members
    // have elsewhere in the design, without their "m_". Other classes read them through these
    // accessors; only the controller writes them, on the message thread.

    /** The "/vq" connection and this client's place in the session. */
    struct ConnectionState
    {
        String socketId;
        // The two halves of the session cookie pair while the page browser reports them.
        String sessionCookie;
        String sessionCookieSig;
        bool sessionCookiesSet = false;
        bool connectionErrorShown = false;
        // 32 bits of the wall clock in milliseconds when the connect was asked for.
        int connectTime = 0;
        double alertProgress = 0.0;
        String homepage;
        bool inSession = false;
        bool joinRequested = false;
        // A connect's worker is running; a later connect waits for the interval to pass.
        bool connecting = false;
        bool connectDeferred = false;
        uint32 lastConnectStart = 0;
    };

    /** The page on view and how it was reached. */
    struct PageState
    {
        String currentUrl;
        String pageTitle;
        String lastDocumentUrl;
        bool following = false;
        String documentMode;
        String userAgent;
        String lastActionText;
    };

    /** The other members, their pages and pointers, the presenter and the bookmarks. */
    struct MemberState
    {
        Bookmarks bookmarks;
        OwnedArray<ParticipantPage> participantPages;
        bool pointerHidden = false;
        bool presenterManaged = false;
        bool isAuthor = false;
        bool presenterLocked = false;
        int cursorIndex = 0;
        uint32 cursorColour = 0;
        String storageId;
        // The pointer move held back: during a share until the sync tick, else until moveIntervalMs
        // have passed since the last one went out.
        JsonObject pendingMove;
        uint32 lastMoveSent = 0;
    };

    /** The screen sync on either side, the remote input it carries and the shared clipboard. */
    struct SyncState
    {
        int syncType = 4;
        SyncParameters syncParameters;
        bool syncAvailable = false;
        bool syncStandby = true;
        bool pauseSent = false;
        bool pauseLocked = false;
        int frameCounter = 0;
        RectangleList<int> paintedArea;
        Rectangle<int> dirtyRect;
        Rectangle<int> captureRect;
        Image screenshot;
        // The clipboard relay and the capture pacing of the sync tick.
        SyncTickState tick;
        Point<int> savedPointer;
        int lastInjectedButton = 0;
        bool buttonHeld[3] = { false, false, false };
        int inputOwner = -1;
        StringArray syncSources;
        String syncSourceName;
    };

    /** The file being uploaded and its blocks. */
    struct UploadState
    {
        String uploadFilePath;
        String uploadFileName;
        int64 uploadFileSize = 0;
        int blockCount = 0;
        int blockProgress = 0;
        StringArray blobblocks;
        OwnedArray<MemoryBlock> blocklistcount;
        int uploadResults = 0;
    };

    /** The controller's own windows and prompts, and standby. */
    struct WindowState
    {
        bool standby = false;
        String standbyWindowName;
        Component* textEntryWindow = nullptr;
        std::unique_ptr<Component> translateWindow, chatWindow, tutorialWindow, helpWindow;
        OwnedArray<Component> notes;
        std::unique_ptr<AlertWindow> alertWindow;
        bool startCameraPending = false;
    };

    /** The user's switches as they were read when the controller was made. */
    struct Preferences
    {
        int showMenu = 1;
        int promptsEnabled = 1;
        int savePositions = 0;
    };

    MainComponent* getMainComponent() const noexcept { return m_mainComponent; }
    const String& getStartUrl() const noexcept { return m_startUrl; }
    const ConnectionState& connection() const noexcept { return m_connection; }
    const PageState& page() const noexcept { return m_page; }
    const MemberState& members() const noexcept { return m_members; }
    const SyncState& sync() const noexcept { return m_sync; }
    const UploadState& uploads() const noexcept { return m_uploads; }
    const WindowState& windows() const noexcept { return m_windows; }
    const Preferences& preferences() const noexcept { return m_preferences; }
    /** The other members' pointer windows. */
    CursorHandler& getCursorHandler() const noexcept { return *m_cursors; }
    /** The hint bubble the controller shows its notices in. */
    const CustomBubbleMessage& getBubble() const noexcept { return *m_bubble; }
    /** The session's camera windows. */
    SessionCameras& getCameras() const noexcept { return *m_cameras; }
    /** The client whose connections the controller opens. */
    WebsocketIO& getSocketClient() noexcept { return m_wsclient; }
    /** The pools the uploads run on (files, and the blocks of a blob), one thread per core. Each is
        made on first use: an idle pool thread wakes twice a second, so none exists until there is
        something to upload. Message thread. */
    ThreadPool& getUploadPool();
    ThreadPool& getBlockUploadPool();
    bool hasUploadPools() const noexcept { return m_uploader != nullptr || m_blockUploader != nullptr; }

private:
    void setSessionString(String& member, const String& value);
    String sessionString(const String& member) const;

    // Message handlers (BrowserControllerConnection.cpp).
    void loadUrl(const String& url);
    void connectToSocket(bool deferred);
    void socketConnected();
    void disconnectFromSocket(bool reconnect);
    void joinedSession();
    void exitedSession(const String& url, bool disconnect);
    void sendUrl();
    void setSubdomain(const String& name);
    void sendWindow(const String& name, const String& bounds, int flags);
    void clearCookiesCommand();
    void openHelp();
    bool isSiteRootPage(const String& url) const;
    bool ask(const String& title, const String& text, const String& yes, const String& no);
    void stopPage();
    void firstRun(int attempt);
    void usingInternetExplorer();
    void closeApplication();
    void restoreWindow();
    // Frees what a message carries, for the ids whose work is not built yet.
    static void discardAttachments(const VQMessage& message);

    // Server events (BrowserControllerEvents.cpp).
    void onError(const String& text);
    void onConnected(const var& payload, bool isObject);
    void onDisconnect(const var& payload);
    void onPong(const var& payload);
    void onServerError(const String& text);
    // Members and session state (BrowserControllerMemberEvents.cpp).
    void onUser(const var& payload);
    void onAlert(const var& payload);
    void onColor(const var& payload);
    void onPresenter(const var& payload);
    void onWindow(const var& payload);
    void onChat(const var& payload);
    void onBookmarks(const var& payload);
    // Page following and pointers (BrowserControllerPointerEvents.cpp).
    void onUrl(const var& payload);
    void onMouse(const var& payload);
    void followUrl(const String& href);
    // Sends the move held back, if any.
    void flushPendingMove();

    /** Asks the open connection to close once the events queued before have been taken. */
    void closeConnection();

    void showHint(const String& text, Component* target);
    // A null target is the main component.
    void showBubble(Component* target, const String& text, int placement, int milliseconds);
    void setStatusBits(int set, int clear);

    // The engines' hooks into this client (BrowserControllerSync.cpp).
    void captureFrame() override;
    void injectKey(const String& keyDescription) override;
    void startReceiving(int syncType, Rectangle<int> imageArea, Rectangle<int> viewport) override;
    void stopReceiving() override;
    void resizeClient(Rectangle<int> imageArea, Rectangle<int> viewport) override;
    void copyRegion(Rectangle<int> blockArea, const Image::BitmapData& pixels) override;
    bool repaintDirty() override;
    void setReceivePaused(bool paused) override;
    Rectangle<int> getDirtyRect() override;
    class SyncTickHost;

    // Tests arrange states that only later events would reach through this one friend.
    friend struct BrowserControllerTestAccess;

    MainComponent* const m_mainComponent;
    const String m_startUrl;
    Asker m_asker;
    bool m_started = false;

    ConnectionState m_connection;
    PageState m_page;
    MemberState m_members;
    SyncState m_sync;
    UploadState m_uploads;
    WindowState m_windows;
    Preferences m_preferences;

    // Written on the message thread under the lock; read anywhere through the getters above.
    mutable CriticalSection m_sessionLock;
    String m_userId;
    String m_userName;
    String m_cookies;
    String m_currentSession;

    WebsocketIO m_wsclient;
    // The worker of the connect under way; it uses m_wsclient, so it is declared after it.
    class SocketConnect;
    std::unique_ptr<SocketConnect> m_socketConnect;
    MessageListener* const m_socketListener;
    std::unique_ptr<DrawController> m_drawController;
    std::unique_ptr<CursorHandler> m_cursors;
    // Sends a held-back pointer move once its interval has passed.
    struct MovePacer : Timer
    {
        std::function<void()> flush;
        void timerCallback() override
        {
            stopTimer();
            flush();
        }
    };
    MovePacer m_movePacer;
    std::unique_ptr<CustomBubbleMessage> m_bubble;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<ThreadPool> m_uploader;
    std::unique_ptr<ThreadPool> m_blockUploader;
    std::unique_ptr<SessionCameras> m_cameras;

    JUCE_DECLARE_NON_COPYABLE(BrowserController)
};
} // namespace juce
