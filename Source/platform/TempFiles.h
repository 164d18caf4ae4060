#pragma once

#include "core/Files.h"

#include <juce_core/juce_core.h>

namespace juce::platform
{
/** The program's private temporary folder: $XDG_RUNTIME_DIR/Tavesk when that is usable, else a
    0700 folder made with mkdtemp under $TMPDIR (or /tmp). Made once per process; never a folder
    another user can write to or a link someone planted. An empty File when nothing can be made. */
File privateTempFolder();

/** The folder privateTempFolder() would choose for these settings, made if needed. runtimeDir is
    the value of XDG_RUNTIME_DIR (may be empty), tmpDir the fallback parent (empty gives /tmp). */
File makePrivateFolder(const String& runtimeDir, const String& tmpDir);

} // namespace juce::platform
