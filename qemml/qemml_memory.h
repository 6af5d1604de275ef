// The host buffer memory bridge of a path: every large host buffer of a
// path is allocated through the path's QemmlMemory. When the host gives its
// memory manager's callbacks at mlOpen (memory version 2), the interface is
// an OmekMemoryQemmlMemory that forwards each allocation to the host;
// without them the path gets the plain QemmlMemory, whose blocks come from
// the process heap, aligned for the boards' DMA.
//
// Allocation contract: an allocation gives an address, a cookie and an
// allocated size; memory is released by handing cookie and size back to
// qemml_render_free, never the address.
//
// The host callbacks are entered concurrently from every thread of the path
// and must be thread-safe; the plain interface keeps the set of its live
// blocks under a lock of its own.
#pragma once

#include "qemml/ml.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

struct qemml_path;

namespace QemMemoryManagement {
class QemMemoryManager;
}

// Host memory callbacks (memory version 2).
using qemml_omekmemory_allocate = int32_t (*)(void** cookie, void** memory, int64_t* size, int64_t bytes,
                                              const char* name, const char* tag, int32_t a, int32_t b, double c,
                                              int32_t d);
using qemml_omekmemory_release = int32_t (*)(void* cookie);
using qemml_omekmemory_usage = double (*)(int32_t selector, int32_t one);
using qemml_omekmemory_getter = QemMemoryManagement::QemMemoryManager* (*)(void* zero);

struct qemml_omekmemory_record {
    int32_t version = 0;  // 2 the host memory manager, 1 the refused legacy cache
    qemml_omekmemory_allocate allocate = nullptr;
    qemml_omekmemory_release release = nullptr;
    qemml_omekmemory_usage usage = nullptr;
    qemml_omekmemory_getter getter = nullptr;
};

class QemmlMemory {
public:
    explicit QemmlMemory(qemml_path* path) : mPath(path) {}
    virtual ~QemmlMemory() = default;
    QemmlMemory(const QemmlMemory&) = delete;
    QemmlMemory& operator=(const QemmlMemory&) = delete;

    // Alignment of the plain interface's blocks (address and size): a page,
    // a whole number of the boards' 256-byte DMA units.
    static constexpr std::size_t kBoardAlignment = 4096;

    // The plain interface: a heap block of at least bytes (the size rounded
    // up to the alignment), its address as the cookie and the rounded size
    // as the allocated size; null (logged) when either out-place is missing
    // or the heap has no such block.
    virtual void* Alloc(void** palloccookie, int64_t* pallocsize, int64_t bytes, const char* name, const char* tag,
                        int32_t a, int32_t b, double c, int32_t d);
    // Gives a block of Alloc back to the heap; a cookie that Alloc did not
    // hand out (or one released before) is logged and left alone.
    virtual void Free(void* cookie, int64_t size);
    virtual double GetUsage(int32_t selector);

protected:
    qemml_path* mPath;

private:
    std::mutex mMutex;
    std::unordered_set<void*> mBlocks;
};

class OmekMemoryQemmlMemory : public QemmlMemory {
public:
    OmekMemoryQemmlMemory(qemml_path* path, const qemml_omekmemory_record& record);

    void* Alloc(void** palloccookie, int64_t* pallocsize, int64_t bytes, const char* name, const char* tag, int32_t a,
                int32_t b, double c, int32_t d) override;
    void Free(void* cookie, int64_t size) override;
    double GetUsage(int32_t selector) override;
    // True when allocate, release and usage were all given.
    virtual bool IsInitialized() const { return mInitialized; }

    // The host's memory manager (never freed here), or null without a getter.
    QemMemoryManagement::QemMemoryManager* GetOmekGlobalMemoryManager() const;
    // True when the host gave the getter of its memory manager.
    bool HasOmekGlobalMemoryManagerGetter() const { return mRecord.getter != nullptr; }

private:
    bool mInitialized;
    qemml_omekmemory_record mRecord;
};

// Reads the open options into a zeroed record: the version always (-1 when
// the list has none), the callbacks only when the final version is 2.
void qemml_memory_options(qemml_path* path, const MLpv* options, qemml_omekmemory_record* record);
// Installs the path's interface from the open options: false (logged) for
// the refused version 1 or when memory runs out. An interface that is
// already installed counts as success.
bool qemml_memory_init(qemml_path* path, const MLpv* options);
// Destroys the path's interface and clears the path's pointer.
void qemml_memory_exit(qemml_path* path);

// What keeps the path from the host's memory manager that the processing
// framework stage and the overlay copies work in: null when the path has
// it, else the open options that were not given, as a text for the log.
const char* qemml_memory_manager_missing(const qemml_path* path);

// Allocates through the path's interface with the fixed values -1, 1, 0.0, 0;
// null without an interface or when it fails.
void* qemml_render_malloc(qemml_path* path, void** palloccookie, int64_t* pallocsize, int32_t bytes, const char* name,
                          const char* tag);
void qemml_render_free(qemml_path* path, void* cookie, int64_t size);

// The "malloc" and "free" callbacks of the path's render library context
// (user: the path): blocks of the render library go through the bridge.
void* qemml_render_malloc_callback(void* user, void** memory, void** handle, int64_t size, const char* text,
                                   const char* tag);
void qemml_render_free_callback(void* user, void* memory, void* handle);
