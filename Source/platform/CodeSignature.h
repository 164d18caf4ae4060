#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** The trust check of a downloaded program. Its publisher signs the SHA-256 digest of the file (the
    32 raw bytes) with Ed25519 and publishes the 64-byte signature in Base64 beside it, at the
    file's address plus ".sig":

        openssl dgst -sha256 -binary setup.run > setup.run.sha256
        openssl pkeyutl -sign -rawin -inkey publisher.key -in setup.run.sha256 | base64 -w0 > setup.run.sig

    The check passes only when that signature verifies with one of the trusted public keys. */
namespace CodeSignature
{
// True when signatureText is a valid signature of the file's digest by one of the keys (PEM).
bool verify(const File& file, const String& signatureText, const StringArray& publicKeysPem);

// The same with the publisher's keys, those the program trusts.
bool isSignedByPublisher(const File& file, const String& signatureText);

/** The public keys (PEM) of the program's publisher. A program gets them from the one key file
        its build links in: the program itself only ever the key built in from the PEM file that
        TAVESK_PUBLISHER_KEY_FILE named when the build was configured. */
StringArray publisherKeys();
} // namespace CodeSignature
} // namespace tavesk::platform
