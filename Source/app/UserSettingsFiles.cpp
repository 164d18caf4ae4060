#include "app/UserSettingsFiles.h"

#include "core/DiagnosticLog.h"
#include "core/OutsideText.h"
#include "core/OutsideXml.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavesk
{
namespace
{
bool readFully(int fd, char* into, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        const auto got = ::read(fd, into + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += (size_t) got;
    }
    return true;
}

/** Why a settings file must not reach the framework's reader; empty when it may, or when there is
    no file. Opened without waiting (a FIFO in its place would block the start for ever). */
String refusalOf(const File& file)
{
    const auto path = file.getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? String() : "cannot be opened: " + String(std::strerror(errno));

    String refusal;
    struct stat info
    {
    }, link {};
    MemoryBlock bytes;
    if (::fstat(fd, &info) != 0 || ::lstat(path.toRawUTF8(), &link) != 0)
        refusal = "cannot be examined";
    else if (!S_ISREG(info.st_mode))
        refusal = "is not a regular file";
    else if (S_ISLNK(link.st_mode) && info.st_uid != ::getuid() && info.st_uid != 0)
        refusal = "is a link to a file of another user";
    else if (info.st_size > UserSettingsFiles::maxFileBytes)
        refusal = "is larger than " + String(UserSettingsFiles::maxFileBytes) + " bytes";
    else
    {
        bytes.setSize((size_t) info.st_size);
        const std::string_view text(static_cast<const char*>(bytes.getData()), bytes.getSize());
        if (!readFully(fd, static_cast<char*>(bytes.getData()), bytes.getSize()))
            refusal = "cannot be read";
        // The framework reads a file in its binary form first, and UTF-8 unchecked: only XML text
        // of well-formed UTF-8 goes on to it.
        else if (!isValidUtf8(text) || text.find_first_not_of(" \t\r\n") == std::string_view::npos
                 || text[text.find_first_not_of(" \t\r\n")] != '<')
            refusal = "is not XML text in UTF-8";
        else if (const auto shape = xmlShapeOf(text, UserSettingsFiles::maxElementDepth, UserSettingsFiles::maxEntries);
                 shape.deepest > UserSettingsFiles::maxElementDepth)
            refusal = "nested more than " + String(UserSettingsFiles::maxElementDepth) + " elements deep";
        else if (shape.stallsReader)
            refusal = "holding a document type or an instruction that the framework's reader cannot finish";
        else if (shape.elements > UserSettingsFiles::maxEntries)
            refusal = "holding more than " + String(UserSettingsFiles::maxEntries) + " elements";
        // The framework's reader would take minutes over a value of a few hundred thousand.
        else if (shape.mostReferences > UserSettingsFiles::maxReferencesPerValue)
            refusal = "holding a value of more than " + String(UserSettingsFiles::maxReferencesPerValue)
                      + " escaped characters";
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
        // A value may hold XML as escaped text, which the check above does not see and the
        // framework's save reads with its recursive reader.
        const auto& values = user->getAllProperties();
        for (int i = 0; refusal.isEmpty() && i < values.size(); ++i)
            if (!isXmlWithinBounds(values.getAllValues()[i], maxElementDepth, maxEntries))
                refusal = "holds the value " + values.getAllKeys()[i].quoted()
                          + " as XML that the framework's reader cannot take";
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
} // namespace tavesk
