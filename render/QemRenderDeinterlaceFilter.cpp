// The interpolation filter of the deinterlacer: two polyphase banks per
// frame height (one per kept field parity) that resample a field of
// height / 2 lines to the frame height, shifted by half an output line.
#include "render/QemRenderDeinterlace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float kPi = 3.1415927f;
constexpr std::ptrdiff_t kPixel = 4;

// Euclid's algorithm: for (480, 1920) the first step only swaps the pair, then 1920 % 480 is 0 and
// 480 is returned.
std::int64_t Gcd(std::int64_t a, std::int64_t b)
{
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

float Sinc(float x)
{
    // The limit of sin(pi x) / (pi x) at zero; dividing there would give 0 / 0, a NaN in the
    // centre tap.
    if (x == 0.0f)
        return 1.0f;
    return std::sin(kPi * x) / (kPi * x);
}

}  // namespace

QemRenderDeinterlaceFilter::QemRenderDeinterlaceFilter(std::int32_t width, std::int32_t height, std::int32_t lobes,
                                                       float bandwidth)
    : mWidth(width), mHeight(height), mLobes(lobes), mBandwidth(bandwidth)
{
    // With fewer than two lines height / 2 is 0, so there would be no field line to resample.
    // mValid stays false and Apply refuses to render.
    if (width <= 0 || height < 2 || lobes <= 0)
        return;
    try {
        // The two shifts mirror the field parities: the missing lines lie after the kept ones for
        // parity 0 and before them for parity 1.
        mValid = DesignBank(height / 2, height, 0.5f, &mBanks[0]) && DesignBank(height / 2, height, -0.5f, &mBanks[1]);
    } catch (const std::bad_alloc&) {
        mValid = false;
    }
}

bool QemRenderDeinterlaceFilter::DesignBank(std::int32_t a, std::int32_t b, float shift,
                                            QemRenderPolyphaseBank* bank) const
{
    if (a <= 0 || b <= 0 || !bank)
        return false;
    // n is the least common multiple of 2a and 4b, the grid on which both line spacings are whole
    // steps. Height 480 gives a = 240, b = 480, g = 480, n = 1920, so l = 8 and m = 4. An even
    // height always reduces to these values of l and m, but for an odd height l grows with the
    // height: 5 lines give l = 10.
    const std::int64_t g = Gcd(2 * static_cast<std::int64_t>(a), 4 * static_cast<std::int64_t>(b));
    const std::int64_t n = 2 * static_cast<std::int64_t>(a) * 4 * b / g;
    const std::int64_t l = n / a;
    const std::int64_t m = n / b;
    // An odd length gives the prototype a centre tap and symmetric halves. With 4 lobes and l = 8
    // the 32 taps become 31, indexed -15 to 15.
    const std::int64_t taps = mLobes * l - ((mLobes * l) % 2 == 0 ? 1 : 0);
    if (l <= 0 || m <= 0 || taps > (1 << 26))
        return false;
    bank->phaseCount = static_cast<std::int32_t>(l);
    bank->halfPhases = static_cast<std::int32_t>(l / 2);
    bank->step = static_cast<std::int32_t>(m);
    // m is a multiple of 4, so the cast drops no fraction. For m = 4 the offset is 4 with shift
    // 0.5 and 0 with shift -0.5.
    bank->startOffset = static_cast<std::int32_t>(static_cast<float>(m) * shift) + static_cast<std::int32_t>(m / 2);
    bank->tapCount = static_cast<std::int32_t>(taps);

    // Cut-off of the common up-sampled grid, in single precision.
    const float cutoff =
        static_cast<float>(std::min(a, b)) / static_cast<float>(n) * (mBandwidth * 0.5f) * 2.0f;
    const std::vector<float> window = MakeWindow(bank->tapCount);
    const float gain = static_cast<float>(l) * cutoff;
    const std::int32_t half = (bank->tapCount - 1) / 2;
    bank->phases.assign(static_cast<std::size_t>(l), std::vector<float>());
    for (std::int32_t i = -half; i <= half; ++i) {
        const float h = gain * Sinc(static_cast<float>(i) * cutoff) * window[static_cast<std::size_t>(i + half)];
        // C++ remainders keep the sign of the dividend, so positive i needs the correction below.
        // With l = 8, i = 1 goes to phase 7 and i = -15 also to phase 7. Because i rises, each
        // phase receives its taps in input order. Phases can differ in length: 31 taps leave phase
        // 0 with three and the others with four.
        std::int64_t phase = (-static_cast<std::int64_t>(i)) % l;
        if (phase < 0)
            phase += l;
        bank->phases[static_cast<std::size_t>(phase)].push_back(h);
    }
    // Each phase is scaled to sum to 1 so that a flat area keeps its brightness on every output
    // line, whichever phase it uses.
    for (std::vector<float>& phase : bank->phases) {
        float sum = 0.0f;
        for (float t : phase)
            sum += t;
        if (sum != 0.0f)
            for (float& t : phase)
                t /= sum;
    }
    return true;
}

std::vector<float> QemRenderDeinterlaceFilter::MakeWindow(std::int32_t taps)
{
    std::vector<float> window;
    if (taps <= 0)
        return window;
    const std::int32_t half = (taps - 1) / 2;
    window.reserve(static_cast<std::size_t>(2 * half + 1));
    for (std::int32_t i = -half; i <= half; ++i) {
        // Dividing by taps keeps the ends just inside 1.5: for 31 taps the last value is Sinc(45 /
        // 31). Past 1 the window is negative.
        const float v = static_cast<float>(i) * 3.0f / static_cast<float>(taps);
        window.push_back(Sinc(v));
    }
    return window;
}

std::vector<std::int32_t> QemRenderDeinterlaceFilter::PhaseOrder(const QemRenderPolyphaseBank& bank, float* start)
{
    const std::int32_t l = bank.phaseCount;
    const std::int32_t m = bank.step;
    std::vector<std::int32_t> cycle;
    if (l <= 0) {
        if (start)
            *start = 0.0f;
        return cycle;
    }
    // For height 480 and 4 lobes, parity 0 has centre 0, start -15 / 8 = -1.875 and cycle {0, 4};
    // parity 1 has centre -4, start -2.375 and cycle {4, 0}.
    const std::int32_t centre = bank.startOffset - l / 2;
    if (start)
        *start = (static_cast<float>(-((bank.tapCount - 1) / 2)) / static_cast<float>(m) * static_cast<float>(m) +
                  static_cast<float>(centre)) /
                 static_cast<float>(l);
    std::int32_t c0 = centre % l;
    if (c0 < 0)
        c0 += l;
    std::int32_t c = c0;
    do {
        cycle.push_back(c);
        c = static_cast<std::int32_t>((static_cast<std::int64_t>(c) + m) % l);
    } while (c != c0 && static_cast<std::int32_t>(cycle.size()) < l);
    return cycle;
}

void QemRenderDeinterlaceFilter::InterpolateField(const float* frame, const std::vector<float>& taps, int column,
                                                  float position, int parity, float rgb[3]) const
{
    const int fieldLines = mHeight / 2;
    const int k0 = static_cast<int>(std::ceil(position));
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        int k = k0 + static_cast<int>(i);
        k = std::max(0, std::min(k, fieldLines - 1));
        // An odd frame has one more line of parity 0 than fields lines; the
        // line always stays inside the frame.
        const int line = std::min(parity + 2 * k, mHeight - 1);
        const float* p = frame + (static_cast<std::ptrdiff_t>(line) * mWidth + column) * kPixel;
        rgb[0] += taps[i] * p[0];
        rgb[1] += taps[i] * p[1];
        rgb[2] += taps[i] * p[2];
    }
}

bool QemRenderDeinterlaceFilter::Apply(const float* source, float* destination, const float* weights, int parity,
                                       int first, int end) const
{
    if (!source || !destination || !mValid)
        return false;
    parity &= 1;
    first = std::max(first, 0);
    end = std::min(end, mHeight);
    const QemRenderPolyphaseBank& bank = mBanks[parity];
    float start = 0.0f;
    const std::vector<std::int32_t> cycle = PhaseOrder(bank, &start);
    if (cycle.empty())
        return false;
    const float ratio = static_cast<float>(bank.step) / static_cast<float>(bank.phaseCount);
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * kPixel;
    std::vector<const float*> rows;
    for (int l = first; l < end; ++l) {
        const float* in = source + l * stride;
        float* out = destination + l * stride;
        // Kept lines are copied whole, alpha and out-of-range values included. When source and
        // destination are the same buffer they stay untouched, so the taps of later lines still
        // read original data.
        if ((l & 1) == parity) {
            if (in != out)
                std::memcpy(out, in, static_cast<std::size_t>(stride) * sizeof(float));
            continue;
        }
        // Indexing by the absolute line number, not by the offset from first, makes separately
        // rendered bands agree with a whole-frame pass.
        const std::vector<float>& taps = bank.phases[static_cast<std::size_t>(cycle[static_cast<std::size_t>(l) % cycle.size()])];
        const float x = ratio * static_cast<float>(l) + start;
        const float* w = weights ? weights + static_cast<std::ptrdiff_t>(l) * mWidth : nullptr;
        // The field lines of the taps, found once per line (as
        // InterpolateField finds them per pixel).
        const int fieldLines = mHeight / 2;
        const int k0 = static_cast<int>(std::ceil(x));
        rows.clear();
        for (std::size_t i = 0; i < taps.size(); ++i) {
            // Taps may reach lines outside [first, end), so source must point to the whole frame
            // even when one band is rendered.
            const int k = std::max(0, std::min(k0 + static_cast<int>(i), fieldLines - 1));
            rows.push_back(source + std::min(parity + 2 * k, mHeight - 1) * stride);
        }
        for (int j = 0; j < mWidth; ++j) {
            float value[3] = {0.0f, 0.0f, 0.0f};
            for (std::size_t i = 0; i < taps.size(); ++i) {
                const float* p = rows[i] + j * kPixel;
                value[0] += taps[i] * p[0];
                value[1] += taps[i] * p[1];
                value[2] += taps[i] * p[2];
            }
            if (w) {
                // A weight of 1 takes the interpolated value, 0 the source's own line. With h =
                // 0.25, an own value of 0.4 and an interpolated 0.8 give 0.3 + 0.2 = 0.5.
                const float h = w[j];
                const float keep = 1.0f - h;
                for (int k = 0; k < 3; ++k) {
                    // A negligible weight drops its term instead of multiplying, because 0 times
                    // an infinity or NaN is NaN and would spoil the other term.
                    const float weave = keep < 1e-6f ? 0.0f : keep * in[j * kPixel + k];
                    const float moved = h < 1e-6f ? 0.0f : h * value[k];
                    value[k] = weave + moved;
                }
            }
            for (int k = 0; k < 3; ++k) {
                float v = value[k];
                // This test must precede the clamp: std::max(0.0f, v) returns 0 for a NaN, which
                // would turn the pixel black instead of 1.
                if (std::isnan(v))
                    v = 1.0f;
                out[j * kPixel + k] = std::min(1.0f, std::max(0.0f, v));
            }
            out[j * kPixel + 3] = 1.0f;
        }
    }
    return true;
}
