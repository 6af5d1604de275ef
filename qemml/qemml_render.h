// Internal render memory of a buffer record: blocks chained to the record
// and released with it.
#pragma once

#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;

// The header at the start of each block of the chain.
struct qemml_renderinternal {
    qemml_renderinternal* previous = nullptr;
    void* cookie = nullptr;     // of the memory interface; null for a heap block
    std::int64_t size = 0;      // allocated size
    bool host = false;          // from the memory interface: never freed on the heap
};

// A 4096-aligned address of at least size bytes, chained to the record:
// through the path's memory interface, else from the heap ("fallback to
// malloc" logged); null when both fail.
void* qemml_alloc_renderinternal(qemml_path* path, qemml_bufferinfo* record, std::int32_t size);
// Releases every block chained to the record, the burn-in overlays and the
// host allocations of its images that have a cookie, the framework buffers
// that stage 't' attached to its images, and the processed frame.
void qemml_free_renderinternal(qemml_path* path, qemml_bufferinfo* record);
