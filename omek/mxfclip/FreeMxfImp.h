// FreeMxfImp: the implementation object behind one open "freemxf" clip. It
// owns the MXF library's reader of the file and, through it, the MXF file,
// the index table, the body and generic-container readers and their read
// handlers, plus the H.264 decoder and the scratch buffers.
//
// Opening runs Open (file and metadata), then OpenVideo and/or OpenAudio
// (picture or sound facts into the clip). GetFrame reads the clip's current
// frame: stored as it lies in the file, or decoded for H.264, AVC-Intra and
// XAVC essence. Edit units are found through the index table, which is
// extended only when a lookup misses.
#pragma once

#include "libqemmxf/MxfReader.h"
#include "omek/io/FrameReaderI.h"
#include "omek/io/OmekSound.h"
#include "qemcore/Blob.h"
#include "qemcore/colour/ColorFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OmekIo;
class OmekFreeMxf;
class SubtitleInfo;
class OmekDnxhd;
namespace QemCore {
class FrameWrappedAudioHandler;
}
namespace QemMxf {
class MxfFileOp1aAs11;
}
namespace avstreamcodec {
class VideoDecoder;
class AudioDecoder;
}
namespace mcdv {
class Decoder;
}
namespace mcmpeg {
class Decoder;
class GOPHandler;
}

// Display text "hh:mm:ss:ff" (three frame digits from 100) of a timecode
// word at a frame rate; false for a null buffer or fewer than 13 characters.
bool TimecodeWordToText(char* text, int length, int word, double rate);

// One multichannel audio label of the sound descriptor (an ST 377-4 label
// sub-descriptor): the label's dictionary id (zero when absent), its texts,
// its channel id and its kind.
struct McaLabel {
    enum Kind { GroupOfSoundfieldGroups = 1, SoundfieldGroup = 2, AudioChannel = 3 };
    std::uint8_t mLabel[16] = {};
    std::string mTagSymbol;
    std::string mTagName;
    std::string mSpokenLanguage;
    std::string mTitle;
    std::string mTitleVersion;
    std::string mTitleSubVersion;
    std::string mEpisode;
    std::string mPartitionKind;
    std::string mPartitionNumber;
    std::string mAudioContentKind;
    std::string mAudioElementKind;
    std::uint32_t mChannelId = 0;
    int mKind = AudioChannel;
};

// Passes the picture elements of a content package over without reading
// them, counting them; the second stops the read before itself.
class AncPictureSkipper : public mxflib::GCReadHandler_Base {
public:
    bool HandleData(mxflib::GCReaderPtr caller, mxflib::KLVObjectPtr) override
    {
        if (++mSeen > 1 && caller)
            caller->StopReading(true);
        return true;
    }
    int mSeen = 0;
};

class FreeMxfImp {
public:
    FreeMxfImp(OmekFreeMxf* clip, bool hasAudio);
    ~FreeMxfImp();
    FreeMxfImp(const FreeMxfImp&) = delete;
    FreeMxfImp& operator=(const FreeMxfImp&) = delete;

    // Opening steps.
    bool Open(OmekIo& rClip);
    bool OpenVideo(OmekIo& rClip, bool updateIndex);
    bool OpenAudio(OmekIo& rClip);

    // Facts of the open file; 0 (null) without reader.
    int GetOperationalPattern() const;
    int GetMxfFileType() const;
    const unsigned char* GetFilePackageUmid() const;
    int GetWrappingType() const;
    bool IsOp1a() const { return GetOperationalPattern() == QemMxf::Op1a; }
    bool IsOpAtom() const { return GetOperationalPattern() == QemMxf::OpAtom; }

    // Code tables.
    static int MxflibVideoType2OmekPixelType(int videoType);
    static int MxflibFileType2OmekFreeMxfFileType(int fileType);
    static int MxfFileType2IndexFlavour(int fileType);
    // Bytes of one edit unit of constant-bit-rate essence of the clip's
    // pixel type and rate; 0 when the type has no constant size.
    static int GetCBREditUnitSize(const OmekIo& rClip);
    // The pixel type of GFCam MPEG-2 of up to 576 lines by the distance of
    // its first two edit units: the IMX rate it fits, else MPEG-2 (107).
    static int GfCamPixelType(std::int64_t editUnitSize, double frameRate);
    // JPEG 2000 value range from the descriptor's reference levels at a bit
    // depth: 2 legal (16..235 scaled), 1 full, 0 unknown.
    static int Jpeg2000Range(std::int64_t minRef, std::int64_t maxRef, int bits);

    // Edit-unit access.
    bool UpdateIndexTable(OmekIo* pClip, std::int64_t frame);
    std::int64_t GetOpAtomEssenceStartPosition();
    bool InitVideoDataHandlers();
    // Offset in the essence and size of `units` edit units of clip-wrapped
    // essence from unit on: up to the next indexed unit, or for the last
    // one up to the end of the essence element.
    bool ClipWrappedEditUnitSpan(std::int64_t unit, std::int64_t* offset, std::int64_t* size, std::int64_t units = 1);
    bool ReadFrameWithoutDecoding(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                                  int* dataOffset, int* dataSize);
    bool ReadCompressedVideoOnly(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                                 int* dataOffset, int* dataSize);
    int DetermineFieldDominance(OmekIo& rClip);
    // Points the system-item handler at mScratch3 (at least one system
    // metadata pack); true at once without a system-item handler.
    bool SetSystemItemBuffer();
    // Reads the system item of the edit unit frame into mScratch3.
    bool ReadSystemItem(OmekIo* pClip, std::int64_t frame);
    bool SetMxfReaderOptions(OmekIo& rClip);

    // Frame reading and H.264 decoding.
    bool GetFrame(OmekIo* pClip, char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize);
    bool DecodeImageH264(OmekIo* pClip, char* buffer, int allocated, int* headerOffset, int* headerSize,
                         int* dataOffset, int* dataSize);
    int H264ReadFrame(int frame, char* buffer, int size);
    int GetH264KeyFrame(OmekIo* pClip, int frame);
    bool H264InitJumpDecoder();
    static int H264DecoderThreads();
    static bool IsUhdRaster(int width, int height) { return (width == 4096 || width == 3840) && height == 2160; }

    // Decoding of DNxHD, DV, D-10 and MPEG-2 essence (as stored when the
    // clip asks for compressed frames). MPEG-2 reports the file frame whose
    // picture it delivered (a key frame while scrubbing).
    bool DecodeImageDNxHD(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize,
                          int* dataOffset, int* dataSize);
    bool DecodeImageDV(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize);
    bool DecodeImageD10(OmekIo* pClip, char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset,
                        int* dataSize);
    bool DecodeImageMPEG2(int* deliveredFrame, OmekIo* pClip, char* buffer, int size, int* headerOffset,
                          int* headerSize, int* dataOffset, int* dataSize);

    // Releases the H.264 decoder (made again by the next read that needs it).
    bool ReleaseDecoders();
    bool HasH264Decoder() const { return static_cast<bool>(mpH264JumpDecoder); }

    // Sound of the file from position (a sample, or in bypass mode an edit
    // unit delivered undecoded) as 32-bit interleaved samples of every
    // track; filled = bytes written.
    bool LoadAudioFrames(int* filled, OmekIo* pClip, std::int64_t position, int samples, char* buffer,
                         int allocated);
    // Converts an AES3 element (4-byte header, 32 bytes a sample frame) in
    // place into packed little-endian PCM of the first channels.
    static bool AesToPcm(int* frames, char* buffer, int size, int channels, int bits);
    // First sample and sample count of an edit unit of clip-wrapped sound.
    std::int64_t AudioSampleFrame(std::int64_t e) const;
    int AudioSampleFrames(std::int64_t e) const;
    std::shared_ptr<QemCore::FrameWrappedAudioHandler> mpFrameWrappedAudioHandler;

    // Source timecode: from the timecode track chosen at open (into the
    // clip's timecode word, or with audio into mAudioStartSample), or from
    // the system item of the frame last read.
    bool GetSourceTimeCode(OmekIo& rClip, bool audio);
    bool GetSourceTcTrackFromTopLevelFilePackage(mxflib::TrackPtr& out);
    bool GetSourceTcTrackFromLowLevelSourcePackage(mxflib::TrackPtr& out);
    bool SetTcFromSystemItem(OmekIo& rClip);
    // The source timecode track of the file (into mpSourceTcTrack, with
    // mSourceTcOffset); false when the file has none.
    bool FindSourceTcTrack(OmekIo& rClip);
    bool GetSourceTcTrackFromMaterialPackage(bool fromFooter);
    // Recognises an AS-11 file by its descriptive-metadata schemes: its
    // AS-11 items become clip properties and the file type 15.
    bool ParseDmMetadata(OmekIo& rClip);
    // "LineUpStart" and "IdentClockStart" (from the clip's timecode) and
    // "TotalProgrammeDuration" as timecode texts.
    void SetAs11TimecodeProperties(OmekIo& rClip);
    std::unique_ptr<QemMxf::MxfFileOp1aAs11> mpAs11File;

    // A growing file has been finished: its footer partition is there and
    // the file, opened again as an ordinary clip, holds at least what the
    // clip has seen. Adopts the final counts and ends growing-file mode.
    bool IsEssenceDataComplete(OmekFreeMxf& rClip);
    bool mEssenceComplete = false;
    // The check's steps: true once the finished file's counts are taken.
    bool FinishedFileTaken(OmekFreeMxf& rClip);

    // The ancillary data of the open frame as an extension header: the
    // lines of the 436M data track, or, without one, those in the user data
    // of an MPEG-2 picture; an empty header for clips without any.
    bool GetQemExtensionHeader(OmekIo* pClip, char* out, int allocated, int* filled);
    // Reads the data-track element of a file frame and writes its lines as
    // an extension header into buffer; dataFilled gets the header size.
    bool DecodeAux(int frame, OmekIo* pClip, std::uint32_t* buffer, int allocated, int* headerOffset,
                   int* headerFilled, int* dataOffset, int* dataFilled);
    QemCore::Blob mAncScratch;
    // Ancillary data out of the user data of the MPEG-2 picture of a file
    // frame (captions, AFD and bar data) as an extension header into
    // buffer; a picture without any gives the empty header.
    bool GetAncFromeMpegStream(int frame, OmekIo* pClip, std::uint32_t* buffer, int allocated, int* filled);
    // Pixel types whose pictures may carry ancillary data in user data.
    static bool IsMpegAncPixelType(int pixel);
    // The clip hands out ancillary data beside its pictures.
    bool HasAncillaryData(const OmekIo& rClip) const;
    bool mIsMpegAncChecked = false;  // the first picture's user data was parsed
    bool mMpegHasAnc = false;        // ... and held captions, AFD or bar data
    bool GetSegmentationData(std::string& out);
    // Colour facts of the picture descriptor: the matrix (601, 709, 0 when
    // the descriptor names none) and the colour format record.
    void FillColorMatrix(OmekIo& rClip);
    bool FillColorFormat(OmekIo& rClip, ProcessingCoreFramework::ColorFormat& rFormat);
    static int ColorMatrixOf(const mxflib::MDObjectPtr& descriptor);
    // bits: the clip's colour bit depth.
    static void ColorFormatOf(const mxflib::MDObjectPtr& descriptor, int bits,
                              ProcessingCoreFramework::ColorFormat& rFormat);
    // One AS-11 segment as an element of the option "segmentation".
    static std::string SegmentText(std::int64_t start, std::int64_t count, const std::string& type);
    // The multichannel audio labels of the first (sound) descriptor into
    // mMcaLabels, in the order of its sub-descriptors.
    bool GetMcaLabeling();
    // Teardown: the MPEG-2 group handler, the DNxHD, DV and MPEG-2 intra
    // decoders, in this order.
    void ReleaseVideoDecoders();
    std::vector<std::unique_ptr<McaLabel>> mMcaLabels;

    // Hands single stored frames to decoders that pull their input. Keeps
    // the file, index table and readers of its creator alive.
    class MXFLibFrameReader : public Omek::FrameReaderI {
    public:
        MXFLibFrameReader(OmekFreeMxf* clip, std::int64_t frameCount, std::int64_t first, std::int64_t second);
        ~MXFLibFrameReader() override;
        int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) override;
        std::int64_t GetFrameCount() override { return mFrameCount; }
        // Sets the constant-bit-rate flag of the video handler.
        void SetConstantBitRate(bool on);

        bool mClipWrapped = false;
        bool mTwoEditUnitsPerFrame = false;

    private:
        OmekFreeMxf* mpClip;
        mxflib::QEMMXFFilePtr mpFile;
        mxflib::IndexTablePtr mpTable;
        mxflib::BodyReaderPtr mpBodyParser;
        mxflib::GCReaderPtr mpGCReader;
        mxflib::GCReadHandlerPtr mpVideoHandler;
        std::int64_t mFrameCount;
        unsigned mBodySID;
        std::int64_t mFirst;
        std::int64_t mSecond;
    };

    // AAC sound (H.264 proxy files): one decoder per sound track, fed edit
    // unit by edit unit by a thread of its own that runs ahead of the
    // loads; the loads take the decoded samples out of the decoders.
    // Creates and primes the decoders of count tracks (one access unit each,
    // so that their channel counts are known).
    bool AacInitSequenceDecoders(int count);
    void AacDecodingThread(std::int64_t startSample);
    void AacDecoding(std::int64_t startSample);
    void StopAacDecoderThread();
    std::unique_ptr<avstreamcodec::AudioDecoder> mpAacSequenceDecoders[QEMMXF_MAX_AUDIO_TRACKS];
    std::unique_ptr<std::thread> mAacThread;
    std::atomic<bool> mAacThreadRunning{false};
    std::atomic<bool> mAacThreadStop{true};
    // Threads started and decoder sets made, for tests.
    int mAacThreadStarts = 0;
    int mAacDecoderSets = 0;
    // Held around every use of the file, the index table and the body and
    // generic-container readers: frame reads and audio loads take it, the
    // AAC thread takes it for each edit unit's lookup and read.
    std::recursive_mutex mReadLock;

    // Timed text: the descriptor's facts (and the clip's rate and length)
    // into mpSubtitleInfo, and the document and ancillary resources read
    // from the body partitions of their body SIDs.
    bool FillSubtitleInfo();
    // The value of the first KLV of the body partition of sid; empty on
    // failure.
    std::vector<std::uint8_t> ReadTimedTextTrackFileResource(std::uint32_t sid);
    bool GetTimedTextResource(std::string& text);
    bool GetAncillaryResource(void* out, unsigned* length, int allocated, const char* id);
    std::unique_ptr<SubtitleInfo> mpSubtitleInfo;

    QemMxf::MxfReader* Reader() const { return mpMxfReader.get(); }

    // State (names of the reader's data model).
    int mCurrentFrame = -1;
    std::int64_t mAudioFrameCount = -1;
    double mAudioEditRate = 0;
    double mAudioSampleRate = 0;
    double mMaxTimeUpdateIndexTable = 0;
    bool mOpenedWithAudio = false;
    bool mHasSourceTc = false;
    bool mTwoEditUnitsPerFrame = false;
    bool mAes3Audio = false;
    bool mFirstH264Frame = true;
    bool mFrameInTwoElements = false;
    bool mAudioBigEndian = false;
    std::string mFileName;
    int mCbrFrameSize = -1;
    int mKeyFrameNumber = -1;
    int mPreviousFrame = -1;
    int mAudioTrackCount = 0;
    int mIndexSubItem = 0;
    std::int64_t mLastAudioSample = -1;
    mxflib::QEMMXFFilePtr mpMxfFile;
    mxflib::BodyReaderPtr mpBodyParser;
    mxflib::GCReaderPtr mpThisGCReader;
    mxflib::GCReadHandlerPtr mpVideoDataHandler;
    mxflib::GCReadHandlerPtr mpAncDataHandler;
    mxflib::GCReadHandlerPtr mpSystemItemDataHandler;
    mxflib::IndexTablePtr mpTable;
    mxflib::IndexPos mIndexPos;
    unsigned mBodySID = 0;
    unsigned mHasAncTrack = 0;
    std::unique_ptr<avstreamcodec::VideoDecoder> mpH264JumpDecoder;
    // The long-GOP run of the H.264 decoder: it reorders pictures into
    // display order (B-pictures), the next stored frame it is fed, the
    // display frame of the next picture it gives, and whether it was drained
    // at the end of the stored frames (a drained codec takes no more).
    bool mH264Reordering = false;
    int mH264NextStored = -1;
    int mH264NextShown = -1;
    bool mH264Drained = false;
    QemCore::Blob mScratch;
    mxflib::TrackPtr mpSourceTcTrack;
    // Where the clip's first frame stands on mpSourceTcTrack, in its edit
    // units: the position the file package names in its lower package.
    std::int64_t mSourceTcOffset = 0;
    bool mTcFromTopLevelPackage = false;
    bool mTopLevelTcDropFrame = false;
    std::int64_t mAudioStartSample = 0;  // sound start by the source timecode
    QemCore::Blob mScratch3;  // the system item of the last ReadSystemItem
    static constexpr int mSystemMetadataSize = 57;
    // Sound layout of the last undecoded audio edit unit.
    OmekSoundProps mAudioSoundProps;
    OmekFreeMxf* mpClip = nullptr;

    // Counters for tests: access units handed to the H.264 decoder and
    // index-table updates; the key frames the MPEG-2 path decoded while
    // scrubbing.
    int mH264FramesDecoded = 0;
    int mIndexUpdates = 0;
    std::vector<int> mIntraDecodedFrames;
    int mMpeg2Decodes = 0;

    // The decoders of the DNxHD, DV and MPEG-2 paths, made on first use and
    // kept for the reader's life.
    struct DecoderSet {
        DecoderSet();
        ~DecoderSet();
        std::unique_ptr<OmekDnxhd> dnxhd;
        std::unique_ptr<mcdv::Decoder> dv;
        std::unique_ptr<mcmpeg::GOPHandler> gop;
        std::unique_ptr<mcmpeg::Decoder> intra;
        bool dvOpen = false;
        bool gopReady = false;
    };
    DecoderSet mDecoders;
    QemCore::Blob mScratch2;
    QemCore::Blob mKeyFrame;  // the cached picture of mKeyFrameNumber
    int mKeyFrameSize = 0;
    QemCore::Blob mUpScaled;
    bool mExactFrame = false;

private:
    // Looks up an edit unit (updating the index once on a miss); false
    // with the reason logged by the caller's text.
    bool LookupEditUnit(OmekIo* pClip, std::int64_t unit, mxflib::IndexPos& out, const char* function);
    // The edit units of a frame-wrapped file from the first on whose bytes
    // are all in the file, or of a clip-wrapped one as many as its element
    // holds, at most claimed; -1 when they cannot be told.
    std::int64_t HeldEditUnits(OmekIo& rClip, std::int64_t claimed);
    // A recording that did not end (no footer: its disk failed or filled
    // before it) and that nothing writes any more.
    bool EndedWithoutFooter() const;
    // A file still being written (the clip's "update_duration_growing_file"):
    // its edit units are those its index and essence hold by now, neither
    // the duration its header may name nor the one-hour default of a header
    // that names none. The clip's counts follow them and never go down; a
    // clip opened with a count of its own (not -1) keeps that count.
    void FollowGrowingFile(OmekIo& rClip);
    void TakeGrowingCount(OmekIo& rClip, std::int64_t units);
    // The edit units the index table's segments cover (0 without any).
    std::int64_t IndexedEditUnits() const;
    bool mCountFollowsFile = false;    // the clip was opened to the end of the file (count -1)
    std::int64_t mGrowingUnits = 0;    // the edit units the growing file was seen to hold
    std::int64_t mGrowingFileSize = -1;  // the file's size at the last look
    // Reads the essence element of the edit unit at stream offset into the
    // video handler (frame-wrapped files); the bytes read, 0 on failure.
    int ReadFrameWrapped(mxflib::Position streamOffset, char* buffer, int size, const char* function);
    // The clip-wrapped set-up and read of edit unit e; bytes read, 0 on failure.
    int ReadClipWrapped(int e, char* buffer, int size, const char* function);
    // Reads mCurrentFrame of constant-size essence (DNxHD, DV).
    int ReadConstantSizeFrame(OmekIo& rClip, char* target, int size, const char* function);
    std::int64_t PictureContainerDuration() const;
    bool PrepareOpAtomFrameReader(MXFLibFrameReader& reader, bool takeByteCount, const char* function);
    // The sound elements of the tracks in one edit unit (data and sizes):
    // inside span when the whole content package is read at once, else each
    // in its own block of elements; the count found, -1 on failure.
    int ReadSoundElements(OmekIo& rClip, int unit, QemCore::Blob& span, QemCore::Blob* const* elements, char** data,
                          int* sizes, int tracks);
    bool BuildFrameWrappedAudioHandler(OmekIo& rClip);
    // OP1a sound alone, frame-wrapped: the samples its last edit unit holds
    // (a writer may end with a short element, as GStreamer's mxfmux does)
    // end the count.
    void CountFrameWrappedSoundEnd(OmekIo& rClip);
    void FillBypassSoundProps(OmekIo& rClip, int bytes);
    bool LoadClipWrappedAudio(int* filled, OmekIo& rClip, std::int64_t p, int samples, char* buffer, int allocated,
                              bool bypass);
    bool LoadFrameWrappedAudio(int* filled, OmekIo& rClip, std::int64_t p, int samples, char* buffer, int allocated,
                               bool bypass);
    bool LoadAacAudio(int* filled, OmekIo& rClip, std::int64_t p, int samples, char* buffer, int allocated);
    bool DecodeIntraPicture(OmekIo& rClip, int frame, char* buffer, int size, int decodeWidth, int* decoded);

    std::unique_ptr<QemMxf::MxfReader> mpMxfReader;
    bool mWrappingChecked = false;
    std::int64_t mClipElementLength = 0;  // length of the clip-wrapped essence element
};
