/*
 * Turns on Xlib's thread support, then installs an error handler that discards every error.
 */
#include "support/TestXlib.h"

#include <X11/Xlib.h>

namespace tavesk::test
{
namespace
{
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void prepareXlibAsTheProgramDoes()
{
    XInitThreads();
    XSetErrorHandler(ignoreXError);
}
} // namespace tavesk::test
