/*
 * Hands the export box the sequence that the node's index names. The pointer is looked up again in
 * each update, so a changed index or a newly entered sequence takes effect there, and null reaches
 * the box when nothing is found.
 */
#include "sequence/SequenceDragToExportItem.h"

#include "sequence/SequenceLookup.h"

namespace velkor
{

namespace
{
const juce::Identifier midiStateIndex("midi-state-index");
} // namespace

SequenceDragToExportItem::SequenceDragToExportItem(fenwood::CanvasGUIBuilder& owner,
                                                   juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    addAndMakeVisible(exporter);
}

void SequenceDragToExportItem::update()
{
    exporter.midiState =
        SequenceLookup::findMidiState(getCanvasState(), static_cast<int>(getProperty(midiStateIndex)));
}

std::vector<fenwood::SettableProperty> SequenceDragToExportItem::getSettableProperties() const
{
    return {{node, midiStateIndex, fenwood::SettableProperty::number, {}, {}}};
}

} // namespace velkor
