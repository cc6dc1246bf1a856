#pragma once

#include "tools/presets/PresetRecipes.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velkor
{

/** Turns the recipes of the factory library into preset files: the "Parameters" tree with
    a PARAM child for every patch parameter and the eight drawn envelopes.

    Everything a recipe leaves open comes from its category's voicing and from a variation
    seeded by the preset's file name, so the output is the same on every run and machine.
    Envelopes are drawn as functions of time in seconds and sampled at knots that follow
    the patch's envelope clock (attack and decay rates over a logarithmically warped
    phase), so a shape lasts as long as it was drawn. */
class PresetDesigner
{
public:
    /** One preset file of the library. */
    struct Entry
    {
        std::string fileName;    ///< "Init.preset", "Kick--Tech Kick" or "<Category>--<Name>.preset"
        PresetCategory category; ///< the folder it sounds like (Init counts as a kick)
        const PresetRecipe* recipe;
    };

    /** A value as a function of time in seconds. */
    using Shape = std::function<double(double)>;

    /** The patch parameters as listed by the patch description (its "parameters" array). */
    explicit PresetDesigner(const juce::var& patchDescription);

    /** Every file this tool writes: the initial preset, the extension-less "Tech Kick" and the
        162 factory presets in folder order. */
    static const std::vector<Entry>& getEntries();

    /** The preset tree of one entry; null with a message when a value falls outside its
        parameter's range or the description lacks a parameter. */
    std::unique_ptr<juce::XmlElement> design(const Entry& entry, juce::String& error) const;

    /** The XML text of a preset, as it is embedded. */
    static juce::String toText(const juce::XmlElement& preset);

    /** The stored time of envelope table position x (0..1) in seconds, for a note with these
        envelope timings (attack and decay in milliseconds, cross-point 0..1). */
    static double timeAtPosition(double x, double attackMs, double decayMs, double crossPoint);

    /** The inverse: the envelope table position (0..1) that a note reaches after t seconds. */
    static double positionAtTime(double t, double attackMs, double decayMs, double crossPoint);

private:
    struct Parameter
    {
        juce::String id;
        double minimum = 0.0, maximum = 1.0, initial = 0.0;
        int steps = 0;
    };

    std::vector<Parameter> parameters;
};

} // namespace velkor
