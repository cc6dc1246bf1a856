#pragma once

#include "guikit/GuiItem.h"
#include "guikit/items/ParameterAttachment.h"

#include <memory>

namespace fenwood
{

/** A round handle on a pad, with a line through it on each axis, that the mouse drags. Its horizontal
    position drives the x parameter and its vertical position (growing upwards) the y parameter; z is 1
    while the handle or a line is held. The positions also go to three output values. A right click can
    offer every value of a parameter, and the wheel over the handle steps another one. */
class XYDragComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum ColourIds
    {
        handleColourId = 0x2002000,
        handleHotColourId = 0x2002001,
        xLineColourId = 0x2002002,
        xLineHotColourId = 0x2002003,
        yLineColourId = 0x2002004,
        yLineHotColourId = 0x2002005
    };

    XYDragComponent();
    ~XYDragComponent() override;

    /** Where the handle is drawn: x and y positions over the pad, rounded to whole pixels. */
    juce::Point<float> getHandlePosition() const;

    /** The mouse position given decides which of handle and lines are hot; then repaints. */
    void updateHotState(juce::Point<float> position);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;

    /** The menu that a right click shows: one item per value text of the right-click parameter (ids from
        1), the current one ticked. Empty without a parameter. */
    juce::PopupMenu createRightClickMenu() const;

    /** What picking item (id) of that menu does: the parameter takes the range's start plus (id - 1)
        intervals, inside a gesture. 0 (dismissed) does nothing. */
    void rightClickMenuItemChosen(int itemId);

    bool isHandleHot() const noexcept { return handleHot; }
    bool isXLineHot() const noexcept { return xLineHot; }
    bool isYLineHot() const noexcept { return yLineHot; }

    /** Which lines are drawn and can be grabbed: the vertical one marks x, the horizontal one y. */
    void setLinesShown(bool xLine, bool yLine);
    bool isXLineShown() const noexcept { return xLineShown; }
    bool isYLineShown() const noexcept { return yLineShown; }

    void setRadius(float newRadius);
    float getRadius() const noexcept { return radius; }
    void setSenseFactor(float newSenseFactor) { senseFactor = newSenseFactor; }
    float getSenseFactor() const noexcept { return senseFactor; }
    void setJumpToClick(bool shouldJump) { jumpToClick = shouldJump; }
    bool getJumpToClick() const noexcept { return jumpToClick; }

    void setWheelParameter(juce::RangedAudioParameter* parameter) { wheelParameter = parameter; }
    juce::RangedAudioParameter* getWheelParameter() const noexcept { return wheelParameter; }
    void setRightClickParameter(juce::RangedAudioParameter* parameter) { rightClickParameter = parameter; }
    juce::RangedAudioParameter* getRightClickParameter() const noexcept { return rightClickParameter; }

    ParameterAttachment<float> xAttachment, yAttachment, zAttachment;

    /** Written by the mouse: x and y positions (not limited to the pad) and the held state. */
    juce::Value xOutput, yOutput, zOutput;

private:
    bool hitsHandle(juce::Point<float> position) const;
    bool hitsXLine(juce::Point<float> position) const;
    bool hitsYLine(juce::Point<float> position) const;
    bool anythingHot() const noexcept { return handleHot || xLineHot || yLineHot; }

    /** With a parameter, sets it (limited to 0..1, notifying the host); otherwise the attachment takes the
        position itself. */
    static void setAxis(ParameterAttachment<float>& axis, float position);
    static void beginGesture(ParameterAttachment<float>& axis);
    static void endGesture(ParameterAttachment<float>& axis);

    bool handleHot = false;
    bool xLineHot = false;
    bool yLineHot = false;
    bool xLineShown = true;
    bool yLineShown = true;
    juce::RangedAudioParameter* wheelParameter = nullptr;
    juce::RangedAudioParameter* rightClickParameter = nullptr;
    bool jumpToClick = false;
    float radius = 4.0f;
    float senseFactor = 2.0f;

    JUCE_DECLARE_NON_COPYABLE(XYDragComponent)
};

/** The layout node type "XYDragComponent": an XY pad bound to up to three parameters ("parameter-x", "-y",
    "-z"), whose positions also go into GUI state properties, plainly and inverted, limited to 0..1. */
class XYDraggerItem : public GuiItem
{
public:
    XYDraggerItem(CanvasGUIBuilder& builder, const juce::ValueTree& node);
    ~XYDraggerItem() override;

    /** The builder's factory for "XYDragComponent". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &pad; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;
    void valueChanged(juce::Value& value) override;

    XYDragComponent& getPad() noexcept { return pad; }

private:
    XYDragComponent pad;
    juce::Value itemX, itemY, itemZ;

    JUCE_DECLARE_NON_COPYABLE(XYDraggerItem)
};

} // namespace fenwood
