#include "GuikitTestSupport.h"
#include "TestProcessor.h"

#include "guikit/AtomicValueAttachment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};

struct PropertyChangeCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        changed.add(property.toString());
    }

    juce::StringArray changed;
};

juce::var playheadProperty(fenwood::CanvasProcessorState& state, const char* name)
{
    return state.getPropertyRoot().getChildWithName("playhead")[name];
}

std::vector<juce::String> menuTexts(const juce::PopupMenu& menu, std::vector<int>* ids = nullptr)
{
    std::vector<juce::String> texts;

    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
    {
        texts.push_back(it.getItem().text);

        if (ids != nullptr)
            ids->push_back(it.getItem().itemID);
    }

    return texts;
}
} // namespace

TEST(CanvasProcessorState, FindsParametersCreatedAfterItOnlyOnceRefreshed)
{
    TestProcessor processor;
    auto& state = processor.canvasState;

    EXPECT_EQ(state.getParameter("gain"), nullptr);
    juce::Slider slider;
    EXPECT_EQ(state.createAttachment("gain", slider), nullptr);

    state.refreshParameterLookup();
    EXPECT_EQ(state.getParameter("gain"), processor.gain);
    EXPECT_EQ(state.getParameter("Gain"), nullptr) << "ids are case-sensitive";
    EXPECT_NE(state.createAttachment("gain", slider), nullptr);
    EXPECT_EQ(state.createAttachment("missing", slider), nullptr);

    juce::ToggleButton button;
    juce::ComboBox combo;
    EXPECT_NE(state.createAttachment("active", button), nullptr);
    EXPECT_NE(state.createAttachment("mode", combo), nullptr);
    EXPECT_EQ(state.getProcessor(), &processor);
}

TEST(CanvasProcessorState, NamesAndMenuAreInNaturalOrderAndTheMenuSkipsGroupedParameters)
{
    TestProcessor processor(TestProcessor::NoParameters{});
    processor.addParameter(new juce::AudioParameterFloat({"gain10", 1}, "g10", 0.0f, 1.0f, 0.0f));
    processor.addParameter(new juce::AudioParameterFloat({"gain2", 1}, "g2", 0.0f, 1.0f, 0.0f));
    processor.addParameter(new juce::AudioParameterFloat({"Gain3", 1}, "g3", 0.0f, 1.0f, 0.0f));
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>("group", "Group", "|");
    group->addChild(
        std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"gain1", 1}, "g1", 0.0f, 1.0f, 0.0f));
    processor.addParameterGroup(std::move(group));

    auto& state = processor.canvasState;
    state.refreshParameterLookup();

    EXPECT_EQ(state.getParameterNames(), juce::StringArray({"gain1", "gain2", "Gain3", "gain10"}));

    std::vector<int> ids;
    EXPECT_EQ(menuTexts(state.createParameterMenu(), &ids),
              (std::vector<juce::String>{"gain2", "Gain3", "gain10"}));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

TEST(CanvasProcessorState, PlayHeadValuesAreStoredAsReportedAndPublishedAsProperties)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    FakePlayHead playHead;

    // Nothing reported: everything stays at zero and false.
    state.updatePlayheadInformation(nullptr);
    state.updatePlayheadInformation(&playHead);
    state.publishPlayheadProperties();
    EXPECT_EQ((double)playheadProperty(state, "bpm"), 0.0);
    EXPECT_EQ((int)playheadProperty(state, "timeSigNumerator"), 0);
    EXPECT_FALSE((bool)playheadProperty(state, "isPlaying"));

    juce::AudioPlayHead::PositionInfo full;
    full.setBpm(90.0);
    full.setTimeInSeconds(12.5);
    full.setPpqPosition(6.0);
    full.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
    full.setIsPlaying(true);
    full.setIsRecording(true);
    playHead.position = full;
    state.updatePlayheadInformation(&playHead);
    state.publishPlayheadProperties();

    EXPECT_EQ((double)playheadProperty(state, "bpm"), 90.0);
    EXPECT_EQ((double)playheadProperty(state, "timeInSeconds"), 12.5);
    EXPECT_EQ((double)playheadProperty(state, "timeInBars"), 1.5) << "quarter notes / 4, even in 3/4";
    EXPECT_EQ((int)playheadProperty(state, "timeSigNumerator"), 3);
    EXPECT_EQ((int)playheadProperty(state, "timeSigDenominator"), 4);
    EXPECT_TRUE((bool)playheadProperty(state, "isPlaying"));
    EXPECT_TRUE((bool)playheadProperty(state, "isRecording"));

    // A host that reports only the tempo changes only the tempo (and the transport flags it did not set).
    PropertyChangeCounter counter;
    auto published = state.getPropertyRoot().getChildWithName("playhead");
    published.addListener(&counter);

    juce::AudioPlayHead::PositionInfo tempoOnly;
    tempoOnly.setBpm(120.0);
    tempoOnly.setIsPlaying(true);
    tempoOnly.setIsRecording(true);
    playHead.position = tempoOnly;
    state.updatePlayheadInformation(&playHead);
    state.publishPlayheadProperties();

    EXPECT_EQ(counter.changed, juce::StringArray({"bpm"}));
    EXPECT_EQ((double)playheadProperty(state, "timeInSeconds"), 12.5);
    EXPECT_EQ((int)playheadProperty(state, "timeSigNumerator"), 3);

    // Publishing unchanged values notifies nobody.
    counter.changed.clear();
    state.publishPlayheadProperties();
    EXPECT_TRUE(counter.changed.isEmpty());

    published.removeListener(&counter);
}

// Only an editor shows the play head: the properties are published while a rate is set and an editor of the
// processor exists, at once when one opens, and not after the last one has gone.
TEST(CanvasProcessorState, PublishesPlayHeadOnlyWhileARateIsSetAndAnEditorExists)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    FakePlayHead playHead;
    juce::AudioPlayHead::PositionInfo position;
    auto playAt = [&](double bpm)
    {
        position.setBpm(bpm);
        playHead.position = position;
        state.updatePlayheadInformation(&playHead);
    };

    playAt(100.0);
    state.setPlayheadUpdateFrequency(60);
    guikit_test::pumpMessagesFor(50);
    EXPECT_FALSE(state.isPublishingPlayhead());
    EXPECT_NE((double)playheadProperty(state, "bpm"), 100.0) << "no editor, nothing published";

    auto first = std::make_unique<juce::Component>();
    auto second = std::make_unique<juce::Component>();
    state.watchEditor(*first);
    EXPECT_TRUE(state.isPublishingPlayhead());
    EXPECT_EQ((double)playheadProperty(state, "bpm"), 100.0) << "published as the editor opens";

    state.watchEditor(*second);
    playAt(120.0);
    EXPECT_TRUE(
        guikit_test::pumpMessagesUntil([&] { return (double)playheadProperty(state, "bpm") == 120.0; }));

    first.reset();
    EXPECT_TRUE(state.isPublishingPlayhead()) << "one editor is still open";
    second.reset();
    EXPECT_FALSE(state.isPublishingPlayhead());

    // A rate of 0 stops publishing even with an editor.
    auto third = std::make_unique<juce::Component>();
    state.watchEditor(*third);
    state.setPlayheadUpdateFrequency(0);
    EXPECT_FALSE(state.isPublishingPlayhead());
    guikit_test::pumpMessagesFor(30); // let a tick that was already due go by
    playAt(140.0);
    guikit_test::pumpMessagesFor(100);
    EXPECT_EQ((double)playheadProperty(state, "bpm"), 120.0);
}

TEST(CanvasProcessorState, StateRoundTripsWithParameterValuesInTheirOwnRange)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    processor.cutoff->setValueNotifyingHost(processor.cutoff->convertTo0to1(2.5f));
    processor.mode->setValueNotifyingHost(processor.mode->convertTo0to1(2.0f));
    state.setLastEditorSize(640, 480);
    state.getPropertyAsValue("misc:value-1") = 3;

    juce::MemoryBlock saved;
    state.getStateInformation(saved);

    const auto tree = state.getStateTree();
    const auto cutoffEntry = tree.getChildWithProperty("id", "cutoff");
    ASSERT_TRUE(cutoffEntry.isValid());
    EXPECT_EQ(cutoffEntry.getType().toString(), "PARAM");
    EXPECT_TRUE(cutoffEntry["value"].isDouble());
    EXPECT_DOUBLE_EQ((double)cutoffEntry["value"], 2.5);

    // Saving again updates the entries in place.
    const int childrenAfterFirstSave = tree.getNumChildren();
    state.getStateInformation(saved);
    EXPECT_EQ(tree.getNumChildren(), childrenAfterFirstSave);

    processor.cutoff->setValueNotifyingHost(0.9f);
    processor.mode->setValueNotifyingHost(0.0f);
    state.setLastEditorSize(100, 100);
    state.getPropertyAsValue("misc:value-1") = 0;

    processor.setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_FLOAT_EQ(processor.cutoff->get(), 2.5f);
    EXPECT_EQ(processor.mode->getIndex(), 2);
    EXPECT_EQ((int)state.getPropertyAsValue("misc:value-1").getValue(), 3);
    int width = 0, height = 0;
    ASSERT_TRUE(state.getLastEditorSize(width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(processor.restores, 1);

    // The restored state of a second processor gives the same values.
    TestProcessor other;
    other.setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_FLOAT_EQ(other.cutoff->get(), 2.5f);
    EXPECT_EQ(other.mode->getIndex(), 2);
}

TEST(CanvasProcessorState, SavingWritesIntoAnyChildCarryingTheId)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    juce::ValueTree foreign("Other");
    foreign.setProperty("id", "gain", nullptr);
    state.getStateTree().appendChild(foreign, nullptr);

    juce::MemoryBlock saved;
    state.getStateInformation(saved);

    EXPECT_DOUBLE_EQ((double)foreign["value"], 0.5);
    int gainEntries = 0;

    for (const auto& child : state.getStateTree())
        gainEntries += child["id"].toString() == "gain" ? 1 : 0;

    EXPECT_EQ(gainEntries, 1);
}

TEST(CanvasProcessorState, BlobsThatAreNotItsStateAreIgnored)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    state.getPropertyAsValue("keep") = 1;
    processor.gain->setValueNotifyingHost(0.3f);

    juce::ValueTree other("Parameters");
    juce::ValueTree param("PARAM");
    param.setProperty("id", "gain", nullptr);
    param.setProperty("value", 0.9, nullptr);
    other.appendChild(param, nullptr);
    juce::MemoryOutputStream stream;
    other.writeToStream(stream);

    const auto before = state.getStateTree().toXmlString();
    processor.setStateInformation(stream.getData(), (int)stream.getDataSize());
    processor.setStateInformation(nullptr, 0);

    EXPECT_EQ(state.getStateTree().toXmlString(), before);
    EXPECT_FLOAT_EQ(processor.gain->get(), 0.3f);
}

// A damaged project hands the kit's state reader trees nested 100,000 deep (its reader recurses once per
// level) or claiming more children than there are bytes (it reserves room for them): both are ignored.
TEST(CanvasProcessorState, DeepOrOverclaimingBlobsAreIgnored)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    processor.gain->setValueNotifyingHost(0.3f);
    const auto type = state.getStateTree().getType().toString();

    juce::MemoryOutputStream deep;
    for (int i = 0; i < 100000; ++i)
    {
        deep.writeString(type);
        deep.writeCompressedInt(0);
        deep.writeCompressedInt(1);
    }
    juce::MemoryOutputStream overclaiming;
    overclaiming.writeString(type);
    overclaiming.writeCompressedInt(0);
    overclaiming.writeCompressedInt(0x40000000);

    const auto before = state.getStateTree().toXmlString();
    for (const auto* blob : {&deep, &overclaiming})
    {
        processor.setStateInformation(blob->getData(), (int)blob->getDataSize());
        EXPECT_EQ(state.getStateTree().toXmlString(), before);
        EXPECT_FLOAT_EQ(processor.gain->get(), 0.3f);
    }
}

namespace
{
class SizedEditor : public juce::AudioProcessorEditor
{
public:
    explicit SizedEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) { setSize(200, 100); }
};
} // namespace

TEST(CanvasProcessorState, RestoringResizesAStillOpenEditorLater)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    state.setLastEditorSize(640, 480);
    juce::MemoryBlock saved;
    state.getStateInformation(saved);

    SizedEditor editor(processor);
    state.setStateInformation(saved.getData(), (int)saved.getSize(), &editor);
    EXPECT_EQ(editor.getWidth(), 200);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return editor.getWidth() == 640; }));
    EXPECT_EQ(editor.getHeight(), 480);

    // An editor closed before the posted call runs is left alone.
    auto closing = std::make_unique<SizedEditor>(processor);
    state.setStateInformation(saved.getData(), (int)saved.getSize(), closing.get());
    closing.reset();
    guikit_test::pumpMessagesFor(20);
}

namespace
{
/** The short messages of a block, as "position:byte byte byte". */
std::vector<juce::String> shortMessages(const juce::MidiBuffer& buffer)
{
    std::vector<juce::String> messages;

    for (const auto metadata : buffer)
    {
        juce::String text(metadata.samplePosition);
        text << ":" << juce::String::toHexString(metadata.data, metadata.numBytes);
        messages.push_back(text);
    }

    return messages;
}

std::vector<juce::String> block(fenwood::CanvasProcessorState& state, juce::MidiBuffer hostMidi = {})
{
    state.processMidiBuffer(hostMidi, 64, true);
    return shortMessages(hostMidi);
}
} // namespace

TEST(CanvasProcessorState, KeyboardStateSeesAndAddsNotes)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    auto& keys = state.getKeyboardState();
    using Messages = std::vector<juce::String>;

    // The host's notes reach the keys on the message thread, and do not come back from there.
    juce::MidiBuffer hostMidi;
    hostMidi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 3);
    hostMidi.addEvent(juce::MidiMessage::noteOn(2, 41, 0.5f), 5);
    EXPECT_EQ(block(state, hostMidi), (Messages{"3:90 28 40", "5:91 29 40"}));
    EXPECT_FALSE(keys.isNoteOn(1, 40));
    state.showHostNotes();
    EXPECT_TRUE(keys.isNoteOn(1, 40));
    EXPECT_TRUE(keys.isNoteOn(2, 41));
    EXPECT_FALSE(keys.isNoteOn(1, 41));
    EXPECT_EQ(block(state), Messages{});

    // A note played on the keyboard is in the next block, with its velocity and channel, after the host's.
    keys.noteOn(1, 72, 1.0f);
    hostMidi.clear();
    hostMidi.addEvent(juce::MidiMessage::noteOff(1, 40), 0);
    EXPECT_EQ(block(state, hostMidi), (Messages{"0:80 28 00", "0:90 48 7f"}));
    keys.noteOn(3, 73, 0.5f);
    keys.noteOff(3, 73, 0.7f);
    keys.noteOff(3, 73, 0.7f); // no longer on: nothing
    // (Their places in the block follow the milliseconds between them.)
    const auto played = block(state);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], "0:92 49 40");
    EXPECT_TRUE(played[1].endsWith(":82 49 00")) << played[1];

    // The host's note-off and all-notes-off put out its keys; the keyboard's own note stays.
    state.showHostNotes();
    EXPECT_FALSE(keys.isNoteOn(1, 40));
    EXPECT_TRUE(keys.isNoteOn(1, 72));
    hostMidi.clear();
    hostMidi.addEvent(juce::MidiMessage::allNotesOff(2), 1);
    hostMidi.addEvent(juce::MidiMessage::noteOn(1, 50, 0.5f), 2);
    hostMidi.addEvent(juce::MidiMessage::noteOn(1, 50, 0.0f), 4); // a note-on of velocity 0 ends it
    block(state, hostMidi);
    state.showHostNotes();
    EXPECT_FALSE(keys.isNoteOn(2, 41));
    EXPECT_FALSE(keys.isNoteOn(1, 50));
    EXPECT_TRUE(keys.isNoteOn(1, 72));

    // All notes off on the keyboard ends its held notes.
    keys.allNotesOff(0);
    EXPECT_EQ(block(state), (Messages{"0:80 48 00"}));

    // Notes that are not injected are dropped, not kept for a later block.
    keys.noteOn(1, 60, 1.0f);
    juce::MidiBuffer none;
    state.processMidiBuffer(none, 64, false);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(block(state), Messages{});
}

TEST(CanvasProcessorState, AnOpenEditorShowsTheHostsNotes)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    juce::MidiBuffer hostMidi;
    hostMidi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 0);
    block(state, hostMidi);

    // Shown as the editor opens, and then at its frames.
    auto editor = std::make_unique<juce::Component>();
    state.watchEditor(*editor);
    EXPECT_TRUE(state.getKeyboardState().isNoteOn(1, 40));

    hostMidi.clear();
    hostMidi.addEvent(juce::MidiMessage::noteOff(1, 40), 0);
    block(state, hostMidi);
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return !state.getKeyboardState().isNoteOn(1, 40); }));
}

TEST(CanvasProcessorState, AQueueThatOverflowedShowsWhatTheHostHolds)
{
    TestProcessor processor;
    auto& state = processor.canvasState;
    auto& keys = state.getKeyboardState();
    keys.noteOn(1, 110, 1.0f); // held on the keyboard itself

    // Note 120 on, then more host notes than the queue holds: the last note-offs, 120's among them, are lost.
    juce::MidiBuffer hostMidi;
    hostMidi.addEvent(juce::MidiMessage::noteOn(1, 120, 1.0f), 0);
    block(state, hostMidi);
    const int events = (fenwood::KeyboardNoteBridge::capacity / 50 + 2) * 50;

    for (int k = 0; k < events; k += 50)
    {
        hostMidi.clear();
        for (int i = k; i < k + 50; ++i)
            hostMidi.addEvent((i / 100) % 2 == 0 ? juce::MidiMessage::noteOn(1, i % 100, 1.0f)
                                                 : juce::MidiMessage::noteOff(1, i % 100),
                              0);
        block(state, hostMidi);
    }

    hostMidi.clear();
    hostMidi.addEvent(juce::MidiMessage::noteOff(1, 120), 0);
    block(state, hostMidi);

    state.showHostNotes();
    for (int note = 0; note < 100; ++note)
    {
        const int last = (events - 1 - note) / 100 * 100 + note; // the last event of the note
        EXPECT_EQ(keys.isNoteOn(1, note), (last / 100) % 2 == 0) << note;
    }
    EXPECT_TRUE(keys.isNoteOn(1, 110));
    EXPECT_FALSE(keys.isNoteOn(1, 120));
}

TEST(CanvasProcessorState, ABlockRunsWhileTheKeyboardStateIsHeld)
{
    // The keyboard state holds its lock while it tells its listeners of a note played on it: a block that
    // waited for that lock would wait here until the listener gives up.
    struct HoldingListener : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn(juce::MidiKeyboardState*, int, int note, float) override
        {
            if (note != 73)
                return;
            audio = std::thread(
                [this]
                {
                    messages = block(*state, hostMidi);
                    done.signal();
                });
            blockRan = done.wait(30000);
        }
        void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}

        fenwood::CanvasProcessorState* state = nullptr;
        juce::MidiBuffer hostMidi;
        std::vector<juce::String> messages;
        juce::WaitableEvent done;
        std::thread audio;
        bool blockRan = false;
    };

    TestProcessor processor;
    auto& state = processor.canvasState;
    HoldingListener holding;
    holding.state = &state;
    holding.hostMidi.addEvent(juce::MidiMessage::noteOn(1, 40, 0.5f), 7);
    state.getKeyboardState().addListener(&holding);

    state.getKeyboardState().noteOn(1, 72, 1.0f);
    state.getKeyboardState().noteOn(1, 73, 1.0f); // the block runs while this one holds the state
    holding.audio.join();
    state.getKeyboardState().removeListener(&holding);

    EXPECT_TRUE(holding.blockRan);
    // The notes still arrive: the keyboard's in the block (72 was played before the block began; 73 in it or
    // in the next, as the listeners were told in turn) and the host's on the keys.
    const auto& first = holding.messages;
    EXPECT_EQ(std::count(first.begin(), first.end(), "0:90 48 7f"), 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), "7:90 28 40"), 1);
    auto played = first;
    const auto next = block(state);
    played.insert(played.end(), next.begin(), next.end());
    EXPECT_EQ(std::count(played.begin(), played.end(), "0:90 49 7f"), 1);
    state.showHostNotes();
    EXPECT_TRUE(state.getKeyboardState().isNoteOn(1, 40));
}

TEST(AtomicValueAttachment, MirrorsThePropertyConvertedLikeAVar)
{
    fenwood::CanvasGUIState state;

    fenwood::AtomicValueAttachment<bool> fromText, fromNumber;
    state.getPropertyAsValue("misc:text") = "1";
    state.getPropertyAsValue("misc:number") = 2;
    fromText.attachToValue(state.getPropertyAsValue("misc:text"));
    fromNumber.attachToValue(state.getPropertyAsValue("misc:number"));
    EXPECT_TRUE(fromText.get());
    EXPECT_TRUE(fromNumber.get());

    fenwood::AtomicValueAttachment<int> fromVoid;
    fromVoid.attachToValue(state.getPropertyAsValue("misc:void"));
    EXPECT_EQ(fromVoid.get(), 0);

    state.getPropertyAsValue("misc:void") = 7;
    EXPECT_TRUE(guikit_test::pumpMessagesUntil([&] { return fromVoid.get() == 7; }));
}
