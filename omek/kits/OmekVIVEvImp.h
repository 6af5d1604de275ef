// VIVEvImp: the adapter behind every clip of the VIVEv family. One adapter
// writes one MXF file through the VIVEv kit (platform/sdk/vivev): it creates
// the kit file of the clip's file type, describes its streams to the kit
// through its stream task, and pushes essence with retrying writes. P2 clips
// write through a P2 shot that all adapters of the clip share.
#pragma once

#include "platform/sdk/vivev/mxf_tk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekVIVEv;
class OmekTranswrapMpeg;
class ParallelDnxhdEnc;
namespace mcdv {
class Encoder;
class Decoder;
}
namespace mcmpeg {
class Encoder;
}
namespace avcintra {
class AVCIntraEncoderIf;
class AVCIntraDecoderIf;
}

class VIVEvImp {
public:

    // The kit's view of the file's streams.
    class StreamTask : public opencube::mxf_tk_2_7::I_essence_stream_task {
    public:
        explicit StreamTask(VIVEvImp& owner) : mOwner(owner) {}

        bool is_pull_mode() override { return false; }
        bool get_active_blocking_mode(int stream) override { return mFrameLayout == 1; }
        int get_nb_streams() override { return mStreamCount; }
        bool get_stream_info(int stream, int* essence, bool* flag, int* value) override;
        bool get_video_mxf_file_descriptor(int stream, opencube::mxf_tk_2_7::I_mxf_descriptor** descriptor) override;
        int get_buffer_size(int stream) override;
        int get_stream_option(int, int, int) override { return 0; }
        std::int64_t duration(int stream) override { return stream == 0 ? mExpectedDuration : -1; }

        // Reduces x:y by their greatest common divisor and stores them.
        void SetPictureAspectRatio(int x, int y);
        int AncillaryStream() const
        {
            std::lock_guard<std::mutex> guard(mAncLock);
            return mAncStream;
        }

        VIVEvImp& mOwner;
        int mStreamCount = 0;
        bool mIsVideo = false;
        std::int64_t mExpectedDuration = -1;
        int mFrequency = 48000;
        int mBits = 24;
        unsigned mFileType = 0;
        int mSoundStreams = 0;
        int mP2Picture = 0;  // 1 DV, 2 AVC-Intra
        bool mRgbaPicture = false;
        bool mCdciPicture = false;
        bool mP2AvcIntraPicture = false;
        int mComponentDepth = 0;
        int mWhiteLevel = 0;
        int mBlackLevel = 0;
        int mPictureAspectRatioX = 0;
        int mPictureAspectRatioY = 0;
        int mFrameLayout = 0;
        int mStoredHeight = 0;
        int mVideoLineMap[2] = {-1, -1};
        int mVideoBufferSize = 33554432;

    private:
        void RememberAnc(int stream)
        {
            std::lock_guard<std::mutex> guard(mAncLock);
            mAncStream = stream;
        }
        mutable std::mutex mAncLock;
        int mAncStream = -1;
    };

    // Queued timecode words the kit asks for, one per content package.
    class TimecodeGenerator : public opencube::mxf_tk_2_7::I_timecode_generator {
    public:
        explicit TimecodeGenerator(VIVEvImp& owner) : mOwner(owner) {}
        opencube::mxf_tk_2_7::I_timecode* tc_request() override;
        void Push(std::int64_t word)
        {
            std::lock_guard<std::mutex> guard(mLock);
            mTcQueue.push_back(word);
        }

    private:
        VIVEvImp& mOwner;
        std::mutex mLock;
        std::deque<std::int64_t> mTcQueue;
    };

    // One frame of silence for the sound tracks a file must carry: a WAVE
    // header, then zero samples.
    class Mute {
    public:
        explicit Mute(VIVEvImp& owner);
        bool InitMute();
        // Bytes of silent frame `index` (with the header for the first),
        // 0 for an unsupported rate or file type.
        int GetWriteSize(std::int64_t index, int* samples) const;
        const char* Data() const { return mMute.data(); }
        int HeaderSize() const { return mHeaderSize; }
        int Bits() const { return mBits; }
        int Channels() const { return mChannels; }

    private:
        VIVEvImp& mOwner;
        int mBits = 16;
        int mChannels = 1;
        double mFrameRate = 0;
        unsigned mFileType = 0;
        std::vector<char> mMute;
        int mHeaderSize = 0;
    };

    // The 4096-byte WAVE header of a sound stream; false, logged, when the
    // header cannot be made.
    static bool MakeWaveHeader(int channels, int bits, double frequency, std::vector<char>& out);

    VIVEvImp(OmekVIVEv& clip, const std::string& fileName);
    ~VIVEvImp();
    VIVEvImp(const VIVEvImp&) = delete;
    VIVEvImp& operator=(const VIVEvImp&) = delete;

    bool Create(bool isVideo);
    // Bytes written, 0 on failure: a write the kit refuses for now waits
    // for its flush threads to make room, at most 3000 retry pauses.
    int TryToWrite(int stream, const void* data, int size);
    int TryToWriteP2(const void* data, int size);
    bool StartP2Shot(const std::string& cardRoot, const std::string& clipBaseName);
    bool EndP2Stream();
    bool EndP2Shot();
    bool CreateDestinationFolder();
    // Drains the encoders, writes the identification, ends the streams and
    // closes the kit file (the file object stays until destruction).
    bool Flush();
    bool OverwriteIdentification();
    bool OverwriteLowLevelSourcePackageName();
    bool OverwriteMaterialPackageName();
    // The maker's name written as ApplicationSupplierName.
    static const char* CompanyName() { return "QEM"; }

    // The clip's sound, in the file type's layout (one channel, planar
    // channels, or interleaved); the position is not used.
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, const void* buffer, int size);
    // One frame of silence into the sound tracks of a clip without sound.
    bool WriteDumbAudio();
    // Whether the clip's files carry silent sound tracks.
    bool NeedsSilence() const;
    // Whether the streams a sound call of this layout and channel count
    // writes to are sound streams; logs the reason when not.
    bool SoundStreamsFor(int layout, int channels) const;
    std::int64_t SilentFrames() const { return mSilentFrames; }
    int CachedSamples() const { return mAudioCache.mSamples; }
    bool Jp2kCacheInUse() const;

    // Timecode of the written frames. ValidateTc replaces an invalid
    // source timecode of the clip by the last valid one; HandleTcGap
    // gives the frame's timecode (-1 on failure) and extends or starts a
    // run of continuous timecode; at flush the runs become the components
    // of the top-level source package's timecode track.
    struct TcSegment {
        std::int64_t duration = 0;
        std::int64_t start = -1;
        bool noSource = false;
    };
    static constexpr std::size_t kMaxTcSegments = 1000;
    void ValidateTc();
    std::int64_t HandleTcGap();
    bool AppendTcComponents();
    bool OverwriteTcTrackInTopLevelSourcePackage();
    const std::vector<TcSegment>& TcSegments() const { return mTcSegments; }

    // One video frame: encoded when it arrives uncompressed, written to the
    // picture stream (or the P2 shot), then silence and an ancillary
    // packet where the file type has them. The caller's buffer is never
    // changed.
    bool PutFrame(const void* buffer, int size);
    bool PutFrameDNxHD(const void* buffer, int size);
    bool PutFrameDV(const void* buffer, int size);
    bool PutFrameXDCamIMX(const void* buffer, int size);
    bool PutFrameXDCamHD(const void* buffer, int size);
    bool PutFrameAvcIntra(const void* buffer, int size);
    bool PutFrameJp2k(const void* buffer, int size);
    bool PutCompressedFrameXDCamHD(const void* data, int size);
    // Writes the frames the transwrap engine has finished; with finish set
    // every frame it still holds.
    bool PutTranswrappedFramesXDCamHD(bool finish);
    bool IsTranswrapping() const { return mpTranswrappingSupport != nullptr; }
    bool PutFrameCallbackIMX(const void* data, int size);
    bool AvcIntraCallBack(int size, const void* data);
    bool DNxHDWrite(const void* data, int size);
    bool WriteAncPacket(int streamId);
    // The "OCANC" packet of the ANC packets of an extension header (empty,
    // 7 bytes, when it holds none or cannot be walked).
    static std::vector<std::uint8_t> BuildAncPacket(const OmekVIVEv& clip, std::string header);
    bool DecodeDV(const void* in, int inSize, void* out, int outSize);
    bool DecodeAVCIntra(const void* in, int inSize, void* out, int outSize);
    // Ends the encoders: the parallel DNxHD and AVC-Intra encoders deliver
    // what they hold; the MPEG-2 encoder is drained into the file.
    bool FinishEncoders();
    // The expected coded size of an IMX frame (both sizes at 525 lines).
    static int ImxFrameSize(int pixel, int height, bool alternative = false);
    // The AVC-Intra format index of a P2 format code at a rate; -1 for a
    // code without one.
    static int AvcFormatIndex(int p2Format, int pixel, double rate);
    std::int64_t FramesWritten() const;
    const std::vector<std::uint8_t>& LastAncPacket() const { return mLastAnc; }

    bool GetFrame(void* buffer, int size);
    bool LoadAudioFrames(std::int64_t start, int samples, void* buffer, int size);

    // The edit rate of a frame rate: n/1 or (n * 1000)/1001.
    static void EditRate(double frameRate, int* numerator, int* denominator);
    // The kit's P2 format code of a picture (0: none).
    static int P2Format(int pixel, int height, int fields, double frameRate);
    // Splits a timecode word (packed BCD) at a frame rate; false for a
    // word that is no timecode.
    static bool SplitTimecode(std::int64_t word, int rate, int* hours, int* minutes, int* seconds, int* frames);
    int XdcamHdTrackCount() const;
    bool AncillaryOn() const;
    bool DiscontinuousTcActive() const;

    // The pause between refused write attempts when no room comes, and with
    // kWriteAttempts of it the bound of a write's wait (tests shorten it).
    static void SetRetrySleep(std::chrono::microseconds pause);
    static std::chrono::microseconds RetrySleep();

    bool IsDirty() const { return mIsDirty; }
    bool IsWriter() const { return mIsWriter; }
    StreamTask* GetStreamTask() const { return mpStreamTask; }
    TimecodeGenerator* GetTimecodeGenerator() const { return mpTimecodeGenerator; }
    opencube::mxf_tk_2_7::I_mxf_file* GetKitFile() const;
    opencube::mxf_tk_2_7::I_p2_shot* GetP2Shot() const { return mpP2Shot; }
    void SetP2Shot(opencube::mxf_tk_2_7::I_p2_shot* shot) { mpP2Shot = shot; }
    const opencube::mxf_tk_2_7::I_rational* GetEditRate() const { return mpEditRate; }
    opencube::mxf_tk_2_7::I_stream_material* GetStreamMaterial() const { return mpConcreteMaterial; }
    const std::string& GetFileName() const { return mFileName; }

    OmekVIVEv& mrClip;

private:
    friend class StreamTask;
    bool CreateXDCamIMX();
    bool CreateXDCamHD();
    bool CreateXDCamDV();
    bool CreateOP1a();
    bool CreateAvidOpAtom();
    bool CreateP2();
    // The steps shared by every kit file: stream task ready, edit rate,
    // material, system item, set_material, start timecode, flush.
    bool FinishCreation(const char* function, opencube::mxf_tk_2_7::I_mxf_file* file, int kind);
    bool MakeEditRate(const char* function);
    bool CreateSystemItem();
    bool OverwriteStartTimecode();
    void ApplyAspectRatio();
    int WriteOnce(int stream, const void* data, int size);
    // WriteOnce until the kit takes the bytes or the bound passes (a P2
    // shot's refusal, which says nothing more, is waited out too); the
    // bytes taken, else 0.
    int WriteWaiting(int stream, const void* data, int size, bool p2);
    // Gives the kit file (and the material it owns) back.
    void ReleaseKitFile();

    std::string mFileName;
    std::string mKitFileName;
    opencube::mxf_tk_2_7::I_avid_op_atom_file* mpAvidOpAtomFile = nullptr;
    opencube::mxf_tk_2_7::I_xdcam_imx_file* mpXDCamImxFile = nullptr;
    opencube::mxf_tk_2_7::I_xdcam_hd_file* mpXDCamHdFile = nullptr;
    opencube::mxf_tk_2_7::I_xdcam_dv_file* mpXDCamDvFile = nullptr;
    opencube::mxf_tk_2_7::I_op1a_file* mpOP1aFile = nullptr;
    StreamTask* mpStreamTask = nullptr;
    opencube::mxf_tk_2_7::I_rational* mpEditRate = nullptr;
    opencube::mxf_tk_2_7::I_stream_material* mpConcreteMaterial = nullptr;
    opencube::mxf_tk_2_7::I_system_item* mpSystemItem = nullptr;
    TimecodeGenerator* mpTimecodeGenerator = nullptr;
    opencube::mxf_tk_2_7::I_p2_shot* mpP2Shot = nullptr;
    bool mKitTaken = false;
    bool mMaterialGiven = false;
    bool mIsWriter = false;
    bool mIsDirty = false;
    bool mFolderMade = false;
    bool mStartTcRead = false;
    std::int64_t mStartTimecode = -1;
    bool mFlushed = false;

    // Sound.
    int WriteSound(int stream, const void* data, int size);
    bool mSoundHeaderPending = true;
    std::int64_t mSoundWrites = 0;
    struct AudioCache {
        std::vector<char> mCache;
        int mValidSize = 0;
        int mSamples = 0;
    } mAudioCache;
    std::unique_ptr<Mute> mpDumbAudio;
    std::int64_t mSilentFrames = 0;

    // Frames.
    bool AfterPicture(const char* function, bool count, bool silence, bool anc);
    bool WriteAvcIntra(const std::uint8_t* data, int size);
    // Ends and deletes every encoder and decoder (encoders first, so that
    // no delivery reaches a callback already gone).
    void ReleaseCodecs();
    class DnxhdCallback;
    class AvcCallback;
    std::unique_ptr<ParallelDnxhdEnc> mpDnxhdEncoder;
    std::unique_ptr<DnxhdCallback> mpDNxHDCallBack;
    std::unique_ptr<mcdv::Encoder> mpDVEncoder;
    std::unique_ptr<mcdv::Decoder> mpDVDecoder;
    std::unique_ptr<mcmpeg::Encoder> mpFfmpegEncoder;
    // Long-GOP frames that come with their source (record form of PutFrame)
    // are rewrapped: passed through, re-encoded around cuts.
    std::unique_ptr<OmekTranswrapMpeg> mpTranswrappingSupport;
    std::vector<std::uint8_t> mTranswrapScratch;
    avcintra::AVCIntraEncoderIf* mpAvcEncoder = nullptr;
    std::unique_ptr<AvcCallback> mpAvcIntraCallback;
    avcintra::AVCIntraDecoderIf* mpAvcDecoder = nullptr;
    std::vector<std::uint8_t> mScratch;
    std::vector<std::uint8_t> mAvcHeader;
    // The encoder's parameter set waiting for its frame, and the two joined
    // (delivery thread, under the write lock).
    std::vector<std::uint8_t> mAvcPendingHeader;
    std::vector<std::uint8_t> mAvcJoined;
    std::vector<std::uint8_t> mLastAnc;
    bool mFirstP2FrameWritten = false;
    bool mAvcHeaderCaptured = false;
    int mVbiLines = -1;
    // An encoder callback that failed stops the next frame.
    std::atomic<const char*> mCallbackError{nullptr};

    // Timecode runs.
    std::vector<TcSegment> mTcSegments;
    std::int64_t mPreviousTcFrame = -1;
    bool mLastTcDrop = false;
    opencube::mxf_tk_2_7::I_timecode_material* mpDiscontinuousTcMaterial = nullptr;
    // After close: an OP1a file with more than one run is patched so that
    // its header agrees.
    void PatchTcAfterClose();

public:
    bool mJp2kVideoIsWritten = false;

public:
    std::int64_t mFramesWritten = 0;
    std::int64_t mSamplesWritten = 0;
};
