#include "app/MainApp.h"

namespace juce
{
namespace
{
// Stands in for the main window until the start-up road is built: an empty window that quits the
// program when it is closed.
class EmptyMainWindow final : public DocumentWindow
{
public:
    EmptyMainWindow() : DocumentWindow("Tavesk", Colours::white, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, true);
        centreWithSize(1024, 700);
        setVisible(true);
    }

    void closeButtonPressed() override { JUCEApplication::getInstance()->systemRequestedQuit(); }
};
} // namespace

MainApp::MainApp() = default;
MainApp::~MainApp() = default;

void MainApp::initialise(const String&)
{
    openSettings();
    mainWindow = std::make_unique<EmptyMainWindow>();
}

void MainApp::shutdown()
{
    mainWindow.reset();
}

void MainApp::systemRequestedQuit()
{
    quit();
}
} // namespace juce
