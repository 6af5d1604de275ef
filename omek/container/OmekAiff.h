// OmekAiff (types "aif"/"aiff", key "AIFF"): uncompressed PCM in AIFF files
// (FORM type "AIFF"; AIFF-C is refused). Writes a 54-byte header (COMM,
// SSND) followed directly by big-endian samples through the sector-aligned
// writer cache of the WAVE writers. AIFF has no longer form: its chunk
// sizes are signed 32-bit numbers, so a recording ends, failed and with
// the reason, at the last whole sample frame whose bytes keep the FORM
// size within 2^31 - 1 (kAiffDataLimit); the file's header counts what it
// holds.
#pragma once

#include "omek/container/OmekWave.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

// The most sample bytes an AIFF file holds: its FORM size (the data, the
// 46 bytes of the header behind the size and the pad byte of an odd size)
// within the signed 32 bits of a chunk size.
constexpr std::uint64_t kAiffDataLimit = 0x7FFFFFFFULL - 46 - 1;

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

protected:
    // The writer of the recording (tests of long recordings move it on).
    OmekAudioFileWriter& AudioWriter() { return mWriter; }

private:
    bool Fail(const char* text, int kind);
    // The recording ended at the format's bound: the clip's error says so.
    void SayLimitReached();

    alignas(4096) unsigned char mHeader[4096] = {};
    OmekAudioFileWriter mWriter;
    bool mEndFailed = false;  // the end of writing failed: later ends fail too
};

// The module's descriptor (row "aif").
const OmekFormatModule& OmekAiffFormat();
