/*
 * Converts between separate time numbers and one packed word, one decimal digit per four-bit
 * group. Encoding places each number's digits by shifting; decoding masks the flag bits out of the
 * tens digits, then rebuilds the real frame number from the rate. The two are not exact inverses
 * above 30 fps: the encoder stores the frame number as given, while the decoder multiplies it at
 * the rates it knows.
 */
#include "omek/io/BcdTimecode.h"

#include <cstring>

namespace {

// 37 becomes 0x37. Valid for 0 to 99.
int Bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// tensMask keeps flags that share the tens group out of the number: frame bits 0x52 with mask 0x3
// give 12, not 52.
int Digits(std::uint32_t word, int shift, unsigned tensMask)
{
    return static_cast<int>((word >> (shift + 4)) & tensMask) * 10 + static_cast<int>((word >> shift) & 0xF);
}

bool Within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

int EncodeBcdTimecode(int hours, int minutes, int seconds, int frames, bool drop)
{
    const std::uint32_t word = (static_cast<std::uint32_t>(Bcd(hours)) << 24) |
                               (static_cast<std::uint32_t>(Bcd(minutes)) << 16) |
                               (static_cast<std::uint32_t>(Bcd(seconds)) << 8) | static_cast<std::uint32_t>(Bcd(frames)) |
                               (drop ? 0x40u : 0u);
    return static_cast<int>(word);
}

bool DecodeBcdTimecode(int* hours, int* minutes, int* seconds, int* frames, bool* drop, std::uint32_t word,
                       double frameRate)
{
    // Written as a negation so that a NaN rate is refused too.
    if (word == 0xFFFFFFFFu || !(frameRate > 0))
        return false;
    const int h = Digits(word, 24, 0x3);
    const int m = Digits(word, 16, 0x7);
    const int s = Digits(word, 8, 0x7);
    int f = Digits(word, 0, 0x3);
    bool d = false;
    const bool dropBit = (word & 0x40u) != 0;
    // Rounds to the nominal rate: 29.97 gives 30 and 59.94 gives 60.
    const int r = static_cast<int>(frameRate + 0.5);
    if (r >= 30) {
        switch (r) {
        case 30: d = dropBit && Within(frameRate, 29.96, 29.98); break;
        case 48: f *= 2; break;
        case 50: f = f * 2 + ((word >> 31) & 1u); break;
        case 60:
            // Stored digits 12 with bit 15 set give frame 25.
            f = f * 2 + ((word >> 15) & 1u);
            d = dropBit && Within(frameRate, 59.93, 59.95);
            break;
        case 72: f *= 3; break;
        case 90:
            f *= 3;
            d = dropBit && Within(frameRate, 89.9, 89.92);
            break;
        case 100: f *= 4; break;
        case 120:
            f *= 4;
            d = dropBit && Within(frameRate, 119.7, 119.9);
            break;
        default: break;
        }
    }
    if (f >= frameRate)
        f = static_cast<int>(frameRate - 1);
    if (hours)
        *hours = h;
    if (minutes)
        *minutes = m;
    if (seconds)
        *seconds = s;
    if (frames)
        *frames = f;
    if (drop)
        *drop = d;
    return true;
}

bool AppendBcdDigit(int& value, char c)
{
    if (c < '0' || c > '9')
        return false;
    value = value * 16 + (c - '0');
    return true;
}

int IsCharInSet(const char* text, char c)
{
    // strchr also finds the terminating zero, so c == 0 is ruled out first.
    return c != 0 && text && std::strchr(text, c) != nullptr ? 1 : 0;
}
