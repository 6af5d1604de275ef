/*
 * Reads and prepares the headers of uncompressed TGA files and copies their pixels out at the
 * file's own depth. AnalyzeHeader turns the 18 fixed bytes into the clip's size, pixel type, row
 * order and data offset, and ImportAtFileDepth relies on those fields to put the rows top first.
 * For writing, CreateHeader fills mBuffer and the same clip fields, and ExportHeader copies the
 * buffer out, so CreateHeader has to run first.
 */
#include "omek/image/OmekTga.h"

#include "omek/image/OmekGfl.h"
#include "omek/image/OmekImageLog.h"
#include "qemcore/OmekOption.h"

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define TGA_ERROR(text) OMEK_IMAGE_ERROR(OMEK_TGA_SOURCE, text)

namespace {

constexpr int kFixedHeader = 18;
constexpr int kIdLength = 238;  // 18 + 238 = 256 header bytes written

// Frames from this size on are far larger than the caches: their rows are
// written with non-temporal stores, which do not read the output's lines
// before writing them.
constexpr std::int64_t kStreamFrom = 8 << 20;

// Streaming stores need a 16-byte aligned target, so the bytes before the first boundary and after
// the last full block go through memcpy. With n = 100 and out 5 past a boundary, that is 11 bytes,
// five blocks of 16, then 9 bytes. The limit of 64 makes sure that the head, at most 15 bytes,
// fits into the row. Streamed rows need a fence afterwards, which ImportAtFileDepth issues once.
void CopyRow(char* out, const char* in, std::size_t n, bool stream)
{
#if defined(__SSE2__)
    if (stream && n >= 64) {
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16;
        std::memcpy(out, in, head);
        std::size_t at = head;
        for (; at + 16 <= n; at += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)));
        std::memcpy(out + at, in + at, n - at);
        return;
    }
#endif
    (void)stream;
    std::memcpy(out, in, n);
}

}  // namespace

OmekTga::OmekTga()
{
    std::memset(mBuffer, 0, sizeof mBuffer);
}

OmekTga::~OmekTga() = default;

bool OmekTga::SupportedPixelTypes(const int** list, int* count)
{
    // The array is static because the caller keeps a pointer to it; the count below must match its
    // length.
    static const int types[] = { 16, 17, 31 };
    if (list)
        *list = types;
    if (count)
        *count = 3;
    return true;
}

bool OmekTga::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        TGA_ERROR("OmekTga::AnalyzeHeader - fileOffset != 0");
        return false;
    }
    if (!header || filled < kFixedHeader) {
        TGA_ERROR("OmekTga::AnalyzeHeader - filled < 18");
        return false;
    }
    // Refusals through this helper also set the clip's message text; the two tests above only log.
    auto refuse = [this](const char* text) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_TGA_SOURCE "OmekTga::AnalyzeHeader - %s", text);
        mpErrorMessage = text;
        return false;
    };
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    const int type = h[2];
    if (type != 2 && type != 3)
        return refuse("unsupported image type (not uncompressed truecolor|grayscale)");
    mLittleEndian = true;
    const int idLength = h[0];
    const int mapLength = Get16(h + 5);
    const int mapEntryBits = h[7];
    // The pixels follow the ID field and the colour map, which is skipped even though true colour
    // does not use it. Entry bits round up to whole bytes: an ID of 26 bytes and 256 entries of 24
    // bits give 18 + 26 + 768 = 812.
    mDataOffset = kFixedHeader + idLength + static_cast<std::int64_t>(mapLength) * ((mapEntryBits + 7) / 8);
    mX = Get16(h + 12);
    mY = Get16(h + 14);
    if (mX == 0 || mY == 0)
        return refuse("unsupported X|Y resolution");
    const int depth = h[16];
    switch (depth) {
    case 8: mPixel = 31; break;
    case 24: mPixel = 16; break;
    case 32: mPixel = 17; break;
    default: return refuse("unsupported bit depth (not 8|24|32)");
    }
    // Each depth passed the switch on its own; this refuses the wrong pairs, such as type 3 with
    // 24 bits or type 2 with 8.
    if (!((type == 2 && (depth == 24 || depth == 32)) || (type == 3 && depth == 8)))
        return refuse("unsupported image type (not grayscale 8 bit | truecolor 24|32 bit)");
    // Bit 5 of the descriptor byte set means that the top row is stored first.
    mBottomUp = (h[17] & 0x20) == 0;
    // A frame's data must fit the clip's int byte counts.
    if (static_cast<std::int64_t>(mX) * depth / 8 * mY > INT_MAX - 2 * 4096)
        return refuse("unsupported X|Y resolution");
    // Plain int arithmetic is enough from here on, because the 64-bit test above has bounded the
    // product.
    mLinePitch = mX * depth / 8;
    mDataSize = mLinePitch * mY;
    return true;
}

bool OmekTga::ImportAtFileDepth(char* out, int outSize, const char* in, int filled)
{
    // mLinePitch and mY must come from an earlier AnalyzeHeader or CreateHeader; values still at
    // zero are refused below.
    const std::int64_t bytes = static_cast<std::int64_t>(mLinePitch) * mY;
    if (!out || !in || mLinePitch <= 0 || mY <= 0 || outSize < bytes || filled < bytes) {
        TGA_ERROR("OmekTga::ImportAtFileDepth - invalid parameters");
        return false;
    }
    // The file's rows in their order (the input streams forward), each to
    // its place, from the bottom of the output when the file stores the
    // bottom row first.
    for (int r = 0; r < mY; ++r) {
        // With three rows stored bottom first, file rows 0, 1, 2 go to output rows 2, 1, 0.
        const int to = mBottomUp ? mY - 1 - r : r;
        // The whole frame's size decides about streaming, not the row's: 1920 x 1080 at 24 bits is
        // 6220800 bytes and stays with memcpy, 3840 x 2160 is 24883200 and streams.
        CopyRow(out + static_cast<std::int64_t>(to) * mLinePitch, in + static_cast<std::int64_t>(r) * mLinePitch,
                static_cast<std::size_t>(mLinePitch), bytes >= kStreamFrom);
    }
#if defined(__SSE2__)
    // Non-temporal stores are weakly ordered; the fence makes them visible before anything the
    // caller stores afterwards, such as a flag for another thread.
    _mm_sfence();
#endif
    return true;
}

bool OmekTga::CreateHeader()
{
    if (mX <= 0 || mY <= 0 || mX > 65535 || mY > 65535) {
        TGA_ERROR("OmekTga::CreateHeader - illegal image resolution");
        return false;
    }
    mLittleEndian = true;
    int pixel = 16;
    OmekOption("pixel", pixel, mOptions);
    int depth = 24;
    int type = 2;
    switch (pixel) {
    case 16: break;
    case 17: depth = 32; break;
    case 31:
        depth = 8;
        type = 3;
        break;
    case 0:
        TGA_ERROR("OmekTga::CreateHeader - uninitialized pixel type");
        pixel = 16;
        break;
    // Other pixel types do not fail: the error is logged and the file becomes 24-bit BGR, with
    // depth and type still at their starting values.
    default:
        TGA_ERROR("OmekTga::CreateHeader - pixel type forced to 24 bit BGR");
        pixel = 16;
        break;
    }
    const std::int64_t size = static_cast<std::int64_t>(depth / 8) * mX * mY;
    if (size > INT_MAX - 2 * 4096) {
        TGA_ERROR("OmekTga::CreateHeader - illegal image resolution");
        return false;
    }
    // Clearing all 256 bytes gives the zero ID field and also zeroes the colour map fields, so
    // nothing remains of an earlier header.
    std::memset(mBuffer, 0, kFixedHeader + kIdLength);
    mBuffer[0] = static_cast<char>(kIdLength);
    mBuffer[1] = 0;
    mBuffer[2] = static_cast<char>(type);
    Put16(mBuffer + 12, static_cast<std::uint16_t>(mX));
    Put16(mBuffer + 14, static_cast<std::uint16_t>(mY));
    mBuffer[16] = static_cast<char>(depth);
    // First row at the top; the low four bits count the attribute (alpha)
    // bits of a pixel, which the format wants set to 8 for 32-bit BGRA.
    mBuffer[17] = static_cast<char>(depth == 32 ? 0x28 : 0x20);
    // The clip fields must describe the same layout as the header bytes: 256 header bytes, then
    // rows from the top without padding.
    mPixel = pixel;
    mBottomUp = false;
    mDataOffset = kFixedHeader + kIdLength;
    mLinePitch = depth / 8 * mX;
    mDataSize = static_cast<int>(size);
    return true;
}

bool OmekTga::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        TGA_ERROR("OmekTga::ExportHeader - invalid parameter(s)");
        return false;
    }
    *filled = kFixedHeader + static_cast<unsigned char>(mBuffer[0]);
    // The needed size is already in *filled, so a refused caller can read it. Its length byte goes
    // through unsigned char because 238 in a signed char is -18, which would make the sum 0.
    if (allocated < *filled) {
        TGA_ERROR("OmekTga::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mBuffer, static_cast<std::size_t>(*filled));
    return true;
}

const OmekFormatModule& OmekTgaFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "tga";
        m.typeKey = "TGA";
        m.create = OmekCreate<OmekTga>;
        m.probeRank = 8;
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            // The setting is read at each opening, not when the descriptor is built, so a later
            // change still takes effect.
            if (OmekGfl::sOpenTga)
                step.Become("GFL", "OmekIo::AutoOpen - new (std::nothrow) OmekGfl failed");
        };
        return m;
    }();
    return module;
}
