/*
 * Captures pictures from a camera or a video file on a thread of its own. run picks the source by
 * index, and capture finds out which settings the device takes, opens it with those and loops:
 * grab, retrieve, crop and convert, store. The newest picture waits in m_latestFrame under
 * m_frameLock, a message announces it, and takeFrame collects it. The free functions list and open
 * sources, and serve the availability check and the thumbnails through the same opening path.
 */
#include "media/Camera.h"

#include "media/CameraCapture.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "platform/VideoDevices.h"

namespace tavesk
{
namespace
{
// With these limits a frame interval made from usableFps lies between 16 and 1000 ms.
constexpr float minimumFps = 1.0f;
constexpr float maximumFps = 60.0f;

std::shared_ptr<const Configuration> settings()
{
    return currentConfiguration();
}

// The capture keeps the device open only in the scope that holds this. Without the capture
// module no device opens.
struct OpenedCapture
{
    std::unique_ptr<CaptureDevice> capture = makeCaptureDevice();
    // Releases the device on each way out of the scope, early returns included.
    ~OpenedCapture()
    {
        if (capture != nullptr)
            capture->release();
    }
    bool open(const CameraSource& source, const CaptureSettings& properties, bool* allTaken = nullptr)
    {
        if (allTaken != nullptr)
            *allTaken = false;
        return capture != nullptr && openCameraSource(*capture, source, properties, allTaken);
    }
};
} // namespace

Array<CameraSource> listCameraSources()
{
    Array<CameraSource> sources;
    // When the variable is set, its files replace the real devices entirely.
    // "/tmp/a.mp4:/tmp/b.avi" gives two file sources named a and b; empty parts between colons are
    // dropped.
    if (const char* files = std::getenv("TAVESK_CAMERA_FILE"); files != nullptr && *files != 0)
    {
        for (const auto& path : StringArray::fromTokens(String::fromUTF8(files), ":", ""))
            if (path.isNotEmpty())
                sources.add({ path, File(path).getFileNameWithoutExtension(), true });
        return sources;
    }
    for (const auto& device : platform::listVideoCaptureDevices())
        sources.add({ device.path, device.name, false });
    return sources;
}

bool openCameraSource(CaptureDevice& capture, const CameraSource& source, const CaptureSettings& properties,
                      bool* allTaken)
{
    // Stays false on failure, and also for a file, which opens without its properties being tried.
    if (allTaken != nullptr)
        *allTaken = false;
    const auto path = source.path.toStdString();
    std::string error;
    // A file goes to the file backends only: any backend would also probe the machine's USB
    // and network cameras for a name that is not theirs.
    const bool opened = source.isFile ? capture.open(path, CaptureBackend::ffmpeg, error)
                                            || capture.open(path, CaptureBackend::mjpeg, error)
                                      : capture.open(path, CaptureBackend::v4l2, error);
    if (!opened)
    {
        if (!error.empty())
        {
            debugLog("Camera: " + source.path + " did not open: " + String(error));
            capture.release();
        }
        return false;
    }
    if (source.isFile)
        return true;

    // Each property is set on the open device, which says whether it took it. One buffered
    // frame: V4L2's default of four would show each frame four intervals late.
    bool taken = true;
    // set stands before taken in the expression so that it runs for each property, even after one
    // was refused.
    for (const auto& [property, value] : properties)
        taken = capture.set(property, value) && taken;
    // Its result is not counted in allTaken, so a device without this setting can still pass a
    // probe.
    capture.set(CaptureProperty::bufferSize, 1);
    if (allTaken != nullptr)
        *allTaken = taken;
    return true;
}

// Zero becomes 1 and 120 becomes 60, while infinity and not-a-number become 15, so dividing by the
// result is always possible.
float Camera::usableFps(float fps) noexcept
{
    return std::isfinite(fps) ? jlimit(minimumFps, maximumFps, fps) : 15.0f;
}

Camera::Camera(int index, Rectangle<int> area, float fps, MessageListener* listener)
    : Thread("Camera"),
      m_listener(listener),
      m_area(area),
      m_fps(usableFps(fps)),
      m_frameInterval((int) (1000.0 / m_fps)),
      m_index(index)
{
    debugLog("Camera::Camera, index: " + String(index));
}

Camera::~Camera()
{
    debugLog("Camera::~Camera, index: " + String(m_index));
    // The owner stops the thread first; one still running here is stopped before anything it
    // uses goes.
    jassert(!isThreadRunning());
    stopThread(4000);
}

// Hands the picture over and clears the slot, so a second call before the next frame returns a
// null image.
Image Camera::takeFrame()
{
    const ScopedLock lock(m_frameLock);
    auto frame = m_latestFrame;
    m_latestFrame = {};
    return frame;
}

// The reported rate counts only with a positive buffer size. 30 reported with buffer 1 gives 33
// ms; 0 reported with 15 requested gives 66 ms; a buffer of 0 uses the requested rate whatever was
// reported.
int Camera::frameIntervalFor(int reportedFps, int bufferSize, float requestedFps)
{
    const auto requested = usableFps(requestedFps);
    if (bufferSize <= 0)
        return (int) (1000.0 / requested);
    const int fps = reportedFps > 0 ? reportedFps : (int) requested;
    return 1000 / jmax(1, fps);
}

// The ratio is height over width. Text that is no number reads as 0 and so takes the fallback too.
float Camera::configuredRatio()
{
    const auto ratio = settings()->getString("CAMERARATIO").getFloatValue();
    // A ratio that makes no picture falls back to the built-in 4:3.
    return ratio > 0.01f && ratio < 100.0f ? ratio : 0.75f;
}

Rectangle<int> Camera::configuredFrameArea()
{
    // Clearing the lowest bit makes the size even: 641 becomes 640, and at ratio 0.75 the height
    // is 480. The clamp comes first, and since 16 is even the result never falls below it.
    const int width = jlimit(16, 4096, settings()->getInt("MAXCAMERAWIDTH")) & ~1;
    const int height = jlimit(16, 4096, (int) ((float) width * configuredRatio())) & ~1;
    return { 0, 0, width, height };
}

// The largest centred part of the frame with the wanted height-to-width ratio. At 0.75 a 1920x1080
// frame would need 1440 rows, so the width is cut instead, to 1440 at x 240. A 480x640 frame keeps
// its width and gives 360 rows from y 140. The frame width and the ratio must not be zero.
Rectangle<int> Camera::fitArea(int frameWidth, int frameHeight, float ratio)
{
    const float aspect = (float) frameHeight / (float) frameWidth;
    if (aspect == ratio)
        return { 0, 0, frameWidth, frameHeight };

    int cropHeight = (int) ((float) frameWidth * ratio);
    int cropWidth = frameWidth;
    int x = 0;
    int y = (frameHeight - cropHeight) / 2;
    if (cropHeight > frameHeight)
    {
        cropHeight = frameHeight;
        cropWidth = jmin(frameWidth, (int) ((float) frameHeight / ratio));
        y = 0;
        x = (frameWidth - cropWidth) / 2;
    }
    return { x, y, cropWidth, cropHeight };
}

Image pictureFromFrame(const FrameProcessing& processing, const FramePixels& bgr, const FrameSmoothing& smoothing,
                       int width, int height, framework::ImagePool* pool)
{
    // Without a pool the new image is not cleared, so makePicture has to write all of it.
    Image image = pool != nullptr ? pool->next(Image::ARGB, width, height) : Image(Image::ARGB, width, height, false);
    const Image::BitmapData pixels(image, Image::BitmapData::writeOnly);
    // Cropping to the target's own ratio first keeps the picture from being stretched.
    const auto area = Camera::fitArea(bgr.width, bgr.height, (float) height / (float) width);
    processing.makePicture(bgr, smoothing, { area.getX(), area.getY(), area.getWidth(), area.getHeight() },
                           { pixels.data, width, height, (size_t) pixels.lineStride, 4 });
    return image;
}

// param1 tells the listener what happened: 0 for a new picture, captureEnded once the thread is
// finished.
void Camera::post(int param1)
{
    if (m_listener != nullptr)
        m_listener->postMessage(new VQMessage(m_messageId, param1, 0, nullptr, nullptr));
}

void Camera::run()
{
    const auto sources = listCameraSources();
    if (isPositiveAndBelow(m_index, sources.size()))
    {
        // This scope closes before captureEnded is posted, so the device is already released when
        // the listener hears of the end.
        OpenedCapture opened;
        const auto* processing = frameProcessing();
        if (opened.capture != nullptr && processing != nullptr)
            capture(*opened.capture, *processing, sources[m_index]);
    }
    else
    {
        debugLog("Camera::run: no camera " + String(m_index));
    }
    post(captureEnded);
}

// Returns false when the thread is told to stop during the probes or the source does not open, and
// true once the frame loop was entered. run does not use the result.
bool Camera::capture(CaptureDevice& device, const FrameProcessing& processing, const CameraSource& source)
{
    const auto area = configuredFrameArea();
    const int width = area.getWidth();
    const int height = area.getHeight();

    // Which properties the device takes, each tried on its own open.
    CaptureSettings accepted;
    if (!source.isFile)
    {
        // Width and height form one probe and the rate another, so a device that refuses the rate
        // can still get the size.
        const std::vector<CaptureSettings> probes { { { CaptureProperty::frameWidth, width },
                                                      { CaptureProperty::frameHeight, height } },
                                                    { { CaptureProperty::fps, (int) m_fps } } };
        for (const auto& probe : probes)
        {
            // Checked before each trial open, so a stop request does not have to wait for the
            // remaining ones.
            if (threadShouldExit())
                return false;
            // Goes out of scope at the end of each round, so the device is released before it is
            // opened again.
            OpenedCapture trial;
            bool taken = false;
            if (trial.open(source, probe, &taken) && taken)
            {
                FramePixels frame;
                trial.capture->read(frame);
                accepted.insert(accepted.end(), probe.begin(), probe.end());
            }
        }
    }
    if (!openCameraSource(device, source, accepted))
        return false;

    const int reportedFps = (int) device.get(CaptureProperty::fps);
    // A file has no buffer: it is read at its own rate, one frame an interval.
    const int buffer = source.isFile ? 1 : (int) device.get(CaptureProperty::bufferSize);
    m_frameInterval = frameIntervalFor(reportedFps, buffer, m_fps);
    debugLog("Camera::run: " + source.path + " open, " + String(reportedFps) + " fps, buffer " + String(buffer)
             + ", frame interval " + String(m_frameInterval.load()) + " ms");

    // Read once per run; changed smoothing values take effect when the camera is started again.
    const auto config = settings();
    const FrameSmoothing smoothing { config->getString("PIXELDIAMETER").getIntValue(),
                                     config->getString("COLORSIGMA").getDoubleValue(),
                                     config->getString("SPACESIGMA").getDoubleValue() };

    auto lastGood = Time::getMillisecondCounter();
    auto nextFileFrame = Time::getMillisecondCounterHiRes();
    FramePixels grabbed;
    framework::ImagePool pictures;
    while (!threadShouldExit())
    {
        if (!device.isOpened())
            break;
        if (source.isFile)
        {
            // A device paces itself; a file would be read as fast as it decodes.
            const auto now = Time::getMillisecondCounterHiRes();
            // With 40 ms intervals, a frame due at 1030 when it is 1000 waits 31 ms, and the next
            // is due at 1070. When it is already 1100 there is no wait and the next is due at
            // 1140, so lost time is not caught up with a burst.
            if (nextFileFrame > now)
                wait((int) (nextFileFrame - now) + 1);
            nextFileFrame = jmax(now, nextFileFrame) + m_frameInterval.load();
            // wait ends early when the thread is told to stop, so the flag is read again before
            // another frame is grabbed.
            if (threadShouldExit())
                break;
        }
        if (!device.grab())
        {
            // A device that stops delivering is waited for, one frame interval at a time.
            wait(m_frameInterval.load());
            // lastGood moves only on a successful grab, so this measures one unbroken failure. The
            // unsigned difference stays right when the counter wraps round.
            if (Time::getMillisecondCounter() - lastGood > (uint32) grabGiveUpMs)
                break;
            continue;
        }
        lastGood = Time::getMillisecondCounter();
        // A grabbed frame that cannot be retrieved is skipped, and does not count towards giving
        // up.
        if (!device.retrieve(grabbed))
        {
            wait(m_frameInterval.load());
            continue;
        }
        auto image = pictureFromFrame(processing, grabbed, smoothing, width, height, &pictures);

        // The picture is finished before the lock is taken, so takeFrame waits for little more
        // than the assignment. An uncollected picture is replaced: after two messages in a row the
        // first takeFrame gets the newer one and the second a null image.
        const ScopedLock lock(m_frameLock);
        m_latestFrame = image;
        post(0);
    }
    return true;
}

// Really opens the first source, with no settings, and releases it on return. Later sources are
// not tried.
bool isCameraAvailable()
{
    const auto sources = listCameraSources();
    if (sources.isEmpty())
        return false;
    OpenedCapture opened;
    return opened.open(sources[0], {}) && opened.capture->isOpened();
}

Array<Image> grabCameraThumbnails()
{
    // The dispatch loop below handles other messages while this function runs, so callers must
    // expect their own state to change meanwhile.
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto area = Camera::configuredFrameArea();
    const auto* processing = frameProcessing();
    Array<Image> pictures;
    for (const auto& source : listCameraSources())
    {
        OpenedCapture opened;
        // The first source that does not open ends the list, so picture i still belongs to source
        // i, though there may be fewer pictures than sources.
        if (!opened.open(source, {}))
            break;
        // Windows stay responsive while each camera comes up.
        for (int round = 0; round < 10; ++round)
            MessageManager::getInstance()->runDispatchLoopUntil(1);

        FramePixels frame;
        if (processing != nullptr && opened.capture->read(frame))
        {
            pictures.add(pictureFromFrame(*processing, frame, {}, area.getWidth(), area.getHeight()));
        }
        else
        {
            // A camera that opens but gives no frame gets a transparent picture, which keeps the
            // later indexes in step.
            pictures.add(Image(Image::ARGB, area.getWidth(), area.getHeight(), true));
        }
    }
    return pictures;
}
} // namespace tavesk
