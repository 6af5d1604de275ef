// WAVE family audio files: OmekWave (type "wav", key "WAVE": reads RIFF files
// with a plain PCM "fmt " chunk; writes RIFF, and RF64 with a "ds64" chunk
// and a plain "fmt " once the samples pass what the RIFF sizes count, near
// 4 GiB) and OmekRf64 (type "rf64", key "RF64": RIFF and RF64 files, plain
// or extensible PCM; writes RIFF while the data stays below 2 GiB and RF64
// with a "ds64" chunk above). Both write a header of
// exactly 4096 bytes (fmt, iXML, bext) so that sample data starts on a
// sector and goes out in whole 4096-byte units from an aligned cache; the
// flush rewrites the header with the final length.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

constexpr int OMEK_AUDIO_CACHESIZE = 4 << 20;

// The sector-aligned writer cache shared by the uncompressed audio writers:
// the header image goes first, samples follow, whole chunks are written as
// they fill and the flush writes the tail padded to 4096 bytes, updates the
// header in place and cuts the file where its outer chunk ends. Full chunks
// are queued, in file order, for an I/O thread of the recording's own,
// which writes them one after the other through the I/O layer while the
// caller fills the next cache buffer (a few chunks may wait behind the one
// being written). A write the disk refused (or took only the first bytes
// of) is the end of what goes to the file: no later chunk is written
// behind it, so the growing file never holds a hole. It fails the Save
// that learns of it, every later Save and the flush, which waits for every
// chunk queued first and leaves the file with a header that counts the
// whole sample frames before the refused bytes (those of a write the disk
// took before it refused the rest, as a full disk does, among them), cut
// after them; a file of none is cut to nothing.
//
// A format whose header counts only so many data bytes sets the bound
// (SetDataLimit): with a call to make the owner's header of a longer form
// (a WAVE file that goes on as RF64), that header is written over the
// file's first unit once the samples pass the bound; without one, the
// recording ends at the last whole frame within it (the Save that meets it
// takes the frames that fit and fails, LimitReached says so, and the flush
// writes a header true for what the file holds).
class OmekAudioFileWriter {
public:
    // The cache buffers of a recording: the one being filled and up to
    // three queued for the disk.
    static constexpr int kBuffers = 4;

    OmekAudioFileWriter();
    ~OmekAudioFileWriter();
    OmekAudioFileWriter(const OmekAudioFileWriter&) = delete;
    OmekAudioFileWriter& operator=(const OmekAudioFileWriter&) = delete;

    // Appends samples frames of channels interleaved 32-bit samples to the
    // owner's file (the owner's ExportHeader gives the header that goes
    // first); no buffer and size 0 flushes: the owner's CreateHeader runs
    // with the final count and the header is written in place. Failures
    // are logged with prefix (source and class).
    bool Save(OmekIo& io, const char* prefix, bool bigEndian, bool unsigned8, int samples, int channels,
              const int* buffer, int size);
    bool Writing() const { return mWriting; }
    // A write of the recording was refused (the file is cut there).
    bool Failed() const { return mFailedAt >= 0; }
    // The most data bytes the owner's header can count, and what to do
    // when the samples pass them: passed() makes the owner's header of the
    // longer form (false: it could not), which goes over the file's first
    // unit; no call: the recording ends within the bound.
    void SetDataLimit(std::uint64_t bytes, std::function<bool()> passed);
    // The recording reached the bound of a format that cannot go on.
    bool LimitReached() const { return mLimitReached; }
    // For tests of long recordings: the next frames frames count as
    // written and lie in the file as a hole (read as zeros), so that the
    // samples after them land where those of a long recording do. Only
    // while writing, for a whole number of 4096-byte units, within the
    // bound of a format that cannot go on.
    bool Leap(OmekIo& io, const char* prefix, std::int64_t frames);

    std::int64_t mFramesWritten = 0;

private:
    class ChunkQueue;

    bool Flush(OmekIo& io, const char* prefix);
    // After a refused write: the header counts the frames before it, the
    // file ends after them (failures only logged: the flush fails anyway).
    void KeepWhatWasWritten(OmekIo& io, const char* prefix);
    // The owner's header laid over the first sector of the file.
    bool RewriteHeader(OmekIo& io, const char* prefix);
    void FailedAt(std::int64_t position);
    void Error(const char* prefix, const char* text);
    // Hands the full chunk at the cache start to the I/O layer's overlapped
    // writes and goes on in a free buffer, with the bytes past the chunk
    // moved there.
    bool QueueChunk(OmekIo& io, const char* prefix, int chunk);
    // Takes in a refusal the queue met since the last look: false once the
    // recording met one.
    bool LearnFailure();
    // The owner's header over the file's first unit, behind the chunks
    // queued before it.
    bool WriteHeaderInPlace(OmekIo& io, const char* prefix);

    std::unique_ptr<ChunkQueue> mQueue;
    unsigned char* mCache = nullptr;   // OMEK_AUDIO_CACHESIZE bytes, 4096-aligned
    unsigned char* mRewrite = nullptr; // 8192 bytes for the header rewrite
    int mPending = 0;                  // bytes in the cache not yet written as a chunk
    int mTailWritten = 0;              // pending bytes the last flush wrote
    std::int64_t mFilePosition = 0;    // where the cache start belongs in the file
    std::int64_t mDataStart = 0;       // where the samples start in the file (the header's size)
    std::int64_t mFailedAt = -1;       // the lowest place of a refused write (-1: none)
    bool mWriting = false;
    bool mCacheValid = false;
    std::uint64_t mDataLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::function<bool()> mPassLimit;
    bool mLimitPassed = false;   // the header of the longer form went to the file
    bool mLimitReached = false;  // the recording ended at the bound
    // When the last chunk went (or the recording began): the whole units
    // pending go as a chunk a quarter of a second later, so that a reader
    // of the growing file finds the sound within a second.
    std::chrono::steady_clock::time_point mChunkAt;
};

// The common reader and writer of OmekWave and OmekRf64.
// The samples of a file read in order, read ahead: the windows that hold a
// call's bytes and several after them are read by the I/O layer's
// overlapped reads (qemos::WindowCache), so that while a call converts its
// samples the disk reads those of the next ones (a window ahead is asked
// for as soon as one is free, so that the same depth of reads stays in
// flight); a call converts its samples where they lie in the windows
// (lent, not copied out). Defined with the WAVE modules.
class OmekAudioReadAhead;

class OmekRiffAudio : public OmekIoExProp {
public:
    ~OmekRiffAudio() override;

    bool GetCapability(unsigned index, const char** line) override;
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

    // 3 RF64 file, 2 RIFF with an extensible "fmt ", 1 plain PCM (OmekRf64).
    int WaveKind() const { return mWaveKind; }
    std::uint32_t ChannelMask() const { return mAudio.mChannelMask; }
    std::int64_t TimeReference() const { return mTimeReference; }

protected:
    explicit OmekRiffAudio(bool rf64);
    // The writer of the recording (tests of long recordings move it on).
    OmekAudioFileWriter& AudioWriter() { return mWriter; }

private:
    // LoadAudioFrames through the read ahead: false when it cannot serve
    // the call (nothing written).
    bool LoadAheadFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, char** data, int* got);
    bool Fail(const char* text, const char* message, int kind);
    void Log(const char* method, const char* text);
    // A line with the clip's figures: OmekLogError beside a failure or
    // shortage, OmekLogTrace for a verbose line.
    void Report(unsigned type, const char* method, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void FillBext(unsigned char* bext, int size, int headerEnd);

    const bool mRf64;
    const char* mSource;
    const char* mClass;
    alignas(4096) unsigned char mHeader[4096] = {};
    OmekAudioFileWriter mWriter;
    bool mEndFailed = false;  // the end of writing failed: later ends fail too
    std::unique_ptr<OmekAudioReadAhead> mReadAhead;  // made by the first read that it can serve
    std::uint64_t mDs64DataSize = 0;
    std::uint32_t mDataLength = 0;
    int mWaveKind = 1;
    // CreateHeader makes the RF64 form of a WAVE recording still being
    // written past the RIFF sizes (its length not known yet).
    bool mOpenLongForm = false;
};

class OmekWave : public OmekRiffAudio {
public:
    OmekWave() : OmekRiffAudio(false) {}
    ~OmekWave() override;
    const char* GetTypeKey() override { return "WAVE"; }
    bool SupportedAudioFrequencies(const int** list, int* count) override;
};

class OmekRf64 : public OmekRiffAudio {
public:
    OmekRf64() : OmekRiffAudio(true) {}
    const char* GetTypeKey() override { return "RF64"; }
};

// The modules' descriptors (rows "wav" and "rf64"). Automatic opening
// retries a file the WAVE reader refused as RF64.
const OmekFormatModule& OmekWaveFormat();
const OmekFormatModule& OmekRf64Format();
