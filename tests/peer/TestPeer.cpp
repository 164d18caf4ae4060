/*
 * Runs the peer program as a child process and drives it from tests over HTTP. start makes the
 * certificates, launches the child and polls for the JSON file that tells its ports. After that
 * the calls to the child go through control, which throws on any status but 200; the push helpers
 * build JSON frames that end in pushFrames, and waitFor polls the journal. The object owns the
 * child and its temporary folder, and the destructor ends the one before removing the other.
 */
#include "peer/TestPeer.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/File.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tavesk::test
{

namespace
{

// argv points into the strings of args, which is taken by value and so outlives the posix_spawn
// call. There is no PATH search, so args[0] must be a path. A program that cannot be run may also
// show up only later, as a child exiting with 127.
pid_t spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("TestPeer: cannot start " + args[0]);
    return pid;
}

// Takes the raw status from waitpid, not an exit code: on Linux a raw 256 reads "exit status 1"
// and a raw 9 "signal 9".
std::string exitText(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

void makeCertificates()
{
    pid_t pid = spawn({ "/bin/bash", TAVESK_TESTPEER_CERT_SCRIPT, TAVESK_TESTPEER_CERT_DIR });
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("TestPeer: make-certs.sh failed with " + exitText(status));
}

// Throws a Poco exception when the text is not JSON or its top level is not an object.
Poco::JSON::Object::Ptr parseObject(const std::string& text)
{
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

} // namespace

std::unique_ptr<TestPeer> TestPeer::start()
{
    Poco::Net::initializeSSL();
    // Must come before clientContext below, which loads the CA file from the certificate folder.
    makeCertificates();

    std::unique_ptr<TestPeer> peer(new TestPeer);
    // Poco's own default would ask on the console whether to accept a certificate it could not verify.
    Poco::Net::SSLManager::instance().initializeClient(nullptr, new Poco::Net::RejectCertificateHandler(false),
                                                       peer->clientContext());
    char folder[] = "/tmp/testpeer.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        throw std::runtime_error("TestPeer: cannot make a temporary folder");
    // From here on peer owns the folder, and soon the process, so a throw further down still
    // cleans up through the destructor.
    peer->m_folder = folder;
    const std::string portFile = peer->m_folder + "/ports.json";
    peer->m_pid = spawn({ TAVESK_TESTPEER_PROGRAM, "--certs", TAVESK_TESTPEER_CERT_DIR, "--port-file", portFile });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Poco::File(portFile).exists())
    {
        int status = 0;
        if (waitpid(peer->m_pid, &status, WNOHANG) == peer->m_pid)
        {
            // The child has been reaped and its pid may be given to another process, so the
            // destructor must not signal it.
            peer->m_pid = -1;
            throw std::runtime_error("TestPeer: testpeer ended at start with " + exitText(status));
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("TestPeer: testpeer did not report its ports within 20 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(portFile);
    auto ports = parseObject(std::string(std::istreambuf_iterator<char>(in), {}));
    for (const char* name : { "https", "http", "untrusted", "wrongname", "control", "proxy" })
        peer->m_ports[name] = ports->getValue<int>(name);
    return peer;
}

TestPeer::~TestPeer()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        bool ended = false;
        // 500 waits of 10 ms give the child about 5 s to end on SIGTERM before it is killed. The
        // waitpid after SIGKILL may block, as that signal cannot be ignored.
        for (int i = 0; i < 500 && !ended; ++i)
        {
            ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    if (!m_folder.empty())
    {
        // rmdir removes only an empty folder, so the port file has to go first.
        unlink((m_folder + "/ports.json").c_str());
        rmdir(m_folder.c_str());
    }
}

int TestPeer::port(const std::string& listener) const
{
    auto found = m_ports.find(listener);
    if (found == m_ports.end())
        throw std::invalid_argument("TestPeer: no listener " + listener);
    return found->second;
}

std::string TestPeer::caFile() const
{
    return std::string(TAVESK_TESTPEER_CERT_DIR) + "/ca.pem";
}

// Default CAs are not loaded, so only chains that lead to caFile() verify. start also installs
// such a context as the process-wide client default.
Poco::Net::Context::Ptr TestPeer::clientContext() const
{
    // Under VERIFY_RELAXED Poco skips the host-name check for loopback hosts, so the wrong-name
    // certificate would pass.
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", caFile(),
                                  Poco::Net::Context::VERIFY_STRICT, 9, false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
}

std::string TestPeer::control(const std::string& method, const std::string& path, const std::string& body) const
{
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port("control")));
    session.setTimeout(Poco::Timespan(10, 0));
    Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentType("application/json");
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    auto& in = session.receiveResponse(response);
    // The body is read before the status is checked so that a failure can quote the peer's answer.
    std::string answer(std::istreambuf_iterator<char>(in), {});
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
        throw std::runtime_error("TestPeer: " + method + " " + path + " answered "
                                 + std::to_string(response.getStatus()) + ": " + answer);
    return answer;
}

Poco::JSON::Array::Ptr TestPeer::journal(int64_t since) const
{
    return parseObject(control("GET", "/journal?since=" + std::to_string(since)))->getArray("entries");
}

// Starts at 0, so entries journalled before the call can match too. Each round asks from the last
// seq seen: after entry 5 the next request has since=5. The deadline is checked after a scan, so
// even a timeout of 0 looks once; running out gives a null pointer, not an exception.
Poco::JSON::Object::Ptr TestPeer::waitFor(const Match& match, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int64_t since = 0;
    for (;;)
    {
        auto entries = journal(since);
        for (unsigned i = 0; i < entries->size(); ++i)
        {
            auto entry = entries->getObject(i);
            since = entry->getValue<int64_t>("seq");
            if (match(*entry))
                return entry;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TestPeer::reset()
{
    control("POST", "/reset");
}

void TestPeer::loadScenario(const std::string& json)
{
    control("POST", "/scenario", json);
}

int TestPeer::pushFrames(const std::string& framesJson, const std::string& conn)
{
    Poco::JSON::Object request;
    request.set("conn", conn);
    Poco::JSON::Parser parser;
    // Parsed first so the frames go in as a JSON array, not a quoted string; malformed text throws
    // before anything is sent.
    request.set("frames", parser.parse(framesJson));
    std::ostringstream body;
    request.stringify(body);
    return parseObject(control("POST", "/push", body.str()))->getValue<int>("connections");
}

int TestPeer::pushOne(const Poco::JSON::Object& frame, const std::string& conn)
{
    std::ostringstream encoded;
    frame.stringify(encoded);
    return pushFrames("[" + encoded.str() + "]", conn);
}

int TestPeer::pushFrame(int opcode, bool fin, const std::string& payload, const std::string& conn)
{
    // Base64 keeps any payload bytes intact through the JSON request.
    std::ostringstream base64;
    Poco::Base64Encoder encoder(base64);
    // Poco would otherwise break the Base64 into lines. close then writes the last group and its
    // padding: without it the four bytes "hi!!" would lack the final "IQ==".
    encoder.rdbuf()->setLineLength(0);
    encoder << payload;
    encoder.close();
    Poco::JSON::Object frame;
    frame.set("opcode", opcode);
    frame.set("fin", fin);
    frame.set("payload64", base64.str());
    return pushOne(frame, conn);
}

int TestPeer::pushText(const std::string& text, const std::string& conn)
{
    Poco::JSON::Object frame;
    frame.set("text", text);
    return pushOne(frame, conn);
}

int TestPeer::pushFault(const std::string& fault, const std::string& conn)
{
    Poco::JSON::Object frame;
    frame.set("fault", fault);
    return pushOne(frame, conn);
}

std::string TestPeer::stored(const std::string& key) const
{
    std::string escaped;
    // The listed characters would change the query's meaning if left bare: "a&b" has to travel as
    // "a%26b", or the key would end at "a".
    Poco::URI::encode(key, "&=?#+%", escaped);
    return control("GET", "/stored?key=" + escaped);
}

Poco::JSON::Array::Ptr TestPeer::connections() const
{
    return parseObject(control("GET", "/connections"))->getArray("connections");
}

// A value is held either as plain text under key or as Base64 under key + "64", so "payload" may
// be read from "payload64". Empty bytes are returned when neither is there.
std::string TestPeer::bytesOf(const Poco::JSON::Object& entry, const std::string& key)
{
    if (entry.has(key))
        return entry.getValue<std::string>(key);
    if (!entry.has(key + "64"))
        return {};
    std::istringstream in(entry.getValue<std::string>(key + "64"));
    Poco::Base64Decoder decoder(in);
    return std::string(std::istreambuf_iterator<char>(decoder), {});
}

// Headers are [name, value] pairs, matched without regard to case. A repeated header gives its
// first value, and an entry without headers gives an empty string.
std::string TestPeer::headerOf(const Poco::JSON::Object& entry, const std::string& name)
{
    auto headers = entry.getArray("headers");
    for (unsigned i = 0; headers && i < headers->size(); ++i)
    {
        auto pair = headers->getArray(i);
        if (Poco::icompare(pair->getElement<std::string>(0), name) == 0)
            return pair->getElement<std::string>(1);
    }
    return {};
}

} // namespace tavesk::test
