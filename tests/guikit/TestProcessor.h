/*
 * Gives tests a processor with a stereo output that renders nothing, carries four parameters and
 * counts the calls to its state-restore hook.
 */
#pragma once

#include "guikit/CanvasProcessor.h"

/** A processor on the kit's base that, like the plug-in, creates its parameters after the base exists. */
class TestProcessor : public fenwood::CanvasProcessor
{
public:
    /* Tag that selects the constructor adding no parameters, which leaves the four parameter
       pointers below null. */
    struct NoParameters
    {
    };

    explicit TestProcessor(NoParameters)
        : fenwood::CanvasProcessor(
              BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    TestProcessor() : TestProcessor(NoParameters{})
    {
        addParameter(gain = new juce::AudioParameterFloat({"gain", 1}, "Gain",
                                                          juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
        /* The range is ten units wide, so plain and normalised values differ: the default 5 is 0.5
           normalised. */
        addParameter(cutoff = new juce::AudioParameterFloat(
                         {"cutoff", 1}, "Cutoff", juce::NormalisableRange<float>(0.0f, 10.0f), 5.0f));
        addParameter(mode = new juce::AudioParameterChoice({"mode", 1}, "Mode", {"A", "B", "C"}, 0));
        addParameter(active = new juce::AudioParameterBool({"active", 1}, "Active", true));
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }

    void postSetStateInformation() override { ++restores; }

    /* The processor owns the parameters once addParameter has taken them; these pointers only
       observe and must not be deleted. */
    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* cutoff = nullptr;
    juce::AudioParameterChoice* mode = nullptr;
    juce::AudioParameterBool* active = nullptr;
    int restores = 0;
};
