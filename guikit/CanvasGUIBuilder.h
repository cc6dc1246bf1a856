#pragma once

#include "guikit/CanvasGUIState.h"
#include "guikit/RadioButtonHandler.h"
#include "guikit/Stylesheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace fenwood
{

class GuiItem;
class RootItem;

/** Turns the layout tree of a GUI state into items: it keeps the item factories by node type name, owns
    the style sheet (and through it the named look-and-feels) and the undo history of its own changes to
    the layout tree. One per open editor; message thread only. */
class CanvasGUIBuilder : public juce::ChangeListener,
                         public juce::ValueTree::Listener,
                         private juce::AsyncUpdater
{
public:
    /** While one lives, a rebuild asked for outside a build does not run at once: it runs from the message
        loop once the last one has gone. An item holds one while its own code may change the layout (while
        it reads its node, or writes a layout node from a handler), so that a rebuild cannot destroy it in
        the middle of its own call. */
    class ScopedRebuildDeferral
    {
    public:
        explicit ScopedRebuildDeferral(CanvasGUIBuilder& builder);
        ~ScopedRebuildDeferral();

    private:
        CanvasGUIBuilder& owner;

        JUCE_DECLARE_NON_COPYABLE(ScopedRebuildDeferral)
    };

    /** Makes a new item for the builder and a layout node. */
    using Factory = std::unique_ptr<GuiItem> (*)(CanvasGUIBuilder& builder, const juce::ValueTree& node);

    /** Fills a combo box with the allowed values of a choice property. */
    using MenuFiller = std::function<void(juce::ComboBox&)>;

    /** Selects the layout's style at once (adding the default style to a layout without one) and follows
        the layout tree. */
    explicit CanvasGUIBuilder(CanvasGUIState& state);
    ~CanvasGUIBuilder() override;

    /** Stores the factory under the exact type name unless the name is taken: the first one stays. */
    void registerFactory(const juce::Identifier& name, Factory factory);

    /** The factory registered under the exact type name, or null. */
    Factory getFactory(const juce::Identifier& name) const;

    /** Hands the look-and-feel to the style sheet; a name already taken keeps its first look-and-feel and
        the new one is destroyed. */
    void registerLookAndFeel(const juce::String& name, std::unique_ptr<juce::LookAndFeel> lookAndFeel);

    /** Registers the kit's stock item types, one table in this order: "ComboBox", "TextButton",
        "ToggleButton", "Label", "MidiLearn". Names already taken keep their first factory. */
    void registerJUCEFactories();

    /** Registers the kit's six look-and-feels, one new instance each, in this order: "LookAndFeel_V1"
        (JUCE's own), "LookAndFeel_V2", "LookAndFeel_V3", "LookAndFeel_V4", "FenwoodFinest" (the look of
        items that name none) and "Skeuomorphic". Names already taken keep their first look-and-feel. */
    void registerJUCELookAndFeels();

    /** Selects the style: "Styles" (made when missing, with the default style when empty), then the style
        named by its "selected" or else its first one; then palette, classes and size window. Every change
        to the layout tree goes through the builder's undo manager. */
    void updateStylesheet();

    juce::var getStyleProperty(const juce::Identifier& name, const juce::ValueTree& node) const
    {
        return stylesheet->getStyleProperty(name, node);
    }

    Stylesheet& getStylesheet() noexcept { return *stylesheet; }
    CanvasGUIState& getCanvasState() noexcept { return canvasState; }
    RadioButtonManager& getRadioButtonManager() noexcept { return radioButtons; }
    juce::UndoManager& getUndoManager() noexcept { return undo; }

    //==================================================================================================
    // Menu fillers for choice properties. The ones without arguments refer to this builder and must not
    // outlive it.

    /** Adds the texts as items 1 to n, in order. */
    static MenuFiller createChoicesMenuLambda(juce::StringArray choices);

    /** Replaces the menu with the GUI state's parameter menu. */
    MenuFiller createParameterMenuLambda();

    /** Adds one sub-menu per group of GUI state properties, one entry per property and "New property". */
    MenuFiller createPropertiesMenuLambda();

    /** Replaces the menu with one item per named trigger, in id order. */
    MenuFiller createTriggerMenuLambda();

    /** Adds the ids of the GUI state's objects that are a T, as items 1 to n in store order. */
    template <typename T>
    MenuFiller createObjectsMenuLambda()
    {
        return [this](juce::ComboBox& comboBox)
        {
            int itemId = 1;

            for (auto& id : canvasState.getObjectIDsForType<T>())
                comboBox.addItem(id.toString(), itemId++);
        };
    }

    //==================================================================================================
    // The item tree

    /** Makes the item of a layout node: the root item for the layout's own "View", a container for any
        other "View" (both updated and given their children), else the factory's item, updated unless
        asked to skip. Null for a type without a factory. */
    std::unique_ptr<GuiItem> createGuiItem(const juce::ValueTree& node, bool skipUpdate = false);

    /** The component that hosts the root item; held weakly. */
    void setParentComponent(juce::Component* component);

    /** Rebuilds the whole item tree into the parent; the old tree goes only after the new one exists.
        Does nothing without a parent. Asked for during a build, the rebuild follows that build; asked for
        while a rebuild deferral lives, it runs from the message loop after the last deferral has gone. */
    void createGUI();

    /** Whether a rebuild waits for the message loop. */
    bool isRebuildWaiting() const noexcept { return rebuildWaiting; }

    /** The editor's content bounds: restyles when the size leaves the style sheet's valid window, then
        lays the root item out. Does nothing without a parent. */
    void updateLayout(juce::Rectangle<int> bounds);

    /** The root item's tooltip window, or null before the first rebuild. Changes with every rebuild. */
    juce::TooltipWindow* getTooltipWindow() noexcept;

    RootItem* getRootItem() noexcept { return root.get(); }

    /** A style class changed its active state: restyles and lays out the root item, if any, as the link
        after the one that switched the class. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** A new layout replaced the GUI tree: rebuilds. */
    void valueTreeRedirected(juce::ValueTree& tree) override;

private:
    juce::UndoManager undo{30000, 30};
    std::unique_ptr<Stylesheet> stylesheet;
    juce::Component::SafePointer<juce::Component> parent;
    CanvasGUIState& canvasState;
    RadioButtonManager radioButtons;
    std::unique_ptr<RootItem> root;
    std::map<juce::Identifier, Factory, IdentifierTextOrder> factories;

    // Set while createGUI builds; a rebuild asked for meanwhile follows it, up to the most in a row.
    static constexpr int maxBuildsInARow = 8;
    bool building = false;
    bool buildAgain = false;

    // The rebuild deferrals alive, and whether a rebuild was asked for while one was; the latest link of a
    // chain of changes that asked for it (outside any: none did).
    int rebuildDeferrals = 0;
    bool rebuildWaiting = false;
    ChangeChain::Cause rebuildCause;

    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE(CanvasGUIBuilder)
};

} // namespace fenwood
