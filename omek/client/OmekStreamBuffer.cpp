#include "omek/client/OmekStreamBuffer.h"

#include "platform/qemlog/OmekLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <stdexcept>

#define STREAM_PATH "vrel/omek/omek_stream_client: "

namespace BufferFormats {

const char* ToString(std::int32_t value)
{
    switch (value) {
    case Proprietary:
        return "proprietary";
    case YUV422:
        return "YUV422";
    case RGB8:
        return "RGB8";
    case BGR8:
        return "BGR8";
    case RGBA8:
        return "RGBA8";
    case BGRA8:
        return "BGRA8";
    case MPEG1:
        return "MPEG1";
    case MPEG2:
        return "MPEG2";
    default:
        return "unknown";
    }
}

}  // namespace BufferFormats

namespace {

void Convert16(char* header, int offset)
{
    std::uint16_t v;
    std::memcpy(&v, header + offset, 2);
    v = ntohs(v);
    std::memcpy(header + offset, &v, 2);
}

void Convert32(char* header, int offset)
{
    std::uint32_t v;
    std::memcpy(&v, header + offset, 4);
    v = ntohl(v);
    std::memcpy(header + offset, &v, 4);
}

std::uint16_t Get16(const char* header, int offset)
{
    std::uint16_t v;
    std::memcpy(&v, header + offset, 2);
    return v;
}

std::uint32_t Get32(const char* header, int offset)
{
    std::uint32_t v;
    std::memcpy(&v, header + offset, 4);
    return v;
}

}  // namespace

void OmekConvertFixedHeader(char* header)
{
    Convert16(header, 0);
    Convert16(header, 2);
    Convert32(header, 4);
    Convert32(header, 8);
    Convert32(header, 12);
}

void OmekConvertExtendedHeader(char* header)
{
    Convert32(header, 16);
    Convert32(header, 20);
    Convert16(header, 24);
    Convert16(header, 26);
    for (int offset = 28; offset <= 52; offset += 4)
        Convert32(header, offset);
}

bool OmekStreamBuffer::Allocate(int imageSize, int headerSize)
{
    mImage.Allocate(imageSize);
    mHeader.Allocate(std::max(4096, headerSize));
    mImageSize = 0;
    mImageFormat = 0;
    if ((imageSize > 0 && !mImage.data) || !mHeader.data) {
        mHeaderSize = 0;
        return false;
    }
    mHeaderSize = headerSize;
    return true;
}

bool OmekStreamBuffer::ReserveImage(int n)
{
    if (n <= mImage.size)
        return true;
    mImage.Allocate(n);
    mImageSize = 0;
    return mImage.data != nullptr;
}

char* OmekStreamBuffer::GetHeaderStart()
{
    return mHeaderSize >= OmekStreamHeaderMinSize ? mHeader.data : nullptr;
}

const char* OmekStreamBuffer::GetHeaderStart() const
{
    return mHeaderSize >= OmekStreamHeaderMinSize ? mHeader.data : nullptr;
}

bool OmekStreamBuffer::AdjustHeaderSize(int n)
{
    if (n < 0 || n > mHeader.allocated)
        return false;
    mHeaderSize = n;
    return true;
}

bool OmekStreamBuffer::AdjustImageSize(int format, int n, int count)
{
    if (n < 0 || n > mImage.size)
        return false;
    mImageFormat = format;
    mImageSize = n;
    mImageCount = count;
    return true;
}

bool OmekReadPacketFields(const OmekStreamBuffer& buffer, OmekStreamPacketFields& fields)
{
    const char* header = buffer.GetHeaderStart();
    fields = OmekStreamPacketFields();
    if (!header)
        return false;
    fields.first = Get16(header, 0);
    fields.type = Get16(header, 2);
    fields.totalSize = Get32(header, 4);
    fields.headerSize = Get32(header, 8);
    fields.code = Get32(header, 12);
    if (buffer.GetHeaderSize() >= OmekStreamHeaderExtendedSize) {
        fields.extended = true;
        fields.streamFormat = Get32(header, 16);
        fields.streamLayout = Get32(header, 20);
        fields.width = Get16(header, 24);
        fields.height = Get16(header, 26);
        for (int i = 0; i < 4; ++i)
            fields.words[i] = Get32(header, 28 + 4 * i);
        fields.audioKind = Get32(header, 44);
        fields.audioBlockCount = Get32(header, 48);
        fields.audioBlockSize = Get32(header, 52);
    }
    return true;
}

bool OmekSplitPacketPayload(const OmekStreamBuffer& buffer, const OmekStreamPacketFields& fields,
                            OmekStreamPayload& payload)
{
    payload = OmekStreamPayload();
    const int size = buffer.GetImageSize();
    payload.video = buffer.GetImageStart();
    payload.videoSize = size;
    if (!fields.extended || fields.audioKind == 0)
        return true;
    if (fields.audioKind > 7) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           STREAM_PATH "OmekSplitPacketPayload - unknown audio kind %u", fields.audioKind);
        payload.video = nullptr;
        payload.videoSize = 0;
        return false;
    }
    // Count and size come from the peer: they must describe bytes of this
    // payload before anybody cuts it.
    const std::uint64_t audioBytes =
        static_cast<std::uint64_t>(fields.audioBlockCount) * static_cast<std::uint64_t>(fields.audioBlockSize);
    if (audioBytes > static_cast<std::uint64_t>(size)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           STREAM_PATH "OmekSplitPacketPayload - audio blocks %u x %u exceed the payload of %d bytes",
                           fields.audioBlockCount, fields.audioBlockSize, size);
        payload.video = nullptr;
        payload.videoSize = 0;
        return false;
    }
    payload.videoSize = size - static_cast<int>(audioBytes);
    payload.audio = payload.video + payload.videoSize;
    payload.audioBlockCount = static_cast<int>(fields.audioBlockCount);
    payload.audioBlockSize = static_cast<int>(fields.audioBlockSize);
    return true;
}

OmekStreamBufferRing::OmekStreamBufferRing(int count) : mCount(count > 0 ? count : 0)
{
    try {
        for (int i = 0; i < mCount; ++i)
            mFree.push_back(new OmekStreamBuffer);
    } catch (...) {
        for (OmekStreamBuffer* buffer : mFree)
            delete buffer;
        throw;
    }
}

OmekStreamBufferRing::~OmekStreamBufferRing()
{
    for (OmekStreamBuffer* buffer : mFree)
        delete buffer;
    for (OmekStreamBuffer* buffer : mFilled)
        delete buffer;
    for (OmekStreamBuffer* buffer : mTaken)
        delete buffer;
}

void OmekStreamBufferRing::SetOnFreed(Callback callback)
{
    std::lock_guard<std::mutex> lock(mLock);
    mOnFreed = std::move(callback);
}

void OmekStreamBufferRing::SetOnFilled(Callback callback)
{
    std::lock_guard<std::mutex> lock(mLock);
    mOnFilled = std::move(callback);
}

void OmekStreamBufferRing::GiveBack(std::deque<OmekStreamBuffer*>& to, OmekStreamBuffer*& held,
                                    const Callback& callback)
{
    if (!held)
        return;
    const auto it = std::find(mTaken.begin(), mTaken.end(), held);
    if (it == mTaken.end())
        throw std::invalid_argument("OmekStreamBufferRing broken -- passed buffer is not in list!");
    mTaken.erase(it);
    // The free buffers are taken last in, first out: the ones in use stay
    // few and warm (grown to the stream's packets), the others untouched.
    if (&to == &mFree)
        to.push_front(held);
    else
        to.push_back(held);
    if (callback)
        callback(held);
    held = nullptr;
}

OmekStreamBuffer* OmekStreamBufferRing::Exchange(std::deque<OmekStreamBuffer*>& from,
                                                 std::deque<OmekStreamBuffer*>& to, OmekStreamBuffer*& held,
                                                 const Callback& callback, bool onlyIfAvailable)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (onlyIfAvailable && from.empty())
        return held;
    GiveBack(to, held, callback);
    if (from.empty())
        return nullptr;
    OmekStreamBuffer* buffer = from.front();
    from.pop_front();
    mTaken.push_back(buffer);
    return buffer;
}

OmekStreamBuffer* OmekStreamBufferRing::TakeFree(OmekStreamBuffer*& held, bool onlyIfAvailable)
{
    return Exchange(mFree, mFilled, held, mOnFilled, onlyIfAvailable);
}

OmekStreamBuffer* OmekStreamBufferRing::TakeFilled(OmekStreamBuffer*& held)
{
    return Exchange(mFilled, mFree, held, mOnFreed, false);
}

void OmekStreamBufferRing::ReturnFree(OmekStreamBuffer*& held)
{
    std::lock_guard<std::mutex> lock(mLock);
    GiveBack(mFree, held, mOnFreed);
}

void OmekStreamBufferRing::Reset(bool alsoTaken)
{
    std::lock_guard<std::mutex> lock(mLock);
    for (OmekStreamBuffer* buffer : mFilled)
        mFree.push_back(buffer);
    mFilled.clear();
    if (alsoTaken) {
        for (OmekStreamBuffer* buffer : mTaken)
            mFree.push_back(buffer);
        mTaken.clear();
    }
}

void OmekStreamBufferRing::GetCounts(int& free, int& filled, int& taken)
{
    std::lock_guard<std::mutex> lock(mLock);
    free = static_cast<int>(mFree.size());
    filled = static_cast<int>(mFilled.size());
    taken = static_cast<int>(mTaken.size());
}
