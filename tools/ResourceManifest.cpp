/*
 * Turns the text of the resource manifest into checked entries and provides the naming and hashing
 * rules for resources. load() reads a file whole and hands it to parse(), which splits each line
 * into fields, validates them and files the entry under one of three lists by its origin. Line
 * order is kept within each list, and the table writer numbers its symbols by these positions.
 */
#include "tools/ResourceManifest.h"

#include <fstream>
#include <sstream>

namespace velkor
{
namespace
{
// '\r' counts as blank because load() reads in binary mode and getline() leaves it at the end of a
// CRLF line.
std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Empty fields are kept, so n bars give n + 1 fields: "source | a.png |" yields "source", "a.png"
// and "". A line without a bar yields one field, which parse() rejects.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;)
    {
        const auto bar = line.find('|', start);
        fields.push_back(
            trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

bool parseOrigin(const std::string& text, ResourceOrigin& origin)
{
    static const std::pair<const char*, ResourceOrigin> names[] = {{"source", ResourceOrigin::source},
                                                                   {"generated", ResourceOrigin::generated},
                                                                   {"designed", ResourceOrigin::designed},
                                                                   {"art", ResourceOrigin::art},
                                                                   {"font", ResourceOrigin::font},
                                                                   {"face", ResourceOrigin::face},
                                                                   {"wav", ResourceOrigin::wav}};
    for (const auto& [name, value] : names)
    {
        if (text == name)
        {
            origin = value;
            return true;
        }
    }
    return false;
}

// "float 64 300" gives isFloat true, 64 frames and 300 bytes. On failure spec may already be
// partly filled.
bool parseWavSpec(const std::string& text, WavSpec& spec)
{
    std::istringstream in(text);
    std::string format;
    if (!(in >> format >> spec.frames >> spec.bytes))
        return false;
    // This read has to fail: it catches a fourth word and also "300x", where the number stops at
    // the x and leaves it behind.
    std::string rest;
    if (in >> rest)
        return false;
    if (format != "float" && format != "integer")
        return false;
    spec.isFloat = format == "float";
    return spec.frames > 0 && spec.bytes > 0;
}
} // namespace

bool ResourceManifest::parse(const std::string& text, std::string& error)
{
    // Clearing first lets one object parse again. After a failure the lists still hold the entries
    // before the bad line, so the result must be checked before they are used.
    named.clear();
    wavs.clear();
    faces.clear();
    std::istringstream in(text);
    std::string rawLine;
    int lineNumber = 0;

    while (std::getline(in, rawLine))
    {
        // Counted before blank lines and comments are skipped, so that messages give the line's
        // real position in the file.
        ++lineNumber;
        const auto line = trim(rawLine);
        if (line.empty() || line[0] == '#')
            continue;

        const auto where = "manifest line " + std::to_string(lineNumber) + ": ";
        const auto fields = splitFields(line);
        if (fields.size() < 2 || fields.size() > 4)
        {
            error = where + "expected 2 to 4 fields separated by '|'";
            return false;
        }

        ManifestEntry entry;
        entry.line = lineNumber;
        if (!parseOrigin(fields[0], entry.origin))
        {
            error = where + "unknown origin \"" + fields[0] + "\"";
            return false;
        }
        entry.fileName = fields[1];
        // The tools join this name to a directory chosen by origin, hence no path separators.
        if (entry.fileName.empty() || entry.fileName.find_first_of("/\\") != std::string::npos)
        {
            error = where + "the file name must be a plain, non-empty name";
            return false;
        }
        if (fields.size() > 2)
            entry.argument = fields[2];
        // An empty fourth field counts as absent: "source | My Knob.png" is named "My_Knob_png".
        entry.resourceName =
            fields.size() > 3 && !fields[3].empty() ? fields[3] : makeResourceName(entry.fileName);

        if ((entry.origin == ResourceOrigin::font || entry.origin == ResourceOrigin::face) &&
            entry.argument.empty())
        {
            error = where + "a font needs the path it is copied from";
            return false;
        }
        if (entry.origin == ResourceOrigin::wav)
        {
            if (!parseWavSpec(entry.argument, entry.wav))
            {
                error = where + "a WAV file needs \"float|integer <frames> <bytes>\"";
                return false;
            }
            wavs.push_back(entry);
        }
        else if (entry.origin == ResourceOrigin::face)
        {
            faces.push_back(entry);
        }
        else
        {
            named.push_back(entry);
        }
    }
    return true;
}

// An empty file is no error: parse() then returns true and leaves three empty lists.
bool ResourceManifest::load(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot read the manifest " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), error);
}

// Different files can end up with one name: "a b.svg" and "a.b.svg" both give "a_b_svg".
// ResourceTableWriter::check() reports such repeats.
std::string ResourceManifest::makeResourceName(const std::string& fileName)
{
    std::string name;
    for (const char c : fileName)
    {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')
            name += c;
        else if (u == ' ' || u == '.')
            name += '_';
    }
    return name;
}

// "ab" gives 31 * 97 + 98 = 3105. The getNamedResource() that ResourceTableWriter generates
// repeats this formula at run time, so both must change together. The signed char cast keeps bytes
// above 127 equal on platforms whose plain char is unsigned.
std::uint32_t ResourceManifest::hashResourceName(const std::string& name)
{
    std::uint32_t hash = 0;
    for (const char c : name)
        hash =
            31u * hash + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return hash;
}

std::string ResourceManifest::getExtension(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

// Only the last extension goes: "kick.01.wav" gives "kick.01".
std::string ResourceManifest::getBaseName(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

} // namespace velkor
