#pragma once

#include "guikit/GuiItem.h"

namespace fenwood
{

/** A "ListBox" layout node: a list box whose rows come from a list-box model stored in the GUI state
    under the id that the node's own "list-box-model" names. The item listens to the current model's
    change broadcaster, when it has one, and refreshes the rows on each change. The model is borrowed
    from the GUI state, which outlives the item. Message thread only. */
class ListBoxItem : public GuiItem, public juce::ChangeListener
{
public:
    ListBoxItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~ListBoxItem() override;

    /** The builder's factory for "ListBox". */
    static std::unique_ptr<GuiItem> create(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    juce::Component* getWrappedComponent() override { return &listBox; }
    void update() override;
    std::vector<SettableProperty> getSettableProperties() const override;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    juce::ListBox& getListBox() noexcept { return listBox; }

private:
    void stopListening();

    juce::ListBox listBox{{}, nullptr};

    JUCE_DECLARE_NON_COPYABLE(ListBoxItem)
};

} // namespace fenwood
