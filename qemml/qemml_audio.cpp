// Audio sample format conversion into the board layout.
#include "qemml/qemml_audio.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace {

constexpr const char* kFile = "qemml_audio";

inline std::int32_t S8(std::int8_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 24); }
inline std::int32_t U8(std::uint8_t v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v - 128) << 24);
}
inline std::int32_t S16(std::int16_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16); }
inline std::int32_t U16(std::uint16_t v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v - 32768) << 16);
}
inline std::int32_t S24R(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8); }
inline std::int32_t Copy(std::int32_t v) { return v; }

// Float samples: scaled by 2^31 in their own precision and truncated toward
// zero; what lies outside the 32-bit range (1.0 and above, below -1.0) is
// clamped, NaN gives 0.
inline std::int32_t R32(float v)
{
    const float scaled = v * 2147483648.0f;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    if (scaled != scaled)
        return 0;
    return static_cast<std::int32_t>(scaled);
}
inline std::int32_t R64(double v)
{
    const double scaled = v * 2147483648.0;
    if (scaled >= 2147483648.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    if (scaled != scaled)
        return 0;
    return static_cast<std::int32_t>(scaled);
}

// One member: the channel adaptation around a per-sample rule.
template <typename T, std::int32_t (*Rule)(T)>
void Convert(const void* source, void* destination, int sourcechannels, int destinationchannels, int frames)
{
    if (!source || !destination || sourcechannels < 0 || destinationchannels < 0)
        return;
    const T* in = static_cast<const T*>(source);
    std::int32_t* out = static_cast<std::int32_t*>(destination);
    if (sourcechannels == destinationchannels) {
        const std::int64_t samples = static_cast<std::int64_t>(sourcechannels) * frames;
        for (std::int64_t i = 0; i < samples; ++i)
            out[i] = Rule(in[i]);
        return;
    }
    if (frames <= 0)
        return;
    const int common = sourcechannels < destinationchannels ? sourcechannels : destinationchannels;
    const std::size_t fill = static_cast<std::size_t>(destinationchannels - common) * sizeof(std::int32_t);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < common; ++c)
            out[c] = Rule(in[c]);
        if (fill)
            std::memset(out + common, 0, fill);
        in += sourcechannels;
        out += destinationchannels;
    }
}

}  // namespace

void qemml_audio_convert_s8(const void* source, void* destination, int sourcechannels, int destinationchannels,
                            int frames)
{
    Convert<std::int8_t, S8>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_u8(const void* source, void* destination, int sourcechannels, int destinationchannels,
                            int frames)
{
    Convert<std::uint8_t, U8>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_s16(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames)
{
    if (source && destination && sourcechannels == destinationchannels && sourcechannels > 0 && frames > 0) {
        // The common case of equal channel counts: eight samples a step,
        // each into the high half of its word.
        const std::int64_t samples = static_cast<std::int64_t>(sourcechannels) * frames;
        const std::int16_t* in = static_cast<const std::int16_t*>(source);
        std::int32_t* out = static_cast<std::int32_t*>(destination);
        const __m128i zero = _mm_setzero_si128();
        std::int64_t i = 0;
        for (; i + 8 <= samples; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(zero, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(zero, v));
        }
        for (; i < samples; ++i)
            out[i] = S16(in[i]);
        return;
    }
    Convert<std::int16_t, S16>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_u16(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames)
{
    Convert<std::uint16_t, U16>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_s24in32r(const void* source, void* destination, int sourcechannels,
                                  int destinationchannels, int frames)
{
    Convert<std::int32_t, S24R>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_copy32(const void* source, void* destination, int sourcechannels, int destinationchannels,
                                int frames)
{
    if (source && destination && sourcechannels == destinationchannels && sourcechannels > 0 && frames > 0) {
        std::memmove(destination, source, static_cast<std::size_t>(sourcechannels) * frames * 4);
        return;
    }
    Convert<std::int32_t, Copy>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_r32(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames)
{
    Convert<float, R32>(source, destination, sourcechannels, destinationchannels, frames);
}

void qemml_audio_convert_r64(const void* source, void* destination, int sourcechannels, int destinationchannels,
                             int frames)
{
    Convert<double, R64>(source, destination, sourcechannels, destinationchannels, frames);
}

int qemml_audio_samplesize(int format)
{
    switch (format) {
    case ML_AUDIO_FORMAT_S8: case ML_AUDIO_FORMAT_U8: return 1;
    case ML_AUDIO_FORMAT_S16: case ML_AUDIO_FORMAT_U16: return 2;
    case ML_AUDIO_FORMAT_S24in32R: case ML_AUDIO_FORMAT_S20in32L: case ML_AUDIO_FORMAT_S24in32L:
    case ML_AUDIO_FORMAT_R32: return 4;
    case ML_AUDIO_FORMAT_R64: return 8;
    default: return 0;
    }
}

void qemml_audio_convert(qemml_path* path, int format, const void* source, void* destination, int sourcechannels,
                         int destinationchannels, int frames)
{
    if (sourcechannels < 0 || destinationchannels < 0) {
        QEMML_PROGRAM_ERROR(path, kFile);
        return;
    }
    switch (format) {
    case ML_AUDIO_FORMAT_S8:
        qemml_audio_convert_s8(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_U8:
        qemml_audio_convert_u8(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_S16:
        qemml_audio_convert_s16(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_U16:
        qemml_audio_convert_u16(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_S24in32R:
        qemml_audio_convert_s24in32r(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_S20in32L: case ML_AUDIO_FORMAT_S24in32L:
        qemml_audio_convert_copy32(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_R32:
        qemml_audio_convert_r32(source, destination, sourcechannels, destinationchannels, frames);
        break;
    case ML_AUDIO_FORMAT_R64:
        qemml_audio_convert_r64(source, destination, sourcechannels, destinationchannels, frames);
        break;
    default:
        QEMML_PROGRAM_ERROR(path, kFile);
        break;
    }
}
