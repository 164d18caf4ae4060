#include "core/PostDelay.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavesk
{
// The pending delayed posts in creation order. It owns its entries and keeps its storage by the
// program's growth and shrink rules: growing to (n + n/2 + 8) rounded down to a multiple of 8, and
// shrinking to exactly the count once twice the count is below the capacity.
class PostDelay::PendingList
{
public:
    ~PendingList()
    {
        const ScopedLock sl(lock);
        while (count > 0)
            delete removeLast();
        freeStorage();
    }

    CriticalSection lock;

    void append(PostDelay* entry)
    {
        const ScopedLock sl(lock);
        if (count == capacity)
            setCapacity(((count + 1) + (count + 1) / 2 + 8) & ~7);
        entries[count++] = entry;
    }

    int indexOf(const PostDelay* entry) const
    {
        const ScopedLock sl(lock);
        for (int i = 0; i < count; ++i)
            if (entries[i] == entry)
                return i;
        return -1;
    }

    template <typename Predicate>
    int findFirst(Predicate&& matches) const
    {
        const ScopedLock sl(lock);
        for (int i = 0; i < count && entries[i] != nullptr; ++i)
            if (matches(*entries[i]))
                return i;
        return -1;
    }

    // Takes the entry out, deletes it, then applies the shrink rule.
    void removeAt(int index)
    {
        PostDelay* removed = nullptr;
        {
            const ScopedLock sl(lock);
            if (index < 0 || index >= count)
                return;
            removed = entries[index];
            // NOLINTNEXTLINE(bugprone-sizeof-expression): the table holds pointers, not entries
            std::memmove(entries + index, entries + index + 1, (size_t) (count - index - 1) * sizeof(PostDelay*));
            --count;
        }
        delete removed;

        const ScopedLock sl(lock);
        if (count * 2 < capacity)
            setCapacity(count);
    }

    void removeAll()
    {
        const ScopedLock sl(lock);
        while (count > 0)
            delete removeLast();
        freeStorage();
    }

    int count = 0;
    int capacity = 0;

private:
    PostDelay* removeLast()
    {
        PostDelay* last = entries[--count];
        entries[count] = nullptr;
        return last;
    }

    void setCapacity(int newCapacity)
    {
        if (newCapacity == 0)
        {
            freeStorage();
            return;
        }
        // NOLINTNEXTLINE(bugprone-sizeof-expression): the table holds pointers, not entries
        auto** grown = static_cast<PostDelay**>(std::realloc(entries, (size_t) newCapacity * sizeof(PostDelay*)));
        if (grown == nullptr)
            throw std::bad_alloc();
        entries = grown;
        capacity = newCapacity;
    }

    void freeStorage()
    {
        std::free(entries);
        entries = nullptr;
        capacity = 0;
    }

    PostDelay** entries = nullptr;
};

PostDelay::PendingList& PostDelay::pending()
{
    // Lives until the program ends; whatever is still pending then is deleted with it.
    static PendingList list;
    return list;
}

PostDelay::PostDelay(MessageListener* target, int id, int delayMs, int param1, int param2, void* data1, void* data2,
                     AttachmentDeleter deleter1, AttachmentDeleter deleter2)
    : m_target(target),
      m_dueAtMs(Time::getMillisecondCounterHiRes() + jmax(0, delayMs)),
      m_id(id),
      m_param1(param1),
      m_param2(param2),
      m_data1(data1),
      m_data2(data2),
      m_deleter1(deleter1),
      m_deleter2(deleter2)
{
    auto& list = pending();
    // The timer starts while the entry is held under the list's lock: once the lock is released a
    // cancel on the message thread may delete this object at any moment. The order is the list's
    // lock, then the timer lock, as everywhere else.
    const ScopedLock sl(list.lock);
    list.append(this);
    startTimer(delayMs);
}

PostDelay::~PostDelay()
{
    stopTimer();
    if (m_deleter1 != nullptr && m_data1 != nullptr)
        m_deleter1(m_data1);
    if (m_deleter2 != nullptr && m_data2 != nullptr)
        m_deleter2(m_data2);
}

void PostDelay::timerCallback()
{
    // The framework's timer thread counts a new timer down from its own last tick, which can be up
    // to 100 ms before the timer started, so a first callback may come early: wait out the rest.
    const auto remainingMs = m_dueAtMs - Time::getMillisecondCounterHiRes();
    if (remainingMs >= 1.0)
    {
        startTimer((int) std::ceil(remainingMs));
        return;
    }

    stopTimer();

    if (auto* target = m_target.get())
    {
        target->postMessage(new VQMessage(m_id, m_param1, m_param2, m_data1, m_data2, m_deleter1, m_deleter2));
        m_data1 = m_data2 = nullptr;
        m_deleter1 = m_deleter2 = nullptr;
    }

    auto& list = pending();
    const ScopedLock sl(list.lock);
    list.removeAt(list.indexOf(this)); // deletes this object when it is still listed
}

void PostDelay::cancel(int id)
{
    auto& list = pending();
    const ScopedLock sl(list.lock);
    if (list.count == 0)
        return;

    if (id == 0)
    {
        list.removeAll();
        return;
    }

    for (int index; (index = list.findFirst([id](const PostDelay& p) { return p.m_id == id; })) >= 0;)
        list.removeAt(index);
}

int PostDelay::pendingCount()
{
    auto& list = pending();
    const ScopedLock sl(list.lock);
    return list.count;
}

int PostDelay::pendingCapacity()
{
    auto& list = pending();
    const ScopedLock sl(list.lock);
    return list.capacity;
}
} // namespace tavesk
