#pragma once

#include <string>
#include <vector>

namespace velkor
{

/** How an image is drawn. */
enum class ArtShape
{
    knobPolar,     ///< knob strip, value arc from the start of the sweep
    knobBipolar,   ///< knob strip, value arc from twelve o'clock
    knobSmall,     ///< the smaller secondary knob strip (polar)
    knobPointer,   ///< a strip with the pointer only, for stepped selectors
    glyph,         ///< a glyph on transparent ground
    iconButton,    ///< a glyph on a raised plate
    stepButton,    ///< a small plate with a chevron (slider increment and decrement)
    tab,           ///< a plain tab
    envelopeTab,   ///< a tab with the envelope number (detail)
    glowButton,    ///< a round push button with a red light
    led,           ///< a small indicator light
    checkBox,      ///< an empty tick box
    knobPanel,     ///< the card behind a knob
    knobShadow,    ///< the soft shadow under a knob
    faderTrack,    ///< the volume fader's slot
    faderHandle,   ///< the volume fader's cap
    meterStrip,    ///< a segmented level strip
    panel,         ///< a raised section panel
    headerPanel,   ///< the bar across the top
    footerPanel,   ///< the bar across the bottom
    mainPanel,     ///< the editor's whole background
    displayWell,   ///< a recessed display area
    keyboardPanel, ///< the bed of the keyboard
    logo,          ///< a word mark (detail)
    cursor,        ///< a mouse cursor (detail: pencil, eraser, hand)
    divider,       ///< a groove line, horizontal or vertical by its size
    layerMode,     ///< the waveform picture of a layer mode (detail)
    displayFrame,  ///< a bezel around a display
    grid,          ///< the envelope grid
    popup,         ///< the ground of a tool tip or menu
    svgIcon,       ///< an SVG line icon (detail: glyph)
    svgTickBox     ///< an SVG tick box
};

/** The state a button picture shows. */
enum class ArtState
{
    none,
    normal,
    over,
    down,
    off,
    on
};

/** One image of the editor: its file, what it is for, who uses it and how it is drawn. */
struct ArtRecipe
{
    const char* fileName;
    const char* role;
    const char* user; ///< the layout node or code that shows it
    ArtShape shape;
    int width;  ///< for strips: the frame size
    int height; ///< for strips: the frame size (the strip is 128 frames high)
    const char* detail;
    ArtState state;
    bool spare; ///< embedded but not shown by the shipped editor
};

/** Number of frames of a knob strip. */
constexpr int artKnobFrames = 128;

/** Every image, in manifest order. */
const std::vector<ArtRecipe>& getArtRecipes();

/** The recipe of a file name, or nullptr. */
const ArtRecipe* findArtRecipe(const std::string& fileName);

/** True for the shapes drawn as knob strips. */
bool isKnobStrip(ArtShape shape);

/** True for the shapes written as SVG text. */
bool isSvg(ArtShape shape);

} // namespace velkor
