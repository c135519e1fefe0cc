#pragma once
// Backing memory of the large diagnostic rings: anonymous mappings whose
// pages are committed only once a record touches them, and emptied by
// handing the pages back (they read as zeros afterwards).

#include <stddef.h>

// Maps bytes of zero-filled memory; the process stops with a message when
// the address space is exhausted (the rings are needed from start-up on).
void *diag_ring_map(size_t bytes);
// Zeroes a mapping made by diag_ring_map by returning its pages.
void diag_ring_zero(void *ring, size_t bytes);

template <typename T>
T *diag_ring_map_array(size_t count) {
    return static_cast<T *>(diag_ring_map(sizeof(T) * count));
}
