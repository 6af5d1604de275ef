// RED1 files for the tests of the RED modules: a "RED1" header, "REDV"
// frames with four-component 12-bit codestreams, atoms between them or
// "REDA" audio atoms before every frame, the frame tables and the index atoms
// at the end.
#pragma once

#include "platform/sdk/kakadu/kdu_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace redtest {

using Bytes = std::vector<unsigned char>;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

inline void Put16(Bytes& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

inline void Type(Bytes& b, std::size_t at, const char* type)
{
    std::copy(type, type + 4, b.begin() + static_cast<long>(at) + 4);
}

inline Bytes Atom(const char* type, std::size_t size)
{
    Bytes a(size, 0);
    Put32(a, 0, static_cast<std::uint32_t>(size));
    Type(a, 0, type);
    return a;
}

// A four-component 12-bit codestream of w x h, with texture.
inline Bytes Codestream(int w, int h, int seed)
{
    siz_params siz;
    siz.set("Scomponents", 0, 0, 4);
    for (int c = 0; c < 4; ++c) {
        siz.set("Sprecision", c, 0, 12);
        siz.set("Sdims", c, 0, h);
        siz.set("Sdims", c, 1, w);
        siz.set("Ssampling", c, 0, 1);
        siz.set("Ssampling", c, 1, 1);
    }
    struct Target : kdu_compressed_target {
        Bytes bytes;
        bool write(const kdu_byte* b, int n) override
        {
            bytes.insert(bytes.end(), b, b + n);
            return true;
        }
    } target;
    kdu_codestream cs;
    cs.create(&siz, &target);
    cs.access_siz()->set("Clevels", 0, 0, 2);
    cs.access_siz()->set("Ckernels", 0, 0, 1);
    std::vector<std::uint16_t> planes(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < planes.size(); ++i)
        planes[i] = static_cast<std::uint16_t>((30000 + (i / 4 % w) * 500 + seed * 97 + (i % 4) * 1000) & 0xFFF0);
    kdu_stripe_compressor compressor;
    compressor.start(cs);
    std::vector<int> heights(4, h), offsets{0, 1, 2, 3}, gaps(4, 4), rows(4, 4 * w), prec(4, 16);
    compressor.push_stripe(planes.data(), heights.data(), offsets.data(), gaps.data(), rows.data(), prec.data());
    EXPECT_TRUE(compressor.finish());
    cs.destroy();
    return target.bytes;
}

// A REDV atom of a width x height frame: sub-atoms from offset 20 (a header
// atom with the half sizes, channels and depth, padding, then "jp2c").
inline Bytes Redv(int width, int height, int number, int channels = 4, int bits = 12, int padding = 600)
{
    const Bytes cs = Codestream(width / 2, height / 2, number);
    Bytes a = Atom("REDV", 20);
    Put32(a, 8, static_cast<std::uint32_t>(number));  // time stamp
    Put32(a, 12, static_cast<std::uint32_t>(number));
    a[16] = 1;
    Bytes head = Atom("rdvh", 60);
    Put32(head, 48, static_cast<std::uint32_t>(height / 2));
    Put32(head, 52, static_cast<std::uint32_t>(width / 2));
    Put16(head, 56, static_cast<unsigned>(channels));
    head[58] = static_cast<unsigned char>(bits - 1);
    a.insert(a.end(), head.begin(), head.end());
    const Bytes pad = Atom("free", static_cast<std::size_t>(padding));
    a.insert(a.end(), pad.begin(), pad.end());
    Bytes jp2c = Atom("jp2c", 8);
    jp2c.insert(jp2c.end(), cs.begin(), cs.end());
    Put32(jp2c, 0, static_cast<std::uint32_t>(jp2c.size()));
    a.insert(a.end(), jp2c.begin(), jp2c.end());
    Put32(a, 0, static_cast<std::uint32_t>(a.size()));
    return a;
}

struct Layout {
    int width = 64, height = 32;
    int frames = 5;
    bool index = true;         // frame tables and a "REOB" atom at the end
    bool laterReof = false;    // a later "REOF" with the wrong count and a real one
    bool badLast = false;      // a last "REOF" whose size runs past the end
    std::uint32_t count = 0;   // index atom's frame count (0: frames)
    const char* between = "REDA";  // atom before every other frame
    int audioChannels = 0;     // > 0: a REDA atom of real samples before every frame
    std::uint32_t firstTick = 0, tickStep = 1;  // REDV time stamps (48000 ticks a second)
};

struct File {
    Bytes bytes;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> frames;  // position, size
    std::vector<std::int32_t> audio;  // interleaved samples of all REDA atoms
};

// A REDA atom: time stamp, sample rate, sample count, packet number, an
// unknown 16-bit field, version 1.0, an unknown 32-bit field, then the
// big-endian 32-bit samples, all channels interleaved.
inline Bytes Reda(std::uint32_t stamp, std::uint32_t rate, int channels, const std::int32_t* samples,
                  std::size_t frames, std::uint32_t number)
{
    Bytes a = Atom("REDA", 32 + 4 * frames * static_cast<std::size_t>(channels));
    Put32(a, 8, stamp);
    Put32(a, 12, rate);
    Put32(a, 16, static_cast<std::uint32_t>(frames));
    Put32(a, 20, number);
    a[26] = 1;
    for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i)
        Put32(a, 32 + 4 * i, static_cast<std::uint32_t>(samples[i]));
    return a;
}

inline Bytes IndexAtom(const char* type, std::uint32_t positions, std::uint32_t sizes, std::uint32_t count)
{
    Bytes a = Atom(type, 56);
    Put32(a, 8, positions);
    Put32(a, 12, sizes);
    Put32(a, 24, count);
    return a;
}

inline File Red1(const Layout& l)
{
    File f;
    Bytes& b = f.bytes;
    b = Atom("RED1", 324);
    b[8] = 1;
    Put32(b, 12, 48000);
    Put32(b, 16, 1);
    Put32(b, 52, static_cast<std::uint32_t>(l.width));
    Put32(b, 56, static_cast<std::uint32_t>(l.height));
    Put16(b, 62, 24);
    Put16(b, 64, 1);
    b[66] = static_cast<unsigned char>(l.audioChannels);
    const std::string name = "A001_C001.R3D";
    std::copy(name.begin(), name.end(), b.begin() + 67);
    std::uint32_t audioStamp = 0;
    for (int i = 0; i < l.frames; ++i) {
        if (l.audioChannels > 0) {
            // 2000 samples a frame at 48 kHz and 24 fps, one more or less
            // in turn, with both signs and every byte in use.
            const std::size_t n = 1999 + static_cast<std::size_t>(i % 3);
            std::vector<std::int32_t> chunk(n * static_cast<std::size_t>(l.audioChannels));
            for (std::size_t k = 0; k < chunk.size(); ++k)
                chunk[k] = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(f.audio.size() + k) * 2654435761u ^ (static_cast<std::uint32_t>(i) << 28));
            const Bytes audio = Reda(audioStamp, 48000, l.audioChannels, chunk.data(), n, static_cast<std::uint32_t>(i));
            b.insert(b.end(), audio.begin(), audio.end());
            f.audio.insert(f.audio.end(), chunk.begin(), chunk.end());
            audioStamp += static_cast<std::uint32_t>(n);
        } else if (i % 2 == 1) {
            const Bytes audio = Atom(l.between, 300 + 12 * i);
            b.insert(b.end(), audio.begin(), audio.end());
        }
        Bytes v = Redv(l.width, l.height, i);
        Put32(v, 8, l.firstTick + l.tickStep * static_cast<std::uint32_t>(i));
        f.frames.emplace_back(b.size(), static_cast<std::uint32_t>(v.size()));
        b.insert(b.end(), v.begin(), v.end());
    }
    if (!l.index)
        return f;
    auto table = [&](const char* type, bool sizes) {
        const std::uint32_t at = static_cast<std::uint32_t>(b.size());
        Bytes t = Atom(type, 8 + 4 * f.frames.size());
        for (std::size_t i = 0; i < f.frames.size(); ++i)
            Put32(t, 8 + 4 * i, sizes ? f.frames[i].second : static_cast<std::uint32_t>(f.frames[i].first));
        b.insert(b.end(), t.begin(), t.end());
        return at;
    };
    const std::uint32_t positions = table("RDVO", false), sizes = table("RDVS", true);
    const std::uint32_t count = l.count ? l.count : static_cast<std::uint32_t>(l.frames);
    Bytes tail;
    if (l.laterReof) {
        tail = IndexAtom("REOF", positions, sizes, 2);
        const Bytes real = IndexAtom("REOB", positions, sizes, count);
        tail.insert(tail.begin(), real.begin(), real.end());
        // The wrong one first, the real one later.
        std::swap_ranges(tail.begin(), tail.begin() + 56, tail.begin() + 56);
    } else {
        tail = IndexAtom("REOB", positions, sizes, count);
    }
    if (l.badLast) {
        Bytes bad = IndexAtom("REOF", positions, sizes, 1);
        Put32(bad, 0, 57);  // one byte past the end
        tail.insert(tail.end(), bad.begin(), bad.end());
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return f;
}

// The standard output of a shell command.
inline std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline void Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace redtest
