#include "ui/MainComponent.h"

#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "browser/BrowserComponent.h"

namespace juce
{
MainComponent::MainComponent(MainWindow* owner) : m_owner(owner)
{
    setSize(1024, 768);
    createBrowser();
}

MainComponent::~MainComponent() = default;

void MainComponent::createBrowser()
{
    auto& app = MainApp::getApp();
    StringArray arguments;
    if (app.getIntSetting("nohardwareacceleration", 0) != 0)
        arguments.add("--disable-gpu");
    const auto configuration = app.configuration();
    m_browser = std::make_unique<BrowserComponent>(this, arguments,
                                                   configuration != nullptr ? configuration->getString("edgever") : String());
    addAndMakeVisible(*m_browser);
}

void MainComponent::resized()
{
    // The page view fills what the toolbar band leaves.
    const auto band = MainWindow::getToolbarHeight();
    if (m_browser != nullptr)
        m_browser->setBounds(0, (int) band, getWidth(), (int) ((float) getHeight() - band));
}

void MainComponent::paint(Graphics& g)
{
    if (auto configuration = MainApp::getApp().configuration())
        g.fillAll(configuration->getColour("WINDOWBACKGROUND"));
}
} // namespace juce
