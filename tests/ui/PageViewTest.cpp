// The page view: what it forwards to its owner's controller, and the pointer it shares.
#include "browser/BrowserComponent.h"
#include "core/VQMessage.h"
#include "framework/HelpCursor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace juce;
using namespace tavesk;

namespace
{
// A controller's page hooks that record what reaches them.
class RecordingHooks : public PageHooks
{
public:
    // Answers with allow, which starts out false. The view itself answers true when it has nobody
    // to ask, so a false result proves that the question got here.
    bool pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest) override
    {
        events.push_back("about:" + url + "|" + headers + (isNewWindowRequest ? "|new" : ""));
        return allow;
    }
    void pageStartedLoading(const String& url) override { events.push_back("started:" + url); }
    void pageFinishedLoading(const String& url, const String& title) override
    {
        events.push_back("finished:" + url + "|" + title);
    }
    void setSessionCookies(const String& url, const String& name, const String& value) override
    {
        events.push_back("cookie:" + url + "|" + name + "|" + value);
    }
    bool isPointerShared() override { return shared; }
    // The three integers are left out of the record, so these tests say nothing about them. The
    // flag shows up as "|s" when it is set, and its absence from the expected strings means it was
    // false.
    void sendMouse(float x, float y, const String& action, bool s, int, int, int) override
    {
        events.push_back(action + ":" + String(x) + "," + String(y) + (s ? "|s" : ""));
    }

    std::vector<String> events;
    bool allow = false;
    bool shared = true;
};

// Both the view's parent type and its link to a controller. The controller may be null and may be
// set after the view was built, because the view asks for it through getPageHooks() rather than
// being handed it.
class Owner : public Component, public PageViewOwner
{
public:
    PageHooks* getPageHooks() const override { return controller; }
    PageHooks* controller = nullptr;
};

// Builds an event without a window, for calling the view's handlers directly. The press position
// equals the current one and no button is held, so whether it counts as a move or a drag is
// decided by the handler it is passed to.
MouseEvent mouseAt(Component& target, float x, float y)
{
    const Point<float> position(x, y);
    const auto now = Time::getCurrentTime();
    return MouseEvent(Desktop::getInstance().getMainMouseSource(), position, ModifierKeys(),
                      MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                      MouseInputSource::defaultRotation, MouseInputSource::defaultTiltX, MouseInputSource::defaultTiltY,
                      &target, &target, now, position, now, 0, false);
}

TEST(PageViewTest, ForwardsPageEventsOnlyToAnOwnersController)
{
    RecordingHooks hooks;
    Owner owner;
    BrowserComponent view(&owner, {}, {}, nullptr);

    // No controller yet, and no owner at all (a media window's view): navigations go ahead unasked.
    EXPECT_TRUE(view.pageAboutToLoad("https://a.example/", "[]", false));
    BrowserComponent ownerless(nullptr, {}, {}, nullptr);
    EXPECT_TRUE(ownerless.pageAboutToLoad("https://a.example/", "[]", true));
    // Without an owner the cookie has nowhere to go; the call must simply return.
    ownerless.cookieReceived("a.example", "tavesk.sid", "v");

    // From here on the same view has a controller. The list compared below starts with this load,
    // which shows that the earlier one was not recorded or delivered late.
    owner.controller = &hooks;
    EXPECT_FALSE(view.pageAboutToLoad("https://a.example/", "[]", true));
    view.pageStartedLoading("https://a.example/");
    view.pageFinishedLoading("https://a.example/", "A");
    view.cookieReceived("a.example", "tavesk.sid", "v");
    EXPECT_EQ(hooks.events, (std::vector<String> { "about:https://a.example/|[]|new", "started:https://a.example/",
                                                   "finished:https://a.example/|A", "cookie:a.example|tavesk.sid|v" }));
}

TEST(PageViewTest, SharesEachNewPointerPositionAndTheWheelOnlyWhileThePointerIsShared)
{
    RecordingHooks hooks;
    Owner owner;
    owner.controller = &hooks;
    BrowserComponent view(&owner, {}, {}, nullptr);

    view.mouseMove(mouseAt(view, 10, 20));
    // A repeated position is not sent again, so these two moves leave one event.
    view.mouseMove(mouseAt(view, 10, 20));
    // A drag is reported as "move", just like a plain move.
    view.mouseDrag(mouseAt(view, 11, 20));
    MouseWheelDetails wheel {};
    wheel.deltaX = 0.0f;
    wheel.deltaY = 0.5f;
    // The wheel sends its deltas in place of a position: "wheel:0,0.5", not 11,20.
    view.mouseWheelMove(mouseAt(view, 11, 20), wheel);

    // Not shared (markup, a share, no session): nothing goes, but the position is still taken.
    hooks.shared = false;
    view.mouseMove(mouseAt(view, 30, 40));
    view.mouseWheelMove(mouseAt(view, 30, 40), wheel);
    hooks.shared = true;
    // Sharing is on again, yet nothing is sent: 30,40 was already taken as the last position while
    // sharing was off. If the view skipped that bookkeeping, this move would add a fourth event.
    view.mouseMove(mouseAt(view, 30, 40));

    EXPECT_EQ(hooks.events, (std::vector<String> { "move:10,20", "move:11,20", "wheel:0,0.5" }));
}

TEST(PageViewTest, AMoveOverThePageEndsHelpModeAndIsSharedAsUsual)
{
    RecordingHooks hooks;
    Owner owner;
    owner.controller = &hooks;
    BrowserComponent view(&owner, {}, {}, nullptr);
    // Help mode is started outside the view and is not tied to it, so the test has to see it ended
    // before it finishes.
    framework::startHelpCursorMode();
    view.mouseMove(mouseAt(view, 5, 6));
    EXPECT_FALSE(framework::isHelpCursorActive());
    // The move that ends help mode is not swallowed by it.
    EXPECT_EQ(hooks.events, (std::vector<String> { "move:5,6" }));
}

// The messages are handed straight to the handler, without a message loop. Each address is owned
// by its message through a unique_ptr, so whichever way the handler leaves, the string must be
// freed exactly once.
TEST(PageViewTest, BrowseToMessagesFreeWhatTheyCarry)
{
    BrowserComponent view(nullptr, {}, {}, nullptr);
    // Unknown ids and a missing address are dropped; what they carry goes with the message.
    view.handleMessage(VQMessage(7, 0, 0, std::make_unique<String>("https://a.example/")));
    // The known id with a null address: the handler has to check the pointer before it reads the
    // string.
    view.handleMessage(VQMessage(BrowserComponent::BROWSETO, 0, 0, nullptr, nullptr));
    view.handleMessage(VQMessage(BrowserComponent::BROWSETO, 0, 0, std::make_unique<String>("https://a.example/")));
    // Under the address sanitizer a message that kept its address shows up as a leak.
    SUCCEED();
}

} // namespace
