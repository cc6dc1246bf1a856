/*
 * Connects an envelope editor to the generator, sizes and playhead source that a layout node
 * names. Each update first drops the old generator link, then looks up the new one, then applies
 * the appearance, and last restarts the refresher at the chosen rate. Generator and editor refer
 * to each other, so both directions have to be set and cleared together.
 */
#include "gui/items/EnvelopeEditorItem.h"

#include "guikit/CanvasGUIBuilder.h"
#include "plugin/BufferNames.h"
#include "plugin/VelkorPluginAudioProcessor.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier buffer("ORVA-buffer");
const juce::Identifier lineWidth("line-width");
const juce::Identifier handleSize("handle-size");
const juce::Identifier playheadSize("playhead-size");
const juce::Identifier lineWidthMin("line-width-min");
const juce::Identifier lineWidthMax("line-width-max");
const juce::Identifier handleSizeMin("handle-size-min");
const juce::Identifier handleSizeMax("handle-size-max");
const juce::Identifier playheadSizeMin("playhead-size-min");
const juce::Identifier playheadSizeMax("playhead-size-max");
// Identifiers are case-sensitive: the two meter properties start with a capital, unlike the
// refresh rate below.
const juce::Identifier meterBuffer("Playhead-meter-buffer");
const juce::Identifier meterIndex("Playhead-meter-index");
const juce::Identifier refreshHz("playhead-refresh-hz");
const juce::Identifier bufferToImage("buffer-to-image");
} // namespace ids

std::function<void(juce::ComboBox&)> namesMenu(juce::StringArray (*names)())
{
    // The names are fetched when the menu is filled, not when the property list is built. Item ids
    // start at 1 because a ComboBox reserves 0 for no selection.
    return [names](juce::ComboBox& box) { box.addItemList(names(), 1); };
}
} // namespace

EnvelopeEditorItem::EnvelopeEditorItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation({{"line", Harnwick::EnvelopeEditor::lineColourId},
                          {"handle-normal", Harnwick::EnvelopeEditor::handleNormalColourId},
                          {"handle-down", Harnwick::EnvelopeEditor::handleDownColourId},
                          {"handle-over", Harnwick::EnvelopeEditor::handleOverColourId}});
    addAndMakeVisible(editor);
    // The refresher member calls refresh() instead; with both timers running the editor would
    // refresh twice.
    editor.setOwnTimer(false);
}

EnvelopeEditorItem::~EnvelopeEditorItem()
{
    // The generator comes from the processor and would otherwise still point to this editor after
    // it is gone.
    unbind();
}

std::unique_ptr<fenwood::GuiItem> EnvelopeEditorItem::create(fenwood::CanvasGUIBuilder& builder,
                                                             const juce::ValueTree& node)
{
    return std::make_unique<EnvelopeEditorItem>(builder, node);
}

void EnvelopeEditorItem::unbind()
{
    // Another editor may have attached itself to the same generator in the meantime; its link is
    // left alone. The generator has to be read here, before the editor forgets it below.
    if (auto* generator = editor.getGenerator();
        generator != nullptr && generator->getAttachedEditor() == &editor)
        generator->setAttachedEditor(nullptr);

    editor.setGenerator(nullptr);
}

void EnvelopeEditorItem::update()
{
    // Unbinding comes first, so that an empty or unknown buffer id, or a missing processor, leaves
    // the editor without a generator rather than with the previous one.
    unbind();

    auto* processor = getCanvasState().pluginProcessor;
    const auto envelopeId = getProperty(ids::buffer).toString();

    if (processor != nullptr && envelopeId.isNotEmpty())
    {
        if (auto* generator = processor->findEnvelopeGenerator(envelopeId))
        {
            editor.setGenerator(generator);
            generator->setAttachedEditor(&editor);
            // An editor opened after snapping was switched on starts snapping too.
            editor.setHorizontalSnappingDefault(processor->sharedState->envelopeSnapping.load());
        }
    }

    auto text = [this](const juce::Identifier& name, const char* fallback)
    {
        // Sizes stay texts here; a fallback is used only for an empty one, so a written "0" is
        // passed on, unlike in the limits below.
        const auto value = getProperty(name).toString();
        return value.isNotEmpty() ? value : juce::String(fallback);
    };

    editor.setLineWidthText(text(ids::lineWidth, "4.0"));
    editor.setHandleSizeText(text(ids::handleSize, "8.0"));
    editor.setMarkerSizeText(text(ids::playheadSize, "6.0"));

    auto limit = [this](const juce::Identifier& name, float fallback)
    {
        // A missing property reads as 0, so 0 counts as not set: a line-width-min of 0 gives 1,
        // while 0.5 stays 0.5.
        const auto value = (float)getProperty(name);
        return value != 0.0f ? value : fallback;
    };

    editor.setLineWidthLimits({limit(ids::lineWidthMin, 1.0f), limit(ids::lineWidthMax, 5.0f)});
    editor.setHandleSizeLimits({limit(ids::handleSizeMin, 3.0f), limit(ids::handleSizeMax, 8.0f)});
    editor.setMarkerSizeLimits({limit(ids::playheadSizeMin, 2.0f), limit(ids::playheadSizeMax, 7.0f)});

    // Cleared before the lookup, so that a meter id that is empty or not found does not leave the
    // marker on the previous buffer.
    playSource = {};
    const auto meterId = getProperty(ids::meterBuffer).toString();

    if (processor != nullptr && meterId.isNotEmpty())
    {
        if (const auto* ref = processor->sharedState->findDataRef(meterId))
        {
            playSource.fileName = ref->fileName;
            playSource.id = ref->id;
            playSource.data = ref->data;
            playSource.byteSize = ref->byteCount;
            playSource.sampleCount = ref->sampleCount;
            playSource.unipolar = ref->unipolar;
        }
    }

    playIndex = (int)getProperty(ids::meterIndex);
    editor.setPlayPositionSource(playSource, playIndex);

    editor.setHitRadius(hitRadius);
    editor.setWantsKeyboardFocus(false);
    editor.setMouseClickGrabsKeyboardFocus(false);
    editor.setBufferedToImage((bool)getProperty(ids::bufferToImage));

    const auto hz = (int)getProperty(ids::refreshHz);
    editor.setRefreshRate(hz != 0 ? hz : Harnwick::EnvelopeEditor::defaultRefreshRate);
    // The rate is read back from the editor, so that the refresher also follows the default chosen
    // for a missing or zero property.
    refresher.startTimerHz(editor.getRefreshRate());
    editor.updateColours();
}

std::vector<fenwood::SettableProperty> EnvelopeEditorItem::getSettableProperties() const
{
    using P = fenwood::SettableProperty;
    // The default sizes and limits listed here repeat the fallbacks in update(); change both
    // together, or the layout editor will show values that are not in use.
    return {{node, ids::buffer, P::choice, {}, namesMenu(&getEnvelopeBufferNames)},
            {node, ids::lineWidth, P::number, "4.0", {}},
            {node, ids::handleSize, P::number, "8.0", {}},
            {node, ids::playheadSize, P::number, "6.0", {}},
            {node, ids::lineWidthMin, P::number, 1, {}},
            {node, ids::lineWidthMax, P::number, 5, {}},
            {node, ids::handleSizeMin, P::number, 3, {}},
            {node, ids::handleSizeMax, P::number, 8, {}},
            {node, ids::playheadSizeMin, P::number, 2, {}},
            {node, ids::playheadSizeMax, P::number, 7, {}},
            {node, ids::meterBuffer, P::choice, {}, namesMenu(&getPatchBufferNames)},
            {node, ids::meterIndex, P::number, 0, {}},
            {node, ids::refreshHz, P::number, 60, {}},
            {node, ids::bufferToImage, P::toggle, false, {}}};
}

} // namespace velkor
