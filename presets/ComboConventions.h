#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace velkor
{

/** The combo box every menu of the editor uses. A press with Shift or Ctrl held, or with the right button,
    is left to the box's owner: it neither opens the menu nor starts the box's auto-repeat, so the owner can
    use such presses to step through the entries. Every other press behaves as JUCE's combo box.

    JUCE's box makes its text label anew on every colour set on it and every move into a parent, which an
    item that sets ten colours pays a dozen times over; this box makes it anew only when its look-and-feel
    is another one, and otherwise gives the label the box's text and highlight colours. */
class MenuComboBox : public juce::ComboBox
{
public:
    explicit MenuComboBox(const juce::String& componentName = {});

    /** Whether a press with these modifiers is one the box leaves to its owner. */
    static bool isSteppingPress(const juce::ModifierKeys& modifiers) noexcept;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;

protected:
    /** Makes the box ignore the press under way, for owners that handle a press themselves. */
    void ignorePress() noexcept { ignoringPress = true; }

private:
    bool ignoringPress = false;
    /** The look-and-feel that made the text label, and the colours the label was given. */
    juce::WeakReference<juce::LookAndFeel> labelLook;
    juce::Colour labelText, labelHighlight;

    JUCE_DECLARE_NON_COPYABLE(MenuComboBox)
};

/** The ten colour names of the menu node types, in order, each with the JUCE colour id that a layout or
    style value of that name sets on the wrapped combo box (the box itself and its drop-down menu). */
std::vector<std::pair<juce::String, int>> getComboColourTranslation();

/** Publishes the mouse state of a menu's combo box into a GUI state property: 0 away, 1 pressed, 2 over,
    3 while the menu is open. The value stays 3 while the menu is open and falls back to 0 once it closes,
    which a 20 Hz poll notices; the poll runs only while a property is bound. Message thread only. */
class MouseValueTracker : public juce::MouseListener, private juce::Timer
{
public:
    enum Value
    {
        away = 0,
        pressed = 1,
        over = 2,
        menuOpen = 3,
    };

    static constexpr int pollRateHz = 20;

    /** Listens to the box and its children; item is the menu item whose own held press suppresses the
        hover value. Both must outlive the tracker. */
    MouseValueTracker(juce::Component& item, juce::ComboBox& comboBox);
    ~MouseValueTracker() override;

    /** Writes into the property from now on and starts the poll. */
    void publishTo(const juce::Value& property);
    /** Writes nothing more and stops the poll. */
    void stopPublishing();
    bool isPublishing() const noexcept { return publishing; }

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

private:
    void timerCallback() override;

    /** Writes 3 and remembers the open menu while the menu is open, otherwise the value given. */
    void publish(int valueWhileClosed);

    juce::Component& item;
    juce::ComboBox& comboBox;
    juce::Value property;
    bool publishing = false;
    bool menuWasOpen = false;

    JUCE_DECLARE_NON_COPYABLE(MouseValueTracker)
};

} // namespace velkor
