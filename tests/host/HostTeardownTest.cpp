// Instances of the bundle destroyed by the host while loads they were asked for still run, driven through
// JUCE's own VST 3 hosting: MIDI program changes played in the last blocks, and restores the host made right
// before (a damaged state's restore loads the default preset). Those loads run on the bundle's message
// thread, which JUCE 7.0.5's wrapper runs as a thread of its own on Linux until an editor opens, and report
// each value they set to the wrapper's controller from there, while the host takes that controller apart on
// its own thread. Values sent over OSC all the while reach the parameters on the thread that receives them,
// and the controller from the message thread. A report that reaches the controller, or through it the host,
// once they are gone is a use after free: the test crashes, or a sanitizer reports it.
//
// GORVANTH_TEARDOWN_ROUNDS sets the number of instances made and destroyed: 5 by default, for the normal
// suite; run it with 200 in a GORVANTH_SANITIZE=address build (and a =thread one), e.g. from the build
// folder:
//   GORVANTH_TEARDOWN_ROUNDS=200 ../tools/own-display.sh --own-display=1280x1024x24 tests/host/host_tests
//   --gtest_filter='HostTeardown.*'

#include <gtest/gtest.h>

#include "HostedInstance.h"
#include "support/UdpPorts.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

namespace
{
using host_test::hostStateWithComponent;

constexpr int defaultRounds = 5;

int roundsToRun()
{
    const char* text = std::getenv("GORVANTH_TEARDOWN_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : defaultRounds;
}

/** Instances that listen for OSC on a port of the test's own. */
class HostTeardown : public host_test::HostedInstance
{
protected:
    juce::String settingsAtStart() const override
    {
        return "<osc-settings enabled=\"1\" default-port=\"" + juce::String(port) + "\"/>";
    }

    const int port = test_support::reserveUdpPort();
};
} // namespace

// Each round makes an instance and plays it on an audio thread whose blocks carry MIDI program changes, while
// the host's message thread restores a program's state and damaged states; after a varied while the host
// stops playing, plays a few last blocks with program changes, restores damaged states and destroys the
// instance at once, with those loads still to run or running. OSC values for one parameter arrive all the
// while. Every instance is made and destroyed, and nothing of it runs once it is gone.
TEST_F(HostTeardown, InstancesDestroyedWhileProgramChangesRestoresAndOscValuesLoad)
{
    ASSERT_GT(port, 0);
    juce::OSCSender sender;
    ASSERT_TRUE(sender.connect("127.0.0.1", port));
    std::atomic<bool> sending{true};
    std::thread osc(
        [&]
        {
            for (int i = 0; sending.load(); ++i)
            {
                sender.send("/Gorvanth/Attack", (float)(i % 100) / 100.0f);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    const juce::ScopeGuard stopSending{[&]
                                       {
                                           sending = false;
                                           osc.join();
                                       }};

    const std::vector<int> programs{3, 23, 47, 88, 119};
    choose(programs[0]);
    juce::MemoryBlock programState;
    instance->getStateInformation(programState);
    const char notAState[] = "\x01\x02not a state of this plug-in\xff\xfe";
    const auto damagedState = hostStateWithComponent(juce::MemoryBlock(notAState, sizeof(notAState)));
    instance.reset();

    const auto restore = [](juce::AudioPluginInstance& one, const juce::MemoryBlock& state)
    { one.setStateInformation(state.getData(), (int)state.getSize()); };

    std::mt19937 random(89);
    const int rounds = roundsToRun();
    for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round)
    {
        SCOPED_TRACE(round);
        auto one = built.instantiate(sampleRate, blockSize);
        ASSERT_NE(one, nullptr);
        one->setPlayConfigDetails(0, 2, sampleRate, blockSize);
        one->prepareToPlay(sampleRate, blockSize);

        const auto programChange = [&](juce::MidiBuffer& midi, unsigned pick)
        { midi.addEvent(juce::MidiMessage::programChange(1, programs[pick % programs.size()] + 1), 0); };

        std::atomic<bool> playing{true};
        std::thread audio(
            [&, seed = random()]
            {
                std::mt19937 own(seed);
                juce::AudioBuffer<float> buffer(2, blockSize);
                while (playing.load())
                {
                    juce::MidiBuffer midi;
                    if (own() % 3 == 0)
                        programChange(midi, own());
                    buffer.clear();
                    one->processBlock(buffer, midi);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });

        // The host's message thread restores meanwhile, and serves its own messages between the restores. An
        // instance starts listening for OSC a quarter of a second after it was made.
        const auto end = juce::Time::getMillisecondCounter() + 300 + random() % 100;
        while (juce::Time::getMillisecondCounter() < end)
        {
            restore(*one, random() % 2 == 0 ? programState : damagedState);
            test_support::pumpMessagesFor((int)(random() % 5));
        }
        playing = false;
        audio.join();

        // The last requests, and the instance goes right after them: the loads they ask for are still queued
        // on the bundle's message thread, or running there, when the host takes the instance apart.
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int last = 0; last < 3; ++last)
        {
            juce::MidiBuffer midi;
            programChange(midi, random());
            buffer.clear();
            one->processBlock(buffer, midi);
            restore(*one, damagedState);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        one.reset();

        if (rounds > defaultRounds && (round + 1) % 20 == 0)
            std::cout << "round " << round + 1 << " of " << rounds << " done" << std::endl;
    }
}
