#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tavesk::platform
{
namespace
{
// A folder we may keep private files in: a real directory (not a link), ours, and closed to others.
// One that others could write to may already hold their files (a lock and socket of theirs), so it
// is not used; one they could only read is closed again.
bool isOurPrivateDirectory(const char* path)
{
    struct stat info
    {
    };
    if (::lstat(path, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 022) != 0)
        return false;
    if ((info.st_mode & 077) != 0)
        return ::chmod(path, 0700) == 0;
    return true;
}

File usableFolder(const String& path)
{
    if (!path.startsWithChar('/'))
        return {};
    if (::mkdir(path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return {};
    return isOurPrivateDirectory(path.toRawUTF8()) ? File(path) : File();
}

File usableRuntimeFolder(const String& runtimeDir)
{
    if (!runtimeDir.startsWithChar('/'))
        return {};
    return usableFolder(runtimeDir.trimCharactersAtEnd("/") + "/Tavesk");
}

// A folder made with mkdtemp belongs to this process alone, so it is removed at exit when nothing
// was left in it; the runtime folder is shared with other starts of the program and stays.
struct ChosenFolder
{
    String path;
    bool removeAtExit = false;

    ~ChosenFolder()
    {
        if (removeAtExit)
            ::rmdir(path.toRawUTF8());
    }
};
} // namespace

File makePrivateFolder(const String& runtimeDir, const String& tmpDir)
{
    if (auto folder = usableRuntimeFolder(runtimeDir); folder != File())
        return folder;

    const auto parent = tmpDir.startsWithChar('/') ? tmpDir.trimCharactersAtEnd("/") : String("/tmp");
    auto pattern = (parent + "/Tavesk-XXXXXX").toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return File(String(pattern));
}

File makeSharedPrivateFolder(const String& runtimeDir, const String& sharedTmp, const File& homeFallback)
{
    if (auto folder = usableRuntimeFolder(runtimeDir); folder != File())
        return folder;
    const auto tmp = sharedTmp.startsWithChar('/') ? sharedTmp.trimCharactersAtEnd("/") : String("/tmp");
    if (auto folder = usableFolder(tmp + "/Tavesk-" + String((int) ::geteuid())); folder != File())
        return folder;
    if (homeFallback == File())
        return {};
    (void) homeFallback.getParentDirectory().createDirectory();
    return usableFolder(homeFallback.getFullPathName());
}

File homeRuntimeFallback()
{
    const auto cache = String::fromUTF8(std::getenv("XDG_CACHE_HOME"));
    const auto base = cache.startsWithChar('/')
                          ? File(cache)
                          : File::getSpecialLocation(File::userHomeDirectory).getChildFile(".cache");
    return base.getChildFile("Tavesk/run");
}

File privateTempFolder()
{
    static const ChosenFolder chosen = []
    {
        const auto runtimeDir = String::fromUTF8(std::getenv("XDG_RUNTIME_DIR"));
        const auto folder = makePrivateFolder(runtimeDir, String::fromUTF8(std::getenv("TMPDIR")));
        const bool isRuntime = folder != File() && folder == usableRuntimeFolder(runtimeDir);
        return ChosenFolder { folder.getFullPathName(), folder != File() && !isRuntime };
    }();
    if (chosen.path.isEmpty())
        return {};
    return File(chosen.path);
}

} // namespace tavesk::platform
