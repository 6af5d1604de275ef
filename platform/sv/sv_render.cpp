// The host side of the board's render API: the render handle with the
// board's capability record and the shared LUT caches, the render contexts
// with their command blocks in board memory, render buffers, the issue of a
// context and the wait for it.
#include "platform/sv/sv_private.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kListBegun = 1;
constexpr int kListIssued = 2;
constexpr int kListFinished = 4;

void Unlink(sv_render_handle* render, sv_render_context* c)
{
    if (c->list < 0 || c->list > 4)
        return;
    sv_render_list& l = render->lists[c->list];
    if (c->prev)
        c->prev->next = c->next;
    else if (l.first == c)
        l.first = c->next;
    if (c->next)
        c->next->prev = c->prev;
    else if (l.last == c)
        l.last = c->prev;
    c->prev = c->next = nullptr;
    c->list = -1;
}

void Append(sv_render_handle* render, sv_render_context* c, int list)
{
    sv_render_list& l = render->lists[list];
    c->prev = l.last;
    c->next = nullptr;
    if (l.last)
        l.last->next = c;
    else
        l.first = c;
    l.last = c;
    c->list = list;
}

int FirstFailure(int kept, int result)
{
    return kept != SV_OK ? kept : result;
}

// Frees the context's command block and own LUT blocks; the first failure.
int FreeContextMemory(sv_handle* sv, sv_render_context* c)
{
    int result = SV_OK;
    if (c->blockhandle) {
        result = FirstFailure(result, sv_render_memory_free(sv, 0, c->blockhandle, c->blockoffset, c->blocksize));
        c->blockhandle = 0;
    }
    for (sv_render_lut* slots : {c->lut1, c->lut3}) {
        for (int i = 0; i < SV_RENDER_CONTEXT_LUTS; ++i) {
            sv_render_lut& s = slots[i];
            if (s.handle)
                result = FirstFailure(result, sv_render_memory_free(sv, 0, s.handle, s.offset, s.size));
            s = sv_render_lut();
        }
    }
    c->lut1count = 0;
    c->lut3count = 0;
    return result;
}

int CheckRender(sv_render_handle* render, const char* function)
{
    if (!render)
        return sv_fail(SV_ERROR_PARAMETER, function, __LINE__, "no render handle");
    if (render->magic != SV_RENDER_MAGIC)
        return sv_fail(SV_ERROR_SVMAGIC, function, __LINE__, "render handle is not open");
    return SV_OK;
}

}  // namespace

void sv_render_move(sv_render_handle* render, sv_render_context* context, int list)
{
    std::lock_guard<std::mutex> lock(render->lock);
    Unlink(render, context);
    Append(render, context, list);
}

std::uint32_t sv_render_capability(const sv_render_handle* render, int offset)
{
    if (!render || offset < 0 || offset + 4 > SV_RENDER_CAPABILITY_BYTES)
        return 0;
    return sv_get32(render->capabilities, static_cast<std::uint32_t>(offset));
}

int sv_render_memory_alloc(sv_handle* sv, std::uint32_t size, std::uint32_t* handle, std::uint64_t* offset,
                           std::uint32_t* granted)
{
    alignas(8) std::uint8_t r[64];
    sv_record_init(r, sizeof r);
    sv_put32(r, 16, 1);
    sv_put32(r, 28, size);
    const int result = sv_request(sv, 120, r);
    if (result != SV_OK)
        return result;
    *handle = sv_get32(r, 20);
    *offset = sv_pair64(r, 56, 24);
    *granted = sv_get32(r, 28);
    return SV_OK;
}

int sv_render_memory_free(sv_handle* sv, int kind, std::uint32_t handle, std::uint64_t offset, std::uint32_t size)
{
    alignas(8) std::uint8_t r[64];
    sv_record_init(r, sizeof r);
    sv_put32(r, 16, static_cast<std::uint32_t>(kind));
    sv_put32(r, 20, handle);
    sv_put32(r, 24, static_cast<std::uint32_t>(offset));
    sv_put32(r, 28, size);
    sv_put32(r, 56, static_cast<std::uint32_t>(offset >> 32));
    return sv_request(sv, 121, r);
}

int sv_render_open(sv_handle* sv, sv_render_handle** render)
{
    SV_CHECK(sv);
    if (!render)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the render handle");
    *render = nullptr;
    sv_render_handle* h = new (std::nothrow) sv_render_handle;
    if (!h)
        return SV_FAIL(SV_ERROR_MALLOC, "render handle");
    int result = sv_mapmem_acquire(sv, 0, 0, 1);
    if (result != SV_OK) {
        delete h;
        return result;
    }
    h->base = sv->regions[2].usable;
    alignas(8) std::uint8_t r[36];
    sv_record_init(r, sizeof r);
    sv_put32(r, 16, 1);
    result = sv_request(sv, 116, r);
    if (result == SV_OK) {
        sv_record_init(h->capabilities, SV_RENDER_CAPABILITY_BYTES);
        result = sv_request(sv, 133, h->capabilities);
    }
    if (result != SV_OK) {
        sv_mapmem_release(sv, 0, 0, 1);
        delete h;
        return result;
    }
    h->magic = SV_RENDER_MAGIC;
    *render = h;
    return SV_OK;
}

int sv_render_close(sv_handle* sv, sv_render_handle* render)
{
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    for (int list = 0; list < 5; ++list) {
        for (;;) {
            sv_render_context* c = nullptr;
            {
                std::lock_guard<std::mutex> lock(render->lock);
                c = render->lists[list].first;
                if (c)
                    Unlink(render, c);
            }
            if (!c)
                break;
            result = FirstFailure(result, FreeContextMemory(sv, c));
            c->overlapped.event.Destroy();
            delete c;
        }
    }
    for (sv_render_lut* cache : {render->cache1, render->cache3}) {
        for (int i = 0; i < SV_RENDER_CACHE_ENTRIES; ++i) {
            sv_render_lut& e = cache[i];
            if (e.inuse && e.handle)
                result = FirstFailure(result, sv_render_memory_free(sv, 0, e.handle, e.offset, e.size));
            e = sv_render_lut();
        }
    }
    render->cache1count = 0;
    render->cache3count = 0;
    alignas(8) std::uint8_t r[36];
    sv_record_init(r, sizeof r);
    sv_put32(r, 16, 1);
    result = FirstFailure(result, sv_request(sv, 117, r));
    result = FirstFailure(result, sv_mapmem_release(sv, 0, 0, 1));
    render->magic = 0;
    delete render;
    return result;
}

int sv_render_begin(sv_handle* sv, sv_render_handle* render, sv_render_context** context)
{
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    if (!context)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the context");
    sv_render_context* c = new (std::nothrow) sv_render_context;
    if (!c)
        return SV_FAIL(SV_ERROR_MALLOC, "render context");
    {
        std::lock_guard<std::mutex> lock(render->lock);
        if (++render->idcounter >= 0x40000000u)
            render->idcounter = 1;
        c->id = render->idcounter;
    }
    std::uint32_t granted = 0;
    result = sv_render_memory_alloc(sv, SV_RENDER_BLOCK_BYTES, &c->blockhandle, &c->blockoffset, &granted);
    if (result != SV_OK) {
        delete c;
        return result;
    }
    c->block = render->base + c->blockoffset;
    c->blocksize = granted;
    c->words = 1;
    c->capacity = granted / 4;
    sv_put32(c->block, 0, SV_RENDER_MARKER);
    if (!c->overlapped.Create()) {
        sv_render_memory_free(sv, 0, c->blockhandle, c->blockoffset, c->blocksize);
        delete c;
        return SV_FAIL(SV_ERROR_MALLOC, "context event");
    }
    c->list = -1;
    sv_render_move(render, c, kListBegun);
    *context = c;
    return SV_OK;
}

int sv_render_issue(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                    sv_render_issue_record* record)
{
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    if (!context || !context->block)
        return SV_FAIL(SV_ERROR_PARAMETER, "no context");
    sv_render_move(render, context, kListIssued);
    if (context->words < context->capacity)
        sv_put32(context->block, 4 * context->words, 0);

    std::unique_lock<std::mutex> contextlock(context->lock, std::defer_lock);
    alignas(8) std::uint8_t stackrequest[80];
    std::uint8_t* r = stackrequest;
    qemboard::Overlapped* overlapped = &context->overlapped;
    if (record) {
        r = record->request;
        overlapped = &record->overlapped;
        if (!overlapped->event.Valid() && !overlapped->Create())
            return SV_FAIL(SV_ERROR_MALLOC, "issue record event");
    } else {
        contextlock.lock();
    }
    {
        std::lock_guard<std::mutex> lock(render->lock);
        context->replysize = 0;
        if (sv_handle_devicetype(sv) == 10 && sv_render_capability(render, 212)) {
            alignas(8) std::uint8_t q[144];
            sv_record_init(q, sizeof q);
            result = sv_request(sv, 155, q);
            if (result == SV_OK)
                context->replysize = sv_get32(q, 16);
        }
        if (result == SV_OK) {
            const std::uint64_t reply = context->blockoffset + context->blocksize - SV_RENDER_REPLY_BYTES;
            sv_record_init(r, 80);
            sv_put32(r, 16, context->id);
            sv_put32(r, 20, static_cast<std::uint32_t>(context->blockoffset));
            sv_put32(r, 24, context->blocksize - SV_RENDER_REPLY_BYTES);
            sv_put32(r, 36, 1);
            sv_put32(r, 40, static_cast<std::uint32_t>(reply));
            sv_put32(r, 44, SV_RENDER_REPLY_BYTES);
            sv_put32(r, 48, render->issueword);
            sv_put32(r, 52, context->replysize);
            sv_put32(r, 56, static_cast<std::uint32_t>(context->blockoffset >> 32));
            sv_put32(r, 60, static_cast<std::uint32_t>(reply >> 32));
            result = sv_request_async(sv, 118, r, overlapped);
        }
    }
    if (record)
        return result;
    if (result == SV_ACTIVE) {
        result = sv_request_wait(sv, r, overlapped, result);
        sv_render_move(render, context, kListFinished);
        context->replysize = sv_get32(r, 52);
    }
    return result;
}

int sv_render_issue_parameter(sv_handle* sv, sv_render_handle* render, sv_render_context* context)
{
    return sv_render_issue(sv, render, context, nullptr);
}

int sv_render_ready(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int reserved,
                    sv_render_issue_record* record)
{
    (void)reserved;
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    if (!context)
        return SV_FAIL(SV_ERROR_PARAMETER, "no context");
    if (!record)
        return SV_OK;
    std::lock_guard<std::mutex> contextlock(context->lock);
    result = sv_request_wait(sv, record->request, &record->overlapped, SV_ACTIVE);
    sv_render_move(render, context, kListFinished);
    context->replysize = sv_get32(record->request, 52);
    return result;
}

int sv_render_reset(sv_handle* sv, sv_render_handle* render, sv_render_context* context)
{
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    if (!context || !context->block)
        return SV_FAIL(SV_ERROR_PARAMETER, "no context");
    sv_put32(context->block, 0, SV_RENDER_MARKER);
    context->words = 1;
    sv_render_move(render, context, kListBegun);
    for (sv_render_lut* slots : {context->lut1, context->lut3}) {
        for (int i = 0; i < SV_RENDER_CONTEXT_LUTS; ++i) {
            sv_render_lut& s = slots[i];
            if (s.handle)
                result = FirstFailure(result, sv_render_memory_free(sv, 0, s.handle, s.offset, s.size));
            s = sv_render_lut();
        }
    }
    context->lut1count = 0;
    context->lut3count = 0;
    return result;
}

int sv_render_end(sv_handle* sv, sv_render_handle* render, sv_render_context* context)
{
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    if (!context)
        return SV_FAIL(SV_ERROR_PARAMETER, "no context");
    result = FreeContextMemory(sv, context);
    {
        std::lock_guard<std::mutex> lock(render->lock);
        Unlink(render, context);
    }
    context->overlapped.event.Destroy();
    delete context;
    return result;
}

int sv_render_malloc(sv_handle* sv, sv_render_handle* render, sv_render_image** image, int type, int size,
                     const void* description)
{
    (void)size;
    SV_CHECK(sv);
    int result = CheckRender(render, __func__);
    if (result != SV_OK)
        return result;
    if (!image || !description)
        return SV_FAIL(SV_ERROR_PARAMETER, "no place for the image or no description");
    *image = nullptr;
    const std::uint8_t* desc = static_cast<const std::uint8_t*>(description);
    auto D = [desc](int i) { return sv_get32(desc, static_cast<std::uint32_t>(4 * i)); };
    const std::uint64_t A = sv_get64(desc, 0);
    alignas(8) std::uint8_t r[64];
    sv_record_init(r, sizeof r);
    std::uint32_t w[6] = {};
    std::int32_t kind = 0;
    std::uint32_t asked = 0;
    std::uint64_t address = 0;
    int capability = -1;
    switch (type) {
    case 1: kind = 0; w[0] = D(0); w[1] = D(1); w[2] = D(3); w[3] = D(2); w[4] = D(4); w[5] = D(5); break;
    case 2: kind = 0; asked = D(2); w[0] = D(0); w[1] = D(1); w[2] = 0; w[3] = D(4); w[4] = D(5); w[5] = D(3); break;
    case 3: kind = 2; w[0] = D(0); w[1] = D(1); w[2] = D(3); w[3] = D(2); w[4] = D(4); w[5] = D(5); break;
    case 4:
        kind = 3; address = A; capability = 208;
        w[0] = D(3); w[1] = D(4); w[2] = D(6); w[3] = D(5); w[4] = D(7); w[5] = D(8);
        break;
    case 5:
        kind = 3; address = A; asked = D(2); capability = 208;
        w[0] = D(3); w[1] = D(4); w[2] = 0; w[3] = D(6); w[4] = D(7); w[5] = D(5);
        break;
    case 6: kind = 4; capability = 220; break;
    case 7:
        kind = 0; capability = 228;
        w[0] = D(3); w[1] = D(4); w[2] = D(6); w[3] = D(5); w[4] = D(7); w[5] = D(8);
        break;
    case 8: return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "render buffer type 8");
    default: return SV_FAIL(SV_ERROR_VERSION, "unknown render buffer type " + std::to_string(type));
    }
    if (capability >= 0 && !sv_render_capability(render, capability))
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "render buffer type " + std::to_string(type) + " not on this board");
    sv_render_image* img = new (std::nothrow) sv_render_image;
    if (!img)
        return SV_FAIL(SV_ERROR_MALLOC, "render image");
    auto fail = [&](int code, const std::string& why) {
        std::free(img->hostraw);
        delete img;
        return sv_fail(code, "sv_render_malloc", __LINE__, why);
    };
    if (type == 5) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(D(2)) + 6728 + 4096;
        img->hostraw = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!img->hostraw)
            return fail(SV_ERROR_MALLOC, "host buffer of the render image");
        const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(img->hostraw);
        img->hostaligned = reinterpret_cast<std::uint8_t*>((raw + 4095) & ~std::uintptr_t(4095));
        img->hostsize = static_cast<std::uint32_t>((static_cast<std::uint64_t>(D(2)) + 6728) / 4096 * 4096);
    }
    if (kind != 4 && (w[0] == 0 || w[1] == 0))
        return fail(SV_ERROR_PARAMETER, "render image without width or height");
    sv_put32(r, 16, static_cast<std::uint32_t>(kind));
    sv_put32(r, 24, static_cast<std::uint32_t>(address));
    sv_put32(r, 56, static_cast<std::uint32_t>(address >> 32));
    sv_put32(r, 28, asked);
    for (int i = 0; i < 6; ++i)
        sv_put32(r, 32 + 4 * static_cast<std::uint32_t>(i), w[i]);
    result = sv_request(sv, 120, r);
    if (result != SV_OK) {
        std::free(img->hostraw);
        delete img;
        return result;
    }
    const std::uint32_t granted = sv_get32(r, 28);
    std::uint32_t imagesize = granted;
    bool mismatch = false;
    if (kind == 3)
        mismatch = static_cast<std::int32_t>(D(2)) <= 0 || D(2) < granted;
    else if (type == 7)
        mismatch = static_cast<std::int32_t>(D(2)) <= 0 || D(2) > granted;
    if (type == 7)
        imagesize = D(2);
    if (mismatch) {
        // The board memory granted for an image that is not returned is
        // given back at once.
        sv_render_memory_free(sv, kind, sv_get32(r, 20), sv_pair64(r, 56, 24), granted);
        return fail(SV_ERROR_BUFFERSIZE, "render image size " + std::to_string(D(2)) + " against " +
                                             std::to_string(granted) + " granted");
    }
    img->handle = sv_get32(r, 20);
    img->offsetlow = sv_get32(r, 24);
    img->offsethigh = sv_get32(r, 56);
    img->size = imagesize;
    for (int i = 0; i < 6; ++i)
        img->words[i] = sv_get32(r, 32 + 4 * static_cast<std::uint32_t>(i));
    img->kind = kind;
    img->word64 = type == 7 ? 64 : 0;
    if (type == 7) {
        img->callervalue = A;
        img->flags |= SV_RENDER_IMAGE_LONG;
    }
    *image = img;
    return SV_OK;
}

int sv_render_free(sv_handle* sv, sv_render_handle* render, sv_render_image* image)
{
    (void)render;
    SV_CHECK(sv);
    if (!image)
        return SV_FAIL(SV_ERROR_PARAMETER, "no image");
    int result = SV_OK;
    if (image->handle && ((image->Offset() != 0 && image->size != 0) || image->kind == 4))
        result = sv_render_memory_free(sv, image->kind, image->handle, image->Offset(), image->size);
    std::free(image->hostraw);
    delete image;
    return result;
}

int sv_render_free_cache(sv_handle* sv, sv_render_handle* render, int reserved, std::uint32_t key)
{
    (void)reserved;
    SV_CHECK(sv);
    if (!render || key == 0)
        return SV_FAIL(SV_ERROR_PARAMETER, "no render handle or no key");
    sv_render_lut entry;
    {
        std::lock_guard<std::mutex> lock(render->lock);
        sv_render_lut* found = nullptr;
        for (int c = 0; c < 2 && !found; ++c) {
            sv_render_lut* cache = c == 0 ? render->cache1 : render->cache3;
            for (int i = 0; i < SV_RENDER_CACHE_ENTRIES; ++i) {
                if (cache[i].inuse && cache[i].handle == key) {
                    found = &cache[i];
                    --(c == 0 ? render->cache1count : render->cache3count);
                    break;
                }
            }
        }
        if (!found)
            return SV_FAIL(SV_ERROR_PROGRAM, "no cached table with key " + std::to_string(key));
        entry = *found;
        *found = sv_render_lut();
    }
    return entry.handle ? sv_render_memory_free(sv, 0, entry.handle, entry.offset, entry.size) : SV_OK;
}

int sv_render_dma(sv_handle* sv, void* reserved, int direction, sv_render_image* image, void* host,
                  std::uint32_t offset, std::uint32_t length, sv_overlapped_dma* overlapped)
{
    (void)reserved;
    SV_CHECK(sv);
    if (!image)
        return SV_FAIL(SV_ERROR_PARAMETER, "no image");
    if (image->datalength == 0 && static_cast<std::uint64_t>(offset) + length > image->size)
        return SV_FAIL(SV_ERROR_BUFFERSIZE, "DMA of " + std::to_string(length) + " bytes at " +
                                                std::to_string(offset) + " past the image of " +
                                                std::to_string(image->size));
    if (image->kind == 3)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "DMA to an image at the caller's board address");
    // Render offsets count from the usable area of board memory; the DMA
    // takes board addresses.
    const std::uint64_t address = sv->regions[2].start + image->Offset() + offset;
    return sv_memory_dma_start(sv, direction, host, static_cast<std::uint32_t>(address), static_cast<int>(length),
                               overlapped, static_cast<std::uint32_t>(address >> 32));
}

int sv_render_context_set(sv_handle* sv, sv_render_context* context, int parameter, int value)
{
    if (!sv || !context)
        return SV_FAIL(SV_ERROR_PARAMETER, "no handle or context");
    if (parameter == SV_RENDER_CONTEXT_CAPACITY) {
        // Every list with its end word stays inside the command area.
        if (value < 2 || static_cast<std::uint64_t>(value) * 4 > context->blocksize - SV_RENDER_REPLY_BYTES + 0u ||
            static_cast<std::uint32_t>(value) < context->words + 1)
            return SV_FAIL(SV_ERROR_PARAMETER, "capacity " + std::to_string(value) + " words");
        context->capacity = static_cast<std::uint32_t>(value);
        return SV_OK;
    }
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[40];
    sv_record_init(r, sizeof r);
    sv_put32(r, 16, static_cast<std::uint32_t>(parameter));
    sv_puti32(r, 20, value);
    return sv_request(sv, 137, r);
}

int sv_render_context_get(sv_handle* sv, sv_render_context* context, int parameter, int* value)
{
    if (!sv || !context || !value)
        return SV_FAIL(SV_ERROR_PARAMETER, "no handle, context or place");
    if (parameter == SV_RENDER_CONTEXT_CAPACITY) {
        *value = static_cast<int>(context->capacity);
        return SV_OK;
    }
    SV_CHECK(sv);
    alignas(8) std::uint8_t r[40];
    sv_record_init(r, sizeof r);
    sv_put32(r, 16, static_cast<std::uint32_t>(parameter));
    const int result = sv_request(sv, 138, r);
    if (result == SV_OK)
        *value = sv_geti32(r, 20);
    return result;
}
