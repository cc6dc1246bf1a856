#include "envelopes/BackgroundThread.h"

#include "envelopes/EnvelopeGenerator.h"

namespace Harnwick
{
BackgroundThread::BackgroundThread(EnvelopeGenerator& owner)
    : juce::Thread("Backgroundthread"), generator(owner)
{
}

BackgroundThread::~BackgroundThread()
{
    stopThread(2000);
}

void BackgroundThread::run()
{
    while (!threadShouldExit())
    {
        auto& renderer = generator.getRenderer();

        if (!renderer.displayReady && renderer.renderRequested.exchange(false))
            generator.renderDisplayTable();

        // The display table is rendered once: with it ready, the worker's work is done.
        if (renderer.displayReady)
            return;

        // A request made since the check above has signalled already, and the wait returns at once.
        wait(-1);
    }
}
} // namespace Harnwick
