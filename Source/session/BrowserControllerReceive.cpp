// The viewing side of a screen sync in the controller: the view a received share is shown in,
// the hand-over of decoded blocks from the decoding pool to that view, its repaint once a sync
// tick, and the paused state. A page share is shown inline in the page's place; every other
// share in the "Sync Window", with the page and the main window hidden while the program's own
// window of another member is shown.
#include "session/BrowserController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "markup/DrawController.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "ui/SyncComponent.h"

namespace tavesk
{
namespace
{
constexpr int receivingStatusBit = 0x80;

Component* pageView(MainComponent& mainComponent)
{
    return dynamic_cast<Component*>(mainComponent.getBrowser());
}

void showMainWindow(AppServices& app, bool shown)
{
    if (auto* window = app.getMainWindow())
        window->setVisible(shown);
}
} // namespace

void BrowserController::startReceiving(int syncType, Rectangle<int> imageArea, Rectangle<int> viewport)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_sync.syncType = syncType;
    m_sync.receiveViewUp = true;
    if (auto* button = m_mainComponent->getToolbarButton(SYNC))
        button->setToggleState(true, dontSendNotification);
    setStatusBits(receivingStatusBit, 0);

    receiver().setReceiveFlushed(false);
    if (auto* draw = m_mainComponent->getToolbarButton(DrawController::drawButton);
        draw != nullptr && draw->getToggleState())
        m_drawController->stopDrawing();

    // The pool writes into a picture of its own; the view paints this one, which the tick fills.
    Image shown;
    try
    {
        m_sync.received.reset(imageArea.getWidth(), imageArea.getHeight());
        shown = Image(Image::ARGB, imageArea.getWidth(), imageArea.getHeight(), true);
    }
    catch (const std::bad_alloc&)
    {
        m_sync.received.clear();
        m_services.reportProblem("Not enough memory to create receive Sync image");
        return;
    }

    if (syncType == SYNC_DOCUMENT)
    {
        debugLog("Creating a SYNC_DOCUMENT");
        m_mainComponent->showSyncComponent(shown);
        return;
    }
    if (syncType == SYNC_BROWSER)
    {
        debugLog("Creating a SYNC_BROWSER");
        // The member shows this program's own window: ours would stand in front of the picture.
        if (auto* page = pageView(*m_mainComponent))
            page->setVisible(false);
        showMainWindow(m_services, false);
    }
    debugLog("Creating a SYNC_APPLICATION|SYNC_DESKTOP");
    m_mainComponent->createSyncWindow(viewport, shown);
}

void BrowserController::stopReceiving()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Not the engine's receiving flag: its sync thread clears that as it is told to end, which
    // a stop does just before it comes here.
    if (!m_sync.receiveViewUp)
        return;
    m_sync.receiveViewUp = false;
    if (auto* button = m_mainComponent->getToolbarButton(SYNC))
        button->setToggleState(false, dontSendNotification);
    setStatusBits(0, receivingStatusBit);
    if (auto* draw = m_mainComponent->getToolbarButton(DrawController::drawButton);
        draw != nullptr && draw->getToggleState())
        m_drawController->stopDrawing();

    if (m_sync.syncType == SYNC_DOCUMENT)
    {
        m_mainComponent->removeSyncComponent();
    }
    else
    {
        if (m_sync.syncType == SYNC_BROWSER)
        {
            showMainWindow(m_services, true);
            if (auto* page = pageView(*m_mainComponent))
                page->setVisible(true);
        }
        m_mainComponent->deleteSyncWindow();
    }

    m_sync.syncType = 0;
    m_sync.received.clear();
    receiver().setReceiveFlushed(false);
}

void BrowserController::resizeClient(Rectangle<int> imageArea, Rectangle<int> viewport)
{
    const int syncType = m_sync.syncType;
    stopReceiving();
    debugLog("BrowserController::resizeClient: size: " + imageArea.toString() + ", viewport: " + viewport.toString());
    startReceiving(syncType, imageArea, viewport);
}

void BrowserController::copyRegion(Rectangle<int> blockArea, const Image::BitmapData& pixels)
{
    if (receiver().isSuspended())
        return;
    m_sync.received.copyBlock(blockArea, pixels);
}

bool BrowserController::repaintDirty()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* view = dynamic_cast<SyncComponent*>(m_mainComponent->getSyncComponent());
    Rectangle<int> painted;
    if (receiver().isSuspended())
    {
        // Shown once the suspension ends; markup, which suspends, reads the whole picture.
        painted = m_sync.received.getDirtyRect();
    }
    else if (view != nullptr)
    {
        auto& picture = view->getImageComponent();
        auto shown = picture.getImage();
        painted = m_sync.received.handOver(shown);
        const float f = view->getWindowScale() * view->getMagnify();
        if (!painted.isEmpty())
        {
            picture.repaint(painted.toFloat().transformedBy(AffineTransform::scale(f)).getSmallestIntegerContainer());
            // Painted now, at the tick that hands the blocks over, rather than at the window's next
            // paint some milliseconds later.
            if (auto* peer = picture.getPeer())
                peer->performAnyPendingRepaintsNow();
        }
    }
    else
    {
        Image none;
        painted = m_sync.received.handOver(none);
    }

    const bool whole = receiver().getReceiveFlushed() || m_sync.received.addPainted(painted);
    // Suspended, the view has not been handed what came in.
    if (view != nullptr && whole && !receiver().isSuspended())
        view->setPictureWhole(true);
    return whole;
}

void BrowserController::setReceivePaused(bool paused)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_drawController->isDrawing())
        return;
    auto* view = dynamic_cast<SyncComponent*>(m_mainComponent->getSyncComponent());
    if (view == nullptr)
        return;
    view->showPaused(paused);
    if (!paused)
        m_bubble->setVisible(false);
}
} // namespace tavesk
