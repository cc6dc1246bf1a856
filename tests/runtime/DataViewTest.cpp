/*
 * Checks that a DataRef, which holds raw bytes with their type and ownership, and the typed views
 * over it stay in step. A view gives an untyped ref its sample type and resizes the ref's memory,
 * and its length counts frames: byteSize divided by channels and sample size. The tests therefore
 * look at both sides after a call. Holders count references to a view, while the memory stays with
 * the ref.
 */
#include "runtime/DataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ORVA;

TEST(DataRef, CopiesItsTextsAndStartsEmpty)
{
    std::string name = "envBuffer3";
    DataRef ref(name.c_str(), true, "env_buffer_3");
    // A ref that had kept just the pointer would now answer "XnvBuffer3".
    name[0] = 'X';
    EXPECT_STREQ(ref.getName(), "envBuffer3");
    EXPECT_STREQ(ref.getFile(), "env_buffer_3");
    EXPECT_STREQ(ref.getTag(), "buffer~");
    EXPECT_TRUE(ref.internal);
    EXPECT_EQ(ref.index, -1);
    EXPECT_EQ(ref.type.kind, DataType::Untyped);
    EXPECT_EQ(ref.data, nullptr);
    EXPECT_EQ(ref.byteSize, 0u);

    DataRef noFile("buffer_1", false);
    EXPECT_EQ(noFile.getFile(), nullptr);
}

TEST(DataView, FirstViewTypesAFreshRef)
{
    DataRef floats("a", false);
    Float32Buffer fv(&floats);
    EXPECT_EQ(floats.type.kind, DataType::Float32Audio);
    EXPECT_EQ(floats.type.channels, 0u);
    EXPECT_EQ(floats.type.sampleRate, 44100.0);
    EXPECT_EQ(fv.length, 0u);

    DataRef doubles("b", false);
    Float64Buffer dv(&doubles);
    EXPECT_EQ(doubles.type.kind, DataType::Float64Audio);

    // A typed ref keeps its type; 0 channels give length 0 whatever byteSize says.
    doubles.byteSize = 800;
    EXPECT_EQ(dv.refresh(), 0u);
}

TEST(DataView, RequestLengthGrowsShrinksInPlaceAndCopiesOnRegrowth)
{
    DataRef ref("buf", false);
    Float32Buffer view(&ref);
    // The channel count has to come before a length, because a view with 0 channels has no frames.
    view.setChannelCount(1);

    view.requestLength(0);
    EXPECT_EQ(ref.data, nullptr);
    EXPECT_EQ(ref.byteSize, 0u);

    // 1000 frames of one 4-byte channel are 4000 bytes.
    view.requestLength(1000);
    ASSERT_NE(ref.data, nullptr);
    EXPECT_EQ(ref.byteSize, 4000u);
    EXPECT_TRUE(ref.owned);
    EXPECT_EQ(view.length, 1000u);
    for (Index i = 0; i < 1000; ++i)
        view.data[i] = static_cast<float>(i + 1);

    char* first = ref.data;
    // Shrinking owned memory keeps the address, so a data pointer taken earlier still matches
    // here.
    view.requestLength(500);
    EXPECT_EQ(ref.data, first);
    EXPECT_EQ(ref.byteSize, 2000u);
    EXPECT_EQ(view.length, 500u);

    view.requestLength(0); // leaves memory and size alone
    EXPECT_EQ(ref.byteSize, 2000u);

    // Growth copies the current 2000 bytes only. Samples 0 to 499 survive, while 500 to 999 read 0
    // although they held 501 to 1000 before the shrink.
    view.requestLength(1000);
    EXPECT_EQ(ref.byteSize, 4000u);
    EXPECT_FALSE(ref.fillPending); // old contents were copied
    EXPECT_EQ(view.data[0], 1.0f);
    EXPECT_EQ(view.data[499], 500.0f);
    EXPECT_EQ(view.data[500], 0.0f); // beyond the copied 2000 bytes: zeros
    EXPECT_EQ(view.data[999], 0.0f);
}

TEST(DataView, SetChannelCountKeepsFramesAndZeroesContents)
{
    DataRef ref("buf", false);
    Float64Buffer view(&ref);
    view.setChannelCount(1);
    view.requestLength(64);
    for (Index i = 0; i < 64; ++i)
        view.data[i] = 1.0;

    char* before = ref.data;
    view.setChannelCount(1); // same count: nothing happens
    EXPECT_EQ(ref.data, before);

    // The 64 frames are kept, so going from one channel to two doubles the bytes from 512 to 1024,
    // and all 128 samples must read 0.
    view.setChannelCount(2);
    EXPECT_EQ(view.channels, 2u);
    EXPECT_EQ(view.length, 64u);
    EXPECT_EQ(ref.byteSize, 64u * 2u * sizeof(double));
    for (Index i = 0; i < 128; ++i)
        ASSERT_EQ(view.data[i], 0.0);
}

TEST(DataView, EnsureAllocatedAppliesRequestedChannels)
{
    DataRef ref("buf", false);
    Float32Buffer view(&ref);
    view.ensureAllocated(); // nothing requested: nothing happens
    EXPECT_EQ(ref.data, nullptr);

    // A request has two halves: the ref holds the bytes wanted, the view the channels. Here 800
    // bytes over two channels of 4-byte samples make 100 frames.
    ref.requestedByteSize = 2 * 100 * sizeof(float);
    view.requestedChannels = 2;
    view.ensureAllocated();
    EXPECT_EQ(view.channels, 2u);
    EXPECT_EQ(view.length, 100u);
    view.data[199] = 3.0f;

    // A different channel count zeroes the current memory before reshaping.
    view.requestedChannels = 4;
    view.ensureAllocated();
    EXPECT_EQ(view.channels, 4u);
    EXPECT_EQ(view.length, 50u);
    EXPECT_EQ(view.data[199], 0.0f);
}

TEST(DataView, SizingReplacesAttachedMemoryWithoutTouchingIt)
{
    std::vector<float> attached(16, 9.0f);
    DataRef ref("buf", false);
    ref.type = {DataType::Float32Audio, 1, 44100.0};
    ref.data = reinterpret_cast<char*>(attached.data());
    ref.byteSize = 16 * sizeof(float);
    // Marks the memory as belonging to the vector above, so the ref must neither write to it nor
    // free it.
    ref.owned = false;

    Float32Buffer view(&ref);
    EXPECT_EQ(view.length, 16u);
    EXPECT_EQ(view.data, attached.data());

    view.requestLength(8); // smaller, but not owned: fresh owned memory
    EXPECT_TRUE(ref.owned);
    EXPECT_NE(ref.data, reinterpret_cast<char*>(attached.data()));
    EXPECT_TRUE(ref.fillPending);
    EXPECT_EQ(view.data[0], 0.0f);
    for (float v : attached)
        ASSERT_EQ(v, 9.0f);
}

TEST(DataViewRef, LastHolderDeletesTheViewButNotTheRef)
{
    DataRef ref("buf", false);
    Float32Buffer view0(&ref);
    view0.setChannelCount(1);
    view0.requestLength(10);
    char* memory = ref.data;

    // A view given to holders must come from new, since the last holder deletes it. view0 lives on
    // the stack and must not be handed to one.
    auto* view = new Float32Buffer(&ref);
    {
        Float32BufferRef holder(view);
        EXPECT_EQ(view->refCount, 1);
        {
            Float32BufferRef second(holder);
            EXPECT_EQ(view->refCount, 2);
        }
        EXPECT_EQ(view->refCount, 1);

        Float32BufferRef member;
        member = view;
        EXPECT_EQ(view->refCount, 2);
        // holder still has the old view, so its count can be read on the next line.
        member = new Float32Buffer(&ref); // replaces: the old view loses a count
        EXPECT_EQ(view->refCount, 1);
    } // ASan flags a leak or double delete here
    // Both heap views are gone by now, yet the ref keeps its ten float frames, 40 bytes, at the
    // same address.
    EXPECT_EQ(ref.data, memory);
    EXPECT_EQ(ref.byteSize, 40u);
}

TEST(MultiBuffer, ViewsTheCurrentRefOfAMultiRef)
{
    DataRef a("a", false), b("b", false);
    std::vector<float> memory(6, 0.5f);
    // Six floats in two channels make the three frames expected below.
    b.type = {DataType::Float32Audio, 2, 44100.0};
    b.data = reinterpret_cast<char*>(memory.data());
    b.byteSize = 6 * sizeof(float);

    MultiDataRef multi(2);
    multi.set(0, &a);
    multi.set(1, &b);
    // Set before the view is built, because its constructor picks the ref through current. Ref a
    // has no memory, so a wrong choice would show.
    multi.current = 1;

    Float32MultiBuffer view(&multi);
    EXPECT_EQ(view.multiRef, &multi);
    EXPECT_EQ(view.dataRef, &b);
    EXPECT_EQ(view.channels, 2u);
    EXPECT_EQ(view.length, 3u);
}
