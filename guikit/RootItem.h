#pragma once

#include "guikit/Container.h"

namespace fenwood
{

/** The layout's top view: a container that also owns the editor's tooltip window, colours it from the
    layout, and runs the GUI state's "Undo" and "Redo" triggers for Ctrl+Z and Ctrl+Shift+Z wherever the
    keyboard focus is in the window that shows the editor (inside the layout, on a host's own control beside
    it, or nowhere), unless the focused component uses the keys itself (a text being typed). */
class RootItem : public Container
{
public:
    RootItem(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~RootItem() override;

    bool keyPressed(const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;

    /** Gives the tooltip window the root's look-and-feel (its own one when the layout names none), reads
        "tooltip-text", "tooltip-background" and "tooltip-outline" (plain colour texts) into that look's
        tooltip colours, then lets every item below recolour itself. */
    void updateColours() override;

    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }

    /** Whether the tooltip window looks for tips now: only while the mouse is over the root. */
    bool areTipsWatched() const noexcept { return tipsWatched; }

private:
    /** Hears the keys that reach the window's top component without any component below taking them. */
    struct WindowKeys : public juce::KeyListener
    {
        explicit WindowKeys(RootItem& owner) : root(owner) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return root.runUndoKey(key); }
        RootItem& root;
    };

    /** Runs "Undo" or "Redo" for their keys; false for any other key or without the trigger. */
    bool runUndoKey(const juce::KeyPress& key);

    /** A tooltip window looks for the component under the mouse every 123 ms, and its global mouse listener
        makes the desktop ask the X server where the mouse is every 100 ms: wake-ups and round trips for as
        long as the editor is open, wherever the mouse is. Both run only while the mouse is over the root; as
        the mouse leaves, a tip shown is hidden (as the window itself does when no component is under the
        mouse). */
    struct TipsWhileHovered : public juce::MouseListener
    {
        explicit TipsWhileHovered(RootItem& owner) : root(owner) {}
        void mouseEnter(const juce::MouseEvent&) override { root.watchTips(true); }
        void mouseExit(const juce::MouseEvent&) override;
        RootItem& root;
    };

    void watchTips(bool shouldWatch);

    WindowKeys windowKeys{*this};
    juce::Component::SafePointer<juce::Component> keyWindow;

    // The tooltip window's look-and-feel while the layout names none for the root.
    juce::LookAndFeel_V4 tooltipLook;
    juce::TooltipWindow tooltipWindow{this, 700};
    bool tipsWatched = true; // as the tooltip window starts
    TipsWhileHovered tipsWhileHovered{*this};

    JUCE_DECLARE_NON_COPYABLE(RootItem)
};

} // namespace fenwood
