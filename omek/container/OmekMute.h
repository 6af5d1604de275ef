// OmekMute (type "mute", key "MUTE"): an audio clip without a file. It reads
// as silence of any length (zeros only with the option "zero"; otherwise the
// caller's buffer is left as it is) and swallows what is written, counting
// the frames; the flush sets the clip's count to them.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekMute : public OmekIo {
public:
    OmekMute();

    const char* GetTypeKey() override { return "MUTE"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;
    bool CreateHeader() override;
    bool ImportImage(char* out, const char* in, int filled) override;
    bool ExportImage(char* out, int* written, const char* in) override;

    std::int64_t FramesWritten() const { return mFramesWritten; }

private:
    std::int64_t mFramesWritten = 0;
    bool mWriting = false;
};

// The module's descriptor (row "mute").
const OmekFormatModule& OmekMuteFormat();
