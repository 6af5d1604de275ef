// OmekGxfImp: the file behind a GXF clip. This is its reading side: opening
// (the header packets, the clip's facts, the random-access index), finding
// the media packet of one track and field in the file, and delivering what
// the clip hands out: compressed or decoded frames, ancillary data, time
// code and audio samples. Reading goes through the clip's file cache; one
// thread at a time reads a clip, so nothing here takes a lock. A recording
// writes through a GxfWriteBehind (OmekGxfWrite.cpp).
//
// Field numbers: the file counts absolute fields; the reader counts relative
// fields from the material's first field. Frame n of the file begins at
// relative field 2n, progressive or interlaced.
#pragma once

#include "omek/gxf/OmekGxfLib.h"
#include "omek/io/FrameReaderI.h"
#include "omek/io/OmekSound.h"

#include "qemcore/Blob.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class OmekGxf;
class OmekFileCache;
class GxfWriteBehind;
class OmekTranswrapMpeg;

namespace mcmpeg {
class GOPHandler;
class Decoder;
class Encoder;
} // namespace mcmpeg
namespace mcdv {
class Decoder;
class Encoder;
}

class OmekGxfImp : public Omek::FrameReaderI {
public:
    explicit OmekGxfImp(OmekGxf& clip);
    ~OmekGxfImp() override;
    OmekGxfImp(const OmekGxfImp&) = delete;
    OmekGxfImp& operator=(const OmekGxfImp&) = delete;

    // The compressed frame stored for a frame of the file (an MPEG-2 frame
    // without a trailing sequence end code at the end of the material).
    int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) override;
    std::int64_t GetFrameCount() override { return mReadableFrameCount; }

    // --- Opening ---------------------------------------------------------
    bool Open();
    bool ReadAndParseHeaderPackages(std::uint8_t trackTable[256], std::uint8_t* trackCount, bool* countDefaulted);
    // *unreadable (when given) is set when the search failed on a read of
    // the file rather than finding no packet of the kind.
    bool FindLastMediaPreamble(MediaPreamble* preamble, bool video, bool* unreadable = nullptr);
    // A media packet found from the end of the file: its preamble, file
    // position and length (position -1: none).
    struct FoundPacket {
        MediaPreamble preamble;
        std::int64_t at = -1;
        std::uint32_t length = 0;
    };
    // The last media packet of the kind and, when the file holds one and its
    // bytes read, the one before it.
    bool FindLastMediaPackets(FoundPacket* last, FoundPacket* previous, bool video, bool* unreadable);
    // The field after the video packets (the last one's field + after),
    // the last one's field held to what the packets before it and the file's
    // size back; false when they back none.
    bool EndOfTheVideoPackets(const FoundPacket& last, const FoundPacket& previous, std::uint32_t after,
                              std::uint64_t* end);
    bool EndAtTheLastVideoPacket();
    bool InitializeFlt(const std::uint8_t trackTable[256], std::uint8_t trackCount, bool countDefaulted);

    // --- Packet reading ------------------------------------------------------
    bool GetFieldOffsets(std::uint32_t requested, std::uint32_t fieldsPerPacket, std::uint32_t* relativePacketField,
                         std::uint32_t* absolutePacketField, std::uint32_t* absoluteRequestedField);
    bool ReadMedia(std::uint8_t* buffer, int* filled, int allocated, std::uint32_t requested, std::uint32_t wanted,
                   std::int32_t mediaType, std::uint8_t track, std::int64_t margin, std::int64_t* hintOffset,
                   std::uint32_t* hintField);
    bool ReadMedia(std::uint8_t* buffer, int* filled, int allocated, std::uint32_t requested, std::int32_t mediaType,
                   std::uint8_t track);
    bool ReadMedia(std::uint32_t requested, std::int32_t mediaType, std::uint8_t track);
    bool RemoveEndOfSequenceFromMpeg2(std::uint8_t* buffer, int filled);

    // --- Delivery --------------------------------------------------------
    bool GetFrame(char* buffer, int size, int* dataOffset, int* filled);
    bool GetQemExtensionHeader(char* buffer, int allocated, int* filled);
    bool LoadAudioFrames(std::int64_t start, int samples, char* buffer, int allocated, int* filled);

    // --- Writing --------------------------------------------------------------
    // The track and material descriptions of a recording in mGxf (the first
    // steps of the writer's initialisation) and the codes they use.
    bool DescribeTracks();
    static int FrameRateCode(double rate);
    static int LinesCode(int height);
    // The writer: the head of the file, one video frame, a block of audio.
    // Video and audio may come from two threads; they share the clip's lock.
    bool InitializeGxf();
    bool PutFrame(const char* buffer, int filled);
    bool SaveAudioFrames(std::int64_t start, int samples, int channels, int stride, const int* buffer, int allocated);
    bool PutFrameMpeg(const std::uint8_t* buffer, int size);
    bool PutFrameDv(const std::uint8_t* buffer, int size);
    // Writes what the transwrap engine releases; flush: everything it still
    // holds (the finalisation).
    bool PutTranswrappedFrames(bool flush);
    bool PutComressedFrame(const std::uint8_t* buffer, int size);
    bool IsAncPacketDue() const;
    // Writes filled bytes at fileOffset + padding (the padding bytes before
    // them zero-filled); advances mWritePosition unless keepPosition. The
    // bytes go to the disk behind the recording, a block at a time.
    bool Write(const std::uint8_t* pIn, int filled, std::int64_t fileOffset, bool keepPosition, int padding);
    // Hands everything written so far to the disk; wait: and waits until it
    // is there (wholeUnits: but for the last unit, not yet whole, which
    // waits until it is or the file ends). False once a write failed.
    bool FlushWrites(bool wait, bool wholeUnits = false);
    // Completes the file: flushed packets, final map, UMF and FLT, end of
    // stream, everything on the disk and the file cut to its length. Run by
    // the clip's EndWriting, or by the destructor of a clip written and not
    // ended. False, logged, when a step failed (a write the disk refused
    // before or now among them).
    bool Finalize();

    // Reader state (public for the clip and the tests).
    std::uint32_t mMaterialFirstField = 0;
    std::uint32_t mMaterialLastField = 0;
    std::int32_t mMapVideoMediaType = 0;
    std::int32_t mMapAudioMediaType = 0;
    std::int32_t mMapTimeCodeMediaType = 0;
    std::int32_t mMapAncMediaType = 0;
    std::int64_t mSegmentHintOffset = -1;
    std::uint32_t mSegmentHintField = 0;
    std::uint32_t mTimeCodeFieldLimit = 0;
    bool mStartTimeCodeValid = false;
    GxfTimecode mStartTimeCode;
    std::int64_t mTimeCodeHintOffset = -1;
    std::uint32_t mTimeCodeHintField = 0;
    std::int64_t mAncHintOffset = -1;
    std::uint32_t mAncHintField = 0;
    std::int64_t mFileLength = 0;
    OmekGxfLib mGxf;
    std::uint8_t mVideoTrackNumber = 0;
    std::uint8_t mAudioTrackNumber[32] = {};
    std::uint8_t mFirstAudioTrackNumber = 0;
    std::uint8_t mTimeCodeTrackNumber = 0;
    std::uint8_t mAncTrackNumber = 0;
    OmekSoundProps mLastSoundProps;
    std::int32_t mLastIntraFrame = -1;
    std::int32_t mLastScrubRequest = -1;
    std::int32_t mReadableFrameCount = 0;
    bool mWideScreen = false; // written DV: the 16:9 flag for the encoder

    // Writer state.
    std::int64_t mWritePosition = 0;
    std::int64_t mFltPosition = -1;
    std::int64_t mTcSlotPosition = -1;
    std::int64_t mAudioSlotPosition = -1;
    std::int64_t mAncSlotPosition = -1;
    std::int64_t mUmfPosition = -1;
    std::int32_t mFltReserveSize = 4024;
    std::int32_t mAudioMediaPacketSize = 0;
    std::int32_t mTcMediaPacketSize = 0;
    std::int32_t mAncMediaPacketSize = 0;
    std::int32_t mUmfPacketSize = 0;
    std::uint32_t mFrameCount = 0;
    bool mFltReserved = false;
    bool mTcSlotPending = false;
    bool mAudioSlotsPending = false;
    bool mAncSlotPending = false;
    bool mHasAncData = false;
    bool mIsInitialized = false;
    std::vector<std::int64_t> mMapPacketPositions;
    // Audio packet groups that completed while no group was reserved; they
    // go into the next group reserved in front of a video packet.
    std::deque<std::vector<std::vector<std::uint8_t>>> mWaitingAudio;

private:
    // A segment of the file that stays mapped between reads of one kind.
    struct KeptSegment {
        char* mpData = nullptr;
        std::int64_t mOffset = -1;
        int mSize = 0;
    };
    enum class Kind { Video, Audio, TimeCode, Anc };

    bool ReadSegments(Kind kind, std::uint8_t* buffer, int* filled, int allocated, std::uint32_t requested,
                      std::uint32_t wantedField, std::int32_t mediaType, std::uint8_t track,
                      std::int64_t segmentStart, std::int64_t* hintOffset, std::uint32_t* hintField);
    bool ReleaseKept(KeptSegment& kept, const char* failure);
    bool VideoTrack(const MapTrack& track, std::uint8_t t, std::uint8_t trackTable[256], std::uint8_t* trackCount,
                    bool* countDefaulted);
    bool AudioTrack(const MapTrack& track, std::uint8_t t, std::uint8_t trackTable[256], std::uint8_t* trackCount);
    bool GetFrameMpeg(int* decoded, int frame, char* buffer, int size, int* filled);
    bool GetFrameDv(int frame, char* buffer, int size, int* filled);
    bool DecodeIFrame(int* decoded, int frame, char* buffer, int size, bool forward);
    // The lines an MPEG-2 picture of the track codes, as the first frame's
    // sequence header gives them (0 when it has none): a D-10 stream codes
    // 608 (or 512) lines, the VBI lines above the picture the track's line
    // count names. Read once.
    int CodedMpegLines();
    OmekFileCache* Cache() const;

    bool SamplesOfFrame(QemCore::Blob& packet);
    bool WriteAudioGroup(const std::vector<std::vector<std::uint8_t>>& group);
    bool WriteSlotPacket(const std::uint8_t* packet, int size, bool* pending, std::int64_t slot, const char* failure);

    OmekGxf& mrClip;
    std::unique_ptr<mcmpeg::Encoder> mpMcmpegEncoder;
    std::unique_ptr<mcdv::Encoder> mpDvEncoder;
    std::unique_ptr<OmekTranswrapMpeg> mpTranswrappingSupport;
    std::unique_ptr<GxfWriteBehind> mpWriteBehind;
    QemCore::Blob mEncodeDecodeUnitScratch;
    bool mEncoderOutputFailed = false;
    KeptSegment mTimeCodeSegment;
    KeptSegment mAncSegment;
    // Offsets of the units of the file (qemos::kTransferUnit bytes each) the
    // disk refused to read, ascending: reads stop short of them and the
    // packet walk steps over them, so that they fail only the packets on
    // them.
    std::vector<std::int64_t> mRefusedUnits;
    // The last packet searched for lies on refused bytes.
    bool mPacketRefused = false;
    std::unique_ptr<mcmpeg::GOPHandler> mpMpegDecoder;
    std::unique_ptr<mcdv::Decoder> mpDvDecoder;
    struct {
        std::unique_ptr<mcmpeg::Decoder> mpDecoder;
    } mIntraDecoder;
    int mCodedMpegLines = -1;  // -1: not read yet
};
