#pragma once

// What a save of the bundle holds, read from the plug-in's state tree, so that tests can compare saves.

#include <juce_core/juce_core.h>

#include <cmath>
#include <map>

namespace host_test
{
/** What a save holds of the plug-in: every parameter value, and every other child (the envelopes) as text. */
struct Contents
{
    std::map<juce::String, double> values;
    std::map<juce::String, juce::String> others;
    /** With "/" between its folders on every platform (Windows writes "\\"), so that tests compare one way.
     */
    juce::String presetPath;

    static Contents of(const juce::XmlElement& tree)
    {
        Contents contents;
        contents.presetPath = tree.getStringAttribute("presetPath").replaceCharacter('\\', '/');
        for (auto* child : tree.getChildIterator())
        {
            if (child->hasTagName("PARAM"))
                contents.values[child->getStringAttribute("id")] = child->getDoubleAttribute("value");
            else
                contents.others[child->getTagName()] =
                    child->toString(juce::XmlElement::TextFormat().singleLine());
        }
        return contents;
    }

    /** The parameter ids and children that differ, empty when the two hold the same. */
    juce::String differencesFrom(const Contents& other) const
    {
        juce::StringArray differing;
        for (const auto& [id, value] : other.values)
        {
            const auto found = values.find(id);
            if (found == values.end() || std::abs(found->second - value) > 1.0e-4 * (1.0 + std::abs(value)))
                differing.add(id);
        }
        for (const auto& [name, text] : other.others)
        {
            const auto found = others.find(name);
            if (found == others.end() || found->second != text)
                differing.add(name);
        }
        return differing.joinIntoString(" ");
    }

    /** A parameter's value shown as the plug-in shows a number; empty when it is missing. */
    juce::String textOf(const juce::String& id) const
    {
        const auto found = values.find(id);
        return found != values.end() ? juce::String((float)found->second, 2) : juce::String();
    }

    /** The parameter values alone. */
    Contents valuesOnly() const
    {
        Contents contents;
        contents.values = values;
        return contents;
    }
};
} // namespace host_test
