#include "omek/image/SgiRle.h"

bool SgiRleDecodeRow8(const unsigned char* row, std::int64_t available, std::uint16_t* destination, int count)
{
    const unsigned char* p = row;
    const unsigned char* end = row + (available > 0 ? available : 0);
    int remaining = count;
    while (remaining > 0) {
        if (p >= end)
            return false;
        const unsigned unit = *p++;
        int n = static_cast<int>(unit & 0x7F);
        if (n == 0)
            return true;
        if (unit & 0x80) {
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                if (p >= end)
                    return false;
                *destination = static_cast<std::uint16_t>(*p++ * 257u);
                destination += 4;
                --remaining;
            }
        } else {
            if (p >= end)
                return false;
            const auto value = static_cast<std::uint16_t>(*p++ * 257u);
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                *destination = value;
                destination += 4;
                --remaining;
            }
        }
    }
    return true;
}

bool SgiRleDecodeRow16(const unsigned char* row, std::int64_t available, std::uint16_t* destination, int count)
{
    const unsigned char* p = row;
    // Whole words only: an odd last byte is past the end for this decoder.
    const std::int64_t words = available > 0 ? available / 2 : 0;
    const unsigned char* end = row + 2 * words;
    int remaining = count;
    while (remaining > 0) {
        if (p >= end)
            return false;
        const unsigned unit = p[1];  // the high byte (p[0]) is ignored
        p += 2;
        int n = static_cast<int>(unit & 0x7F);
        if (n == 0)
            return true;
        if (unit & 0x80) {
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                if (p >= end)
                    return false;
                *destination = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
                p += 2;
                destination += 4;
                --remaining;
            }
        } else {
            if (p >= end)
                return false;
            const auto value = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
            p += 2;
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                *destination = value;
                destination += 4;
                --remaining;
            }
        }
    }
    return true;
}
