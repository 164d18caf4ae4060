// Minimising to the tray on the virtual display: first with no tray host (an ordinary minimise),
// then with trayer as the host, clicked through the X server as a user would. One test, so that
// no other test of the display ever sees a tray.
#include "MainWindowFixture.h"
#include "platform/SystemTray.h"
#include "session/BrowserController.h"
#include "ui/MainComponent.h"

#include <X11/Xlib.h>

#include <vector>

using namespace tavesk::test;

namespace
{
// A session controller that only notes the tray's commands it is sent. The controller posts
// itself others meanwhile (the welcome page's load announces its address when it ends), at a
// moment of the test that depends on the machine's load.
class RecordingController final : public tavesk::BrowserController
{
public:
    using BrowserController::BrowserController;

    void handleMessage(const juce::Message& message) override
    {
        if (auto* command = dynamic_cast<const tavesk::VQMessage*>(&message);
            command != nullptr && (command->id == RESTOREWINDOW || command->id == SHOWTOOLBARMENU))
            ids.push_back(command->id);
    }

    std::vector<int> ids;
};

int trayIconsOnDesktop()
{
    int icons = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        icons += dynamic_cast<tavesk::MainWindow::TrayIcon*>(desktop.getComponent(i)) != nullptr ? 1 : 0;
    return icons;
}

// The width the tray host shows the icon's window at once it has taken the window in; 0 before.
int dockedWidth(juce::Component& icon)
{
    auto* peer = icon.getPeer();
    if (peer == nullptr)
        return 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XWindowAttributes attributes {};
    const bool docked = XQueryTree(display, window, &root, &parent, &children, &count) != 0 && parent != root
                        && XGetWindowAttributes(display, window, &attributes) != 0
                        && attributes.map_state == IsViewable;
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return docked ? attributes.width : 0;
}

bool run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start(command, 0) && process.waitForProcessToFinish(10000) && process.getExitCode() == 0;
}

class TrayIconTest : public MainWindowTest
{
protected:
    RecordingController& recordingController()
    {
        auto* content = window()->getMainComponent();
        auto controller = std::make_unique<RecordingController>(content, juce::String(), *app);
        auto& recording = *controller;
        content->setController(controller.get());
        app->setBrowserController(std::move(controller));
        return recording;
    }

    bool minimised() const { return window()->getPeer() != nullptr && window()->getPeer()->isMinimised(); }

    void restore()
    {
        window()->getPeer()->setMinimised(false);
        ASSERT_TRUE(runLoopUntil([&] { return !minimised(); }, 5000));
    }

    ~TrayIconTest() override
    {
        if (trayHost.isRunning())
            trayHost.kill();
    }

    juce::ChildProcess trayHost;
};

TEST_F(TrayIconTest, MinimisesToOneIconWhoseClicksPostOnceOrFallsBackWithoutATray)
{
    start({});
    deliverRecord(R"({"version":"3.124"})");
    auto& controller = recordingController();

    ASSERT_FALSE(tavesk::platform::systemTrayAvailable()) << "the virtual display starts without a tray";
    window()->minimiseButtonPressed();
    EXPECT_TRUE(runLoopUntil([&] { return minimised(); }, 5000));
    EXPECT_EQ(window()->getTrayIcon(), nullptr);
    EXPECT_EQ(trayIconsOnDesktop(), 0);
    restore();

    ASSERT_TRUE(trayHost.start(juce::StringArray { "trayer", "--edge", "top", "--align", "left", "--widthtype",
                                                   "request", "--heighttype", "pixel", "--height", "24" },
                               0));
    ASSERT_TRUE(runLoopUntil([] { return tavesk::platform::systemTrayAvailable(); }, 10000));

    window()->minimiseButtonPressed();
    juce::Component::SafePointer<juce::Component> first(window()->getTrayIcon());
    window()->minimiseButtonPressed();
    EXPECT_TRUE(runLoopUntil([&] { return minimised(); }, 5000));
    EXPECT_EQ(first.getComponent(), nullptr);
    ASSERT_NE(window()->getTrayIcon(), nullptr);
    EXPECT_EQ(trayIconsOnDesktop(), 1);
    auto& icon = *window()->getTrayIcon();
    ASSERT_TRUE(runLoopUntil([&] { return dockedWidth(icon) > 0; }, 10000));
    // Laid out at its size, also once the icon has painted (the framework then writes the window's
    // size hints again) and the host has had its look at a window that was mapped when it came.
    runLoopFor(1000);
    EXPECT_GE(dockedWidth(icon), 22);

    // A right button going up without having gone down on the icon asks for nothing.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    icon.mouseUp(juce::MouseEvent(mouse, {}, juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &icon, &icon, now, {}, now, 1, false));

    // Clicked at its top left pixel.
    const auto windowId = juce::String((juce::pointer_sized_uint) icon.getPeer()->getNativeHandle());
    ASSERT_TRUE(run({ "xdotool", "mousemove", "--window", windowId, "0", "0", "click", "1" }));
    ASSERT_TRUE(run({ "xdotool", "mousemove", "--window", windowId, "0", "0", "click", "3" }));
    // In order: the left click's down restores, its up adds nothing; the right click opens the menu.
    ASSERT_TRUE(runLoopUntil([&] { return controller.ids.size() >= 2; }, 5000));
    runLoopFor(50);
    EXPECT_EQ(controller.ids, (std::vector<int> { tavesk::BrowserController::RESTOREWINDOW,
                                                  tavesk::BrowserController::SHOWTOOLBARMENU }));

    // The window back from its minimised state needs no icon.
    restore();
    EXPECT_TRUE(runLoopUntil([&] { return window()->getTrayIcon() == nullptr; }, 5000));
    EXPECT_EQ(trayIconsOnDesktop(), 0);

    trayHost.kill();
    EXPECT_TRUE(runLoopUntil([] { return !tavesk::platform::systemTrayAvailable(); }, 10000));
}
} // namespace
