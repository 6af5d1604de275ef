#include "qemml/qemml_pv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kEntry = sizeof(MLpv);

std::size_t RoundUp8(std::size_t n)
{
    return (n + 7) & ~static_cast<std::size_t>(7);
}

// Bytes that an array entry takes in the block: room for the larger of its
// length and its maximum length, so that a reply written into the copy up to
// the entry's maximum length stays inside the block. False when the size
// cannot be represented.
bool PayloadBytes(const MLpv& entry, std::size_t* bytes)
{
    *bytes = 0;
    if (!qemml_pv_isarray(entry.param))
        return true;
    const std::int32_t elements = std::max({entry.length, entry.maxLength, 0});
    const std::size_t element = qemml_pv_elementsize(entry.param);
    const std::size_t count = static_cast<std::size_t>(elements);
    if (element != 0 && count > (SIZE_MAX - 7) / element)
        return false;
    *bytes = element * count;
    return true;
}

// Bytes of an array entry that hold the host's data.
std::size_t DataBytes(const MLpv& entry)
{
    if (entry.length <= 0 || !entry.value.pByte)
        return 0;
    return qemml_pv_elementsize(entry.param) * static_cast<std::size_t>(entry.length);
}

}  // namespace

bool qemml_pv_isarray(std::int64_t param)
{
    return ((param & 0xf0) >> 4) == 4;
}

std::size_t qemml_pv_elementsize(std::int64_t param)
{
    switch (param & 0x0f) {
    case 1: return 1;
    case 2: case 5: return 4;
    case 3: case 6: case 8: return 8;
    case 7: return sizeof(MLpv);
    default: return 0;
    }
}

std::size_t qemml_pv_size(const MLpv* list)
{
    if (!list)
        return 0;
    std::size_t size = 0;
    for (const MLpv* p = list;; ++p) {
        std::size_t payload = 0;
        if (!PayloadBytes(*p, &payload) || size > SIZE_MAX - kEntry - RoundUp8(payload))
            return SIZE_MAX;
        size += kEntry + RoundUp8(payload);
        if (p->param == 0)
            break;
    }
    return size;
}

int qemml_pv_copy(const MLpv* list, void* block, std::size_t blocksize)
{
    if (!list || !block)
        return ML_STATUS_INVALID_ARGUMENT;
    const std::size_t size = qemml_pv_size(list);
    if (size == SIZE_MAX || blocksize < size)
        return ML_STATUS_INVALID_ARGUMENT;
    std::size_t count = 1;
    while (list[count - 1].param != 0)
        ++count;
    MLpv* entries = static_cast<MLpv*>(block);
    std::memcpy(entries, list, count * kEntry);
    std::uint8_t* payload = static_cast<std::uint8_t*>(block) + count * kEntry;
    for (std::size_t i = 0; i < count; ++i) {
        if (!qemml_pv_isarray(entries[i].param))
            continue;
        std::size_t room = 0;
        PayloadBytes(list[i], &room);
        const std::size_t data = DataBytes(list[i]);
        if (data)
            std::memcpy(payload, list[i].value.pByte, data);
        std::memset(payload + data, 0, RoundUp8(room) - data);
        // An array the host did not give stays null unless it has room for a
        // reply.
        entries[i].value.pByte = list[i].value.pByte || room ? payload : nullptr;
        payload += RoundUp8(room);
    }
    return ML_STATUS_NO_ERROR;
}

int qemml_pv_dup(const MLpv* list, MLpv** block)
{
    if (!list || !block)
        return ML_STATUS_INVALID_ARGUMENT;
    *block = nullptr;
    const std::size_t size = qemml_pv_size(list);
    if (size == SIZE_MAX)
        return ML_STATUS_OUT_OF_MEMORY;
    void* memory = std::malloc(size);
    if (!memory)
        return ML_STATUS_OUT_OF_MEMORY;
    const int status = qemml_pv_copy(list, memory, size);
    if (status != ML_STATUS_NO_ERROR) {
        std::free(memory);
        return status;
    }
    *block = static_cast<MLpv*>(memory);
    return ML_STATUS_NO_ERROR;
}

std::size_t qemml_pv_readable(const MLpv& entry)
{
    if (!entry.value.pByte)
        return 0;
    std::int64_t count = entry.length > 0 ? entry.length : entry.maxLength;
    if (entry.maxLength > 0 && count > entry.maxLength)
        count = entry.maxLength;
    if (count <= 0)
        return 0;
    const std::size_t element = (entry.param & 0xff) == 0x22 ? 4 : 1;
    return static_cast<std::size_t>(count) * element;
}

void qemml_pv_text(const MLpv& entry, char* field, std::size_t size)
{
    if (!field || size == 0)
        return;
    const std::size_t readable = qemml_pv_readable(entry);
    const std::size_t length = readable ? strnlen(reinterpret_cast<const char*>(entry.value.pByte), readable) : 0;
    const std::size_t n = std::min(length, size - 1);
    if (n)
        std::memcpy(field, entry.value.pByte, n);
    field[n] = 0;
}
