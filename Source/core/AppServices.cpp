#include "core/AppServices.h"

#include <atomic>

namespace juce
{
namespace
{
std::atomic<AppServices*> current { nullptr };
} // namespace

AppServices* AppServices::get() noexcept
{
    return current.load(std::memory_order_acquire);
}

void AppServices::setCurrent(AppServices* services) noexcept
{
    current.store(services, std::memory_order_release);
}

std::shared_ptr<const Configuration> currentConfiguration()
{
    if (auto* services = AppServices::get())
        if (auto configuration = services->configuration())
            return configuration;

    // Made afresh: the defaults follow the product site, which the environment may change.
    return std::make_shared<const Configuration>(String());
}

String configured(const char* key)
{
    return currentConfiguration()->getString(key);
}
} // namespace juce
