#include "guikit/CanvasGUIBuilder.h"

#include "guikit/ChangeChain.h"
#include "guikit/RootItem.h"
#include "guikit/items/ComboBoxItem.h"
#include "guikit/items/DrumpadItem.h"
#include "guikit/items/KeyboardItem.h"
#include "guikit/items/LabelItem.h"
#include "guikit/items/LevelMeterItem.h"
#include "guikit/items/ListBoxItem.h"
#include "guikit/items/MidiLearnItem.h"
#include "guikit/items/PlotItem.h"
#include "guikit/items/SliderItem.h"
#include "guikit/items/TextButtonItem.h"
#include "guikit/items/ToggleButtonItem.h"
#include "guikit/items/WebBrowserItem.h"
#include "guikit/items/XYDraggerItem.h"
#include "guikit/look/JuceLookAndFeels.h"
#include "guikit/look/LookAndFeel.h"
#include "guikit/look/Skeuomorphic.h"

#include <utility>

namespace fenwood
{

namespace
{
const juce::Identifier stylesType("Styles");
const juce::Identifier selectedProperty("selected");
const juce::Identifier nameProperty("name");
const juce::Identifier viewType("View");
} // namespace

CanvasGUIBuilder::CanvasGUIBuilder(CanvasGUIState& state)
    : stylesheet(std::make_unique<Stylesheet>(*this)), canvasState(state)
{
    updateStylesheet();
    canvasState.getGuiTree().addListener(this);
}

CanvasGUIBuilder::~CanvasGUIBuilder()
{
    cancelPendingUpdate();
    canvasState.getGuiTree().removeListener(this);
    factories.clear();
    root.reset();
    radioButtons.clear();
    parent = nullptr;

    // A menu still open (a combo box's list) draws with one of the look-and-feels that go with the style
    // sheet: it lets go of it now, not when its own timer notices that its combo box has gone.
    juce::PopupMenu::dismissAllActiveMenus();
    stylesheet.reset();
}

void CanvasGUIBuilder::registerFactory(const juce::Identifier& name, Factory factory)
{
    factories.emplace(name, factory);
}

CanvasGUIBuilder::Factory CanvasGUIBuilder::getFactory(const juce::Identifier& name) const
{
    const auto found = factories.find(name);
    return found != factories.end() ? found->second : nullptr;
}

void CanvasGUIBuilder::registerLookAndFeel(const juce::String& name,
                                           std::unique_ptr<juce::LookAndFeel> lookAndFeel)
{
    stylesheet->addLookAndFeel(name, std::move(lookAndFeel));
}

void CanvasGUIBuilder::registerJUCEFactories()
{
    // The stock item types in their fixed order; the first registration of a name wins.
    static const std::pair<const char*, Factory> stockTypes[] = {
        {"Slider", &SliderItem::create},
        {"ComboBox", &ComboBoxItem::create},
        {"TextButton", &TextButtonItem::create},
        {"ToggleButton", &ToggleButtonItem::create},
        {"Label", &LabelItem::create},
        {"Plot", &PlotItem::create},
        {"XYDragComponent", &XYDraggerItem::create},
        {"KeyboardComponent", &KeyboardItem::create},
        {"DrumpadComponent", &DrumpadItem::create},
        {"Meter", &LevelMeterItem::create},
        {"MidiLearn", &MidiLearnItem::create},
        {"ListBox", &ListBoxItem::create},
        {"WebBrowserComponent", &WebBrowserItem::create},
    };

    for (const auto& [name, factory] : stockTypes)
        registerFactory(name, factory);
}

void CanvasGUIBuilder::registerJUCELookAndFeels()
{
    registerLookAndFeel("LookAndFeel_V1", std::make_unique<juce::LookAndFeel_V1>());
    registerLookAndFeel("LookAndFeel_V2", std::make_unique<JuceLookAndFeel_V2>());
    registerLookAndFeel("LookAndFeel_V3", std::make_unique<JuceLookAndFeel_V3>());
    registerLookAndFeel("LookAndFeel_V4", std::make_unique<JuceLookAndFeel_V4>());
    registerLookAndFeel("FenwoodFinest", std::make_unique<LookAndFeel>());
    registerLookAndFeel("Skeuomorphic", std::make_unique<Skeuomorphic>());
}

void CanvasGUIBuilder::updateStylesheet()
{
    auto styles = canvasState.getGuiTree().getOrCreateChildWithName(stylesType, &undo);

    if (styles.getNumChildren() == 0)
        styles.appendChild(Stylesheet::createDefaultStyle(), &undo);

    const auto selected = styles[selectedProperty].toString();
    const auto style =
        selected.isNotEmpty() ? styles.getChildWithProperty(nameProperty, selected) : styles.getChild(0);

    stylesheet->setCurrentStyle(style);
    stylesheet->updatePalette();
    stylesheet->updateStyleClasses();
    stylesheet->updateValidRanges();
}

CanvasGUIBuilder::MenuFiller CanvasGUIBuilder::createChoicesMenuLambda(juce::StringArray choices)
{
    return [choices = std::move(choices)](juce::ComboBox& comboBox)
    {
        for (int i = 0; i < choices.size(); ++i)
            comboBox.addItem(choices[i], i + 1);
    };
}

CanvasGUIBuilder::MenuFiller CanvasGUIBuilder::createParameterMenuLambda()
{
    return [this](juce::ComboBox& comboBox) { *comboBox.getRootMenu() = canvasState.createParameterMenu(); };
}

CanvasGUIBuilder::MenuFiller CanvasGUIBuilder::createPropertiesMenuLambda()
{
    return [this](juce::ComboBox& comboBox) { canvasState.createPropertiesMenu(comboBox); };
}

CanvasGUIBuilder::MenuFiller CanvasGUIBuilder::createTriggerMenuLambda()
{
    return [this](juce::ComboBox& comboBox) { *comboBox.getRootMenu() = canvasState.createTriggerMenu(); };
}

//======================================================================================================
std::unique_ptr<GuiItem> CanvasGUIBuilder::createGuiItem(const juce::ValueTree& node, bool skipUpdate)
{
    if (node.hasType(viewType))
    {
        const auto rootView = canvasState.getGuiTree().getOrCreateChildWithName(viewType, &undo);
        std::unique_ptr<GuiItem> item;

        if (node == rootView)
            item = std::make_unique<RootItem>(*this, node);
        else
            item = std::make_unique<Container>(*this, node);

        item->updateInternal();
        item->createSubComponents();
        return item;
    }

    const auto factory = getFactory(node.getType());

    if (factory == nullptr)
        return nullptr;

    auto item = factory(*this, node);

    if (item != nullptr && !skipUpdate)
        item->updateInternal();

    return item;
}

void CanvasGUIBuilder::setParentComponent(juce::Component* component)
{
    parent = component;
}

void CanvasGUIBuilder::createGUI()
{
    if (parent == nullptr)
        return;

    // An edit of the style sheet rebuilds everything, and an item being built may make one (a layout that
    // writes a style class it reads). Such a rebuild waits until the one under way is done instead of
    // starting inside it, and a layout that asks for one after every build is built a few times, not for
    // ever.
    if (building)
    {
        buildAgain = true;
        return;
    }

    // Outside a build, the request may come from an item's own call (a handler that writes a style class):
    // the rebuild would destroy that item before its call returns, so it waits for the message loop.
    if (rebuildDeferrals > 0)
    {
        rebuildWaiting = true;
        rebuildCause = ChangeChain::Cause::later(rebuildCause, ChangeChain::current());
        return;
    }

    rebuildWaiting = false;
    rebuildCause = {};
    cancelPendingUpdate();

    const juce::ScopedValueSetter<bool> underWay(building, true);

    for (int round = 0; round < maxBuildsInARow; ++round)
    {
        buildAgain = false;
        updateStylesheet();

        const auto rootView = canvasState.getGuiTree().getOrCreateChildWithName(viewType, &undo);
        auto item = createGuiItem(rootView);
        std::unique_ptr<RootItem> newRoot(static_cast<RootItem*>(item.release()));

        // The old tree goes only once the new one exists.
        std::swap(root, newRoot);
        newRoot.reset();

        if (parent == nullptr)
            return;

        parent->addAndMakeVisible(*root);
        root->setBounds(parent->getLocalBounds());

        if (!buildAgain)
            break;
    }
}

void CanvasGUIBuilder::handleAsyncUpdate()
{
    // The items built anew belong to the chain of changes that asked for the rebuild, or to a chain of
    // their own when a change from outside did. The layout runs the rebuild: one that a chain asks for
    // again and again comes back on its own road.
    const ChangeChain::Link link(
        ChangeChain::linkAfter(std::exchange(rebuildCause, {}), canvasState.getGuiTree()));

    if (rebuildWaiting)
        createGUI();
}

CanvasGUIBuilder::ScopedRebuildDeferral::ScopedRebuildDeferral(CanvasGUIBuilder& builder) : owner(builder)
{
    ++owner.rebuildDeferrals;
}

CanvasGUIBuilder::ScopedRebuildDeferral::~ScopedRebuildDeferral()
{
    // Not at once even now: the call that held the deferral may still be inside a listener list of the
    // item (a value's, its node's) that the rebuild would destroy under it.
    if (--owner.rebuildDeferrals == 0 && owner.rebuildWaiting)
        owner.triggerAsyncUpdate();
}

void CanvasGUIBuilder::updateLayout(juce::Rectangle<int> bounds)
{
    if (parent == nullptr)
        return;

    if (root != nullptr)
    {
        stylesheet->setCurrentSize(bounds.getWidth(), bounds.getHeight());

        if (!stylesheet->isInsideValidRanges(bounds.getWidth(), bounds.getHeight()))
        {
            stylesheet->updateValidRanges();
            root->updateInternal();
        }

        if (root->getBounds() == bounds)
            root->updateLayout();
        else
            root->setBounds(bounds);
    }

    parent->repaint();
}

juce::TooltipWindow* CanvasGUIBuilder::getTooltipWindow() noexcept
{
    return root != nullptr ? &root->getTooltipWindow() : nullptr;
}

void CanvasGUIBuilder::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // The restyle is the switched class's link.
    auto* styleClass = dynamic_cast<Stylesheet::StyleClass*>(source);
    const auto cause = styleClass != nullptr ? styleClass->takeCauseOfChange() : ChangeChain::Cause();
    const ChangeChain::Link link(
        ChangeChain::linkAfter(cause, styleClass != nullptr ? styleClass->node : juce::ValueTree()));

    if (root == nullptr)
        return;

    root->updateInternal();
    root->resized();
}

void CanvasGUIBuilder::valueTreeRedirected(juce::ValueTree&)
{
    createGUI();
}

} // namespace fenwood
