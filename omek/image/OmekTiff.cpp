/*
 * Reads the first directory of uncompressed, chunky TIFF files and prepares a fixed 4096-byte
 * header for writing them. AnalyzeHeader makes sure there is a file cache, and Analyze fetches the
 * directory through it, collects the tags and only then checks them against each other and sets
 * the clip's picture fields. CreateHeader builds header and directory in mBuffer from the pixel
 * option and the clip's size, and ExportHeader copies them out, so it has to run after
 * CreateHeader. The table kPixels ties both directions together, and the model text is a setting
 * shared by all clips.
 */
#include "omek/image/OmekTiff.h"

#include "omek/image/OmekGfl.h"
#include "omek/image/OmekImageLog.h"
#include "omek/io/OmekFileCache.h"
#include "qemcore/OmekOption.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#define TIFF_ERROR(text) OMEK_IMAGE_ERROR(OMEK_TIFF_SOURCE, text)

namespace {

constexpr int kHeaderSize = 4096;
constexpr int kShort = 3;
constexpr int kLong = 4;
constexpr int kRational = 5;
// Where the written header keeps its XResolution and YResolution values:
// behind the directory of at most 17 entries (52 + 17 * 12 + 4 = 260).
constexpr int kResolutionAt = 264;

// "[TIFF-FILEFORMAT]": written only while the configuration files are read.
char gModelText[100] = "QEM Moravent";

// bits counts one sample, samples is the number per pixel, and littleEndian is the byte order
// CreateHeader writes for the type.
struct PixelRow {
    int pixel, bits, samples;
    bool littleEndian;
};

// The writable types in the order SupportedPixelTypes lists them.
const PixelRow kPixels[] = {
    { 10, 8, 3, true },   { 11, 8, 4, true },   { 29, 12, 3, false },  { 30, 12, 4, false },
    { 26, 16, 3, false }, { 25, 16, 3, true },  { 7, 16, 4, false },   { 6, 16, 4, true },
    { 31, 8, 1, true },   { 32, 12, 1, false }, { 33, 16, 1, false },  { 34, 16, 1, true },
    { 108, 32, 3, false }, { 109, 32, 3, true }, { 144, 32, 4, false }, { 145, 32, 4, true },
};

const PixelRow* FindPixel(int pixel)
{
    // Null for a type that is not in the table; CreateHeader refuses those.
    for (const PixelRow& row : kPixels)
        if (row.pixel == pixel)
            return &row;
    return nullptr;
}

// Byte order decides only from 16 bits on: 16 bits with 3 samples give 26 for big-endian and 25
// for little-endian files. The 8-bit and 12-bit types have one row each, so 8 bits with 3 samples
// give 10 either way. A result of 0 means no match.
int PixelOf(int bits, int samples, bool littleEndian)
{
    for (const PixelRow& row : kPixels)
        if (row.bits == bits && row.samples == samples && (bits < 16 || row.littleEndian == littleEndian))
            return row.pixel;
    return 0;
}

}  // namespace

OmekTiff::OmekTiff()
{
    std::memset(mBuffer, 0, sizeof mBuffer);
}

OmekTiff::~OmekTiff() = default;

bool OmekTiff::SupportedPixelTypes(const int** list, int* count)
{
    // Must list the same types as kPixels, since CreateHeader accepts exactly those.
    static const int types[] = { 10, 11, 29, 30, 26, 25, 7, 6, 31, 32, 33, 34, 108, 109, 144, 145 };
    if (list)
        *list = types;
    if (count)
        *count = 16;
    return true;
}

bool OmekTiff::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    if (fileOffset != 0 || !header || filled < 8) {
        TIFF_ERROR("OmekTiff::AnalyzeHeader - fileOffset != 0 || filled < 8");
        // The first verdict stands: once decided is set, later failures leave the bits alone.
        if (!mErrorBits.decided) {
            mErrorBits.bits |= 0x01;
            mErrorBits.decided = true;
        }
        return false;
    }
    if (cache)
        return Analyze(header, filled, cache);
    // Without the caller's cache the directory is looked up in the header bytes.
    OmekFileCache own(const_cast<char*>(header), 0, filled, 8);
    return Analyze(header, filled, &own);
}

// Expects at least 8 header bytes and a cache, which AnalyzeHeader ensures. Tags are collected
// first and judged together after the loop, because one tag's meaning depends on others and absent
// ones keep their defaults. Size and offset fields may already be changed when it returns false.
bool OmekTiff::Analyze(const char* header, int filled, OmekFileCache* cache)
{
    auto setBits = [this](std::uint32_t bits) {
        if (!mErrorBits.decided) {
            mErrorBits.bits |= bits;
            mErrorBits.decided = true;
        }
    };
    // Two ways to fail: message also hands a text and a kind to SetErrorMessage, while fail below
    // only logs. Both return false, so that callers can return their result directly.
    auto message = [this](const char* text, int kind) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - %s", text);
        SetErrorMessage(text, kind);
        return false;
    };
    auto fail = [](const char* text) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - %s", text);
        return false;
    };
    // The byte order must be known before the first Get16 or Get32, which take no such argument.
    if (header[0] == 'M' && header[1] == 'M') {
        mLittleEndian = false;
    } else if (header[0] == 'I' && header[1] == 'I') {
        mLittleEndian = true;
    } else {
        return message("invalid header", 4);
    }
    if (Get16(header + 2) != 42)
        return message("invalid header", 4);
    const std::int64_t directory = Get32(header + 4);
    // An offset below 8 would put the directory inside the 8-byte file header.
    if (directory < 8)
        return message("invalid header", 3);

    // Copies n bytes at offset of the file through the cache.
    auto fetch = [&](std::int64_t offset, std::int64_t n, std::vector<unsigned char>& out, const char* what) {
        char* p = nullptr;
        int available = 0;
        if (n <= 0 || n > INT_MAX - 8192 || !cache->Map(&p, this, offset, static_cast<int>(n), static_cast<int>(n),
                                                        &available) ||
            available < n) {
            // A mapping can exist and still be too short; it has to be released on this path as
            // well.
            if (p)
                cache->Unmap(&p, offset, static_cast<int>(n));
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - p_cache->Map() failed (TIFF: filled = %d, "
                                                "%s = %lld)",
                               filled, what, static_cast<long long>(offset));
            setBits(0x01);
            return false;
        }
        // The bytes are copied so that the mapping can be released at once; the caller's vector
        // stays valid across later fetches.
        out.assign(p, p + n);
        cache->Unmap(&p, offset, static_cast<int>(n));
        return true;
    };

    std::vector<unsigned char> bytes;
    if (!fetch(directory, 2, bytes, "ifd_offset"))
        return false;
    // The entry count is fetched alone first, as it decides how much to read next: 2 bytes for the
    // count, 12 per entry and 4 for the offset of the next directory. For 16 entries that makes
    // 198 bytes.
    const int entries = Get16(bytes.data());
    std::vector<unsigned char> dir;
    if (!fetch(directory, static_cast<std::int64_t>(entries) * 12 + 6, dir, "ifd_offset"))
        return false;

    // Defaults before the directory is read.
    int bits = 8, samples = 3, photometric = 2, sampleFormat = 1;
    // Stays at -1 if tag 278 is absent; the flipped case below, which needs exactly 1, then
    // refuses the file.
    std::int64_t rowsPerStrip = -1;  // unlimited
    mDataOffset = -1;
    mX = 0;
    mY = 0;
    bool bottomUp = false;
    std::vector<std::int64_t> strips;

    // A count-1 SHORT or LONG value; other types read as -1.
    auto scalar = [this](const unsigned char* e) -> std::int64_t {
        // A SHORT occupies the first two bytes of the 4-byte value field in either byte order, so
        // it must not be read with Get32 in a big-endian file.
        const int type = Get16(e + 2);
        if (type == kShort)
            return Get16(e + 8);
        if (type == kLong)
            return Get32(e + 8);
        return -1;
    };
    // An array of equal SHORT values (BitsPerSample, SampleFormat).
    auto equalShorts = [&](const unsigned char* e, int& value, const char* what, const char* inconsistent) {
        if (Get16(e + 2) != kShort)
            return fail("wrong type");
        const std::uint32_t count = Get32(e + 4);
        // A single value sits in the entry itself. Three or more need at least 6 bytes, too many
        // for the 4-byte field, so the entry holds their file offset instead. A count of 0 or 2 is
        // refused.
        if (count == 1) {
            value = Get16(e + 8);
            return true;
        }
        if (count < 3 || count > 65535)
            return fail("count != 1");
        const std::int64_t at = Get32(e + 8);
        if (at < 8) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - TIFF: filled = %d, %s = %lld ?!", filled,
                               what, static_cast<long long>(at));
            return false;
        }
        std::vector<unsigned char> values;
        if (!fetch(at, 2LL * count, values, what))
            return false;
        value = Get16(values.data());
        // The clip has one depth for all samples, so 8, 8, 8 passes with value 8, while 5, 6, 5 is
        // refused.
        for (std::uint32_t i = 1; i < count; ++i)
            if (Get16(values.data() + 2 * i) != value)
                return fail(inconsistent);
        return true;
    };

    // Entry i starts behind the 2-byte count, at 2 + 12 * i. Unknown tags are skipped, and if a
    // tag is repeated, the last one wins.
    for (int i = 0; i < entries; ++i) {
        const unsigned char* e = dir.data() + 2 + 12 * i;
        const int tag = Get16(e);
        const std::uint32_t count = Get32(e + 4);
        // Set by the tags that must hold exactly one value; the count is tested after the switch.
        // The array tags 258, 273 and 339 check their own counts.
        bool countOne = false;
        switch (tag) {
        case 256:
        case 257: {
            const std::int64_t v = scalar(e);
            if (v < 0)
                return fail("wrong type");
            (tag == 256 ? mX : mY) = static_cast<int>(v);
            countOne = true;
            break;
        }
        case 258:
            if (!equalShorts(e, bits, "bits_offset", "inconsistent number of bits per sample"))
                return false;
            break;
        case 259:
            // An unexpected value type reads as -1 and is refused here too.
            if (scalar(e) != 1)
                return message("unsupported compression (not uncompressed)", 6);
            countOne = true;
            break;
        case 262:
            photometric = static_cast<int>(scalar(e));
            if (photometric < 0)
                return fail("wrong type");
            countOne = true;
            break;
        case 273: {
            // Only LONG offsets are accepted, which is why the array below is read in steps of 4
            // bytes. The limit on the count bounds the memory a file can ask for at 4000000 bytes
            // for the values.
            if (Get16(e + 2) != kLong)
                return fail("wrong type");
            if (count == 0 || count > 1000000)
                return fail("count != 1");
            if (count == 1) {
                strips.assign(1, Get32(e + 8));
                break;
            }
            const std::int64_t at = Get32(e + 8);
            if (at < 8) {
                GlobalOmekLog.Logf(OmekLogError, __LINE__,
                                   OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - TIFF: filled = %d, strips_offset = %lld ?!",
                                   filled, static_cast<long long>(at));
                return false;
            }
            std::vector<unsigned char> values;
            if (!fetch(at, 4LL * count, values, "strips_offset"))
                return false;
            strips.resize(count);
            for (std::uint32_t k = 0; k < count; ++k)
                strips[k] = Get32(values.data() + 4 * k);
            break;
        }
        case 274: {
            const std::int64_t v = scalar(e);
            // 1 stores the top row first, 4 the bottom row first, both from left to right. With
            // other values the row order stays as it was and a message is recorded.
            if (v == 1) {
                bottomUp = false;
            } else if (v == 4) {
                bottomUp = true;
            } else {
                GlobalOmekLog.Log(OmekLogError, __LINE__,
                                  OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - unsupported orientation (not left-to-right)");
                SetErrorMessage("unsupported orientation (not left-to-right)", 6);
            }
            countOne = true;
            break;
        }
        case 277:
            samples = static_cast<int>(scalar(e));
            if (samples != 1 && samples != 3 && samples != 4)
                return message("unsupported number of samples per pixel (not 1|3|4)", 6);
            countOne = true;
            break;
        case 278:
            rowsPerStrip = scalar(e);
            if (rowsPerStrip < 0)
                return fail("wrong type");
            countOne = true;
            break;
        case 284:
            if (scalar(e) != 1)
                return message("unsupported planar configuration (not chunky)", 6);
            countOne = true;
            break;
        case 339:
            if (!equalShorts(e, sampleFormat, "sample_format_offset", "inconsistent sample format"))
                return false;
            break;
        default: break;
        }
        if (countOne && count != 1)
            return fail("count != 1");
    }

    bool flipped = false;
    if (!strips.empty()) {
        mDataOffset = strips[0];
        bool ascending = true, descending = true;
        // Equal neighbours count as neither ascending nor descending. A single strip skips the
        // loop and passes as ascending.
        for (std::size_t k = 1; k < strips.size(); ++k) {
            ascending = ascending && strips[k] > strips[k - 1];
            descending = descending && strips[k] < strips[k - 1];
        }
        if (!ascending) {
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - unsupported strip offsets (not monotonous)");
            SetErrorMessage("unsupported strip offsets (not monotonous)", 6);
            // Offsets 3000, 2000, 1000 describe a picture stored backwards: the last strip lies
            // first in the file, so the data starts at 1000. An order that is neither rising nor
            // falling is refused.
            if (!descending)
                return false;
            flipped = true;
            mDataOffset = strips.back();
            GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - assuming flipped storage");
        }
        if (mDataOffset < 8)
            return fail("mDataOffset < 8");
    }
    if (flipped) {
        // Reversing the strips reverses the rows only if each strip holds one row. With more, the
        // rows inside a strip would still run forwards.
        if (rowsPerStrip != 1)
            return message("unsupported number of rows per strip for flipped image (not 1)", 6);
        // Toggled and not set, because the orientation tag may already have asked for bottom up;
        // both together give top down.
        bottomUp = !bottomUp;
    }
    const std::int64_t next = Get32(dir.data() + 2 + 12 * entries);
    if (next != 0)
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - further image file directories ignored");

    if (mX <= 0 || mY <= 0)
        return message("unsupported X|Y resolution", 3);
    // Also catches a directory without strip offsets, where mDataOffset is still -1.
    if (mDataOffset < 8) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - mDataOffset < 8");
        setBits(0x20);
        return false;
    }
    // The default of 2 means that a one-sample file has to carry tag 262 with value 1 to pass.
    if (samples == 1 && photometric != 1)
        return message("unsupported photometric interpretation (not BlackIsZero for Luma format)", 6);
    if (samples != 1 && photometric != 2)
        return message("unsupported photometric interpretation (not RGB for RGB format)", 6);
    // 32-bit samples are accepted as floating point only (format 3) and with three or four
    // samples; kPixels has no 32-bit type with one.
    if (bits == 32) {
        if (sampleFormat != 3)
            return message("unsupported sample format for 32 bits per sample (not IEEE)", 6);
        if (samples == 1)
            return message("unsupported number of components for 32 bits per sample (not RGB|RGBA)", 6);
    } else if (bits != 8 && bits != 12 && bits != 16) {
        return message("unsupported bits per sample (not 8|12|16|32)", 6);
    }
    // Rows are rounded up to whole bytes: 1921 pixels of one 12-bit sample are 23052 bits, which
    // gives 2882 bytes. The test below checks the pitch on its own first, which keeps the product
    // with mY within 64 bits.
    const std::int64_t pitch = (static_cast<std::int64_t>(mX) * samples * bits + 7) / 8;
    // A frame's data must fit the clip's int byte counts.
    if (pitch > INT_MAX || pitch * mY > INT_MAX - 2 * 4096 || mDataOffset > INT_MAX - 2 * 4096)
        return message("unsupported X|Y resolution", 3);
    // The checks above leave only combinations that kPixels contains, so this does not come out as
    // 0.
    mPixel = PixelOf(bits, samples, mLittleEndian);
    mBottomUp = bottomUp;
    mLinePitch = static_cast<int>(pitch);
    mDataSize = static_cast<int>(pitch * mY);
    // A file that ends inside its picture (a write cut short by a full
    // disk) holds no picture: its bytes are not handed out as one.
    std::uint64_t length = 0;
    // Needs an open, real file whose length can be asked. For 1920 x 1080 at 3 x 8 bits and a data
    // offset of 4096, the file must have at least 6224896 bytes.
    if (mIsOpen && !mIsVirtual && Length(&length) &&
        length < static_cast<std::uint64_t>(mDataOffset) + static_cast<std::uint64_t>(mDataSize)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_TIFF_SOURCE "OmekTiff::AnalyzeHeader - %llu bytes in the file, its picture ends at %lld",
                           static_cast<unsigned long long>(length), static_cast<long long>(mDataOffset) + mDataSize);
        return message("the file ends inside its picture", 3);
    }
    // Success is recorded only if nothing has been decided before.
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekTiff::CreateHeader()
{
    // Width and height are written as SHORT values, hence the limit of 65535.
    if (mX <= 0 || mY <= 0 || mX > 65535 || mY > 65535) {
        TIFF_ERROR("OmekTiff::CreateHeader - illegal image resolution");
        return false;
    }
    int pixel = 10;
    OmekOption("pixel", pixel, mOptions);
    const PixelRow* row = FindPixel(pixel);
    if (!row) {
        TIFF_ERROR("OmekTiff::CreateHeader - unsupported mPixel");
        return false;
    }
    const std::int64_t pitch = (static_cast<std::int64_t>(row->samples) * mX * row->bits + 7) / 8;
    if (pitch * mY > INT_MAX - 2 * 4096) {
        TIFF_ERROR("OmekTiff::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    // The clip fields are set only after all checks have passed, so a refused call leaves them as
    // they were.
    mPixel = pixel;
    mBottomUp = false;
    mDataOffset = kHeaderSize;
    mLinePitch = static_cast<int>(pitch);
    mDataSize = static_cast<int>(pitch * mY);
    // Must come before the Put16 and Put32 calls below, which write in the clip's byte order.
    mLittleEndian = row->littleEndian;

    char* h = mBuffer;
    std::memset(h, 0, kHeaderSize);
    h[0] = h[1] = mLittleEndian ? 'I' : 'M';
    Put16(h + 2, 42);
    Put32(h + 4, 50);
    // At most 31 characters, so with its zero byte the text ends before offset 40, where the
    // sample depths begin.
    const std::size_t modelLength = strnlen(gModelText, 31);
    std::memcpy(h + 8, gModelText, modelLength);
    // Up to four SHORT values at 40 to 47, in front of the directory at 50.
    for (int k = 0; k < row->samples; ++k)
        Put16(h + 40 + 2 * k, static_cast<std::uint16_t>(row->bits));
    const bool alpha = row->samples == 4;
    Put16(h + 50, alpha ? 17 : 16);
    char* e = h + 52;
    auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
        Put16(e, static_cast<std::uint16_t>(tag));
        Put16(e + 2, static_cast<std::uint16_t>(type));
        Put32(e + 4, count);
        // A single SHORT goes into the first two bytes of the value field, where readers expect
        // it. With Put32 a big-endian file would show 0 there.
        if (type == kShort && count == 1)
            Put16(e + 8, static_cast<std::uint16_t>(value));
        else
            Put32(e + 8, value);
        e += 12;
    };
    // TIFF wants the entries in ascending tag order, so a new one has to go in at its place. Then
    // the count at offset 50, now 16 or 17 with alpha, and the room before kResolutionAt must be
    // adjusted as well.
    entry(256, kShort, 1, static_cast<std::uint32_t>(mX));
    entry(257, kShort, 1, static_cast<std::uint32_t>(mY));
    if (row->samples == 1)
        entry(258, kShort, 1, static_cast<std::uint32_t>(row->bits));
    else
        entry(258, kShort, static_cast<std::uint32_t>(row->samples), 40);
    entry(259, kShort, 1, 1);
    entry(262, kShort, 1, row->samples == 1 ? 1 : 2);
    // The whole picture is a single strip behind the 4096 header bytes, so tag 278 names all rows
    // and tag 279 the complete data size.
    entry(273, kLong, 1, kHeaderSize);
    entry(274, kShort, 1, 1);
    entry(277, kShort, 1, static_cast<std::uint32_t>(row->samples));
    entry(278, kShort, 1, static_cast<std::uint32_t>(mY));
    entry(279, kLong, 1, static_cast<std::uint32_t>(mDataSize));
    // 72 pixels per inch, as baseline readers assume for a clip that names
    // no density; the two RATIONALs sit behind the directory.
    entry(282, kRational, 1, kResolutionAt);
    entry(283, kRational, 1, kResolutionAt + 8);
    entry(284, kShort, 1, 1);
    entry(296, kShort, 1, 2);
    // The count includes the closing zero byte. As the text starts with "QEM ", it takes at least
    // 5 bytes and so belongs at an offset, not in the value field.
    entry(305, 2, static_cast<std::uint32_t>(modelLength + 1), 8);
    if (alpha)
        entry(338, kShort, 1, 0);
    entry(339, kShort, 1, row->bits == 32 ? 3 : 1);
    // A next-directory offset of 0 ends the chain. It lies at 244 with 16 entries and at 256 with
    // 17, in front of the resolution values at 264.
    Put32(e, 0);
    for (int at : {kResolutionAt, kResolutionAt + 8}) {
        Put32(h + at, 72);
        Put32(h + at + 4, 1);
    }
    return true;
}

bool OmekTiff::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        TIFF_ERROR("OmekTiff::ExportHeader - invalid parameter(s)");
        return false;
    }
    if (mDataOffset < 0 || mDataOffset > INT_MAX) {
        TIFF_ERROR("OmekTiff::ExportHeader - mDataOffset < 0");
        return false;
    }
    *filled = static_cast<int>(mDataOffset);
    // *filled is already set, so a caller with too small a buffer learns the size it needs.
    if (allocated < *filled) {
        TIFF_ERROR("OmekTiff::ExportHeader - allocated < rFilled");
        return false;
    }
    // The header buffer holds 4096 bytes; a data offset beyond them (after
    // analysing another file) is filled with zeros.
    const int copied = *filled < kHeaderSize ? *filled : kHeaderSize;
    std::memcpy(out, mBuffer, static_cast<std::size_t>(copied));
    if (*filled > copied)
        std::memset(out + copied, 0, static_cast<std::size_t>(*filled - copied));
    return true;
}

bool OmekTiff::ConfigSection(OmekConfigContext* context, const char* head)
{
    // Passes ConfigLine on as the handler for the lines of this section.
    return OmekConfigClaimSection(context, head, "[TIFF-FILEFORMAT]", &OmekTiff::ConfigLine,
                                  OMEK_TIFF_SOURCE "OmekTiff::ConfigSection - !pLine");
}

bool OmekTiff::ConfigLine(const char* line)
{
    if (line && std::strncmp(line, "model=", 6) == 0) {
        // "QEM ", up to 95 characters and the zero byte fill the 100-byte buffer exactly; longer
        // names are cut. CreateHeader later uses only the first 31 characters.
        std::snprintf(gModelText, sizeof gModelText, "QEM %.95s", line + 6);
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_TIFF_SOURCE "OmekTiff::ConfigLine");
}

void OmekTiff::ResetSettings()
{
    // Has to repeat the text gModelText is initialised with, or a reset would differ from a fresh
    // start.
    std::snprintf(gModelText, sizeof gModelText, "%s", "QEM Moravent");
}

const char* OmekTiff::ModelText()
{
    // Points to the shared buffer, so the text changes under the caller when a model line is read
    // or the settings are reset.
    return gModelText;
}

const OmekFormatModule& OmekTiffFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "tiff";
        m.typeKey = "TIFF";
        m.create = OmekCreate<OmekTiff>;
        m.configSection = &OmekTiff::ConfigSection;
        m.resetSettings = &OmekTiff::ResetSettings;
        m.probeRank = 9;
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            // Evaluated at each automatic opening, so the current value of the setting decides
            // whether the GFL type takes over.
            if (OmekGfl::sOpenTiff)
                step.Become("GFL", "OmekIo::AutoOpen - new (std::nothrow) OmekGfl failed");
        };
        return m;
    }();
    return module;
}
