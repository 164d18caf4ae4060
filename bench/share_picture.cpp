// The two ends of the screen-share benchmark, as a user sees them on the X server: an animation on
// the sharer's screen and a reader of the viewer's screen, both stamping what they see with
// CLOCK_MONOTONIC (one clock for all the processes of the machine).
//
//   tavesk_bench_share_picture animate X Y WIDTH HEIGHT [FPS]
//   tavesk_bench_share_picture watch
//
// "animate" shows a window at X,Y of WIDTH x HEIGHT above the others (without a window manager's
// frame), draws one still picture with the frame number 0 and prints "ready". A line "run" on
// standard input starts the animation: FPS new pictures a second (30 by default), each of which
// changes every pixel of the window; "stop" keeps the last one. The frame number is drawn as a
// pixel code at the first point inside the window whose coordinates are multiples of 128, so that
// it lies within one block of the share's grid and reaches the viewer whole. For each picture it
// prints "drawn T N" once the X server has it (T in seconds), and "stopped N" on "stop".
//
// "watch" looks for the pixel code anywhere on its screen, prints "found X Y" where it is, then
// reads it about every 2 ms and prints "seen T N" each time the number changes. When no code could
// be read for 3 s it prints "lost" and looks again.
//
// Both end when their standard input closes. Exit code 1 when the display is missing or is not a
// 24-bit true-colour one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The pixel code: 5 rows of 8 squares of 16 pixels, white for 1 and black for 0, the leftmost the
// highest bit. Row 0 is a fixed marker to find the code by, rows 1 and 3 the low and high byte of
// the number, rows 2 and 4 their complements, so that a code spoiled by the share's coding or read
// half drawn is not taken for a number. Squares of 16 pixels at a block's corner are whole coding
// units of the share's picture coder, which keeps them black and white at its lowest quality.
constexpr int square = 16, columns = 8, rows = 5;
constexpr int codeWidth = square * columns, codeHeight = square * rows;
constexpr unsigned marker = 0xb2;
constexpr int gridSize = 128;

unsigned codeRow(int row, unsigned number)
{
    switch (row)
    {
        case 0:
            return marker;
        case 1:
            return number & 0xffu;
        case 2:
            return ~number & 0xffu;
        case 3:
            return (number >> 8) & 0xffu;
        default:
            return ~(number >> 8) & 0xffu;
    }
}

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec / 1e9;
}

timespec interval(double seconds)
{
    seconds = seconds > 0 ? seconds : 0;
    timespec t {};
    t.tv_sec = (time_t) seconds;
    t.tv_nsec = (long) ((seconds - (double) t.tv_sec) * 1e9);
    return t;
}

// Reads what arrived on standard input without blocking; false at its end. Whole lines go to the
// handler.
template <typename Handler>
bool readCommands(std::string& pending, Handler&& handle)
{
    char buffer[256];
    const auto n = read(0, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    pending.append(buffer, (size_t) n);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
    {
        handle(pending.substr(0, end));
        pending.erase(0, end + 1);
    }
    return true;
}

bool isTrueColour24(Display* display)
{
    const auto* visual = DefaultVisual(display, DefaultScreen(display));
    return DefaultDepth(display, DefaultScreen(display)) == 24 && visual->red_mask == 0xff0000
           && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
}

uint32_t mix(uint32_t a)
{
    a ^= a >> 16;
    a *= 0x7feb352du;
    a ^= a >> 15;
    a *= 0x846ca68bu;
    return a ^ (a >> 16);
}

class Animation
{
public:
    Animation(Display* display, int x, int y, int width, int height)
        : m_display(display), m_width(width), m_height(height), m_pixels((size_t) width * (size_t) height)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = 0;
        m_window =
            XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned) width, (unsigned) height, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XSelectInput(display, m_window, ExposureMask);
        m_gc = XCreateGC(display, m_window, 0, nullptr);
        m_image =
            XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(m_pixels.data()), (unsigned) width, (unsigned) height, 32, width * 4);
        makeText();
        m_codeX = (x + gridSize - 1) / gridSize * gridSize - x;
        m_codeY = (y + gridSize - 1) / gridSize * gridSize - y;
        XMapRaised(display, m_window);
        XSync(display, False);
    }

    ~Animation()
    {
        m_image->data = nullptr; // the pixels are ours
        XDestroyImage(m_image);
        XFreeGC(m_display, m_gc);
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }

    bool fits() const { return m_codeX + codeWidth <= m_width && m_codeY + codeHeight <= m_height; }

    // A new picture for frame n: colour gradients that move each frame, under lines of "text" that
    // scroll up two pixels a frame, like a page being read; then the code of n.
    void draw(unsigned n)
    {
        for (int y = 0; y < m_height; ++y)
        {
            auto* row = m_pixels.data() + (size_t) y * (size_t) m_width;
            const auto* text = m_text.data() + ((size_t) y + 2 * (size_t) n) % pageRows * (size_t) m_width;
            for (int x = 0; x < m_width; ++x)
            {
                const auto r = ((unsigned) x + 3 * n) & 0xffu;
                const auto g = ((unsigned) y * 2 + 5 * n) & 0xffu;
                const auto b = ((unsigned) (x + y) / 2 + 7 * n) & 0xffu;
                row[x] = text[x] != 0 ? 0x202020u : (r << 16) | (g << 8) | b;
            }
        }
        for (int r = 0; r < rows; ++r)
        {
            const auto bits = codeRow(r, n);
            for (int c = 0; c < columns; ++c)
            {
                const uint32_t colour = ((bits >> (columns - 1 - c)) & 1u) != 0 ? 0xffffff : 0;
                for (int y = 0; y < square; ++y)
                {
                    auto* p = m_pixels.data() + (size_t) (m_codeY + r * square + y) * (size_t) m_width
                              + (size_t) (m_codeX + c * square);
                    std::fill(p, p + square, colour);
                }
            }
        }
        show();
    }

    // The picture once more, in one request, and back once the server has drawn it. Raised first,
    // as the window manager may have put a window it raised above this one.
    void show()
    {
        XRaiseWindow(m_display, m_window);
        XPutImage(m_display, m_window, m_gc, m_image, 0, 0, 0, 0, (unsigned) m_width, (unsigned) m_height);
        XSync(m_display, False);
    }

    // Redraws after an exposure; the window stays above the program's, but a menu can pass over it.
    void handleEvents()
    {
        bool exposed = false;
        while (XPending(m_display) > 0)
        {
            XEvent event;
            XNextEvent(m_display, &event);
            exposed = exposed || event.type == Expose;
        }
        if (exposed)
            show();
    }

private:
    // The "text": lines of 18 pixels, in each words of 2 to 9 glyph cells of 7 pixels, each glyph a
    // pattern of its own; a page taller than the window, which scrolls through it round and round.
    static constexpr unsigned pageRows = 18 * 256;

    void makeText()
    {
        m_text.assign((size_t) pageRows * (size_t) m_width, 0);
        for (unsigned y = 0; y < pageRows; ++y)
        {
            const auto line = y / 18, inLine = y % 18;
            if (inLine < 3 || inLine >= 14)
                continue;
            for (int x = 0; x < m_width; ++x)
            {
                const auto cell = (unsigned) x / 7;
                const bool inWord = cell % 10 < 2 + mix(line * 7919u + cell / 10) % 8;
                m_text[(size_t) y * (size_t) m_width + (size_t) x] =
                    inWord && (mix(line * 131u + cell * 31u + inLine * 7u + (unsigned) x % 7) & 3u) != 0;
            }
        }
    }

    Display* m_display;
    int m_width, m_height;
    std::vector<uint32_t> m_pixels;
    std::vector<uint8_t> m_text;
    Window m_window = 0;
    GC m_gc = nullptr;
    XImage* m_image = nullptr;
    int m_codeX = 0, m_codeY = 0;
};

int animate(Display* display, int x, int y, int width, int height, double fps)
{
    Animation animation(display, x, y, width, height);
    if (!animation.fits())
    {
        std::fprintf(stderr, "animate: the window holds no 128-pixel grid point with room for the code\n");
        return 2;
    }
    unsigned number = 0;
    const auto drawn = [&]
    {
        animation.draw(number);
        std::printf("drawn %.6f %u\n", now(), number);
        std::fflush(stdout);
    };
    drawn();
    std::printf("ready\n");
    std::fflush(stdout);

    const double period = 1.0 / fps;
    bool running = false;
    double next = 0;
    std::string pending;
    for (;;)
    {
        pollfd watched[2] = { { 0, POLLIN, 0 }, { ConnectionNumber(display), POLLIN, 0 } };
        const auto timeout = interval(next - now());
        if (ppoll(watched, 2, running ? &timeout : nullptr, nullptr) < 0)
            continue;
        if ((watched[0].revents & (POLLIN | POLLHUP)) != 0)
        {
            const bool open = readCommands(pending,
                                           [&](const std::string& command)
                                           {
                                               if (command == "run" && !running)
                                               {
                                                   running = true;
                                                   next = now();
                                               }
                                               else if (command == "stop" && running)
                                               {
                                                   running = false;
                                                   std::printf("stopped %u\n", number);
                                                   std::fflush(stdout);
                                               }
                                           });
            if (!open)
                return 0;
        }
        animation.handleEvents();
        if (running && now() >= next)
        {
            ++number;
            drawn();
            // On time from the start; a picture that came late moves the ones after it rather
            // than bringing a burst to catch up.
            next += period;
            if (next < now())
                next = now() + period;
        }
    }
}

// Reads the code at its top-left corner (x, y) of a picture of 32-bit pixels, at the middle of each
// square; a square that is neither clearly white nor clearly black spoils it.
std::optional<unsigned> readCode(const XImage* image, int x, int y)
{
    unsigned found[rows] = {};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const auto offset = (ptrdiff_t) (y + r * square + square / 2) * image->bytes_per_line
                                + (ptrdiff_t) (x + c * square + square / 2) * 4;
            const auto* p = reinterpret_cast<const uint8_t*>(image->data + offset);
            const int level = (p[0] + p[1] + p[2]) / 3;
            if (level > 85 && level < 170)
                return std::nullopt;
            found[r] = found[r] << 1 | (level >= 170 ? 1u : 0u);
            // The marker's first squares tell most other places from the code without reading on.
            if (r == 0 && found[r] != marker >> (columns - 1 - c))
                return std::nullopt;
        }
    if (found[1] != (~found[2] & 0xffu) || found[3] != (~found[4] & 0xffu))
        return std::nullopt;
    return found[3] << 8 | found[1];
}

class Watch
{
public:
    explicit Watch(Display* display)
        : m_display(display),
          m_root(DefaultRootWindow(display)),
          m_width(DisplayWidth(display, DefaultScreen(display))),
          m_height(DisplayHeight(display, DefaultScreen(display)))
    {
    }

    // The code's corner on the screen: the middle of the places where it reads, so that each
    // sample lies well inside its square.
    bool search()
    {
        auto* image = XGetImage(m_display, m_root, 0, 0, (unsigned) m_width, (unsigned) m_height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        bool found = false;
        for (int y = 0; y + codeHeight <= m_height && !found; ++y)
            for (int x = 0; x + codeWidth <= m_width && !found; ++x)
            {
                if (!readCode(image, x, y))
                    continue;
                int sumX = 0, sumY = 0, count = 0;
                for (int dy = 0; dy < square && y + dy + codeHeight <= m_height; ++dy)
                    for (int dx = 1 - square; dx < square; ++dx)
                        if (x + dx >= 0 && x + dx + codeWidth <= m_width && readCode(image, x + dx, y + dy))
                        {
                            sumX += x + dx;
                            sumY += y + dy;
                            ++count;
                        }
                m_x = (sumX + count / 2) / count;
                m_y = (sumY + count / 2) / count;
                found = true;
            }
        XDestroyImage(image);
        return found;
    }

    std::optional<unsigned> read()
    {
        auto* image = XGetImage(m_display, m_root, m_x, m_y, codeWidth, codeHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return std::nullopt;
        const auto code = readCode(image, 0, 0);
        XDestroyImage(image);
        return code;
    }

    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    Display* m_display;
    Window m_root;
    int m_width, m_height;
    int m_x = 0, m_y = 0;
};

bool inputOpen(std::string& pending)
{
    pollfd input { 0, POLLIN, 0 };
    if (poll(&input, 1, 0) <= 0 || (input.revents & (POLLIN | POLLHUP)) == 0)
        return true;
    return readCommands(pending, [](const std::string&) {});
}

int watch(Display* display)
{
    Watch watch(display);
    std::string pending;
    for (;;)
    {
        while (!watch.search())
        {
            if (!inputOpen(pending))
                return 0;
            const auto pause = interval(0.25);
            nanosleep(&pause, nullptr);
        }
        std::printf("found %d %d\n", watch.x(), watch.y());
        std::fflush(stdout);
        std::optional<unsigned> last;
        auto lastRead = now();
        while (now() - lastRead < 3.0)
        {
            if (!inputOpen(pending))
                return 0;
            if (const auto code = watch.read())
            {
                const auto seen = now();
                lastRead = seen;
                if (code != last)
                {
                    std::printf("seen %.6f %u\n", seen, *code);
                    std::fflush(stdout);
                    last = code;
                }
            }
            const auto pause = interval(0.002);
            nanosleep(&pause, nullptr);
        }
        std::printf("lost\n");
        std::fflush(stdout);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "animate" && (argc == 6 || argc == 7)) && !(mode == "watch" && argc == 2))
    {
        std::fprintf(stderr, "usage: %s animate X Y WIDTH HEIGHT [FPS] | watch\n", argv[0]);
        return 2;
    }
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr || !isTrueColour24(display))
    {
        std::fprintf(stderr, "%s: needs a 24-bit true-colour display in $DISPLAY\n", argv[0]);
        return 1;
    }
    const int result = mode == "watch" ? watch(display)
                                       : animate(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                                 std::atoi(argv[5]), argc == 7 ? std::atof(argv[6]) : 30.0);
    XCloseDisplay(display);
    return result;
}
