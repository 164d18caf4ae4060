// Windows on the X server with the pacer: painted when asked, silent otherwise.
#include "framework/RepaintPacer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
class CountingWindow : public Component
{
public:
    CountingWindow()
    {
        setBounds(100, 100, 200, 150);
        addToDesktop(0);
        setVisible(true);
    }
    ~CountingWindow() override
    {
        if (auto* peer = getPeer())
            peer->removeVBlankListener(&refresh);
    }

    void paint(Graphics& g) override
    {
        ++paints;
        g.fillAll(Colours::darkgrey);
    }

    // Counts the ticks of the framework's own refresh timer for this window.
    struct RefreshTicks : ComponentPeer::VBlankListener
    {
        void onVBlank() override { ++count; }
        int count = 0;
    } refresh;

    void countRefreshTicks() { getPeer()->addVBlankListener(&refresh); }

    int paints = 0;
};

class RepaintPacerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        pacer = std::make_unique<framework::RepaintPacer>();
    }

    void TearDown() override { pacer.reset(); }

    bool rests() const
    {
        return runLoopUntil([this] { return !pacer->isActive(); }, 10000);
    }

    std::unique_ptr<framework::RepaintPacer> pacer;
};

TEST_F(RepaintPacerTest, AWindowIsPaintedWhenAskedAndItsRefreshTimerNeverRuns)
{
    CountingWindow window;
    ASSERT_TRUE(runLoopUntil([&] { return window.paints > 0; }, 10000));
    window.countRefreshTicks();
    ASSERT_TRUE(rests());

    // At rest nothing is painted and the window's own timer stays off.
    const int painted = window.paints;
    runLoopFor(300);
    EXPECT_EQ(window.refresh.count, 0);
    EXPECT_EQ(window.paints, painted);

    window.repaint(10, 10, 20, 20);
    EXPECT_TRUE(pacer->isActive());
    EXPECT_TRUE(runLoopUntil([&] { return window.paints > painted; }, 5000));
    EXPECT_EQ(window.refresh.count, 0);
}

TEST_F(RepaintPacerTest, PaintingGoesOnWhenTheXServersNoticesWaitInTheQueue)
{
    CountingWindow window;
    ASSERT_TRUE(runLoopUntil([&] { return window.paints > 0; }, 10000));
    for (int i = 0; i < 5; ++i)
    {
        const int painted = window.paints;
        window.repaint();
        ASSERT_TRUE(runLoopUntil([&] { return window.paints > painted; }, 5000)) << i;
        // A question to the X server reads its notice that the image was shown into the client's
        // queue, where no event wakes the loop for it.
        Desktop::getMousePosition();
    }
}

TEST_F(RepaintPacerTest, AWindowOpenedWhileItRestsIsTakenInAndPainted)
{
    ASSERT_TRUE(rests());
    CountingWindow window;
    EXPECT_TRUE(runLoopUntil([&] { return window.paints > 0; }, 10000));
    EXPECT_NE(window.getCachedComponentImage(), nullptr);

    // Taken in, its own repaints wake the pacer.
    ASSERT_TRUE(rests());
    const int painted = window.paints;
    window.repaint();
    EXPECT_TRUE(pacer->isActive());
    EXPECT_TRUE(runLoopUntil([&] { return window.paints > painted; }, 5000));
}
} // namespace
