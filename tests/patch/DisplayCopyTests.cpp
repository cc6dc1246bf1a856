/*
 * Checks the copy of an interpolated wavetable frame into a display buffer, which advances one
 * element per sample and starts over when element 0 holds 99. A reference makes the same copy in
 * plain steps into its own vector, and after each block the buffers and the touched flags must
 * agree. The copy index lives on between blocks, and the buffer carries requests as well as
 * results, so a value the test pokes into one display must go into the other before the block
 * runs. The last test follows a copied value that is itself 99.
 */
#include "PatchTestSupport.h"

#include "patch/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace ORVA;
using namespace patchtest;

namespace
{

// The display copy written the plain way: one step per sample, the request
// flag (element 0 == 99) read on every step, every element interpolated
// between two frames of the wavetable. The patch must write exactly what
// this writes, step for step.
struct ReferenceDisplayCopy
{
    // Raised before it is used: without a request the first step goes to element 1, and element 0
    // is written only after a 99.
    double copyIndex = 0.0;
    bool touched = false;

    void run(const std::vector<float>* table, std::size_t tableChannels, std::vector<float>& display,
             std::size_t displayChannels, double fs, double pos, std::size_t n)
    {
        const double L = table != nullptr ? static_cast<double>(table->size() / tableChannels) : 0.0;
        double frameCount = fs == 0.0 ? 0.0 : std::round(L / fs);
        // At least 4 frames are assumed, even for framesize 0 or no table. In the "short table"
        // case 300 / 2048 rounds to 0 and becomes 4; position 1 then picks frame 3, starting at
        // sample 6144, beyond the table, so zeros are written.
        frameCount = frameCount < 4.0 ? 4.0 : (frameCount > 8192.0 ? 8192.0 : frameCount);
        const double z = pos * (frameCount - 1.0);
        // Picks the frame at or below z: 8 frames at position 0.37 give z = 2.59, j = 2 and a =
        // 0.59. The offset is just under one half because std::round takes halves away from zero,
        // and round(-0.5) would give frame -1 at z = 0.
        const double j = std::round(z - 0.49999);
        const double a = std::fabs(z - j);
        const double base0 = j * fs;
        const double base1 = base0 + fs;
        const std::size_t w = displayChannels;
        const double v = static_cast<double>(display.size() / w);
        auto src = [&](double k) -> double
        {
            // Indices outside the table read as 0. This covers the sample before the table's start
            // and the frame after its last one, both of which the interpolation below can ask for.
            if (table == nullptr || !(k >= 0.0 && k < L))
                return 0.0;
            return static_cast<double>((*table)[static_cast<std::size_t>(k) * tableChannels]);
        };
        for (std::size_t step = 0; step < n; ++step)
        {
            // Read again on each step, since the write at the end of the loop may itself have put
            // 99 there.
            const double m0 = display.empty() ? 0.0 : static_cast<double>(display[0]);
            copyIndex = m0 == 99.0 ? 0.0 : copyIndex + 1.0;
            // The index stops at v, so a finished copy writes nothing more until the next request.
            copyIndex = std::fmin(copyIndex, v);
            const double c = copyIndex;
            if (!(v > 0.0 && c < v))
                continue;
            const double x = (c / v) * (fs - 1.0);
            // At x = 0 this rounds to -1, so i1 is 0 and takes the full weight. At x = 4 it gives
            // 4, and i1 has no weight.
            const double i0 = std::round(x - 0.5);
            double i1 = i0 + 1.0;
            // Reached with fractional frame sizes: for fs = 3.5 and element 6 of 7, x is about
            // 2.14, i0 = 2 and i1 = 3, which is above 2.5 and wraps to -0.5.
            if (i1 > fs - 1.0)
                i1 -= fs;
            const double l0 = src(base0 + i0);
            const double lower = l0 + (x - i0) * (src(base0 + i1) - l0);
            const double u0 = src(base1 + i0);
            const double upper = u0 + (x - i0) * (src(base1 + i1) - u0);
            // Only channel 0 of a display frame is written; a second channel must keep its
            // content.
            display[static_cast<std::size_t>(c) * w] = static_cast<float>(lower + a * (upper - lower));
            touched = true;
        }
    }
};

struct DisplayCase
{
    const char* name;
    double framesize;
    double position;
    std::size_t tableFrames; // 0: no table attached
    std::size_t tableChannels;
    std::size_t displayFrames;
    std::size_t displayChannels;
    bool changeParametersOnTheWay;
};

const DisplayCase displayCases[] = {
    {"whole frames", 2048.0, 0.37, 8 * 2048, 1, 512, 1, false},
    {"fractional framesize", 1000.37, 0.61, 16384, 1, 512, 1, false},
    {"framesize zero", 0.0, 0.5, 16384, 1, 512, 1, false},
    {"no table", 2048.0, 0.3, 0, 1, 512, 1, false},
    {"short table", 2048.0, 1.0, 300, 1, 7, 1, false},
    {"two-channel table and display", 512.0, 0.77, 4096, 2, 7, 2, false},
    {"display of one element", 2048.0, 0.2, 8 * 2048, 1, 1, 1, false},
    {"display of seven elements", 3.5, 0.9, 64, 1, 7, 1, true},
    {"parameters moving between blocks", 2048.0, 0.0, 8 * 2048, 1, 512, 1, true},
};

void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayCopy : public testing::TestWithParam<DisplayCase>
{
};

TEST_P(DisplayCopy, WritesExactlyWhatTheStepByStepCopyWrites)
{
    const DisplayCase& dc = GetParam();
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 1024);
    AttachedBuffer table, display;
    if (dc.tableFrames > 0)
    {
        table.attach(patch, engine, 10, dc.tableFrames, dc.tableChannels);
        std::mt19937 fill(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (float& s : table.samples)
            s = u(fill);
    }
    display.attach(patch, engine, SoundPatch::displayRef, dc.displayFrames, dc.displayChannels);
    // Copied after attaching, so both displays start with the same content.
    std::vector<float> expected = display.samples;
    ReferenceDisplayCopy reference;

    patch.setParameterValue(PatchParams::framesize, dc.framesize, engine.now);
    patch.setParameterValue(PatchParams::p2_wt_pos, dc.position, engine.now);
    engine.midiAtSample(0, {0x90, 60, 100});

    std::mt19937 rng(11);
    for (int blockNumber = 0; blockNumber < 60; ++blockNumber)
    {
        // Block sizes from 1 to 1024, small ones often so that a copy
        // spans many blocks and requests land mid-copy.
        const int kind = static_cast<int>(rng() % 4);
        const std::size_t n = kind == 0 ? 1 + rng() % 8 : (kind == 1 ? 1024 : 1 + rng() % 1024);
        const int event = static_cast<int>(rng() % 5);
        if (event == 0)
        {
            display.samples[0] = 99.0f; // the editor asks for a copy
            expected[0] = 99.0f;
        }
        else if (event == 1)
        {
            // May also hit the second channel, which the copy has to leave alone.
            const std::size_t k = rng() % display.samples.size();
            display.samples[k] = -3.0f; // the editor scribbles elsewhere
            expected[k] = -3.0f;
        }
        if (dc.changeParametersOnTheWay && blockNumber % 7 == 3)
        {
            // Set before the values are read back below, so the reference and the patch use the
            // same pair for the whole block.
            patch.setParameterValue(PatchParams::p2_wt_pos, (rng() % 1000) / 999.0, engine.now);
            patch.setParameterValue(PatchParams::framesize, 1.0 + (rng() % 40000) / 7.0, engine.now);
        }
        const double fs = patch.getParameterValue(PatchParams::framesize);
        const double pos = patch.getParameterValue(PatchParams::p2_wt_pos);
        // Both flags are cleared so that the comparison after the block speaks for this block
        // alone, including blocks where a finished copy writes nothing.
        patch.getDataRef(SoundPatch::displayRef)->touched = false;
        reference.touched = false;
        engine.block(n);
        reference.run(dc.tableFrames > 0 ? &table.samples : nullptr, dc.tableChannels, expected,
                      dc.displayChannels, fs, pos, n);
        ASSERT_EQ(0, std::memcmp(expected.data(), display.samples.data(), expected.size() * sizeof(float)))
            << "block " << blockNumber << " of " << n << " samples";
        ASSERT_EQ(reference.touched, patch.getDataRef(SoundPatch::displayRef)->touched)
            << "block " << blockNumber;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayCopy, testing::ValuesIn(displayCases),
                         [](const testing::TestParamInfo<DisplayCase>& info)
                         {
                             std::string s;
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s;
                         });

// A table value of exactly 99 at the display's first element reads as a new
// request on the next step: the copy restarts there and stays on element 0
// until the value changes.
TEST(DisplayCopyFlag, ATableValueOfNinetyNineAtTheFirstElementKeepsRestartingTheCopy)
{
    TestEngine engine;
    orvamatic& patch = engine.install(44100.0, 1024);
    AttachedBuffer table, display;
    table.attach(patch, engine, 10, 8 * 2048);
    display.attach(patch, engine, SoundPatch::displayRef, 16);
    fill(table.samples, 1.0f);
    table.samples[0] = 99.0f; // position 0 reads element 0 from sample 0 alone
    patch.setParameterValue(PatchParams::p2_wt_pos, 0.0, engine.now);
    // A copy starts by itself at element 1; 64 samples are enough for the 16 elements, so it can
    // finish before the display is refilled.
    engine.block(64);
    fill(display.samples, -1.0f);
    display.samples[0] = 99.0f;
    engine.block(300);
    EXPECT_EQ(99.0f, display.samples[0]);
    for (std::size_t k = 1; k < 16; ++k)
        EXPECT_EQ(-1.0f, display.samples[k]) << k;

    table.samples[0] = 5.0f; // the copy now runs through
    // The first step still finds 99 and writes 5 to element 0; the next one sees 5 and moves on,
    // so 16 steps fill the display.
    engine.block(300);
    EXPECT_EQ(5.0f, display.samples[0]);
    for (std::size_t k = 1; k < 16; ++k)
        EXPECT_EQ(1.0f, display.samples[k]) << k;
}

} // namespace
