#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class MainComponent;

/** The session controller of the main window's content. */
class BrowserController : public MessageListener
{
public:
    enum MessageId
    {
        RESTOREWINDOW = 132,
        SHOWTOOLBARMENU = 133,
        CLOSEAPPLICATION = 134
    };

    enum MenuCommand
    {
        HELP = 62
    };

    BrowserController(MainComponent* mainComponent, const String& startUrl);
    ~BrowserController() override;

    /** Starts the controller's work once it is stored in the application and the main component. */
    void startUp();

    /** Leaves the session and stops everything that talks to the server; without force it does
        nothing while no connection is open. */
    void shutdown(bool force);
    void leaveSession(bool force);

    void menuCommand(int commandId);

    void handleMessage(const Message& message) override;

    bool isInSession() const noexcept { return m_inSession; }
    bool isStarted() const noexcept { return m_started; }
    bool isShutDown() const noexcept { return m_shutDown; }

    MainComponent* const m_mainComponent;
    const String m_startUrl;

private:
    void handleAppMessage(int id);

    bool m_inSession = false;
    bool m_started = false;
    bool m_shutDown = false;

    JUCE_DECLARE_NON_COPYABLE(BrowserController)
};
} // namespace juce
