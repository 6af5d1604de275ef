/*
 * Recognises JFIF and EXIF stills, fills a clip's geometry from them and decodes them to 16-bit
 * RGBA or 8-bit RGB through libjpeg. Header analysis and both decodes feed libjpeg the same way: a
 * JpegSourceReader pulls consecutive chunks through a ChunkReader, which maps them from a file
 * cache and holds one at a time. Analysis also passes a size callback that writes the dimensions
 * into the clip, while the decodes take width and height from their caller. Asking for the format
 * descriptor the first time also installs the decoder in the still codec hooks.
 */
#include "omek/image/OmekJpeg.h"

#include "omek/image/OmekImageLog.h"
#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekLibJpeg.h"
#include "omek/io/OmekStillCodecs.h"

#include <climits>
#include <cstring>

#define JPEG_ERROR(text) OMEK_IMAGE_ERROR(OMEK_JPEG_SOURCE, text)

namespace {

// How libjpeg reads a file: chunks mapped one after the other through a
// file cache; the chunk mapped before is released when the next is asked
// for, and the last one when the reader goes.
class ChunkReader {
public:
    // Both pointers are borrowed and the cache must outlive the reader, because the destructor
    // still unmaps through it. The clip is only handed on to the cache and is null when the whole
    // file is already in memory.
    ChunkReader(OmekFileCache* cache, OmekIo* clip) : mCache(cache), mClip(clip) {}
    ~ChunkReader() { Release(); }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The plain function that JpegSourceReader can hold; state is the ChunkReader whose address
    // was stored beside it.
    static int Next(void* state, const unsigned char** out, int requested) noexcept
    {
        return static_cast<ChunkReader*>(state)->Map(out, requested);
    }

private:
    // Returns the number of bytes at *out, or 0 with *out null at the end of the data or on a
    // failed mapping. The pointer holds only until the next call, which unmaps it.
    int Map(const unsigned char** out, int requested)
    {
        *out = nullptr;
        // Must come before the mapping: Release is what moves mNext past the previous chunk, so
        // without it the same bytes would be delivered again.
        Release();
        if (requested <= 0)
            return 0;
        char* p = nullptr;
        int available = 0;
        if (!mCache->Map(&p, mClip, mNext, 1, requested, &available) || !p || available <= 0) {
            if (p)
                mCache->Unmap(&p, mNext, 1);
            return 0;
        }
        mMapped = p;
        mMappedAt = mNext;
        // The cache may offer more than was asked for. With 4096 requested and 10000 available,
        // 4096 is returned and the next chunk starts 4096 further on, so no byte is skipped.
        mMappedSize = available < requested ? available : requested;
        *out = reinterpret_cast<const unsigned char*>(p);
        return mMappedSize;
    }

    // Does nothing when no chunk is held, so the destructor may call it after a failed or final
    // Map.
    void Release()
    {
        if (!mMapped)
            return;
        mCache->Unmap(&mMapped, mMappedAt, 1);
        mMapped = nullptr;
        mNext += mMappedSize;
        mMappedSize = 0;
    }

    OmekFileCache* mCache;
    OmekIo* mClip;
    // File offset of the next chunk. It stays at the held chunk's start until that is released,
    // while mMappedAt keeps the offset that Unmap needs.
    std::int64_t mNext = 0;
    std::int64_t mMappedAt = 0;
    char* mMapped = nullptr;
    int mMappedSize = 0;
};

// Runs while AnalyzeHeader is reading the header; clip is the OmekJpeg under analysis, so its mX
// and mY are set from inside libjpeg's read.
void SizeCallback(void* clip, int width, int height)
{
    static_cast<OmekIo*>(clip)->mX = width;
    static_cast<OmekIo*>(clip)->mY = height;
}

}  // namespace

OmekJpeg::OmekJpeg()
{
    std::memset(mBuffer, 0, sizeof mBuffer);
}

bool OmekJpeg::SupportedPixelTypes(const int** list, int* count)
{
    // Static because the caller receives a pointer to the array itself.
    static const int types[] = { 48 };
    if (list)
        *list = types;
    if (count)
        *count = 1;
    return true;
}

bool OmekJpeg::HoldsWholeStill(const char* bytes, int filled)
{
    // Segments after SOI, each scan's coded data up to the next marker
    // (stuffed FF 00, restarts and fill bytes belong to the data), until EOI.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Starts behind the two SOI bytes, which are taken for granted here. Since segments are
    // skipped by their length, an EOI inside one, such as that of an embedded thumbnail, does not
    // end the walk.
    std::int64_t at = 2;
    while (at + 1 < filled) {
        if (b[at] != 0xFF) {
            // Coded data of the scan before.
            const void* mark = std::memchr(b + at, 0xFF, std::size_t(filled - at));
            if (!mark)
                break;
            at = static_cast<const unsigned char*>(mark) - b;
            continue;
        }
        const unsigned marker = b[at + 1];
        if (marker == 0xD9)
            return true;
        // These carry no length field. A fill FF advances by one byte, as the following FF may
        // itself begin a marker; stuffed zeros, TEM and restarts advance by two.
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (at + 3 >= filled)
            break;
        // The length counts its own two bytes but not the marker: FF E0 00 10 advances by 2 + 16 =
        // 18. A length reaching beyond filled ends the loop and the still counts as incomplete.
        at += 2 + ((std::int64_t(b[at + 2]) << 8) | b[at + 3]);
    }
    JPEG_ERROR("OmekJpeg::HoldsWholeStill - the file ends before its EOI marker");
    return false;
}

bool OmekJpeg::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    // The first outcome recorded wins; later bits are dropped once decided is set.
    auto setBits = [this](std::uint32_t bits) {
        if (!mErrorBits.decided) {
            mErrorBits.bits |= bits;
            mErrorBits.decided = true;
        }
    };
    if (fileOffset != 0) {
        JPEG_ERROR("OmekJpeg::AnalyzeHeader - fileOffset != 0");
        setBits(0x01);
        return false;
    }
    // The fixed-offset reads below go up to h[17], the low byte of the vertical density.
    if (!header || filled < 20) {
        JPEG_ERROR("OmekJpeg::AnalyzeHeader - filled < 20");
        setBits(0x01);
        return false;
    }
    auto refuse = [this](const char* text, int kind) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_JPEG_SOURCE "OmekJpeg::AnalyzeHeader - %s", text);
        SetErrorMessage(text, kind);
        return false;
    };
    mLittleEndian = false;
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    // The third FF belongs to the first segment's marker, which must directly follow SOI. The
    // five-byte compares below include the identifier's terminating zero.
    const bool soi = h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF;
    const bool jfif = soi && h[3] == 0xE0 && std::memcmp(h + 6, "JFIF", 5) == 0;
    const bool exif = soi && h[3] == 0xE1 && std::memcmp(h + 6, "Exif", 5) == 0;
    if (!jfif && !exif)
        return refuse("invalid header (not JFIF|EXIF)", 4);
    if (jfif) {
        if (Get16(h + 4) < 16)
            return refuse("invalid header (APP0 segment too short)", 3);
        if (h[11] != 1)
            return refuse("invalid header (not JFIF version 1.x)", 3);
        // For dots per inch or centimetre the pixel shape is the inverse of the density: 144
        // across by 72 down gives 72:144, a pixel half as wide as high. With other units the two
        // values are taken as they stand, and a zero density leaves 0:0.
        const int units = h[13];
        const int xDensity = Get16(h + 14);
        const int yDensity = Get16(h + 16);
        if (xDensity < 1 || yDensity < 1) {
            mAspectX = mAspectY = 0;
        } else if (units == 1 || units == 2) {
            mAspectX = yDensity;
            mAspectY = xDensity;
        } else {
            mAspectX = xDensity;
            mAspectY = yDensity;
        }
    }
    // libjpeg reads through the caller's cache (and so past the header
    // bytes), else through a cache over the header bytes.
    OmekFileCache own(const_cast<char*>(header), 0, filled, 8);
    // Declared after own so that it is destroyed first and can still unmap from it.
    ChunkReader chunks(cache ? cache : &own, this);
    JpegSourceReader reader{};
    reader.chunk = &ChunkReader::Next;
    reader.state = &chunks;
    reader.size = &SizeCallback;
    reader.clip = this;
    // Cleared so that dimensions from an earlier analysis cannot pass the check after the read.
    mX = mY = 0;
    if (!JpegReadHeader(&reader)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_JPEG_SOURCE "OmekJpeg::AnalyzeHeader - libjpeg: %s",
                           reader.message);
        return refuse("unsupported header", 2);
    }
    mDataOffset = 0;
    if (mX <= 0 || mY <= 0)
        return refuse("unsupported X|Y resolution", 3);
    mPixel = 48;
    mVariableFrameSize = true;
    mLinePitch = GetLinePitch(48, mX);
    if (mLinePitch <= 0) {
        JPEG_ERROR("OmekJpeg::AnalyzeHeader - mLinePitch <= 0");
        setBits(0x01);
        return false;
    }
    // The bound of the file and the decoded image must fit int byte counts.
    if (static_cast<std::int64_t>(mX) * mY * 8 > INT_MAX - 2 * 4096)
        return refuse("unsupported X|Y resolution", 3);
    // The preceding limit counts 8 bytes per decoded pixel: 16384 x 16384 would need 2147483648
    // bytes and is refused.
    mDataSize = mLinePitch * mY;
    mBottomUp = false;
    mRange = 1;
    mMatrix = 601;
    mFields = OmekFieldsProgressive;
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekJpeg::CreateHeader()
{
    JPEG_ERROR("OmekJpeg::CreateHeader - not implemented yet");
    return false;
}

bool OmekJpeg::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        JPEG_ERROR("OmekJpeg::ExportHeader - invalid parameter(s)");
        return false;
    }
    *filled = 512;
    // The needed size is already stored in *filled, so a caller with too small a buffer learns it
    // from the failed call.
    if (allocated < 512) {
        JPEG_ERROR("OmekJpeg::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mBuffer, 512);
    return true;
}

namespace {

// Either decode of the JPEG file at data; what libjpeg says goes to the log
// under member.
template <class Decode>
bool DecodeJpeg(const char* member, const char* data, int size, Decode decode)
{
    // The order of declaration matters: chunks goes first at the end of the scope and unmaps its
    // last chunk while the cache still exists.
    OmekFileCache cache(const_cast<char*>(data), 0, size, 8);
    ChunkReader chunks(&cache, nullptr);
    // Value-initialised, so the size callback and clip stay null.
    JpegSourceReader reader{};
    reader.chunk = &ChunkReader::Next;
    reader.state = &chunks;
    const bool ok = decode(&reader) != 0;
    // A message after a successful decode is only traced, not reported as an error.
    if (!ok)
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_JPEG_SOURCE "%s - libjpeg: %s", member, reader.message);
    else if (reader.message[0])
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_JPEG_SOURCE "%s - libjpeg: %s", member, reader.message);
    return ok;
}

}  // namespace

// Needs 8 output bytes per pixel, computed in 64 bits: 1920 x 1080 takes 16588800.
bool OmekJpeg::Import(char* out, int outSize, const char* data, int size, int width, int height)
{
    if (!out || !data || size <= 0 || width <= 0 || height <= 0 ||
        outSize < static_cast<std::int64_t>(width) * height * 8) {
        JPEG_ERROR("OmekIo::ImportJpeg - unsupported parameter(s)");
        return false;
    }
    return DecodeJpeg("OmekIo::ImportJpeg", data, size, [&](JpegSourceReader* reader) {
        return JpegDecode(reader, reinterpret_cast<unsigned short*>(out), width, height);
    });
}

// Needs only 3 bytes per pixel, 6220800 for 1920 x 1080.
bool OmekJpeg::ImportAtFileDepth(char* out, int outSize, const char* data, int size, int width, int height)
{
    if (!out || !data || size <= 0 || width <= 0 || height <= 0 ||
        outSize < static_cast<std::int64_t>(width) * height * 3) {
        JPEG_ERROR("OmekJpeg::ImportAtFileDepth - unsupported parameter(s)");
        return false;
    }
    return DecodeJpeg("OmekJpeg::ImportAtFileDepth", data, size, [&](JpegSourceReader* reader) {
        return JpegDecodeRgb8(reader, reinterpret_cast<unsigned char*>(out), width, height);
    });
}

void OmekJpegInstallCodec()
{
    // The unnamed arguments are ignored, the row order flag among them; the decode depends only on
    // the buffers and the dimensions.
    OmekStillCodecHooks().importJpeg = [](char* out, int outSize, const char* in, int inSize, int, int width,
                                          int height, bool, int) {
        return OmekJpeg::Import(out, outSize, in, inSize, width, height);
    };
}

const OmekFormatModule& OmekJpegFormat()
{
    // Built once, on the first call, so the hook is also installed only then.
    static const OmekFormatModule module = [] {
        OmekJpegInstallCodec();
        OmekFormatModule m;
        m.typeName = "jpg";
        m.typeKey = "JPEG";
        m.create = OmekCreate<OmekJpeg>;
        m.probeRank = 11;
        return m;
    }();
    return module;
}
