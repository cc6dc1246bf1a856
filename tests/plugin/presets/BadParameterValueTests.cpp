// Values that are not numbers, or numbers far outside a parameter's range, from every road by which a
// parameter value comes in from outside: a damaged project, a hand-edited preset, an OSC sender.

#include "PresetTestSupport.h"
#include "plugin/ParameterSanitiser.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/CollectedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace presets_test;
namespace Sanitiser = velkor::ParameterSanitiser;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** The levels and switches whose lowest value is silence by design: they keep the value the state had,
    so that "it still sounds" means something for the lowest values too. */
bool keepsItsValue(const juce::String& id)
{
    return id == "master_volume" || id == "p5_level" || id == "layer_level" || id == "kick_bypass" ||
           id == "layer_bypass";
}

enum class Road
{
    stateBlob,
    presetFile,
    oscMessage,
};

const char* nameOf(Road road)
{
    switch (road)
    {
    case Road::stateBlob:
        return "state blob";
    case Road::presetFile:
        return "preset file";
    case Road::oscMessage:
        return "OSC message";
    }
    return "";
}

/** The processor's state with every PARAM value (but the kept ones) written as the given text. */
std::unique_ptr<juce::XmlElement> stateWithValues(VelkorPluginAudioProcessor& p, const juce::String& text)
{
    auto xml = p.parameters.copyState().createXml();
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (!keepsItsValue(param->getStringAttribute("id")))
            param->setAttribute("value", text);
    return xml;
}

void sendOverOsc(VelkorPluginAudioProcessor& p, const juce::String& text)
{
    // Numbers go as the 32-bit float a sender would make of them, texts as a text argument.
    const bool isText = text.isEmpty() || text == "abc";
    const float number = isText ? 0.0f : static_cast<float>(std::strtod(text.toRawUTF8(), nullptr));
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || keepsItsValue(ranged->getParameterID()))
            continue;
        const auto address = "/Gorvanth/" + ranged->getName(50).replaceCharacter(' ', '_');
        if (isText)
            p.oscReceiver->oscMessageReceived(juce::OSCMessage(juce::OSCAddressPattern(address), text));
        else
            p.oscReceiver->oscMessageReceived(juce::OSCMessage(juce::OSCAddressPattern(address), number));
    }
}

void applyBadValue(VelkorPluginAudioProcessor& p, Road road, const juce::String& text)
{
    switch (road)
    {
    case Road::stateBlob:
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*stateWithValues(p, text), block);
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        break;
    }
    case Road::presetFile:
    {
        // Program 0 is the preset listed first; its file is replaced by the damaged one.
        const auto file = p.presetManager->getPresetFile(1);
        ASSERT_TRUE(stateWithValues(p, text)->writeTo(file));
        p.setCurrentProgram(0);
        ASSERT_EQ(p.presetManager->getCurrentPresetId(), 1);
        break;
    }
    case Road::oscMessage:
        sendOverOsc(p, text);
        break;
    }
}

/** Peak of a note played after the patch has run for a while; false when a sample is not finite. */
bool playNote(VelkorPluginAudioProcessor& p, float& peak)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    const int settle = static_cast<int>(2.1 * sampleRate) / blockSize;
    const int noteBlocks = static_cast<int>(0.5 * sampleRate) / blockSize;
    peak = 0.0f;
    for (int b = 0; b < settle + noteBlocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == settle)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(100)), 0);
        buffer.clear();
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample(c, i);
                if (!std::isfinite(v))
                    return false;
                if (b >= settle)
                    peak = std::max(peak, std::abs(v));
            }
    }
    return true;
}

bool withinRange(const juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    return std::isfinite(value) && value >= range.start && value <= range.end;
}

class BadParameterValues : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F(BadParameterValues, EveryRoadGivesFiniteValuesWithinRangeThatSoundAndSave)
{
    const char* const values[] = {"nan", "inf", "-inf", "1e300", "", "abc"};
    for (const auto road : {Road::stateBlob, Road::presetFile, Road::oscMessage})
        for (const juce::String value : values)
        {
            SCOPED_TRACE(std::string(nameOf(road)) + " with \"" + value.toStdString() + "\"");
            VelkorPluginAudioProcessor p;
            p.setPlayConfigDetails(0, 2, sampleRate, blockSize);
            p.prepareToPlay(sampleRate, blockSize);
            applyBadValue(p, road, value);

            float peak = 0.0f;
            ASSERT_TRUE(playNote(p, peak)) << "the output is not finite";
            EXPECT_GT(peak, 0.01f) << "the note is silent";

            for (auto* parameter : p.getParameters())
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
                ASSERT_NE(ranged, nullptr);
                const auto id = ranged->getParameterID();
                EXPECT_TRUE(withinRange(*ranged, p.parameters.getRawParameterValue(id)->load())) << id;
                const auto index = p.getPatchIndex(id);
                ASSERT_GE(index, 0) << id;
                const auto inPatch = p.coreObject.getParameterValue(static_cast<ORVA::ParameterIndex>(index));
                EXPECT_TRUE(withinRange(*ranged, inPatch)) << id << " in the patch: " << inPatch;
            }

            juce::MemoryBlock saved;
            p.getStateInformation(saved);
            const auto xml =
                juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
            ASSERT_NE(xml, nullptr);
            int params = 0;
            for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            {
                ++params;
                const auto id = param->getStringAttribute("id");
                const auto number = Sanitiser::readNumber(param->getStringAttribute("value"));
                ASSERT_TRUE(number.has_value())
                    << id << " saved as \"" << param->getStringAttribute("value") << "\"";
                EXPECT_TRUE(withinRange(*p.parameters.getParameter(id), *number))
                    << id << " saved as " << *number;
            }
            EXPECT_EQ(params, p.getParameters().size());
        }
}

// What the bad values become, parameter by parameter: not a number takes the default, numbers beyond the
// range its ends. Checked on a continuous parameter and a stepped one, through the state.
TEST_F(BadParameterValues, NotANumberTakesTheDefaultAndOtherNumbersAreClamped)
{
    VelkorPluginAudioProcessor p;
    const struct
    {
        const char* text;
        float attack, layerMode;
    } cases[] = {
        {"nan", 1000.0f, 0.0f},     {"-nan", 1000.0f, 0.0f},    {"", 1000.0f, 0.0f},
        {"abc", 1000.0f, 0.0f},     {"12abc", 1000.0f, 0.0f},   {"inf", 10000.0f, 11.0f},
        {"-inf", 20.0f, 0.0f},      {"1e300", 10000.0f, 11.0f}, {"-1e300", 20.0f, 0.0f},
        {"1e400", 10000.0f, 11.0f}, {" 500 ", 500.0f, 11.0f},   {"+5", 20.0f, 5.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto xml = p.parameters.copyState().createXml();
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == "attack_time" ||
                param->getStringAttribute("id") == "layer_mode")
                param->setAttribute("value", c.text);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("attack_time")->load(), c.attack);
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("layer_mode")->load(), c.layerMode);
        EXPECT_FLOAT_EQ(
            static_cast<float>(p.parameters.state.getChildWithProperty("id", "attack_time")["value"]),
            c.attack)
            << "the tree holds the value taken";
    }
}

// The host sets parameters by their normalised value; a NaN from it takes the default as well.
TEST_F(BadParameterValues, TheHostsOwnCallsCannotStoreNaN)
{
    VelkorPluginAudioProcessor p;
    test_support::CollectedLog log;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        const auto id = ranged->getParameterID();
        const auto index = static_cast<ORVA::ParameterIndex>(p.getPatchIndex(id));
        for (const bool notifying : {false, true})
        {
            SCOPED_TRACE(notifying ? "setValueNotifyingHost" : "setValue");
            parameter->setValueNotifyingHost(0.7f);
            if (notifying)
                parameter->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
            else
                parameter->setValue(std::numeric_limits<float>::quiet_NaN());
            EXPECT_NEAR(parameter->getValue(), parameter->getDefaultValue(), 1e-6) << id;
            EXPECT_TRUE(withinRange(*ranged, ranged->convertFrom0to1(parameter->getValue()))) << id;
            if (notifying)
            {
                EXPECT_TRUE(withinRange(*ranged, p.parameters.getRawParameterValue(id)->load())) << id;
                EXPECT_TRUE(withinRange(*ranged, p.coreObject.getParameterValue(index))) << id;
            }
        }
        parameter->setValueNotifyingHost(std::numeric_limits<float>::infinity());
        EXPECT_EQ(parameter->getValue(), 1.0f) << id;
    }
    for (const auto& line : log.lines)
        EXPECT_TRUE(line.contains("juce_NormalisableRange")) << line;
}

// A NaN from the host is held as the default; the editor's controls, which heard the NaN, show the value held
// once the message thread has gone round, whichever thread set it.
TEST_F(BadParameterValues, AnAttachedControlShowsTheValueHeldAfterANaN)
{
    VelkorPluginAudioProcessor p;
    test_support::CollectedLog log;
    auto* parameter = p.parameters.getParameter("attack_time");
    float shown = 0.0f;
    juce::ParameterAttachment attachment(*parameter, [&shown](float value) { shown = value; });
    const auto held = parameter->convertFrom0to1(parameter->getDefaultValue());

    for (const bool fromAnotherThread : {false, true})
    {
        SCOPED_TRACE(fromAnotherThread ? "set on the host's thread" : "set on the message thread");
        attachment.setValueAsCompleteGesture(3000.0f);
        ASSERT_NEAR(parameter->convertFrom0to1(parameter->getValue()), 3000.0f, 0.5f);
        ASSERT_TRUE(pumpUntil([&] { return std::abs(shown - 3000.0f) < 0.5f; }));

        const auto setNaN = [&]
        { parameter->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN()); };
        if (fromAnotherThread)
            std::thread(setNaN).join();
        else
            setNaN();

        EXPECT_NEAR(parameter->convertFrom0to1(parameter->getValue()), held, 0.01f);
        EXPECT_TRUE(pumpUntil([&] { return std::abs(shown - held) < 0.01f; }))
            << "the control shows " << shown << ", the parameter holds " << held;
    }
    EXPECT_TRUE(log.onlyRangeReports()) << log.lines.joinIntoString("\n");
}

namespace
{
/** The processor's state with the attribute removed from every PARAM child, in the binary form. */
juce::MemoryBlock stateWithoutAttribute(VelkorPluginAudioProcessor& p, const juce::String& attribute)
{
    auto xml = p.parameters.copyState().createXml();
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        param->removeAttribute(attribute);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}
} // namespace

// A state without some of its parameter values: from another version, or damaged. Every parameter then
// holds a number in its range (a missing one its default), the instrument sounds as long as the state holds
// its envelopes (one it lacks is flat at 0, the level envelope too), and the next save holds one number for
// each of the 41 parameters.
TEST_F(BadParameterValues, AStateWithoutValuesGivesEveryParameterOneAndSavesThem)
{
    const struct
    {
        const char* what;
        bool sounds;
        std::function<juce::MemoryBlock(VelkorPluginAudioProcessor&)> state;
    } cases[] = {
        {"no children", false,
         [](VelkorPluginAudioProcessor&)
         {
             juce::MemoryBlock block;
             juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("Parameters"), block);
             return block;
         }},
        {"no parameters", true,
         [](VelkorPluginAudioProcessor& p)
         {
             auto xml = p.parameters.copyState().createXml();
             xml->deleteAllChildElementsWithTagName("PARAM");
             juce::MemoryBlock block;
             juce::AudioProcessor::copyXmlToBinary(*xml, block);
             return block;
         }},
        {"values missing", true,
         [](VelkorPluginAudioProcessor& p) { return stateWithoutAttribute(p, "value"); }},
        {"ids missing", true, [](VelkorPluginAudioProcessor& p) { return stateWithoutAttribute(p, "id"); }},
        {"unreadable: a header that claims 2 GB", true,
         [](VelkorPluginAudioProcessor&)
         {
             juce::MemoryOutputStream out;
             out.writeInt(0x21324356);
             out.writeInt(0x7fffffff);
             out << "<Parameters><PARAM id=\"attack_time\"";
             return out.getMemoryBlock();
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelkorPluginAudioProcessor p;
        p.setPlayConfigDetails(0, 2, sampleRate, blockSize);
        p.prepareToPlay(sampleRate, blockSize);
        const auto block = c.state(p);
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            EXPECT_TRUE(
                withinRange(*ranged, p.parameters.getRawParameterValue(ranged->getParameterID())->load()))
                << ranged->getParameterID();
        }

        float peak = 0.0f;
        ASSERT_TRUE(playNote(p, peak)) << "the output is not finite";
        if (c.sounds)
        {
            EXPECT_GT(peak, 0.01f) << "the note is silent";
        }

        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_NE(xml, nullptr);
        juce::StringArray ids;
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            ids.add(id);
            const auto number = Sanitiser::readNumber(param->getStringAttribute("value"));
            auto* parameter = p.parameters.getParameter(id);
            EXPECT_TRUE(number.has_value())
                << id << " saved as \"" << param->getStringAttribute("value") << "\"";
            EXPECT_NE(parameter, nullptr) << "\"" << id << "\"";
            if (number.has_value() && parameter != nullptr)
            {
                EXPECT_TRUE(withinRange(*parameter, *number)) << id << " saved as " << *number;
            }
        }
        EXPECT_EQ(ids.size(), 41);
        ids.removeDuplicates(false);
        EXPECT_EQ(ids.size(), 41);
    }
}
