/*
 * Stands between a web view and the session. Page events and, while the pointer is shared, mouse
 * input go out through the owner's page hooks; addresses come in by direct call or by posted
 * message, and both ways meet in browseTo, which adds the identifying header. The hooks are looked
 * up again for each event instead of being kept, so a controller that appears or goes between
 * events is taken into account.
 */
#include "browser/BrowserComponent.h"
#include "browser/WebView2.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "framework/HelpCursor.h"

namespace tavesk
{
BrowserComponent::BrowserComponent(Component* owner, const StringArray& browserArguments, const String& minimumVersion,
                                   AppServices* services)
    : WebBrowserComponent(browserArguments, minimumVersion, services), m_owner(owner)
{
}

StringArray BrowserComponent::browserArgumentsFor(bool noHardwareAcceleration)
{
    StringArray arguments;
    if (noHardwareAcceleration)
        arguments.add("--disable-gpu");
    arguments.add("--disable-features=msSmartScreenProtection");
    return arguments;
}

String BrowserComponent::identifyingHeader(const String& company, const String& version)
{
    // Company "Abc" and version "1.2" give "X-UA-Custom: Abc v1.2"; without services the version
    // is empty and the line ends in " v".
    return "X-UA-Custom: " + company + " v" + version;
}

void BrowserComponent::browseTo(const String& url)
{
    debugLog("BrowserComponent::browseTo: " + url);
    auto* app = getServices();
    const StringArray headers { identifyingHeader(currentConfiguration()->getString("COMPANY"),
                                                  app != nullptr ? app->getApplicationVersion() : String()) };
    goToURL(url, &headers);
}

void BrowserComponent::handleMessage(const Message& message)
{
    auto* command = dynamic_cast<const VQMessage*>(&message);
    if (command == nullptr)
        return;
    // What other ids carry is freed with the message by the deleter it was posted with.
    if (command->id == BROWSETO)
    {
        auto url = command->take1<String>();
        if (url == nullptr)
            return;
        debugLog("BrowserComponent::BROWSETO: " + *url);
        browseTo(*url);
    }
    else if (command->id != 1)
    {
        debugLog("BrowserComponent::handleMessage::default");
    }
}

PageHooks* BrowserComponent::hooks() const
{
    // The cast gives null both for a null owner and for one that is no PageViewOwner, so callers
    // need to test only the result.
    auto* owner = dynamic_cast<PageViewOwner*>(m_owner);
    return owner != nullptr ? owner->getPageHooks() : nullptr;
}

bool BrowserComponent::pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest)
{
    auto* controller = hooks();
    // With hooks present the controller decides: its false keeps the page from loading.
    return controller == nullptr || controller->pageAboutToLoad(url, headers, isNewWindowRequest);
}

void BrowserComponent::pageStartedLoading(const String& url)
{
    if (auto* controller = hooks())
        controller->pageStartedLoading(url);
}

void BrowserComponent::pageFinishedLoading(const String& url, const String& title)
{
    if (auto* controller = hooks())
        controller->pageFinishedLoading(url, title);
}

void BrowserComponent::cookieReceived(const String& url, const String& name, const String& value)
{
    if (auto* controller = hooks())
        controller->setSessionCookies(url, name, value);
}

Image BrowserComponent::getPagePicture() const
{
    // At least 1 x 1, so a view without a size still gives a valid image. The pixels start
    // uncleared, and the white fill below sets them all.
    Image picture(Image::ARGB, jmax(1, getWidth()), jmax(1, getHeight()), false, SoftwareImageType());
    Graphics g(picture);
    g.fillAll(Colours::white);
    // One factor taken from the widths serves both directions and keeps the frame's proportions: a
    // frame 1600 wide in a view 800 wide is drawn at 0.5. Without a valid frame the picture stays
    // white.
    if (auto* view = getWebView2())
        if (const auto& frame = view->getLastFrame(); frame.isValid())
            g.drawImageTransformed(frame,
                                   AffineTransform::scale((float) picture.getWidth() / (float) frame.getWidth()));
    return picture;
}

float BrowserComponent::viewScale() const
{
    // The lower limit keeps the mouse handlers, which divide by this, from dividing by zero.
    return jmax(0.01f, ::tavesk::getWindowScale(getPeer()));
}

void BrowserComponent::mouseMove(const MouseEvent& e)
{
    // The pointer moved on over the page: it asks for no help.
    if (framework::isHelpCursorActive())
        framework::cancelHelpCursorMode();
    // Moves with and without a button held are shared alike, so one handler serves both.
    mouseDrag(e);
}

void BrowserComponent::mouseDrag(const MouseEvent& e)
{
    const auto position = e.getPosition();
    // Repeated events at the same spot send nothing. The position is recorded even while the
    // pointer is not shared, so once sharing starts the first message waits for a real movement.
    if (position.x == lastMouseX && position.y == lastMouseY)
        return;
    lastMouseX = position.x;
    lastMouseY = position.y;
    auto* controller = hooks();
    if (controller == nullptr || !controller->isPointerShared())
        return;
    const auto scale = viewScale();
    // At a scale of 1.5 the point (300, 150) is sent as (200, 100).
    controller->sendMouse((float) position.x / scale, (float) position.y / scale, "move", false, 0, 0, 0);
}

void BrowserComponent::mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel)
{
    // Recorded here too, so a move event at this same spot after the wheel turn is dropped as a
    // repeat.
    lastMouseX = e.getPosition().x;
    lastMouseY = e.getPosition().y;
    // The wheel is shared on the same terms as the pointer, and never as input to a shared screen:
    // scrolling one's own page must not scroll a sharer's window.
    auto* controller = hooks();
    if (controller == nullptr || !controller->isPointerShared())
        return;
    const auto scale = viewScale();
    // The first two values are wheel distances here, where a "move" carries a position.
    controller->sendMouse(wheel.deltaX / scale, wheel.deltaY / scale, "wheel", false, 0, 0, 0);
}

void BrowserComponent::visibilityChanged()
{
    // Raised above its siblings without taking the keyboard focus.
    if (isVisible())
        toFront(false);
    // The engine's view is made once the page view shows in a window, whichever change shows it.
    WebBrowserComponent::visibilityChanged();
}
} // namespace tavesk
