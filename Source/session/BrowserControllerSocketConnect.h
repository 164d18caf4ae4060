#pragma once

// The worker of the session controller's connect; only the controller's own files include this.
#include "session/BrowserController.h"

#include "core/DiagnosticLog.h"
#include "core/MessageTarget.h"

namespace tavesk
{
/** Opens the "/vq" connection on a thread of its own, so the window stays responsive while a
    server takes its time, and cuts it at the deadline; the outcome comes back as SOCKETCONNECTED.
    Made and destroyed on the message thread; destroying it cuts a connect under way and waits for
    the thread, which then posts nothing that arrives. */
class BrowserController::SocketConnect : public Thread, private Timer
{
public:
    SocketConnect(BrowserController& owner, std::string url, std::string cookies)
        : Thread("Socket Connect"),
          m_owner(owner),
          m_target(&owner),
          m_url(std::move(url)),
          m_cookies(std::move(cookies))
    {
        startTimer(connectDeadlineMs());
        startThread();
    }

    ~SocketConnect() override
    {
        stopTimer();
        m_cancel->cancel();
        stopThread(-1);
    }

private:
    void run() override
    {
        // The server greets a connection the moment it opens: the events are registered, and the
        // time the greeting's round trip is measured from is taken, before the connection starts
        // receiving. Its answer may reach the message thread before this thread's own message.
        const auto connection = m_owner.m_wsclient.connect(
            m_url, m_cookies,
            [this](WebsocketHandler& c)
            {
                m_owner.registerSocketEvents(c);
                m_owner.m_connection.connectTime = (int) m_owner.m_clock();
            },
            m_cancel);
        m_target.post(std::make_unique<VQMessage>(SOCKETCONNECTED, connection ? 1 : 0, 0, nullptr, nullptr));
    }

    void timerCallback() override
    {
        stopTimer();
        debugLog("BrowserController::SocketConnect: no connection within " + String(connectDeadlineMs()) + " ms");
        m_cancel->cancel();
    }

    BrowserController& m_owner;
    const MessageTarget m_target;
    const std::string m_url;
    const std::string m_cookies;
    const std::shared_ptr<HttpCancel> m_cancel = std::make_shared<HttpCancel>();
};

} // namespace tavesk
