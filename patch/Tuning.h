#pragma once

// Tuning state of one pitch converter of the glide voice: a scale given in
// cents or ratios and a keyboard map, reduced to the frequency of the middle
// note. The voice installs 12-tone equal temperament and never changes it.

#include <cstddef>
#include <vector>

namespace ORVA
{

class PitchConverterTuning
{
public:
    PitchConverterTuning();

    // Both return false (and change nothing) for a list they reject.
    bool setScale(const std::vector<double>& list);
    bool setKeyMap(const std::vector<double>& list);
    void updateBaseFrequency();
    void applyTuningLists(const std::vector<double>& scale, const std::vector<double>& map);

    // 12-tone equal temperament, then the converter's own stored lists.
    void installDefaultScale();
    void reapplyTuning();

    int degreeCount() const { return n; }
    double period() const { return periodOctaves; }
    const std::vector<double>& degrees() const { return degreeList; }
    const std::vector<double>& map() const { return mapList; }
    int middleNote() const { return middle; }
    int referenceNote() const { return referenceKey; }
    double referenceFrequency() const { return referenceHz; }
    int mapSize() const { return mapKeys; }
    int firstNote() const { return first; }
    int lastNote() const { return last; }
    int octaveDegree() const { return octave; }
    std::size_t mappingEntryCount() const { return entries; }
    double baseFrequency() const { return baseHz; }

private:
    static double item(const std::vector<double>& list, std::size_t i)
    {
        return i < list.size() ? list[i] : 0.0;
    }

    std::size_t headerLength = 7;
    int n = 0;
    double periodOctaves = 1.0;
    std::vector<double> degreeList;
    std::vector<double> mapList;
    int middle = 60;
    int referenceKey = 69;
    double referenceHz = 440.0;
    int mapKeys = 0;
    int first = 0;
    int last = 0;
    int octave = 12;
    std::size_t entries = 0;
    double baseHz = 261.63;
    std::vector<double> storedScale;
    std::vector<double> storedMap;
};

} // namespace ORVA
