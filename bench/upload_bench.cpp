// Upload throughput over HTTPS to the test peer's storage: a PUT of a whole file by the Uploader
// against curl uploading the same file in the same run; and the peak memory of file PUTs and of
// block PUTs for two file sizes.
#include "net/Uploader.h"
#include "core/VQMessage.h"
#include "BenchFile.h"
#include "CurlTransfers.h"
#include "PeakMemory.h"
#include "peer/TestPeer.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace juce;
using namespace tavesk;

namespace
{
constexpr int64 bigSize = 512LL * 1024 * 1024;
constexpr int64 smallSize = 32LL * 1024 * 1024;
constexpr int64 blockSize = 4194304;
constexpr int rounds = 3;

class Finished : public MessageListener
{
public:
    void handleMessage(const Message& m) override
    {
        const auto& msg = static_cast<const VQMessage&>(m);
        const auto status = msg.take1<String>();
        msg.take2<String>();
        if (msg.param2 == 1)
            ++succeeded;
        else if (status->isNotEmpty())
            ++failed;
    }

    int succeeded = 0, failed = 0;
};

// Runs the jobs on a pool of the given size until each has answered; the seconds it took.
double runJobs(const std::vector<Uploader*>& jobs, int threads, Finished& listener)
{
    ThreadPool pool(threads);
    const auto start = std::chrono::steady_clock::now();
    for (auto* job : jobs)
        pool.addJob(job, true);
    while (listener.succeeded + listener.failed < (int) jobs.size())
        MessageManager::getInstance()->runDispatchLoopUntil(5);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (listener.failed > 0)
    {
        std::fprintf(stderr, "upload failed\n");
        std::exit(1);
    }
    return seconds;
}

double putFileSeconds(const std::string& url, const File& file)
{
    Finished listener;
    auto* job = new Uploader(&listener, false);
    job->setPutFile(url, file.getFullPathName(), file.getFileName(), {});
    return runJobs({ job }, 1, listener);
}

// The file in 4 MiB blocks, each read from the file when its PUT is sent, four at a time.
double putBlocksSeconds(const std::string& url, const File& file)
{
    Finished listener;
    std::vector<Uploader*> jobs;
    for (int64 start = 0; start < file.getSize(); start += blockSize)
    {
        auto* job = new Uploader(&listener, false);
        job->setPutData(url + "?blockid=" + std::to_string(start),
                        FileBlock { file, start, jmin(start + blockSize, file.getSize()) }, {});
        jobs.push_back(job);
    }
    return runJobs(jobs, 4, listener);
}

double curlSeconds(const std::string& url, const std::string& caFile, const File& file)
{
    return curlTransferSeconds({ "--cacert '" + caFile + "' -o /dev/null -T '" + file.getFullPathName().toStdString()
                                 + "' '" + url + "'" })[0];
}
} // namespace

int main()
{
    ScopedJuceInitialiser_GUI juce;
    auto peer = tavesk::test::TestPeer::start();
    setenv("TAVESK_EXTRA_CA", peer->caFile().c_str(), 1);
    // The storage counts the bytes and keeps none, so any size can be sent.
    peer->loadScenario(R"({"storage":{"discard":true}})");

    const auto folder = File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-bench", "");
    folder.createDirectory();
    const auto small = makeBenchFile(folder, "small.bin", smallSize);
    const auto big = makeBenchFile(folder, "big.bin", bigSize);
    const auto url = peer->httpsUrl() + "/storage/bench/body.bin";

    // Peak memory first, smallest file first, so each figure is the high-water mark it caused.
    const auto before = peakResidentKiB();
    putFileSeconds(url, small);
    const auto afterSmallFile = peakResidentKiB();
    putFileSeconds(url, big);
    const auto afterBigFile = peakResidentKiB();
    putBlocksSeconds(url, small);
    const auto afterSmallBlocks = peakResidentKiB();
    const double blocks = putBlocksSeconds(url, big);
    const auto afterBigBlocks = peakResidentKiB();

    double ours = 1e9, curl = 1e9;
    for (int i = 0; i < rounds; ++i)
    {
        ours = std::min(ours, putFileSeconds(url, big));
        curl = std::min(curl, curlSeconds(url, peer->caFile(), big));
    }
    folder.deleteRecursively();

    const double mib = (double) bigSize / (1024.0 * 1024.0);
    std::printf("   tavesk: an Uploader PUTs a 512 MiB file to the test peer's storage over HTTPS\n");
    std::printf("   curl:   curl -T PUTs the same file to the same address, timed by its own clock (its time_total:\n"
                "           connection, TLS handshake and transfer, without the process's start)\n");
    std::printf("put file   ratio    %8.2f        (tavesk's rate / curl's, best of %d each; above 1: tavesk faster)\n",
                curl / ours, rounds);
    std::printf("put file   tavesk   %8.1f MiB/s\n", mib / ours);
    std::printf("put file   curl     %8.1f MiB/s\n", mib / curl);
    std::printf("put blocks tavesk   %8.1f MiB/s  (512 MiB as 4 MiB blocks, 4 at a time)\n", mib / blocks);
    std::printf("memory     peak     %8ld KiB at start; file PUT: %ld KiB after 32 MiB, %ld KiB after 512 MiB\n",
                before, afterSmallFile, afterBigFile);
    std::printf("memory     peak     %8s     block PUTs: %ld KiB after 32 MiB, %ld KiB after 512 MiB\n", "",
                afterSmallBlocks, afterBigBlocks);
    return 0;
}
