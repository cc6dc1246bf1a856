#pragma once

#include "tools/ResourceManifest.h"

#include <juce_core/juce_core.h>

namespace velkor
{

/** Makes the embedded files that are derived from committed data: "dependencies.json",
    the patch's buffers with their WAV paths, from the patch description. */
class ResourceFileMaker
{
public:
    /** Takes the parsed patch description ("parameters" and "externalDataRefs"). */
    explicit ResourceFileMaker(juce::var patchDescription);

    /** Writes the file of one generated manifest entry. */
    bool make(const ManifestEntry& entry, const juce::File& target, juce::String& error) const;

    /** The buffer list: one object per external buffer that has a file, in description
        order, with "id" and "file" ("media/<file>.wav"). */
    juce::String makeDependencies() const;

private:
    juce::var description;
};

} // namespace velkor
