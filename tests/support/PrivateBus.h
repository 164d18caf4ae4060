#pragma once

// A client connection to a private D-Bus daemon that a test started, by the daemon's address.
#include <string>
#include <systemd/sd-bus.h>

namespace tavesk::test
{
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
} // namespace tavesk::test
