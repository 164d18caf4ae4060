/*
 * Wraps each message with a weak reference to its listener and queues it, so that the listener is
 * looked up at delivery and not at posting.
 */
#include "core/MessageTarget.h"

namespace tavesk
{
namespace
{
// Delivers one message on the message thread when its listener still lives.
class Delivery : public MessageManager::MessageBase
{
public:
    Delivery(WeakReference<MessageListener> listener, std::unique_ptr<VQMessage> message)
        : m_listener(std::move(listener)), m_message(std::move(message))
    {
    }

    void messageCallback() override
    {
        if (auto* listener = m_listener.get())
            listener->handleMessage(*m_message);
    }

private:
    WeakReference<MessageListener> m_listener;
    std::unique_ptr<VQMessage> m_message;
};
} // namespace

MessageTarget::MessageTarget(MessageListener* listener) : m_listener(listener) {}

bool MessageTarget::post(std::unique_ptr<VQMessage> message) const
{
    // The framework's message is reference counted, so the new needs no delete here, even when
    // post() returns false.
    return (new Delivery(m_listener, std::move(message)))->post();
}
} // namespace tavesk
