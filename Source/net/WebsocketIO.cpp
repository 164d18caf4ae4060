/*
 * Opens client WebSocket connections and keeps each one running as a task in this object's own
 * thread pool. A connect splits the URL, checks the cookie text, builds the upgrade request, and
 * lets the upgrade class carry out the handshake over an HTTP or HTTPS session. The resulting
 * socket, the stream beneath it and the masked-frame flag go to a handler, which the caller may
 * prepare before its receive task starts. The task manager's list is the one registry: lookups
 * walk it by task name, so a connection can be found while its task is listed there. Failures
 * inside a connect are logged and come back as an empty pointer.
 */
#include "net/WebsocketIO.h"

#include "net/ServerFrameCheck.h"
#include "net/TransportLog.h"
#include "platform/HttpConnection.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocketImpl.h>
#include <Poco/String.h>
#include <Poco/URI.h>

namespace
{
// The client's upgrade, made of Poco's own steps, so that the connection under the WebSocket is
// kept: the send task writes whole frames on it. A proxy tunnel, where one is set, is the
// session's own, made as it connects.
class ClientUpgrade : public Poco::Net::WebSocket
{
public:
    // Runs the handshake on the session and returns the WebSocket, throwing on a refusal. It also
    // fills two results for the handler: stream and maskedFrameSeen. After a throw stream may
    // already be set, so both count only when the call returns.
    static std::shared_ptr<Poco::Net::WebSocket> open(Poco::Net::HTTPClientSession& session,
                                                      Poco::Net::HTTPRequest& request,
                                                      Poco::Net::HTTPResponse& response,
                                                      Poco::Net::StreamSocket& stream,
                                                      std::shared_ptr<std::atomic<bool>>& maskedFrameSeen)
    {
        // Kept until the response arrives, because the server must prove it read this very key by
        // sending back the value computed from it.
        const auto key = createKey();
        request.set("Connection", "Upgrade");
        request.set("Upgrade", "websocket");
        request.set("Sec-WebSocket-Version", WEBSOCKET_VERSION);
        request.set("Sec-WebSocket-Key", key);
        request.setChunkedTransferEncoding(false);
        session.setKeepAlive(true);
        session.sendRequest(request);
        // Taken after the request is sent, as sending is what connects the session, and before
        // detachSocket below, which leaves the session with a fresh, unconnected socket. The copy
        // shares the one underlying connection.
        stream = session.socket();
        session.receiveResponse(response);
        // Read as a number: Poco's status type holds only the codes it names (see statusLineOf).
        const int status = tavesk::statusCodeOf(tavesk::statusLineOf(response));
        if (status == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED)
            throw Poco::Net::WebSocketException("Not authorized", WS_ERR_UNAUTHORIZED);
        if (status != Poco::Net::HTTPResponse::HTTP_SWITCHING_PROTOCOLS)
            throw Poco::Net::WebSocketException("Cannot upgrade to WebSocket connection", response.getReason(),
                                                WS_ERR_NO_HANDSHAKE);
        // Both headers are compared without regard to case, so "WebSocket" passes as well; a
        // missing header reads as empty text and is refused.
        if (Poco::icompare(response.get("Connection", ""), "Upgrade") != 0
            || Poco::icompare(response.get("Upgrade", ""), "websocket") != 0)
            throw Poco::Net::WebSocketException("No upgrade to websocket in the handshake response",
                                                WS_ERR_NO_HANDSHAKE);
        // Compared exactly, since the value is Base64, where case matters. This rejects a server
        // or cache that answers 101 without having handled this key.
        if (response.get("Sec-WebSocket-Accept", "") != computeAccept(key))
            throw Poco::Net::WebSocketException("Invalid or missing Sec-WebSocket-Accept header in handshake response",
                                                WS_ERR_HANDSHAKE_ACCEPT);
        // Poco's own completion, with the frame check between its reader and the connection.
        const Poco::Net::StreamSocket connection = session.detachSocket();
        // Created with one reference, ours. The WebSocketImpl takes its own, so the release below
        // leaves it the owner; releasing any earlier would destroy the check while it is still
        // needed.
        auto* check = new ServerFrameCheck(static_cast<Poco::Net::StreamSocketImpl*>(connection.impl()), session);
        maskedFrameSeen = check->maskedFrameSeen();
        // The last argument makes the implementation mask what it sends, as the protocol requires
        // of a client.
        const Poco::Net::StreamSocket upgraded(new Poco::Net::WebSocketImpl(check, session, true));
        // The WebSocketImpl holds the check now.
        check->release();
        return std::make_shared<Poco::Net::WebSocket>(upgraded);
    }
};
} // namespace

WebsocketIO::WebsocketIO(const std::string& caFile)
{
    if (caFile.empty())
        return;
    try
    {
        // If this throws, tlsContext stays null and construction still succeeds; connect then
        // refuses secure targets while plain ones keep working.
        tlsContext = std::make_shared<TLSClientContext>(caFile);
    }
    catch (const std::exception& e)
    {
        // Without trusted authorities no TLS connection can be checked, so none is made.
        transportLog(std::string("WebsocketIO: no TLS, the certificates could not be loaded (") + e.what() + ")");
    }
}

WebsocketIO::~WebsocketIO()
{
    // The list is a copy that holds references, so a task that ends meanwhile stays valid during
    // the loop. The receive loops must be told to stop before joinAll, which would otherwise wait
    // on connections that may stay silent for ever.
    for (auto task : connections.taskList())
        if (auto* handler = dynamic_cast<WebsocketHandler*>(task.get()))
            handler->stopReceiving();
    receivePool.joinAll();
}

WebsocketIO::Target WebsocketIO::parseTarget(const std::string& url)
{
    const Poco::URI uri(url);
    Target target;
    target.host = uri.getHost();
    // A "wss" address asks for TLS just as "https" does; a plain session would carry the session
    // cookies in the clear.
    target.secure = uri.getScheme() == "https" || uri.getScheme() == "wss";
    target.port = uri.getPort();
    target.path = uri.getPath();
    return target;
}

std::optional<Poco::Net::NameValueCollection> WebsocketIO::parseCookies(const std::string& cookies)
{
    // The explicit length of 3 keeps the NUL in the search set; built from the bare literal, the
    // string would end before it.
    if (cookies.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;

    Poco::Net::NameValueCollection collection;
    std::size_t start = 0;
    while (start < cookies.size())
    {
        // With "a=1;b=2" the first end is 3, giving "a=1" and a next start of 4; then no ";" is
        // found, end becomes the size 7, and start 8 ends the loop.
        const auto end = std::min(cookies.find(';', start), cookies.size());
        const std::string piece = cookies.substr(start, end - start);
        // So "a=1;;b=2" yields just the cookie a.
        if (piece.empty())
            break;
        // Splits at the first "=", so "x=y=z" becomes the name "x" with the value "y=z". A piece
        // without "=" serves as both name and value, and a repeated name keeps its later value.
        const auto equals = piece.find('=');
        if (equals == std::string::npos)
            collection.set(piece, piece);
        else
            collection.set(piece.substr(0, equals), piece.substr(equals + 1));
        start = end + 1;
    }
    return collection;
}

Poco::AutoPtr<WebsocketHandler> WebsocketIO::connect(const std::string& url, const std::string& cookies,
                                                     const Prepare& prepare, std::shared_ptr<tavesk::HttpCancel> cancel)
{
    try
    {
        const auto target = parseTarget(url);
        const auto cookieCollection = parseCookies(cookies);
        if (!cookieCollection)
        {
            transportLog("WebsocketIO::connect: " + target.path + ": cookie text with a line break refused");
            return {};
        }

        if (target.secure && tlsContext == nullptr)
        {
            transportLog("WebsocketIO::connect: " + target.path + ": no TLS context for " + target.host);
            return {};
        }

        std::string requestTarget;
        // The URI's path arrives decoded, so it is encoded again for the request line. Naming "?"
        // and "#" keeps them part of the path: "/a%3Fb" is decoded to "/a?b" and goes out as
        // "/a%3Fb" instead of starting a query.
        Poco::URI::encode(target.path.empty() ? std::string("/") : target.path, "?#", requestTarget);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, requestTarget,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        if (!cookieCollection->empty())
            request.setCookies(*cookieCollection);

        // Through a proxy, plain or secure alike, the upgrade goes inside a tunnel: a proxy asked
        // for the whole address would not pass the upgrade on.
        const Poco::Timespan connectTimeout(connectTimeoutSeconds, 0);
        auto session = tavesk::HttpConnection::makeSession(target.secure, target.host, target.port, connectTimeout,
                                                           std::move(cancel), true);
        session->setKeepAlive(true);

        Poco::Net::HTTPResponse response;
        Poco::Net::StreamSocket stream;
        std::shared_ptr<std::atomic<bool>> maskedFrameSeen;
        auto webSocket = ClientUpgrade::open(*session, request, response, stream, maskedFrameSeen);
        // An idle connection may stay silent for ever; only a stalled write is given up on.
        webSocket->setReceiveTimeout(Poco::Timespan(0));
        webSocket->setSendTimeout(Poco::Timespan(sendTimeoutSeconds, 0));

        // The handler is named by the decoded path, not the encoded request target, so
        // findConnection must be given the decoded form.
        Poco::AutoPtr<WebsocketHandler> handler(new WebsocketHandler(webSocket, stream, target.path, maskedFrameSeen));
        if (prepare)
            prepare(*handler);
        // The task manager takes over one reference, hence the duplicate; the caller's own pointer
        // stays valid after the task has ended.
        connections.start(handler.duplicate());
        return handler;
    }
    catch (const Poco::Exception& e)
    {
        transportLog("WebsocketIO::connect: " + e.displayText());
        return {};
    }
    catch (const std::exception& e)
    {
        transportLog(std::string("WebsocketIO::connect: ") + e.what());
        return {};
    }
}

Poco::AutoPtr<WebsocketHandler> WebsocketIO::findConnection(const std::string& name)
{
    // The first task with the name wins when two connections share a path. The returned pointer
    // adds its own reference, because the one held by the copied list goes away with it.
    for (auto& task : connections.taskList())
        if (task->name() == name)
            if (auto* handler = dynamic_cast<WebsocketHandler*>(task.get()))
                return Poco::AutoPtr<WebsocketHandler>(handler, true);
    return {};
}

bool WebsocketIO::isConnected(const std::string& name)
{
    // False both when no task has this name and when the task is still listed but its socket is no
    // longer open.
    auto connection = findConnection(name);
    return connection && connection->isOpen();
}

void WebsocketIO::addEventHandler(const std::string& connectionName, const std::string& event, int code, void* userData,
                                  callBack::Function function)
{
    // Without a connection of that name the registration is dropped silently; handlers for a new
    // connection belong in connect's prepare step.
    if (auto connection = findConnection(connectionName))
        connection->addEventHandler(event, code, userData, function);
}
