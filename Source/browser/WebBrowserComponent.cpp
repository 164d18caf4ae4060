#include "browser/WebBrowserComponent.h"

#include "core/DiagnosticLog.h"
#include "browser/WebView2.h"
#include "devtools/ChromiumProcess.h"

namespace juce
{
namespace
{
// Engine errors go to the framework's logger, and only when one is installed.
void logEngine(const String& text)
{
    if (Logger::getCurrentLogger() != nullptr)
        Logger::writeToLog(text);
}
} // namespace

bool WebBrowserComponent::isRuntimeNewEnough(const String& installedVersion, const String& minimumVersion)
{
    if (installedVersion.isEmpty())
        return false;
    const auto installed = StringArray::fromTokens(installedVersion, ".", "");
    const auto minimum = StringArray::fromTokens(minimumVersion, ".", "");
    for (int i = 0; i < jmax(installed.size(), minimum.size()); ++i)
    {
        const int64 a = installed[i].trim().getLargeIntValue();
        const int64 b = minimum[i].trim().getLargeIntValue();
        if (a != b)
            return a > b;
    }
    return false;
}

WebBrowserComponent::WebBrowserComponent(const StringArray& browserArguments, const String& minimumVersion)
{
    setOpaque(true);
    const File executable = devtools::findChromiumExecutable();
    const String installed = executable == File() ? String() : devtools::getChromiumVersion(executable);
    if (isRuntimeNewEnough(installed, minimumVersion))
    {
        webView2 = std::make_unique<WebView2>(this, executable, browserArguments);
        webView2->setVisible(true);
        addAndMakeVisible(*webView2);
        webView2Chosen = true;
    }
    else
    {
        logEngine("WebBrowserComponent: browser runtime \"" + installed + "\" is not newer than \"" + minimumVersion
                  + "\"");
        createFallbackEngine();
    }
}

WebBrowserComponent::~WebBrowserComponent()
{
    lastPostData.reset();
    lastHeaders.clear();
    lastURL.clear();
    webView2.reset();
}

void WebBrowserComponent::createFallbackEngine()
{
    logEngine("WebBrowserComponent: no second browser engine is available");
}

void WebBrowserComponent::goToURL(const String& url, const StringArray* headers, const MemoryBlock* postData)
{
    // Copies first: callers may pass the remembered headers and post data themselves.
    StringArray headerCopy = headers != nullptr ? *headers : StringArray();
    MemoryBlock postCopy = postData != nullptr ? *postData : MemoryBlock();
    lastHeaders = std::move(headerCopy);
    lastPostData = std::move(postCopy);
    if (webView2 != nullptr)
        webView2->navigate(url, &lastHeaders);
    lastURL = url;
}

void WebBrowserComponent::stop()
{
    if (webView2 != nullptr)
        if (auto* view = webView2->getWebView())
            view->stop();
}

void WebBrowserComponent::goBack()
{
    lastURL.clear();
    if (webView2 != nullptr && webView2->m_canGoBack)
        if (auto* view = webView2->getWebView())
            view->goBack();
}

void WebBrowserComponent::goForward()
{
    lastURL.clear();
    if (webView2 != nullptr && webView2->m_canGoForward)
        if (auto* view = webView2->getWebView())
            view->goForward();
}

void WebBrowserComponent::reloadLastURL()
{
    if (lastURL.isNotEmpty())
    {
        goToURL(lastURL, &lastHeaders, &lastPostData);
        lastURL.clear();
    }
}

void WebBrowserComponent::checkWindowAssociation()
{
    if (!isShowing() || webView2 == nullptr)
        return;
    if (webView2->getWebView() == nullptr && getPeer() != nullptr)
    {
        try
        {
            webView2->createWebView();
        }
        catch (const std::exception& e)
        {
            logEngine("WebBrowserComponent: " + String(e.what()));
            logEngine("Create IE component");
            removeChildComponent(webView2.get());
            webView2.reset();
            createFallbackEngine();
        }
        reloadLastURL();
    }
}

String WebBrowserComponent::getCookie(const String& url, const String& name)
{
    if (url.isNotEmpty() && webView2 != nullptr)
        return webView2->getCookies(url, name);
    return {};
}

void WebBrowserComponent::clearCookies(const String& filter)
{
    if (webView2 != nullptr)
        webView2->clearCookies(filter);
}

void WebBrowserComponent::clearCache(const String&)
{
    if (webView2 != nullptr)
        webView2->clearCache();
}

String WebBrowserComponent::getUserAgent()
{
    if (webView2 != nullptr)
        if (auto* view = webView2->getWebView())
            return view->getUserAgent();
    return {};
}

void WebBrowserComponent::setUserAgent(const String& text)
{
    if (webView2 != nullptr)
        if (auto* view = webView2->getWebView())
            view->setUserAgent(text);
}

bool WebBrowserComponent::pageAboutToLoad(const String&, const String&, bool)
{
    return true;
}

void WebBrowserComponent::pageFinishedLoading(const String&, const String&) {}

void WebBrowserComponent::pageStartedLoading(const String&) {}

void WebBrowserComponent::visibilityChanged()
{
    checkWindowAssociation();
}

void WebBrowserComponent::parentHierarchyChanged()
{
    checkWindowAssociation();
}

void WebBrowserComponent::paint(Graphics& g)
{
    if (webView2 == nullptr || webView2->getWebView() == nullptr)
        g.fillAll(Colours::white);
}

void WebBrowserComponent::focusGained(FocusChangeType cause)
{
    if (webView2 != nullptr)
        webView2->focusGained(cause);
}

void WebBrowserComponent::focusLost(FocusChangeType cause)
{
    if (webView2 != nullptr)
        webView2->focusLost(cause);
}

void WebBrowserComponent::resized()
{
    if (webView2 != nullptr)
        webView2->setSize(getWidth(), getHeight());
}
} // namespace juce
