// The WebSocket client against a server inside the test process, frame by frame.
#include "WebsocketEventRecorder.h"
#include "WebsocketTestServer.h"

#include "net/WebsocketIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <map>
#include <sys/socket.h>
#include <thread>

using Poco::Net::WebSocket;
using tavesk::test::Events;
using tavesk::test::Recorder;
using tavesk::test::waitUntil;
using tavesk::test::WebsocketTestServer;

namespace
{
// Builds the ten-byte head of a frame whose payload need not follow: the flags byte, 127 to say
// that a 64-bit length comes next, then that length with its highest byte first. For 64 MiB + 1,
// or 0x4000001, the last eight bytes are 00 00 00 00 04 00 00 01. The mask bit of the second byte
// stays clear, as a server's frames need.
std::string frameHeader(int flags, std::uint64_t length)
{
    std::string header(1, static_cast<char>(flags));
    header += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
        header += static_cast<char>((length >> shift) & 0xff);
    return header;
}

// XORs each byte with one of the four mask bytes in turn, so the first byte '{' (0x7b) under the
// mask byte 0x01 becomes 0x7a. The mask is read by index and must hold at least four bytes.
std::string masked(std::string text, const char* mask)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(text[i] ^ mask[i % 4]);
    return text;
}

// Without the FIN bit the message stays open, so a test that sends this must go on with
// continuation frames and finish with continuationEnd.
constexpr int textStart = WebSocket::FRAME_OP_TEXT;
constexpr int continuation = WebSocket::FRAME_OP_CONT;
constexpr int continuationEnd = WebSocket::FRAME_FLAG_FIN | static_cast<int>(WebSocket::FRAME_OP_CONT);
constexpr int ping = WebSocket::FRAME_FLAG_FIN | static_cast<int>(WebSocket::FRAME_OP_PING);
constexpr int pongFrame = WebSocket::FRAME_FLAG_FIN | static_cast<int>(WebSocket::FRAME_OP_PONG);
constexpr int closeFrame = WebSocket::FRAME_FLAG_FIN | static_cast<int>(WebSocket::FRAME_OP_CLOSE);
} // namespace

// Each test gets its own client and recorder but shares one server, whose queue of new connections
// is shared too. A test that connects must therefore accept its peer, or the next test would be
// handed the stale one.
class WebsocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = new WebsocketTestServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Connects to the test server and returns the server's side of the new connection.
    WebsocketTestServer::PeerHandle open(const std::string& pathEtc, const std::string& cookies = {})
    {
        // Replaces the connection of an earlier open() in the same test. When the connect fails,
        // an empty handle is returned at once, without spending the ten seconds accept() would
        // wait for a peer.
        connection = client.connect(server->url(pathEtc), cookies);
        if (!connection)
            return {};
        return server->accept();
    }

    // A text longer than the loopback socket buffers, so its write blocks until the server reads.
    static std::string blockingText() { return std::string((size_t) 48 * 1024 * 1024, 'x'); }

    // Waits until the send task is inside the write of a text the server is not reading.
    static bool sendIsBlocked(WebsocketTestServer::PeerHandle& peer)
    {
        // Unread bytes prove that the write has begun. It cannot have finished, because the text
        // is larger than what the socket buffers hold and nobody is reading.
        return waitUntil([&] { return peer->unread() > 0; });
    }

    // Holds the send task inside a long write, with the answer to a PING waiting behind it.
    bool stallWithPongPending(WebsocketTestServer::PeerHandle& peer, const std::string& pingPayload)
    {
        recorder.listen(*connection, "mark");
        connection->enqueue("Big", blockingText(), "|");
        // The long write must have started before the PING goes out. Otherwise the answer could be
        // written ahead of the big text, and nothing would be left pending.
        if (!sendIsBlocked(peer))
            return false;
        // The mark is handled after the PING, so once it is seen the answer is pending.
        peer->send(pingPayload, ping);
        peer->send(R"({"mark":1})");
        // Expects the mark to be the first event this recorder gets, so a test must not let other
        // recorded events arrive before calling this.
        return recorder.waitFor(1).size() == 1;
    }

    static inline WebsocketTestServer* server = nullptr;
    // Declared first so that it outlives every thread that may still call it.
    Recorder recorder;
    WebsocketIO client { "" };
    // Members are destroyed in reverse order, so this reference goes before the client. While it
    // is held, the tests can still call the connection after the client has stopped listing it.
    Poco::AutoPtr<WebsocketHandler> connection;
};

TEST(WebsocketTarget, PortDefaultsToTheSchemesAndPathLeavesOutTheQuery)
{
    struct Case
    {
        const char* url;
        const char* host;
        unsigned short port;
        const char* path;
        bool secure;
    };
    // The scheme decides the default port and the secure flag, whatever its letter case, and a
    // port in the URL wins over the default: https with :8443 gives 8443, not 443. Both "?token=1"
    // and "#top" are cut from the path.
    const Case cases[] = {
        { "https://session.example/vq", "session.example", 443, "/vq", true },
        { "http://session.example/vq?token=1#top", "session.example", 80, "/vq", false },
        { "https://127.0.0.1:8443/a/vq", "127.0.0.1", 8443, "/a/vq", true },
        { "wss://session.example/vq", "session.example", 443, "/vq", true },
        { "HTTPS://session.example/vq", "session.example", 443, "/vq", true },
        { "ws://session.example/vq", "session.example", 80, "/vq", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        const auto target = WebsocketIO::parseTarget(c.url);
        EXPECT_EQ(target.host, c.host);
        EXPECT_EQ(target.port, c.port);
        EXPECT_EQ(target.path, c.path);
        EXPECT_EQ(target.secure, c.secure);
    }
}

TEST_F(WebsocketTest, CookieTextBecomesTheCookieHeader)
{
    struct Case
    {
        const char* cookies;
        const char* header; // nullptr: no Cookie header at all
    };
    // Pairs are split at ';' and joined again with "; ". A space after the semicolon stays part of
    // the next name, hence the two spaces in the third case. An empty part ends the list, a text
    // without '=' serves as both name and value, and a name that differs only in case replaces the
    // earlier value but keeps the first spelling.
    const Case cases[] = {
        { "a=1;b=2", "a=1; b=2" },
        { "a=1;;b=2", "a=1" },
        { "a=1; b=2", "a=1;  b=2" },
        { "session", "session=session" },
        { "a=1;A=2", "a=2" },
        { "t=x=y", "t=x=y" },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cookies);
        auto peer = open("/vq", c.cookies);
        ASSERT_TRUE(peer);
        EXPECT_EQ(peer->hasCookie, c.header != nullptr);
        EXPECT_EQ(peer->cookie, c.header != nullptr ? c.header : "");
    }
}

TEST_F(WebsocketTest, CookieTextWithALineBreakIsRefused)
{
    // A line break inside the value would start a header line of its own in the request. The
    // second text is built with an explicit length of 5, because without it the string would end
    // at its NUL and the NUL would never reach the client.
    for (const auto& cookies : { std::string("a=1\r\nX-Injected: 1"), std::string("a=1\0b", 5) })
        EXPECT_FALSE(client.connect(server->url("/vq"), cookies));
}

TEST_F(WebsocketTest, ConnectionIsNamedByThePathAndAskedForWithoutTheQuery)
{
    auto peer = open("/vq?user=5#part");
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->target, "/vq");
    EXPECT_EQ(connection->name(), "/vq");
    EXPECT_TRUE(client.isConnected("/vq"));
    // The lookup gives back the same object that connect() returned. The next lines show that the
    // name must match whole and in the same letter case.
    EXPECT_EQ(client.findConnection("/vq").get(), connection.get());
    EXPECT_FALSE(client.findConnection("/vq:send"));
    EXPECT_FALSE(client.findConnection("/VQ"));
    EXPECT_FALSE(client.isConnected("/other"));
}

// Covers several ways to fail: a 404, a status code outside the usual range, a 200 that is a
// success but no upgrade to a WebSocket, a TLS handshake sent to a plain HTTP port, and a port
// where no listener is expected. None of them may throw out of connect() or leave an entry under
// the path's name.
TEST_F(WebsocketTest, FailedConnectsGiveNoConnection)
{
    // Codes of 512 and more lie outside Poco's status type.
    for (const auto& url : { server->url("/refuse"), server->url("/status/901"), server->url("/status/200"),
                             "https://127.0.0.1:" + std::to_string(Poco::URI(server->url("/")).getPort()) + "/vq",
                             std::string("http://127.0.0.1:1/vq") })
    {
        SCOPED_TRACE(url);
        EXPECT_FALSE(client.connect(url, "a=1"));
        EXPECT_FALSE(client.isConnected("/vq"));
        EXPECT_FALSE(client.isConnected("/refuse"));
    }
}

TEST_F(WebsocketTest, ConnectionsOfDifferentPathsAreIndependent)
{
    auto first = open("/one");
    // Keeps a reference to the first connection, since the second open() overwrites the member.
    // "/one" thus vanishes from the client because of the CLOSE, not because its last outside
    // reference was dropped.
    auto firstConnection = connection;
    auto second = open("/two");
    ASSERT_TRUE(first && second);
    first->send("", closeFrame);
    EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/one"); }));
    EXPECT_FALSE(client.findConnection("/one"));
    EXPECT_TRUE(client.isConnected("/two"));
}

TEST_F(WebsocketTest, HandlerRefusesASocketThatIsAlreadyClosed)
{
    // Does the handshake with plain Poco classes, because the client would only hand out a
    // connection that is already wrapped in a handler.
    Poco::Net::HTTPClientSession session("127.0.0.1", Poco::URI(server->url("/")).getPort());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/vq", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    auto webSocket = std::make_shared<WebSocket>(session, request, response);
    // Takes the peer out of the shared queue. The temporary handle is destroyed right away, which
    // also releases the server's thread for it.
    ASSERT_TRUE(server->accept());
    webSocket->close();
    try
    {
        WebsocketHandler handler(webSocket, Poco::Net::StreamSocket(), "/vq");
        FAIL() << "a closed socket was accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "Websocket not initialized");
    }
}

TEST_F(WebsocketTest, EveryKeyIsDispatchedInByteOrderToItsFirstHandler)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    // The handler of "b" throws, yet "n" and "s" after it must still arrive, and no "Exception"
    // event may result, which is why that name is listened for as well.
    for (const char* event : { "Pong", "Error", "a", "b", "n", "s", "Exception" })
        recorder.listen(*connection, event, std::string(event) == "b" ? &Recorder::throwing : &Recorder::record);
    // A second handler for a key that already has one: the first keeps the key, and this one must
    // stay silent.
    connection->addEventHandler("a", 99, &recorder, &Recorder::neverCalled);

    // Each value goes on as it arrived, for its reader to read; a repeated key once, with its last
    // value; an escaped key is the key it spells.
    peer->send(R"({"b":1,"a":[1, 2],"unknown":3,"Pong":{"time" : 5},"Error":"te\"xt","n":null,"s":true})");
    peer->send(R"({"a":{"x":[]}, "\u0062" : 2 , "a":"later"} )");
    const Events expected = {
        { "Error", R"("te\"xt")" },
        { "Pong", R"({"time" : 5})" },
        { "a", "[1, 2]" },
        { "b", "1" },
        { "n", "null" },
        { "s", "true" },
        { "a", R"("later")" },
        { "b", "2" },
    };
    EXPECT_EQ(recorder.waitFor(expected.size()), expected);
}

TEST_F(WebsocketTest, FragmentsAreJoinedAndPingsBetweenThemAnswered)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    for (const char* event : { "a", "b", "c", "Exception" })
        recorder.listen(*connection, event);

    // Control frames may come between the fragments of a message. The PING must neither end the
    // open text nor leak into it: "fir", "st" and " part" still give "first part".
    peer->send(R"({"a":"fir)", textStart);
    peer->send("ping-1", ping);
    peer->send("st", continuation);
    peer->send(R"( part"})", continuationEnd);
    peer->send(R"({"b":2})");
    // An empty last fragment still ends its message.
    peer->send(R"({"c":3})", textStart);
    peer->send("", continuationEnd);

    const Events expected = { { "a", "\"first part\"" }, { "b", "2" }, { "c", "3" } };
    EXPECT_EQ(recorder.waitFor(expected.size()), expected);
    // The only frame the client owes the server here is the answer to the PING, with the same
    // payload and in a single frame.
    const auto pong = peer->receive();
    EXPECT_EQ(pong.flags, pongFrame);
    EXPECT_EQ(pong.payload, "ping-1");
}

TEST_F(WebsocketTest, TextsThatAreNotObjectsAreSkippedAndTheConnectionStays)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    recorder.listen(*connection, "a");
    recorder.listen(*connection, "Exception");

    // A message is taken whole or not at all: a fault anywhere in it, or a payload nested deeper
    // than a payload is read, skips every event in it.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The good {"a":1} in the middle shows that reading goes on after a skipped text. The values 3
    // and 4 must not appear: the first object is followed by stray text, the second holds a broken
    // literal after "a" was already complete.
    for (const std::string& text : { std::string("not json"), std::string("[1,2]"), std::string("\"a\""),
                                     std::string(R"({"a":)"), std::string("{\"a\":1}"), std::string(R"({"a":3} x)"),
                                     std::string(R"({"a":4,"b":tru})"), R"({"a":)" + nested(65) + "}" })
        peer->send(text);
    peer->send("\x01\x02", WebSocket::FRAME_BINARY);
    peer->send(std::string(300, '[') + std::string(300, ']'));
    peer->send(R"({"a":)" + nested(64) + "}");

    // 64 nested arrays are still delivered, while 65 caused the whole message to be skipped.
    const Events expected = { { "a", "1" }, { "a", nested(64) } };
    EXPECT_EQ(recorder.waitFor(expected.size()), expected);
    EXPECT_TRUE(client.isConnected("/vq"));
}

TEST_F(WebsocketTest, ServersCloseIsAnsweredWithItsStatusAndEndsTheConnection)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    recorder.listen(*connection, "Exception");
    connection->enqueue("Mouse", R"({"x":1})", "|");
    // Reads the client's text first, so that the next frame received below is the answer to the
    // CLOSE.
    EXPECT_EQ(peer->receive().payload, R"(Mouse|{"x":1})");

    // The code 1000 is 0x03e8, highest byte first. The literal is split because 'b' is a hex digit
    // and would otherwise be read as part of the escape \xe8. The answer repeats the two code
    // bytes but not the reason.
    peer->send(std::string("\x03\xe8"
                           "bye",
                           5),
               closeFrame);
    const auto answer = peer->receive();
    EXPECT_EQ(answer.opcode(), WebSocket::FRAME_OP_CLOSE);
    EXPECT_EQ(answer.payload, std::string("\x03\xe8", 2));
    EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/vq"); }));
    EXPECT_FALSE(client.findConnection("/vq"));
    // A close the client did not ask for is a lost connection to its owner, malformed or not.
    EXPECT_EQ(recorder.waitFor(1), (Events { { "Exception", "\"Connection closed by the server\"" } }));

    // Every code an endpoint may send comes back; an empty body gets an empty one.
    for (const std::string& body : { std::string("\x03\xe9", 2), std::string("\x03\xf3"), std::string("\x03\xf6"),
                                     std::string("\x0b\xb8"), std::string("\x13\x87"), std::string() })
    {
        peer = open("/vq");
        ASSERT_TRUE(peer);
        // A fresh recorder for each connection, so that the one exception counted below belongs to
        // this CLOSE and not to an earlier one.
        Recorder second;
        second.listen(*connection, "Exception");
        // The bodies hold the codes 1001, 1011, 1014, 3000 and 4999. A reason can only follow a
        // code, so the empty body is sent without one.
        peer->send(body.empty() ? body : body + "fin", closeFrame);
        EXPECT_EQ(peer->receive().payload, body);
        EXPECT_EQ(second.waitFor(1).size(), 1u);
    }
}

TEST_F(WebsocketTest, FramesThatBreakTheProtocolFailTheConnectionWith1002)
{
    struct Case
    {
        std::string name;
        std::vector<std::pair<int, std::string>> frames;
        // Bytes written as they stand, after the frames.
        std::string raw;
    };
    // Every case must end the same way: a CLOSE with 1002 and an exception as the first event. In
    // the raw bytes, 0x81 is a final text frame and 0x87 is the mask bit plus the length 7. A
    // control frame may carry 125 bytes at most, hence the two cases of 126. The bytes ed a0 80
    // encode a surrogate, which UTF-8 forbids.
    std::vector<Case> cases = {
        { "reserved bit",
          { { static_cast<int>(WebSocket::FRAME_TEXT) | WebSocket::FRAME_FLAG_RSV1, R"({"a":1})" } },
          {} },
        { "continuation first", { { continuationEnd, R"({"a":1})" } }, {} },
        { "text inside a message", { { textStart, R"({"a":)" }, { WebSocket::FRAME_TEXT, "1}" } }, {} },
        // {"a":1} masked with 01 02 03 04: a server's frames are never masked.
        { "masked", {}, std::string("\x81\x87\x01\x02\x03\x04") + masked(R"({"a":1})", "\x01\x02\x03\x04") },
        { "masked after a good frame",
          { { WebSocket::FRAME_TEXT, R"({"b":1})" } },
          std::string("\x89\x80\x01\x02\x03\x04") },
        { "reserved data opcode", { { WebSocket::FRAME_FLAG_FIN | 3, R"({"a":1})" } }, {} },
        { "reserved control opcode", { { WebSocket::FRAME_FLAG_FIN | 11, "" } }, {} },
        { "fragmented ping", { { WebSocket::FRAME_OP_PING, "hi" } }, {} },
        { "ping of 126 bytes", { { ping, std::string(126, 'p') } }, {} },
        { "close of 126 bytes", { { closeFrame, std::string("\x03\xe8", 2) + std::string(124, 'r') } }, {} },
        // A close's body is empty or holds a code that may be sent, and a reason in UTF-8.
        { "close of one byte", { { closeFrame, "\x03" } }, {} },
        { "close with a reason that is not UTF-8",
          { { closeFrame, std::string("\x03\xe8\xce\xba\xed\xa0\x80", 7) } },
          {} },
    };
    // Most of these sit just outside an allowed range, such as 999, 2999 and 5000, or are reserved
    // and may not be sent, such as 1005 and 1006. The body is built from two chars, so that zero
    // bytes stay in it: 999 becomes 03 e7.
    for (const int code : { 0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535 })
        cases.push_back(
            { "close with the code " + std::to_string(code),
              { { closeFrame, std::string { static_cast<char>(code >> 8), static_cast<char>(code & 0xff) } } },
              {} });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto peer = open("/vq");
        ASSERT_TRUE(peer);
        Recorder events;
        // "a" is listened for so that an event from a faulty frame would show up ahead of the
        // exception. "b", sent in the one good frame, has no listener and so does not disturb the
        // count.
        for (const char* event : { "a", "Exception" })
            events.listen(*connection, event);
        for (const auto& [flags, payload] : c.frames)
            peer->send(payload, flags);
        if (!c.raw.empty())
            peer->sendRaw(c.raw);
        const auto answer = peer->receive();
        EXPECT_EQ(answer.opcode(), WebSocket::FRAME_OP_CLOSE);
        // 0x03ea is 1002, the code for a protocol error.
        EXPECT_EQ(answer.payload, std::string("\x03\xea", 2));
        const auto seen = events.waitFor(1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, "Exception");
        EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/vq"); }));
        // The recorder of this round is destroyed at the end of the iteration, so the connection
        // that reports to it is let go first.
        connection = nullptr;
    }
}

TEST_F(WebsocketTest, EndlessSmallFragmentsAreJoinedInLinearTime)
{
    // Growing the message by each fragment would copy it once per fragment: some 10^11 bytes here.
    constexpr int fragments = 20000;
    const std::string fragment(1000, 'x');
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    recorder.listen(*connection, "a");
    recorder.listen(*connection, "Exception");
    // The server sends from its own thread, because its writes block whenever the client falls
    // behind, and the test must meanwhile wait with a time limit.
    std::thread sender(
        [&]
        {
            try
            {
                peer->send(R"({"a":")", textStart);
                for (int i = 0; i < fragments; ++i)
                    peer->send(fragment, continuation);
                peer->send(R"("})", continuationEnd);
            }
            catch (const Poco::Exception&)
            {
            }
        });
    const auto seen = recorder.waitFor(1);
    // A client that stopped reading must not leave the sender blocked.
    ::shutdown(peer->webSocket->impl()->sockfd(), SHUT_RDWR);
    sender.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "a") << seen[0].second;
    // The value is delivered as JSON text, so its two quotes count: 20000 * 1000 + 2 = 20000002
    // bytes.
    EXPECT_EQ(seen[0].second.size(), (size_t) fragments * fragment.size() + 2);
}

TEST_F(WebsocketTest, LostConnectionsReportOneException)
{
    for (const bool reset : { true, false })
    {
        SCOPED_TRACE(reset ? "reset" : "end of stream");
        auto peer = open("/vq");
        ASSERT_TRUE(peer);
        Recorder exceptions;
        exceptions.listen(*connection, "Exception");
        if (reset)
            peer->reset();
        else
            peer->endStream();
        EXPECT_EQ(exceptions.waitFor(1).size(), 1u);
        EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/vq"); }));
        // Queuing a text on a connection that has ended must be harmless. Neither this nor
        // dropping the reference may add a second exception.
        connection->enqueue("Mouse", "{}", "|");
        connection = nullptr;
        EXPECT_EQ(exceptions.snapshot().size(), 1u);
    }
}

TEST_F(WebsocketTest, OversizedMessagesEndTheConnectionWithAnException)
{
    const std::string tooBig((size_t) 40 * 1024 * 1024, ' ');
    // The first two send only a header, so the client must decide by the announced length: one
    // close to the largest 64-bit signed value, one a single byte above 64 MiB. The third stays
    // under that size in each fragment, but the joined message would reach 80 MiB.
    const std::function<void(WebsocketTestServer::Peer&)> senders[] = {
        [](auto& peer) { peer.sendRaw(frameHeader(WebSocket::FRAME_TEXT, 0x7fffffffffffffffull)); },
        [](auto& peer) { peer.sendRaw(frameHeader(WebSocket::FRAME_TEXT, 64ull * 1024 * 1024 + 1)); },
        [&](auto& peer)
        {
            peer.send(tooBig, textStart);
            peer.send(tooBig, continuationEnd);
        },
    };
    for (const auto& send : senders)
    {
        auto peer = open("/vq");
        ASSERT_TRUE(peer);
        Recorder exceptions;
        exceptions.listen(*connection, "Exception");
        // On a thread of its own: the client stops reading in the middle of what is sent.
        std::thread sender(
            [&]
            {
                try
                {
                    send(*peer);
                }
                catch (const Poco::Exception&)
                {
                }
            });
        EXPECT_EQ(exceptions.waitFor(1).size(), 1u);
        connection = nullptr;
        EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/vq"); }));
        // With the connection gone, a write that was still blocked fails and the thread can
        // finish. It must be joined before the peer it writes to goes out of scope.
        sender.join();
    }
}

TEST_F(WebsocketTest, TextsFromManyThreadsGoOutWholeAndInQueueOrder)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back(
            [&, t]
            {
                // The filler varies from 0 to 600 dots, so texts of different lengths follow each
                // other. Number 13 of thread 2 goes out as "T2|13" and 600 dots, since 13 % 7 is
                // 6.
                for (int i = 0; i < perThread; ++i)
                    connection->enqueue("T" + std::to_string(t),
                                        std::to_string(i) + std::string((size_t) (i % 7) * 100, '.'), "|");
            });
    for (auto& sender : senders)
        sender.join();

    // Holds the number expected next from each thread. Threads may interleave freely, but the
    // texts of one thread must arrive without a gap or a swap.
    int next[threads] = {};
    for (int n = 0; n < threads * perThread; ++n)
    {
        const auto frame = peer->receive();
        ASSERT_EQ(frame.flags, WebSocket::FRAME_TEXT);
        const int t = frame.payload[1] - '0';
        ASSERT_EQ(frame.payload.substr(0, 3), "T" + std::to_string(t) + "|");
        // Parsing stops at the first dot, so the filler does not disturb the number. Number 13
        // then makes a payload of 3 + 2 + 600 = 605 bytes.
        const int i = std::stoi(frame.payload.substr(3));
        ASSERT_EQ(i, next[t]) << "thread " << t;
        EXPECT_EQ(frame.payload.size(), 3 + std::to_string(i).size() + (size_t) (i % 7) * 100);
        ++next[t];
    }
}

TEST_F(WebsocketTest, PongGoesBeforeQueuedTexts)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    ASSERT_TRUE(stallWithPongPending(peer, "are you there"));
    connection->enqueue("One", "{}", "|");
    connection->enqueue("Two", "{}", "|");

    // Reading the big text lets the stalled write finish. The extra 4 bytes are "Big|".
    EXPECT_EQ(peer->receive().payload.size(), 4 + blockingText().size());
    const auto pong = peer->receive();
    EXPECT_EQ(pong.opcode(), WebSocket::FRAME_OP_PONG);
    EXPECT_EQ(pong.payload, "are you there");
    EXPECT_EQ(peer->receive().payload, "One|{}");
    EXPECT_EQ(peer->receive().payload, "Two|{}");
}

TEST_F(WebsocketTest, CloseRequestGoesFirstAndAloneAndNeedsNoException)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    recorder.listen(*connection, "Exception");
    ASSERT_TRUE(stallWithPongPending(peer, ""));
    connection->enqueue("Late", "{}", "|");
    // Set while the send task is still inside the long write, so the PONG, "Late" and the close
    // are all waiting when it comes out. Only the CLOSE may follow.
    connection->closeRequested = true;

    EXPECT_EQ(peer->receive().payload.size(), 4 + blockingText().size());
    const auto closing = peer->receive();
    EXPECT_EQ(closing.flags, closeFrame);
    EXPECT_EQ(closing.payload, "");
    EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/vq"); }));
    connection = nullptr;
    // After the CLOSE the stream ends: nothing else was written.
    int flags = 0;
    Poco::Buffer<char> rest(0);
    // A return value of 0 here means the end of the stream, so neither the PONG nor "Late" was
    // written after the CLOSE.
    EXPECT_EQ(peer->webSocket->receiveFrame(rest, flags), 0);
    // An end that the client asked for is not a lost connection, so only the mark was recorded.
    EXPECT_EQ(recorder.snapshot(), (Events { { "mark", "1" } }));
}

TEST_F(WebsocketTest, ACloseAfterTheQueueWasTakenFollowsTheQueuedTexts)
{
    auto peer = open("/vq");
    ASSERT_TRUE(peer);
    ASSERT_TRUE(stallWithPongPending(peer, ""));
    connection->enqueue("Late", "{}", "|");
    EXPECT_FALSE(connection->waitUntilQueueTaken(50)) << "the send task is still inside the first write";

    EXPECT_EQ(peer->receive().payload.size(), 4 + blockingText().size());
    // Once the big text is read, the send task takes what was queued. A close requested after that
    // point cannot overtake the PONG and "Late", whereas in the test above it went ahead of both.
    ASSERT_TRUE(connection->waitUntilQueueTaken(5000));
    connection->closeRequested = true;
    EXPECT_EQ(peer->receive().opcode(), WebSocket::FRAME_OP_PONG);
    EXPECT_EQ(peer->receive().payload, "Late|{}");
    EXPECT_EQ(peer->receive().flags, closeFrame);

    // A connection that has ended has nothing more to take.
    EXPECT_TRUE(waitUntil([&] { return !client.isConnected("/vq"); }));
    connection->enqueue("Never", "{}", "|");
    // False although nothing holds up a write: the text queued after the end will not be taken,
    // and the caller must be able to tell.
    EXPECT_FALSE(connection->waitUntilQueueTaken(5000));
}

TEST_F(WebsocketTest, DestroyingTheClientWithQueuedTextsEndsAtOnce)
{
    for (const bool stalled : { false, true })
    {
        SCOPED_TRACE(stalled ? "server not reading" : "server reading");
        // These locals hide the fixture's members, because the test has to choose the moment at
        // which the client is destroyed.
        auto client = std::make_unique<WebsocketIO>("");
        auto connection = client->connect(server->url("/vq"), "");
        ASSERT_TRUE(connection);
        auto peer = server->accept();
        ASSERT_TRUE(peer);
        if (stalled)
        {
            connection->enqueue("Big", blockingText(), "|");
            ASSERT_TRUE(sendIsBlocked(peer));
        }
        for (int i = 0; i < 1000; ++i)
            connection->enqueue("T", std::to_string(i), "|");
        connection = nullptr;
        // Must return although a write may be stuck on a server that does not read, or up to 1000
        // texts are still queued.
        client.reset();
        if (stalled)
            continue;
        // What went out before the end went out whole and in order.
        for (int i = 0;; ++i)
        {
            int flags = 0;
            Poco::Buffer<char> frame(0);
            // Zero bytes together with zero flags mean the end of the stream, since an empty frame
            // would still have its opcode in the flags. How many texts arrive is left open, but
            // those that do must count up from "T|0".
            if (peer->webSocket->receiveFrame(frame, flags) == 0 && flags == 0)
                break;
            ASSERT_EQ(std::string(frame.begin(), frame.size()), "T|" + std::to_string(i));
        }
    }
}
