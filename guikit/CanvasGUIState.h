#pragma once

#include "guikit/ApplicationSettings.h"
#include "guikit/CanvasPlotSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

class VelkorPluginAudioProcessor;

namespace fenwood
{

/** Orders identifiers by their text, code point by code point, case-sensitively. */
struct IdentifierTextOrder
{
    bool operator()(const juce::Identifier& a, const juce::Identifier& b) const
    {
        return a.toString().compare(b.toString()) < 0;
    }
};

/** The editor-independent state of the GUI kit: the layout tree, the state tree with the addressable GUI
    state properties, named triggers, the store of visual sources, the shared application settings and the
    on-screen keyboard state. It outlives every editor. Message thread, except where noted. */
class CanvasGUIState
{
public:
    using Trigger = std::function<void()>;

    /** Base of every object in the store. */
    class ObjectBase
    {
    public:
        virtual ~ObjectBase() = default;
    };

    /** A stored object of type T. It derives from T, so the store finds it again under any of T's
        polymorphic base types. */
    template <typename T>
    class ErasedObject : public ObjectBase, public T
    {
    public:
        template <typename... Args>
        explicit ErasedObject(Args&&... args) : T(std::forward<Args>(args)...)
        {
        }

        T& get() noexcept { return *this; }
    };

    CanvasGUIState();
    virtual ~CanvasGUIState();

    //==================================================================================================
    // Parameters; the processor's state provides them.
    virtual juce::StringArray getParameterNames();
    virtual juce::RangedAudioParameter* getParameter(const juce::String& parameterID);
    virtual std::unique_ptr<juce::ButtonParameterAttachment> createAttachment(const juce::String& parameterID,
                                                                              juce::Button& button);
    virtual std::unique_ptr<juce::ComboBoxParameterAttachment>
    createAttachment(const juce::String& parameterID, juce::ComboBox& comboBox);
    virtual std::unique_ptr<juce::SliderParameterAttachment> createAttachment(const juce::String& parameterID,
                                                                              juce::Slider& slider);
    virtual juce::PopupMenu createParameterMenu();
    virtual juce::AudioProcessor* getProcessor();

    //==================================================================================================
    // GUI state properties

    /** The property named by a path of segments joined by ":": every segment but the last names a node
        below "Properties", the last a property of that node. Empty and blank segments are dropped; missing
        nodes and the property (void) are created. A path with no segment left gives an unbound value. */
    juce::Value getPropertyAsValue(const juce::String& path);

    /** A property path split into its segments at ":", empty and blank ones dropped. */
    static juce::StringArray splitPropertyPath(const juce::String& path);

    /** The state tree's "Properties" child, created when missing. */
    juce::ValueTree getPropertyRoot();

    juce::ValueTree& getStateTree() noexcept { return stateTree; }

    /** Fills the combo box's menu with one sub-menu per node and one entry per property of "Properties";
        picking an entry sets the combo box's text to the property's path. */
    void createPropertiesMenu(juce::ComboBox& comboBox);
    void addPropertiesToMenu(const juce::ValueTree& tree, juce::ComboBox& comboBox, juce::PopupMenu& menu,
                             const juce::String& prefix);

    //==================================================================================================
    // Named triggers

    /** Stores the callable under the id, replacing an earlier one. */
    void addTrigger(const juce::Identifier& id, Trigger trigger);

    /** The callable registered under the id, or an empty one. */
    Trigger getTrigger(const juce::Identifier& id) const;

    /** One item per trigger in id order; ids from 1, text = the trigger's id. */
    juce::PopupMenu createTriggerMenu() const;

    //==================================================================================================
    // Layout and editor

    juce::ValueTree& getGuiTree() noexcept { return guiTree; }

    /** Replaces the layout by the XML text (UTF-8) or the file's XML when it parses to a valid tree, and
        answers whether it did; otherwise the layout stays. A text that the outside-XML check refuses (too
        deep, or beyond the layout's size limit), or one with a node of more children than a container
        lays out (Container::maxChildren), counts as one that does not parse. */
    bool setGuiValueTree(const void* data, size_t numBytes);
    bool setGuiValueTree(const juce::File& file);
    /** Replaces the layout by a copy of the tree when it is valid, and answers whether it did: a layout
        parsed once (parseLayout) serves any number of states. */
    bool setGuiValueTree(const juce::ValueTree& layout);

    /** The layout tree of the XML text (UTF-8), or an invalid tree when the text gives none (as for
        setGuiValueTree). */
    static juce::ValueTree parseLayout(const void* data, size_t numBytes);

    bool getLastEditorSize(int& width, int& height);
    void setLastEditorSize(int width, int height);
    bool getWindowsRenderer(int& choice);
    void setWindowsRenderer(int choice);

    //==================================================================================================
    // Settings

    /** The process-wide settings tree (root "Settings"); every change is written to the settings file. */
    juce::ValueTree& getSettings() noexcept { return settings->settingsTree; }
    ApplicationSettings& getApplicationSettings() noexcept { return *settings; }
    /** Names the settings file (see ApplicationSettings::setFileName); answers the ticket of its read. */
    virtual ApplicationSettings::ReadTicket setApplicationSettingsFile(const juce::File& file);

    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    //==================================================================================================
    // Object store

    /** Makes a T from the arguments and stores it under the id, unless the id is taken (then nothing is
        made and null is returned). Plot sources get their background job started. */
    template <typename T, typename... Args>
    T* createAndAddObject(const juce::Identifier& id, Args&&... args)
    {
        if (objects.find(id) != objects.end())
            return nullptr;

        auto holder = std::make_unique<ErasedObject<T>>(std::forward<Args>(args)...);
        T* object = &holder->get();
        objects.emplace(id, std::move(holder));

        if constexpr (std::is_base_of_v<CanvasPlotSource, T>)
            addBackgroundProcessing(*object);

        return object;
    }

    /** The object stored under the id when it is a T (or derives from T), else null. */
    template <typename T>
    T* getObjectWithType(const juce::Identifier& id) const
    {
        auto found = objects.find(id);
        return found != objects.end() ? dynamic_cast<T*>(found->second.get()) : nullptr;
    }

    /** The ids of all stored objects that are a T (or derive from T), in store order. */
    template <typename T>
    juce::Array<juce::Identifier> getObjectIDsForType() const
    {
        juce::Array<juce::Identifier> ids;

        for (auto& [id, object] : objects)
            if (dynamic_cast<T*>(object.get()) != nullptr)
                ids.add(id);

        return ids;
    }

    /** Fills the combo box with the ids of the stored objects of type T, numbered from 1. */
    template <typename T>
    void createObjectsMenu(juce::ComboBox& comboBox) const
    {
        int itemId = 1;

        for (auto& id : getObjectIDsForType<T>())
            comboBox.addItem(id.toString(), itemId++);
    }

    /** Adds the source's background job, if any, to the visualiser thread and starts the thread. */
    void addBackgroundProcessing(CanvasPlotSource& source);

    /** Prepares every stored plot source, in store order. */
    void prepareToPlay(double sampleRate, int samplesPerBlockExpected);

    juce::TimeSliceThread& getVisualiserThread() noexcept { return visualiserThread; }

    //==================================================================================================
    /** The plug-in's processor, for the program's item types; set by the processor. */
    VelkorPluginAudioProcessor* pluginProcessor = nullptr;

    /** Set by the processor when it wants the open editor resized; cleared by the editor. */
    bool resizeRequested = false;

    /** Set by the first editor built for this state. */
    bool editorSizeInitialised = false;

    /** Scales the layout's minimum height in the editor's resize limits. A processor that lets a panel
        below the layout's own part take a share of the height (the keyboard) sets it while the panel
        shows, so that resizing never squeezes the layout's part below its minimum. */
    float minimumHeightScale = 1.0f;

private:
    juce::ValueTree getOrCreateStateChild(const juce::Identifier& type);
    bool replaceGuiTree(const juce::ValueTree& tree);
    void addPropertiesToMenu(const juce::ValueTree& tree, juce::ComboBox& comboBox, juce::PopupMenu& menu,
                             const juce::String& prefix, int& nextItemId);

    std::shared_ptr<ApplicationSettings> settings;
    juce::ValueTree guiTree{"canvas"};
    juce::ValueTree stateTree{"state"};
    juce::MidiKeyboardState keyboardState;
    std::map<juce::Identifier, Trigger, IdentifierTextOrder> triggers;
    std::map<juce::Identifier, std::unique_ptr<ObjectBase>, IdentifierTextOrder> objects;
    juce::TimeSliceThread visualiserThread{"Visualiser Thread"};

    JUCE_DECLARE_NON_COPYABLE(CanvasGUIState)
};

} // namespace fenwood
