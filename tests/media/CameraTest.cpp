// The camera over file cameras (synthetic videos written with OpenCV): the frame fitting, the
// frame interval, the capture's messages and its end, and the camera list.
#include "media/Camera.h"
#include "media/FrameProcessing.h"

#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"
#include "SyntheticVideo.h"

#include "core/VQMessage.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using tavesk::Camera;
using tavesk::test::ScopedEnvironment;

// The messages a camera posted, with when they arrived.
class Recorder : public juce::MessageListener
{
public:
    void handleMessage(const juce::Message& message) override
    {
        if (auto* command = dynamic_cast<const tavesk::VQMessage*>(&message))
            received.push_back({ command->id, command->param1, juce::Time::getMillisecondCounter() });
    }
    int count(int param1) const
    {
        int n = 0;
        for (const auto& entry : received)
            n += entry.param1 == param1 ? 1 : 0;
        return n;
    }

    struct Entry
    {
        int id, param1;
        juce::uint32 at;
    };
    std::vector<Entry> received;
};

class CameraFileTest : public ::testing::Test
{
protected:
    std::string video(const char* name, int width, int height, int frames, double fps = 30.0)
    {
        const auto path = folder.getChildFile(name).getFullPathName().toStdString();
        EXPECT_TRUE(tavesk::test::writeSyntheticVideo(path, width, height, frames, fps));
        return path;
    }
    ~CameraFileTest() override { folder.deleteRecursively(); }

    juce::File folder { juce::File::createTempFile("tavesk-camera") };
    bool made = folder.createDirectory().wasOk();
};

// The picture made through the processing module, against OpenCV's own calls on the part of the
// frame the picture must show.
TEST(CameraFit, FramesOfEveryShapeAreSmoothedCroppedAtTheCentreAndScaledToTheFrameSize)
{
    const auto* processing = tavesk::frameProcessing();
    ASSERT_NE(processing, nullptr);
    struct Case
    {
        int width, height;
        cv::Rect crop; // the part of the frame the picture must show
        int diameter;  // the smoothing, 0 for none
    };
    const Case cases[] = {
        { 640, 480, { 0, 0, 640, 480 }, 0 },    // the aspect is the ratio: no crop
        { 1280, 720, { 160, 0, 960, 720 }, 0 }, // wider: the sides go
        { 480, 640, { 0, 140, 480, 360 }, 0 },  // portrait: top and bottom go
        { 333, 250, { 0, 0, 333, 249 }, 0 },    // an odd size: one row goes
        { 320, 240, { 0, 0, 320, 240 }, 0 },    // the picture's size: taken as it is
        { 1280, 720, { 160, 0, 960, 720 }, 5 }, // smoothed before the crop
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " smoothing "
                     + std::to_string(c.diameter));
        const auto area = Camera::fitArea(c.width, c.height, 0.75f);
        EXPECT_EQ(cv::Rect(area.getX(), area.getY(), area.getWidth(), area.getHeight()), c.crop);

        auto frame = tavesk::test::syntheticFrame(c.width, c.height, 3);
        const tavesk::FrameSmoothing smoothing { c.diameter, 40.0, 40.0 };
        const auto picture = tavesk::pictureFromFrame(
            *processing, { frame.data, frame.cols, frame.rows, frame.step[0], 3 }, smoothing, 320, 240);
        ASSERT_EQ(picture.getWidth(), 320);
        ASSERT_EQ(picture.getHeight(), 240);

        cv::Mat smoothed = frame, scaled, expected;
        if (c.diameter > 0)
        {
            smoothed = cv::Mat();
            cv::bilateralFilter(frame, smoothed, c.diameter, 40.0, 40.0, cv::BORDER_DEFAULT);
        }
        if (c.crop.size() == cv::Size(320, 240))
            scaled = smoothed(c.crop);
        else
            cv::resize(smoothed(c.crop), scaled, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
        cv::cvtColor(scaled, expected, cv::COLOR_BGR2BGRA);
        const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
        const cv::Mat made(240, 320, CV_8UC4, pixels.data, (size_t) pixels.lineStride);
        EXPECT_EQ(cv::norm(made, expected, cv::NORM_INF), 0.0);
    }
}

TEST(CameraFit, FrameIntervalFollowsTheDeviceRateAndNotItsBufferCount)
{
    struct Case
    {
        int reportedFps, buffer;
        float requestedFps;
        int interval;
    };
    const Case cases[] = {
        { 30, 1, 15.0f, 33 }, // the device's rate decides
        { 15, 1, 15.0f, 66 }, //
        { 0, 1, 15.0f, 66 },  // no rate reported: the one asked for
        { 30, 0, 15.0f, 66 }, // no buffer reported: int(1000 / 15) stays
        { 30, 4, 15.0f, 33 }, // V4L2's four buffers do not make 132
        { 0, 1, 0.0f, 1000 }, // "FPS" 0 is held to 1, not divided by
        { 0, 0, 500.0f, 16 }, // and above 60 to 60
        { -5, 2, 15.0f, 66 }, // a nonsense rate falls back to the one asked for
    };
    for (const auto& c : cases)
        EXPECT_EQ(Camera::frameIntervalFor(c.reportedFps, c.buffer, c.requestedFps), c.interval)
            << c.reportedFps << " fps, buffer " << c.buffer << ", asked " << c.requestedFps;

    // Before a device is open the interval is the asked-for rate's.
    EXPECT_EQ(Camera(0, { 0, 0, 320, 240 }, 15.0f, nullptr).getFrameInterval(), 66);
    EXPECT_EQ(Camera(0, { 0, 0, 320, 240 }, 0.0f, nullptr).getFrameInterval(), 1000);
}

TEST(CameraFit, ConfiguredFrameSizeIsTheDefaultsAndEven)
{
    EXPECT_EQ(Camera::configuredFrameArea(), juce::Rectangle<int>(0, 0, 320, 240));
}

// A 640 x 480 file read as a camera: each frame comes fitted to 320 x 240 and each is taken once;
// when the file ends, the capture gives up 5 s after the last good grab and says it ended.
TEST_F(CameraFileTest, FileCameraDeliversFittedFramesThenEndsFiveSecondsAfterTheFile)
{
    ScopedEnvironment camera("TAVESK_CAMERA_FILE", video("a.avi", 640, 480, 20).c_str());
    Recorder recorder;
    Camera capture(0, Camera::configuredFrameArea(), 15.0f, &recorder);
    capture.startThread();

    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return recorder.count(0) >= 3; }, 10000));
    const auto frame = capture.takeFrame();
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.getWidth(), 320);
    EXPECT_EQ(frame.getHeight(), 240);
    EXPECT_EQ(frame.getPixelAt(10, 10).getAlpha(), 255);
    EXPECT_FALSE(capture.takeFrame().isValid()) << "a frame is taken once";
    // The file's 30 frames a second pace it, and its buffer does not multiply the interval.
    EXPECT_EQ(capture.getFrameInterval(), 33);

    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return recorder.count(Camera::captureEnded) == 1; }, 15000));
    juce::uint32 lastFrame = 0;
    for (const auto& entry : recorder.received)
    {
        EXPECT_EQ(entry.id, Camera::CAMERAFRAME);
        if (entry.param1 == 0)
            lastFrame = entry.at;
    }
    // Timed from the last frame's message, which leaves the camera a little after its grab.
    const auto ended = recorder.received.back().at;
    EXPECT_GE(ended - lastFrame, (juce::uint32) Camera::grabGiveUpMs - 1000);
    EXPECT_LT(ended - lastFrame, (juce::uint32) Camera::grabGiveUpMs + 3000);
    EXPECT_LE(recorder.count(0), 20);
    capture.stopThread(4000);
}

// A camera stopped by its owner, and one that does not exist, still say that the capture ended.
TEST_F(CameraFileTest, CaptureEndedIsPostedWhenStoppedAndWhenNothingOpens)
{
    ScopedEnvironment camera("TAVESK_CAMERA_FILE", video("b.avi", 320, 240, 300).c_str());
    Recorder running;
    Camera capture(0, Camera::configuredFrameArea(), 15.0f, &running);
    capture.startThread();
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return running.count(0) >= 1; }, 10000));
    capture.stopThread(4000);
    tavesk::test::runLoopFor(50);
    EXPECT_EQ(running.count(Camera::captureEnded), 1);

    for (const int index : { 1, -1 })
    {
        Recorder missing;
        Camera absent(index, Camera::configuredFrameArea(), 15.0f, &missing);
        absent.startThread();
        EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return missing.count(Camera::captureEnded) == 1; }, 5000));
        absent.stopThread(4000);
        EXPECT_EQ(missing.count(0), 0);
    }

    ScopedEnvironment broken("TAVESK_CAMERA_FILE", folder.getChildFile("none.avi").getFullPathName().toRawUTF8());
    Recorder unopened;
    Camera notOpening(0, Camera::configuredFrameArea(), 15.0f, &unopened);
    notOpening.startThread();
    EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return unopened.count(Camera::captureEnded) == 1; }, 5000));
    notOpening.stopThread(4000);
}

TEST_F(CameraFileTest, CameraListAndThumbnailsFollowTheCamerasThatOpen)
{
    const auto first = video("first.avi", 640, 480, 5);
    const auto second = video("second.avi", 1280, 720, 5);
    {
        ScopedEnvironment cameras("TAVESK_CAMERA_FILE", (first + ":" + second).c_str());
        const auto sources = tavesk::listCameraSources();
        ASSERT_EQ(sources.size(), 2);
        EXPECT_EQ(sources[0].name, "first");
        EXPECT_TRUE(sources[1].isFile);
        EXPECT_TRUE(tavesk::isCameraAvailable());
        const auto thumbnails = tavesk::grabCameraThumbnails();
        ASSERT_EQ(thumbnails.size(), 2);
        for (const auto& picture : thumbnails)
        {
            EXPECT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 320, 240));
            EXPECT_EQ(picture.getPixelAt(160, 120).getAlpha(), 255);
        }
    }
    {
        // The list ends at the first camera that does not open.
        const auto none = folder.getChildFile("none.avi").getFullPathName().toStdString();
        ScopedEnvironment cameras("TAVESK_CAMERA_FILE", (none + ":" + first).c_str());
        EXPECT_FALSE(tavesk::isCameraAvailable());
        EXPECT_TRUE(tavesk::grabCameraThumbnails().isEmpty());
    }
}
} // namespace
