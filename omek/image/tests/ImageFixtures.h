// Small builders of image files for the tests of the image modules: a DPX
// header whose fields a test sets by offset in either byte order, Cineon
// headers, 10-bit packing, frame buffers at page boundaries and a fixture
// that registers the image modules.
#pragma once

#include "omek/image/OmekBmp.h"
#include "omek/image/OmekCineon.h"
#include "omek/image/OmekDpx.h"
#include "omek/image/OmekExr.h"
#include "omek/image/OmekJpeg.h"
#include "omek/image/OmekPng.h"
#include "omek/image/OmekPvfs.h"
#include "omek/image/OmekRaw.h"
#include "omek/image/OmekSgi.h"
#include "omek/image/OmekTga.h"
#include "omek/image/OmekTiff.h"
#include "omek/image/OmekYuv.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imagetest {

// Header bytes with numbers in a chosen byte order.
class Bytes {
public:
    Bytes(std::size_t size, bool littleEndian, unsigned char fill = 0) : data(size, fill), le(littleEndian) {}

    Bytes& U32(std::size_t offset, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[offset + (le ? i : 3 - i)] = static_cast<unsigned char>(v >> (8 * i));
        return *this;
    }
    Bytes& U16(std::size_t offset, std::uint16_t v)
    {
        data[offset + (le ? 0 : 1)] = static_cast<unsigned char>(v);
        data[offset + (le ? 1 : 0)] = static_cast<unsigned char>(v >> 8);
        return *this;
    }
    Bytes& F32(std::size_t offset, float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(offset, v);
    }
    Bytes& U8(std::size_t offset, unsigned char v)
    {
        data[offset] = v;
        return *this;
    }
    Bytes& Text(std::size_t offset, const std::string& text)
    {
        std::memcpy(data.data() + offset, text.data(), text.size());
        return *this;
    }
    int Get16(std::size_t offset) const
    {
        return data[offset + (le ? 0 : 1)] | data[offset + (le ? 1 : 0)] << 8;
    }
    std::uint32_t Get32(std::size_t offset) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(data[offset + (le ? i : 3 - i)]) << (8 * i);
        return v;
    }
    const char* Data() const { return reinterpret_cast<const char*>(data.data()); }
    int Size() const { return static_cast<int>(data.size()); }

    std::vector<unsigned char> data;
    bool le;
};

// A DPX V1 header of 10-bit RGB, one element, x by y, data at offset; the
// undefined fields are 0xFF.
inline Bytes DpxHeader(bool littleEndian, int x = 64, int y = 32, std::uint32_t offset = 8192, int size = 8192)
{
    Bytes b(static_cast<std::size_t>(size), littleEndian, 0xFF);
    b.U32(0, 0x53445058u).U32(4, offset).Text(8, std::string("V1.0\0\0\0\0", 8));
    b.U32(24, 1664).U32(28, 384).U32(32, 0);
    b.Text(160, std::string(100, '\0'));
    b.U16(770, 1).U32(772, static_cast<std::uint32_t>(x)).U32(776, static_cast<std::uint32_t>(y));
    b.U8(800, 50).U8(803, 10).U16(804, 1).U32(808, offset);
    b.Text(820, std::string(32, '\0'));
    b.Text(1972, std::string(76, '\0'));
    return b;
}

// A Cineon header of 10-bit RGB, x by y.
inline Bytes CineonHeader(bool littleEndian, int x = 64, int y = 32)
{
    Bytes b(2048, littleEndian, 0xFF);
    b.U32(0, 0x802A5FD7u).U32(4, 2048).U8(198, 10).U32(200, static_cast<std::uint32_t>(x));
    b.U32(204, static_cast<std::uint32_t>(y));
    return b;
}

// 10-bit R, G, B in one 32-bit word as DPX packing 1 (method A) stores it:
// R in bits 22-31, G 12-21, B 2-11.
inline std::uint32_t PackRgb10(unsigned r, unsigned g, unsigned b)
{
    return (r & 0x3FF) << 22 | (g & 0x3FF) << 12 | (b & 0x3FF) << 2;
}

// The modules of this folder registered for the test's lifetime, their
// settings back at the defaults afterwards.
class Modules {
public:
    Modules()
    {
        for (const OmekFormatModule* m : List())
            OmekFormatRegistry::Register(*m);
    }
    ~Modules()
    {
        OmekConfigResetSettings();
        for (const OmekFormatModule* m : List())
            OmekFormatRegistry::Unregister(*m);
    }

private:
    static std::vector<const OmekFormatModule*> List()
    {
        return { &OmekDpxFormat(), &OmekCineonFormat(), &OmekYuv8Format(), &OmekYuv10Format(), &OmekYuv16Format(),
                 &OmekRawFormat(), &OmekPvfsFormat(),   &OmekBmpFormat(),  &OmekTgaFormat(),   &OmekTiffFormat(),
                 &OmekSgiFormat(), &OmekPngFormat(),    &OmekJpegFormat(), &OmekExrFormat() };
    }
};

// An internal image (16-bit R, G, B, A) whose values 8-bit types keep.
inline std::vector<std::uint16_t> Picture8(int w, int h)
{
    std::vector<std::uint16_t> im(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &im[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint16_t>(((x * 7 + y * 3) & 255) * 257);
            p[1] = static_cast<std::uint16_t>(((x ^ (y * 5)) & 255) * 257);
            p[2] = static_cast<std::uint16_t>(((255 - x - y) & 255) * 257);
            p[3] = 65535;
        }
    return im;
}

}  // namespace imagetest
