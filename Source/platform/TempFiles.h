#pragma once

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

/** A file made exclusively (never opened through an existing file or link) with mode 0600. */
struct CreatedFile
{
    File file;
    int fd = -1; // the caller owns it and closes it

    explicit operator bool() const noexcept { return fd >= 0; }
};

/** Creates folder/stem + extension; when that name is taken, stem + "(2)" + extension, "(3)" and
    so on. The extension includes its dot. Fails (no file, fd -1) on any error but a taken name. */
CreatedFile createExclusiveFile(const File& folder, const String& stem, const String& extension);

/** Writes all the bytes to the descriptor, going on after interrupted or partial writes. False
    when the system refuses the rest (a full disk, a closed pipe). */
bool writeFully(int fd, const char* data, size_t size);
} // namespace juce::platform
