// The byte order of the maker's per-frame extension header: a block of 32-bit
// words, the magic 0xFEEDF00D first, then items of a header word (payload
// length in bytes in bits 24-31) and a payload, up to a header word of 0. A
// header is written in the order of the machine that made it; frame files
// of the other byte order carry it converted.

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kMagic = 0xFEEDF00Du;
constexpr std::uint32_t kMagicSwapped = 0x0DF0EDFEu;

std::uint32_t Word(const unsigned char* words, int index)
{
    std::uint32_t value;
    std::memcpy(&value, words + 4 * static_cast<std::size_t>(index), 4);
    return value;
}

void Store(unsigned char* words, int index, std::uint32_t value)
{
    std::memcpy(words + 4 * static_cast<std::size_t>(index), &value, 4);
}

void Swap(unsigned char* words, int index)
{
    Store(words, index, __builtin_bswap32(Word(words, index)));
}

// Items whose payload is a sequence of 32-bit numbers (swapped with the
// header); the others carry bytes (texts, ancillary packets, raw blocks).
bool CarriesWords(std::uint32_t header)
{
    const std::uint32_t low = header & 0xFFFFFFu;
    if (header == 0x08495256u || header == 0x0C495256u || low == 0x434E41u /* "ANC" */ ||
        low == 0x363132u /* "216" */ || header == 0xD8353132u || (header & 0x80u) != 0 || header <= 0x3FFFFFFu)
        return false;
    return true;
}

}  // namespace

bool OmekIo::QemExtensionByteorder(void* pWords, int size, bool foreign)
{
    auto* words = static_cast<unsigned char*>(pWords);
    if (!words || size < 4)
        return false;
    // The magic as it reads in the order the header is to be converted into.
    const std::uint32_t first = foreign ? Word(words, 0) : __builtin_bswap32(Word(words, 0));
    if (first == kMagic)
        return true;  // already in the wanted order
    if (first != kMagicSwapped)
        return false;  // no extension header
    Swap(words, 0);

    const int count = size / 4;
    for (int i = 1; i < count;) {
        const std::uint32_t stored = Word(words, i);
        // The item header as this machine reads it.
        const std::uint32_t header = foreign ? __builtin_bswap32(stored) : stored;
        if (header == 0)
            return true;
        const std::uint32_t length = header >> 24;  // payload bytes
        const int payloadWords = static_cast<int>((length + 3) / 4);
        if (static_cast<std::int64_t>(i) + 1 + payloadWords > count) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_PVFS_SOURCE "OmekIo::QemExtensionByteorder - buffer overflow");
            return false;
        }
        Swap(words, i);
        ++i;
        if (CarriesWords(header)) {
            const int swapped = static_cast<int>(header >> 26);
            for (int k = 0; k < swapped; ++k)
                Swap(words, i + k);
            i += swapped;
        } else {
            i += payloadWords;
        }
    }
    return true;
}
