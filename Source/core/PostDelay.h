#pragma once

#include "core/VQMessage.h"

namespace tavesk
{
/** Posts one VQMessage to a listener after a delay, then deletes itself.

    Create it with new on any thread and keep no pointer: it lives in one process-wide pending list
    until it fires or is cancelled. The target is held weakly, so a listener deleted before the
    delay is up gets nothing; attachments that were never posted are freed with their deleters.
*/
class PostDelay : public Timer
{
public:
    PostDelay(MessageListener* target, int id, int delayMs, int param1 = 0, int param2 = 0, void* data1 = nullptr,
              void* data2 = nullptr, AttachmentDeleter deleter1 = nullptr, AttachmentDeleter deleter2 = nullptr);

    template <typename T1, typename T2 = int>
    PostDelay(MessageListener* target, int id, int delayMs, int param1, int param2, std::unique_ptr<T1> d1,
              std::unique_ptr<T2> d2 = nullptr)
        : PostDelay(target, id, delayMs, param1, param2, d1.release(), d2.release(), attachmentDeleterFor<T1>(),
                    attachmentDeleterFor<T2>())
    {
    }

    ~PostDelay() override;

    void timerCallback() override;

    // Deletes the pending posts with this id; 0 deletes all of them. Their messages are never posted.
    static void cancel(int id);

    // The pending list's count and storage, for diagnostics.
    static int pendingCount();
    static int pendingCapacity();

    int getId() const noexcept { return m_id; }

private:
    class PendingList;
    friend class PendingList;
    static PendingList& pending();

    WeakReference<MessageListener> m_target;
    const double m_dueAtMs;
    const int m_id;
    const int m_param1;
    const int m_param2;
    void* m_data1;
    void* m_data2;
    AttachmentDeleter m_deleter1;
    AttachmentDeleter m_deleter2;

    JUCE_DECLARE_NON_COPYABLE(PostDelay)
};
} // namespace tavesk
