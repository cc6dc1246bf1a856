#include "gui/items/ImageButtonItem.h"

#include "gui/items/ImageItem.h"
#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "plugin/CommandRoad.h"
#include "resources/BinaryData.h"

#include <vector>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier parameter("parameter");
const juce::Identifier normalImage("normal-image");
const juce::Identifier downImage("down-image");
const juce::Identifier overImage("over-image");
const juce::Identifier stretchMode("stretch-mode");
const juce::Identifier horizontal("horizontal-justifiction");
const juce::Identifier vertical("vertical-justifiction");
const juce::Identifier onClick("onClick");
const juce::Identifier onDown("onDown");
const juce::Identifier momentary("momentary");
const juce::Identifier value("value");
const juce::Identifier passMouseClicks("pass-mouse-clicks");
} // namespace ids

/** The drawable of the named resource; unchanged when no resource has that name. */
void loadDrawable(std::shared_ptr<const juce::Drawable>& target, const juce::String& name)
{
    int size = 0;

    if (name.isNotEmpty() && BinaryData::getNamedResource(name.toRawUTF8(), size) != nullptr)
        target = getDrawableFromResource(name);
}
} // namespace

ImageButtonItem::ImageButtonItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(button);

    // A button that lets clicks through to what lies below has no state of its own to watch.
    if (!static_cast<bool>(getProperty(ids::passMouseClicks)))
        button.addListener(this);

    requests->addClient(*this);
}

ImageButtonItem::~ImageButtonItem()
{
    requests->removeClient(*this);
    attachment.reset();
    button.removeListener(this);
}

void ImageButtonItem::update()
{
    attachment.reset();

    auto& state = getCanvasState();
    const auto parameterId = node[ids::parameter].toString();

    if (parameterId.isNotEmpty())
        attachment = state.createAttachment(parameterId, button);

    if (const auto clickName = getProperty(ids::onClick).toString(); clickName.isNotEmpty())
        button.onClick = state.getTrigger(clickName);

    loadDrawable(button.normalDrawable, getProperty(ids::normalImage).toString());
    loadDrawable(button.downDrawable, getProperty(ids::downImage).toString());
    loadDrawable(button.overDrawable, getProperty(ids::overImage).toString());

    const bool momentary = getProperty(ids::momentary);
    button.setClickingTogglesState(!momentary);

    // Rises from before the button was bound to the parameter press nothing.
    if (auto* bound = state.getParameter(parameterId); bound != parameter)
    {
        parameter = bound;
        risesSeen = risesOfParameter();
    }

    if (const auto path = getProperty(ids::value).toString(); path.isNotEmpty())
    {
        valueProperty.referTo(state.getPropertyAsValue(path));

        if (parameter != nullptr)
            valueProperty = parameter->getValue();

        if (!momentary)
            button.getToggleStateValue().referTo(valueProperty);
    }
    else
    {
        valueProperty.referTo(juce::Value());
    }

    button.placement =
        toImagePlacement(getProperty(ids::horizontal).toString(), getProperty(ids::vertical).toString(),
                         getProperty(ids::stretchMode).toString());
    button.repaint();

    button.setWantsKeyboardFocus(false);
    button.setMouseClickGrabsKeyboardFocus(false);

    const bool passClicks = getProperty(ids::passMouseClicks);
    button.setInterceptsMouseClicks(!passClicks, !passClicks);
}

std::uint64_t ImageButtonItem::risesOfParameter()
{
    auto* processor = getCanvasState().getProcessor();
    return processor != nullptr && parameter != nullptr ? velkor::CommandRoad::risesOf(*processor, *parameter)
                                                        : 0;
}

void ImageButtonItem::carryOutRequests()
{
    const auto rises = risesOfParameter();
    if (rises == risesSeen)
        return;

    // The host, OSC or a learned controller pressed the button through its parameter, once for each rise
    // from 0 (a press may be over, the parameter back at 0, by now). The command that each press stands for
    // counts as sent when its rise was set, not when the message thread got here, so that a value set after
    // the rise (the host's automation in the next block, say) stays. The commands run once the call that
    // asked is over: it may be a parameter's notice, under its listeners' lock, and a command waits for a
    // restore, which tells the listeners of the values it replaces. A rise still being stored on another
    // thread waits, with those after it, for the next turn: that thread asks for one once its rise is stored.
    std::vector<velkor::ChangeTicket> pressed;
    auto* processor = getCanvasState().getProcessor();
    for (; risesSeen < rises; ++risesSeen)
    {
        const auto rose = velkor::CommandRoad::sentWhenRose(*processor, *parameter, risesSeen);
        if (!rose)
            break;
        pressed.push_back(*rose);
    }

    if (pressed.empty() || !static_cast<bool>(getProperty(ids::momentary)) ||
        getProperty(ids::onDown).toString().isEmpty())
        return;

    juce::MessageManager::callAsync(
        [self = juce::Component::SafePointer<ImageButtonItem>(this), pressed]
        {
            for (const auto& rose : pressed)
            {
                if (self == nullptr)
                    return;
                const velkor::CommandRoad::SentWith sent(rose);
                self->runDownTrigger();
            }
        });
}

void ImageButtonItem::runDownTrigger()
{
    if (const auto name = getProperty(ids::onDown).toString(); name.isNotEmpty())
        if (const auto trigger = getCanvasState().getTrigger(name))
            trigger();
}

void ImageButtonItem::buttonStateChanged(juce::Button*)
{
    if (!static_cast<bool>(getProperty(ids::momentary)))
        return;

    const bool hasValue = getProperty(ids::value).toString().isNotEmpty();

    // The parameter's rises run the trigger by themselves (carryOutRequests), not the changes of the
    // button's state that the attachment makes from the parameter.

    // A button released before its down state was ever painted shows that state once more for a moment,
    // with no mouse button held: that is the end of the press, not a new one.
    if (button.isDown() && !button.isMouseButtonDown())
        return;

    if (button.isDown())
    {
        if (hasValue)
            valueProperty = 1.0;

        runDownTrigger();
    }
    else if (hasValue)
    {
        valueProperty = 0.0;
    }
}

std::vector<fenwood::SettableProperty> ImageButtonItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    const auto images = CanvasGUIBuilder::createChoicesMenuLambda(fenwood::getImageResourceNames());

    return {
        {node, ids::parameter, SettableProperty::choice, {}, builder.createParameterMenuLambda()},
        {node, ids::normalImage, SettableProperty::choice, 0, images},
        {node, ids::downImage, SettableProperty::choice, 0, images},
        {node, ids::overImage, SettableProperty::choice, 0, images},
        {node, ids::stretchMode, SettableProperty::choice, "original-size",
         CanvasGUIBuilder::createChoicesMenuLambda(ImagePlacementChoices::stretchModes())},
        {node, ids::horizontal, SettableProperty::choice, "left",
         CanvasGUIBuilder::createChoicesMenuLambda(ImagePlacementChoices::horizontalJustifications())},
        {node, ids::vertical, SettableProperty::choice, "top",
         CanvasGUIBuilder::createChoicesMenuLambda(ImagePlacementChoices::verticalJustifications())},
        {node, ids::onClick, SettableProperty::choice, {}, builder.createTriggerMenuLambda()},
        {node, ids::onDown, SettableProperty::choice, {}, builder.createTriggerMenuLambda()},
        {node, ids::momentary, SettableProperty::toggle, {}, {}},
        {node, ids::value, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()},
    };
}

} // namespace velkor
