// The key the program checks its updates against. It stands apart from the core library: programs
// link it, while test programs link a key file of their own in its place.
#include "platform/CodeSignature.h"

namespace juce::platform
{
StringArray CodeSignature::publisherKeys()
{
    // A placeholder of the development tree, whose private half was never kept: the release
    // process puts the publisher's Ed25519 public key here before it builds the program.
    return { "-----BEGIN PUBLIC KEY-----\n"
             "MCowBQYDK2VwAyEAwir/+fuUW89AQBmXwVjdJQL6yHIjFeaXyde/utBYFeI=\n"
             "-----END PUBLIC KEY-----\n" };
}
} // namespace juce::platform
