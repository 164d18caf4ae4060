/*
 * Opens the bundle file only to check that it can be read, before taking the context and handler
 * from TrustedCertificates; nothing is parsed here.
 */
#include "net/TLSClientContext.h"

#include <fstream>
#include <stdexcept>

TLSClientContext::TLSClientContext(const std::string& caFile)
{
    if (!std::ifstream(caFile).good())
        throw std::runtime_error("the certificate bundle " + caFile + " cannot be read");
    context = tavesk::TrustedCertificates::clientContext();
    certificateHandler = tavesk::TrustedCertificates::certificateHandler();
}

TLSClientContext::~TLSClientContext() = default;
