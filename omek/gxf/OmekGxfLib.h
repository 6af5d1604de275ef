// OmekGxfLib: the GXF packet codec (SMPTE 360M) of the GXF clip module. It
// owns no file and does no I/O: the reader hands it pieces of the file, the
// writer a QemCore::Blob to fill. It builds and parses every packet kind:
// the packet header and the packet searches, the map packet with its map
// model, the field locator table (FLT) with the field location store, the end
// of stream, the UMF packet, the media packets of video, audio and time code
// with their caches, and the ancillary media packets with line-21 captions.
//
// Byte order: packet header, map packet and media preamble big-endian; FLT
// and UMF payload little-endian. Field numbers count two per video frame.
//
// What the packet searches find wrong with the file's packets (a length
// beyond any packet, a media packet shorter than its header and preamble
// or reaching past the file, a preamble whose field numbers differ) is met
// at every byte of a damaged stretch and again by every search that passes
// it: such complaints go through the file's repeat log (a
// QemLog::RepeatedFailure of each codec), so that each kind is logged when
// it first comes, again with the count once a summary period (a minute),
// and the number of those left out of the log when the codec goes.
#pragma once

#include "omek/codec/OmekAncTools.h"
#include "omek/gxf/GxfRandomAccess.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/RepeatLog.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QemCore {
class Blob;
}

namespace Omek {
using Huge = std::int64_t; // file positions and sizes
} // namespace Omek

// Packet types (byte 5 of the packet header).
enum GxfPacketType : int {
    GxfPacketTypeMap = 0xBC,
    GxfPacketTypeMedia = 0xBF,
    GxfPacketTypeEndOfStream = 0xFB,
    GxfPacketTypeFlt = 0xFC,
    GxfPacketTypeUmf = 0xFD,
};

// Tags of the map's material data section.
enum MapMaterialDataTag : int {
    MapMaterialDataTagName = 0x40,
    MapMaterialDataTagFirstField = 0x41,
    MapMaterialDataTagLastField = 0x42,
    MapMaterialDataTagMarkIn = 0x43,
    MapMaterialDataTagMarkOut = 0x44,
    MapMaterialDataTagStreamSize = 0x45,
};

// Tags of a track description of the map.
enum MapTrackDescriptionTag : int {
    MapTrackDescriptionTagName = 0x4C,
    MapTrackDescriptionTagAuxiliaryInformation = 0x4D,
    MapTrackDescriptionTagVersion = 0x4E,
    MapTrackDescriptionTagMpegAuxiliaryInformation = 0x4F,
    MapTrackDescriptionTagFrameRate = 0x50,
    MapTrackDescriptionTagLinePerFrame = 0x51,
    MapTrackDescriptionTagFieldsPerFrame = 0x52,
};

// The decoded 16-byte packet header.
struct PacketHeader {
    std::int32_t mType = 0;
    std::uint32_t mLength = 0; // the 16 header bytes included
};

// The 16 bytes behind the packet header of a media packet (type 0xBF),
// decoded; numbers in the file are big-endian.
struct MediaPreamble {
    std::uint32_t mMediaType = 0;
    std::uint8_t mTrackNumber = 0;
    std::uint32_t mMediaFieldNumber = 0;
    std::uint8_t mFieldInformation[4] = {}; // in file order, meaning per media type
    std::uint32_t mTimeLineFieldNumber = 0;
    std::uint8_t mFlags = 0;
};

struct MapMaterialData {
    std::int32_t mTag = 0;
    std::int32_t mDataLength = 0; // written as one byte
    std::string mText;
    std::int32_t mValue = 0;
    std::int64_t mValue64 = 0; // tag 0x47
};

struct MapTrackDescription {
    std::int32_t mTag = 0;
    std::int32_t mDataLength = 0; // written as one byte
    std::string mText;
    std::int32_t mVersion = 0;                  // tag 0x4E
    std::int32_t mValue = 0;                    // tags 0x50 to 0x52
    std::uint8_t mAuxiliaryInformation[8] = {}; // tag 0x4D, as stored
};

struct MapTrack {
    std::int32_t mMediaType = 0;
    std::uint8_t mTrackId = 0;
    std::map<std::int32_t, MapTrackDescription> mDescriptions;
};

// The map model: what a map packet is written from and read into.
struct GxfMap {
    std::map<std::int32_t, MapMaterialData> mMaterialData;
    std::map<std::uint8_t, MapTrack> mTrackDescriptions;
};

// The record behind tag 0x4F (MPEG auxiliary information).
struct MpegAuxInfo {
    std::int32_t Br = 0, Ipg = 0, Ppi = 0, Bpiop = 0, Pix = 0, Cf = 0, Cg = 0, Sl = 0, nl = 0, f1 = 0, cbpg = 0, ar = 0;
};

// A time code value: the BCD word (SMPTE 12M layout) and the user bits.
struct GxfTimecode {
    std::int32_t mKind = 2;
    std::uint32_t mReserved = 0;
    std::uint32_t mTimecode = 0;
    std::uint32_t mUserBits = 0;
};

// Buffered samples of an audio, time code or ancillary track.
struct MediaCache {
    std::int32_t mPacketCounter = 0; // +2 per packet written
    std::int32_t mInputCount = 0;
    std::int32_t mFilled = 0;
    std::int32_t mAllocated = 0;
    std::int32_t mSamples = 0; // ancillary field samples collected
    std::unique_ptr<std::uint8_t[]> mpCache;
};

// The layout of a UMF packet (offsets count from the payload description).
struct UmfPacket {
    std::int32_t mVersion = 3;
    std::int32_t mNumberOfTracks = 0;
    std::int32_t mNumberOfAudioTracks = 0;
    std::int32_t mPreambleOffset = 16;
    std::int32_t mPreambleSize = 5;
    std::int32_t mTrackDescriptionOffset = 104;
    std::int32_t mTrackDescriptionSize = 0;
    std::int32_t mUmfLength = 0;
    std::int32_t mPayloadSize = 48;
    std::int32_t mMaterialDescriptionSize = 56;
    std::int32_t mMediaDescriptionSize = 0;
    std::int32_t mMediaDescriptionOffset = 0;
    std::int32_t mUserDataSize = 0;
    std::int32_t mUserDataOffset = 0;
    std::int32_t mFieldCount = 0;
    bool mFinal = false;
};

// UMF media types, by track letter.
enum UmfMediaType : int {
    UmfMediaTypeUnknown = 0,
    UmfMediaTypeV = 1,
    UmfMediaTypeA = 2,
    UmfMediaTypeT = 3,
    UmfMediaTypeM = 4,
    UmfMediaTypeD = 5,
    UmfMediaTypeE = 6,
    UmfMediaTypeH = 7,
    UmfMediaTypeN = 8,
    UmfMediaTypeL = 9,
    UmfMediaTypeF = 10,
    UmfMediaTypeI = 11,
};

// Source rate of ancillary data (raster, scan and rate), stored in every
// ancillary media packet.
enum AncSourceRate : int {
    AncSourceRate525i2997 = 0,
    AncSourceRate625i25 = 1,
    AncSourceRate720p5994 = 2,
    AncSourceRate720p60 = 3,
    AncSourceRate1080p2398 = 4,
    AncSourceRate1080p24 = 5,
    AncSourceRate1080p25 = 6,
    AncSourceRate1080p2997 = 7,
    AncSourceRate1080p30 = 8,
    AncSourceRate1080i25 = 9,
    AncSourceRate1080i2997 = 10,
    AncSourceRate1080i30 = 11,
    AncSourceRate720p50 = 14,
    AncSourceRate525p5994 = 15,
    AncSourceRate525p60 = 16,
    AncSourceRate525p2997 = 17,
    AncSourceRate525p30 = 18,
    AncSourceRate525p50 = 19,
    AncSourceRate525p25 = 20,
    AncSourceRateUndefined = 21,
};

class OmekGxfLib {
public:
    OmekGxfLib();
    ~OmekGxfLib();
    OmekGxfLib(const OmekGxfLib&) = delete;
    OmekGxfLib& operator=(const OmekGxfLib&) = delete;

    // --- Helpers -------------------------------------------------------
    // Map, media, end of stream, FLT, UMF and 0xFA, 0xFE, 0xFF.
    static bool IsValidPacketType(std::int32_t type);
    static bool IsVideoMediaType(std::int32_t mediaType);
    // The preamble at bytes; all zero when bytes is null or size below 16.
    static MediaPreamble DecodeMediaPreamble(const void* bytes, int size);
    // Fields one FLT entry reaches: the table's value when a table with
    // entries and a value is held, else twice the block size (128).
    std::uint32_t GetHintBorder() const;
    // Releases the field location store.
    void ClearFieldLocations();

    // --- Packet frame ----------------------------------------------------
    bool FillPacketHeader(std::uint8_t* pBuffer, int allocated, const PacketHeader* pPacketHeader, int* filled);
    bool DecodePacketHeader(const std::uint8_t* pBuffer, int size, PacketHeader& header);
    bool DecodePacket(const std::uint8_t* pBuffer, int size, std::uint32_t wantedField, std::uint8_t* pOut, int outSize,
                      int* outFilled);
    // The next packet at or after offset; wantedType 0 accepts every type.
    bool FindNextPacket(const std::uint8_t** ppPacket, int* type, std::uint32_t* length, const std::uint8_t* pBuffer,
                        int size, int offset, int wantedType);
    // The media packet of a track and field. decided and fieldDistance tell
    // why a search ended without the packet: a positive distance means that
    // the wanted field lies before the buffer's packets; decided false means
    // the buffer ended first (then, unless keepSearching, a negative distance
    // tells that a packet of the track before the wanted field was passed).
    bool FindNextMediaPacket(const std::uint8_t** ppPacket, MediaPreamble* pPreamble, std::uint32_t* length,
                             std::int32_t* fieldDistance, bool* decided, const std::uint8_t* pBuffer, int size,
                             int offset, Omek::Huge bufferPosition, bool keepSearching, std::int32_t wantedMediaType,
                             std::uint32_t wantedField, std::uint8_t wantedTrack, std::uint32_t fieldTolerance);

    // --- Map model and map packet ---------------------------------------
    bool AddMapMaterialData(std::int32_t tag, std::int32_t value);
    bool AddMapMaterialData(std::int32_t tag, const std::string& text);
    bool AddMapMaterialData(std::int32_t tag, const char* text);
    // Tag 0x47: an 8-byte item (no operation here sets one; the writer can).
    bool AddMapMaterialData64(std::int32_t tag, std::int64_t value);
    bool GetMapMaterialData(std::int32_t tag, std::int32_t* value) const;
    bool AddMapTrack(std::uint8_t trackId, std::int32_t mediaType);
    bool GetMapTrack(std::uint8_t trackId, MapTrack* track) const;
    bool AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, std::int32_t value);
    bool AddMapTrackDescriptionVersion(std::uint8_t trackId, std::int32_t tag, std::int32_t version);
    bool AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, const std::string& text);
    bool AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, const char* text);
    bool AddMapTrackDescription(std::uint8_t trackId, std::int32_t tag, const std::uint8_t* aux8);
    bool AddMapTrackDescription(std::uint8_t trackId, const MpegAuxInfo* pInfo);
    bool FillMapPacket(QemCore::Blob& packet, int* filled);
    bool ParseMapPacket(const std::uint8_t* pPacket, int size);

    // --- Field locator table and end of stream -------------------------
    bool AddFieldLocation(std::uint32_t field, Omek::Huge position);
    bool FillFieldLocatorTablePacket(QemCore::Blob& buffer, int* filled, std::uint32_t firstField,
                                     std::uint32_t lastField);
    bool ParseFltPacket(const std::uint8_t* pPacket, int size);
    bool FillEndOfStreamPacket(QemCore::Blob& buffer, int* filled);
    // The proportional byte estimate of a relative field (random access).
    Omek::Huge EstimateFieldOffset(std::uint32_t field) const;

    // --- UMF packet -------------------------------------------------------
    bool FillUmfPacket(QemCore::Blob& buffer, int* filled, std::int32_t fieldCount, bool final);
    bool FillUmfPreamble(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket, int* written);
    bool FillUmfPayloadDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket, int* written);
    bool FillUmfMaterialDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket, int* written);
    bool FillUmfTrackDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket, int* written);
    bool FillUmfMediaDescription(std::uint8_t* pBuffer, int allocated, const UmfPacket* pUmfPacket, int* written);
    bool FillUmfMediaSpecifications(std::uint8_t* pBuffer, int* position, std::int32_t mediaType);
    bool GetUmfSamplingRate(std::int32_t* rate, std::int32_t umfMediaType, std::int32_t frameRateCode,
                            std::int32_t linesCode);
    bool GetUmfSampleSize(std::int32_t* sampleSize, std::int32_t mediaType);
    // Returns the drop-frame flag of the BCD word.
    static bool ConvertTimecodeToUmfTimecode(std::uint32_t* umfTimecode, std::uint32_t bcd);

    // --- Media packets ------------------------------------------------------
    bool FillMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled, const std::uint8_t* pInBuffer,
                         int size);
    bool FlushMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled);
    bool GetMediaPacketSize(std::uint8_t trackId, int* size);
    bool FillMpeg2MediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled, const std::uint8_t* pInBuffer,
                              int size);
    bool FillDvMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled, const std::uint8_t* pInBuffer,
                           int size);
    bool FillPcmMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled, const std::uint8_t* pInBuffer,
                            int size, bool flush);
    bool FillTimecodeMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                 const std::uint8_t* pInBuffer, int size, bool flush);
    bool DecodeMediaPacket(const std::uint8_t* pBuffer, int inSize, std::uint32_t wantedField, std::uint8_t* pOut,
                           int outSize, int* outFilled);
    bool DecodeTimecodePacket(const std::uint8_t* pInBuffer, int inSize, std::uint32_t wantedField, std::uint8_t* pOut,
                              int outSize, int* outFilled);
    bool CreateTimecodeSample(QemCore::Blob& buffer, int* filled, std::uint32_t bcd, std::uint32_t userBits);
    bool ConvertTimecodeSample(const std::uint8_t* pBuffer, int size, GxfTimecode* timecode);
    bool ConvertTimecodeToAuxInfo(std::uint8_t* pBuffer, int size, std::uint32_t bcd, std::uint32_t userBits,
                                  bool valid);
    bool ConvertAuxInfoToTimecode(const std::uint8_t* pBuffer, int size, GxfTimecode* timecode, bool* valid);

    // --- Ancillary data -----------------------------------------------------
    bool FillAncillaryMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled, std::uint8_t* pInBuffer,
                                  int size, bool flush);
    bool FillAncillaryDataSampleVector(std::uint8_t* pOutBuffer, int outSize, std::uint8_t* pInBuffer, int inSize,
                                       bool hd, bool firstField, int* written);
    bool DecodeAncillaryPacket(const std::uint8_t* pInBuffer, int inSize, std::uint32_t wantedField,
                               std::uint8_t* pOutBuffer, int outSize, int* filled);
    bool DecodeAncillaryVector(const std::uint8_t* pBuffer, int rdPtr, int inSize, std::uint8_t* pOutBuffer, int& wrptr,
                               int outSize);
    bool DecodeAncillarySample(const std::uint8_t* pBuffer, int& rdPtr, int inSize, std::uint8_t* pOutBuffer,
                               int& wrptr, int outSize, bool firstField);
    bool ConvertClosedCaptionToGxfMpegVbi(std::uint8_t* pBuffer, int allocated, const OmekCdpPacket& caption,
                                          int* filled);
    // Adds a caption record for the next MPEG-2 frame (under the lock).
    void QueueClosedCaption(const OmekCdpPacket& caption);
    std::size_t CaptionQueueSize();

    // --- State ----------------------------------------------------------------
    GxfMap mMap;
    std::uint8_t mVideoTrackId = 0;
    bool mHasVideoTrack = false;
    std::int32_t mMapPacketSize = 0;

    // Field location store: byte position of each field's media packet. It
    // grows with the clip up to kFltMaxEntries entries.
    Omek::Huge* mpFlt = nullptr;
    std::uint32_t mFltEntriesAllocated = 0;
    std::uint32_t mFltEntriesFilled = 0;
    std::uint32_t mFltFieldsPerEntry = 0;
    static constexpr std::uint32_t kFltMaxEntries = 10368000;

    Omek::Huge mMaterialSize = 0;
    std::uint32_t mFirstField = 0;
    std::uint32_t mLastField = 0;
    // Bytes of the file the media packet search walks (0: not known); a
    // packet whose length reaches past them is no packet.
    Omek::Huge mStreamLength = 0;
    const std::uint32_t mBlockSize = 64; // fields per block of the proportional estimate

    GxfRandomAccess mAlternativeFlt;

    // UMF (set by the writer).
    bool mWideScreen = false;
    bool mDv25 = false;
    bool mTimecodeDropFrame = false;
    std::uint32_t mTimecodeMarkIn = 0;
    std::uint32_t mTimecodeMarkOut = 0;

    // Media packets.
    std::uint32_t mVideoFieldNumber = 0;
    std::int32_t mNumberAudioSamplesPerPacket = 32768;
    std::int32_t mNumberTimecodeSamplesPerPacket = 504;
    std::int32_t mAncPacketPayloadSize = 65536;
    // Set from the "write_striped_timecode" setting: no time code packets.
    bool mWriteStripedTimecode = false;
    std::map<std::uint8_t, MediaCache> mMediaCache;
    std::list<OmekCdpPacket> mCaptionQueue;

    // Ancillary data.
    bool mAncIsPrepared = false;
    bool mAncProgressive = false;
    bool mAncHd = false;
    std::int32_t mAncSourceRate = AncSourceRateUndefined;

private:
    // A complaint about the file's packets (see the head of this file),
    // logged as GlobalOmekLog.Logf logs it when it is said; the format, a
    // literal, is its kind.
    template <class... Arguments>
    void Complain(std::int64_t number, const char* format, Arguments... arguments)
    {
        if (!SayComplaint(number, format))
            return;
        if constexpr (sizeof...(Arguments) == 0)
            GlobalOmekLog.Log(OmekLogError, number, format);
        else
            GlobalOmekLog.Logf(OmekLogError, number, format, arguments...);
    }
    // Whether a complaint of that kind is said now (else it is counted as
    // left out); once a summary period, the count goes to the log before
    // it.
    bool SayComplaint(std::int64_t number, const char* kind);
    void RefuseShortMediaPacket(std::uint32_t length);
    bool CheckMediaTrack(std::uint8_t trackId, const char* operation, std::int32_t* mediaType);
    bool WriteMapItem(std::uint8_t* p, int packetSize, int& wrPtr, std::int32_t tag, std::int32_t length,
                      const std::string& text);
    bool PrepareAncillary(std::uint8_t trackId);
    std::mutex mLock; // guards mCaptionQueue
    // The file's repeat log, and the complaints left out of the log that no
    // count said yet.
    std::mutex mComplaintsLock;
    QemLog::RepeatedFailure mComplaints;
    std::int64_t mComplaintsLeftOut = 0;
};
