/*
 * Holds the factory library as constant tables, one vector of recipes per category plus two
 * recipes kept on their own, and hands them out by reference. Each row is a positional aggregate,
 * so its values must follow the field order of PresetRecipe. A caller walks getCategories() and
 * passes each category to the other lookups for its file name prefix, its recipes and its
 * reference note. Row order is therefore the order of presets within a folder. The tables are
 * built during static initialisation and never change afterwards, so references and pointers to
 * rows stay valid while the program runs.
 */
#include "tools/presets/PresetRecipes.h"

namespace velkor
{
namespace
{
using namespace PresetStyle;

// Wavetables (index into the "Select Wavetable" list).
enum Table : int
{
    // These numbers go straight into PresetRecipe::table and have to match the order of the
    // wavetable list. Inserting a table in the middle of that list shifts the meaning of every
    // later number: with one new entry before index 5, the recipes written with warm1 would select
    // the newcomer until the values here are raised too.
    tape = 0,
    // Spelled out because an identifier cannot begin with a digit. The four eight08 tables differ
    // only by suffix and are neighbours (1 to 4), so a slip in the suffix still compiles and picks
    // another valid table.
    eight08 = 1,
    eight08b = 2,
    eight08c = 3,
    eight08d = 4,
    warm1 = 5,
    warm3 = 6,
    warm4 = 7,
    warm6 = 8,
    warm7 = 9,
    boom1 = 10,
    boom2 = 11,
    boom3 = 12,
    mpc = 13,
    prommer = 14,
    beefyFm = 15,
    fmChill = 16,
    fmDonk = 17,
    fmSines = 18,
    fmMess = 19,
    squareSine1 = 20,
    squareSine2 = 21,
    squareSine3 = 22,
    squareTri1 = 23,
    squareTri2 = 24,
    tb303 = 25,
    // Highest index in use. The enum covers 0 to 26 without gaps, 27 tables in all.
    pdRes = 26
};

// Layer modes.
enum Layer : int
{
    // Negative because 0 is already a real mode, the fifth. Test for a layer with "less than 0",
    // not as a boolean. Do not write the style mark none in the layer column: it compiles, but its
    // value 0 would select the fifth instead of leaving the layer out.
    noLayer = -1,
    fifth = 0,
    third = 1,
    minor = 2,
    octave = 3,
    unison = 4,
    sub = 5,
    bendy = 6,
    squelch = 7,
    // Easily confused with the style mark dirty, which is 1 << 4 = 16. Both are plain integers to
    // the compiler, so dirt written in the style column would be read as 8, the longTail bit, and
    // give a slow decay rather than extra drive.
    dirt = 8,
    fat = 9,
    // The level sets its role: kicks keep it between 0.08 and 0.12 as a texture, while Shaker Hit
    // and Noise Snap go up to 0.45 to let it carry much of the sound.
    noise = 10,
    // Cannot be called fm, because the using directive above also brings in PresetStyle::fm. That
    // mark puts FM on the kick oscillator; this value selects a separate layer, and a recipe such
    // as FM Growl uses both.
    fmLayer = 11
};

// name, table, tune, length ms, punch, drive, buzz, layer mode, layer level, width, style
const std::vector<PresetRecipe> kicks = {
    {"Deep & Punchy", warm1, -5, 650, 0.72f, 0.15f, 0.15f, noLayer, 0, 0, click},
    {"Tight Click", eight08, -2, 300, 0.68f, 0.10f, 0.50f, noLayer, 0, 0, click | tight},
    {"Hard Techno", eight08c, -3, 480, 0.78f, 0.55f, 0.30f, noLayer, 0, 0.10f, click | dirty},
    {"Round Sub", eight08, -6, 800, 0.50f, 0.00f, 0.00f, sub, 0.12f, 0, soft},
    {"Warm Tape", tape, -4, 600, 0.62f, 0.25f, 0.10f, noLayer, 0, 0, none},
    {"Dusty Boom Bap", mpc, -3, 520, 0.60f, 0.30f, 0.20f, noise, 0.10f, 0, lofi},
    {"Short Thump", warm1, -4, 260, 0.60f, 0.20f, 0.10f, noLayer, 0, 0, tight},
    {"Long Tail", eight08, -5, 1200, 0.65f, 0.10f, 0.10f, noLayer, 0, 0, longTail},
    {"Clicky Attack", eight08b, -3, 420, 0.70f, 0.10f, 0.70f, noLayer, 0, 0, click},
    {"Soft Felt", warm3, -5, 450, 0.40f, 0.00f, 0.00f, noLayer, 0, 0, soft | dark},
    {"Distorted Punch", mpc, -3, 500, 0.75f, 0.75f, 0.30f, noLayer, 0, 0, dirty},
    {"Gabber Hit", prommer, 0, 420, 0.85f, 0.95f, 0.40f, noLayer, 0, 0, dirty | click},
    {"Industrial Slam", fmMess, -4, 520, 0.80f, 0.80f, 0.50f, noLayer, 0, 0.10f, dirty},
    {"Trap Knock", eight08b, -1, 380, 0.70f, 0.35f, 0.35f, noLayer, 0, 0, click},
    {"House Classic", eight08d, -3, 450, 0.66f, 0.15f, 0.20f, noLayer, 0, 0, none},
    {"Minimal Tick", eight08, 0, 220, 0.60f, 0.05f, 0.55f, noLayer, 0, 0, tight | click},
    {"Analog Drum", squareSine1, -4, 480, 0.62f, 0.10f, 0.15f, noLayer, 0, 0, none},
    {"FM Knock", beefyFm, -3, 380, 0.65f, 0.20f, 0.10f, noLayer, 0, 0, fm},
    {"Metallic Ping", fmChill, -2, 320, 0.60f, 0.10f, 0.20f, fmLayer, 0.06f, 0, metal},
    {"Pitch Drop", eight08, -5, 700, 0.80f, 0.10f, 0.00f, noLayer, 0, 0, sweep},
    {"Rubber Bounce", warm4, -4, 520, 0.55f, 0.10f, 0.00f, noLayer, 0, 0, sweep | soft},
    {"Chest Punch", warm6, -4, 430, 0.74f, 0.30f, 0.25f, noLayer, 0, 0, click},
    {"Lo-Fi Crunch", mpc, -3, 450, 0.65f, 0.50f, 0.30f, noise, 0.12f, 0, lofi | dirty},
    {"Vinyl Knock", tape, -2, 360, 0.62f, 0.25f, 0.20f, noise, 0.08f, 0, lofi},
    {"Hollow Wood", squareTri1, -1, 280, 0.50f, 0.10f, 0.20f, noLayer, 0, 0, tight},
    {"Big Room", eight08d, -4, 750, 0.76f, 0.45f, 0.35f, unison, 0.14f, 0.15f, click},
    {"Hardstyle Tail", prommer, -3, 1000, 0.80f, 0.85f, 0.30f, noLayer, 0, 0, dirty | longTail},
    {"Psy Kick", eight08b, -2, 300, 0.80f, 0.30f, 0.30f, noLayer, 0, 0, tight},
    {"Drum & Bass Snap", eight08c, 0, 280, 0.75f, 0.35f, 0.50f, noLayer, 0, 0, tight | click},
    {"Dub Thud", warm7, -6, 600, 0.45f, 0.05f, 0.00f, noLayer, 0, 0, soft | dark},
    {"Garage Skip", warm1, -2, 340, 0.64f, 0.20f, 0.25f, noLayer, 0, 0, none},
    {"Electro Zap", squareSine2, -3, 400, 0.85f, 0.30f, 0.20f, noLayer, 0, 0, tight},
    {"Boomy 909", eight08c, -4, 900, 0.70f, 0.20f, 0.30f, noLayer, 0, 0, longTail},
    {"Tight 808", eight08, -3, 350, 0.65f, 0.10f, 0.10f, noLayer, 0, 0, tight},
    {"Saturated Sine", eight08, -4, 550, 0.62f, 0.60f, 0.00f, noLayer, 0, 0, none},
    {"Punchy Short", warm1, -3, 280, 0.76f, 0.25f, 0.25f, noLayer, 0, 0, tight},
    {"Sub Heavy", eight08, -7, 850, 0.55f, 0.05f, 0.00f, sub, 0.14f, 0, soft},
    {"Bright Transient", eight08b, -2, 400, 0.70f, 0.20f, 0.75f, noLayer, 0, 0, click | bright},
    {"Dark Rumble", boom1, -6, 1100, 0.55f, 0.35f, 0.00f, noLayer, 0, 0, longTail | dark},
    {"Clean Sine", eight08, -4, 500, 0.60f, 0.00f, 0.00f, noLayer, 0, 0, none},
    {"Stomp", boom3, -4, 600, 0.72f, 0.40f, 0.30f, noLayer, 0, 0, click},
    {"Tribal Skin", squareTri2, -1, 380, 0.55f, 0.15f, 0.30f, noise, 0.12f, 0, none},
    {"Glitch Pop", pdRes, 0, 240, 0.80f, 0.30f, 0.45f, noLayer, 0, 0, tight},
    {"Overdriven", warm3, -3, 520, 0.70f, 0.90f, 0.20f, noLayer, 0, 0, dirty},
    {"Classic Punch", tape, -3, 480, 0.68f, 0.20f, 0.25f, noLayer, 0, 0, click},
};

// Tune is 0 in every row, so a bass plays at the pitch of its note and lines can be written
// without transposing. Each row is marked slide or legato to define overlapping notes, except the
// three pluck rows. Marks combine by bits: Reese Growl's "legato | wobble" is 1024 + 4096 = 5120.
// Read by position, Sub Glide means table 1, tune 0, 3500 ms, punch 0.30, drive 0.05, no buzz, no
// layer at level 0, width 0, style 512.
const std::vector<PresetRecipe> basses = {
    {"Sub Glide", eight08, 0, 3500, 0.30f, 0.05f, 0, noLayer, 0, 0, slide},
    {"Long 808", tape, 0, 5000, 0.45f, 0.15f, 0.05f, noLayer, 0, 0, legato},
    {"Distorted 808", mpc, 0, 3500, 0.50f, 0.75f, 0.10f, noLayer, 0, 0, slide | dirty},
    {"Reese Growl", eight08, 0, 4000, 0.20f, 0.30f, 0, unison, 0.30f, 0.30f, legato | wobble},
    {"Warm Sub", warm1, 0, 3500, 0.25f, 0.10f, 0, noLayer, 0, 0, legato | soft},
    {"Sliding Octave", eight08, 0, 3000, 0.30f, 0.20f, 0, octave, 0.18f, 0.10f, slide},
    {"Buzz Bass", eight08b, 0, 3000, 0.35f, 0.30f, 0.40f, noLayer, 0, 0, legato | buzzy},
    {"Acid Line", tb303, 0, 2000, 0.20f, 0.35f, 0.10f, squelch, 0.22f, 0.10f, slide},
    {"Round Pluck", warm3, 0, 1600, 0.35f, 0.10f, 0, noLayer, 0, 0, pluck},
    {"Wobble Low", eight08, 0, 4000, 0.30f, 0.20f, 0, fat, 0.20f, 0.20f, legato | wobble},
    {"Tape Sub", tape, 0, 4000, 0.30f, 0.15f, 0, noLayer, 0, 0, legato},
    {"Fat Unison", warm4, 0, 3500, 0.30f, 0.20f, 0, unison, 0.28f, 0.35f, legato},
    {"Detuned Saw", eight08, 0, 3000, 0.20f, 0.15f, 0, unison, 0.26f, 0.30f, legato | bright},
    {"Square Sub", squareSine1, 0, 3000, 0.30f, 0.10f, 0, noLayer, 0, 0, legato},
    {"FM Growl", beefyFm, 0, 3000, 0.35f, 0.30f, 0, fmLayer, 0.25f, 0.10f, legato | fm},
    {"Rubber Bass", warm4, 0, 2200, 0.40f, 0.10f, 0, noLayer, 0, 0, slide | sweep},
    {"Deep Drone", boom2, 0, 8000, 0.15f, 0.10f, 0, unison, 0.15f, 0.30f, legato | swell},
    {"Drill Slide", tape, 0, 4000, 0.45f, 0.35f, 0.05f, noLayer, 0, 0, slide},
    {"Trap 808", tape, 0, 3500, 0.50f, 0.25f, 0.10f, noLayer, 0, 0, legato},
    {"Clean Sub", eight08, 0, 3000, 0.20f, 0.00f, 0, noLayer, 0, 0, legato},
    {"Gritty Sub", mpc, 0, 3000, 0.30f, 0.55f, 0.15f, noLayer, 0, 0, legato | dirty},
    {"Bendy Low", eight08, 0, 3000, 0.30f, 0.10f, 0, bendy, 0.18f, 0.10f, slide | sweep},
    {"Squelch Bass", eight08, 0, 2500, 0.30f, 0.20f, 0, squelch, 0.22f, 0.10f, slide},
    {"Dirt Bass", warm7, 0, 3000, 0.35f, 0.45f, 0, dirt, 0.20f, 0.10f, legato | dirty},
    {"Fifth Stack", eight08, 0, 3000, 0.30f, 0.10f, 0, fifth, 0.22f, 0.15f, legato},
    {"Minor Sub", eight08, 0, 3000, 0.30f, 0.10f, 0, minor, 0.18f, 0.10f, legato},
    {"Octave Punch", warm1, 0, 2500, 0.55f, 0.25f, 0.10f, octave, 0.20f, 0.10f, legato | click},
    {"Noise Grit", mpc, 0, 3000, 0.35f, 0.40f, 0.10f, noise, 0.15f, 0.15f, legato | lofi},
    {"Soft Hum", warm6, 0, 4500, 0.15f, 0.00f, 0, noLayer, 0, 0, legato | soft},
    {"Bouncy Pluck", eight08d, 0, 1800, 0.45f, 0.15f, 0, noLayer, 0, 0, pluck | sweep},
    {"Hard Sub", eight08c, 0, 3000, 0.45f, 0.50f, 0.10f, noLayer, 0, 0, legato | click},
    {"Long Glide", eight08, 0, 6000, 0.30f, 0.10f, 0, noLayer, 0, 0, slide | longTail},
    {"Short 808", tape, 0, 1500, 0.45f, 0.20f, 0, noLayer, 0, 0, pluck},
    {"Tight Sub", eight08, 0, 2000, 0.35f, 0.10f, 0, noLayer, 0, 0, legato | tight},
    {"Growling Low", beefyFm, 0, 3500, 0.30f, 0.40f, 0, unison, 0.22f, 0.20f, legato | wobble},
    {"Smooth Sine", eight08, 0, 4000, 0.20f, 0.00f, 0, noLayer, 0, 0, legato | soft},
    {"Warm Analog", squareSine2, 0, 3500, 0.30f, 0.15f, 0, octave, 0.15f, 0.15f, legato},
    {"Drive Bass", warm3, 0, 3000, 0.40f, 0.70f, 0.10f, noLayer, 0, 0, legato | dirty},
    {"Mellow Bass", warm6, 0, 3000, 0.25f, 0.05f, 0, noLayer, 0, 0, legato | soft | dark},
    {"Phat Line", warm7, 0, 2500, 0.35f, 0.30f, 0, fat, 0.22f, 0.15f, slide},
    {"Rumble Bass", boom1, 0, 5000, 0.30f, 0.30f, 0, sub, 0.15f, 0.10f, legato | dark},
};

// Tune does most of the work here, from -3 to 31 semitones, the top being about six times the
// untuned frequency. The three toms form a set: same table and amounts, tuned -3, 2 and 7, five
// semitones apart, a frequency ratio of about 1.33 per step, with lengths falling from 500 to 420
// to 350 ms. Change them together to keep the set even.
const std::vector<PresetRecipe> percussion = {
    {"Tom Low", eight08, -3, 500, 0.55f, 0.10f, 0.10f, noise, 0.08f, 0.10f, none},
    {"Tom Mid", eight08, 2, 420, 0.55f, 0.10f, 0.10f, noise, 0.08f, 0.10f, none},
    {"Tom High", eight08, 7, 350, 0.55f, 0.10f, 0.10f, noise, 0.08f, 0.10f, none},
    {"Conga", squareTri1, 10, 300, 0.45f, 0.10f, 0.15f, noise, 0.06f, 0.10f, soft},
    {"Bongo", squareTri1, 17, 220, 0.45f, 0.10f, 0.20f, noise, 0.06f, 0.10f, tight},
    {"Woodblock", squareTri2, 24, 120, 0.30f, 0.10f, 0.30f, noLayer, 0, 0, tight | metal},
    {"Rimshot", squareSine1, 14, 150, 0.50f, 0.30f, 0.60f, noise, 0.25f, 0.10f, tight | click},
    {"Clap Body", eight08, 5, 250, 0.30f, 0.20f, 0.00f, noise, 0.35f, 0.20f, bounce},
    {"Snare Body", eight08, 7, 300, 0.50f, 0.20f, 0.20f, noise, 0.35f, 0.15f, click},
    {"Cowbell", squareSine1, 29, 350, 0.10f, 0.20f, 0.00f, fifth, 0.20f, 0.10f, metal},
    {"Metal Tick", fmSines, 24, 120, 0.40f, 0.20f, 0.40f, fmLayer, 0.20f, 0.20f, metal | tight},
    {"Shaker Hit", eight08, 0, 180, 0.00f, 0.10f, 0.00f, noise, 0.45f, 0.30f, noKick | bright},
    {"Log Drum", eight08, 5, 380, 0.35f, 0.05f, 0.00f, fmLayer, 0.15f, 0.10f, fm},
    {"Tabla Ghost", fmDonk, 12, 300, 0.40f, 0.10f, 0.10f, bendy, 0.10f, 0.10f, sweep | fm},
    {"Zap Tom", tb303, 5, 350, 0.85f, 0.20f, 0.10f, noise, 0.06f, 0.15f, sweep},
    {"Timbale", squareTri1, 19, 350, 0.40f, 0.20f, 0.30f, noise, 0.10f, 0.15f, metal},
    {"Frame Drum", eight08, -1, 450, 0.40f, 0.10f, 0.05f, noise, 0.15f, 0.20f, soft},
    {"Click Perc", eight08b, 20, 80, 0.60f, 0.20f, 0.80f, noise, 0.10f, 0.10f, tight | click},
    {"Noise Snap", eight08, 10, 200, 0.40f, 0.30f, 0.20f, noise, 0.45f, 0.20f, tight | bright},
    {"FM Bell", fmSines, 24, 900, 0.00f, 0.05f, 0.00f, fmLayer, 0.20f, 0.30f, metal | longTail},
    {"Bouncing Ball", eight08, 12, 600, 0.50f, 0.05f, 0.00f, noise, 0.05f, 0.10f, bounce},
    {"Hand Drum", warm3, 5, 300, 0.45f, 0.10f, 0.15f, noise, 0.10f, 0.10f, soft},
    {"Steel Knock", fmMess, 14, 250, 0.40f, 0.30f, 0.40f, fmLayer, 0.20f, 0.15f, metal},
    {"Glass Tap", fmChill, 31, 400, 0.20f, 0.00f, 0.20f, fmLayer, 0.15f, 0.25f, metal | bright},
};

// All rows are tuned down, by 3 to 10 semitones, and last 2.5 to 9 seconds. Earthquake at -10
// sounds at about 0.56 of the untuned frequency. Width is never 0 here, unlike in most kicks, and
// ranges from 0.10 to 0.90.
const std::vector<PresetRecipe> booms = {
    {"Cinematic Boom", boom2, -5, 5000, 0.60f, 0.30f, 0.00f, sub, 0.12f, 0.40f, sweep},
    {"Thunder", boom3, -8, 7000, 0.50f, 0.45f, 0.10f, noise, 0.18f, 0.60f, longTail},
    {"Earthquake", boom1, -10, 8000, 0.45f, 0.50f, 0.00f, dirt, 0.12f, 0.50f, longTail | dark},
    {"Sub Drop", eight08, -5, 4000, 0.90f, 0.05f, 0.00f, noLayer, 0, 0.10f, sweep},
    {"Trailer Hit", boom3, -4, 4500, 0.70f, 0.50f, 0.20f, unison, 0.15f, 0.50f, click},
    {"Deep Impact", boom2, -6, 4000, 0.65f, 0.35f, 0.10f, sub, 0.12f, 0.30f, none},
    {"Long Rumble", boom1, -7, 9000, 0.40f, 0.35f, 0.00f, noise, 0.10f, 0.40f, longTail | dark},
    {"Explosion", mpc, -5, 5000, 0.70f, 0.70f, 0.30f, noise, 0.30f, 0.70f, dirty},
    {"Distant Boom", boom2, -6, 5000, 0.40f, 0.10f, 0.00f, noLayer, 0, 0.30f, soft | dark},
    {"Cannon", boom3, -3, 3000, 0.80f, 0.60f, 0.30f, noise, 0.15f, 0.40f, click},
    {"Wide Boom", boom2, -5, 5000, 0.60f, 0.30f, 0.00f, unison, 0.15f, 0.90f, none},
    {"Dark Swell", boom1, -6, 6000, 0.30f, 0.20f, 0.00f, sub, 0.12f, 0.50f, swell | dark},
    {"Massive Hit", boom3, -4, 4500, 0.75f, 0.65f, 0.20f, fat, 0.15f, 0.50f, dirty},
    {"Slow Boom", boom2, -6, 7000, 0.55f, 0.20f, 0.00f, noLayer, 0, 0.30f, sweep | soft},
    {"Tape Boom", tape, -5, 4000, 0.60f, 0.35f, 0.00f, noLayer, 0, 0.20f, lofi},
    {"Heavy Drop", boom3, -5, 5000, 0.85f, 0.50f, 0.00f, noLayer, 0, 0.30f, sweep},
    {"Low Thud", boom1, -7, 2500, 0.50f, 0.20f, 0.00f, noLayer, 0, 0.10f, soft},
    {"Giant Step", boom3, -6, 3500, 0.70f, 0.45f, 0.20f, noLayer, 0, 0.30f, click},
    {"Doom", boom1, -9, 8000, 0.50f, 0.60f, 0.00f, dirt, 0.10f, 0.40f, dirty | longTail},
    {"Crater", boom2, -8, 6000, 0.80f, 0.50f, 0.10f, noise, 0.15f, 0.50f, sweep},
    {"Shock Wave", mpc, -5, 4000, 0.90f, 0.55f, 0.20f, noise, 0.20f, 0.80f, sweep | dirty},
};

// Every row is tuned up 12 semitones, which doubles the frequency, and carries exactly one of
// slide or legato. Where noKick switches the kick oscillator off, the row also names a layer at
// 0.25 to 0.30 to provide the tone; keep that pairing when adding a lead. Rows that keep the
// oscillator can do with a quieter layer or, like Chip Lead, none.
const std::vector<PresetRecipe> leads = {
    {"Acid Lead", tb303, 12, 3000, 0.15f, 0.30f, 0, squelch, 0.30f, 0.20f, noKick | slide},
    {"Square Lead", squareSine1, 12, 3500, 0.10f, 0.15f, 0, octave, 0.20f, 0.30f, legato},
    {"Sync Lead", pdRes, 12, 3000, 0.10f, 0.25f, 0, fifth, 0.18f, 0.30f, slide | bright},
    {"Detuned Lead", eight08, 12, 3500, 0.10f, 0.15f, 0, unison, 0.30f, 0.50f, noKick | legato},
    {"FM Lead", fmSines, 12, 3000, 0.10f, 0.20f, 0, fmLayer, 0.25f, 0.30f, slide | fm},
    {"Bendy Lead", eight08, 12, 3000, 0.30f, 0.15f, 0, bendy, 0.28f, 0.30f, noKick | slide},
    {"Squelch Lead", eight08, 12, 3000, 0.20f, 0.25f, 0, squelch, 0.28f, 0.30f, noKick | legato},
    {"Octave Lead", eight08, 12, 3500, 0.10f, 0.15f, 0, octave, 0.28f, 0.30f, noKick | slide},
    {"Fifth Lead", eight08, 12, 3500, 0.10f, 0.15f, 0, fifth, 0.28f, 0.30f, noKick | legato},
    {"Soft Lead", eight08, 12, 4000, 0.05f, 0.00f, 0, octave, 0.15f, 0.20f, legato | soft},
    {"Bright Saw", eight08, 12, 3500, 0.10f, 0.20f, 0, fat, 0.30f, 0.40f, noKick | legato | bright},
    {"Glide Lead", eight08, 12, 3500, 0.10f, 0.15f, 0, octave, 0.28f, 0.30f, noKick | slide | longTail},
    {"Chip Lead", squareSine1, 12, 2500, 0.05f, 0.10f, 0, noLayer, 0, 0.20f, legato | tight},
    {"Nasal Lead", tb303, 12, 3000, 0.10f, 0.25f, 0, minor, 0.20f, 0.30f, slide},
    {"Screamer", eight08, 12, 3000, 0.20f, 0.60f, 0, dirt, 0.25f, 0.40f, noKick | slide | dirty},
    {"Hollow Lead", squareTri1, 12, 3500, 0.10f, 0.10f, 0, third, 0.15f, 0.30f, legato},
};

// Tuned in whole octaves only (0, 12 or 24 semitones) and wide throughout, 0.70 to 1.00. Noise
// Sweep and Static Burst combine noKick with punch 0 and a noise layer, so the noise is what
// remains to be heard.
const std::vector<PresetRecipe> effects = {
    {"Laser", eight08, 12, 600, 1.00f, 0.20f, 0.00f, fmLayer, 0.15f, 0.80f, none},
    {"Riser", eight08, 0, 4000, 0.60f, 0.20f, 0.00f, noise, 0.25f, 1.00f, rise},
    {"Siren", eight08, 12, 4000, 0.35f, 0.15f, 0.00f, fifth, 0.20f, 0.80f, siren},
    {"Zap", tb303, 12, 300, 0.90f, 0.30f, 0.20f, noLayer, 0, 0.70f, tight},
    {"Glitch Burst", pdRes, 12, 500, 0.50f, 0.30f, 0.40f, noise, 0.30f, 1.00f, bounce | metal},
    {"Noise Sweep", eight08, 0, 3000, 0.00f, 0.20f, 0.00f, noise, 0.35f, 1.00f, noKick | rise | wobble},
    {"Pitch Dive", eight08, 12, 2000, 0.90f, 0.20f, 0.00f, octave, 0.12f, 0.80f, sweep},
    {"Alarm", squareSine1, 12, 3000, 0.25f, 0.30f, 0.00f, noLayer, 0, 0.70f, siren | tight},
    {"Robot", fmDonk, 12, 2500, 0.10f, 0.30f, 0.20f, fmLayer, 0.20f, 0.70f, fm | wobble | buzzy},
    {"Bubble", eight08, 24, 800, 0.70f, 0.05f, 0.00f, noLayer, 0, 0.80f, bounce},
    {"Sci-Fi Ping", fmSines, 24, 1200, 0.30f, 0.10f, 0.00f, fmLayer, 0.15f, 0.90f, fm | metal},
    {"Static Burst", eight08, 0, 800, 0.00f, 0.30f, 0.00f, noise, 0.40f, 1.00f, noKick | metal},
    {"Descender", eight08, 12, 3000, 0.80f, 0.20f, 0.00f, octave, 0.15f, 0.80f, sweep | longTail},
    {"Warp", beefyFm, 0, 3500, 0.50f, 0.30f, 0.00f, bendy, 0.15f, 0.90f, rise | wobble},
    {"Alien Call", fmChill, 12, 4000, 0.40f, 0.15f, 0.00f, bendy, 0.18f, 0.90f, siren | fm},
};

// The initial preset keeps every parameter at the patch's initial value (a one-second kick on
// "Boom_1" with a "Fifth" layer); the recipe only draws its envelopes to match.
const PresetRecipe initRecipe = {"Init", boom1, 0, 1000, 0.59f, 0.0f, 0.0f, fifth, 0.333f, 0, none};
// Kept out of the kicks table because its file has no extension, unlike the presets listed there.
// Moving it in would also raise the library from 162 recipes (45 + 41 + 24 + 21 + 16 + 15) to 163.
const PresetRecipe techKickRecipe = {"Tech Kick", eight08c, -3, 420,   0.74f,        0.40f,
                                     0.35f,       noLayer,  0,  0.05f, click | dirty};
} // namespace

// The result becomes the first part of a preset's file name, as in "Bass--Sub Glide.preset". That
// name seeds the variation and is the key for the measured volume, so changing a string here
// alters how the folder's presets sound, not just where they appear. The pointers refer to string
// literals and must not be freed.
const char* PresetRecipes::getCategoryName(PresetCategory category)
{
    switch (category)
    {
    case PresetCategory::kick:
        return "Kick";
    case PresetCategory::bass:
        return "Bass";
    case PresetCategory::percussion:
        return "Percussion";
    case PresetCategory::boom:
        return "Boom";
    case PresetCategory::lead:
        return "Lead";
    case PresetCategory::effects:
        return "Effects";
    }
    // Reached only by a value cast from outside the enum. Leaving out a default case lets
    // compilers warn when a new category is not handled above.
    return "";
}

// This order is the folder order. A category added to the enum must be listed here as well as in
// the three switches, or code that walks this list will skip its recipes.
const std::vector<PresetCategory>& PresetRecipes::getCategories()
{
    // Built on the first call and shared by later ones; the language makes that first
    // initialisation thread-safe.
    static const std::vector<PresetCategory> categories = {
        PresetCategory::kick, PresetCategory::bass, PresetCategory::percussion,
        PresetCategory::boom, PresetCategory::lead, PresetCategory::effects};
    return categories;
}

// Returns the table itself, not a copy. PresetDesigner::Entry stores a bare pointer to a recipe,
// and a pointer into a temporary copy would dangle.
const std::vector<PresetRecipe>& PresetRecipes::getRecipes(PresetCategory category)
{
    switch (category)
    {
    case PresetCategory::kick:
        return kicks;
    case PresetCategory::bass:
        return basses;
    case PresetCategory::percussion:
        return percussion;
    case PresetCategory::boom:
        return booms;
    case PresetCategory::lead:
        return leads;
    case PresetCategory::effects:
        return effects;
    }
    // A value outside the enum gets the kicks, so the caller always receives a valid reference.
    return kicks;
}

const PresetRecipe& PresetRecipes::getInitRecipe()
{
    return initRecipe;
}

const PresetRecipe& PresetRecipes::getTechKickRecipe()
{
    return techKickRecipe;
}

// Low categories use 48 and the others 60, one octave higher: about 131 Hz against 262 Hz in
// standard tuning. Tuning and audition share this note, so changing it moves the pitch at which a
// whole folder is judged.
int PresetRecipes::getReferenceNote(PresetCategory category)
{
    switch (category)
    {
    case PresetCategory::kick:
    case PresetCategory::bass:
    case PresetCategory::boom:
        return 48;
    case PresetCategory::percussion:
    case PresetCategory::lead:
    case PresetCategory::effects:
        return 60;
    }
    return 60;
}

} // namespace velkor
