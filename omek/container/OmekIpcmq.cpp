#include "omek/container/OmekIpcmq.h"

#include "omek/io/OmekConfig.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#define OMEK_IPCMQ_SOURCE "vrel/omek/omek_ipcmq: "
#define IPCMQ_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IPCMQ_SOURCE text)

namespace {

void PutLe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void PutI32(unsigned char* p, std::int32_t v)
{
    PutLe32(p, static_cast<std::uint32_t>(v));
}

// Logs a queue's error on the trace mask with its code and text.
void LogQueueError(const ipcmq::ErrorHolder& error)
{
    if (!error)
        return;
    const char* text = error->what();
    GlobalOmekLog.Logf(OmekLogTrace, error->get_native_error(),
                       OMEK_IPCMQ_SOURCE "OmekIpcmq::CreateHeader - error %d: %s", error->get_native_error(),
                       text && *text ? text : "unspecified error");
}

}  // namespace

void OmekIpcmq::Header::Serialize(unsigned char* out) const
{
    std::memset(out, 0, kHeaderSize);
    PutLe32(out + 0, magic);
    PutI32(out + 4, used);
    PutI32(out + 8, videoFilled);
    PutI32(out + 12, videoOffset);
    PutI32(out + 16, eye);
    PutI32(out + 20, reserved);
    std::memcpy(out + 24, device, sizeof(device));
    std::memcpy(out + 1048, jack, sizeof(jack));
    out[24 + 1023] = 0;
    out[1048 + 1023] = 0;
    PutI32(out + 2072, pixel);
    PutI32(out + 2076, matrix);
    PutI32(out + 2080, fieldMode);
    PutI32(out + 2084, dominance);
    PutI32(out + 2088, range);
    PutI32(out + 2092, width);
    PutI32(out + 2096, height);
    PutI32(out + 2100, aspectX);
    PutI32(out + 2104, aspectY);
    PutI32(out + 2108, pitch);
    out[2112] = bottomUp;
    PutI32(out + 2113, audioFilled);
    PutI32(out + 2117, audioOffset);
    std::uint64_t bits64;
    std::memcpy(&bits64, &rate, sizeof(bits64));
    PutLe32(out + 2121, static_cast<std::uint32_t>(bits64));
    PutLe32(out + 2125, static_cast<std::uint32_t>(bits64 >> 32));
    PutI32(out + 2129, channels);
    PutI32(out + 2133, bits);
    PutI32(out + 2137, containerBits);
    for (int i = 0; i < 17; ++i)
        PutI32(out + 2141 + 4 * i, -1);
}

OmekIpcmq::OmekIpcmq()
{
    GlobalOmekLog.Log(OmekLogDebug, __LINE__, OMEK_IPCMQ_SOURCE "OmekIpcmq::OmekIpcmq - entering");
    mHasVideo = true;
    mHasAudio = true;
    mIsContainer = true;
    mIsVirtual = true;
    mLittleEndian = true;
}

OmekIpcmq::~OmekIpcmq()
{
    GlobalOmekLog.Log(OmekLogDebug, __LINE__, OMEK_IPCMQ_SOURCE "~OmekIpcmq - entering");
    if (mIpcmq) {
        ipcmq::MessagePtr last = mNext ? std::move(mNext) : GetFreeMessageForTransfer();
        if (!last || !last->GetBuffer()) {
            IPCMQ_ERROR("~OmekIpcmq - !mNext.get() || !mNext->GetBuffer()");
        } else {
            Header closing;
            closing.Serialize(static_cast<unsigned char*>(last->GetBuffer()));
            std::memcpy(last->GetBuffer(), "MRET", 4);
            if (!mIpcmq->SendIpcMessage(std::move(last)))
                IPCMQ_ERROR("~OmekIpcmq - !mIpcmq->SendIpcMessage( mNext )");
        }
    }
    mNext.reset();
    mGC.reset();
    mIpcmq.reset();
    GlobalOmekLog.Log(OmekLogDebug, __LINE__, OMEK_IPCMQ_SOURCE "~OmekIpcmq - leaving");
}

bool OmekIpcmq::GetCapability(unsigned index, const char** line)
{
    static const char* const lines[] = {"cap pixel=0,x=2,y=2\n", ""};
    if (index >= 2) {
        if (line)
            *line = nullptr;
        return false;
    }
    if (line)
        *line = lines[index];
    return true;
}

bool OmekIpcmq::SupportedPixelTypes(const int** list, int* count)
{
    static const int types[] = {OmekTypeYuv8, OmekTypeRgb8};
    if (list)
        *list = types;
    if (count)
        *count = 2;
    return true;
}

bool OmekIpcmq::SupportedAudioBits(const int** list, int* count)
{
    static const int bits[] = {32};
    if (list)
        *list = bits;
    if (count)
        *count = 1;
    return true;
}

bool OmekIpcmq::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    IPCMQ_ERROR("OmekIpcmq::AnalyzeHeader - clip cannot be read");
    return false;
}

bool OmekIpcmq::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekIpcmq::CreateHeader()
{
    if (!mIsRecordable) {
        IPCMQ_ERROR("OmekIpcmq::CreateHeader - !mIsRecordable");
        return false;
    }
    if (mIpcmq)
        return true;
    const char* options = mOptions ? mOptions : "";
    const int essence = static_cast<int>(mEssenceType);
    if (essence & 1) {
        if (!OmekOption("pixel", mPixel, options)) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - !OmekOption( \"pixel\", mPixel, mpOption");
            return false;
        }
        if (mPixel != OmekTypeYuv8 && mPixel != OmekTypeRgb8) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - unsupported pixel");
            return false;
        }
        mLinePitch = GetLinePitch(mPixel, mX);
        mDataOffset = 0;
        mDataSize = mLinePitch * (mY > 0 ? mY : 0);
    }
    if (essence & 2) {
        if (!OmekOption("channels", mAudio.mChannels, options)) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - !OmekOption( \"channels\", mAudio.mChannels, mpOption");
            return false;
        }
        if (!OmekOption("bits", mAudio.mBits, options)) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - !OmekOption( \"bits\", mAudio.mBits, mpOption");
            return false;
        }
        if (!OmekOption("frequency", mAudio.mFrequency, options) &&
            !OmekOption("freq", mAudio.mFrequency, options)) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - !OmekOption( \"frequency\", mAudio.mFrequency, mpOption");
            return false;
        }
        if (mAudio.mBits != 16 && mAudio.mBits != 24 && mAudio.mBits != 32) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - unsupported mAudio.mBits");
            return false;
        }
        if (mAudio.mFrequency != 48000) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - unsupported mAudio.mFrequency");
            return false;
        }
        if (mAudio.mChannels < 1 || mAudio.mChannels > 32) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - unsupported mAudio.mChannels");
            return false;
        }
    }
    std::string name;
    if (!OmekOption("ipcmq_name", name, options)) {
        if (!mpFileTemplate) {
            IPCMQ_ERROR("OmekIpcmq::CreateHeader - !OmekOption( \"ipcmq_name\", ipcmq_name, mpOption ) && "
                        "!mpFileTemplate");
            return false;
        }
        name = mpFileTemplate;
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    if (name.empty() || name.find('/') != std::string::npos) {
        IPCMQ_ERROR("OmekIpcmq::CreateHeader - invalid queue name");
        return false;
    }
    std::uint32_t size = kDefaultMessageSize;
    OmekOptionSize("ipcmq_msize", size, options);
    if (size < static_cast<std::uint32_t>(kHeaderSize)) {
        IPCMQ_ERROR("OmekIpcmq::CreateHeader - ipcmq_msize too small");
        return false;
    }
    std::string type = "overlay";
    OmekOption("ipcmq_mtype", type, options);
    if (strcasecmp(type.c_str(), "overlay") != 0) {
        IPCMQ_ERROR("OmekIpcmq::CreateHeader - unsupported message type");
        return false;
    }
    OmekOption("ipcmq_device", mDevice, sizeof(mDevice), options);
    OmekOption("ipcmq_jack", mJack, sizeof(mJack), options);

    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_IPCMQ_SOURCE "OmekIpcmq::CreateHeader - attempting to create shared memory module \"%s\"",
                       name.c_str());
    ipcmq::ErrorHolder error;
    mIpcmq = std::make_shared<ipcmq::MessageQueue>(kMessages, size, name, error);
    if (error) {
        LogQueueError(error);
        mIpcmq.reset();
    }
    if (!mIpcmq) {
        IPCMQ_ERROR("OmekIpcmq::CreateHeader - !mIpcmq.get()");
        return false;
    }
    error.reset();
    mGC = std::make_shared<ipcmq::MessageQueue>(name, error);
    if (error) {
        LogQueueError(error);
        mGC.reset();
    }
    if (!mGC) {
        IPCMQ_ERROR("OmekIpcmq::CreateHeader - !mGC.get()");
        mIpcmq.reset();
        return false;
    }
    mQueueName = name;
    mHeader = Header();
    return true;
}

ipcmq::MessagePtr OmekIpcmq::GetFreeMessageForTransfer()
{
    if (!mIpcmq || !mGC)
        return nullptr;
    ipcmq::MessagePtr msg = mIpcmq->GetFreeMessage();
    if (msg)
        return msg;
    IPCMQ_ERROR("OmekIpcmq::GetFreeMessageForTransfer - !msg.get()");
    // Messages the consumer has not taken yet are taken back, oldest first.
    while (ipcmq::MessagePtr back = mGC->ReceiveIpcMessage())
        back->Free();
    return mIpcmq->GetFreeMessage();
}

void OmekIpcmq::FillPictureFacts()
{
    mHeader.pixel = mPixel;
    mHeader.matrix = mMatrix;
    mHeader.fieldMode = mFields;
    mHeader.dominance = mFieldDominance;
    mHeader.range = mRange;
    mHeader.width = mX;
    mHeader.height = mY;
    mHeader.aspectX = mAspectX;
    mHeader.aspectY = mAspectY;
    mHeader.pitch = mLinePitch > 0 ? mLinePitch : GetLinePitch(mPixel, mX);
    mHeader.bottomUp = mBottomUp ? 1 : 0;
}

bool OmekIpcmq::Send()
{
    mHeader.Serialize(static_cast<unsigned char*>(mNext->GetBuffer()));
    mHeader = Header();
    mOverlaySamples.clear();
    if (!mIpcmq->SendIpcMessage(std::move(mNext))) {
        IPCMQ_ERROR("OmekIpcmq::Send - !mIpcmq->SendIpcMessage( mNext )");
        mNext.reset();
        return false;
    }
    return true;
}

void OmekIpcmq::DrawTestOverlay(char* picture, int filled)
{
    const int width = mHeader.width, height = mHeader.height, pitch = mHeader.pitch;
    if (!GlobalOmekCoreSettings().overlayInTest || width <= 0 || height <= 0 || mHeader.pixel != OmekTypeYuv8 ||
        static_cast<std::int64_t>(height) * pitch > filled)
        return;
    // UYVY: the luma of pixel x is byte 2x + 1 of the line.
    const std::int64_t frame = mOpenFrameId >= 0 ? mOpenFrameId : mFramesPut;
    for (int i = 0; i < height; ++i) {
        const int x = static_cast<int>((i + frame) % width);
        picture[static_cast<std::int64_t>(i) * pitch + 2 * x + 1] = static_cast<char>(254);
    }
    if (mHeader.audioFilled <= 0 || mHeader.channels <= 0 || height <= 256 || mOverlaySamples.empty())
        return;
    std::vector<signed char> hull(static_cast<std::size_t>(width) * 2);
    const int frames = static_cast<int>(mOverlaySamples.size() / static_cast<std::size_t>(mHeader.channels));
    if (!AudioLogHull(hull.data(), static_cast<int>(hull.size()), 1, width, mOverlaySamples.data(), mHeader.channels,
                      frames, 0))
        return;
    for (int c = 0; c < width; ++c) {
        const int low = (hull[2 * c] + 129) / 2;
        const int high = (hull[2 * c + 1] + 129) / 2;
        if (high < low)
            break;
        for (int v = low; v <= high && v < height; ++v)
            picture[static_cast<std::int64_t>(height - 1 - v) * pitch + 2 * c + 1] = 16;
    }
}

bool OmekIpcmq::PutFrame(const char* buffer, int, int, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (filled <= 0 || !buffer) {
        IPCMQ_ERROR("OmekIpcmq::PutFrame - filled <= 0 || !pBuffer");
        return false;
    }
    if (!mNext)
        mNext = GetFreeMessageForTransfer();
    if (!mNext) {
        IPCMQ_ERROR("OmekIpcmq::PutFrame - !mNext.get() - again");
        return false;
    }
    if (mHeader.videoFilled > 0) {
        IPCMQ_ERROR("OmekIpcmq::PutFrame - mHeader.mVideo.mDataFilled > 0");
        return false;
    }
    mHeader.magic = kMagic;
    mHeader.videoFilled = filled;
    mHeader.videoOffset = mHeader.used > 0 ? mHeader.used : kHeaderSize;
    mHeader.eye = mEye;
    mHeader.reserved = -1;
    std::memcpy(mHeader.device, mDevice, sizeof(mDevice));
    std::memcpy(mHeader.jack, mJack, sizeof(mJack));
    FillPictureFacts();
    if (static_cast<std::int64_t>(mHeader.videoOffset) + mHeader.videoFilled > mIpcmq->GetMsgSize()) {
        IPCMQ_ERROR("OmekIpcmq::PutFrame - mHeader.mVideo.mDataOffset + mHeader.mVideo.mDataFilled > "
                    "mIpcmq->GetMsgSize()");
        mNext.reset();
        mHeader = Header();
        mOverlaySamples.clear();
        return false;
    }
    char* picture = static_cast<char*>(mNext->GetBuffer()) + mHeader.videoOffset;
    std::memcpy(picture, buffer, static_cast<std::size_t>(filled));
    mHeader.used = (mHeader.used > 0 ? mHeader.used : kHeaderSize) + filled;
    DrawTestOverlay(picture, filled);
    ++mFramesPut;
    const int essence = static_cast<int>(mEssenceType);
    if (essence == 1 || (essence == 3 && mHeader.audioFilled > 0))
        return Send();
    return true;
}

bool OmekIpcmq::SaveAudioFrames(std::int64_t, int frames, int channels, int, const int* samples, int size)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!samples && size == 0)
        return true;
    if (frames <= 0) {
        IPCMQ_ERROR("OmekIpcmq::SaveAudioFrames - no samples requested?!");
        return false;
    }
    if (!samples || channels <= 0 ||
        static_cast<std::int64_t>(size) < static_cast<std::int64_t>(frames) * channels * 4) {
        IPCMQ_ERROR("OmekIpcmq::SaveAudioFrames - sample buffer too small!");
        return false;
    }
    if (!mNext)
        mNext = GetFreeMessageForTransfer();
    if (!mNext) {
        IPCMQ_ERROR("OmekIpcmq::SaveAudioFrames - !mNext.get() - again");
        return false;
    }
    if (mHeader.audioFilled > 0) {
        IPCMQ_ERROR("OmekIpcmq::SaveAudioFrames - mHeader.mAudio.mDataFilled > 0");
        return false;
    }
    const std::int64_t bytes =
        static_cast<std::int64_t>(mAudio.mChannels) * ((mAudio.mBits + 7) / 8) * static_cast<std::int64_t>(frames);
    mHeader.magic = kMagic;
    mHeader.audioOffset = mHeader.used > 0 ? mHeader.used : kHeaderSize;
    mHeader.rate = mAudio.mFrequency;
    mHeader.channels = mAudio.mChannels;
    mHeader.bits = mAudio.mBits;
    mHeader.containerBits = mAudio.mContainerBits;
    if (bytes <= 0 || mHeader.audioOffset + bytes > mIpcmq->GetMsgSize()) {
        IPCMQ_ERROR("OmekIpcmq::SaveAudioFrames - mHeader.mAudio.mDataOffset + mHeader.mAudio.mDataFilled > "
                    "mIpcmq->GetMsgSize()");
        mNext.reset();
        mHeader = Header();
        mOverlaySamples.clear();
        return false;
    }
    mHeader.audioFilled = static_cast<std::int32_t>(bytes);
    char* area = static_cast<char*>(mNext->GetBuffer()) + mHeader.audioOffset;
    std::memset(area, 0, static_cast<std::size_t>(bytes));
    if (!ExportAudioFrames(area, 0xFFFFFFFFu, samples, channels, frames)) {
        IPCMQ_ERROR("OmekIpcmq::SaveAudioFrames - QemCore::ExportAudioFrames() failed");
        mNext.reset();
        mHeader = Header();
        mOverlaySamples.clear();
        return false;
    }
    if (GlobalOmekCoreSettings().overlayInTest)
        mOverlaySamples.assign(samples, samples + static_cast<std::ptrdiff_t>(frames) * channels);
    mHeader.used = static_cast<std::int32_t>((mHeader.used > 0 ? mHeader.used : kHeaderSize) + bytes);
    const int essence = static_cast<int>(mEssenceType);
    if (essence == 2 || (essence == 3 && mHeader.videoFilled > 0))
        return Send();
    return true;
}

const OmekFormatModule& OmekIpcmqFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "ipcmq";
        m.typeKey = "IPCMQ";
        m.create = OmekCreate<OmekIpcmq>;
        return m;
    }();
    return module;
}
