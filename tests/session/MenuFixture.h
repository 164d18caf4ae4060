#pragma once

// Session tests of the menus and their commands: the configuration of the test site's brand with
// the members a test adds.
#include "SessionFixture.h"

namespace tavesk::test
{
class MenuSessionTest : public SessionTest
{
protected:
    // members: further configuration members, each after a comma (",\"resizable\":1").
    void configure(const juce::String& members)
    {
        tavesk::MainApp::getApp().replaceConfiguration(std::make_shared<const tavesk::Configuration>(
            R"({"brand":"Acme","version":"3.124","fqdn":")" + site() + "\"" + members + "}"));
    }
};
} // namespace tavesk::test
