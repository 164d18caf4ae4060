#include "ui/BaseWindow.h"

#include "core/AppServices.h"
#include "framework/DisplayScale.h"
#include "framework/WindowTitle.h"
#include "core/ThreadCheck.h"
#include "platform/WindowManager.h"
#include "ui/CustomLookAndFeel.h"

namespace juce
{
BaseWindow::BaseWindow(const String& title, Colour background, int requiredButtons, Rectangle<int> initialBounds,
                       int extraButtonsMask)
    : DocumentWindow(title, background, requiredButtons), m_extraButtonsMask(extraButtonsMask)
{
    auto bounds = initialBounds;
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect(initialBounds))
        bounds = initialBounds.constrainedWithin(display->userArea);

    if (auto* app = AppServices::get())
        if (const auto saved = app->getStoredWindowBounds(title); !saved.isEmpty())
            bounds = saved;

    lookAndFeelChanged();
    setBounds(bounds);
    // Window lists read the UTF-8 title, which the framework does not set.
    framework::keepWindowTitleForWindowManager(*this);
}

BaseWindow::~BaseWindow()
{
    deleteProgressWindow();
}

int BaseWindow::getDesktopWindowStyleFlags() const
{
    auto flags = DocumentWindow::getDesktopWindowStyleFlags();
    if (getCloseButton() != nullptr)
        flags |= ComponentPeer::windowHasCloseButton;
    if (getMinimiseButton() != nullptr)
        flags |= ComponentPeer::windowHasMinimiseButton;
    return flags;
}

void BaseWindow::minimiseButtonPressed()
{
    if (auto* peer = getPeer())
        platform::withholdFocusOffersWhileIconifying(peer->getNativeHandle());
    DocumentWindow::minimiseButtonPressed();
}

void BaseWindow::lookAndFeelChanged()
{
    if (auto* theme = dynamic_cast<CustomLookAndFeel*>(&getLookAndFeel()))
        setTitleBarHeight(theme->getDefaultTitleBarHeight());
    DocumentWindow::lookAndFeelChanged();
}

float BaseWindow::getWindowScale() const
{
    return ::juce::getWindowScale(getPeer());
}

void BaseWindow::hideTitleBarButtons()
{
    // The program's extra title-bar buttons come with the windows that need them; none are made
    // for a mask of 0.
    jassert(m_extraButtonsMask == 0);
}

void BaseWindow::showProgressWindow(const String& title)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    deleteProgressWindow();

    m_progress = -1.0;
    m_progressWindow = std::make_unique<AlertWindow>(title, String(), MessageBoxIconType::NoIcon, this);
    framework::keepWindowTitleForWindowManager(*m_progressWindow);
    m_progressWindow->addProgressBarComponent(m_progress);

    auto* shown = m_progressWindow.get();
    SafePointer<BaseWindow> owner(this);
    auto* callback = ModalCallbackFunction::create(
        [owner, shown](int)
        {
            if (owner != nullptr && owner->m_progressWindow.get() == shown)
                owner->m_progressWindow.reset();
        });

    // The window owns it (the bar reads m_progress), so the modal manager must not delete it.
    shown->centreAroundComponent(this, shown->getWidth(), shown->getHeight());
    shown->enterModalState(true, callback, false);
}

void BaseWindow::deleteProgressWindow()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_progressWindow != nullptr)
        m_progressWindow->exitModalState(0);
    m_progressWindow.reset();
}
} // namespace juce
