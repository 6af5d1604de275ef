/*
 * Scales images of four 16-bit components a pixel, 8 bytes each, in rows without padding. Nearest
 * scaling looks up source positions in index tables and copies whole pixels; area scaling averages
 * along one axis at a time with integer weights. When both axes change, ScaleArea scales the rows
 * into a temporary image first and then its columns. ScaleAreaPrefiltered shrinks a much wider
 * source by nearest scaling before it averages. ScaleNearest, ScaleArea and ScaleAreaPrefiltered
 * check their arguments, while the single-axis functions rely on the caller for that.
 */
#include "omek/pixel/OmekScale.h"

#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/StackElement.h"

#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

namespace OmekScale {

namespace {

using Pixel = std::uint16_t[4];

// The log line carries the number of this helper's line whoever calls it, so operation is what
// tells the callers apart.
bool SizesOk(const char* src, int sw, int sh, const char* dst, int dw, int dh, const char* operation)
{
    if (src && dst && sw > 0 && sh > 0 && dw > 0 && dh > 0)
        return true;
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       OMEK_SCALE_SOURCE "%s - !src || !dst || a size below 1 (%d x %d to %d x %d)", operation, sw,
                       sh, dw, dh);
    return false;
}

// As in SizesOk, the logged line number is this one, so text has to name the failing operation.
void Fail(const char* text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
}

// Source index of every destination index along one axis.
std::vector<int> NearestIndices(int s, int d)
{
    // Both branches run an integer error term e over the longer axis and move k on when it turns
    // positive. The sums are 64-bit, so doubling the sizes cannot overflow.
    std::vector<int> index(static_cast<std::size_t>(d));
    if (d > s) {
        // Repetition counts per source pixel.
        std::vector<int> counts(static_cast<std::size_t>(s) + 1, 0);
        int k = 0;
        std::int64_t e = static_cast<std::int64_t>(s) - 2 * static_cast<std::int64_t>(d);
        for (int n = 0; n < d; ++n) {
            counts[k] += 1;
            // The destination pixel that finds e positive still counts for the old source pixel; k
            // moves only after it. For s 2 and d 4, e runs -6, -2, 2, -2, the counts become 3 and
            // 1, and the indices are 0, 0, 0, 1.
            if (e > 0) {
                ++k;
                counts[k] = 0;
                e -= 2 * static_cast<std::int64_t>(d);
            }
            e += 2 * static_cast<std::int64_t>(s);
        }
        int j = 0;
        for (int i = 0; i <= s && j < d; ++i)
            for (int r = 0; r < counts[i] && j < d; ++r)
                index[j++] = i < s ? i : s - 1;
    } else if (d < s) {
        // steps[j] is the distance from source index j to the next one. k ends at d at the most,
        // which the s + 1 entries cover because d is below s.
        std::vector<int> steps(static_cast<std::size_t>(s) + 1, 0);
        int k = 0;
        std::int64_t e = 0;
        for (int n = 0; n < s; ++n) {
            steps[k] += 1;
            if (e > 0) {
                ++k;
                steps[k] = 0;
                e -= 2 * static_cast<std::int64_t>(s);
            }
            e += 2 * static_cast<std::int64_t>(d);
        }
        int sum = 0;
        // The index is the sum of the steps before it. For s 5 and d 2 the steps are 2, 2, 1,
        // which gives indices 0 and 2.
        for (int j = 0; j < d; ++j) {
            index[j] = sum < s ? sum : s - 1;
            sum += steps[j];
        }
    } else {
        for (int j = 0; j < d; ++j)
            index[j] = j;
    }
    return index;
}

// Copies whole pixels of one row through an index table.
inline void GatherRow(const char* row, const std::vector<int>& xs, char* out)
{
    // Copying 8 bytes at a time keeps the four components together and asks no alignment of the
    // char pointers. Source and destination must not overlap.
    const std::size_t n = xs.size();
    for (std::size_t x = 0; x < n; ++x)
        std::memcpy(out + x * 8, row + static_cast<std::size_t>(xs[x]) * 8, 8);
}

// Both axes through their index tables in one pass.
void NearestBoth(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    const std::vector<int> xs = NearestIndices(sw, dw);
    const std::vector<int> ys = NearestIndices(sh, dh);
    for (int y = 0; y < dh; ++y)
        GatherRow(src + static_cast<std::size_t>(ys[y]) * sw * 8, xs, dst + static_cast<std::size_t>(y) * dw * 8);
}

// Exact division of 32-bit numerators by a fixed divisor through one
// multiplication (Lemire's method: exact for every 32-bit n and d).
struct Divider {
    // For d 3, m is one third of 2^64 rounded up, and n 7 gives 2 in the upper 64 bits. For d 1
    // the addition wraps m to 0, so the quotient cannot be used; AreaAxis may build such a
    // divider, but then every span lies within one source pixel and AreaPixel copies without
    // dividing.
    explicit Divider(std::uint32_t d) : m(UINT64_C(0xFFFFFFFFFFFFFFFF) / d + 1) {}
    std::uint32_t operator()(std::uint32_t n) const
    {
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(m) * n) >> 64);
    }
    std::uint64_t m;
};

// Where destination pixel k of one axis takes its source pixels: first and
// last with their weights (in units of the common grid), the whole pixels
// between them weigh su each.
struct Span {
    std::int64_t first, last;
    std::uint32_t wFirst, wLast;
};

inline void AreaPixel(const std::uint16_t* in, std::int64_t pixelStep, const Span& sp, std::uint32_t su,
                      std::uint64_t du, const Divider* divide, std::uint16_t* out)
{
    // A span inside one source pixel is a plain copy. It must leave here, because wFirst and wLast
    // would both count that pixel and their sum would no longer be du.
    if (sp.first == sp.last) {
        std::memcpy(out, in + sp.first * pixelStep * 4, 8);
        return;
    }
    const std::uint16_t* a = in + sp.first * pixelStep * 4;
    const std::uint16_t* b = in + sp.last * pixelStep * 4;
    std::uint64_t sum[4];
    for (int c = 0; c < 4; ++c)
        sum[c] = static_cast<std::uint64_t>(a[c]) * sp.wFirst + static_cast<std::uint64_t>(b[c]) * sp.wLast;
    for (std::int64_t i = sp.first + 1; i < sp.last; ++i) {
        const std::uint16_t* p = in + i * pixelStep * 4;
        for (int c = 0; c < 4; ++c)
            sum[c] += static_cast<std::uint64_t>(su) * p[c];
    }
    // The weights add up to du, so a sum is at most 65535 x du.
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<std::uint16_t>(divide ? (*divide)(static_cast<std::uint32_t>(sum[c])) : sum[c] / du);
}

// One axis of area averaging: count lines, source size s to d; element i of
// line l at l * lineStep + i * pixelStep (in pixels). The loops run along
// memory: line by line for rows, destination pixel by pixel for columns.
void AreaAxis(const std::uint16_t* src, std::uint16_t* dst, int s, int d, int lines, std::int64_t srcLineStep,
              std::int64_t srcPixelStep, std::int64_t dstLineStep, std::int64_t dstPixelStep)
{
    // The common grid has l units, with du units to a destination pixel and su to a source pixel.
    // du is at most s and su at most d, so both fit in 32 bits.
    const std::int64_t l = LeastCommonMultiple(s, d);
    const std::int64_t du = l / d, su = l / s;
    std::vector<Span> spans(static_cast<std::size_t>(d));
    for (int k = 0; k < d; ++k) {
        // The units from and to are both inside the span. For s 3 and d 2, l is 6, du 3 and su 2:
        // pixel 0 covers units 0 to 2, source pixels 0 and 1 with weights 2 and 1; pixel 1 covers
        // units 3 to 5, source pixels 1 and 2 with weights 1 and 2.
        const std::int64_t from = k * du, to = k * du + du - 1;
        const std::int64_t first = from / su, last = to / su;
        spans[k] = { first, last, static_cast<std::uint32_t>(su * (first + 1) - from),
                     static_cast<std::uint32_t>((to % su) + 1) };
    }
    // The largest sum, 65535 x du, must fit the 32-bit numerator of Divider, which holds up to du
    // 65537. Above that AreaPixel divides in 64 bits. Both ways round down.
    const bool small = du * 65535 <= 0xFFFFFFFFLL;
    const Divider divider(static_cast<std::uint32_t>(small ? du : 1));
    const Divider* divide = small ? &divider : nullptr;
    const std::uint32_t weight = static_cast<std::uint32_t>(su);
    // The two branches compute the same pixels and differ only in loop order, so a column pass
    // over an image one pixel wide may take the first.
    if (srcPixelStep == 1) {
        for (int line = 0; line < lines; ++line)
            for (int k = 0; k < d; ++k)
                AreaPixel(src + line * srcLineStep * 4, srcPixelStep, spans[k], weight, du, divide,
                          dst + (line * dstLineStep + k * dstPixelStep) * 4);
    } else {
        for (int k = 0; k < d; ++k)
            for (int line = 0; line < lines; ++line)
                AreaPixel(src + line * srcLineStep * 4, srcPixelStep, spans[k], weight, du, divide,
                          dst + (line * dstLineStep + k * dstPixelStep) * 4);
    }
}

}  // namespace

std::int64_t LeastCommonMultiple(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Dividing before multiplying keeps the intermediate value no larger than the result: 1920 and
    // 1080 give 16 x 1080 = 17280. The zero check above also keeps gcd(0, 0), which is 0, out of
    // the division.
    return a / std::gcd(a, b) * b;
}

void ScaleNearestRows(const char* src, int sw, int height, char* dst, int dw)
{
    const std::vector<int> xs = NearestIndices(sw, dw);
    for (int y = 0; y < height; ++y)
        GatherRow(src + static_cast<std::size_t>(y) * sw * 8, xs, dst + static_cast<std::size_t>(y) * dw * 8);
}

void ScaleNearestColumns(const char* src, int width, int sh, char* dst, int dh)
{
    const std::vector<int> ys = NearestIndices(sh, dh);
    const std::size_t row = static_cast<std::size_t>(width) * 8;
    // The width stays the same, so whole rows are copied and only ys decides which.
    for (int y = 0; y < dh; ++y)
        std::memcpy(dst + y * row, src + static_cast<std::size_t>(ys[y]) * row, row);
}

void ScaleNearestDown(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    NearestBoth(src, sw, sh, dst, dw, dh);
}

void ScaleNearestUp(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    NearestBoth(src, sw, sh, dst, dw, dh);
}

void ScaleAreaRows(const char* src, int sw, char* dst, int dw, int first, int count)
{
    // first and count choose a band of rows, and both pointers move down by first rows. Bands that
    // do not overlap write separate parts of dst, so an image can be done in several calls.
    const std::int64_t offset = static_cast<std::int64_t>(first);
    AreaAxis(reinterpret_cast<const std::uint16_t*>(src) + offset * sw * 4,
             reinterpret_cast<std::uint16_t*>(dst) + offset * dw * 4, sw, dw, count, sw, 1, dw, 1);
}

void ScaleAreaColumns(const char* src, int sh, char* dst, int dh, int width, int first, int count)
{
    // Here first and count choose columns: neighbouring lines are one pixel apart, and steps along
    // the axis are a whole row of width pixels. width is therefore the full image width, not that
    // of the band.
    const std::int64_t offset = static_cast<std::int64_t>(first);
    AreaAxis(reinterpret_cast<const std::uint16_t*>(src) + offset * 4,
             reinterpret_cast<std::uint16_t*>(dst) + offset * 4, sh, dh, count, 1, width, 1, width);
}

bool ScaleNearest(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    if (!SizesOk(src, sw, sh, dst, dw, dh, "ScaleNearest"))
        return false;
    if (sw == dw && sh == dh) {
        std::memcpy(dst, src, static_cast<std::size_t>(sw) * sh * 8);
    } else if (sw == dw) {
        ScaleNearestColumns(src, sw, sh, dst, dh);
    } else if (sh == dh) {
        ScaleNearestRows(src, sw, sh, dst, dw);
    } else if (dw < sw && dh < sh) {
        ScaleNearestDown(src, sw, sh, dst, dw, dh);
    } else if (dw > sw && dh > sh) {
        ScaleNearestUp(src, sw, sh, dst, dw, dh);
    } else {
        // One axis reduced, the other enlarged: rows into a temporary image
        // of the destination width, then its columns.
        StackElement temp;
        if (!temp.Configure(dw, sh, OmekStack::kRgba16, 1, false, false, 0, 0) ||
            !temp.PlaneData(OmekStack::kRgba16)) {
            Fail(OMEK_SCALE_SOURCE "ScaleNearest - no temporary image");
            return false;
        }
        char* mid = temp.PlaneData(OmekStack::kRgba16);
        ScaleNearestRows(src, sw, sh, mid, dw);
        ScaleNearestColumns(mid, dw, sh, dst, dh);
    }
    return true;
}

bool ScaleArea(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    if (!SizesOk(src, sw, sh, dst, dw, dh, "ScaleArea"))
        return false;
    // With one axis unchanged a single pass writes straight into dst and needs no temporary image.
    if (sw == dw) {
        if (sh == dh)
            std::memcpy(dst, src, static_cast<std::size_t>(sw) * sh * 8);
        else
            ScaleAreaColumns(src, sh, dst, dh, sw, 0, sw);
        return true;
    }
    if (sh == dh) {
        ScaleAreaRows(src, sw, dst, dw, 0, sh);
        return true;
    }
    ImageBuffer temp(dw, sh, OmekStack::kRgba16);
    if (!temp.data) {
        Fail(OMEK_SCALE_SOURCE "ScaleArea - no temporary image");
        return false;
    }
    // The row pass must fill all sh rows before the column pass reads them. Each pass rounds down
    // by itself.
    ScaleAreaRows(src, sw, temp.data, dw, 0, sh);
    ScaleAreaColumns(temp.data, sh, dst, dh, dw, 0, dw);
    return true;
}

bool ScaleAreaPrefiltered(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    if (!SizesOk(src, sw, sh, dst, dw, dh, "ScaleAreaPrefiltered"))
        return false;
    // The product is taken in 64 bits since 4 x dw may exceed an int. Past this test it is below
    // sw, so iw fits.
    if (4 * static_cast<std::int64_t>(dw) >= sw)
        return ScaleArea(src, sw, sh, dst, dw, dh);
    const int iw = 4 * dw;
    // The height shrinks by 2, or from a ratio of 16 on by a quarter of the ratio, rounded down to
    // an even number. For 1920 x 2160 to 100 x 100 the ratio is 21, f is 4 and the temporary image
    // is 400 x 540.
    int f = 2;
    if (sh / dh >= 16)
        f = ((sh / dh) / 8) * 2;
    // A source of fewer rows than f keeps one row rather than none.
    const int ih = sh / f > 0 ? sh / f : 1;
    StackElement temp;
    if (!temp.Configure(iw, ih, OmekStack::kRgba16, 1, false, false, 0, 0) || !temp.PlaneData(OmekStack::kRgba16)) {
        Fail(OMEK_SCALE_SOURCE "ScaleAreaPrefiltered - no temporary image");
        return false;
    }
    char* mid = temp.PlaneData(OmekStack::kRgba16);
    if (!ScaleNearest(src, sw, sh, mid, temp.pixelWidth, temp.pixelHeight))
        return false;
    return ScaleArea(mid, temp.pixelWidth, temp.pixelHeight, dst, dw, dh);
}

}  // namespace OmekScale

// Averages, with the nearest reduction first when the source is more than four times as wide as
// the destination.
bool ScaleRgba16Filter1(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    return OmekScale::ScaleAreaPrefiltered(src, sw, sh, dst, dw, dh);
}

// Does no averaging, so each output pixel is an exact copy of some source pixel.
bool ScaleRgba16Filter2(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    return OmekScale::ScaleNearest(src, sw, sh, dst, dw, dh);
}
