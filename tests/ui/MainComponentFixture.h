#pragma once

// The main component on the virtual display, with a session controller stand-in that records what
// reaches it, and the pointer as the X server moves it.
#include "core/VQMessage.h"
#include "support/MessageLoop.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "ui/ThemeFixture.h"

#include <memory>
#include <vector>

namespace tavesk::test
{
/** What the main component asks of the controller, noted as text ("goToUrl http://a"). */
class RecordingController : public tavesk::SessionActions
{
public:
    bool pageAboutToLoad(const juce::String&, const juce::String&, bool) override { return true; }
    void pageStartedLoading(const juce::String&) override {}
    void pageFinishedLoading(const juce::String&, const juce::String&) override {}
    void setSessionCookies(const juce::String&, const juce::String&, const juce::String&) override {}
    bool isPointerShared() override { return false; }
    void sendMouse(float x, float y, const juce::String& action, bool shared, int, int, int) override
    {
        mice.add(action + " " + juce::String(x) + " " + juce::String(y) + (shared ? " shared" : ""));
    }

    void goToUrl(const juce::String& address) override { calls.add("goToUrl " + address); }
    void goHome() override { calls.add("goHome"); }
    void menuCommand(int commandId) override { calls.add("menuCommand " + juce::String(commandId)); }
    void toolbarButtonClicked(int index) override { calls.add("toolbar " + juce::String(index)); }
    void sendMessage(const juce::String& type, tavesk::JsonObject& payload, const juce::String& channel) override
    {
        calls.add("send " + type + " " + channel + " " + tavesk::JsonValue::serialize(payload));
    }
    void handleMessage(const juce::Message& message) override
    {
        if (auto* command = dynamic_cast<const tavesk::VQMessage*>(&message))
        {
            const auto text = command->take1<juce::String>();
            calls.add("message " + juce::String(command->id) + " " + juce::String(command->param1) + " "
                      + juce::String(command->param2) + " " + (text != nullptr ? *text : juce::String()));
            promptComponent = static_cast<juce::Component*>(command->data2);
        }
    }

    bool isInputLocked() const override { return locked; }
    bool isPresenterManaged() const override { return managed; }
    bool areSessionCookiesSet() const override { return cookiesSet; }
    juce::String getCookies() const override { return cookies; }
    void setLastActionText(const juce::String& text) override { lastActionText = text; }
    tavesk::CustomBubbleMessage& getNoticeBubble() override { return bubble; }

    juce::StringArray calls;
    // The pointer reports, as "action x y" with " shared" for those from a screen share's view.
    juce::StringArray mice;
    bool locked = false, managed = false, cookiesSet = false;
    juce::String cookies, lastActionText;
    juce::Component* promptComponent = nullptr;
    tavesk::CustomBubbleMessage bubble;
};

/** The desktop's displays as they are, each with the scale 1, for a while: unlike a made-up list,
    the pointer's screen positions stay those of the X server. */
class ScopedUnscaledDisplays
{
public:
    ScopedUnscaledDisplays()
        : displays(const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays())), saved(displays.displays)
    {
        for (auto& display : displays.displays)
        {
            display.scale = 1.0;
            display.dpi = 96.0;
        }
    }
    ~ScopedUnscaledDisplays() { displays.displays = saved; }

private:
    juce::Displays& displays;
    juce::Array<juce::Displays::Display> saved;
};

/** A main component 1200 x 800 at (100, 100) of the virtual display, with buttons of 40 pixels:
    "SQUARESCALING" 1.352 on a display of scale 1 gives a size factor of 40.02. */
class MainComponentFixture : public ThemeFixture
{
protected:
    static constexpr int S = 40;

    MainComponentFixture()
    {
        services.setRecord(R"({"squarescaling":"1.352"})");
        services.mainWindow = &window;
        window.setSize(1200, 840);
    }
    ~MainComponentFixture() override
    {
        if (main != nullptr)
            main->removeFromDesktop();
        main.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runLoopFor(10);
    }

    tavesk::MainComponent& make(const juce::String& record = {})
    {
        if (record.isNotEmpty())
            services.setRecord(record);
        main = std::make_unique<tavesk::MainComponent>(&window, &services);
        main->setController(&controller);
        main->setBounds(100, 100, 1200, 800);
        main->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        main->setVisible(true);
        // A button that takes the keyboard focus on a press repaints its state from where the X
        // server's pointer is, which these events do not move.
        for (int i = 0; i < tavesk::MainComponent::toolbarButtonCount; ++i)
            main->getToolbarButton(i)->setMouseClickGrabsKeyboardFocus(false);
        for (int i = 0; i < tavesk::MainComponent::navButtonCount; ++i)
            main->getNavButton(i)->setMouseClickGrabsKeyboardFocus(false);
        // The pen enters the window where nothing is before the test's own events.
        pointerEvent(*main, { 600, 700 }, {});
        return *main;
    }

    // A pointer at a point of a component, pressed, moved and released as the window's events
    // report it. It is a pen: the framework asks the X server where a mouse is (these events do
    // not move the X pointer), but a button follows a pen's own events.
    void pointerEvent(juce::Component& target, juce::Point<int> at, juce::ModifierKeys buttons)
    {
        auto* peer = main->getPeer();
        const auto inPeer = main->getLocalPoint(&target, at).toFloat();
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::pen, inPeer, buttons,
                               juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis() + ++tick);
    }
    void press(juce::Component& target, juce::Point<int> at,
               juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        pointerEvent(target, at, buttons);
    }
    void release(juce::Component& target, juce::Point<int> at) { pointerEvent(target, at, {}); }
    void click(juce::Component& target, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        const auto centre = target.getLocalBounds().getCentre();
        press(target, centre, buttons);
        release(target, centre);
    }

    ScopedUnscaledDisplays unscaled;
    juce::DocumentWindow window { "main", juce::Colours::grey, 0 };
    RecordingController controller;
    std::unique_ptr<tavesk::MainComponent> main;
    juce::int64 tick = 0;
};
} // namespace tavesk::test
