// VIVEvImp frames: each essence's way into the file (compressed frames as
// they are, uncompressed ones through the DNxHD, DV, MPEG-2 and AVC-Intra
// encoders), the ancillary packet after each picture, and the decoders the
// P2 icon uses.
#include "omek/kits/OmekVIVEvImp.h"

#include "platform/sdk/vivev/mxf_tk.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/AvcIntraConfig.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/codec/ParallelDnxhdEnc.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/pixel/OmekLineScale.h"
#include "platform/os/SystemInfo.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

// The text must be a string literal, since it is joined to the source prefix at compile time.
// IMP_ERROR logs the line number of its call as the value. The other two put the caller's value in
// that place, so such an entry can be found by its text but not by a line number, unless the
// caller passes __LINE__ itself.
#define IMP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXFTKIMP_SOURCE text)
#define IMP_ERROR_VALUE(text, value) GlobalOmekLog.Log(OmekLogError, (value), OMEK_MXFTKIMP_SOURCE text)
#define IMP_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_MXFTKIMP_SOURCE text)

// Working size of a packet while it is being built. BuildAncPacket cuts the result down to the
// bytes used, so the size is an upper bound for one picture's ancillary data and not what reaches
// the file.
constexpr int kAncPacketSize = 4096;

// Serves AfterPicture, whose caller's name is known only at run time and so can't be joined to the
// prefix by the macros. A message longer than the buffer is cut short by snprintf.
void LogFunction(int line, const char* function, const char* text)
{
    char message[512];
    std::snprintf(message, sizeof message, OMEK_MXFTKIMP_SOURCE "%s - %s", function, text);
    GlobalOmekLog.Log(OmekLogError, line, message);
}

// These pixel types lead PutFrame to the AVC-Intra path. They are not treated alike further on:
// 142 can make the encoder scale, and 168 moves the codec's format index up by 20.
bool IsAvcIntra(int pixel)
{
    return pixel == 142 || pixel == 143 || pixel == 168;
}

// XDCAM HD 35 Mbit/s (138) and 17.5 Mbit/s (136) streams carry the
// format's nominal rate in their sequence header's bit_rate_value.
void SetBitRateValue(std::uint8_t* out, int size, int pixel)
{
    // Only a buffer that starts with the sequence header start code 00 00 01 B3 is changed. Other
    // data, such as a picture without a sequence header in front, passes through as it is. Byte 10
    // is written below, hence the need for at least 11 bytes.
    if ((pixel != 138 && pixel != 136) || size <= 10 || out[0] != 0 || out[1] != 0 || out[2] != 1 || out[3] != 0xB3)
        return;
    // MPEG-2 counts the rate in units of 400 bit/s: 87500 * 400 = 35,000,000 and 43750 * 400 =
    // 17,500,000.
    const unsigned value = pixel == 138 ? 87500 : 43750;
    // The 18-bit value lies across three bytes: the upper eight bits, the next eight, and the last
    // two at the top of byte 10. For 43750 that gives 0x2A, 0xB9 and 0x80.
    out[8] = static_cast<std::uint8_t>(value >> 10);
    out[9] = static_cast<std::uint8_t>((value >> 2) & 0xFF);
    // The lower six bits of this byte belong to the fields that follow the rate in the header and
    // must be kept.
    out[10] = static_cast<std::uint8_t>((out[10] & 0x3F) | ((value & 3) << 6));
}

// Size of a frame without the 512-byte parameter set. Callers find out whether a set is in front
// by taking this from the size they were given: a difference of 512 means yes, 0 means no.
int AvcCompressedSize(const OmekVIVEv& clip)
{
    return avcintra::GetCompressedFrameSize(clip.mPixel, clip.mY, clip.mFrameRate);
}

}  // namespace

// Carries coded frames from the parallel encoder into DNxHDWrite. OnCodedFrame can't return a
// failure, so it leaves a text in mCallbackError, which the next PutFrameDNxHD or FinishEncoders
// turns into a failed call. The text is a string literal, so nobody has to free it.
class VIVEvImp::DnxhdCallback : public DNxHDEncCallbackIf {
public:
    explicit DnxhdCallback(VIVEvImp& owner) : mOwner(owner) {}
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        if (!mOwner.DNxHDWrite(data, size))
            mOwner.mCallbackError = "DNxHDCallBack():  - TryToWrite() failed!";
    }

private:
    VIVEvImp& mOwner;
};

// Counterpart of DnxhdCallback for AVC-Intra. AvcIntraCallBack does the work and its failure is
// parked in mCallbackError until PutFrameAvcIntra or FinishEncoders looks at it.
class VIVEvImp::AvcCallback : public avcintra::AVCIntraEncCallbackIf {
public:
    explicit AvcCallback(VIVEvImp& owner) : mOwner(owner) {}
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        if (!mOwner.AvcIntraCallBack(size, data))
            mOwner.mCallbackError = "AvcIntraCallBack():  - write failed!";
    }

private:
    VIVEvImp& mOwner;
};

// Construction and destruction live beside the codecs the adapter owns.

VIVEvImp::VIVEvImp(OmekVIVEv& clip, const std::string& fileName)
    : mrClip(clip), mFileName(fileName), mKitFileName(fileName)
{
    // Linux file functions take the UTF-8 name as it is.
    mKitTaken = OmekVIVEv::InitVIVEv();
    // A failed start is only logged, because a constructor has no result to return. mKitTaken
    // remembers the outcome so that the destructor calls CloseVIVEv just when InitVIVEv succeeded.
    if (!mKitTaken)
        IMP_ERROR("VIVEvImp::VIVEvImp - OmekVIVEv::InitVIVEv() failed");
}

VIVEvImp::~VIVEvImp()
{
    // Frames still held by the transwrapping support are written before Flush, while the file can
    // still take them. With finish set to true it is asked for its remaining frames too. A failure
    // is logged and the teardown goes on, since the rest must be released in either case.
    if (!mFlushed) {
        if (mpTranswrappingSupport && !PutTranswrappedFramesXDCamHD(true))
            IMP_ERROR("VIVEvImp::~VIVEvImp - PutTranswrappedFramesXDCamHD() failed");
        if (!Flush())
            IMP_ERROR("VIVEvImp::~VIVEvImp - Flush() failed!");
    }
    mpTranswrappingSupport.reset();
    // The codecs go before the kit file: closing an encoder can still deliver queued frames
    // through its callback, and those callbacks write to the file and use this object's members.
    ReleaseCodecs();
    // Noted before ReleaseKitFile, after which the pointer is no longer a usable sign of what kind
    // of file it was. The time code patch has to wait until the file is released.
    const bool op1a = mpOP1aFile != nullptr;
    ReleaseKitFile();
    if (op1a)
        PatchTcAfterClose();
    // Interfaces obtained from the kit are handed back before CloseVIVEv below, which ends this
    // object's use of the kit.
    if (mpDiscontinuousTcMaterial && !mxftk::FreeTimecodeMaterialInterface(&mpDiscontinuousTcMaterial))
        IMP_ERROR("VIVEvImp::~VIVEvImp - FreeTimecodeMaterialInterface( &mpDiscontinuousTcMaterial ) failed!");
    if (mpEditRate && !mxftk::FreeRationalInterface(&mpEditRate)) {
        IMP_ERROR("VIVEvImp::~VIVEvImp() - FreeRationalInterface( mpEditRate ) failed!");
        OmekVIVEv::LogVivEvErrors();
    }
    delete mpTimecodeGenerator;
    delete mpStreamTask;
    if (mKitTaken)
        OmekVIVEv::CloseVIVEv();
}

std::int64_t VIVEvImp::FramesWritten() const
{
    // Encoder callbacks raise the counter under this lock, possibly from the encoders' own
    // threads, so reading it needs the lock as well.
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    return mFramesWritten;
}

// Nominal bytes of one IMX picture, which is bit rate / 8 / frame rate. With 576 lines at 25
// frames a second, 50 Mbit/s gives 50,000,000 / 8 / 25 = 250000. An unknown pixel type or a height
// below 480 falls back to 250000.
int VIVEvImp::ImxFrameSize(int pixel, int height, bool alternative)
{
    if (height >= 576) {
        switch (pixel) {
        case 122: return 250000;
        case 123: return 200000;
        case 124: return 150000;
        default: return 250000;
        }
    }
    if (height >= 480) {
        switch (pixel) {
        // At 30000/1001 frames a second 50 Mbit/s comes to 208541.67 bytes, which is not whole, so
        // two neighbouring sizes are accepted. At 30 Mbit/s the result is exactly 125125 and no
        // alternative is needed.
        case 122: return alternative ? 208540 : 208541;
        case 123: return alternative ? 166832 : 166833;
        case 124: return 125125;
        default: return 250000;
        }
    }
    return 250000;
}

int VIVEvImp::AvcFormatIndex(int p2Format, int pixel, double rate)
{
    // Four runs of five P2 formats are laid one after the other: 48 to 52 become 0 to 4, 43 to 47
    // become 5 to 9, 38 to 42 become 10 to 14 and 33 to 37 become 15 to 19. Format 39, for
    // example, gives 39 - 38 + 10 = 11.
    int index = -1;
    if (p2Format >= 48 && p2Format <= 52)
        index = p2Format - 48;
    else if (p2Format >= 43 && p2Format <= 47)
        index = p2Format - 43 + 5;
    else if (p2Format >= 38 && p2Format <= 42)
        index = p2Format - 38 + 10;
    else if (p2Format >= 33 && p2Format <= 37)
        index = p2Format - 33 + 15;
    // A format outside the four runs has no index. Callers must check for -1 before they hand the
    // index to the codec.
    if (index < 0) {
        IMP_ERROR("VIVEvImp::VIVEvP2FormatToAvcCodecP2Format(): ERROR - avc_format < 0 ");
        return -1;
    }
    // Must come before the rate step, which looks for the shifted numbers 21 and 22. Only the
    // first two runs move, so 0 to 9 become 20 to 29.
    if (pixel == 168 && index <= 9)
        index += 20;
    // At 50 and 59.94 frames a second certain formats have an index of their own. Format 49 with
    // pixel type 168 at 50 goes 1, then 21, then 34. The windows allow for a rate stored as a
    // rounded floating-point number; the upper one leaves out exactly 60.
    if (rate > 49.9 && rate < 50.1) {
        if (index == 1) index = 32;
        else if (index == 11) index = 30;
        else if (index == 21) index = 34;
    } else if (rate > 59.9 && rate < 60) {
        if (index == 2) index = 33;
        else if (index == 12) index = 31;
        else if (index == 22) index = 35;
    }
    return index;
}

// The counter, silence and the ancillary packet after a written picture;
// under the clip's write lock against the encoders' delivery threads.
bool VIVEvImp::AfterPicture(const char* function, bool count, bool silence, bool anc)
{
    // The write lock is recursive, so a caller that already holds it, like the bypass branch of
    // PutFrameAvcIntra, can come in here without blocking itself.
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    if (count)
        ++mFramesWritten;
    // The counter has already moved when the silence is written. A failure here or in the
    // ancillary packet therefore fails the call although the picture itself is in the file and
    // counted.
    if (silence && NeedsSilence() && !WriteDumbAudio()) {
        LogFunction(__LINE__, function, "WriteDumbAudio() failed");
        return false;
    }
    // Without a stream task there is no ancillary stream. The -1 passed instead makes
    // WriteAncPacket log and fail, so the picture is not quietly left without its packet.
    if (anc && AncillaryOn() && !WriteAncPacket(mpStreamTask ? mpStreamTask->AncillaryStream() : -1)) {
        LogFunction(__LINE__, function, "WriteAncPacket() failed");
        return false;
    }
    return true;
}

bool VIVEvImp::PutFrame(const void* buffer, int size)
{
    if (!buffer || size <= 0) {
        IMP_ERROR("VIVEvImp::PutFrame - invalid parameter(s)");
        return false;
    }
    // Time code checks run before Create, so the file is created with a time code that has been
    // through ValidateTc.
    ValidateTc();
    // Creation is put off until a frame arrives. As long as mIsDirty is unset each call tries
    // Create again, so a failed attempt does not rule out a later one.
    if (!mIsDirty && !Create(true)) {
        IMP_ERROR("VIVEvImp::PutFrame - Create() failed!");
        return false;
    }
    // The time code of the frame is settled before its picture is written. HandleTcGap returns -1
    // for failure, which ends the call; a missing generator is only logged and the picture still
    // goes in.
    if (DiscontinuousTcActive()) {
        const std::int64_t tc = HandleTcGap();
        if (tc == -1) {
            IMP_ERROR("VIVEvImp::PutFrame - HandleTcGap() failed!");
            return false;
        }
        if (mpTimecodeGenerator)
            mpTimecodeGenerator->Push(tc);
        else
            IMP_ERROR("VIVEvImp::PutFrame - !mpTimecodeGenerator");
    }
    const int pixel = mrClip.mPixel;
    const unsigned type = mrClip.mFileType;
    bool ok = true;
    const char* failure = nullptr;
    // The file type chooses which kit object must exist, and within it the pixel type or the file
    // type chooses the essence writer. The writers check the pixel type again themselves. The
    // failure text is set along with the result but is used only when ok is false.
    switch (type) {
    case OmekVIVEv::TypeAvidOpAtom:
    case OmekVIVEv::TypeOp1aDnxhd:
        if (!mpAvidOpAtomFile && !mpOP1aFile) {
            IMP_ERROR("VIVEvImp::PutFrame - !mpAvidOpAtomFile && !mpOP1aFile");
            return false;
        }
        if (OmekIo::IsDnxhdPixelType(pixel)) {
            ok = PutFrameDNxHD(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameDNxHD() failed!";
        } else if (OmekIo::IsDvPixelType(pixel)) {
            ok = PutFrameDV(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameDV() failed!";
        } else {
            IMP_ERROR("VIVEvImp::PutFrame - unsupported pixel type");
            return false;
        }
        break;
    case OmekVIVEv::TypeXdcamImx:
    case OmekVIVEv::TypeXdcamHd:
    case OmekVIVEv::TypeOp1aXdcamEx:
    case OmekVIVEv::TypeOp1aMpeg2:
    case OmekVIVEv::TypeOp1aJp2k:
        // These file types write through mpConcreteMaterial, so its absence is caught here once
        // instead of in three writers.
        if (!mpConcreteMaterial) {
            IMP_ERROR("VIVEvImp::PutFrame - !mpConcreteMaterial");
            return false;
        }
        if (type == OmekVIVEv::TypeXdcamImx) {
            ok = PutFrameXDCamIMX(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameXDCamIMX() failed!";
        } else if (type == OmekVIVEv::TypeOp1aJp2k) {
            ok = PutFrameJp2k(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameJp2k() failed!";
        } else {
            ok = PutFrameXDCamHD(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameXDCamHD() failed!";
        }
        break;
    case OmekVIVEv::TypeP2:
    case OmekVIVEv::TypeXdcamDv:
    case OmekVIVEv::TypeOp1aDvcpro:
    case OmekVIVEv::TypeOp1aAvcIntra:
        if (OmekIo::IsDvPixelType(pixel)) {
            ok = PutFrameDV(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameDV() failed!";
        } else if (IsAvcIntra(pixel)) {
            ok = PutFrameAvcIntra(buffer, size);
            failure = "VIVEvImp::PutFrame - PutFrameAvcIntra() failed!";
        } else {
            // Nothing of this pixel type can go into the file: a failure,
            // not a frame silently left out.
            IMP_ERROR("VIVEvImp::PutFrame - unsupported pixel type");
            return false;
        }
        break;
    default:
        IMP_ERROR("VIVEvImp::PutFrame - unsupported file type");
        return false;
    }
    if (!ok) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, (std::string(OMEK_MXFTKIMP_SOURCE) + failure).c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// DNxHD

bool VIVEvImp::DNxHDWrite(const void* data, int size)
{
    // Reached both from PutFrameDNxHD in bypass and from the encoder's callback. Write and count
    // stay under one lock, so another thread can't see a written frame that has not been counted.
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    if (TryToWrite(0, data, size) == 0)
        return false;
    ++mFramesWritten;
    return true;
}

bool VIVEvImp::PutFrameDNxHD(const void* buffer, int size)
{
    if (!buffer || size <= 0) {
        IMP_ERROR("VIVEvImp::PutFrameDNxHD - !pBuffer || size <= 0");
        return false;
    }
    if (!OmekIo::IsDnxhdPixelType(mrClip.mPixel)) {
        IMP_ERROR("VIVEvImp::PutFrameDNxHD - Not DNxHD pixel type");
        return false;
    }
    // In bypass the buffer already holds a coded frame and is written at once. Otherwise it is
    // handed to the encoder, and the coded frame arrives through DnxhdCallback, possibly after
    // this call has returned.
    if (mrClip.mVideo.mBypassCodec) {
        if (!DNxHDWrite(buffer, size))
            return false;
    } else {
        // An error of an earlier frame shows up here, because the callback has no way to report it
        // directly. mCallbackError is not cleared in this method, so later frames are refused as
        // well.
        if (const char* error = mCallbackError.load()) {
            IMP_ERROR("VIVEvImp::PutFrameDNxHD - Stop encoding due to error during callback!");
            mrClip.SetErrorMessage(error, 0);
            return false;
        }
        if (!mpDnxhdEncoder) {
            // The callback object comes first because Init takes its raw pointer. It has to
            // outlive the encoder, which is why ReleaseCodecs drops it after the encoder.
            mpDNxHDCallBack.reset(new (std::nothrow) DnxhdCallback(*this));
            if (!mpDNxHDCallBack) {
                IMP_ERROR("VIVEvImp::PutFrameDNxHD - mpDNxHDCallBack = new (std::nothrow) DNxHDCallBack(): null pointer "
                          "returned!");
                return false;
            }
            mpDnxhdEncoder.reset(new (std::nothrow) ParallelDnxhdEnc);
            if (!mpDnxhdEncoder) {
                IMP_ERROR("VIVEvImp::PutFrameDNxHD - mpDnxhdEncoder = new (std::nothrow) ParallelDnxhdEnc: null pointer "
                          "returned!");
                return false;
            }
            // One worker for eight processors on top of a base of eight: 16 processors give 10, 64
            // give 16. hardware_concurrency may return 0 when the number is unknown, and then
            // eight workers remain.
            const int workers = static_cast<int>(std::thread::hardware_concurrency()) / 8 + 8;
            if (!mpDnxhdEncoder->Init(mrClip.mX, mrClip.mY, size, workers, mrClip.mPixel, mpDNxHDCallBack.get())) {
                IMP_ERROR("VIVEvImp::PutFrameDNxHD - Failed to init DNxHD parallel encoder: mpDnxhdEncoder->Init(...) "
                          "returned false!");
                // Dropping the encoder lets the next frame build and initialise a new one. A
                // half-initialised object left here would be taken for a ready one by the check
                // above.
                mpDnxhdEncoder.reset();
                return false;
            }
        }
        if (!mpDnxhdEncoder->PutFrame(static_cast<const std::uint8_t*>(buffer), size)) {
            IMP_ERROR("VIVEvImp::PutFrameDNxHD - mpDnxhdEncoder->PutFrame() failed!");
            return false;
        }
    }
    // Counting is off because DNxHDWrite has already done it when the coded frame was written;
    // asking for it here would count a frame twice. Silence is not requested on this path either.
    return AfterPicture("VIVEvImp::PutFrameDNxHD", false, false, true);
}

// ---------------------------------------------------------------------------
// DV

bool VIVEvImp::PutFrameDV(const void* buffer, int size)
{
    if (!buffer || size <= 0) {
        IMP_ERROR("VIVEvImp::PutFrameDV - !pBuffer || size <= 0");
        return false;
    }
    const int pixel = mrClip.mPixel;
    if (!OmekIo::IsDvPixelType(pixel)) {
        IMP_ERROR("VIVEvImp::PutFrameDV - Unsupported PixelType (Not DVCPro)");
        return false;
    }
    const std::uint8_t* data = static_cast<const std::uint8_t*>(buffer);
    int bytes = size;
    // Unlike DNxHD and AVC-Intra, DV is encoded within this call: EncodeImage fills mScratch and
    // the result is written below. No callback is involved, so an error belongs to the frame being
    // put.
    if (!mrClip.mVideo.mBypassCodec) {
        if (!mpDVEncoder) {
            mpDVEncoder.reset(new (std::nothrow) mcdv::Encoder);
            if (!mpDVEncoder) {
                IMP_ERROR("VIVEvImp::PutFrameDV(): ERROR - !mpDVEncoder");
                return false;
            }
            if (!mpDVEncoder->Open()) {
                // An encoder that did not open must not stay in the member, since the next frame
                // would then skip Open and use it.
                mpDVEncoder.reset();
                IMP_ERROR("VIVEvImp::PutFrameDV(): ERROR - failed to open mpDVEncoder!");
                return false;
            }
        }
        // The coded size of a DV frame follows from format, rate and dimensions and does not
        // depend on the picture. The buffer can be sized exactly beforehand and the write checked
        // against the same number.
        bytes = mcdv::Encoder::GetCompressedSize(pixel, mrClip.mFrameRate, mrClip.mX, mrClip.mY);
        if (bytes <= 0) {
            IMP_ERROR("VIVEvImp::PutFrameDV(): ERROR - Could not get compressed frame size!");
            return false;
        }
        mScratch.resize(static_cast<std::size_t>(bytes));
        bool wide = false;
        if (mrClip.mX == 720 && mrClip.mAspectX > 0 && mrClip.mAspectY > 0) {
            const double aspect = double(mrClip.mAspectX) / mrClip.mAspectY;
            if (mrClip.mY == 576)
                wide = aspect > 1.4 && aspect < 1.5;
            else if (mrClip.mY == 486 || mrClip.mY == 480)
                wide = aspect > 1.18 && aspect < 1.22;
        }
        const int pitch = OmekIo::GetLinePitch(pixel, mrClip.mX);
        if (!mpDVEncoder->EncodeImage(data, pitch, mScratch.data(), bytes, mrClip.mX, mrClip.mY, pixel,
                                      mrClip.mFrameRate, 0, wide)) {
            IMP_ERROR("VIVEvImp::PutFrameDV(): ERROR - mpDVEncoder->EncodeImage() failed!");
            return false;
        }
        IMP_TRACE("Encoding finished and start to write essence", __LINE__);
        data = mScratch.data();
    }
    // P2 takes its own write path; the other DV file types write to stream 0. Zero stays in place
    // if nothing was written, and as bytes is positive by now, the comparison below catches that
    // too.
    int written = 0;
    switch (mrClip.mFileType) {
    case OmekVIVEv::TypeAvidOpAtom:
    case OmekVIVEv::TypeXdcamDv:
    case OmekVIVEv::TypeOp1aDvcpro:
        written = TryToWrite(0, data, bytes);
        break;
    case OmekVIVEv::TypeP2:
        written = TryToWriteP2(data, bytes);
        break;
    default:
        IMP_ERROR("VIVEvImp::PutFrameDV - Unsupported file type");
        return false;
    }
    if (written != bytes) {
        IMP_ERROR("VIVEvImp::PutFrameDV - Could not write video data");
        return false;
    }
    // The encoder ran in this thread, so counter, silence and ancillary packet can follow directly
    // and in the order of the picture.
    return AfterPicture("VIVEvImp::PutFrameDV", true, true, true);
}

// ---------------------------------------------------------------------------
// MPEG-2: XDCAM IMX and XDCAM HD

bool VIVEvImp::PutFrameCallbackIMX(const void* data, int size)
{
    // An empty delivery counts as success: the encoder had nothing to hand over, and neither the
    // counter nor the silence may move.
    if (!data || size <= 0)
        return true;
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    // The lambda that calls this method ignores its result. The text in mCallbackError is what
    // makes the next PutFrameXDCamIMX, or FinishEncoders, fail.
    if (TryToWrite(0, data, size) == 0) {
        IMP_ERROR("VIVEvImp::PutFrameCallbackIMX - TryToWrite() failed!");
        mCallbackError = "PutFrameCallbackIMX():  - TryToWrite() failed!";
        return false;
    }
    const int pixel = mrClip.mPixel, height = mrClip.mY;
    // A size that matches neither nominal value is logged but does not fail the frame, which has
    // already been written at this point.
    if (size != ImxFrameSize(pixel, height) && size != ImxFrameSize(pixel, height, true))
        IMP_ERROR_VALUE("VIVEvImp::PutFrameCallbackIMX - encoded frame has not the exact size, size", size);
    ++mFramesWritten;
    if (NeedsSilence() && !WriteDumbAudio()) {
        IMP_ERROR("VIVEvImp::PutFrameCallbackIMX - WriteDumbAudio() failed!");
        mCallbackError = "PutFrameCallbackIMX():  - WriteDumbAudio() failed!";
        return false;
    }
    return true;
}

bool VIVEvImp::PutFrameXDCamIMX(const void* buffer, int size)
{
    const int pixel = mrClip.mPixel;
    if (!OmekIo::IsImxPixelType(pixel)) {
        IMP_ERROR("VIVEvImp::PutFrameXDCamIMX(): ERROR - Unsupported PixelType!");
        return false;
    }
    const int width = mrClip.mX, height = mrClip.mY;
    if (mrClip.mVideo.mBypassCodec) {
        // A compressed frame longer than its nominal size is cut to it: with pixel type 122 and
        // 576 lines, 260000 bytes go in as 250000. A shorter frame is written with the length it
        // has, without padding.
        const int bytes = std::min(size, ImxFrameSize(pixel, height));
        if (TryToWrite(0, buffer, bytes) != bytes) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamIMX - TryToWrite() failed");
            return false;
        }
        return AfterPicture("VIVEvImp::PutFrameXDCamIMX", true, true, false);
    }
    if (!mpFfmpegEncoder) {
        mpFfmpegEncoder.reset(new (std::nothrow) mcmpeg::Encoder);
        if (!mpFfmpegEncoder) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamIMX(): ERROR - !mpFfmpegEncoder");
            return false;
        }
    }
    // IMX codes extra lines above the visible picture: 576 + 32 = 608 and 486 + 26 = 512. Other
    // dimensions, 720 by 480 among them, get none.
    const int vbi = width == 720 && height == 576 ? 32 : width == 720 && height == 486 ? 26 : 0;
    if (!mpFfmpegEncoder->IsOpen()) {
        // The error belongs to an encoder session. A newly opened encoder starts without the text
        // of the one before, or the check further down would refuse its first frame.
        mCallbackError = nullptr;
        // The lambda holds a bare this pointer, so the encoder has to be closed before the
        // adapter's members go; ReleaseCodecs takes care of that in the destructor.
        mpFfmpegEncoder->SetOutputCallback(2, [this](const std::uint8_t* data, int count) {
            PutFrameCallbackIMX(data, count);
        });
        VideoEncodeParams parameters;
        parameters.mPixel = pixel;
        parameters.mFields = mrClip.mFields;
        parameters.mFrameRate = mrClip.mFrameRate;
        parameters.mWidth = width;
        // The coded height includes the VBI lines while the display height does not, for example
        // 608 and 576.
        parameters.mHeight = vbi + height;
        parameters.mDisplayHeight = height;
        parameters.mPixelAspectRatio =
            mrClip.mAspectX > 0 && mrClip.mAspectY > 0 ? double(mrClip.mAspectX) / mrClip.mAspectY : 0;
        // A time code of -1 is excluded explicitly, so whatever IsDropFrameTc answers for that
        // value, it does not set the flag.
        parameters.mDropFrame = OmekIo::IsDropFrameTc(mrClip.mTimeCode) && mrClip.mTimeCode != -1 ? 1 : 0;
        parameters.mPerfLevelOffset = mrClip.GetVideoQualityLevel();
        if (!mpFfmpegEncoder->Open(parameters, false, false, 0)) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamIMX - ERROR - failed to open mpMcmpegEncoder!");
            return false;
        }
    }
    // One buffer holds the picture in front and the coded output behind it, with the border
    // rounded up to 4096 bytes. For 720 by 608 the picture needs 875520 bytes, the output starts
    // at 876544, and 2 MiB are added for it.
    const std::size_t pixels = static_cast<std::size_t>(vbi + height) * static_cast<std::size_t>(width);
    const std::size_t picture = (pixels * 2 + 4095) / 4096 * 4096;
    const std::size_t total = picture + (2u << 20);
    // The black VBI lines are filled in only when the layout changes. They last from frame to
    // frame because the picture is placed below them and the coded output goes behind the border.
    // Code that writes elsewhere in mScratch must keep them intact.
    if (mScratch.size() != total || mVbiLines != vbi) {
        mScratch.assign(total, 0);
        mVbiLines = vbi;
        mcmpeg::FillBlackUyvy(mScratch.data(), static_cast<std::size_t>(vbi) * width * 2);
    }
    // Tested after the encoder has been opened, where the error is reset, so what is found here
    // comes from a delivery of the current session.
    if (const char* error = mCallbackError.load()) {
        char text[256];
        std::snprintf(text, sizeof text,
                      OMEK_MXFTKIMP_SOURCE "VIVEvImp - PutFrameXDCamIMX(): Stop encoding due to error during callback! "
                                           "error: %s",
                      error);
        GlobalOmekLog.Log(OmekLogError, __LINE__, text);
        mrClip.SetErrorMessage(error, 0);
        return false;
    }
    // Below the VBI lines: with field dominance 1 the frame, otherwise the
    // picture moved down one line under a black first line; a frame shorter
    // than the picture leaves black lines, not what the frame before left.
    const std::size_t line = static_cast<std::size_t>(width) * 2;
    mcmpeg::PlaceUyvyFrame(mScratch.data() + vbi * line, line, height, static_cast<const std::uint8_t*>(buffer),
                           static_cast<std::size_t>(size), mrClip.mFieldDominance != 1);
    // A coded frame can come back in two ways, through this output buffer or through the callback.
    // When written stays 0 the call still succeeds: the callback does its own writing and
    // counting, so nothing may be added here.
    int written = 0;
    if (!mpFfmpegEncoder->EncodeImage(mScratch.data() + picture, static_cast<int>(total - picture), &written,
                                      mScratch.data(), static_cast<int>(pixels * 2))) {
        IMP_ERROR("VIVEvImp::PutFrameXDCamIMX(): ERROR - ENCODER() -> EncodeImage() failed!");
        return false;
    }
    if (written > 0) {
        // As in the callback, an unexpected size is only logged and the frame is written with the
        // length it has.
        if (written != ImxFrameSize(pixel, height) && written != ImxFrameSize(pixel, height, true))
            IMP_ERROR_VALUE("VIVEvImp::PutFrameXDCamIMX - encoded frame has not the exact size, bytes_filled", written);
        if (TryToWrite(0, mScratch.data() + picture, written) == 0) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamIMX - TryToWrite() failed");
            return false;
        }
        return AfterPicture("VIVEvImp::PutFrameXDCamIMX", true, true, false);
    }
    return true;
}

bool VIVEvImp::PutCompressedFrameXDCamHD(const void* data, int size)
{
    // Transwrapped, already compressed and freshly encoded XDCAM HD frames meet here, so the
    // counter and the silence are handled in one place. An empty delivery is a success without
    // effect.
    if (!data || size <= 0)
        return true;
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    if (TryToWrite(0, data, size) != size) {
        IMP_ERROR("VIVEvImp::PutCompressedFrameXDCamHD - TryToWrite() failed");
        // The text matters when the encoder's callback is the caller, because that lambda drops
        // the result. Direct callers use the return value, but FinishEncoders will report the
        // error again.
        mCallbackError = "PutCompressedFrameXDCamHD():  - TryToWrite() failed!";
        return false;
    }
    ++mFramesWritten;
    if (NeedsSilence() && !WriteDumbAudio()) {
        IMP_ERROR("VIVEvImp::PutCompressedFrameXDCamHD - WriteDumbAudio() failed");
        mCallbackError = "PutCompressedFrameXDCamHD():  - WriteDumbAudio() failed!";
        return false;
    }
    return true;
}

bool VIVEvImp::PutTranswrappedFramesXDCamHD(bool finish)
{
    // Having no transwrapping support means there is nothing to drain, so callers may ask without
    // checking first.
    if (!mpTranswrappingSupport)
        return true;
    // Two bytes a pixel, the size of the uncompressed picture, is taken as room for one compressed
    // frame: 1920 * 1080 * 2 = 4147200. The long long arithmetic keeps large dimensions from
    // overflowing before the range check.
    const long long capacity = 2LL * std::max(0, mrClip.mX) * std::max(0, mrClip.mY);
    try {
        // Throwing here leads an impossible size into the same handler as a failed allocation. The
        // upper limit is there because PopFrame takes the capacity as an int.
        if (capacity <= 0 || capacity > 0x7fffffffLL)
            throw std::bad_alloc();
        if (mTranswrapScratch.size() < static_cast<std::size_t>(capacity))
            mTranswrapScratch.resize(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        IMP_ERROR("VIVEvImp::PutTranswrappedFramesXDCamHD - scratch.Request() failed");
        return false;
    }
    // One pushed frame can release none, one or several finished ones, so frames are taken out
    // until PopFrame reports nothing filled. With finish false the support may hold frames back
    // for a later call; the destructor's call with true asks for those too.
    for (;;) {
        int filled = 0;
        OmekTranswrapMpeg::UserData timeCode;
        if (!mpTranswrappingSupport->PopFrame(mTranswrapScratch.data(), static_cast<int>(mTranswrapScratch.size()),
                                              &filled, &timeCode, finish)) {
            IMP_ERROR("VIVEvImp::PutTranswrappedFramesXDCamHD - !mpTranswrappingSupport->Pop() failed");
            return false;
        }
        if (filled <= 0)
            return true;
        if (!PutCompressedFrameXDCamHD(mTranswrapScratch.data(), filled)) {
            IMP_ERROR("VIVEvImp::PutTranswrappedFramesXDCamHD - PutComressedFrame() failed");
            return false;
        }
    }
}

bool VIVEvImp::PutFrameXDCamHD(const void* buffer, int size)
{
    const int pixel = mrClip.mPixel;
    if (!OmekIo::IsXdcamHdPixelType(pixel) && !OmekIo::IsXdcamExPixelType(pixel)) {
        IMP_ERROR("VIVEvImp::PutFrameXDCamHD - Unsupported PixelType!");
        return false;
    }
    const OmekWrapContext* record = mrClip.FrameRecord();
    // The frame record decides between the two bypass ways. With a record the stream is pushed
    // through the transwrapping support, which is created on the first such frame and keeps its
    // state between calls; without one the buffer is written as a finished frame.
    if (mrClip.mVideo.mBypassCodec && record) {
        if (!mpTranswrappingSupport) {
            mpTranswrappingSupport =
                OmekTranswrapMpeg::NewForClip(mrClip, !GlobalVIVEvSettings().xdcamHdHeadAndTailWrappingEnabled);
            if (!mpTranswrappingSupport) {
                IMP_ERROR("VIVEvImp::PutFrameXDCamHD - !(mpTranswrappingSupport)");
                return false;
            }
        }
        // Time code and user bits are handed over with the frame because it may come out of
        // PopFrame only during a later call, when the clip already holds the values of another
        // frame.
        if (!mpTranswrappingSupport->PushFrame(static_cast<const std::uint8_t*>(buffer), size, *record,
                                               {mrClip.mTimeCode, mrClip.mUserBits})) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamHD - mTranswrappingSupport.Push() failed");
            return false;
        }
        if (!PutTranswrappedFramesXDCamHD(false)) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamHD - PutTranswrappedFramesXDCamHD() failed");
            return false;
        }
    } else if (mrClip.mVideo.mBypassCodec) {
        if (!PutCompressedFrameXDCamHD(buffer, size)) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamHD - PutCompressedFrameXDCamHD() faield");
            return false;
        }
    } else {
        if (!mpFfmpegEncoder) {
            mpFfmpegEncoder.reset(new (std::nothrow) mcmpeg::Encoder);
            if (!mpFfmpegEncoder) {
                IMP_ERROR("VIVEvImp::PutFrameXDCamHD(): ERROR - !mpFfmpegEncoder");
                return false;
            }
        }
        const int height = mrClip.mY;
        // These formats are coded 1440 wide, so a 1920 by 1080 picture is narrowed first unless
        // the scaler is switched off in the settings. A picture that already has another width is
        // passed on with that width.
        const bool narrow = (pixel == 136 || pixel == 137 || pixel == 138 || pixel == 167) && mrClip.mX == 1920 &&
                            height == 1080 && !GlobalVIVEvSettings().transcodingBypassScaler;
        const int width = narrow ? 1440 : mrClip.mX;
        if (!mpFfmpegEncoder->IsOpen()) {
            mCallbackError = nullptr;
            mpFfmpegEncoder->SetOutputCallback(2, [this](const std::uint8_t* data, int count) {
                // The coded frame's sequence header gets the format's rate
                // here as on the direct path.
                if (count > 10 && (mrClip.mPixel == 136 || mrClip.mPixel == 138)) {
                    // The delivered data is const, so the header is changed in a copy. Other pixel
                    // types need no change and are spared the copying.
                    std::vector<std::uint8_t> copy(data, data + count);
                    SetBitRateValue(copy.data(), count, mrClip.mPixel);
                    PutCompressedFrameXDCamHD(copy.data(), count);
                } else {
                    PutCompressedFrameXDCamHD(data, count);
                }
            });
            VideoEncodeParams parameters;
            parameters.mPixel = pixel;
            parameters.mFields = mrClip.mFields;
            parameters.mFrameRate = mrClip.mFrameRate;
            parameters.mWidth = width;
            parameters.mHeight = height;
            parameters.mDropFrame = OmekIo::IsDropFrameTc(mrClip.mTimeCode) && mrClip.mTimeCode != -1 ? 1 : 0;
            parameters.mPerfLevelOffset = mrClip.GetVideoQualityLevel();
            if (!mpFfmpegEncoder->Open(parameters, false, false, 0)) {
                IMP_ERROR("VIVEvImp::PutFrameXDCamHD(): ERROR - failed to open mpFfmpegEncoder!");
                return false;
            }
        }
        // Sized from the width before narrowing, so it is large enough for the picture in either
        // form. For 1920 by 1080 that is 4147200 bytes, the coded output starts at 4149248, and 4
        // MiB are added for it.
        const std::size_t sourceBytes = static_cast<std::size_t>(mrClip.mX) * height * 2;
        const std::size_t picture = (sourceBytes + 4095) / 4096 * 4096;
        const std::size_t total = picture + (4u << 20);
        // The buffer only grows here, and nothing in it has to survive until the next frame. That
        // differs from the IMX path, which keeps its black lines in the same member.
        if (mScratch.size() < total)
            mScratch.resize(total);
        if (const char* error = mCallbackError.load()) {
            char text[256];
            std::snprintf(text, sizeof text,
                          OMEK_MXFTKIMP_SOURCE "VIVEvImp - PutFrameXDCamHD(): Stop encoding due to error during "
                                               "callback! error: %s",
                          error);
            GlobalOmekLog.Log(OmekLogError, __LINE__, text);
            mrClip.SetErrorMessage(error, 0);
            return false;
        }
        // The caller's frame stays as it is: the narrowing goes into the
        // adapter's own picture buffer.
        const std::uint8_t* input = static_cast<const std::uint8_t*>(buffer);
        // A buffer longer than one picture is read only as far as the picture goes.
        int inputBytes = static_cast<int>(std::min(sourceBytes, static_cast<std::size_t>(size)));
        if (narrow) {
            // The conversion works on full 1920-wide lines, so a short frame is refused before it
            // could be read past its end. Without narrowing a short frame goes to the encoder with
            // its real length.
            if (static_cast<std::size_t>(size) < sourceBytes ||
                !DownscaleUyvy1920To1440(mScratch.data(), input, 1920, height)) {
                IMP_ERROR("VIVEvImp::PutFrameXDCamHD - 1920 to 1440 conversion failed");
                return false;
            }
            input = mScratch.data();
            // For 1080 lines this is 1440 * 1080 * 2 = 3110400 bytes, well below the border where
            // the coded output starts.
            inputBytes = 1440 * height * 2;
        }
        int written = 0;
        if (!mpFfmpegEncoder->EncodeImage(mScratch.data() + picture, static_cast<int>(total - picture), &written,
                                          input, inputBytes)) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamHD(): ERROR - mpFfmpegEncoder -> EncodeImage() failed!");
            return false;
        }
        // Output returned directly is written here; a frame delivered through the callback leaves
        // written at 0 and has been or will be handled there.
        if (written > 0) {
            std::uint8_t* out = mScratch.data() + picture;
            SetBitRateValue(out, written, pixel);
            if (!PutCompressedFrameXDCamHD(out, written)) {
                IMP_ERROR("VIVEvImp::PutFrameXDCamHD - TryToWrite() failed");
                return false;
            }
        }
    }
    // AfterPicture is not used on this path, since PutCompressedFrameXDCamHD has already counted
    // the frame and written its silence. Only the ancillary packet is left, and it needs the lock
    // too.
    if (AncillaryOn()) {
        std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
        if (!WriteAncPacket(mpStreamTask ? mpStreamTask->AncillaryStream() : -1)) {
            IMP_ERROR("VIVEvImp::PutFrameXDCamHD - WriteAncPacket() failed");
            return false;
        }
    }
    opencube::mxf_tk_2_7::I_mxf_error_handler* handler = nullptr;
    // The kit collects errors of its own apart from the return values of the writes. A frame
    // therefore fails when the handler holds an error, even if the steps above succeeded.
    if (opencube::mxf_tk_2_7::GetMxfErrorHandlerInterface(&handler) && handler && handler->HasErrors()) {
        IMP_ERROR("VIVEvImp::PutFrameXDCamHD - VIVEv Error!");
        OmekVIVEv::LogVivEvErrors();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// AVC-Intra

bool VIVEvImp::WriteAvcIntra(const std::uint8_t* data, int size)
{
    // P2 takes its own write path, as it does for DV. Both ways must take the full size, so a
    // partial write counts as failure.
    if (mrClip.mFileType == OmekVIVEv::TypeP2)
        return TryToWriteP2(data, size) == size;
    return TryToWrite(0, data, size) == size;
}

// Receives what the encoder delivers, which may happen on one of its own threads. The lock covers
// everything from the pending header to the silence, so parameter set, frame and counter stay
// together.
bool VIVEvImp::AvcIntraCallBack(int size, const void* data)
{
    if (!data || size < 1) {
        IMP_ERROR("VIVEvImp::AvcIntraCallBack - !pData || size <= 0");
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    const unsigned type = mrClip.mFileType;
    const int frameSize = AvcCompressedSize(mrClip);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The encoder hands its 512-byte parameter set over on its own, before
    // the first frame: it is no frame, and goes in front of the next one.
    if (size == 512 && frameSize != 512) {
        // Copied, since the encoder's buffer is only known to be valid during the call. Nothing is
        // written or counted yet.
        mAvcPendingHeader.assign(bytes, bytes + size);
        return true;
    }
    // Header and frame become one buffer of 512 + frame size bytes and go out in one write. The
    // swap moves the bytes without copying them and leaves the pending buffer its storage for
    // reuse; clear marks it as empty again.
    if (!mAvcPendingHeader.empty()) {
        mAvcPendingHeader.insert(mAvcPendingHeader.end(), bytes, bytes + size);
        mAvcJoined.swap(mAvcPendingHeader);
        mAvcPendingHeader.clear();
        bytes = mAvcJoined.data();
        size = static_cast<int>(mAvcJoined.size());
    }
    if (type == OmekVIVEv::TypeOp1aAvcIntra && GlobalVIVEvSettings().op1aAvcIntraEnableXtCompatibility) {
        // In compatibility mode the parameter set is remembered from the first frame that has one
        // in front. PutFrameAvcIntra has set the buffer to 512 bytes before it initialised the
        // encoder.
        if (!mAvcHeaderCaptured && size - frameSize == 512) {
            if (mAvcHeader.size() < 512) {
                IMP_ERROR("VIVEvImp::AvcIntraCallBack - !mAvcHeader.GetBuffer() || mAvcHeader.GetSize() < 512");
                return false;
            }
            std::memcpy(mAvcHeader.data(), bytes, 512);
            mAvcHeaderCaptured = true;
        }
        // Frames that come without a parameter set get the remembered one written before them. A
        // frame that brings its own is larger than frameSize and skips this, so the set does not
        // appear twice.
        if (size == frameSize && mAvcHeaderCaptured && TryToWrite(0, mAvcHeader.data(), 512) != 512) {
            IMP_ERROR("VIVEvImp::AvcIntraCallBack - Could not write AVCIntra header");
            return false;
        }
    }
    if (type != OmekVIVEv::TypeP2 && type != OmekVIVEv::TypeOp1aAvcIntra) {
        IMP_ERROR("VIVEvImp::AvcIntraCallBack - Not P2, not OP1aAVCIntra");
        return false;
    }
    if (!WriteAvcIntra(bytes, size)) {
        IMP_ERROR("VIVEvImp::AvcIntraCallBack - Could not write AVCIntra data");
        return false;
    }
    ++mFramesWritten;
    if (NeedsSilence() && !WriteDumbAudio()) {
        IMP_ERROR("VIVEvImp::AvcIntraCallBack - WriteDumbAudio() failed");
        return false;
    }
    return true;
}

bool VIVEvImp::PutFrameAvcIntra(const void* buffer, int size)
{
    if (!buffer || size <= 0) {
        IMP_ERROR("VIVEvImp::PutFrameAvcIntra - !pBuffer || size <= 0");
        return false;
    }
    const int pixel = mrClip.mPixel;
    if (!IsAvcIntra(pixel)) {
        IMP_ERROR("VIVEvImp::PutFrameAvcIntra - Unsupported PixelType (Not AVC-Intra)");
        return false;
    }
    const unsigned type = mrClip.mFileType;
    const int frameSize = AvcCompressedSize(mrClip);
    const int format = P2Format(pixel, mrClip.mY, mrClip.mFields, mrClip.mFrameRate);
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    if (!mrClip.mVideo.mBypassCodec) {
        // As with DNxHD, the failure of an earlier coded frame ends the encoding here, because the
        // callback could not return it.
        if (const char* error = mCallbackError.load()) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - Stop encoding due to error during callback!");
            mrClip.SetErrorMessage(error, 0);
            return false;
        }
        if (!mpAvcEncoder) {
            // The index is worked out before the encoder is opened, so an unsupported format
            // leaves nothing behind to close.
            const int index = AvcFormatIndex(format, pixel, mrClip.mFrameRate);
            if (index < 0)
                return false;
            mpAvcEncoder = avcintra::AVCIntraEncoderIf::Open();
            if (!mpAvcEncoder) {
                IMP_ERROR("VIVEvImp::PutFrameAvcIntra(): ERROR - !mpAvcEncoder");
                return false;
            }
            mpAvcIntraCallback.reset(new (std::nothrow) AvcCallback(*this));
            if (!mpAvcIntraCallback) {
                IMP_ERROR("VIVEvImp::PutFrameAvcIntra(): ERROR - !mpAvcIntraCallback");
                return false;
            }
            int threads = avcintra::GetSettings().encoderThreads;
            // One coder a processor this process may run on, but one: more
            // coders than processors finish their pictures together, and
            // the first frame waits for them all.
            if (threads <= 0)
                threads = std::max(1, static_cast<int>(qemos::UsableProcessorCount()) - 1);
            IMP_TRACE("VIVEvImp::PutFrameAvcIntra(): AVCIntra encoder is running %d threads.\n.", threads);
            // Done before Init, because from then on the encoder can call back and
            // AvcIntraCallBack expects at least 512 bytes here.
            if (GlobalVIVEvSettings().op1aAvcIntraEnableXtCompatibility)
                mAvcHeader.assign(512, 0);
            // Pixel type 142 is scaled by the encoder, except when the settings bypass the scaler
            // and the picture already measures 1440 by 1080. Both must hold: the setting alone
            // does not switch scaling off for a 1920-wide picture.
            const bool scale = pixel == 142 && !(GlobalVIVEvSettings().transcodingBypassScaler && mrClip.mX == 1440 &&
                                                 mrClip.mY == 1080);
            if (!mpAvcEncoder->Init(index, 0, 0, threads, mpAvcIntraCallback.get(), const_cast<std::uint8_t*>(data),
                                    scale)) {
                IMP_ERROR("VIVEvImp::PutFrameAvcIntra(): ERROR - mpAvcEncoder->Init() failed.");
                // The encoder is returned through Close instead of delete, and the null pointer
                // makes the next frame try the setup again.
                mpAvcEncoder->Close();
                mpAvcEncoder = nullptr;
                return false;
            }
        }
        if (!mpAvcEncoder->PutFrame(size, data)) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - mpAvcEncoder->PutFrame() failed");
            return false;
        }
        // Taken only after PutFrame. Deliveries need the same lock in AvcIntraCallBack, so holding
        // it during PutFrame would block them, and would hang both sides if PutFrame waited for a
        // delivery.
        std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
        if (AncillaryOn() && !WriteAncPacket(mpStreamTask ? mpStreamTask->AncillaryStream() : -1)) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - WriteAncPacket() failed");
            return false;
        }
        return true;
    }

    // From here on the frame is already compressed. One lock spans the parameter set and the
    // picture, so no other writer can get between them.
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    // Applies to the very first frame alone, and only when its size shows that it has no parameter
    // set. A first frame of frameSize + 512 bytes brings its own and goes in unchanged.
    if (!mFirstP2FrameWritten && mFramesWritten == 0 && size == frameSize) {
        // A stream without parameter set in front gets the one of its format.
        std::uint8_t header[512];
        const int index = AvcFormatIndex(format, pixel, mrClip.mFrameRate);
        if (index < 0 || !avcintra::GetParameterSet(index, header, sizeof header)) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - avcintra::AVCIntraEncoderIf::GetStreamHeader() failed");
            return false;
        }
        if (type != OmekVIVEv::TypeP2 && type != OmekVIVEv::TypeOp1aAvcIntra) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - Not P2, not OP1aAVCIntra");
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - Could not write header");
            return false;
        }
        // Written by itself in front of the picture. It is no frame, so the counter does not move.
        if (!WriteAvcIntra(header, sizeof header)) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - Could not write header");
            return false;
        }
    }
    if (type == OmekVIVEv::TypeP2) {
        // For P2 the size must fit the format exactly, with or without the 512-byte set. Other
        // sizes are refused before the picture is written.
        const int header = size - frameSize;
        if (header != 512 && header != 0) {
            IMP_ERROR("VIVEvImp::PutFrameAvcIntra - ERROR - header_size != 512 && header_size != 0");
            return false;
        }
        if (mFirstP2FrameWritten && header == 512) {
            // Later frames lose their parameter set and start with an
            // access unit delimiter; the edit goes to the adapter's copy.
            static const std::uint8_t kAud[6] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};
            // Skipping the set only moves the pointer, so the caller's buffer stays as it was.
            data += 512;
            size -= 512;
            // The delimiter replaces the first six bytes and is not inserted, so the frame keeps
            // its fixed size. The copy is made only when those bytes differ.
            if (size >= 6 && std::memcmp(data, kAud, 6) != 0) {
                mScratch.assign(data, data + size);
                std::memcpy(mScratch.data(), kAud, 6);
                data = mScratch.data();
            }
        }
    }
    if (!WriteAvcIntra(data, size)) {
        IMP_ERROR("VIVEvImp::PutFrameAvcIntra - Could not write AVCIntra data");
        return false;
    }
    // Set once a picture has gone in, for OP1a files too. It ends the header insertion above and,
    // for P2, starts the removal of later parameter sets.
    mFirstP2FrameWritten = true;
    return AfterPicture("VIVEvImp::PutFrameAvcIntra", true, true, true);
}

// ---------------------------------------------------------------------------
// JPEG 2000

bool VIVEvImp::PutFrameJp2k(const void* buffer, int size)
{
    // JPEG 2000 frames are written as they come, whatever mBypassCodec says. Silence and ancillary
    // packets are not part of this path; mJp2kVideoIsWritten notes that a picture went in.
    std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
    if (TryToWrite(0, buffer, size) != size) {
        IMP_ERROR("VIVEvImp::PutFrameJp2k - TryToWrite() failed");
        return false;
    }
    ++mFramesWritten;
    mJp2kVideoIsWritten = true;
    return true;
}

// ---------------------------------------------------------------------------
// Ancillary packets

std::vector<std::uint8_t> VIVEvImp::BuildAncPacket(const OmekVIVEv& clip, std::string header)
{
    // The packet starts with the letters OCANC, followed by a two-byte count with the high byte
    // first, and the packed data begins at byte 7. The header comes in by value because its bytes
    // are reordered in place, and the clip's own copy must not change.
    std::vector<std::uint8_t> packet(kAncPacketSize, 0);
    std::memcpy(packet.data(), "OCANC", 5);
    int used = 7;
    int count = 0;
    // More than 7 bytes means at least two 32-bit words, and word 0 is skipped by the loop. A
    // shorter header, or one whose reordering fails, leads to an empty packet.
    if (header.size() > 7 && OmekAncTools::QemExtensionHeaderReorderBytes(&header[0], static_cast<int>(header.size()))) {
        const int words = static_cast<int>(header.size() / 4);
        auto word = [&](int i) {
            std::uint32_t w = 0;
            // Copied byte by byte, since string data need not be aligned for a 32-bit read. Bytes
            // after the last full word are left out by the division above.
            std::memcpy(&w, header.data() + 4 * i, 4);
            return w;
        };
        bool second = false;
        bool ended = false;
        bool failed = false;
        int i = 1;
        while (i < words) {
            const std::uint32_t tag = word(i);
            // A zero tag closes the list. Running out of words without meeting one leaves ended
            // false, and the list is then treated as incomplete.
            if (tag == 0) {
                ended = true;
                break;
            }
            if ((tag & 0xFFFFFFu) == OmekAncTools::SV_HEADER_ANF) {
                // This marker has no data of its own to pack. It switches the entries after it
                // over, and nothing in the loop switches back.
                second = true;
            } else if (OmekAncTools::CheckPacketTag(tag)) {
                int length = 0;
                // The packer is told the room that is left, so the packets of one picture together
                // stay within the working buffer.
                if (!clip.PackAuxData(i + 1, second, tag, header.data(), static_cast<int>(header.size()),
                                      packet.data() + used, kAncPacketSize - used, &length)) {
                    IMP_ERROR("VIVEvImp::WriteAncPacket - ERROR - mrClip.PackAuxData() failed.");
                    failed = true;
                    break;
                }
                used += length;
                ++count;
            }
            // The top byte of the tag is the data length in bytes, rounded up to whole words, plus
            // one word for the tag. A length of 5 gives 1 + (5 + 3) / 4 = 3. The step is at least
            // 1, so the loop ends even with odd data.
            i += 1 + static_cast<int>(((tag >> 24) + 3) / 4);
        }
        if (!failed && !ended)
            IMP_ERROR("VIVEvImp::WriteAncPacket - count >= mrClip.mAncDataSize / sizeof(*p_header)");
        // Either the whole list is used or none of it. Entries packed before the fault are dropped
        // by setting the size back to the seven header bytes.
        if (failed || !ended) {
            used = 7;
            count = 0;
        }
    }
    packet[5] = static_cast<std::uint8_t>(count >> 8);
    packet[6] = static_cast<std::uint8_t>(count & 0xFF);
    // A picture without ancillary data still gets a packet, which is just the seven header bytes
    // with a count of 0. The message is logged for a clip that has no such data as well.
    if (count == 0) {
        used = 7;
        IMP_ERROR("VIVEvImp::WriteAncPacket - Writing empty ANC packet.");
    }
    packet.resize(static_cast<std::size_t>(used));
    return packet;
}

bool VIVEvImp::WriteAncPacket(int streamId)
{
    if (streamId == -1) {
        IMP_ERROR("VIVEvImp::WriteAncPacket - streamId == ~0u");
        return false;
    }
    const std::vector<std::uint8_t> packet = BuildAncPacket(mrClip, mrClip.mExtensionHeader);
    // Stored before the write, so mLastAnc holds the packet that was last built even if writing it
    // fails.
    mLastAnc = packet;
    const int used = static_cast<int>(packet.size());
    if (TryToWrite(streamId, packet.data(), used) != used) {
        IMP_ERROR("VIVEvImp::WriteAncPacket - TryToWrite() failed.");
        return false;
    }
    IMP_TRACE("VIVEvImp::WriteAncPacket(): Wrote ANC", used);
    return true;
}

// ---------------------------------------------------------------------------
// Decoders of the P2 icon

bool VIVEvImp::DecodeDV(const void* in, int inSize, void* out, int outSize)
{
    if (!in || !out || inSize <= 0 || outSize <= 0) {
        IMP_ERROR("VIVEvImp::DecodeDV - !pIn || !pOut || in_size <= 0 || out_size <= 0");
        return false;
    }
    // The decoder is kept for further calls and released in ReleaseCodecs. One that fails to open
    // is dropped at once, so a later call can try again.
    if (!mpDVDecoder) {
        mpDVDecoder.reset(new (std::nothrow) mcdv::Decoder);
        if (!mpDVDecoder) {
            IMP_ERROR("VIVEvImp::DecodeDV - !mpDVDecoder");
            return false;
        }
        if (!mpDVDecoder->Open()) {
            mpDVDecoder.reset();
            IMP_ERROR("VIVEvImp::DecodeDV - failed to open mpDVDecoder!");
            return false;
        }
    }
    const int pitch = OmekIo::GetLinePitch(3, mrClip.mX);
    // The room needed is checked before decoding, because DecodeImage is not told the size of the
    // output buffer. The product is formed as long long so that it can't overflow an int.
    if (static_cast<long long>(pitch) * mrClip.mY > outSize ||
        !mpDVDecoder->DecodeImage(static_cast<const std::uint8_t*>(in), inSize, static_cast<std::uint8_t*>(out),
                                  mrClip.mX, mrClip.mY, pitch)) {
        IMP_ERROR("VIVEvImp::DecodeDV - DecodeImage() failed!");
        return false;
    }
    return true;
}

bool VIVEvImp::DecodeAVCIntra(const void* in, int inSize, void* out, int outSize)
{
    if (!in || !out || inSize <= 0 || outSize <= 0) {
        IMP_ERROR("VIVEvImp::DecodeAVCIntra - !pIn || !pOut || in_size <= 0 || out_size <= 0");
        return false;
    }
    const int frameSize = AvcCompressedSize(mrClip);
    // What exceeds the plain frame size must be a whole parameter set or nothing. With any other
    // difference the start of the picture would be unknown.
    const int header = inSize - frameSize;
    if (header != 512 && header != 0) {
        IMP_ERROR("VIVEvImp::DecodeAVCIntra - ERROR - header_size != 512 && header_size != 0");
        return false;
    }
    const auto* frame = static_cast<const std::uint8_t*>(in) + header;
    if (!mpAvcDecoder) {
        mpAvcDecoder = avcintra::AVCIntraDecoderIf::Open();
        if (!mpAvcDecoder) {
            IMP_ERROR("VIVEvImp::DecodeAVCIntra - avcintra::AVCIntraDecoderIf::Open() failed.");
            return false;
        }
        // The decoder learns the stream from a frame with its parameter set.
        const bool withHeader = header == 512;
        // Init is given data and length that belong together: the whole input when a parameter set
        // is in front, otherwise just the frame.
        if (!mpAvcDecoder->Init(4, 0, withHeader ? inSize : frameSize,
                                withHeader ? static_cast<const std::uint8_t*>(in) : frame, mrClip.mPixel == 142)) {
            IMP_ERROR("VIVEvImp::DecodeAVCIntra - ERROR - mpAvcDecoder -> Init() failed!");
            mpAvcDecoder->Close();
            mpAvcDecoder = nullptr;
            return false;
        }
    }
    int coded = 0, output = 0;
    mpAvcDecoder->GetSizes(coded, output);
    // The decoder learns the parameter sets from the stream itself: a frame
    // that carries them is decoded with them.
    const std::uint8_t* decode = header == 512 ? static_cast<const std::uint8_t*>(in) : frame;
    // DecodeFrame gets no output size, so the size reported by the decoder is compared with the
    // caller's buffer first.
    if (output > outSize || !mpAvcDecoder->DecodeFrame(decode, static_cast<std::uint8_t*>(out))) {
        IMP_ERROR("VIVEvImp::DecodeAVCIntra - mpAvcDecoder->DecodeFrame() failed!");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Draining at flush

bool VIVEvImp::FinishEncoders()
{
    // A failure is remembered and the other encoders are still drained, so one broken codec does
    // not cost the queued frames of the rest.
    bool ok = true;
    if (mpDnxhdEncoder) {
        // Finish makes the encoder deliver what is still queued, through DNxHDWrite. The callback
        // object must therefore still exist; it is dropped later, in ReleaseCodecs.
        if (!mpDnxhdEncoder->Finish()) {
            IMP_ERROR("VIVEvImp::Flush - mpDnxhdEncoder->Finish() failed");
            ok = false;
        }
        mpDnxhdEncoder.reset();
    }
    if (mpAvcEncoder) {
        // Close delivers what is queued through the callback.
        mpAvcEncoder->Close();
        mpAvcEncoder = nullptr;
    }
    if (mpFfmpegEncoder && mpFfmpegEncoder->IsOpen()) {
        // The drain goes through the retrying write like every frame, so
        // the last frames reach the file.
        const std::size_t size = 4u << 20;
        if (mScratch.size() < size)
            mScratch.resize(size);
        // Flush is called until it has no more to give or returns no bytes. The limit of 64 rounds
        // keeps an encoder that goes on reporting more from holding up the close for ever.
        for (int round = 0; round < 64; ++round) {
            int bytes = 0;
            const bool more = mpFfmpegEncoder->Flush(mScratch.data(), static_cast<int>(mScratch.size()), &bytes);
            if (bytes <= 0)
                break;
            // Taken after Flush has returned and released at the end of the round, so the lock is
            // not held while the encoder works.
            std::lock_guard<std::recursive_mutex> guard(mrClip.WriteLock());
            if (TryToWrite(0, mScratch.data(), bytes) != bytes) {
                char text[512];
                std::snprintf(text, sizeof text,
                              OMEK_MXFTKIMP_SOURCE "VIVEvImp::Flush(): nb_written != bytes_filled! Output file name: %s",
                              mFileName.c_str());
                GlobalOmekLog.Log(OmekLogError, __LINE__, text);
                OmekVIVEv::LogVivEvErrors();
                ok = false;
                break;
            }
            ++mFramesWritten;
            if (NeedsSilence() && !WriteDumbAudio()) {
                IMP_ERROR("VIVEvImp::Flush - WriteDumbAudio() failed");
                // Missing silence makes the result a failure but does not stop the loop, so the
                // remaining pictures still get written.
                ok = false;
            }
            if (!more)
                break;
        }
        mpFfmpegEncoder->Close();
    }
    // Checked last, because the drains above can cause new callback errors and no further PutFrame
    // will come to report them. Errors of earlier frames are found here as well.
    if (mCallbackError.load()) {
        IMP_ERROR("VIVEvImp::Flush - an encoder callback failed");
        ok = false;
    }
    return ok;
}

void VIVEvImp::ReleaseCodecs()
{
    // After FinishEncoders these pointers are already null and the blocks are skipped. They matter
    // when the adapter goes without a flush. The result of Finish is not used, as there is nobody
    // left to report it to.
    if (mpDnxhdEncoder) {
        mpDnxhdEncoder->Finish();
        mpDnxhdEncoder.reset();
    }
    // The encoder held a bare pointer to this object and could call it until its Finish ended, so
    // the order can't be turned round. The same goes for the AVC-Intra pair below.
    mpDNxHDCallBack.reset();
    if (mpAvcEncoder) {
        mpAvcEncoder->Close();
        mpAvcEncoder = nullptr;
    }
    mpAvcIntraCallback.reset();
    if (mpAvcDecoder) {
        mpAvcDecoder->Close();
        mpAvcDecoder = nullptr;
    }
    if (mpFfmpegEncoder) {
        // Closed without calling Flush here; taking out the last frames is the task of
        // FinishEncoders.
        mpFfmpegEncoder->Close();
        mpFfmpegEncoder.reset();
    }
    mpDVEncoder.reset();
    mpDVDecoder.reset();
}
