#pragma once

#include <juce_core/juce_core.h>

namespace Harnwick
{
class EnvelopeGenerator;

/** A generator's worker: every 10 ms it renders the generator's display table
    once a render has been asked for and the table is not ready yet. */
class BackgroundThread : public juce::Thread
{
public:
    explicit BackgroundThread(EnvelopeGenerator& owner);
    ~BackgroundThread() override;

    void run() override;

    static constexpr int pollIntervalMs = 10;

private:
    EnvelopeGenerator& generator;
};
} // namespace Harnwick
