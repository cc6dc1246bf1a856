#pragma once

// moodycamel::ReaderWriterQueue as this tree includes it: include this header, never the queue's own.
//
// The queue hands an item from producer to consumer behind std::atomic_thread_fence, which ThreadSanitizer
// does not model, so it would report every item handed over and whatever the consumer does with it. The
// queue marks that hand-over with its AE_TSAN_ANNOTATE_RELEASE/ACQUIRE macros, but defines them only under
// Clang. Under GCC's ThreadSanitizer they are defined here, before the queue's header reads them: each
// release fence of the queue then happens before every acquire fence that follows it (the queue's own
// scheme, one point for every queue of the process). Other builds compile the queue as it comes.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
#ifdef AE_TSAN_ANNOTATE_RELEASE
#error "readerwriterqueue/atomicops.h was included before runtime/ReaderWriterQueue.h"
#endif
#include <sanitizer/tsan_interface.h>
namespace ORVA::queueSanitizer
{
inline char handOver;
}
#define AE_TSAN_ANNOTATE_RELEASE() __tsan_release(&::ORVA::queueSanitizer::handOver)
#define AE_TSAN_ANNOTATE_ACQUIRE() __tsan_acquire(&::ORVA::queueSanitizer::handOver)
#endif

#include <readerwriterqueue/readerwriterqueue.h>
