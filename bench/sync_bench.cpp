// The screen sync's block engines against the libraries they stand on, in one run, on a synthetic
// 1920x1080 screen (text-like marks on a gradient): changed-block detection against one memcmp of
// the frame, WebP coding of a fully changed frame against the same libwebp calls made by hand, on
// one thread and on the pool, and decoding of a frame's blocks against WebPDecodeBGRA by hand.
#include "platform/SystemInfo.h"
#include "sync/Sync.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace juce;
using namespace tavesk;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int width = 1920, height = 1080;

Image screen(int seed)
{
    Image image(Image::ARGB, width, height, false, SoftwareImageType());
    Image::BitmapData pixels(image, Image::BitmapData::writeOnly);
    std::mt19937 random((unsigned) seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = pixels.getPixelPointer(x, y);
            p[0] = (uint8) (230 - y / 20);
            p[1] = (uint8) (235 - x / 30);
            p[2] = 240;
            p[3] = 255;
        }
    // Lines of glyph-sized marks, as a page of text.
    for (int line = 20; line + 12 < height; line += 18)
        for (int x = 10; x + 8 < width; x += 9)
            if (random() % 5 != 0)
                for (int y = line; y < line + 12; ++y)
                    for (int dx = 0; dx < 7; ++dx)
                        if (random() % 3 == 0)
                        {
                            auto* p = pixels.getPixelPointer(x + dx, y);
                            p[0] = p[1] = p[2] = (uint8) (random() % 60);
                        }
    return image;
}

double millisecondsOf(const std::function<void()>& work, int rounds)
{
    // The best of the rounds: what the code costs, with the least of the machine's other load in it.
    double best = 1e18;
    for (int round = 0; round < rounds; ++round)
    {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// A screen sync whose host only counts what would be sent and copies what the viewer decodes into
// a picture of its own. The thread and the tick do nothing: the frames are run by hand.
class Bench : public SyncHost, public Sync
{
public:
    Bench() : Sync(static_cast<SyncHost&>(*this), "bench") {}
    ~Bench() override { shutdown(); }
    void run() override {}
    void timerCallback() override {}
    void sendMessage(const String&, JsonObject&, const String&) override {}
    void sendText(const String&, std::string&& payload, const String&) override { bytes += payload.size(); }
    SyncIdentity getSyncIdentity() override { return { "sess1", "s1" }; }
    std::atomic<size_t> bytes { 0 };
    std::atomic<int> copies { 0 };

protected:
    bool captureFrame(std::vector<uint8>&) override { return false; }
    bool captureNextFrame() override { return true; }
    void startReceiving(int, Rectangle<int> area, Rectangle<int>) override
    {
        picture = Image(Image::ARGB, area.getWidth(), area.getHeight(), true, SoftwareImageType());
    }
    void stopReceiving() override {}
    void resizeClient(Rectangle<int>, Rectangle<int>) override {}
    void copyRegion(Rectangle<int> area, const Image::BitmapData& pixels) override
    {
        Image::BitmapData into(picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               Image::BitmapData::writeOnly);
        for (int row = 0; row < area.getHeight(); ++row)
            std::memcpy(into.getLinePointer(row), pixels.getLinePointer(row), (size_t) area.getWidth() * 4);
        ++copies;
    }
    bool repaintDirty() override { return true; }
    String readClipboardText() override { return {}; }

private:
    Image picture;
};

// libwebp by hand with the engine's settings: what coding a block costs at the least.
size_t encodeByHand(const uint8* pixels, int w, int h, int stride, float quality)
{
    WebPConfig config;
    WebPConfigPreset(&config, WEBP_PRESET_TEXT, quality);
    config.method = 0;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = w;
    picture.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    WebPPictureImportBGRA(&picture, pixels, stride);
    WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    const auto size = writer.size;
    WebPMemoryWriterClear(&writer);
    return size;
}
} // namespace

int main(int argc, char** argv)
{
    ScopedJuceInitialiser_GUI framework;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The processors this process may use, as the engine counts them (fewer under taskset).
    const int cores = platform::usableCpuCount();
    const auto first = screen(1), second = screen(2);
    const auto grid = syncBlockGrid(width, height);

    // (a) Changed-block detection: the engine's, over the blocks of two equal frames, against one
    // memcmp over the same bytes.
    auto copy = first.createCopy();
    const Image::BitmapData a(first, Image::BitmapData::readOnly), b(copy, Image::BitmapData::readOnly);
    std::vector<BlockPixels> blocks;
    for (const auto& r : grid)
        blocks.push_back({ a.getPixelPointer(r.getX(), r.getY()), a.lineStride, b.getPixelPointer(r.getX(), r.getY()),
                           b.lineStride, r.getWidth(), r.getHeight(), a.pixelStride });
    std::vector<uint8> changed;
    volatile int sink = 0;
    const auto detectBlocks = [&]
    {
        for (int i = 0; i < 20; ++i)
        {
            findChangedBlocks(blocks, changed);
            sink = sink + (int) std::count(changed.begin(), changed.end(), 0);
        }
    };
    const auto detectWhole = [&]
    {
        for (int i = 0; i < 20; ++i)
            sink = sink + std::memcmp(a.data, b.data, (size_t) a.lineStride * height);
    };
    // Taken in turns, so that a change in the machine's load weighs on both alike.
    double blocksMs = 1e18, memcmpMs = 1e18;
    for (int round = 0; round < 4 * rounds; ++round)
    {
        blocksMs = std::min(blocksMs, millisecondsOf(detectBlocks, 1));
        memcmpMs = std::min(memcmpMs, millisecondsOf(detectWhole, 1));
    }

    // (b) Coding a fully changed frame: the engine's frame (compare, copy, code, base64, text) on a
    // pool of one thread and of one per core, against the same libwebp calls by hand on one thread.
    // The three are taken in turns, each first in one round of three, so that a change in the
    // machine's load weighs on all alike.
    // The frame loop's thread codes along with the pool's: a pool of cores - 1 threads gives one
    // coder per core, and the one-thread figure holds the pool's only thread busy while the frame
    // runs, so that the loop's thread codes every block itself.
    struct Coder
    {
        Coder(const Image& picture, int threads, bool alone)
            : image(picture.createCopy()), pool(threads, Thread::Priority::low), alone(alone)
        {
            sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, width, height });
            frame(); // warms the pool's threads
        }
        // The frame alone: clearing the back buffer, which makes every block differ, is the
        // benchmark's set-up, not the engine's work for a frame.
        double frame()
        {
            sync.sender().invalidateBackBuffer();
            auto release = std::make_shared<WaitableEvent>();
            if (alone)
                pool.add([release] { release->wait(-1); });
            const auto ms = millisecondsOf([this] { sync.sender().runFrame(pool, 1000); }, 1);
            release->signal();
            return ms;
        }
        Bench sync;
        Image image;
        WorkerCrew pool;
        const bool alone;
    };
    Coder one(first, 1, true), all(first, std::max(1, cores - 1), false);
    size_t byHandBytes = 0;
    const auto byHand = [&]
    {
        byHandBytes = 0;
        for (const auto& r : grid)
            byHandBytes +=
                encodeByHand(a.getPixelPointer(r.getX(), r.getY()), r.getWidth(), r.getHeight(), a.lineStride, 0.0f);
    };
    double oneMs = 1e18, poolMs = 1e18, byHandMs = 1e18;
    const std::function<void()> turns[] = { [&] { oneMs = std::min(oneMs, one.frame()); },
                                            [&] { poolMs = std::min(poolMs, all.frame()); },
                                            [&] { byHandMs = std::min(byHandMs, millisecondsOf(byHand, 1)); } };
    for (int round = 0; round < 3 * rounds; ++round)
        for (int k = 0; k < 3; ++k)
            turns[(round + k) % 3]();
    const auto oneBytes = one.sync.bytes.load() / (size_t) (3 * rounds + 1);

    // (c) Decoding a frame: the viewing engine takes one "BlockReady" per block and decodes on its
    // pool; by hand, WebPDecodeBGRA of the same pictures one after the other.
    std::vector<std::string> webps, base64s;
    const Image::BitmapData s(second, Image::BitmapData::readOnly);
    for (const auto& r : grid)
    {
        uint8_t* out = nullptr;
        const auto n = encodeBlockWebP(s.getPixelPointer(r.getX(), r.getY()), r.getWidth(), r.getHeight(), s.lineStride,
                                       0.0f, &out);
        webps.emplace_back(reinterpret_cast<const char*>(out), n);
        base64s.push_back(base64Encode(out, n));
        WebPFree(out);
    }
    Bench viewing;
    auto& viewer = viewing.receiver();
    SyncParameters parameters;
    parameters.width = width;
    parameters.height = height;
    viewer.startSync(parameters);
    int64_t version = 0;
    const double viewerMs = millisecondsOf(
        [&]
        {
            ++version;
            const int before = viewing.copies;
            for (size_t i = 0; i < grid.size(); ++i)
            {
                viewer.receiveBlockText("sess1:block:" + std::to_string(grid[i].getX()) + ":"
                                        + std::to_string(grid[i].getY()) + ":" + std::to_string(version) + ":"
                                        + base64s[i]);
            }
            while (viewing.copies < before + (int) grid.size())
                std::this_thread::yield();
        },
        rounds);
    const double decodeMs = millisecondsOf(
        [&]
        {
            for (const auto& webp : webps)
            {
                int w = 0, h = 0;
                WebPFree(WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(webp.data()), webp.size(), &w, &h));
            }
        },
        rounds);

    std::printf("   the frame: %dx%d, %d blocks of 128x128, text-like; best of %d rounds; %d cores\n", width, height,
                (int) grid.size(), rounds, cores);
    std::printf(
        "detect     ratio    %8.2f        (one memcmp of the frame / engine's changed-block detection; above 1: "
        "engine faster; target at least 0.67)\n",
        memcmpMs / blocksMs);
    std::printf("code       ratio    %8.2f        (libwebp by hand on 1 thread / engine on 1 thread; above 1: engine "
                "faster; target at least 0.91)\n",
                byHandMs / oneMs);
    std::printf(
        "code       speedup  %8.2f        (engine on 1 thread / engine on %d threads; target at least 5 on 8 idle cores)\n",
        oneMs / poolMs, cores);
    std::printf(
        "decode     ratio    %8.2f        (WebPDecodeBGRA by hand on 1 thread / engine's pool of %d, base64 and "
        "copy included; above 1: engine faster)\n",
        decodeMs / viewerMs, cores);
    std::printf("detect     engine   %8.3f ms a frame   memcmp %8.3f ms a frame\n", blocksMs / 20, memcmpMs / 20);
    std::printf("code       engine   %8.2f ms a frame on 1 thread, %8.2f ms on %d; by hand %8.2f ms\n", oneMs, poolMs,
                cores, byHandMs);
    std::printf("code       bytes    %8zu of text a frame (%zu by hand as WebP)\n", oneBytes, byHandBytes);
    std::printf("decode     engine   %8.2f ms a frame   by hand %8.2f ms\n", viewerMs, decodeMs);
    return 0;
}
