#pragma once

// Session controllers in a test harness: a MainApp that is constructed but not run, a main
// component without a window or engine, and the test peer as the product site and "/vq" relay.
// The page browser's cookie reports are made by the test, as the engine would make them.
#include "support/RunningAppServices.h"
#include "app/AppFixture.h"
#include "peer/TestPeer.h"
#include "markup/DrawController.h"
#include "session/BrowserController.h"
#include "session/SessionMenus.h"
#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <memory>
#include <vector>

namespace tavesk::test
{
// The lines logged while it is the current logger, with diagnostic logging on.
class LineLog : public juce::Logger
{
public:
    LineLog()
    {
        tavesk::MainApp::setDebugging(true);
        juce::Logger::setCurrentLogger(this);
    }
    ~LineLog() override
    {
        juce::Logger::setCurrentLogger(nullptr);
        tavesk::MainApp::setDebugging(false);
    }

    // Whether one line holds all the parts.
    bool contains(std::initializer_list<juce::String> parts) const
    {
        const juce::ScopedLock lock(m_lock);
        for (const auto& line : m_lines)
            if (std::all_of(parts.begin(), parts.end(), [&](const auto& part) { return line.contains(part); }))
                return true;
        return false;
    }

private:
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock lock(m_lock);
        m_lines.add(message);
    }

    juce::CriticalSection m_lock;
    juce::StringArray m_lines;
};

// The application of the session tests. A problem the program reports is kept for the test to
// read: the program's own box for it is modal, and in a test nobody would ever close it.
class ProblemRecordingApp : public tavesk::MainApp
{
public:
    void reportProblem(const juce::String& text) override { problems.add(text); }

    juce::StringArray problems;
};

class SessionTest : public AppTest
{
protected:
    static void SetUpTestSuite() { peer = TestPeer::start(); }
    static void TearDownTestSuite() { peer.reset(); }

    void SetUp() override
    {
        peer->reset();
        peer->loadScenario(R"({"vq":{"relay":true}})");
        auto& application = openApp<ProblemRecordingApp>();
        application.setSetting("runonce", 1);
        application.replaceConfiguration(std::make_shared<const tavesk::Configuration>(
            R"({"brand":"Acme","version":"3.124","fqdn":")" + site() + R"("})"));
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        for (auto& controller : controllers)
            controller->shutdown(true);
        controllers.clear();
        components.clear();
        runLoopFor(20);
        if (const auto* recording = dynamic_cast<ProblemRecordingApp*>(app.get()))
        {
            EXPECT_TRUE(recording->problems.isEmpty()) << recording->problems.joinIntoString("\n");
        }
#if defined(__SANITIZE_ADDRESS__)
        // What a message carried and nobody freed shows up here.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    }

    static juce::String site()
    {
        return juce::String(peer->httpUrl());
    }

    // clock: the wall clock the controller reads, the system's when empty.
    tavesk::BrowserController& makeController(tavesk::BrowserController::Clock clock = {})
    {
        components.push_back(
            std::make_unique<tavesk::MainComponent>(nullptr, &tavesk::test::RunningAppServices::instance()));
        controllers.push_back(std::make_unique<tavesk::BrowserController>(
            components.back().get(), juce::String(), tavesk::test::RunningAppServices::instance(), std::move(clock)));
        return *controllers.back();
    }

    static tavesk::AddressOnlyBrowser& browserOf(tavesk::BrowserController& controller)
    {
        return *static_cast<tavesk::AddressOnlyBrowser*>(controller.getMainComponent()->getBrowser());
    }

    // Reports the sign-in cookies of user as the primary engine does (bare values, the cookie's
    // domain) and waits for the connection the second report opens.
    static bool signIn(tavesk::BrowserController& controller, const juce::String& user)
    {
        controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid", "sid-" + user);
        controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid.sig", "sig-" + user);
        return runLoopUntil(
            [&] { return controller.isConnected() && controller.state().connection.socketId.isNotEmpty(); }, 5000);
    }

    // Waits for the relay's greeting to make the signed-in controller a member of its session
    // under the name.
    static bool joined(tavesk::BrowserController& controller, const juce::String& userName)
    {
        return runLoopUntil([&] { return controller.isInSession() && controller.identity().userName == userName; },
                            5000);
    }

    // Makes a controller with no connection a member of a session under the name, through the
    // "User" event the server greets its members with.
    static bool joinAs(tavesk::BrowserController& controller, const juce::String& userName)
    {
        controller.actions().handleMessage(tavesk::VQMessage(
            tavesk::BrowserController::ONUSER, 0, 0,
            new juce::String(R"({"userid":"u1","name":")" + userName + R"(","join":"sess1"})"), nullptr));
        return joined(controller, userName);
    }

    // A member's share of a kind (the sync type) on the page this client shows, as the server's
    // "StartSync" announces it: this client views it.
    static void startView(tavesk::BrowserController& controller, int syncType)
    {
        const auto page = juce::JSON::toString(controller.getMainComponent()->getAddressText());
        controller.actions().handleMessage(tavesk::VQMessage(
            tavesk::BrowserController::ONSTARTSYNC, 0, 0,
            new juce::String(R"({"id":4,"flags":)" + juce::String(syncType)
                             + R"(,"width":64,"height":64,"blockwidth":128,"blockheight":128,"offsetx":0,)"
                             + R"("offsety":0,"currenturl":)" + page + "}"),
            nullptr));
    }

    // Handles the messages posted so far, in their order.
    static bool handlePosted()
    {
        auto handled = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([handled] { *handled = true; });
        return runLoopUntil([handled] { return *handled; }, 5000);
    }

    // A share of this client's screen, started on a small blank picture.
    static void startShare(tavesk::BrowserController& controller)
    {
        controller.screenSync().sender().startSync(1, juce::Image(juce::Image::ARGB, 128, 128, true),
                                                   { 0, 0, 128, 128 });
    }

    // The text messages the peer received as event and data, in order.
    static std::vector<std::pair<std::string, std::string>> framesOf(const std::string& event)
    {
        int64_t seen = 0;
        return framesSince(seen, event);
    }

    // The same, of the journal's entries after the one numbered seen, which moves on to the last
    // entry read: a wait that looks again and again through a journal full of media packets then
    // fetches only what is new.
    static std::vector<std::pair<std::string, std::string>> framesSince(int64_t& seen, const std::string& event)
    {
        std::vector<std::pair<std::string, std::string>> frames;
        const auto journal = peer->journal(seen);
        for (unsigned i = 0; i < journal->size(); ++i)
        {
            const auto entry = journal->getObject(i);
            seen = entry->getValue<int64_t>("seq");
            if (entry->optValue<std::string>("type", "") == "frame" && entry->has("event")
                && (event.empty() || entry->getValue<std::string>("event") == event))
                frames.emplace_back(entry->getValue<std::string>("event"), TestPeer::bytesOf(*entry, "data"));
        }
        return frames;
    }

    static int opens()
    {
        int count = 0;
        const auto journal = peer->journal();
        for (unsigned i = 0; i < journal->size(); ++i)
            count += journal->getObject(i)->optValue<std::string>("type", "") == "open" ? 1 : 0;
        return count;
    }

    // The cookie header of each connection the peer accepted, in order.
    static std::vector<std::string> cookiesOfOpens()
    {
        std::vector<std::string> cookies;
        const auto journal = peer->journal();
        for (unsigned i = 0; i < journal->size(); ++i)
            if (journal->getObject(i)->optValue<std::string>("type", "") == "open")
                cookies.push_back(journal->getObject(i)->optValue<std::string>("cookie", ""));
        return cookies;
    }

    static inline std::unique_ptr<TestPeer> peer;
    // The synthetic sound card in place of the system's: what ALSA's plugins do when a dialog or
    // the chat probes them (JACK's, with no JACK server, leaks at each probe) is not the program's,
    // and the leak check above looks for the program's own. The tests of the system's sound path
    // put the system's devices back.
    ScopedEnvironment syntheticAudio { "TAVESK_AUDIO_DEVICE", "synthetic" };
    std::vector<std::unique_ptr<tavesk::MainComponent>> components;
    std::vector<std::unique_ptr<tavesk::BrowserController>> controllers;
};
} // namespace tavesk::test
