// The request layer against a local server: what goes on the wire and what comes back.
#include "net/HttpInputStream.h"
#include "net/HttpURL.h"
#include "platform/UserAgent.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace juce;
using namespace tavesk;
using tavesk::test::LocalHttpServer;
using tavesk::test::ReceivedRequest;
using tavesk::test::TestCertificates;

namespace
{
// Runs real requests over loopback sockets and checks both ends: the stream or null that
// createInputStream returns, and the journal in which the server keeps what arrived. One plain and
// one TLS server live for the whole suite, and the extra CA variable is set before any request so
// that TLS can succeed. SetUp empties both journals and restores a 200 answer before each test, so
// journal indexes start at 0 and a test replaces the answer only where it needs another. Tests
// that change process-wide settings, such as the timeout or the agent, have to put them back.
std::string ok(const std::string& body = "ok")
{
    return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: " + std::to_string(body.size()) }, body);
}

class HttpRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("TAVESK_EXTRA_CA", TestCertificates::get().caFile.c_str(), 1);
        plain = new LocalHttpServer();
        secure = new LocalHttpServer(TestCertificates::get().trusted);
    }

    static void TearDownTestSuite()
    {
        delete plain;
        delete secure;
        unsetenv("TAVESK_EXTRA_CA");
    }

    void SetUp() override
    {
        for (auto* server : { plain, secure })
        {
            server->clearJournal();
            server->respond([](const ReceivedRequest&) { return ok(); });
        }
    }

    static String readAll(HttpInputStream& stream) { return stream.readEntireStreamAsString(); }

    static inline LocalHttpServer* plain = nullptr;
    static inline LocalHttpServer* secure = nullptr;
};

// The callback is static and finds its record through the context pointer, so the record must
// outlive the request.
struct ProgressRecord
{
    std::vector<std::pair<int64, int64>> calls;
    // The answer turns false on the call that reaches this count: with 1 the first call already
    // says stop, and 1000 is beyond what these uploads reach.
    int allowed = 1000;

    static bool callback(void* context, int64 sent, int64 total)
    {
        auto* self = static_cast<ProgressRecord*>(context);
        self->calls.emplace_back(sent, total);
        return (int) self->calls.size() < self->allowed;
    }
};
} // namespace

TEST_F(HttpRequestTest, GetAndPutCarryParametersInTheAddressPostInTheBody)
{
    const HttpURL url(URL(plain->url("/api")).withParameter("a", "1").withParameter("b", "x y"));
    for (auto verb : { "GET", "PUT", "POST" })
        ASSERT_NE(url.createInputStream(verb), nullptr) << verb;

    const auto journal = plain->journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].requestLine(), "GET /api?a=1&b=x%20y HTTP/1.1");
    EXPECT_EQ(journal[0].body, "");
    EXPECT_EQ(journal[1].requestLine(), "PUT /api?a=1&b=x%20y HTTP/1.1");
    // A PUT without a body still announces length 0, as its parameters have gone into the address.
    EXPECT_EQ(journal[1].header("Content-Length"), "0");
    EXPECT_EQ(journal[2].requestLine(), "POST /api HTTP/1.1");
    EXPECT_EQ(journal[2].body, "a=1&b=x%20y");
    EXPECT_EQ(journal[2].header("Content-Type"), "application/x-www-form-urlencoded");

    for (const auto& request : journal)
    {
        EXPECT_EQ(request.header("Accept"), "*/*");
        EXPECT_EQ(request.header("Cookie"), "");
    }
}

TEST_F(HttpRequestTest, RequestsNameTheProgramUntilTheEngineHasToldItsAgent)
{
    const String engine = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0";
    // One HttpURL serves all three requests, so the change of header shows that the agent is
    // looked up at request time and not when the URL is built.
    const HttpURL url(plain->url("/agent"));
    setSystemUserAgent({});
    ASSERT_NE(url.createInputStream("GET"), nullptr);
    setSystemUserAgent(engine);
    ASSERT_NE(url.createInputStream("GET"), nullptr);
    ASSERT_NE(url.createInputStream("POST"), nullptr);
    // The agent is shared by the process; left set, it would go out with later tests' requests.
    setSystemUserAgent({});

    const auto journal = plain->journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].header("User-Agent"), String("Tavesk/") + TAVESK_VERSION);
    EXPECT_EQ(journal[1].header("User-Agent"), engine);
    EXPECT_EQ(journal[2].header("User-Agent"), engine);
}

TEST_F(HttpRequestTest, MultipartUploadArrivesByteForByte)
{
    TemporaryFile temp(".bin");
    MemoryBlock bytes;
    // Line breaks, a zero byte, 0xff and a dash are what text handling or a boundary search could
    // alter. The length 5 is given because a C string would end at the zero; 3000 rounds make
    // 15000 bytes.
    for (int i = 0; i < 3000; ++i)
        bytes.append("\r\n\0\xff-", 5);
    ASSERT_TRUE(temp.getFile().replaceWithData(bytes.getData(), bytes.getSize()));

    const auto url =
        HttpURL(plain->url("/upload/upload.php")).withFileToUpload("files[0]", temp.getFile(), "application/x-test");
    ASSERT_NE(url.createInputStream("POST"), nullptr);

    const auto request = plain->journal().at(0);
    const auto contentType = request.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    // rfind at position 0 is a starts-with test. It is an ASSERT because substr below throws when
    // the header is shorter than the prefix.
    ASSERT_EQ(contentType.rfind(prefix, 0), 0u);
    const auto boundary = contentType.substr(prefix.size());
    EXPECT_FALSE(boundary.empty());
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);

    const std::string expected = "--" + boundary
                                 + "\r\n"
                                   "Content-Disposition: form-data; name=\"files[0]\"; filename=\""
                                 + temp.getFile().getFileName().toStdString()
                                 + "\"\r\n"
                                   "Content-Type: application/x-test\r\n"
                                   "Content-Transfer-Encoding: binary\r\n\r\n"
                                 + std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()) + "\r\n--"
                                 + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
}

TEST_F(HttpRequestTest, PutSendsTheBodyFileOrAPartOfItInChunksWithAProgressCallAfterEach)
{
    TemporaryFile temp(".bin");
    std::string content(40000, '\0');
    // The pattern repeats every 26 bytes, not on a chunk border, so a lost, repeated or shifted
    // chunk changes the body: 16384 leaves remainder 4 when divided by 26.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (char) ('a' + i % 26);
    ASSERT_TRUE(temp.getFile().replaceWithData(content.data(), content.size()));

    HttpURL url(URL(secure->url("/storage/blob")).withPOSTData("not this"));
    url.bodyFile = temp.getFile().getFullPathName();
    ProgressRecord progress;
    ASSERT_NE(url.createInputStream("PUT", ProgressRecord::callback, &progress), nullptr);

    // Chunks are 16384 bytes and the callback gets the running sum: 40000 = 16384 + 16384 + 7232.
    const std::vector<std::pair<int64, int64>> expected { { 16384, 40000 }, { 32768, 40000 }, { 40000, 40000 } };
    EXPECT_EQ(progress.calls, expected);
    EXPECT_EQ(secure->journal().at(0).body, content);

    // Without the file the URL's post data is the body.
    url.bodyFile = temp.getFile().getSiblingFile("missing.bin").getFullPathName();
    ASSERT_NE(url.createInputStream("PUT"), nullptr);
    EXPECT_EQ(secure->journal().at(1).body, "not this");

    // A part of the file: its bytes alone, with the part's progress.
    url.bodyFile = temp.getFile().getFullPathName();
    url.bodyFileStart = 100;
    url.bodyFileLength = 30000;
    progress.calls.clear();
    ASSERT_NE(url.createInputStream("PUT", ProgressRecord::callback, &progress), nullptr);
    // 30000 = 16384 + 13616, and the total is the part's length, not the file's 40000.
    const std::vector<std::pair<int64, int64>> part { { 16384, 30000 }, { 30000, 30000 } };
    EXPECT_EQ(progress.calls, part);
    EXPECT_EQ(secure->journal().at(2).body, content.substr(100, 30000));

    // A part the file no longer holds, or of a file that is gone, is not sent at all: an empty or
    // short body would be taken for the block.
    url.bodyFileStart = 20000;
    // 20000 + 30000 would end at 50000, past the file's 40000 bytes.
    EXPECT_EQ(url.createInputStream("PUT"), nullptr);
    // The length is still 30000, so this remains a request for a part, and a missing file gives
    // null instead of falling back to the post data as before.
    url.bodyFileStart = 0;
    url.bodyFile = temp.getFile().getSiblingFile("missing.bin").getFullPathName();
    EXPECT_EQ(url.createInputStream("PUT"), nullptr);
}

TEST_F(HttpRequestTest, ProgressAnsweringFalseAbortsTheRequest)
{
    HttpURL url(URL(plain->url("/storage/blob")).withPOSTData(String::repeatedString("x", 40000)));
    ProgressRecord progress;
    // The first call, after 16384 of 40000 bytes, already answers false, so no second call
    // follows.
    progress.allowed = 1;
    EXPECT_EQ(url.createInputStream("PUT", ProgressRecord::callback, &progress), nullptr);
    EXPECT_EQ(progress.calls.size(), 1u);

    // The server sees the connection end before the announced length arrived.
    for (int i = 0; i < 2000 && plain->journal().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The server records the request on its side of the socket, so the entry may come late; the
    // wait is bounded at 2000 x 5 ms, 10 seconds.
    ASSERT_EQ(plain->journal().size(), 1u);
    EXPECT_LT(plain->journal().at(0).body.size(), 40000u);
}

TEST_F(HttpRequestTest, RedirectIsReturnedNotFollowed)
{
    plain->respond(
        [](const ReceivedRequest&) {
            return LocalHttpServer::response("HTTP/1.1 302 Found", { "Location: /elsewhere", "Content-Length: 0" }, "");
        });
    StringPairArray headers;
    auto stream = HttpURL(plain->url("/start")).createInputStream("GET", nullptr, nullptr, {}, &headers);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(HttpInputStream::statusOf(headers), "302");
    EXPECT_EQ(headers["Location"], "/elsewhere");
    EXPECT_EQ(plain->journal().size(), 1u);
}

TEST_F(HttpRequestTest, ResponseHeadersAndBodyAsTheServerSentThem)
{
    plain->respond(
        [](const ReceivedRequest&)
        {
            return LocalHttpServer::response(
                "HTTP/1.1 404 Not Found",
                { "Set-Cookie: a=1", "Set-Cookie: b=2", "X-Note: one: two", "Content-Length: 0005" }, "hello");
        });
    StringPairArray headers;
    auto stream = HttpURL(plain->url("/missing")).createInputStream("GET", nullptr, nullptr, {}, &headers);
    // A 404 is still an answer: null stands for a request that failed, not for an error status.
    ASSERT_NE(stream, nullptr);
    // 0005 is read as the decimal number 5, leading zeros and all.
    EXPECT_EQ(stream->getTotalLength(), 5);
    EXPECT_EQ(readAll(*stream), "hello");
    EXPECT_TRUE(stream->isExhausted());
    EXPECT_TRUE(headers.containsKey("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(headers["HTTP/1.1 404 Not Found"], "");
    EXPECT_EQ(headers["set-cookie"], "a=1,b=2");
    EXPECT_EQ(headers["X-Note"], "one: two");
}

// Codes the HTTP library has no name for are read as they stand: reading one as the library's status
// type was undefined behaviour (a sanitizer build ends there).
TEST_F(HttpRequestTest, StatusLinesWithCodesOutsideTheKnownOnesAreKeptAsSent)
{
    for (const std::string line :
         { "HTTP/1.1 550 Odd", "HTTP/1.1 299 Fine Enough", "HTTP/1.0 999 Edge", "HTTP/1.1 600" })
    {
        SCOPED_TRACE(line);
        // The handler stays in place until the next respond, longer than this iteration's line, so
        // it captures a copy.
        plain->respond([line](const ReceivedRequest&)
                       { return LocalHttpServer::response(line, { "Content-Length: 0" }, ""); });
        StringPairArray headers;
        auto stream = HttpURL(plain->url("/odd")).createInputStream("GET", nullptr, nullptr, {}, &headers);
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(headers.containsKey(line)) << headers.getDescription();
        // Takes the three characters after the first space, such as 550 from HTTP/1.1 550 Odd;
        // HTTP/1.1 600 shows that no reason text is needed.
        EXPECT_EQ(HttpInputStream::statusOf(headers),
                  String(line).fromFirstOccurrenceOf(" ", false, false).substring(0, 3));
    }
}

TEST_F(HttpRequestTest, BodyWithoutLengthIsReadToTheEnd)
{
    plain->respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.0 200 OK", {}, "until close"); });
    auto stream = HttpURL(plain->url("/")).createInputStream("GET");
    ASSERT_NE(stream, nullptr);
    // -1 means the length is unknown; the end of the connection then marks the end of the body.
    EXPECT_EQ(stream->getTotalLength(), -1);
    EXPECT_EQ(readAll(*stream), "until close");
}

TEST_F(HttpRequestTest, SetPositionBackwardsAsksAgain)
{
    secure->respond([](const ReceivedRequest&) { return ok("0123456789"); });
    auto stream = HttpURL(secure->url("/digits")).createInputStream("GET");
    ASSERT_NE(stream, nullptr);
    char buffer[4] = {};
    ASSERT_TRUE(stream->setPosition(6));
    EXPECT_EQ(stream->read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    ASSERT_TRUE(stream->setPosition(2));
    EXPECT_EQ(stream->read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    // The opening request and the step back from 10 to 2 make two; the move forward to 6 stayed
    // within the first answer. The server has to repeat the same bytes for this to work.
    EXPECT_EQ(secure->journal().size(), 2u);
}

TEST_F(HttpRequestTest, TlsPeersAreVerifiedWithTheirNames)
{
    LocalHttpServer wrongName(TestCertificates::get().wrongName);
    LocalHttpServer untrusted(TestCertificates::get().untrusted);
    for (auto* server : { &wrongName, &untrusted })
        server->respond([](const ReceivedRequest&) { return ok(); });

    EXPECT_EQ(HttpURL(secure->url("/")).readEntireTextStream("GET"), "ok");
    const auto byName = String(secure->url("/")).replace("127.0.0.1", "localhost");
    EXPECT_EQ(HttpURL(byName).readEntireTextStream("GET"), "ok");

    EXPECT_EQ(HttpURL(wrongName.url("/")).createInputStream("GET"), nullptr);
    EXPECT_EQ(HttpURL(untrusted.url("/")).createInputStream("GET"), nullptr);
    // Empty journals show that the handshake ended the attempt before any request text was sent.
    EXPECT_TRUE(wrongName.journal().empty());
    EXPECT_TRUE(untrusted.journal().empty());

    // Trust in the test CA comes only from the extra file.
    unsetenv("TAVESK_EXTRA_CA");
    // The variable is consulted again for new connections: this server was accepted a moment ago
    // and is now refused.
    EXPECT_EQ(HttpURL(secure->url("/")).createInputStream("GET"), nullptr);
    setenv("TAVESK_EXTRA_CA", TestCertificates::get().caFile.c_str(), 1);
}

TEST_F(HttpRequestTest, RefusedRequestsSendNothing)
{
    const auto address = String(plain->url("/x"));
    EXPECT_EQ(HttpURL(address.replace("http:", "ftp:")).createInputStream("GET"), nullptr);
    EXPECT_EQ(HttpURL(address).createInputStream("GET", nullptr, nullptr, "Cookie: a\rSet: b\r\n"), nullptr);
    EXPECT_EQ(HttpURL(address).createInputStream("GET", nullptr, nullptr, "X-Bad\x01: v\r\n"), nullptr);
    // One shared check for the refusals above: a connection that sent a request would have left an
    // entry.
    EXPECT_TRUE(plain->journal().empty());

    // A header text without a final line break is completed, and its lines are sent.
    ASSERT_NE(HttpURL(address).createInputStream("GET", nullptr, nullptr, "Cookie: sid=1\r\nX-Id: 7"), nullptr);
    EXPECT_EQ(plain->journal().at(0).header("Cookie"), "sid=1");
    EXPECT_EQ(plain->journal().at(0).header("X-Id"), "7");
}

TEST_F(HttpRequestTest, ServerThatStopsAnsweringTimesOut)
{
    secure->respond([](const ReceivedRequest&) { return LocalHttpServer::stallResponse; });
    // The default is shared by the process, so it is shortened for this request and put back at
    // once; otherwise the test would wait 30 seconds.
    HttpConnection::setDefaultTimeoutForTests(300);
    EXPECT_EQ(HttpURL(secure->url("/hang")).createInputStream("GET"), nullptr);
    HttpConnection::setDefaultTimeoutForTests(30000);
    EXPECT_EQ(HttpConnection::defaultTimeoutMs(), 30000);
}

TEST_F(HttpRequestTest, StopperEndsARequestThatWaitsForAnAnswer)
{
    secure->respond([](const ReceivedRequest&) { return LocalHttpServer::stallResponse; });
    auto cancel = std::make_shared<HttpCancel>();
    std::thread stopper(
        [&]
        {
            // Waits for the journal so that the request has arrived and the client is waiting for
            // its answer when the cancel comes. After 10 seconds it cancels anyway, so the join
            // below can't block forever.
            for (int i = 0; i < 2000 && secure->journal().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancel->cancel();
        });
    EXPECT_EQ(HttpURL(secure->url("/hang")).createInputStream("GET", nullptr, nullptr, {}, nullptr, cancel), nullptr);
    // The thread uses this test's variables by reference and has to end before they go; destroying
    // a std::thread that was not joined would also end the program.
    stopper.join();

    // Once stopped, it stops every later request before it connects.
    EXPECT_EQ(HttpURL(secure->url("/again")).createInputStream("GET", nullptr, nullptr, {}, nullptr, cancel), nullptr);
    // Still the one stalled request: /again never reached the server, so a cancelled HttpCancel
    // can't serve a new request.
    EXPECT_EQ(secure->journal().size(), 1u);
}
