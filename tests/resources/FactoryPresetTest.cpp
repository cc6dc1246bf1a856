// The factory library as embedded: its folders, names, parameter values, envelopes and the
// character of each category; and that the embedded files are the design tool's output.

#include "ResourceTestHelpers.h"
#include "tools/presets/PresetDesigner.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <set>

using namespace resources_test;
using velkor::PresetCategory;
using velkor::PresetDesigner;

namespace
{
// Parses the description anew on each call. The resource is read as a C string, up to its first
// zero byte, so the file must hold none of its own.
juce::var patchDescription()
{
    return juce::JSON::parse(juce::String::fromUTF8(resource("description_json").data()));
}

// Looks a preset up by its original file name, not by its resource name. The result is null both
// when no embedded file has that name and when its text is not valid XML, so callers assert on the
// pointer before they read from it.
std::unique_ptr<juce::XmlElement> embeddedPreset(const std::string& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (fileName == BinaryData::resourceFilenames[i])
            return juce::XmlDocument::parse(
                juce::String::fromUTF8(resource(BinaryData::namedResourceList[i]).data()));
    return nullptr;
}

// Walks the PARAM children and takes the first with a matching id. A missing id records a test
// failure but does not stop the test: the caller goes on with 0.0, so further expectations may
// fail as a result of the first.
double valueOf(const juce::XmlElement& preset, const juce::String& id)
{
    for (auto* param : preset.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return param->getDoubleAttribute("value");
    ADD_FAILURE() << "no parameter " << id;
    return 0.0;
}

/** The stored envelope read as straight lines between its knots, at table position x. */
double envelopeAt(const juce::XmlElement& preset, int number, double x)
{
    // A missing envelope reads as silence here. The range test below asserts separately that all
    // eight envelopes exist.
    const auto* element = preset.getChildByName("envBuffer" + juce::String(number));
    if (element == nullptr)
        return 0.0;
    double last = 0.0;
    for (auto* segment : element->getChildIterator())
    {
        const auto start = segment->getDoubleAttribute("start");
        const auto length = segment->getDoubleAttribute("length");
        const auto initial = segment->getDoubleAttribute("initial");
        last = segment->getDoubleAttribute("final");
        // Both ends of a segment are inclusive, so at a shared knot the earlier segment answers.
        // With segments 0 to 0.25 rising from 0 to 1 and 0.25 to 1 falling from 1 to 0, x = 0.25
        // gives 1 from the first, and x = 0.625 gives 1 - 0.375 / 0.75 = 0.5 from the second. A
        // segment of zero length returns its initial value, which avoids a division by zero.
        if (x >= start && x <= start + length)
            return length > 0.0 ? initial + (last - initial) * (x - start) / length : initial;
    }
    // Past the last knot the final value is held. The check for silence at the end of a note
    // depends on this.
    return last;
}

/** The amplitude envelope a note of this preset is heard through at t seconds. */
double loudnessAt(const juce::XmlElement& preset, double t)
{
    // Time is first turned into a table position with the preset's own attack, decay and
    // crosspoint, since the envelopes are stored over 0 to 1 and not over seconds.
    const auto x =
        PresetDesigner::positionAtTime(t, valueOf(preset, "attack_time"), valueOf(preset, "decay_time"),
                                       valueOf(preset, "decay_crosspoint"));
    double level = 0.0;
    // A value above 0.5 lets the source be heard, whatever the word bypass suggests. Envelope 5 is
    // read for the kick and envelope 8 for the layer. The louder of the two is taken, not their
    // sum, so the result stays within the envelopes' own range, and it is 0 when both are off.
    if (valueOf(preset, "kick_bypass") > 0.5)
        level = std::max(level, envelopeAt(preset, 5, x));
    if (valueOf(preset, "layer_bypass") > 0.5)
        level = std::max(level, envelopeAt(preset, 8, x));
    return level;
}

/** Seconds until the note has died away completely. */
double soundingTime(const juce::XmlElement& preset)
{
    const auto cross = valueOf(preset, "decay_crosspoint");
    // The crosspoint weighs the two times, which are in milliseconds. A crosspoint of 0.1 with an
    // attack of 100 and a decay of 1000 gives 10 + 900 = 910 ms, so 0.91 seconds.
    return (cross * valueOf(preset, "attack_time") + (1.0 - cross) * valueOf(preset, "decay_time")) / 1000.0;
}
} // namespace

TEST(FactoryPresets, FoldersHoldTheRightNumberOfSafeUniqueNames)
{
    std::map<std::string, std::set<std::string>> names;
    int presetFiles = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string fileName = BinaryData::resourceFilenames[i];
        if (extensionOf(fileName) != "preset")
            continue;
        ++presetFiles;
        const auto separator = fileName.find("--");
        // A preset without a category prefix is counted but is not held to the naming rules. The
        // six categories add up to 162, so exactly one of the 163 files takes this way out.
        if (separator == std::string::npos)
            continue;
        // The 2 skips the separator and the 7 is the length of ".preset". For "Kick--Deep &
        // Punchy.preset", 26 characters with the separator at 4, this takes 26 - 4 - 2 - 7 = 13
        // characters from position 6: "Deep & Punchy".
        const auto name = fileName.substr(separator + 2, fileName.size() - separator - 2 - 7);
        // The same name may occur in two categories, but not twice in one.
        EXPECT_TRUE(names[fileName.substr(0, separator)].insert(name).second) << "twice: " << fileName;

        EXPECT_FALSE(name.empty()) << fileName;
        // The name must come through unchanged, so it holds no character that JUCE would strip
        // from a file name.
        EXPECT_EQ(juce::File::createLegalFileName(name).toStdString(), name)
            << "not safe as a file name: " << fileName;
        EXPECT_EQ(juce::String(name).trim().toStdString(), name) << fileName;
        EXPECT_EQ(name.find("--"), std::string::npos) << fileName;
        EXPECT_FALSE(name.back() == '.') << fileName;
    }
    EXPECT_EQ(presetFiles, 163);
    const std::map<std::string, std::size_t> expected = {{"Kick", 45}, {"Bass", 41}, {"Percussion", 24},
                                                         {"Boom", 21}, {"Lead", 16}, {"Effects", 15}};
    // With the number of categories asserted first, the loop below also reveals a wrong category:
    // the expected one would then be missing, and indexing the map would create it with a size of
    // 0.
    ASSERT_EQ(names.size(), expected.size());
    for (const auto& [category, count] : expected)
        EXPECT_EQ(names[category].size(), count) << category;
    EXPECT_EQ(names["Kick"].count("Deep & Punchy"), 1u);
    EXPECT_EQ(names["Kick"].count("Tech Kick"), 0u) << "the extension-less kick is not a .preset file";
}

TEST(FactoryPresets, EmbeddedFilesAreTheDesignToolsOutput)
{
    const PresetDesigner designer(patchDescription());
    for (const auto& entry : PresetDesigner::getEntries())
    {
        juce::String error;
        const auto first = designer.design(entry, error);
        ASSERT_NE(first, nullptr) << error;
        // Each entry is designed twice with the same designer. Output that varied from run to run
        // could not be compared with a stored file.
        const auto second = designer.design(entry, error);
        const auto text = PresetDesigner::toText(*first);
        EXPECT_EQ(text, PresetDesigner::toText(*second)) << entry.fileName << " differs between runs";

        // Only this entry has a fixed resource name to check, because it does not follow from the
        // file name: the usual rule would give "KickTech_Kick". For the others the string stays
        // empty and the check is skipped.
        const auto resourceName =
            entry.fileName == "Kick--Tech Kick" ? std::string("RuzaDuru_Kick") : std::string();
        bool found = false;
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            if (entry.fileName == BinaryData::resourceFilenames[i])
            {
                found = true;
                // The whole text is compared, so any change to what the designer writes, even in
                // layout, needs the embedded presets to be regenerated with it.
                EXPECT_EQ(juce::String::fromUTF8(resource(BinaryData::namedResourceList[i]).data()), text)
                    << entry.fileName;
                if (!resourceName.empty())
                {
                    EXPECT_EQ(resourceName, BinaryData::namedResourceList[i]);
                }
            }
        EXPECT_TRUE(found) << entry.fileName;
    }
}

TEST(FactoryPresets, EveryValueIsInRangeAndEveryEnvelopeCoversTheNote)
{
    const auto description = patchDescription();
    std::map<juce::String, juce::var> parameters;
    for (const auto& parameter : *description["parameters"].getArray())
        parameters[parameter["paramId"].toString()] = parameter;

    for (const auto& entry : PresetDesigner::getEntries())
    {
        const auto preset = embeddedPreset(entry.fileName);
        ASSERT_NE(preset, nullptr) << entry.fileName;
        for (auto* param : preset->getChildWithTagNameIterator("PARAM"))
        {
            // Indexing the map with an unknown id adds an empty var, which is not an object, so
            // the assertion below stops the test at a parameter the description does not list.
            const auto& info = parameters[param->getStringAttribute("id")];
            ASSERT_TRUE(info.isObject()) << entry.fileName << ": " << param->getStringAttribute("id");
            const auto value = param->getDoubleAttribute("value");
            EXPECT_GE(value, static_cast<double>(info["minimum"]))
                << entry.fileName << " " << info["paramId"].toString();
            EXPECT_LE(value, static_cast<double>(info["maximum"]))
                << entry.fileName << " " << info["paramId"].toString();
            // Stepped parameters must hold whole numbers. Those with 0 steps may hold fractions.
            if (static_cast<int>(info["steps"]) >= 1)
            {
                EXPECT_EQ(value, std::round(value)) << entry.fileName << " " << info["paramId"].toString();
            }
        }
        for (int number = 1; number <= 8; ++number)
        {
            const auto* element = preset->getChildByName("envBuffer" + juce::String(number));
            ASSERT_NE(element, nullptr) << entry.fileName;
            ASSERT_GT(element->getNumChildElements(), 0) << entry.fileName;
            ASSERT_LT(element->getNumChildElements(), 100) << entry.fileName;
            double end = 0.0;
            for (auto* segment : element->getChildIterator())
            {
                // Since end begins at 0, the first segment must start at 0 and each later one
                // where its predecessor stopped. Segments of 0.25 and 0.75 then bring end to 1, as
                // checked after the loop, so there are neither gaps nor overlaps.
                EXPECT_NEAR(segment->getDoubleAttribute("start"), end, 1e-4)
                    << entry.fileName << " envelope " << number;
                end = segment->getDoubleAttribute("start") + segment->getDoubleAttribute("length");
                for (const auto* attribute : {"initial", "final"})
                {
                    EXPECT_GE(segment->getDoubleAttribute(attribute), 0.0);
                    EXPECT_LE(segment->getDoubleAttribute(attribute), 1.0);
                }
            }
            EXPECT_NEAR(end, 1.0, 1e-4) << entry.fileName << " envelope " << number;
        }
        // The envelope holds its last value once a note has run through it: it must end silent,
        // or a note would never stop.
        EXPECT_LT(loudnessAt(*preset, soundingTime(*preset) + 1.0), 1e-9) << entry.fileName;
        double early = 0.0;
        // Samples the first second in steps of 5 ms and keeps the peak, so a slow attack passes as
        // long as it exceeds 0.2 somewhere in that second.
        for (double t = 0.0; t < 1.0; t += 0.005)
            early = std::max(early, loudnessAt(*preset, t));
        EXPECT_GT(early, 0.2) << entry.fileName << " stays quiet through its first second";
    }
}

TEST(FactoryPresets, EachCategorySoundsLikeItsName)
{
    for (const auto& entry : PresetDesigner::getEntries())
    {
        if (entry.fileName.find("--") == std::string::npos)
            continue;
        const auto preset = embeddedPreset(entry.fileName);
        ASSERT_NE(preset, nullptr) << entry.fileName;
        const auto& p = *preset;
        const auto length = soundingTime(p);
        // The limits for each category follow. A new preset must meet those of its category, and a
        // changed limit applies to every preset in it.
        switch (entry.category)
        {
        case PresetCategory::kick:
            EXPECT_LE(length, 1.5) << entry.fileName;
            EXPECT_EQ(valueOf(p, "kick_bypass"), 1.0) << entry.fileName;
            EXPECT_EQ(valueOf(p, "legato"), 0.0) << entry.fileName << ": every hit must restart";
            EXPECT_GT(valueOf(p, "p1_punch"), 0.3) << entry.fileName;
            break;
        case PresetCategory::bass:
            EXPECT_GT(loudnessAt(p, 1.0), 0.1) << entry.fileName << " is gone after a second";
            EXPECT_GE(valueOf(p, "legato"), 1.0) << entry.fileName;
            break;
        case PresetCategory::boom:
            EXPECT_GE(length, 2.5) << entry.fileName;
            EXPECT_GT(loudnessAt(p, 1.0), 0.1) << entry.fileName;
            break;
        case PresetCategory::percussion:
        {
            // A percussion preset needs one of two traits. A layer mode of 10 or more counts only
            // if the layer is switched on; otherwise the FM depth or the wavetable position must
            // supply the character.
            const auto noisy = valueOf(p, "layer_bypass") > 0.5 && valueOf(p, "layer_mode") >= 10.0;
            const auto metallic = valueOf(p, "t5_fm_depth") > 0.2 || valueOf(p, "p2_wt_pos") > 0.0;
            EXPECT_TRUE(noisy || metallic) << entry.fileName;
            EXPECT_LE(length, 1.0) << entry.fileName;
            break;
        }
        case PresetCategory::lead:
            EXPECT_GE(valueOf(p, "legato"), 1.0) << entry.fileName;
            EXPECT_GT(valueOf(p, "glide"), 0.0) << entry.fileName;
            break;
        case PresetCategory::effects:
            EXPECT_GE(valueOf(p, "stereo_width"), 0.5) << entry.fileName;
            break;
        }
    }
}
