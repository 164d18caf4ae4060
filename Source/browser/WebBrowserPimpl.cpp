/*
 * Runs the second engine: a shared helper draws the page into a native window embedded in this
 * component. createBrowser obtains the helper, makes the embedding window and then the view inside
 * it, and attachEvents routes the view's events to the owner as page reports, keys and mouse
 * events. User agent and zoom are stored here, so they outlast a view and are applied to the next
 * one. After a failure the view counts as absent, and the next navigation builds a new one.
 */
#include "browser/WebBrowserPimpl.h"

#include "browser/WebView2.h"
#include "core/DiagnosticLog.h"
#include "platform/UserAgent.h"

namespace tavesk
{
// Watching the owner is what brings componentVisibilityChanged here when the owner, or a parent of
// it, is shown or hidden.
WebBrowserComponent::Pimpl::Pimpl(WebBrowserComponent* ownerToUse)
    : ComponentMovementWatcher(ownerToUse), owner(ownerToUse)
{
    setName("WebBrowserComponent::Pimpl");
    setWantsKeyboardFocus(true);
}

WebBrowserComponent::Pimpl::~Pimpl()
{
    // The helper lets go of its plug first, then our window goes.
    m_view.reset();
    m_embed.reset();
}

devtools::WebKitView* WebBrowserComponent::Pimpl::getBrowser() const noexcept
{
    // A failed view may still be held, but callers see null, so they need no failure test of their
    // own.
    return m_view != nullptr && !m_view->hasFailed() ? m_view.get() : nullptr;
}

void WebBrowserComponent::Pimpl::createBrowser()
{
    // Does nothing when a working view exists or the component is in no window, so it may be
    // called repeatedly.
    if (getBrowser() != nullptr || getPeer() == nullptr)
        return;
    try
    {
        m_helper = devtools::WebKitHelper::getShared();
    }
    catch (const std::exception& e)
    {
        // The box shows this reason as a sentence: "helper not found" becomes "Helper not found."
        m_failure = e.what();
        writeLogLine("WebBrowserComponent::Pimpl: " + m_failure);
        // Every later page tries again; the user hears of it once, until a helper starts.
        if (!std::exchange(m_startFailureTold, true))
            WebView2::showFailureBox(owner->getServices(),
                                     "The web browser could not be started, so pages cannot be shown.\n\n"
                                         + m_failure.substring(0, 1).toUpperCase() + m_failure.substring(1) + ".");
        return;
    }
    // A helper has started, so a later failure to start is told to the user again.
    m_startFailureTold = false;
    m_failure.clear();
    // The old view goes before the window it is plugged into is replaced, the same order as in the
    // destructor.
    m_view.reset();
    // The embedded window may take the keyboard focus, but may not resize this component.
    m_embed = std::make_unique<XEmbedComponent>(true, false);
    m_embed->setBounds(getLocalBounds());
    updateEmbedding();
    // The view needs the host window's ID, so the embedding component has to exist first.
    m_view = m_helper->createView(m_embed->getHostWindowID());
    attachEvents();
    // A fresh view knows nothing of earlier settings; the stored agent and zoom are applied before
    // any page is asked for.
    if (userAgent.isNotEmpty())
        m_view->setUserAgent(userAgent);
    m_view->setZoom(m_zoom);
    // The owner stops filling its area white now that getBrowser returns a view.
    owner->repaint();
}

void WebBrowserComponent::Pimpl::attachEvents()
{
    // The callbacks capture this component unguarded; that holds because it owns the view and
    // releases it in its destructor.
    auto* view = m_view.get();
    view->onBeforeNavigate = [this](const String& url, const String& headers, bool isNewWindow)
    {
        // The owner's answer goes straight back to the view; false drops the navigation.
        if (!isNewWindow)
            return owner->pageAboutToLoad(url, headerBlockToText(headers), false);
        if (owner->pageAboutToLoad(url, String(), true))
            owner->openNewWindow(url);
        // Refused even when the owner agreed: the page opens in a window of its own and must not
        // load here too.
        return false;
    };
    view->onStarted = [this](const String& url)
    {
        // By its first page the helper has told its agent: the program's requests carry it from here on.
        if (!m_agentHandedOver && m_helper != nullptr)
            if (const auto agent = m_helper->getDefaultUserAgent(); agent.isNotEmpty())
            {
                setSystemUserAgent(agent);
                // Set only once a non-empty agent was handed over, so an empty one is tried again
                // at the next page start.
                m_agentHandedOver = true;
            }
        owner->pageStartedLoading(url);
    };
    view->onFinished = [this](const String& url, const String& title) { owner->pageFinishedLoading(url, title); };
    view->onLoadFailed = [](const String& url, const String& error)
    { debugLog("WebBrowserComponent::Pimpl: " + url + " did not load: " + error); };
    view->onKey = [this](const devtools::WebKitKey& key) { deliverKey(key); };
    view->onMouse = [this](const devtools::WebKitMouse& mouse) { deliverMouse(mouse); };
    view->onFailed = [this](const String& reason)
    {
        // A dead helper is a failed engine: its window is gone, and the next request starts anew.
        m_failure = reason;
        writeLogLine("WebBrowserComponent::Pimpl: " + reason);
        // Removing the embedded window uncovers the owner, whose repaint then fills the area
        // white. The view object is left for createBrowser to replace, as this runs in its own
        // callback.
        m_embed.reset();
        owner->repaint();
        // The helper is shared by several views, so the box depends on its takeFailureReport
        // rather than on each view reporting for itself.
        if (m_helper != nullptr && m_helper->takeFailureReport())
            WebView2::showFailureBox(owner->getServices(),
                                     WebView2::failureMessage(m_helper->getHelperReason(), m_helper->getFailure()));
    };
}

// The embedded window is a native child that would cover whatever is drawn where it is: it
// stays out of the window while this engine is not showing.
void WebBrowserComponent::Pimpl::updateEmbedding()
{
    // There is no embedded window before the first createBrowser or after a failure.
    if (m_embed == nullptr)
        return;
    const bool showing = owner->isShowing();
    // The parent tests make repeated calls harmless: the window is added or removed only when its
    // state has to change.
    if (showing && m_embed->getParentComponent() == nullptr)
        addAndMakeVisible(*m_embed);
    else if (!showing && m_embed->getParentComponent() != nullptr)
        removeChildComponent(m_embed.get());
}

void WebBrowserComponent::Pimpl::componentVisibilityChanged()
{
    // The owner goes first, since it may create the view when it becomes visible; the embedding is
    // then matched to the result.
    owner->visibilityChanged();
    updateEmbedding();
}

void WebBrowserComponent::Pimpl::resized()
{
    if (m_embed != nullptr)
        m_embed->setBounds(getLocalBounds());
}

void WebBrowserComponent::Pimpl::setZoom(double level)
{
    // Stored first, so that a level set before the view exists is applied by createBrowser.
    m_zoom = level;
    if (auto* view = getBrowser())
        view->setZoom(level);
}

void WebBrowserComponent::Pimpl::setUserAgent(const String& text)
{
    userAgent = text;
    if (auto* view = getBrowser())
        view->setUserAgent(text);
}

//==============================================================================
void WebBrowserComponent::Pimpl::goToURL(const String& url, const StringArray* headers, const MemoryBlock* postData)
{
    // This is where a failed engine gets its new attempt; the owner's checkWindowAssociation skips
    // failed ones.
    if (hasFailed() && getPeer() != nullptr)
        createBrowser();
    auto* view = getBrowser();
    // Without a view the request ends here. The owner's goToURL keeps the address itself.
    if (view == nullptr)
        return;
    if (postData != nullptr && !postData->isEmpty())
        debugLog("WebBrowserComponent::Pimpl: post data is not sent by this engine");

    // A copy, because a line may be removed below and the caller passes its remembered headers.
    StringArray lines = headers != nullptr ? *headers : StringArray();
    // The stored user agent is the engine's for every request, so the one line it replaces goes.
    if (userAgent.isNotEmpty())
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].substring(0, 10).equalsIgnoreCase("user-agent"))
            {
                // "User-Agent: X" matches by its first ten characters, whatever their case. Only
                // the first such line goes, and the loop must stop there because the removal
                // shifts the indexes.
                lines.remove(i);
                break;
            }
    view->navigate(url, lines);
}

// Turns header lines into the text of a JSON-like object by replacing separators: "Accept: a", a
// line break and "DNT: 1" become {"Accept":"a","DNT":"1"}. Quotes within a value are not escaped.
String WebBrowserComponent::Pimpl::headerBlockToText(const String& block)
{
    String text = "{\"" + block;
    text = text.replace("\r\n", "\",\"").replace(": ", "\":\"");
    return text + "\"}";
}

String WebBrowserComponent::Pimpl::getDocumentCookie()
{
    auto* view = getBrowser();
    if (view == nullptr)
        return {};
    const auto answer = view->getDocumentCookie();
    if (!answer.has_value())
        return {};
    const auto& [cookie, domain] = *answer;
    // The name is the text before the first equals sign, while the value is the whole string:
    // "sid=42; lang=en" is reported as sid with all of that text.
    owner->cookieReceived(domain, cookie.upToFirstOccurrenceOf("=", false, false), cookie);
    return cookie;
}

//==============================================================================
// Keys and pointer events from the page

void WebBrowserComponent::Pimpl::deliverKey(const devtools::WebKitKey& key)
{
    // The key state change is offered to the owner, then to its parents one by one until one uses
    // it. The loop starts at the owner's parent because keyStateChanged has already asked the
    // owner.
    bool used = keyStateChanged(key.isDown);
    for (auto* c = owner->getParentComponent(); !used && c != nullptr; c = c->getParentComponent())
        used = c->keyStateChanged(key.isDown);
    // A release is only a state change; key presses come from the down event alone.
    if (!key.isDown)
        return;
    const KeyPress press(key.getKeyCode(), key.getModifiers(), key.character);
    // This engine passes a key to its owner; when the owner leaves it, it goes up from there once.
    used = keyPressed(press);
    for (auto* c = owner->getParentComponent(); !used && c != nullptr; c = c->getParentComponent())
        used = c->keyPressed(press);
}

void WebBrowserComponent::Pimpl::deliverMouse(const devtools::WebKitMouse& mouse)
{
    // Converts the page's pixels to component units: at a scale of 1.5, x = 300 becomes 200. The
    // lower bound rules out a division by zero.
    const float scale = jmax(0.01f, Component::getApproximateScaleFactorForComponent(this));
    const Point<float> at((float) mouse.x / scale, (float) mouse.y / scale);
    const int button = mouse.button == 1   ? ModifierKeys::leftButtonModifier
                       : mouse.button == 2 ? ModifierKeys::middleButtonModifier
                       : mouse.button == 3 ? ModifierKeys::rightButtonModifier
                                           : 0;
    // A pressed button is added before the modifiers are read and a released one removed after, so
    // both the down and the up event name their button.
    if (mouse.type == "down")
        m_buttons = m_buttons.withFlags(button);
    const ModifierKeys mods = m_buttons;
    if (mouse.type == "up")
        m_buttons = m_buttons.withoutFlags(button);
    auto source = Desktop::getInstance().getMainMouseSource();
    const auto now = Time::getCurrentTime();
    // Each event stands alone: its own position and time also serve as those of the button press,
    // with a click count of 1.
    const MouseEvent e(source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this, now, at, now, 1, false);
    // Any type other than down or up counts as movement, a drag while a button is held and a plain
    // move otherwise.
    if (mouse.type == "down")
        mouseDown(e);
    else if (mouse.type == "up")
        mouseUp(e);
    else if (mods.isAnyMouseButtonDown())
        mouseDrag(e);
    else
        mouseMove(e);
}

void WebBrowserComponent::Pimpl::mouseMove(const MouseEvent& e)
{
    // The position is converted to the owner's coordinates, so its handlers see the event as their
    // own; the other mouse handlers do the same.
    owner->mouseMove(e.getEventRelativeTo(owner));
}

void WebBrowserComponent::Pimpl::mouseEnter(const MouseEvent& e)
{
    owner->mouseEnter(e.getEventRelativeTo(owner));
}

void WebBrowserComponent::Pimpl::mouseExit(const MouseEvent& e)
{
    owner->mouseExit(e.getEventRelativeTo(owner));
}

void WebBrowserComponent::Pimpl::mouseDown(const MouseEvent& e)
{
    owner->mouseDown(e.getEventRelativeTo(owner));
}

void WebBrowserComponent::Pimpl::mouseDrag(const MouseEvent& e)
{
    owner->mouseDrag(e.getEventRelativeTo(owner));
}

void WebBrowserComponent::Pimpl::mouseUp(const MouseEvent& e)
{
    owner->mouseUp(e.getEventRelativeTo(owner));
}

void WebBrowserComponent::Pimpl::mouseDoubleClick(const MouseEvent& e)
{
    owner->mouseDoubleClick(e.getEventRelativeTo(owner));
}

bool WebBrowserComponent::Pimpl::keyPressed(const KeyPress& key)
{
    return owner != nullptr && owner->keyPressed(key);
}

bool WebBrowserComponent::Pimpl::keyStateChanged(bool isKeyDown)
{
    return owner != nullptr && owner->keyStateChanged(isKeyDown);
}

void WebBrowserComponent::Pimpl::focusGained(FocusChangeType cause)
{
    // The page takes the focus: keys then go to the embedded window.
    if (m_embed != nullptr && m_embed->isShowing())
        m_embed->grabKeyboardFocus();
    else
        Component::focusGained(cause);
}
} // namespace tavesk
