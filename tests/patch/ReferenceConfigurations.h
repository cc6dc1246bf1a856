#pragma once

// The spread of configurations on which the patch's output is pinned: every
// layer mode, three sample rates, moving envelope tables, uneven frame sizes
// and a setting of every parameter that varies with the mode.

#include "PatchTestSupport.h"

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

private:
    int mode;
    bool withoutDetune;
    AttachedBuffer tables[27];
    AttachedBuffer envelopes[8];
    AttachedBuffer meters, displayBuffer;
};

} // namespace patchtest
