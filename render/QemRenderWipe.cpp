/*
 * Combines two images of equal size line by line, in one of several modes, into a destination.
 * Each constructor stores the parameters of its kind, lets Check refuse unusable ones, and calls
 * Split last, because without worker threads Split renders at once. A refusal clears mWrite, so
 * the bands still run but leave the destination as it was. Apart from the two squeezing layouts,
 * each output pixel depends only on the same position in A, B and the key, so the destination may
 * be the very buffer of A or B.
 */
#include "render/QemRenderWipe.h"

#include "render/QemRenderContext.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::ptrdiff_t kPixel = 4;

// BT.709 luma of an RGBA pixel.
inline float Luma(const float* p)
{
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

inline float Unit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline void Mean(const float* p, const float* q, float* out)
{
    for (int k = 0; k < 4; ++k)
        out[k] = (p[k] + q[k]) * 0.5f;
}

// True when the images of count floats share memory.
bool Overlap(const float* a, const float* b, std::int64_t count)
{
    if (count <= 0)
        return false;
    const auto size = static_cast<std::uintptr_t>(count) * sizeof(float);
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + size && y < x + size;
}

}  // namespace

QemRenderWipe::QemRenderWipe(QemRenderContext* context, float* destination, std::int32_t width,
                             std::int32_t height, const float* a, const float* b, const std::uint16_t* key,
                             float keyoffset, float keysoftness)
    : QemRenderWorkByLines(context),
      mMode(QemRenderWipeKey),
      mDestination(destination),
      mA(a),
      mB(b),
      mWidth(width),
      mHeight(height),
      mKey(key),
      mKeyOffset(keyoffset),
      mKeySoftness(keysoftness)
{
    Check();
    Split(height);
}

QemRenderWipe::QemRenderWipe(QemRenderContext* context, float* destination, std::int32_t width,
                             std::int32_t height, const float* a, const float* b, std::int32_t mode, float tilesize)
    : QemRenderWorkByLines(context),
      mMode(mode),
      mDestination(destination),
      mA(a),
      mB(b),
      mWidth(width),
      mHeight(height),
      mTileSize(tilesize)
{
    // Quarter shares the dissolve code and differs only in this weight. Plain dissolve through
    // this constructor keeps mMix at 0 and so yields A.
    if (mode == QemRenderWipeQuarter)
        mMix = 0.25f;
    Check();
    Split(height);
}

QemRenderWipe::QemRenderWipe(QemRenderContext* context, float* destination, std::int32_t width,
                             std::int32_t height, const float* a, const float* b, float mix)
    : QemRenderWorkByLines(context),
      mMode(QemRenderWipeDissolve),
      mDestination(destination),
      mA(a),
      mB(b),
      mWidth(width),
      mHeight(height),
      mMix(mix)
{
    Check();
    Split(height);
}

QemRenderWipe::~QemRenderWipe()
{
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

// Tests run from the most basic to the most specific and the first match is the one reported, so
// the overlap test can rely on all three image pointers being set. Mode 2 lies in a gap of the
// list and counts as unknown.
void QemRenderWipe::Check()
{
    int code = 0;
    const char* refusal = nullptr;
    const bool known = mMode == QemRenderWipeDissolve || mMode == QemRenderWipeKey ||
                       (mMode >= QemRenderWipeAOverB && mMode <= QemRenderWipeAnaglyphOptimised);
    // Widened before multiplying so that the float count of a large image does not overflow 32
    // bits.
    const std::int64_t floats = static_cast<std::int64_t>(mWidth) * mHeight * kPixel;
    if (!mDestination || !mA || !mB) {
        code = QEMRENDER_PARAMETER_ERROR;
        refusal = "no destination, A or B image";
    } else if (!known) {
        code = QEMRENDER_INTERNAL_ERROR;
        refusal = "unknown mode";
    } else if (mMode == QemRenderWipeKey && !mKey) {
        code = QEMRENDER_PARAMETER_ERROR;
        refusal = "key wipe without a key";
    } else if ((mMode == QemRenderWipeSideBySide || mMode == QemRenderWipeTopBottom) &&
               (Overlap(mDestination, mA, floats) || Overlap(mDestination, mB, floats))) {
        // Their pixels come from other positions, which the bands of other
        // threads may already have overwritten.
        code = QEMRENDER_PARAMETER_ERROR;
        refusal = "side-by-side and top-and-bottom need a destination apart from A and B";
    }
    if (refusal) {
        mWrite = false;
        SetResult(code);
        qemrender_message(mContext, "QemRenderWipe(%d): %s\n", static_cast<int>(mMode), refusal);
    }
}

// The result is a multiple of 4 from 4 to 256, never 0, so RenderLines can divide by it. A width
// of 1920 with 0.03 gives 57.6, cut to 57 and rounded up to 60.
std::int32_t QemRenderWipe::TileSize(std::int32_t width, float tilesize)
{
    const double v = std::trunc(static_cast<double>(width) * tilesize);
    // Negated so that a product that is not a number also takes the smallest size. Both range
    // tests come before the cast, which is undefined for values an int cannot hold.
    if (!(v > 0.0))
        return 4;
    if (v >= 256.0)
        return 256;
    const std::int32_t s = (static_cast<std::int32_t>(v) + 3) / 4 * 4;
    return s > 256 ? 256 : s;
}

void QemRenderWipe::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    const std::ptrdiff_t w = mWidth;
    const std::ptrdiff_t stride = w * kPixel;
    const std::int32_t tile = TileSize(mWidth, mTileSize);
    const double softness = mKeySoftness == 0.0f ? 1e-11 : static_cast<double>(mKeySoftness);
    for (int y = first; y < last; ++y) {
        const float* a = mA + y * stride;
        const float* b = mB + y * stride;
        float* out = mDestination + y * stride;
        switch (mMode) {
        case QemRenderWipeDissolve:
        case QemRenderWipeQuarter: {
            // The loop runs over floats, not pixels, so alpha is mixed like the colours. With mix
            // 0.25, A at 0.8 and B at 0.4 give 0.7.
            const float mix = mMix, rest = 1.0f - mMix;
            for (std::ptrdiff_t i = 0; i < stride; ++i)
                out[i] = mix * b[i] + rest * a[i];
            break;
        }
        case QemRenderWipeKey: {
            const std::uint16_t* key = mKey + y * w;
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                // e is the share of A. Key 32768 is 0.5; with offset 0.25 and softness 0.5 that
                // makes e = 0.5, an even mix. Dividing by 65536 keeps the largest key just below
                // 1, so offset 0 with softness 1 never quite reaches pure A.
                double e = (key[x] / 65536.0 - mKeyOffset) / softness;
                // A value that is not a number fails the first comparison and becomes 0, which
                // shows B.
                e = e >= 0.0 ? (e > 1.0 ? 1.0 : e) : 0.0;
                for (int k = 0; k < 4; ++k)
                    out[x * kPixel + k] =
                        static_cast<float>(b[x * kPixel + k] * (1.0 - e) + a[x * kPixel + k] * e);
            }
            break;
        }
        case QemRenderWipeAOverB:
        case QemRenderWipeBOverA: {
            const float* front = mMode == QemRenderWipeAOverB ? a : b;
            const float* back = mMode == QemRenderWipeAOverB ? b : a;
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                const float* f = front + x * kPixel;
                const float* g = back + x * kPixel;
                float* o = out + x * kPixel;
                // Float alpha may lie outside 0 to 1, which would make one of the weights
                // negative, hence the limit. The front colour is multiplied by alpha here, so it
                // is expected not to be premultiplied. The output is opaque.
                const float d = Unit(f[3]), rest = 1.0f - d;
                o[0] = d * f[0] + rest * g[0];
                o[1] = d * f[1] + rest * g[1];
                o[2] = d * f[2] + rest * g[2];
                o[3] = 1.0f;
            }
            break;
        }
        case QemRenderWipeSideBySide: {
            // An odd width reads its last column twice rather than past the
            // line.
            const std::ptrdiff_t half = w / 2;
            // Each output column averages two neighbouring input columns. At width 1920, column 1
            // takes columns 2 and 3 of A, and column 960 starts again at columns 0 and 1 of B.
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                const float* line = x < half ? a : b;
                const std::ptrdiff_t c = 2 * (x < half ? x : x - half);
                const std::ptrdiff_t c0 = c < w ? c : w - 1;
                const std::ptrdiff_t c1 = c + 1 < w ? c + 1 : w - 1;
                Mean(line + c0 * kPixel, line + c1 * kPixel, out + x * kPixel);
            }
            break;
        }
        case QemRenderWipeTopBottom: {
            const int half = mHeight / 2;
            const float* image = y < half ? mA : mB;
            const std::int64_t l = 2 * static_cast<std::int64_t>(y < half ? y : y - half);
            const std::int64_t l0 = l < mHeight ? l : mHeight - 1;
            const std::int64_t l1 = l + 1 < mHeight ? l + 1 : mHeight - 1;
            const float* p = image + l0 * stride;
            const float* q = image + l1 * stride;
            for (std::ptrdiff_t x = 0; x < w; ++x)
                Mean(p + x * kPixel, q + x * kPixel, out + x * kPixel);
            break;
        }
        case QemRenderWipeLines:
            // The output line may be the same memory as the input line, which memcpy does not
            // allow.
            std::memmove(out, (y & 1) ? b : a, static_cast<std::size_t>(stride) * sizeof(float));
            break;
        case QemRenderWipeDifference:
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                const float* p = a + x * kPixel;
                const float* q = b + x * kPixel;
                const float d = 0.2126f * (p[0] - q[0]) + 0.7152f * (p[1] - q[1]) + 0.0722f * (p[2] - q[2]);
                // Equal pixels give 0.5, white in A over black in B gives 1, and the reverse gives
                // 0. Input beyond 0 to 1 can leave that range, as nothing is clamped.
                const float v = d * 0.5f + 0.5f;
                float* o = out + x * kPixel;
                o[0] = o[1] = o[2] = v;
                o[3] = 1.0f;
            }
            break;
        case QemRenderWipeCheckerboard: {
            // Even bands start with B, odd bands with A.
            const bool bandOdd = ((y / tile) & 1) != 0;
            for (std::ptrdiff_t x = 0; x < w; x += tile) {
                const bool runOdd = ((x / tile) & 1) != 0;
                const float* source = (runOdd != bandOdd) ? a : b;
                // The last run is cut at the line's end: width 10 with squares of 4 copies 4, 4
                // and 2 pixels.
                const std::ptrdiff_t n = x + tile < w ? tile : w - x;
                std::memmove(out + x * kPixel, source + x * kPixel, static_cast<std::size_t>(n) * kPixel * sizeof(float));
            }
            break;
        }
        case QemRenderWipeAnaglyph:
        case QemRenderWipeAnaglyphGrey:
        case QemRenderWipeAnaglyphHalf:
        case QemRenderWipeAnaglyphOptimised:
            for (std::ptrdiff_t x = 0; x < w; ++x) {
                const float* p = a + x * kPixel;
                const float* q = b + x * kPixel;
                // All three values are computed before any is stored, since the output pixel may
                // be the input pixel being read.
                float r, g, bl;
                if (mMode == QemRenderWipeAnaglyph) {
                    r = p[0], g = q[1], bl = q[2];
                } else if (mMode == QemRenderWipeAnaglyphGrey) {
                    r = Luma(p);
                    g = bl = Luma(q);
                } else if (mMode == QemRenderWipeAnaglyphHalf) {
                    r = p[0], g = q[1], bl = (p[2] + q[2]) * 0.5f;
                } else {
                    r = Luma(p), g = Luma(q), bl = (r + g) * 0.5f;
                }
                float* o = out + x * kPixel;
                o[0] = r, o[1] = g, o[2] = bl, o[3] = 1.0f;
            }
            break;
        default:
            break;
        }
    }
}
