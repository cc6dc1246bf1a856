/*
 * Answers what value a style property has for a node of the GUI tree, and turns colour, image and
 * look-and-feel names into objects. A lookup goes from the node's own properties over the rules of
 * the current style to a built-in default. Classes may depend on the current size and on a value
 * of the canvas state. After a change of style, updatePalette and updateStyleClasses have to run
 * before lookups see it; updateValidRanges needs the classes and the current size, and gives the
 * range of sizes in which no class crosses a limit.
 */
#include "guikit/Stylesheet.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/ResourceCache.h"
#include "guikit/RootItem.h"
#include "resources/BinaryData.h"

#include <algorithm>
#include <vector>

namespace fenwood
{

namespace
{
struct Rule
{
    const char* name;
    std::vector<std::pair<const char*, juce::var>> properties;
};

// The rule's name becomes the type of its node, because the lookups find rules by node type and
// not by a name property.
juce::ValueTree makeRules(const char* type, const std::vector<Rule>& rules)
{
    juce::ValueTree group(type);

    for (auto& rule : rules)
    {
        juce::ValueTree entry(rule.name);

        for (auto& [property, value] : rule.properties)
            entry.setProperty(property, value, nullptr);

        group.appendChild(entry, nullptr);
    }

    return group;
}
} // namespace

namespace ids
{
// Identifiers compare by pooled pointer, so making them once keeps lookups cheap.
// createDefaultStyle spells the group names Nodes, Classes and Types out again: a change here has
// to be made there too.
const juce::Identifier canvas("canvas");
const juce::Identifier nodes("Nodes");
const juce::Identifier classes("Classes");
const juce::Identifier types("Types");
const juce::Identifier palettes("Palettes");
const juce::Identifier defaultPalette("default");
const juce::Identifier media("media");
const juce::Identifier id("id");
const juce::Identifier classList("class");
const juce::Identifier active("active");
const juce::Identifier recursive("recursive");
const juce::Identifier minWidth("min-width");
const juce::Identifier maxWidth("max-width");
const juce::Identifier minHeight("min-height");
const juce::Identifier maxHeight("max-height");
const juce::Identifier lookAndFeel("lookAndFeel");
const juce::Identifier backgroundImage("background-image");
} // namespace ids

namespace
{
// Compares the characters, so that no Identifier has to be made from the text, which would go
// through JUCE's global string pool. Case counts.
bool sameText(const juce::Identifier& type, const juce::String& text) noexcept
{
    return type.getCharPointer().compare(text.getCharPointer()) == 0;
}

/** Calls visit with every blank-separated word of the text, in order, until it returns true. */
template <typename Visitor>
bool forEachWord(const juce::String& text, Visitor&& visit)
{
    // The words handed to visit point into the text's own storage: a visitor must not keep them
    // longer than the text lives. Blanks at either end or in a row give no empty words, so " a  b"
    // visits "a" and "b".
    const char* p = text.toRawUTF8();

    for (;;)
    {
        while (*p != 0 && juce::CharacterFunctions::isWhitespace(*p))
            ++p;

        if (*p == 0)
            return false;

        const char* start = p;

        while (*p != 0 && !juce::CharacterFunctions::isWhitespace(*p))
            ++p;

        if (visit(std::string_view(start, (size_t)(p - start))))
            return true;
    }
}

/** The property from the rule of the type, the first one when a style repeats it, or null. */
const juce::var* findTypeRuleProperty(const juce::ValueTree& rules, const juce::Identifier& type,
                                      const juce::Identifier& name)
{
    // A missing group or rule gives an invalid tree, whose property pointer is null, so neither
    // needs a check here. The pointer leads into the style's own data; callers copy the value at
    // once.
    return rules.getChildWithName(type).getPropertyPointer(name);
}

int readLimit(const juce::ValueTree& media, const juce::Identifier& name, int fallback)
{
    return media.hasProperty(name) ? static_cast<int>(media[name]) : fallback;
}

/** Narrows [lo, hi) to the largest range around the size inside which the size's place relative to
    [min, max) stays the same. */
void narrowWindow(int size, int min, int max, int& lo, int& hi) noexcept
{
    // Size 500 against [600, 900) narrows to [0, 600), size 700 to [600, 900), size 1000 to [900,
    // INT_MAX), each starting from [0, INT_MAX). The bounds are half-open like those of appliesAt;
    // were they to differ, a class could switch at a size that still counts as inside the window.
    if (size < min)
    {
        hi = juce::jmin(hi, min);
        lo = juce::jmin(lo, hi);
    }
    else if (size < max)
    {
        hi = juce::jmin(hi, max);
        lo = juce::jmax(lo, min);
        hi = juce::jmax(hi, lo);
    }
    else
    {
        lo = juce::jmax(lo, max);
        hi = juce::jmax(hi, lo);
    }
}
} // namespace

// The property values that name a place, with JUCE's flags for them. The built-in default of
// caption-placement, "centred-top", is one of these names.
juce::NamedValueSet makeJustificationChoices()
{
    juce::NamedValueSet choices;
    choices.set("centred", juce::Justification::centred);
    choices.set("top-left", juce::Justification::topLeft);
    choices.set("centred-left", juce::Justification::centredLeft);
    choices.set("bottom-left", juce::Justification::bottomLeft);
    choices.set("centred-top", juce::Justification::centredTop);
    choices.set("centred-bottom", juce::Justification::centredBottom);
    choices.set("top-right", juce::Justification::topRight);
    choices.set("centred-right", juce::Justification::centredRight);
    choices.set("bottom-right", juce::Justification::bottomRight);
    return choices;
}

//======================================================================================================
Stylesheet::StyleClass::StyleClass(const juce::ValueTree& classNode) : node(classNode)
{
    recursive = static_cast<bool>(node[ids::recursive]);

    const auto media = node.getChildWithName(ids::media);
    // The order settles limits that contradict each other. A minimum first lifts a maximum that
    // was not given; a maximum that was given then wins and pulls the minimum down. With min-width
    // 800 and max-width 600 both end at 600, an empty range, so the class applies at no width.
    // Without a media node the members keep their initial values.
    minWidth = readLimit(media, ids::minWidth, minWidth);
    maxWidth = juce::jmax(maxWidth, minWidth);
    maxWidth = readLimit(media, ids::maxWidth, maxWidth);
    minWidth = juce::jmin(minWidth, maxWidth);
    minHeight = readLimit(media, ids::minHeight, minHeight);
    maxHeight = juce::jmax(maxHeight, minHeight);
    maxHeight = readLimit(media, ids::maxHeight, maxHeight);
    minHeight = juce::jmin(minHeight, maxHeight);
}

Stylesheet::StyleClass::~StyleClass()
{
    // Classes without an active property never added the listener; removing it then does nothing.
    active.removeListener(this);
}

void Stylesheet::StyleClass::valueChanged(juce::Value&)
{
    // Switched by a link of a chain (its write, or a call inside it): the restyle follows that link.
    const auto written = activeWatch.takeCause();
    // sendChangeMessage delivers later, and several calls may arrive as one message. The cause
    // therefore waits in a member, joined with one already there instead of replacing it.
    causeOfChange =
        ChangeChain::Cause::later(ChangeChain::Cause::later(causeOfChange, written), ChangeChain::current());
    sendChangeMessage();
}

// The minimum belongs to the range and the maximum does not, so of two classes for [0, 600) and
// [600, 900) only the second can apply at width 600.
bool Stylesheet::StyleClass::appliesAt(int width, int height) const
{
    return width >= minWidth && width < maxWidth && height >= minHeight && height < maxHeight &&
           static_cast<bool>(active.getValue());
}

//======================================================================================================
Stylesheet::Stylesheet(CanvasGUIBuilder& owner) : builder(owner)
{
    // The palette always lies below the style, whose listener reports its edits too; listening to both
    // would rebuild twice for one palette edit.
    currentStyle.addListener(this);
    updatePalette();
}

Stylesheet::~Stylesheet()
{
    currentStyle.removeListener(this);
    // These are bare pointers to the objects that styleClasses owns, so they go first.
    recursiveClasses.clear();
    styleClasses.clear();
    lookAndFeels.clear();
}

// The first hit wins: the node's own property, the rule of its id, its classes in the order they
// are listed, then the rule of its type. From there upwards only recursive classes of the
// ancestors count, the nearest ancestor first; their own properties, ids and types are not
// inherited. With the default style, a Slider of class "group" gets border 2 from the class while
// that applies, not 0 from its type.
juce::var Stylesheet::getStyleProperty(const juce::Identifier& name, const juce::ValueTree& start) const
{
    const auto nodeRules = currentStyle.getChildWithName(ids::nodes);
    const auto typeRules = currentStyle.getChildWithName(ids::types);
    bool direct = true;

    for (auto node = start; node.isValid() && !node.hasType(ids::canvas); node = node.getParent())
    {
        if (direct)
        {
            if (auto* own = node.getPropertyPointer(name))
                return *own;

            if (auto* id = node.getPropertyPointer(ids::id))
            {
                const auto idText = id->toString();

                // The first rule of the id counts; a repeated one is never read.
                if (idText.isNotEmpty())
                    for (const auto& rule : nodeRules)
                        if (sameText(rule.getType(), idText))
                        {
                            if (auto* value = rule.getPropertyPointer(name))
                                return *value;

                            break;
                        }
            }
        }

        if (auto* classList = node.getPropertyPointer(ids::classList))
        {
            const juce::var* found = nullptr;

            forEachWord(classList->toString(),
                        [&](std::string_view word)
                        {
                            auto* styleClass = getStyleClass(word);

                            if (styleClass == nullptr || !(direct || styleClass->recursive))
                                return false;

                            auto* value = styleClass->node.getPropertyPointer(name);

                            // A class that lacks the property, or does not apply now, passes the
                            // question on to the next word. Of "nomargin group" the first gives
                            // margin 0; listed the other way round, the margin is 5.
                            if (value == nullptr || !styleClass->appliesAt(currentWidth, currentHeight))
                                return false;

                            found = value;
                            return true;
                        });

            if (found != nullptr)
                return *found;
        }

        if (direct)
            if (auto* value = findTypeRuleProperty(typeRules, node.getType(), name))
                return *value;

        // Above the node only recursive classes count: when none of them sets the property, no ancestor
        // can give it.
        if (direct &&
            std::none_of(recursiveClasses.begin(), recursiveClasses.end(),
                         [&](const StyleClass* styleClass) { return styleClass->node.hasProperty(name); }))
            break;

        direct = false;
    }

    return getBuiltInDefault(name);
}

juce::var Stylesheet::getBuiltInDefault(const juce::Identifier& name)
{
    struct BuiltIn
    {
        juce::Identifier name;
        juce::var value;
    };

    // A name that is not in the table gives a void var, which reads as empty text. That is how
    // getBackgroundImage learns that there is no image.
    static const BuiltIn table[] = {
        {"lookAndFeel", "FenwoodFinest"},
        {"caption-placement", "centred-top"},
        {"flex-grow", 1.0},
        {"flex-shrink", 1.0},
        {"flex-order", 0},
        {"flex-align-self", "stretch"},
        {"min-width", 0.0},
        {"min-height", 0.0},
        {"display", "flexbox"},
        {"flex-direction", "row"},
        {"flex-wrap", "nowrap"},
        {"flex-align-content", "stretch"},
        {"flex-align-items", "stretch"},
        {"flex-justify-content", "start"},
        {"font-size", 12.0},
    };

    for (auto& entry : table)
        if (entry.name == name)
            return entry.value;

    return {};
}

juce::Colour Stylesheet::getColour(const juce::String& text) const
{
    if (text.isEmpty())
        return juce::Colours::transparentBlack;

    if (text[0] != '$')
        return parseColour(text);

    const auto entry = text.substring(1);

    // An Identifier must not be made from empty text, so a lone "$" ends here.
    if (!currentPalette.isValid() || entry.isEmpty())
        return juce::Colours::transparentBlack;

    // The entry's text goes to parseColour and not back to getColour, so one palette entry cannot
    // refer to another. A missing entry reads as eight zeros, which is alpha 0.
    return parseColour(currentPalette.getProperty(entry, "00000000").toString());
}

juce::Colour Stylesheet::parseColour(const juce::String& text)
{
    if (text.isEmpty() || text.startsWithIgnoreCase("transparent"))
        return juce::Colours::transparentBlack;

    // Up to seven characters leave no room for alpha, so opaque is put in front: "#ff8800" becomes
    // "ff#ff8800", and the hex reader skips the "#" to give ffff8800. Eight digits such as
    // "80ff0000" bring their own alpha. The number only counts when the text is no colour name
    // known to JUCE.
    const auto digits = text.length() <= 7 ? "ff" + text : text;
    const juce::Colour fromDigits(static_cast<juce::uint32>(digits.getHexValue32()));
    return juce::Colours::findColourForName(text.trim().toLowerCase(), fromDigits);
}

juce::LookAndFeel* Stylesheet::getLookAndFeel(const juce::ValueTree& node) const
{
    const auto name = getStyleProperty(ids::lookAndFeel, node).toString();

    if (name.isEmpty())
        return nullptr;

    const auto found = lookAndFeels.find(name);
    return found != lookAndFeels.end() ? found->second.get() : nullptr;
}

void Stylesheet::addLookAndFeel(const juce::String& name, std::unique_ptr<juce::LookAndFeel> lookAndFeel)
{
    // emplace leaves the argument alone when the name is taken; it goes when this call returns.
    lookAndFeels.emplace(name, std::move(lookAndFeel));
}

juce::Image Stylesheet::getBackgroundImage(const juce::ValueTree& node) const
{
    const auto name = getStyleProperty(ids::backgroundImage, node).toString();

    // Names ending in "_svg" belong to getBackgroundSvgName, so for one node at most one of the
    // two methods gives a result.
    if (name.isEmpty() || name.endsWithIgnoreCase("_svg"))
        return {};

    return ResourceCache::getImage(name);
}

juce::String Stylesheet::getBackgroundSvgName(const juce::ValueTree& node) const
{
    const auto name = getStyleProperty(ids::backgroundImage, node).toString();
    return name.endsWithIgnoreCase("_svg") ? name : juce::String();
}

void Stylesheet::setCurrentStyle(const juce::ValueTree& style)
{
    // Assigning to a ValueTree that has listeners moves them to the new tree, so the listener
    // added in the constructor reports edits of the new style without being added again.
    currentStyle = style;
}

void Stylesheet::updatePalette()
{
    if (!currentStyle.isValid())
    {
        // A palette of a style that is no longer selected must not colour this one.
        currentPalette = juce::ValueTree();
        return;
    }

    auto* undo = &builder.getUndoManager();
    auto palettes = currentStyle.getOrCreateChildWithName(ids::palettes, undo);

    // An empty palette is enough to make getChild(0) valid; its colours come out transparent. Both
    // additions change the style itself, through the builder's undo manager. The first palette is
    // the one in use.
    if (palettes.getNumChildren() == 0)
        palettes.appendChild(juce::ValueTree(ids::defaultPalette), undo);

    currentPalette = palettes.getChild(0);
}

void Stylesheet::updateStyleClasses()
{
    recursiveClasses.clear();
    styleClasses.clear();

    for (const auto& entry : currentStyle.getChildWithName(ids::classes))
    {
        auto styleClass = std::make_unique<StyleClass>(entry);

        if (entry.hasProperty(ids::active))
        {
            const auto path = entry[ids::active].toString();
            // The value is bound before the listener is added, so the binding itself is not
            // reported as a switch.
            styleClass->active.referTo(builder.getCanvasState().getPropertyAsValue(path));
            styleClass->activeWatch.watch(builder.getCanvasState(), path);
            styleClass->active.addListener(styleClass.get());
            styleClass->addChangeListener(&builder);
        }

        // Of two classes with the same name the later one stays, unlike the rules of an id, where
        // the first counts.
        styleClasses[entry.getType().toString().toStdString()] = std::move(styleClass);
    }

    // Collected only now, because a repeated name destroys the earlier object in the loop above
    // and would leave a dangling pointer here.
    for (const auto& [name, styleClass] : styleClasses)
        if (styleClass->recursive)
            recursiveClasses.push_back(styleClass.get());
}

// Intersects the windows of the classes, also of those switched off. At width 650, classes for
// [600, 900) and [0, 700) leave [600, 700). Without classes the range is [0, INT_MAX). Call
// setCurrentSize first, since the windows are built around that size.
void Stylesheet::updateValidRanges()
{
    int loW = 0, hiW = INT_MAX, loH = 0, hiH = INT_MAX;

    for (auto& [name, styleClass] : styleClasses)
    {
        narrowWindow(currentWidth, styleClass->minWidth, styleClass->maxWidth, loW, hiW);
        narrowWindow(currentHeight, styleClass->minHeight, styleClass->maxHeight, loH, hiH);
    }

    minWidth = loW;
    maxWidth = hiW;
    minHeight = loH;
    maxHeight = hiH;
}

void Stylesheet::setCurrentSize(int width, int height) noexcept
{
    currentWidth = width;
    currentHeight = height;
}

void Stylesheet::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // The property's name decides, not its place: a palette entry whose name lacks "color"
    // rebuilds the whole GUI as well. Without a root item there is nothing to recolour.
    if (property.toString().contains("color"))
    {
        if (auto* root = builder.getRootItem())
            root->updateColours();

        return;
    }

    builder.createGUI();
}

bool Stylesheet::isInsideValidRanges(int width, int height) const noexcept
{
    return width >= minWidth && width < maxWidth && height >= minHeight && height < maxHeight;
}

// The style keeps ownership, and the next updateStyleClasses destroys the object, so the pointer
// must not be kept across it.
Stylesheet::StyleClass* Stylesheet::getStyleClass(std::string_view name) const
{
    const auto found = styleClasses.find(name);
    return found != styleClasses.end() ? found->second.get() : nullptr;
}

// Built without undo, as a tree of its own. It has no Palettes group; updatePalette adds one once
// the style is current.
juce::ValueTree Stylesheet::createDefaultStyle()
{
    const juce::var zero(0);
    const std::vector<std::pair<const char*, juce::var>> bare{{"border", zero},
                                                              {"margin", zero},
                                                              {"padding", zero},
                                                              {"background-color", "00000000"},
                                                              {"radius", zero}};

    juce::ValueTree style("Style");
    style.setProperty("name", "default", nullptr);
    style.appendChild(juce::ValueTree("Nodes"), nullptr);
    style.appendChild(
        makeRules("Classes",
                  {
                      {"plot-view",
                       {{"border", 2},
                        {"background-color", "black"},
                        {"border-color", "silver"},
                        {"display", "contents"}}},
                      {"nomargin", {{"margin", 0}, {"padding", 0}, {"border", 0}}},
                      {"group", {{"margin", 5}, {"padding", 5}, {"border", 2}, {"flex-direction", "column"}}},
                      {"transparent", {{"background-color", "transparentblack"}}},
                  }),
        nullptr);
    style.appendChild(
        makeRules("Types",
                  {
                      {"Slider", {{"border", 0}, {"slider-textbox", "textbox-below"}}},
                      {"ToggleButton",
                       {{"border", 0}, {"max-height", 50}, {"caption-size", 0}, {"text", "Active"}}},
                      {"TextButton", {{"border", 0}, {"max-height", 50}, {"caption-size", 0}}},
                      {"ComboBox", {{"border", 0}, {"max-height", 50}, {"caption-size", 0}}},
                      {"Plot", bare},
                      {"XYDragComponent", bare},
                  }),
        nullptr);
    return style;
}

} // namespace fenwood
