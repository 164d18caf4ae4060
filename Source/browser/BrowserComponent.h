#pragma once

#include "browser/WebBrowserComponent.h"

namespace juce
{
/** The main window's page view: a browser whose navigations carry the program's identifying
    header. */
class BrowserComponent : public WebBrowserComponent
{
public:
    BrowserComponent(Component* owner, const StringArray& browserArguments, const String& minimumVersion);

    /** Navigates at once with "X-UA-Custom: " + the configured "COMPANY" + " v" + the version. */
    void browseTo(const String& url);

    /** The identifying header line for a company and a program version. */
    static String identifyingHeader(const String& company, const String& version);

    void cookieReceived(const String& url, const String& name, const String& value) override;

    Component* const m_owner;

    JUCE_DECLARE_NON_COPYABLE(BrowserComponent)
};
} // namespace juce
