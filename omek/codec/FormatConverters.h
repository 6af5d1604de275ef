// Picture and sample format converters between FFmpeg's planar layouts and
// the layouts the media library hands around. All functions are stateless;
// every output buffer belongs to the caller and must hold what the function
// writes. No function allocates.
//
// Picture layouts (w = width, h = height; 10-bit values in 16-bit
// little-endian words unless said otherwise):
// - planar 10-bit 4:2:2 / 4:2:0: planes Y, Cb, Cr, each with its own stride;
// - V210: lines of ((w + 47) / 48) * 128 bytes; groups of 6 pixels in four
//   little-endian 32-bit words of three 10-bit components (bits 0-9, 10-19,
//   20-29): Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5;
// - big-endian packed 10-bit 4:2:2: the V210 group order, each word stored
//   most significant byte first with its components in bits 31-22, 21-12 and
//   11-2; lines follow each other without gaps;
// - 16-bit 4:2:2: per pixel pair Cb, Y0, Cr, Y1 as little-endian words holding
//   the 10-bit value shifted left by 6; lines of w * 4 bytes.
#pragma once

#include <cstdint>

namespace avstreamcodec {

// Bytes of one V210 line of the given width.
int V210LinePitch(int width);

// Planar 10-bit 4:2:2 -> packed layouts. A V210 line remainder of 2 or 3
// pixels writes six bytes (Cb0 Y0 Cr0 and Y1), one of 4 or 5 pixels eleven
// bytes (two words, then Cr1 and Y3); the rest of each line is left as it
// was. The big-endian layout writes only whole groups of 6 pixels.
void PackV210(int width, int height, const std::uint8_t* const planes[3], const int strides[3], std::uint8_t* out);
void PackYuv422p10Be32(int width, int height, const std::uint8_t* const planes[3], const int strides[3],
                       std::uint8_t* out);
void PackUyvy16(int width, int height, const std::uint8_t* const planes[3], const int strides[3], std::uint8_t* out);

// V210 -> planar. The 4:2:0 forms take the lines in pairs (an odd last line is
// not converted) and average the two lines' chroma, rounding down; the 8-bit
// form keeps the top 8 bits of luma.
void UnpackV210ToYuv422p10(int width, int height, const std::uint8_t* in, std::uint8_t* const planes[3],
                           const int strides[3]);
void UnpackV210ToYuv420p10(int width, int height, const std::uint8_t* in, std::uint8_t* const planes[3],
                           const int strides[3]);
void UnpackV210ToYuv420p(int width, int height, const std::uint8_t* in, std::uint8_t* const planes[3],
                         const int strides[3]);
// V210 -> one contiguous planar buffer: Y (stride 2w), then Cb and Cr (stride
// w); 4:2:0: Cb at 2wh, Cr at 2wh + wh/2; 4:2:2: Cb at 2wh, Cr at 3wh.
void V210ToYuv420p10Buffer(int width, int height, const std::uint8_t* in, std::uint8_t* out);
void V210ToYuv422p10Buffer(int width, int height, const std::uint8_t* in, std::uint8_t* out);

// Decoding side: samples of the codec's format -> interleaved S16 or S32.
// Interleaved sources convert frames * channels samples; planar sources take
// one plane per channel and interleave the sample frames first .. first +
// frames - 1; a null plane gives silence in its channel.
// U8: 128 is silence. FLT: full scale +-1.0, clipped, scaled and truncated
// toward zero (S16: * 32767, S32: * 2^31).
void ConvertU8ToS16(int frames, int channels, const void* in, std::int16_t* out);
void ConvertU8ToS32(int frames, int channels, const void* in, std::int32_t* out);
void ConvertS16ToS32(int frames, int channels, const void* in, std::int32_t* out);
void ConvertS32ToS16(int frames, int channels, const void* in, std::int16_t* out);
void ConvertFltToS16(int frames, int channels, const void* in, std::int16_t* out);
void ConvertFltToS32(int frames, int channels, const void* in, std::int32_t* out);
void ConvertU8pToS16(int frames, int channels, int first, const void* const* planes, std::int16_t* out);
void ConvertU8pToS32(int frames, int channels, int first, const void* const* planes, std::int32_t* out);
void ConvertS16pToS16(int frames, int channels, int first, const void* const* planes, std::int16_t* out);
void ConvertS16pToS32(int frames, int channels, int first, const void* const* planes, std::int32_t* out);
void ConvertS32pToS16(int frames, int channels, int first, const void* const* planes, std::int16_t* out);
void ConvertS32pToS32(int frames, int channels, int first, const void* const* planes, std::int32_t* out);
void ConvertFltpToS16(int frames, int channels, int first, const void* const* planes, std::int16_t* out);
void ConvertFltpToS32(int frames, int channels, int first, const void* const* planes, std::int32_t* out);

// Encoding side: from interleaved S32 or S16 with a stride of `stride`
// channels, take `channels` channels starting at channel `offset` of every
// sample frame. Planar destinations are one buffer of `channels` planes of
// `frames` samples each. FLT = v * 2^-31 (from S32) or v * 2^-15 (from S16).
void ExtractS32ToS16(int frames, int offset, int stride, const std::int32_t* in, int channels, std::int16_t* out);
void ExtractS32ToS32(int frames, int offset, int stride, const std::int32_t* in, int channels, std::int32_t* out);
void ExtractS32ToFlt(int frames, int offset, int stride, const std::int32_t* in, int channels, float* out);
void ExtractS32ToS16p(int frames, int offset, int stride, const std::int32_t* in, int channels, std::int16_t* out);
void ExtractS32ToS32p(int frames, int offset, int stride, const std::int32_t* in, int channels, std::int32_t* out);
void ExtractS32ToFltp(int frames, int offset, int stride, const std::int32_t* in, int channels, float* out);
void ExtractS16ToS32(int frames, int offset, int stride, const std::int16_t* in, int channels, std::int32_t* out);
void ExtractS16ToFlt(int frames, int offset, int stride, const std::int16_t* in, int channels, float* out);
void ExtractS16ToS16p(int frames, int offset, int stride, const std::int16_t* in, int channels, std::int16_t* out);
void ExtractS16ToS32p(int frames, int offset, int stride, const std::int16_t* in, int channels, std::int32_t* out);
void ExtractS16ToFltp(int frames, int offset, int stride, const std::int16_t* in, int channels, float* out);

}  // namespace avstreamcodec
