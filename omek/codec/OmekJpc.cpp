// JPEG 2000 codestream and JP2 file modules.
#include "omek/codec/OmekJpc.h"

#include "omek/io/OmekJpcSteps.h"

#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstring>

#define JP2_PATH "vrel/omek/omek_jp2: "
#define JPC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, JPC_PATH text)
// A failure class without a message (the message stays as it was).
#define ERROR_CLASS(kind)                  \
    do {                                   \
        if (!mErrorBits.decided)           \
            mErrorBits.Record(kind);       \
    } while (0)
#define JP2_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, JP2_PATH text)

namespace {

const int kSupported[] = {47, 205, 59, 45, 164, 165};

// Shared by both classes; either pointer may be null, and the list handed out is static and stays
// the module's own.
bool SupportedList(const int** list, int* count)
{
    if (list)
        *list = kSupported;
    if (count)
        *count = static_cast<int>(sizeof kSupported / sizeof kSupported[0]);
    return true;
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const std::uint8_t* p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 would not
    // fit an int.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
// Keeps the low 16 bits of v and drops the rest, which lets PutBe32 pass its halves through.
void PutBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v & 0xFFFF);
}

// Packs a box type the way Be32 reads it from a file, so the two compare directly: "jp2h" gives
// 0x6A703268. The fifth array element is the terminating zero and is not used.
constexpr std::uint32_t FourCc(const char (&s)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// The main-header markers a codestream may carry before its first tile-part.
bool KnownMarker(int code)
{
    switch (code) {
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x55: case 0x57: case 0x58: case 0x59: case 0x5C:
    case 0x5D: case 0x5E: case 0x5F: case 0x60: case 0x61: case 0x63: case 0x64: case 0x90:
        return true;
    default:
        return false;
    }
}

// Whether a code stream of which all n bytes are at hand is cut short: its
// main header or a tile-part (by its length in the SOT marker) runs beyond
// the bytes. A stream that cannot be told so (a tile-part of length 0 runs
// to the end, a marker not understood) is not called cut short; the
// decoder judges it.
bool CodestreamCutShort(const std::uint8_t* cs, std::size_t n)
{
    if (n < 2 || Be16(cs) != 0xFF4F)
        return false;
    std::size_t at = 2;
    // Four bytes, a marker and its length, must be readable; this also keeps n - at from wrapping
    // below.
    while (at + 4 <= n) {
        const int marker = Be16(cs + at);
        if (marker == 0xFFD9)
            return false;  // EOC: the stream is whole
        if ((marker >> 8) != 0xFF)
            return false;
        if (marker == 0xFF90) {
            // The tile-part length stands in bytes 6 to 9 of the SOT segment; when the bytes end
            // before that, the stream is cut.
            if (at + 10 > n)
                return true;
            const std::uint32_t psot = Be32(cs + at + 6);
            if (psot == 0)
                return false;
            // The length counts from the first byte of the SOT marker. With n = 1000, a tile-part
            // at 200 and a length of 900, only 800 bytes are left and the stream is cut short. A
            // length below 12 could not cover the SOT segment itself and decides nothing.
            if (psot < 12 || psot > n - at)
                return psot >= 12;
            at += psot;
            continue;
        }
        if (!KnownMarker(marker & 0xFF))
            return false;
        // A segment length leaves out the two marker bytes. Adding them also moves the walk
        // forward when the length is 0.
        at += 2 + Be16(cs + at + 2);
    }
    // Beyond the bytes: they end inside a marker segment. At or just before
    // their end: a stream without its EOC, or with a few bytes behind it.
    return at > n;
}

// Rounds up in 64 bits so that a + b - 1 cannot wrap: CeilDiv(1921, 2) is 961. b must not be 0.
std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>((std::uint64_t(a) + b - 1) / b); }

// "jp2k_codestreamsize" plus the header in front of the codestream; 0
// without the option.
int DiskSize(const char* options, std::int64_t dataOffset)
{
    std::int64_t size = 0;
    if (!options || !OmekOption("jp2k_codestreamsize", size, options))
        return 0;
    // An option value of 500000 with an offset of 85 gives 500085. A negative size or a sum beyond
    // the int range counts as no size, 0.
    const std::int64_t total = size + dataOffset;
    if (size < 0 || total > 0x7FFFFFFF)
        return 0;
    return static_cast<int>(total);
}

}  // namespace

// ---------------------------------------------------------------- OmekJpc

OmekJpc::OmekJpc()
{
    mPadding = 1;
    mLittleEndian = false;
}

int OmekJpc::FrameDiskSize() { return DiskSize(mOptions, mDataOffset); }

bool OmekJpc::SupportedPixelTypes(const int** list, int* count) { return SupportedList(list, count); }

// Walks the main header's marker segments up to the first tile-part. The size, depth and
// subsampling outputs are written when request holds kMarkerSiz and the segment is met; a true
// result alone does not promise that, so the caller has to test found.
bool OmekJpc::AnalyzeCodestream(const std::uint8_t* data, int length, int& width, int& height, int& bitDepth,
                                int& capabilities, bool& subsampled, unsigned& found, unsigned request)
{
    found = 0;
    if (!data || length < 80) {
        JPC_ERROR("OmekJpc::AnalyzeCodestream - not enough data");
        return false;
    }
    if (Be16(data) != 0xFF4F) {
        JPC_ERROR("OmekJpc::AnalyzeCodestream - no SOC marker");
        return false;
    }
    int pos = 2;
    // Running out of bytes between segments is no failure, since a main header may be longer than
    // the buffer.
    while (pos + 4 <= length) {
        if (data[pos] != 0xFF) {
            JPC_ERROR("OmekJpc::AnalyzeCodestream - no marker where one must stand");
            return false;
        }
        const int code = data[pos + 1];
        if (!KnownMarker(code)) {
            JPC_ERROR("OmekJpc::AnalyzeCodestream - unknown marker");
            return false;
        }
        const int segment = Be16(data + pos + 2);
        // The length field counts its own two bytes, so a smaller value cannot be right.
        if (segment < 2) {
            JPC_ERROR("OmekJpc::AnalyzeCodestream - marker length < 2");
            return false;
        }
        if (code == 0x90) {
            // The first tile-part ends the main header; its length (Psot)
            // must at least cover the SOT segment and an SOD marker.
            if (segment != 10) {
                JPC_ERROR("OmekJpc::AnalyzeCodestream - SOT marker length != 10");
                return false;
            }
            // The tile-part length is checked when its bytes are in the buffer; otherwise the
            // header is accepted without it. A length of 0 means that the tile-part runs to the
            // end of the stream.
            if (pos + 10 <= length) {
                const std::uint32_t psot = Be32(data + pos + 6);
                if (psot != 0 && psot < 14) {
                    JPC_ERROR("OmekJpc::AnalyzeCodestream - tile-part length < 14");
                    return false;
                }
            }
            break;
        }
        if (code == 0x51 && (found & kMarkerSiz)) {
            JPC_ERROR("OmekJpc::AnalyzeCodestream - second SIZ marker");
            return false;
        }
        if (code == 0x51 && (request & kMarkerSiz)) {
            // The segment must lie wholly in the buffer. 41 is the size for one component (38 +
            // 3), enough for the component count to be read before the exact test below.
            if (pos + 2 + segment > length || segment < 41) {
                JPC_ERROR("OmekJpc::AnalyzeCodestream - SIZ marker incomplete");
                return false;
            }
            const std::uint8_t* s = data + pos + 4;
            const int components = Be16(s + 34);
            if (components != 3 && components != 4) {
                JPC_ERROR("OmekJpc::AnalyzeCodestream - only 3 or 4 components are supported");
                return false;
            }
            // Three components need 47 bytes and four need 50. This match also keeps the component
            // table, read next, inside the segment.
            if (segment != 38 + 3 * components) {
                JPC_ERROR("OmekJpc::AnalyzeCodestream - SIZ marker length does not match the components");
                return false;
            }
            const std::uint8_t* c = s + 36;  // Ssiz, XRsiz, YRsiz per component
            // Must come before the size calculation, which divides by these factors.
            for (int i = 0; i < components; ++i)
                if (c[3 * i + 1] == 0 || c[3 * i + 2] == 0) {
                    JPC_ERROR("OmekJpc::AnalyzeCodestream - subsampling factor 0");
                    return false;
                }
            // The first three components have to share depth and vertical factor; a horizontal
            // difference is allowed and reported as subsampled.
            for (int i = 1; i < 3; ++i) {
                if (c[3 * i] != c[0]) {
                    JPC_ERROR("OmekJpc::AnalyzeCodestream - component bit depths differ");
                    return false;
                }
                if (c[3 * i + 2] != c[2]) {
                    JPC_ERROR("OmekJpc::AnalyzeCodestream - vertical subsampling factors differ");
                    return false;
                }
            }
            if (components == 4 && (c[9] != c[0] || c[10] != c[1] || c[11] != c[2])) {
                JPC_ERROR("OmekJpc::AnalyzeCodestream - the fourth component differs from the first");
                return false;
            }
            // Size and offset are given on the reference grid, and the picture size is the
            // difference of both after division by the first component's factors: 1920 with offset
            // 0 and factor 1 gives 1920.
            const std::uint32_t xsiz = Be32(s + 2), ysiz = Be32(s + 6), xo = Be32(s + 10), yo = Be32(s + 14);
            const std::uint32_t w = CeilDiv(xsiz, c[1]) - CeilDiv(xo, c[1]);
            const std::uint32_t h = CeilDiv(ysiz, c[2]) - CeilDiv(yo, c[2]);
            // An offset at or beyond the size would make the unsigned difference wrap, so such
            // areas are refused here before w and h are used.
            if (xsiz <= xo || ysiz <= yo || w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
                JPC_ERROR("OmekJpc::AnalyzeCodestream - image area empty");
                return false;
            }
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            // The low seven bits hold the depth minus one, the top bit the sign: 11 means 12 bits.
            bitDepth = (c[0] & 0x7F) + 1;
            capabilities = Be16(s);
            // Compares the horizontal factors of the second and third component with the first: 1,
            // 2, 2 is subsampled, 1, 1, 1 is not.
            subsampled = c[4] != c[1] || c[7] != c[1];
            found |= kMarkerSiz;
        }
        pos += 2 + segment;
    }
    return true;
}

// Reads the stream's size segment, picks the pixel type from depth, subsampling and, at 12 bits,
// the capability value, and stores the picture's layout once the checks have passed.
bool OmekJpc::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        JPC_ERROR("OmekJpc::AnalyzeHeader - fileOffset != 0");
        ERROR_CLASS(2);
        return false;
    }
    int width = 0, height = 0, depth = 0, capabilities = 0;
    bool subsampled = false;
    unsigned found = 0;
    if (!AnalyzeCodestream(reinterpret_cast<const std::uint8_t*>(header), filled, width, height, depth,
                           capabilities, subsampled, found, kMarkerSiz)) {
        JPC_ERROR("OmekJpc::AnalyzeHeader - can't analyze JPEG2000 Codestream");
        ERROR_CLASS(2);
        return false;
    }
    // AnalyzeCodestream also succeeds when it meets a tile-part or the end of the buffer first;
    // without this test width and height would still be 0.
    if (!(found & kMarkerSiz)) {
        JPC_ERROR("OmekJpc::AnalyzeHeader - no SIZ marker found");
        return false;
    }
    int pixel = 0;
    switch (depth) {
    case 8: pixel = subsampled ? 164 : 44; break;
    case 10: pixel = subsampled ? 165 : 59; break;
    case 12:
        // At 12 bits subsampling decides first. Without it, capability value 3 or 4 selects 47 and
        // sets mMatrix, and another value selects 45.
        if (subsampled) {
            pixel = 205;
        } else if (capabilities == 3 || capabilities == 4) {
            pixel = 47;
            mMatrix = 1931;
        } else {
            pixel = 45;
        }
        break;
    case 16: pixel = 205; break;
    default:
        JPC_ERROR("OmekJpc::AnalyzeHeader - only bitdepth 8,10,12,16 bits are supported");
        SetErrorMessage("only bitdepth 8,10,12,16 bits are supported", 6);
        return false;
    }
    // A file that ends inside its code stream (a write cut short by a full
    // disk) holds no picture: its bytes are not handed out as one.
    std::uint64_t fileLength = 0;
    // The check needs the whole file in the buffer, hence the equal lengths; a longer file is not
    // judged here, as its missing tail may simply not have been read.
    if (mIsOpen && !mIsVirtual && Length(&fileLength) && fileLength == static_cast<std::uint64_t>(filled) &&
        CodestreamCutShort(reinterpret_cast<const std::uint8_t*>(header), static_cast<std::size_t>(filled))) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           JPC_PATH "OmekJpc::AnalyzeHeader - the code stream of %d bytes is cut short", filled);
        SetErrorMessage("The file ends inside its code stream", 3);
        return false;
    }
    mLittleEndian = false;
    mBottomUp = false;
    mDataOffset = 0;
    mX = width;
    mY = height;
    mPixel = pixel;
    mLinePitch = GetLinePitch(pixel, mX);
    // Multiplied in 64 bits and then capped: a pitch of 180000 bytes and 30000 lines give
    // 5400000000, stored as 2147483647.
    mDataSize = static_cast<int>(std::min<std::int64_t>(std::int64_t(mLinePitch) * mY, 0x7FFFFFFF));
    // The frame is the code stream, as long as it is: mDataSize is the
    // decoded picture's size, a bound, never the length of the frame.
    mVariableFrameSize = true;
    ERROR_CLASS(0);
    return true;
}

// Nothing is copied, because a bare code stream starts at offset 0: AnalyzeHeader and CreateHeader
// both set mDataOffset to 0, and that is the size reported.
bool OmekJpc::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = static_cast<int>(mDataOffset);
    return true;
}

// Needs mX and mY set beforehand. The pixel type is 45 unless the "pixel" option names another
// one.
bool OmekJpc::CreateHeader()
{
    if (mX <= 0 || mY <= 0) {
        JPC_ERROR("OmekJpc::CreateHeader - mX <= 0 || mY <= 0");
        return false;
    }
    int pixel = 45;
    if (mOptions)
        OmekOption("pixel", pixel, mOptions);
    mPixel = pixel;
    switch (mPixel) {
    case 44: case 45: case 47: case 59: case 164: case 165: case 205:
        mLinePitch = GetLinePitch(mPixel, mX);
        break;
    default:
        JPC_ERROR("OmekJpc::CreateHeader - This Pixeltype is not supported yet");
        mpErrorMessage = "This Pixeltype is not supported yet";
        break;
    }
    mDataSize = static_cast<int>(std::min<std::int64_t>(std::int64_t(mLinePitch) * mY, 0x7FFFFFFF));
    mDataOffset = 0;
    mLittleEndian = false;
    return true;
}

// ---------------------------------------------------------------- OmekJp2

namespace {

struct BoxFlag {
    std::uint32_t type;
    std::uint32_t flag;
};

// Serves twice in OmekJp2::AnalyzeHeader: it collects the bits of the boxes met into mBoxFlags and
// tells known box types from unknown ones.
const BoxFlag kBoxFlags[] = {
    {FourCc("ftyp"), 0x2},      {FourCc("jp2h"), 0x4},      {FourCc("ihdr"), 0x8},       {FourCc("bpcc"), 0x10},
    {FourCc("colr"), 0x20},     {FourCc("pclr"), 0x40},     {FourCc("cmap"), 0x80},      {FourCc("cdef"), 0x100},
    {FourCc("res "), 0x200},    {FourCc("resc"), 0x400},    {FourCc("resd"), 0x800},     {FourCc("jp2c"), 0xFF000},
    {FourCc("jp2i"), 0x100000}, {FourCc("xml "), 0x200000}, {FourCc("uuid"), 0x400000}, {FourCc("uinf"), 0x800000},
    {FourCc("ulst"), 0x1000000}, {FourCc("url "), 0x2000000},
};

// Type of the box that must open the file; CreateHeader writes the same value that AnalyzeHeader
// tests.
const std::uint32_t kSignature = 0x6A502020;

}  // namespace

OmekJp2::OmekJp2()
{
    mPadding = 1;
    mLittleEndian = false;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(mBuffer);
    // Moves mpHeader to the next 4096-byte boundary inside mBuffer: an address 100 bytes past one
    // is moved by 3996. The outer remainder keeps an already aligned address where it is instead
    // of moving it by 4096.
    const std::size_t skip = (4096 - address % 4096) % 4096;
    // With fewer than 512 bytes left behind the boundary the header goes to the unaligned start of
    // the buffer instead.
    if (sizeof mBuffer - skip < 512) {
        JP2_ERROR("OmekJp2::OmekJp2 - mBuffer size too small");
        mpHeader = mBuffer;
    } else {
        mpHeader = mBuffer + skip;
    }
}

int OmekJp2::FrameDiskSize() { return DiskSize(mOptions, mDataOffset); }

bool OmekJp2::SupportedPixelTypes(const int** list, int* count) { return SupportedList(list, count); }

// Decodes one box header without moving on. The length is handed out as stored, counting the
// header itself, with 0 for a box that reaches to the end of the file; the caller must handle that
// case before adding it to a position.
bool OmekJp2::ReadBoxHeader(const std::uint8_t* box, const std::uint8_t* end, const std::uint8_t** content,
                            std::uint32_t* type, std::uint64_t* length)
{
    *content = nullptr;
    *type = 0;
    *length = 0;
    if (!box) {
        JP2_ERROR("OmekIo::GetFrame - no valid address to decode header box");
        return false;
    }
    // Sixteen bytes are asked for even for a short box, because the long form, with its length
    // behind the type, needs that many.
    if (!end || end < box || end - box < 16) {
        JP2_ERROR("OmekIo::GetFrame - not enaugh data in buffer to read the box");
        return false;
    }
    std::uint64_t size = Be32(box);
    const std::uint8_t* start = box + 8;
    if (size == 1) {
        size = Be32(box + 12);  // the low 32 bits of the 64-bit length
        start = box + 16;
    }
    if (start > end) {
        JP2_ERROR("OmekIo::GetFrame - not enaugh data in buffer to read the box");
        return false;
    }
    *type = Be32(box + 4);
    *length = size;
    *content = start;
    return true;
}

// Checks the signature, walks the boxes to collect image size, colour space and the place of the
// code stream, and judges the findings after the walk. The buffer may hold just the beginning of
// the file.
bool OmekJp2::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    mLittleEndian = false;
    mBottomUp = false;
    if (fileOffset != 0) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - fileOffset != 0");
        ERROR_CLASS(2);
        return false;
    }
    if (!header || filled <= 47) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - filled == 0 ");
        ERROR_CLASS(2);
        return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(header);
    const std::uint8_t* end = data + filled;
    const std::uint8_t* content = nullptr;
    std::uint32_t type = 0;
    std::uint64_t length = 0;
    if (!ReadBoxHeader(data, end, &content, &type, &length)) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - Box Header could not evaluated");
        ERROR_CLASS(2);
        return false;
    }
    if (type != kSignature) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - first Box is no Signature Box ");
        SetErrorMessage("No JPEG2000 Recommendation | International Standard Signature Data available (probably no "
                        "JP2-file)",
                        4);
        return false;
    }
    // The 48 bytes required above cover this read for both header forms, which put the content at
    // byte 8 or 16.
    if (Be32(content) != 0x0D0A870A) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - Signature data != 0x0d0a870a - no standard JPEG2000 Recommendation "
                  "(probably no JP2-file)");
        SetErrorMessage("No JPEG2000 Recommendation | International Standard Signature Data (probably no JP2-file)",
                        4);
        return false;
    }

    std::uint32_t flags = 0;
    bool haveIhdr = false, haveColr = false, haveCodestream = false;
    std::uint32_t width = 0, height = 0;
    int components = 0, bpc = 0, compression = 0, unkC = 0, method = 0;
    std::uint32_t colourSpace = 0;
    std::int64_t codestream = 0;
    std::uint64_t codestreamEnd = 0;  // where its box says the code stream ends (0: at the end of the file)
    // The walk: every box must start at or behind the end of the box header
    // before it; superboxes are entered, others skipped by their length.
    const std::uint8_t* box = data + (length >= 12 ? length : 12);
    // The signature box takes at least 12 bytes, so the first box of the walk cannot start before
    // this point.
    const std::uint8_t* previousEnd = data + 12;
    if (length < 12) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - Error during parsing the Boxes");
        ERROR_CLASS(3);
        return false;
    }
    // Fewer than 16 bytes left end the walk without an error; whether enough was found is decided
    // by the tests behind the loop.
    while (box < end && end - box >= 16) {
        if (!ReadBoxHeader(box, end, &content, &type, &length))
            break;
        if (box < previousEnd) {
            JP2_ERROR("OmekJp2::AnalyzeHeader - Error during parsing the Boxes");
            ERROR_CLASS(3);
            return false;
        }
        // 8, or 16 for a box with the long length form.
        const std::uint64_t headerBytes = static_cast<std::uint64_t>(content - box);
        if (length != 0 && length < headerBytes) {
            // A box shorter than its own header would start the next box
            // inside this one.
            JP2_ERROR("OmekJp2::AnalyzeHeader - Error during parsing the Boxes");
            ERROR_CLASS(3);
            return false;
        }
        for (const BoxFlag& f : kBoxFlags)
            if (f.type == type)
                flags |= f.flag;
        const std::uint8_t* next = nullptr;
        if (type == FourCc("jp2h") || type == FourCc("res ") || type == FourCc("uinf")) {
            // Entering a superbox means going on at its content, so its children are walked like
            // boxes of the same level. A jp2h box at 32 with length 45 leads to 40, not to 77.
            next = content;
        } else {
            if (type == FourCc("ihdr")) {
                // The 14 content bytes must lie both in the buffer and in the box; otherwise the
                // box is passed by and the file counts as having no image header.
                if (content + 14 <= end && (length == 0 || length >= headerBytes + 14)) {
                    // The height stands before the width in this box.
                    height = Be32(content);
                    width = Be32(content + 4);
                    components = Be16(content + 8);
                    bpc = content[10];
                    compression = content[11];
                    unkC = content[12];
                    haveIhdr = true;
                }
            } else if (type == FourCc("colr")) {
                // The first colour box decides; later ones are logged and ignored.
                if (haveColr) {
                    JP2_ERROR("OmekJp2::AnalyzeHeader - ignore multiple Color Specifikation Box\n");
                } else if (content + 7 <= end) {
                    haveColr = true;
                    method = content[0];
                    if (method == 1)
                        colourSpace = Be32(content + 3);
                }
            } else if (type == FourCc("jp2c")) {
                if (haveCodestream) {
                    JP2_ERROR("OmekJp2::AnalyzeHeader - ignore multiple Contiguous Codestream Box\n");
                } else {
                    haveCodestream = true;
                    // Kept as an offset from the start of the file, which is valid because
                    // fileOffset is 0.
                    codestream = content - data;
                    // The end counts from the box header: a box at 77 with length 5000 ends at
                    // 5077. A length of 0 leaves codestreamEnd at 0.
                    if (length != 0)
                        codestreamEnd = static_cast<std::uint64_t>(box - data) + length;
                }
            } else {
                bool known = false;
                for (const BoxFlag& f : kBoxFlags)
                    known = known || f.type == type;
                if (!known)
                    JP2_ERROR("OmekJp2::AnalyzeHeader - Unknown Box Type - no standard JPEG2000 Recommendation");
            }
            if (length == 0)
                break;  // the box runs to the end of the file
            // The usual way out for a code stream larger than the buffer; its position and end
            // have already been noted. Comparing with the remaining bytes first keeps box + length
            // from leaving the buffer.
            if (length > static_cast<std::uint64_t>(end - box))
                break;  // its end lies beyond the bytes read
            next = box + length;
        }
        if (length == 0 && next == content) {
            // A superbox of length 0 would end the file inside its header
            // boxes: nothing behind it can be trusted.
            JP2_ERROR("OmekJp2::AnalyzeHeader - Error during parsing the Boxes");
            ERROR_CLASS(3);
            return false;
        }
        // The limit is the end of this box's header and not of the box, as the children of a
        // superbox start right there.
        previousEnd = content;
        box = next;
    }
    mBoxFlags = flags;

    if (!haveCodestream) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - no Codestream Box detected ");
        SetErrorMessage("No Codestream Box detected ", 3);
        return false;
    }
    if (!haveIhdr) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - no Image Header Box detected ");
        SetErrorMessage("No Image Header Box detected ", 3);
        return false;
    }
    // Type 7 is the one the JP2 format defines, and CreateHeader writes the same.
    if (compression != 7) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - JPEG2000 compression Type does't match ");
        SetErrorMessage("JPEG2000 compression Type does't match ", 6);
        return false;
    }
    // 255 says that the depth varies by component and is given in a separate box. It has to be
    // caught before the switch below, which looks at the low seven bits.
    if (bpc >= 255) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - variable Bitdepth of components are not supported yet");
        SetErrorMessage("Variable Bitdepth of components are not supported yet", 6);
        return false;
    }
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - image size 0");
        SetErrorMessage("No Image Header Box detected ", 3);
        return false;
    }
    mX = static_cast<int>(width);
    mY = static_cast<int>(height);
    // Signed samples, an unknown colour space and a method other than 1 are just logged; the file
    // is still opened, with RGB assumed for the latter two.
    if (bpc & 0x80)
        JP2_ERROR("OmekJp2::AnalyzeHeader - signed components are not supported yet");
    if (unkC)
        JP2_ERROR("OmekJp2::AnalyzeHeader - UnkC==1 flag is set -> Unknown colorspace, assuming RGB");
    if (haveColr && method != 1)
        JP2_ERROR("OmekJp2::AnalyzeHeader - only enumerated colorspaces are supported yet");
    if (haveColr && method == 1 && colourSpace == 17) {
        JP2_ERROR("OmekDpx::AnalyzeHeader - Grayscale colorspace is not supported yet");
        SetErrorMessage("Grayscale colorspace is not supported yet", 6);
        return false;
    }
    if (components != 3) {
        JP2_ERROR("OmekJp2::AnalyzeHeader - only colorspace with 3 color components");
        SetErrorMessage("This Colorspace is not supported yet", 6);
        return false;
    }
    int capabilities = 0;
    // The first four bytes must be the start marker and the size marker. The capability value then
    // follows the two-byte segment length, at byte 6. When the buffer does not reach that far it
    // stays 0, and a 12-bit RGB file gets pixel type 45.
    if (codestream + 8 <= filled && Be32(data + codestream) == 0xFF4FFF51)
        capabilities = Be16(data + codestream + 6);
    const bool ycc = haveColr && method == 1 && colourSpace == 18;
    int pixel = 0;
    // The field holds the depth minus one, so 7, 9, 11 and 15 stand for 8, 10, 12 and 16 bits.
    switch (bpc & 0x7F) {
    case 7: pixel = ycc ? 164 : 44; break;
    case 9: pixel = ycc ? 165 : 59; break;
    case 11:
        if (ycc) {
            pixel = 205;
        } else if (capabilities == 3 || capabilities == 4) {
            pixel = 47;
            mMatrix = 1931;
        } else {
            pixel = 45;
        }
        break;
    case 15: pixel = 205; break;
    default:
        JP2_ERROR("OmekJp2::AnalyzeHeader - only RGB colorspace with bitdepth 8,10,12 or YUV422 colorspace with "
                  "bitdepth 8,10 is supported ");
        SetErrorMessage("This Colorspace is not supported yet", 6);
        return false;
    }
    // A file that ends inside its code stream (a write cut short by a full
    // disk) holds no picture: its bytes are not handed out as one.
    std::uint64_t fileLength = 0;
    // Short-circuiting matters here: Length is asked for an open, non-virtual file and no other.
    const bool whole = mIsOpen && !mIsVirtual && Length(&fileLength);
    // Without an end given by the box, the tile-part lengths must tell, which takes the whole file
    // in the buffer.
    if (whole && codestreamEnd == 0 && fileLength == static_cast<std::uint64_t>(filled) &&
        CodestreamCutShort(data + codestream, static_cast<std::size_t>(filled - codestream))) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           JP2_PATH "OmekJp2::AnalyzeHeader - the code stream of %lld bytes is cut short",
                           static_cast<long long>(filled - codestream));
        SetErrorMessage("The file ends inside its code stream", 3);
        return false;
    }
    // With a known end the file length is enough, however little was read: an end at 5077 in a
    // file of 4096 bytes is refused.
    if (whole && codestreamEnd != 0 && fileLength < codestreamEnd) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           JP2_PATH "OmekJp2::AnalyzeHeader - %llu bytes in the file, its code stream ends at %llu",
                           static_cast<unsigned long long>(fileLength), static_cast<unsigned long long>(codestreamEnd));
        SetErrorMessage("The file ends inside its code stream", 3);
        return false;
    }
    mPixel = pixel;
    mDataOffset = codestream;
    mLinePitch = GetLinePitch(pixel, mX);
    mDataSize = static_cast<int>(std::min<std::int64_t>(std::int64_t(mLinePitch) * mY, 0x7FFFFFFF));
    // The frame is the code stream behind the boxes, as long as it is.
    mVariableFrameSize = true;
    ERROR_CLASS(0);
    return true;
}

// Copies the header that CreateHeader built in mpHeader. The needed size is reported before the
// buffer is tested, so a caller whose buffer is too small still learns it.
bool OmekJp2::ExportHeader(char* out, int allocated, int* filled)
{
    if (filled)
        *filled = static_cast<int>(mDataOffset);
    if (!out || allocated < mDataOffset) {
        JP2_ERROR("OmekJp2::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mpHeader, static_cast<std::size_t>(mDataOffset));
    return true;
}

// Builds the fixed 85 bytes in front of the code stream: signature 12, file type 20, header
// superbox 45, and the 8-byte header of the code stream box. AnalyzeHeader reads this layout back.
bool OmekJp2::CreateHeader()
{
    if (mX <= 0 || mY <= 0) {
        JP2_ERROR("OmekJp2::CreateHeader - mX <= 0 || mY <= 0");
        return false;
    }
    int pixel = 45;
    if (mOptions)
        OmekOption("pixel", pixel, mOptions);
    mPixel = pixel;
    // Stored as depth minus one, the form that AnalyzeHeader expects: 12 bits are written as 11.
    int bpc = 7;
    std::uint32_t colourSpace = 16;
    switch (mPixel) {
    case 44: bpc = 7; break;
    case 45: case 47: bpc = 11; break;
    case 59: bpc = 9; break;
    case 164: bpc = 7; colourSpace = 18; break;
    case 165: bpc = 9; colourSpace = 18; break;
    case 205: bpc = 15; break;
    default:
        JP2_ERROR("OmekJp2::CreateHeader - This Pixeltype is not supported yet - assuming default");
        mpErrorMessage = "This Pixeltype is not supported yet";
        bpc = 7;
        colourSpace = 16;
        break;
    }
    // The default branch leaves the same values as pixel type 44, so the type itself has to tell
    // them apart. An unlisted type gets three bytes per pixel: 1920 pixels give 5760.
    const bool listed = bpc != 7 || colourSpace != 16 || mPixel == 44;
    mLinePitch = listed ? GetLinePitch(mPixel, mX) : 3 * mX;
    mBoxFlags |= 0xF000002F;
    mDataSize = static_cast<int>(std::min<std::int64_t>(std::int64_t(mLinePitch) * mY, 0x7FFFFFFF));
    mLittleEndian = false;

    std::uint8_t* h = mpHeader;
    std::memset(h, 0, 85);
    PutBe32(h, 12);
    PutBe32(h + 4, kSignature);
    PutBe32(h + 8, 0x0D0A870A);
    // 8 bytes of box header, brand, minor version and one compatible brand, 4 bytes each.
    PutBe32(h + 12, 20);
    PutBe32(h + 16, FourCc("ftyp"));
    PutBe32(h + 20, FourCc("jp2 "));
    PutBe32(h + 24, 0);
    PutBe32(h + 28, FourCc("jp2 "));
    // Covers its own 8 bytes and both child boxes, 22 + 15; it must change with them.
    PutBe32(h + 32, 45);
    PutBe32(h + 36, FourCc("jp2h"));
    PutBe32(h + 40, 22);
    PutBe32(h + 44, FourCc("ihdr"));
    PutBe32(h + 48, static_cast<std::uint32_t>(mY));
    PutBe32(h + 52, static_cast<std::uint32_t>(mX));
    // Three components, the one count that AnalyzeHeader accepts.
    PutBe16(h + 56, 3);
    h[58] = static_cast<std::uint8_t>(bpc);
    h[59] = 7;
    h[60] = 0;
    h[61] = 0;
    PutBe32(h + 62, 15);
    PutBe32(h + 66, FourCc("colr"));
    h[70] = 1;
    h[71] = 0;
    h[72] = 0;
    PutBe32(h + 73, colourSpace);
    // A length of 0 lets the box run to the end of the file, so the size of the code stream need
    // not be known when the header is written. For that reason this box has to be the last one.
    PutBe32(h + 77, 0);
    PutBe32(h + 81, FourCc("jp2c"));
    mDataOffset = 85;
    return true;
}

const OmekFormatModule& OmekJpcFormat()
{
    // Built once, at the first call; later calls return the same object, so the reference stays
    // valid.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "jpc";
        m.typeKey = "JPC";
        m.create = OmekCreate<OmekJpc>;
        m.probeRank = 7;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekJp2Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "jp2";
        m.typeKey = "JP2";
        m.create = OmekCreate<OmekJp2>;
        m.probeRank = 6;
        return m;
    }();
    return module;
}
