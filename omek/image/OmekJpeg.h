// OmekJpeg: JPEG image files in the JFIF or EXIF form (types "jpg" and
// "jpeg", key "JPEG"), one file per frame, read through libjpeg; not
// written. A frame's data is the whole compressed file (pixel type 48),
// decoded by OmekIo::ImportJpeg (this module fills its entry of the still
// codecs) into the internal image.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekJpeg : public OmekIo {
public:
    OmekJpeg();

    const char* GetTypeKey() override { return "JPEG"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool IsRealtimeCapable() override { return false; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    // The file's coded data reaches its closing marker (EOI).
    bool HoldsWholeStill(const char* bytes, int filled) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // The JPEG file at data into width x height pixels of 16-bit R, G, B, A.
    static bool Import(char* out, int outSize, const char* data, int size, int width, int height);
    // The same at the file's own depth, for a caller that does not want the
    // internal image: width x height pixels of R, G, B bytes (pitch 3 x
    // width), top row first; grey files give R = G = B.
    static bool ImportAtFileDepth(char* out, int outSize, const char* data, int size, int width, int height);

private:
    alignas(4096) char mBuffer[2048];
};

// The module's descriptor (rows "jpg"/"jpeg"); it fills the JPEG entry of
// the still codecs when registered.
const OmekFormatModule& OmekJpegFormat();
void OmekJpegInstallCodec();
