#pragma once

#include "browser/WebBrowserComponent.h"
#include "browser/PageBrowser.h"

namespace juce
{
/** The main window's page view: a browser whose navigations carry the program's identifying
    header. */
class BrowserComponent : public WebBrowserComponent, public PageBrowser
{
public:
    BrowserComponent(Component* owner, const StringArray& browserArguments, const String& minimumVersion);

    /** Navigates at once with "X-UA-Custom: " + the configured "COMPANY" + " v" + the version. */
    void browseTo(const String& url) override;

    bool isUsingInternetExplorer() const override { return WebBrowserComponent::isUsingInternetExplorer(); }
    String getUserAgent() override { return WebBrowserComponent::getUserAgent(); }
    // Navigations made before the engine's view exists are kept and made once it does, so the
    // view can take pages as soon as it is built.
    bool isEngineReady() const override { return true; }

    /** The identifying header line for a company and a program version. */
    static String identifyingHeader(const String& company, const String& version);

    void cookieReceived(const String& url, const String& name, const String& value) override;

    Component* const m_owner;

    JUCE_DECLARE_NON_COPYABLE(BrowserComponent)
};
} // namespace juce
