#include "support/SymbolicLink.h"

#include <windows.h>

namespace test_support
{
bool makeSymbolicLink(const juce::String& target, const juce::File& at)
{
    const auto native = target.replaceCharacter('/', '\\');
    const auto leadsToFolder = at.getParentDirectory().getChildFile(native).isDirectory();
    const DWORD flags = (leadsToFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */;
    // Wine 8 answers yes and makes nothing: the link counts once something is there.
    return ::CreateSymbolicLinkW(at.getFullPathName().toWideCharPointer(), native.toWideCharPointer(),
                                 flags) &&
           ::GetFileAttributesW(at.getFullPathName().toWideCharPointer()) != INVALID_FILE_ATTRIBUTES;
}

juce::String readSymbolicLink(const juce::File& link)
{
    // The reparse data's print name would hold it; no test reads a link that the system could not make.
    return link.isSymbolicLink() ? link.getLinkedTarget().getFullPathName() : juce::String();
}
} // namespace test_support
