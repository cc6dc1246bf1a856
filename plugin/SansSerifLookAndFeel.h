#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** JUCE's version-4 look whose default sans-serif face is DejaVu Sans, carried inside the plug-in: its bold
    face for a bold font, its book face for any other. JUCE would take the first of its preferred faces that
    the machine has (Liberation Sans where an office suite or wine is installed, DejaVu Sans otherwise,
   another face again on Windows), so every text in a font that names no typeface of its own (a plain
    juce::Font(height): labels, text boxes, captions, JUCE's own menus and windows) would look different from
    machine to machine. JUCE asks the process-wide default look for the typeface of every font, whichever look
    draws it: this look takes effect as that default, which an Installation makes it. */
class SansSerifLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The embedded face for a font in JUCE's default sans-serif name, made once per process; null for a
        font that names a typeface of its own (or JUCE's default serif or monospaced names). */
    static juce::Typeface::Ptr getEmbeddedTypefaceFor(const juce::Font& font);

    /** The embedded face for a font in the default sans-serif name, JUCE's own answer for any other. */
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    /** While any installation lives, one look of this kind, shared by every installation, is the process-wide
        default look. When the last one goes, the library's own look is the default again, unless another
        look was made the default meanwhile, which stays. Each change of the default empties JUCE's cache of
        typefaces, so that fonts made afterwards take the new default's faces. Made and destroyed on the
        message thread, or where it is held. */
    class Installation
    {
    public:
        Installation();
        ~Installation();

        /** Whether an installation lives and the shared look is the process-wide default. */
        static bool isDefault();

        JUCE_DECLARE_NON_COPYABLE(Installation)
    };
};

} // namespace velkor
