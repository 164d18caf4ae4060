#include "platform/SystemInfo.h"
#include "core/OutsideText.h"

#include <sched.h>
#include <sys/utsname.h>

namespace tavesk::platform
{
KernelIdentity kernelIdentity()
{
    struct utsname names
    {
    };
    if (::uname(&names) != 0)
        return {};
    return { stringFromOutside(names.sysname), stringFromOutside(names.release) };
}

int usableCpuCount()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof(mask), &mask) == 0)
        if (const int count = CPU_COUNT(&mask); count > 0)
            return count;
    // More processors than a cpu_set_t holds, or no answer: the machine's count.
    return jmax(1, SystemStats::getNumCpus());
}

String readOsRelease()
{
    for (const char* path : { "/etc/os-release", "/usr/lib/os-release" })
    {
        const File file(path);
        if (file.existsAsFile())
            return fileTextFromOutside(file);
    }
    return {};
}

namespace
{
// The value part of one line, as a shell would read a single word: quotes removed, and inside
// double quotes a backslash keeps the next character. Fails on an unterminated quote.
bool unquote(String::CharPointerType p, String& value)
{
    value.clear();
    while (!p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '"' || c == '\'')
        {
            for (;;)
            {
                if (p.isEmpty())
                    return false;
                auto inner = p.getAndAdvance();
                if (inner == c)
                    break;
                if (c == '"' && inner == '\\' && !p.isEmpty())
                    inner = p.getAndAdvance();
                value += inner;
            }
        }
        else if (c == '\\' && !p.isEmpty())
            value += p.getAndAdvance();
        else if (CharacterFunctions::isWhitespace(c))
            return String(p).trim().isEmpty(); // nothing may follow the word
        else
            value += c;
    }
    return true;
}
} // namespace

StringPairArray parseOsRelease(const String& text)
{
    StringPairArray result(false);
    for (const auto& rawLine : StringArray::fromLines(text))
    {
        const auto line = rawLine.trim();
        const int equals = line.indexOfChar('=');
        if (line.startsWithChar('#') || equals <= 0)
            continue;
        const auto key = line.substring(0, equals);
        if (!key.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
            continue;
        String value;
        if (unquote(line.substring(equals + 1).getCharPointer(), value))
            result.set(key, value);
    }
    return result;
}
} // namespace tavesk::platform
