#include "runtime/OutsideXml.h"

#include "runtime/UserFile.h"

#include <cstring>
#include <utility>
#include <vector>

namespace velkor
{

namespace
{
// What juce::AudioProcessor::copyXmlToBinary puts before the text.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** The ASCII characters the parser takes into a name. Other bytes end a name here: the parser might take a
    multi-byte character into the name or stop before it, and only a refusal is safe when the two readings
    could part. */
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/** One pass over the text: the depth of elements as the parser will open them. Wherever the parser would
    report an error and read on (and so could read what follows differently from this pass), the text is
    refused. */
class DepthScan
{
public:
    DepthScan(const char* text, const char* textEnd) : p(text), end(textEnd) {}

    bool accepts(int maxDepth)
    {
        if (!skipProlog())
            return false;

        if (atEnd())
            return true; // no element: the parser finds nothing to read

        int depth = 0;

        for (;;)
        {
            // At a '<' that starts an element.
            ++p;
            bool opens = false;

            if (!readStartTag(opens))
                return false;

            if (opens && ++depth > maxDepth)
                return false;

            if (depth == 0)
                return true; // the document element closed itself

            // Content up to the next element, or the close of this one.
            for (;;)
            {
                if (atEnd())
                    return true; // unclosed: the parser reports the document as broken

                if (*p == '&')
                {
                    if (!skipReference())
                        return false;
                    continue;
                }

                if (*p != '<')
                {
                    ++p;
                    continue;
                }

                if (startsWith("</"))
                {
                    if (!skipPast(">"))
                        return true;
                    if (--depth == 0)
                        return true; // the parser reads no further than the document element
                    continue;
                }

                if (const auto skipped = skipPassedOver(true); skipped != Skipped::nothing)
                {
                    if (skipped == Skipped::toTheEnd)
                        return true; // unterminated: the parser reports the document as broken
                    continue;
                }

                if (p + 1 < end && isNameChar(p[1]))
                    break; // the next element

                return false;
            }
        }
    }

private:
    bool atEnd() const { return p >= end; }

    bool startsWith(const char* text) const
    {
        const auto length = std::strlen(text);
        return (std::size_t)(end - p) >= length && std::memcmp(p, text, length) == 0;
    }

    /** Moves past the next occurrence of the text; false (and at the end) when there is none. */
    bool skipPast(const char* text)
    {
        const auto length = std::strlen(text);

        for (; (std::size_t)(end - p) >= length; ++p)
            if (std::memcmp(p, text, length) == 0)
            {
                p += length;
                return true;
            }

        p = end;
        return false;
    }

    enum class Skipped
    {
        nothing,
        one,
        toTheEnd,
    };

    /** What the parser passes over where an element may start: comments and processing instructions (the
        XML declaration among them), and in an element's content character data too. */
    Skipped skipPassedOver(bool inContent)
    {
        static constexpr std::pair<const char*, const char*> kinds[] = {
            {"<!--", "-->"},
            {"<?", "?>"},
            {"<![CDATA[", "]]>"},
        };

        for (std::size_t i = 0; i < (inContent ? 3u : 2u); ++i)
            if (startsWith(kinds[i].first))
            {
                p += std::strlen(kinds[i].first);
                return skipPast(kinds[i].second) ? Skipped::one : Skipped::toTheEnd;
            }

        return Skipped::nothing;
    }

    void skipSpace()
    {
        while (!atEnd() && isSpace(*p))
            ++p;
    }

    /** White space, comments and processing instructions (the XML declaration among them) before the
        document element; false for anything else, a document type declaration above all. */
    bool skipProlog()
    {
        if (startsWith("\xef\xbb\xbf"))
            p += 3;

        for (;;)
        {
            skipSpace();

            if (atEnd())
                return true;

            if (const auto skipped = skipPassedOver(false); skipped != Skipped::nothing)
            {
                if (skipped == Skipped::toTheEnd)
                    return true;
                continue;
            }

            return *p == '<' && p + 1 < end && isNameChar(p[1]);
        }
    }

    void skipName()
    {
        while (!atEnd() && isNameChar(*p))
            ++p;
    }

    /** After the '<': the name, the attributes and the tag's end. opens tells an element that has content
        from one that closes itself. */
    bool readStartTag(bool& opens)
    {
        skipName();

        for (;;)
        {
            skipSpace();

            if (atEnd())
                return false;

            if (startsWith("/>"))
            {
                p += 2;
                opens = false;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                opens = true;
                return true;
            }

            if (!isNameChar(*p))
                return false;

            skipName();
            skipSpace();

            if (atEnd() || *p != '=')
                return false;

            ++p;
            skipSpace();

            if (!skipQuotedValue())
                return false;
        }
    }

    bool skipQuotedValue()
    {
        if (atEnd() || (*p != '"' && *p != '\''))
            return false;

        const char quote = *p++;

        while (!atEnd())
        {
            if (*p == quote)
            {
                ++p;
                return true;
            }

            if (*p == '&')
            {
                if (!skipReference())
                    return false;
                continue;
            }

            ++p;
        }

        return false;
    }

    /** A character or entity reference: "&#" digits ";", "&#x" hex digits ";" or "&" name ";". The parser
        reads any other '&' up to the next ';' wherever that is, and may read what it skipped as elements. */
    bool skipReference()
    {
        ++p;

        if (!atEnd() && *p == '#')
        {
            ++p;
            const bool hex = !atEnd() && (*p == 'x' || *p == 'X');

            if (hex)
                ++p;

            const auto* first = p;

            while (!atEnd() && (hex ? isHexDigit(*p) : isDigit(*p)))
                ++p;

            if (p == first)
                return false;
        }
        else
        {
            const auto* first = p;
            skipName();

            if (p == first)
                return false;
        }

        if (atEnd() || *p != ';')
            return false;

        ++p;
        return true;
    }

    const char* p;
    const char* const end;
};

/** One pass over a tree in the library's binary form, as `juce::ValueTree::readFromStream` and
    `juce::var::readFromStream` read it, with a stack of its own instead of their recursion. Nested trees
    and nested arrays of values both count as depth. A count that the rest of the data could not hold (the
    reader would reserve room for it, or loop that many times), a length beyond the data, and whatever the
    library's reader would stop at half-way (and so read differently from this pass) are refused. */
class BinaryTreeScan
{
public:
    BinaryTreeScan(const unsigned char* data, std::size_t numBytes) : p(data), end(data + numBytes) {}

    bool accepts(int maxDepth)
    {
        bool isEmpty = false;
        if (!readString(isEmpty))
            return false;
        if (isEmpty)
            return true; // no tree: the reader gives an invalid one

        if (!openTree())
            return false;

        while (!open.empty())
        {
            if ((int)open.size() > maxDepth)
                return false;

            auto& level = open.back();

            if (level.remaining == 0)
            {
                if (level.kind == Kind::properties)
                {
                    int children = 0;
                    if (!readCount(children, 2)) // a child is at least its type's character and zero byte
                        return false;
                    level = {Kind::children, children};
                }
                else
                {
                    open.pop_back();
                }
                continue;
            }

            --level.remaining;

            switch (level.kind)
            {
            case Kind::properties:
                if (!readString(isEmpty) || isEmpty || !readValue())
                    return false;
                break;
            case Kind::arrayItems:
                if (!readValue())
                    return false;
                break;
            case Kind::children:
                if (!readString(isEmpty) || isEmpty || !openTree())
                    return false;
                break;
            }
        }

        return true;
    }

private:
    enum class Kind
    {
        properties,
        children,
        arrayItems
    };

    struct Level
    {
        Kind kind;
        int remaining;
    };

    // The markers of `juce::var::writeToStream`.
    enum Marker
    {
        intMarker = 1,
        trueMarker = 2,
        falseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8
    };

    std::size_t left() const { return (std::size_t)(end - p); }

    bool skip(std::size_t numBytes)
    {
        if (numBytes > left())
            return false;
        p += numBytes;
        return true;
    }

    /** Up to and past a zero byte; a string the data does not end is refused. */
    bool readString(bool& isEmpty)
    {
        const auto* zero = static_cast<const unsigned char*>(std::memchr(p, 0, left()));
        if (zero == nullptr)
            return false;
        isEmpty = zero == p;
        p = zero + 1;
        return true;
    }

    /** As `juce::InputStream::readCompressedInt`; what it would read as 0 from damaged data is refused. */
    bool readCompressedInt(int& value)
    {
        if (left() == 0)
            return false;

        const auto sizeByte = *p++;
        const int numBytes = sizeByte & 0x7f;

        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }

        if (numBytes > 4 || (std::size_t)numBytes > left())
            return false;

        juce::uint32 number = 0;
        for (int i = 0; i < numBytes; ++i)
            number |= (juce::uint32)p[i] << (8 * i);
        p += numBytes;

        value = (int)((sizeByte & 0x80) != 0 ? 0u - number : number);
        return true;
    }

    /** A count of things each at least minBytes long, which the rest of the data must be able to hold. */
    bool readCount(int& count, std::size_t minBytes)
    {
        return readCompressedInt(count) && count >= 0 && (std::size_t)count <= left() / minBytes;
    }

    bool openTree()
    {
        int properties = 0;
        if (!readCount(properties, 2)) // a name's character and zero byte
            return false;
        open.push_back({Kind::properties, properties});
        return true;
    }

    /** One value; an array opens a level of its own. */
    bool readValue()
    {
        int numBytes = 0;
        if (!readCompressedInt(numBytes))
            return false;

        if (numBytes <= 0)
            return numBytes == 0; // nothing follows: the value is void

        if (left() == 0)
            return false;

        switch (*p++)
        {
        case intMarker:
            return skip(4);
        case int64Marker:
        case doubleMarker:
            return skip(8);
        case trueMarker:
        case falseMarker:
            return true;
        case arrayMarker:
        {
            int items = 0;
            if (!readCount(items, 1)) // a value is at least its length byte
                return false;
            open.push_back({Kind::arrayItems, items});
            return true;
        }
        case stringMarker:
        case binaryMarker:
        default:
            return skip((std::size_t)numBytes - 1);
        }
    }

    const unsigned char* p;
    const unsigned char* const end;
    std::vector<Level> open;
};
} // namespace

bool OutsideXml::isAcceptable(const char* utf8, std::size_t numBytes, std::size_t maxBytes)
{
    if (utf8 == nullptr)
        return true;

    // The parser reads up to the first zero byte.
    if (const auto* zero = static_cast<const char*>(std::memchr(utf8, 0, numBytes)))
        numBytes = (std::size_t)(zero - utf8);

    if (numBytes > maxBytes)
        return false;

    return DepthScan(utf8, utf8 + numBytes).accepts(maxDepth);
}

bool OutsideXml::isAcceptable(const juce::String& text, std::size_t maxBytes)
{
    return isAcceptable(text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes);
}

std::unique_ptr<juce::XmlElement> OutsideXml::parse(const juce::String& text, std::size_t maxBytes)
{
    if (!isAcceptable(text, maxBytes))
        return nullptr;

    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> OutsideXml::parse(const juce::File& file, std::size_t maxBytes)
{
    juce::String text;

    if (!UserFile::loadText(file, text, maxBytes))
        return nullptr;

    return parse(text, maxBytes);
}

bool OutsideXml::isAcceptableBinaryTree(const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    return BinaryTreeScan(static_cast<const unsigned char*>(data), numBytes).accepts(maxDepth);
}

std::unique_ptr<juce::XmlElement> OutsideXml::parseBinary(const void* data, int numBytes)
{
    if (data == nullptr || numBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != binaryXmlMagic)
        return nullptr;

    const auto length = (int)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));

    if (length <= 0)
        return nullptr;

    return parse(
        juce::String::fromUTF8(static_cast<const char*>(data) + 8, juce::jmin(numBytes - 8, length)));
}

} // namespace velkor
