/*
 * Holds what the GUI kit must keep while editors come and go: a layout tree, a state tree and
 * stores of named triggers and objects. Layouts from text, a file or a ready tree all end in one
 * replacement step, which leaves the current layout alone when the new tree is invalid. Property
 * paths, the editor size and the renderer choice live in children of the state tree that are made
 * on first use, and their writes bypass undo. Plot sources from the object store may run jobs on a
 * shared background thread, which is started on demand and stopped before the store is destroyed.
 */
#include "guikit/CanvasGUIState.h"
#include "guikit/Container.h"
#include "guikit/SettingsKeys.h"
#include "runtime/OutsideXml.h"

#include <vector>

namespace fenwood
{

namespace
{
const juce::Identifier propertiesType{"Properties"};
const juce::Identifier& lastSizeType = settings_keys::lastSizeNode;
const juce::Identifier& guiType = settings_keys::guiNode;
const juce::Identifier& widthId = settings_keys::widthKey;
const juce::Identifier& heightId = settings_keys::heightKey;
const juce::Identifier& rendererId = settings_keys::rendererKey;

/** Whether some node of the tree has more children than a container can lay out (walked without
    recursion). */
bool hasOvercrowdedNode(const juce::ValueTree& tree)
{
    // An explicit stack stands in for recursion, so a deeply nested layout uses heap memory rather
    // than call stack. The entries are light handles to shared nodes, not copies of subtrees.
    std::vector<juce::ValueTree> open{tree};

    while (!open.empty())
    {
        const auto node = std::move(open.back());
        open.pop_back();

        // A node with exactly the maximum number of children still passes.
        if (node.getNumChildren() > Container::maxChildren)
            return true;

        for (const auto& child : node)
            open.push_back(child);
    }

    return false;
}

/** The layout tree of a parsed document, or an invalid tree when there is none or it is one that the
    layout code cannot handle. */
juce::ValueTree layoutOf(const juce::XmlElement* xml)
{
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml(*xml);
    // An overcrowded layout becomes an invalid tree, the same answer as unparsable XML, so callers
    // have a single failure to test for.
    return hasOvercrowdedNode(tree) ? juce::ValueTree() : tree;
}
} // namespace

CanvasGUIState::CanvasGUIState() : settings(ApplicationSettings::getInstance()) {}

CanvasGUIState::~CanvasGUIState()
{
    // Jobs of stored sources may still be running, so the thread is stopped, with up to a second
    // to finish, while the object store that owns those sources is intact.
    visualiserThread.stopThread(1000);
    // The members then go in reverse order: object store, triggers, keyboard state, state tree,
    // GUI tree and last the shared settings.
}

juce::StringArray CanvasGUIState::getParameterNames()
{
    // The base class knows no parameters: this and the following defaults answer with empty or
    // null results, which callers have to expect unless a derived state overrides them.
    return {};
}

juce::RangedAudioParameter* CanvasGUIState::getParameter(const juce::String&)
{
    return nullptr;
}

std::unique_ptr<juce::ButtonParameterAttachment> CanvasGUIState::createAttachment(const juce::String&,
                                                                                  juce::Button&)
{
    return {};
}

std::unique_ptr<juce::ComboBoxParameterAttachment> CanvasGUIState::createAttachment(const juce::String&,
                                                                                    juce::ComboBox&)
{
    return {};
}

std::unique_ptr<juce::SliderParameterAttachment> CanvasGUIState::createAttachment(const juce::String&,
                                                                                  juce::Slider&)
{
    return {};
}

juce::PopupMenu CanvasGUIState::createParameterMenu()
{
    return {};
}

juce::AudioProcessor* CanvasGUIState::getProcessor()
{
    return nullptr;
}

//======================================================================================================
juce::StringArray CanvasGUIState::splitPropertyPath(const juce::String& path)
{
    juce::StringArray segments;
    segments.addTokens(path, ":", {});

    // Runs backwards so that a removal does not shift the indices still to be visited. Only wholly
    // blank segments go; spaces around a kept name stay part of it. "Osc::gain" gives "Osc" and
    // "gain".
    for (int i = segments.size(); --i >= 0;)
        if (segments[i].trim().isEmpty())
            segments.remove(i);

    return segments;
}

juce::Value CanvasGUIState::getPropertyAsValue(const juce::String& path)
{
    const auto segments = splitPropertyPath(path);

    if (segments.isEmpty())
        return {};

    auto node = getPropertyRoot();

    // For "Osc:Env:attack" this walks or creates "Osc" and then "Env" below the root, leaving
    // "attack" as the property. A single segment skips the loop and names a property of the root
    // itself.
    for (int i = 0; i < segments.size() - 1; ++i)
        node = node.getOrCreateChildWithName(segments[i], nullptr);

    const juce::Identifier property(segments[segments.size() - 1]);

    // Creating the property as void makes it show up in the properties menu before anything has
    // assigned it a value.
    if (!node.hasProperty(property))
        node.setProperty(property, juce::var(), nullptr);

    // The final false makes the value notify its listeners asynchronously, not inside the call
    // that changes the property.
    return node.getPropertyAsValue(property, nullptr, false);
}

juce::ValueTree CanvasGUIState::getPropertyRoot()
{
    return getOrCreateStateChild(propertiesType);
}

juce::ValueTree CanvasGUIState::getOrCreateStateChild(const juce::Identifier& type)
{
    return stateTree.getOrCreateChildWithName(type, nullptr);
}

void CanvasGUIState::createPropertiesMenu(juce::ComboBox& comboBox)
{
    auto* menu = comboBox.getRootMenu();
    // Looks the node up without creating it, so filling a menu does not alter the state tree.
    const auto root = stateTree.getChildWithName(propertiesType);

    // Without properties there is only the way to make one.
    addPropertiesToMenu(root.isValid() ? root : juce::ValueTree(propertiesType), comboBox, *menu, {});
}

void CanvasGUIState::addPropertiesToMenu(const juce::ValueTree& tree, juce::ComboBox& comboBox,
                                         juce::PopupMenu& menu, const juce::String& prefix)
{
    // Numbering starts here once per menu; the recursive overload carries the counter by reference
    // through all sub-menus.
    int nextItemId = 1;
    addPropertiesToMenu(tree, comboBox, menu, prefix, nextItemId);
}

void CanvasGUIState::addPropertiesToMenu(const juce::ValueTree& tree, juce::ComboBox& comboBox,
                                         juce::PopupMenu& menu, const juce::String& prefix, int& nextItemId)
{
    // Every entry gets an id of its own: a combo box that is given a text looks for an entry with that
    // text and shows the entry with the found entry's id, so entries sharing one id would show the wrong
    // property.
    for (const auto& child : tree)
    {
        juce::PopupMenu subMenu;
        const auto type = child.getType().toString();
        // Sub-menus are numbered before this level's own entries. With "gain" in a child "Osc" and
        // "mix" at the top, "gain" gets 1, Osc's "New property" 2, "mix" 3 and the top "New
        // property" 4; picking "gain" sets the text "Osc:gain".
        addPropertiesToMenu(child, comboBox, subMenu, prefix + type + ":", nextItemId);
        menu.addSubMenu(type, subMenu, true);
    }

    // The actions can run after the combo box has been deleted, so they hold it weakly and check
    // it first.
    juce::Component::SafePointer<juce::ComboBox> target(&comboBox);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i).toString();
        juce::PopupMenu::Item item(name);
        item.setID(nextItemId++)
            .setEnabled(true)
            .setTicked(false)
            .setAction(
                [target, path = prefix + name]
                {
                    if (target != nullptr)
                        target->setText(path, juce::sendNotificationAsync);
                });
        menu.addItem(std::move(item));
    }

    menu.addSeparator();

    juce::PopupMenu::Item newProperty("New property");
    // The text ends in a separator for the user to type a name after. Below "Osc" it is "Osc::",
    // and the doubled colon is harmless because splitting a path drops empty segments.
    newProperty.setID(nextItemId++)
        .setAction(
            [target, path = prefix + ":"]
            {
                if (target == nullptr)
                    return;

                target->setText(path, juce::sendNotificationAsync);
                target->setEditableText(true);

                // The text editor takes keyboard focus, which a component that is not on screen
                // cannot have.
                if (target->isShowing())
                    target->showEditor();
            });
    menu.addItem(std::move(newProperty));
}

//======================================================================================================
void CanvasGUIState::addTrigger(const juce::Identifier& id, Trigger trigger)
{
    triggers[id] = std::move(trigger);
}

CanvasGUIState::Trigger CanvasGUIState::getTrigger(const juce::Identifier& id) const
{
    auto found = triggers.find(id);
    // Returns a copy, which stays callable if the stored trigger is replaced later. An unknown id
    // gives an empty function, to be tested before calling, since invoking it throws.
    return found != triggers.end() ? found->second : Trigger();
}

juce::PopupMenu CanvasGUIState::createTriggerMenu() const
{
    juce::PopupMenu menu;
    // JUCE reserves item id 0 for "nothing chosen". The numbers follow the current order of the
    // map, so adding a trigger can shift them; the text is what identifies an entry.
    int itemId = 1;

    for (auto& entry : triggers)
        menu.addItem(itemId++, entry.first.toString());

    return menu;
}

//======================================================================================================
juce::ValueTree CanvasGUIState::parseLayout(const void* data, size_t numBytes)
{
    // The size is tested before it is narrowed to int below, so a length beyond the limit never
    // reaches the cast.
    if (data == nullptr || numBytes == 0 || numBytes > velkor::OutsideXml::layoutMaxBytes)
        return {};

    const auto text = juce::String::fromUTF8(static_cast<const char*>(data), (int)numBytes);
    // The parsed document is a temporary that lives until the end of this statement, long enough
    // for the tree to be built from it.
    return layoutOf(velkor::OutsideXml::parse(text, velkor::OutsideXml::layoutMaxBytes).get());
}

bool CanvasGUIState::setGuiValueTree(const void* data, size_t numBytes)
{
    return replaceGuiTree(parseLayout(data, numBytes));
}

bool CanvasGUIState::setGuiValueTree(const juce::File& file)
{
    return replaceGuiTree(
        layoutOf(velkor::OutsideXml::parse(file, velkor::OutsideXml::layoutMaxBytes).get()));
}

bool CanvasGUIState::setGuiValueTree(const juce::ValueTree& layout)
{
    // Value trees share their nodes when assigned, so without the copy, edits to this state's
    // layout would also change the caller's tree.
    return layout.isValid() && replaceGuiTree(layout.createCopy());
}

bool CanvasGUIState::replaceGuiTree(const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return false;

    // Assigning to the existing member keeps its listeners attached and tells them that the tree
    // was redirected, which is how an open builder learns to rebuild.
    guiTree = tree;
    return true;
}

bool CanvasGUIState::getLastEditorSize(int& width, int& height)
{
    const auto size = getOrCreateStateChild(lastSizeType);

    // Both dimensions must be stored; otherwise the caller's variables stay untouched, so they can
    // hold defaults beforehand.
    if (!size.hasProperty(widthId) || !size.hasProperty(heightId))
        return false;

    width = size[widthId];
    height = size[heightId];
    return true;
}

void CanvasGUIState::setLastEditorSize(int width, int height)
{
    auto size = getOrCreateStateChild(lastSizeType);
    size.setProperty(widthId, width, nullptr);
    size.setProperty(heightId, height, nullptr);
}

bool CanvasGUIState::getWindowsRenderer(int& choice)
{
    const auto gui = getOrCreateStateChild(guiType);

    // A missing choice is reported as false and leaves the argument as it was, so it stays
    // distinct from any stored number.
    if (!gui.hasProperty(rendererId))
        return false;

    choice = gui[rendererId];
    return true;
}

void CanvasGUIState::setWindowsRenderer(int choice)
{
    getOrCreateStateChild(guiType).setProperty(rendererId, choice, nullptr);
}

ApplicationSettings::ReadTicket CanvasGUIState::setApplicationSettingsFile(const juce::File& file)
{
    // The settings object is shared across the process, so the new file name applies to every
    // state that uses it.
    return settings->setFileName(file);
}

//======================================================================================================
void CanvasGUIState::addBackgroundProcessing(CanvasPlotSource& source)
{
    if (auto* job = source.getBackgroundJob())
    {
        // The 0 asks for the job's first call without delay. Starting a thread that already runs
        // does nothing, so each added source can do it.
        visualiserThread.addTimeSliceClient(job, 0);
        visualiserThread.startThread();
    }
}

void CanvasGUIState::prepareToPlay(double sampleRate, int samplesPerBlockExpected)
{
    for (auto& entry : objects)
        if (auto* source = dynamic_cast<CanvasPlotSource*>(entry.second.get()))
            source->prepareToPlay(sampleRate, samplesPerBlockExpected);
}

} // namespace fenwood
