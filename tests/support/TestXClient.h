#pragma once

// The test X client (tests/xclient/XClient.cpp) as a test drives it: started on $DISPLAY, its
// window ready, and the lines it logged. Header only; a test folder that uses it gets the client's
// path as TAVESK_XCLIENT (tests/CMakeLists.txt).
#include "support/MessageLoop.h"

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <unistd.h>

namespace tavesk::test
{
class TestXClient
{
public:
    /** Starts the client with its window asked for at that rectangle; isReady() tells whether it
        showed within the time. */
    explicit TestXClient(juce::Rectangle<int> requested, int timeoutMs = 10000)
    {
        // Named by this process and made at once: tests running side by side never share a log.
        m_log = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getNonexistentChildFile("tavesk-xclient-" + juce::String(getpid()), ".log", false);
        m_log.create();
        const juce::StringArray arguments { TAVESK_XCLIENT,
                                            m_log.getFullPathName(),
                                            juce::String(requested.getX()),
                                            juce::String(requested.getY()),
                                            juce::String(requested.getWidth()),
                                            juce::String(requested.getHeight()) };
        if (!m_process.start(arguments, 0))
            return;
        waitFor([this] { return lines().size() > 0 && lines()[0].startsWith("ready "); }, timeoutMs);
        const auto ready = juce::StringArray::fromTokens(lines()[0], " ", "");
        if (ready.size() == 6)
            m_area = { ready[2].getIntValue(), ready[3].getIntValue(), ready[4].getIntValue(), ready[5].getIntValue() };
    }

    ~TestXClient()
    {
        m_process.kill();
        m_log.deleteFile();
    }

    bool isReady() const noexcept { return !m_area.isEmpty(); }
    /** The window's rectangle on the root window. */
    juce::Rectangle<int> area() const noexcept { return m_area; }

    /** Every line logged so far, the "ready" line first. */
    juce::StringArray lines() const
    {
        juce::StringArray result;
        result.addLines(m_log.loadFileAsString());
        result.removeEmptyStrings();
        return result;
    }
    /** The lines after "ready" that begin with one of the event names given ("ButtonPress"). */
    juce::StringArray events(const juce::StringArray& names) const
    {
        juce::StringArray result;
        for (const auto& line : lines())
            if (names.contains(line.upToFirstOccurrenceOf(" ", false, false)))
                result.add(line);
        return result;
    }

    /** Runs the message loop until the condition holds; false when the time ran out. */
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return runLoopUntil(condition, timeoutMs);
    }

private:
    juce::File m_log;
    juce::ChildProcess m_process;
    juce::Rectangle<int> m_area;

    JUCE_DECLARE_NON_COPYABLE(TestXClient)
};
} // namespace tavesk::test
