#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
/** The one front through which the program uses an embedded web browser. It chooses its engine
    when it is built, keeps that engine as its only child over its whole area and passes every
    request on to it; engines report page events through the four virtual operations. It also
    remembers the last navigation request, so it can be made again once the engine's window
    exists. */
class WebBrowserComponent : public Component
{
public:
    class WebView2;

    /** browserArguments are extra switches for the browser process; minimumVersion is the dotted
        version the installed runtime must be newer than. */
    WebBrowserComponent(const StringArray& browserArguments, const String& minimumVersion);
    ~WebBrowserComponent() override;

    void goToURL(const String& url, const StringArray* headers = nullptr, const MemoryBlock* postData = nullptr);
    void stop();
    void goBack();
    void goForward();
    void reloadLastURL();
    void checkWindowAssociation();

    String getCookie(const String& url, const String& name);
    void clearCookies(const String& filter);
    void clearCache(const String& filter);
    String getUserAgent();
    void setUserAgent(const String& text);

    bool isUsingInternetExplorer() const noexcept { return false; }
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

    /** The engine in use, when it is the DevTools one (null otherwise). */
    WebView2* getWebView2() const noexcept { return webView2.get(); }

private:
    // The second engine (for a missing or failing runtime) is not part of the program yet; the
    // places that would make it call this, which logs and leaves the component without an engine.
    void createFallbackEngine();

    std::unique_ptr<WebView2> webView2;
    bool webView2Chosen = false;
    String lastURL;
    StringArray lastHeaders;
    MemoryBlock lastPostData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebBrowserComponent)
};
} // namespace juce
