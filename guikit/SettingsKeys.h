#pragma once

#include <juce_core/juce_core.h>

// The nodes and keys of the shared settings file that the kit and the processor read and write, in one place.
namespace fenwood::settings_keys
{
inline const juce::Identifier oscNode{"osc-settings"};
inline const juce::Identifier oscEnabledKey{"enabled"};
inline const juce::Identifier defaultPortKey{"default-port"};
inline const juce::Identifier lastSizeNode{"last-size"};
inline const juce::Identifier widthKey{"width"};
inline const juce::Identifier heightKey{"height"};
inline const juce::Identifier tooltipsNode{"tooltips"};
inline const juce::Identifier showTooltipsKey{"show-tooltips"};
inline const juce::Identifier guiNode{"gui"};
inline const juce::Identifier rendererKey{"windows-renderer"};
// The two values of rendererKey. The menu names them after the renderers of another platform ("Use OpenGL
// Renderer", "Use Direct2D Renderer"); on Linux the editor always paints with JUCE's software renderer, and
// the choice only says whether an OpenGL context is attached to it.
inline constexpr int rendererWithOpenGL = 0;
inline constexpr int rendererWithoutOpenGL = 1;
inline const juce::Identifier keyboardNode{"keyboard"};
inline const juce::Identifier showKeyboardKey{"show-keyboard"};
inline const juce::Identifier oscilloscopeNode{"oscilloscope"};
inline const juce::Identifier showOscilloscopeKey{"show-oscilloscope"};
inline const juce::Identifier controlsNode{"controls"};
inline const juce::Identifier dynamicKnobsKey{"dynamic-knobs"};
// When an entry of a list was made (a MIDI-learn mapping), and when every entry of the list made before was
// removed (Reset MIDI Learn): stamps of ApplicationSettings::makeStamp, which the join of two processes'
// changes compares (SettingsChanges). A list entry without one counts as made before every reset.
inline const juce::Identifier madeAtKey{"made-at"};
inline const juce::Identifier resetAtKey{"reset-at"};
} // namespace fenwood::settings_keys
