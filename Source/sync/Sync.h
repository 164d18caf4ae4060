#pragma once

#include "core/JsonValue.h"

#include <juce_events/juce_events.h>

namespace juce
{
/** Who this client is in the session, as the sync engines put it in their texts: the session id
    of "StoreBlock" and "GetBlock" and the socket id of "FrameComplete". */
struct SyncIdentity
{
    String session;
    String socket;
};

/** The base that every component sends session events through, and the one thread and timer of
    the screen sync. The sending and the viewing side derive from it virtually, so an object that is
    both has one sync thread and one timer; at most one side runs at a time.

    The send operations are callable from any thread (the sync thread and the coding pools use
    them); an event sent while its channel is closed is dropped. The thread's body and the timer's
    callback belong to the object that derives from both sides. */
class Sync : public Thread, public Timer
{
public:
    explicit Sync(const String& threadName = "Sync") : Thread(threadName) {}
    ~Sync() override = default;

    /** A JSON event; the implementation adds the session envelope to the payload. */
    virtual void sendMessage(const String& type, JsonObject& payload, const String& channel) = 0;
    /** A raw text event. */
    virtual void sendPayload(const String& type, const String& payload, const String& channel) = 0;
    /** A raw text event that is already UTF-8; the text is moved into the connection's queue. The
        block texts of the engines go this way. */
    virtual void sendText(const String& type, std::string&& payload, const String& channel) = 0;
    /** One screen tile. */
    virtual void sendBlock(const String& type, int x, int y, int w, int h, int e, const String& data,
                           const String& channel) = 0;

    /** The ids the engines put in their texts; read on the message thread when a sync starts. */
    virtual SyncIdentity getSyncIdentity() = 0;

    /** Logs the reason (diagnostic logging only) and stops the sync timer. */
    void stopTimer(const String& reason);
    using Timer::stopTimer;

    static constexpr const char* channel = "/vq";
    static constexpr int tickIntervalMs = 50;
    // How long a stop waits for the sync thread before it is ended by force.
    static constexpr int stopWaitMs = 500;
};
} // namespace juce
