/*
 * Checks the embedded resource table through its public lookups and then the contents of what it
 * holds. The first tests cover the lookups: resource name to bytes and size, resource name to file
 * name, and the answers for unknown, null and colliding names. Later ones walk the table by index
 * and compare counts, texts, file signatures and preset structure with fixed expectations, so
 * adding, removing or editing a resource usually means changing numbers here too. The last test
 * covers the two font faces, which have a lookup of their own and must stay out of the named
 * table.
 */
#include "ResourceTestHelpers.h"
#include "tools/ResourceManifest.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

using resources_test::extensionOf;
using resources_test::resource;

namespace
{
// The two pointers form a begin and end range over the name table, and each entry is copied into a
// string so that names compare by text and not by address.
std::vector<std::string> allNames()
{
    return {BinaryData::namedResourceList, BinaryData::namedResourceList + BinaryData::namedResourceListSize};
}

// The file name table runs parallel to the name table: one index addresses the same resource in
// both.
std::string fileNameOf(int index)
{
    return BinaryData::resourceFilenames[index];
}
} // namespace

TEST(NamedResources, EveryNameFindsItsOwnBytesAndFileName)
{
    // Holds addresses, not contents. Two resources with equal bytes pass as long as each has its
    // own copy.
    std::set<const char*> seen;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];
        // Starts at -1 so that the check for a size above 0 passes only if the lookup has really
        // written it.
        int size = -1;
        const auto* data = BinaryData::getNamedResource(name, size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_GT(size, 0) << name;
        EXPECT_TRUE(seen.insert(data).second) << name << " shares its bytes with another resource";
        EXPECT_STREQ(BinaryData::getNamedResourceFilename(name), BinaryData::resourceFilenames[i]) << name;
    }
}

TEST(NamedResources, TableBeginsWithThePatchFilesAndNamesAreUnique)
{
    const auto names = allNames();
    // The total equals the sum of the counts by kind further down: 163 + 1 + 128 + 17 + 26 + 4 + 2
    // + 2 = 343. Both places change together.
    ASSERT_EQ(names.size(), 343u);
    EXPECT_EQ(names[0], "dependencies_json");
    EXPECT_EQ(names[1], "description_json");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(NamedResources, LookupAnswers)
{
    struct Case
    {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"canvas_xml", true},
        {"canvas.xml", false}, // the file name is not a resource name
        {nullptr, false},
        {"", false},
        {"no_such_resource_png", false},
        {"Canvas_xml", false}, // names are case-sensitive
        // Other texts with the hash of "canvas_xml" ("nM" and "ml" both give 31 * 'm' + 'l'): the whole
        // name decides, not the hash.
        {"canvas_xnM", false},
        {"dBnvas_xml", false},
        {"f\x08\xF2vas_xml", false}, // the same hash only when bytes above 127 count as negative
        {"canvas_xml_", false},
        {"canvas_xm", false},
    };
    // Makes sure the twins really collide, since otherwise their rows would prove nothing about
    // comparing whole names. In "dB" against "ca", 31 * 100 + 66 and 31 * 99 + 97 are both 3166.
    // In the third twin, the byte F2 counts as -14: 102 * 961 + 8 * 31 - 14 = 98256, the same as
    // for "can".
    for (const char* twin : {"canvas_xnM", "dBnvas_xml", "f\x08\xF2vas_xml"})
        ASSERT_EQ(velkor::ResourceManifest::hashResourceName(twin),
                  velkor::ResourceManifest::hashResourceName("canvas_xml"))
            << twin;

    int canvasSize = 0;
    const auto* canvas = BinaryData::getNamedResource("canvas_xml", canvasSize);

    for (const auto& c : cases)
    {
        // A std::string must not be built from a null pointer, so the null row gets a label of its
        // own.
        const auto label = c.name == nullptr ? std::string("(null)") : std::string(c.name);
        // An arbitrary start value that shows whether the lookup writes the size in both outcomes:
        // the real size when the name is found and 0 when it is not.
        int size = 12345;
        const auto* data = BinaryData::getNamedResource(c.name, size);
        if (c.found)
        {
            // Compares pointers: a repeated lookup must hand out the same embedded bytes, not a
            // copy.
            EXPECT_EQ(data, canvas) << label;
            EXPECT_EQ(size, canvasSize) << label;
        }
        else
        {
            EXPECT_EQ(data, nullptr) << label;
            EXPECT_EQ(size, 0) << label;
        }
    }
}

TEST(NamedResources, FileNameLookup)
{
    // Each row pairs a resource name with the file name it must lead to, or with null where there
    // is no such resource. In the Deep & Punchy row the two underscores come from the spaces on
    // either side of the dropped ampersand.
    const std::pair<const char*, const char*> cases[] = {
        {"Init_preset", "Init.preset"},
        {"RuzaDuru_Kick", "Kick--Tech Kick"},
        {"KickDeep__Punchy_preset", "Kick--Deep & Punchy.preset"},
        {"DrawingPencilCursor2x_png", "DrawingPencilCursor@2x.png"},
        {"canvas_xml", "canvas.xml"},
        {"canvas.xml", nullptr},
        {"dBnvas_xml", nullptr}, // compared by name, not by hash
        {"no_such_resource", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& [name, expected] : cases)
    {
        const auto* fileName = BinaryData::getNamedResourceFilename(name);
        if (expected == nullptr)
            EXPECT_EQ(fileName, nullptr) << (name != nullptr ? name : "(null)");
        else
            EXPECT_STREQ(fileName, expected) << name;
    }
}

TEST(NamedResources, EveryResourceEndsInAZeroByteAndTextsReadAsCStrings)
{
    // The empty string stands for the one resource whose file name has no extension, the Tech Kick
    // preset, which is XML text like the others.
    const std::set<std::string> textKinds = {"txt", "json", "xml", "preset", "svg", ""};
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];
        int size = 0;
        const auto* data = BinaryData::getNamedResource(name, size);
        ASSERT_NE(data, nullptr);
        // This reads one byte past the reported size. It is valid because the table places a zero
        // after each resource and leaves it out of the size.
        EXPECT_EQ(data[size], 0) << name;
        if (textKinds.count(extensionOf(fileNameOf(i))) > 0)
        {
            // Equal lengths mean that no zero byte occurs inside the text. Code that passes only
            // the data pointer on, as several tests here do, would otherwise see it cut short.
            // Images and fonts are left out because they may contain zeros.
            EXPECT_EQ(std::strlen(data), static_cast<std::size_t>(size)) << name;
        }
    }
}

TEST(NamedResources, CountsByKindAndPresetCategories)
{
    std::map<std::string, int> byKind;
    std::map<std::string, int> byCategory;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto fileName = fileNameOf(i);
        ++byKind[extensionOf(fileName)];
        const auto separator = fileName.find("--");
        // The extension is checked as well as the separator, so "Kick--Tech Kick" does not count
        // among the 45 kicks.
        if (extensionOf(fileName) == "preset" && separator != std::string::npos)
            ++byCategory[fileName.substr(0, separator)];
    }
    // Whole maps are compared, so an unexpected kind fails just as a wrong count does.
    EXPECT_EQ(byKind, (std::map<std::string, int>{{"preset", 163},
                                                  {"", 1},
                                                  {"png", 128},
                                                  {"svg", 17},
                                                  {"ttf", 26},
                                                  {"txt", 4},
                                                  {"json", 2},
                                                  {"xml", 2}}));
    EXPECT_EQ(
        byCategory,
        (std::map<std::string, int>{
            {"Kick", 45}, {"Bass", 41}, {"Percussion", 24}, {"Boom", 21}, {"Lead", 16}, {"Effects", 15}}));
}

TEST(NamedResources, MenuTextsAreExact)
{
    // The text is compared to the last character, including the order of the items, the separator
    // lines and the absence of a line break at the end.
    EXPECT_EQ(
        resource("Settings_Menu_Items_txt"),
        "Copy Envelope\nPaste Envelope\n----------------\nClear Envelope\nFlip Envelope\nReverse Envelope\n"
        "----------------\nMIDI Learn\nReset MIDI Learn\nEnable OSC\n----------------\n"
        "[Set Size]<item1>80%</item1><item2>90%</item2><item3>100%</item3><item4>110%</item4>"
        "<item5>120%</item5>\n"
        "Set Current Size As Default\n<SECRET WINDOWS ONLY>Use Direct2D\n----------------\n"
        "Show Keyboard\nShow Oscilloscope\nShow Tool Tips\n----------------\nOpen Manual...\nGo To "
        "Website...");
    // This list lacks the size entries, the Direct2D entry and the tool tip entry of the one above
    // and has "Dynamic Knobs" instead. An item added to one list does not reach the other by
    // itself.
    EXPECT_EQ(
        resource("Settings_Menu_iOS_txt"),
        "Copy Envelope\nPaste Envelope\n----------------\nClear Envelope\nFlip Envelope\nReverse Envelope\n"
        "----------------\nMIDI Learn\nReset MIDI Learn\nEnable OSC\n----------------\n"
        "Show Keyboard\nShow Oscilloscope\nDynamic Knobs\n----------------\nOpen Manual...\nGo To "
        "Website...");
}

TEST(NamedResources, LabelAndExclusionLists)
{
    juce::StringArray labels;
    labels.addLines(juce::String(resource("Detune_Knob_Labels_txt").data()));
    EXPECT_EQ(labels.size(), 12); // one per layer mode
    EXPECT_EQ(labels[9], "Detune");
    EXPECT_EQ(labels[10], "Static");
    EXPECT_EQ(labels[11], "Feedback");

    const auto excluded = std::string(resource("randomize_excluded_parameters_txt"));
    const std::vector<std::string> expected = {"decay_crosspoint",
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
    std::vector<std::string> lines;
    int crlfEndings = 0, lfEndings = 0;
    // The loop has no step of its own: start moves past each line break at the end of the body. A
    // last line without a break stops the test at the assertion.
    for (std::size_t start = 0; start < excluded.size();)
    {
        const auto end = excluded.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "every line ends in a line break";
        // The first condition keeps an empty line from looking at the character before its own
        // start. For "smooth\r\n" at the beginning of a text, end is 7 and character 6 is the
        // carriage return, so the line is cut to 6 characters.
        const auto crlf = end > start && excluded[end - 1] == '\r';
        (crlf ? crlfEndings : lfEndings) += 1;
        lines.push_back(excluded.substr(start, end - start - (crlf ? 1 : 0)));
        start = end + 1;
    }
    EXPECT_EQ(lines, expected);
    // The file mixes its line endings, 13 of one sort and 1 of the other for the 14 names. An
    // editor or a checkout that unifies line endings changes the embedded bytes and fails here.
    EXPECT_EQ(crlfEndings, 13);
    EXPECT_EQ(lfEndings, 1);
}

TEST(NamedResources, FontsImagesAndIconsHaveTheirFormats)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto kind = extensionOf(fileNameOf(i));
        const auto bytes = resource(BinaryData::namedResourceList[i]);
        if (kind == "ttf")
        {
            // The explicit length of 4 is needed because the signature begins with a zero byte:
            // built as a C string it would be empty. The tag "true" is the other accepted start of
            // a TrueType file.
            EXPECT_TRUE(bytes.substr(0, 4) == std::string_view("\0\1\0\0", 4) || bytes.substr(0, 4) == "true")
                << fileNameOf(i) << " is not a TrueType font";
        }
        else if (kind == "png")
        {
            // The eight signature bytes contain a CR LF pair and a lone LF, so a file damaged by
            // line break conversion is noticed too.
            EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << fileNameOf(i);
        }
        else if (kind == "svg")
        {
            EXPECT_NE(juce::XmlDocument::parse(juce::String(bytes.data())), nullptr) << fileNameOf(i);
        }
    }
}

TEST(NamedResources, PresetsAreParameterTrees)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto fileName = fileNameOf(i);
        // The Tech Kick has no extension but is a preset all the same, so it is let through by
        // name, which makes 164 files in all.
        if (extensionOf(fileName) != "preset" && fileName != "Kick--Tech Kick")
            continue;
        const auto xml = juce::XmlDocument::parse(
            juce::String::fromUTF8(resource(BinaryData::namedResourceList[i]).data()));
        ASSERT_NE(xml, nullptr) << fileName;
        EXPECT_EQ(xml->getTagName(), "Parameters") << fileName;
        EXPECT_TRUE(xml->hasAttribute("presetPath")) << fileName;
        EXPECT_TRUE(xml->hasAttribute("version")) << fileName;

        int params = 0;
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        {
            ++params;
            EXPECT_TRUE(param->hasAttribute("id") && param->hasAttribute("value")) << fileName;
        }
        // The same 41 as in the patch description. A parameter added there must be added to each
        // preset as well.
        EXPECT_EQ(params, 41) << fileName;
        for (int envelope = 1; envelope <= 8; ++envelope)
            EXPECT_NE(xml->getChildByName("envBuffer" + juce::String(envelope)), nullptr) << fileName;
    }
}

TEST(EmbeddedFaces, TheTwoDejaVuSansFacesAreCarriedBesideTheNamedResources)
{
    // The family name as a TrueType name table stores it for Windows (UTF-16, big-endian).
    const std::string family("\0D\0e\0j\0a\0V\0u\0 \0S\0a\0n\0s", 22);

    for (const char* fileName : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
    {
        int size = -1;
        const auto* data = getEmbeddedFace(fileName, size);
        ASSERT_NE(data, nullptr) << fileName;
        ASSERT_GT(size, 100000) << fileName;
        const std::string_view bytes(data, static_cast<std::size_t>(size));
        EXPECT_EQ(bytes.substr(0, 4), std::string_view("\0\1\0\0", 4))
            << fileName << " is not a TrueType font";
        // The name is searched for as 22 bytes, two for each of its 11 characters. Its length is
        // given explicitly above because every other byte is zero, which would end a C string at
        // once.
        EXPECT_NE(bytes.find(family), std::string_view::npos) << fileName;
        EXPECT_EQ(data[size], '\0') << fileName;

        // No layout can pick it: it is no named resource, under either name.
        EXPECT_EQ(BinaryData::getNamedResource(fileName, size), nullptr);
        // The variable still held the length of the face, so this shows that the failed lookup
        // reset it.
        EXPECT_EQ(size, 0);
    }

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        EXPECT_EQ(fileNameOf(i).find("DejaVu"), std::string::npos) << fileNameOf(i);

    // The face lookup wants the exact file name. A missing extension, another case, a name in
    // resource style and the file name of another font all find nothing and set the size to 0.
    for (const char* other :
         {"DejaVuSans", "dejavusans.ttf", "DejaVuSans_ttf", "NunitoBold_ttf", "Nunito-Bold.ttf", ""})
    {
        int size = -1;
        EXPECT_EQ(getEmbeddedFace(other, size), nullptr) << other;
        EXPECT_EQ(size, 0) << other;
    }
    int size = -1;
    EXPECT_EQ(getEmbeddedFace(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
}
