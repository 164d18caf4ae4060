// The protocol pipe and the runtime environment against a scripted browser on the other end.
#include "browser/WebBrowserComponent.h"
#include "devtools/DevToolsPipe.h"
#include "ScriptedPipe.h"
#include "devtools/WebViewRuntime.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace juce;
using namespace tavesk;
using namespace tavesk::devtools;
using tavesk::test::runLoopUntil;
using tavesk::test::ScriptedBrowser;

namespace
{

TEST(DevToolsPipe, SkipsMalformedMessagesAndReportsTheEnd)
{
    ScriptedBrowser browser;
    std::mutex lock;
    std::vector<String> got;
    String closedReason;
    browser.pipe->start(
        [&](const var& m)
        {
            std::lock_guard<std::mutex> g(lock);
            got.push_back(m["n"].toString());
        },
        [&](const String& why)
        {
            std::lock_guard<std::mutex> g(lock);
            closedReason = why;
        });
    // A message split over writes, one that is no JSON, one that is no object, and two at once.
    browser.write(std::string("{\"n\":") + "1}" + std::string(1, '\0'));
    browser.write(std::string("{nonsense") + std::string(1, '\0') + "[1,2]" + std::string(1, '\0'));
    browser.write(std::string("{\"n\":2}") + std::string(1, '\0') + "{\"n\":3}" + std::string(1, '\0'));
    browser.closeWrite();
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            std::lock_guard<std::mutex> g(lock);
            return closedReason.isNotEmpty();
        },
        5000));
    EXPECT_EQ(got, (std::vector<String> { "1", "2", "3" }));
    EXPECT_EQ(closedReason, "end of pipe");
}

// The owner's close, with the browser still there and quiet: the reader ends at once, its handlers
// hear nothing of it, and a send afterwards fails instead of writing to a closed descriptor.
TEST(DevToolsPipe, OwnCloseEndsTheReaderAtOnceWithoutAReport)
{
    for (int round = 0; round < 20; ++round)
    {
        ScriptedBrowser browser;
        std::atomic<int> messages { 0 }, closes { 0 };
        browser.pipe->start([&](const var&) { ++messages; }, [&](const String&) { ++closes; });
        browser.write(std::string("{\"n\":1}") + std::string(1, '\0'));
        ASSERT_TRUE(runLoopUntil([&] { return messages.load() == 1; }, 5000));

        const auto started = std::chrono::steady_clock::now();
        browser.pipe->close();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_FALSE(browser.pipe->isOpen());
        EXPECT_FALSE(browser.pipe->send("{}"));
        EXPECT_EQ(messages.load(), 1);
        EXPECT_EQ(closes.load(), 0) << "round " << round;
    }
}

TEST(WebViewEnvironment, AnswersCallsByIdSkipsUnknownIdsAndFailsWaitingCallsAtTheEnd)
{
    ScriptedBrowser browser;
    auto environment = WebViewEnvironment::onPipe(std::move(browser.pipe));
    // The environment asks for the version and for target discovery first.
    EXPECT_NE(browser.readCommand().find("Browser.getVersion"), std::string::npos);
    EXPECT_NE(browser.readCommand().find("Target.setDiscoverTargets"), std::string::npos);

    String answer, failure;
    environment->call({}, "Browser.getVersion", var(new DynamicObject),
                      [&](bool ok, const var& result, const String&)
                      { answer = ok ? result["product"].toString() : "failed"; });
    environment->call({}, "Target.getTargets", var(new DynamicObject),
                      [&](bool ok, const var&, const String& error) { failure = ok ? "answered" : error; });
    const std::string third = browser.readCommand();
    EXPECT_NE(third.find("Browser.getVersion"), std::string::npos) << third;
    browser.write(std::string(R"({"id":99,"result":{}})") + std::string(1, '\0')
                  + R"({"id":3,"result":{"product":"Chrome/156"}})" + std::string(1, '\0'));
    ASSERT_TRUE(runLoopUntil([&] { return answer.isNotEmpty(); }, 5000));
    EXPECT_EQ(answer, "Chrome/156");

    browser.closeWrite();
    ASSERT_TRUE(runLoopUntil([&] { return environment->hasFailed(); }, 5000));
    EXPECT_TRUE(failure.contains("the browser process ended")) << failure;
}

// The browser makes its next frame only once the last is acknowledged: the acknowledgement goes
// out as the frame arrives, while the message thread is busy elsewhere (no loop runs here until
// it has), and the browser's answer to it is awaited, not taken for a stray reply.
TEST(WebViewEnvironment, AcknowledgesAScreencastFrameAsItArrivesAndAwaitsTheAnswer)
{
    const std::string end(1, '\0');
    tavesk::test::LogCapture log;
    ScriptedBrowser browser;
    auto environment = WebViewEnvironment::onPipe(std::move(browser.pipe));
    EXPECT_NE(browser.readCommand().find("Browser.getVersion"), std::string::npos);
    EXPECT_NE(browser.readCommand().find("Target.setDiscoverTargets"), std::string::npos);

    browser.write(R"({"method":"Page.screencastFrame","sessionId":"page","params":{"data":"","sessionId":7}})" + end);
    pollfd ready { browser.readFd, POLLIN, 0 };
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "no acknowledgement without the message thread";
    const auto ack = JSON::parse(String(browser.readCommand()));
    EXPECT_EQ(ack["method"].toString(), "Page.screencastFrameAck");
    EXPECT_EQ((int) ack["params"]["sessionId"], 7);
    EXPECT_EQ(ack["sessionId"].toString(), "page");

    browser.write(R"({"id":)" + ack["id"].toString().toStdString() + R"(,"result":{},"sessionId":"page"})" + end);
    browser.write(std::string(R"({"id":99,"result":{}})") + end);
    ASSERT_TRUE(runLoopUntil([&] { return log.messages().joinIntoString("\n").contains("id 99"); }, 5000));
    EXPECT_FALSE(log.messages().joinIntoString("\n").contains("id " + ack["id"].toString() + ")"))
        << log.messages().joinIntoString("\n");
}

// Answers every command the program sends with an empty result until the condition holds; answered
// gets each command's method.
bool answerEverythingUntil(ScriptedBrowser& browser, const std::function<bool()>& condition,
                           StringArray* answered = nullptr)
{
    pollfd ready { browser.readFd, POLLIN, 0 };
    return runLoopUntil(
        [&]
        {
            while (::poll(&ready, 1, 0) == 1)
            {
                const auto command = JSON::parse(String(browser.readCommand()));
                browser.write(R"({"id":)" + command["id"].toString().toStdString() + R"(,"result":{}})"
                              + std::string(1, '\0'));
                if (answered != nullptr)
                    answered->add(command["method"].toString());
            }
            return condition();
        },
        5000);
}

// A screencast frame of the page's session, width pixels wide, taken at the time given (none: 0).
std::string screencastFrame(int width, double taken)
{
    Image picture(Image::RGB, width, 8, true);
    MemoryOutputStream jpeg;
    EXPECT_TRUE(JPEGImageFormat().writeImageToStream(picture, jpeg));
    DynamicObject::Ptr params = new DynamicObject;
    params->setProperty("data", Base64::toBase64(jpeg.getData(), jpeg.getDataSize()));
    params->setProperty("sessionId", 1);
    if (taken > 0)
    {
        DynamicObject::Ptr metadata = new DynamicObject;
        metadata->setProperty("timestamp", taken);
        params->setProperty("metadata", var(metadata.get()));
    }
    DynamicObject::Ptr message = new DynamicObject;
    message->setProperty("method", "Page.screencastFrame");
    message->setProperty("sessionId", "page-session");
    message->setProperty("params", var(params.get()));
    return JSON::toString(var(message.get()), true).toStdString() + std::string(1, '\0');
}

// The browser codes frames side by side and can send one taken before the frame it sent last:
// the page view is given the frames in the order they were taken, an older one is passed over and
// counted, and a frame far older than the last (the clock was put back) is shown.
TEST(WebViewEnvironment, PassesOverAScreencastFrameOlderThanOneShown)
{
    struct Case
    {
        const char* what;
        std::vector<double> taken;
        std::vector<int> shown; // the frames' numbers
    };
    for (const auto& [what, taken, shown] : {
             Case { "in order", { 10.0, 10.016, 10.033 }, { 0, 1, 2 } },
             Case { "one late", { 10.0, 10.033, 10.016, 10.05 }, { 0, 1, 3 } },
             Case { "two late", { 10.0, 10.05, 10.016, 10.033, 10.066 }, { 0, 1, 4 } },
             Case { "taken at once", { 10.0, 10.0 }, { 0, 1 } },
             Case { "no time given", { 10.0, 0, 9.9 }, { 0, 1 } },
             Case { "clock put back", { 10.0, 10.016, 4.0, 4.016 }, { 0, 1, 2, 3 } },
         })
    {
        SCOPED_TRACE(what);
        ScriptedBrowser browser;
        auto environment = WebViewEnvironment::onPipe(std::move(browser.pipe));
        std::unique_ptr<WebViewController> page;
        auto creation =
            environment->createController([&](auto controller, const String&) { page = std::move(controller); });
        ASSERT_TRUE(browser.sends("Target.createTarget"));
        browser.write(R"({"id":3,"result":{"targetId":"page"}})" + std::string(1, '\0'));
        ASSERT_TRUE(browser.sends("Target.attachToTarget"));
        browser.write(R"({"id":4,"result":{"sessionId":"page-session"}})" + std::string(1, '\0'));
        ASSERT_TRUE(answerEverythingUntil(browser, [&] { return page != nullptr; }));
        std::vector<int> got;
        page->onFrame = [&](const Image& frame) { got.push_back(frame.getWidth() - 10); };
        page->setBounds(40, 30, 1.0f);
        page->setVisible(true);
        // The screencast's answer reaches the page before the frames that follow it.
        StringArray answered;
        ASSERT_TRUE(answerEverythingUntil(
            browser, [&] { return answered.contains("Page.startScreencast"); }, &answered));
        for (size_t i = 0; i < taken.size(); ++i)
            browser.write(screencastFrame(10 + (int) i, taken[i]));
        // A last frame, newer than all, says the others have been handled.
        browser.write(screencastFrame(99, 100.0));
        ASSERT_TRUE(answerEverythingUntil(browser, [&] { return !got.empty() && got.back() == 89; }));
        got.pop_back();
        EXPECT_EQ(got, shown);
        EXPECT_EQ(page->getFramesOutOfOrder(), (int64) (taken.size() - shown.size()));
    }
}

TEST(WebViewEnvironment, APageCreationLetGoClosesItsPageAndKeepsNoEnvironmentAlive)
{
    const std::string end(1, '\0');
    for (const bool whilePreparing : { false, true })
    {
        SCOPED_TRACE(whilePreparing ? "let go while the page is prepared" : "let go before the page is attached");
        ScriptedBrowser browser;
        auto environment = WebViewEnvironment::onPipe(std::move(browser.pipe));
        const std::weak_ptr<WebViewEnvironment> watched = environment;
        bool calledBack = false;
        auto creation = environment->createController([&](auto, const String&) { calledBack = true; });
        ASSERT_TRUE(browser.sends("Target.createTarget"));
        browser.write(R"({"id":3,"result":{"targetId":"page"}})" + end);
        ASSERT_TRUE(browser.sends("Target.attachToTarget"));
        if (!whilePreparing)
            creation.reset();
        browser.write(R"({"id":4,"result":{"sessionId":"session"}})" + end);
        if (whilePreparing)
        {
            // The preparation's steps are never answered.
            ASSERT_TRUE(browser.sends("Page.enable"));
            creation.reset();
        }
        EXPECT_TRUE(browser.sends("Target.closeTarget"));
        environment.reset();
        EXPECT_TRUE(watched.expired());
        EXPECT_FALSE(calledBack);
    }
}

TEST(WebBrowserComponent, RuntimeVersionsCompareByParts)
{
    struct Case
    {
        const char *installed, *minimum;
        bool chosen;
    };
    for (const auto& [installed, minimum, chosen] : {
             Case { "", "92.0.902.0", false },           // no runtime
             Case { "92.0.902.0", "92.0.902.0", false }, // equal is not newer
             Case { "156.0.8078.149", "92.0.902.0", true },
             Case { "99.0.1150.30", "100.0.0.0", false }, // the joined digits would say newer
             Case { "100.0.0.1", "100.0.0", true },       // a missing part is 0
             Case { "1.0", "", true },
         })
        EXPECT_EQ(WebBrowserComponent::isRuntimeNewEnough(installed, minimum), chosen) << installed << " / " << minimum;
}
} // namespace
