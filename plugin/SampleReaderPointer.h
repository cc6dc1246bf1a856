#pragma once

#include <memory>

namespace Harnwick
{
class AudioReader;
}

namespace velkor
{

/** A sample reader as the processor holds it. The reader's type lives above the processor, so its maker
    hands the way to delete it along with it: the processor owns readers without knowing more of them
    than their name. */
using SampleReaderPointer = std::unique_ptr<Harnwick::AudioReader, void (*)(Harnwick::AudioReader*)>;

/** Makes one idle sample reader. The instrument hands the samples layer's maker to its processor at
    creation, as it hands in the builder set-up. Message thread. */
using SampleReaderFactory = SampleReaderPointer (*)();

} // namespace velkor
