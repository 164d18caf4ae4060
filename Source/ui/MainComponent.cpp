#include "ui/MainComponent.h"

#include "app/MainApp.h"

namespace juce
{
MainComponent::MainComponent(MainWindow* owner) : m_owner(owner), m_browser(std::make_unique<AddressOnlyBrowser>())
{
    for (int i = 0; i < toolbarButtonCount; ++i)
        m_toolbarButtons.add(new TextButton())->setClickingTogglesState(false);
    setSize(1024, 768);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint(Graphics& g)
{
    if (auto configuration = MainApp::getApp().configuration())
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
    resized();
}

TextButton* MainComponent::getToolbarButton(int index) const
{
    return m_toolbarButtons[index];
}

void MainComponent::updateToolbarButtons(bool sessionActive, int firstIndex)
{
    for (int i = jmax(0, firstIndex); i < toolbarButtonCount; ++i)
        m_toolbarButtons[i]->setEnabled(sessionActive || i == 0 || i == toolbarButtonCount - 1);
}
} // namespace juce
