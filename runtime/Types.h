#pragma once

#include <cstddef>
#include <cstdint>

// Basic value types of the patch runtime. Indexes and counts are unsigned
// 64-bit, values and times are doubles (times in milliseconds on the engine
// clock). Patchers override the runtime's virtual operations with exactly
// these types.
namespace ORVA
{

using Index = std::uint64_t;
using SignedIndex = std::int64_t;
using ParameterIndex = Index;
using ParameterValue = double;
using MillisecondTime = double;
using SampleValue = double;
using SampleIndex = std::int64_t;
using ClockIndex = Index;
using DataRefIndex = Index;
using OutletIndex = Index;
using MessageTag = std::uint32_t;
using ObjectId = std::uint32_t;
using Int = std::int32_t;
using UInt = std::uint32_t;
using MidiByte = std::uint8_t;

/** Channel arrays: one pointer per channel, double precision throughout the patch. */
using ConstSampleArray = const SampleValue* const*;
using SampleArray = SampleValue**;

} // namespace ORVA
