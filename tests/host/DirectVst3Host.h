#pragma once

// A host of the bundle's VST 3 interfaces with no host library between: it loads the bundle's binary, asks
// its factory for instances and drives them from whichever threads the caller chooses, as a DAW does.
// (JUCE's own VST 3 hosting insists on its message thread for every instance it makes.) What the platform
// decides (how the binary is loaded and entered, the host's UI thread's loop, the editors' windows) lives in
// DirectVst3Host_<platform>.cpp.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host_test
{
/** A VST 3 binary loaded and entered as this platform's hosts do (ModuleEntry and ModuleExit on Linux,
    InitDll and ExitDll on Windows). */
class Vst3Module
{
public:
    /** Loads and enters the binary; null, with the reason, when it does not load, exports no factory or its
        entry fails. */
    static std::unique_ptr<Vst3Module> enter(const std::string& binaryPath, std::string& error);
    /** Leaves the module and unloads it. */
    ~Vst3Module();

    /** What the module's GetPluginFactory answers (a reference for the caller). */
    Steinberg::IPluginFactory* factory() const;

private:
    Vst3Module() = default;

    void* handle = nullptr;
    Steinberg::IPluginFactory*(PLUGIN_API* getFactory)() = nullptr;
    bool entered = false;
};

/** The addresses that a loaded binary's code and data take, from the lowest to past the highest. */
struct ModuleRange
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool contains(const void* address) const
    {
        return (std::uintptr_t)address >= begin && (std::uintptr_t)address < end;
    }
};

/** The range of the loaded binary of that file name ("Gorvanth.so"), or of this program for an empty name;
    empty when none is loaded. */
ModuleRange loadedModule(const std::string& fileName);

/** Where the host shows plug-in editors: a connection to the X display on Linux, the desktop on Windows. A
    host keeps running through the display's errors (Xvfb has no window manager, so some of its atoms are
    missing). */
class HostScreen
{
public:
    HostScreen();
    ~HostScreen();
    HostScreen(const HostScreen&) = delete;
    HostScreen& operator=(const HostScreen&) = delete;

    /** False when there is no display to show windows on. */
    bool isOpen() const;

    struct Native;
    std::unique_ptr<Native> native;
};

/** Has the process keep running through errors of the display that JUCE's hosting shows editors on (Xlib's
    default handler ends the process on the first one; Xvfb has no window manager). Nothing on Windows. */
void keepRunningThroughDisplayErrors();

/** The bundle's binary and its factory. Loaded once and kept for the life of the process, as hosts
    keep a plug-in's module: nothing of it may run after an unload, and a leak report needs its symbols. */
class Vst3Library
{
public:
    /** The library of the bundle's binary, loaded on the first call; null, with the reason, when it does not
        load, has no factory or offers no audio component. */
    static Vst3Library* load(const std::string& binaryPath, std::string& error);
    /** The library of the bundle the tests host (see BuiltBundle.h), as load gives it. */
    static Vst3Library* loadBuilt(std::string& error);

    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID componentClass{};

    /** Taken around every call that makes or lets go of one of JUCE's library initialisers in the plug-in:
        the factory's createInstance, the last release of a component or of a controller, a controller's
        createView and the last release of a view. JUCE 7.0.5 counts them in a plain int, so that two of these
       calls at once may end JUCE's library while instances live; the host makes them one at a time (see
       Vst3Instance). */
    std::mutex lifeCycle;
};

/** The host's UI thread: runs the tasks other threads post, and serves what the plug-in's UI needs of it. On
    Linux that is the descriptor handlers and timers it registers, from any thread, with the run loop the
    editor's frame hands out (IRunLoop); on Windows the thread's window messages, since the thread that made
    the first instance is the plug-in's message thread there. */
class HostRunLoop final
{
public:
    /** The run loop of the calling thread, which becomes the host's UI thread. */
    HostRunLoop();
    ~HostRunLoop();

    bool isUiThread() const { return std::this_thread::get_id() == uiThread; }

    /** Runs the task on the UI thread with the next pass. Any thread. */
    void post(std::function<void()> task);

    /** Waits at most the time for whatever the plug-in's UI waits on or a posted task, and serves whatever
        is due. UI thread. */
    void runOnce(std::chrono::milliseconds longest);

    /** Passes until the condition holds. UI thread. */
    void runUntil(const std::function<bool()>& condition);

    /** The platform's run-loop interface that an editor's frame hands out (Linux's IRunLoop); kNoInterface
        where the platform has none. */
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** object);

private:
    struct Native;

    const std::thread::id uiThread;
    std::unique_ptr<Native> native;
};

/** The component's state as a host saves it, asked of the component itself; empty when it gives none. */
std::vector<char> stateOf(Steinberg::Vst::IComponent& component);

/** A value the plug-in reported to the host as an edit of its own (performEdit). */
struct ParameterEdit
{
    Steinberg::Vst::ParamID id = 0;
    Steinberg::Vst::ParamValue value = 0.0;
};

/** The edits one instance reported, in their order. Any thread. */
class EditLog
{
public:
    void add(const ParameterEdit& edit);
    size_t size() const;
    /** The edits from that index on. */
    std::vector<ParameterEdit> since(size_t from) const;

private:
    mutable std::mutex lock;
    std::vector<ParameterEdit> edits;
};

/** A value the host hands the processor in a block's parameter changes. */
using ParameterChange = std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>;

/** A note for a block: its key and the sample it starts at. */
struct BlockNote
{
    int key = 60;
    int offset = 0;
};

/** The order in which a host hands a restored state to the two halves. */
enum class RestoreOrder
{
    componentFirst, // as VST 3 asks: the component, then the controller
    controllerFirst // as some hosts do: the controller, then the component
};

/** How a host wires the two halves of an instance it makes. */
enum class Wiring
{
    atOnce, // connected, and the controller given the component handler, right after both are made
    later   // left apart: the caller connects them and hands over the handler when it likes
};

/** One instance of the bundle's plug-in as a host holds it: its component and controller made, initialised
    and (unless the host wires them later) connected. Made, processed and destroyed on any thread; its state
   goes to its controller, and its editor opens and closes, on the UI thread of the run loop. The calls that
   JUCE's library counter sees take the library's life-cycle lock, serving the run loop while they wait on the
   UI thread (a thread that holds the lock may wait for the plug-in's message thread, which the UI thread is
   once an editor has opened). */
class Vst3Instance
{
public:
    /** Makes the instance; see isValid and error. */
    Vst3Instance(Vst3Library& library, HostRunLoop& uiLoop, Wiring wiring = Wiring::atOnce);
    /** Closes the editor if open, stops processing if on, disconnects, terminates and releases both halves.
     */
    ~Vst3Instance();

    bool isValid() const { return component != nullptr && controller != nullptr; }
    const std::string& error() const { return problem; }

    /** Connects the two halves (a host that wires them later), or disconnects them. */
    void connectHalves();
    void disconnectHalves();
    /** Hands the controller the instance's component handler, or takes it back. */
    void handOverHandler();
    void takeBackHandler();
    /** Terminates the controller ahead of the rest of the instance, as a host taking it apart does first
        (disconnected, and its handler taken back, first if they are not yet). */
    void terminateController();
    /** Terminates the controller with the halves still connected: the SDK's terminate disconnects them
       itself. Its handler is gone with it. */
    void terminateControllerConnected();
    /** The last steps of taking the instance apart, each once, as a host takes them after stopping it and
        terminating the controller: the component terminated, and the host's references to the controller and
        to the component let go of (the component's two: as a component and as an audio processor). */
    void terminateComponent();
    void releaseController();
    void releaseComponent();

    /** Has the host call this inside each edit the plug-in reports (performEdit), on the plug-in's thread,
        before it notes the edit: as a host does whatever it does there (takes a lock of its own, sends a
       value of its own). Set it while no edit comes, or before the instance reports any. */
    void onEdit(std::function<void(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue)> hook);
    /** Has the host call this inside each restart the plug-in asks for (restartComponent), on the plug-in's
        thread, with its flags. Set it as onEdit. */
    void onRestart(std::function<void(Steinberg::int32)> hook);
    /** The controller's parameter that stands for a MIDI controller number on the first channel of the event
        input (IMidiMapping), or kNoParamId. */
    Steinberg::Vst::ParamID midiControllerParameter(int controllerNumber) const;
    /** The gestures the plug-in ended without having begun them (endEdit without beginEdit). */
    int unpairedGestureEnds() const;

    /** Hands the component's state to the controller, as a host does once it has made an instance. UI
        thread (JUCE's wrapper holds a host to that once an editor has been open). */
    void showStateToController();

    /** Stereo output and the event input active, set up for blocks of the size, then switched on. */
    bool startProcessing(double sampleRate, int blockSize);
    /** Processes one block with the notes and the master volume automated to the value it holds; answers the
        largest sample of either channel, or NaN once a sample is not a finite number. */
    float processBlock(const std::vector<BlockNote>& notes);
    /** Processes one silent block whose parameter changes are exactly these; false when the call fails. */
    bool processBlockWith(const std::vector<ParameterChange>& changes);
    void stopProcessing();

    /** The controller's parameters. */
    std::vector<Steinberg::Vst::ParameterInfo> parameters() const;
    /** Hands the controller a value as the host does (setParamNormalized), from the calling thread. */
    void setParameter(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    /** The value the controller holds for the host to show (getParamNormalized). */
    Steinberg::Vst::ParamValue controllerValue(Steinberg::Vst::ParamID id) const;
    /** The text the controller shows for a normalised value of the parameter (getParamStringByValue). */
    std::string valueText(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) const;
    /** The normalised value of a value in the parameter's own units, as the controller reads it from its text
        (getParamValueByString); NaN when it reads none. */
    Steinberg::Vst::ParamValue normalisedOf(Steinberg::Vst::ParamID id, double value) const;
    /** The edits the plug-in reported to this instance's host. */
    const EditLog& edits() const;
    /** The calls the plug-in made to this instance's component handler before the host first switched the
        component on (setActive), each as its name and arguments, in their order. */
    std::vector<std::string> callsBeforeSwitchedOn() const;
    /** The flags of each restart the plug-in asked for (restartComponent) from the time the host first
        switched the component on, in their order. */
    std::vector<Steinberg::int32> restartsSinceSwitchedOn() const;

    /** The component's state as a host saves it; empty when the component gives none. */
    std::vector<char> saveState();
    /** Restores a saved state as a host reopening a project does: into the component, then the controller,
        or the other way round. UI thread (JUCE's wrapper holds a host to that once an editor has been open).
     */
    bool restoreState(const std::vector<char>& state, RestoreOrder order = RestoreOrder::componentFirst);
    /** The two steps of a restore, each from the calling thread: the state handed to the component, or to the
        controller. */
    bool restoreComponent(const std::vector<char>& state);
    void restoreController(const std::vector<char>& state);

    /** Opens the editor in a new top-level window of the screen, with the run loop for the plug-in to
        register with. UI thread. False, with the reason in error(), when it does not open; close it all the
        same. */
    bool openEditor(HostScreen& screen);
    bool hasEditor() const { return view != nullptr; }
    /** The size the editor asked for, 0 x 0 without one. */
    Steinberg::ViewRect editorSize() const;
    /** UI thread. */
    void closeEditor();

private:
    class Frame;
    class Handler;
    struct Processing;
    class Window;

    float process(const std::vector<BlockNote>& notes, const std::vector<ParameterChange>* changes);

    /** The library's life-cycle lock. */
    std::unique_lock<std::mutex> holdLifeCycle();
    /** Makes and initialises the component or the controller; false, with the reason in problem. */
    template <typename Half>
    bool make(const Steinberg::TUID halfClass, const Steinberg::TUID halfInterface, Half*& half,
              const char* name);

    Vst3Library& library;
    HostRunLoop& uiLoop;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool connected = false;
    bool handlerGiven = false;
    bool controllerTerminated = false;
    bool componentTerminated = false;
    bool active = false;
    std::string problem;

    std::unique_ptr<Handler> handler;
    std::unique_ptr<Processing> processing;
    /** A host processes one block at a time: a test may send blocks from more than one thread (one from
        inside a report of the plug-in), and the blocks share their buffers. */
    std::mutex processLock;

    Steinberg::IPlugView* view = nullptr;
    bool viewAttached = false;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<Window> window;
};

/** The top-level window an editor is embedded in. */
class Vst3Instance::Window
{
public:
    /** Shown on the screen at the size. */
    Window(HostScreen& screen, int width, int height);
    ~Window();

    /** The platform type of the window handle that the editor is attached to (kPlatformTypeX11EmbedWindowID,
        kPlatformTypeHWND). */
    static Steinberg::FIDString platformType();
    void* handle() const;
    void resize(int width, int height);

private:
    struct Native;
    std::unique_ptr<Native> native;
};
} // namespace host_test
