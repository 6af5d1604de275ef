/*
 * Reads cine recordings and turns their frames into pixel data. AnalyzeHeader runs first: it
 * copies the file header, bitmap info and camera setup into byte arrays, reads the tagged blocks
 * and the table of frame offsets, and saves the picture facts. GetFrame refuses to work until that
 * has succeeded; it looks up the frame's offset, reads it in whole transfer units and, for raw
 * files, unpacks, clips, balances and filters the samples into the caller's buffer. CookImage
 * works later on 16-bit four-channel pictures and applies the view gains and the tone curve. Setup
 * values are fetched from the copied bytes by offset, and the setup's software version decides
 * which of them are used.
 */
#include "omek/image/OmekCine.h"

#include "omek/image/OmekImageLog.h"
#include "omek/io/OmekFileCache.h"
#include "omek/io/QemRawDarkMetadata.h"
#include "omek/pixel/Dve.h"
#include "omek/pixel/OmekMatrix.h"
#include "omek/pixel/OmekParallel.h"
#include "platform/os/UnbufferedFile.h"
#include "qemcore/OmekOption.h"
#include "qemcore/UnbufferedIo.h"
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

// Kept as a string literal so that it joins the message literal behind it at compile time; the
// text given to CINE_TRACE must therefore be a literal too.
#define CINE_SOURCE "vrel/omek/omek_cine: "
#define CINE_ERROR(text) OMEK_IMAGE_ERROR(CINE_SOURCE, text)
#define CINE_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, __LINE__, CINE_SOURCE text)

namespace {

// Signed copy of the transfer unit, so that remainders and round-ups of 64-bit file offsets stay
// in signed arithmetic. Reads of frames start and end on multiples of it.
constexpr int kUnit = static_cast<int>(qemos::kTransferUnit);
constexpr std::uint16_t kMagic = 0x4943;  // "CI"

// Copies the bytes instead of casting the pointer, because fields in the file may lie at addresses
// that are not aligned for their type. The bytes are taken in host order, so the result is right
// on little-endian machines.
std::int32_t Le32(const void* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t Le16(const void* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

float LeFloat(const void* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Runs body(first, last) over pieces of [0, rows) on up to threads threads
// (OmekParallel.h).
template <typename Body>
void ParallelRows(int rows, int threads, Body body)
{
    OmekParallel::ForPieces(rows, threads, 1, body);
}

// Anchors of the 10-bit to 12-bit linearisation; the table runs through
// them linearly and is monotonic from 2 to 4095.
const int kLinAnchors[][2] = {{0, 2},     {1, 5},      {2, 6},       {16, 19},     {64, 64},     {128, 125},
                              {256, 290}, {512, 998},  {768, 2267},  {1000, 3947}, {1015, 4095}, {1023, 4095}};

// Built on the first call, which the language makes thread-safe for a local static, and kept until
// the program ends, so callers may hold the pointer. It has 1024 entries, and an index must stay
// within 0 to 1023.
const std::uint16_t* LinearizationTable()
{
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(1024);
        const int n = static_cast<int>(sizeof kLinAnchors / sizeof kLinAnchors[0]);
        // Integer interpolation between neighbouring anchors, with half the divisor added to round
        // to nearest. Between (2, 6) and (16, 19), code 9 gives 6 + (13 * 7 + 7) / 14 = 13. An
        // anchor shared by two sections is written twice with the same value.
        for (int k = 0; k + 1 < n; ++k) {
            const int x0 = kLinAnchors[k][0], y0 = kLinAnchors[k][1];
            const int x1 = kLinAnchors[k + 1][0], y1 = kLinAnchors[k + 1][1];
            for (int x = x0; x <= x1; ++x)
                t[static_cast<std::size_t>(x)] =
                    static_cast<std::uint16_t>(y0 + ((y1 - y0) * (x - x0) + (x1 - x0) / 2) / (x1 - x0));
        }
        return t;
    }();
    return table.data();
}

// The weights of each of these three kernels add up to 1 (for instance 2 - 4 * 0.25), so a flat
// area keeps its level before the contrast gain; only the strength of the sharpening differs.
const float kIdentityKernel[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
const float kSharpenKernel[9] = {0, -0.25f, 0, -0.25f, 2, -0.25f, 0, -0.25f, 0};
const float kFlexKernel[9] = {0, -0.125f, 0, -0.125f, 1.5f, -0.125f, 0, -0.125f, 0};

// The setup stores gamma as a hundredth of a decimal exponent: 0 gives 1 and 100 gives 10. The
// value 34 is set apart because the formula would give about 2.188 instead of 2.222.
double GammaOf(int gamma)
{
    return gamma == 34 ? 2.2222222222222223 : std::pow(10.0, gamma / 100.0);
}

// Reads one mapped range of the cache and gives it back when done.
class Mapping {
public:
    explicit Mapping(OmekFileCache& cache) : mCache(cache) {}
    // Gives the range back on the early returns of AnalyzeHeader as well. Copying is deleted
    // because two objects would otherwise unmap the same range.
    ~Mapping() { Release(); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    // Lets go of the range held before, so one object has at most one range and pointers from an
    // earlier Data() are void after this call. Success does not mean that the wanted bytes are
    // there: callers compare Available() with what they need.
    bool Map(OmekIo* io, std::int64_t offset, int wanted)
    {
        Release();
        // Remembered because Unmap is called with the same offset and size as Map.
        mOffset = offset;
        mWanted = wanted;
        // The read size is the wanted size rounded up to whole transfer units; with a unit of
        // 4096, 5000 bytes become 8192. Callers keep wanted at or below INT_MAX / 4, which keeps
        // the sum within int.
        const int readSize = static_cast<int>(std::min<std::int64_t>(INT_MAX / 2, (wanted + kUnit - 1) / kUnit * kUnit));
        return mCache.Map(&mPointer, io, offset, wanted, readSize, &mAvailable);
    }
    void Release()
    {
        // A failed unmap is logged and no more, since this also runs from the destructor. The
        // pointer is dropped either way, which makes a second Release do nothing.
        if (mPointer && !mCache.Unmap(&mPointer, mOffset, mWanted))
            CINE_ERROR("OmekCine::AnalyzeHeader - OmekFileCache::Unmap() failed");
        mPointer = nullptr;
    }
    const char* Data() const { return mPointer; }
    int Available() const { return mAvailable; }

private:
    OmekFileCache& mCache;
    char* mPointer = nullptr;
    std::int64_t mOffset = 0;
    int mWanted = 0;
    int mAvailable = 0;
};

}  // namespace

OmekCine::OmekCine()
{
    mHasVideo = true;
    mIsContainer = true;
    mHasAudio = false;
    mLittleEndian = true;
    // AnalyzeHeader maps this many bytes from the start of the file and fails if fewer arrive; the
    // bitmap info must lie within the bytes mapped there.
    mExpectedHeaderSize = 4096;
}

OmekCine::~OmekCine() = default;

// The offset counts bytes from the start of the setup and is not checked, so it must leave room
// for four bytes within mSetup. Bytes the file did not supply read as 0, because AnalyzeHeader
// clears the array before copying.
std::int32_t OmekCine::Setup32(int offset) const
{
    return Le32(mSetup + offset);
}

float OmekCine::SetupFloat(int offset) const
{
    return LeFloat(mSetup + offset);
}

// After a successful AnalyzeHeader this is 0 for ready-made colour pixels or 2 for raw samples;
// other values are refused there.
int OmekCine::Compression() const
{
    return Le16(mHeader + 4);
}

int OmekCine::BitCount() const
{
    return Le16(mBitmapInfo + 14);
}

// Packed frames are told by two fields together, not by BitCount, which is 8 or 16 for them as for
// other raw files. Code that derives a row size from BitCount must therefore ask this first.
bool OmekCine::IsPacked10() const
{
    return Le32(mBitmapInfo + 16) == 256 && Le32(mBitmapInfo + 36) == 1024;
}

// The index counts from the start of the file, not of the clip, so callers add mClipStart. An
// index outside the table, or any index before the table is loaded, gives -1.
std::int64_t OmekCine::ImageOffset(std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(mImageOffsets.size()))
        return -1;
    return mImageOffsets[static_cast<std::size_t>(index)];
}

// Leaves one processor free for other work but returns at least 1, which FixBadPixels requires.
int OmekCine::RawThreads()
{
    return std::max(1, vastrelon::Utilities::GetProcessorCount() - 1);
}

// The mask keeps the index in the table: 1024 wraps to 0 and -1 becomes 1023.
int OmekCine::Linearize10(int code)
{
    return LinearizationTable()[code & 1023];
}

// This answer switches the whole colour path: which setup fields are parsed, the filter kernel and
// contrast gain in GetFrame, the source of the white balance, and the tone tables in CookImage. A
// version added here needs the matching setup fields in its files.
bool OmekCine::IsPh16Camera(int v)
{
    switch (v) {
    case 3001: case 4001: case 8001: case 8002: case 8012: case 8021: case 8031: case 8032: case 12001: case 16001:
        return true;
    default:
        return false;
    }
}

// The result is a literal and never null, so it can go straight into a format string; versions
// that are not listed give "Unknown".
const char* OmekCine::GetCameraName(int v)
{
    static const struct {
        int version;
        const char* name;
    } kNames[] = {
        {4, "Phantom v4"}, {5, "Phantom v5"}, {6, "Phantom v6"}, {7, "Phantom v7"}, {9, "Phantom v9"},
        {10, "Phantom v10"}, {31, "Phantom Image Cube v9"}, {32, "Phantom Image Cube v7.3-v9.1"},
        {39, "Phantom CineStation"}, {42, "Phantom v4.2"}, {43, "Phantom v4.3"}, {51, "Phantom v51"},
        {52, "Phantom v5.2"}, {62, "Phantom v62"}, {71, "Phantom v7.1"}, {72, "Phantom v7.2"},
        {73, "Phantom v7.3"}, {81, "Phantom Miro 1"}, {82, "Phantom Miro eX2"}, {84, "Phantom Miro eX4"},
        {91, "Phantom v9.1"}, {101, "Phantom v10 Enhanced"}, {120, "Phantom v12x"}, {122, "Phantom v710"},
        {125, "Phantom v310"}, {126, "Phantom v211"}, {127, "Phantom v210"}, {130, "Phantom v640"},
        {131, "Phantom v641"}, {132, "Phantom v341"}, {135, "Phantom Flex"}, {650, "Phantom 65"},
        {660, "Phantom HD"}, {802, "Phantom Miro Airborne HD"}, {831, "Phantom Miro 3.1"},
        {3001, "Phantom CineStation IV"}, {4001, "Phantom Flex4K"}, {8001, "Phantom Miro 310"},
        {8002, "Phantom Miro 110"}, {8012, "Phantom Miro 120"}, {8021, "Phantom Miro 3205"},
        {8031, "Phantom Miro 340"}, {8032, "Phantom Miro 140"}, {12001, "Phantom v1201"},
        {16001, "Phantom v1601"},
    };
    for (const auto& n : kNames)
        if (n.version == v)
            return n.name;
    return "Unknown";
}

// Records the error kind and returns false, so that callers can leave with a single return
// statement.
bool OmekCine::Fail(int kind)
{
    mErrorBits.Record(kind);
    return false;
}

// The values are matched to the fields of mSaved by position. A new fact has to be added here in
// the order of that struct and also in RestoreVideoFacts.
void OmekCine::SaveVideoFacts()
{
    mSaved = {mX, mY, mPixel, mLinePitch, mDataSize, mMatrix, mRange, mFields, mFrameRate, mBottomUp};
}

// Called by GetFrame and by repeated AnalyzeHeader calls, so changes made to these members after
// the first analysis do not carry over into the next frame.
void OmekCine::RestoreVideoFacts()
{
    mX = mSaved.x;
    mY = mSaved.y;
    mPixel = mSaved.pixel;
    mLinePitch = mSaved.linePitch;
    mDataSize = mSaved.dataSize;
    mMatrix = mSaved.matrix;
    mRange = mSaved.range;
    mFields = mSaved.fields;
    mFrameRate = mSaved.frameRate;
    mBottomUp = mSaved.bottomUp;
}

// mTimeCodes holds two values per image, the time code and then the user bits: image 3 uses
// entries 6 and 7. Without an entry for the index, the members keep their former values.
void OmekCine::UpdateTimeCode(std::int64_t index)
{
    if (index >= 0 && 2 * index + 1 < static_cast<std::int64_t>(mTimeCodes.size())) {
        mTimeCode = mTimeCodes[static_cast<std::size_t>(2 * index)];
        mUserBits = mTimeCodes[static_cast<std::size_t>(2 * index + 1)];
    }
}

// Parses the file once per object. Later calls ignore their arguments and just refresh the time
// code and the picture facts. A failed call leaves mAnalyzed false, though members read up to that
// point may already hold new values, so they mean nothing until the call succeeds.
bool OmekCine::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    if (mAnalyzed) {
        // mOpenFrameId is below 0 when no frame is chosen; the first frame of the clip then
        // supplies the time code.
        UpdateTimeCode(static_cast<std::int64_t>(mClipStart) + std::max(mOpenFrameId, 0));
        RestoreVideoFacts();
        return true;
    }
    OmekOption("phvc_fixbadpixels", mFixBadPixels, mOptions);

    // Holds the temporary cache made when the caller passes none. It must be declared before map:
    // locals are destroyed in reverse order, so the mapped range is given back while this cache
    // still exists.
    std::unique_ptr<OmekFileCache> own;
    if (!cache) {
        if (!header || filled <= 0 || fileOffset < 0) {
            CINE_ERROR("OmekCine::AnalyzeHeader - invalid parameter(s)");
            return Fail(2);
        }
        own.reset(new (std::nothrow) OmekFileCache(const_cast<char*>(header), fileOffset, filled, 8));
        if (!own) {
            CINE_ERROR("OmekCine::AnalyzeHeader - new OmekFileCache() failed");
            return Fail(2);
        }
        cache = own.get();
    }
    // Everything the header names must lie within the file: the bytes at
    // hand when no file is open.
    std::int64_t fileBound = fileOffset + std::max(filled, 0);
    // If no file is open or its length can't be had, the bound stays at the end of the bytes
    // passed in.
    std::uint64_t length = 0;
    if (mIsOpen && Length(&length))
        fileBound = static_cast<std::int64_t>(length);

    Mapping map(*cache);
    if (!map.Map(this, 0, mExpectedHeaderSize)) {
        CINE_ERROR("OmekCine::AnalyzeHeader - OmekFileCache::Map() failed");
        return Fail(2);
    }
    // A file shorter than this is refused even if its header fields would fit.
    if (map.Available() < mExpectedHeaderSize) {
        CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < mExpectedHeaderSize");
        return Fail(2);
    }
    // Copied because the mapping is released further down, while the getters and GetFrame read
    // these fields long afterwards.
    std::memcpy(mHeader, map.Data(), kFileHeaderSize);
    if (Le16(mHeader) != kMagic) {
        CINE_ERROR("OmekCine::AnalyzeHeader - mHeader.mType != magic");
        return Fail(4);
    }
    const std::int32_t imageCount = Le32(mHeader + 20);
    // The offsets are taken as unsigned, so positions between 2 and 4 GB stay positive; the checks
    // below add to them in 64 bits and can't wrap.
    const std::uint32_t offImageHeader = static_cast<std::uint32_t>(Le32(mHeader + 24));
    const std::uint32_t offSetup = static_cast<std::uint32_t>(Le32(mHeader + 28));
    const std::uint32_t offImageOffsets = static_cast<std::uint32_t>(Le32(mHeader + 32));
    if (imageCount < 0) {
        CINE_ERROR("OmekCine::AnalyzeHeader - mHeader.mImageCount < 0");
        return Fail(3);
    }
    mVideo.mTotalFrames = imageCount;
    // A clip count of -1 stands for everything from the clip start to the end of the file. With
    // 1000 images and a start of 200 it becomes 800; a start at or beyond the last image gives 0.
    if (mClipCount == -1) {
        const double left = imageCount - mClipStart;
        mClipCount = mClipStart < imageCount ? std::min(left, 2147483647.0) : 0;
    }
    const int compression = Compression();
    if (compression != 0 && compression != 2) {
        CINE_ERROR("OmekCine::AnalyzeHeader - unsupported");
        return Fail(6);
    }

    if (static_cast<std::int64_t>(offImageHeader) + kBitmapInfoSize > map.Available()) {
        CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < mHeader.mOffImageHeader + sizeof( mBitmapInfoHeader )");
        return Fail(2);
    }
    std::memcpy(mBitmapInfo, map.Data() + offImageHeader, kBitmapInfoSize);
    mX = Le32(mBitmapInfo + 4);
    mY = Le32(mBitmapInfo + 8);
    const std::int32_t biCompression = Le32(mBitmapInfo + 16);
    // The compression field also fixes the row order: 0 means the last picture row is stored
    // first, 256 the first. BalanceRows depends on this to find the colour of a sample, so a wrong
    // value would swap the colour gains.
    if (biCompression == 0) {
        mBottomUp = true;
    } else if (biCompression == 256) {
        mBottomUp = false;
    } else {
        GlobalOmekLog.Logf(OmekLogTrace, biCompression,
                           CINE_SOURCE "OmekCine::AnalyzeHeader - invalid mBitmapInfoHeader.mBiCompression %d",
                           biCompression);
        return Fail(6);
    }
    // Negative heights are refused too, as the row order comes from the compression field alone.
    // At the upper limit, width times height is 2^32, which does not fit an int.
    if (mX <= 0 || mY <= 0 || mX > 65536 || mY > 65536) {
        CINE_ERROR("OmekCine::AnalyzeHeader - invalid image size");
        return Fail(3);
    }
    map.Release();

    // The setup and the tagged blocks behind it, up to the offset table.
    const std::int64_t setupRange = static_cast<std::int64_t>(offImageOffsets) - offSetup;
    // The setup has to come before the offset table. If it does not, the 64-bit difference is zero
    // or negative and fails the first comparison.
    if (setupRange < kBaseSetupSize || static_cast<std::int64_t>(offSetup) + setupRange > fileBound) {
        CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < base_setup_size");
        return Fail(2);
    }
    if (setupRange > INT_MAX / 4 || !map.Map(this, offSetup, static_cast<int>(setupRange))) {
        CINE_ERROR("OmekCine::AnalyzeHeader - OmekFileCache::Map() failed");
        return Fail(2);
    }
    if (map.Available() < kBaseSetupSize) {
        CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < base_setup_size");
        return Fail(2);
    }
    // Two lengths are in play. setupLength, taken from the setup itself and capped at the size of
    // the copy, tells where the tagged blocks begin; copied is how much is kept, and is at least
    // the base size even if the setup claims less.
    const int setupLength = std::min<int>(Le16(map.Data() + 142), kMaxSetupSize);
    const int copied = std::max(setupLength, kBaseSetupSize);
    if (map.Available() < copied) {
        CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < base_setup_size + extra_setup_bytes");
        return Fail(2);
    }
    // Clearing first makes fields beyond the copied part read as 0 rather than as leftovers.
    std::memset(mSetup, 0, sizeof mSetup);
    std::memcpy(mSetup, map.Data(), static_cast<std::size_t>(copied));

    const int bitCount = BitCount();
    // The pixel type follows from the bit count for colour files and from the cfa for raw ones. It
    // also sets the line pitch, and through that the size of the frame handed out.
    if (compression == 0) {
        if (bitCount == 24) {
            mPixel = 1;
        } else if (bitCount == 48) {
            mPixel = 25;
        } else {
            GlobalOmekLog.Logf(OmekLogTrace, bitCount, CINE_SOURCE "OmekCine::AnalyzeHeader - unsupported bitdepth %d",
                               bitCount);
            return Fail(6);
        }
    } else {
        const int cfa = Cfa();
        if (cfa == 3) {
            mPixel = 140;
        } else if (cfa == 4) {
            mPixel = 141;
        } else {
            GlobalOmekLog.Logf(OmekLogTrace, cfa, CINE_SOURCE "OmekCine::AnalyzeHeader - unsupported CFA %d", cfa);
            return Fail(6);
        }
        // Packed 10-bit files pass through this test as well, since they are recognised by other
        // fields.
        if (bitCount != 8 && bitCount != 16) {
            GlobalOmekLog.Logf(OmekLogTrace, bitCount, CINE_SOURCE "OmekCine::AnalyzeHeader - unsupported bitdepth %d",
                               bitCount);
            return Fail(6);
        }
    }
    mLinePitch = GetLinePitch(mPixel, mX);
    const std::int64_t frameBytes = static_cast<std::int64_t>(mLinePitch) * mY;
    const std::int32_t imageSize = Le32(mBitmapInfo + 20);
    // The stored image size sizes the frame reads: it must fit the file.
    if (mLinePitch <= 0 || frameBytes > INT_MAX / 2 || imageSize < 0 || imageSize > INT_MAX / 2 ||
        imageSize > fileBound) {
        CINE_ERROR("OmekCine::AnalyzeHeader - invalid image size");
        return Fail(3);
    }
    // The larger size counts because 8-bit and packed raw frames are stored in fewer bytes than
    // the 16-bit picture made from them. A raw frame of 1280 x 800 takes 1,024,000 bytes at 8 bits
    // but 2,048,000 when handed out.
    mDataSize = static_cast<int>(std::max<std::int64_t>(imageSize, frameBytes));
    mFrameRate = Setup32(768);

    // What lies between the end of the setup and the offset table is tagged data. With the setup
    // at 84, the table at 12000 and a setup length of 10000, that is 11916 - 10000 = 1916 bytes.
    const std::int64_t tagged = setupRange - setupLength;
    if (tagged < 0 || map.Available() < setupLength + tagged) {
        CINE_ERROR("OmekCine::AnalyzeHeader - tagged_data_size < 0 || local_filled < mCameraSetup.V640.mLength + "
                   "tagged_data_size");
        return Fail(2);
    }
    // Time codes are optional: the list is emptied first, and the result of the parser is not
    // looked at, so damaged tagged blocks don't make the file unreadable.
    mTimeCodes.clear();
    if (tagged > 0) {
        CINE_TRACE("OmekCine::AnalyzeHeader - tagged information blocks found");
        ParseTaggedInformationBlocks(map.Data() + setupLength, static_cast<int>(tagged), offSetup + setupLength);
    }
    map.Release();

    char subformat[96];
    std::snprintf(subformat, sizeof subformat, "V%d (%s)", SoftwareVersion(), GetCameraName(CameraVersion()));
    mProperties.SetProperty("VideoSubformat", subformat);
    // Has to come after the header and the setup are copied, since it reads the compression, the
    // camera version and the colour values from them.
    if (!ParseColorProcessingParameters()) {
        CINE_ERROR("OmekCine::AnalyzeHeader - ParseColorProcessingParameters() failed");
        return Fail(2);
    }

    // The offset table, bounded by the file before anything is allocated.
    const int entry = Le16(mHeader + 6) != 0 ? 8 : 4;
    // Entries take 8 bytes if the header's version field is not 0, else 4, so 1000 images need
    // 8000 or 4000 bytes. The product is formed in 64 bits because a large image count times 8
    // would overflow an int before the check could catch it.
    const std::int64_t wanted = static_cast<std::int64_t>(imageCount) * entry;
    if (static_cast<std::int64_t>(offImageOffsets) + wanted > fileBound || wanted > INT_MAX / 4) {
        CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < wanted");
        return Fail(3);
    }
    try {
        mImageOffsets.assign(static_cast<std::size_t>(imageCount), 0);
    } catch (const std::bad_alloc&) {
        CINE_ERROR("OmekCine::AnalyzeHeader - !p_data");
        return Fail(2);
    }
    // A file without images needs no mapping; the table stays empty and ImageOffset answers -1.
    if (wanted > 0) {
        if (!map.Map(this, offImageOffsets, static_cast<int>(wanted))) {
            CINE_ERROR("OmekCine::AnalyzeHeader - OmekFileCache::Map() failed");
            return Fail(2);
        }
        if (map.Available() < wanted) {
            CINE_ERROR("OmekCine::AnalyzeHeader - local_filled < wanted");
            return Fail(2);
        }
        for (std::int32_t i = 0; i < imageCount; ++i) {
            const char* p = map.Data() + static_cast<std::int64_t>(i) * entry;
            // Entries of 4 bytes are widened as unsigned, because an offset above 2 GB would
            // otherwise turn negative and GetFrame would treat the frame as missing. Entries of 8
            // bytes are taken as they are.
            std::int64_t v;
            if (entry == 8)
                std::memcpy(&v, p, 8);
            else
                v = static_cast<std::uint32_t>(Le32(p));
            mImageOffsets[static_cast<std::size_t>(i)] = v;
        }
        map.Release();
    }

    // Set once the offset table is complete, as GetFrame relies on this flag alone to know that
    // the members are filled.
    mAnalyzed = true;
    UpdateTimeCode(static_cast<std::int64_t>(mClipStart) + std::max(mOpenFrameId, 0));
    // These facts are fixed for the format and must be set before SaveVideoFacts, or the snapshot
    // would bring back older values for each frame.
    mMatrix = 601;
    mRange = 1;
    mFields = OmekFieldsProgressive;
    SaveVideoFacts();
    mErrorBits.Record(0);
    return true;
}

// Walks a chain of blocks, each starting with a 4-byte size that includes its 8-byte head and a
// 2-byte type. Type 1007 fills mTimeCodes and other types are stepped over. Damaged blocks end the
// walk with true, and what was read before them is kept.
bool OmekCine::ParseTaggedInformationBlocks(const char* data, int length, std::int64_t fileOffset)
{
    if (!data || length < 6) {
        CINE_ERROR("OmekCine::ParseTaggedInformationBlocks - !pData || filled <= 0");
        return false;
    }
    const std::int32_t count = Le32(mHeader + 20);
    int done = 0;
    // Fewer than 8 remaining bytes can't hold a block head, so the walk ends there.
    while (done + 8 <= length) {
        const char* block = data + done;
        const std::int64_t size = static_cast<std::uint32_t>(Le32(block));
        const int type = Le16(block + 4);
        GlobalOmekLog.Logf(OmekLogTrace, type, CINE_SOURCE "%4d bytes of 0x%04X [%d] at 0x%04X",
                           static_cast<int>(size), type, type, static_cast<int>(fileOffset + done));
        // A size of 0 would leave the position unchanged and the loop would never end.
        if (size <= 0) {
            CINE_TRACE("OmekCine::ParseTaggedInformationBlocks - block_size <= 0 - break;");
            return true;
        }
        // Besides keeping the payload within the data, this ensures that the size fits the int
        // added to the position below.
        if (size > length - done) {
            CINE_ERROR("OmekCine::ParseTaggedInformationBlocks - block_size beyond the tagged data");
            return true;
        }
        if (type == 1007) {
            // Each image needs 8 bytes behind the head: 100 images need a block of at least 808
            // bytes. Sizes of 1 to 7 make the right side negative, so they are also turned away
            // here before any payload is read.
            if (static_cast<std::int64_t>(count) * 8 > size - 8) {
                CINE_ERROR("OmekCine::ParseTaggedInformationBlocks - mHeader.mImageCount * 8 > block_size - 8");
            } else {
                try {
                    mTimeCodes.resize(static_cast<std::size_t>(count) * 2);
                    for (std::size_t k = 0; k < mTimeCodes.size(); ++k)
                        mTimeCodes[k] = Le32(block + 8 + 4 * k);
                } catch (const std::bad_alloc&) {
                    mTimeCodes.clear();
                    CINE_ERROR("OmekCine::ParseTaggedInformationBlocks - failed to allocated time code storage");
                }
            }
        }
        done += static_cast<int>(size);
    }
    return true;
}

// Works on raw files alone. Ph16 cameras have their own set of values; for the others the settings
// are published as properties, and GammaCorrect and CookImage read the same setup fields again
// when they run.
bool OmekCine::ParseColorProcessingParameters()
{
    if (Compression() != 2) {
        CINE_TRACE("OmekCine::ParseColorProcessingParameters - nothing to do");
        return true;
    }
    if (IsPh16Camera(CameraVersion()))
        return ParseColorProcessingParametersPh16();
    const int gamma = Setup32(820);
    mProperties.SetPropertyInt("PhantomCineGamma", gamma);
    mProperties.SetPropertyDouble("PhantomCineGammaFloatingPoint", GammaOf(gamma));
    mProperties.SetPropertyInt("PhantomCineBrightness", Setup32(812));
    mProperties.SetPropertyInt("PhantomCineSaturation", Setup32(747));
    // The hue field is read from version 675 on. For older files the property is left out rather
    // than reported as 0.
    if (SoftwareVersion() >= 675)
        mProperties.SetPropertyInt("PhantomCineHue", Setup32(5728));
    mProperties.SetPropertyDouble("PhantomCineWhiteBalanceViewRed", SetupFloat(888));
    mProperties.SetPropertyDouble("PhantomCineWhiteBalanceViewBlue", SetupFloat(892));
    return true;
}

// Collects the inputs the setup's version provides, derives the gains, matrix and tone tables from
// them into mPh16, and keeps the inputs themselves as dark metadata. If deriving them fails, mPh16
// is emptied again, so that other methods see no half-made parameters.
bool OmekCine::ParseColorProcessingParametersPh16()
{
    using namespace QemCore::VriPh16Processing;
    if (!IsPh16Camera(CameraVersion())) {
        CINE_ERROR("OmekCine::ParseColorProcessingParametersPh16 - !IsPh16Camera( mCameraSetup.V640.mCameraVersion )");
        return false;
    }
    InputParameters p;
    const int version = SoftwareVersion();
    // The version tests build on each other: a setup of version 741 passes through all three
    // blocks, one of 700 through the first alone. Inputs not reached keep the values
    // InputParameters starts with.
    if (version >= 693) {
        p.blackOffset = SetupFloat(6008);
        p.masterGain = SetupFloat(6012);
        p.saturation = SetupFloat(6016);
        p.hueAngle = SetupFloat(6020);
        p.gamma = SetupFloat(6024);
        p.gammaRedOffset = SetupFloat(6028);
        p.gammaBlueOffset = SetupFloat(6032);
        p.cameraBlack = SetupFloat(6036);
        p.lift0 = SetupFloat(6040);
        p.lift2 = SetupFloat(6044);
        p.lift1 = SetupFloat(6048);
        p.reservedLevel = SetupFloat(6052);
        // One byte longer than the field in the file and zeroed, so the text is terminated even if
        // all 256 bytes are used.
        char tone[257] = {};
        std::memcpy(tone, mSetup + 6056, 256);
        std::string text(tone);
        text += ' ';
        const std::int32_t points = Setup32(6312);
        // The points are pairs of floats, 8 bytes each. The count comes from the file, so the loop
        // is also held by the text length and by the end of the setup copy; a negative count adds
        // nothing.
        for (std::int32_t k = 0; k < points && text.size() < 256 && 6316 + 8 * k + 8 <= kMaxSetupSize; ++k) {
            char pair[64];
            std::snprintf(pair, sizeof pair, "%.4f %.4f ", SetupFloat(6316 + 8 * k), SetupFloat(6320 + 8 * k));
            text += pair;
        }
        // The last pair can push the text past the target. strncpy then writes no terminator,
        // which is why the last byte is set by hand below.
        std::strncpy(p.toneCurve, text.c_str(), sizeof p.toneCurve - 1);
        p.toneCurve[sizeof p.toneCurve - 1] = 0;
        p.applyMatrices = Setup32(6828) != 0;
        for (int k = 0; k < 9; ++k)
            p.colourMatrix[k] = SetupFloat(6832 + 4 * k);
    }
    if (version >= 709) {
        p.temperature = SetupFloat(7288);
        p.tint = SetupFloat(7292);
        p.gainRed = SetupFloat(7240);
        p.gainGreen = SetupFloat(7244);
        p.gainBlue = SetupFloat(7248);
        for (int k = 0; k < 9; ++k)
            p.cameraMatrix[k] = SetupFloat(7252 + 4 * k);
    }
    if (version >= 741) {
        p.reservedScale = SetupFloat(10120);
        p.logMode1 = Setup32(10124) == 1;
        p.logMode2 = Setup32(10124) == 2;
    }
    mPh16.reset(new (std::nothrow) ProcessingParameters);
    if (!mPh16) {
        CINE_ERROR("OmekCine::ParseColorProcessingParametersPh16 - !mPh16.get()");
        return false;
    }
    if (!GetProcessingParameters(*mPh16, p, Cfa())) {
        CINE_ERROR("OmekCine::ParseColorProcessingParametersPh16 - QemCore::VriPh16Processing::"
                   "GetProcessingParameters() failed");
        mPh16.reset();
        return false;
    }
    if (mDarkMetadata) {
        CINE_ERROR("OmekCine::ParseColorProcessingParametersPh16 - mDarkMetadata.get()");
        return false;
    }
    // Stores the inputs as the plain bytes of InputParameters, not the derived tables, so whoever
    // reads the blob depends on the exact layout of that struct.
    mDarkMetadata = std::make_shared<QemRaw::DarkMetadataBlob>(&p, static_cast<int>(sizeof p));
    if (!mDarkMetadata || !mDarkMetadata->IsValid()) {
        CINE_ERROR("OmekCine::ParseColorProcessingParametersPh16 - !mDarkMetadata.get() || "
                   "!mDarkMetadata->IsValid() )");
        mDarkMetadata.reset();
        return false;
    }
    mProperties.SetPropertyInt("PhantomCineIsPh16", 1);
    return true;
}

// Null unless a raw file of a Ph16 camera has been parsed. The caller shares ownership and may
// keep the result longer than this object.
std::shared_ptr<QemRaw::DarkMetadata> OmekCine::GetDarkMetadata()
{
    return mDarkMetadata;
}

bool OmekCine::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    CINE_ERROR("OmekCine::ExportHeader - not yet implemented!");
    return false;
}

bool OmekCine::CreateHeader()
{
    CINE_ERROR("OmekCine::CreateHeader - not yet implemented!");
    return false;
}

// A result of true does not promise that all bytes arrived; callers compare *read with what they
// need. GetFrame passes positions and sizes that are multiples of the transfer unit.
bool OmekCine::ReadRaw(char* target, int capacity, std::int64_t position, int bytes, int* read)
{
    *read = 0;
    if (bytes > capacity) {
        CINE_ERROR("OmekCine::GetFrame - bytes_to_read > buffer_allocated");
        return false;
    }
    if (!Seek(static_cast<std::uint64_t>(position))) {
        CINE_ERROR("OmekCine::GetFrame - Seek() failed");
        return false;
    }
    if (!Read(target, bytes, read)) {
        CINE_ERROR("OmekCine::GetFrame - Read() failed");
        return false;
    }
    return true;
}

// Delivers the frame chosen by mOpenFrameId. Raw files come out as 16-bit samples from the start
// of the buffer; other files stay where they were read, so the caller must use the data offset.
// The bytes in front of that offset are not picture data.
bool OmekCine::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                        int* dataSize)
{
    const auto started = std::chrono::steady_clock::now();
    int ignored[4];
    int& hOff = headerOffset ? *headerOffset : ignored[0];
    int& hSize = headerSize ? *headerSize : ignored[1];
    int& dOff = dataOffset ? *dataOffset : ignored[2];
    int& dSize = dataSize ? *dataSize : ignored[3];
    hOff = hSize = dOff = dSize = 0;
    if (!buffer) {
        CINE_ERROR("OmekCine::GetFrame - !pBuffer");
        return false;
    }
    if (!mAnalyzed) {
        CINE_ERROR("OmekCine::GetFrame - !mAnalyzed");
        return false;
    }
    RestoreVideoFacts();
    if (allocated < mDataSize) {
        CINE_ERROR("OmekCine::GetFrame - allocated < mDataSize!");
        return false;
    }
    PatchHeader();
    const std::int64_t index = static_cast<std::int64_t>(mClipStart) + mOpenFrameId;
    const std::int64_t imageOffset = ImageOffset(index);
    // The frame number is tested on its own because the sum can hide a bad one: with a clip start
    // of 10, frame -1 gives index 9, which exists in the file but lies outside the clip.
    if (mOpenFrameId < 0 || imageOffset < 0) {
        CINE_ERROR("OmekCine::GetFrame - frame out of range");
        return false;
    }
    const int stored = Le32(mBitmapInfo + 20);
    const int compression = Compression();
    // Bytes between the last unit boundary and the frame; reading starts that much earlier. The 8
    // added below is room for the smallest annotation head. With a unit of 4096, an offset of
    // 10000 and 1,000,000 stored bytes, m is 1808, 1,001,816 bytes are needed and 1,003,520 are
    // read.
    const int m = static_cast<int>(imageOffset % kUnit);
    const std::int64_t unaligned = static_cast<std::int64_t>(stored) + m + 8;
    const std::int64_t toRead = (unaligned + kUnit - 1) / kUnit * kUnit;

    // Raw frames are read into the frame buffer, others into the caller's
    // buffer at its first 4096-byte boundary.
    char* target;
    int capacity;
    int lead = 0;
    if (compression == 2) {
        if (toRead > INT_MAX / 2 || !mFrame.Request(static_cast<int>(toRead))) {
            CINE_ERROR("OmekCine::GetFrame - QemCore::Blob::Request() failed");
            return false;
        }
        target = mFrame.data;
        capacity = mFrame.allocated;
    } else {
        lead = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
        target = buffer + lead;
        capacity = allocated - lead;
    }
    // For files that are not raw, the caller's buffer must also hold the alignment gap and the
    // rounding up to whole units, so a buffer of exactly mDataSize bytes can be too small here.
    if (toRead > capacity) {
        CINE_ERROR("OmekCine::GetFrame - bytes_to_read > buffer_allocated");
        return false;
    }
    const int bitCount = BitCount();
    // Row size of unpacked raw samples, one or two bytes each. Packed rows don't follow it, which
    // is why the size checks that use it leave them out.
    const int pitch = bitCount == 8 ? mX : 2 * mX;
    const bool packed = IsPacked10();
    const int threads = RawThreads();
    const int version = SoftwareVersion();
    // Setups before version 675 give no levels here. The -1 does no harm: for those versions
    // FixBadPixels returns before it looks at the levels, and WhiteBalance leaves them out of its
    // sums.
    int white = version >= 675 ? Setup32(5736) : -1;
    int black = version >= 675 ? Setup32(5732) : -1;
    int bits = Setup32(896);
    const bool eightBit = bitCount == 8 && !packed;
    // Clipping and white balance of the stored rows first .. last - 1 of
    // the unpacked samples at source.
    auto rowSteps = [&](char* source, int sourceSize, int first, int last) {
        // Clipping must come before balancing, as the white level is on the scale of the stored
        // samples and balancing rescales them. Any one of the three conditions is enough to switch
        // it on.
        if (mFixBadPixels || GetCooked() != 0 || mDebayer != -1) {
            if (!FixBadPixels(source, sourceSize, eightBit ? 8 : bits, white, black, threads, first, last)) {
                CINE_ERROR("OmekCine::GetFrame - OmekCine::FixBadPixels() failed");
                return false;
            }
        }
        const bool balanced =
            eightBit ? WhiteBalance(reinterpret_cast<std::uint8_t*>(source), mX, threads, 8, white, black, first, last)
                     : WhiteBalance(reinterpret_cast<std::uint16_t*>(source), 2 * mX, threads, bits, white, black,
                                    first, last);
        if (!balanced)
            CINE_ERROR("OmekCine::GetFrame - WhiteBalance() failed");
        return balanced;
    };
    // The 3 x 3 filter of the output rows first .. last - 1 from the 16-bit
    // samples at source (bits as the samples hold them then).
    int filteredRows = 0;
    auto filterRows = [&](char* source, int sourceSize, int first, int last) {
        // Number of unused high bits in a 16-bit sample: 4 for 12-bit samples in a 16-bit file, 8
        // for widened 8-bit ones. The variable bits is captured by reference, so the change to 12
        // after unpacking counts here.
        const int shift = eightBit ? 8 : std::max(0, std::min(16, bitCount - bits));
        const bool ph16 = IsPh16Camera(CameraVersion());
        const float* kernel = ph16 ? kIdentityKernel : CameraVersion() == 135 ? kFlexKernel : kSharpenKernel;
        const int contrast = Setup32(816);
        // Contrast turns into gain with a steeper slope above 0 than below: -100 gives 0.1, 0
        // gives 1 and 10 gives 1.9. Ph16 files keep a gain of 1.
        const float gain = ph16 ? 1.0f : static_cast<float>(contrast < 0 ? 1 + contrast * 0.009 : 1 + contrast * 0.09);
        if (!QemCore::Dve::FilterRaw3x3Rows(reinterpret_cast<unsigned short*>(buffer),
                                            reinterpret_cast<const unsigned short*>(source), sourceSize, mX, mY, 2 * mX,
                                            shift, kernel, threads, gain, first, last)) {
            CINE_ERROR("OmekCine::GetFrame - QemCore::Dve::FilterRaw3x3() failed");
            return false;
        }
        filteredRows = last;
        return true;
    };

    int read = 0;
    // A raw frame of unpacked samples whose annotation is the bare 8-byte
    // head: its first quarter is read here, the rest in three pieces that
    // are all on their way at once as overlapped reads of the I/O layer,
    // while the rows already read are clipped and balanced.
    bool overlapped = false;
    // Frames below 4 MiB, packed ones and those with too few stored bytes for their rows take the
    // plain single read instead.
    const bool overlappable = compression == 2 && !packed && static_cast<std::int64_t>(pitch) * mY <= stored &&
                              toRead >= (4 << 20);
    if (overlappable) {
        const int head = static_cast<int>((toRead / 4 + kUnit - 1) / kUnit * kUnit);
        if (!ReadRaw(target, capacity, imageOffset - m, head, &read))
            return false;
        const std::int32_t first = Le32(target + m);
        const std::int64_t at = static_cast<std::int64_t>(m) + first;
        const int fd = mFile && !mIsVirtual ? mFile->Descriptor() : -1;
        // An annotation of at most 8 bytes means the whole picture lies within toRead. That
        // matters because the second read further down would overwrite rows that were already
        // balanced. Without a file descriptor, or with a longer annotation, the rest is read in
        // sequence.
        if (read == head && first >= 0 && first <= 8 && at >= 4 && Le32(target + at - 4) <= stored && fd >= 0 &&
            toRead <= capacity) {
            // Tells the code after the read that the rows have been clipped and balanced, so this
            // isn't done twice.
            overlapped = true;
            // Waits for every piece on its way when the frame ends early, so
            // that no read lands in the buffer after GetFrame returned.
            qemos::OverlappedBatch batch;
            // A third of the rest, rounded up to whole units, so three pieces at most cover it and
            // the last may be shorter. For 16 MiB the head takes 4 MiB and each piece 4 MiB, if
            // the unit divides them evenly.
            const std::int64_t piece = ((toRead - head) / 3 + kUnit - 1) / kUnit * kUnit;
            struct Piece {
                std::int64_t offset;
                std::int64_t bytes;
                int request;
            };
            std::vector<Piece> pieces;
            for (std::int64_t offset = head; offset < toRead; offset += piece) {
                const std::int64_t bytes = std::min(piece, toRead - offset);
                pieces.push_back({offset, bytes,
                                  batch.SubmitRead(fd, target + offset, static_cast<std::size_t>(bytes),
                                                   imageOffset - m + offset)});
            }
            // 8-bit samples can't be filtered early because they must be widened first. A caller's
            // buffer that is too small is left untouched here and refused later.
            const bool filterEarly = !eightBit && allocated >= 2 * mX * mY;
            // Counts the complete rows in the first bytes of the frame buffer, held between 0 and
            // mY. With 4,194,304 bytes, pixels from position 8 and a pitch of 2560, that is 1638
            // rows; the part of a row behind them waits for the next piece.
            auto rowsIn = [&](std::int64_t bytes) {
                return static_cast<int>(std::min<std::int64_t>(mY, std::max<std::int64_t>(0, (bytes - at) / pitch)));
            };
            bool stepsOk = true;
            int rowsDone = 0;
            std::int64_t done = read;
            for (const Piece& p : pieces) {
                int error = 0;
                // The pieces are waited for in file order, so done marks the end of one unbroken
                // stretch even if a later piece finishes first.
                const std::int64_t got = p.request >= 0 ? batch.Wait(p.request, &error) : 0;
                // A failed piece leaves done at or before the start of that piece. Each piece
                // starts below the size needed, so the length check after the reads then refuses
                // the frame.
                if (p.request < 0 || error != 0) {
                    GlobalOmekLog.Logf(OmekLogError, __LINE__, CINE_SOURCE "%s: %lld bytes at %lld: %s",
                                       "OmekCine::GetFrame - Read() failed", static_cast<long long>(p.bytes),
                                       static_cast<long long>(imageOffset - m + p.offset),
                                       std::strerror(error != 0 ? error : EAGAIN));
                    break;
                }
                done = p.offset + got;
                const int rows = rowsIn(done);
                if (stepsOk && rows > rowsDone) {
                    stepsOk = rowSteps(target + at, stored, rowsDone, rows);
                    rowsDone = rows;
                    // 16-bit samples are filtered into the caller's buffer
                    // as well, up to the row before the last one balanced
                    // (each filtered row reads the one below it).
                    const int ready = rows == mY ? mY : rows - 1;
                    if (stepsOk && filterEarly && ready > filteredRows)
                        stepsOk = filterRows(target + at, stored, filteredRows, ready);
                }
                if (got < p.bytes)
                    break;  // the end of the file
            }
            read = static_cast<int>(done);
            if (!stepsOk) {
                dOff = dSize = 0;
                return false;
            }
        } else if (read == head) {
            // Reads the rest behind a complete head. A short head means the file has ended, so
            // nothing more is read and the length check below fails the frame.
            int more = 0;
            if (!ReadRaw(target + head, capacity - head, imageOffset - m + head, static_cast<int>(toRead) - head, &more))
                return false;
            read += more;
        }
    } else if (!ReadRaw(target, capacity, imageOffset - m, static_cast<int>(toRead), &read)) {
        return false;
    }
    if (read < unaligned) {
        CINE_ERROR("OmekCine::GetFrame - read < bytes_to_read_unaligned");
        return false;
    }
    const std::int32_t annotation = Le32(target + m);
    if (annotation < 0) {
        CINE_ERROR("OmekCine::GetFrame - annotation_size < 0");
        return false;
    }
    // Start of the pixels in the target: the annotation comes first, and its last four bytes hold
    // the image size. That size is checked only where those bytes were actually read.
    std::int64_t position = static_cast<std::int64_t>(m) + annotation;
    if (position - 4 >= 0 && position <= read && Le32(target + position - 4) > stored) {
        CINE_ERROR("OmekCine::GetFrame - image_size > mBitmapInfoHeader.mBiSizeImage");
        return false;
    }
    // A long annotation pushes the pixels past the first read, so the frame is read again from the
    // unit that holds its first pixel. With a unit of 4096, a frame at 10000 and an annotation of
    // 5000, the pixels start at 15000, the read at 12288, and position becomes 2712.
    if (position + stored > read) {
        CINE_TRACE("OmekCine::GetFrame - mBitmapInfoHeader.mBiSizeImage + offset + annotation_size > read");
        const std::int64_t at = imageOffset + annotation;
        const int m2 = static_cast<int>(at % kUnit);
        const std::int64_t again = static_cast<std::int64_t>(m2) + stored;
        const std::int64_t againAligned = (again + kUnit - 1) / kUnit * kUnit;
        if (againAligned > capacity) {
            CINE_ERROR("OmekCine::GetFrame - bytes_to_read > buffer_allocated");
            return false;
        }
        if (!ReadRaw(target, capacity, at - m2, static_cast<int>(againAligned), &read))
            return false;
        if (read < again) {
            CINE_ERROR("OmekCine::GetFrame - read < new_bytes_to_read_unaligned");
            return false;
        }
        position = m2;
    }
    const int targetSpan = compression == 2 ? capacity : allocated - lead;
    // Raw frames need the stored bytes within the frame buffer; for others the full mDataSize must
    // fit behind the alignment gap, because the caller works on that memory directly.
    if (position < 0 || position + (compression == 2 ? stored : mDataSize) > targetSpan) {
        CINE_ERROR("OmekCine::GetFrame - insane data offset");
        hOff = hSize = dOff = dSize = 0;
        return Fail(2);
    }
    dOff = static_cast<int>(position) + lead;
    dSize = stored;

    // Guards the steps below, which walk mY full rows. Packed frames are left out because they use
    // 5 bytes for 4 samples, and Unpack makes its own check.
    if (static_cast<std::int64_t>(pitch) * mY > stored && !packed) {
        CINE_ERROR("OmekCine::GetFrame - pitch * mY > mBitmapInfoHeader.mBiSizeImage");
        dOff = dSize = 0;
        return false;
    }

    if (compression == 2) {
        char* source = target + position;
        int sourceSize = stored;
        const int outBytes = 2 * mX * mY;
        if (allocated < outBytes) {
            CINE_ERROR("OmekCine::GetFrame - allocated < mDataSize!");
            dOff = dSize = 0;
            return false;
        }
        if (packed) {
            if (!mTemp.Request(outBytes)) {
                CINE_ERROR("OmekCine::GetFrame - mTemp.Request() failed");
                dOff = dSize = 0;
                return false;
            }
            if (!Unpack(reinterpret_cast<std::uint16_t*>(mTemp.data), source, stored, threads)) {
                CINE_ERROR("OmekCine::GetFrame - OmekCine::Unpack() failed");
                dOff = dSize = 0;
                return false;
            }
            source = mTemp.data;
            sourceSize = outBytes;
            // The samples are now on the linear 12-bit scale, so the setup's levels no longer
            // apply. From version 675 on, the balance then maps 64 to 0 and 4064 to (4064 - 64) *
            // 4095 / 4000 = 4095.
            bits = 12;
            white = 4064;
            black = 64;
        }
        // Skipped after overlapped reading, where the rows were treated as they came in; a second
        // pass would apply the gains twice.
        if (!overlapped && !rowSteps(source, sourceSize, 0, mY)) {
            dOff = dSize = 0;
            return false;
        }
        // The filter reads 16-bit samples: 8-bit ones are widened first.
        if (eightBit) {
            // mTemp also holds unpacked frames, but eightBit excludes packed files, so source
            // doesn't point into it at this moment.
            if (!mTemp.Request(outBytes)) {
                CINE_ERROR("OmekCine::GetFrame - mTemp.Request() failed");
                dOff = dSize = 0;
                return false;
            }
            auto* wide = reinterpret_cast<std::uint16_t*>(mTemp.data);
            const auto* narrow = reinterpret_cast<const std::uint8_t*>(source);
            for (std::int64_t k = 0; k < static_cast<std::int64_t>(mX) * mY; ++k)
                wide[k] = narrow[k];
            source = mTemp.data;
            sourceSize = outBytes;
        }
        // Goes on where the early filtering stopped, or starts at row 0 if there was none. Input
        // and output are separate buffers, so the rows filtered before have not changed the
        // samples read here.
        if (filteredRows < mY && !filterRows(source, sourceSize, filteredRows, mY)) {
            dOff = dSize = 0;
            return false;
        }
        hOff = 0;
        dOff = 0;
        dSize = GetLinePitch(mPixel, mX) * mY;
    } else if (bitCount == 48) {
        // Colour samples of 48-bit files are changed in place: the first and third are swapped and
        // the values shifted up to 16 bits. With 12 bits, 4095 becomes 65520; larger values are
        // cut to 4095 first, so no bits are lost by the shift.
        const int bits = std::max(1, std::min(16, Setup32(896)));
        const unsigned maximum = (1u << bits) - 1;
        auto* p = reinterpret_cast<std::uint16_t*>(buffer + dOff);
        const std::int64_t pixels = static_cast<std::int64_t>(mX) * mY;
        for (std::int64_t k = 0; k < pixels; ++k, p += 3) {
            const unsigned c0 = std::min<unsigned>(p[0], maximum), c2 = std::min<unsigned>(p[2], maximum);
            const unsigned c1 = std::min<unsigned>(p[1], maximum);
            p[0] = static_cast<std::uint16_t>(c2 << (16 - bits));
            p[1] = static_cast<std::uint16_t>(c1 << (16 - bits));
            p[2] = static_cast<std::uint16_t>(c0 << (16 - bits));
        }
        dSize = GetLinePitch(25, mX) * mY;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    GlobalOmekLog.Logf(OmekLogTrace, index, CINE_SOURCE "OmekCine::GetFrame - done %lld (%lld us)",
                       static_cast<long long>(index), static_cast<long long>(elapsed));
    // Done on success only, so a failed frame leaves the time code of the one before.
    UpdateTimeCode(index);
    return true;
}

// Expands 10-bit samples, four in five bytes with the high bits first, to linear 12-bit values.
// The width must be a multiple of 4 so that a row fills whole bytes: 1280 samples take 1600. Rows
// do not overlap in input or output, so the threads need no lock.
bool OmekCine::Unpack(std::uint16_t* out, const char* packed, int filled, int threads)
{
    const std::int64_t inPitch = static_cast<std::int64_t>(mX) * 5 / 4;
    if (!out || !packed || mX % 4 != 0 || inPitch * mY > filled) {
        CINE_ERROR("OmekCine::Unpack - invalid parameter(s)");
        return false;
    }
    const std::uint16_t* lut = LinearizationTable();
    ParallelRows(mY, threads, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(packed) + inPitch * y;
            std::uint16_t* d = out + static_cast<std::int64_t>(mX) * y;
            for (int x = 0; x < mX; x += 4, s += 5, d += 4) {
                // Bytes 128 and 64 give code 128 * 4 + 1 = 513, which the table turns into 1003.
                // The largest index any of these four lines can form is 1023, the last entry.
                d[0] = lut[s[0] * 4 + s[1] / 64];
                d[1] = lut[(s[1] % 64) * 16 + s[2] / 16];
                d[2] = lut[(s[2] % 16) * 64 + s[3] / 4];
                d[3] = lut[(s[3] % 4) * 256 + s[4]];
            }
        }
    });
    return true;
}

// Replaces samples above the white level by the last value of the same column parity in the row,
// which is the same colour. With white at 4064, the row 100, 110, 5000, 112 becomes 100, 110, 100,
// 112. Rows don't depend on each other, so GetFrame may pass them in portions; a negative lastRow
// means up to the end.
bool OmekCine::FixBadPixels(char* image, int filled, int bpp, int whiteLevel, int blackLevel, int threads, int firstRow,
                            int lastRow)
{
    if (SoftwareVersion() <= 674) {
        CINE_TRACE("OmekCine::FixBadPixels - bad pixel correction unavailable");
        return true;
    }
    if (!image || filled <= 0) {
        CINE_ERROR("OmekCine::FixBadPixels - !pImage || filled <= 0");
        return false;
    }
    if (!(bpp == 8 || bpp == 10 || bpp == 12 || bpp == 14 || bpp == 16)) {
        CINE_ERROR("OmekCine::FixBadPixels - !(bpp == 8 || bpp == 10 || bpp == 12 || bpp == 14 || bpp == 16)");
        return false;
    }
    if (whiteLevel <= 0 || blackLevel < 0) {
        CINE_ERROR("OmekCine::FixBadPixels - whiteLevel <= 0 || blackLevel < 0");
        return false;
    }
    if (threads < 1) {
        CINE_ERROR("OmekCine::FixBadPixels - threads < 1");
        return false;
    }
    if (mX % 2 != 0) {
        CINE_ERROR("OmekCine::FixBadPixels - mX % 2 != 0");
        return false;
    }
    const int bytes = bpp == 8 ? 1 : 2;
    // The size must cover the whole picture even if just some rows are asked for. GetFrame passes
    // the full stored size while later rows are still being read.
    if (filled < static_cast<std::int64_t>(bytes) * mX * mY) {
        CINE_ERROR("OmekCine::FixBadPixels - filled < bytes * mX * mY");
        return false;
    }
    // No sample of this depth can exceed full scale, for example 4095 at 12 bits, so there is
    // nothing to replace.
    if (whiteLevel == (1 << bpp) - 1) {
        CINE_TRACE("OmekCine::FixBadPixels - nothing to do");
        return true;
    }
    firstRow = std::max(0, firstRow);
    lastRow = lastRow < 0 ? mY : std::min(mY, lastRow);
    auto walk = [&](auto* samples) {
        ParallelRows(std::max(0, lastRow - firstRow), threads, [&](int first, int last) {
            for (int y = firstRow + first; y < firstRow + last; ++y) {
                auto* row = samples + static_cast<std::int64_t>(mX) * y;
                using Sample = std::remove_reference_t<decltype(row[0])>;
                const unsigned white = static_cast<unsigned>(whiteLevel);
                // One value for even and one for odd columns, reset for each row. A bad sample at
                // the very start of a row becomes the black level.
                unsigned last2[2] = {static_cast<unsigned>(blackLevel), static_cast<unsigned>(blackLevel)};
                // Groups of 16 without a sample above white change nothing
                // but the last value of each parity; the others go sample
                // by sample.
                constexpr int kGroup = 16;
                for (int x = 0; x < mX; x += kGroup) {
                    const int end = std::min(mX, x + kGroup);
                    unsigned highest = 0;
                    if (end - x == kGroup)
                        for (int k = 0; k < kGroup; ++k)
                            highest = std::max<unsigned>(highest, row[x + k]);
                    if (end - x == kGroup && highest <= white) {
                        // x is a multiple of 16, so x + 14 is an even column and x + 15 an odd
                        // one, which matches the index k & 1 used below.
                        last2[0] = row[x + kGroup - 2];
                        last2[1] = row[x + kGroup - 1];
                        continue;
                    }
                    for (int k = x; k < end; ++k) {
                        // The replaced value is what gets remembered, so a run of bad samples
                        // repeats the last good one instead of handing a bad value on.
                        if (row[k] > white)
                            row[k] = static_cast<Sample>(last2[k & 1]);
                        last2[k & 1] = row[k];
                    }
                }
            }
        });
    };
    if (bytes == 1)
        walk(reinterpret_cast<std::uint8_t*>(image));
    else
        walk(reinterpret_cast<std::uint16_t*>(image));
    return true;
}

namespace {

// Every sample of a colour maps through the same function of its value
// alone, so each colour's mapping is tabled once over every value a Sample
// can hold (the same double arithmetic per value) and the rows go through
// the tables.
template <typename Sample>
void BalanceRows(Sample* image, int width, int height, bool bottomUp, int cfa, const double coeff[3], double offset,
                 double maximum, int threads, int firstRow, int lastRow)
{
    // Colour of the even and odd column of even and odd picture rows:
    // 0 red, 1 green, 2 blue.
    int colour[2][2];
    // The caller lets just cfa 3 and 4 through, so the second branch stands for 3.
    if (cfa == 4) {
        colour[0][0] = 0, colour[0][1] = 1, colour[1][0] = 1, colour[1][1] = 2;
    } else {
        colour[0][0] = 1, colour[0][1] = 2, colour[1][0] = 0, colour[1][1] = 1;
    }
    // 256 entries for 8-bit and 65536 for 16-bit samples, so a sample can index its table without
    // a range test.
    constexpr std::size_t values = std::size_t(1) << (8 * sizeof(Sample));
    std::vector<Sample> tables(3 * values);
    ParallelRows(3, threads, [&](int first, int last) {
        for (int c = first; c < last; ++c)
            for (std::size_t value = 0; value < values; ++value) {
                // The offset is added before the gain, and the result is held between 0 and the
                // maximum and rounded. With an offset of -64 and a gain of 1.02375, 1000 becomes
                // 936 * 1.02375 = 958.23, stored as 958; values below 64 become 0.
                const double v = std::min(std::max((static_cast<double>(value) + offset) * coeff[c], 0.0), maximum);
                tables[c * values + value] = static_cast<Sample>(std::floor(v + 0.5));
            }
    });
    ParallelRows(std::max(0, lastRow - firstRow), threads, [&](int first, int last) {
        for (int stored = firstRow + first; stored < firstRow + last; ++stored) {
            {
                // The colour pattern is defined from the top of the picture. In a bottom-up frame
                // of 1080 rows, stored row 0 is picture row 1079, an odd one, and uses the second
                // pattern row.
                const int r = bottomUp ? height - 1 - stored : stored;
                Sample* row = image + static_cast<std::int64_t>(width) * stored;
                const Sample* even = tables.data() + colour[r & 1][0] * values;
                const Sample* odd = tables.data() + colour[r & 1][1] * values;
                int x = 0;
                for (; x + 1 < width; x += 2) {
                    row[x] = even[row[x]];
                    row[x + 1] = odd[row[x + 1]];
                }
                if (x < width)
                    row[x] = even[row[x]];
            }
        }
    });
}

}  // namespace

// Serves both WhiteBalance overloads. It picks the three colour gains, folds the stretch from
// black and white level into them, and leaves the samples alone if the result changes nothing.
template <typename Sample>
static bool WhiteBalanceOf(OmekCine& clip, Sample* image, int pitch, int threads, int bits, int whiteLevel,
                           int blackLevel, int firstRow, int lastRow)
{
    // The pitch must match the width exactly, because BalanceRows finds a row by counting samples
    // and knows no padding.
    if (!image || pitch != clip.mX * static_cast<int>(sizeof(Sample)) || bits < 1 || bits > 16) {
        CINE_ERROR("OmekCine::WhiteBalance - invalid parameter(s)");
        return false;
    }
    const int version = clip.SoftwareVersion();
    double coeff[3] = {1, 1, 1};
    if (OmekCine::IsPh16Camera(clip.CameraVersion()) && version >= 709 && clip.Ph16Gains()) {
        const double* g = clip.Ph16Gains();
        coeff[0] = g[0], coeff[1] = g[1], coeff[2] = g[2];
        GlobalOmekLog.Logf(OmekLogTrace, 0, CINE_SOURCE "OmekCine::WhiteBalance - using V709 WB coeffs R: %f, G: %f, B: %f",
                           coeff[0], coeff[1], coeff[2]);
    } else if (version >= 672 && (version < 675 || clip.Setup32(5724) != 0)) {
        // Green stays at 1, so these two gains are relative to it. Versions 672 to 674 use them
        // without condition, later ones if the setup value at 5724 is not 0.
        coeff[0] = clip.SetupFloat(852);
        coeff[2] = clip.SetupFloat(856);
    }
    const double maximum = std::ldexp(1.0, bits) - 1;
    double offset = 0;
    // The stretch maps black to 0 and white to the maximum. White must be above black, or the
    // division below would be by zero or turn the gains negative.
    if (version >= 675 && (blackLevel > 0 || maximum > whiteLevel) && whiteLevel > blackLevel) {
        const double scale = maximum / (whiteLevel - blackLevel);
        for (double& c : coeff)
            c *= scale;
        offset = -blackLevel;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, CINE_SOURCE "OmekCine::WhiteBalance - final WB coeffs R: %f, G: %f, B: %f",
                       coeff[0], coeff[1], coeff[2]);
    if (coeff[0] == 1 && coeff[1] == 1 && coeff[2] == 1 && offset == 0)
        return true;
    // With another cfa the position of the colours is unknown, so the samples stay as they are and
    // the call still succeeds.
    const int cfa = clip.Cfa();
    if (cfa != 3 && cfa != 4)
        return true;
    BalanceRows(image, clip.mX, clip.mY, clip.IsBottomUp(), cfa, coeff, offset, maximum, threads, std::max(0, firstRow),
                lastRow < 0 ? clip.mY : std::min(clip.mY, lastRow));
    return true;
}

bool OmekCine::WhiteBalance(std::uint8_t* image, int pitch, int threads, int bits, int whiteLevel, int blackLevel,
                            int firstRow, int lastRow)
{
    return WhiteBalanceOf(*this, image, pitch, threads, bits, whiteLevel, blackLevel, firstRow, lastRow);
}

bool OmekCine::WhiteBalance(std::uint16_t* image, int pitch, int threads, int bits, int whiteLevel, int blackLevel,
                            int firstRow, int lastRow)
{
    return WhiteBalanceOf(*this, image, pitch, threads, bits, whiteLevel, blackLevel, firstRow, lastRow);
}

// Three gains in the order red, green, blue, owned by mPh16. Null makes WhiteBalanceOf turn to the
// gains in the setup.
const double* OmekCine::Ph16Gains() const
{
    return mPh16 ? mPh16->gains : nullptr;
}

// Expects four 16-bit values per pixel and sends all four through one table. Since 0 and 65535 map
// to themselves, a fully opaque fourth channel is unchanged.
bool OmekCine::GammaCorrect(char* rgba, int width, int height)
{
    if (!rgba || width <= 0 || height <= 0) {
        CINE_ERROR("OmekCine::GammaCorrect - invalid parameter(s)");
        return false;
    }
    // Gamma 0 means an exponent of 1, which would change nothing, so no table is built.
    const int gamma = Setup32(820);
    if (gamma == 0)
        return true;
    // The table is built on first use and kept for the object's life; it relies on the setup
    // staying the same after the analysis.
    if (!mGammaLut.data || mGammaLut.size < 65536 * 2) {
        if (!mGammaLut.Request(65536 * 2)) {
            CINE_ERROR("OmekCine::GammaCorrect - mGammaLut.Request() failed");
            return false;
        }
        const double g = GammaOf(gamma);
        // k lowers the dark end and grows with gamma, from 0 at 1.25 to at most 0.1 at 2.25. For
        // gamma 2.222 it is about 0.097: inputs up to about 300 become 0, while 65535 still gives
        // 65535 because the factor 1 + k makes up for the subtraction.
        const double k = std::min(std::max((g - 1.25) / 10, 0.0), 0.1);
        auto* lut = reinterpret_cast<std::uint16_t*>(mGammaLut.data);
        for (int i = 0; i < 65536; ++i) {
            const double v = (std::pow(i / 65535.0, 1 / g) * (1 + k) - k) * 65535;
            lut[i] = static_cast<std::uint16_t>(std::floor(std::min(std::max(v, 0.0), 65535.0) + 0.5));
        }
    }
    const auto* lut = reinterpret_cast<const std::uint16_t*>(mGammaLut.data);
    auto* p = reinterpret_cast<std::uint16_t*>(rgba);
    const std::int64_t n = static_cast<std::int64_t>(width) * height * 4;
    for (std::int64_t k = 0; k < n; ++k)
        p[k] = lut[p[k]];
    return true;
}

// Finishes a 16-bit four-channel picture made from raw samples, in place: first the colour matrix,
// then the tone curve, since the curve is not linear and the matrix needs linear values. Files
// that are not raw are returned unchanged.
bool OmekCine::CookImage(char* image, int size, int width, int height, QemCore::Blob&)
{
    if (!image) {
        CINE_ERROR("OmekCine::CookImage - !pRgba");
        return false;
    }
    if (width <= 0 || height <= 0) {
        CINE_ERROR("OmekCine::CookImage - width <= 0 || height <= 0");
        return false;
    }
    if (size < static_cast<std::int64_t>(width) * 4 * 2 * height) {
        CINE_ERROR("OmekCine::CookImage - filled < width * 4 * 2 * height");
        return false;
    }
    if (Compression() != 2)
        return true;
    // A diagonal matrix: the view gains scale red and blue, green keeps 1, and the three offsets
    // at the end are 0.
    Matrix m(SetupFloat(888), 0, 0, 0, 1, 0, 0, 0, SetupFloat(892), 0, 0, 0);
    // Both conditions are needed, as the code below reads the matrix and the tone tables from
    // mPh16.
    const bool ph16 = IsPh16Camera(CameraVersion()) && mPh16;
    if (ph16) {
        const double* c = mPh16->matrix;
        m = MatrixMultiply(m, Matrix(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], 0, 0, 0));
    }
    const bool applied = QemCore::Csc::ApplyMatrix(image, size, width, height, 65535, m);
    if (!applied)
        CINE_ERROR("OmekCine::CookImage - QemCore::Csc::ApplyMatrix() failed");
    if (!ph16) {
        if (!GammaCorrect(image, width, height)) {
            CINE_ERROR("OmekCine::CookImage - OmekCine::GammaCorrect() failed");
            return false;
        }
        return true;
    }
    auto* p = reinterpret_cast<std::uint16_t*>(image);
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t k = 0; k < pixels; ++k, p += 4) {
        // The tables are indexed by the full 16-bit value, so each needs 65536 entries. The fourth
        // channel is not touched on this path.
        p[0] = mPh16->toneTableRed[p[0]];
        p[1] = mPh16->toneTableGreen[p[1]];
        p[2] = mPh16->toneTableBlue[p[2]];
    }
    return applied;
}

// The descriptor is built on the first call and lives until the program ends, so the reference may
// be stored.
const OmekFormatModule& OmekCineFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "phantomcine";
        m.typeKey = "PHANTOMCINE";
        m.create = OmekCreate<OmekCine>;
        m.probeRank = 13;
        return m;
    }();
    return module;
}
