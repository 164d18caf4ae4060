#pragma once

namespace tavesk::test
{
// Sets Xlib up as the framework does in the program, before anything else touches it: thread
// support on, and X errors ignored. The framework does both only for a standalone application,
// which a test program is not; without them the server's first complaint (a window that went away
// while it was being read) ends the test program, and display locks taken off the main thread
// lock nothing.
void prepareXlibAsTheProgramDoes();
} // namespace tavesk::test
