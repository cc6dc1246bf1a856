#pragma once

#include <string>
#include <vector>

namespace velkor
{

/** The six folders of the factory library. */
enum class PresetCategory
{
    kick,
    bass,
    percussion,
    boom,
    lead,
    effects
};

/** Style marks that change how a recipe is voiced; several may be combined. */
namespace PresetStyle
{
enum : unsigned
{
    none = 0,
    click = 1u << 0,    ///< a sharp buzz transient on the attack
    tight = 1u << 1,    ///< very short hold and a steep decay
    soft = 1u << 2,     ///< a rounded attack, little click
    longTail = 1u << 3, ///< a slow, even decay
    dirty = 1u << 4,    ///< extra drive on the attack and a hotter drive filter
    sweep = 1u << 5,    ///< a slow pitch fall instead of a quick punch
    lofi = 1u << 6,     ///< darker filter, a little noise
    fm = 1u << 7,       ///< FM on the kick oscillator
    metal = 1u << 8,    ///< strong FM and a bright buzz: inharmonic, metallic
    slide = 1u << 9,    ///< legato "Slide": overlapping notes slide to the new pitch
    legato = 1u << 10,  ///< legato "On": overlapping notes glide without a new attack
    pluck = 1u << 11,   ///< decays from the start instead of holding
    wobble = 1u << 12,  ///< a rhythmic filter movement
    swell = 1u << 13,   ///< fades in before it decays
    rise = 1u << 14,    ///< pitch and filter rise over the note
    siren = 1u << 15,   ///< pitch swings up and down
    bounce = 1u << 16,  ///< a train of hits that speed up and fade
    noKick = 1u << 17,  ///< the kick oscillator is switched off
    buzzy = 1u << 18,   ///< a steady buzz under the whole note
    dark = 1u << 19,    ///< closed drive filter
    bright = 1u << 20,  ///< open filters and a brighter table position
};
} // namespace PresetStyle

/** One factory preset as a sound designer describes it. Everything not given here is
    derived from the category's voicing and a variation seeded by the preset's name. */
struct PresetRecipe
{
    const char* name; ///< what it sounds like; also the file name
    int table;        ///< wavetable (index into the "Select Wavetable" list)
    float tune;       ///< kick pitch offset in semitones
    float lengthMs;   ///< how long one note sounds, attack to silence
    float punch;      ///< pitch punch amount
    float drive;      ///< drive amount
    float buzz;       ///< buzz amount (transient, or steady with "buzzy")
    int layerMode;    ///< layer mode 0..11, or -1 for no layer
    float layerLevel; ///< layer level
    float width;      ///< stereo width
    unsigned style;   ///< PresetStyle marks
};

/** The factory library: every category with its recipes, in folder order. */
struct PresetRecipes
{
    static const char* getCategoryName(PresetCategory category);
    static const std::vector<PresetCategory>& getCategories();
    static const std::vector<PresetRecipe>& getRecipes(PresetCategory category);

    /** The recipe of the initial preset and of the extension-less "Tech Kick" kick. */
    static const PresetRecipe& getInitRecipe();
    static const PresetRecipe& getTechKickRecipe();

    /** The MIDI note at which a category's presets are tuned and auditioned. */
    static int getReferenceNote(PresetCategory category);
};

} // namespace velkor
