// Randomize and mutate on the processor's own parameters, through the preset manager it owns.

#include "PresetTestSupport.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

using namespace presets_test;
using velkor::PresetManager;

namespace
{
// Drives the preset manager's randomize and mutate with a replaceable random source and checks the
// parameter values that result. The fixture owns a full processor. A test sets start values,
// installs a source, sets randomAmount and then calls randomize(), so source and amount must be in
// place before the call. Fixed draws make results predictable, and drawByParameter ties draws to
// ids by repeating the walk over the parameter tree. The excluded ids below serve both as the
// expected content of the manager's own list and as the filter for that walk.
const juce::StringArray excludedIds{"decay_crosspoint",
                                    "framesize",
                                    "smooth",
                                    "t1_pitch",
                                    "master_pitch",
                                    "master_volume",
                                    "pitchbend_range",
                                    "randomize_all",
                                    "randomize",
                                    "udp_port",
                                    "mono_note/stealmode",
                                    "mono_note/voice/glidecurve",
                                    "mono_note/voice/portamento_glissando",
                                    "mono_note/voice/portamento_mode"};

// A parameter without an id gives an empty string, which is not among the excluded ids, so
// walkedIds still counts it and later draws stay aligned.
juce::String idOf(const juce::AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(&parameter);
    return withId != nullptr ? withId->paramID : juce::String();
}

class Randomize : public ::testing::Test
{
protected:
    // The id must name an existing parameter, because the lookup result is dereferenced directly.
    // The value is normalised, 0 to 1.
    float value(const char* id) { return processor.parameters.getParameter(id)->getValue(); }
    /** Randomizes with the manager's amount, as a command sent now. */
    void randomize()
    {
        velkor::CommandRoad::runSentNow(processor, [this](const velkor::CommandValues& values)
                                        { processor.presetManager->randomizeParameters(values); });
    }
    void set(const char* id, float normalised)
    {
        processor.parameters.getParameter(id)->setValueNotifyingHost(normalised);
    }

    /** The ids randomize walks, in the order it walks them. */
    juce::StringArray walkedIds()
    {
        juce::StringArray ids;
        // Iterating a group visits its direct children; a child that is itself a group has no
        // parameter and is passed over. Excluded ids are dropped because they use up no draw.
        for (const auto* node : processor.getParameterTree())
            if (auto* parameter = node->getParameter();
                parameter != nullptr && !excludedIds.contains(idOf(*parameter)))
                ids.add(idOf(*parameter));
        return ids;
    }

    /** Hands out r by parameter id in walk order; ids not named get the fallback. */
    void drawByParameter(std::map<juce::String, float> draws, float fallback)
    {
        auto ids = walkedIds();
        // The counter is shared so that copies of the stored function advance together. It is not
        // rewound after a walk, so drawByParameter has to be called again before the next
        // randomize.
        auto next = std::make_shared<int>(0);
        processor.presetManager->setRandomSource(
            [ids, draws, fallback, next]
            {
                // Relies on one draw per walked parameter: the nth call is taken to be for the nth
                // id. An additional draw for some parameter would shift the ones after it.
                const auto id = ids[(*next)++];
                const auto found = draws.find(id);
                return found != draws.end() ? found->second : fallback;
            });
    }

    // Declared before the processor, so it is constructed first and destroyed last.
    TemporaryHome home;
    VelkorPluginAudioProcessor processor;
};
} // namespace

TEST(RandomizeList, TheExcludedListReadsItsFourteenIdsWhateverTheLineEnds)
{
    // StringArray equality compares order as well as content, so reordering either list fails
    // here.
    EXPECT_EQ(PresetManager::readExcludedParameters(), excludedIds);
}

TEST(RandomizeMath, MutateReflectsAtZeroAndOne)
{
    struct Case
    {
        float value, r, amount, expected;
    };
    // The draw maps to an offset of (2r - 1) * amount. From 0.01 with r = 0 that is 0.01 - 0.03 =
    // -0.02, reflected to 0.02; from 0.99 with r near 1 it is 1.02, reflected to 0.98. A draw of
    // 0.5 leaves the value alone.
    for (const auto& c : {Case{0.01f, 0.0f, 0.03f, 0.02f}, Case{0.99f, 0.9999999f, 0.03f, 0.98f},
                          Case{0.5f, 0.75f, 0.03f, 0.515f}, Case{0.0f, 0.0f, 0.03f, 0.03f},
                          Case{1.0f, 0.9999999f, 0.03f, 0.97f}, Case{0.2f, 0.5f, 0.03f, 0.2f}})
        EXPECT_NEAR(PresetManager::mutateValue(c.value, c.r, c.amount), c.expected, 1e-5f)
            << c.value << " r " << c.r;
}

TEST_F(Randomize, MutateMovesEveryWalkedParameterByTheAmountAndReflects)
{
    struct Case
    {
        float start, r, expected;
    };
    for (const auto& c :
         {Case{0.01f, 0.0f, 0.02f}, Case{0.99f, 0.9999999f, 0.98f}, Case{0.5f, 0.25f, 0.485f}})
    {
        set("attack_time", c.start);
        // Confirms the start value is held as set, so a later difference comes from the mutate.
        ASSERT_NEAR(value("attack_time"), c.start, 1e-6f);
        processor.presetManager->setRandomSource([r = c.r] { return r; });
        processor.presetManager->randomAmount = PresetManager::mutateAmount;
        randomize();
        EXPECT_NEAR(value("attack_time"), c.expected, 1e-4f) << "from " << c.start;
    }
}

TEST_F(Randomize, RandomizeDrawsForTheTwentySevenParametersAndNeverTouchesTheExcludedOnes)
{
    const juce::StringArray expectedWalk{
        "attack_time",    "decay_time",  "legato",       "reset_oscillators", "velocity_depth",
        "p1_punch",       "stereo_mode", "stereo_width", "kick_bypass",       "layer_bypass",
        "p2_wt_pos",      "glide",       "p3_drive",     "velocity_dest",     "t3_filter",
        "t4_buzz_filter", "static_seed", "noise_seed",   "p4_buzz",           "p5_level",
        "layer_mode",     "l2_filter",   "layer_level",  "t5_fm_depth",       "t2_select_buffer",
        "velocity_vol",   "l1_detune"};

    std::map<juce::String, float> before;
    // Ids for which the processor has no parameter are left out of the comparison.
    for (const auto& id : excludedIds)
        if (auto* parameter = processor.parameters.getParameter(id))
            before[id] = parameter->getValue();

    juce::StringArray drawnFor;
    auto ids = walkedIds();
    // The source captures locals by reference, so it is replaced further down before they go out
    // of scope; the processor outlives the test body.
    processor.presetManager->setRandomSource(
        [&]
        {
            drawnFor.add(ids[drawnFor.size()]);
            return 0.7f;
        });
    processor.presetManager->randomAmount = PresetManager::randomizeAmount;
    randomize();

    auto sortedDrawn = drawnFor, sortedExpected = expectedWalk;
    // Sorting makes the comparison independent of walk order while still catching a missing or
    // doubled id.
    sortedDrawn.sort(false);
    sortedExpected.sort(false);
    EXPECT_EQ(sortedDrawn, sortedExpected);
    EXPECT_NEAR(value("attack_time"), 0.7f, 1e-4f);

    // The system's own source, several times over.
    processor.presetManager->setRandomSource({});
    for (int round = 0; round < 5; ++round)
        randomize();

    // Compared exactly, since an excluded parameter should not be written at all.
    for (const auto& [id, old] : before)
        EXPECT_EQ(processor.parameters.getParameter(id)->getValue(), old) << id;
}

// What the host and the editor hear of a randomize or mutate is what each parameter holds: a stepped
// parameter is told its step, not the draw between two steps.
TEST_F(Randomize, TheListenersHearTheValuesHeld)
{
    // Keeps the last value told for each parameter index, which is also the position in
    // getParameters().
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int index, float value) override { last[index] = value; }
        void parameterGestureChanged(int, bool) override {}
        std::map<int, float> last;
    } heard;
    for (auto* parameter : processor.getParameters())
        parameter->addListener(&heard);

    for (const auto amount : {PresetManager::randomizeAmount, PresetManager::mutateAmount})
    {
        SCOPED_TRACE(amount == PresetManager::randomizeAmount ? "randomize" : "mutate");
        // Draws that fall between the steps of switches and lists.
        drawByParameter({}, 0.4321f);
        processor.presetManager->randomAmount = amount;
        // Without this, notices from the randomize pass could satisfy the check in the mutate
        // pass.
        heard.last.clear();
        randomize();
        ASSERT_FALSE(heard.last.empty());
        for (const auto& [index, value] : heard.last)
            EXPECT_EQ(value, processor.getParameters()[index]->getValue())
                << idOf(*processor.getParameters()[index]);
    }

    // The listener is a local, while the processor lives on into the fixture's teardown.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(&heard);
}

TEST_F(Randomize, TheSoundStaysAudible)
{
    struct Case
    {
        const char* what;
        std::map<juce::String, float> draws;
        std::map<juce::String, float> expected;
    };
    // Switches snap before the rule applies: 0.1 and 0.2 both become 0, so both parts are turned
    // on, while 0.9 becomes 1 and leaves its partner off. Levels of 0.1 and 0.15 are both raised
    // to 0.5, but 0.3 is enough to keep 0.1 as drawn.
    const std::vector<Case> cases{
        {"both parts off turn both on",
         {{"kick_bypass", 0.1f}, {"layer_bypass", 0.2f}},
         {{"kick_bypass", 1.0f}, {"layer_bypass", 1.0f}}},
        {"one part off stays as drawn",
         {{"kick_bypass", 0.1f}, {"layer_bypass", 0.9f}},
         {{"kick_bypass", 0.0f}, {"layer_bypass", 1.0f}}},
        {"both levels low become 0.5",
         {{"p5_level", 0.1f}, {"layer_level", 0.15f}},
         {{"p5_level", 0.5f}, {"layer_level", 0.5f}}},
        {"one level low keeps both",
         {{"p5_level", 0.1f}, {"layer_level", 0.3f}},
         {{"p5_level", 0.1f}, {"layer_level", 0.3f}}},
    };

    for (const auto& c : cases)
    {
        // The 0.9 fallback keeps the pair not under test on or loud, so its own rule stays out of
        // the result.
        drawByParameter(c.draws, 0.9f);
        processor.presetManager->randomAmount = PresetManager::randomizeAmount;
        randomize();
        for (const auto& [id, expected] : c.expected)
            EXPECT_NEAR(processor.parameters.getParameter(id)->getValue(), expected, 1e-3f)
                << c.what << ": " << id;
    }
}

TEST_F(Randomize, TheMenuEntriesSetTheAmountAndTheMutateSwitch)
{
    const auto run = [this](const juce::String& text)
    {
        auto menu = processor.presetManager->getPresetPopupMenu();
        // Runs the first entry with this text that has an action, without descending into
        // submenus; the comma expression then returns true. False means no such entry was found.
        for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
            if (it.getItem().text == text && it.getItem().action)
                return it.getItem().action(), true;
        return false;
    };

    auto& mutateSwitch = processor.sharedState->lastRandomizeWasMutate;
    set("attack_time", 0.5f);
    processor.presetManager->setRandomSource([] { return 0.9999999f; });

    ASSERT_TRUE(run("Mutate Preset"));
    EXPECT_TRUE(mutateSwitch.load());
    EXPECT_FLOAT_EQ(processor.presetManager->randomAmount, 0.03f);
    // A draw near 1 adds almost the full amount: 0.5 + 0.03.
    EXPECT_NEAR(value("attack_time"), 0.53f, 1e-4f);

    processor.presetManager->setRandomSource([] { return 0.25f; });
    ASSERT_TRUE(run("Randomize Preset"));
    EXPECT_FALSE(mutateSwitch.load());
    EXPECT_FLOAT_EQ(processor.presetManager->randomAmount, 1.0f);
    // At amount 1.0 the draw replaces the value. Offsetting the 0.53 left by the mutate would have
    // given 0.53 - 0.5 = 0.03 instead.
    EXPECT_NEAR(value("attack_time"), 0.25f, 1e-4f);
}
