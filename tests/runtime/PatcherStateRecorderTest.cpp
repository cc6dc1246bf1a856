/*
 * Checks that what is written to a PatcherStateRecorder comes out of makeState() as the state a
 * direct write gives. The first test runs a table of write functions into a PatcherState and into
 * the recorder, and applies the same expectations to both results. The second reads from a
 * recording, where a missing key or another kind gives an empty answer and adds no entry. The last
 * overruns the recorder's fixed room. The order of calls is record(), the writes, isComplete(),
 * then makeState().
 */
#include "runtime/PatcherStateRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ORVA;

namespace
{
// Pushes the values in order, so numberList({1.5, 2.5, 3.5}) has size 3 and holds 3.5 at index 2.
list numberList(std::initializer_list<double> values)
{
    list numbers;
    for (double v : values)
        numbers.push(v);
    return numbers;
}
} // namespace

// What a patcher writes comes out of the recorder as the same state as when it writes a state directly.
TEST(PatcherStateRecorder, TheStateMadeFromARecordingEqualsTheStateWrittenDirectly)
{
    // write takes the interface, so one function can fill a PatcherState and a recording alike.
    // check takes a finished PatcherState and runs on both results.
    struct Case
    {
        const char* name;
        std::function<void(PatcherStateInterface&)> write;
        std::function<void(PatcherState&)> check;
    };
    const std::vector<Case> cases = {
        {"a put never replaces",
         [](PatcherStateInterface& s)
         {
             s.put("a", 1.0);
             // Ignored because the key is present. The later put of 3.0 to "b" is ignored too,
             // although its kind differs, so two entries remain: 1.0 and "first".
             s.put("a", 2.0);
             s.put("b", "first");
             s.put("b", 3.0);
         },
         [](PatcherState& s)
         {
             EXPECT_EQ(s.numEntries(), 2u);
             EXPECT_EQ(s.readDouble("a"), 1.0);
             EXPECT_STREQ(s.readText("b"), "first");
         }},
        {"every number kind keeps its tag",
         [](PatcherStateInterface& s)
         {
             // Suffixes and casts choose the put overload, and with it the tag that check expects.
             // 1ULL << 40 needs more than 32 bits, so a narrowed copy would fail.
             s.put("f", 0.25f);
             s.put("d", 0.5);
             s.put("a", StateWordA(-3));
             s.put("i", std::int32_t(-7));
             s.put("b", true);
             s.put("wb", StateWordB(1ULL << 40));
             s.put("wc", StateWordC(-11));
             s.put("wd", StateWordD(99));
         },
         [](PatcherState& s)
         {
             const std::pair<const char*, int> tags[] = {{"f", 1}, {"d", 2},  {"a", 3},   {"i", 4},
                                                         {"b", 5}, {"wb", 8}, {"wc", 13}, {"wd", 15}};
             for (auto [key, tag] : tags)
                 EXPECT_EQ(s.typeTagOf(key), tag) << key;
             EXPECT_EQ(s.readFloat("f"), 0.25f);
             EXPECT_EQ(s.readWordA("a"), -3);
             EXPECT_EQ(s.readInteger32("i"), -7);
             EXPECT_TRUE(s.readBool("b"));
             EXPECT_EQ(s.readWordB("wb"), 1ULL << 40);
             EXPECT_EQ(s.readWordC("wc"), -11);
             EXPECT_EQ(s.readWordD("wd"), 99u);
         }},
        {"texts and number lists are copied",
         [](PatcherStateInterface& s)
         {
             std::string text = "orva";
             list numbers = numberList({1.5, 2.5, 3.5});
             s.put("t", text.c_str());
             s.put("empty", "");
             s.put("l", numbers);
             s.put("none", list());
             // Changing the sources after the puts exposes a recorder that keeps pointers: check
             // would then meet "gone" and 9.0 instead of "orva" and 1.5.
             text = "gone";
             numbers[0] = 9.0;
         },
         [](PatcherState& s)
         {
             EXPECT_STREQ(s.readText("t"), "orva");
             EXPECT_STREQ(s.readText("empty"), "");
             const list l = s.readList("l");
             ASSERT_EQ(l.size(), 3u);
             EXPECT_EQ(l[0], 1.5);
             EXPECT_EQ(l[2], 3.5);
             EXPECT_EQ(s.readList("none").size(), 0u);
         }},
        {"a child replaces another kind and is found again",
         [](PatcherStateInterface& s)
         {
             // child() replaces the number, while put() inside the child still never replaces: "v"
             // stays 2.0 after the put of 4.0.
             s.put("c", 1.0);
             s.child("c").put("v", 2.0);
             s.child("c").put("w", 3.0);
             s.child("c").put("v", 4.0);
         },
         [](PatcherState& s)
         {
             EXPECT_EQ(s.typeTagOf("c"), 7);
             EXPECT_EQ(s.child("c").readDouble("v"), 2.0);
             EXPECT_EQ(s.child("c").readDouble("w"), 3.0);
         }},
        {"lists of children by index, replacing a child",
         [](PatcherStateInterface& s)
         {
             // Index 3 is created before index 0 and without 1 or 2. The put of 5.0 finds "l"
             // present and is dropped, but childInList() on the single child "m" does turn it into
             // a list, tag 9.
             s.childInList("l", 3).put("v", 1.0);
             s.childInList("l", 0).put("v", 4.0);
             s.childInList("l", 3).put("x", 2.0);
             s.put("l", 5.0);
             s.child("m").put("v", 1.0);
             s.childInList("m", 1).put("v", 2.0);
         },
         [](PatcherState& s)
         {
             EXPECT_EQ(s.typeTagOf("l"), 9);
             // The const overload throws for index 2, which was not written. The non-const one
             // would create that child and hide the gap.
             const PatcherState& read = s;
             EXPECT_THROW(read.childInList("l", 2), std::out_of_range);
             EXPECT_EQ(s.childInList("l", 3).readDouble("v"), 1.0);
             EXPECT_EQ(s.childInList("l", 3).readDouble("x"), 2.0);
             EXPECT_EQ(s.childInList("l", 0).readDouble("v"), 4.0);
             EXPECT_EQ(s.typeTagOf("m"), 9);
             EXPECT_EQ(s.childInList("m", 1).readDouble("v"), 2.0);
         }},
        {"a patch's preset: nested subpatcher states",
         [](PatcherStateInterface& s)
         {
             s.put("__presetid", "orva");
             s.child("attack_time").put("value", 1000.0);
             s.child("__sps").child("mono_note").child("stealmode").put("value", 1.0);
             s.child("__sps").child("mono_note").child("__sps").child("voice").child("glide").put("value", 0.5);
             // Asking for a child is enough to create its entry, so "note_ons" must survive the
             // recording even though nothing is put into it.
             s.child("__sps").child("note_ons");
         },
         [](PatcherState& s)
         {
             EXPECT_STREQ(s.readText("__presetid"), "orva");
             EXPECT_EQ(s.child("attack_time").readDouble("value"), 1000.0);
             auto& mono = s.child("__sps").child("mono_note");
             EXPECT_EQ(mono.child("stealmode").readDouble("value"), 1.0);
             EXPECT_EQ(mono.child("__sps").child("voice").child("glide").readDouble("value"), 0.5);
             EXPECT_TRUE(s.child("__sps").hasEntry("note_ons"));
             EXPECT_TRUE(s.child("__sps").child("note_ons").isEmpty());
         }},
    };

    PatcherStateRecorder recorder; // one recorder for every case: each recording starts afresh
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The direct state is checked first, so a wrong expectation shows up there and is not
        // mistaken for a recorder error.
        PatcherState direct;
        c.write(direct);
        c.check(direct);

        c.write(recorder.record());
        ASSERT_TRUE(recorder.isComplete());
        auto made = recorder.makeState();
        ASSERT_NE(made, nullptr);
        c.check(*made);
        // Catches surplus top-level entries that check does not look for. Both states have been
        // through the same check by now, so entries its lookups might insert count equally.
        EXPECT_EQ(made->numEntries(), direct.numEntries());
    }
}

TEST(PatcherStateRecorder, ReadsAnswerWhatWasWrittenAndInsertNothing)
{
    PatcherStateRecorder recorder;
    auto& root = recorder.record();
    EXPECT_TRUE(root.isEmpty());
    root.put("word", StateWordA(12));
    root.put("text", "orva");
    root.child("c").put("value", 0.5);

    EXPECT_FALSE(root.isEmpty());
    // Unlike PatcherState, a recording converts between number kinds: the StateWordA 12 reads as
    // 12.0 and as the integer 12. Text read as a number gives 0.0, and a number read as text gives
    // "".
    EXPECT_EQ(root.readDouble("word"), 12.0);
    EXPECT_EQ(root.readInteger32("word"), 12);
    EXPECT_STREQ(root.readText("text"), "orva");
    EXPECT_EQ(root.readDouble("text"), 0.0);
    EXPECT_STREQ(root.readText("word"), "");
    EXPECT_EQ(root.readDouble("missing"), 0.0);
    EXPECT_EQ(root.readList("word").size(), 0u);
    EXPECT_EQ(root.takeOwnedObject("word"), nullptr);

    // The const reference selects the const child lookups. On a recording these answer with an
    // empty state where PatcherState throws, both for a missing key and for an index into "c",
    // which is a single child and no list.
    const PatcherStateInterface& constRoot = root;
    EXPECT_EQ(const_cast<PatcherStateInterface&>(constRoot.child("c")).readDouble("value"), 0.5);
    EXPECT_TRUE(constRoot.child("missing").isEmpty());
    EXPECT_TRUE(constRoot.childInList("c", 0).isEmpty());

    EXPECT_TRUE(root.hasEntry("c"));
    EXPECT_FALSE(root.hasEntry("missing"));
    // Three entries are "word", "text" and "c"; the failed reads and lookups above have left none
    // behind.
    EXPECT_EQ(recorder.makeState()->numEntries(), 3u);
}

TEST(PatcherStateRecorder, ARecordingPastItsRoomIsIncompleteAndTheNextStartsAfresh)
{
    struct Case
    {
        const char* name;
        std::function<void(PatcherStateInterface&)> write;
    };
    // A text of exactly textRoom characters is already too much for a recording.
    const std::string longText(PatcherStateRecorder::textRoom, 'x');
    const list longList = [] {
        list numbers;
        // The <= makes this numberRoom + 1 numbers, one more than fits. The loops over maxEntries
        // and maxNodes below go one past their limits in the same way.
        for (std::size_t i = 0; i <= PatcherStateRecorder::numberRoom; ++i)
            numbers.push((double)i);
        return numbers;
    }();
    const std::vector<Case> cases = {
        {"entries",
         [](PatcherStateInterface& s)
         {
             for (std::size_t i = 0; i <= PatcherStateRecorder::maxEntries; ++i)
                 s.put(std::to_string(i).c_str(), (double)i);
         }},
        {"children",
         [](PatcherStateInterface& s)
         {
             PatcherStateInterface* at = &s;
             // Each step goes one level deeper, so this asks for a chain of nested children and
             // not for the same child again. The returned reference must stay usable after the
             // room has run out.
             for (std::size_t i = 0; i <= PatcherStateRecorder::maxNodes; ++i)
                 at = &at->child("c");
             at->put("deepest", 1.0); // lost, and harmless
         }},
        {"text", [&longText](PatcherStateInterface& s) { s.put("t", longText.c_str()); }},
        {"numbers", [&longList](PatcherStateInterface& s) { s.put("l", longList); }},
    };

    PatcherStateRecorder recorder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.write(recorder.record());
        EXPECT_FALSE(recorder.isComplete());

        // record() must clear both the incomplete mark and the leftovers of the overrun, since the
        // same recorder goes on to the next case.
        auto& root = recorder.record();
        EXPECT_TRUE(recorder.isComplete());
        EXPECT_TRUE(root.isEmpty());
        root.put("after", 2.0);
        EXPECT_EQ(recorder.makeState()->readDouble("after"), 2.0);
    }
}
