/*
 * Pairs a new audio reader with a deleter compiled where its type is complete.
 */
#include "samples/SampleReaderFactory.h"

#include "samples/AudioReader.h"

namespace Harnwick
{

velkor::SampleReaderPointer makeSampleReader()
{
    return {new AudioReader(), [](AudioReader* reader) { delete reader; }};
}

} // namespace Harnwick
