#pragma once

// The files embedded in the plug-in.
//
// Named resources are looked up by a name made from their file name (letters, digits
// and '_' kept, blanks and dots turned into '_', everything else dropped): "canvas.xml"
// is "canvas_xml". Every resource's bytes are followed by a zero byte that its size
// leaves out, so text resources can be read as C strings.
//
// The WAV files of the patch's buffers are not named resources: dataRefFileMap maps
// their file names (no folder, no extension) to their bytes. Nor are the faces the
// program draws its plain texts in: getEmbeddedFace finds them by file name.

#include <cstddef>
#include <string>
#include <unordered_map>

namespace BinaryData
{
/** The bytes of a resource, or null (with dataSizeInBytes 0) for a null, empty or
    unknown name. The name must match exactly, letter case included. */
const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes);

/** The name of the file a resource was made from, or null when no resource has that name. */
const char* getNamedResourceFilename(const char* resourceNameUTF8);

/** The resource names, in table order. */
extern const char* namedResourceList[];

/** The file names of the resources, in the same order. */
extern const char* resourceFilenames[];

constexpr int namedResourceListSize = 343;
} // namespace BinaryData

/** One embedded WAV file of a patch buffer. */
struct EmbeddedFileEntry
{
    std::string fileName;
    const char* data;
    std::size_t size;
};

/** The 37 WAV files of the patch's buffers by file name; built at static initialisation
    and never changed afterwards. */
extern const std::unordered_map<std::string, EmbeddedFileEntry> dataRefFileMap;

/** The bytes of a face embedded for the program's own drawing, by the name of the file
    it was made from ("DejaVuSans.ttf"), followed by a zero byte that the size leaves
    out; null (with dataSizeInBytes 0) for a null or unknown name. The faces are no
    named resources: no layout can pick them. */
const char* getEmbeddedFace(const char* fileNameUTF8, int& dataSizeInBytes);
