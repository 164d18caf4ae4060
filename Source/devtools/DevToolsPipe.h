#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace tavesk::devtools
{
/** One DevTools protocol connection over a pair of pipe descriptors: commands go out on one, and
    replies and events come back on the other, each message a JSON text ended by a NUL byte.

    A thread of its own reads the incoming side, so a slow message thread never stalls the
    browser. Each message that parses as a JSON object goes to the message handler on that
    thread; a message that does not parse, is too long or is no object is logged and skipped. The
    end of the pipe (the browser went away) or a read error is reported once to the closed handler,
    also on the reading thread. */
class DevToolsPipe
{
public:
    using MessageHandler = std::function<void(var message)>;
    using ClosedHandler = std::function<void(const String& reason)>;

    /** A bound on one incoming message: the largest screencast frames are a few megabytes. */
    static constexpr size_t maxMessageBytes = (size_t) 64 * 1024 * 1024;

    /** Takes ownership of both descriptors. Nothing is read before start(). */
    DevToolsPipe(int readFd, int writeFd);
    ~DevToolsPipe();

    void start(MessageHandler onMessage, ClosedHandler onClosed);

    /** Writes one message and its NUL; any thread. False when the other side is gone. */
    bool send(const String& json);

    /** Ends the reading thread and closes both descriptors (the destructor does it too). Not on
        the reading thread itself (its handlers), which it waits for. */
    void close();

    bool isOpen() const;

private:
    void readLoop();
    void deliver(const char* data, size_t size);

    int m_readFd;
    int m_writeFd;
    int m_wakeFd[2] { -1, -1 };
    mutable std::mutex m_writeLock;
    std::thread m_reader;
    std::atomic<bool> m_stopping { false };
    MessageHandler m_onMessage;
    ClosedHandler m_onClosed;
    std::atomic<bool> m_closed { false };

    JUCE_DECLARE_NON_COPYABLE(DevToolsPipe)
};
} // namespace tavesk::devtools
