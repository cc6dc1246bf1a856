// The shipped editor layout ("canvas_xml"): what it holds, what it names, and the editor it makes on the
// real processor in a window, from 80 % to 120 %.

#include "ShippedLayoutSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace shipped_layout;

namespace
{
//======================================================================================================
// Inventory

/** The nodes of one type, in document order. */
std::vector<juce::ValueTree> nodesOf(const juce::ValueTree& view, const juce::String& type)
{
    // The walk lists a node before its children and never visits the view passed in. Tests that
    // index the result, such as the n-th tab or the n-th envelope editor, depend on this order.
    std::vector<juce::ValueTree> found;
    forEachNode(view,
                [&](const juce::ValueTree& node)
                {
                    if (node.getType().toString() == type)
                        found.push_back(node);
                });
    return found;
}

// An absent property, or an invalid node, gives an empty string. A lookup that found nothing
// therefore fails a comparison with a non-empty value instead of crashing; tests that must tell
// absent from empty use hasProperty.
juce::String text(const juce::ValueTree& node, const char* name)
{
    return node[juce::Identifier(name)].toString();
}

// GoogleTest builds a new fixture for each test, so each one parses the layout again and cannot
// see another's edits. The order of the fields matters: view and styles are handles into the tree
// that canvas holds, so canvas has to be initialised first.
class ShippedLayout : public testing::Test
{
protected:
    juce::ValueTree canvas = loadLayout("canvas_xml");
    juce::ValueTree view = canvas.getChildWithName("View");
    juce::ValueTree styles = canvas.getChildWithName("Styles");

    // The first child of the Styles node is the style that the class and type lookups of these
    // tests go through. With no such child this is an invalid tree, and lookups on it give invalid
    // trees in turn.
    juce::ValueTree style() const { return styles.getChild(0); }
    // A type without a rule gives an invalid tree, which has no properties. Tests that need the
    // rule itself to be there check isValid.
    juce::ValueTree typeRule(const char* type) const
    {
        return style().getChildWithName("Types").getChildWithName(type);
    }
};

TEST_F(ShippedLayout, HoldsTheNodeTypesInTheirCountsAndNoOthers)
{
    ASSERT_TRUE(view.isValid());

    // The comparison is of whole maps, so a type missing from the layout, a new type and a changed
    // count all fail. Adding or removing an item in the layout means changing its number here, and
    // often a count in the test for that type as well.
    const std::map<juce::String, int> expected = {{"Slider", 23},
                                                  {"ParameterLabel", 25},
                                                  {"Text", 7},
                                                  {"SystemInfoLabel", 3},
                                                  {"PresetMenu", 1},
                                                  {"PopupMenu", 5},
                                                  {"ImageButton", 19},
                                                  {"GlowingRadioButton", 8},
                                                  {"EnvelopeEditor", 8},
                                                  {"Image", 16},
                                                  {"NewMidiLearn", 1},
                                                  {"Tooltips", 1},
                                                  {"KeyboardComponent", 1},
                                                  {"Plot", 2},
                                                  {"Meter", 1},
                                                  {"Evaluate", 8},
                                                  {"GuiProperty", 1}};

    std::map<juce::String, int> counted;
    forEachNode(view,
                [&](const juce::ValueTree& node)
                {
                    // View nodes are the containers. They are left out so that boxes can be
                    // regrouped without touching the table.
                    if (node.getType().toString() != "View")
                        ++counted[node.getType().toString()];
                });

    EXPECT_EQ(counted, expected);
}

TEST_F(ShippedLayout, RootViewOpensResizableWithoutAFixedSize)
{
    // Presence is what counts here: a fixed width, height or aspect fails whatever its value.
    for (const char* absent : {"width", "height", "aspect"})
        EXPECT_FALSE(view.hasProperty(absent)) << absent;

    EXPECT_EQ(text(view, "min-width"), "896");
    EXPECT_EQ(text(view, "min-height"), "640");
    EXPECT_EQ(text(view, "resizable"), "1");
    EXPECT_EQ(text(view, "resize-corner"), "1");
    EXPECT_EQ(text(view, "lookAndFeel"), "RootLookAndFeel");
    EXPECT_EQ(text(view, "tooltip-background"), "FF894949");
}

TEST_F(ShippedLayout, EveryItemThatNamesNoLookAndFeelInheritsTheRootOne)
{
    // The style lookup passes a look-and-feel down only through recursive classes.
    const auto classes = style().getChildWithName("Classes");
    bool viaRecursiveClass = false;

    // The class attribute is a list separated by spaces. Names without a rule are skipped, and one
    // class that is both recursive and names RootLookAndFeel is enough.
    for (const auto& token : juce::StringArray::fromTokens(text(view, "class"), " ", ""))
        if (auto rule = classes.getChildWithName(token); rule.isValid())
            viaRecursiveClass |= (bool)rule["recursive"] && text(rule, "lookAndFeel") == "RootLookAndFeel";

    EXPECT_TRUE(viaRecursiveClass);

    // A look-and-feel in one of these type rules would be a second source for items that name none
    // themselves, so the rules must leave it out.
    for (const char* type : {"Slider", "ComboBox", "TextButton", "ToggleButton", "XYDragComponent"})
        EXPECT_FALSE(typeRule(type).hasProperty("lookAndFeel")) << type;
}

TEST_F(ShippedLayout, SlidersAreKnobsAFaderAndALayerModeSelector)
{
    const auto sliders = nodesOf(view, "Slider");
    // Each slider adds to at most one of knobs, faders and selectors. The totals checked at the
    // end, 21 + 1 + 1, make up the 23 sliders of the inventory, so a slider that matches no branch
    // shows up as a wrong total.
    int knobs = 0, sensitive500 = 0, faders = 0, selectors = 0;
    const std::set<juce::String> strips = {"knob_4_polar_red_png", "knob_4_bipolar_red_png", "knob_2_red_png",
                                           "Blank_IconKnobV3_2_png"};

    for (const auto& node : sliders)
    {
        SCOPED_TRACE(node.toXmlString().toStdString());
        EXPECT_TRUE(text(node, "parameter").isNotEmpty());

        for (const char* unused :
             {"value", "min-value", "max-value", "interval", "modifier-snap", "suffix", "start-angle"})
            EXPECT_FALSE(node.hasProperty(unused)) << unused;

        // Knobs are recognised by slider type, the fader by its handle picture and the selector by
        // its buttons. The order decides for a node that fits more than one: a rotary slider is
        // held to the knob rules even if it also has the handle picture.
        if (text(node, "slider-type") == "rotary-horizontal-vertical")
        {
            ++knobs;
            EXPECT_EQ(text(node, "slider-textbox"), "no-textbox");
            EXPECT_EQ(text(node, "num-filmstrip-images"), "128");
            EXPECT_EQ(strips.count(text(node, "filmstrip")), 1u);
            // A knob with another sensitivity is allowed; it just doesn't add to the sum that is
            // compared after the loop.
            sensitive500 += text(node, "sensitivity") == "500" ? 1 : 0;
        }
        else if (text(node, "image") == "Volume_Handle_png")
        {
            ++faders;
            EXPECT_EQ(text(node, "image-mode"), "horizontal");
            EXPECT_EQ(text(node, "sensitivity"), "200");
            EXPECT_EQ(text(node, "lookAndFeel"), "CustomLookAndFeel");
            // It slides over its track picture.
            const auto box = node.getParent();
            // The track counts only when it is a sibling in the fader's own box; the same picture
            // elsewhere in the layout does not satisfy this.
            bool track = false;
            for (const auto& sibling : box)
                track |= sibling.getType().toString() == "Image" &&
                         text(sibling, "image") == "Volume_Background_png";
            EXPECT_TRUE(track);
        }
        else if (text(node, "slider-type") == "inc-dec-buttons")
        {
            ++selectors;
            EXPECT_EQ(text(node, "disable-scroll-wheel"), "1");
            EXPECT_EQ(text(node, "parameter"), "layer_mode");
            EXPECT_EQ(text(node, "lookAndFeel"), "CustomLookAndFeel");
        }
    }

    EXPECT_EQ(knobs, 21);
    // More than 10 means at least 11 of the 21 knobs, which is the smallest majority.
    EXPECT_GT(sensitive500, 10) << "most knobs";
    EXPECT_EQ(faders, 1);
    EXPECT_EQ(selectors, 1);

    // The type rule asks for a text box below, whereas the knobs checked above each state
    // no-textbox on their own node.
    const auto rule = typeRule("Slider");
    EXPECT_EQ(text(rule, "border"), "0");
    EXPECT_EQ(text(rule, "slider-textbox"), "textbox-below");
}

TEST_F(ShippedLayout, ParameterLabelsTextsAndInformationLabels)
{
    const auto labels = nodesOf(view, "ParameterLabel");
    int overlays = 0, dimmed = 0;
    std::set<juce::String> valueFiles, opacityPaths;
    bool detune = false;

    for (const auto& node : labels)
    {
        EXPECT_EQ(text(node, "lookAndFeel"), "CustomLookAndFeel");

        // An overlay's text is exactly one space, not an empty string, and the three other
        // attributes only have to be present, with any value.
        if (text(node, "text") == " " && node.hasProperty("custom-label") && node.hasProperty("hide-label") &&
            node.hasProperty("hide-value"))
            ++overlays;

        // A set keeps each file name once, so the comparison below is about which files are used,
        // not how many labels use them.
        if (text(node, "value-file").isNotEmpty())
            valueFiles.insert(text(node, "value-file"));

        // Both attributes have to sit on the same label: the file supplies its texts and
        // layer_mode is the parameter named with it.
        detune |= text(node, "label-file") == "Detune_Knob_Labels_txt" &&
                  text(node, "label-parameter") == "layer_mode";

        if (text(node, "opacity") == "0.5" && text(node, "opacity-value").startsWith("knob_label:opacity"))
        {
            ++dimmed;
            opacityPaths.insert(text(node, "opacity-value"));
        }
    }

    EXPECT_EQ(overlays, 11);
    EXPECT_TRUE(detune);
    EXPECT_EQ(valueFiles, (std::set<juce::String>{"Labels_10000_20_txt", "Labels_20_10000_txt"}));
    EXPECT_EQ(dimmed, 8);

    // The dimmed labels belong to the knobs that the eight envelopes drive.
    const std::map<int, juce::String> drivenBy = {{1, "p1_punch"},  {2, "p2_wt_pos"},  {3, "p3_drive"},
                                                  {4, "p4_buzz"},   {5, "p5_level"},   {6, "l1_detune"},
                                                  {7, "l2_filter"}, {8, "layer_level"}};
    // The number at the end of the path picks the parameter: "knob_label:opacity3" gives 3 and so
    // "p3_drive". A number outside 1 to 8 makes at() throw, which GoogleTest reports as a failure
    // of this test.
    for (const auto& node : labels)
        if (text(node, "opacity-value").startsWith("knob_label:opacity"))
            EXPECT_EQ(text(node, "parameter"),
                      drivenBy.at(text(node, "opacity-value").getTrailingIntValue()));

    std::set<juce::String> captions;
    for (const auto& node : nodesOf(view, "Text"))
    {
        EXPECT_EQ(text(node, "lookAndFeel"), "CustomLookAndFeel");
        EXPECT_EQ(text(node, "justification"), "centred-right");
        captions.insert(text(node, "text"));
    }
    // Since captions is a set, a count of 1 means that the text occurs at least once, not that it
    // occurs exactly once.
    for (const char* caption : {"MODE:", "LEGATO", "VELOCITY TO VOLUME"})
        EXPECT_EQ(captions.count(caption), 1u) << caption;

    std::map<juce::String, juce::ValueTree> info;
    for (const auto& node : nodesOf(view, "SystemInfoLabel"))
    {
        EXPECT_EQ(text(node, "lookAndFeel"), "CustomLookAndFeel");
        info[text(node, "value-source")] = node;
    }
    // Nodes are keyed by their value source, so two labels with the same source would collapse
    // into one entry and the size would fall below three.
    ASSERT_EQ(info.size(), 3u);
    // Looking up a missing key inserts an invalid tree, so a wrong source name fails the
    // expectations below without crashing.
    const auto preset = info["current-preset"];
    EXPECT_EQ(text(preset, "upper-case-label"), "1");
    EXPECT_EQ(text(preset, "font"), "NunitoBlack_ttf");
    EXPECT_EQ(text(preset, "font-italic"), "NunitoBlackItalic_ttf");
    EXPECT_EQ(text(preset, "justification"), "centred");
    EXPECT_TRUE(info["osc-port"].isValid());
    EXPECT_TRUE(info["version-number"].isValid());
}

TEST_F(ShippedLayout, MenusOfPresetsSettingsAndParameters)
{
    const auto presetMenus = nodesOf(view, "PresetMenu");
    // This has to stop the test, because the lines after it index the first element.
    ASSERT_EQ(presetMenus.size(), 1u);
    EXPECT_EQ(text(presetMenus[0], "lookAndFeel"), "FileMenuLookAndFeel");
    EXPECT_EQ(text(presetMenus[0], "combo-text"), "00000000");
    EXPECT_TRUE(text(presetMenus[0], "normal-image").isNotEmpty());
    EXPECT_TRUE(text(presetMenus[0], "menu-shown-image").isNotEmpty());

    std::map<juce::String, juce::ValueTree> menus;
    // The title is the key for every lookup below, so each menu needs a title of its own; a later
    // menu with the same title would replace the earlier one.
    for (const auto& node : nodesOf(view, "PopupMenu"))
        menus[text(node, "title")] = node;

    const auto settings = menus["Settings Menu"];
    EXPECT_EQ(text(settings, "label-file"), "Settings_Menu_Items_txt");
    EXPECT_EQ(text(settings, "lookAndFeel"), "SettingsMenuLookAndFeel");
    bool overIcon = false;
    // One picture has to meet all the conditions together: it is the menu icon, shares the menu's
    // parent, comes before the menu among the children and has the same position texts. Moving the
    // icon in the layout means moving the menu with it.
    for (const auto& node : nodesOf(view, "Image"))
        overIcon |= text(node, "image") == "Hamburger_Icon_png" && node.getParent() == settings.getParent() &&
                    node.getParent().indexOf(node) < node.getParent().indexOf(settings) &&
                    text(node, "pos-x") == text(settings, "pos-x") &&
                    text(node, "pos-y") == text(settings, "pos-y");
    EXPECT_TRUE(overIcon) << "an invisible box over the menu icon";

    const std::map<juce::String, juce::String> parameterMenus = {{"Layer Mode", "layer_mode"},
                                                                 {"Polyphony", "legato"},
                                                                 {"Velocity Dest", "velocity_dest"},
                                                                 {"Pitchbend Range", "pitchbend_range"}};
    // These four and the settings menu make up the five PopupMenu nodes of the inventory. A
    // renamed title yields an invalid tree here, and both expectations then name that title.
    for (const auto& [title, parameter] : parameterMenus)
    {
        EXPECT_EQ(text(menus[title], "parameter"), parameter) << title;
        EXPECT_EQ(text(menus[title], "lookAndFeel"), "PopupMenuLookAndFeel") << title;
    }
}

TEST_F(ShippedLayout, PictureButtons)
{
    const auto buttons = nodesOf(view, "ImageButton");
    // Gives the first match in document order, or an invalid tree when nothing matches. Both
    // return statements have to yield a juce::ValueTree, since the lambda's return type is deduced
    // from them.
    auto find = [&](auto&& predicate)
    {
        for (const auto& node : buttons)
            if (predicate(node))
                return node;
        return juce::ValueTree();
    };
    // The whole value has to match, so asking for "randomize" does not find the "randomize_all"
    // button, whichever comes first.
    auto withAttribute = [&](const char* name, const char* value)
    { return find([&](const juce::ValueTree& node) { return text(node, name) == value; }); };

    // The two randomize buttons name a parameter as well as a trigger, and the trigger is tied to
    // onDown; the buttons in the list below use onClick.
    const auto logo = withAttribute("parameter", "randomize_all");
    EXPECT_EQ(text(logo, "onDown"), "Randomize All");
    EXPECT_EQ(text(logo, "momentary"), "1");
    const auto dice = withAttribute("parameter", "randomize");
    EXPECT_EQ(text(dice, "onDown"), "Randomize Preset");
    EXPECT_EQ(text(dice, "momentary"), "1");

    for (const char* trigger : {"Previous Preset", "Next Preset", "Undo", "Redo", "Show Keyboard"})
        EXPECT_TRUE(withAttribute("onClick", trigger).isValid()) << trigger;

    // The opacity of each button follows a state path of its own, so undo and redo can be shown as
    // available independently.
    EXPECT_EQ(text(withAttribute("onClick", "Undo"), "opacity-value"), "undo:undo-possible");
    EXPECT_EQ(text(withAttribute("onClick", "Redo"), "opacity-value"), "undo:redo-possible");

    for (const char* value : {"misc:value-1", "misc:value-2"})
        EXPECT_EQ(text(withAttribute("value", value), "momentary"), "1") << value;

    // Only the button's existence is checked for these. The path value-3 is also the one that the
    // GuiProperty node reads to size the envelope section.
    EXPECT_TRUE(withAttribute("value", "tab-selected:value-4").isValid()) << "options";
    EXPECT_TRUE(withAttribute("value", "tab-selected:value-3").isValid()) << "envelope section size";
    EXPECT_TRUE(withAttribute("parameter", "kick_bypass").isValid());
    EXPECT_TRUE(withAttribute("parameter", "layer_bypass").isValid());
}

TEST_F(ShippedLayout, EnvelopeTabsAndEditors)
{
    const auto tabs = nodesOf(view, "GlowingRadioButton");
    ASSERT_EQ(tabs.size(), 8u);

    // Radio values count from 0 and parameter indices from 1: the third tab, n = 2, has radio
    // value "2" and parameter-index "3".
    for (int n = 0; n < 8; ++n)
    {
        const auto& node = tabs[(size_t)n];
        EXPECT_EQ(text(node, "button-radio-group"), "1");
        EXPECT_EQ(text(node, "button-radio-value"), juce::String(n));
        // This path joins the envelope parts: the buttons name it as their property, the tabbed
        // box of editors as its selected tab, and the Evaluate nodes as their input. Renaming it
        // in one place alone would break the link.
        EXPECT_EQ(text(node, "property"), "tab-selected:value-1");
        EXPECT_EQ(text(node, "trigger-on-mouse-down"), "1");
        EXPECT_EQ(text(node, "ORVA-buffer"), "meters");
        EXPECT_EQ(text(node, "parameter-index"), juce::String(n + 1));
    }

    const auto editors = nodesOf(view, "EnvelopeEditor");
    ASSERT_EQ(editors.size(), 8u);
    // All eight editors carry the same values, so that switching tabs does not change the look.
    // They are compared as text, so "5" and "5.0" would differ.
    const std::pair<const char*, const char*> shipped[] = {
        {"line-width", "1.3%"},        {"handle-size", "3%"},
        {"playhead-size", "2.6%"},     {"line-width-min", "3.6"},
        {"line-width-max", "4.5"},     {"handle-size-min", "5.2"},
        {"handle-size-max", "5.7"},    {"playhead-size-min", "5"},
        {"playhead-size-max", "5.6"},  {"Playhead-meter-buffer", "meters"},
        {"Playhead-meter-index", "0"}, {"line", "74FFFFFF"},
        {"handle-normal", "FFFFFFFF"}, {"handle-down", "FFD6D6D6"},
        {"handle-over", "FFD6D6D6"}};

    // The first editor's parent stands for the container of all eight; the loop below checks that
    // the others share it.
    const auto tabbed = editors[0].getParent();
    EXPECT_EQ(text(tabbed, "display"), "tabbed");
    EXPECT_EQ(text(tabbed, "tab-selected"), "tab-selected:value-1");
    // The container's own tab bar gets no height, as the GlowingRadioButton nodes do the
    // selecting.
    EXPECT_EQ(text(tabbed, "tab-height"), "0");

    for (int n = 0; n < 8; ++n)
    {
        const auto& node = editors[(size_t)n];
        // Comparing two ValueTree objects with == asks whether they refer to the same node, not
        // whether their contents match, so a second box with equal attributes would fail.
        EXPECT_EQ(node.getParent(), tabbed);
        // Buffer names count from 1, so the editor at n = 0 reads "envBuffer1" and the last one
        // "envBuffer8".
        EXPECT_EQ(text(node, "ORVA-buffer"), "envBuffer" + juce::String(n + 1));
        for (const auto& [name, value] : shipped)
            EXPECT_EQ(text(node, name), value) << name;
    }

    // The section that the "GuiProperty" node sizes holds the editors and has its own flex-grow.
    auto section = tabbed;
    // The climb starts at the tabbed box itself, so that box may be the section. The parent of the
    // topmost node is an invalid tree, which ends the loop when no ancestor has the id.
    while (section.isValid() && text(section, "id") != "Envelope Section")
        section = section.getParent();
    ASSERT_TRUE(section.isValid());
    EXPECT_TRUE(section.hasProperty("flex-grow"));
}

TEST_F(ShippedLayout, PicturesKeyboardDisplaysAndMeter)
{
    std::set<juce::String> pictures;
    for (const auto& node : nodesOf(view, "Image"))
    {
        // The item pictures must leave these three out altogether; even a value of 0 on the node
        // fails.
        for (const char* absent : {"margin", "padding", "border"})
            EXPECT_FALSE(node.hasProperty(absent)) << absent;
        pictures.insert(text(node, "image"));
    }
    // Pictures may be used more than once: the set only tells whether a name occurs.
    for (const char* name : {"Volume_Background_png", "Hamburger_Icon_png", "Icon_Attack_svg"})
        EXPECT_EQ(pictures.count(name), 1u) << name;

    const auto learn = nodesOf(view, "NewMidiLearn");
    ASSERT_EQ(learn.size(), 1u);
    EXPECT_EQ(text(learn[0], "image"), "Drag_And_Drop_Icon_png");
    EXPECT_TRUE(text(learn[0], "tooltip").containsIgnoreCase("drag"));
    EXPECT_EQ(text(learn[0].getParent(), "id"), "Header");
    const auto tips = nodesOf(view, "Tooltips");
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(text(tips[0].getParent(), "id"), "Header");
    // Only the alpha is checked, so the background may have any hue as long as it is fully
    // transparent.
    EXPECT_EQ(juce::Colour::fromString(text(tips[0], "background-color")).getAlpha(), 0);

    const auto keyboard = nodesOf(view, "KeyboardComponent");
    ASSERT_EQ(keyboard.size(), 1u);
    const std::pair<const char*, const char*> keys[] = {{"border", "0"},
                                                        {"padding", "2"},
                                                        {"margin", "2"},
                                                        {"flex-grow", "0.35"},
                                                        {"class", "hide-keyboard"},
                                                        {"key-down-color", "FF668B8F"},
                                                        {"mouse-over-color", "82B9C0"},
                                                        {"text-label-color", "FFA09E9E"}};
    for (const auto& [name, value] : keys)
        EXPECT_EQ(text(keyboard[0], name), value) << name;
    // The rule is found by the name that the keyboard node gives in its class attribute, checked
    // just above. While the rule applies, a max-height of 0% leaves the keyboard no room.
    const auto hide = style().getChildWithName("Classes").getChildWithName("hide-keyboard");
    EXPECT_EQ(text(hide, "active"), "visibility:value-2");
    EXPECT_EQ(text(hide, "max-height"), "0%");

    const auto plots = nodesOf(view, "Plot");
    ASSERT_EQ(plots.size(), 2u);
    // The position among the children is the tab number: the wave display is tab 0 and the
    // oscilloscope tab 1. Swapping the two nodes would swap what a stored tab value shows.
    const auto tabbed = plots[0].getParent();
    EXPECT_EQ(plots[1].getParent(), tabbed);
    EXPECT_EQ(text(tabbed, "display"), "tabbed");
    // The displays use value-2 and the envelopes value-1, so the two tab groups switch
    // independently.
    EXPECT_EQ(text(tabbed, "tab-selected"), "tab-selected:value-2");
    const auto& scope = plots[1]; // tab 1
    EXPECT_EQ(text(scope, "source"), "oscilloscope");
    EXPECT_EQ(text(scope, "plot-gradient"), "none(0% 40ffffff,52% 15ffffff,100% 00ffffff)");
    EXPECT_EQ(text(scope, "line-width"), "0%");
    EXPECT_EQ(text(scope, "rounded-corners"), "1");
    const auto& table = plots[0];
    EXPECT_EQ(text(table, "source"), "orvab-buffer-wt_display_synced");
    EXPECT_EQ(text(table, "always-plot"), "1");
    EXPECT_EQ(text(table, "always-plot-Hz"), "30");
    EXPECT_EQ(text(table, "line-width"), "15%");
    EXPECT_EQ(text(table, "scaled"), "1");

    const auto meters = nodesOf(view, "Meter");
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(text(meters[0], "source"), "output");
    EXPECT_EQ(text(meters[0], "bar-corner"), "0.8");
    EXPECT_EQ(text(meters[0], "peak-line-thickness"), "1");
}

TEST_F(ShippedLayout, BehaviourNodesAndStockTypeRules)
{
    const auto evaluates = nodesOf(view, "Evaluate");
    ASSERT_EQ(evaluates.size(), 8u);
    // The expression counts from 0, like the tabs' radio values, and the output from 1, like the
    // label paths. For n = 2 the node compares its input with 2 and writes "knob_label:opacity3",
    // the path read by the label of "p3_drive".
    for (int n = 0; n < 8; ++n)
    {
        const auto& node = evaluates[(size_t)n];
        EXPECT_EQ(text(node, "input-a-value"), "tab-selected:value-1");
        EXPECT_EQ(text(node, "expression"), "mix(equal_to(a," + juce::String(n) + "),0,0.5)");
        EXPECT_EQ(text(node, "output-value-1"), "knob_label:opacity" + juce::String(n + 1));
    }

    const auto properties = nodesOf(view, "GuiProperty");
    ASSERT_EQ(properties.size(), 1u);
    // The ID has to equal the id of the container that the envelope test climbs to, and the
    // property has to be the flex-grow which that container carries.
    const std::pair<const char*, const char*> guiProperty[] = {{"value", "tab-selected:value-3"},
                                                               {"ID", "Envelope Section"},
                                                               {"property", "flex-grow"},
                                                               {"range-min", "0.7"},
                                                               {"range-max", "1.2"},
                                                               {"dont-init", "1"}};
    for (const auto& [name, value] : guiProperty)
        EXPECT_EQ(text(properties[0], name), value) << name;

    // Slider is not in this list because its type rule is checked with the sliders.
    for (const char* type : {"ComboBox", "TextButton", "ToggleButton", "XYDragComponent"})
    {
        const auto rule = typeRule(type);
        ASSERT_TRUE(rule.isValid()) << type;
        for (const char* zero : {"border", "margin", "padding", "radius"})
            EXPECT_EQ(text(rule, zero), "0") << type << " " << zero;
        EXPECT_EQ(text(rule, "background-color"), "00000000") << type;
    }
}

// Takes the standard layout, makes the one permitted change and compares the result with the
// variant. Any edit to one layout therefore has to be made in the other too, apart from the label
// file of the settings menu.
TEST_F(ShippedLayout, TheVariantDiffersOnlyInItsSettingsMenu)
{
    auto variant = loadLayout("canvas_ios_xml");
    ASSERT_TRUE(variant.isValid());

    // Checked separately before the full comparison, so that a wrong or missing menu file is
    // reported by name rather than as two unequal trees.
    juce::String menuFile;
    forEachNode(variant.getChildWithName("View"),
                [&](const juce::ValueTree& node)
                {
                    if (text(node, "title") == "Settings Menu")
                        menuFile = text(node, "label-file");
                });
    EXPECT_EQ(menuFile, "Settings_Menu_iOS_txt");

    // Copying a ValueTree only makes another handle to the same data. createCopy makes a deep
    // copy, so the edit below leaves canvas unchanged.
    auto expected = canvas.createCopy();
    forEachNode(expected.getChildWithName("View"),
                [&](const juce::ValueTree& node)
                {
                    // The visitor gets a const reference, but setProperty is not const. The
                    // temporary is a second handle to the same node, so the change does land in
                    // expected; nullptr means that no undo manager records it.
                    if (text(node, "title") == "Settings Menu")
                        juce::ValueTree(node).setProperty("label-file", "Settings_Menu_iOS_txt", nullptr);
                });
    // The comparison goes through types, properties and children of the whole canvas, so a
    // difference in the Styles part fails as well.
    EXPECT_TRUE(variant.isEquivalentTo(expected));
}

//======================================================================================================
// References

TEST_F(ShippedLayout, EveryNameItUsesExists)
{
    // The names are checked against what the real processor and a fully set up builder offer, not
    // against lists copied into the test.
    Rig rig;
    const auto parameterIds = rig.parameterIds();
    // The fixed sizes pin down what the lookups below search in. Adding a parameter, or a trigger
    // here or below, means raising the matching number.
    ASSERT_EQ(parameterIds.size(), 41);
    const auto triggerNames = rig.triggerNames();
    ASSERT_EQ(triggerNames.size(), 31);
    // Plot and level sources come in one list, because the Plot and Meter nodes both name theirs
    // in the attribute "source".
    const auto sources = rig.visualSourceIds();

    // Every entry of the settings menus is a trigger, a sub-menu of triggers or a separator.
    for (const char* menu : {"Settings_Menu_Items_txt", "Settings_Menu_iOS_txt"})
        for (auto line : juce::StringArray::fromLines(resourceText(menu)))
        {
            // Keeps only what follows the last ">", and the whole line when there is none: a line
            // such as "Size>80%" is looked up as "80%".
            line = line.fromLastOccurrenceOf(">", false, false).trim();
            if (line.isEmpty() || line.startsWith("-"))
                continue;
            EXPECT_TRUE(triggerNames.contains(line)) << menu << ": " << line;
        }

    // Sub-menu entries of the size menu.
    for (const char* size : {"80%", "90%", "100%", "110%", "120%"})
        EXPECT_TRUE(triggerNames.contains(size));

    const std::set<juce::String> resourceAttributes = {
        "image",      "normal-image",     "over-image", "down-image", "menu-shown-image",
        "filmstrip",  "background-image", "label-file", "value-file", "font",
        "font-italic"};
    // Names in this set are exempt from the resource check by their value, whichever attribute
    // holds them. They are the two value files that the parameter labels name.
    const std::set<juce::String> notEmbedded = {"Labels_10000_20_txt", "Labels_20_10000_txt"};

    forEachNode(view,
                [&](const juce::ValueTree& node)
                {
                    // The XML text of a node includes its children, so it is cut to 160 characters
                    // to keep the failure message of a large container readable.
                    SCOPED_TRACE(node.getType().toString() + " " + node.toXmlString().substring(0, 160));

                    // Only the node's own attributes are read here; the walk brings each child in
                    // its turn.
                    for (int i = 0; i < node.getNumProperties(); ++i)
                    {
                        const auto name = node.getPropertyName(i).toString();
                        const auto value = node[node.getPropertyName(i)].toString();

                        if (resourceAttributes.count(name) != 0 && notEmbedded.count(value) == 0)
                            EXPECT_TRUE(resourceExists(value)) << name << " " << value;

                        if (name == "parameter" || name == "label-parameter")
                            EXPECT_TRUE(parameterIds.contains(value)) << name << " " << value;

                        if (name == "onClick" || name == "onDown")
                            EXPECT_TRUE(triggerNames.contains(value)) << name << " " << value;

                        if (name == "source")
                            EXPECT_TRUE(sources.contains(value)) << value;

                        // A name passes if the style sheet finds it, or if it is in the pending
                        // set and also one of the program's known names. The pending set is empty
                        // now, so each name has to be registered.
                        if (name == "lookAndFeel")
                            EXPECT_TRUE(rig.lookAndFeelIsRegistered(value) ||
                                        (pendingLookAndFeels.count(value) != 0 &&
                                         namedLookAndFeels.count(value) != 0))
                                << value;
                    }
                });

    // Names the look takes from the style sheet.
    forEachNode(style(),
                [&](const juce::ValueTree& node)
                {
                    // This covers the rules below the style, among them the class that hands
                    // RootLookAndFeel down to the items. A misspelt name there would affect items
                    // that name no look-and-feel of their own, which the walk over the view cannot
                    // show.
                    if (node.hasProperty("lookAndFeel"))
                        EXPECT_TRUE(rig.lookAndFeelIsRegistered(node["lookAndFeel"]) ||
                                    pendingLookAndFeels.count(node["lookAndFeel"].toString()) != 0);
                });
}

} // namespace
