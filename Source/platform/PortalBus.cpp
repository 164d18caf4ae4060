/*
 * Holds the D-Bus steps shared by users of the desktop portal. A caller checks portalOffered(),
 * makes a token, derives the object path from it to listen there, and can end the request or
 * session with closeHandle().
 */
#include "platform/PortalBus.h"

#include <cstring>

namespace tavesk::platform::portal
{
namespace
{
constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";

// A failed call and an answer of "no" both come back as false.
bool callBool(sd_bus* bus, const char* method, const char* name)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int value = 0;
    const bool ok = sd_bus_call_method(bus, busName, busPath, busName, method, &error, &reply, "s", name) >= 0
                    && sd_bus_message_read(reply, "b", &value) >= 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return ok && value != 0;
}
} // namespace

bool portalOffered(sd_bus* bus)
{
    // A running portal settles it; the second query finds one that the bus can start on demand.
    if (callBool(bus, "NameHasOwner", portalName))
        return true;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    char** names = nullptr;
    bool found = false;
    // The caller owns the list and its strings, so the loop goes on after a match to free the
    // rest.
    if (sd_bus_call_method(bus, busName, busPath, busName, "ListActivatableNames", &error, &reply, "") >= 0
        && sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr)
        for (char** name = names; *name != nullptr; ++name)
        {
            found = found || std::strcmp(*name, portalName) == 0;
            std::free(*name);
        }
    std::free(names);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return found;
}

String newToken()
{
    return "tavesk" + String::toHexString(Random::getSystemRandom().nextInt64()).removeCharacters("-");
}

String handlePath(sd_bus* bus, const char* kind, const String& token)
{
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0)
        return {};
    // A connection named ":1.42" becomes "1_42" in the path.
    const auto sender = String(unique).removeCharacters(":").replaceCharacter('.', '_');
    return String(portalPath) + "/" + kind + "/" + sender + "/" + token;
}

void closeHandle(sd_bus* bus, const String& path, const char* interface)
{
    sd_bus_message* close = nullptr;
    if (sd_bus_message_new_method_call(bus, &close, portalName, path.toRawUTF8(), interface, "Close") >= 0)
    {
        sd_bus_message_set_expect_reply(close, 0);
        sd_bus_send(bus, close, nullptr);
        // Pushes the message out now, since the caller may close the connection or stop processing
        // it right after.
        sd_bus_flush(bus);
    }
    sd_bus_message_unref(close);
}
} // namespace tavesk::platform::portal
