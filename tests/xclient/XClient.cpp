// tavesk-xclient: a small X client for the tests, standing for another application's window.
//
//   tavesk-xclient LOGFILE [X Y WIDTH HEIGHT]
//
// Opens a window titled "tavesk-xclient" (class "TaveskXClient", _NET_WM_PID its pid) on $DISPLAY, asked for at X, Y
// with that size (default 100, 100, 400 by 300; a window manager may place it otherwise), and
// fills it with a known pattern: four vertical bars of equal width, from the left red (ff0000),
// green (00ff00), blue (0000ff) and white (ffffff). It takes the keyboard focus when it is shown.
//
// Each event it receives becomes one line in LOGFILE, written at once:
//   ready WINDOW X Y WIDTH HEIGHT      the window is shown; its id (decimal) and root rectangle
//   ButtonPress BUTTON ROOTX ROOTY     also ButtonRelease; X's button numbers (4 and 5: the wheel)
//   MotionNotify ROOTX ROOTY
//   KeyPress KEYSYM                    also KeyRelease; the keysym's name at level 0 ("x", "Shift_L")
// It runs until it is killed or its window is closed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
unsigned long colour(Display* display, unsigned short r, unsigned short g, unsigned short b)
{
    XColor c {};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &c);
    return c.pixel;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6)
    {
        std::fprintf(stderr, "usage: %s LOGFILE [X Y WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    FILE* log = std::fopen(argv[1], "w");
    Display* display = XOpenDisplay(nullptr);
    if (log == nullptr || display == nullptr)
        return 1;
    int x = 100, y = 100, width = 400, height = 300;
    if (argc == 6)
    {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        width = std::atoi(argv[4]);
        height = std::atoi(argv[5]);
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, (unsigned) width,
                                              (unsigned) height, 0, 0, WhitePixel(display, screen));
    XSizeHints hints {};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, window, &hints);
    XStoreName(display, window, "tavesk-xclient");
    XClassHint classHint { const_cast<char*>("tavesk-xclient"), const_cast<char*>("TaveskXClient") };
    XSetClassHint(display, window, &classHint);
    const long pid = (long) getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask
                     | StructureNotifyMask);
    XMapWindow(display, window);

    const unsigned long bars[] = { colour(display, 0xffff, 0, 0), colour(display, 0, 0xffff, 0),
                                   colour(display, 0, 0, 0xffff), colour(display, 0xffff, 0xffff, 0xffff) };
    GC gc = XCreateGC(display, window, 0, nullptr);
    bool ready = false;
    for (;;)
    {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type)
        {
            case Expose:
            {
                XWindowAttributes attributes;
                XGetWindowAttributes(display, window, &attributes);
                for (int i = 0; i < 4; ++i)
                {
                    const int left = attributes.width * i / 4, right = attributes.width * (i + 1) / 4;
                    XSetForeground(display, gc, bars[i]);
                    XFillRectangle(display, window, gc, left, 0, (unsigned) (right - left),
                                   (unsigned) attributes.height);
                }
                if (!ready && event.xexpose.count == 0)
                {
                    ready = true;
                    XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    Window child = None;
                    int rootX = 0, rootY = 0;
                    XTranslateCoordinates(display, window, RootWindow(display, screen), 0, 0, &rootX, &rootY, &child);
                    XSync(display, False);
                    std::fprintf(log, "ready %lu %d %d %d %d\n", window, rootX, rootY, attributes.width,
                                 attributes.height);
                }
                break;
            }
            case ButtonPress:
            case ButtonRelease:
                std::fprintf(log, "%s %u %d %d\n", event.type == ButtonPress ? "ButtonPress" : "ButtonRelease",
                             event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
                break;
            case MotionNotify:
                std::fprintf(log, "MotionNotify %d %d\n", event.xmotion.x_root, event.xmotion.y_root);
                break;
            case KeyPress:
            case KeyRelease:
            {
                const KeySym keysym = XLookupKeysym(&event.xkey, 0);
                const char* name = XKeysymToString(keysym);
                std::fprintf(log, "%s %s\n", event.type == KeyPress ? "KeyPress" : "KeyRelease",
                             name != nullptr ? name : "NoSymbol");
                break;
            }
            case ClientMessage:
                if ((Atom) event.xclient.data.l[0] == deleteWindow)
                    return 0;
                break;
            default:
                break;
        }
        std::fflush(log);
    }
}
