/*
 * Works out where settings files belong by reading the XDG environment variables afresh on each
 * call; file existence is checked only to choose among the system folders, and no folder or file
 * is created.
 */
#include "platform/SettingsFolders.h"

namespace tavesk::platform
{
namespace
{
bool isUsableFolder(const String& path)
{
    // An empty string fails this too, so unset and empty variables take the same fallback as
    // relative ones.
    return path.startsWithChar('/');
}

File getUserConfigFolder()
{
    const auto fromEnvironment = SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});

    if (isUsableFolder(fromEnvironment))
        return File(fromEnvironment);

    return File::getSpecialLocation(File::userHomeDirectory).getChildFile(".config");
}

Array<File> getSystemConfigFolders()
{
    Array<File> folders;

    for (const auto& entry :
         StringArray::fromTokens(SystemStats::getEnvironmentVariable("XDG_CONFIG_DIRS", {}), ":", {}))
        if (isUsableFolder(entry))
            folders.add(File(entry));

    // Keeps the list non-empty, which getAllUsersSettingsFile relies on when it falls back to the
    // first folder.
    if (folders.isEmpty())
        folders.add(File("/etc/xdg"));

    return folders;
}
} // namespace

File getUserSettingsFile(const String& folderName, const String& fileName)
{
    return getUserConfigFolder().getChildFile(folderName).getChildFile(fileName);
}

File getAllUsersSettingsFile(const String& folderName, const String& fileName)
{
    const auto folders = getSystemConfigFolders();

    for (const auto& folder : folders)
    {
        const auto candidate = folder.getChildFile(folderName).getChildFile(fileName);

        if (candidate.existsAsFile())
            return candidate;
    }

    return folders.getFirst().getChildFile(folderName).getChildFile(fileName);
}
} // namespace tavesk::platform
