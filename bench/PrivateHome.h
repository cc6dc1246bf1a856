#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

/** Points HOME at a fresh folder below /tmp for as long as it lives, so that a bench program reads and
    writes its own settings and presets, and removes the folder afterwards (links in it are removed, not
    followed). */
class PrivateHome
{
public:
    explicit PrivateHome(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";

        if (const char* folder = ::mkdtemp(pattern.data()))
        {
            path = folder;
            ::setenv("HOME", folder, 1);
        }
    }

    ~PrivateHome()
    {
        if (path.isNotEmpty())
            juce::File(path).deleteRecursively(false);
    }

    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    juce::String path;
};
