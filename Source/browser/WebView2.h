#pragma once

#include "browser/WebBrowserComponent.h"
#include "devtools/WebViewRuntime.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tavesk
{
/** The DevTools engine: a child of the browser component over its whole area that paints the
    page from the runtime's screencast frames and sends it the mouse and keys it receives, after
    passing them to its owner. It creates the runtime's view asynchronously, waits a bounded time
    for it without running a nested message loop, reports page events to its owner and reads and
    clears cookies through protocol calls. */
class WebBrowserComponent::WebView2 : public Component, public ComponentMovementWatcher, private Timer
{
public:
    WebView2(WebBrowserComponent* owner, const File& browserExecutable, const StringArray& browserArguments);
    ~WebView2() override;

    /** Starts creating the view; throws std::runtime_error when the runtime cannot be started. */
    void createWebView();
    /** Navigates at once when the view exists; otherwise the request waits for the view, at most
        navigationWaitMs, and is dropped (and logged) when the view does not come in time. */
    void navigate(const String& url, const StringArray* headers);
    String getCookies(const String& url, const String& cookieName);
    /** Deletes every cookie whose domain contains the filter; all of them for an empty filter.
        done, when given, runs on the message thread once the browser has answered (at once without
        a view); not at all when the browser ends first. */
    void clearCookies(const String& filter, std::function<void()> done = {});
    void clearCache();

    /** The view, or null before it exists and after its browser failed. */
    devtools::WebViewController* getWebView() const noexcept;
    bool hasFailed() const noexcept { return m_failure.isNotEmpty(); }
    String getFailure() const { return m_failure; }
    /** The newest frame the browser sent, painted or still waiting for its paint. */
    const Image& getLastFrame() const noexcept { return m_waitingFrames.empty() ? m_frame : m_waitingFrames.back(); }
    /** How many frames were passed over unpainted because more than maxWaitingFrames waited. */
    int64 getFramesSkipped() const noexcept { return m_framesSkipped; }
    devtools::WebViewEnvironment* getEnvironment() const noexcept { return m_environment.get(); }

    static constexpr int navigationWaitMs = 15000;

    /** "[{"name": N, "value": V}, ...]" with names and values as they stand. */
    static String requestHeadersToText(const StringPairArray& headers);
    /** The second-last and last labels of the address's host joined by "." (". " + the label
        for a host of one label). */
    static String getBaseDomain(const String& text);
    /** The status name a failed navigation is logged with. */
    static String webErrorStatusName(const String& errorText);
    /** What the user is told when the browser failed: its own words when it left some, else how
        its process ended (from the environment's failure text). */
    static String failureMessage(const String& browserReason, const String& failure);
    /** Tells the user, in the box of the services (the framework's plain box without them), why
        pages cannot be shown; either engine's failure goes through it. */
    static void showFailureBox(AppServices* services, const String& message);

    /** Completion of "Network.getCookies": answers the waiting cookie requests. */
    void OnCallDevToolsProtocolMethodCompleted(bool ok, const String& resultJson);

    String m_requestHeadersText;
    String m_documentTitle;
    StringArray m_extraHeaders;
    std::vector<StringArray> m_pendingCookieRequests;
    bool m_canGoBack = false, m_canGoForward = false;

    // Component
    void paint(Graphics& g) override;
    void mouseMove(const MouseEvent& e) override;
    void mouseEnter(const MouseEvent& e) override;
    void mouseExit(const MouseEvent& e) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void mouseDoubleClick(const MouseEvent& e) override;
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    bool keyPressed(const KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    // ComponentMovementWatcher
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override;
    using ComponentMovementWatcher::componentMovedOrResized;
    using ComponentMovementWatcher::componentVisibilityChanged;

private:
    void OnCreateWebViewControllerCompleted(std::unique_ptr<devtools::WebViewController> controller,
                                            const String& error);
    void OnNavigationStartingEvent(devtools::WebViewNavigationStarting& args);
    void OnContentLoadingEvent(const String& uri);
    void OnNavigationCompletedEvent(bool isSuccess, const String& errorText);
    void OnDocumentTitleChangedEvent();
    void OnHistoryChangedEvent();
    void OnNewWindowRequestedEvent(devtools::WebViewNewWindowRequest& args);
    void OnWebResourceRequestedEvent(devtools::WebViewResourceRequest& args);
    void showScriptDialog(const devtools::WebViewScriptDialog& dialog);
    void applyBounds();
    void startPendingNavigation();
    /** The browser that gave a view is gone (or did not come back): the engine fails, a waiting
        navigation is dropped and the user is told once in the program's message box. */
    void browserFailed(const String& failure);
    /** Starts a new browser for a failed one, showing the page that was shown; false when none
        was started (nothing shown, one restarted within restartWindowMs, or the start failed). */
    bool restartBrowser(const String& shown);
    void timerCallback() override;

    WebBrowserComponent* m_owner;
    File m_browserExecutable;
    String m_userDataFolder;
    StringArray m_browserArguments;
    std::shared_ptr<devtools::WebViewEnvironment> m_environment;
    std::unique_ptr<devtools::WebViewController> m_webView;
    bool m_creating = false;
    std::shared_ptr<void> m_creation;
    String m_failure;
    String m_pendingURL;
    bool m_hasPendingURL = false;
    static constexpr uint32 restartWindowMs = 60000;
    std::optional<uint32> m_lastRestartMs;
    // The frame on the screen, and those received after it, each shown by a paint of its own in
    // the order they came; when painting falls this far behind, the oldest waiting is passed over.
    static constexpr size_t maxWaitingFrames = 3;
    Image m_frame;
    std::deque<Image> m_waitingFrames;
    int64 m_framesSkipped = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebView2)
};
} // namespace tavesk
