/*
 * Checks how a converter turns flat lists of numbers into a scale and a key map, and the pitches
 * that follow from them. Degrees and period are held in octaves, and the base frequency is the
 * reference frequency lowered by the degree of the reference key.
 */
#include "patch/GlideVoice.h"
#include "patch/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ORVA;

TEST(PitchConverterTuning, EveryConverterHoldsTwelveToneEqualTemperament)
{
    GlideVoice voice;
    for (const PitchConverterTuning& t : voice.converters)
    {
        EXPECT_EQ(12, t.degreeCount());
        ASSERT_EQ(12u, t.degrees().size());
        // The unison is not stored: element 0 is the first step, 1/12, and the last element equals
        // the period.
        for (int k = 1; k <= 11; ++k)
            EXPECT_NEAR(k / 12.0, t.degrees()[k - 1], 1e-15);
        EXPECT_EQ(1.0, t.degrees()[11]);
        EXPECT_EQ(1.0, t.period());
        EXPECT_EQ((std::vector<double>{0, 0, 0, 60, 69, 440}), t.map());
        EXPECT_EQ(60, t.middleNote());
        EXPECT_EQ(69, t.referenceNote());
        EXPECT_EQ(440.0, t.referenceFrequency());
        EXPECT_EQ(0, t.mapSize());
        EXPECT_EQ(12, t.octaveDegree());
        EXPECT_EQ(0u, t.mappingEntryCount());
        // Key 69 lies nine degrees above key 60, so the base is 440 * 2^(-9/12).
        EXPECT_NEAR(261.6255653005986, t.baseFrequency(), 1e-12);
    }
}

TEST(PitchConverterTuning, ScaleTrailerSetsTheReference)
{
    PitchConverterTuning t;
    // Two degrees as pairs: 700, 0 is in cents, 3, 2 is a ratio. Then come reference frequency,
    // reference note and middle note.
    ASSERT_TRUE(t.setScale({2, 700, 0, 3, 2, 432, 57, 48}));
    EXPECT_EQ(2, t.degreeCount());
    EXPECT_NEAR(700.0 / 1200.0, t.degrees()[0], 1e-15);
    EXPECT_NEAR(std::log2(1.5), t.period(), 1e-15);
    EXPECT_EQ(432.0, t.referenceFrequency());
    EXPECT_EQ(57, t.referenceNote());
    EXPECT_EQ(48, t.middleNote());
    EXPECT_EQ(0, t.mapSize());
}

TEST(PitchConverterTuning, RejectedListsChangeNothing)
{
    PitchConverterTuning t;
    t.installDefaultScale();
    const double base = t.baseFrequency();
    EXPECT_FALSE(t.setScale({}));
    // Three degrees need six numbers; four follow the count.
    EXPECT_FALSE(t.setScale({3, 100, 0, 200, 0})); // pairs incomplete
    EXPECT_FALSE(t.setKeyMap({5}));
    EXPECT_FALSE(t.setKeyMap({0, 0, 0, 60, 69}));
    EXPECT_FALSE(t.setKeyMap({-1, 0, 0, 60, 69, 440}));
    EXPECT_FALSE(t.setKeyMap({12, 0, 127, 60, 69, 440})); // a map without its header
    EXPECT_EQ(12, t.degreeCount());
    EXPECT_EQ(base, t.baseFrequency());

    // A map unlike the default, so that the restoring below shows.
    ASSERT_TRUE(t.setKeyMap({0, 1, 2, 62, 69, 442, 12}));
    EXPECT_EQ(62, t.middleNote());
    ASSERT_TRUE(t.setKeyMap({0})); // restores the default map
    EXPECT_EQ((std::vector<double>{0, 0, 0, 60, 69, 440}), t.map());
    EXPECT_NEAR(261.6255653005986, t.baseFrequency(), 1e-12);
}

TEST(PitchConverterTuning, KeyboardMapEntriesPickTheDegree)
{
    PitchConverterTuning t;
    t.installDefaultScale();
    // Five keys per repeat mapped to degrees 0, 2, 4, 7, 9; reference key 3
    // keys above the middle maps to degree 7 (7/12 octave).
    ASSERT_TRUE(t.setKeyMap({5, 0, 127, 60, 63, 440, 12, 0, 2, 4, 7, 9}));
    EXPECT_EQ(5u, t.mappingEntryCount());
    // Key 63 picks entry 3, degree 7, giving about 293.66 Hz.
    EXPECT_NEAR(440.0 * std::exp2(-7.0 / 12.0), t.baseFrequency(), 1e-9);
}
