#pragma once

// The body of the sound patch: parameters, block processing and buffer
// views. The patcher ORVA::orvamatic wraps one SoundPatch and maps its
// contract onto it; its subpatchers "mono_note" (with "voice") and
// "note_ons" make the note pitch, note gate and note-on count that the
// block routine reads, processed once a block through their patcher
// contract.

#include "patch/BufferViews.h"
#include "patch/DriveTrio.h"
#include "patch/EventSignal.h"
#include "patch/GlideVoice.h"
#include "patch/KickTrio.h"
#include "patch/LayerTrio.h"
#include "patch/ParameterTable.h"
#include "patch/Simd.h"

#include "runtime/PatcherInterface.h"

#include <cstddef>
#include <vector>

namespace ORVA
{

// The engine services the patch calls.
class PatchHost
{
public:
    virtual ~PatchHost() = default;
    virtual double currentTime() = 0; // start of the block being processed, ms
    virtual void parameterChanged(std::size_t index, double value) = 0;
    virtual void presetTouched() = 0;
    // index -1 stands for the wavetable multi-buffer.
    virtual void dataRefUpdated(long index) = 0;
    virtual void scheduleParameterBang(std::size_t index) = 0;
    // Memory of an internal buffer (delay lines, pitch table) sized to
    // frames 64-bit values, on the initializing or preparing thread. May
    // answer null when no memory could be had.
    virtual double* internalMemory(std::size_t refIndex, std::size_t frames) = 0;
};

// Where a position lies in a table: the offsets of the two samples around it
// and the fraction between them (none when it lies outside, or the table is
// empty).
struct TableRead
{
    bool inside = false;
    std::size_t at0 = 0, at1 = 0;
    double fraction = 0.0;
};

class SoundPatch
{
public:
    static constexpr std::size_t numDataRefs = 41;
    static constexpr std::size_t numWavetables = 27;
    // Data ref indexes of the envelope tables E1..E8.
    static constexpr std::size_t envelopeRef[8] = {31, 33, 38, 36, 32, 30, 35, 34};
    static constexpr std::size_t metersRef = 37;
    static constexpr std::size_t displayRef = 40;
    static constexpr std::size_t kickAltDelayRef = 27;
    static constexpr std::size_t kickMainDelayRef = 28;
    static constexpr std::size_t pitchTableRef = 29;
    static constexpr std::size_t scopeDelayRef = 39;

    explicit SoundPatch(PatchHost& host);

    // The subpatchers that make the note road's signals: monoNote writes the
    // note pitch and the note gate, noteOns the note-on count; glide is the
    // glide voice that monoNote's voice holds (the legato and glide setters
    // write it; steady blocks ask it whether it holds still).
    void attachNoteRoad(ProcessInterface* monoNote, ProcessInterface* noteOns, GlideVoice* glide)
    {
        monoNotePatcher = monoNote;
        noteOnsPatcher = noteOns;
        glideVoice = glide;
    }

    // Defaults, tuning, delay lines at 44.1 kHz, then the initial re-apply
    // of every parameter is scheduled.
    void initialize();
    void prepare(double sampleRate, std::size_t maxBlock, bool force);

    // Parameters of the top patch, 0..36 (indexes beyond are ignored; the
    // subpatchers keep 37..40). A value that is not a finite number is
    // refused and the parameter keeps its value.
    double parameter(std::size_t index) const;
    void setParameter(std::size_t index, double value, double time);
    void bangParameter(std::size_t index, double time);
    // A preset value: like setParameter without moving the clock (the
    // caller has set the time with setPresetTime).
    void applyPresetValue(std::size_t index, double value);
    void setPresetTime(double time) { moveClock(time); }
    // A change that the patch hears (a subpatcher's parameter): a resting
    // instance wakes.
    void hearChange() { wake(); }
    double currentEventTime() const { return currentTime; }

    // A MIDI event starts at its time; its bytes then reach the pitch-bend
    // parser one by one (the patch's byte router feeds the subpatchers).
    void beginMidiEvent(double time);
    void pitchBendByte(int byte);

    // outputs[k] may be null; the block must not exceed the prepared size.
    // Without the third and fourth output (the oscilloscope's) the scope
    // voices rest, and start from rest when asked for again. The alternate
    // render (the right output's other half) runs in every block, whatever
    // the width.
    void process(double* const* outputs, std::size_t numOutputs, std::size_t n);

    // An instance that has been quiet for a second rests: its gate closed
    // throughout, its envelope phase at its end, and the block's heard
    // outputs (and the oscilloscope's trace, when asked for) below -100 dBFS.
    // While it rests it writes zeros, to the oscilloscope's outputs too; its
    // voices' smoothers follow their targets as they would while rendering,
    // the rest of its stages stand still. A note, a parameter, a buffer
    // bound or an envelope drawn anew wakes it, and its generators, scope
    // voices included, start as after a reset. With idle rests not allowed
    // the stages run on through the quiet (for comparison).
    bool resting() const { return rest; }
    void allowIdleRest(bool allowed) { idleRestAllowed = allowed; }
    // Steady stages take a short way through a block without events, with
    // the same numbers; off only to compare the two ways.
    void allowQuietPaths(bool allowed)
    {
        if (glideVoice != nullptr)
            glideVoice->allowQuietPath(allowed);
        steadyRestAllowed = allowed;
    }
    // The copies of the block routine (simd::Copy): process runs the first
    // that the build has and the processor runs, decided once
    // (SoundPatchCopies_<platform>.cpp). For comparison any copy that runs
    // here may be run instead (every copy gives the same bits); the others
    // leave the chosen one.
    static bool copyRuns(simd::Copy copy) { return routineOf(copy) != nullptr; }
    static simd::Copy chosenCopy();
    static bool vectorCopiesRun() { return chosenCopy() != simd::Copy::baseline; }
    // The instruction set of a copy that runs here ("AVX-512", "AVX2",
    // "AVX", "x86-64 baseline"; nullptr for the others), for the programs
    // that measure them.
    static const char* instructionSetOf(simd::Copy copy);
    void runCopy(simd::Copy copy)
    {
        runningCopy = copyRuns(copy) ? copy : chosenCopy();
        routine = routineOf(runningCopy);
    }
    simd::Copy copyRun() const { return runningCopy; }
    // The generators of the voices, scope voices and drives as after a reset
    // (phases, filters, what of the delay lines is read before it is written
    // again); their smoothers and velocity latches stay as they are.
    void resetGenerators();

    // Binds the memory of an external buffer (wavetables, envelope tables,
    // "meters", "wt_display_synced"). Frames and channels of the data.
    void bindBuffer(std::size_t refIndex, float* data, std::size_t frames, std::size_t channels);

    std::size_t currentWavetable() const { return wavetableIndex; }
    double sampleRate() const { return sr; }
    std::size_t maxBlockSize() const { return maxvs; }
    bool metersTouched() const { return touchedMeters; }
    bool displayTouched() const { return touchedDisplay; }
    void clearTouched() { touchedMeters = touchedDisplay = false; }

    // Offset of an event time within the coming block.
    std::size_t offsetFor(double time);

    // The pitch-bend parser's latest output (-1 .. just below 1).
    double bendValue() const { return bend.latestValue(); }

    // Signals of the last block, for inspection (valid up to its length).
    enum Signal
    {
        sigBendSemitones,
        sigNotePitch,
        sigNoteGate,
        sigMasterPitch,
        sigNoteOnCount,
        sigGate,
        sigPitch,
        sigEnvPhase,
        sigE1,
        sigE2,
        sigE3,
        sigE4,
        sigE5,
        sigE6,
        sigE7,
        sigE8,
        sigKickGain,
        sigLayerGain,
        sigMasterGain,
        sigWidthMix,
        sigKickMain,
        sigKickMainLink,
        sigKickAlt,
        sigKickAltLink,
        sigLayerMain,
        sigLayerAlt,
        sigScopeKick,
        sigScopeKickLink,
        sigScopeLayer,
        sigMix,
        sigDrive,
        sigEnvFrame,    // read position of the envelope tables: frame
        sigEnvFraction, // and fraction
        sigDummy0,
        sigDummy1,
        sigDummy2,
        sigDummy3,
        numSignals
    };
    const double* signal(Signal s) const { return signals[s].data(); }

private:
    void moveClock(double time);
    void applyTop(std::size_t index, double value);
    void announce(std::size_t index, double value);
    void setLegato(double x);
    void setGlide(double x);
    void setUpDelayLine(DelayLineView& view, std::size_t ref);
    VoiceParameters voiceParameters() const;

    // The block routine: process runs a copy for the vector extensions
    // (SoundPatch.cpp, and where each extension has a copy of its own also
    // SoundPatchAvx2.cpp and SoundPatchAvx.cpp) where the processor has AVX,
    // else the one for the x86-64 baseline (SoundPatchBaseline.cpp). The
    // copy is the template argument of the routine and of the stages
    // compiled into it.
    template <simd::Copy C>
    void processBlock(double* const* outputs, std::size_t numOutputs, std::size_t n);
    using BlockRoutine = void (SoundPatch::*)(double* const*, std::size_t, std::size_t);
    // A copy's routine where the build has it and the processor runs it,
    // else nullptr.
    static BlockRoutine routineOf(simd::Copy copy);

    // The stages of a block, in their order. Each works on the signal
    // arrays of the block.
    // kickGain, masterGain, widthMix; bendSemitones.
    void rampGainsAndBend(std::size_t n);
    // notePitch, noteGate, masterPitch, noteOnCount.
    void runNoteRoad(std::size_t n);
    // gate: noteGate with a one-sample gap at each new note (without legato).
    void gateNotes(std::size_t n);
    // pitch: the total pitch, smoothed by the glide; answers whether the
    // smoothing rests on it through the block.
    bool smoothPitch(std::size_t n);
    // envPhase; answers whether it rests on one value throughout the block.
    // heldOnly: a phase at rest is written to the first and last sample only
    // (fillHeldSignals writes the rest).
    bool advanceEnvelopePhase(std::size_t n, bool heldOnly);
    // E1..E8: the envelope tables at the block's phase; phaseConstant: the
    // phase is one value throughout the block; heldOnly: then each is
    // written to its first sample only.
    template <simd::Copy C>
    void readEnvelopeTables(std::size_t n, bool phaseConstant, bool heldOnly);
    // The phase and the envelopes' values, for the editor.
    void showEnvelopes(double phase, const double* values);
    // The envelope phase and tables held through a block, written whole.
    void fillHeldSignals(std::size_t n);
    // Voices, scope voices (with scope) and drives over the block, from the
    // control signals of the block; out holds the four outputs. The
    // alternate render (the width's) runs in every block.
    template <simd::Copy C>
    void renderStages(double* const* out, int n, bool scope);
    // The per-sample pipeline of the stages for the renders Run; the stages'
    // filters lie in the bank, the layer's from lane layerFrom, the drives'
    // from driveFrom.
    template <int Run>
    void runPipeline(int n, int layerFrom, int driveFrom);
    template <simd::Copy C>
    void runPipelineOfAll(int n, int layerFrom, int driveFrom);
    template <simd::Copy C>
    void runPipelineWithAlt(int n, int layerFrom, int driveFrom);
    // Whether the gate is 0 throughout the block; counts the quiet samples.
    bool gateClosedThroughout(std::size_t n);
    // Whether the envelopes hold the values the rest began with (none was
    // drawn anew).
    bool envelopesAsAtRest(std::size_t n) const;
    bool controlsStandStill() const;
    template <simd::Copy C>
    bool restThroughSteadyBlock(double* const* out, std::size_t n);
    // Zeros to the first numCleared outputs; the voices' smoothers follow
    // their targets.
    void writeRestingBlock(double* const* out, std::size_t n, std::size_t numCleared);
    // Out of a rest: the generators from a reset.
    void wake();
    // After a rendered block: whether the instance may rest from the next
    // block on.
    bool mayRest(double* const* out, std::size_t n, bool scope, bool gateClosed, bool envelopeAtRest) const;
    template <simd::Copy C>
    void writeWavetableDisplay(std::size_t n);
    void fillPitchTable(double* table, std::size_t frames);

    PatchHost& host;
    simd::Copy runningCopy = chosenCopy();
    double values[PatchParams::numTopParameters];
    double lastAnnounced[PatchParams::numTopParameters];

    double sr = 44100.0;
    double invSr = 1.0 / 44100.0;
    std::size_t maxvs = 0;
    std::size_t currentOffset = 0;
    double currentTime = 0.0;
    bool setUp = false;

    // Derived control values.
    double glideValue = 0.15;
    double notSlide = 1.0;
    double glideFactor = 0.15;
    double legatoFlag = 1.0;

    ProcessInterface* monoNotePatcher = nullptr;
    ProcessInterface* noteOnsPatcher = nullptr;
    GlideVoice* glideVoice = nullptr;

    // Pitch bend parser.
    int bendStatus = 0;
    int bendFirst = -1;
    int bendChannel = 0;
    EventSignal bend;
    EventSignal masterPitch;

    ParameterRamp kickRamp, masterRamp, widthRamp, layerRamp, bendRamp;
    double previousNotePitch = 0.0;
    double previousNoteOnCount = 0.0;
    double smoothedPitch = 0.0;
    // Envelope phase: at its end (1) until the first note.
    double envP = 1.0;
    double envPreviousFlag = 0.0;
    double lastEnvP = -1.0, lastEnvPhase = 0.0;

    KickTrio kick;      // kick voice and scope kick
    LayerTrio layer;    // the layer's two chains and the scope layer
    DriveTrio drives;   // scope, main and alternate drive
    FilterBank filters; // the stages' filters during a block
    bool scopeRunning = true;
    double displayCopyIndex = 0.0;
    bool rest = false;
    // The last block rested with every control stage standing still, and
    // no event came since: the next resting block may skip those stages.
    bool steadyRest = false;
    bool steadyRestAllowed = true;
    // Where the resting phase reads each envelope table while steady.
    TableRead heldReads[8];
    bool idleRestAllowed = true;
    double quietSamples = 0.0; // since the gate was last open
    double envelopesAtRest[8] = {};

    FloatTableView wavetables[numWavetables];
    std::size_t wavetableIndex = 0;
    FloatTableView envelopes[8];
    FloatTableView meters;
    FloatTableView display;
    bool touchedMeters = false;
    bool touchedDisplay = false;

    std::vector<double> signals[numSignals];
    BlockRoutine routine = routineOf(runningCopy);
};

template <>
void SoundPatch::processBlock<simd::Copy::vectorExtensions>(double* const*, std::size_t, std::size_t);
template <>
void SoundPatch::processBlock<simd::Copy::avx512>(double* const*, std::size_t, std::size_t);
template <>
void SoundPatch::processBlock<simd::Copy::avx2>(double* const*, std::size_t, std::size_t);
template <>
void SoundPatch::processBlock<simd::Copy::avx>(double* const*, std::size_t, std::size_t);
template <>
void SoundPatch::processBlock<simd::Copy::baseline>(double* const*, std::size_t, std::size_t);
template <>
void SoundPatch::renderStages<simd::thisCopy>(double* const*, int, bool);

} // namespace ORVA
