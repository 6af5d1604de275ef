// The CineForm decoder wrapper: one decoder of the CineForm decoder library,
// the sample metadata it reads, the media-library pixel type it decodes to,
// decoding at full, half or quarter resolution, sample time codes and the
// removal of the Log90 curve from raw Bayer output.
#pragma once

#include "omek/codec/QemCineFormLut.h"
#include "platform/sdk/cineform/CFHDDecoder.h"

#include <cstdint>

namespace QemCineForm {

struct Metadata {
    double mWhiteBalance[4] = {1.0, 1.0, 1.0, 1.0};  // R, G1, G2, B
    double mColorMatrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};  // rows R, G, B; columns R, G, B, A
    std::int32_t mCurve = 0;  // 1 Log90, 7 linear, 0 other
    char mLook[40] = {};
    std::int32_t mFlags = 0;  // bit 0 white balance, bit 1 colour matrix, bit 2 curve set, bit 3 from process path
    std::int32_t mX = 0;
    std::int32_t mY = 0;
    std::int32_t mEncodedFormat = 0;  // encoded format + 1
    std::int32_t mKind = 0;
    std::int32_t mVideoChannels = 0;
    std::int32_t mChannelFlip = 0;
};

// Log names of the decoder library's pixel formats (FourCC), encoded formats
// and field types; "Unknown" for any other value.
const char* PixelFormatName(CFHD_PixelFormat format);
const char* EncodedFormatName(int format);
const char* FieldTypeName(int type);
// The media-library pixel type a decoder output format gives, 0 when it is
// not supported; 'BYR2' depends on the Bayer variant (0 flipped, 1 plain).
int PixelTypeOf(CFHD_PixelFormat format, int bayerFormat);
// A field type as the library's field count and order (0 and 0 when unknown).
void FieldTypeToOmek(int type, int* fieldCount, int* fieldOrder);
// The decoder's encoded-format number: the library value + 1, 0 outside 0..4.
int EncodedFormatOf(int sdkFormat);
// Decode modes 1..3 as themselves, else 0.
int DecodeModeOf(int mode);
// Sample-metadata kinds 2..4 as the library's metadata tracks 1..3, else 0.
int MetadataTrackOf(int kind);
// Curve item codes 0x15A01 (Log90) and 0x40101 (linear) as 1 and 7, else 0.
int MetadataItemOf(int code);

// "CineForm 422", "CineForm 444", "CineForm RAW", "CineForm 3D", else "CineForm HD".
const char* GetKindName(int kind);

// A TIMC text "hh:mm:ss:ff" (any separators, at least 11 bytes) as the BCD
// word 0xHHMMSSFF; false when a group is not two decimal digits.
bool TimeCodeFromText(const char* text, int filled, int* timeCode);

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Open();
    bool Init(const void* sample, int size);
    bool CopyMetadata(Metadata* out);
    bool GetDecodingParameters(int* pixelType, int* scan, int* fieldOrder, int* width, int* height);
    // resolution: 1 full, 2 half, 3 quarter.
    bool PrepareDecoding(const void* sample, int size, int resolution, int x, int y, int flags);
    bool DecodeImage(const void* sample, int size, std::uint16_t* destination, int pitch, int* timeCode);
    // The sample's time code as BCD 0xHHMMSSFF, -1 when it has none.
    bool GetTimeCode(const void* sample, int size, int* timeCode);
    bool Close();

    CFHD_DecoderRef mpDecoder = nullptr;
    CFHD_PixelFormat mDecodeFormat = CFHD_PIXEL_FORMAT_UNKNOWN;
    std::int32_t mBayerFormat = -1;
    Metadata mMeta;
    std::int32_t mChannelsActive = 0;  // 0 none; 1, 2 or 3 the active channel(s) of a 3D stream
    struct {
        std::int32_t mPixel = 0;
        std::int32_t mScan = 0;        // 0 not stated, 1 progressive, 2 interlaced
        std::int32_t mFieldOrder = 0;  // 0 none, 1 upper first, 2 lower first
    } mOmek;

private:
    bool ParseSampleMetadata(const void* sample, int size);
    bool GetSampleMetadata(CFHD_MetadataRef* metadata, const void* sample, int size);
    bool ReleaseSampleMetadata(CFHD_MetadataRef* metadata);
    bool GetMetadataTag(void* out, int* filled, int capacity, CFHD_MetadataTag tag, CFHD_MetadataRef metadata);
    bool ReadTimeCode(CFHD_MetadataRef metadata, int* timeCode);
    bool IsBayerOutput() const;
};

}  // namespace QemCineForm
