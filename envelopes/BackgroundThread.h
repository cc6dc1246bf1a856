#pragma once

#include <juce_core/juce_core.h>

namespace Harnwick
{
class EnvelopeGenerator;

/** A generator's worker: it renders the generator's display table once a
    render has been asked for, sleeping until the generator asks
    (requestRender) or it is asked to exit. The table is rendered once, and
    then the worker ends. */
class BackgroundThread : public juce::Thread
{
public:
    explicit BackgroundThread(EnvelopeGenerator& owner);
    ~BackgroundThread() override;

    void run() override;

    /** Wakes the worker for a render request. Any thread. */
    void requestRender() { notify(); }

private:
    EnvelopeGenerator& generator;
};
} // namespace Harnwick
