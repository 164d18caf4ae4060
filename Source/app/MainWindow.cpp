#include "app/MainWindow.h"

#include "core/DiagnosticLog.h"
#include "app/MainApp.h"
#include "core/ProductSite.h"
#include "browser/BrowserComponent.h"
#include "framework/DisplayScale.h"
#include "framework/HelpCursor.h"
#include "framework/TooltipHost.h"
#include "platform/WindowSystem.h"
#include "net/Downloader.h"
#include "core/VQMessage.h"
#include "app/SignatureFetch.h"
#include "session/BrowserController.h"
#include "session/SessionMenus.h"
#include "ui/MainComponent.h"
#include "core/ThreadCheck.h"

#include <atomic>

namespace tavesk
{
namespace
{
// The product word: the window's component ID and the settings key of its bounds.
const char* const mainWindowId = "Tavesk";

std::atomic<int> recordDeadline { 30000 };
std::atomic<int> refetchInterval { 5000 };

void postToListener(MessageListener* listener, int id)
{
    if (listener != nullptr)
        listener->postMessage(new VQMessage(id, 0, 0, nullptr, nullptr));
}

String textOf(std::unique_ptr<String> text)
{
    return text != nullptr ? *text : String();
}

bool hasNoneOfShiftCtrlAlt(const KeyPress& key)
{
    return !key.getModifiers().testFlags(ModifierKeys::shiftModifier | ModifierKeys::ctrlModifier
                                         | ModifierKeys::altModifier);
}
} // namespace

MainWindow::MainWindow()
    : BaseWindow(currentConfiguration()->getString("BRAND"), currentConfiguration()->getColour("WINDOWBACKGROUND"),
                 minimiseButton | maximiseButton | closeButton | helpButton,
                 { 0, 0, 1024, (int) (768.0f - getSquareScaling()) }, 0, &MainApp::getApp())
{
    downloader = std::make_unique<Downloader>(this);
    debugLog("MainWindow::MainWindow");

    setComponentID(mainWindowId);
    // The application saves or clears these bounds at shutdown; saving them again as the window
    // goes would bring back what "positions" off has just cleared.
    setSavesBoundsOnClose(false);
    onKeyboardKey = [this](const String& key)
    {
        if (auto* content = getMainComponent())
            content->sendKeyboardKey(key);
    };

    auto& app = MainApp::getApp();
    const int delay = app.getIntSetting("prompts", 0) != 0 ? tooltipDelayMs : framework::TooltipHost::never;
    tooltipWindow = std::make_unique<framework::TooltipHost>(*this, delay);

    hideTitleBarButtons();

    const int x = app.getIntSetting("x", 0);
    const int y = app.getIntSetting("y", 0);
    if (x != 0 || y != 0)
    {
        placeAt(fitToDisplays(getBounds().withPosition(x, y)));
        return;
    }

    const auto scale = getWindowScale();
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(getScreenBounds().getCentre()))
        placeAt(centredIn(display->userArea, (int) (1024 * scale), (int) (768 * scale)));
}

MainWindow::~MainWindow()
{
    trayIcon.reset();
    // The download threads must not post to a half-destroyed window.
    signatureFetch.reset();
    downloader.reset();
    tooltipWindow.reset();
    clearContentComponent();
}

Rectangle<int> MainWindow::centredIn(Rectangle<int> area, int width, int height) const
{
    return { area.getX() + area.getWidth() / 2 - width / 2, area.getY() + area.getHeight() / 2 - height / 2, getWidth(),
             getHeight() };
}

void MainWindow::visibilityChanged()
{
    BaseWindow::visibilityChanged();

    if (isVisible())
    {
        removeTrayIcon();
        debugLog("Now visible");
        if (MainApp::getApp().getBrowserController() == nullptr)
            postToListener(this, CONNECTTONETWORK);
    }
    else if (refetchPending)
    {
        refetchPending = false;
        postToListener(this, GETCONFIGURATION);
    }
}

void MainWindow::handleMessage(const Message& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* command = dynamic_cast<const VQMessage*>(&message);
    if (command == nullptr)
        return;

    switch (command->id)
    {
        case CONNECTTONETWORK:
            // The window the user has just seen appear is drawn now: building the progress window
            // takes a while, and the next paint would come after it.
            if (auto* peer = getPeer())
                peer->performAnyPendingRepaintsNow();
            showProgressWindow("Connecting to the network . . .");
            postToListener(this, GETCONFIGURATION);
            break;

        case GETCONFIGURATION:
            startVendorRecordDownload();
            break;

        case COFIGURATIONDOWNLOADED:
        {
            const auto result = textOf(command->take1<String>());
            const auto record = textOf(command->take2<String>());
            vendorRecordArrived(result, record);
            break;
        }

        case DOWNLOADUPDATE:
            downloadUpdate();
            break;

        case UPDATEAPP:
        {
            const auto result = textOf(command->take1<String>());
            const auto path = textOf(command->take2<String>());
            if (command->param2 != 0)
                updateDownloaded(result, path);
            else if (auto* content = getMainComponent())
                content->setProgress(command->param1 / 100.0);
            break;
        }

        default:
            break;
    }
}

void MainWindow::startVendorRecordDownload()
{
    auto& app = MainApp::getApp();
    if (app.getIntSetting("runonce", 0) == 0)
        app.resetPreferencesForFirstRun();

    const auto address = vendorRecordAddress(getProductSite(), app.getSetting("subdomain"));
    debugLog("configuration url: " + address);

    downloader->setDeadline(recordDeadlineMs());
    recordFetchInFlight = true;
    downloader->start(address, COFIGURATIONDOWNLOADED, {});
}

int MainWindow::recordDeadlineMs() noexcept
{
    return recordDeadline;
}

void MainWindow::setRecordDeadlineForTests(int milliseconds) noexcept
{
    recordDeadline = milliseconds;
}

void MainWindow::vendorRecordArrived(const String& result, const String& record)
{
    debugLog("MainWindow::COFIGURATIONDOWNLOADED: result string: " + result + ", Data returned: " + record);
    recordFetchInFlight = false;

    hideProgressWindow();

    auto& app = MainApp::getApp();
    app.setConfiguration(record);

    if (record.isNotEmpty())
        createContent();

    checkVersion();

    const auto configuration = currentConfiguration();
    // The framework's own box with its default button ("OK"), unlike the application's boxes.
    if (const auto message = configuration->getString("STARTUPMESSAGE"); message.isNotEmpty())
        AlertWindow::showMessageBoxAsync(MessageBoxIconType::WarningIcon, configuration->getString("BRAND"), message,
                                         {}, this, nullptr);

    setVisible(true);
    lookAndFeelChanged();

    if (refetchWanted)
        refetchConfiguration();
}

void MainWindow::createContent()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& app = MainApp::getApp();
    // Read before the new content lays the window out: its resizing stores the current bounds
    // under the same key.
    const auto savedBounds = app.getSetting(getComponentID());

    // The old controller still points at the old content: it is shut down and deleted before the
    // content it uses goes.
    if (auto* old = app.getBrowserController())
        old->shutdown(true);
    app.setBrowserController(nullptr);

    auto* content = new MainComponent(this, &app);
    content->createBrowser();
    setContentOwned(content, true);

    auto controller = std::make_unique<BrowserController>(content, app.getStartUrl(), app);
    content->setController(controller.get());
    app.setBrowserController(std::move(controller));
    app.getBrowserController()->startUp();

    const auto configuration = currentConfiguration();
    title = configuration->getString("BRAND");
    setName(title);

    const bool resizable = configuration->getInt("RESIZABLE") != 0;
    setResizable(resizable, false);
    setTitleBarButtonsRequired(
        (resizable ? (minimiseButton | maximiseButton | closeButton) : (minimiseButton | closeButton)) | helpButton,
        false);
    placeAfterRecord(savedBounds);
}

void MainWindow::placeAfterRecord(const String& savedBounds)
{
    auto& app = MainApp::getApp();
    if (currentConfiguration()->getInt("RESIZABLE") != 0)
    {
        if (const auto saved = boundsFromSetting(savedBounds))
            placeAt(*saved);
        return;
    }

    const int x = app.getIntSetting("x", 0);
    const int y = app.getIntSetting("y", 0);
    const auto scale = getWindowScale();
    const int width = (int) (1024 * scale);
    const int height = (int) (768 * scale);

    if (x != 0 || y != 0)
    {
        placeAt(fitToDisplays({ x, y, width, height }));
        return;
    }

    const auto area = getParentMonitorArea();
    placeAt({ area.getX() + area.getWidth() / 2 - width / 2, area.getY() + area.getHeight() / 2 - height / 2, width,
              height });
}

void MainWindow::placeAt(Rectangle<int> bounds)
{
    askedTopLeft = bounds.getPosition();
    // Only where the window manager then says the window is tells whether it was taken.
    const ScopedValueSetter<bool> placingNow(placing, true);
    setBounds(bounds);
}

void MainWindow::keepPlacementOnceFramed()
{
    auto* peer = getPeer();
    if (!askedTopLeft || placing || peer == nullptr)
        return;
    // The framework takes the window for an undecorated one and never allows for the frame, so
    // the window manager's own word is asked. An empty frame is one it has not drawn yet.
    const auto frame = platform::frameExtents(peer->getNativeHandle());
    if (!frame || frame->isEmpty())
        return;
    const auto asked = *askedTopLeft;
    askedTopLeft.reset();
    const auto scale = peer->getPlatformScaleFactor();
    const Point<int> offset(roundToInt(frame->getLeft() / scale), roundToInt(frame->getTop() / scale));
    // Asked again, the manager again takes the position for the frame's: the frame goes where
    // the window should have its top-left less the frame's widths.
    if (getPosition() == asked + offset)
        setTopLeftPosition(asked - offset);
}

void MainWindow::setTooltipsShown(bool shown)
{
    if (tooltipWindow != nullptr)
        tooltipWindow->setMillisecondsBeforeTipAppears(shown ? tooltipDelayMs : framework::TooltipHost::never);
}

void MainWindow::refetchConfiguration()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // One fetch at a time and at most one per interval: what is asked meanwhile is one more
    // refetch once the one in hand has arrived and the interval has passed.
    if (refetchPending || recordFetchInFlight || refetchHeldBack)
    {
        refetchWanted = true;
        return;
    }
    const auto sinceLast = (int) (Time::getMillisecondCounter() - lastRefetchStart);
    if (lastRefetchStart != 0 && sinceLast >= 0 && sinceLast < refetchIntervalMs())
    {
        refetchHeldBack = true;
        heldRefetch.startTimer(refetchIntervalMs() - sinceLast);
        return;
    }
    startRefetch();
}

void MainWindow::startRefetch()
{
    refetchWanted = false;
    lastRefetchStart = jmax(1u, Time::getMillisecondCounter());
    // In flight from now on: the fetch itself starts from a message posted as the window hides.
    recordFetchInFlight = true;
    refetchPending = true;
    setVisible(false);
    setVisible(true);
}

int MainWindow::refetchIntervalMs() noexcept
{
    return refetchInterval;
}

void MainWindow::setRefetchIntervalForTests(int milliseconds) noexcept
{
    refetchInterval = milliseconds;
}

void MainWindow::storeBounds()
{
    auto& app = MainApp::getApp();
    auto* controller = app.getBrowserController();
    if (controller == nullptr || controller->isInSession())
        return;

    app.storeWindowBounds(getComponentID(), getBounds());
}

void MainWindow::moved()
{
    BaseWindow::moved();
    keepPlacementOnceFramed();
    storeBounds();
}

void MainWindow::resized()
{
    BaseWindow::resized();
    storeBounds();
}

void MainWindow::parentSizeChanged()
{
    if (MainApp::isDebugging())
        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(getScreenBounds().getCentre()))
            debugLog("MainWindow::parentSizeChanged: " + display->userArea.toString());

    BaseWindow::parentSizeChanged();
}

bool MainWindow::keyPressed(const KeyPress& key)
{
    if (!hasNoneOfShiftCtrlAlt(key))
        return false;

    if (key.getKeyCode() == KeyPress::escapeKey)
    {
        if (auto* content = getMainComponent())
            if (auto* drawing = content->getDrawComponent())
                return drawing->keyPressed(key);
        return false;
    }

    if (key.getKeyCode() == KeyPress::F1Key)
        if (auto* controller = MainApp::getApp().getBrowserController())
            controller->menus().menuCommand(BrowserController::HELP);

    return false;
}

void MainWindow::closeButtonPressed()
{
    auto& app = MainApp::getApp();
    if (auto* controller = app.getBrowserController())
        postToListener(controller, BrowserController::CLOSEAPPLICATION);
    else
        app.systemRequestedQuit();
}

void MainWindow::handleCommandMessage(int commandId)
{
    if (commandId == -1)
        MainApp::getApp().systemRequestedQuit();
}

void MainWindow::helpButtonPressed()
{
    debugLog("Help button pressed");
    if (!framework::isHelpCursorActive())
        framework::startHelpCursorMode();
}

void MainWindow::cancelHelpMode()
{
    framework::cancelHelpCursorMode();
}

void MainWindow::maximiseButtonPressed()
{
    setFullScreen(!isFullScreen());
}

Rectangle<int> MainWindow::getBrowserArea()
{
    const auto toolbar = MainComponent::getToolbarHeight(getServices());
    auto* content = getContentComponent();
    if (content == nullptr)
        return {};
    return { 0, (int) toolbar, content->getWidth(), (int) ((float) content->getHeight() - toolbar) };
}

MainComponent* MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*>(getContentComponent());
}
} // namespace tavesk
