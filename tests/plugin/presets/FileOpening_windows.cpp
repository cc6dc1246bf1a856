#include "FileOpening.h"

namespace presets_test
{
// Windows reports changes of a folder's entries, never that a file was opened.
FileOpening::FileOpening(const juce::File&) {}

FileOpening::~FileOpening() = default;

bool FileOpening::isWatching() const
{
    return false;
}

bool FileOpening::await(int)
{
    return false;
}
} // namespace presets_test
