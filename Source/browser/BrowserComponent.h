#pragma once

#include "browser/WebBrowserComponent.h"
#include "browser/PageBrowser.h"

namespace tavesk
{
/** The program's page view: the main window's (with the main component as owner, which makes
    it report to the session controller's page hooks) and each media window's (without one). Its
    navigations carry the program's identifying header; it shares the local pointer with the
    session and takes navigation commands as messages (BROWSETO, from any thread).

    Message thread only, but for posting BROWSETO. Without an owner, or while the owner has no
    controller, navigations go ahead and nothing is reported. */
class BrowserComponent : public WebBrowserComponent, public PageBrowser, public MessageListener
{
public:
    // Messages the view takes: BROWSETO carries the address as a heap String in data1.
    enum MessageId
    {
        BROWSETO = 0
    };

    /** owner, when not null, is a PageViewOwner whose controller gets the page events; services
        (not owned, may be null) give the program's version and show the engine's failures. */
    BrowserComponent(Component* owner, const StringArray& browserArguments, const String& minimumVersion,
                     AppServices* services);

    /** The browser switches of every page view: "--disable-gpu" when the user turned hardware
        acceleration off, then the feature switch the views always carry. Every view passes the
        same, so all of them share one browser process. */
    static StringArray browserArgumentsFor(bool noHardwareAcceleration);

    /** Navigates at once with "X-UA-Custom: " + the configured "COMPANY" + " v" + the version. */
    void browseTo(const String& url) override;

    bool isUsingInternetExplorer() const override { return WebBrowserComponent::isUsingInternetExplorer(); }
    String getUserAgent() override { return WebBrowserComponent::getUserAgent(); }
    void setUserAgent(const String& text) override { WebBrowserComponent::setUserAgent(text); }
    // Navigations made before the engine's view exists are kept and made once it does, so the
    // view can take pages as soon as it is built.
    bool isEngineReady() const override { return true; }
    void stop() override { WebBrowserComponent::stop(); }
    String getCookie(const String& url, const String& name) override
    {
        return WebBrowserComponent::getCookie(url, name);
    }
    void clearCookies(const String& filter) override { WebBrowserComponent::clearCookies(filter); }
    void clearCache(const String& filter) override { WebBrowserComponent::clearCache(filter); }

    /** The identifying header line for a company and a program version. */
    static String identifyingHeader(const String& company, const String& version);

    void handleMessage(const Message& message) override;

    bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest) override;
    void pageStartedLoading(const String& url) override;
    void pageFinishedLoading(const String& url, const String& title) override;
    void cookieReceived(const String& url, const String& name, const String& value) override;

    void mouseMove(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    // Keys, F1 among them, go on to the window above, which opens the help for F1.

    Component* getOwner() const noexcept { return m_owner; }

    /** The page as the engine last drew it, at the view's size, on white: the DevTools engine's
        last frame. The second engine's page lives in a window of its own process, which this
        cannot read: its picture is blank. */
    Image getPagePicture() const;

private:
    PageHooks* hooks() const;
    float viewScale() const;

    Component* const m_owner;
    int lastMouseX = 0, lastMouseY = 0;

    JUCE_DECLARE_NON_COPYABLE(BrowserComponent)
};
} // namespace tavesk
