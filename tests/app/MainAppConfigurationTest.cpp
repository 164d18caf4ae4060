/*
 * Tests a MainApp object's configuration hand-over and its logging without starting the
 * application. Each test builds its own IdleApp, which owns the app for the length of the test.
 * One test swaps configurations while a second thread reads them; the others check what reaches
 * the log while closing and in report mode. The debugging flag and the current logger outlive an
 * app, so the report test puts them back.
 */
#include "core/DiagnosticLog.h"
#include "app/MainApp.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace juce;
using namespace tavesk;

namespace
{
// A MainApp that is never run: only its configuration and diagnostics are used here.
class IdleApp
{
public:
    IdleApp()
    {
        // JUCE takes a process for a standalone application only while this pointer is set, and
        // asserts that when an application object is constructed.
        JUCEApplicationBase::createInstance = [] { return (JUCEApplicationBase*) nullptr; };
        app = std::make_unique<MainApp>();
    }
    ~IdleApp()
    {
        app.reset();
        JUCEApplicationBase::createInstance = nullptr;
    }

    std::unique_ptr<MainApp> app;
};

TEST(MainAppConfiguration, ReadersKeepTheirObjectWhileItIsReplaced)
{
    IdleApp idle;
    auto& app = *idle.app;
    EXPECT_EQ(app.configuration(), nullptr);

    app.replaceConfiguration(std::make_shared<const Configuration>(R"({"brand":"First"})"));
    const auto held = app.configuration();

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread reader(
        [&]
        {
            while (!stop)
            {
                const auto config = app.configuration();
                const auto brand = config->getString("BRAND");
                if (!brand.startsWith("Brand") && brand != "First")
                    ADD_FAILURE() << brand;
                ++reads;
            }
        });
    // Runs on past 300 swaps until the reader has made 100 reads, so a slowly started thread still
    // overlaps with replacements.
    for (int i = 0; i < 300 || reads < 100; ++i)
        app.replaceConfiguration(std::make_shared<const Configuration>("{\"brand\":\"Brand" + String(i) + "\"}"));
    stop = true;
    reader.join();

    EXPECT_EQ(held->getString("BRAND"), "First");
    // Counted only after the join, since the reader's own copy could still add to it; 1 means the
    // app has let go of the replaced object.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(app.configuration()->getString("BRAND").startsWith("Brand"));
}

TEST(MainAppDiagnostics, ExceptionsWhileClosingAreNotReported)
{
    IdleApp idle;
    const tavesk::test::LogCapture log;
    idle.app->setClosing(true);
    const std::runtime_error boom("boom");
    idle.app->unhandledException(&boom, "Source.cpp", 3);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(MainAppDiagnostics, ReportModeWritesToTheReportFile)
{
    IdleApp idle;
    const bool wasDebugging = MainApp::isDebugging();

    idle.app->startReportLog();
    ASSERT_NE(idle.app->getReportLogger(), nullptr);
    EXPECT_TRUE(MainApp::isDebugging());
    EXPECT_EQ(Logger::getCurrentLogger(), idle.app->getReportLogger());
    debugLog("MainAppTest: into the report");
    const auto file = idle.app->getReportLogger()->getFile();
    EXPECT_TRUE(file.getFileName().startsWith("Report_"));
    EXPECT_TRUE(file.loadFileAsString().contains(" MainAppTest: into the report\r\n"));

    // The logger goes with the app, so the file is deleted through the copy of its path taken
    // above.
    idle.app.reset();
    EXPECT_EQ(Logger::getCurrentLogger(), nullptr);
    file.deleteFile();
    MainApp::setDebugging(wasDebugging);
}
} // namespace
