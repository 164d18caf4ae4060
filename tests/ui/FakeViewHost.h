#pragma once

#include "ui/BaseWindow.h"
#include "ui/ViewHost.h"

#include <memory>
#include <vector>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

/** The session as the views see it, set by each test; camera windows are plain windows that
    note the bounds they were made with, the draw window a plain window around a plain view. */
class FakeViewHost : public ViewHost
{
public:
    bool isMarkupActive() override { return markup; }
    bool isShareReceived() override { return received; }
    bool isShareSent() override { return sent; }
    int getSyncType() override { return syncType; }
    String getSharerPlatform() override { return platform; }
    Rectangle<int> getCaptureRect() override { return capture; }
    bool areRemoteButtonsDown() override { return buttonsDown; }
    void sendPointerMove(float x, float y) override { moves.push_back({ x, y }); }
    void endMarkup() override { ++markupEnds; }
    void windowMinimisationChanged(bool isNowMinimised) override { minimisations.push_back(isNowMinimised); }
    std::unique_ptr<BaseWindow> makeCameraWindow(const String& name, int, Rectangle<int> bounds, int) override
    {
        madeBounds.add(bounds);
        // Sized after it is made, as a camera window's content sizes it.
        auto window =
            std::make_unique<BaseWindow>(name, Colours::black, DocumentWindow::closeButton, bounds, 0, services);
        window->setSize(bounds.getWidth(), bounds.getHeight());
        return window;
    }
    std::unique_ptr<BaseWindow> makeDrawWindow(const Image&, Rectangle<int> bounds) override
    {
        // A view as its content, of the picture's size, as the markup's window has.
        auto window = std::make_unique<BaseWindow>("Draw Window", Colours::white, DocumentWindow::closeButton, bounds,
                                                   0, services);
        auto view = std::make_unique<Component>("DrawComponent");
        view->setSize(bounds.getWidth(), bounds.getHeight());
        window->setContentOwned(view.release(), true);
        return window;
    }

    bool markup = false, received = false, sent = false, buttonsDown = false;
    int syncType = 4, markupEnds = 0;
    String platform;
    Rectangle<int> capture;
    std::vector<Point<float>> moves;
    std::vector<bool> minimisations;
    // What the windows it makes are given (not owned).
    tavesk::AppServices* services = nullptr;
    Array<Rectangle<int>> madeBounds;
};
} // namespace tavesk::test
