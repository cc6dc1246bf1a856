#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Where one external patch buffer that the processor loaded lives: the
    envelope generators, meters, plots and the GUI's buffer lists find the
    memory through it. */
struct DataRefInfo
{
    juce::String fileName;        // such as "env_buffer_1"
    juce::String id;              // such as "envBuffer1"
    float* data = nullptr;        // the memory handed to the runtime
    std::int32_t byteCount = 0;   // 4 x channels x frames
    std::int32_t sampleCount = 0; // channels x frames
    bool unipolar = false;        // the id contains "unipolar" or "env"

    bool isEmpty() const { return data == nullptr; }
};
