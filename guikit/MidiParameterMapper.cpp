#include "guikit/MidiParameterMapper.h"

#include "guikit/CanvasProcessorState.h"
#include "guikit/MessageThreadCheck.h"
#include "guikit/SettingsKeys.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace fenwood
{

namespace
{
const juce::Identifier mappingsType{"mappings"};
const juce::Identifier mappingType{"mapping"};
const juce::Identifier ccId{"cc"};
const juce::Identifier parameterId{"parameter"};

/** The mappers of the process that hold values until their settings are read. */
struct Holders
{
    std::mutex lock;
    std::vector<MidiParameterMapper*> mappers;
};

Holders& holders()
{
    static Holders registry;
    return registry;
}
} // namespace

MidiParameterMapper::MidiParameterMapper(CanvasProcessorState& state)
    : settings(ApplicationSettings::getInstance()), processorState(state)
{
    // Weak references are taken on any thread: the shared pointer behind them is made here, before another
    // thread can reach this object.
    [[maybe_unused]] const juce::WeakReference<MidiParameterMapper> self(this);

    // It holds values from its first block until its settings are read: learns made meanwhile tell it.
    joinHolders(*this);

    // The settings tree is the whole process's, and its listeners are called on the message thread: the
    // mapper joins them there. Made on another thread, it does with its first rebuild, posted.
    if (mayActAsMessageThread())
        listenToSettings();
    else
        requestRebuild();
}

MidiParameterMapper::~MidiParameterMapper()
{
    leaveHolders(*this);
    masterReference.clear();
    stopTimer();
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
        rebuildMappings();
        return;
    }

    // Posted in order with the thread's other calls, so that a settings file named before is read first.
    juce::MessageManager::callAsync(
        [self = juce::WeakReference<MidiParameterMapper>(this)]
        {
            if (auto* mapper = self.get())
                mapper->rebuildMappings();
        });
}

void MidiParameterMapper::holdUntilRead(ApplicationSettings::ReadTicket named)
{
    settingsNamed.store(named);
    requestRebuild();
}

void MidiParameterMapper::joinHolders(MidiParameterMapper& mapper)
{
    auto& registry = holders();
    const std::lock_guard<std::mutex> hold(registry.lock);
    registry.mappers.push_back(&mapper);
}

void MidiParameterMapper::leaveHolders(MidiParameterMapper& mapper)
{
    auto& registry = holders();
    const std::lock_guard<std::mutex> hold(registry.lock);
    registry.mappers.erase(std::remove(registry.mappers.begin(), registry.mappers.end(), &mapper),
                           registry.mappers.end());
}

void MidiParameterMapper::tellHolders(const BindingChange& change)
{
    // A mapper made on a host thread may not listen to the settings yet: it learns of the change here, with
    // the last value it had noted by then.
    auto& registry = holders();
    const std::lock_guard<std::mutex> hold(registry.lock);
    for (auto* mapper : registry.mappers)
    {
        auto noted = change;
        noted.after = mapper->lastArrival.load();
        mapper->changedWhileHolding.push_back(std::move(noted));
    }
}

void MidiParameterMapper::tellHoldersOfRemovals(int controllerNumber)
{
    const auto mappings = settings->settingsTree.getChildWithName(mappingsType);

    for (const auto& mapping : mappings)
    {
        const int number = mapping.getProperty(ccId, -1);

        if (controllerNumber < 0 || number == controllerNumber)
            tellHolders({BindingChange::unlearned, number, mapping.getProperty(parameterId).toString()});
    }
}

std::vector<juce::RangedAudioParameter*>
MidiParameterMapper::boundWhenPlayed(std::vector<juce::RangedAudioParameter*> parameters, int number,
                                     juce::uint64 arrival) const
{
    // Controller 0 is never bound.
    if (number <= 0)
        return parameters;

    const auto bindingOf = [this](const juce::String& id) { return processorState.getParameter(id); };

    // The table as it is, with every change made since the value was played taken back, the latest first:
    // a binding learned since goes, one unlearned since comes back. The same binding read from the file, or
    // learned before, stays.
    for (auto change = changedWhileHolding.rbegin(); change != changedWhileHolding.rend(); ++change)
    {
        if (arrival > change->after)
            break;

        if (change->kind == BindingChange::fileUnlearned)
        {
            // A reset made before the tree held the file took away the file's bindings too.
            for (const auto& mapping : settings->getFileAsFirstTaken().getChildWithName(mappingsType))
                if ((int)mapping.getProperty(ccId, -1) == number)
                    if (auto* parameter = bindingOf(mapping.getProperty(parameterId).toString()))
                        parameters.push_back(parameter);
            continue;
        }

        if (change->number != number)
            continue;

        auto* parameter = bindingOf(change->parameterID);
        if (parameter == nullptr)
            continue;

        if (change->kind == BindingChange::unlearned)
        {
            parameters.push_back(parameter);
        }
        else if (const auto found = std::find(parameters.begin(), parameters.end(), parameter);
                 found != parameters.end())
        {
            parameters.erase(found);
        }
    }

    return parameters;
}

void MidiParameterMapper::mapMidiController(int controllerNumber, const juce::String& parameterID)
{
    tellHolders({BindingChange::learned, controllerNumber, parameterID});

    auto mappings = settings->settingsTree.getOrCreateChildWithName(mappingsType, nullptr);
    juce::ValueTree mapping(mappingType);
    mapping.setProperty(ccId, controllerNumber, nullptr);
    mapping.setProperty(parameterId, parameterID, nullptr);
    // When it was learned: a reset picked before it, in any process, leaves it, one picked after it takes it.
    mapping.setProperty(settings_keys::madeAtKey, settings->makeStamp(), nullptr);
    mappings.appendChild(mapping, nullptr);
}

void MidiParameterMapper::unmapMidiController(int controllerNumber)
{
    auto mappings = settings->settingsTree.getChildWithName(mappingsType);

    if (!mappings.isValid())
        return;

    tellHoldersOfRemovals(controllerNumber);

    for (int i = mappings.getNumChildren(); --i >= 0;)
        if ((int)mappings.getChild(i).getProperty(ccId, -1) == controllerNumber)
            mappings.removeChild(i, nullptr);
}

void MidiParameterMapper::unmapAllMidiControllers()
{
    tellHoldersOfRemovals(-1);

    if (!settings->hasTakenFile())
        tellHolders({BindingChange::fileUnlearned, -1, {}});

    settings->removeAllOfType(settings->settingsTree.getOrCreateChildWithName(mappingsType, nullptr),
                              mappingType);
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

    if (!isBound(number) && !holding.load(std::memory_order_acquire))
        return;

    const auto value = data[2] & 0x7f;
    const auto arrival = timing.takeTime ? timing.takeTime() : ++arrivals;
    const auto noted = arrival << 8 | value;
    lastArrival.store(arrival);

    // A press from 0 or a release to 0: the value before it must reach the parameter too, or a press and
    // its release within one turn of the message thread would leave the parameter where it was.
    if (const auto previous = lastNoted[number]; previous != 0 && ((previous & 0xff) == 0) != (value == 0))
        keepCrossing(number, previous);
    lastNoted[number] = noted;

    pendingValues[number].store(noted, std::memory_order_release);
    anyPending.store(true, std::memory_order_release);
}

void MidiParameterMapper::keepCrossing(int number, juce::uint64 noted) noexcept
{
    const auto written = crossingsWritten.load(std::memory_order_relaxed);
    if (written - crossingsRead.load(std::memory_order_acquire) >= (juce::uint32)maxCrossings)
        return;

    crossings[written % maxCrossings] = {noted, number};
    crossingsWritten.store(written + 1, std::memory_order_release);
}

void MidiParameterMapper::applyPendingValues()
{
    // Values held until the bindings are known wait for them.
    if (holding.load() || !anyPending.exchange(false, std::memory_order_acq_rel))
        return;

    struct Pending
    {
        juce::uint64 stamp;
        int number;
        int value;
    };
    std::array<Pending, numControllers + maxCrossings> pending;
    size_t count = 0;

    // The newest values first, then the values kept at crossings: one kept before a newest value seen here
    // is seen too. One kept after it belongs to a newer value, which the next turn applies.
    for (int number = 0; number < numControllers; ++number)
        if (const auto noted = pendingValues[number].exchange(0, std::memory_order_acq_rel); noted != 0)
            pending[count++] = {noted >> 8, number, (int)(noted & 0xff)};

    const auto written = crossingsWritten.load(std::memory_order_acquire);
    for (auto read = crossingsRead.load(std::memory_order_relaxed); read != written; ++read)
    {
        const auto& crossing = crossings[read % maxCrossings];
        pending[count++] = {crossing.noted >> 8, crossing.number, (int)(crossing.noted & 0xff)};
    }
    crossingsRead.store(written, std::memory_order_release);

    std::sort(pending.begin(), pending.begin() + (std::ptrdiff_t)count,
              [](const Pending& a, const Pending& b) { return a.stamp < b.stamp; });

    for (size_t i = 0; i < count; ++i)
    {
        // A value is applied once: a value kept at a crossing may be one applied already as the newest.
        auto& applied = lastApplied[pending[i].number];
        if (pending[i].stamp <= applied)
            continue;
        applied = pending[i].stamp;

        static const std::vector<juce::RangedAudioParameter*> unbound;
        const auto bound = table.find(pending[i].number);
        const auto* parameters = bound != table.end() ? &bound->second : &unbound;

        // Values held until the settings were read: under the bindings there were when they were played.
        std::vector<juce::RangedAudioParameter*> boundThen;
        if (!changedWhileHolding.empty())
        {
            boundThen = boundWhenPlayed(*parameters, pending[i].number, pending[i].stamp);
            parameters = &boundThen;
        }

        if (parameters->empty())
            continue;

        const float value = (float)pending[i].value * controllerScale;
        const auto set = [parameters, value]
        {
            for (auto* parameter : *parameters)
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
    buildTable();
    endHoldingOnceRead();
    updateTimer();
}

void MidiParameterMapper::timerCallback()
{
    // A read that waited for the lock may end without changing the tree, and so without a rebuild.
    endHoldingOnceRead();
    updateTimer();
    applyPendingValues();
}

void MidiParameterMapper::endHoldingOnceRead()
{
    // The first table built from the settings named, once read, ends the holding: the values held are played
    // under it, in order, and those of controllers it does not bind are dropped.
    if (holding.load() && !settings->isReadOwed(settingsNamed.load()))
    {
        holding.store(false);
        applyPendingValues();

        // Values noted from now on are of bound controllers, and a learn's rebuild applies those noted before
        // it under the table before it.
        leaveHolders(*this);
        changedWhileHolding.clear();
    }
}

void MidiParameterMapper::updateTimer()
{
    if (table.empty() && !holding.load())
        stopTimer();
    else if (!isTimerRunning())
        startTimerHz(applyHz);
}

void MidiParameterMapper::buildTable()
{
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
}

std::vector<juce::RangedAudioParameter*> MidiParameterMapper::getBoundParameters(int controllerNumber)
{
    auto found = table.find(controllerNumber);
    return found != table.end() ? found->second : std::vector<juce::RangedAudioParameter*>();
}

} // namespace fenwood
