#include "session/BrowserController.h"

#include "app/MainApp.h"
#include "app/DiagnosticLog.h"
#include "net/VQMessage.h"

namespace juce
{
BrowserController::BrowserController(MainComponent* mainComponent, const String& startUrl)
    : m_mainComponent(mainComponent), m_startUrl(startUrl)
{
}

BrowserController::~BrowserController() = default;

void BrowserController::startUp()
{
    m_started = true;
}

void BrowserController::shutdown(bool force)
{
    if (!force)
        return; // no connection is ever open yet

    leaveSession(true);
    m_shutDown = true;
}

void BrowserController::leaveSession(bool)
{
    m_inSession = false;
}

void BrowserController::menuCommand(int commandId)
{
    if (MainApp::isDebugging())
        debugLog("BrowserController::menuCommand: " + String(commandId));
}

void BrowserController::handleMessage(const Message& message)
{
    if (auto* command = dynamic_cast<const VQMessage*>(&message))
        handleAppMessage(command->id);
}

void BrowserController::handleAppMessage(int id)
{
    if (id == CLOSEAPPLICATION)
    {
        auto& app = MainApp::getApp();
        app.setClosing(true);
        if (auto* window = app.getMainWindow())
            window->postCommandMessage(-1);
    }
}
} // namespace juce
