/*
 * Drives the Engine directly to check the life of memory that a caller lends to a patch's refs.
 * setExternalData() queues a request, the next process() call applies it, and the request's
 * callback returns the memory once it is replaced, released or its ref disappears. The fixture's
 * callbacks write to one list, so a test can tell what came back and through which request. The
 * refs are typed before the engine receives the patcher, because a request is checked against the
 * type of its ref.
 */
#include "RecordingPatcher.h"

#include "runtime/DataView.h"
#include "runtime/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace ORVA;
using testpatch::RecordingPatcher;

namespace
{
/** A patcher owning three refs: "table" and "meters" (typed float buffers)
    and "scratch" (internal). */
struct RefPatcher : RecordingPatcher
{
    // dataRefs points at this object's own members, so the patcher must stay where it is. The loop
    // sets the order: "table" is 0 and "meters" is 1.
    RefPatcher()
        : table("table", false, "table_file"), meters("meters", false, "meters"), scratch("scratch", true)
    {
        for (DataRef* ref : {&table, &meters, &scratch})
        {
            Float32Buffer view(ref); // types the ref as the patch does when it initialises
            dataRefs.push_back(ref);
        }
    }
    DataRef table, meters, scratch;
};

// One callback run. by names the request whose callback ran, which tells apart several requests
// for the same id.
struct Released
{
    std::string id;
    void* data;
    std::string by;
    bool operator==(const Released& o) const { return id == o.id && data == o.data && by == o.by; }
};

class ExternalData : public ::testing::Test
{
protected:
    // The engine takes ownership through p, and patcher remains as a plain pointer for looking
    // inside; it must not be used once the engine has been reset or given another patcher. One
    // block is run and its calls are cleared, so tests see only the calls they cause. processCount
    // is not cleared and stands at 1 when a test begins.
    void SetUp() override
    {
        UniquePatcherInterfacePtr p(patcher = new RefPatcher());
        engine = std::make_unique<Engine>();
        engine->setPatcher(p);
        engine->prepareToProcess(48000, 64, false);
        runBlock();
        patcher->calls.clear();
    }

    // The callback holds this, so it may run only while the fixture exists. The id is copied into
    // a string, so the record does not depend on the pointer it was given.
    ReleaseCallback callback(const std::string& name)
    {
        return [this, name](const char* id, void* data) { released.push_back({id, data, name}); };
    }

    void runBlock()
    {
        double a[64], b[64];
        double* outs[2] = {a, b};
        engine->process(nullptr, 0, outs, 2, 64, nullptr, nullptr);
    }

    static DataType floats(Index channels = 1) { return {DataType::Float32Audio, channels, 44100.0}; }

    std::unique_ptr<Engine> engine;
    RefPatcher* patcher = nullptr;
    std::vector<Released> released;
    float first[16] = {};
    float second[16] = {};
};
} // namespace

// Internal refs are left out of the count and cannot be found by name, so 2 of the 3 refs remain.
TEST_F(ExternalData, TableHoldsTheExternalRefsInPatcherOrder)
{
    EXPECT_EQ(engine->getNumExternalDataRefs(), 2u);
    ASSERT_NE(engine->findExternalDataRef("meters"), nullptr);
    EXPECT_EQ(engine->findExternalDataRef("meters")->index, 1u);
    EXPECT_STREQ(engine->findExternalDataRef("table")->file.c_str(), "table_file");
    EXPECT_EQ(engine->findExternalDataRef("scratch"), nullptr); // internal refs are never external
}

// Three reasons for refusal: an unknown id, a sample type other than the ref's, and a ref without
// a type. No callback runs for any of them, so a caller cannot count on one to get refused memory
// back.
TEST_F(ExternalData, RefusedRequestsChangeNothingAndCallNothing)
{
    engine->setExternalData("nothing", first, sizeof(first), floats(), callback("unknown"));
    engine->setExternalData("table", first, sizeof(first), DataType{DataType::Float64Audio, 1, 44100},
                            callback("mismatch"));
    patcher->meters.type.kind = DataType::Untyped;
    engine->setExternalData("meters", first, sizeof(first), floats(), callback("untyped"));
    runBlock();
    EXPECT_EQ(patcher->table.data, nullptr);
    EXPECT_EQ(patcher->meters.data, nullptr);
    EXPECT_TRUE(released.empty());
    EXPECT_TRUE(patcher->callsNamed("dataview").empty());
}

TEST_F(ExternalData, AttachIsAppliedAtTheNextBlockBeforeThePatchRuns)
{
    engine->setExternalData("table", first, sizeof(first), floats(2), callback("first"));
    EXPECT_EQ(patcher->table.data, nullptr); // queued, not applied
    runBlock();
    EXPECT_EQ(patcher->table.data, reinterpret_cast<char*>(first));
    EXPECT_EQ(patcher->table.byteSize, sizeof(first));
    EXPECT_FALSE(patcher->table.owned);
    EXPECT_EQ(patcher->table.type.channels, 2u);
    ASSERT_EQ(patcher->callsNamed("dataview").size(), 1u);
    EXPECT_EQ(patcher->callsNamed("dataview")[0].a, 0);
    // The block in SetUp() was the first, this is the second.
    EXPECT_EQ(patcher->processCount, 2); // the view was rebound before this block's process
    EXPECT_TRUE(released.empty());
}

// Both requests are applied in order within a single block, hence two "dataview" calls. The
// callback that runs belongs to the memory being displaced, not to the request that displaces it.
TEST_F(ExternalData, TwoAttachesInOneBlockHandTheFirstBackThroughItsCallback)
{
    engine->setExternalData("table", first, sizeof(first), floats(), callback("first"));
    engine->setExternalData("table", second, sizeof(second), floats(), callback("second"));
    runBlock();
    EXPECT_EQ(patcher->table.data, reinterpret_cast<char*>(second));
    EXPECT_EQ(released, (std::vector<Released>{{"table", first, "first"}}));
    EXPECT_EQ(patcher->callsNamed("dataview").size(), 2u);

    // Attaching what the ref already holds hands nothing back.
    engine->setExternalData("table", second, sizeof(second), floats(), callback("again"));
    runBlock();
    EXPECT_EQ(released.size(), 1u);

    // A release request hands the memory back and leaves the ref empty.
    engine->releaseExternalData("table");
    runBlock();
    // The third request brought the same pointer but still replaced the callback: the memory comes
    // back through "again", not "second".
    EXPECT_EQ(released.back(), (Released{"table", second, "again"}));
    EXPECT_EQ(patcher->table.data, nullptr);
    EXPECT_EQ(patcher->table.byteSize, 0u);
}

TEST_F(ExternalData, AttachingOverRuntimeMemoryFreesItWithoutACallback)
{
    Float32Buffer view(&patcher->meters);
    view.setChannelCount(1);
    // Makes the runtime allocate 100 floats of its own, which sets owned. No caller lent this
    // memory, so the runtime frees it when the attach replaces it and has no callback to run.
    view.requestLength(100);
    ASSERT_TRUE(patcher->meters.owned);
    engine->setExternalData("meters", first, sizeof(first), floats(), callback("first"));
    runBlock(); // ASan reports the runtime's memory if it leaked
    EXPECT_EQ(patcher->meters.data, reinterpret_cast<char*>(first));
    EXPECT_FALSE(patcher->meters.owned);
    EXPECT_TRUE(released.empty());
}

// Covers a request already applied and one still queued. Neither callback runs when the engine
// goes, so owners must free lent memory themselves after teardown.
TEST_F(ExternalData, TeardownCallsNoReleaseCallback)
{
    engine->setExternalData("table", first, sizeof(first), floats(), callback("applied"));
    runBlock();
    engine->setExternalData("meters", second, sizeof(second), floats(), callback("pending"));
    engine.reset();
    EXPECT_TRUE(released.empty());
}

TEST_F(ExternalData, PatcherChangeRelinksByNameAndHandsBackWhatIsGone)
{
    engine->setExternalData("table", first, sizeof(first), floats(), callback("table"));
    engine->setExternalData("meters", second, sizeof(second), floats(), callback("meters"));
    runBlock();

    struct TableOnly : RecordingPatcher
    {
        TableOnly() : table("table", false, "other_file")
        {
            Float32Buffer view(&table);
            dataRefs.push_back(&table);
        }
        DataRef table;
    };
    auto* next = new TableOnly();
    UniquePatcherInterfacePtr p(next);
    // The callbacks run inside setPatcher() itself; no block is needed. From here on patcher
    // refers to the replaced object and is not used again.
    engine->setPatcher(p);

    // "meters" vanished: its memory goes back; "table" is relinked to the new
    // ref, which holds other memory, so the old memory goes back once.
    ASSERT_EQ(released.size(), 2u);
    // Searches the list instead of comparing it whole, so the order of the two callbacks does not
    // matter.
    EXPECT_NE(std::find(released.begin(), released.end(), Released{"meters", second, "meters"}),
              released.end());
    EXPECT_NE(std::find(released.begin(), released.end(), Released{"table", first, "table"}), released.end());
    EXPECT_EQ(engine->getNumExternalDataRefs(), 1u);
    EXPECT_STREQ(engine->findExternalDataRef("table")->file.c_str(), "other_file");
    EXPECT_EQ(engine->findExternalDataRef("meters"), nullptr);

    // A request whose id vanished is dropped without its callback.
    engine->setExternalData("meters", first, sizeof(first), floats(), callback("late"));
    runBlock();
    EXPECT_EQ(released.size(), 2u);

    // The new "table" ref was never lent any memory, so a second change of patcher has nothing to
    // return.
    UniquePatcherInterfacePtr again(new TableOnly());
    engine->setPatcher(again);
    EXPECT_EQ(released.size(), 2u); // nothing is handed back twice
}
