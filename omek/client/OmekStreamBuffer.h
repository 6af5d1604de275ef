// Preview stream packets, the buffer one packet is read into, and the ring
// of buffers that the receive thread and the decoder thread of a channel
// share.
//
// Packet format (big-endian on the wire, converted to host order in place by
// OmekStreamClient::GetNextPacket):
//
//   offset size  field
//    0     2     (not interpreted)
//    2     2     packet type: 3 data, 1 control
//    4     4     total size: header and payload together
//    8     4     header size; 0: the whole packet is header
//   12     4     code (control packets: 4 is the only code the viewer skips)
//   -- extended header, present when the header size is at least 80 --
//   16     4     stream format (BufferFormats)
//   20     4     stream layout: 0 multiplexed, 1 elementary
//   24     2     width          26  2  height
//   28    16     four words (converted, not interpreted)
//   44     4     audio kind: 0 none, 1..7 the payload ends with audio blocks
//   48     4     audio block count
//   52     4     audio block size
//   56    24     reserved (left as received)
//
// The payload follows the header: video data, then count * size bytes of
// audio blocks.
#pragma once

#include "qemcore/Blob.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

// Formats of stream buffers.
namespace BufferFormats {
enum Value : std::int32_t {
    Proprietary = 1,
    YUV422 = 2,
    RGB8 = 3,
    BGR8 = 4,
    RGBA8 = 5,
    BGRA8 = 6,
    MPEG1 = 7,
    MPEG2 = 8,
};
// "proprietary", "YUV422", ..., "MPEG2"; "unknown" for any other value.
const char* ToString(std::int32_t value);
}  // namespace BufferFormats

enum : int {
    OmekStreamHeaderMinSize = 16,       // the fixed header
    OmekStreamHeaderExtendedSize = 80,  // fixed and extended header
    OmekStreamPacketData = 3,
    OmekStreamPacketControl = 1,
    OmekStreamControlSkip = 4,
};

// One element of the ring: a header blob and an image blob, allocated once
// and reused.
class OmekStreamBuffer {
public:
    OmekStreamBuffer() = default;
    OmekStreamBuffer(const OmekStreamBuffer&) = delete;
    OmekStreamBuffer& operator=(const OmekStreamBuffer&) = delete;

    // Image blob of imageSize bytes, header blob of at least 4096 bytes (more
    // when headerSize is larger); the current header size becomes headerSize.
    bool Allocate(int imageSize, int headerSize);

    // The header data when the current header size is at least 16, else null.
    char* GetHeaderStart();
    const char* GetHeaderStart() const;
    int GetHeaderSize() const { return mHeaderSize; }
    int GetMaxHeaderSize() const { return mHeader.allocated; }
    // Fails when n exceeds the allocated header bytes; never reallocates.
    bool AdjustHeaderSize(int n);

    char* GetImageStart() { return mImage.data; }
    const char* GetImageStart() const { return mImage.data; }
    int GetImageSize() const { return mImageSize; }
    int GetImageFormat() const { return mImageFormat; }
    int GetMaxImageSize() const { return mImage.size; }
    // Fails when n exceeds the image blob; never reallocates.
    bool AdjustImageSize(int format, int n, int count);
    // Grows the image blob to hold at least n bytes (its content is not
    // kept when it grows); false when the memory cannot be had.
    bool ReserveImage(int n);

private:
    QemCore::Blob mHeader;
    QemCore::Blob mImage;
    int mHeaderSize = 0;
    int mImageSize = 0;
    int mImageFormat = 0;
    int mImageCount = 0;
};

// The fields of a received packet, read from its (host-order) header.
struct OmekStreamPacketFields {
    std::uint16_t first = 0;
    std::uint16_t type = 0;
    std::uint32_t totalSize = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t code = 0;
    bool extended = false;  // the fields below are present
    std::uint32_t streamFormat = 0;
    std::uint32_t streamLayout = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t words[4] = {};
    std::uint32_t audioKind = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t audioBlockSize = 0;
};

// The payload of a received packet cut into its video part and its audio
// blocks.
struct OmekStreamPayload {
    const char* video = nullptr;
    int videoSize = 0;
    const char* audio = nullptr;  // first audio block; blocks follow each other
    int audioBlockCount = 0;
    int audioBlockSize = 0;
};

// Reads the fields of the packet in the buffer; false when the buffer holds
// no header.
bool OmekReadPacketFields(const OmekStreamBuffer& buffer, OmekStreamPacketFields& fields);
// Cuts the payload; the audio blocks must lie inside the payload (a count or
// size that does not fit is refused with a logged reason and nothing is cut).
bool OmekSplitPacketPayload(const OmekStreamBuffer& buffer, const OmekStreamPacketFields& fields,
                            OmekStreamPayload& payload);

// Converts the fixed header (16 bytes) and, when headerSize >= 80, the
// extended header from network to host order in place.
void OmekConvertFixedHeader(char* header);
void OmekConvertExtendedHeader(char* header);

// The ring of stream buffers between the receive thread (producer) and the
// decoder thread (consumer). Every buffer is in exactly one of the free
// queue, the filled queue and the taken list; every operation holds the
// ring's lock for its whole duration and calls the callbacks under it. The
// filled queue is first in, first out; the free one last in, first out (a
// buffer given back is the next taken), so that a ring of many buffers uses
// only as many as it needs at once.
class OmekStreamBufferRing {
public:
    using Callback = std::function<void(OmekStreamBuffer*)>;

    // count empty buffers (both blobs empty) in the free queue; throws
    // std::bad_alloc when they cannot be made.
    explicit OmekStreamBufferRing(int count);
    ~OmekStreamBufferRing();
    OmekStreamBufferRing(const OmekStreamBufferRing&) = delete;
    OmekStreamBufferRing& operator=(const OmekStreamBufferRing&) = delete;

    void SetOnFreed(Callback callback);
    void SetOnFilled(Callback callback);

    // The receiver hands in the packet it filled (into the filled queue) and
    // gets the next free buffer. With onlyIfAvailable and no free buffer, the
    // held buffer stays with the caller and is returned.
    OmekStreamBuffer* TakeFree(OmekStreamBuffer*& held, bool onlyIfAvailable);
    // The decoder hands back the buffer it finished (into the free queue) and
    // gets the oldest filled one, or null.
    OmekStreamBuffer* TakeFilled(OmekStreamBuffer*& held);
    // Gives a taken buffer back into the free queue.
    void ReturnFree(OmekStreamBuffer*& held);
    // Moves every filled buffer (and with alsoTaken every taken one) back to
    // the free queue.
    void Reset(bool alsoTaken);

    int GetCount() const { return mCount; }
    // Sizes of the three containers (for checks).
    void GetCounts(int& free, int& filled, int& taken);

    // A buffer given back that was never taken is a programming error of the
    // caller: std::invalid_argument("OmekStreamBufferRing broken -- passed
    // buffer is not in list!").
private:
    OmekStreamBuffer* Exchange(std::deque<OmekStreamBuffer*>& from, std::deque<OmekStreamBuffer*>& to,
                               OmekStreamBuffer*& held, const Callback& callback, bool onlyIfAvailable);
    void GiveBack(std::deque<OmekStreamBuffer*>& to, OmekStreamBuffer*& held, const Callback& callback);

    int mCount = 0;
    std::deque<OmekStreamBuffer*> mFree;
    std::deque<OmekStreamBuffer*> mFilled;
    std::list<OmekStreamBuffer*> mTaken;
    std::mutex mLock;
    Callback mOnFreed;
    Callback mOnFilled;
};
