// The browser engine against the test peer's pages: time from goToURL to the first screencast
// frame of a static page (cold, then warm), frames per second of an animating page, and
// chromium's own headless screenshot of the same static page in the same run.
#include "browser/WebBrowserComponent.h"
#include "browser/WebView2.h"
#include "peer/TestPeer.h"
#include "devtools/ChromiumProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace juce;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int width = 1280, height = 720;
constexpr int warmRounds = 5, screenshotRounds = 3;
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

class Browser : public WebBrowserComponent
{
public:
    Browser() : WebBrowserComponent({ "--disable-gpu" }, "92.0.902.0") {}
    void cookieReceived(const String&, const String&, const String&) override {}
};

class Bench
{
public:
    explicit Bench(const std::string& base) : m_base(base)
    {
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

        // Counts every frame and notes when one of the static page's colour first arrives, keeping the
        // engine's own handling of the frame.
        auto* view = engine()->getWebView();
        auto engineHandler = view->onFrame;
        view->onFrame = [this, engineHandler](const Image& frame)
        {
            ++m_frames;
            if (m_waitingForStatic && frame.isValid()
                && near(frame.getPixelAt(frame.getWidth() / 2, frame.getHeight() / 2), staticColour))
            {
                m_waitingForStatic = false;
                m_staticFrameAt = Clock::now();
            }
            engineHandler(frame);
        };
    }

    WebBrowserComponent::WebView2* engine() const { return m_browser->getWebView2(); }

    // goToURL to the first frame that shows the static page.
    double navigateToStatic()
    {
        m_waitingForStatic = true;
        const auto start = Clock::now();
        m_browser->goToURL(m_base + "/static");
        if (!runUntil([this] { return !m_waitingForStatic; }, 30000))
            fail("no frame of the static page came");
        return ms(start, m_staticFrameAt);
    }

    // Leaves the static page, so the next navigation paints it anew.
    void navigateAway()
    {
        m_waitingForStatic = false;
        m_browser->goToURL(m_base + "/animate");
        const auto frames = m_frames;
        runUntil([&] { return m_frames > frames + 5; }, 10000);
    }

    double animatingFramesPerSecond()
    {
        m_browser->goToURL(m_base + "/animate");
        // Let the page load and the animation settle before counting.
        const auto settled = m_frames;
        if (!runUntil([&] { return m_frames > settled + 10; }, 30000))
            fail("the animating page sends no frames");
        const auto first = m_frames;
        const auto start = Clock::now();
        runUntil([&] { return ms(start, Clock::now()) >= animationSeconds * 1000.0; }, 60000);
        return (double) (m_frames - first) / (ms(start, Clock::now()) / 1000.0);
    }

    double startupMs = 0;

private:
    std::string m_base;
    std::unique_ptr<Browser> m_browser;
    int64 m_frames = 0;
    bool m_waitingForStatic = false;
    Clock::time_point m_staticFrameAt;
};

double screenshotMs(const File& chromium, const std::string& url)
{
    TemporaryFile profile;
    const auto folder = profile.getFile();
    folder.createDirectory();
    const auto shot = folder.getChildFile("shot.png");
    const auto command = chromium.getFullPathName().quoted('\'')
                         + " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                           " --disable-component-update --disable-sync --user-data-dir="
                         + folder.getFullPathName().quoted('\'')
                         + " --screenshot=" + shot.getFullPathName().quoted('\'') + " --window-size=" + String(width)
                         + "," + String(height) + " " + String(url).quoted('\'') + " >/dev/null 2>&1";
    const auto start = Clock::now();
    const auto status = std::system(command.toRawUTF8());
    const auto took = ms(start, Clock::now());
    if (status != 0 || !shot.existsAsFile())
        fail("chromium's screenshot failed");
    folder.deleteRecursively();
    return took;
}
} // namespace

int main()
{
    ScopedJuceInitialiser_GUI juce;
    const auto chromium = devtools::findChromiumExecutable();
    if (chromium == File())
        fail("chromium is not installed");

    // A profile of the run's own, so the benchmark neither reads nor leaves the user's.
    TemporaryFile dataHome;
    dataHome.getFile().createDirectory();
    ::setenv("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);

    auto peer = tavesk::test::TestPeer::start();
    peer->loadScenario(std::string(R"({"pages":{"/static":{"body":)") + JSON::toString(staticPage).toStdString()
                       + R"(},"/animate":{"body":)" + JSON::toString(animatingPage).toStdString() + "}}}");
    // Plain HTTP on both sides keeps TLS out of the comparison.
    const auto base = peer->httpUrl();

    double cold = 0, fps = 0, startup = 0;
    std::vector<double> warm;
    {
        Bench bench(base);
        startup = bench.startupMs;
        cold = bench.navigateToStatic();
        for (int i = 0; i < warmRounds; ++i)
        {
            bench.navigateAway();
            warm.push_back(bench.navigateToStatic());
        }
        fps = bench.animatingFramesPerSecond();
    }

    std::vector<double> shots;
    for (int i = 0; i < screenshotRounds; ++i)
        shots.push_back(screenshotMs(chromium, base + "/static"));

    const auto warmMedian = median(warm), shotMedian = median(shots);
    std::printf("browser    start    %8.1f ms  (component created to view ready, browser started)\n", startup);
    std::printf("first frame cold    %8.1f ms  (goToURL to first frame of the static page, first navigation)\n", cold);
    std::printf("first frame warm    %8.1f ms  (median of %d)\n", warmMedian, warmRounds);
    std::printf("chromium screenshot %8.1f ms  (headless --screenshot, whole process, median of %d)\n", shotMedian,
                screenshotRounds);
    std::printf("ratio      warm     %8.3f     (tavesk's warm first frame / chromium's screenshot)\n",
                warmMedian / shotMedian);
    std::printf("ratio      cold     %8.3f     (tavesk's start + cold first frame / chromium's screenshot)\n",
                (startup + cold) / shotMedian);
    std::printf("animation  tavesk   %8.1f frames/s  (requestAnimationFrame page, %.0f s, %dx%d)\n", fps,
                animationSeconds, width, height);
    return 0;
}
