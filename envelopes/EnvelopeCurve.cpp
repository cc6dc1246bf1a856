/*
 * Turns a list of envelope segments into a value at a time between 0 and 1. For the spline, a
 * build makes knots from the segments, gives each knot a tangent and reduces each pair of
 * neighbours to cubic coefficients, which evaluation then reads without looking at the segments.
 * The other modes keep no state: they find the segment that owns the time in the list they are
 * passed and shape the way between its two values. After a change to the segments the spline
 * therefore needs a new build, while the other modes follow at once. Both paths expect the
 * segments in ascending order of start.
 */
#include "envelopes/EnvelopeCurve.h"

#include <cmath>

namespace
{
bool oppositeSigns(double a, double b) noexcept
{
    // Zero counts as neither sign, so a flat interval beside a sloped one does not make an
    // extremum.
    return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0);
}

/** Where x falls in the per-segment modes: the span [begin, end] of the owning segment and its two values. */
struct SegmentSpan
{
    bool found = false;
    std::size_t index = 0;
    double begin = 0.0, end = 0.0, from = 0.0, to = 0.0;
};

SegmentSpan findSpan(const std::vector<EnvelopeSegment>& segments, float x)
{
    const auto count = segments.size();

    for (std::size_t i = 0; i < count; ++i)
    {
        const float begin = segments[i].getStart();
        const float end = i + 1 < count ? segments[i + 1].getStart() : 1.0f;

        // Both ends are inclusive and the first match wins, so a time on a shared border belongs
        // to the earlier segment.
        if (begin <= x && x <= end)
        {
            // A segment runs to the next one's initial value; only the last segment's own final
            // value is used.
            const float to = i + 1 < count ? segments[i + 1].getInitial() : segments[i].getFinal();
            return {true, i, begin, end, segments[i].getInitial(), to};
        }
    }

    return {};
}

float valueAfterLastSegment(const std::vector<EnvelopeSegment>& segments)
{
    return segments.empty() ? 0.0f : segments.back().getFinal();
}

double spanPosition(const SegmentSpan& span, float x)
{
    const double width = span.end - span.begin;
    // Segments that share a start give a span without width; position 0 then yields its starting
    // value instead of dividing by zero.
    return width != 0.0 ? (double(x) - span.begin) / width : 0.0;
}
} // namespace

void EnvelopeCurve::appendKnot(double x, double y)
{
    if (!knots.empty())
    {
        // A knot's width and slope describe the interval after it, so they are filled in only when
        // the next knot arrives. The last knot keeps 0 for both.
        auto& previous = knots.back();
        previous.dx = x - previous.x;
        previous.slope = previous.dx != 0.0 ? (y - previous.y) / previous.dx : 0.0;

        // The previous knot now has a slope on each side. Knots (0, 0), (0.5, 1), (1, 0) give
        // slopes 2 and -2, so the middle one is an extremum.
        if (knots.size() >= 2)
            previous.extremum = oppositeSigns(knots[knots.size() - 2].slope, previous.slope);
    }

    Knot knot;
    knot.x = x;
    knot.y = y;
    knots.push_back(knot);
}

void EnvelopeCurve::buildSpline(const std::vector<EnvelopeSegment>& segments)
{
    knots.clear();
    // With these reset, an empty list evaluates to 0 everywhere.
    firstKnot = {};
    lastKnot = {};
    intervals.clear();

    if (segments.empty())
        return;

    knots.reserve(segments.size() + 1);
    for (const auto& segment : segments)
        appendKnot(segment.getStart(), segment.getInitial());
    appendKnot(1.0, segments.back().getFinal());

    firstKnot = knots.front();
    lastKnot = knots.back();

    computeTangents();

    intervals.reserve(knots.size() - 1);
    for (std::size_t i = 0; i + 1 < knots.size(); ++i)
    {
        const auto& k0 = knots[i];
        const auto& k1 = knots[i + 1];

        // Two knots at the same time are a jump: no piece spans it, and the pieces on either side
        // meet there with different values.
        if (k0.x == k1.x)
            continue;

        const double d = k1.x - k0.x;
        Interval interval;
        interval.inverseWidth = 1.0 / d;
        // Hermite form in u from 0 to 1; the tangents are per unit of x, hence the factor d. The
        // four coefficients add up to k1.y, the value at u = 1.
        interval.a3 = 2.0 * (k0.y - k1.y) + d * k0.tangent + d * k1.tangent;
        interval.a2 = 3.0 * (k1.y - k0.y) - d * k1.tangent - 2.0 * d * k0.tangent;
        interval.a1 = d * k0.tangent;
        interval.a0 = k0.y;
        interval.x0 = k0.x;
        interval.x1 = k1.x;
        intervals.push_back(interval);
    }

    knots.clear();
}

void EnvelopeCurve::computeTangents()
{
    const auto n = knots.size();

    for (std::size_t i = 0; i < n; ++i)
    {
        // Jumps split the knots into runs. A knot with width on both sides is inside a run, one
        // with width only before it ends a run, and the rest start a run or stand alone.
        const bool widthBefore = i > 0 && knots[i - 1].dx != 0.0;
        const bool widthAfter = i + 1 < n && knots[i].dx != 0.0;

        if (settings.limiter && knots[i].extremum)
            knots[i].tangent = 0.0;
        else if (widthBefore && widthAfter)
            knots[i].tangent = interiorTangent(i);
        else if (widthBefore)
            knots[i].tangent = runEndTangent(i);
        else
            knots[i].tangent = runStartTangent(i);
    }

    // Scaled after the limiter, so a factor above 1 can exceed its bound.
    knots.front().tangent *= settings.endTangentScale;
    knots.back().tangent *= settings.endTangentScale;
}

double EnvelopeCurve::interiorTangent(std::size_t i) const
{
    const auto& before = knots[i - 1];
    const auto& knot = knots[i];
    const auto& after = knots[i + 1];
    const double slopeIn = before.slope, slopeOut = knot.slope;
    const double widthIn = before.dx, widthOut = knot.dx;

    const auto byWidth = [&] { return (slopeIn * widthOut + slopeOut * widthIn) / (widthIn + widthOut); };

    double t;
    switch (settings.tangentWeighting)
    {
    case 0:
        t = byWidth();
        break;
    case 1:
    {
        const double wa = std::abs(knot.y - before.y);
        const double wb = std::abs(after.y - knot.y);
        // Each slope is weighted by the other side's value change, so the side that changes less
        // counts more. Slopes 1 and 3 with changes 0.25 and 0.75 give (1 * 0.75 + 3 * 0.25) / 1 =
        // 1.5.
        t = wa + wb != 0.0 ? (slopeIn * wb + slopeOut * wa) / (wa + wb) : byWidth();
        break;
    }
    case 2:
    {
        const double ga = std::sqrt(std::abs(widthOut * (after.y - knot.y)));
        const double gb = std::sqrt(std::abs(widthIn * (knot.y - before.y)));
        t = ga + gb > 0.0 ? (ga * slopeIn + gb * slopeOut) / (ga + gb) : byWidth();
        break;
    }
    default:
        t = (slopeIn + slopeOut) / 2.0;
        break;
    }

    if (settings.limiter)
    {
        // The second cap can only shrink t, so both bounds hold afterwards. A flat neighbour
        // brings the tangent to 0.
        const double f = settings.limiterFactor;
        if (std::abs(t) > f * std::abs(slopeOut))
            t = f * slopeOut;
        if (std::abs(t) > f * std::abs(slopeIn))
            t = f * slopeIn;
    }

    return t;
}

double EnvelopeCurve::runEndTangent(std::size_t i) const
{
    const double slopeIn = knots[i - 1].slope;
    double t;

    // The run has a single interval, so its own slope is all there is to go by.
    if (i == 1 || knots[i - 2].dx == 0.0)
    {
        t = slopeIn;
    }
    else
    {
        const double e = knots[i - 1].extremum ? 0.0 : knots[i - 2].slope;
        // Carries the change of slope half an interval's step further: slopes 1 then 2 give 2.5.
        // Slopes 4 then 1 give -0.5, which would turn against the interval and becomes 0.
        t = e + 1.5 * (slopeIn - e);
        if (oppositeSigns(t, slopeIn))
            t = 0.0;
    }

    // Also catches a flat last interval, which passes the sign test above because zero has no
    // sign.
    if (settings.limiter && std::abs(t) > settings.limiterFactor * std::abs(slopeIn))
        t = settings.limiterFactor * slopeIn;

    return t;
}

double EnvelopeCurve::runStartTangent(std::size_t i) const
{
    const auto n = knots.size();
    const double slopeOut = knots[i].slope;

    if (i + 2 < n && knots[i + 1].dx != 0.0)
    {
        // Mirror image of runEndTangent, looking forward. The sign test here also returns 0 for a
        // flat first interval.
        const double e = knots[i + 1].extremum ? 0.0 : knots[i + 1].slope;
        const double t = e + 1.5 * (slopeOut - e);
        const bool sameSign = (t > 0.0 && slopeOut > 0.0) || (t < 0.0 && slopeOut < 0.0);
        return sameSign ? t : 0.0;
    }

    if (i + 1 < n && knots[i].dx != 0.0)
        return slopeOut;

    return 0.0;
}

float EnvelopeCurve::evaluateSpline(float x) const
{
    const double position = x;

    if (position <= firstKnot.x)
        return float(firstKnot.y);
    if (position >= lastKnot.x)
        return float(lastKnot.y);

    // Searching from the back makes the later piece win at a jump, so the value there is the one
    // after it.
    for (auto it = intervals.rbegin(); it != intervals.rend(); ++it)
    {
        if (position >= it->x0)
        {
            const double u = (position - it->x0) * it->inverseWidth;
            return float(((it->a3 * u + it->a2) * u + it->a1) * u + it->a0);
        }
    }

    // NaN fails each comparison above and ends here.
    return float(firstKnot.y);
}

float EnvelopeCurve::evaluateExponential(const std::vector<EnvelopeSegment>& segments, float x)
{
    const auto span = findSpan(segments, x);
    if (!span.found)
        return valueAfterLastSegment(segments);

    const double curve = segments[span.index].getCurve();
    double t = spanPosition(span, x);

    // A curve of 0 would divide 0 by 0, so it stays linear. Otherwise t still runs from 0 to 1 but
    // bends: at t = 0.5 a curve of 0.1 gives about 0.62 and -0.1 about 0.38.
    if (curve != 0.0)
    {
        const double k = -10.0 * curve;
        t = std::abs((std::exp(k * t) - 1.0) / std::abs(std::exp(k) - 1.0));
    }

    return float(span.from + t * (span.to - span.from));
}

float EnvelopeCurve::evaluateLinear(const std::vector<EnvelopeSegment>& segments, float x)
{
    const auto span = findSpan(segments, x);
    if (!span.found)
        return valueAfterLastSegment(segments);

    return float(span.from + (span.to - span.from) * spanPosition(span, x));
}

float EnvelopeCurve::evaluateStep(const std::vector<EnvelopeSegment>& segments, float x)
{
    const auto span = findSpan(segments, x);
    if (!span.found)
        return valueAfterLastSegment(segments);

    return float(span.from);
}

float EnvelopeCurve::evaluateOff(const std::vector<EnvelopeSegment>&, float)
{
    return 0.0f;
}

float EnvelopeCurve::evaluate(CurveMode mode, const std::vector<EnvelopeSegment>& segments, float x) const
{
    // NaN needs its own test, since it compares false with both limits.
    if (std::isnan(x) || x < 0.0f)
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;

    switch (mode)
    {
    case CurveMode::Spline:
        return evaluateSpline(x);
    case CurveMode::Exponential:
        return evaluateExponential(segments, x);
    case CurveMode::Linear:
        return evaluateLinear(segments, x);
    case CurveMode::Step:
        return evaluateStep(segments, x);
    case CurveMode::Off:
        break;
    }

    return evaluateOff(segments, x);
}
