#pragma once

#include "guikit/ChangeChain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fenwood
{

class CanvasGUIBuilder;

/** The nine caption and text justification names with their JUCE justification flags as integers. */
juce::NamedValueSet makeJustificationChoices();

/** The layout's style sheet: the value of any property for any layout node, from the node itself, the
    selected style's rules ("Nodes" by id, "Classes", "Types"), the recursive classes of the node's ancestors
    and the built-in defaults. It also turns colour texts into colours, finds background images and owns
    the named look-and-feels. Message thread only. */
class Stylesheet : public juce::ValueTree::Listener
{
public:
    /** One entry of the style's "Classes": when it applies (its "active" state property and its "media"
        size limits) and whether it reaches the descendants of the node that lists it. */
    class StyleClass : public juce::ChangeBroadcaster, public juce::Value::Listener
    {
    public:
        explicit StyleClass(const juce::ValueTree& classNode);
        ~StyleClass() override;

        /** The bound "active" state changed: tells the listeners (asynchronously). */
        void valueChanged(juce::Value&) override;

        /** The latest link of a chain of changes that switched the class since the last call (outside when
            only changes from outside did), for the restyle that the listeners make. */
        ChangeChain::Cause takeCauseOfChange() noexcept { return std::exchange(causeOfChange, {}); }

        /** Active, and the size lies inside the media limits. */
        bool appliesAt(int width, int height) const;

        juce::ValueTree node;
        juce::Value active{juce::var(true)};
        int minWidth = 0;
        int maxWidth = INT_MAX;
        int minHeight = 0;
        int maxHeight = INT_MAX;
        bool recursive = false;
        ChangeChain::Watch activeWatch;

    private:
        ChangeChain::Cause causeOfChange;

        JUCE_DECLARE_NON_COPYABLE(StyleClass)
    };

    explicit Stylesheet(CanvasGUIBuilder& owner);
    ~Stylesheet() override;

    /** The value of the property for the node: the node's own value, its "Nodes" rule, its classes in
        listed order, its "Types" rule, then the recursive classes of its ancestors up to "canvas", then the
        built-in default. Void when nothing defines it. Reads the trees only and never allocates. */
    juce::var getStyleProperty(const juce::Identifier& name, const juce::ValueTree& node) const;

    /** The built-in value of a common item property, or void. */
    static juce::var getBuiltInDefault(const juce::Identifier& name);

    /** A colour text: empty is transparent black; "$name" is the current palette's entry (one level, a
        missing entry is transparent black); anything else as parseColour reads it. */
    juce::Colour getColour(const juce::String& text) const;

    /** A colour text without palette references: "transparent..." in any case is transparent black, a
        JUCE colour name gives that colour, anything else its hexadecimal value with "ff" in front of texts
        of seven characters or fewer. */
    static juce::Colour parseColour(const juce::String& text);

    /** The look-and-feel registered under the node's resolved "lookAndFeel" (exact name), or null. */
    juce::LookAndFeel* getLookAndFeel(const juce::ValueTree& node) const;

    /** Takes ownership; a name already taken keeps its first look-and-feel and the new one is destroyed. */
    void addLookAndFeel(const juce::String& name, std::unique_ptr<juce::LookAndFeel> lookAndFeel);

    /** The resolved "background-image" decoded from the embedded resource of that name; a null image for
        no name, an SVG name or a missing resource. */
    juce::Image getBackgroundImage(const juce::ValueTree& node) const;

    /** The resolved "background-image" when it names an SVG resource (ends in "_svg", any case), else
        empty. */
    juce::String getBackgroundSvgName(const juce::ValueTree& node) const;

    /** Makes the style the current one (an invalid tree when none is selected); the builder follows this
        with updatePalette, updateStyleClasses and updateValidRanges. */
    void setCurrentStyle(const juce::ValueTree& style);
    const juce::ValueTree& getCurrentStyle() const noexcept { return currentStyle; }
    const juce::ValueTree& getCurrentPalette() const noexcept { return currentPalette; }

    /** Gives the style its "Palettes" with an empty "default" palette when it has none (through the
        builder's undo manager) and makes the first palette the current one. */
    void updatePalette();

    /** Rebuilds the classes from the current style's "Classes". */
    void updateStyleClasses();

    /** Recomputes the largest size window around the current size inside which no class's media state
        changes. */
    void updateValidRanges();

    /** The editor's content size, as the builder last gave it. */
    void setCurrentSize(int width, int height) noexcept;
    int getCurrentWidth() const noexcept { return currentWidth; }
    int getCurrentHeight() const noexcept { return currentHeight; }

    /** Whether the size lies inside the valid window (no class would change its media state). */
    bool isInsideValidRanges(int width, int height) const noexcept;
    juce::Range<int> getValidWidths() const noexcept { return {minWidth, maxWidth}; }
    juce::Range<int> getValidHeights() const noexcept { return {minHeight, maxHeight}; }

    /** The class of that exact name, or null. */
    StyleClass* getStyleClass(std::string_view name) const;

    /** The built-in "Style" node ("name" = "default") with its "Nodes", "Classes" and "Types". */
    static juce::ValueTree createDefaultStyle();

    /** An edit in the current style or palette: a property whose name contains "color" recolours the
        builder's item tree, any other rebuilds it. */
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    void listenTo(juce::ValueTree& field, const juce::ValueTree& tree);

    CanvasGUIBuilder& builder;
    juce::ValueTree currentStyle;
    juce::ValueTree currentPalette;
    std::map<juce::String, std::unique_ptr<juce::LookAndFeel>> lookAndFeels;
    std::map<std::string, std::unique_ptr<StyleClass>, std::less<>> styleClasses;
    /** The classes above that reach the descendants of the nodes that list them. */
    std::vector<const StyleClass*> recursiveClasses;
    int currentWidth = 0;
    int currentHeight = 0;
    int minWidth = 0;
    int maxWidth = INT_MAX;
    int minHeight = 0;
    int maxHeight = INT_MAX;

    JUCE_DECLARE_NON_COPYABLE(Stylesheet)
};

} // namespace fenwood
