/*
 * Carries notes both ways between a MidiKeyboardState and MIDI buffers, by way of two queues. Keys
 * played reach the listener callbacks, wait in toAudio and are placed into a block by exchange;
 * notes found in a block wait in toKeys until showHostNotes plays them into the state. Beside the
 * queues, hostHeld and keyboardHeld record what each side holds, one bit per channel for each
 * note, so that the keys can be set right after toKeys has overflowed.
 */
#include "guikit/KeyboardNoteBridge.h"

#include <cstring>

namespace fenwood
{

namespace
{
constexpr int showRateHz = 60;

juce::uint16 channelBit(int midiChannel) noexcept
{
    // Channel 1 is bit 0 and channel 16 is bit 15; the mask keeps the shift in that range for any
    // other number.
    return static_cast<juce::uint16>(1u << ((midiChannel - 1) & 15));
}
} // namespace

bool KeyboardNoteBridge::NoteQueue::push(const Note& note) noexcept
{
    // The scope advances the fifo when it is destroyed, after the note has been stored, so the
    // reader cannot meet a half-written slot. Both blocks are empty when the queue is full.
    auto scope = fifo.write(1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    notes[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = note;
    return true;
}

bool KeyboardNoteBridge::NoteQueue::pop(Note& note) noexcept
{
    auto scope = fifo.read(1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    // Copied out before the scope gives the slot back to the writer.
    note = notes[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    return true;
}

//======================================================================================================
KeyboardNoteBridge::KeyboardNoteBridge(juce::MidiKeyboardState& keyboardState) : state(keyboardState)
{
    state.addListener(this);
}

KeyboardNoteBridge::~KeyboardNoteBridge()
{
    state.removeListener(this);
}

//======================================================================================================
void KeyboardNoteBridge::handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber,
                                      float velocity)
{
    // The state calls its listeners for notes that showHostNotes plays into it as well; without
    // this test they would be sent back to the audio side.
    if (showingHostNotes)
        return;

    keyboardHeld[(size_t)midiNoteNumber] |= channelBit(midiChannel);
    sendToAudio(juce::MidiMessage::noteOn(midiChannel, midiNoteNumber, velocity));
}

void KeyboardNoteBridge::handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (showingHostNotes)
        return;

    keyboardHeld[(size_t)midiNoteNumber] &= (juce::uint16)~channelBit(midiChannel);
    // A note-off of velocity 0, whatever the release velocity: the keyboard state sends that.
    sendToAudio(juce::MidiMessage::noteOff(midiChannel, midiNoteNumber));
}

void KeyboardNoteBridge::sendToAudio(const juce::MidiMessage& message)
{
    Note note{};
    note.size = (juce::uint8)juce::jmin(3, message.getRawDataSize());
    std::memcpy(note.bytes, message.getRawData(), note.size);
    note.time = (int)juce::Time::getMillisecondCounter();
    toAudio.push(note); // a full queue: the audio thread has not run for a long while, and drops these anyway
}

void KeyboardNoteBridge::showOn(juce::Component* component)
{
    if (component == nullptr)
    {
        stopTimer();
        setFrameComponent(nullptr);
        return;
    }

    setFrameComponent(component);
    showHostNotes();

    // A repeated call leaves a running timer alone, so its interval does not start over.
    if (!isTimerRunning())
        startTimerHz(showRateHz);
}

void KeyboardNoteBridge::showHostNotes()
{
    const juce::ScopedValueSetter<bool> notSentBack(showingHostNotes, true);

    for (Note note; toKeys.pop(note);)
        state.processNextMidiEvent(juce::MidiMessage(note.bytes, note.size));

    // Comes after the queue is drained, so that older notes cannot undo the correction. The flag
    // is cleared before the tables are read: a loss during the repair sets it again for the next
    // call.
    if (hostNotesLost.exchange(false, std::memory_order_acquire))
        showWhatTheHostHolds();
}

void KeyboardNoteBridge::showWhatTheHostHolds()
{
    // Sends the state only the differences. Keys held on the keyboard count as wanted, or the
    // repair would release them. The tables keep no velocity, hence the fixed 127.
    // showingHostNotes must be set meanwhile, as showHostNotes does.
    for (int number = 0; number < 128; ++number)
    {
        const auto wanted = (juce::uint16)(hostHeld[(size_t)number].load(std::memory_order_relaxed) |
                                           keyboardHeld[(size_t)number]);

        for (int channel = 1; channel <= 16; ++channel)
        {
            const bool on = (wanted & channelBit(channel)) != 0;

            if (on != state.isNoteOn(channel, number))
                state.processNextMidiEvent(on ? juce::MidiMessage::noteOn(channel, number, (juce::uint8)127)
                                              : juce::MidiMessage::noteOff(channel, number));
        }
    }
}

//======================================================================================================
void KeyboardNoteBridge::exchange(juce::MidiBuffer& buffer, int numSamples, bool injectKeyboardNotes)
{
    // The host's notes are taken first; keyboard notes added before that would be read back as the
    // host's.
    takeHostNotes(buffer);
    addKeyboardNotes(buffer, numSamples, injectKeyboardNotes);
}

void KeyboardNoteBridge::takeHostNotes(const juce::MidiBuffer& buffer) noexcept
{
    for (const auto metadata : buffer)
    {
        if (metadata.numBytes != 3)
            continue;

        const auto* bytes = metadata.data;
        const int kind = bytes[0] & 0xf0;
        // A note-on of velocity 0 counts as a note-off: the bytes 0x91, 60, 0 release note 60 on
        // channel 2.
        const bool noteOn = kind == 0x90 && bytes[2] != 0;
        const bool noteOff = kind == 0x80 || (kind == 0x90 && bytes[2] == 0);
        const bool allNotesOff = kind == 0xb0 && bytes[1] == 123;

        if (!(noteOn || noteOff || allNotesOff))
            continue;

        const auto bit = channelBit((bytes[0] & 0x0f) + 1);

        if (allNotesOff)
        {
            for (auto& held : hostHeld)
                held.store((juce::uint16)(held.load(std::memory_order_relaxed) & ~bit),
                           std::memory_order_relaxed);
        }
        else
        {
            auto& held = hostHeld[(size_t)(bytes[1] & 0x7f)];
            const auto now = held.load(std::memory_order_relaxed);
            // Load and store are two steps, which holds as long as no other thread writes the
            // table. It is updated before the push, so it stays right when the queue is full.
            held.store((juce::uint16)(noteOn ? now | bit : now & ~bit), std::memory_order_relaxed);
        }

        Note note{};
        std::memcpy(note.bytes, bytes, 3);
        note.size = 3;

        if (!toKeys.push(note))
            hostNotesLost.store(true, std::memory_order_release);
    }
}

void KeyboardNoteBridge::addKeyboardNotes(juce::MidiBuffer& buffer, int numSamples, bool inject)
{
    if (toAudio.fifo.getNumReady() == 0)
        return; // the usual block: nothing played

    std::array<Note, notesPerBlock> notes;
    int count = 0;

    while (count < notesPerBlock && toAudio.pop(notes[(size_t)count]))
        ++count;

    // The notes have left the queue by now, so those played while injection is off are dropped and
    // do not sound later.
    if (!inject || count == 0 || numSamples <= 0)
        return;

    // Spread over the block as they were played, from the first that is not stale.
    const int newest = notes[(size_t)count - 1].time;
    int first = 0;

    while (notes[(size_t)first].time < newest - staleMilliseconds)
        ++first;

    const int firstTime = notes[(size_t)first].time;
    // The added 1 keeps the divisor above 0 and the newest note inside the block: with 480 samples
    // and notes kept at 1000, 1004 and 1009 ms the scale is 48, and they land at 0, 192 and 432.
    const double scale = numSamples / (double)(newest + 1 - firstTime);

    for (int i = first; i < count; ++i)
    {
        const auto& note = notes[(size_t)i];
        // Rounding can reach the block's end in a short block: 9 ms at a scale of 0.4 gives 4,
        // which is limited to 3 when there are 4 samples.
        const int position =
            juce::jlimit(0, numSamples - 1, juce::roundToInt((note.time - firstTime) * scale));
        buffer.addEvent(note.bytes, note.size, position);
    }
}

} // namespace fenwood
