#pragma once

#include <juce_events/juce_events.h>
#include "core/Namespace.h"
#include <memory>

namespace tavesk
{
// Frees one attachment of a message whose receiver never took it.
using AttachmentDeleter = void (*)(void*) noexcept;

template <typename T>
AttachmentDeleter attachmentDeleterFor() noexcept
{
    return [](void* p) noexcept { delete static_cast<T*>(p); };
}

/** The program's one internal command message: posted to a MessageListener from any thread and
    handled on the message thread. The receiver gives id its meaning and owns data1 and data2 once
    it handles the message.

    A sender that can say how its attachments are freed passes a deleter (or a unique_ptr) for
    each. The receiver then takes them with take1() and take2(); whatever nobody took -- the
    listener was deleted before delivery, the loop stopped, the receiver ignored the id -- is freed
    with the message. Attachments posted without a deleter are the receiver's to free, as ever.
*/
class VQMessage : public Message
{
public:
    VQMessage(int id, int param1, int param2, void* data1, void* data2, AttachmentDeleter deleter1 = nullptr,
              AttachmentDeleter deleter2 = nullptr) noexcept
        : id(id), param1(param1), param2(param2), data1(data1), data2(data2), m_deleter1(deleter1), m_deleter2(deleter2)
    {
    }

    template <typename T1, typename T2 = int>
    VQMessage(int id, int param1, int param2, std::unique_ptr<T1> d1, std::unique_ptr<T2> d2 = nullptr) noexcept
        : VQMessage(id, param1, param2, d1.release(), d2.release(), attachmentDeleterFor<T1>(),
                    attachmentDeleterFor<T2>())
    {
    }

    ~VQMessage() override;

    // The receiver takes an attachment over; after this the message no longer frees it.
    template <typename T>
    std::unique_ptr<T> take1() const noexcept
    {
        return std::unique_ptr<T>(static_cast<T*>(release(data1, m_deleter1)));
    }

    template <typename T>
    std::unique_ptr<T> take2() const noexcept
    {
        return std::unique_ptr<T>(static_cast<T*>(release(data2, m_deleter2)));
    }

    // The deleters travel with the attachments when a delayed post hands them to a message.
    AttachmentDeleter deleter1() const noexcept { return m_deleter1; }
    AttachmentDeleter deleter2() const noexcept { return m_deleter2; }

    const int id;
    const int param1;
    const int param2;
    mutable void* data1;
    mutable void* data2;

private:
    static void* release(void*& data, AttachmentDeleter& deleter) noexcept
    {
        void* p = data;
        data = nullptr;
        deleter = nullptr;
        return p;
    }

    mutable AttachmentDeleter m_deleter1;
    mutable AttachmentDeleter m_deleter2;

    JUCE_DECLARE_NON_COPYABLE(VQMessage)
};
} // namespace tavesk
