#pragma once

#include "core/Files.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** The program's private temporary folder: $XDG_RUNTIME_DIR/Tavesk when that is usable, else a
    0700 folder made with mkdtemp under $TMPDIR (or /tmp). Made once per process; never a folder
    another user can write to or a link someone planted. An empty File when nothing can be made. */
File privateTempFolder();

/** The folder privateTempFolder() would choose for these settings, made if needed. runtimeDir is
    the value of XDG_RUNTIME_DIR (may be empty), tmpDir the fallback parent (empty gives /tmp). */
File makePrivateFolder(const String& runtimeDir, const String& tmpDir);

/** A folder that every start of the program by this user finds under one name: <runtimeDir>/Tavesk,
    else <sharedTmp>/Tavesk-<uid>, else homeFallback (in the user's own home, where no other user
    can make it first). Each is made 0700 when missing and taken only when it is a real directory
    of this user that no other user can write to (one that others may only read is closed again):
    a folder another user made or could fill would let that user answer for this program. Empty
    when none is usable. */
File makeSharedPrivateFolder(const String& runtimeDir, const String& sharedTmp, const File& homeFallback);

/** The user's own place for that last fallback: $XDG_CACHE_HOME/Tavesk/run (~/.cache by default). */
File homeRuntimeFallback();

} // namespace tavesk::platform
