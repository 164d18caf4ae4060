// The built program on a virtual display of its own, against the test peer, driven with real
// pointer and key input: after the title bar's "?" a click on a button of the band opens the help
// about it instead of pressing it, a move over the page ends that mode, and F1 typed in a page
// reaches the page and opens the help.
#include "ProgramMembers.h"

namespace
{
using namespace tavesk::test::program;

class HelpModeProgramTest : public ProgramSessionTest
{
protected:
    HelpModeProgramTest()
    {
        // The help page asks the site for "/helpabout-" and its fragment (the button's text);
        // "/keys" asks it for "/key-" and each key pressed in it.
        scenarioMembers = R"(,"pages":{"/help":{"body":"<html><head><title>Help</title></head><body>help<script>)"
                          R"(function f() { fetch('/helpabout-' + location.hash.slice(1)); } f();)"
                          R"( window.addEventListener('hashchange', f);</script></body></html>"},)"
                          R"("/keys":{"body":"<html><head><title>Keys</title></head><body><p>keys</p><script>)"
                          R"(document.addEventListener('keydown', function (e) { fetch('/key-' + e.key); });)"
                          R"(</script></body></html>"}})";
    }
};
} // namespace

TEST_F(HelpModeProgramTest, TheHelpButtonAsksForHelpOnTheNextButtonClickedAndF1InAPageToo)
{
    Member ann;
    startOneMember(ann);
    if (HasFatalFailure() || IsSkipped())
        return;

    // Where the main window's title bar, address bar, Go button and Chat button are on the screen,
    // and the close button of the help window over its left half.
    constexpr int titleBarRow = 81, helpButton = 1086, addressRow = 110, address = 800, goButton = 1106,
                  toolbarRow = 139, chatButton = 454, helpWindowTitleRow = 84, helpWindowClose = 620;

    // "?" and then Chat: the help about Chat opens, and the chat does not.
    ann.click(helpButton, titleBarRow);
    juce::Thread::sleep(300);
    ann.click(chatButton, toolbarRow);
    ASSERT_TRUE(waitUntil([&] { return requestedBy("ann", "/helpabout-Chat"); }, 20000)) << requests();
    juce::Thread::sleep(1500);
    EXPECT_FALSE(requestedBy("ann", "/chat"));

    // The help window lies over the left half: closed with its own close button, it shows the
    // address bar again, where an address typed goes to the page that notes keys.
    ann.click(helpWindowClose, helpWindowTitleRow);
    juce::Thread::sleep(1000);
    ann.click(address, addressRow);
    juce::Thread::sleep(300);
    ann.tool({ "xdotool", "key", "ctrl+a", "type", peer->httpsUrl() + "/keys" });
    ann.tool({ "xdotool", "key", "Return" });
    ASSERT_TRUE(waitUntil([&] { return requestedBy("ann", "/keys"); }, 20000)) << requests();
    juce::Thread::sleep(1500);

    // F1 in the page reaches the page, and opens the help as well.
    const int helpPages = requestsBy("ann", "/help");
    ann.click(address, 500);
    juce::Thread::sleep(300);
    ann.tool({ "xdotool", "key", "F1" });
    EXPECT_TRUE(waitUntil([&] { return requestedBy("ann", "/key-F1"); }, 10000)) << requests();
    EXPECT_TRUE(waitUntil([&] { return requestsBy("ann", "/help") > helpPages; }, 10000)) << requests();
    juce::Thread::sleep(1000);
    ann.click(helpWindowClose, helpWindowTitleRow);
    juce::Thread::sleep(1000);

    // "?" and then a move over the page: the mode is over, and Go goes to the address.
    const int keysPages = requestsBy("ann", "/keys");
    ann.click(helpButton, titleBarRow);
    juce::Thread::sleep(300);
    ann.move(address, 500);
    juce::Thread::sleep(300);
    ann.move(address + 20, 520);
    juce::Thread::sleep(300);
    ann.click(goButton, addressRow);
    EXPECT_TRUE(waitUntil([&] { return requestsBy("ann", "/keys") > keysPages; }, 20000)) << requests();
    EXPECT_FALSE(requestedBy("ann", "/helpabout-Go"));
}
