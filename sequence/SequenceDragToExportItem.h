#pragma once

#include "guikit/GuiItem.h"
#include "sequence/DragToExportMidiComponent.h"

namespace velkor
{

/** The "SequenceDragToExport" layout node: the export box on the sequence of "midi-state-index", from
    which it is dragged out as a MIDI file. Inert without a stored sequence. */
class SequenceDragToExportItem : public fenwood::GuiItem
{
public:
    SequenceDragToExportItem(fenwood::CanvasGUIBuilder& builder, juce::ValueTree node);
    ~SequenceDragToExportItem() override = default;

    juce::Component* getWrappedComponent() override { return &exporter; }
    void update() override;
    std::vector<fenwood::SettableProperty> getSettableProperties() const override;

    Harnwick::DragToExportMidiComponent& getExporter() noexcept { return exporter; }

private:
    Harnwick::DragToExportMidiComponent exporter;

    JUCE_DECLARE_NON_COPYABLE(SequenceDragToExportItem)
};

} // namespace velkor
