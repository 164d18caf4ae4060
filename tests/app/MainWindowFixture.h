#pragma once

// The main window in this process: a MainApp whose quit requests are counted instead of ending the
// test run, with the system's figures from a test source, and the test peer as the product site.
#include "AppFixture.h"
#include "app/MainWindow.h"
#include "core/VQMessage.h"
#include "peer/TestPeer.h"
#include "support/MessageLoop.h"

#include <optional>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

constexpr int64 MB = 1048576;

class FixedResources final : public platform::SystemResources
{
public:
    FixedResources(std::optional<int64> memory, std::optional<int64> disk) : memory(memory), disk(disk) {}
    std::optional<int64> availableMemoryBytes() override { return memory; }
    std::optional<int64> freeDiskBytes(const File&) override { return disk; }

    std::optional<int64> memory, disk;
};

class CountingApp final : public MainApp
{
public:
    void systemRequestedQuit() override { ++quitRequests; }
    int quitRequests = 0;
};

inline AlertWindow* shownAlert()
{
    auto* modal = ModalComponentManager::getInstance()->getModalComponent(0);
    return dynamic_cast<AlertWindow*>(modal);
}

inline StringArray buttonTexts(AlertWindow& alert)
{
    StringArray texts;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child))
            texts.add(button->getButtonText());
    return texts;
}

// Dismisses every box with its first button, as a click on it would.
inline void clickFirstButton(AlertWindow& alert)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child))
        {
            button->triggerClick();
            return;
        }
}

// The test peer is the product site. Its record waits long enough here for the tests to hand the
// window records of their own; a test that wants the peer's record resets the peer.
class MainWindowTest : public AppTest
{
public:
    static void SetUpTestSuite() { peer = TestPeer::start(); }
    static void TearDownTestSuite() { peer.reset(); }

protected:
    MainWindowTest()
    {
        runtimeDir.createDirectory();
        peer->reset();
        peer->loadScenario(R"({"vendorrecord":{"fault":"slow","delayms":60000}})");
    }

    ~MainWindowTest() override
    {
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        runLoopFor(20);
        if (app != nullptr)
            app->shutdown();
    }

    CountingApp& start(const String& commandLine, std::optional<int64> memory = 4096 * MB,
                       std::optional<int64> disk = 8192 * MB)
    {
        auto& started = openApp<CountingApp>();
        started.setSystemResources(std::make_unique<FixedResources>(memory, disk));
        started.initialise(commandLine);
        return started;
    }

    MainWindow* window() const { return dynamic_cast<MainWindow*>(app->getMainWindow()); }

    // The vendor record's arrival as the window's download reports it.
    void deliverRecord(const String& record)
    {
        window()->postMessage(new VQMessage(MainWindow::COFIGURATIONDOWNLOADED, 1, 1, std::make_unique<String>("200"),
                                            std::make_unique<String>(record)));
        runLoopFor(50);
    }

    File runtimeDir { root.getChildFile("run") };
    ScopedEnvironment site { "TAVESK_SITE", peer->httpsUrl().c_str() };
    ScopedEnvironment extraCa { "TAVESK_EXTRA_CA", peer->caFile().c_str() };
    static inline std::unique_ptr<TestPeer> peer;
};
} // namespace tavesk::test
