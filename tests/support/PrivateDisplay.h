#pragma once

namespace tavesk::test
{
/** Runs the current test again, in a child process of this test program on an X server of its own
    (Xvfb, no window manager), for tests that change what every client of a display sees (its
    resources, the pointer, its cursor) and so must not share the display other tests run on.

    In the test process it starts the server and the child, waits for both, records a failure when
    the child fails or cannot run, and returns false: the test then returns. In the child it returns
    true and the test runs its body there. */
bool runsOnPrivateDisplay();
} // namespace tavesk::test
