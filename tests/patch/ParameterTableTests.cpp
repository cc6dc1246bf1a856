/*
 * Checks the patch's 41 parameters against two references, an inline list with one row per
 * parameter index and the patch description in JSON. The inline list is compared through a patch
 * installed in a TestEngine, which records the bangs, announcements and preset touches it
 * receives, while the JSON is compared with the PatchParams table directly. The value tests feed
 * index and number pairs to the conversions, then repeat a few through the patch's setters.
 * Installing only records the initial bangs; a block has to run before they reach the patch. Row
 * position is the parameter index, so moving a row changes what the bare numbers refer to.
 */
#include "PatchTestSupport.h"

#include "patch/ParameterTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

using namespace ORVA;
using namespace patchtest;

namespace
{

// The parameter list of the patch description, one line per parameter:
// id|displayName|unit|min|max|init|exponent|steps|order|labels (comma separated)
const char* const descriptionFixture = R"(attack_time|Attack|ms|20|10000|1000|2|0|5|
decay_time|Decay|ms|20|10000|1000|2|0|5|
decay_crosspoint|Cross-Point|%|0|1|0.2|1|0|5|
framesize|Framesize||0|8192|2048|1|0|0|
legato|Legato||0|2|1|1|3|5|Off,On,Slide
smooth|Smooth|ms|0|20|0|2|0|5|
reset_oscillators|Reset Oscillators||0|1|1|1|1|5|
velocity_depth|Velocity Depth||0|1|0|1|0|5|
p1_punch|Punch||0|1|0.59|1|0|5|
t1_pitch|Kick Pitch||-48|48|0|1|0|5|
stereo_mode|Stereo Mode||0|1|1|1|2|5|Layer_Only,Kick_&_Layer
stereo_width|Width||0|1|0|1|0|5|
master_pitch|Master Pitch||-48|48|0|1|0|5|
kick_bypass|Kick Bypass||0|1|1|1|1|5|
master_volume|Master Volume||0|1|0.5|2|0|5|
layer_bypass|Layer Bypass||0|1|1|1|1|5|
p2_wt_pos|Wavetable Position||0|1|0|1|0|5|
glide|Glide||0|1|0.15|1|0|5|
p3_drive|Drive||0|1|0|1|0|5|
velocity_dest|Velocity Destination||0|9|0|1|10|5|Velocity_To_Punch,Velocity_To_Pitch,Velocity_To_Table_Position,Velocity_To_Drive,Velocity_To_Filter,Velocity_To_Buzz,Velocity_To_Buzz_Tone,Velocity_To_FM,Velocity_To_Detune,Velocity_To_Layer_Filter
t3_filter|Drive Filter||0|1|1|1|0|5|
t4_buzz_filter|Buzz Filter||0|1|1|1|0|5|
static_seed|Static Seed Value||0|1|1|1|0|5|
noise_seed|Noise Seed Value||0|1|0|1|0|5|
p4_buzz|Buzz||0|1|0|1|0|5|
p5_level|Kick Level||0|1|1|1|0|5|
pitchbend_range|Pitchbend Range||0|12|7|1|13|5|0,1,2,3,4,5,6,7,8,9,10,11,12
layer_mode|Layer Mode||0|11|0|1|12|5|Fifth,Third,Minor,Octave,Unison,Sub,Bendy,Squelch,Dirt,Fat,Noise,FM
l2_filter|Layer Filter||0|1|0.333|1|0|5|
layer_level|Layer Level||0|1|0.333|1|0|5|
t5_fm_depth|FM Depth||0|1|0|1|0|5|
t2_select_buffer|Select Wavetable||0|26|10|1|27|5|808_Tape1,808_1,808_2,808_4,808_5,808_Warm_1,808_Warm_3,808_Warm_4,808_Warm_6,808_Warm_7,Boom_1,Boom_2,Boom_3,808_MPC60_Dist,808_Prommer,Beefy_FM,FM_Chill,FM_Donk,FM_Double_Sines,FM_Mess,Square_To_Sine_1,Square_To_Sine_2,Square_To_Sine_3,Square_To_Triangle_1,Square_To_Triangle_2,TB-303,PD_Res
velocity_vol|Velocity To Volume||0|1|0|1|0|0|
randomize_all|Randomize All||0|1|0|1|2|0|
randomize|Randomize||0|1|0|1|2|0|
udp_port|UDP Port||0|9999|0|1|10000|0|
l1_detune|Layer Detune||0|1|0.34|1|0|0|
mono_note/stealmode|MIDI Steal Mode||0|4|3|1|5|0|highest,lowest,first,last,off
mono_note/voice/glidecurve|Portamento Curve||-0.99|0.99|0|1|0|0|
mono_note/voice/portamento_glissando|Glissando Enable||0|1|0|1|2|0|Off,On
mono_note/voice/portamento_mode|Portamento Mode||0|1|0|1|2|0|Linear,Constant
)";

// An empty part in the middle is kept, so a row with no unit still has its fields in the right
// places. An empty string gives no parts at all.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline reports nothing after a final separator, so a row ending in '|' would come out one
    // field short. This adds the empty last part back, and rows without labels reach ten fields
    // like the others.
    if (!s.empty() && s.back() == sep)
        parts.push_back("");
    return parts;
}

} // namespace

// No block runs in this test, so the values read are those that initialization leaves, before a
// bang has been delivered.
TEST(PatchParameters, TableMatchesTheDescriptionsParameterList)
{
    TestEngine engine;
    orvamatic& patch = engine.install();
    // The raw string begins right at the first row and ends with a newline, so getline yields one
    // string per parameter. A blank line would split into no fields and stop the test at the field
    // count.
    std::istringstream lines(descriptionFixture);
    std::string line;
    std::size_t index = 0;
    while (std::getline(lines, line))
    {
        SCOPED_TRACE(line);
        const std::vector<std::string> f = split(line, '|');
        // An ASSERT, because the reads up to f[9] below need all ten fields.
        ASSERT_EQ(f.size(), 10u);
        ParameterInfo info;
        patch.getParameterInfo(index, &info);
        // The std::string on the left makes these comparisons go by text, not by pointer.
        EXPECT_EQ(f[0], patch.getParameterId(index));
        EXPECT_EQ(f[1], info.displayName);
        EXPECT_EQ(f[2], info.unit);
        // Exact equality is fine for the numbers: the same short decimal, such as 0.333, converts
        // to the same double in the row and in the table.
        EXPECT_EQ(std::stod(f[3]), info.minimum);
        EXPECT_EQ(std::stod(f[4]), info.maximum);
        EXPECT_EQ(std::stod(f[5]), info.initialValue);
        EXPECT_EQ(std::stod(f[6]), info.exponent);
        EXPECT_EQ(std::stoi(f[7]), info.steps);
        EXPECT_EQ(std::stoi(f[8]), PatchParams::spec(index)->order);
        // These four are the same for all parameters, nested ones included, so the rows have no
        // column for them.
        EXPECT_EQ(0, info.type);
        EXPECT_EQ(2, info.ioType);
        EXPECT_EQ(-1, info.signalIndex);
        EXPECT_TRUE(info.visible);
        const std::vector<std::string> labels = f[9].empty() ? std::vector<std::string>{} : split(f[9], ',');
        if (labels.empty())
            EXPECT_EQ(nullptr, info.enumValues);
        else
        {
            // Steps counts values, not the gaps between them: legato runs from 0 to 2 and has
            // three steps and three labels. The ASSERT keeps the loop from reading enumValues
            // beyond the parameter's own count.
            ASSERT_EQ(static_cast<int>(labels.size()), info.steps);
            for (std::size_t k = 0; k < labels.size(); ++k)
                EXPECT_EQ(labels[k], info.enumValues[k]);
        }
        // The name is the id for the top patch, its last part below.
        const std::string id = f[0];
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, so a top id stays whole.
        // For mono_note/voice/glidecurve the result is glidecurve.
        EXPECT_EQ(id.substr(id.rfind('/') + 1), patch.getParameterName(index));
        // Every value starts at its initial value.
        EXPECT_EQ(std::stod(f[5]), patch.getParameterValue(index));
        ++index;
    }
    // The loop only visits indexes that have a row, so this is what catches extra parameters at
    // the end of the patch's table.
    EXPECT_EQ(index, patch.getNumParameters());
    EXPECT_EQ(41u, patch.getNumParameters());
}

// Valid indexes run from 0 to 40, which makes 41 the first one past the end. The fallback depends
// on the query: texts give "bogus", a value gives 0, and normalizing or constraining hands the
// input back unchanged.
TEST(PatchParameters, OutOfRangeIndexesAnswerBogusZeroOrTheInput)
{
    TestEngine engine;
    orvamatic& patch = engine.install();
    EXPECT_STREQ("bogus", patch.getParameterId(41));
    EXPECT_STREQ("bogus", patch.getParameterName(1000));
    EXPECT_EQ(0.0, patch.getParameterValue(41));
    EXPECT_EQ(7.5, patch.convertToNormalizedParameterValue(41, 7.5));
    EXPECT_EQ(-3.0, patch.constrainParameterValue(99, -3.0));
    // Converting from normalized still limits the input to 0..1 before handing it back, so 7.5
    // gives 1 and -2 gives 0.
    EXPECT_EQ(1.0, patch.convertFromNormalizedParameterValue(41, 7.5));
    EXPECT_EQ(0.0, patch.convertFromNormalizedParameterValue(41, -2.0));
    ParameterInfo info;
    // The marker shows that the call leaves the struct alone and does not write a default into it.
    info.displayName = "untouched";
    patch.getParameterInfo(41, &info);
    EXPECT_STREQ("untouched", info.displayName);
    EXPECT_STREQ("mono_note/stealmode", patch.getParameterId(37));
    EXPECT_STREQ("stealmode", patch.getParameterName(37));
}

// To normalize, the value is clamped, scaled to 0..1 and the exponent's root is taken; the way
// back raises to the exponent and scales up. For index 0, from 20 to 10000 with exponent 2, 1000
// gives sqrt(980 / 9980) = 0.3134 and 0.5 gives 20 + 0.25 * 9980 = 2515.
TEST(PatchParameters, ConversionValues)
{
    struct Case
    {
        std::size_t index;
        bool toNormalized;
        double in;
        double expected;
    };
    // Stepped parameters snap to a step. Index 37 has five values, so 0.3 becomes 0.3 * 4 = 1.2
    // and rounds to 1; index 35 turns 0.5 into 4999.5 and rounds up to 5000. Index 13 has a step
    // count of 1 and does not round: 0.2 and 0.3 both give 1, and 0 stays 0.
    const Case cases[] = {
        {0, true, 1000, 0.3133630367250917},
        {0, false, 0.5, 2515},
        {0, false, 0, 20},
        {0, true, 5, 0},
        {35, false, 0.5, 5000},
        {35, true, 8080, 0.8080808080808081},
        {38, true, 0, 0.5},
        {38, true, -1, 0},
        {38, false, 1, 0.99},
        {13, true, 0.3, 1},
        {13, false, 0.2, 1},
        {13, false, 0, 0},
        {3, true, 4096, 0.5},
        {3, true, -5, 0},
        {3, false, 0.25, 2048},
        {9, true, 0, 0.5},
        {12, false, 1, 48},
        {12, true, -60, 0},
        {5, true, 5, 0.5},
        {5, false, 0.5, 5},
        {14, true, 0.25, 0.5},
        {14, false, 0.5, 0.25},
        {27, true, 11, 1},
        {27, false, 0.5, 6}, // 5.5 rounds half up
        {37, true, 2, 0.5},
        {37, false, 0.3, 1},
        {39, true, 0.6, 1},
        {40, false, 0.4, 0},
        {17, true, 1.7, 1},
        {17, false, 2.0, 1},
    };
    for (const Case& c : cases)
    {
        // All rows share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(testing::Message() << "index " << c.index << " in " << c.in);
        const double got = c.toNormalized ? PatchParams::toNormalized(c.index, c.in)
                                          : PatchParams::fromNormalized(c.index, c.in);
        EXPECT_NEAR(c.expected, got, 1e-12);
    }
    // The tolerance in the loop would hide a change in the last bits. These results are pinned
    // exactly, so reordering the arithmetic of a conversion can fail here while the loop still
    // passes.
    EXPECT_EQ(0.3133630367250917, PatchParams::toNormalized(0, 1000));
    EXPECT_EQ(0.8080808080808081, PatchParams::toNormalized(35, 8080));
    EXPECT_EQ(5000.0, PatchParams::fromNormalized(35, 0.5));
}

TEST(PatchParameters, ConstrainClampsAndRoundsHalfUp)
{
    struct Case
    {
        std::size_t index;
        double in;
        double expected;
    };
    // Index 31 shows the clamp at work: 26.7 would round to 27 but ends at the maximum, 26. Index
    // 3 has no steps and keeps 100.4. Index 13 does round here, so 0.3 gives 0, although
    // normalizing the same 0.3 gives 1.
    const Case cases[] = {
        {4, 1.5, 2},  {4, 0.49, 0},      {31, 26.7, 26},  {31, -3, 0},   {13, 0.3, 0},
        {13, 0.5, 1}, {3, 100.4, 100.4}, {3, 9000, 8192}, {38, 2, 0.99}, {38, -2, -0.99},
        {35, 2.5, 3}, {0, 5, 20},        {37, 3.5, 4},    {39, 0.5, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " in " << c.in);
        EXPECT_EQ(c.expected, PatchParams::constrain(c.index, c.in));
    }
}

// Parameters with order 0 come before those with order 5, and among the former the nested ones
// lead, 38 to 40 ahead of 37. Indexes 0, 1, 2, 4 and 5 close the list in a sequence that is not
// numeric, so sorting by order and then by index would not reproduce it.
TEST(PatchParameters, InitialValuesAreReappliedInTheFixedOrder)
{
    std::size_t order[PatchParams::numParameters];
    PatchParams::initialApplyOrder(order);
    std::vector<std::size_t> expected = {38, 39, 40, 37, 3, 32, 33, 34, 35, 36};
    // These are 26 indexes; with the ten above and the five below they cover all 41 once.
    for (std::size_t i = 6; i <= 31; ++i)
        expected.push_back(i);
    for (std::size_t i : {1, 2, 0, 4, 5})
        expected.push_back(i);
    EXPECT_EQ(expected, std::vector<std::size_t>(order, order + PatchParams::numParameters));

    // The patch schedules exactly these bangs at initialization.
    TestEngine engine;
    // No block may run before the comparison, because block() takes the bangs out of engine.bangs.
    engine.install();
    EXPECT_EQ(std::vector<ParameterIndex>(expected.begin(), expected.end()), engine.bangs);
}

// Setting a value announces it even if it is the current one, but the preset is touched only by a
// real change: 0.4 set twice gives two announcements and one touch.
TEST(PatchParameters, SettingAnnouncesAndTouchesThePresetOnlyOnChange)
{
    TestEngine engine;
    orvamatic& patch = engine.install();
    engine.block(64); // initial bangs
    engine.announced.clear();
    // Taken after the initial bangs have run, so whatever they touched does not count below.
    const int touches = engine.touches;
    patch.setParameterValue(18, 0.4, engine.now);
    patch.setParameterValue(18, 0.4, engine.now);
    ASSERT_EQ(2u, engine.announced.size());
    EXPECT_EQ(18u, engine.announced[0].first);
    EXPECT_EQ(0.4, engine.announced[1].second);
    EXPECT_EQ(touches + 1, engine.touches);

    // Subpatcher parameters are announced in the patch's index space.
    engine.announced.clear();
    // Index 40 lies two subpatchers deep and 37 one, yet both must be announced under the number
    // the caller used.
    patch.setParameterValue(40, 1, engine.now);
    patch.setParameterValue(37, 0, engine.now);
    ASSERT_EQ(2u, engine.announced.size());
    EXPECT_EQ(40u, engine.announced[0].first);
    EXPECT_EQ(37u, engine.announced[1].first);
    EXPECT_EQ(1.0, patch.getParameterValue(40));

    // Out-of-range indexes change nothing and announce nothing.
    engine.announced.clear();
    patch.processParameterBangEvent(41, engine.now);
    patch.setParameterValue(41, 3, engine.now);
    EXPECT_TRUE(engine.announced.empty());
}

TEST(PatchParameters, NormalizedSettingUsesTheConversion)
{
    TestEngine engine;
    orvamatic& patch = engine.install();
    patch.setParameterValueNormalized(0, 0.5, 0);
    EXPECT_EQ(2515.0, patch.getParameterValue(0));
    // The event entry point has to convert just as the setter above does.
    patch.processNormalizedParameterEvent(35, 0.5, 0);
    EXPECT_EQ(5000.0, patch.getParameterValue(35));
    // The port is a whole number, so 0.5 is stored as 5000 and reads back as 5000 / 9999 =
    // 0.50005. The tolerance allows for that rounding.
    EXPECT_NEAR(0.5, patch.getParameterNormalized(35), 1e-4);
}

TEST(PatchParameters, TableMatchesTheEmbeddedPatchDescription)
{
    std::ifstream file(GORVANTH_DESCRIPTION_JSON);
    ASSERT_TRUE(file.good()) << GORVANTH_DESCRIPTION_JSON;
    const nlohmann::json description = nlohmann::json::parse(file);
    const nlohmann::json& parameters = description.at("parameters");
    // The loop below runs over the JSON entries, so equal counts keep spec(i) inside the table.
    ASSERT_EQ(PatchParams::numParameters, parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        // at() throws on a missing key, so a field dropped from the description fails the test and
        // is not skipped.
        const nlohmann::json& p = parameters[i];
        const PatchParameterSpec* s = PatchParams::spec(i);
        SCOPED_TRACE(s->id);
        EXPECT_EQ(i, p.at("index").get<std::size_t>());
        EXPECT_EQ(p.at("paramId").get<std::string>(), s->id);
        EXPECT_EQ(p.at("name").get<std::string>(), s->name);
        EXPECT_EQ(p.at("displayName").get<std::string>(), s->displayName);
        EXPECT_EQ(p.at("unit").get<std::string>(), s->unit);
        EXPECT_EQ(p.at("minimum").get<double>(), s->minimum);
        EXPECT_EQ(p.at("maximum").get<double>(), s->maximum);
        EXPECT_EQ(p.at("initialValue").get<double>(), s->initialValue);
        EXPECT_EQ(p.at("exponent").get<double>(), s->exponent);
        EXPECT_EQ(p.at("steps").get<int>(), s->steps);
        EXPECT_EQ(p.at("order").get<int>(), s->order);
        // A description without this key has to correspond to a null labels pointer, not to an
        // empty list.
        if (p.contains("enumValues"))
        {
            const auto labels = p.at("enumValues").get<std::vector<std::string>>();
            ASSERT_NE(nullptr, s->labels);
            ASSERT_EQ(static_cast<int>(labels.size()), s->steps);
            for (std::size_t k = 0; k < labels.size(); ++k)
                EXPECT_EQ(labels[k], s->labels[k]);
        }
        else
            EXPECT_EQ(nullptr, s->labels);
    }

    // The external buffers it lists are the patch's external data refs, in order.
    TestEngine engine;
    orvamatic& patch = engine.install();
    // Internal refs are left out on the patch side and entries without a file on the JSON side.
    // Positions in these lists are therefore not data ref indexes, but names, files and order must
    // agree.
    std::vector<std::pair<std::string, std::string>> external;
    for (DataRefIndex r = 0; r < patch.getNumDataRefs(); ++r)
        if (!patch.getDataRef(r)->internal)
            external.emplace_back(patch.getDataRef(r)->getName(), patch.getDataRef(r)->getFile());
    std::vector<std::pair<std::string, std::string>> described;
    for (const nlohmann::json& ref : description.at("externalDataRefs"))
        if (ref.contains("file"))
            described.emplace_back(ref.at("id").get<std::string>(), ref.at("file").get<std::string>());
    EXPECT_EQ(described, external);
}
