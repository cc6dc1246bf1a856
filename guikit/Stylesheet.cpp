#include "guikit/Stylesheet.h"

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
