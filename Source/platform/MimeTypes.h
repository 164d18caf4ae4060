#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The MIME type of a file by its name, as the system's type table (/etc/mime.types) registers its
    extension; "application/octet-stream" when the name has no registered extension. */
String getMimeType(const String& path);

/** The extension table read from text in the format of /etc/mime.types: a type, then its
    extensions, separated by blanks or tabs; "#" begins a comment. Extensions are lower case. */
class MimeTable
{
public:
    explicit MimeTable(const String& tableText);

    // The type of the path's extension (compared without regard to case), or an empty text.
    String typeFor(const String& path) const;

private:
    std::map<String, String> m_types;
};
} // namespace tavesk
