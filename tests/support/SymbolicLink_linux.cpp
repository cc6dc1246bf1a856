/*
 * Makes and reads symbolic links through POSIX calls, passing the target text unresolved, so a
 * relative target stays relative.
 */
#include "support/SymbolicLink.h"

#include <unistd.h>

namespace test_support
{
bool makeSymbolicLink(const juce::String& target, const juce::File& at)
{
    return ::symlink(target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

juce::String readSymbolicLink(const juce::File& link)
{
    char text[4096] = {};
    const auto length = ::readlink(link.getFullPathName().toRawUTF8(), text, sizeof(text));
    // readlink adds no terminating zero, so its count bounds the text; -1 means failure.
    return length > 0 ? juce::String::fromUTF8(text, (int)length) : juce::String();
}
} // namespace test_support
