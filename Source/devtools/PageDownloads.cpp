/*
 * Turns the browser's download events into progress and result messages for a listener.
 * downloadBehaviour points the browser at the staging folder; handleEvent then opens a record per
 * download id, posts each changed percentage and drops the record when the download ends, and
 * finish moves the completed file to the user's folder. Progress for an id without a record is
 * ignored, so the begin event has to come first. Names from pages and ids from the browser both
 * pass through safeDownloadName before they become part of a path.
 */
#include "devtools/PageDownloads.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"

namespace tavesk::devtools
{
namespace
{
constexpr size_t maxNameBytes = 200;

String environment(const char* name)
{
    return SystemStats::getEnvironmentVariable(name, {});
}

File homeFolder()
{
    return File::getSpecialLocation(File::userHomeDirectory);
}

// A folder named in user-dirs.dirs: "$HOME/x" or an absolute path, quoted.
File folderFromUserDirs(const String& value)
{
    // With a home of /home/u, the quoted value "$HOME/Files" gives /home/u/Files. A relative path
    // gives an empty File, which the caller passes over.
    const auto text = value.trim().unquoted();
    if (text.startsWith("$HOME/"))
        return homeFolder().getChildFile(text.fromFirstOccurrenceOf("$HOME/", false, false));
    if (text == "$HOME")
        return homeFolder();
    return File::isAbsolutePath(text) ? File(text) : File();
}
} // namespace

File userDownloadFolder()
{
    // Unset and empty variables fail the absolute-path test as well, so they fall through to the
    // configuration file.
    if (const auto named = environment("XDG_DOWNLOAD_DIR"); File::isAbsolutePath(named))
        return File(named);

    const auto configHome = environment("XDG_CONFIG_HOME");
    const auto config = File::isAbsolutePath(configHome) ? File(configHome) : homeFolder().getChildFile(".config");
    StringArray lines;
    config.getChildFile("user-dirs.dirs").readLines(lines);
    // The first line that yields a folder wins. A line commented out with # does not match, as the
    // key must come first after any blanks.
    for (const auto& line : lines)
        if (line.trimStart().startsWith("XDG_DOWNLOAD_DIR="))
            if (const auto folder = folderFromUserDirs(line.fromFirstOccurrenceOf("=", false, false)); folder != File())
                return folder;

    return homeFolder().getChildFile("Downloads");
}

String safeDownloadName(const String& suggested)
{
    // fromLastOccurrenceOf returns the whole text when the separator is absent, so a plain name
    // passes unchanged, while "a/b\x.txt" becomes "b\x.txt" and then "x.txt".
    auto name = suggested.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
    String kept;
    for (auto c : name)
        if (c >= 0x20 && c != 0x7f)
            kept << c;
    kept = kept.trim();
    // Dots and blanks can alternate, so they are removed one at a time: ". .profile" becomes
    // "profile", and ".." becomes empty and so "download".
    while (kept.startsWithChar('.') || kept.startsWithChar(' '))
        kept = kept.substring(1);
    if (kept.isEmpty())
        return "download";

    if (kept.getNumBytesAsUTF8() > maxNameBytes)
    {
        const auto extension = File::createFileWithoutCheckingPath("/" + kept).getFileExtension().substring(0, 20);
        auto stem = kept.dropLastCharacters(extension.length());
        // Whole characters are dropped, so no UTF-8 sequence is split. 300 ASCII letters followed
        // by ".pdf" keep 196 letters, which makes 200 bytes with the extension.
        while (stem.isNotEmpty() && stem.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8() > maxNameBytes)
            stem = stem.dropLastCharacters(1);
        kept = stem + extension;
    }
    return kept;
}

PageDownloads::PageDownloads(File stagingFolder, Listener listener)
    : m_staging(std::move(stagingFolder)), m_listener(std::move(listener))
{
}

PageDownloads::~PageDownloads()
{
    // A folder still holding a file (a download the browser had not finished) stays.
    if (m_staging != File() && m_staging.isDirectory() && !m_staging.isSymbolicLink())
        m_staging.deleteFile();
}

var PageDownloads::downloadBehaviour() const
{
    DynamicObject::Ptr params = new DynamicObject;
    // Without a private folder to save into, pages download nothing.
    if (m_staging == File() || !m_staging.createDirectory())
    {
        params->setProperty("behavior", "deny");
        return var(params.get());
    }
    // The browser names each saved file by its guid, which is the name finish looks for. Without
    // eventsEnabled it would send no download events.
    params->setProperty("behavior", "allowAndName");
    params->setProperty("downloadPath", m_staging.getFullPathName());
    params->setProperty("eventsEnabled", true);
    return var(params.get());
}

// The status "200" goes with progress and success; any other text is the reason the download ended
// without a file.
void PageDownloads::post(int percent, int done, const String& status, const String& path)
{
    if (m_listener)
        m_listener().post(std::make_unique<VQMessage>(
            downloadFinishedId, percent, done, std::make_unique<String>(status), std::make_unique<String>(path)));
}

bool PageDownloads::handleEvent(const String& method, const var& params)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto guid = params["guid"].toString();
    if (method == "Browser.downloadWillBegin")
    {
        // A new record starts at notPosted, a value no progress event computes, so the first one
        // is posted even when its percentage is 0 or -1.
        m_downloads[guid].name = safeDownloadName(params["suggestedFilename"].toString());
        debugLog("PageDownloads: a page started the download of " + m_downloads[guid].name);
        return true;
    }
    if (method != "Browser.downloadProgress")
        return false;

    const auto found = m_downloads.find(guid);
    if (found == m_downloads.end())
        return true;
    const auto state = params["state"].toString();
    if (state == "completed")
        finish(guid);
    else if (state == "canceled")
    {
        m_downloads.erase(found);
        // The browser removes what it had saved of it.
        post(0, 0, "canceled", {});
    }
    else
    {
        // Without a size (a body that ends with its connection) there is no fraction to show.
        const auto total = (double) params["totalBytes"];
        // 50 of 200 bytes gives 25. The clamp holds the figure at 100 when more arrives than was
        // announced.
        const int percent = total > 0 ? jlimit(0, 100, (int) ((double) params["receivedBytes"] / total * 100.0)) : -1;
        if (percent != found->second.percent)
        {
            found->second.percent = percent;
            post(percent, 0, "200", {});
        }
    }
    return true;
}

void PageDownloads::finish(const String& guid)
{
    // The name is copied first, as erasing the record destroys it.
    const auto name = m_downloads[guid].name;
    m_downloads.erase(guid);

    // The download id comes from the browser: it names a file in the staging folder only when it
    // is a plain name.
    const auto staged = m_staging.getChildFile(safeDownloadName(guid));
    const auto folder = userDownloadFolder();
    // A taken name gets a number: when report.pdf exists, the target is report2.pdf.
    const auto target =
        folder.getNonexistentChildFile(File::createFileWithoutCheckingPath("/" + name).getFileNameWithoutExtension(),
                                       File::createFileWithoutCheckingPath("/" + name).getFileExtension(), false);
    // The tests run in order and stop at the first failure. An id such as "../x" cleans to "x",
    // differs from itself and is never moved; the download folder is made only once a staged file
    // is known to exist.
    if (safeDownloadName(guid) != guid || !staged.existsAsFile() || !folder.createDirectory()
        || !staged.moveFileTo(target))
    {
        staged.deleteFile();
        writeLogLine("PageDownloads: " + name + " could not be saved in " + folder.getFullPathName());
        post(0, 0, "the file could not be saved in " + folder.getFullPathName(), {});
        return;
    }
    post(100, 1, "200", target.getFullPathName());
}
} // namespace tavesk::devtools
