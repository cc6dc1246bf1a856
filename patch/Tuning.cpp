/*
 * Reduces a scale list and a keyboard map to degrees in octaves and the frequency of the middle
 * note. setScale and setKeyMap check a list before they store it, then both end in
 * updateBaseFrequency, which works from the fields they share. A scale with a tail also overwrites
 * the middle note, the reference and the map size, so the order of the two calls matters.
 */
#include "patch/Tuning.h"

#include <cmath>

namespace ORVA
{

PitchConverterTuning::PitchConverterTuning() : mapList{0, 0, 0, 60, 69, 440}
{
    degreeList.reserve(32);
    mapList.reserve(32);
}

bool PitchConverterTuning::setScale(const std::vector<double>& list)
{
    // The first item is the number of degrees, each a pair, so 12 degrees need at least 1 + 24 =
    // 25 items.
    if (list.empty())
        return false;
    const double a = 2.0 * list[0];
    if (a + 1.0 > static_cast<double>(list.size()))
        return false;

    degreeList.clear();
    for (std::size_t i = 1; static_cast<double>(i) < a + 1.0; i += 2)
    {
        const double x = item(list, i);
        const double y = item(list, i + 1);
        // A second number of 0 or less marks cents, otherwise the pair is a ratio: 700, 0 gives
        // 0.5833 octaves and 2, 1 gives 1.
        degreeList.push_back(y <= 0.0 ? x / 1200.0 : std::log2(x / y));
    }
    // The last degree is the interval at which the scale repeats, not a step inside it.
    periodOctaves = degreeList.empty() ? 1.0 : degreeList.back();
    n = static_cast<int>(degreeList.size());

    // Three items after the pairs are optional: reference frequency, reference key, middle note.
    // With 12 degrees they sit at 25 to 27, and they switch the map off.
    if (static_cast<double>(list.size()) >= a + 4.0)
    {
        const std::size_t ai = static_cast<std::size_t>(a);
        middle = static_cast<int>(item(list, ai + 3));
        referenceKey = static_cast<int>(item(list, ai + 2));
        referenceHz = item(list, ai + 1);
        mapKeys = 0;
    }
    updateBaseFrequency();
    return true;
}

bool PitchConverterTuning::setKeyMap(const std::vector<double>& input)
{
    std::vector<double> list = input;
    // A lone 0 stands for the default map; another lone number is rejected.
    if (list.size() == 1)
    {
        if (list[0] != 0.0)
            return false;
        list = {0, 0, 0, 60, 69, 440};
    }
    if (list.size() < 6 || list[0] < 0.0)
        return false;
    // Six items are enough only for a map of size 0; a sized map needs the full header before its
    // entries.
    if (list[0] != 0.0 && list.size() < headerLength)
        return false;

    octave = list.size() > 6 ? static_cast<int>(list[6]) : 12;
    mapKeys = static_cast<int>(list[0]);
    first = static_cast<int>(list[1]);
    last = static_cast<int>(list[2]);
    middle = static_cast<int>(list[3]);
    referenceKey = static_cast<int>(list[4]);
    referenceHz = list[5];
    mapList = list;
    entries = list.size() >= headerLength ? list.size() - headerLength : list.size();
    updateBaseFrequency();
    return true;
}

// Where no degree can be found, the early returns leave baseHz at its previous value.
void PitchConverterTuning::updateBaseFrequency()
{
    if (referenceKey == middle)
    {
        baseHz = referenceHz;
        return;
    }
    const int K = mapKeys > 0 ? mapKeys : n;
    if (K == 0)
        return; // no keys per period: nothing defined to compute
    const int diff = referenceKey - middle;
    int octaves = diff / K;
    // The remainder must lie in 0..K-1 to serve as an index: with K = 12, a difference of -3
    // becomes octave -1, remainder 9.
    if (diff % K != 0 && diff < 0)
        --octaves; // floor division
    int r = diff - octaves * K;
    double g = 0.0;
    bool haveDegree = false;
    if (r < mapKeys)
    {
        if (static_cast<std::size_t>(r) >= entries)
            return;
        const std::size_t at = headerLength + static_cast<std::size_t>(r);
        if (at >= mapList.size())
        {
            g = 0.0;
            haveDegree = true;
        }
        else
            r = static_cast<int>(mapList[at]);
    }
    if (!haveDegree)
    {
        // Degree 0 is the middle note itself and is not in degreeList, hence the index r - 1
        // below.
        if (r < 0 || r > n)
            return;
        g = r == 0 ? 0.0 : degreeList[static_cast<std::size_t>(r - 1)];
    }
    // The exponent is negated because it leads from the reference back to the middle: keys 69 and
    // 60 at 440 Hz give 440 * 2^-0.75, about 261.63 Hz.
    baseHz = referenceHz * std::exp2(-(octaves * periodOctaves) - g);
}

void PitchConverterTuning::applyTuningLists(const std::vector<double>& scale,
                                            const std::vector<double>& keyMap)
{
    // The scale goes first, so that the map's middle note and reference win over those in the
    // scale's tail.
    if (!scale.empty())
        setScale(scale);
    if (!keyMap.empty())
        setKeyMap(keyMap);
}

void PitchConverterTuning::installDefaultScale()
{
    // These 25 items have no tail, so the middle note, reference and map stay as they are.
    setScale(
        {12, 100, 0, 200, 0, 300, 0, 400, 0, 500, 0, 600, 0, 700, 0, 800, 0, 900, 0, 1000, 0, 1100, 0, 2, 1});
}

void PitchConverterTuning::reapplyTuning()
{
    const std::vector<double> scale = storedScale;
    const std::vector<double> keyMap = storedMap;
    applyTuningLists(scale, keyMap);
}

} // namespace ORVA
