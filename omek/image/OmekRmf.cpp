/*
 * Turns one little-endian DPX frame with a packed 10-bit Bayer mosaic into 16-bit little-endian
 * samples by table lookup. AnalyzeHeader must succeed first: it checks the 64 KiB header and
 * stores the geometry, the data offset, the Bayer order and the unpacked frame size that GetFrame
 * relies on. GetFrame has OmekIo::GetFrame read the packed bytes into the caller's buffer, copies
 * them aside and unpacks them back into the same place. The code tables are shared by all
 * instances and do not change once built.
 */
#include "omek/image/OmekRmf.h"

#include "omek/image/OmekImageLog.h"
#include "qemcore/Blob.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#define RMF_ERROR(text) OMEK_IMAGE_ERROR(OMEK_RMF_SOURCE, text)
#define RMF_TRACE(value, text) GlobalOmekLog.Logf(OmekLogTrace, (value), OMEK_RMF_SOURCE "%s", text)

namespace {

constexpr int kHeaderSize = 65536;

// Put together byte by byte, so the host's byte order does not matter and p may be unaligned: the
// user data keep multi-byte values at odd offsets such as 2085 and 2093.
std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Bytes of n 10-bit samples packed three to a 32-bit word.
std::int64_t Packed(std::int64_t n)
{
    // A partly used last word still counts in full: 4096 samples need 1366 words, 5464 bytes, and
    // 0 samples need 0.
    return 4 * ((n + 2) / 3);
}

// A DPX field that is only expected to hold a value: a difference is logged.
void Expect(const char* name, std::int64_t value, std::int64_t expected)
{
    // Nothing is returned, so AnalyzeHeader carries on whatever the field holds; a check that must
    // turn a file away has to go through refuse instead.
    if (value != expected)
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(value),
                           OMEK_RMF_SOURCE "OmekRmf::AnalyzeHeader - %s %lld (expected %lld)", name,
                           static_cast<long long>(value), static_cast<long long>(expected));
}

struct Tables {
    std::uint16_t linear[1024];
    std::uint16_t canonLog[1024];
    Tables()
    {
        for (int i = 0; i < 1024; ++i) {
            linear[i] = static_cast<std::uint16_t>(64 * i);
            const double y = (i - 64) / 876.0;
            // Code 64 gives y = 0 and code 940 gives y = 1. The curve crosses zero at y =
            // 0.0730597, practically code 128, as (128 - 64) / 876 = 0.07306.
            double v = 7487.7 * (std::pow(10.0, (y - 0.0730597) / 0.529136) - 1.0) / 10.1596;
            // A negative result would wrap to a bright value in the unsigned cast, so the codes up
            // to 128 are held at 0.
            if (i <= 128 || v < 0)
                v = 0;
            canonLog[i] = static_cast<std::uint16_t>(std::lround(std::min(v, 65535.0)));
        }
        // Overwrites the curve's own results, so the table is flat over the last four codes.
        for (int i = 1020; i < 1024; ++i)
            canonLog[i] = 61183;
    }
};

const Tables& TheTables()
{
    // Built at the first call; the language guarantees a single construction even when threads
    // arrive together.
    static const Tables tables;
    return tables;
}

// One run of 10-bit codes, three to a little-endian word at bits 2-11,
// 12-21 and 22-31, into 16-bit little-endian values through the table.
bool Unpack(unsigned char* out, std::int64_t outSize, const unsigned char* in, std::int64_t inSize,
            std::int64_t count, const std::uint16_t* table)
{
    // Both sizes count what is left from the start of this run. They are checked before the loop,
    // so a run is converted whole or not at all: 3840 samples need 5120 bytes in and 7680 out.
    if (inSize < Packed(count) || outSize < 2 * count) {
        RMF_ERROR("OmekRmf::GetFrame - invalid parameters");
        return false;
    }
    // Samples grow from 4/3 to 2 bytes, so writing sample 0 would destroy half of the word that
    // samples 1 and 2 still come from.
    if (static_cast<const void*>(out) == static_cast<const void*>(in)) {
        RMF_ERROR("OmekRmf::GetFrame - in-place conversion not supported");
        return false;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        // Sample 4 lies in word 1 at shift 12. The mask leaves 0 to 1023, which keeps the table
        // index in range.
        const std::uint32_t word = Le32(in + 4 * (i / 3));
        const unsigned code = (word >> (2 + 10 * (i % 3))) & 0x3FF;
        const std::uint16_t v = table[code];
        out[2 * i] = static_cast<unsigned char>(v);
        out[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    return true;
}

}  // namespace

OmekRmf::OmekRmf()
{
    mExpectedHeaderSize = kHeaderSize;
}

OmekRmf::~OmekRmf() = default;

const std::uint16_t* OmekRmf::LinearTable()
{
    return TheTables().linear;
}

const std::uint16_t* OmekRmf::CanonLogTable()
{
    return TheTables().canonLog;
}

bool OmekRmf::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
    return false;
}

bool OmekRmf::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return false;
}

bool OmekRmf::CreateHeader()
{
    return false;  // the module does not write
}

bool OmekRmf::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    auto refuse = [this](const char* message, int kind) {
        SetErrorMessage(message, kind);
        return false;
    };
    if (!header || fileOffset != 0) {
        RMF_ERROR("OmekRmf::AnalyzeHeader - !pBuffer || fileOffset != 0");
        mErrorBits.bits |= 0x01;
        return false;
    }
    // Fields are read below as far as byte 4355 without further bounds checks, so the header must
    // be complete here.
    if (filled < mExpectedHeaderSize || filled < kHeaderSize) {
        RMF_ERROR("OmekRmf::AnalyzeHeader - filled < mExpectedHeaderSize");
        mErrorBits.bits |= 0x01;
        return false;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    // The DPX magic number as a little-endian file stores it, bytes "XPDS"; a big-endian file
    // starts with "SDPX" and is refused.
    if (Le32(h) != 0x53445058u)
        return refuse("invalid header (not RMF)", 4);
    // Five bytes, so that the terminating zero is compared too.
    if (std::memcmp(h + 8, "V2.0", 5) != 0)
        return refuse("unsupported version of DPX standard", 6);

    Expect("ditto key", Le32(h + 20), 1);
    Expect("generic header size", Le32(h + 24), 1664);
    Expect("industry header size", Le32(h + 28), 384);
    Expect("user header size", Le32(h + 32), 63488);
    Expect("image offset", Le32(h + 4), 65536);
    Expect("orientation", Le16(h + 768), 0);
    Expect("number of elements", Le16(h + 770), 1);
    Expect("data sign", Le32(h + 780), 0);
    Expect("descriptor", h[800], 0);
    Expect("transfer", h[801], 0);
    Expect("colorimetric", h[802], 0);
    Expect("bit depth", h[803], 10);
    Expect("packing", Le16(h + 804), 1);
    Expect("encoding", Le16(h + 806), 0);
    Expect("offset to data", Le32(h + 808), 65536);
    Expect("end-of-line padding", Le32(h + 812), 0);
    Expect("end-of-image padding", Le32(h + 816), 0);
    Expect("held count", Le32(h + 1720), 1);
    Expect("interlace", h[1928], 0);
    Expect("field number", h[1931], 0);

    const std::uint32_t aspectX = Le32(h + 1628), aspectY = Le32(h + 1632);
    if (aspectX != 1 || aspectY != 1) {
        Expect("pixel aspect horizontal", aspectX, 1);
        Expect("pixel aspect vertical", aspectY, 1);
    }
    if (aspectY == 0)
        return refuse("invalid denominator in DPX pixel aspect ratio", 3);

    // The 33rd byte stays zero, so a field that fills all 32 bytes is still terminated for strcmp.
    char user[33] = {};
    std::memcpy(user, h + 2048, 32);
    if (std::strcmp(user, "CANON_RAW") != 0)
        return refuse("unsupported user-defined data", 6);
    if (h[2080] != 0)
        return refuse("unsupported movie type", 6);
    if (h[2081] > 1)
        return refuse("unsupported major version of metadata", 6);
    Expect("metadata minor version", h[2082], 0);
    if ((h[2083] >> 4) != 0)
        return refuse("unsupported frame type", 6);
    // The byte holds two fields: the high nibble must be 0, the low one is the Bayer order, whose
    // limit of 3 keeps the lookups in kPacked and in GetFrame's kUnpacked in range.
    const int bayer = h[2083] & 0x0F;
    if (bayer > 3)
        return refuse("unsupported bayer type", 6);
    Expect("compression type", h[2084], 0);

    const unsigned effH = Le16(h + 2085), effW = Le16(h + 2087), rawH = Le16(h + 2089), rawW = Le16(h + 2091);
    const std::uint32_t rate = Le32(h + 2093);
    auto invalid = [](unsigned v) { return v == 0 || v == 0xFFFF; };
    if (invalid(effW))
        return refuse("unsupported effective image width", 3);
    if (invalid(effH))
        return refuse("unsupported effective image height", 3);
    if (invalid(rawW))
        return refuse("unsupported raw image width", 3);
    if (invalid(rawH))
        return refuse("unsupported raw image height", 3);
    if (invalid(rate & 0xFFFF))
        return refuse("unsupported playback fps", 3);
    if (h[2097] != 1)
        return refuse("unsupported RAW bitdepth", 6);

    // Members are written from here on although some refusals still follow, so their values count
    // only after a return of true.
    std::memcpy(mCaptureA, h + 2083, 32);
    std::memcpy(mCaptureB, h + 2115, 32);
    // Order 0 gives 201 and order 1 gives 200, not the other way round. kUnpacked in GetFrame has
    // the same swap; the two lists must be changed together.
    static const int kPacked[4] = { 201, 200, 202, 203 };
    mBayerType = bayer;
    mPixel = kPacked[bayer];
    mRawWidth = static_cast<int>(rawW);
    mRawHeight = static_cast<int>(rawH);
    mEffectiveWidth = static_cast<int>(effW);
    mX = static_cast<int>(effW);
    mY = static_cast<int>(effH);
    mAspectX = static_cast<int>(aspectX);
    mAspectY = static_cast<int>(aspectY);
    // The frame has fewer lines than its effective height. The height becomes the raw lines less
    // three counts from the header, and the aspect makes up the difference: effective 2160, raw
    // 1100 and counts adding up to 20 give 1080 lines with aspect 1080 : 2160.
    if (effH > rawH) {
        mY = static_cast<int>(rawH) - h[2120] - h[2119] - h[2116];
        mAspectX = mY;
        mAspectY = static_cast<int>(effH);
    }
    if (mY <= 0)
        return refuse("unsupported effective image height", 3);

    // Bits 0 to 11 are the rate, with flags above them: 0x8018 gives 24 / 1.001 = 23.976 and
    // mFields 2. Flags alone, such as 0x8000, pass the earlier check and are refused here.
    const int fps = static_cast<int>(rate & 0xFFF);
    if (fps == 0)
        return refuse("unsupported fps", 3);
    mFrameRate = (rate & 0x8000) ? fps / 1.001 : fps;
    mFields = (rate & 0x4000) ? 1 : 2;

    // A frame of 16-bit samples must fit the clip's int byte counts.
    const std::int64_t frameBytes = static_cast<std::int64_t>(mY) * 2 * mRawWidth;
    if (frameBytes > INT32_MAX) {
        RMF_ERROR("OmekRmf::AnalyzeHeader - mY * 2 * raw width > INT_MAX");
        return refuse("unsupported raw image width", 3);
    }
    // Pitch and size describe the 16-bit output, not the stored bytes: a line of 4096 samples
    // takes 8192 bytes here against 5464 packed.
    mLinePitch = 2 * mRawWidth;
    mDataSize = static_cast<int>(frameBytes);
    // The mosaic starts after further runs in the same packing. With raw width 4096, h[2124] = 2
    // and the other counts zero, the offset is 65536 + 2 x 5464 = 76464.
    const std::int64_t offset = static_cast<std::int64_t>(Le32(h + 4)) + Packed(rawW) * h[2124] +
                                Packed(Le16(h + 2099)) * h[2135] + Packed(h[2134] + h[2131]);
    if (offset < 0 || offset > INT32_MAX)
        return refuse("invalid data offset", 3);
    mDataOffset = offset;

    // A fresh container drops what an earlier header left, such as a RawKelvin that this one does
    // not set.
    mProperties = OmekPropertyContainer();
    mProperties.SetPropertyInt("IsRaw", std::int32_t{ 1 });
    char subformat[65] = {};
    std::memcpy(subformat, h + 2149, 64);
    mProperties.SetProperty("VideoSubformat", subformat[0] ? subformat : "Canon RAW");
    const unsigned kelvin = Le16(h + 4342);
    if (kelvin != 0xFFFF)
        mProperties.SetPropertyInt("RawKelvin", static_cast<std::int32_t>(kelvin));
    const std::int32_t iso = static_cast<std::int32_t>(Le32(h + 4352));
    if (iso != -1)
        mProperties.SetPropertyInt("RawISOSensitivity", iso);
    mTimeCode = static_cast<int>(Le32(h + 1920));
    mUserBits = static_cast<int>(Le32(h + 1924));
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekRmf::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        RMF_ERROR("OmekRmf::GetFrame - invalid parameter(s)");
        return false;
    }
    // Room is needed for the unpacked frame, since the result replaces the packed data in the same
    // buffer.
    const std::int64_t needed = mDataOffset + static_cast<std::int64_t>(mDataSize);
    if (mDataSize <= 0 || allocated < needed) {
        // A buffer too small for header and data: nothing is read, the
        // caller learns the sizes.
        RMF_TRACE(allocated, "OmekRmf::GetFrame - allocated < mDataOffset + mDataSize");
        *headerOffset = 0;
        *headerSize = static_cast<int>(std::min<std::int64_t>(mDataOffset, allocated));
        *dataOffset = *headerSize;
        *dataSize = allocated - *dataOffset;
        // True here means sizes without pixels. With a data offset of 65536, 70000 allocated bytes
        // report a header of 65536 and 4464 of data; 1000 bytes report 1000 and 0.
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    if (!OmekIo::GetFrame(buffer, allocated, headerOffset, headerSize, dataOffset, dataSize)) {
        RMF_ERROR("OmekRmf::GetFrame - OmekIo::GetFrame() failed");
        return false;
    }
    QemCore::Blob blob;
    if (*dataSize <= 0 || !blob.Request(*dataSize)) {
        RMF_ERROR("OmekRmf::GetFrame - !blob.Request( rDataFilled )");
        return false;
    }
    std::memcpy(blob.data, buffer + *dataOffset, static_cast<std::size_t>(*dataSize));
    const std::int64_t room = allocated - static_cast<std::int64_t>(*dataOffset);

    const char* debayer = nullptr;
    int cooked = 1;
    OmekOption("cooked", cooked, mOptions);
    // Canon Log is used only when cooked is 0 and no debayer option is found; otherwise the values
    // are linear.
    const std::uint16_t* table =
        (cooked != 0 || OmekGetOptionValue("debayer", debayer, mOptions)) ? LinearTable() : CanonLogTable();

    auto* out = reinterpret_cast<unsigned char*>(buffer + *dataOffset);
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data);
    const std::int64_t w = mRawWidth, h = mY;
    // The test is on the effective width, while w is the raw width. A word may hold samples of two
    // lines here, so the frame is unpacked as a single run.
    if (mEffectiveWidth == 3840) {
        // Packed without line breaks.
        if (!Unpack(out, room, in, *dataSize, w * h, table))
            return false;
    } else {
        // Here each line starts on a new word. Short data stop the loop at the first incomplete
        // line, with the lines before it already converted.
        const std::int64_t inPitch = Packed(w);
        for (std::int64_t line = 0; line < h; ++line)
            if (!Unpack(out + 2 * w * line, room - 2 * w * line, in + inPitch * line, *dataSize - inPitch * line, w,
                        table))
                return false;
    }
    // Until here *dataSize was the number of packed bytes read; now the pixel type and the size
    // switch to the unpacked frame.
    static const int kUnpacked[4] = { 161, 160, 162, 163 };
    mPixel = kUnpacked[mBayerType];
    *dataSize = mDataSize;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(took.count()),
                       OMEK_RMF_SOURCE "OmekRmf::GetFrame - conversion took %lld us",
                       static_cast<long long>(took.count()));
    return true;
}

const OmekFormatModule& OmekRmfFormat()
{
    // The lambda runs once, at the first call; later calls return the same descriptor.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "rmf";
        m.typeKey = "RMF";
        m.create = OmekCreate<OmekRmf>;
        return m;
    }();
    return module;
}
