// The items of a render context's command list: 32-bit little-endian
// words, each item a header word (three letters and its payload length in
// bytes) followed by its payload, written straight into the command block
// in board memory. A push costs a few stores and no request, except the
// LUT pushes that load a new table into board memory once.
#include "platform/sv/sv_private.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kRoomCode = SV_ERROR_PROGRAM;

std::uint32_t Header(const char* letters, std::uint32_t bytes)
{
    return static_cast<std::uint8_t>(letters[0]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(letters[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(letters[2])) << 16) | (bytes << 24);
}

std::uint32_t Words(std::uint32_t bytes)
{
    return 1 + (bytes + 3) / 4;
}

// Room for items of this many words in all.
bool Room(const sv_render_context* c, std::uint32_t words)
{
    return 2 * c->words + words < c->capacity;
}

// Appends one item; the caller has checked the room.
void Put(sv_render_context* c, const char* letters, const std::uint32_t* payload, std::uint32_t bytes)
{
    sv_put32(c->block, 4 * c->words, Header(letters, bytes));
    const std::uint32_t n = (bytes + 3) / 4;
    for (std::uint32_t i = 0; i < n; ++i)
        sv_put32(c->block, 4 * (c->words + 1 + i), payload[i]);
    c->words += 1 + n;
}

int Item(sv_render_context* c, const char* letters, const std::vector<std::uint32_t>& payload, const char* function)
{
    const std::uint32_t bytes = static_cast<std::uint32_t>(payload.size() * 4);
    if (!Room(c, Words(bytes)))
        return sv_fail(kRoomCode, function, __LINE__, std::string("no room for item ") + letters);
    Put(c, letters, payload.data(), bytes);
    return SV_OK;
}

// The checks every push makes first; capability -1: none.
int Common(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int capability, const void* record,
           const char* function, int missing = SV_ERROR_WRONG_HARDWARE)
{
    const int checked = sv_check(sv, function, __LINE__);
    if (checked != SV_OK)
        return checked;
    if (!render || !context || !context->block)
        return sv_fail(SV_ERROR_PARAMETER, function, __LINE__, "no render handle or context");
    if (render->magic != SV_RENDER_MAGIC)
        return sv_fail(SV_ERROR_SVMAGIC, function, __LINE__, "render handle is not open");
    if (capability >= 0 && sv_render_capability(render, capability) == 0)
        return sv_fail(missing, function, __LINE__, "the board lacks capability " + std::to_string(capability));
    if (!record)
        return sv_fail(SV_ERROR_PARAMETER, function, __LINE__, "no record");
    return SV_OK;
}

std::uint32_t R(const void* record, int i)
{
    return sv_get32(record, static_cast<std::uint32_t>(4 * i));
}

std::uint32_t Fixed(double v)
{
    const double scaled = v * 65536.0;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v > 0 ? scaled + 0.5 : scaled - 0.5));
}

// A LUT slot: the shared cache entry with the key (or a free one), or the
// context's next own slot.
sv_render_lut* Slot(sv_render_handle* render, sv_render_context* c, bool shared, bool threeD, std::uint32_t key,
                    int* failure)
{
    if (shared) {
        std::lock_guard<std::mutex> lock(render->lock);
        sv_render_lut* cache = threeD ? render->cache3 : render->cache1;
        std::int32_t& count = threeD ? render->cache3count : render->cache1count;
        if (key != 0) {
            for (int i = 0; i < SV_RENDER_CACHE_ENTRIES; ++i) {
                if (cache[i].inuse && cache[i].handle == key)
                    return &cache[i];
            }
        }
        for (int i = 0; i < SV_RENDER_CACHE_ENTRIES; ++i) {
            if (!cache[i].inuse) {
                cache[i] = sv_render_lut();
                cache[i].inuse = 1;
                ++count;
                return &cache[i];
            }
        }
        *failure = threeD ? SV_ERROR_PROGRAM : SV_ERROR_MALLOC;
        return nullptr;
    }
    std::int32_t& count = threeD ? c->lut3count : c->lut1count;
    if (count >= SV_RENDER_CONTEXT_LUTS) {
        *failure = SV_ERROR_PROGRAM;
        return nullptr;
    }
    sv_render_lut* s = (threeD ? c->lut3 : c->lut1) + count++;
    *s = sv_render_lut();
    s->inuse = 1;
    return s;
}

// Gives back a slot whose table could not be loaded.
void Unslot(sv_render_handle* render, sv_render_context* c, sv_render_lut* s, bool shared, bool threeD)
{
    if (shared) {
        std::lock_guard<std::mutex> lock(render->lock);
        *s = sv_render_lut();
        --(threeD ? render->cache3count : render->cache1count);
    } else {
        *s = sv_render_lut();
        --(threeD ? c->lut3count : c->lut1count);
    }
}

int LoadTable(sv_handle* sv, sv_render_handle* render, sv_render_lut* s, std::uint32_t size)
{
    std::uint32_t granted = 0;
    const int result = sv_render_memory_alloc(sv, size, &s->handle, &s->offset, &granted);
    if (result != SV_OK)
        return result;
    s->size = granted;
    s->host = render->base + s->offset;
    return SV_OK;
}

int Push1dLut(sv_handle* sv, sv_render_handle* render, sv_render_context* c, void* record, const char* function)
{
    std::uint8_t* rec = static_cast<std::uint8_t*>(record);
    const std::uint32_t* table = reinterpret_cast<const std::uint32_t*>(sv_get64(rec, 0));
    const std::uint32_t length = sv_get32(rec, 8);
    const std::int32_t index = sv_geti32(rec, 12);
    const std::uint32_t flags = sv_get32(rec, 16);
    const std::uint32_t key = sv_get32(rec, 20);
    const std::int32_t n = static_cast<std::int32_t>(sv_render_capability(render, 152));
    if (index >= 0 && index >= n)
        return sv_fail(SV_ERROR_WRONG_HARDWARE, function, __LINE__, "1D LUT index " + std::to_string(index));
    const bool big = sv_render_capability(render, 188) != 0;
    if ((length > 65535) != big)
        return sv_fail(SV_ERROR_WRONG_HARDWARE, function, __LINE__, "1D LUT of " + std::to_string(length) +
                                                                         " bytes on this board");
    if (length != 4096 && length != 4100 && length != 16384 && length != 16400 && length != 65536 && length != 65552)
        return sv_fail(SV_ERROR_PARAMETER, function, __LINE__, "1D LUT length " + std::to_string(length));
    if (!table)
        return sv_fail(SV_ERROR_PARAMETER, function, __LINE__, "no 1D LUT table");
    if (!Room(c, 11))
        return sv_fail(kRoomCode, function, __LINE__, "no room for the LUT items");
    const bool shared = (flags & 2) != 0;
    int failure = SV_OK;
    sv_render_lut* s = Slot(render, c, shared, false, key, &failure);
    if (!s)
        return sv_fail(failure, function, __LINE__, "no free LUT slot");
    const std::uint32_t boardbytes = length >= 65536 ? 65536 : 16384;
    const std::uint32_t entries = boardbytes / 16;
    bool reused = s->handle != 0;
    if (!reused) {
        const int result = LoadTable(sv, render, s, boardbytes);
        if (result != SV_OK) {
            Unslot(render, c, s, shared, false);
            return result;
        }
        // One table four times, or four tables; with or without an end word.
        const bool four = length == 16384 || length == 16400 || length == 65536 || length == 65552;
        const bool ends = length == 4100 || length == 16400 || length == 65552;
        const std::uint32_t stride = entries + (ends ? 1 : 0);
        for (int t = 0; t < 4; ++t) {
            const std::uint32_t* from = table + (four ? stride * static_cast<std::uint32_t>(t) : 0);
            std::memcpy(s->host + static_cast<std::size_t>(t) * entries * 4, from, entries * 4);
            s->end[t] = from[stride - 1];
        }
    }
    if (s->offset >> 32)
        return sv_fail(SV_ERROR_32BITOVERFLOW, function, __LINE__, "LUT above 4 GiB of board memory");
    if (reused) {
        if (!Room(c, 12))
            return sv_fail(kRoomCode, function, __LINE__, "no room for the LUT items");
        Put(c, "SDM", nullptr, 0);
    }
    const std::uint32_t lut[4] = {static_cast<std::uint32_t>(s->offset), boardbytes,
                                  static_cast<std::uint32_t>(index), s->handle};
    Put(c, (flags & 1) ? "LTN" : "LUT", lut, 16);
    const std::uint32_t ltx[5] = {static_cast<std::uint32_t>(index), s->end[0], s->end[1], s->end[2], s->end[3]};
    Put(c, "LTX", ltx, 20);
    sv_put32(rec, 20, s->handle);
    return SV_OK;
}

}  // namespace

int sv_render_push_barrier(sv_handle* sv, sv_render_handle* render, sv_render_context* context, const void* record)
{
    const int result = Common(sv, render, context, 216, record, __func__, SV_ERROR_NOTIMPLEMENTED);
    return result != SV_OK ? result : Item(context, "RBA", {R(record, 6)}, __func__);
}

int sv_render_push_workingformat(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type,
                                 int size, const void* record)
{
    (void)size;
    if (type != 1)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "working format type " + std::to_string(type));
    const int result = Common(sv, render, context, 232, record, __func__);
    return result != SV_OK ? result : Item(context, "WFT", {R(record, 0), R(record, 1), 0, 0}, __func__);
}

int sv_render_push_matrix(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                          void* record)
{
    (void)size;
    const int result = Common(sv, render, context, 160, record, __func__);
    if (result != SV_OK)
        return result;
    const std::int32_t n = static_cast<std::int32_t>(sv_render_capability(render, 160));
    auto D = [record](int i) { double v; std::memcpy(&v, static_cast<const std::uint8_t*>(record) + 8 * i, 8); return v; };
    std::vector<std::uint32_t> payload;
    if (type == 1) {
        for (int i = 0; i < 14; ++i)
            payload.push_back(Fixed(D(i)));
    } else if (type == 2 || type == 4) {
        const std::int32_t index = static_cast<std::int32_t>(R(record, 36));
        if (index >= 0 && index >= n)
            return SV_FAIL(SV_ERROR_WRONG_HARDWARE, "matrix index " + std::to_string(index));
        static const int order4[18] = {8, 6, 7, 2, 0, 1, 5, 3, 4, 9, 12, 10, 11, 13, 16, 14, 15, 17};
        for (int i = 0; i < 18; ++i)
            payload.push_back(Fixed(D(type == 4 ? order4[i] : i)));
        payload.push_back(R(record, 36));
    } else if (type == 3) {
        const std::int32_t index = static_cast<std::int32_t>(R(record, 2));
        if (index >= 0 && index >= n)
            return SV_FAIL(SV_ERROR_WRONG_HARDWARE, "matrix index " + std::to_string(index));
        payload = {R(record, 0), R(record, 1), R(record, 2)};
    } else {
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "matrix type " + std::to_string(type));
    }
    return Item(context, "MAT", payload, __func__);
}

int sv_render_push_matrixex(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                            void* record)
{
    if (type < 1 || type > 4)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "matrix type " + std::to_string(type));
    if (record && type != 1) {
        const std::uint32_t at = type == 3 ? 8 : 144;
        sv_put32(record, at, sv_get32(record, at) | 0x80000000u);
    }
    return sv_render_push_matrix(sv, render, context, type, size, record);
}

int sv_render_push_1dlut(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                         void* record)
{
    (void)size;
    if (type != 1)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "1D LUT type " + std::to_string(type));
    const int result = Common(sv, render, context, 152, record, __func__);
    return result != SV_OK ? result : Push1dLut(sv, render, context, record, __func__);
}

int sv_render_push_1dlutex(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                           void* record)
{
    if (type != 1)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "1D LUT type " + std::to_string(type));
    if (record)
        sv_put32(record, 12, sv_get32(record, 12) | 0x80000000u);
    return sv_render_push_1dlut(sv, render, context, type, size, record);
}

int sv_render_push_3dlut(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                         void* record)
{
    (void)size;
    if (type != 1)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "3D LUT type " + std::to_string(type));
    int result = Common(sv, render, context, 156, record, __func__);
    if (result != SV_OK)
        return result;
    if (!Room(context, 5))
        return SV_FAIL(kRoomCode, "no room for a CM3 item");
    std::uint8_t* rec = static_cast<std::uint8_t*>(record);
    const std::uint8_t* table = reinterpret_cast<const std::uint8_t*>(sv_get64(rec, 0));
    const std::uint32_t length = sv_get32(rec, 8);
    const std::uint32_t index = sv_get32(rec, 12);
    const std::uint32_t flags = sv_get32(rec, 16);
    if (!table || length < 29478 || index >= sv_render_capability(render, 156) || (flags & 1))
        return SV_FAIL(SV_ERROR_PARAMETER, "3D LUT table, length, index or flags");
    const bool shared = (flags & 2) != 0;
    int failure = SV_OK;
    sv_render_lut* s = Slot(render, context, shared, true, sv_get32(rec, 20), &failure);
    if (!s)
        return SV_FAIL(failure, "no free 3D LUT slot");
    const bool reused = s->handle != 0;
    if (!reused) {
        result = LoadTable(sv, render, s, length);
        if (result != SV_OK) {
            Unslot(render, context, s, shared, true);
            return result;
        }
        std::memcpy(s->host, table, length);
    }
    if (s->offset >> 32)
        return SV_FAIL(SV_ERROR_32BITOVERFLOW, "3D LUT above 4 GiB of board memory");
    if (reused) {
        if (!Room(context, 6))
            return SV_FAIL(kRoomCode, "no room for the SDM and CM3 items");
        Put(context, "SDM", nullptr, 0);
    }
    const std::uint32_t cm3[4] = {static_cast<std::uint32_t>(s->offset), s->size, 0, 0};
    Put(context, "CM3", cm3, 16);
    sv_put32(rec, 20, s->handle);
    return SV_OK;
}

int sv_render_push_debayer(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                           const void* record)
{
    (void)size;
    if (type != 1 && type != 2)
        return SV_FAIL(SV_ERROR_VERSION, "debayer type " + std::to_string(type));
    const int result = Common(sv, render, context, 172, record, __func__);
    if (result != SV_OK)
        return result;
    if (R(record, 0) && static_cast<std::uint32_t>(context->width) > sv_render_capability(render, 192))
        return SV_FAIL(SV_ERROR_PARAMETER, "debayer wider than the board takes");
    if ((R(record, 1) == 2 && !sv_render_capability(render, 204)) ||
        (R(record, 2) == 2 && !sv_render_capability(render, 200)) ||
        (R(record, 0) == 0 && !sv_render_capability(render, 224)))
        return SV_FAIL(SV_ERROR_WRONG_HARDWARE, "debayer mode not on this board");
    const bool extra = type == 2 && R(record, 3) != 0;
    if (!Room(context, Words(12) + (extra ? Words(20) : 0)))
        return SV_FAIL(kRoomCode, "no room for the debayer items");
    const std::uint32_t dba[3] = {R(record, 2), R(record, 1), R(record, 0)};
    Put(context, "DBA", dba, 12);
    if (extra) {
        const std::uint32_t dbx[5] = {R(record, 3), R(record, 4), R(record, 5), R(record, 6), R(record, 7)};
        Put(context, "DBX", dbx, 20);
    }
    return SV_OK;
}

int sv_render_push_scaler(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                          const sv_render_image* source, int type, int size, const void* record)
{
    (void)size;
    if (type < 1 || type > 3)
        return SV_FAIL(SV_ERROR_VERSION, "scaler type " + std::to_string(type));
    int result = Common(sv, render, context, 176, record, __func__);
    if (result != SV_OK)
        return result;
    if (!source)
        return SV_FAIL(SV_ERROR_PARAMETER, "no source image");
    const bool enlarge = sv_render_capability(render, 180) != 0;
    const std::uint32_t limit = sv_render_capability(render, 184);
    const std::int32_t s4 = static_cast<std::int32_t>(R(record, 4));
    if (type == 3) {
        const std::uint32_t sx = R(record, 0), sy = R(record, 1);
        if (sx != 0x10000 || sy != 0x10000) {
            if ((!enlarge && (sx > 0x10000 || sy > 0x10000)) || source->words[0] > limit)
                return SV_FAIL(SV_ERROR_PARAMETER, "scale factors beyond the board");
        }
        const std::uint32_t s5 = R(record, 5) ? R(record, 5) : 3;
        return Item(context, "SCZ", {sx, sy, R(record, 2), R(record, 3), s5, R(record, 4)}, __func__);
    }
    const std::int32_t w = static_cast<std::int32_t>(R(record, 0)), h = static_cast<std::int32_t>(R(record, 1));
    if (w != context->width || h != context->height) {
        if ((!enlarge && (w > context->width || h > context->height)) || source->words[0] > limit)
            return SV_FAIL(SV_ERROR_PARAMETER, "scaling beyond the board");
    }
    if (type == 2 && (s4 < -65535 || s4 > 65535))
        return SV_FAIL(SV_ERROR_PARAMETER, "scaler phase " + std::to_string(s4));
    result = Item(context, "SCA",
                  {R(record, 0), R(record, 1), R(record, 2), R(record, 3), 3, type == 2 ? R(record, 4) : 0}, __func__);
    return result;
}

int sv_render_push_crop(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                        const void* record)
{
    (void)size;
    if (type != 1)
        return SV_FAIL(SV_ERROR_VERSION, "crop type " + std::to_string(type));
    const int result = Common(sv, render, context, 176, record, __func__);
    return result != SV_OK ? result : Item(context, "CRP", {R(record, 2), R(record, 3), R(record, 0), R(record, 1)}, __func__);
}

int sv_render_push_wipe(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                        const void* record)
{
    (void)size;
    int result = Common(sv, render, context, -1, record, __func__);
    if (result != SV_OK)
        return result;
    if (!sv_render_capability(render, 24) && !sv_render_capability(render, 28))
        return SV_FAIL(SV_ERROR_WRONG_HARDWARE, "no wipe on this board");
    if (type != 1)
        return SV_FAIL(SV_ERROR_VERSION, "wipe type " + std::to_string(type));
    if (sv_render_capability(render, 28) && R(record, 0) != 33 && R(record, 0) != 34)
        return SV_FAIL(SV_ERROR_PARAMETER, "wipe " + std::to_string(R(record, 0)));
    return Item(context, "EFF", {R(record, 0), R(record, 1), R(record, 2), R(record, 3)}, __func__);
}

int sv_render_push_image(sv_handle* sv, sv_render_handle* render, sv_render_context* context, sv_render_image* image)
{
    int result = Common(sv, render, context, -1, image, __func__);
    if (result != SV_OK)
        return result;
    if (image->kind == 3)
        image->flags |= SV_RENDER_IMAGE_HOSTADDRESS;
    if ((image->flags & SV_RENDER_IMAGE_HOSTADDRESS) && image->kind != 3)
        return SV_FAIL(SV_ERROR_PARAMETER, "host-address flag on a board image");
    if (image->kind == 4)
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "a handle image cannot be pushed in");
    if (image->flags & SV_RENDER_IMAGE_HANDLE)
        return SV_FAIL(SV_ERROR_PARAMETER, "handle flag on an image pushed in");
    if (((image->flags & SV_RENDER_IMAGE_HOSTADDRESS) && !sv_render_capability(render, 208)) ||
        ((image->flags & SV_RENDER_IMAGE_LONG) && !sv_render_capability(render, 228)))
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "image kind not on this board");
    const std::uint32_t* w = image->words;
    const std::uint64_t offset = image->Offset() + w[5];
    if (image->flags & (SV_RENDER_IMAGE_HOSTADDRESS | SV_RENDER_IMAGE_LONG)) {
        std::uint64_t address = offset;
        std::uint32_t bytes = image->size - w[5];
        if (image->hostaligned) {
            address = reinterpret_cast<std::uintptr_t>(image->hostaligned);
            bytes = image->hostsize;
        }
        const std::uint64_t a = image->callervalue + w[5];
        result = Item(context, "PUI",
                      {static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(address >> 32), bytes, w[0],
                       w[1], w[2], w[3], w[4], image->flags, static_cast<std::uint32_t>(a),
                       static_cast<std::uint32_t>(a >> 32), 0},
                      __func__);
    } else {
        result = Item(context, "PUI",
                      {static_cast<std::uint32_t>(offset), w[0], w[1], w[2], w[3], w[4], image->flags,
                       static_cast<std::uint32_t>(offset >> 32)},
                      __func__);
    }
    if (result == SV_OK) {
        context->width = static_cast<std::int32_t>(w[0]);
        context->height = static_cast<std::int32_t>(w[1]);
        image->flags &= ~SV_RENDER_IMAGE_LONG;
    }
    return result;
}

int sv_render_push_render(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                          sv_render_image* image)
{
    int result = Common(sv, render, context, 16, image, __func__);
    if (result != SV_OK)
        return result;
    if (image->kind == 4)
        image->flags |= SV_RENDER_IMAGE_HANDLE;
    if (image->kind == 3)
        image->flags |= SV_RENDER_IMAGE_HOSTADDRESS;
    if (((image->flags & SV_RENDER_IMAGE_HOSTADDRESS) && image->kind != 3) ||
        ((image->flags & SV_RENDER_IMAGE_HANDLE) && image->kind != 4))
        return SV_FAIL(SV_ERROR_PARAMETER, "image flags do not fit the image kind");
    if (((image->flags & SV_RENDER_IMAGE_HANDLE) && !sv_render_capability(render, 220)) ||
        ((image->flags & SV_RENDER_IMAGE_HOSTADDRESS) && !sv_render_capability(render, 208)) ||
        ((image->flags & SV_RENDER_IMAGE_LONG) && !sv_render_capability(render, 228)))
        return SV_FAIL(SV_ERROR_NOTIMPLEMENTED, "image kind not on this board");
    const std::uint32_t* w = image->words;
    const std::uint64_t offset = image->Offset() + w[5];
    if (image->kind == 4) {
        result = Item(context, "POI", {image->handle, image->flags, 0, 0}, __func__);
    } else if (image->flags & SV_RENDER_IMAGE_LONG) {
        const std::uint64_t a = image->callervalue + w[5];
        result = Item(context, "POI",
                      {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset >> 32), image->size - w[5],
                       w[0], w[1], w[2], w[3], w[4], image->flags, static_cast<std::uint32_t>(a),
                       static_cast<std::uint32_t>(a >> 32), 0},
                      __func__);
    } else {
        result = Item(context, "POI",
                      {static_cast<std::uint32_t>(offset), w[0], w[1], w[2], w[3], w[4], image->flags,
                       static_cast<std::uint32_t>(offset >> 32)},
                      __func__);
    }
    if (result == SV_OK)
        image->flags &= ~SV_RENDER_IMAGE_LONG;
    return result;
}

int sv_render_push_jpeg2000_decode(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                                   sv_render_image* source, int type, int size, const void* record)
{
    (void)size;
    int result = Common(sv, render, context, 168, record, __func__);
    if (result != SV_OK)
        return result;
    if (!source)
        return SV_FAIL(SV_ERROR_PARAMETER, "no source image");
    if (type != 1 && type != 2)
        return SV_FAIL(SV_ERROR_VERSION, "decode type " + std::to_string(type));
    const std::uint8_t* codestream = reinterpret_cast<const std::uint8_t*>(sv_get64(record, 0));
    const std::uint32_t length = R(record, 2);
    if (!codestream)
        return SV_FAIL(SV_ERROR_BUFFER_NULL, "no codestream");
    const std::uint32_t cipher = R(record, 3);
    const std::uint32_t x = R(record, 4), y = R(record, 5), hl = R(record, 6), z = R(record, 7);
    const std::uint32_t g = type == 2 ? R(record, 8) : 0;
    const std::uint32_t flags = type == 2 ? R(record, 9) : 0;
    const std::uint32_t start = context->words;
    // Items are written only when the whole decode fits.
    auto undo = [&](int code) {
        context->words = start;
        return code;
    };
    if (g != 0 && (result = Item(context, "JPD", {g, 0, 0, 0}, __func__)) != SV_OK)
        return undo(result);
    alignas(8) std::uint8_t header[2048];
    std::int32_t headersize = 0;
    const std::uint8_t* headerbytes = header;
    if (cipher != 0) {
        if (cipher != 0x20534541u || (y - hl) % 16 != 0 || !(hl <= z && z <= y))
            return undo(SV_FAIL(SV_ERROR_PARAMETER, "enciphered codestream words"));
        if (hl > length)
            return undo(SV_FAIL(SV_ERROR_BUFFERSIZE, "enciphered header past the codestream"));
        if (hl > 2048 || (flags & 0x10000))
            return undo(SV_FAIL(SV_ERROR_PROGRAM, "enciphered header too long or fields"));
        std::vector<std::uint32_t> jpx = {x | 0x80000000u, hl, y, z};
        jpx.resize(12, 0);
        if ((result = Item(context, "JPX", jpx, __func__)) != SV_OK)
            return undo(result);
        const bool big = source->words[0] > 2048 || source->words[1] > 1080;
        if ((result = Item(context, "JPI",
                           {big ? 0x80000030u : 0x80000010u, 3, source->words[0], source->words[1], 1, 1, 12},
                           __func__)) != SV_OK)
            return undo(result);
        headersize = static_cast<std::int32_t>(hl);
        headerbytes = codestream + 32;
        if (hl + 32 > length)
            return undo(SV_FAIL(SV_ERROR_BUFFERSIZE, "enciphered header past the codestream"));
    } else {
        sv_jp2k_parse_request parse;
        parse.codestream = codestream;
        parse.length = static_cast<std::int32_t>(length);
        parse.flags = flags;
        if (type == 2) {
            parse.field1start = R(record, 10);
            parse.field1length = R(record, 11);
            parse.field2start = R(record, 12);
            parse.field2length = R(record, 13);
        }
        parse.hostbuffer = source->hostaligned;
        parse.hostsize = source->hostsize;
        headersize = sizeof header;
        std::int32_t tilepartoffset = 0;
        std::uint32_t description[SV_JP2HEADER_WORDS] = {};
        std::uint32_t table[SV_JP2TILEPART_ENTRIES][SV_JP2TILEPART_WORDS] = {};
        std::int32_t count = SV_JP2TILEPART_ENTRIES;
        source->data = codestream;
        source->datalength = length;
        result = sv_jp2k_jp2header_parse(sv, &parse, header, &headersize, &tilepartoffset, description, &table[0][0],
                                         &count);
        if (result != SV_OK)
            return undo(result);
        if (headersize > static_cast<std::int32_t>(length))
            headersize = static_cast<std::int32_t>(length);
        std::uint32_t offset = static_cast<std::uint32_t>(tilepartoffset);
        if (offset >= source->words[5])
            offset -= source->words[5];
        if (offset != 0 && (result = Item(context, "JPl", {offset}, __func__)) != SV_OK)
            return undo(result);
        if ((result = Item(context, "JPI",
                           {description[0], description[1], description[2], description[3], description[4],
                            description[5], description[6]},
                           __func__)) != SV_OK)
            return undo(result);
        if ((description[0] & 0xc0) == 0xc0) {
            if ((result = Item(context, "R3T", {description[7]}, __func__)) != SV_OK)
                return undo(result);
            // By ascending T4, at most three.
            int order[SV_JP2TILEPART_ENTRIES];
            const int n = count < 3 ? count : 3;
            for (int i = 0; i < count; ++i)
                order[i] = i;
            for (int i = 0; i < count; ++i)
                for (int j = i + 1; j < count; ++j)
                    if (table[order[j]][4] < table[order[i]][4])
                        std::swap(order[i], order[j]);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t* t = table[order[i]];
                if ((result = Item(context, "R3S", {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]},
                                   __func__)) != SV_OK)
                    return undo(result);
            }
        } else if (description[0] & 0x80) {
            for (int i = 0; i < count; ++i) {
                const std::uint32_t* t = table[i];
                const std::uint32_t t3 = t[3] >= source->words[5] ? t[3] - source->words[5] : t[3];
                if ((result = Item(context, "DSI", {t[0], t[1], t[2], t3, t[4], t[5], t[6], t[7], t[9]}, __func__)) !=
                    SV_OK)
                    return undo(result);
            }
        }
    }
    for (std::int32_t at = 0; at < headersize; at += 252) {
        const std::uint32_t n = static_cast<std::uint32_t>(headersize - at < 252 ? headersize - at : 252);
        std::uint32_t payload[63] = {};
        std::memcpy(payload, headerbytes + at, n);
        if (!Room(context, Words(n)))
            return undo(SV_FAIL(kRoomCode, "no room for the header items"));
        Put(context, "JPL", payload, n);
    }
    source->data = codestream;
    source->datalength = length;
    return SV_OK;
}

int sv_render_push_jpeg2000_encode(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                                   sv_render_image* destination, int type, int size, const void* record)
{
    (void)size;
    int result = Common(sv, render, context, 164, record, __func__);
    if (result != SV_OK)
        return result;
    if (!destination)
        return SV_FAIL(SV_ERROR_PARAMETER, "no destination image");
    const int device = sv_handle_devicetype(sv);
    const bool boardTypes = device == 7 || device == 9;
    if ((boardTypes && type != 1 && type != 2) || (!boardTypes && type != 3))
        return SV_FAIL(SV_ERROR_VERSION, "encode type " + std::to_string(type) + " on device type " +
                                             std::to_string(device));
    auto E = [record](int i) { return R(record, i); };
    destination->datalength = type == 3 ? 0 : E(1);
    const std::uint32_t start = context->words;
    if (type == 1)
        return Item(context, "JPE", {E(0), E(1), E(5), E(2), E(3), E(4), E(9), E(6), E(7), E(8)}, __func__);
    if (type == 2) {
        if ((E(0) & 0x10000) && (E(0) & 0x2))
            return SV_FAIL(SV_ERROR_PROGRAM, "encode flags 0x10002 together");
        const std::uint32_t k = E(2) > 12 ? 12 : E(2);
        std::vector<std::uint32_t> payload = {E(0), E(1), k, 0};
        for (std::uint32_t i = 0; i < k; ++i) {
            const int j = static_cast<int>(i);
            payload.insert(payload.end(), {E(3 + j), E(15 + j), E(27 + j), E(39 + j)});
        }
        return Item(context, "JPE", payload, __func__);
    }
    std::uint32_t e0 = E(0);
    if (!(e0 & 0x1070))
        e0 |= 0x1000;
    if ((result = Item(context, "JPI", {e0, E(1), E(2), E(3), E(4), E(5), E(6), E(7), E(8), 0}, __func__)) != SV_OK)
        return result;
    for (std::uint32_t j = 0; j < 3; ++j) {
        const int group = static_cast<int>((36 + 80 * j) / 4);
        const std::uint32_t n = E(group);
        if (n < 1 || n > 19) {
            context->words = start;
            return SV_FAIL(SV_ERROR_PARAMETER, "encode group " + std::to_string(j) + " with " + std::to_string(n) +
                                                   " values");
        }
        std::vector<std::uint32_t> payload = {j, 0};
        for (std::uint32_t i = 0; i < n; ++i)
            payload.push_back(E(group + 1 + static_cast<int>(i)));
        if ((result = Item(context, "JPQ", payload, __func__)) != SV_OK) {
            context->words = start;
            return result;
        }
    }
    return SV_OK;
}

int sv_render_reply_jpeg2000_encoded(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type,
                                     int size, void* result)
{
    (void)size;
    if (!context || !result)
        return SV_FAIL(SV_ERROR_PARAMETER, "no context or result record");
    int preliminary = SV_OK;
    if (render) {
        const int device = sv_handle_devicetype(sv);
        const bool boardTypes = device == 7 || device == 9;
        if (!sv_render_capability(render, 164))
            preliminary = SV_ERROR_WRONG_HARDWARE;
        else if ((boardTypes && type != 1 && type != 2) || (!boardTypes && type != 3))
            preliminary = SV_ERROR_VERSION;
    }
    if (!context->block)
        return preliminary;
    const std::uint8_t* reply = context->block + context->blocksize - SV_RENDER_REPLY_BYTES;
    if (sv_get32(reply, 0) != SV_RENDER_MARKER)
        return SV_FAIL(SV_ERROR_VERSION, "reply area without marker");
    const char want = type == 3 ? 'i' : 'e';
    std::uint32_t at = 1;
    while (at < 64) {
        const std::uint32_t header = sv_get32(reply, 4 * at);
        if (header == 0)
            break;
        const std::uint32_t bytes = header >> 24;
        const std::uint32_t words = (bytes + 3) / 4;
        if ((header & 0xffffff) == (0x00504a | (static_cast<std::uint32_t>(want) << 16))) {
            if (at + 1 + words > 64)
                break;
            const std::uint8_t* p = reply + 4 * (at + 1);
            const std::uint32_t count = bytes >= 4 ? sv_get32(p, 0) : 0;
            sv_put32(result, 0, count);
            sv_put32(result, 4, bytes >= 8 ? sv_get32(p, 4) : 0);
            const std::uint32_t entries = bytes >= 16 ? (bytes - 16) / 16 : 0;
            const std::uint32_t most = type == 1 ? 3 : type == 2 ? 12 : 2;
            int outcome = preliminary;
            for (std::uint32_t i = 0; i < entries && i < most; ++i) {
                const std::uint8_t* e = p + 16 + 16 * i;
                if (type == 1) {
                    sv_put32(result, 4 * (4 + 2 * i), sv_get32(e, 0));
                    sv_put32(result, 4 * (5 + 2 * i), sv_get32(e, 4));
                    sv_put32(result, 4 * (10 + 2 * i), sv_get32(e, 8));
                    sv_put32(result, 4 * (11 + 2 * i), sv_get32(e, 12));
                } else if (type == 2) {
                    for (std::uint32_t k = 0; k < 4; ++k)
                        sv_put32(result, 4 * (4 + 12 * k + i), sv_get32(e, 4 * k));
                } else {
                    const std::uint32_t window = sv_get32(e, 0);
                    if (!sv || window >= static_cast<std::uint32_t>(sv->windowcount)) {
                        outcome = SV_FAIL(SV_ERROR_PROGRAM, "reply names memory window " + std::to_string(window));
                        continue;
                    }
                    sv_put64(result, 16 + 16 * i, sv->windows[window].address + sv_get32(e, 4));
                    sv_put32(result, 24 + 16 * i, sv_get32(e, 8));
                }
            }
            return outcome;
        }
        at += 1 + words;
    }
    return SV_FAIL(SV_ERROR_VERSION, "reply area without a matching item");
}

int sv_jp2k_encodeparameters(sv_handle* sv, void* reserved, int type, int size, const void* record)
{
    (void)reserved;
    SV_CHECK(sv);
    if (type != 1 || size != 1136 || !record)
        return SV_FAIL(SV_ERROR_PARAMETER, "encoder parameters of type " + std::to_string(type) + " and " +
                                               std::to_string(size) + " bytes");
    alignas(8) std::uint8_t r[732];
    sv_record_init(r, sizeof r);
    auto P = [record](int i) { return R(record, i); };
    auto put = [&r](int word, std::uint32_t value) { sv_put32(r, static_cast<std::uint32_t>(4 * word), value); };
    for (int i = 0; i <= 12; ++i)
        put(4 + i, P(i));
    // Per block: its first word, then three groups, each with as many of
    // its words as the block's count word names (the rest 0).
    for (int k = 0; k < 3; ++k) {
        const int block = 14 + 90 * k;
        const int at = 55 * k;
        put(18 + at, P(block));
        struct Group {
            int to, from, count, size;
        } groups[3] = {{19 + at, 18, 37, 19}, {38 + at, 38, 57, 19}, {57 + at, 1, 17, 16}};
        for (const Group& g : groups) {
            const std::uint32_t n = P(block + g.count);
            for (int i = 0; i < g.size; ++i)
                put(g.to + i, static_cast<std::uint32_t>(i) < n ? P(block + g.from + i) : 0);
        }
    }
    return sv_request(sv, 123, r);
}
