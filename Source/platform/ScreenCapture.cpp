#include "platform/ScreenCapture.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "core/DiagnosticLog.h"
#include "platform/FrameworkDisplay.h"
#include "platform/PortalScreenCast.h"
#include "platform/X11Helpers.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavesk::platform
{
namespace
{
// The 32-bit layout the picture is handed over in (bytes B, G, R, x).
bool isBgrx(const XImage& image)
{
    const bool masks = (image.red_mask == 0 && image.green_mask == 0 && image.blue_mask == 0)
                       || (image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff);
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && masks;
}

void copyRows(const XImage& from, uint8* to, int toStride, int x, int y)
{
    for (int row = 0; row < from.height; ++row)
        std::memcpy(to + (size_t) (y + row) * (size_t) toStride + (size_t) x * 4,
                    from.data + (size_t) row * (size_t) from.bytes_per_line, (size_t) from.width * 4);
}

struct TopLevel
{
    ::Window window = None;
    Rectangle<int> outer; // with the border, as the window's own pixmap holds it
};

// The mapped children of the root, bottom first; a window that goes away meanwhile is left out.
std::vector<TopLevel> mappedTopLevels(::Display* display)
{
    std::vector<TopLevel> result;
    for (auto child : rootChildren(display))
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, child, &attributes) == 0 || attributes.map_state != IsViewable
            || attributes.c_class == InputOnly)
            continue;
        const int border = attributes.border_width;
        result.push_back(
            { child, { attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border } });
    }
    return result;
}

bool contains(const std::vector<void*>& list, void* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

struct ScreenCapture::Impl
{
    XShmSegmentInfo segment {};
    XImage* shmImage = nullptr;
    bool shmFailed = false;
    // Whether the server composes (asked once: the version query is a round trip).
    int composition = -1;
    // The picture when it is not the shared-memory image itself.
    HeapBlock<uint8> heap;
    size_t heapBytes = 0;

    ~Impl() { releaseSegment(); }

    void releaseSegment()
    {
        if (shmImage == nullptr)
            return;
        if (auto* display = frameworkDisplay())
        {
            XShmDetach(display, &segment);
            XSync(display, False);
        }
        shmImage->data = nullptr;
        XDestroyImage(shmImage);
        shmImage = nullptr;
        shmdt(segment.shmaddr);
        segment = {};
    }

    // Capturing goes on without shared memory from now on, said once in the log.
    XImage* fallBack(const String& why)
    {
        shmFailed = true;
        debugLog("ScreenCapture: " + why + ", capturing with XGetImage");
        return nullptr;
    }

    // A shared-memory image of the size, made once and kept while the size stays.
    XImage* segmentFor(::Display* display, int width, int height)
    {
        if (shmFailed)
            return nullptr;
        if (shmImage != nullptr && shmImage->width == width && shmImage->height == height)
            return shmImage;
        releaseSegment();
        const int screen = DefaultScreen(display);
        auto* image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned) DefaultDepth(display, screen),
                                      ZPixmap, nullptr, &segment, (unsigned) width, (unsigned) height);
        if (image == nullptr)
            return fallBack("the X server made no shared image");
        segment.shmid = shmget(IPC_PRIVATE, (size_t) image->bytes_per_line * (size_t) height, IPC_CREAT | 0600);
        if (segment.shmid < 0)
        {
            // The system's segments may all be taken (by programs that ended without removing theirs).
            const String why = "no shared memory segment (" + String(std::strerror(errno)) + ")";
            XDestroyImage(image);
            return fallBack(why);
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        bool attached = false;
        if (segment.shmaddr != reinterpret_cast<char*>(-1))
        {
            XErrorTrap trap(display);
            attached = XShmAttach(display, &segment) && !trap.failed();
        }
        // Removed at once: it goes away with the last process that has it attached.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached)
        {
            if (segment.shmaddr != reinterpret_cast<char*>(-1))
                shmdt(segment.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            segment = {};
            return fallBack("the X server could not attach the shared memory");
        }
        shmImage = image;
        return shmImage;
    }

    uint8* heapFor(size_t bytes)
    {
        if (heapBytes < bytes)
        {
            heap.allocate(bytes, false);
            heapBytes = bytes;
        }
        return heap.get();
    }
};

ScreenCapture::ScreenCapture() : m_impl(std::make_unique<Impl>()) {}

ScreenCapture::~ScreenCapture() = default;

bool ScreenCapture::compositionAvailable()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    XLockDisplay(display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    const bool available = XCompositeQueryExtension(display, &eventBase, &errorBase)
                           && XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
    XUnlockDisplay(display);
    return available;
}

bool ScreenCapture::sharedMemoryAvailable()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    XLockDisplay(display);
    const bool available = XShmQueryExtension(display);
    XUnlockDisplay(display);
    return available;
}

std::vector<void*> ScreenCapture::windowsToLeaveOut(const std::vector<void*>& overlappingTopFirst,
                                                    const std::vector<void*>& shared,
                                                    const std::vector<void*>& alwaysExclude)
{
    std::vector<void*> result;
    if (!shared.empty())
    {
        for (size_t k = 0; k < overlappingTopFirst.size(); ++k)
        {
            if (!contains(shared, overlappingTopFirst[k]))
                continue;
            for (size_t above = 0; above < k; ++above)
                if (!contains(result, overlappingTopFirst[above]))
                    result.push_back(overlappingTopFirst[above]);
        }
        result.erase(std::remove_if(result.begin(), result.end(), [&](void* w) { return contains(shared, w); }),
                     result.end());
    }
    for (auto* window : alwaysExclude)
        if (!contains(result, window))
            result.push_back(window);
    return result;
}

bool ScreenCapture::capture(Rectangle<int> area, const std::vector<void*>& windowsToShare,
                            const std::vector<void*>& alwaysExclude, bool forceHide)
{
    if (m_cast != nullptr)
        return m_cast->takeFrame(m_impl->heap, m_impl->heapBytes, m_picture);
    auto* display = frameworkDisplay();
    if (display == nullptr || area.isEmpty())
        return false;
    if (m_impl->composition < 0)
        m_impl->composition = compositionAvailable() ? 1 : 0;
    const bool canCompose = !forceHide && m_impl->composition == 1;
    XLockDisplay(display);
    const bool ok = captureLocked(display, area, windowsToShare, alwaysExclude, canCompose);
    XUnlockDisplay(display);
    return ok;
}

bool ScreenCapture::captureLocked(_XDisplay* display, Rectangle<int> area, const std::vector<void*>& windowsToShare,
                                  const std::vector<void*>& alwaysExclude, bool canCompose)
{
    XErrorTrap trap(display);
    const int screen = DefaultScreen(display);
    const ::Window root = RootWindow(display, screen);
    const Rectangle<int> screenArea(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    const auto visible = area.getIntersection(screenArea);

    // The windows to keep out, as the root's children that hold them. With nothing to share or
    // exclude there are none, and the window tree is not asked for.
    const bool listWindows = !windowsToShare.empty() || !alwaysExclude.empty();
    const auto topLevels = listWindows ? mappedTopLevels(display) : std::vector<TopLevel>();
    std::vector<void*> overlapping, shared, excluded;
    for (auto it = topLevels.rbegin(); it != topLevels.rend(); ++it)
        if (it->outer.intersects(area))
            overlapping.push_back(handleOf(it->window));
    bool ok = true;
    for (auto* window : windowsToShare)
    {
        const ::Window top = rootChildOf(display, xWindow(window));
        if (top == None)
            ok = false; // a shared window that is gone: no picture of it can be made
        else
            shared.push_back(handleOf(top));
    }
    for (auto* window : alwaysExclude)
        if (const ::Window top = rootChildOf(display, xWindow(window)); top != None)
            excluded.push_back(handleOf(top));
    if (!ok)
        return false;
    auto leaveOut = windowsToLeaveOut(overlapping, shared, excluded);
    leaveOut.erase(std::remove_if(leaveOut.begin(), leaveOut.end(), [&](void* w) { return !contains(overlapping, w); }),
                   leaveOut.end());
    if (listWindows)
        trap.reset();

    const bool compose = !leaveOut.empty() && canCompose;
    // Without composing, the program's own windows among them are hidden for the moment of the
    // capture; other applications' windows stay where they are.
    std::vector<::Window> hidden;
    if (!leaveOut.empty() && !compose)
    {
        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        {
            auto* own = ComponentPeer::getPeer(i)->getNativeHandle();
            if (own != nullptr && contains(leaveOut, handleOf(rootChildOf(display, xWindow(own))))
                && XUnmapWindow(display, xWindow(own)))
                hidden.push_back(xWindow(own));
        }
        XSync(display, False);
    }

    // The grab: straight into the shared-memory image when the whole area is on the screen.
    RawPicture picture;
    if (visible == area && visible.getWidth() > 0)
    {
        if (auto* image = m_impl->segmentFor(display, area.getWidth(), area.getHeight());
            image != nullptr && isBgrx(*image))
        {
            if (XShmGetImage(display, root, image, area.getX(), area.getY(), AllPlanes) && !trap.failed())
                picture = { reinterpret_cast<const uint8*>(image->data), image->width, image->height,
                            image->bytes_per_line };
            else
            {
                // The server refused the shared image: from now on the plain way.
                m_impl->fallBack("XShmGetImage failed");
                trap.reset();
            }
        }
    }
    if (!picture.isValid())
    {
        const int stride = area.getWidth() * 4;
        auto* pixels = m_impl->heapFor((size_t) stride * (size_t) area.getHeight());
        if (visible != area)
            std::memset(pixels, 0, (size_t) stride * (size_t) area.getHeight());
        if (!visible.isEmpty())
        {
            XImage* image = XGetImage(display, root, visible.getX(), visible.getY(), (unsigned) visible.getWidth(),
                                      (unsigned) visible.getHeight(), AllPlanes, ZPixmap);
            if (image != nullptr && isBgrx(*image))
                copyRows(*image, pixels, stride, visible.getX() - area.getX(), visible.getY() - area.getY());
            else
                ok = false;
            if (image != nullptr)
                XDestroyImage(image);
        }
        picture = { pixels, area.getWidth(), area.getHeight(), stride };
    }

    for (auto window : hidden)
        XMapWindow(display, window);

    if (ok && compose)
    {
        // The covered parts are painted again from the windows below, bottom first.
        static bool redirected = false;
        if (!redirected)
        {
            // Automatic: the server keeps showing the windows as before, and keeps each one's
            // contents in a pixmap of its own.
            XCompositeRedirectSubwindows(display, root, CompositeRedirectAutomatic);
            redirected = true;
        }
        RectangleList<int> covered;
        for (const auto& top : topLevels)
            if (contains(leaveOut, handleOf(top.window)))
                covered.addWithoutMerging(top.outer.getIntersection(area));
        covered.consolidate();
        auto* pixels = const_cast<uint8*>(picture.pixels);
        for (const auto& part : covered)
        {
            for (int row = part.getY(); row < part.getBottom(); ++row)
                std::memset(pixels + (size_t) (row - area.getY()) * (size_t) picture.lineStride
                                + (size_t) (part.getX() - area.getX()) * 4,
                            0, (size_t) part.getWidth() * 4);
            for (const auto& top : topLevels)
            {
                if (contains(leaveOut, handleOf(top.window)))
                    continue;
                const auto piece = top.outer.getIntersection(part);
                if (piece.isEmpty())
                    continue;
                const Pixmap pixmap = XCompositeNameWindowPixmap(display, top.window);
                XImage* image =
                    XGetImage(display, pixmap, piece.getX() - top.outer.getX(), piece.getY() - top.outer.getY(),
                              (unsigned) piece.getWidth(), (unsigned) piece.getHeight(), AllPlanes, ZPixmap);
                if (image != nullptr && isBgrx(*image))
                    copyRows(*image, pixels, picture.lineStride, piece.getX() - area.getX(),
                             piece.getY() - area.getY());
                else
                    ok = false; // the window went away, or holds pixels of another layout
                if (image != nullptr)
                    XDestroyImage(image);
                XFreePixmap(display, pixmap);
            }
        }
    }
    ok = ok && !trap.failed();
    if (ok)
        m_picture = picture;
    return ok;
}
} // namespace tavesk::platform
