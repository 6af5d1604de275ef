// OmekMxfSmdk: the read-only MXF reader over the Sony MXF SDK layer (type
// "smdk", key "SMDK") for the files of Sony cameras and recorders, the
// last reader of automatic opening's MXF branch. A clip is either a video
// clip (HDCAM SR or Sony RAW pictures, decoded by the Sony decoder wrappers
// or handed out compressed) or, with the option "audio" not 0, an audio
// clip of the file's frame-wrapped PCM (one sound element per channel),
// delivered as interleaved 32-bit samples. XAVC pictures are refused.
//
// Its settings section "[MXF-SMDK-FILEFORMAT]": "disable_autoopen_fallback"
// (integer, on when not 0; off by default) keeps automatic opening from
// trying this reader. Files without an edit-unit count are taken to last
// "default_clip_duration" hours of "[FREEMXFLIB-FILEFORMAT]".
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>
#include <string>

namespace smdk {
class SMDKRandomReader;
class SMDKMasterMetadata;
}  // namespace smdk
namespace sonycodecs {
class RawDecoder;
class SRDecoder;
}  // namespace sonycodecs
namespace QemCore {
class FrameWrappedAudioHandler;
}
class OmekMxfSmdkMetadataHandler;
class OmekMxfSmdkGCEssenceHandler;

class OmekMxfSmdk : public OmekIoExProp {
public:
    OmekMxfSmdk();
    ~OmekMxfSmdk() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sDisableAutoopenFallback = false;

    const char* GetTypeKey() override { return "SMDK"; }
    // The module opens the file itself: all arguments are ignored.
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool CreateHeader() override;
    bool CookImage(char* image, int size, int width, int height, QemCore::Blob& scratch) override;

    // Development of a decoded Sony RAW picture (16-bit RGBA, 8 bytes a
    // pixel, filled bytes): the fixed camera-to-display colour matrix, then
    // the gamma table over R, G and B; alpha is left as it is. A picture of
    // any other essence (sonyRaw false) is left unchanged. Failures are
    // logged.
    static bool CookImage(char* rgba, int filled, int width, int height, bool sonyRaw);
    // R, G and B of width x height pixels through the process-wide gamma
    // table (built on first use: 0 below code 512, full scale from code 5472,
    // the BT.709 transfer curve over the codes between).
    static bool GammaCorrect(unsigned short* rgba, int width, int height);

    // The decoder's bitstream type for a RAW picture coding code: 0 or 1 for
    // the F65 codes (0x3q1, 0x3q2), -1 when the decoder must determine it
    // from the first picture.
    static int RawBitstreamType(int code);
    // The subformat text of a RAW clip, e.g. "Sony F65RAW HQ NFR".
    static std::string RawSubformat(int code, int bitstreamType);

    // The samples of each of five consecutive edit units when the sample
    // rate is not a whole multiple of the frame rate (1602, 1601, 1602,
    // 1601, 1602 at 48 kHz and 29.97 fps); five zeros when it is, or when the
    // frame rate is 0.
    static void FakedFiveFrameSequence(double sampleRate, double frameRate, int sequence[5]);

    // Facts of the opened file.
    int GetVideoTrackCount() const { return mVideoTrackCount; }
    bool IsSonyRaw() const { return mIsRaw; }
    bool IsSr() const { return mIsSr; }
    const int* FiveFrameSequence() const { return mSequence; }
    bool FiveFrameSequenceDetected() const { return mSequenceDetected; }
    std::int64_t VideoCompressedSize() const { return mVideoCompressedSize; }

private:
    bool CreateReader();
    bool InitRawDecoder();
    bool BuildFiveFrameSequence();
    bool AnalyzeHeaderSteps();
    bool GetFrameSteps(char* buffer, int allocated, int* dataOffset, int* dataSize);
    bool LoadAudioSteps(std::int64_t start, int count, char* buffer, int allocated, int* filled);
    void RecordError(int kind);

    std::string mFileTemplate;
    std::shared_ptr<smdk::SMDKRandomReader> mReader;
    std::shared_ptr<OmekMxfSmdkMetadataHandler> mMetadataHandler;
    std::shared_ptr<OmekMxfSmdkGCEssenceHandler> mEssenceHandler;
    std::shared_ptr<smdk::SMDKMasterMetadata> mMasterMetadata;
    std::shared_ptr<sonycodecs::RawDecoder> mRawDecoder;
    std::shared_ptr<sonycodecs::SRDecoder> mSRDecoder;
    std::unique_ptr<QemCore::FrameWrappedAudioHandler> mAudioHandler;
    int mRawBitstreamCode = 0;
    std::int64_t mVideoCompressedSize = 0;
    int mVideoTrackCount = 0;
    bool mIsRaw = false;
    bool mIsSr = false;
    int mSequence[5] = {};
    bool mSequenceDetected = false;
};

// The module's descriptor (row "smdk").
const OmekFormatModule& OmekMxfSmdkFormat();
