#pragma once

#include "envelopes/EnvelopeSegment.h"

#include <functional>
#include <vector>

/** Operations on a segment list that do not depend on where the list lives. */
class EnvelopeTransforms
{
public:
    /** The most segments an envelope holds. */
    static constexpr int maxSegments = 99;

    /** Index of the segment that owns time x: the first whose span [start, start + length]
        holds x, or whose gap up to the next start does; the last segment otherwise. */
    static int findSegmentAt(const std::vector<EnvelopeSegment>& segments, float x);

    /** Mirrors the envelope in time: order reversed, each start becomes 1 - (start + length),
        initial and final exchanged, curve negated. */
    static void reverse(std::vector<EnvelopeSegment>& segments);

    /** Mirrors the envelope in value: initial and final become 1 - value. */
    static void flip(std::vector<EnvelopeSegment>& segments);

    /** Gives every initial and then final value a new random value: below an amount of 1 the old
        value moved by amount * (2r - 1) and reflected at 0 and 1, otherwise r itself.
        nextUniform returns r, uniform in 0..1, and is called twice per segment in list order. */
    static void randomize(std::vector<EnvelopeSegment>& segments, float amount,
                          const std::function<float()>& nextUniform);

    /** Makes a list read from outside usable: at most maxSegments segments, in time order, the
        first starting at 0 and each ending where the next begins, the last at 1. A list that
        already does so (within rounding of its stored times) is left exactly as it is.
        Returns true when something had to change. */
    static bool makeContiguous(std::vector<EnvelopeSegment>& segments);
};
