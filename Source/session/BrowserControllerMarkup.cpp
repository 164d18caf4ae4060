// Markup in the session: the markup commands, the markup messages, the "Draw" server
// event, and what the markup controller asks of the session and the screen sync.
#include "session/BrowserController.h"
#include "session/EventValues.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "markup/CursorHandler.h"
#include "markup/DrawComponent.h"
#include "markup/DrawController.h"
#include "platform/WindowSystem.h"
#include "ui/BaseWindow.h"
#include "ui/ColorSelectorComponent.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace juce
{
class BrowserController::MarkupLink : public MarkupHost
{
public:
    explicit MarkupLink(BrowserController& owner) : m_owner(owner) {}

    void sendEvent(const String& type, JsonObject& payload) override { m_owner.sendMessage(type, payload, channel); }
    void sendMouse(float x, float y, const String& action, int timestamp, int type, int width) override
    {
        m_owner.sendMouse(x, y, action, false, timestamp, type, width);
    }
    String getUserName() const override { return m_owner.getUserName(); }
    bool isInSession() const override { return m_owner.isInSession(); }
    bool isInputLocked() const override { return m_owner.isInputLocked(); }
    bool isRemoteClickActive() const override { return m_owner.isRemoteClickActive(); }
    bool isRightClickMode() const override
    {
        const auto* window = dynamic_cast<const BaseWindow*>(m_owner.m_mainComponent->getTopLevelComponent());
        const auto* button = window != nullptr ? window->getTitleButtons()[1] : nullptr;
        return button != nullptr && button->getToggleState();
    }
    Colour getOwnPointerColour() const override
    {
        const auto* own = m_owner.m_cursors->findCursor(m_owner.m_members.cursorIndex, true);
        return own != nullptr ? own->getColour() : Colour();
    }
    void setCursorColour(Colour colour) override { m_owner.m_members.cursorColour = colour.getARGB(); }
    void menuItemChosen(int commandId) override { m_owner.markupMenuChosen(commandId); }
    void showPrompt(int promptId, const String& text, Component* anchor) override
    {
        m_owner.postMessage(
            new VQMessage(SHOWPROMPT, promptId, 0, new String(text), anchor, attachmentDeleterFor<String>(), nullptr));
    }
    void showNotice(Component* target, const String& text, int milliseconds) override
    {
        m_owner.m_bubble->setAllowedPlacement(BubbleComponent::above);
        m_owner.m_bubble->setArrowSize(5.0f);
        m_owner.showBubble(target, text, BubbleComponent::above, milliseconds);
    }
    void postToSession(int messageId, int param1, int delayMs) override
    {
        new PostDelay(&m_owner, messageId, delayMs, param1, 0);
    }

    bool isViewing() const override { return m_owner.receiveStarted(); }
    bool isSharing() const override { return m_owner.isSending(); }
    int getShareType() const override { return m_owner.getSyncType(); }
    int getViewedSyncType() const override { return m_owner.m_sync.syncType; }
    bool isReceiveFlushed() const override { return m_owner.getReceiveFlushed(); }
    bool isReceiveSuspended() const override { return m_owner.isSuspended(); }
    void setReceiveSuspended(bool suspended) override { m_owner.setSuspended(suspended); }
    void setShareMarkupActive(bool active) override
    {
        m_owner.setMarkupActive(active);
        if (!active)
            m_owner.notify();
    }
    void setPauseLocked(bool locked) override { m_owner.m_sync.pauseLocked = locked; }
    bool isSharedWindowShown() const override { return !getVisibleWindowRect(m_owner.m_share.sharedWindow).isEmpty(); }
    bool isSharedWindowInFront() const override { return m_owner.isInjectionAllowed(); }
    void bringSharedWindowToFront() override
    {
        if (m_owner.m_share.sharedWindow != nullptr)
            platform::restoreWindow(m_owner.m_share.sharedWindow);
    }
    Image getReceivedPicture() const override { return m_owner.m_sync.received.copyOfPicture(); }
    // The sharing side's capture comes with the shared source.
    Image getCapturePicture() const override
    {
        // A copy: the sync thread reads the capture image while the share runs.
        const auto& capture = m_owner.m_share.capture;
        return capture != nullptr ? capture->getImage().createCopy() : Image();
    }

private:
    BrowserController& m_owner;
};

std::unique_ptr<MarkupHost> BrowserController::makeMarkupLink()
{
    return std::make_unique<MarkupLink>(*this);
}

namespace
{
// The markup menu commands.
constexpr int DRAW = 7, DRAWSYNCED = 9, UNDODRAW = 10, WHITEBOARD = 11, CHANGECOLOR = 13, FREEHAND = 15, LINE = 16,
              RECTANGLE = 17, ELLIPSE = 18, DRAWWIDTH = 19, EXITMARKUP = 20;
constexpr int drawStartDelayMs = 1000;
constexpr int linesReplayDelayMs = 2000;

bool isMarkupCommand(int commandId)
{
    return commandId == 7 || (commandId >= 9 && commandId <= 11) || commandId == 13
           || (commandId >= 15 && commandId <= 20);
}
} // namespace

void BrowserController::markupMenuChosen(int commandId)
{
    // The markup menus hold markup commands and "Save markup", a files command.
    if (isMarkupCommand(commandId))
        markupCommand(commandId);
    else
        menuCommand(commandId);
}

//==============================================================================
PopupMenu BrowserController::markupToolMenu()
{
    return m_drawController->showToolMenu();
}

void BrowserController::markupCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& draw = *m_drawController;
    if (commandId == DRAW || commandId == DRAWSYNCED)
    {
        m_page.lastActionText = commandId == DRAW ? "Normal" : "Copy page and share with session";
        if (commandId == DRAWSYNCED)
            draw.setShareCopy(true);
        draw.setAnnounce(true);
        if (!draw.isDrawing())
            new PostDelay(m_drawController.get(), DrawController::DRAWON, drawStartDelayMs, 1, 0);
        else
            m_drawController->postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
        return;
    }

    const auto* button = m_mainComponent->getToolbarButton(DrawController::drawButton);
    if (button == nullptr || !button->getToggleState())
        return;
    auto* image = draw.getDrawImage();
    switch (commandId)
    {
        case UNDODRAW:
        {
            const auto user = getUserName();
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
            sendMessage("Draw", payload, channel);
            break;
        }
        case WHITEBOARD:
        {
            if (image != nullptr)
                image->clearWhiteboard(getUserName());
            JsonObject payload;
            payload["state"] = "whiteboard";
            sendMessage("Draw", payload, channel);
            break;
        }
        case CHANGECOLOR:
            ColorSelectorComponent::showDialog("Select Draw Color", this, m_mainComponent->getServices());
            break;
        case FREEHAND:
        case LINE:
        case RECTANGLE:
        case ELLIPSE:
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
bool BrowserController::handleMarkupMessage(const VQMessage& message)
{
    switch (message.id)
    {
        case DRAWCOLOR:
        {
            m_members.cursorColour = (uint32) message.param1;
            m_drawController->setColour(Colour(m_members.cursorColour));
            m_services.setSetting("drawcolor", message.param1);
            JsonObject payload;
            payload["state"] = "color";
            payload["color"] = message.param1;
            sendMessage("Draw", payload, channel);
            return true;
        }
        default:
            return false;
    }
}

//==============================================================================
void BrowserController::onDraw(const serverevents::Draw& event)
{
    if (!event.state)
        return;
    // Markup belongs to one page: an event for another, even one differing by a slash, is not ours.
    if (event.currentUrl != m_mainComponent->getAddressText())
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
        new PostDelay(m_drawController.get(), DrawController::DRAWLINES, linesReplayDelayMs, 0, 0,
                      std::make_unique<var>(event.payload));
    }
    else if (state == "bitmap")
    {
        m_drawController->postMessage(
            new VQMessage(DrawController::DRAWBITMAP, 0, 0, std::make_unique<var>(event.payload)));
    }
}
} // namespace juce
