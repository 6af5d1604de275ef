// OmekFreeMxfWriter: the base of every clip module that records an MXF file
// through the MXF library (QemMxf::MxfFile and its flavours). A recording
// application drives it like any clip: CreateSequence with an option string
// (which runs CreateHeader), one PutFrame per video frame, SaveAudioFrames
// for the audio, then EndWriting (or destruction), which drains the encoders
// and caches and finalises the file.
//
// The base evaluates the options, opens the file lazily through the
// flavour's OpenFile, encodes uncompressed frames into the flavour's
// compressed essence (D-10, MPEG-2, AVC-Intra, XAVC, H.264, DV), aligns and
// packs the audio (cadenced PCM, AES3, AAC) and hands every edit unit of
// video, audio, ancillary data and timecode to QemMxf::MxfFile::Write.
//
// A flavour whose essence types use members of its own ends writing
// (EndWriting) in its own destructor, before those members go.
//
// Threads: the recording thread calls the clip; the MPEG-2, AVC-Intra and
// parallel XAVC encoders deliver coded frames from their worker threads
// through the callbacks below, which only write to the MXF file (whose
// Write is thread-safe) or to the output callback.
//
// Its settings section "[FMXF-FILEFORMAT]" of the media library's
// configuration files sets the process-wide OmekFreeMxfWriterSettings.
#pragma once

#include "libqemmxf/MxfFile.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/ParallelVideoEncoder.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "omek/mxfclip/OmekMxfAudioCache.h"
#include "qemcore/Blob.h"
#include "qemcore/ProductVersion.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekTranswrapMpeg;

class OmekCallback;

namespace ProcessingCoreFramework {
class ColorFormat;
}
namespace mcmpeg {
class Encoder;
}
namespace mcdv {
class Encoder;
}
namespace avstreamcodec {
class VideoEncoder;
class AudioEncoder;
}  // namespace avstreamcodec

// Process-wide values of "[FMXF-FILEFORMAT]" (written while the
// configuration is read at start-up, read later without a lock), and the two
// values the writers take from the toolkit section of the VIVEv module.
struct OmekFreeMxfWriterSettings {
    std::string model;                 // "model", at most 29 characters
    int parallelVideoEncoders = 8;     // "parallel_video_encoders"
    int threadsPerEncoder = 8;         // "threads_per_encoder"
    bool legacyMode = true;            // "legacy_mode"
    bool updateBodyPartitions = false; // "update_body_partitions"
    bool op1aAvcIntraEnableCbr = false;  // "op1a_avcintra_enable_cbr"
    bool ancClosedCaptionsOnly = false;  // "anc_closed_captions_only"
    // Of the VIVEv module's section; its defaults until that module reads them.
    bool xdcamhdHeadAndTailWrappingEnabled = true;
    bool transcodingBypassScaler = false;
    // Of the VIVEv module's section too: timecode and ANC keys of the OP1a
    // writers ("ignoretcgap", "max_tc_gap", "discontinuous_tc",
    // "op1a_avcintra_enable_anc", "xdcamhd_enable_anc").
    bool ignoreTcGap = false;
    int maxTcGap = 1000;
    bool discontinuousTc = true;
    bool op1aAvcIntraEnableAnc = true;
    bool xdcamHdEnableAnc = true;
};
OmekFreeMxfWriterSettings& GlobalOmekFreeMxfWriterSettings();

// The sound values a writer's CreateHeader reads from the clip's options
// where the clip left them open (-1): "channels" (else 0), "bits" (else
// 16), "frequency" or "freq" (else 48000) and "timereference" (else 0).
void OmekFreeMxfReadSoundOptions(OmekIo& clip);

class OmekFreeMxfWriter : public OmekIoExProp {
public:
    // The delivery of coded AVC-Intra frames (the parameter-set block first,
    // then every frame in order) from the encoder's threads.
    class AvcIntraCallback : public avcintra::AVCIntraEncCallbackIf {
    public:
        explicit AvcIntraCallback(OmekFreeMxfWriter* clip) : mpClip(clip) {}
        void OnCodedFrame(int size, const std::uint8_t* data) override { WriteData(size, data); }
        bool WriteData(int size, const std::uint8_t* data);

    private:
        OmekFreeMxfWriter* mpClip;
    };
    // The delivery of coded XAVC frames, in input order, from the parallel
    // encoder's threads.
    class XavcIntraCallback : public avstreamcodec::ParallelEncoderCallbackIf {
    public:
        explicit XavcIntraCallback(OmekFreeMxfWriter* clip) : mpClip(clip) {}
        void OnCodedFrame(int size, const std::uint8_t* data) override;

    private:
        OmekFreeMxfWriter* mpClip;
    };

    OmekFreeMxfWriter();
    ~OmekFreeMxfWriter() override;

    // -- operations of the clip
    // Remembers pointer and size for the next PutFrame (the bytes are copied,
    // so the caller's buffer may go away before the frame is put).
    void SetExtensionHeader(const void* data, int size) override;
    int FrameDiskSize() override;
    int GetSampling() override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap) override;
    bool TakesTranswrappedFrames() const override { return true; }
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, int layout, const int* buffer,
                         int allocated) override;
    bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second) override;
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override;
    bool CreateHeader() override;
    // Finishes the recording: drains the encoders and the audio caches, ends
    // the file's write thread and finalises the file. False when any of it
    // failed; the first call does the work, later ones repeat its result.
    bool EndWriting() override;
    // Ends writing unless it has ended, logging a failure with who: every
    // flavour's destructor calls it first. The file's write thread reads
    // the clip (its facts, its class) until writing ends, so it ends while
    // the whole clip is there, before any flavour's part of it goes.
    void EndWritingBeforeDestruction(const char* who);

    // Compressed frames go to the callback instead of an MXF file.
    bool SetOutputCallback(const std::shared_ptr<OmekCallback>& callback);
    // The frame of the next PutFrame is an already-compressed MPEG-2 frame of
    // this source, to be rewrapped.

    // Creates and prepares the flavour's MXF file; see the contract in the
    // flavours.
    virtual bool OpenFile() = 0;

    // -- members used by the flavours and the essence layer
    bool InitMxfFileVersionInfo(QemMxf::MxfFile* mxfFile);
    bool GetAssetIdFromClipOption(std::uint8_t* out16);
    // The colour labels of a picture descriptor from the clip's colour
    // encoding (TransferCharacteristic, CodingEquations, ColorPrimaries).
    static bool EvaluateColorParameters(const mxflib::MDObjectPtr& pDescriptor,
                                        const ProcessingCoreFramework::ColorFormat& colourEncoding);

    // Pixel types the MXF writers encode from uncompressed frames or whose
    // frames are long-GOP MPEG-2.
    static bool IsMxfCompressedPixelType(int pixel);
    // The compressed families CreateHeader accepts.
    static bool IsAcceptedPixelType(int pixel);

    // -- video encoding
    bool EncodeImage(std::uint8_t* out, int* outFilled, int outSize, const std::uint8_t* buffer, int size);
    bool EncodeImageD10(const std::uint8_t* buffer, int size);
    bool EncodeImageMPEG2(const std::uint8_t* buffer, int size);
    bool EncodeImageAvcIntra(const std::uint8_t* buffer, int size);
    bool EncodeImageXAVC(std::uint8_t* out, int outSize, const std::uint8_t* buffer, int size);
    bool EncodeImageH264VES(std::uint8_t* out, int* outFilled, int outSize, const std::uint8_t* buffer, int size);
    bool EncodeImageDV(std::uint8_t* out, int* outFilled, int outSize, const std::uint8_t* buffer, int size);
    bool EncodeImageStandardCallback(const std::uint8_t* data, int size);
    bool WriteImageAvcIntra(const std::uint8_t* data, int size);
    bool WriteAvcIntraUnit(const std::uint8_t* data, int size);
    bool PutTranswrappedFramesXDCamHD(bool flush);
    static bool FillH264PictureType(int* filled, std::uint8_t* buffer, int bufferSize, int pictureType);
    // The AVC-Intra encoder's format code of the clip; -1 when there is none.
    int GetAvcIntraFormat() const;

    // -- audio path
    // The AES3 edit unit of D-10 sound from samples of 2 or 3 bytes
    // (interleaved); its size, 0 on failure. The sequence number and the F
    // flag come from the audio edit units written so far.
    int PcmToAes8(std::uint8_t* out, int outSize, const std::uint8_t* in, int inSize, int channels,
                  int bytesPerSample, int samples, bool rate25or50);
    bool InitAudioCache(int capacity, int channels, int bytesPerSample);
    bool InitAacEncoders(int count);
    bool WriteAacPackets(bool flushAll, bool allowPartial);
    // Samples of audio edit unit n at the clip frequency and edit rate.
    int AudioEditUnitSamples(std::int64_t n) const;
    // The pixel type's PCM edit units follow the 29.97/59.94 cadence.
    bool UsesAudioCadence() const;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    // The writers' descriptor: their settings section only.
    static const OmekFormatModule& Format();

    // The last step of a flavour's OpenFile: the file takes its essence
    // types (a null one is absent), prepares its input streams and becomes
    // the open file. False (the file logs why) leaves the writer closed.
    bool KeepOpenedFile(std::unique_ptr<QemMxf::MxfFile> file, std::unique_ptr<QemMxf::MxfEssenceType> video,
                        std::unique_ptr<QemMxf::MxfEssenceType> audio, std::unique_ptr<QemMxf::MxfEssenceType> anc,
                        std::unique_ptr<QemMxf::MxfEssenceType> tc);

    // -- state (declaration order of the recording's members)
    std::unique_ptr<AvcIntraCallback> mpAvcIntraCallback;
    std::unique_ptr<XavcIntraCallback> mpXavcIntraCallback;
    std::unique_ptr<QemMxf::MxfFile> mpMXFFile;
    std::vector<std::uint8_t> mExtensionHeader;
    bool mHasExtensionHeader = false;
    int mAacBitrate = 128;
    bool mPlanarAudio = false;
    bool mWriteSilentAudio = false;
    bool mHeaderChecked = false;
    bool mIsLegacy;
    std::int64_t mVideoFramesWritten = 0;
    std::int64_t mAacSamplesWritten = 0;
    std::int64_t mFramesToBeWritten = -1;
    std::string mProductName;
    QemCore::ProductVersion mProductVersion;
    std::unique_ptr<mcmpeg::Encoder> mpMpeg2Encoder;
    QemCore::Blob mScratch;
    std::unique_ptr<avstreamcodec::VideoEncoder> mpH264VesEncoder;
    std::unique_ptr<avstreamcodec::ParallelVideoEncoder> mpParallelXavciEncoder;
    QemCore::Blob mScratch2;
    QemCore::Blob mDownScaled;
    std::vector<std::uint8_t> mVideoEncoderOutputCache;
    std::vector<std::int32_t> mCachedPictureSizes;
    std::int64_t mAudioEditUnitsWritten = 0;
    std::unique_ptr<AudioCache> mpAudioCache;
    std::unique_ptr<AudioCache> mpAudioCaches[32];
    avcintra::AVCIntraEncoderIf* mpAvcEncoder = nullptr;  // closed (which deletes it) when finished
    QemCore::Blob mAvcWithHeader;
    bool mAvcHeaderSaved = false;
    bool mAvcWithHeaderMode = false;
    std::vector<std::uint8_t> mAvcFirstFrame;  // the parameter sets until the first frame comes
    std::unique_ptr<avstreamcodec::AudioEncoder> mpAacEncoders[32];
    int mAacFrameSize = 0;
    std::int64_t mFramesPut = 0;
    double mEditRate = 0;
    std::shared_ptr<OmekCallback> mpOutputCallback;
    std::unique_ptr<mcdv::Encoder> mpDVEncoder;
    // The source of the compressed frame being written through the record
    // form of PutFrame (null otherwise), and the MPEG-2 rewrap engine made
    // for the first such frame.
    const OmekWrapContext* mpTranswrapSource = nullptr;
    std::unique_ptr<OmekTranswrapMpeg> mpTranswrappingSupport;
    std::vector<std::uint8_t> mTranswrapScratch;  // a released frame, kept between frames
    int mEncodedWidth = 0;
    // The flavour handed the file a timecode essence type.
    bool mHasTimecodeEssence = false;
    std::vector<std::uint8_t> mPcmWork;
    std::vector<std::uint8_t> mAacWork;

    // Set by an encoder's worker thread when writing a coded frame failed;
    // the recording ends with the next PutFrame.
    std::atomic<bool> mEditUnitWriteFailed{false};
    bool mRecordingFailed = false;
    bool mEnded = false;
    bool mEndResult = true;

protected:
    // Called by EndWriting after the file's write thread has ended and
    // before the file is finalised: a flavour hands the file what it builds
    // from the whole recording (the Sony-style metadata document).
    virtual void BeforeFinalize() {}
    // Writes one edit unit of a kind; a failure ends the recording (the file
    // keeps no hole: later edit units are refused).
    bool WriteEditUnit(const QemMxf::EditUnitData& data, QemMxf::EditUnitKind kind, const char* failure);
    bool CheckRecording(const char* function);
    bool WriteVideoPicture(const std::uint8_t* data, int size);
    bool WriteSilence();
    bool SavePcm(const int* buffer, int samples, int channels);
    bool SaveAac(const int* buffer, int samples, int channels);
    // Converts f samples (32-bit, inChannels interleaved) into the file's
    // layout and writes one audio edit unit.
    bool WritePcmEditUnit(const std::int32_t* in, int inChannels, int f, bool endOfRecording);
    bool FinishAudioPcm();
    bool FinishAudioAac();
    bool FinishH264Interleaved();
    bool DrainH264Encoder();
    bool EncodeAacFrames();
    bool IsAvcProxyFile() const;
};
