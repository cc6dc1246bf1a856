#pragma once

// The spread of configurations on which the patch's output is pinned: every
// layer mode, three sample rates, moving envelope tables, uneven frame sizes
// and a setting of every parameter that varies with the mode.

#include "PatchTestSupport.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace patchtest
{

class ReferenceConfiguration
{
public:
    // The twelve layer modes, then "FM" without detune.
    static constexpr int count = 13;

    explicit ReferenceConfiguration(int index);

    // Installs a patch at the configuration's rate, attaches its tables,
    // runs one short block and sets its parameters.
    orvamatic& install(TestEngine& engine);

    double sampleRate() const;
    int layerMode() const { return mode; }
    // "FM" with detune feeds its sine back into its own phase with a loop
    // gain far above one: its samples soon depend on rounding alone.
    bool chaotic() const { return mode == 11 && !withoutDetune; }
    // The wavetable display; element 0 set to 99 asks for a copy.
    AttachedBuffer& display() { return displayBuffer; }
    // The envelope tables falling to 0 at their end, as a kick's do (faded),
    // or holding their level there as drawn.
    void fadeEnvelopes(bool faded);

private:
    int mode;
    bool withoutDetune;
    AttachedBuffer tables[27];
    AttachedBuffer envelopes[8];
    AttachedBuffer meters, displayBuffer;
};

// The script the pinned renders play: notes, an overlapping second note, a
// bend, releases and a late note, in blocks of uneven sizes taken in turn.
struct ScriptedEvent
{
    std::size_t at;
    std::vector<MidiByte> bytes;
};
inline const std::size_t scriptBlockSizes[6] = {64, 37, 512, 1, 200, 1024};
inline const ScriptedEvent scriptEvents[] = {
    {50, {0x90, 48, 110}},      {3000, {0xE0, 0x00, 0x50}}, {5000, {0x90, 55, 70}},   {7000, {0x80, 48, 0}},
    {8000, {0xE0, 0x00, 0x30}}, {9000, {0x80, 55, 0}},      {10000, {0x90, 36, 127}},
};

// Sends the script's events that fall within the block of n samples from
// sample done; nextEvent is the first not yet sent.
inline void sendScriptEvents(TestEngine& engine, std::size_t done, std::size_t n, std::size_t& nextEvent)
{
    for (; nextEvent < std::size(scriptEvents) && scriptEvents[nextEvent].at < done + n; ++nextEvent)
        engine.midiAtSample(scriptEvents[nextEvent].at - done, scriptEvents[nextEvent].bytes);
}

} // namespace patchtest
