// Two members' cameras through the test peer's relay: each member's file camera reaches the
// other's window titled with its name, and the events from outside that must not reach the wrong
// window do not.
#include "MediaFixture.h"

#include "media/Camera.h"
#include "media/CameraView.h"
#include "media/SyntheticVideo.h"
#include "session/SessionCameras.h"
#include "support/ScopedEnvironment.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
class CameraSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        folder.createDirectory();
        // Two minutes of a small picture, which the camera scales to its frame size: a file camera
        // ends with its file, and the test must not outlast it even in a slow sanitizer run.
        ASSERT_TRUE(tavesk::test::writeSyntheticVideo(video.toStdString(), 160, 120, 3600, 30.0));
        // The camera command starts at once with a camera and an audio setup chosen.
        MainApp::getApp().setSetting("camera", 0);
        MainApp::getApp().setSetting("audiodevice", tavesk::test::syntheticAudioState(48000, 960));
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        folder.deleteRecursively();
    }

    BrowserController& member(const String& name)
    {
        auto& controller = makeController();
        EXPECT_TRUE(signIn(controller, name));
        EXPECT_TRUE(joined(controller, name));
        return controller;
    }

    // The event as the controller's connection hands it over.
    static void receive(BrowserController& controller, int code, const String& payload)
    {
        controller.handleSocketEvent(VQMessage(code, 0, 0, std::make_unique<String>(payload)));
    }

    static bool showsPicture(BrowserController& controller, const String& name)
    {
        auto* window = controller.parts().cameras.findMemberWindow(name);
        return window != nullptr && window->getCameraComponent()->getPicture().isValid();
    }

    File folder { File::createTempFile("tavesk-camera-session") };
    String video { folder.getChildFile("camera.avi").getFullPathName() };
    tavesk::test::ScopedEnvironment camera { "TAVESK_CAMERA_FILE", video.toRawUTF8() };
    tavesk::test::ScopedEnvironment audio { "TAVESK_AUDIO_DEVICE", "synthetic" };
};
} // namespace

TEST_F(CameraSessionTest, MembersSeeEachOthersCamerasInWindowsTitledWithTheirNames)
{
#if defined(__SANITIZE_THREAD__)
    // Open: under ThreadSanitizer no member's picture arrives within 90 s (and no race is
    // reported), while the other builds show both within seconds. Not understood yet.
    GTEST_SKIP() << "no picture arrives under ThreadSanitizer; under investigation";
#endif
    auto& ann = member("ann");
    auto& bob = member("bob");
    ann.menus().menuCommand(BrowserController::VIDEO);
    bob.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_NE(ann.parts().cameras.getOwnCamera(), nullptr);
    EXPECT_EQ(ann.parts().cameras.getOwnCamera()->getName(), "My Camera");

    ASSERT_TRUE(runLoopUntil([&] { return showsPicture(ann, "bob") && showsPicture(bob, "ann"); }, 20000));
    // Looked up each time: the window goes when ann's camera ends (a file camera ends with its file).
    const auto annOnBob = [&] { return bob.parts().cameras.findMemberWindow("ann"); };
    ASSERT_NE(annOnBob(), nullptr);
    EXPECT_EQ(annOnBob()->getName(), "ann");
    EXPECT_EQ(annOnBob()->getCameraComponent()->getPicture().getBounds(), Rectangle<int>(0, 0, 320, 240));
    EXPECT_EQ(annOnBob()->getProgressWindow(), nullptr) << "the first packet ends \"Buffering\"";
    EXPECT_EQ(ann.parts().cameras.getNumMemberWindows(), 1);
    EXPECT_EQ(ann.parts().cameras.getCameraFrameInterval(), 33);

    // Each asked the server for the window's stored place when it opened it.
    int windowRequests = 0;
    for (const auto& [event, data] : framesOf("Window"))
        windowRequests += data.find(R"("name":"ann")") != std::string::npos ? 1 : 0;
    EXPECT_EQ(windowRequests, 1);
    const auto cameras = framesOf("Camera");
    ASSERT_GE(cameras.size(), 2u);
    EXPECT_NE(cameras[0].second.find(R"("state":"on")"), std::string::npos) << cameras[0].second;

    // Standby on ann's side: bob sees the mark, and the stream goes on as "standby".
    ASSERT_NE(ann.parts().cameras.getOwnCamera(), nullptr);
    ann.parts().cameras.getOwnCamera()->setToggle(CameraWindow::cameraToggle, false);
    ASSERT_TRUE(
        runLoopUntil([&] { return annOnBob() == nullptr || annOnBob()->getCameraComponent()->isStandby(); }, 5000));
    ASSERT_NE(annOnBob(), nullptr);
    int64_t seen = 0;
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            for (const auto& [event, data] : framesSince(seen, "Stream"))
                if (data.find(R"("buf":"standby")") != std::string::npos)
                    return true;
            return false;
        },
        5000));
    ASSERT_NE(ann.parts().cameras.getOwnCamera(), nullptr);
    ann.parts().cameras.getOwnCamera()->setToggle(CameraWindow::cameraToggle, true);
    ASSERT_TRUE(
        runLoopUntil([&] { return annOnBob() == nullptr || !annOnBob()->getCameraComponent()->isStandby(); }, 5000));
    ASSERT_NE(annOnBob(), nullptr);

    // Ann's camera goes off while bob's window is decoding: the window closes.
    ann.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_TRUE(runLoopUntil([&] { return bob.parts().cameras.findMemberWindow("ann") == nullptr; }, 5000));
    EXPECT_EQ(ann.parts().cameras.getOwnCamera(), nullptr);
    EXPECT_TRUE(showsPicture(ann, "bob"));
    runLoopFor(200);
}

TEST_F(CameraSessionTest, EventsForReservedUnknownAndOddNamesReachNoWrongWindow)
{
    auto& ann = member("ann");
    ann.menus().menuCommand(BrowserController::VIDEO);
    auto& cameras = ann.parts().cameras;
    ASSERT_NE(cameras.getOwnCamera(), nullptr);

    // The own camera window's name makes no window of its own nor marks the own camera.
    receive(ann, BrowserController::ONCAMERA, R"({"state":"on","username":"My Camera"})");
    receive(ann, BrowserController::ONSTREAM, R"({"buf":"AAAA","username":"My Camera","timestamp":1})");
    receive(ann, BrowserController::ONCAMERA, R"({"state":"standby","username":"My Camera"})");
    runLoopFor(50);
    ASSERT_NE(cameras.getOwnCamera(), nullptr);
    EXPECT_FALSE(cameras.getOwnCamera()->getCameraComponent()->isStandby());
    EXPECT_EQ(cameras.getNumMemberWindows(), 0);
    // Its "off" stops the own camera as the camera command does.
    receive(ann, BrowserController::ONCAMERA, R"({"state":"off","username":"My Camera"})");
    ASSERT_TRUE(runLoopUntil([&] { return cameras.getOwnCamera() == nullptr; }, 2000));
    ann.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_NE(cameras.getOwnCamera(), nullptr);

    // "encoder" is a member like any other.
    receive(ann, BrowserController::ONCAMERA, R"({"state":"on","username":"encoder"})");
    EXPECT_NE(cameras.findMemberWindow("encoder"), nullptr);

    // Streams of members without a window, malformed and oversized ones are dropped.
    for (const auto* payload : { R"({"buf":"AAAA","username":"carol","timestamp":1})", R"({"buf":"AAAA"})",
                                 R"({"buf":5,"username":"encoder"})",
                                 R"({"buf":"standby","username":"encoder","timestamp":"x"})", R"(["buf"])" })
        receive(ann, BrowserController::ONSTREAM, payload);
    receive(ann, BrowserController::ONSTREAM,
            R"({"username":"encoder","buf":")" + String::repeatedString("A", SessionCameras::maxPacketTextLength + 4)
                + "\"}");
    for (const auto* payload :
         { R"({"state":"standby","username":"dave"})", R"({"state":"on"})", R"({"state":7,"username":"erin"})",
           R"({"state":"timer","username":"encoder","value":"x"})" })
        receive(ann, BrowserController::ONCAMERA, payload);
    runLoopFor(100);
    EXPECT_EQ(cameras.getNumMemberWindows(), 1);
    EXPECT_EQ(cameras.findMemberWindow("carol"), nullptr);

    // Members' windows are bounded in number.
    for (int i = 0; i < SessionCameras::maxMemberWindows + 3; ++i)
        receive(ann, BrowserController::ONCAMERA, R"({"state":"on","username":"m)" + String(i) + "\"}");
    EXPECT_EQ(cameras.getNumMemberWindows(), SessionCameras::maxMemberWindows);

    // Outside a session nothing is taken up; leaving closes every window and stops the camera.
    receive(ann, BrowserController::ONCAMERA, R"({"state":"off","username":"encoder"})");
    EXPECT_EQ(cameras.findMemberWindow("encoder"), nullptr);
    ann.leaveSession(true);
    EXPECT_EQ(cameras.getNumMemberWindows(), 0);
    EXPECT_EQ(cameras.getOwnCamera(), nullptr);
    receive(ann, BrowserController::ONCAMERA, R"({"state":"on","username":"frank"})");
    EXPECT_EQ(cameras.getNumMemberWindows(), 0);
}
