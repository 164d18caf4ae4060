#pragma once

#include "app/MainApp.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavesk::test
{
/** A MainApp that is constructed but not run, with both settings folders under a fresh temporary
    folder (XDG_CONFIG_HOME = root/home, XDG_CONFIG_DIRS = root/system), and the page view's
    browser profile there too (XDG_DATA_HOME = root/data). */
class AppTest : public ::testing::Test
{
protected:
    AppTest()
        : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   // The tests of a folder run in processes side by side: a name free in one may
                   // be taken by another before it is made, so each process has names of its own.
                   .getNonexistentChildFile("tavesk-app-test-" + juce::String((int) ::getpid()) + "-", {}, false)),
          configHome("XDG_CONFIG_HOME", root.getChildFile("home").getFullPathName().toRawUTF8()),
          configDirs("XDG_CONFIG_DIRS", root.getChildFile("system").getFullPathName().toRawUTF8()),
          dataHome("XDG_DATA_HOME", root.getChildFile("data").getFullPathName().toRawUTF8())
    {
        root.createDirectory();
        // The framework's application constructor expects a program that was started through it.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    }

    ~AppTest() override
    {
        closeApp();
        juce::JUCEApplicationBase::createInstance = previousFactory;
        root.deleteRecursively();
    }

    template <typename App = tavesk::MainApp>
    App& openApp()
    {
        closeApp();
        auto made = std::make_unique<App>();
        auto& opened = *made;
        app = std::move(made);
        app->openSettings();
        return opened;
    }

    void closeApp() { app.reset(); }

    juce::File userFile() const { return root.getChildFile("home/Tavesk/Tavesk.prefs"); }
    juce::File allUsersFile() const { return root.getChildFile("system/Tavesk/Tavesk.prefs"); }

    juce::JUCEApplicationBase::CreateInstanceFunction previousFactory = juce::JUCEApplicationBase::createInstance;
    juce::File root;
    ScopedEnvironment configHome, configDirs, dataHome;
    std::unique_ptr<tavesk::MainApp> app;
};
} // namespace tavesk::test
