#pragma once

#include "core/JsonValue.h"
#include "core/VQMessage.h"
#include "markup/StickyNotes.h"
#include "net/WebsocketIO.h"
#include "session/ControllerMessageIds.h"
#include "session/ControllerPrompts.h"
#include "session/ServerEvents.h"
#include "session/SessionBookmarks.h"
#include "session/SessionFiles.h"
#include "session/SessionMarkup.h"
#include "session/SessionNotes.h"
#include "session/SessionPageHooks.h"
#include "session/SessionShare.h"
#include "sync/ReceivedPicture.h"
#include "sync/Sync.h"
#include "ui/SessionActions.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavesk
{
class AppServices;
class CursorHandler;
class CustomBubbleMessage;
class DrawController;
class MarkupHost;
class MainComponent;
class MediaWindow;
class SessionAudio;
class SessionCameras;
class SessionMenus;

/** What the session's events carry and how this client reads them, independent of any session. */
namespace sessionwire
{
/** The id of a tile's data text: the 32-bit wrapping hash 31 * h + c over its code points. */
int blockHash(const String& data);
/** The pointer actions by their number "n" in a "Mouse" event. */
const StringArray& mouseActions();
/** The connection quality level, 0 to 5, of a round trip in microseconds. */
int connectionLevelFor(int64 roundTripMicroseconds) noexcept;
/** The text of the box shown when the server ends this client: its "message", or a notice. */
String serverExitText(const serverevents::Disconnect& event, const String& brand);
} // namespace sessionwire

/** The session controller: owns the "/vq" connection, the session's identity and state, the
    screen sync (Sync, whose host it is), and the windows and machinery of a session. It lives on the message thread; workers reach it by posting
    VQMessages. The sources are split by concern: lifecycle and routing here, sending in
    BrowserControllerSend.cpp, the internal messages in BrowserControllerMessages.cpp and
    BrowserControllerConnection.cpp, navigation in BrowserControllerNavigation.cpp, leaving and
    reconnecting in BrowserControllerLeaving.cpp, the server events in BrowserControllerEvents.cpp. */
class BrowserController : public MessageListener, public SessionActions, private serverevents::Handler
{
public:
    // The message ids are also spelled BrowserController::LOADURL and so on.
    using enum ControllerMessageId;
    using enum ServerEventCode;

    // Menu command ids the program calls from outside the menus (all of them: ui/MenuTables.h).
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
    using enum SessionPageHooks::StatusBit;

    static constexpr const char* channel = "/vq";
    static constexpr int startDelayMs = 100;
    static constexpr int reconnectDelayMs = 5000;
    // Connects are made one at a time, at most one in this many milliseconds, whatever asks.
    static constexpr int minConnectIntervalMs = 5000;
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

    /** The wall clock in milliseconds, which the connection's round trip is measured by. */
    using Clock = std::function<int64()>;

    /** The services are the application's: its settings, boxes and main window; they outlive the
        controller. Without a clock it reads the system's. */
    BrowserController(MainComponent* mainComponent, const String& startUrl, AppServices& services, Clock clock = {});
    ~BrowserController() override;

    /** The first navigation; called once, right after construction. */
    void startUp();

    /** Ends the session and the connection; without force it does nothing while no connection is
        open. */
    void shutdown(bool force);

    //==============================================================================
    // Sending (BrowserControllerSend.cpp)

    /** A raw text event; dropped while the channel is closed. Any thread. */
    void sendPayload(const String& type, const String& payload, const String& channelName);
    /** One screen tile. */
    void sendBlock(const String& type, int x, int y, int w, int h, int e, const String& data,
                   const String& channelName);

    //==============================================================================
    // Screen sync (BrowserControllerSync.cpp)

    /** The screen sync: its two engines, its thread and its tick. */
    Sync& screenSync() noexcept { return *m_screenSync; }

    /** A member's pointer event as input on the shared screen, while sharing: whether it was taken
        (false when no input is taken at the moment). lParam holds the position in the shared
        picture's pixels, x in its low and y in its high 16 bits (BrowserControllerRemoteInput.cpp). */
    virtual bool injectMouse(int message, int wParam, int lParam, int pointerIndex);
    /** A member's click on this client's share is under way: its buttons are held until it ends. */
    bool isRemoteClickActive() const;
    // Outside a share, the local pointer's moves go out at most once in this many milliseconds.
    static constexpr int moveIntervalMs = 20;

    /** The SYNC button's menu as a click would show it now: the join, standby or end item, then
        the page, the program, the desktop and each shareable window. Building it refreshes the
        window list and the source names its choices are read against (BrowserControllerSyncMenu.cpp). */
    PopupMenu makeSyncMenu();
    /** The sync-source menu's answer; 0 or a controller gone meanwhile does nothing. */
    static void syncItemChosenCallback(int result, BrowserController* controller);
    // The menu's own ids: the state item, the page, the program, the desktop, then window i at
    // firstWindowChoice + i.
    static constexpr int syncStateChoice = -3;
    static constexpr int firstWindowChoice = 4;
    // The longest "Keyboard" key text taken from a viewer: key names and chords are short.
    static constexpr int maxKeyTextLength = serverevents::maxKeyTextLength;

    //==============================================================================
    // The shared source and frame pacing (SessionShare.cpp; what it asks of the session in
    // BrowserControllerSync.cpp)

    /** The sharing side: what is shared, its capture and the tick's check of the shared window. */
    SessionShare& share() const noexcept { return *m_share; }

    //==============================================================================
    // Server events (BrowserControllerEvents.cpp)

    void handleSocketEvent(const VQMessage& message);

    /** The window message, wParam and lParam that a "Mouse" action becomes on the sharer's
        screen; message 0 for an action that has none. wheelCentre is the member's pointer centre. */
    struct InjectedMouse
    {
        int message = 0, wParam = 0, lParam = 0;
    };

    //==============================================================================
    // Page hooks (SessionPageHooks.cpp): the main window's page view puts every navigation to them
    // and reports its page starts and finished pages.

    SessionPageHooks& pageHooks() noexcept { return *m_pageHooks; }

    //==============================================================================
    // Session operations the messages use

    /** Tears the session down on this client; without force it does nothing while no connection
        is open. The connection itself stays open. */
    void leaveSession(bool force);
    /** Closes the connection, if open, and asks for a new one at once. */
    void reconnect();

    //==============================================================================
    // Markup (SessionMarkup.cpp; what it asks of the session in BrowserControllerMarkup.cpp)

    /** The session's markup: the markup controller, the markup commands menuCommand hands on, and
        the members' "Draw" events. */
    SessionMarkup& markup() const noexcept { return *m_markup; }

    static void connectErrorCallback(int result, BrowserController* controller);
    /** The quit box's answer: with a controller it signs out (CLEARCOOKIES); without one the
        program closes. */
    static void quitCallback(int result, BrowserController* controller, AppServices& services);

    //==============================================================================
    // Side windows and prompts (BrowserControllerWindows.cpp)

    /** The prompts waiting for the alert on view to close. */
    ControllerPrompts& prompts();

    //==============================================================================
    // Menus and commands (SessionMenus.cpp): the toolbar's actions, the popup menus and the
    // routing of the menu commands; the controller's own commands are in
    // BrowserControllerCommands.cpp.

    SessionMenus& menus() const noexcept { return *m_menus; }

    //==============================================================================
    // Sticky notes (SessionNotes.cpp)

    /** The session's sticky notes, the note commands menuCommand hands on and the members'
        "Note" events. */
    SessionNotes& notes() const noexcept { return *m_notes; }

    //==============================================================================
    // Bookmarks and layers (SessionBookmarks.cpp; what they ask of the session in
    // BrowserControllerBookmarks.cpp)

    /** The Bookmark button's menus and their choices. */
    SessionBookmarks& bookmarkMenus() const noexcept { return *m_bookmarkMenus; }

    //==============================================================================
    // Navigation (BrowserControllerNavigation.cpp)

    /** goToUrl for an address that came from another member or the server: followed only when it
        is an http or https address. Returns whether it was followed. */
    bool goToRemoteUrl(const String& address);
    /** The form of a page address that members exchange in their events. */
    String getSessionUrl(const String& address) const;
    /** Whether the address is the root page of the configured server. */
    bool isServerRoot(const String& address) const;

    void setParticipantPage(const String& name, const String& address, int syncing);
    void removeParticipantPage(const String& name);

    bool isConnected();
    bool isInSession() const noexcept { return m_connection.inSession; }

    /** The session strings, which worker threads read: copies taken together under their lock. */
    struct Identity
    {
        String userId;
        String userName;
        String session;
    };
    Identity identity() const;

    //==============================================================================
    // The controller's state, grouped by concern. Each record's fields keep the names the members
    // have elsewhere in the design, without their "m_". Other classes read them through state();
    // only the controller writes them, on the message thread.

    /** The "/vq" connection and this client's place in the session. */
    struct ConnectionState
    {
        String socketId;
        // The two halves of the session cookie pair while the page browser reports them.
        String sessionCookie;
        String sessionCookieSig;
        bool sessionCookiesSet = false;
        bool connectionErrorShown = false;
        // 32 bits of the wall clock in milliseconds when the connection opened. The connect's
        // thread writes it before the connection receives, so the server's greeting, whichever
        // thread hands it on first, is measured from it.
        std::atomic<int> connectTime { 0 };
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
        // When the last pointer move went out; the move held back is the sync tick's.
        uint32 lastMoveSent = 0;
        // The server's "Alert" boxes: whether one is open, and the texts that wait for it to close.
        bool alertBoxOpen = false;
        std::deque<String> waitingAlerts;
        String lastAlert; // the last one shown or waiting
    };

    /** The most pointer windows of other members at a time. */
    static constexpr int maxPointerWindows = 64;

    /** The most "Alert" texts that wait while a box is open; those beyond are dropped. */
    static constexpr size_t maxWaitingAlerts = 8;

    /** The screen sync on either side, the remote input it carries and the shared clipboard. */
    struct SyncState
    {
        int syncType = 4;
        SyncParameters syncParameters;
        bool syncAvailable = false;
        bool syncStandby = true;
        bool pauseSent = false;
        // The sharer's last "Pause" said paused: a pause still waiting for its blocks to be in
        // (WAITPAUSE) is dropped when a resume came meanwhile.
        bool pauseWanted = false;
        int frameCounter = 0;
        // The received share's picture with its dirty and painted areas, and whether its view is up
        // (BrowserControllerReceive.cpp).
        ReceivedPicture received;
        bool receiveViewUp = false;
        // The names of the sources the last sync-source menu offered, by menu id (0 is none).
        StringArray syncSources;
        String syncSourceName;
    };

    /** The controller's own windows and prompts, and standby. */
    struct WindowState
    {
        bool standby = false;
        String standbyWindowName;
        std::unique_ptr<Component> translateWindow, chatWindow, tutorialWindow, helpWindow;
        std::unique_ptr<AlertWindow> alertWindow;
        bool startCameraPending = false;
    };

    MainComponent* getMainComponent() const noexcept { return m_mainComponent; }
    /** The controller's state records, read-only. */
    struct StateView
    {
        const ConnectionState& connection;
        const PageState& page;
        const MemberState& members;
        const SyncState& sync;
        const WindowState& windows;
        // startUp has run.
        bool started;
    };
    StateView state() const noexcept { return { m_connection, m_page, m_members, m_sync, m_windows, m_started }; }
    /** The session's machinery the controller owns. */
    struct Parts
    {
        /** The other members' pointer windows. */
        CursorHandler& cursors;
        /** The hint bubble the controller shows its notices in. */
        const CustomBubbleMessage& bubble;
        /** The session's camera windows. */
        SessionCameras& cameras;
        /** The session's audio chat. */
        SessionAudio& audio;
        /** The client whose connections the controller opens. */
        WebsocketIO& socketClient;
        /** The application's services the controller was given. */
        AppServices& services;
    };
    Parts parts() noexcept { return { *m_cursors, *m_bubble, *m_cameras, *m_audio, m_wsclient, m_services }; }
    /** What the main window's content asks of the session: the controller's side of it. */
    SessionActions& actions() noexcept { return *this; }
    /** The session's files and uploads, office documents, screenshots and downloads
        (SessionFiles.cpp); the menu commands and messages of files are handed to it. */
    SessionFiles& files() const noexcept { return *m_files; }

protected:
    // Every message posted to the controller; a subclass may watch them on their way.
    void handleMessage(const Message& message) override;

private:
    // What the main window's content and the engines ask of the session, through the interfaces
    // (actions()).
    /** Runs one menu command (SessionMenus::menuCommand). Message thread. */
    void menuCommand(int commandId) override;
    /** A toolbar button's click (SessionMenus::toolbarButtonClicked). */
    void toolbarButtonClicked(int buttonIndex) override;
    /** Completes typed text to an address and loads it through the message queue, never at once. */
    void goToUrl(const String& address) override;
    void goHome() override;
    bool isPresenterManaged() const noexcept override { return m_members.presenterManaged; }
    CustomBubbleMessage& getNoticeBubble() override { return *m_bubble; }
    /** The page browser reports a cookie: the session cookie pair becomes the cookie text the
        connection presents, and the first complete pair opens the connection. */
    void setSessionCookies(const String& url, const String& name, const String& value) override;
    void sendMouse(float x, float y, const String& action, bool shared, int timestamp, int type, int width) override;
    String getCookies() const override;
    /** A JSON event with the session envelope; dropped while the channel is closed. Any thread. */
    void sendMessage(const String& type, JsonObject& payload, const String& channelName) override;

    // Reached only by the controller's own parts and the framework's callbacks.
    AppServices& getServices() const noexcept { return m_services; }
    /** The chat, camera, microphone and device commands (2 to 5, 45 and 46), which the menus
        hand on. */
    void mediaCommand(int commandId);
    void handleAppMessage(const VQMessage& message);
    /** The media components' messages (156 to 159, 161); false for any other id. */
    bool handleMediaMessage(const VQMessage& message);
    /** Adds the 27 server events to a new connection, each bound to onSocketEvent. */
    void registerSocketEvents(WebsocketHandler& connection);
    static void onSocketEvent(WebsocketHandler* connection, int code, const char* payload, void* userData);
    static InjectedMouse injectedMouseFor(const String& action, int x, int y, float wheel, Point<int> wheelCentre);
    /** The last 24 bits of the hexadecimal digits in the text, other characters skipped. */
    static uint32 rgbFromHex(const String& text);
    bool isPointerShared() override;
    /** The chat, tutorial, translate and help windows' messages, the off-screen notice and
        SHOWPROMPT; false for an id that is not one of them. */
    bool handleWindowMessage(const VQMessage& message);
    /** A prompt's answer: a result other than 0 closes it through promptDismissed. */
    static void promptCallback(int result, BrowserController* controller);
    /** Closes the prompt, keeps its ticked toggle as hint<id> = 0, and posts any result other
        than 1 to this controller as a message id. */
    void promptDismissed(int result);
    /** The cobrowsed-document box's answer (1 "Load", 0 "Cancel") as SHOWFILESPAGE. */
    static void documentCobrowsedCallback(int result, BrowserController* controller);
    static void bookmarkItemChosenCallback(int result, BrowserController* controller);
    // The bookmark menus' answer, which reaches this controller only while it exists.
    ModalComponentManager::Callback* bookmarkCallback();
    bool isInputLocked() const noexcept override { return m_members.presenterLocked && !m_members.isAuthor; }
    bool areSessionCookiesSet() const noexcept override { return m_connection.sessionCookiesSet; }
    void setLastActionText(const String& text) override { m_page.lastActionText = text; }
    /** Whether the session announced a member of that name ("User", "Url", "StartSync"). */
    bool isAnnouncedMember(const String& name) const;
    /** Loads the address in the page browser at once. */
    void browseTo(const String& address, bool flag = false);
    const String& getPageTitle() const noexcept { return m_page.pageTitle; }
    const String& getStartUrl() const noexcept { return m_startUrl; }
    // The connect and the handshake together, on the connect's worker.
    static int connectDeadlineMs() noexcept;
    /** Shows a prompt in the controller's one alert: promptId 0 a plain alert, else with its
        "Don't show this ... again" toggle (negative: "Okay" answers promptId, "Cancel" 1); kind 1
        or 3 information, 2 warning, else a hint. target null is the main component. false while
        another alert shows. */
    bool showPrompt(int promptId, int kind, const String& text, Component* target);

    // The session strings one at a time, each copied under their lock.
    String getUserId() const;
    String getUserName() const;
    String getCurrentSession() const;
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
    void firstRun(int attempt);
    void usingInternetExplorer();
    void closeApplication();
    void restoreWindow();
    void openChat();
    void closeChat();
    void toggleTutorial();
    void closePrompt();
    Rectangle<int> mainWindowScreenBounds() const;
    int mainWindowTitleBarHeight() const;
    // A media window at a place on the screen with a size measured off the main window, whose
    // scale it is in: the window takes the size unscaled and scales it by its own monitor's.
    MediaWindow* openMediaWindow(const String& name, int closeMessageId, Rectangle<int> measured);

    // The menus wired to the session, and their messages: true when the message was taken
    // (BrowserControllerCommands.cpp).
    void wireMenus();
    bool handleMenuMessage(const VQMessage& message);
    void showModeratedNotice();
    // The markup controller's tool menu, for the markup menu's tool submenu.
    PopupMenu markupToolMenu();

    // The session's own commands (BrowserControllerCommands.cpp).
    void hideCursorCommand();
    void presenterCommand();
    void translateCommand();
    // The page browser built anew (it reads "nohardwareacceleration" as it starts), the current
    // page loaded again in it.
    void rebuildBrowser();
    // Frees what a message carries, for the ids whose work is not built yet.
    static void discardAttachments(const VQMessage& message);

    // The page hooks (SessionPageHooks.cpp), which report to the session through the callbacks
    // wired here (BrowserControllerStandby.cpp).
    bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest) override;
    void pageStartedLoading(const String& url) override;
    void pageFinishedLoading(const String& url, const String& title) override;
    void wirePageHooks();
    // Standby: the client follows a document window of the session's edit page; it enters it once
    // per entry, and an ordinary page or the end of the session ends it, giving the main window its
    // bounds back.
    void enterStandby(const String& windowName);
    void applyWindowBounds();

    // Server events (BrowserControllerEvents.cpp).
    void onError(const String& text) override;
    void onConnected(const serverevents::Connected& event) override;
    void onDisconnect(const serverevents::Disconnect& event) override;
    void onPong(const serverevents::Pong& event) override;
    void onServerError(const String& text) override;
    void onCamera(const serverevents::Camera& event) override;
    void onStream(const serverevents::Stream& event) override;
    void onAudio(const serverevents::Audio& event) override;
    void onDraw(const serverevents::Draw& event) override;
    // Members and session state (BrowserControllerMemberEvents.cpp).
    void onUser(const serverevents::User& event) override;
    void onAlert(const serverevents::Alert& event) override;
    // The "Alert" box: one at a time, the next when the user has closed it.
    void showAlertBox(const String& text);
    void alertBoxClosed();
    void onColor(const serverevents::Color& event) override;
    void onPresenter(const serverevents::Presenter& event) override;
    void onWindow(const serverevents::Window& event) override;
    void onChat(const serverevents::Chat& event) override;
    void onBookmarks(const serverevents::Bookmarks& event) override;
    // Notes, handed to m_notes (BrowserControllerMarkup.cpp).
    void onNote(const serverevents::Note& event) override;
    // Bookmarks (BrowserControllerBookmarks.cpp).
    void wireBookmarks();
    void addBookmark();
    // A bookmark menu at the Bookmark button (as the "showmenu" setting says) or at the pointer.
    void showBookmarkMenu(PopupMenu menu, bool atButton);
    // Page following and pointers (BrowserControllerPointerEvents.cpp).
    void onUrl(const serverevents::Url& event) override;
    void onMouse(const serverevents::Mouse& event) override;
    void followUrl(const String& href);
    // Sends the move held back, if any.
    void flushPendingMove();

    /** Asks the open connection to close once the events queued before have been taken. */
    void closeConnection();

    void showHint(const String& text, Component* target);
    // A null target is the main component.
    void showBubble(Component* target, const String& text, int placement, int milliseconds);
    void setStatusBits(int set, int clear);

    // What the screen sync asks of this client (BrowserControllerSync.cpp), and the sending and
    // receiving sides' hooks it reaches (SessionShare.cpp, BrowserControllerReceive.cpp).
    class SyncLink;
    std::unique_ptr<SyncHost> makeSyncLink();
    void startReceiving(int syncType, Rectangle<int> imageArea, Rectangle<int> viewport);
    void stopReceiving();
    void resizeClient(Rectangle<int> imageArea, Rectangle<int> viewport);
    void copyRegion(Rectangle<int> blockArea, const Image::BitmapData& pixels);
    bool repaintDirty();
    void setReceivePaused(bool paused);
    // The engines as the controller drives them.
    SyncSend& sender() noexcept { return m_screenSync->sender(); }
    const SyncSend& sender() const noexcept { return m_screenSync->sender(); }
    SyncReceive& receiver() noexcept { return m_screenSync->receiver(); }
    const SyncReceive& receiver() const noexcept { return m_screenSync->receiver(); }
    bool isSending() const noexcept { return sender().isSending(); }
    bool receiveStarted() const noexcept { return receiver().receiveStarted(); }
    SyncTickState& syncTick() noexcept { return m_screenSync->tickState(); }

    // The sync's own side of remote input and capture (BrowserControllerRemoteInput.cpp,
    // BrowserControllerSyncMenu.cpp).
    /** A member's key chord typed on the shared screen; false when nothing was injected. */
    bool injectKey(const String& keyDescription);
    /** A share starts: no remote click is under way, the local mouse is free whatever the hook
        library's record held, and the library's mouse hook runs for that window. */
    void startRemoteInput(void* window);
    /** The share ends: a remote click under way is released, the local mouse is free again and
        the hook library's mouse hook is removed. */
    void stopRemoteInput();
    /** The sync and capture messages that start, stop, pause, resize and refresh a share: true
        when the id was one of them (BrowserControllerSyncMessages.cpp). */
    bool handleSyncMessage(const VQMessage& message);
    /** The picture size a share of the capture area is sent at: the area in the display's
        logical pixels, each side truncated. */
    static Rectangle<int> syncViewportFor(Rectangle<int> captureArea, float scale);
    /** A window's title as UTF-8 text; empty when the window has gone. */
    static String getShareableWindowTitle(void* window);

    // The sync's events, messages and menu (BrowserControllerSyncEvents.cpp,
    // BrowserControllerSyncMessages.cpp, BrowserControllerSyncMenu.cpp).
    void onStartSync(const serverevents::StartSync& event) override;
    void onResize(const serverevents::Resize& event) override;
    void onStopSync(const serverevents::StopSync& event) override;
    void onBlockReady(const String& block) override;
    void onPause(const serverevents::Pause& event) override;
    void onNextFrame(const serverevents::NextFrame& event) override;
    void onKeyboard(const serverevents::Keyboard& event) override;
    void onClipboard(const serverevents::Clipboard& event) override;
    void startSyncSend(int source);
    void stopSyncSend(int nextSource);
    void sendUpdate(const char* type);
    void syncItemChosen(int result);
    void showSyncMenu();

    // What the files ask of the session (BrowserControllerFiles.cpp).
    class FilesLink;
    std::unique_ptr<SessionFiles::Host> makeFilesLink();

    // The media commands' helpers (BrowserControllerMedia.cpp).
    void setChatButton(bool on);
    void sendChatState(const String& state);
    // Markup (BrowserControllerMarkup.cpp).
    class MarkupLink;
    std::unique_ptr<MarkupHost> makeMarkupLink();
    void markupMenuChosen(int commandId);

    // What the share asks of this client (BrowserControllerSync.cpp). The share is made once the
    // screen sync is, and both outlive it: the sync's thread reads the capture image to the end.
    class ShareLink;
    std::unique_ptr<SessionShare::Host> makeShareLink();
    std::unique_ptr<SessionShare::Host> m_shareLink;
    std::unique_ptr<SessionShare> m_share;

    MainComponent* const m_mainComponent;
    AppServices& m_services;
    const String m_startUrl;
    // Read on the connect's thread as well as the message thread.
    const Clock m_clock;
    bool m_started = false;

    ConnectionState m_connection;
    PageState m_page;
    MemberState m_members;
    SyncState m_sync;
    WindowState m_windows;
    std::unique_ptr<SessionNotes> m_notes;
    // The screen sync and its host; the sync goes before the host, and after everything that asks
    // the sync's state while it goes.
    std::unique_ptr<SyncHost> m_syncLink;
    std::unique_ptr<Sync> m_screenSync;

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
    std::unique_ptr<MarkupHost> m_markupLink;
    std::unique_ptr<SessionMarkup> m_markup;
    // The markup's controller, which m_markup owns.
    DrawController* const m_drawController;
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
    std::unique_ptr<SessionFiles::Host> m_filesLink;
    std::unique_ptr<SessionFiles> m_files;
    std::unique_ptr<SessionCameras> m_cameras;
    // After the cameras: its decoders look the members' camera windows up.
    std::unique_ptr<SessionAudio> m_audio;
    std::unique_ptr<ControllerPrompts> m_prompts;
    std::unique_ptr<SessionMenus> m_menus;
    std::unique_ptr<SessionPageHooks> m_pageHooks;
    // What the main component's views and windows ask of the session (BrowserControllerViews.cpp).
    class Views;
    std::unique_ptr<Views> m_views;
    // What the bookmarks menu or its removal menu listed when last built: its choices are read
    // against these.
    std::unique_ptr<SessionBookmarks> m_bookmarkMenus;
    // The other members' input on this client's share (BrowserControllerRemoteInput.cpp), made on
    // first use; last, so that it goes first and its click ends while the pointers still exist.
    class RemoteControl;
    struct RemoteControlDeleter
    {
        void operator()(RemoteControl* control) const;
    };
    std::unique_ptr<RemoteControl, RemoteControlDeleter> m_remoteControl;
    RemoteControl& remoteControl();
    // Remote input goes through the cast's remote control, or through X11 again with null.
    void injectThroughScreenCast(platform::ScreenCast* cast);

    JUCE_DECLARE_NON_COPYABLE(BrowserController)
    // A menu's answer may come after the controller was replaced.
    JUCE_DECLARE_WEAK_REFERENCEABLE(BrowserController)
};
} // namespace tavesk
