// OmekLxf: the read-only clip of an LXF file ("VR Native Stream (LXF)"). One
// object is either the video clip or (option "audio") the audio clip of the
// file; AnalyzeHeader opens the decoder of its kind (omek/container/
// LxfDecoder.h), GetFrame delivers pictures, LoadAudioFrames 32-bit samples.
// Its settings section "[SEEK-INDEX-TABLE]" takes "initial_item_number",
// the number of points probed at opening to fill the seek index table.
#pragma once

#include "omek/container/LxfDecoder.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>
#include <string>

class OmekLxf : public OmekIoExProp {
public:
    OmekLxf();
    ~OmekLxf() override;

    using OmekIo::GetFrame;

    const char* GetTypeKey() override { return "LXF"; }
    const char* GetFormatDescription(bool wanted) override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool GetAudioSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    // Points probed to fill the seek index table ("initial_item_number").
    static int mIndexTableInitialNumber;

    // The decoders (for tests).
    lxfcodec::LxfVideoDecoder* VideoDecoder() const { return mpVideoDec.get(); }
    lxfcodec::LxfAudioDecoder* AudioDecoder() const { return mpAudioDec.get(); }

private:
    void RefreshTimecode(std::int64_t frame);

    std::unique_ptr<lxfcodec::LxfVideoDecoder> mpVideoDec;
    std::unique_ptr<lxfcodec::LxfAudioDecoder> mpAudioDec;
    int mDecodedSize = 0;
    int mDecodedLines = 0;
    std::unique_ptr<std::uint8_t[]> mpVBIFrameBufferRaw;
    std::uint8_t* mpVBIFrameBuffer = nullptr;
    bool mConvert608To576 = true;
    int mStartFrame = 0;
    bool mStartDropFrame = false;
    std::string mVideoSubformat;
    std::string mAudioSubformat;
};

// The module's descriptor (row "lxf"): reader, settings section and header
// probe.
const OmekFormatModule& OmekLxfFormat();
