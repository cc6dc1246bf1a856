/*
 * Takes the byte paths as UTF-8 and turns them into UTF-16 for the Windows calls, and offers two
 * ways to make a delete fail: a filled folder in the file's place, and the read-only attribute.
 */
#include "support/NamesInBytes.h"

#include <windows.h>

namespace test_support
{
namespace
{
std::wstring wide(const std::string& path)
{
    // The wide pointer belongs to the temporary String, so the characters are copied into the
    // returned wstring before that String goes.
    return juce::String(juce::CharPointer_UTF8(path.c_str())).toWideCharPointer();
}
} // namespace

bool renameToBytes(const juce::File&, const std::string&)
{
    // Windows keeps file names in UTF-16: no name holds bytes that are no UTF-8.
    return false;
}

bool somethingAt(const std::string& path)
{
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<DeleteBlocker> deleteBlockers()
{
    return {
        {"a folder with a file in it has taken its place",
         [](const std::string& path) -> juce::String
         {
             // The file has to go first, since a folder cannot be made under a name that is taken.
             if (!::DeleteFileW(wide(path).c_str()) || !::CreateDirectoryW(wide(path).c_str(), nullptr))
                 return "the folder could not be made";
             // RemoveDirectory refuses a folder that is not empty, so without this file the delete
             // could still succeed.
             return juce::File(juce::String(juce::CharPointer_UTF8(path.c_str())))
                            .getChildFile("inside")
                            .replaceWithText("inside")
                        ? juce::String()
                        : juce::String("nothing could be written in it");
         },
         [](const std::string&) {}},
        {"the file is read-only",
         [](const std::string& path) -> juce::String
         {
             const auto attributes = ::GetFileAttributesW(wide(path).c_str());
             // DeleteFileW refuses a read-only file. The other attributes are kept, and a failed
             // query, which has all bits set, is not written back.
             return attributes != INVALID_FILE_ATTRIBUTES &&
                            ::SetFileAttributesW(wide(path).c_str(), attributes | FILE_ATTRIBUTE_READONLY)
                        ? juce::String()
                        : juce::String("the attribute could not be set");
         },
         [](const std::string& path)
         {
             const auto attributes = ::GetFileAttributesW(wide(path).c_str());
             if (attributes != INVALID_FILE_ATTRIBUTES)
                 ::SetFileAttributesW(wide(path).c_str(), attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
         }},
    };
}

} // namespace test_support
