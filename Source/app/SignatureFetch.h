#pragma once

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>

namespace tavesk
{
class Downloader;

/** Fetches the detached signature of a downloaded file (a short text) and hands it to a callback on
    the message thread: the body when the answer was 200, else the empty text. Destroying it stops
    the fetch, and the callback is then never called. */
class SignatureFetch : private MessageListener
{
public:
    using Callback = std::function<void(const String& signatureText)>;

    SignatureFetch(const String& address, Callback callback);
    ~SignatureFetch() override;

private:
    void handleMessage(const Message& message) override;

    Callback m_callback;
    std::unique_ptr<Downloader> m_downloader;

    JUCE_DECLARE_NON_COPYABLE(SignatureFetch)
};
} // namespace tavesk
