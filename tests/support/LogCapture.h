#pragma once

#include "core/DiagnosticLog.h"
#include "support/ScopedEnvironment.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace tavesk::test
{
// Collects what is logged while it is the framework's current logger, with the diagnostic switch
// set as asked; both are put back when it goes.
class LogCapture : public juce::Logger
{
public:
    explicit LogCapture(bool debugging = true) : m_wasDebugging(tavesk::isDebugLogging())
    {
        tavesk::setDebugLogging(debugging);
        juce::Logger::setCurrentLogger(this);
    }

    ~LogCapture() override
    {
        juce::Logger::setCurrentLogger(nullptr);
        tavesk::setDebugLogging(m_wasDebugging);
    }

    juce::StringArray messages() const
    {
        const juce::ScopedLock lock(m_lock);
        return m_messages;
    }

protected:
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock lock(m_lock);
        m_messages.add(message);
    }

private:
    const bool m_wasDebugging;
    juce::CriticalSection m_lock;
    juce::StringArray m_messages;
};
} // namespace tavesk::test
