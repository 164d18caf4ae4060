// Members' "Stream" events: a payload, or a JSON array of them in turn, each read as the session
// reads it and its packet decoded by a camera window's codec. A VP8 and a VP9 codec each keep
// their decoder over the whole sequence, as a member's window does.
#include "SessionPayloads.h"

#include "media/VpxCodec.h"
#include "session/SessionCameras.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto payloads = sessionPayloads(data, size);

    tavesk::VpxCodec vp8(nullptr, nullptr), vp9(nullptr, nullptr);
    vp8.initDecoder("vp8");
    vp9.initDecoder("vp9");
    for (const auto& payload : payloads)
    {
        const auto event = tavesk::serverevents::readStream(payload);
        if (!event.has_value())
            continue;
        const auto bytes = tavesk::SessionCameras::decodeStreamPacket(event->buf);
        if (bytes == nullptr)
            continue;
        tavesk::VpxPacket packet;
        packet.data = *bytes;
        packet.messageId = tavesk::VpxCodec::VIDEODECODED;
        packet.timestamp = event->timestamp;
        vp8.decodePacket(packet);
        vp9.decodePacket(packet);
    }
    return 0;
}
