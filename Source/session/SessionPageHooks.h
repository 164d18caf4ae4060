#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>

namespace tavesk
{
class AppServices;
class MainComponent;

/** The page hooks of the session, for the controller that owns it: the navigation policy that the
    main window's page view puts every navigation and new window to, the document viewers and user
    agents it hands on to, and what a page start or a finished page means to the session (the
    lobby's cookies, leading, the site's files, invite and edit pages, titles and the address bar).

    It keeps the page browser's own user agent as first seen, whether the window was sized at the
    first page start, and the asker of its questions. What it needs of the session it asks through
    the callbacks its owner wires; the delayed messages go to the session's listener.

    Message thread only. */
class SessionPageHooks
{
public:
    // The application's status bits that the hooks show.
    enum StatusBit
    {
        invitePageShown = 0x4,
        filesPageShown = 0x20,
        standbyShown = 0x200
    };

    SessionPageHooks(MainComponent& mainComponent, AppServices& services, MessageListener& session);

    /** Every navigation of the main window's page view, and every new window a page asks for:
        false drops it. */
    bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest);
    void pageStartedLoading(const String& url);
    void pageFinishedLoading(const String& url, const String& title);

    /** The last stage of the navigation policy: offers an online viewer for an outside document,
        else gives the address its configured user agent. false drops the navigation. A new
        window opens outside the page view, so its address leaves the view's user agent alone. */
    bool openDocumentViewer(const String& url, bool isNewWindowRequest = false);
    /** true when the page browser already has the user agent configured for the address; false
        when it has just been changed (the navigation is then made again). */
    bool applyUserAgent(const String& url);

    /** A question with two answers, true for the first. The hooks ask inside the engine's
        navigation callback and wait for the answer; tests put their own in. */
    using Asker = std::function<bool(const String& title, const String& text, const String& yes, const String& no)>;
    void setAsker(Asker asker) { m_asker = std::move(asker); }

    /** Whether the address is the root page of the configured site. */
    bool isSiteRootPage(const String& url) const;

    /** The address tests of the session. The host: after the scheme and its slashes, without
        user name, port, query or fragment, in lower case. The path: after the host's "/", without
        the query. */
    static String hostOf(const String& address);
    static String pathOf(const String& address);
    /** Whether the address holds a configured marker text; an empty marker is in every address. */
    static bool containsMarker(const String& address, const String& marker);
    /** The vendor name of a vendor-selection address: the text after the marker up to "&" or "#",
        URL-decoded; empty unless it is 1 to 64 letters, digits, "_" or "-". */
    static String vendorNameOf(const String& address, const String& marker);
    /** Query escaping: letters, digits and "_-.*!'()" stay, every other UTF-8 byte is "%" and two
        lower-case hex digits; a blank is "+" when blankAsPlus is set. */
    static String escapeParameter(const String& text, bool blankAsPlus);
    /** The text before the first ":" when it is the address's scheme, in lower case. */
    static String schemeOf(const String& address);
    /** Whether the address is an http or https address. */
    static bool isWebAddress(const String& address);

    /** What is shared or viewed at the moment. */
    struct ShareRuns
    {
        bool sent = false;
        bool received = false;
        // The share is of a page (the session page or a document).
        bool ofPage = false;
    };

    // What the hooks ask of the session; the owner wires each.
    std::function<bool()> onIsConnected;
    std::function<String()> onCurrentUrl;
    std::function<bool()> onIsFollowing;
    std::function<String()> onCurrentSession;
    std::function<bool()> onIsDrawing;
    std::function<ShareRuns()> onShareRuns;
    std::function<bool()> onArePromptsEnabled;
    /** In a session and past its lobby: the session's toolbar buttons are on. */
    std::function<bool()> onAreSessionButtonsOn;

    // What the hooks tell the session.
    /** Loads an address through the session's own loading road. */
    std::function<void(const String& address)> onGoToUrl;
    /** The session cookie text is no longer valid. */
    std::function<void()> onCookiesDropped;
    /** A page that is not the lobby has finished loading. */
    std::function<void()> onLobbyLeft;
    std::function<void(int set, int clear)> onStatusBits;
    /** The session's edit page has finished loading, for the window of that name. */
    std::function<void(const String& windowName)> onEditPage;
    /** An ordinary page has finished loading: standby ends. */
    std::function<void(const String& url)> onOrdinaryPage;
    /** Standby ends, if the client is in it. */
    std::function<void()> onEndStandby;
    /** The page on view and its title, once it has finished loading, and whether the session's
        connection was open. */
    std::function<void(const String& url, const String& title, bool connected)> onPageShown;

private:
    bool ask(const String& title, const String& text, const String& yes, const String& no);
    void stopPage();
    // Leaving the page while drawing on it would strand the strokes, unless a share of another
    // kind than a page runs: false when the navigation is stopped.
    bool markupGuard(const String& url);

    MainComponent& m_mainComponent;
    AppServices& m_services;
    MessageListener& m_session;
    Asker m_asker;
    // The page browser's user agent as first seen.
    String m_defaultUserAgent;
    // The main window was sized for the second engine's first page start.
    bool m_firstStartSized = false;

    JUCE_DECLARE_NON_COPYABLE(SessionPageHooks)
};
} // namespace tavesk
