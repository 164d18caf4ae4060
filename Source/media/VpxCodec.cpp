/*
 * Encodes images to VP8 or VP9 and decodes received packets through libvpx, on one thread per
 * VpxCodec. Other threads leave work under locks, a single pending frame and a bounded packet
 * queue, and wake run(), which takes the frame before any packet. Encoded bytes are posted to the
 * encode listener; a decoded picture is stored first and then announced to the decode listener.
 * Conversion between RGB images and I420 planes sits at both ends. The encoder and decoder
 * contexts have no lock, so they must not be replaced while run() is using them. An owner gives a
 * codec up through end(), which leaves joining and deleting it to a background thread.
 */
#include "media/VpxCodec.h"

#include "core/DiagnosticLog.h"
#include "platform/SystemInfo.h"
#include "core/VQMessage.h"
#include "media/FrameProcessing.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>

#include <cstdlib>

namespace tavesk
{
namespace
{
// The cast drops the fraction before the clamp: 254.9 becomes 254, and -20.3 becomes 0.
uint8 clampToByte(float value) noexcept
{
    return (uint8) jlimit(0, 255, (int) value);
}

// The Part's per-frame flags: none, unless a key frame was asked for.
vpx_enc_frame_flags_t frameFlags(int flags, bool forceKeyFrame) noexcept
{
    return (vpx_enc_frame_flags_t) flags | (forceKeyFrame ? (vpx_enc_frame_flags_t) VPX_EFLAG_FORCE_KF : 0);
}
} // namespace

I420Picture toI420(const Image& image)
{
    I420Picture picture;
    toI420(image, picture);
    return picture;
}

// Fills the three planes in video range, reusing the buffer while the size stays the same. White
// gives a luma of (220 * 255 >> 8) + 16 = 235, black gives 16. An invalid image only changes the
// picture's size, which encodeFrame() then compares with the encoder's area.
void toI420(const Image& image, I420Picture& picture)
{
    if (picture.data == nullptr || picture.width != image.getWidth() || picture.height != image.getHeight())
    {
        picture.width = image.getWidth();
        picture.height = image.getHeight();
        const size_t lumaBytes = (size_t) picture.width * (size_t) picture.height;
        // One block holds Y, then both chroma planes: 640 x 480 needs 307200 + 2 * 76800 = 460800
        // bytes.
        picture.data.allocate(lumaBytes + 2 * (size_t) picture.chromaWidth() * (size_t) picture.chromaHeight(), false);
    }
    if (!image.isValid())
        return;

    const Image::BitmapData pixels(image, Image::BitmapData::readOnly);
    // Even sizes go through the vectorised conversion, which reads the first byte of a pixel as
    // red, as the loops below do; odd ones (whose last chroma column or row covers one pixel), or
    // all of them without the image processing module, through the loops.
    if (picture.width % 2 == 0 && picture.height % 2 == 0 && (pixels.pixelStride == 3 || pixels.pixelStride == 4))
    {
        if (const auto* processing = frameProcessing())
        {
            // The return below skips both loops, so the module has to fill all three planes from
            // this one pointer.
            processing->toI420(
                { pixels.data, picture.width, picture.height, (size_t) pixels.lineStride, pixels.pixelStride },
                picture.y());
            return;
        }
    }
    for (int row = 0; row < picture.height; ++row)
    {
        const uint8* source = pixels.getLinePointer(row);
        uint8* y = picture.y() + (size_t) row * (size_t) picture.width;
        for (int column = 0; column < picture.width; ++column, source += pixels.pixelStride)
            y[column] = (uint8) (((66 * source[0] + 129 * source[1] + 25 * source[2]) >> 8) + 16);
    }
    // Chroma is taken from the top left pixel of each 2 x 2 square, not averaged. With an odd
    // size, the last chroma column or row still starts on an existing pixel.
    for (int row = 0; row < picture.chromaHeight(); ++row)
    {
        const uint8* source = pixels.getLinePointer(row * 2);
        uint8* u = picture.u() + (size_t) row * (size_t) picture.chromaWidth();
        uint8* v = picture.v() + (size_t) row * (size_t) picture.chromaWidth();
        for (int column = 0; column < picture.chromaWidth(); ++column, source += 2 * pixels.pixelStride)
        {
            const int b0 = source[0], b1 = source[1], b2 = source[2];
            // The weights of each line add up to 0, so any grey gives exactly 128. Pure red gives
            // u = (-9690 >> 8) + 128 = 90 and v = (28560 >> 8) + 128 = 239.
            u[column] = (uint8) (((112 * b2 - 74 * b1 - 38 * b0) >> 8) + 128);
            v[column] = (uint8) (((112 * b0 - 94 * b1 - 18 * b2) >> 8) + 128);
        }
    }
}

// Turns video-range planes into an opaque image with red in the first byte, the order toI420()
// reads. Each plane has its own stride, because a decoder's rows can be longer than the picture is
// wide. Each chroma sample is repeated over its 2 x 2 pixels.
Image imageFromI420(const uint8* y, int yStride, const uint8* u, int uStride, const uint8* v, int vStride, int width,
                    int height, framework::ImagePool* pool)
{
    // The image needs no clearing, since the loops write all four bytes of each pixel.
    Image image = pool != nullptr ? pool->next(Image::ARGB, width, height) : Image(Image::ARGB, width, height, false);
    Image::BitmapData pixels(image, Image::BitmapData::writeOnly);
    for (int row = 0; row < height; ++row)
    {
        const uint8* yRow = y + (size_t) row * (size_t) yStride;
        const uint8* uRow = u + (size_t) (row / 2) * (size_t) uStride;
        const uint8* vRow = v + (size_t) (row / 2) * (size_t) vStride;
        uint8* target = pixels.getLinePointer(row);
        for (int column = 0; column < width; ++column, target += pixels.pixelStride)
        {
            // Luma 235 with neutral chroma gives 219 * 1.164 = 254.9, so white comes back as 254
            // in all three channels.
            const float e = (float) (yRow[column] - 16) * 1.164f;
            const float cr = (float) (vRow[column / 2] - 128);
            const float cb = (float) (uRow[column / 2] - 128);
            target[0] = clampToByte(e + 1.596f * cr);
            target[1] = clampToByte(e - 0.813f * cr - 0.391f * cb);
            target[2] = clampToByte(e + 2.018f * cb);
            target[3] = 255;
        }
    }
    return image;
}

// The comparison is case-sensitive: "VP8" gives null like any unknown name, and initEncoder() then
// fails.
vpx_codec_iface_t* videoEncoderInterface(const String& codecName)
{
    if (codecName == "vp8")
        return vpx_codec_vp8_cx();
    if (codecName == "vp9")
        return vpx_codec_vp9_cx();
    return nullptr;
}

vpx_codec_iface_t* videoDecoderInterface(const String& codecName)
{
    if (codecName == "vp8")
        return vpx_codec_vp8_dx();
    if (codecName == "vp9")
        return vpx_codec_vp9_dx();
    return nullptr;
}

// One thread for each full 640 x 480 pixels, at least one and at most the usable processors: 1280
// x 720 gives 921600 / 307200 = 3, while 640 x 360 rounds down to 0 and is raised to 1.
int encoderThreadsFor(Rectangle<int> area)
{
    const auto pixels = (int64) area.getWidth() * (int64) area.getHeight();
    return (int) jlimit((int64) 1, (int64) platform::usableCpuCount(), pixels / (640 * 480));
}

bool cameraEncoderConfiguration(vpx_codec_iface_t* encoder, Rectangle<int> area, int fps, int bitrateKbps,
                                int maxQuantizer, int threads, vpx_codec_enc_cfg_t& cfg)
{
    const bool haveDefaults = vpx_codec_enc_config_default(encoder, &cfg, 0) == VPX_CODEC_OK;
    if (!haveDefaults)
    {
        debugLog("Failed to get default codec config.");
        return false;
    }
    // Zero would make the time base 1/0. One tick lasts one frame, which is why encodeFrame()
    // advances its time stamp by 1 and passes a duration of 1.
    fps = jmax(1, fps);
    cfg.g_w = (unsigned) area.getWidth();
    cfg.g_h = (unsigned) area.getHeight();
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = fps;
    cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    cfg.g_pass = VPX_RC_ONE_PASS;
    // The encoder holds no frames back, so encodeFrame() can collect a frame's packet right after
    // encoding it.
    cfg.g_lag_in_frames = 0;
    cfg.rc_dropframe_thresh = 0;
    cfg.rc_resize_allowed = 0;
    cfg.rc_end_usage = VPX_CBR;
    cfg.rc_target_bitrate = (unsigned) jmax(1, bitrateKbps);
    cfg.rc_min_quantizer = 2;
    // The lower limit equals rc_min_quantizer, so the maximum cannot fall below the minimum; 63 is
    // the top of libvpx's scale.
    cfg.rc_max_quantizer = (unsigned) jlimit(2, 63, maxQuantizer);
    cfg.rc_undershoot_pct = 50;
    cfg.rc_overshoot_pct = 20;
    // Buffer sizes are in milliseconds of the target bitrate: at 500 kbit/s the buffer holds 500
    // kbit and starts at 300 kbit.
    cfg.rc_buf_sz = 1000;
    cfg.rc_buf_initial_sz = 600;
    cfg.rc_buf_optimal_sz = 600;
    cfg.kf_mode = VPX_KF_AUTO;
    // Equal distances give a fixed key frame interval: at 15 frames per second, one every 75
    // frames or five seconds.
    cfg.kf_min_dist = (unsigned) (fps * 5);
    cfg.kf_max_dist = (unsigned) (fps * 5);
    cfg.ss_number_layers = 1;
    cfg.ts_number_layers = 1;
    cfg.g_threads = (unsigned) jmax(1, threads);
    return true;
}

//==============================================================================
// VP9 asks the application for its frame buffers; refusing one larger than the biggest picture
// accepted makes the decode fail before any stream-given size is allocated.
struct VideoDecoder::FrameBuffers
{
    // A square picture of the largest side plus 160 pixels of border on each edge, times 3/2 for
    // the two quarter-size chroma planes. A side of 1920, for example, would give 2240 * 2240 * 3
    // / 2 = 7526400 bytes.
    static constexpr size_t limit = (size_t) (maxDimension + 2 * 160) * (size_t) (maxDimension + 2 * 160) * 3 / 2;

    static int get(void*, size_t minimumSize, vpx_codec_frame_buffer_t* buffer)
    {
        if (minimumSize == 0 || minimumSize > limit)
            return -1;
        // Zeroed, so parts of a picture that a damaged stream leaves unwritten do not show old
        // memory.
        buffer->data = static_cast<uint8_t*>(std::calloc(1, minimumSize));
        if (buffer->data == nullptr)
            return -1;
        buffer->size = minimumSize;
        // libvpx hands priv back to release(), which frees the buffer through it.
        buffer->priv = buffer->data;
        return 0;
    }

    // Once this has run, planes in the buffer are gone. Pictures returned by decode() are not
    // affected, because imageFromI420() copies the pixels.
    static int release(void*, vpx_codec_frame_buffer_t* buffer)
    {
        std::free(buffer->priv);
        buffer->priv = nullptr;
        buffer->data = nullptr;
        return 0;
    }
};

// After an unknown name or a failed start m_context is null, and decode() then answers "no
// decoder".
VideoDecoder::VideoDecoder(const String& codecName) : m_interface(videoDecoderInterface(codecName))
{
    if (m_interface == nullptr)
        return;
    m_context = std::make_unique<vpx_codec_ctx_t>();
    if (vpx_codec_dec_init(m_context.get(), m_interface, nullptr, 0) != VPX_CODEC_OK)
    {
        debugLog("Failed to initialize decoder");
        m_context.reset();
        return;
    }
    // Only libvpx's VP9 decoder takes buffer functions from the application, and they have to be
    // set before the first packet is decoded.
    if (codecName == "vp9")
    {
        m_buffers = std::make_unique<FrameBuffers>();
        vpx_codec_set_frame_buffer_functions(m_context.get(), &FrameBuffers::get, &FrameBuffers::release,
                                             m_buffers.get());
    }
}

VideoDecoder::~VideoDecoder()
{
    // Done in the destructor's body, while m_buffers still exists: libvpx may return its remaining
    // frame buffers during the call.
    if (m_context != nullptr && vpx_codec_destroy(m_context.get()) != VPX_CODEC_OK)
        debugLog("Failed to destroy codec.");
}

// Returns the last acceptable picture of the packet, or an invalid image. Callers must test the
// image and not the text: a packet that yields no picture can leave error untouched, and a refused
// picture can set it although another one is returned.
Image VideoDecoder::decode(const void* data, size_t size, String& error)
{
    if (m_context == nullptr)
    {
        error = "no decoder";
        return {};
    }
    if (data == nullptr || size == 0 || size > maxPacketBytes)
    {
        error = "packet of " + String((int64) size) + " bytes";
        return {};
    }

    vpx_codec_stream_info_t info {};
    // libvpx expects the structure's size to be filled in by the caller.
    info.sz = sizeof(info);
    // Reads only the header, so an oversized key frame is refused before the decoder acts on it. A
    // packet whose header gives no size, such as an inter frame, goes on to the decoder.
    if (vpx_codec_peek_stream_info(m_interface, static_cast<const uint8_t*>(data), (unsigned) size, &info)
            == VPX_CODEC_OK
        && (info.w > (unsigned) maxDimension || info.h > (unsigned) maxDimension))
    {
        error = "key frame of " + String(info.w) + " x " + String(info.h) + " refused";
        return {};
    }

    if (vpx_codec_decode(m_context.get(), static_cast<const uint8_t*>(data), (unsigned) size, nullptr, 0)
        != VPX_CODEC_OK)
    {
        error = vpx_codec_error(m_context.get());
        return {};
    }

    Image picture;
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_image_t* decoded = vpx_codec_get_frame(m_context.get(), &iterator))
    {
        // Checked again on the result, as the header check does not see each size change. Other
        // formats are skipped because imageFromI420() assumes chroma planes of half width and
        // height.
        if (decoded->fmt != VPX_IMG_FMT_I420 || decoded->d_w == 0 || decoded->d_h == 0
            || decoded->d_w > (unsigned) maxDimension || decoded->d_h > (unsigned) maxDimension)
        {
            error = "picture of " + String(decoded->d_w) + " x " + String(decoded->d_h) + " not shown";
            continue;
        }
        picture =
            imageFromI420(decoded->planes[VPX_PLANE_Y], decoded->stride[VPX_PLANE_Y], decoded->planes[VPX_PLANE_U],
                          decoded->stride[VPX_PLANE_U], decoded->planes[VPX_PLANE_V], decoded->stride[VPX_PLANE_V],
                          (int) decoded->d_w, (int) decoded->d_h, &m_pictures);
    }
    return picture;
}

// Each call starts with a fresh decoder, so a packet that depends on earlier frames gives 0; a
// complete key frame gives 1.
int decodeVideoPacket(const char* codecName, const uint8* data, size_t size)
{
    VideoDecoder decoder(String::fromUTF8(codecName));
    String error;
    return decoder.decode(data, size, error).isValid() ? 1 : 0;
}

//==============================================================================
namespace
{
std::atomic<void (*)()> decodeGate { nullptr };

// Deletes the codecs their owners let go, one after the other, each once its thread has ended:
// so no owner waits on the message thread for a frame being encoded or a packet being decoded.
// Made on first use; JUCE's shutdown deletes it, and it ends whatever codecs are left first.
class CodecEnder : public DeletedAtShutdown, private Thread
{
public:
    CodecEnder() : Thread("VpxCodec end") {}
    ~CodecEnder() override
    {
        // Must come before the lock is taken: run() needs m_lock to count off the codec in hand,
        // so waiting for it with the lock held would never end.
        stopThread(-1);
        const ScopedLock lock(m_lock);
        for (auto& codec : m_codecs)
            codec->stopThread(-1);
        m_codecs.clear();
        // Keeps getInstanceWithoutCreating() from returning the deleted object.
        clearSingletonInstance();
    }

    void add(std::unique_ptr<VpxCodec> codec)
    {
        {
            const ScopedLock lock(m_lock);
            m_codecs.push_back(std::move(codec));
            // Counted under the same lock as the queue, so a waiter cannot find the codec queued
            // but the count still 0.
            ++m_pending;
            m_done.reset();
        }
        if (!isThreadRunning())
            startThread();
        // A notification sent before the thread reaches wait() is kept, so the new codec is not
        // overlooked.
        notify();
    }

    bool waitUntilEnded(int timeoutMs)
    {
        {
            const ScopedLock lock(m_lock);
            if (m_pending == 0)
                return true;
        }
        // Waits without the lock, which run() needs to signal. The event resets only in add(), so
        // it releases all waiters; a timeout returns false.
        return m_done.wait(timeoutMs);
    }

    JUCE_DECLARE_SINGLETON(CodecEnder, false)

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            std::unique_ptr<VpxCodec> codec;
            {
                // Held only to take the codec out. Ending it happens outside the lock, so add()
                // does not wait for a slow frame.
                const ScopedLock lock(m_lock);
                if (!m_codecs.empty())
                {
                    codec = std::move(m_codecs.front());
                    m_codecs.pop_front();
                }
            }
            if (codec == nullptr)
            {
                wait(-1);
                continue;
            }
            // Its thread finishes the frame or packet in hand, then the coder is freed.
            codec->stopThread(-1);
            // Deleted before the count goes down: a successful waitUntilEnded() means the codecs
            // are gone, not merely stopped.
            codec.reset();
            const ScopedLock lock(m_lock);
            if (--m_pending == 0)
                m_done.signal();
        }
    }

    CriticalSection m_lock;
    std::deque<std::unique_ptr<VpxCodec>> m_codecs;
    // The codecs given and not deleted yet (queued or in hand); m_done is signalled at 0.
    int m_pending = 0;
    WaitableEvent m_done { true };
};

JUCE_IMPLEMENT_SINGLETON(CodecEnder)
} // namespace

// Takes over the codec and returns without waiting for its thread. Once the listeners are cleared
// no further message is posted to them, because encodeFrame() and decodePacket() test and post
// under the same lock, so the owner may delete its listeners afterwards.
void VpxCodec::end(std::unique_ptr<VpxCodec> codec)
{
    if (codec == nullptr)
        return;
    {
        const ScopedLock lock(codec->m_listenerLock);
        codec->m_encodeListener = nullptr;
        codec->m_decodeListener = nullptr;
    }
    // The thread is told to stop and woken here, so it can finish while the codec still waits its
    // turn in the queue.
    codec->signalThreadShouldExit();
    codec->notify();
    CodecEnder::getInstance()->add(std::move(codec));
}

// Without an ender there is nothing to wait for, so this returns true and does not create one.
bool VpxCodec::waitForEnded(int timeoutMs)
{
    auto* ender = CodecEnder::getInstanceWithoutCreating();
    return ender == nullptr || ender->waitUntilEnded(timeoutMs);
}

// One gate serves all codecs and is called on their own threads before each decode, hence the
// atomic; a gate that blocks holds the decode there, and null removes it.
void VpxCodec::setDecodeGateForTests(void (*gate)()) noexcept
{
    decodeGate = gate;
}

VpxCodec::VpxCodec(MessageListener* encodeListener, MessageListener* decodeListener)
    : Thread("VpxCodec"), m_encodeListener(encodeListener), m_decodeListener(decodeListener)
{
}

VpxCodec::~VpxCodec()
{
    // The owner stops the thread first; one still running here is stopped before anything it
    // uses goes.
    jassert(!isThreadRunning());
    stopThread(4000);
    destroyEncoder();
    destroyDecoder();
}

// Both tests are needed: initDecoder() keeps the object even when libvpx could not start it.
bool VpxCodec::hasDecoder() const noexcept
{
    return m_decoder != nullptr && m_decoder->isValid();
}

// Needs an initialised context. Results are ignored, so a control the encoder refuses keeps its
// default and the setup goes on.
void applyCameraEncoderControls(vpx_codec_ctx_t* context, bool vp8, unsigned threads)
{
    if (vp8)
    {
        // In real-time mode a negative VP8 value fixes the speed at its magnitude, while a
        // positive one lets the encoder adapt it. VP9 uses only the magnitude.
        vpx_codec_control(context, VP8E_SET_CPUUSED, -9);
        vpx_codec_control(context, VP8E_SET_NOISE_SENSITIVITY, 0u);
        vpx_codec_control(context, VP8E_SET_STATIC_THRESHOLD, 1u);
        vpx_codec_control(context, VP8E_SET_GF_CBR_BOOST_PCT, 0u);
        vpx_codec_control(context, VP8E_SET_SCREEN_CONTENT_MODE, 0u);
    }
    else
    {
        vpx_codec_control(context, VP9E_SET_POSTENCODE_DROP, 0u);
        vpx_codec_control(context, VP9E_SET_DISABLE_OVERSHOOT_MAXQ_CBR, 0u);
        vpx_codec_control(context, VP8E_SET_CPUUSED, 9);
        vpx_codec_control(context, VP9E_SET_AQ_MODE, 3u);
        vpx_codec_control(context, VP9E_SET_GF_CBR_BOOST_PCT, 0u);
        vpx_codec_control(context, VP9E_SET_FRAME_PARALLEL_DECODING, 0u);
        vpx_codec_control(context, VP9E_SET_FRAME_PERIODIC_BOOST, 0u);
        vpx_codec_control(context, VP9E_SET_NOISE_SENSITIVITY, 0u);
        vpx_codec_control(context, VP8E_SET_STATIC_THRESHOLD, 1u);
        vpx_codec_control(context, VP9E_SET_TUNE_CONTENT, 0);
        vpx_codec_control(context, VP9E_SET_TILE_COLUMNS, (int) threads);
        vpx_codec_control(context, VP9E_SET_DISABLE_LOOPFILTER, 0);
        vpx_codec_control(context, VP9E_SET_ROW_MT, threads > 1 ? 1u : 0u);
    }
    // The VP9 encoder refuses the token partitions, which only VP8 has.
    vpx_codec_control(context, VP8E_SET_TOKEN_PARTITIONS, 1);
    // Limits a key frame to twice the average frame: 500 kbit/s at 25 frames per second is 20 kbit
    // a frame, so 40 kbit at most.
    vpx_codec_control(context, VP8E_SET_MAX_INTRA_BITRATE_PCT, 200u);
}

// Also replaces an encoder already there, for a new size, rate or codec. Frames of any size other
// than area are ignored by encodeFrame(). If libvpx cannot start, no encoder remains.
bool VpxCodec::initEncoder(const String& codecName, Rectangle<int> area, int fps, int bitrateKbps, int maxQuantizer)
{
    m_frameArea = area;
    auto* encoder = videoEncoderInterface(codecName);
    if (encoder == nullptr)
        return false;

    vpx_codec_enc_cfg_t cfg {};
    cameraEncoderConfiguration(encoder, area, fps, bitrateKbps, maxQuantizer, encoderThreadsFor(area), cfg);

    destroyEncoder();
    m_encoder = std::make_unique<vpx_codec_ctx_t>();
    if (vpx_codec_enc_init(m_encoder.get(), encoder, &cfg, 0) != VPX_CODEC_OK)
    {
        m_encoder.reset();
        debugLog("Failed to initialize encoder");
        return false;
    }

    applyCameraEncoderControls(m_encoder.get(), codecName == "vp8", cfg.g_threads);

    // Time stamps have to increase within one context; a new context starts again at 0.
    m_frameCounter = 0;
    return true;
}

// An unknown name leaves the current decoder in place; a known one replaces it, even if starting
// the new one fails.
bool VpxCodec::initDecoder(const String& codecName)
{
    if (videoDecoderInterface(codecName) == nullptr)
        return false;
    m_decoder = std::make_unique<VideoDecoder>(codecName);
    m_frameCounter = 0;
    return m_decoder->isValid();
}

bool VpxCodec::destroyEncoder()
{
    if (m_encoder == nullptr)
        return true;
    if (vpx_codec_destroy(m_encoder.get()) != VPX_CODEC_OK)
    {
        debugLog("Failed to destroy codec.");
        return false;
    }
    m_encoder.reset();
    return true;
}

bool VpxCodec::destroyDecoder()
{
    m_decoder.reset();
    return true;
}

// There is one slot, so a newer frame replaces one not yet taken: of three frames pushed during
// one encode, only the last is encoded. A slow encoder thus skips frames and builds up no delay.
void VpxCodec::pushFrame(const Image& frame)
{
    {
        const ScopedLock lock(m_pendingLock);
        m_pendingFrame = frame;
    }
    notify();
}

void VpxCodec::pushPacket(std::unique_ptr<VpxPacket> packet)
{
    if (packet == nullptr)
        return;
    {
        const ScopedLock lock(m_packetLock);
        m_packets.push_back(std::move(packet));
        // Drops the oldest packets, which bounds memory and delay when decoding falls behind.
        while ((int) m_packets.size() > maxQueuedPackets)
            m_packets.pop_front();
    }
    notify();
}

// Copying an Image shares its pixels, so the lock is held only briefly.
Image VpxCodec::getDecodedFrame() const
{
    const ScopedLock lock(m_decodedLock);
    return m_decodedFrame;
}

// Handles one item per pass and then starts over, so a stop request is seen between items and a
// new frame goes ahead of queued packets.
void VpxCodec::run()
{
    while (!threadShouldExit())
    {
        Image frame;
        {
            const ScopedLock lock(m_pendingLock);
            // Empties the slot and takes its frame in one step; encoding then runs without the
            // lock, and pushFrame() does not wait for it.
            std::swap(frame, m_pendingFrame);
        }
        if (frame.isValid())
        {
            encodeFrame(frame, 0, VIDEOENCODED);
            continue;
        }

        std::unique_ptr<VpxPacket> packet;
        {
            const ScopedLock lock(m_packetLock);
            if (!m_packets.empty())
            {
                packet = std::move(m_packets.front());
                m_packets.pop_front();
            }
        }
        if (packet != nullptr)
        {
            decodePacket(*packet);
            continue;
        }
        // Nothing to do: sleep until a frame or a packet is pushed, or the thread is stopped.
        wait(-1);
    }
}

void VpxCodec::encodeFrame(const Image& frame, int flags, int messageId)
{
    toI420(frame, m_picture);
    const auto& picture = m_picture;
    // A frame of the former size can still arrive after initEncoder() has changed the area; it is
    // dropped, since the encoder was set up for other dimensions.
    if (m_encoder == nullptr || picture.width != m_frameArea.getWidth() || picture.height != m_frameArea.getHeight())
        return;

    // The planes are read where the conversion wrote them.
    vpx_img_wrap(&m_rawImage, VPX_IMG_FMT_I420, (unsigned) picture.width, (unsigned) picture.height, 1, picture.y());
    // Replaces the layout vpx_img_wrap() worked out, which may round an odd width up, while the
    // picture's luma rows are exactly width bytes long.
    m_rawImage.planes[VPX_PLANE_Y] = picture.y();
    m_rawImage.planes[VPX_PLANE_U] = picture.u();
    m_rawImage.planes[VPX_PLANE_V] = picture.v();
    m_rawImage.stride[VPX_PLANE_Y] = picture.width;
    m_rawImage.stride[VPX_PLANE_U] = picture.chromaWidth();
    m_rawImage.stride[VPX_PLANE_V] = picture.chromaWidth();

    // Time stamps advance a frame at a time: the rate control learns the frame rate from them.
    const auto encodeFlags = frameFlags(flags, m_forceKeyFrame.exchange(false));
    // The key frame request was cleared as it was read, so one request makes one key frame, and a
    // request made from here on applies to the next frame.
    if (vpx_codec_encode(m_encoder.get(), &m_rawImage, m_frameCounter++, 1, encodeFlags, VPX_DL_REALTIME)
        != VPX_CODEC_OK)
    {
        debugLog("VpxCodec::encodeFrame: " + String(vpx_codec_error(m_encoder.get())));
        return;
    }

    vpx_codec_iter_t iterator = nullptr;
    while (m_encoder != nullptr)
    {
        const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(m_encoder.get(), &iterator);
        if (packet == nullptr)
            break;
        // Other packet kinds, such as statistics, carry no picture data; the iterator has already
        // moved on.
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        const bool key = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
        // Held from the test to the post, so end() cannot clear the listener in between. The bytes
        // are copied into the message because libvpx's buffer stays valid only until the next
        // encode call.
        const ScopedLock lock(m_listenerLock);
        if (m_encodeListener != nullptr)
            m_encodeListener->postMessage(
                new VQMessage(messageId, (int) packet->data.frame.sz, key ? 1 : 0,
                              std::make_unique<MemoryBlock>(packet->data.frame.buf, packet->data.frame.sz)));
    }
}

void VpxCodec::decodePacket(const VpxPacket& packet)
{
    if (auto* gate = decodeGate.load())
        gate();
    if (m_decoder == nullptr)
    {
        debugLog("Failed to decode frame: " + String((int64) packet.data.getSize())
                 + " at: " + String(packet.timestamp));
        return;
    }
    String error;
    auto picture = m_decoder->decode(packet.data.getData(), packet.data.getSize(), error);
    // A failed packet is only logged: the previous picture stays available and the listener hears
    // nothing.
    if (!picture.isValid())
    {
        debugLog("Failed to decode frame: " + String((int64) packet.data.getSize()) + " at: " + String(packet.timestamp)
                 + (error.isNotEmpty() ? " (" + error + ")" : String()));
        return;
    }
    {
        const ScopedLock lock(m_decodedLock);
        // Stored before the message is posted, so a listener that calls getDecodedFrame() on
        // receiving it finds this picture or a newer one.
        m_decodedFrame = picture;
    }
    const ScopedLock lock(m_listenerLock);
    if (m_decodeListener != nullptr)
        m_decodeListener->postMessage(new VQMessage(packet.messageId, 0, 0, nullptr, nullptr));
}
} // namespace tavesk
