/*
 * Holds one sequence with its mute, bar and loop settings, and moves it between the live model,
 * the state tree and playback. Changes to the notes go to playback as a published snapshot, and
 * storeInState() also writes the whole model into a child of the state tree named by id. Loading
 * takes the reverse path and ends with a change message. In playback, passInNextMidiBuffer() hands
 * the work to the player, while a timer turns raised flags into listener calls. Delayed callbacks
 * hold weak references, since the object may be gone when they run.
 */
#include "sequence/MidiState.h"

#include "sequence/SequenceCodec.h"

#include <cmath>

namespace Harnwick
{
namespace
{
// These names make up the stored form, so renaming one leaves states saved earlier unread.
const juce::Identifier sectionType{"Section"};
const juce::Identifier midiSequenceAttribute{"midiSequence"};
const juce::Identifier mutedAttribute{"muted"};
const juce::Identifier barsAttribute{"bars"};
const juce::Identifier loopEnabledAttribute{"loopEnabled"};
const juce::Identifier loopStartAttribute{"loopStart"};
const juce::Identifier loopEndAttribute{"loopEnd"};

constexpr int requestCapacity = 512;
constexpr int taskTimerHz = 50;
constexpr int resetDelayAfterStopMs = 10;
} // namespace

MidiState::MidiState(const juce::String& name, int sequenceIndex, juce::ValueTree& stateTree,
                     juce::UndoManager* undo)
    : index(sequenceIndex), id(name), valueTreeState(&stateTree), undoManager(undo)
{
    // The name becomes the type of the state tree's child and thus an XML tag, which loadFromXml()
    // compares with id.
    jassert(juce::XmlElement::isValidXmlName(name));

    // A bar counts as 4.0 in loop positions, so 8 bars end at 32.0.
    loopEnd = bars.load() * 4.0;
    // Reserved up front so that adding requests does not allocate while at most 512 are waiting.
    noteOnRequests.reserve(requestCapacity);
    noteOnVelocities.reserve(requestCapacity);
    noteOffRequests.reserve(requestCapacity);
    taskTimer.startTimerHz(taskTimerHz);
}

MidiState::~MidiState()
{
    taskTimer.stopTimer();
}

juce::ValueTree MidiState::toValueTree() const
{
    juce::ValueTree section(sectionType);
    section.setProperty(midiSequenceAttribute, encodeSequence(), nullptr);
    // Written as "1" or "0" because loadFromXml() compares the text with "1".
    section.setProperty(mutedAttribute, muted ? "1" : "0", nullptr);
    section.setProperty(barsAttribute, bars.load(), nullptr);
    section.setProperty(loopEnabledAttribute, loopEnabled.load(), nullptr);
    section.setProperty(loopStartAttribute, loopStart.load(), nullptr);
    section.setProperty(loopEndAttribute, loopEnd.load(), nullptr);

    juce::ValueTree element(id);
    element.appendChild(section, nullptr);
    return element;
}

void MidiState::publishSequence()
{
    playbackNotes.publish(PlaybackNotes::of(sequence));
}

void MidiState::storeInState()
{
    // Published before the null check, so playback gets the notes even when there is no state
    // tree.
    publishSequence();

    if (valueTreeState == nullptr)
        return;

    const auto element = toValueTree();
    auto child = valueTreeState->getChildWithName(id);

    if (!child.isValid())
    {
        child = juce::ValueTree(id);
        // Added outside the undo history, while the contents below go through undoManager: undoing
        // a first store empties the child but leaves it in place.
        valueTreeState->appendChild(child, nullptr);
    }

    child.copyPropertiesAndChildrenFrom(element, undoManager);
}

void MidiState::loadFromXml(const juce::XmlElement& element, bool store)
{
    // A foreign element is turned away before anything is cleared.
    if (element.getTagName() != id)
        return;

    // Cleared before the section is looked for, so an element without one leaves an empty sequence
    // and the other settings as they were.
    sequence.clear();

    if (isPlaying)
        needsReset = true;

    if (const auto* section = element.getChildByName(sectionType))
    {
        muted = section->getStringAttribute(mutedAttribute) == "1";

        // A stored form is outside input: a bar count below 1 or a non-finite loop point keeps
        // the current value, and the bar count stops at the largest the model takes.
        const auto barsText = section->getStringAttribute(barsAttribute);

        if (barsText.isNotEmpty())
        {
            // "4.7" gives 4 bars and "0.5" changes nothing. The limit is applied as a double
            // because converting a too large double to int is undefined.
            const auto value = (double)barsText.getFloatValue();

            if (value >= 1.0)
                bars = (int)juce::jmin(value, (double)maximumBars);
        }

        const auto loopEnabledText = section->getStringAttribute(loopEnabledAttribute);

        if (loopEnabledText.isNotEmpty())
            loopEnabled = loopEnabledText == "1";

        auto readLoopPoint = [section](const juce::Identifier& name, std::atomic<double>& member)
        {
            const auto text = section->getStringAttribute(name);

            if (text.isNotEmpty())
                if (const auto value = text.getDoubleValue(); std::isfinite(value))
                    member = value;
        };

        readLoopPoint(loopStartAttribute, loopStart);
        readLoopPoint(loopEndAttribute, loopEnd);

        decodeSequence(section->getStringAttribute(midiSequenceAttribute));
    }

    // Both branches publish the decoded notes; storeInState() does so itself.
    if (store)
        storeInState();
    else
        publishSequence();

    // Set once the new notes are published, so the reset asked for here follows them.
    needsReset = true;
    isPreviewing = false;
    sendChangeMessage();
}

void MidiState::loadFromValueTree(const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return;

    if (const auto xml = tree.createXml())
        loadFromXml(*xml, true);
}

juce::String MidiState::encodeSequence() const
{
    return SequenceCodec::encode(sequence);
}

void MidiState::decodeSequence(const juce::String& text)
{
    SequenceCodec::decode(text, sequence);
}

// Bars and mute are kept. The state tree is not touched, so it holds the old notes until
// storeInState() is called.
void MidiState::clearSequence()
{
    sequence.clear();
    publishSequence();
    needsReset = true;
    isPreviewing = false;
    loopEnabled = false;
    loopStart = 0.0;
    loopEnd = bars.load() * 4.0;
    sendChangeMessage();
}

void MidiState::requestAllNotesOff()
{
    const juce::WeakReference<MidiState> weak(this);

    for (int note = 0; note < 128; ++note)
    {
        // Spreads the requests out, with note 0 due at once and note 127 after 127 ms. The lock
        // guards the request list while a note is added.
        juce::Timer::callAfterDelay(note,
                                    [weak, note]
                                    {
                                        if (auto* state = weak.get())
                                        {
                                            const juce::ScopedLock sl(state->lock);
                                            state->noteOffRequests.push_back(note);
                                        }
                                    });
    }
}

void MidiState::passInNextMidiBuffer(juce::MidiBuffer& midi, juce::Optional<double> hostBpm,
                                     const PlaybackTransport& transport)
{
    player.render(*this, midi, hostBpm, transport);
}

std::function<void()> MidiState::makeNotificationTask()
{
    return [state = this, weak = juce::WeakReference<MidiState>(this)]
    {
        // The weak reference is tested before the raw pointer is used, so a task that outlives the
        // object does nothing.
        if (weak.get() != nullptr && state->listener != nullptr)
            state->listener->playbackChanged();
    };
}

std::function<void()> MidiState::makeStopTask()
{
    return [state = this, weak = juce::WeakReference<MidiState>(this)]
    {
        if (weak.get() == nullptr)
            return;

        // The listener hears of the stop first, then the note-offs are scheduled, and the reset
        // follows 10 ms later.
        if (state->listener != nullptr)
            state->listener->playbackStopped();

        state->requestAllNotesOff();

        juce::Timer::callAfterDelay(resetDelayAfterStopMs,
                                    [weak]
                                    {
                                        if (auto* later = weak.get())
                                            later->needsReset = true;
                                    });
    };
}

void MidiState::TaskTimer::timerCallback()
{
    // exchange() reads and clears in one step, so a flag raised meanwhile is kept for the next
    // tick, and several raises between two ticks lead to one call. Listeners are thus called from
    // the timer, not from the place that raised the flag.
    if (state.notificationRaised.exchange(false))
        state.makeNotificationTask()();

    if (state.stopRaised.exchange(false))
        state.makeStopTask()();
}

} // namespace Harnwick
