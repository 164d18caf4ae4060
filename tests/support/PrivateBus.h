#pragma once

// A private D-Bus daemon for a test: its configuration, and a client connection to it by its address.
#include <juce_core/juce_core.h>
#include "core/Namespace.h"
#include "support/ScopedEnvironment.h"

#include <fstream>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>

namespace tavesk::test
{
// Writes a session bus configuration into the folder and returns its path. It names no service
// folders, so nothing installed on the machine (a desktop portal, say) is started on the test's bus
// by activation: only what the test itself puts there answers.
inline std::string writePrivateBusConfig(const std::string& folder)
{
    const auto path = folder + "/bus.conf";
    std::ofstream(path) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           "  \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    return path;
}

inline sd_bus* connectToBus(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
    {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Starts a private dbus-daemon listening in the folder (which must exist) and waits until it
// answers. The bus's address; empty when it did not come up.
inline std::string startPrivateBus(juce::ChildProcess& daemon, const juce::File& folder)
{
    const auto address = "unix:path=" + folder.getChildFile("bus").getFullPathName().toStdString();
    if (!daemon.start(juce::StringArray { "dbus-daemon",
                                          juce::String("--config-file=")
                                              + writePrivateBusConfig(folder.getFullPathName().toStdString()).c_str(),
                                          "--nofork", "--nopidfile", juce::String("--address=") + address.c_str() },
                      0))
        return {};
    sd_bus* probe = nullptr;
    for (int waited = 0; waited < 10000 && (probe = connectToBus(address)) == nullptr; waited += 20)
        juce::Thread::sleep(20);
    if (probe == nullptr)
        return {};
    sd_bus_flush_close_unref(probe);
    return address;
}

// A private session bus for one test, in a folder of its own under the temporary folder, named by
// DBUS_SESSION_BUS_ADDRESS from start() until the object goes; then its daemon ends and the folder
// is deleted.
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const char* folderName)
        : folder(
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(folderName, {}, false))
    {
    }
    ~PrivateSessionBus()
    {
        if (daemon.isRunning())
            daemon.kill();
        folder.deleteRecursively();
    }

    // false when the daemon did not come up.
    bool start()
    {
        if (!folder.createDirectory())
            return false;
        address = startPrivateBus(daemon, folder);
        if (address.empty())
            return false;
        environment.emplace("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        return true;
    }

    const std::string& getAddress() const noexcept { return address; }

private:
    juce::File folder;
    std::string address;
    juce::ChildProcess daemon;
    std::optional<ScopedEnvironment> environment;

    JUCE_DECLARE_NON_COPYABLE(PrivateSessionBus)
};
} // namespace tavesk::test
