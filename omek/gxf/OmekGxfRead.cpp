// OmekGxfImp, reading side: opening a GXF file and finding the media packet
// of one track and field.
#include "omek/gxf/GxfWriteBehind.h"
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "omek/gxf/OmekGxfLog.h"

#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/io/OmekFileCache.h"
#include "platform/os/UnbufferedFile.h"
#include "qemcore/BlobPool.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

// Opens a clip by parsing the packets at the head of the file into material bounds, track numbers
// and an index that guesses byte offsets, then serves single packets by track and field. A read
// turns the field into the first field of its packet, asks mAlternativeFlt for a starting offset
// and walks the file from there through cache mappings until the packet is found or the guess is
// given up. Open() must succeed first, because the material fields, mFileLength and the index it
// fills are used by each later read. The hints, the kept mappings and the list of refused units
// carry over from one read to the next, so reads change shared state. Stretches the disk refuses
// are remembered and stepped over, so damage to one frame need not cost its neighbours.
#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE text)
// The text must be a string literal in both macros, since it is joined to OMEK_GXF_SOURCE by the
// preprocessor. The error form logs the source line as its number, while this one takes a number
// from the caller.
#define IMP_TRACE(number, text) GlobalOmekLog.Log(OmekLogTrace, (number), OMEK_GXF_SOURCE text)

namespace {

// The head is read with this much in one go because the first media packets follow the tables
// there, and the header walk also wants the first video packet's field.
constexpr int kHeaderSegment = 4194304;
// Step of the backward search in FindLastMediaPackets. Window starts are multiples of it, so the
// search ends exactly at byte 0.
constexpr int kWindow = 1048576;
// The packets at the head of a file: its map, UMF and field locator table
// lie within them.
constexpr int kHeadPackets = 65536;
// How far before the last video packet the one before it is looked for.
constexpr std::int64_t kPreviousPacketReach = std::int64_t(128) << 20;

// One pool for the whole process, built on the first call. InitializeFlt borrows its scratch
// buffer for trial reads from it.
QemCore::BlobPool& ReaderPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// Unmaps a read-only mapping when it goes out of scope.
class Mapping {
public:
    // The failure text is kept as a pointer, not copied, so it has to outlive the object; the
    // callers here pass string literals. A null cache is accepted and makes Map() fail.
    Mapping(OmekFileCache* cache, const char* failure) : mpCache(cache), mFailure(failure) {}
    ~Mapping() { Release(); }
    // Two copies would hold the same pointer and unmap it twice, hence no copying.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // An object can be mapped again and again: the earlier mapping goes first, so pointers taken
    // from Data() before the call are dead afterwards. The mapped length may differ from the
    // wanted one, so callers compare Available() before they read.
    bool Map(OmekIo* io, std::int64_t offset, int wanted, int readSize)
    {
        Release();
        mOffset = offset;
        // Offset and wanted size are stored because unmapping has to name the same pair as the
        // mapping did.
        mWanted = wanted;
        return mpCache && mpCache->Map(&mpData, io, offset, wanted, readSize, &mAvailable);
    }
    // Returns true when nothing is mapped, so it can be called early and again by the destructor.
    bool Release()
    {
        if (!mpData)
            return true;
        if (!mpCache->Unmap(&mpData, mOffset, mWanted)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, mFailure);
            // The pointer is dropped even though unmapping failed; otherwise the destructor would
            // try the same unmapping again and log it twice.
            mpData = nullptr;
            return false;
        }
        return true;
    }
    // Hands the mapping over to the caller, who unmaps it later.
    char* Detach()
    {
        // After this the destructor does nothing for the mapping. The taker must remember the
        // offset and wanted size as well, as ReadSegments does in a KeptSegment.
        char* p = mpData;
        mpData = nullptr;
        return p;
    }
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(mpData); }
    int Available() const { return mAvailable; }

private:
    OmekFileCache* mpCache;
    const char* mFailure;
    char* mpData = nullptr;
    std::int64_t mOffset = 0;
    int mWanted = 0;
    int mAvailable = 0;
};

// Whether the file's bytes [offset, offset + count) read: a read of just
// their units into the cache, or bytes the cache already holds.
bool Readable(OmekFileCache* cache, OmekIo* io, std::int64_t offset, std::int64_t count)
{
    // The probe is unmapped on return, so the answer says that the bytes could be read at this
    // moment and leaves nothing mapped. The count is checked against INT32_MAX before it is
    // narrowed to int.
    Mapping probe(cache, OMEK_GXF_SOURCE "OmekGxfImp::ReadSegments - OmekFileCache::Unmap() failed");
    return count > 0 && count <= INT32_MAX && probe.Map(io, offset, static_cast<int>(count), 0);
}

// The first unit of the units from..to (offsets of whole transfer units)
// that the disk refuses to read, found by halving the range; -1 when every
// part reads. The file ends at length.
std::int64_t FirstRefusedUnit(OmekFileCache* cache, OmekIo* io, std::int64_t from, std::int64_t to,
                              std::int64_t length)
{
    // Throughout the loop, the units between from and lo have been read, and once known is set a
    // read of the range starting at lo and ending at hi has failed. With eight units and the sixth
    // refused, units 1 to 4 read, 5 to 6 fail, 5 reads, and lo ends on the sixth.
    std::int64_t lo = from;
    std::int64_t hi = std::min(to, qemos::UnitsUp(length));
    if (lo >= hi)
        return -1;
    bool known = false; // a read of lo..hi failed
    // The range holds at least two whole units here, so the half, rounded down to whole units, is
    // at least one unit and each turn shrinks the range.
    while (hi - lo > qemos::kTransferUnit) {
        const std::int64_t mid = lo + qemos::UnitsDown((hi - lo) / 2);
        if (Readable(cache, io, lo, mid - lo)) {
            lo = mid;
        } else {
            hi = mid;
            known = true;
        }
    }
    // When some half has failed, the last unit left is the culprit by elimination and isn't read
    // again. If no half failed, the last unit hasn't been tried yet, so it is read here, cut at
    // the file's end because the last unit may be partial.
    if (!known && Readable(cache, io, lo, std::min(hi, length) - lo))
        return -1;
    return lo;
}

// Refused lets the packet walk step over one known unit and go on, while Failed ends the walk,
// since there is no unit to step over.
enum class Mapped { Yes, Refused, Failed };

// Maps wanted bytes at offset as the packet walk does, with a read of up to
// readSize bytes on a miss, around the units of the file the disk refused
// (refused: their offsets, ascending). A read stops before the first
// refused unit behind the wanted bytes. When a read fails, the refused unit
// that failed it is looked for and remembered, and the bytes are mapped
// again without it. A remembered unit among the wanted bytes is asked for
// once more (and forgotten when it now reads). Refused: the wanted bytes
// lie on the refused unit *unit.
Mapped MapAround(Mapping& segment, OmekFileCache* cache, OmekIo* io, std::vector<std::int64_t>& refused,
                 std::int64_t length, std::int64_t offset, int wanted, int readSize, std::int64_t* unit)
{
    constexpr std::size_t kRemembered = 1024;
    // The search begins at the start of the unit that holds offset, because a refused unit that
    // begins before offset can still cover wanted bytes.
    const std::int64_t first = qemos::UnitsDown(offset);
    const std::int64_t end = offset + wanted;
    *unit = -1;
    // The list must stay ascending for lower_bound here and below. When the loop is done, no
    // remembered unit is left among the wanted bytes, so the next one found below starts at or
    // after end.
    for (auto it = std::lower_bound(refused.begin(), refused.end(), first); it != refused.end() && *it < end;) {
        if (!Readable(cache, io, *it, std::min(*it + qemos::kTransferUnit, length) - *it)) {
            *unit = *it;
            return Mapped::Refused;
        }
        it = refused.erase(it);
    }
    // Each round can uncover one more refused unit in the read-ahead and shorten the next read to
    // stop before it. Four rounds bound the time spent on a badly damaged stretch.
    for (int round = 0; round < 4; ++round) {
        const auto next = std::lower_bound(refused.begin(), refused.end(), end);
        int read = readSize;
        // The shortened read still covers the wanted bytes, because the next remembered unit is
        // not before end. For example, with offset 0, wanted 32, readSize 4194304 and a remembered
        // unit at 1048576, read becomes 1048576.
        if (next != refused.end() && offset + std::max(wanted, readSize) > *next)
            read = static_cast<int>(*next - offset);
        if (segment.Map(io, offset, wanted, read))
            return Mapped::Yes;
        // Only a read of the file can be refused; a cache that may not read
        // (a clip held in memory) fails as it is.
        if (!io->mIsOpen || !io->mReloadPermitted || io->mIsVirtual)
            return Mapped::Failed;
        // Which unit failed it: among the wanted bytes first (one or a few
        // units), then among those read beyond them.
        const std::int64_t wantedEnd = qemos::UnitsUp(end);
        // The wanted bytes are searched first because a refusal there decides the result at once;
        // one in the read-ahead costs just a shorter read.
        std::int64_t bad = FirstRefusedUnit(cache, io, first, wantedEnd, length);
        if (bad < 0)
            bad = FirstRefusedUnit(cache, io, wantedEnd, qemos::UnitsUp(offset + std::max(wanted, read)), length);
        if (bad < 0)
            return Mapped::Failed; // every part reads now: the failure was not the disk's refusal
        GlobalOmekLog.Logf(OmekLogError, static_cast<int>(bad / qemos::kTransferUnit),
                           OMEK_GXF_SOURCE "OmekGxfImp::ReadSegments - the disk refuses the unit at byte %lld",
                           static_cast<long long>(bad));
        // A unit among the wanted bytes is reported but not put in the list. Only units beyond
        // them are remembered, as they are what shortens the next round's read.
        if (bad < end) {
            *unit = bad;
            return Mapped::Refused;
        }
        // At most kRemembered units, the nearest to the file's start kept.
        if (refused.size() >= kRemembered)
            refused.pop_back();
        // The position is looked up after pop_back, which may invalidate an iterator to the end of
        // the list. The comparison keeps a unit from being listed twice.
        const auto at = std::lower_bound(refused.begin(), refused.end(), bad);
        if (at == refused.end() || *at != bad)
            refused.insert(at, bad);
    }
    return Mapped::Failed;
}

// Used to choose the packet kind in ReadMedia and in the backward search. The track setup is
// narrower: it takes types 9 and 10 only, so 17 and 18 get no entry in the track table.
bool IsAudioMediaType(std::int32_t type)
{
    return type == 9 || type == 10 || type == 17 || type == 18;
}

bool IsTimeCodeMediaType(std::int32_t type)
{
    return type == 7 || type == 8 || type == 24;
}

// Returns -1 for an unknown code, and so also for the -2 that ItemValue gives for a missing item.
// Callers test for a rate of 0 or less.
double FrameRateOfCode(std::int32_t code)
{
    switch (code) {
    case 1: return 60.0;
    case 2: return 60000.0 / 1001.0;
    case 3: return 50.0;
    case 4: return 30.0;
    case 5: return 30000.0 / 1001.0;
    case 6: return 25.0;
    case 7: return 24.0;
    case 8: return 24000.0 / 1001.0;
    default: return -1.0;
    }
}

// The integer value of a track description item; -2 when it is missing.
std::int32_t ItemValue(const MapTrack& track, std::int32_t tag)
{
    const auto it = track.mDescriptions.find(tag);
    return it == track.mDescriptions.end() ? -2 : it->second.mValue;
}

} // namespace

OmekGxfImp::OmekGxfImp(OmekGxf& clip) : mrClip(clip)
{
    // All bits set stands here until a time code start value is decoded; the header parsing puts
    // the same value back when that decoding fails.
    mStartTimeCode.mUserBits = 0xFFFFFFFFu;
}

OmekGxfImp::~OmekGxfImp()
{
    // A clip written and not ended is finished here; the failure can only
    // be logged.
    if (mrClip.mWrittenFlag && !Finalize())
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_GXF_SOURCE "OmekGxfImp::~OmekGxfImp - the recording could not be finished");
    ReleaseKept(mTimeCodeSegment, OMEK_GXF_SOURCE "OmekGxfImp::~OmekGxfImp - OmekFileCache::Unmap() failed");
    ReleaseKept(mAncSegment, OMEK_GXF_SOURCE "OmekGxfImp::~OmekGxfImp - OmekFileCache::Unmap() failed");
}

OmekFileCache* OmekGxfImp::Cache() const
{
    return mrClip.mpFileCache;
}

// Returns true when nothing is kept. The record is cleared whether or not unmapping worked, so the
// same mapping is not released twice; a failure is logged and returned.
bool OmekGxfImp::ReleaseKept(KeptSegment& kept, const char* failure)
{
    if (!kept.mpData)
        return true;
    OmekFileCache* cache = Cache();
    const bool ok = cache && cache->Unmap(&kept.mpData, kept.mOffset, kept.mSize);
    kept = KeptSegment();
    if (!ok)
        GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
    return ok;
}

// The steps depend on each other: the header gives the tracks and material bounds, InitializeFlt
// builds the index from them, and only then can ReadMedia find a packet. Failure of either of the
// first two fails the opening, while an unreadable time code does not.
bool OmekGxfImp::Open()
{
    std::uint8_t table[256];
    // The table turns a track number into a compact index, handed out in the order the tracks are
    // met. Track numbers that get no index keep NoTrack.
    std::memset(table, GxfRandomAccess::NoTrack, sizeof table);
    std::uint8_t count = 0;
    bool countDefaulted = false;
    if (!ReadAndParseHeaderPackages(table, &count, &countDefaulted)) {
        IMP_ERROR("OmekGxfImp::Open - ParseMapPackage() failed");
        return false;
    }
    if (!InitializeFlt(table, count, countDefaulted)) {
        IMP_ERROR("OmekGxfImp::Open - InitializeFlt() failed");
        return false;
    }
    // The audio track with the highest id becomes channel 0 when the audio
    // tracks come before the video track.
    if (mrClip.mAudioTrackCount > 0 && mAudioTrackNumber[0] < mVideoTrackNumber)
        std::reverse(mAudioTrackNumber, mAudioTrackNumber + mrClip.mAudioTrackCount);
    // A trial read of the time code for field 0, which also fills the clip's current time code and
    // user bits. If it fails, the limit of 0 replaces the one worked out from the material's
    // length.
    if (mMapTimeCodeMediaType != 0 && !ReadMedia(0, mMapTimeCodeMediaType, mTimeCodeTrackNumber))
        mTimeCodeFieldLimit = 0;
    return true;
}

// Walks the head for the map, the field locator table and the first video packet, settles the
// material's first and last field, then sets up the tracks from the map. The bounds have to be
// settled before the tracks, because frame and sample totals are computed from them.
bool OmekGxfImp::ReadAndParseHeaderPackages(std::uint8_t trackTable[256], std::uint8_t* trackCount,
                                            bool* countDefaulted)
{
    OmekFileCache* cache = Cache();
    if (!cache) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - !mrClip.mpIoCache");
        return false;
    }
    // A file shorter than the header segment is read as a whole.
    std::int64_t length = 0;
    if (!mrClip.FileLength(&length) || length <= 0) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - mrClip.Length() failed");
        return false;
    }
    int wanted = static_cast<int>(std::min<std::int64_t>(kHeaderSegment, length));
    Mapping head(cache, OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - OmekFileCache::Unmap() failed");
    if (!head.Map(&mrClip, 0, wanted, kHeaderSegment)) {
        // The segment also holds the first frames: where the disk refuses
        // some of them, the packets at the head (map, UMF, field locator
        // table) are read on their own, so that the file still opens and
        // only the frames the disk refuses fail.
        wanted = static_cast<int>(std::min<std::int64_t>(kHeadPackets, length));
        if (!head.Map(&mrClip, 0, wanted, 0)) {
            IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - OmekFileCache::Map() failed");
            return false;
        }
    }
    // A short mapping is refused outright, so the walk below can rely on wanted bytes being there.
    if (!head.Data() || head.Available() < wanted) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - !p_cache || cache_filled < segment_wanted");
        return false;
    }
    const std::uint8_t* p = head.Data();
    const int size = std::min(head.Available(), wanted);
    bool gotMap = false, gotFlt = false, gotVideo = false;
    std::uint32_t firstMediaField = 0;
    int offset = 0;
    // Stops as soon as all three are found. A packet header takes 16 bytes, so nothing can start
    // in the last 15.
    while (offset <= size - 16 && !(gotMap && gotFlt && gotVideo)) {
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length32 = 0;
        if (!mGxf.FindNextPacket(&packet, &type, &length32, p, size, offset, 0))
            break;
        const int at = static_cast<int>(packet - p);
        // A packet that runs past the mapped head ends the walk, because its body could not be
        // parsed from these bytes.
        if (static_cast<std::int64_t>(at) + length32 > size)
            break;
        if (type == GxfPacketTypeFlt && !gotFlt) {
            if (!mGxf.ParseFltPacket(packet, static_cast<int>(length32))) {
                IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - OmekGxfLib::ParseFltPacket() failed");
                return false;
            }
            gotFlt = true;
        } else if (type == GxfPacketTypeMap && !gotMap) {
            if (!mGxf.ParseMapPacket(packet, static_cast<int>(length32))) {
                IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - OmekGxfLib::ParseMapPacket() failed");
                return false;
            }
            gotMap = true;
        } else if (type == GxfPacketTypeMedia && !gotVideo) {
            // A media packet starts with a 16-byte header and a 16-byte preamble, and the payload
            // begins at byte 32. The preamble gives the media type and the field number.
            const MediaPreamble preamble = OmekGxfLib::DecodeMediaPreamble(packet + 16, static_cast<int>(length32) - 16);
            if (OmekGxfLib::IsVideoMediaType(static_cast<std::int32_t>(preamble.mMediaType))) {
                gotVideo = true;
                firstMediaField = preamble.mMediaFieldNumber;
            }
        }
        offset = at + static_cast<int>(length32);
    }
    if (!gotMap) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - !got_map");
        return false;
    }
    // A missing field locator table is only logged and the opening goes on; a missing map is
    // fatal, since the bounds and tracks come from it.
    if (!gotFlt)
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - !got_flt");
    std::int32_t value = 0;
    if (!mGxf.GetMapMaterialData(MapMaterialDataTagFirstField, &value)) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - OmekGxfLib::GetMapMaterialData() failed for first field");
        return false;
    }
    mMaterialFirstField = static_cast<std::uint32_t>(value);
    if (!mGxf.GetMapMaterialData(MapMaterialDataTagLastField, &value)) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - OmekGxfLib::GetMapMaterialData() failed for last field");
        return false;
    }
    mMaterialLastField = static_cast<std::uint32_t>(value);
    // The packet pointers above point into this mapping and must not be used from here on. What is
    // still needed has been copied into firstMediaField and the parsed tables.
    head.Release();

    // A file still being written names no material yet: it covers the video
    // packets it holds.
    if (mMaterialLastField == mMaterialFirstField && gotVideo) {
        // The values found are also written back to the map's material data, marks included, so
        // that later lookups there agree with the members.
        mMaterialFirstField = firstMediaField;
        mGxf.AddMapMaterialData(MapMaterialDataTagFirstField, static_cast<std::int32_t>(mMaterialFirstField));
        mGxf.AddMapMaterialData(MapMaterialDataTagMarkIn, static_cast<std::int32_t>(mMaterialFirstField));
        FoundPacket last, previous;
        std::uint64_t end = 0;
        if (!FindLastMediaPackets(&last, &previous, true, nullptr)) {
            IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - FindLastMediaField() failed");
            return false;
        }
        // Adding 2 gives the field after the last frame. If the first packet has field 0 and the
        // last one 98, the material ends at field 100, which makes (100 - 0) >> 1 = 50 frames.
        if (!EndOfTheVideoPackets(last, previous, 2, &end))
            return false;
        mMaterialLastField = static_cast<std::uint32_t>(end);
        mGxf.AddMapMaterialData(MapMaterialDataTagLastField, static_cast<std::int32_t>(mMaterialLastField));
        mGxf.AddMapMaterialData(MapMaterialDataTagMarkOut, static_cast<std::int32_t>(mMaterialLastField));
    } else if (mMaterialLastField > mMaterialFirstField) {
        // A clip of pictures holds the frames its video packets hold: a last
        // field beyond the file's last video packet (a map that lies, or
        // one rewritten ahead of the packets) ends at that packet's frame.
        bool video = false;
        // Without a video track the end can't be checked against video packets, so an audio-only
        // file keeps the map's last field.
        for (const auto& track : mGxf.mMap.mTrackDescriptions)
            video = video || OmekGxfLib::IsVideoMediaType(track.second.mMediaType);
        if (video && !EndAtTheLastVideoPacket())
            return false;
    }
    // The packet search reports the distance to the end of the stream from
    // the material's last field.
    mGxf.mFirstField = mMaterialFirstField;
    mGxf.mLastField = mMaterialLastField;
    // Later code subtracts the first field from the last as unsigned numbers; a last field before
    // the first would wrap round to a huge length.
    if (mMaterialLastField < mMaterialFirstField) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - mMaterialLastField < mMaterialFirstField");
        return false;
    }

    const int tracks = static_cast<int>(mGxf.mMap.mTrackDescriptions.size());
    // The limit of 256 keeps t within one byte and within trackTable.
    for (int t = 0; t < tracks && t < 256; ++t) {
        MapTrack track;
        if (!mGxf.GetMapTrack(static_cast<std::uint8_t>(t), &track)) {
            IMP_TRACE(t, "OmekGxfImp::ReadAndParseHeaderPackages - OmekGxfLib::GetMapTrack() failed()");
            continue;
        }
        const std::int32_t type = track.mMediaType;
        const std::uint8_t id = static_cast<std::uint8_t>(t);
        if (OmekGxfLib::IsVideoMediaType(type)) {
            // The first video track is the one the clip uses. A second one is passed over without
            // an index, as VideoTrack is not called for it.
            if (mrClip.mVideoTrackCount == 0 && !VideoTrack(track, id, trackTable, trackCount, countDefaulted))
                return false;
        } else if (IsTimeCodeMediaType(type)) {
            // Each time code track gets an index, but the number and type members hold one track,
            // so with several the last one met is the one read.
            trackTable[id] = (*trackCount)++;
            mTimeCodeTrackNumber = id;
            mMapTimeCodeMediaType = type;
            const auto aux = track.mDescriptions.find(MapTrackDescriptionTagAuxiliaryInformation);
            if (aux != track.mDescriptions.end()) {
                if (!mGxf.ConvertAuxInfoToTimecode(aux->second.mAuxiliaryInformation, 8, &mStartTimeCode,
                                                   &mStartTimeCodeValid)) {
                    IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - mGxf.ConvertFromTimecodeAuxInfo() failed");
                    mStartTimeCode = GxfTimecode();
                    mStartTimeCode.mUserBits = 0xFFFFFFFFu;
                }
            }
        } else if (IsAudioMediaType(type) && (type == 9 || type == 10)) {
            if (!AudioTrack(track, id, trackTable, trackCount))
                return false;
        } else if (type == 21) {
            trackTable[id] = (*trackCount)++;
            mAncTrackNumber = id;
            mMapAncMediaType = 21;
        }
    }
    // Both ways of counting the end give the same limit. For 50 frames from field 0, an exclusive
    // last field is 100 and gives 100 + 1 = 101; an inclusive one is 98 and gives 98 + 3 = 101.
    mTimeCodeFieldLimit = mMaterialLastField - mMaterialFirstField + (OmekGxf::mMarkOutIsExclusive ? 1 : 3);

    std::int64_t fileLength = 0;
    if (!mrClip.FileLength(&fileLength) || fileLength <= 0) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - mrClip.Length() failed");
        return false;
    }
    // ReadSegments refuses to go beyond this length, so it has to be set before InitializeFlt
    // makes the first reads.
    mFileLength = fileLength;
    mGxf.mStreamLength = fileLength;
    return true;
}

// Only ever shortens the material. A map that ends before the last packet is kept as it is. For
// example, a last field of 200 with the last packet at field 98 and an exclusive mark-out becomes
// 100.
bool OmekGxfImp::EndAtTheLastVideoPacket()
{
    FoundPacket last, previous;
    bool unreadable = false;
    if (!FindLastMediaPackets(&last, &previous, true, &unreadable)) {
        // Failing to read the end of the file and finding no video packet in it are told apart
        // here: the first keeps the map's bounds and opens the clip, the second fails the opening.
        if (unreadable) {
            // The end of the file cannot be read now (the disk refuses it):
            // the map's word stands, and reads past the packets fail.
            IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - the end of the file cannot be read: the clip ends "
                      "where the map says");
            return true;
        }
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - the map names a video track, the file holds no video "
                  "packet");
        return false;
    }
    // The field after the last frame, or with an inclusive mark-out the
    // first field of the last frame, as the map's last field counts.
    std::uint64_t end = 0;
    if (!EndOfTheVideoPackets(last, previous, OmekGxf::mMarkOutIsExclusive ? 2 : 0, &end))
        return false;
    if (end >= mMaterialLastField)
        return true;
    // Cutting at this end would leave an empty or negative span, so the clip is rejected instead.
    if (end <= mMaterialFirstField) {
        GlobalOmekLog.Logf(OmekLogError, static_cast<std::int64_t>(last.preamble.mMediaFieldNumber),
                           OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - the last video packet (field "
                                           "%u) lies before the material's first field %u",
                           last.preamble.mMediaFieldNumber, mMaterialFirstField);
        return false;
    }
    GlobalOmekLog.Logf(OmekLogError, static_cast<std::int64_t>(mMaterialLastField),
                       OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - the map's last field %u lies beyond "
                                       "the file's video packets: the clip ends at field %u, after the last packet",
                       mMaterialLastField, static_cast<std::uint32_t>(end));
    mMaterialLastField = static_cast<std::uint32_t>(end);
    mGxf.AddMapMaterialData(MapMaterialDataTagLastField, static_cast<std::int32_t>(mMaterialLastField));
    return true;
}

// Gives the last packet's field plus after, or the previous packet's field plus after when the
// last one is not credible. It returns false when there is nothing credible to fall back on. The
// result is 64 bits wide so that adding to a field near the top of the 32-bit range doesn't wrap.
bool OmekGxfImp::EndOfTheVideoPackets(const FoundPacket& last, const FoundPacket& previous, std::uint32_t after,
                                      std::uint64_t* end)
{
    // The last packet's field is believed as far as the packets before it
    // and the file's size back it: it follows the field of the packet
    // before it (or the material's first field) by at most one frame for
    // every packet of that size the rest of the file could hold.
    std::int64_t fileLength = 0;
    if (!mrClip.FileLength(&fileLength))
        fileLength = 0;
    const bool hasPrevious = previous.at >= 0;
    const std::int64_t baseAt = hasPrevious ? previous.at : 0;
    // The minimum of 32 is the size of header and preamble; it also keeps the division below from
    // dividing by zero.
    const std::uint32_t baseLength = std::max<std::uint32_t>(hasPrevious ? previous.length : last.length, 32);
    const std::uint64_t baseField = hasPrevious ? previous.preamble.mMediaFieldNumber : mMaterialFirstField;
    // Take a previous packet at byte 1000000 of 250000 bytes with field 96 in a file of 1500000
    // bytes: room is 2, so the last field may be at most 4 higher. Field 98 passes; field 5000
    // does not, and the end becomes 96 + after.
    const std::uint64_t room =
        static_cast<std::uint64_t>(std::max<std::int64_t>(1, (fileLength - baseAt) / baseLength));
    const std::uint64_t field = last.preamble.mMediaFieldNumber;
    // With a previous packet the field must grow, so an equal or lower one is a lie. Without one
    // the base is the material's first field, which a lone packet may well equal. The comparison
    // with baseField comes before the subtraction, so the unsigned difference can't wrap.
    const bool lies = hasPrevious ? field <= baseField || field - baseField > 2 * room
                                  : field > baseField && field - baseField > 2 * room;
    *end = field + after;
    if (!lies)
        return true;
    // The previous packet is no use either if falling back on it would end the material at or
    // before its first field.
    if (!hasPrevious || baseField + after <= mMaterialFirstField) {
        GlobalOmekLog.Logf(OmekLogError, static_cast<std::int64_t>(field),
                           OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - the last video packet's field "
                                           "%u lies beyond what the file's %lld bytes hold after the material's "
                                           "first field %u",
                           last.preamble.mMediaFieldNumber, static_cast<long long>(fileLength), mMaterialFirstField);
        return false;
    }
    *end = baseField + after;
    GlobalOmekLog.Logf(OmekLogError, static_cast<std::int64_t>(field),
                       OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - the last video packet's field %u "
                                       "does not follow the packet before it (field %u at byte %lld): the packets "
                                       "end at field %u",
                       last.preamble.mMediaFieldNumber, previous.preamble.mMediaFieldNumber,
                       static_cast<long long>(previous.at), static_cast<std::uint32_t>(*end));
    return true;
}

// Fills the clip's picture format from one track of the map. Pixel type, rate and size come first,
// then the aspect and pitch derived from them, and last the frame count. Returning false fails the
// whole opening.
bool OmekGxfImp::VideoTrack(const MapTrack& track, std::uint8_t t, std::uint8_t trackTable[256],
                            std::uint8_t* trackCount, bool* countDefaulted)
{
    const std::int32_t type = track.mMediaType;
    trackTable[t] = (*trackCount)++;
    mrClip.mVideoTrackCount = 1;
    mVideoTrackNumber = t;
    mMapVideoMediaType = type;
    // Logs at trace level and returns false, so a caller can reject the track in one statement.
    auto unsupported = [](const char* text, std::int32_t value) {
        GlobalOmekLog.Logf(OmekLogTrace, value, OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - %s", text);
        return false;
    };
    switch (type) {
    case 11:
    case 12: mrClip.mPixel = 170; break;
    case 13:
    case 14: mrClip.mPixel = 129; break;
    case 15:
    case 16: mrClip.mPixel = 128; break;
    case 20: mrClip.mPixel = 169; break;
    case 25: mrClip.mPixel = 127; break;
    default: return unsupported("unsupported video media type", type);
    }
    const bool dv = (type >= 13 && type <= 16) || type == 25;
    if (dv)
        mGxf.ClearFieldLocations();

    const std::int32_t rateCode = ItemValue(track, MapTrackDescriptionTagFrameRate);
    mrClip.mFrameRate = FrameRateOfCode(rateCode);
    if (mrClip.mFrameRate <= 0) {
        // Types 11 to 16 imply a rate: odd ones 30000/1001, even ones 25. Types 20 and 25 have no
        // such default, so without a usable rate code they are rejected.
        if (type == 11 || type == 13 || type == 15)
            mrClip.mFrameRate = 30000.0 / 1001.0;
        else if (type == 12 || type == 14 || type == 16)
            mrClip.mFrameRate = 25.0;
        else
            return unsupported("unknown or missing frame rate", rateCode);
    }

    const std::int32_t lines = ItemValue(track, MapTrackDescriptionTagLinePerFrame);
    switch (lines) {
    case 1: mrClip.mX = 720; mrClip.mY = 486; break;
    case 2: mrClip.mX = 720; mrClip.mY = 576; break;
    case 4: mrClip.mX = 1920; mrClip.mY = 1080; break;
    case 6: mrClip.mX = 1280; mrClip.mY = 720; break;
    default:
        GlobalOmekLog.Log(OmekLogTrace, lines,
                          OMEK_GXF_SOURCE "OmekGxfImp::ReadAndParseHeaderPackages - unsupported lines per frame");
        // The same pairs of types imply a size when the line code is unknown or missing: 720 by
        // 486 for the odd ones, 720 by 576 for the even ones.
        if (type == 11 || type == 13 || type == 15) {
            mrClip.mX = 720;
            mrClip.mY = 486;
        } else if (type == 12 || type == 14 || type == 16) {
            mrClip.mX = 720;
            mrClip.mY = 576;
        } else {
            return unsupported("unsupported lines per frame", lines);
        }
    }

    bool wide = false;
    if (OmekIo::IsDvPixelType(mrClip.mPixel)) {
        // Sets the default shape, which stands when the auxiliary item is missing or not marked
        // valid. Pixel type 127 starts out wide, the other DV types don't.
        wide = mrClip.mPixel == 127;
        const auto aux = track.mDescriptions.find(MapTrackDescriptionTagAuxiliaryInformation);
        if (aux == track.mDescriptions.end()) {
            IMP_TRACE(0, "OmekGxfImp::ReadAndParseHeaderPackages - Could not find MapTrackDescriptionTagAuxInfo");
        } else {
            const std::uint8_t* b = aux->second.mAuxiliaryInformation;
            // Bit 0x40 of byte 3 marks the item as valid, and the other bits are ignored without
            // it. Which bit of byte 0 means wide depends on the pixel type: 0x10 for 129 and 0x01
            // for 128.
            if (!(b[3] & 0x40)) {
                IMP_TRACE(0, "OmekGxfImp::ReadAndParseHeaderPackages - Is DV but no valid AUX Info");
            } else if (mrClip.mPixel == 129) {
                // For 129 the low bit of byte 0 changes the pixel type itself. This has to happen
                // before the line pitch and field dominance are worked out, as both depend on the
                // final type.
                if (b[0] & 0x01)
                    mrClip.mPixel = 133;
                wide = (b[0] & 0x10) != 0;
            } else if (mrClip.mPixel == 128) {
                wide = (b[0] & 0x01) != 0;
            }
        }
    } else if (type == 11 || type == 12 || type == 20) {
        wide = type == 20;
        const auto aux = track.mDescriptions.find(MapTrackDescriptionTagMpegAuxiliaryInformation);
        if (aux == track.mDescriptions.end()) {
            IMP_TRACE(0, "OmekGxfImp::ReadAndParseHeaderPackages - Could not find MapTrackDescriptionTagMpegAuxInfo");
        } else {
            const std::string& text = aux->second.mText;
            // The shape is a number after "ar " in the text, and 1 means wide. Without that key
            // the default stands: wide for type 20, narrow for 11 and 12.
            const std::size_t at = text.find("ar ");
            if (at != std::string::npos)
                wide = std::atoi(text.c_str() + at + 3) == 1;
        }
    }
    mGxf.mWideScreen = wide;
    // The pair is the shape of one pixel, not of the picture. A wide 1920 by 1080 picture gives
    // 17280 and 17280, square pixels; a 4:3 picture of 720 by 576 gives 2304 to 2160, which is
    // 16:15.
    mrClip.mAspectX = (wide ? 16 : 4) * mrClip.mY;
    mrClip.mAspectY = (wide ? 9 : 3) * mrClip.mX;
    mrClip.mLinePitch = OmekIo::GetLinePitch(mrClip.mPixel, mrClip.mX);
    mrClip.mDataSize = mrClip.mLinePitch * mrClip.mY;

    const std::int32_t fields = ItemValue(track, MapTrackDescriptionTagFieldsPerFrame);
    // An explicit value of 1 wins for any type. Types 11 to 16 count as two fields per frame when
    // the item is missing or odd; other types need it to be 1 or 2.
    if (fields == 1) {
        mrClip.mFields = 1;
        mrClip.mFieldDominance = 0;
    } else if (fields == 2 || (type >= 11 && type <= 16)) {
        mrClip.mFields = 2;
        const int p = mrClip.mPixel;
        mrClip.mFieldDominance = (p == 128 || p == 129 || p == 133 || p == 170) && mrClip.mY == 486 ? 2 : 1;
    } else {
        return unsupported("unsupported fields per frame", fields);
    }

    // Material fields are counted two to a frame, also for pictures with one field per frame. With
    // an inclusive last field this is one short: fields 0 to 98 give 49, and InitializeFlt adds
    // the 50th when it can be read.
    mrClip.mVideo.mTotalFrames = (mMaterialLastField - mMaterialFirstField) >> 1;
    mReadableFrameCount = static_cast<std::int32_t>(mrClip.mVideo.mTotalFrames);
    if (mrClip.mHasVideo && mrClip.mClipCount == -1) {
        *countDefaulted = true;
        // A count of -1 asks for everything from the start position on. With 50 frames and a start
        // of 10 it becomes 40, and a start past the end gives 0. The flag tells InitializeFlt that
        // it may lengthen this count.
        const double count = static_cast<double>(mrClip.mVideo.mTotalFrames) - mrClip.mClipStart;
        mrClip.mClipCount = count <= 0 ? 0 : std::min(count, 2147483647.0);
    }
    return true;
}

// Each audio track adds one channel. The first one met fixes sample size, media type and length
// for all of them.
bool OmekGxfImp::AudioTrack(const MapTrack& track, std::uint8_t t, std::uint8_t trackTable[256],
                            std::uint8_t* trackCount)
{
    // Checked before anything is stored, so mAudioTrackNumber is never written past its end. Too
    // many tracks fail the opening.
    if (mrClip.mAudioTrackCount >= static_cast<int>(sizeof(mAudioTrackNumber) / sizeof(mAudioTrackNumber[0]))) {
        IMP_ERROR("OmekGxfImp::ReadAndParseHeaderPackages - mrClip.mAudioTrackCount >= sizeof(mAudioTrackNumber) / "
                  "sizeof(mAudioTrackNumber[0])");
        return false;
    }
    trackTable[t] = (*trackCount)++;
    mAudioTrackNumber[mrClip.mAudioTrackCount] = t;
    if (mrClip.mAudioTrackCount == 0) {
        mrClip.mAudio.mChannels = 0;
        mFirstAudioTrackNumber = t;
        mrClip.mAudio.mBits = track.mMediaType == 9 ? 24 : 16;
        mMapAudioMediaType = track.mMediaType;
        mrClip.mAudio.mFrequency = 48000.0;
        // The frame rate is needed to turn fields into samples. A video track met earlier has
        // already set it; otherwise the audio track's own rate code is used, and without one the
        // length can't be worked out.
        if (mrClip.mFrameRate <= 0) {
            const std::int32_t code = ItemValue(track, MapTrackDescriptionTagFrameRate);
            mrClip.mFrameRate = FrameRateOfCode(code);
            if (mrClip.mFrameRate <= 0) {
                GlobalOmekLog.Log(OmekLogTrace, code,
                                  OMEK_GXF_SOURCE
                                  "OmekGxfImp::ReadAndParseHeaderPackages - unknown or missing frame rate for audio");
                return false;
            }
        }
        // An inclusive last field leaves out the last frame, hence the extra 1. For 50 frames at
        // 25 per second this gives 50 / 25 * 48000 = 96000 samples.
        const double frames = static_cast<double>((mMaterialLastField - mMaterialFirstField) / 2) +
                              (OmekGxf::mMarkOutIsExclusive ? 0 : 1);
        mrClip.mAudio.mTotalFrames = static_cast<std::int64_t>(frames / mrClip.mFrameRate * mrClip.mAudio.mFrequency);
        // Here the count is in samples, not frames. If the video track has already replaced the
        // -1, its count stays.
        if (mrClip.mHasAudio && mrClip.mClipCount == -1) {
            const double count = static_cast<double>(mrClip.mAudio.mTotalFrames) - mrClip.mClipStart;
            mrClip.mClipCount = count <= 0 ? 0 : std::min(count, 2147483647.0);
        }
    }
    mrClip.mAudioTrackCount += 1;
    mrClip.mAudio.mChannels += 1;
    return true;
}

bool OmekGxfImp::FindLastMediaPreamble(MediaPreamble* preamble, bool video, bool* unreadable)
{
    FoundPacket last;
    // Passing no previous packet lets the search stop as soon as the last one is found.
    if (!FindLastMediaPackets(&last, nullptr, video, unreadable))
        return false;
    *preamble = last.preamble;
    return true;
}

// Searches windows from the end of the file towards its start and returns true once the last
// packet is found. The one before it is extra: if it can't be read or lies too far back, previous
// stays empty. A negative at marks an empty result.
bool OmekGxfImp::FindLastMediaPackets(FoundPacket* last, FoundPacket* previous, bool video, bool* unreadable)
{
    // Set to true up front and cleared in one place, where the search has reached byte 0 without
    // finding a packet. Any other failure therefore counts as not knowing.
    if (unreadable)
        *unreadable = true;
    *last = FoundPacket();
    if (previous)
        *previous = FoundPacket();
    OmekFileCache* cache = Cache();
    if (!cache) {
        IMP_ERROR("OmekGxfImp::FindLastMediaPreamble - !mrClip.mpIoCache");
        return false;
    }
    std::int64_t length = 0;
    if (!mrClip.FileLength(&length) || length <= 0) {
        IMP_ERROR("OmekGxfImp::FindLastMediaPreamble - !mrClip.Length( length ) || length <= 0");
        return false;
    }
    // Aligns the first window to a multiple of kWindow. A file of 2621440 bytes starts at 2097152
    // with 524288 bytes to search. A length that is itself a multiple would give an empty window,
    // so the start moves back by one step.
    std::int64_t start = length / kWindow * kWindow;
    if (start == length)
        start = length - kWindow;
    std::int64_t size = length - start;
    for (;;) {
        Mapping window(cache, OMEK_GXF_SOURCE "OmekGxfImp::FindLastMediaPreamble - OmekFileCache::Unmap() failed");
        if (!window.Map(&mrClip, start, static_cast<int>(size), static_cast<int>(size))) {
            if (last->at >= 0)
                return true; // the packet before the last one cannot be read: none is given
            IMP_ERROR("OmekGxfImp::FindLastMediaPreamble - OmekFileCache::Map() failed");
            return false;
        }
        if (!window.Data() || window.Available() < size) {
            if (last->at >= 0)
                return true;
            IMP_ERROR("OmekGxfImp::FindLastMediaPreamble - !p_cache || cache_filled < wanted");
            return false;
        }
        const std::uint8_t* p = window.Data();
        const int n = static_cast<int>(size);
        // The last two packets of the kind in this window that lie before
        // the packet found in a later window (windows overlap).
        const std::int64_t before = last->at >= 0 ? last->at : length;
        // Works as a queue of two: each match pushes the older one out, so at the end of the
        // window found[1] is the last match and found[0] the one before it.
        FoundPacket found[2];
        int count = 0;
        int offset = 0;
        while (offset <= n - 16) {
            const std::uint8_t* packet = nullptr;
            int type = 0;
            std::uint32_t length32 = 0;
            if (!mGxf.FindNextPacket(&packet, &type, &length32, p, n, offset, 0))
                break;
            const int at = static_cast<int>(packet - p);
            // Only a packet the file holds whole counts: the last one of a
            // recording that stopped short may be cut off. A picture packet
            // may be longer than the window, so its end is held against the
            // file's length.
            const bool whole = length32 >= 32 && start + at + static_cast<std::int64_t>(length32) <= length;
            if (type == GxfPacketTypeMedia && whole && start + at < before) {
                const MediaPreamble m = OmekGxfLib::DecodeMediaPreamble(packet + 16, 16);
                const std::int32_t t = static_cast<std::int32_t>(m.mMediaType);
                if (video ? OmekGxfLib::IsVideoMediaType(t) : IsAudioMediaType(t)) {
                    found[0] = found[1];
                    found[1] = FoundPacket{m, start + at, length32};
                    ++count;
                }
            }
            // Moving on by at least 16 bytes keeps a packet with a tiny or zero length from
            // holding the walk in place.
            offset = at + static_cast<int>(std::max<std::uint32_t>(length32, 16));
        }
        if (!window.Release())
            return last->at >= 0;
        // The first window with a match supplies the last packet, and also the previous one if it
        // holds two. If it holds one, the next match in an earlier window becomes the previous
        // packet.
        if (count > 0 && last->at < 0) {
            *last = found[1];
            if (count > 1 && previous)
                *previous = found[0];
        } else if (count > 0 && previous) {
            *previous = found[1];
        }
        // The packet before the last one is looked for as far back as a
        // few of the longest packets reach, not through the whole file.
        if (last->at >= 0 && (!previous || previous->at >= 0 || last->at - start > kPreviousPacketReach))
            return true;
        if (start == 0) {
            if (last->at >= 0)
                return true;
            IMP_ERROR("OmekGxfImp::FindLastMediaPreamble - no media packet found");
            if (unreadable)
                *unreadable = false;
            return false;
        }
        if (start - kWindow < 0) {
            size = start + 4096;
            start = 0;
        } else {
            // Each window but the first reaches 4096 bytes into the one after it, so a header cut
            // by the border is seen whole. Matches in that overlap are not counted twice because
            // only packets before the one already found are taken.
            start -= kWindow;
            size = kWindow + 4096;
        }
        // The first window may be shorter than the overlap, and the next one would then reach past
        // the end of the file without this limit.
        size = std::min(size, length - start);
    }
}

// Builds the index that guesses offsets, then tries to read frames just past the stated end and
// widens the material's readable range by those it finds. It needs the track table and bounds from
// the header, and the trial reads already use the index being set up.
bool OmekGxfImp::InitializeFlt(const std::uint8_t trackTable[256], std::uint8_t trackCount, bool countDefaulted)
{
    const char* options = mrClip.mOptions ? mrClip.mOptions : "";
    int method = GxfRandomAccess::INTERPOLATING_FLT;
    int dimension = 1024;
    // The clip's option string can override the defaults for the method and size of the index.
    OmekOption("gxf_flt_algo", method, options);
    OmekOption("gxf_flt_dimension", dimension, options);
    int extra = 0;
    // Number of frames tried beyond the last field: 4 for pixel types 169 and 170. For the others
    // it is 1 if the last field is inclusive, since the last frame itself lies there, and 0 if
    // not.
    if (mrClip.mHasVideo && mrClip.mVideoTrackCount > 0)
        extra = (mrClip.mPixel == 169 || mrClip.mPixel == 170) ? 4 : (OmekGxf::mMarkOutIsExclusive ? 0 : 1);
    std::int64_t length = 0;
    if (!mrClip.FileLength(&length) || length <= 0)
        length = 0;
    // The index is stretched over the extra frames in advance, because the trial reads below ask
    // it for fields past the material's last one.
    if (!mGxf.mAlternativeFlt.Initialize(&mGxf, mMaterialFirstField, mMaterialLastField + 2 * extra, length,
                                         dimension, trackTable, trackCount, method)) {
        IMP_ERROR("OmekGxfImp::InitializeFlt - mGxf.mpAlternativeFlt->Initialize() failed");
        return false;
    }
    if (extra > 0) {
        QemCore::PooledBlob scratch(ReaderPool());
        if (!scratch.Request(std::max(mrClip.mDataSize, 1 << 20))) {
            IMP_ERROR("OmekGxfImp::InitializeFlt - scratch.Request() failed");
            return false;
        }
        int found = 0;
        // Stops at the first frame that can't be read, so the frames found follow on without a
        // gap. With fields 0 to 100 and extra 4 the trials ask for 100, 102, 104 and 106; if the
        // first two read, the readable count is (100 + 4 - 0) / 2 = 52.
        for (int i = 0; i < extra; ++i) {
            int filled = 0;
            const std::uint32_t field = mMaterialLastField - mMaterialFirstField + 2 * static_cast<std::uint32_t>(i);
            if (!ReadMedia(reinterpret_cast<std::uint8_t*>(scratch.data), &filled,
                           scratch.allocated, field, mMapVideoMediaType, mVideoTrackNumber))
                break;
            ++found;
        }
        if (found > 0) {
            mReadableFrameCount =
                static_cast<std::int32_t>((mMaterialLastField + 2 * found - mMaterialFirstField) / 2);
            // Sets the index up again for the end that was really found, in place of the assumed
            // one.
            if (!mGxf.mAlternativeFlt.ReInitialize(mMaterialFirstField, mMaterialLastField + 2 * found, length)) {
                IMP_ERROR("OmekGxfImp::InitializeFlt - !mGxf.mAlternativeFlt.ReInitialize() failed");
                return false;
            }
        }
        // With an inclusive last field the frame found there belongs to the clip, so total and
        // defaulted count grow by one, such as from 49 to 50. With an exclusive one the extra
        // frames can be read but are not counted.
        if (mReadableFrameCount > mrClip.mVideo.mTotalFrames && !OmekGxf::mMarkOutIsExclusive) {
            mrClip.mVideo.mTotalFrames += 1;
            if (countDefaulted)
                mrClip.mClipCount += 1;
        }
    }
    return true;
}

// Takes a field counted from the material's start and finds the first field of the packet that
// holds it, relative and absolute. Packets are taken to start at multiples of fieldsPerPacket in
// absolute fields, not relative to the material.
bool OmekGxfImp::GetFieldOffsets(std::uint32_t requested, std::uint32_t fieldsPerPacket,
                                 std::uint32_t* relativePacketField, std::uint32_t* absolutePacketField,
                                 std::uint32_t* absoluteRequestedField)
{
    if (fieldsPerPacket == 0) {
        IMP_ERROR("OmekGxfImp::GetFieldOffsets - fieldsPerPacket <= 0");
        return false;
    }
    // With a first field of 1000, 504 fields per packet and field 20 requested, a is 1020, p is
    // 1008 and relative is 8.
    const std::uint32_t a = requested + mMaterialFirstField;
    std::uint32_t p = fieldsPerPacket * (a / fieldsPerPacket);
    std::uint32_t relative = p - mMaterialFirstField;
    // The material may begin in the middle of a packet's span. With the same numbers and field 3,
    // p would be 504, so it is moved to 1000 and relative becomes 0. The subtraction above has
    // wrapped in that case, and its result is replaced here.
    if (p < mMaterialFirstField) {
        relative = 0;
        p = mMaterialFirstField;
    }
    *relativePacketField = relative;
    *absolutePacketField = p;
    *absoluteRequestedField = a;
    return true;
}

// Passes no hints, and ReadSegments demands them for audio, so this form serves the other kinds.
// The wanted field is passed as 0 because ReadSegments works it out itself for them.
bool OmekGxfImp::ReadMedia(std::uint8_t* buffer, int* filled, int allocated, std::uint32_t requested,
                           std::int32_t mediaType, std::uint8_t track)
{
    const std::int64_t margin = OmekGxfLib::IsVideoMediaType(mediaType) ? 1048576 : 4194304;
    return ReadMedia(buffer, filled, allocated, requested, 0, mediaType, track, margin, nullptr, nullptr);
}

// Without a buffer, ReadSegments rejects video and audio. A time code read needs none, as its
// result goes into the clip's mTimeCode and mUserBits.
bool OmekGxfImp::ReadMedia(std::uint32_t requested, std::int32_t mediaType, std::uint8_t track)
{
    return ReadMedia(nullptr, nullptr, 0, requested, 0, mediaType, track, 4194304, nullptr, nullptr);
}

bool OmekGxfImp::ReadMedia(std::uint8_t* buffer, int* filled, int allocated, std::uint32_t requested,
                           std::uint32_t wanted, std::int32_t mediaType, std::uint8_t track, std::int64_t margin,
                           std::int64_t* hintOffset, std::uint32_t* hintField)
{
    Kind kind;
    std::uint32_t fieldsPerPacket = 0;
    if (OmekGxfLib::IsVideoMediaType(mediaType)) {
        kind = Kind::Video;
        fieldsPerPacket = 2;
    } else if (IsTimeCodeMediaType(mediaType)) {
        kind = Kind::TimeCode;
        // How many fields one packet covers depends on the picture format, so VideoTrack must have
        // set mFields and mX. For type 21, a 1280-wide picture with one field per frame gives 2 *
        // 10 = 20. ReadSegments repeats these formulas, and the two must stay the same.
        fieldsPerPacket = mrClip.mFields == 1 ? 1008 : 504;
    } else if (mediaType == 21) {
        kind = Kind::Anc;
        fieldsPerPacket = (mrClip.mFields == 1 ? 2 : 1) * (mrClip.mX == 720 ? 14 : 10);
    } else if (IsAudioMediaType(mediaType)) {
        kind = Kind::Audio;
    } else {
        IMP_ERROR("OmekGxfImp::ReadMedia - Unsupported media type");
        return false;
    }
    // Audio is looked up by the field as requested, and its wanted field comes from the caller.
    // The other kinds are looked up by the first field of their packet.
    std::uint32_t indexField = requested;
    if (kind != Kind::Audio) {
        std::uint32_t absolutePacket = 0, absoluteRequested = 0;
        if (!GetFieldOffsets(requested, fieldsPerPacket, &indexField, &absolutePacket, &absoluteRequested)) {
            IMP_ERROR("OmekGxfImp::ReadMedia - GetFieldOffsets() failed");
            return false;
        }
    }
    // Cleared for each request, as ReadSegments only ever sets it and a value left from an earlier
    // read would cut off the retries.
    mPacketRefused = false;
    std::int64_t segmentStart = 0;
    if (!mGxf.mAlternativeFlt.Start(&segmentStart, track, indexField, margin)) {
        IMP_ERROR("OmekGxfImp::ReadMedia - !mGxf.mAlternativeFlt.Start( segment_start, track, flt_field )");
        return false;
    }
    // ReadSegments runs at most eight times, each time with the index's next guess. Giving up one
    // guess is normal here; it fails the request only when the guesses run out, the limit is
    // reached or the packet lies on refused bytes.
    for (int retries = 0;;) {
        if (ReadSegments(kind, buffer, filled, allocated, requested, wanted, mediaType, track, segmentStart,
                         hintOffset, hintField))
            return true;
        // Another guess would find the same packet on the same bytes.
        if (mPacketRefused)
            return false;
        if (!mGxf.mAlternativeFlt.Next(&segmentStart, track)) {
            IMP_ERROR("OmekGxfImp::ReadMedia - mGxf.mAlternativeFlt.Next() failed");
            return false;
        }
        ++retries;
        if (retries >= 8)
            return false;
        IMP_TRACE(retries, "OmekGxfImp::ReadMedia retries");
    }
}

// Makes one attempt from one starting offset: map a segment, search it for the packet, then
// deliver the packet or move on to the next segment. Returning false without mPacketRefused lets
// ReadMedia try another guess. The hints change only after a successful delivery.
bool OmekGxfImp::ReadSegments(Kind kind, std::uint8_t* buffer, int* filled, int allocated, std::uint32_t requested,
                              std::uint32_t wantedField, std::int32_t mediaType, std::uint8_t track,
                              std::int64_t segmentStart, std::int64_t* hintOffset, std::uint32_t* hintField)
{
    // Indexed by the value of Kind, so the order here has to follow that enum.
    static const char* const kNames[] = {"OmekGxfImp::ReadVideo", "OmekGxfImp::ReadAudio",
                                         "OmekGxfImp::ReadTimeCode", "OmekGxfImp::ReadAnc"};
    const char* name = kNames[static_cast<int>(kind)];
    const auto started = std::chrono::steady_clock::now();
    auto error = [name](const char* text) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_GXF_SOURCE "%s - %s", name, text);
        return false;
    };
    OmekFileCache* cache = Cache();
    if (!cache)
        return error("!mrClip.mpIoCache");
    if (kind == Kind::Video || kind == Kind::Audio) {
        if (!buffer || allocated <= 0 || !filled)
            return error("invalid parameters");
    }
    // Done before any search, so a read that fails later reports 0 bytes.
    if (filled)
        *filled = 0;
    int readSize = 0;
    std::int64_t* kindHintOffset = nullptr;
    std::uint32_t* kindHintField = nullptr;
    std::uint32_t tolerance = 0;
    std::uint32_t border = 0;
    std::uint32_t indexField = requested;
    std::uint32_t absoluteRequested = requested + mMaterialFirstField;
    switch (kind) {
    case Kind::Video:
        readSize = 4194304;
        kindHintOffset = &mSegmentHintOffset;
        kindHintField = &mSegmentHintField;
        border = mGxf.mAlternativeFlt.GetHintBorder(track);
        break;
    case Kind::Audio:
        readSize = 6291456;
        // The audio hints belong to the caller rather than to this object, so several audio tracks
        // can each have their own position.
        if (!hintOffset || !hintField)
            return error("invalid parameters");
        kindHintOffset = hintOffset;
        kindHintField = hintField;
        tolerance = 2;
        border = mGxf.GetHintBorder();
        break;
    case Kind::TimeCode:
        readSize = 2097152;
        kindHintOffset = &mTimeCodeHintOffset;
        kindHintField = &mTimeCodeHintField;
        border = mGxf.mAlternativeFlt.GetHintBorder(track);
        break;
    case Kind::Anc:
        readSize = 2097152;
        kindHintOffset = &mAncHintOffset;
        kindHintField = &mAncHintField;
        border = mGxf.mAlternativeFlt.GetHintBorder(track);
        break;
    }
    if (kind != Kind::Audio) {
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(requested), OMEK_GXF_SOURCE "%s - entering", name);
        std::uint32_t fieldsPerPacket = 2;
        if (kind == Kind::TimeCode)
            fieldsPerPacket = mrClip.mFields == 1 ? 1008 : 504;
        else if (kind == Kind::Anc)
            fieldsPerPacket = (mrClip.mFields == 1 ? 2 : 1) * (mrClip.mX == 720 ? 14 : 10);
        std::uint32_t absolutePacket = 0;
        if (!GetFieldOffsets(requested, fieldsPerPacket, &indexField, &absolutePacket, &absoluteRequested))
            return error("GetFieldOffsets() failed");
        // Replaces whatever the caller passed: packets of these kinds are matched by the absolute
        // first field of their packet.
        wantedField = absolutePacket;
    }
    // How far past the hint a field may lie and still start from it. A border of 504 gives 503;
    // borders of 1 and 2 both give 1, so a video hint at field 10 then serves 10 but not 12.
    const std::uint32_t window = (border == 1 || border == 2) ? 1 : border - 1;
    // The field must not lie before the hint, because the walk goes forward only. That test also
    // keeps the subtraction from wrapping.
    const bool hintMatch = *kindHintOffset != -1 && indexField >= *kindHintField &&
                           indexField - *kindHintField <= window;
    if (hintMatch) {
        // The hint is the exact offset of a packet found earlier, so it takes the place of the
        // index's guess.
        segmentStart = *kindHintOffset;
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(requested), OMEK_GXF_SOURCE "%s - hint match", name);
    }
    KeptSegment* kept = kind == Kind::TimeCode ? &mTimeCodeSegment : kind == Kind::Anc ? &mAncSegment : nullptr;
    // Time code and type 21 reads leave their last segment mapped. It is given back here before
    // the next read of that kind, or in the destructor.
    if (kept && !ReleaseKept(*kept, OMEK_GXF_SOURCE "OmekGxfImp::ReadSegments - OmekFileCache::Unmap() failed"))
        return false;

    // Header and preamble are the least a search needs. The rest of readSize is read-ahead, so a
    // cut or shortened read still counts as success.
    int segmentWanted = 32;
    int retries = 0;
    // Bytes the disk refuses are stepped over: the walk goes on from the
    // next unit, where the packet headers are found again; at most a read's
    // worth of refused units in one walk.
    int skipped = 0;
    // The walk passed a packet of the track before the wanted field (or set
    // out from the hint, a packet of the track at or before it).
    bool passedEarlier = hintMatch;
    bool wholePacket = false; // the packet found is mapped whole
    Mapping segment(cache, OMEK_GXF_SOURCE "OmekGxfImp::ReadSegments - OmekFileCache::Unmap() failed");
    for (;;) {
        // Checked on each pass, since the walk, a step over a refused unit or a packet's stated
        // length can all push the end past the file.
        if (segmentStart < 0 || segmentStart + segmentWanted > mFileLength)
            return error("segment beyond the end of the file");
        std::int64_t refusedUnit = -1;
        switch (MapAround(segment, cache, &mrClip, mRefusedUnits, mFileLength, segmentStart, segmentWanted, readSize,
                          &refusedUnit)) {
        case Mapped::Yes: break;
        case Mapped::Failed: return error("OmekFileCache::Map() failed");
        case Mapped::Refused:
            // Once the packet is located there is nothing to step over: its own bytes can't be
            // read, and other guesses would lead to the same place.
            if (wholePacket) {
                // The packet found lies on bytes the disk refuses.
                mPacketRefused = true;
                return error("the disk refuses bytes of the packet");
            }
            if (++skipped > readSize / qemos::kTransferUnit)
                return error("the disk refuses too many bytes");
            // The skipped unit may have held the start of a packet, so the search goes on at the
            // next unit without knowing where a packet begins.
            segmentStart = refusedUnit + qemos::kTransferUnit;
            continue;
        }
        if (!segment.Data() || segment.Available() < segmentWanted)
            return error("!p_segment || segment_filled < segment_wanted");
        // The mapping may reach beyond what this segment is meant to cover;
        // at most readSize bytes (or the wanted size) are searched.
        const int size = std::min(segment.Available(), std::max(readSize, segmentWanted));
        const std::uint8_t* packet = nullptr;
        MediaPreamble preamble;
        std::uint32_t length = 0;
        std::int32_t distance = 0;
        bool decided = false;
        // Behind refused bytes the first packet of the track past the wanted
        // field ends the search: the wanted packet lay on them.
        const bool found = mGxf.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, segment.Data(),
                                                    size, 0, segmentStart, hintMatch && skipped == 0, mediaType,
                                                    wantedField, track, tolerance);
        // A negative distance means the packet met lies before the wanted field, a positive one
        // that it lies after it.
        if (!found && distance < 0)
            passedEarlier = true;
        // The wanted packet can be declared lost only if the walk has seen the track on both sides
        // of it: an earlier packet before and a later one now, with refused bytes skipped on the
        // way.
        if (!found && skipped > 0 && passedEarlier && decided && distance > 0) {
            mPacketRefused = true;
            return error("the packet lies on bytes the disk refuses");
        }
        if (found) {
            // The packet search passes over media packets shorter than their
            // header and preamble; none reaches the copies below.
            if (length < 32)
                return error("media packet shorter than its header and preamble");
            const int at = static_cast<int>(packet - segment.Data());
            // The payload is 32 bytes shorter than the packet, so a packet of 250032 bytes needs a
            // buffer of 250000. This check comes before the remapping below, so an oversized
            // packet costs no further read.
            if ((kind == Kind::Video || kind == Kind::Audio) && static_cast<std::int64_t>(length) - 32 > allocated)
                return error("allocated < packet_size");
            if (size - at < static_cast<std::int64_t>(length)) {
                // The packet reaches beyond the mapped bytes: map it whole.
                if (segmentWanted >= static_cast<int>(length))
                    return error("segment_filled - (p_packet - p_segment) < packet_size");
                // The segment now starts at the packet itself and spans its whole length, and the
                // next pass finds it again at the front. The packet pointer is dead after the
                // release.
                segment.Release();
                segmentStart += at;
                segmentWanted = static_cast<int>(length);
                wholePacket = true;
                continue;
            }
            // The packet's place in the file, stored as the hint for the next read of this kind.
            const std::int64_t position = segmentStart + at;
            const int payload = static_cast<int>(length) - 32;
            bool delivered = true;
            switch (kind) {
            case Kind::Video:
                std::memcpy(buffer, packet + 32, static_cast<std::size_t>(payload));
                *filled = payload;
                // The end code would stop a decoder at what may not be the last picture read. With
                // a length of 100 fields the check applies from field 100 if the last field is
                // exclusive, and from 98 if it is inclusive.
                if (requested + (OmekGxf::mMarkOutIsExclusive ? 0 : 2) >= mMaterialLastField - mMaterialFirstField &&
                    !RemoveEndOfSequenceFromMpeg2(buffer, payload))
                    return error("RemoveEndOfSequenceFromMpeg2() failed\n");
                break;
            case Kind::Audio:
                std::memcpy(buffer, packet + 32, static_cast<std::size_t>(payload));
                *filled = payload;
                break;
            case Kind::TimeCode: {
                std::uint8_t sample[8] = {};
                int got = 0;
                GxfTimecode tc;
                // The packet covers many fields, so the 8-byte sample of the one absolute field
                // requested is picked out of it.
                if (!mGxf.DecodePacket(packet, static_cast<int>(length), absoluteRequested, sample, 8, &got)) {
                    error("OmekGxfLib::DecodePacket() failed");
                    delivered = false;
                } else if (!mGxf.ConvertTimecodeSample(sample, 8, &tc)) {
                    error("OmekGxfLib::ConvertTimecodeSample() failed");
                    delivered = false;
                } else {
                    mrClip.mTimeCode = static_cast<int>(tc.mTimecode);
                    mrClip.mUserBits = static_cast<int>(tc.mUserBits);
                }
                break;
            }
            case Kind::Anc: {
                int got = 0;
                // Also picks the one field requested, limited to the allocated bytes. The size
                // goes out only if the caller gave a place for it.
                if (!mGxf.DecodePacket(packet, static_cast<int>(length), absoluteRequested, buffer, allocated, &got)) {
                    error("OmekGxfLib::DecodePacket() failed");
                    delivered = false;
                } else if (filled) {
                    *filled = got;
                }
                break;
            }
            }
            // On this path the segment is unmapped by its destructor and the hints keep their
            // earlier values.
            if (!delivered)
                return false;
            if (kept) {
                // Offset and size must be those the segment was mapped with, since ReleaseKept
                // passes them on to unmap it. Detach() then keeps the local object from unmapping
                // it too.
                kept->mOffset = segmentStart;
                kept->mSize = segmentWanted;
                kept->mpData = segment.Detach();
            } else if (!segment.Release()) {
                return false;
            }
            *kindHintOffset = position;
            *kindHintField = indexField;
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(requested), OMEK_GXF_SOURCE "%s - leaving (%lld us)",
                               name, static_cast<long long>(micros));
            return true;
        }
        if (!segment.Release())
            return false;
        // The index judges from the distance whether this guess is worth following further. A walk
        // from a hint doesn't ask, since it didn't start from a guess; it is limited by the retry
        // count below instead.
        if (decided && !hintMatch && (kind != Kind::Video || distance != 0)) {
            bool shallBreak = false;
            if (!mGxf.mAlternativeFlt.ShallBreak(&shallBreak, track, distance))
                return error("GxfRandomAccess::ShallBreak() failed");
            if (shallBreak)
                return false;
        }
        // A segment this small can't be followed by another one that moves forward and still holds
        // header and preamble.
        if (size <= 32)
            return error("end of file");
        // The next segment overlaps this one by 31 bytes, so a 32-byte header and preamble cut by
        // the border is seen whole. After 4194304 bytes the walk goes on 4194273 bytes further.
        segmentStart += size - 31;
        segmentWanted = 32;
        ++retries;
        if (hintMatch && retries >= 17)
            return error("retries > max_retries");
    }
}

// Blanks a sequence end code, 00 00 01 B7, at the end of an MPEG-2 picture. The bytes become zeros
// and the length stays the same. Pixel types other than 169 and 170 are left alone and count as
// success.
bool OmekGxfImp::RemoveEndOfSequenceFromMpeg2(std::uint8_t* buffer, int filled)
{
    if (!buffer || filled <= 0) {
        IMP_ERROR("OmekGxfImp::RemoveEndOfSequenceFromMpeg2 - !pBuffer || filled < 0");
        return false;
    }
    if (mrClip.mPixel != 169 && mrClip.mPixel != 170)
        return true;
    // Goes backwards one byte at a time over trailing zeros. With fewer than 4 bytes the loop
    // doesn't run.
    for (int i = filled - 4; i >= 0; --i) {
        const std::uint8_t* w = buffer + i;
        const std::uint32_t v = static_cast<std::uint32_t>(w[0]) << 24 | static_cast<std::uint32_t>(w[1]) << 16 |
                                static_cast<std::uint32_t>(w[2]) << 8 | w[3];
        // These are the views of zeros and of an end code followed by zeros, as the 4-byte window
        // slides onto it. For data ending in 00 00 01 B7 00 00 it sees 01B70000, then 0001B700,
        // then the code itself. Any other value means picture data, and the scan stops.
        if (v == 0x00000000u || v == 0xB7000000u || v == 0x01B70000u || v == 0x0001B700u)
            continue;
        if (v == 0x000001B7u) {
            buffer[i + 2] = 0;
            buffer[i + 3] = 0;
        }
        break;
    }
    return true;
}

// Returns the number of bytes in the buffer, or 0 on failure. Two fields are counted for each
// frame, so frame 49 asks for field 98, counted from the material's first field. A negative frame
// is rejected before it could wrap to a large unsigned field.
int OmekGxfImp::ReadFrame(std::int64_t frame, void* buffer, int bufferSize)
{
    int filled = 0;
    if (frame < 0 || !ReadMedia(static_cast<std::uint8_t*>(buffer), &filled, bufferSize,
                                static_cast<std::uint32_t>(2 * frame), mMapVideoMediaType, mVideoTrackNumber)) {
        IMP_ERROR("OmekGxfImp::ReadFrame - ReadMedia() failed");
        return 0;
    }
    return filled;
}
