#pragma once

#include "markup/DrawImageComponent.h"
#include "markup/MarkupHost.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>
#include <vector>

namespace tavesk
{
class BaseWindow;
class DrawComponent;
class DrawImageComponent;
class DrawWindow;
class MainComponent;

/** The markup controller: switches markup (drawing over a picture of the page) on and off for
    this client, keeps this user's markup colour, tool and line width, and speaks the markup side
    of the session. Markup runs over a picture of the own page (inline), over the received screen
    picture while viewing a share (inline for a document share, else in a draw window, with the
    viewer suspended), or over the page or the shared picture while sharing (with the capture
    stopped). Everything reaches it as a VQMessage posted to it; it frees what they carry.

    The session controller makes and owns it and its host; both, and the main component, outlive
    it. It owns the line-width slider; the draw window and the inline markup view belong to the
    main component. Message thread only. Outside input (a replay, a page picture from a member)
    is checked before it is drawn: malformed parts are skipped and logged, pictures beyond
    maxPictureSide or maxPicturePixels are refused. */
class DrawController : public MessageListener, public Slider::Listener
{
public:
    enum MessageId
    {
        DRAWON = 0,
        DRAWOFF = 1,
        DRAWUPDATE = 2,
        DRAWLINES = 3,
        DRAWBITMAP = 4
    };

    static constexpr int retryFlushMs = 2000;
    static constexpr int retrySuspendMs = 100;
    static constexpr int updateDelayMs = 2000;
    // Markup over another application's window waits for it to be restored, then to be in front.
    static constexpr int retryRestoreMs = 100;
    static constexpr int retryFrontMs = 500;
    // After markup the shared source is brought to the front, and given this long to get there
    // before the share may pause again.
    static constexpr int frontWaitMs = 50;
    static constexpr int shareAfterMs = 100;
    // A start that keeps waiting (a received picture never painted) gives up after this many tries.
    static constexpr int maxRetries = 20;
    static constexpr int markupStatusBit = 0x10;
    static constexpr int drawButton = 4;
    static constexpr int markupHintId = 0x2000;
    static constexpr int bitmapNoticeMs = 5000;
    static constexpr int pictureQuality = 75;
    static constexpr int maxPictureSide = 8192;
    static constexpr int maxPicturePixels = 4096 * 4096;

    DrawController(MainComponent& mainComponent, MarkupHost& host);
    ~DrawController() override;

    void handleMessage(const Message& message) override;

    bool isDrawing() const noexcept { return m_drawing; }
    /** Ends markup at once, telling the session nothing; a suspended viewer or a stopped capture
        stays as it is (DRAWOFF resumes them). */
    void stopDrawing();

    void setColour(Colour newColour) noexcept { m_colour = newColour; }
    Colour getColour() const noexcept { return m_colour; }
    int getTool() const noexcept { return m_tool; }
    void setTool(int tool) noexcept { m_tool = tool; }
    float getLineWidth() const noexcept { return m_lineWidth; }
    /** The next start or end is announced to the session; with shareCopy the next start on the
        own page sends the page picture instead. */
    void setAnnounce(bool announce) noexcept { m_announce = announce; }
    bool isAnnouncing() const noexcept { return m_announce; }
    void setShareCopy(bool share) noexcept { m_shareCopy = share; }
    bool isSharingCopy() const noexcept { return m_shareCopy; }

    MarkupHost& getHost() const noexcept { return m_host; }
    /** The markup view now shown: the draw window's when there is one, else the inline one. */
    DrawComponent* getDrawComponent() const;
    DrawImageComponent* getDrawImage() const;
    /** The main component's draw window while markup is shown in one. */
    DrawWindow* getDrawWindow() const;
    /** The window markup is shown in: the draw window, else the main window. */
    Component* getDrawHostWindow() const;

    /** Shows the overlay for the context, sends the page picture when asked to, and starts
        taking the mouse. Does nothing while markup is on. */
    void sendSnapshot();

    /** The tool menu: the four tools and the line-width slider. */
    PopupMenu showToolMenu();
    /** The context menu's items, the tool menu among them; texts and tooltips are those of the
        menu item table, looked up afresh. */
    PopupMenu contextMenu();
    /** The context menu at the pointer, shown asynchronously; the choice goes to the host. */
    void showContextMenu();

    Slider& getLineWidthSlider() noexcept { return *m_lineWidthSlider; }

    /** The page picture as the "bitmap" form of "Draw" sends it: lossy WebP at the quality, from
        the picture's pixels as they lie in memory (B, G, R, A). Empty when encoding fails. */
    static MemoryBlock encodePicture(const Image& picture, int quality);
    /** A member's WebP picture; null when it does not decode or is beyond the size limits. */
    static Image decodePicture(const void* data, size_t size);
    /** The strokes of a replay's "lines" over a page picture of width x height pixels, in order,
        their ends as fractions of the picture (a replay gives them in its pixels). A line without a
        member's name or without a finite number for each of its fields is skipped and counted in
        skipped. */
    static std::vector<StrokeSegment> readReplayLines(const Array<var>& lines, float width, float height, int& skipped);

    void sliderValueChanged(Slider*) override {}
    void sliderDragStarted(Slider*) override {}
    void sliderDragEnded(Slider* slider) override;

private:
    void drawOn();
    void drawOff(int announce, int shareSource);
    // A "Draw" of "lines" or a "bitmap", its payload as the session read it.
    void replayLines(const var& payload);
    void showBitmap(const var& payload);
    void startOnOwnPage();
    // The steps that follow every start, whatever started it.
    void showMarkupStarted();
    void announceRule();
    void send(const String& state);
    void retry(int delayMs);
    void removeInlineOverlay();
    // Over a received document share the picture fills the share's view and keeps its own size.
    void showInline(const Image& picture, bool overSharedDocument);
    BaseWindow* showInWindow(const Image& picture);
    // The part of a received picture that the share's window shows.
    Image partInSyncWindow(const Image& picture) const;
    // The application's main window, else the main component's top level.
    Component* mainWindow() const;
    // The draw window over a share of the own screen takes the display's user area, its picture
    // lined up with the screen under it.
    void coverUserArea(BaseWindow& window);
    void sendPagePicture();
    Image capturePage() const;
    float mainWindowScale() const;
    void setMarkupButton(bool on);
    void setStatusBit(bool on);
    void sizeSlider();

    MainComponent& m_mainComponent;
    MarkupHost& m_host;
    Colour m_colour;
    bool m_drawing = false;
    bool m_announce = false;
    bool m_shareCopy = false;
    int m_tool = 0;
    float m_lineWidth = 5.0f;
    int m_retries = 0;
    std::unique_ptr<Slider> m_lineWidthSlider;

    JUCE_DECLARE_WEAK_REFERENCEABLE(DrawController)
    JUCE_DECLARE_NON_COPYABLE(DrawController)
};
} // namespace tavesk
