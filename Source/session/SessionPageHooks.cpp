// The page hooks: the navigation policy, the document viewers and user agents, and what a page
// start or a finished page means to the session (the lobby's cookies, leading, the site's files,
// invite and edit pages, standby, titles and the address bar).
#include "session/SessionPageHooks.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "session/ControllerMessageIds.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
constexpr int hookDelayMs = 100;
constexpr int maxVendorNameLength = 64;
constexpr int maxLoggedAddressLength = 1024;

// The toolbar buttons the hooks switch.
enum ToolbarButton
{
    SIGNON = 0,
    INVITE = 2,
    FILES = 5,
    OFFICE = 9
};

const char* const officeFormats[] = { "DOC", "DOCX", "XLS", "XLSX", "PPT", "PPTX" };
const char* const webViewerFormats[] = { "PAGES", "RTF", "AI", "PSD", "TIF", "TIFF", "DXF", "EPS", "PS", "XPS" };

// The address after its scheme and the slashes that follow it; the whole text when it has none.
// A scheme begins with a letter and runs over letters, digits, "+", "-" and ".".
String afterScheme(const String& address)
{
    int start = 0;
    const int colon = address.indexOfChar(':');
    if (colon > 0 && CharacterFunctions::isLetter(address[0])
        && address.substring(0, colon).containsOnly(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        start = colon + 1;
    while (address[start] == '/' || address[start] == '\\')
        ++start;
    return address.substring(start);
}

// The format's letters at the end of the text, without regard to case: no "." is needed before
// them, so a name ending in "xps" is a "PS" as well as an "XPS".
bool endsWithFormat(const String& text, const char* format)
{
    return text.endsWithIgnoreCase(format);
}

// Request headers as they may go to the log: credentials are withheld.
String loggableHeaders(const String& headers)
{
    return headers.containsIgnoreCase("cookie") || headers.containsIgnoreCase("authorization")
               ? String("(withheld: they carry credentials)")
               : headers.substring(0, maxLoggedAddressLength);
}

// A user agent that can go into a request header line.
bool isSafeHeaderValue(const String& value)
{
    for (auto p = value.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}
} // namespace

//==============================================================================
// Address tests

String SessionPageHooks::schemeOf(const String& address)
{
    const int colon = address.indexOfChar(':');
    return colon > 0 ? address.substring(0, colon).toLowerCase() : String();
}

bool SessionPageHooks::isWebAddress(const String& address)
{
    const auto scheme = schemeOf(address);
    return (scheme == "http" || scheme == "https") && address.substring(scheme.length()).startsWith("://");
}

String SessionPageHooks::hostOf(const String& address)
{
    auto rest = afterScheme(address.upToFirstOccurrenceOf("?", false, false).upToFirstOccurrenceOf("#", false, false));
    const int end = rest.indexOfAnyOf("/\\");
    auto authority = end >= 0 ? rest.substring(0, end) : rest;
    // A user name before "@" never names the host ("https://site@elsewhere/" is elsewhere).
    authority = authority.fromLastOccurrenceOf("@", false, false);
    if (authority.startsWithChar('['))
        return authority.upToFirstOccurrenceOf("]", true, false).toLowerCase();
    return authority.upToFirstOccurrenceOf(":", false, false).toLowerCase();
}

String SessionPageHooks::pathOf(const String& address)
{
    const auto rest = afterScheme(address.upToFirstOccurrenceOf("?", false, false));
    const int slash = rest.indexOfAnyOf("/\\");
    return slash >= 0 ? rest.substring(slash + 1) : String();
}

bool SessionPageHooks::containsMarker(const String& address, const String& marker)
{
    return marker.isEmpty() || address.contains(marker);
}

String SessionPageHooks::vendorNameOf(const String& address, const String& marker)
{
    if (!containsMarker(address, marker))
        return {};
    const auto raw = address.fromFirstOccurrenceOf(marker, false, false)
                         .upToFirstOccurrenceOf("&", false, false)
                         .upToFirstOccurrenceOf("#", false, false);
    const auto name = URL::removeEscapeChars(raw);
    if (name.isEmpty() || name.length() > maxVendorNameLength
        || !name.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"))
        return {};
    return name;
}

String SessionPageHooks::escapeParameter(const String& text, bool blankAsPlus)
{
    static const char* const hex = "0123456789abcdef";
    String escaped;
    for (auto p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;
        if (byte < 0x80
            && (CharacterFunctions::isLetterOrDigit((juce_wchar) byte)
                || String("_-.*!'()").containsChar((juce_wchar) byte)))
            escaped += (char) byte;
        else if (byte == ' ' && blankAsPlus)
            escaped += '+';
        else
            escaped << '%' << hex[byte >> 4] << hex[byte & 15];
    }
    return escaped;
}

bool SessionPageHooks::isSiteRootPage(const String& url) const
{
    const auto siteHost = hostOf(configured("FQDN"));
    return siteHost.isNotEmpty() && hostOf(url) == siteHost
           && pathOf(url).upToFirstOccurrenceOf("#", false, false).isEmpty();
}

//==============================================================================
// Navigation policy

SessionPageHooks::SessionPageHooks(MainComponent& mainComponent, AppServices& services, MessageListener& session)
    : m_mainComponent(mainComponent), m_services(services), m_session(session)
{
}

bool SessionPageHooks::ask(const String& title, const String& text, const String& yes, const String& no)
{
    if (m_asker)
        return m_asker(title, text, yes, no);
    // Synchronous: the engine holds the navigation until the answer is known.
    return m_services.showOkCancelBox(MessageBoxIconType::QuestionIcon, title, text, yes, no, &m_mainComponent, nullptr)
           != 0;
}

void SessionPageHooks::stopPage()
{
    m_mainComponent.showProgressBar(false);
    if (auto* browser = m_mainComponent.getBrowser())
        browser->stop();
}

bool SessionPageHooks::markupGuard(const String& url)
{
    if (!onIsDrawing())
        return true;
    const auto share = onShareRuns();
    if ((share.received || share.sent) && !share.ofPage)
        return true;
    stopPage();
    if (onArePromptsEnabled() && url != onCurrentUrl())
        m_services.showMessageBoxAsync(MessageBoxIconType::InfoIcon, configured("BRAND"),
                                       "To co-browse, turn off draw.", {}, &m_mainComponent, nullptr);
    return false;
}

bool SessionPageHooks::pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::pageAboutToLoad: " + url.substring(0, maxLoggedAddressLength)
             + ", headers: " + loggableHeaders(headers));

    auto* browser = m_mainComponent.getBrowser();
    if (m_defaultUserAgent.isEmpty() && browser != nullptr)
        m_defaultUserAgent = browser->getUserAgent();

    const auto fqdn = configured("FQDN");
    const auto siteHost = hostOf(fqdn);
    const bool open = onIsConnected();
    const bool onSite = siteHost.isNotEmpty() && hostOf(url) == siteHost;

    auto clearSiteCookies = [&]
    {
        onCookiesDropped();
        if (browser != nullptr)
            browser->clearCookies(siteHost);
    };

    bool guard = !onSite;
    if (onSite)
    {
        if (containsMarker(url, configured("SIGNOUT")))
        {
            if (auto* signOn = m_mainComponent.getToolbarButton(SIGNON))
                signOn->setToggleState(false, dontSendNotification);
            if (open)
            {
                stopPage();
                new PostDelay(&m_session, EXITEDSESSION, hookDelayMs, 1, 0);
                onEndStandby();
                clearSiteCookies();
                return false;
            }
        }
        else if (containsMarker(url, configured("SIGNUP")))
        {
            // Only the closing parameter is turned round: "false" elsewhere in the address is data.
            if (url.endsWith("?auth=false"))
            {
                onGoToUrl(url.dropLastCharacters(5) + "true");
                stopPage();
                onEndStandby();
                return false;
            }
        }
        else if (containsMarker(url, configured("SIGNIN")))
        {
            if (open)
            {
                m_mainComponent.showProgressBar(false);
                if (onCurrentSession().isNotEmpty())
                {
                    new PostDelay(&m_session, EXITEDSESSION, hookDelayMs, 1, 0);
                    onEndStandby();
                }
                clearSiteCookies();
                return false;
            }
        }
        else if (isSiteRootPage(url))
        {
            if (open)
            {
                // Our engines always report the request's headers, so this re-issue only serves a
                // navigation that an engine reports without any.
                if (headers.isEmpty())
                {
                    stopPage();
                    onGoToUrl(url);
                    onEndStandby();
                    return false;
                }
                if (const auto share = onShareRuns(); share.received && share.ofPage)
                    new PostDelay(&m_session, STOPSYNCSEND, hookDelayMs, 0, 0);
                else
                    guard = true;
            }
        }
        else if (containsMarker(url, configured("SETCOMPANY")))
        {
            stopPage();
            // The vendor name becomes a setting and a part of the vendor-record request: only a
            // plain name is taken.
            const auto vendor = vendorNameOf(url, configured("SETCOMPANY"));
            if (vendor.isNotEmpty())
                new PostDelay(&m_session, SETSUBDOMAIN, hookDelayMs, 0, 0, std::make_unique<String>(vendor));
            else
                debugLog("BrowserController::pageAboutToLoad: no valid vendor name in the address");
            onEndStandby();
            return false;
        }
    }

    if (guard && !markupGuard(url))
        return false;

    // The final stage.
    const bool customScheme = url.startsWithIgnoreCase("tvsk:");
    if (!isNewWindowRequest)
    {
        // The custom scheme has no handler outside the program: it never leaves the engine.
        if (customScheme)
        {
            stopPage();
            return false;
        }
        return openDocumentViewer(url);
    }

    if (customScheme)
    {
        stopPage();
        // Only the site's own pages command the client this way, and only the scheme is replaced.
        if (hostOf(onCurrentUrl()) == siteHost && siteHost.isNotEmpty())
            onGoToUrl("https:" + url.substring(5));
        else
            debugLog("BrowserController::pageAboutToLoad: \"tvsk:\" window refused from a page off the site");
        return false;
    }

    if (open)
    {
        const auto brand = configured("BRAND");
        if (ask(brand,
                "This link has requested a popup window. This will NOT be part of your " + brand
                    + " session.\r\n\r\nLoad the link inside " + brand + " instead?",
                "Yes", "No"))
        {
            stopPage();
            onGoToUrl(url);
            return false;
        }
    }
    return openDocumentViewer(url, true);
}

bool SessionPageHooks::openDocumentViewer(const String& url, bool isNewWindowRequest)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto base = url.upToFirstOccurrenceOf("?", false, false);
    const auto officeViewer = configured("OFFICEVIEWER");
    const auto webViewer = configured("GOOGLEVIEWER");
    const auto officeMarker = hostOf(officeViewer);
    const auto webMarker = hostOf(webViewer) + "/viewer";
    const auto fqdn = configured("FQDN");

    const bool offered = !containsMarker(base, officeMarker) && !containsMarker(base, webMarker)
                         && base.startsWith("http") && !(fqdn.isNotEmpty() && base.startsWith(fqdn))
                         && url.contains("=inline");

    if (!offered)
    {
        // Made again here, a new window's page would load in the shared view, the one place the
        // user chose to keep it out of; its window's browser is not this one either.
        if (isNewWindowRequest || applyUserAgent(url))
        {
            m_mainComponent.showProgressBar(false);
            return true;
        }
        new PostDelay(&m_session, LOADURL, hookDelayMs, 0, 0, std::make_unique<String>(url));
        return false;
    }

    const auto brand = configured("BRAND");
    auto choose = [&](const char* const* formats, size_t count, const String& tested, const String& question)
    {
        for (size_t i = 0; i < count; ++i)
        {
            if (!endsWithFormat(tested, formats[i]))
                continue;
            const int setting = m_services.getIntSetting("docsviewer", -1);
            if (setting == 1 || (setting == -1 && ask(brand, question, "Okay", "Cancel")))
                return true;
        }
        return false;
    };

    String viewer;
    if (choose(officeFormats, std::size(officeFormats), url,
               "This file can be viewed in Microsoft Office Live. Open in Microsoft Office Live viewer?\r\n\r\nHint: "
               "You can change the default behavior under the Settings button above."))
        viewer = officeViewer;
    else if (choose(webViewerFormats, std::size(webViewerFormats), base,
                    "This file can be viewed in Google Docs. Open in Google Docs viewer?\r\n\r\nHint: You can change "
                    "the default behavior under the "
                        + brand + " button above."))
        viewer = webViewer;

    m_mainComponent.showProgressBar(false);
    if (viewer.isEmpty())
        return true;
    onGoToUrl(viewer + escapeParameter(url, false));
    return false;
}

bool SessionPageHooks::applyUserAgent(const String& url)
{
    auto* browser = m_mainComponent.getBrowser();
    if (browser == nullptr)
        return true;

    auto wanted = m_defaultUserAgent;
    const auto pairs = currentConfiguration()->getStringPairs("useragentwindows");
    for (int i = 0; i < pairs.size(); ++i)
    {
        const auto key = pairs.getAllKeys()[i];
        const auto value = pairs.getAllValues()[i];
        if (key.isNotEmpty() && !url.contains(key))
            continue;
        // A value that would break the request's header lines is no user agent.
        if (!isSafeHeaderValue(value))
        {
            debugLog("BrowserController::applyUserAgent: a configured user agent holds control characters");
            continue;
        }
        wanted = value;
        break;
    }

    if (browser->getUserAgent() == wanted)
        return true;
    browser->setUserAgent(wanted);
    return false;
}

//==============================================================================
// Page load tracking

void SessionPageHooks::pageStartedLoading(const String& url)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::pageStartedLoading: " + url.substring(0, maxLoggedAddressLength));
    m_mainComponent.setAddressText(url);

    // On the second engine the controller's first page start gives the main window's content the
    // window's own measure (its initial size at its scale), once.
    auto* browser = m_mainComponent.getBrowser();
    if (m_firstStartSized || browser == nullptr || !browser->isUsingInternetExplorer())
        return;
    m_firstStartSized = true;
    if (auto* window = dynamic_cast<BaseWindow*>(m_services.getMainWindow()))
    {
        const auto bounds = window->getScaledBounds();
        window->setContentComponentSize(bounds.getWidth(), bounds.getHeight());
    }
}

void SessionPageHooks::pageFinishedLoading(const String& url, const String& title)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto fqdn = configuration->getString("FQDN");
    const auto siteHost = hostOf(fqdn);
    const auto path = pathOf(url);
    debugLog("BrowserController::pageFinishedLoading: " + url.substring(0, maxLoggedAddressLength) + " - " + title
             + ", subpath: " + path.substring(0, maxLoggedAddressLength));

    const bool onSite = siteHost.isNotEmpty() && hostOf(url) == siteHost;
    const bool open = onIsConnected();
    auto* browser = m_mainComponent.getBrowser();

    // Cookies and leaving the lobby.
    if (configuration->getString("MAINTENANCE").isNotEmpty())
    {
        onCookiesDropped();
    }
    else if (onSite && (path.isEmpty() || path.startsWithChar('#')))
    {
        if (browser != nullptr)
        {
            browser->getCookie(fqdn, configuration->getString("SESSIONCOOKIE"));
            browser->getCookie(url, configuration->getString("SESSIONCOOKIESIG"));
        }
    }
    else
    {
        onLobbyLeft();
        // Leading: only web pages the user reached himself are announced.
        if (isWebAddress(url) && url != onCurrentUrl() && !onIsFollowing() && !isSiteRootPage(url))
            m_session.postMessage(new VQMessage(SENDURL, 0, 0, nullptr, nullptr));
    }

    auto setToggle = [this](int index, bool on)
    {
        if (auto* button = m_mainComponent.getToolbarButton(index))
            button->setToggleState(on, dontSendNotification);
    };

    // The session files page.
    const auto invite = configuration->getString("SESSIONINVITE");
    if (onSite && containsMarker(url, configuration->getString("SESSIONFILES")) && !containsMarker(url, invite))
    {
        if (open)
        {
            setToggle(FILES, true);
            onStatusBits(filesPageShown, 0);
        }
    }
    else
    {
        setToggle(FILES, false);
        onStatusBits(0, filesPageShown);
    }

    // The invite page.
    if (onSite && containsMarker(url, invite))
    {
        if (open)
        {
            setToggle(INVITE, true);
            onStatusBits(invitePageShown, 0);
            m_mainComponent.updateToolbarButtons(false, 3);
        }
    }
    else
    {
        setToggle(INVITE, false);
        onStatusBits(0, invitePageShown);
        m_mainComponent.updateToolbarButtons(onAreSessionButtonsOn(), 2);
    }

    // The edit page puts the client into standby, once per entry.
    const auto edit = configuration->getString("SESSIONEDIT");
    if (onSite && containsMarker(url, edit) && open)
    {
        if (auto* office = m_mainComponent.getToolbarButton(OFFICE))
            office->getProperties().set("standby", false);
        onEditPage(url.fromLastOccurrenceOf(edit, false, false));
    }

    // An ordinary page ends standby.
    if (!containsMarker(url, edit) && !containsMarker(url, configuration->getString("FILECREATE")) && url != fqdn)
    {
        onOrdinaryPage(url);
    }

    onPageShown(url, title, open);
    // The title bar and the window lists show the page's title, an empty one too.
    if (auto* window = m_services.getMainWindow())
        window->setName(title);
    m_mainComponent.setAddressText(url);
    m_mainComponent.showProgressBar(false);
}

} // namespace tavesk
