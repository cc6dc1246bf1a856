#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkor
{

/** How the managers' questions, notices and file choosers look: the editor's dark panels and light text,
    set in the embedded Nunito, with dark rounded buttons that brighten under the mouse and no icon. The
    dialogs of one manager share one instance, which outlives them. Message thread only. */
class DialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The editor's menu and panel colours.
    static constexpr juce::uint32 panelColour = 0xff1b1c20;
    static constexpr juce::uint32 fieldColour = 0xff141518;
    static constexpr juce::uint32 outlineColour = 0xff3a3c44;
    static constexpr juce::uint32 textColour = 0xffe4e4e7;
    static constexpr juce::uint32 buttonColour = 0xff2a2b31;
    static constexpr juce::uint32 highlightColour = 0xff34363d;
    static constexpr juce::uint32 selectionColour = 0xff4a4d57;

    DialogLookAndFeel();

    /** Nunito at the height, bold or semi-bold; JUCE's default font when the embedded one cannot be read. */
    juce::Font getDialogFont(float height, bool bold) const;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    juce::Font getLabelFont(juce::Label& label) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override;
    int getAlertWindowButtonHeight() override;

    /** The rounded panel with the title and message; never an icon. */
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isHighlighted, bool isDown) override;

    juce::AttributedString createFileChooserHeaderText(const juce::String& title,
                                                       const juce::String& instructions) override;

    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon,
                            const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                            bool isDirectory, bool isItemSelected, int itemIndex,
                            juce::DirectoryContentsDisplayComponent& list) override;

private:
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr semiBoldTypeface;

    JUCE_DECLARE_NON_COPYABLE(DialogLookAndFeel)
};

} // namespace velkor
