#include "app/MainApp.h"

namespace juce
{
std::shared_ptr<const Configuration> MainApp::configuration() const
{
    return currentConfiguration.load();
}

void MainApp::replaceConfiguration(std::shared_ptr<const Configuration> newConfiguration)
{
    currentConfiguration.store(std::move(newConfiguration));
}
} // namespace juce
