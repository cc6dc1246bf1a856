#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkor
{

/** Where the build takes an embedded file from. */
enum class ResourceOrigin
{
    source,    ///< committed under resources/files/
    generated, ///< derived from committed data by the resource-file tool
    designed,  ///< a preset written by the preset design tool (tools/presets)
    art,       ///< an image drawn by the art tool (tools/art)
    font,      ///< copied from an installed package
    face,      ///< a font copied from an installed package that only the program draws in (not a named
               ///< resource)
    wav        ///< a patch buffer made by the wavetable tool (not a named resource)
};

/** Sample format and exact size of one patch-buffer WAV file. */
struct WavSpec
{
    bool isFloat = false;
    int frames = 0;
    std::int64_t bytes = 0;
};

/** One line of the resource manifest. */
struct ManifestEntry
{
    ResourceOrigin origin = ResourceOrigin::source;
    std::string fileName;     ///< the file the resource is made from
    std::string argument;     ///< font or face source path, or WAV spec text
    std::string resourceName; ///< explicit name, or the one made from the file name
    WavSpec wav;              ///< only for origin wav
    int line = 0;             ///< line number in the manifest, for messages
};

/** The list of every embedded file, in table order.

    Each non-comment line reads "origin | file name | argument | resource name"; the
    last two fields are optional. Named resources, faces and WAV files may interleave
    in the file; each keeps its own order. */
class ResourceManifest
{
public:
    /** Parses manifest text; returns false and fills error on the first bad line. */
    bool parse(const std::string& text, std::string& error);

    /** Reads and parses a manifest file. */
    bool load(const std::string& path, std::string& error);

    const std::vector<ManifestEntry>& getNamedResources() const { return named; }
    const std::vector<ManifestEntry>& getWavFiles() const { return wavs; }
    const std::vector<ManifestEntry>& getFaces() const { return faces; }

    /** The resource name for a file name: ASCII letters, digits and '_' stay, a blank
        and a '.' become '_', every other byte is dropped. */
    static std::string makeResourceName(const std::string& fileName);

    /** The lookup hash of a resource name: h = 31 * h + c over its bytes, each taken
        as a signed char, wrapping at 32 bits. */
    static std::uint32_t hashResourceName(const std::string& name);

    /** The text after the last '.', or empty when the name has none. */
    static std::string getExtension(const std::string& fileName);

    /** A file name without its extension. */
    static std::string getBaseName(const std::string& fileName);

private:
    std::vector<ManifestEntry> named;
    std::vector<ManifestEntry> wavs;
    std::vector<ManifestEntry> faces;
};

} // namespace velkor
