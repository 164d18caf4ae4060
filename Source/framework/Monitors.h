#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <optional>
#include <vector>

namespace tavesk::framework
{
/** The program's monitors and their scale.

    The framework scales a window by its display's scale on its own. The program sizes its windows,
    fonts and offsets itself (getWindowScale), so the framework's display scale is kept at 1.0:
    its display records are given in physical pixels, and the monitor's scale is carried here
    instead. A monitor's scale is the desktop's Xft.dpi over 96 when the desktop sets one (X11 has
    one text DPI for all monitors), else the scale the framework found for the display (the
    desktop's window scaling factor, or the monitor's own DPI). Its user area is the window
    manager's work area within it. Its DPI is Xft.dpi along both axes when the desktop sets one,
    else the monitor's own horizontal and vertical DPI (its pixels over its millimetres), and dpi
    their mean.

    Message thread only. */
struct MonitorReport
{
    Rectangle<int> area; // physical pixels
    double frameworkScale = 1.0;
    double dpi = 96.0;
    bool isMain = false;
    double dpiX = 0.0, dpiY = 0.0; // 0 when the monitor does not say
};

struct Monitor
{
    Rectangle<int> totalArea; // physical pixels, which are the framework's pixels too
    Rectangle<int> userArea;
    float scale = 1.0f;
    float dpi = 96.0f; // the mean of dpiX and dpiY
    bool isMain = false;
    float dpiX = 96.0f;
    float dpiY = 96.0f;

    bool operator==(const Monitor& other) const noexcept
    {
        return totalArea == other.totalArea && userArea == other.userArea && scale == other.scale && dpi == other.dpi
               && isMain == other.isMain && dpiX == other.dpiX && dpiY == other.dpiY;
    }
};

/** The monitors of the reports: xftDpi the desktop's Xft.dpi (0 when unset), workArea the window
    manager's user area (empty without one). A scale that is no positive number counts as 1.0. */
std::vector<Monitor> makeMonitors(const std::vector<MonitorReport>& reports, double xftDpi, Rectangle<int> workArea);

/** The monitor whose total area holds the point, else the one whose total area's centre is
    nearest; null for no monitors. */
const Monitor* findMonitor(const std::vector<Monitor>& monitors, Point<int> point);

/** The current monitors, read on first use. */
const std::vector<Monitor>& getMonitors();

/** Reads the monitors again from the framework's display list and the desktop, and gives that
    list back with the framework's scale at 1.0, in physical pixels with the monitors' user areas.
    True when the monitors changed. When they turned between landscape and portrait (all monitors
    together wider than high, or not), every window that takes ComponentHooks hears
    orientationChanged soon after. Run at start, and whenever the framework refreshed its list
    (its peers then hear parentSizeChanged). */
bool refreshMonitors();

/** From now on the monitors are read again whenever the desktop says they, its Xft.dpi or its user
    area changed: the framework reads its list again, and every window hears parentSizeChanged
    when the monitors changed (a BaseWindow then follows its monitor's scale). */
void followMonitorChanges();

/** Whether all monitors together are wider than high. */
bool isLandscape(const std::vector<Monitor>& monitors);

/** The scale of a display record of the framework's list: the scale of the monitor with the same
    area, else the record's own scale (a record made up by a caller). */
float getDisplayScale(const Displays::Display& display);
/** The scale of the display holding the point (else the nearest); 1.0 without displays. */
float getDisplayScaleAt(Point<int> screenPoint);

/** A peer that knows its own window scale (a stand-in without a window system) answers
    getWindowScale with it instead of its monitor's. */
class WindowScaleSource
{
public:
    virtual ~WindowScaleSource() = default;
    virtual float getOwnWindowScale() const = 0;
};

/** A made-up monitor list in place of the desktop's while it exists, in the framework's display
    list as well; the desktop's comes back when it goes. For tests. */
class ScopedMonitors
{
public:
    explicit ScopedMonitors(std::vector<Monitor> monitors);
    ~ScopedMonitors();

private:
    Array<Displays::Display> m_savedDisplays;
    std::vector<Monitor> m_savedMonitors;

    JUCE_DECLARE_NON_COPYABLE(ScopedMonitors)
};
} // namespace tavesk::framework
