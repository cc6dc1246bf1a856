#pragma once

#include <string>

namespace velkor
{

/** The loudness of the factory presets, matched by measurement. */
struct PresetLevels
{
    /** The measured master volume of a preset file, or fallback when it has none. */
    static double getMasterVolume(const std::string& fileName, double fallback);
};

} // namespace velkor
