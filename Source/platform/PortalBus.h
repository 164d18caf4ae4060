#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <systemd/sd-bus.h>

namespace tavesk::platform::portal
{
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
// Long enough for the portal to be started by the bus on first use.
constexpr uint64_t callTimeoutUs = 25ULL * 1000 * 1000;

/** Whether the portal runs on the bus, or the bus starts it when asked. */
bool portalOffered(sd_bus* bus);

/** A token for a request or session of this connection: unguessable, of the characters the
    portal allows. */
String newToken();

/** The object path the portal gives a request (or, under "session", a session) that this
    connection asks for with that token, so that its signals can be listened for before the call. */
String handlePath(sd_bus* bus, const char* kind, const String& token);

/** Emits Close on a portal request or session object, without waiting for an answer. */
void closeHandle(sd_bus* bus, const String& path, const char* interface);
} // namespace tavesk::platform::portal
