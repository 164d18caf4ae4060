// The markup controller's start and end over the three contexts, and the replay of a page's
// stored strokes. The pictures are in DrawControllerPicture.cpp, the menus in
// DrawControllerMenus.cpp.
#include "markup/DrawController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "markup/DrawComponent.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"

#include <cmath>

namespace tavesk
{
namespace
{
// Turns posted command messages into markup being on or off, and keeps the session host, the
// toolbar button and a status flag in step with that. A start goes through drawOn, which may post
// itself again through retry until the received picture or the shared window is ready, and ends in
// showMarkupStarted; m_drawing turns true only inside sendSnapshot. An end goes through drawOff
// into stopDrawing, which takes the view down before the host is told to resume. Replayed strokes
// are checked and scaled by readReplayLines before replayLines hands them to the image on show.
constexpr int startSyncSendMessage = 110;

// Booleans and numeric strings are refused, though var would convert them to a double without
// complaint. A missing property reads as a void var and fails here too, as do NaN and the
// infinities.
bool isFiniteNumber(const var& value)
{
    return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite((double) value);
}

void log(const String& text)
{
    if (isDebugLogging())
        debugLog(text);
}
} // namespace

DrawController::DrawController(MainComponent& mainComponent, MarkupHost& host)
    : m_mainComponent(mainComponent), m_host(host), m_lineWidthSlider(std::make_unique<Slider>("LineWidth"))
{
    auto& slider = *m_lineWidthSlider;
    slider.setSliderStyle(Slider::LinearHorizontal);
    slider.setRange(1.0, 99.0, 1.0);
    // The same value as m_lineWidth starts with, so the slider and the field agree before the
    // first drag.
    slider.setValue(5.0, dontSendNotification);
    slider.setTextValueSuffix(" px");
    sizeSlider();
    slider.addListener(this);
}

DrawController::~DrawController()
{
    // The slider is destroyed only after this body has run, so it is detached while the listener
    // is still whole.
    m_lineWidthSlider->removeListener(this);
    // The draw window speaks to this controller: it must not outlive it.
    if (getDrawWindow() != nullptr)
        m_mainComponent.deleteDrawWindow();
}

// Run again each time the tool menu is built, so the text box follows the scale of the window
// markup is in at that moment. With a font height of 17 and a scale of 2 the box is 102 by 51
// pixels.
void DrawController::sizeSlider()
{
    const auto* host = getDrawHostWindow();
    const auto* window = dynamic_cast<const BaseWindow*>(host);
    const float s = window != nullptr ? window->getWindowScale() : 1.0f;
    const float h = LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont().getHeight();
    m_lineWidthSlider->setTextBoxStyle(Slider::TextBoxLeft, false, (int) (s * h * 3.0f), (int) (s * h * 1.5f));
}

void DrawController::sliderDragEnded(Slider* slider)
{
    // sliderValueChanged is empty, so the values passed through during a drag never reach
    // m_lineWidth; only the one at its end does.
    m_lineWidth = (float) slider->getValue();
    log("setting draw line width: " + String(m_lineWidth));
}

DrawWindow* DrawController::getDrawWindow() const
{
    return dynamic_cast<DrawWindow*>(m_mainComponent.getDrawWindow());
}

DrawComponent* DrawController::getDrawComponent() const
{
    return dynamic_cast<DrawComponent*>(m_mainComponent.getDrawComponent());
}

DrawImageComponent* DrawController::getDrawImage() const
{
    // Null while no markup view is shown, so callers test the result before they use it.
    auto* view = getDrawComponent();
    return view != nullptr ? view->getDrawImageComponent() : nullptr;
}

Component* DrawController::getDrawHostWindow() const
{
    return m_mainComponent.getDrawHostWindow();
}

void DrawController::handleMessage(const Message& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* command = dynamic_cast<const VQMessage*>(&message);
    if (command == nullptr)
        return;
    switch (command->id)
    {
        case DRAWON:
            drawOn();
            break;
        case DRAWOFF:
            // For DRAWOFF, param1 above zero forces the announcement and param2 above zero names
            // the share source to start afterwards.
            drawOff(command->param1, command->param2);
            break;
        case DRAWUPDATE:
        {
            JsonObject payload;
            payload["type"] = "draw";
            m_host.sendEvent("Update", payload);
            break;
        }
        case DRAWLINES:
        {
            // The payload is taken out of the message and freed at the end of the case. If there
            // is none, a void var goes on, which the handler rejects because it is not an object.
            auto payload = command->take1<var>();
            replayLines(payload != nullptr ? *payload : var());
            break;
        }
        case DRAWBITMAP:
        {
            auto payload = command->take1<var>();
            showBitmap(payload != nullptr ? *payload : var());
            break;
        }
        default:
            break;
    }
}

void DrawController::send(const String& state)
{
    JsonObject payload;
    payload["state"] = state.toStdString();
    m_host.sendEvent("Draw", payload);
}

// With both flags set, only m_shareCopy is used up and m_announce stays, so the next start or end
// is still announced. With m_announce alone, "enabled" is sent and the flag cleared. Without it, a
// left-over m_shareCopy is dropped.
void DrawController::announceRule()
{
    if (m_announce)
    {
        if (m_shareCopy)
        {
            m_shareCopy = false;
            return;
        }
        m_announce = false;
        send("enabled");
        return;
    }
    m_shareCopy = false;
}

void DrawController::retry(int delayMs)
{
    // One counter serves all the waits of a start. With maxRetries at 20, twenty further tries are
    // posted and the twenty-first call gives up; at retryFlushMs alone that is about 40 seconds.
    if (++m_retries > maxRetries)
    {
        // The picture never became ready: markup is not started, and the viewer runs on.
        debugLog("DrawController::DRAWON: gave up after " + String(maxRetries) + " tries");
        m_retries = 0;
        // An earlier try may already have suspended the viewer, so giving up must let it run
        // again.
        if (m_host.isViewing())
            m_host.setReceiveSuspended(false);
        return;
    }
    // drawOn runs again from its top, so conditions met on an earlier try are checked afresh.
    new PostDelay(this, DRAWON, delayMs);
}

void DrawController::drawOn()
{
    log("case DrawController::DRAWON:");
    if (m_drawing)
        return;
    log("case DrawController::DRAWON:receiveStarted()");
    if (m_host.isViewing())
    {
        log("case DrawController::DRAWON:getReceiveFlushed()");
        if (!m_host.isReceiveFlushed())
        {
            retry(retryFlushMs);
            return;
        }
        log("case DrawController::DRAWON:isSuspended()");
        if (!m_host.isReceiveSuspended())
        {
            // The suspension is requested here but not taken as done: the next round, 100 ms
            // later, checks it before markup goes on.
            m_host.setReceiveSuspended(true);
            retry(retrySuspendMs);
            return;
        }
        announceRule();
        log("case DrawController::DRAWON:UPDATEDRAW");
        new PostDelay(this, DRAWUPDATE, updateDelayMs);
    }
    else if (m_host.isSharing())
    {
        // Markup is drawn over the last picture of another application's window: the window must
        // be on the screen and in front, as the share captures it.
        if (m_host.getShareType() == 0 && !m_host.isSharedWindowShown())
        {
            m_host.bringSharedWindowToFront();
            retry(retryRestoreMs);
            return;
        }
        if (m_host.getShareType() == 0 && !m_host.isSharedWindowInFront())
        {
            m_host.bringSharedWindowToFront();
            retry(retryFrontMs);
            return;
        }
        // Held for as long as markup runs, so that the share does not pause meanwhile; stopDrawing
        // and drawOff release it.
        m_host.setPauseLocked(true);
        announceRule();
        m_host.setShareMarkupActive(true);
    }
    else if (m_announce && !m_shareCopy)
    {
        // On the own page with m_shareCopy set nothing is announced here: sendSnapshot sends the
        // page picture instead and clears that flag.
        m_announce = false;
        send("enabled");
    }
    // Reached only once the waits are over, so the next start has its full number of tries.
    m_retries = 0;

    showMarkupStarted();

    // Must agree with the choice sendSnapshot makes: type 1, shared or viewed, is shown inline and
    // gets no hint about leaving a window.
    const bool inWindow =
        (m_host.isSharing() && m_host.getShareType() != 1) || (m_host.isViewing() && m_host.getViewedSyncType() != 1);
    auto* app = m_mainComponent.getServices();
    // Both settings must be non-zero. The hint's key ends in its decimal id, "hint8192", and a
    // missing entry counts as off, while a missing "prompts" counts as on.
    if (inWindow && app != nullptr && app->getIntSetting("prompts", 1) != 0
        && app->getIntSetting("hint" + String(markupHintId), 0) != 0)
        m_host.showPrompt(markupHintId, "Use the \"Esc\" key to exit Markup\nor Right-Mouse-Click for a menu",
                          getDrawHostWindow());
}

// Also reached from showBitmap when a member's picture arrives, and that path skips drawOn's
// waits, announcement and hint.
void DrawController::showMarkupStarted()
{
    // Text being composed in the window would be finished first; the framework's X11 windows keep
    // none pending.
    setMarkupButton(true);
    setStatusBit(true);
    log("case DrawController::DRAWON:drawon()");
    sendSnapshot();
    m_mainComponent.updateToolbarButtons(m_host.isInSession(), 2);
}

void DrawController::drawOff(int announce, int shareSource)
{
    log("DrawController::DRAWOFF");
    if (!m_drawing)
        return;
    stopDrawing();
    // stopDrawing releases the lock only while sharing; this covers the other contexts.
    m_host.setPauseLocked(false);
    // A pending m_announce is used up by the end, so an announced start that follows needs the
    // flag set again.
    if (m_announce || announce > 0)
    {
        m_announce = false;
        send("disabled");
    }
    if (auto* button = m_mainComponent.getToolbarButton(drawButton))
        button->setVisible(true);
    m_mainComponent.updateToolbarButtons(m_host.isInSession(), 2);
    // Done after stopDrawing, so that the capture or the viewer resumes only when the markup view
    // is gone.
    if (m_host.isSharing())
        m_host.setShareMarkupActive(false);
    else if (m_host.isViewing())
        m_host.setReceiveSuspended(false);
    // Posted with a delay, so the new share starts after this end has finished.
    if (shareSource > 0)
        m_host.postToSession(startSyncSendMessage, shareSource, shareAfterMs);
}

void DrawController::stopDrawing()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Only the teardown depends on m_drawing. The button, status bit and button text below are
    // reset on every call, so calling this twice does no harm.
    if (m_drawing)
    {
        if (auto* image = getDrawImage())
            image->setDrawingEnabled(false);
        // Whatever the context, the view markup was shown in goes: the draw window, which gives
        // the received share's window back, or the inline overlay.
        if (m_mainComponent.getDrawWindow() != nullptr)
        {
            m_mainComponent.deleteDrawWindow();
            if (auto* syncWindow = m_mainComponent.getSyncWindow())
                syncWindow->setVisible(true);
        }
        if (m_mainComponent.getDrawComponent() != nullptr)
            removeInlineOverlay();
        if (m_host.isSharing())
        {
            // The shared source takes the front again, so that the share does not pause once the
            // pause is no longer held: a shared display gives it to the main window, unfocused.
            if (m_host.getShareType() == 3)
                mainWindow()->toFront(false);
            else
                m_host.bringSharedWindowToFront();
            // Blocks the message thread for frontWaitMs; releasing the lock sooner could let the
            // share pause before its source is in front.
            Thread::sleep(frontWaitMs);
            m_host.setPauseLocked(false);
        }
        m_drawing = false;
        m_shareCopy = false;
    }
    setMarkupButton(false);
    setStatusBit(false);
    if (auto* button = m_mainComponent.getToolbarButton(drawButton);
        button != nullptr && button->getButtonText() != "Markup")
    {
        button->setButtonText("Markup");
        button->repaint();
    }
}

void DrawController::removeInlineOverlay()
{
    // The main component owns the inline view, so handing it null is what removes the view.
    m_mainComponent.setDrawView(nullptr);
}

void DrawController::setMarkupButton(bool on)
{
    if (auto* button = m_mainComponent.getToolbarButton(drawButton))
        button->setToggleState(on, dontSendNotification);
}

void DrawController::setStatusBit(bool on)
{
    auto* app = m_mainComponent.getServices();
    if (app == nullptr)
        return;
    const int flags = app->getStatusFlags();
    // Only this one bit changes: flags of 0x03 become 0x13 when on and 0x03 again when off. An
    // unchanged value returns early and spares the title bar a repaint.
    const int wanted = on ? flags | markupStatusBit : flags & ~markupStatusBit;
    if (wanted == flags)
        return;
    app->setStatusFlags(wanted);
    app->repaintTitleBar();
}

//==============================================================================
std::vector<StrokeSegment> DrawController::readReplayLines(const Array<var>& lines, float w, float h, int& skipped)
{
    std::vector<StrokeSegment> segments;
    for (const auto& line : lines)
    {
        bool complete = line.getDynamicObject() != nullptr && line["username"].isString();
        // Once complete is false the test stops short, so a line that is not an object is not
        // searched for its fields.
        for (const auto* key : { "fromx", "fromy", "tox", "toy", "color", "type", "width" })
            complete = complete && isFiniteNumber(line[key]);
        if (complete && line.hasProperty("timestamp"))
            complete = isFiniteNumber(line["timestamp"]);
        if (!complete)
        {
            ++skipped;
            continue;
        }
        const auto number = [&](const char* key) { return (double) line[key]; };
        // The limits span signed and unsigned 32-bit values and keep the cast from overflowing. A
        // colour may thus come as -65536 or as 4294901760; both end as 0xFFFF0000.
        const auto integer = [&](const char* key) { return (int64) jlimit(-2147483648.0, 4294967295.0, number(key)); };
        StrokeSegment segment;
        // Dividing by the picture's size makes positions independent of it: fromx 400 in a picture
        // 800 wide becomes 0.5. The caller must pass sizes above zero.
        segment.from = { (float) (number("fromx") / w), (float) (number("fromy") / h) };
        segment.to = { (float) (number("tox") / w), (float) (number("toy") / h) };
        segment.colour = Colour((uint32) integer("color"));
        segment.width = (float) number("width");
        // A type outside the range is moved to its nearest end rather than skipped, so 9 becomes
        // 4.
        segment.type = (int) jlimit((int64) -1, (int64) 4, integer("type"));
        segment.user = line["username"].toString();
        // The timestamp is optional and reads as 0 when absent; values above 2147483647 wrap to
        // negative ones.
        segment.timestamp = line.hasProperty("timestamp") ? (int) (uint32) integer("timestamp") : 0;
        segments.push_back(std::move(segment));
    }
    return segments;
}

void DrawController::replayLines(const var& parsed)
{
    if (parsed.getDynamicObject() == nullptr)
    {
        debugLog("DrawController::DRAWLINES: the replay is not a JSON object");
        return;
    }
    // The replay waited before it came here: the page it belongs to may no longer be shown.
    if (parsed["currenturl"].toString() != m_mainComponent.getAddressText())
        return;
    const auto* lines = parsed["lines"].getArray();
    if (lines == nullptr)
    {
        debugLog("DrawController::DRAWLINES: the replay has no \"lines\" array");
        return;
    }
    auto* image = getDrawImage();
    if (image == nullptr)
        return;
    const float w = image->getImageWidth(), h = image->getImageHeight();
    // Guards the divisions in readReplayLines.
    if (w < 1.0f || h < 1.0f)
        return;

    int skipped = 0;
    // The whole list is read before the first segment is drawn, so skipped already has its final
    // count here.
    for (const auto& segment : readReplayLines(*lines, w, h, skipped))
        image->replaySegment(segment.from, segment.to, segment.colour, segment.width, segment.type, segment.user,
                             segment.timestamp);
    if (skipped > 0)
        debugLog("DrawController::DRAWLINES: " + String(skipped) + " malformed lines skipped");
    if (auto* view = getDrawComponent())
        view->repaint();
    image->repaint();
}
} // namespace tavesk
