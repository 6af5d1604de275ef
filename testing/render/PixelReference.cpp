/*
 * Models stored values bit by bit and builds imported lines from them. Place maps a value and bit
 * number to a byte and bit, ReadValue and WriteValue loop over it, and ReferenceImport scales the
 * values to floats, arranges them as pixels of four floats and then, where the layout and choice
 * call for it, runs one further pass over the finished line. Two lengths matter:
 * ReferenceLineBytes counts the bare line, while UnitEnd counts whole storage units and can reach
 * further. Only constant tables outlive a call.
 */
#include "testing/render/PixelReference.h"

#include "testing/render/ExportReference.h"

#include <algorithm>
#include <cstring>

namespace qemrendertest {

// Known searches this list, so a family left out of it has a MaxValue of 0 and is refused by
// ReferenceImport.
const std::vector<int> kAllFamilies = {0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                       0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12};
const std::vector<int> kImportLayouts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20};

namespace {

bool Known(int family)
{
    return std::find(kAllFamilies.begin(), kAllFamilies.end(), family) != kAllFamilies.end();
}

// Unknown families also end at 32, so Known has to be asked first where the code may be invalid.
int Bits(int family)
{
    if (family == 0x02)
        return 8;
    if (family >= 0x04 && family <= 0x0c)
        return 10;
    if (family >= 0x0d && family <= 0x0f)
        return 12;
    if (family == 0x10 || family == 0x11)
        return 16;
    return 32;
}

struct BitPlace {
    std::int64_t byte;
    int bit;
};

// Where bit b (0 = least significant) of value k of a line lives.
BitPlace Place(int family, std::int64_t k, int b)
{
    switch (family) {
    case 0x02:
        return {k, b};
    // The low byte comes first here and the high byte first in 0x11: bit 9 of value 0 is bit 1 of
    // byte 1 here, but bit 1 of byte 0 there.
    case 0x10:
        return {2 * k + b / 8, b % 8};
    case 0x11:
        return {2 * k + 1 - b / 8, b % 8};
    case 0x01:
        return {4 * k + b / 8, b % 8};
    case 0x12:
        return {4 * k + 3 - b / 8, b % 8};
    // Each value has its upper eight bits in a byte of its own, and the fourth byte collects the
    // low pairs. Value 4 has bits 2 to 9 in byte 5 and bits 0 and 1 at bits 2 and 3 of byte 7.
    case 0x04: {
        const std::int64_t i = k / 3;
        const int j = int(k % 3);
        if (b >= 2)
            return {4 * i + j, b - 2};
        return {4 * i + 3, 2 * j + b};
    }
    // Two values share three bytes, high bits first: the middle byte holds the low four bits of
    // the even value on top and the high four of the odd value below.
    case 0x0d: {
        const std::int64_t j = k / 2;
        if (k % 2 == 0)
            return b >= 4 ? BitPlace{3 * j, b - 4} : BitPlace{3 * j + 1, b + 4};
        return b >= 8 ? BitPlace{3 * j + 1, b - 8} : BitPlace{3 * j + 2, b};
    }
    // The same sharing with low bits first: the middle byte holds the high four bits of the even
    // value below and the low four of the odd value on top.
    case 0x0f: {
        const std::int64_t j = k / 2;
        if (k % 2 == 0)
            return b < 8 ? BitPlace{3 * j, b} : BitPlace{3 * j + 1, b - 8};
        return b < 4 ? BitPlace{3 * j + 1, b + 4} : BitPlace{3 * j + 2, b - 4};
    }
    case 0x0e: {
        // Bit 12k + b of the line; line bit 32i + j is bit j of big-endian word i.
        const std::int64_t at = 12 * k + b;
        // A value can straddle two words: bit 8 of value 2 is line bit 32, which is bit 0 of word
        // 1 and so lies in byte 7.
        const std::int64_t i = at / 32;
        const int j = int(at % 32);
        return {4 * i + 3 - j / 8, j % 8};
    }
    default: {
        // The 10-bit word families: the lowest word bit of each of the three
        // fields, and the byte order of the word.
        static const int kStart[][3] = {
            {22, 12, 2},  // 0x05
            {2, 12, 22},  // 0x06
            {22, 12, 2},  // 0x07
            {2, 12, 22},  // 0x08
            {0, 10, 20},  // 0x09
            {20, 10, 0},  // 0x0a
            {0, 10, 20},  // 0x0b
            {20, 10, 0},  // 0x0c
        };
        const bool bigEndian = family == 0x05 || family == 0x06 || family == 0x0b || family == 0x0c;
        const std::int64_t i = k / 3;
        // Bit 9 of value 0 in family 0x05 is word bit 31, that is byte 0, bit 7. The two word bits
        // outside the fields are not mapped, so WriteValue leaves them alone. The table covers
        // 0x05 to 0x0c only, so an unknown family must not get here.
        const int t = kStart[family - 0x05][k % 3] + b;
        return {bigEndian ? 4 * i + 3 - t / 8 : 4 * i + t / 8, t % 8};
    }
    }
}


float BitsFloat(std::uint32_t u)
{
    float f;
    // Copying the bytes avoids the aliasing rules that a pointer cast would break.
    std::memcpy(&f, &u, 4);
    return f;
}

// Row class of a layout: 0 single, 1 three, 2 four, 3 4:2:2, 4 4:2:2 + alpha.
int ClassOf(int layout)
{
    switch (layout) {
    case 4:
    case 6:
    case 7:
        return 1;
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
        return 2;
    case 1:
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}

struct Pixel {
    float s[4];
};

}  // namespace

std::uint32_t MaxValue(int family)
{
    const int bits = Known(family) ? Bits(family) : 0;
    // Zero means that there are no integer codes, for float and unknown families alike. The test
    // for 32 also avoids a shift by the full width, which is undefined.
    return bits == 0 || bits == 32 ? 0 : (1u << bits) - 1;
}

std::uint32_t ReadValue(int family, const std::uint8_t* line, std::int64_t limit, std::int64_t k)
{
    std::uint32_t v = 0;
    for (int b = 0; b < Bits(family); ++b) {
        const BitPlace p = Place(family, k, b);
        // The limit is tested before the byte is read. Bits at or past it count as 0, so a value
        // cut by the end keeps its front bits.
        if (p.byte < limit && (line[p.byte] >> p.bit) & 1)
            v |= 1u << b;
    }
    return v;
}

// There is no limit here: the line must reach UnitEnd of the value. Other bits in the touched
// bytes are kept.
void WriteValue(int family, std::uint8_t* line, std::int64_t k, std::uint32_t value)
{
    for (int b = 0; b < Bits(family); ++b) {
        const BitPlace p = Place(family, k, b);
        line[p.byte] = std::uint8_t((line[p.byte] & ~(1 << p.bit)) | (((value >> b) & 1) << p.bit));
    }
}

// The byte just past the unit that holds value k: at 10 bits, value 4 is in the second word and
// gives 8. Family 0x0e repeats only after eight values in twelve bytes.
std::int64_t UnitEnd(int family, std::int64_t k)
{
    int values = 1, bytes = 4;
    switch (Bits(family)) {
    case 8:
        bytes = 1;
        break;
    case 10:
        values = 3;
        break;
    case 12:
        values = family == 0x0e ? 8 : 2;
        bytes = family == 0x0e ? 12 : 3;
        break;
    case 16:
        bytes = 2;
        break;
    }
    return (k / values + 1) * bytes;
}

// The factors are given as bit patterns, so no decimal conversion or division can round them
// differently. Float families just reinterpret the value.
float ImportScale(int family, std::uint32_t value)
{
    switch (Bits(family)) {
    case 8:
        return float(value) * BitsFloat(0x3B808081);
    case 10:
        return float(value) * BitsFloat(0x3A802008);
    case 12:
        return float(value) * BitsFloat(0x39800801);
    case 16:
        return float(value) * BitsFloat(0x37800080);
    default:
        return BitsFloat(value);
    }
}

// Divisions round up to whole bytes, not whole units: one 10-bit value counts 2 bytes although its
// word ends at 4. An odd 4:2:2 width counts half a pair.
std::int64_t ReferenceLineBytes(int family, int layout, std::int64_t w)
{
    if (w <= 0)
        return 0;
    // Rows: families; columns: single, three, four, 4:2:2, 4:2:2 + alpha.
    const int c = ClassOf(layout);
    switch (Bits(family)) {
    case 8: {
        const std::int64_t t[] = {w, 3 * w, 4 * w, (4 * w + 1) / 2, (6 * w + 1) / 2};
        return t[c];
    }
    case 10: {
        const std::int64_t t[] = {(4 * w + 2) / 3, 4 * w, (16 * w + 2) / 3, (16 * w + 5) / 6, (8 * w + 1) / 2};
        return t[c];
    }
    case 12: {
        const std::int64_t t[] = {(3 * w + 1) / 2, (9 * w + 1) / 2, 6 * w, 3 * w, (9 * w + 1) / 2};
        return t[c];
    }
    case 16: {
        const std::int64_t t[] = {2 * w, 6 * w, 8 * w, (8 * w + 1) / 2, (12 * w + 1) / 2};
        return t[c];
    }
    default: {
        const std::int64_t t[] = {4 * w, 12 * w, 16 * w, (16 * w + 1) / 2, (24 * w + 1) / 2};
        return t[c];
    }
    }
}

std::int64_t ReferencePitch(int family, int layout, std::int64_t width, std::uint32_t flags)
{
    const std::int64_t p = ReferenceLineBytes(family, layout, width);
    // Rounds up to a multiple of 4, so 5 becomes 8; flag 0x10 keeps the bare length.
    return (flags & 0x10) ? p : (p + 3) & ~std::int64_t(3);
}

std::int64_t ImageBytes(int family, int layout, std::int64_t width, std::int64_t height, std::int64_t pitch,
                        std::uint32_t flags)
{
    if (height <= 0)
        return 0;
    if (pitch == 0)
        pitch = ReferencePitch(family, layout, width, flags);
    // The last row takes the longer of line and pitch: height 3, pitch 8 and a 10-byte line need 2
    // * 8 + 10 = 26.
    return (height - 1) * pitch + std::max(ReferenceLineBytes(family, layout, width), pitch);
}

// The inputs come by value, so out may be the very pixel they were read from. Slot 3 is not
// written, which keeps the alpha already there.
void ReferenceColour(const float* m, float c0, float c1, float c2, float* out)
{
    float r[3];
    for (int k = 0; k < 3; ++k) {
        float s = m[3 * k] * c0;
        s = s + m[3 * k + 1] * c1;
        s = s + m[3 * k + 2] * c2;
        r[k] = s + m[10 + k];
    }
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void ReferenceHold(float* line, int count, const float* m)
{
    for (int n = 0; n < count; n += 2) {
        // Both must be read before the first call, which overwrites them with colour while the odd
        // pixel still needs them.
        const float cb = line[4 * n], cr = line[4 * n + 2];
        ReferenceColour(m, cb, line[4 * n + 1], cr, line + 4 * n);
        if (n + 1 < count)
            ReferenceColour(m, cb, line[4 * n + 5], cr, line + 4 * n + 4);
    }
}

void ReferenceReplicate(float* line, int count)
{
    // The last pixel of an odd line has no partner, so the loop stops before it.
    for (int n = 0; n + 1 < count; n += 2) {
        line[4 * n + 4] = line[4 * n];
        line[4 * n + 6] = line[4 * n + 2];
    }
}

void ReferenceInterpolate(float* line, int count, const float* m)
{
    if (count <= 0)
        return;
    // Results overwrite the line from left to right, while later odd pixels still need the
    // original values to their left.
    const std::vector<float> in(line, line + 4 * std::size_t(count));
    auto c = [&](int pos, int slot) { return pos >= 0 && pos < count ? in[4 * pos + slot] : 0.5f; };
    // With alternating signs these add up to 512/1024 on each side, so a constant stretch keeps
    // its level. Outside the line both slots read as 0.5.
    static const double kTap[4] = {637.0 / 1024, 172.0 / 1024, 68.0 / 1024, 21.0 / 1024};
    for (int x = 0; x < count; ++x) {
        float cb = in[4 * x], cr = in[4 * x + 2];
        if (x % 2 == 1) {
            const int n = x - 1;
            float out[2];
            for (int k = 0; k < 2; ++k) {
                const int slot = 2 * k;
                double s = 0;
                for (int t = 0; t < 4; ++t) {
                    // The pair is added in float and weighted in double. For x = 5 and t = 1 it
                    // joins pixels 2 and 8.
                    const float pair = c(n - 2 * t, slot) + c(n + 2 + 2 * t, slot);
                    s = t % 2 == 0 ? s + kTap[t] * pair : s - kTap[t] * pair;
                }
                out[k] = float(s);
            }
            cb = out[0];
            cr = out[1];
        }
        ReferenceColour(m, cb, in[4 * x + 1], cr, line + 4 * x);
    }
}

int ReferenceImport(const std::uint8_t* src, float* dst, int width, int height, int first, int last, int pitch,
                    int code, std::uint32_t flags, const float* matrix)
{
    static const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    if (code & 0x10000)
        flags ^= 1;
    const int family = (code >> 8) & 0xff;
    int layout = code & 0xff;
    // These become layout 12 with the identity matrix and no callback, so the stored value arrives
    // unchanged in slots 0 to 2 with 0.5 in slot 3.
    if (layout >= 17 && layout <= 20) {
        layout = 12;
        matrix = kIdentity;
        flags &= ~0xf00u;
    }
    if (!Known(family) || layout < 1 || layout > 13)
        return 0;
    const std::uint32_t choice = flags & 0xf00;
    const bool takesCallback = layout <= 5 || layout == 12;
    // The fixed-point callback would truncate float samples.
    if (choice == 0x400 && takesCallback && MaxValue(family) == 0)
        return 0;

    const std::int64_t w = std::max(width, 0);
    const std::int64_t p = pitch ? pitch : ReferencePitch(family, layout, w, flags);
    const std::int64_t limit = std::max(ReferenceLineBytes(family, layout, w), p);
    first = std::max(first, 0);
    last = std::min(last, height);
    const float* m = matrix;
    auto alphaRow = [&](float a) { return a * m[9] + m[13]; };

    for (int y = first; y < last; ++y) {
        const std::int64_t row = (flags & 1) ? std::int64_t(height) - 1 - y : y;
        const std::uint8_t* line = src + row * p;
        // Indexed by y, not by row, so a flipped image comes out upright.
        float* out = dst + std::int64_t(y) * w * 4;
        auto f = [&](std::int64_t k) { return ImportScale(family, ReadValue(family, line, limit, k)); };
        for (std::int64_t x = 0; x < w; ++x) {
            Pixel px{};
            switch (layout) {
            case 13: {
                const float v = f(x);
                px = {{v, v, v, v}};
                break;
            }
            case 12: {
                const float v = f(x);
                // Slots 0 and 2 get the middle value. Under 0x400 the callback still has to run
                // the matrix on this pixel; under 0x200 it is final.
                if (choice == 0x200 || choice == 0x400) {
                    px = {{0.5f, v, 0.5f, 0.5f}};
                } else {
                    float g = 0.5f * m[3];
                    g = g + v * m[4];
                    g = g + 0.5f * m[5];
                    g = g + m[11];
                    px = {{g, g, g, 0.5f}};
                }
                break;
            }
            case 1:
            case 2:
            case 3: {
                // Value offsets of Cb, Y0, Cr, Y1, A0, A1 within the pair.
                static const int kAt[4][6] = {{}, {0, 1, 2, 3, -1, -1}, {1, 0, 3, 2, -1, -1}, {0, 1, 3, 4, 2, 5}};
                const int* at = kAt[layout];
                const std::int64_t base = x / 2 * (layout == 3 ? 6 : 4);
                const bool odd = x % 2 == 1;
                float a = 1.0f;
                if (layout == 3)
                    a = alphaRow(f(base + (odd ? at[5] : at[4])));
                if (odd) {
                    // The large numbers only hold the place: whichever pass runs below replaces
                    // slots 0 and 2 of every odd pixel.
                    px = {{1e37f, f(base + at[3]), 1e37f, a}};
                } else {
                    const std::int64_t crAt = base + at[2];
                    // A last pixel without a partner may have no stored Cr. At 8 bits, layout 1,
                    // width 1, the bare line is 2 bytes but Cr ends at byte 3, so it becomes 0.5
                    // unless the pitch makes room for it.
                    const float cr = (x + 1 == w && UnitEnd(family, crAt) > limit) ? 0.5f : f(crAt);
                    px = {{f(base + at[0]), f(base + at[1]), cr, a}};
                }
                break;
            }
            default: {
                // Slot of each stored value, layouts 4 to 11.
                static const int kSlot[12][4] = {{}, {}, {}, {}, {0, 1, 2, 3}, {0, 1, 2, 3},
                                                 {2, 1, 0, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}, {3, 0, 1, 2},
                                                 {2, 1, 0, 3}, {0, 1, 2, 3}};
                const int n = ClassOf(layout) == 1 ? 3 : 4;
                px.s[3] = 1.0f;
                for (int k = 0; k < n; ++k)
                    px.s[kSlot[layout][k]] = f(x * n + k);
                // Layouts 4 and 5 leave the matrix to the fixed-point callback under 0x400.
                // Layouts 6 to 11 have no callback, so only the 0x200 bit turns theirs off.
                const bool matrixOn = layout <= 5 ? choice != 0x200 && choice != 0x400 : !(flags & 0x200);
                if (matrixOn) {
                    ReferenceColour(m, px.s[0], px.s[1], px.s[2], px.s);
                    if (n == 4)
                        px.s[3] = alphaRow(px.s[3]);
                }
                break;
            }
            }
            std::memcpy(out + 4 * x, px.s, sizeof px.s);
        }
        // The whole line must be decoded first, because interpolation looks up to seven pixels
        // ahead.
        if (choice == 0x400 && takesCallback) {
            ReferenceImportFixed(out, int(w), Bits(family), layout <= 3, m);
        } else if (layout <= 3) {
            if (choice == 0x100)
                ReferenceHold(out, int(w), m);
            else if (choice == 0x200)
                ReferenceReplicate(out, int(w));
            else
                ReferenceInterpolate(out, int(w), m);
        }
    }
    return 1;
}

}  // namespace qemrendertest
