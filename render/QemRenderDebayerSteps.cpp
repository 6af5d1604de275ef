// The interpolation stages of the debayer work: PDS, the two difference
// filters, Delta, DeltaStep2 and RecoverRGB.
//
// Planes: M the mosaic, Dh and Dv the green-minus-red/blue estimates along
// lines and along columns, Fh and Fv their smoothed forms (Dv and Fv are
// column-major, so that a column's window is contiguous), D the colour
// differences at red/blue sites and G the green plane. Every line is walked
// in column pairs (2k, 2k + 1), which hold one red/blue site xr and one
// green site xg.
#include "render/QemRenderDebayer.h"

#include "render/QemRenderColorKernels.h"

#include <cmath>

namespace {

inline float Clamp01(float v)
{
    if (v >= 1.0f)
        return 1.0f;
    if (v <= 0.0f)
        return 0.0f;
    return v;
}

inline float Min(float a, float b)
{
    return b < a ? b : a;
}

inline float Max(float a, float b)
{
    return a < b ? b : a;
}

inline float Limit4(float v)
{
    if (v > 4.0f)
        return 4.0f;
    if (v <= 0.0f)
        return 0.0f;
    return v;
}

// A green estimate outside the range of its four green neighbours goes to
// the nearer end of the pair (vertical or horizontal) that deviates less;
// inside the range it stays.
inline float RangeRule(float ge, float l, float r, float u, float d)
{
    const float mn = Min(Min(l, r), Min(u, d));
    const float mx = Max(Max(l, r), Max(u, d));
    if (!(ge < mn) && !(ge > mx))
        return ge;
    const bool vertical = std::fabs(u - ge) + std::fabs(d - ge) <= std::fabs(l - ge) + std::fabs(r - ge);
    const float p0 = vertical ? u : l;
    const float p1 = vertical ? d : r;
    return ge < mn ? Min(p0, p1) : Max(p0, p1);
}

struct Estimate {
    float e;  // the difference estimate
    float v;  // its error variance
};

// The linear minimum mean-square-error estimate along one direction: the
// window of 2 half + 1 filtered values f and unfiltered values u around
// position pos of a line (or column) of n samples, and the observation o.
inline Estimate Directional(const float* f, const float* u, std::int64_t pos, std::int64_t n, std::int64_t half,
                            float weight, float o)
{
    float sf = 0.0f, sf2 = 0.0f, sn = 0.0f;
    if (pos - half >= 0 && pos + half < n) {
        const float* fp = f + pos - half;
        const float* up = u + pos - half;
        for (std::int64_t k = 0; k <= 2 * half; ++k) {
            const float fk = fp[k];
            const float dk = fk - up[k];
            sf += fk;
            sf2 += fk * fk;
            sn += dk * dk;
        }
    } else {
        for (std::int64_t k = -half; k <= half; ++k) {
            const std::int64_t i = QemRenderDebayer::Fold(pos + k, n);
            const float fk = f[i];
            const float dk = fk - u[i];
            sf += fk;
            sf2 += fk * fk;
            sn += dk * dk;
        }
    }
    const float mean = weight * sf;
    const float vs = weight * sf2 - mean * mean;
    const float vn = weight * sn;
    const float inv = vs + vn > 0.0f ? 1.0f / (vs + vn) : 0.0f;
    Estimate r;
    r.e = (o - mean) * inv * vs + mean;
    r.v = vn * vs * inv;
    if (inv == 0.0f)
        r.v += 1.0f;
    return r;
}

// The observation of ratio mode: the unfiltered difference corrected by the
// ratio of the green neighbours to the low-passed red/blue, from the
// neighbours at distance 1 (g1, g2) and 2 (c1, c2) along the direction.
inline float RatioObservation(float c, float g1, float g2, float c1, float c2)
{
    const float gn = (g1 + g2) / 2.0f;
    const float lo = (c1 + c2) / 4.0f;
    const float hp = c / 2.0f - lo;
    const float sm = lo + c / 2.0f;
    float r = 1.0f;
    if (sm != 0.0f) {
        r = gn / sm;
        if (r == 0.0f)
            r = 1.0f;
    }
    return r * hp + gn - c;
}

// A colour difference at a green site in ratio mode: the candidate pair
// that varies less, scaled by the green ratio of its direction.
inline float RatioDifference(float hl, float hr, float vu, float vd, float kh, float kv)
{
    float s, k;
    if (std::fabs(vu - vd) <= std::fabs(hl - hr)) {
        s = (vu + vd) / 2.0f;
        k = kv;
    } else {
        s = (hl + hr) / 2.0f;
        k = kh;
    }
    if (s < 0.0f)
        k = 1.0f;
    return k * s;
}

}  // namespace

void QemRenderDebayer::PDS(int first, int last)
{
    const std::int64_t w = xsize, h = ysize;
    const float* mosaic = mPlanes[kMosaic].pixels;
    float* horizontal = mPlanes[kHorizontal].pixels;
    float* vertical = mPlanes[kVertical].pixels;
    // The difference at a site from its centre c, the neighbours at
    // distance 1 (a1, b1) and 2 (a2, b2) along one direction.
    auto difference = [this](bool green, float c, float a1, float b1, float a2, float b2) {
        const float n = (a1 + b1) / 2.0f;
        const float s = (2.0f * c + a2 + b2) / 4.0f;
        float d = green ? s - n : n - s;
        if (ratio_mode)
            d = green ? Min(c, d) : Max(-c, d);
        return d;
    };
    for (int y = first; y < last; ++y) {
        const float* row = mosaic + y * w;
        float* dh = horizontal + y * w;
        const int parity = (phase_x + y + phase_y) & 1;
        for (std::int64_t x = 0; x < w; ++x) {
            const bool green = ((x + parity) & 1) != 0;
            if (x >= 2 && x < w - 2)
                dh[x] = difference(green, row[x], row[x - 1], row[x + 1], row[x - 2], row[x + 2]);
            else
                dh[x] = difference(green, row[x], row[Fold(x - 1, w)], row[Fold(x + 1, w)], row[Fold(x - 2, w)],
                                   row[Fold(x + 2, w)]);
        }
    }
    // The vertical differences in strips of 8 lines, so that each column
    // of the column-major plane is written 8 values at a time.
    const int kStrip = 8;
    for (int y0 = first; y0 < last; y0 += kStrip) {
        const int lines = last - y0 < kStrip ? last - y0 : kStrip;
        const float* rows[kStrip + 4];
        for (int j = 0; j < lines + 4; ++j)
            rows[j] = mosaic + Fold(y0 - 2 + j, h) * w;
        const int parity = (phase_x + y0 + phase_y) & 1;
        for (std::int64_t x = 0; x < w; ++x) {
            float* column = vertical + x * h + y0;
            for (int j = 0; j < lines; ++j) {
                const bool green = ((x + parity + j) & 1) != 0;
                column[j] = difference(green, rows[j + 2][x], rows[j + 1][x], rows[j + 3][x], rows[j][x], rows[j + 4][x]);
            }
        }
    }
}

namespace {

inline float SmoothOne(const float* d, std::int64_t n, const float* taps, std::int64_t half, std::int64_t x)
{
    float acc = 0.0f;
    if (x - half >= 0 && x + half < n) {
        const float* p = d + x - half;
        for (std::int64_t k = 0; k <= 2 * half; ++k)
            acc += taps[k] * p[k];
    } else {
        for (std::int64_t k = -half; k <= half; ++k)
            acc += taps[k + half] * d[QemRenderDebayer::Fold(x + k, n)];
    }
    return acc;
}

// One smoothed line or column of n samples, positions [0, n).
inline void Smooth(const float* d, float* out, std::int64_t n, const float* taps, std::int64_t half)
{
    // Outputs whose taps all lie inside go through the vector kernel in
    // groups of 8.
    std::int64_t x = 0;
    if (qemrender::ColorVectorKernels() && n - 2 * half >= 8) {
        const std::int64_t end = half + (n - 2 * half) / 8 * 8;
        for (; x < half; ++x)
            out[x] = SmoothOne(d, n, taps, half, x);
        qemrender::DebayerSmoothAvx2(d, out, half, end, taps, half);
        x = end;
    }
    for (; x < n; ++x)
        out[x] = SmoothOne(d, n, taps, half, x);
}

}  // namespace

void QemRenderDebayer::PDSFilterHorizontal(int first, int last)
{
    const std::int64_t w = xsize;
    for (int y = first; y < last; ++y)
        Smooth(mPlanes[kHorizontal].pixels + y * w, mPlanes[kFilteredHorizontal].pixels + y * w, w, filter,
               filter_half);
}

void QemRenderDebayer::PDSFilterVertical(int first, int last)
{
    const std::int64_t h = ysize;
    for (int x = first; x < last; ++x)
        Smooth(mPlanes[kVertical].pixels + x * h, mPlanes[kFilteredVertical].pixels + x * h, h, filter,
               filter_half);
}

void QemRenderDebayer::Delta(int first, int last)
{
    const std::int64_t w = xsize, h = ysize;
    const float* mosaic = mPlanes[kMosaic].pixels;
    const float* dh = mPlanes[kHorizontal].pixels;
    const float* dv = mPlanes[kVertical].pixels;
    const float* fh = mPlanes[kFilteredHorizontal].pixels;
    const float* fv = mPlanes[kFilteredVertical].pixels;
    float* difference = mPlanes[kDifference].pixels;
    float* green = mPlanes[kGreen].pixels;
    const float weight = 1.0f / static_cast<float>(window_length);
    const std::int64_t half = window_half;
    // Groups of 8 sites whose windows lie inside the frame go through the
    // vector kernel.
    const bool vector = qemrender::ColorVectorKernels();

    // First the vertical estimates, column by column, where the column
    // planes are contiguous. Until the fusion below overwrites them, the
    // estimate waits in D and its variance in G at the site itself: no
    // other job reads this band's D and G during the stage.
    for (std::int64_t x = 0; x < w; ++x) {
        const float* fcolumn = fv + x * h;
        const float* dcolumn = dv + x * h;
        auto observe = [&](std::int64_t y) {
            if (!ratio_mode)
                return dcolumn[y];
            return RatioObservation(mosaic[y * w + x], mosaic[Fold(y - 1, h) * w + x], mosaic[Fold(y + 1, h) * w + x],
                                    mosaic[Fold(y - 2, h) * w + x], mosaic[Fold(y + 2, h) * w + x]);
        };
        std::int64_t y = first + ((x + phase_x + first + phase_y) & 1);
        while (y < last) {
            if (vector && y - half >= 0 && y + half + 15 < h && y + 14 < last) {
                float o[8], e[8], v[8];
                for (int l = 0; l < 8; ++l)
                    o[l] = observe(y + 2 * l);
                qemrender::DebayerLineWindowsAvx2(fcolumn, dcolumn, y, half, weight, o, e, v);
                for (int l = 0; l < 8; ++l) {
                    difference[(y + 2 * l) * w + x] = e[l];
                    green[(y + 2 * l) * w + x] = v[l];
                }
                y += 16;
                continue;
            }
            const Estimate ev = Directional(fcolumn, dcolumn, y, h, half, weight, observe(y));
            difference[y * w + x] = ev.e;
            green[y * w + x] = ev.v;
            y += 2;
        }
    }

    for (int y = first; y < last; ++y) {
        const std::int64_t line = y * w;
        const float* row = mosaic + line;
        const float* up1 = mosaic + Fold(y - 1, h) * w;
        const float* down1 = mosaic + Fold(y + 1, h) * w;
        const int ri = (phase_x + y + phase_y) & 1;
        const bool lineInside = y >= 1 && y < ysize - 1;

        auto observe = [&](std::int64_t xr) {
            if (!ratio_mode)
                return dh[line + xr];
            return RatioObservation(row[xr], row[Fold(xr - 1, w)], row[Fold(xr + 1, w)], row[Fold(xr - 2, w)],
                                    row[Fold(xr + 2, w)]);
        };
        // Fusion of the two directions and the green estimate of a pair.
        auto finish = [&](std::int64_t k2, Estimate eh) {
            const std::int64_t xr = k2 + ri, xg = k2 + 1 - ri;
            const Estimate ev = {difference[line + xr], green[line + xr]};
            const float c = row[xr];
            float est;
            if (eh.v + ev.v > 0.0f)
                est = (eh.e * ev.v + ev.e * eh.v) / (eh.v + ev.v);
            else
                est = (eh.e + ev.e) / 2.0f;
            const float ge = c + est;
            float g2 = ge;
            if (ratio_mode && lineInside && k2 >= 2 && k2 < w - 2) {
                g2 = RangeRule(ge, row[xr - 1], row[xr + 1], up1[xr], down1[xr]);
                if (ge > c)
                    est = est * (g2 / ge);
            }
            difference[line + xr] = est;
            green[line + xr] = g2;
            green[line + xg] = ge;
        };

        std::int64_t k2 = 0;
        while (k2 < w) {
            const std::int64_t xr = k2 + ri;
            if (vector && xr - half >= 0 && xr + half + 15 < w) {
                float o[8], e[8], v[8];
                for (int l = 0; l < 8; ++l)
                    o[l] = observe(xr + 2 * l);
                qemrender::DebayerLineWindowsAvx2(fh + line, dh + line, xr, half, weight, o, e, v);
                for (int l = 0; l < 8; ++l)
                    finish(k2 + 2 * l, {e[l], v[l]});
                k2 += 16;
                continue;
            }
            finish(k2, Directional(fh + line, dh + line, xr, w, half, weight, observe(xr)));
            k2 += 2;
        }
    }
}

void QemRenderDebayer::DeltaStep2(int first, int last)
{
    const std::int64_t w = xsize, h = ysize;
    float* mosaic = mPlanes[kMosaic].pixels;
    float* difference = mPlanes[kDifference].pixels;
    float* green = mPlanes[kGreen].pixels;
    for (int y = first; y < last; ++y) {
        const std::int64_t line = y * w;
        const std::int64_t up = Fold(y - 1, h) * w, down = Fold(y + 1, h) * w;
        const int ri = (phase_x + y + phase_y) & 1;
        const bool lineInside = y >= 1 && y < ysize - 1;
        for (std::int64_t k2 = 0; k2 < w; k2 += 2) {
            const std::int64_t xr = k2 + ri, xg = k2 + 1 - ri;
            const std::int64_t left = Fold(xr - 1, w), right = Fold(xr + 1, w);
            // The diagonal sites hold the other colour: o estimates green
            // minus the other colour at xr.
            float o = (difference[down + left] + difference[down + right] + difference[up + right] +
                       difference[up + left]) /
                      4.0f;
            if (ratio_mode) {
                const float a = green[line + xg];  // the unclamped estimate of Delta
                const float b = green[line + xr];  // the corrected one
                if (lineInside && k2 >= 2 && k2 < w - 2) {
                    const float m = mosaic[line + xr];
                    mosaic[line + xr] = a <= m ? m + (b - a) : m * b / a;
                }
                const float mean =
                    (green[down + left] + green[down + right] + green[up + right] + green[up + left]) / 4.0f;
                if (o >= 0.0f && mean != 0.0f)
                    o *= Limit4(b / mean);
            }
            difference[line + xg] = o;
            green[line + xg] = mosaic[line + xg];
        }
    }
}

void QemRenderDebayer::RecoverRGB(int first, int last)
{
    const std::int64_t w = xsize, h = ysize;
    const float* mosaic = mPlanes[kMosaic].pixels;
    const float* difference = mPlanes[kDifference].pixels;
    const float* green = mPlanes[kGreen].pixels;
    const bool square = mode == 2;
    auto put = [&](float* out, float r, float g, float b) {
        float v[3] = {Clamp01(r + black), Clamp01(g + black), Clamp01(b + black)};
        if (square)
            for (float& c : v)
                c = c * c;
        out[0] = v[0], out[1] = v[1], out[2] = v[2], out[3] = 1.0f;
    };
    for (int y = first; y < last; ++y) {
        const std::int64_t line = y * w;
        const std::int64_t up = Fold(y - 1, h) * w, down = Fold(y + 1, h) * w;
        const float* d = difference + line;
        const float* g = green + line;
        const float* m = mosaic + line;
        const int ri = (phase_x + y + phase_y) & 1;
        const bool red = ((y + phase_y) & 1) == 0;
        const bool lineInside = y >= 1 && y < ysize - 1;
        float* out = mDestination + line * 4;
        for (std::int64_t k2 = 0; k2 < w; k2 += 2) {
            const std::int64_t xr = k2 + ri, xg = k2 + 1 - ri;
            // The red/blue site: its own colour X, green, the other colour Y.
            float x = m[xr];
            float gr = g[xr];
            float yv = g[xr] - d[xg];
            // The green site: both differences from the red/blue sites
            // around it.
            const float gg = g[xg];
            const float hl1 = d[Fold(xg - 1, w)], hr1 = d[Fold(xg + 1, w)];
            const float vu1 = difference[up + xr], vd1 = difference[down + xr];
            const float hl2 = d[xg], hr2 = d[Fold(ri == 0 ? xg + 2 : xg - 2, w)];
            const float vu2 = difference[up + xg], vd2 = difference[down + xg];
            float d1, d2;
            if (!ratio_mode) {
                d1 = (hl1 + hr1 + vu1 + vd1) / 4.0f;
                d2 = (hl2 + hr2 + vu2 + vd2) / 4.0f;
            } else {
                const float sh = g[Fold(xg - 1, w)] + g[Fold(xg + 1, w)];
                const float sv = green[up + xg] + green[down + xg];
                float kh = 1.0f, kv = 1.0f;
                if (sh != 0.0f && sv != 0.0f) {
                    kh = Limit4(2.0f * gg / sh);
                    kv = Limit4(2.0f * gg / sv);
                }
                d1 = RatioDifference(hl1, hr1, vu1, vd1, kh, kv);
                d2 = RatioDifference(hl2, hr2, vu2, vd2, kh, kv);
            }
            const float xg1 = gg - d1, yg1 = gg - d2;
            if (!ratio_mode && lineInside && k2 >= 2 && k2 < w - 2) {
                const float g2 = RangeRule(gr, m[xr - 1], m[xr + 1], mosaic[up + xr], mosaic[down + xr]);
                const float change = g2 - gr;
                x += change;
                yv += change;
                gr = g2;
            }
            if (red) {
                put(out + xr * 4, x, gr, yv);
                put(out + xg * 4, xg1, gg, yg1);
            } else {
                put(out + xr * 4, yv, gr, x);
                put(out + xg * 4, yg1, gg, xg1);
            }
        }
    }
}
