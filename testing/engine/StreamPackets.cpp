#include "testing/engine/StreamPackets.h"

#include "testing/engine/MediaFixtures.h"

#include <algorithm>
#include <functional>

namespace qemtest {

namespace {

void Put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void PutLittle32(std::string& out, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t Bcd(int value)
{
    return static_cast<std::uint32_t>((value / 10) << 4 | (value % 10));
}

// The header words of packet n of a set.
void SetRealWords(PacketSpec& spec, int n, int fps)
{
    spec.words[0] = static_cast<std::uint32_t>(n);
    spec.words[1] = static_cast<std::uint32_t>(fps * 1000);
    spec.words[2] = 1000;  // square pixels
    spec.words[3] = fps > 30 ? 0 : 1;  // progressive at high rates, upper field first otherwise
    spec.hasTimecode = true;
    spec.timecode = PreviewTimecode(n, fps);
    spec.userBits = 0x12345678;
}

}  // namespace

std::uint32_t PreviewTimecode(int n, int fps)
{
    const bool folded = fps == 50 || fps == 60;
    const int base = folded ? fps / 2 : fps;
    const int frame = folded ? n / 2 : n;
    const std::int64_t total = std::int64_t(10) * 3600 * base + frame;
    const int frames = static_cast<int>(total % base);
    const std::int64_t seconds = total / base;
    std::uint32_t word = Bcd(static_cast<int>((seconds / 3600) % 24)) << 24 | Bcd(static_cast<int>((seconds / 60) % 60)) << 16 |
                         Bcd(static_cast<int>(seconds % 60)) << 8 | Bcd(frames);
    if (folded && n % 2 == 1)
        word |= fps == 50 ? 0x80000000u : 0x00008000u;
    return word;
}

int PreviewPictureNumber(std::uint32_t word, int fps)
{
    const bool folded = fps == 50 || fps == 60;
    const int base = folded ? fps / 2 : fps;
    const std::uint32_t field = fps == 50 ? 0x80000000u : fps == 60 ? 0x00008000u : 0u;
    const bool second = folded && (word & field) != 0;
    word &= ~field;
    auto digits = [](std::uint32_t bcd) { return static_cast<int>((bcd >> 4) * 10 + (bcd & 15)); };
    const std::int64_t seconds =
        (digits(word >> 24 & 0xFF) * 60 + digits(word >> 16 & 0xFF)) * std::int64_t{60} + digits(word >> 8 & 0xFF);
    const std::int64_t frame = seconds * base + digits(word & 0xFF) - std::int64_t(10) * 3600 * base;
    if (frame < 0)
        return -1;
    const std::int64_t n = folded ? frame * 2 + (second ? 1 : 0) : frame;
    return PreviewTimecode(static_cast<int>(n), fps) == (word | (second ? field : 0u)) ? static_cast<int>(n) : -1;
}

std::string ControlPacket()
{
    PacketSpec spec;
    spec.type = 1;
    spec.code = 4;
    spec.headerSize = 16;
    return SerializePacket(spec);
}

std::string SerializePacket(const PacketSpec& spec)
{
    const std::uint32_t headerBytes = std::max<std::uint32_t>(spec.headerSize, 16);
    std::string out;
    Put16(out, spec.first);
    Put16(out, spec.type);
    Put32(out, spec.autoTotal ? headerBytes + static_cast<std::uint32_t>(spec.payload.size()) : spec.total);
    Put32(out, spec.headerSize);
    Put32(out, spec.code);
    if (headerBytes >= 80) {
        Put32(out, spec.streamFormat);
        Put32(out, spec.streamLayout);
        Put16(out, spec.width);
        Put16(out, spec.height);
        for (std::uint32_t w : spec.words)
            Put32(out, w);
        Put32(out, spec.audioKind);
        Put32(out, spec.audioBlockCount);
        Put32(out, spec.audioBlockSize);
        const size_t reserved = out.size();
        out.append(reinterpret_cast<const char*>(spec.reserved), sizeof spec.reserved);
        if (spec.hasTimecode) {
            PutLittle32(out, reserved, spec.timecode);
            PutLittle32(out, reserved + 4, spec.userBits);
        }
    }
    out.resize(headerBytes, '\0');
    out.append(reinterpret_cast<const char*>(spec.payload.data()), spec.payload.size());
    return out;
}

namespace {

// Packets of MPEG-2 pictures, each with two MPEG audio blocks of a tone.
std::vector<std::string> MpegPackets(const std::vector<EncodedPicture>& pictures, int width, int height, int fps,
                                     double toneHz)
{
    const int count = static_cast<int>(pictures.size());
    const auto audio = EncodeMpegAudio(48000, 2, 2 * count, toneHz);
    std::vector<std::string> packets;
    for (size_t i = 0; i < pictures.size(); ++i) {
        PacketSpec spec;
        spec.streamFormat = 8;
        spec.streamLayout = 1;
        spec.width = static_cast<std::uint16_t>(width);
        spec.height = static_cast<std::uint16_t>(height);
        spec.payload = pictures[i].data;
        SetRealWords(spec, static_cast<int>(i), fps);
        spec.audioKind = 2;
        const auto& a = audio[(2 * i) % audio.size()];
        const auto& b = audio[(2 * i + 1) % audio.size()];
        if (a.size() == b.size()) {
            spec.audioBlockCount = 2;
            spec.audioBlockSize = static_cast<std::uint32_t>(a.size());
            spec.payload.insert(spec.payload.end(), a.begin(), a.end());
            spec.payload.insert(spec.payload.end(), b.begin(), b.end());
        }
        packets.push_back(SerializePacket(spec));
    }
    return packets;
}

// Packets of raw Y'CbCr 4:2:2 pictures (picture n from make(n)) without
// audio blocks.
std::vector<std::string> RawPackets(int width, int height, int count, int fps,
                                    const std::function<std::vector<std::uint8_t>(int)>& make)
{
    std::vector<std::string> packets;
    for (int n = 0; n < count; ++n) {
        PacketSpec spec;
        spec.streamFormat = 2;
        spec.streamLayout = 1;
        spec.width = static_cast<std::uint16_t>(width);
        spec.height = static_cast<std::uint16_t>(height);
        spec.payload = make(n);
        SetRealWords(spec, n, fps);
        spec.audioKind = 2;  // no audio blocks, a valid timecode
        packets.push_back(SerializePacket(spec));
    }
    return packets;
}

}  // namespace

std::vector<std::string> MpegPreviewPackets(const std::vector<EncodedPicture>& pictures, int width, int height,
                                            int fps, double toneHz)
{
    return MpegPackets(pictures, width, height, fps, toneHz);
}

std::vector<std::string> Mpeg2PreviewPackets(int width, int height, int count, int fps)
{
    return MpegPackets(EncodeMpeg2Video(width, height, count), width, height, fps, 1000.0);
}

std::vector<std::string> PatternPreviewPackets(int width, int height, int count, const PatternOptions& options)
{
    if (options.mpeg2)
        return MpegPackets(options.moving ? EncodeMpeg2Moving(width, height, count, options.variant)
                                          : EncodeMpeg2Pattern(width, height, count, options.variant),
                           width, height, options.fps, options.toneHz);
    return RawPackets(width, height, count, options.fps, [&](int n) {
        return options.moving ? MakeUyvyMoving(width, height, n, options.variant)
                              : MakeUyvyPattern(width, height, n, options.variant);
    });
}

std::vector<std::string> RawPreviewPackets(int width, int height, int count, int fps)
{
    return RawPackets(width, height, count, fps, [&](int n) { return MakeUyvyPicture(width, height, n); });
}

}  // namespace qemtest
