// A small LXF writer for the tests and benchmarks (the system reads LXF only): a header
// packet, then one video and one audio packet a frame, in version 0 or 1
// packet headers whose 32-bit words sum to zero (as ffmpeg's lxf demuxer
// checks); and MPEG-2 essence that ffmpeg encodes, cut into pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lxftest {

using Bytes = std::vector<std::uint8_t>;

inline void Put(Bytes& b, std::size_t at, std::uint64_t v, int n)
{
    if (b.size() < at + n)
        b.resize(at + n, 0);
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Frame {
    Bytes video;      // one coded picture
    int pictureType = 0;  // 0 intra
    Bytes audio;      // planar tracks, one after the other
};

struct Options {
    int version = 1;
    int codec = 2;              // MPEG-2 4:2:0
    int gopLength = 12;
    std::int64_t duration = 28800;  // ticks of 1/720000 s (version 1)
    int videoStandard = 2;      // 2: 25 fps
    std::uint32_t startTimecode = 0x10000000;  // 10:00:00:00
    std::uint32_t headerFrames = 0;  // frames the header announces; 0: the frame count
    bool headerPacket = true;
    int channels = 2;
    int bits = 16;
    std::uint32_t aux1 = 0;    // bytes of the auxiliary blocks of every video packet
    std::uint32_t aux2 = 0;
    std::string junk;          // bytes in front of the first packet
};

class Writer {
public:
    explicit Writer(const Options& o) : o(o) {}

    Bytes Packet(int type, std::int64_t timestamp, const Bytes& typeSpecific, const Bytes& data)
    {
        const int size = o.version < 1 ? 60 : 72;
        const int t = o.version < 1 ? 32 : 40;
        Bytes h(size, 0);
        std::memcpy(h.data(), "LEITCH\0\0", 8);
        Put(h, 8, static_cast<std::uint32_t>(o.version), 4);
        Put(h, 12, static_cast<std::uint32_t>(size), 4);
        Put(h, 16, static_cast<std::uint32_t>(type), 4);
        if (o.version < 1) {
            Put(h, 24, static_cast<std::uint32_t>(timestamp), 4);
            Put(h, 28, static_cast<std::uint32_t>(type == 1 ? 0 : 2), 4);
        } else {
            Put(h, 24, static_cast<std::uint64_t>(timestamp), 8);
            Put(h, 32, static_cast<std::uint64_t>(o.duration), 8);
        }
        for (std::size_t i = 0; i < typeSpecific.size(); ++i)
            h[t + i] = typeSpecific[i];
        std::uint32_t sum = 0;
        for (int i = 0; i < size; i += 4)
            sum += static_cast<std::uint32_t>(h[i] | h[i + 1] << 8 | h[i + 2] << 16 | h[i + 3] << 24);
        Put(h, 20, static_cast<std::uint32_t>(0u - sum), 4);
        h.insert(h.end(), data.begin(), data.end());
        return h;
    }

    std::int64_t Timestamp(std::int64_t frame) const
    {
        return o.version < 1 ? frame * 2 : frame * o.duration;
    }

    Bytes File(const std::vector<Frame>& frames)
    {
        Bytes file(o.junk.begin(), o.junk.end());
        if (o.headerPacket) {
            Bytes ts(12, 0);
            Put(ts, 4, 120, 4);
            Bytes data(120, 0);
            Put(data, 28, o.startTimecode, 4);
            Put(data, 32, o.headerFrames ? o.headerFrames : frames.size(), 4);
            Put(data, 40, static_cast<std::uint32_t>(o.codec | o.gopLength << 4 | 50 << 14), 4);
            data[60] = static_cast<std::uint8_t>(o.videoStandard);
            Put(data, 116, o.channels == 4 ? 0x10 : 0, 4);
            Append(file, Packet(2, 0, ts, data));
        }
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const Frame& fr = frames[f];
            Bytes vs(24, 0);
            Put(vs, 0, static_cast<std::uint32_t>(o.codec | o.gopLength << 4 | 50 << 14 | fr.pictureType << 22), 4);
            Put(vs, 4, fr.video.size(), 4);
            Put(vs, 12, o.aux1, 4);
            Put(vs, 20, o.aux2, 4);
            Bytes payload(o.aux1 + o.aux2, 0xEE);
            payload.insert(payload.end(), fr.video.begin(), fr.video.end());
            Append(file, Packet(0, Timestamp(static_cast<std::int64_t>(f)), vs, payload));
            if (!fr.audio.empty()) {
                Bytes as;
                if (o.version < 1)
                    as.resize(8, 0);
                const std::size_t at = as.size();
                Put(as, at, static_cast<std::uint32_t>(o.bits | o.bits << 6), 4);
                Put(as, at + 4, (1u << o.channels) - 1, 4);
                Put(as, at + 8, fr.audio.size() / o.channels, 4);
                Append(file, Packet(1, Timestamp(static_cast<std::int64_t>(f)), as, fr.audio));
            }
        }
        return file;
    }

    static void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

    Options o;
};

// The sample of channel c at sample frame n of the tests' audio (16-bit).
inline std::int16_t TestSample(int c, std::int64_t n)
{
    return static_cast<std::int16_t>((n * 37 + c * 1000) % 30000 - 15000);
}

// Planar 16-bit tracks of the samples [first, first + count).
inline Bytes AudioTracks(int channels, std::int64_t first, int count)
{
    Bytes b(static_cast<std::size_t>(channels) * count * 2);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i) {
            const std::uint16_t v = static_cast<std::uint16_t>(TestSample(c, first + i));
            b[(c * count + i) * 2] = static_cast<std::uint8_t>(v);
            b[(c * count + i) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    return b;
}

inline bool WriteBytes(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Cuts an MPEG-2 video elementary stream into coded pictures (sequence and
// GOP headers go with the picture behind them); types: 0 intra, else 1.
inline std::vector<Bytes> SplitPictures(const Bytes& es, std::vector<int>* types)
{
    std::vector<Bytes> pictures;
    std::size_t begin = 0;
    bool picture = false;
    int type = 0;
    for (std::size_t i = 0; i + 5 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
            continue;
        const std::uint8_t code = es[i + 3];
        if ((code == 0xB3 || code == 0xB8 || code == 0x00) && picture) {
            pictures.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(begin), es.begin() + static_cast<std::ptrdiff_t>(i));
            types->push_back(type);
            begin = i;
            picture = false;
        }
        if (code == 0x00) {
            picture = true;
            type = ((es[i + 5] >> 3) & 7) == 1 ? 0 : 1;
        }
        if (code == 0xB7)
            break;
    }
    if (picture) {
        pictures.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(begin), es.end());
        types->push_back(type);
    }
    return pictures;
}

inline int Run(const std::string& command)
{
    return std::system(command.c_str());
}

inline std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace lxftest
