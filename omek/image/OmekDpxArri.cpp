// ARRI 12-bit Bayer frames stored in DPX files as two 10-bit 4:2:2 image
// elements (pixel type 159): element 1 holds the left half of every row,
// element 2 the right half. A half-row is a run of 16-byte groups of four
// little-endian words, each word carrying three 9-bit fields (bits 0-8,
// 10-18, 20-28); a group carries nine 12-bit samples.

#include "omek/image/OmekDpx.h"
#include "omek/image/OmekImageLog.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstring>

#define DPX_ERROR(text) OMEK_IMAGE_ERROR(OMEK_DPX_SOURCE, text)

namespace {

inline std::uint32_t Word(const unsigned char* p)
{
    // The top byte is widened before its shift, because a byte of 0x80 or more moved up by 24
    // would not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint32_t F0(std::uint32_t w) { return w & 0x1FF; }
inline std::uint32_t F1(std::uint32_t w) { return (w >> 10) & 0x1FF; }
inline std::uint32_t F2(std::uint32_t w) { return (w >> 20) & 0x1FF; }

inline void Store(unsigned char* out, std::uint32_t sample)
{
    // Sample 0xFFF becomes 0xFFF0 and is stored as F0 FF, low byte first whatever the host's byte
    // order.
    const std::uint32_t v = sample << 4;  // 12 bits in the top of 16
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

// Unpacks count groups from in to count x 9 samples at out.
void UnpackGroups(const unsigned char* in, unsigned char* out, int count)
{
    for (int g = 0; g < count; ++g, in += 16, out += 18) {
        const std::uint32_t w0 = Word(in), w1 = Word(in + 4), w2 = Word(in + 8), w3 = Word(in + 12);
        // Nine samples of 12 bits fill the twelve 9-bit fields exactly (108 bits), so the split
        // repeats every three samples: 9 + 3 bits, 6 + 6, then 3 + 9. The fields are not taken in
        // word order. With F1(w0) = 0x1FF and F0(w0) = 0x40 the first sample is 0xFF8 | 1 = 0xFF9.
        Store(out + 0, F1(w0) << 3 | F0(w0) >> 6);
        Store(out + 2, (F0(w0) & 0x3F) << 6 | F0(w1) >> 3);
        Store(out + 4, (F0(w1) & 7) << 9 | F2(w0));
        Store(out + 6, F2(w1) << 3 | F1(w1) >> 6);
        Store(out + 8, (F1(w1) & 0x3F) << 6 | F1(w2) >> 3);
        Store(out + 10, (F1(w2) & 7) << 9 | F0(w2));
        Store(out + 12, F0(w3) << 3 | F2(w2) >> 6);
        Store(out + 14, (F2(w2) & 0x3F) << 6 | F2(w3) >> 3);
        Store(out + 16, (F2(w3) & 7) << 9 | F1(w3));
    }
}

}  // namespace

bool OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1(char* out, int allocated, int outPitch, const char* in,
                                                               int filled, int width, int height, bool flip,
                                                               QemCore::Blob* scratch)
{
    if (!out || !in || allocated <= 0 || outPitch <= 0 || filled <= 0 || width <= 0 || height <= 0) {
        DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - unsupported parameter(s)");
        return false;
    }
    // The product is taken in 64 bits, so a large pitch and height cannot wrap and pass the test.
    if (allocated < static_cast<std::int64_t>(outPitch) * height) {
        DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - allocated < pitchOut * height");
        return false;
    }
    if (outPitch < 2LL * width) {
        DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - pitchOut < 2 * width");
        return false;
    }
    const int pitchIn = GetLinePitch(159, width);
    if (pitchIn <= 0 || filled < static_cast<std::int64_t>(pitchIn) * height) {
        DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - allocated < filled < "
                  "OmekIo::GetLinePitch( OmekTypeDpxStwoArriMono12LePackedBayer, width ) * height");
        return false;
    }
    // Together with the test for 9 this admits only multiples of 36, so each half-row is a
    // multiple of 18 samples and ends on a whole group; UnpackGroups then stays within the row's 2
    // * width bytes.
    if (width % (2 * 2)) {
        DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - width % ( 2 * 2 )");
        return false;
    }
    if (width % 9) {
        DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - width % 9");
        return false;
    }

    // Converting in place reads from a copy of the input.
    QemCore::Blob own;
    const char* source = in;
    const std::int64_t outEnd = static_cast<std::int64_t>(outPitch) * height;
    // Both ranges are half-open, so buffers that merely touch are not copied.
    const bool overlap = in < out + outEnd && out < in + filled;
    if (overlap) {
        QemCore::Blob* blob = scratch ? scratch : &own;
        char* copy = blob->Request(filled);
        if (!copy) {
            DPX_ERROR("OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - p_blob->Request() failed");
            return false;
        }
        std::memcpy(copy, in, static_cast<std::size_t>(filled));
        source = copy;
    }

    // A word holds 27 sample bits and the count is rounded up to whole words: for width 36, 18 *
    // 12 = 216 bits take 8 words, or 32 bytes, which is two groups.
    const std::int64_t half = 4 * (((width + 1) / 2 * 12 + 26) / 27);  // bytes of a half-row
    const int leftGroups = (width / 2 - 1) / 9 + 1;
    const int rightGroups = (width - width / 2 - 1) / 9 + 1;
    const auto* base = reinterpret_cast<const unsigned char*>(source);
    for (int r = 0; r < height; ++r) {
        const int q = flip ? height - 1 - r : r;
        auto* row = reinterpret_cast<unsigned char*>(out) + static_cast<std::int64_t>(r) * outPitch;
        UnpackGroups(base + q * half, row, leftGroups);
        // The left half-rows all come before the first right one, so the right element starts half
        // * height bytes in; its samples continue the row after 18 bytes for each left group.
        UnpackGroups(base + half * height + q * half, row + 18 * leftGroups, rightGroups);
    }
    return true;
}
