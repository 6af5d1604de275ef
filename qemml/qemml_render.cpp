#include "qemml/qemml_render.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_pcf.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Room for the header and for aligning the returned address to 4096.
constexpr std::int64_t kOverhead = 8224;

}  // namespace

void* qemml_alloc_renderinternal(qemml_path* path, qemml_bufferinfo* record, std::int32_t size)
{
    if (!record || size < 0 || size > INT32_MAX - kOverhead)
        return nullptr;
    const std::int64_t bytes = size + kOverhead;
    void* cookie = nullptr;
    std::int64_t allocated = 0;
    void* block = qemml_render_malloc(path, &cookie, &allocated, static_cast<std::int32_t>(bytes), "",
                                      "qemml_alloc_renderinternal");
    const bool fromHost = block != nullptr;
    if (!block) {
        qemml_log(path, "qemml_alloc_renderinternal: fallback to malloc");
        block = std::malloc(static_cast<std::size_t>(bytes));
        if (!block)
            return nullptr;
        cookie = nullptr;
        allocated = bytes;
    }
    qemml_renderinternal* header = static_cast<qemml_renderinternal*>(block);
    header->previous = record->renderinternal;
    header->cookie = cookie;
    header->size = allocated;
    header->host = fromHost;
    record->renderinternal = header;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + 4127;
    return reinterpret_cast<void*>(start & ~static_cast<std::uintptr_t>(4095));
}

void qemml_free_renderinternal(qemml_path* path, qemml_bufferinfo* record)
{
    if (!record)
        return;
    qemml_renderinternal* block = record->renderinternal;
    record->renderinternal = nullptr;
    while (block) {
        qemml_renderinternal* previous = block->previous;
        // Host memory goes back to the host with its cookie (whatever the
        // host wrote), never to the heap.
        if (block->host)
            qemml_render_free(path, block->cookie, block->size);
        else
            std::free(block);
        block = previous;
    }
    for (qemml_overlay& overlay : record->overlays) {
        if (overlay.cookie) {
            qemml_render_free(path, overlay.cookie, overlay.size);
            overlay = qemml_overlay();
        }
    }
    for (qemml_image& image : record->images) {
        for (qemml_hostalloc& host : image.pcf.host) {
            if (host.cookie) {
                qemml_render_free(path, host.cookie, host.size);
                host = qemml_hostalloc();
            }
        }
    }
    qemml_pcf_release(record);
    record->processedframe.Reset();
}
