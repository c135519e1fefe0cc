#pragma once
// Per-thread scratch buffers on the heap. Thread-local storage is copied into
// every thread the process starts, including threads with small stacks (the
// audio device's thread has 64 KiB), so large per-thread buffers keep only a
// pointer there and take their bytes from the heap on first use.

#include <cstddef>
#include <memory>

// Bytes of scratch space of this thread for the call site named by Tag (a
// type of the caller's own); allocated on the thread's first call, freed when
// the thread ends.
template <typename Tag, std::size_t Bytes>
char *base_thread_scratch() {
    thread_local std::unique_ptr<char[]> block;
    if (!block) block.reset(new char[Bytes]);
    return block.get();
}
