// Markup in the session: the markup commands, the markup messages and the "Draw" server event.
#include "session/SessionMarkup.h"
#include "session/ControllerMessageIds.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "markup/DrawComponent.h"
#include "markup/DrawController.h"
#include "ui/ColorSelectorComponent.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
// The markup menu commands.
constexpr int DRAW = 7, DRAWSYNCED = 9, UNDODRAW = 10, WHITEBOARD = 11, CHANGECOLOR = 13, FREEHAND = 15, LINE = 16,
              RECTANGLE = 17, ELLIPSE = 18, DRAWWIDTH = 19, EXITMARKUP = 20;
// A markup start chosen in the menu waits this long before DRAWON is sent; switching off is posted
// without a wait.
constexpr int drawStartDelayMs = 1000;
// The strokes of a "lines" event wait this long, so that the DRAWON posted for an "enabled" event
// just before them is handled first.
constexpr int linesReplayDelayMs = 2000;

} // namespace

// An empty setting means no saved colour. Without that check the fallback 0 would be applied as a
// colour, and 0 is fully transparent black.
SessionMarkup::SessionMarkup(MainComponent& mainComponent, AppServices& services, MarkupHost& host,
                             MessageListener& session)
    : m_mainComponent(mainComponent),
      m_services(services),
      m_host(host),
      m_session(session),
      m_drawController(std::make_unique<DrawController>(mainComponent, host))
{
    // The markup colour the user chose last time, until the server gives one.
    if (services.getSetting("drawcolor").isNotEmpty())
        m_drawController->setColour(Colour((uint32) services.getIntSetting("drawcolor", 0)));
}

// Defined here because the header only forward-declares DrawController, and the unique_ptr needs
// the complete type to delete it.
SessionMarkup::~SessionMarkup() = default;

bool SessionMarkup::isMarkupCommand(int commandId)
{
    // The numbers repeat the constants above and have to change with them. The gaps are not
    // markup: 8, 12 and 14 give false, and 12 is the snapshot, which goes to the files.
    return commandId == 7 || (commandId >= 9 && commandId <= 11) || commandId == 13
           || (commandId >= 15 && commandId <= 20);
}

// DRAW and DRAWSYNCED work as a switch and are handled before the toolbar test, since they have to
// work while the markup button is still off.
void SessionMarkup::markupCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& draw = *m_drawController;
    if (commandId == DRAW || commandId == DRAWSYNCED)
    {
        if (onAction)
            onAction(commandId == DRAW ? "Normal" : "Copy page and share with session");
        if (commandId == DRAWSYNCED)
            draw.setShareCopy(true);
        // Set for the user's own switch; onDraw posts the same DRAWON and DRAWOFF for a member's
        // event without setting it.
        draw.setAnnounce(true);
        if (!draw.isDrawing())
            new PostDelay(m_drawController.get(), DrawController::DRAWON, drawStartDelayMs, 1, 0);
        else
            m_drawController->postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
        return;
    }

    const auto* button = m_mainComponent.getToolbarButton(DrawController::drawButton);
    if (button == nullptr || !button->getToggleState())
        return;
    auto* image = draw.getDrawImage();
    switch (commandId)
    {
        case UNDODRAW:
        {
            // Undo takes away the user's strokes that carry their latest timestamp, which may be
            // several. With no image the timestamp stays 0 and the event is still sent; onDraw
            // ignores an undo with 0 where it arrives.
            const auto user = m_host.getUserName();
            const int timestamp = image != nullptr ? image->lastTimestampOf(user) : 0;
            if (image != nullptr)
            {
                image->restoreImage();
                image->removeStrokes(timestamp, user);
                image->redrawAll();
            }
            JsonObject payload;
            payload["state"] = "undodraw";
            payload["timestamp"] = timestamp;
            m_host.sendEvent("Draw", payload);
            break;
        }
        case WHITEBOARD:
        {
            if (image != nullptr)
                image->clearWhiteboard(m_host.getUserName());
            JsonObject payload;
            payload["state"] = "whiteboard";
            m_host.sendEvent("Draw", payload);
            break;
        }
        case CHANGECOLOR:
            // Nothing changes yet: the dialog sends DRAWCOLOR to the session's listener, and
            // handleMarkupMessage applies the colour.
            ColorSelectorComponent::showDialog("Select Draw Color", &m_session, &m_services);
            break;
        case FREEHAND:
        case LINE:
        case RECTANGLE:
        case ELLIPSE:
            // The tool is the distance from FREEHAND: 15 gives 0, 16 gives 1, 17 gives 2 and 18
            // gives 3. The four ids must therefore stay consecutive and in this order.
            draw.setTool(commandId - FREEHAND);
            break;
        case DRAWWIDTH:
            debugLog("Draw width");
            break;
        case EXITMARKUP:
            draw.setAnnounce(true);
            m_drawController->postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
            break;
        default:
            break;
    }
}

//==============================================================================
bool SessionMarkup::handleMarkupMessage(const VQMessage& message)
{
    switch (message.id)
    {
        case DRAWCOLOR:
        {
            // The colour travels and is saved as a signed int, so an opaque one is negative:
            // 0xffff0000 arrives as -65536. The cast to uint32 gives the same bits back, here and
            // in the constructor.
            const Colour colour((uint32) message.param1);
            m_host.setCursorColour(colour);
            m_drawController->setColour(colour);
            m_services.setSetting("drawcolor", message.param1);
            JsonObject payload;
            payload["state"] = "color";
            payload["color"] = message.param1;
            m_host.sendEvent("Draw", payload);
            return true;
        }
        default:
            return false;
    }
}

//==============================================================================
void SessionMarkup::onDraw(const serverevents::Draw& event)
{
    if (!event.state)
        return;
    // Markup belongs to one page: an event for another, even one differing by a slash, is not ours.
    if (event.currentUrl != m_mainComponent.getAddressText())
        return;

    const auto& state = *event.state;
    auto* image = m_drawController->getDrawImage();
    if (state == "enabled")
    {
        m_drawController->postMessage(new VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
    }
    else if (state == "disabled")
    {
        m_drawController->postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
    }
    else if (state == "undodraw")
    {
        // The member's own strokes of that time only: another member's may carry the same.
        if (image != nullptr && event.timestamp != 0)
        {
            image->restoreImage();
            image->removeStrokes(event.timestamp, event.username);
            image->redrawAll();
        }
    }
    else if (state == "whiteboard")
    {
        if (image != nullptr)
            image->clearWhiteboard(event.username);
    }
    else if (state == "lines")
    {
        // The message gets its own var, because the event is only borrowed for this call and the
        // strokes are used two seconds later.
        new PostDelay(m_drawController.get(), DrawController::DRAWLINES, linesReplayDelayMs, 0, 0,
                      std::make_unique<var>(event.payload));
    }
    else if (state == "bitmap")
    {
        m_drawController->postMessage(
            new VQMessage(DrawController::DRAWBITMAP, 0, 0, std::make_unique<var>(event.payload)));
    }
}
} // namespace tavesk
