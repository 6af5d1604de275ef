#include "qemml/qemml_memory.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "platform/os/AlignedMemory.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <new>

void* QemmlMemory::Alloc(void** palloccookie, int64_t* pallocsize, int64_t bytes, const char* name, const char* tag,
                         int32_t a, int32_t b, double c, int32_t d)
{
    if (!palloccookie || !pallocsize) {
        qemml_log_error(mPath, "%s: palloccookie and/or pallocsize not set", "QemmlMemory::Alloc");
        return nullptr;
    }
    *palloccookie = nullptr;
    *pallocsize = 0;
    std::size_t allocated = 0;
    void* block = bytes > 0 && static_cast<uint64_t>(bytes) <= SIZE_MAX
                      ? qemos::AllocateAligned(static_cast<std::size_t>(bytes), kBoardAlignment, &allocated)
                      : nullptr;
    if (!block) {
        qemml_log_error(mPath, "%s: %lld bytes (%s) could not be allocated on the heap", "QemmlMemory::Alloc",
                        static_cast<long long>(bytes), tag ? tag : "");
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> lock(mMutex);
        mBlocks.insert(block);
    } catch (...) {
        std::free(block);
        qemml_log_error(mPath, "%s: %lld bytes (%s) could not be allocated on the heap", "QemmlMemory::Alloc",
                        static_cast<long long>(bytes), tag ? tag : "");
        return nullptr;
    }
    *palloccookie = block;
    *pallocsize = static_cast<int64_t>(allocated);
    return block;
}

void QemmlMemory::Free(void* cookie, int64_t size)
{
    if (!cookie)
        return;
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ours = mBlocks.erase(cookie) == 1;
    }
    // Only a block that this interface handed out goes back to the heap: a
    // foreign or twice-released cookie is logged and left alone.
    if (ours)
        std::free(cookie);
    else
        qemml_log_error(mPath, "%s: cookie %p was not allocated here, not released", "QemmlMemory::Free", cookie);
}

double QemmlMemory::GetUsage(int32_t selector)
{
    return 0.0;
}

OmekMemoryQemmlMemory::OmekMemoryQemmlMemory(qemml_path* path, const qemml_omekmemory_record& record)
    : QemmlMemory(path), mInitialized(record.allocate && record.release && record.usage), mRecord(record)
{
}

void* OmekMemoryQemmlMemory::Alloc(void** palloccookie, int64_t* pallocsize, int64_t bytes, const char* name,
                                   const char* tag, int32_t a, int32_t b, double c, int32_t d)
{
    if (!palloccookie || !pallocsize) {
        qemml_log_error(mPath, "%s: palloccookie and/or pallocsize not set", "OmekMemoryQemmlMemory::Alloc");
        return nullptr;
    }
    if (!mInitialized) {
        qemml_log_error(mPath, "%s: called though init was not successful", "OmekMemoryQemmlMemory::Alloc");
        return nullptr;
    }
    void* memory = nullptr;
    if (mRecord.allocate(palloccookie, &memory, pallocsize, bytes, name, tag, a, b, c, d) == 0) {
        // A refusal is a failure even when the host left an address: the
        // caller would have no cookie to give it back with.
        *palloccookie = nullptr;
        qemml_log_error(mPath, "%s: host allocation of %lld bytes (%s) refused", "OmekMemoryQemmlMemory::Alloc",
                        static_cast<long long>(bytes), tag ? tag : "");
        return nullptr;
    }
    return memory;
}

void OmekMemoryQemmlMemory::Free(void* cookie, int64_t size)
{
    if (!mInitialized) {
        qemml_log_error(mPath, "%s: called though init was not successful", "OmekMemoryQemmlMemory::Free");
        return;
    }
    mRecord.release(cookie);
}

double OmekMemoryQemmlMemory::GetUsage(int32_t selector)
{
    if (!mInitialized) {
        qemml_log_error(mPath, "%s: called though init was not successful", "OmekMemoryQemmlMemory::GetUsage");
        return 0.0;
    }
    return static_cast<double>(static_cast<float>(mRecord.usage(selector, 1)));
}

QemMemoryManagement::QemMemoryManager* OmekMemoryQemmlMemory::GetOmekGlobalMemoryManager() const
{
    if (!mRecord.getter) {
        qemml_log_error(mPath, "%s: getter callback not set", "OmekMemoryQemmlMemory::GetOmekGlobalMemoryManager");
        return nullptr;
    }
    return mRecord.getter(nullptr);
}

void qemml_memory_options(qemml_path* path, const MLpv* options, qemml_omekmemory_record* record)
{
    if (!options || !record)
        return;
    qemml_omekmemory_record found;
    found.version = -1;
    for (const MLpv* p = options; p->param != 0; ++p) {
        switch (p->param) {
        case ML_OPEN_QEM_MEMORY_VERSION_INT32:
            found.version = p->value.int32;
            break;
        case ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER:
            found.allocate = reinterpret_cast<qemml_omekmemory_allocate>(p->value.pByte);
            break;
        case ML_OPEN_QEM_MEMORY_RELEASE_POINTER:
            found.release = reinterpret_cast<qemml_omekmemory_release>(p->value.pByte);
            break;
        case ML_OPEN_QEM_MEMORY_USAGE_POINTER:
            found.usage = reinterpret_cast<qemml_omekmemory_usage>(p->value.pByte);
            break;
        case ML_OPEN_QEM_MEMORY_MANAGER_POINTER:
            found.getter = reinterpret_cast<qemml_omekmemory_getter>(p->value.pByte);
            break;
        default:
            break;
        }
    }
    record->version = found.version;
    if (found.version == 2) {
        record->allocate = found.allocate;
        record->release = found.release;
        record->usage = found.usage;
        record->getter = found.getter;
    }
}

bool qemml_memory_init(qemml_path* path, const MLpv* options)
{
    if (!path)
        return false;
    if (path->memory) {
        qemml_log_error(path, "%s: qemmlmemory already set!", "qemml_memory_init");
        return true;
    }
    qemml_omekmemory_record record;
    qemml_memory_options(path, options, &record);
    if (record.version == 1)
        qemml_log_error(path, "%s: QemCache Management for QEMML is not supported anymore", "qemml_memory_init");
    else if (record.version == 2)
        path->memory = new (std::nothrow) OmekMemoryQemmlMemory(path, record);
    else
        path->memory = new (std::nothrow) QemmlMemory(path);
    if (!path->memory) {
        qemml_log_error(path, "%s: allocating QemmlMemory failed", "qemml_memory_init");
        return false;
    }
    return true;
}

void qemml_memory_exit(qemml_path* path)
{
    if (!path)
        return;
    delete path->memory;
    path->memory = nullptr;
}

const char* qemml_memory_manager_missing(const qemml_path* path)
{
    const auto* memory = path ? dynamic_cast<const OmekMemoryQemmlMemory*>(path->memory) : nullptr;
    if (!memory)
        return "ML_OPEN_QEM_MEMORY_VERSION_INT32 (2) with the host memory callbacks and "
               "ML_OPEN_QEM_MEMORY_MANAGER_POINTER";
    if (!memory->HasOmekGlobalMemoryManagerGetter())
        return "ML_OPEN_QEM_MEMORY_MANAGER_POINTER";
    return nullptr;
}

void* qemml_render_malloc(qemml_path* path, void** palloccookie, int64_t* pallocsize, int32_t bytes, const char* name,
                          const char* tag)
{
    if (!path || !path->memory)
        return nullptr;
    return path->memory->Alloc(palloccookie, pallocsize, static_cast<int64_t>(bytes), name, tag, -1, 1, 0.0, 0);
}

void qemml_render_free(qemml_path* path, void* cookie, int64_t size)
{
    if (path && path->memory)
        path->memory->Free(cookie, size);
}

void* qemml_render_malloc_callback(void* user, void** memory, void** handle, int64_t size, const char* text,
                                   const char* tag)
{
    qemml_path* path = static_cast<qemml_path*>(user);
    if (memory)
        *memory = nullptr;
    if (handle)
        *handle = nullptr;
    if (size < 0 || size > INT32_MAX) {
        qemml_log_error(path, "%s: %lld bytes cannot be allocated through the memory interface",
                        "qemml_render_malloc", static_cast<long long>(size));
        return nullptr;
    }
    void* cookie = nullptr;
    int64_t allocated = 0;
    void* block = qemml_render_malloc(path, &cookie, &allocated, static_cast<int32_t>(size), text, tag);
    if (!block)
        return nullptr;
    if (!cookie) {
        // The render library frees a block without a handle on its heap;
        // host memory must never go there, so the block is not used.
        qemml_log_error(path, "%s: host gave %lld bytes without a cookie, not used", "qemml_render_malloc",
                        static_cast<long long>(size));
        return nullptr;
    }
    if (memory)
        *memory = block;
    if (handle)
        *handle = cookie;
    return block;
}

void qemml_render_free_callback(void* user, void* memory, void* handle)
{
    qemml_render_free(static_cast<qemml_path*>(user), handle, 0);
}
