/*
 * Opens and closes the session's sound device, plays the members' incoming "Audio" packets through
 * one decoder each, and sends the microphone's encoded packets out. Everything hangs on m_stream:
 * initAudio makes it together with the device manager, and stopAudio takes both down, usually once
 * the last codec has been removed. Events enter through onAudio, which adds and removes decoders
 * by member name; the encoder's packets come back as SENDAUDIO messages and leave through
 * sendAudio. The codecs are built for the device's current rate and block size, so a change of
 * either replaces them all.
 */
#include "session/SessionAudio.h"
#include "media/DeviceSelectors.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/OutsideXml.h"
#include "core/ThreadCheck.h"
#include "media/CameraView.h"
#include "media/SyntheticAudioDevice.h"
#include "session/BrowserController.h"
#include "session/SessionCameras.h"

namespace tavesk
{
namespace
{
// The first offered value of at least the wanted one, else the fallback.
template <typename T>
T firstAtLeast(const Array<T>& offered, T wanted, T fallback)
{
    // The list is taken in the order the device gives it, so the result is the smallest fitting
    // value only when that order is ascending.
    for (const auto value : offered)
        if (value >= wanted)
            return value;
    return fallback;
}

// The wanted size follows the device's rate: at 44100 Hz, 20 ms are 882 samples, so a device
// offering 512 and 1024 gets 1024. When no offered size is large enough, the result is
// frameSamples whatever the rate.
int blockSizeFor(AudioIODevice& device, double rate)
{
    // 20 ms, so that one packet is one block.
    const int wanted = (int) (rate * OpusCodec::frameSamples / OpusCodec::wireRate);
    return firstAtLeast(device.getAvailableBufferSizes(), wanted, OpusCodec::frameSamples);
}

// Null means the microphone is off; sendAudio and startMicrophone use it as that test.
// startMicrophone adds an encoder only when none is found, so the first match is the one there is.
OpusCodec* findEncoder(const AudioStream& stream)
{
    for (int i = 0; i < stream.getNumCodecs(); ++i)
        if (auto* codec = stream.getCodec(i); (codec->getFlags() & OpusCodec::encoderFlag) != 0)
            return codec;
    return nullptr;
}

// The encoder is left out, so the user's own microphone does not take up one of the
// maxMemberDecoders places.
int countDecoders(const AudioStream& stream)
{
    int count = 0;
    for (int i = 0; i < stream.getNumCodecs(); ++i)
        count += (stream.getCodec(i)->getFlags() & OpusCodec::decoderFlag) != 0 ? 1 : 0;
    return count;
}
} // namespace

SessionAudio::SessionAudio(BrowserController& controller, AppServices& services)
    : m_controller(controller), m_services(services)
{
}

SessionAudio::~SessionAudio()
{
    stopAudio();
}

std::unique_ptr<OpusCodec> SessionAudio::makeCodec(const String& name, int flags)
{
    const bool encoder = (flags & OpusCodec::encoderFlag) != 0;
    // The codec is handed a bare pointer to the device manager, so initAudio must have run first,
    // and stopAudio lets the stream go before the manager. Only an encoder is given a message id,
    // since only it sends packets back to the controller.
    return std::make_unique<OpusCodec>(name, flags, m_deviceManager.get(), &m_controller,
                                       encoder ? (int) ControllerMessageId::SENDAUDIO : 0, &m_lipSync);
}

void SessionAudio::initAudio()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_stream != nullptr)
        return;

    // JUCE's manager fills in the system's device types only while its list is empty, so the
    // synthetic type has to be added before anything asks the manager for a device.
    m_deviceManager = std::make_unique<AudioDeviceManager>();
    // The synthetic device takes the place of the system's devices, not a place beside them.
    if (SyntheticAudioDeviceType::isRequested())
        m_deviceManager->addAudioDeviceType(std::make_unique<SyntheticAudioDeviceType>());
    // The player has its stream and is registered before initialise opens the device, so the first
    // block the device asks for already finds a source.
    m_stream = std::make_unique<AudioStream>();
    m_player.setProcessor(m_stream.get());
    m_deviceManager->addAudioCallback(&m_player);

    // Stays null when no setting is kept or when parsing yields nothing; both cases take the
    // default path below.
    std::unique_ptr<XmlElement> saved;
    if (const auto text = m_services.getSetting("audiodevice"); text.isNotEmpty())
        saved = parseOutsideXml(text);
    // One input and two outputs. The fourth argument lets JUCE fall back to a default device when
    // the saved one cannot be opened; the name pattern counts only when there is no saved state.
    const auto error =
        m_deviceManager->initialise(1, 2, saved.get(), true, saved != nullptr ? String() : "Microphone*", nullptr);
    if (isDebugLogging())
        debugLog("BrowserController::initAudio()::m_audio->initialise: " + error);
    if (error.isNotEmpty())
        m_services.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Audio Device Error",
                                       error + "\r\n\r\nPlease fix this in Audio Settings before continuing.", "OK",
                                       nullptr, nullptr);
    // A saved setup is the user's choice and is left as it opened; only a first run is tuned to
    // the codec.
    if (saved == nullptr)
        chooseDefaultSetup();

    // These record what the next codecs are built for; without a device both are 0, so a device
    // that appears later counts as a change. JUCE delivers change messages later, so one raised by
    // the setup above may still arrive, but it finds the same values and rebuilds nothing.
    auto* device = m_deviceManager->getCurrentAudioDevice();
    m_codecRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    m_codecBlockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    m_deviceManager->addChangeListener(this);
}

// Works in two passes, because the block size depends on the rate the device really takes. A
// device that stays at 44100 Hz and offers 480, 896 and 960 samples is first asked for 960, then
// set to 896.
void SessionAudio::chooseDefaultSetup()
{
    const String type = SyntheticAudioDeviceType::isRequested() ? SyntheticAudioDevice::typeName : "ALSA";
    if (m_deviceManager->getCurrentAudioDeviceType() != type)
        m_deviceManager->setCurrentAudioDeviceType(type, true);
    auto* device = m_deviceManager->getCurrentAudioDevice();
    if (device == nullptr)
        return;

    // 48000 Hz needs no conversion: taken when offered, else asked for, and the device runs at
    // what it can; the block is 20 ms at the rate it runs at.
    auto setup = m_deviceManager->getAudioDeviceSetup();
    setup.sampleRate = OpusCodec::wireRate;
    setup.bufferSize = blockSizeFor(*device, OpusCodec::wireRate);
    m_deviceManager->setAudioDeviceSetup(setup, true);
    // Applying a setup can close and replace the device, so the earlier pointer must not be used
    // after it.
    if (device = m_deviceManager->getCurrentAudioDevice(); device == nullptr)
        return;
    const int size = blockSizeFor(*device, device->getCurrentSampleRate());
    // Setting the same size again would only restart the device.
    if (size != device->getCurrentBufferSizeSamples())
    {
        setup = m_deviceManager->getAudioDeviceSetup();
        setup.bufferSize = size;
        m_deviceManager->setAudioDeviceSetup(setup, true);
    }
}

void SessionAudio::stopAudio()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_stream != nullptr)
    {
        // The order matters: the codecs stop while the stream still exists, and the player lets go
        // of the stream before it is deleted, since the device thread reaches it through the
        // player.
        m_stream->stopCodecs();
        m_player.setProcessor(nullptr);
        if (m_deviceManager != nullptr)
            m_deviceManager->removeAudioCallback(&m_player);
        m_stream.reset();
    }
    if (m_deviceManager != nullptr)
    {
        // The listener and the open selectors refer to the manager, so they are detached while it
        // still exists.
        m_deviceManager->removeChangeListener(this);
        closeAudioSelectors(*m_deviceManager);
    }
    m_deviceManager.reset();
}

// The manager also reports changes that do not touch the codecs, such as another device with the
// same figures. Going from 48000 Hz and 960 samples to 44100 Hz and 896 rebuilds; a lost device
// reads as 0 and 0 and rebuilds too, and so does its return.
void SessionAudio::changeListenerCallback(ChangeBroadcaster*)
{
    auto* device = m_deviceManager != nullptr ? m_deviceManager->getCurrentAudioDevice() : nullptr;
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int blockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    if (rate == m_codecRate && blockSize == m_codecBlockSize)
        return;
    debugLog("SessionAudio: the device now runs at " + String(rate) + " Hz in blocks of " + String(blockSize)
             + ": the codecs are made anew");
    m_codecRate = rate;
    m_codecBlockSize = blockSize;
    rebuildCodecs();
}

void SessionAudio::rebuildCodecs()
{
    if (m_stream == nullptr)
        return;
    // Names and flags are copied out first, because the codecs they are read from are removed
    // before the new ones are made.
    Array<std::pair<String, int>> codecs;
    for (int i = 0; i < m_stream->getNumCodecs(); ++i)
        codecs.add({ m_stream->getCodec(i)->getThreadName(), m_stream->getCodec(i)->getFlags() });
    // The list shrinks with each removal, so the front one is taken until none is left; counting
    // an index upwards would skip every second codec.
    while (m_stream->getNumCodecs() > 0)
        m_stream->removeCodec(m_stream->getCodec(0));
    // Each new codec takes its predecessor's name, so onAudio still finds a member's decoder by
    // that name.
    for (const auto& [name, flags] : codecs)
        m_stream->addCodec(makeCodec(name, flags));
}

void SessionAudio::startMicrophone()
{
    initAudio();
    m_lipSync.cameraFrameIntervalMs = m_controller.parts().cameras.getCameraFrameInterval();
    // Cleared for each start, so that the first mute or end of this run is announced again.
    m_stopSent = false;
    if (findEncoder(*m_stream) == nullptr)
        m_stream->addCodec(makeCodec(encoderName, OpusCodec::encoderFlag));
}

// Decoders that are still there keep the stream and the device open, so the members stay audible
// after the user's microphone stops.
void SessionAudio::stopMicrophone()
{
    if (m_stream == nullptr)
        return;
    m_stream->removeCodec(findEncoder(*m_stream));
    if (m_stream->getNumCodecs() == 0)
        stopAudio();
}

int SessionAudio::getAudioLatency() const
{
    auto* encoder = m_stream != nullptr ? findEncoder(*m_stream) : nullptr;
    return encoder != nullptr ? encoder->getLatencyMs() : 0;
}

MemoryBlock SessionAudio::decodeAudioPacket(const String& buf)
{
    MemoryOutputStream bytes;
    Base64::convertFromBase64(bytes, buf);
    return MemoryBlock(bytes.getData(), bytes.getDataSize());
}

void SessionAudio::onAudio(const serverevents::Audio& event)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto& name = event.user;
    auto* window = m_controller.parts().cameras.findMemberWindow(name);

    // A member who mutes is in the audio chat: the device opens as for a packet, so that it is
    // ready when the member speaks. An end opens nothing (it would close again at once).
    if (event.kind == serverevents::Audio::mute)
    {
        // This can leave audio on with no codec at all, a state audioSettingsClosed turns off
        // again.
        initAudio();
        if (window != nullptr)
            window->getCameraComponent()->setMuted(true);
        return;
    }
    if (event.kind == serverevents::Audio::end)
    {
        if (m_stream == nullptr)
            return;
        // When the microphone's encoder or another member's decoder is left, the count is not 0
        // and the device stays open.
        m_stream->removeCodec(m_stream->findDecoder(name));
        if (m_stream->getNumCodecs() == 0)
            stopAudio();
        return;
    }
    // Dropped before initAudio, so an oversized packet neither opens the device nor takes a
    // decoder's place.
    if (event.kind == serverevents::Audio::tooLong)
    {
        debugLog("SessionAudio: an audio packet of " + String(event.buf.length()) + " characters from " + name
                 + " dropped");
        return;
    }

    initAudio();
    if (m_stream->findDecoder(name) == nullptr)
    {
        // Checked only for a member without a decoder: those already heard go on, while a
        // seventeenth is turned away at each packet until an end event frees a place.
        if (countDecoders(*m_stream) >= maxMemberDecoders)
        {
            debugLog("SessionAudio: no more than " + String(maxMemberDecoders) + " members heard: " + name);
            return;
        }
        m_stream->addCodec(makeCodec(name, OpusCodec::decoderFlag));
    }
    if (window == nullptr)
        return;
    // A packet means the member speaks, so it lifts an earlier mute even when the user has this
    // member's speaker toggled off.
    window->getCameraComponent()->setMuted(false);
    if (!window->isToggleOn(CameraWindow::speakerToggle))
        return;
    // Text that is not base64 is handed on as whatever it decodes to; the decoder plays what it
    // cannot decode as silence.
    auto bytes = decodeAudioPacket(event.buf);
    if (bytes.getSize() > 0)
        m_stream->pushPacket(name, std::move(bytes));
}

void SessionAudio::sendAudio(const VQMessage& message)
{
    // Null when the encoder reports its end, which then goes out as an empty buf.
    auto bytes = message.take1<MemoryBlock>();
    // Packets the encoder posted before the microphone stopped: its end has been announced, and
    // a packet after it would open the others' sound cards again for a member who has gone.
    if (m_stream == nullptr || findEncoder(*m_stream) == nullptr)
        return;
    // Read again for each packet, because the camera can start or stop while the microphone runs.
    m_lipSync.cameraFrameIntervalMs = m_controller.parts().cameras.getCameraFrameInterval();
    auto* own = m_controller.parts().cameras.getOwnCamera();
    // Without an own camera window there is no toggle to read, and the microphone counts as on.
    const bool microphoneOff = own != nullptr && !own->isToggleOn(CameraWindow::microphoneToggle);
    String buf;
    // param1 is the number of bytes in use, held to the block's size: 120 claimed in a block of
    // 100 sends 100. It is tested as positive first, since a negative value would turn into a huge
    // size_t.
    if (!microphoneOff && bytes != nullptr && message.param1 > 0)
        buf = Base64::toBase64(bytes->getData(), jmin(bytes->getSize(), (size_t) message.param1));
    // Receivers drop a member's decoder on an empty "Audio": once is enough.
    if (buf.isEmpty() && m_stopSent)
        return;
    // With the toggle off for three packets, the first goes out empty and the next two are dropped
    // above; the next packet with data clears the flag, so a later mute is announced again.
    m_stopSent = buf.isEmpty();
    JsonObject payload;
    payload["buf"] = buf.toStdString();
    m_controller.actions().sendMessage("Audio", payload, BrowserController::channel);
}

// Sends without looking at m_stopSent, then leaves it set so that sendAudio does not repeat the
// empty event.
void SessionAudio::sendAudioStopped()
{
    m_stopSent = true;
    JsonObject payload;
    payload["buf"] = std::string();
    m_controller.actions().sendMessage("Audio", payload, BrowserController::channel);
}

void SessionAudio::audioSettingsClosed(bool confirmed)
{
    // The state is read before stopAudio can delete the manager. JUCE gives no XML when no setup
    // was ever chosen explicitly, and the earlier setting then stays.
    if (confirmed && m_deviceManager != nullptr)
        if (auto state = m_deviceManager->createStateXml())
            m_services.setSetting("audiodevice", state->toString(XmlElement::TextFormat().singleLine()));
    // Runs on cancel too: a device opened without any codec to use it is closed with the dialog.
    if (m_stream != nullptr && m_stream->getNumCodecs() == 0)
        stopAudio();
}
} // namespace tavesk
