/*
 * Answers the test peer's control requests, with one handler object for each HTTP request. The
 * handler picks a branch by path and method, and the branches read or change the shared PeerState.
 * Failures travel as exceptions and turn into a status and a JSON error in one place, so a branch
 * either returns a complete body or throws. Pushed frames are first translated into connection
 * actions and only then queued.
 */
#include "ControlHandler.h"

#include "VqConnection.h"
#include "Wire.h"

#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>

namespace tavesk::peer
{

namespace
{

using Poco::JSON::Array;
using Poco::JSON::Object;

// Carries the HTTP status beside the message, so a check deep inside parsing can choose between
// 400, 404 and 413 without access to the response.
struct ControlError : std::runtime_error
{
    ControlError(int status, const std::string& text) : std::runtime_error(text), status(status) {}
    int status;
};

// One frame of a push request as the bytes or fault it stands for.
VqConnection::Action frameAction(const Object::Ptr& frame)
{
    // An array element that is not an object arrives as a null pointer, so a frame such as 5 is
    // refused here.
    if (!frame)
        throw ControlError(400, "a frame must be an object");
    // The keys are tried in the order fault, text, json, opcode, and the first one present
    // decides: a frame with both text and opcode 2 goes out as text.
    if (frame->has("fault"))
    {
        auto name = frame->getValue<std::string>("fault");
        // The payload is empty while the length passed on defaults to 2147483648, one more than a
        // signed 32-bit integer holds, so a huge frame can be announced without building it.
        if (name == "oversize")
            return { encodeFrame(1, true, "", frame->optValue<Poco::Int64>("length", 2147483648LL)), std::nullopt };
        auto fault = VqConnection::faultNamed(name);
        if (!fault)
            throw ControlError(400, "unknown fault: " + name);
        return { {}, fault };
    }
    if (frame->has("text"))
        return { encodeFrame(1, true, frame->getValue<std::string>("text")), std::nullopt };
    if (frame->has("json"))
        return { encodeFrame(1, true, toJson(frame->get("json"))), std::nullopt };
    if (!frame->has("opcode"))
        throw ControlError(400, "a frame needs text, json, opcode or fault");
    // The opcode field of a WebSocket frame is four bits wide, hence 0 to 15. Reserved opcodes
    // pass this check too.
    int opcode = frame->getValue<int>("opcode");
    if (opcode < 0 || opcode > 15)
        throw ControlError(400, "opcode out of range");
    // Base64 carries bytes that JSON text cannot, and it wins when both payload fields are given.
    std::string payload = frame->has("payload64") ? fromBase64(frame->getValue<std::string>("payload64"))
                                                  : frame->optValue<std::string>("payload", "");
    // The three reserved bits are given as one number, hence 0 to 7.
    const int reserved = frame->optValue<int>("rsv", 0);
    if (reserved < 0 || reserved > 7)
        throw ControlError(400, "rsv out of range");
    std::string maskKey;
    if (frame->has("mask"))
    {
        maskKey = fromBase64(frame->getValue<std::string>("mask"));
        // A WebSocket masking key is exactly four bytes: "AQIDBA==" decodes to 1, 2, 3, 4 and
        // passes. Without the field the key stays empty.
        if (maskKey.size() != 4)
            throw ControlError(400, "a mask is four bytes in Base64");
    }
    return { encodeFrame(opcode, frame->optValue<bool>("fin", true), payload,
                         frame->optValue<Poco::Int64>("length", -1), reserved, maskKey),
             std::nullopt };
}

Object::Ptr bodyObject(Poco::Net::HTTPServerRequest& request)
{
    std::string text;
    auto& in = request.stream();
    char chunk[65536];
    // The last read usually comes up short and sets the stream's fail state, so gcount keeps the
    // loop going for that final partial chunk.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        // Checked after each chunk, so an endless body is refused once it is at most 65536 bytes
        // over the limit.
        if (text.size() > maxClientBytes)
            throw ControlError(413, "request too large");
    }
    auto object = parseObject(text);
    if (!object)
        throw ControlError(400, "the body must be a JSON object");
    return object;
}

class ControlHandler : public Poco::Net::HTTPRequestHandler
{
public:
    ControlHandler(PeerState& state, const std::string& ports) : m_state(state), m_ports(ports) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        int status = 200;
        std::string type = "application/json";
        std::string body;
        try
        {
            body = answer(request, type);
        }
        catch (const ControlError& e)
        {
            status = e.status;
            body = error(e.what());
        }
        catch (const std::exception& e)
        {
            // Other exceptions, such as one from a "since" that is not a number, are put down to
            // the request.
            status = 400;
            body = error(e.what());
        }
        response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        response.setContentType(type);
        response.sendBuffer(body.data(), body.size());
    }

private:
    static std::string error(const std::string& text)
    {
        Object e;
        e.set("error", text);
        return toJson(e);
    }

    std::string answer(Poco::Net::HTTPServerRequest& request, std::string& type)
    {
        Poco::URI uri(request.getURI());
        std::map<std::string, std::string> query;
        // When a key is repeated in the query, its last value stays.
        for (const auto& [key, value] : uri.getQueryParameters())
            query[key] = value;
        const std::string path = uri.getPath();
        // Methods other than POST all count as reading. A known path with the wrong kind of method
        // matches no branch and ends in the 404 below.
        const bool post = request.getMethod() == "POST";
        Object ok;
        ok.set("ok", true);

        if (path == "/health" && !post)
            return toJson(ok);
        if (path == "/ports" && !post)
            return m_ports;
        if (path == "/journal" && !post)
        {
            Object out;
            out.set("entries", m_state.journal(query.count("since") ? Poco::NumberParser::parse64(query["since"]) : 0));
            return toJson(out);
        }
        if (path == "/reset" && post)
        {
            m_state.reset();
            return toJson(ok);
        }
        if (path == "/scenario" && post)
        {
            m_state.loadScenario(bodyObject(request));
            return toJson(ok);
        }
        if (path == "/push" && post)
            return push(bodyObject(request));
        if (path == "/connections" && !post)
        {
            Array::Ptr list = new Array;
            for (const auto& connection : m_state.connections("all"))
                list->add(connection->describe());
            Object out;
            out.set("connections", list);
            return toJson(out);
        }
        if (path == "/stored" && !post)
        {
            if (!query.count("key"))
            {
                Object out;
                out.set("keys", m_state.storedKeys());
                return toJson(out);
            }
            auto bytes = m_state.stored(query["key"]);
            if (!bytes)
                throw ControlError(404, "nothing stored under " + query["key"]);
            // Changed only once the bytes are found, so the 404 above still goes out as JSON.
            type = "application/octet-stream";
            return *bytes;
        }
        throw ControlError(404, "no such control request");
    }

    // All frames are checked before any is queued, so a bad request sends nothing.
    std::string push(const Object::Ptr& request)
    {
        const std::string target = request->optValue<std::string>("conn", "all");
        auto frames = request->getArray("frames");
        if (!frames)
            throw ControlError(400, "frames must be an array");
        std::vector<VqConnection::Action> actions;
        for (unsigned i = 0; i < frames->size(); ++i)
            actions.push_back(frameAction(frames->getObject(i)));
        auto connections = m_state.connections(target);
        // A named connection that is not there is an error, but "all" with nobody connected
        // succeeds and reports 0.
        if (connections.empty() && target != "all")
            throw ControlError(404, "no open connection " + target);
        for (const auto& connection : connections)
            connection->push(actions);
        Object out;
        out.set("connections", static_cast<int>(connections.size()));
        return toJson(out);
    }

    PeerState& m_state;
    // Refers to the string in the factory, so the factory must outlive its handlers.
    const std::string& m_ports;
};

} // namespace

Poco::Net::HTTPRequestHandler* ControlHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&)
{
    // The HTTP server takes ownership and deletes the handler after the request.
    return new ControlHandler(m_state, m_ports);
}

} // namespace tavesk::peer
