#pragma once

#include "platform/TrustedCertificates.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/SharedPtr.h>

#include <string>

/** The secure WebSocket's hold on the process's TLS set-up: the one client context and the one
    handler of failed certificates that TrustedCertificates owns, so the session's connection trusts
    exactly what every HTTPS request trusts. It neither installs nor shuts down anything of its own. */
class TLSClientContext
{
public:
    /** caFile is the certificate bundle the application wrote at start-up; the trusted set itself
        is the process's one. Throws std::runtime_error when that file cannot be read, as a client
        without its bundle offers no TLS. */
    explicit TLSClientContext(const std::string& caFile);
    ~TLSClientContext();

    Poco::Net::Context::Ptr context;
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler;

private:
    TLSClientContext(const TLSClientContext&) = delete;
    TLSClientContext& operator=(const TLSClientContext&) = delete;
};
