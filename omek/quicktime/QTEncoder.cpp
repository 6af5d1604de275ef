// The encoder adapter of the native movie writer: DV, DNxHD and Animation
// frames are coded on the caller's thread; MPEG-2 (IMX, HDV, XDCAM) and
// AVC-Intra frames reach the writer through its EncoderCallback.
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/codec/QemQtRle.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekLineScale.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTWriter.h"
#include "platform/mxflib/Mpeg2Picture.h"
#include "qemcore/Blob.h"

#include <cstring>
#include <new>
#include <thread>

namespace QemQuickTime {

namespace {

void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

// Media rate in frames per second: a time scale of 30000 with a sample duration of 1001 gives
// about 29.97. A zero duration yields 0.0 instead of a division by zero, so the init methods that
// depend on a real rate reject that case before calling this.
double FrameRate(const Writer::Input& in)
{
    return in.mMediaSampleDuration ? double(in.mTimeScale) / in.mMediaSampleDuration : 0.0;
}

// Bytes per line of the source picture. A positive mRowBytes wins; zero or a negative value falls
// back to the pitch computed from pixel type and width.
std::int32_t LinePitch(const Writer::Input& in)
{
    return in.mRowBytes > 0 ? in.mRowBytes : OmekIo::GetLinePitch(in.mSourcePixelType, int(in.mWidth));
}

// Both bounds count as inside. Rates such as 24000/1001 have no exact double, so they are matched
// by a narrow range instead of by equality.
bool InWindow(double r, double lo, double hi) { return r >= lo && r <= hi; }

// The AVC-Intra format of a codec at a frame rate; -1 for any other pair.
int AvcIntraFormat(std::uint32_t c, double r)
{
    // Exact 24, 30 or 60 falls outside these windows: 24000/1001 is 23.976 and matches r24, while
    // 24.0 does not.
    const bool r24 = InWindow(r, 23.96, 23.98), r30 = InWindow(r, 29.96, 29.98), r60 = InWindow(r, 59.93, 59.95);
    // The third character of the code selects the class and the last one the raster and rate, so
    // both must be read from the same packed value.
    const bool class50 = ((c >> 8) & 0xFFu) == '5';
    // The second family repeats the numbering of the first, shifted by ten. InitAvcIntra relies on
    // this when it tests for 10 and 15.
    const int base = class50 ? 10 : 0;
    // Within a family, offsets 0 to 4 are the 1080-line formats and 5 to 9 the 720-line ones. With
    // '5' as third character, 'p' at 59.94 gives 10 + 9 = 19, and 'q' at 50.0 gives 10 + 8 = 18.
    // Characters 2, 5 and 6 fix the format without looking at the rate.
    switch (c & 0xFFu) {
    case '3': return r24 ? base + 0 : r30 ? base + 2 : -1;
    case '2': return base + 1;
    case '5': return base + 3;
    case '6': return base + 4;
    case 'p': return r24 ? base + 5 : r30 ? base + 7 : r60 ? base + 9 : -1;
    case 'q': return r == 25.0 ? base + 6 : r == 50.0 ? base + 8 : -1;
    default: return -1;
    }
}

// Hands AVC-Intra output (parameter set first) to the writer.
class AvcIntraCallback : public avcintra::AVCIntraEncCallbackIf {
public:
    explicit AvcIntraCallback(Writer* writer) : mpWriter(writer) {}
    void OnCodedFrame(int size, const std::uint8_t* data) override { mpWriter->EncoderCallback(data, size); }

private:
    // Borrowed, not owned. The writer has to outlive the encoder, because closing the encoder can
    // still deliver frames through this pointer.
    Writer* mpWriter;
};

// Lets a unique_ptr own an encoder that is ended by Close instead of delete. Since closing also
// codes queued frames, a plain reset() of the pointer can call back into the writer.
struct AvcIntraRelease {
    void operator()(avcintra::AVCIntraEncoderIf* encoder) const
    {
        if (encoder)
            encoder->Close();
    }
};

}  // namespace

// Working state of the codec that Open picked. Open runs one init branch, and the encode and flush
// methods take a null pointer here as a sign that the matching init has not run or that the
// encoder was already released.
struct Encoder::Codecs {
    std::unique_ptr<mcdv::Encoder> dv;
    // Set once by InitDv from raster, rate and pixel type. EncodeDv reports it as the size of the
    // coded frame, because the encoder call returns no count.
    std::int32_t dvFrameSize = 0;
    std::unique_ptr<OmekDnxhd> dnxhd;
    // Size InitDNxHD expects for a coded frame; EncodeDNxHD treats any other result as a failure.
    std::int32_t dnxhdFrameSize = 0;
    std::unique_ptr<mcmpeg::Encoder> mpeg;
    // Output buffer shared by EncodeXDCam, PopXDCamFrames and Flush. Its content is overwritten by
    // the next of these calls.
    QemCore::Blob mpegOut;
    QemCore::Blob mpegScratch;  // the narrowed and padded copy of a frame
    // Black lines placed above an IMX picture before coding; 0 for other codecs, which then skip
    // the padding.
    std::int32_t vbiLines = 0;
    // Raster handed to the MPEG-2 encoder, without the extra lines. The width can be smaller than
    // that of the source, and EncodeXDCam compares the two to decide whether to scale.
    std::int32_t codedWidth = 0, codedHeight = 0;
    Writer* xdcamCallback = nullptr;  // target of bypassed MPEG-2 frames
    std::unique_ptr<OmekTranswrapMpeg> transwrap;  // rewraps long-GOP input that names its source
    std::unique_ptr<avcintra::AVCIntraEncoderIf, AvcIntraRelease> avcIntra;
    // Declared after avcIntra, so default member destruction would remove it first, while the
    // encoder still needs it to deliver queued frames. That is why the Encoder destructor resets
    // avcIntra by hand; keep that step if the members are reordered or extended.
    std::unique_ptr<AvcIntraCallback> avcIntraCallback;
    std::int32_t avcIntraFrameSize = 0;
    std::unique_ptr<qtrle::Encoder> qtRle;
    std::int32_t qtRleTemporalReference = 0;
};

Encoder::Encoder() : mpCodecs(new Codecs) {}

Encoder::~Encoder()
{
    // An AVC-Intra encoder that was not flushed codes and delivers what it
    // holds before the writer goes.
    mpCodecs->avcIntra.reset();
}

ReturnCode Encoder::IsFormatSupported(std::uint32_t c)
{
    // The MPEG-2 descriptions of IsMpeg2Video are read, never written.
    if ((IsMpeg2Family(c) && !IsMpeg2Video(c)) || IsAvcIntra(c) || IsDv(c) || c == FourCC("AVdn"))
        return ReturnCodeOk;
    Trace(OMEK_QT_SOURCE "Encoder::IsFormatSupported - unsupported format encountered", std::int64_t(c));
    return ReturnCodeUnsupported;
}

// Splits the codecs into two groups. Those named here deliver through Writer::EncoderCallback, so
// Open demands a writer for them; EncodeVideo refuses them and EncodeVideoAsynchronous refuses the
// rest.
bool Encoder::IsAsynchronous(std::uint32_t c) const { return IsMpeg2Family(c) || IsAvcIntra(c); }
bool Encoder::NeedsSampleHeader(std::uint32_t c) { return IsAvcIntra(c); }
// Has to name the same codecs as NeedsSampleHeader: 512 bytes where a header is needed, 0
// elsewhere.
std::int32_t Encoder::GetSampleHeaderSize(std::uint32_t c) { return IsAvcIntra(c) ? 512 : 0; }

// Gives a size for an open AVC-Intra encoder and 0 in other cases. Flush releases that encoder, so
// the answer falls back to 0 afterwards.
std::int32_t Encoder::LargestFrameSize() const
{
    const Codecs& k = *mpCodecs;
    if (k.avcIntra)
        return k.avcIntraFrameSize;
    return 0;
}

// Picks the init method by media subtype. The input is not const because some init methods write
// the coded raster or aspect back into it, so the caller should read those fields after a
// successful return. Opening the same codec again finds its encoder in place, fails with
// ReturnCodeWrongState and leaves mInitialized false.
ReturnCode Encoder::Open(Writer::Input& in, Writer* writer)
{
    const std::uint32_t c = in.mMediaSubType;
    // Without a writer the coded frames of these codecs would have nowhere to go, so this is
    // refused before any encoder is created.
    if (IsAsynchronous(c) && !writer) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::Open - IsAsynchronous( rInput ) && !pWriter", __LINE__);
        return ReturnCodeUnknownProperty;
    }
    ReturnCode rc = ReturnCodeUnsupported;
    if (IsMpeg2Family(c)) {
        rc = InitXDCam(in, writer);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::Open - InitXDCam() failed", rc);
    } else if (IsAvcIntra(c)) {
        rc = InitAvcIntra(in, writer);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::Open - InitAvcIntra() failed", rc);
    } else if (c == FourCC("rle ")) {
        rc = InitAnimation(in);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::Open - InitAnimation() failed", rc);
    } else if (IsDv(c)) {
        rc = InitDv(in);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::Open - InitDv() failed", rc);
    } else if (c == FourCC("AVdn")) {
        rc = InitDNxHD(in);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::Open - InitDNxHD() failed", rc);
    } else {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QT_SOURCE "QemQuickTime::Encoder::Open - no encoder for media subtype 0x%08X", c);
    }
    // The encode methods and GetCompressedFrameSize test this flag first, so a failed init blocks
    // them even if an encoder object was already created.
    mInitialized = rc == ReturnCodeOk;
    return rc;
}

ReturnCode Encoder::InitDv(Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    if (k.dv) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDv - mpDvEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!in.mMediaSampleDuration) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDv - !rInput.mMediaSampleDuration", __LINE__);
        return ReturnCodeFailure;
    }
    const std::uint32_t c = in.mMediaSubType;
    // For this pixel type the HD variants are coded narrower than they are shown, for example 960
    // x 720 for dvhp and dvhq. Other pixel types and DV codes leave the coded size as the caller
    // set it.
    if (in.mSourcePixelType == 127) {
        if (c == FourCC("dvh2") || c == FourCC("dvh5")) {
            in.mCodedWidth = 1440;
            in.mCodedHeight = 1080;
        } else if (c == FourCC("dvh3") || c == FourCC("dvh6")) {
            in.mCodedWidth = 1280;
            in.mCodedHeight = 1080;
        } else if (c == FourCC("dvhp") || c == FourCC("dvhq")) {
            in.mCodedWidth = 960;
            in.mCodedHeight = 720;
        }
    }
    k.dv.reset(new (std::nothrow) mcdv::Encoder);
    if (!k.dv) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDv - !mpVideoEncoder", __LINE__);
        return ReturnCodeOutOfMemory;
    }
    if (!k.dv->Open()) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDv - mcdv::Encoder::Open() failed", __LINE__);
        return ReturnCodeFailure;
    }
    // The frame size doubles as a check of the format: zero or a negative result means this
    // combination of pixel type, rate and raster cannot be coded, and the open fails here instead
    // of at the first frame.
    k.dvFrameSize = mcdv::Encoder::GetCompressedSize(in.mSourcePixelType, FrameRate(in), int(in.mWidth),
                                                     int(in.mHeight));
    if (k.dvFrameSize <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDv - mcdv::Encoder::GetCompressedSize() failed", __LINE__);
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Encoder::InitDNxHD(Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    if (k.dnxhd) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDNxHD - mpDNxHDEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    k.dnxhd.reset(new (std::nothrow) OmekDnxhd);
    // An object that exists but reports itself invalid is dropped again, so EncodeDNxHD sees a
    // null pointer and a later init is not refused as a repeat.
    if (!k.dnxhd || !k.dnxhd->IsValid()) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDNxHD - !mpDNxHDEncoder || !mpDNxHDEncoder->IsValid()",
              __LINE__);
        k.dnxhd.reset();
        return ReturnCodeOutOfMemory;
    }
    // The raster must be set before the size is asked for, as the query below passes just the
    // pixel type.
    k.dnxhd->SetDimensions(int(in.mWidth), int(in.mHeight));
    k.dnxhdFrameSize = k.dnxhd->GetCompressedFrameSize(in.mSourcePixelType);
    if (k.dnxhdFrameSize == -1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitDNxHD - OmekDnxhd::GetCompressedFrameSize() failed",
              __LINE__);
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Encoder::InitXDCam(Writer::Input& in, Writer* writer)
{
    Codecs& k = *mpCodecs;
    if (k.mpeg) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitXDCam - mpXDCamEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!writer) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitXDCam - !pWriter", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!in.mMediaSampleDuration) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitXDCam - !rInput.mMediaSampleDuration", __LINE__);
        return ReturnCodeFailure;
    }
    const std::uint32_t c = in.mMediaSubType;
    k.codedWidth = std::int32_t(in.mWidth);
    k.codedHeight = std::int32_t(in.mHeight);
    // These formats store 1920 x 1080 as 1440 columns. The 4:3 aspect stretches them back on
    // display: 1440 * 4 / 3 = 1920. EncodeXDCam does the matching downscale.
    if ((IsXdcamHd35(c) || IsHdv(c)) && in.mWidth == 1920 && in.mHeight == 1080) {
        k.codedWidth = 1440;
        in.mCodedAspectX = 4;
        in.mCodedAspectY = 3;
    }
    in.mCodedWidth = k.codedWidth;
    in.mCodedHeight = k.codedHeight;
    k.vbiLines = 0;
    // IMX codes extra lines above the picture: 486 + 26 = 512 and 576 + 32 = 608. Another height
    // gets none.
    if (IsImx(c))
        k.vbiLines = (in.mHeight == 480 || in.mHeight == 486) ? 26 : in.mHeight == 576 ? 32 : 0;
    k.mpeg.reset(new (std::nothrow) mcmpeg::Encoder);
    if (!k.mpeg) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitXDCam - !mpXDCamEncoder", __LINE__);
        return ReturnCodeOutOfMemory;
    }
    // Coded data leaves the encoder through this callback, which is installed before Open. It
    // captures the bare writer pointer, so the writer must stay alive as long as the encoder, and
    // empty deliveries are dropped.
    if (!k.mpeg->SetOutputCallback(2, [writer](const std::uint8_t* data, int count) {
            if (count > 0)
                writer->EncoderCallback(data, count);
        })) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitXDCam - mcmpeg::Encoder::SetMode() failed", __LINE__);
        return ReturnCodeFailure;
    }
    VideoEncodeParams p;
    p.mPixel = in.mSourcePixelType;
    // Any field count other than 2 is taken as 1, so an unset value codes as progressive.
    p.mFields = in.mFields == 2 ? 2 : 1;
    p.mFrameRate = FrameRate(in);
    p.mPixelAspectRatio = in.mAspectY ? double(in.mAspectX) / in.mAspectY : 0.0;
    p.mWidth = k.codedWidth;
    // The encoder is told the padded height, while mDisplayHeight keeps that of the picture. With
    // a 576-line IMX source that is 608 against 576, and EncodeXDCam has to supply exactly that
    // many lines.
    p.mHeight = k.codedHeight + k.vbiLines;
    p.mDisplayHeight = std::int32_t(in.mHeight);
    p.mDropFrame = in.mDropFrame ? 1 : 0;
    if (!k.mpeg->Open(p, false, false, 0)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitXDCam - mcmpeg::Encoder::Open() failed", __LINE__);
        return ReturnCodeFailure;
    }
    // Bypass must already be chosen when Open runs. If it is switched on later, this target stays
    // null and EncodeXDCam fails with ReturnCodeWrongState.
    if (mBypass)
        k.xdcamCallback = writer;
    return ReturnCodeOk;
}

ReturnCode Encoder::InitAvcIntra(Writer::Input& in, Writer* writer)
{
    Codecs& k = *mpCodecs;
    if (k.avcIntra || k.avcIntraCallback) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - mpAvcIntraEncoder || mpAvcIntraCallback",
              __LINE__);
        return ReturnCodeWrongState;
    }
    if (!in.mMediaSampleDuration) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - !rInput.mMediaSampleDuration", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const double rate = FrameRate(in);
    const int format = AvcIntraFormat(in.mMediaSubType, rate);
    if (format == -1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - avcintra_format == -1", __LINE__);
        return ReturnCodeFailure;
    }
    // Formats 15 to 19 are the 720-line half of the second family, and its coded size set below
    // assumes exactly this source raster.
    if (format >= 15 && (in.mWidth != 1280 || in.mHeight != 720)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - rInput.mWidth != 1280 || rInput.mHeight != 720",
              __LINE__);
        return ReturnCodeFailure;
    }
    // Formats 10 to 14 are the 1080-line half of the same family.
    if (format >= 10 && format <= 14 && (in.mWidth != 1920 || in.mHeight != 1080)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - rInput.mWidth != 1920 || rInput.mHeight != 1080",
              __LINE__);
        return ReturnCodeFailure;
    }
    const bool class50 = format >= 10;
    // The 720-line formats sit at 5 to 9 and again from 15 up. Format 17, for instance, makes both
    // class50 and hd720 true and asks for the 720-line size at its rate.
    const bool hd720 = (format >= 5 && format <= 9) || format >= 15;
    k.avcIntraFrameSize = avcintra::GetCompressedFrameSize(class50 ? 142 : 143, hd720 ? 720 : 1080, rate);
    // A failed query may leave a negative value; it is stored as 0 so that no later size report
    // carries it.
    if (k.avcIntraFrameSize <= 0) {
        k.avcIntraFrameSize = 0;
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - mAvcIntraCompressedFrameSize == -1", __LINE__);
        return ReturnCodeFailure;
    }
    k.avcIntra.reset(avcintra::AVCIntraEncoderIf::Open());
    if (!k.avcIntra) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - !mpAvcIntraEncoder", __LINE__);
        return ReturnCodeOutOfMemory;
    }
    // The callback has to exist before Init, which receives its address. It stays owned here for
    // as long as the encoder may use it.
    k.avcIntraCallback.reset(new (std::nothrow) AvcIntraCallback(writer));
    if (!k.avcIntraCallback) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - !mpAvcIntraCallback", __LINE__);
        return ReturnCodeOutOfMemory;
    }
    // One processor is left free for the rest of the program: 8 give 7 threads, while 1 or 2 give
    // a single one. hardware_concurrency may return 0 when the count is unknown, which also ends
    // at one thread.
    const unsigned cpus = std::thread::hardware_concurrency();
    const int threads = cpus > 2 ? int(cpus) - 1 : 1;
    if (!k.avcIntra->Init(format, 0, 0, threads, k.avcIntraCallback.get(), in.mSourcePixelType == 142)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAvcIntra - avcintra::AVCIntraEncoderIf::Init() failed",
              __LINE__);
        k.avcIntra.reset();
        return ReturnCodeFailure;
    }
    // The second family is coded with three quarters of the columns: 1280 becomes 960 and 1920
    // becomes 1440. For formats below 10 the coded size is left untouched.
    if (format >= 15) {
        in.mCodedWidth = 960;
        in.mCodedHeight = 720;
    } else if (format >= 10) {
        in.mCodedWidth = 1440;
        in.mCodedHeight = 1080;
    }
    return ReturnCodeOk;
}

ReturnCode Encoder::InitAnimation(const Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    if (k.qtRle) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAnimation - mpQtRleEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    k.qtRle.reset(new (std::nothrow) qtrle::Encoder);
    if (!k.qtRle) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAnimation - !mpQtRleEncoder", __LINE__);
        return ReturnCodeOutOfMemory;
    }
    // Depth, raster and pitch are fixed here for the whole stream. EncodeAnimation passes no
    // geometry, so later frames must have the same layout.
    if (!k.qtRle->Init(std::int32_t(in.mDepth), std::int32_t(in.mWidth), std::int32_t(in.mHeight), LinePitch(in))) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::InitAnimation - qtrle::Decoder::Init() failed", __LINE__);
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

// Codes one frame into the caller's buffer and returns when it is done. Both outputs are cleared
// before the first check, so an early failure leaves a count of 0. The outputOffset pointer may be
// null, encoded may not.
ReturnCode Encoder::EncodeVideo(void* out, std::int32_t* encoded, std::int32_t* outputOffset, std::int32_t capacity,
                                const void* frame, std::int32_t bytes, const Writer::Input& in)
{
    if (encoded)
        *encoded = 0;
    if (outputOffset)
        *outputOffset = 0;
    if (!mInitialized) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideo - !mInitialized", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!out || !frame || !encoded || capacity <= 0 || bytes <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideo - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (IsAsynchronous(in.mMediaSubType)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideo - IsAsynchronous( rInput )", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // In bypass mode the frame is already coded and is copied unchanged. The test comes before the
    // codec choice, so no encoder is touched.
    if (mBypass) {
        if (capacity < bytes) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideo - !(pOut && pIn && allocated >= filled )",
                  __LINE__);
            return ReturnCodeFailure;
        }
        std::memcpy(out, frame, std::size_t(bytes));
        *encoded = bytes;
        return ReturnCodeOk;
    }
    const std::uint32_t c = in.mMediaSubType;
    if (IsDv(c))
        return EncodeDv(out, encoded, capacity, frame, bytes, in);
    if (c == FourCC("AVdn")) {
        const ReturnCode rc = EncodeDNxHD(out, encoded, capacity, frame, bytes, in);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::EncodeVideo - EncodeDNxHD() failed", rc);
        return rc;
    }
    if (c == FourCC("rle ")) {
        const ReturnCode rc = EncodeAnimation(out, encoded, capacity, frame, bytes);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Encoder::EncodeVideo - EncodeAnimation() failed", rc);
        return rc;
    }
    Trace(OMEK_QT_SOURCE "Encoder::EncodeVideo - unsupported media sub type", std::int64_t(c));
    return ReturnCodeUnsupported;
}

ReturnCode Encoder::EncodeDv(void* out, std::int32_t* encoded, std::int32_t capacity, const void* frame,
                             std::int32_t bytes, const Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    if (!k.dv) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeDv - !mpDvEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!in.mMediaSampleDuration) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeDv - !rInput.mMediaSampleDuration", __LINE__);
        return ReturnCodeFailure;
    }
    const double aspect = in.mAspectY > 0 ? double(in.mAspectX) / in.mAspectY : 0.0;
    // Strictly between 1.4 and 1.5 counts as wide: an aspect of 64:45 is 1.422 and does, 16:15 is
    // 1.067 and does not. A zero denominator means not wide.
    const bool wide = in.mAspectY > 0 && aspect > 1.4 && aspect < 1.5;
    const std::int32_t pitch = LinePitch(in);
    // A 486-line picture declared as 480 lines: the wrapper crops it.
    int height = int(in.mHeight);
    if (height == 480 && pitch > 0 && bytes >= 486 * pitch)
        height = 486;
    // The size test comes first, so a frame too short for its height does not reach the encoder,
    // and the product is formed in 64 bits to avoid overflow. The fixed frame size is reported on
    // failure too, so callers must go by the return code and not by the count.
    if (bytes < std::int64_t(pitch) * height ||
        !k.dv->EncodeImage(static_cast<const std::uint8_t*>(frame), pitch, static_cast<std::uint8_t*>(out), capacity,
                           int(in.mWidth), height, in.mSourcePixelType, FrameRate(in), 0, wide)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeDv - mcdv::Encoder::EncodeImage() failed", __LINE__);
        *encoded = k.dvFrameSize;
        return ReturnCodeFailure;
    }
    *encoded = k.dvFrameSize;
    return ReturnCodeOk;
}

ReturnCode Encoder::EncodeDNxHD(void* out, std::int32_t* encoded, std::int32_t capacity, const void* frame,
                                std::int32_t bytes, const Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    if (!k.dnxhd) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeDNxHD - !mpDNxHDEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    int written = 0;
    if (!k.dnxhd->EncodeImage(in.mSourcePixelType, static_cast<std::uint8_t*>(out), capacity, written,
                              static_cast<const std::uint8_t*>(frame), bytes)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeDNxHD - OmekDnxhd::EncodeImage() failed", __LINE__);
        return ReturnCodeFailure;
    }
    *encoded = written;
    // The stream is written with one frame size, the one found at init. On a mismatch the caller
    // gets a failure, although encoded already holds the real count.
    if (written != k.dnxhdFrameSize) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeDNxHD - rFilled != mDNxHDCompressedFrameSize", __LINE__);
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Encoder::EncodeAnimation(void* out, std::int32_t* encoded, std::int32_t capacity, const void* frame,
                                    std::int32_t bytes)
{
    Codecs& k = *mpCodecs;
    if (!k.qtRle) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeAnimation - !mpQtRleEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    std::int32_t filled = 0;
    // On failure encoded keeps the 0 that EncodeVideo stored, since filled is copied out after
    // success alone.
    if (!k.qtRle->Encode(static_cast<const std::uint8_t*>(frame), bytes, static_cast<std::uint8_t*>(out), capacity,
                         filled, k.qtRleTemporalReference, false)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeAnimation - mpQtRleEncoder->Encode() failed", __LINE__);
        return ReturnCodeFailure;
    }
    *encoded = filled;
    return ReturnCodeOk;
}

// Hands one frame to an encoder that answers through the writer. ReturnCodeOk means the frame was
// accepted; its coded data may arrive during this call, a later one or Flush.
ReturnCode Encoder::EncodeVideoAsynchronous(const void* frame, std::int32_t bytes, const Writer::Input& in)
{
    if (!mInitialized) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideoAsynchronous - !mInitialized", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!frame || bytes <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideoAsynchronous - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!IsAsynchronous(in.mMediaSubType)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeVideoAsynchronous - !IsAsynchronous( rInput )", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (IsMpeg2Family(in.mMediaSubType))
        return EncodeXDCam(frame, bytes, in);
    return EncodeAvcIntra(frame, bytes);
}

ReturnCode Encoder::EncodeXDCam(const void* frame, std::int32_t bytes, const Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    const std::uint32_t c = in.mMediaSubType;
    if (mBypass) {
        // IMX input, and other input without a source context, goes to the writer byte for byte.
        // Long-GOP input with a context takes the rewrapping path below.
        if (IsImx(c) || !mBypassContext) {
            if (!k.xdcamCallback) {
                Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - !mpXDCamCallback", __LINE__);
                return ReturnCodeWrongState;
            }
            k.xdcamCallback->EncoderCallback(frame, bytes);
            return ReturnCodeOk;
        }
        // Created with the first frame that needs it and then kept, because frames are held inside
        // between calls. Rate, raster and field settings of later inputs are therefore not read
        // again.
        if (!k.transwrap) {
            OmekTranswrapMpeg::Destination d;
            d.mPixel = in.mSourcePixelType;
            d.mWidth = k.codedWidth;
            d.mHeight = k.codedHeight;
            // Selects the field dominance by picture height: 486 gives 2, while 576 and 1080 give
            // 1.
            const bool ntscScan = (in.mHeight >= 480 && in.mHeight <= 490) || in.mHeight == 1035 || in.mHeight == 1036;
            d.mFieldDominance = ntscScan ? 2 : 1;
            d.mFrameRate = FrameRate(in);
            d.mAspectRatio = in.mAspectY ? double(in.mAspectX) / in.mAspectY : 0.0;
            d.mDropFrame = in.mDropFrame;
            d.mFields = in.mFields == 2 ? 2 : 1;
            k.transwrap = OmekTranswrapMpeg::New(d, false);
            if (!k.transwrap) {
                Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - !!mpTranswrapMpeg", __LINE__);
                return ReturnCodeWrongState;
            }
        }
        if (!k.transwrap->PushFrame(static_cast<const std::uint8_t*>(frame), bytes, *mBypassContext, {-1, -1})) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - PushFrame() failed", __LINE__);
            return ReturnCodeFailure;
        }
        // Drains what is ready after each push. One push may yield no frame or several, so input
        // and output calls do not pair up.
        const ReturnCode rc = PopXDCamFrames(false);
        if (rc != ReturnCodeOk)
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - PopXDCamFrames() failed", __LINE__);
        return rc;
    }
    if (!k.mpeg) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - !mpXDCamEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    const std::int32_t pitch = LinePitch(in);
    // A frame shorter than pitch times height would be read past its end further down. The product
    // is taken in 64 bits.
    if (std::int64_t(bytes) < std::int64_t(pitch) * in.mHeight) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - filled < rInput.mLinePitch * rInput.mHeight",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const bool narrow = k.codedWidth != std::int32_t(in.mWidth);
    // The single reduction the scaler call below handles is 1920 x 1080 to 1440 columns; any other
    // difference between source and coded width is refused.
    if (narrow && !(in.mWidth == 1920 && k.codedWidth == 1440 && in.mHeight == 1080)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - unhandled encoded resolution", __LINE__);
        return ReturnCodeWrongState;
    }
    const std::uint8_t* picture = static_cast<const std::uint8_t*>(frame);
    std::int32_t pictureBytes = bytes;
    if (narrow || k.vbiLines > 0) {
        // The narrowing and the black lines work on a copy: the caller's
        // frame stays as it was.
        const std::int32_t codedPitch = OmekIo::GetLinePitch(in.mSourcePixelType, k.codedWidth);
        // Bytes of the lines above the picture, for example 1440 * 32 = 46080 with a coded pitch
        // of 1440, or 0 without extra lines.
        const std::int32_t pad = codedPitch * k.vbiLines;
        // A narrowed picture has two bytes per pixel: 1440 * 2 * 1080 = 3110400. Otherwise the
        // complete caller buffer is taken over.
        const std::int32_t body = narrow ? 1440 * 2 * 1080 : bytes;
        if (!k.mpegScratch.Request(pad + body)) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - !scratch.Request( bytes_in_padded )",
                  __LINE__);
            return ReturnCodeOutOfMemory;
        }
        auto* s = reinterpret_cast<std::uint8_t*>(k.mpegScratch.data);
        // Writes chroma 128 and luma 16, which is black in UYVY order. The i + 1 bound keeps the
        // pair inside the pad, and a pad of 0 skips the loop.
        for (std::int32_t i = 0; i + 1 < pad; i += 2) {
            s[i] = 128;
            s[i + 1] = 16;
        }
        // The picture goes directly behind the pad in both branches, so the encoder sees one
        // continuous frame.
        if (narrow) {
            if (!DownscaleUyvy1920To1440(s + pad, picture, 1920, 1080)) {
                Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - DownscaleUyvy1920To1440() failed",
                      __LINE__);
                return ReturnCodeFailure;
            }
        } else
            std::memcpy(s + pad, picture, std::size_t(bytes));
        picture = s;
        pictureBytes = pad + body;
    }
    // Room for 4194304 coded bytes, the same amount Flush asks for.
    const std::int32_t outBytes = 4 * 1024 * 1024;
    if (!k.mpegOut.Request(outBytes)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - QemCore::Blob::Request() failed", __LINE__);
        return ReturnCodeOutOfMemory;
    }
    // The count is needed by the call but not passed on: the data reaches the writer through the
    // callback installed in InitXDCam.
    int written = 0;
    if (!k.mpeg->EncodeImage(reinterpret_cast<std::uint8_t*>(k.mpegOut.data), k.mpegOut.allocated, &written, picture,
                             pictureBytes)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeXDCam - mcmpeg::Encoder::EncodeImage() failed", __LINE__);
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Encoder::EncodeAvcIntra(const void* frame, std::int32_t bytes)
{
    Codecs& k = *mpCodecs;
    // Bypassed frames use the same callback as coded ones, so the writer sees one path. The
    // callback survives Flush, so this works without an open encoder.
    if (mBypass) {
        if (!k.avcIntraCallback) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeAvcIntra - !mpAvcIntraCallback", __LINE__);
            return ReturnCodeWrongState;
        }
        k.avcIntraCallback->OnCodedFrame(bytes, static_cast<const std::uint8_t*>(frame));
        return ReturnCodeOk;
    }
    if (!k.avcIntra) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeAvcIntra - !mpAvcIntraEncoder", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!k.avcIntra->PutFrame(bytes, static_cast<const std::uint8_t*>(frame))) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::EncodeAvcIntra - PutFrame() failed", __LINE__);
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

// Moves finished frames from the rewrapper to the writer until none is left. With flush set, the
// rewrapper is also asked for the frames it was still holding back.
ReturnCode Encoder::PopXDCamFrames(bool flush)
{
    Codecs& k = *mpCodecs;
    if (!k.transwrap || !k.xdcamCallback) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::PopXDCamFrames - !mpTranswrapMpeg || !mpXDCamCallback", __LINE__);
        return ReturnCodeWrongState;
    }
    // Allows two bytes per coded pixel, so 1440 x 1080 gives 3110400. The sum is done in 64 bits
    // and checked against the int range before the cast, since Request takes an int here.
    const long long capacity = 2LL * k.codedWidth * k.codedHeight;
    if (capacity <= 0 || capacity > 0x7fffffffLL || !k.mpegOut.Request(static_cast<int>(capacity))) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::PopXDCamFrames - scratch.Request() failed", __LINE__);
        return ReturnCodeFailure;
    }
    for (;;) {
        int filled = 0;
        OmekTranswrapMpeg::UserData user;
        if (!k.transwrap->PopFrame(reinterpret_cast<std::uint8_t*>(k.mpegOut.data), k.mpegOut.allocated, &filled,
                                   &user, flush)) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::PopXDCamFrames - !mpTranswrapMpeg->GetCompressedFrame() failed",
                  __LINE__);
            return ReturnCodeFailure;
        }
        // Success without data means nothing more is ready; this is the normal way out of the
        // loop.
        if (filled <= 0)
            return ReturnCodeOk;
        // The next turn fills the same buffer, so the data is good just for the duration of this
        // call.
        k.xdcamCallback->EncoderCallback(k.mpegOut.data, filled);
    }
}

// Pushes out frames still held by the asynchronous codecs; call it after the last frame and while
// the writer can still take data.
ReturnCode Encoder::Flush(const Writer::Input& in)
{
    Codecs& k = *mpCodecs;
    const std::uint32_t c = in.mMediaSubType;
    if (IsMpeg2Family(c)) {
        if (mBypass) {
            // Without a rewrapper the bypassed frames went straight to the writer, so nothing is
            // pending.
            if (!k.transwrap)
                return ReturnCodeOk;
            const ReturnCode rc = PopXDCamFrames(true);
            if (rc != ReturnCodeOk)
                Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FlushXDCam - PopXDCamFrames() failed", __LINE__);
            return rc;
        }
        if (!k.mpeg)
            return ReturnCodeOk;
        // A flush can come without a frame before it, so the buffer is requested here as well.
        if (!k.mpegOut.Request(4 * 1024 * 1024)) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FlushXDCam - QemCore::Blob::Request() failed", __LINE__);
            return ReturnCodeOutOfMemory;
        }
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FlushXDCam - calling mcmpeg::Encoder::Flush()", __LINE__);
        int written = 0;
        k.mpeg->Flush(reinterpret_cast<std::uint8_t*>(k.mpegOut.data), k.mpegOut.allocated, &written);
        return ReturnCodeOk;
    }
    if (IsAvcIntra(c)) {
        if (!k.avcIntra) {
            // In bypass mode the encoder holds no frames, so a missing one is no error.
            if (mBypass)
                return ReturnCodeOk;
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FlushAvcIntra - !mpAvcIntraEncoder", __LINE__);
            return ReturnCodeWrongState;
        }
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FlushAvcIntra - calling avcintra::AVCIntraEncoderIf::Flush()",
              __LINE__);
        k.avcIntra.reset();  // codes and delivers what is queued, then releases the encoder
        return ReturnCodeOk;
    }
    // The remaining codecs finish a frame within EncodeVideo and have nothing queued.
    return ReturnCodeOk;
}

ReturnCode Encoder::GetCompressedFrameSize(std::int32_t* target, std::int32_t* largest, const Writer::Input& in)
{
    // Both results are set to -1 before the state check, so a caller that ignores the return code
    // does not read a stale size.
    std::int32_t t = -1, m = -1;
    if (target)
        *target = t;
    if (largest)
        *largest = m;
    if (!mInitialized) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetCompressedFrameSize - !mInitialized", __LINE__);
        return ReturnCodeWrongState;
    }
    const Codecs& k = *mpCodecs;
    const std::uint32_t c = in.mMediaSubType;
    const std::int64_t area = std::int64_t(in.mWidth) * in.mHeight;
    if (IsMpeg2Family(c)) {
        // MPEG-2 frames vary in size: the target is a flat 1048576 bytes and the upper limit is
        // that of the uncompressed picture.
        t = 1048576;
        m = LinePitch(in) * std::int32_t(in.mHeight);
    } else if (IsAvcIntra(c)) {
        t = m = k.avcIntraFrameSize;
    } else if (IsDv(c)) {
        t = m = k.dvFrameSize;
    } else if (c == FourCC("AVdn")) {
        t = m = k.dnxhdFrameSize;
    } else if (c == FourCC("rle ")) {
        // Run-length output can exceed the raw picture, so the limit lies one byte per pixel above
        // the target. At 1920 x 1080, pixel type 172 gives 6220800 and 8294400, other types
        // 8294400 and 10368000.
        const bool rgb = in.mSourcePixelType == 172;
        t = std::int32_t((rgb ? 3 : 4) * area);
        m = std::int32_t((rgb ? 4 : 5) * area);
    }
    if (target)
        *target = t;
    if (largest)
        *largest = m;
    if (t <= 0 && m <= 0) {
        Trace(OMEK_QT_SOURCE "Encoder::GetCompressedFrameSize - unsupported media sub type", std::int64_t(c));
        return ReturnCodeUnsupported;
    }
    return ReturnCodeOk;
}

// Reads frame type, GOP type and temporal reference from a coded frame. The three outputs are
// written without a null check and hold the unknown values when nothing is found.
ReturnCode Encoder::GetEncodedFrameProperties(std::int32_t* frameType, std::int32_t* gopType,
                                              std::int32_t* temporalReference, const void* frame,
                                              std::int32_t bytes, std::uint32_t c)
{
    *frameType = FrameTypeUnknown;
    *gopType = GopTypeUnknown;
    *temporalReference = -1;
    if (c == FourCC("rle ")) {
        // Taken from the encoder state and not from the frame passed in, so ask before the next
        // frame is encoded.
        const std::int32_t t = mpCodecs->qtRleTemporalReference;
        *frameType = t == 0 ? FrameTypeI : FrameTypeP;
        *gopType = GopTypeClosed;
        *temporalReference = t;
        return ReturnCodeOk;
    }
    if (!IsLongGopCodec(c))
        return ReturnCodeUnsupported;
    const auto* b = static_cast<const std::uint8_t*>(frame);
    if (!b || bytes < 6) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetEncodedFrameProps - header_type != 0x0100", __LINE__);
        return ReturnCodeNotFound;
    }
    // Tests for the prefix 00 00 01 and a code byte. It reads four bytes without a bounds check,
    // so callers must make sure at + 3 lies inside the frame.
    auto startCode = [b](std::int32_t at, std::uint8_t code) {
        return b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == code;
    };
    std::int32_t picture = 0;
    // A frame that opens with a sequence header must also carry a GOP header and a picture header.
    // Without one, the picture header has to be at offset 0 and the GOP type stays unknown.
    if (startCode(0, 0xB3)) {
        bool gotGop = false, gotPicture = false;
        // Starts behind the sequence start code and stops at the first picture. The at + 8 bound
        // is what makes the read of b[at + 7] valid for a GOP header.
        for (std::int32_t at = 4; at + 8 <= bytes && !gotPicture; ++at) {
            if (startCode(at, 0xB8) && !gotGop) {
                gotGop = true;
                // After the 4-byte start code come 25 bits of time code, which end in the top bit
                // of this byte. The next two bits are closed_gop and broken_link, so 0x60 means a
                // closed GOP with a broken link.
                const std::uint8_t flags = b[at + 7];
                std::int32_t g = (flags & 0x40) ? GopTypeClosed : GopTypeOpen;
                if (flags & 0x20)
                    g |= GopTypeBroken;
                *gopType = g;
            } else if (startCode(at, 0x00)) {
                gotPicture = true;
                picture = at;
            }
        }
        if (!gotGop || !gotPicture) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetEncodedFrameProps - !(got_gop && got_pic)", __LINE__);
            return ReturnCodeNotFound;
        }
    }
    mxflib::Mpeg2Picture header;
    // Also catches a frame that starts with neither header, because picture is still 0 then and
    // the start code test fails.
    if (std::int64_t(picture) + 6 > bytes || !startCode(picture, 0x00) ||
        !mxflib::ReadMpeg2Picture(b + picture, static_cast<std::size_t>(bytes - picture), &header)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetEncodedFrameProps - header_type != 0x0100", __LINE__);
        return ReturnCodeNotFound;
    }
    *temporalReference = header.temporalReference;
    // The MPEG-2 coding types 1 to 4 are stored unchanged, so the FrameType constants have to keep
    // those numbers. Other values leave the type unknown.
    if (header.codingType >= 1 && header.codingType <= 4)
        *frameType = header.codingType;
    return ReturnCodeOk;
}

// No property is known here: each request clears the value, if there is one, and fails.
ReturnCode Encoder::GetProperty(bool* value, std::int32_t property)
{
    if (value)
        *value = false;
    Trace(OMEK_QT_SOURCE "QemQuickTime::Encoder::GetProperty - unknown property", property);
    return ReturnCodeUnknownProperty;
}

// Fills the mAclr, mAprg and mAres fields for the three AV codecs and returns success without a
// change for others. It needs no open encoder, and on failure none of these fields has been
// touched.
ReturnCode Encoder::FillMetadata(Writer::Input& input)
{
    const std::uint32_t c = input.mMediaSubType;
    std::uint32_t id = 0;
    if (c == FourCC("AVdv") || c == FourCC("AVmp")) {
        const bool dv = c == FourCC("AVdv");
        const char* const raster = dv ? OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataDV - Illegal raster"
                                      : OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataXDCam - Illegal raster";
        // AVdv and AVmp share this raster rule: 720 columns with 576, 480 or 486 lines.
        if (input.mWidth != 720 || (input.mHeight != 576 && input.mHeight != 480 && input.mHeight != 486)) {
            Error(raster, __LINE__);
            return ReturnCodeFailure;
        }
        if (dv) {
            // Type 187 depends on the height, 141 for 576 lines and 140 for 480 or 486; type 188
            // gives 142 at any height allowed above.
            if (input.mSourcePixelType == 187)
                id = input.mHeight == 576 ? 141 : 140;
            else if (input.mSourcePixelType == 188)
                id = 142;
            else {
                Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataDV - Unsupported mSourcePixelType",
                      __LINE__);
                return ReturnCodeFailure;
            }
        } else
            id = 160;
    } else if (c == FourCC("AVdn")) {
        int compression = -1;
        if (!OmekDnxhd::OmekPixelType2CompressionId(input.mSourcePixelType, compression) || compression <= 0) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Encoder::FillMetadataDNxHD - "
                                 "OmekDnxhd::OmekPixelType2CompressionId() failed",
                  __LINE__);
            return ReturnCodeFailure;
        }
        id = std::uint32_t(compression);
    } else
        return ReturnCodeOk;
    // Both conditions are needed: the writer configuration must ask for this interpretation and
    // the input must carry a nonzero mRnge value. Otherwise the first mAclr value is 1.
    const bool full = GetWriterConfig().mAclrInterpretation == 2 && input.mRnge.mValue != 0;
    input.mAclr.mValid = true;
    input.mAclr.mValues[0] = full ? 2 : 1;
    input.mAclr.mValues[1] = 0;
    input.mAprg.mValid = true;
    input.mAprg.mValues[0] = (c == FourCC("AVdn") && id == 1256) ? 2 : 1;
    input.mAprg.mValues[1] = 0;
    input.mAres.mValid = true;
    input.mAres.mValues[0] = id;
    input.mAres.mValues[1] = input.mWidth;
    // The height stored is that of one field when there are two. An AVdv input of type 187 at 720
    // x 576 with two fields gives 141, 720, 288, 2.
    input.mAres.mValues[2] = input.mFields == 2 ? input.mHeight / 2 : input.mHeight;
    input.mAres.mValues[3] = input.mFields;
    return ReturnCodeOk;
}

}  // namespace QemQuickTime
