#pragma once

#include "core/VQMessage.h"
#include "media/AudioStream.h"
#include "session/ServerEvents.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>

namespace tavesk
{
class AppServices;
class BrowserController;

/** The session's audio chat, for the controller that owns it: the audio device manager, the
    mixing stream and the player that plays it on the device; the microphone's encoder; one
    decoder per member who speaks (bounded in number), fed by the "Audio" events; and the "Audio"
    events this user sends. Audio is on while the stream exists.

    The members' decoders are found only among decoders, so no member name reaches the
    microphone's encoder. When the device's rate or block size changes (the audio dialog, a device
    that went away), the codecs are made anew for the new device.

    Message thread only; the codec and device threads belong to the stream. */
class SessionAudio : private ChangeListener
{
public:
    static constexpr const char* encoderName = "encoder";
    static constexpr int maxMemberDecoders = 16;
    // A "buf" text longer than this cannot hold a packet the decoder would take.
    static constexpr int maxPacketTextLength = serverevents::maxAudioTextLength;

    SessionAudio(BrowserController& controller, AppServices& services);
    ~SessionAudio() override;

    /** Opens the audio device with the saved setup, or the default one at 48000 Hz in 20 ms
        blocks; a device that fails is reported once in a message box and audio stays on, so the
        user can fix it in the audio dialog. Nothing when audio is on already. */
    void initAudio();
    /** Stops every codec and closes the device; audio is off. */
    void stopAudio();
    bool isOn() const noexcept { return m_stream != nullptr; }

    /** Starts the microphone's encoder (audio on first); removes it again, turning audio off when no
        codec is left. */
    void startMicrophone();
    void stopMicrophone();

    /** "Audio" {username, buf} of a member: a packet for the member's decoder, "mute", or empty
        when the member stopped. */
    void onAudio(const serverevents::Audio& event);

    /** The bytes of a packet's "buf", as whatever it decodes to when it is not base64. */
    static MemoryBlock decodeAudioPacket(const String& buf);

    /** SENDAUDIO: an encoded packet (or the encoder's end, without data) goes out as "Audio",
        empty while the microphone toggle is off. An empty "Audio" is sent once per stop, not for
        every frame while muted. */
    void sendAudio(const VQMessage& message);
    /** Tells the session this user's microphone stopped ("Audio" with an empty buf). */
    void sendAudioStopped();

    /** AUDIOSETTINGSCLOSED: keeps the device state when confirmed; audio goes off when nothing
        uses it. */
    void audioSettingsClosed(bool confirmed);

    /** Milliseconds of the microphone's path (0 without an encoder). */
    int getAudioLatency() const;

    AudioDeviceManager* getDeviceManager() const noexcept { return m_deviceManager.get(); }
    AudioStream* getStream() const noexcept { return m_stream.get(); }
    LipSync& getLipSync() noexcept { return m_lipSync; }

private:
    void changeListenerCallback(ChangeBroadcaster* source) override;
    void chooseDefaultSetup();
    void rebuildCodecs();
    std::unique_ptr<OpusCodec> makeCodec(const String& name, int flags);

    BrowserController& m_controller;
    AppServices& m_services;
    LipSync m_lipSync;
    std::unique_ptr<AudioDeviceManager> m_deviceManager;
    std::unique_ptr<AudioStream> m_stream;
    AudioProcessorPlayer m_player;
    double m_codecRate = 0.0;
    int m_codecBlockSize = 0;
    bool m_stopSent = false;

    JUCE_DECLARE_NON_COPYABLE(SessionAudio)
};
} // namespace tavesk
