/*
 * Locates the frames of a RED1 clip and describes them; writing and audio are refused.
 * AnalyzeHeader at offset 0 reads the file header, fills the frame index through ReadIndex or else
 * BuildIndex, and goes on to the first frame's header. GetFrame looks the open frame up in that
 * index, reads its bytes from an aligned offset and runs AnalyzeFrameHeader on them, so the
 * picture size follows the frame last analysed. It therefore needs an earlier analysis of the file
 * header. Mapping and ReloadPermit undo cache mappings and the reload flag on early returns too.
 */
#include "omek/image/OmekRed.h"

#include "omek/image/OmekImageLog.h"
#include "omek/image/OmekRedcode.h"
#include "omek/io/OmekFileCache.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#define RED_ERROR(text) OMEK_IMAGE_ERROR(OMEK_RED_SOURCE, text)

namespace {

constexpr int kFileHeaderMin = 68;     // bytes of the "RED1" atom the module reads
constexpr int kFrameHeaderMin = 105;   // bytes a frame header needs
constexpr int kFrameHeaderMap = 608;   // bytes of a frame header mapped at once
constexpr int kIndexAtomMin = 56;      // bytes of an index atom
constexpr int kIndexWindow = 8192;     // bytes at the file end searched for it
constexpr int kIndexIncrement = 1024;  // records added when the walk's index is full
constexpr int kUnit = static_cast<int>(qemos::kTransferUnit);

bool IsType(const char* atom, const char* type)
{
    // An atom starts with a 4-byte size followed by its 4-byte type, so 8 bytes must be readable
    // at atom.
    return std::memcmp(atom + 4, type, 4) == 0;
}

// Unmaps a mapped pointer when it goes out of scope; a failed unmap is
// logged with the caller's text.
class Mapping {
public:
    // Keeps a reference, so the cache has to be declared before the Mapping: locals are destroyed
    // in reverse order, and the unmap must come before the cache goes.
    Mapping(OmekFileCache& cache, const char* unmapFailure) : mCache(cache), mFailure(unmapFailure) {}
    ~Mapping() { Release(); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // One object holds one mapping at a time. The previous one is released first, so a pointer
    // taken from Data() must not be used after the next Map. Offset and length are kept because
    // Unmap is called with the same pair.
    bool Map(OmekIo* io, std::int64_t offset, int wanted, int readSize)
    {
        Release();
        mOffset = offset;
        mWanted = wanted;
        return mCache.Map(&mPointer, io, offset, wanted, readSize, &mAvailable);
    }
    bool Release()
    {
        if (!mPointer)
            return true;
        if (!mCache.Unmap(&mPointer, mOffset, mWanted)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, mFailure);
            // Dropping the pointer after a failed unmap keeps the destructor from trying, and
            // logging, a second time.
            mPointer = nullptr;
            return false;
        }
        return true;
    }
    const char* Data() const { return mPointer; }
    // The byte count that the last Map reported. ReadIndex searches this far, beyond the few bytes
    // it insisted on.
    int Available() const { return mAvailable; }

private:
    OmekFileCache& mCache;
    const char* mFailure;
    char* mPointer = nullptr;
    std::int64_t mOffset = 0;
    int mWanted = 0;
    int mAvailable = 0;
};

// Sets mReloadPermitted for the life of the object and restores it after.
class ReloadPermit {
public:
    // Remembers the former value instead of assuming false, so nested permits restore correctly.
    explicit ReloadPermit(OmekIo& io) : mIo(io), mWas(io.mReloadPermitted) { io.mReloadPermitted = true; }
    ~ReloadPermit() { mIo.mReloadPermitted = mWas; }
    ReloadPermit(const ReloadPermit&) = delete;
    ReloadPermit& operator=(const ReloadPermit&) = delete;

private:
    OmekIo& mIo;
    bool mWas;
};

}  // namespace

OmekRed::OmekRed()
{
    mIsContainer = true;
    mHasVideo = true;
    mIsVirtual = false;
    mVariableFrameSize = true;
    // The atoms are big-endian; Get32 and Get16 depend on this flag, so it must be false before
    // any header or index is read.
    mLittleEndian = false;
    mExpectedHeaderSize = 512;
}

OmekRed::~OmekRed() = default;

bool OmekRed::SupportedPixelTypes(const int** list, int* count)
{
    // Either pointer may be null. The empty list goes with the false result because there is no
    // pixel type to write.
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
    return false;
}

bool OmekRed::SupportedAudioBits(const int** list, int* count)
{
    return SupportedPixelTypes(list, count);
}

bool OmekRed::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return false;
}

bool OmekRed::PutFrame(const char*, int, int, int)
{
    const qemos::FailureScope scope = LedgerScope();
    return false;
}

bool OmekRed::LoadAudioFrames(std::int64_t, int, char*, int, int* offset, int* filled)
{
    // The outputs are zeroed before failing, so a caller that ignores the result sees an empty
    // range and not stale numbers.
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    return false;
}

bool OmekRed::SaveAudioFrames(std::int64_t, int, int, int, const int*, int)
{
    const qemos::FailureScope scope = LedgerScope();
    return false;
}

bool OmekRed::CreateHeader()
{
    return false;  // the module does not write
}

bool OmekRed::ImportRedv(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp, int debayer)
{
    return OmekR3DCodec::ImportRedv(out, outSize, in, inSize, pitch, width, height, bottomUp, debayer);
}

bool OmekRed::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    // A nonzero offset can only mean a frame, since the file header sits at offset 0.
    if (fileOffset != 0)
        return AnalyzeFrameHeader(header, fileOffset, filled, cache);
    if (!AnalyzeFileHeader(header, fileOffset, filled, cache)) {
        RED_ERROR("OmekRed::AnalyzeHeader - AnalyzeFileHeader() failed");
        return false;
    }
    // The file header was wholly within the filled bytes.
    const int atom = static_cast<int>(mDataOffset);
    // AnalyzeFileHeader left the file header's size in mDataOffset, which is where the first frame
    // atom is expected. With a 512-byte header and 2048 filled bytes, the frame starts at header +
    // 512 and 1536 bytes remain. Fewer than 105 remaining bytes make the call fail, even with a
    // cache.
    return AnalyzeFrameHeader(header + atom, mDataOffset, filled - atom, cache);
}

bool OmekRed::AnalyzeFileHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (!header || fileOffset != 0 || filled < kFileHeaderMin) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid parameter(s)");
        return false;
    }
    if (!IsType(header, "RED1")) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid header (not RED1)");
        return false;
    }
    mLittleEndian = false;
    const std::uint32_t size = Get32(header);
    if (size < static_cast<std::uint32_t>(kFileHeaderMin)) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid header (unsupported size)");
        return false;
    }
    // The whole atom must be in the filled bytes, because AnalyzeHeader steps over it by adding
    // its size to the header pointer.
    if (size > static_cast<std::uint32_t>(filled)) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid header (not fully cached)");
        return false;
    }
    const std::uint32_t audioDenominator = Get32(header + 16);
    // A zero denominator leaves the frequency as it was and is not an error; the frame rate below
    // is treated alike. There, 24000 over 1001 gives about 23.976.
    if (audioDenominator != 0)
        mAudio.mFrequency = static_cast<double>(Get32(header + 12)) / audioDenominator;
    // Used by AnalyzeFrameHeader when a frame carries no usable size of its own.
    mFallbackWidth = static_cast<int>(Get32(header + 52));
    mFallbackHeight = static_cast<int>(Get32(header + 56));
    const std::uint16_t rateDenominator = Get16(header + 64);
    if (rateDenominator != 0) {
        mFrameRate = static_cast<double>(Get16(header + 62)) / rateDenominator;
        mVerticalRate = mFrameRate;
    }
    mFields = OmekFieldsProgressive;

    // A negative total means that the frames have not been counted yet, so analysing the header
    // again does not repeat the search. The result of BuildIndex is not checked: a file without
    // frames still passes here, with a total of 0.
    if (mVideo.mTotalFrames < 0 && !ReadIndex()) {
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_RED_SOURCE "OmekRed::AnalyzeHeader - plan B: sequential scan of %s",
                           mpFileTemplate ? mpFileTemplate : "");
        BuildIndex();
    }
    mAudioTrackCount = 0;
    mDataOffset = size;
    return true;
}

bool OmekRed::AnalyzeFrameHeader(const char* frame, std::int64_t position, int filled, OmekFileCache* cache)
{
    if (!frame || filled < kFrameHeaderMin || position < 0) {
        RED_ERROR("OmekRed::AnalyzeFrameHeader - invalid parameter(s)");
        return false;
    }
    // Without a cache the given bytes stand for the file from position on.
    std::unique_ptr<OmekFileCache> own;
    if (!cache) {
        // The temporary cache is placed at position, so the Map calls below use file offsets in
        // both cases. It is declared before the Mapping and so outlives it.
        own.reset(new (std::nothrow) OmekFileCache(const_cast<char*>(frame), position, filled, 8));
        if (!own) {
            RED_ERROR("OmekRed::AnalyzeHeader - new OmekFileCache() failed");
            return false;
        }
        cache = own.get();
    }
    Mapping map(*cache, OMEK_RED_SOURCE "OmekRed::AnalyzeHeader - p_cache->Unmap() failed");
    // Maps just the size and type first, so that data of another type is rejected before the
    // larger header is requested.
    if (!map.Map(this, position, 8, 1024)) {
        RED_ERROR("OmekRed::AnalyzeHeader - p_cache->Map() failed");
        return false;
    }
    if (!IsType(map.Data(), "REDV")) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid frame header (not REDV)");
        return false;
    }
    if (!map.Map(this, position, kFrameHeaderMap, 1024)) {
        RED_ERROR("OmekRed::AnalyzeHeader - p_cache->Map() failed");
        return false;
    }
    const char* p = map.Data();
    // Half sizes beyond what a frame can hold count as none.
    const std::uint32_t halfHeight = Get32(p + 68), halfWidth = Get32(p + 72);
    // The header stores the size of one component, half the picture each way: 1152 rows give mY =
    // 2304. The limit of 0x10000 also keeps the doubling within int. A fallback height that is
    // still -1 is caught by the mY check below.
    mY = halfHeight > 0 && halfHeight <= 0x10000 ? static_cast<int>(2 * halfHeight) : mFallbackHeight;
    mX = halfWidth > 0 && halfWidth <= 0x10000 ? static_cast<int>(2 * halfWidth) : mFallbackWidth;
    const int channels = Get16(p + 76);
    // The low seven bits hold the depth minus one, so 11 means 12 bits; the top bit is masked off
    // and does not affect the check.
    const int bits = (static_cast<unsigned char>(p[78]) & 0x7F) + 1;
    if (channels != 4 || bits != 12) {
        RED_ERROR("OmekRed::AnalyzeHeader - channels != 4 || bits != 12");
        return false;
    }
    mPixel = 95;
    mDataOffset = position;
    mLinePitch = GetLinePitch(95, mX);
    if (mLinePitch <= 0 || mY <= 0) {
        RED_ERROR("OmekRed::CreateHeader - OmekIo::GetLinePitch() failed");
        return false;
    }
    // Multiplied in 64 bits so that the limit is tested before narrowing to the int mDataSize.
    // This is the size of the full picture, not of the compressed frame.
    const std::int64_t dataSize = static_cast<std::int64_t>(mLinePitch) * mY;
    if (dataSize > INT32_MAX) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid frame header (unsupported size)");
        return false;
    }
    mDataSize = static_cast<int>(dataSize);
    // A failed unmap fails the analysis as well, although the members are already set.
    return map.Release();
}

// Finds the index atom in the last 8192 bytes, takes the two table offsets and the frame count
// from it, then copies both tables into mVideoIndex. A false result sends AnalyzeFileHeader to
// BuildIndex, which can cope with a total or an index left behind by a failure halfway.
bool OmekRed::ReadIndex()
{
    std::uint64_t length = 0;
    if (!Length(&length)) {
        RED_ERROR("OmekRed::ReadIndex - Length() failed");
        return false;
    }
    if (length < static_cast<std::uint64_t>(kIndexAtomMin))
        return false;
    ReloadPermit permit(*this);
    OmekFileCache cache(nullptr, 0, 0, 8);
    Mapping window(cache, OMEK_RED_SOURCE "OmekRed::ReadIndex - cache.Unmap() failed");
    const std::int64_t file = static_cast<std::int64_t>(length);
    // A file of 1000000 bytes is searched from 991808; one shorter than the window is searched
    // from 0.
    const std::int64_t start = std::max<std::int64_t>(0, file - kIndexWindow);
    if (!window.Map(this, start, kIndexAtomMin, kIndexWindow)) {
        RED_ERROR("OmekRed::ReadIndex - cache.Map() failed");
        return false;
    }
    // The smaller of the two counts keeps the search within both the mapped bytes and the file.
    const std::int64_t end = std::min<std::int64_t>(window.Available(), file - start);
    const char* w = window.Data();
    std::int64_t found = -1;
    // Searches backwards, so the last matching atom wins. Starting 56 bytes before the end keeps
    // every field read below inside the window.
    for (std::int64_t c = end - kIndexAtomMin; c >= 0; --c) {
        if (!IsType(w + c, "REOB") && !IsType(w + c, "REOF"))
            continue;
        const std::uint32_t size = Get32(w + c);
        // The type letters may also turn up by chance in other data, so a match counts only if its
        // size is plausible and the atom ends within the file.
        if (size >= static_cast<std::uint32_t>(kIndexAtomMin) && start + c + size <= file) {
            found = c;
            break;
        }
    }
    if (found < 0)
        return false;
    const std::uint32_t positions = Get32(w + found + 8);
    const std::uint32_t sizes = Get32(w + found + 12);
    const std::int32_t count = static_cast<std::int32_t>(Get32(w + found + 24));
    // The three values are copied out by now; the window pointer must not be used from here on.
    window.Release();

    // Both tables must lie within the file before anything is allocated
    // or copied.
    const std::int64_t tableBytes = 4LL * count + 8;
    if (count < 0 || static_cast<std::int64_t>(positions) + tableBytes > file ||
        static_cast<std::int64_t>(sizes) + tableBytes > file || tableBytes > INT32_MAX / 2) {
        RED_ERROR("OmekRed::ReadIndex - index tables beyond the end of the file");
        return false;
    }
    mVideo.mTotalFrames = count;
    if (mVideoIndex && mVideoIndexDimension < count) {
        RED_ERROR("OmekRed::ReadIndex - mVideoIndex && mVideoIndexDimension < mVideo.mTotalFrames");
        mVideoIndex.reset();
        mVideoIndexDimension = 0;
    }
    if (!mVideoIndex) {
        // At least one record is allocated, so the pointer is not null even for a count of 0.
        mVideoIndex.reset(new (std::nothrow) video_index_t[static_cast<std::size_t>(std::max(count, 1))]);
        if (!mVideoIndex) {
            RED_ERROR("OmekRed::ReadIndex - new struct video_index_t[ mVideoIndexDimension ] failed");
            mVideoIndexDimension = 0;
            return false;
        }
        mVideoIndexDimension = count;
    }
    // Clears the whole capacity, since a larger index kept from before would otherwise hold old
    // records past count.
    std::fill(mVideoIndex.get(), mVideoIndex.get() + mVideoIndexDimension, video_index_t());

    // Room for two tables, rounded up to 512: 408 bytes each give 816, so 1024. If the size table
    // directly follows the position table, one read of this length covers both.
    const int readSize = static_cast<int>((2 * tableBytes + 511) / 512 * 512);
    Mapping table(cache, OMEK_RED_SOURCE "OmekRed::ReadIndex - cache.Unmap() failed");
    if (!table.Map(this, positions, static_cast<int>(tableBytes), readSize)) {
        RED_ERROR("OmekRed::ReadIndex - cache.Map() failed");
        return false;
    }
    // The stored positions are 32-bit and unsigned, so widening them keeps offsets above 2 GiB
    // positive.
    for (std::int32_t i = 0; i < count; ++i)
        mVideoIndex[i].position = Get32(table.Data() + 8 + 4 * i);
    if (!table.Map(this, sizes, static_cast<int>(tableBytes), readSize)) {
        RED_ERROR("OmekRed::ReadIndex - cache.Map() failed");
        return false;
    }
    // A size above INT32_MAX becomes negative here; GetFrame refuses such a frame, and one of size
    // 0.
    for (std::int32_t i = 0; i < count; ++i)
        mVideoIndex[i].size = static_cast<std::int32_t>(Get32(table.Data() + 8 + 4 * i));
    table.Release();

    // A clip count of -1 stands for not set and becomes the frames from mClipStart on: 100 frames
    // with a start of 10 give 90, and a start past the end gives 0.
    if (mClipCount == -1)
        mClipCount = std::max(0.0, static_cast<double>(mVideo.mTotalFrames) - mClipStart);
    return true;
}

bool OmekRed::BuildIndex()
{
    // Starts again from 0, because ReadIndex may have set the total before it failed.
    mVideo.mTotalFrames = 0;
    ReloadPermit permit(*this);
    OmekFileCache cache(nullptr, 0, 0, 8);
    Mapping map(cache, OMEK_RED_SOURCE "OmekRed::AnalyzeHeader - cache.Unmap() failed");
    if (!map.Map(this, 0, kFrameHeaderMap, 1024)) {
        RED_ERROR("OmekRed::AnalyzeHeader - p_cache->Map() failed");
        return false;
    }
    // The size of the atom at offset 0 is also the position of the atom after it, where the walk
    // begins.
    std::int64_t position = Get32(map.Data());
    if (position < 8) {
        RED_ERROR("OmekRed::AnalyzeHeader - invalid header (unsupported size)");
        return false;
    }

    // The next three checks bring the pointer and the capacity into agreement. The growth step
    // below relies on it: it copies from the old array and compares frames with the capacity.
    if (mVideoIndexDimension < 0) {
        RED_ERROR("OmekRed::AnalyzeHeader - mVideoIndexDimension < 0");
        mVideoIndexDimension = 0;
    }
    if (!mVideoIndex && mVideoIndexDimension > 0) {
        RED_ERROR("OmekRed::AnalyzeHeader - !mVideoIndex && mVideoIndexDimension > 0");
        mVideoIndexDimension = 0;
    }
    if (mVideoIndex && mVideoIndexDimension <= 0) {
        RED_ERROR("OmekRed::AnalyzeHeader - mVideoIndex && mVideoIndexDimension <= 0");
        mVideoIndex.reset();
    }

    int frames = 0;
    // Each pass reads one atom header and steps over the atom by its size, whatever its type.
    // Frames found before the walk stops are kept.
    for (;;) {
        if (!map.Map(this, position, 20, 1024)) {
            // The end of the file ends the walk.
            RED_ERROR("OmekRed::AnalyzeHeader - p_cache->Map() failed");
            break;
        }
        const std::uint32_t size = Get32(map.Data());
        // A size below 8 cannot cover the atom's own header, and a size of 0 would keep the walk
        // in place forever.
        if (size < 8)
            break;
        if (IsType(map.Data(), "REDV")) {
            // Grows when the array is full, from 0 to 1024 to 2048 records and so on. An index
            // left by ReadIndex is reused and overwritten from its first record.
            if (frames == mVideoIndexDimension) {
                if (mVideoIndexDimension > INT32_MAX - kIndexIncrement) {
                    RED_ERROR("OmekRed::BuildIndex - new struct video_index_t[ mVideoIndexDimension + increment ] "
                              "failed");
                    break;
                }
                const int grown = mVideoIndexDimension + kIndexIncrement;
                std::unique_ptr<video_index_t[]> bigger(new (std::nothrow) video_index_t[grown]);
                if (!bigger) {
                    RED_ERROR("OmekRed::BuildIndex - new struct video_index_t[ mVideoIndexDimension + increment ] "
                              "failed");
                    break;
                }
                if (mVideoIndex)
                    std::copy(mVideoIndex.get(), mVideoIndex.get() + frames, bigger.get());
                mVideoIndex = std::move(bigger);
                mVideoIndexDimension = grown;
            }
            mVideoIndex[frames].position = position;
            mVideoIndex[frames].size = static_cast<std::int32_t>(size);
            // Updated with every frame, so the total is right whichever break ends the loop.
            mVideo.mTotalFrames = ++frames;
        }
        position += size;
        if (!map.Release()) {
            RED_ERROR("OmekRed::AnalyzeHeader - cache.Unmap() failed");
            break;
        }
    }
    if (mClipCount == -1)
        mClipCount = static_cast<double>(mVideo.mTotalFrames) - mClipStart;
    return frames > 0;
}

bool OmekRed::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize || allocated <= 0) {
        RED_ERROR("OmekRed::GetFrame - invalid parameter(s)");
        return false;
    }
    // mOpenFrameId counts from the start of the clip, the index from the start of the file. The
    // cast below drops a fraction: id 2 with a start of 10.5 reads frame 12.
    const double number = static_cast<double>(mOpenFrameId) + mClipStart;
    if (mOpenFrameId < 0 || number < 0 || number >= static_cast<double>(mVideo.mTotalFrames)) {
        RED_ERROR("OmekRed::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    if (!mVideoIndex) {
        RED_ERROR("OmekRed::GetFrame - !mVideoIndex ");
        return false;
    }
    const std::int64_t frame = static_cast<std::int64_t>(number);
    // Checked apart from the total, since this is the bound of the array itself.
    if (frame < 0 || frame >= mVideoIndexDimension) {
        RED_ERROR("OmekRed::GetFrame - frame < 0 || frame >= mVideoIndexDimension ");
        return false;
    }
    const std::int64_t position = mVideoIndex[frame].position;
    const std::int64_t size = mVideoIndex[frame].size;
    // The read starts and ends on a multiple of the transfer unit. For a unit of 4096, a frame of
    // 5000 bytes at 10000 gives aligned 8192, lead 1808 and readSize 8192.
    const std::int64_t aligned = position / kUnit * kUnit;
    const std::int64_t lead = position - aligned;
    const std::int64_t readSize = (size + lead + kUnit - 1) / kUnit * kUnit;
    if (size <= 0 || readSize > allocated) {
        RED_ERROR("OmekRed::GetFrame - buffer too small");
        return false;
    }
    if (!Seek(static_cast<std::uint64_t>(aligned))) {
        RED_ERROR("OmekRed::GetFrame - Seek() failed");
        return false;
    }
    // Skips to a sector boundary in the caller's buffer. This uses up room, so the size is checked
    // again with the padding included.
    const int padding =
        static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    if (padding + readSize > allocated) {
        RED_ERROR("OmekRed::GetFrame - buffer too small");
        return false;
    }
    int read = 0;
    if (!Read(buffer + padding, static_cast<int>(readSize), &read)) {
        RED_ERROR("OmekIo::GetFrame - Read() failed");
        return false;
    }
    // Counts from the frame's first byte to the end of the read. It can exceed the frame, 6384
    // bytes in the example above; ImportRedv cuts the data back to the atom's own size. Near the
    // end of the file it can be smaller.
    const int filled = read - static_cast<int>(lead);
    if (filled <= 0) {
        RED_ERROR("OmekIo::GetFrame - rDataFilled <= 0");
        return false;
    }
    {
        // Wraps the bytes just read under their file offset, so mapping position finds the frame
        // in this buffer. The braces end the cache and the permit before PatchHeader runs.
        OmekFileCache cache(buffer + padding, aligned, read, 8);
        ReloadPermit permit(*this);
        if (!AnalyzeFrameHeader(buffer + padding + lead, position, filled, &cache)) {
            RED_ERROR("OmekIo::GetFrame - AnalyzeHeader() failed");
            return false;
        }
    }
    PatchHeader();
    *headerOffset = padding + static_cast<int>(lead);
    *headerSize = 0;
    *dataOffset = *headerOffset;
    *dataSize = filled;
    return true;
}

const OmekFormatModule& OmekRedFormat()
{
    // Built by the lambda on the first call and shared afterwards, so the returned reference stays
    // valid.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "qemr3d";
        m.typeKey = "RED1";
        m.create = OmekCreate<OmekRed>;
        return m;
    }();
    return module;
}
