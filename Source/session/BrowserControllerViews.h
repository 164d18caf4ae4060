#pragma once

#include "session/BrowserController.h"
#include "ui/ViewHost.h"

namespace tavesk
{
/** The session's side of the main component's views: the markup and sync state they read, the
    mouse tracker's moves, and the camera and draw windows with their content. Owned by the
    controller, which hands it to its main component for its own life. Message thread only. */
class BrowserController::Views : public ViewHost
{
public:
    explicit Views(BrowserController& owner) : m_owner(owner) {}

    bool isMarkupActive() override;
    bool isShareReceived() override;
    bool isShareSent() override;
    int getSyncType() override;
    String getSharerPlatform() override;
    Rectangle<int> getCaptureRect() override;
    bool areRemoteButtonsDown() override;
    void sendPointerMove(float x, float y) override;
    void endMarkup() override;
    void windowMinimisationChanged(bool isNowMinimised) override;
    std::unique_ptr<BaseWindow> makeCameraWindow(const String& name, int mode, Rectangle<int> bounds,
                                                 int titleButtons) override;
    std::unique_ptr<BaseWindow> makeDrawWindow(const Image& picture, Rectangle<int> bounds) override;

private:
    BrowserController& m_owner;
};
} // namespace tavesk
