/*
 * Builds a single "EnvelopeEditor" node from layout XML over a real processor, with no window,
 * then checks its binding, sizes, snapping and painted pixels. build() hands the XML to the
 * processor's GUI state, registers the node's factory and creates the GUI inside a plain parent
 * component. The other helpers reach into that GUI, so they need a build() first. The processor
 * holds the envelope generators and shared data that the tests compare against, and it must
 * outlive the builder. The last test needs only a processor and checks the lists of buffer names.
 */
#include "gui/items/EnvelopeEditorItem.h"
#include "guikit/CanvasGUIBuilder.h"
#include "guikit/RootItem.h"
#include "plugin/BufferNames.h"
#include "plugin/VelkorPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using velkor::EnvelopeEditorItem;

namespace
{
/** The node as the shipped layout writes it, with extra attributes added by a test. */
juce::String shippedNode(const juce::String& extra = {})
{
    return R"(<EnvelopeEditor id="env" ORVA-buffer="envBuffer1" line-width="1.3%" handle-size="3%")"
           R"( playhead-size="2.6%" line-width-min="3.6" line-width-max="4.5" handle-size-min="5.2")"
           R"( handle-size-max="5.7" playhead-size-min="5" playhead-size-max="5.6")"
           R"( Playhead-meter-buffer="meters" Playhead-meter-index="0" line="74FFFFFF")"
           R"( handle-normal="FFFFFFFF" handle-down="FFD6D6D6" handle-over="FFD6D6D6" )" +
           extra + "/>";
}

/** A real processor and a builder over its GUI state that makes one "EnvelopeEditor" node. */
class ItemTest : public testing::Test
{
protected:
    // The default height of 150 matters: percentage sizes are taken from it, and tests expect
    // numbers worked out for it. The parent gets its size before createGUI(), so the items are
    // laid out at these dimensions.
    void build(const juce::String& nodeXml, int width = 400, int height = 150)
    {
        // Kept in a member, so the UTF-8 bytes passed on the next line stay alive as long as the
        // fixture or until the next build().
        layout = R"(<canvas><View id="root" class="nomargin">)" + nodeXml + "</View></canvas>";
        processor.canvasState.setGuiValueTree(layout.toRawUTF8(), std::strlen(layout.toRawUTF8()));
        builder = std::make_unique<fenwood::CanvasGUIBuilder>(processor.canvasState);
        // Must come before createGUI(), which needs the factory to turn the node into an item.
        builder->registerFactory("EnvelopeEditor", &EnvelopeEditorItem::create);
        parent.setSize(width, height);
        builder->setParentComponent(&parent);
        builder->createGUI();
    }

    // Drops the items while the parent component and the processor still exist, since both are
    // used by them.
    void TearDown() override { builder.reset(); }

    // Throws rather than asserts, because gtest's ASSERT macros only work in functions returning
    // void. A missing item gives the runtime_error, an item of another type a std::bad_cast from
    // the reference cast.
    EnvelopeEditorItem& item()
    {
        auto* found = builder->getRootItem()->findGuiItemWithId("env");
        if (found == nullptr)
            throw std::runtime_error("no item");
        return dynamic_cast<EnvelopeEditorItem&>(*found);
    }

    Harnwick::EnvelopeEditor& editor() { return item().getEditor(); }

    // The image starts fully transparent, so the alpha of a pixel tells what the editor itself
    // painted there.
    juce::Image render()
    {
        auto& e = editor();
        juce::Image image(juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Graphics g(image);
        e.paintEntireComponent(g, false);
        return image;
    }

    // Declared first and so destroyed last, after the builder that works on its canvasState.
    VelkorPluginAudioProcessor processor;
    juce::String layout;
    juce::Component parent;
    std::unique_ptr<fenwood::CanvasGUIBuilder> builder;
};
} // namespace

TEST_F(ItemTest, TheShippedNodeBindsItsEnvelopeAndMeter)
{
    build(shippedNode());
    auto* generator = processor.findEnvelopeGenerator("envBuffer1");
    ASSERT_NE(generator, nullptr);

    auto& e = editor();
    EXPECT_EQ(e.getGenerator(), generator);
    EXPECT_EQ(generator->getAttachedEditor(), &e);
    EXPECT_EQ(e.getPlayPositionSource().id, "meters");
    EXPECT_EQ(e.getPlayPositionSource().data, processor.sharedState->findDataRef("meters")->data);
    EXPECT_FALSE(e.getWantsKeyboardFocus());
    EXPECT_FALSE(e.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ(e.nodePainter.hitRadius, 5.0f);
    // Integer division: 60 Hz gives 16 ms.
    EXPECT_EQ(item().getRefreshInterval(), 1000 / 60);
    EXPECT_FALSE(e.isTimerRunning());
    EXPECT_EQ(e.findColour(Harnwick::EnvelopeEditor::lineColourId), juce::Colour(0x74FFFFFFu));
    EXPECT_EQ(e.findColour(Harnwick::EnvelopeEditor::handleOverColourId), juce::Colour(0xFFD6D6D6u));

    // Sizes from the editor's height of 150, within the node's limits.
    e.layOut();
    // 1.3% of 150 is 1.95, raised to the minimum of 3.6; the handles' 3% is 4.5, raised to 5.2.
    EXPECT_FLOAT_EQ(e.curvePainter.lineWidth, 3.6f);
    EXPECT_FLOAT_EQ(e.nodePainter.radius, 5.2f);
    EXPECT_EQ(e.playhead.size, 5); // 3.9 truncated, raised into 5..5
}

TEST_F(ItemTest, AttributesAndTheirDefaults)
{
    struct Case
    {
        const char* extra;
        int interval;
        float lineWidth;
    };

    // A width of 20 is cut to the maximum of 9, while 0.5 becomes 1 although the minimum is 0. In
    // the last case limits of 0 and 0 do not squeeze the width to 0, and 30 Hz gives an interval
    // of 33 ms.
    const Case cases[] = {
        {R"(line-width="20" line-width-min="0" line-width-max="9")", 1000 / 60, 9.0f},
        {R"(line-width="0.5" line-width-min="0" line-width-max="9")", 1000 / 60, 1.0f},
        {R"(line-width="" line-width-min="0" line-width-max="0" playhead-refresh-hz="30")", 1000 / 30, 4.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extra);
        build(R"(<EnvelopeEditor id="env" ORVA-buffer="envBuffer2" )" + juce::String(c.extra) + "/>");
        editor().layOut();
        EXPECT_EQ(item().getRefreshInterval(), c.interval);
        EXPECT_FLOAT_EQ(editor().curvePainter.lineWidth, c.lineWidth);
        EXPECT_EQ(item().getSettableProperties().size(), 14u);
        // Without this, build() would replace the GUI state under the old items and construct the
        // new builder before destroying the old one.
        builder.reset();
    }
}

TEST_F(ItemTest, AnUnknownEnvelopeDrawsNothing)
{
    // Neither buffer name resolves. The item is still built, with null sources, and painting has
    // to cope with both.
    build(R"(<EnvelopeEditor id="env" ORVA-buffer="envBuffer99" Playhead-meter-buffer="nope"/>)");
    EXPECT_EQ(editor().getGenerator(), nullptr);
    EXPECT_EQ(editor().getPlayPositionSource().data, nullptr);

    const auto image = render();
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}

TEST_F(ItemTest, SnappingFollowsTheSharedSettingAndOutlivesTheItem)
{
    // Stored before the build, to show that a new item picks up the current setting and not just
    // later changes.
    processor.sharedState->envelopeSnapping.store(true);
    build(shippedNode());
    EXPECT_TRUE(editor().getHorizontalSnappingDefault()); // opened after "Enable Snapping"

    auto* generator = processor.findEnvelopeGenerator("envBuffer1");
    // The shared setting is still true, so the editor can only have learned of this through the
    // generator it is attached to.
    generator->setSnappingEnabled(false);
    EXPECT_FALSE(editor().getHorizontalSnappingDefault());

    // Rebinding to another envelope lets the first one go.
    builder->getRootItem()->getNode().getChild(0).setProperty("ORVA-buffer", "envBuffer3", nullptr);
    // No messages are pumped in between: the rebinding has to happen within setProperty().
    EXPECT_EQ(generator->getAttachedEditor(), nullptr);
    auto* third = processor.findEnvelopeGenerator("envBuffer3");
    EXPECT_EQ(third->getAttachedEditor(), &editor());

    // Destroying the item must detach its editor, or the generator would keep a dangling pointer
    // and use it in the call below.
    builder.reset();
    EXPECT_EQ(third->getAttachedEditor(), nullptr);
    third->setSnappingEnabled(true); // nothing left to tell
}

TEST_F(ItemTest, AsShownTheCurveNodesAndMarkerSitWhereTheyShould)
{
    // The envelope and the meter are set before the build. Frame 0 is the one that the node's
    // Playhead-meter-index="0" selects.
    auto* generator = processor.findEnvelopeGenerator("envBuffer1");
    generator->setSingleSegment(0.2f, 0.8f);
    processor.sharedState->findDataRef("meters")->data[0] = 0.5f;
    build(shippedNode(), 400, 150);

    auto& e = editor();
    ASSERT_EQ(e.getWidth(), 400);
    const auto image = render();
    const auto& geo = e.getGeometry();

    // Opaque white node discs at their centres.
    for (auto [x, v] : {std::pair{0.0f, 0.2f}, std::pair{1.0f, 0.8f}})
    {
        // The two ends of the segment. Full alpha tells a disc from the curve, whose colour has an
        // alpha of only 0x74.
        const auto c = e.nodePainter.centreOf(x, v);
        EXPECT_EQ(image.getPixelAt((int)c.x, (int)c.y).getAlpha(), 0xFF) << x;
    }

    // The curve at a quarter, in the layout's translucent white.
    const auto quarterX = (int)geo.margin + geo.xToPixel(0.25f);
    // valueToY() already gives a position in the editor, while xToPixel() needs the margin added.
    // The check below allows 8 levels either way, so an alpha from 108 to 124 passes.
    const auto quarterY = (int)geo.valueToY(generator->getValueAt(0.25f));
    EXPECT_NEAR(image.getPixelAt(quarterX, quarterY).getAlpha(), 0x74, 8);

    // The marker where frame 0 of "meters" puts it: half way, on the curve.
    EXPECT_EQ(e.playhead.x, (int)geo.margin + geo.xToPixel(0.5f));
    const auto markerY = (int)geo.valueToY(generator->getValueAt(0.5f));
    EXPECT_EQ(image.getPixelAt(e.playhead.x, markerY).getAlpha(), 0xFF);
    // A marker of size 5 does not reach 12 pixels up, so this spot must be empty.
    EXPECT_EQ(image.getPixelAt(e.playhead.x, markerY - 12).getAlpha(), 0);
}

TEST(BufferNames, ListTheLoadedBuffersInNaturalOrder)
{
    // The list functions take no processor; constructing one loads the patch whose buffers they
    // name.
    VelkorPluginAudioProcessor processor;
    EXPECT_TRUE(velkor::getPatchBufferNames().contains("meters"));
    EXPECT_TRUE(velkor::getPatchBufferNames().contains("wt_display_synced"));
    EXPECT_FALSE(velkor::getEnvelopeBufferNames().contains(""));

    // The patch loads its envelope buffers in its own order (envBuffer6, 1, 5, 2 ...); the lists do not.
    EXPECT_EQ(velkor::getEnvelopeBufferNames(),
              juce::StringArray({"envBuffer1", "envBuffer2", "envBuffer3", "envBuffer4", "envBuffer5",
                                 "envBuffer6", "envBuffer7", "envBuffer8"}));
    const auto patchBuffers = velkor::getPatchBufferNames();
    // Comparing neighbours is enough to prove the whole order. Natural comparison reads digits as
    // numbers, so a 2 sorts before a 10; equal names would pass too.
    for (int i = 1; i < patchBuffers.size(); ++i)
        EXPECT_LE(patchBuffers[i - 1].compareNatural(patchBuffers[i]), 0)
            << patchBuffers[i - 1] << " before " << patchBuffers[i];
}
