// The WebSocket client against the test peer's "/vq", over TLS and plain, with the trusted
// authorities the program uses.
#include "WebsocketEventRecorder.h"
#include "WebsocketTestServer.h"

#include "platform/TrustedCertificates.h"
#include "net/HttpInputStream.h"
#include "net/HttpURL.h"
#include "net/WebsocketIO.h"
#include "peer/TestPeer.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <Poco/Net/SSLManager.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <thread>

using Poco::JSON::Object;
using tavesk::test::Events;
using tavesk::test::Recorder;
using tavesk::test::ScopedEnvironment;
using tavesk::test::TestPeer;
using tavesk::test::waitUntil;

namespace
{
// Drives the websocket client against the peer over TLS and plain and judges it from both ends: a
// Recorder collects the events it dispatches, and the peer's journal shows the frames it sent. A
// test calls open(), registers its events, then pushes frames or enqueues texts and waits, since
// both sides work on other threads. The later tests leave the frames aside and check which
// certificate authorities the client accepts, and that HTTPS requests come to the same verdict.
// TAVESK_EXTRA_CA has to be set before a client is made in any test that needs the test CA.
bool isFrame(const Object& entry, int opcode)
{
    // The default of -1 matches no opcode, so an entry without one is not mistaken for a
    // continuation, which is opcode 0.
    return entry.optValue<std::string>("type", "") == "frame" && entry.optValue<int>("opcode", -1) == opcode;
}

// The frames of one opcode that the peer received, in order.
std::vector<std::string> framesReceived(TestPeer& peer, int opcode)
{
    std::vector<std::string> payloads;
    const auto journal = peer.journal();
    for (std::size_t i = 0; i < journal->size(); ++i)
    {
        const auto entry = journal->getObject(static_cast<unsigned>(i));
        if (isFrame(*entry, opcode))
            payloads.push_back(TestPeer::bytesOf(*entry, "payload"));
    }
    return payloads;
}
} // namespace

class WebsocketPeerTest : public ::testing::TestWithParam<bool>
{
protected:
    static void SetUpTestSuite() { peer = TestPeer::start(); }
    static void TearDownTestSuite() { peer.reset(); }
    void SetUp() override { peer->reset(); }

    // The program trusts the test CA as an addition to its own set, for HTTPS and WSS alike.
    ScopedEnvironment extraCa { "TAVESK_EXTRA_CA", peer->caFile().c_str() };

    // connect() is given http and https addresses here, and the ws and wss forms in the proxy
    // tests.
    static std::string base() { return GetParam() ? peer->httpsUrl() : peer->httpUrl(); }

    // Connects to "/vq" and waits until the peer has seen the connection open.
    bool open(const std::string& pathEtc = "/vq", const std::string& cookies = {})
    {
        connection = client->connect(base() + pathEtc, cookies);
        return connection
               && peer->waitFor([](const Object& e) { return e.optValue<std::string>("type", "") == "open"; });
    }

    static inline std::unique_ptr<TestPeer> peer;
    // Declared before the client and the connection and so destroyed after them: the handlers
    // registered by listen() hold a plain pointer to it.
    Recorder recorder;
    // Made anew for each test, after extraCa above has set the variable.
    std::unique_ptr<WebsocketIO> client = std::make_unique<WebsocketIO>(peer->caFile());
    Poco::AutoPtr<WebsocketHandler> connection;
};

INSTANTIATE_TEST_SUITE_P(Transport, WebsocketPeerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_P(WebsocketPeerTest, TextsGoOutAndEventsComeInInKeyOrder)
{
    ASSERT_TRUE(open("/vq?room=1", "a=1;b=2"));
    const auto opened = peer->waitFor([](const Object& e) { return e.optValue<std::string>("type", "") == "open"; });
    // The cookies were given without a space after the semicolon and arrive with one.
    EXPECT_EQ(opened->optValue<std::string>("cookie", ""), "a=1; b=2");
    const auto upgrade = peer->waitFor([](const Object& e) { return e.has("conn") && e.has("path"); });
    ASSERT_TRUE(upgrade);
    // The peer journals the path without the query "room=1".
    EXPECT_EQ(upgrade->getValue<std::string>("path"), "/vq");

    // Listening for "Exception" too makes an unexpected failure show up among the events compared
    // below.
    for (const char* event : { "a", "b", "Exception" })
        recorder.listen(*connection, event);
    // "b" is written first but "a" is dispatched first: events follow the order of the keys, not
    // of the text. Values are passed on as JSON.
    peer->pushText(R"({"b":1,"a":[1,2]})");
    EXPECT_EQ(recorder.waitFor(2), (Events { { "a", "[1,2]" }, { "b", "1" } }));

    // The last argument separates the name from the payload in the text that goes out.
    connection->enqueue("Mouse", R"({"x":1})", "|");
    const auto frame = peer->waitFor([](const Object& e) { return isFrame(e, 1); });
    ASSERT_TRUE(frame);
    EXPECT_EQ(TestPeer::bytesOf(*frame, "payload"), R"(Mouse|{"x":1})");
    EXPECT_TRUE(frame->getValue<bool>("fin"));
    EXPECT_TRUE(frame->getValue<bool>("masked"));
}

TEST_P(WebsocketPeerTest, FragmentsWithAPingBetweenAreJoinedAndThePingEchoed)
{
    ASSERT_TRUE(open());
    recorder.listen(*connection, "a");
    // A control frame may come between the fragments of a message. The pieces join to
    // {"a":"first"}, and the event's payload keeps the quotes of the JSON string.
    peer->pushFrames(R"([{"opcode":1,"fin":false,"payload":"{\"a\":\"fir"},
                         {"opcode":9,"fin":true,"payload":"are you there"},
                         {"opcode":0,"fin":true,"payload":"st\"}"}])");
    EXPECT_EQ(recorder.waitFor(1), (Events { { "a", "\"first\"" } }));
    ASSERT_TRUE(peer->waitFor([](const Object& e) { return isFrame(e, 10); }));
    // Opcode 10 is the pong, which has to repeat the ping's payload; the list also shows that just
    // one was sent.
    EXPECT_EQ(framesReceived(*peer, 10), std::vector<std::string> { "are you there" });
}

TEST_P(WebsocketPeerTest, ServersCloseIsAnsweredAndReportedAsALostConnection)
{
    ASSERT_TRUE(open());
    recorder.listen(*connection, "Exception");
    // The payload of a close starts with its code, high byte first: 3 * 256 + 232 = 1000, a normal
    // closure.
    peer->pushFrame(8, true, std::string("\x03\xe8", 2));
    ASSERT_TRUE(peer->waitFor([](const Object& e) { return isFrame(e, 8); }));
    EXPECT_EQ(framesReceived(*peer, 8), std::vector<std::string> { std::string("\x03\xe8", 2) });
    EXPECT_TRUE(waitUntil([&] { return !client->isConnected("/vq"); }));
    // Even an orderly close by the server reaches the program as an "Exception" event.
    EXPECT_EQ(recorder.waitFor(1).size(), 1u);
}

TEST_P(WebsocketPeerTest, FramesThatBreakTheProtocolAreAnsweredWith1002AndReported)
{
    // Over TLS too, where the frame check sits between Poco's reader and the secure connection.
    const struct
    {
        const char* name;
        const char* frames;
    } cases[] = {
        // {"a":1} masked with the key 01 02 03 04 ("AQIDBA==").
        { "masked", R"([{"opcode":1,"payload":"{\"a\":1}","mask":"AQIDBA=="}])" },
        { "masked ping after a good frame",
          R"([{"opcode":1,"payload":"{\"b\":1}"},{"opcode":9,"payload":"hi","mask":"AQIDBA=="}])" },
        { "reserved bit", R"([{"opcode":1,"payload":"{\"a\":1}","rsv":4}])" },
        { "continuation first", R"([{"opcode":0,"payload":"{\"a\":1}"}])" },
        { "reserved opcode", R"([{"opcode":3,"payload":"{\"a\":1}"}])" },
        { "fragmented ping", R"([{"opcode":9,"fin":false,"payload":"hi"}])" },
        // 1005 stands for a close without a code: no endpoint sends it.
        { "close with an unsendable code", R"([{"opcode":8,"payload64":"A+0="}])" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the close frame of the case before, which would otherwise be counted with this
        // one's.
        peer->reset();
        ASSERT_TRUE(open());
        Recorder events;
        for (const char* event : { "a", "Exception" })
            events.listen(*connection, event);
        peer->pushFrames(c.frames);
        const auto seen = events.waitFor(1);
        // One event, and it is the exception: the payload "a" of a bad frame must not be
        // dispatched. The good frame in the second case carries "b", which is not listened for.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, "Exception");
        ASSERT_TRUE(peer->waitFor([](const Object& e) { return isFrame(e, 8); }));
        // 3 * 256 + 234 = 1002, the code for a protocol error.
        EXPECT_EQ(framesReceived(*peer, 8), std::vector<std::string> { std::string("\x03\xea", 2) });
        EXPECT_TRUE(waitUntil([&] { return !client->isConnected("/vq"); }));
        // Released while the recorder of this round still exists.
        connection = nullptr;
    }
}

TEST_P(WebsocketPeerTest, BrokenConnectionsReportOneException)
{
    for (const char* fault : { "reset", "close", "oversize" })
    {
        SCOPED_TRACE(fault);
        peer->reset();
        ASSERT_TRUE(open());
        Recorder exceptions;
        exceptions.listen(*connection, "Exception");
        peer->pushFault(fault);
        EXPECT_EQ(exceptions.waitFor(1).size(), 1u);
        EXPECT_TRUE(waitUntil([&] { return !client->isConnected("/vq"); }));
        // Sending on a lost connection must neither throw nor report a second exception; the count
        // is taken again below.
        connection->enqueue("Mouse", "{}", "|");
        connection = nullptr;
        EXPECT_EQ(exceptions.snapshot().size(), 1u);
    }
}

TEST_P(WebsocketPeerTest, TextThatIsNotJsonIsSkipped)
{
    ASSERT_TRUE(open());
    recorder.listen(*connection, "a");
    recorder.listen(*connection, "Exception");
    peer->pushText("this is no json");
    peer->pushText(R"({"a":1})");
    // The bad text was pushed first, so by the time "a" arrives it has been passed over without an
    // event of its own.
    EXPECT_EQ(recorder.waitFor(1), (Events { { "a", "1" } }));
    EXPECT_TRUE(client->isConnected("/vq"));
}

TEST_P(WebsocketPeerTest, TextsFromFourThreadsArriveInTheirOrder)
{
    ASSERT_TRUE(open());
    constexpr int threads = 4;
    constexpr int perThread = 250;
    const std::string block(64, 'b');
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back(
            [&, t]
            {
                // Thread 2 sends as its text number 17 "T2|17|" followed by 64 times "b".
                for (int i = 0; i < perThread; ++i)
                    connection->enqueue("T" + std::to_string(t), std::to_string(i) + "|" + block, "|");
            });
    for (auto& sender : senders)
        sender.join();

    ASSERT_TRUE(waitUntil([&] { return framesReceived(*peer, 1).size() >= (size_t) threads * perThread; }));
    // Order is promised within a thread only, so each thread has its own next number and the
    // threads may mix freely.
    int next[threads] = {};
    for (const auto& payload : framesReceived(*peer, 1))
    {
        // Reads a single digit, so this works for up to ten threads.
        const int t = payload[1] - '0';
        // The 4 counts the "T", the thread's digit and two bars: "T2|17|" and the block make 4 + 2
        // + 64 = 70. A text cut short or mixed with another would differ in length.
        ASSERT_EQ(payload.size(), 4 + std::to_string(next[t]).size() + block.size());
        ASSERT_EQ(payload.substr(0, 3 + std::to_string(next[t]).size() + 1),
                  "T" + std::to_string(t) + "|" + std::to_string(next[t]) + "|");
        ++next[t];
    }
}

TEST_P(WebsocketPeerTest, DestroyingTheClientWithQueuedTextsLosesNoneOfWhatWentOut)
{
    ASSERT_TRUE(open());
    for (int i = 0; i < 1000; ++i)
        connection->enqueue("T", std::to_string(i), "|");
    // Gives up the test's own hold on the connection, so that it does not outlast the client
    // destroyed next.
    connection = nullptr;
    client.reset();
    // Once the peer has seen the connection closed, no more frames can come and the journal can be
    // compared.
    ASSERT_TRUE(peer->waitFor([](const Object& e) { return e.optValue<std::string>("type", "") == "closed"; }));
    // Fewer than 1000 may have gone out. Those that did must be numbered from 0 without a gap or a
    // change of order.
    const auto frames = framesReceived(*peer, 1);
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], "T|" + std::to_string(i));
}

class WebsocketTrustTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { peer = TestPeer::start(); }
    static void TearDownTestSuite() { peer.reset(); }

    // The built-in bundle in a file, as the program hands it to the client.
    static std::string builtInBundleFile()
    {
        // Static, because Poco deletes a temporary file with its object and the path must stay
        // usable after the return.
        static Poco::TemporaryFile file;
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(file.path(), std::ios::binary) << tavesk::TrustedCertificates::builtInBundle();
        return file.path();
    }

    static inline std::unique_ptr<TestPeer> peer;
};

TEST_F(WebsocketTrustTest, TheSessionConnectionTrustsWhatEveryRequestTrusts)
{
    struct Case
    {
        const char* what;
        std::string caFile;
        const char* extraCa; // TAVESK_EXTRA_CA, or nullptr for unset
        std::string url;
        bool accepted;
    };
    // Kept in a variable because the cases hold its c_str(), which must stay valid throughout the
    // loop.
    const std::string testCa = peer->caFile();
    const Case cases[] = {
        { "built-in bundle plus the test CA", builtInBundleFile(), testCa.c_str(), peer->httpsUrl(), true },
        { "built-in bundle alone", builtInBundleFile(), nullptr, peer->httpsUrl(), false },
        // The file the client is given is not a trusted set of its own.
        { "test CA as the bundle file, not added", testCa, nullptr, peer->httpsUrl(), false },
        { "certificate from an unknown CA", builtInBundleFile(), testCa.c_str(), peer->untrustedUrl(), false },
        { "certificate for another host", builtInBundleFile(), testCa.c_str(), peer->wrongNameUrl(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set before the client is made, as the variable decides which authorities are trusted.
        ScopedEnvironment extra("TAVESK_EXTRA_CA", c.extraCa);
        WebsocketIO client(c.caFile);
        EXPECT_EQ(static_cast<bool>(client.connect(c.url + "/vq", "")), c.accepted);
        EXPECT_EQ(client.isConnected("/vq"), c.accepted);
        // The request is given no bundle file, so an equal verdict shows that both go by the same
        // trusted set.
        const auto page = tavesk::HttpURL(juce::String(c.url + "/welcome")).createInputStream("GET");
        EXPECT_EQ(page != nullptr, c.accepted);
    }
}

TEST_F(WebsocketTrustTest, WithoutItsBundleFileTheClientOffersNoTls)
{
    // The peer's CA is trusted here, so a failure below can come only from the bundle file.
    ScopedEnvironment extra("TAVESK_EXTRA_CA", peer->caFile().c_str());
    for (const char* bundle : { "", "/nonexistent/bundle.pem" })
    {
        SCOPED_TRACE(bundle);
        WebsocketIO client(bundle);
        // A missing bundle leaves the context null, and connect() then returns no connection
        // instead of falling back to other authorities.
        EXPECT_EQ(client.tlsContext, nullptr);
        EXPECT_FALSE(client.connect(peer->httpsUrl() + "/vq", ""));
    }
}

TEST_F(WebsocketTrustTest, OneContextAndOneHandlerServeTheWholeProcess)
{
    // The test CA under a name of its own makes the process set its TLS up afresh here.
    Poco::TemporaryFile ca;
    // Both unnamed streams live until the end of the statement, after which the copy is closed and
    // complete.
    std::ofstream(ca.path(), std::ios::binary) << std::ifstream(peer->caFile(), std::ios::binary).rdbuf();
    ScopedEnvironment extra("TAVESK_EXTRA_CA", ca.path().c_str());
    {
        WebsocketIO client(builtInBundleFile());
        ASSERT_NE(client.tlsContext, nullptr);
        // Compares identity, not content: the client must use the process's own context and
        // handler, not copies of them.
        EXPECT_EQ(client.tlsContext->context, tavesk::TrustedCertificates::clientContext());
        EXPECT_EQ(client.tlsContext->certificateHandler.get(), tavesk::TrustedCertificates::certificateHandler().get());
        ASSERT_TRUE(client.connect(peer->httpsUrl() + "/vq", ""));
    }
    // A client that goes leaves the process's set-up as it was: requests still verify and connect.
    auto& manager = Poco::Net::SSLManager::instance();
    EXPECT_EQ(manager.defaultClientContext(), tavesk::TrustedCertificates::clientContext());
    EXPECT_EQ(manager.clientCertificateHandler().get(), tavesk::TrustedCertificates::certificateHandler().get());
    EXPECT_NE(tavesk::HttpURL(juce::String(peer->httpsUrl() + "/welcome")).createInputStream("GET"), nullptr);
}

TEST(CaBundleTest, BuiltInBundleIsTheSystemsPemBundle)
{
    const auto bundle = tavesk::TrustedCertificates::builtInBundle();
    // 27 is the length of the marker, so the bundle must begin with it, without a comment or blank
    // before.
    EXPECT_EQ(bundle.substr(0, 27), "-----BEGIN CERTIFICATE-----");
    EXPECT_GT(bundle.size(), 100000u);
    // A terminating zero counted into the view would be found here.
    EXPECT_EQ(bundle.find('\0'), std::string_view::npos);
}
