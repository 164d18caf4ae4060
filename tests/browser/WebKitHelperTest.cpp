// The second engine's client against a scripted helper on the other end of its pipe: what the
// helper sends is checked before it is believed, and a helper that goes leaves nothing waiting.
#include "ScriptedPipe.h"
#include "browser/WebBrowserPimpl.h"
#include "devtools/WebKitHelper.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace juce;
using namespace tavesk;
using namespace tavesk::devtools;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::ScriptedBrowser;

namespace
{
// A scripted browser whose pipe has been handed to a WebKitHelper. The base class is built first,
// so the pipe exists when it is moved; afterwards only the two raw descriptors are left for the
// test's side. The helper member is destroyed before the base closes those descriptors.
struct ScriptedHelper : ScriptedBrowser
{
    ScriptedHelper() : helper(WebKitHelper::onPipe(std::move(pipe))) {}

    // Blocks until a whole command or the end of the pipe comes, so call it only when a command
    // has been sent or is sure to be.
    var nextCommand() { return JSON::parse(readCommand()); }

    std::shared_ptr<WebKitHelper> helper;
};

TEST(WebKitHelper, GarbageOnThePipeIsLoggedAndSkipped)
{
    tavesk::test::LogCapture log;
    ScriptedHelper fake;
    auto view = fake.helper->createView(42);
    const var create = fake.nextCommand();
    EXPECT_EQ(create["cmd"].toString(), "create");
    EXPECT_EQ((int) create["view"], view->getId());
    EXPECT_EQ((int64) create["socket"], 42);

    StringArray started;
    view->onStarted = [&](const String& url) { started.add(url); };
    // Seven messages that must not reach the callback, then a good one for view 1. They are a text
    // that is no JSON, an array, a view id given as text, a reply nobody asked for, an object of
    // no known sort, a question with a text id, and an event for view 77. As the good one comes
    // last, its arrival shows that the reader got past all the others.
    fake.write(std::string("not json") + '\0' + "[1,2]" + '\0' + R"({"event":"started","view":"one"})" + '\0'
               + R"({"reply":99})" + '\0' + R"({"nothing":true})" + '\0'
               + R"({"event":"beforeNavigate","view":1,"id":"x"})" + '\0'
               + R"({"event":"started","view":77,"url":"https://other/"})" + '\0'
               + R"({"event":"started","view":1,"url":"https://a/"})" + '\0');
    ASSERT_TRUE(runLoopUntil([&] { return started.size() == 1; }, 5000));
    // Gives a wrongly accepted event time to arrive before the list is compared.
    runLoopFor(100);
    EXPECT_EQ(started, StringArray { "https://a/" });
    const String logged = log.messages().joinIntoString("\n");
    int malformed = 0;
    // Counts lines, because the joined text below can show that a message was logged but not how
    // often.
    for (const auto& line : log.messages())
        malformed += line.contains("skipped a malformed message") ? 1 : 0;
    EXPECT_EQ(malformed, 2); // the text that is no JSON and the array
    for (const char* expected : { "not an object", "neither a reply nor an event", "a reply to no waiting question",
                                  "skipped a malformed beforeNavigate" })
        EXPECT_TRUE(logged.contains(expected)) << expected << "\n" << logged;
    EXPECT_FALSE(fake.helper->hasFailed());
}

TEST(WebKitHelper, NavigationAnswersGoBackAndAHelperThatEndsLeavesNothingWaiting)
{
    ScriptedHelper fake;
    auto view = fake.helper->createView(42);
    fake.nextCommand();
    String failure;
    view->onFailed = [&](const String& reason) { failure = reason; };

    view->onBeforeNavigate = [](const String& url, const String&, bool) { return !url.contains("refused"); };
    // The literal is made a std::string first: adding '\0' to a plain literal would only move a
    // pointer by zero and append nothing.
    fake.write(std::string(R"({"event":"beforeNavigate","view":1,"id":5,"url":"https://refused/","headers":""})")
               + '\0');
    // The callback that decides runs on the message loop, and the read below blocks this thread.
    // Without this run no answer would be written and the read would not return.
    runLoopFor(300);
    const var answer = fake.nextCommand();
    EXPECT_EQ(answer["cmd"].toString(), "decide");
    EXPECT_EQ((int) answer["id"], 5);
    EXPECT_FALSE((bool) answer["allow"]);

    // The helper goes while the program is still deciding (a question box is open): the answer
    // goes nowhere, the view fails, and nothing waits for a helper that is gone.
    view->onBeforeNavigate = [&](const String&, const String&, bool)
    {
        // Runs a nested loop inside the callback, so the failure is delivered while the decision
        // is still on the stack. The true returned afterwards has no helper left to go to.
        fake.closeWrite();
        runLoopUntil([&] { return failure.isNotEmpty(); }, 5000);
        return true;
    };
    fake.write(std::string(R"({"event":"beforeNavigate","view":1,"id":6,"url":"https://a/","headers":""})") + '\0');
    ASSERT_TRUE(runLoopUntil([&] { return failure.isNotEmpty(); }, 5000));
    EXPECT_TRUE(failure.contains("the browser helper ended"));
    EXPECT_TRUE(view->hasFailed());
    // A question to a helper known to be gone must return empty at once; the 100 ms bound tells
    // this from waiting for an answer.
    const auto before = Time::getMillisecondCounter();
    EXPECT_FALSE(fake.helper->getCookies("https://a/").has_value());
    EXPECT_LT(Time::getMillisecondCounter() - before, 100u);
}

TEST(WebKitHelper, CookieQuestionsAreAnsweredAtOnceOrEndWithTheHelper)
{
    ScriptedHelper fake;
    // getCookies blocks the calling thread until it is answered, so the helper's side has to be
    // played from another one.
    std::thread player(
        [&]
        {
            const var question = fake.nextCommand();
            // The reply repeats the question's id, which is how it finds its waiting caller. The
            // second cookie has a number for a name and has to be dropped.
            fake.write("{\"reply\":" + question["id"].toString().toStdString()
                       + R"(,"cookies":[{"name":"a","value":"1","domain":"x","path":"/"},{"name":5}]})" + '\0');
            // Reads the second question before closing, so that the end of the pipe comes after
            // the question was sent. The pause gives the caller time to be waiting by then.
            fake.nextCommand();
            Thread::sleep(300);
            fake.closeWrite();
        });
    const auto cookies = fake.helper->getCookies("https://x/");
    ASSERT_TRUE(cookies.has_value());
    ASSERT_EQ(cookies->size(), 1u); // the one without a text name is no cookie
    EXPECT_EQ((*cookies)[0].name, "a");
    EXPECT_EQ((*cookies)[0].value, "1");

    // The second question's helper ends before it answers: the wait ends with it.
    const auto before = Time::getMillisecondCounter();
    EXPECT_FALSE(fake.helper->getCookies("https://x/").has_value());
    // Half of the full waiting time is the bound, so a wait that merely timed out would fail here.
    EXPECT_LT(Time::getMillisecondCounter() - before, (uint32) WebKitHelper::answerWaitMs / 2);
    player.join();
}

TEST(WebKitHelper, AHelperLetGoWhileItsReaderReapsTheEndedProcessEndsOnTheReleasingThread)
{
    // A helper that closes its end of the pipe and lives on for a while: the reading thread sees
    // the end and waits for the process, while the last owner lets go of the helper.
    const auto folder = File::createTempFile("webkit-helper");
    ASSERT_TRUE(folder.createDirectory());
    const auto script = folder.getChildFile("helper");
    // The script closes every descriptor above 2, the pipe's included, then turns into a sleep
    // that keeps the same process alive for five seconds. The line ending is given because the
    // default is CR LF, and a CR after "/bin/sh" would become part of the interpreter's name.
    script.replaceWithText(
        "#!/bin/sh\nfor fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; done\n"
        "exec sleep 5\n",
        false, false, "\n");
    ASSERT_TRUE(script.setExecutePermission(true));
    auto helper = WebKitHelper::start(script, folder.getChildFile("data"));
    ASSERT_TRUE(runLoopUntil([&] { return helper->hasFailed(); }, 5000));
    EXPECT_TRUE(helper->getFailure().contains("the browser helper ended")) << helper->getFailure();
    helper.reset(); // ends here, not on the reading thread, which cannot wait for itself
    runLoopFor(100);
    folder.deleteRecursively();
}

TEST(WebKitHelper, KeysFromAPageGetTheFrameworksCodes)
{
    // One key as the page's side reports it, with the key press it should become. The rows use
    // state 1 for shift, 4 for control and 8 for alt.
    struct Case
    {
        int keySymbol, lower;
        juce_wchar character;
        int state;
        KeyPress expected;
    };
    // Keypad keys give the same codes as their main counterparts: 0xff8d becomes return just as
    // 0xff0d does, and 0xff96 becomes left as 0xff51 does. Keypad digits and signs go by their
    // character, so 0xffb5 with '5' gives '5'. Symbol 0xfe20, which comes with shift held, has to
    // become tab with shift.
    const Case cases[] = {
        { 0xffbe, 0xffbe, 0, 0, KeyPress(KeyPress::F1Key) },
        { 0xffc9, 0xffc9, 0, 0, KeyPress(KeyPress::F12Key) },
        { 'a', 'a', 'a', 0, KeyPress('a') },
        { 'A', 'a', 'A', 1, KeyPress('A', ModifierKeys::shiftModifier, 'A') },
        { 'c', 'c', 'c', 4, KeyPress('c', ModifierKeys::ctrlModifier, 'c') },
        { 0xff0d, 0xff0d, '\r', 0, KeyPress(KeyPress::returnKey) },
        { 0xff8d, 0xff8d, '\r', 0, KeyPress(KeyPress::returnKey) },
        { 0xff1b, 0xff1b, 0x1b, 0, KeyPress(KeyPress::escapeKey) },
        { 0xff08, 0xff08, 8, 0, KeyPress(KeyPress::backspaceKey) },
        { 0xff09, 0xff09, 9, 0, KeyPress(KeyPress::tabKey) },
        { 0xfe20, 0xfe20, 0, 1, KeyPress(KeyPress::tabKey, ModifierKeys::shiftModifier, 0) },
        { 0xff51, 0xff51, 0, 0, KeyPress(KeyPress::leftKey) },
        { 0xff96, 0xff96, 0, 0, KeyPress(KeyPress::leftKey) },
        { 0xffff, 0xffff, 0x7f, 0, KeyPress(KeyPress::deleteKey) },
        { 0xffb5, 0xffb5, '5', 0, KeyPress('5') },
        { 0xffab, 0xffab, '+', 0, KeyPress('+') },
        { 0xff55, 0xff55, 0, 8, KeyPress(KeyPress::pageUpKey, ModifierKeys::altModifier, 0) },
    };
    for (const auto& c : cases)
    {
        WebKitKey key;
        key.keySymbol = c.keySymbol;
        key.lowerKeySymbol = c.lower;
        key.character = c.character;
        key.state = c.state;
        // The text character is set to 0 on both sides, so only the key code and the modifiers are
        // compared.
        EXPECT_EQ(KeyPress(key.getKeyCode(), key.getModifiers(), 0),
                  KeyPress(c.expected.getKeyCode(), c.expected.getModifiers(), 0))
            << String::toHexString(c.keySymbol) << " gives " << KeyPress(key.getKeyCode()).getTextDescription();
    }
}

TEST(WebKitHelper, RequestHeadersReachTheOwnerAsBraceText)
{
    // The expected texts follow from plain replacement: each ": " becomes a quoted colon and each
    // line end a quoted comma, with braces and quotes put around the whole. So a value holding ":
    // " is split again, as "d: e" shows, and a closing line end leaves an empty item. An empty
    // block gives one empty item.
    const std::pair<const char*, const char*> cases[] = {
        { "", "{\"\"}" },
        { "X-UA-Custom: ACME v3.124", "{\"X-UA-Custom\":\"ACME v3.124\"}" },
        { "A: b\r\nC: d: e\r\n", "{\"A\":\"b\",\"C\":\"d\":\"e\",\"\"}" },
    };
    for (const auto& [block, text] : cases)
        EXPECT_EQ(WebBrowserComponent::Pimpl::headerBlockToText(block), text) << block;
}
} // namespace
