/*
 * Gives the preset tests a running message loop, a small processor with parameters to load into,
 * dialogs answered on demand and preset files to load. The JUCE environment registers itself
 * before main and spans the whole test run, so tests can pump messages without setting anything
 * up. Dialog calls queue their callbacks, which a test then fires one at a time, oldest first.
 */
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace presets_test
{

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    // The condition comes first, so one that already holds dispatches nothing. The thread sleeps
    // only when no message was waiting.
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    // Asked once more after the loop, so the condition must bear repeated calls.
    return condition();
}
namespace
{
/** The message manager every test of this binary runs on. */
class JuceEnvironment : public ::testing::Environment
{
public:
    // Created here and not in a constructor, because the environment object itself is built during
    // static initialisation.
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// GoogleTest takes ownership of the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment());

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"attack_time", 1}, "Attack",
                                                           juce::NormalisableRange<float>(20.0f, 10000.0f),
                                                           1000.0f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"master_volume", 1},
                                                           "Master Volume",
                                                           juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
    // The interval of 1 leaves three values: 0, 1 and 2.
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"legato", 1}, "Legato", juce::NormalisableRange<float>(0.0f, 2.0f, 1.0f), 1.0f));
    return layout;
}
} // namespace

StateHolder::StateHolder()
    : BareProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      state(*this, &undoManager, "Parameters", makeLayout())
{
}

float StateHolder::getPlain(const juce::String& id) const
{
    return state.getRawParameterValue(id)->load();
}

void StateHolder::setPlain(const juce::String& id, float value)
{
    // The host side works in 0 to 1, so the plain value is converted first: an attack of 5010 in
    // 20 to 10000 becomes 0.5.
    auto* parameter = state.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void ScriptedDialogs::answer(bool ok)
{
    ASSERT_FALSE(questions.empty()) << "no question is open";
    // Taken out of the queue before it is called, so the callback may open another question.
    auto question = std::move(questions.front());
    questions.erase(questions.begin());
    question.answer(ok);
}

void ScriptedDialogs::choose(const juce::File& file)
{
    ASSERT_FALSE(choosers.empty()) << "no chooser is open";
    auto chooser = std::move(choosers.front());
    choosers.erase(choosers.begin());
    chooser.choose(file);
}

// Holds the attack time as its only parameter.
void writePreset(const juce::File& file, float attack)
{
    file.getParentDirectory().createDirectory();
    juce::XmlElement root("Parameters");
    root.setAttribute("presetPath", "");
    root.setAttribute("version", "1.0.0");
    auto* param = root.createNewChildElement("PARAM");
    param->setAttribute("id", "attack_time");
    param->setAttribute("value", attack);
    ASSERT_TRUE(root.writeTo(file)) << file.getFullPathName();
}

} // namespace presets_test
