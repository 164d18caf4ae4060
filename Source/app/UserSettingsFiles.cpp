#include "app/UserSettingsFiles.h"

#include "core/DiagnosticLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
namespace
{
/** The deepest element nesting of XML text, found without recursion (the framework's reader
    recurses once per level and runs out of stack on a deep enough file). The scan stops once the
    depth passes the limit. */
int elementDepthOf(const char* text, size_t size, int limit)
{
    const auto skipPast = [&](size_t from, const char* end)
    {
        const auto found = std::string_view(text, size).find(end, from);
        return found == std::string_view::npos ? size : found + std::strlen(end);
    };

    int depth = 0, deepest = 0;
    for (size_t i = 0; i < size && deepest <= limit;)
    {
        if (text[i] != '<' || i + 1 >= size)
        {
            ++i;
            continue;
        }
        const std::string_view rest(text + i, size - i);
        if (rest.rfind("<?", 0) == 0)
            i = skipPast(i, "?>");
        else if (rest.rfind("<!--", 0) == 0)
            i = skipPast(i, "-->");
        else if (rest.rfind("<![CDATA[", 0) == 0)
            i = skipPast(i, "]]>");
        else if (text[i + 1] == '!' || text[i + 1] == '/')
        {
            depth -= text[i + 1] == '/' ? 1 : 0;
            i = skipPast(i, ">");
        }
        else
        {
            // An element's start: to its '>' outside quoted attribute values; "/>" ends it at once.
            char quote = 0;
            size_t at = i + 1;
            for (; at < size && (quote != 0 || text[at] != '>'); ++at)
                if (quote != 0 ? text[at] == quote : (text[at] == '"' || text[at] == '\''))
                    quote = quote != 0 ? 0 : text[at];
            deepest = std::max(deepest, ++depth);
            if (at < size && text[at - 1] == '/')
                --depth;
            i = at + 1;
        }
    }
    return deepest;
}

/** Why a settings file must not reach the framework's reader; empty when it may, or when there is
    no file. Read through a descriptor of our own, so the check and the reader see one file. */
String refusalOf(const File& file)
{
    const auto path = file.getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? String() : "cannot be opened: " + String(std::strerror(errno));

    String refusal;
    struct stat info
    {
    };
    MemoryBlock bytes;
    if (::fstat(fd, &info) != 0)
        refusal = "cannot be examined";
    else
    {
        bytes.setSize((size_t) info.st_size);
        if (::read(fd, bytes.getData(), bytes.getSize()) != (ssize_t) bytes.getSize())
            refusal = "cannot be read";
        else if (elementDepthOf(static_cast<const char*>(bytes.getData()), bytes.getSize(),
                                UserSettingsFiles::maxElementDepth)
                 > UserSettingsFiles::maxElementDepth)
            refusal = "nested more than " + String(UserSettingsFiles::maxElementDepth) + " elements deep";
    }
    ::close(fd);
    return refusal;
}

// Renames the file to the first free name of "<name>.bad", "<name>.bad.1", ... and returns that name,
// or a non-existent file when the rename failed.
File setAside(const File& file)
{
    const auto badName = file.getFileName() + ".bad";
    auto target = file.getSiblingFile(badName);

    for (int n = 1; target.exists(); ++n)
        target = file.getSiblingFile(badName + "." + String(n));

    return file.moveFileTo(target) ? target : File();
}
} // namespace

UserSettingsFiles::UserSettingsFiles(const File& userFile, const File& allUsersFile,
                                     const PropertiesFile::Options& options)
{
    auto allUsersOptions = options;
    allUsersOptions.commonToAllUsers = true;
    allUsersOptions.doNotSave = true;
    // A refused all-users file is left where it is (it is not ours) and read as empty.
    const auto allUsersRefusal = refusalOf(allUsersFile);
    if (allUsersRefusal.isNotEmpty())
        debugLog("All-users settings file " + allUsersFile.getFullPathName() + " " + allUsersRefusal);
    allUsers = std::make_unique<PropertiesFile>(allUsersRefusal.isEmpty() ? allUsersFile : File(), allUsersOptions);

    auto userOptions = options;
    userOptions.commonToAllUsers = false;
    auto refusal = refusalOf(userFile);
    if (refusal.isEmpty())
    {
        user = std::make_unique<PropertiesFile>(userFile, userOptions);
        if (!user->isValidFile())
            refusal = "does not parse";
    }

    if (refusal.isNotEmpty())
    {
        debugLog("Settings file " + userFile.getFullPathName() + " " + refusal);
        setAsideFile = setAside(userFile);

        // A refused file that could not be moved is never read again nor written over.
        const bool moved = setAsideFile.exists();
        if (!moved)
            userOptions.doNotSave = true;

        user = std::make_unique<PropertiesFile>(moved ? userFile : File(), userOptions);
    }

    user->setFallbackPropertySet(allUsers.get());
}
} // namespace juce
