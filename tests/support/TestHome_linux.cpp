/*
 * Gives the test process a fresh home folder and changes its environment through the C library.
 */
#include "support/TestHome.h"

#include <cstdlib>

namespace test_support
{
juce::String makePrivateHome()
{
    // A writable array, because mkdtemp replaces the X's in place and returns a pointer to it.
    char pattern[] = "/tmp/gorvanth-test-home-XXXXXX";

    if (const char* folder = ::mkdtemp(pattern))
    {
        ::setenv("HOME", folder, 1);
        return folder;
    }

    return {};
}

void setEnvironmentVariable(const juce::String& name, const juce::String& value)
{
    if (value.isEmpty())
        ::unsetenv(name.toRawUTF8());
    else
        ::setenv(name.toRawUTF8(), value.toRawUTF8(), 1);
}
} // namespace test_support
