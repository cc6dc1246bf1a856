// Draws the editor's images listed in the resource manifest with origin "art".
//
// gorvanth_art <manifest> <font dir> <output dir> <stamp file>

#include "tools/ResourceManifest.h"
#include "tools/art/ArtPainter.h"
#include "tools/art/ArtSvgWriter.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Returns nullptr when the file cannot be read; main handles that like a font JUCE cannot use.
juce::Typeface::Ptr loadTypeface(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

/** Releases JUCE's typeface caches before the program's statics go. */
struct ReleaseCachesAtExit
{
    ~ReleaseCachesAtExit() { juce::DeletedAtShutdown::deleteAll(); }
};
} // namespace

int main(int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the typefaces and the painter below have
    // let go of their references, and on the early returns too.
    const ReleaseCachesAtExit releaseCaches;
    if (argc != 5)
    {
        std::cerr << "usage: gorvanth_art <manifest> <font dir> <output dir> <stamp file>\n";
        return 2;
    }

    velkor::ResourceManifest manifest;
    std::string error;
    if (!manifest.load(argv[1], error))
    {
        std::cerr << "gorvanth_art: " << error << "\n";
        return 1;
    }

    // getChildFile resolves a relative argument against the working directory and takes an
    // absolute one as it is.
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto fontDir = here.getChildFile(argv[2]);
    auto heavy = loadTypeface(fontDir.getChildFile("Nunito-Black.ttf"));
    auto bold = loadTypeface(fontDir.getChildFile("Nunito-Bold.ttf"));
    if (heavy == nullptr || bold == nullptr)
    {
        std::cerr << "gorvanth_art: cannot load the Nunito fonts from " << argv[2] << "\n";
        return 1;
    }
    const velkor::ArtPainter painter(heavy, bold);

    const auto outputDir = here.getChildFile(argv[3]);
    outputDir.createDirectory();
    for (const auto& entry : manifest.getNamedResources())
    {
        if (entry.origin != velkor::ResourceOrigin::art)
            continue;
        const auto* recipe = velkor::findArtRecipe(entry.fileName);
        // An unknown file name stops the run at once; images written before it stay on disk and
        // the stamp file is not touched.
        if (recipe == nullptr)
        {
            std::cerr << "gorvanth_art: manifest line " << entry.line << ": no recipe draws "
                      << entry.fileName << "\n";
            return 1;
        }
        const auto target = outputDir.getChildFile(juce::String::fromUTF8(entry.fileName.c_str()));
        bool written = false;
        // Written as UTF-8 without a byte order mark; the null line ending keeps the text's own
        // line breaks.
        if (velkor::isSvg(recipe->shape))
            written = target.replaceWithText(velkor::ArtSvgWriter::write(*recipe), false, false, nullptr);
        else
        {
            const auto png = painter.encode(*recipe);
            written = target.replaceWithData(png.getData(), png.getSize());
        }
        if (!written)
        {
            std::cerr << "gorvanth_art: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    // Written last, so a new stamp means that each art entry was written. The exit code is 0 for
    // success, 1 for a failure in the work and 2 for a wrong argument count.
    return here.getChildFile(argv[4]).replaceWithText("done\n") ? 0 : 1;
}
