/*
 * Keeps an envelope's segment list, its curve, the rendered tables and its child in the state tree
 * in step. An edit takes the lock, changes the list, then calls rebuild(), which prepares the
 * spline, renders the tables and writes the state, in that order. Loads pass through the
 * serializer first and reach the list only as clean segments. A replaced state tree arrives
 * through valueTreeRedirected(), while undo and redo use the quiet path, which renders without
 * writing. The lock is recursive, so these methods can call each other while holding it.
 */
#include "envelopes/EnvelopeGenerator.h"

#include "envelopes/EnvelopeSerializer.h"
#include "envelopes/EnvelopeTransforms.h"

#include <cstring>
#include <type_traits>

namespace Harnwick
{
EnvelopeGenerator::EnvelopeGenerator(juce::ValueTree& stateTree, juce::UndoManager* undo,
                                     const juce::String& envelopeName, bool displayOnce)
    : name(envelopeName), envelopeId(envelopeName), state(stateTree), undoManager(undo),
      renderDisplayOnce(displayOnce)
{
    // Only valueTreeRedirected() is overridden, so the property and child changes that
    // writeToState() makes do not come back as loads.
    state.addListener(this);
    voices.emplace_back();
    // Room for the longest list an edit or a reader makes, so that a render never allocates.
    patchTableSegments.reserve(size_t(EnvelopeTransforms::maxSegments) + 1);

    // With renderDisplayOnce the display table is rendered within this call, so it keeps the flat
    // envelope at 0. No patch table is bound yet.
    setSingleSegment(0.0f, 0.0f);
    dirty = true;
    rebuild();
}

EnvelopeGenerator::~EnvelopeGenerator()
{
    state.removeListener(this);
}

void EnvelopeGenerator::attachOutputBuffer(float* samples, int sampleCount)
{
    const juce::ScopedLock sl(lock);
    // A later call binds nothing, and the render that follows finds the table already holding the
    // shape and returns.
    renderer.bindPatchTarget(samples, sampleCount);
    renderPatchTable();
}

void EnvelopeGenerator::attachSecondOutputBuffer(juce::AudioBuffer<float>* buffer)
{
    const juce::ScopedLock sl(lock);
    renderer.bindSecondTarget(buffer);
    // No shape check applies here, so the second target is rendered again on each call.
    renderSecondTarget();
}

void EnvelopeGenerator::clearEnvelope()
{
    setSingleSegment(0.0f, 0.0f);
}

void EnvelopeGenerator::setSingleSegment(float initial, float final)
{
    const juce::ScopedLock sl(lock);
    // The arguments run initial, final, length, start, curve. The constructor clamps, so initial
    // 1.5 with final NaN gives a segment from 1 to 0.
    segments.assign(1, EnvelopeSegment{initial, final, 1.0f, 0.0f, 0.0f});
    rebuild();
    dirty = true;
}

void EnvelopeGenerator::rebuild()
{
    const juce::ScopedLock sl(lock);
    rebuildWithoutStateWrite();
    writeToState();
}

void EnvelopeGenerator::rebuildWithoutStateWrite()
{
    const juce::ScopedLock sl(lock);

    // The spline must be prepared before the render, which evaluates it.
    if (curveMode == CurveMode::Spline)
        curve.buildSpline(segments);

    renderEnvelope();
}

void EnvelopeGenerator::setCurveModeForTests(CurveMode mode)
{
    const juce::ScopedLock sl(lock);
    curveMode = mode;
    rebuild();
    dirty = true;
}

void EnvelopeGenerator::renderEnvelope()
{
    const juce::ScopedLock sl(lock);

    // Rendered once, the display table is rendered by the first request, here: no thread of its own is
    // made for it. Otherwise it follows every render.
    if (displayTableEnabled && !(renderDisplayOnce && renderer.displayReady))
        renderDisplayTable();

    renderPatchTable();
    renderSecondTarget();
}

void EnvelopeGenerator::renderSecondTarget()
{
    const juce::ScopedLock sl(lock);

    if (!renderer.isSecondTargetBound())
        return;

    // The flag behind isRendering() is raised only with renderDisplayOnce; otherwise the render
    // goes unannounced.
    if (renderDisplayOnce)
        renderer.rendering = true;

    // evaluateLocked() takes no lock itself, as the one held here covers the whole render.
    renderer.renderToSecondTarget(renderSettings, [this](float x) { return evaluateLocked(x); });

    if (renderDisplayOnce)
        renderer.rendering = false;
}

void EnvelopeGenerator::renderPatchTable()
{
    const juce::ScopedLock sl(lock);

    // The table is the curve's alone (segments and curve mode) and nothing else writes it: a change that
    // brings back the shape it holds (a state write echoed, a preset with the same envelope) renders nothing.
    if (!renderer.isPatchTargetBound() || patchTableHolds())
        return;

    if (renderDisplayOnce)
        renderer.rendering = true;

    renderer.renderToPatchTarget(renderSettings, [this](float x) { return evaluateLocked(x); });
    // Recorded after the render, so that patchTableHolds() compares against what the table really
    // contains. The copy stays within the reserved capacity for up to maxSegments + 1 segments.
    patchTableSegments = segments;
    patchTableMode = curveMode;
    patchTableRendered = true;

    if (renderDisplayOnce)
        renderer.rendering = false;
}

bool EnvelopeGenerator::patchTableHolds() const
{
    // Compared bit for bit: values that compare equal (0 and -0) may still render differently.
    static_assert(std::is_trivially_copyable_v<EnvelopeSegment>);
    // False until the first render, so a newly bound table is filled whatever the shape. The sizes
    // are compared before memcmp, which keeps it inside both lists. The mode counts too, since the
    // same segments draw differently in Linear and Step.
    return patchTableRendered && patchTableMode == curveMode &&
           patchTableSegments.size() == segments.size() &&
           std::memcmp(patchTableSegments.data(), segments.data(),
                       segments.size() * sizeof(EnvelopeSegment)) == 0;
}

void EnvelopeGenerator::renderDisplayTable()
{
    const juce::ScopedLock sl(lock);

    if (renderDisplayOnce)
        renderer.rendering = true;

    // This raises displayReady, which stops renderEnvelope() from repeating the work when
    // renderDisplayOnce is set.
    renderer.renderDisplayTable(renderSettings, [this](float x) { return evaluateLocked(x); });

    if (renderDisplayOnce)
        renderer.rendering = false;
}

juce::ValueTree EnvelopeGenerator::toValueTree() const
{
    const juce::ScopedLock sl(lock);
    return EnvelopeSerializer::toValueTree(envelopeId, segments);
}

void EnvelopeGenerator::writeToState()
{
    const juce::ScopedLock sl(lock);

    // With an invalid state tree the write is skipped, while the segments and tables still change.
    if (state.isValid())
        EnvelopeSerializer::writeToState(state, toValueTree(), undoManager);
}

// The new list must not be empty; both callers check that before they hand it over.
void EnvelopeGenerator::replaceSegments(std::vector<EnvelopeSegment> newSegments)
{
    const juce::ScopedLock sl(lock);
    segments = std::move(newSegments);
    rebuild();
    dirty = true;
}

bool EnvelopeGenerator::loadFromXml(const juce::XmlElement& element)
{
    auto read = EnvelopeSerializer::readSegments(element);

    if (read.empty())
    {
        clearEnvelope();
        return false;
    }

    replaceSegments(std::move(read));
    return true;
}

bool EnvelopeGenerator::loadFromXmlQuietly(const juce::XmlElement& element)
{
    auto read = EnvelopeSerializer::readSegments(element);
    const bool found = !read.empty();

    // The list must never be empty, so an element without segments becomes the default one, flat
    // at 0 over the whole envelope.
    if (!found)
        read.assign(1, EnvelopeSegment{});

    const juce::ScopedLock sl(lock);
    segments = std::move(read);

    // The same steps as rebuild() but without writeToState(): a write here would add an undo
    // action while undo or redo is being followed.
    if (curveMode == CurveMode::Spline)
        curve.buildSpline(segments);

    renderEnvelope();
    dirty = true;
    return found;
}

void EnvelopeGenerator::loadFromValueTree(const juce::ValueTree& element)
{
    // createXml() gives null for an invalid tree, which then clears the envelope just as an
    // element without segments does.
    if (auto xml = element.createXml())
        loadFromXml(*xml);
    else
        clearEnvelope();

    dirty = true;
}

void EnvelopeGenerator::loadFromPreset(const juce::ValueTree& preset)
{
    const auto presetChild = preset.getChildWithName(envelopeId);
    if (!presetChild.isValid())
        return;

    if (state.isValid())
    {
        auto stateChild = state.getChildWithName(envelopeId);
        if (!stateChild.isValid())
        {
            stateChild = juce::ValueTree{envelopeId};
            state.appendChild(stateChild, nullptr);
        }
        stateChild.copyPropertiesFrom(presetChild, nullptr);
    }

    // copyPropertiesFrom() copies no children. The segments reach the state here, through
    // rebuild() and so through the undo manager. A preset child that yields no segment clears the
    // envelope.
    loadFromValueTree(presetChild);
}

void EnvelopeGenerator::valueTreeRedirected(juce::ValueTree& treeWhichHasBeenChanged)
{
    if (&treeWhichHasBeenChanged != &state)
        return;

    if (!state.isValid())
    {
        // The state is invalid, so this resets the segments and tables and writes nothing.
        clearEnvelope();
        return;
    }

    auto child = state.getChildWithName(envelopeId);
    if (!child.isValid())
    {
        // The new child is empty, so loading it yields no segment, and clearEnvelope() then writes
        // the flat one into the new tree.
        child = juce::ValueTree{envelopeId};
        state.appendChild(child, nullptr);
    }

    loadFromValueTree(child);
}

void EnvelopeGenerator::reloadFromState()
{
    auto child = state.getChildWithName(envelopeId).createCopy();
    if (!child.isValid())
        child = juce::ValueTree{envelopeId};

    if (auto xml = child.createXml())
        loadFromXmlQuietly(*xml);

    dirty = true;
}

juce::String EnvelopeGenerator::copyToClipboardText() const
{
    return EnvelopeSerializer::toClipboardText(toValueTree());
}

bool EnvelopeGenerator::pasteFromClipboardText(const juce::String& text)
{
    // Read the parsed element directly: turning arbitrary XML into a value tree first would
    // trip over text content, which value trees cannot hold.
    const auto element = EnvelopeSerializer::parseClipboardText(text);
    if (element == nullptr)
        return false;

    auto read = EnvelopeSerializer::readSegments(*element);
    // Checked before replaceSegments(), so unusable text changes neither the list nor the undo
    // history, where loadFromXml() would clear the envelope.
    if (read.empty())
        return false;

    replaceSegments(std::move(read));
    return true;
}

void EnvelopeGenerator::reverseEnvelope()
{
    const juce::ScopedLock sl(lock);
    EnvelopeTransforms::reverse(segments);
    rebuild();
    dirty = true;
}

void EnvelopeGenerator::flipEnvelope()
{
    const juce::ScopedLock sl(lock);
    EnvelopeTransforms::flip(segments);
    rebuild();
    dirty = true;
}

void EnvelopeGenerator::randomizeEnvelope()
{
    const juce::ScopedLock sl(lock);
    auto& random = juce::Random::getSystemRandom();
    // The amount is loaded once, so one value applies to the whole list even if a controller
    // changes it meanwhile.
    EnvelopeTransforms::randomize(segments, randomAmount.load(), [&random] { return random.nextFloat(); });
    rebuild();
    dirty = true;
}

void EnvelopeGenerator::setSnappingEnabled(bool enabled)
{
    // The flag is not stored here, so an editor attached later does not learn of it.
    if (attachedEditor != nullptr)
        attachedEditor->setHorizontalSnappingDefault(enabled);
}

bool EnvelopeGenerator::takeDirtyFlag() noexcept
{
    // The read and the reset are separate steps on a plain bool, hence one thread only. The
    // constructor sets the flag, so the first call returns true.
    const bool wasDirty = dirty;
    dirty = false;
    return wasDirty;
}

// The caller must hold the lock, because the curve and the segments are read together.
float EnvelopeGenerator::evaluateLocked(float x) const
{
    return curve.evaluate(curveMode, segments, x);
}

float EnvelopeGenerator::getValueAt(float x) const
{
    const juce::ScopedLock sl(lock);
    return evaluateLocked(x);
}

float EnvelopeGenerator::getLinearValueAt(float x) const
{
    const juce::ScopedLock sl(lock);
    return curve.evaluate(CurveMode::Linear, segments, x);
}

int EnvelopeGenerator::findSegmentAt(float x) const
{
    // The search runs on a copy, after the lock has been released.
    return EnvelopeTransforms::findSegmentAt(getSegmentsCopy(), x);
}

std::vector<EnvelopeSegment> EnvelopeGenerator::getSegmentsCopy() const
{
    const juce::ScopedLock sl(lock);
    return segments;
}

float EnvelopeGenerator::getVoicePositionX(int voiceIndex) const
{
    // An unbound table has size 0, and a table of one frame would make the divisor below 0.
    if (voiceIndex < 0 || voiceIndex >= int(voices.size()) || renderer.getPatchTargetSize() < 2)
        return 0.0f;

    // Frame 0 maps to 0 and the last frame to 1: in a table of 5 frames, position 2 gives 2 / 4 =
    // 0.5.
    return float(voices[size_t(voiceIndex)].framePosition) / float(renderer.getPatchTargetSize() - 1);
}
} // namespace Harnwick
