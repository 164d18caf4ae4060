// The screen sync's block names from other members.
#include "FuzzInput.h"

#include "sync/SyncWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = bytesOf(data, size);
    tavesk::parseBlockReady(text);
    tavesk::parseBlockKey(text);
    return 0;
}
