// Dragging the sequence out as a MIDI file: the name, the file's content, the box and the drag itself.

#include "SequenceTestSupport.h"
#include "sequence/DragToExportMidiComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "guikit/GuikitTestSupport.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

using namespace sequence_test;

namespace
{
/** The export box, counting the external drags it starts. */
struct ExportBox : Harnwick::DragToExportMidiComponent
{
    // Records the dragged files before anything else, so a test can count drags and compare paths
    // even when nothing reaches the window system. With callSystem false it reports success at
    // once, which lets the gesture tests run without a display.
    bool startExternalDrag(const juce::StringArray& files) override
    {
        draggedFiles.push_back(files);

        if (!callSystem)
            return true;

        // The qualified name calls the base class version; an unqualified call would come back to
        // this override and recurse without end.
        const auto started = DragToExportMidiComponent::startExternalDrag(files);
        startedBySystem += started ? 1 : 0;
        return started;
    }

    bool callSystem = false;
    std::vector<juce::StringArray> draggedFiles;
    int startedBySystem = 0;
};

// Lists files of any extension directly inside the export folder, so a leftover file beside the
// .mid would also be counted by the tests that expect one file or none.
juce::Array<juce::File> exportedFiles()
{
    return Harnwick::DragToExportMidiComponent::getExportFolder().findChildFiles(juce::File::findFiles, false,
                                                                                 "*");
}

void clearExports()
{
    // Removes the folder itself as well as its files, so the export that follows has to create it
    // again.
    Harnwick::DragToExportMidiComponent::getExportFolder().deleteRecursively();
}

/** A model with a chord, a shifted note-off and a note on another channel. */
void fill(Harnwick::MidiState& state)
{
    // This note ends 0.00025 beats before beat 2, as notes do after an import. At 960 ticks per
    // quarter 1.99975 becomes 1919.76, which rounds to tick 1920, the same tick as the start of
    // note 67.
    addNote(state.sequence, 60, 0.0, 1.99975, 100);
    addNote(state.sequence, 64, 0.0, 1.0, 80);
    addNote(state.sequence, 67, 2.0, 3.5, 127);
    state.sequence.addEvent(juce::MidiMessage::noteOn(5, 36, (juce::uint8)64).withTimeStamp(0.125));
    state.sequence.addEvent(juce::MidiMessage::noteOff(5, 36).withTimeStamp(0.25));
    // Adding events does not link a note-on to its note-off; the pairs exist only after this call,
    // which therefore comes after the last addEvent.
    state.sequence.updateMatchedPairs();
}

// Returns the first tempo in track 0 as whole microseconds per quarter note, or -1 when the track
// has none. JUCE gives the tempo in seconds as a floating-point number, so it is rounded, not
// truncated. The file must have a track 0; the callers assert the track count first.
int tempoOf(const juce::MidiFile& file)
{
    const auto* track = file.getTrack(0);

    for (const auto* holder : *track)
        if (holder->message.isTempoMetaEvent())
            return (int)std::lround(holder->message.getTempoSecondsPerQuarterNote() * 1.0e6);

    return -1;
}
} // namespace

TEST(MidiExport, FileNameFromLocalTime)
{
    using Box = Harnwick::DragToExportMidiComponent;
    // Months in juce::Time count from 0, so 2 is March, and the last argument asks for local time.
    // The three cases cover the edges of the 12-hour clock: hour 0 reads 12 AM, hour 13 reads 1 PM
    // without a leading zero, and hour 12 stays 12 PM.
    EXPECT_EQ(Box::makeExportFileName(juce::Time(2024, 2, 5, 0, 5, 9, 0, true)),
              "Gorvanth Midi Export 2024 Mar 05 at 12.05.09 AM.mid");
    EXPECT_EQ(Box::makeExportFileName(juce::Time(2024, 2, 5, 13, 0, 0, 0, true)),
              "Gorvanth Midi Export 2024 Mar 05 at 1.00.00 PM.mid");
    EXPECT_EQ(Box::makeExportFileName(juce::Time(2024, 11, 31, 12, 59, 59, 0, true)),
              "Gorvanth Midi Export 2024 Dec 31 at 12.59.59 PM.mid");
    // The tests here delete the export folder recursively, so it has to lie inside the test home
    // and not among a user's own files.
    EXPECT_TRUE(Box::getExportFolder().isAChildOf(test_support::getTestHome()));
    EXPECT_EQ(Box::getExportFolder().getFileName(), "Midi Exports");
}

TEST(MidiExport, TempoAndTimeSignatureComeFromTheModel)
{
    // The expected values are 60,000,000 / bpm as whole microseconds: 140 gives 428571.43, hence
    // 428571, and 90.5 gives 662983.43, hence 662983.
    for (const auto& [bpm, microseconds] :
         std::vector<std::pair<double, int>>{{120.0, 500000}, {140.0, 428571}, {90.5, 662983}})
    {
        Model model;
        model.state.bpm = bpm;
        model.state.timeSignatureNumerator = 7;
        model.state.timeSignatureDenominator = 8;
        ExportBox box;
        box.midiState = &model.state;

        // Even with an empty argument there are two tracks: track 0 carries the tempo and time
        // signature, track 1 the notes.
        const auto file = box.writeMidiFile({});
        ASSERT_EQ(file.getNumTracks(), 2);
        EXPECT_EQ(tempoOf(file), microseconds) << bpm;

        // Starting from 0 makes the checks below fail if track 0 holds no time signature event at
        // all.
        int numerator = 0, denominator = 0;
        for (const auto* holder : *file.getTrack(0))
            if (holder->message.isTimeSignatureMetaEvent())
                holder->message.getTimeSignatureInfo(numerator, denominator);
        EXPECT_EQ(numerator, 7);
        EXPECT_EQ(denominator, 8);
    }
}

TEST(MidiExport, WrittenFileReadsBackWithTheSameNotes)
{
    clearExports();
    Model model;
    fill(model.state);
    ExportBox box;
    box.midiState = &model.state;

    const auto file = box.exportSequence();
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(file.getParentDirectory(), Harnwick::DragToExportMidiComponent::getExportFolder());

    juce::FileInputStream in(file);
    juce::MidiFile read;
    int type = -1;
    ASSERT_TRUE(read.readFrom(in, true, &type));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(read.getTimeFormat(), 960);
    ASSERT_EQ(read.getNumTracks(), 2);
    EXPECT_EQ(tempoOf(read), 500000);

    // Only note events are collected, because the track read back also holds meta events such as
    // its end marker, which the model's sequence does not have.
    std::vector<Event> written;
    for (const auto* holder : *read.getTrack(1))
        if (holder->message.isNoteOnOrOff())
            written.push_back({holder->message.isNoteOn(), holder->message.getNoteNumber(),
                               holder->message.getChannel(), holder->message.getTimeStamp()});

    // The model counts in beats and the file in whole ticks, so each expected time is the beat
    // times 960, rounded: 0.125 becomes 120 and 3.5 becomes 3360.
    std::vector<Event> expected;
    for (const auto* holder : model.state.sequence)
        expected.push_back({holder->message.isNoteOn(), holder->message.getNoteNumber(),
                            holder->message.getChannel(),
                            (double)juce::roundToInt(holder->message.getTimeStamp() * 960.0)});

    // Both lists are put into one order because events on the same tick may be stored either way
    // round. Notes 60 and 64 both start at tick 0, and the end of 60 shares tick 1920 with the
    // start of 67. Ties on time and note put the note-off first.
    auto byTimeThenNote = [](const Event& a, const Event& b)
    { return a.time != b.time ? a.time < b.time : (a.note != b.note ? a.note < b.note : a.on < b.on); };
    std::sort(written.begin(), written.end(), byTimeThenNote);
    std::sort(expected.begin(), expected.end(), byTimeThenNote);
    EXPECT_EQ(written, expected);
}

TEST(MidiExport, ASecondExportWithinTheSameSecondReplacesTheFile)
{
    Model model;
    fill(model.state);
    ExportBox box;
    box.midiState = &model.state;

    juce::File first, second;
    // The file name is only precise to the second, so two exports share a name only when they run
    // within the same one. Comparing the two files compares their paths, and the loop tries again
    // until they match.
    do
    {
        clearExports(); // a try that straddled a second boundary left two files
        first = box.exportSequence();
        second = box.exportSequence();
    } while (first != second); // a second boundary fell between them

    EXPECT_EQ(exportedFiles().size(), 1);

    // Reading the file back shows that the second export replaced the content; notes appended to
    // the first file, or a cut file, would not pass together with the single-file count above.
    juce::FileInputStream in(second);
    juce::MidiFile read;
    EXPECT_TRUE(read.readFrom(in));
    EXPECT_EQ(read.getNumTracks(), 2);
}

// An export that stops part way (a full disk; here a size limit) leaves no file, empty or cut, and nothing
// beside it; with room again the whole file is written.
TEST(MidiExport, AnExportThatFailsPartWayLeavesNoFile)
{
    Model model;
    fill(model.state);
    ExportBox box;
    box.midiState = &model.state;
    clearExports();
    const auto whole = box.exportSequence();
    ASSERT_NE(whole, juce::File());
    const auto size = whole.getSize();
    // With more than 2 bytes, half the size is at least 1 and still less than the whole, so the
    // two limits below test different failures: nothing written, and a file begun but not
    // finished.
    ASSERT_GT(size, 2);

    for (const rlim_t limit : {rlim_t(0), rlim_t(size / 2)})
    {
        SCOPED_TRACE(limit);
        clearExports();
        {
            // The limit lives in its own block so that it covers the export alone and has ended
            // before the folder is inspected.
            test_support::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isHeld());
            EXPECT_EQ(box.exportSequence(), juce::File());
        }
        EXPECT_TRUE(exportedFiles().isEmpty()) << exportedFiles()[0].getFileName() << " "
                                               << exportedFiles()[0].getSize() << " bytes";
    }

    const auto again = box.exportSequence();
    ASSERT_NE(again, juce::File());
    EXPECT_EQ(again.getSize(), size);
}

TEST(MidiExport, WithoutASequenceNothingIsWrittenOrDragged)
{
    clearExports();
    ExportBox box;
    box.setSize(40, 20);
    EXPECT_EQ(box.exportSequence(), juce::File());

    // A mouse event built by hand, pressed at (5, 5) and now at (10, 10). The same event serves
    // for press, drag and release, since without a model the outcome must be the same at each of
    // them.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent drag(
        source, {10.0f, 10.0f}, juce::ModifierKeys::leftButtonModifier,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &box, &box, juce::Time::getCurrentTime(), {5.0f, 5.0f},
        juce::Time::getCurrentTime(), 1, false);
    box.mouseDown(drag);
    box.mouseDrag(drag);
    box.mouseUp(drag);

    EXPECT_TRUE(box.draggedFiles.empty());
    EXPECT_TRUE(exportedFiles().isEmpty());
}

TEST(MidiExport, OneExportPerGestureAndNoDragAfterAFailedWrite)
{
    Model model;
    fill(model.state);
    ExportBox box;
    box.midiState = &model.state;
    box.setSize(40, 20);

    // Plays one whole gesture without a window: step 0 presses, steps 1 to drags move, and step
    // drags + 1 releases. For gesture(5) that is seven events, moving 3 pixels right each time
    // from x 10 to x 28.
    auto gesture = [&](int drags)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        for (int step = 0; step <= drags + 1; ++step)
        {
            const juce::Point<float> at{10.0f + 3.0f * (float)step, 10.0f};
            const juce::MouseEvent e(
                source, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &box, &box,
                juce::Time::getCurrentTime(), {10.0f, 10.0f}, juce::Time::getCurrentTime(), 1, false);
            if (step == 0)
                box.mouseDown(e);
            else if (step <= drags)
                box.mouseDrag(e);
            else
                box.mouseUp(e);
        }
    };

    // Every drag event of one gesture: one file, one drag; the next gesture exports again.
    clearExports();
    gesture(5);
    ASSERT_EQ(box.draggedFiles.size(), 1u);
    EXPECT_EQ(exportedFiles().size(), 1);
    // The file count is not checked again here: the second export replaces the first file if it
    // falls within the same second and adds another if not.
    gesture(3);
    EXPECT_EQ(box.draggedFiles.size(), 2u);

    // A file stands where the export folder belongs: nothing can be written, so nothing is dragged.
    clearExports();
    const auto folder = Harnwick::DragToExportMidiComponent::getExportFolder();
    ASSERT_TRUE(folder.replaceWithText("in the way"));
    box.draggedFiles.clear();
    gesture(2);
    EXPECT_TRUE(box.draggedFiles.empty());
    EXPECT_EQ(box.exportSequence(), juce::File());
    // The failed export must leave the obstructing file alone. It is deleted afterwards so that
    // later tests can create the folder.
    EXPECT_TRUE(folder.existsAsFile());
    folder.deleteFile();
}

TEST(MidiExport, BoxIsGreenAllOver)
{
    ExportBox box;
    box.setSize(37, 23);
    const auto image = box.createComponentSnapshot(box.getLocalBounds(), false, 1.0f);
    ASSERT_EQ(image.getWidth(), 37);

    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    // Counting the wrong pixels gives one failure with a total, where a check per pixel could
    // report up to 37 x 23 = 851 of them.
    int other = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            other += pixels.getPixelColour(x, y).getARGB() != 0xff008000 ? 1 : 0;
    EXPECT_EQ(other, 0);

    // Kept in the test's working folder for a person to look at.
    const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile("export-box.png");
    // A juce::FileOutputStream on an existing file continues at its end, so the old picture has to
    // go first.
    shot.deleteFile();
    juce::FileOutputStream out(shot);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

TEST(MidiExport, OneRealDragWritesOneFileAndStartsOneExternalDrag)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    guikit_test::tolerateXErrors();
    clearExports();

    Model model;
    fill(model.state);
    ExportBox box;
    box.callSystem = true;
    box.midiState = &model.state;
    box.setSize(120, 60);
    box.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    box.setTopLeftPosition(40, 40);
    box.setVisible(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return box.getPeer() != nullptr && box.isShowing(); }));
    pumpMessagesFor(100);

    auto* peer = box.getPeer();
    // Sends one mouse event through the window's peer, the way the system delivers them, then runs
    // the message loop for 20 ms so that it is handled before the next. The global modifiers are
    // set too, because code may ask JUCE for the current button state instead of reading the
    // event.
    auto send = [&](juce::Point<float> position, bool held)
    {
        const auto modifiers =
            held ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = modifiers;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pumpMessagesFor(20);
    };

    // A move without a button comes first, then the press at (30, 30), eight moves ending at (78,
    // 46) and the release at (90, 50).
    const juce::Point<float> from{30.0f, 30.0f};
    send(from, false);
    send(from, true);
    for (int step = 1; step <= 8; ++step)
        send(from + juce::Point<float>(6.0f * (float)step, 2.0f * (float)step), true);
    send(from + juce::Point<float>(60.0f, 20.0f), false);
    // The modifiers are global, so they are cleared to keep a held button from leaking into later
    // tests.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

    // Eight moves with the button held must still give a single drag, and the checks below tie its
    // path to the one file on disk.
    ASSERT_EQ(box.draggedFiles.size(), 1u);
    EXPECT_EQ(box.startedBySystem, 1);
    const auto files = exportedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(box.draggedFiles[0], juce::StringArray(files[0].getFullPathName()));

    box.removeFromDesktop();
}
