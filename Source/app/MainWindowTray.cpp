// The main window's tray icon: the minimised window waits there until the session controller
// restores it.
#include "app/MainWindow.h"

#include "app/MainApp.h"
#include "core/VQMessage.h"
#include "platform/SystemTray.h"
#include "session/BrowserController.h"

namespace tavesk
{
namespace
{
// The place the icon asks of the tray: the picture's size with a margin, as desktops lay out.
constexpr int iconSize = 22;

// 16 x 16 pixels, 8-bit RGBA, not interlaced.
const unsigned char trayPicturePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff, 0x61, 0x00, 0x00, 0x00,
    0x30, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x00, 0x02, 0xf9, 0xf8, 0xfd, 0xff, 0xc9, 0xc1, 0x0c,
    0x94, 0x68, 0x86, 0x1b, 0x42, 0x55, 0x03, 0x88, 0x05, 0x83, 0xd8, 0x00, 0x74, 0x8c, 0x4d, 0x03, 0x49, 0x81,
    0x38, 0x6a, 0xc0, 0x60, 0x30, 0x80, 0x3e, 0x79, 0x81, 0xd2, 0xec, 0x0c, 0x00, 0x8d, 0xd8, 0x80, 0x2f, 0x3e,
    0xa8, 0xd9, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82
};

void postToController(int id)
{
    if (auto* app = MainApp::getAppIfRunning())
        if (auto* controller = app->getBrowserController())
            controller->postMessage(new VQMessage(id, 0, 0, nullptr, nullptr));
}
} // namespace

MainWindow::TrayIcon::TrayIcon()
{
    // Kept out of the window manager's hands: the tray host alone takes the icon's window in. A
    // managed window would be framed the moment it is shown and so pulled out of the tray again.
    addToDesktop(ComponentPeer::windowIsTemporary);
    setSize(iconSize, iconSize);
    platform::requestTrayIconSize(getWindowHandle(), iconSize);
}

MainWindow::TrayIcon::~TrayIcon() = default;

void MainWindow::TrayIcon::paint(Graphics& g)
{
    SystemTrayIconComponent::paint(g);
    // Asked again at each paint, which also follows each change of size: the framework has just
    // rewritten the window's size hints if this is its first paint (or the first since it let the
    // window's image go), and a host that took the window in while it was mapped has squeezed it.
    platform::requestTrayIconSize(getWindowHandle(), iconSize);
}

Image MainWindow::TrayIcon::picture()
{
    return ImageCache::getFromMemory(trayPicturePng, (int) sizeof(trayPicturePng));
}

void MainWindow::TrayIcon::mouseDown(const MouseEvent& event)
{
    if (event.mods.isLeftButtonDown())
        postToController(BrowserController::RESTOREWINDOW);
    else if (event.mods.isRightButtonDown())
        rightButtonDown = true;
}

void MainWindow::TrayIcon::mouseUp(const MouseEvent&)
{
    if (!std::exchange(rightButtonDown, false))
        return;
    postToController(BrowserController::SHOWTOOLBARMENU);
}

void MainWindow::minimiseButtonPressed()
{
    BaseWindow::minimiseButtonPressed();

    // Without a tray the icon would be a stray window: the minimised window stays where the
    // desktop keeps minimised windows, so it can be found again.
    if (!platform::systemTrayAvailable())
        return;

    trayIcon.reset();
    trayIcon = std::make_unique<TrayIcon>();
    const auto image = TrayIcon::picture();
    trayIcon->setIconImage(image, image);
}

void MainWindow::broughtToFront()
{
    BaseWindow::broughtToFront();

    // Taken out of its minimised state (the window stays visible meanwhile, so no visibility
    // change tells), the window needs its icon no longer. The window manager can map the window
    // before it marks it normal again, and nothing tells when it does: look again for a while.
    if (trayIcon != nullptr)
        removeTrayIconOnceRestored(20);
}

void MainWindow::removeTrayIconOnceRestored(int looksLeft)
{
    auto* peer = getPeer();
    if (trayIcon == nullptr || peer == nullptr)
        return;
    if (!peer->isMinimised())
    {
        removeTrayIcon();
        return;
    }
    if (looksLeft > 0)
        Timer::callAfterDelay(100,
                              [self = Component::SafePointer<MainWindow>(this), looksLeft]
                              {
                                  if (self != nullptr)
                                      self->removeTrayIconOnceRestored(looksLeft - 1);
                              });
}

void MainWindow::removeTrayIcon()
{
    trayIcon.reset();
}
} // namespace tavesk
