#include "guikit/CanvasGUIBuilder.h"

#include "guikit/look/JuceLookAndFeels.h"
#include "guikit/look/LookAndFeel.h"
#include "guikit/look/Skeuomorphic.h"

namespace fenwood
{

namespace
{
const juce::Identifier stylesType("Styles");
const juce::Identifier selectedProperty("selected");
const juce::Identifier nameProperty("name");
} // namespace

CanvasGUIBuilder::CanvasGUIBuilder(CanvasGUIState& state)
    : stylesheet(std::make_unique<Stylesheet>(*this)), canvasState(state)
{
    updateStylesheet();
    canvasState.getGuiTree().addListener(this);
}

CanvasGUIBuilder::~CanvasGUIBuilder()
{
    canvasState.getGuiTree().removeListener(this);
    factories.clear();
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

void CanvasGUIBuilder::changeListenerCallback(juce::ChangeBroadcaster*) {}

} // namespace fenwood
