#include "app/UserSettingsFiles.h"

namespace juce
{
namespace
{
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
    allUsers = std::make_unique<PropertiesFile>(allUsersFile, allUsersOptions);

    auto userOptions = options;
    userOptions.commonToAllUsers = false;
    user = std::make_unique<PropertiesFile>(userFile, userOptions);

    if (!user->isValidFile())
    {
        setAsideFile = setAside(userFile);

        if (!setAsideFile.exists())
            userOptions.doNotSave = true;

        user = std::make_unique<PropertiesFile>(userFile, userOptions);
    }

    user->setFallbackPropertySet(allUsers.get());
}
} // namespace juce
