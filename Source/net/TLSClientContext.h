#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/SharedPtr.h>

#include <string>

/** Rejects every server certificate that failed verification, so the handshake fails. */
class TLSCertificateHandler : public Poco::Net::InvalidCertificateHandler
{
public:
    TLSCertificateHandler();
    ~TLSCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;
};

/** The client TLS set-up of the process: the trusted authorities, certificate and host-name
    checks, and the handler for certificates that fail them. Its creation initialises and its
    destruction shuts down the process-wide TLS state. */
class TLSClientContext
{
public:
    static constexpr const char* cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:!aNULL:@STRENGTH";
    static constexpr const char* extraCaVariable = "TAVESK_EXTRA_CA";

    // Trusts the PEM certificates of caFile and of the file TAVESK_EXTRA_CA names, if any.
    explicit TLSClientContext(const std::string& caFile);
    ~TLSClientContext();

    // Adds the certificates of the file TAVESK_EXTRA_CA names to a context's trusted set.
    static void addExtraAuthorities(Poco::Net::Context& target);

    Poco::Net::Context::Ptr context;
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler;

private:
    TLSClientContext(const TLSClientContext&) = delete;
    TLSClientContext& operator=(const TLSClientContext&) = delete;
};
