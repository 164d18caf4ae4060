#pragma once

// Tests talk to the test peer (the program testpeer) through this class:
//
//     auto peer = tavesk::test::TestPeer::start();    // own process, ephemeral ports, throws on failure
//     peer->loadScenario(R"({"vq":{"relay":true}})");
//     ... point the code under test at peer->httpsUrl() / peer->wssUrl() + "/vq", trusting peer->caFile() ...
//     auto open = peer->waitFor([](const auto& e) { return e.getValue<std::string>("type") == "open"; });
//     peer->pushText(R"({"Pong":{"time":5}})", open->getValue<std::string>("conn"));
//
// Starting takes a few milliseconds, so a suite shares one peer (SetUpTestSuite) and calls reset()
// before each test. The destructor ends the process by its id. The control requests, the
// scenario's sections and the journal's entries are described in tests/peer/README.md.

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/Context.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tavesk::test
{

class TestPeer
{
public:
    // Makes the certificates when needed, starts testpeer and waits until it listens. Poco's SSL
    // manager is set to reject certificates that fail verification (its default asks on the console).
    static std::unique_ptr<TestPeer> start();
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Bases without a slash at the end, such as "https://127.0.0.1:40123".
    std::string httpsUrl() const { return "https://127.0.0.1:" + std::to_string(port("https")); }
    std::string httpUrl() const { return "http://127.0.0.1:" + std::to_string(port("http")); }
    std::string wssUrl() const { return "wss://127.0.0.1:" + std::to_string(port("https")); }
    std::string wsUrl() const { return "ws://127.0.0.1:" + std::to_string(port("http")); }
    // A certificate from a CA that caFile() does not hold.
    std::string untrustedUrl() const { return "https://127.0.0.1:" + std::to_string(port("untrusted")); }
    // A certificate from the test CA for the host name wrong.example.
    std::string wrongNameUrl() const { return "https://127.0.0.1:" + std::to_string(port("wrongname")); }
    // The HTTP proxy (CONNECT tunnels and whole-address requests, to loopback hosts only), as
    // http_proxy and https_proxy name it.
    std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port("proxy")); }
    // "https", "http", "untrusted", "wrongname", "control" or "proxy".
    int port(const std::string& listener) const;

    // The test CA's PEM file (what TAVESK_EXTRA_CA names).
    std::string caFile() const;
    // A client context that trusts the test CA alone and checks host names. It verifies strictly:
    // Poco 1.11 leaves out the host-name check for 127.0.0.1 and localhost under VERIFY_RELAXED.
    Poco::Net::Context::Ptr clientContext() const;

    // Journal entries with a sequence number above since, oldest first.
    Poco::JSON::Array::Ptr journal(int64_t since = 0) const;
    // The first entry that matches, waiting up to timeoutMs for it to arrive; null when none did.
    using Match = std::function<bool(const Poco::JSON::Object&)>;
    Poco::JSON::Object::Ptr waitFor(const Match& match, int timeoutMs = 5000) const;

    void reset();
    void loadScenario(const std::string& json);

    // Frames for one connection id, or "all"; each returns how many connections got them.
    int pushFrame(int opcode, bool fin, const std::string& payload, const std::string& conn = "all");
    int pushText(const std::string& text, const std::string& conn = "all");
    // "reset", "close", "halfclose", "stopread" or "oversize".
    int pushFault(const std::string& fault, const std::string& conn = "all");
    // Several frames at once, in order, as the JSON array of a /push request.
    int pushFrames(const std::string& framesJson, const std::string& conn = "all");

    // A body the peer stored (upload, storage); throws when there is none.
    std::string stored(const std::string& key) const;
    Poco::JSON::Array::Ptr connections() const;

    // The bytes of a journal entry's "body", "payload" or "data", whichever encoding it was kept in.
    static std::string bytesOf(const Poco::JSON::Object& entry, const std::string& key);
    // The first header of that name (any case) of a request entry, or "".
    static std::string headerOf(const Poco::JSON::Object& entry, const std::string& name);
    // Byte i of a generated download body.
    static char generatedByte(uint64_t i) { return static_cast<char>('a' + i % 26); }

    // The control request as it stands; throws unless the status is 200.
    std::string control(const std::string& method, const std::string& path, const std::string& body = {}) const;

private:
    TestPeer() = default;
    int pushOne(const Poco::JSON::Object& frame, const std::string& conn);

    pid_t m_pid = -1;
    std::string m_folder; // the port file's folder
    std::map<std::string, int> m_ports;
};

} // namespace tavesk::test
