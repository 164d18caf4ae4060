#include "ui/MainComponent.h"

#include "app/MainApp.h"

namespace juce
{
MainComponent::MainComponent(MainWindow* owner) : m_owner(owner)
{
    setSize(1024, 768);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint(Graphics& g)
{
    if (auto configuration = MainApp::getApp().configuration())
        g.fillAll(configuration->getColour("WINDOWBACKGROUND"));
}
} // namespace juce
