// The host's copies of values the plug-in reported, handed back after a later report, by a host of the
// bundle's VST 3 interfaces with no host library between, so that the test chooses when the host read its
// copy. JUCE's hosting keeps each value the plug-in reports (performEdit) in its lane, flagged for its next
// process call and for its next hand-over to the controller (setParamNormalized, on a timer of the host's
// message thread); it reads a lane right before the process call, and a cached value right before handing
// it over, on its own threads, while the plug-in's message thread may report a newer value in between. The
// copy read before the report then reaches the plug-in after it (see HostSaveRace for the race itself).
//
// Each case: program 6 loads and reports its values, a block is processed, program 60 loads and reports its
// values; then the host hands over values of one parameter both loads reported, in blocks or through the
// controller, and each save must hold what the case expects. A value that equals the first program's is
// either the host's copy of the first report read before the second (it must not go over the second
// program's value) or a value the host set itself after the second report (it must be taken). In a block
// the next block tells the two apart: the host's lane still holds the second report for it, or nothing.
// Through the controller the copy is the first report's echo, owed until the host hands it over: once the
// second report began, that echo is older than it.

#include <gtest/gtest.h>

#include "BuiltBundle.h"
#include "Contents.h"
#include "DirectVst3Host.h"
#include "HostedInstance.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using host_test::Contents;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

constexpr int firstProgram = 6;
constexpr int secondProgram = 60;

/** What a save of the instance holds. */
Contents savedBy(host_test::Vst3Instance& instance)
{
    const auto bytes = instance.saveState();
    const auto tree = juce::AudioProcessor::getXmlFromBinary(bytes.data(), (int)bytes.size());
    return tree != nullptr ? Contents::of(*tree) : Contents{};
}

/** What the host hands over, and how. */
enum class Step
{
    blockWithFirst,      // a block whose parameter changes hold the first program's value
    blockWithSecond,     // a block whose parameter changes hold the second program's value
    blockWithNothing,    // a block without parameter changes
    controllerGetsFirst, // the controller gets the first program's value from the host
    controllerGetsSecond,
    controllerGetsOwn // the controller gets a value of the host's own, which neither program holds
};

const char* nameOf(Step step)
{
    switch (step)
    {
    case Step::blockWithFirst:
        return "a block with the first program's value";
    case Step::blockWithSecond:
        return "a block with the second program's value";
    case Step::blockWithNothing:
        return "a block with no value";
    case Step::controllerGetsFirst:
        return "the first program's value to the controller";
    case Step::controllerGetsSecond:
        return "the second program's value to the controller";
    case Step::controllerGetsOwn:
        return "a value of the host's own to the controller";
    }
    return "";
}

/** Which value a save holds after a step. */
enum class Holds
{
    first,
    second,
    own
};

class HostCopiesOfReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        const auto sharedObject = host_test::bundle().getChildFile("Contents/x86_64-linux/Gorvanth.so");
        library = host_test::Vst3Library::load(sharedObject.getFullPathName().toStdString(), error);
        ASSERT_NE(library, nullptr) << error;
    }

    /** A new instance, shown its state and processing; null on failure, which it adds. */
    std::unique_ptr<host_test::Vst3Instance> makeInstance()
    {
        auto instance = std::make_unique<host_test::Vst3Instance>(*library, runLoop);
        EXPECT_TRUE(instance->isValid()) << instance->error();
        if (!instance->isValid())
            return nullptr;
        instance->showStateToController();
        EXPECT_TRUE(instance->startProcessing(44100.0, 256)) << instance->error();
        return instance;
    }

    /** Chooses the program through the controller's program parameter, as the host does, and waits until a
        save holds its preset; the load reported its values by then (a save waits for a load under way).
        Answers the last value the load reported of each parameter. */
    static std::map<ParamID, ParamValue> choose(host_test::Vst3Instance& instance, int program)
    {
        ParamID programParameter = 0;
        int steps = 0;
        for (const auto& info : instance.parameters())
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programParameter = info.id;
                steps = info.stepCount;
            }
        EXPECT_GT(steps, program) << "no program parameter that reaches program " << program;

        const auto before = savedBy(instance).presetPath;
        const auto from = instance.edits().size();
        instance.setParameter(programParameter, (ParamValue)program / (ParamValue)steps);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (savedBy(instance).presetPath == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_NE(savedBy(instance).presetPath, before) << "program " << program << " never loaded";

        std::map<ParamID, ParamValue> reported;
        for (const auto& edit : instance.edits().since(from))
            if (edit.id != programParameter)
                reported[edit.id] = edit.value;
        return reported;
    }

    host_test::HostRunLoop runLoop;
    host_test::Vst3Library* library = nullptr;
};
} // namespace

// Values in blocks: a copy read before the second report is held back, and the next block brings that report
// (the lane is flagged again), which stays; a value the host set after the report is taken with the next
// block, which brings nothing. Values through the controller: the first report's echo, handed over after the
// second report began, is refused; once the second report's echo came, the first program's value is the
// host's own and taken; a value of the host's own overtakes the second report's echo, which is refused when
// it comes after it.
TEST_F(HostCopiesOfReports, ACopyReadBeforeALaterReportNeverGoesOverItAValueSetAfterItIsTaken)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<Step, Holds>> steps;
    };
    const Case cases[] = {
        {"the host's copy of the first report in a block, then the second report",
         {{Step::blockWithFirst, Holds::second},
          {Step::blockWithSecond, Holds::second},
          {Step::blockWithNothing, Holds::second}}},
        {"the host's own value in a block, set after the second report",
         {{Step::blockWithFirst, Holds::second}, {Step::blockWithNothing, Holds::first}}},
        {"the first report's echo through the controller after the second report",
         {{Step::controllerGetsFirst, Holds::second}, {Step::blockWithNothing, Holds::second}}},
        {"the second report's echo, then the host's own value through the controller",
         {{Step::controllerGetsSecond, Holds::second}, {Step::controllerGetsFirst, Holds::first}}},
        {"the host's own value through the controller, then the second report's echo",
         {{Step::controllerGetsOwn, Holds::own}, {Step::controllerGetsSecond, Holds::own}}},
    };

    for (const auto& one : cases)
    {
        SCOPED_TRACE(one.what);
        auto instance = makeInstance();
        ASSERT_NE(instance, nullptr);

        const auto first = choose(*instance, firstProgram);
        const auto firstSaved = savedBy(*instance);
        // The previous process call ends before the second report.
        ASSERT_TRUE(instance->processBlockWith({}));
        const auto second = choose(*instance, secondProgram);
        const auto secondSaved = savedBy(*instance);

        // A continuous parameter both loads reported, with other values.
        ParamID parameter = 0;
        juce::String id;
        for (const auto& info : instance->parameters())
        {
            const auto a = first.find(info.id), b = second.find(info.id);
            if (info.stepCount != 0 || a == first.end() || b == second.end() || a->second == b->second)
                continue;
            for (const auto& [name, value] : secondSaved.values)
                if (host_test::vst3IdOf(name.toRawUTF8()) == juce::String(info.id))
                    id = name;
            if (id.isNotEmpty())
            {
                parameter = info.id;
                break;
            }
        }
        ASSERT_TRUE(id.isNotEmpty()) << "no continuous parameter that both programs report with other values";
        const auto firstValue = firstSaved.values.at(id), secondValue = secondSaved.values.at(id);
        ASSERT_NE(firstValue, secondValue) << id;
        const auto ownValue = (first.at(parameter) + second.at(parameter)) / 2.0;

        for (const auto& [step, holds] : one.steps)
        {
            switch (step)
            {
            case Step::blockWithFirst:
                ASSERT_TRUE(instance->processBlockWith({{parameter, first.at(parameter)}}));
                break;
            case Step::blockWithSecond:
                ASSERT_TRUE(instance->processBlockWith({{parameter, second.at(parameter)}}));
                break;
            case Step::blockWithNothing:
                ASSERT_TRUE(instance->processBlockWith({}));
                break;
            case Step::controllerGetsFirst:
                instance->setParameter(parameter, first.at(parameter));
                break;
            case Step::controllerGetsSecond:
                instance->setParameter(parameter, second.at(parameter));
                break;
            case Step::controllerGetsOwn:
                instance->setParameter(parameter, ownValue);
                break;
            }

            const auto held = savedBy(*instance).values.at(id);
            const auto name = [&](double value)
            {
                return value == firstValue    ? juce::String("the first program's value")
                       : value == secondValue ? juce::String("the second program's value")
                                              : "the value " + juce::String(value);
            };
            SCOPED_TRACE(juce::String("after ") + nameOf(step) + ", " + id + " holds " + name(held));
            switch (holds)
            {
            case Holds::first:
                EXPECT_EQ(held, firstValue);
                break;
            case Holds::second:
                EXPECT_EQ(held, secondValue);
                break;
            case Holds::own:
                EXPECT_NE(held, firstValue);
                EXPECT_NE(held, secondValue);
                break;
            }
        }
    }
}
