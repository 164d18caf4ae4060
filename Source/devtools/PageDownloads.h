#pragma once

#include "core/MessageTarget.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <functional>
#include <map>

namespace tavesk::devtools
{
/** The user's download folder: $XDG_DOWNLOAD_DIR, else the one named in xdg-user-dirs' file
    ($XDG_CONFIG_HOME/user-dirs.dirs, "$HOME/..." or an absolute path), else ~/Downloads. */
File userDownloadFolder();

/** A name a page suggested for a download, made into a plain file name for that folder: only the
    part after the last slash or backslash, without control characters, leading dots or blanks;
    "download" when nothing is left. Cut to 200 bytes of UTF-8, keeping the extension. */
String safeDownloadName(const String& suggested);

/** The downloads pages start. The browser saves each under its download id in a private staging
    folder (never where a page's name would put it); once it is complete it is moved into the
    user's download folder under a safe name that no other file there has, and the listener hears
    of it as a download result: {percent, 1, "200", saved path}. Progress comes as
    {percent, 0, "200", ""}, at most once per percent, the percent -1 while the size is not known;
    a cancelled download or one that cannot be moved as {0, 0, reason, ""}. The listener is asked
    for at each message, as the one who hears may change while a download runs. Message thread
    only. */
class PageDownloads
{
public:
    using Listener = std::function<MessageTarget()>;
    PageDownloads(File stagingFolder, Listener listener);
    // Removes the staging folder when nothing is left in it: each download leaves it as it ends.
    ~PageDownloads();
    PageDownloads(const PageDownloads&) = delete;
    PageDownloads& operator=(const PageDownloads&) = delete;

    // The parameters of Browser.setDownloadBehavior that make the browser save into the staging
    // folder; downloads are refused when there is none.
    var downloadBehaviour() const;

    // A browser event; true when it was one of the download events.
    bool handleEvent(const String& method, const var& params);

    // The id of the result messages (the session controller's DOWNLOADFINISHED).
    static constexpr int downloadFinishedId = 154;

private:
    void post(int percent, int done, const String& status, const String& path);
    void finish(const String& guid);

    static constexpr int notPosted = -2;

    struct Download
    {
        String name;
        int percent = notPosted;
    };

    File m_staging;
    Listener m_listener;
    std::map<String, Download> m_downloads;
};
} // namespace tavesk::devtools
