/*
 * Keeps one GUI state property in step with an entry of the shared settings tree. update() finds
 * the property by the path in value-to-store, puts the stored number back into it, binds
 * storedValue to it and applies the initialize value where nothing is stored. From then on
 * valueChanged copies the property into the gui-settings child when a change is reported. Both
 * directions ask canBeStored first, so a path it rejects is still bound and initialized but does
 * not reach the settings tree.
 */
#include "gui/behaviour/SettingItem.h"

#include "guikit/CanvasGUIBuilder.h"

#include <cmath>

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier valueToStore("value-to-store");
const juce::Identifier initialize("initialize");
} // namespace ids
} // namespace

const juce::Identifier SettingItem::guiSettingsNode("gui-settings");

SettingItem::SettingItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(placeholder);
    storedValue.addListener(this);
}

SettingItem::~SettingItem()
{
    storedValue.removeListener(this);
}

std::unique_ptr<fenwood::GuiItem> SettingItem::create(fenwood::CanvasGUIBuilder& builder,
                                                      const juce::ValueTree& node)
{
    return std::make_unique<SettingItem>(builder, node);
}

// "group:name" passes both tests, since a colon is legal in an XML name; "::" is empty after the
// removal and fails the first.
bool SettingItem::canBeStored(const juce::String& path)
{
    // A path of colons alone names no property at all.
    return path.removeCharacters(":").isNotEmpty() && juce::XmlElement::isValidXmlName(path);
}

juce::String SettingItem::getPath() const
{
    return getProperty(ids::valueToStore).toString();
}

void SettingItem::update()
{
    auto& state = getCanvasState();
    const auto path = getPath();
    const bool storable = canBeStored(path);

    if (path.isNotEmpty())
    {
        auto property = state.getPropertyAsValue(path);

        if (storable)
        {
            // While nothing has been stored this is an invalid tree, which reads as having no
            // properties, so looking creates no child.
            const auto stored = state.getSettings().getChildWithName(guiSettingsNode);

            // Restored as a float, as the value is used everywhere else; a stored text that is no finite
            // number (a damaged file) is not restored.
            if (const auto restored = static_cast<float>(stored[path]);
                stored.hasProperty(path) && std::isfinite(restored))
                property = restored;
        }

        // Bound before it is listened to: binding alone is no change to store.
        storedValue.removeListener(this);
        storedValue.referTo(property);
        storedValue.addListener(this);
    }

    if (const auto initial = getProperty(ids::initialize); initial.toString().isNotEmpty())
    {
        const auto stored = state.getSettings().getChildWithName(guiSettingsNode);

        // A stored number wins over the initial one; with a path that cannot be stored, the
        // initial value is applied at each update. The listener is attached by now, so a change
        // made here is stored too.
        if (!storable || !stored.hasProperty(path))
            storedValue = initial;
    }
}

void SettingItem::valueChanged(juce::Value& value)
{
    if (value.refersToSameSourceAs(storedValue))
    {
        if (const auto path = getPath(); canBeStored(path))
        {
            auto& settings = getCanvasState().getSettings();
            auto stored = settings.getOrCreateChildWithName(guiSettingsNode, nullptr);
            stored.setProperty(path, getCanvasState().getPropertyAsValue(path).getValue(), nullptr);
        }
    }

    GuiItem::valueChanged(value);
}

std::vector<fenwood::SettableProperty> SettingItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    return {{node, ids::valueToStore, P::choice, {}, builder.createPropertiesMenuLambda()},
            {node, ids::initialize, P::number, {}, {}}};
}

} // namespace velkor
