/*
 * Converts audio samples between unsigned 8-bit, signed 16-bit, signed 32-bit and float, and
 * rearranges them between interleaved and planar layouts. Small per-sample functions hold the
 * arithmetic, and the loop templates take one of them as a template argument, so the public
 * functions differ only in sample types and layout. The Convert functions write interleaved
 * output, and the Extract functions pick a run of channels out of wider interleaved frames. No
 * state is kept, and the caller's output must hold frames x channels samples.
 */
#include "omek/codec/FormatConverters.h"

#include <climits>
#include <cstring>

namespace avstreamcodec {

namespace {

using std::int16_t;
using std::int32_t;
using std::uint8_t;

// Per-sample conversions.
inline int16_t U8ToS16(uint8_t v)
{
    // Unsigned 8-bit silence is 128, so the range is recentred while it is scaled: 0 gives -32768,
    // 128 gives 0 and 255 gives 32512.
    return static_cast<int16_t>(v * 256 - 32768);
}
inline int32_t U8ToS32(uint8_t v)
{
    // The shift is done unsigned because shifting a negative signed value left is undefined in
    // older C++; 0 becomes -128 and ends as INT_MIN, 128 ends as 0.
    return static_cast<int32_t>(static_cast<uint32_t>(v - 128) << 24);
}
inline int16_t S16ToS16(int16_t v)
{
    return v;
}
inline int32_t S16ToS32(int16_t v)
{
    // Widened with its sign first, then shifted as unsigned for the same reason as in U8ToS32: -1
    // becomes -65536.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << 16);
}
inline int16_t S32ToS16(int32_t v)
{
    // Keeps the upper 16 bits without rounding or dither, so values go down to the next step:
    // 65535 gives 0 and -1 gives -1.
    return static_cast<int16_t>(v >> 16);
}
inline int32_t S32ToS32(int32_t v)
{
    return v;
}
inline int16_t FltToS16(float v)
{
    // Out-of-range input is clamped before the cast, since converting a float that does not fit
    // the integer type is undefined.
    if (v <= -1.0f)
        return -32768;
    if (v >= 1.0f)
        return 32767;
    // Truncates toward zero: 0.5 gives 16383. S16ToFlt divides by 32768 instead, so 16384 sent to
    // float and back comes out as 16383.
    return static_cast<int16_t>(static_cast<double>(v) * 32767.0);
}
inline int32_t FltToS32(float v)
{
    if (v <= -1.0f)
        return INT_MIN;
    // 1.0 has to be caught here, because the scale below would make it 2147483648, one more than
    // an int32_t holds.
    if (v >= 1.0f)
        return INT_MAX;
    return static_cast<int32_t>(static_cast<double>(v) * 2147483648.0);
}

// Applies Op to frames x channels samples in a row; the channel order stays as it is, and a count
// of zero or less writes nothing.
template <typename In, typename Out, Out (*Op)(In)>
void Interleaved(int frames, int channels, const void* in, Out* out)
{
    const In* source = static_cast<const In*>(in);
    const long count = static_cast<long>(frames) * channels;
    for (long i = 0; i < count; ++i)
        out[i] = Op(source[i]);
}

// Interleaves one plane per channel, starting at frame first of each plane. With 2 channels, first
// 100 and 3 frames, planes[1][100..102] go to out[1], out[3] and out[5].
template <typename In, typename Out, Out (*Op)(In)>
void Planar(int frames, int channels, int first, const void* const* planes, Out* out)
{
    for (int c = 0; c < channels; ++c) {
        const In* plane = static_cast<const In*>(planes[c]);
        Out* o = out + c;
        // A missing plane becomes silence, so its slots in the interleaved output do not keep old
        // memory contents.
        if (!plane) {
            for (int f = 0; f < frames; ++f, o += channels)
                *o = 0;
            continue;
        }
        plane += first;
        for (int f = 0; f < frames; ++f, o += channels)
            *o = Op(plane[f]);
    }
}

inline float S32ToFlt(int32_t v)
{
    // Full scale is 2^31, so INT_MIN gives exactly -1.0, while INT_MAX rounds to 1.0 in a float.
    return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
}
inline float S16ToFlt(int16_t v)
{
    return static_cast<float>(static_cast<double>(v) * (1.0 / 32768.0));
}

// Copies channels neighbouring samples from each frame of stride samples, beginning at offset.
// With stride 6, offset 2 and 2 channels, frame 1 is read from in[8] and in[9] and lands in out[2]
// and out[3]. offset + channels must not exceed stride, or the read runs into the next frame.
template <typename In, typename Out, Out (*Op)(In)>
void Extract(int frames, int offset, int stride, const In* in, int channels, Out* out)
{
    for (int f = 0; f < frames; ++f) {
        const In* frame = in + static_cast<long>(f) * stride + offset;
        for (int c = 0; c < channels; ++c)
            *out++ = Op(frame[c]);
    }
}

// Selects samples as Extract does, but writes the channels one after another into a single buffer,
// frames samples apart: with 1024 frames, channel 1 starts at out[1024].
template <typename In, typename Out, Out (*Op)(In)>
void ExtractPlanar(int frames, int offset, int stride, const In* in, int channels, Out* out)
{
    for (int c = 0; c < channels; ++c) {
        Out* plane = out + static_cast<long>(c) * frames;
        for (int f = 0; f < frames; ++f)
            plane[f] = Op(in[static_cast<long>(f) * stride + offset + c]);
    }
}

}  // namespace

void ConvertU8ToS16(int frames, int channels, const void* in, int16_t* out)
{
    Interleaved<uint8_t, int16_t, U8ToS16>(frames, channels, in, out);
}
void ConvertU8ToS32(int frames, int channels, const void* in, int32_t* out)
{
    Interleaved<uint8_t, int32_t, U8ToS32>(frames, channels, in, out);
}
void ConvertS16ToS32(int frames, int channels, const void* in, int32_t* out)
{
    Interleaved<int16_t, int32_t, S16ToS32>(frames, channels, in, out);
}
void ConvertS32ToS16(int frames, int channels, const void* in, int16_t* out)
{
    Interleaved<int32_t, int16_t, S32ToS16>(frames, channels, in, out);
}
void ConvertFltToS16(int frames, int channels, const void* in, int16_t* out)
{
    Interleaved<float, int16_t, FltToS16>(frames, channels, in, out);
}
void ConvertFltToS32(int frames, int channels, const void* in, int32_t* out)
{
    Interleaved<float, int32_t, FltToS32>(frames, channels, in, out);
}
void ConvertU8pToS16(int frames, int channels, int first, const void* const* planes, int16_t* out)
{
    Planar<uint8_t, int16_t, U8ToS16>(frames, channels, first, planes, out);
}
void ConvertU8pToS32(int frames, int channels, int first, const void* const* planes, int32_t* out)
{
    Planar<uint8_t, int32_t, U8ToS32>(frames, channels, first, planes, out);
}
void ConvertS16pToS16(int frames, int channels, int first, const void* const* planes, int16_t* out)
{
    Planar<int16_t, int16_t, S16ToS16>(frames, channels, first, planes, out);
}
void ConvertS16pToS32(int frames, int channels, int first, const void* const* planes, int32_t* out)
{
    Planar<int16_t, int32_t, S16ToS32>(frames, channels, first, planes, out);
}
void ConvertS32pToS16(int frames, int channels, int first, const void* const* planes, int16_t* out)
{
    Planar<int32_t, int16_t, S32ToS16>(frames, channels, first, planes, out);
}
void ConvertS32pToS32(int frames, int channels, int first, const void* const* planes, int32_t* out)
{
    Planar<int32_t, int32_t, S32ToS32>(frames, channels, first, planes, out);
}
void ConvertFltpToS16(int frames, int channels, int first, const void* const* planes, int16_t* out)
{
    Planar<float, int16_t, FltToS16>(frames, channels, first, planes, out);
}
void ConvertFltpToS32(int frames, int channels, int first, const void* const* planes, int32_t* out)
{
    Planar<float, int32_t, FltToS32>(frames, channels, first, planes, out);
}

void ExtractS32ToS16(int frames, int offset, int stride, const int32_t* in, int channels, int16_t* out)
{
    Extract<int32_t, int16_t, S32ToS16>(frames, offset, stride, in, channels, out);
}
void ExtractS32ToS32(int frames, int offset, int stride, const int32_t* in, int channels, int32_t* out)
{
    // The input already has the output's layout here, so one block copy does it; in and out must
    // not overlap.
    if (stride == channels && offset == 0) {
        std::memcpy(out, in, static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(int32_t));
        return;
    }
    Extract<int32_t, int32_t, S32ToS32>(frames, offset, stride, in, channels, out);
}
void ExtractS32ToFlt(int frames, int offset, int stride, const int32_t* in, int channels, float* out)
{
    Extract<int32_t, float, S32ToFlt>(frames, offset, stride, in, channels, out);
}
void ExtractS32ToS16p(int frames, int offset, int stride, const int32_t* in, int channels, int16_t* out)
{
    ExtractPlanar<int32_t, int16_t, S32ToS16>(frames, offset, stride, in, channels, out);
}
void ExtractS32ToS32p(int frames, int offset, int stride, const int32_t* in, int channels, int32_t* out)
{
    ExtractPlanar<int32_t, int32_t, S32ToS32>(frames, offset, stride, in, channels, out);
}
void ExtractS32ToFltp(int frames, int offset, int stride, const int32_t* in, int channels, float* out)
{
    ExtractPlanar<int32_t, float, S32ToFlt>(frames, offset, stride, in, channels, out);
}
void ExtractS16ToS32(int frames, int offset, int stride, const int16_t* in, int channels, int32_t* out)
{
    Extract<int16_t, int32_t, S16ToS32>(frames, offset, stride, in, channels, out);
}
void ExtractS16ToFlt(int frames, int offset, int stride, const int16_t* in, int channels, float* out)
{
    Extract<int16_t, float, S16ToFlt>(frames, offset, stride, in, channels, out);
}
void ExtractS16ToS16p(int frames, int offset, int stride, const int16_t* in, int channels, int16_t* out)
{
    ExtractPlanar<int16_t, int16_t, S16ToS16>(frames, offset, stride, in, channels, out);
}
void ExtractS16ToS32p(int frames, int offset, int stride, const int16_t* in, int channels, int32_t* out)
{
    ExtractPlanar<int16_t, int32_t, S16ToS32>(frames, offset, stride, in, channels, out);
}
void ExtractS16ToFltp(int frames, int offset, int stride, const int16_t* in, int channels, float* out)
{
    ExtractPlanar<int16_t, float, S16ToFlt>(frames, offset, stride, in, channels, out);
}

}  // namespace avstreamcodec
