#pragma once

#include <juce_core/juce_core.h>

namespace velkor
{

/** The ids of the patch buffers the processor loaded, in natural order: the choices of every attribute
    that names a patch buffer. */
juce::StringArray getPatchBufferNames();

/** The ids of the envelope buffers, in natural order. */
juce::StringArray getEnvelopeBufferNames();

} // namespace velkor
