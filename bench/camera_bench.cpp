// The camera's video encoder against the same work done by hand, on the same 640 x 480 frames with
// the same settings: time per frame, bit rate and PSNR of each. Our side is the camera view's
// encoder as it runs (VpxCodec::encodeFrame: the frame's conversion to I420, the encoder calls and
// the packets handed on). The reference makes the same calls directly: OpenCV's conversion of the
// frame into planes it keeps, then libvpx's encode and packet calls; both are timed around those
// calls alone. libvpx's own vpxenc on the same clip is shown beside, its whole run timed (start,
// reading the clip, encoding, writing), so it is not what the ratio compares.
#include "media/SyntheticVideo.h"
#include "media/VpxCodec.h"

#include "core/VQMessage.h"

#include <juce_events/juce_events.h>

#include <opencv2/imgproc.hpp>

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
constexpr int width = 640, height = 480, fps = 15, frames = 150, bitrate = 300, quantizer = 44;
constexpr int rounds = 4;

struct Result
{
    double msPerFrame = 0.0;
    double kbps = 0.0;
    double psnr = 0.0;
};

// Overall PSNR over the three planes, as vpxenc reports it.
struct PsnrSum
{
    double squaredError = 0.0;
    double samples = 0.0;
    void add(const juce::uint8* a, const juce::uint8* b, int strideB, int w, int h, int strideA)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const double d = (double) a[y * strideA + x] - (double) b[y * strideB + x];
                squaredError += d * d;
            }
        samples += (double) w * h;
    }
    double value() const
    {
        return squaredError == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / squaredError);
    }
};

class Packets : public juce::MessageListener
{
public:
    void handleMessage(const juce::Message& message) override
    {
        if (auto* command = dynamic_cast<const tavesk::VQMessage*>(&message))
            if (auto bytes = command->take1<juce::MemoryBlock>())
                packets.push_back(std::move(*bytes));
    }
    std::vector<juce::MemoryBlock> packets;
};

double psnrOfPackets(const char* codec, const std::vector<juce::MemoryBlock>& packets,
                     const std::vector<tavesk::I420Picture>& inputs)
{
    vpx_codec_ctx_t decoder {};
    vpx_codec_dec_init(&decoder, tavesk::videoDecoderInterface(codec), nullptr, 0);
    PsnrSum sum;
    size_t index = 0;
    for (const auto& packet : packets)
    {
        vpx_codec_decode(&decoder, static_cast<const uint8_t*>(packet.getData()), (unsigned) packet.getSize(), nullptr,
                         0);
        vpx_codec_iter_t iterator = nullptr;
        while (const auto* image = vpx_codec_get_frame(&decoder, &iterator))
        {
            if (index >= inputs.size())
                break;
            const auto& in = inputs[index++];
            sum.add(in.y(), image->planes[0], image->stride[0], in.width, in.height, in.width);
            sum.add(in.u(), image->planes[1], image->stride[1], in.chromaWidth(), in.chromaHeight(), in.chromaWidth());
            sum.add(in.v(), image->planes[2], image->stride[2], in.chromaWidth(), in.chromaHeight(), in.chromaWidth());
        }
    }
    vpx_codec_destroy(&decoder);
    return sum.value();
}

// One run of each encoder; the caller alternates them and keeps each one's best.
Result ours(const char* codec, const std::vector<juce::Image>& images, const std::vector<tavesk::I420Picture>& inputs)
{
    Packets sink;
    tavesk::VpxCodec encoder(&sink, nullptr);
    if (!encoder.initEncoder(codec, { 0, 0, width, height }, fps, bitrate, quantizer))
        return {};
    double ms = 0.0;
    for (const auto& image : images)
    {
        const auto start = std::chrono::steady_clock::now();
        encoder.encodeFrame(image, 0, tavesk::VpxCodec::VIDEOENCODED);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    size_t bytes = 0;
    for (const auto& packet : sink.packets)
        bytes += packet.getSize();
    Result result;
    result.msPerFrame = ms / frames;
    result.kbps = (double) bytes * 8.0 / 1000.0 / ((double) frames / fps);
    result.psnr = psnrOfPackets(codec, sink.packets, inputs);
    return result;
}

// The same work by hand, with our configuration and controls: each frame converted by OpenCV into
// planes kept from frame to frame, then encoded, its packets copied out.
Result direct(const char* codec, const std::vector<juce::Image>& images, const std::vector<tavesk::I420Picture>& inputs)
{
    const juce::Rectangle<int> area(0, 0, width, height);
    auto* encoder = tavesk::videoEncoderInterface(codec);
    vpx_codec_enc_cfg_t cfg {};
    if (encoder == nullptr
        || !tavesk::cameraEncoderConfiguration(encoder, area, fps, bitrate, quantizer, tavesk::encoderThreadsFor(area),
                                               cfg))
        return {};
    vpx_codec_ctx_t context {};
    if (vpx_codec_enc_init(&context, encoder, &cfg, 0) != VPX_CODEC_OK)
        return {};
    tavesk::applyCameraEncoderControls(&context, std::string(codec) == "vp8", cfg.g_threads);
    std::vector<juce::MemoryBlock> packets;
    std::vector<juce::uint8> planes((size_t) width * height * 3 / 2);
    vpx_image_t image {};
    double ms = 0.0;
    for (size_t i = 0; i < images.size(); ++i)
    {
        const juce::Image::BitmapData pixels(images[i], juce::Image::BitmapData::readOnly);
        const auto start = std::chrono::steady_clock::now();
        const cv::Mat source(height, width, CV_8UC4, pixels.data, (size_t) pixels.lineStride);
        cv::Mat target(height * 3 / 2, width, CV_8UC1, planes.data());
        cv::cvtColor(source, target, cv::COLOR_RGBA2YUV_I420);
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, (unsigned) width, (unsigned) height, 1, planes.data());
        vpx_codec_encode(&context, &image, (vpx_codec_pts_t) i, 1, 0, VPX_DL_REALTIME);
        vpx_codec_iter_t iterator = nullptr;
        while (const auto* packet = vpx_codec_get_cx_data(&context, &iterator))
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
                packets.emplace_back(packet->data.frame.buf, packet->data.frame.sz);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    vpx_codec_destroy(&context);
    size_t bytes = 0;
    for (const auto& packet : packets)
        bytes += packet.getSize();
    Result result;
    result.msPerFrame = ms / frames;
    result.kbps = (double) bytes * 8.0 / 1000.0 / ((double) frames / fps);
    result.psnr = psnrOfPackets(codec, packets, inputs);
    return result;
}

Result vpxenc(const char* codec, const std::string& clip, const std::string& folder)
{
    const int threads = tavesk::encoderThreadsFor({ 0, 0, width, height });
    const std::string out = folder + "/vpxenc.ivf";
    std::string command = "vpxenc --codec=" + std::string(codec) + " --i420 -w " + std::to_string(width) + " -h "
                          + std::to_string(height) + " --fps=" + std::to_string(fps)
                          + "/1 --rt --end-usage=cbr --target-bitrate=" + std::to_string(bitrate)
                          + " --min-q=2 --max-q=" + std::to_string(quantizer)
                          + " --lag-in-frames=0 --error-resilient=1 --drop-frame=0 --resize-allowed=0"
                            " --undershoot-pct=50 --overshoot-pct=20 --buf-sz=1000 --buf-initial-sz=600"
                            " --buf-optimal-sz=600 --kf-min-dist=75 --kf-max-dist=75 --threads="
                          + std::to_string(threads) + " --noise-sensitivity=0 --static-thresh=1 --gf-cbr-boost=0"
                          + " --max-intra-rate=200";
    if (std::string(codec) == "vp8")
        command += " --cpu-used=-9 --token-parts=1 --screen-content-mode=0";
    else
        command += " --cpu-used=9 --aq-mode=3 --frame-parallel=0 --frame-boost=0 --tune-content=default"
                   " --tile-columns="
                   + std::to_string(threads) + " --disable-loopfilter=0 --row-mt=" + (threads > 1 ? "1" : "0");
    command += " -q -o " + out + " " + clip + " 2>&1";

    // The timed runs leave PSNR out (vpxenc computes it frame by frame); one more run gives it.
    Result best;
    best.msPerFrame = 1e9;
    for (int round = 0; round <= rounds; ++round)
    {
        const bool measuring = round == rounds;
        if (measuring)
            command = std::regex_replace(command, std::regex(" -q -o "), " --psnr -q -o ");
        const auto start = std::chrono::steady_clock::now();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return {};
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
            output += buffer;
        if (::pclose(pipe) != 0)
        {
            std::fprintf(stderr, "vpxenc failed: %s\n", output.c_str());
            return {};
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::smatch match;
        if (measuring)
        {
            if (std::regex_search(output, match, std::regex(R"(PSNR \(Overall/Avg/Y/U/V\)\s+([0-9.]+))")))
                best.psnr = std::stod(match[1]);
            continue;
        }
        if (ms / frames >= best.msPerFrame)
            continue;
        best.msPerFrame = ms / frames;
        // The IVF file: a 32-byte header, then a 12-byte header before each frame.
        const auto size = (double) juce::File(out).getSize() - 32.0 - 12.0 * frames;
        best.kbps = size * 8.0 / 1000.0 / ((double) frames / fps);
    }
    return best;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::createTempFile("tavesk-camera-bench");
    folder.createDirectory();
    const std::string clip = folder.getChildFile("clip.yuv").getFullPathName().toStdString();

    // The clip is the pictures as our conversion gives them, so both encoders code the same planes.
    std::vector<juce::Image> images;
    std::vector<tavesk::I420Picture> inputs;
    {
        std::ofstream raw(clip, std::ios::binary);
        for (int i = 0; i < frames; ++i)
        {
            images.push_back(tavesk::test::syntheticImage(width, height, i));
            inputs.push_back(tavesk::toI420(images.back()));
            const auto& picture = inputs.back();
            raw.write(
                reinterpret_cast<const char*>(picture.y()),
                (std::streamsize)(picture.width * picture.height + 2 * picture.chromaWidth() * picture.chromaHeight()));
        }
    }

    // The frame's conversion alone, which both sides' time per frame includes.
    {
        tavesk::I420Picture picture;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& image : images)
            tavesk::toI420(image, picture);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("I420 conversion of a 640x480 frame: %.3f ms\n", ms / frames);
    }

    int status = 0;
    for (const auto* codec : { "vp9", "vp8" })
    {
        Result a, c;
        a.msPerFrame = c.msPerFrame = 1e9;
        // Each side's best; taken in turns, each first in every other round, so that a change in the
        // machine's load weighs on both alike.
        const auto keepBest = [](Result& best, const Result& run)
        {
            if (run.msPerFrame > 0.0 && run.msPerFrame < best.msPerFrame)
                best = run;
        };
        for (int round = 0; round < rounds; ++round)
        {
            if (round % 2 == 0)
            {
                keepBest(a, ours(codec, images, inputs));
                keepBest(c, direct(codec, images, inputs));
            }
            else
            {
                keepBest(c, direct(codec, images, inputs));
                keepBest(a, ours(codec, images, inputs));
            }
        }
        const auto b = vpxenc(codec, clip, folder.getFullPathName().toStdString());
        if (a.msPerFrame >= 1e9 || b.msPerFrame <= 0.0 || c.msPerFrame >= 1e9)
        {
            status = 1;
            continue;
        }
        std::printf("%s 640x480 at %d fps, CBR %d kbit/s, %d frames: ratio %.2f (by hand's time per frame / ours;"
                    " above 1: ours faster; target at least 0.95)\n",
                    codec, fps, bitrate, frames, c.msPerFrame / a.msPerFrame);
        std::printf("  Tavesk VpxCodec::encodeFrame:                 %.2f ms/frame, %.0f kbit/s, PSNR %.2f dB\n",
                    a.msPerFrame, a.kbps, a.psnr);
        std::printf("  by hand (cvtColor, libvpx, same settings):    %.2f ms/frame, %.0f kbit/s, PSNR %.2f dB\n",
                    c.msPerFrame, c.kbps, c.psnr);
        std::printf("  vpxenc (its whole run, not compared):         %.2f ms/frame, %.0f kbit/s, PSNR %.2f dB\n",
                    b.msPerFrame, b.kbps, b.psnr);
        std::printf("  bit rate ours / vpxenc: %.3f\n", a.kbps / b.kbps);
    }
    folder.deleteRecursively();
    return status;
}
