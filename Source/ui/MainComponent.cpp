#include "ui/MainComponent.h"

#include "app/MainApp.h"
#include "app/MainWindow.h"

namespace juce
{
MainComponent::MainComponent(MainWindow* owner) : m_owner(owner)
{
    addChildComponent(m_progressBar);
    setSize(1024, 768);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint(Graphics& g)
{
    if (auto configuration = MainApp::getApp().configuration())
        g.fillAll(configuration->getColour("WINDOWBACKGROUND"));
}

void MainComponent::resized()
{
    const int barHeight = 16;
    m_progressBar.setBounds(0, (int) MainWindow::getToolbarHeight(), getWidth(), barHeight);
}

void MainComponent::showProgressBar(bool show)
{
    const MessageManagerLock lock;
    m_progressBar.setVisible(show);
    resized();
}
} // namespace juce
