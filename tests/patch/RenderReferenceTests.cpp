// Every reference configuration rendered for two seconds, with a note at 0 s
// and another at 1 s, against the render kept in renders/: every sample
// within -90 dBFS of it. The chaotic "FM" with detune is compared by level
// and spectrum instead.
//
// GORVANTH_WRITE_RENDER_REFERENCES=1 writes the references afresh; that is
// done only when the sound is meant to change.

#include "ReferenceConfigurations.h"
#include "support/ParallelJobs.h"
#include "support/RenderReference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace ORVA;
using namespace patchtest;
using namespace render_reference;

namespace
{

std::string referencePath(int configuration)
{
    char name[64];
    std::snprintf(name, sizeof name, "/configuration-%02d.flac", configuration);
    return std::string(GORVANTH_RENDER_REFERENCES) + name;
}

// Two seconds after the patch has come out of its start-up (which holds the
// envelopes at their end for two seconds; run at a low rate to save time):
// notes at 0 and 1 s, each held for half a second.
StereoRender render(int configuration)
{
    TestEngine engine;
    ReferenceConfiguration config(configuration);
    orvamatic& patch = config.install(engine);
    const double rate = config.sampleRate();
    patch.prepareToProcess(2000.0, 1024, false);
    engine.rate = 2000.0;
    engine.run(4096, 512);
    patch.prepareToProcess(rate, 1024, false);
    engine.rate = rate;
    engine.run(static_cast<std::size_t>(rate / 4), 512);

    const auto second = static_cast<std::size_t>(rate);
    struct Event
    {
        std::size_t at;
        std::vector<MidiByte> bytes;
    };
    const Event events[] = {
        {0, {0x90, 48, 110}},
        {second / 2, {0x80, 48, 0}},
        {second, {0x90, 55, 90}},
        {second * 3 / 2, {0x80, 55, 0}},
    };
    StereoRender out;
    out.sampleRate = rate;
    std::size_t next = 0;
    for (std::size_t done = 0; done < 2 * second;)
    {
        const std::size_t n = std::min<std::size_t>(512, 2 * second - done);
        for (; next < 4 && events[next].at < done + n; ++next)
            engine.midiAtSample(events[next].at - done, events[next].bytes);
        engine.block(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            out.left.push_back(static_cast<float>(engine.channels[0][i]));
            out.right.push_back(static_cast<float>(engine.channels[1][i]));
        }
        done += n;
    }
    return out;
}

} // namespace

TEST(PatchRenderReference, EveryConfigurationSoundsAsItsReference)
{
    StereoRender renders[ReferenceConfiguration::count];
    testsupport::forEachInParallel(ReferenceConfiguration::count,
                                   [&](std::size_t c) { renders[c] = render(static_cast<int>(c)); });

    for (int c = 0; c < ReferenceConfiguration::count; ++c)
    {
        SCOPED_TRACE(c);
        const auto how =
            ReferenceConfiguration(c).chaotic() ? Comparison::levelAndSpectrum : Comparison::samples;
        if (writingReferences())
        {
            ASSERT_TRUE(writeReference(referencePath(c), renders[c], how));
            continue;
        }
        StereoRender reference;
        ASSERT_TRUE(readReference(referencePath(c), reference, how)) << referencePath(c);
        const auto outcome = compare(reference, renders[c], how);
        EXPECT_TRUE(outcome.passed) << outcome.figures;
        std::printf("configuration %2d: %s\n", c, outcome.figures.c_str());
    }
}
