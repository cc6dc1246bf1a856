/*
 * Hosts the VST 3 binary through the raw Steinberg interfaces and records how it behaves.
 * Vst3Library finds the audio component class, and Vst3Instance makes the component and its
 * controller from it, wires them, runs blocks, moves state between them and embeds the editor.
 * Small host objects such as streams, event lists and parameter queues are lent to the plug-in for
 * these calls. Making and releasing plug-in objects goes through one lock per library, taken by
 * holdLifeCycle, while the handler keeps a lock of its own because edits may arrive on any thread.
 * Setup runs from initialise through wiring to activation, and teardown undoes it in reverse.
 */
#include "DirectVst3Host.h"

#include "BuiltBundle.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

using namespace Steinberg;

namespace host_test
{
namespace
{
// A TUID parameter is really a pointer, so == would compare addresses. The size is taken from the
// type for the same reason.
bool sameId(const TUID a, const TUID b)
{
    return std::memcmp(a, b, sizeof(TUID)) == 0;
}

/** Answers the queried interface when it is one of those given (each with its id), else none. */
template <typename Object>
tresult answer(Object* object, const TUID asked, void** result, std::initializer_list<const char*> ids)
{
    // The object's own address is handed out as the interface pointer, which holds because each
    // class using this has a single interface base. A class with two would need a cast for each
    // id.
    for (const auto* id : ids)
    {
        if (sameId(asked, id))
        {
            *result = object;
            // Adds no reference, as the counts of these host objects are fixed.
            return kResultOk;
        }
    }
    *result = nullptr;
    return kNoInterface;
}

/** Host objects that live as long as the test program: the plug-in's counts on them change nothing. */
#define HOST_OWNED_OBJECT                                                                                    \
    uint32 PLUGIN_API addRef() override                                                                      \
    {                                                                                                        \
        return 1;                                                                                            \
    }                                                                                                        \
    uint32 PLUGIN_API release() override                                                                     \
    {                                                                                                        \
        return 1;                                                                                            \
    }

class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        // The copy includes the terminating zero: 25 characters and the zero, well within the 128
        // of the target.
        const char16_t text[] = u"Gorvanth direct test host";
        std::copy(std::begin(text), std::end(text), name);
        return kResultOk;
    }

    // Messages between the two halves are not needed: JUCE's halves reach each other through the
    // connection points directly.
    tresult PLUGIN_API createInstance(TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        return answer(this, iid, object, {FUnknown_iid, Vst::IHostApplication_iid});
    }
    HOST_OWNED_OBJECT
};

// One object for both halves of each instance. It has no state, so instances on different threads
// can share it.
HostApplication hostApplication;

/** A stream over bytes in memory, for one save or restore. */
class MemoryStream final : public IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> initial) : bytes(std::move(initial)) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Reads what is left, at most: with 10 bytes, position 8 and 4 requested, 2 are copied. A
        // position past the end or a negative request gives 0. A short read still answers
        // kResultOk, so the reader has to look at numBytesRead.
        const auto count = std::max<int64>(0, std::min<int64>(numBytes, (int64)bytes.size() - position));
        std::memcpy(buffer, bytes.data() + position, (size_t)count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32)count;
        return kResultOk;
    }

    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        // Grows only when the write passes the end: 4 bytes at position 8 of 10 make 12, while a
        // write in the middle keeps the tail. A gap left by seeking past the end is filled with
        // zeros.
        if ((size_t)(position + numBytes) > bytes.size())
            bytes.resize((size_t)(position + numBytes));
        // The data pointer is taken after the resize, which may have moved the bytes.
        std::memcpy(bytes.data() + position, buffer, (size_t)numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override
    {
        // A mode other than set or current counts from the end. Positions past the end are
        // accepted, while one before the start is refused and leaves the position as it was.
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64)bytes.size();
        if (base + pos < 0)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        return answer(this, iid, object, {FUnknown_iid, IBStream_iid});
    }
    HOST_OWNED_OBJECT

    std::vector<char> bytes;

private:
    int64 position = 0;
};

// The notes of one block. process() clears and refills the public vector directly, so its storage
// is reused from block to block.
class EventList final : public Vst::IEventList
{
public:
    int32 PLUGIN_API getEventCount() override { return (int32)events.size(); }

    tresult PLUGIN_API getEvent(int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32)events.size())
            return kInvalidArgument;
        e = events[(size_t)index];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent(Vst::Event& e) override
    {
        events.push_back(e);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        return answer(this, iid, object, {FUnknown_iid, Vst::IEventList_iid});
    }
    HOST_OWNED_OBJECT

    std::vector<Vst::Event> events;
};

// The changes of one parameter within a block, as pairs of sample offset and normalised value.
class ParameterQueue final : public Vst::IParamValueQueue
{
public:
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32)points.size(); }

    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32)points.size())
            return kInvalidArgument;
        sampleOffset = points[(size_t)index].first;
        value = points[(size_t)index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // Taken before the point is appended, so it is the new point's index. Points stay in the
        // order they are added and are not sorted by offset, so the caller has to add them in time
        // order.
        index = (int32)points.size();
        points.emplace_back(sampleOffset, value);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        return answer(this, iid, object, {FUnknown_iid, Vst::IParamValueQueue_iid});
    }
    HOST_OWNED_OBJECT

    Vst::ParamID id = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

/** The parameter changes of one block, in or out. */
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    // addParameterData hands out pointers into this vector. The reserve keeps them valid while a
    // block has at most 256 different parameters; growth beyond that moves the queues.
    ParameterChanges() { queues.reserve(256); }

    // Resets the count alone. The queues and their points keep their storage for the next block,
    // and addParameterData empties a queue when it is taken again.
    void clear() { used = 0; }

    int32 PLUGIN_API getParameterCount() override { return (int32)used; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && (size_t)index < used ? &queues[(size_t)index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override
    {
        // A parameter that already has a queue in this block gets the same one back, so there is
        // one queue per id.
        for (size_t i = 0; i < used; ++i)
        {
            if (queues[i].id == id)
            {
                index = (int32)i;
                return &queues[i];
            }
        }
        // Takes a leftover queue when there is one: after a block with 3 parameters and a clear,
        // the next block's first three ids reuse those entries and a fourth adds one.
        if (used == queues.size())
            queues.emplace_back();
        auto& queue = queues[used];
        queue.id = id;
        queue.points.clear();
        index = (int32)used++;
        return &queue;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        return answer(this, iid, object, {FUnknown_iid, Vst::IParameterChanges_iid});
    }
    HOST_OWNED_OBJECT

private:
    std::vector<ParameterQueue> queues;
    size_t used = 0;
};

// Narrows each UTF-16 unit to a char, which keeps ASCII titles intact but not other characters.
// The bound of 128 covers a full buffer without a terminating zero.
std::string textOf(const Vst::String128 text)
{
    std::string ascii;
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        ascii += (char)text[i];
    return ascii;
}

/** Connects or disconnects the two halves through their connection points; false when either has none. */
bool joinHalves(FUnknown* component, FUnknown* controller, bool join)
{
    // Start as null because the results of the queries are not looked at: a pointer still null
    // means that the half has no connection point.
    Vst::IConnectionPoint* a = nullptr;
    Vst::IConnectionPoint* b = nullptr;
    component->queryInterface(Vst::IConnectionPoint_iid, (void**)&a);
    controller->queryInterface(Vst::IConnectionPoint_iid, (void**)&b);
    const bool both = a != nullptr && b != nullptr;
    if (both)
    {
        if (join)
        {
            // Each half is told of the other, as a connection point knows only the peer it was
            // given.
            a->connect(b);
            b->connect(a);
        }
        else
        {
            a->disconnect(b);
            b->disconnect(a);
        }
    }
    // Gives back the references that the queries added, also when only one half had a connection
    // point.
    if (a != nullptr)
        a->release();
    if (b != nullptr)
        b->release();
    return both;
}
} // namespace

//======================================================================================================
void EditLog::add(const ParameterEdit& edit)
{
    // Edits may come from another thread than the one reading the log, so each access takes the
    // lock.
    const std::lock_guard<std::mutex> hold(lock);
    edits.push_back(edit);
}

size_t EditLog::size() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return edits.size();
}

std::vector<ParameterEdit> EditLog::since(size_t from) const
{
    const std::lock_guard<std::mutex> hold(lock);
    // Copies under the lock, with the start clamped to the end: from 1 of 3 edits gives the last
    // two, and from 5 gives none. Taking size() before an action and passing it here gives what
    // was logged since.
    return {edits.begin() + (std::ptrdiff_t)std::min(from, edits.size()), edits.end()};
}

//======================================================================================================
Vst3Library* Vst3Library::loadBuilt(std::string& error)
{
    return load(binary().getFullPathName().toStdString(), error);
}

Vst3Library* Vst3Library::load(const std::string& binaryPath, std::string& error)
{
    // Shared by the whole process. Once a library is loaded, later calls return that one, whatever
    // path they name.
    static std::mutex loading;
    static std::unique_ptr<Vst3Library> loaded;
    const std::lock_guard<std::mutex> hold(loading);

    if (loaded != nullptr)
        return loaded.get();

    // Kept loaded, and never left, for the life of the process.
    auto* module = Vst3Module::enter(binaryPath, error).release();
    if (module == nullptr)
        return nullptr;

    auto library = std::make_unique<Vst3Library>();
    library->factory = module->factory();
    if (library->factory == nullptr)
    {
        error = "the factory is null";
        return nullptr;
    }

    // Takes the first class in the audio category. The controller's class is not searched for
    // here, since the component names it when an instance is made.
    for (int32 i = 0; i < library->factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (library->factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy(library->componentClass, info.cid, sizeof(TUID));
            // Stored only once a component class was found, so a failed load leaves nothing behind
            // for the next call to return.
            loaded = std::move(library);
            return loaded.get();
        }
    }

    error = "the factory offers no audio component";
    return nullptr;
}

//======================================================================================================
void HostRunLoop::runUntil(const std::function<bool()>& condition)
{
    // A condition that already holds returns without running the loop. There is no time limit, so
    // the condition has to become true through the loop or another thread.
    while (!condition())
        runOnce(std::chrono::milliseconds(10));
}

//======================================================================================================
/** The window frame of one editor: it resizes the window when the plug-in asks, and hands out the run
    loop. */
class Vst3Instance::Frame final : public IPlugFrame
{
public:
    // Keeps references only, so the loop and the window must outlive the frame; closeEditor
    // destroys the frame before the window.
    Frame(HostRunLoop& loop, Window& window) : runLoop(loop), window(window) {}

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        // The window is resized first, then the view is told. The window gets at least 1 x 1,
        // while the view receives the rectangle it asked for unchanged.
        window.resize(std::max(1, newSize->getWidth()), std::max(1, newSize->getHeight()));
        return view->onSize(newSize);
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (answer(this, iid, object, {FUnknown_iid, IPlugFrame_iid}) == kResultOk)
            return kResultOk;
        // An interface that the frame lacks is asked of the run loop, which is how a plug-in
        // holding just the frame reaches it.
        return runLoop.queryInterface(iid, object);
    }
    HOST_OWNED_OBJECT

private:
    HostRunLoop& runLoop;
    Window& window;
};

/** The instance's component handler: notes the edits the plug-in reports, from whichever thread it reports
    them, and the restarts it asks for; and each call that comes before the host first switches the
    component on. */
class Vst3Instance::Handler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit(Vst::ParamID id) override
    {
        // Must be done before the lock below is taken: noteEarly locks the same mutex, which is
        // not recursive.
        noteEarly([&] { return "beginEdit " + std::to_string(id); });
        const std::lock_guard<std::mutex> hold(lock);
        ++openGestures[id];
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        noteEarly([&] { return "performEdit " + std::to_string(id) + " " + std::to_string(value); });
        // The hook is copied out under the lock and called without it, so it can call back into
        // this handler without a deadlock. It runs before the edit is logged, so a hook reading
        // the log does not find this edit yet.
        if (const auto hook = editHook())
            hook(id, value);
        log.add({id, value});
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override
    {
        noteEarly([&] { return "endEdit " + std::to_string(id); });
        const std::lock_guard<std::mutex> hold(lock);
        // An end without an open begin is counted apart and the open count stays at 0: begin, end,
        // end leaves one unpaired end.
        if (openGestures[id] > 0)
            --openGestures[id];
        else
            ++unpairedEnds;
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        // An early restart goes to the early list alone, a later one to the restarts. The hook is
        // called in both cases.
        if (!noteEarly([&] { return "restartComponent " + std::to_string(flags); }))
        {
            const std::lock_guard<std::mutex> hold(lock);
            restarts.push_back(flags);
        }
        if (const auto hook = restartHook())
            hook(flags);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        return answer(this, iid, object, {FUnknown_iid, Vst::IComponentHandler_iid});
    }
    HOST_OWNED_OBJECT

    std::function<void(Vst::ParamID, Vst::ParamValue)> editHook() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return onEdit;
    }
    std::function<void(int32)> restartHook() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return onRestart;
    }

    /** Set right before the host first switches the component on: a call made from then on, within that
        call too, counts as made once the host had set the instance up. */
    std::atomic<bool> switchedOn{false};
    EditLog log;
    // Guards the members below it. The flag above is atomic and the log has its own lock. Mutable,
    // since the const getters lock it too.
    mutable std::mutex lock;
    std::vector<std::string> early;
    std::vector<int32> restarts;
    std::map<Vst::ParamID, int> openGestures;
    int unpairedEnds = 0;
    std::function<void(Vst::ParamID, Vst::ParamValue)> onEdit;
    std::function<void(int32)> onRestart;

private:
    /** Notes the call, named by the function, when it came before the component was switched on; answers
        whether it did. */
    template <typename Name>
    bool noteEarly(Name&& name)
    {
        // Checked before the name is built, so that calls after the switch make no text and take
        // no lock here.
        if (switchedOn.load())
            return false;
        const std::lock_guard<std::mutex> hold(lock);
        early.push_back(name());
        return true;
    }
};

// Buffers and lists reused by each block until the next startProcessing replaces them.
struct Vst3Instance::Processing
{
    int blockSize = 0;
    std::vector<float> left, right;
    // Point into left and right, so those vectors must not be resized once these are set.
    float* channels[2] = {nullptr, nullptr};
    Vst::AudioBusBuffers output{};
    Vst::ProcessContext context{};
    EventList events;
    ParameterChanges changesIn;
    ParameterChanges changesOut;
    // True when a parameter titled "Master Volume" was found; a block without changes of its own
    // then carries volumeValue for it.
    bool automates = false;
    Vst::ParamID volume = 0;
    Vst::ParamValue volumeValue = 0.0;
};

std::unique_lock<std::mutex> Vst3Instance::holdLifeCycle()
{
    // A thread other than the UI thread simply waits. The UI thread keeps running its loop between
    // attempts, because a holder of the lock that waits for something from that loop would
    // otherwise never let go. The lock is not recursive, so a caller must not already hold it.
    std::unique_lock<std::mutex> hold(library.lifeCycle, std::defer_lock);
    if (!uiLoop.isUiThread())
        hold.lock();
    else
        while (!hold.try_lock())
            uiLoop.runOnce(std::chrono::milliseconds(1));
    return hold;
}

template <typename Half>
bool Vst3Instance::make(const TUID halfClass, const TUID halfInterface, Half*& half, const char* name)
{
    tresult made = kResultFalse;
    {
        // Held for the creation alone; initialize below runs outside it.
        const auto hold = holdLifeCycle();
        made = library.factory->createInstance(halfClass, halfInterface, (void**)&half);
    }
    if (made != kResultOk || half == nullptr)
    {
        half = nullptr;
        problem = std::string("the factory made no ") + name;
        return false;
    }
    // A half that fails here keeps its pointer, so the destructor still terminates and releases
    // it.
    if (half->initialize(&hostApplication) != kResultOk)
    {
        problem = std::string("the ") + name + " did not initialise";
        return false;
    }
    return true;
}

// Stops at the first failure with the reason in problem and keeps what has been made so far, which
// the destructor takes down.
Vst3Instance::Vst3Instance(Vst3Library& libraryToUse, HostRunLoop& loop, Wiring wiring)
    : library(libraryToUse), uiLoop(loop), handler(std::make_unique<Handler>())
{
    if (!make(library.componentClass, Vst::IComponent_iid, component, "component"))
        return;

    TUID controllerClass;
    if (component->getControllerClassId(controllerClass) != kResultOk)
    {
        problem = "the component names no controller";
        return;
    }
    if (!make(controllerClass, Vst::IEditController_iid, controller, "controller"))
        return;

    // The query adds a second reference to the component, which has to be released separately from
    // the component's own.
    component->queryInterface(Vst::IAudioProcessor_iid, (void**)&processor);
    if (processor == nullptr)
    {
        problem = "the component is no audio processor";
        return;
    }

    // With any other wiring the caller connects the halves and hands over the handler itself, at
    // the moment it wants to test.
    if (wiring == Wiring::atOnce)
    {
        connectHalves();
        handOverHandler();
    }
}

void Vst3Instance::connectHalves()
{
    // A repeated call does nothing once connected. When a half has no connection point the flag
    // stays false and there is nothing to undo later.
    if (!connected)
        connected = joinHalves(component, controller, true);
}

void Vst3Instance::disconnectHalves()
{
    if (connected)
        joinHalves(component, controller, false);
    connected = false;
}

void Vst3Instance::handOverHandler()
{
    controller->setComponentHandler(handler.get());
    handlerGiven = true;
}

void Vst3Instance::takeBackHandler()
{
    // Has to happen before the handler is destroyed with this instance, as the controller gets a
    // plain pointer to it.
    controller->setComponentHandler(nullptr);
    handlerGiven = false;
}

void Vst3Instance::terminateController()
{
    // Undoes the wiring first, so the controller is terminated with neither its peer nor the
    // handler still attached.
    disconnectHalves();
    if (handlerGiven)
        takeBackHandler();
    controller->terminate();
    controllerTerminated = true;
}

void Vst3Instance::terminateControllerConnected()
{
    // The same end without undoing the wiring first. The flags are cleared so that a later
    // disconnectHalves does not call into the terminated controller.
    controller->terminate();
    connected = false;
    handlerGiven = false;
    controllerTerminated = true;
}

void Vst3Instance::terminateComponent()
{
    // The flag lets a test terminate the component early without the destructor doing it a second
    // time.
    if (!componentTerminated)
        component->terminate();
    componentTerminated = true;
}

void Vst3Instance::releaseController()
{
    // Releasing may destroy the object, so it takes the same lock as creation. The pointer is then
    // nulled, which makes the destructor pass it over.
    const auto hold = holdLifeCycle();
    if (controller != nullptr)
        controller->release();
    controller = nullptr;
}

void Vst3Instance::releaseComponent()
{
    const auto hold = holdLifeCycle();
    // Both references belong to the same component; the processor's goes first and the component's
    // last.
    if (processor != nullptr)
        processor->release();
    processor = nullptr;
    if (component != nullptr)
        component->release();
    component = nullptr;
}

void Vst3Instance::onEdit(std::function<void(Vst::ParamID, Vst::ParamValue)> hook)
{
    // A call already under way may still run the previous hook, because the handler works on a
    // copy.
    const std::lock_guard<std::mutex> hold(handler->lock);
    handler->onEdit = std::move(hook);
}

void Vst3Instance::onRestart(std::function<void(int32)> hook)
{
    const std::lock_guard<std::mutex> hold(handler->lock);
    handler->onRestart = std::move(hook);
}

Vst::ParamID Vst3Instance::midiControllerParameter(int controllerNumber) const
{
    Vst::IMidiMapping* mapping = nullptr;
    controller->queryInterface(Vst::IMidiMapping_iid, (void**)&mapping);
    if (mapping == nullptr)
        return Vst::kNoParamId;
    Vst::ParamID id = Vst::kNoParamId;
    // Asks for bus 0 and channel 0. A controller number without an assignment ends as kNoParamId,
    // the same answer as for a plug-in without a mapping.
    if (mapping->getMidiControllerAssignment(0, 0, (Vst::CtrlNumber)controllerNumber, id) != kResultTrue)
        id = Vst::kNoParamId;
    mapping->release();
    return id;
}

int Vst3Instance::unpairedGestureEnds() const
{
    const std::lock_guard<std::mutex> hold(handler->lock);
    return handler->unpairedEnds;
}

void Vst3Instance::showStateToController()
{
    MemoryStream state;
    if (component->getState(&state) == kResultOk)
    {
        // Writing left the position at the end; without going back the controller would read 0
        // bytes.
        state.seek(0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState(&state);
    }
}

Vst3Instance::~Vst3Instance()
{
    // The order matters: the editor goes while its controller lives, processing stops before the
    // halves are terminated, and both are terminated before they are released. The checks pass
    // over steps that a test has already done itself.
    if (view != nullptr)
        closeEditor();
    if (active)
        stopProcessing();
    if (controller != nullptr && !controllerTerminated)
        terminateController();
    if (component != nullptr)
        terminateComponent();

    // Taken only now, since closeEditor above takes this lock itself and it cannot be taken twice.
    const auto hold = holdLifeCycle();
    if (controller != nullptr)
        controller->release();
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
        component->release();
}

bool Vst3Instance::startProcessing(double sampleRate, int blockSize)
{
    if (!isValid() || processor == nullptr)
        return false;

    processing = std::make_unique<Processing>();
    auto& p = *processing;
    p.blockSize = blockSize;
    p.left.assign((size_t)blockSize, 0.0f);
    p.right.assign((size_t)blockSize, 0.0f);
    // Taken after the buffers have their final size, since assigning can move them.
    p.channels[0] = p.left.data();
    p.channels[1] = p.right.data();
    p.output.numChannels = 2;
    p.output.channelBuffers32 = p.channels;
    p.events.events.reserve(64);
    p.context.sampleRate = sampleRate;
    p.context.tempo = 120.0;
    p.context.timeSigNumerator = 4;
    p.context.timeSigDenominator = 4;
    p.context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid;

    // Finds the volume by its title and keeps its present value, so the automation sent with later
    // blocks repeats that value and does not move it.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && textOf(info.title) == "Master Volume")
        {
            p.automates = true;
            p.volume = info.id;
            p.volumeValue = controller->getParamNormalized(info.id);
        }
    }

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // No input buses and one stereo output. Buses and processing setup come before activation, as
    // VST 3 expects them to be settled while the component is inactive.
    processor->setBusArrangements(nullptr, 0, &stereo, 1);
    component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    component->activateBus(Vst::kEvent, Vst::kInput, 0, true);

    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, sampleRate};
    if (processor->setupProcessing(setup) != kResultOk)
        return false;
    // Nothing in the code sets this back, so calls around a second start are not noted as early.
    handler->switchedOn = true;
    if (component->setActive(true) != kResultOk)
        return false;
    active = true;
    processor->setProcessing(true);
    return true;
}

float Vst3Instance::processBlock(const std::vector<BlockNote>& notes)
{
    return process(notes, nullptr);
}

bool Vst3Instance::processBlockWith(const std::vector<ParameterChange>& changes)
{
    // Reduces the result to whether the block succeeded with finite samples; the peak is dropped.
    return !std::isnan(process({}, &changes));
}

float Vst3Instance::process(const std::vector<BlockNote>& notes, const std::vector<ParameterChange>* changes)
{
    // Blocks share one set of buffers, so calls from several threads run one after the other.
    // Starting and stopping do not take this lock and must not overlap a block.
    const std::lock_guard<std::mutex> oneBlockAtATime(processLock);
    // NaN stands for failure throughout, as a real peak is 0 or more and cannot be mistaken for
    // it.
    if (processing == nullptr || !active)
        return std::numeric_limits<float>::quiet_NaN();

    auto& p = *processing;
    p.events.events.clear();
    // Each entry becomes a note-on at its sample offset within the block. No note-off is sent, so
    // the note stays held as far as this host is concerned.
    for (const auto& note : notes)
    {
        Vst::Event e{};
        e.busIndex = 0;
        e.sampleOffset = note.offset;
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn.channel = 0;
        e.noteOn.pitch = (int16)note.key;
        e.noteOn.velocity = 0.8f;
        e.noteOn.noteId = -1;
        p.events.events.push_back(e);
    }

    p.changesIn.clear();
    p.changesOut.clear();
    int32 index = 0;
    int32 point = 0;
    // A given list, even an empty one, replaces the volume automation. An id listed twice gets two
    // points at offset 0 in one queue, in list order.
    if (changes != nullptr)
    {
        for (const auto& [id, value] : *changes)
            p.changesIn.addParameterData(id, index)->addPoint(0, value, point);
    }
    else if (p.automates)
    {
        p.changesIn.addParameterData(p.volume, index)->addPoint(0, p.volumeValue, point);
    }

    // Cleared so that the peak below cannot come from the previous block when the plug-in leaves
    // the buffers unwritten.
    std::fill(p.left.begin(), p.left.end(), 0.0f);
    std::fill(p.right.begin(), p.right.end(), 0.0f);
    p.output.silenceFlags = 0;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = p.blockSize;
    data.numInputs = 0;
    data.numOutputs = 1;
    data.outputs = &p.output;
    data.inputParameterChanges = &p.changesIn;
    data.outputParameterChanges = &p.changesOut;
    data.inputEvents = &p.events;
    data.processContext = &p.context;

    if (processor->process(data) != kResultOk)
        return std::numeric_limits<float>::quiet_NaN();
    // Advances only after a successful block: three blocks of 512 samples put the next one at
    // 1536.
    p.context.projectTimeSamples += p.blockSize;

    float peak = 0.0f;
    for (const auto* channel : {p.left.data(), p.right.data()})
    {
        for (int i = 0; i < p.blockSize; ++i)
        {
            // Checked before the maximum, because std::max(peak, NaN) returns peak and would hide
            // the bad sample. One such sample fails the whole block.
            if (!std::isfinite(channel[i]))
                return std::numeric_limits<float>::quiet_NaN();
            peak = std::max(peak, std::abs(channel[i]));
        }
    }
    return peak;
}

void Vst3Instance::stopProcessing()
{
    if (!active)
        return;
    // The reverse of the start. The buffers stay, and process() refuses further blocks because
    // active is false.
    processor->setProcessing(false);
    component->setActive(false);
    active = false;
}

std::vector<Vst::ParameterInfo> Vst3Instance::parameters() const
{
    std::vector<Vst::ParameterInfo> all;
    // Gives an empty list once the controller has been released. Parameters whose info is refused
    // are left out, so a position here need not be the controller's index.
    for (int32 i = 0; controller != nullptr && i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk)
            all.push_back(info);
    }
    return all;
}

void Vst3Instance::setParameter(Vst::ParamID id, Vst::ParamValue value)
{
    // Tells the controller alone; a change meant for the component is sent through
    // processBlockWith.
    controller->setParamNormalized(id, value);
}

Vst::ParamValue Vst3Instance::controllerValue(Vst::ParamID id) const
{
    return controller->getParamNormalized(id);
}

std::string Vst3Instance::valueText(Vst::ParamID id, Vst::ParamValue value) const
{
    Vst::String128 text{};
    if (controller->getParamStringByValue(id, value, text) != kResultOk)
        return {};
    return textOf(text);
}

Vst::ParamValue Vst3Instance::normalisedOf(Vst::ParamID id, double value) const
{
    char digits[64];
    // Nine significant digits, so 1234.5 is passed as "1234.5". The controller then parses the
    // text as if it had been typed in.
    std::snprintf(digits, sizeof(digits), "%.9g", value);
    Vst::String128 text{};
    // Widens the digits one by one; the zeroed array supplies the terminator.
    for (size_t i = 0; digits[i] != 0 && i < 127; ++i)
        text[i] = (Vst::TChar)digits[i];
    Vst::ParamValue normalised = 0.0;
    if (controller->getParamValueByString(id, text, normalised) != kResultOk)
        return std::numeric_limits<Vst::ParamValue>::quiet_NaN();
    return normalised;
}

const EditLog& Vst3Instance::edits() const
{
    // A reference, not a copy: the log locks itself on each call and lives as long as the
    // instance.
    return handler->log;
}

std::vector<std::string> Vst3Instance::callsBeforeSwitchedOn() const
{
    const std::lock_guard<std::mutex> hold(handler->lock);
    return handler->early;
}

std::vector<int32> Vst3Instance::restartsSinceSwitchedOn() const
{
    const std::lock_guard<std::mutex> hold(handler->lock);
    return handler->restarts;
}

std::vector<char> stateOf(Vst::IComponent& component)
{
    MemoryStream stream;
    // A refused save gives an empty vector, the same as a save that wrote nothing.
    if (component.getState(&stream) != kResultOk)
        return {};
    return stream.bytes;
}

std::vector<char> Vst3Instance::saveState()
{
    return stateOf(*component);
}

bool Vst3Instance::restoreState(const std::vector<char>& state, RestoreOrder order)
{
    // When the component refuses the state, a controller that goes first has already received it,
    // while one that goes second never does. Any other order gives the state to the component
    // alone.
    if (order == RestoreOrder::controllerFirst)
        restoreController(state);
    if (!restoreComponent(state))
        return false;
    if (order == RestoreOrder::componentFirst)
        restoreController(state);
    return true;
}

bool Vst3Instance::restoreComponent(const std::vector<char>& state)
{
    // Each half gets a stream of its own, so each reads from the first byte.
    MemoryStream stream(state);
    return component->setState(&stream) == kResultOk;
}

void Vst3Instance::restoreController(const std::vector<char>& state)
{
    // The controller's answer tells nothing: JUCE's ends with the SDK base class's "not implemented".
    MemoryStream stream(state);
    controller->setComponentState(&stream);
}

bool Vst3Instance::openEditor(HostScreen& screen)
{
    // Also refuses while a view exists, including one left by a failed attempt, until closeEditor
    // has been called.
    if (!isValid() || view != nullptr || !screen.isOpen())
        return false;

    {
        const auto hold = holdLifeCycle();
        view = controller->createView(Vst::ViewType::kEditor);
    }
    if (view == nullptr)
    {
        problem = "the controller made no editor";
        return false;
    }
    // On failure the view is kept; closeEditor later releases it, without removed() because it was
    // never attached.
    if (view->isPlatformTypeSupported(Window::platformType()) != kResultTrue)
    {
        problem = std::string("the editor cannot be embedded in a window of type ") + Window::platformType();
        return false;
    }

    ViewRect size;
    // Asked before attaching, so that the window already has the editor's size. The window is at
    // least 1 x 1 even for an empty rectangle.
    view->getSize(&size);
    window = std::make_unique<Window>(screen, std::max(1, size.getWidth()), std::max(1, size.getHeight()));

    frame = std::make_unique<Frame>(uiLoop, *window);
    // Set before attaching, because the plug-in may ask for a resize or the run loop from within
    // attached().
    view->setFrame(frame.get());

    viewAttached = view->attached(window->handle(), Window::platformType()) == kResultTrue;
    if (!viewAttached)
        problem = "the editor did not attach to its window";
    return viewAttached;
}

ViewRect Vst3Instance::editorSize() const
{
    ViewRect size(0, 0, 0, 0);
    if (view != nullptr)
        view->getSize(&size);
    return size;
}

void Vst3Instance::closeEditor()
{
    if (view == nullptr)
        return;
    // Only a view that was attached is told that it is removed. The parent window must still exist
    // then, so it is destroyed last.
    if (viewAttached)
        view->removed();
    viewAttached = false;
    // The view lets go of the frame before the frame is destroyed below.
    view->setFrame(nullptr);
    {
        const auto hold = holdLifeCycle();
        view->release();
    }
    view = nullptr;
    frame.reset();
    window.reset();
}
} // namespace host_test
