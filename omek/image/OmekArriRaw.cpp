/*
 * Reads ARRIRAW pictures in two stages. AnalyzeHeader takes geometry, pixel type, sizes and colour
 * matrices from the header and publishes them as properties; GetFrame relies on those members and
 * delivers a 16-bit mosaic, a picture decoded by the SDK or the encoded file bytes. The
 * configuration fills a table of settings per camera type, shared by all objects under one lock.
 * Publish copies the LUT path out of that table, so configuration read after a header was analysed
 * does not reach its properties.
 */
#include "omek/image/OmekArriRaw.h"

#include "omek/image/OmekImageLog.h"
#include "omek/pixel/OmekBayer.h"
#include "omek/pixel/OmekParallel.h"
#include "platform/sdk/arriraw/ArriRawSdk.h"
#include "qemcore/OmekOption.h"
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#define ARRI_ERROR(text) OMEK_IMAGE_ERROR(OMEK_ARRIRAW_SOURCE, text)

namespace {

struct CameraSettings {
    std::string lutPath;
    Matrix temperatureMatrix;
};

std::mutex gSettingsLock;
// Slot 0 is never handed out: the configuration keys write slots 1 and 2, and the lookups accept
// no other type.
CameraSettings gSettings[3];  // indexed by camera type 1 and 2

// One lock for the whole process. GetFrame holds it just around the decoder's setup, so setups run
// one at a time while reading and decoding of several frames may overlap.
std::mutex& SetupLock()
{
    static std::mutex lock;
    return lock;
}

void TraceError(const ArriRaw::ErrorValue& e, const char* where)
{
    GlobalOmekLog.Logf(OmekLogTrace, e.getErrorCode(), OMEK_ARRIRAW_SOURCE "%s - error %d: %s", where,
                       e.getErrorCode(), e.getMsg());
}

// The kit's demosaicing: the media library's Bayer import of a green/red
// over blue/green mosaic.
bool Demosaic(std::uint16_t* rgba, const std::uint16_t* mosaic, int width, int height, int mode)
{
    // Output has four 16-bit channels, 8 bytes per pixel, and input 2 bytes. The sizes are
    // computed in 64 bits because the importer takes int: 16384 x 16384 gives 2147483648, one more
    // than INT32_MAX, and is refused. The input is a quarter of the output, so it needs no check
    // of its own.
    const std::int64_t outSize = static_cast<std::int64_t>(width) * height * 8;
    const std::int64_t inSize = static_cast<std::int64_t>(width) * height * 2;
    if (outSize > INT32_MAX)
        return false;
    return OmekBayer::ImportBayer16Le(reinterpret_cast<char*>(rgba), static_cast<int>(outSize),
                                      reinterpret_cast<const char*>(mosaic), static_cast<int>(inSize), width * 2,
                                      width, height, false, 1, mode == 0 ? 3 : 1, nullptr, 1, 1, 1, 0);
}

Matrix FromColorMatrix(const ArriRaw::ColorMatrix& c)
{
    return Matrix(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], c.m[6], c.m[7], c.m[8], 0, 0, 0);
}

Matrix Diagonal(double r, double g, double b)
{
    return Matrix(r, 0, 0, 0, g, 0, 0, 0, b, 0, 0, 0);
}

Matrix Offsets(double o)
{
    return Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1, o, o, o);
}

double Limit4(double v)
{
    // The order of the arguments matters for NaN: max(0.0, NaN) returns its first argument, so NaN
    // ends as 0. Infinity ends as 4.
    return std::min(4.0, std::max(0.0, v));
}

// The ALEXA colour-processing matrices (colour C, white balance W, colour
// space S) from the settings and a white-balance vector.
bool ColorProcessing(const ArriRaw::ArriRawDecoderSettings& s, const double wb[3], Matrix& c, Matrix& w, Matrix& sp)
{
    c = w = sp = Matrix();
    const double t = s.getCorrelatedColorTemperature();
    ArriRaw::ColorMatrix m1, ml, s0;
    double r = 1, g = 1, b = 1;
    // Each step runs only if those before it succeeded, so the error traced below is the first
    // one.
    ArriRaw::ErrorValue e = s.calcColorMatrixV1(m1, t, 2, s.getColorSpace());
    if (!e.isError())
        e = s.calcLogCMatrixV3(ml, t, s.getNDFilter());
    if (!e.isError())
        e = s.calcWhiteBalanceGainFactors(t, s.getGreenMagentaTint(), r, g, b);
    if (!e.isError())
        e = s.getColorSpaceMatrixV3(s0, s.getColorSpace());
    if (e.isError()) {
        TraceError(e, "OmekArriRaw::GetColorProcessingMatrix");
        return false;
    }
    // Channel gains multiply: a vector of 1 and a gain of 1.6 give 1.6, while 2 and 2.5 would give
    // 5 and are limited to 4.
    w = MatrixMultiply(Diagonal(wb[0], wb[1], wb[2]), Diagonal(r, g, b));
    for (int k = 0; k < 3; ++k)
        w.m[k][k] = Limit4(w.m[k][k]);
    // N takes 256 (on the 16-bit scale) off each channel and P adds it back. The matrices between
    // them thus work relative to that level, and an input of exactly 256 in all channels comes out
    // as 256.
    const Matrix P = Offsets(256.0 / 65535), N = Offsets(-256.0 / 65535);
    const Matrix M1 = FromColorMatrix(m1), ML = FromColorMatrix(ml), S0 = FromColorMatrix(s0);
    const int cs = s.getColorSpace();
    // A·B applies A first (MatrixMultiply).
    if (s.getProcessingSettingsVersion() >= 3) {
        // N followed by P cancels out, so this colour space leaves the values as they are.
        if (cs == 1)
            c = MatrixMultiply(N, P);
        else if (cs == 5)
            c = MatrixMultiply(MatrixMultiply(N, ML), P);
        else if (cs == 0 || cs == 2 || cs == 4) {
            // These spaces share the matrix of space 5 and in addition hand out S0 in sp. For
            // every other space, and for all older versions, sp keeps its default.
            c = MatrixMultiply(MatrixMultiply(N, ML), P);
            sp = S0;
        }
    } else {
        const Matrix F(0.875905, 0.12207, 0.002025, 0.035332, 0.964542, 0.000126, 0.016382, 0.063767, 0.919851, 0,
                       0, 0);
        // White balance comes before the colour matrix M1, and F after it. Matrix products do not
        // commute, so this order has to stay.
        if (cs == 0)
            c = MatrixMultiply(MatrixMultiply(MatrixMultiply(N, w), M1), P);
        else if (cs == 2)
            c = MatrixMultiply(MatrixMultiply(MatrixMultiply(MatrixMultiply(N, w), M1), F), P);
        else if (cs == 1 || cs == 4 || cs == 5)
            c = MatrixMultiply(MatrixMultiply(N, w), P);
    }
    return true;
}

// The D20/D21 colour matrix.
bool ColorProcessingD21(const ArriRaw::ArriRawDecoderSettings& settings, const double wb[3], Matrix& c)
{
    // Works on a copy, because the camera type is changed for the calculation and the caller goes
    // on using its own settings.
    ArriRaw::ArriRawDecoderSettings s = settings;
    s.setCameraType(1);
    const int cs = s.getColorSpace();
    const double t = s.getCorrelatedColorTemperature();
    Matrix m;
    // The unsigned comparison sends negative values past this branch: -1 becomes 0xFFFFFFFF,
    // matches none of the constants below either and leaves m at its default.
    if (static_cast<unsigned>(cs) < 0x8000000u) {
        ArriRaw::ColorMatrix cm;
        const ArriRaw::ErrorValue e = s.calcColorMatrixV1(cm, static_cast<int>(t), 1, cs);
        if (e.isError()) {
            TraceError(e, "OmekArriRaw::GetColorProcessingMatrixD21");
            return false;
        }
        m = FromColorMatrix(cm);
    } else if (cs == 0x8000000) {
        // The four fixed matrices are the identity plus 1, 2, 3 and 4 times the same difference.
        // The first entry shows it: 1.227878, 1.455755, 1.683633 and 1.91151 exceed 1 by about
        // 0.2279 times the step.
        m = Matrix(1.227878, -0.2437041, 0.01582651, -0.06664098, 1.163222, -0.09658106, -0.06933395, -0.1775127,
                   1.246847, 0, 0, 0);
    } else if (cs == 0x10000000) {
        m = Matrix(1.455755, -0.4874081, 0.03165303, -0.133282, 1.326444, -0.1931621, -0.1386679, -0.3550254,
                   1.493693, 0, 0, 0);
    } else if (cs == 0x20000000) {
        m = Matrix(1.683633, -0.7311122, 0.04747954, -0.1999229, 1.489666, -0.2897432, -0.2080019, -0.532538,
                   1.74054, 0, 0, 0);
    } else if (cs == 0x40000000) {
        m = Matrix(1.91151, -0.9748163, 0.06330606, -0.2665639, 1.652888, -0.3863243, -0.2773358, -0.7100507,
                   1.987387, 0, 0, 0);
    }
    double r = 1, g = 1, b = 1, br = 1, bg = 1, bb = 1;
    const ArriRaw::ErrorValue e = s.calcWhiteBalanceGainFactors(t, s.getGreenMagentaTint(), r, g, b);
    if (e.isError()) {
        TraceError(e, "OmekArriRaw::GetColorProcessingMatrixD21");
        return false;
    }
    s.getBurntInWhiteBalance(br, bg, bb);
    // The gains are divided by the white balance already burnt into the data, so that share is not
    // applied twice: a gain of 1.5 with 1.5 burnt in leaves 1. The limit is applied after the
    // division, to the final factor.
    Matrix w = MatrixMultiply(Diagonal(wb[0], wb[1], wb[2]), Diagonal(r / br, g / bg, b / bb));
    for (int k = 0; k < 3; ++k)
        w.m[k][k] = Limit4(w.m[k][k]);
    // White balance first, then colour. Space 1 takes the white balance alone, and a space not
    // listed leaves c as the caller passed it.
    if (cs == 0 || cs == 2 || cs == 0x8000000 || cs == 0x10000000 || cs == 0x20000000 || cs == 0x40000000)
        c = MatrixMultiply(w, m);
    else if (cs == 1)
        c = w;
    return true;
}

}  // namespace

OmekArriRaw::OmekArriRaw()
{
    mHasVideo = true;
    mHasAudio = false;
    mIsContainer = false;
    mIsVirtual = false;
    // AnalyzeHeader refuses shorter buffers. 4096 bytes cover every fixed offset it reads, the
    // last being the reel name at 1272 to 1279.
    mExpectedHeaderSize = 4096;
    // Registered on each construction, so it is in place before an object can decode; a repeat
    // just sets the same function again.
    ArriRaw::SetDemosaicer(&Demosaic);
}

OmekArriRaw::~OmekArriRaw() = default;

// Returns false in every case, so that a caller can record the kind of error and leave in one
// statement.
bool OmekArriRaw::Fail(int kind)
{
    mErrorBits.Record(kind);
    return false;
}

bool OmekArriRaw::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    ARRI_ERROR("OmekArriRaw::ExportHeader - not yet implemented!");
    return false;
}

bool OmekArriRaw::CreateHeader()
{
    ARRI_ERROR("OmekArriRaw::CreateHeader - not yet implemented!");
    return false;
}

// Reads mCameraType, mColor and mHeaderVersion, so it has to run after all of them are set, at the
// end of AnalyzeHeader.
void OmekArriRaw::Publish(double processingVersion)
{
    mProperties.SetProperty("ArriRawTransferLutPath", TransferLutPath(mCameraType));
    mProperties.SetPropertyInt("ArriRawCamType", mCameraType);
    // The names follow the matrix indexes: the row is the source channel and the column the
    // target, so m[0][1] is published as R2G.
    static const char* const kNames[3][3] = {{"ArriRawColorMatrixR2R", "ArriRawColorMatrixR2G", "ArriRawColorMatrixR2B"},
                                             {"ArriRawColorMatrixG2R", "ArriRawColorMatrixG2G", "ArriRawColorMatrixG2B"},
                                             {"ArriRawColorMatrixB2R", "ArriRawColorMatrixB2G", "ArriRawColorMatrixB2B"}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            mProperties.SetPropertyDouble(kNames[i][j], mColor.m[i][j]);
    mProperties.SetPropertyDouble("ArriRawColorMatrixO1", mColor.offset[0]);
    mProperties.SetPropertyDouble("ArriRawColorMatrixO2", mColor.offset[1]);
    mProperties.SetPropertyDouble("ArriRawColorMatrixO3", mColor.offset[2]);
    char subformat[96];
    // Gives for example "ARRIRAW V3 (ALEXA 4.0)". Every camera type except 2 is labelled D20/D21.
    std::snprintf(subformat, sizeof subformat, "ARRIRAW V%d (%s %.01f)", mHeaderVersion,
                  mCameraType == 2 ? "ALEXA" : "D20/D21", processingVersion);
    mProperties.SetProperty("VideoSubformat", subformat);
}

// Two header layouts lead to the same members: versions 1 and 2 have few fields and use the
// D20/D21 colour matrix, later versions have more fields and the ALEXA matrices. Members are
// filled while the checks go on, so after a false return they may hold a mixture of old and new
// values.
bool OmekArriRaw::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        ARRI_ERROR("OmekArriRaw::AnalyzeHeader - fileOffset != 0");
        return Fail(2);
    }
    if (filled < mExpectedHeaderSize) {
        ARRI_ERROR("OmekArriRaw::AnalyzeHeader - filled < mExpectedHeaderSize");
        return Fail(2);
    }
    if (!header) {
        ARRI_ERROR("OmekArriRaw::AnalyzeHeader - !pBuffer");
        return Fail(2);
    }
    // Get32 follows mLittleEndian, so the magic number is tried in both byte orders. The order
    // that matched stays set and applies to every later field.
    mLittleEndian = true;
    if (Get32(header) != Magic) {
        mLittleEndian = false;
        if (Get32(header) != Magic) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - Get32( &pHeader[ 0 ] ) != OmekArriRaw::Magic");
            SetErrorMessage("invalid header (not ARRIRAW)", 4);
            return false;
        }
    }
    // If no file is open or its length can't be had, the number of bytes in the buffer stands in
    // for the file size in the checks below.
    std::int64_t fileSize = filled;
    std::uint64_t length = 0;
    if (mIsOpen) {
        if (Length(&length))
            fileSize = static_cast<std::int64_t>(length);
        else
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - OmekIo::Length() failed");
    }
    const bool cooked = GetCooked() != 0;
    mHeaderVersion = static_cast<int>(Get32(header + 12));
    ArriRaw::ArriRawDecoderSettings settings;
    double processing = 0;
    const double unitVector[3] = {1, 1, 1};
    // The version was cast to int, so a stored value above INT32_MAX is negative here. It takes
    // this branch and is refused along with 0.
    if (mHeaderVersion < 3) {
        if (mHeaderVersion != 1 && mHeaderVersion != 2) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - unsupported pixel type");
            SetErrorMessage("unsupported pixel type", 6);
            return false;
        }
        // This layout has no data type of its own; the version number serves as one.
        mDataType = mHeaderVersion;
        mPixel = cooked ? 25 : 139;
        mDataOffset = Get32(header + 8);
        mX = static_cast<int>(Get32(header + 16));
        mY = static_cast<int>(Get32(header + 20));
        mFrameRate = static_cast<std::int32_t>(Get32(header + 64));
        mTimeCode = static_cast<int>(Get32(header + 68));
        mCameraType = 1;
        // Checked before any size is computed. Stored values above INT32_MAX have turned negative
        // by the cast and are caught by the lower bound.
        if (mX <= 0 || mY <= 0 || mX > 16384 || mY > 16384) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - invalid image size");
            return Fail(3);
        }
        mLinePitch = GetLinePitch(mPixel, mX);
        mDataSize = mLinePitch * mY;
        // Eight pixels are packed into 3 * 4 = 12 bytes. For 2880 x 1620 that is 360 * 12 * 1620 =
        // 6998400 bytes, which must lie in the file behind the data offset. The calculation is in
        // 64 bits so that a large offset can't wrap.
        if (fileSize < static_cast<std::int64_t>(mDataOffset) + static_cast<std::int64_t>(mX / 8) * 3 * 4 * mY) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - file_size < mDataOffset + (mX / 8) * 3 * 4 * mY");
            return Fail(3);
        }
        ArriRaw::ArriRawImageDecoder decoder;
        ArriRaw::RawImageMetadata metadata;
        ArriRaw::ErrorValue e = decoder.read(metadata, header, static_cast<std::size_t>(filled));
        if (!e.isError())
            e = settings.setFromFileHeader(metadata);
        if (e.isError()) {
            TraceError(e, "OmekArriRaw::AnalyzeHeader");
            return Fail(2);
        }
        // With the unit vector the white balance consists solely of the gains from the file's
        // settings.
        if (!ColorProcessingD21(settings, unitVector, mColor)) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - GetColorProcessingMatrixD21() failed");
            return Fail(2);
        }
    } else {
        const std::uint32_t infoSize = Get32(header + 16);
        if (infoSize < 56) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - p_v3->imageDataInfo.Valid < 56");
            SetErrorMessage("invalid header (image data information too small)", 3);
            return false;
        }
        mX = static_cast<int>(Get32(header + 20));
        mY = static_cast<int>(Get32(header + 24));
        mDataType = static_cast<int>(Get32(header + 28));
        if (mDataType == 1 || mDataType == 2) {
            mPixel = cooked ? 25 : 139;
        } else if (mDataType == 4) {
            // The same type whether cooked or not, since GetFrame passes this mosaic on in both
            // cases.
            mPixel = 160;
        } else {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - unsupported pixel type");
            SetErrorMessage("unsupported pixel type", 6);
            return false;
        }
        if (mX <= 0 || mY <= 0 || mX > 16384 || mY > 16384) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - invalid image size");
            return Fail(3);
        }
        mDataOffset = Get32(header + 68);
        const std::uint32_t imageDataSize = Get32(header + 72);
        float aspect;
        // The float is fetched as an integer so that it gets the byte order of the file; memcpy
        // then reinterprets the bits without breaking the aliasing rules.
        const std::uint32_t aspectBits = Get32(header + 196);
        std::memcpy(&aspect, &aspectBits, 4);
        // The range test must precede the cast, because converting NaN or a huge float to int is
        // undefined. Fractions are cut off: 1.33 gives 1 and 2.0 gives 2, while 0.5 or 100 falls
        // back to 1.
        mAspectX = std::isfinite(aspect) && aspect >= 1 && aspect < 100 ? static_cast<int>(aspect) : 1;
        mAspectY = 1;
        mCameraType = static_cast<int>(Get32(header + 356));
        // Stored in thousandths, so 23976 gives 23.976; the older layout above stores whole
        // frames.
        mFrameRate = Get32(header + 420) / 1000.0;
        mTimeCode = static_cast<int>(Get32(header + 424));
        mUserBits = static_cast<int>(Get32(header + 436));
        if (filled >= 1280) {
            std::memset(mReelName, 0, sizeof mReelName);
            std::memcpy(mReelName, header + 1272, 8);
        }
        if (fileSize < static_cast<std::int64_t>(mDataOffset) + imageDataSize) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - file_size < p_v3->imageDataInfo.ImageDataOffset + "
                       "p_v3->imageDataInfo.ImageDataSize");
            return Fail(3);
        }
        mLinePitch = GetLinePitch(mPixel, mX);
        const std::int64_t cookedSize = static_cast<std::int64_t>(mLinePitch) * mY;
        // Both sizes are tested here because either may be cast to int just below.
        if (cookedSize > INT32_MAX || imageDataSize > INT32_MAX) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - invalid image size");
            return Fail(3);
        }
        // Cooked, this is the size of the delivered picture; otherwise it is the number of bytes
        // stored in the file.
        mDataSize = cooked ? static_cast<int>(cookedSize) : static_cast<int>(imageDataSize);
        // Refused before the kit is asked to read the file.
        if (mCameraType >= 3) {
            GlobalOmekLog.Logf(OmekLogTrace, mCameraType,
                               OMEK_ARRIRAW_SOURCE "OmekArriRaw::AnalyzeHeader - unsupported camera type %d",
                               mCameraType);
            return Fail(6);
        }
        // The name is an array this function owns, hence the array form of unique_ptr. Without an
        // open frame, frame 0 is asked for.
        std::unique_ptr<char[]> name(GetName(mOpenFrameId < 0 ? 0 : mOpenFrameId));
        ArriRaw::RawImageMetadata metadata;
        ArriRaw::ErrorValue e;
        if (name) {
            ArriRaw::ArriRawImageReader reader;
            e = reader.read(metadata, name.get());
        } else {
            // A header in memory without a file (the header probe).
            ArriRaw::ArriRawImageDecoder decoder;
            e = decoder.read(metadata, header, static_cast<std::size_t>(filled));
        }
        if (!e.isError())
            e = settings.setFromFileHeader(metadata);
        if (e.isError()) {
            TraceError(e, "OmekArriRaw::AnalyzeHeader");
            return Fail(2);
        }
        mProperties.SetPropertyInt("ArriRawNDFilterType", settings.getNDFilter());
        if (!ColorProcessing(settings, unitVector, mColor, mWhiteBalance, mColorSpace)) {
            ARRI_ERROR("OmekArriRaw::AnalyzeHeader - GetColorProcessingMatrix() failed");
            return Fail(2);
        }
    }
    // Capped like the settings in GetFrame, which decodes newer files as version 4. A file of
    // version 5 is therefore published as 4.
    processing = std::min(4.0, settings.getProcessingSettingsVersion());
    double r = 1, g = 1, b = 1, anamorph = 1, sharpness = 0;
    int mode = 0;
    settings.getBurntInWhiteBalance(r, g, b);
    settings.getDownsamplingSetting(anamorph, sharpness, mode);
    mProperties.SetPropertyInt("ArriRawColorSpace", settings.getColorSpace());
    mProperties.SetPropertyInt("ArriRawGammaSpace", settings.getColorEncoding());
    mProperties.SetPropertyInt("ArriRawISO", settings.getISO());
    mProperties.SetPropertyDouble("ArriRawProcessingVersion", processing);
    mProperties.SetPropertyDouble("ArriRawCorrelatedColorTemperature", settings.getCorrelatedColorTemperature());
    mProperties.SetPropertyDouble("ArriRawGreenMagentaTint", settings.getGreenMagentaTint());
    mProperties.SetPropertyDouble("ArriRawBurntInWhiteBalanceRed", r);
    mProperties.SetPropertyDouble("ArriRawBurntInWhiteBalanceGreen", g);
    mProperties.SetPropertyDouble("ArriRawBurntInWhiteBalanceBlue", b);
    mProperties.SetPropertyDouble("ArriRawAnamorph", anamorph);
    mProperties.SetPropertyDouble("ArriRawSharpness", sharpness);
    if (mCameraType >= 3) {
        GlobalOmekLog.Logf(OmekLogTrace, mCameraType,
                           OMEK_ARRIRAW_SOURCE "OmekArriRaw::AnalyzeHeader - unsupported camera type %d", mCameraType);
        return Fail(6);
    }
    Publish(processing);
    mErrorBits.Record(0);
    return true;
}

// The base class first reads the frame into the buffer and reports where header and data lie; the
// branches then rewrite these four values to describe what is really delivered. Decoding uses the
// same buffer as source and target, so it must be large enough for both the stored and the
// finished picture.
bool OmekArriRaw::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                           int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        ARRI_ERROR("OmekArriRaw::GetFrame - invalid parameter(s)");
        return false;
    }
    *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
    if (allocated < mDataOffset + mDataSize) {
        ARRI_ERROR("OmekArriRaw::GetFrame - allocated < mDataOffset + mDataSize!");
        return false;
    }
    if (!OmekIo::GetFrame(buffer, allocated, headerOffset, headerSize, dataOffset, dataSize)) {
        ARRI_ERROR("OmekArriRaw::GetFrame - OmekIo::GetFrame() failed!");
        return false;
    }
    const std::int64_t newSize = static_cast<std::int64_t>(GetLinePitch(mPixel, mX)) * mY;
    if (allocated < newSize) {
        ARRI_ERROR("OmekArriRaw::GetFrame - allocated < new_size");
        return false;
    }
    if (mPixel == 160) {
        // 16-bit Bayer data stays a mosaic, cooked or not: the media core
        // debayers its pixel type.
        const std::int64_t size = static_cast<std::int64_t>(mLinePitch) * mY;
        // A short frame is refused rather than handed out with lines that were never read. A
        // longer one is cut to the picture size below, and the offsets stay where the base class
        // put them.
        if (*dataSize < size) {
            ARRI_ERROR("OmekArriRaw::GetFrame - frame data shorter than the picture");
            *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
            return false;
        }
        *dataSize = static_cast<int>(size);
    } else if (GetCooked() != 0) {
        GlobalOmekLog.Log(OmekLogTrace, mOpenFrameId, OMEK_ARRIRAW_SOURCE "OmekArriRaw::GetFrame - SDK processing");
        const char* file = buffer + *headerOffset;
        // The decoder needs header and data in one piece. With the header at 0, the data at 4096
        // and 6998400 bytes of data, this gives 7002496.
        const std::size_t fileSize = static_cast<std::size_t>(*dataOffset - *headerOffset + *dataSize);
        ArriRaw::ArriRawImageDecoder decoder;
        decoder.setNumCpus(vastrelon::Utilities::GetProcessorCount());
        ArriRaw::RgbImageDataTpl<std::uint16_t> image;
        ArriRaw::RawImageMetadata metadata;
        ArriRaw::ArriRawDecoderSettings settings;
        ArriRaw::ErrorValue e = image.allocInterleavedImage(mY, mX, "RGB", 0);
        if (!e.isError())
            e = decoder.read(metadata, file, fileSize);
        if (!e.isError())
            e = settings.setFromFileHeader(metadata);
        // Logged, but not a failure: decoding goes on with version 4 unless the setter itself
        // reports an error.
        if (!e.isError() && settings.getProcessingSettingsVersion() > 4) {
            ARRI_ERROR("OmekArriRaw::GetFrame - processing version downgraded");
            e = settings.setProcessingSettingsVersion(4);
        }
        double r = 1, g = 1, b = 1, wr = 1, wg = 1, wb = 1;
        if (!e.isError())
            e = settings.calcWhiteBalanceGainFactors(settings.getCorrelatedColorTemperature(),
                                                     settings.getGreenMagentaTint(), r, g, b);
        if (e.isError()) {
            TraceError(e, "OmekArriRaw::GetFrame");
            *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
            return false;
        }
        settings.getWhiteBalance(wr, wg, wb);
        // The stored white balance is replaced by the one calculated from temperature and tint,
        // the same calculation that the published matrices use. If the two agree exactly, the
        // settings stay untouched.
        if (r != wr || g != wg || b != wb) {
            GlobalOmekLog.Log(OmekLogTrace, 0, OMEK_ARRIRAW_SOURCE "OmekArriRaw::GetFrame - white balance patched");
            settings.setWhiteBalance(r, g, b, false);
        }
        double anamorph = 1, sharpness = 0;
        int mode = 0;
        // Read just to keep the mode. Anamorph and sharpness are both replaced by 1 for decoding;
        // the file's own values are available as properties from AnalyzeHeader.
        settings.getDownsamplingSetting(anamorph, sharpness, mode);
        settings.setDownsamplingSetting(1, 1, mode);
        settings.setDeBayeringMode(settings.getProcessingSettingsVersion() < 3 ? 0 : 3);
        {
            // All settings must be final by now, as the decoder takes them over here. The braces
            // end the lock before the long decoding step.
            std::lock_guard<std::mutex> lock(SetupLock());
            e = decoder.setup(settings);
        }
        // Decodes from the buffer into a separate image, so the buffer may be overwritten only
        // once this call has returned.
        if (!e.isError())
            e = decoder.read(image, file, fileSize);
        if (e.isError()) {
            TraceError(e, "OmekArriRaw::GetFrame");
            *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
            return false;
        }
        if (mDataSize > allocated) {
            ARRI_ERROR("OmekArriRaw::GetFrame - mDataSize > allocated");
            *headerOffset = *headerSize = *dataOffset = *dataSize = 0;
            return false;
        }
        // The decoded picture copied out in bands on the decoder's threads.
        const char* decoded = reinterpret_cast<const char*>(image.channelData(0));
        // One band per full MiB, at least one. 27993600 bytes make 26 bands, the first ending at
        // 27993600 / 26 = 1076676. The end of one band uses the same formula as the start of the
        // next, so rounding leaves no gap and no overlap. The products are formed in size_t
        // because they would exceed an int.
        const int bands = std::max(1, mDataSize >> 20);
        OmekParallel::ForPieces(bands, vastrelon::Utilities::GetProcessorCount(), 1, [&](int first, int last) {
            const std::size_t from = static_cast<std::size_t>(mDataSize) * static_cast<std::size_t>(first) / bands;
            const std::size_t to = static_cast<std::size_t>(mDataSize) * static_cast<std::size_t>(last) / bands;
            std::memcpy(buffer + from, decoded + from, to - from);
        });
        *headerOffset = *headerSize = *dataOffset = 0;
        *dataSize = mDataSize;
    } else {
        // Delivers the encoded file from the start of the buffer, header included. The size must
        // be summed before the next statement clears the data offset it depends on.
        GlobalOmekLog.Log(OmekLogTrace, mOpenFrameId, OMEK_ARRIRAW_SOURCE "OmekArriRaw::GetFrame - RAW processing");
        *dataSize = *dataOffset + *dataSize;
        *headerOffset = *headerSize = *dataOffset = 0;
        mVariableFrameSize = true;  // the clip delivers encoded frames
    }
    return true;
}

// ---------------------------------------------------------------------------
// Settings

bool OmekArriRaw::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[ARRIRAW-FILEFORMAT]", &OmekArriRaw::ConfigLine,
                                  OMEK_ARRIRAW_SOURCE "OmekArriRaw::ConfigSection - !pLine");
}

// Returns true once a setting is stored. Unknown keys and matrices with too few numbers end at the
// refusal at the bottom and change nothing. Keys are compared from the start of the line, case
// included, so "colortransferlut=" does not match a line starting with "alexa".
bool OmekArriRaw::ConfigLine(const char* line)
{
    if (!line)
        return OmekConfigRefuseLine(line, OMEK_ARRIRAW_SOURCE "OmekArriRaw::ConfigLine");
    struct Key {
        const char* text;
        int camera;
        bool lut;
    };
    static const Key kKeys[] = {{"alexacolortransferlut=", 2, true},
                                {"colortransferlut=", 1, true},
                                {"alexacolortemperaturematrix", 2, false},
                                {"colortemperaturematrix", 1, false}};
    for (const Key& k : kKeys) {
        const std::size_t n = std::strlen(k.text);
        if (std::strncmp(line, k.text, n) != 0)
            continue;
        std::lock_guard<std::mutex> lock(gSettingsLock);
        if (k.lut) {
            std::string path(line + n);
            // A line end left on the line would otherwise become part of the path.
            while (!path.empty() && (path.back() == '\r' || path.back() == '\n'))
                path.pop_back();
            gSettings[k.camera].lutPath = path.substr(0, 1023);
            return true;
        }
        double v[12];
        const char* p = line + n;
        // The matrix keys are listed without the equals sign, so it is optional here, unlike for
        // the LUT keys.
        if (*p == '=')
            ++p;
        int got = 0;
        char* end = nullptr;
        // Reads up to twelve numbers, separated by commas, blanks or tabs: nine coefficients and
        // three offsets. strtod leaves end at p when there is no number, which stops the loop
        // early; text after the twelfth number is not looked at.
        for (; got < 12; ++got) {
            v[got] = std::strtod(p, &end);
            if (end == p)
                break;
            p = end;
            while (*p == ',' || *p == ' ' || *p == '\t')
                ++p;
        }
        // The numbers were collected in a local array, so an incomplete matrix leaves the stored
        // one as it was. This break leaves the key loop.
        if (got != 12)
            break;
        gSettings[k.camera].temperatureMatrix =
            Matrix(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_ARRIRAW_SOURCE "OmekArriRaw::ConfigLine");
}

// Returns a copy made under the lock, so a later configuration line can't change it in the
// caller's hands. The type comes straight from a file header, hence the check before indexing;
// other types get an empty path.
std::string OmekArriRaw::TransferLutPath(int cameraType)
{
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return cameraType == 1 || cameraType == 2 ? gSettings[cameraType].lutPath : std::string();
}

// Same rule as for the path: a copy under the lock, and a default matrix for other camera types.
Matrix OmekArriRaw::ColorTemperatureMatrix(int cameraType)
{
    std::lock_guard<std::mutex> lock(gSettingsLock);
    return cameraType == 1 || cameraType == 2 ? gSettings[cameraType].temperatureMatrix : Matrix();
}

void OmekArriRaw::ResetSettings()
{
    std::lock_guard<std::mutex> lock(gSettingsLock);
    for (CameraSettings& s : gSettings)
        s = CameraSettings();
}

// Built at the first call and kept until the program ends, so the reference may be stored. The
// table is how the general code reaches this class: creation, its configuration section and the
// reset of its settings.
const OmekFormatModule& OmekArriRawFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "arriraw";
        m.typeKey = "ARRIRAW";
        m.create = OmekCreate<OmekArriRaw>;
        m.configSection = &OmekArriRaw::ConfigSection;
        m.resetSettings = &OmekArriRaw::ResetSettings;
        m.probeRank = 14;
        return m;
    }();
    return module;
}
