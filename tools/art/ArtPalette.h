#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velkor
{

/** The colours of the editor's art: charcoal panels lit from above, one red accent for
    values, active states and glow, off-white marks, teal only on the keyboard. */
namespace ArtPalette
{
inline const juce::Colour editorBackground{0xff16171a};

inline const juce::Colour panelTop{0xff2e3036};
inline const juce::Colour panelBottom{0xff202226};
inline const juce::Colour plateTop{0xff3a3d44};
inline const juce::Colour plateBottom{0xff26282d};
inline const juce::Colour plateOverTop{0xff464a52};
inline const juce::Colour plateOverBottom{0xff2d3036};
inline const juce::Colour well{0xff111215};
inline const juce::Colour edgeDark{0xff0b0c0e};
inline const juce::Colour highlight{0x2effffff};

inline const juce::Colour mark{0xffe9e5dc};
inline const juce::Colour markDim{0xffa4a19b};
inline const juce::Colour markFaint{0xff5d5f66};

inline const juce::Colour red{0xffe8383d};
inline const juce::Colour redBright{0xffff6a5c};
inline const juce::Colour redDeep{0xff9c1c24};
inline const juce::Colour grey{0xff9a9ca3};

inline const juce::Colour teal{0xff2ec4b6};
inline const juce::Colour tealDeep{0xff167a72};
} // namespace ArtPalette

} // namespace velkor
