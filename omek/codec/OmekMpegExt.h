// OmekMpegExt: the MPEG-2 multiplexing writer (type "MPEG2EXT"). It codes
// 8-bit UYVY frames to MPEG-2 video and the clip's audio to compressed
// audio and multiplexes both into one file through the FFmpeg muxer. The
// caption packet of each frame's extension header becomes the picture's
// ATSC A/53 caption user data, for standard definition preceded by SCTE-20
// caption user data. The file is finished in EndWriting (or when a clip
// whose writing was not ended is destroyed). The clip cannot be read:
// automatic opening reads the
// files it refuses with the MPEG reader instead (the descriptor's
// openFailed).
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace avstreamcodec {
class AudioEncoder;
class MediaMuxer;
}  // namespace avstreamcodec
namespace mcmpeg {
class EncoderFFmuxer;
}

class OmekMpegExt : public OmekIoExProp {
public:
    OmekMpegExt();
    ~OmekMpegExt() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override { return "MPEG2EXT"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    void SetExtensionHeader(const void* data, int size) override;
    bool CreateHeader() override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Codes what the encoders hold, writes the trailer and closes the file;
    // false, with the clip's error message saying why, when that or a write
    // of the file failed, now or before. Without a file: the base's answer.
    bool EndWriting() override;

    // The user data the next picture carries (tests read it).
    const std::vector<std::uint8_t>& PendingUserData() const { return mUserData; }
    // Performance level after "videoquality_level" q (-4..4).
    static int PerformanceLevel(int level, int quality);
    // Display aspect numbers of the clip's aspect numbers.
    static void DisplayAspect(int x, int y, double pixelAspect, int* outX, int* outY);

private:
    bool CreateMediaEncoder();
    bool PutAudioFrames(bool flush);
    // The last pictures and sound into the file, its trailer, its close.
    bool Finish();
    void Release();

    // settings
    int mPreset = 1;
    int mVideoBitRate = 14000;
    int mPerfLevel = 16;
    bool mFirstGopShort = true;
    int mAudioCodec = 12;
    int mAudioBitRate = 128;
    int mMuxFormat = 1;
    int mMuxBitRate = 15000;
    bool mAudioSetUp = false;
    bool mEndFailed = false;  // the end of writing failed: later ends fail too

    std::unique_ptr<avstreamcodec::MediaMuxer> mpMuxer;
    std::unique_ptr<mcmpeg::EncoderFFmuxer> mpMpgEncoder;
    std::unique_ptr<avstreamcodec::AudioEncoder> mpAudioEncoder;
    int mVideoStream = -1;
    int mAudioStream = -1;

    std::uint8_t mScte20[256] = {};
    int mScte20Size = 0;
    std::uint8_t mAtsc53[256] = {};
    int mAtsc53Size = 0;
    std::vector<std::uint8_t> mUserData;

    std::vector<std::int32_t> mpAudioBuffer;  // ring of sample frames, all channels
    int mRingFrames = 0;
    int mReadPosition = 0;
    int mWritePosition = 0;
    int mPending = 0;
    std::vector<std::uint8_t> mpOutputBuffer;
    int mEncoderFrame = 0;
    std::int64_t mVideoFrames = 0;
    std::int64_t mAudioBlocks = 0;
};

// The module's descriptor (row "MPEG2EXT").
const OmekFormatModule& OmekMpegExtFormat();
