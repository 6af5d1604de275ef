/*
 * Wraps the two library objects, RAW and SR, behind the same course: the constructor loads the
 * library, Open() sets up the decoder and works out the frame size, DecodeImage() decodes one
 * picture and the destructor releases the decoder. The settings go to the libraries as byte
 * records filled at fixed offsets. Failures return false and are logged, with the library's own
 * error text added where a library call gave an error code. A library that did not load shows up
 * only when Open() or DecodeImage() is called.
 */
#include "platform/sdk/sonyraw/SonyDecoders.h"

#include "platform/qemlog/OmekLog.h"

#include <cstdlib>
#include <cstring>

#define SONY_SOURCE "vrel/omek/sonycodecs: "
// The prefix is joined to the text by literal concatenation, so the argument must be a string
// literal.
#define SONY_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, SONY_SOURCE text)

namespace sonycodecs {
namespace {

// Copies by memcpy because the record is a plain byte array, where a cast to an int pointer could
// break alignment and aliasing rules. The caller keeps offset + 4 within the record.
void Put32(unsigned char* record, int offset, std::int32_t value)
{
    std::memcpy(record + offset, &value, 4);  // little-endian machine
}

std::int32_t Get32(const unsigned char* record, int offset)
{
    std::int32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

// The values F65RAWOUTRES may take. Which table holds a code also decides whether high quality
// debayering stays possible: yes for this one, no for the next.
const int kHighQualityCodes[] = {0x5000, 0x5100, 0x5200, 0x6100, 0x7100, 0x7200, 0x7210};
const int kStandardCodes[] = {0x1100, 0x1200, 0x2100, 0x3100, 0x7000, 0x8000,
                              0x8100, 0x9000, 0x9100, 0xA000, 0xA100};

}  // namespace

// ---------------------------------------------------------------------------
// RawDecoder

RawDecoder::RawDecoder()
{
    // The result is not needed here: a failed load leaves mDecoder empty, and the methods test for
    // that.
    mDecoder.Load();
}

RawDecoder::~RawDecoder()
{
    // Release comes before the member mDecoder is destroyed, which happens after this body and
    // unloads the library.
    if (mDecoder && mDecoder->isInitialized())
        mDecoder->release();
}

void RawDecoder::TraceError(int code)
{
    // Zeroed so that it is a valid empty string if the library returns null without writing to it.
    char text[1024] = {};
    const char* said = mDecoder ? mDecoder->getErrorText(text, sizeof text) : nullptr;
    GlobalOmekLog.Logf(OmekLogTrace, code, SONY_SOURCE "error %d: %s", code, said ? said : text);
}

// Returns the output code and says separately whether it allows high quality. An unset or unknown
// value gives 4K with high quality possible.
int RawDecoder::OutputResolution(bool* highQualityPossible)
{
    *highQualityPossible = true;
    const char* value = std::getenv("F65RAWOUTRES");
    if (!value)
        return kRawOutput4K;
    // The variable is read as decimal, so 0x5000 has to be given as 20480. The text "0x5000"
    // itself reads as 0, which is in neither table, and ends in the 4K fallback.
    const int code = std::atoi(value);
    for (int c : kHighQualityCodes)
        if (c == code) {
            GlobalOmekLog.Logf(OmekLogTrace, code, SONY_SOURCE "F65RAWOUTRES=%d", code);
            return code;
        }
    for (int c : kStandardCodes)
        if (c == code) {
            GlobalOmekLog.Logf(OmekLogTrace, code, SONY_SOURCE "F65RAWOUTRES=%d", code);
            *highQualityPossible = false;
            return code;
        }
    GlobalOmekLog.Logf(OmekLogTrace, code,
                       SONY_SOURCE "F65RAWOUTRES=%d: unsupported output resolution specified by F65RAWOUTRES - "
                                   "using 4K output",
                       code);
    return kRawOutput4K;
}

// True is the default for an unset variable and for numbers other than 0 and 1, so F65RAWDEBAYER=2
// still gives high quality. Text that does not start with a number reads as 0.
bool RawDecoder::HighQualityDebayer()
{
    const char* value = std::getenv("F65RAWDEBAYER");
    if (!value)
        return true;
    const int mode = std::atoi(value);
    if (mode == 0 || mode == 1) {
        GlobalOmekLog.Logf(OmekLogTrace, mode, SONY_SOURCE "F65RAWDEBAYER=%d", mode);
        return mode == 1;
    }
    GlobalOmekLog.Logf(OmekLogTrace, mode,
                       SONY_SOURCE "F65RAWDEBAYER=%d: unsupported value specified by F65RAWDEBAYER - using HIGH "
                                   "QUALITY DEBAYER",
                       mode);
    return true;
}

// Finds the bitstream type from a sample, then hands over to the other Open().
bool RawDecoder::Open(std::uint32_t* bitstreamType, const void* sample, std::uint32_t size, int kelvin,
                      int autoWhiteBalance)
{
    if (!sample || size == 0 || !bitstreamType) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - invalid parameter(s)");
        return false;
    }
    if (!mDecoder) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - SonyRawDev not available");
        return false;
    }
    // A local receives the type, so the caller's variable is untouched when detection fails. Once
    // detected, the type is stored even if the opening that follows fails.
    std::uint32_t type = 0;
    const int result = mDecoder->getBitstreamType(sample, size, &type);
    if (result != 0) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - SonyRawDev::getBitstreamType() failed");
        TraceError(result);
        return false;
    }
    *bitstreamType = type;
    return Open(type, kelvin, autoWhiteBalance);
}

bool RawDecoder::Open(std::uint32_t bitstreamType, int kelvin, int autoWhiteBalance)
{
    if (!mDecoder) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - SonyRawDev not available");
        return false;
    }
    // A decoder already set up only takes the new colour temperature and white balance. The
    // bitstream type passed in is not looked at, and the dimensions from the first opening stay.
    if (mDecoder->isInitialized()) {
        const int result = mDecoder->setKelvin(kelvin, autoWhiteBalance);
        if (result != 0) {
            SONY_ERROR("sonycodecs::RawDecoder::Open - SonyRawDev::setKelvin() failed");
            TraceError(result);
            return false;
        }
        return true;
    }
    bool highQualityPossible = true;
    int code = OutputResolution(&highQualityPossible);
    bool highQuality = HighQualityDebayer();
    // The environment only states a wish; the bitstream type has the last word here and on the
    // resolution below.
    if (highQuality && bitstreamType == 1) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          SONY_SOURCE "RawDecoder::Open - high quality debayer unsupported for HFR bitstream - "
                                      "falling back to standard quality");
        highQuality = false;
    }
    // Both 2K types force the 2K code, even over one set in F65RAWOUTRES. The test on code keeps
    // the message out of the log when nothing changes.
    if (code != kRawOutput2K && (bitstreamType == 0x11 || bitstreamType == 0x21)) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          SONY_SOURCE "RawDecoder::Open - output resolution unsupported for 2K bitstream - falling "
                                      "back to 2K resolution");
        code = kRawOutput2K;
    }
    // Clearing first keeps the offsets not written below at 0, whatever an earlier attempt left in
    // this member.
    std::memset(mParameters, 0, sizeof mParameters);
    Put32(mParameters, 4, static_cast<std::int32_t>(bitstreamType));
    Put32(mParameters, 8, code);
    // Set to 1 only when high quality is wanted, the bitstream allows it and the output code came
    // from the high quality group or the default.
    Put32(mParameters, 12, highQuality && highQualityPossible ? 1 : 0);
    Put32(mParameters, 16, autoWhiteBalance);
    Put32(mParameters, 20, kelvin);
    Put32(mParameters, 28, 1);
    unsigned char attributes[44] = {};
    // Queried with the same record that initialize() receives, so the sizes describe the output
    // being set up. They are taken over only after both calls succeed.
    int result = mDecoder->getAttribute(mParameters, attributes);
    if (result != 0) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - SonyRawDev::getAttribute() failed");
        TraceError(result);
        return false;
    }
    result = mDecoder->initialize(mParameters);
    if (result != 0) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - SonyRawDev::initialize() failed");
        TraceError(result);
        return false;
    }
    mWidth = Get32(attributes, 8);
    mHeight = Get32(attributes, 20);
    // Widened to 64 bits before multiplying, so a large picture is seen as too large and does not
    // wrap. With 4096 x 2160 and 6 at offset 32, the pitch is 24576 and the frame 53084160 bytes.
    // With 32768 x 16384 and 6, the frame is 3221225472, above INT32_MAX, and is refused.
    const std::int64_t pitch = static_cast<std::int64_t>(mWidth) * Get32(attributes, 32);
    const std::int64_t frame = pitch * mHeight;
    if (mWidth <= 0 || mHeight <= 0 || pitch <= 0 || frame > INT32_MAX) {
        SONY_ERROR("sonycodecs::RawDecoder::Open - invalid attributes");
        mWidth = mHeight = 0;
        return false;
    }
    // Narrowing loses nothing: the frame fits in 32 bits, and the pitch is no larger because the
    // height is at least 1.
    mLinePitch = static_cast<std::int32_t>(pitch);
    mFrameSize = static_cast<std::int32_t>(frame);
    mImageOffset = 0;
    return true;
}

bool RawDecoder::DecodeImage(void* out, int* outSize, int allocated, const void* in, std::uint32_t inSize)
{
    int ignored = 0;
    // outSize may be null; the size then goes to a throwaway local. Zeroing it at once means that
    // every failure return reports 0 bytes.
    int& size = outSize ? *outSize : ignored;
    size = 0;
    if (!mDecoder || !mDecoder->isInitialized()) {
        SONY_ERROR("sonycodecs::RawDecoder::DecodeImage - !mDecoder.isInitialized()");
        return false;
    }
    sony_raw_dev::OutputRecord output;
    output.buffer = out;
    // Tells the library how many bytes the caller's buffer holds.
    output.size = allocated;
    const int result = mDecoder->develop(in, inSize, &output);
    if (result != 0) {
        SONY_ERROR("sonycodecs::RawDecoder::DecodeImage - SonyRawDev::develop() failed");
        TraceError(result);
        return false;
    }
    // The size comes from the attributes read in Open(), not from anything develop() reports.
    size = mFrameSize;
    return true;
}

// ---------------------------------------------------------------------------
// SRDecoder

SRDecoder::SRDecoder()
{
    mDecoder.Load();
}

SRDecoder::~SRDecoder()
{
    if (mDecoder && mDecoder->IsInitialised())
        mDecoder->Release();
}

void SRDecoder::TraceError(int code)
{
    // Held in a local so that the characters behind c_str() live through the log call.
    const std::string text = mDecoder ? mDecoder->GetErrorText() : std::string();
    GlobalOmekLog.Logf(OmekLogTrace, code, SONY_SOURCE "error %d: %s", code, text.c_str());
}

// Fills the 76-byte setup record. The rgb flag changes four fields, at offsets 12, 16, 24 and 28;
// the others are the same for both kinds, and offsets not written stay 0.
void SRDecoder::FillParameters(unsigned char record[76], bool rgb)
{
    std::memset(record, 0, 76);
    Put32(record, 0, 8);
    Put32(record, 8, 16);
    Put32(record, 12, rgb ? 3 : 2);
    Put32(record, 16, rgb ? 3 : 4);
    Put32(record, 20, 1);
    Put32(record, 24, rgb ? 2 : 0);
    Put32(record, 28, rgb ? 0 : 2);
    Put32(record, 32, -1);
    Put32(record, 36, 1);
    Put32(record, 40, 1);
    // A single byte, unlike the 4-byte fields above, so Put32 would also overwrite offsets 59 to
    // 61.
    record[58] = 1;
}

// Needs a real frame, because the library is initialised from its data. Unlike RawDecoder::Open,
// it calls the library's initialisation on each call and has no shortcut for a decoder already set
// up.
bool SRDecoder::Open(const void* frame, int filled, bool rgb)
{
    if (!frame || filled <= 0) {
        SONY_ERROR("sonycodecs::SRDecoder::Open - !pFrame || filled <= 0");
        return false;
    }
    if (!mDecoder) {
        SONY_ERROR("sonycodecs::SRDecoder::Open - CDecoderMP4_API not available");
        return false;
    }
    mRgb = rgb;
    unsigned char parameters[76];
    FillParameters(parameters, rgb);
    const int result = mDecoder->Initialise(parameters, frame, filled, mInformation, 0);
    if (result != 0) {
        GlobalOmekLog.Logf(OmekLogTrace, result, SONY_SOURCE "SRDecoder::Open - mDecoder.Initialise() failed %d",
                           result);
        TraceError(result);
        return false;
    }
    // A result of 0 alone is not enough: the decoder must also report itself initialised before
    // its information record is used.
    if (!mDecoder->IsInitialised()) {
        SONY_ERROR("sonycodecs::SRDecoder::Open - !mDecoder.IsInitialised()");
        return false;
    }
    // The dimensions are unsigned 16-bit values in the record that Initialise() received. Going
    // through uint16_t keeps values above 32767 positive when they are widened.
    std::uint16_t d0, d1;
    std::memcpy(&d0, mInformation + 22, 2);
    std::memcpy(&d1, mInformation + 24, 2);
    mDimension0 = d0;
    mDimension1 = d1;
    mOpened = true;
    // Six bytes per pixel for RGB, else four: 1920 x 1080 gives 12441600 or 8294400 bytes.
    mFrameSize = mDimension0 * mDimension1 * (rgb ? 6 : 4);
    return true;
}

bool SRDecoder::DecodeImage(void* out, int* outSize, int allocated, const void* in, int filled)
{
    int ignored = 0;
    int& size = outSize ? *outSize : ignored;
    size = 0;
    // Arguments are checked before the decoder state, so a bad call logs the argument message even
    // when no library is loaded.
    if (!out || allocated <= 0 || !in || filled <= 0) {
        SONY_ERROR("sonycodecs::SRDecoder::DecodeImage - !pOut || allocated <= 0 || !pIn || filled <= 0");
        return false;
    }
    if (!mDecoder || !mDecoder->IsInitialised()) {
        SONY_ERROR("sonycodecs::SRDecoder::DecodeImage - !mDecoder.IsInitialised()");
        return false;
    }
    const int result = mDecoder->DecodePicture(in, filled, out, allocated, 0, 0, 0, 0, 0, 0, 0);
    if (result != 0) {
        GlobalOmekLog.Logf(OmekLogTrace, result,
                           SONY_SOURCE "SRDecoder::DecodeImage - mDecoder.DecodePicture() failed %d", result);
        TraceError(result);
        return false;
    }
    // As in RawDecoder, this is the size worked out in Open(), so it follows the rgb flag given
    // there.
    size = mFrameSize;
    return true;
}

}  // namespace sonycodecs
