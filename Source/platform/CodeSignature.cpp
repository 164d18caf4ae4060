/*
 * Decides whether a file carries a valid Ed25519 signature from one of a set of public keys. The
 * signature text is decoded and its size checked first, then the file is hashed, and the digest is
 * tried against each key until one verifies. Every failure along the way, from an unreadable file
 * to a malformed key, can only lead to false.
 */
#include "platform/CodeSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <memory>
#include <optional>

namespace tavesk::platform
{
namespace
{
constexpr size_t signatureSize = 64;
using Digest = std::array<unsigned char, 32>;

// One deleter for three OpenSSL types; the overload is picked by the pointer's type.
struct Free
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::optional<Digest> sha256Of(const File& file)
{
    FileInputStream in(file);
    std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    if (!in.openedOk() || context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;

    HeapBlock<char> buffer(65536);
    for (;;)
    {
        const int got = in.read(buffer.get(), 65536);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), (size_t) got) != 1)
            return std::nullopt;
    }
    // A read error can also show up as a read of 0 bytes, which looks like the end of the file.
    // Without this check the digest of a partly read file would be returned as the whole file's.
    if (in.getStatus().failed())
        return std::nullopt;

    Digest digest {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::nullopt;
    return digest;
}

std::unique_ptr<EVP_PKEY, Free> ed25519KeyOf(const String& pem)
{
    const auto text = pem.toStdString();
    // The BIO reads the text in place without copying it, so text must outlive it.
    std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(text.data(), (int) text.size()));
    if (bio == nullptr)
        return nullptr;
    std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // A key of another kind is never taken for the publisher's, whatever it would accept.
    if (key == nullptr || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

bool verifiesWith(EVP_PKEY* key, const MemoryBlock& signature, const Digest& digest)
{
    std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
    // No digest type is given because Ed25519 hashes internally; the message it verifies is the
    // 32-byte digest. Errors can be negative, so the result is compared with 1.
    return context != nullptr && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1
           && EVP_DigestVerify(context.get(), static_cast<const unsigned char*>(signature.getData()),
                               signature.getSize(), digest.data(), digest.size())
                  == 1;
}
} // namespace

bool CodeSignature::verify(const File& file, const String& signatureText, const StringArray& publicKeysPem)
{
    MemoryOutputStream decoded;
    const auto text = signatureText.trim();
    if (text.isEmpty() || !Base64::convertFromBase64(decoded, text) || decoded.getDataSize() != signatureSize)
        return false;
    const auto signature = decoded.getMemoryBlock();

    const auto digest = sha256Of(file);
    if (!digest)
        return false;

    // A key that cannot be parsed is skipped and the next one still gets its turn; an empty list
    // gives false.
    for (const auto& pem : publicKeysPem)
        if (auto key = ed25519KeyOf(pem))
            if (verifiesWith(key.get(), signature, *digest))
                return true;
    return false;
}

bool CodeSignature::isSignedByPublisher(const File& file, const String& signatureText)
{
    return verify(file, signatureText, publisherKeys());
}
} // namespace tavesk::platform
