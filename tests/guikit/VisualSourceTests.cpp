#include "guikit/CanvasLevelSource.h"
#include "guikit/CanvasOscilloscope.h"

#include "support/RunTogether.h"

#include <gtest/gtest.h>

using fenwood::CanvasLevelSource;
using fenwood::CanvasOscilloscope;

namespace
{
/** A block whose channel c, sample i holds f(c, i). */
template <typename F>
juce::AudioBuffer<float> makeBlock(int channels, int samples, F f)
{
    juce::AudioBuffer<float> block(channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            block.setSample(c, i, f(c, i));

    return block;
}

juce::AudioBuffer<float> constantBlock(int channels, int samples, float value)
{
    return makeBlock(channels, samples, [value](int, int) { return value; });
}

std::vector<juce::Point<float>> pointsOf(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it(path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            points.push_back({it.x1, it.y1});

    return points;
}

/** An oscilloscope at a sample rate of 100, so its ring holds 100 samples, written up to position. */
std::unique_ptr<CanvasOscilloscope> scopeAt(int position, int channel = 0)
{
    auto scope = std::make_unique<CanvasOscilloscope>(channel);
    scope->prepareToPlay(100.0, 16);

    if (position > 0)
        scope->pushSamples(constantBlock(juce::jmax(1, channel + 1), position, 0.0f));

    EXPECT_EQ(scope->getWritePosition(), position);
    return scope;
}
} // namespace

TEST(CanvasOscilloscope, PlacesBlocksInTheRingAndWrapsThem)
{
    struct Case
    {
        int position, blockLength, expectedPosition;
    };

    // Within the room, exactly the room, past the room, and longer than the whole ring.
    for (const Case c : {Case{0, 10, 10}, Case{90, 10, 0}, Case{95, 10, 5}, Case{30, 250, 80}})
    {
        SCOPED_TRACE(testing::Message() << "position " << c.position << ", block " << c.blockLength);
        auto scope = scopeAt(c.position);
        const auto before = juce::Time::currentTimeMillis();
        scope->pushSamples(makeBlock(1, c.blockLength, [](int, int i) { return (float)(i + 1); }));

        EXPECT_EQ(scope->getWritePosition(), c.expectedPosition);
        EXPECT_GE(scope->lastDataUpdate.load(), before);

        // Sample i of the block sits at (position + i) mod 100, for the last 100 samples of the block.
        const auto& ring = scope->getSignalRing();
        for (int i = juce::jmax(0, c.blockLength - 100); i < c.blockLength; ++i)
            ASSERT_EQ(ring.getSample(0, (c.position + i) % 100), (float)(i + 1)) << "block sample " << i;
    }
}

TEST(CanvasOscilloscope, KeepsTheLastSecondOfATwoSecondBlock)
{
    CanvasOscilloscope scope(0);
    scope.setSyncChannel(1);
    scope.prepareToPlay(48000.0, 512);
    ASSERT_EQ(scope.getRingSize(), 48000);

    scope.pushSamples(constantBlock(2, 100, 0.0f));
    const auto block = makeBlock(2, 96000, [](int c, int i) { return c == 0 ? (float)i : -(float)i; });
    scope.pushSamples(block);

    EXPECT_EQ(scope.getWritePosition(), 100);
    const auto& signal = scope.getSignalRing();
    const auto& sync = scope.getSyncRing();

    for (int i = 48000; i < 96000; ++i)
    {
        ASSERT_EQ(signal.getSample(0, (100 + i) % 48000), (float)i);
        ASSERT_EQ(sync.getSample(0, (100 + i) % 48000), -(float)i);
    }

    // A window as long as the drawing can ask for stays inside the ring as well.
    scope.setTimeWindow(2.0);
    juce::Path path, filled;
    scope.createPaths(path, filled, {0.0f, 0.0f, 400.0f, 200.0f});
    EXPECT_EQ(pointsOf(path).size(), 47999u);
}

TEST(CanvasOscilloscope, IgnoresBlocksItCannotTake)
{
    CanvasOscilloscope unprepared(0);
    unprepared.pushSamples(constantBlock(1, 64, 1.0f));
    EXPECT_EQ(unprepared.getWritePosition(), 0);
    EXPECT_EQ(unprepared.lastDataUpdate.load(), 0);

    // A channel the block does not have.
    auto scope = scopeAt(0, 3);
    scope->pushSamples(constantBlock(2, 10, 1.0f));
    EXPECT_EQ(scope->getWritePosition(), 0);

    // A block without channels.
    scope->pushSamples(juce::AudioBuffer<float>(0, 10));
    EXPECT_EQ(scope->getWritePosition(), 0);
}

TEST(CanvasOscilloscope, AveragesAllInputsWithoutAChannel)
{
    auto scope = scopeAt(0, -1);
    scope->pushSamples(makeBlock(2, 4, [](int c, int i) { return c == 0 ? 1.0f : (float)i; }));
    const auto& ring = scope->getSignalRing();

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(ring.getSample(0, i), (1.0f + (float)i) / 2.0f);
}

TEST(CanvasOscilloscope, SyncModeTakesChannelsZeroAndOneAndSurvivesAMissingSyncChannel)
{
    auto scope = scopeAt(95, 5); // the channel number plays no part in sync mode...
    scope->setSyncChannel(7);    // ...nor does the sync channel's number
    scope->pushSamples(makeBlock(2, 10, [](int c, int i) { return c == 0 ? 0.5f : (float)i; }));

    EXPECT_EQ(scope->getWritePosition(), 5);
    EXPECT_FLOAT_EQ(scope->getSignalRing().getSample(0, 97), 0.5f);
    EXPECT_FLOAT_EQ(scope->getSyncRing().getSample(0, 97), 2.0f);
    EXPECT_FLOAT_EQ(scope->getSyncRing().getSample(0, 4), 9.0f);

    // One channel only: the signal is written and the sync signal counts as silent.
    scope->pushSamples(constantBlock(1, 10, 0.25f));
    EXPECT_EQ(scope->getWritePosition(), 15);
    EXPECT_FLOAT_EQ(scope->getSignalRing().getSample(0, 5), 0.25f);
    EXPECT_FLOAT_EQ(scope->getSyncRing().getSample(0, 5), 0.0f);
}

TEST(CanvasOscilloscope, DrawsTheWindowAfterTheLastRisingZeroCrossing)
{
    // 1000 Hz: a ring of 1000 samples, a 10-sample window (9 points), a trigger budget of 49 steps.
    const juce::Rectangle<float> bounds{0.0f, 0.0f, 90.0f, 200.0f};
    auto yOf = [](float v) { return 200.0f - (v + 1.0f) * 100.0f; };

    struct Case
    {
        const char* name;
        std::function<float(int)> signal;
        int expectedStart;
    };

    const Case cases[] = {
        // Window start 991; the last sample at or below zero before the rise at 960 is 959.
        {"rising edge", [](int i) { return i < 960 ? -0.5f : (float)i / 1000.0f; }, 959},
        {"always positive", [](int i) { return 0.1f + (float)i / 2000.0f; }, 942},
        {"never positive", [](int i) { return -1.0f + (float)i / 2000.0f; }, 942},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CanvasOscilloscope scope(0);
        scope.setTimeWindow(0.01);
        scope.prepareToPlay(1000.0, 64);
        scope.pushSamples(makeBlock(1, 1000, [&](int, int i) { return c.signal(i); }));
        ASSERT_EQ(scope.getWritePosition(), 0);

        juce::Path path, filled;
        scope.createPaths(path, filled, bounds);
        const auto points = pointsOf(path);
        ASSERT_EQ(points.size(), 9u);

        for (int i = 0; i < 9; ++i)
        {
            EXPECT_FLOAT_EQ(points[(size_t)i].x, 10.0f * (float)i);
            EXPECT_FLOAT_EQ(points[(size_t)i].y, yOf(c.signal(c.expectedStart + i))) << "point " << i;
        }

        // The filled path closes the line along the bottom edge.
        const auto outline = pointsOf(filled);
        ASSERT_EQ(outline.size(), 11u);
        EXPECT_EQ(outline[9], juce::Point<float>(90.0f, 200.0f));
        EXPECT_EQ(outline[10], juce::Point<float>(0.0f, 200.0f));
    }
}

TEST(CanvasOscilloscope, DrawsNothingBeforePrepareAndStaysInsideTheRingAtTheEdges)
{
    CanvasOscilloscope scope(0);
    juce::Path path, filled;
    path.addRectangle(1.0f, 2.0f, 3.0f, 4.0f);
    const auto untouched = path;
    scope.createPaths(path, filled, {0.0f, 0.0f, 100.0f, 100.0f});
    EXPECT_EQ(path, untouched);
    EXPECT_TRUE(filled.isEmpty());

    // An empty window with the write position on the ring's last index starts back at index 0.
    scope.prepareToPlay(1000.0, 64);
    scope.pushSamples(makeBlock(1, 999, [](int, int i) { return (float)i / 1000.0f; }));
    ASSERT_EQ(scope.getWritePosition(), 999);
    scope.setTimeWindow(0.0);
    scope.createPaths(path, filled, {0.0f, 0.0f, 100.0f, 100.0f});
    EXPECT_EQ(pointsOf(path).size(), 1u);

    scope.setTimeWindow(-1.0);
    scope.createPaths(path, filled, {0.0f, 0.0f, 100.0f, 100.0f});
    EXPECT_EQ(pointsOf(path).size(), 1u);
}

// The audio thread fills the rings while the editor draws from them, as the processor and the plot
// component do: every drawn point must come from a whole sample.
TEST(CanvasOscilloscope, DrawsWhileTheAudioThreadWritesTheRings)
{
    CanvasOscilloscope scope(0);
    scope.setSyncChannel(1);
    scope.setTimeWindow(0.04);
    scope.prepareToPlay(4800.0, 64);
    const auto block = makeBlock(2, 64,
                                 [](int c, int i)
                                 {
                                     const float wave = 0.9f * std::sin(0.3f * (float)i);
                                     return c == 0 ? wave : (wave > 0.0f ? 1.0f : -1.0f);
                                 });
    const juce::Rectangle<float> bounds{0.0f, 0.0f, 300.0f, 100.0f};
    int wrongPointCounts = 0;
    int strayPoints = 0;

    testsupport::runTogether(
        200, [&] { scope.pushSamples(block); },
        [&]
        {
            juce::Path path, filled;
            scope.createPaths(path, filled, bounds);
            const auto points = pointsOf(path);
            // 192 samples in the window, drawn as 191 points, each inside the bounds.
            if (points.size() != 191)
                ++wrongPointCounts;
            for (const auto& point : points)
                if (!bounds.contains(point))
                    ++strayPoints;
        });

    EXPECT_EQ(wrongPointCounts, 0);
    EXPECT_EQ(strayPoints, 0);
}

TEST(CanvasLevelSource, HoldTimeIsRoundedHalfToEven)
{
    CanvasLevelSource source;
    EXPECT_EQ(source.getHoldSamples(), 22050);

    struct Case
    {
        int holdMs;
        double sampleRate;
        int expected;
    };

    for (const Case c :
         {Case{500, 44100.0, 22050}, Case{1, 2500.0, 2}, Case{1, 3500.0, 4}, Case{0, 48000.0, 0}})
    {
        source.setupSource(2, c.sampleRate, c.holdMs);
        EXPECT_EQ(source.getHoldSamples(), c.expected) << c.holdMs << " ms at " << c.sampleRate;
    }
}

TEST(CanvasLevelSource, SettingUpAgainKeepsTheChannelsThatRemain)
{
    CanvasLevelSource source;
    source.pushSamples(constantBlock(2, 16, 0.5f)); // no channels yet: nothing happens
    EXPECT_EQ(source.getNumChannels(), 0);
    EXPECT_EQ(source.getChannel(0), nullptr);

    source.setupSource(1, 48000.0, 500);
    source.pushSamples(constantBlock(2, 16, 0.5f)); // the second channel has no record
    source.setupSource(3, 48000.0, 500);

    ASSERT_EQ(source.getNumChannels(), 3);
    EXPECT_FLOAT_EQ(source.getChannel(0)->peak.load(), 0.5f);
    EXPECT_FLOAT_EQ(source.getChannel(1)->peak.load(), 0.0f);
    EXPECT_FLOAT_EQ(source.getChannel(2)->rms.load(), 0.0f);
    EXPECT_EQ(source.getChannel(3), nullptr);

    source.setupSource(1000, 48000.0, 500);
    EXPECT_EQ(source.getNumChannels(), CanvasLevelSource::maxChannels);
}

TEST(CanvasLevelSource, ThePeakIsTheLargestMagnitudeWhereverItLies)
{
    // Lengths around the sixteen samples read at a time, the loudest sample first, inside and last, and of
    // either sign.
    for (const int length : {1, 3, 15, 16, 17, 31, 64, 100})
        for (const int at : {0, length / 2, length - 1})
            for (const float loudest : {0.75f, -0.75f})
            {
                SCOPED_TRACE(testing::Message()
                             << length << " samples, loudest at " << at << ": " << loudest);
                CanvasLevelSource source;
                source.setupSource(1, 48000.0, 0);
                source.pushSamples(makeBlock(
                    1, length, [&](int, int i) { return i == at ? loudest : (i % 2 == 0 ? 0.25f : -0.5f); }));
                EXPECT_EQ(source.getChannel(0)->peak.load(), 0.75f);
            }
}

TEST(CanvasLevelSource, PeakIsHeldAndRmsDecaysPerBlock)
{
    CanvasLevelSource source;
    source.setupSource(1, 1000.0, 100); // hold of 100 samples
    auto level = [&]
    { return std::make_pair(source.getChannel(0)->peak.load(), source.getChannel(0)->rms.load()); };

    source.pushSamples(makeBlock(1, 64, [](int, int i) { return i % 2 == 0 ? 0.8f : -0.8f; }));
    EXPECT_FLOAT_EQ(level().first, 0.8f);
    EXPECT_FLOAT_EQ(level().second, 0.8f);

    juce::AudioBuffer<float> silent(1, 64);
    silent.clear();

    source.pushSamples(silent); // 36 samples of hold left
    EXPECT_FLOAT_EQ(level().first, 0.8f);
    EXPECT_FLOAT_EQ(level().second, 0.8f * 0.9f);

    source.pushSamples(silent); // hold ran out
    EXPECT_FLOAT_EQ(level().first, 0.0f);
    EXPECT_FLOAT_EQ(level().second, 0.8f * 0.9f * 0.9f);

    // Once the hold has run out, every quieter block's peak replaces the stored one.
    source.pushSamples(constantBlock(1, 64, 0.7f));
    source.pushSamples(constantBlock(1, 64, 0.5f));
    EXPECT_FLOAT_EQ(level().first, 0.7f);
    source.pushSamples(constantBlock(1, 64, 0.5f));
    EXPECT_FLOAT_EQ(level().first, 0.5f);
    source.pushSamples(constantBlock(1, 8, 0.4f));
    EXPECT_FLOAT_EQ(level().first, 0.4f);

    // A block as loud as the held peak restarts the hold.
    source.pushSamples(constantBlock(1, 64, 0.6f));
    source.pushSamples(constantBlock(1, 64, 0.1f));
    source.pushSamples(constantBlock(1, 64, 0.6f));
    source.pushSamples(constantBlock(1, 64, 0.1f));
    EXPECT_FLOAT_EQ(level().first, 0.6f);
}

TEST(CanvasLevelSource, WithoutHoldTheFirstQuieterBlockReplacesThePeak)
{
    CanvasLevelSource source;
    source.setupSource(1, 48000.0, 0);
    source.pushSamples(constantBlock(1, 32, 0.9f));
    source.pushSamples(constantBlock(1, 32, 0.4f));
    EXPECT_FLOAT_EQ(source.getChannel(0)->peak.load(), 0.4f);
}

TEST(CanvasOscilloscope, AConstantSignalStopsMovingTheUpdateTimeOnceTheDrawnTraceIsFlat)
{
    // At 1000 Hz with a 40 ms window a drawing reaches back 40 + 50 samples (the trigger search), nine
    // blocks of ten. The sync signal keeps running, as the patch's does in silence.
    CanvasOscilloscope scope(0);
    scope.setTimeWindow(0.04);
    scope.setSyncChannel(1);
    scope.prepareToPlay(1000.0, 10);

    /** Pushes a block of ten samples of the value and answers whether the update time moved. */
    const auto pushMoves = [&scope](float value)
    {
        scope.lastDataUpdate.store(0);
        scope.pushSamples(
            makeBlock(2, 10, [value](int c, int i) { return c == 0 ? value : (i < 5 ? 1.0f : -1.0f); }));
        return scope.lastDataUpdate.load() != 0;
    };

    /** The blocks of the value pushed before one no longer moved the update time (at most 20). */
    const auto blocksUntilStill = [&pushMoves](float value)
    {
        int moved = 0;
        while (moved < 20 && pushMoves(value))
            ++moved;
        return moved;
    };

    EXPECT_TRUE(pushMoves(0.5f));
    EXPECT_EQ(blocksUntilStill(0.0f), 9) << "silence, until the sound is out of reach";

    juce::Path flat, fill;
    scope.createPaths(flat, fill, {0.0f, 0.0f, 100.0f, 50.0f});

    for (const float quiet : {0.0f, 1.0e-7f, -1.0e-7f, 0.0f})
    {
        EXPECT_FALSE(pushMoves(quiet)) << quiet;
        juce::Path again;
        scope.createPaths(again, fill, {0.0f, 0.0f, 100.0f, 50.0f});
        const auto drawn = pointsOf(again), before = pointsOf(flat);
        ASSERT_EQ(drawn.size(), before.size());

        for (size_t i = 0; i < drawn.size(); ++i)
            ASSERT_LT(drawn[i].getDistanceFrom(before[i]), 0.001f) << "the same flat trace, point " << i;
    }

    EXPECT_EQ(blocksUntilStill(-1.44e-5f), 9) << "a constant offset is a flat line too, once in reach";
    EXPECT_TRUE(pushMoves(0.01f)) << "sound again";
    EXPECT_EQ(blocksUntilStill(0.0f), 9);

    scope.prepareToPlay(1000.0, 10);
    EXPECT_TRUE(pushMoves(0.0f)) << "a new ring: the trace drawn before may not be the flat one";
}
