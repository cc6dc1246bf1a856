#pragma once

#include "guikit/ChangeChain.h"
#include "guikit/GuiItem.h"

namespace velkor
{

/** The invisible "GuiProperty" layout node: drives one attribute of the layout node whose "id" is its
    "ID" from a GUI state property, optionally mapped into a range or written as a percentage. The item
    of the target node follows its node, so the layout changes live. */
class GuiPropertyItem : public fenwood::GuiItem
{
public:
    GuiPropertyItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~GuiPropertyItem() override;

    static std::unique_ptr<fenwood::GuiItem> create(fenwood::CanvasGUIBuilder& builder,
                                                    const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &content; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    void valueChanged(juce::Value& value) override;

    /** Binds the target to the attribute of the last node, depth first from this one, whose "id" is the
        "ID" text and which already has the attribute. */
    void bindTarget(const juce::ValueTree& tree);

    /** Writes x to the target: the entry of the value list at round(x) (an empty text outside it) when
        the list has entries; else as text followed by "%" with "percent", else as a number. */
    void applyValue(float x);

    /** The texts written in place of numbers: the lines of the embedded text that "value-file" names,
        read at every update; empty without one. */
    const juce::StringArray& getValueList() const noexcept { return valueList; }

private:
    /** The source's value, mapped into "range-min" .. "range-max" when a lower end is given. */
    float mappedSourceValue() const;

    juce::Component content;
    juce::Value sourceValue;
    fenwood::ChangeChain::Watch sourceWatch;
    juce::Value targetValue;
    juce::Value enableValue;
    juce::String targetId;
    juce::Identifier targetProperty;
    juce::StringArray valueList;

    JUCE_DECLARE_NON_COPYABLE(GuiPropertyItem)
};

} // namespace velkor
