// testpeer: a local product site and session server for tests and local runs.
//
//   testpeer --certs FOLDER [--port-file FILE] [--relay]
//            [--https-port N] [--http-port N] [--untrusted-port N] [--wrongname-port N] [--control-port N]
//            [--proxy-port N]
//
// FOLDER holds what make-certs.sh makes. Ports are chosen by the system unless given. When all
// listeners are up, their ports go as one JSON object to FILE (or to standard output). --relay
// makes relay mode the default for "/vq" connections. SIGTERM or SIGINT ends the program, and so
// does the end of the thread that started it.

#include "ControlHandler.h"
#include "PeerState.h"
#include "ProxyHandler.h"
#include "SiteHandler.h"
#include "Wire.h"

#include <Poco/File.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/NumberParser.h>
#include <Poco/ThreadPool.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

using namespace tavesk::peer;

namespace
{

struct Options
{
    std::string certs;
    std::string portFile;
    bool relay = false;
    std::map<std::string, int> ports { { "https", 0 },     { "http", 0 },    { "untrusted", 0 },
                                       { "wrongname", 0 }, { "control", 0 }, { "proxy", 0 } };
};

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "testpeer: " << problem << "\n"
              << "usage: testpeer --certs FOLDER [--port-file FILE] [--relay] [--https-port N] [--http-port N]\n"
                 "                [--untrusted-port N] [--wrongname-port N] [--control-port N] [--proxy-port N]\n";
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--certs")
            options.certs = value();
        else if (arg == "--port-file")
            options.portFile = value();
        else if (arg == "--relay")
            options.relay = true;
        else if (arg.size() > 7 && arg.rfind("--", 0) == 0 && arg.substr(arg.size() - 5) == "-port"
                 && options.ports.count(arg.substr(2, arg.size() - 7)))
        {
            int port = 0;
            if (!Poco::NumberParser::tryParse(value(), port) || port < 0 || port > 65535)
                usage(arg + " needs a port number");
            options.ports[arg.substr(2, arg.size() - 7)] = port;
        }
        else
            usage("unknown argument " + arg);
    }
    if (options.certs.empty())
        usage("--certs is required");
    return options;
}

Poco::Net::Context::Ptr serverContext(const std::string& certs, const std::string& name)
{
    return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certs + "/" + name + ".key",
                                  certs + "/" + name + ".pem", "", Poco::Net::Context::VERIFY_NONE, 9, false,
                                  "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    Options options = parse(argc, argv);
    // A test that crashes cannot end its peer, so the peer goes with the process that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1;

    // Every thread started from here on inherits the blocked signals, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Poco::Net::initializeSSL();
    PeerState state(options.relay);

    struct Bound
    {
        Listener listener;
        Poco::Net::ServerSocket socket;
    };
    std::vector<Bound> sites;
    Poco::Net::ServerSocket controlSocket;
    Poco::Net::ServerSocket proxySocket;
    try
    {
        auto address = [&](const std::string& name)
        { return Poco::Net::SocketAddress("127.0.0.1", options.ports[name]); };
        auto secure = [&](const std::string& name, const std::string& cert)
        {
            Poco::Net::SecureServerSocket socket(address(name), 64, serverContext(options.certs, cert));
            sites.push_back({ { name, true, socket.address().port() }, socket });
        };
        secure("https", "server");
        secure("untrusted", "untrusted");
        secure("wrongname", "wrongname");
        Poco::Net::ServerSocket plain(address("http"), 64);
        sites.push_back({ { "http", false, plain.address().port() }, plain });
        controlSocket = Poco::Net::ServerSocket(address("control"), 64);
        proxySocket = Poco::Net::ServerSocket(address("proxy"), 64);
    }
    catch (const Poco::Exception& e)
    {
        std::cerr << "testpeer: cannot listen: " << e.displayText() << "\n";
        return 1;
    }

    Poco::JSON::Object ports;
    for (const auto& site : sites)
        ports.set(site.listener.name, site.listener.port);
    ports.set("control", controlSocket.address().port());
    ports.set("proxy", proxySocket.address().port());
    ports.set("pid", static_cast<int>(::getpid()));
    const std::string portsJson = toJson(ports);

    std::vector<std::unique_ptr<Poco::ThreadPool>> pools;
    std::vector<std::unique_ptr<Poco::Net::HTTPServer>> servers;
    auto serve = [&](Poco::Net::HTTPRequestHandlerFactory* factory, const Poco::Net::ServerSocket& socket)
    {
        auto* params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(64);
        params->setMaxQueued(128);
        params->setKeepAlive(true);
        params->setTimeout(Poco::Timespan(30, 0));
        pools.push_back(std::make_unique<Poco::ThreadPool>(2, 64));
        servers.push_back(std::make_unique<Poco::Net::HTTPServer>(factory, *pools.back(), socket, params));
        servers.back()->start();
    };
    for (const auto& site : sites)
        serve(new SiteHandlerFactory(state, site.listener), site.socket);
    serve(new ControlHandlerFactory(state, portsJson), controlSocket);

    auto* proxyParams = new Poco::Net::TCPServerParams;
    proxyParams->setMaxThreads(64);
    proxyParams->setMaxQueued(128);
    pools.push_back(std::make_unique<Poco::ThreadPool>(2, 64));
    Poco::Net::TCPServer proxy(new ProxyConnectionFactory(state), *pools.back(), proxySocket, proxyParams);
    proxy.start();

    if (options.portFile.empty())
    {
        std::cout << portsJson << std::endl;
    }
    else
    {
        // Written aside and renamed, so a reader never sees half of it.
        const std::string partial = options.portFile + ".partial";
        std::ofstream(partial) << portsJson << "\n";
        Poco::File(partial).renameTo(options.portFile);
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Nothing is kept on disk, so there is nothing to tidy: leaving at once spares the servers'
    // slow shutdown.
    std::_Exit(0);
}
