/*
 * Converts between segment lists and their stored element, and moves that element to and from the
 * state tree and the clipboard. Reading accepts loosely formed elements: it filters children,
 * fills gaps with 0, lets the segment constructor clamp, then has the times joined up, so callers
 * need only check for an empty list.
 */
#include "envelopes/EnvelopeSerializer.h"

#include "envelopes/EnvelopeTransforms.h"
#include "runtime/OutsideXml.h"

namespace
{
const juce::Identifier segmentType{"Segment"};
const juce::Identifier initialId{"initial"};
const juce::Identifier finalId{"final"};
const juce::Identifier lengthId{"length"};
const juce::Identifier startId{"start"};
const juce::Identifier curveId{"curve"};

constexpr int attributesPerSegment = 5;

/** True when the text starts (after blanks) with something String::getFloatValue reads as a
    number, including "nan" and "inf", which the segment then makes safe. */
bool startsWithNumber(const juce::String& text)
{
    // For " -.5" the blank, the sign and the point are skipped and the 5 decides. "-inf" passes by
    // its letters, while "-x" fails.
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    if (p.isDigit())
        return true;

    const auto rest = juce::String(p).toLowerCase();
    return rest.startsWith("nan") || rest.startsWith("inf");
}
} // namespace

juce::ValueTree EnvelopeSerializer::toValueTree(const juce::Identifier& envelopeId,
                                                const std::vector<EnvelopeSegment>& segments)
{
    juce::ValueTree element{envelopeId};

    for (const auto& segment : segments)
    {
        juce::ValueTree child{segmentType};
        // The order of these five calls is part of the format, because readSegments() goes by
        // position.
        child.setProperty(initialId, double(segment.getInitial()), nullptr);
        child.setProperty(finalId, double(segment.getFinal()), nullptr);
        child.setProperty(lengthId, double(segment.getLength()), nullptr);
        child.setProperty(startId, double(segment.getStart()), nullptr);
        child.setProperty(curveId, double(segment.getCurve()), nullptr);
        element.appendChild(child, nullptr);
    }

    return element;
}

std::vector<EnvelopeSegment> EnvelopeSerializer::readSegments(const juce::XmlElement& element)
{
    std::vector<EnvelopeSegment> segments;

    for (auto* child : element.getChildIterator())
    {
        // JUCE holds a text node's content as an attribute, so a bare "5" between elements would
        // otherwise count as a segment.
        if (child->isTextElement())
            continue;

        // Values start at 0, so attributes "0.2", "x", "1" give initial 0.2, final 0, length 1,
        // start 0 and curve 0.
        float values[attributesPerSegment] = {};
        bool anyNumber = false;
        const int count = juce::jmin(attributesPerSegment, child->getNumAttributes());

        for (int i = 0; i < count; ++i)
        {
            const auto& text = child->getAttributeValue(i);
            if (startsWithNumber(text))
            {
                values[i] = text.getFloatValue();
                anyNumber = true;
            }
        }

        if (!anyNumber)
            continue;

        segments.emplace_back(values[0], values[1], values[2], values[3], values[4]);

        // Counts accepted segments only; skipped children do not use up the limit.
        if (int(segments.size()) == EnvelopeTransforms::maxSegments)
            break;
    }

    EnvelopeTransforms::makeContiguous(segments);
    return segments;
}

void EnvelopeSerializer::writeToState(juce::ValueTree& stateTree, const juce::ValueTree& element,
                                      juce::UndoManager* undoManager)
{
    auto child = stateTree.getChildWithName(element.getType());

    if (!child.isValid())
    {
        child = juce::ValueTree{element.getType()};
        // Appended outside the undo history, so undoing the first write leaves an empty child in
        // place instead of removing it.
        stateTree.appendChild(child, nullptr);
    }

    child.copyPropertiesAndChildrenFrom(element, undoManager);
}

juce::String EnvelopeSerializer::toClipboardText(const juce::ValueTree& element)
{
    return element.toXmlString();
}

std::unique_ptr<juce::XmlElement> EnvelopeSerializer::parseClipboardText(const juce::String& text)
{
    return velkor::OutsideXml::parse(text, velkor::OutsideXml::clipboardMaxBytes);
}
