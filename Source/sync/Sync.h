#pragma once

#include "core/JsonValue.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace juce
{
/** The base that every component sends session events through, and the one thread and timer of
    the screen sync. The sending and the viewing side derive from it virtually, so an object that is
    both has one sync thread and one timer. */
class Sync : public Thread, public Timer
{
public:
    explicit Sync(const String& threadName = "Sync") : Thread(threadName) {}
    ~Sync() override = default;

    /** A JSON event; the implementation adds the session envelope to the payload. */
    virtual void sendMessage(const String& type, JsonObject& payload, const String& channel) = 0;
    /** A raw text event. */
    virtual void sendPayload(const String& type, const String& payload, const String& channel) = 0;
    /** One screen tile. */
    virtual void sendBlock(const String& type, int x, int y, int w, int h, int e, const String& data,
                           const String& channel) = 0;
};

/** The sharing side of a screen sync. The block engine is not built yet: a share is started and
    stopped, and its thread body returns at once. */
class SyncSend : public virtual Sync
{
public:
    SyncSend() = default;
    ~SyncSend() override;

    bool isSending() const noexcept { return m_sending; }
    int getSyncType() const noexcept { return m_senderSyncType; }

    /** Marks the share as running with its kind (1 for a document). */
    void startSync(int syncType);
    /** Stops the sync timer and thread and, when notify is set, tells the session "StopSync". */
    void closeServer(bool notify);

    void runLoop() {}

    static constexpr int stopWaitMs = 500;

protected:
    std::atomic<bool> m_sending { false };
    int m_senderSyncType = 0;
    float m_highQuality = 75.0f;
    float m_lowQuality = 0.0f;
};

/** The viewing side of a screen sync. */
class SyncReceive : public virtual Sync
{
public:
    SyncReceive() = default;
    ~SyncReceive() override;

    bool receiveStarted() const noexcept { return m_receiving; }

    /** Ends viewing a share. */
    void StopSync();

    void runLoop() {}

protected:
    std::atomic<bool> m_receiving { false };
};
} // namespace juce
