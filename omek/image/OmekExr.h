// OmekExr: OpenEXR image files (types "exr" and "openexr", key "exr"), one
// file per frame, read and written through OpenEXR's RGBA interface. The
// module parses no header bytes: each analysis and frame read opens the
// frame's file by name (the clip is virtual for the base class) and closes
// it before returning. Frames are read as 32-bit float RGBA (pixel type
// 145); written from types 6, 25, 109, 145, 176, 179 and 180.
//
// Published properties: "compression", "layer0" (channels outside every
// layer), "layer1", "layer2", ... (one per layer) and "layers". The clip
// option "layer" chooses the layer read.
//
// Its settings section "[OPENEXR-FILEFORMAT]": "compression=<name or
// number>", the default compression of written files.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <ImfRgbaFile.h>

#include <cstdint>
#include <memory>
#include <string>

class OmekExr : public OmekIoExProp {
public:
    OmekExr();
    ~OmekExr() override;

    const char* GetTypeKey() override { return "exr"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    int GetSampling() override { return mSampling; }
    bool IsYuv() override { return mYuv; }
    bool GetBitDepths(int* colour, int* alpha) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::GetFrame;
    using OmekIo::PutFrame;

    // The current frame at the file's own depth, mX x mY pixels top row
    // first. A file of half channels (and a luminance-chroma one) gives the
    // pixels of OpenEXR's RGBA interface (Imf::Rgba, four halves: pixel type
    // 176), without the widening GetFrame does. A float RGB or grey file
    // (GetBitDepths: 32) gives four 32-bit floats a pixel (type 145, as
    // GetFrame reads it) when the buffer holds 16 x mX x mY bytes, and its
    // halves into a buffer that holds only those. pixel, when given, is set
    // to the type delivered. False, logged, for a buffer that cannot hold
    // the halves.
    bool GetFrameAtFileDepth(char* buffer, int size, int* pixel = nullptr);

    // Opens the current frame's file and sets the clip's facts and
    // properties; the open file, or null (logged).
    std::unique_ptr<Imf::RgbaInputFile> OpenFileAndAnalyzeHeader();
    // The full name of channel in the selected layer: "<layer>.<channel>",
    // or the channel itself when no layer is selected.
    std::string LayerChannelName(const char* channel) const;

    // An OpenEXR compression number from an option value (a number, or a
    // name of the table: "None", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24",
    // "B44", "B44A", any case, followed by the end, a blank or ','); -1
    // when it names none.
    static int ParseCompression(const char* value);
    // The compression's text for the "compression" property.
    static const char* CompressionText(int compression);
    // The OpenEXR thread count for a machine of that many processors.
    static int ThreadCountFor(int processors);

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    static int DefaultCompression();

    std::string mLayer;  // the selected layer; empty: the channels outside layers
    int mCompression = 4;
    int mSampling = 0;
    bool mYuv = false;
    int mColorBitDepth = 0;
    int mAlphaBitDepth = 0;
    bool mAnalysed = false;
    bool mHasChannelsOutsideLayers = false;

private:
    // The current frame's halves into buffer (size bytes), read from the
    // analysed file; forFloats: the buffer must also hold the frame widened
    // to floats.
    bool ReadHalves(std::unique_ptr<Imf::RgbaInputFile> file, char* buffer, int size, bool forFloats);
    // True when the analysed frame has R, G and B (or Y alone) and a channel
    // that is not half: RGBA halves would lose its precision.
    bool HasFullPrecisionChannels() const;
    // The current frame as four 32-bit floats a pixel, every channel read
    // at its own precision through OpenEXR's general interface (a missing
    // alpha reads 1, Y alone fills R, G and B).
    bool ReadFloats(char* buffer, int size);
    bool mFullPrecision = false;  // a channel of the analysed frame is float or 32-bit integer
};

// The module's descriptor (rows "exr"/"openexr").
const OmekFormatModule& OmekExrFormat();
