#pragma once

#include "core/ThreadCheck.h"
#include "core/VQMessage.h"

#include <memory>

namespace tavesk
{
/** A message listener as worker threads post to it. The framework's postMessage must not be called
    on a listener that may already be deleted (it takes a reference to the object it is called on),
    so the reference is taken here, on the listener's own thread while it lives, and every message
    is handed to the listener on the message thread, where the reference is checked again. A message
    whose listener has gone is dropped, and its attachments are freed by their deleters. */
class MessageTarget
{
public:
    MessageTarget() = default;

    // On the thread that owns the listener (the message thread).
    explicit MessageTarget(MessageListener* listener);

    // From any thread; false when the message was dropped at once (no message loop runs).
    bool post(std::unique_ptr<VQMessage> message) const;

    // The listener while it lives; null after it was deleted. Message thread only.
    MessageListener* get() const
    {
        TAVESK_ASSERT_MESSAGE_THREAD();
        return m_listener.get();
    }

private:
    WeakReference<MessageListener> m_listener;
};
} // namespace tavesk
