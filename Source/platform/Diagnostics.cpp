/*
 * Turns the calling thread's return addresses into text: backtrace collects them, dladdr finds the
 * module and nearest symbol, and the C++ runtime demangles the name.
 */
#include "platform/Diagnostics.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <vector>

namespace tavesk::platform
{
String stackBacktrace(int maxFrames)
{
    // Zero or a negative limit still gives one slot.
    std::vector<void*> frames((size_t) jmax(1, maxFrames));
    const int count = ::backtrace(frames.data(), (int) frames.size());

    String result;
    for (int i = 0; i < count; ++i)
    {
        Dl_info info {};
        // Skipped frames keep their number: 0, 1, 3 means frame 2 had no symbol.
        if (::dladdr(frames[(size_t) i], &info) == 0 || info.dli_sname == nullptr)
            continue;

        int status = 0;
        // Plain C names fail here and are printed as they are.
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        const auto symbol = String::fromUTF8(status == 0 && demangled != nullptr ? demangled : info.dli_sname);
        std::free(demangled);

        const auto module = File::createFileWithoutCheckingPath(String::fromUTF8(info.dli_fname)).getFileName();
        const auto offset = (pointer_sized_uint) frames[(size_t) i] - (pointer_sized_uint) info.dli_saddr;
        result << i << ": " << module << ": " << symbol << " + 0x" << String::toHexString((int64) offset) << "\n";
    }
    return result;
}
} // namespace tavesk::platform
