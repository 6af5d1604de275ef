#include "omek/pixel/AudioPlanar.h"

#include "omek/pixel/AudioConvert.h"
#include "omek/pixel/OmekPixelLog.h"

#include <cstdint>
#include <cstring>

namespace QemCore {

namespace {

bool Refuse(int line, const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, line, "%s%s%s", QEMCORE_AUDIO_CONVERT_SOURCE,
                      "QemCore::ExportAudioFramesPlanar - ", text);
    return false;
}

}  // namespace

bool ExportAudioFramesPlanar(unsigned char* const* outBuffers, const int* outSizes, int firstOut, int outChannels,
                             int containerBitsOut, int bitsOut, int littleEndian, const int* in, int inSize,
                             int firstIn, int inChannels, int sampleCount, int convertChannels)
{
    if (!outBuffers || !outSizes || firstOut < 0 || outChannels <= 0 || firstOut >= outChannels)
        return Refuse(__LINE__, "illegal output parameter(s)");
    if (!in || inSize < 0 || firstIn < 0 || inChannels <= 0 || firstIn >= inChannels)
        return Refuse(__LINE__, "illegal input parameter(s)");
    if (static_cast<std::int64_t>(inSize) < static_cast<std::int64_t>(inChannels) * sampleCount * 4)
        return Refuse(__LINE__, "input buffer overflow");
    if (bitsOut == 20 && containerBitsOut != 0 && containerBitsOut != 24 && containerBitsOut != 32)
        return Refuse(__LINE__,
                      "bitsOut == 20 && ( containerBitsOut != 0 && containerBitsOut != 24 && containerBitsOut != 32 )");
    if (sampleCount <= 0 || convertChannels <= 0)
        return Refuse(__LINE__, "illegal conversion parameter(s)");
    if (outChannels - firstOut < convertChannels || inChannels - firstIn < convertChannels)
        return Refuse(__LINE__, "mismatching conversion parameter(s)");
    int bytes = 0;
    if (bitsOut == 16)
        bytes = 2;
    else if (bitsOut == 24)
        bytes = 3;
    else
        return Refuse(__LINE__, "unsupported bitsOut");
    // Every buffer written to must hold all of its channel's samples.
    const std::int64_t need = static_cast<std::int64_t>(sampleCount) * bytes;
    for (int k = 0; k < convertChannels; ++k) {
        const int c = firstOut + k;
        if (outBuffers[c] && outSizes[c] < need)
            return Refuse(__LINE__, "output buffer overflow");
    }
    const bool little = littleEndian == 1;
    for (int k = 0; k < convertChannels; ++k) {
        unsigned char* d = outBuffers[firstOut + k];
        if (!d)
            continue;
        const int* s = in + firstIn + k;
        for (int i = 0; i < sampleCount; ++i, s += inChannels, d += bytes) {
            std::int32_t v;
            std::memcpy(&v, s, 4);
            const std::uint32_t u = static_cast<std::uint32_t>(v);
            for (int b = 0; b < bytes; ++b) {
                const unsigned char byte = static_cast<unsigned char>(u >> (24 - 8 * b));
                d[little ? bytes - 1 - b : b] = byte;
            }
        }
    }
    return true;
}

namespace {

bool RefuseImport(int line, const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, line, "%s%s%s", QEMCORE_AUDIO_CONVERT_SOURCE, "QemCore::ImportAudioFrames - ",
                       text);
    return false;
}

}  // namespace

bool ImportAudioFrames(int* out, int outSize, int outOffset, int outChannels, const unsigned char* in, int inSize,
                       int inOffset, int inChannels, int containerBits, int bits, bool littleEndian, int frames,
                       int convertChannels)
{
    if (!out || outSize < 0 || outOffset < 0 || outChannels < 1 || outOffset >= outChannels)
        return RefuseImport(__LINE__, "illegal output parameter(s)");
    if (!in || inOffset < 0 || inChannels < 1 || inOffset >= inChannels || containerBits < 0 || bits < 1)
        return RefuseImport(__LINE__, "illegal input parameter(s)");
    if (bits == 20 && containerBits != 0 && containerBits != 24 && containerBits != 32)
        return RefuseImport(__LINE__,
                            "bitsIn == 20 && ( containerBitsIn != 0 && containerBitsIn != 24 && containerBitsIn != 32");
    if (frames < 1 || convertChannels < 1)
        return RefuseImport(__LINE__, "illegal conversion parameter(s)");
    if (outChannels - outOffset < convertChannels || inChannels - inOffset < convertChannels)
        return RefuseImport(__LINE__, "mismatching conversion parameter(s)");
    if (static_cast<std::int64_t>(outSize) < static_cast<std::int64_t>(frames) * outChannels * 4)
        return RefuseImport(__LINE__, "output buffer overflow");
    const int b = bits == 20 ? (containerBits <= 24 ? 3 : 4) : (bits + 7) / 8;
    if (inSize < 0 || static_cast<std::int64_t>(inSize) < static_cast<std::int64_t>(inChannels) * b * frames)
        return RefuseImport(__LINE__, "input buffer overflow");
    int* o = out + outOffset;
    const unsigned char* i = in + static_cast<std::ptrdiff_t>(inOffset) * b;
    if (outOffset == 0 && inOffset == 0 && outChannels == inChannels && inChannels == convertChannels)
        return ImportAudioSamples(o, i, frames * convertChannels, containerBits, bits, littleEndian);
    if (littleEndian && (bits == 16 || bits == 24) && b == bits / 8) {
        // The common stored forms, sample by sample into their slots.
        const std::ptrdiff_t inStep = static_cast<std::ptrdiff_t>(inChannels) * b;
        for (int f = 0; f < frames; ++f, i += inStep, o += outChannels) {
            const unsigned char* p = i;
            for (int c = 0; c < convertChannels; ++c, p += b) {
                const std::uint32_t v = bits == 16 ? (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 24)
                                                   : (std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                                      std::uint32_t(p[2]) << 24);
                o[c] = static_cast<int>(v);
            }
        }
        return true;
    }
    for (int f = 0; f < frames; ++f) {
        if (!ImportAudioSamples(o, i, convertChannels, containerBits, bits, littleEndian))
            return false;
        i += static_cast<std::ptrdiff_t>(inChannels - convertChannels) * b;
        o += outChannels - convertChannels;
    }
    return true;
}

}  // namespace QemCore
