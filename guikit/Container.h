#pragma once

#include "guikit/FrameTimer.h"
#include "guikit/GuiItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace fenwood
{

class CanvasPlotComponent;

/** A nested view of the layout: an item without a component of its own that holds the items of its
    child nodes and lays them out as a flex box, at their own positions ("contents") or as tabs, inside a
    scrollable viewport. A GUI state property or a parameter can pick the tab, another can hide the whole
    container. While a direct child shows a plot, a timer repaints the children whenever one of those
    plots' sources has newer data than the plot last drew. Message thread only. */
class Container : public GuiItem, public juce::ChangeListener, public FrameTimer
{
public:
    /** The viewport that shows the container's children; it paints the container's decoration lined up
        with the container's own painting. */
    class Scroller : public juce::Viewport
    {
    public:
        explicit Scroller(Container& owner) : container(owner) {}
        void paint(juce::Graphics& g) override;

        juce::Colour backgroundColour{0x00000000};

    private:
        Container& container;
    };

    /** The most child nodes that a layout read from outside may give one node. A flex box lays out its
        items with a table of item count squared pointers (JUCE's FlexBox reserves it at every layout, and
        a failed reservation crashes the host) and may walk a line once per item: at this bound that is
        8 MB and about a million steps per layout. Real layouts give a view tens of items at most. */
    static constexpr int maxChildren = 1024;

    Container(CanvasGUIBuilder& builder, juce::ValueTree node);
    ~Container() override;

    juce::Component* getWrappedComponent() override { return nullptr; }
    void update() override;
    void updateColours() override;
    void decideOpaque() override;
    GuiItem* findGuiItemWithId(const juce::String& id) override;
    bool isContainer() const override { return true; }
    void createSubComponents() override;
    void updateLayout() override;
    void childReadItsNode() override;
    GuiItem* findGuiItem(const juce::ValueTree& node) override;

    void resized() override;
    void valueChanged(juce::Value& value) override;

    /** A click on the tab bar. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    /** The plot refresh tick: one repaint of the children when a plot's source has newer data. */
    /** Whether a component and its parents up to the viewed content are visible. */
    bool isVisibleWithin(const juce::Component& component) const;
    void timerCallback() override;

    int getRefreshRate() const noexcept { return refreshRateHz; }
    int getNumRefreshedPlots() const noexcept { return (int)plotComponents.size(); }

    /** 0 contents, 1 flexbox, 2 tabbed. */
    int getDisplayMode() const noexcept { return displayMode; }
    int getScrollMode() const noexcept { return scrollMode; }
    int getTabHeight() const noexcept { return tabHeight; }
    juce::TabbedButtonBar* getTabBar() noexcept { return tabBar.get(); }
    Scroller& getScroller() noexcept { return scroller; }
    juce::Component& getViewedContent() noexcept { return viewedContent; }
    const std::vector<std::unique_ptr<GuiItem>>& getChildren() const noexcept { return children; }

protected:
    juce::Value tabSelectedValue{juce::var(0)};
    int tabHeight = 30;
    int refreshRateHz = 30;
    int displayMode = 1;
    juce::FlexBox flexBox;
    int scrollMode = 0;
    juce::Value containerVisibility{juce::var(true)};
    bool visibilityGiven = false;

    // Declared before what it shows, so that the viewport goes first.
    juce::Component viewedContent;
    Scroller scroller{*this};
    std::unique_ptr<juce::TabbedButtonBar> tabBar;
    std::vector<std::unique_ptr<GuiItem>> children;
    std::vector<juce::Component::SafePointer<CanvasPlotComponent>> plotComponents;
    std::unique_ptr<juce::ParameterAttachment> tabParameterAttachment;

private:
    /** Destroys the child items, the last made first. */
    void removeChildren();
    void restartPlotRefresh();
    void buildTabBar();
    void updateTabVisibility();
    void tabParameterChanged(float value);

    JUCE_DECLARE_NON_COPYABLE(Container)
};

} // namespace fenwood
