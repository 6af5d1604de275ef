/*
 * Encodes and decodes single pictures for Avid clips, choosing the DNxHD, DV, MPEG or AVC-Intra
 * codec by pixel type. Each codec object is created when the first picture needs it and kept for
 * the following ones. DV returns its coded frame in the same call through mCompressedImage, DNxHD
 * and AVC-Intra hand theirs to OnCodedFrame, and the MPEG encoder uses a stored callback.
 * FinishEncoders must run before the unit goes, since these encoders call back into it. MPEG
 * decoding takes its data from a frame reader by frame number instead of from the input buffer.
 */
#include "omek/avid/OmekMxfAmtCodec.h"

#include "omek/avid/OmekAvidLog.h"
#include "omek/codec/AvcIntraConfig.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekLineScale.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace {

// The logged number is that of the line in this helper, the same for each caller, so the message
// text is what tells the failures apart.
void CodecError(const char* text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
}

bool IsMpegFamily(int pixel)
{
    return OmekIo::IsXdcamHdPixelType(pixel) || OmekIo::IsXdcamExPixelType(pixel) || OmekIo::IsImxPixelType(pixel);
}

// Pixel types whose 1920-wide pictures are narrowed to 1440 before encoding, and widened again
// after decoding when mIs1440Stored is set.
bool Is420Hd(int pixel)
{
    return (pixel >= 136 && pixel <= 138) || pixel == 167;
}

// Black 8-bit 4:2:2 lines.
void FillBlack(std::uint8_t* p, std::size_t bytes)
{
    // One pair of pixels in U, Y, V, Y order: neutral chroma 128 and video black luma 16. The
    // index i & 3 repeats the pattern, so p must point at the start of a pair.
    static const std::uint8_t black[4] = {128, 16, 128, 16};
    for (std::size_t i = 0; i < bytes; ++i)
        p[i] = black[i & 3];
}

// Rounds up to a multiple of 4096 and leaves exact multiples alone: 3110400 bytes (1440x1080 at
// two bytes per pixel) become 3112960, while 737280 stays as it is.
std::size_t RoundUp4k(std::size_t n)
{
    return (n + 4095) / 4096 * 4096;
}

}  // namespace

OmekMxfAmtEncodeDecodeUnit::OmekMxfAmtEncodeDecodeUnit() = default;

OmekMxfAmtEncodeDecodeUnit::~OmekMxfAmtEncodeDecodeUnit()
{
    // The encoders' threads end before the objects they call back go.
    FinishEncoders();
    // FinishEncoders leaves the AVC-Intra decoder alone. It is held by a raw pointer and released
    // through Close, so it has to be closed here.
    if (mpAvcDecoder)
        mpAvcDecoder->Close();
}

// Receives the coded frames of the two encoders that are given this unit at Init. mAvcEncoding
// tells which one is delivering, so it has to be set before the AVC-Intra encoder can send
// anything.
void OmekMxfAmtEncodeDecodeUnit::OnCodedFrame(int size, const std::uint8_t* data)
{
    if (mAvcEncoding)
        AvcIntraCallBack(size, data);
    else
        WriteDnxhdData(size, data);
}

// Maps raster, field mode and rate to the codec's format number: 0 to 9 for pixel type 143 and 10
// to 19 for 142. Type 142 at 1280x720, one field and 59.94 gives 9 + 10 = 19. The result is -1 for
// an unsupported combination; an unmatched rate is not logged here, so that is left to the caller.
int OmekMxfAmtEncodeDecodeUnit::GetAvcCodecFormat(int pixel, int width, int height, double rate) const
{
    if (pixel != 142 && pixel != 143) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::GetAvcCodecFormat - ERROR - Unsupported PixelType "
                                       "(Not AVC-Intra)!!");
        return -1;
    }
    const int fields = FieldMode();
    if (fields != 1 && fields != 2) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::GetAvcCodecFormat - ERROR - Unsupported fields!");
        return -1;
    }
    // The fractional rates are matched by range because callers may pass 29.97 or 30000/1001. The
    // bounds are exclusive, so exactly 24, 30 or 60 matches none of them, while 25 and 50 are
    // compared exactly.
    const bool r23 = rate > 23.9 && rate < 24, r29 = rate > 29.9 && rate < 30, r59 = rate > 59.9 && rate < 60;
    int index = -1;
    if (width == 1920 && height == 1080) {
        if (fields == 1)
            index = r23 ? 0 : rate == 25 ? 1 : r29 ? 2 : -1;
        else
            index = rate == 25 ? 3 : r29 ? 4 : -1;
    } else if (width == 1280 && height == 720) {
        // The 1280x720 formats exist only with one field per frame; 1920x1080 has both kinds.
        if (fields != 1) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::GetAvcCodecFormat - ERROR - Unsupported fields!");
            return -1;
        }
        index = r23 ? 5 : rate == 25 ? 6 : r29 ? 7 : rate == 50 ? 8 : r59 ? 9 : -1;
    } else {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::GetAvcCodecFormat - ERROR - Unsupported resolution!");
        return -1;
    }
    // The failure test comes before the offset is added; otherwise -1 + 10 would pass as the valid
    // format 9.
    return index < 0 ? -1 : pixel == 142 ? index + 10 : index;
}

bool OmekMxfAmtEncodeDecodeUnit::EncodeImageAVCIntra(const std::uint8_t* data, int size, int pixel, int width,
                                                     int height, double rate)
{
    if (pixel != 142 && pixel != 143) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageAVCIntra - ERROR - Unsupported "
                                       "PixelType (Not AVC-Intra)!!");
        return false;
    }
    // The pictures of the AVC-Intra pixel types are 10-bit v210, the
    // encoder's input.
    const auto put = [&] { return mpAvcEncoder->PutFrame(size, data); };
    // Once the encoder is open, pictures go straight to it. The size and rate arguments of later
    // calls are not looked at, so the first picture settles the format for the encoder's lifetime.
    if (mpAvcEncoder)
        return put();
    const int format = GetAvcCodecFormat(pixel, width, height, rate);
    if (format < 0) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageAVCIntra - ERROR - avc_format < 0 ");
        return false;
    }
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    // Leaves one processor free for the rest of the program: 8 processors give 7 threads.
    // hardware_concurrency may return 0 when the number is unknown, which ends up as 1 thread.
    const int threads = processors > 2 ? processors - 1 : 1;
    GlobalOmekLog.Log(OmekLogTrace, threads,
                      OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageAVCIntra(): AVCIntra encoder "
                                          "running threads.");
    avcintra::AVCIntraEncoderIf* encoder = avcintra::AVCIntraEncoderIf::Open();
    if (!encoder) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageAVCIntra - ERROR - !mpAvcEncoder");
        return false;
    }
    // Set before Init, because Init receives this unit as the receiver of coded frames and
    // OnCodedFrame chooses its path by the flag. A failed Init takes it back.
    mAvcEncoding = true;
    if (!encoder->Init(format, 0, 0, threads, this, pixel == 142)) {
        encoder->Close();
        mAvcEncoding = false;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageAVCIntra - ERROR - mpAvcEncoder->Init() "
                                       "failed.");
        return false;
    }
    // The member is set only after Init has succeeded, so a failed start leaves it null and the
    // next picture tries again.
    mpAvcEncoder = encoder;
    return put();
}

bool OmekMxfAmtEncodeDecodeUnit::DecodeImageAVCIntra(const std::uint8_t* input, int inputSize, std::uint8_t* output,
                                                     int outputSize, int& filled, int pixel, int width, int height,
                                                     double rate)
{
    filled = 0;
    const int coded = avcintra::GetCompressedFrameSize(pixel, height, rate);
    // What the input holds beyond the coded frame size must be exactly the 512-byte block or
    // nothing. Any other difference means that the data does not fit this pixel type, height and
    // rate.
    const int header = inputSize - coded;
    if (coded <= 0 || (header != 512 && header != 0)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageAVCIntra - ERROR - header_size != 512 "
                                       "&& header_size != 0");
        return false;
    }
    // The codec takes a frame with or without the 512-byte block in front;
    // stored frames carry no parameter sets, so the decoder's first frame
    // gets the block of its format in front when it has none.
    const std::uint8_t* frame = input;
    // Declared at function level because frame may point into it until DecodeFrame has returned.
    std::vector<std::uint8_t> primed;
    if (!mpAvcDecoder && header == 0) {
        primed.resize(512 + static_cast<std::size_t>(coded));
        const int format = GetAvcCodecFormat(pixel, width, height, rate);
        // If no format or parameter set is found, frame keeps pointing at the bare input and the
        // decoder's Init decides whether it can start with that.
        if (format >= 0 && avcintra::GetParameterSet(format, primed.data(), 512)) {
            std::memcpy(primed.data() + 512, input, static_cast<std::size_t>(coded));
            frame = primed.data();
        }
    }
    if (!mpAvcDecoder) {
        mpAvcDecoder = avcintra::AVCIntraDecoderIf::Open();
        if (!mpAvcDecoder) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageAVCIntra - ERROR - "
                                           "avcintra::AVCIntraDecoderIf::Open() failed.");
            return false;
        }
        int threads = avcintra::GetSettings().decoderThreads;
        // A thread setting of zero or less means no explicit choice and is replaced by 8.
        if (threads <= 0)
            threads = 8;
        GlobalOmekLog.Log(OmekLogTrace, threads, OMEK_MXF_AMT_SOURCE "AVCIntra decoder running threads");
        // Output v210, the layout of the AVC-Intra pixel types.
        if (!mpAvcDecoder->Init(threads, 0, coded, frame, pixel == 142)) {
            // Dropping the decoder matters for the next call: with a null pointer, that frame is
            // treated as the first again and gets its parameter block.
            mpAvcDecoder->Close();
            mpAvcDecoder = nullptr;
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageAVCIntra - ERROR - mpAvcDecoder -> "
                                           "Init() failed!");
            return false;
        }
    }
    int codedSize = 0, outputBytes = 0;
    mpAvcDecoder->GetSizes(codedSize, outputBytes);
    // The decoder is given no output size, so the buffer is checked against the size it reports
    // before it writes.
    if (outputBytes <= 0 || outputBytes > outputSize || !mpAvcDecoder->DecodeFrame(frame, output)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageAVCIntra - ERROR - DecodeFrame() failed!");
        return false;
    }
    filled = outputBytes;
    return true;
}

// Number of black lines an IMX picture carries above the image: 576 + 32 = 608 and 486 + 26 = 512
// coded lines. Other heights get none. Encoding and decoding both use this, so the two stay in
// step.
int OmekMxfAmtEncodeDecodeUnit::ImxPadLines(int height)
{
    return height == 576 ? 32 : height == 486 ? 26 : 0;
}

// Drains and removes the encoders that may still hold pictures. Coded frames can arrive at the
// callbacks during this call, so whatever receives them must still exist. The encoders are gone
// afterwards even on failure; a second call finds nothing to do and returns true. DV needs no step
// here because each of its frames is finished within its own call.
bool OmekMxfAmtEncodeDecodeUnit::FinishEncoders()
{
    bool ok = true;
    if (mpDnxhdEncoder) {
        ok = mpDnxhdEncoder->Finish();
        mpDnxhdEncoder.reset();
    }
    if (mpAvcEncoder) {
        // Codes and delivers what is queued, then deletes the encoder.
        mpAvcEncoder->Close();
        mpAvcEncoder = nullptr;
    }
    if (mpMcmpegEncoder) {
        if (mpMcmpegEncoder->IsOpen()) {
            int written = 0;
            // Flush writes into the scratch buffer, which may still be empty or small here, so it
            // is grown to at least 4 MiB (4194304 bytes) and never shrunk.
            if (mScratch.size() < (4u << 20))
                mScratch.resize(4u << 20);
            if (!mpMcmpegEncoder->Flush(mScratch.data(), static_cast<int>(mScratch.size()), &written)) {
                CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::~OmekMxfAmt - mpMcmpegEncoder -> Flush() failed!");
                ok = false;
            }
            mpMcmpegEncoder->Close();
        }
        mpMcmpegEncoder.reset();
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Encoding

bool OmekMxfAmtEncodeDecodeUnit::EncodeImage(const std::uint8_t* data, int size, int& outputSize, int pixel,
                                             int width, int height, double rate, const OutputCallback& output,
                                             int quality)
{
    // Only the DV path fills this in. For the other codecs, success with a size of 0 means that
    // the picture was handed to the encoder; its coded data goes through the callbacks, possibly
    // during a later call.
    outputSize = 0;
    if (OmekIo::IsDnxhdPixelType(pixel)) {
        if (EncodeImageDnxhd(data, size, pixel, width, height))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImage - EncodeImageDnxhd() failed!");
        return false;
    }
    if (OmekIo::IsDvPixelType(pixel)) {
        if (EncodeImageDv(data, outputSize, pixel, width, height, rate))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImage - EncodeImageDv() failed!");
        return false;
    }
    if (IsMpegFamily(pixel)) {
        if (EncodeImageMpeg(data, size, pixel, width, height, rate, output, quality))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImage - EncodeImageMpeg() failed!");
        return false;
    }
    if (OmekIo::IsAvcIntraPixelType(pixel)) {
        if (EncodeImageAVCIntra(data, size, pixel, width, height, rate))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImage - EncodeImageAVCIntra() failed!");
        return false;
    }
    CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImage - unsupported pixel type or encoder is not enabled!");
    return false;
}

bool OmekMxfAmtEncodeDecodeUnit::EncodeImageDnxhd(const std::uint8_t* data, int size, int pixel, int width,
                                                  int height)
{
    if (!mpDnxhdEncoder) {
        mpDnxhdEncoder.reset(new (std::nothrow) ParallelDnxhdEnc());
        if (!mpDnxhdEncoder) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeDnxhd - mpDnxhdEncoder = new "
                                           "(std::nothrow) ParallelDnxhdEnc(): null pointer returned!");
            return false;
        }
        // At least 8 workers, plus one for every 8 hardware threads: 32 threads give 4 + 8 = 12,
        // and an unknown count of 0 gives 8.
        const int workers = static_cast<int>(std::thread::hardware_concurrency() / 8) + 8;
        const int frameSize = OmekIo::GetLinePitch(pixel, width) * height;
        if (!mpDnxhdEncoder->Init(width, height, frameSize, workers, pixel, this)) {
            // An encoder that failed to start is discarded, so a later picture does not reach
            // PutFrame on it but tries a new one.
            mpDnxhdEncoder.reset();
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeDnxhd - Failed to init DNxHD parallel "
                                           "encoder: mpDnxhdEncoder->Init(...) returned false!");
            return false;
        }
    }
    return mpDnxhdEncoder->PutFrame(data, size);
}

bool OmekMxfAmtEncodeDecodeUnit::EncodeImageDv(const std::uint8_t* data, int& outputSize, int pixel, int width,
                                               int height, double rate)
{
    if (!mpDVEncoder) {
        mpDVEncoder.reset(new (std::nothrow) mcdv::Encoder());
        if (!mpDVEncoder) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImageDv(): ERROR - !mpDVEncoder");
            return false;
        }
        if (!mpDVEncoder->Open()) {
            mpDVEncoder.reset();
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImageDv(): ERROR - failed to open mpDVEncoder!");
            return false;
        }
    }
    // Set before the picture is coded, so the size counts only when the function returns true. The
    // coded frame lies in mCompressedImage until the next DV picture overwrites it.
    outputSize = mcdv::Encoder::GetCompressedSize(pixel, rate, width, height);
    if (outputSize <= 0) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImageDv(): ERROR - Could not get compressed frame size!");
        return false;
    }
    mCompressedImage.resize(static_cast<std::size_t>(outputSize));
    // The frame counter goes up with each attempt, including one that fails.
    if (!mpDVEncoder->EncodeImage(data, OmekIo::GetLinePitch(pixel, width), mCompressedImage.data(), outputSize, width,
                                  height, pixel, rate, mDvFrames++, false)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::EncodeImageDv(): ERROR - mpDVEncoder->EncodeImage() failed!");
        return false;
    }
    return true;
}

bool OmekMxfAmtEncodeDecodeUnit::OpenMpegEncoder(int pixel, int width, int height, double rate,
                                                 const OutputCallback& output, int quality)
{
    if (!mpMcmpegEncoder) {
        mpMcmpegEncoder.reset(new (std::nothrow) mcmpeg::Encoder());
        if (!mpMcmpegEncoder) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageMpeg - !mpMcmpegEncoder");
            return false;
        }
    }
    // An open encoder keeps the size, rate, quality and output callback of the picture that opened
    // it; the arguments of later calls have no effect. If opening failed, the object stays and the
    // next picture tries to open it again.
    if (mpMcmpegEncoder->IsOpen())
        return true;
    // Stored before the encoder opens, since the lambda below reads this member when coded data
    // arrives. The lambda holds a plain pointer to the unit, so the encoder must be closed before
    // the unit is destroyed.
    mMpegOutput = output;
    VideoEncodeParams parameters;
    parameters.mPixel = pixel;
    parameters.mFields = 2;
    parameters.mFrameRate = rate;
    parameters.mWidth = width;
    parameters.mHeight = height;
    parameters.mPerfLevelOffset = quality;
    if (!mpMcmpegEncoder->SetOutputCallback(2, [this](const std::uint8_t* d, int n) {
            if (mMpegOutput)
                mMpegOutput(d, n);
        }) ||
        !mpMcmpegEncoder->Open(parameters, false, false, 0)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageMpeg - ERROR - failed to open "
                                       "mpMcmpegEncoder!");
        return false;
    }
    return true;
}

bool OmekMxfAmtEncodeDecodeUnit::EncodeImageMpeg(const std::uint8_t* data, int size, int pixel, int width,
                                                 int height, double rate, const OutputCallback& output, int quality)
{
    if (OmekIo::IsXdcamHdPixelType(pixel) || OmekIo::IsXdcamExPixelType(pixel)) {
        const std::uint8_t* picture = data;
        int bytes = size;
        // From here on the narrowed copy stands in for the picture, and width and bytes change
        // with it, so the encoder is opened at 1440. A 1920x1080 picture shrinks from 4147200 to
        // 3110400 bytes.
        if (Is420Hd(pixel) && width == 1920) {
            // Narrowed into a copy: the caller's frame stays as it is.
            mEncodeDecodeUnitScratch.resize(std::max<std::size_t>(mEncodeDecodeUnitScratch.size(), 6220800));
            if (!DownscaleUyvy1920To1440(mEncodeDecodeUnitScratch.data(), data, width, height))
                return false;
            picture = mEncodeDecodeUnitScratch.data();
            width = 1440;
            bytes = width * height * 2;
        }
        if (!OpenMpegEncoder(pixel, width, height, rate, output, quality))
            return false;
        // One scratch buffer serves both directions: the picture lies at the start and the coded
        // data begins at g, a multiple of 4096, with at least 4 MiB behind it. For 1440x1080, g is
        // 3112960. The buffer must reach its full size before pointers into it are passed on.
        const std::size_t g = RoundUp4k(static_cast<std::size_t>(width) * height * 2);
        if (mScratch.size() < g + (4u << 20))
            mScratch.resize(g + (4u << 20));
        // Limited by both sizes, so the copy neither reads past the given picture nor runs into
        // the coded area at g.
        std::memcpy(mScratch.data(), picture, std::min<std::size_t>(g, static_cast<std::size_t>(bytes)));
        int written = 0;
        if (!mpMcmpegEncoder->EncodeImage(mScratch.data() + g, static_cast<int>(mScratch.size() - g), &written,
                                          mScratch.data(), width * height * 2)) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageMpeg - ERROR - mpMcmpegEncoder -> "
                                           "EncodeImage() failed!");
            return false;
        }
        return true;
    }
    if (!OmekIo::IsImxPixelType(pixel)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageMpeg - ERROR - Unsupported PixelType!");
        return false;
    }
    const int pad = ImxPadLines(height);
    // The encoder is opened for the padded height, for example 512 lines for a 486-line picture.
    // IMX passes 0 as quality, so the caller's value does not count here.
    if (!OpenMpegEncoder(pixel, width, height + pad, rate, output, 0))
        return false;
    const std::size_t line = static_cast<std::size_t>(width) * 2;
    const std::size_t g = RoundUp4k(line * (height + pad));
    // The black lines are written when the buffer grows, not per picture. They last because the
    // picture is copied in below them and the coded data starts at g, after the whole padded
    // picture.
    if (mScratch.size() < g + (2u << 20)) {
        mScratch.resize(g + (2u << 20));
        FillBlack(mScratch.data(), line * pad);
    }
    // The picture starts after the black lines: at 720x576 that is 1440 * 32 = 46080 bytes into
    // the buffer.
    std::memcpy(mScratch.data() + line * pad, data, std::min<std::size_t>(line * height, static_cast<std::size_t>(size)));
    int written = 0;
    if (!mpMcmpegEncoder->EncodeImage(mScratch.data() + g, static_cast<int>(mScratch.size() - g), &written,
                                      mScratch.data(), static_cast<int>(line * (height + pad)))) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::EncodeImageMpeg - ERROR - mpFfmpegEncoder -> "
                                       "EncodeImage() failed!");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Decoding

bool OmekMxfAmtEncodeDecodeUnit::DecodeImage(const std::uint8_t* input, int inputSize, std::uint8_t* output,
                                             int outputSize, int& filled, int pixel, int width, int height,
                                             double rate, std::int64_t frame, Omek::FrameReaderI* reader)
{
    filled = 0;
    if (!output || outputSize <= 0) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImage - ERROR -  !pOutput || outputSize <= 0");
        return false;
    }
    // Handled before the input check because this path ignores input and fetches its data through
    // the reader; a caller may pass a null input for these pixel types.
    if (IsMpegFamily(pixel)) {
        if (DecodeImageMpeg(output, outputSize, filled, pixel, width, height, frame, reader))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImage - DecodeImageMpeg() failed!");
        return false;
    }
    if (!input || inputSize <= 0) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImage - ERROR -  !pInput || inputSize <= 0");
        return false;
    }
    if (OmekIo::IsDnxhdPixelType(pixel)) {
        if (DecodeImageDnxhd(input, inputSize, output, outputSize, filled, pixel, width, height))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImage - DecodeImageDnxhd() failed!");
        return false;
    }
    if (OmekIo::IsDvPixelType(pixel)) {
        if (DecodeImageDv(input, inputSize, output, outputSize, filled, pixel, width, height))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImage - DecodeImageDv() failed!");
        return false;
    }
    if (OmekIo::IsAvcIntraPixelType(pixel)) {
        if (DecodeImageAVCIntra(input, inputSize, output, outputSize, filled, pixel, width, height, rate))
            return true;
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImage - DecodeImageAVCIntra() failed!");
        return false;
    }
    CodecError(OMEK_MXF_AMT_SOURCE
               "OmekMxfAmtEncodeDecodeUnit::DecodeImage - unsupported pixel type or encoder is not enabled!");
    return false;
}

bool OmekMxfAmtEncodeDecodeUnit::DecodeImageDnxhd(const std::uint8_t* input, int inputSize, std::uint8_t* output,
                                                  int outputSize, int& filled, int pixel, int width, int height)
{
    if (!mpDnxhdCodec)
        mpDnxhdCodec.reset(new (std::nothrow) OmekDnxhd());
    if (!mpDnxhdCodec || !mpDnxhdCodec->IsValid()) {
        mpDnxhdCodec.reset();
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageDnxhd - ERROR - (!mpDnxhdCodec || "
                                       "!mpDnxhdCodec->IsValid())!");
        return false;
    }
    // Set on each call, before the expected size is asked for, because the codec object is kept
    // between pictures and the dimensions may differ.
    mpDnxhdCodec->SetDimensions(width, height);
    const int expected = mpDnxhdCodec->GetUncompressedFrameSize(pixel);
    // Only logged here. The call still ends in failure, since a positive filled size can never
    // equal -1 in the comparison below.
    if (expected == -1)
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageDnxhd - ERROR - "
                                       "OmekDnxhd::GetUncompressedFrameSize() failed!");
    if (!mpDnxhdCodec->DecodeImage(pixel, output, outputSize, filled, input, inputSize) || filled <= 0) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageDnxhd - ERROR - OmekDnxhd::DecodeImage() "
                                       "failed!");
        return false;
    }
    // A decode that succeeds with a different size counts as an error, although output has been
    // written and filled holds the size by then.
    if (filled != expected) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageDnxhd - (rOutputFilledSize != "
                                       "uncompressed_size)");
        return false;
    }
    return true;
}

bool OmekMxfAmtEncodeDecodeUnit::DecodeImageDv(const std::uint8_t* input, int inputSize, std::uint8_t* output,
                                               int outputSize, int& filled, int pixel, int width, int height)
{
    filled = 0;
    if (!mpDVDecoder) {
        mpDVDecoder.reset(new (std::nothrow) mcdv::Decoder());
        if (!mpDVDecoder) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageDv - ERROR - !mpDVDecoder");
            return false;
        }
        if (!mpDVDecoder->Open()) {
            mpDVDecoder.reset();
            CodecError(OMEK_MXF_AMT_SOURCE
                       "OmekMxfAmtEncodeDecodeUnit::DecodeImageDv - ERROR - failed to open mpDVDecoder!");
            return false;
        }
    }
    const int pitch = OmekIo::GetLinePitch(pixel, width);
    // The decoder gets a pitch but no buffer size, so the room is checked first. The product is
    // formed in long long, where a large pitch and height cannot overflow as they could in int.
    if (pitch <= 0 || static_cast<long long>(pitch) * height > outputSize ||
        !mpDVDecoder->DecodeImage(input, inputSize, output, width, height, pitch)) {
        CodecError(OMEK_MXF_AMT_SOURCE
                   "OmekMxfAmtEncodeDecodeUnit::DecodeImageDv - ERROR - mpDVDecoder -> DecodeImage() failed!");
        return false;
    }
    filled = height * pitch;
    return true;
}

bool OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg(std::uint8_t* output, int outputSize, int& filled, int pixel,
                                                 int width, int height, std::int64_t frame,
                                                 Omek::FrameReaderI* reader)
{
    filled = 0;
    if (!reader || !output || outputSize <= 0) {
        CodecError(OMEK_MXF_AMT_SOURCE
                   "OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg - !pReader || !pOutput || outputSize <= 0");
        return false;
    }
    // With mIs1440Stored set, a 1920-wide clip holds 1440-wide pictures, so the decoder has to
    // work at the stored width.
    const int decodeWidth = width == 1920 && mIs1440Stored ? 1440 : width;
    const int pad = ImxPadLines(height);
    if (!mpGOPHandler) {
        mpGOPHandler.reset(new (std::nothrow) mcmpeg::GOPHandler());
        if (!mpGOPHandler) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg - ERROR - !mpGOPHandler");
            return false;
        }
    }
    // Init runs once, with the size of the first picture, and the handler is then kept. The flag
    // stays false on failure, so the next call tries Init again.
    if (!mGopReady) {
        if (!mpGOPHandler->Init(pixel, decodeWidth, height + pad, false, false, false)) {
            CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg - ERROR - !mpGOPHandler -> "
                                           "Init()");
            return false;
        }
        mGopReady = true;
    }
    const std::size_t line = static_cast<std::size_t>(decodeWidth) * 2;
    const std::size_t decoded = line * (height + pad);
    // The decoder writes the padded picture; the output holds the unpadded
    // one, so the padded picture goes through the scratch when it is larger.
    std::uint8_t* target = output;
    // A stored 1440x1080 picture needs 3110400 bytes and has no padding, so it is decoded straight
    // into an output sized for 1920x1080. IMX pictures of 486 or 576 lines take the detour
    // whatever the output size.
    if (decoded > static_cast<std::size_t>(outputSize) || pad > 0) {
        mUpScaled.resize(std::max(mUpScaled.size(), decoded));
        target = mUpScaled.data();
    }
    int written = 0;
    if (!mpGOPHandler->DecodeFrame(*reader, static_cast<int>(frame), target,
                                   target == output ? outputSize : static_cast<int>(mUpScaled.size()), &written)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg - ERROR - mpGOPHandler -> "
                                       "DecodeFrame() failed.");
        return false;
    }
    // Uses the full width, not the decoded one, so the size check and the reported size describe
    // the picture the caller gets.
    const int pitch = OmekIo::GetLinePitch(pixel, width);
    const std::size_t result = static_cast<std::size_t>(height) * pitch;
    if (result > static_cast<std::size_t>(outputSize)) {
        CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg - output buffer too small");
        return false;
    }
    if (Is420Hd(pixel) && mIs1440Stored && width == 1920) {
        if (static_cast<std::size_t>(written) == line * height) {
            // The widened picture needs its own buffer because target is often output itself, and
            // the scaler would then overwrite lines it still has to read. A line of 1920 pixels
            // takes 3840 bytes.
            std::vector<std::uint8_t> wide(static_cast<std::size_t>(height) * 3840);
            if (!UpscaleUyvy1440To1920(wide.data(), target, 1920, height)) {
                CodecError(OMEK_MXF_AMT_SOURCE "OmekMxfAmtEncodeDecodeUnit::DecodeImageMpeg - ERROR - ( "
                                               "!mUpScaled.GetBuffer() || mUpScaled.GetRequestedSize() < request )!");
                return false;
            }
            std::memcpy(output, wide.data(), wide.size());
        }
    } else if (pad > 0 && height == 486 && GlobalOmekIoSettings().imxBottomFirstDisplay) {
        // A bottom-field-first 486-line picture is shown one line higher so
        // that its first field is the top one: the black lines and the first
        // picture line are dropped, and the last line turns black.
        std::memcpy(output, target + line * (pad + 1), line * (height - 1));
        // At 720x486 the copy skips 27 lines (38880 bytes) and moves 485, so the last line starts
        // at 698400. It has no source line left and is filled with black in the same four-byte
        // pattern FillBlack uses.
        std::uint8_t* last = output + line * (height - 1);
        for (std::size_t i = 0; i + 3 < line; i += 4) {
            last[i] = 128;
            last[i + 1] = 16;
            last[i + 2] = 128;
            last[i + 3] = 16;
        }
    } else if (pad > 0) {
        // The black lines on top of the stored IMX picture are dropped.
        std::memcpy(output, target + line * pad, line * height);
    } else if (target != output) {
        // Reached without padding when the decoded picture was larger than the output and went to
        // the scratch buffer. The copy is held to result, which was checked against outputSize
        // above. When target is output, the picture is already in place.
        std::memcpy(output, target, std::min(result, decoded));
    }
    filled = static_cast<int>(result);
    return true;
}
