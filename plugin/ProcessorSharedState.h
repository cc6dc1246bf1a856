#pragma once

#include "guikit/SettingsKeys.h"
#include "runtime/DataRefInfo.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The buffer an envelope generator renders into: a copy of the patch buffer's description. */
struct EnvelopeBufferInfo
{
    juce::String name;
    juce::String fileName;
    juce::String id;
    float* data = nullptr;
    std::int32_t byteCount = 0;
    std::int32_t sampleCount = 0;
    bool unipolar = false;

    bool isUsed() const noexcept { return id.isNotEmpty(); }
};

/** The record one processor shares with its managers and GUI items: the preset name and version shown in
    the editor, the description of every patch and envelope buffer, and the instance's switches.

    The buffer tables are filled while the processor is constructed and never change afterwards. The
    switches and numbers may be written from the message thread while the audio thread reads them, so each
    is an atomic of its own; no field depends on another. */
class ProcessorSharedState
{
public:
    static constexpr int maxBuffers = 100;
    static constexpr std::int32_t tooltipsNever = 0x3FFFFFFF;
    static constexpr const char* defaultVersionText = "1.0.0";

    ProcessorSharedState() = default;

    juce::String currentPresetName{"Default"};
    juce::String secondName{"Default"};
    juce::String versionText{defaultVersionText};

    std::array<DataRefInfo, maxBuffers> dataRefs;
    std::array<EnvelopeBufferInfo, maxBuffers> envelopeBuffers;
    std::atomic<std::int32_t> envelopeCount{0};

    std::atomic<bool> showKeyboard{false};
    std::atomic<bool> oscEnabled{false};
    std::atomic<std::int32_t> oscPort{-1}; // -1: not connected
    std::atomic<bool> showOscilloscope{true};
    std::atomic<bool> dynamicKnobs{false};
    std::atomic<std::int32_t> editorHeight{0};
    std::atomic<std::int32_t> editorWidth{0};
    std::atomic<bool> midiLearnEnabled{false};
    std::atomic<bool> lastRandomizeWasMutate{false};
    std::atomic<bool> lastSubPresetRandomizeWasMutate{false};
    std::atomic<bool> envelopeSnapping{false};
    std::atomic<std::int32_t> tooltipDelay{tooltipsNever};
    // The editor's renderer choice: rendererWithoutOpenGL (the stored "1", the menu's "Use Direct2D") paints
    // in software with no OpenGL context attached; rendererWithOpenGL attaches one.
    std::atomic<std::int32_t> rendererChoice{fenwood::settings_keys::rendererWithoutOpenGL};

    /** Takes over the slots of the buffers the processor loaded (slot k: the k-th buffer). */
    void takeDataRefs(const std::array<DataRefInfo, maxBuffers>& loaded);

    /** The used slot of dataRefs with that id, or null. */
    const DataRefInfo* findDataRef(const juce::String& id) const noexcept;

    /** The used slot of envelopeBuffers with that id, or null. */
    const EnvelopeBufferInfo* findEnvelopeBuffer(const juce::String& id) const noexcept;

    /** Writes slot index of envelopeBuffers and the same slot of the process-wide directory. An index outside
        the table writes nothing and answers false. */
    bool recordEnvelopeBuffer(int index, const EnvelopeBufferInfo& info);

    JUCE_DECLARE_NON_COPYABLE(ProcessorSharedState)
};

/** Process-wide mirrors of the buffer tables, for code that has no processor at hand (such as the option
    lists of buffer names). With several instances they hold what the latest writer wrote; the loader of the
    patch buffers writes the first one itself. Instances are made on any thread while the message thread reads
    them: the functions below hold the loader's directory lock (ExternalDataRefLoader::bufferDirectoryLock),
    as must whoever reaches the tables themselves. */
namespace BufferDirectory
{
std::array<DataRefInfo, ProcessorSharedState::maxBuffers>& dataRefs();
std::array<EnvelopeBufferInfo, ProcessorSharedState::maxBuffers>& envelopeBuffers();

/** The ids of the used slots, in slot order. */
juce::StringArray getDataRefIds();
juce::StringArray getEnvelopeBufferIds();

/** Clears every directory pointer that points into the given instance's buffers, so that no reader finds
    memory that its processor is about to free. The texts stay. */
void forgetMemoryOf(const ProcessorSharedState& state);
} // namespace BufferDirectory
