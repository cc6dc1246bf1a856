/*
 * Keeps segment values usable by turning NaN into 0 and clamping where a range applies.
 */
#include "envelopes/EnvelopeSegment.h"

#include <algorithm>
#include <cmath>

namespace
{
float numberOrZero(float value) noexcept
{
    return std::isnan(value) ? 0.0f : value;
}

float clampedTo(float value, float low, float high) noexcept
{
    // NaN is replaced first because std::clamp would hand it back unchanged. Infinities end at the
    // limits.
    return std::clamp(numberOrZero(value), low, high);
}
} // namespace

// Each time is clamped by itself: start 0.8 with length 0.5 is kept, although it ends at 1.3.
EnvelopeSegment::EnvelopeSegment(float initial, float final, float length, float start, float curve) noexcept
    : initialValue(clampedTo(initial, 0.0f, 1.0f)), finalValue(clampedTo(final, 0.0f, 1.0f)),
      startTime(clampedTo(start, 0.0f, 1.0f)), lengthTime(clampedTo(length, 0.0f, 1.0f)),
      curveValue(clampedTo(curve, -1.0f, 1.0f))
{
}

void EnvelopeSegment::setInitial(float value) noexcept
{
    // Not clamped: 1.3 stays 1.3 here, while the constructor would store 1.
    initialValue = numberOrZero(value);
}

void EnvelopeSegment::setFinal(float value) noexcept
{
    finalValue = numberOrZero(value);
}

void EnvelopeSegment::setCurve(float value) noexcept
{
    curveValue = numberOrZero(value);
}

void EnvelopeSegment::setStart(float time) noexcept
{
    startTime = clampedTo(time, 0.0f, 1.0f);
}

void EnvelopeSegment::setLength(float time) noexcept
{
    lengthTime = clampedTo(time, 0.0f, 1.0f);
}

bool EnvelopeSegment::operator==(const EnvelopeSegment& other) const noexcept
{
    // 0 and -0 count as equal here, unlike in a bitwise comparison.
    return initialValue == other.initialValue && finalValue == other.finalValue &&
           startTime == other.startTime && lengthTime == other.lengthTime && curveValue == other.curveValue;
}
