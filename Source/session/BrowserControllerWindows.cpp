// The controller's side windows (chat, tutorial, translate, help), the prompts with their "do not
// show again" switches, and the answers of its modal boxes.
#include "session/BrowserController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "framework/ScaledAlertWindow.h"
#include "media/CameraView.h"
#include "ui/MainComponent.h"
#include "ui/MediaWindow.h"

namespace tavesk
{
namespace
{
// A media window is given its page only once it has settled on the screen.
constexpr int mediaPageDelayMs = 500;
constexpr int chatToolbarButton = 3;
// A single bit of the status mask. setStatusBits takes the bits to set first and the bits to clear
// second, so openChat passes this as the first argument and closeChat as the second.
constexpr int chatWindowOpen = 0x8;

// Prompt 5 has the setting "hint5" and prompt -8192 has "hint-8192". A stored 0 means the user
// switched that prompt off; the off-screen check reads a missing setting as 1, so a prompt shows
// until then.
String hintKey(int promptId)
{
    return "hint" + String(promptId);
}

// A component a message names is used only while it is still one the program shows: the main
// component or a window on the desktop. Pointers are compared, never followed.
bool isLiveTarget(const Component* target, const Component* mainComponent)
{
    if (target == mainComponent)
        return true;
    // The desktop lists top-level components only, so a child inside some window does not count as
    // live: apart from the main component, a prompt's target has to be a window of its own.
    auto& desktop = Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent(i) == target)
            return true;
    return false;
}
} // namespace

// Returns false for an id that is not a window message, leaving it unhandled, and true for its own
// ids even when nothing was shown.
bool BrowserController::handleWindowMessage(const VQMessage& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    switch (message.id)
    {
        case OPENCHAT:
            openChat();
            return true;
        case CHATWINDOWCLOSED:
            closeChat();
            return true;
        case OPENTUTORIAL:
            toggleTutorial();
            return true;
        case TRANSLATECLOSED:
            m_windows.translateWindow.reset();
            return true;
        case TUTORIALCLOSED:
            m_windows.tutorialWindow.reset();
            return true;
        case HELPCLOSED:
            m_windows.helpWindow.reset();
            return true;
        case WINDOWOFFSCREEN:
            // Two switches must both be on: "prompts", which is off when unset, and this hint's
            // own, which is on when unset. The prompt is posted rather than shown here, so it
            // passes through the target check and the waiting list of SHOWPROMPT.
            if (m_services.getIntSetting("prompts", 0) != 0
                && m_services.getIntSetting(hintKey(AppServices::syncedWindowOffScreenHint), 1) != 0)
                postMessage(new VQMessage(SHOWPROMPT, AppServices::syncedWindowOffScreenHint, 2,
                                          new String("Window is offscreen! Adjusting position for sync capture"),
                                          m_mainComponent, attachmentDeleterFor<String>(), nullptr));
            return true;
        case SHOWPROMPT:
        {
            const auto text = message.take1<String>();
            auto* target = static_cast<Component*>(message.data2);
            // A null target is allowed and makes showPrompt anchor to the main component. Only a
            // target that was named and has since gone drops the prompt.
            if (target != nullptr && !isLiveTarget(target, m_mainComponent))
            {
                debugLog("BrowserController::SHOWPROMPT: the prompt's component has gone");
                return true;
            }
            const auto body = text != nullptr ? *text : String();
            // showPrompt refuses while another alert is up. The prompt is then handed to the
            // waiting list with the same four values, so that it can be shown later through the
            // callback given in prompts().
            if (!showPrompt(message.param1, message.param2, body, target))
                prompts().wait(message.param1, message.param2, body, target);
            return true;
        }
        default:
            return false;
    }
}

ControllerPrompts& BrowserController::prompts()
{
    // Made on first use and kept. The callback holds a plain pointer to this controller, which is
    // sound because the controller owns the object that holds the callback.
    if (m_prompts == nullptr)
        m_prompts =
            std::make_unique<ControllerPrompts>([this](int promptId, int kind, const String& text, Component* target)
                                                { return showPrompt(promptId, kind, text, target); });
    return *m_prompts;
}

Rectangle<int> BrowserController::mainWindowScreenBounds() const
{
    if (auto* window = m_services.getMainWindow())
        return window->getScreenBounds();
    return m_mainComponent->getScreenBounds();
}

// Without a main window the height is 0, so the chat keeps the full height and the tutorial is not
// shifted.
int BrowserController::mainWindowTitleBarHeight() const
{
    auto* window = m_services.getMainWindow();
    return window != nullptr ? window->getTitleBarHeight() : 0;
}

// Only the size is divided by the window scale; the position stays as measured. At scale 2 a
// measured 1600 x 900 becomes 800 x 450, with fractions cut off. The callers take ownership of the
// returned window at once, and handleWindowMessage answers the close id they pass by letting that
// window go.
MediaWindow* BrowserController::openMediaWindow(const String& name, int closeMessageId, Rectangle<int> measured)
{
    const auto scale = getWindowScale(m_mainComponent->getPeer());
    return m_mainComponent->createMediaWindow(
        name, closeMessageId,
        measured.withSize((int) ((float) measured.getWidth() / scale), (int) ((float) measured.getHeight() / scale)));
}

// The chat sits against the right edge of the main window at a third of its width. For a main
// window at x 100, 1200 wide and 800 high with a title bar of 30, the measured bounds start at x
// 1300 and are 400 wide and 770 high.
void BrowserController::openChat()
{
    const auto main = mainWindowScreenBounds();
    const Rectangle<int> bounds(main.getRight(), main.getY(), main.getWidth() / 3,
                                main.getHeight() - mainWindowTitleBarHeight());
    // The old chat is destroyed before the new one is made. The next line alone would create the
    // new window first, with both alive for a moment.
    m_windows.chatWindow.reset();
    m_windows.chatWindow.reset(openMediaWindow("Chat", CHATWINDOWCLOSED, bounds));
    if (currentConfiguration()->getInt("CHATTOPMOST") != 0)
        m_windows.chatWindow->setAlwaysOnTop(true);
    // The delayed message needs a listener to go to; a window that is not one stays open without a
    // page. The page's address travels as an owned string.
    if (auto* window = dynamic_cast<MessageListener*>(m_windows.chatWindow.get()))
        new PostDelay(window, MediaWindow::BROWSE, mediaPageDelayMs, 0, 0,
                      std::make_unique<String>(configured("CHATPAGE")));
    setStatusBits(chatWindowOpen, 0);
    if (auto* button = m_mainComponent->getToolbarButton(chatToolbarButton))
        button->setToggleState(true, dontSendNotification);
}

void BrowserController::closeChat()
{
    m_windows.chatWindow.reset();
    setStatusBits(0, chatWindowOpen);
    // The button stands for the camera as well while this user's camera runs.
    if (auto* button = m_mainComponent->getToolbarButton(chatToolbarButton))
        button->setToggleState(m_mainComponent->findWindow(CameraWindow::ownCameraName) != nullptr,
                               dontSendNotification);
}

// A second request while the tutorial is open closes it. Otherwise it opens at the main window's
// size, moved right and down by the title bar's height: with a bar of 30, a main window at (100,
// 50) gives (130, 80).
void BrowserController::toggleTutorial()
{
    if (m_windows.tutorialWindow != nullptr)
    {
        m_windows.tutorialWindow.reset();
        return;
    }
    const int bar = mainWindowTitleBarHeight();
    const auto bounds = mainWindowScreenBounds().translated(bar, bar);
    m_windows.tutorialWindow.reset(openMediaWindow("Tutorial", TUTORIALCLOSED, bounds));
    if (auto* window = dynamic_cast<MessageListener*>(m_windows.tutorialWindow.get()))
        new PostDelay(window, MediaWindow::BROWSE, mediaPageDelayMs, 0, 0,
                      std::make_unique<String>(configured("DEFAULTTUTORIALPAGE")));
}

// Shows one alert at a time and returns at once; the answer arrives in the modal callback. False
// means that nothing was shown and the caller has to keep the prompt. The "do not show again"
// setting is not read here, so whoever asks for the prompt checks it first.
bool BrowserController::showPrompt(int promptId, int kind, const String& text, Component* target)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_windows.alertWindow != nullptr)
        return false;

    String title = "Hint", kindWord = "prompt";
    if (kind == 1 || kind == 3)
    {
        title = configured("BRAND");
        kindWord = "information";
    }
    else if (kind == 2)
    {
        title = "WARNING!";
        kindWord = "warning";
    }

    auto* anchor = target != nullptr ? target : m_mainComponent;
    // The kinds are the framework's icon types; any other kind shows none.
    const auto icon = kind >= 0 && kind <= 3 ? (MessageBoxIconType) kind : MessageBoxIconType::NoIcon;
    auto alert = std::make_unique<framework::ScaledAlertWindow>(title, text, icon, anchor);

    // Id 0 stands for a prompt that cannot be switched off, so it gets no toggle.
    if (promptId != 0)
    {
        auto* toggle = prompts().makeToggle("Don't show this " + kindWord + " again", promptId);
        const auto area = anchor->getScreenBounds();
        const float scale = framework::getDisplayScaleAt(area.getCentre());
        toggle->setBounds(0, 0, anchor->getWidth(), (int) (2.0f * Font().getHeight() * scale));
        toggle->changeWidthToFitText();
        alert->addCustomComponent(toggle);
        // A negative id makes the prompt a question: Okay ends it with the id itself, which
        // promptDismissed then posts as a message, while Cancel ends it with 1, which posts
        // nothing.
        if (promptId < 0)
        {
            alert->addButton("Okay", promptId);
            alert->addButton("Cancel", 1);
        }
        else
        {
            alert->addButton("Okay", 1);
        }
    }

    // Centred only after the toggle and buttons are in, since they change the alert's size.
    alert->centreAroundComponent(anchor, alert->getWidth(), alert->getHeight());
    m_windows.alertWindow = std::move(alert);
    // The callback learns which alert ended: a later prompt may be showing by the time it runs.
    WeakReference<MessageListener> self(this);
    Component::SafePointer<AlertWindow> shown(m_windows.alertWindow.get());
    // The controller owns the alert, so the modal manager must not delete it as well.
    m_windows.alertWindow->enterModalState(true,
                                           ModalCallbackFunction::create(
                                               [self, shown](int result)
                                               {
                                                   auto* controller = dynamic_cast<BrowserController*>(self.get());
                                                   // The null test on the alert matters by itself: with
                                                   // the old alert deleted and no new one showing, both
                                                   // pointers would be null and compare as equal.
                                                   if (controller == nullptr || shown == nullptr
                                                       || controller->m_windows.alertWindow.get()
                                                              != shown.getComponent())
                                                       return;
                                                   // An alert ended with 0, not by one of the buttons
                                                   // above, is closed without looking at the toggle, so
                                                   // a tick made in it is not stored.
                                                   if (result != 0)
                                                       promptCallback(result, controller);
                                                   else
                                                       controller->closePrompt();
                                               }),
                                           false);
    return true;
}

void BrowserController::promptCallback(int result, BrowserController* controller)
{
    if (result != 0 && controller != nullptr)
        controller->promptDismissed(result);
}

// Stores the toggle's choice, closes the alert, then acts on the answer. The order matters,
// because closePrompt destroys the toggle that is read here. The choice is stored whichever button
// was pressed, Cancel included.
void BrowserController::promptDismissed(int result)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_windows.alertWindow != nullptr && m_windows.alertWindow->getNumCustomComponents() > 0)
        if (auto* toggle = dynamic_cast<ToggleButton*>(m_windows.alertWindow->getCustomComponent(0)))
        {
            const int promptId = toggle->getCommandID();
            debugLog("Hint id: " + String(promptId));
            // Only a tick is written; an unticked toggle leaves the setting as it was.
            if (toggle->getToggleState())
                m_services.setSetting(hintKey(promptId), 0);
        }
    closePrompt();
    // 1 is the plain Okay or the Cancel of a question. Any other result is taken as a message id,
    // so Okay on prompt -8192 posts message -8192.
    if (result != 1)
        postMessage(new VQMessage(result, 0, 0, nullptr, nullptr));
}

void BrowserController::closePrompt()
{
    // The alert first: it still lists the toggle among its parts.
    m_windows.alertWindow.reset();
    // Tested directly instead of through prompts(), which would create the object just to find no
    // toggle in it.
    if (m_prompts != nullptr)
        m_prompts->takeToggle().reset();
}

// Unlike promptCallback, this passes a result of 0 on as well, as the first parameter of
// SHOWFILESPAGE.
void BrowserController::documentCobrowsedCallback(int result, BrowserController* controller)
{
    if (controller != nullptr)
        controller->postMessage(new VQMessage(SHOWFILESPAGE, result, 0, nullptr, nullptr));
}
} // namespace tavesk
