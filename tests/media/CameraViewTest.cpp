// The camera windows with a stand-in for the controller: the own camera's frames, marks and
// toggles, the lip-sync hold-back of its packets, and a member's window decoding packets.
#include "media/CameraView.h"

#include "media/Camera.h"
#include "media/VpxCodec.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"
#include "support/ScopedEnvironment.h"
#include "SyntheticVideo.h"

#include "core/PostDelay.h"
#include "core/VQMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{
using tavesk::CameraComponent;
using tavesk::CameraHost;
using tavesk::CameraWindow;

// The controller as the camera windows see it: records what they post and send.
class FakeHost : public CameraHost, public juce::MessageListener
{
public:
    struct Posted
    {
        int id, param1, param2;
        juce::uint32 at;
        juce::String text1, text2;
        size_t bytes;
    };

    juce::MessageListener* getCameraMessageTarget() override { return this; }
    void sendCameraState(const juce::String& event, const juce::String& state) override
    {
        sent.push_back(event + " " + state);
    }
    int getAudioLatency() override { return latency; }
    int getCameraFrameInterval() override { return interval; }
    bool hasOwnCamera() override { return ownCamera; }

    void handleMessage(const juce::Message& message) override
    {
        auto* command = dynamic_cast<const tavesk::VQMessage*>(&message);
        if (command == nullptr)
            return;
        Posted entry { command->id, command->param1, command->param2, juce::Time::getMillisecondCounter(), {}, {}, 0 };
        if (command->id == CameraHost::SENDSTREAM)
        {
            if (auto bytes = command->take1<juce::MemoryBlock>())
                entry.bytes = bytes->getSize();
        }
        else if (command->id == CameraHost::SENDWINDOW)
        {
            entry.text1 = *command->take1<juce::String>();
            entry.text2 = *command->take2<juce::String>();
        }
        posted.push_back(entry);
    }

    int count(int id) const
    {
        int n = 0;
        for (const auto& entry : posted)
            n += entry.id == id ? 1 : 0;
        return n;
    }

    int latency = 0, interval = 0;
    bool ownCamera = true;
    std::vector<Posted> posted;
    std::vector<juce::String> sent;
};

class CameraViewTest : public ::testing::Test
{
protected:
    CameraViewTest()
    {
        folder.createDirectory();
        EXPECT_TRUE(tavesk::test::writeSyntheticVideo(file.toStdString(), 320, 240, 150, 30.0));
    }
    ~CameraViewTest() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        tavesk::test::runLoopFor(20);
        folder.deleteRecursively();
    }

    // Packets of a few encoded frames of the codec, as another member's camera sends them.
    static std::vector<juce::MemoryBlock> packets(int count)
    {
        class Collect : public juce::MessageListener
        {
        public:
            void handleMessage(const juce::Message& message) override
            {
                if (auto* command = dynamic_cast<const tavesk::VQMessage*>(&message))
                    blocks.push_back(*command->take1<juce::MemoryBlock>());
            }
            std::vector<juce::MemoryBlock> blocks;
        } collect;
        tavesk::VpxCodec encoder(&collect, nullptr);
        EXPECT_TRUE(encoder.initEncoder("vp9", { 0, 0, 320, 240 }, 15, 300, 44));
        for (int i = 0; i < count; ++i)
            encoder.encodeFrame(tavesk::test::syntheticImage(320, 240, i), 0, tavesk::VpxCodec::VIDEOENCODED);
        tavesk::test::runLoopUntil([&] { return (int) collect.blocks.size() == count; }, 3000);
        return collect.blocks;
    }

    static void postPacket(CameraComponent& view, const juce::MemoryBlock& packet, int timestamp)
    {
        view.postMessage(new tavesk::VQMessage(CameraComponent::VIDEOPACKET, (int) packet.getSize(), timestamp,
                                               std::make_unique<juce::MemoryBlock>(packet)));
    }

    juce::File folder { juce::File::createTempFile("tavesk-camera-view") };
    juce::String file { folder.getChildFile("camera.avi").getFullPathName() };
    tavesk::test::ScopedEnvironment camera { "TAVESK_CAMERA_FILE", file.toRawUTF8() };
    FakeHost host;
};

TEST(CameraViewDrawing, TimerBarDarkensTheBottomRowsAndLightensItsFraction)
{
    juce::Image frame(juce::Image::ARGB, 320, 240, false);
    frame.clear(frame.getBounds(), juce::Colour(0xff808080));
    CameraComponent::drawTimerBar(frame, 0.5f);
    const auto grey = frame.getPixelAt(100, 100).getRed();
    EXPECT_EQ(grey, 0x80);
    // Darkened over the whole width, then lightened over its left half.
    EXPECT_LT(frame.getPixelAt(300, 235).getRed(), grey);
    EXPECT_GT(frame.getPixelAt(10, 235).getRed(), frame.getPixelAt(300, 235).getRed());
    EXPECT_EQ(frame.getPixelAt(159, 239).getRed(), frame.getPixelAt(10, 230).getRed());
    EXPECT_NE(frame.getPixelAt(160, 239).getRed(), frame.getPixelAt(159, 239).getRed());
    EXPECT_EQ(frame.getPixelAt(10, 229).getRed(), grey);
}

// An encoded packet waits for the slower audio path: latency 120 ms against a frame interval of
// 66 ms holds it 54 ms; with latency 40 ms it goes at once.
TEST_F(CameraViewTest, PacketsAreHeldBackByAudioLatencyLessFrameInterval)
{
    CameraComponent view(CameraComponent::memberCamera, nullptr, { 0, 0, 320, 240 }, &host);
    for (const auto& [latency, heldMs] : { std::pair { 120, 54 }, { 40, 0 } })
    {
        host.latency = latency;
        host.interval = 66;
        host.posted.clear();
        const auto start = juce::Time::getMillisecondCounter();
        view.postMessage(
            new tavesk::VQMessage(CameraComponent::VIDEOENCODED, 3, 1, std::make_unique<juce::MemoryBlock>("abc", 3)));
        ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return host.count(CameraHost::SENDSTREAM) == 1; }, 2000));
        EXPECT_EQ(host.posted[0].param1, 3);
        EXPECT_EQ(host.posted[0].param2, 1);
        EXPECT_EQ(host.posted[0].bytes, 3u);
        if (heldMs > 0)
        {
            EXPECT_GE(host.posted[0].at - start, (juce::uint32) heldMs - 2) << latency;
        }
        EXPECT_EQ(tavesk::PostDelay::pendingCount(), 0);
    }
}

// "My Camera" over a file camera: the first frame replaces "Buffering", frames are shown and
// encoded, the toggles show their marks and send their states, and a key frame follows standby.
TEST_F(CameraViewTest, OwnCameraShowsSendsAndAnswersItsToggles)
{
    host.interval = 66;
    auto window = std::make_unique<CameraWindow>(CameraWindow::ownCameraName, CameraComponent::ownCamera,
                                                 juce::Rectangle<int>(0, 0, 320, 240), 108, &host, nullptr);
    auto* view = window->getCameraComponent();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->getName(), "My Camera");
    EXPECT_NE(window->getCloseButton(), nullptr);
    EXPECT_NE(window->getProgressWindow(), nullptr);
    EXPECT_TRUE(view->isCodecRunning());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(view->isMarkShown(i));

    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return host.count(CameraHost::SENDSTREAM) >= 3; }, 10000));
    EXPECT_EQ(window->getProgressWindow(), nullptr);
    EXPECT_EQ(view->getPicture().getBounds(), juce::Rectangle<int>(0, 0, 320, 240));
    EXPECT_EQ(host.posted[0].param2, 1) << "the first packet is a key frame";

    window->setToggle(CameraWindow::cameraToggle, false);
    window->setToggle(CameraWindow::microphoneToggle, false);
    tavesk::test::runLoopFor(50);
    EXPECT_TRUE(view->isStandby());
    EXPECT_TRUE(view->isMarkShown(CameraComponent::standbyMark));
    EXPECT_TRUE(view->isMarkShown(CameraComponent::muteMark));

    window->setToggle(CameraWindow::cameraToggle, true);
    const auto before = host.posted.size();
    // A frame or two encoded before the toggle was handled may still come first.
    ASSERT_TRUE(tavesk::test::runLoopUntil(
        [&]
        {
            for (auto i = before; i < host.posted.size() && i < before + 3; ++i)
                if (host.posted[i].id == CameraHost::SENDSTREAM && host.posted[i].param2 == 1)
                    return true;
            return false;
        },
        5000))
        << "a key frame follows standby";
    EXPECT_FALSE(view->isMarkShown(CameraComponent::standbyMark));

    window->setToggle(CameraWindow::speakerToggle, false);
    tavesk::test::runLoopFor(30);
    EXPECT_TRUE(view->isSpeakerOff());
    EXPECT_TRUE(view->isMarkShown(CameraComponent::speakerOffMark));
    EXPECT_EQ(host.sent, (std::vector<juce::String> { "Camera standby", "Microphone standby", "Camera continue" }));

    // Closing asks the controller to stop the camera; deleting ends the stream.
    window->closeButtonPressed();
    tavesk::test::runLoopFor(20);
    EXPECT_EQ(host.count(CameraHost::CAMERASTOPPED), 1);
    host.posted.clear();
    window.reset();
    tavesk::test::runLoopFor(50);
    ASSERT_GE(host.count(CameraHost::SENDSTREAM), 1);
    EXPECT_EQ(host.posted.back().bytes, 0u);
    EXPECT_EQ(host.count(CameraHost::SENDWINDOW), 0) << "My Camera keeps its zoom in the settings";
}

// A member's window decodes what it is sent, "standby" included, sends nothing for its toggles
// while this user has no camera of their own, and reports its place when it closes mid-decode.
TEST_F(CameraViewTest, MemberWindowDecodesPacketsAndSurvivesBadOnesAndClosing)
{
    host.ownCamera = false;
    const auto sent = packets(10);
    auto window = std::make_unique<CameraWindow>("ann", CameraComponent::memberCamera,
                                                 juce::Rectangle<int>(0, 0, 320, 240), 140, &host, nullptr);
    auto* view = window->getCameraComponent();
    EXPECT_EQ(window->getName(), "ann");
    EXPECT_EQ(window->getCloseButton(), nullptr);
    EXPECT_TRUE(view->isCodecRunning());

    const std::string standby = "standby";
    postPacket(*view, juce::MemoryBlock(standby.data(), standby.size()), 1);
    for (size_t i = 0; i < sent.size(); ++i)
        postPacket(*view, sent[i], (int) i + 2);
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return view->getPicture().isValid(); }, 5000));
    EXPECT_EQ(view->getPicture().getBounds(), juce::Rectangle<int>(0, 0, 320, 240));

    window->setToggle(CameraWindow::cameraToggle, false);
    tavesk::test::runLoopFor(30);
    EXPECT_TRUE(host.sent.empty());
    view->setStandby(true);
    view->setMuted(true);
    EXPECT_TRUE(view->isMarkShown(CameraComponent::standbyMark));
    EXPECT_TRUE(view->isMarkShown(CameraComponent::muteMark));

    // Closed while packets are still being decoded: the window reports its place and goes.
    for (int round = 0; round < 5; ++round)
        for (const auto& packet : sent)
            postPacket(*view, packet, 0);
    tavesk::test::runLoopFor(5);
    window.reset();
    tavesk::test::runLoopFor(100);
    ASSERT_EQ(host.count(CameraHost::SENDWINDOW), 1);
    EXPECT_EQ(host.posted.back().text1, "ann");
    EXPECT_EQ(host.posted.back().param1, 1000);
    EXPECT_EQ(juce::StringArray::fromTokens(host.posted.back().text2, " ", "").size(), 4);
}

namespace
{
// Holds every codec thread inside its decode until the gate opens; counts the threads that left
// it and those that left it after the test had closed the windows.
struct DecodeGate
{
    static void hold()
    {
        ++held;
        const bool opened = open.wait(30000);
        if (opened && closed)
            ++leftAfterClose;
        ++left;
    }

    static inline juce::WaitableEvent open { true };
    static inline std::atomic<int> held { 0 }, left { 0 }, leftAfterClose { 0 };
    static inline std::atomic<bool> closed { false };
};
} // namespace

// Closing a member's window lets its codec go: with the codec threads of sixteen windows each
// held inside a decode, the windows all close, and only then do the codecs finish and go, their
// pictures reaching no view. On a display of its own: the framework answers every window change
// on its display with X round trips for each of its windows, so sixteen windows beside other
// test programs' can keep the message thread past the waits.
TEST_F(CameraViewTest, MemberWindowsCloseWithoutWaitingForTheirCodecs)
{
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    host.ownCamera = false;
    const auto sent = packets(1);
    constexpr int members = 16;
    DecodeGate::open.reset();
    tavesk::VpxCodec::setDecodeGateForTests(&DecodeGate::hold);
    std::vector<std::unique_ptr<CameraWindow>> windows;
    for (int i = 0; i < members; ++i)
    {
        windows.push_back(std::make_unique<CameraWindow>("member " + juce::String(i), CameraComponent::memberCamera,
                                                         juce::Rectangle<int>(0, 0, 320, 240), 140, &host, nullptr));
        postPacket(*windows.back()->getCameraComponent(), sent[0], 1);
        postPacket(*windows.back()->getCameraComponent(), sent[0], 2);
    }
    ASSERT_TRUE(tavesk::test::runLoopUntil([] { return DecodeGate::held == members; }, 10000));

    windows.clear();
    DecodeGate::closed = true;
    DecodeGate::open.signal();
    EXPECT_TRUE(tavesk::VpxCodec::waitForEnded(20000));
    tavesk::VpxCodec::setDecodeGateForTests(nullptr);
    EXPECT_EQ(DecodeGate::left, members) << "each codec finished its decode and stopped";
    EXPECT_EQ(DecodeGate::leftAfterClose, members) << "no close waited for its codec";
    tavesk::test::runLoopFor(30);
    EXPECT_EQ(host.count(CameraHost::SENDWINDOW), members);
}

// The toggles and the zoom are the base window's own: a click on a title-bar button, the zoom
// buttons and a zoom set from outside (the server's "Window") reach the view, and the zoom goes
// back to the session when the window closes.
TEST_F(CameraViewTest, TitleBarClicksAndTheWindowsZoomReachTheView)
{
    host.ownCamera = true;
    auto window = std::make_unique<CameraWindow>("ann", CameraComponent::memberCamera,
                                                 juce::Rectangle<int>(0, 0, 320, 240), 236, &host, nullptr);
    auto* view = window->getCameraComponent();
    const auto* content = window->getContentComponent();
    for (int index : { CameraWindow::microphoneToggle, CameraWindow::cameraToggle, CameraWindow::speakerToggle })
        EXPECT_TRUE(window->isToggleOn(index)) << index;

    window->buttonClicked(window->getSpeakerButton());
    tavesk::test::runLoopFor(30);
    EXPECT_FALSE(window->isToggleOn(CameraWindow::speakerToggle));
    EXPECT_TRUE(view->isSpeakerOff());
    window->setToggle(CameraWindow::speakerToggle, true);
    tavesk::test::runLoopFor(30);
    EXPECT_FALSE(view->isSpeakerOff());

    // Without a picture yet the configured frame size is the base: 320 x 240.
    // The view takes its size when the window manager has resized the window.
    window->setMagnify(1.5f);
    EXPECT_FLOAT_EQ(window->getMagnify(), 1.5f);
    EXPECT_TRUE(
        tavesk::test::runLoopUntil([&] { return content->getWidth() == 480 && content->getHeight() == 360; }, 2000))
        << content->getWidth() << "x" << content->getHeight();
    window->buttonClicked(window->getTitleButtons()[3]);
    EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return content->getWidth() == 400; }, 2000)) << content->getWidth();

    window.reset();
    tavesk::test::runLoopFor(50);
    ASSERT_EQ(host.count(CameraHost::SENDWINDOW), 1);
    EXPECT_EQ(host.posted.back().param1, 1250);
}
} // namespace
