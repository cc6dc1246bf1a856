#include "guikit/RootItem.h"

#include "guikit/CanvasGUIBuilder.h"

namespace fenwood
{

RootItem::RootItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : Container(owner, std::move(layoutNode))
{
    tooltipWindow.setLookAndFeel(&tooltipLook);
    updateColours();
    addMouseListener(&tipsWhileHovered, true);
    watchTips(false);
}

RootItem::~RootItem()
{
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(&windowKeys);

    removeMouseListener(&tipsWhileHovered);
    tooltipWindow.setLookAndFeel(nullptr);
}

void RootItem::watchTips(bool shouldWatch)
{
    // The window's timer is a private base: a C-style cast reaches it. 123 ms is the window's own period.
    auto& tipTimer = (juce::Timer&)tooltipWindow;
    auto& desktop = juce::Desktop::getInstance();

    if (shouldWatch == tipsWatched || (shouldWatch && !desktop.getMainMouseSource().canHover()))
        return;

    tipsWatched = shouldWatch;

    if (shouldWatch)
    {
        desktop.addGlobalMouseListener(&tooltipWindow);
        tipTimer.startTimer(123);
    }
    else
    {
        tooltipWindow.hideTip();
        desktop.removeGlobalMouseListener(&tooltipWindow);
        tipTimer.stopTimer();
    }
}

void RootItem::TipsWhileHovered::mouseExit(const juce::MouseEvent&)
{
    // The component under the mouse changes after its exit: whether the mouse went elsewhere in the root
    // is known once the event is over.
    juce::MessageManager::callAsync(
        [safeRoot = juce::Component::SafePointer<RootItem>(&root)]
        {
            if (safeRoot != nullptr && !safeRoot->isMouseOver(true))
                safeRoot->watchTips(false);
        });
}

void RootItem::parentHierarchyChanged()
{
    Container::parentHierarchyChanged();

    // The window's top component hears the keys that no component of the window took.
    auto* top = getParentComponent() != nullptr ? getTopLevelComponent() : nullptr;

    if (top == keyWindow.getComponent())
        return;

    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(&windowKeys);

    keyWindow = top;

    if (top != nullptr)
        top->addKeyListener(&windowKeys);
}

bool RootItem::keyPressed(const juce::KeyPress& key)
{
    return runUndoKey(key);
}

bool RootItem::runUndoKey(const juce::KeyPress& key)
{
    // Letters arrive in either case depending on the platform and Shift: compare without case.
    if (juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(key.getKeyCode())) != 'Z')
        return false;

    const auto modifiers = key.getModifiers();

    if (!modifiers.isCtrlDown())
        return false;

    const auto trigger = getCanvasState().getTrigger(modifiers.isShiftDown() ? "Redo" : "Undo");

    if (!trigger)
        return false;

    trigger();
    return true;
}

void RootItem::updateColours()
{
    const std::pair<const char*, int> colours[] = {
        {"tooltip-text", juce::TooltipWindow::textColourId},
        {"tooltip-background", juce::TooltipWindow::backgroundColourId},
        {"tooltip-outline", juce::TooltipWindow::outlineColourId}};

    // The tooltip window draws with the root's own look-and-feel when the layout names one, so that a
    // look can shape the tooltips too; the layout's tooltip colours go to whichever look draws them.
    auto* rootLook = builder.getStylesheet().getLookAndFeel(node);
    auto& look = rootLook != nullptr ? *rootLook : tooltipLook;
    tooltipWindow.setLookAndFeel(&look);

    for (const auto& [name, colourId] : colours)
        if (const auto text = getProperty(name); !text.isVoid())
            look.setColour(colourId, Stylesheet::parseColour(text.toString()));

    // The root's own decoration keeps its colours; the items below take up a recolouring of the style.
    for (auto& child : children)
        child->updateColours();
}

} // namespace fenwood
