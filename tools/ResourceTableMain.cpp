// Writes the embedded-resource table: a C++ source with the names, hashes and lookups
// and an assembler source that embeds the bytes.
//
// gorvanth_resource_table <manifest> <source dir> <generated dir> <font dir> <media dir>
//                         <out.cpp> <out.S>

#include "tools/ResourceTableWriter.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
// Pairs an entry with the full path and size of its file. dirs must hold the source, generated,
// font and media directories in that order, as the indices below rely on it: a wav entry
// "kick.wav" takes index 3 and is looked for in the media directory.
velkor::EmbeddedFile locate(const velkor::ManifestEntry& entry, const juce::StringArray& dirs)
{
    int dirIndex = 0;
    switch (entry.origin)
    {
    case velkor::ResourceOrigin::source:
        dirIndex = 0;
        break;
    case velkor::ResourceOrigin::generated:
    case velkor::ResourceOrigin::designed:
    case velkor::ResourceOrigin::art:
        dirIndex = 1;
        break;
    case velkor::ResourceOrigin::font:
    case velkor::ResourceOrigin::face:
        dirIndex = 2;
        break;
    case velkor::ResourceOrigin::wav:
        dirIndex = 3;
        break;
    }
    const auto file = juce::File(dirs[dirIndex]).getChildFile(juce::String::fromUTF8(entry.fileName.c_str()));
    velkor::EmbeddedFile embedded;
    embedded.entry = entry;
    embedded.path = file.getFullPathName().toStdString();
    // A size of -1 marks a missing file. Nothing fails here; ResourceTableWriter::check() reports
    // it later, so one run lists all the missing files.
    embedded.size = file.existsAsFile() ? file.getSize() : -1;
    return embedded;
}

// The bytes are written unchanged, without line-end conversion. The parent directory is created
// first because the output may go to a folder that does not exist yet.
bool writeText(const juce::String& path, const std::string& text)
{
    const juce::File file(path);
    file.getParentDirectory().createDirectory();
    return file.replaceWithData(text.data(), text.size());
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 8)
    {
        std::cerr << "usage: gorvanth_resource_table <manifest> <source dir> <generated dir> <font dir> "
                     "<media dir> <out.cpp> <out.S>\n";
        return 2;
    }

    velkor::ResourceManifest manifest;
    std::string error;
    if (!manifest.load(argv[1], error))
    {
        std::cerr << "gorvanth_resource_table: " << error << "\n";
        return 1;
    }

    const juce::StringArray dirs{argv[2], argv[3], argv[4], argv[5]};
    std::vector<velkor::EmbeddedFile> named, wavs, faces;
    for (const auto& entry : manifest.getNamedResources())
        named.push_back(locate(entry, dirs));
    for (const auto& entry : manifest.getWavFiles())
        wavs.push_back(locate(entry, dirs));
    for (const auto& entry : manifest.getFaces())
        faces.push_back(locate(entry, dirs));

    // This has to come before the writing, since writeSource() prints the sizes as they stand, a
    // -1 included. The check collects its messages instead of stopping at the first.
    const auto errors = velkor::ResourceTableWriter::check(named, wavs, faces);
    if (!errors.empty())
    {
        for (const auto& message : errors)
            std::cerr << "gorvanth_resource_table: " << message << "\n";
        return 1;
    }

    // Both outputs need the same vectors in the same order: the symbols are built from the index,
    // so gorvanth_wav_3 in the C++ source refers to the bytes the assembler source embeds for
    // wavs[3]. If the first write fails, the second is not tried.
    if (!writeText(argv[6], velkor::ResourceTableWriter::writeSource(named, wavs, faces)) ||
        !writeText(argv[7], velkor::ResourceTableWriter::writeAssembly(named, wavs, faces)))
    {
        std::cerr << "gorvanth_resource_table: cannot write the generated files\n";
        return 1;
    }
    return 0;
}
