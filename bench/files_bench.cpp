// A 256 MiB file through the whole upload road of the session controller (the name's answer,
// block credentials from the session API, 4 MiB block PUTs on the block pool, "addfile") to the
// test peer over HTTPS, against as many curl processes as the pool has threads PUTting the same
// blocks to the same storage, in the same run. Needs a display (the name dialog is a window).
#include "BenchFile.h"
#include "CurlTransfers.h"
#include "app/MainApp.h"
#include "peer/TestPeer.h"
#include "session/BrowserController.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace juce;
using namespace tavesk;

namespace
{
constexpr int64 fileSize = 256LL * 1024 * 1024;
constexpr int64 blockSize = 4194304;
constexpr int rounds = 3;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// From the name's answer to the upload's end (the bubble and the "addfile" request).
double uploadSeconds(BrowserController& controller)
{
    const auto start = std::chrono::steady_clock::now();
    controller.postMessage(new VQMessage(BrowserController::UPLOADFILENAME, 0, 0, std::make_unique<String>("big.bin"),
                                         std::make_unique<String>()));
    auto* main = controller.getMainComponent();
    // The bar shows from the answer until the last block is in.
    while (!main->isProgressBarShown())
        MessageManager::getInstance()->runDispatchLoopUntil(1);
    while (main->isProgressBarShown())
        MessageManager::getInstance()->runDispatchLoopUntil(1);
    const auto elapsed = seconds(start);
    if (!controller.parts().bubble.getText().contains("has been saved"))
    {
        std::fprintf(stderr, "upload failed\n");
        std::exit(1);
    }
    return elapsed;
}

// As many curl processes as the block pool has threads, each PUTting its share of the blocks one
// after the other on one connection; the slowest one's transfers, by curl's own clock.
double curlSeconds(const std::string& caFile, const std::vector<File>& blocks, const std::string& url, int processes)
{
    std::vector<std::string> commands((size_t) processes, "--cacert '" + caFile + "'");
    for (size_t i = 0; i < blocks.size(); ++i)
        commands[i % commands.size()] += " -o /dev/null -T '" + blocks[i].getFullPathName().toStdString() + "' '" + url
                                         + "?blockid=" + std::to_string(i) + "'";
    const auto seconds = curlTransferSeconds(commands);
    return *std::max_element(seconds.begin(), seconds.end());
}
} // namespace

int main()
{
    const auto folder = File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-bench", "");
    folder.createDirectory();
    setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_HOME", folder.getChildFile("data").getFullPathName().toRawUTF8(), 1);

    // The application object is made, not run, as the session tests make it.
    JUCEApplicationBase::createInstance = []() -> JUCEApplicationBase* { return nullptr; };
    ScopedJuceInitialiser_GUI juce;
    auto peer = tavesk::test::TestPeer::start();
    setenv("TAVESK_EXTRA_CA", peer->caFile().c_str(), 1);
    // The storage counts the bytes and keeps none.
    peer->loadScenario(R"({"storage":{"discard":true}})");

    auto app = std::make_unique<MainApp>();
    app->openSettings();
    app->replaceConfiguration(std::make_shared<const Configuration>(R"({"brand":"Bench","fqdn":")" + peer->httpUrl()
                                                                    + R"(","sessionapi":")" + peer->httpsUrl()
                                                                    + R"(/api","storagetype":"blob"})"));

    const auto file = makeBenchFile(folder, "big.bin", fileSize);
    std::vector<File> blocks;
    {
        FileInputStream in(file);
        for (int64 start = 0, i = 0; start < fileSize; start += blockSize, ++i)
        {
            blocks.push_back(folder.getChildFile("block" + String(i)));
            FileOutputStream out(blocks.back());
            out.writeFromInputStream(in, blockSize);
        }
    }

    auto main = std::make_unique<MainComponent>(nullptr, app.get());
    auto controller = std::make_unique<BrowserController>(main.get(), String(), *app);
    controller->files().setFileChooser([file](const String&, std::function<void(const File&)> chosen)
                                       { chosen(file); });
    // The chooser sets the file; its name dialog is closed, the answer is posted by uploadSeconds.
    controller->files().filesCommand(22);
    ModalComponentManager::getInstance()->cancelAllModalComponents();

    // The controller's block pool has a thread per core.
    const int threads = SystemStats::getNumCpus();
    double ours = 1e9, curl = 1e9;
    const auto url = peer->httpsUrl() + "/storage/bench/big.bin";
    for (int i = 0; i < rounds; ++i)
    {
        ours = std::min(ours, uploadSeconds(*controller));
        curl = std::min(curl, curlSeconds(peer->caFile(), blocks, url, threads));
    }

    controller->shutdown(true);
    controller.reset();
    main.reset();
    app.reset();
    peer.reset();
    folder.deleteRecursively();

    const double mib = (double) fileSize / (1024.0 * 1024.0);
    std::printf(
        "   tavesk: the session controller uploads a 256 MiB file in 4 MiB blocks (credentials, PUTs, addfile)\n");
    std::printf(
        "   curl:   %d curl processes, as many as the block pool's threads, PUT the same 64 blocks to the same\n"
        "           storage, each its share one after the other on one connection; the slowest one's\n"
        "           transfers by curl's own clock (without the processes' start)\n",
        threads);
    std::printf("upload road ratio   %8.2f        (tavesk's rate / curl's, best of %d each; above 1: tavesk faster)\n",
                curl / ours, rounds);
    std::printf("upload road tavesk  %8.1f MiB/s\n", mib / ours);
    std::printf("upload road curl    %8.1f MiB/s\n", mib / curl);
    return 0;
}
