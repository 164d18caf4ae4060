#include "ui/MainComponent.h"

#include "core/AppServices.h"
#include "framework/DisplayScale.h"
#include "browser/BrowserComponent.h"
#include "ui/MediaWindow.h"
#include "core/ThreadCheck.h"

namespace juce
{
MainComponent::MainComponent(Component* owner) : m_owner(owner), m_browser(std::make_unique<AddressOnlyBrowser>())
{
    for (int i = 0; i < toolbarButtonCount; ++i)
        m_toolbarButtons.add(new TextButton())->setClickingTogglesState(false);
    addChildComponent(m_progressBar);
    setSize(1024, 768);
}

MainComponent::~MainComponent() = default;

void MainComponent::createBrowser()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& app = AppServices::app();
    auto view = std::make_unique<BrowserComponent>(
        this, BrowserComponent::browserArgumentsFor(app.getIntSetting("nohardwareacceleration", 0) != 0),
        currentConfiguration()->getString("edgever"));
    addAndMakeVisible(*view);
    m_browserComponent = view.get();
    m_browser = std::move(view);
    resized();
}

void MainComponent::setBrowser(std::unique_ptr<PageBrowser> browser)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_browserComponent = nullptr;
    m_browser = std::move(browser);
}

MediaWindow* MainComponent::createMediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* window = new MediaWindow(name, closeMessageId, bounds);
    window->hideTitleBarButtons();
    window->setVisible(true);
    window->toFront(true);
    return window;
}

float MainComponent::toolbarHeightFor(bool showMenu, float sizeFactor, float windowScale)
{
    return showMenu ? 2.0f * sizeFactor * windowScale - 1.0f : sizeFactor * windowScale;
}

float MainComponent::getToolbarHeight()
{
    auto* app = AppServices::get();
    auto* window = app != nullptr ? app->getMainWindow() : nullptr;
    const auto scale = window != nullptr ? ::juce::getWindowScale(window->getPeer()) : 1.0f;
    const bool showMenu = app == nullptr || app->getIntSetting("showmenu", 1) != 0;
    return toolbarHeightFor(showMenu, getSquareScaling(), scale);
}

void MainComponent::resized()
{
    // The page view fills what the toolbar band leaves.
    const auto band = getToolbarHeight();
    if (m_browserComponent != nullptr)
        m_browserComponent->setBounds(0, (int) band, getWidth(), (int) ((float) getHeight() - band));
    const int barHeight = 16;
    m_progressBar.setBounds(0, (int) band, getWidth(), barHeight);
    m_progressBar.toFront(false);
}

void MainComponent::paint(Graphics& g)
{
    if (auto configuration = AppServices::app().configuration())
        g.fillAll(configuration->getColour("WINDOWBACKGROUND"));
}

String MainComponent::getAddressText() const
{
    const ScopedLock lock(m_addressLock);
    return m_addressText;
}

void MainComponent::setAddressText(const String& text)
{
    const ScopedLock lock(m_addressLock);
    m_addressText = text;
    m_addressHistory.addIfNotAlreadyThere(text);
}

void MainComponent::clearAddressHistory()
{
    const ScopedLock lock(m_addressLock);
    m_addressHistory.clear();
}

StringArray MainComponent::getAddressHistory() const
{
    const ScopedLock lock(m_addressLock);
    return m_addressHistory;
}

void MainComponent::showProgressBar(bool show)
{
    const MessageManagerLock lock;
    m_progressShown = show;
    m_progressBar.setVisible(show);
    resized();
}

TextButton* MainComponent::getToolbarButton(int index) const
{
    return m_toolbarButtons[index];
}

void MainComponent::updateToolbarButtons(bool sessionActive, int firstIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    for (int i = jmax(0, firstIndex); i < toolbarButtonCount; ++i)
        m_toolbarButtons[i]->setEnabled(sessionActive || i == 0 || i == toolbarButtonCount - 1);
}
} // namespace juce
