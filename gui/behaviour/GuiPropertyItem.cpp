#include "gui/behaviour/GuiPropertyItem.h"

#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier value("value");
const juce::Identifier targetId("ID");
const juce::Identifier property("property");
const juce::Identifier valueFile("value-file");
const juce::Identifier rangeMin("range-min");
const juce::Identifier rangeMax("range-max");
const juce::Identifier percent("percent");
const juce::Identifier enable("enable");
const juce::Identifier dontInit("dont-init");
const juce::Identifier id("id");
} // namespace ids

/** The embedded text resources (names ending "_txt"), in natural order. */
void fillTextResourceNames(juce::ComboBox& box)
{
    box.addItemList(getResourceNamesWithSuffix("txt"), 1);
}
} // namespace

GuiPropertyItem::GuiPropertyItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(content);
    sourceValue.addListener(this);
}

GuiPropertyItem::~GuiPropertyItem()
{
    sourceValue.removeListener(this);
}

std::unique_ptr<fenwood::GuiItem> GuiPropertyItem::create(fenwood::CanvasGUIBuilder& builder,
                                                          const juce::ValueTree& node)
{
    return std::make_unique<GuiPropertyItem>(builder, node);
}

void GuiPropertyItem::update()
{
    auto& state = getCanvasState();

    if (const auto path = getProperty(ids::enable).toString(); path.isNotEmpty())
        enableValue.referTo(state.getPropertyAsValue(path));
    else
        enableValue.referTo(juce::Value(juce::var(1.0)));

    valueList = getResourceLines(getProperty(ids::valueFile).toString());

    // The binding is made anew at every update; until then writes go nowhere, so the change that a new
    // source reports below reaches no layout node (not even one bound by an earlier update).
    targetValue.referTo(juce::Value());

    const auto sourcePath = getProperty(ids::value).toString();

    if (sourcePath.isNotEmpty())
    {
        auto source = state.getPropertyAsValue(sourcePath);
        sourceWatch.watch(state, sourcePath);
        sourceValue.referTo(source);
    }

    targetId = getProperty(ids::targetId).toString();
    const auto propertyName = getProperty(ids::property).toString();
    targetProperty = propertyName.isNotEmpty() ? juce::Identifier(propertyName) : juce::Identifier();

    if (targetId.isNotEmpty() && targetProperty.isValid())
        bindTarget(state.getGuiTree());

    // The write is the item's reaction to what made the update, which may be its own write (through an edit
    // of a node's class, a restyle or a rebuild): past the bound of that chain nothing is written.
    if (!(bool)getProperty(ids::dontInit) && sourcePath.isNotEmpty())
        if (const fenwood::ChangeChain::Reaction reaction({}, node); reaction.mayRun())
            applyValue(mappedSourceValue());
}

std::vector<fenwood::SettableProperty> GuiPropertyItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    auto properties = builder.createPropertiesMenuLambda();
    return {{node, ids::value, P::choice, {}, properties},
            {node, ids::targetId, P::text, {}, {}},
            {node, ids::property, P::text, {}, {}},
            {node, ids::valueFile, P::choice, 0, &fillTextResourceNames},
            {node, ids::rangeMin, P::number, {}, {}},
            {node, ids::rangeMax, P::number, {}, {}},
            {node, ids::percent, P::toggle, {}, {}},
            {node, ids::enable, P::choice, {}, properties},
            {node, ids::dontInit, P::toggle, {}, {}}};
}

float GuiPropertyItem::mappedSourceValue() const
{
    const auto v = (float)sourceValue.getValue();

    if (getProperty(ids::rangeMin).toString().isEmpty())
        return v;

    const auto low = (float)getProperty(ids::rangeMin);
    const auto high = (float)getProperty(ids::rangeMax);
    return std::fma(v, high - low, low);
}

void GuiPropertyItem::valueChanged(juce::Value& value)
{
    // The target may be a style class, whose change rebuilds the whole GUI, this item with it: the rebuild
    // waits until this call has returned.
    const fenwood::CanvasGUIBuilder::ScopedRebuildDeferral deferral(builder);

    if (value.refersToSameSourceAs(sourceValue))
    {
        // The change was written by a link of a chain of changes, or reported inside one: the write is the
        // next link, and past the bound there is none.
        const fenwood::ChangeChain::Reaction reaction(sourceWatch.takeCause(), node);

        if (reaction.mayRun() && (float)enableValue.getValue() > 0.0f)
            applyValue(mappedSourceValue());
    }

    GuiItem::valueChanged(value);
}

void GuiPropertyItem::bindTarget(const juce::ValueTree& tree)
{
    if (targetId.isEmpty() || !targetProperty.isValid())
        return;

    if (tree.hasProperty(ids::id) && tree[ids::id].toString() == targetId && tree.hasProperty(targetProperty))
        targetValue.referTo(juce::ValueTree(tree).getPropertyAsValue(targetProperty, nullptr, false));

    for (const auto& child : tree)
        bindTarget(child);
}

void GuiPropertyItem::applyValue(float x)
{
    // The write re-lays out the target's container, which updates its items, this one too: the copy keeps
    // the target's source alive while the update rebinds the member.
    juce::Value target(targetValue);

    if (!valueList.isEmpty())
    {
        // The nearest entry, halves away from zero; a number outside the list (or none) writes nothing
        // visible.
        const auto index = std::round((double)x);
        const bool inList = index >= 0.0 && index < (double)valueList.size();
        target.setValue(inList ? valueList[(int)index] : juce::String());
    }
    else if ((bool)getProperty(ids::percent))
        target.setValue(juce::String(x) + "%");
    else
        target.setValue((double)x);
}

} // namespace velkor
