// A screencast frame's bytes as the browser's pipe delivers them.
#include "FuzzInput.h"

#include "devtools/ScreencastFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tavesk::devtools::decodeScreencastFrame(data, size);
    return 0;
}
