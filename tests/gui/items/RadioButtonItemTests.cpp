#include "ProgramItemFixture.h"

#include "gui/items/ImageRadioButtonItem.h"
#include "runtime/RelaxedFloat.h"
#include "support/RunTogether.h"

#include <cmath>
#include <thread>

using namespace items_test;
using velkor::GlowingRadioButtonItem;
using velkor::ImageRadioButtonItem;

namespace
{
constexpr int tabWidth = 40, tabHeight = 30;

/** The editor's envelope tabs: radio group 1, values 0 to 7, each glowing with its envelope's level. */
juce::String envelopeTabs()
{
    juce::String tabs;
    for (int k = 0; k < 8; ++k)
        tabs << R"(<GlowingRadioButton class="nomargin" id="tab)" << k
             << R"(" ORVA-buffer="meters" parameter-index=")" << (k + 1)
             << R"(" property="tab-selected:value-1" button-radio-group="1" button-radio-value=")" << k
             << R"(" trigger-on-mouse-down="1" normal-image="Tab_Normal_png" down-image="Tab_Down_png")"
             << R"( onClick="Tab Clicked"/>)";
    return tabs;
}
} // namespace

class RadioButtonItemTest : public ProgramItemTest
{
protected:
    GlowingRadioButtonItem& tab(int k) { return item<GlowingRadioButtonItem>("tab" + juce::String(k)); }

    juce::Value selectedTab() { return processor.canvasState.getPropertyAsValue("tab-selected:value-1"); }

    const DataRefInfo& meters()
    {
        const auto* slot = processor.sharedState->findDataRef("meters");
        if (slot == nullptr || slot->data == nullptr)
            throw std::runtime_error("no meters buffer");
        return *slot;
    }

    /** Sets the parameter to a value of its own range, as a host would. */
    void setParameter(const juce::String& id, float value)
    {
        auto* parameter = processor.canvasState.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    std::vector<int> tabsOn()
    {
        std::vector<int> on;
        for (int k = 0; k < 8; ++k)
            if (tab(k).getButton().getToggleState())
                on.push_back(k);
        return on;
    }
};

TEST_F(RadioButtonItemTest, EnvelopeTabsRestoreTheSelectionAndPressingATabSelectsIt)
{
    auto& clicks = countTrigger("Tab Clicked");
    selectedTab() = 3;
    build(envelopeTabs(), 8 * tabWidth, tabHeight);

    // Opening at 3: tab 3 clicks itself once, through the message queue.
    EXPECT_EQ(clicks, 0);
    ASSERT_TRUE(pumpMessagesUntil([&] { return clicks > 0; }));
    pumpMessagesFor(150);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tabsOn(), std::vector<int>{3});

    if (!showOnDesktop())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    auto& five = tab(5).getButton();
    mouseAt(five, five.getLocalBounds().getCentre(), true);
    EXPECT_EQ(clicks, 2) << "the tab acts on the press";
    mouseAt(five, five.getLocalBounds().getCentre(), false);
    EXPECT_EQ(clicks, 2);

    const auto selected = selectedTab().getValue();
    EXPECT_TRUE(selected.isString());
    EXPECT_EQ(selected.toString(), "5");
    EXPECT_EQ(tabsOn(), std::vector<int>{5});

    std::vector<juce::Image> pictures;
    for (int k = 0; k < 8; ++k)
        pictures.push_back(render(tab(k).getButton()));
    writeSheet("radio-tabs-five-selected.png", pictures, 2);
}

TEST_F(RadioButtonItemTest, TheGlowFollowsTheEnvelopeLevel)
{
    build(envelopeTabs(), 8 * tabWidth, tabHeight);
    EXPECT_EQ(tab(0).getTimerInterval(), 1000 / 60);

    struct Case
    {
        float level;
        float opacity;
    };
    const Case cases[] = {{0.0f, 0.5f}, {1.0f, 1.0f}, {1.6f, 1.0f}, {-1.0f, 0.0f}, {0.5f, 0.75f}};

    for (const auto& c : cases)
    {
        meters().data[3] = c.level;
        tab(2).updateGlow();
        EXPECT_NEAR(tab(2).getButton().getAlpha(), c.opacity, 1.0f / 255.0f) << c.level;
    }

    // The timer does the same by itself, each tab from its own float.
    for (int k = 0; k < 8; ++k)
        meters().data[k + 1] = static_cast<float>(k) / 7.0f;
    const auto glowing = [&](int k)
    {
        return std::abs(tab(k).getButton().getAlpha() - (0.5f + 0.5f * static_cast<float>(k) / 7.0f)) <=
               1.0f / 255.0f;
    };
    // Until every tab has taken its own level, however long a busy machine keeps their timers waiting.
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        {
            for (int k = 0; k < 8; ++k)
                if (!glowing(k))
                    return false;
            return true;
        },
        30000));

    std::vector<juce::Image> pictures;
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR(tab(k).getButton().getAlpha(), 0.5f + 0.5f * static_cast<float>(k) / 7.0f, 1.0f / 255.0f)
            << k;
        pictures.push_back(juce::Image(juce::Image::ARGB, tabWidth, tabHeight, true));
        juce::Graphics g(pictures.back());
        tab(k).paintEntireComponent(g, false);
    }
    writeSheet("radio-tabs-glow.png", pictures, 2);
}

TEST_F(RadioButtonItemTest, TheGlowReadsOnlyInsideItsBuffer)
{
    const int count = meters().sampleCount;
    ASSERT_GT(count, 1);

    build(R"(<GlowingRadioButton id="past" ORVA-buffer="meters" parameter-index=")" + juce::String(count) +
              R"("/><GlowingRadioButton id="before" ORVA-buffer="meters" parameter-index="-1"/>)" +
              R"(<GlowingRadioButton id="none" parameter-index="1"/>)" +
              R"(<GlowingRadioButton id="elsewhere" ORVA-buffer="noSuchBuffer" parameter-index="1"/>)",
          160, 30);

    for (int i = 0; i < count; ++i)
        meters().data[i] = 0.0f;
    pumpMessagesFor(100);

    for (const char* id : {"past", "before", "none", "elsewhere"})
    {
        auto& glowing = item<GlowingRadioButtonItem>(id);
        glowing.updateGlow();
        EXPECT_EQ(glowing.getButton().getAlpha(), 1.0f) << id;
    }

    // Changing the node to name the buffer starts the glow.
    nodeOf("none").setProperty("ORVA-buffer", "meters", nullptr);
    item<GlowingRadioButtonItem>("none").updateGlow();
    EXPECT_NEAR(item<GlowingRadioButtonItem>("none").getButton().getAlpha(), 0.5f, 1.0f / 255.0f);
}

// The audio thread writes the envelope levels while the tabs glow with them: each glow shows a level the
// audio thread wrote. (A ThreadSanitizer build reports a read that does not pair with the audio thread's
// atomic writes.)
TEST_F(RadioButtonItemTest, TheGlowReadsTheLevelWhileTheAudioThreadWritesIt)
{
    build(envelopeTabs(), 8 * tabWidth, tabHeight);
    float* level = meters().data + 3;
    int writes = 0;
    int strayOpacities = 0;

    testsupport::runTogether(
        500, [&] { ORVA::storeRelaxed(level, ++writes % 2 == 0 ? 0.0f : 1.0f); },
        [&]
        {
            tab(2).updateGlow();
            const auto alpha = tab(2).getButton().getAlpha();
            if (std::abs(alpha - 0.5f) > 1.0f / 255.0f && std::abs(alpha - 1.0f) > 1.0f / 255.0f)
                ++strayOpacities;
        });

    EXPECT_EQ(strayOpacities, 0);
}

namespace
{
/** What reaches the host from a parameter: values and gestures. */
struct ParameterWatch : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~ParameterWatch() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& parameter;
    int values = 0;
    int gestures = 0;
};
} // namespace

// A radio button bound to a parameter follows it, whether the editor opens at the button's value or the
// host's automation moves the parameter there: the button shows on, and nothing goes back (no gesture, no
// value, no click function, no property). The image radio button's poll also switches the group's others
// off; for the glowing one only clicks do.
TEST_F(RadioButtonItemTest, ARadioButtonFollowsItsParameterWithoutNotification)
{
    for (const juce::String type : {"GlowingRadioButton", "ImageRadioButton"})
    {
        SCOPED_TRACE(type);
        auto& clicks = countTrigger("Radio Clicked");
        clicks = 0;
        setParameter("velocity_dest", 5.0f);
        auto* parameter = processor.canvasState.getParameter("velocity_dest");
        ParameterWatch watch(*parameter);
        auto property = processor.canvasState.getPropertyAsValue("radio:selected");
        property = "none";

        juce::String buttons;
        for (const int value : {2, 5})
            buttons << "<" << type << " id=\"radio" << value
                    << R"(" parameter="velocity_dest" property="radio:selected" button-radio-group="4" )"
                    << R"(button-radio-value=")" << value << R"(" onClick="Radio Clicked")"
                    << R"( normal-image="Tab_Normal_png" down-image="Tab_Down_png"/>)";
        build(buttons, 2 * tabWidth, tabHeight);
        auto& two = item<ImageRadioButtonItem>("radio2").getButton();
        auto& five = item<ImageRadioButtonItem>("radio5").getButton();

        // Opening at 5.
        pumpMessagesFor(250);
        EXPECT_TRUE(five.getToggleState());
        EXPECT_FALSE(two.getToggleState());
        std::vector<juce::Image> pictures{render(two), render(five)};

        // The host's automation moves the parameter to 2, then back to 5, from its own thread.
        for (const float value : {2.0f, 5.0f})
        {
            std::thread host([&] { parameter->setValueNotifyingHost(parameter->convertTo0to1(value)); });
            host.join();
            pumpMessagesFor(350);
            EXPECT_TRUE((value == 2.0f ? two : five).getToggleState()) << value;
            if (type == "ImageRadioButton")
                EXPECT_FALSE((value == 2.0f ? five : two).getToggleState()) << value;
            EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getValue()), value);
            pictures.push_back(render(two));
            pictures.push_back(render(five));
        }
        writeSheet("radio-follows-automation-" + type + ".png", pictures, 2);

        EXPECT_EQ(clicks, 0) << "the click function ran";
        EXPECT_EQ(watch.gestures, 0) << "a gesture went to the host";
        EXPECT_EQ(watch.values, 2) << "only the host's own two moves";
        EXPECT_EQ(property.toString(), "none");
    }
}

TEST_F(RadioButtonItemTest, BitmapsUnlessAPictureNameEndsInSvg)
{
    build(
        R"(<GlowingRadioButton id="bitmaps" class="nomargin" normal-image="Tab_Normal_png" down-image="Tab_Down_png"/>)"
        R"(<GlowingRadioButton id="vector" class="nomargin" normal-image="Icon_Attack_svg" down-image="Tab_Down_png"/>)",
        2 * tabWidth, tabHeight);

    auto& bitmaps = item<GlowingRadioButtonItem>("bitmaps").getButton();
    EXPECT_FALSE(bitmaps.hasDrawables());
    EXPECT_TRUE(bitmaps.getNormalImage().isValid());
    EXPECT_TRUE(bitmaps.getDownImage().isValid());
    const auto off = render(bitmaps);
    bitmaps.setToggleState(true, juce::dontSendNotification);
    const auto on = render(bitmaps);
    EXPECT_GT(countDifferent(off, on), 0);

    // A vector normal picture and no down picture: the normal one shows when on.
    auto& vector = item<GlowingRadioButtonItem>("vector").getButton();
    EXPECT_NE(vector.normalDrawable, nullptr);
    EXPECT_EQ(vector.downDrawable, nullptr);
    vector.setToggleState(true, juce::dontSendNotification);
    const auto vectorOn = render(vector);
    EXPECT_EQ(
        countDifferent(vectorOn, drawResource("Icon_Attack_svg", vector.getWidth(), vector.getHeight(), 36)),
        0);
    writeSheet("radio-pictures.png", {off, on, vectorOn});
}

// A radio button bound to a parameter lights the step the parameter holds, in the parameter's own units,
// whatever its range. Eight buttons, like the envelope tabs, whose values the layout moves across the range
// eight steps at a time so that one of them stands for each held step; the parameter is set to the step
// without telling its listeners, so the kit's notice of a change (which only ever switches a button on)
// lights nothing. Then the poll must light that step's button alone, and so must the update every item gets
// when the editor opens.
TEST_F(RadioButtonItemTest, TheButtonOfTheHeldStepIsLitWhateverTheRange)
{
    struct Case
    {
        const char* parameter;
        int start, end; // the plug-in's own parameter's range, or the range of one the test adds
        float interval; // of one the test adds
        int heldSteps;  // whole numbers spread evenly from start to end, both included
    };
    const Case cases[] = {
        {"udp_port", 0, 9999, 1.0f, 10000},      // every step
        {"test_port", 1024, 65535, 1.0f, 10000}, // every sixth or seventh step
        {"test_offset", -3, 3, 1.0f, 7},
        {"test_tabs", 0, 7, 1.0f, 8},
        // Without steps, a whole number comes back from 0..1 a float step above or below itself.
        {"test_free", 0, 9999, 0.0f, 10000},
    };
    constexpr int groupSize = 8;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        auto* parameter = processor.canvasState.getParameter(c.parameter);

        if (parameter == nullptr)
        {
            processor.addParameter(new juce::AudioParameterFloat(
                {c.parameter, 1}, c.parameter,
                juce::NormalisableRange<float>(static_cast<float>(c.start), static_cast<float>(c.end),
                                               c.interval),
                static_cast<float>(c.start)));
            processor.canvasState.refreshParameterLookup();
            parameter = processor.canvasState.getParameter(c.parameter);
        }

        ASSERT_NE(parameter, nullptr);
        ASSERT_EQ(parameter->getNormalisableRange().start, static_cast<float>(c.start));
        ASSERT_EQ(parameter->getNormalisableRange().end, static_cast<float>(c.end));

        juce::String buttons;
        for (int k = 0; k < groupSize; ++k)
            buttons << R"(<ImageRadioButton id="b)" << k << R"(" parameter=")" << c.parameter
                    << R"(" button-radio-group="3" button-radio-value=")" << (c.start + k) << R"("/>)";
        build(buttons, groupSize * tabWidth, tabHeight);

        std::vector<ImageRadioButtonItem*> group;
        for (int k = 0; k < groupSize; ++k)
            group.push_back(&item<ImageRadioButtonItem>("b" + juce::String(k)));

        const auto lit = [&]
        {
            std::vector<int> values;
            for (auto* button : group)
                if (button->getButton().getToggleState())
                    values.push_back(static_cast<int>(button->getNode()["button-radio-value"]));
            return values;
        };

        struct Tally
        {
            int wrong = 0;
            juce::String firstWrong;
        } afterPoll, afterUpdate;

        const auto check = [&](int held, Tally& tally)
        {
            const auto values = lit();

            if (values == std::vector<int>{held})
                return;

            if (tally.wrong++ == 0)
            {
                tally.firstWrong << "first: held " << held << ", lit:";
                for (const int value : values)
                    tally.firstWrong << " " << value;
            }
        };

        for (int i = 0; i < c.heldSteps; ++i)
        {
            const int held =
                c.start +
                static_cast<int>(std::lround(static_cast<double>(i) * (c.end - c.start) / (c.heldSteps - 1)));
            const int first = c.start + (held - c.start) / groupSize * groupSize;

            for (int k = 0; k < groupSize; ++k)
                juce::ValueTree(group[(size_t)k]->getNode())
                    .setProperty("button-radio-value", juce::String(first + k), nullptr);

            parameter->setValue(parameter->convertTo0to1(static_cast<float>(held)));

            for (auto* button : group)
                button->followParameter();
            check(held, afterPoll);

            for (auto* button : group)
                button->update();
            check(held, afterUpdate);
        }

        EXPECT_EQ(afterPoll.wrong, 0)
            << "after the poll, of " << c.heldSteps << " held steps; " << afterPoll.firstWrong;
        EXPECT_EQ(afterUpdate.wrong, 0)
            << "after the update, of " << c.heldSteps << " held steps; " << afterUpdate.firstWrong;
    }
}
