// The WebSocket transport against plain Poco WebSocket clients on the same loopback server, in
// one run: the send rate of 50 KiB texts from four threads (against the same design built on
// Poco alone, and against one thread resending one text), round-trip latency of a small text (with
// the floor the same thread hand-offs set without any WebSocket code), and the CPU this process uses
// with an idle connection.
#include "net/WebsocketIO.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Poco::Net::WebSocket;
using Clock = std::chrono::steady_clock;

namespace
{
std::atomic<long long> bytesReceived { 0 };

// Answers "Echo|x" with {"Echo":"x"}; counts the bytes of every other text.
class EchoHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        WebSocket socket(request, response);
        socket.setMaxPayloadSize(64 * 1024 * 1024);
        Poco::Buffer<char> buffer(0);
        for (;;)
        {
            buffer.resize(0);
            int flags = 0;
            int n = 0;
            try
            {
                n = socket.receiveFrame(buffer, flags);
            }
            catch (...)
            {
                return;
            }
            if (n == 0 && flags == 0)
                return;
            if ((flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_CLOSE)
                return;
            if (n > 5 && std::equal(buffer.begin(), buffer.begin() + 5, "Echo|"))
            {
                const std::string reply = "{\"Echo\":\"" + std::string(buffer.begin() + 5, buffer.size() - 5) + "\"}";
                socket.sendFrame(reply.data(), static_cast<int>(reply.size()));
            }
            else
            {
                bytesReceived += n;
            }
        }
    }
};

class EchoFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new EchoHandler;
    }
};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct EchoWaiter
{
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;

    static void onEcho(WebsocketHandler*, int, const char*, void* userData)
    {
        auto& self = *static_cast<EchoWaiter*>(userData);
        {
            std::lock_guard<std::mutex> guard(self.lock);
            ++self.count;
        }
        self.arrived.notify_one();
    }

    void waitFor(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait(guard, [&] { return count >= n; });
    }
};

// printf into a string, so the figures print in the order of their importance, not of measuring.
template <typename... Values>
std::string format(const char* pattern, Values... values)
{
    char line[512];
    std::snprintf(line, sizeof(line), pattern, values...);
    return line;
}

double medianOf(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    return micros[micros.size() / 2];
}

std::string percentiles(const char* who, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    return format("latency    %-8s median %8.1f us   p99 %8.1f us\n", who, micros[micros.size() / 2],
                  micros[micros.size() * 99 / 100]);
}

std::unique_ptr<WebSocket> plainClient(unsigned short port)
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/vq", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    return std::make_unique<WebSocket>(session, request, response);
}

// A client's connection upgraded by hand, so that whole frames built elsewhere can be written to it.
Poco::Net::StreamSocket rawClient(unsigned short port)
{
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    const std::string request = "GET /vq HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string answer;
    char c = 0;
    while (answer.find("\r\n\r\n") == std::string::npos && socket.receiveBytes(&c, 1) == 1)
        answer += c;
    if (answer.rfind("HTTP/1.1 101", 0) != 0)
        throw std::runtime_error("the upgrade was refused: " + answer);
    return socket;
}

// A client's text frame of event + separator + payload, masked as Poco masks a frame it sends (a
// random key, byte by byte), in a fresh string.
std::string maskedFrame(const std::string& event, const std::string& payload, const std::string& separator,
                        std::mt19937& random)
{
    const auto size = event.size() + separator.size() + payload.size();
    std::string frame;
    frame.reserve(size + 14);
    frame += static_cast<char>(0x81);
    if (size < 126)
        frame += static_cast<char>(0x80 | size);
    else if (size < 65536)
        frame.append({ static_cast<char>(0x80 | 126), static_cast<char>(size >> 8), static_cast<char>(size & 0xff) });
    else
    {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xff);
    }
    const auto key = static_cast<uint32_t>(random());
    const char mask[4] = { static_cast<char>(key), static_cast<char>(key >> 8), static_cast<char>(key >> 16),
                           static_cast<char>(key >> 24) };
    frame.append(mask, 4);
    const auto start = frame.size();
    frame.append(event).append(separator).append(payload);
    for (std::size_t i = 0; i < size; ++i)
        frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
    return frame;
}

// The reference's queue: producers build each frame, masked, in a fresh string, as the program's
// enqueue does.
class LockedQueue
{
public:
    void push(const std::string& event, const std::string& payload, const std::string& separator)
    {
        thread_local std::mt19937 random(std::random_device {}());
        auto text = maskedFrame(event, payload, separator, random);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_texts.push_back(std::move(text));
        }
        m_ready.notify_one();
    }

    // The next text, waiting for one; false once closed and drained.
    bool pop(std::string& text)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_ready.wait(guard, [this] { return !m_texts.empty() || m_closed; });
        if (m_texts.empty())
            return false;
        text = std::move(m_texts.front());
        m_texts.pop_front();
        return true;
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_closed = true;
        }
        m_ready.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::string> m_texts;
    bool m_closed = false;
};

void waitForBytes(long long target)
{
    while (bytesReceived.load() < target)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// One byte handed from one thread to another through a condition variable.
class Handoff
{
public:
    void give()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_full = true;
        }
        m_ready.notify_one();
    }

    void take()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_ready.wait(guard, [this] { return m_full; });
        m_full = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_full = false;
};

// count round trips of one byte, their times added to micros, over TCP loopback to a thread that
// echoes it, with no WebSocket code: the caller writes and reads it itself (the reference's two
// hand-offs, caller to echo and back), or it goes through a writing and a reading thread, each
// given the byte through a condition variable (the transport's four: caller to writer, echo,
// reader, caller).
void bareRoundTrips(bool throughTasks, int count, std::vector<double>& micros)
{
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket client(listener.address());
    Poco::Net::StreamSocket server = listener.acceptConnection();
    client.setNoDelay(true);
    server.setNoDelay(true);
    std::thread echo(
        [&]
        {
            char byte = 0;
            for (int i = 0; i < count && server.receiveBytes(&byte, 1) == 1; ++i)
                server.sendBytes(&byte, 1);
        });
    Handoff toWriter, toCaller;
    std::thread writer, reader;
    if (throughTasks)
    {
        writer = std::thread(
            [&]
            {
                const char byte = 'x';
                for (int i = 0; i < count; ++i)
                {
                    toWriter.take();
                    client.sendBytes(&byte, 1);
                }
            });
        reader = std::thread(
            [&]
            {
                char byte = 0;
                for (int i = 0; i < count && client.receiveBytes(&byte, 1) == 1; ++i)
                    toCaller.give();
            });
    }
    char byte = 'x';
    for (int i = 0; i < count; ++i)
    {
        const auto start = Clock::now();
        if (throughTasks)
        {
            toWriter.give();
            toCaller.take();
        }
        else
        {
            client.sendBytes(&byte, 1);
            client.receiveBytes(&byte, 1);
        }
        micros.push_back(secondsSince(start) * 1e6);
    }
    for (auto* thread : { &echo, &writer, &reader })
        if (thread->joinable())
            thread->join();
}
} // namespace

static int runBenchmarks(int argc, char** argv)
{
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    Poco::ThreadPool pool(2, 16);
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    const auto port = listener.address().port();
    Poco::Net::HTTPServer server(new EchoFactory, pool, listener, new Poco::Net::HTTPServerParams);
    server.start();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/vq";

    WebsocketIO client("");
    auto connection = client.connect(url, "");
    if (!connection)
    {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    EchoWaiter waiter;
    connection->addEventHandler("Echo", 1, &waiter, &EchoWaiter::onEcho);

    std::string idle, latency;
    double oursMedian = 0, pocoMedian = 0;

    // (a) An open connection with nothing to do, once the threads of connecting have settled.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    {
        const double cpuBefore = processCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const double share = (processCpuSeconds() - cpuBefore) / secondsSince(start);
        idle = format("idle       tavesk   %.3f%% of one core over %.0f s (this process alone: an open connection"
                      " and the bench's server; bench/run idle measures the whole program)\n",
                      share * 100.0, idleSeconds);
    }

    // (b) Round trips of a small text: ours masked on this thread and queued, written by the send
    // task, the answer read and dispatched by the receive task, which wakes this thread; against a
    // blocking send and receive on a plain Poco socket on this thread. Both mask the text here.
    // Rounds of each in turn, so that a change of the machine's load weighs on every side alike.
    constexpr int rounds = 4;
    constexpr int perRound = 500;
    std::vector<double> oursMicros, pocoMicros, fourMicros, twoMicros;
    {
        auto plain = plainClient(port);
        Poco::Buffer<char> reply(0);
        int echoed = 0;
        for (int round = 0; round < rounds; ++round)
        {
            for (int i = 0; i < perRound; ++i)
            {
                const auto start = Clock::now();
                connection->enqueue("Echo", std::to_string(echoed), "|");
                waiter.waitFor(++echoed);
                oursMicros.push_back(secondsSince(start) * 1e6);
            }
            for (int i = 0; i < perRound; ++i)
            {
                const std::string text = "Echo|" + std::to_string(i);
                const auto start = Clock::now();
                plain->sendFrame(text.data(), static_cast<int>(text.size()));
                int flags = 0;
                reply.resize(0);
                plain->receiveFrame(reply, flags);
                pocoMicros.push_back(secondsSince(start) * 1e6);
            }
            // The same hand-offs with nothing else: what the transport's design costs on this machine.
            bareRoundTrips(true, perRound, fourMicros);
            bareRoundTrips(false, perRound, twoMicros);
        }
        plain->shutdown();
    }
    latency += percentiles("tavesk", oursMicros);
    latency += percentiles("poco", pocoMicros);
    oursMedian = medianOf(oursMicros);
    pocoMedian = medianOf(pocoMicros);
    const double bareFour = medianOf(fourMicros);
    const double bareTwo = medianOf(twoMicros);

    // (c) 50 KiB texts from four threads. Like for like: four producers each building a fresh masked
    // frame into an unbounded locked queue that one sender writes to a Poco socket, the program's
    // design without the program (the program masks on the producer's thread too). Beside it, one thread resending one cached text: no copies, no queue.
    // Each side's figure is its best of three rounds.
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    const std::string payload((size_t) 50 * 1024, 'p');
    const long long frameBytes = static_cast<long long>(std::string("Block|").size() + payload.size());
    const long long total = frameBytes * threads * perThread;
    const auto fromFourProducers = [&](const std::function<void()>& produce)
    {
        bytesReceived = 0;
        const auto start = Clock::now();
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back(
                [&]
                {
                    for (int i = 0; i < perThread; ++i)
                        produce();
                });
        for (auto& producer : producers)
            producer.join();
        waitForBytes(total);
        return secondsSince(start);
    };
    const auto ours = [&] { return fromFourProducers([&] { connection->enqueue("Block", payload, "|"); }); };
    const auto queued = [&]
    {
        auto raw = rawClient(port);
        LockedQueue queue;
        std::thread sender(
            [&]
            {
                for (std::string frame; queue.pop(frame);)
                    raw.sendBytes(frame.data(), static_cast<int>(frame.size()));
            });
        const double seconds = fromFourProducers([&] { queue.push("Block", payload, "|"); });
        queue.close();
        sender.join();
        raw.shutdown();
        return seconds;
    };
    const auto loop = [&]
    {
        auto plain = plainClient(port);
        const std::string text = "Block|" + payload;
        bytesReceived = 0;
        const auto start = Clock::now();
        for (int i = 0; i < threads * perThread; ++i)
            plain->sendFrame(text.data(), static_cast<int>(text.size()));
        waitForBytes(total);
        const double seconds = secondsSince(start);
        plain->shutdown();
        return seconds;
    };
    // Three rounds through all three, the best of each: on a shared machine a change of load then
    // weighs on every side alike.
    double oursSeconds = 1e18, queuedSeconds = 1e18, loopSeconds = 1e18;
    for (int round = 0; round < 3; ++round)
    {
        oursSeconds = std::min(oursSeconds, ours());
        queuedSeconds = std::min(queuedSeconds, queued());
        loopSeconds = std::min(loopSeconds, loop());
    }
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
    std::printf("   tavesk: 4 threads enqueue 50 KiB texts on a WebsocketIO connection; its send task writes them\n");
    std::printf("   queued: 4 threads build the same texts as masked frames (Poco's masking) into a locked queue;"
                " one thread writes them to a Poco socket\n");
    std::printf("send rate  ratio    %8.2f        (tavesk's rate / queued's; above 1: tavesk faster)\n",
                queuedSeconds / oursSeconds);
    std::printf("send rate  vs loop  %8.2f        (tavesk's rate / the plain Poco loop's; target at least 0.9)\n",
                loopSeconds / oursSeconds);
    std::printf("send rate  tavesk   %8.1f MiB/s\n", mib / oursSeconds);
    std::printf("send rate  queued   %8.1f MiB/s\n", mib / queuedSeconds);
    std::printf(
        "send rate  loop     %8.1f MiB/s  (one thread resending one cached text with Poco: no copies, no queue)\n",
        mib / loopSeconds);
    std::printf(
        "   round trip: a small text to the server's echo and its answer dispatched; both mask the text on the\n"
        "   caller's thread; ours is written by the send task and its answer read and dispatched by the receive\n"
        "   task, which then wakes the caller (two thread hand-offs); poco's caller sends and receives, blocking\n");
    std::printf("latency    ratio    %8.2f        (poco's median / tavesk's; above 1: tavesk faster)\n",
                pocoMedian / oursMedian);
    std::printf("latency    floor    %8.2f        (the best ratio the design allows here: a byte's round trip"
                " through\n"
                "                                   two threads / through four, as above with no WebSocket code:"
                " %.1f us / %.1f us)\n",
                bareTwo / bareFour, bareTwo, bareFour);
    std::printf("%s%s", latency.c_str(), idle.c_str());

    connection = nullptr;
    server.stopAll(true);
    return 0;
}

int main(int argc, char** argv)
{
    // A failed listen or connect ends the run with its reason: Poco's what() names only the class.
    try
    {
        return runBenchmarks(argc, argv);
    }
    catch (const Poco::Exception& e)
    {
        std::fprintf(stderr, "%s\n", e.displayText().c_str());
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
