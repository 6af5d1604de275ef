// OmekDv (types "dv"/"dif", key "DV"): raw DV streams, back-to-back DIF
// frames of DV25, DVCPRO25, DVCPRO50 or DVCPRO HD with the audio inside the
// DIF frames; no header. Pictures go through the DV codec wrappers
// (omek/codec/McDvCodecs.h), the audio through the DIF audio calls of the DV
// stream libraries (platform/sdk/dv/dv_dif.h).
//
// A DVCPRO HD 1280 x 720 DIF frame holds two pictures: a picture's step is
// half the DIF frame, and audio counts DIF frames at half the picture rate.
//
// Writing: option "essence" 1 writes the pictures only, 3 multiplexes the
// audio into the DIF frames (16-bit, 48 kHz): a DIF frame is written when a
// picture and its audio (1920 samples at 25 Hz; 1600, 1602, 1602, 1602,
// 1602 at 29.97 Hz) are both at hand.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <memory>
#include <vector>

struct dv_video_info_ex;
struct dv_audio_info_ex;
namespace mcdv {
class Decoder;
class Encoder;
}  // namespace mcdv

class OmekDv : public OmekIo {
public:
    OmekDv();
    ~OmekDv() override;

    bool GetCapability(unsigned index, const char** line) override;
    bool IsInterleaved() override { return true; }
    int FrameDiskSize() override;
    int GetSampling() override;
    const char* GetTypeKey() override { return "DV"; }
    bool GetVideoSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    // The file's last block to the disk, the file cut to the frames written
    // and closed; false when any of it (or a write before) failed.
    bool EndWriting() override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    bool CreateHeader() override;

    // Audio samples of one DIF frame when writing: 1920, or at 29.97 and
    // 59.94 Hz 1600 for every fifth DIF frame from the first and 1602 else.
    static int SamplesOfDifFrame(double frameRate, std::int64_t difFrame);
    // The first sample of a DIF frame, and the DIF frame of a sample.
    std::int64_t FirstSampleOfDifFrame(std::int64_t difFrame) const;
    std::int64_t DifFrameOfSample(std::int64_t sample) const;

    std::int64_t DifFramesWritten() const { return mDifFramesWritten; }
    int DifFrameSize() const { return mRealDifFrameSize; }

private:
    bool GetFirstCompleteDifFrame();
    bool OpenVideo();
    bool OpenAudio();
    bool DecodeImage(const std::uint8_t* data, int size, char* buffer, int allocated);
    bool DemuxAudio(std::int64_t start, int count, int* out, std::int64_t allocated);
    bool CheckSettings();
    void UpdateAudioCacheState();
    bool DoMux();
    bool EnsureCache();
    int FrameStep() const { return mDv100_720p ? mRealDifFrameSize / 2 : mRealDifFrameSize; }
    double DifFrameRate() const { return mDv100_720p ? mFrameRate / 2 : mFrameRate; }
    bool WriteDifFrame(const std::uint8_t* data, int bytes);
    bool Refuse(const char* text, const char* message);

    bool mAnalysed = false;
    OmekFileCache* mpIoCache = nullptr;
    std::unique_ptr<mcdv::Decoder> mpVideoDecoder;
    std::unique_ptr<mcdv::Encoder> mpVideoEncoder;
    bool mDecoderOpen = false;
    bool mEncoderOpen = false;
    std::unique_ptr<dv_video_info_ex> mpDvVideoInfo;
    std::unique_ptr<dv_audio_info_ex> mpDvAudioInfo;
    int mRealDifFrameSize = 0;
    bool mDv100_720p = false;
    std::int64_t mPictureCounter = 0;  // 720p pictures encoded
    bool mMuxPrepared = false;
    bool mAudioSetUp = false;
    bool mFileWritten = false;
    std::int64_t mBytesWritten = 0;
    std::int64_t mDifFramesWritten = 0;
    int mVideoEssence = 0;
    int mAudioEssence = 0;
    std::vector<std::uint8_t> mScratch;
    struct AvCache {
        std::vector<std::uint8_t> VideoCache;  // one DIF frame
        std::vector<std::int16_t> AudioCache;  // interleaved samples of the clip's channels
        bool VideoIsCached = false;
        bool AudioIsCached = false;
        int CachedSamples = 0;
        int NeededSamples = 0;
    } mAvCache;
};

// The module's descriptor (row "dv").
const OmekFormatModule& OmekDvFormat();
