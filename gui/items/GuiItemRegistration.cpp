/*
 * Ties the node type names used in layouts to the functions that build their items. A constant
 * table pairs each name with an instance of one factory template, and registration walks it from
 * top to bottom. A new node type needs its header included above and a row in the table.
 */
#include "gui/items/GuiItemRegistration.h"

#include "gui/behaviour/AnimateItem.h"
#include "gui/behaviour/ClockItem.h"
#include "gui/behaviour/EvaluateItem.h"
#include "gui/behaviour/GuiPropertyItem.h"
#include "gui/behaviour/MouseAreaItem.h"
#include "gui/behaviour/SettingItem.h"
#include "gui/behaviour/TriggerItem.h"
#include "gui/items/DropShadowItem.h"
#include "gui/items/EnvelopeEditorItem.h"
#include "gui/items/ImageButtonItem.h"
#include "gui/items/ImageItem.h"
#include "gui/items/ImageMeterItem.h"
#include "gui/items/ImageRadioButtonItem.h"
#include "gui/items/NewMidiLearnItem.h"
#include "gui/items/ParameterLabelItem.h"
#include "gui/items/PopupMenuItem.h"
#include "gui/items/PresetMenuItem.h"
#include "gui/items/RectangleItem.h"
#include "gui/items/RotaryArcItem.h"
#include "gui/items/SubPresetMenuItem.h"
#include "gui/items/SystemInfoLabelItem.h"
#include "gui/items/TextItem.h"
#include "gui/items/TooltipItem.h"
#include "gui/look/LookAndFeelRegistration.h"
#include "guikit/CanvasGUIBuilder.h"
#include "samples/SampleDropperItem.h"
#include "samples/SamplePanelItem.h"
#include "sequence/MidiEditorItem.h"
#include "sequence/MidiFileDropperItem.h"
#include "sequence/SequenceDragToExportItem.h"
#include "sequence/SequencePresetMenuItem.h"

namespace velkor
{

namespace
{
// Each item class gets its own instance with the same signature, which lets different classes
// share one table. The class has to derive from GuiItem and be constructible from a builder and a
// node; otherwise its row does not compile.
template <typename Item>
std::unique_ptr<fenwood::GuiItem> makeItem(fenwood::CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    return std::make_unique<Item>(builder, node);
}

// For example, the row "DropShadow" holds makeItem<DropShadowItem>, which returns a new
// DropShadowItem as a GuiItem that the caller owns.
struct NodeType
{
    // This is the spelling layouts use, independent of the class name: "Text" builds a textItem
    // and "ImageMeter" an imageMeterItem. Renaming a class is harmless to layouts, but changing
    // this string is not.
    const char* name;
    fenwood::CanvasGUIBuilder::Factory factory;
};

// The single list of the program's node types, in the order the layout editor offers them.
const NodeType nodeTypes[] = {
    {"PresetMenu", &makeItem<PresetMenuItem>},
    {"SubPresetMenu", &makeItem<subPresetMenuItem>},
    {"Rectangle", &makeItem<RectangleItem>},
    {"RotaryArc", &makeItem<RotaryArcItem>},
    {"Image", &makeItem<ImageItem>},
    {"DropShadow", &makeItem<DropShadowItem>},
    {"ImageButton", &makeItem<ImageButtonItem>},
    {"ImageRadioButton", &makeItem<ImageRadioButtonItem>},
    {"GlowingRadioButton", &makeItem<GlowingRadioButtonItem>},
    {"ParameterLabel", &makeItem<ParameterLabelItem>},
    {"Text", &makeItem<textItem>},
    {"SystemInfoLabel", &makeItem<SystemInfoLabelItem>},
    {"PopupMenu", &makeItem<PopupMenuItem>},
    {"SamplePanel", &makeItem<SamplePanelItem>},
    {"SampleDropper", &makeItem<SampleDropperItem>},
    {"MidiFileDropper", &makeItem<MidiFileDropperItem>},
    {"EnvelopeEditor", &makeItem<EnvelopeEditorItem>},
    {"MidiEditor", &makeItem<MidiEditorItem>},
    {"SequencePresetMenu", &makeItem<SequencePresetMenuItem>},
    {"SequenceDragToExport", &makeItem<SequenceDragToExportItem>},
    {"NewMidiLearn", &makeItem<NewMidiLearnItem>},
    {"ImageMeter", &makeItem<imageMeterItem>},
    {"Tooltips", &makeItem<TooltipItem>},
    {"Evaluate", &makeItem<EvaluateItem>},
    {"MouseArea", &makeItem<MouseAreaItem>},
    {"GuiProperty", &makeItem<GuiPropertyItem>},
    {"Animate", &makeItem<AnimateItem>},
    {"Trigger", &makeItem<TriggerItem>},
    {"Clock", &makeItem<ClockItem>},
    {"Setting", &makeItem<SettingItem>},
};
} // namespace

// The table's order is also the order of registration, so moving a row changes what the layout
// editor shows.
void registerGuiItems(fenwood::CanvasGUIBuilder& builder)
{
    for (const auto& type : nodeTypes)
        builder.registerFactory(type.name, type.factory);
}

// Registers nodes first, then the two groups of look-and-feels, all with the same builder.
void setUpBuilder(fenwood::CanvasGUIBuilder& builder)
{
    registerGuiItems(builder);
    registerLookAndFeels(builder);
    registerPluginLookAndFeel(builder);
}

} // namespace velkor
