// Writes the generated files listed in the resource manifest.
//
// gorvanth_resource_files <manifest> <patch description> <output dir> <stamp file>

#include "tools/ResourceFileMaker.h"

#include <iostream>

int main(int argc, char* argv[])
{
    // Exit code 2 means a wrong call, 1 a failure while reading or writing.
    if (argc != 5)
    {
        std::cerr
            << "usage: gorvanth_resource_files <manifest> <patch description> <output dir> <stamp file>\n";
        return 2;
    }

    velkor::ResourceManifest manifest;
    std::string error;
    if (!manifest.load(argv[1], error))
    {
        std::cerr << "gorvanth_resource_files: " << error << "\n";
        return 1;
    }

    juce::var description;
    const auto parsed = juce::JSON::parse(juce::File(argv[2]).loadFileAsString(), description);
    // Valid JSON that is not an object, such as a bare array, is refused too; the parser's message
    // is then empty.
    if (parsed.failed() || !description.isObject())
    {
        std::cerr << "gorvanth_resource_files: cannot read the patch description " << argv[2] << ": "
                  << parsed.getErrorMessage() << "\n";
        return 1;
    }

    const velkor::ResourceFileMaker maker(description);
    const juce::File outputDir(argv[3]);
    outputDir.createDirectory();

    // The named list is enough: parse() files entries of origin generated there, and only WAV
    // files and faces go elsewhere.
    for (const auto& entry : manifest.getNamedResources())
    {
        if (entry.origin != velkor::ResourceOrigin::generated)
            continue;
        juce::String message;
        if (!maker.make(entry, outputDir.getChildFile(juce::String::fromUTF8(entry.fileName.c_str())),
                        message))
        {
            std::cerr << "gorvanth_resource_files: " << message << "\n";
            return 1;
        }
    }
    // The stamp comes last, so it is written only when every generated entry has been made. A
    // failed run leaves an earlier stamp as it was, and a stamp that cannot be written fails the
    // run.
    return juce::File(argv[4]).replaceWithText("done\n") ? 0 : 1;
}
