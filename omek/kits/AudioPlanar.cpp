#include "omek/kits/AudioPlanar.h"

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

}  // namespace QemCore
