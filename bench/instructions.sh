#!/bin/bash
# Instructions per sample of the blocks a sound-engine benchmark measures, counted by callgrind (independent
# of the machine's load). Callgrind runs the AVX2 copy of the sound engine (or the baseline copy of a build
# configured with -DGORVANTH_SIMD_COPY=baseline). Configure the build with -DGORVANTH_CALLGRIND_ENCODINGS=ON:
# valgrind 3.19 cannot decode one encoding the assembler may pick.
#   bash bench/instructions.sh plugin 'wholeProcessorNotePattern/512$' [build dir]
#   bash bench/instructions.sh patch 'BM_FullPatchHeldNote/512$' [build dir]
# The block size is the benchmark's argument (the number after the last "/"); the benchmark marks the blocks
# it measures for callgrind.
set -euo pipefail
program="$1"
filter="$2"
build="${3:-build}"
case "$program" in
    plugin) counted='VelkorPluginAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)' ;;
    patch) counted='ORVA::orvamatic::process(double const* const*, unsigned long, double**, unsigned long, unsigned long)' ;;
    *) echo "program: plugin or patch" >&2; exit 2 ;;
esac
block="${filter##*/}"
block="${block%%\$*}"
out=$(mktemp /tmp/callgrind.XXXXXX)
trap 'rm -f "$out" "$out".*' EXIT
valgrind --tool=callgrind --collect-atstart=no --compress-strings=no --compress-pos=no --callgrind-out-file="$out" \
    "$build/bench/$program/${program}_bench" --benchmark_filter="$filter" --benchmark_min_time=0.2 >/dev/null 2>&1
total=$(awk '/^summary:/ {print $2}' "$out")
calls=$(grep -F -A1 "cfn=$counted" "$out" | grep "^calls=" | awk -F'[= ]' '{s += $2} END {print s}')
echo "instructions: $total over $calls blocks of $block samples"
awk -v t="$total" -v c="$calls" -v b="$block" 'BEGIN {printf "instructions per sample: %.0f\n", t / (c * b)}'
