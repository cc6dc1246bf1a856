/*
 * Puts the question about a missing sample through a real juce::AlertWindow on the display. A slot
 * node with a path but empty data is restored, messages are pumped until the box is on the
 * desktop, then its text is checked and one of its buttons is clicked. Either answer must leave
 * the state without the node and the manager's fields cleared. Both rounds share one manager and
 * one state tree, so each puts its own node in first.
 */
#include "SampleTestSupport.h"

#include "guikit/GuikitTestSupport.h"
#include "guikit/SettingsFolder.h"
#include "samples/SampleManager.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::AlertWindow* findOpenBox()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            return box;
    return nullptr;
}

// Searches depth first: a child is tested before its own children, and the first match ends the
// search. The result is null when nothing below the parent matches.
template <typename Type>
Type* findChild(juce::Component& parent, std::function<bool(Type&)> matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child))
            if (matches(*typed))
                return typed;
        if (auto* deeper = findChild<Type>(*child, matches))
            return deeper;
    }
    return nullptr;
}
} // namespace

// The box the user sees when a stored sample is nowhere to be found: the real one, on the display.
TEST(FileMissingBox, OpensWithItsTextAndEitherAnswerClearsTheSlot)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

    // Xvfb has no window manager: Xlib's default handler would end the process on the first missing atom.
    guikit_test::tolerateXErrors();

    samples_test::StateHolder holder;
    juce::AudioBuffer<float> buffer;
    samples_test::RecordingReader reader;
    // No folder: the chooser that "Yes" opens stays shut, so only the box is on screen.
    Harnwick::SampleManager manager("sample1", samples_test::freshFolder("box").getChildFile("absent"),
                                    "Samples", holder.state.state, reader, buffer);

    const juce::String stored = "C:\\Users\\bob\\AppData\\Local\\Velkor\\Gorvanth\\Samples\\gone.wav";
    // The box must name the part of the stored path from Samples on, placed below this machine's
    // settings folder, and not the stored Windows path.
    const auto local = fenwood::getSettingsFolder().getChildFile("Samples").getChildFile("gone.wav");
    const juce::String message = "Unable to find the file: \r\n \r\n" + local.getFullPathName() +
                                 "\r\n \r\n Manually locate this file?";

    for (const juce::String answer : {"No", "Yes"})
    {
        SCOPED_TRACE(answer.toStdString());
        // removeChild does nothing when the tree has no such node, so this line suits a first
        // round and a later one alike.
        holder.state.state.removeChild(holder.state.state.getChildWithName("sample1"), nullptr);
        holder.state.state.appendChild(juce::ValueTree("sample1", {{"path", stored},
                                                                   {"numChannels", 1},
                                                                   {"numSamples", 40},
                                                                   {"sampleRate", 44100},
                                                                   {"base64Data", ""}}),
                                       nullptr);
        manager.deSerializeSample();

        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return (box = findOpenBox()) != nullptr; }));
        EXPECT_EQ(box->getName(), "File Missing");
        EXPECT_TRUE(box->isVisible());
        auto* text = findChild<juce::Label>(*box, [](juce::Label&) { return true; });
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getText(), "File Missing. " + message);
        EXPECT_EQ(manager.path.toString(), stored); // nothing changes before the answer

        if (answer == "No")
        {
            const auto picture = box->createComponentSnapshot(box->getLocalBounds());
            juce::FileOutputStream out(juce::File::getSpecialLocation(juce::File::tempDirectory)
                                           .getChildFile("gorvanth-file-missing.png"));
            if (out.openedOk())
            {
                // A juce::FileOutputStream opens an existing file at its end. Without going back
                // to 0 and truncating, a second run would append its picture to the old one.
                out.setPosition(0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream(picture, out);
            }
        }

        auto* button = findChild<juce::TextButton>(*box, [&](juce::TextButton& b)
                                                   { return b.getButtonText() == answer; });
        ASSERT_NE(button, nullptr);
        // triggerClick only posts the click, so the box closes while messages are pumped. The
        // pointers to the box and its children are not used after this.
        button->triggerClick();
        ASSERT_TRUE(test_support::pumpMessagesUntil([&] { return findOpenBox() == nullptr; }));
        EXPECT_FALSE(holder.state.state.getChildWithName("sample1").isValid());
        EXPECT_TRUE(manager.path.toString().isEmpty());
        EXPECT_EQ(manager.numSamples, 0);
        EXPECT_EQ(manager.currentId, -1);
    }
}
