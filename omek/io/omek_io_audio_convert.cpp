// Stored PCM samples of the clip's audio layout <-> the library's 32-bit
// sample form (left-aligned at bit 31, channels interleaved).

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/AudioConvert.h"

#include <cstring>

// The prefix is joined by literal concatenation, so text must be a string literal.
#define CONVERT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CONVERT_IO_SOURCE text)

bool OmekIo::ImportAudioFrames(int* out, const char* in, int frames)
{
    if (!out || !in || frames <= 0) {
        CONVERT_ERROR("OmekIo::ImportAudioFrames - illegal parameter(s)");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mContainerBits < 0 || mAudio.mBits <= 0) {
        CONVERT_ERROR("OmekIo::ImportAudioFrames - unsupported audio properties");
        return false;
    }
    // Samples of all channels together, formed in 64 bits because the converter takes an int. The
    // buffers come without sizes, so out must have room for this many ints.
    const long long count = static_cast<long long>(frames) * mAudio.mChannels;
    if (count > INT32_MAX) {
        CONVERT_ERROR("OmekIo::ImportAudioFrames - illegal parameter(s)");
        return false;
    }
    int* o = out;
    const unsigned char* i = reinterpret_cast<const unsigned char*>(in);
    return QemCore::ImportAudioSamples(o, i, static_cast<int>(count), mAudio.mContainerBits, mAudio.mBits,
                                       mLittleEndian);
}

// Writes only channels whose mask bit is set; the bytes of the others in out stay as they are.
// With nothing to write it succeeds before the pointers are checked.
bool OmekIo::ExportAudioFrames(char* out, std::uint32_t mask, const int* in, int inChannels, int frames)
{
    const int n = mAudio.mChannels < inChannels ? mAudio.mChannels : inChannels;
    if (n <= 0 || frames <= 0)
        return true;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Two channels give 3.
    const std::uint32_t all = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    if ((mask & all) == 0)
        return true;
    const int s = (mAudio.mBits + 7) / 8;
    if (mAudio.mBits <= 0 || s < 1 || s > 4) {
        CONVERT_ERROR("OmekIo::ExportAudioFrames - unsupported mAudio.mBits");
        return false;
    }
    if (!out || !in) {
        CONVERT_ERROR("OmekIo::ExportAudioFrames - illegal parameter(s)");
        return false;
    }
    // Keeps the top s bytes and drops the lower bits without rounding. 0x12345678 in three bytes
    // is stored as 56 34 12 in little-endian order and 12 34 56 otherwise.
    auto put = [&](unsigned char* d, int sample) {
        const std::uint32_t v = static_cast<std::uint32_t>(sample);
        switch (s) {
        case 1: d[0] = static_cast<unsigned char>(v >> 24); break;
        case 2: Put16(d, static_cast<std::uint16_t>(v >> 16)); break;
        case 3:
            if (mLittleEndian) {
                d[0] = static_cast<unsigned char>(v >> 8);
                d[1] = static_cast<unsigned char>(v >> 16);
                d[2] = static_cast<unsigned char>(v >> 24);
            } else {
                d[0] = static_cast<unsigned char>(v >> 24);
                d[1] = static_cast<unsigned char>(v >> 16);
                d[2] = static_cast<unsigned char>(v >> 8);
            }
            break;
        default: Put32(d, v); break;
        }
    };
    unsigned char* d = reinterpret_cast<unsigned char*>(out);
    // With equal channel counts and every channel selected, input and output have no gaps, so one
    // linear run replaces the loop per frame.
    if (inChannels == mAudio.mChannels && (mask & all) == all) {
        const long long count = static_cast<long long>(frames) * inChannels;
        for (long long k = 0; k < count; ++k, d += s)
            put(d, in[k]);
        return true;
    }
    for (int f = 0; f < frames; ++f) {
        std::uint32_t bit = 1;
        for (int c = 0; c < n; ++c) {
            if (mask & bit)
                put(d + static_cast<std::size_t>(c) * s, in[c]);
            // The bit rotates, so channel 32 uses bit 0 again and channel 33 bit 1.
            bit = bit << 1 | bit >> 31;
        }
        in += inChannels;
        // The step covers all stored channels, even those the input lacks: 4 stored channels of 3
        // bytes advance 12 bytes although 2 input channels fill only 6.
        d += static_cast<std::size_t>(mAudio.mChannels) * s;
    }
    return true;
}
