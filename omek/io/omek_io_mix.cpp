// Audio mixing with the clip's volume effects, and resampled saving of a
// clip written at a clip speed other than 1.

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekResample.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kR64 = 3;  // value type of a real (double) effect parameter

// Clamps a sum to the 32-bit range without branches (mixed audio overflows
// often enough that mispredicted branches would dominate the loop).
inline int Saturate(std::int64_t sum)
{
    sum = std::min<std::int64_t>(sum, INT32_MAX);
    sum = std::max<std::int64_t>(sum, INT32_MIN);
    return static_cast<int>(sum);
}

// Rounds half away from zero (without a branch: value - 0.5 is
// value + -0.5, and -0.0 rounds to 0 either way).
inline std::int64_t RoundAway(double value)
{
    return static_cast<std::int64_t>(value + std::copysign(0.5, value));
}

// Two doubles at once; each lane computes exactly what the scalar
// expression would.
typedef double DoublePair __attribute__((vector_size(16)));

#if defined(__SSE2__)
// a + b of four 32-bit lanes, saturated: where a and b have one sign and the
// sum the other, the limit of a's sign.
inline __m128i SaturatingAdd(__m128i a, __m128i b)
{
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_or_si128(_mm_and_si128(overflow, limit), _mm_andnot_si128(overflow, sum));
}
#endif

// out[j] = Saturate(out[j] + in[j]) for contiguous samples, four at a time;
// returns the samples done (the rest is left to the caller).
std::int64_t SaturatingAdds(int* out, const int* in, std::int64_t n)
{
    std::int64_t j = 0;
#if defined(__SSE2__)
    for (; j + 8 <= n; j += 8) {
        __m128i* o = reinterpret_cast<__m128i*>(out + j);
        const __m128i* i = reinterpret_cast<const __m128i*>(in + j);
        const __m128i a = SaturatingAdd(_mm_loadu_si128(o), _mm_loadu_si128(i));
        const __m128i b = SaturatingAdd(_mm_loadu_si128(o + 1), _mm_loadu_si128(i + 1));
        _mm_storeu_si128(o, a);
        _mm_storeu_si128(o + 1, b);
    }
    for (; j + 4 <= n; j += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         SaturatingAdd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + j)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j))));
#endif
    (void)out, (void)in, (void)n;
    return j;
}

// out[j] = Saturate(out[j] + RoundAway(in[j] * gains[j])) for contiguous
// samples whose gains lie in 0..1, so that every scaled and rounded sample
// fits 32 bits (a gain of -1 would turn INT32_MIN into 2^31); stops before
// the first group of samples with a gain outside and returns the samples
// done (the rest is left to the caller).
int ScaledAddsOfSmallGains(int* out, const int* in, const double* gains, int n)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    for (; j + 4 <= n; j += 4) {
        const __m128d g0 = _mm_loadu_pd(gains + j), g1 = _mm_loadu_pd(gains + j + 2);
        const __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(g0, zero), _mm_cmple_pd(g0, one)),
                                          _mm_and_pd(_mm_cmpge_pd(g1, zero), _mm_cmple_pd(g1, one)));
        if (_mm_movemask_pd(inside) != 3)
            break;
        // Two samples at a time: to double, times the gain, half away from
        // zero, truncated (exact: the products lie within the 32-bit range).
        auto scaled = [&](__m128i samples, __m128d g) {
            const __m128d v = _mm_mul_pd(_mm_cvtepi32_pd(samples), g);
            return _mm_cvttpd_epi32(_mm_add_pd(v, _mm_or_pd(half, _mm_and_pd(v, sign))));
        };
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
        const __m128i b = _mm_unpacklo_epi64(scaled(s, g0), scaled(_mm_srli_si128(s, 8), g1));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), SaturatingAdd(a, b));
    }
#endif
    (void)out, (void)in, (void)gains;
    return j;
}

// gains[j] = startVolume + delta * (base + j - start) / count, each lane as
// the plain expression computes it.
void LinearGains(double* gains, int n, double base, double start, double startVolume, double delta, double count)
{
    DoublePair at = { base, base + 1 };
    const DoublePair two = { 2, 2 };
    int j = 0;
    for (; j + 2 <= n; j += 2, at += two) {
        const DoublePair g = startVolume + delta * (at - start) / count;
        std::memcpy(gains + j, &g, sizeof g);
    }
    for (; j < n; ++j)
        gains[j] = startVolume + delta * (base + j - start) / count;
}

#if defined(__x86_64__)
// The same with four doubles a vector and eight samples a step. Multiplies
// and adds stay separate instructions (no fused forms in AVX2 alone), so
// every lane rounds as the plain expressions do.
#define QEM_AVX2 __attribute__((target("avx2")))

QEM_AVX2 int ScaledAddsOfSmallGainsAvx2(int* out, const int* in, const double* gains, int n)
{
    const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd(),
                  one = _mm256_set1_pd(1.0);
    const __m256i largest = _mm256_set1_epi32(INT32_MAX);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256d g0 = _mm256_loadu_pd(gains + j), g1 = _mm256_loadu_pd(gains + j + 4);
        const __m256d inside =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(g0, zero, _CMP_GE_OQ), _mm256_cmp_pd(g0, one, _CMP_LE_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(g1, zero, _CMP_GE_OQ), _mm256_cmp_pd(g1, one, _CMP_LE_OQ)));
        if (_mm256_movemask_pd(inside) != 15)
            break;
        const __m256d v0 =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j))), g0);
        const __m256d v1 =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 4))), g1);
        const __m256i b =
            _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_add_pd(v1, _mm256_or_pd(half, _mm256_and_pd(v1, sign)))),
                             _mm256_cvttpd_epi32(_mm256_add_pd(v0, _mm256_or_pd(half, _mm256_and_pd(v0, sign)))));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + j));
        const __m256i sum = _mm256_add_epi32(a, b);
        const __m256i overflow =
            _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum)), 31);
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), largest);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blendv_epi8(sum, limit, overflow));
    }
    return j < n ? j + ScaledAddsOfSmallGains(out + j, in + j, gains + j, n - j) : j;
}

QEM_AVX2 void LinearGainsAvx2(double* gains, int n, double base, double start, double startVolume, double delta,
                              double count)
{
    const __m256d four = _mm256_set1_pd(4), from = _mm256_set1_pd(startVolume), by = _mm256_set1_pd(delta),
                  first = _mm256_set1_pd(start), over = _mm256_set1_pd(count);
    __m256d at = _mm256_setr_pd(base, base + 1, base + 2, base + 3);
    int j = 0;
    for (; j + 4 <= n; j += 4, at = _mm256_add_pd(at, four))
        _mm256_storeu_pd(gains + j,
                         _mm256_add_pd(from, _mm256_div_pd(_mm256_mul_pd(by, _mm256_sub_pd(at, first)), over)));
    for (; j < n; ++j)
        gains[j] = startVolume + delta * (base + j - start) / count;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The resampler's scratch buffers: interleaved input, planar input, planar
// output, interleaved output.
QemCore::BlobPool& ResamplePool(int which)
{
    static QemCore::BlobPool pools[4];
    return pools[which];
}

}  // namespace

bool OmekIo::AudioMixer(int* mix, int mixChannels, const int* samples, int channels, int frames,
                        std::int64_t position)
{
    if (channels <= 0 || mixChannels <= 0 || frames <= 0 || !mix || !samples)
        return true;
    const int shared = channels < mixChannels ? channels : mixChannels;
    if (!mpEffect) {
        if (channels == mixChannels) {
            // Same layout: one run over all samples.
            const std::int64_t n = static_cast<std::int64_t>(frames) * channels;
            for (std::int64_t i = SaturatingAdds(mix, samples, n); i < n; ++i)
                mix[i] = Saturate(static_cast<std::int64_t>(mix[i]) + samples[i]);
            return true;
        }
        for (int f = 0; f < frames; ++f) {
            int* m = mix + static_cast<std::size_t>(f) * mixChannels;
            const int* s = samples + static_cast<std::size_t>(f) * channels;
            for (int c = 0; c < shared; ++c)
                m[c] = Saturate(static_cast<std::int64_t>(m[c]) + s[c]);
        }
        return true;
    }
    const std::uint32_t mixMask = mixChannels >= 32 ? 0xFFFFFFFFu : (1u << mixChannels) - 1;
    const int sourceChannels = channels < 32 ? channels : 32;
    for (const OmekEffect* p = mpEffect; p; p = p->GetNext()) {
        const double start = p->GetValue1();
        const double count = p->GetValue2();
        const bool open = count == -1;
        if (!(start < static_cast<double>(position + frames) && (open || static_cast<double>(position) < start + count)))
            continue;
        if (p->GetIndex(0) != OMEK_AUDIO_EFFECT_VOL) {
            OMEK_IO_ERROR("OmekIo::AudioMixer - p->GetIndex( 0 ) != OMEK_AUDIO_EFFECT_VOL");
            continue;
        }
        std::uint32_t routed = 0;
        for (int c = 0; c < sourceChannels; ++c)
            routed |= p->GetAudioMask(c);
        routed &= mixMask;
        if (!routed)
            continue;
        OmekEffectValue startValue, endValue;
        if (!p->GetValue(startValue, 0, 0.0) || !p->GetValue(endValue, 0, 1.0)) {
            OMEK_IO_ERROR("OmekIo::AudioMixer - p->GetValue() failed");
            continue;
        }
        if (startValue.mType != kR64 || endValue.mType != kR64) {
            OMEK_IO_ERROR("OmekIo::AudioMixer - val.mType != R64");
            continue;
        }
        const double startVolume = startValue.value.d;
        const double endVolume = endValue.value.d;
        const std::int64_t first = start > position ? static_cast<std::int64_t>(start - position) : 0;
        std::int64_t covered;
        if (open || start + count >= static_cast<double>(position + frames))
            covered = frames - first;
        else
            covered = static_cast<std::int64_t>(start + count - position) - first;
        if (covered <= 0)
            continue;
        const bool constant = p->IsConstant(0) || (p->IsLinear(0) && endVolume == startVolume);
        if (constant && startVolume == 1.0) {
            // Unity gain: plain saturating adds.
            int target = -1, source = -1, sources = 0;
            if ((routed & (routed - 1)) == 0) {
                for (int c = 0; c < 32; ++c)
                    if (routed == (1u << c))
                        target = c;
                for (int c = 0; c < sourceChannels; ++c)
                    if (p->GetAudioMask(c) & routed) {
                        source = c;
                        ++sources;
                    }
            }
            if (target >= 0 && sources == 1) {
                // Mono into mono: the samples of both lie next to each other.
                const std::int64_t done = channels == 1 && mixChannels == 1
                                              ? SaturatingAdds(mix + first, samples + first, covered)
                                              : 0;
                for (std::int64_t k = first + done; k < first + covered; ++k) {
                    int& m = mix[k * mixChannels + target];
                    m = Saturate(static_cast<std::int64_t>(m) + samples[k * channels + source]);
                }
            } else {
                for (std::int64_t k = first; k < first + covered; ++k)
                    for (int c = 0; c < sourceChannels; ++c) {
                        const std::uint32_t to = p->GetAudioMask(c) & mixMask;
                        for (int m = 0; to >> m; ++m)
                            if (to & (1u << m)) {
                                int& v = mix[k * mixChannels + m];
                                v = Saturate(static_cast<std::int64_t>(v) + samples[k * channels + c]);
                            }
                    }
            }
            continue;
        }
        const bool linear = p->IsLinear(0);
        // The routes of each source channel, read once per effect.
        std::uint32_t routes[32];
        for (int c = 0; c < sourceChannels; ++c)
            routes[c] = p->GetAudioMask(c) & mixMask;
        // The gains of a block of samples first (a loop without
        // dependencies), then each routed channel's scaled adds over it.
        // Positions are whole numbers far below 2^53, so base + j is the
        // position of sample j exactly.
        constexpr int kBlock = 64;
        double gains[kBlock];
        const double delta = endVolume - startVolume;
        // Mono into mono: the samples of both lie next to each other.
        const bool contiguous = channels == 1 && mixChannels == 1;
#if defined(__x86_64__)
        const bool avx2 = HasAvx2();
#endif
        for (std::int64_t k0 = first; k0 < first + covered; k0 += kBlock) {
            const int n = static_cast<int>(std::min<std::int64_t>(kBlock, first + covered - k0));
            const double base = static_cast<double>(position + k0);
            if (constant) {
                std::fill(gains, gains + n, startVolume);
            } else if (linear) {
#if defined(__x86_64__)
                if (avx2)
                    LinearGainsAvx2(gains, n, base, start, startVolume, delta, count);
                else
#endif
                    LinearGains(gains, n, base, start, startVolume, delta, count);
            } else {
                for (int j = 0; j < n; ++j) {
                    OmekEffectValue value;
                    gains[j] = p->GetValue(value, 0, (base + j - start) / count) && value.mType == kR64
                                   ? value.value.d
                                   : startVolume;
                }
            }
            const int* in = samples + k0 * channels;
            int* out = mix + k0 * mixChannels;
            for (int c = 0; c < sourceChannels; ++c) {
                const std::uint32_t to = routes[c];
                if (!to)
                    continue;
                if ((to & (to - 1)) == 0) {
                    const int m = __builtin_ctz(to);
                    int j = 0;
                    if (contiguous && m == 0) {
#if defined(__x86_64__)
                        if (avx2)
                            j = ScaledAddsOfSmallGainsAvx2(out, in, gains, n);
                        else
#endif
                            j = ScaledAddsOfSmallGains(out, in, gains, n);
                    }
                    for (; j < n; ++j) {
                        int& v = out[static_cast<std::ptrdiff_t>(j) * mixChannels + m];
                        v = Saturate(static_cast<std::int64_t>(v) +
                                     RoundAway(in[static_cast<std::ptrdiff_t>(j) * channels + c] * gains[j]));
                    }
                    continue;
                }
                for (int j = 0; j < n; ++j) {
                    const std::int64_t scaled = RoundAway(in[static_cast<std::ptrdiff_t>(j) * channels + c] * gains[j]);
                    for (int m = 0; to >> m; ++m)
                        if (to & (1u << m)) {
                            int& v = out[static_cast<std::ptrdiff_t>(j) * mixChannels + m];
                            v = Saturate(static_cast<std::int64_t>(v) + scaled);
                        }
                }
            }
        }
    }
    return true;
}

bool OmekIo::ResampleAndSaveAudioFrames(std::int64_t position, int frames, int channels, int fourth,
                                        const int* samples, int size)
{
    AudioSampleBuffer& buffer = mSampleBuffer;
    AudioSampleBuffer::WorkParameters& work = buffer.mWorkParameters;
    if (!buffer.mActive && (mClipSpeed <= 0 || mClipSpeed == 1))
        return SaveAudioFrames(position, frames, channels, fourth, samples, size);
    const bool flushing = position == -1 && frames == 0 && !samples;
    if (flushing && buffer.mEmpty)
        return true;
    std::unique_ptr<OmekResample> resample(new (std::nothrow) OmekResample(50, 100, mClipSpeed));
    if (!resample) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - new OmekResample() failed");
        return false;
    }
    if (!flushing) {
        if (!buffer.Config(frames, channels * 4)) {
            OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - mSampleBuffer.Config() failed");
            return false;
        }
        if (!buffer.SaveSamples(samples, frames, size)) {
            OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - mSampleBuffer.StoreSample() failed");
            return false;
        }
        work.mChannels = channels;
        work.mSaveArgument = fourth;
    }
    const int outChannels = work.mChannels;
    // Output samples due: while writing goes on, only those whose filter
    // reach lies within the samples stored so far (the rest follow with the
    // next block); at the flush all of them, with silence behind the end.
    const std::int64_t stored = buffer.GetStoredSamples();
    std::int64_t due;
    if (flushing) {
        due = static_cast<std::int64_t>(static_cast<double>(stored) / mClipSpeed);
    } else {
        const double reach = static_cast<double>(stored) - 26 - mPhaseShift;
        due = reach < 0 ? 0 : static_cast<std::int64_t>(std::floor(reach / mClipSpeed)) + 1;
        const std::int64_t total = static_cast<std::int64_t>(static_cast<double>(stored) / mClipSpeed);
        if (due > total)
            due = total;
    }
    work.mFirstSampleOut = work.mEndSampleOut;
    if (due > work.mEndSampleOut)
        work.mEndSampleOut = due;
    const std::int64_t dst = work.mEndSampleOut - work.mFirstSampleOut;
    if (dst <= 0 || outChannels <= 0) {
        if (flushing)
            buffer.Reset();
        return true;
    }
    if (dst > INT_MAX / 4 / outChannels) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - p_resample->Params() failed");
        return false;
    }
    work.mDstSamples = static_cast<int>(dst);
    if (!resample->Params(&work.mFirstSampleIn, &work.mSamplesIn, &work.mPhase, work.mFirstSampleOut,
                          work.mDstSamples, mPhaseShift)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - p_resample->Params() failed");
        return false;
    }
    const int samplesIn = work.mSamplesIn;
    if (samplesIn <= 0)
        return true;
    if (static_cast<long long>(samplesIn) * outChannels * 4 > INT_MAX) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - sample_input_buffer.Request() failed");
        return false;
    }
    QemCore::PooledBlob interleavedIn(ResamplePool(0));
    QemCore::PooledBlob planarIn(ResamplePool(1));
    QemCore::PooledBlob planarOut(ResamplePool(2));
    QemCore::PooledBlob resampled(ResamplePool(3));
    const int inBytes = samplesIn * outChannels * 4;
    const int outBytes = work.mDstSamples * outChannels * 4;
    if (!interleavedIn.Request(inBytes)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - sample_input_buffer.Request() failed");
        return false;
    }
    if (!planarIn.Request(samplesIn * 4)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - sample_planar_input_buffer.Request() failed");
        return false;
    }
    if (!planarOut.Request(work.mDstSamples * 4)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - sample_planar_output_buffer.Request() failed");
        return false;
    }
    if (!resampled.Request(outBytes)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - resampled_buffer.Request() failed");
        return false;
    }
    // The input may reach behind the stored samples (at the flush) or into
    // the ring's capacity limit: read what the ring holds, silence around it.
    if (!buffer.LoadSamples(interleavedIn.data, interleavedIn.allocated, work.mFirstSampleIn, samplesIn)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - mSampleBuffer.LoadSample() failed");
        return false;
    }
    // Samples before the next step's first input are not needed again.
    {
        std::int64_t nextFirst = 0;
        int nextCount = 0;
        double nextPhase = 0;
        if (resample->Params(&nextFirst, &nextCount, &nextPhase, work.mEndSampleOut, 1, mPhaseShift) && nextFirst > 0)
            buffer.mSampleBuffer.Release(nextFirst * buffer.mSampleSize);
    }
    const std::int64_t firstOut = work.mFirstSampleOut;
    if (flushing)
        buffer.Reset();
    const int* in = reinterpret_cast<const int*>(interleavedIn.data);
    int* pin = reinterpret_cast<int*>(planarIn.data);
    int* pout = reinterpret_cast<int*>(planarOut.data);
    int* out = reinterpret_cast<int*>(resampled.data);
    const int wanted = static_cast<int>(dst);
    for (int c = 0; c < outChannels; ++c) {
        for (int i = 0; i < samplesIn; ++i)
            pin[i] = in[static_cast<std::size_t>(i) * outChannels + c];
        int produced = wanted;
        double phase = 0;
        resample->Resample(pout, &produced, &phase, pin, samplesIn, work.mPhase);
        if (produced != wanted)
            OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - samples_out != work_parameters.mDstSamples");
        for (int i = 0; i < wanted; ++i)
            out[static_cast<std::size_t>(i) * outChannels + c] = i < produced ? pout[i] : 0;
    }
    if (!SaveAudioFrames(firstOut, wanted, outChannels, work.mSaveArgument, out, resampled.allocated)) {
        OMEK_IO_ERROR("OmekIo::ResampleAndSaveAudioFrames - SaveAudioFrames() failed");
        return false;
    }
    return true;
}

bool OmekIo::SaveAudioFramesFlush()
{
    const qemos::FailureScope scope = LedgerScope();
    bool result = true;
    if (mSampleBuffer.mActive && !mSampleBuffer.mEmpty) {
        if (!ResampleAndSaveAudioFrames(-1, 0, 0, -1, nullptr, 0)) {
            OMEK_IO_ERROR("OmekIo::SaveAudioFramesFlush - ResampleAndSaveAudioFrames() failed");
            result = false;
        }
    }
    if (!SaveAudioFrames(-1, 0, 0, -1, nullptr, 0)) {
        OMEK_IO_ERROR("OmekIo::SaveAudioFramesFlush - SaveAudioFrames() failed");
        return false;
    }
    return result;
}
