#include "media/Camera.h"

#include "media/CameraCapture.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "platform/VideoDevices.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace tavesk
{
namespace
{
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
    ~OpenedCapture()
    {
        if (capture != nullptr)
            capture->release();
    }
    bool open(const CameraSource& source, const std::vector<int>& properties, bool* allTaken = nullptr)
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

bool openCameraSource(CaptureDevice& capture, const CameraSource& source, const std::vector<int>& properties,
                      bool* allTaken)
{
    if (allTaken != nullptr)
        *allTaken = false;
    try
    {
        // A file goes to the file backends only: any backend would also probe the machine's USB
        // and network cameras for a name that is not theirs.
        if (source.isFile)
            return capture.open(source.path.toStdString(), cv::CAP_FFMPEG)
                   || capture.open(source.path.toStdString(), cv::CAP_OPENCV_MJPEG);

        if (!capture.open(source.path.toStdString(), cv::CAP_V4L2))
            return false;
        // Each property is set on the open device, which says whether it took it. One buffered
        // frame: V4L2's default of four would show each frame four intervals late.
        bool taken = true;
        for (size_t i = 0; i + 1 < properties.size(); i += 2)
            taken = capture.set(properties[i], properties[i + 1]) && taken;
        capture.set(cv::CAP_PROP_BUFFERSIZE, 1);
        if (allTaken != nullptr)
            *allTaken = taken;
        return true;
    }
    catch (const cv::Exception& e)
    {
        debugLog("Camera: " + source.path + " did not open: " + String(e.what()));
        capture.release();
        return false;
    }
}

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

Image Camera::takeFrame()
{
    const ScopedLock lock(m_frameLock);
    auto frame = m_latestFrame;
    m_latestFrame = {};
    return frame;
}

int Camera::frameIntervalFor(int reportedFps, int bufferSize, float requestedFps)
{
    const auto requested = usableFps(requestedFps);
    if (bufferSize <= 0)
        return (int) (1000.0 / requested);
    const int fps = reportedFps > 0 ? reportedFps : (int) requested;
    return 1000 / jmax(1, fps);
}

float Camera::configuredRatio()
{
    const auto ratio = settings()->getString("CAMERARATIO").getFloatValue();
    // A ratio that makes no picture falls back to the built-in 4:3.
    return ratio > 0.01f && ratio < 100.0f ? ratio : 0.75f;
}

Rectangle<int> Camera::configuredFrameArea()
{
    const int width = jlimit(16, 4096, settings()->getInt("MAXCAMERAWIDTH")) & ~1;
    const int height = jlimit(16, 4096, (int) ((float) width * configuredRatio())) & ~1;
    return { 0, 0, width, height };
}

cv::Mat Camera::fitFrame(const cv::Mat& frame, int width, int height, float ratio, cv::Mat fitted)
{
    if (frame.cols == width && frame.rows == height)
        return frame;

    const float aspect = (float) frame.rows / (float) frame.cols;
    if (aspect == ratio)
    {
        cv::resize(frame, fitted, cv::Size(width, height), 0, 0, cv::INTER_AREA);
        return fitted;
    }

    int cropHeight = (int) ((float) frame.cols * ratio);
    int cropWidth = frame.cols;
    int x = 0;
    int y = (frame.rows - cropHeight) / 2;
    if (cropHeight > frame.rows)
    {
        cropHeight = frame.rows;
        cropWidth = jmin(frame.cols, (int) ((float) frame.rows / ratio));
        y = 0;
        x = (frame.cols - cropWidth) / 2;
    }
    cv::resize(frame(cv::Rect(x, y, cropWidth, cropHeight)), fitted, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return fitted;
}

Image imageFromFrame(const cv::Mat& bgr, framework::ImagePool* pool)
{
    Image image =
        pool != nullptr ? pool->next(Image::ARGB, bgr.cols, bgr.rows) : Image(Image::ARGB, bgr.cols, bgr.rows, false);
    Image::BitmapData pixels(image, Image::BitmapData::readWrite);
    cv::Mat target(bgr.rows, bgr.cols, CV_8UC4, pixels.data, (size_t) pixels.lineStride);
    cv::cvtColor(bgr, target, cv::COLOR_BGR2BGRA);
    return image;
}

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
        OpenedCapture opened;
        if (opened.capture != nullptr)
            capture(*opened.capture, sources[m_index]);
    }
    else
    {
        debugLog("Camera::run: no camera " + String(m_index));
    }
    post(captureEnded);
}

bool Camera::capture(CaptureDevice& device, const CameraSource& source)
{
    const auto area = configuredFrameArea();
    const int width = area.getWidth();
    const int height = area.getHeight();
    const float ratio = (float) height / (float) width;

    // Which properties the device takes, each tried on its own open.
    std::vector<int> accepted;
    if (!source.isFile)
    {
        const std::vector<std::vector<int>> probes {
            { cv::CAP_PROP_FRAME_WIDTH, width, cv::CAP_PROP_FRAME_HEIGHT, height }, { cv::CAP_PROP_FPS, (int) m_fps }
        };
        for (const auto& probe : probes)
        {
            if (threadShouldExit())
                return false;
            OpenedCapture trial;
            bool taken = false;
            if (trial.open(source, probe, &taken) && taken)
            {
                cv::Mat frame;
                trial.capture->read(frame);
                accepted.insert(accepted.end(), probe.begin(), probe.end());
            }
        }
    }
    if (!openCameraSource(device, source, accepted))
        return false;

    const int reportedFps = (int) device.get(cv::CAP_PROP_FPS);
    // A file has no buffer: it is read at its own rate, one frame an interval.
    const int buffer = source.isFile ? 1 : (int) device.get(cv::CAP_PROP_BUFFERSIZE);
    m_frameInterval = frameIntervalFor(reportedFps, buffer, m_fps);
    debugLog("Camera::run: " + source.path + " open, " + String(reportedFps) + " fps, buffer " + String(buffer)
             + ", frame interval " + String(m_frameInterval.load()) + " ms");

    const auto config = settings();
    const int diameter = config->getString("PIXELDIAMETER").getIntValue();
    const double colourSigma = config->getString("COLORSIGMA").getDoubleValue();
    const double spaceSigma = config->getString("SPACESIGMA").getDoubleValue();

    auto lastGood = Time::getMillisecondCounter();
    auto nextFileFrame = Time::getMillisecondCounterHiRes();
    cv::Mat grabbed, filtered, fitted;
    framework::ImagePool pictures;
    while (!threadShouldExit())
    {
        if (!device.isOpened())
            break;
        if (source.isFile)
        {
            // A device paces itself; a file would be read as fast as it decodes.
            const auto now = Time::getMillisecondCounterHiRes();
            if (nextFileFrame > now)
                wait((int) (nextFileFrame - now) + 1);
            nextFileFrame = jmax(now, nextFileFrame) + m_frameInterval.load();
            if (threadShouldExit())
                break;
        }
        if (!device.grab())
        {
            // A device that stops delivering is waited for, one frame interval at a time.
            wait(m_frameInterval.load());
            if (Time::getMillisecondCounter() - lastGood > (uint32) grabGiveUpMs)
                break;
            continue;
        }
        lastGood = Time::getMillisecondCounter();
        if (!device.retrieve(grabbed) || grabbed.empty() || grabbed.type() != CV_8UC3)
        {
            wait(m_frameInterval.load());
            continue;
        }

        if (diameter > 0)
        {
            cv::bilateralFilter(grabbed, filtered, diameter, colourSigma, spaceSigma, cv::BORDER_DEFAULT);
        }
        else
        {
            filtered = grabbed;
        }
        auto image = imageFromFrame(fitFrame(filtered, width, height, ratio, fitted), &pictures);

        const ScopedLock lock(m_frameLock);
        m_latestFrame = image;
        post(0);
    }
    return true;
}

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
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto area = Camera::configuredFrameArea();
    const float ratio = (float) area.getHeight() / (float) area.getWidth();
    Array<Image> pictures;
    for (const auto& source : listCameraSources())
    {
        OpenedCapture opened;
        if (!opened.open(source, {}))
            break;
        // Windows stay responsive while each camera comes up.
        for (int round = 0; round < 10; ++round)
            MessageManager::getInstance()->runDispatchLoopUntil(1);

        cv::Mat frame;
        bool read = false;
        try
        {
            read = opened.capture->read(frame) && !frame.empty() && frame.type() == CV_8UC3;
        }
        catch (const cv::Exception&)
        {
        }
        if (read)
        {
            pictures.add(imageFromFrame(Camera::fitFrame(frame, area.getWidth(), area.getHeight(), ratio)));
        }
        else
        {
            pictures.add(Image(Image::ARGB, area.getWidth(), area.getHeight(), true));
        }
    }
    return pictures;
}
} // namespace tavesk
