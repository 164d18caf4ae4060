#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** Where the settings files live, following the XDG base-directory rules.

    The per-user file is $XDG_CONFIG_HOME/<folder>/<fileName>, with ~/.config in place of an unset,
    empty or relative XDG_CONFIG_HOME. The all-users file is looked for under each folder of
    $XDG_CONFIG_DIRS in order (/etc/xdg when unset or empty, relative entries skipped); the first one
    that exists wins, and when none does the path under the first folder is returned, so a file put
    there later is found on the next start.
*/
File getUserSettingsFile(const String& folderName, const String& fileName);
File getAllUsersSettingsFile(const String& folderName, const String& fileName);
} // namespace tavesk::platform
