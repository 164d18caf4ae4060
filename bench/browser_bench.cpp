// The browser engine against the test peer's pages, timed to what is painted on the screen. Like
// for like, each timed to its picture of the page: a fresh browser started and its first page on the
// screen, against chromium's own headless screenshot of the same page (a process: start, fresh
// profile, load, until the PNG is written whole; its exit after that is not counted) in the same
// run. Beside it: a navigation inside the running browser, and the paints per second of an
// animating page. Then the two engines side by side, each timed to the moment the X server shows
// the page (the second engine's page is a window of its helper, which our paints do not see): the
// WebKitGTK engine, with chromium hidden from the program, against the DevTools engine.
#include "browser/WebBrowserComponent.h"
#include "browser/WebView2.h"
#include "peer/TestPeer.h"
#include "devtools/ChromiumProcess.h"
#include "devtools/WebKitHelper.h"
#include "browser/ScreenPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace juce;
using namespace tavesk;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int width = 1280, height = 720;
constexpr int warmRounds = 5, coldRounds = 3;
constexpr double animationSeconds = 5.0;

// A colour no blank or default page has, so its first frame is told apart from the page before.
const Colour staticColour(0xff, 0x33, 0x99);
const char* const staticPage =
    "<!DOCTYPE html><html><head><title>Static</title></head>"
    "<body style='margin:0;background:#ff3399'><p style='font:24px sans-serif'>A static page</p></body></html>";
const char* const animatingPage =
    "<!DOCTYPE html><html><head><title>Animating</title></head><body style='margin:0'><script>"
    "var n = 0; function step() { n = (n + 1) % 256; document.body.style.background = 'rgb(' + n + ',80,' + (255 - n) + ')';"
    " requestAnimationFrame(step); } requestAnimationFrame(step);</script></body></html>";

// Frames come as JPEG, so colours are only close to what the page set.
bool near(Colour a, Colour b)
{
    return std::abs(a.getRed() - b.getRed()) < 24 && std::abs(a.getGreen() - b.getGreen()) < 24
           && std::abs(a.getBlue() - b.getBlue()) < 24;
}

bool runUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

void fail(const char* what)
{
    std::fprintf(stderr, "browser bench: %s\n", what);
    std::exit(1);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The centre of the view's area on the screen shows the static page's colour.
bool staticOnScreen()
{
    const auto pixels = tavesk::test::screenPixels(width / 2, height / 2, 1, 1);
    return !pixels.empty() && near(Colour(0xff000000 | pixels[0]), staticColour);
}

// Counts the window's paints: the page view is painted as part of every paint of its top-level
// component, which ends with paintOverChildren.
class Browser : public WebBrowserComponent
{
public:
    Browser() : WebBrowserComponent({ "--disable-gpu" }, "92.0.902.0", nullptr) {}
    void cookieReceived(const String&, const String&, const String&) override {}

    void paintOverChildren(Graphics&) override
    {
        ++paints;
        if (onPaint)
            onPaint();
    }

    int64 paints = 0;
    std::function<void()> onPaint;
};

class Bench
{
public:
    explicit Bench(const std::string& base) : m_base(base)
    {
        // The window of the run before may still show the page for a moment.
        runUntil([] { return !staticOnScreen(); }, 5000);
        const auto created = Clock::now();
        m_browser = std::make_unique<Browser>();
        if (!m_browser->isWebView2Chosen())
            fail("the browser engine was not chosen");
        m_browser->setBounds(0, 0, width, height);
        m_browser->addToDesktop(0);
        m_browser->setVisible(true);
        if (!runUntil([this] { return engine()->getWebView() != nullptr || engine()->hasFailed(); }, 30000)
            || engine()->hasFailed())
            fail("the browser view did not come up");
        startupMs = ms(created, Clock::now());

        // Counts every frame handed to the view and notes when one of the static page's colour
        // arrives, keeping the engine's own handling of the frame; the paint after it shows the page.
        auto* view = engine()->getWebView();
        auto engineHandler = view->onFrame;
        view->onFrame = [this, engineHandler](const Image& frame)
        {
            ++m_frames;
            if (m_waitingForStatic && frame.isValid()
                && near(frame.getPixelAt(frame.getWidth() / 2, frame.getHeight() / 2), staticColour))
            {
                m_waitingForStatic = false;
                m_staticFrameArrived = true;
            }
            engineHandler(frame);
        };
        m_browser->onPaint = [this]
        {
            if (m_staticFrameArrived)
            {
                m_staticFrameArrived = false;
                m_staticPaintedAt = Clock::now();
                m_staticPainted = true;
            }
        };
    }

    WebBrowserComponent::WebView2* engine() const { return m_browser->getWebView2(); }

    // goToURL to the first paint that shows the static page; with toScreen, also to the page on the
    // screen (onScreenMs).
    double navigateToStatic(bool toScreen = false)
    {
        m_waitingForStatic = true;
        m_staticPainted = false;
        const auto start = Clock::now();
        m_browser->goToURL(m_base + "/static");
        if (!runUntil([this] { return m_staticPainted; }, 30000))
            fail("the static page was not painted");
        if (toScreen)
        {
            if (!runUntil(staticOnScreen, 30000))
                fail("the static page did not show");
            onScreenMs = ms(start, Clock::now());
        }
        return ms(start, m_staticPaintedAt);
    }

    // Leaves the static page, so the next navigation paints it anew.
    void navigateAway()
    {
        m_waitingForStatic = false;
        m_browser->goToURL(m_base + "/animate");
        const auto frames = m_frames;
        runUntil([&] { return m_frames > frames + 5; }, 10000);
    }

    // Paints and frames per second while the animating page runs.
    std::pair<double, double> animatingRates()
    {
        m_browser->goToURL(m_base + "/animate");
        // Let the page load and the animation settle before counting.
        const auto settled = m_frames;
        if (!runUntil([&] { return m_frames > settled + 10; }, 30000))
            fail("the animating page sends no frames");
        const auto firstFrame = m_frames, firstPaint = m_browser->paints;
        const auto firstSkipped = engine()->getFramesSkipped();
        const auto firstLate = engine()->getWebView()->getFramesOutOfOrder();
        const auto start = Clock::now();
        runUntil([&] { return ms(start, Clock::now()) >= animationSeconds * 1000.0; }, 60000);
        const double seconds = ms(start, Clock::now()) / 1000.0;
        skipped = engine()->getFramesSkipped() - firstSkipped;
        late = engine()->getWebView()->getFramesOutOfOrder() - firstLate;
        // Frames received: those handed to the view and those passed over for coming late.
        return { (double) (m_browser->paints - firstPaint) / seconds,
                 (double) (m_frames - firstFrame + late) / seconds };
    }

    double startupMs = 0, onScreenMs = 0;
    int64 skipped = 0, late = 0;

private:
    std::string m_base;
    std::unique_ptr<Browser> m_browser;
    int64 m_frames = 0;
    bool m_waitingForStatic = false, m_staticFrameArrived = false, m_staticPainted = false;
    Clock::time_point m_staticPaintedAt;
};

// A whole PNG ends with its IEND chunk.
bool wholePng(const File& file)
{
    static const char end[] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', (char) 0xae, 0x42, 0x60, (char) 0x82 };
    const auto size = file.getSize();
    if (size < (int64) sizeof end)
        return false;
    FileInputStream in(file);
    char tail[sizeof end] = {};
    return in.openedOk() && in.setPosition(size - (int64) sizeof end) && in.read(tail, sizeof tail) == sizeof tail
           && std::equal(tail, tail + sizeof tail, end);
}

// Process start to the screenshot written whole; chromium's exit after it is waited for, not timed.
double screenshotMs(const File& chromium, const std::string& url)
{
    TemporaryFile profile;
    const auto folder = profile.getFile();
    folder.createDirectory();
    const auto shot = folder.getChildFile("shot.png");
    StringArray arguments { chromium.getFullPathName(),
                            "--headless",
                            "--no-sandbox",
                            "--disable-gpu",
                            "--no-first-run",
                            "--disable-background-networking",
                            "--disable-component-update",
                            "--disable-sync",
                            "--user-data-dir=" + folder.getFullPathName(),
                            "--screenshot=" + shot.getFullPathName(),
                            "--window-size=" + String(width) + "," + String(height),
                            String(url) };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.toRawUTF8()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto start = Clock::now();
    const bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        fail("chromium could not be started");
    int status = 0;
    bool exited = false;
    while (!wholePng(shot))
    {
        if (waitpid(child, &status, WNOHANG) == child)
        {
            exited = true;
            break;
        }
        Thread::sleep(1);
    }
    const auto took = ms(start, Clock::now());
    if (!exited)
        waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !wholePng(shot))
        fail("chromium's screenshot failed");
    folder.deleteRecursively();
    return took;
}
// A profile of its own for each browser started, so every start is a first start, like the
// screenshot's, and the benchmark neither reads nor leaves the user's.
class FreshProfile
{
public:
    FreshProfile()
    {
        m_folder.getFile().createDirectory();
        ::setenv("XDG_DATA_HOME", m_folder.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~FreshProfile() { m_folder.getFile().deleteRecursively(); }

private:
    TemporaryFile m_folder;
};

// A fresh component (with a fresh profile) made to the static page on the screen, its engine's
// start included; with warm, also the median of navigations to it in the running engine.
std::pair<double, double> pageOnScreen(const std::string& base, bool hideChromium, bool warm)
{
    FreshProfile profile;
    TemporaryFile emptyPath;
    emptyPath.getFile().createDirectory();
    const String path = SystemStats::getEnvironmentVariable("PATH", {});
    // The window of the run before may still show the page for a moment.
    runUntil([] { return !staticOnScreen(); }, 5000);
    if (hideChromium)
        ::setenv("PATH", emptyPath.getFile().getFullPathName().toRawUTF8(), 1);
    const auto created = Clock::now();
    auto browser = std::make_unique<Browser>();
    ::setenv("PATH", path.toRawUTF8(), 1);
    if (browser->isUsingInternetExplorer() != hideChromium)
        fail("the engine asked for was not chosen");
    browser->setBounds(0, 0, width, height);
    browser->addToDesktop(0);
    browser->setVisible(true);
    browser->goToURL(base + "/static");
    if (!runUntil(staticOnScreen, 30000))
        fail("the static page did not show");
    const double cold = ms(created, Clock::now());

    std::vector<double> navigations;
    for (int i = 0; warm && i < warmRounds; ++i)
    {
        browser->goToURL(base + "/animate");
        if (!runUntil([] { return !staticOnScreen(); }, 10000))
            fail("the static page stayed");
        const auto start = Clock::now();
        browser->goToURL(base + "/static");
        if (!runUntil(staticOnScreen, 30000))
            fail("the static page did not show again");
        navigations.push_back(ms(start, Clock::now()));
    }
    return { cold, navigations.empty() ? 0.0 : median(navigations) };
}
} // namespace

int main()
{
    ScopedJuceInitialiser_GUI juce;
    const auto chromium = devtools::findChromiumExecutable();
    if (chromium == File())
        fail("chromium is not installed");

    auto peer = tavesk::test::TestPeer::start();
    peer->loadScenario(std::string(R"({"pages":{"/static":{"body":)") + JSON::toString(staticPage).toStdString()
                       + R"(},"/animate":{"body":)" + JSON::toString(animatingPage).toStdString() + "}}}");
    // Plain HTTP on both sides keeps TLS out of the comparison.
    const auto base = peer->httpUrl();

    // Starts and screenshots alternate, so a change in the machine's load weighs on both sides.
    std::vector<double> starts, firsts, onScreen, shots, warm;
    double paintRate = 0, frameRate = 0;
    int64 skippedFrames = 0, lateFrames = 0;
    for (int round = 0; round < coldRounds; ++round)
    {
        {
            FreshProfile profile;
            Bench bench(base);
            starts.push_back(bench.startupMs);
            firsts.push_back(bench.navigateToStatic(true));
            onScreen.push_back(bench.onScreenMs);
            if (round == coldRounds - 1)
            {
                for (int i = 0; i < warmRounds; ++i)
                {
                    bench.navigateAway();
                    warm.push_back(bench.navigateToStatic());
                }
                std::tie(paintRate, frameRate) = bench.animatingRates();
                skippedFrames = bench.skipped;
                lateFrames = bench.late;
            }
        }
        shots.push_back(screenshotMs(chromium, base + "/static"));
    }

    std::vector<double> cold;
    for (size_t i = 0; i < starts.size(); ++i)
        cold.push_back(starts[i] + onScreen[i]);
    const auto coldMedian = median(cold), shotMedian = median(shots);
    std::printf("   tavesk:   a WebBrowserComponent with a fresh profile: browser start, goToURL, the page on the "
                "screen\n");
    std::printf("   chromium: headless --screenshot of the same page with a fresh profile: start, load, the PNG "
                "written whole (its exit after it not counted)\n");
    std::printf("first page ratio    %8.2f     (chromium's time / tavesk's, medians of %d; above 1: tavesk faster)\n",
                shotMedian / coldMedian, coldRounds);
    std::printf("first page tavesk   %8.1f ms  (medians of its parts: browser start %.1f ms, goToURL to first paint "
                "%.1f ms, to the page on the screen %.1f ms)\n",
                coldMedian, median(starts), median(firsts), median(onScreen));
    std::printf("first page chromium %8.1f ms\n", shotMedian);
    std::printf("navigation warm     %8.1f ms  (goToURL to first paint in the running browser, median of %d)\n",
                median(warm), warmRounds);
    std::printf("animation  paints   %8.1f /s    (requestAnimationFrame page, %.0f s, %dx%d; frames received %.1f/s, "
                "passed over unpainted: %lld with more than three waiting, %lld sent after a newer one)\n",
                paintRate, animationSeconds, width, height, frameRate, (long long) skippedFrames,
                (long long) lateFrames);

    // The engines alternate, so a change in the machine's load weighs on both.
    devtools::WebKitHelper::setHelperExecutable(File(TAVESK_WEBKIT_HELPER));
    std::vector<double> primaryCold, secondCold;
    double primaryWarm = 0, secondWarm = 0;
    for (int round = 0; round < coldRounds; ++round)
    {
        const bool last = round == coldRounds - 1;
        const auto [pc, pw] = pageOnScreen(base, false, last);
        const auto [sc, sw] = pageOnScreen(base, true, last);
        primaryCold.push_back(pc);
        secondCold.push_back(sc);
        primaryWarm = pw;
        secondWarm = sw;
    }
    const auto pcMedian = median(primaryCold), scMedian = median(secondCold);
    std::printf(
        "   devtools: a WebBrowserComponent on chromium, fresh profile: start, goToURL, the page on the screen\n");
    std::printf("   webkit:   the same with chromium hidden from the program: the WebKitGTK helper instead\n");
    std::printf("engines first page  %8.2f     (devtools' time / webkit's, medians of %d; above 1: webkit faster)\n",
                pcMedian / scMedian, coldRounds);
    std::printf("engines navigation  %8.2f     (devtools' time / webkit's, medians of %d)\n", primaryWarm / secondWarm,
                warmRounds);
    std::printf("first page devtools %8.1f ms  webkit %8.1f ms  (component made to the page on the screen)\n", pcMedian,
                scMedian);
    std::printf("navigation devtools %8.1f ms  webkit %8.1f ms  (goToURL to the page on the screen)\n", primaryWarm,
                secondWarm);
    return 0;
}
