#include "plugin/MidiPresetControl.h"

namespace velkor
{

const std::array<MidiPresetControl::ControllerKey, MidiPresetControl::numControllers>&
MidiPresetControl::getControllerKeys()
{
    static const std::array<ControllerKey, numControllers> keys{{
        {Controller::loadPreset, "load-preset-cc-number"},
        {Controller::previousPreset, "previous-preset-cc-number"},
        {Controller::nextPreset, "next-preset-cc-number"},
        {Controller::randomizePreset, "randomize-preset-cc-number"},
        {Controller::randomizeAll, "randomize-all-cc-number"},
    }};
    return keys;
}

MidiPresetControl::MidiPresetControl(Actions actionsToRun)
    : actions(std::move(actionsToRun)), programToLoad(ownProgramToLoad),
      programRequestTime(ownProgramRequestTime)
{
    for (auto& number : controllerNumbers)
        number.store(off);

    messageThread->addClient(*this);
}

MidiPresetControl::MidiPresetControl(std::atomic<int>& programField,
                                     std::atomic<std::uint64_t>& requestTimeField, Actions actionsToRun)
    : actions(std::move(actionsToRun)), programToLoad(programField), programRequestTime(requestTimeField)
{
    for (auto& number : controllerNumbers)
        number.store(off);

    messageThread->addClient(*this);
}

MidiPresetControl::~MidiPresetControl()
{
    messageThread->removeClient(*this);
}

void MidiPresetControl::setControllerNumber(Controller controller, int number) noexcept
{
    controllerNumbers[(size_t)controller].store(number);
}

int MidiPresetControl::getControllerNumber(Controller controller) const noexcept
{
    return controllerNumbers[(size_t)controller].load();
}

void MidiPresetControl::handleMIDIMessages(const juce::MidiBuffer& midi) noexcept
{
    // The raw bytes: a juce::MidiMessage of a long SysEx would allocate.
    for (const auto metadata : midi)
        handleMessage(metadata.data, metadata.numBytes);
}

void MidiPresetControl::handleMessage(const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 2)
        return;

    const int status = data[0] & 0xf0;

    if (status == 0xc0)
        requestPresetLoad(data[1]);

    if (status != 0xb0 || numBytes < 3)
        return;

    const int number = data[1];
    const int value = data[2];

    if (number == getControllerNumber(Controller::loadPreset))
        requestPresetLoad(value);

    for (auto& key : getControllerKeys())
    {
        if (key.controller == Controller::loadPreset || number != getControllerNumber(key.controller))
            continue;

        auto& last = lastValues[(size_t)key.controller];

        if (last <= 63 && value >= 64 && postCommand(key.controller))
            lastQueuedWasLoad = false;

        last = value;
    }
}

void MidiPresetControl::requestPresetLoad(int menuId) noexcept
{
    // The time goes first: the load that reads the request leaves alone whatever is set after it was played.
    programRequestTime.store(takeStamp().changes);
    programToLoad.store(menuId);

    // The load queued last, with nothing after it, has not run: it reads the id just stored. Its runner
    // clears the flag before it reads the id, so one of the two sides sees the other's write.
    if (lastQueuedWasLoad && queuedLoadWaiting.load())
        return;

    queuedLoadWaiting.store(true);
    lastQueuedWasLoad = postCommand(Controller::loadPreset);

    // A stalled message thread filled the queue: the newest id still loads once it catches up.
    if (!lastQueuedWasLoad)
    {
        overflowLoad.store(true);
        messageThread->request();
    }
}

bool MidiPresetControl::postCommand(Controller controller) noexcept
{
    int start1, size1, start2, size2;
    commandFifo.prepareToWrite(1, start1, size1, start2, size2);

    // A full queue means the message thread has stalled; a command more would not help it.
    if (size1 + size2 == 0)
        return false;

    const bool setsValues =
        controller == Controller::randomizePreset || controller == Controller::randomizeAll;
    commands[(size_t)(size1 > 0 ? start1 : start2)] = {
        controller, setsValues && actions.commandStamp ? actions.commandStamp() : takeStamp()};
    commandFifo.finishedWrite(1);
    messageThread->request();
    return true;
}

void MidiPresetControl::dispatchPending()
{
    for (int ready = commandFifo.getNumReady(); ready > 0; --ready)
    {
        int start1, size1, start2, size2;
        commandFifo.prepareToRead(1, start1, size1, start2, size2);
        const auto command = commands[(size_t)(size1 > 0 ? start1 : start2)];
        commandFifo.finishedRead(1);
        run(command.controller, command.stamp);
    }

    if (overflowLoad.exchange(false))
        run(Controller::loadPreset, {});
}

void MidiPresetControl::run(Controller controller, Stamp stamp)
{
    const std::function<void(Stamp)>* action = nullptr;

    switch (controller)
    {
    case Controller::previousPreset:
        action = &actions.previousPreset;
        break;
    case Controller::nextPreset:
        action = &actions.nextPreset;
        break;
    case Controller::randomizePreset:
        action = &actions.randomizePreset;
        break;
    case Controller::randomizeAll:
        action = &actions.randomizeAll;
        break;
    case Controller::loadPreset:
        queuedLoadWaiting.store(false);

        if (actions.loadPresetById)
            actions.loadPresetById(programToLoad.load());
        return;
    }

    if (action != nullptr && *action)
        (*action)(stamp);
}

} // namespace velkor
