// The CineForm decoder library: one decoder per handle, sample headers,
// output formats, decoding into a caller's buffer and per-sample metadata.
// Every call returns CFHD_ERROR_OKAY (0) on success, an error code otherwise.
//
// This layer decodes with FFmpeg's CineForm HD decoder. FFmpeg exposes none
// of the metadata a CineForm sample may carry, so a metadata search finds no
// tag (CFHD_ERROR_METADATA_END) and CFHD_SetActiveMetadata is refused.
#pragma once

#include <cstdint>

extern "C" {

typedef int CFHD_Error;
// The enum has no name: functions return its values as the plain int CFHD_Error, and since success
// is 0 a result can be tested directly as a condition.
enum {
    CFHD_ERROR_OKAY = 0,
    CFHD_ERROR_INVALID_ARGUMENT = 1,
    CFHD_ERROR_OUTOFMEMORY = 2,
    CFHD_ERROR_BADFORMAT = 3,
    CFHD_ERROR_BADSCALING = 4,
    CFHD_ERROR_BADSAMPLE = 5,
    CFHD_ERROR_INTERNAL = 6,
    CFHD_ERROR_METADATA_CLASS = 7,
    CFHD_ERROR_METADATA_UNDEFINED = 8,
    CFHD_ERROR_METADATA_END = 9,
    CFHD_ERROR_UNEXPECTED = 10,
};

// Packs four characters with the first in the top byte, so '2', 'v', 'u', 'y' gives 0x32767579. On
// a little-endian machine the integer lies in memory with its characters reversed, so a code
// stored in character order must be byte-swapped before it is compared with these constants.
#define CFHD_FOURCC(a, b, c, d) \
    ((std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d))

typedef std::uint32_t CFHD_PixelFormat;
// No code built from four printable characters can be 0, which leaves 0 free to mean no format.
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_UNKNOWN = 0;
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_2VUY = CFHD_FOURCC('2', 'v', 'u', 'y');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_YUY2 = CFHD_FOURCC('Y', 'U', 'Y', '2');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_YUYV = CFHD_FOURCC('y', 'u', 'y', 'v');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_BGRA = CFHD_FOURCC('B', 'G', 'R', 'A');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_RG24 = CFHD_FOURCC('R', 'G', '2', '4');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_RG48 = CFHD_FOURCC('R', 'G', '4', '8');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_RG64 = CFHD_FOURCC('R', 'G', '6', '4');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_RG30 = CFHD_FOURCC('R', 'G', '3', '0');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_AR10 = CFHD_FOURCC('A', 'R', '1', '0');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_AB10 = CFHD_FOURCC('A', 'B', '1', '0');
// Case counts in these codes and need not follow the constant's name: this one is lower-case
// 'r210', 0x72323130, while 'R210' would be 0x52323130 and equal no format here.
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_R210 = CFHD_FOURCC('r', '2', '1', '0');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_DPX0 = CFHD_FOURCC('D', 'P', 'X', '0');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_V210 = CFHD_FOURCC('v', '2', '1', '0');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_YU64 = CFHD_FOURCC('Y', 'U', '6', '4');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_NV12 = CFHD_FOURCC('N', 'V', '1', '2');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_B48R = CFHD_FOURCC('b', '4', '8', 'r');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_B64A = CFHD_FOURCC('b', '6', '4', 'a');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_W13A = CFHD_FOURCC('W', '1', '3', 'A');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_WP13 = CFHD_FOURCC('W', 'P', '1', '3');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_BYR2 = CFHD_FOURCC('B', 'Y', 'R', '2');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_BYR4 = CFHD_FOURCC('B', 'Y', 'R', '4');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_BYR5 = CFHD_FOURCC('B', 'Y', 'R', '5');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_CT_UCHAR = CFHD_FOURCC('a', 'v', 'u', '8');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_CT_SHORT = CFHD_FOURCC('a', 'v', '1', '6');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_CT_10BIT_2_8 = CFHD_FOURCC('a', 'v', '2', '8');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_CT_SHORT_2_14 = CFHD_FOURCC('a', '2', '1', '4');
const CFHD_PixelFormat CFHD_PIXEL_FORMAT_CT_USHORT_10_6 = CFHD_FOURCC('a', '1', '0', '6');

// Encoded formats (the header's encodedFormat).
enum {
    // 0 is a real format here, unlike in the field types and resolutions, so a zeroed header reads
    // as YUV 4:2:2 and cannot be told from a filled one by this field.
    CFHD_ENCODED_FORMAT_YUV_422 = 0,
    CFHD_ENCODED_FORMAT_RGB_444 = 1,
    CFHD_ENCODED_FORMAT_RGBA_4444 = 2,
    CFHD_ENCODED_FORMAT_BAYER = 3,
    CFHD_ENCODED_FORMAT_YUVA_4444 = 4,
};

// Field types (the header's fieldType).
enum {
    CFHD_FIELD_TYPE_UNKNOWN = 0,
    CFHD_FIELD_TYPE_PROGRESSIVE = 1,
    CFHD_FIELD_TYPE_UPPER_FIELD_FIRST = 2,
    CFHD_FIELD_TYPE_LOWER_FIELD_FIRST = 3,
};

// Decoded resolutions.
enum {
    // These are codes, not divisors: a quarter is 3, so a 1920-wide frame at that setting must not
    // be computed as 1920 / 3.
    CFHD_DECODED_RESOLUTION_UNKNOWN = 0,
    CFHD_DECODED_RESOLUTION_FULL = 1,
    CFHD_DECODED_RESOLUTION_HALF = 2,
    CFHD_DECODED_RESOLUTION_QUARTER = 3,
};

struct CFHD_SampleHeader {
    int encodedFormat;
    int fieldType;
    int width;
    int height;
};

// Tags and pixel formats are both plain 32-bit integers packed by the same macro, so the compiler
// does not notice one passed in place of the other.
typedef std::uint32_t CFHD_MetadataTag;
const CFHD_MetadataTag TAG_BAYER_FORMAT = CFHD_FOURCC('B', 'F', 'M', 'T');
const CFHD_MetadataTag TAG_DECODE_CURVE = CFHD_FOURCC('D', 'C', 'R', 'V');
const CFHD_MetadataTag TAG_COLOR_MATRIX = CFHD_FOURCC('C', 'O', 'L', 'M');
const CFHD_MetadataTag TAG_WHITE_BALANCE = CFHD_FOURCC('W', 'B', 'A', 'L');
const CFHD_MetadataTag TAG_PROCESS_PATH = CFHD_FOURCC('P', 'R', 'C', 'S');
const CFHD_MetadataTag TAG_LOOK_FILE = CFHD_FOURCC('L', 'O', 'O', 'K');
const CFHD_MetadataTag TAG_LOOK_CRC = CFHD_FOURCC('L', 'C', 'R', 'C');
const CFHD_MetadataTag TAG_VIDEO_CHANNELS = CFHD_FOURCC('V', 'C', 'H', 'N');
const CFHD_MetadataTag TAG_CHANNEL_FLIP = CFHD_FOURCC('C', 'H', 'F', 'P');
const CFHD_MetadataTag TAG_CHANNELS_ACTIVE = CFHD_FOURCC('C', 'A', 'C', 'T');
const CFHD_MetadataTag TAG_TIMECODE = CFHD_FOURCC('T', 'I', 'M', 'C');

typedef int CFHD_MetadataType;
const CFHD_MetadataType METADATATYPE_UINT32 = 2;

// Both handles are pointers to structs left undefined here, so callers can hold and pass them but
// not look inside. The two struct types differ, so the compiler rejects a metadata handle where a
// decoder is expected.
typedef struct CFHD_DecoderObject* CFHD_DecoderRef;
typedef struct CFHD_MetadataObject* CFHD_MetadataRef;

CFHD_Error CFHD_OpenDecoder(CFHD_DecoderRef* decoder, void* allocator);
CFHD_Error CFHD_CloseDecoder(CFHD_DecoderRef decoder);
// Takes no decoder handle, so a sample can be examined before any decoder is opened.
CFHD_Error CFHD_ParseSampleHeader(const void* sample, int size, CFHD_SampleHeader* header);
CFHD_Error CFHD_GetOutputFormats(CFHD_DecoderRef decoder, const void* sample, int size, CFHD_PixelFormat* list,
                                 int capacity, int* count);
// The size and format asked for and those reported back are separate parameters; the output buffer
// has to be laid out from the actual values, not from the request.
CFHD_Error CFHD_PrepareToDecode(CFHD_DecoderRef decoder, int outputWidth, int outputHeight,
                                CFHD_PixelFormat format, int resolution, int flags, const void* sample, int size,
                                int* actualWidth, int* actualHeight, CFHD_PixelFormat* actualFormat);
// Receives a pitch but no buffer size, so providing enough room is the caller's duty: 1920x1080
// BGRA at a pitch of 7680 bytes takes 7680 * 1080 = 8294400 bytes.
CFHD_Error CFHD_DecodeSample(CFHD_DecoderRef decoder, const void* sample, int size, void* output, int pitch);

CFHD_Error CFHD_OpenMetadata(CFHD_MetadataRef* metadata);
CFHD_Error CFHD_InitSampleMetadata(CFHD_MetadataRef metadata, int track, const void* sample, int size);
CFHD_Error CFHD_FindMetadata(CFHD_MetadataRef metadata, CFHD_MetadataTag tag, CFHD_MetadataType* type,
                             void** data, int* size);
CFHD_Error CFHD_SetActiveMetadata(CFHD_DecoderRef decoder, CFHD_MetadataRef metadata, CFHD_MetadataTag tag,
                                  CFHD_MetadataType type, void* data, int size);
CFHD_Error CFHD_CloseMetadata(CFHD_MetadataRef metadata);

}  // extern "C"
