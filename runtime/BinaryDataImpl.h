#pragma once

#include "resources/BinaryData.h"

#include <string>
#include <unordered_map>

namespace ORVA
{

/** Finds embedded files by file name. */
class BinaryData
{
public:
    virtual ~BinaryData() = default;
    /** Copies the entry out and answers true when the name is known; otherwise
        answers false and leaves the record as it was. */
    virtual bool lookup(const std::string& fileName, EmbeddedFileEntry& entry) const = 0;
};

/** A BinaryData over its own copy of a file table, such as dataRefFileMap,
    the embedded WAV files of the patch's buffers. */
class BinaryDataImpl : public BinaryData
{
public:
    using FileTable = std::unordered_map<std::string, EmbeddedFileEntry>;

    explicit BinaryDataImpl(FileTable table) : files(std::move(table)) {}

    bool lookup(const std::string& fileName, EmbeddedFileEntry& entry) const override
    {
        auto it = files.find(fileName);
        if (it == files.end())
            return false;
        entry = it->second;
        return true;
    }

    std::size_t size() const { return files.size(); }

private:
    FileTable files;
};

} // namespace ORVA
