#pragma once

#include "envelopes/EnvelopeSegment.h"

#include <vector>

/** The curve model of one drawn envelope: a monotone-friendly cubic Hermite
    spline through the segments' start points (Spline mode), and the simpler
    per-segment evaluations of the other modes.

    The spline is built from a segment list by buildSpline() and keeps only its
    coefficient table and end points, so it describes the list as of the last
    build. Not thread-safe: the owner serialises builds and evaluations.
*/
class EnvelopeCurve
{
public:
    /** Tangent rules of the spline. The defaults are the ones every envelope uses. */
    struct Settings
    {
        int tangentWeighting =
            1;               ///< 0: by interval width, 1: by value change, 2: geometric, other: plain mean
        bool limiter = true; ///< zero tangents at extrema, tangents limited to a factor of the slopes
        double limiterFactor = 2.0;
        double endTangentScale = 1.0; ///< applied to the first and last knot's tangent
    };

    /** One cubic piece over [x0, x1] in the local parameter u = (x - x0) / (x1 - x0). */
    struct Interval
    {
        double inverseWidth, a3, a2, a1, a0, x0, x1;
    };

    EnvelopeCurve() = default;
    explicit EnvelopeCurve(const Settings& tangentSettings) : settings(tangentSettings) {}

    /** Rebuilds the spline from the knots (start_i, initial_i) and (1, final of the last segment). */
    void buildSpline(const std::vector<EnvelopeSegment>& segments);

    /** The envelope value at time x, evaluated in the given mode; x is clamped into 0..1, NaN is taken as 0.
     */
    float evaluate(CurveMode mode, const std::vector<EnvelopeSegment>& segments, float x) const;

    /** Spline mode at x (already in 0..1), from the last build. Not clamped. */
    float evaluateSpline(float x) const;

    static float evaluateExponential(const std::vector<EnvelopeSegment>& segments, float x);
    static float evaluateLinear(const std::vector<EnvelopeSegment>& segments, float x);
    static float evaluateStep(const std::vector<EnvelopeSegment>& segments, float x);
    static float evaluateOff(const std::vector<EnvelopeSegment>& segments, float x);

    const std::vector<Interval>& getIntervals() const noexcept { return intervals; }

private:
    struct Knot
    {
        double x = 0.0, y = 0.0, dx = 0.0, slope = 0.0, tangent = 0.0;
        bool extremum = false;
    };

    void appendKnot(double x, double y);
    void computeTangents();
    double interiorTangent(std::size_t i) const;
    double runEndTangent(std::size_t i) const;
    double runStartTangent(std::size_t i) const;

    Settings settings;
    std::vector<Knot> knots; // only filled during a build
    Knot firstKnot, lastKnot;
    std::vector<Interval> intervals;
};
