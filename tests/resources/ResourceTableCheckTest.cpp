// The build-time checks that keep a faulty manifest from becoming a resource table.

#include "tools/ResourceTableWriter.h"

#include <gtest/gtest.h>

using velkor::EmbeddedFile;
using velkor::ResourceManifest;
using velkor::ResourceTableWriter;

namespace
{
// Makes a table entry without any file on disk. The resource name follows from the file name
// unless one is given. The path leads nowhere, so the checks must work from the recorded size,
// where 10 stands for a file that was found and -1 for one that was not.
EmbeddedFile file(const std::string& fileName, const std::string& explicitName = {})
{
    EmbeddedFile f;
    f.entry.fileName = fileName;
    f.entry.resourceName = explicitName.empty() ? ResourceManifest::makeResourceName(fileName) : explicitName;
    f.path = "/nowhere/" + fileName;
    f.size = 10;
    return f;
}

/** A table with exactly the required counts by kind. */
struct TableFixture : ::testing::Test
{
    // The two faces are kept in a list of their own and are part of no count by kind.
    std::vector<EmbeddedFile> named, wavs, faces{file("Face.ttf"), file("Face-Bold.otf")};

    void SetUp() override
    {
        // Files are added kind by kind, in the order the writer lists its counts. Tests below rely
        // on this: the low indices are presets, index 163 is the file without an extension and the
        // last one is an XML file.
        for (const auto& [kind, count] : ResourceTableWriter::getRequiredCountsByKind())
            for (int i = 0; i < count; ++i)
                named.push_back(file("file " + std::to_string(i) + (kind.empty() ? "" : "." + kind)));
        for (int i = 0; i < ResourceTableWriter::requiredWavCount; ++i)
        {
            auto wav = file("buffer_" + std::to_string(i) + ".wav");
            // Float format, 2048 frames and 10 bytes. The byte count has to equal the size that
            // file() assigns, or the well-formed table would be rejected.
            wav.entry.wav = {true, 2048, 10};
            wavs.push_back(wav);
        }
    }

    std::string errors() const
    {
        // Joins all messages, one to a line. An empty result means that the table was accepted.
        std::string all;
        for (const auto& e : ResourceTableWriter::check(named, wavs, faces))
            all += e + "\n";
        return all;
    }
};
} // namespace

TEST(ResourceNames, NameRuleAndHash)
{
    // Dots and spaces become underscores, while hyphens, "&", "@" and the bytes of an accented
    // letter are dropped. Different file names can therefore end up with the same resource name.
    EXPECT_EQ(ResourceManifest::makeResourceName("canvas.xml"), "canvas_xml");
    EXPECT_EQ(ResourceManifest::makeResourceName("Kick--Deep & Punchy.preset"), "KickDeep__Punchy_preset");
    EXPECT_EQ(ResourceManifest::makeResourceName("DrawingPencilCursor@2x.png"), "DrawingPencilCursor2x_png");
    EXPECT_EQ(ResourceManifest::makeResourceName("Caf\xc3\xa9 Noir.preset"), "Caf_Noir_preset");

    EXPECT_EQ(ResourceManifest::hashResourceName(""), 0u);
    EXPECT_EQ(ResourceManifest::hashResourceName("a"), 97u);
    EXPECT_EQ(ResourceManifest::hashResourceName("ab"), 31u * 97u + 98u);
    // As a signed byte 0xff is -1, which wraps to the largest 32-bit value.
    EXPECT_EQ(ResourceManifest::hashResourceName("\xff"), 0xffffffffu); // bytes count as signed
}

TEST_F(TableFixture, AcceptsAWellFormedTable)
{
    EXPECT_EQ(errors(), "");
}

TEST_F(TableFixture, RejectsARepeatedName)
{
    // Repeats the name of the first entry. One preset takes the place of another, so the counts by
    // kind still hold and do not add errors of their own.
    named[5] = file("file 0.preset");
    EXPECT_NE(errors().find("repeats"), std::string::npos) << errors();
}

TEST_F(TableFixture, RejectsARepeatedHash)
{
    // "Ab" and "BC" have the same hash: 31 * 65 + 98 == 31 * 66 + 67.
    named[0] = file("xAb.preset");
    // The shared "x" in front and "_preset" behind leave the two hashes equal: both pairs of
    // letters come to 2113, and equal steps follow.
    named[1] = file("xBC.preset");
    EXPECT_NE(errors().find("same hash"), std::string::npos) << errors();
}

TEST_F(TableFixture, RejectsTheHashOfTheEmptyName)
{
    auto& noExtension = named[163]; // the fixture's one file without an extension
    ASSERT_EQ(noExtension.entry.fileName.find('.'), std::string::npos);
    // The replacement has no extension either, so the count for that kind remains right.
    noExtension = file("&&"); // every character is dropped: the empty name
    EXPECT_NE(errors().find("hashes to 0"), std::string::npos) << errors();
}

TEST_F(TableFixture, RejectsOtherCountsByKind)
{
    // The kind is taken from the file name, so changing that alone moves the entry from one kind
    // to the other. Both counts are then off by one, and each must be reported.
    named.back().entry.fileName = "extra.png"; // one xml fewer, one png more
    const auto text = errors();
    EXPECT_NE(text.find("kind \"png\""), std::string::npos) << text;
    EXPECT_NE(text.find("kind \"xml\""), std::string::npos) << text;

    named.push_back(file("readme.md"));
    EXPECT_NE(errors().find("unexpected kind \"md\""), std::string::npos);
}

TEST_F(TableFixture, RejectsMissingFilesAndWavFilesOfTheWrongSize)
{
    // Three independent faults are made at once, and all three messages are expected: the check
    // collects its findings and does not stop at the first.
    named[3].size = -1;
    wavs[2].size = 11;
    wavs.pop_back();
    const auto text = errors();
    EXPECT_NE(text.find("file not found"), std::string::npos) << text;
    EXPECT_NE(text.find("is 11 bytes, the table needs 10"), std::string::npos) << text;
    EXPECT_NE(text.find("needs 37 WAV files"), std::string::npos) << text;
}

TEST_F(TableFixture, RejectsFacesThatAreNoFontsOrRepeatAndCountsNoneAmongTheNamedResources)
{
    faces.push_back(file("Face.ttf"));
    faces.push_back(file("Face.png"));
    faces.push_back(file("Missing.ttf"));
    faces.back().size = -1;
    const auto text = errors();
    EXPECT_NE(text.find("(Face.ttf): repeats the face"), std::string::npos) << text;
    EXPECT_NE(text.find("(Face.png): a face must be a .ttf or .otf file"), std::string::npos) << text;
    EXPECT_NE(text.find("(Missing.ttf): file not found"), std::string::npos) << text;
    // The added .ttf and .png faces would have upset the counts by kind if faces were counted with
    // the named resources.
    EXPECT_EQ(text.find("kind"), std::string::npos) << text;

    // The faces are found by file name, apart from the named resources' lookup.
    faces.resize(2);
    const auto source = ResourceTableWriter::writeSource(named, wavs, faces);
    // Faces are numbered from 0 in list order, so the second one gets the label ending in 1,
    // followed by its size of 10.
    EXPECT_NE(source.find("{\"Face-Bold.otf\", gorvanth_face_1, 10}"), std::string::npos) << source;
    EXPECT_NE(source.find("const char* getEmbeddedFace(const char* fileNameUTF8, int& dataSizeInBytes)"),
              std::string::npos);
    const auto assembly = ResourceTableWriter::writeAssembly(named, wavs, faces);
    // The zero byte follows the included file and is not part of the recorded size, so a face can
    // be read one byte past its end.
    EXPECT_NE(assembly.find("gorvanth_face_0:\n    .incbin \"/nowhere/Face.ttf\"\n    .byte 0"),
              std::string::npos)
        << assembly;
}

TEST(ResourceManifestParsing, ReadsEntriesAndRejectsBadLines)
{
    velkor::ResourceManifest manifest;
    std::string error;
    ASSERT_TRUE(manifest.parse("# comment\n"
                               "source | canvas.xml\n"
                               "designed | Kick--Tech Kick | preset | RuzaDuru_Kick\n"
                               "wav | 808_1.wav | float 49152 196744\n"
                               "font | A.ttf | /usr/share/fonts/a.ttf\n"
                               "face | B.ttf | /usr/share/fonts/b.ttf\n",
                               error))
        << error;
    // The source, designed and font lines give named resources. The wav and face lines go to lists
    // of their own.
    ASSERT_EQ(manifest.getNamedResources().size(), 3u);
    ASSERT_EQ(manifest.getFaces().size(), 1u);
    EXPECT_EQ(manifest.getFaces()[0].fileName, "B.ttf");
    EXPECT_EQ(manifest.getFaces()[0].argument, "/usr/share/fonts/b.ttf");
    // An optional fourth field sets the resource name in place of the derived one, and the third
    // is kept as the argument.
    EXPECT_EQ(manifest.getNamedResources()[1].resourceName, "RuzaDuru_Kick");
    EXPECT_EQ(manifest.getNamedResources()[1].argument, "preset");
    ASSERT_EQ(manifest.getWavFiles().size(), 1u);
    EXPECT_TRUE(manifest.getWavFiles()[0].wav.isFloat);
    EXPECT_EQ(manifest.getWavFiles()[0].wav.frames, 49152);
    EXPECT_EQ(manifest.getWavFiles()[0].wav.bytes, 196744);

    // Each text has one bad line: an unknown first word, a bad WAV specification, a missing path,
    // a folder in the file name, or too few or too many fields.
    for (const char* bad :
         {"copied | a.txt\n", "wav | a.wav | float many 10\n", "wav | a.wav | pcm 10 10\n", "font | a.ttf\n",
          "face | a.ttf\n", "source | sub/a.txt\n", "source\n", "source | a | b | c | d\n"})
    {
        EXPECT_FALSE(manifest.parse(bad, error)) << bad;
        // Lines are counted from 1 and anew in each parse, although the same manifest has already
        // read six lines.
        EXPECT_NE(error.find("line 1"), std::string::npos) << bad;
    }
}
