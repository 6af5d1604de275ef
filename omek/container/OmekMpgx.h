// OmekMpgx: the read-only clip of an MPGX file. One object is either the
// video clip or (option "audio") the audio clip of the file; the read-ahead
// decoders of omek/container/MpgxReadAhead.h do the work, and the direction
// of playback (forward, reverse or a jump) is told from the distance between
// successive requests. 29.97 interlaced 480-line pictures are delivered as
// 486 lines (two black lines on top, four at the bottom).
#pragma once

#include "omek/container/MpgxReadAhead.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>
#include <vector>

class OmekMpgx : public OmekIoExProp {
public:
    OmekMpgx();
    ~OmekMpgx() override;

    using OmekIo::GetFrame;

    const char* GetTypeKey() override { return "MPGX"; }
    const char* GetFormatDescription(bool wanted) override { return GetTypeKey(); }
    bool GetVideoSubformat(char* out, int allocated) override;
    bool GetAudioSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;

    // The decoders (for tests).
    mpgxdec::VideoDecoder* VideoDecoder() const { return dynamic_cast<mpgxdec::VideoDecoder*>(mpVideoDec.get()); }
    mpgxdec::AudioDecoder* AudioDecoder() const { return dynamic_cast<mpgxdec::AudioDecoder*>(mpAudioDec.get()); }

private:
    bool SetBlackLine(int pixel, int bytes);

    std::unique_ptr<mpgxdec::VideoDecoderIf> mpVideoDec;
    std::unique_ptr<mpgxdec::AudioDecoderIf> mpAudioDec;
    std::vector<std::uint8_t> mpBlackLine;
    int mDecoderLines = 0;
    std::int64_t mLastFrame = 0;
    std::int64_t mLastAudioStart = 0;
    std::int64_t mLastAudioCount = 0;
    int mSamplesPerVideoFrame = 0;
    bool m480To486 = true;
};

// The module's descriptor (row "MPGX").
const OmekFormatModule& OmekMpgxFormat();
