// What a server sends once the upgrade is done, through the client's own receive path: Poco's
// frame reader over the frame check, then the connection's checks, the joining of fragments and
// the dispatch of each message's events. The answers (a PONG, a CLOSE) go back and are drained.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "net/ServerFrameCheck.h"
#include "net/WebsocketHandler.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Net/WebSocketImpl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace
{
void readPayload(WebsocketHandler*, int, const char* payload, void*)
{
    juce::var parsed;
    tavesk::JsonReader::parse(juce::String::fromUTF8(payload), parsed);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    std::thread server(
        [fd = fds[1], data, size]
        {
            for (std::size_t sent = 0; sent < size;)
            {
                const auto n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            char sink[4096];
            while (::recv(fd, sink, sizeof(sink), 0) > 0)
            {
            }
            ::close(fd);
        });
    {
        // As the connect leaves it: the session done with the connection, the check under Poco's reader.
        const Poco::Net::StreamSocket connection(new Poco::Net::StreamSocketImpl(fds[0]));
        Poco::Net::HTTPClientSession session(connection);
        auto* check = new ServerFrameCheck(static_cast<Poco::Net::StreamSocketImpl*>(connection.impl()), session);
        const auto masked = check->maskedFrameSeen();
        const Poco::Net::StreamSocket upgraded(new Poco::Net::WebSocketImpl(check, session, true));
        check->release();
        Poco::AutoPtr<WebsocketHandler> handler(
            new WebsocketHandler(std::make_shared<Poco::Net::WebSocket>(upgraded), connection, "fuzz", masked));
        for (const char* event : { "Exception", "Url", "a" })
            handler->addEventHandler(event, 0, nullptr, readPayload);
        handler->runTask();
    }
    server.join();
    return 0;
}
