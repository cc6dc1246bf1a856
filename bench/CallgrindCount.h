#pragma once

// Marks the stretch a benchmark measures for callgrind: run under valgrind --tool=callgrind
// --collect-atstart=no (bench/instructions.sh does), only the marked stretches are counted. Elsewhere it
// does nothing.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

struct CountedByCallgrind
{
    CountedByCallgrind() { CALLGRIND_TOGGLE_COLLECT; }
    ~CountedByCallgrind() { CALLGRIND_TOGGLE_COLLECT; }
    CountedByCallgrind(const CountedByCallgrind&) = delete;
    CountedByCallgrind& operator=(const CountedByCallgrind&) = delete;
};
