// The test peer, seen as clients see it: over TLS verified against the test CA, through its
// control interface and journal.

#include "peer/TestPeer.h"

#include <Poco/Buffer.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using Poco::JSON::Object;
using tavesk::test::TestPeer;

namespace
{

// What a test looks at in an answer. The whole response is kept beside the status because some
// tests walk its headers, among them Set-Cookie, which comes more than once.
struct Reply
{
    int status = 0;
    std::string body;
    Poco::Net::HTTPResponse response;
};

// Throws when the text is not JSON and also when its top level is not an object, since extract()
// refuses a Var that holds another type. The test of the truncated record relies on that
// exception. An array needs a parser of its own, as with the block list further down.
Object::Ptr parse(const std::string& text)
{
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Object::Ptr>();
}

// The default keeps this usable in waitFor() matches, which are tried on whatever entries the
// journal holds: one without a type compares unequal instead of throwing and ending the wait.
std::string type(const Object& entry)
{
    return entry.optValue<std::string>("type", "");
}

// One peer process serves all the tests here, so nothing may be carried from test to test except
// through the peer, and SetUp() clears that. The helpers are static and reach the process through
// s_peer, which is set from SetUpTestSuite() until TearDownTestSuite().
class PeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_peer = TestPeer::start(); }
    // This is the pointer's reset(), which destroys the TestPeer and with it the process. SetUp()
    // below calls TestPeer::reset() through the arrow, which keeps the process running.
    static void TearDownTestSuite() { s_peer.reset(); }
    void SetUp() override { s_peer->reset(); }

    static TestPeer& peer() { return *s_peer; }

    static Reply request(const std::string& base, const std::string& method, const std::string& target,
                         const std::string& body = {}, const std::string& contentType = {}, int timeoutMs = 10000)
    {
        Poco::URI uri(base);
        Poco::Net::HTTPSClientSession session(uri.getHost(), uri.getPort(), peer().clientContext());
        // Timespan takes seconds and microseconds, so a timeoutMs of 200 becomes 200,000
        // microseconds. The default of 10000 becomes 10,000,000, which is ten seconds.
        session.setTimeout(Poco::Timespan(0, (long) timeoutMs * 1000));
        Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
        if (!contentType.empty())
            request.setContentType(contentType);
        // The length tells the peer where the body ends, and it is set even for an empty body. A
        // GET is sent without one, so a body passed along with GET is not supported here.
        if (method != "GET")
            request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Reply reply;
        auto& in = session.receiveResponse(reply.response);
        reply.status = reply.response.getStatus();
        // Reads to the end of the body through the raw stream buffer, so NUL bytes and white space
        // are kept. It has to happen before the session leaves its scope, because the stream reads
        // from it.
        reply.body.assign(std::istreambuf_iterator<char>(in), {});
        return reply;
    }

    static Reply get(const std::string& target) { return request(peer().httpsUrl(), "GET", target); }

    // Takes a list of pairs and not a map because the order of the fields matters: the form is
    // written in the order the fields were added, and a test compares that order with the journal.
    // HTMLForm does the URL encoding, so callers pass plain values.
    static Reply postForm(const std::vector<std::pair<std::string, std::string>>& fields)
    {
        Poco::Net::HTMLForm form;
        for (const auto& [name, value] : fields)
            form.add(name, value);
        std::ostringstream body;
        form.write(body);
        return request(peer().httpsUrl(), "POST", "/api", body.str(), "application/x-www-form-urlencoded");
    }

    // The whole response as bytes, read over TLS until the peer closes.
    static std::string rawGet(const std::string& target)
    {
        // The socket connects to an address, so the host name for the certificate check is given
        // apart from it. No HTTP class is involved: a client session would take off the chunk
        // framing and turn the length into a number, and the download test wants to see both as
        // they were sent.
        Poco::Net::SecureStreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", peer().port("https")), "127.0.0.1",
                                             peer().clientContext());
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        // "Connection: close" is what ends the loop below, which reads until receiveBytes()
        // returns 0. On a connection kept open it would wait until the ten-second timeout throws.
        std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        socket.sendBytes(head.data(), static_cast<int>(head.size()));
        std::string all;
        char chunk[65536];
        for (int n; (n = socket.receiveBytes(chunk, sizeof chunk)) > 0;)
            all.append(chunk, static_cast<size_t>(n));
        return all;
    }

    // Opens a WebSocket with the given Cookie header, or without one when cookie is empty. The
    // constructor does the handshake and throws WebSocketException when the peer does not upgrade.
    // The WebSocket takes over the session's connection, so the session may end with this
    // function. With secure false it goes to the plain HTTP port.
    static std::unique_ptr<Poco::Net::WebSocket> openVq(const std::string& cookie, const std::string& target = "/vq",
                                                        bool secure = true)
    {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (secure)
            session = std::make_unique<Poco::Net::HTTPSClientSession>(
                "127.0.0.1", static_cast<Poco::UInt16>(peer().port("https")), peer().clientContext());
        else
            session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1",
                                                                     static_cast<Poco::UInt16>(peer().port("http")));
        Poco::Net::HTTPRequest request("GET", target, Poco::Net::HTTPMessage::HTTP_1_1);
        if (!cookie.empty())
            request.set("Cookie", cookie);
        Poco::Net::HTTPResponse response;
        auto socket = std::make_unique<Poco::Net::WebSocket>(*session, request, response);
        // An event that never comes makes receive() throw after five seconds, so a test fails
        // instead of hanging.
        socket->setReceiveTimeout(Poco::Timespan(5, 0));
        // The limit is 1,048,576 bytes. A frame whose header announces more makes receiveFrame()
        // throw before a buffer of that size is made.
        socket->setMaxPayloadSize(1 << 20);
        return socket;
    }

    // One frame as read. flags is the frame's first byte, so 0x81 is a final text frame: 0x80 for
    // the end of the message plus opcode 1. Zero bytes together with zero flags mean that the
    // connection has ended; an empty close frame also has zero bytes, but its flags are 0x88.
    struct Frame
    {
        int flags = 0;
        std::string payload;
        int bytes = 0;
    };

    static Frame receive(Poco::Net::WebSocket& socket)
    {
        // receiveFrame() appends to the buffer and grows it. It therefore starts empty, or the
        // payload would come after unused bytes.
        Poco::Buffer<char> buffer(0);
        Frame frame;
        frame.bytes = socket.receiveFrame(buffer, frame.flags);
        frame.payload.assign(buffer.begin(), buffer.size());
        return frame;
    }

    // Takes the next frame, whichever event it holds, and uses it up. Tests that use this depend
    // on the exact order of events: one left unread is taken for the next one expected. The result
    // is the outer object, whose single member is named for the event, as in {"Pong":{"time":5}}.
    static Object::Ptr receiveEvent(Poco::Net::WebSocket& socket) { return parse(receive(socket).payload); }

    // Events to the peer are text of the form Name|{json}, unlike the ones it sends, which are
    // JSON throughout. Poco masks the frames a client sends, as the protocol demands.
    static void send(Poco::Net::WebSocket& socket, const std::string& text)
    {
        socket.sendFrame(text.data(), static_cast<int>(text.size()), Poco::Net::WebSocket::FRAME_TEXT);
    }

    // Finds the oldest journaled frame with that event name, from whichever connection, and gives
    // null after waitFor()'s default of five seconds. A second call for the same name finds the
    // same entry again, so it cannot be used to wait for a repeat.
    static Object::Ptr waitForFrame(const std::string& event)
    {
        return peer().waitFor([&](const Object& e)
                              { return type(e) == "frame" && e.optValue<std::string>("event", "") == event; });
    }

    static std::unique_ptr<TestPeer> s_peer;
};

std::unique_ptr<TestPeer> PeerTest::s_peer;

TEST_F(PeerTest, TlsIsVerifiedAgainstTheTestCaWithHostNames)
{
    EXPECT_EQ(request(peer().httpsUrl(), "GET", "/welcome").status, 200);
    // The certificate has to hold for both names. The port is the same as above; only the name
    // that the client checks differs.
    EXPECT_EQ(request("https://localhost:" + std::to_string(peer().port("https")), "GET", "/welcome").status, 200);
    // Both listeners fail in the TLS handshake, before an HTTP answer exists: one for its CA, the
    // other for its host name. Testing each alone shows that the context checks both.
    for (const auto& base : { peer().untrustedUrl(), peer().wrongNameUrl() })
        EXPECT_THROW(request(base, "GET", "/welcome"), Poco::Net::SSLException) << base;
}

TEST_F(PeerTest, VendorRecordPointsAtTheListenerItWasAskedOn)
{
    for (const auto& base : { peer().httpsUrl(), peer().httpUrl() })
    {
        Reply reply;
        if (base == peer().httpsUrl())
            reply = get("/api?command=vendorrecord&vendor=a%20b%26c");
        else
        {
            // request() speaks TLS whatever address it gets, so the plain listener is asked by
            // hand.
            Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(peer().port("http")));
            Poco::Net::HTTPRequest request("GET", "/api?command=vendorrecord&vendor=a%20b%26c");
            session.sendRequest(request);
            auto& in = session.receiveResponse(reply.response);
            reply.status = reply.response.getStatus();
            reply.body.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_EQ(reply.status, 200) << base;
        auto record = parse(reply.body);
        // The record's addresses have to be built from the listener that was asked, scheme and
        // port included. With fixed addresses one of the two rounds would fail.
        EXPECT_EQ(record->getValue<std::string>("fqdn"), base);
        EXPECT_EQ(record->getValue<std::string>("sessionapi"), base + "/api");
        EXPECT_EQ(record->getValue<std::string>("reporturl"), base + "/upload/upload.php");
        EXPECT_EQ(record->getValue<std::string>("signin"), base + "/signin");
        for (const auto& [key, value] : *record)
            EXPECT_EQ(Poco::toLower(key), key);
    }
    auto asked = peer().waitFor([](const Object& e) { return e.optValue<std::string>("listener", "") == "https"; });
    ASSERT_TRUE(asked);
    // The path is journaled as it came over the wire, with %20 and %26 left encoded. Decoded, the
    // & would look like the start of another parameter.
    EXPECT_EQ(asked->getValue<std::string>("path"), "/api?command=vendorrecord&vendor=a%20b%26c");
}

TEST_F(PeerTest, VendorRecordFailuresCanBeScripted)
{
    // A scenario, and what the client should then see. The body check is a function because some
    // cases compare text and others look into the parsed record.
    struct Case
    {
        const char* scenario;
        int status;
        std::function<void(const std::string&)> checkBody;
    };
    const Case cases[] = {
        { R"({"vendorrecord":{"fault":"empty"}})", 200, [](const std::string& body) { EXPECT_EQ(body, ""); } },
        { R"({"vendorrecord":{"fault":"error500"}})", 500,
          [](const std::string& body) { EXPECT_NE(body.find("<title>"), std::string::npos); } },
        { R"({"vendorrecord":{"fault":"truncated"}})", 200,
          [](const std::string& body)
          {
              // The record breaks off after a name and its colon, the seven characters compared
              // here. It arrives as a complete answer with status 200, so only the JSON parser can
              // notice the cut.
              EXPECT_EQ(body.substr(body.size() - 7), "\"fqdn\":");
              EXPECT_ANY_THROW(parse(body));
          } },
        { R"({"vendorrecord":{"members":{"brand":"Other","startupmessage":"hi"}}})", 200,
          [](const std::string& body)
          {
              auto record = parse(body);
              EXPECT_EQ(record->getValue<std::string>("brand"), "Other");
              EXPECT_EQ(record->getValue<std::string>("startupmessage"), "hi");
          } },
        { R"({"vendorrecord":{"status":404,"body":"[1,2]"}})", 404,
          [](const std::string& body) { EXPECT_EQ(body, "[1,2]"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scenario);
        // There is no reset() between the cases, so each load has to replace the section before
        // it. Otherwise the truncation of the third case would spoil the record that the fourth
        // one parses.
        peer().loadScenario(c.scenario);
        auto reply = get("/api?command=vendorrecord&vendor=tavesk");
        EXPECT_EQ(reply.status, c.status);
        c.checkBody(reply.body);
    }

    peer().loadScenario(R"({"vendorrecord":{"fault":"drop"}})");
    EXPECT_ANY_THROW(get("/api?command=vendorrecord&vendor=tavesk"));
    // A slow record outlasts the client's patience; reset() releases it.
    peer().loadScenario(R"({"vendorrecord":{"fault":"slow","delayms":60000}})");
    // The 200 ms limit lies far below the 60,000 ms delay, so the timeout comes from the client
    // and the test does not sit out the delay.
    EXPECT_THROW(request(peer().httpsUrl(), "GET", "/api?command=vendorrecord&vendor=tavesk", {}, {}, 200),
                 Poco::TimeoutException);
}

TEST_F(PeerTest, PagesHaveTitlesAndSignInSetsTheSessionCookies)
{
    const std::pair<const char*, const char*> pages[] = {
        { "/", "Lobby" },        { "/welcome", "Welcome" }, { "/main", "Main" },          { "/files", "Files" },
        { "/invite", "Invite" }, { "/chat", "Chat" },       { "/signout", "Signed out" },
    };
    for (const auto& [path, title] : pages)
    {
        auto reply = get(path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_NE(reply.body.find(std::string("<title>") + title + "</title>"), std::string::npos) << path;
    }
    EXPECT_EQ(get("/nowhere").status, 404);

    auto signIn = get("/signin?user=bob");
    EXPECT_EQ(signIn.status, 302);
    std::vector<std::string> cookies;
    // Set-Cookie is there twice and a lookup by name gives only the first, so all the headers are
    // walked. Each value is cut at the first semicolon, which leaves name=value without the
    // attributes. The comparison after the loop fixes the order of the two cookies as well.
    for (const auto& [name, value] : signIn.response)
        if (name == "Set-Cookie")
            cookies.push_back(value.substr(0, value.find(';')));
    EXPECT_EQ(cookies, (std::vector<std::string> { "tavesk.sid=sid-bob", "tavesk.sid.sig=sig-bob" }));

    auto signOut = get("/signout");
    int expired = 0;
    // The comparison with && is worked out first and adds 1 or 0. Two in the end means that both
    // cookies were expired, the session id and its signature.
    for (const auto& [name, value] : signOut.response)
        expired += name == "Set-Cookie" && value.find("Max-Age=0") != std::string::npos;
    EXPECT_EQ(expired, 2);
}

TEST_F(PeerTest, ReportUploadIsStoredAndJournaledAsSent)
{
    // The length is given because the text holds a NUL: 8 + 2 + 8 characters, then the NUL and
    // 0xff make 20. Built without it, the string would end at 18 bytes and the test would no
    // longer cover binary content.
    const std::string content("line one\r\nline two\0\xff", 20);
    const std::string body = "--1a2b3c\r\nContent-Disposition: form-data; name=\"files[0]\"; "
                             "filename=\"Report_2024-01-02_03-04-05.log\"\r\nContent-Type: text/plain\r\n"
                             "Content-Transfer-Encoding: binary\r\n\r\n"
                             + content + "\r\n--1a2b3c--\r\n";
    auto reply = request(peer().httpsUrl(), "POST", "/upload/upload.php", body, "multipart/form-data; boundary=1a2b3c");
    EXPECT_EQ(reply.status, 200);
    // The CRLF before the closing boundary belongs to the boundary and not to the file, so the
    // stored bytes must equal content with nothing added.
    EXPECT_EQ(peer().stored("upload/Report_2024-01-02_03-04-05.log"), content);

    auto entry = peer().waitFor([](const Object& e) { return e.has("parts"); });
    ASSERT_TRUE(entry);
    // The journal is JSON, which cannot hold the 0xff byte as plain text. bytesOf() gives the
    // bytes back whichever way they were kept.
    EXPECT_EQ(TestPeer::bytesOf(*entry, "body"), body);
    auto part = entry->getArray("parts")->getObject(0);
    EXPECT_EQ(part->getValue<std::string>("name"), "files[0]");
    EXPECT_EQ(part->getValue<std::string>("filename"), "Report_2024-01-02_03-04-05.log");
    EXPECT_EQ(TestPeer::headerOf(*part, "content-transfer-encoding"), "binary");

    peer().loadScenario(R"({"upload":{"status":201}})");
    EXPECT_EQ(
        request(peer().httpsUrl(), "POST", "/upload/upload.php", body, "multipart/form-data; boundary=1a2b3c").status,
        201);
}

TEST_F(PeerTest, DownloadsSendTheirScriptedHeadersAndBodies)
{
    // The keys are whole request targets, so "/dl/moved" and "/dl/moved?twice" are two downloads.
    // "length" is text because it is sent as written: the leading zeros of "0005000" have to reach
    // the client.
    peer().loadScenario(R"({"downloads":{
        "/dl/setup.exe": {"disposition":"attachment; filename=\"setup.exe\"","size":5000,"length":"0005000"},
        "/dl/nolength": {"body":"abc","length":"none"},
        "/dl/chunked": {"body":"abc","chunked":true},
        "/dl/moved": {"status":302,"location":"/dl/setup.exe"},
        "/dl/moved?twice": {"status":301,"location":"moved"}}})");
    // What the raw answer has to contain. An empty body here means that the body is not compared,
    // not that it has to be empty; setup.exe has its own check below.
    struct Case
    {
        const char* target;
        std::vector<std::string> inHead, notInHead;
        std::string body;
    };
    const Case cases[] = {
        { "/dl/setup.exe",
          { "HTTP/1.1 200 OK\r\n", "\r\nContent-Disposition: attachment; filename=\"setup.exe\"\r\n",
            "\r\nContent-Length: 0005000\r\n" },
          {},
          std::string() },
        { "/dl/nolength", { "HTTP/1.1 200 OK\r\n" }, { "Content-Length" }, "abc" },
        { "/dl/chunked", { "\r\nTransfer-Encoding: chunked\r\n" }, { "Content-Length" }, "3\r\nabc\r\n0\r\n\r\n" },
        { "/dl/moved", { "HTTP/1.1 302 Found\r\n", "\r\nLocation: /dl/setup.exe\r\n" }, { "Content-Disposition" }, "" },
        { "/dl/moved?twice", { "HTTP/1.1 301 Moved Permanently\r\n", "\r\nLocation: moved\r\n" }, {}, "" },
        { "/dl/unknown", { "HTTP/1.1 404 Not Found\r\n" }, {}, std::string() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        auto all = rawGet(c.target);
        auto split = all.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos);
        // The cut keeps the CRLF after the last header, so a pattern such as "\r\nLocation:
        // moved\r\n" matches wherever the header stands. The body begins after all four characters
        // of the blank line.
        auto head = all.substr(0, split + 2);
        auto body = all.substr(split + 4);
        for (const auto& text : c.inHead)
            EXPECT_NE(head.find(text), std::string::npos) << text;
        for (const auto& text : c.notInHead)
            EXPECT_EQ(head.find(text), std::string::npos) << text;
        if (std::string(c.target) == "/dl/setup.exe")
        {
            ASSERT_EQ(body.size(), 5000u);
            // The generated body repeats the alphabet: byte 0 is 'a', byte 25 is 'z', byte 26 is
            // 'a' again, and the last one, 4999, is 'h'. ASSERT stops at the first wrong byte, so
            // one shift does not report thousands of failures.
            for (size_t i = 0; i < body.size(); ++i)
                ASSERT_EQ(body[i], TestPeer::generatedByte(i)) << i;
        }
        else if (!c.body.empty())
        {
            EXPECT_EQ(body, c.body);
        }
    }
}

TEST_F(PeerTest, LargeDownloadsAreStreamedWhole)
{
    // The size is no multiple of the chunk size: 610 full reads of 65,536 bytes leave 23,043 for
    // the last one. A lost or doubled tail would show in the count.
    const uint64_t size = 40'000'003;
    peer().loadScenario(R"({"downloads":{"/dl/big.bin":{"size":)" + std::to_string(size) + "}}}");
    Poco::Net::HTTPSClientSession session("127.0.0.1", static_cast<Poco::UInt16>(peer().port("https")),
                                          peer().clientContext());
    Poco::Net::HTTPRequest request("GET", "/dl/big.bin");
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    auto& in = session.receiveResponse(response);
    EXPECT_EQ(response.getContentLength64(), static_cast<Poco::Int64>(size));
    uint64_t at = 0;
    bool patternHolds = true;
    char chunk[65536];
    // The last read comes up short and puts the stream in a failed state although it delivered
    // bytes, so gcount() is asked too. The read after that delivers nothing and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    {
        // Looks at 17 bytes of each full chunk, which is enough to notice shifted data without
        // comparing all 40 million. The place in the whole body is at + i, so at may only be moved
        // on after this loop.
        for (std::streamsize i = 0; i < in.gcount(); i += 4093)
            patternHolds = patternHolds && chunk[i] == TestPeer::generatedByte(at + static_cast<uint64_t>(i));
        at += static_cast<uint64_t>(in.gcount());
    }
    EXPECT_EQ(at, size);
    EXPECT_TRUE(patternHolds);
}

TEST_F(PeerTest, SessionApiAnswersItsActionsAndStorageKeepsBodies)
{
    auto blob =
        postForm({ { "action", "blobcredentials" },
                   { "userid", "u1" },
                   { "filename", "x.bin" },
                   { "filepath", "x.bin" },
                   { "filesize", "6" },
                   { "blocklist", R"([{"start":"0","end":"3","id":"QUJD"},{"start":"3","end":"6","id":"R+/="}])" } });
    ASSERT_EQ(blob.status, 200);
    Poco::JSON::Parser parser;
    auto blocks = parser.parse(blob.body).extract<Poco::JSON::Array::Ptr>();
    ASSERT_EQ(blocks->size(), 2u);
    // The second block is the one looked at because its id holds characters that mean something in
    // a URL. In the path below, + has become %2B, / is %2F and = is %3D, while "blockid" keeps the
    // id as it was given.
    auto block = blocks->getObject(1);
    EXPECT_EQ(block->getValue<std::string>("blockid"), "R+/=");
    EXPECT_EQ(block->getValue<std::string>("protocol"), "https:");
    EXPECT_EQ(block->getValue<std::string>("port"), std::to_string(peer().port("https")));
    const auto path = block->getValue<std::string>("path");
    EXPECT_EQ(path, "/storage/x.bin?comp=block&blockid=R%2B%2F%3D");

    auto put = request(peer().httpsUrl(), "PUT", path, std::string("DEF\0", 4));
    EXPECT_EQ(put.status, 201);
    EXPECT_TRUE(put.response.has("ETag"));
    EXPECT_TRUE(put.body.empty());
    // The body is stored under the whole target, query included, which keeps the blocks of one
    // file apart. The NUL at its end has to survive too.
    EXPECT_EQ(peer().stored(path), std::string("DEF\0", 4));

    auto s3 = parse(postForm({ { "action", "s3credentials" },
                               { "userid", "u1" },
                               { "filename", "x.bin" },
                               { "filepath", "/home/u/x.bin" },
                               { "filesize", "6" } })
                        .body);
    // The key is made from the file's name, while filepath comes back as it was sent, so a client
    // can match the answer to its local file.
    EXPECT_EQ(s3->getObject("fields")->getValue<std::string>("key"), "uploads/x.bin");
    EXPECT_EQ(s3->getValue<std::string>("filepath"), "/home/u/x.bin");
    EXPECT_EQ(s3->getValue<std::string>("url"), peer().httpsUrl() + "/storage/s3/x.bin");

    auto office = parse(postForm({ { "action", "createofficefile" }, { "filename", "Doc.docx" } }).body);
    EXPECT_EQ(office->getValue<std::string>("href"), peer().httpsUrl() + "/edit?file=Doc.docx");
    auto added = parse(
        postForm({ { "action", "addfile" }, { "userid", "u1" }, { "filename", "Doc.docx" }, { "size", "6" } }).body);
    EXPECT_EQ(added->getValue<std::string>("href"), peer().httpsUrl() + "/files?file=Doc.docx");

    // The oldest entry with form fields is the blobcredentials request, the first form this test
    // posts. Its fields are kept as [name, value] pairs in an array, since a JSON object would not
    // promise their order.
    auto asked = peer().waitFor([](const Object& e) { return e.has("fields"); });
    ASSERT_TRUE(asked);
    auto fields = asked->getArray("fields");
    std::vector<std::string> order;
    for (unsigned i = 0; i < fields->size(); ++i)
        order.push_back(fields->getArray(i)->getElement<std::string>(0));
    EXPECT_EQ(order,
              (std::vector<std::string> { "action", "userid", "filename", "filepath", "filesize", "blocklist" }));

    peer().loadScenario(R"({"api":{"s3credentials":{"body":"{\"error\":\"denied\"}"}},
        "storage":{"status":403,"contenttype":"application/xml","body":"<Error><Code>AccessDenied</Code></Error>"}})");
    // A body scripted for an action is sent as it stands, so the other fields that a real request
    // carries can be left out here.
    EXPECT_EQ(postForm({ { "action", "s3credentials" } }).body, R"({"error":"denied"})");
    auto refused = request(peer().httpsUrl(), "PUT", "/storage/s3/y.bin", "data");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "<Error><Code>AccessDenied</Code></Error>");
    // A refused upload must leave nothing behind, and stored() throws when there is no body under
    // the key.
    EXPECT_ANY_THROW(peer().stored("/storage/s3/y.bin"));
}

TEST_F(PeerTest, VqUpgradesOnlyOnItsPathAndCanRefuse)
{
    EXPECT_THROW(openVq("", "/other"), Poco::Net::WebSocketException);
    EXPECT_THROW(openVq("", "/vq?x"), Poco::Net::WebSocketException);
    peer().loadScenario(R"({"vq":{"refuse":true}})");
    EXPECT_THROW(openVq("tavesk.sid=a"), Poco::Net::WebSocketException);
    // Only the third attempt has exactly this path; the two before it asked for "/other" and
    // "/vq?x". A refused upgrade is journaled with its headers, though it never becomes a
    // connection.
    auto refused = peer().waitFor([](const Object& e) { return e.optValue<std::string>("path", "") == "/vq"; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(TestPeer::headerOf(*refused, "Cookie"), "tavesk.sid=a");
    EXPECT_TRUE(peer().connections()->size() == 0);
}

TEST_F(PeerTest, WebSocketRoundTripIsJournaled)
{
    auto socket = openVq("tavesk.sid=sid-ann; tavesk.sid.sig=sig-ann");
    auto opened = peer().waitFor([](const Object& e) { return type(e) == "open"; });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->getValue<std::string>("cookie"), "tavesk.sid=sid-ann; tavesk.sid.sig=sig-ann");
    const auto conn = opened->getValue<std::string>("conn");

    // Entries are stamped with the clock this process reads, so they line up with its own moments.
    const auto clock = []
    { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    // Taken before the frame is sent, so the entry's time must lie between this moment and the one
    // read after waitFor() returned.
    const auto sent = clock();
    send(*socket, R"(Url|{"href":"https://a/b|c"})");
    auto frame = waitForFrame("Url");
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->getValue<double>("time"), sent);
    EXPECT_LE(frame->getValue<double>("time"), clock());
    EXPECT_LE(opened->getValue<double>("time"), frame->getValue<double>("time"));
    EXPECT_EQ(frame->getValue<std::string>("conn"), conn);
    EXPECT_EQ(frame->getValue<int>("opcode"), 1);
    EXPECT_TRUE(frame->getValue<bool>("fin"));
    EXPECT_TRUE(frame->getValue<bool>("masked"));
    // Only the first | parts the event's name from its data. The one inside the address belongs to
    // the data and must still be there.
    EXPECT_EQ(TestPeer::bytesOf(*frame, "data"), R"({"href":"https://a/b|c"})");

    // The members stand in the order b, a to show that the peer sends the text as given and does
    // not write the JSON anew. The result of 1 is the number of connections reached.
    EXPECT_EQ(peer().pushText(R"({"b":1,"a":[1,2]})", conn), 1);
    auto text = receive(*socket);
    EXPECT_EQ(text.flags, 0x81);
    EXPECT_EQ(text.payload, R"({"b":1,"a":[1,2]})");
    // An id that no connection has is an error and not a count of zero, so a mistyped id cannot
    // pass unnoticed.
    EXPECT_ANY_THROW(peer().pushText("x", "c999"));
}

TEST_F(PeerTest, PushedFramesArriveAsGivenAndAnswersAreJournaled)
{
    auto socket = openVq("");
    ASSERT_TRUE(peer().waitFor([](const Object& e) { return type(e) == "open"; }));
    // A text message in two fragments with a ping between them, which the protocol allows for
    // control frames, then binary, reserved-bit, masked and close frames. Where "fin" is left out
    // the frame is final: the ping arrives as 0x89. An "rsv" of 4 sets 0x40, so that text frame
    // reads 0x80 + 0x40 + 0x01 = 0xc1.
    peer().pushFrames(R"([{"opcode":1,"fin":false,"payload":"{\"a\":"},{"opcode":9,"payload":"ping!"},
        {"opcode":0,"fin":true,"payload":"1}"},{"opcode":2,"payload64":"AP8="},
        {"opcode":1,"payload":"hi","rsv":4},{"opcode":1,"payload":"masked","mask":"AQIDBA=="},{"opcode":8}])");
    // Poco's reader unmasks what it reads, so a wrong mask would garble the payload.
    const std::pair<int, std::string> expected[] = { { 0x01, "{\"a\":" }, { 0x89, "ping!" },
                                                     { 0x80, "1}" },      { 0x82, std::string("\0\xff", 2) },
                                                     { 0xc1, "hi" },      { 0x81, "masked" },
                                                     { 0x88, "" } };
    // Poco hands over each frame by itself: it neither joins the fragments nor answers the ping.
    // That is why the flags can be checked one by one, and why the test sends the pong itself
    // afterwards.
    for (const auto& [flags, payload] : expected)
    {
        auto frame = receive(*socket);
        EXPECT_EQ(frame.flags, flags);
        EXPECT_EQ(frame.payload, payload);
    }

    // 0x8a is the final bit plus opcode 10, a pong.
    socket->sendFrame("ping!", 5, 0x8a);
    auto pong = peer().waitFor([](const Object& e) { return type(e) == "frame" && e.getValue<int>("opcode") == 10; });
    ASSERT_TRUE(pong);
    EXPECT_EQ(TestPeer::bytesOf(*pong, "payload"), "ping!");
}

TEST_F(PeerTest, FaultsEndTheConnectionAsScripted)
{
    for (const char* fault : { "reset", "close", "oversize", "halfclose" })
    {
        SCOPED_TRACE(fault);
        // SetUp() runs only once for the four faults. Without a reset here the wait below could be
        // satisfied by the "open" entry of the round before.
        peer().reset();
        auto socket = openVq("");
        ASSERT_TRUE(peer().waitFor([](const Object& e) { return type(e) == "open"; }));
        EXPECT_EQ(peer().pushFault(fault), 1);
        bool ended = false;
        try
        {
            auto frame = receive(*socket);
            // An orderly end reads as no bytes and no flags, while other ends throw. Both count,
            // because which one the client sees depends on the fault and on TLS.
            ended = frame.bytes == 0 && frame.flags == 0;
        }
        catch (const Poco::Exception&)
        {
            ended = true;
        }
        EXPECT_TRUE(ended);
    }

    // Without TLS, which cannot go on after the stream ended, a half-closed peer still hears the client.
    peer().reset();
    auto plain = openVq("", "/vq", false);
    ASSERT_TRUE(peer().waitFor([](const Object& e) { return type(e) == "open"; }));
    peer().pushFault("halfclose");
    auto end = receive(*plain);
    EXPECT_EQ(end.bytes, 0);
    // The end read above closed only the peer's direction. The frame that now turns up in the
    // journal shows that the other direction still works.
    send(*plain, "Late|{}");
    EXPECT_TRUE(waitForFrame("Late"));
}

// A reset may come while a connection is still reading frames (a test that did not wait for its
// client to finish): nothing that connection read may appear in the next test's journal.
TEST_F(PeerTest, AConnectionStillSendingAtAResetLeavesNothingInTheNextJournal)
{
    auto socket = openVq("", "/vq", false);
    auto opened = peer().waitFor([](const Object& e) { return type(e) == "open"; });
    ASSERT_TRUE(opened);
    const auto conn = opened->getValue<std::string>("conn");
    std::atomic<bool> cut { false };
    std::thread sender(
        [&]
        {
            // The limit keeps the thread from sending forever if the peer never cuts the
            // connection. In that case cut stays false and the check after join() fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            try
            {
                while (std::chrono::steady_clock::now() < deadline)
                    send(*socket, "Busy|{}");
            }
            catch (const Poco::Exception&)
            {
                cut = true;
            }
        });
    // Makes sure that the peer is already reading this connection's frames when the reset comes.
    // This must not be an ASSERT: returning from the test with the thread still running would
    // destroy a joinable std::thread, which ends the whole program.
    EXPECT_TRUE(waitForFrame("Busy"));
    peer().reset();
    // The sender stops once the peer has cut the connection, after which it journals nothing.
    sender.join();
    EXPECT_TRUE(cut);
    std::vector<std::string> leaked;
    const auto journal = peer().journal();
    // Only entries with the old connection's id count. Their types are collected instead of a
    // number, so that a failure says what leaked.
    for (unsigned i = 0; i < journal->size(); ++i)
        if (journal->getObject(i)->optValue<std::string>("conn", "") == conn)
            leaked.push_back(type(*journal->getObject(i)));
    EXPECT_EQ(leaked, std::vector<std::string>());
}

TEST_F(PeerTest, RelayMembersSeeEachOtherAndEachOthersPages)
{
    peer().loadScenario(R"({"vq":{"relay":true,"session":"s-42"}})");
    auto ann = openVq("tavesk.sid=sid-ann; tavesk.sid.sig=sig-ann");
    // The order of a member's first events is fixed: Connected, its own User, its Color, then one
    // User for each member already there. The reads below follow that order, and the name "ann"
    // comes from the session cookie.
    auto annConnected = receiveEvent(*ann)->getObject("Connected");
    ASSERT_TRUE(annConnected);
    EXPECT_EQ(annConnected->getValue<std::string>("currentsession"), "s-42");
    EXPECT_EQ(annConnected->getValue<std::string>("homepage"), peer().httpsUrl() + "/welcome");
    EXPECT_TRUE(annConnected->has("id"));
    // Each member is told who it is, that it joined (the first one is the author) and its pointer.
    auto annSelf = receiveEvent(*ann)->getObject("User");
    ASSERT_TRUE(annSelf);
    EXPECT_EQ(annSelf->getValue<std::string>("name"), "ann");
    EXPECT_EQ(annSelf->getValue<std::string>("join"), "s-42");
    const auto annId = annSelf->getValue<std::string>("userid");
    EXPECT_EQ(annSelf->getValue<std::string>("author"), annId);
    auto annColour = receiveEvent(*ann)->getObject("Color");
    ASSERT_TRUE(annColour);
    EXPECT_EQ(annColour->getValue<std::string>("color").size(), 7u);

    auto bob = openVq("tavesk.sid=sid-bob; tavesk.sid.sig=sig-bob");
    auto bobConnected = receiveEvent(*bob)->getObject("Connected");
    ASSERT_TRUE(bobConnected);
    EXPECT_NE(bobConnected->getValue<std::string>("socket"), annConnected->getValue<std::string>("socket"));
    auto bobSelf = receiveEvent(*bob)->getObject("User");
    ASSERT_TRUE(bobSelf);
    EXPECT_EQ(bobSelf->getValue<std::string>("name"), "bob");
    EXPECT_EQ(bobSelf->getValue<std::string>("author"), annId);
    auto bobColour = receiveEvent(*bob)->getObject("Color");
    ASSERT_TRUE(bobColour);
    EXPECT_NE(bobColour->getValue<int>("index"), annColour->getValue<int>("index"));
    EXPECT_NE(bobColour->getValue<std::string>("color"), annColour->getValue<std::string>("color"));
    auto annSeenByBob = receiveEvent(*bob)->getObject("User");
    ASSERT_TRUE(annSeenByBob);
    EXPECT_EQ(annSeenByBob->getValue<std::string>("name"), "ann");
    EXPECT_EQ(annSeenByBob->getValue<std::string>("join"), "s-42");
    // Ann hears of Bob only now, when he joins. This has to be read before the pages are sent, or
    // it would be taken for the Url event.
    auto bobSeenByAnn = receiveEvent(*ann)->getObject("User");
    ASSERT_TRUE(bobSeenByAnn);
    EXPECT_EQ(bobSeenByAnn->getValue<std::string>("name"), "bob");

    send(*ann, R"(Url|{"href":"https://site/page/2","id":"Url"})");
    auto url = receiveEvent(*bob)->getObject("Url");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->getValue<std::string>("href"), "https://site/page/2");
    EXPECT_EQ(url->getValue<std::string>("user"), "ann");
    send(*bob, R"(Url|{"href":"https://site/page/3"})");
    // Ann's next event is Bob's page and not her own, so the relay does not send an event back to
    // its sender. It also adds the sender's name, as "user" here and as "name" for the pointer
    // below.
    url = receiveEvent(*ann)->getObject("Url");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->getValue<std::string>("href"), "https://site/page/3");
    EXPECT_EQ(url->getValue<std::string>("user"), "bob");

    send(*bob, R"(Mouse|{"x":0.5,"c":"ffff0000"})");
    auto mouse = receiveEvent(*ann)->getObject("Mouse");
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->getValue<std::string>("c"), "ffff0000");
    EXPECT_EQ(mouse->getValue<std::string>("name"), "bob");

    // Site events one member's page sends reach the others; window bounds are kept per member and
    // given back to that member when it asks by the name alone.
    send(*ann, R"(Presenter|{"state":"enabled","index":1})");
    auto presenter = receiveEvent(*bob)->getObject("Presenter");
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter->getValue<std::string>("state"), "enabled");
    send(*bob, R"(Window|{"name":"My Camera","bounds":"10 20 300 200","flags":1250})");
    // Ann asks for a window whose bounds she never stored. Bob's bounds must not come back to her,
    // although the window's name is the same.
    send(*ann, R"(Window|{"name":"My Camera"})");
    send(*bob, R"(Window|{"name":"My Camera"})");
    auto window = receiveEvent(*bob)->getObject("Window");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->getValue<std::string>("bounds"), "10 20 300 200");
    EXPECT_EQ(window->getValue<int>("flags"), 1250);

    // That Ann's next event is the Pong shows that nothing else was on its way to her: not her own
    // Presenter event, not Bob's bounds and no answer to her question about the window.
    send(*ann, R"(Ping|{})");
    auto pong = receiveEvent(*ann)->getObject("Pong");
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->getValue<int>("time"), 1000);

    // shutdown() sends a close frame and the reset then closes the socket. The member who stays
    // gets two events for this, in order: a User with "exit", then the notice to show.
    bob->shutdown();
    bob.reset();
    auto left = receiveEvent(*ann)->getObject("User");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->getValue<std::string>("name"), "bob");
    EXPECT_TRUE(left->has("exit"));
    auto notice = receiveEvent(*ann)->getObject("Alert");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->getValue<std::string>("id"), "Popup");
    EXPECT_EQ(notice->getValue<std::string>("message"), "User bob has left the session");
}

} // namespace

// Notes and bookmarks are kept per session and passed on; a member who joins later gets them. A
// note made private is kept for its author alone: no one else gets it or anything later about it,
// no one else changes it, and the author gets it back when joining again.
TEST_F(PeerTest, RelayKeepsPublicNotesAndBookmarksAndPrivateNotesForTheirAuthor)
{
    peer().loadScenario(R"({"vq":{"relay":true}})");
    // A member joining, and the first events it is given.
    auto join = [](const std::string& name, int count)
    {
        // count has to match what the relay sends to a new member: three events of its own, one
        // for each member present, then the notes and bookmarks it may see. For cat that is 3 + 2
        // + 1 + 1 = 7. One too few leaves an event behind to be mistaken for a later one, and one
        // too many throws after the receive timeout.
        auto socket = openVq("tavesk.sid=sid-" + name);
        std::vector<Object::Ptr> events;
        for (int i = 0; i < count; ++i)
            events.push_back(receiveEvent(*socket));
        return std::make_pair(std::move(socket), events);
    };
    auto ann = join("ann", 3).first; // Connected, User, Color
    auto bob = join("bob", 3).first;
    receiveEvent(*ann); // bob joined
    receiveEvent(*bob); // ann is there

    send(*ann, R"(Note|{"uuid":"p1","title":"Mine","private":true,"flags":1})");
    // This change does not repeat "private", yet the note must stay private. Bob's first note
    // being n1 shows that neither event for p1 reached him.
    send(*ann, R"(Note|{"uuid":"p1","title":"Mine%20still","flags":1})");
    send(*ann, R"(Note|{"uuid":"n1","title":"Note%201","content":"","bounds":"1 2 320 320","flags":1})");
    auto note = receiveEvent(*bob)->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->getValue<std::string>("uuid"), "n1");
    // Another member's events for the private note change nothing of it. Sent only now that Ann's
    // have reached the relay: the two connections are read apart, so sooner they could come first
    // and make a public note of that id.
    send(*bob, R"(Note|{"uuid":"p1","title":"Taken","flags":1})");
    send(*bob, R"(Note|{"uuid":"p1","remove":true})");
    // A public note stays public whatever its later events say.
    send(*ann, R"(Note|{"uuid":"n1","title":"Renamed","content":"x","bounds":"1 2 320 320","flags":0,"private":true})");
    note = receiveEvent(*bob)->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->getValue<std::string>("title"), "Renamed");
    send(*ann, R"(Note|{"uuid":"n2","title":"Gone"})");
    send(*ann, R"(Note|{"uuid":"n2","remove":true})");
    // The first event is the note n2 being made, which is not looked at; the second is its
    // removal. A note removed again must also be missing from what cat gets later.
    receiveEvent(*bob);
    note = receiveEvent(*bob)->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->getValue<bool>("remove"));
    send(*bob, R"(Bookmarks|{"add":"https://a.example/","title":"A"})");
    send(*bob, R"(Bookmarks|{"add":"https://b.example/","title":"B"})");
    send(*bob, R"(Bookmarks|{"remove":"https://a.example/"})");
    // Ann's next events are exactly these three, so Bob's attempts on her private note were not
    // passed on to her either. Having read them also means that the relay has handled the
    // bookmarks before cat joins.
    for (const char* key : { "add", "add", "remove" })
    {
        auto bookmarks = receiveEvent(*ann)->getObject("Bookmarks");
        ASSERT_TRUE(bookmarks);
        EXPECT_TRUE(bookmarks->has(key));
    }

    // cat gets the session's one public note in its latest state and the one bookmark left (after
    // Connected, User, Color and the two members).
    auto [cat, events] = join("cat", 7);
    note = events[5]->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->getValue<std::string>("uuid"), "n1");
    EXPECT_EQ(note->getValue<std::string>("title"), "Renamed");
    auto bookmark = events[6]->getObject("Bookmarks");
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->getValue<std::string>("add"), "https://b.example/");
    EXPECT_EQ(bookmark->getValue<std::string>("title"), "B");

    // Ann, joining again, gets her private note first, as she left it and marked hers, then the
    // public one and the bookmark (after Connected, User, Color and the three members).
    auto [annAgain, again] = join("ann", 9);
    note = again[6]->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->getValue<std::string>("uuid"), "p1");
    // The title is the one from her second event, with its %20 still encoded. Neither Bob's
    // "Taken" nor his removal had an effect.
    EXPECT_EQ(note->getValue<std::string>("title"), "Mine%20still");
    EXPECT_TRUE(note->getValue<bool>("author"));
    note = again[7]->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->getValue<std::string>("uuid"), "n1");
    EXPECT_FALSE(note->has("author"));
    EXPECT_TRUE(again[8]->getObject("Bookmarks"));

    // Her removal of it goes to no one: cat's next event is the public note's.
    send(*annAgain, R"(Note|{"uuid":"p1","remove":true})");
    send(*annAgain, R"(Note|{"uuid":"n1","title":"Last","flags":1})");
    receiveEvent(*cat); // ann joined again
    note = receiveEvent(*cat)->getObject("Note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->getValue<std::string>("title"), "Last");
}

TEST_F(PeerTest, ProxyTunnelsToLoopbackHostsOnlyAndJournalsWhatItWasAsked)
{
    struct Case
    {
        std::string target;
        int status;
    };
    // One target the proxy may reach, the peer's own HTTPS listener, and one host outside loopback
    // that it has to refuse.
    const Case cases[] = { { "127.0.0.1:" + std::to_string(peer().port("https")), 200 },
                           { "tavesk.example:443", 403 } };
    for (const auto& c : cases)
    {
        Poco::Net::StreamSocket socket(
            Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(peer().port("proxy"))));
        const std::string ask = "CONNECT " + c.target + " HTTP/1.1\r\nHost: " + c.target + "\r\n\r\n";
        socket.sendBytes(ask.data(), static_cast<int>(ask.size()));
        // Room for the start of the status line: "HTTP/1.1", a space and three digits are 12
        // characters. The array starts out zeroed, so a missing answer compares unequal.
        char answer[64] = {};
        socket.receiveBytes(answer, 12);
        EXPECT_EQ(std::string(answer, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.target;
        EXPECT_TRUE(peer().waitFor(
            [&](const Object& e)
            {
                // The type is compared first because getValue() throws when a member is missing,
                // and entries of other types need not have a target. The refused request has to be
                // journaled just as the tunnelled one is.
                return type(e) == "proxy" && e.getValue<std::string>("target") == c.target
                       && e.getValue<int>("status") == c.status;
            }))
            << c.target;
    }
}
