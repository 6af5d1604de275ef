// The CineForm decoder wrapper over the CineForm decoder library.
#include "omek/codec/QemCineForm.h"

#include "omek/io/omek_io.h"
#include "platform/qemlog/QemLog.h"

#include <cstdio>
#include <cstring>

// Decodes CineForm samples to uncompressed frames through the CFHD library and translates its
// codes into the numbers used elsewhere in the program. Open creates the library decoder. Init
// then parses one sample, fills mMeta and picks an output pixel format; PrepareDecoding sets the
// library up for that format and stores the real output size. After that DecodeImage can run on
// each sample, since it checks the pitch against that size and relies on the flags and curve found
// by Init. The time code can also be read from a sample without an open decoder. Failures are
// logged and returned as false.
#define CINEFORM_FILE "vrel/omek/qem_cineform"

namespace QemCineForm {

namespace {

// Pixel type numbers handed to OmekIo. PixelTypeOf uses 0 for "no match", so none of these may be
// 0.
const int kPixelUyvy8 = 3;
const int kPixelBgra8 = 17;
const int kPixelRgb10 = 22;
const int kPixelV210 = 43;
const int kPixelBayer16Le = 140;
const int kPixelBayer16LeFlipped = 141;

// Raw values of TAG_DECODE_CURVE, compared in MetadataItemOf; other values map to curve 0.
const int kCurveLog90 = 0x15A01;
const int kCurveLinear = 0x40101;

// Logs at level 0, with the library's error code when there is one. It only logs; the caller
// decides whether to give up.
void Fail(const char* text, const char* function, int code = 0)
{
    QemCore::Log(0, code, "", text, CINEFORM_FILE, __LINE__, function);
}

// Logs at level 5. The code field also carries plain values, such as the Bayer format or an
// unknown curve.
void Info(const char* text, const char* function, int code = 0)
{
    QemCore::Log(5, code, "", text, CINEFORM_FILE, __LINE__, function);
}

// Copies instead of casting the pointer, because a byte buffer need not be aligned for an int32.
// The bytes are taken in host order, and the caller must have checked that at least 4 are filled.
std::int32_t ReadInt32(const unsigned char* bytes)
{
    std::int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

// Linear search, used for log text. A format missing from the table gives "Unknown", never null,
// so the result can go straight into a %s.
const char* PixelFormatName(CFHD_PixelFormat format)
{
    struct Name {
        CFHD_PixelFormat format;
        const char* name;
    };
    static const Name kNames[] = {
        {CFHD_PIXEL_FORMAT_2VUY, "CFHD_PIXEL_FORMAT_2VUY"},
        {CFHD_PIXEL_FORMAT_AB10, "CFHD_PIXEL_FORMAT_AB10"},
        {CFHD_PIXEL_FORMAT_AR10, "CFHD_PIXEL_FORMAT_AR10"},
        {CFHD_PIXEL_FORMAT_BGRA, "CFHD_PIXEL_FORMAT_BGRA"},
        {CFHD_PIXEL_FORMAT_BYR2, "CFHD_PIXEL_FORMAT_BYR2"},
        {CFHD_PIXEL_FORMAT_BYR4, "CFHD_PIXEL_FORMAT_BYR4"},
        {CFHD_PIXEL_FORMAT_BYR5, "CFHD_PIXEL_FORMAT_BYR5"},
        {CFHD_PIXEL_FORMAT_DPX0, "CFHD_PIXEL_FORMAT_DPX0"},
        {CFHD_PIXEL_FORMAT_NV12, "CFHD_PIXEL_FORMAT_NV12"},
        {CFHD_PIXEL_FORMAT_RG24, "CFHD_PIXEL_FORMAT_RG24"},
        {CFHD_PIXEL_FORMAT_RG30, "CFHD_PIXEL_FORMAT_RG30"},
        {CFHD_PIXEL_FORMAT_RG48, "CFHD_PIXEL_FORMAT_RG48"},
        {CFHD_PIXEL_FORMAT_RG64, "CFHD_PIXEL_FORMAT_RG64"},
        {CFHD_PIXEL_FORMAT_W13A, "CFHD_PIXEL_FORMAT_W13A"},
        {CFHD_PIXEL_FORMAT_WP13, "CFHD_PIXEL_FORMAT_WP13"},
        {CFHD_PIXEL_FORMAT_YU64, "CFHD_PIXEL_FORMAT_YU64"},
        {CFHD_PIXEL_FORMAT_YUY2, "CFHD_PIXEL_FORMAT_YUY2"},
        {CFHD_PIXEL_FORMAT_CT_USHORT_10_6, "CFHD_PIXEL_FORMAT_CT_USHORT_10_6"},
        {CFHD_PIXEL_FORMAT_CT_SHORT_2_14, "CFHD_PIXEL_FORMAT_CT_SHORT_2_14"},
        {CFHD_PIXEL_FORMAT_CT_SHORT, "CFHD_PIXEL_FORMAT_CT_SHORT"},
        {CFHD_PIXEL_FORMAT_CT_10BIT_2_8, "CFHD_PIXEL_FORMAT_CT_10BIT_2_8"},
        {CFHD_PIXEL_FORMAT_CT_UCHAR, "CFHD_PIXEL_FORMAT_CT_UCHAR"},
        {CFHD_PIXEL_FORMAT_B48R, "CFHD_PIXEL_FORMAT_B48R"},
        {CFHD_PIXEL_FORMAT_B64A, "CFHD_PIXEL_FORMAT_B64A"},
        {CFHD_PIXEL_FORMAT_R210, "CFHD_PIXEL_FORMAT_R210"},
        {CFHD_PIXEL_FORMAT_V210, "CFHD_PIXEL_FORMAT_V210"},
        {CFHD_PIXEL_FORMAT_YUYV, "CFHD_PIXEL_FORMAT_YUYV"},
    };
    for (const Name& n : kNames)
        if (n.format == format)
            return n.name;
    return "Unknown";
}

// Takes the library's own number, which starts at 0, not the value shifted by one that
// mMeta.mEncodedFormat holds. The table order must follow the library's numbering.
const char* EncodedFormatName(int format)
{
    static const char* const kNames[] = {"CFHD_ENCODED_FORMAT_YUV_422", "CFHD_ENCODED_FORMAT_RGB_444",
                                         "CFHD_ENCODED_FORMAT_RGBA_4444", "CFHD_ENCODED_FORMAT_BAYER",
                                         "CFHD_ENCODED_FORMAT_YUVA_4444"};
    return format >= 0 && format <= 4 ? kNames[format] : "Unknown";
}

const char* FieldTypeName(int type)
{
    static const char* const kNames[] = {"CFHD_FIELD_TYPE_UNKNOWN", "CFHD_FIELD_TYPE_PROGRESSIVE",
                                         "CFHD_FIELD_TYPE_UPPER_FIELD_FIRST", "CFHD_FIELD_TYPE_LOWER_FIELD_FIRST"};
    return type >= 0 && type <= 3 ? kNames[type] : "Unknown";
}

// Returns 0 for a format this wrapper cannot deliver, which makes Init try the next one. Adding a
// format here is enough to make Init accept it.
int PixelTypeOf(CFHD_PixelFormat format, int bayerFormat)
{
    if (format == CFHD_PIXEL_FORMAT_2VUY)
        return kPixelUyvy8;
    if (format == CFHD_PIXEL_FORMAT_BGRA)
        return kPixelBgra8;
    // BYR2 alone depends on the Bayer format of the sample: 0 gives type 141, 1 gives type 140.
    // Other values give 0, so BYR2 is passed over for such a sample.
    if (format == CFHD_PIXEL_FORMAT_BYR2)
        return bayerFormat == 0 ? kPixelBayer16LeFlipped : bayerFormat == 1 ? kPixelBayer16Le : 0;
    if (format == CFHD_PIXEL_FORMAT_R210)
        return kPixelRgb10;
    if (format == CFHD_PIXEL_FORMAT_V210)
        return kPixelV210;
    return 0;
}

// Progressive gives 1 field and order 0; upper first gives 2 and 1, lower first 2 and 2. An
// unknown type sets both outputs to 0, so they are written in every case. The pointers must not be
// null.
void FieldTypeToOmek(int type, int* fieldCount, int* fieldOrder)
{
    switch (type) {
    case CFHD_FIELD_TYPE_PROGRESSIVE: *fieldCount = 1; *fieldOrder = 0; break;
    case CFHD_FIELD_TYPE_UPPER_FIELD_FIRST: *fieldCount = 2; *fieldOrder = 1; break;
    case CFHD_FIELD_TYPE_LOWER_FIELD_FIRST: *fieldCount = 2; *fieldOrder = 2; break;
    default: *fieldCount = 0; *fieldOrder = 0; break;
    }
}

// Shifts the library's number up by one so that 0 can mean unknown: YUV 4:2:2 goes from 0 to 1,
// Bayer from 3 to 4. This is why other code compares with CFHD_ENCODED_FORMAT_BAYER + 1.
int EncodedFormatOf(int sdkFormat)
{
    return sdkFormat >= CFHD_ENCODED_FORMAT_YUV_422 && sdkFormat <= CFHD_ENCODED_FORMAT_YUVA_4444 ? sdkFormat + 1 : 0;
}

// Passes 1 to 3 through and turns the rest into 0.
int DecodeModeOf(int mode) { return mode >= 1 && mode <= 3 ? mode : 0; }

// Maps 2, 3 and 4 to 1, 2 and 3; the rest becomes 0.
int MetadataTrackOf(int kind) { return kind >= 2 && kind <= 4 ? kind - 1 : 0; }

// Gives the curve number kept in mMeta.mCurve: 1 for log 90, 7 for linear, 0 for unknown.
// DecodeImage tests for the same 1 and 7, so change both together.
int MetadataItemOf(int code) { return code == kCurveLog90 ? 1 : code == kCurveLinear ? 7 : 0; }

// Names the values of mMeta.mKind that Init and ParseSampleMetadata set; 0 falls to the general
// name.
const char* GetKindName(int kind)
{
    switch (kind) {
    case 1: return "CineForm 422";
    case 2: return "CineForm 444";
    case 3: return "CineForm RAW";
    case 4: return "CineForm 3D";
    default: return "CineForm HD";
    }
}

// Packs the time code as BCD, two digits per byte with the first group highest: "12:34:56:07"
// becomes 0x12345607. Every nibble is at most 9, so a valid result never equals the -1 that
// callers use for "none". On failure *timeCode is left as it was.
bool TimeCodeFromText(const char* text, int filled, int* timeCode)
{
    // Four groups of two digits and three separators take 11 characters; the last one read is at
    // index 10. No terminating zero is needed.
    if (!text || !timeCode || filled < 11)
        return false;
    int word = 0;
    // Groups start at 0, 3, 6 and 9. The separators at 2, 5 and 8 are not looked at, so any
    // character may stand there.
    for (int group = 0; group < 4; ++group) {
        const char tens = text[group * 3];
        const char units = text[group * 3 + 1];
        if (tens < '0' || tens > '9' || units < '0' || units > '9')
            return false;
        word = (word << 8) | ((tens - '0') << 4) | (units - '0');
    }
    *timeCode = word;
    return true;
}

Decoder::Decoder() = default;

// Closes a decoder that is still open; the result of Close is dropped here, but a failure is
// logged there.
Decoder::~Decoder() { Close(); }

// True when the sample is Bayer encoded and the chosen output is Bayer too. It needs both
// mEncodedFormat and mOmek.mPixel, so within Init it means something only after the output format
// has been picked.
bool Decoder::IsBayerOutput() const
{
    return mMeta.mEncodedFormat == CFHD_ENCODED_FORMAT_BAYER + 1 && mOmek.mPixel && OmekIo::IsBayer(mOmek.mPixel);
}

// Refuses to open twice, since overwriting mpDecoder would lose the first handle. Call Close
// before opening again.
bool Decoder::Open()
{
    static const char* const kFn = "QemCineForm::Decoder::Open";
    if (mpDecoder) {
        Fail("QemCineForm::Decoder::Open - mpDecoder", kFn);
        return false;
    }
    const CFHD_Error error = CFHD_OpenDecoder(&mpDecoder, nullptr);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::Open - CFHD_OpenDecoder() failed", kFn, error);
        // Null is the mark for "not open" that the other methods and Close test.
        mpDecoder = nullptr;
        return false;
    }
    return true;
}

// Learns everything about the clip from one sample. The steps depend on each other: the encoded
// format decides which metadata is read, the metadata gives the Bayer format, and that decides
// which output format can be used.
bool Decoder::Init(const void* sample, int size)
{
    static const char* const kFn = "QemCineForm::Decoder::Init";
    if (!mpDecoder) {
        Fail("QemCineForm::Decoder::Init - !mpDecoder", kFn);
        return false;
    }
    if (!sample) {
        Fail("QemCineForm::Decoder::Init - !pSample", kFn);
        return false;
    }
    CFHD_SampleHeader header{};
    CFHD_Error error = CFHD_ParseSampleHeader(sample, size, &header);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::Init - CFHD_ParseSampleHeader() failed", kFn, error);
        return false;
    }
    // Must be set before ParseSampleMetadata, which reads the Bayer format and the decode curve
    // only when this is 4.
    mMeta.mEncodedFormat = EncodedFormatOf(header.encodedFormat);
    // A first kind from the encoding alone: 4:2:2 gives 1, Bayer 3, the RGB and YUVA forms 2.
    // ParseSampleMetadata runs afterwards and may replace it with 4 for two video channels.
    switch (mMeta.mEncodedFormat) {
    case 1: mMeta.mKind = 1; break;
    case 4: mMeta.mKind = 3; break;
    case 2:
    case 3:
    case 5: mMeta.mKind = 2; break;
    default: mMeta.mKind = 0; break;
    }
    if (!ParseSampleMetadata(sample, size)) {
        Fail("QemCineForm::Decoder::Init - ParseSampleMetadata() failed", kFn);
        return false;
    }
    CFHD_PixelFormat formats[32] = {};
    int count = 0;
    error = CFHD_GetOutputFormats(mpDecoder, sample, size, formats, 32, &count);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::Init - CFHD_GetOutputFormats() failed", kFn, error);
        return false;
    }
    // Clears the choice of an earlier Init, so that a sample without a usable format cannot keep
    // the old one.
    mDecodeFormat = CFHD_PIXEL_FORMAT_UNKNOWN;
    mOmek.mPixel = 0;
    // Takes the first format in the library's order that PixelTypeOf can map. For a list of YUY2,
    // V210, BGRA the result is V210 with type 43, as YUY2 has no mapping.
    for (int i = 0; i < count && i < 32; ++i) {
        const int pixel = PixelTypeOf(formats[i], mBayerFormat);
        if (pixel) {
            mDecodeFormat = formats[i];
            mOmek.mPixel = pixel;
            break;
        }
    }
    if (!mOmek.mPixel) {
        Fail("QemCineForm::Decoder::Init - preferred == OmekTypeUnknown", kFn);
        return false;
    }
    // With Bayer output, a set flag 1 makes DecodeImage remove the curve. If no known curve was
    // found, curve 1 (log 90) is assumed, and flag 4 records that a curve is set. Flag 2 is
    // dropped for this output.
    if (IsBayerOutput()) {
        if ((mMeta.mFlags & 1) && mMeta.mCurve == 0) {
            mMeta.mCurve = 1;
            mMeta.mFlags |= 4;
        }
        mMeta.mFlags &= ~2;
    }
    FieldTypeToOmek(header.fieldType, &mOmek.mScan, &mOmek.mFieldOrder);
    if (header.width <= 0 || header.height <= 0) {
        Fail("QemCineForm::Decoder::Init - encoded_width <= 0 || encoded_height <= 0 ", kFn);
        return false;
    }
    // This is the encoded size; PrepareDecoding replaces it with the size the library will really
    // deliver.
    mMeta.mX = header.width;
    mMeta.mY = header.height;
    char text[256];
    std::snprintf(text, sizeof text, "encoded format: %s [%d], field type: %s [%d], width: %d, height: %d",
                  EncodedFormatName(header.encodedFormat), header.encodedFormat, FieldTypeName(header.fieldType),
                  header.fieldType, header.width, header.height);
    Info(text, kFn);
    return true;
}

bool Decoder::CopyMetadata(Metadata* out)
{
    if (!out) {
        Fail("QemCineForm::Decoder::CopyMetadata - !pMetadata", "QemCineForm::Decoder::CopyMetadata");
        return false;
    }
    *out = mMeta;
    return true;
}

// Reports the pixel type and field layout chosen by Init. Width and height come from mMeta, so
// call this after PrepareDecoding to get the size of the decoded frame; before that they are the
// encoded size.
bool Decoder::GetDecodingParameters(int* pixelType, int* scan, int* fieldOrder, int* width, int* height)
{
    if (!pixelType || !scan || !fieldOrder || !width || !height) {
        Fail("QemCineForm::Decoder::GetDecodingParameters - null argument",
             "QemCineForm::Decoder::GetDecodingParameters");
        return false;
    }
    *pixelType = mOmek.mPixel;
    *scan = mOmek.mScan;
    *fieldOrder = mOmek.mFieldOrder;
    *width = mMeta.mX;
    *height = mMeta.mY;
    return true;
}

// Copies the sample's metadata into mMeta. Each tag is optional: a missing or short one is logged,
// its field keeps its value or a default, and reading goes on. The result is false only when there
// is no sample or its metadata cannot be opened.
bool Decoder::ParseSampleMetadata(const void* sample, int size)
{
    static const char* const kFn = "QemCineForm::Decoder::ParseSampleMetadata";
    if (!sample) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - !pSample", kFn);
        return false;
    }
    CFHD_MetadataRef metadata = nullptr;
    if (!GetSampleMetadata(&metadata, sample, size)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetSampleMetadata() failed", kFn);
        return false;
    }
    // Shared by all tag reads below. GetMetadataTag refuses a tag larger than these 64 bytes, so
    // such a tag counts as missing.
    unsigned char buffer[64];
    int filled = 0;
    const bool bayer = mMeta.mEncodedFormat == CFHD_ENCODED_FORMAT_BAYER + 1;
    if (bayer) {
        if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_BAYER_FORMAT, metadata)) {
            Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_BAYER_FORMAT) failed", kFn);
            mBayerFormat = 0;
        } else if (filled < 4) {
            Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( mBayerFormat )", kFn);
            mBayerFormat = 0;
        } else {
            mBayerFormat = ReadInt32(buffer);
            Info("QemCineForm::Decoder::ParseSampleMetadata - mBayerFormat", kFn, mBayerFormat);
        }
        // Flag 4 is set whenever the tag is present, even if its value maps to curve 0.
        if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_DECODE_CURVE, metadata)) {
            Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_DECODE_CURVE) failed", kFn);
        } else if (filled < 4) {
            Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( curve )", kFn);
        } else {
            const std::int32_t curve = ReadInt32(buffer);
            mMeta.mCurve = MetadataItemOf(curve);
            mMeta.mFlags |= 4;
        }
    }
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_COLOR_MATRIX, metadata)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_COLOR_MATRIX) failed", kFn);
    } else if (filled < 48) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( matrix )", kFn);
    } else {
        float matrix[12];
        std::memcpy(matrix, buffer, sizeof matrix);
        for (int i = 0; i < 12; ++i)
            mMeta.mColorMatrix[i] = matrix[i];
    }
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_WHITE_BALANCE, metadata)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_WHITE_BALANCE) failed", kFn);
    } else if (filled < 16) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( wb )", kFn);
    } else {
        float wb[4];
        std::memcpy(wb, buffer, sizeof wb);
        for (int i = 0; i < 4; ++i)
            mMeta.mWhiteBalance[i] = wb[i];
    }
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_PROCESS_PATH, metadata)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_PROCESS_PATH) failed", kFn);
    } else if (filled < 4) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( processpath )", kFn);
    } else {
        const std::uint32_t path = static_cast<std::uint32_t>(ReadInt32(buffer));
        // Bit 0 of the path is the master switch; without it the other bits are ignored. The bits
        // are renumbered: 4 sets flag 1, 2 sets flag 2, 8 sets flag 8. So a path of 5 sets flag 1,
        // while a path of 4 sets nothing.
        if (path & 1) {
            if (path & 4)
                mMeta.mFlags |= 1;
            if (path & 2)
                mMeta.mFlags |= 2;
            if (path & 8)
                mMeta.mFlags |= 8;
        }
    }
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_LOOK_FILE, metadata)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_LOOK_FILE) failed", kFn);
    } else if (filled >= static_cast<int>(sizeof mMeta.mLook)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled >= sizeof( look )", kFn);
    } else {
        std::memcpy(mMeta.mLook, buffer, static_cast<size_t>(filled));
        mMeta.mLook[filled] = 0;
    }
    // The checksum is only checked for presence and size; its value is not stored.
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_LOOK_CRC, metadata))
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_LOOK_CRC) failed", kFn);
    else if (filled < 4)
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( look_crc )", kFn);
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_VIDEO_CHANNELS, metadata)) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_VIDEO_CHANNELS) failed", kFn);
    } else if (filled < 4) {
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( video_channels )", kFn);
    } else {
        mMeta.mVideoChannels = ReadInt32(buffer);
        // Two video channels mean a 3D clip, whatever kind Init derived from the encoding.
        if (mMeta.mVideoChannels == 2)
            mMeta.mKind = 4;
    }
    if (!GetMetadataTag(buffer, &filled, sizeof buffer, TAG_CHANNEL_FLIP, metadata))
        Fail("QemCineForm::Decoder::ParseSampleMetadata - GetMetadataTag(TAG_CHANNEL_FLIP) failed", kFn);
    else if (filled < 4)
        Fail("QemCineForm::Decoder::ParseSampleMetadata - filled < sizeof( channel_flip )", kFn);
    else
        mMeta.mChannelFlip = ReadInt32(buffer);
    // A failed release is logged but does not spoil the result, as the values are already copied.
    if (!ReleaseSampleMetadata(&metadata))
        Fail("QemCineForm::Decoder::ParseSampleMetadata - ReleaseSampleMetadata() failed", kFn);
    return true;
}

// Opens a metadata handle and binds it to the sample. After true the caller owns the handle and
// must pass it to ReleaseSampleMetadata.
bool Decoder::GetSampleMetadata(CFHD_MetadataRef* metadata, const void* sample, int size)
{
    static const char* const kFn = "QemCineForm::Decoder::GetSampleMetadata";
    if (!metadata) {
        Fail("QemCineForm::Decoder::GetSampleMetadata - !ppMetadata", kFn);
        return false;
    }
    if (!sample) {
        Fail("QemCineForm::Decoder::GetSampleMetadata - !pSample", kFn);
        return false;
    }
    CFHD_Error error = CFHD_OpenMetadata(metadata);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::GetSampleMetadata - CFHD_OpenMetadata() failed", kFn, error);
        *metadata = nullptr;
        return false;
    }
    error = CFHD_InitSampleMetadata(*metadata, 0, sample, size);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::GetSampleMetadata - CFHD_InitSampleMetadata() failed", kFn, error);
        // The handle is already open here, so it is closed before returning; the caller must
        // release nothing after false.
        ReleaseSampleMetadata(metadata);
        return false;
    }
    return true;
}

// Closes the handle and sets the caller's pointer to null, even when the library reports an error,
// so the same handle cannot be closed twice. A null handle counts as a failure.
bool Decoder::ReleaseSampleMetadata(CFHD_MetadataRef* metadata)
{
    static const char* const kFn = "QemCineForm::Decoder::ReleaseSampleMetadata";
    if (!metadata || !*metadata) {
        Fail("QemCineForm::Decoder::ReleaseSampleMetadata - !ppMetadata || !*ppMetadata", kFn);
        return false;
    }
    const CFHD_Error error = CFHD_CloseMetadata(*metadata);
    *metadata = nullptr;
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::ReleaseSampleMetadata - CFHD_CloseMetadata() failed", kFn, error);
        return false;
    }
    return true;
}

// Copies the value of one tag into the caller's buffer. True means the tag was found and fits, not
// that it has the expected length: a shorter value passes, so callers must compare *filled with
// the size they need.
bool Decoder::GetMetadataTag(void* out, int* filled, int capacity, CFHD_MetadataTag tag, CFHD_MetadataRef metadata)
{
    static const char* const kFn = "QemCineForm::Decoder::GetMetadataTag";
    if (!out || !filled) {
        Fail("QemCineForm::Decoder::GetMetadataTag - !pOut", kFn);
        return false;
    }
    *filled = 0;
    if (!metadata) {
        Fail("QemCineForm::Decoder::GetMetadataTag - !pMetadata", kFn);
        return false;
    }
    CFHD_MetadataType type = 0;
    void* data = nullptr;
    int size = 0;
    const CFHD_Error error = CFHD_FindMetadata(metadata, tag, &type, &data, &size);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::GetMetadataTag - CFHD_FindMetadata() failed", kFn, error);
        return false;
    }
    if (!data) {
        Fail("QemCineForm::Decoder::GetMetadataTag - !p_data", kFn);
        return false;
    }
    // A value that is too large is refused whole, not cut short. For the 12-byte text in
    // ReadTimeCode, a tag of 13 bytes fails here.
    if (size < 0 || size > capacity) {
        Fail("QemCineForm::Decoder::GetMetadataTag - size > allocated", kFn);
        return false;
    }
    std::memcpy(out, data, static_cast<size_t>(size));
    *filled = size;
    return true;
}

// Must follow a successful Init, which sets mDecodeFormat, and come before DecodeImage. Offsets
// and flags are not supported and must be 0.
bool Decoder::PrepareDecoding(const void* sample, int size, int resolution, int x, int y, int flags)
{
    static const char* const kFn = "QemCineForm::Decoder::PrepareDecoding";
    if (!mpDecoder) {
        Fail("QemCineForm::Decoder::PrepareDecoding - !mpDecoder", kFn);
        return false;
    }
    if (!sample) {
        Fail("QemCineForm::Decoder::PrepareDecoding - !pSample", kFn);
        return false;
    }
    if (x != 0 || y != 0) {
        Fail("QemCineForm::Decoder::PrepareDecoding - x != 0 || y != 0", kFn);
        return false;
    }
    // Bayer output is accepted at full resolution only.
    if (resolution != CFHD_DECODED_RESOLUTION_FULL && mOmek.mPixel && OmekIo::IsBayer(mOmek.mPixel)) {
        Fail("QemCineForm::Decoder::PrepareDecoding - resolution != DecodeResolutionDefault && "
             "OmekIo::IsBayer( mOmek.mPixel )",
             kFn);
        return false;
    }
    if (flags != 0) {
        Fail("QemCineForm::Decoder::PrepareDecoding - flags != 0", kFn);
        return false;
    }
    if (mDecodeFormat == CFHD_PIXEL_FORMAT_UNKNOWN) {
        Fail("QemCineForm::Decoder::PrepareDecoding - mDecodeFormat == CFHD_PIXEL_FORMAT_UNKNOWN", kFn);
        return false;
    }
    char text[256];
    std::snprintf(text, sizeof text, "decoder output set to %s [omek: %s]", PixelFormatName(mDecodeFormat),
                  OmekIo::GetPixelName(mOmek.mPixel));
    Info(text, kFn);
    // A resolution outside full to quarter is passed on as unknown, leaving it to the library to
    // accept or refuse it.
    const int decoded = resolution >= CFHD_DECODED_RESOLUTION_FULL && resolution <= CFHD_DECODED_RESOLUTION_QUARTER
                            ? resolution
                            : CFHD_DECODED_RESOLUTION_UNKNOWN;
    int width = 0;
    int height = 0;
    CFHD_PixelFormat actual = CFHD_PIXEL_FORMAT_UNKNOWN;
    // Zero for width and height asks for no particular output size; the library reports the one it
    // will use.
    const CFHD_Error error =
        CFHD_PrepareToDecode(mpDecoder, 0, 0, mDecodeFormat, decoded, 0, sample, size, &width, &height, &actual);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::PrepareDecoding - CFHD_PrepareToDecode() failed", kFn, error);
        return false;
    }
    // Another format would no longer match mOmek.mPixel, from which DecodeImage derives the line
    // pitch.
    if (actual != mDecodeFormat) {
        Fail("QemCineForm::Decoder::PrepareDecoding - actual_format != mDecodeFormat", kFn);
        return false;
    }
    // From here on mMeta holds the decoded size, which DecodeImage uses for its pitch check and
    // for the number of rows and values in the curve loop.
    mMeta.mX = width;
    mMeta.mY = height;
    return true;
}

// Decodes one sample into the caller's buffer, which must hold mMeta.mY lines of pitch bytes. The
// time code is a by-product: timeCode may be null, and a sample without one still decodes, leaving
// -1.
bool Decoder::DecodeImage(const void* sample, int size, std::uint16_t* destination, int pitch, int* timeCode)
{
    static const char* const kFn = "QemCineForm::Decoder::DecodeImage";
    // Set before the checks, so that an early return also reports "no time code".
    if (timeCode)
        *timeCode = -1;
    if (!mpDecoder) {
        Fail("QemCineForm::Decoder::DecodeImage - !mpDecoder", kFn);
        return false;
    }
    if (!sample) {
        Fail("QemCineForm::Decoder::DecodeImage - !pSample", kFn);
        return false;
    }
    if (!destination) {
        Fail("QemCineForm::Decoder::DecodeImage - !pDestination", kFn);
        return false;
    }
    // The pitch must match exactly, so padded lines are refused. It depends on mX, so a change of
    // resolution in PrepareDecoding also changes the pitch expected here.
    if (pitch <= 0 || pitch != OmekIo::GetLinePitch(mOmek.mPixel, mMeta.mX)) {
        Fail("QemCineForm::Decoder::DecodeImage - pitch <= 0 || pitch != OmekIo::GetLinePitch( mOmek.mPixel, "
             "mMeta.mX )",
             kFn);
        return false;
    }
    CFHD_MetadataRef metadata = nullptr;
    if (!GetSampleMetadata(&metadata, sample, size)) {
        Fail("QemCineForm::Decoder::DecodeImage - GetSampleMetadata() failed", kFn);
        return false;
    }
    int code = -1;
    if (!ReadTimeCode(metadata, &code))
        Fail("QemCineForm::Decoder::DecodeImage - GetTimeCode() failed", kFn);
    else if (timeCode)
        *timeCode = code;
    // 0 leaves the library's channel choice alone. Otherwise the choice is set on the decoder
    // before the sample is decoded; values other than 1 to 3 are sent as 0. A failure is logged
    // and decoding goes on.
    if (mChannelsActive != 0) {
        std::uint32_t active = mChannelsActive >= 1 && mChannelsActive <= 3 ? mChannelsActive : 0;
        const CFHD_Error error = CFHD_SetActiveMetadata(mpDecoder, metadata, TAG_CHANNELS_ACTIVE,
                                                        METADATATYPE_UINT32, &active, sizeof active);
        if (error != CFHD_ERROR_OKAY)
            Fail("QemCineForm::Decoder::DecodeImage - CFHD_SetActiveMetadata(TAG_CHANNELS_ACTIVE) failed", kFn,
                 error);
    }
    ReleaseSampleMetadata(&metadata);
    const CFHD_Error error = CFHD_DecodeSample(mpDecoder, sample, size, destination, pitch);
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::DecodeImage - CFHD_DecodeSample() failed", kFn, error);
        return false;
    }
    // Removes the recording curve in place, for Bayer output whose process path set flag 1.
    if (IsBayerOutput() && (mMeta.mFlags & 1)) {
        if (mMeta.mCurve == 1) {
            const std::uint16_t* table = Lut::Log90ToLin();
            if (!table) {
                Info("QemCineForm::Decoder::DecodeImage - Lut::Log90ToLin() failed", kFn);
            } else {
                // BYR2 lines hold mX 16-bit values each.
                for (int row = 0; row < mMeta.mY; ++row) {
                    // The pitch counts bytes, so the row offset is added to a char pointer. With a
                    // pitch of 3840, row 2 starts 7680 bytes in, which is value 3840 of the
                    // buffer.
                    std::uint16_t* line =
                        reinterpret_cast<std::uint16_t*>(reinterpret_cast<char*>(destination) +
                                                         static_cast<std::ptrdiff_t>(row) * pitch);
                    // Each value is itself the index into the table, so the table needs an entry
                    // for every 16-bit value, 65536 in all.
                    for (int i = 0; i < mMeta.mX; ++i)
                        line[i] = table[line[i]];
                }
            }
        } else if (mMeta.mCurve != 7) {
            Info("QemCineForm::Decoder::DecodeImage - unknown decode curve encountered. No curve removed.", kFn,
                 mMeta.mCurve);
        }
    }
    return true;
}

// Reads the time code from an open handle and leaves that handle open for its caller. *timeCode is
// -1 after each failure; the pointer itself must not be null.
bool Decoder::ReadTimeCode(CFHD_MetadataRef metadata, int* timeCode)
{
    // Logs under the name GetTimeCode, so failures met during DecodeImage appear under that name
    // too.
    static const char* const kFn = "QemCineForm::Decoder::GetTimeCode";
    *timeCode = -1;
    if (!metadata) {
        Fail("QemCineForm::Decoder::GetTimeCode - !pMetadata", kFn);
        return false;
    }
    char text[12] = {};
    int filled = 0;
    if (!GetMetadataTag(text, &filled, sizeof text, TAG_TIMECODE, metadata)) {
        Fail("QemCineForm::Decoder::GetTimeCode - GetMetadataTag(TAG_TIMECODE) failed", kFn);
        return false;
    }
    if (filled < 11) {
        Fail("QemCineForm::Decoder::GetTimeCode - filled < 11", kFn);
        return false;
    }
    if (!TimeCodeFromText(text, filled, timeCode)) {
        Fail("QemCineForm::Decoder::GetTimeCode - GetTimeCode() failed", kFn);
        *timeCode = -1;
        return false;
    }
    return true;
}

// Opens the metadata for itself and does not use mpDecoder, so it works before Open and after
// Close. With a null timeCode it only tells whether the sample has a valid one.
bool Decoder::GetTimeCode(const void* sample, int size, int* timeCode)
{
    static const char* const kFn = "QemCineForm::Decoder::GetTimeCode";
    int code = -1;
    if (timeCode)
        *timeCode = -1;
    if (!sample) {
        Fail("QemCineForm::Decoder::GetTimeCode - !pSample", kFn);
        return false;
    }
    CFHD_MetadataRef metadata = nullptr;
    if (!GetSampleMetadata(&metadata, sample, size)) {
        Fail("QemCineForm::Decoder::GetTimeCode - GetSampleMetadata() failed", kFn);
        return false;
    }
    const bool ok = ReadTimeCode(metadata, &code);
    // Released before the result is looked at, so the handle is closed on success and failure
    // alike.
    ReleaseSampleMetadata(&metadata);
    if (ok && timeCode)
        *timeCode = code;
    return ok;
}

// May be called again at any time; with nothing open it returns true.
bool Decoder::Close()
{
    if (!mpDecoder)
        return true;
    const CFHD_Error error = CFHD_CloseDecoder(mpDecoder);
    // Cleared even if closing failed, so that the destructor does not close the same handle again
    // and Open can be used afterwards.
    mpDecoder = nullptr;
    if (error != CFHD_ERROR_OKAY) {
        Fail("QemCineForm::Decoder::Close - CFHD_CloseDecoder() failed", "QemCineForm::Decoder::Close", error);
        return false;
    }
    return true;
}

}  // namespace QemCineForm
