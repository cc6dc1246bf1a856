/*
 * Provides the set-up shared by the editor tests: a generator on its own state tree, undo manager
 * and output table, and an editor bound to that generator. A test fills in segments, makes an
 * editor, changes its settings and then calls render to get an image whose pixels it can examine.
 * The editor works with a plain pointer to the generator, so it has to go first at the end.
 */
#pragma once

#include "envelopes/editor/EnvelopeEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Harnwick::EnvelopeEditor;
using Harnwick::EnvelopeGenerator;

namespace envelope_editor_test
{

// Segments with a curve of 0. Times come first here, while EnvelopeSegment takes the values first.
inline EnvelopeSegment seg(float start, float length, float initial, float final)
{
    return EnvelopeSegment{initial, final, length, start, 0.0f};
}

/** A generator on a "Parameters" tree and an editor of the given size bound to it, with its colours set
    apart: curve blue, nodes red, the marker white. */
class EditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        generator = std::make_unique<EnvelopeGenerator>(state, &undo, "envBuffer1", false);
        generator->attachOutputBuffer(table.data(), (int)table.size());
    }

    void TearDown() override
    {
        // The component owns its cached image, so this deletes one a test has installed while the
        // editor is still complete.
        if (editor != nullptr)
            editor->setCachedComponentImage(nullptr);
        editor.reset();
        generator.reset();
    }

    // A second call destroys the previous editor, so references from an earlier call must not be
    // used after it.
    EnvelopeEditor& makeEditor(int width, int height, const juce::String& handleSize = "8.0")
    {
        editor = std::make_unique<EnvelopeEditor>();
        editor->setColour(EnvelopeEditor::lineColourId, juce::Colours::blue);
        editor->setColour(EnvelopeEditor::handleNormalColourId, juce::Colours::red);
        editor->setHandleSizeText(handleSize);
        editor->setSize(width, height);
        editor->setGenerator(generator.get());
        // Discards the flag left by the set-up, so that it isn't taken for a change made by the
        // test.
        generator->takeDirtyFlag();
        editor->updateColours();
        // Computes the geometry now, so tests can read it before the first paint.
        editor->layOut();
        return *editor;
    }

    void setSegments(const std::vector<EnvelopeSegment>& segments)
    {
        {
            // The inner scope gives the lock back before rebuild runs.
            const juce::ScopedLock sl(generator->getLock());
            generator->getSegments() = segments;
        }
        generator->rebuild();
    }

    juce::Image render()
    {
        // The image starts out cleared, so an alpha of 0 means that nothing was painted there.
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
        return image;
    }

    void setPlayPosition(std::vector<float>& buffer, int index)
    {
        Harnwick::PlayPositionSource source;
        source.id = "meters";
        // The source keeps the buffer's address, so the buffer must outlive its use by the editor
        // and must not be resized.
        source.data = buffer.data();
        source.sampleCount = (std::int32_t)buffer.size();
        source.byteSize = 4 * source.sampleCount;
        editor->setPlayPositionSource(source, index);
    }

    juce::ValueTree state{"Parameters"};
    juce::UndoManager undo{30000, 30};
    // Written with parentheses because braces would make a table of two elements, 2000 and 0. The
    // generator holds its address, so it must not be resized.
    std::vector<float> table = std::vector<float>(2000, 0.0f);
    std::unique_ptr<EnvelopeGenerator> generator;
    std::unique_ptr<EnvelopeEditor> editor;
};

inline bool isRed(juce::Colour c)
{
    // The limits let through slight blending but reject the faint edge pixels of a node.
    return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60 && c.getAlpha() > 200;
}

} // namespace envelope_editor_test
