#pragma once

#include "framework/ImagePool.h"

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <atomic>
#include <deque>
#include <memory>

namespace tavesk
{
/** A picture in planar YUV 4:2:0: the Y plane (width x height), then U, then V, each chroma
    plane one byte per 2 x 2 block, ceil(width / 2) x ceil(height / 2), rows without padding. */
struct I420Picture
{
    int width = 0;
    int height = 0;
    HeapBlock<uint8> data;

    int chromaWidth() const noexcept { return (width + 1) / 2; }
    int chromaHeight() const noexcept { return (height + 1) / 2; }
    uint8* y() const noexcept { return data.get(); }
    uint8* u() const noexcept { return data.get() + (size_t) width * (size_t) height; }
    uint8* v() const noexcept { return u() + (size_t) chromaWidth() * (size_t) chromaHeight(); }
};

/** The ARGB or RGB image's pixels as I420. The weights are BT.601's with the first byte of a
    pixel (blue on this platform) in red's place: imageFromI420 reads them back the same way, so
    colours survive the trip between two clients. Chroma comes from each block's top-left pixel. */
I420Picture toI420(const Image& image);
/** The same into a picture, whose memory is kept when it has the image's size already. */
void toI420(const Image& image, I420Picture& picture);

/** An ARGB image of the planes (each read with its own row stride), alpha 255; a picture of the
    pool when one is given. */
Image imageFromI420(const uint8* y, int yStride, const uint8* u, int uStride, const uint8* v, int vStride, int width,
                    int height, framework::ImagePool* pool = nullptr);

/** The libvpx interfaces of a codec name: "vp8" or "vp9" exactly; null for any other name. */
vpx_codec_iface_t* videoEncoderInterface(const String& codecName);
vpx_codec_iface_t* videoDecoderInterface(const String& codecName);

/** The encoder's threads for a frame size: one per 640 x 480 pixels, at most one per processor.
    More threads than that make a small picture slower to code, not faster: with every processor
    busy, eight threads took VP8 25 times as long a frame at 320 x 240 as one thread did. */
int encoderThreadsFor(Rectangle<int> area);

/** The encoder configuration the camera uses: real time, one pass, no look-ahead, constant bit
    rate at bitrateKbps with no dropped frames, a key frame every fps x 5 frames, error resilient,
    quantizer 2 to maxQuantizer (held to 2..63). False when the interface has no default. */
bool cameraEncoderConfiguration(vpx_codec_iface_t* encoder, Rectangle<int> area, int fps, int bitrateKbps,
                                int maxQuantizer, int threads, vpx_codec_enc_cfg_t& configuration);

/** The camera's codec controls on an encoder made with that configuration: for VP8 the fastest
    real-time speed; for VP9 speed 9, cyclic refresh and one tile column and row thread per thread. */
void applyCameraEncoderControls(vpx_codec_ctx_t* encoder, bool vp8, unsigned threads);

/** One received packet waiting to be decoded. */
struct VpxPacket
{
    MemoryBlock data;
    int messageId = 0;
    int timestamp = 0;
};

/** A decoder with no thread of its own, over bytes from outside: any bytes are survived. Key
    frames larger than maxDimension on a side are refused before the decoder sizes a picture for
    them, and so is any VP9 frame whose buffers would exceed that size. Not thread-safe: one
    thread at a time. */
class VideoDecoder
{
public:
    static constexpr int maxDimension = 4096;
    static constexpr size_t maxPacketBytes = 1 << 20;

    /** An unknown codec name, or a decoder that fails to start, makes an invalid decoder that
        refuses every packet. */
    explicit VideoDecoder(const String& codecName);
    ~VideoDecoder();

    bool isValid() const noexcept { return m_context != nullptr; }

    /** Decodes one packet and gives its last picture as an ARGB image; a null image when the
        packet gave none or was refused, with the reason in error. */
    Image decode(const void* data, size_t size, String& error);

private:
    struct FrameBuffers;
    vpx_codec_iface_t* const m_interface;
    std::unique_ptr<vpx_codec_ctx_t> m_context;
    std::unique_ptr<FrameBuffers> m_buffers;
    framework::ImagePool m_pictures;

    JUCE_DECLARE_NON_COPYABLE(VideoDecoder)
};

/** The decoder's entry for bytes from outside: a fresh decoder of the codec decodes data as
    one packet. The number of pictures it gave (0 or 1). */
int decodeVideoPacket(const char* codecName, const uint8* data, size_t size);

/** The video coder of a camera window: a thread named "VpxCodec" that encodes the frames pushed
    to it (VP8 or VP9 through libvpx) and posts each packet to its encode listener as
    VIDEOENCODED {param1 size, param2 1 for a key frame, data1 the bytes as a MemoryBlock}, or
    decodes the packets pushed to it in arrival order and tells its decode listener of each
    picture with the packet's message id. A pending frame goes before queued packets; the
    thread sleeps while there is neither.

    Made, initialised and fed on the message thread. The owner either stops the thread and deletes
    it, or lets it go with end(), which does not wait for a frame or packet in progress. A codec
    that failed to initialise converts and drops frames, and fails every packet; nothing is shown
    to the user from here (the view shows the state). */
class VpxCodec : public Thread
{
public:
    static constexpr int VIDEOENCODED = 2;
    static constexpr int VIDEODECODED = 4;
    // Packets beyond this many waiting are dropped, oldest first, so a flood cannot grow memory.
    static constexpr int maxQueuedPackets = 64;

    VpxCodec(MessageListener* encodeListener, MessageListener* decodeListener);
    ~VpxCodec() override;

    /** Message thread: lets the codec go without waiting for it. It is told to stop, its
        listeners hear nothing from it from now on (they may be deleted at once), and a thread that
        ends codecs deletes it once its own thread has finished what it was doing. */
    static void end(std::unique_ptr<VpxCodec> codec);
    /** Waits, at most timeoutMs, until every codec given to end() has been deleted; whether all
        have. */
    static bool waitForEnded(int timeoutMs);
    /** Tests: a function each codec thread calls before it decodes a packet (null for none), to
        hold the threads inside their work. */
    static void setDecodeGateForTests(void (*gate)()) noexcept;

    /** Sets up the encoder; false (logged) for an unknown codec name or an encoder that does not
        start. The VP9 encoder runs without scalable video coding: for a single layer its SVC
        controls cut the bit rate to a fifth of the target. */
    bool initEncoder(const String& codecName, Rectangle<int> area, int fps, int bitrateKbps, int maxQuantizer);
    bool initDecoder(const String& codecName);
    bool destroyEncoder();
    bool destroyDecoder();
    bool hasEncoder() const noexcept { return m_encoder != nullptr; }
    bool hasDecoder() const noexcept;

    /** The frame to encode next; one not taken yet is dropped. */
    void pushFrame(const Image& frame);
    /** The next encoded frame is a key frame: a receiver that missed frames (standby) can
        decode again at once. */
    void requestKeyFrame() noexcept { m_forceKeyFrame = true; }
    /** Queues a received packet for decoding. */
    void pushPacket(std::unique_ptr<VpxPacket> packet);

    /** The newest decoded picture, null before the first. */
    Image getDecodedFrame() const;

    void run() override;

    /** The two working steps, on the codec thread (the tests call them directly). */
    void encodeFrame(const Image& frame, int flags, int messageId);
    void decodePacket(const VpxPacket& packet);

private:
    // Cleared by end(); the codec thread posts only while it holds the lock.
    MessageListener* m_encodeListener;
    MessageListener* m_decodeListener;
    CriticalSection m_listenerLock;
    std::unique_ptr<vpx_codec_ctx_t> m_encoder;
    std::unique_ptr<VideoDecoder> m_decoder;
    Rectangle<int> m_frameArea;
    int64 m_frameCounter = 0;
    vpx_image_t m_rawImage {};
    // The frame being encoded, as I420: its memory serves every frame of the same size.
    I420Picture m_picture;
    Image m_pendingFrame;
    CriticalSection m_pendingLock;
    std::deque<std::unique_ptr<VpxPacket>> m_packets;
    CriticalSection m_packetLock;
    Image m_decodedFrame;
    CriticalSection m_decodedLock;
    std::atomic<bool> m_forceKeyFrame { false };

    JUCE_DECLARE_NON_COPYABLE(VpxCodec)
};
} // namespace tavesk
