/*
 * Puts JUCE's piano keyboard into a layout node and ties the keyboard's own redraw timer to
 * whether the keyboard can be seen. The constructor registers a component listener, whose move,
 * resize and visibility callbacks lead to followKeyboardSize; that method starts or stops the
 * timer. update copies the layout's key width and orientation onto the keyboard and replaces
 * values it cannot use.
 */
#include "guikit/items/KeyboardItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <cmath>

namespace fenwood
{

namespace
{
const juce::Identifier keyWidthId("key-width");
const juce::Identifier orientationId("orientation");
} // namespace

KeyboardItem::KeyboardItem(CanvasGUIBuilder& owner, const juce::ValueTree& layoutNode)
    : GuiItem(owner, layoutNode),
      keyboard(owner.getCanvasState().getKeyboardState(), juce::KeyboardComponentBase::horizontalKeyboard)
{
    setColourTranslation({{"white-note-color", juce::MidiKeyboardComponent::whiteNoteColourId},
                          {"black-note-color", juce::MidiKeyboardComponent::blackNoteColourId},
                          {"key-separator-line-color", juce::MidiKeyboardComponent::keySeparatorLineColourId},
                          {"mouse-over-color", juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId},
                          {"key-down-color", juce::MidiKeyboardComponent::keyDownOverlayColourId},
                          {"text-label-color", juce::MidiKeyboardComponent::textLabelColourId}});
    addAndMakeVisible(keyboard);
    keyboard.addComponentListener(&keysWhileSeen);
    // The listener was added after the keyboard was made visible, so the state reached by then is
    // applied once by hand.
    followKeyboardSize();
}

KeyboardItem::~KeyboardItem()
{
    // The listener is declared after the keyboard and so destroyed before it; left registered, the
    // keyboard would point to a dead object.
    keyboard.removeComponentListener(&keysWhileSeen);
}

void KeyboardItem::followKeyboardSize()
{
    // The keyboard's timer is a private base: a C-style cast reaches it. 20 Hz is the keyboard's own rate.
    auto& keyTimer = (juce::Timer&)keyboard;
    // isVisible is the keyboard's own flag and says nothing of its parents. A size of 300 by 0
    // counts as empty, so a folded keyboard is unseen.
    const bool seen = keyboard.isVisible() && !keyboard.getBounds().isEmpty();

    // A running timer is left alone: starting it again at each step of a resize would keep pushing
    // its next tick back.
    if (seen && !keyTimer.isTimerRunning())
        keyTimer.startTimerHz(20);
    else if (!seen && keyTimer.isTimerRunning())
        keyTimer.stopTimer();
}

bool KeyboardItem::isLookingForKeys() const
{
    return ((const juce::Timer&)keyboard).isTimerRunning();
}

std::unique_ptr<GuiItem> KeyboardItem::create(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<KeyboardItem>(builder, node);
}

void KeyboardItem::update()
{
    // The keyboard cannot lay out keys of no width (nor of a negative one).
    const auto width = static_cast<float>(getProperty(keyWidthId));
    // A width of 24 is kept; 0, -5, infinity or NaN gives the default of 50.
    keyboard.setKeyWidth(std::isfinite(width) && width > 0.0f ? width : defaultKeyWidth);

    keyboard.setScrollButtonWidth(scrollButtonWidth);

    const auto orientation = getProperty(orientationId).toString();
    // An empty or unknown orientation falls through to horizontal.
    keyboard.setOrientation(
        orientation == "vertical-left"    ? juce::KeyboardComponentBase::verticalKeyboardFacingLeft
        : orientation == "vertical-right" ? juce::KeyboardComponentBase::verticalKeyboardFacingRight
                                          : juce::KeyboardComponentBase::horizontalKeyboard);
}

std::vector<SettableProperty> KeyboardItem::getSettableProperties() const
{
    return {{node, keyWidthId, SettableProperty::number, {}, {}}};
}

} // namespace fenwood
