/*
 * Applies colour operations to float RGBA images whose lines follow each other without padding.
 * Both constructors take the same path: they check the arguments, clear mWrite and record an error
 * on refusal, copy the matrix and finish with Split. RenderLines then works on one range of lines
 * and reads only members that no longer change, so ranges that do not meet need no lock between
 * them. The destructors deal with a work that is still queued, while its members are there to be
 * used.
 */
#include "render/QemRenderOperation.h"

#include "render/QemRenderContext.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::ptrdiff_t kPixel = 4;

// True when the two images of width x height pixels share memory.
bool Overlap(const float* a, const float* b, std::int32_t width, std::int32_t height)
{
    // Keeps a negative size out of the unsigned product below, where it would turn into a huge
    // one.
    if (width <= 0 || height <= 0)
        return false;
    const auto size = static_cast<std::uintptr_t>(width) * static_cast<std::uintptr_t>(height) * kPixel * sizeof(float);
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    // The ranges are half-open, so images that only touch do not overlap: with 160 bytes each at
    // 1000 and 1160, 1160 < 1160 is false.
    return x < y + size && y < x + size;
}

// out = matrix applied to (R, G, B, A).
inline void ApplyMatrix(const float* m, const float* in, float* out)
{
    // The inputs are read before the first write, so out may be the same pixel as in. Elements 0
    // to 8 are the 3x3 part row by row, 9 scales alpha, 10 to 12 are the RGB offsets and 13 is the
    // alpha offset.
    const float r = in[0], g = in[1], b = in[2], a = in[3];
    out[0] = m[0] * r + m[1] * g + m[2] * b + m[10];
    out[1] = m[3] * r + m[4] * g + m[5] * b + m[11];
    out[2] = m[6] * r + m[7] * g + m[8] * b + m[12];
    out[3] = m[9] * a + m[13];
}

}  // namespace

QemRenderOperation::QemRenderOperation(QemRenderContext* context, std::int32_t code, float* destination,
                                       const float* source, std::int32_t width, std::int32_t height, float p1,
                                       float p2, const float* colorMatrix)
    : QemRenderWorkByLines(context),
      mCode(code),
      mDestination(destination),
      mSource(source),
      mWidth(width),
      mHeight(height),
      mP1(p1),
      mP2(p2)
{
    const char* refusal = nullptr;
    // The first test that matches names the refusal. The quantising test is a negation, so that a
    // p1 that is not a number is refused together with p1 = 1, which would make RenderLines divide
    // by zero.
    if (!destination || !source)
        refusal = "no source or destination image";
    else if (code < QemRenderOpAlphaToGrey || code > QemRenderOpQuantise)
        refusal = "unknown operation code";
    else if (code == QemRenderOpColorMatrix && !colorMatrix)
        refusal = "colour matrix operation without a matrix";
    else if (code == QemRenderOpFlipFlop && Overlap(destination, source, width, height))
        refusal = "flip and flop need two images";
    else if (code == QemRenderOpQuantise && !(p1 - 1.0 > 0.0 || p1 - 1.0 < 0.0))
        refusal = "quantising needs other than one level";
    if (refusal) {
        mWrite = false;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderOperation(%d): %s\n", static_cast<int>(code), refusal);
    }
    if (colorMatrix)
        std::memcpy(mMatrix, colorMatrix, sizeof(mMatrix));
    if (mWrite && code == QemRenderOpInversePower && p1 == 0.0f) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderOperation(3): exponent 1 / 0, 1 used\n");
    }
    if (mWrite && code == QemRenderOpPowerPair && p2 == 0.0f) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderOperation(7): exponent 1 / 0, 1 used\n");
    }
    // A refused work is split as well; RenderLines returns at once because mWrite is false.
    Split(height);
}

QemRenderOperation::~QemRenderOperation()
{
    // Has to happen in this destructor: after it, virtual calls no longer reach this class's
    // RenderLines and the members are gone. A queued work that DropPending does not take is
    // executed here.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

void QemRenderOperation::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * kPixel;
    const float inverse1 = mP1 == 0.0f ? 1.0f : 1.0f / mP1;
    const float inverse2 = mP2 == 0.0f ? 1.0f : 1.0f / mP2;
    const double levels = static_cast<double>(mP1) - 1.0;
    for (int l = first; l < last; ++l) {
        const float* in = mSource + l * stride;
        if (mCode == QemRenderOpFlipFlop) {
            float* out = mDestination + (mP2 != 0.0f ? mHeight - 1 - l : l) * stride;
            if (mP1 == 0.0f) {
                std::memcpy(out, in, stride * sizeof(float));
                continue;
            }
            for (int i = 0; i < mWidth; ++i)
                std::memcpy(out + i * kPixel, in + (mWidth - 1 - i) * kPixel, kPixel * sizeof(float));
            continue;
        }
        float* out = mDestination + l * stride;
        for (int i = 0; i < mWidth; ++i, in += kPixel, out += kPixel) {
            switch (mCode) {
            case QemRenderOpAlphaToGrey: {
                const float a = in[3];
                out[0] = out[1] = out[2] = a;
                out[3] = 1.0f;
                break;
            }
            case QemRenderOpPower:
                for (int k = 0; k < 4; ++k)
                    out[k] = std::pow(in[k], mP1);
                break;
            case QemRenderOpInversePower:
                for (int k = 0; k < 4; ++k)
                    out[k] = std::pow(in[k], inverse1);
                break;
            case QemRenderOpClamp:
                for (int k = 0; k < 4; ++k)
                    out[k] = in[k] < 0.0f ? 0.0f : (in[k] > 1.0f ? 1.0f : in[k]);
                break;
            case QemRenderOpColorMatrix:
                ApplyMatrix(mMatrix, in, out);
                break;
            case QemRenderOpRangeCheck: {
                // The last component out of range decides the alpha.
                float alpha = 0.5f;
                for (int k = 0; k < 3; ++k) {
                    if (in[k] < 0.0f)
                        alpha = 0.0f;
                    else if (in[k] > 1.0f)
                        alpha = 1.0f;
                }
                // Stays behind the test loop, because out may be in and these writes would change
                // what is tested. 0 becomes 0.25 and 1 becomes 0.75; -0.5 and 1.5 land on 0 and 1.
                for (int k = 0; k < 3; ++k)
                    out[k] = in[k] * 0.5f + 0.25f;
                out[3] = alpha;
                break;
            }
            case QemRenderOpPowerPair:
                for (int k = 0; k < 4; ++k)
                    out[k] = std::pow(std::pow(in[k], mP1), inverse2);
                break;
            case QemRenderOpQuantise:
                // p1 = 5 makes levels 4: 0.3 gives 1.2 + 0.5 = 1.7, cut to 1, and 1 / 4 = 0.25.
                // Nothing is clamped, so 1.3 gives 1.25.
                for (int k = 0; k < 4; ++k)
                    out[k] = static_cast<float>(std::trunc(levels * in[k] + 0.5) / levels);
                break;
            default:
                break;
            }
        }
    }
}

QemRenderOperationCC::QemRenderOperationCC(QemRenderContext* context, float* destination, const float* source,
                                           std::int32_t width, std::int32_t height, const float* colorMatrix,
                                           const QemRenderCurves* curves)
    : QemRenderWorkByLines(context),
      mDestination(destination),
      mSource(source),
      mWidth(width),
      mHeight(height)
{
    const char* refusal = nullptr;
    if (!destination || !source)
        refusal = "no source or destination image";
    else if (!colorMatrix)
        refusal = "no colour matrix";
    if (!refusal && curves && curves->table) {
        mTable = curves->table;
        mEntries = curves->entries;
        mHuePreserving = curves->huePreserving != 0;
        // Four curves of 4-byte floats make 16 bytes per entry; the product is taken in 64 bits so
        // that it cannot overflow. The minimum lengths follow from the look-ups: Curve reads q[1]
        // and q[n - 2], HueCurve reads up to q[1023].
        if (static_cast<std::int64_t>(curves->tableBytes) != static_cast<std::int64_t>(mEntries) * 16)
            refusal = "curve table size is not 16 bytes per entry";
        else if (!mHuePreserving && mEntries < 2)
            refusal = "curves need at least 2 entries";
        else if (mHuePreserving && mEntries < 1024)
            refusal = "hue-preserving curves need at least 1024 entries";
    }
    if (refusal) {
        mWrite = false;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderOperationCC: %s\n", refusal);
    }
    if (colorMatrix)
        std::memcpy(mMatrix, colorMatrix, sizeof(mMatrix));
    Split(height);
}

QemRenderOperationCC::~QemRenderOperationCC()
{
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

// Spreads 0 to 1 over n - 1 segments: with n = 5, v = 0.3 gives s = 1.2, a fifth of the way from
// q[1] to q[2]. There s is below last, so i + 1 is a valid index. v = 1.25 gives q[4] plus one
// more step of the last segment.
float QemRenderOperationCC::Curve(const float* q, std::int32_t n, float v)
{
    const float last = static_cast<float>(n - 1);
    const float s = v * last;
    // Compared before any conversion, so that neither a value that is not
    // a number nor a huge one reaches the index.
    if (!(s >= 0.0f))
        return q[0] + s * (q[1] - q[0]);
    if (s >= last)
        return q[n - 1] + (q[n - 1] - q[n - 2]) * (v - 1.0f) * last;
    const int i = static_cast<int>(s);
    return q[i] + (s - static_cast<float>(i)) * (q[i + 1] - q[i]);
}

// Scales by 1024, not 1023, so v = 0.5 gives exactly q[512]. Unlike Curve it holds the end values
// outside the range, and a value that is not a number gives q[0].
float QemRenderOperationCC::HueCurve(const float* q, float v)
{
    const float x = v * 1024.0f;
    if (!(x >= 0.0f))
        return q[0];
    if (x >= 1023.0f)
        return q[1023];
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return (1.0f - f) * q[i] + f * q[i + 1];
}

void QemRenderOperationCC::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * kPixel;
    const std::int32_t n = mEntries;
    for (int l = first; l < last; ++l) {
        const float* in = mSource + l * stride;
        float* out = mDestination + l * stride;
        for (int i = 0; i < mWidth; ++i, in += kPixel, out += kPixel) {
            float c[4];
            ApplyMatrix(mMatrix, in, c);
            if (!mTable) {
                std::memcpy(out, c, sizeof(c));
                continue;
            }
            if (!mHuePreserving) {
                for (int k = 0; k < 4; ++k)
                    out[k] = Curve(mTable + static_cast<std::ptrdiff_t>(k) * n, n, c[k]);
                continue;
            }
            // The largest and smallest component go through the curve, the
            // middle one keeps its relative place between them.
            const float r = c[0], g = c[1], b = c[2];
            // For ordinary numbers c[hi] is greater than c[lo] in every branch but the tie. There
            // all three may be equal, and the quotient below would be 0 / 0.
            int hi, lo, mid;
            bool tie = false;
            if (r >= g) {
                if (g > b) {
                    hi = 0, lo = 2, mid = 1;
                } else if (r < b) {
                    hi = 2, lo = 1, mid = 0;
                } else if (g < b) {
                    hi = 0, lo = 1, mid = 2;
                } else {
                    hi = 0, lo = 1, mid = 2;
                    tie = true;
                }
            } else if (r >= b) {
                hi = 1, lo = 2, mid = 0;
            } else if (g < b) {
                hi = 2, lo = 0, mid = 1;
            } else {
                hi = 1, lo = 0, mid = 2;
            }
            // For (0.8, 0.2, 0.5) hi is 0, lo is 1 and mid is 2. If the curve gives 0.9 and 0.1,
            // the middle value, halfway between the two, becomes 0.5.
            const float hiOut = HueCurve(mTable, c[hi]);
            const float loOut = HueCurve(mTable, c[lo]);
            out[hi] = hiOut;
            out[lo] = loOut;
            if (tie)
                out[mid] = loOut;  // G' = B': both take the curve of G'
            else
                out[mid] = loOut + (hiOut - loOut) * (c[mid] - c[lo]) / (c[hi] - c[lo]);
            // Alpha has been through the matrix but takes no curve in this mode.
            out[3] = c[3];
        }
    }
}
