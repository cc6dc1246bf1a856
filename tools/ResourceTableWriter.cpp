#include "tools/ResourceTableWriter.h"

#include <climits>
#include <cstdio>
#include <map>
#include <sstream>

namespace velkor
{
namespace
{
/** A C++ string literal for any bytes: printable ASCII as is, the rest as octal escapes. */
std::string cppLiteral(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u == '"' || u == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (u >= 0x20 && u < 0x7f && u != '?') // '?' would risk trigraphs
        {
            out += c;
        }
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\%03o", u);
            out += escaped;
        }
    }
    return out + "\"";
}

/** A GNU assembler string literal for a path. */
std::string asmLiteral(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08xu", value);
    return text;
}

std::string resourceSymbol(std::size_t index)
{
    return "gorvanth_resource_" + std::to_string(index);
}
std::string wavSymbol(std::size_t index)
{
    return "gorvanth_wav_" + std::to_string(index);
}
std::string faceSymbol(std::size_t index)
{
    return "gorvanth_face_" + std::to_string(index);
}

void checkSizes(const std::vector<EmbeddedFile>& files, std::vector<std::string>& errors)
{
    for (const auto& file : files)
    {
        const auto where =
            "manifest line " + std::to_string(file.entry.line) + " (" + file.entry.fileName + "): ";
        if (file.size < 0)
            errors.push_back(where + "file not found at " + file.path);
        else if (file.size >= INT_MAX)
            errors.push_back(where + "too large for a 32-bit byte count");
    }
}
} // namespace

const std::vector<std::pair<std::string, int>>& ResourceTableWriter::getRequiredCountsByKind()
{
    static const std::vector<std::pair<std::string, int>> counts = {
        {"preset", 163}, {"", 1},    {"png", 128}, {"svg", 17},
        {"ttf", 26},     {"txt", 4}, {"json", 2},  {"xml", 2}};
    return counts;
}

std::vector<std::string> ResourceTableWriter::check(const std::vector<EmbeddedFile>& named,
                                                    const std::vector<EmbeddedFile>& wavs,
                                                    const std::vector<EmbeddedFile>& faces)
{
    std::vector<std::string> errors;
    checkSizes(named, errors);
    checkSizes(wavs, errors);
    checkSizes(faces, errors);

    std::map<std::string, const EmbeddedFile*> byName;
    std::map<std::uint32_t, const EmbeddedFile*> byHash;
    std::map<std::string, int> countByKind;

    for (const auto& file : named)
    {
        const auto& name = file.entry.resourceName;
        const auto where =
            "manifest line " + std::to_string(file.entry.line) + " (" + file.entry.fileName + "): ";
        const auto hash = ResourceManifest::hashResourceName(name);

        if (hash == 0)
            errors.push_back(where + "the resource name \"" + name +
                             "\" hashes to 0, the hash of the empty name");

        if (const auto [it, isNew] = byName.emplace(name, &file); !isNew)
            errors.push_back(where + "the resource name \"" + name + "\" repeats line " +
                             std::to_string(it->second->entry.line));
        else if (const auto [other, isNewHash] = byHash.emplace(hash, &file); !isNewHash)
            errors.push_back(where + "the resource name \"" + name + "\" has the same hash as \"" +
                             other->second->entry.resourceName + "\"");

        ++countByKind[ResourceManifest::getExtension(file.entry.fileName)];
    }

    for (const auto& [kind, required] : getRequiredCountsByKind())
    {
        const auto found = countByKind[kind];
        if (found != required)
            errors.push_back("the table needs " + std::to_string(required) + " resources of kind \"" + kind +
                             "\" but the manifest lists " + std::to_string(found));
        countByKind.erase(kind);
    }
    for (const auto& [kind, found] : countByKind)
        errors.push_back("the manifest lists " + std::to_string(found) +
                         " resources of the unexpected kind \"" + kind + "\"");

    if (static_cast<int>(wavs.size()) != requiredWavCount)
        errors.push_back("the patch needs " + std::to_string(requiredWavCount) +
                         " WAV files but the manifest lists " + std::to_string(wavs.size()));

    std::map<std::string, int> wavNames;
    for (const auto& file : wavs)
    {
        const auto where =
            "manifest line " + std::to_string(file.entry.line) + " (" + file.entry.fileName + "): ";
        if (ResourceManifest::getExtension(file.entry.fileName) != "wav")
            errors.push_back(where + "a patch buffer must be a .wav file");
        if (const auto [it, isNew] =
                wavNames.emplace(ResourceManifest::getBaseName(file.entry.fileName), file.entry.line);
            !isNew)
            errors.push_back(where + "repeats the WAV file of line " + std::to_string(it->second));
        if (file.size >= 0 && file.size != file.entry.wav.bytes)
            errors.push_back(where + "is " + std::to_string(file.size) + " bytes, the table needs " +
                             std::to_string(file.entry.wav.bytes));
    }

    std::map<std::string, int> faceNames;
    for (const auto& file : faces)
    {
        const auto where =
            "manifest line " + std::to_string(file.entry.line) + " (" + file.entry.fileName + "): ";
        const auto extension = ResourceManifest::getExtension(file.entry.fileName);
        if (extension != "ttf" && extension != "otf")
            errors.push_back(where + "a face must be a .ttf or .otf file");
        if (const auto [it, isNew] = faceNames.emplace(file.entry.fileName, file.entry.line); !isNew)
            errors.push_back(where + "repeats the face of line " + std::to_string(it->second));
    }
    return errors;
}

std::string ResourceTableWriter::writeSource(const std::vector<EmbeddedFile>& named,
                                             const std::vector<EmbeddedFile>& wavs,
                                             const std::vector<EmbeddedFile>& faces)
{
    std::ostringstream out;
    out << "// Generated by gorvanth_resource_table from resources/manifest.txt: do not edit.\n\n"
           "#include \"resources/BinaryData.h\"\n\n"
           "#include <cstdint>\n"
           "#include <cstring>\n\n"
           "// The bytes themselves come from the assembler file generated beside this one.\n"
           "#define GORVANTH_EMBEDDED extern \"C\" __attribute__((visibility(\"hidden\"))) const char\n";
    for (std::size_t i = 0; i < named.size(); ++i)
        out << "GORVANTH_EMBEDDED " << resourceSymbol(i) << "[];\n";
    for (std::size_t i = 0; i < wavs.size(); ++i)
        out << "GORVANTH_EMBEDDED " << wavSymbol(i) << "[];\n";
    for (std::size_t i = 0; i < faces.size(); ++i)
        out << "GORVANTH_EMBEDDED " << faceSymbol(i) << "[];\n";
    out << "#undef GORVANTH_EMBEDDED\n\n";

    out << "namespace BinaryData\n{\n\n"
           "static_assert(namedResourceListSize == "
        << named.size()
        << ", \"the header and the manifest disagree\");\n\n"
           "const char* namedResourceList[] = {\n";
    for (const auto& file : named)
        out << "    " << cppLiteral(file.entry.resourceName) << ",\n";
    out << "};\n\nconst char* resourceFilenames[] = {\n";
    for (const auto& file : named)
        out << "    " << cppLiteral(file.entry.fileName) << ",\n";
    out << "};\n\n";

    out << "const char* getNamedResource(const char* resourceNameUTF8, int& numberOfBytes)\n"
           "{\n"
           "    std::uint32_t hash = 0;\n"
           "    if (resourceNameUTF8 != nullptr)\n"
           "        for (auto c = resourceNameUTF8; *c != 0; ++c)\n"
           "            hash = 31u * hash + "
           "static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed "
           "char>(*c)));\n\n"
           "    switch (hash)\n"
           "    {\n";
    // The hash only picks the candidate: another text may share it, so the whole name must match too.
    for (std::size_t i = 0; i < named.size(); ++i)
        out << "        case " << hex32(ResourceManifest::hashResourceName(named[i].entry.resourceName))
            << ":\n"
               "            if (std::strcmp(resourceNameUTF8, namedResourceList["
            << i
            << "]) != 0)\n"
               "                break;\n"
               "            numberOfBytes = "
            << named[i].size << ";\n            return " << resourceSymbol(i) << ";\n";
    out << "        default: break;\n"
           "    }\n\n"
           "    numberOfBytes = 0;\n"
           "    return nullptr;\n"
           "}\n\n"
           "const char* getNamedResourceFilename(const char* resourceNameUTF8)\n"
           "{\n"
           "    if (resourceNameUTF8 == nullptr)\n"
           "        return nullptr;\n\n"
           "    for (int i = 0; i < namedResourceListSize; ++i)\n"
           "        if (std::strcmp(namedResourceList[i], resourceNameUTF8) == 0)\n"
           "            return resourceFilenames[i];\n\n"
           "    return nullptr;\n"
           "}\n\n"
           "} // namespace BinaryData\n\n";

    out << "namespace\n{\n"
           "struct EmbeddedWav\n{\n    const char* fileName;\n    const char* data;\n    std::size_t "
           "size;\n};\n\n"
           "const EmbeddedWav embeddedWavs[] = {\n";
    for (std::size_t i = 0; i < wavs.size(); ++i)
        out << "    {" << cppLiteral(ResourceManifest::getBaseName(wavs[i].entry.fileName)) << ", "
            << wavSymbol(i) << ", " << wavs[i].size << "},\n";
    out << "};\n\n"
           "std::unordered_map<std::string, EmbeddedFileEntry> makeDataRefFileMap()\n"
           "{\n"
           "    std::unordered_map<std::string, EmbeddedFileEntry> map;\n"
           "    for (const auto& wav : embeddedWavs)\n"
           "        map.insert({wav.fileName, EmbeddedFileEntry{wav.fileName, wav.data, wav.size}});\n"
           "    return map;\n"
           "}\n"
           "} // namespace\n\n"
           "// Built before the ordinary static objects of other files, so that their static\n"
           "// initialisation may already read it.\n"
           "const std::unordered_map<std::string, EmbeddedFileEntry> dataRefFileMap\n"
           "    __attribute__((init_priority(200))) = makeDataRefFileMap();\n\n";

    out << "namespace\n{\n"
           "struct EmbeddedFace\n{\n    const char* fileName;\n    const char* data;\n    int size;\n};\n\n"
           "const EmbeddedFace embeddedFaces[] = {\n";
    for (std::size_t i = 0; i < faces.size(); ++i)
        out << "    {" << cppLiteral(faces[i].entry.fileName) << ", " << faceSymbol(i) << ", "
            << faces[i].size << "},\n";
    if (faces.empty())
        out << "    {nullptr, nullptr, 0},\n";
    out << "};\n"
           "} // namespace\n\n"
           "const char* getEmbeddedFace(const char* fileNameUTF8, int& dataSizeInBytes)\n"
           "{\n"
           "    if (fileNameUTF8 != nullptr)\n"
           "        for (const auto& face : embeddedFaces)\n"
           "            if (face.fileName != nullptr && std::strcmp(face.fileName, fileNameUTF8) == 0)\n"
           "            {\n"
           "                dataSizeInBytes = face.size;\n"
           "                return face.data;\n"
           "            }\n\n"
           "    dataSizeInBytes = 0;\n"
           "    return nullptr;\n"
           "}\n";
    return out.str();
}

std::string ResourceTableWriter::writeAssembly(const std::vector<EmbeddedFile>& named,
                                               const std::vector<EmbeddedFile>& wavs,
                                               const std::vector<EmbeddedFile>& faces)
{
    std::ostringstream out;
    out << "// Generated by gorvanth_resource_table from resources/manifest.txt: do not edit.\n"
           "// Each file is followed by one zero byte so that text can be read as a C string.\n\n"
           "// The object format's directives: ELF (Linux) keeps each symbol hidden, with its type and\n"
           "// size; PE (Windows) has none of those.\n"
           "#if defined(_WIN32)\n"
           "#define EMBEDDED_SECTION .section .rdata$gorvanth_embedded,\"dr\"\n"
           "#define EMBEDDED_SYMBOL(name) .globl name\n"
           "#define EMBEDDED_END(name)\n"
           "#define EMBEDDED_STACK_NOTE\n"
           "#else\n"
           "#define EMBEDDED_SECTION .section .rodata.gorvanth_embedded,\"a\",@progbits\n"
           "#define EMBEDDED_SYMBOL(name) .globl name; .hidden name; .type name, @object\n"
           "#define EMBEDDED_END(name) .size name, . - name\n"
           "#define EMBEDDED_STACK_NOTE .section .note.GNU-stack,\"\",@progbits\n"
           "#endif\n\n"
           "    EMBEDDED_SECTION\n";

    const auto embed = [&out](const std::string& symbol, const std::string& path)
    {
        out << "\n    .balign 16\n"
               "    EMBEDDED_SYMBOL("
            << symbol << ")\n"
            << symbol << ":\n    .incbin " << asmLiteral(path) << "\n    .byte 0\n    EMBEDDED_END(" << symbol
            << ")\n";
    };
    for (std::size_t i = 0; i < named.size(); ++i)
        embed(resourceSymbol(i), named[i].path);
    for (std::size_t i = 0; i < wavs.size(); ++i)
        embed(wavSymbol(i), wavs[i].path);
    for (std::size_t i = 0; i < faces.size(); ++i)
        embed(faceSymbol(i), faces[i].path);

    out << "\n    EMBEDDED_STACK_NOTE\n";
    return out.str();
}

} // namespace velkor
