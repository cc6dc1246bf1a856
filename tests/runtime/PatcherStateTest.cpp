/*
 * Pins down how PatcherState stores values under text keys, and how PatcherStateDummy accepts the
 * same calls while storing nothing. In PatcherState put() keeps an existing entry, whereas the
 * creating forms of child() and childInList() replace an entry of another kind. Reads demand the
 * exact kind and throw otherwise. The const lookups create nothing and throw instead.
 */
#include "runtime/PatcherState.h"
#include "runtime/NullPatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

using namespace ORVA;

TEST(PatcherState, PutNeverReplacesAndReadsCheckTheKind)
{
    PatcherState state;
    EXPECT_TRUE(state.isEmpty());
    state.put("gain", 1.0);
    state.put("gain", 2.0);
    EXPECT_EQ(state.readDouble("gain"), 1.0);

    // There is no conversion between kinds, not even from double to float, and the failed read
    // leaves the stored value intact.
    EXPECT_THROW(state.readFloat("gain"), std::bad_variant_access);
    EXPECT_EQ(state.readDouble("gain"), 1.0);

    // A missing key becomes an empty entry before the read fails.
    EXPECT_THROW(state.readDouble("missing"), std::bad_variant_access);
    EXPECT_TRUE(state.hasEntry("missing"));
    // Tag 0 marks an entry that exists but holds no value; it still counts, so the state is not
    // empty.
    EXPECT_EQ(state.typeTagOf("missing"), 0);
    EXPECT_FALSE(state.isEmpty());
}

TEST(PatcherState, EveryKindRoundTripsUnderItsTag)
{
    PatcherState state;
    list numbers;
    numbers.push(1.5);
    numbers.push(2.5);

    state.put("f", 0.25f);
    state.put("d", 0.5);
    state.put("a", StateWordA(-3));
    state.put("i", std::int32_t(-7));
    state.put("b", true);
    state.put("wb", StateWordB(1ULL << 40));
    state.put("l", numbers);
    state.put("wc", StateWordC(-11));
    state.put("t", "orva");
    state.put("wd", StateWordD(99));
    state.put("empty text", "");

    EXPECT_EQ(state.readFloat("f"), 0.25f);
    EXPECT_EQ(state.readDouble("d"), 0.5);
    EXPECT_EQ(state.readWordA("a"), -3);
    EXPECT_EQ(state.readInteger32("i"), -7);
    EXPECT_TRUE(state.readBool("b"));
    EXPECT_EQ(state.readWordB("wb"), 1ULL << 40);
    EXPECT_EQ(state.readWordC("wc"), -11);
    EXPECT_EQ(state.readWordD("wd"), 99u);
    EXPECT_STREQ(state.readText("t"), "orva");
    EXPECT_STREQ(state.readText("empty text"), "");

    list copy = state.readList("l");
    EXPECT_EQ(copy.size(), 2u);
    // Room is larger than content: two pushed numbers come back in a list with capacity 8.
    EXPECT_EQ(copy.capacity(), 8u);
    EXPECT_EQ(copy[1], 2.5);

    // The tags are literal numbers, and the recorder's tests expect the same ones, so renumbering
    // a kind fails in both places.
    const std::pair<const char*, int> tags[] = {{"f", 1},  {"d", 2},  {"a", 3},   {"i", 4},  {"b", 5},
                                                {"wb", 8}, {"l", 10}, {"wc", 13}, {"t", 14}, {"wd", 15}};
    for (auto [key, tag] : tags)
        EXPECT_EQ(state.typeTagOf(key), tag) << key;
}

TEST(PatcherState, MovedValuesAndOwnedObjects)
{
    PatcherState state;
    DataRef ref("envBuffer1", false, "env_buffer_1");
    state.put("ref", std::move(ref));
    // The name has moved into the state, so the source no longer has it.
    EXPECT_EQ(ref.getName(), nullptr);
    EXPECT_STREQ(state.readDataRef("ref").getName(), "envBuffer1");
    EXPECT_EQ(state.typeTagOf("ref"), 11);

    MultiDataRef multi(3);
    state.put("multi", std::move(multi));
    EXPECT_EQ(multi.refs, nullptr);
    EXPECT_EQ(state.readMultiDataRef("multi").count, 3u);

    OwnedProcessObject object(new NullPatcher());
    state.put("object", std::move(object));
    EXPECT_EQ(object, nullptr);
    auto taken = state.takeOwnedObject("object");
    EXPECT_NE(taken, nullptr);
    // Taking the object hands ownership to the caller and leaves a null pointer behind. The entry
    // and its tag 6 stay, so a second take gives null and does not throw.
    EXPECT_EQ(state.takeOwnedObject("object"), nullptr);
    EXPECT_EQ(state.typeTagOf("object"), 6);

    // Under a present key a moved-in value is destroyed with the new entry.
    OwnedProcessObject second(new NullPatcher());
    state.put("d", 1.0);
    state.put("d", std::move(second));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(state.readDouble("d"), 1.0);
}

TEST(PatcherState, ChildReplacesOtherKindsAndIsStable)
{
    PatcherState state;
    state.put("x", 3.0);
    auto& child = state.child("x");
    EXPECT_TRUE(child.isEmpty());
    EXPECT_EQ(state.typeTagOf("x"), 7);
    child.put("value", 0.75);
    // The reference must stay the same object across lookups, because callers hold on to it while
    // writing.
    EXPECT_EQ(&state.child("x"), &child);
    EXPECT_EQ(state.child("x").readDouble("value"), 0.75);

    const PatcherState& constState = state;
    EXPECT_EQ(&constState.child("x"), &child);
    // The const lookup tells two failures apart: out_of_range for a missing key,
    // bad_variant_access for a key of another kind. Neither adds an entry.
    EXPECT_THROW(constState.child("nothing"), std::out_of_range);
    EXPECT_FALSE(state.hasEntry("nothing"));

    state.put("number", 1.0);
    EXPECT_THROW(constState.child("number"), std::bad_variant_access);
}

TEST(PatcherState, ChildListsCreateIndexesOnDemand)
{
    PatcherState state;
    // Creates index 3 alone. Index 2 is still missing afterwards, as the const lookup below shows.
    auto& third = state.childInList("voices", 3);
    third.put("value", 1.0);
    EXPECT_EQ(state.typeTagOf("voices"), 9);
    EXPECT_EQ(&state.childInList("voices", 3), &third);

    const PatcherState& constState = state;
    EXPECT_EQ(&constState.childInList("voices", 3), &third);
    EXPECT_THROW(constState.childInList("voices", 2), std::out_of_range);
    EXPECT_THROW(constState.childInList("none", 0), std::out_of_range);
    state.put("flat", 2.0);
    EXPECT_THROW(constState.childInList("flat", 0), std::bad_variant_access);

    // The creating form turns another kind into a list of children.
    auto& fresh = state.childInList("flat", 0);
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(state.typeTagOf("flat"), 9);
}

TEST(PatcherState, KeysWithEqualHashStayDistinctAndHighBytesAreSigned)
{
    EXPECT_EQ(hashText("\x80"), static_cast<std::uint32_t>(-128));
    EXPECT_EQ(hashText("a\xe9"), 97u * 65599u - 23u);

    // With the multiplier 65599 the two hashes differ by exactly 6 * 2^32 before wrapping, so they
    // collide in 32 bits. Without a collision the rest of the test would prove nothing, hence the
    // ASSERT.
    ASSERT_EQ(hashText("bbb0"), hashText("AaAo"));
    PatcherState state;
    state.put("bbb0", 1.0);
    state.put("AaAo", 2.0);
    EXPECT_EQ(state.readDouble("bbb0"), 1.0);
    EXPECT_EQ(state.readDouble("AaAo"), 2.0);
    EXPECT_EQ(state.numEntries(), 2u);
}

TEST(PatcherStateDummy, StoresNothingAndReadsZero)
{
    PatcherStateDummy dummy;
    dummy.put("d", 1.0);
    OwnedProcessObject object(new NullPatcher());
    dummy.put("o", std::move(object));
    // The opposite of PatcherState, whose put() empties the source even when the key is already
    // present.
    EXPECT_NE(object, nullptr); // stays with the caller

    EXPECT_TRUE(dummy.isEmpty());
    EXPECT_FALSE(dummy.hasEntry("d"));
    EXPECT_EQ(dummy.readDouble("d"), 0.0);
    EXPECT_EQ(dummy.readFloat("d"), 0.0f);
    EXPECT_EQ(dummy.readWordA("d"), 0);
    EXPECT_FALSE(dummy.readBool("d"));
    EXPECT_EQ(dummy.takeOwnedObject("o"), nullptr);
    EXPECT_EQ(dummy.readList("l").size(), 0u);
    EXPECT_EQ(dummy.readList("l").capacity(), 0u);
    EXPECT_STREQ(dummy.readText("t"), "");
    EXPECT_EQ(dummy.readDataRef("r").index, -1);
    EXPECT_EQ(dummy.readMultiDataRef("m").count, 0u);
    // Answering with itself lets a chain such as child("a").child("b").put(...) run at any depth
    // without storing anything.
    EXPECT_EQ(&dummy.child("c"), &dummy);
    EXPECT_EQ(&dummy.childInList("c", 4), &dummy);
}
