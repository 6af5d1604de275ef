/*
 * Converts between SGI pictures, which store plane after plane with the bottom row first, and an
 * interleaved 16-bit R, G, B, A image that starts with the top row. For reading, AnalyzeHeader
 * must come first: it stores the size, sample width, channel count and storage kind by which
 * ImportImage picks the verbatim or the run-length path. For writing, CreateHeader takes the
 * sample width from the options and builds the header in mBuffer; ExportHeader then copies it out
 * and ExportImage writes three verbatim planes to match.
 */
#include "omek/image/OmekSgi.h"

#include "omek/image/OmekImageLog.h"
#include "omek/image/SgiRle.h"
#include "qemcore/OmekOption.h"

#include <climits>
#include <cstring>
#include <vector>

#define SGI_ERROR(text) OMEK_IMAGE_ERROR(OMEK_SGI_SOURCE, text)

namespace {

constexpr int kHeaderSize = 512;

// SGI files are big-endian; building the value from bytes works on any host and at any alignment.
std::uint16_t Be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutBe16(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}

void PutBe32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

OmekSgi::OmekSgi()
{
    // ExportHeader copies this buffer, so it holds defined bytes even before CreateHeader has run.
    std::memset(mBuffer, 0, sizeof mBuffer);
    mExpectedHeaderSize = 32768;  // the run-length tables normally follow within it
    mBottomUp = true;
}

bool OmekSgi::SupportedPixelTypes(const int** list, int* count)
{
    static const int types[] = { 35, 36 };
    if (list)
        *list = types;
    if (count)
        *count = 2;
    return true;
}

bool OmekSgi::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    // Acts only while nothing is decided, so a later failure does not change the first result.
    auto undecided = [this](std::uint32_t bits) {
        if (!mErrorBits.decided) {
            mErrorBits.bits |= bits;
            mErrorBits.decided = true;
        }
    };
    if (fileOffset != 0) {
        SGI_ERROR("OmekSgi::AnalyzeHeader - fileOffset != 0");
        undecided(0x01);
        return false;
    }
    if (!header || filled < kHeaderSize) {
        SGI_ERROR("OmekSgi::AnalyzeHeader - missing header (empty file?)");
        mpErrorMessage = "missing header (empty file?)";
        undecided(0x01);
        return false;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    if (h[0] != 0x01 || h[1] != 0xDA) {
        SGI_ERROR("OmekSgi::AnalyzeHeader - invalid header (not SGI)");
        SetErrorMessage("invalid header (not SGI)", 4);
        return false;
    }
    mLittleEndian = false;
    const int storage = h[2];
    const int bytes = h[3];
    const int dimension = Be16(h + 4);
    const int xsize = Be16(h + 6);
    const int ysize = Be16(h + 8);
    const int zsize = Be16(h + 10);
    // Lets each check leave in one statement. Apart from mLittleEndian and mPixel, the members
    // that describe the picture are set after the last refusal.
    auto refuse = [this](const char* text, int kind) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_SGI_SOURCE "OmekSgi::AnalyzeHeader - %s", text);
        SetErrorMessage(text, kind);
        return false;
    };
    if (storage != 0 && storage != 1)
        return refuse("invalid header (not SGI)", 6);
    mPixel = bytes == 2 ? 36 : 35;
    if (bytes != 1 && bytes != 2)
        return refuse("unsupported number of bits (not 8 or 16)", 6);
    if (dimension != 3)
        return refuse("unsupported number of dimensions (not 3)", 6);
    if (zsize != 3 && zsize != 4)
        return refuse("unsupported number of color planes (not 3|4)", 6);
    if (xsize <= 0 || ysize <= 0)
        return refuse("unsupported X|Y resolution", 3);
    // Needs 64 bits: 65535 x 65535 pixels of four 2-byte channels come to over 34 billion bytes.
    const std::int64_t verbatim = static_cast<std::int64_t>(bytes) * zsize * xsize * ysize;
    // Two 32-bit entries per row and channel: all the starts come first, then all the lengths.
    const std::int64_t tables = static_cast<std::int64_t>(ysize) * zsize * 8;
    std::int64_t dataSize = verbatim;
    if (storage == 1) {
        // The tables can be read only if they lie within the bytes at hand. For 1080 rows of three
        // channels they end at 512 + 25920 = 26432, inside the expected 32768; for 2160 rows they
        // end at 52352 and the estimate below takes over.
        if (kHeaderSize + tables < filled) {
            // The end of the last line the tables point at.
            const std::int64_t lines = static_cast<std::int64_t>(ysize) * zsize;
            std::int64_t end = kHeaderSize + tables;
            for (std::int64_t i = 0; i < lines; ++i) {
                // Starts count from the beginning of the file. The furthest end is kept because
                // the rows need not be stored in table order.
                const std::int64_t start = Be32(h + kHeaderSize + 4 * i);
                const std::int64_t length = Be32(h + kHeaderSize + 4 * (lines + i));
                if (start + length > end)
                    end = start + length;
            }
            // Counted from the end of the header, like the data ImportImage receives. A wild table
            // entry makes this huge and runs into the limit below.
            dataSize = end - kHeaderSize;
        } else {
            // An estimate with room for 2 x xsize + 1 elements per row and channel: a count and a
            // value for each sample, and a terminator. For 3840 x 2160 with three 1-byte channels
            // it is 51840 + 24889680 + 24883200 = 49824720 bytes.
            dataSize = tables + static_cast<std::int64_t>(xsize + 1) * bytes * ysize * zsize + verbatim;
        }
    }
    // A frame's data must fit the clip's int byte counts.
    if (dataSize > INT_MAX - 2 * 4096)
        return refuse("unsupported X|Y resolution", 3);
    mStorage = storage;
    mBytes = bytes;
    mChannels = zsize;
    mX = xsize;
    mY = ysize;
    mDataOffset = kHeaderSize;
    mLinePitch = xsize * bytes * zsize;
    mDataSize = static_cast<int>(dataSize);
    mBottomUp = true;
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekSgi::ImportImage(char* out, const char* in, int filled)
{
    // The size of out cannot be checked here: it must hold mX x mY x 4 samples of 16 bits,
    // 16588800 bytes for 1920 x 1080. The input starts after the 512-byte header.
    if (!out || !in || filled <= 0 || mX <= 0 || mY <= 0 || (mBytes != 1 && mBytes != 2) ||
        (mChannels != 3 && mChannels != 4)) {
        SGI_ERROR("OmekSgi::ImportImage - invalid parameters");
        return false;
    }
    auto* image = reinterpret_cast<std::uint16_t*>(out);
    const auto* data = reinterpret_cast<const unsigned char*>(in);
    return mStorage == 1 ? ImportRunLength(image, data, filled) : ImportVerbatim(image, data, filled);
}

bool OmekSgi::ImportVerbatim(std::uint16_t* out, const unsigned char* in, std::int64_t filled)
{
    const std::int64_t plane = static_cast<std::int64_t>(mY) * mX * mBytes;
    // Checked once for all planes, so the loops below need no bounds checks of their own.
    if (filled < plane * mChannels) {
        SGI_ERROR("OmekSgi::ImportImage - invalid parameters");
        return false;
    }
    const std::int64_t rowBytes = static_cast<std::int64_t>(mX) * mBytes;
    for (int r = 0; r < mY; ++r) {
        std::uint16_t* line = out + static_cast<std::int64_t>(r) * mX * 4;
        // Turns the rows over: with 4 x 3 pixels of one byte a plane is 12 bytes, and output row 0
        // comes from offset 8 in each plane, for k = 1 from 12 + 8 = 20.
        const std::int64_t source = static_cast<std::int64_t>(mY - 1 - r) * rowBytes;
        if (mBytes == 1) {
            const unsigned char* planes[4] = {};
            for (int k = 0; k < mChannels && k < 4; ++k)
                planes[k] = in + k * plane + source;
            // v x 257, as the run-length path widens: one image imports
            // the same whatever its storage.
            SgiInterleave8(planes, mChannels >= 4, line, mX);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            std::uint16_t* d = line + k;
            // Without a fourth plane the picture becomes fully opaque.
            if (k >= mChannels) {
                for (int x = 0; x < mX; ++x, d += 4)
                    *d = 0xFFFF;
                continue;
            }
            const unsigned char* s = in + k * plane + source;
            for (int x = 0; x < mX; ++x, d += 4, s += 2)
                *d = Be16(s);
        }
    }
    return true;
}

bool OmekSgi::ImportRunLength(std::uint16_t* out, const unsigned char* in, std::int64_t filled)
{
    const std::int64_t lines = static_cast<std::int64_t>(mY) * mChannels;
    const std::int64_t tables = lines * 8;
    // Both tables must be present, though only the starts are used; the decoders are bounded by
    // the end of the data, not by the stored lengths.
    if (filled < tables) {
        SGI_ERROR("OmekSgi::ImportImage - invalid parameters");
        return false;
    }
    std::vector<std::uint32_t> starts;
    try {
        starts.resize(static_cast<std::size_t>(lines));
    } catch (const std::bad_alloc&) {
        SGI_ERROR("OmekSgi::ImportImage - malloc() failed");
        return false;
    }
    for (std::int64_t i = 0; i < lines; ++i)
        starts[static_cast<std::size_t>(i)] = Be32(in + 4 * i);
    bool error = false;
    const int channels = mChannels < 4 ? mChannels : 4;
    // One-byte samples: each channel's row into a byte row, then the rows
    // interleaved; a row that does not decode whole takes the per-sample
    // path below, which leaves what it does not reach as it was.
    std::vector<unsigned char> bytes;
    if (mBytes == 1) {
        try {
            bytes.resize(static_cast<std::size_t>(mX) * 4);
        } catch (const std::bad_alloc&) {
            SGI_ERROR("OmekSgi::ImportImage - malloc() failed");
            return false;
        }
    }
    // Row by row, each row's channels together, so that an output row is
    // finished while it is in the cache (rows are independent of each other).
    for (int j = 0; j < mY; ++j) {
        // Row j counts from the bottom of the picture, so j = 0 fills the last output row.
        std::uint16_t* row = out + static_cast<std::int64_t>(mY - 1 - j) * mX * 4;
        if (mBytes == 1) {
            const unsigned char* planes[4] = {};
            bool whole = true;
            for (int c = 0; c < channels && whole; ++c) {
                // The table lists all rows of one channel before the next: with 1080 rows, row 5
                // of channel 1 is entry 1085. Taking off the header size turns the file offset
                // into one within the input.
                const std::int64_t at =
                    static_cast<std::int64_t>(starts[static_cast<std::size_t>(c) * mY + j]) - kHeaderSize;
                unsigned char* plane = bytes.data() + static_cast<std::size_t>(c) * mX;
                int written = 0;
                // The range tests come first, so the decoder is not called with a bad offset. A
                // failure here sets no error; the row is decoded again below, and that pass
                // decides.
                whole = at >= tables && at < filled &&
                        SgiRleDecodeBytes(in + at, filled - at, plane, mX, &written) && written == mX;
                planes[c] = plane;
            }
            if (whole) {
                SgiInterleave8(planes, channels == 4, row, mX);
                continue;
            }
        }
        for (int c = 0; c < channels; ++c) {
            const std::int64_t at = static_cast<std::int64_t>(starts[static_cast<std::size_t>(c) * mY + j]) - kHeaderSize;
            // Only this channel of this row is skipped; its samples keep what the output held
            // before.
            if (at < tables || at >= filled) {
                error = true;
                continue;
            }
            const bool whole = mBytes == 1 ? SgiRleDecodeRow8(in + at, filled - at, row + c, mX)
                                           : SgiRleDecodeRow16(in + at, filled - at, row + c, mX);
            if (!whole)
                error = true;
        }
        // Reached by 2-byte rows and by 1-byte rows that did not decode whole; the fast path has
        // already moved on to the next row.
        if (mChannels == 3) {
            std::uint16_t* a = row + 3;
            for (int i = 0; i < mX; ++i, a += 4)
                *a = 0xFFFF;
        }
    }
    // Reported after every row has been tried, so the output holds what could be decoded even when
    // the result is false.
    if (error) {
        SGI_ERROR("OmekSgi::ExportImage image data error");
        return false;
    }
    return true;
}

bool OmekSgi::ExportImage(char* out, int* written, const char* in)
{
    if (written)
        *written = 0;
    if (!out || !in || mX <= 0 || mY <= 0) {
        SGI_ERROR("OmekSgi::ExportImage - invalid parameters");
        return false;
    }
    const auto* image = reinterpret_cast<const std::uint16_t*>(in);
    // The sample size follows mPixel, which CreateHeader sets together with the header; out must
    // hold the mDataSize bytes computed there.
    const bool wide = mPixel == 36;
    const std::int64_t plane = static_cast<std::int64_t>(mX) * mY * (wide ? 2 : 1);
    for (int r = 0; r < mY; ++r) {
        const std::uint16_t* line = image + static_cast<std::int64_t>(r) * mX * 4;
        // The reverse of the import: with 4 x 3 pixels of 2 bytes, the top row of the third plane
        // goes to 2 x 24 + 16 = 64.
        const std::int64_t row = static_cast<std::int64_t>(mY - 1 - r) * mX * (wide ? 2 : 1);
        for (int k = 0; k < 3; ++k) {
            char* d = out + k * plane + row;
            const std::uint16_t* s = line + k;
            if (wide) {
                for (int x = 0; x < mX; ++x, s += 4, d += 2)
                    PutBe16(d, *s);
            } else {
                // The high byte undoes the widening of the import exactly: 0x80 became 0x80 x 257
                // = 0x8080 and goes out as 0x80.
                for (int x = 0; x < mX; ++x, s += 4)
                    *d++ = static_cast<char>(*s >> 8);
            }
        }
    }
    if (written)
        *written = static_cast<int>(plane * 3);
    return true;
}

bool OmekSgi::CreateHeader()
{
    if (mX <= 0 || mY <= 0) {
        SGI_ERROR("OmekSgi::CreateHeader - mX <= 0 || mY <= 0");
        return false;
    }
    // The header holds both sizes in 16-bit fields, where larger values would be cut off.
    if (mX > 65535 || mY > 65535) {
        SGI_ERROR("OmekSgi::CreateHeader - mX > 65535 || mY > 65535");
        return false;
    }
    mLittleEndian = false;
    // The default is 8 bits, and an option value other than 36 falls back to it.
    int pixel = 35;
    OmekOption("pixel", pixel, mOptions);
    mPixel = pixel == 36 ? 36 : 35;
    mBytes = pixel == 36 ? 2 : 1;
    mChannels = 3;
    mStorage = 0;
    // Clears what an earlier header left; fields not set below, such as the image name, stay zero.
    std::memset(mBuffer, 0, kHeaderSize);
    mBuffer[0] = 0x01;
    mBuffer[1] = static_cast<char>(0xDA);
    mBuffer[2] = 0;
    mBuffer[3] = static_cast<char>(mBytes);
    PutBe16(mBuffer + 4, 3);
    PutBe16(mBuffer + 6, static_cast<std::uint32_t>(mX));
    PutBe16(mBuffer + 8, static_cast<std::uint32_t>(mY));
    PutBe16(mBuffer + 10, 3);
    PutBe32(mBuffer + 12, 0);
    // The largest sample value, which has to agree with the sample size in byte 3.
    PutBe32(mBuffer + 16, mBytes == 2 ? 65535 : 255);
    mLinePitch = mBytes * mX * 3;
    mDataOffset = kHeaderSize;
    mBottomUp = true;
    // For 1920 x 1080 at 16 bits the pitch is 11520 and the size 12441600, the same total that
    // ExportImage reports as written.
    const std::int64_t size = static_cast<std::int64_t>(mY) * mLinePitch;
    if (size > INT_MAX - 2 * 4096) {
        SGI_ERROR("OmekSgi::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    mDataSize = static_cast<int>(size);
    return true;
}

bool OmekSgi::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        SGI_ERROR("OmekSgi::ExportHeader - invalid parameter(s)");
        return false;
    }
    *filled = kHeaderSize;
    // *filled is already set, so a caller whose buffer is too small still learns that 512 bytes
    // are needed.
    if (allocated < kHeaderSize) {
        SGI_ERROR("OmekSgi::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mBuffer, kHeaderSize);
    return true;
}

const OmekFormatModule& OmekSgiFormat()
{
    // Runs once, at the first call; the descriptor is constant from then on.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "sgi";
        m.typeKey = "SGI";
        m.create = OmekCreate<OmekSgi>;
        m.probeRank = 10;
        return m;
    }();
    return module;
}
