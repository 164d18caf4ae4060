#pragma once

#include "ui/BaseWindow.h"

#include <memory>

namespace juce
{
class Downloader;
class MainComponent;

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

    void handleMessage(const Message& message) override;

    /** A new content and session controller in place of the old ones. */
    void createContent();

    /** Fetches the vendor record again and rebuilds the content with it. */
    void refetchConfiguration();

    /** The height of the toolbar band of the application's main window. */
    static float getToolbarHeight();
    static float toolbarHeightFor(bool showMenu, float sizeFactor, float windowScale);

    /** The part of the content below the toolbar band. */
    Rectangle<int> getBrowserArea();

    MainComponent* getMainComponent() const;
    const String& getTitleText() const noexcept { return title; }

    static constexpr int tooltipDelayMs = 700;

private:
    void startVendorRecordDownload();
    void vendorRecordArrived(const String& result, const String& record);
    void checkVersion();
    void placeAfterRecord(const String& savedBounds);
    void storeBounds();
    Rectangle<int> centredIn(Rectangle<int> area, int width, int height) const;

    std::unique_ptr<TooltipWindow> tooltipWindow;
    std::unique_ptr<Downloader> downloader;
    String title;
    bool refetchPending = false;

    JUCE_DECLARE_NON_COPYABLE(MainWindow)
};
} // namespace juce
