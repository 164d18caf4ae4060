/*
 * Builds the session controller, queues its first navigation, routes the messages posted to it and
 * takes the session down again. startUp picks a start address or the first run and posts it with a
 * delay; such messages come back through handleMessage, which splits server events from the
 * program's own commands. shutdown ends the session and its connection while the object lives on,
 * whereas the destructor stops threads, timers and jobs before the members they use go. The user
 * id, user name, session and cookie strings are shared with worker threads, so the helpers at the
 * end copy and assign them under m_sessionLock.
 */
#include "session/BrowserController.h"
#include "session/SessionAudio.h"
#include "session/SessionCameras.h"
#include "session/SessionMarkup.h"
#include "session/SessionMenus.h"
#include "session/BrowserControllerSocketConnect.h"
#include "session/BrowserControllerViews.h"

#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "core/PostDelay.h"
#include "ui/BaseWindow.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "ui/MediaWindow.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
namespace
{
std::string certificateBundlePath(AppServices& app)
{
    return app.getCertificateBundleFile().getFullPathName().toStdString();
}
} // namespace

// Several parts receive *this or lambdas that capture it while later members are still unbuilt, so
// they may keep the reference but must not call back during construction. The cursor handler's
// lambdas, for one, dereference m_share, which stays null until the constructor's body. An empty
// clock is replaced by the system's wall clock.
BrowserController::BrowserController(MainComponent* mainComponent, const String& startUrl, AppServices& services,
                                     Clock clock)
    : m_mainComponent(mainComponent),
      m_services(services),
      m_startUrl(startUrl),
      m_clock(clock != nullptr ? std::move(clock) : Clock(&Time::currentTimeMillis)),
      m_notes(std::make_unique<SessionNotes>(*mainComponent, services, *this)),
      m_syncLink(makeSyncLink()),
      m_screenSync(std::make_unique<Sync>(*m_syncLink, "BrowserController")),
      m_wsclient(certificateBundlePath(services)),
      m_markupLink(makeMarkupLink()),
      m_markup(std::make_unique<SessionMarkup>(*mainComponent, services, *m_markupLink, *this)),
      m_drawController(&m_markup->getDrawController()),
      m_cursors(std::make_unique<CursorHandler>(
          *mainComponent,
          CursorHandler::Context { [this] { return m_drawController->isDrawing(); }, [this] { return isSending(); },
                                   [this] { return sender().isMarkupActive(); }, [this] { return receiveStarted(); },
                                   [this] { return m_share->getCaptureRect(); },
                                   [this] { return m_drawController->getDrawImage(); } })),
      m_bubble(std::make_unique<CustomBubbleMessage>()),
      m_filesLink(makeFilesLink()),
      m_files(std::make_unique<SessionFiles>(*mainComponent, services, *m_filesLink, *this)),
      m_cameras(std::make_unique<SessionCameras>(*this, services)),
      m_audio(std::make_unique<SessionAudio>(*this, services)),
      m_menus(std::make_unique<SessionMenus>(*mainComponent, services, *this)),
      m_pageHooks(std::make_unique<SessionPageHooks>(*mainComponent, services, *this)),
      m_views(std::make_unique<Views>(*this))
{
    // The share needs the finished screen sync, yet both share members are declared ahead of it so
    // that they are destroyed after it. Initialisers run in declaration order, so the two can only
    // be made here in the body.
    m_shareLink = makeShareLink();
    m_share = std::make_unique<SessionShare>(*mainComponent, services, *m_screenSync, *m_shareLink, *this);
    wireBookmarks();
    wireMenus();
    wirePageHooks();
    mainComponent->setViewHost(m_views.get());
    m_bubble->setName("popupmessage");
    m_bubble->addToDesktop(0);
    // Must be set before the pacer's timer first runs: timerCallback calls flush without checking
    // it, and calling an empty std::function throws.
    m_movePacer.flush = [this] { flushPendingMove(); };
    m_markup->onAction = [this](const String& text) { m_page.lastActionText = text; };
    m_notes->onAction = [this](const String& text) { m_page.lastActionText = text; };
    m_notes->onSend = [this](JsonObject& payload) { sendMessage("Note", payload, channel); };
}

BrowserController::~BrowserController()
{
    // The sync's thread, tick and decoding jobs reach this object: they all end before any member
    // they use goes, and no decoding job may reach the view hooks once it is going.
    m_screenSync->shutdown();
    // The pacer's flush calls back into this object, so its timer stops before the parts a flush
    // could use are gone.
    m_movePacer.stopTimer();
    // The camera windows stop their threads and post to this object while they go; they and the
    // mouse tracker reach the session through the views' host, which goes with this object.
    m_audio.reset();
    // Audio went first because its decoders look up camera windows. The view host is cleared after
    // both, and only if it is still this object's, so a host that another controller has set
    // meanwhile stays in place.
    m_cameras.reset();
    if (m_mainComponent->getViewHost() == m_views.get())
        m_mainComponent->setViewHost(nullptr);

    // The upload jobs stop here, as they did before the other members go.
    m_files.reset();
}

// Chooses one of three starts: the address given to the constructor, the first run when "runonce"
// is 0 or absent, or else the configured server. The part after the browser check applies to
// embedded Internet Explorer alone.
void BrowserController::startUp()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_started = true;
    auto& app = m_services;
    const auto configuration = app.configuration();

    if (m_startUrl.isNotEmpty())
    {
        new PostDelay(this, LOADURL, startDelayMs, 0, 0, std::make_unique<String>(m_startUrl));
        m_mainComponent->setAddressText(m_startUrl);
    }
    else if (app.getIntSetting("runonce", 0) == 0)
    {
        new PostDelay(this, FIRSTRUN, startDelayMs);
        MouseCursor::showWaitCursor();
        m_mainComponent->showProgressBar(true);
    }
    else
    {
        const auto fqdn = configuration->getString("FQDN");
        debugLog("connecting to: " + fqdn);
        const auto maintenance = configuration->getString("MAINTENANCE");
        // A configured maintenance address takes the place of the normal server for the load and
        // in the address bar.
        const auto target = maintenance.isNotEmpty() ? maintenance : fqdn;
        new PostDelay(this, LOADURL, startDelayMs, 0, 0, std::make_unique<String>(target));
        m_mainComponent->setAddressText(target);
    }

    auto* browser = m_mainComponent->getBrowser();
    if (browser == nullptr || !browser->isUsingInternetExplorer())
        return;

    if (auto* window = dynamic_cast<BaseWindow*>(m_mainComponent->getTopLevelComponent()))
    {
        // The cast truncates after the 1 is added: a scale of 1.5 gives 1537 by 1153.
        const auto scale = window->getWindowScale();
        window->setSize((int) (1024 * scale + 1), (int) (768 * scale + 1));
    }

    const auto version = app.getApplicationVersion();
    const auto serverVersion = configuration->getString("VERSION");
    debugLog("Using Internet Explorer - current version of app: " + version
             + ", version from server: " + serverVersion);

    // The prompt needs prompts switched on, no stored "hint" value of 0 for this notice, which its
    // ticked toggle leaves behind, and a server version equal to this one. A missing hint setting
    // counts as 1, so the notice shows until it is turned off.
    if (app.getIntSetting("prompts", 0) != 0
        && app.getIntSetting("hint" + String(AppServices::internetExplorerNotice), 1) != 0 && serverVersion == version)
    {
        auto text = std::make_unique<String>(
            configuration->getString("BRAND")
            + " is currently using embedded Internet Explorer for web browsing!\n\nMicrosoft Edge provides faster "
              "loading, superior compatibility, and much greater security.\n\nInstall the latest Microsoft Edge now?");
        // The prompt's component stays with its owner: no deleter for data2.
        new PostDelay(this, SHOWPROMPT, startDelayMs, AppServices::internetExplorerNotice, 3, text.release(),
                      m_mainComponent, attachmentDeleterFor<String>(), nullptr);
    }
}

bool BrowserController::isConnected()
{
    return m_wsclient.isConnected(channel);
}

void BrowserController::shutdown(bool force)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Read before anything is torn down, since it decides both the early return and the close
    // below. A forced call without a connection still clears the local state but skips the close.
    const bool open = isConnected();
    if (!open && !force)
        return;

    // Leaving comes before closing because closeConnection lets events queued earlier be taken
    // first, so what leaving queues can still go out.
    leaveSession(force);

    // A connect under way is cut: its outcome would arrive for a session that is over.
    m_socketConnect.reset();
    // With its worker gone, no outcome will arrive to clear these flags; left set, they would hold
    // back a later connect.
    m_connection.connecting = false;
    m_connection.connectDeferred = false;

    if (open)
    {
        debugLog("BrowserController::shutdown::m_wsclient.close");
        closeConnection();
    }

    m_services.setConnectionLevel(0);

    // The user id and cookie text go through the lock because workers read them; the connection's
    // own fields are written on the message thread and assigned directly. Both cookie halves go
    // too, so an old half is not left to be paired with a new one.
    setSessionString(m_userId, {});
    m_connection.socketId.clear();
    setSessionString(m_cookies, {});
    m_connection.sessionCookie.clear();
    m_connection.sessionCookieSig.clear();

    m_windows.translateWindow.reset();
    m_notes->getNotes().clear();

    if (auto* signOn = m_mainComponent->getToolbarButton(SIGNON))
        signOn->setToggleState(false, dontSendNotification);

    PostDelay::cancel(0);
}

void BrowserController::handleMessage(const Message& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // A MessageListener can be sent any Message type, so one that is not a VQMessage is ignored.
    auto* command = dynamic_cast<const VQMessage*>(&message);
    if (command == nullptr)
        return;

    if (isServerEvent(command->id))
        handleSocketEvent(*command);
    else
        handleAppMessage(*command);
}

// Signs the user out. The session is left only when connected, but the browser's cookies and cache
// are cleared in either case, before the server's page is loaded again.
void BrowserController::clearCookiesCommand()
{
    if (auto* signOn = m_mainComponent->getToolbarButton(SIGNON))
        signOn->setToggleState(false, dontSendNotification);
    if (isConnected())
    {
        m_mainComponent->showProgressBar(false);
        new PostDelay(this, EXITEDSESSION, startDelayMs, 1, 0);
        applyWindowBounds();
        // Cleared now rather than when the delayed EXITEDSESSION arrives, so getCookies gives no
        // old text in between.
        setSessionString(m_cookies, {});
    }
    const auto uri = configured("URI");
    debugLog("clearing known cookies for URI: " + uri);
    if (auto* browser = m_mainComponent->getBrowser())
    {
        browser->clearCookies(uri);
        browser->clearCache(uri);
    }
    browseTo(configured("FQDN"), false);
}

// The box's result is not read; whether a controller was passed decides alone. Signing out returns
// early, so the program keeps running.
void BrowserController::quitCallback(int, BrowserController* controller, AppServices& app)
{
    if (controller != nullptr)
    {
        controller->menuCommand(CLEARCOOKIES);
        return;
    }
    // Set first, so that code run by the controller's shutdown already sees the program as
    // closing.
    app.setClosing(true);
    app.shutdownController(true);
    if (auto* window = app.getMainWindow())
        window->postCommandMessage(-1);
}

void BrowserController::showHint(const String& text, Component* target)
{
    showBubble(target, text, BubbleComponent::above, 5000);
}

void BrowserController::showBubble(Component* target, const String& text, int placement, int milliseconds)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // A notice meant for a control that is not on screen (a toolbar the user hid) points at the
    // window's content instead of going unseen.
    if (target == nullptr || !target->isShowing())
        target = m_mainComponent;
    m_bubble->setAllowedPlacement(placement);
    m_bubble->showAt(target, AttributedString(text), milliseconds, true, false);
}

void BrowserController::setStatusBits(int set, int clear)
{
    auto& app = m_services;
    // Bits are set before others are cleared, so a bit in both arguments ends up clear: flags 5
    // with set 2 and clear 1 become 7, then 6.
    app.setStatusFlags((app.getStatusFlags() | set) & ~clear);
}

// The member must be one of the strings m_sessionLock guards. Assigning one directly could race
// with a worker copying it.
void BrowserController::setSessionString(String& member, const String& value)
{
    const ScopedLock lock(m_sessionLock);
    member = value;
}

String BrowserController::sessionString(const String& member) const
{
    // The copy is made while the lock is held, so the caller gets its own string and never a
    // reference to the guarded member.
    const ScopedLock lock(m_sessionLock);
    return member;
}

BrowserController::Identity BrowserController::identity() const
{
    // One lock spans all three copies, so no write can fall between them, as it could between
    // three separate getter calls.
    const ScopedLock lock(m_sessionLock);
    return { m_userId, m_userName, m_currentSession };
}
String BrowserController::getUserId() const
{
    return sessionString(m_userId);
}
String BrowserController::getUserName() const
{
    return sessionString(m_userName);
}
String BrowserController::getCurrentSession() const
{
    return sessionString(m_currentSession);
}
String BrowserController::getCookies() const
{
    return sessionString(m_cookies);
}
} // namespace tavesk
