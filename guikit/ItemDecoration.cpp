/*
 * Turns style sheet properties into the look of an item's box, then measures and paints that box.
 * configure and updateColours fill the fields; getClientBounds, paint and the opacity questions
 * read those same fields, so a change of style counts once the first two have run again. Layout
 * and painting share captionFont and getClientBounds, which keeps the caption in the strip that
 * the content has given up. paintsOpaquely answers for what paint draws, so the two have to be
 * changed together.
 */
#include "guikit/ItemDecoration.h"

#include "guikit/CanvasGUIBuilder.h"
#include "guikit/ResourceCache.h"
#include "resources/BinaryData.h"

#include <cmath>

namespace fenwood
{

namespace
{
namespace ids
{
const juce::Identifier border("border");
const juce::Identifier margin("margin");
const juce::Identifier padding("padding");
const juce::Identifier radius("radius");
const juce::Identifier caption("caption");
const juce::Identifier tabCaption("tab-caption");
const juce::Identifier tabColour("tab-color");
const juce::Identifier captionSize("caption-size");
const juce::Identifier captionPlacement("caption-placement");
const juce::Identifier backgroundGradient("background-gradient");
const juce::Identifier backgroundAlpha("background-alpha");
const juce::Identifier imagePlacement("image-placement");
const juce::Identifier backgroundColour("background-color");
const juce::Identifier borderColour("border-color");
const juce::Identifier captionColour("caption-color");
} // namespace ids

constexpr int verticalFlags =
    juce::Justification::top | juce::Justification::bottom | juce::Justification::verticallyCentred;
// Justification::centred carries one flag of this group and one of the vertical group, so code
// that sorts a placement by group has to deal with it first.
constexpr int horizontalFlags = juce::Justification::left | juce::Justification::right |
                                juce::Justification::horizontallyCentred |
                                juce::Justification::horizontallyJustified;

/** A layout number; text that is no number, "nan" and "inf" read as 0, so no rectangle turns invalid. */
float readFloat(const juce::var& value)
{
    const auto number = static_cast<float>(value);
    return std::isfinite(number) ? number : 0.0f;
}

// Takes an edge off a size without going below 0: 10 less 4 is 6, 3 less 4 is 0. The jlimit calls
// in getClientBounds depend on this, as their upper limit must not fall below 0.
float shrink(float size, float by)
{
    return juce::jmax(0.0f, size - by);
}

juce::Font captionFont(float captionSize)
{
    // The default caption size of 20 gives a font height of 16, which leaves some room in a strip
    // 20 high.
    return juce::Font(0.8f * captionSize);
}

// Looks the name up in a table built once, on first use. No name means centred at the top, while
// an unknown name gives 0, which matches no branch of getClientBounds: the caption then gets an
// empty rectangle and the content keeps its full size.
int placementFlags(const juce::String& name)
{
    static const auto choices = makeJustificationChoices();

    if (name.isEmpty())
        return juce::Justification::centredTop;

    if (auto* value = choices.getVarPointer(name))
        return static_cast<int>(*value);

    return 0;
}
} // namespace

ItemDecoration::Edges ItemDecoration::Edges::parse(const juce::String& text)
{
    juce::StringArray tokens;
    // Comma and blank both split, so "4, 8" yields an empty token between them; it has to go
    // before the tokens are counted, or two numbers would pass for three.
    tokens.addTokens(text, ", ", "\"");
    tokens.removeEmptyStrings();

    float v[4] = {};

    for (int i = 0; i < juce::jmin(4, tokens.size()); ++i)
        v[i] = readFloat(tokens[i].getFloatValue());

    // Edges lists top, left, right, bottom, whereas four numbers are written top, right, bottom,
    // left: "1 2 3 4" gives top 1, left 4, right 2, bottom 3. All tokens are counted, so five
    // numbers end in the default although four were read.
    switch (tokens.size())
    {
    case 1:
        return {v[0], v[0], v[0], v[0]};
    case 2:
        return {v[0], v[1], v[1], v[0]};
    case 3:
        return {v[0], v[1], v[1], v[2]};
    case 4:
        return {v[0], v[3], v[1], v[2]};
    default:
        return {};
    }
}

// Where a property comes back void, the numbers, the edges and the tab colour keep the value they
// have. The captions, the caption placement and the background image are written at every call, so
// a caption that has gone from the style is cleared.
void ItemDecoration::configure(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    auto& stylesheet = builder.getStylesheet();
    const auto property = [&](const juce::Identifier& name)
    { return stylesheet.getStyleProperty(name, node); };

    if (auto value = property(ids::border); !value.isVoid())
        border = readFloat(value);

    if (auto value = property(ids::margin); !value.isVoid())
        margin = Edges::parse(value.toString());

    if (auto value = property(ids::padding); !value.isVoid())
        padding = Edges::parse(value.toString());

    if (auto value = property(ids::radius); !value.isVoid())
        radius = readFloat(value);

    caption = property(ids::caption).toString();
    tabCaption = property(ids::tabCaption).toString();

    if (auto value = property(ids::tabColour); !value.isVoid())
        tabColour = stylesheet.getColour(value.toString());

    if (auto value = property(ids::captionSize); !value.isVoid())
        captionSize = readFloat(value);

    captionPlacement = placementFlags(property(ids::captionPlacement).toString());

    backgroundImage = stylesheet.getBackgroundImage(node);

    if (!backgroundImage.isValid())
    {
        const auto svgName = stylesheet.getBackgroundSvgName(node);
        int size = 0;

        // The name is looked up among the embedded resources first, so the cache is asked only for
        // a drawing that exists and has bytes.
        if (svgName.isNotEmpty() && BinaryData::getNamedResource(svgName.toRawUTF8(), size) != nullptr &&
            size > 0)
            backgroundDrawable = ResourceCache::getDrawable(svgName);
    }
    else
    {
        // The picture now named replaces an earlier vector drawing rather than being painted under it.
        backgroundDrawable.reset();
    }

    gradient.setup(property(ids::backgroundGradient).toString(), stylesheet);

    if (auto value = property(ids::backgroundAlpha); !value.isVoid())
        backgroundAlpha = readFloat(value);

    const auto placement = property(ids::imagePlacement).toString();

    // Any other text, or none, leaves the placement as it was.
    if (placement == "stretch")
        imagePlacement = juce::RectanglePlacement::stretchToFit;
    else if (placement == "fill")
        imagePlacement = juce::RectanglePlacement::fillDestination;
    else if (placement == "centred")
        imagePlacement = juce::RectanglePlacement::centred;
}

void ItemDecoration::updateColours(CanvasGUIBuilder& builder, const juce::ValueTree& node)
{
    auto& stylesheet = builder.getStylesheet();

    // Each property name is paired with the address of the field it fills; a void value leaves
    // that colour as it was.
    for (auto [name, colour] :
         {std::pair{&ids::backgroundColour, &backgroundColour}, std::pair{&ids::borderColour, &borderColour},
          std::pair{&ids::captionColour, &captionColour}})
        if (auto value = stylesheet.getStyleProperty(*name, node); !value.isVoid())
            *colour = stylesheet.getColour(value.toString());
}

// Takes margin and padding off the bounds, then cuts the caption's strip from what is left. With
// bounds of 100 by 60 at 0, 0, margin and padding of 5 on each edge and a caption of size 20
// centred at the top, 80 by 40 remain at 10, 10: the caption gets the upper 80 by 20 and the
// content 80 by 20 at 10, 30.
std::pair<juce::Rectangle<int>, juce::Rectangle<int>>
ItemDecoration::getClientBounds(juce::Rectangle<int> bounds) const
{
    float x = (float)bounds.getX() + margin.left + padding.left;
    float y = (float)bounds.getY() + margin.top + padding.top;
    float w = (float)bounds.getWidth();
    float h = (float)bounds.getHeight();

    // Edges wider than the item use it up instead of giving a negative size: a width of 12 less
    // four edges of 5 goes 7, 2, 0, 0.
    for (float by : {margin.left, margin.right, padding.left, padding.right})
        w = shrink(w, by);

    for (float by : {margin.top, margin.bottom, padding.top, padding.bottom})
        h = shrink(h, by);

    juce::Rectangle<float> content(x, y, w, h);
    juce::Rectangle<float> captionArea;

    if (caption.isNotEmpty())
    {
        // A centred caption takes no room from the content. This test has to come first, since
        // centred would also pass the vertical one below.
        if (captionPlacement == juce::Justification::centred)
        {
            captionArea = bounds.toFloat();
        }
        else if ((captionPlacement & verticalFlags) != 0)
        {
            // A placement with both kinds of flag, such as centredTop, ends here and not in the
            // horizontal branch. The strip is never higher than the room left, so the content
            // height stays at 0 or more.
            const float strip = juce::jlimit(0.0f, h, captionSize);
            captionArea = {x, y, w, strip};
            content = {x, y + strip, w, h - strip};
        }
        else if ((captionPlacement & horizontalFlags) != 0)
        {
            // The width is measured in the font that paint uses; with another font the strip would
            // not fit the text.
            const float strip = juce::jlimit(0.0f, w, captionFont(captionSize).getStringWidthFloat(caption));
            captionArea = {x, y, strip, h};
            content = {x + strip, y, w - strip, h};
        }
    }

    const auto toInt = [](juce::Rectangle<float> r)
    {
        // Position and size are rounded separately, and in the default rounding mode halves go to
        // the even number: 2.5 becomes 2, 3.5 becomes 4.
        return juce::Rectangle<int>((int)std::lrint(r.getX()), (int)std::lrint(r.getY()),
                                    (int)std::lrint(r.getWidth()), (int)std::lrint(r.getHeight()));
    };

    return {toInt(content), toInt(captionArea)};
}

juce::Rectangle<float> ItemDecoration::getBox(juce::Rectangle<int> bounds) const
{
    // Padding plays no part here, as it moves the content and not the box. Fractions in the margin
    // are kept, which is why pictureCoversBox asks for whole ones.
    float w = (float)bounds.getWidth();
    float h = (float)bounds.getHeight();
    w = shrink(shrink(w, margin.left), margin.right);
    h = shrink(shrink(h, margin.top), margin.bottom);
    return {(float)bounds.getX() + margin.left, (float)bounds.getY() + margin.top, w, h};
}

// Paints from back to front: gradient or colour, picture, vector drawing, border, caption. The
// saved state hands g back to the caller with its colour, font and clip unchanged.
void ItemDecoration::paint(juce::Graphics& g, juce::Rectangle<int> bounds)
{
    juce::Graphics::ScopedSaveState wholePaint(g);
    const auto box = getBox(bounds);

    if (paintsGradient())
    {
        gradient.drawGradient(g, box);
        g.fillRoundedRectangle(box, radius);
    }
    else if (!backgroundColour.isTransparent()) // most items have none, and filling nothing still costs
    {
        g.setColour(backgroundColour);

        if (radius > 0.0f)
            g.fillRoundedRectangle(box, radius);
        else
            g.fillRect(bounds);
    }

    // Pictures are placed in the box; one that fills it reaches beyond it into the margin.
    if (backgroundImage.isValid())
        drawBackgroundImage(g, box, bounds);

    if (backgroundDrawable != nullptr)
    {
        juce::Graphics::ScopedSaveState drawableState(g);
        backgroundDrawable->drawWithin(g, box, juce::RectanglePlacement(imagePlacement), backgroundAlpha);
    }

    if (border > 0.0f)
    {
        g.setColour(borderColour);

        if (radius > 0.0f)
            g.drawRoundedRectangle(box, radius, border);
        else
            g.drawRect(bounds, juce::roundToInt(border));
    }

    if (caption.isNotEmpty())
    {
        g.setColour(captionColour);
        g.setFont(captionFont(captionSize));
        // The rectangle is worked out anew from the same bounds, so the text goes into the strip
        // that the layout left free.
        g.drawFittedText(caption, getClientBounds(bounds).second,
                         juce::Justification(captionPlacement & horizontalFlags), 1, 0.0f);
    }
}

bool ItemDecoration::pictureCoversBox() const
{
    // A margin such as 2.5 puts the box's edge in the middle of a pixel, which is then painted
    // only partly, so all four margins must be whole.
    const auto whole = [](float v) { return v == std::floor(v); };
    const auto covering = juce::RectanglePlacement::stretchToFit | juce::RectanglePlacement::fillDestination;

    return backgroundImage.isValid() && backgroundAlpha >= 1.0f && (imagePlacement & covering) != 0 &&
           whole(margin.top) && whole(margin.left) && whole(margin.right) && whole(margin.bottom) &&
           ResourceCache::isOpaque(backgroundImage);
}

bool ItemDecoration::paintsGradient() const
{
    // With fewer than two stops paint falls back to the background colour, and paintsOpaquely then
    // judges by that colour too.
    return gradient.type != GradientBackground::none && gradient.stops.size() >= 2;
}

bool ItemDecoration::paintsOpaquely(Area area) const
{
    // The picture vouches for the box alone. With a margin of 2 all round, an opaque covering
    // picture gives true for content and false for wholeItem.
    const bool noMargin =
        margin.top == 0.0f && margin.left == 0.0f && margin.right == 0.0f && margin.bottom == 0.0f;

    // The picture is drawn over the background, so a picture that covers the box covers what lies in it.
    if (pictureCoversBox() && (area == Area::content || noMargin))
        return true;

    // Rounded corners leave pixels of the box unpainted. The gradient fills the box as a path, whose edge
    // JUCE's rasteriser leaves partly see-through even when every stop is opaque.
    const bool withinMargin =
        margin.top <= 0.0f && margin.left <= 0.0f && margin.right <= 0.0f && margin.bottom <= 0.0f;

    if (radius > 0.0f || paintsGradient() || (area == Area::wholeItem && !withinMargin))
        return false;

    return backgroundColour.isOpaque() && (area == Area::content || backgroundAlpha >= 1.0f);
}

void ItemDecoration::drawBackgroundImage(juce::Graphics& g, juce::Rectangle<float> box,
                                         juce::Rectangle<int> bounds)
{
    juce::Graphics::ScopedSaveState imageState(g);
    // Opacity and clip are meant for this picture alone; the saved state undoes both before the
    // border and caption are painted.
    g.setOpacity(backgroundAlpha);

    const auto fitted = juce::RectanglePlacement(imagePlacement)
                            .getTransformToFit(backgroundImage.getBounds().toFloat(), box);
    const auto reach = backgroundImage.getBounds().toFloat().transformedBy(fitted);
    // A picture of 100 by 50 that fills a box of 200 by 200 is scaled by 4 and reaches 400 by 200;
    // where the bounds equal the box, cutting it to them leaves 200 by 200 pixels to keep.
    const auto pixels = reach.getSmallestIntegerContainer().getIntersection(bounds);
    g.reduceClipRegion(pixels); // the kept copy holds these pixels only

    // Opaque paint over every kept pixel: the picture covers the box and reaches no pixel partly.
    scaledBackground.draw(g, backgroundImage, backgroundImage.getBounds(), fitted, pixels,
                          juce::Graphics::mediumResamplingQuality,
                          pictureCoversBox() && reach.contains(pixels.toFloat()));
}

} // namespace fenwood
