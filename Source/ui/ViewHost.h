#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
class BaseWindow;

/** What the main component's views, secondary windows and mouse tracker ask of the session,
    which implements it above this layer: the state of markup and screen sharing, the tracked
    pointer's way out, and the windows whose content lives in a higher layer. The main component
    holds it without owning it; the implementer clears it before it goes. Message thread only. */
class ViewHost
{
public:
    virtual ~ViewHost() = default;

    /** Markup runs (the markup controller draws). */
    virtual bool isMarkupActive() = 0;
    /** A member's share is being received on this client. */
    virtual bool isShareReceived() = 0;
    /** This client shares something with the session. */
    virtual bool isShareSent() = 0;
    /** The sync type of the share under way (1 document, 2 browser, other: a window or the
        desktop). */
    virtual int getSyncType() = 0;
    /** The sharer's platform text of the share being received. */
    virtual String getSharerPlatform() = 0;

    /** The shared source's rectangle on the screen, in the X server's pixels. */
    virtual Rectangle<int> getCaptureRect() = 0;
    /** A member's injected click holds a mouse button down on this client. */
    virtual bool areRemoteButtonsDown() = 0;
    /** The pointer moved to this offset inside the shared area (already divided by the scale). */
    virtual void sendPointerMove(float x, float y) = 0;
    /** Escape in the view of a received share: markup ends, as the markup view's own Escape
        ends it (the session is told); nothing while markup is off. */
    virtual void endMarkup() = 0;
    /** A camera, draw or sync window was minimised or restored. */
    virtual void windowMinimisationChanged(bool isNowMinimised) = 0;

    /** A camera window with its content: mode 1 this user's camera, 2 a member's; null when none
        can be made. */
    virtual std::unique_ptr<BaseWindow> makeCameraWindow(const String& name, int mode, Rectangle<int> bounds,
                                                         int titleButtons) = 0;
    /** The draw window with its markup view over the picture, made with the bounds; null when
        none can be made. */
    virtual std::unique_ptr<BaseWindow> makeDrawWindow(const Image& picture, Rectangle<int> bounds) = 0;
};
} // namespace tavesk
