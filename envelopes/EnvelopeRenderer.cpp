/*
 * Binds each outside target once, together with its scratch memory, and readies the display table
 * for a render.
 */
#include "envelopes/EnvelopeRenderer.h"

EnvelopeRenderer::EnvelopeRenderer(int displayFrames) : displaySize(juce::jmax(1, displayFrames)) {}

bool EnvelopeRenderer::bindPatchTarget(float* table, int count)
{
    if (patchTable != nullptr || table == nullptr || count < 1)
        return false;

    // Allocated before the pointer is set: should this throw, the target stays unbound.
    scratch.assign(size_t(count), 0.0f);
    patchTable = table;
    patchCount = count;
    return true;
}

bool EnvelopeRenderer::bindSecondTarget(juce::AudioBuffer<float>* buffer)
{
    if (secondBound || buffer == nullptr || buffer->getNumChannels() < 1 || buffer->getNumSamples() < 1)
        return false;

    secondScratch.assign(size_t(buffer->getNumSamples()), 0.0f);
    secondTarget = buffer;
    secondCount = buffer->getNumSamples();
    secondBound = true;
    return true;
}

void EnvelopeRenderer::prepareDisplayTable()
{
    // The first call finds no channels and so allocates; later calls keep the memory and only
    // clear it.
    if (displayTable.getNumChannels() != 1 || displayTable.getNumSamples() != displaySize)
        displayTable.setSize(1, displaySize);
    else if (!displayTable.hasBeenCleared())
        displayTable.clear();
}
