// The key the program checks its updates against. It stands apart from the core library: programs
// link it, while test programs link a key file of their own in its place.
#include "platform/CodeSignature.h"

namespace tavesk::platform
{
namespace embedded
{
// The PEM file that the build's TAVESK_PUBLISHER_KEY_FILE names, built in when it was configured.
extern const char* const publisherKey;
} // namespace embedded

StringArray CodeSignature::publisherKeys()
{
    return { String::fromUTF8(embedded::publisherKey) };
}
} // namespace tavesk::platform
