/*
 * Turns compressed RED frames into a 16-bit picture of four components per pixel. ImportRedv
 * handles a REDV atom or a bare codestream, ImportRedcode a chunk of vertical stripes or a bare
 * codestream. Both decode a half-size image into the output buffer and pass it to Reconstruct,
 * which swaps between that buffer and a work buffer of equal size until the full picture is back
 * in the output. OmekRedcodeInstallCodec puts both entry points into the shared codec hooks.
 */
#include "omek/image/OmekRedcode.h"

#include "omek/image/OmekImageLog.h"
#include "omek/image/OmekJp2k.h"
#include "omek/io/OmekStillCodecs.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#define RED_ERROR(text) OMEK_IMAGE_ERROR(OMEK_RED_SOURCE, text)
#define R3D_ERROR(text) OMEK_IMAGE_ERROR(OMEK_R3D_SOURCE, text)

namespace {

// Takes a 64-bit value so that sums which go below 0 or above 65535 arrive intact and are limited
// here, not wrapped.
unsigned short Clamp16(long long v) { return static_cast<unsigned short>(std::min(65535LL, std::max(0LL, v))); }

unsigned Be16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
unsigned long long Be32(const unsigned char* p)
{
    return static_cast<unsigned long long>(p[0]) << 24 | static_cast<unsigned long long>(p[1]) << 16 |
           static_cast<unsigned long long>(p[2]) << 8 | p[3];
}

// The JPEG 2000 start marker FF4F followed by the size marker FF51. Four bytes must be readable.
bool IsCodestream(const unsigned char* p) { return p[0] == 0xFF && p[1] == 0x4F && p[2] == 0xFF && p[3] == 0x51; }

// Checks the sizes shared by both imports; the output must hold the full
// picture, which also holds the half-size decode.
bool LegalParameters(const char* out, int outSize, const char* in, int inSize, int width, int height)
{
    // More than 20 input bytes lets the callers read the leading fields unchecked. Both dimensions
    // must be even because the codestream holds half-size components. A pixel takes 8 bytes, four
    // 16-bit components; since outSize is an int, passing this test also proves that width *
    // height * 8 fits one.
    return out && in && outSize > 0 && inSize > 20 && width > 0 && height > 0 && !(width & 1) && !(height & 1) &&
           static_cast<long long>(outSize) >= static_cast<long long>(width) * height * 8;
}

// The four reconstruction steps, alternating between out and the work buffer.
bool Reconstruct(char* out, char* work, int width, int height, int debayer)
{
    auto* o = reinterpret_cast<unsigned short*>(out);
    auto* t = reinterpret_cast<unsigned short*>(work);
    // Half-size pixels go from out to work, the mosaic back to out, the full picture to work, and
    // the squared result to out. The number of steps must stay even for the result to end in out.
    // If de_bayer fails, out holds the mosaic and not a picture.
    color_difference_to_bayer(t, o, width / 2, height / 2);
    interleave_bayer(o, t, width / 2, height / 2);
    if (!de_bayer(t, o, width, height, debayer))
        return false;
    square_components(o, t, width, height);
    return true;
}

}  // namespace

// Components 0 and 3 pass through; 1 and 2 are stored as differences from the average of four
// neighbouring samples of 0 and 3. The stored middle value 32768 means no difference: with an
// average of 20000, 20000 + 2 * 32768 - 65536 gives 20000 again.
void color_difference_to_bayer(unsigned short* out, const unsigned short* in, int w, int h)
{
    auto at = [&](int i, int j, int c) -> long long {
        return in[(static_cast<long long>(i) * w + j) * 4 + c];
    };
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // At the picture's edges a missing neighbour is replaced by the cell itself, so no
            // read leaves the input.
            const int left = j > 0 ? j - 1 : j, right = j + 1 < w ? j + 1 : j;
            const int up = i > 0 ? i - 1 : i, down = i + 1 < h ? i + 1 : i;
            unsigned short* p = out + (static_cast<long long>(i) * w + j) * 4;
            p[0] = Clamp16(at(i, j, 0));
            p[3] = Clamp16(at(i, j, 3));
            p[1] = Clamp16(((at(i, left, 3) + at(i, j, 3) + at(down, j, 0) + at(i, j, 0)) >> 2) + 2 * at(i, j, 1) -
                           65536);
            p[2] = Clamp16(((at(i, right, 0) + at(i, j, 3) + at(up, j, 3) + at(i, j, 0)) >> 2) + 2 * at(i, j, 2) -
                           65536);
        }
}

// Spreads each four-component cell over a 2 x 2 block of single samples: 0 and 2 on the even row,
// 1 and 3 on the odd row. With w = 2, the cell at row 0, column 1 fills samples 2 and 3, and 6 and
// 7.
void interleave_bayer(unsigned short* out, const unsigned short* in, int w, int h)
{
    const long long W = 2LL * w;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const unsigned short* p = in + (static_cast<long long>(i) * w + j) * 4;
            unsigned short* even = out + 2LL * i * W + 2LL * j;
            unsigned short* odd = even + W;
            even[0] = p[0];
            even[1] = p[2];
            odd[0] = p[1];
            odd[1] = p[3];
        }
}

bool de_bayer(unsigned short* out, const unsigned short* in, int W, int H, int debayer)
{
    // The interleaved mosaic is GRBG (pattern 1), one 16-bit sample a pixel.
    const long long outSize = static_cast<long long>(W) * H * 8;
    const long long inSize = static_cast<long long>(W) * H * 2;
    if (outSize > INT32_MAX ||
        !OmekIo::ImportBayer16Le(reinterpret_cast<char*>(out), static_cast<int>(outSize),
                                 reinterpret_cast<const char*>(in), static_cast<int>(inSize), 2 * W, W, H, false, 1,
                                 debayer, nullptr, 1.0, 1.0, 1.0, 0)) {
        RED_ERROR("de_bayer - OmekIo::ImportBayer16Le() failed");
        return false;
    }
    return true;
}

void square_components(unsigned short* out, const unsigned short* in, int W, int H)
{
    // Counts samples, not pixels: all four components are squared.
    const long long n = 4LL * W * H;
    for (long long i = 0; i < n; ++i) {
        // Squares the value on a 0 to 1 scale and rounds to nearest. 0 and 65535 stay as they are,
        // while 32768 becomes 16384.
        const double v = in[i] / 65535.0;
        out[i] = Clamp16(static_cast<long long>(std::floor(v * v * 65535.0 + 0.5)));
    }
}

// Reads the stripe table, then works out each stripe's coded size and halves everything to
// component pixels. The chunk has 6 leading bytes and 10 bytes per stripe, followed by the
// codestreams back to back. A count of 0 passes with an empty list, which ImportRedcode refuses
// because its columns do not add up.
bool OmekR3DCodec::ParseStripes(const unsigned char* in, long long inSize, int width, int height,
                                std::vector<OmekRedcodeStripe>& stripes)
{
    stripes.clear();
    if (!in || inSize < 6) {
        R3D_ERROR("OmekR3D::ImportRedcode - invalid data (not a redcode chunk)");
        return false;
    }
    const int n = in[0];
    if (n > 3 || static_cast<int>(Be16(in + 2)) != width || static_cast<int>(Be16(in + 4)) != height) {
        R3D_ERROR("OmekR3D::ImportRedcode - stripe header does not match the frame");
        return false;
    }
    long long offset = 6 + 10LL * n;
    if (offset > inSize) {
        R3D_ERROR("OmekR3D::ImportRedcode - stripe table past the end of the chunk");
        return false;
    }
    for (int k = 0; k < n; ++k) {
        const unsigned char* e = in + 6 + 10 * k;
        OmekRedcodeStripe s;
        s.x = static_cast<int>(Be16(e));
        s.length = static_cast<long long>(Be32(e + 2));
        s.top = e[6];
        s.bottom = e[7];
        s.left = e[8];
        s.right = e[9];
        // The table holds lengths but no offsets, so each offset is the sum of the lengths before
        // it. With two stripes the first codestream starts at 26. This has to happen in table
        // order, before the sort.
        s.offset = offset;
        if (s.length > inSize - offset) {
            R3D_ERROR("OmekR3D::ImportRedcode - stripe codestream past the end of the chunk");
            return false;
        }
        offset += s.length;
        stripes.push_back(s);
    }
    std::stable_sort(stripes.begin(), stripes.end(),
                     [](const OmekRedcodeStripe& a, const OmekRedcodeStripe& b) { return a.x < b.x; });
    for (int k = n - 1; k >= 0; --k) {
        OmekRedcodeStripe& s = stripes[static_cast<std::size_t>(k)];
        // A stripe's visible part ends where the next one's begins, at that stripe's x plus its
        // left margin; the last ends at the frame's edge. For width 4096, stripe one with x 0 and
        // right margin 16, and stripe two with x 2032 and left margin 16, both get a coded width
        // of 2064.
        const long long end = k + 1 < n ? stripes[static_cast<std::size_t>(k) + 1].x +
                                               stripes[static_cast<std::size_t>(k) + 1].left
                                         : static_cast<long long>(stripes[0].x) + stripes[0].left + width;
        s.codedWidth = static_cast<int>(end - s.x + s.right);
        s.codedHeight = s.top + height + s.bottom;
    }
    long long columns = 0;
    for (OmekRedcodeStripe& s : stripes) {
        s.x /= 2;
        s.codedWidth /= 2;
        s.codedHeight /= 2;
        s.top /= 2;
        s.bottom /= 2;
        s.left /= 2;
        s.right /= 2;
        // Columns without the overlap margins. Both stripes of the example show 1032 - 8 = 1024,
        // together the 2048 columns of the half-size frame. Keeping the sum within width / 2 also
        // keeps the row copies in ImportRedcode inside the output row.
        const long long visible = static_cast<long long>(s.codedWidth) - s.left - s.right;
        const long long rows = static_cast<long long>(s.codedHeight) - s.top - s.bottom;
        if (visible <= 0 || rows < height / 2 || columns + visible > width / 2) {
            R3D_ERROR("OmekR3D::ImportRedcode - stripes do not tile the frame");
            return false;
        }
        columns += visible;
    }
    return true;
}

bool OmekR3DCodec::ImportRedcode(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp, int debayer)
{
    if (!LegalParameters(out, outSize, in, inSize, width, height)) {
        RED_ERROR("OmekRed::ImportRed1 - illegal parameter(s)");
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(in);
    const bool plain = IsCodestream(data);
    // The length test comes first, so the four marker bytes after the stripe table are read only
    // if they exist.
    if (!plain && !(6 + 10LL * data[0] + 4 <= inSize && IsCodestream(data + 6 + 10 * data[0]))) {
        R3D_ERROR("OmekR3D::ImportRedcode - invalid data (not a redcode chunk)");
        return false;
    }
    const long long frameBytes = static_cast<long long>(width) * height * 8;
    // Full frame size, because the debayered picture passes through it; stripes are decoded into
    // it before that.
    QemCore::Blob work(static_cast<int>(frameBytes));
    if (!work.data) {
        R3D_ERROR("OmekR3D::ImportRedcode - no memory for the working buffer");
        return false;
    }
    const int halfWidth = width / 2, halfHeight = height / 2;
    if (plain) {
        int w = halfWidth, h = halfHeight;
        if (!OmekJp2kImport(out, outSize, in, inSize, &w, &h, bottomUp, 0, 274, 1)) {
            R3D_ERROR("OmekR3D::ImportRedcode - OmekIo::ImportJp2k() failed");
            return false;
        }
    } else {
        std::vector<OmekRedcodeStripe> stripes;
        if (!ParseStripes(data, inSize, width, height, stripes))
            return false;
        int column = 0;
        for (const OmekRedcodeStripe& s : stripes) {
            int w = s.codedWidth, h = s.codedHeight;
            // The coded size includes margins taken from the data, so it is checked against the
            // work buffer before decoding.
            if (static_cast<long long>(w) * h * 8 > frameBytes ||
                !OmekJp2kImport(work.data, static_cast<int>(frameBytes), in + s.offset, static_cast<int>(s.length),
                                &w, &h, bottomUp, 0, 274, 1)) {
                R3D_ERROR("OmekR3D::ImportRedcode - OmekIo::ImportJp2k() failed");
                return false;
            }
            const int visible = s.codedWidth - s.left - s.right;
            // Copies the visible part of each row and leaves the margins behind. Source rows are
            // codedWidth pixels apart, target rows halfWidth, so the stripes join into one packed
            // half-size image.
            for (int y = 0; y < halfHeight; ++y)
                std::memcpy(out + (static_cast<long long>(y) * halfWidth + column) * 8,
                            work.data + ((static_cast<long long>(y) + s.top) * s.codedWidth + s.left) * 8,
                            static_cast<std::size_t>(visible) * 8);
            column += visible;
        }
        if (column != halfWidth) {
            R3D_ERROR("OmekR3D::ImportRedcode - stripes do not tile the frame");
            return false;
        }
    }
    if (!Reconstruct(out, work.data, width, height, debayer)) {
        R3D_ERROR("OmekR3D::ImportRedcode - reconstruction failed");
        return false;
    }
    return true;
}

bool OmekR3DCodec::ImportRedv(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp, int debayer)
{
    if (!LegalParameters(out, outSize, in, inSize, width, height)) {
        RED_ERROR("OmekRed::ImportRed1 - illegal parameter(s)");
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(in);
    long long length = inSize;
    long long codestream = 0;
    if (std::memcmp(data + 4, "REDV", 4) == 0) {
        const long long atom = static_cast<long long>(Be32(data));
        if (atom > length) {
            RED_ERROR("OmekRed::ImportRedv - invalid data (incomplete chunk)");
            return false;
        }
        // Ignores whatever follows the atom, since GetFrame may deliver bytes beyond the frame.
        length = atom;
        // The inner atoms start at byte 20. If the one there has size 100 and another type, the
        // next is looked for at 120; a jp2c atom there puts the codestream at 128.
        long long at = 20;
        codestream = -1;
        while (at + 8 <= length) {
            const long long size = static_cast<long long>(Be32(data + at));
            if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
                codestream = at + 8;
                break;
            }
            // Without this test a size of 0 would keep the walk in place forever.
            if (size < 8)
                break;
            at += size;
        }
        if (codestream < 0 || codestream >= length) {
            RED_ERROR("OmekRed::ImportRedv - invalid data (no jp2c atom)");
            return false;
        }
    } else if (!IsCodestream(data)) {
        RED_ERROR("OmekRed::ImportRedv - invalid data (not a REDV chunk)");
        return false;
    }
    int w = width / 2, h = height / 2;
    if (!OmekJp2kImport(out, outSize, in + codestream, static_cast<int>(length - codestream), &w, &h, bottomUp, 0, 274,
                        1)) {
        RED_ERROR("OmekRed::ImportRedv - OmekIo::ImportJp2k() failed");
        return false;
    }
    // Allocated only after decoding has succeeded. The size fits an int because LegalParameters
    // compared it with outSize.
    QemCore::Blob work(static_cast<int>(static_cast<long long>(width) * height * 8));
    if (!work.data) {
        RED_ERROR("OmekRed::ImportRedv - no memory for the working buffer");
        return false;
    }
    if (!Reconstruct(out, work.data, width, height, debayer)) {
        RED_ERROR("OmekRed::ImportRedv - reconstruction failed");
        return false;
    }
    return true;
}

void OmekRedcodeInstallCodec()
{
    // The hooks are plain function pointers in one shared object, so this must run before an
    // import through them can reach the functions above.
    OmekStillCodecs& hooks = OmekStillCodecHooks();
    hooks.importRedv = &OmekR3DCodec::ImportRedv;
    hooks.importRed1 = &OmekR3DCodec::ImportRedcode;
}
