/*
 * Checks how look names in a layout turn into look objects. Each test loads the same labels,
 * registers looks through the builder and asks the style sheet for the look of a label's node.
 * Covered are the class behind each name, what happens when a name is registered twice, who
 * destroys the looks, and the colours they start with. Registration has to come before the
 * lookups, and the sheet must not be used once the builder is reset.
 */
#include "LayoutFixture.h"

#include "guikit/look/JuceLookAndFeels.h"
#include "guikit/look/LookAndFeel.h"
#include "guikit/look/Skeuomorphic.h"

#include <gtest/gtest.h>

#include <set>
#include <typeindex>

using guikit_test::LayoutFixture;

namespace
{
// Adds one to the caller's counter when destroyed, which makes ownership visible. The counter is
// held by reference and must outlive the look.
struct CountedLook : juce::LookAndFeel_V4
{
    explicit CountedLook(int& destroyed) : destroyed(destroyed) {}
    ~CountedLook() override { ++destroyed; }
    int& destroyed;
};

const char* const layoutXml = R"(<canvas><View>
  <Label id="v1" lookAndFeel="LookAndFeel_V1"/>
  <Label id="v2" lookAndFeel="LookAndFeel_V2"/>
  <Label id="v3" lookAndFeel="LookAndFeel_V3"/>
  <Label id="v4" lookAndFeel="LookAndFeel_V4"/>
  <Label id="finest" lookAndFeel="FenwoodFinest"/>
  <Label id="skeuo" lookAndFeel="Skeuomorphic"/>
  <Label id="unnamed"/>
  <Label id="lower" lookAndFeel="fenwoodfinest"/>
  <Label id="empty" lookAndFeel=""/>
</View></canvas>)";
} // namespace

TEST(KitLookAndFeels, SixNamesEachItsOwnClassAndFenwoodFinestForTheRest)
{
    LayoutFixture layout(layoutXml);
    auto& sheet = layout.stylesheet();
    layout.builder->registerJUCELookAndFeels();

    const auto look = [&](const char* id) { return sheet.getLookAndFeel(layout.node(id)); };
    const std::pair<const char*, std::type_index> expected[] = {
        {"v1", typeid(juce::LookAndFeel_V1)},        {"v2", typeid(fenwood::JuceLookAndFeel_V2)},
        {"v3", typeid(fenwood::JuceLookAndFeel_V3)}, {"v4", typeid(fenwood::JuceLookAndFeel_V4)},
        {"finest", typeid(fenwood::LookAndFeel)},    {"skeuo", typeid(fenwood::Skeuomorphic)},
    };

    std::set<juce::LookAndFeel*> instances;

    for (const auto& [id, type] : expected)
    {
        SCOPED_TRACE(id);
        auto* found = look(id);
        ASSERT_NE(found, nullptr);
        // Compares the exact dynamic type, where a dynamic_cast would also accept a class derived
        // from the expected one.
        EXPECT_EQ(std::type_index(typeid(*found)), type);
        instances.insert(found);
    }

    // A set drops repeated pointers, so six entries mean that no two names share an object.
    EXPECT_EQ(instances.size(), 6u);
    EXPECT_EQ(look("unnamed"), look("finest")) << "the built-in \"lookAndFeel\" is FenwoodFinest";
    EXPECT_EQ(look("lower"), nullptr) << "names compare with case";
    EXPECT_EQ(look("empty"), nullptr);
}

TEST(KitLookAndFeels, TakenNamesKeepTheirFirstLook)
{
    LayoutFixture layout(layoutXml);
    auto& sheet = layout.stylesheet();
    int destroyed = 0;

    // A look registered first under a kit name stays; the kit's instance is dropped at once.
    auto own = std::make_unique<CountedLook>(destroyed);
    // Kept for comparing identity only, since ownership moves to the builder on the next line.
    auto* ownLook = own.get();
    layout.builder->registerLookAndFeel("Skeuomorphic", std::move(own));
    layout.builder->registerJUCELookAndFeels();
    EXPECT_EQ(sheet.getLookAndFeel(layout.node("skeuo")), ownLook);
    EXPECT_EQ(destroyed, 0);

    // Registering the kit's looks again changes none of them.
    auto* finest = sheet.getLookAndFeel(layout.node("finest"));
    layout.builder->registerJUCELookAndFeels();
    EXPECT_EQ(sheet.getLookAndFeel(layout.node("finest")), finest);

    // A later look under a taken name is destroyed at once.
    layout.builder->registerLookAndFeel("FenwoodFinest", std::make_unique<CountedLook>(destroyed));
    // Only the rejected look has gone; the one kept under \"Skeuomorphic\" is still alive, so the
    // count is 1 and not 2.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(sheet.getLookAndFeel(layout.node("finest")), finest);

    // Reset by hand while the counter still exists. Locals die in reverse order, so at the end of
    // the scope the counter would go before the layout, and the kept look's destructor would write
    // to a dead variable.
    layout.builder.reset();
    EXPECT_EQ(destroyed, 2) << "the style sheet owns what it keeps";
}

TEST(KitLookAndFeels, StartFromTheirBaseColours)
{
    LayoutFixture layout(layoutXml);
    layout.builder->registerJUCELookAndFeels();
    auto& sheet = layout.stylesheet();

    juce::LookAndFeel_V2 v2;
    juce::LookAndFeel_V3 v3;
    juce::LookAndFeel_V4 v4;
    // Pairs each label with a fresh JUCE look to compare against. Both \"finest\" and \"skeuo\"
    // are held to the V4 colours, and five looks with six colour ids make 30 comparisons.
    const std::pair<const char*, juce::LookAndFeel*> bases[] = {
        {"v2", &v2}, {"v3", &v3}, {"v4", &v4}, {"finest", &v4}, {"skeuo", &v4}};
    const int ids[] = {
        juce::ResizableWindow::backgroundColourId,      juce::PopupMenu::backgroundColourId,
        juce::PopupMenu::highlightedBackgroundColourId, juce::ComboBox::backgroundColourId,
        juce::Slider::rotarySliderFillColourId,         juce::TabbedButtonBar::tabOutlineColourId};

    for (const auto& [id, base] : bases)
        for (const auto colourId : ids)
            EXPECT_EQ(sheet.getLookAndFeel(layout.node(id))->findColour(colourId), base->findColour(colourId))
                << id << " colour " << colourId;
}
