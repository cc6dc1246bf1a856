/*
 * Works on file names as raw bytes through the C library and POSIX calls, and offers two ways to
 * make a delete fail: a filled folder in the file's place, and a parent folder without write
 * permission.
 */
#include "support/NamesInBytes.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support
{

bool renameToBytes(const juce::File& file, const std::string& bytes)
{
    return std::rename(file.getFullPathName().toRawUTF8(),
                       bytePath(file.getParentDirectory(), bytes).c_str()) == 0;
}

bool somethingAt(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as something there.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<DeleteBlocker> deleteBlockers()
{
    const auto folderOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    return {
        {"a folder with a file in it has taken its place",
         [](const std::string& path) -> juce::String
         {
             // Neither unlink nor rmdir removes a folder that has an entry, so the file inside is
             // what makes the delete fail.
             if (::unlink(path.c_str()) != 0 || ::mkdir(path.c_str(), 0755) != 0)
                 return "the folder could not be made";
             if (auto* inside = std::fopen((path + "/inside").c_str(), "w"))
                 return std::fclose(inside) == 0 ? juce::String()
                                                 : juce::String("nothing could be written in it");
             return "nothing could be written in it";
         },
         [](const std::string&) {}},
        {"its folder may not be written",
         [folderOf](const std::string& path) -> juce::String
         {
             if (::geteuid() == 0)
                 return "running as root, whom a folder's permissions do not stop";
             // Removing an entry needs write permission on its folder, not on the file. Unblocking
             // sets 0755, whatever the mode was before.
             return ::chmod(folderOf(path).c_str(), 0555) == 0 ? juce::String()
                                                               : juce::String("chmod failed");
         },
         [folderOf](const std::string& path) { ::chmod(folderOf(path).c_str(), 0755); }},
    };
}

} // namespace test_support
