/*
 * Tests the animation classes from the bottom up: the easing curves as plain functions of 0 to 1,
 * single animators, sequences of them, and the updaters that advance them. Except in the last
 * test, time is a number passed to update, so the exact values and their order can be compared. An
 * animator does nothing until start is called, and its next update becomes time zero. A shared
 * recorder collects what the callbacks report, which shows missing and repeated calls as well as
 * wrong values.
 */
#include "gui/behaviour/animation/Animation.h"
#include "guikit/GuikitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace velkor::animation;

namespace
{
/** Everything an animation reports, in order. */
struct Recorder
{
    // One entry per reported value; a run of some length begins with 0, from the update that fixes
    // its start time.
    std::vector<float> values;
    // Counted rather than flagged, so a callback that comes twice is noticed.
    int starts = 0;
    int completions = 0;

    // Adds the three callbacks and returns the builder, ready for build. The callbacks keep a
    // pointer to this recorder, so it must stay where it is and outlive the animator's last
    // update.
    ValueAnimatorBuilder attach(ValueAnimatorBuilder builder)
    {
        return builder.withOnStartCallback([this] { ++starts; })
            .withValueChangedCallback([this](float v) { values.push_back(v); })
            .withOnCompleteCallback([this] { ++completions; });
    }
};
} // namespace

// The bounce and the spring at points worked out by hand from their curves: the bounce's first fall, a
// bounce's parabola and a late bounce, also with none and with one bounce; the spring before and inside its
// closing range.
TEST(Easings, BounceAndSpringTakeTheirValuesOnTheirCurves)
{
    struct Point
    {
        const char* what;
        Easings::Easing easing;
        float at;
        double expected;
    };

    // The plainest row to check by hand is the one without bounces: the fall fills the whole
    // range, and 0.5 squared is 0.25. A negative count has to give the same. The last two rows
    // share the point 0.9 and show what the closing range does: with it the spring stands at
    // 1.01329, without it still at 1.02077.
    const Point points[] = {
        {"bounce 4, falling", Easings::createBounce(4), 0.1f, 0.19524},
        {"bounce 3, in a bounce", Easings::createBounce(3), 0.5f, 0.64006},
        {"bounce 4, last bounce", Easings::createBounce(4), 0.9f, 0.99763},
        {"bounce 0, the fall alone", Easings::createBounce(0), 0.5f, 0.25},
        {"bounce -2, as none", Easings::createBounce(-2), 0.5f, 0.25},
        {"bounce 1, its top", Easings::createBounce(1), 0.5f, 0.52361},
        {"spring, swinging", Easings::createSpring(), 0.1f, 1.22893},
        {"spring, swinging later", Easings::createSpring(), 0.5f, 1.22313},
        {"spring, drawn onto 1", Easings::createSpring(), 0.8f, 1.07046},
        {"spring, nearly there", Easings::createSpring(), 0.9f, 1.01329},
        {"spring, no range", Easings::createSpring(SpringEasingOptions().withExtraAttenuationRange(0.0f)),
         0.9f, 1.02077},
    };

    // The expected values are rounded to five decimals, and the tolerance leaves room for that and
    // for float arithmetic.
    for (const auto& p : points)
        EXPECT_NEAR(p.easing(p.at), p.expected, 2e-4) << p.what;
}

TEST(Easings, EndsAreExactAndTheCurvesKeepTheirShape)
{
    const std::vector<std::pair<const char*, Easings::Easing>> all = {
        {"linear", Easings::createLinear()},
        {"ease", Easings::createCubicBezier(0.25f, 0.1f, 0.25f, 1.0f)},
        {"easeIn", Easings::createCubicBezier(0.42f, 0.0f, 1.0f, 1.0f)},
        {"easeOut", Easings::createCubicBezier(0.0f, 0.0f, 0.58f, 1.0f)},
        {"easeInOut", Easings::createCubicBezier(0.42f, 0.0f, 0.58f, 1.0f)},
        {"easeOutBack", Easings::createCubicBezier(0.34f, 1.56f, 0.64f, 1.0f)},
        {"bounce 4", Easings::createBounce(4)},
        {"bounce 0", Easings::createBounce(0)},
        {"bounce -3", Easings::createBounce(-3)},
        {"spring", Easings::createSpring()},
    };

    for (const auto& [name, easing] : all)
    {
        SCOPED_TRACE(name);
        // Exact equality is meant: an animation has to begin at its start value and stop on its
        // end value, not merely near them.
        EXPECT_EQ(easing(0.0f), 0.0f);
        EXPECT_EQ(easing(1.0f), 1.0f);

        // Checked here because the search for a peak below would miss a NaN: std::max keeps its
        // first argument when the comparison with the second is false.
        for (int i = 0; i <= 1000; ++i)
            ASSERT_TRUE(std::isfinite(easing((float)i / 1000.0f))) << i;
    }

    // Reference values of the web's timing functions of the same control points.
    struct Point
    {
        float x1, y1, x2, y2, at, expected;
    };

    // Mirroring gives a cross-check: easeOut at 0.5 is 1 minus easeIn at 0.5, 1 - 0.3153568 =
    // 0.6846432.
    const Point points[] = {
        {0.25f, 0.1f, 0.25f, 1.0f, 0.5f, 0.8024034f},  // ease
        {0.25f, 0.1f, 0.25f, 1.0f, 0.25f, 0.4085575f}, // ease
        {0.42f, 0.0f, 1.0f, 1.0f, 0.5f, 0.3153568f},   // easeIn
        {0.0f, 0.0f, 0.58f, 1.0f, 0.5f, 0.6846432f},   // easeOut, easeIn mirrored
        {0.42f, 0.0f, 0.58f, 1.0f, 0.5f, 0.5f},        // easeInOut, symmetric
        {0.42f, 0.0f, 0.58f, 1.0f, 0.25f, 0.1291242f}, // easeInOut
    };

    for (const auto& p : points)
        EXPECT_NEAR(Easings::createCubicBezier(p.x1, p.y1, p.x2, p.y2)(p.at), p.expected, 1e-3)
            << p.x1 << " " << p.y1 << " " << p.x2 << " " << p.y2 << " at " << p.at;

    // The highest of 1001 evenly spaced samples, both ends included. As the ends are exactly 1, a
    // result above 1 means the curve overshoots in between.
    auto peak = [](const Easings::Easing& easing)
    {
        float highest = 0.0f;
        for (int i = 0; i <= 1000; ++i)
            highest = std::max(highest, easing((float)i / 1000.0f));
        return highest;
    };

    EXPECT_GT(peak(Easings::createCubicBezier(0.34f, 1.56f, 0.64f, 1.0f)), 1.05f);
    EXPECT_GT(peak(Easings::createSpring()), 1.05f);
    // A bounce turns back at 1 instead of passing it, unlike the two curves above.
    EXPECT_LE(peak(Easings::createBounce(4)), 1.0f);

    // Four bounces: after its first landing the curve rises off 1 and falls back four times, each time less.
    auto bounce = Easings::createBounce(4);
    std::vector<float> tops;
    // Runs from 1 to 8999 so that both neighbours stay within 0 to 1.
    for (int i = 1; i < 9000; ++i)
    {
        const float before = bounce((float)(i - 1) / 9000.0f), here = bounce((float)i / 9000.0f),
                    after = bounce((float)(i + 1) / 9000.0f);
        // A bounce's top is a low point of the curve, since the landings are at 1; its height is
        // the distance from 1. Strict on one side only, so a low point spread over two equal
        // samples is counted once, at the first of them.
        if (here < before && here <= after)
            tops.push_back(1.0f - here);
    }
    ASSERT_EQ(tops.size(), 4u);
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_LT(tops[i], tops[i - 1]);
}

// With 100 ms from a start at 1000, the updates at 1025 and 1050 give 0.25 and 0.5. The one at
// 1137 is 37 ms late and still reports 1, and the one at 1200 adds nothing.
TEST(ValueAnimator, ReportsEasedProgressFromStartToExactlyTheEnd)
{
    Recorder r;
    auto animator =
        r.attach(ValueAnimatorBuilder().withDurationMs(100).withEasing(Easings::createLinear())).build();

    EXPECT_EQ(animator.update(0.0), Animator::Status::idle) << "nothing happens before start";
    EXPECT_TRUE(r.values.empty());

    animator.start();
    EXPECT_EQ(animator.update(1000.0), Animator::Status::inProgress); // fixes the start time
    EXPECT_EQ(r.starts, 1);
    animator.update(1025.0);
    animator.update(1050.0);
    EXPECT_FALSE(animator.isComplete());
    EXPECT_EQ(animator.update(1137.0), Animator::Status::finished); // overshooting the end stops at it
    animator.update(1200.0);

    // Compared without a tolerance, as 0.25 and 0.5 have exact binary values and the easing is
    // linear.
    EXPECT_EQ(r.values, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(animator.isComplete());

    // The last step is the easing of exactly 1, even for an easing that overshoots on the way.
    Recorder back;
    auto overshooting = back.attach(ValueAnimatorBuilder().withDurationMs(10).withEasing(
                                        Easings::createCubicBezier(0.34f, 1.56f, 0.64f, 1.0f)))
                            .build();
    overshooting.start();
    // Updates at 0, 3, 6 and 9 ms see the curve above 1 on its way; the one at 10 after the loop
    // ends it.
    for (double t = 0.0; t <= 10.0; t += 3.0)
        overshooting.update(t);
    overshooting.update(10.0);
    // Taking the last or the largest element of an empty vector is undefined, so the test stops
    // here if nothing was reported.
    ASSERT_FALSE(back.values.empty());
    EXPECT_EQ(back.values.back(), 1.0f);
    EXPECT_GT(*std::max_element(back.values.begin(), back.values.end()), 1.0f);
}

// Start, value and completion all fall into one update. The only value is 1, with no 0 before it,
// and a negative duration reads back as 0.
TEST(ValueAnimator, ZeroOrNegativeDurationEndsAtTheFirstUpdate)
{
    for (double duration : {0.0, -50.0})
    {
        SCOPED_TRACE(duration);
        Recorder r;
        auto animator = r.attach(ValueAnimatorBuilder().withDurationMs(duration)).build();
        animator.start();
        EXPECT_EQ(animator.update(5.0), Animator::Status::finished);
        EXPECT_EQ(r.values, std::vector<float>{1.0f});
        EXPECT_EQ(r.starts, 1);
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(animator.getDurationMs(), 0.0);
    }
}

TEST(ValueAnimator, CompleteEndsAtTheNextUpdateAndStartRestarts)
{
    Recorder r;
    auto animator = r.attach(ValueAnimatorBuilder().withDurationMs(100)).build();
    animator.start();
    animator.update(0.0);
    animator.update(30.0);
    // Only marks the animation to end: no value is reported and it isn't complete until the next
    // update, which jumps from 30 ms of 100 straight to 1.
    animator.complete();
    EXPECT_FALSE(animator.isComplete());
    EXPECT_EQ(animator.update(31.0), Animator::Status::finished);
    EXPECT_EQ(r.values.back(), 1.0f);
    EXPECT_EQ(r.completions, 1);

    // A restart forgets the old start time. The update at 500 becomes the new zero, so 550 is
    // halfway.
    animator.start();
    animator.update(500.0);
    animator.update(550.0);
    EXPECT_EQ(r.starts, 2);
    EXPECT_EQ(r.values.back(), 0.5f);
}

// Checks that a part begins when the one before it should have ended, not at the update that
// happens to notice it.
TEST(AnimatorSet, PartPausePartWithExactTimingUnderCoarseUpdates)
{
    std::vector<std::pair<char, float>> log;
    bool running = false;
    std::vector<bool> runningAt;

    // Both parts share the running flag and the log. The name is captured by value because it is a
    // parameter of this lambda and gone by the time the callback runs.
    auto part = [&](char name, double duration)
    {
        return ValueAnimatorBuilder()
            .withDurationMs(duration)
            .withOnStartCallback([&] { running = true; })
            .withOnCompleteCallback([&] { running = false; })
            .withValueChangedCallback([&log, name](float v) { log.emplace_back(name, v); })
            .build();
    };

    auto sequence = AnimatorSetBuilder(part('a', 100)).followedBy(50.0).followedBy(part('b', 100)).build();
    EXPECT_EQ(sequence.getDurationMs(), 250.0);
    sequence.start();

    // a: 0..100, pause 100..150, b: 150..250.
    for (double t : {0.0, 50.0, 120.0, 140.0, 175.0, 260.0})
    {
        sequence.update(t);
        // Sampled after each update, so it shows the state in which that update left the sequence.
        runningAt.push_back(running);
    }

    // The update at 120 ends a, and 140 falls into the pause and reports nothing. The one at 175
    // starts b and reports both 0 and (175 - 150) / 100 = 0.25; counted from 175 itself, b would
    // still stand at 0.
    const std::vector<std::pair<char, float>> expected = {{'a', 0.0f}, {'a', 0.5f},  {'a', 1.0f},
                                                          {'b', 0.0f}, {'b', 0.25f}, {'b', 1.0f}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(runningAt, (std::vector<bool>{true, true, false, false, true, false}))
        << "nothing runs during the pause";
    EXPECT_TRUE(sequence.isComplete());

    // One update far past the end plays every part through to its end, in order.
    log.clear();
    sequence.start();
    // Fixes the new start at 1000, so the next update comes 4000 ms into a sequence of 250.
    sequence.update(1000.0);
    sequence.update(5000.0);
    EXPECT_EQ(log, (std::vector<std::pair<char, float>>{{'a', 0.0f}, {'a', 1.0f}, {'b', 0.0f}, {'b', 1.0f}}));
}

// The updater doesn't keep an animator alive: whoever starts one has to hold on to it until it
// ends.
TEST(AnimatorUpdater, DropsFinishedAndReleasedAnimatorsAndLetsCallbacksReplaceThem)
{
    AnimatorUpdater updater;
    Recorder first, second;
    auto a = first.attach(ValueAnimatorBuilder().withDurationMs(100)).build();
    // Held in an optional so that the test can let go of its only handle in the middle of the run.
    std::optional<Animator> b = second.attach(ValueAnimatorBuilder().withDurationMs(100)).build();

    updater.addAnimator(a);
    // Held twice, it would be advanced twice per update and report its values in pairs.
    updater.addAnimator(a); // once only
    updater.addAnimator(*b);
    a.start();
    b->start();
    updater.update(0.0);
    updater.update(50.0);
    EXPECT_EQ(first.values, (std::vector<float>{0.0f, 0.5f}));

    // A released animation advances no further and never completes.
    b.reset();
    updater.update(100.0);
    EXPECT_EQ(second.values, (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(second.completions, 0);
    EXPECT_EQ(first.completions, 1);

    // A finished animation has left the updater: restarting it alone does not bring it back.
    a.start();
    updater.update(150.0);
    // The three values are 0, 0.5 and the closing 1; a fourth would mean the restarted animation
    // was still being advanced.
    EXPECT_EQ(first.values.size(), 3u);

    // A removed one is not advanced either.
    updater.addAnimator(a);
    updater.removeAnimator(a);
    updater.update(200.0);
    EXPECT_EQ(first.values.size(), 3u);

    // A completion callback may hand the updater a new animation; it runs from the next update.
    Recorder follower;
    // Declared outside the callback, since the updater alone wouldn't keep it alive after the
    // callback returns.
    auto next = follower.attach(ValueAnimatorBuilder().withDurationMs(10)).build();
    auto chain = ValueAnimatorBuilder()
                     .withDurationMs(10)
                     .withOnCompleteCallback(
                         [&]
                         {
                             updater.addAnimator(next);
                             next.start();
                         })
                     .build();
    updater.addAnimator(chain);
    chain.start();
    updater.update(300.0);
    // Ends the chain, whose callback adds to the updater while that is in the middle of its
    // update. The newcomer isn't advanced in the same pass: 311 fixes its start and 321 ends its
    // 10 ms.
    updater.update(310.0);
    EXPECT_TRUE(follower.values.empty());
    updater.update(311.0);
    updater.update(321.0);
    EXPECT_EQ(follower.values, (std::vector<float>{0.0f, 1.0f}));
}

TEST(VBlankAnimatorUpdater, AdvancesOnlyWhileItsComponentIsOnScreen)
{
    juce::Component component;
    component.setSize(10, 10);
    // Declared after the component it watches, and so destroyed before it.
    VBlankAnimatorUpdater updater(&component);
    Recorder r;
    // Long enough not to finish during the waits, which keeps it in the updater.
    auto animator = r.attach(ValueAnimatorBuilder().withDurationMs(1e9)).build();
    updater.addAnimator(animator);
    animator.start();

    guikit_test::pumpMessagesFor(100);
    EXPECT_TRUE(r.values.empty()) << "off screen";

    guikit_test::tolerateXErrors();
    component.addToDesktop(0);
    component.setVisible(true);
    // Two values are awaited because the first only fixes the start time; the second shows that
    // the updates keep coming.
    const bool stepped = guikit_test::pumpMessagesUntil([&] { return r.values.size() >= 2; }, 30000);
    component.removeFromDesktop();
    EXPECT_TRUE(stepped) << "on screen the display's refresh drives it";
}
