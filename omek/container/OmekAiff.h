// OmekAiff (types "aif"/"aiff", key "AIFF"): uncompressed PCM in AIFF files
// (FORM type "AIFF"; AIFF-C is refused). Writes a 54-byte header (COMM,
// SSND) followed directly by big-endian samples through the sector-aligned
// writer cache of the WAVE writers.
#pragma once

#include "omek/container/OmekWave.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekAiff : public OmekIo {
public:
    OmekAiff();
    ~OmekAiff() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override { return "AIFF"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Flushes the recording (its last samples and final header on the
    // disk); false, with the clip's error message saying why, when a write
    // of the recording failed, now or before.
    bool EndWriting() override;
    bool CreateHeader() override;
    bool ImportImage(char* out, const char* in, int filled) override;
    bool ExportImage(char* out, int* written, const char* in) override;

    // The 80-bit extended number at p (big-endian), and R written as one.
    static double ReadExtended(const unsigned char* p);
    static void WriteExtended(unsigned char* p, std::uint32_t rate);

private:
    bool Fail(const char* text, int kind);

    alignas(4096) unsigned char mHeader[4096] = {};
    OmekAudioFileWriter mWriter;
    bool mEndFailed = false;  // the end of writing failed: later ends fail too
};

// The module's descriptor (row "aif").
const OmekFormatModule& OmekAiffFormat();
