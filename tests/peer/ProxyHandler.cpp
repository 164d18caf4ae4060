/*
 * Serves one proxied request per client connection. The request head is read and parsed, and the
 * destination comes from the CONNECT target or from the whole address of a plain request. The
 * checks then run in a fixed order: target form (400), credentials (407), loopback host (403) and
 * connecting (502), and the first to fail answers and ends the connection. When all pass, the
 * request is journaled, the tunnel is confirmed or the rewritten head forwarded, and relay()
 * carries the rest.
 */
#include "ProxyHandler.h"

#include "Wire.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>

#include <sstream>

namespace tavesk::peer
{

namespace
{

// A head that reaches this size without its blank line is treated like a missing one: the
// connection ends without an answer.
constexpr size_t maxHeadBytes = 65536;
const Poco::Timespan idleLimit(60, 0);

// The request head, read no further than its blank line; empty when the client gave none.
std::string readHead(Poco::Net::StreamSocket& socket)
{
    std::string head;
    char c = 0;
    // Reading single bytes leaves whatever follows the blank line, such as a request body, in the
    // socket for relay() to pass on.
    while (head.size() < maxHeadBytes && socket.receiveBytes(&c, 1) == 1)
    {
        head.push_back(c);
        // The size test comes first because size() - 4 would wrap around on a shorter head.
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            return head;
    }
    return {};
}

bool isLoopback(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// Passes bytes both ways until either side ends or both stay silent for a minute.
void relay(Poco::Net::StreamSocket& a, Poco::Net::StreamSocket& b)
{
    char chunk[65536];
    for (;;)
    {
        // Built anew each round, because select() cuts the lists down to the sockets that are
        // ready.
        Poco::Net::Socket::SocketList readable { a, b }, writable, failed;
        if (Poco::Net::Socket::select(readable, writable, failed, idleLimit) == 0)
            return;
        for (auto& ready : readable)
        {
            // A Poco socket copy shares the same underlying connection, which is why it can be
            // compared with a below.
            auto from = Poco::Net::StreamSocket(ready);
            auto& to = from == a ? b : a;
            const int n = from.receiveBytes(chunk, sizeof chunk);
            if (n <= 0)
                return;
            sendAll(to, std::string(chunk, static_cast<size_t>(n)));
        }
    }
}

class ProxyConnection : public Poco::Net::TCPServerConnection
{
public:
    ProxyConnection(const Poco::Net::StreamSocket& socket, PeerState& state)
        : Poco::Net::TCPServerConnection(socket), m_state(state)
    {
    }

    void run() override
    {
        auto& client = socket();
        try
        {
            // Covers reading the head; a client silent for that long raises an exception that is
            // caught below. relay() has its own limit in select().
            client.setReceiveTimeout(idleLimit);
            const std::string head = readHead(client);
            if (head.empty())
                return;
            std::istringstream in(head);
            Poco::Net::HTTPRequest request;
            request.read(in);
            serve(client, request);
        }
        catch (const Poco::Exception&)
        {
            // A client or server that goes away mid-way ends the connection; nothing to answer.
        }
    }

private:
    void serve(Poco::Net::StreamSocket& client, Poco::Net::HTTPRequest& request)
    {
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("type", "proxy");
        entry->set("listener", "proxy");
        entry->set("method", request.getMethod());
        entry->set("target", request.getURI());
        entry->set("headers", headerPairs(request));

        const bool tunnel = request.getMethod() == Poco::Net::HTTPRequest::HTTP_CONNECT;
        std::string host;
        int port = 0;
        if (tunnel)
        {
            const auto& target = request.getURI();
            // The last colon is the one before the port, as an IPv6 address has colons itself:
            // "[::1]:8443" gives "[::1]" and "8443", and without its brackets the host is the
            // "::1" that isLoopback() knows.
            const auto colon = target.rfind(':');
            host = target.substr(0, colon);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            // The npos test must come first: npos + 1 wraps to 0, so a bare "8443" would be parsed
            // as a port.
            if (colon == std::string::npos || !Poco::NumberParser::tryParse(target.substr(colon + 1), port))
                return answer(client, entry, 400);
        }
        else
        {
            Poco::URI uri;
            try
            {
                uri = Poco::URI(request.getURI());
            }
            catch (const Poco::Exception&)
            {
                return answer(client, entry, 400);
            }
            // A target without a scheme, such as "/main", also ends here.
            if (uri.getScheme() != "http")
                return answer(client, entry, 400);
            host = uri.getHost();
            port = uri.getPort();
            request.setURI(uri.getPathEtc().empty() ? "/" : uri.getPathEtc());
        }

        if (auto spec = m_state.section("proxy"); spec && spec->has("credentials"))
        {
            const auto expected = "Basic " + toBase64(spec->getValue<std::string>("credentials"));
            // A missing header reads as an empty string and so gets the 407 as well.
            if (request.get("Proxy-Authorization", "") != expected)
                return answer(client, entry, 407, { { "Proxy-Authenticate", "Basic realm=\"testpeer\"" } });
        }
        if (!isLoopback(host))
            return answer(client, entry, 403);

        Poco::Net::StreamSocket server;
        try
        {
            // Inside the try because resolving the host can throw as well as connecting.
            server.connect(Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(port)), Poco::Timespan(10, 0));
        }
        catch (const Poco::Exception&)
        {
            return answer(client, entry, 502);
        }

        // This status means that the proxy reached the server; what the server answers is not
        // looked at. It is recorded before the client gets a byte, so a test that has its answer
        // finds the entry.
        entry->set("status", 200);
        m_state.record(entry);
        if (tunnel)
        {
            sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
        }
        else
        {
            // One request per connection: the server's end of the answer ends it.
            request.erase("Proxy-Authorization");
            // Both erased headers concern the client and this proxy, not the server.
            request.erase("Proxy-Connection");
            request.set("Connection", "close");
            std::ostringstream forwarded;
            // Writes the head only; a request body is still unread in the client's socket and
            // follows through relay().
            request.write(forwarded);
            sendAll(server, forwarded.str());
        }
        relay(client, server);
    }

    void answer(Poco::Net::StreamSocket& client, Poco::JSON::Object::Ptr entry, int status,
                const HeaderList& headers = {})
    {
        entry->set("status", status);
        m_state.record(entry);
        auto all = headers;
        // A length of 0 tells the client that the answer is complete without a body.
        all.emplace_back("Content-Length", "0");
        all.emplace_back("Connection", "close");
        sendAll(client, responseHead(status, all));
    }

    PeerState& m_state;
};

} // namespace

Poco::Net::TCPServerConnection* ProxyConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket)
{
    // The Poco server that asked for the connection takes ownership and deletes it after run().
    return new ProxyConnection(socket, m_state);
}

} // namespace tavesk::peer
