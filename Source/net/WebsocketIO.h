#pragma once

#include "net/TLSClientContext.h"
#include "net/WebsocketHandler.h"
#include "platform/HttpConnection.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

/** The client side of the session transport: opens WebSocket connections over plain or TLS HTTP,
    through the system's proxy when one is set, names each by its URL's path and keeps it while its
    receive task runs. */
class WebsocketIO
{
public:
    // Bound on DNS-less connecting, the TLS handshake and the upgrade together, per step.
    static constexpr int connectTimeoutSeconds = 10;
    // A write that makes no progress for this long fails the connection.
    static constexpr int sendTimeoutSeconds = 30;

    // Where a URL leads: its scheme "https" means TLS; the port defaults to the scheme's own.
    struct Target
    {
        std::string host;
        unsigned short port = 0;
        std::string path;
        bool secure = false;
    };

    // An empty caFile means no TLS: only plain connections can be opened.
    explicit WebsocketIO(const std::string& caFile);
    ~WebsocketIO();

    // Called with a new connection before its receive task starts, so that handlers registered
    // there also see what the server sends the moment the connection opens.
    using Prepare = std::function<void(WebsocketHandler&)>;

    /** Returns the new connection, or none when any step fails. Never throws. Blocks until the
        handshake is over: callers on the message thread use a worker, and the stopper, when given,
        ends the connect and the handshake at once from another thread. */
    Poco::AutoPtr<WebsocketHandler> connect(const std::string& url, const std::string& cookies,
                                            const Prepare& prepare = {},
                                            std::shared_ptr<tavesk::HttpCancel> cancel = nullptr);

    Poco::AutoPtr<WebsocketHandler> findConnection(const std::string& name);
    bool isConnected(const std::string& name);
    void addEventHandler(const std::string& connectionName, const std::string& event, int code, void* userData,
                         callBack::Function function);

    static Target parseTarget(const std::string& url);

    // The cookie text as name=value pieces joined by ";", read up to its first empty piece;
    // none when it holds a line break or NUL, which would end the header early.
    static std::optional<Poco::Net::NameValueCollection> parseCookies(const std::string& cookies);

    std::shared_ptr<TLSClientContext> tlsContext;

private:
    // A pool of its own: ending this client's connections never waits on other threads.
    Poco::ThreadPool receivePool { "WebsocketIO", 1, 16 };
    Poco::TaskManager connections { receivePool };

    WebsocketIO(const WebsocketIO&) = delete;
    WebsocketIO& operator=(const WebsocketIO&) = delete;
};
