/*
 * Turns PEM text into entries of an OpenSSL store, taking the array linked into the program and
 * the file whose path is looked up in the environment at each call. clientContext() builds a
 * strict context from both and keeps it with the path it was made with, so that a later call can
 * tell whether to build again. The handler is fetched first, since making it initialises the SSL
 * library. A certificate that fails verification reaches TLSCertificateHandler, which leaves the
 * failure standing.
 */
#include "platform/TrustedCertificates.h"

#include "core/DiagnosticLog.h"

#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLManager.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tavesk
{
namespace BuiltInCertificates
{
extern const unsigned char pem[];
extern const std::size_t pemSize;
} // namespace BuiltInCertificates

namespace
{
std::string extraCaPath()
{
    const char* path = std::getenv("TAVESK_EXTRA_CA");
    return path != nullptr ? std::string(path) : std::string();
}

// Gives an empty string for an empty path and for a file that cannot be opened, so a missing file
// looks like one without certificates.
std::string readWholeFile(const std::string& path)
{
    if (path.empty())
        return {};

    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int addPemToStore(X509_STORE* store, const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), (int) pem.size());
    if (bio == nullptr)
        return 0;

    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
    {
        if (X509_STORE_add_cert(store, certificate) == 1)
            ++added;
        // The store takes its own reference when it accepts a certificate, so ours is given up in
        // either case.
        X509_free(certificate);
    }

    // The loop ends on the first read that finds no further certificate; that is not an error.
    ERR_clear_error();
    BIO_free(bio);
    return added;
}
} // namespace

std::string_view TrustedCertificates::builtInBundle()
{
    return { reinterpret_cast<const char*>(BuiltInCertificates::pem), BuiltInCertificates::pemSize };
}

std::string TrustedCertificates::pemText()
{
    std::string text(builtInBundle());
    // Without the line break, the extra file's BEGIN line could run on from the bundle's END line,
    // and its first certificate would be missed.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text + readWholeFile(extraCaPath());
}

int TrustedCertificates::addTo(Poco::Net::Context& context)
{
    return addPemToStore(SSL_CTX_get_cert_store(context.sslContext()), pemText());
}

Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> TrustedCertificates::certificateHandler()
{
    // Made once: every handler made subscribes to the SSL manager's verification errors, so a
    // second one would be a second voice on every failed certificate.
    static const Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler = []
    {
        Poco::Net::initializeSSL();
        return Poco::SharedPtr<Poco::Net::InvalidCertificateHandler>(new TLSCertificateHandler());
    }();
    return handler;
}

Poco::Net::Context::Ptr TrustedCertificates::clientContext()
{
    static std::mutex lock;
    static Poco::Net::Context::Ptr context;
    static std::string madeWithExtra;

    const auto handler = certificateHandler();
    const std::lock_guard<std::mutex> guard(lock);
    const auto extra = extraCaPath();
    // Only the path is compared, so a file rewritten under the same name is not read again.
    // Callers still holding the former context keep it alive through their own pointer.
    if (context.isNull() || extra != madeWithExtra)
    {
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.verificationDepth = 9;
        params.loadDefaultCAs = false;
        params.cipherList = "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES";

        Poco::Net::Context::Ptr made = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
        made->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
        made->enableExtendedCertificateVerification(true);
        auto* store = SSL_CTX_get_cert_store(made->sslContext());
        addPemToStore(store, std::string(builtInBundle()));
        // An unreadable extra file is logged, and the context is still made with the built-in
        // bundle.
        if (!extra.empty() && addPemToStore(store, readWholeFile(extra)) == 0)
            writeLogLine("TrustedCertificates: no certificate could be read from TAVESK_EXTRA_CA (" + String(extra)
                         + ")");

        Poco::Net::SSLManager::instance().initializeClient(nullptr, handler, made);
        // Stored last, so an exception during the build leaves the former context and path in
        // place and the next call tries again.
        context = made;
        madeWithExtra = extra;
    }
    return context;
}
} // namespace tavesk

TLSCertificateHandler::TLSCertificateHandler() : Poco::Net::InvalidCertificateHandler(false) {}

TLSCertificateHandler::~TLSCertificateHandler() = default;

void TLSCertificateHandler::onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& errorCert)
{
    // Leaving the error in force is what rejects the certificate.
    errorCert.setIgnoreError(false);
    tavesk::debugLog("TLSCertificateHandler::onInvalidCertificate: " + juce::String(errorCert.errorMessage()) + " ("
                     + juce::String(errorCert.certificate().subjectName()) + ")");
}
