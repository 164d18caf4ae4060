// The publisher's keys as the test programs see them: the public key in the PEM file that
// TAVESK_TEST_PUBLISHER_KEY names (made at test time, tests/peer/update/update-signing.sh), and nothing else.
// Only test programs link this file; the program itself links Source/platform/PublisherKey.cpp.
#include "platform/CodeSignature.h"

#include <cstdlib>

namespace tavesk::platform
{
StringArray CodeSignature::publisherKeys()
{
    const char* path = std::getenv("TAVESK_TEST_PUBLISHER_KEY");
    if (path == nullptr || !File::isAbsolutePath(path))
        return {};
    return { File(path).loadFileAsString() };
}
} // namespace tavesk::platform
