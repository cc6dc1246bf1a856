/*
 * Answers the host's editor and state calls through the processor state, and derives a layout from
 * the parameters and plot sources when there is none. Opening an editor refreshes the parameter
 * table, prepares a builder, puts a default layout in place if needed and publishes the play head,
 * and only then constructs the editor that reads all this. Saving and restoring are handed on to
 * the processor state.
 */
#include "guikit/CanvasProcessor.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/CanvasPluginEditor.h"
#include "guikit/Stylesheet.h"

namespace fenwood
{

namespace
{
const juce::Identifier viewType{"View"};
const char* const plotColours[] = {"orange", "blue", "red", "silver", "green", "cyan", "brown", "white"};
} // namespace

CanvasProcessor::CanvasProcessor(const BusesProperties& buses)
    : juce::AudioProcessor(buses), canvasState(*this)
{
}

CanvasProcessor::~CanvasProcessor() = default;

juce::AudioProcessorEditor* CanvasProcessor::createEditor()
{
    // Parameters added after the state was constructed are not in its table yet; the new items
    // look theirs up there by id.
    canvasState.refreshParameterLookup();

    auto builder = std::make_unique<CanvasGUIBuilder>(canvasState);
    initialiseBuilder(*builder);

    // Assigned, not copied into: the GUI tree's listeners, the new builder among them, learn of the new
    // layout.
    auto& guiTree = canvasState.getGuiTree();

    // Only a direct "View" child counts. A tree that has styles but no view is replaced whole, its
    // styles included.
    if (!guiTree.getChildWithName(viewType).isValid())
        guiTree = createGuiValueTree();

    // The items the editor builds read the play-head properties, which are kept current only while an editor
    // exists.
    canvasState.publishPlayheadProperties();
    // The caller owns the returned editor; the state only watches it until it is deleted.
    auto* editor = new CanvasPluginEditor(canvasState, std::move(builder));
    canvasState.watchEditor(*editor);
    return editor;
}

void CanvasProcessor::initialiseBuilder(CanvasGUIBuilder& builder)
{
    builder.registerJUCEFactories();
    builder.registerJUCELookAndFeels();
}

void CanvasProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    canvasState.getStateInformation(destData);
}

void CanvasProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Without an open editor the pointer is null, and the state is restored without resizing
    // anything.
    canvasState.setStateInformation(data, sizeInBytes, getActiveEditor());
    postSetStateInformation();
}

juce::ValueTree CanvasProcessor::createGuiValueTree()
{
    juce::ValueTree canvas("canvas");
    juce::ValueTree styles("Styles");
    styles.appendChild(Stylesheet::createDefaultStyle(), nullptr);
    canvas.appendChild(styles, nullptr);

    juce::ValueTree root(viewType);
    root.setProperty("id", "root", nullptr);

    const auto plotIds = canvasState.getObjectIDsForType<CanvasPlotSource>();

    if (!plotIds.isEmpty())
    {
        juce::ValueTree plotView(viewType);
        plotView.setProperty("id", "plot-view", nullptr);
        plotView.setProperty("class", "plot-view", nullptr);

        for (int i = 0; i < plotIds.size(); ++i)
        {
            juce::ValueTree plot("Plot");
            plot.setProperty("source", plotIds[i].toString(), nullptr);
            plot.setProperty("class", "transparent", nullptr);
            // The colours repeat after the eighth plot: index 9 gives 9 % 8 = 1, "blue" again.
            plot.setProperty("plot-color", plotColours[(size_t)i % std::size(plotColours)], nullptr);
            plotView.appendChild(plot, nullptr);
        }

        root.appendChild(plotView, nullptr);
    }

    juce::ValueTree parameters(viewType);
    parameters.setProperty("class", "parameters nomargin", nullptr);
    // The top group gets no view of its own; its contents go straight into this one.
    addGroupToLayout(getParameterTree(), parameters);
    root.appendChild(parameters, nullptr);

    canvas.appendChild(root, nullptr);
    return canvas;
}

void CanvasProcessor::addGroupToLayout(const juce::AudioProcessorParameterGroup& group,
                                       juce::ValueTree& target)
{
    // Takes direct subgroups only and recurses for deeper ones, so views nest as the groups do.
    // Subgroups come before the group's own parameters, whatever their order in the processor.
    for (auto* subgroup : group.getSubgroups(false))
    {
        juce::ValueTree view(viewType);
        view.setProperty("caption", subgroup->getName(), nullptr);
        view.setProperty("class", "group", nullptr);
        addGroupToLayout(*subgroup, view);
        target.appendChild(view, nullptr);
    }

    // Not recursive: the calls above have already placed the subgroups' parameters, which would
    // otherwise appear twice.
    for (auto* parameter : group.getParameters(false))
    {
        // The fallback for whatever is neither a choice nor a bool, such as an integer parameter.
        const char* type = "Slider";

        if (dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr)
            type = "ComboBox";
        else if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
            type = "ToggleButton";

        juce::ValueTree node(type);
        node.setProperty("caption", parameter->getName(64), nullptr);

        // A parameter without an id still gets its captioned control, but no "parameter" property
        // to connect it by.
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
            if (withId->getParameterID().isNotEmpty())
                node.setProperty("parameter", withId->getParameterID(), nullptr);

        target.appendChild(node, nullptr);
    }
}

} // namespace fenwood
