#pragma once

// moodycamel::ReaderWriterQueue as this tree includes it: include this header, never the queue's own.
//
// The queue hands an item from producer to consumer behind std::atomic_thread_fence, which ThreadSanitizer
// does not model, so it would report every item handed over and whatever the consumer does with it. A
// thread sanitizer build therefore includes the queue from the build's patched copy (cmake/queue-patches/,
// made by runtime/CMakeLists.txt), whose fences tell the sanitizer of each hand-over on the queue it belongs
// to: the two sides of one queue see what the other did before it handed an item over, and threads that
// share no queue stay strangers, so a race between them is still reported. (The queue's own annotations,
// which only Clang switches on, use one point for every queue of the process and would hide those races.)
// Other builds compile the queue as Debian installs it.
#include <readerwriterqueue/readerwriterqueue.h>

#if defined(__SANITIZE_THREAD__) && !defined(AE_TSAN_HAND_OVER_PER_QUEUE)
#error "a thread sanitizer build includes the queue from its patched copy (see runtime/CMakeLists.txt)"
#endif
