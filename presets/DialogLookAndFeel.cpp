/*
 * Gives dialogs, alert boxes and file choosers one dark style. The constructor hands a colour
 * scheme to JUCE's V4 look, then overrides single colour ids and loads two embedded typefaces.
 * Every font method goes through getDialogFont, which picks one of those typefaces or falls back
 * to JUCE's default. The drawing methods read some colours back through findColour, so a component
 * can override them, and take others straight from the class constants.
 */
#include "presets/DialogLookAndFeel.h"

#include "resources/BinaryData.h"

namespace velkor
{

namespace
{
// Radius of the alert box in pixels; buttons use one less, 5.
constexpr float cornerSize = 6.0f;

/** A typeface from an embedded font; null when the resource is missing. The preset library lies below the
    editor's resource helpers, so it reads the bytes itself. */
juce::Typeface::Ptr embeddedTypeface(const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(name, size);
    return data != nullptr && size > 0 ? juce::Typeface::createSystemTypefaceFor(data, (size_t)size)
                                       : nullptr;
}

juce::LookAndFeel_V4::ColourScheme dialogColours()
{
    using Look = DialogLookAndFeel;
    // JUCE tells these nine colours apart by position alone: window, widget and menu background,
    // outline, default text, default fill, highlighted text, highlighted fill, menu text. Swapping
    // two still compiles but recolours unrelated widgets.
    return {Look::panelColour,   Look::fieldColour,     Look::panelColour,
            Look::outlineColour, Look::textColour,      Look::highlightColour,
            0xffffffff,          Look::selectionColour, Look::textColour};
}
} // namespace

// The base class fills in its default colours from the scheme first, so the calls below must come
// after it to win. Calling setColourScheme later would run those defaults again and overwrite
// them.
DialogLookAndFeel::DialogLookAndFeel()
    : juce::LookAndFeel_V4(dialogColours()), boldTypeface(embeddedTypeface("NunitoBold_ttf")),
      semiBoldTypeface(embeddedTypeface("NunitoSemiBold_ttf"))
{
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(panelColour));
    setColour(juce::AlertWindow::textColourId, juce::Colour(textColour));
    setColour(juce::AlertWindow::outlineColourId, juce::Colour(outlineColour));
    // drawButtonBackground takes its fills from the class constants, so changing the two button
    // colour ids here does not alter the buttons it draws.
    setColour(juce::TextButton::buttonColourId, juce::Colour(buttonColour));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(highlightColour));
    setColour(juce::TextButton::textColourOffId, juce::Colour(textColour));
    setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(fieldColour));
    setColour(juce::TextEditor::outlineColourId, juce::Colour(outlineColour));
    // drawButtonBackground uses the same grey for a focused button; change both together to keep
    // the focus outlines alike.
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xff6a6d78));
    setColour(juce::TextEditor::textColourId, juce::Colour(textColour));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(selectionColour));
    setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(fieldColour));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(outlineColour));
    setColour(juce::ComboBox::textColourId, juce::Colour(textColour));
    setColour(juce::ComboBox::arrowColourId, juce::Colour(textColour));
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(panelColour));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(highlightColour));
    setColour(juce::ListBox::backgroundColourId, juce::Colour(fieldColour));
    // drawFileBrowserRow looks up these three ids for the selection bar and the file names.
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour(selectionColour));
    setColour(juce::DirectoryContentsDisplayComponent::textColourId, juce::Colour(textColour));
    setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colours::white);
    setColour(juce::FileChooserDialogBox::titleTextColourId, juce::Colour(textColour));
    setColour(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, juce::Colour(fieldColour));
    setColour(juce::FileBrowserComponent::currentPathBoxTextColourId, juce::Colour(textColour));
    setColour(juce::FileBrowserComponent::currentPathBoxArrowColourId, juce::Colour(textColour));
    setColour(juce::FileBrowserComponent::filenameBoxBackgroundColourId, juce::Colour(fieldColour));
    setColour(juce::FileBrowserComponent::filenameBoxTextColourId, juce::Colour(textColour));
    setColour(juce::Label::textColourId, juce::Colour(textColour));
    setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(panelColour));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff55575f));
}

juce::Font DialogLookAndFeel::getDialogFont(float height, bool bold) const
{
    const auto& typeface = bold ? boldTypeface : semiBoldTypeface;
    // A missing font resource leaves the typeface null; the text then appears in JUCE's default
    // font at the same height, without the bold.
    return (typeface != nullptr ? juce::Font(typeface) : juce::Font()).withHeight(height);
}

juce::Font DialogLookAndFeel::getAlertWindowTitleFont()
{
    return getDialogFont(19.0f, true);
}

juce::Font DialogLookAndFeel::getAlertWindowMessageFont()
{
    return getDialogFont(16.0f, false);
}

juce::Font DialogLookAndFeel::getAlertWindowFont()
{
    return getDialogFont(15.0f, false);
}

juce::Font DialogLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // The text follows the button's height up to a cap: a 24 pixel button gets 13.2, while a 34
    // pixel one would get 18.7 and is held at 16.
    return getDialogFont(juce::jmin(16.0f, (float)buttonHeight * 0.55f), true);
}

juce::Font DialogLookAndFeel::getLabelFont(juce::Label& label)
{
    // Only the height of the label's own font survives; its typeface and style are replaced.
    return getDialogFont(label.getFont().getHeight(), false);
}

juce::Font DialogLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // A box 20 pixels high gets 15; from 22 pixels up the cap of 16 applies.
    return getDialogFont(juce::jmin(16.0f, (float)box.getHeight() * 0.75f), false);
}

juce::Font DialogLookAndFeel::getPopupMenuFont()
{
    return getDialogFont(16.0f, false);
}

int DialogLookAndFeel::getAlertWindowButtonHeight()
{
    // drawAlertBox also subtracts this height to keep the message clear of the buttons.
    return 34;
}

void DialogLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                     const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, cornerSize);
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    // The half pixel inset keeps the one pixel stroke wholly inside the component, where it would
    // otherwise be clipped at the edges.
    g.drawRoundedRectangle(bounds.reduced(0.5f), cornerSize, 1.0f);

    // Takes 12 pixels off the top and 34 + 12 = 46 off the bottom, so a text area 200 high leaves
    // 142 for the message.
    const auto area = textArea.withTrimmedTop(12).withTrimmedBottom(getAlertWindowButtonHeight() + 12);
    textLayout.draw(g, area.toFloat());
}

void DialogLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool isHighlighted, bool isDown)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced(0.5f);
    // Down is tested first, since a pressed button is usually highlighted as well.
    auto fill = juce::Colour(isDown ? selectionColour : isHighlighted ? highlightColour : buttonColour);

    if (!button.isEnabled())
        fill = fill.withMultipliedAlpha(0.5f);

    g.setColour(fill);
    g.fillRoundedRectangle(bounds, cornerSize - 1.0f);
    // False asks about the button itself and not its children. The outline keeps its full strength
    // on a disabled button; only the fill is faded.
    g.setColour(juce::Colour(button.hasKeyboardFocus(false) ? 0xff6a6d78 : outlineColour));
    g.drawRoundedRectangle(bounds, cornerSize - 1.0f, 1.0f);
}

juce::AttributedString DialogLookAndFeel::createFileChooserHeaderText(const juce::String& title,
                                                                      const juce::String& instructions)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);

    const auto colour = findColour(juce::FileChooserDialogBox::titleTextColourId);
    text.append(title, getDialogFont(19.0f, true), colour);

    // The first line break ends the title and the second leaves an empty line; without
    // instructions neither is added, so the title stands alone.
    if (instructions.isNotEmpty())
        text.append("\n\n" + instructions, getDialogFont(15.0f, false), colour);

    return text;
}

void DialogLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                           const juce::String& filename, juce::Image* icon,
                                           const juce::String& fileSizeDescription,
                                           const juce::String& fileTimeDescription, bool isDirectory,
                                           bool isItemSelected, int,
                                           juce::DirectoryContentsDisplayComponent& list)
{
    // The display class is not itself a Component, hence the cast. Asking the list first lets
    // colours set on it or its parents win over those of this look-and-feel.
    auto* listComponent = dynamic_cast<juce::Component*>(&list);
    const auto colourOf = [&](int id)
    { return listComponent != nullptr ? listComponent->findColour(id) : findColour(id); };

    if (isItemSelected)
        g.fillAll(colourOf(juce::DirectoryContentsDisplayComponent::highlightColourId));

    // Also the left edge of the name. In a row 22 high the icon is 16 square at (4, 3) and the
    // name starts at 28.
    const int iconWidth = height + 6;
    const juce::Rectangle<float> iconArea(4.0f, 3.0f, (float)height - 6.0f, (float)height - 6.0f);

    // Without a valid icon the row falls back to JUCE's stock folder or document drawing, at 0.8
    // opacity.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, (int)iconArea.getX(), (int)iconArea.getY(), (int)iconArea.getWidth(),
                          (int)iconArea.getHeight(), juce::RectanglePlacement::centred, false);
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        drawable->drawWithin(g, iconArea, juce::RectanglePlacement::centred, 0.8f);

    g.setColour(colourOf(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                        : juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont(getDialogFont((float)height * 0.62f, false));

    // Size and date only where the row has room for them.
    const bool withDetails = width > 450 && !isDirectory;
    // In a row 600 wide the name ends at 372, the size takes 372 to 448 and the date 456 to 592. A
    // directory, or a row of 450 or less, gives the name all but the last 4 pixels.
    const int nameRight = withDetails ? juce::roundToInt((float)width * 0.62f) : width - 4;
    g.drawFittedText(filename, iconWidth, 0, nameRight - iconWidth, height, juce::Justification::centredLeft,
                     1);

    if (withDetails)
    {
        const int dateX = juce::roundToInt((float)width * 0.76f);
        g.setFont(getDialogFont((float)height * 0.52f, false));
        // Size and date use the plain text colour at 55 percent opacity, in selected rows too.
        g.setColour(juce::Colour(textColour).withAlpha(0.55f));
        g.drawFittedText(fileSizeDescription, nameRight, 0, dateX - nameRight - 8, height,
                         juce::Justification::centredRight, 1);
        g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height,
                         juce::Justification::centredRight, 1);
    }
}

} // namespace velkor
