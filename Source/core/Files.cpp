/*
 * Creates files under names not yet taken and writes buffers out whole, through direct POSIX calls
 * whose failures come back as return values.
 */
#include "core/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavesk
{
CreatedFile createExclusiveFile(const File& folder, const String& stem, const String& extension)
{
    if (folder == File())
        return {};
    for (int number = 1; number < 10000; ++number)
    {
        const auto name = stem + (number == 1 ? String() : "(" + String(number) + ")") + extension;
        const auto file = folder.getChildFile(name);
        // O_EXCL makes the test for the name and the creation one step, so two processes can't
        // both get the same name.
        const int fd =
            ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return { file, fd };
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool writeFully(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written also counts as failure, since retrying could loop forever.
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace tavesk
