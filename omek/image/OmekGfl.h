// OmekGfl: the clip class that reads still images of many formats through
// the GFL imaging library (type "gfl", key "GFL"), one file per frame; not
// written. The header probe does not try it; automatic opening falls back
// to it. A frame's data is the whole file (pixel type 50), decoded by
// ImportGfl into the internal image; ImportGflKludge decodes a file into a
// stored 8- or 16-bit RGB(A) pixel type for the meta clips.
//
// Which GFL formats the module reads is the approval list (GflSentinel),
// and a file's format is found by its extension among the approved ones.
// Its settings section "[GFL-FILEFORMATS]":
//   deny=<name>, grant=<name>  forbid or allow one GFL format (GflSentinel);
//                              "*" forbids or allows every format
//   tga=<bool>, tiff=<bool>    automatic opening reads TGA or TIFF files
//                              through this module instead of their own
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

// Initialises the GFL library once (with initialise set, on the first such
// call); true when it was initialised without error.
bool omek_gfl_init(bool initialise);

class OmekGfl : public OmekIo {
public:
    OmekGfl();
    ~OmekGfl() override;

    const char* GetTypeKey() override { return "GFL"; }
    const char* GetFormatDescription(bool wanted) override;
    int GetSampling() override { return mSampling; }
    bool IsYuv() override { return mYuv; }
    bool GetBitDepths(int* colour, int* alpha) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool CreateHeader() override;
    bool ExportHeader(char* out, int allocated, int* filled) override;

    // The GFL format of the clip's file: the one found before, else the
    // first approved readable format that lists the file name's extension.
    bool GuessFormatIndex();
    int GetFormatIndex() const { return mFormatIndex; }

    // The image file at data (size bytes) into width x height pixels of
    // 16-bit R, G, B, A, top line first.
    static bool ImportGfl(char* out, int outSize, const char* data, int size, int width, int height, bool bottomUp,
                          int pixelType, int formatIndex);
    // The image file at data into a stored type: 8-bit files as type 10
    // (RGB) or 11 (RGBA), deeper ones as type 25 (16-bit RGB); *outType
    // receives it. out holds outSize bytes.
    static bool ImportGflKludge(char* out, int outSize, int* outType, const char* data, int size, int width,
                                int height, int colourBits, int alphaBits, int formatIndex);

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sOpenTga = false;
    inline static bool sOpenTiff = false;

    char mFormatName[16] = {};
    int mFormatIndex = -1;
    int mSampling = 0;
    bool mYuv = false;
    int mColorBits = 0;
    int mAlphaBits = 0;
};

// The module's descriptor (row "gfl"); it fills the GFL entries of the still
// codecs when registered.
const OmekFormatModule& OmekGflFormat();
// Puts the GFL decoders into the still codecs of the clip base class.
void OmekGflInstallCodec();
