#pragma once

#include "browser/WebBrowserComponent.h"
#include "devtools/WebKitHelper.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
/** The second engine, for a missing, old or failing DevTools runtime: a view of the WebKitGTK
    helper embedded over XEmbed in a child of the browser component over its whole area. It
    turns navigation requests into the helper's, reports the page events to its owner, and
    passes on to its owner the keys and pointer events the helper reports from the page (the
    page gets them too).

    Message thread only. A helper that ends leaves the engine failed and white, and the user is
    told why in a box, once for that helper; the next navigation starts a new helper and view. A
    helper that cannot be started is told once, until one starts. */
class WebBrowserComponent::Pimpl : public Component, public ComponentMovementWatcher
{
public:
    /** Does not touch the display or the helper: createBrowser does. */
    explicit Pimpl(WebBrowserComponent* owner);
    ~Pimpl() override;

    /** Makes the embedded view once the owner is showing on a native window. A helper that
        cannot be started is logged, told to the user and leaves the engine without a view. */
    void createBrowser();

    /** The view, or null before createBrowser, when it could not be made and after a helper
        failure. */
    devtools::WebKitView* getBrowser() const noexcept;
    bool hasFailed() const noexcept { return m_failure.isNotEmpty(); }
    String getFailure() const { return m_failure; }
    std::shared_ptr<devtools::WebKitHelper> getHelper() const { return m_helper; }

    /** Navigates with the header lines (the stored user agent replacing the first "User-Agent"
        line); the identifying lines go to the product site only. Does nothing without a view. */
    void goToURL(const String& url, const StringArray* headers, const MemoryBlock* postData);

    /** The current document's cookie text, reporting it to the owner as its domain, its first
        name and the whole text; empty without an answer. */
    String getDocumentCookie();

    void setUserAgent(const String& text);
    String getUserAgent() const { return userAgent; }
    void setZoom(double level);

    /** The request headers of a navigation as the owner hears them: each "Name: value" line
        becomes "Name":"value" in a brace-enclosed list. */
    static String headerBlockToText(const String& block);

    /** A key from the page: the owner first, then the components above it, as the framework
        would deliver a key to this component. */
    void deliverKey(const devtools::WebKitKey& key);
    void deliverMouse(const devtools::WebKitMouse& mouse);

    // Component
    void resized() override;
    void mouseMove(const MouseEvent& e) override;
    void mouseEnter(const MouseEvent& e) override;
    void mouseExit(const MouseEvent& e) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void mouseDoubleClick(const MouseEvent& e) override;
    bool keyPressed(const KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusGained(FocusChangeType cause) override;

    // ComponentMovementWatcher
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override;
    using ComponentMovementWatcher::componentMovedOrResized;
    using ComponentMovementWatcher::componentVisibilityChanged;

private:
    void attachEvents();
    void updateEmbedding();

    WebBrowserComponent* owner;
    String userAgent;
    std::shared_ptr<devtools::WebKitHelper> m_helper;
    std::unique_ptr<XEmbedComponent> m_embed;
    std::unique_ptr<devtools::WebKitView> m_view;
    String m_failure;
    double m_zoom = 1.0;
    bool m_agentHandedOver = false;
    bool m_startFailureTold = false;
    ModifierKeys m_buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Pimpl)
};
} // namespace tavesk
