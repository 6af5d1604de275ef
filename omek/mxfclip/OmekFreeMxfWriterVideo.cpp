// The video encoding of the MXF writers: uncompressed frames become D-10,
// XDCAM HD MPEG-2, AVC-Intra, XAVC, H.264 or DV essence; the encoders that
// work on threads of their own deliver through the callbacks here.
#include "omek/mxfclip/OmekFreeMxfWriter.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/AvcIntraConfig.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/codec/ParallelVideoEncoder.h"
#include "omek/codec/VideoEncoder.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "omek/io/OmekCallback.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/pixel/OmekLineScale.h"
#include "qemcore/OmekOption.h"
#include "platform/os/SystemInfo.h"

#include <algorithm>
#include <cstring>

// The text must be a string literal, because it is joined to OMEK_FREEMXF_WRITER_SOURCE at compile
// time; messages with values in them go through Logf instead. The number logged is the line where
// the macro is used, which tells apart messages with the same wording.
#define WRITER_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXF_WRITER_SOURCE text)

// The bridge from the AVC-Intra encoder back to the writer. The argument order turns round here:
// the encoder gives size and data, WriteImageAvcIntra takes data and size. A false return tells
// the encoder that the unit was not taken.
bool OmekFreeMxfWriter::AvcIntraCallback::WriteData(int size, const std::uint8_t* data)
{
    if (!mpClip || !data) {
        WRITER_ERROR("AvcIntraCallback::WriteData - !mpClip || !pData");
        return false;
    }
    if (!mpClip->WriteImageAvcIntra(data, size)) {
        WRITER_ERROR("AvcIntraCallback::WriteData - mpClip->WriteImageAvcIntra() failed");
        return false;
    }
    return true;
}

// XAVC frames share the delivery path of the MPEG-2 encoder, so the constant-size check and the
// failure flag of EncodeImageStandardCallback apply to them as well. Nothing is returned to the
// encoder here; a write that failed shows in mEditUnitWriteFailed.
void OmekFreeMxfWriter::XavcIntraCallback::OnCodedFrame(int size, const std::uint8_t* data)
{
    if (mpClip)
        mpClip->EncodeImageStandardCallback(data, size);
}

namespace {

// The sum is made in 64 bits and narrowed last, so the rounded result has to fit an int. A
// multiple of 4096 stays as it is: 4096 gives 4096, while 4097 gives 8192.
int RoundUp4096(long long n) { return static_cast<int>((n + 4095) / 4096 * 4096); }

}  // namespace

// Chooses the encoder by the numeric pixel type. H.264 and DV put their result into out and set
// outFilled; the D-10, AVC-Intra, MPEG-2 and XAVC encoders deliver through callbacks that write
// the essence themselves. True with outFilled at 0 therefore means that the frame was accepted and
// there is nothing for the caller to write, not that encoding failed.
bool OmekFreeMxfWriter::EncodeImage(std::uint8_t* out, int* outFilled, int outSize, const std::uint8_t* buffer,
                                    int size)
{
    // Cleared before any check, so that a failed call, a callback encoder or an H.264 encoder
    // still holding its frame leaves 0 and not the count of an earlier picture.
    if (outFilled)
        *outFilled = 0;
    if (!buffer || size <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - !pBuffer || size <= 0");
        return false;
    }
    const int p = mPixel;
    // The ranges of this chain do not overlap, so the order of the tests does not matter. A new
    // pixel type must be added to exactly one of them, or it ends at the error at the bottom.
    if ((p >= 122 && p <= 125) || p == 189) {
        if (!EncodeImageD10(buffer, size)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - EncodeImageD10() failed");
            return false;
        }
        return true;
    }
    if (p == 142 || p == 143 || p == 168) {
        if (!EncodeImageAvcIntra(buffer, size)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - EncodeImageAvcIntra() failed");
            return false;
        }
        return true;
    }
    if (p == 126 || (p >= 136 && p <= 138) || p == 204) {
        if (!EncodeImageMPEG2(buffer, size)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - EncodeImageMPEG2() failed");
            return false;
        }
        return true;
    }
    if (p == 190) {
        if (!EncodeImageH264VES(out, outFilled, outSize, buffer, size)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - EncodeImageH264VES() failed");
            return false;
        }
        return true;
    }
    if (p >= 191 && p <= 199) {
        // The parallel encoder needs no output buffer of the caller; any
        // non-empty one satisfies its check.
        std::uint8_t dummy = 0;
        if (!EncodeImageXAVC(out ? out : &dummy, outSize > 0 ? outSize : 1, buffer, size)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - EncodeImageXAVC() failed");
            return false;
        }
        return true;
    }
    if ((p >= 127 && p <= 129) || p == 133 || p == 187 || p == 188) {
        if (!EncodeImageDV(out, outFilled, outSize, buffer, size)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - EncodeImageDV() failed");
            return false;
        }
        return true;
    }
    WRITER_ERROR("OmekFreeMxfWriter::EncodeImage - not supported pixel type");
    return false;
}

// Takes one coded frame from the D-10, MPEG-2 or XAVC encoder and passes it on as one edit unit.
// The lambdas and OnCodedFrame that call it drop its result, so mEditUnitWriteFailed is what
// remains of a failed write once the call has returned.
bool OmekFreeMxfWriter::EncodeImageStandardCallback(const std::uint8_t* data, int size)
{
    if (!data || size <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageStandardCallback - !pBuffer || size <= 0");
        mEditUnitWriteFailed = true;
        return false;
    }
    // An output callback takes the place of the file: the frame goes there and neither the size
    // check nor mpMXFFile is reached.
    if (mpOutputCallback)
        return OmekCallback::Invoke(mpOutputCallback, data, size, 1);
    // A constant-size essence (D-10, 422 Intra 100) is indexed at its
    // nominal frame size: a larger frame would make every later position of
    // the index wrong, so it is refused instead of written.
    const mxflib::Int32 constant = Mpeg2NominalFrameBytes(this);
    // A nominal size of 0 or less means that the essence has no constant size and nothing is
    // checked. Otherwise the size itself is still accepted: with a nominal 250000, a frame of
    // 250000 bytes passes and one of 250001 is refused.
    if (constant > 0 && size > constant) {
        GlobalOmekLog.Logf(OmekLogError, size,
                           OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::EncodeImageStandardCallback - encoded frame "
                                                      "of %d bytes is larger than the constant edit-unit size %d",
                           size, static_cast<int>(constant));
        mEditUnitWriteFailed = true;
        return false;
    }
    if (!mpMXFFile) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageStandardCallback - !mpMXFFile");
        mEditUnitWriteFailed = true;
        return false;
    }
    QemMxf::EditUnitData unit;
    // The unit points at the encoder's own bytes, with no copy made here, so data has to stay
    // valid until Write returns.
    unit.mpBuffer = data;
    unit.mFilledSize = size;
    unit.mItemCount = 1;
    if (mpMXFFile->Write(unit, QemMxf::EditUnitVideo) < 0) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageStandardCallback - mpMXFFile->Write() failed!");
        mEditUnitWriteFailed = true;
        return false;
    }
    return true;
}

// Builds the full D-10 raster in mScratch, black lines on top and the picture below, and has it
// coded as one frame. The encoder is created and opened with the first frame and kept for the
// later ones, so size, rate and options are read from the writer just that once.
bool OmekFreeMxfWriter::EncodeImageD10(const std::uint8_t* buffer, int size)
{
    if (!buffer || size <= 0 || !OmekIo::IsImxPixelType(mPixel)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageD10 - !pBuffer || size <= 0 || !OmekIo::IsImxPixelType( mPixel )");
        return false;
    }
    if (!mpMpeg2Encoder) {
        mpMpeg2Encoder.reset(new (std::nothrow) mcmpeg::Encoder());
        if (!mpMpeg2Encoder) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageD10 - new mcmpeg::Encoder() failed");
            return false;
        }
    }
    // D-10 codes more lines than the picture has: 576 lines become 608 and 486 become 512. For any
    // other size d is 0 and the picture is coded without extra lines.
    const int d = (mX == 720 && mY == 576) ? 32 : (mX == 720 && mY == 486) ? 26 : 0;
    const int lineBytes = mX * 2;
    if (!mpMpeg2Encoder->IsOpen()) {
        // A message set on this pointer stops every later frame below, so it is cleared before a
        // newly opened encoder can report through it; one left over from before would end the new
        // run at its first frame.
        mpErrorMessage = nullptr;
        // The lambda holds the bare this pointer, so the writer must outlive any delivery by the
        // encoder. The callback is set before Open, so that the first coded frame already has
        // somewhere to go.
        if (!mpMpeg2Encoder->SetOutputCallback(
                2, [this](const std::uint8_t* data, int count) { EncodeImageStandardCallback(data, count); })) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageD10 - mpMpeg2Encoder->SetOutputCallback() failed");
            return false;
        }
        VideoEncodeParams params;
        params.mPixel = mPixel;
        params.mFields = mFields == OmekFieldsProgressive ? 1 : 2;
        params.mFrameRate = mFrameRate;
        params.mPixelAspectRatio = GetPixelAspectRatio();
        params.mWidth = mX;
        // The coded height includes the black lines, the display height does not: 608 against 576
        // for a 25-frame picture. Both have to follow d, or the encoder would read a raster of
        // another size than the one built below.
        params.mHeight = mY + d;
        params.mDisplayHeight = mY;
        int start = 0;
        bool drop = false;
        // A time code of -1 means that none was set. Then, or when the conversion fails, the start
        // frame and drop-frame flag keep the defaults of VideoEncodeParams.
        if (mTimeCode != -1 && OmekIo::TcToFrame(&start, &drop, mTimeCode, mFrameRate)) {
            params.mStartFrame = start;
            params.mDropFrame = drop ? 1 : 0;
        }
        int quality = 0;
        if (OmekOption("videoquality_level", quality, mOptions))
            params.mPerfLevelOffset = quality;
        if (!mpMpeg2Encoder->Open(params, false, false, 0)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageD10 - mpMpeg2Encoder->Open() failed");
            return false;
        }
    }
    // One buffer serves both sides: the raster lies at its start, the encoder's output area begins
    // at the next 4096 boundary. For 720 x 576 the raster is 608 * 1440 = 875520 bytes, input
    // becomes 876544 and needed 2973696, which leaves exactly 2097152 bytes for the output.
    const int input = RoundUp4096(static_cast<long long>(d + mY) * lineBytes);
    const int needed = input + 2097152;
    if (mScratch.size < needed) {
        if (!mScratch.Request(needed)) {
            GlobalOmekLog.Log(OmekLogError, needed,
                              "OmekMXFLibWriter2::EncodeImageD10(): ERROR - mScratch.Request() failed, buffersize");
            return false;
        }
    }
    auto* area = reinterpret_cast<std::uint8_t*>(mScratch.data);
    // The black lines are written anew for every frame, since mScratch may have been moved or used
    // for something else in between. With d at 0 the length is 0 and the picture starts at the
    // first byte.
    mcmpeg::FillBlackUyvy(area, static_cast<std::size_t>(d) * lineBytes);
    if (mpErrorMessage) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "OmekMXFLibWriter2::EncodeImageD10(): Stop encoding due to error during callback! error: %s",
                           mpErrorMessage.load());
        return false;
    }
    // Field dominance 1: the frame from the picture's top line; otherwise
    // the picture moves down one line, a black line, then the frame without
    // its last line. A frame shorter than the picture leaves black lines,
    // not what the scratch held from before.
    mcmpeg::PlaceUyvyFrame(area + static_cast<std::size_t>(d) * lineBytes, static_cast<std::size_t>(lineBytes), mY,
                           buffer, static_cast<std::size_t>(size), mFieldDominance != 1);
    int written = 0;
    // The input length is the bare raster without the rounding, 875520 and not 876544 in the
    // 576-line case. The coded frame is taken from the callback set above, so written is not
    // handed back to the caller.
    if (!mpMpeg2Encoder->EncodeImage(area + input, needed - input, &written, area,
                                     (d + mY) * lineBytes)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageD10 - ERROR - mpMpeg2Encoder->EncodeImage() failed!");
        return false;
    }
    return true;
}

// Codes XDCAM-style MPEG-2 from the caller's frame or from a copy scaled to 1440 wide. It shares
// mpMpeg2Encoder and mScratch with EncodeImageD10; a writer has one pixel type, so EncodeImage
// leads to just one of the two.
bool OmekFreeMxfWriter::EncodeImageMPEG2(const std::uint8_t* buffer, int size)
{
    if (!mpMpeg2Encoder) {
        mpMpeg2Encoder.reset(new (std::nothrow) mcmpeg::Encoder());
        if (!mpMpeg2Encoder) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageMPEG2 - new mcmpeg::Encoder() failed");
            return false;
        }
    }
    // The picture is coded from the frame alone: a shorter frame is refused
    // (its scaled picture would keep what the scaling buffer held).
    const long long frameBytes = static_cast<long long>(mX) * 2 * mY;
    // The product is made in 64 bits before the comparison. A 1920 x 1080 frame needs 4147200
    // bytes; a longer one is accepted.
    if (size < frameBytes) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::EncodeImageMPEG2 - a frame of %d bytes is "
                                                      "shorter than the %lld bytes of a %d x %d picture",
                           size, frameBytes, mX, mY);
        return false;
    }
    // These three always change together: the encoder must be given the buffer, the width it was
    // opened with and the byte count of the same picture.
    const std::uint8_t* picture = buffer;
    int width = mX;
    int pictureBytes = size;
    // Pixel types 136 to 138 are coded 1440 wide, so a 1920 x 1080 frame is narrowed first unless
    // the settings bypass the scaler. Types 126 and 204 keep their width.
    if ((mPixel >= 136 && mPixel <= 138) && mX == 1920 && mY == 1080 &&
        !GlobalOmekFreeMxfWriterSettings().transcodingBypassScaler) {
        // The caller's frame stays as it is: the 1440-wide picture is made
        // in a buffer of the writer.
        const int bytes = 6220800;
        if (mDownScaled.size >= bytes || (mDownScaled.Request(bytes) && mDownScaled.allocated >= bytes)) {
            auto* scaled = reinterpret_cast<std::uint8_t*>(mDownScaled.data);
            const int lines = std::min(mY, size / (1920 * 2));
            if (DownscaleUyvy1920To1440(scaled, buffer, 1920, lines)) {
                picture = scaled;
                width = 1440;
                pictureBytes = 1440 * 2 * mY;
            }
        }
    }
    if (!mpMpeg2Encoder->IsOpen()) {
        mpErrorMessage = nullptr;
        if (!mpMpeg2Encoder->SetOutputCallback(
                2, [this](const std::uint8_t* data, int count) { EncodeImageStandardCallback(data, count); })) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageMPEG2 - mpMpeg2Encoder->SetOutputCallback() failed");
            return false;
        }
        VideoEncodeParams params;
        params.mPixel = mPixel;
        params.mFields = mFields == OmekFieldsProgressive ? 1 : 2;
        params.mFrameRate = mFrameRate;
        params.mPixelAspectRatio = 0;
        // The width after scaling, not mX, since the encoder has to be opened for the picture it
        // will be given.
        params.mWidth = width;
        params.mHeight = mY;
        int start = 0;
        bool drop = false;
        if (mTimeCode != -1 && OmekIo::TcToFrame(&start, &drop, mTimeCode, mFrameRate)) {
            params.mStartFrame = start;
            params.mDropFrame = drop ? 1 : 0;
        }
        int quality = 0;
        if (OmekOption("videoquality_level", quality, mOptions))
            params.mPerfLevelOffset = quality;
        if (!mpMpeg2Encoder->Open(params, false, false, 0)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageMPEG2 - ERROR - failed to open mpFfmpegEncoder!");
            return false;
        }
        // Records the width the stream really has, 1440 or mX, as mX alone does not tell whether
        // the picture was scaled.
        mEncodedWidth = width;
    }
    // Here the scratch holds output only, because the input stays in the caller's buffer or in
    // mDownScaled. For 1440 x 1080 the 3110400 bytes round up to 3112960, and with the reserve
    // needed is 7307264.
    const int needed = RoundUp4096(static_cast<long long>(width) * mY * 2) + 4194304;
    if (mScratch.size < needed && !mScratch.Request(needed)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageMPEG2 - mScratch.Request() failed");
        return false;
    }
    if (mpErrorMessage) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_FREEMXF_WRITER_SOURCE
                           "EncodeImageMPEG2(): Stop encoding due to error during callback! error: %s",
                           mpErrorMessage.load());
        return false;
    }
    int written = 0;
    if (!mpMpeg2Encoder->EncodeImage(reinterpret_cast<std::uint8_t*>(mScratch.data), mScratch.allocated, &written,
                                     picture, pictureBytes)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageMPEG2 - ERROR - mpMpeg2Encoder -> EncodeImage() failed!");
        return false;
    }
    return true;
}

// Finds the encoder's format code from three things: the pixel type picks the row of a table, the
// frame rate picks the table, and height with scan mode picks the entry. Type 142 at 25 frames,
// 1080 interlaced, reads codes[1][1] and gives 13. Combinations without a code return -1, and just
// the wrong pixel type is logged here; the caller logs the rest.
int OmekFreeMxfWriter::GetAvcIntraFormat() const
{
    int column;
    switch (mPixel) {
    case 143: column = 0; break;
    case 142: column = 1; break;
    case 168: column = 2; break;
    default:
        WRITER_ERROR("OmekFreeMxfWriter::GetAvcIntraFormat - Unsupported PixelType (Not AVC-Intra)");
        return -1;
    }
    // The whole rates 25 and 50 are compared exactly; the fractional ones lie in open ranges, so
    // 23.976, 29.97 and 59.94 match while exactly 24, 30 and 60 end in -1.
    const double rate = mFrameRate;
    const bool progressive = mFields == OmekFieldsProgressive;
    const bool hd = mY == 1080;
    // Rows: { 1080 progressive, 1080 interlaced, other } per class.
    if (rate > 23.9 && rate < 24) {
        if (!progressive)
            return -1;
        static const int codes[3][2] = {{0, 5}, {10, 15}, {20, 25}};
        return codes[column][hd ? 0 : 1];
    }
    if (rate == 25) {
        static const int codes[3][3] = {{1, 3, 6}, {11, 13, 16}, {21, 23, 26}};
        // For heights other than 1080 the scan mode is not looked at: progressive and interlaced
        // give the same code at this rate.
        return codes[column][hd ? (progressive ? 0 : 1) : 2];
    }
    if (rate > 29.9 && rate < 30) {
        static const int codes[3][3] = {{2, 4, 7}, {12, 14, 17}, {22, 24, 27}};
        return codes[column][hd ? (progressive ? 0 : 1) : 2];
    }
    // At 50 and 59.94 the rate counts full frames, so there is no interlaced entry; interlaced
    // 1080 has its codes under 25 and 29.97.
    if (rate == 50) {
        if (!progressive)
            return -1;
        static const int codes[3][2] = {{32, 8}, {30, 18}, {34, 28}};
        return codes[column][hd ? 0 : 1];
    }
    if (rate > 59.9 && rate < 60) {
        if (!progressive)
            return -1;
        static const int codes[3][2] = {{33, 9}, {31, 19}, {35, 29}};
        return codes[column][hd ? 0 : 1];
    }
    return -1;
}

// The first frame sets up the encoder, later ones are just handed over. Coded units come back
// through AvcIntraCallback to WriteImageAvcIntra, so true means that the encoder took the frame,
// not that it has been written.
bool OmekFreeMxfWriter::EncodeImageAvcIntra(const std::uint8_t* buffer, int size)
{
    if (!buffer || size <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - !pBuffer || size <= 0");
        return false;
    }
    if (!OmekIo::IsAvcIntraPixelType(mPixel)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - Unsupported PixelType (Not AVC-Intra)");
        return false;
    }
    // mpAvcEncoder is set after a successful Init and not before, so a pointer here means an
    // encoder that is ready. After a failed setup it is still null and the next frame starts the
    // setup again.
    if (mpAvcEncoder) {
        if (!mpAvcEncoder->PutFrame(size, buffer)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - mpAvcEncoder->PutFrame() failed");
            return false;
        }
        return true;
    }
    const int format = GetAvcIntraFormat();
    if (format < 0) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - GetAvcIntraFormat() failed");
        return false;
    }
    if (mAvcWithHeaderMode) {
        // Room for one frame with the 512-byte parameter-set block in front. A frame size of 0 or
        // less makes the sum 512 or less and is refused. This has to happen before the encoder
        // runs, because WriteImageAvcIntra checks the buffer but does not allocate it.
        const int bytes = avcintra::GetCompressedFrameSize(mPixel, mY, mFrameRate) + 512;
        if (bytes <= 512 || !mAvcWithHeader.Request(bytes)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - mAvcWithHeader.Request() failed");
            return false;
        }
    }
    // Made before the encoder, as Init receives the bare pointer. The object must stay alive as
    // long as the encoder can still deliver.
    mpAvcIntraCallback.reset(new (std::nothrow) AvcIntraCallback(this));
    if (!mpAvcIntraCallback) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - new AvcIntraCallback() failed");
        return false;
    }
    int threads = avcintra::GetSettings().encoderThreads;
    if (threads <= 0)
        threads = std::max(1, static_cast<int>(qemos::UsableProcessorCount()) - 1);  // as many as may run at once
    GlobalOmekLog.Log(OmekLogTrace, threads, "OmekFreeMxfWriter::EncodeImageAvcIntra(): AVCIntra encoder running threads");
    const bool bypass = GlobalOmekFreeMxfWriterSettings().transcodingBypassScaler;
    // False for types 143 and 168. For type 142 it is true except when the scaler is bypassed and
    // the frame is already 1440 x 1080; 1920 x 1080 is always full width.
    const bool fullWidth = mPixel == 142 && !(bypass && mX == 1440 && mY == 1080);
    avcintra::AVCIntraEncoderIf* encoder = avcintra::AVCIntraEncoderIf::Open();
    if (!encoder) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - avcintra::AVCIntraEncoderIf::Open() failed");
        return false;
    }
    // Input: 10-bit 4:2:2 as v210.
    if (!encoder->Init(format, 0, 0, threads, mpAvcIntraCallback.get(), fullWidth)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - mpAvcEncoder->Init() failed");
        // The encoder is still held by the local pointer alone, so it is closed here; once stored
        // in mpAvcEncoder it belongs to the writer.
        encoder->Close();
        return false;
    }
    mpAvcEncoder = encoder;
    if (!mpAvcEncoder->PutFrame(size, buffer)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageAvcIntra - mpAvcEncoder->PutFrame() failed");
        return false;
    }
    return true;
}

// Receives the units of the AVC-Intra encoder and makes edit units of them. The first one written
// carries the parameter-set block in front. With mAvcWithHeaderMode the block is kept and put
// before every later frame of the nominal size too, so that these units all measure frame + 512
// bytes; without it later frames are written as they come.
bool OmekFreeMxfWriter::WriteImageAvcIntra(const std::uint8_t* data, int size)
{
    if (!data || size <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::WriteImageAvcIntra - !pData || size <= 0");
        mEditUnitWriteFailed = true;
        return false;
    }
    // The encoder hands its 512-byte parameter-set block on its own ahead of
    // the first frame; the first frame carries it in front.
    if (size == 512 && mAvcFirstFrame.empty() && !mAvcHeaderSaved) {
        mAvcFirstFrame.assign(data, data + size);
        return true;
    }
    if (!mAvcFirstFrame.empty()) {
        // Joins the block and the first frame into one unit. From here data points into
        // mAvcFirstFrame, so the vector must not be changed or cleared before the write is done.
        mAvcFirstFrame.insert(mAvcFirstFrame.end(), data, data + size);
        data = mAvcFirstFrame.data();
        size = static_cast<int>(mAvcFirstFrame.size());
    }
    const std::uint8_t* toWrite = data;
    int bytes = size;
    if (mAvcWithHeaderMode) {
        const int frame = avcintra::GetCompressedFrameSize(mPixel, mY, mFrameRate);
        if (!mAvcHeaderSaved) {
            // An encoder that delivers block and frame in one piece passes here as well, since
            // only the total counts. A first frame without the block is refused, because there
            // would be nothing to put before the later ones.
            if (size != frame + 512) {
                WRITER_ERROR("OmekFreeMxfWriter::WriteImageAvcIntra - First frame has no header!");
                mAvcFirstFrame.clear();
                mEditUnitWriteFailed = true;
                return false;
            }
            if (!mAvcWithHeader.data || mAvcWithHeader.allocated < 512 + frame) {
                WRITER_ERROR("OmekFreeMxfWriter::WriteImageAvcIntra - !mAvcWithHeader.GetBuffer() || "
                             "mAvcWithHeader.GetSize() < 512 + compressed_frame_size");
                mAvcFirstFrame.clear();
                mEditUnitWriteFailed = true;
                return false;
            }
            // Fills the front of the buffer once; later frames overwrite only what lies behind
            // these 512 bytes. The first unit itself is written from data, where block and frame
            // already stand together.
            std::memcpy(mAvcWithHeader.data, data, 512);
            mAvcHeaderSaved = true;
        } else if (size == frame) {
            auto* target = reinterpret_cast<std::uint8_t*>(mAvcWithHeader.data);
            std::memcpy(target + 512, data, static_cast<std::size_t>(frame));
            static const std::uint8_t kDelimiter[6] = {0, 0, 0, 1, 0x09, 0x10};
            static const std::uint8_t kFiller[6] = {0, 0, 0, 1, 0x0C, 0x80};
            // The frame now follows the block instead of opening the unit, so a delimiter at its
            // start is overwritten. Both patterns are 6 bytes long, which keeps the frame at its
            // size and the unit at frame + 512.
            if (std::memcmp(target + 512, kDelimiter, 6) == 0)
                std::memcpy(target + 512, kFiller, 6);
            toWrite = target;
            bytes = frame + 512;
        }
    } else {
        // Without header mode the flag merely ends the waiting for a separate parameter-set block.
        mAvcHeaderSaved = true;
    }
    // The clearing comes after the write, because toWrite may point into mAvcFirstFrame. It is
    // done on failure too, so the next frame is not appended to this one.
    const bool ok = WriteAvcIntraUnit(toWrite, bytes);
    mAvcFirstFrame.clear();
    return ok;
}

// Passes one finished unit to the output callback, or else to the file as a single video edit
// unit. The bytes may lie in mAvcFirstFrame or mAvcWithHeader, which the next frame reuses, so
// they are good just for the length of this call.
bool OmekFreeMxfWriter::WriteAvcIntraUnit(const std::uint8_t* toWrite, int bytes)
{
    if (mpOutputCallback)
        return OmekCallback::Invoke(mpOutputCallback, toWrite, bytes, 1);
    if (!mpMXFFile) {
        WRITER_ERROR("OmekFreeMxfWriter::WriteImageAvcIntra - !mpMXFFile");
        mEditUnitWriteFailed = true;
        return false;
    }
    QemMxf::EditUnitData unit;
    unit.mpBuffer = toWrite;
    unit.mFilledSize = bytes;
    unit.mItemCount = 1;
    if (mpMXFFile->Write(unit, QemMxf::EditUnitVideo) < 0) {
        WRITER_ERROR("OmekFreeMxfWriter::WriteImageAvcIntra - mpMXFFile->Write( avc ) failed!");
        mEditUnitWriteFailed = true;
        return false;
    }
    return true;
}

// Hands the frame to a group of parallel encoders that is set up with the first one. The coded
// frames come back through XavcIntraCallback; out and outSize are merely checked and nothing is
// written there.
bool OmekFreeMxfWriter::EncodeImageXAVC(std::uint8_t* out, int outSize, const std::uint8_t* buffer, int size)
{
    if (!out || outSize <= 0 || !buffer || size <= 0 || !OmekIo::IsXAVCPixelType(mPixel)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - !pOut || outSize <= 0 || !pBuffer || size <= 0 || "
                     "!OmekIo::IsXAVCPixelType( mPixel )");
        return false;
    }
    // Type 191 is coded 1440 wide. A 1920 frame is scaled down below, while a frame of another
    // width is passed on with its own width.
    const bool narrow = mPixel == 191 && mX == 1920;
    const int width = narrow ? 1440 : mX;
    const int inputSize = OmekIo::GetLinePitch(mPixel, width) * mY;
    if (!mpParallelXavciEncoder) {
        avstreamcodec::VideoEncoderParams params;
        params.codecKind = avstreamcodec::VIDEO_CODEC_H264;
        params.profile = 8;
        params.levelIndex = 17;
        params.rateControl = 1;
        params.speedPreset = 2;
        static const int kClass[] = {11, 12, 13, 14, 16, 18, 15, 17, 19};
        // The table is indexed from type 191 and has nine entries, for types 191 to 199: type 195
        // reads entry 4 and gets 16. The values do not rise evenly, so they cannot be computed
        // from the pixel type.
        params.videoPreset = kClass[mPixel - 191];
        params.inputPixelKind = avstreamcodec::VIDEO_PIXEL_V210;
        params.fullRange = mRange == 2 ? 1 : 0;
        params.width = width;
        params.height = mY;
        params.bitRate = 0;
        // A group of one picture and no B frames make each frame intra-coded, which lets the
        // parallel encoders work on frames without waiting for one another.
        params.gopSize = 1;
        params.maxBFrames = 0;
        params.frameRate = mFrameRate;
        params.aspectX = mAspectX;
        params.aspectY = mAspectY;
        params.topFieldFirst = true;
        params.interlaced = mFields == OmekFieldsInterlaced;
        mpParallelXavciEncoder.reset(new (std::nothrow) avstreamcodec::ParallelVideoEncoder());
        if (!mpParallelXavciEncoder) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - new avstreamcodec::mpParallelXavciEncoder failed");
            return false;
        }
        mpXavcIntraCallback.reset(new (std::nothrow) XavcIntraCallback(this));
        if (!mpXavcIntraCallback) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - new XavcIntraCallback() failed");
            mpParallelXavciEncoder.reset();
            return false;
        }
        const OmekFreeMxfWriterSettings& s = GlobalOmekFreeMxfWriterSettings();
        // Zero or less selects 2 encoders. The limits of 128 here and on the threads also keep
        // both numbers within the std::uint8_t casts below, where 256 would turn into 0.
        int encoders = s.parallelVideoEncoders <= 0 ? 2 : std::min(128, s.parallelVideoEncoders);
        int threads = std::min(128, std::max(1, s.threadsPerEncoder));
        if (!mpParallelXavciEncoder->Init(inputSize, static_cast<std::uint8_t>(encoders),
                                          static_cast<std::uint8_t>(threads), &params, mpXavcIntraCallback.get(),
                                          true)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - mpParallelXavciEncoder->Init() failed");
            // The encoder goes first, because it was given the pointer to the callback. With both
            // gone the next frame begins the setup anew, not with an encoder that failed to start.
            mpParallelXavciEncoder.reset();
            mpXavcIntraCallback.reset();
            return false;
        }
        GlobalOmekLog.Log(OmekLogTrace, encoders, "mpParallelXavciEncoder->Init()");
    }
    const std::uint8_t* picture = buffer;
    int pictureBytes = size;
    if (narrow) {
        if (mDownScaled.size < inputSize && (!mDownScaled.Request(inputSize) || mDownScaled.allocated < inputSize)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - mDownScaled.Request( size_enc_in ) failed");
            return false;
        }
        auto* scaled = reinterpret_cast<std::uint8_t*>(mDownScaled.data);
        // Counts the whole source lines in the frame, at most mY, so the scaler does not read past
        // the end of the caller's buffer. The lower limit of 1 guards the division against a pitch
        // of 0.
        const int lines = std::min(mY, size / std::max(1, OmekIo::GetLinePitch(mPixel, 1920)));
        if (!DownscaleV210_1920To1440(scaled, buffer, 1920, lines)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - DownscaleV210_1920To1440() failed");
            return false;
        }
        picture = scaled;
        pictureBytes = inputSize;
    }
    if (!mpParallelXavciEncoder->EncodeFrame(pictureBytes, picture)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageXAVC - mpParallelXavciEncoder->EncodeFrame() failed");
        return false;
    }
    return true;
}

// Appends a four-byte trailer with the picture type behind the coded picture: C0 00 00 00 for type
// 1 and A0 00 00 00 for type 2. With filled at 1000 the bytes go to 1000 to 1003 and filled
// becomes 1004. Any other type is refused, and then buffer and count stay unchanged.
bool OmekFreeMxfWriter::FillH264PictureType(int* filled, std::uint8_t* buffer, int bufferSize, int pictureType)
{
    if (pictureType != 1 && pictureType != 2) {
        GlobalOmekLog.Log(OmekLogError, pictureType,
                          "OmekFreeMxfWriter::FillH264PictureType() - Encoded picture is not an I or P frame");
        return false;
    }
    if (!filled || !buffer || bufferSize - *filled < 4) {
        WRITER_ERROR("OmekFreeMxfWriter::FillH264PictureType - No enough buffer to hold picture type");
        return false;
    }
    const std::uint32_t word = pictureType == 1 ? 0xC0u : 0xA0u;
    buffer[*filled] = static_cast<std::uint8_t>(word & 0xFF);
    buffer[*filled + 1] = 0;
    buffer[*filled + 2] = 0;
    buffer[*filled + 3] = 0;
    *filled += 4;
    return true;
}

// Codes one frame and returns a picture with its type trailer in out. The encoder may keep frames
// back, so the picture returned need not be the one just put in; what is still held at the end
// comes out through DrainH264Encoder.
bool OmekFreeMxfWriter::EncodeImageH264VES(std::uint8_t* out, int* outFilled, int outSize, const std::uint8_t* buffer,
                                           int size)
{
    if (!out || outSize <= 0 || !buffer || size <= 0 || mPixel != OmekTypeH264VESConstrainedBaseline) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageH264VES - !pOut || outSize <= 0 || !pBuffer || size <= 0 || "
                     "mPixel != OmekTypeH264VESConstrainedBaseline");
        return false;
    }
    if (!mpH264VesEncoder) {
        avstreamcodec::VideoEncoderParams params;
        params.codecKind = avstreamcodec::VIDEO_CODEC_H264;
        params.profile = 1;
        params.rateControl = 0;
        params.bitRate = 1500;
        params.maxBitRate = 2000;
        params.inputPixelKind = avstreamcodec::VIDEO_PIXEL_UYVY;
        params.fullRange = 1;
        params.width = mX;
        params.height = mY;
        params.gopSize = (mFrameRate == 25 || mFrameRate == 50) ? 12 : 15;
        params.frameRate = mFrameRate;
        params.aspectX = mAspectX;
        params.aspectY = mAspectY;
        params.topFieldFirst = true;
        params.interlaced = false;
        mpH264VesEncoder.reset(new (std::nothrow) avstreamcodec::VideoEncoder(4, false));
        if (!mpH264VesEncoder) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageH264VES - new avstreamcodec::VideoEncoder() failed");
            return false;
        }
        if (!mpH264VesEncoder->Init(params)) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageH264VES - mpH264VesEncoder->Init() failed");
            // The error text is fetched before the reset on the next line, since the encoder
            // object that supplies it is gone afterwards.
            GlobalOmekLog.Log(OmekLogTrace, 0, mpH264VesEncoder->GetErrorString());
            mpH264VesEncoder.reset();
            return false;
        }
    }
    bool gotPacket = false;
    if (!mpH264VesEncoder->EncodeFrame(size, buffer, mFramesPut, &gotPacket)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageH264VES - mpH264VesEncoder->EncodeFrame() failed");
        GlobalOmekLog.Log(OmekLogTrace, 0, mpH264VesEncoder->GetErrorString());
        return false;
    }
    // No picture yet is a success: outFilled keeps the 0 that EncodeImage put there.
    if (!gotPacket)
        return true;
    int bytes = 0, pad = 0, type = 0;
    // Four bytes are kept back from the encoder so that FillH264PictureType has room for its
    // trailer, even when the picture fills the rest.
    if (!mpH264VesEncoder->GetCodedFrame(outSize - 4, out, &bytes, &pad, &type)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageH264VES - mpH264VesEncoder->EncodeFrame() failed");
        GlobalOmekLog.Log(OmekLogTrace, 0, mpH264VesEncoder->GetErrorString());
        return false;
    }
    if (!FillH264PictureType(&bytes, out, outSize, type)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageH264VES - FillH264PictureType() failed");
        return false;
    }
    *outFilled = bytes;
    return true;
}

// Fetches the pictures the H.264 encoder still holds after the last frame. There is no caller to
// write them, so they are written and counted here. The encoder must exist, as it is used without
// a test. A picture that cannot be fetched or marked makes the result false but does not keep the
// later ones from being tried.
bool OmekFreeMxfWriter::DrainH264Encoder()
{
    bool ok = true;
    // Sized for an uncompressed 4:2:2 picture plus a reserve: 1920 x 1080 gives 4147200 + 4096 =
    // 4151296 bytes. The lower limit of 1 keeps a zero picture size from being a special case.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(std::max(1, mX * mY * 2)) + 4096);
    while (mpH264VesEncoder->EncodeDelayed()) {
        int bytes = 0, pad = 0, type = 0;
        if (!mpH264VesEncoder->GetCodedFrame(static_cast<int>(picture.size()) - 4, picture.data(), &bytes, &pad,
                                             &type)) {
            WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpH264VesEncoder->GetCodedFrame() failed");
            ok = false;
            continue;
        }
        if (!FillH264PictureType(&bytes, picture.data(), static_cast<int>(picture.size()), type)) {
            WRITER_ERROR("OmekFreeMxfWriter::EndWriting - FillH264PictureType() failed");
            ok = false;
            continue;
        }
        if (mpOutputCallback) {
            if (!OmekCallback::Invoke(mpOutputCallback, picture.data(), bytes, 1))
                ok = false;
            continue;
        }
        if (!mpMXFFile)
            break;
        QemMxf::EditUnitData unit;
        unit.mpBuffer = picture.data();
        unit.mFilledSize = bytes;
        unit.mItemCount = 1;
        if (!WriteEditUnit(unit, QemMxf::EditUnitVideo,
                           OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::EndWriting - mpMXFFile->Write( video ) failed!")) {
            // A failed file write ends the loop, unlike a failed output callback, after which the
            // next picture is still delivered.
            ok = false;
            break;
        }
        ++mVideoFramesWritten;
    }
    return ok;
}

// Codes one frame straight into the caller's buffer, with no callback and no delay: each
// successful call yields one complete DV frame.
bool OmekFreeMxfWriter::EncodeImageDV(std::uint8_t* out, int* outFilled, int outSize, const std::uint8_t* buffer,
                                      int size)
{
    if (!out || outSize <= 0 || !buffer || size <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageDV - !pOut || outSize <= 0 || !pBuffer || size <= 0");
        return false;
    }
    if (!mpDVEncoder) {
        mpDVEncoder.reset(new (std::nothrow) mcdv::Encoder());
        if (!mpDVEncoder) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageDV - !mpDVEncoder");
            return false;
        }
        if (!mpDVEncoder->Open()) {
            WRITER_ERROR("OmekFreeMxfWriter::EncodeImageDV - failed to open mpDVEncoder!");
            // An encoder that did not open is thrown away; otherwise the next call would find the
            // pointer set and use it unopened.
            mpDVEncoder.reset();
            return false;
        }
    }
    // DV frames have a fixed size for each format, so the space can be checked before encoding and
    // the same number reported as the filled size. A result of 0 or less is refused together with
    // a buffer that is too small.
    const int compressed = mcdv::Encoder::GetCompressedSize(mPixel, mFrameRate, mX, mY);
    if (compressed <= 0 || outSize < compressed) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageDV - DV Encoder output buffer is too small");
        return false;
    }
    bool wide = false;
    const double aspect = GetPixelAspectRatio();
    if (mX == 720 && aspect > 0) {
        if (mY == 576)
            wide = aspect > 1.4 && aspect < 1.5;
        else if (mY == 486 || mY == 480)
            wide = aspect > 1.18 && aspect < 1.22;
    }
    // Without a line pitch of its own the frame is taken as packed at two bytes a pixel, 1440
    // bytes for a 720-wide line.
    const int pitch = mLinePitch > 0 ? mLinePitch : mX * 2;
    if (!mpDVEncoder->EncodeImage(buffer, pitch, out, outSize, mX, mY, mPixel, mFrameRate, mFramesPut - 1, wide)) {
        WRITER_ERROR("OmekFreeMxfWriter::EncodeImageDV - mpDVEncoder->EncodeImage() failed!");
        return false;
    }
    *outFilled = compressed;
    return true;
}

// Writes the frames that the transwrapping support has ready, until it has no more to give. The
// flush flag is passed on to every PopFrame call. Nothing is encoded here; the popped frames go to
// WriteVideoPicture as they are.
bool OmekFreeMxfWriter::PutTranswrappedFramesXDCamHD(bool flush)
{
    if (!mpTranswrappingSupport) {
        WRITER_ERROR("OmekFreeMxfWriter::PutTranswrappedFramesXDCamHD - !(mpTranswrappingSupport)");
        return false;
    }
    // The leading 2LL makes the product 64-bit, and the lower limits of 0 keep two negative sizes
    // from giving a positive result. For 1920 x 1080 it is 4147200 bytes.
    const long long capacity = 2LL * std::max(0, mX) * std::max(0, mY);
    std::vector<std::uint8_t>& scratch = mTranswrapScratch;
    try {
        // PopFrame takes its size as an int, hence the upper limit. Throwing here sends an
        // unusable picture size down the same path as a failed allocation.
        if (capacity <= 0 || capacity > 0x7fffffffLL)
            throw std::bad_alloc();
        scratch.resize(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        WRITER_ERROR("OmekFreeMxfWriter::PutTranswrappedFramesXDCamHD - scratch.Request() failed");
        return false;
    }
    for (;;) {
        int filled = 0;
        OmekTranswrapMpeg::UserData timeCode;
        if (!mpTranswrappingSupport->PopFrame(scratch.data(), static_cast<int>(scratch.size()), &filled, &timeCode,
                                              flush)) {
            WRITER_ERROR("OmekFreeMxfWriter::PutTranswrappedFramesXDCamHD - !mpTranswrappingSupport->Pop() failed");
            return false;
        }
        // An empty result with success ends the loop: there is no frame to hand out at this point,
        // which is no error.
        if (filled <= 0)
            return true;
        // The frame has already left the queue, so returning here gives up this one and leaves
        // those behind it unread.
        if (!WriteVideoPicture(scratch.data(), filled))
            return false;
    }
}
