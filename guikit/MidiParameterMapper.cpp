#include "guikit/MidiParameterMapper.h"

#include "guikit/CanvasProcessorState.h"
#include "guikit/MessageThreadCheck.h"

#include <algorithm>
#include <array>

namespace fenwood
{

namespace
{
const juce::Identifier mappingsType{"mappings"};
const juce::Identifier mappingType{"mapping"};
const juce::Identifier ccId{"cc"};
const juce::Identifier parameterId{"parameter"};
} // namespace

MidiParameterMapper::MidiParameterMapper(CanvasProcessorState& state)
    : settings(ApplicationSettings::getInstance()), processorState(state)
{
    // The settings tree is the whole process's, and its listeners are called on the message thread: the
    // mapper joins them there. Made on another thread, it does with its first rebuild, posted.
    if (mayActAsMessageThread())
        listenToSettings();
    else
        triggerAsyncUpdate();
}

MidiParameterMapper::~MidiParameterMapper()
{
    stopTimer();
    cancelPendingUpdate();
    settings->settingsTree.removeListener(this);
}

void MidiParameterMapper::listenToSettings()
{
    if (listening)
        return;

    settings->settingsTree.addListener(this);
    listening = true;
}

void MidiParameterMapper::requestRebuild()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        rebuildMappings();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void MidiParameterMapper::mapMidiController(int controllerNumber, const juce::String& parameterID)
{
    auto mappings = settings->settingsTree.getOrCreateChildWithName(mappingsType, nullptr);
    juce::ValueTree mapping(mappingType);
    mapping.setProperty(ccId, controllerNumber, nullptr);
    mapping.setProperty(parameterId, parameterID, nullptr);
    mappings.appendChild(mapping, nullptr);
}

void MidiParameterMapper::unmapMidiController(int controllerNumber)
{
    auto mappings = settings->settingsTree.getChildWithName(mappingsType);

    if (!mappings.isValid())
        return;

    for (int i = mappings.getNumChildren(); --i >= 0;)
        if ((int)mappings.getChild(i).getProperty(ccId, -1) == controllerNumber)
            mappings.removeChild(i, nullptr);
}

bool MidiParameterMapper::isBound(int number) const noexcept
{
    const auto bits = boundControllers[number / 64].load(std::memory_order_acquire);
    return (bits >> (number % 64) & 1u) != 0;
}

void MidiParameterMapper::processMidiBuffer(const juce::MidiBuffer& buffer)
{
    // The raw bytes: a juce::MidiMessage of a long SysEx would allocate.
    for (const auto metadata : buffer)
        noteMessage(metadata.data, metadata.numBytes);
}

void MidiParameterMapper::noteMessage(const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 3 || (data[0] & 0xf0) != 0xb0)
        return;

    const int number = data[1] & 0x7f;
    lastController.store(number);

    if (!isBound(number))
        return;

    const auto arrival = timing.takeTime ? timing.takeTime() : ++arrivals;
    pendingValues[number].store(arrival << 8 | (data[2] & 0x7f), std::memory_order_release);
    anyPending.store(true, std::memory_order_release);
}

void MidiParameterMapper::applyPendingValues()
{
    if (!anyPending.exchange(false, std::memory_order_acq_rel))
        return;

    struct Pending
    {
        juce::uint64 stamp;
        int number;
        int value;
    };
    std::array<Pending, numControllers> pending;
    size_t count = 0;

    for (int number = 0; number < numControllers; ++number)
        if (const auto noted = pendingValues[number].exchange(0, std::memory_order_acq_rel); noted != 0)
            pending[count++] = {noted >> 8, number, (int)(noted & 0xff)};

    std::sort(pending.begin(), pending.begin() + (std::ptrdiff_t)count,
              [](const Pending& a, const Pending& b) { return a.stamp < b.stamp; });

    for (size_t i = 0; i < count; ++i)
    {
        const auto bound = table.find(pending[i].number);

        if (bound == table.end())
            continue;

        const float value = (float)pending[i].value * controllerScale;
        const auto set = [&parameters = bound->second, value]
        {
            for (auto* parameter : parameters)
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(value);
                parameter->endChangeGesture();
            }
        };

        if (timing.setAsOf)
            timing.setAsOf(pending[i].stamp, set);
        else
            set();
    }
}

void MidiParameterMapper::rebuildMappings()
{
    listenToSettings();
    const auto mappings = settings->settingsTree.getChildWithName(mappingsType);

    if (!mappings.isValid())
        return;

    Table rebuilt;

    for (const auto& mapping : mappings)
    {
        const int number = mapping.getProperty(ccId, -1);
        const auto id = mapping.getProperty(parameterId).toString();

        if (number <= 0 || number >= numControllers || id.isEmpty())
            continue;

        if (auto* parameter = processorState.getParameter(id))
            rebuilt[number].push_back(parameter);
    }

    // Values noted under the old table are applied under it.
    applyPendingValues();
    std::swap(table, rebuilt);

    juce::uint64 bits[numControllers / 64] = {};

    for (const auto& entry : table)
        bits[entry.first / 64] |= juce::uint64(1) << (entry.first % 64);

    for (size_t word = 0; word < std::size(bits); ++word)
        boundControllers[word].store(bits[word], std::memory_order_release);

    if (table.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimerHz(applyHz);
}

std::vector<juce::RangedAudioParameter*> MidiParameterMapper::getBoundParameters(int controllerNumber)
{
    auto found = table.find(controllerNumber);
    return found != table.end() ? found->second : std::vector<juce::RangedAudioParameter*>();
}

} // namespace fenwood
