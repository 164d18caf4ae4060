// What the markup controller asks of the session and the screen sync, the markup menus' choices
// handed on, and the markup and note events handed to their owners.
#include "session/BrowserController.h"
#include "session/SessionMarkup.h"

#include "core/PostDelay.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "platform/WindowSystem.h"
#include "ui/BaseWindow.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace tavesk
{
// Lets the markup controller work against MarkupHost alone, without knowing the session or the
// screen sync. Calls are forwarded to the part of the controller that holds the state, and the
// link keeps only a reference to its owner, which must outlive it.
class BrowserController::MarkupLink : public MarkupHost
{
public:
    explicit MarkupLink(BrowserController& owner) : m_owner(owner) {}

    // Uses the same channel that closeConnection looks up when it waits for queued events to go
    // out.
    void sendEvent(const String& type, JsonObject& payload) override { m_owner.sendMessage(type, payload, channel); }
    void sendMouse(float x, float y, const String& action, int timestamp, int type, int width) override
    {
        m_owner.sendMouse(x, y, action, false, timestamp, type, width);
    }
    String getUserName() const override { return m_owner.getUserName(); }
    bool isInSession() const override { return m_owner.isInSession(); }
    bool isInputLocked() const override { return m_owner.isInputLocked(); }
    bool isRemoteClickActive() const override { return m_owner.isRemoteClickActive(); }
    // The mode is the toggle state of the title button at index 1, so reordering the title buttons
    // of BaseWindow would change what is read here. If the top-level component is not a
    // BaseWindow, the answer is false.
    bool isRightClickMode() const override
    {
        const auto* window = dynamic_cast<const BaseWindow*>(m_owner.m_mainComponent->getTopLevelComponent());
        const auto* button = window != nullptr ? window->getTitleButtons()[1] : nullptr;
        return button != nullptr && button->getToggleState();
    }
    Colour getOwnPointerColour() const override
    {
        const auto* own = m_owner.m_cursors->findCursor(m_owner.m_members.cursorIndex, true);
        // Before the own pointer exists, the result is JUCE's default colour, transparent black,
        // so callers can get a colour that draws nothing.
        return own != nullptr ? own->getColour() : Colour();
    }
    void setCursorColour(Colour colour) override { m_owner.m_members.cursorColour = colour.getARGB(); }
    void menuItemChosen(int commandId) override { m_owner.markupMenuChosen(commandId); }
    // The prompt is posted, not shown at once. The text travels as a heap copy with its own
    // deleter, because the caller's string may be gone when the message is handled.
    void showPrompt(int promptId, const String& text, Component* anchor) override
    {
        m_owner.postMessage(
            new VQMessage(SHOWPROMPT, promptId, 0, new String(text), anchor, attachmentDeleterFor<String>(), nullptr));
    }
    void showNotice(Component* target, const String& text, int milliseconds) override
    {
        // The bubble is shared with the error notices, which use other placements and arrow sizes,
        // so both are set again before it is shown.
        m_owner.m_bubble->setAllowedPlacement(BubbleComponent::above);
        m_owner.m_bubble->setArrowSize(5.0f);
        m_owner.showBubble(target, text, BubbleComponent::above, milliseconds);
    }
    void postToSession(int messageId, int param1, int delayMs) override
    {
        // The argument order differs: PostDelay takes the delay before the first parameter, while
        // this method takes it last.
        new PostDelay(&m_owner, messageId, delayMs, param1, 0);
    }

    bool isViewing() const override { return m_owner.receiveStarted(); }
    bool isSharing() const override { return m_owner.isSending(); }
    int getShareType() const override { return m_owner.sender().getSyncType(); }
    // Reads 4 after a session was left, since leaveSession resets the type to that value.
    int getViewedSyncType() const override { return m_owner.m_sync.syncType; }
    bool isReceiveFlushed() const override { return m_owner.receiver().getReceiveFlushed(); }
    bool isReceiveSuspended() const override { return m_owner.receiver().isSuspended(); }
    void setReceiveSuspended(bool suspended) override { m_owner.receiver().setSuspended(suspended); }
    // The sender learns the new state before the notify, so whatever wakes up finds markup already
    // off. Switching markup on needs no notify.
    void setShareMarkupActive(bool active) override
    {
        m_owner.sender().setMarkupActive(active);
        if (!active)
            m_owner.screenSync().notify();
    }
    void setPauseLocked(bool locked) override { m_owner.m_share->setPauseLocked(locked); }
    // A window counts as shown when some part of it is visible, so an empty rectangle means no.
    bool isSharedWindowShown() const override
    {
        return !getVisibleWindowRect(m_owner.m_share->getSharedWindow()).isEmpty();
    }
    // Answered by the share's own test for injected input, so a change to isInjectionAllowed also
    // changes what markup takes for being in front.
    bool isSharedWindowInFront() const override { return m_owner.m_share->isInjectionAllowed(); }
    void bringSharedWindowToFront() override
    {
        if (auto* window = m_owner.m_share->getSharedWindow())
            platform::restoreWindow(window);
    }
    Image getReceivedPicture() const override { return m_owner.m_sync.received.copyOfPicture(); }
    // The sharing side's capture comes with the shared source.
    Image getCapturePicture() const override
    {
        // A copy: the sync thread reads the capture image while the share runs.
        const auto* capture = m_owner.m_share->getCapture();
        // JUCE images share their pixels when assigned, hence the explicit createCopy. Without a
        // capture the result is a null Image, which callers have to expect.
        return capture != nullptr ? capture->getImage().createCopy() : Image();
    }

private:
    BrowserController& m_owner;
};

std::unique_ptr<MarkupHost> BrowserController::makeMarkupLink()
{
    return std::make_unique<MarkupLink>(*this);
}

// Reached through MarkupLink::menuItemChosen. A new markup command must be recognised by
// isMarkupCommand, or it ends up in menuCommand.
void BrowserController::markupMenuChosen(int commandId)
{
    // The markup menus hold markup commands and "Save markup", a files command.
    if (SessionMarkup::isMarkupCommand(commandId))
        m_markup->markupCommand(commandId);
    else
        menuCommand(commandId);
}

//==============================================================================
PopupMenu BrowserController::markupToolMenu()
{
    return m_drawController->showToolMenu();
}

void BrowserController::onDraw(const serverevents::Draw& event)
{
    m_markup->onDraw(event);
}

void BrowserController::onNote(const serverevents::Note& event)
{
    m_notes->onNote(event);
}
} // namespace tavesk
