// The life of a session: navigation, the "/vq" connection, joining and leaving, the page
// announcement, the first run and the session cookies that open the connection.
#include "session/BrowserController.h"
#include "session/BrowserControllerSocketConnect.h"

#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "core/PostDelay.h"
#include "framework/ScaledAlertWindow.h"
#include "browser/WebBrowserComponent.h"
#include "ui/BaseWindow.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "core/ThreadCheck.h"

#include <atomic>

namespace tavesk
{
namespace
{
// A controller's callback for a box that may outlive it.
ModalComponentManager::Callback* callbackFor(BrowserController* controller, void (*function)(int, BrowserController*))
{
    WeakReference<MessageListener> weak(controller);
    return ModalCallbackFunction::create([weak, function](int result)
                                         { function(result, dynamic_cast<BrowserController*>(weak.get())); });
}

// The host reduced to its last two dot-separated labels; "." + host for a host without a dot.
String baseDomainOf(const String& urlOrDomain)
{
    auto host = urlOrDomain.fromFirstOccurrenceOf("://", false, false);
    if (host.isEmpty())
        host = urlOrDomain;
    host = host.upToFirstOccurrenceOf("/", false, false)
               .upToFirstOccurrenceOf(":", false, false)
               .upToFirstOccurrenceOf("?", false, false)
               .trimCharactersAtStart(".");
    const int last = host.lastIndexOfChar('.');
    if (last < 0)
        return "." + host;
    const int previous = host.substring(0, last).lastIndexOfChar('.');
    return host.substring(previous + 1);
}

// The characters of a cookie value: printable ASCII without blank, '"', ',', ';' and '\\'.
const String& cookieValueCharacters()
{
    static const String characters = []
    {
        String text;
        for (char c = 0x21; c < 0x7f; ++c)
            if (c != '"' && c != ',' && c != ';' && c != '\\')
                text += c;
        return text;
    }();
    return characters;
}
} // namespace

void BrowserController::loadUrl(const String& url)
{
    if (m_drawController->isDrawing())
    {
        const bool sharing = receiveStarted() || isSending();
        if (!sharing || m_sync.syncType == 1 || m_sync.syncType == 2)
            m_services.showMessageBox(MessageBoxIconType::InfoIcon, configured("BRAND"),
                                      "To co-browse, disable markup.", {}, m_mainComponent);
        else
            browseTo(url, false);
        return;
    }

    if (auto* browser = m_mainComponent->getBrowser())
        browser->browseTo(url);
}

namespace
{
std::atomic<int> connectDeadline { 10000 };
} // namespace

int BrowserController::connectDeadlineMs() noexcept
{
    return connectDeadline;
}

void BrowserController::setConnectDeadlineForTests(int milliseconds) noexcept
{
    connectDeadline = milliseconds;
}

void BrowserController::connectToSocket(bool deferred)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (deferred)
        m_connection.connectDeferred = false;
    // One connect at a time, and no more than one each interval: a server that answers every
    // connection with "Exception" or an unforced "Disconnect" must not make a storm of them.
    if (m_connection.connecting || m_connection.connectDeferred)
        return;
    const auto sinceLast = Time::getMillisecondCounter() - m_connection.lastConnectStart;
    if (m_connection.lastConnectStart != 0 && sinceLast < (uint32) minConnectIntervalMs)
    {
        m_connection.connectDeferred = true;
        new PostDelay(this, CONNECTTOSOCKET, minConnectIntervalMs - (int) sinceLast, 0, 1);
        return;
    }

    m_mainComponent->showProgressBar(false);
    m_windows.alertWindow.reset();

    const auto url = configured("FQDN") + channel;
    debugLog("BrowserController::CONNECTTOSOCKET: " + url);
    m_connection.connecting = true;
    m_connection.lastConnectStart = jmax((uint32) 1, Time::getMillisecondCounter());
    m_socketConnect = std::make_unique<SocketConnect>(*this, url.toStdString(), getCookies().toStdString());
}

void BrowserController::socketConnected()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_socketConnect.reset();
    m_connection.connecting = false;

    if (!isConnected())
    {
        debugLog("Error connecting to server");
        // Without the vendor's configuration there is nobody to retry against; no alert then,
        // and nothing claims a connection that does not exist.
        if (m_services.isConfigurationValid())
            m_services.showOkCancelBox(
                MessageBoxIconType::WarningIcon, configured("BRAND"),
                "Cannot communicate with the server.\r\n\r\nPlease check your internet connection and try again.",
                "Retry", "Cancel", m_mainComponent, callbackFor(this, &BrowserController::connectErrorCallback));
        return;
    }

    debugLog("Connecting to server");
    if (auto* signOn = m_mainComponent->getToolbarButton(SIGNON))
        signOn->setToggleState(true, dontSendNotification);
    setStatusBits(0x1, 0);
    m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
    if (getCookies().isEmpty())
        browseTo(configured("FQDN"), false);
}

void BrowserController::disconnectFromSocket(bool reconnect)
{
    debugLog("BrowserController::DISCONNECTFROMSOCKET");
    // The reconnect carries the session's cookie text again: without it the server would take the
    // new connection for a stranger's.
    const auto cookies = reconnect ? getCookies() : String();
    shutdown(reconnect);

    if (reconnect)
    {
        setSessionString(m_cookies, cookies);
        m_mainComponent->showProgressBar(true);
        new PostDelay(this, CONNECTTOSOCKET, reconnectDelayMs);
    }
    else
    {
        browseTo(configured("FQDN"), false);
    }
}

void BrowserController::joinedSession()
{
    m_connection.inSession = true;
    m_cursors->startCursorTimer();
    m_mainComponent->updateToolbarButtons(true, 2);
    setStatusBits(0x800, 0x1000);
}

void BrowserController::exitedSession(const String& url, bool disconnect)
{
    debugLog("BrowserController::EXITEDSESSION");
    setSessionString(m_currentSession, {});
    leaveSession(false);
    m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
    m_mainComponent->clearAddressHistory();
    m_windows.standbyWindowName.clear();

    for (int index : { (int) SYNC, (int) OFFICE })
        if (auto* button = m_mainComponent->getToolbarButton(index))
            button->getProperties().set("standby", false);

    setStatusBits(0, 0x800 | 0x1000);

    if (url.isNotEmpty())
        goToUrl(url);
    if (disconnect)
        new PostDelay(this, DISCONNECTFROMSOCKET, startDelayMs);

    if (auto* window = m_services.getMainWindow())
        if (const auto bounds = BaseWindow::boundsFromSetting(m_services.getSetting(window->getComponentID())))
            window->setBounds(*bounds);

    m_files->abandonUpload();
}

void BrowserController::sendUrl()
{
    JsonObject payload;
    payload["href"] = m_page.currentUrl.toStdString();
    sendMessage("Url", payload, channel);
}

void BrowserController::setSubdomain(const String& name)
{
    auto& app = m_services;
    app.setSetting("subdomain", name);
    const auto brand = configured("BRAND");
    app.showMessageBoxAsync(MessageBoxIconType::WarningIcon, brand,
                            "Please restart " + brand + " to see your Affiliate", "Quit", m_mainComponent,
                            ModalCallbackFunction::create([&services = m_services](int result)
                                                          { quitCallback(result, nullptr, services); }));
}

void BrowserController::firstRun(int attempt)
{
    // The engine sets up its profile on its first start; the sign-up page waits for it, but not for
    // ever: an engine that never becomes ready still gets the page to show.
    auto* browser = m_mainComponent->getBrowser();
    if (browser != nullptr && !browser->isUsingInternetExplorer() && !browser->isEngineReady())
    {
        if (attempt * engineReadyPollMs < engineReadyTimeoutMs)
        {
            new PostDelay(this, FIRSTRUN, engineReadyPollMs, attempt + 1, 0);
            return;
        }
        debugLog("BrowserController::FIRSTRUN: the page browser is not ready, loading the sign-up page anyway");
    }

    new PostDelay(this, LOADURL, startDelayMs, 0, 0, std::make_unique<String>(configured("SIGNUP")));

    // At the Settings button; at the window's content while the navigation bar has none.
    showHint("Click here to view a Tutorial!", m_mainComponent->getSettingsButton());

    MouseCursor::hideWaitCursor();
    m_mainComponent->showProgressBar(false);
}

void BrowserController::usingInternetExplorer()
{
    debugLog("BrowserController::USINGINTERNETEXPLORER");
    // The primary engine's runtime is the system's chromium package, which the program cannot
    // install itself. Installed by now, it takes over as it would after the runtime's installer:
    // the page browser is built anew on it and the page loaded again. Otherwise the user is told
    // how to install it.
    if (WebBrowserComponent::isPrimaryEngineAvailable(configured("edgever")))
    {
        shutdown(true);
        m_mainComponent->createBrowser();
        new PostDelay(this, LOADURL, startDelayMs, 0, 0, std::make_unique<String>(m_page.currentUrl));
        return;
    }
    const auto brand = configured("BRAND");
    m_services.showMessageBoxAsync(MessageBoxIconType::InfoIcon, brand,
                                   "Install the package \"chromium\" (for example with: sudo apt install "
                                   "chromium), then start "
                                       + brand + " again to browse with it.",
                                   "OK", m_mainComponent, nullptr);
}

void BrowserController::closeApplication()
{
    auto& app = m_services;
    app.setClosing(true);
    if (auto* window = app.getMainWindow())
        window->postCommandMessage(-1);
}

void BrowserController::restoreWindow()
{
    // The tray icon's click: the main window comes back out of its iconified state.
    if (auto* window = m_services.getMainWindow())
    {
        window->setMinimised(false);
        window->toFront(true);
    }
}

void BrowserController::setSessionCookies(const String& url, const String& name, const String& value)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto cookieName = configuration->getString("SESSIONCOOKIE");
    const auto signatureName = configuration->getString("SESSIONCOOKIESIG");

    if (baseDomainOf(url) == baseDomainOf(configuration->getString("FQDN")))
    {
        // Engines report a cookie bare or as "name=value"; the bare value is kept, so that the
        // text below never names a cookie twice whatever the configured names are.
        auto bare = value.startsWith(name + "=") ? value.fromFirstOccurrenceOf("=", false, false) : value;
        // The value goes into the connection's Cookie header: one that could end or split that
        // header is refused.
        if (!bare.containsOnly(cookieValueCharacters()))
        {
            debugLog("BrowserController::setSessionCookies: a cookie value with characters no cookie holds was "
                     "refused: "
                     + name);
            bare.clear();
        }
        if (name == cookieName)
            m_connection.sessionCookie = bare;
        else if (name == signatureName)
            m_connection.sessionCookieSig = bare;
    }

    if (m_connection.sessionCookie.isNotEmpty() && m_connection.sessionCookieSig.isNotEmpty())
    {
        // The latest pair replaces the text: a connection presenting an old pair first would be
        // taken for the old sign-in.
        setSessionString(m_cookies, cookieName + "=" + m_connection.sessionCookie + "; " + signatureName + "="
                                        + m_connection.sessionCookieSig + ";");
        m_connection.sessionCookie.clear();
        m_connection.sessionCookieSig.clear();
    }

    if (isDebugLogging())
    {
        // Names only: cookie values never go to the log.
        StringArray names;
        for (const auto& piece : StringArray::fromTokens(getCookies(), ";", {}))
            if (piece.trim().isNotEmpty())
                names.add(piece.trim().upToFirstOccurrenceOf("=", false, false));
        const String rule = String::repeatedString("-", 57);
        debugLog(rule);
        debugLog("cookie: " + names.joinIntoString(", "));
        debugLog(rule);
    }

    const bool open = isConnected();
    if (getCookies().isNotEmpty())
    {
        if (!open)
        {
            auto alert = std::make_unique<framework::ScaledAlertWindow>("Connecting to network . . .", String(),
                                                                        MessageBoxIconType::NoIcon, m_mainComponent);
            alert->addProgressBarComponent(m_connection.alertProgress);
            alert->centreAroundComponent(m_mainComponent, alert->getWidth(), alert->getHeight());
            m_windows.alertWindow = std::move(alert);
            // The controller owns the alert, so the modal manager must not delete it as well.
            m_windows.alertWindow->enterModalState(true, nullptr, false);
            new PostDelay(this, CONNECTTOSOCKET, 2 * startDelayMs);
        }
        else if (!m_connection.sessionCookiesSet)
        {
            // Back in the lobby: the others are told this pointer is off, and theirs go.
            sendMouse(0, 0, "disabled", false, 0, 0, 0);
            m_cursors->showAllCursors(false);
        }
    }
    else
    {
        setSessionString(m_cookies, {});
        if (open)
            new PostDelay(this, DISCONNECTFROMSOCKET, startDelayMs);
    }

    m_connection.sessionCookiesSet = true;
    m_mainComponent->updateToolbarButtons(false, 2);
}
} // namespace tavesk
