#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
/** What the session controller needs of the main window's page browser: navigation, the engine's
    identity and its readiness. The browser component implements it; until an engine is built in,
    the main component holds the plain one below, which keeps the address it was sent to. */
class PageBrowser
{
public:
    virtual ~PageBrowser() = default;

    /** Navigates the page view at once. */
    virtual void browseTo(const String& address) = 0;

    /** True when the view runs on the fallback engine and did not choose the primary one. */
    virtual bool isUsingInternetExplorer() const = 0;

    /** The engine's user-agent text. */
    virtual String getUserAgent() = 0;

    /** True once the engine has set up its profile and can load pages; the first run waits for it. */
    virtual bool isEngineReady() const = 0;
};

/** The page browser of a main component without an engine: ready at once, it remembers the last
    address it was asked to show. */
class AddressOnlyBrowser : public PageBrowser
{
public:
    void browseTo(const String& address) override
    {
        lastAddress = address;
        ++navigations;
    }
    bool isUsingInternetExplorer() const override { return false; }
    String getUserAgent() override { return {}; }
    bool isEngineReady() const override { return true; }

    String lastAddress;
    int navigations = 0;
};
} // namespace juce
