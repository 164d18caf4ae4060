// A camera packet from another member; the first byte picks the codec.
#include "FuzzInput.h"

#include "media/VpxCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    tavesk::decodeVideoPacket((data[0] & 1) != 0 ? "vp9" : "vp8", data + 1, size - 1);
    return 0;
}
