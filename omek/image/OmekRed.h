// OmekRed: RED1 camera files (rows "qemr3d"/"qemred", type key "RED1"). One
// file holds every frame of a clip as a chain of big-endian atoms: the
// "RED1" file header, one "REDV" atom per frame (a JPEG 2000 codestream of
// four half-size components) and, near the end, an index atom ("REOB" or
// "REOF") that points at a table of frame positions and a table of frame
// sizes. The module only locates frames and describes them (pixel type 95);
// the image import turns a frame into the internal image through
// ImportRedv. Read-only.
//
// One thread per clip, like every OmekIo.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <memory>

class OmekRed : public OmekIo {
public:
    // Where one frame's "REDV" atom lies in the file.
    struct video_index_t {
        std::int64_t position = 0;
        std::int32_t size = 0;
    };

    OmekRed();
    ~OmekRed() override;

    bool IsClonable() override { return false; }
    const char* GetTypeKey() override { return "RED1"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool IsRealtimeCapable() override { return false; }
    // Offset 0: the file header, then the first frame's header; any other
    // offset: the frame header at that offset.
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    // The frame mOpenFrameId + mClipStart, read through the index: the
    // "REDV" atom starts at *dataOffset.
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    bool CreateHeader() override;

    bool AnalyzeFileHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache);
    bool AnalyzeFrameHeader(const char* frame, std::int64_t position, int filled, OmekFileCache* cache);
    // The index from the tables that the index atom points at.
    bool ReadIndex();
    // The index from a walk over every atom of the file (used when the file
    // has no readable index atom).
    bool BuildIndex();

    // A REDV atom (or a bare codestream) of a width x height frame into the
    // internal image.
    static bool ImportRedv(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp, int debayer);

    const video_index_t* VideoIndex() const { return mVideoIndex.get(); }
    int VideoIndexDimension() const { return mVideoIndexDimension; }

private:
    std::unique_ptr<video_index_t[]> mVideoIndex;
    int mVideoIndexDimension = 0;
    int mFallbackWidth = -1;
    int mFallbackHeight = -1;
};

// The module's descriptor (row "qemr3d").
const OmekFormatModule& OmekRedFormat();
