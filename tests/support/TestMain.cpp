// Test entry: Xlib is set up as in the program, and the framework's message manager lives on the
// main thread for the whole run, so tests can post messages and run the dispatch loop without a
// display.
#include "support/TestXlib.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    tavesk::test::prepareXlibAsTheProgramDoes();
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
