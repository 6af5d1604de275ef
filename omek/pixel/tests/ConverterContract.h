// The converter contract, checked on any member: the minimum sizes convert,
// one byte (or one pitch byte) short fails with "<member> - invalid
// parameters" and leaves the output alone (an export with written 0),
// bottom-up rows are the top-down rows mirrored, and the bytes between a
// line and the next row are neither read nor written.
#pragma once

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace contract {

using Bytes = std::vector<char>;

inline Bytes Random(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

using ImportFn = std::function<bool(char*, int, const char*, int, int, int, int, bool)>;
using ExportFn = std::function<bool(char*, int*, int, int, const char*, int, int, int, bool)>;

struct Member {
    std::string log; // "vrel/omek/omek_convert: OmekIo::ImportRgb16"
    ImportFn import;
    ExportFn exportRows;
    std::function<std::int64_t(int)> minPitch;
    int width = 7;           // a width the layout holds
    bool rowsAtPitch = true; // stored row y starts at pitch x y
    bool bottomUp = true;    // bottomUp mirrors the stored rows (else refused or not used)
};

// Stored row y of a frame of height rows, pitch bytes apart, reversed.
inline Bytes Reversed(const Bytes& frame, int pitch, int height)
{
    Bytes out(frame.size());
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * pitch], &frame[static_cast<std::size_t>(height - 1 - y) * pitch],
                    static_cast<std::size_t>(pitch));
    return out;
}

inline void CheckImport(const Member& m)
{
    SCOPED_TRACE(m.log);
    const int width = m.width, height = 3;
    const int pitch = static_cast<int>(m.minPitch(width)), inSize = pitch * height, image = 8 * width * height;
    const Bytes stored = Random(static_cast<std::size_t>(inSize), 11);
    Bytes out(image);
    EXPECT_TRUE(m.import(out.data(), image, stored.data(), inSize, pitch, width, height, false));

    const struct {
        int pitch, inSize, outSize;
    } shortOnes[] = {{pitch - 1, inSize, image}, {pitch, inSize - 1, image}, {pitch, inSize, image - 1}};
    for (const auto& c : shortOnes) {
        QemLog::Capture capture;
        Bytes untouched(image, 0x33);
        EXPECT_FALSE(m.import(untouched.data(), c.outSize, stored.data(), c.inSize, c.pitch, width, height, false));
        EXPECT_TRUE(capture.Has(m.log + " - invalid parameters")) << c.pitch << " " << c.inSize << " " << c.outSize;
        EXPECT_EQ(untouched, Bytes(image, 0x33));
    }
    if (!m.rowsAtPitch)
        return;
    // Bytes behind the line are not read.
    const int wide = pitch + 9;
    Bytes a = Random(static_cast<std::size_t>(wide) * height, 12), b = a;
    for (int y = 0; y < height; ++y)
        for (int p = pitch; p < wide; ++p)
            b[static_cast<std::size_t>(y) * wide + p] = static_cast<char>(~a[static_cast<std::size_t>(y) * wide + p]);
    Bytes imageA(image), imageB(image);
    ASSERT_TRUE(m.import(imageA.data(), image, a.data(), wide * height, wide, width, height, false));
    ASSERT_TRUE(m.import(imageB.data(), image, b.data(), wide * height, wide, width, height, false));
    EXPECT_EQ(imageA, imageB);
    if (!m.bottomUp)
        return;
    Bytes up(image), down(image);
    ASSERT_TRUE(m.import(up.data(), image, a.data(), wide * height, wide, width, height, true));
    const Bytes reversed = Reversed(a, wide, height);
    ASSERT_TRUE(m.import(down.data(), image, reversed.data(), wide * height, wide, width, height, false));
    EXPECT_EQ(up, down);
}

inline void CheckExport(const Member& m)
{
    SCOPED_TRACE(m.log);
    const int width = m.width, height = 3;
    const int pitch = static_cast<int>(m.minPitch(width)), outSize = pitch * height, image = 8 * width * height;
    const Bytes in = Random(static_cast<std::size_t>(image), 21);
    Bytes out(outSize, 0x55);
    int written = -1;
    EXPECT_TRUE(m.exportRows(out.data(), &written, outSize, pitch, in.data(), image, width, height, false));
    if (m.rowsAtPitch) {
        EXPECT_EQ(written, outSize);
    }

    const struct {
        int pitch, outSize, inSize;
    } shortOnes[] = {{pitch - 1, outSize, image}, {pitch, outSize - 1, image}, {pitch, outSize, image - 1}};
    for (const auto& c : shortOnes) {
        QemLog::Capture capture;
        Bytes untouched(outSize, 0x33);
        written = 77;
        EXPECT_FALSE(
            m.exportRows(untouched.data(), &written, c.outSize, c.pitch, in.data(), c.inSize, width, height, false));
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(capture.Has(m.log + " - invalid parameters")) << c.pitch << " " << c.outSize << " " << c.inSize;
        EXPECT_EQ(untouched, Bytes(outSize, 0x33));
    }
    if (!m.rowsAtPitch)
        return;
    // Bytes behind the line are not written.
    const int wide = pitch + 9;
    Bytes padded(static_cast<std::size_t>(wide) * height, 0x55);
    ASSERT_TRUE(m.exportRows(padded.data(), &written, wide * height, wide, in.data(), image, width, height, false));
    EXPECT_EQ(written, wide * height);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(0, std::memcmp(&padded[static_cast<std::size_t>(y) * wide], &out[static_cast<std::size_t>(y) * pitch],
                                 static_cast<std::size_t>(pitch)));
        for (int p = pitch; p < wide; ++p)
            EXPECT_EQ(padded[static_cast<std::size_t>(y) * wide + p], 0x55);
    }
    if (!m.bottomUp)
        return;
    Bytes up(static_cast<std::size_t>(wide) * height, 0x55);
    ASSERT_TRUE(m.exportRows(up.data(), &written, wide * height, wide, in.data(), image, width, height, true));
    EXPECT_EQ(Reversed(up, wide, height), padded);
}

} // namespace contract
