// Stream files with private stream 2 audio packets for the decoder's tests
// and the seed corpus of its fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace privateaudiotest {

// The sample of stream s, channel c at sample i, left-justified.
inline std::int32_t Expected(int s, int c, std::int64_t i, int bits)
{
    const std::uint64_t mask = bits == 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
    // The added 977 and 31 set streams and channels apart, so a read that mixes them up does not
    // match. Stream 1, channel 1 at sample 0 gives 1008, or 0x3F0; at 16 bits it moves up to
    // 0x03F00000.
    const std::uint64_t v = (static_cast<std::uint64_t>(i) * 2654435761ull + s * 977 + c * 31) & mask;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v << (32 - bits)));
}

struct StreamFile {
    int streams = 2;
    int packets = 100;
    int samplesPerPacket = 1920;
    int bits = 16;
    int oddStreamBits = 0;  // stream 1 written at this depth when set

    // Any depth other than 16, 20 and 24 gets index 4, which the tests use for 32 bits.
    static int BitsIndex(int bits) { return bits == 16 ? 1 : bits == 20 ? 2 : bits == 24 ? 3 : 4; }

    bool Write(const std::string& path) const
    {
        std::vector<std::uint8_t> out;
        // The 200 in the header counts the 0x55 bytes after it, so the two have to change
        // together.
        auto filler = [&out] {  // a video PES packet
            const std::uint8_t head[] = {0, 0, 1, 0xE0, 0, 200};
            out.insert(out.end(), head, head + 6);
            out.insert(out.end(), 200, 0x55);
        };
        for (int p = 0; p < packets; ++p) {
            out.insert(out.end(), {0, 0, 1, 0xBA});  // a pack header start code (passed over)
            filler();
            for (int s = 0; s < streams; ++s) {
                const int b = (s == 1 && oddStreamBits) ? oddStreamBits : bits;
                std::vector<std::uint8_t> bitsOut;
                std::uint64_t acc = 0;
                int held = 0;
                // Appends the low b bits of v, highest first. acc and held last from call to call,
                // so a 20-bit sample may end inside a byte; a left and right pair fills five bytes
                // with nothing left over.
                auto put = [&](std::uint32_t v) {
                    for (int i = b - 1; i >= 0; --i) {
                        acc = (acc << 1) | ((v >> i) & 1);
                        if (++held == 8) {
                            bitsOut.push_back(static_cast<std::uint8_t>(acc));
                            acc = 0;
                            held = 0;
                        }
                    }
                };
                for (int j = 0; j < samplesPerPacket; ++j) {
                    const std::int64_t i = static_cast<std::int64_t>(p) * samplesPerPacket + j;
                    for (int c = 0; c < 2; ++c)
                        put(static_cast<std::uint32_t>(Expected(s, c, i, b)) >> (32 - b));
                }
                // On the 90 kHz clock the first packet stands at 10 seconds, and 1920 samples add
                // 3600 ticks, or 40 ms.
                const std::uint64_t pts = 900000 + static_cast<std::uint64_t>(p) * samplesPerPacket * 90000 / 48000;
                // Counts the bytes after the length field: ten of header, then the samples. At 16
                // bits, 1920 stereo samples take 7680 bytes, so the field holds 7690.
                const int length = 3 + 2 + 5 + static_cast<int>(bitsOut.size());
                if (length > 0xFFFF)
                    return false;
                // The last five bytes spread the time stamp over 3, 8, 7, 8 and 7 bits, with
                // marker bits between: 900000 becomes 21 00 37 77 41 in hex.
                const std::uint8_t head[] = {0,
                                             0,
                                             1,
                                             0xBF,
                                             static_cast<std::uint8_t>(length >> 8),
                                             static_cast<std::uint8_t>(length),
                                             0x11,
                                             static_cast<std::uint8_t>((3 << 4) | BitsIndex(b)),
                                             static_cast<std::uint8_t>((streams << 4) | s),
                                             0xFF,
                                             0xFF,
                                             static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                                             static_cast<std::uint8_t>(pts >> 22),
                                             static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1),
                                             static_cast<std::uint8_t>(pts >> 7),
                                             static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1)};
                out.insert(out.end(), head, head + sizeof head);
                out.insert(out.end(), bitsOut.begin(), bitsOut.end());
            }
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        // fclose comes first so that the file is closed even after a short write, and its own
        // result counts because buffered bytes may only reach the disk then.
        return std::fclose(f) == 0 && ok;
    }
};

}  // namespace privateaudiotest
