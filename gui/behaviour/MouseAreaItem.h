#pragma once

#include "gui/behaviour/NewScope.h"
#include "guikit/GuiItem.h"

#include <array>

namespace velkor
{

/** The "MouseArea" layout node: an invisible area that tracks the pointer, the button and two drag values
    (a horizontal and a vertical slider) and after every mouse event evaluates up to four expressions whose
    results go to GUI state properties. */
class MouseAreaItem : public fenwood::GuiItem, private juce::Timer
{
public:
    MouseAreaItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~MouseAreaItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &area; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    /** Evaluates the four expressions and writes their outputs, unless disabled. */
    void evaluateExpressions();

    /** The two drag values. */
    juce::Point<float> getSliderValues() const noexcept { return slider; }

private:
    void timerCallback() override;

    /** Takes the pointer position from the event; false for events of any other component. */
    bool track(const juce::MouseEvent& e);

    juce::Component area;
    std::array<juce::String, 4> expressionTexts;
    std::array<NewScope, 4> scopes;
    juce::Expression expression;
    std::array<double, 4> previousResults{};
    juce::Value enableValue;

    juce::Point<float> position, relative, downPosition, dragStart, slider;
    juce::Point<float> sensitivity{1.0f, 1.0f};
    bool isDown = false;
    bool wasClickedDown = false;
    bool wasClicked = false;
    bool wasDoubleClicked = false;
    bool isOver = false;

    JUCE_DECLARE_NON_COPYABLE(MouseAreaItem)
};

} // namespace velkor
