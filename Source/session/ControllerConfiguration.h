#pragma once

// The controller's reads of the application's configuration: the built-in defaults stand in while
// the application has none (as in a controller made before the vendor record arrived).
#include "app/Configuration.h"
#include "app/MainApp.h"

#include <memory>

namespace juce::controller
{
inline std::shared_ptr<const Configuration> currentConfiguration()
{
    auto configuration = MainApp::getApp().configuration();
    return configuration != nullptr ? configuration : std::make_shared<const Configuration>(String());
}

inline String configured(const char* key)
{
    return currentConfiguration()->getString(key);
}
} // namespace juce::controller
