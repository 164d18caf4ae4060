#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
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
} // namespace tavesk
