#include "platform/Diagnostics.h"

#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace juce::platform
{
void debugOutput(const String& text)
{
    static std::mutex writing;
    const auto line = (text + "\n").toStdString();
    const std::lock_guard<std::mutex> lock(writing);
    writeFully(STDERR_FILENO, line.data(), line.size());
}

String stackBacktrace(int maxFrames)
{
    std::vector<void*> frames((size_t) jmax(1, maxFrames));
    const int count = ::backtrace(frames.data(), (int) frames.size());

    String result;
    for (int i = 0; i < count; ++i)
    {
        Dl_info info {};
        if (::dladdr(frames[(size_t) i], &info) == 0 || info.dli_sname == nullptr)
            continue;

        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        const auto symbol = String::fromUTF8(status == 0 && demangled != nullptr ? demangled : info.dli_sname);
        std::free(demangled);

        const auto module = File::createFileWithoutCheckingPath(String::fromUTF8(info.dli_fname)).getFileName();
        const auto offset = (pointer_sized_uint) frames[(size_t) i] - (pointer_sized_uint) info.dli_saddr;
        result << i << ": " << module << ": " << symbol << " + 0x" << String::toHexString((int64) offset) << "\n";
    }
    return result;
}

String systemErrorText(int code)
{
    // strerrordesc_np knows exactly the codes the system has a text for; strerror_r then gives
    // that text in the user's language.
    if (::strerrordesc_np(code) == nullptr)
        return "Unknown error";
    char buffer[256] {};
    return String::fromUTF8(::strerror_r(code, buffer, sizeof(buffer)));
}
} // namespace juce::platform
