#include "support/TestHome.h"

#include <cstdlib>

namespace test_support
{
juce::String makePrivateHome()
{
    char pattern[] = "/tmp/gorvanth-test-home-XXXXXX";

    if (const char* folder = ::mkdtemp(pattern))
    {
        ::setenv("HOME", folder, 1);
        return folder;
    }

    return {};
}
} // namespace test_support
