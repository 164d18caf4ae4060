#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** What the session controller needs of the main window's page browser: navigation, the engine's
    identity and readiness, cookies, cache and user agent. The browser component implements it;
    until an engine is built in, the main component holds the plain one below, which keeps the
    address it was sent to. Message thread only. */
class PageBrowser
{
public:
    virtual ~PageBrowser() = default;

    /** Navigates the page view at once. */
    virtual void browseTo(const String& address) = 0;

    /** True when the view runs on the fallback engine and did not choose the primary one. */
    virtual bool isUsingInternetExplorer() const = 0;

    /** The engine's user-agent text: the one set last, else the engine's own. */
    virtual String getUserAgent() = 0;
    /** The user agent of the navigations that follow. */
    virtual void setUserAgent(const String& text) = 0;

    /** True once the engine has set up its profile and can load pages; the first run waits for it. */
    virtual bool isEngineReady() const = 0;

    /** Stops the page that is loading. */
    virtual void stop() = 0;

    /** Asks for a cookie of an address; its value reaches the owner's cookie report, at once or
        later, and only when the cookie exists. */
    virtual String getCookie(const String& url, const String& name) = 0;

    /** Deletes every cookie whose domain contains the filter (all cookies for an empty filter). */
    virtual void clearCookies(const String& filter) = 0;
    virtual void clearCache(const String& filter) = 0;
};

/** The session controller's hooks for the main window's page view: every navigation is put to
    pageAboutToLoad first, and page starts, finished pages and the cookies asked for are reported.
    The controller implements it; the page view reaches it through its owner. Message thread only;
    pageAboutToLoad may run a modal question inside the engine's navigation callback. */
class PageHooks
{
public:
    virtual ~PageHooks() = default;

    /** false drops the navigation, or gives a page's new window none. */
    virtual bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest) = 0;
    virtual void pageStartedLoading(const String& url) = 0;
    virtual void pageFinishedLoading(const String& url, const String& title) = 0;
    /** A cookie asked for has become known: url is the address asked for or the cookie's domain. */
    virtual void setSessionCookies(const String& url, const String& name, const String& value) = 0;

    /** Whether the local pointer over the page is shown to the session now: in a session, with no
        markup and no screen share sent or received. */
    virtual bool isPointerShared() = 0;
    virtual void sendMouse(float x, float y, const String& action, bool shared, int timestamp, int type, int width) = 0;
};

/** The owner of a page view that reports to a controller: the main component. A page view
    without one (a media window's) applies no session policy and reports nothing. */
class PageViewOwner
{
public:
    virtual ~PageViewOwner() = default;
    /** The controller's hooks, or null while there is no controller. */
    virtual PageHooks* getPageHooks() const = 0;
};

/** The page browser of a main component without an engine: ready at once, it remembers the last
    address it was asked to show and what else it was asked to do. */
class AddressOnlyBrowser : public PageBrowser
{
public:
    void browseTo(const String& address) override
    {
        lastAddress = address;
        ++navigations;
    }
    bool isUsingInternetExplorer() const override { return false; }
    String getUserAgent() override { return userAgent; }
    void setUserAgent(const String& text) override
    {
        userAgent = text;
        ++userAgentChanges;
    }
    bool isEngineReady() const override { return true; }
    void stop() override { ++stops; }
    String getCookie(const String& url, const String& name) override
    {
        cookieRequests.add(url + " " + name);
        return {};
    }
    void clearCookies(const String& filter) override { clearedCookies.add(filter); }
    void clearCache(const String& filter) override { clearedCaches.add(filter); }

    String lastAddress;
    int navigations = 0;
    String userAgent;
    int userAgentChanges = 0;
    int stops = 0;
    StringArray cookieRequests, clearedCookies, clearedCaches;
};
} // namespace tavesk
