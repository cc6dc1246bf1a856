/*
 * Derives the text of dependencies.json from the parsed patch description and writes it to a
 * target file, refusing manifest entries it has no rule for.
 */
#include "tools/ResourceFileMaker.h"

namespace velkor
{

ResourceFileMaker::ResourceFileMaker(juce::var patchDescription) : description(std::move(patchDescription)) {}

bool ResourceFileMaker::make(const ManifestEntry& entry, const juce::File& target, juce::String& error) const
{
    bool written = false;
    if (entry.origin == ResourceOrigin::generated && entry.fileName == "dependencies.json")
        written = target.replaceWithText(makeDependencies(), false, false, nullptr);
    else
    {
        // An entry without a rule is reported by its manifest line, a failed write by its path.
        error =
            "manifest line " + juce::String(entry.line) + ": no rule makes " + juce::String(entry.fileName);
        return false;
    }

    if (!written)
        error = "cannot write " + target.getFullPathName();
    return written;
}

juce::String ResourceFileMaker::makeDependencies() const
{
    juce::Array<juce::var> buffers;
    // getArray() gives null when the property is missing or no array; the result is then an empty
    // list.
    if (const auto* refs = description["externalDataRefs"].getArray())
        for (const auto& ref : *refs)
        {
            if (!ref.hasProperty("file"))
                continue;
            // The var made below shares ownership of this reference-counted object, so nothing
            // deletes it here. A "file" of "kick" becomes "media/kick.wav".
            auto* buffer = new juce::DynamicObject();
            buffer->setProperty("id", ref["id"]);
            buffer->setProperty("file", "media/" + ref["file"].toString() + ".wav");
            buffers.add(juce::var(buffer));
        }
    return juce::JSON::toString(juce::var(buffers)) + "\n";
}

} // namespace velkor
