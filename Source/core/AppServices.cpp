#include "core/AppServices.h"

#include <atomic>

namespace tavesk
{
namespace
{
std::atomic<std::shared_ptr<const Configuration>> installed;
} // namespace

void installConfiguration(std::shared_ptr<const Configuration> configuration)
{
    installed.store(std::move(configuration));
}

std::shared_ptr<const Configuration> currentConfiguration()
{
    if (auto configuration = installed.load())
        return configuration;

    // Made afresh: the defaults follow the product site, which the environment may change.
    return std::make_shared<const Configuration>(String());
}

String configured(const char* key)
{
    return currentConfiguration()->getString(key);
}
} // namespace tavesk
