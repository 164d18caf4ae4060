// What the browser writes on its DevTools pipe, read as the page view reads it: split into
// messages at each NUL, each parsed as JSON, and a screencast frame's data decoded from Base64
// into a picture, all on the pipe's reading thread.
#include "FuzzInput.h"

#include "devtools/DevToolsPipe.h"
#include "devtools/ScreencastFrame.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int incoming[2];
    if (::pipe2(incoming, O_CLOEXEC) != 0)
        return 0;
    const int outgoing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::thread browser(
        [fd = incoming[1], data, size]
        {
            for (std::size_t sent = 0; sent < size;)
            {
                const auto n = ::write(fd, data + sent, size - sent);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    juce::WaitableEvent ended;
    {
        tavesk::devtools::DevToolsPipe pipe(incoming[0], outgoing);
        pipe.start(
            [](juce::var message)
            {
                if (message["method"].toString() != "Page.screencastFrame")
                    return;
                juce::MemoryOutputStream jpeg;
                if (juce::Base64::convertFromBase64(jpeg, message["params"]["data"].toString()))
                    tavesk::devtools::decodeScreencastFrame(jpeg.getData(), jpeg.getDataSize());
                message["params"]["metadata"]["deviceWidth"].toString();
                message["params"]["sessionId"].toString();
            },
            [&ended](const juce::String&) { ended.signal(); });
        ended.wait();
    }
    browser.join();
    return 0;
}
