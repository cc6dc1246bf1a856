#include "plugin/ParameterSanitiser.h"

#include <charconv>
#include <cmath>

namespace velkor::ParameterSanitiser
{

namespace
{
const juce::Identifier parameterType{"PARAM"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

std::optional<double> parseNumber(const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.empty())
        return std::nullopt;

    // A leading "+" is a number's sign here too; from_chars alone refuses it.
    const char* first = utf8.data();
    const char* const last = first + utf8.size();

    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;

    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number);

    // Out of a double's range: the text still names a number, a huge one or a tiny one by the sign of
    // its exponent.
    if (error == std::errc::result_out_of_range && end == last)
    {
        const auto exponent = utf8.find_first_of("eE");
        const bool tiny =
            exponent != std::string::npos && exponent + 1 < utf8.size() && utf8[exponent + 1] == '-';
        const double sign = *first == '-' ? -1.0 : 1.0;
        return sign * (tiny ? 0.0 : HUGE_VAL);
    }

    if (error != std::errc() || end != last)
        return std::nullopt;

    return number;
}

/** Within lo..hi, NaN given as none. */
std::optional<double> limited(std::optional<double> value, double lo, double hi)
{
    if (!value || std::isnan(*value))
        return std::nullopt;

    return juce::jlimit(lo, hi, *value);
}
} // namespace

std::optional<double> readNumber(const juce::var& value)
{
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return static_cast<double>(value);

    if (value.isString())
        return parseNumber(value.toString());

    return std::nullopt;
}

float plainValue(const juce::RangedAudioParameter& parameter, std::optional<double> value)
{
    const auto& range = parameter.getNormalisableRange();

    if (const auto number = limited(value, (double)range.start, (double)range.end))
        return (float)*number;

    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

float normalisedValue(const juce::AudioProcessorParameter& parameter, std::optional<double> value)
{
    if (const auto number = limited(value, 0.0, 1.0))
        return (float)*number;

    return parameter.getDefaultValue();
}

int sanitiseState(juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    int changed = 0;

    // A PARAM child without an id belongs to no parameter, and every later save would carry it along.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild(i).hasType(parameterType) && state.getChild(i)[idProperty].toString().isEmpty())
        {
            state.removeChild(i, nullptr);
            ++changed;
        }

    for (auto child : state)
    {
        if (!child.hasType(parameterType))
            continue;

        const auto* parameter = parameters.getParameter(child[idProperty].toString());

        if (parameter == nullptr)
            continue;

        const auto number = readNumber(child[valueProperty]);
        const auto& range = parameter->getNormalisableRange();

        // A number already within the range stays as written.
        if (number && *number >= (double)range.start && *number <= (double)range.end)
            continue;

        child.setProperty(valueProperty, plainValue(*parameter, number), nullptr);
        ++changed;
    }

    // A parameter the tree does not name would keep whatever it held, and the state would save it without a
    // value: it takes its default.
    for (auto* parameter : parameters.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);

        if (ranged == nullptr || parameters.getParameter(ranged->getParameterID()) != ranged ||
            state.getChildWithProperty(idProperty, ranged->getParameterID()).isValid())
            continue;

        juce::ValueTree child(parameterType);
        child.setProperty(idProperty, ranged->getParameterID(), nullptr);
        child.setProperty(valueProperty, plainValue(*ranged, std::nullopt), nullptr);
        state.appendChild(child, nullptr);
        ++changed;
    }

    return changed;
}

} // namespace velkor::ParameterSanitiser
