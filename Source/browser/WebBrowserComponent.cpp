/*
 * Puts one of two browser engines behind a single component: the DevTools engine when its runtime
 * is new enough, otherwise the second one. The engine object is chosen in the constructor, but its
 * view is made only once the component shows in a real window, which checkWindowAssociation tests
 * on visibility and parent changes. goToURL therefore remembers each request, and reloadLastURL
 * makes it again when a view appears. Cookie clears hold back navigations until the engine answers
 * or a timer gives up. Work that would delete an engine or window from inside its own callback is
 * posted to the message loop.
 */
#include "browser/WebBrowserComponent.h"

#include "core/DiagnosticLog.h"
#include "browser/WebView2.h"
#include "browser/WebBrowserPimpl.h"
#include "framework/DisplayScale.h"
#include "devtools/ChromiumProcess.h"

namespace tavesk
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

// Applies the constructor's own test without building an engine, so the two must stay in step.
bool WebBrowserComponent::isPrimaryEngineAvailable(const String& minimumVersion)
{
    const File executable = devtools::findChromiumExecutable();
    return executable != File() && isRuntimeNewEnough(devtools::getChromiumVersion(executable), minimumVersion);
}

bool WebBrowserComponent::isRuntimeNewEnough(const String& installedVersion, const String& minimumVersion)
{
    // The constructor passes an empty version when no executable was found, so this also covers a
    // missing runtime.
    if (installedVersion.isEmpty())
        return false;
    const auto installed = StringArray::fromTokens(installedVersion, ".", "");
    const auto minimum = StringArray::fromTokens(minimumVersion, ".", "");
    // Parts are compared as numbers, not text: "1.10" beats "1.9" because 10 > 9. An index past
    // the end of a StringArray reads as an empty string, hence 0, so "120" against "120.0.1" ties
    // twice and then loses 0 to 1.
    for (int i = 0; i < jmax(installed.size(), minimum.size()); ++i)
    {
        const int64 a = installed[i].trim().getLargeIntValue();
        const int64 b = minimum[i].trim().getLargeIntValue();
        if (a != b)
            return a > b;
    }
    // Reached only when every part is equal; the installed version must be strictly newer.
    return false;
}

//==============================================================================
namespace
{
// The browser of a window a page opened: that page is no part of anything the program shares,
// so its browser asks nobody and reports nothing but its title to its window.
class NewWindowBrowser : public WebBrowserComponent
{
public:
    using WebBrowserComponent::WebBrowserComponent;

    std::function<void(const String& title)> onTitle;

    void pageFinishedLoading(const String&, const String& title) override
    {
        if (onTitle && title.isNotEmpty())
            onTitle(title);
    }
    // The base declares this pure virtual, so it needs a body even though nobody listens here.
    void cookieReceived(const String&, const String&, const String&) override {}
};
} // namespace

// A top-level window around one NewWindowBrowser. The opener owns it through newWindows and
// destroys it before its own members go, which keeps m_opener valid for the window's whole life.
class WebBrowserComponent::NewWindow : public DocumentWindow
{
public:
    NewWindow(WebBrowserComponent& opener, const String& url)
        : DocumentWindow(url, Colours::white, DocumentWindow::allButtons), m_opener(opener)
    {
        setUsingNativeTitleBar(true);
        // The page gets the same arguments, minimum version and services as its opener, so it goes
        // through the same engine choice.
        auto* page = new NewWindowBrowser(opener.engineArguments, opener.engineMinimumVersion, opener.services);
        // Capturing the window is sound because the window owns the page and with it this
        // callback.
        page->onTitle = [this](const String& title) { setName(title); };
        setContentOwned(page, false);
        setResizable(true, false);
        // Without a primary display a 1024 x 768 area is assumed. The window takes at most that
        // size: a 1920 x 1040 area gives 1024 x 768, an 800 x 600 one gives 800 x 600.
        const auto area = Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                              ? Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                              : Rectangle<int>(0, 0, 1024, 768);
        centreWithSize(jmin(1024, area.getWidth()), jmin(768, area.getHeight()));
        setVisible(true);
        page->goToURL(url);
    }

    WebBrowserComponent* getPage() const { return dynamic_cast<WebBrowserComponent*>(getContentComponent()); }

    void closeButtonPressed() override { m_opener.closeNewWindow(this); }

private:
    WebBrowserComponent& m_opener;
};

void WebBrowserComponent::openNewWindow(const String& url)
{
    // Not inside the engine's event: the window's browser starts a view of its own.
    SafePointer<WebBrowserComponent> self(this);
    // The opener may be deleted before the message is delivered; the SafePointer is then null and
    // no window is made.
    MessageManager::callAsync(
        [self, url]
        {
            if (self != nullptr)
                self->newWindows.push_back(std::make_unique<NewWindow>(*self, url));
        });
}

WebBrowserComponent* WebBrowserComponent::getNewWindowBrowser(int index) const
{
    return isPositiveAndBelow(index, (int) newWindows.size()) ? newWindows[(size_t) index]->getPage() : nullptr;
}

void WebBrowserComponent::closeNewWindow(NewWindow* window)
{
    // Not inside the window's own button callback.
    window->setVisible(false);
    SafePointer<WebBrowserComponent> self(this);
    // The raw pointer is only compared, never followed, in the posted call. If the window is
    // already gone, or was closed twice, nothing matches and nothing is erased.
    MessageManager::callAsync(
        [self, window]
        {
            if (self == nullptr)
                return;
            auto& windows = self->newWindows;
            windows.erase(std::remove_if(windows.begin(), windows.end(),
                                         [window](const auto& made) { return made.get() == window; }),
                          windows.end());
        });
}

//==============================================================================
WebBrowserComponent::WebBrowserComponent(const StringArray& browserArguments, const String& minimumVersion,
                                         AppServices* servicesToUse)
    : engineArguments(browserArguments), engineMinimumVersion(minimumVersion), services(servicesToUse)
{
    // An opaque component must cover its whole area itself, which is why paint fills it white
    // while no engine view does.
    setOpaque(true);
    const File executable = devtools::findChromiumExecutable();
    const String installed = executable == File() ? String() : devtools::getChromiumVersion(executable);
    if (isRuntimeNewEnough(installed, minimumVersion))
    {
        // This makes only the engine's component. Its web view follows in checkWindowAssociation,
        // which needs a peer.
        webView2 = std::make_unique<WebView2>(this, executable, browserArguments);
        webView2->setVisible(true);
        addAndMakeVisible(*webView2);
        webView2Chosen = true;
    }
    else
    {
        logEngine("WebBrowserComponent: browser runtime \"" + installed + "\" is not newer than \"" + minimumVersion
                  + "\"");
        // No view yet: during construction the component is in no window.
        createFallbackEngine(false);
    }
}

WebBrowserComponent::~WebBrowserComponent()
{
    // The opened windows go first because each holds a reference to this component. The engines
    // are then released while the remaining members still exist.
    newWindows.clear();
    lastPostData.reset();
    lastHeaders.clear();
    lastURL.clear();
    webView2.reset();
    pimpl.reset();
}

void WebBrowserComponent::createFallbackEngine(bool createNow)
{
    // From here on isUsingInternetExplorer answers true, as it only tests this pointer. Callers
    // release webView2 beforehand, so the two engines are never held together.
    pimpl = std::make_unique<Pimpl>(this);
    pimpl->setVisible(true);
    addAndMakeVisible(*pimpl);
    // This class's own layout: the constructor calls it too, before any subclass exists.
    WebBrowserComponent::resized();
    if (createNow)
        pimpl->createBrowser();
}

void WebBrowserComponent::primaryEngineFailedToStart()
{
    Component::SafePointer<WebBrowserComponent> self(this);
    MessageManager::callAsync(
        [self]
        {
            // By the time this runs the component may be gone, the engine already replaced, or a
            // web view made after all; in each case there is nothing to replace.
            if (self == nullptr || self->webView2 == nullptr || self->webView2->getWebView() != nullptr)
                return;
            logEngine("Create IE component");
            self->removeChildComponent(self->webView2.get());
            self->webView2.reset();
            // Without a window the view cannot be made yet; checkWindowAssociation makes it when
            // the component shows.
            self->createFallbackEngine(self->isShowing() && self->getPeer() != nullptr);
            self->reloadLastURL();
        });
}

void WebBrowserComponent::goToURL(const String& url, const StringArray* headers, const MemoryBlock* postData)
{
    // Copies first: callers may pass the remembered headers and post data themselves.
    StringArray headerCopy = headers != nullptr ? *headers : StringArray();
    MemoryBlock postCopy = postData != nullptr ? *postData : MemoryBlock();
    // A call without headers or post data stores empty ones, so a repeat never carries those of an
    // earlier page.
    lastHeaders = std::move(headerCopy);
    lastPostData = std::move(postCopy);
    // While a clear is running only the address is noted. A further call overwrites it, so the
    // last one asked for is the one that goes.
    if (cookieClearsPending > 0)
    {
        lastURL = url;
        navigationHeld = true;
        return;
    }
    if (webView2 != nullptr)
        webView2->navigate(url, &lastHeaders);
    else if (pimpl != nullptr)
        pimpl->goToURL(url, &lastHeaders, &lastPostData);
    // Kept even after the engine was told, since the engine may have no view yet.
    lastURL = url;
}

void WebBrowserComponent::stop()
{
    if (webView2 != nullptr)
        if (auto* view = webView2->getWebView())
            view->stop();
    if (auto* browser = pimpl != nullptr ? pimpl->getBrowser() : nullptr)
        browser->stop();
}

void WebBrowserComponent::goBack()
{
    // Forgetting the address keeps a view created later from loading the page the user has just
    // moved away from.
    lastURL.clear();
    // The first engine is asked only when it has reported history to go to; the second is asked
    // without a test here.
    if (webView2 != nullptr && webView2->m_canGoBack)
        if (auto* view = webView2->getWebView())
            view->goBack();
    if (auto* browser = pimpl != nullptr ? pimpl->getBrowser() : nullptr)
        browser->goBack();
}

void WebBrowserComponent::goForward()
{
    lastURL.clear();
    if (webView2 != nullptr && webView2->m_canGoForward)
        if (auto* view = webView2->getWebView())
            view->goForward();
    if (auto* browser = pimpl != nullptr ? pimpl->getBrowser() : nullptr)
        browser->goForward();
}

void WebBrowserComponent::reloadLastURL()
{
    if (lastURL.isNotEmpty())
    {
        goToURL(lastURL, &lastHeaders, &lastPostData);
        // goToURL stores the address again, so it has to be cleared after the call. A second
        // reload then does nothing until another address is asked for.
        lastURL.clear();
    }
}

// Runs on every visibility or parent change, so it must be harmless to repeat: it acts only when
// the component shows, has a peer and its engine has no view.
void WebBrowserComponent::checkWindowAssociation()
{
    if (!isShowing())
        return;
    if (pimpl != nullptr)
    {
        // A failed second engine is not retried here, or each visibility change would bring the
        // failure back. Pimpl::goToURL makes the new attempt.
        if (pimpl->getBrowser() == nullptr && !pimpl->hasFailed() && getPeer() != nullptr)
        {
            pimpl->createBrowser();
            reloadLastURL();
        }
        return;
    }
    if (webView2 == nullptr)
        return;
    if (webView2->getWebView() == nullptr && getPeer() != nullptr)
    {
        // Creating the view may throw. The second engine then takes over at once, with its view
        // made immediately because showing and peer were checked above.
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
            createFallbackEngine(true);
        }
        reloadLastURL();
    }
}

String WebBrowserComponent::getCookie(const String& url, const String& name)
{
    // An empty address asks for the current document's cookies, which only the second engine
    // answers; with the first engine the result is empty.
    if (url.isNotEmpty() && webView2 != nullptr)
        return webView2->getCookies(url, name);
    if (pimpl == nullptr)
        return {};
    if (url.isEmpty())
        return pimpl->getDocumentCookie();
    // The second engine answers at once, as "name=value", and reports it inside this call.
    auto helper = pimpl->getHelper();
    const auto cookies = helper != nullptr ? helper->getCookies(url) : std::nullopt;
    if (!cookies.has_value())
        return {};
    // The first cookie with exactly this name wins. A cookie sid holding 42 is both reported and
    // returned as "sid=42", name included.
    for (const auto& cookie : *cookies)
        if (cookie.name == name)
        {
            const String text = cookie.name + "=" + cookie.value;
            cookieReceived(url, name, text);
            return text;
        }
    return {};
}

// Counts one clear as pending and returns the function that ends it. The function may be called
// late, repeatedly or after this component is gone; the count still drops at most once.
std::function<void()> WebBrowserComponent::cookieClearEnd()
{
    // Each new clear restarts the timer, so the wait runs from the latest clear.
    ++cookieClearsPending;
    // An engine that never answers (it ended meanwhile) holds no navigation for ever.
    cookieClearTimer.startTimer(cookieClearWaitMs);
    Component::SafePointer<WebBrowserComponent> self(this);
    const int generation = cookieClearGeneration;
    // Shared, because copies of the returned function must agree that the clear has ended.
    auto ended = std::make_shared<bool>(false);
    return [self, generation, ended]
    {
        if (*ended || self == nullptr || self->cookieClearGeneration != generation)
            return;
        *ended = true;
        self->cookieClearFinished(false);
    };
}

void WebBrowserComponent::cookieClearFinished(bool givenUp)
{
    if (givenUp)
    {
        logEngine("WebBrowserComponent::clearCookies: no answer from the engine; navigating regardless");
        // Answers still on their way carry the old generation. If clear A is given up at
        // generation 0 and clear B starts at 1, A's late answer is ignored instead of ending B's
        // wait.
        ++cookieClearGeneration;
        cookieClearsPending = 0;
    }
    else if (--cookieClearsPending > 0)
    {
        // Other clears are still running, so the timer stays on for them.
        return;
    }
    cookieClearTimer.stopTimer();
    if (!navigationHeld)
        return;
    navigationHeld = false;
    reloadLastURL();
}

void WebBrowserComponent::clearCookies(const String& filter)
{
    // cookieClearEnd is evaluated before the engine is called, so the clear already counts as
    // pending should the answer come within the call. Without a view nothing is counted and no
    // navigation waits.
    if (webView2 != nullptr && webView2->getWebView() != nullptr)
        webView2->clearCookies(filter, cookieClearEnd());
    if (auto helper = pimpl != nullptr ? pimpl->getHelper() : nullptr)
        helper->clearSiteData("cookies", filter,
                              [end = cookieClearEnd()](const String& error)
                              {
                                  debugLog("clearCookies: " + (error.isEmpty() ? "done" : error));
                                  // A failed clear ends the wait as well.
                                  end();
                              });
}

void WebBrowserComponent::clearCache(const String& filter)
{
    // The filter reaches only the second engine; the first engine's call takes none.
    if (webView2 != nullptr)
        webView2->clearCache();
    if (auto helper = pimpl != nullptr ? pimpl->getHelper() : nullptr)
        helper->clearSiteData("cache", filter,
                              [](const String& error)
                              { debugLog("clearCache: " + (error.isEmpty() ? "done" : error)); });
}

String WebBrowserComponent::getUserAgent()
{
    if (webView2 != nullptr)
        if (auto* view = webView2->getWebView())
            return view->getUserAgent();
    if (pimpl == nullptr)
        return {};
    // The agent set last, so that a caller comparing with it sees its own change.
    if (pimpl->getUserAgent().isNotEmpty())
        return pimpl->getUserAgent();
    auto helper = pimpl->getHelper();
    return helper != nullptr ? helper->getDefaultUserAgent() : String();
}

void WebBrowserComponent::setUserAgent(const String& text)
{
    // The first engine is told only when its view exists, while Pimpl also stores the text for
    // views it makes later.
    if (webView2 != nullptr)
        if (auto* view = webView2->getWebView())
            view->setUserAgent(text);
    if (pimpl != nullptr)
        pimpl->setUserAgent(text);
}

// By default every navigation is allowed; a subclass overrides this to refuse one.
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
    // An engine object alone is not enough: until its view exists, nothing else paints this area.
    const bool primaryShows = webView2 != nullptr && webView2->getWebView() != nullptr;
    const bool secondShows = pimpl != nullptr && pimpl->getBrowser() != nullptr;
    if (!primaryShows && !secondShows)
        g.fillAll(Colours::white);
}

void WebBrowserComponent::focusGained(FocusChangeType cause)
{
    if (webView2 != nullptr)
        webView2->focusGained(cause);
    if (pimpl != nullptr)
        pimpl->focusGained(cause);
}

void WebBrowserComponent::focusLost(FocusChangeType cause)
{
    if (webView2 != nullptr)
        webView2->focusLost(cause);
    if (pimpl != nullptr)
        pimpl->focusLost(cause);
}

void WebBrowserComponent::resized()
{
    if (webView2 != nullptr)
        webView2->setSize(getWidth(), getHeight());
    if (pimpl != nullptr)
    {
        pimpl->setSize(getWidth(), getHeight());
        // Pages keep their size on a scaled display: the view zooms by the window's scale.
        if (auto* peer = getTopLevelComponent()->getPeer())
            pimpl->setZoom(::tavesk::getWindowScale(peer));
    }
}
} // namespace tavesk
