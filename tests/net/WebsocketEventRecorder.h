#pragma once

#include "net/WebsocketHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavesk::test
{
using Events = std::vector<std::pair<std::string, std::string>>;

// Collects the events a connection dispatches, in order, as (event name, payload).
class Recorder
{
public:
    void listen(WebsocketHandler& connection, const std::string& event, callBack::Function function = &record)
    {
        const int code = static_cast<int>(names.size()) + 0x10000;
        names[code] = event;
        connection.addEventHandler(event, code, this, function);
    }

    static void record(WebsocketHandler*, int code, const char* payload, void* userData)
    {
        auto& self = *static_cast<Recorder*>(userData);
        // Notified under the lock: a test whose wait this ends may destroy the recorder as soon as
        // it has the lock, so nothing of it may be touched after the lock is let go.
        std::lock_guard<std::mutex> guard(self.lock);
        self.events.emplace_back(self.names.at(code), payload);
        self.changed.notify_all();
    }

    static void throwing(WebsocketHandler* connection, int code, const char* payload, void* userData)
    {
        record(connection, code, payload, userData);
        throw std::runtime_error("handler failure");
    }

    static void neverCalled(WebsocketHandler*, int, const char*, void*) { ADD_FAILURE() << "shadowed handler called"; }

    // Waits until at least count events have arrived, then returns all of them. The deadline only
    // ends a wait that fails; a sanitizer build on a loaded machine needs many seconds at times.
    Events waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return events.size() >= count; });
        return events;
    }

    Events snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

private:
    std::map<int, std::string> names;
    std::mutex lock;
    std::condition_variable changed;
    Events events;
};
} // namespace tavesk::test
