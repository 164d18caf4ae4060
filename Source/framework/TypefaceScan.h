#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** The framework's list of installed typefaces, read on a thread of its own.

    On this system the framework opens every font file under the font folders the first time a
    typeface is named or drawn, which takes about as long as everything else the program does
    before its first window. Made early, the list is read while the program connects to the
    display, opens its settings and builds its first window. The list is not guarded against two
    threads: make this before anything names, measures or draws a typeface, and call wait() (or
    destroy it) before the first thing that does. Message thread. */
class TypefaceScan : private Thread
{
public:
    TypefaceScan();
    ~TypefaceScan() override;

    /** Returns once the list is read. */
    void wait();

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE(TypefaceScan)
};
} // namespace tavesk::framework
