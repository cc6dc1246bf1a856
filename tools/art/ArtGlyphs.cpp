/*
 * Builds the fixed table of line drawings as SVG path strings in a 24 x 24 box. makeGlyphs joins
 * literal paths with ones computed by circle, gear and midiPins, which format their coordinates
 * through number. getArtGlyphs builds the table on its first call and findArtGlyph searches it by
 * name. Pointers and references handed out stay valid until the program's statics are destroyed,
 * because the table is const once built.
 */
#include "tools/art/ArtGlyphs.h"

#include <cmath>
#include <cstdio>

namespace velkor
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Formats with at most two decimals and no padding: 12.5 stays 12.5 and 3.0 gives 3. The text must
// fit 31 characters, which coordinates in the small box do easily.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    std::string s(text);
    // The format always prints a decimal point, so this loop stops there at the latest: 10.00
    // becomes "10." and keeps the zero of the ten.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.001 prints as -0.00 and is cut to -0; it is returned as plain 0.
    return s == "-0" ? "0" : s;
}

// Draws the circle as two half turns, from the left end to the right and back, because an SVG arc
// whose start and end coincide draws nothing. circle(12, 12, 3) gives M9 12 A3 3 0 1 0 15 12 A3 3
// 0 1 0 9 12 Z.
std::string circle(double x, double y, double r)
{
    return "M" + number(x - r) + " " + number(y) + " A" + number(r) + " " + number(r) + " 0 1 0 " +
           number(x + r) + " " + number(y) + " A" + number(r) + " " + number(r) + " 0 1 0 " + number(x - r) +
           " " + number(y) + " Z";
}

/** A cog: teeth around (12, 12), outer radius 9.5, root radius 7.2. */
std::string gear()
{
    std::string d;
    constexpr int teeth = 8;
    for (int t = 0; t < teeth; ++t)
    {
        const double centre = 2.0 * pi * t / teeth;
        // Each row is an angle offset in radians and a radius. The offsets span 0.72 while tooth
        // centres are about 0.785 apart, so neighbouring teeth do not overlap and the outline runs
        // round once without crossing itself.
        const double points[][2] = {{-0.36, 7.2}, {-0.2, 9.6}, {0.2, 9.6}, {0.36, 7.2}};
        for (const auto& p : points)
        {
            const double a = centre + p[0];
            // Sine for x and minus cosine for y put angle 0 at the top and turn clockwise, since y
            // grows downwards. The first point, at -0.36 and radius 7.2, comes out as M9.46 5.26.
            d += (d.empty() ? "M" : " L") + number(12.0 + std::sin(a) * p[1]) + " " +
                 number(12.0 - std::cos(a) * p[1]);
        }
    }
    return d + " Z";
}

/** The DIN socket of a MIDI cable: five pins on an arc and the key notch. */
std::string midiPins()
{
    std::string d;
    for (int pin = 0; pin < 5; ++pin)
    {
        // Angles are measured from the top, from -90 to 90 degrees: pin 0 lies at (7, 12.5), pin 2
        // at (12, 7.5) and pin 4 at (17, 12.5).
        const double a = (-90.0 + 45.0 * pin) * pi / 180.0;
        d += circle(12.0 + std::sin(a) * 5.0, 12.5 - std::cos(a) * 5.0, 1.25) + " ";
    }
    return d + circle(12.0, 16.0, 1.25);
}

// Stroke widths are in the same box units as the paths and scale with the drawing. The names are
// lookup keys, so after a rename findArtGlyph returns nullptr for a caller that still uses the old
// one. To mirror a drawing, replace each x by 24 - x and flip the arc sweep flags, as undo and
// redo do: 4.5 becomes 19.5.
std::vector<ArtGlyph> makeGlyphs()
{
    // Spans 4 to 20 both ways, with corners of radius 3.
    const std::string roundedSquare =
        "M7 4 H17 A3 3 0 0 1 20 7 V17 A3 3 0 0 1 17 20 H7 A3 3 0 0 1 4 17 V7 A3 3 0 0 "
        "1 7 4 Z";
    return {
        {"chevron-right", {{"M9.5 5.5 L16 12 L9.5 18.5", 2.6f}}},
        {"chevron-left", {{"M14.5 5.5 L8 12 L14.5 18.5", 2.6f}}},
        {"chevron-up", {{"M5.5 15 L12 8.5 L18.5 15", 2.6f}}},
        {"chevron-down", {{"M5.5 9 L12 15.5 L18.5 9", 2.6f}}},
        {"dice",
         {{roundedSquare, 1.8f},
          {circle(8.5, 8.5, 1.55) + " " + circle(15.5, 15.5, 1.55) + " " + circle(12, 12, 1.55) + " " +
               circle(15.5, 8.5, 1.55) + " " + circle(8.5, 15.5, 1.55),
           0.0f}}},
        {"dice-all",
         {{"M8 3 H18.5 A2.5 2.5 0 0 1 21 5.5 V16", 1.6f},
          {"M5.5 7 H14.5 A2.5 2.5 0 0 1 17 9.5 V18.5 A2.5 2.5 0 0 1 14.5 21 H5.5 A2.5 2.5 0 0 1 3 18.5 V9.5 "
           "A2.5 "
           "2.5 0 0 1 5.5 7 Z",
           1.8f},
          {circle(7, 11, 1.35) + " " + circle(13, 17, 1.35) + " " + circle(10, 14, 1.35), 0.0f}}},
        {"save",
         {{"M5.5 4 H16 L20 8 V18.5 A1.5 1.5 0 0 1 18.5 20 H5.5 A1.5 1.5 0 0 1 4 18.5 V5.5 A1.5 1.5 0 0 1 5.5 "
           "4 Z",
           1.8f},
          {"M8 4 V8.5 H14.5 V4 M7.5 20 V14 H16.5 V20", 1.6f}}},
        {"undo", {{"M9 6.5 L4.5 11 L9 15.5", 2.2f}, {"M5 11 H14.5 A4.5 4.5 0 0 1 14.5 20 H10", 2.2f}}},
        {"redo", {{"M15 6.5 L19.5 11 L15 15.5", 2.2f}, {"M19 11 H9.5 A4.5 4.5 0 0 0 9.5 20 H14", 2.2f}}},
        {"hamburger", {{"M4.5 7 H19.5 M4.5 12 H19.5 M4.5 17 H19.5", 2.2f}}},
        {"keyboard",
         {{"M4.5 6 H19.5 A1.5 1.5 0 0 1 21 7.5 V16.5 A1.5 1.5 0 0 1 19.5 18 H4.5 A1.5 1.5 0 0 1 3 16.5 V7.5 "
           "A1.5 "
           "1.5 0 0 1 4.5 6 Z",
           1.6f},
          {"M7.5 12.5 V18 M12 12.5 V18 M16.5 12.5 V18", 1.2f},
          {"M6.3 6 H8.7 V12.5 H6.3 Z M10.8 6 H13.2 V12.5 H10.8 Z M15.3 6 H17.7 V12.5 H15.3 Z", 0.0f}}},
        {"scope",
         {{"M5 5 H19 A2 2 0 0 1 21 7 V17 A2 2 0 0 1 19 19 H5 A2 2 0 0 1 3 17 V7 A2 2 0 0 1 5 5 Z", 1.6f},
          {"M5.5 12 C7.5 6.5 9.5 6.5 11 12 S14.5 17.5 16 12 S18 8.5 18.5 9.5", 1.8f}}},
        {"snap",
         {{"M6.5 3.5 V11.5 A5.5 5.5 0 0 0 17.5 11.5 V3.5", 2.0f},
          {"M4.5 3.5 H8.5 V7 H4.5 Z M15.5 3.5 H19.5 V7 H15.5 Z", 0.0f},
          {"M3 21 H21", 1.4f}}},
        {"settings", {{gear(), 1.7f}, {circle(12, 12, 3.0), 1.7f}}},
        {"copy",
         {{"M9.5 8 H18 A1.5 1.5 0 0 1 19.5 9.5 V19 A1.5 1.5 0 0 1 18 20.5 H9.5 A1.5 1.5 0 0 1 8 19 V9.5 A1.5 "
           "1.5 0 "
           "0 1 9.5 8 Z",
           1.7f},
          {"M5 15.5 V5 A1.5 1.5 0 0 1 6.5 3.5 H15", 1.7f}}},
        {"paste",
         {{"M8 5 H6.5 A1.5 1.5 0 0 0 5 6.5 V19.5 A1.5 1.5 0 0 0 6.5 21 H17.5 A1.5 1.5 0 0 0 19 19.5 V6.5 "
           "A1.5 1.5 0 "
           "0 0 17.5 5 H16",
           1.7f},
          {"M9.5 3.5 H14.5 A1 1 0 0 1 15.5 4.5 V6.5 A1 1 0 0 1 14.5 7.5 H9.5 A1 1 0 0 1 8.5 6.5 V4.5 A1 1 0 "
           "0 1 9.5 "
           "3.5 Z",
           1.5f},
          {"M8.5 11.5 H15.5 M8.5 14.5 H15.5 M8.5 17.5 H12.5", 1.4f}}},
        {"clear",
         {{"M4.5 7 H19.5", 1.8f},
          {"M9.5 7 V4.5 H14.5 V7", 1.6f},
          {"M6.5 7 L7.6 20 H16.4 L17.5 7", 1.8f},
          {"M10.2 10.5 V16.5 M13.8 10.5 V16.5", 1.5f}}},
        {"flip",
         {{"M3 12 H21", 1.2f}, {"M6 9.5 L12 4 L18 9.5 Z", 1.6f}, {"M6 14.5 L12 20 L18 14.5 Z", 0.0f}}},
        {"reverse",
         {{"M12 3 V21", 1.2f}, {"M9.5 6 L4 12 L9.5 18 Z", 1.6f}, {"M14.5 6 L20 12 L14.5 18 Z", 0.0f}}},
        {"check-mark", {{"M5 12.5 L10 17.5 L19.5 7", 2.8f}}},
        {"check-line", {{"M6 12 H18", 2.8f}}},
        {"drag-drop",
         {{"M12 3.5 V14 M7.5 9.5 L12 14 L16.5 9.5", 2.0f},
          {"M4 14.5 V18.5 A1.5 1.5 0 0 0 5.5 20 H18.5 A1.5 1.5 0 0 0 20 18.5 V14.5", 1.8f}}},
        {"midi", {{circle(12, 12, 9), 1.7f}, {midiPins(), 0.0f}}},
        {"note",
         {{"M9.5 17 V5.5 L19 3.5 V15", 1.8f},
          {circle(7.2, 17.2, 2.6) + " " + circle(16.7, 15.2, 2.6), 0.0f}}},
        {"osc",
         {{circle(6, 18, 2.2), 0.0f},
          {"M6 12.5 A5.5 5.5 0 0 1 11.5 18 M6 8 A10 10 0 0 1 16 18 M6 3.5 A14.5 14.5 0 0 1 20.5 18", 1.8f}}},
        {"attack", {{"M3 19.5 L10 4.5 L21 4.5", 2.0f}, {"M3 19.5 H21", 1.0f}}},
        {"decay", {{"M3 19.5 L5 4.5 C8 14 12 18.5 21 19", 2.0f}, {"M3 19.5 H21", 1.0f}}},
        {"crosspoint",
         {{"M3 19 C9 19 15 5 21 5", 2.0f}, {"M3 5 C9 5 15 19 21 19", 1.4f}, {circle(12, 12, 2.2), 0.0f}}},
        {"punch",
         {{"M12 2.5 V6 M12 18 V21.5 M2.5 12 H6 M18 12 H21.5 M5.3 5.3 L7.8 7.8 M16.2 16.2 L18.7 18.7 M18.7 "
           "5.3 L16.2 "
           "7.8 M7.8 16.2 L5.3 18.7",
           1.8f},
          {circle(12, 12, 3.4), 0.0f}}},
        {"pitch", {{"M4 3.5 C5.5 15 9 19.5 20 19.5", 2.0f}, {"M17 16.5 L20 19.5 L17 22.5", 1.6f}}},
        {"drive",
         {{"M3 12 C4.5 12 4.8 5 7.5 5 H9.5 C12 5 12 19 14.5 19 H16.5 C19.2 19 19.5 12 21 12", 2.0f}}},
        {"filter", {{"M3 9 H11.5 C15 9 15.5 5.5 17 8.5 C18.5 11.5 19.5 17 21 20", 2.0f}}},
        {"buzz", {{"M3 17 L8 7 V17 L13 7 V17 L18 7 V17 L21 11", 1.9f}}},
        {"fm",
         {{"M3 12 C4.5 4 6.5 4 7.8 12 C8.8 18 9.8 18 10.5 12 C11.1 7.5 11.9 7.5 12.4 12 C12.9 16.5 13.8 16.5 "
           "14.6 "
           "12 C15.8 5 19 5 21 12",
           1.9f}}},
        {"width", {{"M3.5 12 H20.5", 1.8f}, {"M7.5 7.5 L3 12 L7.5 16.5 M16.5 7.5 L21 12 L16.5 16.5", 2.0f}}},
        {"glide",
         {{"M4 18 H7 C12 18 12 6 17 6 H20", 2.0f}, {circle(4, 18, 1.8) + " " + circle(20, 6, 1.8), 0.0f}}},
        {"velocity",
         {{"M6 21 V14.5 M12 21 V10 M18 21 V5.5", 1.8f},
          {circle(6, 13, 2.1) + " " + circle(12, 8.5, 2.1) + " " + circle(18, 4, 2.1), 0.0f}}},
        {"detune",
         {{"M3 12 C5.5 3.5 8 3.5 10.5 12 S15.5 20.5 18 12", 1.9f},
          {"M6 12 C8.5 3.5 11 3.5 13.5 12 S18.5 20.5 21 12", 1.3f}}},
        {"layer",
         {{"M12 3.5 L21 8.5 L12 13.5 L3 8.5 Z", 1.8f},
          {"M3 12.5 L12 17.5 L21 12.5", 1.8f},
          {"M3 16.5 L12 21.5 L21 16.5", 1.3f}}},
        {"wavetable",
         {{"M2.5 17 C4.5 10 6.5 10 8.5 17 S12.5 24 14.5 17", 1.8f},
          {"M6 13 C8 6 10 6 12 13 S16 20 18 13", 1.4f},
          {"M9.5 9 C11.5 2 13.5 2 15.5 9 S19.5 16 21.5 9", 1.1f}}},
    };
}
} // namespace

const std::vector<ArtGlyph>& getArtGlyphs()
{
    // Built on the first call; C++ runs this step once even if several threads arrive together.
    static const auto glyphs = makeGlyphs();
    return glyphs;
}

// Compares names exactly, in table order. A miss is an ordinary result: ArtPainter looks up the
// detail of each recipe that reaches paintPicture, even where the detail is not a glyph name.
const ArtGlyph* findArtGlyph(const std::string& name)
{
    for (const auto& glyph : getArtGlyphs())
        if (glyph.name == name)
            return &glyph;
    return nullptr;
}

} // namespace velkor
