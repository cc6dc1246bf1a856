#pragma once

#include "RecordingPatcher.h"

#include "runtime/Engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace testpatch
{

/** An engine running a RecordingPatcher, prepared at 48 kHz for 64-sample
    blocks, with four output channels of scratch memory. */
class EngineFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr Index block = 64;

    void SetUp() override
    {
        UniquePatcherInterfacePtr p(patcher = new RecordingPatcher(4, 2));
        engine.setPatcher(p);
        engine.prepareToProcess(rate, block, false);
        resizeOutputs(4, 1024);
        run(0); // delivers the start-up notices; the clock stays at 0
        patcher->calls.clear();
        patcher->processCount = 0;
    }

    void resizeOutputs(Index channels, Index frames)
    {
        storage.assign(channels, std::vector<double>(frames, 7.0));
        pointers.clear();
        for (auto& ch : storage)
            pointers.push_back(ch.data());
    }

    void run(Index frames, const MidiEventList* midi = nullptr, MidiEventList* midiOut = nullptr,
             Index channels = 4)
    {
        engine.process(nullptr, 0, pointers.data(), channels, frames, midi, midiOut);
    }

    static MillisecondTime msOf(double samples) { return samples * 1000.0 / rate; }

    Engine engine;
    RecordingPatcher* patcher = nullptr;
    std::vector<std::vector<double>> storage;
    std::vector<double*> pointers;
};

} // namespace testpatch
