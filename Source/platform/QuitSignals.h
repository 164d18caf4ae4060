#pragma once

#include <functional>

namespace tavesk::platform
{
/** SIGTERM and SIGHUP (what a desktop's logout, systemd and `kill` send) delivered to the message
    loop instead of ending the process where it stands: a process they end runs no destructor, so
    the shared memory of every window's image stays in the system for good and the settings are
    not saved. The handler only writes the signal's number to a pipe that the loop reads.

    Call once, on the message thread, once the framework's message loop exists; onSignal then
    runs there for each such signal that arrives. Before the call the signals end the process as
    ever; once the loop has stopped they are taken and dropped, as the process is ending anyway. */
void deliverQuitSignals(std::function<void(int signal)> onSignal);
} // namespace tavesk::platform
