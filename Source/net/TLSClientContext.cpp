#include "net/TLSClientContext.h"

#include "net/TransportLog.h"
#include "platform/TrustedCertificates.h"

#include <Poco/Net/NetSSL.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>
#include <Poco/Net/SSLManager.h>

#include <openssl/ssl.h>

#include <cstdlib>

TLSCertificateHandler::TLSCertificateHandler() : Poco::Net::InvalidCertificateHandler(false) {}

TLSCertificateHandler::~TLSCertificateHandler() = default;

void TLSCertificateHandler::onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& errorCert)
{
    // Leaving the error in force is what rejects the certificate.
    errorCert.setIgnoreError(false);
    transportLog("TLSCertificateHandler::onInvalidCertificate: " + errorCert.errorMessage() + " ("
                 + errorCert.certificate().subjectName() + ")");
}

TLSClientContext::TLSClientContext(const std::string& caFile)
{
    Poco::Net::initializeSSL();
    try
    {
        Poco::Net::Context::Params params;
        params.caLocation = caFile;
        // For a client, strict differs from relaxed only in checking the host name of loopback
        // addresses too, which Poco leaves out under relaxed.
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.verificationDepth = 9;
        params.loadDefaultCAs = caFile.empty();
        params.cipherList = cipherList;
        context = new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, params);
        context->enableExtendedCertificateVerification(true);
        addExtraAuthorities(*context);

        certificateHandler = new TLSCertificateHandler();
        Poco::Net::SSLManager::instance().initializeClient(nullptr, certificateHandler, context);
    }
    catch (...)
    {
        Poco::Net::uninitializeSSL();
        throw;
    }
}

TLSClientContext::~TLSClientContext()
{
    try
    {
        Poco::Net::uninitializeSSL();
    }
    catch (...)
    {
        // Nothing is left to protect once TLS is shut down.
    }
}

void TLSClientContext::addExtraAuthorities(Poco::Net::Context& target)
{
    const char* extra = std::getenv(extraCaVariable);
    if (extra == nullptr || *extra == '\0')
        return;
    if (juce::TrustedCertificates::addExtraTo(target) == 0)
        transportLog(std::string("TLSClientContext: the certificates of ") + extraCaVariable + " (" + extra
                     + ") could not be loaded");
}
