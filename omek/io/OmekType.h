// The media library's pixel types: one value per stored pixel layout, 1 to
// 206, with 0 for "not decided". The facts of each type (name, bit depths,
// sampling, line pitch, codec family) are static members of OmekIo.
#pragma once

enum OmekType : int {
    OmekTypeUnknown = 0,
    OmekTypeYuv8 = 3,
    OmekTypeRgb8 = 10,
    OmekTypeRgba8 = 11,
    OmekTypeRgb16Be = 26,
    OmekTypeDpxYuv10Le = 43,
    OmekTypeGfl = 50,  // an image file read through the GFL library, whole
    OmekTypeXDCamIMX50 = 122,
    OmekTypeXDCamHD422 = 126,
    OmekTypeDVCPro25 = 129,
    OmekTypeDpxStwoArriMono12LePackedBayer = 159,
    OmekTypeXDCamEX35 = 166,
    OmekTypeXDCamEX25 = 167,
    OmekTypeGxfMpeg2_12 = 170,
    OmekTypeH264VESConstrainedBaseline = 190,
    OmekTypeMpeg422_Intra100 = 204,
};

// The highest defined pixel type.
constexpr int OmekTypeLast = 206;

// Field structure of a clip's frames (mFields).
enum OmekFields : int {
    OmekFieldsUnknown = 0,
    OmekFieldsProgressive = 1,
    OmekFieldsInterlaced = 2,
};

namespace Omek {
// Kind of essence a clip carries (option "essence"); a bit mask.
enum EssenceType : int {
    EssenceTypeUnknown = 0,
    EssenceTypeVideo = 1,
    EssenceTypeAudio = 2,
    EssenceTypeMetadata = 4,
};
}  // namespace Omek
