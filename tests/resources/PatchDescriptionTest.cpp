/*
 * Checks the patch's JSON description and its dependency list against tables written out here, and
 * then checks other resources against the description. One table of buffer references serves two
 * tests: the order and types in the description, and the WAV paths in the dependency list. The
 * parameter test fixes the order of the ids and the relations between range, steps and enum
 * values. The last test makes sure that the list of parameters excluded from randomizing and the
 * Init preset use ids the description knows.
 */
#include "ResourceTestHelpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using resources_test::resource;

namespace
{
// Malformed JSON makes the parser throw, which fails the calling test, so the callers need no
// check for it.
nlohmann::json parseResource(const char* name)
{
    // Read up to the first zero byte, as the data loader does.
    return nlohmann::json::parse(std::string(resource(name).data()));
}

// One expected entry of the description's list of external data: its id and the base name of its
// file, without folder or extension.
struct RefRow
{
    const char* id;
    const char* file; // null: the entry has no file
};

// The rows stand in the order of the description, which is why the envelope buffers are not sorted
// by number, and they are compared by index. There are 38 of them, 37 with a file.
const RefRow expectedRefs[] = {
    {"buffer_1", "808_Tape1"},
    {"buffer_2", "808_1"},
    {"buffer_3", "808_2"},
    {"buffer_4", "808_4"},
    {"buffer_5", "808_5"},
    {"buffer_6", "808_Warm1"},
    {"buffer_7", "808_Warm3"},
    {"buffer_8", "808_Warm4"},
    {"buffer_9", "808_Warm6"},
    {"buffer_10", "808_Warm7"},
    {"buffer_11", "Boom_1"},
    {"buffer_12", "Boom_2"},
    {"buffer_13", "Boom_3"},
    {"buffer_14", "808_MPC60_Dist"},
    {"buffer_15", "808_Prommer_1"},
    {"buffer_16", "Beefy_FM"},
    {"buffer_17", "FM_Chill"},
    {"buffer_18", "FM_Donk"},
    {"buffer_19", "FM_Double_Sines"},
    {"buffer_20", "FM_Leftovers"},
    {"buffer_21", "Square_To_Sine_1"},
    {"buffer_22", "Square_To_Sine_2"},
    {"buffer_23", "Square_To_Sine_3"},
    {"buffer_24", "Square_To_Triangle_1"},
    {"buffer_25", "Square_To_Triangle_2"},
    {"buffer_26", "TB303_1"},
    {"buffer_27", "PD_Res"},
    {"buffers", nullptr},
    {"envBuffer6", "env_buffer_6"},
    {"envBuffer1", "env_buffer_1"},
    {"envBuffer5", "env_buffer_5"},
    {"envBuffer2", "env_buffer_2"},
    {"envBuffer8", "env_buffer_8"},
    {"envBuffer7", "env_buffer_7"},
    {"envBuffer4", "env_buffer_4"},
    {"meters", "meters"},
    {"envBuffer3", "env_buffer_3"},
    {"wt_display_synced", "wt_display"},
};
} // namespace

TEST(PatchDescription, ListsTheExternalBuffersInOrder)
{
    const auto description = parseResource("description_json");
    ASSERT_TRUE(description.is_object());
    const auto& refs = description.at("externalDataRefs");
    ASSERT_TRUE(refs.is_array());
    // Must be an assertion and not an expectation: the loop below uses one index for both lists
    // and would read past the end of the shorter table.
    ASSERT_EQ(refs.size(), std::size(expectedRefs));

    for (std::size_t i = 0; i < refs.size(); ++i)
    {
        const auto& ref = refs[i];
        const auto& expected = expectedRefs[i];
        EXPECT_EQ(ref.at("id").get<std::string>(), expected.id);
        EXPECT_EQ(ref.at("tag").get<std::string>(), "buffer~") << expected.id;
        // An entry without a file must lack the key altogether, not carry an empty value, and it
        // is the only one with the multi-buffer type.
        if (expected.file == nullptr)
        {
            EXPECT_FALSE(ref.contains("file")) << expected.id;
            EXPECT_EQ(ref.at("type").get<std::string>(), "Float32MultiBuffer");
        }
        else
        {
            EXPECT_EQ(ref.at("file").get<std::string>(), expected.file);
            EXPECT_EQ(ref.at("type").get<std::string>(), "Float32Buffer") << expected.id;
            // A file named in the description must also be a key in the map of embedded data.
            EXPECT_EQ(dataRefFileMap.count(expected.file), 1u) << expected.file << " is not embedded";
        }
    }
}

TEST(PatchDescription, DependenciesNameTheWavOfEveryBufferWithAFile)
{
    const auto dependencies = parseResource("dependencies_json");
    ASSERT_TRUE(dependencies.is_array());
    // Vectors of pairs keep the order, so the dependency list must follow the description's
    // sequence as well as its contents.
    std::vector<std::pair<std::string, std::string>> listed, expected;
    for (const auto& item : dependencies)
        listed.emplace_back(item.at("id").get<std::string>(), item.at("file").get<std::string>());
    // The row of buffer_1 becomes "media/808_Tape1.wav". The row without a file is skipped, which
    // leaves 37 paths, the same number of WAV files as the table writer demands.
    for (const auto& ref : expectedRefs)
        if (ref.file != nullptr)
            expected.emplace_back(ref.id, std::string("media/") + ref.file + ".wav");
    EXPECT_EQ(listed, expected);
}

TEST(PatchDescription, ListsTheFortyOneParameters)
{
    const auto description = parseResource("description_json");
    const auto& parameters = description.at("parameters");
    ASSERT_EQ(parameters.size(), 41u);

    // The position counts, not only the name: the checks at the end of this test address
    // parameters by index, for example 31 for t2_select_buffer and 35 for udp_port. Inserting an
    // id moves all that follow.
    const std::vector<std::string> ids = {"attack_time",
                                          "decay_time",
                                          "decay_crosspoint",
                                          "framesize",
                                          "legato",
                                          "smooth",
                                          "reset_oscillators",
                                          "velocity_depth",
                                          "p1_punch",
                                          "t1_pitch",
                                          "stereo_mode",
                                          "stereo_width",
                                          "master_pitch",
                                          "kick_bypass",
                                          "master_volume",
                                          "layer_bypass",
                                          "p2_wt_pos",
                                          "glide",
                                          "p3_drive",
                                          "velocity_dest",
                                          "t3_filter",
                                          "t4_buzz_filter",
                                          "static_seed",
                                          "noise_seed",
                                          "p4_buzz",
                                          "p5_level",
                                          "pitchbend_range",
                                          "layer_mode",
                                          "l2_filter",
                                          "layer_level",
                                          "t5_fm_depth",
                                          "t2_select_buffer",
                                          "velocity_vol",
                                          "randomize_all",
                                          "randomize",
                                          "udp_port",
                                          "l1_detune",
                                          "mono_note/stealmode",
                                          "mono_note/voice/glidecurve",
                                          "mono_note/voice/portamento_glissando",
                                          "mono_note/voice/portamento_mode"};

    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& p = parameters[i];
        const auto id = p.at("paramId").get<std::string>();
        EXPECT_EQ(id, ids[i]);
        const auto minimum = p.at("minimum").get<double>();
        const auto maximum = p.at("maximum").get<double>();
        const auto initial = p.at("initialValue").get<double>();
        EXPECT_LT(minimum, maximum) << id;
        EXPECT_TRUE(initial >= minimum && initial <= maximum) << id;
        const auto steps = p.at("steps").get<int>();
        // A parameter with named choices needs exactly one name for each step.
        if (p.contains("enumValues"))
        {
            EXPECT_EQ(p.at("enumValues").size(), static_cast<std::size_t>(steps)) << id;
        }
        if (steps >= 2)
        {
            // Stepped values count from 0, so the highest is one less than the number of steps: 27
            // choices end at 26, and the 10000 steps of udp_port end at 9999. Parameters with 0 or
            // 1 steps are not bound by this.
            EXPECT_EQ(maximum, steps - 1) << id;
        }
        for (const char* key : {"displayName", "unit", "exponent", "order"})
            EXPECT_TRUE(p.contains(key)) << id << " lacks " << key;
    }

    // A few rows whose values matter elsewhere.
    const auto& wavetable = parameters[31];
    // The 27 choices are as many as the numbered buffers in the table above. Choices count from 0
    // and buffers from 1, so choice 25, "TB-303", stands at the same place as buffer_26 with the
    // file TB303_1.
    EXPECT_EQ(wavetable.at("enumValues").size(), 27u);
    EXPECT_EQ(wavetable.at("enumValues")[25].get<std::string>(), "TB-303");
    EXPECT_EQ(wavetable.at("initialValue").get<double>(), 10.0);
    EXPECT_EQ(parameters[35].at("steps").get<int>(), 10000);
    // An exact comparison works here, because the parsed text and the literal round to the same
    // double.
    EXPECT_EQ(parameters[38].at("minimum").get<double>(), -0.99);
    EXPECT_EQ(parameters[0].at("exponent").get<double>(), 2.0);
    EXPECT_EQ(parameters[0].at("unit").get<std::string>(), "ms");
    EXPECT_EQ(parameters[10].at("enumValues")[1].get<std::string>(), "Kick_&_Layer");
}

TEST(PatchDescription, ExcludedRandomizeParametersAndPresetsUseItsIds)
{
    const auto description = parseResource("description_json");
    std::set<std::string> ids;
    for (const auto& p : description.at("parameters"))
        ids.insert(p.at("paramId").get<std::string>());

    std::string excluded(resource("randomize_excluded_parameters_txt"));
    for (std::size_t start = 0; start < excluded.size();)
    {
        // Without a further line break, end is npos and substr takes the rest of the text. The
        // step at the end of the loop then sets start to the size, so a last line without a break
        // is still checked.
        auto end = excluded.find('\n', start);
        auto line = excluded.substr(start, end - start);
        // The list has both kinds of line ending. A carriage return left in place would make a
        // valid id look unknown.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An empty line would fail here as well, since no parameter has an empty id.
        EXPECT_EQ(ids.count(line), 1u) << line;
        start = end == std::string::npos ? excluded.size() : end + 1;
    }

    const std::string initPreset(resource("Init_preset"));
    // The search text includes the quotes, so that an id is matched whole: "randomize" is not
    // satisfied by the entry for "randomize_all".
    for (const auto& id : ids)
        EXPECT_NE(initPreset.find("id=\"" + id + "\""), std::string::npos) << id;
}
