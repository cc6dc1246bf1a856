#pragma once

// Which renders of a block run besides the main one: the scope render (the
// oscilloscope's voices) and the alternate render (the stereo width's). The
// per-sample stages take it as a template argument, so that each set of
// renders has a loop of its own without tests on every sample.

namespace ORVA
{
namespace renders
{
constexpr int scope = 1;
constexpr int alt = 2;
constexpr int all = scope | alt;
} // namespace renders
} // namespace ORVA
