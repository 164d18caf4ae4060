/*
 * Runs uploadReport against a local HTTP server and checks the exact bytes it posts and the
 * message it reports for each kind of failure. The fixture writes a small log into a temporary
 * folder, and its upload helper gathers each message in boxes as "title | message". Where the
 * server is to answer, its response is set before the upload.
 */
#include "app/ReportUpload.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::LocalHttpServer;
using tavesk::test::ReceivedRequest;

namespace
{
class ReportUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        // CRLF line ends and no byte order mark: the posted body is compared with this text byte
        // for byte.
        ASSERT_TRUE(log.replaceWithText("\r\n*****\r\nReport Log\r\n", false, false, "\r\n"));
    }

    void TearDown() override { folder.deleteRecursively(); }

    bool upload(const String& url)
    {
        return uploadReport("Acme", log, url,
                            [this](const String& title, const String& message) { boxes.add(title + " | " + message); });
    }

    LocalHttpServer server;
    // Tests run side by side in separate processes: each has a folder of its own.
    File folder { File::getSpecialLocation(File::tempDirectory)
                      .getChildFile("report-" + String::toHexString(Random::getSystemRandom().nextInt64())) };
    File log { folder.getChildFile("Report_2026-12-14_09-05-07.log") };
    StringArray boxes;
};
} // namespace

TEST_F(ReportUploadTest, PostsTheLogAsFormFileZero)
{
    server.respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 2" }, "ok"); });
    EXPECT_TRUE(upload(server.url("/upload/upload.php")));
    EXPECT_TRUE(boxes.isEmpty());

    const auto request = server.journal().at(0);
    EXPECT_EQ(request.requestLine(), "POST /upload/upload.php HTTP/1.1");
    // The sender picks the boundary, so it is cut out of the header by the length of the prefix.
    const auto boundary = request.header("Content-Type").substr(std::string("multipart/form-data; boundary=").size());
    // The log's own last CRLF stays in the part; the CRLF after it belongs to the closing
    // boundary.
    EXPECT_EQ(request.body,
              "--" + boundary
                  + "\r\n"
                    "Content-Disposition: form-data; name=\"files[0]\"; filename=\"Report_2026-12-14_09-05-07.log\"\r\n"
                    "Content-Type: application/octet-stream\r\n"
                    "Content-Transfer-Encoding: binary\r\n\r\n"
                    "\r\n*****\r\nReport Log\r\n"
                    "\r\n--"
                  + boundary + "--\r\n");
}

TEST_F(ReportUploadTest, FailuresAreShownAndReported)
{
    // A 201 is a success in HTTP, yet it counts as a failure here, and the message carries the
    // status.
    struct Case
    {
        const char* status;
        const char* box;
    } cases[] = {
        { "HTTP/1.1 201 Created", "Acme | Upload failed: 201" },
        { "HTTP/1.1 500 Internal Server Error", "Acme | Upload failed: 500" },
    };
    for (const auto& c : cases)
    {
        boxes.clear();
        server.respond([&](const ReceivedRequest&)
                       { return LocalHttpServer::response(c.status, { "Content-Length: 0" }, ""); });
        EXPECT_FALSE(upload(server.url("/upload/upload.php")));
        EXPECT_EQ(boxes, StringArray(c.box));
    }

    boxes.clear();
    // Nothing normally listens on port 1, so no status comes back and the message is a different
    // one.
    EXPECT_FALSE(upload("http://127.0.0.1:1/upload/upload.php"));
    EXPECT_EQ(boxes, StringArray("Acme | Unable to reach report server"));
    EXPECT_TRUE(log.existsAsFile());
}
