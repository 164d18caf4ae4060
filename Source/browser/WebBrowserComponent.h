#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavesk
{
class AppServices;
/** The one front through which the program uses an embedded web browser. It chooses its engine
    when it is built, keeps that engine as its only child over its whole area and passes every
    request on to it; engines report page events through the four virtual operations. It also
    remembers the last navigation request, so it can be made again once the engine's window
    exists. */
class WebBrowserComponent : public Component
{
public:
    class WebView2;
    class Pimpl;

    /** browserArguments are extra switches for the browser process; minimumVersion is the dotted
        version the installed runtime must be newer than; services (not owned, may be null) show
        the engine's failure box and name who hears of the pages' downloads. */
    WebBrowserComponent(const StringArray& browserArguments, const String& minimumVersion, AppServices* services);
    ~WebBrowserComponent() override;

    /** The services the view was made with; null when it has none. */
    AppServices* getServices() const noexcept { return services; }

    void goToURL(const String& url, const StringArray* headers = nullptr, const MemoryBlock* postData = nullptr);
    void stop();
    void goBack();
    void goForward();
    void reloadLastURL();
    void checkWindowAssociation();

    String getCookie(const String& url, const String& name);
    /** Deletes every cookie whose domain contains the filter (all cookies for an empty filter).
        Navigations asked for meanwhile wait until the engine has deleted them (at most
        cookieClearWaitMs), so that the next page is not asked for with the cookies just cleared. */
    void clearCookies(const String& filter);
    static constexpr int cookieClearWaitMs = 5000;
    void clearCache(const String& filter);
    String getUserAgent();
    void setUserAgent(const String& text);

    /** Shows a page that asked for a new window, once allowed, in a top-level window of its own
        with a browser of the same kind that reports to nobody: it never loads in this view. The
        windows belong to this view and go with it; each also closes with its close button. The
        window is made after the engine's event that asked for it has returned. */
    void openNewWindow(const String& url);
    int getNumNewWindows() const noexcept { return (int) newWindows.size(); }
    /** The browser of a window openNewWindow made, or null. */
    WebBrowserComponent* getNewWindowBrowser(int index) const;

    /** True while the second (WebKitGTK) engine is the one in use. */
    bool isUsingInternetExplorer() const noexcept { return pimpl != nullptr; }
    bool isWebView2Chosen() const noexcept { return webView2Chosen; }

    virtual bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest);
    virtual void pageFinishedLoading(const String& url, const String& title);
    virtual void pageStartedLoading(const String& url);
    virtual void cookieReceived(const String& url, const String& name, const String& value) = 0;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(Graphics& g) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;

    /** Whether an installed runtime of this version is chosen over a minimum: strictly newer,
        comparing the dotted parts one by one as numbers (a missing part counts as 0). An empty
        installed version is never chosen. */
    static bool isRuntimeNewEnough(const String& installedVersion, const String& minimumVersion);

    /** Whether the DevTools engine would be chosen with this minimum version: its runtime is
        installed and newer. */
    static bool isPrimaryEngineAvailable(const String& minimumVersion);

    /** The engine in use, when it is the DevTools one (null otherwise). */
    WebView2* getWebView2() const noexcept { return webView2.get(); }
    /** The engine in use, when it is the WebKitGTK one (null otherwise). */
    Pimpl* getPimpl() const noexcept { return pimpl.get(); }

private:
    class NewWindow;
    void closeNewWindow(NewWindow* window);

    // The second engine replaces a DevTools engine whose runtime could not be started; with
    // createNow its view is made at once (the component is showing already).
    void createFallbackEngine(bool createNow);
    // A DevTools runtime that never came up: the second engine takes over, outside the engine's
    // own callback, which this deletes.
    void primaryEngineFailedToStart();

    // The end of one cookie clear; a held navigation goes once none is left, or when the engine
    // has not answered in time (all of them given up on).
    std::function<void()> cookieClearEnd();
    void cookieClearFinished(bool givenUp);

    struct CookieClearTimer : public Timer
    {
        explicit CookieClearTimer(WebBrowserComponent& ownerToUse) : owner(ownerToUse) {}
        void timerCallback() override { owner.cookieClearFinished(true); }
        WebBrowserComponent& owner;
    };

    int cookieClearsPending = 0;
    int cookieClearGeneration = 0;
    bool navigationHeld = false;
    CookieClearTimer cookieClearTimer { *this };

    std::unique_ptr<Pimpl> pimpl;
    std::unique_ptr<WebView2> webView2;
    bool webView2Chosen = false;
    // What the browsers of new windows are made with.
    StringArray engineArguments;
    String engineMinimumVersion;
    AppServices* const services;
    std::vector<std::unique_ptr<NewWindow>> newWindows;
    String lastURL;
    StringArray lastHeaders;
    MemoryBlock lastPostData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebBrowserComponent)
};
} // namespace tavesk
