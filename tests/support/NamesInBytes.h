#pragma once

// Files whose names are no UTF-8, as an older system wrote them (in Latin-1, say), and ways to make the
// delete of such a file fail. Paths named by a std::string are in the system's bytes.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support
{

/** The path in bytes of a relative path in bytes below a folder. */
inline std::string bytePath(const juce::File& folder, const std::string& relative)
{
    return folder.getFullPathName().toStdString() + "/" + relative;
}

/** Renames a file or folder within its folder to a name given in bytes; false when the rename failed, and
    always on Windows, whose file names are UTF-16 and hold no bytes that are no UTF-8
    (NamesInBytes_<platform>.cpp). */
bool renameToBytes(const juce::File& file, const std::string& bytes);

/** Whether anything (a link included) is at the path in bytes. */
bool somethingAt(const std::string& path);

/** A file whose own name is no UTF-8, or one in a folder whose name is none: the file the folder walk lists,
    and its path in bytes. */
struct NamedInBytes
{
    juce::File listed;
    std::string path;
    /** The entry below the root that was renamed: the file, or its folder. */
    std::string renamed;

    /** Removes the file, or its folder with everything in it. */
    void remove() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(renamed, ignored);
    }
};

enum class BytesIn
{
    fileName,  // <root>/Caf\xe9.<extension>
    folderName // <root>/Bass \xe9/x.<extension>
};

/** Writes the file through `write(file)` under a name in UTF-8, then renames it (or its folder) to Latin-1
    bytes. Gives none (an empty listed file) when the rename failed. */
template <typename Write>
NamedInBytes writeNamedInBytes(const juce::File& root, const juce::String& extension, BytesIn where,
                               Write write)
{
    const auto ext = extension.toStdString();
    if (where == BytesIn::fileName)
    {
        const auto written = root.getChildFile("Cafe." + extension);
        write(written);
        if (!renameToBytes(written, "Caf\xe9." + ext))
            return {};
        return {root.getChildFile(juce::String(juce::CharPointer_UTF8("Caf\xc3\xa9.")) + extension),
                bytePath(root, "Caf\xe9." + ext), bytePath(root, "Caf\xe9." + ext)};
    }
    write(root.getChildFile("Bass/x." + extension));
    if (!renameToBytes(root.getChildFile("Bass"), "Bass \xe9"))
        return {};
    return {root.getChildFile(juce::String(juce::CharPointer_UTF8("Bass \xc3\xa9")))
                .getChildFile("x." + extension),
            bytePath(root, "Bass \xe9/x." + ext), bytePath(root, "Bass \xe9")};
}

/** A way for the delete of the file at a path in bytes to fail, set up after the delete was asked for and
    before it is done. */
struct DeleteBlocker
{
    const char* what;
    /** Makes the delete fail; gives why that cannot be done here, or empty text when it was done. */
    std::function<juce::String(const std::string& path)> block;
    /** Undoes what block did, so that the test can clean up. */
    std::function<void(const std::string& path)> unblock;
};

/** The ways this system has (NamesInBytes_<platform>.cpp). */
std::vector<DeleteBlocker> deleteBlockers();

/** What a delete may meet: nothing in its way (none), then every blocker. */
inline std::vector<std::optional<DeleteBlocker>> deleteOutcomes()
{
    std::vector<std::optional<DeleteBlocker>> outcomes{std::nullopt};
    for (const auto& blocker : deleteBlockers())
        outcomes.emplace_back(blocker);
    return outcomes;
}

/** Blocks the delete of the file at the path; false, with a line that says why, when that cannot be done
    here (the case `what` is then not tried). */
inline bool blockDelete(const DeleteBlocker& blocker, const std::string& path, const juce::String& what)
{
    const auto why = blocker.block(path);
    if (why.isNotEmpty())
        std::printf("Not tried here: %s (%s)\n", what.toRawUTF8(), why.toRawUTF8());
    return why.isEmpty();
}

} // namespace test_support
