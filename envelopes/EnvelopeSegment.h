#pragma once

/** How a drawn envelope turns its segment list into a function of time. */
enum class CurveMode : int
{
    Spline = 0,      ///< a smooth curve through (start, initial) of every segment and (1, last final)
    Exponential = 1, ///< per segment, bent by its curve value
    Linear = 2,      ///< per segment, a straight line
    Step = 3,        ///< per segment, its initial value held
    Off = 4          ///< always 0
};

/** One piece of a drawn envelope over normalised time 0..1.

    Constructed values are kept in range: initial, final, start and length in
    0..1, curve in -1..1. A value that is not a number is taken as 0, so text
    from outside (clipboard, presets, host state) can never put a NaN into a
    segment.
*/
class EnvelopeSegment
{
public:
    /** A flat segment at 0 that spans the whole envelope. */
    EnvelopeSegment() = default;

    /** Note the argument order: length comes before start, as in the stored element. */
    EnvelopeSegment(float initial, float final, float length, float start, float curve) noexcept;

    float getInitial() const noexcept { return initialValue; }
    float getFinal() const noexcept { return finalValue; }
    float getStart() const noexcept { return startTime; }
    float getLength() const noexcept { return lengthTime; }
    float getCurve() const noexcept { return curveValue; }

    /** Value setters store the value as given (NaN becomes 0); time setters clamp into 0..1. */
    void setInitial(float value) noexcept;
    void setFinal(float value) noexcept;
    void setCurve(float value) noexcept;
    void setStart(float time) noexcept;
    void setLength(float time) noexcept;

    bool operator==(const EnvelopeSegment& other) const noexcept;
    bool operator!=(const EnvelopeSegment& other) const noexcept { return !(*this == other); }

private:
    float initialValue = 0.0f;
    float finalValue = 0.0f;
    float startTime = 0.0f;
    float lengthTime = 1.0f;
    float curveValue = 0.0f;
};
