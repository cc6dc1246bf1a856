/*
 * Finds the segment that owns a given time and edits a list of segments in place. makeContiguous
 * gives a list its working layout, segments in time order that tile 0 to 1. reverse carries that
 * layout over to the mirrored list, while flip and randomize change values and leave times alone.
 * Nothing here locks or keeps state, so a list shared between threads has to be guarded by the
 * caller.
 */
#include "envelopes/EnvelopeTransforms.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stored times are floats that went through decimal text and additions; a gap
// or overlap below this is rounding, not a broken envelope.
constexpr float timeTolerance = 1.0e-5f;

bool coversUnitInterval(const std::vector<EnvelopeSegment>& segments)
{
    // front() needs at least one segment, so makeContiguous tests for an empty list before calling
    // this.
    if (std::abs(segments.front().getStart()) > timeTolerance)
        return false;

    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const float end = segments[i].getStart() + segments[i].getLength();
        const float next = i + 1 < segments.size() ? segments[i + 1].getStart() : 1.0f;

        if (next < segments[i].getStart() || std::abs(end - next) > timeTolerance)
            return false;
    }

    return true;
}

float randomized(float old, float amount, float r)
{
    if (amount >= 1.0f)
        return r;

    // With old in 0..1 and amount in 0..1 the sum stays within -1..2, so one reflection at each
    // end is enough. Old 0.9, amount 0.5 and r 0.9 give 1.3, which becomes 0.7.
    float v = std::abs(old + amount * (2.0f * r - 1.0f));
    if (v > 1.0f)
        v = 2.0f - v;
    return v;
}
} // namespace

int EnvelopeTransforms::findSegmentAt(const std::vector<EnvelopeSegment>& segments, float x)
{
    const int count = int(segments.size());
    // An empty list also gives 0, so the result is an index only once the list is known to hold a
    // segment.
    if (count <= 1)
        return 0;

    for (int i = 0; i < count - 1; ++i)
    {
        const float start = segments[size_t(i)].getStart();
        const float end = start + segments[size_t(i)].getLength();

        // A time on a shared border goes to the earlier segment, because the first match wins.
        if ((start <= x && x <= end) || (x > end && x < segments[size_t(i) + 1].getStart()))
            return i;
    }

    return count - 1;
}

void EnvelopeTransforms::reverse(std::vector<EnvelopeSegment>& segments)
{
    std::reverse(segments.begin(), segments.end());

    for (auto& segment : segments)
    {
        const float initial = segment.getInitial();
        segment.setStart(1.0f - (segment.getStart() + segment.getLength()));
        segment.setInitial(segment.getFinal());
        segment.setFinal(initial);
        segment.setCurve(-segment.getCurve());
    }
}

void EnvelopeTransforms::flip(std::vector<EnvelopeSegment>& segments)
{
    for (auto& segment : segments)
    {
        segment.setInitial(1.0f - segment.getInitial());
        segment.setFinal(1.0f - segment.getFinal());
    }
}

void EnvelopeTransforms::randomize(std::vector<EnvelopeSegment>& segments, float amount,
                                   const std::function<float()>& nextUniform)
{
    for (auto& segment : segments)
    {
        segment.setInitial(randomized(segment.getInitial(), amount, nextUniform()));
        segment.setFinal(randomized(segment.getFinal(), amount, nextUniform()));
    }
}

bool EnvelopeTransforms::makeContiguous(std::vector<EnvelopeSegment>& segments)
{
    bool changed = false;

    if (segments.size() > size_t(maxSegments))
    {
        segments.resize(size_t(maxSegments));
        changed = true;
    }

    if (segments.empty() || coversUnitInterval(segments))
        return changed;

    // Equal starts keep their list order, and the earlier one ends up with no length: starts 0.1,
    // 0.4, 0.4 become 0, 0.4, 0.4 with lengths 0.4, 0 and 0.6.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const EnvelopeSegment& a, const EnvelopeSegment& b)
                     { return a.getStart() < b.getStart(); });

    segments.front().setStart(0.0f);

    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const float next = i + 1 < segments.size() ? segments[i + 1].getStart() : 1.0f;
        segments[i].setLength(next - segments[i].getStart());
    }

    return true;
}
