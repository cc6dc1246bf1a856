// The bundle's parameters as a VST 3 host and Steinberg's validator read them: the module loaded by hand,
// its component and its edit controller made from the factory, given a host context, connected, and asked
// through the VST 3 interfaces alone. Every default and value stays within 0 to 1, the program parameter's
// too, on a new instance, after the host restores states it cannot use or that name no program, and after
// the host chooses the first program.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "Contents.h"
#include "DirectVst3Host.h"
#include "support/JuceTestEnvironment.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace
{
namespace vst = Steinberg::Vst;
using host_test::Contents;
using Steinberg::IPtr;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

juce::String textOf(const vst::String128 text)
{
    return juce::String(
        juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}

/** An object of the host's that the plug-in is handed: it answers for FUnknown and its one interface, and
    the test owns it. */
template <typename Interface>
class HostObject : public Interface
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid))
        {
            *object = static_cast<Interface*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

/** The context the host hands the component and the controller: a name, and no objects to make. */
class HostContext : public HostObject<vst::IHostApplication>
{
public:
    Steinberg::tresult PLUGIN_API getName(vst::String128 name) override
    {
        // The UTF-16 copy lives in the string that made it: the string must outlive the copying.
        const juce::String text("Gorvanth parameter check");
        const auto utf16 = text.toUTF16();
        std::memcpy(name, utf16.getAddress(), (utf16.length() + 1) * sizeof(vst::TChar));
        return kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kResultFalse;
    }
};

/** The controller's handler: keeps every value the plug-in reports to the host as an edit. The plug-in
    reports from its own message thread. */
class EditsHeard : public HostObject<vst::IComponentHandler>
{
public:
    Steinberg::tresult PLUGIN_API beginEdit(vst::ParamID) override { return kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit(vst::ParamID) override { return kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return kResultOk; }

    Steinberg::tresult PLUGIN_API performEdit(vst::ParamID id, vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        edits.emplace_back(id, value);
        return kResultOk;
    }

    std::vector<std::pair<vst::ParamID, vst::ParamValue>> all()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return edits;
    }

private:
    std::mutex lock;
    std::vector<std::pair<vst::ParamID, vst::ParamValue>> edits;
};

/** The bundle's module, entered and left as this platform's hosts do, and its plug-in factory. */
class BundleModule
{
public:
    BundleModule()
    {
        const auto binary = host_test::binary();
        const auto libraries =
            host_test::bundle()
                .getChildFile("Contents")
                .findChildFiles(juce::File::findFiles, true, "*" + binary.getFileExtension());
        if (libraries.size() != 1)
        {
            ADD_FAILURE() << host_test::bundle().getFullPathName() << " holds " << libraries.size()
                          << " libraries";
            return;
        }
        std::string error;
        module = host_test::Vst3Module::enter(libraries[0].getFullPathName().toStdString(), error);
        if (module == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        factory = Steinberg::owned(module->factory());
    }

    ~BundleModule() { factory = nullptr; }

    std::unique_ptr<host_test::Vst3Module> module;
    IPtr<Steinberg::IPluginFactory> factory;
};

/** A stream of these bytes, at its start. */
IPtr<Steinberg::MemoryStream> streamOf(const juce::MemoryBlock& bytes)
{
    auto stream = Steinberg::owned(new Steinberg::MemoryStream());
    if (bytes.getSize() > 0)
        stream->write(const_cast<void*>(bytes.getData()), (Steinberg::int32)bytes.getSize(), nullptr);
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return stream;
}

/** The component's state: the plug-in's state tree as JUCE's binary XML, then the private section of JUCE's
    wrapper. Returns the tree and the bytes after it. */
std::pair<std::unique_ptr<juce::XmlElement>, juce::MemoryBlock> splitState(const juce::MemoryBlock& state)
{
    auto tree = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
    juce::MemoryBlock rest;
    if (tree != nullptr && state.getSize() >= 8)
    {
        // JUCE's binary XML: a magic number, the size of the text that follows, the text.
        const auto treeEnd = 8 + (size_t)juce::ByteOrder::littleEndianInt(state.begin() + 4);
        if (treeEnd <= state.getSize())
            rest.append(state.begin() + treeEnd, state.getSize() - treeEnd);
    }
    return {std::move(tree), rest};
}

/** One instance as a host makes it: the component, its edit controller, connected and in step. */
class Instance
{
public:
    Instance(Steinberg::IPluginFactory& factory, HostContext& context, EditsHeard& handler)
    {
        Steinberg::TUID componentClass{};
        for (Steinberg::int32 index = 0; index < factory.countClasses(); ++index)
        {
            Steinberg::PClassInfo info{};
            if (factory.getClassInfo(index, &info) == kResultOk &&
                std::strcmp(info.category, kVstAudioEffectClass) == 0)
                std::memcpy(componentClass, info.cid, sizeof(Steinberg::TUID));
        }

        vst::IComponent* madeComponent = nullptr;
        if (factory.createInstance(componentClass, vst::IComponent_iid,
                                   reinterpret_cast<void**>(&madeComponent)) != kResultOk ||
            madeComponent == nullptr)
        {
            ADD_FAILURE() << "the factory makes no component";
            return;
        }
        component = Steinberg::owned(madeComponent);
        EXPECT_EQ(component->initialize(&context), kResultOk);

        // The controller is a class of its own in JUCE's wrapper.
        Steinberg::TUID controllerClass{};
        EXPECT_EQ(component->getControllerClassId(controllerClass), kResultTrue);
        vst::IEditController* madeController = nullptr;
        if (factory.createInstance(controllerClass, vst::IEditController_iid,
                                   reinterpret_cast<void**>(&madeController)) != kResultOk ||
            madeController == nullptr)
        {
            ADD_FAILURE() << "the factory makes no edit controller";
            component->terminate();
            component = nullptr;
            return;
        }
        controller = Steinberg::owned(madeController);
        EXPECT_EQ(controller->initialize(&context), kResultOk);

        componentPoint = Steinberg::FUnknownPtr<vst::IConnectionPoint>(component);
        controllerPoint = Steinberg::FUnknownPtr<vst::IConnectionPoint>(controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
        {
            ADD_FAILURE() << "the component or the controller cannot be connected";
            return;
        }
        EXPECT_EQ(componentPoint->connect(controllerPoint), kResultOk);
        EXPECT_EQ(controllerPoint->connect(componentPoint), kResultOk);
        EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);

        // A host brings the controller in step with the component before it shows anything.
        const auto stream = streamOf(state());
        controller->setComponentState(stream);
    }

    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        componentPoint = nullptr;
        controllerPoint = nullptr;
        if (controller != nullptr)
        {
            controller->setComponentHandler(nullptr);
            controller->terminate();
        }
        if (component != nullptr)
            component->terminate();
        controller = nullptr;
        component = nullptr;
    }

    bool isOpen() const { return component != nullptr && controller != nullptr && componentPoint != nullptr; }

    juce::MemoryBlock state()
    {
        const auto stream = Steinberg::owned(new Steinberg::MemoryStream());
        EXPECT_EQ(component->getState(stream), kResultOk);
        return juce::MemoryBlock(stream->getData(), (size_t)stream->getSize());
    }

    /** What the plug-in holds, as it saves it. */
    Contents held()
    {
        const auto tree = splitState(state()).first;
        return tree != nullptr ? Contents::of(*tree) : Contents{};
    }

    /** Hands the component and then the controller this state, as a host does when it opens a project. */
    void restore(const juce::MemoryBlock& bytes)
    {
        component->setState(streamOf(bytes));
        controller->setComponentState(streamOf(bytes));
    }

    IPtr<vst::IComponent> component;
    IPtr<vst::IEditController> controller;
    IPtr<vst::IConnectionPoint> componentPoint, controllerPoint;
};

/** What a host learns of the parameters, and what the test needs of it to act as a host. */
struct ParameterFacts
{
    vst::ParamID programParameter = vst::kNoParamId;
    vst::ParamID continuousParameter = vst::kNoParamId;
    juce::String firstProgram;
};

bool withinRange(double value)
{
    return value >= 0.0 && value <= 1.0;
}

/** Reads every parameter's information and value, the units and the program list through the controller,
    and checks them as Steinberg's validator does, with every value within 0 to 1. */
ParameterFacts checkParameters(Instance& plugin, EditsHeard& handler)
{
    ParameterFacts facts;
    const Steinberg::FUnknownPtr<vst::IUnitInfo> units(plugin.controller);
    if (units == nullptr)
    {
        ADD_FAILURE() << "the controller offers no unit information";
        return facts;
    }

    std::map<vst::UnitID, vst::ProgramListID> programListOfUnit;
    for (Steinberg::int32 index = 0; index < units->getUnitCount(); ++index)
    {
        vst::UnitInfo unit{};
        EXPECT_EQ(units->getUnitInfo(index, unit), kResultTrue) << "unit " << index;
        EXPECT_TRUE(programListOfUnit.emplace(unit.id, unit.programListId).second)
            << "unit id " << unit.id << " twice";
    }
    if (programListOfUnit.count(vst::kRootUnitId) == 0)
    {
        ADD_FAILURE() << "no root unit";
        return facts;
    }

    // One list of 128 programs, named, used by the root unit.
    EXPECT_EQ(units->getProgramListCount(), 1);
    vst::ProgramListInfo list{};
    EXPECT_EQ(units->getProgramListInfo(0, list), kResultTrue);
    EXPECT_EQ(list.programCount, 128);
    EXPECT_EQ(programListOfUnit[vst::kRootUnitId], list.id);
    for (Steinberg::int32 program = 0; program < list.programCount; ++program)
    {
        vst::String128 name{};
        EXPECT_EQ(units->getProgramName(list.id, program, name), kResultTrue) << "program " << program;
        EXPECT_NE(textOf(name), "") << "program " << program << " has no name";
        if (program == 0)
            facts.firstProgram = textOf(name);
    }

    const auto count = plugin.controller->getParameterCount();
    EXPECT_GT(count, 2);
    std::set<vst::ParamID> ids;
    int programChanges = 0, bypasses = 0;
    for (Steinberg::int32 index = 0; index < count; ++index)
    {
        vst::ParameterInfo info{};
        EXPECT_EQ(plugin.controller->getParameterInfo(index, info), kResultOk);
        const auto value = plugin.controller->getParamNormalized(info.id);
        const auto name = juce::String(index).paddedLeft('0', 3) + " (" + textOf(info.title) + ")";
        SCOPED_TRACE(("parameter " + name).toStdString());

        EXPECT_NE(textOf(info.title), "");
        EXPECT_NE(info.id, vst::kNoParamId);
        EXPECT_TRUE(ids.insert(info.id).second) << "id " << info.id << " twice";
        EXPECT_EQ(programListOfUnit.count(info.unitId), 1u) << "unit " << info.unitId << " is unknown";
        EXPECT_TRUE(withinRange(info.defaultNormalizedValue)) << "default " << info.defaultNormalizedValue;
        EXPECT_TRUE(withinRange(value)) << "value " << value;

        const auto flags = info.flags;
        EXPECT_GE(info.stepCount, 0);
        const auto readOnly =
            (flags & (vst::ParameterInfo::kIsReadOnly | vst::ParameterInfo::kIsHidden)) != 0;
        EXPECT_FALSE(readOnly && (flags & vst::ParameterInfo::kCanAutomate) != 0)
            << "read-only, yet automatable";
        EXPECT_FALSE((flags & vst::ParameterInfo::kIsList) != 0 && info.stepCount == 0)
            << "a list without steps";
        if ((flags & vst::ParameterInfo::kIsBypass) != 0)
        {
            ++bypasses;
            EXPECT_EQ(info.stepCount, 1) << "a bypass that is no switch";
        }
        if ((flags & vst::ParameterInfo::kIsProgramChange) != 0)
        {
            ++programChanges;
            facts.programParameter = info.id;
            EXPECT_TRUE((flags & vst::ParameterInfo::kCanAutomate) != 0 && !readOnly)
                << "the host cannot set the program parameter";
            EXPECT_EQ(info.stepCount, list.programCount - 1);
            EXPECT_EQ(programListOfUnit[info.unitId], list.id)
                << "the program parameter's unit lists no programs";
        }
        else if (facts.continuousParameter == vst::kNoParamId && info.stepCount == 0 &&
                 (flags & vst::ParameterInfo::kCanAutomate) != 0)
        {
            facts.continuousParameter = info.id;
        }
    }
    EXPECT_EQ(programChanges, 1);
    EXPECT_LE(bypasses, 1);

    for (const auto& [id, value] : handler.all())
        EXPECT_TRUE(withinRange(value)) << "the plug-in reported " << value << " for parameter " << id;
    return facts;
}

class HostParameterInfo : public ::testing::Test
{
protected:
    BundleModule module;
    HostContext context;
    EditsHeard handler;
};
} // namespace

// For each state a host may hand back, on a new instance: the parameters as the host reads them first; then
// after a value from the host, after the restore of the state, and after the host chooses the first program,
// which loads on an instance that shows no program.
TEST_F(HostParameterInfo, EveryDefaultAndValueStaysWithinZeroAndOneAfterRestores)
{
    ASSERT_NE(module.factory, nullptr);

    enum class Outcome
    {
        unchanged,
        defaultPreset,
        unlistedPreset
    };
    const juce::String unlistedPath = "/nowhere/Somebody's Own.preset";
    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock(const juce::MemoryBlock& saved)> state;
        Outcome outcome;
    };
    const std::vector<Case> cases{
        {"an empty state (0 bytes)", [](const juce::MemoryBlock&) { return juce::MemoryBlock(); },
         Outcome::unchanged},
        {"bytes that are no state",
         [](const juce::MemoryBlock&)
         {
             const char bytes[] = "\x01\x02not a state of this plug-in\xff\xfe";
             return juce::MemoryBlock(bytes, sizeof(bytes));
         },
         Outcome::defaultPreset},
        {"a saved state cut short",
         [](const juce::MemoryBlock& saved)
         { return juce::MemoryBlock(saved.getData(), saved.getSize() / 2); },
         Outcome::defaultPreset},
        {"a saved state whose preset is no program",
         [&](const juce::MemoryBlock& saved)
         {
             auto [tree, rest] = splitState(saved);
             EXPECT_NE(tree, nullptr);
             if (tree == nullptr)
                 return juce::MemoryBlock();
             tree->setAttribute("presetPath", unlistedPath);
             juce::MemoryBlock state;
             juce::AudioProcessor::copyXmlToBinary(*tree, state);
             state.append(rest.getData(), rest.getSize());
             return state;
         },
         Outcome::unlistedPreset},
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        Instance plugin(*module.factory, context, handler);
        ASSERT_TRUE(plugin.isOpen());

        ParameterFacts facts;
        {
            SCOPED_TRACE("a new instance");
            facts = checkParameters(plugin, handler);
        }
        ASSERT_NE(facts.programParameter, vst::kNoParamId);
        ASSERT_NE(facts.continuousParameter, vst::kNoParamId);
        ASSERT_NE(facts.firstProgram, "");
        const auto fresh = plugin.held();

        // A value from the host, so that the load of the default preset shows.
        const auto before = plugin.controller->getParamNormalized(facts.continuousParameter);
        EXPECT_EQ(plugin.controller->setParamNormalized(facts.continuousParameter, before < 0.5 ? 0.8 : 0.2),
                  kResultOk);
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return !plugin.held().differencesFrom(fresh).isEmpty(); }, 60000))
            << "the host's value never took";
        {
            SCOPED_TRACE("after a value from the host");
            checkParameters(plugin, handler);
        }

        plugin.restore(row.state(plugin.state()));
        const auto restored = [&]
        {
            const auto now = plugin.held();
            switch (row.outcome)
            {
            case Outcome::unchanged:
                return true;
            case Outcome::defaultPreset:
                return now.presetPath == fresh.presetPath && now.differencesFrom(fresh).isEmpty();
            case Outcome::unlistedPreset:
                return now.presetPath == unlistedPath;
            }
            return false;
        };
        ASSERT_TRUE(test_support::pumpMessagesUntil(restored, 60000))
            << "the restore never took; the plug-in holds " << plugin.held().presetPath;
        {
            SCOPED_TRACE("after the restore");
            checkParameters(plugin, handler);
        }

        EXPECT_EQ(plugin.controller->setParamNormalized(facts.programParameter, 0.0), kResultOk);
        ASSERT_TRUE(test_support::pumpMessagesUntil(
            [&] { return plugin.held().presetPath.endsWith("/" + facts.firstProgram + ".preset"); }, 60000))
            << "the first program never loaded; the plug-in holds " << plugin.held().presetPath;
        EXPECT_EQ(plugin.controller->getParamNormalized(facts.programParameter), 0.0);
        {
            SCOPED_TRACE("after the first program was chosen");
            checkParameters(plugin, handler);
        }
    }
}
