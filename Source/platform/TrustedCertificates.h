#pragma once

#include <Poco/Net/Context.h>
#include <string>
#include <string_view>

namespace juce
{
/** The certificate authorities the program trusts for every TLS connection (HTTPS and the secure
    WebSocket): the bundle built into the program, plus the PEM file named by the environment
    variable TAVESK_EXTRA_CA when it is set (tests and local servers use it).

    Nothing else is trusted: no system folder is read at run time. */
namespace TrustedCertificates
{
// The bundle built into the program, as PEM text.
std::string_view builtInBundle();

// The trusted set as PEM text: the built-in bundle followed by the extra file's contents.
std::string pemText();

// Adds the certificates of the TAVESK_EXTRA_CA file, if any, to the context's store; returns
// how many.
int addExtraTo(Poco::Net::Context& context);

// Adds every certificate of the trusted set to the context's store; returns how many.
int addTo(Poco::Net::Context& context);

/** The process-wide client context: peers are verified against the trusted set, with host-name
        checks, TLS 1.2 or later and strong ciphers only. Made on first use and made again when
        TAVESK_EXTRA_CA has changed since. Also installs it as the SSL manager's client set-up,
        with a handler that rejects every certificate that fails verification. Thread-safe. */
Poco::Net::Context::Ptr clientContext();
} // namespace TrustedCertificates
} // namespace juce
