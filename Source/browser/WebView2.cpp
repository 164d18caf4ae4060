/*
 * Shows pages of a separate Chromium browser in a JUCE component, painting the frames it delivers
 * and sending mouse, key and clipboard input back. createWebView asks for a view asynchronously;
 * its completion connects the page events, sizes the view and starts any waiting navigation.
 * navigate uses a working view at once, or else keeps the address under a timer. A browser that
 * ends after giving a view goes through browserFailed to a restart or a message, while one that
 * never gave a view sends the owner to its second engine. The last navigation's header lines, in
 * m_extraHeaders, serve its requests and any restart.
 */
#include "browser/WebView2.h"

#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "core/JsonReader.h"
#include "devtools/ChromiumProcess.h"
#include "framework/ScaledAlertWindow.h"
#include "framework/SelectionTextEditor.h"
#include "platform/UserAgent.h"

namespace tavesk
{
namespace
{
String dialogTitle()
{
    // A BRAND entry that is absent or empty falls through to the fixed name, so a box never has a
    // blank title.
    if (auto brand = currentConfiguration()->getString("BRAND"); brand.isNotEmpty())
        return brand;
    return "Tavesk";
}

// A page's prompt: the framework's question box with the program's editor as the answer field,
// set up and placed as the box does a field of its own.
class PromptBox : public framework::ScaledAlertWindow
{
public:
    PromptBox(const String& message, const String& defaultText, Component* associated)
        : ScaledAlertWindow(dialogTitle(), message, MessageBoxIconType::QuestionIcon, associated)
    {
        // With the whole default answer selected on focus, the first typed character replaces it.
        m_field.setSelectAllWhenFocused(true);
        // Return and Escape have to pass through the field to the box, where they are the
        // shortcuts of the OK and Cancel buttons; a field that consumed them would leave the
        // prompt without its keys.
        m_field.setEscapeAndReturnKeysConsumed(false);
        m_field.setColour(TextEditor::outlineColourId, findColour(ComboBox::outlineColourId));
        m_field.setFont(getLookAndFeel().getAlertWindowMessageFont());
        m_field.setText(defaultText);
        m_field.setCaretPosition(defaultText.length());
        // The width does not matter yet, since resized() sets it from the box's own width; the
        // height is what the box needs to make room for the field.
        m_field.setSize(0, fieldHeight);
        // Nameless: the box writes a component's name above it.
        addCustomComponent(&m_field);
    }

    String getAnswer() const { return m_field.getText(); }

    void resized() override
    {
        AlertWindow::resized();
        // The box keeps the size of a component it is given; its own fields span 80 % of it.
        m_field.setSize(proportionOfWidth(0.8f), fieldHeight);
    }

private:
    static constexpr int fieldHeight = 22;
    // A member, because addCustomComponent does not take ownership: the box shows the field but
    // does not delete it.
    framework::SelectionTextEditor m_field;
};
} // namespace

// Starts no browser: it records the executable, arguments and profile folder for createWebView.
// Watching the owner is what brings its moves, size and visibility changes here to be passed to
// the view.
WebBrowserComponent::WebView2::WebView2(WebBrowserComponent* owner, const File& browserExecutable,
                                        const StringArray& browserArguments)
    : ComponentMovementWatcher(owner),
      m_owner(owner),
      m_browserExecutable(browserExecutable),
      m_userDataFolder(devtools::getBrowserProfileFolder().getFullPathName()),
      m_browserArguments(browserArguments)
{
    setName("WebBrowserComponent::WebView2");
    setWantsKeyboardFocus(true);
    // Being opaque obliges paint() to cover the whole area each time, which its white fill does
    // even when there is no frame.
    setOpaque(true);
}

WebBrowserComponent::WebView2::~WebView2()
{
    stopTimer();
    // A waiting navigation has the wait cursor on display. Each show must be matched by one hide,
    // or the cursor would outlive this component.
    if (m_hasPendingURL)
        MouseCursor::hideWaitCursor();
    // The view goes first, since its callbacks hold a plain pointer to this object; then a
    // creation still under way, and last the environment both came from.
    m_webView.reset();
    m_creation.reset();
    m_environment.reset();
}

// Gives null for a failed view even though m_webView still holds it. The failed object is kept on
// purpose: browserFailed reads the page address from it, and the creation callback tells a failed
// restart from a failed first start by its presence.
devtools::WebViewController* WebBrowserComponent::WebView2::getWebView() const noexcept
{
    return m_webView != nullptr && !m_webView->hasFailed() ? m_webView.get() : nullptr;
}

//==============================================================================
void WebBrowserComponent::WebView2::createWebView()
{
    // One creation at a time: a second call while the first is unanswered would replace m_creation
    // and with it the request under way.
    if (m_creating)
        return;
    File(m_userDataFolder).createDirectory();
    debugLog("CreateCoreWebView2EnvironmentWithOptions");
    // A working environment is reused for later views; one that has failed is replaced here, which
    // is how a restart gets a new browser.
    if (m_environment == nullptr || m_environment->hasFailed())
    {
        // Downloads the pages start are the session's to hear of.
        auto downloadsListener = [services = m_owner->getServices()]
        { return MessageTarget(services != nullptr ? services->getSessionListener() : nullptr); };
        // The executable that the program's own search finds uses the shared environment, while
        // any other path starts one of its own. The listener is looked up at each download, so a
        // session listener set later is still found.
        m_environment =
            m_browserExecutable == devtools::findChromiumExecutable()
                ? devtools::WebViewEnvironment::getShared(m_browserArguments, downloadsListener)
                : devtools::WebViewEnvironment::start(m_browserExecutable, m_browserArguments, downloadsListener);
    }
    // Set after the environment exists and before the controller is asked for. An exception while
    // starting the environment therefore leaves it false, which restartBrowser reads as a restart
    // that did not get under way.
    m_creating = true;
    m_failure.clear();
    debugLog("CreateCoreWebView2Controller");
    // The answer may come after this component is deleted; the safe pointer is then null and the
    // callback does nothing.
    Component::SafePointer<WebView2> self(this);
    m_creation = m_environment->createController(
        [self](std::unique_ptr<devtools::WebViewController> controller, const String& error)
        {
            if (self != nullptr)
                self->OnCreateWebViewControllerCompleted(std::move(controller), error);
        });
}

// Ends the creation begun by createWebView. On success the new view replaces any failed one, gets
// its callbacks, and is sized and shown before the waiting navigation starts. On failure the path
// depends on whether a view was ever had.
void WebBrowserComponent::WebView2::OnCreateWebViewControllerCompleted(
    std::unique_ptr<devtools::WebViewController> controller, const String& error)
{
    m_creating = false;
    m_creation.reset();
    if (controller == nullptr)
    {
        debugLog("Failure - OnCreateWebViewControllerCompleted::" + error);
        // A runtime that never gave a view did not start: the owner moves to its second engine.
        if (m_webView == nullptr)
        {
            // Recorded before the owner is told, so that the reason can already be read while it
            // changes engines. Nothing of this object is used after that call.
            m_failure = error;
            m_owner->primaryEngineFailedToStart();
            return;
        }
        // A view existed before, so this was a restart that failed: it is handled like a browser
        // that ended.
        browserFailed(error);
        return;
    }
    debugLog("OnCreateWebViewControllerCompleted - get_CoreWebView2::result: S_OK");
    // Destroys the failed view of an earlier browser, if there was one, together with its
    // callbacks.
    m_webView = std::move(controller);
    auto* view = m_webView.get();
    // From here on the program's own requests name the engine, as the system browser's would.
    if (const auto agent = view->getUserAgent(); agent.isNotEmpty())
        setSystemUserAgent(agent);
    // These callbacks may capture this directly, without a safe pointer, because the view they sit
    // on belongs to this object and is destroyed in its destructor.
    view->onNavigationStarting = [this](auto& args) { OnNavigationStartingEvent(args); };
    view->onContentLoading = [this](const String& uri) { OnContentLoadingEvent(uri); };
    view->onNavigationCompleted = [this](bool ok, const String& error) { OnNavigationCompletedEvent(ok, error); };
    view->onDocumentTitleChanged = [this] { OnDocumentTitleChangedEvent(); };
    view->onHistoryChanged = [this] { OnHistoryChangedEvent(); };
    view->onNewWindowRequested = [this](auto& args) { OnNewWindowRequestedEvent(args); };
    view->onOpenWindow = [this](const String& uri) { m_owner->openNewWindow(uri); };
    view->onWebResourceRequested = [this](auto& args) { OnWebResourceRequestedEvent(args); };
    view->onFrame = [this](const Image& frame)
    {
        // Frames queue here and paint() takes one for each paint, so a short burst is shown in
        // order instead of collapsing into its last frame.
        m_waitingFrames.push_back(frame);
        if (m_waitingFrames.size() > maxWaitingFrames)
        {
            // The oldest frame goes, which bounds both the memory held and how far the picture can
            // lag behind the page. m_framesSkipped counts these losses.
            m_waitingFrames.pop_front();
            ++m_framesSkipped;
        }
        repaint();
        // On the screen now rather than at the window's next repaint tick, which comes at most at
        // the display's rate and later on a busy machine: a page animating at that rate would fall
        // behind it and have frames passed over. A paint still on its way to the display holds
        // this one back to that tick.
        if (auto* peer = getPeer())
            peer->performAnyPendingRepaintsNow();
    };
    view->onScriptDialog = [this](const auto& dialog) { showScriptDialog(dialog); };
    view->onCursorChanged = [this](MouseCursor::StandardCursorType type) { setMouseCursor(type); };
    view->onFailed = [this](const String& reason) { browserFailed(reason); };
    // Changes of size and visibility made before the view existed did not reach it, so the present
    // state is handed over now, ahead of the navigation, and the page is laid out at the right
    // size from the start.
    applyBounds();
    view->setVisible(isShowing());
    startPendingNavigation();
}

// Goes to the address at once with a working view; otherwise the request waits, and after a
// failure a new browser is started for it. One request can wait at a time.
void WebBrowserComponent::WebView2::navigate(const String& url, const StringArray* headers)
{
    // Set before the view is told to navigate, as OnWebResourceRequestedEvent reads these lines
    // for the resulting requests. A null pointer clears the lines of the previous navigation.
    m_extraHeaders = headers != nullptr ? *headers : StringArray();
    if (auto* view = getWebView())
    {
        debugLog("m_pImpl->m_webView->Navigate: " + url);
        view->navigate(url);
        return;
    }
    // No nested message loop: the request waits for the view, for a bounded time.
    if (!m_hasPendingURL)
        MouseCursor::showWaitCursor();
    // A later request takes the place of one still waiting, and startTimer gives it the full
    // waiting time again. The wait cursor was shown for the first one and is not shown twice.
    m_pendingURL = url;
    m_hasPendingURL = true;
    startTimer(navigationWaitMs);
    // Only a failed engine is started from here, and only with a native window present; a creation
    // already under way will pick up the waiting address by itself.
    if (hasFailed() && !m_creating && getPeer() != nullptr)
    {
        try
        {
            createWebView();
        }
        catch (const std::exception& e)
        {
            // The request is left waiting after an exception, and timerCallback or browserFailed
            // clears it away.
            writeLogLine("WebView2::navigate: " + String(e.what()));
        }
    }
}

// Called once a new view is ready. It does nothing when no request is waiting, for instance when
// the wait has already timed out.
void WebBrowserComponent::WebView2::startPendingNavigation()
{
    if (!m_hasPendingURL)
        return;
    stopTimer();
    MouseCursor::hideWaitCursor();
    // Cleared before navigate: should the view have failed meanwhile, navigate then sees a fresh
    // request and shows the wait cursor again, keeping shows and hides in step.
    m_hasPendingURL = false;
    // The waiting request's headers must be given again, because navigate with a null pointer
    // would empty m_extraHeaders. The copy keeps the source apart from the member being assigned.
    const StringArray headers = m_extraHeaders;
    navigate(m_pendingURL, &headers);
}

// Runs when the view reports its end or a restart gives no view. It records the reason, blanks the
// picture, drops a waiting request and tries a restart; the user is told only if that does not get
// under way.
void WebBrowserComponent::WebView2::browserFailed(const String& failure)
{
    // A dead browser is a failed engine: the next request starts a new one. This is the one place
    // that learns of a browser that gave a view and then ended (or failed to come back after that).
    m_failure = failure;
    writeLogLine("WebView2: " + failure);
    // Without its last frame and the queued ones the component paints white, so a dead page does
    // not look alive.
    m_frame = {};
    m_waitingFrames.clear();
    // The page the user was looking at, or the one on its way: a restarted browser shows it again.
    const String shown = m_hasPendingURL ? m_pendingURL : m_webView != nullptr ? m_webView->getSource() : String();
    // A navigation waiting for the view would only time out: it is dropped now, and the user told.
    if (m_hasPendingURL)
    {
        // The address was copied into shown beforehand. restartBrowser issues it as a new request,
        // with its own timer and wait cursor, so the old ones must end here.
        stopTimer();
        MouseCursor::hideWaitCursor();
        m_hasPendingURL = false;
        writeLogLine("WebView2::navigate: the browser failed; not loaded: " + m_pendingURL);
    }
    m_owner->repaint();
    repaint();

    if (restartBrowser(shown))
        return;
    // The environment decides through takeFailureReport whether this failure is to be told here;
    // on a false answer no box appears.
    if (m_environment == nullptr || !m_environment->takeFailureReport())
        return;
    showFailureBox(m_owner->getServices(),
                   failureMessage(m_environment->getBrowserReason(), m_environment->getFailure()));
}

// Loads the address again in a new browser and returns whether a creation is under way. It relies
// on browserFailed having recorded the failure first, because navigate starts a browser only when
// hasFailed() holds.
bool WebBrowserComponent::WebView2::restartBrowser(const String& shown)
{
    // One restart for a browser that ended; one that ends again soon after (a page that crashes
    // it each time) is told to the user instead, and the next page starts another.
    const auto now = Time::getMillisecondCounter();
    // Refused without an address, during a creation, without a native window, or too soon. After a
    // restart at 10000 ms, a failure at 10000 + restartWindowMs - 1 is refused and one at 10000 +
    // restartWindowMs gets another restart.
    if (shown.isEmpty() || m_creating || getPeer() == nullptr
        || (m_lastRestartMs.has_value() && now - *m_lastRestartMs < restartWindowMs))
        return false;
    // Stamped before the attempt, so an attempt that fails counts as well and cannot lead to an
    // endless run of restarts.
    m_lastRestartMs = now;
    writeLogLine("WebView2: restarting the browser for " + shown);
    const StringArray headers = m_extraHeaders;
    navigate(shown, &headers);
    // Not under way means the new browser could not even be started: the user hears of it.
    return m_creating;
}

// Returns without waiting for the user on both paths. Without services the framework's own box is
// used, so the message still appears.
void WebBrowserComponent::WebView2::showFailureBox(AppServices* services, const String& message)
{
    if (auto* app = services)
        app->showMessageBoxAsync(MessageBoxIconType::WarningIcon, dialogTitle(), message, {}, nullptr, nullptr);
    else
        AlertWindow::showMessageBoxAsync(MessageBoxIconType::WarningIcon, dialogTitle(), message, "Okay");
}

// Prefers the browser's own words. Otherwise it cuts the cause out of the failure text: "view lost
// (process gone; it ended with code 1)" gives "ended with code 1", the part between "; it " and
// the last closing bracket. A text without "; it " adds nothing to the first sentence.
String WebBrowserComponent::WebView2::failureMessage(const String& browserReason, const String& failure)
{
    String text = "The web browser has stopped, so pages cannot be shown.";
    if (browserReason.isNotEmpty())
        text << "\n\nThe browser said: " << browserReason;
    else if (const auto how =
                 failure.fromFirstOccurrenceOf("; it ", false, false).upToLastOccurrenceOf(")", false, false);
             how.isNotEmpty())
        text << "\n\nThe browser process " << how << ".";
    return text;
}

// The end of the bounded wait: the request is dropped and logged, with no box. A view that arrives
// later finds nothing waiting and loads no page.
void WebBrowserComponent::WebView2::timerCallback()
{
    stopTimer();
    if (!m_hasPendingURL)
        return;
    MouseCursor::hideWaitCursor();
    m_hasPendingURL = false;
    writeLogLine("WebView2::navigate: no view after " + String(navigationWaitMs) + " ms; not loaded: " + m_pendingURL);
}

//==============================================================================
void WebBrowserComponent::WebView2::applyBounds()
{
    // The size is the owner's in logical units, with the display scale passed beside it. With no
    // view yet there is nothing to do, as the creation callback calls this again.
    if (m_webView != nullptr)
        m_webView->setBounds(m_owner->getWidth(), m_owner->getHeight(),
                             Component::getApproximateScaleFactorForComponent(this));
}

void WebBrowserComponent::WebView2::componentMovedOrResized(bool, bool)
{
    applyBounds();
}

void WebBrowserComponent::WebView2::componentVisibilityChanged()
{
    m_owner->visibilityChanged();
    // isShowing() also takes the parents and a minimised window into account, so a view inside a
    // hidden parent is told it is hidden.
    if (m_webView != nullptr)
        m_webView->setVisible(isShowing());
}

void WebBrowserComponent::WebView2::paint(Graphics& g)
{
    // Each paint shows the next frame that came; the one after it asks for the next paint.
    if (!m_waitingFrames.empty())
    {
        // With three frames waiting, this paint shows the first and asks for another, and two more
        // paints empty the queue. With none waiting, the last frame is drawn again.
        m_frame = std::move(m_waitingFrames.front());
        m_waitingFrames.pop_front();
        if (!m_waitingFrames.empty())
            repaint();
    }
    g.fillAll(Colours::white);
    if (m_frame.isValid())
    {
        // The frame is in the view's pixels: 1600 wide on a component 800 wide gives 2, so it is
        // drawn at half size. The lower limits prevent a division by zero for an empty component.
        // The width ratio serves both directions, so a frame from before a resize keeps its
        // proportions.
        const float scale = jmax(0.01f, (float) m_frame.getWidth() / (float) jmax(1, getWidth()));
        g.drawImageTransformed(m_frame, AffineTransform::scale(1.0f / scale));
    }
}

//==============================================================================
void WebBrowserComponent::WebView2::mouseMove(const MouseEvent& e)
{
    // The page gets the event in this component's coordinates, the owner the same event converted
    // to its own. The other mouse handlers follow this pattern.
    if (auto* view = getWebView())
        view->sendMouse("mouseMoved", e);
    m_owner->mouseMove(e.getEventRelativeTo(m_owner));
}

void WebBrowserComponent::WebView2::mouseEnter(const MouseEvent& e)
{
    m_owner->mouseEnter(e.getEventRelativeTo(m_owner));
}

void WebBrowserComponent::WebView2::mouseExit(const MouseEvent& e)
{
    m_owner->mouseExit(e.getEventRelativeTo(m_owner));
}

void WebBrowserComponent::WebView2::mouseDown(const MouseEvent& e)
{
    // Without the focus, the keys typed after a click would not arrive at keyPressed. Gaining it
    // also leads to focusGained, which gives the page its focus.
    grabKeyboardFocus();
    if (auto* view = getWebView())
        view->sendMouse("mousePressed", e);
    m_owner->mouseDown(e.getEventRelativeTo(m_owner));
}

void WebBrowserComponent::WebView2::mouseDrag(const MouseEvent& e)
{
    // The page knows no separate drag: it is a move with a button held, and the event carries the
    // buttons.
    if (auto* view = getWebView())
        view->sendMouse("mouseMoved", e);
    m_owner->mouseDrag(e.getEventRelativeTo(m_owner));
}

void WebBrowserComponent::WebView2::mouseUp(const MouseEvent& e)
{
    if (auto* view = getWebView())
        view->sendMouse("mouseReleased", e);
    m_owner->mouseUp(e.getEventRelativeTo(m_owner));
}

void WebBrowserComponent::WebView2::mouseDoubleClick(const MouseEvent& e)
{
    // Goes to the owner alone, since the page has already been sent the presses and releases that
    // make up the double click.
    m_owner->mouseDoubleClick(e.getEventRelativeTo(m_owner));
}

// Goes to the page alone. Not calling the base method matters, because that would pass the wheel
// on to the parent, and a scrollable parent would move along with the page.
void WebBrowserComponent::WebView2::mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel)
{
    if (auto* view = getWebView())
        view->sendMouse("mouseWheel", e, wheel.deltaX, wheel.deltaY);
}

// The key goes on to the owner and the components above it as the framework passes any key up
// from here: handing it to the owner as well would give it to the owner twice.
bool WebBrowserComponent::WebView2::keyPressed(const KeyPress& key)
{
    auto* view = getWebView();
    if (view == nullptr)
        return false;
    const auto mods = key.getModifiers();
    // Raised to upper case so that the comparisons below hold whichever case the key code comes
    // in.
    const juce_wchar letter = CharacterFunctions::toUpperCase((juce_wchar) key.getKeyCode());
    // With Alt held as well, the combination is not a clipboard shortcut and reaches the page as
    // an ordinary key.
    const bool shortcut = mods.isCtrlDown() && !mods.isAltDown();
    // The headless page has no system clipboard: copy, cut and paste go through ours.
    if (shortcut && (letter == 'C' || letter == 'X'))
        view->readSelection(letter == 'X',
                            [](const String& text)
                            {
                                // Runs when the page has answered. Copying with nothing selected
                                // leaves the clipboard's present content alone.
                                if (text.isNotEmpty())
                                    SystemClipboard::copyTextToClipboard(text);
                            });
    else if (shortcut && letter == 'V')
        view->insertText(SystemClipboard::getTextFromClipboard());
    else
        view->sendKey(key);
    // False even for a key the page or the clipboard has used; true would end its way up to the
    // owner.
    return false;
}

void WebBrowserComponent::WebView2::focusGained(FocusChangeType)
{
    debugLog(getName() + "::Component::focusGained");
    if (auto* view = getWebView())
        view->setFocus(true);
}

void WebBrowserComponent::WebView2::focusLost(FocusChangeType)
{
    debugLog(getName() + "::Component::focusLost");
}

// Shows a page's alert, question or prompt without blocking, and answers the page when the box
// closes. An alert has OK alone, every other type has Cancel too, and a prompt also has the answer
// field.
void WebBrowserComponent::WebView2::showScriptDialog(const devtools::WebViewScriptDialog& dialog)
{
    const bool question = dialog.type != "alert";
    auto* box = dialog.type == "prompt"
                    ? new PromptBox(dialog.message, dialog.defaultText, this)
                    : new framework::ScaledAlertWindow(
                        dialogTitle(), dialog.message,
                        question ? MessageBoxIconType::QuestionIcon : MessageBoxIconType::InfoIcon, this);
    box->addButton("OK", 1, KeyPress(KeyPress::returnKey));
    if (question)
        box->addButton("Cancel", 0, KeyPress(KeyPress::escapeKey));
    Component::SafePointer<WebView2> self(this);
    Component::SafePointer<AlertWindow> safeBox(box);
    // The final argument makes the framework delete the box once it is dismissed. The callback
    // runs before that, so the typed answer can still be read.
    box->enterModalState(true,
                         ModalCallbackFunction::create(
                             [self, safeBox](int result)
                             {
                                 // Null for a box without an answer field, and also if the box is
                                 // already gone; the text sent is then empty.
                                 auto* prompt = dynamic_cast<PromptBox*>(safeBox.getComponent());
                                 const String text = prompt != nullptr ? prompt->getAnswer() : String();
                                 // The component may have been deleted, or its view may have
                                 // failed, while the box was open; the answer then has nowhere to
                                 // go and is dropped. Only the OK button's 1 counts as acceptance.
                                 if (self != nullptr)
                                     if (auto* view = self->getWebView())
                                         view->answerScriptDialog(result == 1, text);
                             }),
                         true);
}

//==============================================================================
// Page events

String WebBrowserComponent::WebView2::requestHeadersToText(const StringPairArray& headers)
{
    // Two headers A and B with values 1 and 2 become [{"name": "A", "value": "1"}, {"name": "B",
    // "value": "2"}], and no headers become [].
    String text = "[";
    for (int i = 0; i < headers.size(); ++i)
    {
        if (i > 0)
            text << ", ";
        text << "{\"name\": \"" << headers.getAllKeys()[i] << "\", \"value\": \"" << headers.getAllValues()[i] << "\"}";
    }
    return text + "]";
}

void WebBrowserComponent::WebView2::OnNavigationStartingEvent(devtools::WebViewNavigationStarting& args)
{
    // Kept in a member because OnNewWindowRequestedEvent reports this same text: a new window is
    // described to the owner with the headers of the latest navigation.
    m_requestHeadersText = requestHeadersToText(args.headers);
    // The owner's true means that the load may go on, hence the negation. The last argument tells
    // it whether a new window is meant.
    args.cancel = !m_owner->pageAboutToLoad(args.uri, m_requestHeadersText, false);
}

void WebBrowserComponent::WebView2::OnNewWindowRequestedEvent(devtools::WebViewNewWindowRequest& args)
{
    args.handled = !m_owner->pageAboutToLoad(args.uri, m_requestHeadersText, true);
}

void WebBrowserComponent::WebView2::OnContentLoadingEvent(const String& uri)
{
    m_owner->pageStartedLoading(uri);
}

void WebBrowserComponent::WebView2::OnNavigationCompletedEvent(bool isSuccess, const String& errorText)
{
    if (isSuccess)
    {
        // The title is the one stored by the latest title event, while the address is asked from
        // the view now, so after a redirect it is the final one. A failed load is logged and does
        // not reach the owner.
        m_owner->pageFinishedLoading(m_webView->getSource(), m_documentTitle);
        debugLog("OnNavigationCompletedEvent success");
    }
    else
        debugLog("OnNavigationCompletedEvent error: " + webErrorStatusName(errorText));
}

void WebBrowserComponent::WebView2::OnDocumentTitleChangedEvent()
{
    m_documentTitle = m_webView->getDocumentTitle();
    debugLog("page title: " + m_documentTitle);
}

void WebBrowserComponent::WebView2::OnHistoryChangedEvent()
{
    m_canGoBack = m_webView->canGoBack();
    m_canGoForward = m_webView->canGoForward();
}

void WebBrowserComponent::WebView2::OnWebResourceRequestedEvent(devtools::WebViewResourceRequest& args)
{
    // Every document the view loads carries the lines, whoever started its navigation and
    // wherever it goes, until the next navigation of the program replaces them.
    for (const auto& line : m_extraHeaders)
    {
        // A line break inside a line would split it into more than one header, so such a line is
        // left out whole.
        if (line.containsAnyOf("\r\n"))
            continue;
        // "X-Id: 5" gives the name "X-Id" and the value " 5", space included. A line without a
        // colon becomes a name with an empty value, and one that starts with a colon has no name
        // and is skipped.
        const String name = line.upToFirstOccurrenceOf(":", false, false);
        const String value = line.fromFirstOccurrenceOf(":", false, false);
        if (name.isNotEmpty())
            args.setHeader(name, value);
    }
}

// Turns Chromium's error text into a WebView2 status name for the log. Several errors can share a
// status, such as both timeouts; a text not in the table gives UNKNOWN with the text itself in
// brackets.
String WebBrowserComponent::WebView2::webErrorStatusName(const String& errorText)
{
    static const std::pair<const char*, const char*> statuses[] = {
        { "net::ERR_CERT_COMMON_NAME_INVALID", "CERTIFICATE_COMMON_NAME_IS_INCORRECT" },
        { "net::ERR_CERT_DATE_INVALID", "CERTIFICATE_EXPIRED" },
        { "net::ERR_BAD_SSL_CLIENT_AUTH_CERT", "CLIENT_CERTIFICATE_CONTAINS_ERRORS" },
        { "net::ERR_CERT_REVOKED", "CERTIFICATE_REVOKED" },
        { "net::ERR_CERT_AUTHORITY_INVALID", "CERTIFICATE_IS_INVALID" },
        { "net::ERR_CERT_INVALID", "CERTIFICATE_IS_INVALID" },
        { "net::ERR_ADDRESS_UNREACHABLE", "SERVER_UNREACHABLE" },
        { "net::ERR_TIMED_OUT", "TIMEOUT" },
        { "net::ERR_CONNECTION_TIMED_OUT", "TIMEOUT" },
        { "net::ERR_INVALID_RESPONSE", "ERROR_HTTP_INVALID_SERVER_RESPONSE" },
        { "net::ERR_EMPTY_RESPONSE", "ERROR_HTTP_INVALID_SERVER_RESPONSE" },
        { "net::ERR_CONNECTION_ABORTED", "CONNECTION_ABORTED" },
        { "net::ERR_CONNECTION_RESET", "CONNECTION_RESET" },
        { "net::ERR_INTERNET_DISCONNECTED", "DISCONNECTED" },
        { "net::ERR_CONNECTION_REFUSED", "CANNOT_CONNECT" },
        { "net::ERR_CONNECTION_FAILED", "CANNOT_CONNECT" },
        { "net::ERR_NAME_NOT_RESOLVED", "HOST_NAME_NOT_RESOLVED" },
        { "net::ERR_ABORTED", "OPERATION_CANCELED" },
        { "net::ERR_TOO_MANY_REDIRECTS", "REDIRECT_FAILED" },
        { "net::ERR_UNSAFE_REDIRECT", "REDIRECT_FAILED" },
        { "net::ERR_UNEXPECTED", "UNEXPECTED_ERROR" },
    };
    for (const auto& [error, status] : statuses)
        if (errorText == error)
            return "COREWEBVIEW2_WEB_ERROR_STATUS_" + String(status);
    return "COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN (" + errorText + ")";
}

//==============================================================================
// Cookies and cache

String WebBrowserComponent::WebView2::getBaseDomain(const String& text)
{
    int start = 0;
    const int colon = text.indexOfChar(':');
    if (colon > 0
        && text.substring(0, colon).containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        start = colon + 1;
    while (start < text.length() && text[start] == '/')
        ++start;
    String domain = text.substring(start);
    const int stop = domain.indexOfAnyOf("/:");
    if (stop >= 0)
        domain = domain.substring(0, stop);
    const auto labels = StringArray::fromTokens(domain, ".", "");
    // A single label gets a leading dot, "localhost" becoming ".localhost". An empty text gives
    // ".", because StringArray returns an empty string for an index out of range.
    if (labels.size() < 2)
        return "." + labels[labels.size() - 1];
    return labels[labels.size() - 2] + "." + labels[labels.size() - 1];
}

// The return value is always empty: the browser answers later, and a matching cookie goes to the
// owner through cookieReceived.
String WebBrowserComponent::WebView2::getCookies(const String& url, const String& cookieName)
{
    auto* view = getWebView();
    if (view == nullptr)
        return {};
    // Stored before the call, so the request is already on the list when its answer is handled.
    m_pendingCookieRequests.push_back(StringArray { url, cookieName });
    const String params = "{\"urls\":" + JSON::toString(Array<var> { var(url) }, true) + "}";
    Component::SafePointer<WebView2> self(this);
    view->callDevToolsProtocolMethod("Network.getCookies", params,
                                     [self](bool ok, const String& result)
                                     {
                                         if (self != nullptr)
                                             self->OnCallDevToolsProtocolMethodCompleted(ok, result);
                                     });
    return {};
}

// An answer does not say which request it belongs to, so its cookies are compared with all the
// requests waiting. A request without a match stays on the list, and a later answer can still meet
// it.
void WebBrowserComponent::WebView2::OnCallDevToolsProtocolMethodCompleted(bool ok, const String& resultJson)
{
    if (!ok)
    {
        debugLog("Failure - OnCallDevToolsProtocolMethodCompleted::" + String(__LINE__));
        return;
    }
    if (resultJson.isEmpty())
        return;
    var result;
    if (JsonReader::parse(resultJson, result).failed() || !result.isObject())
        return;
    std::vector<bool> answered(m_pendingCookieRequests.size(), false);
    if (auto* cookies = result["cookies"].getArray())
        for (const auto& cookie : *cookies)
        {
            const String domain = cookie["domain"].toString(), name = cookie["name"].toString(),
                         value = cookie["value"].toString();
            for (size_t i = 0; i < m_pendingCookieRequests.size(); ++i)
            {
                const auto& request = m_pendingCookieRequests[i];
                if (getBaseDomain(domain) == getBaseDomain(request[0]) && name == request[1])
                {
                    answered[i] = true;
                    m_owner->cookieReceived(domain, name, value);
                }
            }
        }
    // The callbacks may have added requests of their own; those stay.
    for (size_t i = answered.size(); i-- > 0;)
        if (answered[i])
            m_pendingCookieRequests.erase(m_pendingCookieRequests.begin() + (std::ptrdiff_t) i);
}

// Clears all cookies for an empty filter, otherwise those whose domain contains it. done may be
// empty; without a view it runs before this method returns, otherwise from the browser's answer.
void WebBrowserComponent::WebView2::clearCookies(const String& filter, std::function<void()> done)
{
    auto* view = getWebView();
    if (view == nullptr)
    {
        if (done)
            done();
        return;
    }
    auto logResult = [](bool, const String& result) { debugLog("clearBrowserCookies: " + result); };
    if (filter.isEmpty())
    {
        view->callDevToolsProtocolMethod("Network.clearBrowserCookies", "{}",
                                         [logResult, done](bool ok, const String& result)
                                         {
                                             logResult(ok, result);
                                             if (done)
                                                 done();
                                         });
        return;
    }
    // Every cookie whose domain holds the filter goes, those of the site's subdomains too; the
    // browser's own method for it would clear every site's. done runs once the last is deleted.
    Component::SafePointer<WebView2> self(this);
    view->callDevToolsProtocolMethod("Network.getAllCookies", "{}",
                                     [self, filter, logResult, done](bool ok, const String& resultJson)
                                     {
                                         // Looked up again, since the component may have been
                                         // deleted or the view may have failed before the list
                                         // arrived.
                                         auto* target = self != nullptr ? self->getWebView() : nullptr;
                                         var result;
                                         Array<var> chosen;
                                         if (ok && target != nullptr && JsonReader::parse(resultJson, result).wasOk())
                                             if (auto* cookies = result["cookies"].getArray())
                                                 for (const auto& cookie : *cookies)
                                                     if (cookie["domain"].toString().contains(filter))
                                                         chosen.add(cookie);
                                         // Also reached when the call failed, the view is gone or
                                         // the answer could not be read. done has to run here, as
                                         // no deletion will follow to run it.
                                         if (chosen.isEmpty())
                                         {
                                             logResult(ok, ok ? String("no cookie of ") + filter : resultJson);
                                             if (done)
                                                 done();
                                             return;
                                         }
                                         // Shared by the callbacks and set to the full number
                                         // before the first deletion is sent, so an early answer
                                         // cannot bring it to zero too soon. For three cookies it
                                         // goes 2, 1, 0, and the last answer runs done; a failed
                                         // deletion counts as well.
                                         auto remaining = std::make_shared<int>(chosen.size());
                                         for (const auto& cookie : chosen)
                                         {
                                             // Name, domain and path together pick out one cookie;
                                             // by name alone, cookies of other domains or paths
                                             // could not be told apart.
                                             DynamicObject::Ptr which = new DynamicObject;
                                             for (const char* key : { "name", "domain", "path" })
                                                 which->setProperty(key, cookie[key]);
                                             target->callDevToolsProtocolMethod(
                                                 "Network.deleteCookies", JSON::toString(var(which.get()), true),
                                                 [logResult, done, remaining](bool deleted, const String& answer)
                                                 {
                                                     logResult(deleted, answer);
                                                     if (--*remaining == 0 && done)
                                                         done();
                                                 });
                                         }
                                     });
}

void WebBrowserComponent::WebView2::clearCache()
{
    // Without a view the request is dropped, not kept for later, and the outcome goes to the log
    // alone.
    if (auto* view = getWebView())
        view->callDevToolsProtocolMethod("Network.clearBrowserCache", "{}",
                                         [](bool, const String& result) { debugLog("clearBrowserCache: " + result); });
}
} // namespace tavesk
