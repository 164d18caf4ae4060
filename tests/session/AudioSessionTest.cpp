// The audio chat in a session: the device opened once at the rate the codec speaks, the error box,
// the members' "Audio" events with their marks and ends and what must not reach a decoder, a device
// change mid-stream, the microphone's events, the media commands and dialogs, and a tone from one
// member's microphone out of the other's speaker, through a synthetic sound card and through a
// desktop's sound server.
#include "MediaFixture.h"

#include "media/AudioSignal.h"
#include "media/CameraView.h"
#include "media/DeviceSelectors.h"
#include "media/SyntheticAudioDevice.h"
#include "session/SessionAudio.h"
#include "session/SessionCameras.h"
#include "support/SoundServer.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::ScopedEnvironment;

namespace
{
class AudioSessionTest : public tavesk::test::MediaSessionTest
{
protected:
    static SyntheticAudioDevice* deviceOf(BrowserController& controller)
    {
        auto* manager = controller.parts().audio.getDeviceManager();
        return manager != nullptr ? dynamic_cast<SyntheticAudioDevice*>(manager->getCurrentAudioDevice()) : nullptr;
    }
    static int decoders(BrowserController& controller)
    {
        auto* stream = controller.parts().audio.getStream();
        int count = 0;
        for (int i = 0; stream != nullptr && i < stream->getNumCodecs(); ++i)
            count += (stream->getCodec(i)->getFlags() & OpusCodec::decoderFlag) != 0 ? 1 : 0;
        return count;
    }
    // The "buf" texts of the "Audio" events sent so far.
    static std::vector<std::string> audioBufs()
    {
        std::vector<std::string> bufs;
        for (const auto& [event, data] : framesOf("Audio"))
        {
            const auto at = data.find(R"("buf":")");
            bufs.push_back(at == std::string::npos ? "?" : data.substr(at + 7, data.find('"', at + 7) - at - 7));
        }
        return bufs;
    }
    template <typename T>
    static T* dialogContent()
    {
        auto* dialog = dynamic_cast<DialogWindow*>(MainApp::getApp().getCurrentDialog());
        return dialog != nullptr ? dynamic_cast<T*>(dialog->getContentComponent()) : nullptr;
    }
};
} // namespace

TEST_F(AudioSessionTest, AudioOpensOnceAtFortyEightKilohertzInTwentyMillisecondBlocksOrAsSaved)
{
    struct Case
    {
        const char* rates;
        String saved;
        double rate;
        int block;
    };
    for (const auto& c :
         { Case { "48000", {}, 48000, 960 }, Case { "22050,48000", {}, 48000, 960 }, Case { "44100", {}, 44100, 882 },
           Case { "44100,48000", tavesk::test::syntheticAudioState(44100, 441), 44100, 441 } })
    {
        SCOPED_TRACE(String(c.rates) + " " + c.saved);
        const ScopedEnvironment rates("TAVESK_AUDIO_RATES", c.rates);
        settings().setSetting("audiodevice", c.saved);
        BrowserController& ann = makeController();
        ann.parts().audio.initAudio();
        auto* manager = ann.parts().audio.getDeviceManager();
        auto* stream = ann.parts().audio.getStream();
        ann.parts().audio.initAudio();
        EXPECT_EQ(ann.parts().audio.getDeviceManager(), manager) << "once";
        EXPECT_EQ(ann.parts().audio.getStream(), stream);
        auto* device = deviceOf(ann);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getCurrentSampleRate(), c.rate);
        EXPECT_EQ(device->getCurrentBufferSizeSamples(), c.block);
        ann.parts().audio.stopAudio();
        EXPECT_FALSE(ann.parts().audio.isOn());
        EXPECT_EQ(ann.parts().audio.getDeviceManager(), nullptr);
    }
}

TEST_F(AudioSessionTest, ADeviceThatCannotOpenIsReportedAndAudioStaysOnWithoutPlaying)
{
    const ScopedEnvironment broken("TAVESK_AUDIO_FAIL", "device busy");
    auto& ann = member("ann");
    receive(ann, BrowserController::ONCAMERA, R"({"state":"on","username":"bob"})");
    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":"AAAA"})");
    auto* alert = dynamic_cast<AlertWindow*>(ModalComponentManager::getInstance()->getModalComponent(0));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Audio Device Error");
    StringArray texts;
    for (auto* child : alert->getChildren())
        if (auto* label = dynamic_cast<Label*>(child))
            texts.add(label->getText());
    // The box's text is read back as the framework shows it, its line ends made plain.
    const auto shown = texts.joinIntoString("|").replace("\r\n", "\n");
    EXPECT_TRUE(shown.contains("device busy\n\nPlease fix this in Audio Settings before continuing.")) << shown;
    EXPECT_TRUE(ann.parts().audio.isOn());
    EXPECT_EQ(deviceOf(ann), nullptr);
    // The member's codec exists without a decoder: packets go nowhere, and nothing breaks.
    auto* codec = ann.parts().audio.getStream()->findDecoder("bob");
    ASSERT_NE(codec, nullptr);
    EXPECT_FALSE(codec->hasDecoder());
    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":"AAAA"})");
    EXPECT_EQ(codec->getNumQueuedPackets(), 0);
    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":""})");
    EXPECT_FALSE(ann.parts().audio.isOn());
}

TEST_F(AudioSessionTest, MembersAudioEventsMakeDecodersAndPacketsOrMutesOpenTheDevice)
{
    auto& ann = member("ann");
    auto& audio = ann.parts().audio;
    // Ends and malformed events open nothing.
    for (const auto* payload : { R"({"username":"bob","buf":""})", R"({"username":"bob"})", R"({"buf":"AAAA"})",
                                 R"({"username":"","buf":"AAAA"})", R"({"username":"bob","buf":7})" })
        receive(ann, BrowserController::ONAUDIO, payload);
    EXPECT_FALSE(audio.isOn());
    // A member who mutes opens the device, with no decoder; the member's end closes it again.
    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":"mute"})");
    ASSERT_TRUE(audio.isOn());
    EXPECT_EQ(audio.getStream()->findDecoder("bob"), nullptr);
    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":""})");
    EXPECT_FALSE(audio.isOn());

    // A packet far larger than any the decoder takes is dropped whole.
    receive(ann, BrowserController::ONAUDIO,
            R"({"username":"bob","buf":")" + String::repeatedString("A", 1 << 20) + "\"}");
    EXPECT_FALSE(audio.isOn());

    // Without a camera window a packet makes the member's decoder and is not played.
    receive(ann, BrowserController::ONAUDIO, R"({"username":"carol","buf":"standby"})");
    ASSERT_TRUE(audio.isOn());
    ASSERT_NE(audio.getStream()->findDecoder("carol"), nullptr);
    EXPECT_EQ(audio.getStream()->findDecoder("carol")->getNumQueuedPackets(), 0);

    // With a window: a packet ends the mute mark and is queued while the speaker is on.
    receive(ann, BrowserController::ONCAMERA, R"({"state":"on","username":"dave"})");
    auto* view = ann.parts().cameras.findMemberWindow("dave")->getCameraComponent();
    receive(ann, BrowserController::ONAUDIO, R"({"username":"dave","buf":"mute"})");
    EXPECT_TRUE(view->isMuted());
    ann.parts().cameras.findMemberWindow("dave")->setToggle(CameraWindow::speakerToggle, false);
    receive(ann, BrowserController::ONAUDIO, R"({"username":"dave","buf":"AAAA"})");
    EXPECT_FALSE(view->isMuted());
    auto* dave = audio.getStream()->findDecoder("dave");
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(dave->getNumQueuedPackets(), 0) << "speaker off";
    ann.parts().cameras.findMemberWindow("dave")->setToggle(CameraWindow::speakerToggle, true);
    receive(ann, BrowserController::ONAUDIO, R"({"username":"dave","buf":"AAAA"})");
    EXPECT_TRUE(runLoopUntil([&] { return dave->getNumPlaybackSamples() > 0; }, 2000))
        << "queued and decoded while the speaker is on";

    // A member named like the microphone's codec is a member like any other, and its end leaves
    // this user's microphone alone.
    ann.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_NE(audio.getStream()->findCodec(SessionAudio::encoderName), nullptr);
    auto* microphone = audio.getStream()->findCodec(SessionAudio::encoderName);
    receive(ann, BrowserController::ONAUDIO, R"({"username":"encoder","buf":"AAAA"})");
    receive(ann, BrowserController::ONAUDIO, R"({"username":"encoder","buf":""})");
    EXPECT_EQ(audio.getStream()->findCodec(SessionAudio::encoderName), microphone);
    EXPECT_TRUE(microphone->hasEncoder());

    // Members heard at once are bounded.
    for (int i = 0; i < SessionAudio::maxMemberDecoders + 4; ++i)
        receive(ann, BrowserController::ONAUDIO, R"({"username":"m)" + String(i) + R"(","buf":"AAAA"})");
    EXPECT_EQ(decoders(ann), SessionAudio::maxMemberDecoders);

    // Outside a session nothing is taken; leaving ends audio.
    ann.leaveSession(true);
    EXPECT_FALSE(audio.isOn());
    receive(ann, BrowserController::ONAUDIO, R"({"username":"erin","buf":"AAAA"})");
    EXPECT_FALSE(audio.isOn());
}

TEST_F(AudioSessionTest, LastMembersEndStopsTheDeviceAndADeviceChangeRemakesTheCodecs)
{
    const ScopedEnvironment rates("TAVESK_AUDIO_RATES", "48000,44100");
    settings().setSetting("audiodevice", String());
    auto& ann = member("ann");
    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":"AAAA"})");
    receive(ann, BrowserController::ONAUDIO, R"({"username":"carol","buf":"AAAA"})");
    auto& audio = ann.parts().audio;
    ASSERT_EQ(audio.getStream()->findDecoder("bob")->getSampleRate(), 48000);

    // The user picks another rate in the audio dialog while members speak.
    auto setup = audio.getDeviceManager()->getAudioDeviceSetup();
    setup.sampleRate = 44100;
    setup.bufferSize = 882;
    ASSERT_EQ(audio.getDeviceManager()->setAudioDeviceSetup(setup, true), String());
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            return audio.getStream()->findDecoder("bob") != nullptr
                   && audio.getStream()->findDecoder("bob")->getSampleRate() == 44100;
        },
        2000));
    EXPECT_EQ(audio.getStream()->findDecoder("carol")->getSampleRate(), 44100);
    EXPECT_EQ(audio.getStream()->getNumCodecs(), 2);

    receive(ann, BrowserController::ONAUDIO, R"({"username":"bob","buf":""})");
    EXPECT_TRUE(audio.isOn());
    receive(ann, BrowserController::ONAUDIO, R"({"username":"carol","buf":""})");
    EXPECT_FALSE(audio.isOn()) << "the last codec gone";
}

TEST_F(AudioSessionTest, MicrophoneSendsPacketsAnEndOnceWhenMutedAndStopCameraAnnouncesBoth)
{
    auto& ann = member("ann");
    // Without a camera, stopping still tells the session.
    ann.parts().cameras.stopCamera();
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Camera").size() == 1 && framesOf("Audio").size() == 1; }, 2000));
    EXPECT_NE(framesOf("Camera")[0].second.find(R"("state":"off")"), std::string::npos);
    EXPECT_EQ(audioBufs().back(), "");

    ann.menus().menuCommand(BrowserController::VIDEO);
    auto* own = ann.parts().cameras.getOwnCamera();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ann.parts().audio.getAudioLatency(), 40) << "input latency and block of the synthetic device, 20 ms each";
    ASSERT_TRUE(runLoopUntil([&] { return audioBufs().size() > 10; }, 5000));
    EXPECT_FALSE(audioBufs().back().empty());

    // Muted: one empty "Audio", then nothing while the microphone is off.
    own->setToggle(CameraWindow::microphoneToggle, false);
    runLoopFor(300);
    const auto muted = audioBufs();
    runLoopFor(300);
    EXPECT_EQ(audioBufs().size(), muted.size()) << "no event storm while muted";
    EXPECT_EQ(muted.back(), "");
    own->setToggle(CameraWindow::microphoneToggle, true);
    ASSERT_TRUE(runLoopUntil([&] { return !audioBufs().back().empty(); }, 2000));

    // The camera command again: Camera "off", the microphone's end, audio off with no codec left,
    // and no packet after the end (looked for once the end has reached the peer).
    const auto beforeOff = audioBufs().size();
    ann.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_TRUE(runLoopUntil([&] { return ann.parts().cameras.getOwnCamera() == nullptr; }, 2000));
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            const auto bufs = audioBufs();
            return std::find(bufs.begin() + (long) beforeOff, bufs.end(), "") != bufs.end();
        },
        5000));
    runLoopFor(300);
    EXPECT_FALSE(ann.parts().audio.isOn());
    EXPECT_EQ(audioBufs().back(), "");
    const auto cameras = framesOf("Camera");
    EXPECT_NE(cameras.back().second.find(R"("state":"off")"), std::string::npos);
}

TEST_F(AudioSessionTest, PacketsStillQueuedWhenTheCameraStopsAreNotSentAfterItsEnd)
{
    auto& ann = member("ann");
    ann.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_NE(ann.parts().cameras.getOwnCamera(), nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return audioBufs().size() > 3 && !framesOf("Stream").empty(); }, 5000));

    // The codecs posted a packet each just before the camera command stopped them: the messages
    // are handled after the stop, as the codecs' own would be.
    const auto audioBefore = audioBufs().size();
    const auto streamsBefore = framesOf("Stream").size();
    ann.menus().menuCommand(BrowserController::VIDEO);
    const char bytes[] = "twenty-byte-packet!";
    ann.postMessage(
        new VQMessage(ControllerMessageId::SENDAUDIO, 19, 0, std::make_unique<MemoryBlock>(bytes, sizeof bytes - 1)));
    ann.postMessage(new VQMessage(ControllerMessageId::SENDAUDIO, 0, 0, nullptr, nullptr));
    ann.postMessage(
        new VQMessage(ControllerMessageId::SENDSTREAM, 19, 0, std::make_unique<MemoryBlock>(bytes, sizeof bytes - 1)));
    ASSERT_TRUE(runLoopUntil([&] { return ann.parts().cameras.getOwnCamera() == nullptr; }, 2000));
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            const auto bufs = audioBufs();
            return std::find(bufs.begin() + (long) audioBefore, bufs.end(), "") != bufs.end();
        },
        5000));
    runLoopFor(500);

    // The others reopen their sound card for any packet after the end: the end is the last word.
    const auto bufs = audioBufs();
    const auto end = std::find(bufs.begin() + (long) audioBefore, bufs.end(), "");
    EXPECT_EQ(end + 1, bufs.end()) << (bufs.end() - end - 1) << " audio events after the microphone's end";
    const auto coded = Base64::toBase64(bytes, sizeof bytes - 1).toStdString();
    const auto streams = framesOf("Stream");
    for (auto i = streamsBefore; i < streams.size(); ++i)
        EXPECT_EQ(streams[i].second.find(coded), std::string::npos) << "a video packet without the camera's window";
}

TEST_F(AudioSessionTest, MediaCommandsSendChatStatesAndOpenTheDeviceDialogs)
{
    auto& ann = member("ann");
    ann.menus().menuCommand(2);
    ann.menus().menuCommand(4);
    ann.menus().menuCommand(5);
    // The chat window the first command asked for is open: the same command now closes it.
    ASSERT_TRUE(runLoopUntil([&] { return ann.state().windows.chatWindow != nullptr; }, 2000));
    ann.menus().menuCommand(2);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Chat").size() == 3; }, 2000));
    const auto chats = framesOf("Chat");
    for (const auto& [index, state] :
         { std::pair { 0, "enabled" }, std::pair { 1, "phone" }, std::pair { 2, "disabled" } })
        EXPECT_NE(chats[(size_t) index].second.find(R"("state":")" + std::string(state) + "\""), std::string::npos)
            << chats[(size_t) index].second;

    // No camera chosen yet: the camera dialog first; its OK starts the camera, and with no audio
    // setup saved the audio dialog follows.
    settings().setSetting("camera", -1);
    settings().setSetting("audiodevice", String());
    const auto camerasBefore = framesOf("Camera").size();
    ann.menus().menuCommand(BrowserController::VIDEO);
    EXPECT_EQ(ann.parts().cameras.getOwnCamera(), nullptr);
    EXPECT_TRUE(ann.state().windows.startCameraPending);
    auto* cameraDialog = dialogContent<CameraSelectorComponent>();
    ASSERT_NE(cameraDialog, nullptr);
    EXPECT_EQ(cameraDialog->getCameraList().getModel()->getNumRows(), 1);
    EXPECT_EQ(cameraDialog->getCameraList().getSelectedRow(), -1) << "nothing chosen before";
    cameraDialog->getCameraList().selectRow(0);
    for (auto* child : cameraDialog->getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child); button != nullptr && button->getButtonText() == "OK")
            button->triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return ann.parts().cameras.getOwnCamera() != nullptr; }, 3000));
    EXPECT_FALSE(ann.state().windows.startCameraPending);
    EXPECT_EQ(settings().getIntSetting("camera", -1), 0);
    EXPECT_EQ(framesOf("Camera").size(), camerasBefore + 1);

    auto* audioDialog = dialogContent<AudioSelectorComponent>();
    ASSERT_NE(audioDialog, nullptr);
    for (auto* child : audioDialog->getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child); button != nullptr && button->getButtonText() == "OK")
            button->triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return settings().getSetting("audiodevice").isNotEmpty(); }, 2000));
    auto saved = parseXML(settings().getSetting("audiodevice"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("deviceType"), "Synthetic");
    EXPECT_TRUE(ann.parts().audio.isOn()) << "the microphone still uses it";
}

class AudioEndToEndTest : public AudioSessionTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(AudioEndToEndTest, ToneIntoOneMembersDeviceComesOutOfTheOthersAtItsFrequency)
{
    const int rate = GetParam();
    const ScopedEnvironment rates("TAVESK_AUDIO_RATES", String(rate).toRawUTF8());
    const ScopedEnvironment delay("TAVESK_AUDIO_TONE_DELAY_MS", "1500");
    settings().setSetting("audiodevice", String());
    auto& ann = member("ann");
    auto& bob = member("bob");
    ann.menus().menuCommand(BrowserController::VIDEO);
    ASSERT_NE(deviceOf(ann), nullptr);
    ASSERT_TRUE(
        runLoopUntil([&] { return deviceOf(bob) != nullptr && deviceOf(bob)->getFirstSoundTime() > 0; }, 10000));
    runLoopFor(1500);
    auto* heard = deviceOf(bob);
    ASSERT_EQ(heard->getCurrentSampleRate(), rate);
    const double toneStart = deviceOf(ann)->getToneStartTime();
    const double latency = heard->getFirstSoundTime() - toneStart;
    // Where a delay went: a device that started after the tone was late to start, else the sound
    // was late to arrive.
    const double deviceStart = heard->getStartTime() - toneStart;
    std::cout << "tone to the other member's speaker at " << rate << " Hz: " << latency << " ms (its device started "
              << deviceStart << " ms after the tone)" << std::endl;
    RecordProperty("latency_ms", (int) latency);
    EXPECT_GT(latency, 0.0);
    // Not a speed figure (it is printed above; a loaded machine doubles it): seconds of delay
    // would mean the stream piles up instead of playing what arrives.
    EXPECT_LT(latency, 3000.0) << "the other member's device started " << deviceStart << " ms after the tone";

    const auto capture = heard->copyCapture();
    // The second of sound after the first 200 ms of it.
    size_t start = 0;
    while (start < capture.size() && std::abs(capture[start]) < 0.05f)
        ++start;
    start += (size_t) (rate / 5);
    ASSERT_LT(start + (size_t) rate, capture.size());
    const std::vector<float> second(capture.begin() + (ptrdiff_t) start, capture.begin() + (ptrdiff_t) (start + rate));
    EXPECT_NEAR(tavesk::test::peakFrequency(second, rate), 440.0, 10.0);
    EXPECT_GT(tavesk::test::rms(second), 0.2);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioEndToEndTest, ::testing::Values(48000, 44100));

// The system's own devices, as a desktop has them: ALSA's default device, which the pulse plugin
// takes to a sound server; here a private one whose microphone plays a tone.
class AudioSoundServerTest : public AudioSessionTest
{
protected:
    tavesk::test::SoundServer server { 440 };
    ScopedEnvironment systemDevices { "TAVESK_AUDIO_DEVICE", nullptr };
};

TEST_F(AudioSoundServerTest, AToneIntoOneMembersMicrophoneIsPlayedIntoTheServersSpeakerByTheOther)
{
    ASSERT_TRUE(server.isReady()) << "pulseaudio (Debian's pulseaudio and pulseaudio-utils) did not start";
    // The members' packets go through the message loop, which runs until the recording is done.
    const auto record = [&](int milliseconds)
    {
        auto recording = std::async(std::launch::async, [&] { return server.recordSpeaker(milliseconds); });
        runLoopUntil([&] { return recording.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     milliseconds + 60000);
        return recording.get();
    };
    settings().setSetting("audiodevice", String());
    auto& ann = member("ann");
    auto& bob = member("bob");
    ann.menus().menuCommand(BrowserController::VIDEO);
    auto* manager = ann.parts().audio.getDeviceManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(manager->getCurrentAudioDeviceType(), "ALSA");
    // The lists of the audio dialog: the server beside the cards, for the microphone and the speaker.
    auto* alsa = manager->getCurrentDeviceTypeObject();
    ASSERT_NE(alsa, nullptr);
    for (const bool inputs : { true, false })
        EXPECT_TRUE(alsa->getDeviceNames(inputs).joinIntoString("|").contains("PulseAudio"))
            << alsa->getDeviceNames(inputs).joinIntoString("|");
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            auto* heard = bob.parts().audio.getDeviceManager();
            return heard != nullptr && heard->getCurrentAudioDevice() != nullptr;
        },
        10000));

    // The last second of what Bob's program plays: Ann's tone.
    const auto played = record(2500);
    ASSERT_GT(played.size(), (size_t) 48000);
    const std::vector<float> second(played.end() - 48000, played.end());
    EXPECT_NEAR(tavesk::test::peakFrequency(second, 48000), 440.0, 10.0);
    EXPECT_GT(tavesk::test::rms(second), 0.05);
}
