/*
 * Turns packed PCM samples into interleaved 32-bit ints, with one sample converter beneath two
 * frame-level entry points. ImportAudioSamples picks a branch by width and byte order and moves
 * both of the caller's cursors. The two ImportAudioFrames overloads check arguments and buffer
 * sizes first, then call it: one places a block of interleaved channels, the other spreads a
 * single channel over the output frames. Apart from the log, no state outlives a call.
 */
#include "omek/pixel/AudioConvert.h"

#include "omek/pixel/AudioPacked24.h"
#include "omek/pixel/OmekPixelLog.h"

#include <cstdint>
#include <cstring>

namespace QemCore {

int StoredAudioSampleBytes(int containerBits, int bits)
{
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    // A container width of 0, as the first ImportAudioFrames passes, selects the 3-byte form; 32
    // selects 4 bytes.
    case 20: return containerBits > 24 ? 4 : 3;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

bool ImportAudioSamples(int*& out, const unsigned char*& in, int count, int containerBits, int bits, bool littleEndian)
{
    // The width is checked before the count, so an unsupported width fails even when there is
    // nothing to convert.
    const int stored = StoredAudioSampleBytes(containerBits, bits);
    if (stored == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, QEMCORE_AUDIO_CONVERT_SOURCE "QemCore::ImportAudioSamples - unsupported bitsIn");
        return false;
    }
    if (count <= 0)
        return true;
    // Work goes on in local cursors, so a refused call leaves the caller's own where they were.
    const unsigned char* s = in;
    int* d = out;
    // Samples are assembled unsigned so that a top byte of 0x80 or more can be shifted up to bit
    // 31 without signed overflow.
    auto put = [&](std::uint32_t v) {
        const std::int32_t value = static_cast<std::int32_t>(v);
        std::memcpy(d, &value, 4);
        ++d;
    };
    // A plain copy gives the right values only because the host's ints are little-endian too.
    if (bits == 32 && littleEndian) {
        std::memcpy(d, s, static_cast<std::size_t>(count) * 4);
        d += count;
        s += static_cast<std::size_t>(count) * 4;
    } else if (bits == 8) {
        for (int i = 0; i < count; ++i, s += 1)
            put(static_cast<std::uint32_t>(s[0]) << 24);
    } else if (bits == 16) {
        for (int i = 0; i < count; ++i, s += 2)
            put(littleEndian ? (std::uint32_t(s[1]) << 24 | std::uint32_t(s[0]) << 16)
                             : (std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16));
    } else if (bits == 20 && stored == 4) {
        // The low 12 bits are cleared in both orders: little-endian bytes 78 56 34 12 and
        // big-endian bytes 12 34 56 78 both give 0x12345000.
        for (int i = 0; i < count; ++i, s += 4) {
            if (littleEndian)
                put((std::uint32_t(s[3]) << 24 | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0]) &
                    0xFFFFF000u);
            else
                put(std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | (std::uint32_t(s[2]) & 0xF0) << 8);
        }
    } else if (bits == 20) {
        for (int i = 0; i < count; ++i, s += 3) {
            if (littleEndian)
                put(std::uint32_t(s[2]) << 24 | std::uint32_t(s[1]) << 16 | (std::uint32_t(s[0]) & 0xF0) << 8);
            else
                put(std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | (std::uint32_t(s[2]) & 0xF0) << 8);
        }
    } else if (bits == 24 && littleEndian) {
        Unpack24(reinterpret_cast<std::int32_t*>(d), s, static_cast<std::size_t>(count));
        d += count;
        s += static_cast<std::size_t>(count) * 3;
    } else if (bits == 24) {
        for (int i = 0; i < count; ++i, s += 3)
            put(littleEndian ? (std::uint32_t(s[2]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[0]) << 8)
                             : (std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[2]) << 8));
    } else {  // 32 bits, big endian
        for (int i = 0; i < count; ++i, s += 4)
            put(std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[2]) << 8 | s[3]);
    }
    out = d;
    in = s;
    return true;
}

bool ImportAudioFrames(int* out, int room, int outOffset, int outChannels, const unsigned char* in, int inBytes,
                       int inChannels, int bits, bool littleEndian, int frames)
{
    auto refuse = [](const char* text) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, QEMCORE_AUDIO_CONVERT_SOURCE "QemCore::ImportAudioFrames - %s", text);
        return false;
    };
    if (!out || room < 0 || outOffset < 0 || outOffset >= outChannels)
        return refuse("illegal output parameter(s)");
    if (!in || inChannels < 1 || bits < 1)
        return refuse("illegal input parameter(s)");
    if (frames < 1)
        return refuse("illegal conversion parameter(s)");
    if (outChannels - outOffset < inChannels)
        return refuse("mismatching conversion parameter(s)");
    // room counts bytes, not ints: 2 frames of 4 channels need 32. The 64-bit product keeps large
    // arguments from wrapping past the check.
    if (std::int64_t(room) < std::int64_t(frames) * outChannels * 4)
        return refuse("output buffer overflow");
    const int stored = StoredAudioSampleBytes(0, bits);
    // Rounding up to whole bytes gives 3 for 20 bits, the same size the converter steps by with
    // container width 0.
    if (std::int64_t(inBytes) < std::int64_t(inChannels) * ((bits + 7) / 8) * frames)
        return refuse("input buffer overflow");
    if (stored == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, QEMCORE_AUDIO_CONVERT_SOURCE "QemCore::ImportAudioFrames - unsupported bitsIn");
        return false;
    }
    // With no channels to skip, the whole block is one run. The int product cannot overflow, since
    // four times it already fitted into room.
    if (outOffset == 0 && inChannels == outChannels) {
        int* o = out;
        const unsigned char* i = in;
        return ImportAudioSamples(o, i, frames * inChannels, 0, bits, littleEndian);
    }
    const unsigned char* i = in;
    for (int f = 0; f < frames; ++f) {
        // The output position is recomputed per frame while the input cursor runs on. With 4
        // output channels and offset 2, stereo frame 1 lands in ints 6 and 7; channels outside the
        // block keep their contents.
        int* o = out + std::int64_t(f) * outChannels + outOffset;
        if (!ImportAudioSamples(o, i, inChannels, 0, bits, littleEndian))
            return false;
    }
    return true;
}

}  // namespace QemCore

namespace QemCore {

bool ImportAudioFrames(int* out, int outSize, int channel, int channels, const void* in, int inSize, int bits,
                       int count)
{
    auto fail = [](const char* text) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, QEMCORE_AUDIO_CONVERT_SOURCE "QemCore::ImportAudioFrames - %s",
                           text);
        return false;
    };
    if (!out || outSize < 0 || channel < 0 || channel >= channels || channels < 1)
        return fail("illegal output parameter(s)");
    if (!in || bits < 1)
        return fail("illegal input parameter(s)");
    if (channels - channel < 1)
        return fail("mismatching conversion parameter(s)");
    // An empty request succeeds here, before the sizes and the width are looked at, whereas the
    // other overload refuses fewer than one frame.
    if (count <= 0)
        return true;
    if (static_cast<std::int64_t>(outSize) < static_cast<std::int64_t>(channels) * count * 4)
        return fail("output buffer overflow");
    const int stored = (bits + 7) / 8;
    if (static_cast<std::int64_t>(inSize) < static_cast<std::int64_t>(count) * stored)
        return fail("input buffer overflow");
    const auto* s = static_cast<const unsigned char*>(in);
    int* d = out + channel;
    for (int i = 0; i < count; ++i, d += channels) {
        // The converter advances the pointer it is given by one int, but the next sample belongs a
        // full frame further on, so it gets a copy and d steps by channels. Channel 1 of 2 fills
        // ints 1, 3, 5.
        int* one = d;
        if (!ImportAudioSamples(one, s, 1, stored * 8, bits, true))
            return false;
    }
    return true;
}

}  // namespace QemCore
