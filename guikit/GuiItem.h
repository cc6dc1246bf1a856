#pragma once

#include "guikit/ChangeChain.h"
#include "guikit/HeldComponentOpacity.h"
#include "guikit/ItemDecoration.h"
#include "guikit/SettableProperty.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace fenwood
{

class CanvasGUIBuilder;
class CanvasGUIState;

/** Base of every layout item: a component made from one layout node. It reads the node's properties
    through the style sheet, decorates itself, places and transforms the component it wraps, binds GUI
    state values to its visibility, transform and opacity, follows edits of its node and of the current
    style's classes, and takes "dragCC:" drops for MIDI learn. Message thread only. */
class GuiItem : public juce::Component,
                public juce::Value::Listener,
                public juce::ValueTree::Listener,
                public juce::DragAndDropTarget
{
public:
    /** A "pos-..." value: pixels when absolute, otherwise a percentage of the parent's content area. */
    struct PositionValue
    {
        bool absolute = true;
        double value = 0.0;
    };

    /** The farthest, in pixels either way, that an item's place or size in a "contents" area reaches: a
        larger or infinite layout number is held to it, and one that is no number counts as 0. JUCE adds
        the positions of nested components up in ints; at the deepest nesting a layout may have
        (OutsideXml::maxDepth, 256 levels) those sums stay well within range. */
    static constexpr int farthestPosition = 1 << 22;

    GuiItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~GuiItem() override;

    /** The component the item shows; null for containers. */
    virtual juce::Component* getWrappedComponent() = 0;

    /** Re-reads the item type's own properties. */
    virtual void update() = 0;

    /** The decoration's colours, then the colour translation onto the wrapped component. */
    virtual void updateColours();

    virtual std::vector<SettableProperty> getSettableProperties() const { return {}; }
    virtual juce::String getControlledParameterID() { return {}; }

    /** This item when its node's own "id" equals the text. */
    virtual GuiItem* findGuiItemWithId(const juce::String& id);
    virtual bool isContainer() const { return false; }
    virtual void createSubComponents() {}
    virtual void updateLayout() { resized(); }

    /** A child read its own node again: its place, size or tab may have changed. */
    virtual void childReadItsNode() { updateLayout(); }

    /** This item when the node is its own. */
    virtual GuiItem* findGuiItem(const juce::ValueTree& node);

    CanvasGUIState& getCanvasState();

    /** The property's value for the item's node as the style sheet resolves it. */
    juce::var getProperty(const juce::Identifier& name) const;

    /** Replaces the {property name, colour id} pairs; the list passed in is left empty. */
    void setColourTranslation(std::vector<std::pair<juce::String, int>> translation);

    /** Re-reads everything of the item from its node. */
    void updateInternal();

    /** Applies scale, rotation, position offset and opacity (layout values plus bound state values). */
    void updateTransform();

    /** Binds the visibility and the seven animation values to the GUI state properties named by the
        "...-value" properties and "visibility". */
    void bindAnimationValues();

    /** Shows or hides the item by its bound visibility state when the layout gives "visibility". */
    void applyVisibility();

    /** The item's bounds inside a "contents" area. */
    juce::Rectangle<int> getPositionBounds(juce::Rectangle<int> area);

    const juce::ValueTree& getNode() const noexcept { return node; }
    const ItemDecoration& getDecoration() const noexcept { return decoration; }
    juce::FlexItem& getFlexSettings() noexcept { return flexSettings; }
    const juce::String& getDropHighlightName() const noexcept { return dropHighlightName; }

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    /** Decides again whether the item is opaque, and, when it turns half-transparent or whole again,
        whether the items inside it are. */
    void alphaChanged() override;

    /** Opaque again only when the item's new ancestors draw it at full alpha. */
    void parentHierarchyChanged() override;

    void valueChanged(juce::Value& value) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged(juce::ValueTree& tree) override;

    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

protected:
    CanvasGUIBuilder& builder;
    juce::ValueTree node;
    ItemDecoration decoration;
    juce::FlexItem flexSettings;
    std::vector<std::pair<juce::String, int>> colourTranslation;
    float subPixelRemainder[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    juce::Value visibilityValue{juce::var(true)};
    juce::Value scaleValue{juce::var(1.0)};
    juce::Value widthScaleValue{juce::var(1.0)};
    juce::Value heightScaleValue{juce::var(1.0)};
    juce::Value horizontalPositionValue{juce::var(0.0)};
    juce::Value verticalPositionValue{juce::var(0.0)};
    juce::Value rotateValue{juce::var(0.0)};
    juce::Value opacityValue{juce::var(0.0)};
    juce::String dropHighlightName;
    PositionValue positionSpec[4];

    /** Marks the item opaque when its decoration, as it now paints, leaves no pixel of it see-through and
        nothing blends it with what lies beneath it (see isDrawnAtFullAlpha); blended, none of the
        components it holds hides anything either (see HeldComponentOpacity). Decided again whenever the
        decoration is read, its colours alone included, and whenever its alpha, an ancestor's alpha, a
        look-and-feel around it or its place in the component tree changes. */
    virtual void decideOpaque();

    /** Whether the item and every component around it are drawn at full alpha. JUCE paints nothing of
        a component's earlier siblings where an opaque one lies, nor of its ancestors where an opaque one
        inside a child lies, whatever alpha it or a component around it is drawn with: marked opaque, a
        half-transparent item, or an item in a half-transparent container, would show over nothing. */
    bool isDrawnAtFullAlpha() const;

    /** Cleared while an item reads again only its own node (after a change of one of the node's own
        properties, which no other node inherits): a container then leaves its children as they are. */
    bool updateReachesChildren = true;

private:
    juce::Value* animationValues[7] = {
        &scaleValue,  &widthScaleValue, &heightScaleValue, &horizontalPositionValue, &verticalPositionValue,
        &rotateValue, &opacityValue};

    // The style tree as it was when the item registered with it: the item leaves exactly this tree, even
    // after the builder has selected another style.
    juce::ValueTree styleTree;

    void readFlexSettings();
    void readPositionSpec();

    /** Decides again whether each item inside the component is opaque. */
    static void decideOpaqueWithin(juce::Component& component);

    // Whether the item itself was drawn at full alpha when the items inside it last decided.
    bool fullAlpha = true;

    HeldComponentOpacity heldOpacity{*this};

    bool isBound(juce::Value& value, juce::Value& member) const;

    /** Whether the tree is one of the style classes that the item's node names, or lies in one. */
    bool isOneOfMyClasses(const juce::ValueTree& tree) const;

    /** Reads the item again as one change of its node or of one of its style classes asks for. */
    void followPropertyChange(const juce::ValueTree& tree, const juce::Identifier& property);

    // Set while the item follows a change; changes that arrive meanwhile (made by its own reading, or by
    // items that its reading changed in turn) wait here and are followed after it, each as the link of the
    // chain of changes that made it.
    struct WaitingChange
    {
        juce::ValueTree tree;
        juce::Identifier property;
        ChangeChain::Cause cause;
    };

    bool followingChange = false;
    std::vector<WaitingChange> waitingChanges;

    JUCE_DECLARE_NON_COPYABLE(GuiItem)
};

} // namespace fenwood
