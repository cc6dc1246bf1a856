// Writes the factory presets, the initial preset and the extension-less kick preset.
//
// gorvanth_preset_designer <manifest> <patch description> <output dir> <stamp file>
//
// The manifest's "designed" lines must name exactly the files this tool designs, in the
// same order, so that the embedded library and its recipes cannot drift apart.

#include "tools/ResourceManifest.h"
#include "tools/presets/PresetDesigner.h"

#include <iostream>

// Checks its inputs in full before writing any preset, so a bad argument count, manifest,
// description or recipe list leaves the output directory untouched. Entries are then designed and
// saved in recipe order, and the stamp is written last. A failure part way keeps the presets
// already saved but skips the stamp, which therefore marks a complete run. The exit code is 2 for
// wrong usage, 1 for a later failure and 0 for success.
int main(int argc, char* argv[])
{
    if (argc != 5)
    {
        std::cerr
            << "usage: gorvanth_preset_designer <manifest> <patch description> <output dir> <stamp file>\n";
        return 2;
    }

    velkor::ResourceManifest manifest;
    std::string error;
    if (!manifest.load(argv[1], error))
    {
        std::cerr << "gorvanth_preset_designer: " << error << "\n";
        return 1;
    }

    juce::var description;
    // An object is required as well as a successful parse, because the designer looks up
    // "parameters" in it by name.
    const auto parsed = juce::JSON::parse(juce::File(argv[2]).loadFileAsString(), description);
    if (parsed.failed() || !description.isObject())
    {
        std::cerr << "gorvanth_preset_designer: cannot read the patch description " << argv[2] << "\n";
        return 1;
    }

    std::vector<std::string> listed;
    for (const auto& entry : manifest.getNamedResources())
        if (entry.origin == velkor::ResourceOrigin::designed)
            listed.push_back(entry.fileName);

    const auto& entries = velkor::PresetDesigner::getEntries();
    // The size test comes first, so the loop never reads listed past its end.
    bool matches = listed.size() == entries.size();
    for (std::size_t i = 0; matches && i < entries.size(); ++i)
        matches = listed[i] == entries[i].fileName;
    if (!matches)
    {
        std::cerr << "gorvanth_preset_designer: the manifest's designed files differ from the recipes\n";
        // Runs to the longer list. One missing line shifts the pairs after it, so a single
        // omission can print many differences.
        for (std::size_t i = 0; i < std::max(listed.size(), entries.size()); ++i)
        {
            const auto a = i < listed.size() ? listed[i] : std::string("(none)");
            const auto b = i < entries.size() ? entries[i].fileName : std::string("(none)");
            if (a != b)
                std::cerr << "  manifest: " << a << "  recipes: " << b << "\n";
        }
        return 1;
    }

    const velkor::PresetDesigner designer(description);
    const juce::File outputDir(argv[3]);
    outputDir.createDirectory();
    for (const auto& entry : entries)
    {
        juce::String message;
        const auto preset = designer.design(entry, message);
        if (preset == nullptr)
        {
            std::cerr << "gorvanth_preset_designer: " << message << "\n";
            return 1;
        }
        const auto target = outputDir.getChildFile(juce::String::fromUTF8(entry.fileName.c_str()));
        const auto text = velkor::PresetDesigner::toText(*preset);
        // Text that already matches is not rewritten, which keeps the file's modification time.
        if (target.loadFileAsString() != text && !target.replaceWithText(text))
        {
            std::cerr << "gorvanth_preset_designer: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    return juce::File(argv[4]).replaceWithText("done\n") ? 0 : 1;
}
