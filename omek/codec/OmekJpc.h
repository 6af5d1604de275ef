// JPEG 2000 frames stored one a file: OmekJpc for a raw codestream (types
// "j2c", "j2k", "jpc", key "JPC") and OmekJp2 for a JP2 file ("jp2", key
// "JP2": boxes around a codestream). Neither decodes: they read the header
// facts (raster, bit depth, colour) and map them onto the JPEG 2000 pixel
// types, and for writing prepare those facts and, for JP2, the file header
// in front of the codestream.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekJpcSteps.h"
#include "omek/io/omek_io.h"

#include <cstdint>

// What OmekJpc::AnalyzeCodestream found. Items are bits: 1 the SIZ values,
// 2 the offset of the first SOT marker (end of the main header), 8 the
// offsets of the SOC and EOC markers.
struct OmekJpcCodestreamInfo {
    enum { ItemSiz = 1, ItemFirstSot = 2, ItemSocEoc = 8 };
    long long width = -1;
    long long height = -1;
    int bitDepth = -1;
    int rsiz = -1;
    bool horizontalSubsampling = false;
    long long firstSot = -1;
    long long soc = -1;
    long long eoc = -1;
    int found = 0;
};

class OmekJpc : public OmekIo {
public:
    OmekJpc();

    int FrameDiskSize() override;
    const char* GetTypeKey() override { return "JPC"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // Bits of AnalyzeCodestream's request and found words.
    enum { kMarkerSiz = 1 };

    // Walks the main header of a codestream (SOC first, up to the first
    // tile-part or the end of the bytes). With kMarkerSiz requested it reads
    // SIZ: the raster of the first component, its bit depth, Rsiz, and
    // whether the second or third component is subsampled horizontally.
    // False, logged, for a damaged or unsupported header.
    static bool AnalyzeCodestream(const std::uint8_t* data, int length, int& width, int& height, int& bitDepth,
                                  int& capabilities, bool& subsampled, unsigned& found, unsigned request);

    // The 16-bit exponent-and-mantissa form of a quantization step as the
    // JPEG 2000 quantization marker stores it: (1023 - biased exponent of
    // the double) in bits 11 and up, the top 11 mantissa bits, rounded, in
    // bits 0-10. out is 0 first; a step of 0.0 succeeds with 0. A negative
    // step is logged and converted by its magnitude; a step below 2^-31 (an
    // exponent value of 32 or more) is logged and fails with 0.
    // The media library's marker parser (OmekJpcMarkers.cpp): walks the
    // markers of a codestream until the requested items are found. False
    // (with a logged reason) for a malformed codestream or one without SOC;
    // info.found holds what was found.
    static bool AnalyzeCodestream(const unsigned char* data, long long size, int requested,
                                  OmekJpcCodestreamInfo& info);

    static bool ConvertQuantizationStepsize(double step, std::int32_t& out)
    {
        return OmekJpcConvertQuantizationStepsize(step, out);
    }
};

class OmekJp2 : public OmekIo {
public:
    OmekJp2();

    int FrameDiskSize() override;
    const char* GetTypeKey() override { return "JP2"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // One box header at box (end: one past the readable bytes): its content,
    // type and length (0: the box runs to the end of the file). False,
    // logged, when the header or the content start lies beyond end.
    static bool ReadBoxHeader(const std::uint8_t* box, const std::uint8_t* end, const std::uint8_t** content,
                              std::uint32_t* type, std::uint64_t* length);

    // Flags of the box types seen by the last AnalyzeHeader, or set by
    // CreateHeader.
    std::uint32_t BoxFlags() const { return mBoxFlags; }
    // The file header CreateHeader built (GetDataOffset() bytes).
    const std::uint8_t* Header() const { return mpHeader; }

private:
    std::uint8_t mBuffer[8192];
    std::uint8_t* mpHeader = nullptr;  // the buffer from its first 4096-byte boundary
    std::uint32_t mBoxFlags = 0;
};

const OmekFormatModule& OmekJpcFormat();
const OmekFormatModule& OmekJp2Format();
