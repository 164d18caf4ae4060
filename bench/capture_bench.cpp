// The sharing side's screen capture against the X call it stands on, in one run, on the display in
// $DISPLAY: a 1920x1080 capture of the screen (the message thread's part, and the hand-over into
// the engine's picture on the sync thread) against XShmGetImage by hand into a segment of its own,
// and the cost of a frame that leaves windows out by composing (one window above the shared one,
// one of the program's own on top).
#include "sync/CaptureImage.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

using namespace juce;
using namespace tavesk;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int width = 1920, height = 1080, frames = 20;

double millisecondsOf(const std::function<void()>& work, int rounds)
{
    // The best of the rounds: what the code costs, with the least of the machine's other load in it.
    double best = 1e30;
    for (int round = 0; round < rounds; ++round)
    {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best / frames;
}

// A round of frames of each, the order turned every round, so that neither side is always the one
// measured first; the best round of each.
std::pair<double, double> alternating(const std::function<void()>& first, const std::function<void()>& second,
                                      int rounds)
{
    double bestFirst = 1e30, bestSecond = 1e30;
    for (int round = 0; round < rounds; ++round)
    {
        if (round % 2 == 0)
            bestFirst = std::min(bestFirst, millisecondsOf(first, 1));
        bestSecond = std::min(bestSecond, millisecondsOf(second, 1));
        if (round % 2 == 1)
            bestFirst = std::min(bestFirst, millisecondsOf(first, 1));
    }
    return { bestFirst, bestSecond };
}

unsigned long solidWindow(::Display* display, int x, int y, int w, int h, unsigned long rgb)
{
    XSetWindowAttributes attributes {};
    attributes.background_pixel = rgb;
    attributes.override_redirect = True;
    const auto window =
        XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned) w, (unsigned) h, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

struct OwnWindow : Component
{
    OwnWindow()
    {
        setOpaque(true);
        setBounds(500, 400, 64, 64);
        addToDesktop(ComponentPeer::windowIsTemporary);
        setVisible(true);
    }
    ~OwnWindow() override { removeFromDesktop(); }
    void paint(Graphics& g) override { g.fillAll(Colours::orange); }
};
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ScopedJuceInitialiser_GUI framework;
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::printf("capture    no X display: nothing measured\n");
        return 0;
    }
    const Rectangle<int> area(0, 0, std::min(width, DisplayWidth(display, DefaultScreen(display))),
                              std::min(height, DisplayHeight(display, DefaultScreen(display))));

    // By hand: one shared-memory image of the area, read from the root window each frame.
    XShmSegmentInfo segment {};
    const int screen = DefaultScreen(display);
    XImage* image =
        XShmCreateImage(display, DefaultVisual(display, screen), (unsigned) DefaultDepth(display, screen), ZPixmap,
                        nullptr, &segment, (unsigned) area.getWidth(), (unsigned) area.getHeight());
    segment.shmid = shmget(IPC_PRIVATE, (size_t) image->bytes_per_line * (size_t) image->height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    CaptureImage capture(area.getWidth(), area.getHeight());
    const auto [byHandMs, engineMs] =
        alternating([&] { XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes); },
                    [&] { capture.captureScreen(area, {}, {}, false); }, rounds);
    const double handOverMs = millisecondsOf(
                                  [&]
                                  {
                                      capture.captureScreen(area, {}, {}, false);
                                      capture.copyMagnifierImage();
                                  },
                                  rounds)
                              - engineMs;

    // Composing: a shared window across most of the screen, another application's window above
    // it and one of the program's own on top; both are painted over from what lies below.
    const auto shared = solidWindow(display, 100, 100, 1600, 800, 0x3366cc);
    solidWindow(display, 300, 300, 400, 300, 0x22aa22);
    OwnWindow own;
    MessageManager::getInstance()->runDispatchLoopUntil(300);
    const Array<void*> share { (void*) (pointer_sized_uint) shared };
    const Array<void*> exclude { own.getPeer()->getNativeHandle() };
    capture.captureScreen(area, share, exclude, false); // the first one redirects the windows
    const double composeMs = millisecondsOf([&] { capture.captureScreen(area, share, exclude, false); }, rounds);
    const double hideMs = millisecondsOf([&] { capture.captureScreen(area, {}, exclude, true); }, rounds);

    std::printf("   the area: %dx%d of the root window; best of %d rounds of %d frames\n", area.getWidth(),
                area.getHeight(), rounds, frames);
    std::printf("capture    ratio    %8.2f        (XShmGetImage by hand / capture of the area, nothing left out, "
                "alternated; above 1: engine faster; target at least 0.83)\n",
                byHandMs / engineMs);
    std::printf("capture    engine   %8.2f ms a frame   by hand %8.2f ms a frame\n", engineMs, byHandMs);
    std::printf("hand-over  engine   %8.2f ms a frame   (into the engine's picture, opaque, on the sync thread)\n",
                handOverMs);
    std::printf("compose    engine   %8.2f ms a frame   (two windows left out: 400x300 and 64x64 pixels painted "
                "again)\n",
                composeMs);
    std::printf("hide       engine   %8.2f ms a frame   (the own window unmapped for the capture)\n", hideMs);

    XShmDetach(display, &segment);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return 0;
}
