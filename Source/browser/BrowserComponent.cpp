#include "browser/BrowserComponent.h"

#include "core/AppServices.h"

namespace juce
{
BrowserComponent::BrowserComponent(Component* owner, const StringArray& browserArguments, const String& minimumVersion)
    : WebBrowserComponent(browserArguments, minimumVersion), m_owner(owner)
{
}

String BrowserComponent::identifyingHeader(const String& company, const String& version)
{
    return "X-UA-Custom: " + company + " v" + version;
}

void BrowserComponent::browseTo(const String& url)
{
    auto& app = AppServices::app();
    const auto configuration = app.configuration();
    const StringArray headers { identifyingHeader(
        configuration != nullptr ? configuration->getString("COMPANY") : String(), app.getApplicationVersion()) };
    goToURL(url, &headers);
}

void BrowserComponent::cookieReceived(const String&, const String&, const String&)
{
    // Nobody asks for cookies through the page view yet.
}
} // namespace juce
