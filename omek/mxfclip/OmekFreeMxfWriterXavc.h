// The XAVC Intra writer on the Sony-style writer: constant-size H.264 intra
// pictures of the HD classes (50 and 100, older essence form) and the 4K
// classes (100, 300, 480), AES3 sound per channel, a 436M data track and
// system items, with the NonRealTimeMeta document. Uncompressed input goes
// through the parallel XAVC encoder; compressed frames pass through. A file
// holds at most six hours of passed-through frames at its nominal rate.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriterSonyStyle.h"

class OmekFreeMxfWriterXAVC : public OmekFreeMxfWriterSonyStyle {
public:
    OmekFreeMxfWriterXAVC();
    ~OmekFreeMxfWriterXAVC() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override { return "XAVCFREEMXF"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekFreeMxfWriterSonyStyle::PutFrame;
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, int layout, const int* buffer,
                         int size) override;
    bool CreateHeader() override;
    bool OpenFile() override;

    // The frame limit of the file: -1 not decided yet (before the first
    // frame), 0 none, else the video edit units after which frames and
    // sound are refused.
    int GetMaxFrames() const { return mMaxFrames; }
    // The limit of a frame rate; 0 for a rate outside the table.
    static int MaxFramesOfRate(double rate);

protected:
    int mMaxFrames = -1;
};

const OmekFormatModule& OmekFreeMxfWriterXavcFormat();
