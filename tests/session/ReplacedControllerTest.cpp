// A reload of the configuration replaces the controller while its dialogs and boxes may be open:
// answered afterwards, they reach nobody (under the address sanitizer, a use of the old controller
// ends the test).
#include "session/SessionFixture.h"

#include "media/DeviceSelectors.h"
#include "support/ScopedEnvironment.h"
#include "ui/ColorSelectorComponent.h"
#include "ui/GenericDialogComponent.h"

#include <functional>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

namespace
{
// The reload as the main window makes it, later on the message thread: the old controller is shut
// down and deleted, then its content. Its boxes stay open until the test answers them.
class ReloadingApp : public ProblemRecordingApp
{
public:
    void refetchConfiguration() override
    {
        if (onReload)
            MessageManager::callAsync(onReload);
    }

    void showMessageBoxAsync(MessageBoxIconType, const String& title, const String&, const String&, Component*,
                             ModalComponentManager::Callback* callback) override
    {
        titles.add(title);
        boxes.emplace_back(callback);
    }

    std::function<void()> onReload;
    StringArray titles;
    std::vector<std::unique_ptr<ModalComponentManager::Callback>> boxes;
};

// The open dialog whose content is of that class, if any.
template <typename Content>
Content* openDialog()
{
    for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<DialogWindow*>(Desktop::getInstance().getComponent(i)))
            if (auto* content = dynamic_cast<Content*>(dialog->getContentComponent()))
                return content;
    return nullptr;
}

Button* buttonNamed(Component& content, const String& text)
{
    for (auto* child : content.getChildren())
        if (auto* button = dynamic_cast<Button*>(child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}
} // namespace

class ReplacedControllerTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        auto& application = openApp<ReloadingApp>();
        application.setSetting("runonce", 1);
        application.replaceConfiguration(
            std::make_shared<const Configuration>(R"({"brand":"Acme","version":"3.124","fqdn":")" + site() + R"("})"));
        application.onReload = [this]
        {
            controllers.back()->shutdown(true);
            controllers.pop_back();
            components.pop_back();
            ++reloads;
        };
        reloading = &application;
    }

    // A signed-in controller that the server's "Color" with "reload" replaces.
    void reloadAfter(const std::function<void(BrowserController&)>& open)
    {
        auto& controller = makeController();
        ASSERT_TRUE(signIn(controller, "ann"));
        open(controller);
        const int before = reloads;
        peer->pushText(R"({"Color":{"reload":1}})");
        ASSERT_TRUE(runLoopUntil([&] { return reloads > before; }, 3000));
    }

    ReloadingApp* reloading = nullptr;
    int reloads = 0;
    // No camera: the camera dialog lists none.
    ScopedEnvironment camera { "TAVESK_CAMERA_FILE", "/nonexistent/camera.avi" };
};

TEST_F(ReplacedControllerTest, ItsDialogsAnsweredAfterTheReloadCloseAndReachNobody)
{
    struct Case
    {
        const char* name;
        std::function<void(BrowserController&)> open;
        std::function<Component*()> dialog;
        const char* button;
    };
    const Case cases[] = {
        { "text entry", [](BrowserController& c) { c.files().filesCommand(36); },
          [] { return openDialog<GenericDialogComponent>(); }, "Okay" },
        { "colour",
          [](BrowserController& c)
          {
              // Asked for from the markup menu, which markup being on shows.
              c.getMainComponent()
                  ->getToolbarButton(DrawController::drawButton)
                  ->setToggleState(true, dontSendNotification);
              c.markup().markupCommand(13);
          },
          [] { return openDialog<ColorSelectorComponent>(); }, "OK" },
        { "camera", [](BrowserController& c) { c.menus().menuCommand(45); },
          [] { return openDialog<CameraSelectorComponent>(); }, "OK" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reloadAfter(c.open);
        Component::SafePointer<Component> dialog(c.dialog());
        ASSERT_NE(dialog, nullptr);
        auto* button = buttonNamed(*dialog, c.button);
        ASSERT_NE(button, nullptr);
        button->triggerClick();
        EXPECT_TRUE(runLoopUntil([&] { return dialog == nullptr; }, 2000));
        runLoopFor(50);
    }
}

TEST_F(ReplacedControllerTest, ItsFileNameBoxesAnsweredAfterTheReloadAskNobodyAgain)
{
    reloadAfter(
        [this](BrowserController& controller)
        {
            // A blank name, and one too long for the temporary folder: each box would ask again.
            for (const auto& name : { String(), String::repeatedString("a", 200) })
                controller.postMessage(new VQMessage(BrowserController::NEWFILENAME, 0, 0,
                                                     std::make_unique<String>(name), std::make_unique<String>()));
            ASSERT_TRUE(runLoopUntil([&] { return reloading->boxes.size() == 2; }, 2000));
        });
    EXPECT_EQ(reloading->titles, StringArray({ "Please enter a filename!", "File name is too long!" }));
    for (auto& box : reloading->boxes)
        box->modalStateFinished(0);
    runLoopFor(50);
    EXPECT_EQ(openDialog<GenericDialogComponent>(), nullptr);
}
} // namespace tavesk::test
