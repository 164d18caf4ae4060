// The toolbar band's mouse gestures: a horizontal drag scrolls the toolbar and cancels the click
// of the component it started on, and events over an inline view laid over the page are that
// view's.
#include "ui/MainComponent.h"

#include "core/DiagnosticLog.h"

namespace tavesk
{
Component* MainComponent::inlineViewUnder(const MouseEvent& event) const
{
    const auto onScreen = event.eventComponent != nullptr
                              ? event.eventComponent->localPointToGlobal(event.position).roundToInt()
                              : event.getScreenPosition();
    for (auto* view : { m_drawView.get(), m_syncView.get() })
        if (view != nullptr && view->getScreenBounds().contains(onScreen))
            return view;
    return nullptr;
}

void MainComponent::mouseMove(const MouseEvent& event)
{
    if (auto* view = inlineViewUnder(event))
        view->mouseMove(event.getEventRelativeTo(view));
}

void MainComponent::mouseWheelMove(const MouseEvent& event, const MouseWheelDetails& wheel)
{
    if (auto* view = inlineViewUnder(event))
        view->mouseWheelMove(event.getEventRelativeTo(view), wheel);
}

void MainComponent::mouseDown(const MouseEvent& event)
{
    if (auto* view = inlineViewUnder(event))
    {
        view->mouseDown(event.getEventRelativeTo(view));
        return;
    }
    // A press while an address is being typed belongs to the editor.
    if (isEditingAddress())
        return;
    m_mouseDownComponent = event.eventComponent;
}

void MainComponent::mouseDrag(const MouseEvent& event)
{
    if (auto* view = inlineViewUnder(event))
    {
        view->mouseDrag(event.getEventRelativeTo(view));
        return;
    }
    if (auto* label = addressLabel(); label != nullptr && label->isBeingEdited())
        return;

    const int dx = event.getDistanceFromDragStartX();
    if (isDebugLogging())
        debugLog("MainComponent::mouseDrag: " + String(dx) + ", " + String(event.getDistanceFromDragStartY()));

    // Half a button's size: a shorter drag still clicks what it started on.
    const int threshold = getButtonSize(m_services) / 2;
    if (-threshold <= dx && dx <= threshold)
        return;

    m_dragging = true;
    const auto view = m_toolbarViewport->getViewPosition();
    m_toolbarViewport->setViewPosition(view.x - dx / 2, view.y);

    // A button released while disabled does not click.
    if (m_mouseDownComponent != nullptr && m_mouseDownComponent->isEnabled())
        m_mouseDownComponent->setEnabled(false);
}

void MainComponent::mouseUp(const MouseEvent& event)
{
    if (auto* view = inlineViewUnder(event))
    {
        view->mouseUp(event.getEventRelativeTo(view));
        return;
    }
    if (!m_dragging)
        return;
    // Whatever has the focus now, the component a drag disabled is given back.
    m_dragging = false;
    if (m_mouseDownComponent != nullptr && !m_mouseDownComponent->isEnabled())
        m_mouseDownComponent->setEnabled(true);
    m_mouseDownComponent = nullptr;
}
} // namespace tavesk
