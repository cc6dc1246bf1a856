/*
 * Feeds a TransportCache a run of host positions and collects the events it passes to a callback,
 * to pin down when something is sent. A value equal to the last one gives no event; a changed one
 * gives an event stamped with the time passed to that update.
 */
#include "plugin/TransportCache.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct Recorder
{
    std::vector<ORVA::EventVariant> events;

    // Callers pass the recorder through std::ref, because a copy would collect the events and
    // leave the test's own list empty.
    void operator()(ORVA::EventVariant event) { events.push_back(std::move(event)); }

    template <typename T>
    int count() const
    {
        int n = 0;
        for (auto& e : events)
            n += std::holds_alternative<T>(e) ? 1 : 0;
        return n;
    }
};

// Only tempo and playing state are set. Time signature and beat position stay unreported, so they
// cannot add events to the counts.
juce::AudioPlayHead::PositionInfo position(double bpm, bool playing = false)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(bpm);
    info.setIsPlaying(playing);
    return info;
}
} // namespace

TEST(TransportCache, TempoIsSentOnceAndAgainOnlyOnChange)
{
    TransportCache cache;
    Recorder sent;

    // The blocks start at 0, 10 and so on up to 90 with the same tempo, so just the first one
    // sends, which is why the event time is 0.
    for (int block = 0; block < 10; ++block)
        cache.update(position(120.0), block * 10.0, std::ref(sent));

    ASSERT_EQ(sent.events.size(), 1u);
    const auto& tempo = std::get<ORVA::TempoEvent>(sent.events[0]);
    EXPECT_EQ(tempo.tempo, 120.0);
    EXPECT_EQ(tempo.time, 0.0);

    cache.update(position(121.0), 100.0, std::ref(sent));
    cache.update(position(121.0), 110.0, std::ref(sent));
    ASSERT_EQ(sent.count<ORVA::TempoEvent>(), 2);
    EXPECT_EQ(std::get<ORVA::TempoEvent>(sent.events[1]).time, 100.0);
}

TEST(TransportCache, OnlyReportedAndChangedValuesAreSent)
{
    TransportCache cache;
    Recorder sent;

    cache.update({}, 0.0, std::ref(sent));                                  // no position at all
    cache.update(juce::AudioPlayHead::PositionInfo{}, 0.0, std::ref(sent)); // nothing reported, not playing
    EXPECT_TRUE(sent.events.empty());

    // NaN compares unequal even to itself, so a plain test for change would send it in every
    // block. It has to be dropped before that comparison.
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(std::numeric_limits<double>::quiet_NaN());
    info.setPpqPosition(std::numeric_limits<double>::quiet_NaN());
    cache.update(info, 0.0, std::ref(sent));
    EXPECT_TRUE(sent.events.empty());

    info.setBpm(90.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
    info.setPpqPosition(0.0);
    info.setIsPlaying(true);
    cache.update(info, 5.0, std::ref(sent));

    ASSERT_EQ(sent.events.size(), 4u);
    EXPECT_EQ(std::get<ORVA::TempoEvent>(sent.events[0]).tempo, 90.0);
    const auto& signature = std::get<ORVA::TimeSignatureEvent>(sent.events[1]);
    EXPECT_EQ(signature.numerator, 3);
    EXPECT_EQ(signature.denominator, 4);
    EXPECT_EQ(std::get<ORVA::BeatTimeEvent>(sent.events[2]).beatTime, 0.0);
    EXPECT_EQ(std::get<ORVA::TransportEvent>(sent.events[3]).state, 1);
    for (auto& e : sent.events)
        EXPECT_EQ(ORVA::getEventTime(e), 5.0);

    // Tempo and signature are as before, so this update adds two events, beat time and transport,
    // to the four already recorded.
    info.setPpqPosition(0.5);
    info.setIsPlaying(false);
    cache.update(info, 6.0, std::ref(sent));
    ASSERT_EQ(sent.events.size(), 6u);
    EXPECT_EQ(std::get<ORVA::BeatTimeEvent>(sent.events[4]).beatTime, 0.5);
    EXPECT_EQ(std::get<ORVA::TransportEvent>(sent.events[5]).state, 0);
}

TEST(TransportCache, AHostThatNeverPlaysSendsNoTransportEvent)
{
    TransportCache cache;
    Recorder sent;

    // The cache starts out as not playing, so a first report of false is no change.
    for (int block = 0; block < 5; ++block)
        cache.update(position(120.0, false), block, std::ref(sent));

    EXPECT_EQ(sent.count<ORVA::TransportEvent>(), 0);
}
