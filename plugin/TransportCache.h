#pragma once

#include "runtime/Events.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** What the patch was last told about the host's transport. Each block, only the values that changed since
    are sent again, as events stamped with the engine's current time. Audio thread only. */
class TransportCache
{
public:
    /** Compares the host's position with what was sent before and hands schedule one event per changed
        value, in the order tempo, time signature, beat time, transport. A missing position sends nothing;
        a value the host does not report, or reports as not-a-number, sends nothing either. */
    template <typename Schedule>
    void update(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, double now,
                Schedule&& schedule)
    {
        if (!position.hasValue())
            return;

        if (const auto bpm = position->getBpm(); bpm.hasValue() && !std::isnan(*bpm) && *bpm != lastTempo)
        {
            lastTempo = *bpm;
            schedule(ORVA::EventVariant(ORVA::TempoEvent{now, *bpm}));
        }

        if (const auto signature = position->getTimeSignature();
            signature.hasValue() && (signature->numerator != lastTimeSigNumerator ||
                                     signature->denominator != lastTimeSigDenominator))
        {
            lastTimeSigNumerator = signature->numerator;
            lastTimeSigDenominator = signature->denominator;
            schedule(ORVA::EventVariant(ORVA::TimeSignatureEvent{now, (ORVA::Int)signature->numerator,
                                                                 (ORVA::Int)signature->denominator}));
        }

        if (const auto ppq = position->getPpqPosition();
            ppq.hasValue() && !std::isnan(*ppq) && *ppq != lastPpqPosition)
        {
            lastPpqPosition = *ppq;
            schedule(ORVA::EventVariant(ORVA::BeatTimeEvent{now, *ppq}));
        }

        if (const bool playing = position->getIsPlaying(); playing != lastIsPlaying)
        {
            lastIsPlaying = playing;
            schedule(ORVA::EventVariant(ORVA::TransportEvent{now, playing ? 1 : 0}));
        }
    }

    double lastTempo = -1.0;
    int lastTimeSigNumerator = 0;
    int lastTimeSigDenominator = 0;
    double lastPpqPosition = -1.0;
    bool lastIsPlaying = false;
};
