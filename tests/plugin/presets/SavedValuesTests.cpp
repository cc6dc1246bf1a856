// What a host gets back of the values it saved: a state restored and saved again is the state it restored,
// byte for byte, for every parameter and every value the parameter can hold. Values are kept in the
// parameter's own units; the trip through the normalised range and back moves many of them (most of a
// skewed range's) by a float step, and such a value must come back as it was written, not a step away, or
// a host that compares states sees a changed project after each reopen.

#include "PresetTestSupport.h"
#include "plugin/PatchParameters.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>
#include <vector>

using namespace presets_test;

namespace
{
/** A value written into a saved state for one parameter, and the value the parameter holds once that state
    is restored: the value itself, the end it passed for one beyond the range, the nearest step for a
    stepped parameter. */
struct Written
{
    float value;
    float held;
};

float heldFor(const juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    const auto within = juce::jlimit((double)range.start, (double)range.end, (double)value);
    if (range.interval <= 0.0f)
        return (float)within;
    return (float)(range.start + range.interval * std::round((within - range.start) / range.interval));
}

/** Values that hosts were seen to save otherwise after reopening a project. */
const std::map<juce::String, std::vector<float>> reported{{"decay_time", {837.18072f}},
                                                          {"master_volume", {0.5f}}};

/** The values written for one parameter: both ends of its range, the float steps next to them inward and
    outward, its default, values near 0 where the range lies on both sides of it, and values across the
    range that the trip through 0..1 moves (a stepped parameter: steps across its range instead). */
std::vector<Written> valuesFor(const juce::RangedAudioParameter& parameter, int& moved)
{
    const auto& range = parameter.getNormalisableRange();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    std::vector<float> values{range.start,
                              range.end,
                              std::nextafter(range.start, range.end),
                              std::nextafter(range.end, range.start),
                              std::nextafter(range.start, -infinity),
                              std::nextafter(range.end, infinity),
                              parameter.convertFrom0to1(parameter.getDefaultValue())};
    if (const auto found = reported.find(parameter.getParameterID()); found != reported.end())
        values.insert(values.end(), found->second.begin(), found->second.end());
    // Near 0 the trip moves a value by far more than a float step of its own.
    if (range.start < 0.0f && range.end > 0.0f)
        for (const auto nearZero : {1.0e-3f, -2.0e-5f, 0.07f, -0.25f, 1.0e-30f})
            values.push_back(nearZero);

    if (range.interval > 0.0f)
    {
        constexpr int wanted = 16;
        const auto steps = (int)std::round((range.end - range.start) / range.interval);
        for (int i = 1; i < wanted && i < steps; ++i)
            values.push_back(range.start + range.interval * (float)(i * steps / wanted));
    }
    else
    {
        // Spread across the range: from each point on, the first value within a few float steps that comes
        // back from 0..1 as another value (in a skewed range most do, in one from 0 to 1 none).
        constexpr int wanted = 32;
        int found = 0;
        for (int i = 0; i < wanted; ++i)
        {
            auto value = range.start + (range.end - range.start) * ((float)i + 0.5f) / (float)wanted;
            for (int step = 0; step < 64; ++step, value = std::nextafter(value, range.end))
                if (parameter.convertFrom0to1(parameter.convertTo0to1(value)) != value)
                {
                    values.push_back(value);
                    ++found;
                    break;
                }
        }
        moved += found;
    }

    std::vector<Written> written;
    for (const auto value : values)
        written.push_back({value, heldFor(parameter, value)});
    return written;
}

/** The number a PARAM child's text holds, read as exactly as the text allows. */
float numberIn(const juce::XmlElement& param)
{
    return (float)std::strtod(param.getStringAttribute("value").toRawUTF8(), nullptr);
}

std::map<juce::String, float> savedValues(const juce::MemoryBlock& block)
{
    std::map<juce::String, float> values;
    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize())))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = numberIn(*param);
    return values;
}

juce::String describe(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", (double)value);
    return text;
}

/** Runs the message loop until everything posted so far has run. */
void runWhatIsPosted()
{
    std::atomic<bool> reached{false};
    juce::MessageManager::callAsync([&reached] { reached = true; });
    ASSERT_TRUE(pumpUntil([&reached] { return reached.load(); }, 20000));
}

/** The parameter that told its listeners something last since it was reset, if any. */
class LastNotice : private juce::AudioProcessorParameter::Listener
{
public:
    explicit LastNotice(const juce::Array<juce::AudioProcessorParameter*>& toHear) : parameters(toHear)
    {
        for (auto* parameter : parameters)
            parameter->addListener(this);
    }
    ~LastNotice() override
    {
        for (auto* parameter : parameters)
            parameter->removeListener(this);
    }

    void reset() { index = -1; }
    juce::AudioProcessorParameter* heard() const { return index >= 0 ? parameters[index.load()] : nullptr; }

private:
    void parameterValueChanged(int parameterIndex, float) override { index = parameterIndex; }
    void parameterGestureChanged(int, bool) override {}

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::atomic<int> index{-1};
};

class SavedValues : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

// Round after round the host restores a state whose values are, for each of the 41 parameters, one of the
// values above, saves, restores that save and saves again, on its message thread or on a thread of its own.
// The first save holds each value as written (beyond the range: the end; a stepped parameter: the step),
// the parameter holds it, and the second save is the first, byte for byte, also once a restore from another
// thread has been installed on the message thread. Once the message thread has told the listeners what
// changed, the parameters fall quiet: none takes its own value, as its listeners heard it, for another.
TEST_F(SavedValues, ASaveOfARestoredStateHoldsEveryValueAsWrittenAndSavesTheSameBytesAgain)
{
    VelkorPluginAudioProcessor p;
    std::map<juce::String, std::vector<Written>> values;
    int moved = 0;
    size_t rounds = 0;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        values[ranged->getParameterID()] = valuesFor(*ranged, moved);
        rounds = std::max(rounds, values[ranged->getParameterID()].size());
    }
    ASSERT_EQ(values.size(), 41u);
    ASSERT_GE(moved, 150) << "too few values that the trip through 0..1 moves";

    juce::MemoryBlock base;
    p.getStateInformation(base);

    const struct
    {
        const char* what;
        bool onAnotherThread;
    } cases[] = {
        {"saved and restored on the message thread", false},
        {"saved and restored on a thread of the host's own", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto restore = [&](const juce::MemoryBlock& block)
        {
            const auto call = [&]
            { p.setStateInformation(block.getData(), static_cast<int>(block.getSize())); };
            c.onAnotherThread ? std::thread(call).join() : call();
        };
        const auto save = [&]
        {
            juce::MemoryBlock block;
            const auto call = [&] { p.getStateInformation(block); };
            c.onAnotherThread ? std::thread(call).join() : call();
            return block;
        };

        int tried = 0, lost = 0, changedAgain = 0, blobsDiffering = 0, stillTelling = 0;
        LastNotice notices(p.getParameters());
        juce::StringArray firstOnes;
        const auto note = [&firstOnes](const juce::String& what)
        {
            if (firstOnes.size() < 8)
                firstOnes.add(what);
        };

        for (size_t round = 0; round < rounds; ++round)
        {
            auto xml =
                juce::AudioProcessor::getXmlFromBinary(base.getData(), static_cast<int>(base.getSize()));
            ASSERT_NE(xml, nullptr);
            std::map<juce::String, Written> inThisRound;
            for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            {
                const auto id = param->getStringAttribute("id");
                const auto& ofThisOne = values.at(id);
                const auto one = ofThisOne[round % ofThisOne.size()];
                param->setAttribute("value", (double)one.value);
                ASSERT_EQ(numberIn(*param), one.value) << id << ": the text does not hold the value";
                inThisRound[id] = one;
            }
            ASSERT_EQ(inThisRound.size(), 41u);
            juce::MemoryBlock written;
            juce::AudioProcessor::copyXmlToBinary(*xml, written);

            restore(written);
            const auto first = save();
            restore(first);
            const auto second = save();
            runWhatIsPosted();
            juce::MemoryBlock installed;
            p.getStateInformation(installed);

            // The listeners heard the values restored by now; a parameter that still tells them something
            // takes its own value for another one.
            notices.reset();
            runWhatIsPosted();
            if (const auto* noisy = notices.heard())
            {
                ++stillTelling;
                note(noisy->getName(64) + " still tells its listeners its value");
            }

            const auto inFirst = savedValues(first), inSecond = savedValues(second);
            for (const auto& [id, one] : inThisRound)
            {
                ++tried;
                const auto* held =
                    dynamic_cast<PatchParameters::HostParameter*>(p.parameters.getParameter(id));
                ASSERT_NE(held, nullptr) << id;
                if (inFirst.at(id) != one.held || held->get() != one.held)
                {
                    ++lost;
                    note(id + " written " + describe(one.value) + ", saved " + describe(inFirst.at(id)) +
                         ", held " + describe(held->get()));
                }
                if (inSecond.at(id) != inFirst.at(id))
                {
                    ++changedAgain;
                    note(id + " saved " + describe(inFirst.at(id)) + ", after its restore " +
                         describe(inSecond.at(id)));
                }
            }
            if (second != first || installed != first)
                ++blobsDiffering;
        }

        EXPECT_EQ(lost, 0) << "of " << tried << " values not saved as written";
        EXPECT_EQ(changedAgain, 0) << "of " << tried << " values saved otherwise after their own restore";
        EXPECT_EQ(blobsDiffering, 0) << "of " << rounds << " rounds whose second save differs from the first";
        EXPECT_EQ(stillTelling, 0) << "of " << rounds << " rounds after which a parameter never fell quiet";
        EXPECT_TRUE(firstOnes.isEmpty()) << firstOnes.joinIntoString("\n");
    }
}
