// Process entry: the framework's application main drives the one MainApp.
#include "app/MainApp.h"

START_JUCE_APPLICATION(juce::MainApp)
