#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/SharedPtr.h>

#include <string>
#include <string_view>

namespace tavesk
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

// Adds every certificate of the trusted set to the context's store; returns how many.
int addTo(Poco::Net::Context& context);

/** The process's one client context, for HTTPS and the secure WebSocket alike: peers are verified
    against the trusted set, with host-name checks, TLS 1.2 or later and strong ciphers only. Made
    on first use (which also initialises the TLS library for the life of the process) and made
    again when TAVESK_EXTRA_CA has changed since. It is installed as the SSL manager's client
    set-up together with certificateHandler(); nothing else in the program installs one.
    Thread-safe. */
Poco::Net::Context::Ptr clientContext();

/** The one handler of certificates that fail verification: it rejects them all (and logs why). */
Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler();
} // namespace TrustedCertificates
} // namespace tavesk

/** Rejects every server certificate that failed verification, so the handshake fails; the reason
    goes to the diagnostic log. One instance serves the whole process
    (TrustedCertificates::certificateHandler). */
class TLSCertificateHandler : public Poco::Net::InvalidCertificateHandler
{
public:
    TLSCertificateHandler();
    ~TLSCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;
};
