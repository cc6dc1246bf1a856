/*
 * Each pixel of the target under the transformed picture gets its colour by mapping its centre
 * back into the picture and mixing the four nearest source pixels. draw() turns away what it
 * cannot handle, rasterises the picture's outline into an edge table and lets fill() iterate it;
 * the table calls ScaleFill back with a row number first, then with pixels and lines of that row.
 * generate() serves them all and leans on two caches: runs of column positions, valid on every
 * row, and one vertically blended source row, valid for one height. The SSE2 paths and the plain
 * loops compute the same sums.
 */
#include "guikit/PictureScaler.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fenwood
{

namespace
{
/** Steps evenly from one fixed-point position to another over a number of pixels, in whole numbers only,
    as the renderer's span interpolation does. */
struct EvenSteps
{
    // Splits the distance into a whole step rounded down and a remainder kept in 1 to count, with
    // modulo as the running error, kept in 1 - count to 0. From 0 to 10 over 4 pixels gives step 2
    // and remainder 2, and next() returns 0, 2, 5, 7. The count must be above zero, as it divides.
    EvenSteps(int from, int to, int count, int offset)
    {
        steps = count;
        step = (to - from) / count;
        remainder = modulo = (to - from) % count;
        position = from + offset;

        // C++ division rounds towards zero, so a negative or zero remainder is lifted by one count
        // and the step lowered to match. From 0 to -10 over 4, step -2 and remainder -2 become -3
        // and 2, giving 0, -3, -5, -8. An exact division ends with a remainder of count, so each
        // step then carries one.
        if (modulo <= 0)
        {
            modulo += count;
            remainder += count;
            --step;
        }

        modulo -= count;
    }

    // Returns the position before advancing, so the first call gives from + offset whatever the
    // count. When the error passes zero, one extra unit is added and a whole count taken back,
    // which keeps rounding from piling up along the run.
    int next()
    {
        const auto now = position;
        modulo += remainder;
        position += step;

        if (modulo > 0)
        {
            modulo -= steps;
            ++position;
        }

        return now;
    }

    int position, steps, step, modulo, remainder;
};

/** Where a run of pixels samples the picture along x: the left source column and its neighbour's weight
    (0 to 255), for each pixel. */
struct Run
{
    int x = 0, width = 0;
    std::vector<int> column;
    std::vector<int> weight;
    // Each pixel's weights of its left and right column, repeated for its four bytes.
    std::vector<std::uint16_t> leftWeights, rightWeights;
};

// The translation is not looked at, and the comparison is strict: a scale of 1.001 counts as a
// mere move, one of 1.01 does not.
bool onlyMovesAllowingError(const juce::AffineTransform& t)
{
    constexpr float tolerance = 0.002f;
    return std::abs(t.mat01) < tolerance && std::abs(t.mat10) < tolerance &&
           std::abs(t.mat00 - 1.0f) < tolerance && std::abs(t.mat11 - 1.0f) < tolerance;
}

/** The edge table's callback: fills the target's pixels under the drawn picture. */
template <class DestPixel>
class ScaleFill
{
public:
    // Keeps references to both bitmaps, so they must outlive this object. The transform is
    // inverted because the walk goes over target pixels and asks where each lies in the picture.
    ScaleFill(const juce::Image::BitmapData& destination, const juce::Image::BitmapData& source,
              const juce::AffineTransform& transform)
        : dest(destination), src(source), inverse(transform.inverted()), maxX(source.width - 1),
          maxY(source.height - 1), rowBlend((size_t)source.width * 4 + 8)
    {
    }

    // Must come before any pixel or line of the row, since pixelAt() and generate() depend on the
    // line pointer and the row number set here.
    void setEdgeTableYPos(int y)
    {
        currentY = y;
        line = dest.getLinePointer(y);
    }

    // A partly covered pixel: multiplying by 256 and shifting back by 8 leaves the level as it
    // was, so 128 blends the sample at 128/256, half its strength.
    void handleEdgeTablePixel(int x, int level)
    {
        juce::PixelARGB p;
        generate(&p, x, 1);
        pixelAt(x)->blend(p, (juce::uint32)(level * 256) >> 8);
    }

    void handleEdgeTablePixelFull(int x)
    {
        juce::PixelARGB p;
        generate(&p, x, 1);
        // The extra alpha is in 256ths, so 256 keeps the sample whole where 255 would weaken it
        // slightly.
        pixelAt(x)->blend(p, 256u);
    }

    void handleEdgeTableLine(int x, int width, int level)
    {
        // The buffer grows to the widest line met and is then reused, so later lines need no
        // allocation.
        if ((int)span.size() < width)
            span.resize((size_t)width);

        generate(span.data(), x, width);
        level = (level * 256) >> 8;

        auto* pixel = pixelAt(x);
        const auto* sample = span.data();

        // Blending a whole sample onto the cleared target leaves the sample itself.
        if (level >= 0xfe)
        {
            // Level 254 already counts as whole and lands here, while 253 is blended below.
            // Overwriting is right only because the target starts out cleared.
            for (int i = 0; i < width; ++i, ++sample)
            {
                pixel->set(*sample);
                pixel = juce::addBytesToPointer(pixel, dest.pixelStride);
            }

            return;
        }

        for (int i = 0; i < width; ++i, ++sample)
        {
            pixel->blend(*sample, (juce::uint32)level);
            pixel = juce::addBytesToPointer(pixel, dest.pixelStride);
        }
    }

    void handleEdgeTableLineFull(int x, int width) { handleEdgeTableLine(x, width, 255); }

private:
    // The stride is in bytes, so the offset is added to the byte pointer before the cast.
    DestPixel* pixelAt(int x) const { return (DestPixel*)(line + x * dest.pixelStride); }

    const juce::uint8* source(int column, int row) const { return src.getPixelPointer(column, row); }

    /** The picture's samples for a run of pixels of the current row, written as the renderer's bilinear
        filter writes them (the same sums, in whole numbers). */
    void generate(juce::PixelARGB* out, int x, int count)
    {
        // Pixel centres lie at half coordinates. The second point is the centre one past the run's
        // end, so the distance divided by count is the step of one pixel.
        float x1 = (float)x + 0.5f, y1 = (float)currentY + 0.5f;
        float x2 = x1 + (float)count, y2 = y1;
        inverse.transformPoints(x1, y1, x2, y2);

        // Only scales and moves: the row samples one source height, the run the same columns on every row.
        const int hiResY = EvenSteps((int)(y1 * 256.0f), (int)(y2 * 256.0f), count, -128).next();
        // Positions are in 256ths of a source pixel, and the offset of -128 moves them from pixel
        // edges to centres. Enlarging twice without a move, target pixel 1 has its centre at 1.5,
        // which maps to 0.75, or 192; less 128 that is 64, hence column 0 with weight 64. Pixel 0
        // gives 64 - 128 = -64, hence column -1, left of the picture.
        const auto& run = runFor(x, count, (int)(x1 * 256.0f), (int)(x2 * 256.0f));
        const int row = hiResY >> 8;
        const int fy = hiResY & 255;
        // Blending needs the row below as well, so the last row counts as outside. A picture one
        // row high has maxY 0 and takes the edge path throughout.
        const bool rowInside = row >= 0 && row < maxY;

        if (rowInside)
            blendRows(row, fy);

        for (int i = 0; i < count; ++i)
        {
            const int column = run.column[(size_t)i];
            const int fx = run.weight[(size_t)i];
            auto* bytes = reinterpret_cast<juce::uint8*>(out + i);

#if defined(__SSE2__)
            // Both pixels of the pair need a right neighbour in the picture. If either lacks one,
            // the first goes through the plain code and pairing is tried again from the next.
            if (rowInside && i + 1 < count && column >= 0 && column < maxX &&
                run.column[(size_t)i + 1] >= 0 && run.column[(size_t)i + 1] < maxX)
            {
                blendTwoColumns(bytes, run, i);
                ++i;
                continue;
            }
#endif

            if (rowInside)
            {
                // Row and column weights each add up to 256, so their product is 65536 and the
                // shift is 16; 256 * 128 is half of that and rounds to nearest. Four samples of
                // 255 give 65280 * 256 + 32768, which shifts down to 255.
                if (column >= 0 && column < maxX)
                {
                    const auto* left = rowBlend.data() + column * 4;

                    for (int k = 0; k < 4; ++k)
                        bytes[k] = (juce::uint8)((256u * 128u + (juce::uint32)(256 - fx) * left[k] +
                                                  (juce::uint32)fx * left[k + 4]) >>
                                                 16);
                }
                else
                {
                    // Left or right of the picture: between the rows of its edge column.
                    const auto* edge = rowBlend.data() + (column < 0 ? 0 : maxX) * 4;

                    // The row blend has applied one weight of 256 only, so here half is 128 and
                    // the shift is 8.
                    for (int k = 0; k < 4; ++k)
                        bytes[k] = (juce::uint8)((128u + edge[k]) >> 8);
                }

                continue;
            }

            // The vertical weight is dropped here: on the last row or beyond, the nearest row
            // stands alone.
            const int edgeRow = row < 0 ? 0 : maxY;

            if (column >= 0 && column < maxX)
            {
                // Above or below the picture: between the columns of its edge row.
                const auto* s = source(column, edgeRow);

                for (int k = 0; k < 4; ++k)
                    bytes[k] = (juce::uint8)((128u + (juce::uint32)(256 - fx) * s[k] +
                                              (juce::uint32)fx * s[k + src.pixelStride]) >>
                                             8);
            }
            else
            {
                // Outside in both directions, the nearest corner pixel is copied unweighted.
                const auto* s = source(juce::jlimit(0, maxX, column), edgeRow);

                for (int k = 0; k < 4; ++k)
                    bytes[k] = s[k];
            }
        }
    }

    /** The current source row blended with the next, per byte, weights kept whole (0 to 65280). */
    void blendRows(int row, int fy)
    {
        // The spans of one target row share their height, so the first of them does the work and
        // the others reuse it.
        if (row == blendedRow && fy == blendedWeight)
            return;

        blendedRow = row;
        blendedWeight = fy;
        const auto* upper = source(0, row);
        // Reading the next line is in bounds because generate() calls this for rows below maxY
        // only.
        const auto* lower = upper + src.lineStride;
        const auto upperWeight = (juce::uint32)(256 - fy), lowerWeight = (juce::uint32)fy;
        int column = 0;

#if defined(__SSE2__)
        // Four pixels at a time; each sum is at most 256 * 255, so sixteen bits hold it.
        if (src.pixelStride == 4)
        {
            const auto zero = _mm_setzero_si128();
            const auto upperWeights = _mm_set1_epi16((short)upperWeight);
            const auto lowerWeights = _mm_set1_epi16((short)lowerWeight);

            // The bound stops before a group would read past the row. With 10 columns, 0 to 7 are
            // done here and 8 and 9 by the loop below, which carries on from the same column and
            // pointers.
            for (; column + 4 <= maxX + 1; column += 4)
            {
                const auto up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
                const auto down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
                const auto first =
                    _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(up, zero), upperWeights),
                                  _mm_mullo_epi16(_mm_unpacklo_epi8(down, zero), lowerWeights));
                const auto second =
                    _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(up, zero), upperWeights),
                                  _mm_mullo_epi16(_mm_unpackhi_epi8(down, zero), lowerWeights));
                auto* blended = reinterpret_cast<__m128i*>(rowBlend.data() + column * 4);
                _mm_storeu_si128(blended, first);
                _mm_storeu_si128(blended + 1, second);
                upper += 16;
                lower += 16;
            }
        }
#endif

        // Finishes what the vector loop left over, or does the whole row where that did not run.
        for (; column <= maxX; ++column)
        {
            auto* blended = rowBlend.data() + column * 4;

            for (int k = 0; k < 4; ++k)
                blended[k] = (std::uint16_t)(upperWeight * upper[k] + lowerWeight * lower[k]);

            upper += src.pixelStride;
            lower += src.pixelStride;
        }
    }

#if defined(__SSE2__)
    /** Two neighbouring pixels of a run, both between two columns inside the picture: the sums of
        generate() on all eight bytes at once, the products whole in 32 bits. */
    void blendTwoColumns(juce::uint8* bytes, const Run& run, int i) const
    {
        const auto* first = rowBlend.data() + run.column[(size_t)i] * 4;
        const auto* second = rowBlend.data() + run.column[(size_t)i + 1] * 4;
        const auto load = [](const std::uint16_t* p)
        { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
        // The low half holds the first pixel's four channels and the high half the second's; four
        // entries further on lie those of the right-hand column.
        const auto left = _mm_unpacklo_epi64(load(first), load(second));
        const auto right = _mm_unpacklo_epi64(load(first + 4), load(second + 4));
        const auto leftWeights =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.leftWeights.data() + (size_t)i * 4));
        const auto rightWeights =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.rightWeights.data() + (size_t)i * 4));
        // A product reaches 65280 * 256, too big for 16 bits, so its low and high halves are
        // computed apart and interleaved into 32 bits below. The high half must be the unsigned
        // one, as sums above 32767 would otherwise count as negative.
        const auto leftLow = _mm_mullo_epi16(left, leftWeights),
                   leftHigh = _mm_mulhi_epu16(left, leftWeights);
        const auto rightLow = _mm_mullo_epi16(right, rightWeights),
                   rightHigh = _mm_mulhi_epu16(right, rightWeights);
        const auto half = _mm_set1_epi32(256 * 128);
        const auto sumOfFirst =
            _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(leftLow, leftHigh),
                                                       _mm_unpacklo_epi16(rightLow, rightHigh)),
                                         half),
                           16);
        const auto sumOfSecond =
            _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(leftLow, leftHigh),
                                                       _mm_unpackhi_epi16(rightLow, rightHigh)),
                                         half),
                           16);
        // The values are 0 to 255 by now, so neither saturating pack alters them. Eight bytes are
        // stored, exactly two pixels.
        const auto words = _mm_packs_epi32(sumOfFirst, sumOfSecond);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(words, words));
    }
#endif

    // Looks up by x and width alone: the transform is fixed for this object and has no skew, so
    // from and to follow from those two. The reference holds until the next call, which may erase
    // or append runs.
    const Run& runFor(int x, int count, int from, int to)
    {
        for (const auto& run : runs)
            if (run.x == x && run.width == count)
                return run;

        if (runs.size() >= maxRuns)
            runs.erase(runs.begin());

        Run run;
        run.x = x;
        run.width = count;
        run.column.resize((size_t)count);
        run.weight.resize((size_t)count);
        EvenSteps steps(from, to, count, -128);

        run.leftWeights.resize((size_t)count * 4);
        run.rightWeights.resize((size_t)count * 4);

        for (int i = 0; i < count; ++i)
        {
            const auto hiResX = steps.next();
            run.column[(size_t)i] = hiResX >> 8;
            run.weight[(size_t)i] = hiResX & 255;

            for (size_t k = 0; k < 4; ++k)
            {
                // The pair adds up to 256, so a weight of 0 gives the left column 256 and the
                // right one nothing.
                run.leftWeights[(size_t)i * 4 + k] = (std::uint16_t)(256 - (hiResX & 255));
                run.rightWeights[(size_t)i * 4 + k] = (std::uint16_t)(hiResX & 255);
            }
        }

        runs.push_back(std::move(run));
        return runs.back();
    }

    // A rectangle's rows keep asking for the same few runs, typically an edge pixel at each side
    // and the line between, so a short list searched in order is enough.
    static constexpr size_t maxRuns = 8;

    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    const juce::AffineTransform inverse;
    const int maxX, maxY;
    int currentY = 0;
    juce::uint8* line = nullptr;
    std::vector<std::uint16_t> rowBlend; // each sum is at most 256 * 255
    // No row inside the picture is -1, so the first blendRows() call cannot mistake the empty
    // buffer for a finished row.
    int blendedRow = -1, blendedWeight = -1;
    std::vector<Run> runs;
    std::vector<juce::PixelARGB> span;
};

template <class DestPixel>
void fill(juce::EdgeTable& table, juce::Image& target, const juce::Image& picture,
          const juce::AffineTransform& transform)
{
    // Opened for reading too, since blending reads the target's pixels. Both bitmaps are declared
    // before the filler and so outlive it.
    const juce::Image::BitmapData dest(target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src(picture, juce::Image::BitmapData::readOnly);
    ScaleFill<DestPixel> filler(dest, src, transform);
    table.iterate(filler);
}
} // namespace

bool PictureScaler::draw(juce::Image& target, const juce::Image& picture,
                         const juce::AffineTransform& transform)
{
    const auto targetFormat = target.getFormat();

    if (!picture.isValid() || !target.isValid() || picture.getFormat() != juce::Image::ARGB ||
        (targetFormat != juce::Image::ARGB && targetFormat != juce::Image::RGB))
        return false;

    // Only a scale and a move; a near-identity one the renderer copies rather than filters.
    if (transform.mat01 != 0.0f || transform.mat10 != 0.0f || transform.isSingularity() ||
        onlyMovesAllowingError(transform))
        return false;

    // The picture's outline, its edges antialiased, within the target, as the renderer clips it.
    juce::EdgeTable table{juce::RectangleList<int>(target.getBounds())};
    juce::Path outline;
    outline.addRectangle(picture.getBounds());
    // The outline is in picture coordinates and the transform places it in the target; limiting it
    // to the table's bounds avoids rasterising parts that cannot show.
    table.clipToEdgeTable(juce::EdgeTable(table.getMaximumBounds(), outline, transform));

    // A picture wholly outside the target is finished, not refused: false would send the caller to
    // draw it again.
    if (table.isEmpty())
        return true;

    if (targetFormat == juce::Image::ARGB)
        fill<juce::PixelARGB>(table, target, picture, transform);
    else
        fill<juce::PixelRGB>(table, target, picture, transform);

    return true;
}

} // namespace fenwood
