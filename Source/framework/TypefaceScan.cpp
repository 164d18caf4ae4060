#include "framework/TypefaceScan.h"

namespace tavesk::framework
{
TypefaceScan::TypefaceScan() : Thread("Typeface scan")
{
    startThread();
}

TypefaceScan::~TypefaceScan()
{
    wait();
}

void TypefaceScan::wait()
{
    waitForThreadToExit(-1);
}

void TypefaceScan::run()
{
    // The first question makes the framework read every font file; the answer itself is not needed.
    Font::findAllTypefaceNames();
}
} // namespace tavesk::framework
