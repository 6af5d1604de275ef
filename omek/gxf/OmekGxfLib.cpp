// The packet layer: packet header, packet searches, the map packet and map
// model, the field locator table with the field location store, and the end
// of stream.
#include "omek/gxf/OmekGxfLib.h"

#include "omek/gxf/GxfBytes.h"
#include "qemcore/Blob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

using namespace gxfbytes;

namespace {

// A declared length above this is no packet: the searches go on byte by byte.
constexpr std::uint32_t kMaxPacketLength = 50000000;
// A media packet holds its 16-byte header and 16-byte preamble before its
// payload: a shorter one is no media packet (its payload would end before
// it begins).
constexpr std::uint32_t kMediaHeaderLength = 32;
// The fixed size of a written locator table: 16 header bytes, two 4-byte fields at 16 and 20, then
// room for kFltMaxTableEntries entries of 4 bytes, 24 + 4 x 1000 = 4024. Changing one of the two
// constants means changing the other.
constexpr int kFltPacketSize = 4024;
constexpr std::uint32_t kFltMaxTableEntries = 1000;
// A text item's length byte holds characters + 1 (the NUL).
constexpr std::size_t kMaxTextCharacters = 254;

// Keeps characters + 1 within one byte: 254 characters give the length 255, while 300 are cut to
// 254 first. The text overloads that build map items pass through here before they set
// mDataLength.
std::string CutText(const std::string& text)
{
    return text.size() > kMaxTextCharacters ? text.substr(0, kMaxTextCharacters) : text;
}

// Text of a parsed item: up to the first NUL, at most length bytes.
std::string ItemText(const std::uint8_t* p, int length)
{
    // The search stays inside the item, since a text item from a file may lack its NUL. Then n is
    // the full length; an item of length 0 finds no NUL either and gives an empty string.
    const void* nul = std::memchr(p, 0, static_cast<std::size_t>(length));
    const int n = nul ? static_cast<int>(static_cast<const std::uint8_t*>(nul) - p) : length;
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

} // namespace

OmekGxfLib::OmekGxfLib() = default;

OmekGxfLib::~OmekGxfLib()
{
    ClearFieldLocations();
    // Complaints held back since the last summary would otherwise go unreported, because
    // SayComplaint prints the count when the next summary falls due.
    if (mComplaintsLeftOut > 0)
        GlobalOmekLog.Logf(OmekLogError, mComplaintsLeftOut,
                           OMEK_GXF_SOURCE "OmekGxfLib - %lld more complaints about the file's packets were left out "
                                           "of the log (%d in all; each kind is logged when it first comes)",
                           static_cast<long long>(mComplaintsLeftOut), mComplaints.Attempts());
}

void OmekGxfLib::RefuseShortMediaPacket(std::uint32_t length)
{
    Complain(length,
             OMEK_GXF_SOURCE "OmekGxfLib - a media packet of %u bytes is shorter than its header and preamble (32 "
                             "bytes): passed over",
             length);
}

// Decides whether one complaint reaches the log. False means it was merely counted; true means the
// caller is to log it. The lock covers the repeat tracker and the left-out count together, so a
// count is not lost or printed twice when two threads complain at once.
bool OmekGxfLib::SayComplaint(std::int64_t number, const char* kind)
{
    std::lock_guard<std::mutex> lock(mComplaintsLock);
    const QemLog::RepeatedFailure::Line line = mComplaints.Failed(kind);
    if (line == QemLog::RepeatedFailure::Nothing) {
        ++mComplaintsLeftOut;
        return false;
    }
    // The summary ends in "the latest:", so the complaint itself has to follow it: this branch
    // falls through to return true. Clearing the count afterwards makes the next summary cover
    // just the complaints since this one.
    if (line == QemLog::RepeatedFailure::Summary) {
        GlobalOmekLog.Logf(OmekLogError, number,
                           OMEK_GXF_SOURCE "OmekGxfLib - %d complaints about the file's packets in %s, %lld of them "
                                           "left out of the log since the last count; the latest:",
                           mComplaints.Attempts(), QemLog::RepeatedFailure::Duration(mComplaints.FailingForMs()).c_str(),
                           static_cast<long long>(mComplaintsLeftOut));
        mComplaintsLeftOut = 0;
    }
    return true;
}

// --- Helpers -----------------------------------------------------------------

std::uint32_t OmekGxfLib::GetHintBorder() const
{
    // A store that AddFieldLocation builds does not pass this test through its own doing: it
    // leaves mFltFieldsPerEntry alone, and ParseFltPacket is what sets it. An empty parsed table
    // fails on the zero allocated count.
    if (mpFlt && mFltEntriesAllocated != 0 && mFltFieldsPerEntry != 0)
        return mFltFieldsPerEntry;
    return 2 * mBlockSize;
}

// Puts the store back to its empty state. The pointer and the three counts must change together: a
// count left standing would let a later AddFieldLocation or EstimateFieldOffset index a null
// pointer. ParseFltPacket refuses to load a table until this has been called on an existing store.
void OmekGxfLib::ClearFieldLocations()
{
    delete[] mpFlt;
    mpFlt = nullptr;
    mFltEntriesAllocated = 0;
    mFltEntriesFilled = 0;
    mFltFieldsPerEntry = 0;
}

// Reads the 16 bytes that follow a media packet's header. A null or short input gives a default
// preamble and no error, so the caller must make sure that 16 bytes are there. The field numbers
// at 2 and 10 are big-endian and not aligned, hence the byte-wise GetBe32.
MediaPreamble OmekGxfLib::DecodeMediaPreamble(const void* bytes, int size)
{
    MediaPreamble preamble;
    if (!bytes || size < 16)
        return preamble;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    preamble.mMediaType = p[0];
    preamble.mTrackNumber = p[1];
    preamble.mMediaFieldNumber = GetBe32(p + 2);
    std::memcpy(preamble.mFieldInformation, p + 6, 4);
    preamble.mTimeLineFieldNumber = GetBe32(p + 10);
    preamble.mFlags = p[14];
    return preamble;
}

// The types the searches accept as a packet start. The set is wider than what DecodePacketHeader
// takes: 0xFA, 0xFE and 0xFF count here, so a search can jump over such a packet by its length,
// but decoding one is refused as unsupported.
bool OmekGxfLib::IsValidPacketType(std::int32_t type)
{
    switch (type) {
    case 0xBC:
    case 0xBF:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
    case 0xFE:
    case 0xFF:
        return true;
    default:
        return false;
    }
}

// Two decisions rest on this list: AddMapTrack records the video track by it, and
// FindNextMediaPacket gives up on a wanted field when a video packet lies far enough past it. A
// new video type has to be added here for both to work.
bool OmekGxfLib::IsVideoMediaType(std::int32_t mediaType)
{
    switch (mediaType) {
    case 3:
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 20:
    case 22:
    case 23:
    case 25:
    case 26:
        return true;
    default:
        return false;
    }
}

// --- Packet frame ------------------------------------------------------------

bool OmekGxfLib::FillPacketHeader(std::uint8_t* pBuffer, int allocated, const PacketHeader* pPacketHeader, int* filled)
{
    *filled = 0;
    if (!pBuffer || allocated < 16 || !pPacketHeader) {
        GXF_ERROR("OmekGxfLib::FillPacketHeader - !pBuffer || allocated < 16 || !pPacketHeader");
        return false;
    }
    // Clearing first supplies the four zero bytes of the leader and the zeros at 10 to 13. It
    // touches just the first 16 bytes, which lets FillMapPacket write its body from byte 16 on and
    // add the header last.
    std::memset(pBuffer, 0, 16);
    pBuffer[4] = 0x01;
    pBuffer[5] = static_cast<std::uint8_t>(pPacketHeader->mType);
    PutBe32(pBuffer + 6, pPacketHeader->mLength);
    pBuffer[14] = 0xE1;
    pBuffer[15] = 0xE2;
    *filled = 16;
    return true;
}

// Checks leader, trailer and type in that order, and returns true for the five types that can be
// handled. The header is reset at the start, so a failed call leaves no values of an earlier
// packet in it. The length is passed on as declared, with no range check: the caller has to
// compare it with its buffer.
bool OmekGxfLib::DecodePacketHeader(const std::uint8_t* pBuffer, int size, PacketHeader& header)
{
    header = PacketHeader();
    if (!(pBuffer && size >= 16)) {
        GXF_ERROR("OmekGxfLib::DecodePacketHeader - !( pBuffer && size >= 16 )");
        return false;
    }
    if (!(pBuffer[0] == 0 && pBuffer[1] == 0 && pBuffer[2] == 0 && pBuffer[3] == 0 && pBuffer[4] == 1)) {
        GXF_ERROR("OmekGxfLib::DecodePacketHeader - !( pBuffer[ 0 ] == 0x00 && pBuffer[ 1 ] == 0x00 && "
                  "pBuffer[ 2 ] == 0x00 && pBuffer[ 3 ] == 0x00 && pBuffer[ 4 ] == 0x01 )");
        return false;
    }
    if (!(pBuffer[14] == 0xE1 && pBuffer[15] == 0xE2)) {
        GXF_ERROR("OmekGxfLib::DecodePacketHeader - !( pBuffer[ 0 ] == 0xe1 && pBuffer[ 1 ] == 0xe2 )");
        return false;
    }
    switch (pBuffer[5]) {
    case 0xBC:
    case 0xBF:
    case 0xFB:
    case 0xFC:
    case 0xFD:
        break;
    case 0xFA:
    case 0xFE:
    case 0xFF:
        // The type is filled in although the call fails, so a caller can tell a known but
        // unsupported packet (mType set) from bytes that are no packet (mType at its default).
        header.mType = pBuffer[5];
        GXF_ERROR("OmekGxfLib::DecodePacketHeader - Unsupported packet type");
        return false;
    default:
        GXF_ERROR("OmekGxfLib::DecodePacketHeader - Unknown packet type");
        return false;
    }
    header.mType = pBuffer[5];
    header.mLength = GetBe32(pBuffer + 6);
    return true;
}

// Takes one media packet at the start of the buffer; it does not search. With size 5000, a
// declared length of 4096 makes 4096 the packet size, while a declared 6000 or 8 falls back to the
// 5000 bytes at hand. The decoding proper is left to DecodeMediaPacket.
bool OmekGxfLib::DecodePacket(const std::uint8_t* pBuffer, int size, std::uint32_t wantedField, std::uint8_t* pOut,
                              int outSize, int* outFilled)
{
    *outFilled = 0;
    if (!(pBuffer && size >= 16)) {
        GXF_ERROR("OmekGxfLib::DecodePacket - !( pBuffer && size >= 16 )");
        return false;
    }
    PacketHeader header;
    if (!DecodePacketHeader(pBuffer, size, header)) {
        GXF_ERROR("OmekGxfLib::DecodePacket - !DecodePacketHeader( pBuffer, size, packet_header )");
        return false;
    }
    if (header.mType != GxfPacketTypeMedia) {
        GXF_ERROR("OmekGxfLib::DecodePacket - Unsupported packet type");
        return false;
    }
    // The media packet ends at its declared length when the buffer holds more.
    const int packetSize = header.mLength >= 16 && header.mLength < static_cast<std::uint32_t>(size)
                               ? static_cast<int>(header.mLength)
                               : size;
    return DecodeMediaPacket(pBuffer, packetSize, wantedField, pOut, outSize, outFilled);
}

// Finds the next packet header at or after offset; wantedType 0 takes whichever type comes first.
// The result points into pBuffer and lives no longer than it. Only the 16 header bytes are known
// to be in the buffer: the declared length may reach past its end, so the caller must check before
// reading the body.
bool OmekGxfLib::FindNextPacket(const std::uint8_t** ppPacket, int* type, std::uint32_t* length,
                                const std::uint8_t* pBuffer, int size, int offset, int wantedType)
{
    *ppPacket = nullptr;
    *type = 0;
    *length = 0;
    // For a buffer under 16 bytes size - 16 is negative, so this refuses every offset and the
    // reads of q[4] to q[9] below stay inside the buffer.
    if (!pBuffer || size <= 0 || offset < 0 || offset > size - 16) {
        GXF_ERROR("OmekGxfLib::FindNextPacket - invalid parameters");
        return false;
    }
    // 64 bits wide because a jump adds up to 50000000 to a position that may already be near the
    // top of the int range.
    std::int64_t p = offset;
    while (p <= static_cast<std::int64_t>(size) - 16) {
        // Only a 00 00 00 00 01 leader can start a packet: jump to the next
        // 01 byte instead of testing every position.
        const std::uint8_t* q = pBuffer + p;
        if (q[4] != 0x01 || !IsHeaderAt(q) || !IsValidPacketType(q[5])) {
            // The count makes the last byte looked at size - 12, the place of the 01 in a header
            // that starts at size - 16 and just fits. Starting at q + 5 guarantees progress: a 01
            // found at 105 moves p to 101, and the nearest possible hit moves it on by one.
            const void* one = std::memchr(q + 5, 0x01, static_cast<std::size_t>(size - 16 - p));
            if (!one)
                return false;
            p = (static_cast<const std::uint8_t*>(one) - pBuffer) - 4;
            continue;
        }
        const std::uint32_t packetLength = GetBe32(q + 6);
        if (packetLength > kMaxPacketLength) {
            Complain(__LINE__,
                     OMEK_GXF_SOURCE "OmekGxfLib::FindNextPacket - packet_size > 50000000 ???? This can not be a packet");
            // The leader was probably payload bytes that look like one, so its length must not
            // steer the search. One step on, and the scan resumes with the next byte.
            ++p;
            continue;
        }
        if (packetLength < 16) {
            ++p; // a header shorter than itself is no packet
            continue;
        }
        if (q[5] == GxfPacketTypeMedia && packetLength < kMediaHeaderLength) {
            RefuseShortMediaPacket(packetLength);
            ++p;
            continue;
        }
        if (wantedType != 0 && q[5] != wantedType) {
            // Jumping the whole packet is faster than scanning it and keeps header-like bytes in
            // its payload from being taken for a packet.
            p += packetLength;
            continue;
        }
        *ppPacket = q;
        *type = q[5];
        *length = packetLength;
        return true;
    }
    return false;
}

// Looks for the media packet of a wanted field; media type 0 and track 0xFF match everything. True
// returns the packet. False with decided set is a verdict, and fieldDistance tells how far off the
// field is. False without decided means the buffer ran out. bufferPosition is the place of
// pBuffer[0] in the file, needed for the length check and the index.
bool OmekGxfLib::FindNextMediaPacket(const std::uint8_t** ppPacket, MediaPreamble* pPreamble, std::uint32_t* length,
                                     std::int32_t* fieldDistance, bool* decided, const std::uint8_t* pBuffer, int size,
                                     int offset, Omek::Huge bufferPosition, bool keepSearching,
                                     std::int32_t wantedMediaType, std::uint32_t wantedField, std::uint8_t wantedTrack,
                                     std::uint32_t fieldTolerance)
{
    *ppPacket = nullptr;
    *pPreamble = MediaPreamble();
    *length = 0;
    *fieldDistance = 0;
    *decided = false;
    // The limit is 32 here and not 16, because the preamble behind the header is read too. The
    // loop keeps the same bound, so both are in the buffer for each position tested.
    if (!pBuffer || size <= 0 || offset < 0 || offset > size - 32) {
        GXF_ERROR("OmekGxfLib::FindNextMediaPacket - invalid parameters");
        return false;
    }
    std::int64_t p = offset;
    while (p <= static_cast<std::int64_t>(size) - 32) {
        const std::uint8_t* q = pBuffer + p;
        if (q[4] != 0x01 || !IsHeaderAt(q) || !IsValidPacketType(q[5])) {
            // The same jump as in FindNextPacket with the 32-byte bound: the last 01 that counts
            // is at size - 28, which puts p at size - 32.
            const void* one = std::memchr(q + 5, 0x01, static_cast<std::size_t>(size - 32 - p));
            if (!one)
                break;
            p = (static_cast<const std::uint8_t*>(one) - pBuffer) - 4;
            continue;
        }
        const std::uint32_t packetLength = GetBe32(q + 6);
        if (packetLength > kMaxPacketLength) {
            Complain(__LINE__, OMEK_GXF_SOURCE
                     "OmekGxfLib::FindNextMediaPacket - packet_size > 50000000 ???? This can not be a packet");
            ++p;
            continue;
        }
        if (packetLength < 16) {
            ++p;
            continue;
        }
        // Nothing follows the end of stream, so the search is decided. The subtraction wraps in
        // unsigned arithmetic and the cast restores the sign: last field 100 and wanted field 250
        // give -150, a field past the end.
        if (q[5] == GxfPacketTypeEndOfStream) {
            *decided = true;
            *fieldDistance = static_cast<std::int32_t>(mLastField - wantedField);
            return false;
        }
        if (q[5] != GxfPacketTypeMedia) {
            p += packetLength;
            continue;
        }
        if (packetLength < kMediaHeaderLength) {
            RefuseShortMediaPacket(packetLength);
            ++p;
            continue;
        }
        // Tested only when the file's length is known. With a buffer at 900000, p at 60000 and a
        // declared length of 50000, the packet would end at 1010000, too far for a file of 1000000
        // bytes. A packet that merely leaves the buffer is accepted, as the rest of it can still
        // be mapped.
        if (mStreamLength > 0 && bufferPosition + p + packetLength > mStreamLength) {
            // Jumping over it would step past every packet behind it.
            Complain(packetLength,
                     OMEK_GXF_SOURCE "OmekGxfLib::FindNextMediaPacket - the media packet at byte %lld reaches past "
                                     "the file's %lld bytes: passed over",
                     static_cast<long long>(bufferPosition + p), static_cast<long long>(mStreamLength));
            ++p;
            continue;
        }
        const MediaPreamble preamble = DecodeMediaPreamble(q + 16, 16);
        // This test comes before the sample point is set, so a packet whose two field numbers
        // disagree does not enter the random-access index. Its length has passed the checks, so it
        // is jumped as a whole.
        if (preamble.mMediaFieldNumber != preamble.mTimeLineFieldNumber) {
            Complain(__LINE__, OMEK_GXF_SOURCE
                     "OmekGxfLib::FindNextMediaPacket - preamble.mMediaFieldNumber != preamble.mTimeLineFieldNumber");
            p += packetLength;
            continue;
        }
        // Every media packet passed is a sample point of the random-access
        // index, wanted or not; there is none before the reader set it up.
        if (mAlternativeFlt.IsInitialized())
            mAlternativeFlt.SetSamplePoint(preamble.mTrackNumber, bufferPosition + p, preamble.mMediaFieldNumber);
        const bool candidate =
            (wantedMediaType == 0 || static_cast<std::uint32_t>(wantedMediaType) == preamble.mMediaType) &&
            (wantedTrack == 0xFF || wantedTrack == preamble.mTrackNumber);
        // Both numbers are unsigned 32-bit values, so they are widened before subtracting: field
        // 98 against wanted 100 gives -2 and not a huge positive number.
        const std::int64_t distance =
            static_cast<std::int64_t>(preamble.mMediaFieldNumber) - static_cast<std::int64_t>(wantedField);
        if (candidate) {
            // The tolerance is inclusive and works in both directions. With wanted field 100 and
            // tolerance 1, field 99 matches, and fieldDistance is still reported as 0: the field
            // really found is in pPreamble.
            const std::uint64_t absolute = static_cast<std::uint64_t>(distance < 0 ? -distance : distance);
            if (absolute <= fieldTolerance) {
                *ppPacket = q;
                *pPreamble = preamble;
                *length = packetLength;
                *fieldDistance = 0;
                *decided = true;
                return true;
            }
            // Without keepSearching the distance of a candidate that misses is noted. For wanted
            // field 100 with tolerance 0, field 98 notes -2 and the loop goes on, since 100 may
            // still come; field 103 notes 3 and the next test ends the search. With keepSearching
            // the distance stays 0, so a candidate past the field does not stop it.
            if (!keepSearching) {
                *fieldDistance = static_cast<std::int32_t>(preamble.mMediaFieldNumber - wantedField);
                *decided = true;
            }
            if (*fieldDistance > 0)
                return false;
        } else if (distance > 32 && IsVideoMediaType(static_cast<std::int32_t>(preamble.mMediaType))) {
            *decided = true;
            *fieldDistance = 2;
            // A video packet of another track or type, more than 32 fields past the wanted one,
            // ends the search even with keepSearching. This keeps a track that has no such field
            // from being searched to the end of the file. The reported 2 is a fixed "too far"
            // value and not the measured distance.
            return false;
        }
        p += packetLength;
    }
    // The buffer ended first: the caller maps the next piece and goes on.
    *decided = false;
    // Only decided is taken back. fieldDistance may still hold the negative distance of the last
    // candidate, so the caller has to look at decided first.
    return false;
}

// --- Map model -----------------------------------------------------------------

bool OmekGxfLib::AddMapMaterialData(std::int32_t tag, std::int32_t value)
{
    // The tag fixes the kind of value: 0x41 to 0x46 are 32-bit numbers, 0x47 is a 64-bit number,
    // 0x40 and 0x48 to 0x4B are text. Each overload refuses the others' tags, because
    // FillMapPacket picks the member to write by the tag alone.
    if (tag < 0x41 || tag > 0x46)
        return false;
    MapMaterialData item;
    item.mTag = tag;
    item.mDataLength = 4;
    item.mValue = value;
    // The map is keyed by tag, so adding a tag again replaces the earlier item.
    mMap.mMaterialData[tag] = item;
    return true;
}

bool OmekGxfLib::AddMapMaterialData(std::int32_t tag, const std::string& text)
{
    if (tag != 0x40 && (tag < 0x48 || tag > 0x4B))
        return false;
    MapMaterialData item;
    item.mTag = tag;
    item.mText = CutText(text);
    // The length is taken after the cut and counts the NUL: "abc" gives 4, an empty text gives 1.
    // FillMapPacket sizes the packet from this number, so it must match what WriteMapItem writes.
    item.mDataLength = static_cast<std::int32_t>(item.mText.size()) + 1;
    mMap.mMaterialData[tag] = item;
    return true;
}

bool OmekGxfLib::AddMapMaterialData(std::int32_t tag, const char* text)
{
    return AddMapMaterialData(tag, std::string(text ? text : ""));
}

bool OmekGxfLib::AddMapMaterialData64(std::int32_t tag, std::int64_t value)
{
    if (tag != 0x47)
        return false;
    MapMaterialData item;
    item.mTag = tag;
    item.mDataLength = 8;
    item.mValue64 = value;
    mMap.mMaterialData[tag] = item;
    return true;
}

// Hands out mValue whatever the tag, which is meaningful for the 32-bit tags 0x41 to 0x46; text
// and the 64-bit item keep their content in other members. When the tag is not there, *value is
// left as it was.
bool OmekGxfLib::GetMapMaterialData(std::int32_t tag, std::int32_t* value) const
{
    const auto it = mMap.mMaterialData.find(tag);
    if (it == mMap.mMaterialData.end())
        return false;
    *value = it->second.mValue;
    return true;
}

// Must be called before a description can be added to the track. Adding an id again replaces the
// track together with its descriptions. Media types outside 3 to 26, and 5 and 6, are refused;
// with several video tracks mVideoTrackId names the one added last.
bool OmekGxfLib::AddMapTrack(std::uint8_t trackId, std::int32_t mediaType)
{
    if (mediaType < 3 || mediaType > 26 || mediaType == 5 || mediaType == 6)
        return false;
    if (IsVideoMediaType(mediaType)) {
        mVideoTrackId = trackId;
        mHasVideoTrack = true;
    }
    MapTrack track;
    track.mMediaType = mediaType;
    track.mTrackId = trackId;
    mMap.mTrackDescriptions[trackId] = track;
    return true;
}

bool OmekGxfLib::GetMapTrack(std::uint8_t trackId, MapTrack* track) const
{
    const auto it = mMap.mTrackDescriptions.find(trackId);
    if (it == mMap.mTrackDescriptions.end())
        return false;
    *track = it->second;
    return true;
}

namespace {

// Returns a pointer into the map itself, so the overloads below change the stored track and not a
// copy. They use it at once and do not keep it.
MapTrack* FindTrack(GxfMap& map, std::uint8_t trackId)
{
    const auto it = map.mTrackDescriptions.find(trackId);
    if (it == map.mTrackDescriptions.end()) {
        GXF_ERROR("OmekGxfLib::AddMapTrackDescription - mMap.mTrackDescriptions.find( trackId ) == "
                  "mMap.mTrackDescriptions.end()");
        return nullptr;
    }
    return &it->second;
}

} // namespace

bool OmekGxfLib::AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, std::int32_t value)
{
    MapTrack* track = FindTrack(mMap, trackId);
    if (!track)
        return false;
    if (tag < 0x50 || tag > 0x52)
        return false;
    MapTrackDescription item;
    item.mTag = tag;
    item.mDataLength = 4;
    item.mValue = value;
    track->mDescriptions[tag] = item;
    return true;
}

bool OmekGxfLib::AddMapTrackDescriptionVersion(std::uint8_t trackId, std::int32_t tag, std::int32_t version)
{
    MapTrack* track = FindTrack(mMap, trackId);
    if (!track)
        return false;
    if (tag != MapTrackDescriptionTagVersion)
        return false;
    MapTrackDescription item;
    item.mTag = tag;
    item.mDataLength = 4;
    // The version goes into mVersion and not mValue. FillMapPacket makes the same choice by tag
    // 0x4E when it writes the four bytes.
    item.mVersion = version;
    track->mDescriptions[tag] = item;
    return true;
}

bool OmekGxfLib::AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, const std::string& text)
{
    MapTrack* track = FindTrack(mMap, trackId);
    if (!track)
        return false;
    if (tag != MapTrackDescriptionTagName && tag != MapTrackDescriptionTagMpegAuxiliaryInformation)
        return false;
    MapTrackDescription item;
    item.mTag = tag;
    item.mText = CutText(text);
    item.mDataLength = static_cast<std::int32_t>(item.mText.size()) + 1;
    track->mDescriptions[tag] = item;
    return true;
}

bool OmekGxfLib::AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, const char* text)
{
    return AddMapTrackDescription(trackId, tag, std::string(text ? text : ""));
}

// aux8 must point to at least 8 readable bytes, which cannot be checked here; ParseMapPacket tests
// the item's length before it calls. The bytes are copied, so the source may go away afterwards.
bool OmekGxfLib::AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, const std::uint8_t* aux8)
{
    MapTrack* track = FindTrack(mMap, trackId);
    if (!track)
        return false;
    if (tag != MapTrackDescriptionTagAuxiliaryInformation || !aux8)
        return false;
    MapTrackDescription item;
    item.mTag = tag;
    item.mDataLength = 8;
    std::memcpy(item.mAuxiliaryInformation, aux8, 8);
    track->mDescriptions[tag] = item;
    return true;
}

bool OmekGxfLib::AddMapTrackDescription(std::uint8_t trackId, const MpegAuxInfo* pInfo)
{
    MapTrack* track = FindTrack(mMap, trackId);
    if (!track)
        return false;
    if (!pInfo) {
        GXF_ERROR("OmekGxfLib::AddMapTrackDescription - !pInfo");
        return false;
    }
    char text[512];
    // The values are written as lines of "name number". Ver and Vi are fixed at 1, and nl is
    // stored in units of 16: 1088 becomes 68. Labels, blanks and newlines take 67 characters and
    // 14 numbers at most 11 each, 221 in all, so CutText does not shorten the text.
    std::snprintf(text, sizeof text,
                  "Ver %d\nBr %d\nIpg %d\nPpi %d\nBpiop %d\nPix %d\nCf %d\nCg %d\nSl %d\nnl16 %d\nVi %d\nf1 %d\ncbpg "
                  "%d\nar %d\n",
                  1, pInfo->Br, pInfo->Ipg, pInfo->Ppi, pInfo->Bpiop, pInfo->Pix, pInfo->Cf, pInfo->Cg, pInfo->Sl,
                  pInfo->nl / 16, 1, pInfo->f1, pInfo->cbpg, pInfo->ar);
    return AddMapTrackDescription(trackId, MapTrackDescriptionTagMpegAuxiliaryInformation, std::string(text));
}

// --- Map packet ----------------------------------------------------------------

bool OmekGxfLib::WriteMapItem(std::uint8_t* p, int packetSize, int& wrPtr, std::int32_t tag, std::int32_t length,
                              const std::string& text)
{
    // A text item: tag, length (characters + 1), the characters, a NUL.
    if (wrPtr + length + 2 > packetSize)
        return false;
    // The room was checked before the first write, so a refused item leaves the packet and wrPtr
    // as they were. "abc" with length 4 becomes tag, 4, a, b, c, 0 and moves wrPtr on by 6.
    p[wrPtr++] = static_cast<std::uint8_t>(tag);
    p[wrPtr++] = static_cast<std::uint8_t>(length);
    const int characters = length > 0 ? length - 1 : 0;
    // Zeroing the whole field first writes the NUL and fills the rest when the text is shorter
    // than its length says. The copy stops one byte short of the field, so the NUL survives a
    // longer text.
    std::memset(p + wrPtr, 0, static_cast<std::size_t>(length));
    std::memcpy(p + wrPtr, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(characters)));
    wrPtr += length;
    return true;
}

// Works in two passes over mMap: the first adds up the size so that the blob is requested once,
// the second writes the items. The section lengths and the packet header are filled in after the
// parts they measure. On failure *filled stays 0, though the blob may be partly written.
bool OmekGxfLib::FillMapPacket(QemCore::Blob& packet, int* filled)
{
    *filled = 0;
    // The bytes of a map without items: 16 of header, 2 of preamble, 2 for the length of the
    // material section and 2 for that of the track section.
    std::int64_t size = 22;
    for (const auto& item : mMap.mMaterialData)
        size += item.second.mDataLength + 2;
    for (const auto& track : mMap.mTrackDescriptions) {
        size += 4;
        for (const auto& item : track.second.mDescriptions)
            size += item.second.mDataLength + 2;
    }
    // Rounds up to a multiple of 4, so the empty map's 22 bytes become 24. This leaves room for
    // the padding written at the end.
    size = (size + 3) / 4 * 4;
    if (size > kMaxPacketLength) {
        GXF_ERROR("OmekGxfLib::FillMapPacket - packet_size > 50000000");
        return false;
    }
    const int packetSize = static_cast<int>(size);
    if (!packet.Request(packetSize)) {
        GXF_ERROR("OmekGxfLib::FillMapPacket - !packet.Request( packet_size )");
        return false;
    }
    if (packetSize < 20) {
        GXF_ERROR("OmekGxfLib::FillMapPacket - 20 > packet_size");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(packet.data);
    std::memset(p, 0, static_cast<std::size_t>(packetSize));
    p[16] = 0xE0;
    p[17] = 0xFF;
    // Skips the section length at 18, which is not known until the material items are written.
    int wr = 20;
    for (const auto& it : mMap.mMaterialData) {
        const MapMaterialData& item = it.second;
        switch (item.mTag) {
        case 0x40:
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
            if (!WriteMapItem(p, packetSize, wr, item.mTag, item.mDataLength, item.mText)) {
                GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + it->second.mDataLength + 2 > packet_size");
                return false;
            }
            break;
        case 0x41:
        case 0x42:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46:
            if (wr + 6 > packetSize) {
                GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 6 > packet_size");
                return false;
            }
            p[wr] = static_cast<std::uint8_t>(item.mTag);
            p[wr + 1] = 4;
            PutBe32(p + wr + 2, static_cast<std::uint32_t>(item.mValue));
            wr += 6;
            break;
        case 0x47:
            if (wr + 10 > packetSize) {
                GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 10 > packet_size");
                return false;
            }
            p[wr] = 0x47;
            p[wr + 1] = 8;
            // High half first, as the packet is big-endian. The cast to unsigned before the shift
            // keeps a negative value from being sign-extended.
            PutBe32(p + wr + 2, static_cast<std::uint32_t>(static_cast<std::uint64_t>(item.mValue64) >> 32));
            PutBe32(p + wr + 6, static_cast<std::uint32_t>(item.mValue64));
            wr += 10;
            break;
        default:
            GXF_ERROR("OmekGxfLib::FillMapPacket - switch( it->second.mTag )");
            break;
        }
    }
    // The length counts the items alone, without itself: one 32-bit item moves wr from 20 to 26
    // and gives 6.
    PutBe16(p + 18, static_cast<std::uint32_t>(wr - 20));
    if (wr + 2 > packetSize) {
        GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 2 > packet_size");
        return false;
    }
    const int trackSectionField = wr;
    wr += 2;
    for (const auto& track : mMap.mTrackDescriptions) {
        if (wr + 4 > packetSize) {
            GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 4 > packet_size");
            return false;
        }
        const int head = wr;
        // Type and id are stored with an offset: media type 11 is written as 0x8B and track 2 as
        // 0xC2. ParseMapPacket takes the same offsets off again, so the two must change together.
        p[wr] = static_cast<std::uint8_t>(track.second.mMediaType + 0x80);
        p[wr + 1] = static_cast<std::uint8_t>(track.first + 0xC0);
        wr += 4;
        for (const auto& it : track.second.mDescriptions) {
            const MapTrackDescription& item = it.second;
            switch (item.mTag) {
            case 0x4C:
            case 0x4F:
                if (!WriteMapItem(p, packetSize, wr, item.mTag, item.mDataLength, item.mText)) {
                    GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + track->second.mDataLength + 2 > packet_size");
                    return false;
                }
                break;
            case 0x4D:
                if (wr + 10 > packetSize) {
                    GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 10 > packet_size");
                    return false;
                }
                p[wr] = 0x4D;
                p[wr + 1] = 8;
                std::memcpy(p + wr + 2, item.mAuxiliaryInformation, 8);
                wr += 10;
                break;
            case 0x4E:
            case 0x50:
            case 0x51:
            case 0x52:
                if (wr + 6 > packetSize) {
                    GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 6 > packet_size");
                    return false;
                }
                p[wr] = static_cast<std::uint8_t>(item.mTag);
                p[wr + 1] = 4;
                PutBe32(p + wr + 2, static_cast<std::uint32_t>(item.mTag == 0x4E ? item.mVersion : item.mValue));
                wr += 6;
                break;
            default:
                break; // known tags only
            }
        }
        // Fills in the two bytes left open at head + 2. The record's own 4 leading bytes are not
        // counted, which is why the reader adds 4 to step to the next track.
        PutBe16(p + head + 2, static_cast<std::uint32_t>(wr - head - 4));
    }
    PutBe16(p + trackSectionField, static_cast<std::uint32_t>(wr - trackSectionField - 2));
    // The padding comes after the track section's length is set, so it belongs to the packet but
    // to no section, and a reader does not take it for a track. For the empty map wr goes from 22
    // to 24.
    while (wr % 4 != 0) {
        if (wr + 1 > packetSize) {
            GXF_ERROR("OmekGxfLib::FillMapPacket - wr_ptr + 1 > packet_size");
            return false;
        }
        p[wr++] = 0xFA;
    }
    // The header comes last because its length is the final wr, padding included.
    PacketHeader header;
    header.mType = GxfPacketTypeMap;
    header.mLength = static_cast<std::uint32_t>(wr);
    int headerFilled = 0;
    if (!FillPacketHeader(p, packetSize, &header, &headerFilled)) {
        GXF_ERROR("OmekGxfLib::FillMapPacket - FillPacketHeader( p_packet, packet_size, &packet_header, filled ) "
                  "failed");
        return false;
    }
    *filled = wr;
    mMapPacketSize = wr;
    return true;
}

// Reads the map into mMap and the field range and size into their members. Nothing is cleared
// first: items join what is already there, and a failure part way leaves the items read so far in
// place. The leader is not checked, so pPacket should come from a packet search.
bool OmekGxfLib::ParseMapPacket(const std::uint8_t* pPacket, int size)
{
    if (!pPacket || size < 16) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - invalid parameters");
        return false;
    }
    const std::uint32_t packetLength = GetBe32(pPacket + 6);
    if (pPacket[5] != GxfPacketTypeMap || static_cast<std::uint32_t>(size) < packetLength) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - no MAP or not enough data");
        return false;
    }
    // Items stay within the packet's declared length.
    const int filled = packetLength >= 16 ? static_cast<int>(packetLength) : size;
    // The length is tested first, so bytes 16 and 17 are not read from a packet that ends before
    // them; it also covers the section length at 18.
    if (filled < 20 || !(pPacket[16] == 0xE0 && pPacket[17] == 0xFF)) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - invalid or unsupported map preamble");
        return false;
    }
    const int sectionBytes = static_cast<int>(GetBe16(pPacket + 18));
    int pos = 20;
    if (pos + sectionBytes > filled) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + sizeof(section_length) + section_length > "
                  "filled");
        return false;
    }
    int parsed = 0;
    // Each round moves on by at least 2 bytes, so items of length 0 cannot stall the loop. An item
    // is checked against the packet, not against the section; one that crosses the section's end
    // is caught after the loop, when parsed overshoots: section 6 with an item of length 6 gives
    // 8.
    while (parsed < sectionBytes) {
        const int q = pos + parsed;
        if (q + 2 > filled) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 2 + length > filled");
            return false;
        }
        const int tag = pPacket[q];
        const int length = pPacket[q + 1];
        if (q + 2 + length > filled) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 2 + length > filled");
            return false;
        }
        const std::uint8_t* data = pPacket + q + 2;
        bool ok = true;
        if (tag == 0x40) {
            ok = AddMapMaterialData(tag, ItemText(data, length));
        } else if (tag >= 0x41 && tag <= 0x45) {
            if (length < 4) {
                GXF_ERROR("OmekGxfLib::ParseMapPacket - material item shorter than its 4-byte value");
                return false;
            }
            const std::uint32_t value = GetBe32(data);
            ok = AddMapMaterialData(tag, static_cast<std::int32_t>(value));
            // These values are used beyond the map: first and last field and the size feed
            // EstimateFieldOffset, and the last field gives the distance at the end of stream. Tag
            // 0x45 counts units of 1024 bytes and is widened before multiplying: 5000000 becomes
            // 5120000000, too large for 32 bits.
            if (tag == 0x41)
                mFirstField = value;
            else if (tag == 0x42)
                mLastField = value;
            else if (tag == 0x45)
                mMaterialSize = static_cast<Omek::Huge>(value) * 1024;
        } else {
            // Other tags are logged and stepped over by their length, so they do not fail the
            // parse.
            GlobalOmekLog.Log(OmekLogTrace, tag,
                              OMEK_GXF_SOURCE "OmekGxfLib::ParseMapPacket - unknown material data tag");
        }
        if (!ok) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - AddMapMaterialData() failed");
            return false;
        }
        parsed += length + 2;
    }
    if (parsed != sectionBytes) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - section_bytes_parsed != section_bytes");
        return false;
    }
    pos += sectionBytes;
    if (pos + 2 > filled) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + sizeof(track_section_length) + "
                  "track_section_length > filled");
        return false;
    }
    const int trackBytes = static_cast<int>(GetBe16(pPacket + pos));
    if (pos + 2 + trackBytes > filled) {
        GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + sizeof(track_section_length) + "
                  "track_section_length > filled");
        return false;
    }
    pos += 2;
    int tracksParsed = 0;
    while (tracksParsed < trackBytes) {
        const int t = pos + tracksParsed;
        if (t + 4 > filled) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 4 + description_length > filled");
            return false;
        }
        // Adding 0x40 and keeping the low byte undoes the 0xC0 added on writing: 0xC2 + 0x40 =
        // 0x102, which leaves 2.
        const std::uint8_t trackId = static_cast<std::uint8_t>(pPacket[t + 1] + 0x40);
        const std::int32_t mediaType = static_cast<std::int32_t>(pPacket[t]) - 0x80;
        const int descriptionLength = static_cast<int>(GetBe16(pPacket + t + 2));
        if (t + 4 + descriptionLength > filled) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 4 + description_length > filled");
            return false;
        }
        // The track must exist before its descriptions can be added. A media type that AddMapTrack
        // refuses ends the whole parse.
        if (!AddMapTrack(trackId, mediaType)) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - AddMapTrack() failed");
            return false;
        }
        int itemsParsed = 0;
        while (itemsParsed < descriptionLength) {
            const int q = t + 4 + itemsParsed;
            if (q + 2 > filled) {
                GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 2 + length > filled");
                return false;
            }
            const int tag = pPacket[q];
            const int length = pPacket[q + 1];
            if (q + 2 + length > filled) {
                GXF_ERROR("OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 2 + length > filled");
                return false;
            }
            const std::uint8_t* data = pPacket + q + 2;
            bool ok = true;
            switch (tag) {
            case 0x4C:
            case 0x4F:
                ok = AddMapTrackDescription(trackId, tag, ItemText(data, length));
                break;
            case 0x4D:
                // The overload called below copies 8 bytes without knowing the item's length, so a
                // shorter item has to stop here. A longer one is accepted: its first 8 bytes
                // count, and the step at the end uses its real length.
                if (length < 8) {
                    GXF_ERROR("OmekGxfLib::ParseMapPacket - track item shorter than its 8 bytes");
                    return false;
                }
                ok = AddMapTrackDescription(trackId, tag, data);
                break;
            case 0x4E:
            case 0x50:
            case 0x51:
            case 0x52:
                if (length < 4) {
                    GXF_ERROR("OmekGxfLib::ParseMapPacket - track item shorter than its 4-byte value");
                    return false;
                }
                ok = tag == 0x4E ? AddMapTrackDescriptionVersion(trackId, tag, static_cast<std::int32_t>(GetBe32(data)))
                                 : AddMapTrackDescription(trackId, tag, static_cast<std::int32_t>(GetBe32(data)));
                break;
            default:
                GlobalOmekLog.Log(OmekLogTrace, tag,
                                  OMEK_GXF_SOURCE "OmekGxfLib::ParseMapPacket - unknown track description tag");
                break;
            }
            if (!ok) {
                GXF_ERROR("OmekGxfLib::ParseMapPacket - AddMapTrackDescription() failed");
                return false;
            }
            itemsParsed += length + 2;
        }
        // Catches a last item that ran past its track's record into the next one.
        if (itemsParsed != descriptionLength) {
            GXF_ERROR("OmekGxfLib::ParseMapPacket - description_bytes_parsed != description_length");
            return false;
        }
        tracksParsed += descriptionLength + 4;
    }
    return true;
}

// --- Field locator table ---------------------------------------------------------

bool OmekGxfLib::AddFieldLocation(std::uint32_t, Omek::Huge position)
{
    // Full, or not yet allocated, when both counts are 0.
    if (mFltEntriesFilled == mFltEntriesAllocated) {
        if (mFltEntriesAllocated >= kFltMaxEntries)
            return false;
        // The store grows with the clip (doubling) instead of taking its
        // full size up front.
        const std::uint32_t capacity =
            std::min<std::uint32_t>(kFltMaxEntries, mFltEntriesAllocated ? mFltEntriesAllocated * 2 : 4096);
        // The old store is released after the copy, and a failed allocation returns before
        // anything is changed, so the positions collected so far survive it. The capacity runs
        // 4096, 8192, 16384 and so on up to kFltMaxEntries.
        Omek::Huge* grown = new (std::nothrow) Omek::Huge[capacity];
        if (!grown) {
            GXF_TRACE(capacity, "OmekGxfLib::AddFieldLocation - !mpFlt");
            return false;
        }
        std::fill(grown, grown + capacity, 0);
        if (mpFlt)
            std::copy(mpFlt, mpFlt + mFltEntriesFilled, grown);
        delete[] mpFlt;
        mpFlt = grown;
        mFltEntriesAllocated = capacity;
        GlobalOmekLog.Logf(OmekLogTrace, capacity,
                           OMEK_GXF_SOURCE "OmekGxfLib::AddFieldLocation - allocated %.0f MB / %.02f MiB of filed "
                                           "location storage",
                           capacity * 8.0 / 1e6, capacity * 8.0 / 1048576.0);
    }
    // The field number is not used: a position goes into the next free slot. Calls must therefore
    // come in field order without gaps, because FillFieldLocatorTablePacket takes the field number
    // as the index.
    mpFlt[mFltEntriesFilled++] = position;
    return true;
}

// Writes the table for the fields from firstField up to, but not including, lastField, out of the
// positions AddFieldLocation stored. The packet has its full fixed size however few entries are
// used; the rest stays zero.
bool OmekGxfLib::FillFieldLocatorTablePacket(QemCore::Blob& buffer, int* filled, std::uint32_t firstField,
                                             std::uint32_t lastField)
{
    *filled = 0;
    if (!buffer.Request(kFltPacketSize)) {
        GXF_ERROR("OmekGxfLib::FillFieldLocatorTablePacket - !rBuffer.Request( packet_size )");
        return false;
    }
    if (buffer.allocated < kFltPacketSize) {
        GXF_ERROR("OmekGxfLib::FillFieldLocatorTablePacket - rBuffer.GetCapacity() < packet_size");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::memset(p, 0, kFltPacketSize);
    PacketHeader header;
    header.mType = GxfPacketTypeFlt;
    header.mLength = kFltPacketSize;
    int headerFilled = 0;
    FillPacketHeader(p, kFltPacketSize, &header, &headerFilled);
    const std::uint32_t n = lastField - firstField;
    // Chooses the smallest step that fits the table. 2500 fields give a step of 3 and 833 + 1 =
    // 834 entries, the last one naming field 2499. 1000 fields give a step of 2 and 501 entries;
    // entry 500 would name field 1000 and is pulled back to 999.
    const std::uint32_t perEntry = n / kFltMaxTableEntries + 1;
    // No fields: a valid empty table.
    const std::uint32_t entries = n == 0 ? 0 : std::min(n / perEntry + 1, kFltMaxTableEntries);
    // From here on the values are little-endian, unlike the packet header; ParseFltPacket reads
    // them the same way.
    PutLe32(p + 16, perEntry);
    PutLe32(p + 20, entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entry i names field first + i x F; an entry past the last field
        // (n a multiple of F) names the last field.
        std::uint64_t field = static_cast<std::uint64_t>(firstField) + static_cast<std::uint64_t>(i) * perEntry;
        if (field >= lastField)
            field = lastField - 1;
        if (field >= mFltEntriesFilled) {
            GXF_ERROR("OmekGxfLib::FillFieldLocatorTablePacket - field >= mFltEntriesFilled");
            return false;
        }
        // Positions are kept in units of 1024 bytes, rounded down: byte 5000 is stored as 4 and
        // comes back as 4096, so an entry does not point behind its packet.
        PutLe32(p + 24 + 4 * i, static_cast<std::uint32_t>(mpFlt[field] / 1024));
    }
    *filled = kFltPacketSize;
    return true;
}

bool OmekGxfLib::ParseFltPacket(const std::uint8_t* pPacket, int size)
{
    if (!pPacket || size < 16) {
        GXF_ERROR("OmekGxfLib::ParseFltPacket - invalid parameters");
        return false;
    }
    // Loading over an existing store would lose its memory, so ClearFieldLocations has to be
    // called first.
    if (mpFlt) {
        GXF_ERROR("OmekGxfLib::ParseFltPacket - mpFlt");
        return false;
    }
    const std::uint32_t packetLength = GetBe32(pPacket + 6);
    if (pPacket[5] != GxfPacketTypeFlt || static_cast<std::uint32_t>(size) < packetLength || packetLength < 24) {
        GXF_ERROR("OmekGxfLib::ParseFltPacket - no FLT or not enough data");
        return false;
    }
    const std::uint32_t entries = GetLe32(pPacket + 20);
    if (entries > kFltMaxTableEntries) {
        GXF_ERROR("OmekGxfLib::ParseFltPacket - entries < 0 || entries > 1000 )");
        return false;
    }
    // Comes after the limit of 1000 entries, so the sum is at most 4024 and cannot wrap.
    if (24 + 4 * entries > packetLength) {
        GXF_ERROR("OmekGxfLib::ParseFltPacket - 24 + 4 * entries > packet length");
        return false;
    }
    // An empty table still gets a one-element store, which marks it as loaded. Its allocated count
    // stays 0, so GetHintBorder and EstimateFieldOffset go on as if there were no table.
    mpFlt = new (std::nothrow) Omek::Huge[entries ? entries : 1];
    if (!mpFlt) {
        GXF_ERROR("OmekGxfLib::ParseFltPacket - !mpFlt = new Omek::Huge[ entries ]");
        return false;
    }
    mFltEntriesAllocated = entries;
    mFltEntriesFilled = entries;
    mFltFieldsPerEntry = GetLe32(pPacket + 16);
    for (std::uint32_t i = 0; i < entries; ++i)
        mpFlt[i] = static_cast<Omek::Huge>(GetLe32(pPacket + 24 + 4 * i)) * 1024;
    return true;
}

// The end of stream is a bare header with no body, so its declared length is the 16 bytes of the
// header itself.
bool OmekGxfLib::FillEndOfStreamPacket(QemCore::Blob& buffer, int* filled)
{
    *filled = 0;
    if (!buffer.Request(16)) {
        GXF_ERROR("OmekGxfLib::FillEndOfStreamPacket - !rBuffer.Request( packet_size )");
        return false;
    }
    PacketHeader header;
    header.mType = GxfPacketTypeEndOfStream;
    header.mLength = 16;
    return FillPacketHeader(reinterpret_cast<std::uint8_t*>(buffer.data), 16, &header, filled);
}

// Gives a byte position from which to search forward for a field, not the field's exact place. A
// loaded table is preferred; without one the position comes from the average field size, and with
// no field range known the search starts at 0.
Omek::Huge OmekGxfLib::EstimateFieldOffset(std::uint32_t field) const
{
    if (mpFlt && mFltEntriesAllocated != 0 && mFltFieldsPerEntry != 0) {
        if (mFltEntriesFilled == 0)
            return 0;
        // A field past the table takes the last entry. The check for 0 above is needed for this,
        // as 0 - 1 would wrap to the largest unsigned value. With 3 fields per entry, field 2500
        // falls on entry 833.
        const std::uint32_t entry = std::min(field / mFltFieldsPerEntry, mFltEntriesFilled - 1);
        const Omek::Huge position = mpFlt[entry];
        // Starts one 1024-byte unit earlier, so that the search meets the packet from the front,
        // but not before the start of the file.
        return position >= 1024 ? position - 1024 : 0;
    }
    if (mLastField != mFirstField) {
        // Aims one block before the one that holds the field. With blocks of 32, field 100 gives k
        // = 3 and a start at field 64. The max keeps k at 1 or more, so k - 1 does not wrap for
        // small fields. mBlockSize must not be 0.
        const std::uint32_t k = std::max(field, mBlockSize) / mBlockSize;
        // The test above keeps the divisor from being 0. At 1000000000 bytes and 10000 fields a
        // field takes 100000 bytes, so a start at field 64 is byte 6400000. The division rounds
        // down, which moves the estimate towards the start.
        const Omek::Huge perField = mMaterialSize / static_cast<Omek::Huge>(mLastField - mFirstField);
        return perField * mBlockSize * static_cast<Omek::Huge>(k - 1);
    }
    return 0;
}
