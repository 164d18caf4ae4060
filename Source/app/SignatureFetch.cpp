/*
 * Runs one download and reports its outcome once. The constructor starts the downloader with this
 * object as its listener, and the resulting message reaches handleMessage, which unpacks the text
 * for the callback.
 */
#include "app/SignatureFetch.h"

#include "net/Downloader.h"
#include "core/VQMessage.h"

namespace tavesk
{
namespace
{
constexpr int signatureMessageId = 1;
}

SignatureFetch::SignatureFetch(const String& address, Callback callback)
    : m_callback(std::move(callback)), m_downloader(std::make_unique<Downloader>(static_cast<MessageListener*>(this)))
{
    m_downloader->start(address, signatureMessageId, {});
}

SignatureFetch::~SignatureFetch()
{
    // Ended here, while the listener it reports to is still whole.
    m_downloader.reset();
}

void SignatureFetch::handleMessage(const Message& message)
{
    auto* result = dynamic_cast<const VQMessage*>(&message);
    if (result == nullptr || result->id != signatureMessageId || m_callback == nullptr)
        return;

    auto body = result->take2<String>();
    // A failed download and an empty body look the same to the callback.
    const auto text = result->param2 != 0 && body != nullptr ? *body : String();
    // The callback may delete this object.
    auto callback = std::exchange(m_callback, nullptr);
    // Called from the local copy; m_callback is already empty, so a second message stops at the
    // check above.
    callback(text);
}
} // namespace tavesk
