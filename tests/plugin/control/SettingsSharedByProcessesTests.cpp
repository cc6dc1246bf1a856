// The settings file is shared by every process that holds the plug-in: two hosts, the standalone app beside a
// host, a host that runs each plug-in in a process of its own. These tests run the plug-in in real processes
// of their own on one home folder (this binary, started again as "agents") and have them learn, unlearn,
// reset and quit in every order: nothing one process did is undone by another, and a process opened
// afterwards acts on what the last of them left.

#include "ControlTestSupport.h"

#include "SharedSettingsAgent.h"
#include "guikit/MidiParameterMapper.h"
#include "plugin/VelkorPluginAudioProcessor.h"
#include "support/LockHoldingProcess.h"

#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <memory>
#include <string>
#include <vector>

using shared_settings::AgentProcess;
using shared_settings::settingsFileBelow;

namespace
{
/** The mappings a settings tree holds, as "cc parameter" joined by ", ". */
juce::String mappingsText(const juce::ValueTree& settings)
{
    juce::StringArray entries;
    for (const auto& mapping : settings.getChildWithName("mappings"))
        entries.add(mapping["cc"].toString() + " " + mapping["parameter"].toString());
    return entries.joinIntoString(", ");
}

float scaled(int value)
{
    return (float)value * fenwood::MidiParameterMapper::controllerScale;
}
} // namespace

// Not a test of its own: the agent, started by the tests below as this binary with this test alone.
TEST(SettingsSharedByProcesses, DISABLED_Agent)
{
    // The settings and presets of every agent live below the one home folder.
    shared_settings::AgentLink link;
    ASSERT_TRUE(link.isOpen());

    auto processor = std::make_unique<VelkorPluginAudioProcessor>();
    processor->setPlayConfigDetails(0, 2, 48000.0, 256);
    processor->prepareToPlay(48000.0, 256);
    auto& state = processor->canvasState;
    auto& mapper = state.getMidiMapper();

    const auto answer = [&](const juce::String& text) { ASSERT_TRUE(link.answer(text)); };
    const auto parameterValue = [&](const juce::String& id)
    {
        auto* parameter = processor->parameters.getParameter(id);
        return parameter != nullptr ? juce::String(parameter->getValue(), 6) : juce::String("none");
    };

    for (;;)
    {
        const auto line = link.readCommand();
        const auto words = juce::StringArray::fromTokens(juce::String(line), " ", {});
        const auto command = words[0];

        if (command == "learn") // as a number dragged onto a control does
        {
            state.mapMidiController(words[1].getIntValue(), words[2]);
        }
        else if (command == "unlearn")
        {
            state.unmapMidiController(words[1].getIntValue());
        }
        else if (command == "reset") // the settings menu's entry
        {
            const auto reset = state.getTrigger("Reset MIDI Learn");
            ASSERT_TRUE(reset != nullptr);
            reset();
        }
        else if (command == "play") // a block with one controller message, as the host's audio thread has it
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            midi.addEvent(
                juce::MidiMessage::controllerEvent(1, words[1].getIntValue(), words[2].getIntValue()), 0);
            processor->processBlock(buffer, midi);
        }
        else if (command == "settle") // the settings read and written, and the values held played
        {
            ASSERT_TRUE(control_test::pumpMessagesUntil(
                [&] { return !state.getApplicationSettings().isRetryPending() && !mapper.isHoldingValues(); },
                120000))
                << "a read or write of the settings still waits: "
                << state.getApplicationSettings().isRetryPending()
                << ", values held until a read: " << mapper.isHoldingValues();
            mapper.applyPendingValues();
        }
        else if (command == "value")
        {
            mapper.applyPendingValues();
            answer(parameterValue(words[1]));
            continue;
        }
        else if (command == "mappings") // as the settings hold them in this process
        {
            answer(mappingsText(state.getSettings()));
            continue;
        }
        else if (command == "quit" || command.isEmpty())
        {
            break;
        }
        else
        {
            FAIL() << "unknown command " << line;
        }

        // What the command left for the message thread (a write that merges just after a notice) is done.
        control_test::pumpMessagesFor(5);
        answer("ok");
    }

    processor->releaseResources();
    processor.reset();
    control_test::pumpMessagesFor(5);
    answer("bye");
}

namespace
{
/** One step of a case: who does what. "lock" holds the settings' lock as another process does over its
    read or write ("hold", then "release"); "A", "B" and "C" are plug-in processes, started by "open". */
struct Step
{
    const char* who;
    const char* what;
};

struct Controller
{
    int cc;
    const char* parameter;
    bool acts; // in a process opened once every other has quit
};

struct Case
{
    const char* name;
    const char* stored; // the mappings in the file before the first process opens
    std::vector<Step> steps;
    std::vector<Controller> reopened;
};

/** Runs the steps, quits the processes still open in the order given, opens another and plays each
    controller there. */
void runCase(const Case& c, const std::vector<juce::String>& quitOrder, const juce::String& run)
{
    const auto home = test_support::getTestHome().getChildFile("shared-settings-" + run);
    home.deleteRecursively();
    const auto file = settingsFileBelow(home);
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(
        file.replaceWithText(juce::String("<Settings><mappings>") + c.stored + "</mappings></Settings>"));

    std::map<juce::String, std::unique_ptr<AgentProcess>> agents;
    std::unique_ptr<test_support::LockHoldingProcess> lock;
    const auto agent = [&](const juce::String& who) -> AgentProcess&
    {
        auto& slot = agents[who];
        if (slot == nullptr)
            slot = std::make_unique<AgentProcess>(home, who + "-" + run);
        return *slot;
    };

    for (const auto& step : c.steps)
    {
        const juce::String who(step.who), what(step.what);
        SCOPED_TRACE((who + ": " + what).toStdString());

        if (who == "lock")
        {
            if (what == "hold")
            {
                lock = std::make_unique<test_support::LockHoldingProcess>(
                    file.getSiblingFile(file.getFileName() + ".lock"));
                ASSERT_TRUE(lock->holdsLock());
            }
            else
            {
                lock.reset();
            }
            continue;
        }

        if (what == "quit")
        {
            EXPECT_TRUE(agent(who).quit()) << agent(who).what();
            agents.erase(who);
            continue;
        }

        if (what.startsWith("expect "))
        {
            // "expect <parameter> [not] <value>": whether the parameter holds a controller's value.
            const auto words = juce::StringArray::fromTokens(what, " ", {});
            const bool holds = words[2] != "not";
            const auto held = agent(who).ask("value " + words[1]);
            EXPECT_EQ(std::abs(held.getFloatValue() - scaled(words[words.size() - 1].getIntValue())) <
                          1.0e-5f,
                      holds)
                << words[1] << " holds " << held << "\n"
                << agent(who).what();
            continue;
        }

        if (what == "holds the file")
        {
            // Once it wrote, a process holds what the file holds.
            ASSERT_EQ(agent(who).ask("settle"), "ok") << agent(who).what();
            EXPECT_EQ(agent(who).ask("mappings"),
                      mappingsText(juce::ValueTree::fromXml(file.loadFileAsString())))
                << file.loadFileAsString();
            continue;
        }

        const auto command = what == "open" ? juce::String("settle") : what;
        ASSERT_EQ(agent(who).ask(command), "ok") << agent(who).what();
    }

    for (const auto& who : quitOrder)
        if (agents.count(who) != 0)
        {
            EXPECT_TRUE(agents[who]->quit()) << agents[who]->what();
            agents.erase(who);
        }
    ASSERT_TRUE(agents.empty());
    lock.reset();

    // Reopened: each controller acts on its parameter, or leaves it where it was.
    auto& reopened = agent("reopened");
    ASSERT_EQ(reopened.ask("settle"), "ok") << reopened.what();
    for (const auto& controller : c.reopened)
    {
        SCOPED_TRACE("cc " + std::to_string(controller.cc) + " on " + controller.parameter);
        const auto before = reopened.ask(juce::String("value ") + controller.parameter).getFloatValue();
        ASSERT_GT(std::abs(before - scaled(1)), 1.0e-5f);
        ASSERT_EQ(reopened.ask("play " + juce::String(controller.cc) + " 1"), "ok");
        const auto after = reopened.ask(juce::String("value ") + controller.parameter).getFloatValue();
        EXPECT_EQ(std::abs(after - scaled(1)) < 1.0e-5f, controller.acts)
            << "before " << before << ", after " << after << "\nthe file: " << file.loadFileAsString();
    }
    EXPECT_TRUE(reopened.quit()) << reopened.what();
}
/** Each case twice: A quits first, then B first. */
template <size_t count>
void runInBothQuitOrders(const Case (&cases)[count], const juce::String& runName)
{
    int run = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& order : {std::vector<juce::String>{"A", "B"}, std::vector<juce::String>{"B", "A"}})
        {
            SCOPED_TRACE(("quit " + order[0] + " first").toStdString());
            runCase(c, order, runName + juce::String(++run));
        }
    }
}
} // namespace

// Learned, unlearned or reset here, then learned there, in two processes that both read the file first; the
// same with the first process gone before the second learns. A process unlearns only what it held: a
// controller learned there since its last read stays.
TEST(SettingsSharedByProcesses, WhatOneProcessLearnsOrResetsAnotherNeverUndoes)
{
    const Case cases[] = {
        {"learned here, then learned there",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"A", "learn 24 decay_time"},
          {"B", "learn 25 decay_crosspoint"},
          {"B", "holds the file"}},
         {{20, "master_volume", true}, {24, "decay_time", true}, {25, "decay_crosspoint", true}}},
        {"learned here, quit, then learned there",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"A", "learn 24 decay_time"},
          {"A", "quit"},
          {"B", "learn 25 decay_crosspoint"}},
         {{20, "master_volume", true}, {24, "decay_time", true}, {25, "decay_crosspoint", true}}},
        {"reset here, then learned there",
         R"(<mapping cc="20" parameter="master_volume"/><mapping cc="21" parameter="attack_time"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"A", "reset"},
          {"B", "learn 23 decay_time"},
          {"B", "holds the file"}},
         {{20, "master_volume", false}, {21, "attack_time", false}, {23, "decay_time", true}}},
        {"unlearned here, then learned there",
         R"(<mapping cc="20" parameter="master_volume"/><mapping cc="21" parameter="attack_time"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"A", "unlearn 20"},
          {"A", "holds the file"},
          {"B", "learn 23 decay_time"},
          {"B", "holds the file"},
          {"A", "unlearn 23"}},
         {{20, "master_volume", false}, {21, "attack_time", true}, {23, "decay_time", true}}},
        {"learned there, reset here: every mapping goes, the one learned there too",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"}, {"B", "open"}, {"B", "learn 23 decay_time"}, {"A", "reset"}},
         {{20, "master_volume", false}, {23, "decay_time", false}}},
        // The writes land in the order the actions were made, while another process held the lock over both.
        {"reset here, then learned there, both waiting for the lock: the reset's write lands first",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"lock", "hold"},
          {"A", "reset"},
          {"B", "learn 35 decay_time"},
          {"lock", "release"},
          {"A", "settle"},
          {"B", "settle"},
          {"B", "holds the file"}},
         {{20, "master_volume", false}, {35, "decay_time", true}}},
        {"learned here, then reset there, both waiting for the lock: the learn's write lands first",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"lock", "hold"},
          {"A", "learn 38 decay_time"},
          {"B", "reset"},
          {"lock", "release"},
          {"A", "settle"},
          {"B", "settle"},
          {"B", "holds the file"}},
         {{20, "master_volume", false}, {38, "decay_time", false}}},
        {"learned here while another process holds the lock, quit at once, then reset there",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"lock", "hold"},
          {"A", "learn 36 attack_time"},
          {"A", "quit"},
          {"B", "reset"},
          {"lock", "release"},
          {"B", "settle"},
          {"B", "holds the file"}},
         {{20, "master_volume", false}, {36, "attack_time", false}}},
    };

    runInBothQuitOrders(cases, "learned");
}

// Another process holds the settings' lock over this process's first read: a reset made meanwhile takes away
// the stored mappings once the file is read, and a controller played in the first block plays under the
// bindings there were when it was played, the file's included, whatever was learned, unlearned or reset
// after.
TEST(SettingsSharedByProcesses, ResetsLearnsAndUnlearnsMadeBeforeTheFirstReadJoinTheFile)
{
    const Case cases[] = {
        {"reset while the other process holds the lock over the first read",
         R"(<mapping cc="20" parameter="master_volume"/><mapping cc="21" parameter="attack_time"/>)",
         {{"lock", "hold"},
          {"A", "play 20 5"},
          {"A", "reset"},
          {"lock", "release"},
          {"A", "settle"},
          {"A", "expect master_volume 5"},
          {"A", "play 21 9"},
          {"A", "expect attack_time not 9"},
          {"B", "open"},
          {"B", "learn 23 decay_time"}},
         {{20, "master_volume", false}, {21, "attack_time", false}, {23, "decay_time", true}}},
        {"a stored controller learned and unlearned in that window",
         R"(<mapping cc="21" parameter="attack_time"/>)",
         {{"B", "open"},
          {"lock", "hold"},
          {"A", "play 21 100"},
          {"A", "learn 21 attack_time"},
          {"A", "unlearn 21"},
          {"lock", "release"},
          {"A", "settle"},
          {"A", "expect attack_time 100"}},
         {{21, "attack_time", true}}},
        {"reset and learned again in that window",
         R"(<mapping cc="21" parameter="attack_time"/><mapping cc="20" parameter="master_volume"/>)",
         {{"lock", "hold"},
          {"A", "play 21 100"},
          {"A", "reset"},
          {"A", "learn 21 attack_time"},
          {"lock", "release"},
          {"A", "settle"},
          {"A", "expect attack_time 100"}},
         {{21, "attack_time", true}, {20, "master_volume", false}}},
    };

    runInBothQuitOrders(cases, "window");
}

// Two processes act while a third holds the settings' lock over both actions (a slow home folder, a stalled
// process); the test then lets the writes land in the order opposite to the actions, or has a process quit
// while the lock is still held. The later of two actions wins: a reset takes away the mappings learned before
// it and none learned after it, whichever write lands first, and what a process changed just before it quit
// is kept beside the file and joins it with the next process that takes the file.
TEST(SettingsSharedByProcesses, TheLaterOfTwoActionsWinsWhicheverWriteLandsFirst)
{
    const Case cases[] = {
        {"reset here, then learned there: the learn's write lands first",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"lock", "hold"},
          {"A", "reset"},
          {"B", "learn 35 decay_time"},
          {"lock", "release"},
          {"B", "settle"},
          {"A", "settle"},
          {"A", "holds the file"},
          {"A", "expect decay_time not 9"},
          {"A", "play 35 9"},
          {"A", "expect decay_time 9"}},
         {{20, "master_volume", false}, {35, "decay_time", true}}},
        {"learned here, then reset there: the reset's write lands first",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"},
          {"B", "open"},
          {"lock", "hold"},
          {"A", "learn 38 decay_time"},
          {"B", "reset"},
          {"lock", "release"},
          {"B", "settle"},
          {"A", "settle"},
          {"A", "holds the file"}},
         {{20, "master_volume", false}, {38, "decay_time", false}}},
        {"reset here while another process holds the lock, and quit at once",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"}, {"lock", "hold"}, {"A", "reset"}, {"A", "quit"}},
         {{20, "master_volume", false}}},
        {"learned here while another process holds the lock, and quit at once",
         R"(<mapping cc="20" parameter="master_volume"/>)",
         {{"A", "open"}, {"lock", "hold"}, {"A", "learn 36 attack_time"}, {"A", "quit"}},
         {{20, "master_volume", true}, {36, "attack_time", true}}},
        {"reset here before the first read, quit at once, then learned there",
         R"(<mapping cc="20" parameter="master_volume"/><mapping cc="21" parameter="attack_time"/>)",
         {{"B", "open"},
          {"lock", "hold"},
          {"A", "reset"},
          {"A", "quit"},
          {"B", "learn 35 decay_time"},
          {"lock", "release"},
          {"B", "settle"},
          {"B", "holds the file"}},
         {{20, "master_volume", false}, {21, "attack_time", false}, {35, "decay_time", true}}},
    };

    runInBothQuitOrders(cases, "later");
}
