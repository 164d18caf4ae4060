#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The per-user settings file with the all-users file behind it.

    A key absent from the per-user file is looked up in the all-users file; only the per-user file
    is ever written. A per-user file that exists but does not parse is renamed with a ".bad" suffix
    before anything is read, so the program starts from defaults and the user's old file survives for
    inspection; when it cannot be renamed, nothing is written over it during this run. A file is
    refused the same way, before the framework's recursive reader sees it, when its elements nest
    deeper than maxElementDepth, when it is larger than maxFileBytes or holds more than maxEntries
    elements (the framework's reader takes time in the square of the entries), when it holds a
    document type or a processing instruction after its start (the framework's reader may never
    finish it), when it is not a regular file (a FIFO would block the start), or when it is a link
    to another user's file. A file that parses is still refused when a value holds XML as escaped
    text that breaks those bounds (the framework's save reads each value that looks like XML,
    recursively).
*/
class UserSettingsFiles
{
public:
    UserSettingsFiles(const File& userFile, const File& allUsersFile, const PropertiesFile::Options& options);

    // Values stored as XML nest a few levels; the reader's stack lasts some thousands.
    static constexpr int maxElementDepth = 64;
    // The program's own file holds some dozens of entries; 4 MiB, like the vendor record.
    static constexpr int64 maxFileBytes = 4 * 1024 * 1024;
    static constexpr int maxEntries = 10000;
    // A value the program keeps escapes some hundreds of characters; the framework's reader adds
    // each escaped one to its text alone, in time that grows with the square of their number.
    static constexpr int maxReferencesPerValue = 10000;

    PropertiesFile& getUserSettings() noexcept { return *user; }
    PropertiesFile& getAllUsersSettings() noexcept { return *allUsers; }

    // Where an unreadable per-user file was kept; a non-existent file when there was none.
    const File& getSetAsideFile() const noexcept { return setAsideFile; }

private:
    // Declared first so that it outlives the file that falls back on it.
    std::unique_ptr<PropertiesFile> allUsers;
    std::unique_ptr<PropertiesFile> user;
    File setAsideFile;

    JUCE_DECLARE_NON_COPYABLE(UserSettingsFiles)
};
} // namespace tavesk
