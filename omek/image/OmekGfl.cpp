/*
 * Reads still images through the GFL library and delivers them as packed RGB or RGBA pixels.
 * Analysis picks a GFL format from the file name's extension, lets GFL parse the file through
 * callbacks over a file cache, and sets the clip's size, depths, sampling and frame count.
 * Decoding is a separate step: two static importers take a complete file in memory, the size
 * expected and a format index, and fill the caller's buffer. Other code reaches them through hooks
 * installed when the format descriptor is first requested. Library set-up, format permissions and
 * the options from the settings lines are shared by all clips.
 */
#include "omek/image/OmekGfl.h"

#include "omek/image/GflSentinel.h"
#include "omek/image/OmekImageLog.h"
#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekStillCodecs.h"
#include "platform/sdk/gfl/Gfl.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#define GFL_LOG_ERROR(text) OMEK_IMAGE_ERROR(OMEK_GFL_SOURCE, text)

// ---------------------------------------------------------------------------
// Set-up of the library

bool omek_gfl_init(bool initialise)
{
    // The lock is held for the whole set-up, so a second thread waits for the outcome and cannot
    // use the library half initialised.
    static std::mutex lock;
    static bool done = false;
    static bool ok = false;
    std::lock_guard<std::mutex> guard(lock);
    // The attempt is marked as done before its result is known, so a failed set-up is not repeated
    // and later calls return the same false. A call with initialise false just reports the state,
    // which is false until a set-up has succeeded.
    if (initialise && !done) {
        done = true;
        // The library has its formats built in: no plug-in folder is named,
        // so no code is loaded from the environment or the working folder.
        ok = gflLibraryInit() == GFL_NO_ERROR;
        if (!ok)
            GFL_LOG_ERROR("omek_gfl_init - gflLibraryInit() failed");
        else
            gflEnableLZW(1);
    }
    return ok;
}

namespace {

// ---------------------------------------------------------------------------
// How GFL reads a clip's file: chunks mapped through a file cache, the
// chunk mapped last kept until the next is needed.

class FileReader {
public:
    // A negative end means the length is unknown: reads are then limited by what the cache
    // delivers, and a seek from the end counts from 0.
    FileReader(OmekIo* clip, OmekFileCache* cache, std::int64_t end) : mClip(clip), mCache(cache), mEnd(end) {}
    ~FileReader() { Release(); }
    // A copy would unmap the same chunk a second time in its destructor, so copying is ruled out.
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // GFL knows the reader as an untyped handle, so these static functions cast it back. The
    // handle must be the address of a FileReader that outlives the GFL call.
    static std::uint32_t ReadCallback(void* handle, void* buffer, std::uint32_t size)
    {
        return handle ? static_cast<FileReader*>(handle)->Read(static_cast<char*>(buffer), size) : 0;
    }
    static std::uint32_t TellCallback(void* handle)
    {
        return handle ? static_cast<std::uint32_t>(static_cast<FileReader*>(handle)->mPosition) : 0;
    }
    static std::int32_t SeekCallback(void* handle, std::int32_t offset, std::int32_t origin)
    {
        if (!handle)
            return -1;
        auto* r = static_cast<FileReader*>(handle);
        // The origins are those of fseek: 0 start, 1 current position, 2 end. With a length of
        // 1000, offset -128 from the end gives position 872.
        std::int64_t base = 0;
        if (origin == 1)
            base = r->mPosition;
        else if (origin == 2)
            base = r->mEnd >= 0 ? r->mEnd : 0;
        const std::int64_t to = base + offset;
        // A target before the start is clamped to 0 and still reported as success. A target past
        // the end is kept, and with a known length the next Read returns 0 bytes there.
        r->mPosition = to < 0 ? 0 : to;
        return 0;
    }

private:
    std::uint32_t Read(char* buffer, std::uint32_t size)
    {
        std::int64_t want = size;
        // Trims the request to what is left of the file: at position 480 of 500 a request for 64
        // bytes becomes 20. Past the end the difference is negative and the outer max turns it
        // into 0.
        if (mEnd >= 0)
            want = std::max<std::int64_t>(0, std::min<std::int64_t>(want, mEnd - mPosition));
        std::uint32_t copied = 0;
        while (want > 0) {
            // Serves as much as the mapped chunk holds, then loops to map the next one, so one
            // request may span several chunks. Small consecutive reads, typical of header parsing,
            // stay in the same chunk without a new mapping.
            if (mMapped && mPosition >= mChunkAt && mPosition < mChunkAt + mChunkSize) {
                const std::int64_t n = std::min<std::int64_t>(want, mChunkAt + mChunkSize - mPosition);
                std::memcpy(buffer + copied, mChunk + (mPosition - mChunkAt), static_cast<std::size_t>(n));
                copied += static_cast<std::uint32_t>(n);
                mPosition += n;
                want -= n;
                continue;
            }
            // The old chunk is given back before the next is mapped, so the reader holds at most
            // one mapping at a time.
            Release();
            if (!mCache)
                break;
            // Maps at least 64 KiB, to serve later small reads too. Larger requests are mapped in
            // one go, but capped because Map takes an int while GFL may ask for up to 4 GiB. A
            // request for 100000 bytes maps 100000; if just 40000 are available, the next round
            // wants 60000 and maps 65536.
            const int readSize = want > 65536 ? static_cast<int>(std::min<std::int64_t>(want, INT_MAX / 2)) : 65536;
            char* p = nullptr;
            int available = 0;
            if (!mCache->Map(&p, mClip, mPosition, 1, readSize, &available) || !p || available <= 0) {
                // A mapping may have been handed out although it is unusable, for instance with no
                // bytes available; it is released here because mMapped is not set and Release
                // would pass over it.
                if (p)
                    mCache->Unmap(&p, mPosition, 1);
                break;
            }
            // The chunk starts at the current position, so the next round of the loop finds its
            // data and makes progress. mChunkAt must stay the offset given to Map, since Release
            // unmaps with it.
            mChunk = p;
            mChunkAt = mPosition;
            mChunkSize = available;
            mMapped = true;
        }
        // A short count is how end of file and a failed mapping reach GFL; the bytes copied so far
        // remain valid.
        return copied;
    }

    void Release()
    {
        if (!mMapped)
            return;
        mCache->Unmap(&mChunk, mChunkAt, 1);
        mChunk = nullptr;
        mMapped = false;
    }

    OmekIo* mClip;
    OmekFileCache* mCache;
    std::int64_t mEnd;  // the file's length; negative: unknown
    std::int64_t mPosition = 0;
    std::int64_t mChunkAt = 0;
    char* mChunk = nullptr;
    int mChunkSize = 0;
    bool mMapped = false;
};

const char* Orientation(int origin)
{
    switch (origin) {
    case 1: return "Top Right";
    case 16: return "Bottom Left";
    case 17: return "Bottom Right";
    default: return "Top Left";
    }
}

// The verbose information block of an analysed file, one trace line each.
void TraceInformation(const GFL_FILE_INFORMATION& info)
{
// The format has to be a string literal, as it is joined to the literals before it. Each call
// needs at least one value after it because of the comma before __VA_ARGS__, which is why "Not
// set" is passed as an argument.
#define GFL_INFO(format, ...) \
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_GFL_SOURCE "OmekGfl::AnalyzeHeader - " format, __VA_ARGS__)
    GFL_INFO("Size               : %d bytes", static_cast<int>(info.FileSize));
    GFL_INFO("Format             : %s (%s - %d)", info.Description, info.FormatName, info.FormatIndex);
    GFL_INFO("Compression        : %s", info.CompressionDescription);
    GFL_INFO("Width              : %d", info.Width);
    GFL_INFO("Height             : %d", info.Height);
    GFL_INFO("ComponentsPerPixel : %d", info.ComponentsPerPixel);
    GFL_INFO("BitsPerComponent   : %d", info.BitsPerComponent);
    GFL_INFO("Depth              : %d", info.BitsPerComponent * info.ComponentsPerPixel);
    GFL_INFO("Orientation        : %s", Orientation(info.Origin));
    GFL_INFO("Color Model        : %s", gflGetColorModelLabel(info.ColorModel));
    if (info.Xdpi)
        GFL_INFO("Xdpi               : %d", info.Xdpi);
    else
        GFL_INFO("Xdpi               : %s", "Not set");
    if (info.Ydpi)
        GFL_INFO("Ydpi               : %d", info.Ydpi);
    else
        GFL_INFO("Ydpi               : %s", "Not set");
    GFL_INFO("Page(s)            : %d", info.NumberOfImages);
#undef GFL_INFO
}

// The load parameters of both decoders: the format when it is a valid
// index, else any.
void LoadParams(GFL_LOAD_PARAMS* params, std::uint32_t flags, int model, int formatIndex)
{
    gflGetDefaultLoadParams(params);
    params->Flags = flags;
    params->ColorModel = model;
    // The index is checked against the library's own count, so GFL must be set up before this is
    // called; both importers do that first.
    params->FormatIndex = formatIndex >= 0 && formatIndex < gflGetNumberOfFormat() ? formatIndex : -1;
    params->Gamma = 1.666f;
}

// A loaded bitmap that is freed on every path.
struct Bitmap {
    // Load fills this pointer and the destructor frees it, so hand a Bitmap on by pointer: a copy
    // would free the same image twice.
    GFL_BITMAP* p = nullptr;
    ~Bitmap() { gflFreeBitmap(p); }
};

// Loads data and checks the size; operation names the log lines.
bool Load(Bitmap* bitmap, const char* data, int size, int width, int height, const GFL_LOAD_PARAMS& params,
          const char* operation)
{
    const GFL_ERROR rc = gflLoadBitmapFromMemory(reinterpret_cast<const std::uint8_t*>(data),
                                                 static_cast<std::uint32_t>(size), &bitmap->p, &params, nullptr);
    if (rc != GFL_NO_ERROR || !bitmap->p || !bitmap->p->Data) {
        GlobalOmekLog.Logf(OmekLogError, rc, OMEK_GFL_SOURCE "%s - gflLoadBitmapFromMemory() failed", operation);
        GlobalOmekLog.Logf(OmekLogTrace, rc, OMEK_GFL_SOURCE "%s - %s", operation, gflGetErrorString(rc));
        return false;
    }
    // The importers index lines and pixels by the caller's width and height, and the output buffer
    // was measured by them. A bitmap of another size would be read or written out of bounds, so it
    // is refused, not cropped.
    if (width != bitmap->p->Width) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_GFL_SOURCE "%s - width != p_bitmap->Width", operation);
        return false;
    }
    if (height != bitmap->p->Height) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_GFL_SOURCE "%s - height != p_bitmap->Height", operation);
        return false;
    }
    return true;
}

// A bitmap sample of bits bits (one byte, or one native 16-bit word).
template <int Bits>
inline std::uint32_t Sample(const std::uint8_t* line, int i)
{
    // Index i counts samples, not bytes. Depths of 10, 12 and 16 bits all occupy a whole 16-bit
    // word.
    if constexpr (Bits == 8)
        return line[i];
    else
        return reinterpret_cast<const std::uint16_t*>(line)[i];
}

// One line into 16-bit R, G, B, A; a sample is scaled to 16 bits.
template <int Bits>
bool ImportLine(std::uint16_t* out, const std::uint8_t* in, int width, int components)
{
    // Scaling is a plain shift to the top bits: the highest sample becomes 255 * 256 = 65280 for 8
    // bits, 1023 * 64 = 65472 for 10 and 4095 * 16 = 65520 for 12. An alpha that the bitmap lacks
    // is written as full 65535.
    constexpr std::uint32_t scale = Bits == 8 ? 256 : Bits == 10 ? 64 : Bits == 12 ? 16 : 1;
    if (components <= 0)
        return false;
    for (int x = 0; x < width; ++x, out += 4) {
        const int at = x * components;
        const std::uint32_t s1 = Sample<Bits>(in, at) * scale;
        // One component is grey and fills R, G and B. Two are taken as R and G with B at 0. With
        // more than four, the first four are used and the rest skipped, since x steps by the full
        // component count.
        switch (components) {
        case 1:
            out[0] = out[1] = out[2] = static_cast<std::uint16_t>(s1);
            out[3] = 0xFFFF;
            break;
        case 2:
            out[0] = static_cast<std::uint16_t>(s1);
            out[1] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 1) * scale);
            out[2] = 0;
            out[3] = 0xFFFF;
            break;
        case 3:
            out[0] = static_cast<std::uint16_t>(s1);
            out[1] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 1) * scale);
            out[2] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 2) * scale);
            out[3] = 0xFFFF;
            break;
        default:
            out[0] = static_cast<std::uint16_t>(s1);
            out[1] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 1) * scale);
            out[2] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 2) * scale);
            out[3] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 3) * scale);
            break;
        }
    }
    return true;
}

// One line into 8-bit R, G, B, A.
bool Import8KludgeLine(std::uint8_t* out, const std::uint8_t* in, int width, int components)
{
    if (components <= 0)
        return false;
    for (int x = 0; x < width; ++x, out += 4, in += components) {
        // Missing components follow the same rule as in ImportLine: grey is repeated, a second
        // component goes to G with B at 0, and missing alpha is 255.
        out[0] = in[0];
        out[1] = components >= 2 ? in[1] : in[0];
        out[2] = components >= 3 ? in[2] : components == 2 ? 0 : in[0];
        out[3] = components >= 4 ? in[3] : 255;
    }
    return true;
}

// One line into 16-bit R, G, B.
template <int Bits>
bool ImportKludgeLine(std::uint16_t* out, const std::uint8_t* in, int width, int components)
{
    // There is no case for 8 bits because ImportGflKludge handles such bitmaps before it gets
    // here. A fourth component is dropped, as the output has three words, 6 bytes, a pixel.
    constexpr std::uint32_t scale = Bits == 10 ? 64 : Bits == 12 ? 16 : 1;
    if (components <= 0)
        return false;
    for (int x = 0; x < width; ++x, out += 3) {
        const int at = x * components;
        const std::uint32_t s1 = Sample<Bits>(in, at) * scale;
        if (components == 1) {
            out[0] = out[1] = out[2] = static_cast<std::uint16_t>(s1);
        } else {
            out[0] = static_cast<std::uint16_t>(s1);
            out[1] = static_cast<std::uint16_t>(Sample<Bits>(in, at + 1) * scale);
            out[2] = components == 2 ? 0 : static_cast<std::uint16_t>(Sample<Bits>(in, at + 2) * scale);
        }
    }
    return true;
}

// The pixel type reported for 16-bit RGB output. 0 means not chosen yet; ImportGflKludge sets it
// on first need.
int gKludgeRgb16Type = 0;

// Whether a template names an image sequence (a file per frame) rather
// than one file for every frame, whose pages are its frames.
bool NamesSequence(const char* fileTemplate, const char* options, int first, int framesPerDir)
{
    // INT_MAX is excluded because the name of frame first + 1 is built below.
    if (!fileTemplate || first < 0 || first == INT_MAX)
        return false;
    std::vector<char> name(std::strlen(fileTemplate) + 64), next(name.size());
    const int size = static_cast<int>(name.size());
    // The template is expanded for two neighbouring frames: different names mean a file per frame,
    // equal names one file for all. If either expansion fails, the answer is false and the clip is
    // treated as a single file.
    return OmekIo::FileName(name.data(), size, fileTemplate, options, first, framesPerDir) &&
           OmekIo::FileName(next.data(), size, fileTemplate, options, first + 1, framesPerDir) &&
           std::strcmp(name.data(), next.data()) != 0;
}

// The files of an image sequence from frame first on, up to the first one
// missing (as ffmpeg counts the files of a sequence).
int SequenceFiles(OmekIo& clip, const char* fileTemplate, const char* options, int first, int framesPerDir)
{
    std::vector<char> name(std::strlen(fileTemplate) + 64);
    int files = 0;
    // Counting stops at the first gap: with frames 0, 1, 2 and 4 on disk and first 0, the result
    // is 3. A name that cannot be built ends the count as well.
    for (int frame = first; frame < INT_MAX; ++frame, ++files)
        if (!OmekIo::FileName(name.data(), static_cast<int>(name.size()), fileTemplate, options, frame,
                              framesPerDir) ||
            !clip.Exists(name.data(), false))
            break;
    return files;
}

}  // namespace

// ---------------------------------------------------------------------------
// The clip

OmekGfl::OmekGfl()
{
    mVariableFrameSize = true;
}

OmekGfl::~OmekGfl() = default;

const char* OmekGfl::GetFormatDescription(bool wanted)
{
    // The name is filled by a successful AnalyzeHeader and cleared at the start of each analysis,
    // so without one the base class describes the format.
    if (mFormatName[0])
        return mFormatName;
    return OmekIo::GetFormatDescription(wanted);
}

bool OmekGfl::GetBitDepths(int* colour, int* alpha)
{
    // Either pointer may be null when the caller wants one depth. The result is true as soon as
    // one of the two depths is positive.
    if (colour)
        *colour = mColorBits;
    if (alpha)
        *alpha = mAlphaBits;
    return mColorBits > 0 || mAlphaBits > 0;
}

bool OmekGfl::GuessFormatIndex()
{
    const int count = gflGetNumberOfFormat();
    // An index that is already set wins over the file name and is only checked against the
    // library's count. One found by the search below is stored, so analysing later frames does not
    // search again.
    if (mFormatIndex >= 0) {
        if (mFormatIndex < count)
            return true;
        GFL_LOG_ERROR("OmekGfl::GuessFormatIndex - mFormatIndex >= gflGetNumberOfFormat()");
        return false;
    }
    const char* name = mpFileTemplate;
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    // The text after the last dot counts, so "shot.0001.TGA" gives "TGA". A name without a dot, or
    // ending in one, has no extension and leaves the index at -1.
    if (!dot || !dot[1]) {
        mFormatIndex = -1;
        return false;
    }
    const char* extension = dot + 1;
    for (int i = 0; i < count; ++i) {
        GFL_FORMAT_INFORMATION format;
        // Formats that the settings deny, that GFL cannot read or that have no extension are
        // passed over. The first remaining format with a matching extension wins, so a denied
        // format makes room for a later one with the same extension.
        if (!GflSentinel::IsApproved(i) || gflGetFormatInformationByIndex(i, &format) != GFL_NO_ERROR ||
            !(format.Status & GFL_READ) || format.NumberOfExtension == 0)
            continue;
        for (std::uint32_t e = 0; e < format.NumberOfExtension && e < GFL_MAX_EXTENSIONS; ++e) {
            if (strcasecmp(format.Extension[e], extension) == 0) {
                if (format.Index != i)
                    GFL_LOG_ERROR("OmekGfl::GuessFormatIndex - format.Index != i");
                mFormatIndex = i;
                return true;
            }
        }
    }
    mFormatIndex = -1;
    return false;
}

bool OmekGfl::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    // Cleared first, so that a failed analysis does not leave the format name of an earlier file
    // behind.
    std::memset(mFormatName, 0, sizeof mFormatName);
    if (fileOffset != 0 || filled <= 0 || !header) {
        if (fileOffset != 0)
            GFL_LOG_ERROR("OmekGfl::AnalyzeHeader - fileOffset != 0");
        else
            GFL_LOG_ERROR("OmekGfl::AnalyzeHeader - filled <= 0");
        // Recorded only while nothing is decided, so an earlier verdict is not replaced. The other
        // exits of this method keep to the same rule.
        if (!mErrorBits.decided)
            mErrorBits.Record(2);
        return false;
    }
    // The caller's cache can read the whole file; without one GFL sees the
    // header bytes only.
    OmekFileCache headerCache(const_cast<char*>(header), 0, filled, 1);
    std::int64_t end = filled;
    OmekFileCache* used = &headerCache;
    OmekIo* clip = nullptr;
    if (cache) {
        used = cache;
        clip = this;
        std::uint64_t length = 0;
        // The real length is used when the clip is open and can tell it. Otherwise the end is
        // unknown, and the header's byte count must not stand in for it, because the cache can
        // read further.
        end = mIsOpen && Length(&length) ? static_cast<std::int64_t>(length) : -1;
    }
    // Comes before GuessFormatIndex, which already asks GFL for its list of formats.
    omek_gfl_init(true);

    if (!GuessFormatIndex()) {
        GFL_LOG_ERROR("OmekGfl::AnalyzeHeader - GuessFormatIndex() failed");
        mpErrorMessage = "unrecognized file name extension";
        if (!mErrorBits.decided)
            mErrorBits.Record(5);
        return false;
    }

    // Zero-filled because it is passed to gflFreeFileInformation below even when GFL failed and
    // did not fill it.
    GFL_FILE_INFORMATION info{};
    GFL_ERROR rc = GFL_NO_ERROR;
    {
        // The inner scope ends the reader, and with it any mapping left in the cache, as soon as
        // GFL has returned.
        FileReader reader(clip, used, end);
        const GFL_LOAD_CALLBACKS callbacks{ &FileReader::ReadCallback, &FileReader::TellCallback,
                                            &FileReader::SeekCallback };
        rc = gflGetFileInformationFromHandle(&reader, mFormatIndex, &callbacks, &info);
    }
    bool result = rc == GFL_NO_ERROR;
    if (!result) {
        GlobalOmekLog.Logf(OmekLogError, rc, OMEK_GFL_SOURCE "OmekGfl::AnalyzeHeader - gflGetFileInformationFromHandle() failed");
        SetErrorMessage("unknown format or unsupported header", 2);
        if (mVerbose)
            GlobalOmekLog.Logf(OmekLogTrace, rc, OMEK_GFL_SOURCE "OmekGfl::AnalyzeHeader - GFL error code %d: %s", rc,
                               gflGetErrorString(rc));
    } else {
        if (mVerbose)
            TraceInformation(info);
        std::memcpy(mFormatName, info.FormatName, 8);
        mX = info.Width;
        mY = info.Height;
        mPixel = 50;
        mYuv = info.ColorModel == GFL_CM_YCBCR || info.ColorModel == GFL_CM_YUV;
        // Sampling follows from the component count and the colour model: three components give
        // 422 for a YUV model and 444 for RGB. Counts not listed, such as two, are treated as 444.
        switch (info.ComponentsPerPixel) {
        case 1: mSampling = 400; break;
        case 3: mSampling = mYuv ? 422 : 444; break;
        case 4: mSampling = mYuv ? 4224 : 4444; break;
        default: mSampling = 444; break;
        }
        mColorBits = info.BitsPerComponent;
        // Alpha is assumed to have the colour depth and to exist from four components on, so a
        // two-component file reports no alpha.
        mAlphaBits = info.ComponentsPerPixel >= 4 ? info.BitsPerComponent : 0;
        // The internal image's pitch; the file is bounded by the image
        // plus 64 KiB, and both must fit the clip's int byte counts.
        const std::int64_t pitch = std::int64_t(8) * mX;
        // A pixel takes 8 bytes, four 16-bit words, as ImportGfl writes it. For 1920 x 1080 the
        // pitch is 15360 and mDataSize 16588800 + 65536 = 16654336. The sum is formed in 64 bits
        // and the pitch is tested first, so the casts to int below keep their values.
        if (pitch <= 0 || pitch > INT_MAX || pitch * mY + 65536 > INT_MAX - 2 * 4096) {
            GFL_LOG_ERROR("OmekGfl::AnalyzeHeader - mLinePitch <= 0");
            SetErrorMessage("unknown format or unsupported header", 2);
            return false;
        }
        mLinePitch = static_cast<int>(pitch);
        mDataSize = static_cast<int>(pitch * mY + 65536);
        mRange = 1;
        mFields = OmekFieldsProgressive;
        mDataOffset = 0;
        mBottomUp = false;
        mMatrix = 601;
        // Resolution and pixel size are inverse, hence the swap: 72 dpi across and 36 down means
        // pixels twice as high as wide, and gives the aspect 36:72. If either value is missing,
        // 0:0 marks the aspect as unset.
        if (info.Xdpi > 0 && info.Ydpi > 0) {
            mAspectX = info.Ydpi;
            mAspectY = info.Xdpi;
        } else {
            mAspectX = mAspectY = 0;
        }
        // The frames of a sequence are its files, those of a single file
        // its pages. A sequence's files are counted when it is opened
        // without a count; its later frames keep that count.
        const int first = static_cast<int>(std::floor(std::max(0.0, mClipStart)));
        // A count of -1 means that the caller gave none. A single file of 8 pages opened at 3 gets
        // the total 8 and the count 5; a given count is left alone.
        if (!NamesSequence(mpFileTemplate, mOptions, first, mFramesPerDir)) {
            mVideo.mTotalFrames = info.NumberOfImages;
            if (mClipCount == -1)
                mClipCount = static_cast<double>(info.NumberOfImages) - mClipStart;
        } else if (mClipCount == -1) {
            // The total counts from frame 0, not from the clip's start: with start 10 and files 10
            // to 14 present, it is 10 + 5 = 15 and the count becomes 15 - 10 = 5. Setting the
            // count also keeps later analyses from probing the files again.
            mVideo.mTotalFrames = static_cast<std::int64_t>(first) +
                                  SequenceFiles(*this, mpFileTemplate, mOptions, first, mFramesPerDir);
            mClipCount = static_cast<double>(mVideo.mTotalFrames) - mClipStart;
        }
        mVariableFrameSize = true;
    }
    gflFreeFileInformation(&info);
    // When GFL fails, mX and mY are not touched and may still hold an earlier frame's size, so
    // this branch returns result and not simply true.
    if (mX > 0 && mY > 0) {
        if (!mErrorBits.decided)
            mErrorBits.Record(0);
        return result;
    }
    GFL_LOG_ERROR("OmekGfl::AnalyzeHeader - mX <= 0 || mY <= 0");
    SetErrorMessage("unsupported X|Y resolution", 2);
    return false;
}

bool OmekGfl::CreateHeader()
{
    GFL_LOG_ERROR("OmekGfl::CreateHeader - not implemented yet");
    return false;
}

bool OmekGfl::ExportHeader(char*, int, int*)
{
    GFL_LOG_ERROR("OmekGfl::ExportHeader - not implemented yet");
    return false;
}

bool OmekGfl::ImportGfl(char* out, int outSize, const char* data, int size, int width, int height, bool, int,
                        int formatIndex)
{
    // The output is packed 16-bit RGBA, so the buffer needs 8 bytes a pixel, 16588800 for 1920 x
    // 1080. The product is formed in 64 bits because it can exceed an int.
    if (!out || !data || size <= 0 || width <= 0 || height <= 0 ||
        outSize < static_cast<std::int64_t>(width) * height * 8) {
        GFL_LOG_ERROR("OmekIo::ImportGfl - unsupported parameter(s)");
        return false;
    }
    omek_gfl_init(true);
    GFL_LOAD_PARAMS params;
    // GFL converts the colour model to RGBA but keeps the file's depth; the switch below then
    // scales each depth to 16 bits.
    LoadParams(&params, GFL_LOAD_FORCE_COLOR_MODEL | GFL_LOAD_ORIGINAL_DEPTH, GFL_RGBA, formatIndex);
    Bitmap bitmap;
    if (!Load(&bitmap, data, size, width, height, params, "OmekIo::ImportGfl"))
        return false;
    const GFL_BITMAP& b = *bitmap.p;
    auto* target = reinterpret_cast<std::uint16_t*>(out);
    for (int y = 0; y < height; ++y) {
        // Source lines are BytesPerLine apart and may carry padding, while output rows follow each
        // other without a gap.
        const std::uint8_t* line = b.Data + static_cast<std::size_t>(y) * b.BytesPerLine;
        std::uint16_t* row = target + static_cast<std::size_t>(y) * width * 4;
        switch (b.BitsPerComponent) {
        case 8:
            if (!ImportLine<8>(row, line, width, b.ComponentsPerPixel)) {
                GFL_LOG_ERROR("OmekIo::ImportGfl - ImportGfl8() failed");
                return false;
            }
            break;
        case 10:
            if (!ImportLine<10>(row, line, width, b.ComponentsPerPixel)) {
                GFL_LOG_ERROR("OmekIo::ImportGfl - ImportGfl10() failed");
                return false;
            }
            break;
        case 12:
            if (!ImportLine<12>(row, line, width, b.ComponentsPerPixel)) {
                GFL_LOG_ERROR("OmekIo::ImportGfl - ImportGfl12() failed");
                return false;
            }
            break;
        case 16:
            if (!ImportLine<16>(row, line, width, b.ComponentsPerPixel)) {
                GFL_LOG_ERROR("OmekIo::ImportGfl - ImportGfl16() failed");
                return false;
            }
            break;
        default: GFL_LOG_ERROR("OmekIo::ImportGfl - unsupported p_bitmap->BitsPerComponent"); return false;
        }
    }
    return true;
}

bool OmekGfl::ImportGflKludge(char* out, int outSize, int* outType, const char* data, int size, int width,
                              int height, int colourBits, int alphaBits, int formatIndex)
{
    if (!out || !outType || !data || size <= 0 || width <= 0 || height <= 0 || (colourBits <= 0 && alphaBits <= 0)) {
        GFL_LOG_ERROR("OmekIo::ImportGflKludge - unsupported parameter(s)");
        return false;
    }
    omek_gfl_init(true);
    GFL_LOAD_PARAMS params;
    // Above 8 bits the depth is kept and alpha is left out, because that output is RGB only. Up to
    // 8 bits alpha is requested when the file has it. From here on the loaded bitmap's depth, not
    // colourBits, decides the output type.
    if (colourBits > 8)
        LoadParams(&params, GFL_LOAD_FORCE_COLOR_MODEL | GFL_LOAD_ORIGINAL_DEPTH | GFL_LOAD_SKIP_ALPHA, GFL_RGB,
                   formatIndex);
    else
        LoadParams(&params, GFL_LOAD_FORCE_COLOR_MODEL, alphaBits > 0 ? GFL_RGBA : GFL_RGB, formatIndex);
    Bitmap bitmap;
    if (!Load(&bitmap, data, size, width, height, params, "OmekIo::ImportGflKludge"))
        return false;
    const GFL_BITMAP& b = *bitmap.p;
    const int c = b.ComponentsPerPixel;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    auto tooSmall = [&](std::int64_t bytesPerPixel) {
        if (outSize >= pixels * bytesPerPixel)
            return false;
        GFL_LOG_ERROR("OmekIo::ImportGflKludge - output buffer too small");
        return true;
    };
    auto* target = reinterpret_cast<std::uint8_t*>(out);
    if (b.BitsPerComponent == 8) {
        // A single copy is right only if the lines have no padding. At width 5 with three
        // components a line is 15 bytes; if GFL pads it to 16, the image takes the line-by-line
        // path and is widened to four bytes a pixel, type 11 instead of 10.
        const bool whole3 = c == 3 && b.BytesPerLine == 3u * width;
        const bool whole4 = c == 4 && b.BytesPerLine == 4u * width;
        *outType = whole3 ? 10 : 11;
        // The size needed depends on the type just chosen, so it can be tested only after loading.
        // A caller providing 4 bytes a pixel has room for both 8-bit layouts.
        if (tooSmall(whole3 ? 3 : 4))
            return false;
        if (whole3 || whole4) {
            std::memcpy(target, b.Data, static_cast<std::size_t>(pixels * c));
            return true;
        }
        for (int y = 0; y < height; ++y)
            if (!Import8KludgeLine(target + static_cast<std::size_t>(y) * width * 4,
                                   b.Data + static_cast<std::size_t>(y) * b.BytesPerLine, width, c)) {
                GFL_LOG_ERROR("OmekIo::ImportGflKludge - ImportGfl8Kludge() failed");
                return false;
            }
        return true;
    }
    if (b.BitsPerComponent != 10 && b.BitsPerComponent != 12 && b.BitsPerComponent != 16) {
        GFL_LOG_ERROR("OmekIo::ImportGflKludge - unsupported p_bitmap->BitsPerComponent");
        return false;
    }
    if (!gKludgeRgb16Type)
        gKludgeRgb16Type = 25;
    *outType = gKludgeRgb16Type;
    if (tooSmall(6))
        return false;
    // Only unpadded 16-bit RGB matches the output byte for byte; 10 and 12 bits need scaling, and
    // other component counts need rearranging.
    if (b.BitsPerComponent == 16 && c == 3 && b.BytesPerLine == 6u * width) {
        std::memcpy(target, b.Data, static_cast<std::size_t>(pixels * 6));
        return true;
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(target + static_cast<std::size_t>(y) * width * 6);
        const std::uint8_t* line = b.Data + static_cast<std::size_t>(y) * b.BytesPerLine;
        bool ok = false;
        switch (b.BitsPerComponent) {
        case 10: ok = ImportKludgeLine<10>(row, line, width, c); break;
        case 12: ok = ImportKludgeLine<12>(row, line, width, c); break;
        default: ok = ImportKludgeLine<16>(row, line, width, c); break;
        }
        if (!ok) {
            if (b.BitsPerComponent == 10)
                GFL_LOG_ERROR("OmekIo::ImportGflKludge - ImportGfl10Kludge() failed");
            else if (b.BitsPerComponent == 12)
                GFL_LOG_ERROR("OmekIo::ImportGflKludge - ImportGfl12Kludge() failed");
            else
                GFL_LOG_ERROR("OmekIo::ImportGflKludge - ImportGfl16Kludge() failed");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Settings

bool OmekGfl::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[GFL-FILEFORMATS]", &OmekGfl::ConfigLine,
                                  OMEK_GFL_SOURCE "OmekGfl::ConfigSection - !pLine");
}

namespace {

// "deny=" / "grant=": one format by its exact name, or all with "*".
bool SetPermission(const char* name, int flag)
{
    // Only the exact text "*" means all formats. The rest of the line is used as it stands, so a
    // trailing blank would make it a format name.
    if (std::strcmp(name, "*") == 0) {
        GflSentinel::SetAll(flag);
        return true;
    }
    return GflSentinel::Set(name, flag);
}

bool Begins(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool OmekGfl::ConfigLine(const char* line)
{
    // Prefixes are compared with case, and the offsets 5 and 6 are the lengths of "deny=" and
    // "grant=". A null line fails each test and ends up with the refusal at the bottom.
    if (line && Begins(line, "deny="))
        return SetPermission(line + 5, 0);
    if (line && Begins(line, "grant="))
        return SetPermission(line + 6, 1);
    if (line && Begins(line, "tga="))
        return OmekOption("tga", sOpenTga, line);
    if (line && Begins(line, "tiff="))
        return OmekOption("tiff", sOpenTiff, line);
    return OmekConfigRefuseLine(line, OMEK_GFL_SOURCE "OmekGfl::ConfigLine");
}

void OmekGflInstallCodec()
{
    OmekStillCodecs& hooks = OmekStillCodecHooks();
    // Adapts the hook's parameter list to ImportGfl: the two unnamed numbers after inSize are not
    // passed on.
    hooks.importGfl = [](char* out, int outSize, const char* in, int inSize, int, int width, int height,
                         bool bottomUp, int pixelType, int format) {
        return OmekGfl::ImportGfl(out, outSize, in, inSize, width, height, bottomUp, pixelType, format);
    };
    hooks.importGflKludge = &OmekGfl::ImportGflKludge;
    hooks.gflFormatIndex = [](OmekIo* clip, int* index) {
        // For a null clip or one of another class the cast gives null; the hook then returns false
        // and leaves index unwritten.
        auto* gfl = dynamic_cast<OmekGfl*>(clip);
        if (!gfl)
            return false;
        *index = gfl->GetFormatIndex();
        return true;
    };
}

const OmekFormatModule& OmekGflFormat()
{
    // Built once, on the first call, which also installs the decoder hooks. Code that relies on
    // them needs this function, or OmekGflInstallCodec, to have run before.
    static const OmekFormatModule module = [] {
        OmekGflInstallCodec();
        OmekFormatModule m;
        m.typeName = "gfl";
        m.typeKey = "GFL";
        m.create = OmekCreate<OmekGfl>;
        m.configSection = &OmekGfl::ConfigSection;
        // Restores everything ConfigLine can change: both options and the format permissions. A
        // new setting has to be added here too, or its value would survive a reset.
        m.resetSettings = [] {
            OmekGfl::sOpenTga = false;
            OmekGfl::sOpenTiff = false;
            GflSentinel::Reset();
        };
        return m;
    }();
    return module;
}
