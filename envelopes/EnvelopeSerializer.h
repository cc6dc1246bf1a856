#pragma once

#include "envelopes/EnvelopeSegment.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

/** The stored form of an envelope: an element named after the envelope with one
    "Segment" child per segment, whose attributes are, in this order, "initial",
    "final", "length", "start" and "curve". The same element lives in the
    "Parameters" state tree (and so in presets and host state) and, as XML text,
    on the clipboard.

    Reading goes by attribute position, not by name: the first five attributes of
    every child element are taken in that order, whatever the names.
*/
class EnvelopeSerializer
{
public:
    /** The element for the given envelope id and segments. */
    static juce::ValueTree toValueTree(const juce::Identifier& envelopeId,
                                       const std::vector<EnvelopeSegment>& segments);

    /** The segments an element describes, ready to use: a child counts as a segment when one
        of its first five attributes is a number; missing or non-numeric attributes and NaN
        read as 0, values are clamped, at most the first 99 segments are kept and their times
        are put in order so that they cover 0..1. Empty when no child yields a segment. */
    static std::vector<EnvelopeSegment> readSegments(const juce::XmlElement& element);

    /** Writes the element into its child of the state tree (the child with the element's
        type). A missing child is appended without an undo action; its content is then
        replaced through the undo manager. */
    static void writeToState(juce::ValueTree& stateTree, const juce::ValueTree& element,
                             juce::UndoManager* undoManager);

    /** The element as clipboard text: JUCE's default XML text format. */
    static juce::String toClipboardText(const juce::ValueTree& element);

    /** The element that clipboard text holds, or null when the text is not XML or is refused as outside XML
        (too deep, or longer than clipboard text may be). */
    static std::unique_ptr<juce::XmlElement> parseClipboardText(const juce::String& text);
};
