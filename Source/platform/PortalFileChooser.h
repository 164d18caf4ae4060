#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>

namespace tavesk::platform
{
/** The desktop's own file chooser, reached through the XDG desktop portal on the session bus
    (org.freedesktop.portal.FileChooser): the dialog the user's desktop shows everywhere, also
    inside a sandbox.

    One chooser asks for one file at a time. The answer comes on a thread of the chooser's own:
    the chosen file, or no file when the user cancelled or the portal went away. Deleting the
    chooser closes a dialog still open and drops its answer. */
class PortalFileChooser
{
public:
    virtual ~PortalFileChooser() = default;

    /** Opens the dialog for one existing file: the title, the folder it starts in, and the
        window it belongs to ("x11:" and the window's id in hexadecimal, or empty). False when
        the portal refused the request or did not answer it; `chosen` is then never called. */
    virtual bool openFile(const String& title, const File& folder, const String& parentWindow,
                          std::function<void(const File& chosen)> chosen) = 0;
};

/** A chooser on the session bus; null when there is no session bus, or nothing on it provides
    the file chooser portal. */
std::unique_ptr<PortalFileChooser> makePortalFileChooser();
} // namespace tavesk::platform
