/*
 * Shows one camera picture in a window and connects it with a video codec. A view in memberCamera
 * mode decodes: VIDEOPACKET messages feed the codec, and VIDEODECODED makes the view fetch and
 * show the picture. In the other mode the view owns a camera thread; each CAMERAFRAME takes the
 * newest frame, shows it and pushes it to the encoder, whose bytes return as VIDEOENCODED and go
 * on to the host's message target. Both paths meet on the message thread in handleMessage, while
 * the title buttons act through handleCommandMessage. The window owns the view and keeps the
 * bounds, magnification and toggles the view reads back from it.
 */
#include "media/CameraView.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "media/Camera.h"
#include "media/VpxCodec.h"

namespace tavesk
{
namespace
{
// The marks' drawings: 24-unit outlines with a slash, in a 512-unit document.
constexpr const char microphoneOffSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 24 24">)"
    R"(<path fill="#212121" d="M12 2a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3zm-1.5 3a1.5 1.5 0 0 1 3 0v6a1.5 1.5 0 0 1-3 0z"/>)"
    R"(<path fill="#212121" d="M5.25 10.5a.75.75 0 0 1 1.5 0 5.25 5.25 0 0 0 10.5 0 .75.75 0 0 1 1.5 0 6.75 6.75 0 0 1-6 6.7V20h3a.75.75 0 0 1 0 1.5h-7.5a.75.75 0 0 1 0-1.5h3v-2.8a6.75 6.75 0 0 1-6-6.7z"/>)"
    R"(<path fill="#212121" d="M3.2 2.2a.75.75 0 0 1 1.06 0l17.5 17.5a.75.75 0 0 1-1.06 1.06L3.2 3.26a.75.75 0 0 1 0-1.06z"/></svg>)";
constexpr const char videoOffSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 24 24">)"
    R"(<path fill="#212121" d="M4.5 6A2.5 2.5 0 0 0 2 8.5v7A2.5 2.5 0 0 0 4.5 18h8a2.5 2.5 0 0 0 2.5-2.5v-1.3l4.4 3a1 1 0 0 0 1.6-.8V7.6a1 1 0 0 0-1.6-.8L15 9.8V8.5A2.5 2.5 0 0 0 12.5 6zm0 1.5h8a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1h-8a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1zm10.5 4.1 3.5-2.4v5.6L15 12.4z"/>)"
    R"(<path fill="#212121" d="M3.2 2.2a.75.75 0 0 1 1.06 0l17.5 17.5a.75.75 0 0 1-1.06 1.06L3.2 3.26a.75.75 0 0 1 0-1.06z"/></svg>)";
constexpr const char speakerOffSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 24 24">)"
    R"(<path fill="#212121" d="M13 3.5a1 1 0 0 0-1.6-.8L6.7 7H4a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2h2.7l4.7 4.3a1 1 0 0 0 1.6-.8zM7.3 8.3l4.2-3.7v14.8l-4.2-3.7H4a.5.5 0 0 1-.5-.5V9a.5.5 0 0 1 .5-.5z"/>)"
    R"(<path fill="#212121" d="M3.2 2.2a.75.75 0 0 1 1.06 0l17.5 17.5a.75.75 0 0 1-1.06 1.06L3.2 3.26a.75.75 0 0 1 0-1.06z"/></svg>)";

// One status mark: the component name it gets and its SVG text, whose length leaves out the
// terminating zero.
struct MarkDrawing
{
    const char* name;
    const char* svg;
    size_t length;
};
// Read with the same index as m_marks, which muteMark, standbyMark and speakerOffMark also index.
// The order here must agree with those constants, and there must be a drawing for each slot of
// m_marks.
constexpr MarkDrawing markDrawings[] = { { "mute", microphoneOffSvg, sizeof(microphoneOffSvg) - 1 },
                                         { "standby", videoOffSvg, sizeof(videoOffSvg) - 1 },
                                         { "volume", speakerOffSvg, sizeof(speakerOffSvg) - 1 } };

int markSide(AppServices* services)
{
    float scale = 1.0f;
    if (services != nullptr)
        if (auto* window = services->getMainWindow())
            scale = getWindowScale(window->getPeer());
    return (int) (getSquareScaling() * scale * 3.0f);
}

AppServices* servicesOf(const BaseWindow* window)
{
    return window != nullptr ? window->getServices() : nullptr;
}

// Without a window the scale is 1, which also keeps the division in scrollBarMoved valid.
float windowScaleOf(const BaseWindow* window)
{
    return window != nullptr ? window->getWindowScale() : 1.0f;
}

// Each of the four values is cut to a whole number by itself, so 101 x 75 at 1.5 becomes 151 x
// 112. The right and bottom edges can therefore lie a pixel short: x 1 and width 1 at 1.5 give 1
// and 1, an edge at 2 rather than 3.
Rectangle<int> scaled(Rectangle<int> bounds, float scale)
{
    return { (int) ((float) bounds.getX() * scale), (int) ((float) bounds.getY() * scale),
             (int) ((float) bounds.getWidth() * scale), (int) ((float) bounds.getHeight() * scale) };
}

// Stops the camera as its owner must: asked to end, then waited for.
void stopWorker(Thread* thread)
{
    // stopThread signals the thread and waits up to 4000 ms for run to return; JUCE ends it by
    // force after that.
    if (thread != nullptr)
        thread->stopThread(4000);
}
} // namespace

// The picture, with the size of its image readable.
class CameraComponent::Picture : public BaseImageComponent
{
public:
    // The image's own size, before window scale and magnification. Zooming and resizing start from
    // it each time, so rounding does not add up.
    Rectangle<int> imageSize() const { return { 0, 0, (int) m_imageWidth, (int) m_imageHeight }; }
};

// Runs inside the window's constructor, before the window has this view as its content. The marks
// are built before the codec because a failed encoder shows the standby mark.
CameraComponent::CameraComponent(int mode, CameraWindow* window, Rectangle<int> area, CameraHost* host)
    : m_host(host), m_window(window), m_area(area)
{
    setName("CameraComponent");
    m_viewport = std::make_unique<Viewport>("viewport");
    m_viewport->getHorizontalScrollBar().addListener(this);
    m_viewport->getVerticalScrollBar().addListener(this);
    addAndMakeVisible(*m_viewport);
    m_picture = std::make_unique<Picture>();
    // False leaves ownership with m_picture; the viewport only refers to it.
    m_viewport->setViewedComponent(m_picture.get(), false);

    // The x and y of the bounds serve as the scroll position. The viewport limits a position to
    // its content, which has no size yet, so the values are also kept in members for placePicture
    // to apply once a picture is there.
    const auto start = window != nullptr ? window->getScaledBounds() : area;
    m_viewport->setViewPosition(start.getX(), start.getY());
    m_scrollX = start.getX();
    m_scrollY = start.getY();

    const int side = markSide(servicesOf(window));
    // A fifth of the side is left free at each edge: a side of 45 gives an inset of 9 and a
    // drawing of 27.
    const int inset = side / 5;
    for (size_t i = 0; i < m_marks.size(); ++i)
    {
        auto mark = std::make_unique<ImageButtonSVG>(markDrawings[i].svg, markDrawings[i].length);
        mark->setName(markDrawings[i].name);
        const Rectangle<int> square(0, 0, side, side);
        const auto image =
            mark->createImage(square, square.reduced(inset).toFloat(), Colour(0x80FFFFFFu), Colours::black);
        // The same image at half opacity serves all three button states, so the mark looks no
        // different under the mouse.
        mark->setImages(false, false, false, image, 0.5f, {}, image, 0.5f, {}, image, 0.5f, {});
        // The marks stand in a row from the top left: with a side of 45 they start at 0, 45 and
        // 90. A hidden mark leaves its place empty.
        mark->setBounds((int) i * side, 0, side, side);
        // Marks only show a state; clicks pass through to what lies beneath.
        mark->setInterceptsMouseClicks(false, false);
        // Added without being made visible: a mark appears when its state is set.
        addChildComponent(*mark);
        m_marks[i] = std::move(mark);
    }

    const auto windowName = window != nullptr ? window->getName() : String();
    const auto config = currentConfiguration();
    if (mode == memberCamera)
    {
        debugLog("+++++++++++++++++++++++ Creating decoder: " + windowName);
        // The listener goes in the second place for decoding and in the first for encoding.
        m_codec = std::make_unique<VpxCodec>(nullptr, this);
        m_codec->initDecoder(config->getString("CODEC"));
    }
    else
    {
        debugLog("+++++++++++++++++++++++ Creating encoder: " + windowName);
        const auto frameArea = Camera::configuredFrameArea();
        auto* app = servicesOf(m_window);
        // Camera 0 is used when the setting is absent or there are no services.
        const int index = app != nullptr ? app->getIntSetting("camera", 0) : 0;
        m_camera = std::make_unique<Camera>(index, frameArea, (float) config->getInt("FPS"), this);
        // The encoder below gets its rate from the camera, not from the setting, because the
        // camera holds it to 1 to 60: an FPS of 90 reaches the encoder as 60.
        m_codec = std::make_unique<VpxCodec>(this, nullptr);
        // A camera that sends nothing must not look as if it did: the standby mark says so.
        if (!m_codec->initEncoder(config->getString("CODEC"), frameArea, (int) m_camera->getFps(),
                                  config->getInt("VIDEOBITRATE"), config->getInt("QUANTIZER")))
        {
            writeLogLine("CameraComponent: no video encoder for the codec \"" + config->getString("CODEC")
                         + "\": the camera is shown but not sent");
            setStandby(true);
        }
        m_camera->startThread();
    }
    // Started last, after the encoder or decoder has been set up, so the thread does not run
    // alongside that set-up.
    m_codec->startThread();
}

CameraComponent::~CameraComponent()
{
    m_closing = true;
    // The codec may be in the middle of a frame or a packet: it is let go, not waited for, and
    // what it still delivers finds this view gone.
    VpxCodec::end(std::move(m_codec));
    // Only a view with its own camera was sending. The thread is stopped first, and the SENDSTREAM
    // that follows has size 0 and no bytes.
    if (m_camera != nullptr)
    {
        stopWorker(m_camera.get());
        // Tells the session that the stream stopped.
        if (auto* target = controller())
            target->postMessage(new VQMessage(CameraHost::SENDSTREAM, 0, 0, nullptr, nullptr));
    }
    debugLog("---------------------------- Destroying camera: "
             + (m_window != nullptr ? m_window->getName() : String()));
    for (auto& mark : m_marks)
        mark.reset();
    m_camera.reset();
    // The viewport must let go of the picture before it is deleted, since it holds a plain pointer
    // to it.
    m_viewport->setViewedComponent(nullptr, false);
    m_picture.reset();
    m_viewport.reset();
}

// Asked anew for each message rather than kept. Null without a host or when the host has no
// target, so callers must check; a non-null result also proves that m_host is set.
MessageListener* CameraComponent::controller() const
{
    return m_host != nullptr ? m_host->getCameraMessageTarget() : nullptr;
}

// An index outside the marks, negative ones included, counts as not shown.
bool CameraComponent::isMarkShown(int index) const
{
    return isPositiveAndBelow(index, (int) m_marks.size()) && m_marks[(size_t) index]->isVisible();
}

// A view with a camera is judged by its encoder, a view without one by its decoder.
bool CameraComponent::isCodecRunning() const noexcept
{
    return m_codec != nullptr && (m_camera != nullptr ? m_codec->hasEncoder() : m_codec->hasDecoder());
}

Image CameraComponent::getPicture() const
{
    return m_picture->getImage();
}

// Changes only the flag and the mark. The camera thread and the encoder keep running, so the
// picture stays live in this view.
void CameraComponent::setStandby(bool standby)
{
    if (standby == m_standby)
        return;
    m_standby = standby;
    m_marks[standbyMark]->setVisible(standby);
}

void CameraComponent::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_marks[muteMark]->setVisible(muted);
}

// Draws into the frame's own pixels: a dark strip along the bottom, then a lighter part over it
// from the left. value is a fraction of the width: 0.25 on a 640 pixel frame lightens 160 pixels.
void CameraComponent::drawTimerBar(Image& frame, float value)
{
    Graphics g(frame);
    const int top = frame.getHeight() - timerBarHeight;
    g.setColour(Colours::black.withAlpha(0.3f));
    g.fillRect(0, top, frame.getWidth(), timerBarHeight);
    g.setColour(Colours::white.withAlpha(0.3f));
    g.fillRect(0, top, (int) ((float) frame.getWidth() * value), timerBarHeight);
}

// An image of another size changes what the view and window must measure, so the layout is run
// again with each picture.
void CameraComponent::showPicture(const Image& picture)
{
    m_picture->setImage(picture);
    resized();
}

// m_scrollX and m_scrollY are kept without the window scale: 40 at scale 1.5 puts the view at 60.
// scrollBarMoved does the reverse.
void CameraComponent::placePicture()
{
    const float scale = windowScaleOf(m_window);
    m_viewport->setViewPosition((int) ((float) m_scrollX * scale), (int) ((float) m_scrollY * scale));
}

void CameraComponent::resized()
{
    m_viewport->setBounds(m_viewport->getX(), m_viewport->getY(), getWidth(), getHeight());
    const float scale = windowScaleOf(m_window);
    const float magnify = m_window != nullptr ? m_window->getMagnify() : 1.0f;
    const auto size = m_picture->imageSize();
    const int width = (int) ((float) size.getWidth() * scale * magnify);
    const int height = (int) ((float) size.getHeight() * scale * magnify);
    m_picture->setSize(width, height);
    // Resizing the window leads back into this method, so it is done only while the content
    // differs from the picture, which ends the recursion. An empty picture must not shrink the
    // window to nothing, and a view that is not yet the window's content leaves it alone.
    if (width > 0 && height > 0 && m_window != nullptr && m_window->getContentComponent() == this
        && (m_window->getContentComponent()->getWidth() != width
            || m_window->getContentComponent()->getHeight() != height))
        m_window->setContentComponentSize(width, height);
    placePicture();
}

// Undoes the window scale, so that the position still fits after a change of scale: 60 at 1.5 is
// kept as 40.
void CameraComponent::scrollBarMoved(ScrollBar*, double)
{
    const float scale = windowScaleOf(m_window);
    const auto position = m_viewport->getViewPosition();
    m_scrollX = (int) ((float) position.getX() / scale);
    m_scrollY = (int) ((float) position.getY() / scale);
}

void CameraComponent::handleCommandMessage(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    switch (commandId)
    {
        // Each axis is treated alone and is only ever reduced: a picture wider but lower than the
        // view changes the height and leaves the width.
        case shrinkToPicture:
        {
            if (m_window == nullptr)
                break;
            const auto picture = m_picture->getBounds();
            if (picture.isEmpty())
                break;
            if (picture.getWidth() < getWidth())
                m_window->setContentComponentSize(picture.getWidth(), getHeight());
            // The width is read again here, so it includes a reduction made just above.
            if (picture.getHeight() < getHeight())
                m_window->setContentComponentSize(getWidth(), picture.getHeight());
            break;
        }
        case zoomIn:
        // Both commands do the same: the window's magnification is only read here, so it must have
        // been changed before the command arrives.
        case zoomOut:
        {
            auto base = m_picture->imageSize();
            // Before the first picture there is no image size to start from, so the configured
            // frame size stands in.
            if (base.isEmpty())
                base = Camera::configuredFrameArea();
            // 640 x 360 at magnification 0.75 and scale 2 has a factor of 1.5 and becomes 960 x
            // 540.
            const float factor = (m_window != nullptr ? m_window->getMagnify() : 1.0f) * windowScaleOf(m_window);
            const int width = (int) ((float) base.getWidth() * factor);
            const int height = (int) ((float) base.getHeight() * factor);
            m_picture->setSize(width, height);
            if (m_window != nullptr)
                m_window->setContentComponentSize(width, height);
            placePicture();
            break;
        }
        case microphoneToggled:
            if (m_host != nullptr && m_host->hasOwnCamera() && m_window != nullptr)
            {
                // A toggle that is on means the microphone is live, so muted is its opposite. The
                // flag is set first because the state sent next is read from it.
                setMuted(!m_window->isToggleOn(CameraWindow::microphoneToggle));
                m_host->sendCameraState("Microphone", m_muted ? "standby" : "on");
            }
            break;
        case cameraToggled:
            if (m_host != nullptr && m_host->hasOwnCamera() && m_window != nullptr)
            {
                setStandby(!m_window->isToggleOn(CameraWindow::cameraToggle));
                // Frames sent while on standby never arrived: the first one after it must not
                // refer to them.
                if (!m_standby && m_codec != nullptr)
                    m_codec->requestKeyFrame();
                m_host->sendCameraState("Camera", m_standby ? "standby" : "continue");
            }
            break;
        // Unlike the other two toggles this sends the host no state; it only keeps the flag and
        // the mark in step with the button. Without a window the speaker counts as on.
        case speakerToggled:
        {
            const bool off = m_window != nullptr && !m_window->isToggleOn(CameraWindow::speakerToggle);
            if (off != m_speakerOff)
            {
                m_speakerOff = off;
                m_marks[speakerOffMark]->setVisible(off);
            }
            break;
        }
        default:
            break;
    }
}

// Hands an encoded frame to the session, held back by the amount audio latency exceeds the frame
// interval: latency 100 and interval 40 delay it by 60, while latency 40 and interval 100 send it
// at once. The bytes move on with the message in both cases.
void CameraComponent::sendPacket(int size, int keyFrame, std::unique_ptr<MemoryBlock> bytes)
{
    auto* target = controller();
    if (target == nullptr)
        return;
    // m_host needs no check of its own: controller returned a target, which it does only with a
    // host.
    const int latency = m_host->getAudioLatency();
    const int interval = m_host->getCameraFrameInterval();
    // Video waits for the slower audio path, never the other way round.
    if (interval < latency)
        new PostDelay(target, CameraHost::SENDSTREAM, latency - interval, size, keyFrame, std::move(bytes));
    else
        target->postMessage(new VQMessage(CameraHost::SENDSTREAM, size, keyFrame, std::move(bytes)));
}

// Entry point for what the camera, the codec and the session post. Messages of another type are
// ignored.
void CameraComponent::handleMessage(const Message& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto* command = dynamic_cast<const VQMessage*>(&message);
    if (command == nullptr)
        return;
    switch (command->id)
    {
        case CAMERAFRAME:
        {
            // A frame and the end of the capture both end the wait, so the progress window goes
            // before the two are told apart.
            if (m_window != nullptr && m_window->getProgressWindow() != nullptr)
                m_window->hideProgressWindow();
            // A non-zero param1 means that the capture ended and no frame comes with it. The view
            // does not close itself; it leaves that to the host's target.
            if (command->param1 != 0)
            {
                if (auto* target = controller())
                    target->postMessage(new VQMessage(CameraHost::CAMERASTOPPED, 0, 0, nullptr, nullptr));
                break;
            }
            if (m_camera == nullptr)
                break;
            // The slot holds only the newest frame while each frame posts a message. If two arrive
            // before the first message is handled, that message takes the second frame and the
            // next finds the slot empty.
            auto frame = m_camera->takeFrame();
            if (!frame.isValid())
                break;
            // Drawn before the frame is shown and encoded, so the bar appears both here and in the
            // picture that is sent.
            drawTimerBar(frame, m_timerValue);
            showPicture(frame);
            m_codec->pushFrame(frame);
            break;
        }
        case VIDEOENCODED:
            // take1 moves the bytes out of the message, so they can be taken only once.
            sendPacket(command->param1, command->param2, command->take1<MemoryBlock>());
            break;
        case VIDEOPACKET:
        {
            auto bytes = command->take1<MemoryBlock>();
            // A view with its own camera has only an encoder, so a packet that reaches it is
            // dropped.
            if (bytes == nullptr || m_codec == nullptr || m_camera != nullptr)
                break;
            auto packet = std::make_unique<VpxPacket>();
            packet->data = std::move(*bytes);
            // param1 gives the number of bytes in use, but it can only shorten the block: 800 of
            // 1000 bytes keeps 800, 2000 keeps 1000, and a negative count keeps none.
            packet->data.setSize(jmin(packet->data.getSize(), (size_t) jmax(0, command->param1)));
            // The id under which the decoded picture is announced, which brings it to the case
            // below.
            packet->messageId = VIDEODECODED;
            packet->timestamp = command->param2;
            m_codec->pushPacket(std::move(packet));
            break;
        }
        case VIDEODECODED:
            // The message carries no picture; it is fetched from the codec here. When none is
            // valid, the previous one stays on show.
            if (!m_closing && m_codec != nullptr)
                if (auto picture = m_codec->getDecodedFrame(); picture.isValid())
                    showPicture(picture);
            break;
        default:
            break;
    }
}

//==============================================================================
CameraWindow::CameraWindow(const String& name, int mode, Rectangle<int> bounds, int titleButtonMask, CameraHost* host,
                           AppServices* services)
    : BaseWindow(name, currentConfiguration()->getColour("DIALOGBACKGROUND"),
                 name == ownCameraName ? DocumentWindow::minimiseButton | DocumentWindow::closeButton
                                       : DocumentWindow::minimiseButton,
                 bounds, titleButtonMask, services),
      m_host(host),
      m_storedBounds(bounds)
{
    setName(name);
    const float scale = getWindowScale();
    m_content = std::make_unique<CameraComponent>(mode, this, scaled(bounds, scale), host);
    // Not owned by the window: m_content keeps the view, so the destructor has to detach it before
    // deleting it.
    setContentNonOwned(m_content.get(), false);

    const auto scaledBounds = getScaledBounds();
    // Bounds away from the origin mean a view scrolled into a larger picture, so room for both
    // scroll bars is added: 320 x 240 with bars of 10 becomes 330 x 250. At the origin the window
    // takes the plain size and is centred.
    if (scaledBounds.getX() != 0 || scaledBounds.getY() != 0)
    {
        const int bar = m_content->getLookAndFeel().getDefaultScrollbarWidth();
        setContentComponentSize(scaledBounds.getWidth() + bar, scaledBounds.getHeight() + bar);
        m_storedBounds = scaledBounds.withSize(scaledBounds.getWidth() + bar, scaledBounds.getHeight() + bar);
    }
    else
    {
        debugLog("CameraWindow::CameraWindow: " + scaledBounds.toString() + ", * " + String(scale));
        setContentComponentSize(scaledBounds.getWidth(), scaledBounds.getHeight());
        centreWithSize(getWidth(), getHeight());
    }

    // All toggles start on, matching the hidden marks, and without a notification, so that no
    // command is sent for them.
    for (int index : { microphoneToggle, cameraToggle, speakerToggle })
        getTitleButtons()[index]->setToggleState(true, dontSendNotification);
    setVisible(true);
    // With an own camera, the first CAMERAFRAME message takes this down.
    showProgressWindow("Buffering");
}

CameraWindow::~CameraWindow()
{
    // Read first, as both branches below need it: another member's window reports its place to the
    // session, the own one stores its magnification as a setting.
    const float magnify = getMagnify();
    if (!isOwnCamera())
    {
        if (m_host != nullptr)
            if (auto* target = m_host->getCameraMessageTarget())
            {
                const auto bounds = getBounds();
                const auto text = String(bounds.getX()) + " " + String(bounds.getY()) + " " + String(bounds.getWidth())
                                  + " " + String(bounds.getHeight());
                // Magnification travels as a whole number of thousandths, 1.5 as 1500, and the
                // bounds as text such as "10 20 330 250" in the order x, y, width, height.
                target->postMessage(new VQMessage(CameraHost::SENDWINDOW, (int) (magnify * 1000.0f), 0,
                                                  std::make_unique<String>(getName()), std::make_unique<String>(text)));
            }
    }
    else if (auto* app = getServices())
    {
        app->setSetting("camwinmagnify", (double) magnify);
    }
    // The window must drop its pointer to the view before the view is deleted.
    clearContentComponent();
    m_content.reset();
}

Rectangle<int> CameraWindow::getScaledBounds() const
{
    return scaled(m_storedBounds, getWindowScale());
}

// Buttons before microphoneToggle are not toggles and count as off, as does a missing one.
bool CameraWindow::isToggleOn(int index) const noexcept
{
    auto* button = getTitleButtons()[index];
    return index >= microphoneToggle && button != nullptr && button->getToggleState();
}

// Does nothing when the button already has the wanted state, since a click would flip it to the
// opposite.
void CameraWindow::setToggle(int index, bool on)
{
    auto* button = getTitleButtons()[index];
    if (index < microphoneToggle || button == nullptr || button->getToggleState() == on)
        return;
    // The base window flips the toggle and posts its command, as for a click.
    buttonClicked(button);
}

// Does not close the window itself: it posts the same CAMERASTOPPED as a capture that ended, and
// the host's target decides.
void CameraWindow::closeButtonPressed()
{
    if (m_host != nullptr)
        if (auto* target = m_host->getCameraMessageTarget())
            target->postMessage(new VQMessage(CameraHost::CAMERASTOPPED, 0, 0, nullptr, nullptr));
}

void CameraWindow::minimisationStateChanged(bool isNowMinimised)
{
    debugLog("CameraWindow: " + getName() + (isNowMinimised ? " minimised" : " restored"));
    reportMinimisationToSession(isNowMinimised);
}
} // namespace tavesk
