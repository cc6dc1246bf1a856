/*
 * Runs the note-on counter as a patcher with one output. Bytes mark the signal between blocks at
 * the offset held by the clock, and process reads it out. After initialize, prepareToProcess has
 * to run again, because the counter and its signal are new.
 */
#include "patch/NoteOnsPatcher.h"

namespace ORVA
{

ParameterValue
orvamatic::ORVASubpatcher_06::convertFromNormalizedParameterValue(ParameterIndex,
                                                                  ParameterValue normalizedValue) const
{
    return dsp::clampd(normalizedValue, 0.0, 1.0);
}

void orvamatic::ORVASubpatcher_06::sendParameter(ParameterIndex index, bool ignoreValue)
{
    if (parent != nullptr)
        parent->sendParameter(index + offset, ignoreValue);
}

void orvamatic::ORVASubpatcher_06::moveClock(MillisecondTime time)
{
    clock.moveTo(time, engine != nullptr ? engine->getCurrentTime() : 0.0);
}

void orvamatic::ORVASubpatcher_06::initialize()
{
    // Also drops a half-received message and the running status held by the counter's parser.
    counter = NoteOnCounter();
    clock = PatchClock();
    prepared = false;
    sampleCounter = 0.0;
}

void orvamatic::ORVASubpatcher_06::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    const std::size_t maxBlock = static_cast<std::size_t>(maxBlockSize);
    if (scratch.size() < maxBlock)
        scratch.resize(maxBlock, 0.0);
    // clock.prepare stands on the left so that it runs on the first call too; with the operands
    // swapped, the || would skip it.
    const bool changed = clock.prepare(sampleRate, maxBlock) || !prepared;
    counter.prepare(maxBlock, force, changed);
    prepared = true;
}

void orvamatic::ORVASubpatcher_06::process(ConstSampleArray, Index, SampleArray outputs, Index numOutputs,
                                           Index frames)
{
    const std::size_t n = static_cast<std::size_t>(frames);
    clock.beginBlock(n, engine != nullptr ? engine->getCurrentTime() : 0.0);
    // The signal is read even without an output, into scratch, which must hold at least frames
    // samples.
    double* out =
        numOutputs >= 1 && outputs != nullptr && outputs[0] != nullptr ? outputs[0] : scratch.data();
    counter.process(out, n);
    sampleCounter += static_cast<double>(n);
}

} // namespace ORVA
