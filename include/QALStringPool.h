// String block pool: freed blocks of string representations and second views, kept in 12
// size classes of 8 to 96 bytes for reuse. Only threads that switch pooling on use it;
// every other thread allocates and frees on the heap.
//
// Each pooling thread has its own cache of the 12 classes (head and count per class), so
// any number of threads may pool at once without a lock. The limit per class (256 after
// load, 0 after QALStringPoolDisable) is shared by all caches. A block freed by a pooling
// thread goes to that thread's cache, whichever thread allocated it; at thread exit the
// thread's cache is returned to the heap and pooling stays off for what the thread frees
// afterwards. QALStringPoolFlush, QALStringPoolDisable and QALStringDeInit act on every
// cache; they run while no pooling thread is active (at shut-down).
//
//  class c (0..11)     blocks of 8 * (c + 1) bytes; class = (size - 1) / 8
//  size 0 or above 96  always heap
//
// A block is freed under the size it was requested with (StringPoolAlloc rounds that size
// the same way), by any thread; pooled and heap blocks are interchangeable. Only blocks
// obtained from StringPoolAlloc may be given to StringPoolFree.
#pragma once

#include <cstddef>

#include "VEKExport.h"

// A block of at least `size` bytes (8-byte aligned), or null when the heap has none.
// *roundedSize (when given) receives (size + 7) rounded down to a multiple of 8, whether
// the block came from the pool or the heap; a block may use all of the rounded size.
VEK_EXPORT void* StringPoolAlloc(size_t size, size_t* roundedSize);
// Returns a block taken with `size` (or its rounded size). A null block is ignored.
VEK_EXPORT void StringPoolFree(void* block, size_t size);

// Stores the development stage (VEKInterUnicodeString::GetDevStage); then, unless the
// environment variable "ReplayPurify" is present, switches pooling on for the calling
// thread.
VEK_EXPORT void QALStringInit(int devStage);
// Frees every held block (QALStringPoolFlush), then sets every limit to 0. Returns 0;
// the argument is ignored.
VEK_EXPORT int QALStringDeInit(int mode = 0);
// Frees every block held by any thread's cache. 1 when at least one class held a block,
// else 0.
VEK_EXPORT int QALStringPoolFlush();
// Sets every class's limit to 0: held blocks stay until flushed or taken, frees go to the
// heap.
VEK_EXPORT void QALStringPoolDisable();
// Switches pooling on (true) or off (false) for the calling thread.
VEK_EXPORT void QALStringPoolSetForCurrentThrd(bool on);
