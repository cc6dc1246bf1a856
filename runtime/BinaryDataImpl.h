#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace ORVA
{

/** One embedded file: its name, its bytes and their count. */
struct EmbeddedFile
{
    std::string fileName;
    const char* data = nullptr;
    std::size_t size = 0;
};

/** Finds embedded files by file name. */
class BinaryData
{
public:
    virtual ~BinaryData() = default;
    /** Copies the entry out and answers true when the name is known; otherwise
        answers false and leaves the record as it was. */
    virtual bool lookup(const std::string& fileName, EmbeddedFile& entry) const = 0;
};

/** A BinaryData over its own copy of a file table (such as the embedded WAV
    table of the patch's buffers). */
class BinaryDataImpl : public BinaryData
{
public:
    BinaryDataImpl() = default;

    /** Copies any map from file name to records with fileName, data and size. */
    template <typename Map>
    explicit BinaryDataImpl(const Map& table)
    {
        for (const auto& [name, entry] : table)
            files.emplace(name, EmbeddedFile{entry.fileName, entry.data, entry.size});
    }

    bool lookup(const std::string& fileName, EmbeddedFile& entry) const override
    {
        auto it = files.find(fileName);
        if (it == files.end())
            return false;
        entry = it->second;
        return true;
    }

    std::size_t size() const { return files.size(); }

private:
    std::unordered_map<std::string, EmbeddedFile> files;
};

} // namespace ORVA
