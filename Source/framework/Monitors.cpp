/*
 * Keeps a cached list of monitors and makes the framework's display records agree with it. A
 * refresh turns those records into reports, adds the desktop's DPI figures, works out the monitors
 * and writes their areas back at scale 1.0, then compares them with the cache to tell whether
 * something changed. Physical areas have to be worked out before that write, which overwrites the
 * scale they derive from. Lookups read the cache, and the first one fills it.
 */
#include "framework/Monitors.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/ComponentHooks.h"
#include "platform/WindowManager.h"

#include <cmath>

namespace tavesk::framework
{
namespace
{
struct MonitorState
{
    std::vector<Monitor> monitors;
    // Kept apart from the list, since a desktop without displays gives an empty list that must not
    // be read again on every call.
    bool read = false;
};

MonitorState& state()
{
    static MonitorState monitors;
    return monitors;
}

Displays& frameworkDisplays()
{
    return const_cast<Displays&>(Desktop::getInstance().getDisplays());
}

// The framework keeps its records in logical pixels: each area divided by its display's scale,
// placed from the display's physical top-left when there are several.
Rectangle<int> physicalArea(const Displays::Display& display, int displayCount)
{
    // A record that was already written back has scale 1.0 and passes through as it is, so a
    // repeated refresh does not enlarge it again. The negated test also catches NaN.
    if (display.scale == 1.0 || !(display.scale > 0.0))
        return display.totalArea;

    // Scaling multiplies the position too: x 960 and 1280 by 720 at scale 1.5 become x 1440 and
    // 1920 by 1080. With several displays the physical position replaces it, as neighbours may
    // have other scales.
    const auto size = (display.totalArea.toDouble() * display.scale).toNearestInt();
    return displayCount == 1 ? size : size.withPosition(display.topLeftPhysical);
}

void giveToFramework(const std::vector<Monitor>& monitors)
{
    auto& displays = frameworkDisplays().displays;
    for (int i = 0; i < displays.size() && i < (int) monitors.size(); ++i)
    {
        auto& display = displays.getReference(i);
        const auto& monitor = monitors[(size_t) i];
        // This replaces the scale the framework found, so a later refresh can report that scale
        // only after the framework has read its displays again.
        display.scale = 1.0;
        display.totalArea = monitor.totalArea;
        display.userArea = monitor.userArea;
        display.topLeftPhysical = monitor.totalArea.getTopLeft();
    }
}

Displays::Display displayOf(const Monitor& monitor)
{
    Displays::Display display {};
    display.totalArea = monitor.totalArea;
    display.userArea = monitor.userArea;
    display.topLeftPhysical = monitor.totalArea.getTopLeft();
    display.scale = 1.0;
    display.dpi = monitor.dpi;
    display.isMain = monitor.isMain;
    return display;
}
} // namespace

std::vector<Monitor> makeMonitors(const std::vector<MonitorReport>& reports, double xftDpi, Rectangle<int> workArea)
{
    // One monitor comes out for each report, in the same order, because giveToFramework pairs them
    // with the display records by index.
    std::vector<Monitor> monitors;
    for (const auto& report : reports)
    {
        Monitor monitor;
        monitor.totalArea = report.area;
        monitor.isMain = report.isMain;

        // The work area spans all monitors; each gets its share of it.
        const auto share = workArea.getIntersection(report.area);
        // With two 1920 by 1080 monitors side by side and a work area of 3840 by 1053 from y 27,
        // each gets 1920 by 1053. A monitor that shares nothing with the work area keeps its full
        // area.
        monitor.userArea = share.isEmpty() ? report.area : share;

        const auto sound = [](double dpi) { return dpi > 0.0 && std::isfinite(dpi); };
        if (xftDpi > 0.0)
        {
            monitor.scale = (float) (xftDpi / 96.0);
            monitor.dpi = monitor.dpiX = monitor.dpiY = (float) xftDpi;
        }
        else
        {
            monitor.scale = sound(report.frameworkScale) ? (float) report.frameworkScale : 1.0f;
            // Both axes must be usable; otherwise the report's single DPI counts, and failing that
            // 96 times the scale, so 144 for 1.5.
            if (sound(report.dpiX) && sound(report.dpiY))
            {
                monitor.dpiX = (float) report.dpiX;
                monitor.dpiY = (float) report.dpiY;
                monitor.dpi = (monitor.dpiX + monitor.dpiY) * 0.5f;
            }
            else
            {
                monitor.dpi = sound(report.dpi) ? (float) report.dpi : 96.0f * monitor.scale;
                monitor.dpiX = monitor.dpiY = monitor.dpi;
            }
        }
        monitors.push_back(monitor);
    }
    return monitors;
}

const Monitor* findMonitor(const std::vector<Monitor>& monitors, Point<int> point)
{
    const Monitor* nearest = nullptr;
    for (const auto& monitor : monitors)
    {
        // The first match wins where areas overlap, and the strict comparison below keeps the
        // earlier of two equally near monitors.
        if (monitor.totalArea.contains(point))
            return &monitor;
        if (nearest == nullptr
            || monitor.totalArea.getCentre().getDistanceSquaredFrom(point)
                   < nearest->totalArea.getCentre().getDistanceSquaredFrom(point))
            nearest = &monitor;
    }
    return nearest;
}

const std::vector<Monitor>& getMonitors()
{
    if (!state().read)
        refreshMonitors();
    return state().monitors;
}

bool refreshMonitors()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& current = state();
    // Set before the reading starts, so that a getMonitors call made meanwhile returns the old
    // list instead of starting another refresh.
    current.read = true;

    const auto& displays = frameworkDisplays().displays;
    // The framework gives each display one DPI; the X server says each monitor's size along both axes.
    const auto dpis = platform::monitorDpis();
    std::vector<MonitorReport> reports;
    for (const auto& display : displays)
    {
        MonitorReport report { physicalArea(display, displays.size()), display.scale, display.dpi, display.isMain };
        for (const auto& dpi : dpis)
            if (dpi.area == report.area)
            {
                report.dpiX = dpi.dpiX;
                report.dpiY = dpi.dpiY;
            }
        reports.push_back(report);
    }

    auto monitors = makeMonitors(reports, platform::xftDpi(), platform::workArea());
    // Done even when the monitors turn out the same, because a refresh by the framework may have
    // put its own scales and areas back.
    giveToFramework(monitors);
    if (monitors == current.monitors)
        return false;

    // The list is read again inside windows' own notifications: they hear of the turn afterwards.
    if (!current.monitors.empty() && !monitors.empty() && isLandscape(monitors) != isLandscape(current.monitors))
        MessageManager::callAsync(
            []
            {
                // Gathered first because a handler may close windows: a deleted one leaves a null
                // pointer, which the cast below skips.
                Array<Component::SafePointer<Component>> windows;
                for (int i = ComponentPeer::getNumPeers(); --i >= 0;)
                    if (auto* peer = ComponentPeer::getPeer(i))
                        windows.add(&peer->getComponent());
                for (auto& window : windows)
                    if (auto* hooks = dynamic_cast<ComponentHooks*>(window.getComponent()))
                        hooks->orientationChanged();
            });

    current.monitors = std::move(monitors);
    for (size_t i = 0; i < current.monitors.size(); ++i)
    {
        const auto& m = current.monitors[i];
        debugLog("display " + String((int) i + 1) + " left: " + String(m.userArea.getX())
                 + " top: " + String(m.userArea.getY()) + " userarea width: " + String(m.userArea.getWidth())
                 + " userarea height: " + String(m.userArea.getHeight()) + " dpi: " + String(m.dpi)
                 + " scale: " + String(m.scale));
    }
    return true;
}

bool isLandscape(const std::vector<Monitor>& monitors)
{
    // Two 1080 by 1920 monitors side by side make 2160 by 1920, which is landscape; a square or an
    // empty list is not.
    Rectangle<int> all;
    for (const auto& monitor : monitors)
        all = all.getUnion(monitor.totalArea);
    return all.getWidth() > all.getHeight();
}

void followMonitorChanges()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    platform::watchMonitorChanges(
        []
        {
            // The framework tells its windows when its own list changed; a change it does not
            // see (Xft.dpi, the work area) is told here.
            frameworkDisplays().refresh();
            // The framework's list must be read anew before this, since refreshMonitors works from
            // it and takes the scales from there.
            if (refreshMonitors())
                for (int i = ComponentPeer::getNumPeers(); --i >= 0;)
                    if (auto* peer = ComponentPeer::getPeer(i))
                        peer->getComponent().parentSizeChanged();
        });
}

float getDisplayScale(const Displays::Display& display)
{
    for (const auto& monitor : getMonitors())
        if (monitor.totalArea == display.totalArea)
            return monitor.scale;
    return (float) display.scale;
}

float getDisplayScaleAt(Point<int> screenPoint)
{
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(screenPoint))
        return getDisplayScale(*display);
    return 1.0f;
}

ScopedMonitors::ScopedMonitors(std::vector<Monitor> monitors)
    : m_savedDisplays(frameworkDisplays().displays), m_savedMonitors(getMonitors())
{
    Array<Displays::Display> displays;
    for (const auto& monitor : monitors)
        displays.add(displayOf(monitor));
    frameworkDisplays().displays = displays;
    // Saving the list through getMonitors has marked it as read; otherwise the next lookup would
    // refresh and overwrite the made-up one.
    state().monitors = std::move(monitors);
}

ScopedMonitors::~ScopedMonitors()
{
    frameworkDisplays().displays = m_savedDisplays;
    state().monitors = m_savedMonitors;
}
} // namespace tavesk::framework
