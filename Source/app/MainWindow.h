#pragma once

#include "ui/BaseWindow.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>

namespace tavesk
{
class Downloader;
class MainComponent;
class SignatureFetch;

namespace framework
{
class TooltipHost;
}

/** The program's one top-level window. It drives the start-up road with messages to itself:
    connecting, fetching the vendor record, rebuilding the configuration and making its content
    and the session controller; a refetch runs the same road again. */
class MainWindow : public BaseWindow, public MessageListener
{
public:
    enum MessageId
    {
        CONNECTTONETWORK = 1,
        GETCONFIGURATION = 2,
        COFIGURATIONDOWNLOADED = 3,
        DOWNLOADUPDATE = 4,
        UPDATEAPP = 5
    };

    /** The tray icon of the minimised window: a click asks the session controller to restore the
        window, a right click to open the toolbar's menu. */
    class TrayIcon : public SystemTrayIconComponent
    {
    public:
        TrayIcon();
        ~TrayIcon() override;

        void paint(Graphics& g) override;
        void mouseDown(const MouseEvent& event) override;
        void mouseUp(const MouseEvent& event) override;

        // The 16 x 16 picture of the icon.
        static Image picture();

    private:
        bool rightButtonDown = false;

        JUCE_DECLARE_NON_COPYABLE(TrayIcon)
    };

    // The text the installer is started with, blank first, as it is appended to a command line.
    static constexpr const char* installerParameters = " /SILENT /SUPPRESSMSGBOXES";

    MainWindow();
    ~MainWindow() override;

    void visibilityChanged() override;
    bool keyPressed(const KeyPress& key) override;
    void moved() override;
    void resized() override;
    void parentSizeChanged() override;
    void handleCommandMessage(int commandId) override;
    void closeButtonPressed() override;
    void minimiseButtonPressed() override;
    void maximiseButtonPressed() override;
    /** Enters help-cursor mode (framework/HelpCursor.h). */
    void helpButtonPressed() override;
    /** Ends help-cursor mode at once, as a help click on one of the window's parts does. */
    static void cancelHelpMode();
    void broughtToFront() override;

    void handleMessage(const Message& message) override;

    /** A new content and session controller in place of the old ones. */
    void createContent();

    /** Fetches the vendor record again and rebuilds the content with it. */
    void refetchConfiguration();

    /** The part of the content below the toolbar band. */
    Rectangle<int> getBrowserArea();

    MainComponent* getMainComponent() const;
    TrayIcon* getTrayIcon() const noexcept { return trayIcon.get(); }
    const String& getTitleText() const noexcept { return title; }

    static constexpr int tooltipDelayMs = 700;
    /** Tooltips after tooltipDelayMs, or never. */
    void setTooltipsShown(bool shown);
    const framework::TooltipHost* getTooltipHost() const noexcept { return tooltipWindow.get(); }

    /** How long the vendor record may take from request to its last byte before the start takes
        the failure road: 30 s, as long as one request may wait for an answer. */
    static int recordDeadlineMs() noexcept;
    static void setRecordDeadlineForTests(int milliseconds) noexcept;

    /** The least time from one refetch of the vendor record to the next: 5 s. A server may ask
        for refetches in a flood; each would rebuild the content and its connection. */
    static int refetchIntervalMs() noexcept;
    static void setRefetchIntervalForTests(int milliseconds) noexcept;

private:
    void startVendorRecordDownload();
    void startRefetch();
    void vendorRecordArrived(const String& result, const String& record);
    void checkVersion();
    void downloadUpdate();
    void updateDownloaded(const String& result, const String& path);
    void startInstaller(const File& installer, const String& signatureText);
    void removeTrayIcon();
    // Removes the icon when the window reads as restored, looking again every 100 ms up to the
    // given number of times while it still reads as minimised.
    void removeTrayIconOnceRestored(int looksLeft);
    void placeAfterRecord(const String& savedBounds);
    // Gives the window these bounds, and remembers their top-left until the window manager, its
    // frame known, reports where the window went (see keepPlacementOnceFramed).
    void placeAt(Rectangle<int> bounds);
    // A position asked for while the frame was not yet known is taken by the window manager as
    // the frame's, which puts the window itself off by the frame's left and top. Once the frame
    // is known, a window still sitting just there is put back where it was asked to go.
    void keepPlacementOnceFramed();
    void storeBounds();
    Rectangle<int> centredIn(Rectangle<int> area, int width, int height) const;

    // The tooltip window comes and goes with the pointer's moves (framework/TooltipHost.h).
    std::unique_ptr<framework::TooltipHost> tooltipWindow;
    std::optional<Point<int>> askedTopLeft;
    bool placing = false;
    std::unique_ptr<Downloader> downloader;
    String title;
    bool refetchPending = false;
    // Refetches asked while one waits, runs or is held back by the interval make one more after it.
    bool recordFetchInFlight = false, refetchHeldBack = false, refetchWanted = false;
    uint32 lastRefetchStart = 0;
    // Starts the refetch held back by the interval; the window owns it, so a refetch still held
    // back when the window goes goes with it.
    struct HeldRefetch final : Timer
    {
        explicit HeldRefetch(MainWindow& owner) : window(owner) {}
        void timerCallback() override
        {
            stopTimer();
            window.refetchHeldBack = false;
            window.startRefetch();
        }
        MainWindow& window;
    };
    HeldRefetch heldRefetch { *this };
    std::unique_ptr<TrayIcon> trayIcon;

    // The installer's address as the update download used it, and the fetch of its signature.
    String updateAddress;
    std::unique_ptr<SignatureFetch> signatureFetch;

    JUCE_DECLARE_NON_COPYABLE(MainWindow)
};
} // namespace tavesk
