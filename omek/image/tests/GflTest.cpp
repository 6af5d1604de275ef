// Generic images through the GFL library: files ffmpeg or GraphicsMagick
// writes open as type "gfl" and decode as that tool decodes them (grey and 12-bit samples scaled
// to 16 bits), the approval list decides which extensions are read, the
// resolution gives the aspect pair, the stored-type decoder for the meta
// clips, and automatic opening falls back to the module.

#include "omek/image/GflSentinel.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/gfl/Gfl.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kW = 38, kH = 14;

// ffmpeg's options for its test picture with an alpha of its own in every pixel.
#define kAlphaPicture "-vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='40+3*X+5*Y'\""

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

class GflTest : public ::testing::Test {
protected:
    GflTest() { OmekFormatRegistry::Register(OmekGflFormat()); }
    ~GflTest() override
    {
        OmekConfigResetSettings();
        OmekFormatRegistry::Unregister(OmekGflFormat());
    }

    // A test picture with detail written by ffmpeg with the given options.
    std::string Write(const char* file, const std::string& options)
    {
        const std::string name = dir.File(file);
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                " -frames:v 1 " + options + " '" + name + "' 2>&1");
        return name;
    }

    // An OS/2 1.x bitmap: the pixel rows of ffmpeg's 24-bit bitmap (bottom
    // up, padded to 4 bytes) after a 14-byte file header and the 12-byte
    // core header (size, 16-bit width and height, 1 plane, 24 bits).
    std::string WriteOs2(const char* file)
    {
        const std::string windows = qemtest::ReadFile(Write("os2-source.bmp", "-pix_fmt bgr24"));
        if (windows.size() < 54)
            return {};
        const std::string rows = windows.substr(54);
        return Save(file, "BM" + Le(static_cast<std::uint32_t>(26 + rows.size()), 4) + Le(0, 4) + Le(26, 4) + Le(12, 4) +
                              Le(kW, 2) + Le(kH, 2) + Le(1, 2) + Le(24, 2) + rows);
    }

    // An FLC animation of one frame: the 128-byte file header (size, magic
    // 0xAF12, 1 frame, width, height, depth 8, the first frame at 128),
    // then a frame chunk (0xF1FA) with a 256-colour palette chunk (4) and
    // a byte-run picture chunk (15).
    std::string WriteFlc(const char* file)
    {
        std::string palette = Le(1, 2) + Le(0, 1) + Le(0, 1);  // one packet: skip 0, 256 colours
        for (int i = 0; i < 256; ++i)
            palette += Le(i, 1) + Le(255 - i, 1) + Le(i * 3, 1);
        std::string pixels;  // each line: a packet count, then one packet of -kW literal indices
        for (int y = 0; y < kH; ++y) {
            pixels += Le(1, 1) + Le(static_cast<std::uint32_t>(-kW), 1);
            for (int x = 0; x < kW; ++x)
                pixels += Le(x * 7 + y * 13, 1);
        }
        const std::string chunks = Le(static_cast<std::uint32_t>(6 + palette.size()), 4) + Le(4, 2) + palette +
                                   Le(static_cast<std::uint32_t>(6 + pixels.size()), 4) + Le(15, 2) + pixels;
        const std::string frame = Le(static_cast<std::uint32_t>(16 + chunks.size()), 4) + Le(0xF1FA, 2) + Le(2, 2) +
                                  std::string(8, '\0') + chunks;
        std::string header = Le(static_cast<std::uint32_t>(128 + frame.size()), 4) + Le(0xAF12, 2) + Le(1, 2) +
                             Le(kW, 2) + Le(kH, 2) + Le(8, 2);
        header.resize(80, '\0');
        header += Le(128, 4);
        header.resize(128, '\0');
        return Save(file, header + frame);
    }

    // An Amiga IFF picture (EA IFF 85, ILBM): the "FORM" group of the type
    // "ILBM" with a bitmap header (size, origin, 4 bitplanes, no mask,
    // compression, transparent colour, aspect 1:1, page size), a 16-colour
    // map and the body: per row, one row of each plane (plane 0 the low bit
    // of the colour index, the leftmost pixel in bit 7, rows padded to 16
    // bits). The "PBM " type of Deluxe Paint holds 8-bit indices of a
    // 256-colour map instead, one byte a pixel. Compression 1 packs each
    // row (ByteRun1: n >= 0 copies n + 1 bytes, -127 <= n <= -1 repeats the
    // next byte 1 - n times).
    std::string WriteIff(const char* file, bool chunky, bool packed)
    {
        const int planes = chunky ? 8 : 4;
        const auto be = [](std::uint32_t v, int bytes) {
            std::string out;
            for (int k = bytes - 1; k >= 0; --k)
                out += static_cast<char>(v >> (8 * k));
            return out;
        };
        const auto chunk = [&](const char* id, std::string data) {
            std::string out = std::string(id, 4) + be(static_cast<std::uint32_t>(data.size()), 4) + data;
            return data.size() % 2 ? out + '\0' : out;
        };
        const auto byteRun = [](const std::string& row) {
            std::string out;
            for (std::size_t at = 0; at < row.size();) {
                std::size_t run = 1;
                while (at + run < row.size() && run < 128 && row[at + run] == row[at])
                    ++run;
                if (run >= 3) {
                    out += static_cast<char>(1 - static_cast<int>(run));
                    out += row[at];
                    at += run;
                    continue;
                }
                std::size_t literal = 1;
                while (at + literal < row.size() && literal < 128 &&
                       !(at + literal + 2 < row.size() && row[at + literal] == row[at + literal + 1] &&
                         row[at + literal] == row[at + literal + 2]))
                    ++literal;
                out += static_cast<char>(literal - 1);
                out += row.substr(at, literal);
                at += literal;
            }
            return out;
        };
        std::string map;
        for (int i = 0; i < (1 << planes); ++i)
            map += be(static_cast<std::uint32_t>(i * 17 % 256), 1) + be(static_cast<std::uint32_t>(255 - i * 9 % 256), 1) +
                   be(static_cast<std::uint32_t>(i * 40 % 256), 1);
        // Runs of equal pixels beside detail, so that both kinds of packet occur.
        const auto index = [&](int x, int y) {
            const int v = x < 12 ? y : x * 3 + y * 5;
            return static_cast<std::uint32_t>(v % (1 << planes));
        };
        std::string body;
        const int rowBytes = chunky ? (kW + 1) / 2 * 2 : (kW + 15) / 16 * 2;
        for (int y = 0; y < kH; ++y)
            for (int plane = 0; plane < (chunky ? 1 : planes); ++plane) {
                std::string row(static_cast<std::size_t>(rowBytes), '\0');
                for (int x = 0; x < kW; ++x) {
                    if (chunky)
                        row[static_cast<std::size_t>(x)] = static_cast<char>(index(x, y));
                    else if (index(x, y) >> plane & 1)
                        row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
                }
                body += packed ? byteRun(row) : row;
            }
        const std::string header = be(kW, 2) + be(kH, 2) + be(0, 2) + be(0, 2) + be(static_cast<std::uint32_t>(planes), 1) +
                                   be(0, 1) + be(packed ? 1 : 0, 1) + be(0, 1) + be(0, 2) + be(1, 1) + be(1, 1) +
                                   be(kW, 2) + be(kH, 2);
        const std::string form = std::string(chunky ? "PBM " : "ILBM") + chunk("BMHD", header) + chunk("CMAP", map) +
                                 chunk("BODY", body);
        return Save(file, "FORM" + be(static_cast<std::uint32_t>(form.size()), 4) + form);
    }

    // A Wavefront RLA picture of ffmpeg's RGB picture (GraphicsMagick
    // writes none): the 740-byte big-endian header (window and active
    // window as left, right, bottom, top; frame 1, storage 0, 3 colour
    // channels, no matte or auxiliary ones, revision 0xFFFE, gamma and
    // channel texts, 8 bits a channel), the table of scanline offsets
    // (bottom scanline first), then each scanline's red, green and blue as
    // a 16-bit length and run-length bytes: a count n >= 0 repeats the next
    // byte n + 1 times, a count -n is followed by n bytes as they stand.
    std::string WriteRla(const char* file)
    {
        const std::string ppm = qemtest::ReadFile(Write("rla-source.ppm", "-pix_fmt rgb24"));
        if (ppm.size() < static_cast<std::size_t>(kW) * kH * 3)
            return {};
        const std::string rgb = ppm.substr(ppm.size() - static_cast<std::size_t>(kW) * kH * 3);
        const auto be = [](std::uint32_t v, int bytes) {
            std::string out;
            for (int k = bytes - 1; k >= 0; --k)
                out += static_cast<char>(v >> (8 * k));
            return out;
        };
        std::string header(740, '\0');
        const std::string numbers = be(0, 2) + be(kW - 1, 2) + be(0, 2) + be(kH - 1, 2) + be(0, 2) + be(kW - 1, 2) +
                                    be(0, 2) + be(kH - 1, 2) + be(1, 2) + be(0, 2) + be(3, 2) + be(0, 2) + be(0, 2) +
                                    be(0xFFFE, 2) + "2.2";
        header.replace(0, numbers.size(), numbers);
        header.replace(580, 3, "rgb");           // channel kind
        header.replace(658, 2, be(8, 2));        // bits a colour channel
        const auto pack = [](const std::string& row) {
            std::string out;
            for (std::size_t at = 0; at < row.size();) {
                std::size_t run = 1;
                while (at + run < row.size() && run < 128 && row[at + run] == row[at])
                    ++run;
                if (run >= 2) {
                    out += static_cast<char>(run - 1);
                    out += row[at];
                    at += run;
                    continue;
                }
                std::size_t literal = 1;
                while (at + literal < row.size() && literal < 128 &&
                       !(at + literal + 1 < row.size() && row[at + literal] == row[at + literal + 1]))
                    ++literal;
                out += static_cast<char>(-static_cast<int>(literal));
                out += row.substr(at, literal);
                at += literal;
            }
            return out;
        };
        std::string table, lines;
        for (int up = 0; up < kH; ++up) {
            const int y = kH - 1 - up;
            table += be(static_cast<std::uint32_t>(740 + 4 * kH + lines.size()), 4);
            for (int c = 0; c < 3; ++c) {
                std::string row;
                for (int x = 0; x < kW; ++x)
                    row += rgb[static_cast<std::size_t>((y * kW + x) * 3 + c)];
                const std::string packed = pack(row);
                lines += be(static_cast<std::uint32_t>(packed.size()), 2) + packed;
            }
        }
        return Save(file, header + table + lines);
    }

    // A Scitex CT picture of four separations (GraphicsMagick writes none,
    // and reads the CMYK kind): an 80-byte comment padded with spaces, "CT"
    // at 80, then at 1024 the units (1: inch), 4 separations, the colour
    // model 15 (CMYK, big-endian), height and width in units as Scitex
    // numbers ("+.dddddddde+dd"), height and width in pixels as "%+012d"
    // text; from 2048 each line's four separations in turn (a line of an
    // odd width padded with a byte). ffmpeg's red, green and blue are the
    // first three separations, a gradient the fourth.
    std::string WriteSct(const char* file)
    {
        const std::string ppm = qemtest::ReadFile(Write("sct-source.ppm", "-pix_fmt rgb24"));
        if (ppm.size() < static_cast<std::size_t>(kW) * kH * 3)
            return {};
        const std::string rgb = ppm.substr(ppm.size() - static_cast<std::size_t>(kW) * kH * 3);
        std::string header(2048, '\0');
        header.replace(0, 80, std::string("GFL test picture") + std::string(64, ' '));
        header.replace(80, 2, "CT");
        char sizes[57];
        std::snprintf(sizes, sizeof sizes, "%s%s%+012d%+012d", "+.14000000e+00", "+.38000000e+00", kH, kW);
        header.replace(1024, 4, std::string("\x01\x04\x00\x0f", 4));
        header.replace(1028, 52, sizes);
        std::string lines;
        for (int y = 0; y < kH; ++y)
            for (int k = 0; k < 4; ++k) {
                for (int x = 0; x < kW; ++x)
                    lines += k < 3 ? rgb[static_cast<std::size_t>((y * kW + x) * 3 + k)] : static_cast<char>(x * 6 + y);
                if (kW % 2)
                    lines += '\0';
            }
        return Save(file, header + lines);
    }

    // A device-independent bitmap file: ffmpeg's bitmap (24-bit, or 8-bit
    // with its colour table) without its 14-byte file header, or whole.
    // ffmpeg's decode of the bitmap is the reference.
    std::string WriteDib(const char* file, const char* source, const char* pixFmt, bool packed)
    {
        const std::string bmp = qemtest::ReadFile(Write(source, std::string("-pix_fmt ") + pixFmt));
        if (bmp.size() < 54)
            return {};
        return Save(file, packed ? bmp.substr(14) : bmp);
    }

    // A Windows clipboard file of ffmpeg's bitmap: the identifier (0xC350
    // of Windows 3.1 or 0xC351 of NT), two formats, their entries (the
    // format's identifier, 2 bytes or 4 for NT; the data's length and
    // offset; a 79-character name, of 16-bit units for NT), then a text
    // (CF_TEXT, 1) and the bitmap without its file header (CF_DIB, 8).
    // ffmpeg's decode of the bitmap is the reference.
    std::string WriteClp(const char* file, bool nt)
    {
        const std::string bmp = qemtest::ReadFile(Write("clp-source.bmp", "-pix_fmt bgr24"));
        if (bmp.size() < 54)
            return {};
        const std::string dib = bmp.substr(14);
        const std::string text = "a clipboard text";
        const std::uint32_t entry = nt ? 170 : 89;
        const std::uint32_t data = 4 + 2 * entry;
        const auto format = [&](std::uint32_t id, std::uint32_t length, std::uint32_t offset) {
            std::string e = Le(id, nt ? 4 : 2) + Le(length, 4) + Le(offset, 4);
            return e + std::string(entry - e.size(), '\0');
        };
        return Save(file, Le(nt ? 0xC351 : 0xC350, 2) + Le(2, 2) +
                              format(1, static_cast<std::uint32_t>(text.size() + 1), data) +
                              format(8, static_cast<std::uint32_t>(dib.size()),
                                     data + static_cast<std::uint32_t>(text.size() + 1)) +
                              text + '\0' + dib);
    }

    // A QRT ray tracer picture of ffmpeg's RGB picture (DKBTrace writes the
    // same): width and height as 16-bit little-endian numbers, then each
    // row's number (16 bits) and its red, green and blue samples in turn.
    // ffmpeg's decode of the picture is the reference.
    std::string WriteQrt(const char* file)
    {
        const std::string ppm = qemtest::ReadFile(Write("qrt-source.ppm", "-pix_fmt rgb24"));
        if (ppm.size() < static_cast<std::size_t>(kW) * kH * 3)
            return {};
        const std::string rgb = ppm.substr(ppm.size() - static_cast<std::size_t>(kW) * kH * 3);
        std::string out = Le(kW, 2) + Le(kH, 2);
        for (int y = 0; y < kH; ++y) {
            out += Le(static_cast<std::uint32_t>(y), 2);
            for (int k = 0; k < 3; ++k)
                for (int x = 0; x < kW; ++x)
                    out += rgb[static_cast<std::size_t>((y * kW + x) * 3 + k)];
        }
        return Save(file, out);
    }

    // A file GraphicsMagick makes of ffmpeg's picture (24-bit, or 32-bit for
    // options asking for a matte).
    std::string WriteMagick(const char* file, const std::string& options)
    {
        const bool matte = options.find("matte") != std::string::npos;
        const std::string source = Write(matte ? "gm-source.pam" : "gm-source.ppm", matte ? "-pix_fmt rgba" : "-pix_fmt rgb24");
        const std::string name = dir.File(file);
        RunTool("gm convert '" + source + "' " + options + " '" + name + "' 2>&1");
        return name;
    }

    // A DICOM file (GraphicsMagick writes none): the 128-byte preamble,
    // "DICM", the file meta group in explicit-VR little endian (its length,
    // version, storage class, instance and transfer syntax), then the image
    // group (one sample, MONOCHROME2, rows, columns, 8 bits allocated and
    // stored, high bit 7, unsigned) and the pixel data: ffmpeg's grey picture.
    std::string WriteDicom(const char* file)
    {
        const std::string grey = qemtest::ReadFile(Write("dcm-source.pgm", "-pix_fmt gray"));
        if (grey.size() < static_cast<std::size_t>(kW) * kH)
            return {};
        const auto element = [](std::uint32_t group, std::uint32_t number, const char* vr, std::string value) {
            if (value.size() % 2)
                value += std::strcmp(vr, "UI") ? ' ' : '\0';
            std::string out = Le(group, 2) + Le(number, 2) + vr;
            if (!std::strcmp(vr, "OB"))
                out += Le(0, 2) + Le(static_cast<std::uint32_t>(value.size()), 4);
            else
                out += Le(static_cast<std::uint32_t>(value.size()), 2);
            return out + value;
        };
        const std::string meta = element(2, 1, "OB", std::string("\0\1", 2)) +
                                 element(2, 2, "UI", "1.2.840.10008.5.1.4.1.1.7") + element(2, 3, "UI", "1.2.3.4") +
                                 element(2, 0x10, "UI", "1.2.840.10008.1.2.1");
        const std::string image = element(0x28, 2, "US", Le(1, 2)) + element(0x28, 4, "CS", "MONOCHROME2") +
                                  element(0x28, 0x10, "US", Le(kH, 2)) + element(0x28, 0x11, "US", Le(kW, 2)) +
                                  element(0x28, 0x100, "US", Le(8, 2)) + element(0x28, 0x101, "US", Le(8, 2)) +
                                  element(0x28, 0x102, "US", Le(7, 2)) + element(0x28, 0x103, "US", Le(0, 2)) +
                                  element(0x7FE0, 0x10, "OB", grey.substr(grey.size() - kW * kH));
        return Save(file, std::string(128, '\0') + "DICM" +
                              element(2, 0, "UL", Le(static_cast<std::uint32_t>(meta.size()), 4)) + meta + image);
    }

    // GraphicsMagick's own decode of a file: "rgba" or "gray" at 8 bits,
    // "rgba16" at 16 bits (little endian).
    std::string MagickReference(const std::string& name, const std::string& kind)
    {
        const std::string map = kind == "gray" ? "gray" : "rgba";
        const std::string depth = kind == "rgba16" ? "16 -endian LSB" : "8";
        RunTool("gm convert '" + name + "' -depth " + depth + " " + map + ":'" + name + ".raw' 2>&1");
        return qemtest::ReadFile(name + ".raw");
    }

    // A little-endian field.
    static std::string Le(std::uint32_t v, int bytes)
    {
        std::string out;
        for (int k = 0; k < bytes; ++k)
            out += static_cast<char>(v >> (8 * k));
        return out;
    }

    std::string Save(const char* file, const std::string& bytes)
    {
        const std::string name = dir.File(file);
        FILE* f = std::fopen(name.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return name;
    }

    // ffmpeg's own decode of a file as raw samples of pixFmt.
    std::string Reference(const std::string& name, const char* pixFmt)
    {
        RunTool("ffmpeg -v error -y -i '" + name + "' -f rawvideo -pix_fmt " + pixFmt + " '" + name + ".raw' 2>&1");
        return qemtest::ReadFile(name + ".raw");
    }

    // The frame of a GFL clip in the internal image.
    bool Load(const std::string& name, std::vector<std::uint16_t>* image)
    {
        image->assign(static_cast<std::size_t>(kW) * kH * 4, 0);
        QemCore::Blob temp;
        int x = 0, y = 0, ext = 0;
        std::unique_ptr<OmekIo> reader(OmekIo::New("gfl"));
        return reader && reader->LoadImage(name.c_str(), nullptr, 0, nullptr, 0, &ext,
                                           reinterpret_cast<char*>(image->data()),
                                           static_cast<int>(image->size() * 2), &x, &y, temp) &&
               x == kW && y == kH;
    }

    bool Config(const std::string& text) { return OmekConfigRead(text.data(), text.size()); }

    imagetest::Modules modules;
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(GflTest, FilesFfmpegWritesDecodeAsFfmpegDecodes)
{
    ASSERT_TRUE(Config("[GFL-FILEFORMATS]\ngrant=webp\n"));
    struct Case {
        const char* file;
        const char* encode;
        const char* format;  // GFL format name
        int sampling;
        int colourBits;
        const char* reference;  // rgba: 8-bit samples x 256; gray: grey x 256; gbrp12le: x 16; rgba16
        // The options of GraphicsMagick's writing of the file; the reference
        // is then GraphicsMagick's decode (also of the DICOM file made here).
        const char* magick = nullptr;
    } cases[] = {
        { "a.gif", "-pix_fmt pal8", "gif", 4444, 8, "rgba" },
        { "a.pcx", "-pix_fmt rgb24", "pcx", 444, 8, "rgba" },
        { "b.pcx", "-pix_fmt pal8", "pcx", 444, 8, "rgba" },
        { "a.pam", "-pix_fmt rgba", "pnm", 4444, 8, "rgba" },
        { "a.xwd", "-pix_fmt bgr0", "xwd", 444, 8, "rgba" },
        // The 32-bit orders with an alpha that changes from pixel to pixel.
        { "b.xwd", kAlphaPicture " -pix_fmt argb", "xwd", 4444, 8, "rgba" },
        { "c.xwd", kAlphaPicture " -pix_fmt abgr", "xwd", 4444, 8, "rgba" },
        { "d.xwd", kAlphaPicture " -pix_fmt rgba", "xwd", 4444, 8, "rgba" },
        { "e.xwd", kAlphaPicture " -pix_fmt bgra", "xwd", 4444, 8, "rgba" },
        { "a.webp", "-c:v libwebp -lossless 1 -pix_fmt bgra", "webp", 4444, 8, "rgba" },
        { "a.pgm", "-pix_fmt gray", "pgm", 400, 8, "gray" },
        { "a.dpx", "-pix_fmt gbrp12le", "dpx", 444, 12, "gbrp12le" },
        { "a.tif", "-pix_fmt rgb48le", "tiff", 444, 16, "rgba64le" },
        { "b.tif", kAlphaPicture " -pix_fmt rgba64le", "tiff", 4444, 16, "rgba64le" },
        // Icons hold a bitmap without its file header (its height counting
        // the mask rows too) or a PNG file.
        { "a.ico", "-c:v bmp -pix_fmt bgra", "ico", 4444, 8, "rgba" },
        { "b.ico", "-c:v bmp -pix_fmt bgr24", "ico", 444, 8, "rgba" },
        { "c.ico", "-c:v bmp -pix_fmt pal8", "ico", 444, 8, "rgba" },
        { "d.ico", "-c:v png -pix_fmt rgba", "ico", 4444, 8, "rgba" },
        // ffmpeg writes no OS/2 bitmap: its 24-bit bitmap with the 12-byte
        // OS/2 1.x header in place of the 40-byte one. The extension finds
        // the first approved format listing "bmp", whose decoder reads both.
        { "os2.bmp", nullptr, "bmp", 444, 8, "rgba" },
        // ffmpeg writes no animation either: a one-frame FLC made here.
        { "a.flc", nullptr, "fli", 444, 8, "rgba" },
        // FFmpeg decodes none of these: GraphicsMagick does.
        { "a.miff", nullptr, "miff", 444, 8, "rgba", "" },
        { "b.miff", nullptr, "miff", 4444, 8, "rgba", "-matte" },
        { "a.mng", nullptr, "mng", 444, 8, "rgba", "" },
        { "a.cals", nullptr, "cals", 400, 8, "gray", "-monochrome" },
        { "a.wbmp", nullptr, "wbmp", 400, 8, "gray", "-monochrome" },
        { "a.cin", nullptr, "cin", 444, 16, "rgba16", "" },
        { "a.dcm", nullptr, "dicom", 400, 8, "gray" },
        { "a.mtv", nullptr, "mtv", 444, 8, "rgba", "" },
        { "a.rla", nullptr, "rla", 444, 8, "rgba" },
        { "a.sct", nullptr, "sct", 444, 8, "rgba" },
        // Nothing here writes Amiga pictures: they are made here, and
        // ffmpeg's decode is the reference.
        { "a.dib", nullptr, "dib", 444, 8, "rgba" },
        { "b.dib", nullptr, "dib", 444, 8, "rgba" },
        { "c.dib", nullptr, "dib", 444, 8, "rgba" },
        { "a.clp", nullptr, "clp", 444, 8, "rgba" },
        { "b.clp", nullptr, "clp", 444, 8, "rgba" },
        { "a.qrt", nullptr, "qrt", 444, 8, "rgba" },
        { "a.dis", nullptr, "dkb", 444, 8, "rgba" },
        { "a.iff", nullptr, "iff", 444, 8, "rgba" },
        { "b.iff", nullptr, "iff", 444, 8, "rgba" },
        { "a.lbm", nullptr, "lbm", 444, 8, "rgba" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = c.file;
        // Files made here for GraphicsMagick, which it decodes for the reference.
        const bool madeForMagick = file == "a.dcm" || file == "a.rla" || file == "a.sct";
        const std::string name = c.encode                             ? Write(c.file, c.encode)
                                 : c.magick                    ? WriteMagick(c.file, c.magick)
                                 : file == "a.dcm"             ? WriteDicom(c.file)
                                 : file == "a.rla"             ? WriteRla(c.file)
                                 : file == "a.sct"             ? WriteSct(c.file)
                                 : std::strstr(c.file, ".flc") ? WriteFlc(c.file)
                                 : file == "a.dib"             ? WriteDib(c.file, "dib-source.bmp", "bgr24", true)
                                 : file == "b.dib"             ? WriteDib(c.file, "dib-source.bmp", "bgr24", false)
                                 : file == "c.dib"             ? WriteDib(c.file, "dib8-source.bmp", "pal8", true)
                                 : file == "a.clp"             ? WriteClp(c.file, false)
                                 : file == "b.clp"             ? WriteClp(c.file, true)
                                 : file == "a.qrt" || file == "a.dis" ? WriteQrt(c.file)
                                 : file == "a.iff"             ? WriteIff(c.file, false, false)
                                 : file == "b.iff"             ? WriteIff(c.file, false, true)
                                 : file == "a.lbm"             ? WriteIff(c.file, true, true)
                                                               : WriteOs2(c.file);
        std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false)) << (clip->mpErrorMessage ? clip->mpErrorMessage.load() : "");
        EXPECT_STREQ(clip->GetTypeKey(), "GFL");
        EXPECT_STREQ(clip->GetFormatDescription(false), c.format);
        EXPECT_EQ(clip->mPixel, 50);
        EXPECT_EQ(clip->mX, kW);
        EXPECT_EQ(clip->mY, kH);
        EXPECT_EQ(clip->GetSampling(), c.sampling);
        int colour = 0, alpha = 0;
        EXPECT_TRUE(clip->GetBitDepths(&colour, &alpha));
        EXPECT_EQ(colour, c.colourBits);

        const std::string ref(c.reference);
        // ffmpeg reads no clipboard, bare bitmap or ray-tracer file: the
        // picture they were made of is the reference.
        const bool clipboard = file == "a.clp" || file == "b.clp";
        const bool rayTracer = file == "a.qrt" || file == "a.dis";
        const std::string raw = c.magick || madeForMagick ? MagickReference(name, ref)
                                : clipboard              ? Reference(dir.File("clp-source.bmp"), c.reference)
                                : file == "c.dib"        ? Reference(dir.File("dib8-source.bmp"), c.reference)
                                : file == "a.dib" || file == "b.dib" ? Reference(dir.File("dib-source.bmp"), c.reference)
                                : rayTracer              ? Reference(dir.File("qrt-source.ppm"), c.reference)
                                                         : Reference(name, c.reference);
        if (c.magick || madeForMagick) {
            // The bytes alone name the format too.
            const std::string bytes = qemtest::ReadFile(name);
            EXPECT_EQ(gflDetectFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      static_cast<std::uint32_t>(bytes.size())),
                      gflGetFormatIndexByName(c.format));
        }
        std::vector<std::uint16_t> image;
        ASSERT_TRUE(Load(name, &image));
        const auto* r = reinterpret_cast<const unsigned char*>(raw.data());
        int mismatches = 0;
        for (int i = 0; i < kW * kH; ++i) {
            const std::uint16_t* got = &image[static_cast<std::size_t>(i) * 4];
            std::uint32_t want[4];
            if (ref == "rgba") {
                ASSERT_EQ(raw.size(), static_cast<std::size_t>(kW) * kH * 4);
                for (int k = 0; k < 4; ++k)
                    want[k] = r[4 * i + k] * 256u;
                // Colour images come as RGBA; an 8-bit file without alpha
                // gives the full 8-bit alpha.
            } else if (ref == "rgba16" || ref == "rgba64le") {
                ASSERT_EQ(raw.size(), static_cast<std::size_t>(kW) * kH * 8);
                for (int k = 0; k < 4; ++k)
                    want[k] = r[8 * i + 2 * k] | r[8 * i + 2 * k + 1] << 8;
            } else if (ref == "gray") {
                ASSERT_EQ(raw.size(), static_cast<std::size_t>(kW) * kH);
                want[0] = want[1] = want[2] = r[i] * 256u;
                want[3] = 0xFFFF;
            } else {
                ASSERT_EQ(raw.size(), static_cast<std::size_t>(kW) * kH * 6);
                const auto plane = [&](int p) { return r[2 * (p * kW * kH + i)] | r[2 * (p * kW * kH + i) + 1] << 8; };
                want[0] = plane(2) * 16u;  // planes G, B, R
                want[1] = plane(0) * 16u;
                want[2] = plane(1) * 16u;
                want[3] = 4095u * 16u;
            }
            for (int k = 0; k < 4; ++k)
                mismatches += got[k] != want[k];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(GflTest, TheApprovalListDecidesWhichFilesAreRead)
{
    const std::string png = Write("a.png", "-pix_fmt rgb24");
    const std::string qoi = Write("a.qoi", "-pix_fmt rgba");
    const std::string other = dir.File("a.unknown");
    std::rename(Write("b.png", "-pix_fmt rgb24").c_str(), other.c_str());
    struct Case {
        const char* config;
        const std::string* file;
        bool opens;
    } cases[] = {
        { "", &png, true },
        { "", &qoi, false },  // a GFL format not approved by default
        { "", &other, false },
        { "deny=png\n", &png, false },
        { "deny=*\ngrant=*\n", &qoi, true },
        { "deny=*\ngrant=png\n", &png, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + *c.file);
        OmekConfigResetSettings();
        ASSERT_TRUE(Config(std::string("[GFL-FILEFORMATS]\n") + c.config));
        QemLog::Capture log;
        std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
        EXPECT_EQ(clip->OpenSequence(c.file->c_str(), "", false), c.opens);
        if (!c.opens) {
            EXPECT_STREQ(clip->mpErrorMessage, "unrecognized file name extension");
            EXPECT_EQ(clip->mErrorBits.bits, 0x08u);
            EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::AnalyzeHeader - GuessFormatIndex() failed"));
        }
    }
}

TEST_F(GflTest, ResolutionGivesTheAspectPair)
{
    const std::string plain = Write("a.bmp", "-pix_fmt bgr24");
    std::string bytes = qemtest::ReadFile(plain);
    ASSERT_GT(bytes.size(), 54u);
    struct Case {
        const char* file;
        std::uint32_t xPerMetre, yPerMetre;  // 300 and 150 dpi, or none
        int aspectX, aspectY;
    } cases[] = {
        { "dpi.bmp", 11811, 5906, 150, 300 },
        { "none.bmp", 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (int i = 0; i < 4; ++i) {
            bytes[38 + i] = static_cast<char>(c.xPerMetre >> (8 * i));
            bytes[42 + i] = static_cast<char>(c.yPerMetre >> (8 * i));
        }
        const std::string name = dir.File(c.file);
        qemtest::WriteFile(name, bytes);
        std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
        ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false));
        EXPECT_EQ(clip->mAspectX, c.aspectX);
        EXPECT_EQ(clip->mAspectY, c.aspectY);
    }
    // Files GraphicsMagick writes: the resolution of the formats read
    // through GraphicsMagick (its own, in inches or centimetres), and of
    // TIFF files.
    struct MagickCase {
        const char* file;
        const char* options;
        int aspectX, aspectY;
    } magick[] = {
        { "inch.miff", "-units PixelsPerInch -density 300x150", 150, 300 },
        { "cm.miff", "-units PixelsPerCentimeter -density 100x50", 127, 254 },
        { "none.mng", "", 0, 0 },
        // TIFF files (read by FFmpeg's decoder): the tags in either unit.
        { "inch.tif", "-units PixelsPerInch -density 300x150", 150, 300 },
        { "cm.tif", "-units PixelsPerCentimeter -density 100x50", 127, 254 },
        { "none.tif", "", 0, 0 },
    };
    for (const MagickCase& c : magick) {
        SCOPED_TRACE(c.file);
        const std::string name = WriteMagick(c.file, c.options);
        std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
        ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false));
        EXPECT_EQ(clip->mAspectX, c.aspectX);
        EXPECT_EQ(clip->mAspectY, c.aspectY);
    }

    // A Photoshop file (nothing here writes one), by Adobe's layout: the
    // 26-byte header ("8BPS", version 1, 3 channels, height, width, 8 bits,
    // RGB mode 3), no colour mode data, the image resources (a resource
    // block: "8BIM", the identifier, an empty name padded to even, the
    // size, the data) with or without the resolution resource 0x03ED (300
    // and 150 pixels per inch in 16.16 fixed point, each with its display
    // units), no layers, then the raw planes of ffmpeg's picture.
    const std::string ppm = qemtest::ReadFile(Write("psd-source.ppm", "-pix_fmt rgb24"));
    ASSERT_GE(ppm.size(), static_cast<std::size_t>(kW) * kH * 3);
    const std::string rgb = ppm.substr(ppm.size() - static_cast<std::size_t>(kW) * kH * 3);
    const auto be = [](std::uint32_t v, int size) {
        std::string out;
        for (int k = size - 1; k >= 0; --k)
            out += static_cast<char>(v >> (8 * k));
        return out;
    };
    for (const bool stated : { true, false }) {
        SCOPED_TRACE(stated ? "with the resolution resource" : "without it");
        const std::string resolution = be(300u << 16, 4) + be(1, 2) + be(1, 2) + be(150u << 16, 4) + be(1, 2) + be(1, 2);
        const std::string block = "8BIM" + be(stated ? 0x03ED : 0x0409, 2) + be(0, 2) + be(16, 4) + resolution;
        std::string planes;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kW * kH; ++i)
                planes += rgb[static_cast<std::size_t>(i * 3 + k)];
        const std::string file = "8BPS" + be(1, 2) + std::string(6, '\0') + be(3, 2) + be(kH, 4) + be(kW, 4) + be(8, 2) +
                                 be(3, 2) + be(0, 4) + be(static_cast<std::uint32_t>(block.size()), 4) + block + be(0, 4) +
                                 be(0, 2) + planes;
        const std::string name = dir.File(stated ? "inch.psd" : "none.psd");
        ASSERT_TRUE(qemtest::WriteFile(name, file));
        std::unique_ptr<OmekIo> clip(OmekIo::New("gfl"));
        ASSERT_TRUE(clip->OpenSequence(name.c_str(), "", false));
        EXPECT_EQ(clip->mAspectX, stated ? 150 : 0);
        EXPECT_EQ(clip->mAspectY, stated ? 300 : 0);
        std::vector<std::uint16_t> image;
        ASSERT_TRUE(Load(name, &image));
        const std::string reference = Reference(name, "rgba");
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(kW) * kH * 4);
        for (int i = 0; i < kW * kH * 4; ++i)
            ASSERT_EQ(image[static_cast<std::size_t>(i)], static_cast<unsigned char>(reference[static_cast<std::size_t>(i)]) * 256u) << i;
    }
}

TEST_F(GflTest, StoredTypeDecoderForMetaClips)
{
    const std::string rgb16 = Write("a.ppm", "-pix_fmt rgb48be");
    const std::string rgb8 = Write("b.ppm", "-pix_fmt rgb24");
    const std::string grey = Write("c.pgm", "-pix_fmt gray");
    struct Case {
        const std::string* file;
        int colourBits, alphaBits;
        int type;
        const char* reference;
        int bytesPerPixel;
    } cases[] = {
        { &rgb16, 16, 0, 25, "rgb48le", 6 },
        { &rgb8, 8, 0, 10, "rgb24", 3 },
        { &grey, 8, 8, 11, "rgba", 4 },  // grey expands to R = G = B, alpha 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.file);
        const std::string data = qemtest::ReadFile(*c.file);
        std::vector<char> out(static_cast<std::size_t>(kW) * kH * c.bytesPerPixel);
        int type = 0;
        ASSERT_TRUE(OmekIo::ImportGflKludge(out.data(), static_cast<int>(out.size()), &type, data.data(),
                                            static_cast<int>(data.size()), kW, kH, c.colourBits, c.alphaBits, -1));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::string(out.data(), out.size()), Reference(*c.file, c.reference));
        // Too small an output is refused.
        EXPECT_FALSE(OmekIo::ImportGflKludge(out.data(), static_cast<int>(out.size()) - 1, &type, data.data(),
                                             static_cast<int>(data.size()), kW, kH, c.colourBits, c.alphaBits, -1));
    }
}

TEST_F(GflTest, AutomaticOpeningFallsBackToTheModule)
{
    const std::string pcx = Write("a.pcx", "-pix_fmt rgb24");
    QemLog::Capture log;
    testing::internal::CaptureStdout();
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(pcx.c_str(), "verbose=1", 0, nullptr));
    // The verbose information block is a trace, one line per item; nothing
    // is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip->GetTypeKey(), "GFL");
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::AnalyzeHeader - Width              : " + std::to_string(kW)));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::AnalyzeHeader - Page(s)            : 1"));

    const std::string tga = Write("t0000.tga", "-pix_fmt bgr24 -rle 0");
    Write("t0001.tga", "-pix_fmt bgr24 -rle 0");
    const std::string sequence = dir.File("t%04d.tga");
    std::unique_ptr<OmekIo> own(OmekIo::AutoOpen(sequence.c_str(), "count=2", 0, nullptr));
    ASSERT_TRUE(own);
    EXPECT_STREQ(own->GetTypeKey(), "TGA");
    ASSERT_TRUE(Config("[GFL-FILEFORMATS]\ntga=1\n"));
    std::unique_ptr<OmekIo> generic(OmekIo::AutoOpen(sequence.c_str(), "count=2", 0, nullptr));
    ASSERT_TRUE(generic);
    EXPECT_STREQ(generic->GetTypeKey(), "GFL");
    EXPECT_STREQ(generic->GetFormatDescription(false), "tga");
    std::vector<std::uint16_t> image;
    EXPECT_TRUE(Load(tga, &image));
}

// oiiotool writes zip-compressed TIFF files, which the TIFF module refuses:
// automatic opening hands a sequence of them to this module, whose frames
// are then the sequence's files (from the start frame on, up to the first
// one missing, as ffmpeg counts them), each the picture of its own file. A
// single file's frames stay its pages.
TEST_F(GflTest, ASequenceHandedToTheModuleCountsItsFiles)
{
    constexpr int kFiles = 30;
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
            ":rate=25 -frames:v " + std::to_string(kFiles) + " -start_number 0 '" + dir.File("src%04d.png") +
            "' 2>&1");
    RunTool("oiiotool --frames 0-" + std::to_string(kFiles - 1) + " '" + dir.File("src#.png") + "' -o '" +
            dir.File("z#.tif") + "' 2>&1");
    ASSERT_NE(RunTool("oiiotool --info -v '" + dir.File("z0000.tif") + "'").find("compression: \"zip\""),
              std::string::npos);
    const std::string sequence = dir.File("z%04d.tif");
    const auto open = [&](const char* options) {
        return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(sequence.c_str(), options, OpenWholeContainer, nullptr));
    };
    std::unique_ptr<OmekIo> clip = open("count=-1");
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip->GetTypeKey(), "GFL");
    EXPECT_EQ(clip->mClipCount, kFiles);
    EXPECT_EQ(clip->mVideo.mTotalFrames, kFiles);
    for (const int n : {0, 17, kFiles - 1}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        char source[32];
        std::snprintf(source, sizeof source, "src%04d.png", n);
        const std::string reference =
            RunTool("ffmpeg -v error -i '" + dir.File(source) + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        ASSERT_EQ(reference.size(), std::size_t(kW) * kH * 3);
        std::vector<std::uint16_t> image(std::size_t(kW) * kH * 4);
        QemCore::Blob temp;
        int x = 0, y = 0, ext = 0;
        ASSERT_TRUE(clip->LoadImage(nullptr, nullptr, n, nullptr, 0, &ext, reinterpret_cast<char*>(image.data()),
                                    static_cast<int>(image.size() * 2), &x, &y, temp));
        int worst = 0;
        for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs((image[i * 4 + c] >> 8) -
                                                 static_cast<unsigned char>(reference[i * 3 + c])));
        EXPECT_EQ(worst, 0);
    }
    // From a later start: the files from there; a missing file ends the
    // sequence.
    EXPECT_EQ(open("start=10,count=-1")->mClipCount, kFiles - 10);
    std::filesystem::remove(dir.File("z0012.tif"));
    EXPECT_EQ(open("start=10,count=-1")->mClipCount, 2);
    // A count given stays; one file alone is its pages.
    EXPECT_EQ(open("count=5")->mClipCount, 5);
    std::unique_ptr<OmekIo> single(OmekIo::AutoOpen(dir.File("z0003.tif").c_str(), "count=-1", 0, nullptr));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->mClipCount, 1);
}

TEST_F(GflTest, RefusalsAreLoggedNotCrashed)
{
    QemLog::Capture log;
    OmekGfl clip;
    EXPECT_FALSE(clip.AnalyzeHeader("x", 4, 1, nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::AnalyzeHeader - fileOffset != 0"));
    EXPECT_EQ(clip.mErrorBits.bits, 0x01u);
    std::vector<std::uint16_t> out(16);
    const char junk[] = "not an image";
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, junk, sizeof junk, 0, 2, 2, false, 50, -1));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::ImportGfl - gflLoadBitmapFromMemory() failed"));
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 31, junk, sizeof junk, 0, 2, 2, false, 50, -1));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::ImportGfl - unsupported parameter(s)"));
    // An icon whose one image claims a bitmap header longer than the image.
    std::string icon("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x28\0\0\0\x16\0\0\0", 22);
    icon += std::string("\0\x10\0\0", 4) + std::string(36, '\0');
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, icon.data(), static_cast<int>(icon.size()),
                                   0, 2, 2, false, 50, -1));
    EXPECT_TRUE(log.HasPart("gfl: icon image with a bad bitmap header size"));
    // The format chosen by the extension, not by the bytes: a short file
    // named as an icon or an animation is refused before its header is read.
    for (const char* format : { "ico", "fli", "iff", "clp" }) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, "\0\0", 2, 0, 2, 2, false, 50,
                                       gflGetFormatIndexByName(format)));
    }
    EXPECT_TRUE(log.HasPart("gfl: not an icon directory"));
    EXPECT_TRUE(log.HasPart("gfl: not an animation file header"));
    EXPECT_TRUE(log.HasPart("gfl: not an IFF picture"));
    EXPECT_TRUE(log.HasPart("gfl: not a clipboard file"));
    // A clipboard file that holds only a text.
    std::string text = std::string("\x50\xc3\x01\x00\x01\x00\x03\x00\x00\x00\x5d\x00\x00\x00", 14);
    text += std::string(79, '\0') + "ab";
    text += '\0';
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, text.data(), static_cast<int>(text.size()),
                                   0, 2, 2, false, 50, -1));
    EXPECT_TRUE(log.HasPart("gfl: clipboard file without a bitmap (CF_DIB)"));
    // A QRT picture, named by its extension, that ends inside its first row.
    const std::string qrt("\x02\x00\x02\x00\x00\x00\x10\x20\x30", 9);
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, qrt.data(), static_cast<int>(qrt.size()), 0,
                                   2, 2, false, 50, gflGetFormatIndexByName("qrt")));
    EXPECT_TRUE(log.HasPart("gfl: QRT picture shorter than its 2 x 2 pixels"));
    // An IFF picture that ends after its bitmap header, without a body.
    const std::string iff = std::string("FORM\0\0\0\x20ILBMBMHD\0\0\0\x14\0\2\0\2\0\0\0\0\1\0\0\0\0\0\1\1\0\2\0\2", 40);
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, iff.data(), static_cast<int>(iff.size()),
                                   0, 2, 2, false, 50, -1));
    EXPECT_TRUE(log.HasPart("(IFF) failed: ")) << "the reader's reason is logged";
    // A grey Scitex CT picture: GraphicsMagick's coder reads CMYK ones only.
    std::string grey(2048, '\0');
    grey.replace(80, 2, "CT");
    grey.replace(1024, 4, std::string("\x01\x01\x00\x08", 4));
    grey.replace(1028, 52, "+.10000000e+00+.10000000e+00+00000000002+00000000002");
    grey += std::string(4, '\x80');
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, grey.data(), static_cast<int>(grey.size()),
                                   0, 2, 2, false, 50, -1));
    EXPECT_TRUE(log.HasPart("gfl: SCT image not decoded"));
    // A GraphicsMagick format whose header ends before its picture.
    const std::string miff = "id=ImageMagick\nclass=DirectClass columns=2 rows=2 depth=8\n\f\n:\x1a";
    EXPECT_FALSE(OmekIo::ImportGfl(reinterpret_cast<char*>(out.data()), 32, miff.data(), static_cast<int>(miff.size()),
                                   0, 2, 2, false, 50, gflGetFormatIndexByName("miff")));
    EXPECT_TRUE(log.HasPart("gfl: MIFF image not decoded"));
    EXPECT_FALSE(clip.CreateHeader());
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::CreateHeader - not implemented yet"));
}
