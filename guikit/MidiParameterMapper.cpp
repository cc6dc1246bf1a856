#include "guikit/MidiParameterMapper.h"

#include "guikit/CanvasProcessorState.h"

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
    settings->settingsTree.addListener(this);
}

MidiParameterMapper::~MidiParameterMapper()
{
    cancelPendingUpdate();
    settings->settingsTree.removeListener(this);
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

void MidiParameterMapper::processMidiBuffer(const juce::MidiBuffer& buffer)
{
    const juce::ScopedTryLock tryLock(lock);
    const bool haveTable = tryLock.isLocked();

    // The raw bytes: a juce::MidiMessage of a long SysEx would allocate.
    for (const auto metadata : buffer)
    {
        if (metadata.numBytes < 3 || (metadata.data[0] & 0xf0) != 0xb0)
            continue;

        const int number = metadata.data[1];
        lastController.store(number);

        if (!haveTable)
            continue;

        auto bound = table.find(number);

        if (bound == table.end())
            continue;

        const float value = (float)metadata.data[2] * controllerScale;

        for (auto* parameter : bound->second)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(value);
            parameter->endChangeGesture();
        }
    }
}

void MidiParameterMapper::rebuildMappings()
{
    const auto mappings = settings->settingsTree.getChildWithName(mappingsType);

    if (!mappings.isValid())
        return;

    Table rebuilt;

    for (const auto& mapping : mappings)
    {
        const int number = mapping.getProperty(ccId, -1);
        const auto id = mapping.getProperty(parameterId).toString();

        if (number <= 0 || id.isEmpty())
            continue;

        if (auto* parameter = processorState.getParameter(id))
            rebuilt[number].push_back(parameter);
    }

    {
        const juce::ScopedLock hold(lock);
        std::swap(table, rebuilt);
    }
    // The old table is freed here, outside the lock.
}

std::vector<juce::RangedAudioParameter*> MidiParameterMapper::getBoundParameters(int controllerNumber)
{
    const juce::ScopedLock hold(lock);
    auto found = table.find(controllerNumber);
    return found != table.end() ? found->second : std::vector<juce::RangedAudioParameter*>();
}

} // namespace fenwood
