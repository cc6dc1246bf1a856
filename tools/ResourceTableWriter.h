#pragma once

#include "tools/ResourceManifest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkor
{

/** One embedded file as the table writer sees it. */
struct EmbeddedFile
{
    ManifestEntry entry;
    std::string path;       ///< where the bytes are read from at assembly time
    std::int64_t size = -1; ///< byte count, -1 when the file is missing
};

/** Checks the embedded files and writes the C++ table and the assembler file that
    pulls their bytes in with .incbin.

    The named resources get their names, hashes and lookup switch; the WAV files of the
    patch's buffers get the file-name map, and the faces a lookup by file name. Every
    resource is followed by one zero byte that its byte count leaves out. */
class ResourceTableWriter
{
public:
    /** Number of named resources by file extension ("" for none) that the table must hold. */
    static const std::vector<std::pair<std::string, int>>& getRequiredCountsByKind();

    /** Number of WAV files the patch's buffers need. */
    static constexpr int requiredWavCount = 37;

    /** Every reason the files cannot make the table: a missing file, a repeated name
        or hash, a hash of 0, counts by kind other than the required ones, a WAV file
        whose size differs from its manifest entry, a face that is no TrueType or
        OpenType file or whose file name repeats. Empty when all is well. */
    static std::vector<std::string> check(const std::vector<EmbeddedFile>& named,
                                          const std::vector<EmbeddedFile>& wavs,
                                          const std::vector<EmbeddedFile>& faces);

    /** The generated C++ source with the tables, the lookups, the WAV map and the faces. */
    static std::string writeSource(const std::vector<EmbeddedFile>& named,
                                   const std::vector<EmbeddedFile>& wavs,
                                   const std::vector<EmbeddedFile>& faces);

    /** The generated GNU assembler source that embeds the bytes. */
    static std::string writeAssembly(const std::vector<EmbeddedFile>& named,
                                     const std::vector<EmbeddedFile>& wavs,
                                     const std::vector<EmbeddedFile>& faces);
};

} // namespace velkor
