// OmekWMV: the write-only clip module for Windows Media files (types "wmv"
// and "wma", key "WMV"). A clip takes 8-bit BGR frames (pixel type 16) and
// 32-bit audio blocks and hands them to a WMWriter, which it sets up at the
// first frame or block: one video stream for a clip with video, one audio
// stream per channel pair (a last single channel gets a mono stream). The
// file is finished in EndWriting (or when a clip whose writing was not
// ended is destroyed). Reading is not implemented.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/wmf/WMFormatSdk.h"
#include "qemcore/Blob.h"

#include <memory>

class WMWriter;

class OmekWMV : public OmekIo {
public:
    OmekWMV();
    ~OmekWMV() override;

    const char* GetTypeKey() override { return "WMV"; }
    int GetMaxPasses() override { return 2; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    bool CreateHeader() override;
    // Ends the file; false, with the clip's error message saying why, when
    // that or a write of the file failed, now or before.
    bool EndWriting() override;

    // The index of the codec named name (UTF-8, compared exactly) in the
    // library's list of the major type; true with index -1 when no codec
    // has the name, false (logged) when the list cannot be read.
    static bool GetCodecSystemIndex(const WMGUID& majorType, const char* name, int& index);

    // The writer once set up (for the tests); null before.
    WMWriter* Writer() { return mWriterSetUp ? mpWriter.get() : nullptr; }

private:
    using OmekIo::GetFrame;
    using OmekIo::PutFrame;
    bool SetUpWriter();

    bool mWriterSetUp = false;
    std::unique_ptr<WMWriter> mpWriter;
    QemCore::Blob mConverted;  // one audio stream's samples in the file's layout
    QemCore::Blob mSelected;   // the stream's channels taken from the block
};

const OmekFormatModule& OmekWMVFormat();
