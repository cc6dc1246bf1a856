#include "support/Fifo.h"

namespace test_support
{
// Windows makes no FIFO in a folder: its named pipes live only below \\.\pipe\.
Fifo::Fifo(const juce::File& fileToMake) : file(fileToMake) {}

Fifo::~Fifo() = default;
} // namespace test_support
