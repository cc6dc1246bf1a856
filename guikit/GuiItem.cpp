#include "guikit/GuiItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasProcessorState.h"

#include <cmath>

namespace fenwood
{

namespace
{
namespace ids
{
const juce::Identifier id("id");
const juce::Identifier classes("Classes");
const juce::Identifier classProperty("class");
const juce::Identifier tooltip("tooltip");
const juce::Identifier accessibility("accessibility");
const juce::Identifier title("title");
const juce::Identifier description("description");
const juce::Identifier helpText("help-text");
const juce::Identifier focusOrder("focus-order");
const juce::Identifier minWidth("min-width");
const juce::Identifier maxWidth("max-width");
const juce::Identifier minHeight("min-height");
const juce::Identifier maxHeight("max-height");
const juce::Identifier width("width");
const juce::Identifier height("height");
const juce::Identifier flexGrow("flex-grow");
const juce::Identifier flexShrink("flex-shrink");
const juce::Identifier flexOrder("flex-order");
const juce::Identifier flexAlignSelf("flex-align-self");
const juce::Identifier posX("pos-x");
const juce::Identifier posY("pos-y");
const juce::Identifier posWidth("pos-width");
const juce::Identifier posHeight("pos-height");
const juce::Identifier dontSnap("dont-snap-to-pixels");
const juce::Identifier visibility("visibility");
const juce::Identifier scale("scale");
const juce::Identifier widthScale("width-scale");
const juce::Identifier heightScale("height-scale");
const juce::Identifier horizontalPosition("horizontal-position");
const juce::Identifier verticalPosition("vertical-position");
const juce::Identifier rotate("rotate");
const juce::Identifier opacity("opacity");
} // namespace ids

// The state paths of the seven animation values, in the order of GuiItem::animationValues.
const juce::Identifier animationPaths[7] = {"scale-value",
                                            "width-scale-value",
                                            "height-scale-value",
                                            "horizontal-position-value",
                                            "vertical-position-value",
                                            "rotate-value",
                                            "opacity-value"};

const juce::String dragPrefix("dragCC:");

// A layout can change itself: an item may write a property that it reads (its own node's, or a style
// class's), or two items may write each other's. A change that such a write sets off while an item still
// follows the last one is therefore followed after it, not inside it, and these follow-ups are counted
// from the change that started them, across all items: a layout that settles needs one or two, and one
// that would change itself for ever stops here instead of recursing until the stack runs out.
constexpr int maxFollowUps = 64;
int itemsFollowingChanges = 0;
int followUpsLeft = 0;

float readFloat(const juce::var& value)
{
    const auto number = static_cast<float>(value);
    return std::isfinite(number) ? number : 0.0f;
}

float orOne(float factor)
{
    return factor == 0.0f ? 1.0f : factor;
}

/** A layout's measure in pixels held within GuiItem::farthestPosition either way; no number gives 0. */
double withinReach(double pixels)
{
    if (std::isnan(pixels))
        return 0.0;

    constexpr auto farthest = static_cast<double>(GuiItem::farthestPosition);
    return juce::jlimit(-farthest, farthest, pixels);
}
} // namespace

GuiItem::GuiItem(CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : builder(owner), node(std::move(layoutNode)), styleTree(owner.getStylesheet().getCurrentStyle())
{
    flexSettings = juce::FlexItem(*this).withFlex(1.0f);
    setInterceptsMouseClicks(false, true);

    visibilityValue.addListener(this);

    for (auto* value : animationValues)
        value->addListener(this);

    node.addListener(this);
    styleTree.addListener(this);
}

GuiItem::~GuiItem()
{
    styleTree.removeListener(this);
    node.removeListener(this);
}

CanvasGUIState& GuiItem::getCanvasState()
{
    return builder.getCanvasState();
}

juce::var GuiItem::getProperty(const juce::Identifier& name) const
{
    return builder.getStyleProperty(name, node);
}

void GuiItem::setColourTranslation(std::vector<std::pair<juce::String, int>> translation)
{
    colourTranslation = std::move(translation);
    translation.clear();
}

GuiItem* GuiItem::findGuiItemWithId(const juce::String& id)
{
    return node[ids::id].toString() == id ? this : nullptr;
}

GuiItem* GuiItem::findGuiItem(const juce::ValueTree& other)
{
    return other == node ? this : nullptr;
}

//======================================================================================================
void GuiItem::updateInternal()
{
    // Reading the node may write the layout (an item that drives a style class); the rebuild that asks for
    // must not destroy this item, or the items it updates, while they are being read.
    const CanvasGUIBuilder::ScopedRebuildDeferral deferral(builder);

    // A new look-and-feel reaches every component inside, which may then claim opacity again.
    const auto* lookBefore = &getLookAndFeel();

    if (auto* look = builder.getStylesheet().getLookAndFeel(node))
        setLookAndFeel(look);

    const bool lookChanged = &getLookAndFeel() != lookBefore;

    decoration.configure(builder, node);

    if (auto* wrapped = getWrappedComponent())
    {
        wrapped->setComponentID(node[ids::id].toString());

        const auto tip = getProperty(ids::tooltip).toString();

        if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*>(wrapped);
            tooltipClient && tip.isNotEmpty())
            tooltipClient->setTooltip(tip);

        wrapped->setAccessible(static_cast<bool>(getProperty(ids::accessibility)));
        wrapped->setTitle(getProperty(ids::title).toString());
        wrapped->setDescription(getProperty(ids::description).toString());
        wrapped->setHelpText(getProperty(ids::helpText).toString());
        wrapped->setExplicitFocusOrder(static_cast<int>(getProperty(ids::focusOrder)));

        bindAnimationValues();
        updateTransform();
    }

    readFlexSettings();
    readPositionSpec();
    updateColours();
    update();

    // Opaque only when the background covers every pixel of the item: a margin or rounded corners leave
    // pixels that the item does not paint, and an opaque component must paint them all. An opaque picture
    // stretched over the whole item covers them too, and spares the painting of everything behind it.
    decideOpaque();

    if (lookChanged)
        decideOpaqueWithin(*this);

    repaint();
}

void GuiItem::readFlexSettings()
{
    flexSettings = juce::FlexItem(*this).withFlex(1.0f);

    const std::pair<const juce::Identifier*, float juce::FlexItem::*> fields[] = {
        {&ids::minWidth, &juce::FlexItem::minWidth},   {&ids::maxWidth, &juce::FlexItem::maxWidth},
        {&ids::minHeight, &juce::FlexItem::minHeight}, {&ids::maxHeight, &juce::FlexItem::maxHeight},
        {&ids::width, &juce::FlexItem::width},         {&ids::height, &juce::FlexItem::height},
        {&ids::flexGrow, &juce::FlexItem::flexGrow},   {&ids::flexShrink, &juce::FlexItem::flexShrink}};

    for (const auto& [name, field] : fields)
        if (const auto value = getProperty(*name); !value.isVoid())
            flexSettings.*field = readFloat(value);

    if (const auto order = getProperty(ids::flexOrder); !order.isVoid())
        flexSettings.order = static_cast<int>(order);

    const auto align = getProperty(ids::flexAlignSelf).toString();
    flexSettings.alignSelf = align == "start"    ? juce::FlexItem::AlignSelf::flexStart
                             : align == "end"    ? juce::FlexItem::AlignSelf::flexEnd
                             : align == "center" ? juce::FlexItem::AlignSelf::center
                             : align == "auto"   ? juce::FlexItem::AlignSelf::autoAlign
                                                 : juce::FlexItem::AlignSelf::stretch;
}

void GuiItem::readPositionSpec()
{
    const juce::Identifier* names[4] = {&ids::posX, &ids::posY, &ids::posWidth, &ids::posHeight};
    const double defaults[4] = {0.0, 0.0, 100.0, 100.0};

    for (int i = 0; i < 4; ++i)
    {
        const auto value = getProperty(*names[i]);

        if (value.isVoid())
        {
            positionSpec[i] = {false, defaults[i]};
            continue;
        }

        const auto text = value.toString().trim();
        positionSpec[i] = {!text.endsWith("%"), text.getDoubleValue()};
    }
}

juce::Rectangle<int> GuiItem::getPositionBounds(juce::Rectangle<int> area)
{
    double v[4];

    for (int i = 0; i < 4; ++i)
    {
        const double extent = (i % 2 == 0) ? area.getWidth() : area.getHeight();
        v[i] = withinReach(positionSpec[i].absolute ? positionSpec[i].value
                                                    : positionSpec[i].value * 0.01 * extent);
    }

    // Round to nearest with ties to even, the default floating-point rounding mode.
    const int x = static_cast<int>(withinReach(area.getX() + std::nearbyint(v[0])));
    const int y = static_cast<int>(withinReach(area.getY() + std::nearbyint(v[1])));
    int w = static_cast<int>(std::nearbyint(v[2]));
    int h = static_cast<int>(std::nearbyint(v[3]));

    const auto minW = static_cast<int>(getProperty(ids::minWidth));
    const auto minH = static_cast<int>(getProperty(ids::minHeight));
    const auto maxW = static_cast<int>(getProperty(ids::maxWidth));
    const auto maxH = static_cast<int>(getProperty(ids::maxHeight));

    if (minW > 0)
        w = juce::jmax(w, minW);
    if (maxW > 0)
        w = juce::jmin(w, maxW);
    if (minH > 0)
        h = juce::jmax(h, minH);
    if (maxH > 0)
        h = juce::jmin(h, maxH);

    w = juce::jlimit(-farthestPosition, farthestPosition, w);
    h = juce::jlimit(-farthestPosition, farthestPosition, h);

    if (static_cast<bool>(getProperty(ids::dontSnap)))
    {
        subPixelRemainder[0] = static_cast<float>(area.getX() + v[0] - x);
        subPixelRemainder[1] = static_cast<float>(area.getY() + v[1] - y);
        subPixelRemainder[2] = static_cast<float>(v[2] - w);
        subPixelRemainder[3] = static_cast<float>(v[3] - h);
    }

    return {x, y, w, h};
}

//======================================================================================================
void GuiItem::bindAnimationValues()
{
    auto& state = getCanvasState();

    if (const auto path = getProperty(ids::visibility).toString(); path.isNotEmpty())
        visibilityValue.referTo(state.getPropertyAsValue(path));

    for (int i = 0; i < 7; ++i)
        if (const auto path = getProperty(animationPaths[i]).toString(); path.isNotEmpty())
            animationValues[i]->referTo(state.getPropertyAsValue(path));
}

void GuiItem::updateTransform()
{
    const auto bounds = getBounds();

    if (bounds.getWidth() == 0 || bounds.getHeight() == 0)
        return;

    const auto opacityText = getProperty(ids::opacity).toString();
    const float s = orOne(readFloat(getProperty(ids::scale))) * readFloat(scaleValue.getValue());
    const float sw = orOne(readFloat(getProperty(ids::widthScale))) * readFloat(widthScaleValue.getValue());
    const float sh = orOne(readFloat(getProperty(ids::heightScale))) * readFloat(heightScaleValue.getValue());
    const float h =
        readFloat(getProperty(ids::horizontalPosition)) + readFloat(horizontalPositionValue.getValue());
    const float v =
        readFloat(getProperty(ids::verticalPosition)) + readFloat(verticalPositionValue.getValue());
    const float r = readFloat(getProperty(ids::rotate)) + readFloat(rotateValue.getValue());
    const float alpha =
        (opacityText.isEmpty() ? 1.0f : readFloat(opacityText)) + readFloat(opacityValue.getValue());
    const bool dontSnap = static_cast<bool>(getProperty(ids::dontSnap));

    const auto x = static_cast<float>(bounds.getX());
    const auto y = static_cast<float>(bounds.getY());
    const auto w = static_cast<float>(bounds.getWidth());
    const auto hgt = static_cast<float>(bounds.getHeight());

    juce::AffineTransform transform;

    if (dontSnap)
    {
        const auto [dx, dy, dw, dh] = subPixelRemainder;
        const float fx = (w + dw) / w;
        const float fy = (hgt + dh) / hgt;

        if ((fx != 1.0f || fy != 1.0f || dx != 0.0f || dy != 0.0f) && fx != 0.0f && fy != 0.0f)
            transform = transform.scaled(fx, fy, x, y).translated(dx, dy);
    }

    const bool moves = s != 1.0f || sw != 1.0f || sh != 1.0f || h != 0.0f || v != 0.0f || r != 0.0f;

    if (moves)
    {
        const auto cx = static_cast<float>(bounds.getX() + bounds.getWidth() / 2);
        const auto cy = static_cast<float>(bounds.getY() + bounds.getHeight() / 2);
        const float scaleBoth = juce::jmax(s, 0.00001f);

        transform =
            transform.rotated(r * juce::MathConstants<float>::twoPi, cx, cy)
                .scaled(juce::jmax(sw, 0.00001f) * scaleBoth, juce::jmax(sh, 0.00001f) * scaleBoth, cx, cy)
                .translated(h * w, v * hgt);
    }

    setTransform(dontSnap || moves ? transform : juce::AffineTransform());
    setAlpha(juce::jlimit(0.0f, 1.0f, alpha));

    if (const auto path = getProperty(ids::visibility).toString(); path.isNotEmpty())
        setVisible(static_cast<bool>(getCanvasState().getPropertyAsValue(path).getValue()));
}

//======================================================================================================
void GuiItem::decideOpaque()
{
    const bool whole = isDrawnAtFullAlpha();
    setOpaque(whole && decoration.paintsOpaquely(ItemDecoration::Area::wholeItem));
    heldOpacity.decide(!whole);
}

bool GuiItem::isDrawnAtFullAlpha() const
{
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (c->getAlpha() < 1.0f)
            return false;

    return true;
}

void GuiItem::decideOpaqueWithin(juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* item = dynamic_cast<GuiItem*>(child))
            item->decideOpaque();

        decideOpaqueWithin(*child);
    }
}

void GuiItem::alphaChanged()
{
    juce::Component::alphaChanged();
    decideOpaque();

    // The items inside depend only on whether this item blends at all, not on how much.
    if (const bool full = getAlpha() >= 1.0f; full != fullAlpha)
    {
        fullAlpha = full;
        decideOpaqueWithin(*this);
    }
}

void GuiItem::parentHierarchyChanged()
{
    // JUCE tells each component inside as well.
    decideOpaque();
}

void GuiItem::updateColours()
{
    decoration.updateColours(builder, node);

    // The wrapped component may claim opacity again from its new colours: the item decides after them.
    if (auto* wrapped = getWrappedComponent())
        for (const auto& [name, colourId] : colourTranslation)
            if (const auto text = getProperty(name).toString(); text.isNotEmpty())
                wrapped->setColour(colourId, builder.getStylesheet().getColour(text));

    decideOpaque();
}

void GuiItem::paint(juce::Graphics& g)
{
    decoration.paint(g, getLocalBounds());
}

void GuiItem::paintOverChildren(juce::Graphics& g)
{
    if (dropHighlightName.isEmpty())
        return;

    const auto h = static_cast<float>(getHeight());
    g.setColour(juce::Colours::red.withAlpha(0.3f));
    g.fillRoundedRectangle(static_cast<float>((getWidth() - getHeight()) / 2), 0.0f, h, h, h);
}

void GuiItem::resized()
{
    if (auto* wrapped = getWrappedComponent())
    {
        const auto content = decoration.getClientBounds(getLocalBounds()).first;
        wrapped->setVisible(content.getWidth() > 2 && content.getHeight() > 2);
        wrapped->setBounds(content);
    }

    applyVisibility();
    updateTransform();
}

void GuiItem::applyVisibility()
{
    if (getProperty(ids::visibility).toString().isNotEmpty())
        setVisible(static_cast<bool>(visibilityValue.getValue()));
}

bool GuiItem::isBound(juce::Value& value, juce::Value& member) const
{
    return value.refersToSameSourceAs(member);
}

void GuiItem::valueChanged(juce::Value& value)
{
    if (isBound(value, visibilityValue))
        setVisible(static_cast<bool>(value.getValue()));

    for (auto* animation : animationValues)
    {
        if (isBound(value, *animation))
        {
            updateTransform();
            repaint();
            break;
        }
    }
}

//======================================================================================================
void GuiItem::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // The node's listeners hear of edits anywhere below it too: those are the child items' own business.
    if (tree != node && !isOneOfMyClasses(tree))
        return;

    if (followingChange)
    {
        for (auto& waiting : waitingChanges)
            if (waiting.tree == tree && waiting.property == property)
            {
                waiting.cause = ChangeChain::Cause::later(waiting.cause, ChangeChain::current());
                return;
            }

        waitingChanges.push_back({tree, property, ChangeChain::current()});
        return;
    }

    if (itemsFollowingChanges == 0)
        followUpsLeft = maxFollowUps;

    // Following a change may take the item away (a container that builds its children again).
    const juce::Component::SafePointer<GuiItem> alive(this);
    ++itemsFollowingChanges;
    followingChange = true;
    followPropertyChange(tree, property);

    while (alive != nullptr && !waitingChanges.empty() && followUpsLeft > 0)
    {
        --followUpsLeft;
        const auto waiting = waitingChanges.front();
        waitingChanges.erase(waitingChanges.begin());

        // What the change sets off belongs to the chain that made it, so a loop through the item's own
        // reading is followed on its road.
        const ChangeChain::Link link(ChangeChain::Cause::later(waiting.cause, ChangeChain::current()));
        followPropertyChange(waiting.tree, waiting.property);
    }

    if (alive != nullptr)
    {
        waitingChanges.clear();
        followingChange = false;
    }

    --itemsFollowingChanges;
}

void GuiItem::followPropertyChange(const juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == node)
    {
        auto* ancestor = findParentComponentOfClass<GuiItem>();

        // A class may style everything below the node: the whole branch reads its properties again.
        if (property == ids::classProperty)
        {
            if (ancestor != nullptr)
                ancestor->updateInternal();
            else
                updateInternal();

            return;
        }

        // Any other property of the node is the node's alone (a style lookup takes a node's own
        // properties for that node only): the item reads its node again, and the container around it
        // lays its children out again for the item's new flex settings, position and tab.
        {
            const juce::ScopedValueSetter<bool> ownNodeOnly(updateReachesChildren, false);
            updateInternal();
        }

        if (ancestor != nullptr)
            ancestor->childReadItsNode();

        return;
    }

    // One of the item's style classes.
    updateInternal();
}

bool GuiItem::isOneOfMyClasses(const juce::ValueTree& tree) const
{
    const auto classes = builder.getStylesheet().getCurrentStyle().getChildWithName(ids::classes);

    if (!classes.isValid() || !tree.isAChildOf(classes))
        return false;

    // The class is the entry right below "Classes", also when the edit was in its "media" child.
    auto entry = tree;

    while (entry.getParent() != classes)
        entry = entry.getParent();

    return node[ids::classProperty].toString().contains(entry.getType().toString());
}

void GuiItem::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == node)
        createSubComponents();
}

void GuiItem::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == node)
        createSubComponents();
}

void GuiItem::valueTreeChildOrderChanged(juce::ValueTree& parent, int, int)
{
    if (parent == node)
        createSubComponents();
}

void GuiItem::valueTreeParentChanged(juce::ValueTree& tree)
{
    if (tree != node)
        return;

    if (auto* parentItem = dynamic_cast<GuiItem*>(getParentComponent()))
        parentItem->updateInternal();
    else
        updateInternal();
}

//======================================================================================================
void GuiItem::itemDragEnter(const SourceDetails& details)
{
    if (details.description.toString().startsWith(dragPrefix))
    {
        const auto parameterID = getControlledParameterID();

        if (parameterID.isNotEmpty())
            if (auto* parameter = getCanvasState().getParameter(parameterID))
                dropHighlightName = parameter->getName(64);
    }

    repaint();
}

void GuiItem::itemDragExit(const SourceDetails&)
{
    dropHighlightName.clear();
    repaint();
}

void GuiItem::itemDropped(const SourceDetails& details)
{
    dropHighlightName.clear();

    const auto description = details.description.toString();

    if (description.startsWith(dragPrefix))
    {
        const int controller = description.substring(dragPrefix.length()).getIntValue();
        const auto parameterID = getControlledParameterID();

        if (controller > 0 && parameterID.isNotEmpty())
            if (auto* processorState = dynamic_cast<CanvasProcessorState*>(&getCanvasState()))
                processorState->mapMidiController(controller, parameterID);
    }

    repaint();
}

} // namespace fenwood
