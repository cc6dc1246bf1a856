#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velkor
{

/** The one gate for XML that comes from outside the program: the user's layout file, the host's saved state,
    preset files, the settings file and the clipboard.

    JUCE's XML parser, `juce::ValueTree::fromXml` and everything else that walks a tree recurse once per level
    of nesting, so a document nested a few hundred thousand levels deep overflows the stack of whichever
    thread reads it. A document type declaration adds its own roads there (entities that expand into
    elements, or into themselves). Every road therefore hands its text to this class first: a document that
    nests deeper than `maxDepth` elements, declares a document type, or is longer than the road allows, is
    refused before any parser sees it, and the road treats it as it treats text that is no XML.

    The check walks the text once, without recursion, and follows the parser's own reading of tags, quoted
    values, references, comments and character data. Anything it does not recognise as plain XML is refused
    rather than guessed at; what JUCE itself writes (and every well-formed document without a document type)
    passes. */
class OutsideXml
{
public:
    /** Elements nested deeper than this are refused. Our own documents nest at most 10 deep. */
    static constexpr int maxDepth = 256;

    /** Size limits of the roads that have one. The state, presets and the settings file have none: a state
        holds its samples and drawn envelopes, and may legitimately run to many megabytes. */
    static constexpr std::size_t layoutMaxBytes = 16u * 1024u * 1024u;
    static constexpr std::size_t clipboardMaxBytes = 1024u * 1024u;
    static constexpr std::size_t anySize = SIZE_MAX;

    /** Whether the UTF-8 text (up to its first zero byte or its end) may be handed to the parser. */
    static bool isAcceptable(const char* utf8, std::size_t numBytes, std::size_t maxBytes = anySize);
    static bool isAcceptable(const juce::String& text, std::size_t maxBytes = anySize);

    /** The document element of the text, or null when the text is refused or is no XML. */
    static std::unique_ptr<juce::XmlElement> parse(const juce::String& text, std::size_t maxBytes = anySize);

    /** The same for a whole file, read through UserFile (a regular file only); a file longer than maxBytes
        is refused before it is read. */
    static std::unique_ptr<juce::XmlElement> parse(const juce::File& file, std::size_t maxBytes = anySize);

    /** The element a host keeps in its binary form (a magic number, the text's length, the text), as
        `juce::AudioProcessor::copyXmlToBinary` writes it; null when the data is no such form, is refused
        or is no XML. */
    static std::unique_ptr<juce::XmlElement> parseBinary(const void* data, int numBytes);

    /** Whether data in the library's binary form of a tree (`juce::ValueTree::writeToStream`) may be handed
        to `juce::ValueTree::readFromData`, which recurses the same way: nested no deeper than `maxDepth`
        (trees and arrays of values alike), with no count or length the data could not hold. */
    static bool isAcceptableBinaryTree(const void* data, std::size_t numBytes);
};

} // namespace velkor
