#pragma once

#include "tools/ResourceManifest.h"

#include <juce_core/juce_core.h>

namespace velkor
{

/** Makes the embedded files that are derived from committed data or stand in for
    content that is not designed yet.

    Derived: "dependencies.json", the patch's buffers with their WAV paths, from the
    patch description. Stand-ins: presets (a "Parameters" tree with every parameter at
    its initial value and the initial envelope curves), PNG images (a small badge, or a
    128-frame knob strip for knob images) and SVG icons. */
class ResourceFileMaker
{
public:
    /** Takes the parsed patch description ("parameters" and "externalDataRefs"). */
    explicit ResourceFileMaker(juce::var patchDescription);

    /** Writes the file of one generated or placeholder manifest entry. */
    bool make(const ManifestEntry& entry, const juce::File& target, juce::String& error) const;

    /** The buffer list: one object per external buffer that has a file, in description
        order, with "id" and "file" ("media/<file>.wav"). */
    juce::String makeDependencies() const;

    /** A preset file as the preset manager writes them (XML, CR LF line ends). */
    juce::String makePreset() const;

    /** A PNG image; names of knob images give a vertical strip of 128 frames. */
    juce::MemoryBlock makePng(const juce::String& resourceName) const;

    /** An SVG icon; tick boxes get a box, with a tick when their name ends in "_On". */
    juce::String makeSvg(const juce::String& resourceName) const;

    /** Number of frames of a knob strip. */
    static constexpr int knobFrames = 128;

private:
    juce::var description;
};

} // namespace velkor
