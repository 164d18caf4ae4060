/*
 * Records a markup controller's outgoing traffic in plain vectors and gives tests a picture to
 * paint on and read back. A test calls stroke(), which builds mouse events and hands them straight
 * to the overlay's handlers on the calling thread. What the controller sends then lies in the
 * host, read through of() and mouse, and what was painted is read with pixel(). The view and its
 * picture are both 200 x 100, so a mouse position and the pixel it paints have the same
 * coordinates.
 */
#pragma once

// A markup controller over a host that records what markup sends, with an overlay of a white
// picture; the mouse is driven with synthetic events.
#include "markup/DrawComponent.h"
#include "markup/DrawController.h"
#include "ui/MainComponent.h"
#include "ui/ThemeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavesk::test
{
class RecordingHost : public tavesk::MarkupHost
{
public:
    struct Sent
    {
        juce::String type;
        std::string json;
    };

    // The payload is turned into text at once, so a record keeps what was sent even if the caller
    // changes or reuses the object afterwards. Tests compare these texts whole, so key order and
    // number format count too.
    void sendEvent(const juce::String& type, tavesk::JsonObject& payload) override
    {
        sent.push_back({ type, tavesk::JsonValue::serialize(payload) });
    }
    // One line of text per report, such as "down 20 10 1234 0 5": action, x, y, timestamp, type,
    // width. The casts cut fractions off, so 20.7 is recorded as 20.
    void sendMouse(float x, float y, const juce::String& action, int timestamp, int type, int width) override
    {
        mouse.push_back(action + " " + juce::String((int) x) + " " + juce::String((int) y) + " "
                        + juce::String(timestamp) + " " + juce::String(type) + " " + juce::String(width));
    }
    juce::String getUserName() const override { return userName; }
    bool isInSession() const override { return true; }
    bool isInputLocked() const override { return false; }
    bool isRemoteClickActive() const override { return false; }
    bool isRightClickMode() const override { return false; }
    juce::Colour getOwnPointerColour() const override { return ownColour; }
    void setCursorColour(juce::Colour) override {}
    void menuItemChosen(int commandId) override { chosen.push_back(commandId); }
    void showPrompt(int, const juce::String&, juce::Component*) override {}
    void showNotice(juce::Component*, const juce::String& text, int) override { notices.add(text); }
    void postToSession(int messageId, int param1, int) override { posted.push_back({ messageId, param1 }); }

    bool isViewing() const override { return viewing; }
    bool isSharing() const override { return false; }
    int getShareType() const override { return 0; }
    int getViewedSyncType() const override { return 1; }
    bool isReceiveFlushed() const override { return flushed; }
    bool isReceiveSuspended() const override { return suspended; }
    // Stored and read back by isReceiveSuspended(), unlike the empty setters around it, so a test
    // can follow the state or preset it through the field.
    void setReceiveSuspended(bool value) override { suspended = value; }
    void setShareMarkupActive(bool) override {}
    void setPauseLocked(bool) override {}
    bool isSharedWindowShown() const override { return true; }
    bool isSharedWindowInFront() const override { return true; }
    void bringSharedWindowToFront() override {}
    juce::Image getReceivedPicture() const override { return received; }
    juce::Image getCapturePicture() const override { return {}; }

    // The events of a type, as their JSON texts.
    std::vector<std::string> of(const juce::String& type) const
    {
        // Copies in the order of sending; a type that was never sent gives an empty vector, not an
        // error.
        std::vector<std::string> texts;
        for (const auto& event : sent)
            if (event.type == type)
                texts.push_back(event.json);
        return texts;
    }

    // Tests look up the overlay's own strokes under this name, so changing it here breaks their
    // lastTimestampOf("ann") calls.
    juce::String userName { "ann" };
    juce::Colour ownColour { 0xff3cb44b };
    bool viewing = false, flushed = false, suspended = false;
    juce::Image received;
    std::vector<Sent> sent;
    std::vector<juce::String> mouse;
    std::vector<int> chosen;
    std::vector<std::pair<int, int>> posted;
    juce::StringArray notices;
};

inline juce::Image whitePicture(int width, int height)
{
    // The image is created without clearing, so its pixels are undefined until the clear() below.
    // The software type keeps them in ordinary memory, whatever the platform's native image type
    // is.
    juce::Image picture(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    picture.clear(picture.getBounds(), juce::Colours::white);
    return picture;
}

class MarkupFixture : public ::testing::Test
{
protected:
    MarkupFixture()
    {
        main.setBounds(0, 0, 400, 300);
        view.getDrawImageComponent()->setImage(whitePicture(200, 100));
        view.setSize(200, 100);
        overlay().setDrawingEnabled(true);
        controller.setColour(host.ownColour);
    }

    tavesk::DrawImageComponent& overlay() { return *view.getDrawImageComponent(); }

    // The position serves as both the current and the press point, with no drag flagged, so the
    // drag distance of the event is zero. A handler can follow a stroke only through the order of
    // the calls.
    juce::MouseEvent event(juce::Point<float> position, juce::ModifierKeys mods) const
    {
        auto& overlayComponent = *view.getDrawImageComponent();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &overlayComponent,
                                &overlayComponent, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(),
                                1, false);
    }

    // A left-button stroke through the points: press at the first, drag to the others, release
    // at the last.
    void stroke(std::initializer_list<juce::Point<float>> points)
    {
        const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
        // Needs at least one point. With a single one the loop is skipped and the stroke is a
        // press and a release at the same place.
        auto it = points.begin();
        overlay().mouseDown(event(*it, left));
        for (++it; it != points.end(); ++it)
            overlay().mouseDrag(event(*it, left));
        overlay().mouseUp(event(*(points.end() - 1), left));
    }

    juce::Colour pixel(int x, int y) { return overlay().getImage().getPixelAt(x, y); }

    // Members are built in this order and destroyed in reverse. The controller refers to main and
    // host, and the view to the controller, so each must stay below what it uses.
    ThemeServices services;
    tavesk::MainComponent main { nullptr, &services };
    RecordingHost host;
    tavesk::DrawController controller { main, host };
    tavesk::DrawComponent view { nullptr, controller };
};
} // namespace tavesk::test
