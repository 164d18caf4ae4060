#pragma once

// Session tests whose controllers are members of the relay's session under a name of their own.
#include "SessionFixture.h"

namespace tavesk::test
{
class MemberSessionTest : public SessionTest
{
protected:
    // A controller signed in as the name, connected to the relay and in its session.
    tavesk::BrowserController& member(const juce::String& name)
    {
        auto& controller = makeController();
        EXPECT_TRUE(signIn(controller, name));
        EXPECT_TRUE(joined(controller, name));
        return controller;
    }
};
} // namespace tavesk::test
