/*
 * Fills a combo box with commands or with a parameter's value texts, and turns a choice into a
 * trigger call, a flipped switch or an index in the GUI state. Both update and mouseDown go
 * through buildMenu, which loads the label file and falls back to the parameter when that yields
 * no lines. A choice comes back through onChange to handleSelection, which relies on the ids and
 * the tick marker given to the entries while filling. Ticks are read from the processor's shared
 * state and from the same "menu:" switches that handleSelection flips.
 */
#include "gui/items/PopupMenuItem.h"

#include "gui/items/ProcessorAccess.h"
#include "gui/look/ResourceUtilities.h"
#include "guikit/CanvasGUIBuilder.h"
#include "resources/BinaryData.h"

namespace velkor
{

namespace
{
namespace ids
{
const juce::Identifier labelFile("label-file");
const juce::Identifier parameter("parameter");
const juce::Identifier itemsPerColumn("items-per-column");
const juce::Identifier horizontal("horizontal-justifiction");
const juce::Identifier value("value");
const juce::Identifier mouseValue("mouse-value");
} // namespace ids

// handleSelection looks up triggers by id only up to this number, and getSettableProperties offers
// as many. An entry with a higher id is run through its text alone.
constexpr int numItemTriggers = 20;
constexpr int highestTaggedItem = 99;

juce::Identifier itemTriggerId(int number)
{
    return juce::Identifier("item-trigger-" + juce::String(number));
}

const char* const secretPrefixes[] = {"<SECRET WINDOWS ONLY>", "<SECRET>"};

/** The sub-menu of a "[title]<item1>...</item1>..." line; the running id moves past its entries. */
void addSubMenuLine(juce::PopupMenu& menu, const juce::String& line, int& nextId,
                    const std::function<bool(const juce::String&)>& isTicked)
{
    const auto afterBracket = line.fromFirstOccurrenceOf("[", false, false);
    const auto title = afterBracket.upToFirstOccurrenceOf("]", false, false);

    juce::PopupMenu subMenu;

    // The tags are looked up by number, so entries appear in number order wherever they stand in
    // the line, and missing numbers are skipped. The closing bracket in the tag keeps item 1 from
    // matching item 10.
    for (int number = 1; number <= highestTaggedItem; ++number)
    {
        const auto openTag = "<item" + juce::String(number) + ">";
        const auto closeTag = "</item" + juce::String(number) + ">";
        const int open = line.indexOf(openTag);

        if (open < 0)
            continue;

        const int start = open + openTag.length();
        const int close = line.indexOf(start, closeTag);
        // Without a closing tag the text runs to the end of the line.
        const auto text = close < 0 ? line.substring(start) : line.substring(start, close);

        if (text.isEmpty())
            continue;

        if (text.startsWith("-"))
        {
            subMenu.addSeparator();
            continue;
        }

        subMenu.addItem(nextId++, isTicked(text) ? text + PopupMenuItem::tickSuffix : text);
    }

    // JUCE shows a sub-menu without entries disabled.
    menu.addSubMenu(title, subMenu, true);
    // Two entries reached with nextId 3 get the ids 3 and 4; nextId is then 5, and the gap of 5
    // takes it to 10. Separators and empty elements take no id.
    nextId += PopupMenuItem::idGapAfterSubMenu;
}

/** The GUI state property of a path, looked up without creating anything; void when missing. */
juce::var findStateProperty(fenwood::CanvasGUIState& state, const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens(path, ":", {});

    for (int i = parts.size(); --i >= 0;)
        if (parts[i].trim().isEmpty())
            parts.remove(i);

    if (parts.isEmpty())
        return {};

    // "menu:Show_Keyboard" reads the property Show_Keyboard of the root's child menu. A missing
    // child gives an invalid tree, which ends the walk and yields void.
    auto node = state.getPropertyRoot();

    for (int i = 0; i < parts.size() - 1 && node.isValid(); ++i)
        node = node.getChildWithName(parts[i]);

    return node.isValid() ? node.getProperty(juce::Identifier(parts[parts.size() - 1])) : juce::var();
}

/** The fixed rows of the tick test: whether the instance's own switch for the entry is on. */
bool isInstanceSwitchOn(const ProcessorSharedState& shared, const juce::String& text)
{
    if (text == "MIDI Learn")
        return shared.midiLearnEnabled.load();
    if (text == "Show Tool Tips")
        return shared.tooltipDelay.load() != ProcessorSharedState::tooltipsNever;
    if (text == "Use Direct2D")
        return shared.rendererChoice.load() == fenwood::settings_keys::rendererWithoutOpenGL;
    if (text == "Show Keyboard")
        return shared.showKeyboard.load();
    if (text == "Enable OSC")
        return shared.oscEnabled.load();
    if (text == "Show Oscilloscope")
        return shared.showOscilloscope.load();
    if (text == "Dynamic Knobs")
        return shared.dynamicKnobs.load();
    if (text == "Enable Snapping")
        return shared.envelopeSnapping.load();

    struct Size
    {
        const char* text;
        int width;
    };
    // The widths are percentages of 1120: 80% gives 896 and 120% gives 1344. Only an exact match
    // ticks an entry, so a width of 1000 ticks none of them.
    static const Size sizes[] = {{"80%", 896}, {"90%", 1008}, {"100%", 1120}, {"110%", 1232}, {"120%", 1344}};

    for (const auto& size : sizes)
        if (text == size.text)
            return shared.editorWidth.load() == size.width;

    return false;
}
} // namespace

PopupMenuItem::PopupMenuItem(fenwood::CanvasGUIBuilder& owner, juce::ValueTree layoutNode)
    : GuiItem(owner, std::move(layoutNode))
{
    setColourTranslation(getComboColourTranslation());
    comboBox.onChange = [this] { handleSelection(); };
    addAndMakeVisible(comboBox);
    // The true brings in events of the combo box's child components too, so a press on its text
    // also reaches mouseDown.
    comboBox.addMouseListener(this, true);
}

PopupMenuItem::~PopupMenuItem()
{
    // onChange captures this item and the attachment refers to the combo box, so these links are
    // cut while both still exist.
    comboBox.removeMouseListener(this);
    comboBox.onChange = nullptr;
    attachment.reset();
}

void PopupMenuItem::update()
{
    const auto justification = getProperty(ids::horizontal).toString();

    if (justification == "center")
        comboBox.setJustificationType(juce::Justification::centred);
    else if (justification == "right")
        comboBox.setJustificationType(juce::Justification::right);
    else
        comboBox.setJustificationType(juce::Justification::left);

    buildMenu();

    auto& state = getCanvasState();

    if (const auto path = getProperty(ids::value).toString(); path.isNotEmpty())
        state.getPropertyAsValue(path);

    if (const auto path = getProperty(ids::mouseValue).toString(); path.isNotEmpty())
        mouseValue.publishTo(state.getPropertyAsValue(path));
    else
        mouseValue.stopPublishing();
}

juce::StringArray PopupMenuItem::splitLines(const juce::String& text)
{
    juce::StringArray lines;

    if (text.isEmpty())
        return lines;

    auto p = text.getCharPointer();
    auto lineStart = p;

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
        {
            lines.add(juce::String(lineStart, p));
            break;
        }

        if (c == '\r' || c == '\n')
        {
            lines.add(juce::String(lineStart, p));
            ++p;

            // Looking one character past the break stays in bounds, as the text ends in a zero.
            // "\r\n" counts as one break, "\r\r" as two.
            if (c == '\r' && *p == '\n')
                ++p;

            lineStart = p;
            continue;
        }

        ++p;
    }

    return lines;
}

void PopupMenuItem::fillMenuFromText(juce::PopupMenu& menu, const juce::StringArray& lines,
                                     bool showSecretEntries,
                                     const std::function<bool(const juce::String&)>& isTicked)
{
    // Ids count entries, not lines: for A, a separator, a secret B and C, A gets 1, B 2 and C 3,
    // whether or not B is shown. handleSelection finds an entry's trigger by its id, so an entry
    // inserted in the middle shifts the triggers of those after it.
    int nextId = 1;

    auto addEntry = [&](const juce::String& text)
    { menu.addItem(nextId++, isTicked(text) ? text + tickSuffix : text); };

    for (const auto& line : lines)
    {
        if (line.startsWith("-"))
        {
            menu.addSeparator();
            continue;
        }

        if (line.startsWith("["))
        {
            addSubMenuLine(menu, line, nextId, isTicked);
            continue;
        }

        const char* secretPrefix = nullptr;

        for (const auto* prefix : secretPrefixes)
            if (line.startsWith(prefix))
            {
                secretPrefix = prefix;
                break;
            }

        if (secretPrefix != nullptr)
        {
            // Hidden or not, the entry keeps its id, so the ids of later entries never depend on Alt.
            if (showSecretEntries)
                addEntry(line.fromFirstOccurrenceOf(secretPrefix, false, false));
            else
                ++nextId;

            continue;
        }

        addEntry(line);
    }
}

juce::String PopupMenuItem::stripTick(const juce::String& text)
{
    // The name ends where the first marker begins: an entry that already carried the marker in its own text
    // and was ticked on top of it runs what stands before both.
    return text.endsWith(tickSuffix) ? text.upToFirstOccurrenceOf(tickSuffix, false, false) : text;
}

juce::String PopupMenuItem::switchPath(const juce::String& name)
{
    // "Show Keyboard" becomes "menu:Show_Keyboard". The tick test and the switching both build
    // their path here and so stay in step.
    return "menu:" + name.replaceCharacter(' ', '_');
}

bool PopupMenuItem::isEntryTicked(const juce::String& text)
{
    auto& state = getCanvasState();

    // Either source is enough for a tick: an instance switch that is off, or a missing shared
    // state, leaves the decision to the GUI state.
    if (const auto* shared = findSharedState(state))
        if (isInstanceSwitchOn(*shared, text))
            return true;

    const auto value = findStateProperty(state, switchPath(text));

    if (value.isVoid() || value.toString().isEmpty())
        return false;

    return static_cast<double>(value) > 0.0;
}

void PopupMenuItem::loadLabelFile()
{
    // Cleared first, so that an empty or unknown name leaves no lines, which makes buildMenu fill
    // from the parameter instead.
    labelLines.clear();
    const auto name = getProperty(ids::labelFile).toString();

    if (name.isEmpty())
        return;

    int size = 0;

    if (const auto* data = BinaryData::getNamedResource(name.toRawUTF8(), size))
        labelLines = splitLines(juce::String::fromUTF8(data, size));
}

void PopupMenuItem::buildMenu()
{
    loadLabelFile();

    if (!labelLines.isEmpty())
    {
        comboBox.clear(juce::sendNotificationAsync);
        fillMenuFromText(*comboBox.getRootMenu(), labelLines,
                         juce::ModifierKeys::getCurrentModifiers().isAltDown(),
                         [this](const juce::String& text) { return isEntryTicked(text); });
    }

    const auto parameterId = node[ids::parameter].toString();

    if (parameterId.isEmpty())
        return;

    auto& state = getCanvasState();
    auto* parameter = state.getParameter(parameterId);

    if (parameter == nullptr)
        return;

    if (labelLines.isEmpty())
    {
        comboBox.clear(juce::sendNotificationAsync);
        fillFromParameter(*parameter);
    }

    // JUCE's attachment selects the parameter's present value as it is made, so the entries have
    // to be in place by now. The old one goes first, so that two never listen to the combo box at
    // once.
    attachment.reset();
    attachment = state.createAttachment(parameterId, comboBox);
}

void PopupMenuItem::fillFromParameter(juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // A range of 0 to 3 in steps of 1 has 4 values, the added 1 counting both ends. An interval of
    // 0 must not reach the division; the count is then 0 and no entries are added.
    const int count =
        range.interval == 0.0f
            ? 0
            : static_cast<int>(static_cast<double>(range.end - range.start) / range.interval + 1.0);
    // The steps are spread over 0..1, the scale getText takes: 4 values lie 1/3 apart. A single
    // value would divide by zero, hence the 0.
    const float stepSize = count == 1 ? 0.0f : 1.0f / static_cast<float>(count - 1);
    const int perColumn = getProperty(ids::itemsPerColumn);

    auto& menu = *comboBox.getRootMenu();
    int entries = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto text = parameter.getText(stepSize * static_cast<float>(i), 0);

        if (text.isEmpty())
            continue;

        if (text.startsWith("-"))
        {
            menu.addSeparator();
        }
        else
        {
            // The id follows the step and not the number of entries, so a skipped text leaves a
            // gap and id - 1 stays the step's index.
            menu.addItem(i + 1, text);
            ++entries;
        }

        // The test for 0 turns columns off and also keeps the remainder from dividing by zero.
        if (perColumn != 0 && entries % perColumn == 0)
            menu.addColumnBreak();
    }
}

void PopupMenuItem::handleSelection()
{
    juce::Component::SafePointer<PopupMenuItem> self(this);
    auto& state = getCanvasState();

    if (node[ids::parameter].toString().isEmpty())
    {
        const int id = comboBox.getSelectedId();
        fenwood::CanvasGUIState::Trigger trigger;

        if (id >= 1 && id <= numItemTriggers)
            if (const auto name = getProperty(itemTriggerId(id)).toString(); name.isNotEmpty())
                trigger = state.getTrigger(name);

        if (trigger)
        {
            // Cleared before the trigger runs, since the item may be gone afterwards. The combo
            // box reports a choice only when the selection changes, so clearing also lets the same
            // command be chosen again. A notice here would lead back into this method.
            comboBox.setSelectedId(-1, juce::dontSendNotification);
            trigger();
        }
        else if (const auto text = comboBox.getText(); text.isNotEmpty())
        {
            // The text has to be read before the selection is cleared, which empties it.
            const auto name = stripTick(text);
            comboBox.setSelectedId(-1, juce::dontSendNotification);

            if (const auto named = state.getTrigger(name))
            {
                named();
            }
            else
            {
                auto entrySwitch = state.getPropertyAsValue(switchPath(name));
                // An unset switch reads as 0, so its first choice turns it on.
                entrySwitch = static_cast<double>(entrySwitch.getValue()) > 0.0 ? 0 : 1;
            }
        }

        // A trigger may have rebuilt the editor and this item with it.
        if (self == nullptr)
            return;
    }

    const int id = comboBox.getSelectedId();

    // Ids start at 1 and the written index at 0, so id 3 writes 2. An id of 0 means that nothing
    // is selected and writes nothing.
    if (const auto path = getProperty(ids::value).toString(); id > 0 && path.isNotEmpty())
        state.getPropertyAsValue(path) = id - 1;
}

void PopupMenuItem::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent != &comboBox && !comboBox.isParentOf(e.eventComponent))
        return;

    // Renewed before the step, which counts from the selected id: a new attachment has by then
    // selected the parameter's value again.
    buildMenu();

    const auto& modifiers = e.mods;

    // Shift wins over Ctrl and the right button when held together with them, and steps back. A
    // plain left press does not step.
    if ((modifiers.isCtrlDown() || modifiers.isRightButtonDown()) && !modifiers.isShiftDown())
        step(true);
    else if (modifiers.isShiftDown())
        step(false);
}

void PopupMenuItem::step(bool forward)
{
    const int selected = comboBox.getSelectedId();
    const int count = comboBox.getNumItems();
    int next = 0;

    // With entries numbered 1 to 3, the next after 3 is 1 and the one before 1 is 3.
    if (forward)
        next = selected == count ? 1 : selected + 1;
    else
        next = selected == 1 ? count : selected - 1;

    // The asynchronous notice keeps handleSelection, whose trigger may rebuild the editor, from
    // running inside the mouse event.
    comboBox.setSelectedId(next, juce::sendNotificationAsync);
}

std::vector<fenwood::SettableProperty> PopupMenuItem::getSettableProperties() const
{
    using fenwood::CanvasGUIBuilder;
    using fenwood::SettableProperty;

    std::vector<SettableProperty> properties{
        {node,
         ids::labelFile,
         SettableProperty::choice,
         {},
         CanvasGUIBuilder::createChoicesMenuLambda(getResourceNamesWithSuffix("txt"))},
        {node, ids::parameter, SettableProperty::choice, {}, builder.createParameterMenuLambda()},
    };

    for (int number = 1; number <= numItemTriggers; ++number)
        properties.push_back(
            {node, itemTriggerId(number), SettableProperty::choice, {}, builder.createTriggerMenuLambda()});

    properties.push_back({node, ids::itemsPerColumn, SettableProperty::number, {}, {}});
    properties.push_back({node, ids::horizontal, SettableProperty::choice, "left",
                          CanvasGUIBuilder::createChoicesMenuLambda({"left", "center", "right"})});
    properties.push_back(
        {node, ids::value, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()});
    properties.push_back(
        {node, ids::mouseValue, SettableProperty::choice, {}, builder.createPropertiesMenuLambda()});
    return properties;
}

} // namespace velkor
