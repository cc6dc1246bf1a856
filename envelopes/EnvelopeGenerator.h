#pragma once

#include "envelopes/EnvelopeCurve.h"
#include "envelopes/EnvelopeRenderer.h"
#include "envelopes/EnvelopeSegment.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Harnwick
{
/** What a generator tells the editor that shows it. The envelope editor implements it. */
class AttachedEnvelopeEditor
{
public:
    virtual ~AttachedEnvelopeEditor() = default;

    /** Whether time snapping is on while no modifier key says otherwise. */
    virtual void setHorizontalSnappingDefault(bool enabled) = 0;
};

/** Per-voice play state; the single voice stays at the envelope's start. */
struct EnvelopeVoice
{
    int framePosition = 0;
};

/** One drawn envelope at run time.

    Owns the segment list and its curve, keeps them in step with the envelope's
    child of the "Parameters" state tree (a child whose type is the envelope's
    name, written through the undo manager on every change) and renders the curve
    into the patch's envelope table, which the audio thread reads without a lock.

    Everything runs on the message thread. The segment list, the curve and the renders are guarded by a
    recursive lock; an editor that changes the list in place holds getLock()
    and calls rebuild() afterwards.

    Set-up, with the processor's AudioProcessorValueTreeState `parameters`:
        auto generator = std::make_unique<Harnwick::EnvelopeGenerator>(parameters.state, &undoManager, id,
   true); generator->attachOutputBuffer(tableMemory, frameCount);
*/
class EnvelopeGenerator : public juce::ValueTree::Listener
{
public:
    /** stateTree is the live state tree object itself (for the processor, the
        AudioProcessorValueTreeState's `state` member): the generator listens to it and is
        told when its owner replaces the whole tree. Both it and the undo manager must
        outlive the generator. The new generator holds one flat segment at 0 and has
        written it into the state. With renderDisplayOnce the display table is rendered by the first
        render only (the processor's choice: nothing reads it later); without, by every render. */
    EnvelopeGenerator(juce::ValueTree& stateTree, juce::UndoManager* undoManager, const juce::String& name,
                      bool renderDisplayOnce);
    ~EnvelopeGenerator() override;

    /** Makes the memory the patch table (first call only) and renders into it; later calls
        render into the table bound first, whatever they pass. */
    void attachOutputBuffer(float* samples, int sampleCount);

    /** Makes the buffer the second target (first call only) and renders into every channel of it;
        later calls render into the buffer bound first, whatever they pass. Nothing in the instrument
        binds one. The buffer stays the caller's and must outlive the generator. Every later render
        writes it on the thread that renders, without allocating, over the sample count it had when
        bound (only the frames it still holds, should it shrink). */
    void attachSecondOutputBuffer(juce::AudioBuffer<float>* buffer);

    /** One flat segment at 0. */
    void clearEnvelope();
    /** One segment over the whole envelope from initial to final. */
    void setSingleSegment(float initial, float final);

    /** After any change of the segments: rebuilds the curve, renders and writes the state. */
    void rebuild();
    /** The same without the state write, for each step of a gesture that writes the state once when it
        ends (writeToState()): the patch table follows every step. */
    void rebuildWithoutStateWrite();
    /** Writes the envelope element into the state through the undo manager. */
    void writeToState();
    /** Renders into the patch table, into every channel of the second target when one is bound, and into
        the display table unless that was rendered once for good. */
    void renderEnvelope();

    /** The envelope element (type: the envelope's name, one "Segment" child per segment). */
    juce::ValueTree toValueTree() const;
    /** The envelope's element in the state as it stands (invalid when it has none). */
    juce::ValueTree getStateElement() const { return state.getChildWithName(envelopeId); }
    /** Reads an envelope element of any name; one without segments clears the envelope. */
    void loadFromValueTree(const juce::ValueTree& element);
    /** Takes the preset's child named after this envelope into the state and the segments;
        does nothing when the preset has none. */
    void loadFromPreset(const juce::ValueTree& preset);
    /** Re-reads the segments from the current state without writing it (after undo or redo). */
    void reloadFromState();

    /** Reads an element by attribute position, rebuilds and writes the state. Returns whether
        it held a segment; one without clears the envelope. */
    bool loadFromXml(const juce::XmlElement& element);
    /** Like loadFromXml but never writes the state nor touches the undo history; one without
        segments makes the envelope flat at 0. */
    bool loadFromXmlQuietly(const juce::XmlElement& element);

    /** The envelope element as clipboard text. */
    juce::String copyToClipboardText() const;
    /** Loads an envelope element from clipboard text. Text that is not XML, or an element
        that yields no segment, is ignored and leaves everything as it was (returns false). */
    bool pasteFromClipboardText(const juce::String& text);

    void reverseEnvelope();
    void flipEnvelope();
    /** Randomizes every value by randomAmount (see EnvelopeTransforms::randomize). */
    void randomizeEnvelope();

    /** Passes the flag on to the attached editor; nothing without one. */
    void setSnappingEnabled(bool enabled);
    void setAttachedEditor(AttachedEnvelopeEditor* editor) noexcept { attachedEditor = editor; }
    AttachedEnvelopeEditor* getAttachedEditor() const noexcept { return attachedEditor; }

    /** True once after every change since the last call. Message thread. */
    bool takeDirtyFlag() noexcept;

    CurveMode getCurveMode() const noexcept { return curveMode; }
    /** For tests only: the product always draws in the Spline mode. Rebuilds in the new mode. */
    void setCurveModeForTests(CurveMode mode);
    /** The envelope at time x (clamped into 0..1, NaN as 0) in the generator's mode. */
    float getValueAt(float x) const;
    /** The same in the Linear mode. */
    float getLinearValueAt(float x) const;
    int findSegmentAt(float x) const;
    bool isRendering() const noexcept { return renderer.rendering; }
    float getVoicePositionX(int voiceIndex) const;

    const juce::String& getName() const noexcept { return name; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** The segment list, for an editor that changes it in place under getLock(). Never leave it
        empty; call rebuild() after a change. */
    std::vector<EnvelopeSegment>& getSegments() noexcept { return segments; }
    /** A copy of the segments taken under the lock. */
    std::vector<EnvelopeSegment> getSegmentsCopy() const;

    /** Renders the display table under the lock. */
    void renderDisplayTable();
    EnvelopeRenderer& getRenderer() noexcept { return renderer; }
    const EnvelopeRenderer& getRenderer() const noexcept { return renderer; }

    /** How far randomizeEnvelope moves values: 1 draws fresh values, below 1 moves by at most that.
        Atomic: the randomize controllers set it from a timer while an editor may read it. */
    std::atomic<float> randomAmount{1.0f};

private:
    void valueTreeRedirected(juce::ValueTree& treeWhichHasBeenChanged) override;

    void replaceSegments(std::vector<EnvelopeSegment> newSegments);
    float evaluateLocked(float x) const;
    void renderPatchTable();
    void renderSecondTarget();
    bool patchTableHolds() const;

    EnvelopeCurve curve;
    const juce::String name;
    const juce::Identifier envelopeId;
    juce::ValueTree& state;
    std::vector<EnvelopeSegment> segments{EnvelopeSegment{}};
    juce::UndoManager* const undoManager;
    bool dirty = false;
    const bool renderDisplayOnce;
    const bool displayTableEnabled = true;
    const EnvelopeTable::RenderSettings renderSettings{};
    CurveMode curveMode = CurveMode::Spline;
    std::vector<EnvelopeVoice> voices;
    EnvelopeRenderer renderer;
    // The shape the patch table was last rendered from.
    std::vector<EnvelopeSegment> patchTableSegments;
    CurveMode patchTableMode = CurveMode::Spline;
    bool patchTableRendered = false;
    AttachedEnvelopeEditor* attachedEditor = nullptr;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvelopeGenerator)
};
} // namespace Harnwick
