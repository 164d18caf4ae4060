// The parts of a request that need no server: header lines, the form encodings, status lines.
#include "net/HttpInputStream.h"
#include "net/HttpURL.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;

// Feeds text straight into the header parser, the form encoder and the log formatter, and compares
// the exact strings that come out. Raw response lines go one at a time through addRawHeaderLine
// into a StringPairArray, from which statusOf and describeForLog read; caller header text goes
// through parseHeaderLines into a list of pairs. The tests share no state and can run in any
// order. The upload file written to disk is removed by the test that writes it.
TEST(HttpHeaderLines, RawResponseLinesBecomeNamesAndJoinedValues)
{
    StringPairArray headers;
    for (auto line : { "HTTP/1.1 302 Found", "Location: /next", "Set-Cookie: a=1", "set-cookie: b=2",
                       "X-Time: 12:30: noon", "Odd:nospace", "Empty: " })
        HttpInputStream::addRawHeaderLine(headers, line);

    const StringPairArray expected = []
    {
        StringPairArray e;
        e.set("HTTP/1.1 302 Found", "");
        e.set("Location", "/next");
        e.set("Set-Cookie", "a=1,b=2");
        e.set("X-Time", "12:30: noon");
        // The split needs a colon followed by a space; without it the whole line becomes a name
        // with an empty value, just as a status line does.
        e.set("Odd:nospace", "");
        e.set("Empty", "");
        return e;
    }();
    // getDescription lists the pairs in order, so this also checks that set-cookie: b=2 joined the
    // first cookie under its original spelling and place.
    EXPECT_EQ(headers.getDescription(), expected.getDescription());
    EXPECT_EQ(HttpInputStream::statusOf(headers), "302");
}

TEST(HttpHeaderLines, StatusIsTheSecondWordOfTheLastStatusLine)
{
    struct Case
    {
        const char* name;
        const char* status;
    } cases[] = {
        { "HTTP/1.1 200 OK", "200" }, { "http/1.0 404 Not Found", "404" },
        { "HTTP/1.1 201", "201" },    { "Content-Type", "" },
        { "HTTP/1.1", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpInputStream::statusOfHeaderName(c.name), c.status) << c.name;

    // The two status lines differ as names, so both stay in the array, and the later one decides:
    // 500, not 100.
    StringPairArray twoLines;
    HttpInputStream::addRawHeaderLine(twoLines, "HTTP/1.1 100 Continue");
    HttpInputStream::addRawHeaderLine(twoLines, "HTTP/1.1 500 Oops");
    EXPECT_EQ(HttpInputStream::statusOf(twoLines), "500");
    EXPECT_EQ(HttpInputStream::statusOf(StringPairArray()), "");
}

TEST(HttpHeaderLines, CallerHeadersAreSplitAndUnsafeOnesRefused)
{
    // Adjacent literals keep \x01 apart from the b after it, which would otherwise be read as part
    // of the same hex escape.
    struct Case
    {
        const char* text;
        bool accepted;
        int lines;
    } cases[] = {
        { "Cookie: a=b\r\nX-Id: 7\r\n", true, 2 },
        { "Cookie: a=b\nX-Id: 7", true, 2 },
        { "", true, 0 },
        { "X-Empty:\r\n", true, 1 },
        { "Cookie: a=b\rInjected: yes\r\n", false, 0 }, // a lone carriage return inside a value
        { "X: a\x01"
          "b\r\n",
          false, 0 },
        { "No colon here\r\n", false, 0 },
        { ": no name\r\n", false, 0 },
        { "Bad Name: x\r\n", false, 0 },
    };
    for (const auto& c : cases)
    {
        HttpHeaderList lines;
        EXPECT_EQ(HttpInputStream::parseHeaderLines(c.text, lines), c.accepted) << c.text;
        if (c.accepted)
        {
            EXPECT_EQ((int) lines.size(), c.lines) << c.text;
        }
    }

    HttpHeaderList lines;
    ASSERT_TRUE(HttpInputStream::parseHeaderLines("Cookie: sid=1; x=2\r\n", lines));
    EXPECT_EQ(lines.at(0).first, "Cookie");
    EXPECT_EQ(lines.at(0).second, "sid=1; x=2");
}

TEST(HttpForms, MultipartBodyHoldsParametersThenFilesByteForByte)
{
    TemporaryFile temp("Report_2026-01-02_03-04-05.log");
    // TemporaryFile puts a random name before its suffix, so a sibling with the exact name is
    // used; the expected body quotes that name.
    const auto file = temp.getFile().getParentDirectory().getChildFile("Report_2026-01-02_03-04-05.log");
    ASSERT_TRUE(file.replaceWithText("line one\r\nline \"two\"\r\n"));

    const auto url = HttpURL(URL("https://example.test/upload").withParameter("kind", "log"))
                         .withFileToUpload("files[0]", file, "text/plain");
    String headers;
    MemoryBlock body;
    url.createHeadersAndPostData(headers, body, "1a2b3c");

    EXPECT_EQ(headers, "Content-Type: multipart/form-data; boundary=1a2b3c\r\n");
    // The file ends with its own line break and the closing boundary brings another, which is why
    // two stand before --1a2b3c--.
    EXPECT_EQ(body.toString(),
              "--1a2b3c\r\n"
              "Content-Disposition: form-data; name=\"kind\"\r\n\r\nlog\r\n"
              "--1a2b3c\r\n"
              "Content-Disposition: form-data; name=\"files[0]\"; filename=\"Report_2026-01-02_03-04-05.log\"\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Transfer-Encoding: binary\r\n\r\n"
              "line one\r\nline \"two\"\r\n"
              "\r\n--1a2b3c--\r\n");
    // TemporaryFile deletes its own file, not this sibling.
    file.deleteFile();
}

TEST(HttpForms, PlainFormEscapesParametersBeforeThePostData)
{
    // Post data is appended as given, so it brings its own &; a parameter value is escaped, so the
    // & in 1&2 becomes %26. The length is 17 + 1 + 7 + 8 = 33 bytes.
    const HttpURL url(URL("https://example.test/api")
                          .withParameter("action", "add file")
                          .withParameter("n", "1&2")
                          .withPOSTData("&extra=1"));
    String headers;
    MemoryBlock body;
    url.createHeadersAndPostData(headers, body, "unused");

    EXPECT_EQ(body.toString(), "action=add%20file&n=1%262&extra=1");
    EXPECT_EQ(headers, "Content-Type: application/x-www-form-urlencoded\r\nContent-length: 33\r\n");
}

TEST(HttpRequests, RefusedBeforeAnythingIsSent)
{
    // Each of these fails at once, without a connection: the scheme, the verb or a header line.
    EXPECT_EQ(HttpURL("ftp://127.0.0.1:1/file.bin").createInputStream("GET"), nullptr);
    EXPECT_EQ(HttpURL("FTP://127.0.0.1:1/file.bin").readEntireTextStream("GET"), "");
    EXPECT_EQ(HttpURL("file:///etc/passwd").createInputStream("GET"), nullptr);
    EXPECT_EQ(HttpURL("http://127.0.0.1:1/").createInputStream("GET X"), nullptr);
    EXPECT_EQ(HttpURL("http://127.0.0.1:1/").createInputStream("GET", nullptr, nullptr, "X: a\rY: b"), nullptr);
}

TEST(HttpHeaderLines, LogDescriptionHidesCookiesAndCredentials)
{
    StringPairArray headers;
    for (auto line : { "HTTP/1.1 200 OK", "Set-Cookie: tavesk.sid=secret1", "Content-Length: 2",
                       "Authorization: Basic c2VjcmV0Mg==", "Proxy-Authorization: secret3", "Cookie: secret4" })
        HttpInputStream::addRawHeaderLine(headers, line);

    // The status line is stored as a name with an empty value, so it prints with nothing after its
    // equals sign; hidden headers keep their names.
    EXPECT_EQ(HttpInputStream::describeForLog(headers),
              "HTTP/1.1 200 OK = , Set-Cookie = (hidden), Content-Length = 2, Authorization = (hidden), "
              "Proxy-Authorization = (hidden), Cookie = (hidden), ");
}
