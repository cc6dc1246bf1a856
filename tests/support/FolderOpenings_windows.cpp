/*
 * With no watch behind it, isWatching() answers false and count() stays at 0.
 */
#include "support/FolderOpenings.h"

namespace test_support
{
FolderOpenings::FolderOpenings(const juce::File&) {}

FolderOpenings::~FolderOpenings() = default;

bool FolderOpenings::isWatching() const
{
    return false;
}

int FolderOpenings::count()
{
    return openings;
}
} // namespace test_support
