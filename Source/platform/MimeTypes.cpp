/*
 * Looks up a file name's extension in a table parsed from the system's MIME type list.
 */
#include "platform/MimeTypes.h"
#include "core/OutsideText.h"

namespace tavesk
{
MimeTable::MimeTable(const String& tableText)
{
    for (auto line : StringArray::fromLines(tableText))
    {
        line = line.upToFirstOccurrenceOf("#", false, false);
        auto words = StringArray::fromTokens(line, " \t", "");
        words.removeEmptyStrings();
        // "text/html html htm" gives two entries; a type without extensions gives none.
        for (int i = 1; i < words.size(); ++i)
            m_types.emplace(words[i].toLowerCase(), words[0]); // the first entry of an extension wins
    }
}

// The folders are cut off first, so the dot in "/a.b/readme" does not count.
String MimeTable::typeFor(const String& path) const
{
    const auto name = path.fromLastOccurrenceOf("/", false, false);
    if (!name.containsChar('.'))
        return {};

    const auto found = m_types.find(name.fromLastOccurrenceOf(".", false, false).toLowerCase());
    return found != m_types.end() ? found->second : String();
}

String getMimeType(const String& path)
{
    // Read once, on the first call; later changes to the file go unnoticed.
    static const MimeTable table(fileTextFromOutside(File("/etc/mime.types")));
    const auto type = table.typeFor(path);
    return type.isNotEmpty() ? type : String("application/octet-stream");
}
} // namespace tavesk
