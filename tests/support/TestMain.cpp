// Test entry: the framework's message manager lives on the main thread for the whole run, so tests
// can post messages and run the dispatch loop without a display.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
