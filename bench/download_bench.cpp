// Download throughput over HTTPS from the test peer: the Downloader in file mode against curl
// fetching the same body in the same run, each timed from its request's start (connection and TLS
// handshake included) to the file's last byte; and the Downloader's peak memory for two body sizes.
#include "net/Downloader.h"
#include "core/VQMessage.h"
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
// The printed lines spell out 16 MiB and 256 MiB as text, so a change to either size has to be
// made there too.
constexpr int64 bigSize = 256LL * 1024 * 1024;
constexpr int64 smallSize = 16LL * 1024 * 1024;
constexpr int rounds = 3;

// Takes the Downloader's messages on the message thread, the same thread that waits in
// downloadSeconds, so plain members are enough to pass the outcome. Each message must be a
// VQMessage carrying two Strings, status and path, as both are dereferenced unchecked.
class Finished : public MessageListener
{
public:
    void handleMessage(const Message& m) override
    {
        const auto& msg = static_cast<const VQMessage&>(m);
        const auto status = msg.take1<String>();
        const auto path = msg.take2<String>();
        // The result, or a failure (whose status is not "200"); progress messages go on.
        if (msg.param2 == 1 || *status != "200")
        {
            done = true;
            ok = *status == "200";
            savedPath = *path;
        }
    }

    bool done = false, ok = false;
    String savedPath;
};

// Gives the seconds of one download. A new Downloader serves each call, and the saved file is
// deleted after the clock has stopped. A failed download ends the whole program with status 1, so
// no figure is printed from a partial run.
double downloadSeconds(const std::string& url, const File& folder)
{
    Finished listener;
    // Declared after the listener it points to, so it is destroyed first.
    Downloader downloader(&listener);
    const auto start = std::chrono::steady_clock::now();
    downloader.start(url, 1, folder.getFullPathName() + "/");
    // Messages are delivered only while the dispatch loop runs. Each turn lasts about 5 ms, so the
    // measured time can overshoot the last message by about that much.
    while (!listener.done)
        MessageManager::getInstance()->runDispatchLoopUntil(5);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!listener.ok)
    {
        std::fprintf(stderr, "download failed\n");
        std::exit(1);
    }
    File(listener.savedPath).deleteFile();
    return seconds;
}

double curlSeconds(const std::string& url, const std::string& caFile, const File& folder)
{
    const auto target = folder.getChildFile("curl.bin").getFullPathName().toStdString();
    // One command string goes in, so the one time wanted is at index 0. The single quotes keep the
    // paths and the URL whole, provided none contains such a quote itself.
    const auto seconds = curlTransferSeconds({ "--cacert '" + caFile + "' -o '" + target + "' '" + url + "'" })[0];
    File(target).deleteFile();
    return seconds;
}

// Builds the peer's JSON for one body: 16 MiB at /dl/small.bin gives "size":16777216 under that
// path. In the raw string the backslashes stay, as JSON's own escapes around the file name.
std::string scenario(int64 size, const char* path)
{
    return std::string(R"({"downloads":{")") + path + R"(":{"status":200,"size":)" + std::to_string(size)
           + R"(,"length":"auto","disposition":"attachment; filename=\"body.bin\""}}})";
}
} // namespace

int main()
{
    ScopedJuceInitialiser_GUI juce;
    auto peer = tavesk::test::TestPeer::start();
    setenv("TAVESK_EXTRA_CA", peer->caFile().c_str(), 1);

    const auto folder = File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-bench", "");
    folder.createDirectory();

    // Peak memory first, smallest body first, so each figure is the high-water mark it caused.
    peer->loadScenario(scenario(smallSize, "/dl/small.bin"));
    const auto before = peakResidentKiB();
    // Run for its memory alone; the time is dropped.
    downloadSeconds(peer->httpsUrl() + "/dl/small.bin", folder);
    const auto afterSmall = peakResidentKiB();

    peer->loadScenario(scenario(bigSize, "/dl/big.bin"));
    const auto url = peer->httpsUrl() + "/dl/big.bin";
    double ours = 1e9, curl = 1e9;
    for (int i = 0; i < rounds; ++i)
    {
        ours = std::min(ours, downloadSeconds(url, folder));
        curl = std::min(curl, curlSeconds(url, peer->caFile(), folder));
    }
    const auto afterBig = peakResidentKiB();
    folder.deleteRecursively();

    const double mib = (double) bigSize / (1024.0 * 1024.0);
    std::printf("   tavesk: a Downloader in file mode fetches 256 MiB from the test peer over HTTPS into a file\n");
    std::printf("   curl:   curl fetches the same body from the same peer into a file, timed by its own clock (its\n"
                "           time_total: connection, TLS handshake and transfer, without the process's start)\n");
    // Both fetch the same number of bytes, so the ratio of rates is the inverse ratio of times:
    // curl at 2.0 s against 1.6 s here prints 1.25.
    std::printf("download   ratio    %8.2f        (tavesk's rate / curl's, best of %d each; above 1: tavesk faster)\n",
                curl / ours, rounds);
    std::printf("download   tavesk   %8.1f MiB/s\n", mib / ours);
    std::printf("download   curl     %8.1f MiB/s\n", mib / curl);
    std::printf("memory     peak     %8ld KiB at start, %ld KiB after 16 MiB, %ld KiB after 256 MiB\n", before,
                afterSmall, afterBig);
    return 0;
}
