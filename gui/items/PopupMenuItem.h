#pragma once

#include "gui/look/MenuLookAndFeel.h"
#include "guikit/GuiItem.h"
#include "presets/ComboConventions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace velkor
{

/** The "PopupMenu" layout node: a combo box that is either a command menu or a parameter menu.

    A command menu reads its entries from an embedded text ("label-file", see fillMenuFromText); choosing an
    entry runs the trigger "item-trigger-<id>" names, else the trigger named by the entry's text, else flips
    the switch "menu:<text with blanks as _>". Entries show a tick (the text gains "IS_TICKED") while what
    they switch is on. A parameter menu ("parameter") lists the parameter's value texts and follows the
    parameter. Both kinds write the chosen index into "value", step through the entries on Ctrl or right
    click (next) and Shift click (previous), and publish their mouse state into "mouse-value". The menu is
    built afresh at every update and every press, so ticks and Alt-only entries show the moment's state. */
class PopupMenuItem : public fenwood::GuiItem
{
public:
    /** Appended to the text of an entry that is on. */
    static constexpr const char* tickSuffix = SettingsMenuLookAndFeel::tickedSuffix;
    /** Ids jump ahead by this after each sub-menu. */
    static constexpr int idGapAfterSubMenu = 5;

    PopupMenuItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~PopupMenuItem() override;

    juce::Component* getWrappedComponent() override { return &comboBox; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    /** Re-reads the label file, refills the combo box from it or from the parameter, and renews the
        parameter attachment. */
    void buildMenu();

    /** Whether an entry of this text is shown ticked: the instance's switch of that name is on, or the GUI
        state's "menu:" switch of that name is above 0. Creates nothing. */
    bool isEntryTicked(const juce::String& text);

    /** Runs what the chosen entry stands for and writes "value" (the combo box's onChange). */
    void handleSelection();

    MenuComboBox& getComboBox() noexcept { return comboBox; }
    const juce::StringArray& getLabelLines() const noexcept { return labelLines; }

    /** Splits a menu text into its lines at "\n", "\r\n" or "\r": a text ending in a line break has an
        empty last line, an empty text none. */
    static juce::StringArray splitLines(const juce::String& text);

    /** Fills the menu from the lines of a menu text: "-" lines are separators, "[title]" lines sub-menus
        whose "<itemN>" elements follow in N order, "<SECRET>" lines entries shown only when
        showSecretEntries is set (they take their id either way), every other line an entry. Ids run from 1
        and jump by idGapAfterSubMenu after each sub-menu; ticked entries get tickSuffix. */
    static void fillMenuFromText(juce::PopupMenu& menu, const juce::StringArray& lines,
                                 bool showSecretEntries,
                                 const std::function<bool(const juce::String&)>& isTicked);

    /** The name a chosen entry's text stands for: when it ends in "IS_TICKED", the text before its first
        "IS_TICKED"; else the whole text (a marker only in the middle stays). The menu look shows the text
        without its last marker only. */
    static juce::String stripTick(const juce::String& text);

    /** The "menu:" switch path of an entry name. */
    static juce::String switchPath(const juce::String& name);

private:
    void loadLabelFile();
    void fillFromParameter(juce::RangedAudioParameter& parameter);
    void mouseDown(const juce::MouseEvent& e) override;
    /** Selects the next (forward) or previous id, wrapping, with an asynchronous change notice. */
    void step(bool forward);

    juce::StringArray labelLines;
    MenuComboBox comboBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
    MouseValueTracker mouseValue{*this, comboBox};

    JUCE_DECLARE_NON_COPYABLE(PopupMenuItem)
};

} // namespace velkor
