#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{

/** Collects what is logged while it lives. The library checks a normalised value on its way into a
    parameter and reports a NaN as a failed assertion; that report is the library's, about the host's
    value, and is collected here rather than failing the test. */
class CollectedLog : public juce::Logger
{
public:
    CollectedLog() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~CollectedLog() override { juce::Logger::setCurrentLogger(previous); }

    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock hold(lock);
        lines.add(message);
    }

    /** Whether everything logged is the library's report of a value out of its range. */
    bool onlyRangeReports() const
    {
        const juce::ScopedLock hold(lock);
        for (const auto& line : lines)
            if (!line.contains("juce_NormalisableRange"))
                return false;
        return true;
    }

    juce::StringArray lines;

private:
    juce::Logger* previous;
    juce::CriticalSection lock;
};

} // namespace test_support
