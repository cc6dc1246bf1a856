#pragma once

#include "envelopes/EnvelopeTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/** Renders an envelope into its targets: the patch's table, which the audio
    thread reads while it is rewritten, an optional second target (an audio
    buffer bound from outside, every channel of which gets the envelope) and a
    display table for background use.

    The patch table and the second target are rendered into scratch memory first
    and then published element by element with atomic stores, every value finite
    and within range. Their scratch memory is made when they are bound, so a
    render into them allocates nothing, on whatever thread it runs. The owner
    serialises the render calls (the generator's lock).
*/
class EnvelopeRenderer
{
public:
    explicit EnvelopeRenderer(int displaySize = 1000);

    /** Binds the patch table on the first call; returns false, binding nothing, on later
        calls and for a null pointer or a count below 1. The memory stays the caller's and
        must outlive the renderer. */
    bool bindPatchTarget(float* table, int count);
    bool isPatchTargetBound() const noexcept { return patchTable != nullptr; }
    float* getPatchTarget() const noexcept { return patchTable; }
    int getPatchTargetSize() const noexcept { return patchCount; }

    /** Renders into the bound patch table (nothing when unbound). */
    template <typename ValueAt>
    void renderToPatchTarget(const EnvelopeTable::RenderSettings& settings, ValueAt&& valueAt)
    {
        if (patchTable == nullptr)
            return;

        EnvelopeTable::render(scratch.data(), patchCount, settings, valueAt);
        EnvelopeTable::publish(patchTable, scratch.data(), patchCount, settings.bipolar);
    }

    /** Binds the second target on the first call, over the buffer's sample count at that moment;
        returns false, binding nothing, on later calls and for a null buffer or one without
        channels or samples. The buffer stays the caller's and must outlive the renderer. */
    bool bindSecondTarget(juce::AudioBuffer<float>* buffer);
    bool isSecondTargetBound() const noexcept { return secondBound; }
    juce::AudioBuffer<float>* getSecondTarget() const noexcept { return secondTarget; }
    int getSecondTargetSize() const noexcept { return secondCount; }

    /** Renders into every channel of the second target (nothing when unbound). Frame i holds the
        envelope at time i / (count - 1) with the count taken at binding; a buffer that has since
        shrunk gets only the frames it still holds. Allocates nothing. */
    template <typename ValueAt>
    void renderToSecondTarget(const EnvelopeTable::RenderSettings& settings, ValueAt&& valueAt)
    {
        if (!secondBound)
            return;

        EnvelopeTable::render(secondScratch.data(), secondCount, settings, valueAt);
        const int frames = juce::jmin(secondCount, secondTarget->getNumSamples());

        for (int channel = 0; channel < secondTarget->getNumChannels(); ++channel)
            EnvelopeTable::publish(secondTarget->getWritePointer(channel), secondScratch.data(), frames,
                                   settings.bipolar);
    }

    /** Renders the display table (1 channel of the display size) and raises display ready. */
    template <typename ValueAt>
    void renderDisplayTable(const EnvelopeTable::RenderSettings& settings, ValueAt&& valueAt)
    {
        prepareDisplayTable();
        EnvelopeTable::render(displayTable.getWritePointer(0), displaySize, settings, valueAt);
        displayReady = true;
    }

    const juce::AudioBuffer<float>& getDisplayTable() const noexcept { return displayTable; }

    std::atomic<bool> rendering{false};
    std::atomic<bool> displayReady{false};

private:
    void prepareDisplayTable();

    float* patchTable = nullptr;
    int patchCount = 0;
    std::vector<float> scratch;

    juce::AudioBuffer<float>* secondTarget = nullptr;
    int secondCount = 0;
    bool secondBound = false;
    std::vector<float> secondScratch;

    const int displaySize;
    juce::AudioBuffer<float> displayTable;
};
