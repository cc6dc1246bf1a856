/*
 * Turns a layout node and its child nodes into a view inside a viewport, placed as a flex box, at
 * the children's own positions, or as tabs. update() reads the node's properties into fields, and
 * updateLayout() turns those fields into bounds; it does nothing until createSubComponents() has
 * made the children. Tab clicks, a parameter and a state property all meet in tabSelectedValue,
 * from which updateTabVisibility() decides which child shows. Separately, a timer compares each
 * plot's data time with its source's and repaints the content when one is behind.
 */
#include "guikit/Container.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/items/PlotItem.h"

#include <cmath>

namespace fenwood
{

namespace
{
namespace ids
{
// Kept for the life of the program: making an Identifier looks its text up in JUCE's string pool,
// while comparing two finished ones only compares pointers.
const juce::Identifier id("id");
const juce::Identifier flexDirection("flex-direction");
const juce::Identifier flexWrap("flex-wrap");
const juce::Identifier flexAlignContent("flex-align-content");
const juce::Identifier flexAlignItems("flex-align-items");
const juce::Identifier flexJustifyContent("flex-justify-content");
const juce::Identifier focusContainer("focus-container");
const juce::Identifier title("title");
const juce::Identifier display("display");
const juce::Identifier tabHeight("tab-height");
const juce::Identifier tabSelected("tab-selected");
const juce::Identifier repaintHz("repaint-hz");
const juce::Identifier scrollMode("scroll-mode");
const juce::Identifier visibility("visibility");
const juce::Identifier viewAspect("view-aspect");
const juce::Identifier viewJustification("view-justification");
const juce::Identifier passMouseClicks("pass-mouse-clicks");
const juce::Identifier parameter("parameter");
} // namespace ids
} // namespace

void Container::Scroller::paint(juce::Graphics& g)
{
    // For a viewport placed at the content bounds, drawing the whole box from minus the content's
    // origin makes the two paintings meet. With content at (10, 5) the box starts at (-10, -5)
    // here, at the container's full size.
    const auto content = container.decoration.getClientBounds(container.getLocalBounds()).first;
    container.decoration.paint(
        g, {-content.getX(), -content.getY(), container.getWidth(), container.getHeight()});
}

Container::Container(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode)), FrameTimer(static_cast<juce::Component&>(*this))
{
    // Until update() points them at state properties, both values hold their own defaults: tab 0
    // and visible.
    tabSelectedValue.addListener(this);
    containerVisibility.addListener(this);
    addAndMakeVisible(scroller);
    // The false keeps ownership here: viewedContent is a member, so the viewport must not delete
    // it.
    scroller.setViewedComponent(&viewedContent, false);
}

Container::~Container()
{
    // Whatever can call back into this object is cut off before the things those calls use are
    // destroyed. The attachment's callback captures this and touches the tab bar and the children,
    // so it goes before both, and the viewport lets go of its content last.
    tabSelectedValue.removeListener(this);
    containerVisibility.removeListener(this);
    stopTimer();
    tabParameterAttachment.reset();
    plotComponents.clear();
    removeChildren();
    tabBar.reset();
    scroller.setViewedComponent(nullptr, false);
}

//======================================================================================================
void Container::update()
{
    using FB = juce::FlexBox;
    // Starts from JUCE's defaults so that nothing from an earlier reading survives. The items are
    // not set here; updateLayout() fills them in.
    flexBox = FB();

    // In this and the five lookups below, a missing or unknown word falls through to the last
    // branch. The words must match exactly: flex-align-items knows "start", so "flex-start" ends
    // up as stretch.
    const auto direction = getProperty(ids::flexDirection).toString();
    flexBox.flexDirection = direction == "row-reverse"      ? FB::Direction::rowReverse
                            : direction == "column"         ? FB::Direction::column
                            : direction == "column-reverse" ? FB::Direction::columnReverse
                                                            : FB::Direction::row;

    const auto wrap = getProperty(ids::flexWrap).toString();
    flexBox.flexWrap = wrap == "wrap"           ? FB::Wrap::wrap
                       : wrap == "wrap-reverse" ? FB::Wrap::wrapReverse
                                                : FB::Wrap::noWrap;

    const auto alignContent = getProperty(ids::flexAlignContent).toString();
    flexBox.alignContent = alignContent == "start"           ? FB::AlignContent::flexStart
                           : alignContent == "end"           ? FB::AlignContent::flexEnd
                           : alignContent == "center"        ? FB::AlignContent::center
                           : alignContent == "space-between" ? FB::AlignContent::spaceBetween
                           : alignContent == "space-around"  ? FB::AlignContent::spaceAround
                                                             : FB::AlignContent::stretch;

    const auto alignItems = getProperty(ids::flexAlignItems).toString();
    flexBox.alignItems = alignItems == "start"    ? FB::AlignItems::flexStart
                         : alignItems == "end"    ? FB::AlignItems::flexEnd
                         : alignItems == "center" ? FB::AlignItems::center
                                                  : FB::AlignItems::stretch;

    const auto justify = getProperty(ids::flexJustifyContent).toString();
    flexBox.justifyContent = justify == "end"             ? FB::JustifyContent::flexEnd
                             : justify == "center"        ? FB::JustifyContent::center
                             : justify == "space-between" ? FB::JustifyContent::spaceBetween
                             : justify == "space-around"  ? FB::JustifyContent::spaceAround
                                                          : FB::JustifyContent::flexStart;

    const auto focus = getProperty(ids::focusContainer).toString();
    setFocusContainerType(focus == "focus-container"            ? FocusContainerType::focusContainer
                          : focus == "focus-keyboard-container" ? FocusContainerType::keyboardFocusContainer
                                                                : FocusContainerType::none);

    // The children read their nodes first because the tab bar and the layout below ask them for
    // captions, colours and flex settings.
    if (updateReachesChildren)
        for (auto& child : children)
            child->updateInternal();

    setTitle(getProperty(ids::title).toString());

    const auto display = getProperty(ids::display).toString();
    // Anything other than "contents" or "tabbed", a missing value included, gives the flex box.
    displayMode = display == "contents" ? 0 : display == "tabbed" ? 2 : 1;

    if (displayMode == 2)
    {
        // Also called from updateLayout(), but that returns early when there are no children, so
        // this call is what gives an empty tabbed container its bar.
        buildTabBar();
    }
    else
    {
        tabBar.reset();

        // Shown again, except those whose visibility state says otherwise: a restyle that leaves their
        // bounds alone would not hide them again.
        for (auto& child : children)
        {
            child->setVisible(true);
            child->applyVisibility();
        }
    }

    updateLayout();

    const auto height = getProperty(ids::tabHeight).toString();
    // A text that does not start with a number reads as 0, which leaves the bar without height.
    tabHeight = height.isEmpty() ? 30 : height.getIntValue();

    if (const auto path = getProperty(ids::tabSelected).toString(); path.isNotEmpty())
    {
        tabSelectedValue.referTo(getCanvasState().getPropertyAsValue(path));
        // Writes the selection back as an int, so the shared property holds a number from here on:
        // the text "2" becomes 2, and a value that was never set becomes 0, the first tab.
        tabSelectedValue = static_cast<int>(tabSelectedValue.getValue());
    }

    if (const auto rate = getProperty(ids::repaintHz).toString(); rate.isNotEmpty())
    {
        refreshRateHz = rate.getIntValue();
        // The interval is fixed when the timer starts, so a new rate needs a restart. A rate of 0
        // or less leaves the timer stopped.
        restartPlotRefresh();
    }

    if (const auto mode = getProperty(ids::scrollMode).toString(); mode.isNotEmpty())
    {
        // Unlike the lookups above, an unknown word keeps the mode already in force. The layout
        // runs again because the mode decides both the bars and the size of the content.
        scrollMode = mode == "no-scroll"           ? 0
                     : mode == "scroll-horizontal" ? 1
                     : mode == "scroll-vertical"   ? 2
                     : mode == "scroll"            ? 3
                                                   : scrollMode;
        updateLayout();
    }

    if (const auto path = getProperty(ids::visibility); !path.isVoid())
    {
        // Moving a Value to another source calls its listeners at once, so valueChanged() applies
        // the property's visibility here without waiting for a later change.
        containerVisibility.referTo(getCanvasState().getPropertyAsValue(path.toString()));
        visibilityGiven = true;
    }
    else
    {
        visibilityGiven = false;
    }
}

void Container::removeChildren()
{
    // The last made goes first: each item then leaves the end of this component's child list, of the
    // timer queue and of the style tree's listeners, so that thousands of items go without the rest of
    // them being moved down for each.
    while (!children.empty())
        children.pop_back();
}

void Container::createSubComponents()
{
    // The old items go before new ones are made, so calling this again replaces the children
    // instead of adding to them.
    removeChildren();

    for (const auto& childNode : node)
    {
        // A node for which the builder returns no item is skipped. Tab indices therefore count the
        // items made, not the child nodes: if the second of three nodes gives nothing, the third
        // becomes tab 1.
        if (auto item = builder.createGuiItem(childNode))
        {
            viewedContent.addAndMakeVisible(*item);
            children.push_back(std::move(item));
        }
    }

    updateLayout();
    // The plot list still refers to the items just replaced, so it has to be collected again.
    restartPlotRefresh();
}

void Container::restartPlotRefresh()
{
    // Only direct children are searched; a nested container looks after its own plots. The list
    // holds safe pointers, which turn null if a plot is deleted.
    stopTimer();
    plotComponents.clear();

    for (auto& child : children)
        if (auto* plot = dynamic_cast<CanvasPlotComponent*>(child->getWrappedComponent()))
            plotComponents.emplace_back(plot);

    // Integer division gives 33 ms for 30 Hz. Above 1000 Hz it would give 0, hence the lower limit
    // of 1 ms.
    if (!plotComponents.empty() && refreshRateHz > 0)
        startTimer(std::max(1, 1000 / refreshRateHz));
}

bool Container::isVisibleWithin(const juce::Component& component) const
{
    // Stops below viewedContent, so the visibility of the content and of the container itself is
    // not looked at. A plot inside an unselected tab fails here because its item is hidden.
    for (auto* c = &component; c != nullptr && c != &viewedContent; c = c->getParentComponent())
        if (!c->isVisible())
            return false;

    return true;
}

void Container::timerCallback()
{
    // However many plots have news, the content is repainted once per tick. Nothing is marked as
    // seen here: a plot counts as behind on every tick until its own update time catches up with
    // its source's.
    bool newData = false;

    for (auto& plot : plotComponents)
    {
        // A plot in a hidden item draws nothing, so its news ask for no repaint (it paints once it is shown).
        if (plot == nullptr || !isVisibleWithin(*plot))
            continue;

        if (auto* source = plot->getPlotSource();
            source != nullptr && source->lastDataUpdate.load() > plot->getLastDataUpdate())
        {
            newData = true;

            // A plot buffered to an image keeps drawing its cached picture when only its parent repaints.
            if (plot->getCachedComponentImage() != nullptr)
                plot->repaint();
        }
    }

    if (newData)
        viewedContent.repaint();
}

void Container::updateLayout()
{
    // Without children the viewport's bounds, the tab bar and the parameter attachment all stay as
    // they were.
    if (children.empty())
        return;

    scroller.backgroundColour = decoration.backgroundColour;
    decideOpaque();

    if (displayMode != 2)
        tabBar.reset();

    const auto content = decoration.getClientBounds(getLocalBounds()).first;
    scroller.setBounds(content);
    // The first argument is the vertical bar and the second the horizontal one: mode 2 shows the
    // former, mode 1 the latter, mode 3 both.
    scroller.setScrollBarsShown(scrollMode == 2 || scrollMode == 3, scrollMode == 1 || scrollMode == 3);

    auto area = scroller.getLocalBounds();

    if (displayMode == 2)
    {
        const auto aspect = static_cast<float>(getProperty(ids::viewAspect));

        // Keeps both divisions below defined. A missing view-aspect reads as 0 and leaves the
        // viewport filling the content.
        if (aspect != 0.0f && std::isfinite(aspect) && content.getWidth() > 0)
        {
            const auto w = static_cast<float>(scroller.getWidth());
            const auto h = static_cast<float>(scroller.getHeight());
            const float m = 1.0f / aspect;
            const float t = static_cast<float>(content.getHeight()) / static_cast<float>(content.getWidth());
            const auto cw = static_cast<float>(content.getWidth());
            const auto ch = static_cast<float>(content.getHeight());
            const auto justification = getProperty(ids::viewJustification).toString();
            // True when the content is at least as tall as the view needs at full width. With
            // aspect 2, m is 0.5: content of 400 by 400 has t = 1, so the view takes the full
            // width and becomes 400 by 200. Content of 400 by 100 has t = 0.25, so the height
            // decides and the view becomes 200 by 100.
            const bool wide = t >= m;

            const auto toInt = [](float v) { return static_cast<int>(v); };

            if (justification == "left")
                scroller.setBounds(
                    wide ? juce::Rectangle<int>(0, toInt((ch - m * w) / 2), toInt(w), toInt(m * w))
                         : juce::Rectangle<int>(0, 0, toInt(h * aspect), toInt(h)));
            else if (justification == "right")
                scroller.setBounds(
                    wide
                        ? juce::Rectangle<int>(toInt(cw - w), toInt((ch - m * w) / 2), toInt(w), toInt(m * w))
                        : juce::Rectangle<int>(toInt(cw - h * aspect), 0, toInt(h * aspect), toInt(h)));
            else
                scroller.setSize(wide ? toInt(w) : toInt(h * aspect), wide ? toInt(m * w) : toInt(h));

            // The viewport has just changed size, so the area measured before no longer holds.
            area = scroller.getLocalBounds();
        }

        viewedContent.setBounds(area);
        // May replace the bar, so it has to come before the bar is given its bounds.
        buildTabBar();
        // removeFromTop() also shrinks area: with a height of 200 and tabs of 30, the children
        // below get the remaining 170. The bar never takes more than there is.
        tabBar->setBounds(area.removeFromTop(juce::jmin(tabHeight, area.getHeight())));

        for (auto& child : children)
            child->setBounds(area);
    }
    else if (displayMode == 1)
    {
        // The flex box keeps its items between layouts, so without this each pass would add every
        // child again.
        flexBox.items.clearQuick();

        for (auto& child : children)
            flexBox.items.add(child->getFlexSettings());

        flexBox.performLayout(area);
        auto used = area;

        if (scrollMode != 0)
        {
            // The first pass has laid the children out in the visible area; the union with their
            // bounds shows how far they overflow it. Children less than a pixel wide or high do
            // not count.
            juce::Rectangle<int> united = area.isEmpty() ? juce::Rectangle<int>() : area;

            for (auto& child : children)
                if (child->getWidth() >= 1 && child->getHeight() >= 1)
                    united = united.isEmpty() ? child->getBounds() : united.getUnion(child->getBounds());

            viewedContent.setBounds(united);
            const int thickness = scroller.getScrollBarThickness();

            // With a single scroll direction, room is left for the bar across it, whether or not
            // it is showing. If the children of a 300 by 200 area reach down to 500, a vertical
            // bar 8 thick makes the second pass lay out 292 by 500.
            if (scrollMode == 1)
                united.setHeight(juce::jmax(0, united.getHeight() - thickness));
            else if (scrollMode == 2)
                united.setWidth(juce::jmax(0, united.getWidth() - thickness));

            flexBox.performLayout(united);
            used = united;
        }

        viewedContent.setBounds(used);
    }
    else
    {
        viewedContent.setBounds(area);

        for (auto& child : children)
        {
            child->setBounds(child->getPositionBounds(area));
            child->updateTransform();
        }
    }

    if (static_cast<bool>(getProperty(ids::passMouseClicks)))
        viewedContent.setInterceptsMouseClicks(false, true);

    if (const auto parameterID = getProperty(ids::parameter).toString(); parameterID.isNotEmpty())
        if (auto* tabParameter = getCanvasState().getParameter(parameterID))
            tabParameterAttachment = std::make_unique<juce::ParameterAttachment>(
                *tabParameter, [this](float value) { tabParameterChanged(value); });

    bindAnimationValues();
}

void Container::childReadItsNode()
{
    // A child's node feeds its tab as well as its place, and one child's new size can move its
    // siblings, so the whole container is done again.
    if (displayMode == 2)
        buildTabBar();

    updateLayout();
}

void Container::buildTabBar()
{
    // The tabs the children ask for; a bar that has exactly these is kept (a resize changes none of them).
    juce::StringArray names;
    juce::Array<juce::Colour> colours;

    for (auto& child : children)
    {
        const auto& childDecoration = child->getDecoration();
        // The number is the count of names so far, so it starts at zero: a third child without
        // captions is called "Tab 2".
        names.add(childDecoration.tabCaption.isNotEmpty() ? childDecoration.tabCaption
                  : childDecoration.caption.isNotEmpty()  ? childDecoration.caption
                                                          : "Tab " + juce::String(names.size()));
        colours.add(childDecoration.tabColour);
    }

    // With no bar yet, same is false and the loop below never touches the null pointer. Equal name
    // lists also mean equal counts, so each colour index has its tab.
    bool same = tabBar != nullptr && tabBar->getTabNames() == names;

    for (int i = 0; same && i < colours.size(); ++i)
        same = tabBar->getTabBackgroundColour(i) == colours[i];

    if (!same)
    {
        tabBar = std::make_unique<juce::TabbedButtonBar>(juce::TabbedButtonBar::TabsAtTop);
        viewedContent.addAndMakeVisible(*tabBar);

        for (int i = 0; i < names.size(); ++i)
            tabBar->addTab(names[i], colours[i], -1);

        // Joined only after the tabs are in: JUCE selects the first tab as it is added and
        // announces that, which would arrive here like a click.
        tabBar->addChangeListener(this);
    }

    // The false sends no change message, so selecting from code does not come back through
    // changeListenerCallback().
    tabBar->setCurrentTabIndex(static_cast<int>(tabSelectedValue.getValue()), false);
    updateTabVisibility();
}

void Container::updateTabVisibility()
{
    const int selected = static_cast<int>(tabSelectedValue.getValue());

    // An index that matches no child hides them all, for example 5 with three children.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->setVisible(static_cast<int>(i) == selected);
}

void Container::tabParameterChanged(float value)
{
    if (tabBar == nullptr)
        return;

    auto index = static_cast<int>(std::round(value));
    // With three children, 2.6 rounds to 3 and is held to 2. Without children the upper limit is
    // -1, and the outer jmax still gives 0; the cast to int is what lets that limit go below zero.
    index = juce::jmax(0, juce::jmin(index, static_cast<int>(children.size()) - 1));
    tabSelectedValue = index;
    tabBar->setCurrentTabIndex(index, false);
    // Listeners of a Value hear of a write later, from the message loop; calling this directly
    // switches the tab at once.
    updateTabVisibility();
}

void Container::changeListenerCallback(juce::ChangeBroadcaster*)
{
    tabSelectedValue = tabBar != nullptr ? tabBar->getCurrentTabIndex() : 0;
    updateTabVisibility();
}

void Container::valueChanged(juce::Value& value)
{
    // JUCE hands listeners a copy of the Value, so the source is compared and not the address. The
    // tests are independent, and the base class gets every change for the values it follows
    // itself.
    if (value.refersToSameSourceAs(tabSelectedValue))
        updateTabVisibility();

    if (value.refersToSameSourceAs(containerVisibility))
        setVisible(static_cast<bool>(value.getValue()));

    GuiItem::valueChanged(value);
}

void Container::resized()
{
    updateLayout();

    // Skipped without a visibility path: the value's default is true, and applying it would show a
    // container that a tabbed parent has hidden.
    if (visibilityGiven)
        setVisible(static_cast<bool>(containerVisibility.getValue()));
}

void Container::decideOpaque()
{
    GuiItem::decideOpaque();

    // The viewport paints the container's box where it lies: rounded corners may reach into it, and an
    // opaque component must paint every pixel. A picture that covers the box covers it (and the
    // container's own painting of the same picture under it is spared). Drawn at less than full alpha,
    // the viewport would hide what lies beneath the container as the container itself would.
    scroller.setOpaque(isDrawnAtFullAlpha() && decoration.paintsOpaquely(ItemDecoration::Area::content));
}

void Container::updateColours()
{
    // The decoration takes its new colours first, since both the viewport's copy and the opacity
    // decision are drawn from it.
    decoration.updateColours(builder, node);
    scroller.backgroundColour = decoration.backgroundColour;
    decideOpaque();

    if (updateReachesChildren)
        for (auto& child : children)
            child->updateColours();
}

GuiItem* Container::findGuiItemWithId(const juce::String& id)
{
    // Searches depth first, starting with this item, so if an id occurs twice the first in layout
    // order is returned.
    if (node[ids::id].toString() == id)
        return this;

    for (auto& child : children)
        if (auto* found = child->findGuiItemWithId(id))
            return found;

    return nullptr;
}

GuiItem* Container::findGuiItem(const juce::ValueTree& other)
{
    // Two ValueTrees are equal when they refer to the same underlying node; a copy with identical
    // content does not match.
    if (other == node)
        return this;

    for (auto& child : children)
        if (auto* found = child->findGuiItem(other))
            return found;

    return nullptr;
}

} // namespace fenwood
