#pragma once

// Members with file cameras and synthetic sound cards in a session through the test peer's relay.
#include "SessionFixture.h"

#include "core/AppServices.h"
#include "media/SyntheticVideo.h"
#include "support/ScopedEnvironment.h"

namespace tavesk::test
{
// The saved audio setup of a synthetic device, as the audio dialog stores it.
inline juce::String syntheticAudioState(int rate, int blockSize)
{
    return "<DEVICESETUP deviceType=\"Synthetic\" audioOutputDeviceName=\"Synthetic\" "
           "audioInputDeviceName=\"Synthetic\" audioDeviceRate=\""
           + juce::String(rate) + "\" audioDeviceBufferSize=\"" + juce::String(blockSize) + "\"/>";
}

class MediaSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        folder.createDirectory();
        ASSERT_TRUE(writeSyntheticVideo(video.toStdString(), 320, 240, 450, 30.0));
        // A camera and an audio setup already chosen, so that the camera command starts at once.
        settings().setSetting("camera", 0);
        settings().setSetting("audiodevice", syntheticAudioState(48000, 960));
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        folder.deleteRecursively();
    }

    static tavesk::AppServices& settings() { return tavesk::MainApp::getApp(); }

    tavesk::BrowserController& member(const juce::String& name)
    {
        auto& controller = makeController();
        EXPECT_TRUE(signIn(controller, name));
        EXPECT_TRUE(joined(controller, name));
        return controller;
    }

    static void receive(tavesk::BrowserController& controller, int code, const juce::String& payload)
    {
        controller.handleSocketEvent(tavesk::VQMessage(code, 0, 0, std::make_unique<juce::String>(payload)));
    }

    juce::File folder { juce::File::createTempFile("tavesk-media-session") };
    juce::String video { folder.getChildFile("camera.avi").getFullPathName() };
    ScopedEnvironment camera { "TAVESK_CAMERA_FILE", video.toRawUTF8() };
    ScopedEnvironment audio { "TAVESK_AUDIO_DEVICE", "synthetic" };
};
} // namespace tavesk::test
