// OmekGxfImp, writing side: the head of the file, video packets with the
// slots reserved in front of them for time code, ancillary and audio
// packets that complete later, the map repeated during the recording, the
// video paths (compressed frames passed through, MPEG-2 and DV encoded) and
// the completion of the file at close.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/GxfWriteBehind.h"
#include "omek/gxf/OmekGxfImp.h"
#include "omek/gxf/OmekGxfLog.h"

#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McMpegEncoder.h"
#include "omek/codec/OmekTranswrapMpeg.h"
#include "omek/io/OmekFileCache.h"
#include "qemcore/BlobPool.h"

#include <cstring>
#include <new>

// Both arguments must be string literals: they are joined with the source prefix at compile time.
// The macro expands where it is used, so __LINE__ gives the line of the failing check.
#define W_ERROR(op, text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE "OmekGxfImp::" op " - " text)

namespace {

// One pool serves the writers of this source file. It is made on first use, and the language
// guards that first construction when the video and audio threads arrive together.
QemCore::BlobPool& WriterPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// Holds the clip's lock for a scope.
class ClipLock {
public:
    // The result of Lock() is kept so that the destructor gives back only a lock that was really
    // taken.
    explicit ClipLock(OmekIo::RecursiveLock& lock) : mLock(lock), mHeld(lock.Lock()) {}
    ~ClipLock()
    {
        if (mHeld)
            mLock.Unlock();
    }
    bool Held() const { return mHeld; }

private:
    OmekIo::RecursiveLock& mLock;
    bool mHeld;
};

const std::uint8_t* Bytes(const QemCore::Blob& blob)
{
    return reinterpret_cast<const std::uint8_t*>(blob.data);
}

} // namespace

// Puts bytes into the file at fileOffset, with padding reserved bytes in front of the data. With
// fileOffset 1000, padding 300 and filled 500, the slot is 1000 to 1299, the data starts at 1300
// and mWritePosition moves from 1000 to 1800. With keepPosition the write goes to a place already
// passed, such as a slot or the head, and the append position stays.
bool OmekGxfImp::Write(const std::uint8_t* pIn, int filled, std::int64_t fileOffset, bool keepPosition, int padding)
{
    if (!pIn || filled <= 0 || fileOffset < 0 || padding < 0) {
        W_ERROR("Write", "!pIn || filled <= 0 || fileOffset < 0 || padding < 0");
        return false;
    }
    // With a sink no file is made: packets are accepted and dropped, and mWritePosition does not
    // move.
    if (mrClip.mpCompressedFrameSink)
        return true;
    if (!mpWriteBehind) {
        // The file is made as the clip makes its files (an existing one is
        // kept); the blocks are written on a thread of their own.
        mrClip.mReloadPermitted = true;
        if (!mrClip.mIsOpen && !mrClip.Create(mrClip.mpFileTemplate, true)) {
            W_ERROR("Write", "mrClip.Create() failed");
            return false;
        }
        mpWriteBehind.reset(new (std::nothrow) GxfWriteBehind(mrClip.GetFileTemplatePointer() ? mrClip.GetFileTemplatePointer() : ""));
        if (!mpWriteBehind || !mpWriteBehind->IsReady()) {
            // A writer that did not become ready is dropped, so the next call tries to make one
            // again instead of using it.
            mpWriteBehind.reset();
            W_ERROR("Write", "new GxfWriteBehind() failed");
            return false;
        }
    }
    // The reserved bytes in front of the data are written as zeros, so a
    // slot that never receives its packet holds no stale bytes.
    if (!mpWriteBehind->Write(pIn, filled, fileOffset, padding)) {
        W_ERROR("Write", "GxfWriteBehind::Write() failed");
        return false;
    }
    // The position advances only after the write was accepted, so a failed append leaves it where
    // it was.
    if (!keepPosition)
        mWritePosition += padding + filled;
    return true;
}

// Without wait the written blocks are just pushed on; with wait the call goes through Flush().
// wholeUnits matters only together with wait. Before the first write there is nothing to flush,
// and that counts as success.
bool OmekGxfImp::FlushWrites(bool wait, bool wholeUnits)
{
    if (!mpWriteBehind)
        return true;
    if (wait ? mpWriteBehind->Flush(wholeUnits) : mpWriteBehind->Push())
        return true;
    W_ERROR("FlushWrites", "GxfWriteBehind::Flush() failed");
    return false;
}

// Lays down the head in a fixed order: map, field locator table, UMF packet. Their positions are
// remembered because Finalize() writes them again in place. mIsInitialized is set only at the very
// end, so after a failure the next video or audio call starts the head again from position 0.
bool OmekGxfImp::InitializeGxf()
{
    if (mIsInitialized)
        return true;
    mGxf.mWriteStripedTimecode = OmekGxf::mWriteStripedTimeCode;
    // The tracks must be described first: the packet sizes below are asked for by track number,
    // and the map is filled from the same object.
    if (!DescribeTracks())
        return false;
    mFltReserveSize = 4024;
    const int channels = mrClip.mAudio.mChannels > 0 ? mrClip.mAudio.mChannels : 0;
    // The packet sizes are fetched now because PutComressedFrame() needs them to reserve a slot
    // long before the packet itself exists. A size left at 0 means that the clip has no such
    // track.
    mAudioMediaPacketSize = 0;
    if (channels > 0 && !mGxf.GetMediaPacketSize(mFirstAudioTrackNumber, &mAudioMediaPacketSize)) {
        W_ERROR("InitializeGxf", "mGxf.GetMediaPacketSize( mFirstAudioTrackNumber, mAudioMediaPacketSize ) failed");
        return false;
    }
    if (!mGxf.GetMediaPacketSize(mTimeCodeTrackNumber, &mTcMediaPacketSize)) {
        W_ERROR("InitializeGxf", "mGxf.GetMediaPacketSize( mTimeCodeTrackNumber, mTcMediaPacketSize ) failed");
        return false;
    }
    mAncMediaPacketSize = 0;
    if (mAncTrackNumber != 0 && !mGxf.GetMediaPacketSize(mAncTrackNumber, &mAncMediaPacketSize)) {
        W_ERROR("InitializeGxf", "mGxf.GetMediaPacketSize( mAncTrackNumber, mAncMediaPacketSize ) failed");
        return false;
    }
    QemCore::PooledBlob packet(WriterPool());
    int filled = 0;
    if (!mGxf.FillMapPacket(packet, &filled) || filled <= 0) {
        W_ERROR("InitializeGxf", "mGxf.FillMapPacket() failed");
        return false;
    }
    mWritePosition = 0;
    mMapPacketPositions.clear();
    // Entry 0 is the map at the head, at offset 0. Finalize() relies on this when it rewrites that
    // map whatever mFinalizeAllMapPackets says.
    mMapPacketPositions.push_back(mWritePosition);
    if (!Write(Bytes(packet), filled, mWritePosition, false, 0)) {
        W_ERROR("InitializeGxf", "Write(FillMapPacket) failed");
        return false;
    }
    mFltPosition = mWritePosition;
    // The table is filled in at the close; until then its space holds a
    // table of no entries, a packet that readers of the growing file step
    // over (zeros there would lose them their sync).
    if (!mGxf.FillFieldLocatorTablePacket(packet, &filled, 0, 0) || filled != mFltReserveSize) {
        W_ERROR("InitializeGxf", "!mGxf.FillFieldLocatorTablePacket() || filled <= 0");
        return false;
    }
    if (!Write(Bytes(packet), mFltReserveSize, mWritePosition, false, 0)) {
        W_ERROR("InitializeGxf", "Write(FLT) failed");
        return false;
    }
    mFltReserved = true;
    if (!mGxf.FillUmfPacket(packet, &filled, 0, false) || filled <= 0) {
        W_ERROR("InitializeGxf", "mGxf.FillUmfPacket() failed");
        return false;
    }
    // Media packets follow directly behind the UMF packet, so its place cannot grow later. The
    // size is kept so that Finalize() can refuse a final packet of another length.
    mUmfPosition = mWritePosition;
    mUmfPacketSize = filled;
    if (!Write(Bytes(packet), filled, mWritePosition, false, 0)) {
        W_ERROR("InitializeGxf", "Write(FillUmfPacket) failed");
        return false;
    }
    // The head goes to the disk with the first frame, whose packet makes
    // the head's units whole (PutComressedFrame): written now, its last
    // unit would go through the page cache and again with the frame's
    // bytes.
    mIsInitialized = true;
    mrClip.mWrittenFlag = true;
    return true;
}

// Writes a completed time code or ancillary packet. If a slot was reserved in front of an earlier
// frame, the packet goes there and the append position stays; otherwise it is appended at the end.
// The failure text is logged as it is, so it must already name its source.
bool OmekGxfImp::WriteSlotPacket(const std::uint8_t* packet, int size, bool* pending, std::int64_t slot,
                                 const char* failure)
{
    // The old value of *pending chooses the place, so it is read before the flag is cleared.
    // Clearing the flag, even after a failed write, lets a later video frame reserve a new slot.
    const bool ok = *pending ? Write(packet, size, slot, true, 0) : Write(packet, size, mWritePosition, false, 0);
    *pending = false;
    if (!ok)
        GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
    return ok;
}

// The frame's ancillary and time code samples are handed over before its picture. A packet that
// this frame's sample completes can therefore fill the slot still pending from an earlier frame
// before PutComressedFrame() decides whether to reserve the next one.
bool OmekGxfImp::PutFrame(const char* buffer, int filled)
{
    {
        // Initialisation runs once, under the clip's lock, whichever of video
        // and audio comes first.
        ClipLock lock(mrClip.mLock);
        if (!InitializeGxf()) {
            W_ERROR("PutFrame", "InitializeGxf() failed");
            return false;
        }
    }
    QemCore::PooledBlob packet(WriterPool());
    // The packet codec's media caches are shared with the audio thread: the
    // ancillary and time code samples are handed over under the lock too.
    if (!SamplesOfFrame(packet))
        return false;
    const auto* in = reinterpret_cast<const std::uint8_t*>(buffer);
    if (mrClip.mPixel == 169 || mrClip.mPixel == 170)
        return PutFrameMpeg(in, filled);
    if (OmekIo::IsDvPixelType(mrClip.mPixel))
        return PutFrameDv(in, filled);
    W_ERROR("PutFrame", "Unsupported pixel type");
    return false;
}

// Hands one ancillary and one time code sample to the packet codec, which gathers samples until a
// packet is full. The packet blob is scratch space used for both in turn, so the ancillary packet
// must be written before the time code packet is filled.
bool OmekGxfImp::SamplesOfFrame(QemCore::Blob& packet)
{
    ClipLock lock(mrClip.mLock);
    int filled2 = 0;
    if (mAncTrackNumber != 0) {
        // From here on PutComressedFrame() reserves ancillary slots and Finalize() flushes the
        // ancillary track.
        mHasAncData = true;
        // Without an extension header the frame has an empty one.
        std::uint8_t empty[8] = {0x0D, 0xF0, 0xED, 0xFE, 0, 0, 0, 0};
        std::vector<std::uint8_t> header;
        const std::uint8_t* in = empty;
        int size = 8;
        if (mrClip.mpPutExtensionHeader && mrClip.mPutExtensionHeaderSize > 0) {
            const auto* h = static_cast<const std::uint8_t*>(mrClip.mpPutExtensionHeader);
            header.assign(h, h + mrClip.mPutExtensionHeaderSize); // the codec reorders it in place
            in = header.data();
            size = mrClip.mPutExtensionHeaderSize;
        }
        if (!mGxf.FillMediaPacket(mAncTrackNumber, packet, &filled2, in, size)) {
            W_ERROR("PutFrame", "mGxf.FillMediaPacket( anc ) failed");
            return false;
        }
        // A size of 0 is no error: the sample was taken in, but no packet is complete yet.
        if (filled2 > 0) {
            if (!WriteSlotPacket(Bytes(packet), filled2, &mAncSlotPending, mAncSlotPosition,
                                 OMEK_GXF_SOURCE "OmekGxfImp::PutFrame - Write ANC packet failed"))
                return false;
        }
    }
    // With striped time code no samples are gathered here, and PutComressedFrame() reserves no
    // slot for them either. The two tests must stay in step, or slots would wait for packets that
    // do not come.
    if (!OmekGxf::mWriteStripedTimeCode) {
        QemCore::PooledBlob sample(WriterPool());
        int sampleSize = 0;
        if (mGxf.CreateTimecodeSample(sample, &sampleSize, static_cast<std::uint32_t>(mrClip.mTimeCode),
                                      static_cast<std::uint32_t>(mrClip.mUserBits))) {
            if (!mGxf.FillMediaPacket(mTimeCodeTrackNumber, packet, &filled2, Bytes(sample), sampleSize)) {
                W_ERROR("PutFrame", "mGxf.FillMediaPacket( tc ) failed");
                return false;
            }
            if (filled2 > 0) {
                if (!WriteSlotPacket(Bytes(packet), filled2, &mTcSlotPending, mTcSlotPosition,
                                     OMEK_GXF_SOURCE "OmekGxfImp::PutFrame - Write TC packet failed"))
                    return false;
            }
        }
    }
    return true;
}

// Tells whether an ancillary slot goes in front of the next video packet. At 1080 lines that is
// every 10 frames with mFields 1 and every 5 with mFields 2, so frames 0, 5, 10 and so on in the
// second case. Other heights get no slot, and their ancillary packets are appended by
// WriteSlotPacket().
bool OmekGxfImp::IsAncPacketDue() const
{
    // There is one slot position per kind of packet, so a second reservation would overwrite the
    // place of the first.
    if (mAncSlotPending)
        return false;
    const int y = mrClip.mY;
    const bool sd = y == 480 || y == 486 || y == 576;
    const bool hd = y == 720 || y == 1080;
    int every = 0;
    if (mrClip.mFields == 1)
        every = sd ? 14 : hd ? 10 : 0;
    else if (mrClip.mFields == 2)
        every = sd ? 7 : hd ? 5 : 0;
    return every > 0 && mFrameCount % every == 0;
}

// The compressed video of the MPEG and DV paths ends here. The order in the file is: the repeated
// map when due, the reserved slots, then the video packet. mFrameCount counts packets written
// here, not calls of PutFrame(), because an encoder or rewrapper may hold frames back.
bool OmekGxfImp::PutComressedFrame(const std::uint8_t* buffer, int size)
{
    if (!buffer || size <= 0) {
        W_ERROR("PutComressedFrame", "!pBuffer || size <= 0");
        return false;
    }
    // The sink takes the frame in place of the file, so neither the frame count nor the slots
    // change.
    if (mrClip.mpCompressedFrameSink)
        return mrClip.mpCompressedFrameSink->PutCompressedFrame(buffer, size, size);
    ClipLock lock(mrClip.mLock);
    QemCore::PooledBlob packet(WriterPool());
    int filled = 0;
    // Frame 0 is left out because the head has just written its map. The values count the frame
    // about to be written: at mFrameCount 50 that frame has fields 100 and 101, so the last field
    // is 100, or 102 when the mark out is exclusive. Finalize() gives the same values for 51
    // frames.
    if (mFrameCount > 0 && mFrameCount % 50 == 0) {
        const std::int32_t last =
            static_cast<std::int32_t>(OmekGxf::mMarkOutIsExclusive ? 2 * mFrameCount + 2 : 2 * mFrameCount);
        mGxf.AddMapMaterialData(MapMaterialDataTagLastField, last);
        mGxf.AddMapMaterialData(MapMaterialDataTagMarkOut, last);
        if (!mGxf.FillMapPacket(packet, &filled) || filled <= 0) {
            W_ERROR("PutComressedFrame", "mGxf.FillMapPacket() failed");
            return false;
        }
        // Write() advances mWritePosition, so the map's own position is saved before the call.
        const std::int64_t at = mWritePosition;
        if (!Write(Bytes(packet), filled, mWritePosition, false, 0)) {
            W_ERROR("PutComressedFrame", "Write() failed");
            return false;
        }
        mMapPacketPositions.push_back(at);
        // The list includes the head's map, so its size is 2 at frame 50 and reaches 5 at frame
        // 200. The head is then refreshed at frames 200, 450, 700 and so on.
        if (mMapPacketPositions.size() % 5 == 0) {
            // What the head's map tells is on the disk before the map.
            if (!FlushWrites(true))
                return false;
            if (!Write(Bytes(packet), filled, 0, true, 0)) {
                W_ERROR("PutComressedFrame", "Write() failed");
                return false;
            }
            if (mFltReserved) {
                QemCore::PooledBlob flt(WriterPool());
                int fltSize = 0;
                // The table covers the fields of the frames already in the file, 400 at frame 200.
                // The frame now being put is added to it further down.
                if (!mGxf.FillFieldLocatorTablePacket(flt, &fltSize, 0, 2 * mFrameCount) || fltSize <= 0) {
                    W_ERROR("PutComressedFrame", "!mGxf.FillFieldLocatorTablePacket() || filled <= 0");
                    return false;
                }
                if (!Write(Bytes(flt), fltSize, mFltPosition, true, 0)) {
                    W_ERROR("PutComressedFrame", "Write(FLT) failed");
                    return false;
                }
            }
            if (!FlushWrites(true))
                return false;
        } else if (!FlushWrites(false)) {
            // The frames up to the map go to the disk.
            return false;
        }
    }
    // The packet is built before any slot is reserved, so a failure here leaves no slot pending
    // without space in the file. Unlike the other tracks, video must give a packet for each frame,
    // so an empty result is an error.
    if (!mGxf.FillMediaPacket(mVideoTrackNumber, packet, &filled, buffer, size) || filled <= 0) {
        W_ERROR("PutComressedFrame", "mGxf.FillMediaPacket() failed");
        return false;
    }
    // The padding grows in the order time code, ancillary, audio, and each slot starts where the
    // padding ended before it. At position 1000 with a time code packet of 100, an ancillary
    // packet of 200 and two audio packets of 300 bytes, the slots start at 1000, 1100 and 1300,
    // and the video packet at 1900.
    int padding = 0;
    // A new slot is considered every 504 frames with mFields 1 and every 252 otherwise, starting
    // in front of frame 0. If the earlier slot is still open at that frame, none is reserved, and
    // the next chance is a whole interval later.
    if (!OmekGxf::mWriteStripedTimeCode && !mTcSlotPending &&
        mFrameCount % (mrClip.mFields == 1 ? 504u : 252u) == 0) {
        if (mTcMediaPacketSize <= 0) {
            W_ERROR("PutComressedFrame", "mTcMediaPacketSize <= 0");
            return false;
        }
        mTcSlotPosition = mWritePosition;
        padding = mTcMediaPacketSize;
        mTcSlotPending = true;
    }
    if (mHasAncData && IsAncPacketDue()) {
        if (mAncMediaPacketSize <= 0) {
            W_ERROR("PutComressedFrame", "mAncMediaPacketSize <= 0");
            return false;
        }
        mAncSlotPosition = mWritePosition + padding;
        padding += mAncMediaPacketSize;
        mAncSlotPending = true;
    }
    const int channels = mrClip.mAudio.mChannels > 0 ? mrClip.mAudio.mChannels : 0;
    bool reservedAudio = false;
    // Audio has no fixed interval: the first video packet after a group was written reserves room
    // for the next group, one packet for each channel of the clip.
    if (channels > 0 && !mAudioSlotsPending) {
        if (mAudioMediaPacketSize <= 0) {
            W_ERROR("PutComressedFrame", "mAudioMediaPacketSize <= 0");
            return false;
        }
        mAudioSlotPosition = mWritePosition + padding;
        padding += mAudioMediaPacketSize * channels;
        mAudioSlotsPending = true;
        reservedAudio = true;
    }
    if (!Write(Bytes(packet), filled, mWritePosition, false, padding)) {
        W_ERROR("PutComressedFrame", "Write() failed");
        return false;
    }
    // A reader of the growing file opens it by the head's map: the head
    // is on the disk once the first frame is in, with the frame's whole
    // units (the last one, not yet whole, goes once it is).
    if (mFrameCount == 0 && !FlushWrites(true, true))
        return false;
    // Write() has moved the position past the packet, so subtracting filled gives the start of the
    // video packet itself, behind the reserved slots. Both fields of the frame point there: frame
    // 3 enters fields 6 and 7.
    const std::int64_t start = mWritePosition - filled;
    if (!mGxf.AddFieldLocation(2 * mFrameCount, start))
        W_ERROR("PutComressedFrame", "OmekGxfLib::AddFieldLocation(1) failed");
    if (!mGxf.AddFieldLocation(2 * mFrameCount + 1, start))
        W_ERROR("PutComressedFrame", "OmekGxfLib::AddFieldLocation(2) failed");
    // Counted only once the packet was accepted, so a frame that failed above does not shift the
    // field numbers of the next one.
    ++mFrameCount;
    // Audio that completed before its group was reserved goes in now.
    if (reservedAudio && !mWaitingAudio.empty()) {
        // The group is moved out before pop_front() destroys its place in the queue. One
        // reservation has room for one group, so further groups wait for later video packets.
        const std::vector<std::vector<std::uint8_t>> group = std::move(mWaitingAudio.front());
        mWaitingAudio.pop_front();
        if (!WriteAudioGroup(group))
            return false;
    }
    return true;
}

// Puts the packets of one audio group side by side into the reserved slots. With the slots at 5000
// and four packets of 1000 bytes, the last track lands at 5000 and the first at 8000.
bool OmekGxfImp::WriteAudioGroup(const std::vector<std::vector<std::uint8_t>>& group)
{
    // group[k] is the packet of track (last - k): descending track order.
    for (std::size_t k = 0; k < group.size(); ++k) {
        const std::vector<std::uint8_t>& p = group[k];
        if (p.empty())
            continue;
        // The offset is taken from the packet's own size, so the packets of a group must be
        // equally long; otherwise they would overlap or leave gaps.
        if (!Write(p.data(), static_cast<int>(p.size()), mAudioSlotPosition + static_cast<std::int64_t>(k) * p.size(),
                   true, 0)) {
            W_ERROR("SaveAudioFrames", "Write audio media packet failed");
            return false;
        }
    }
    // The slots are released after the whole group is in. An early return on a failed write leaves
    // them pending.
    mAudioSlotsPending = false;
    return true;
}

// Converts the samples for each audio track of the clip, hands them to the packet codec and places
// a group once packets are complete. The two unnamed arguments are not used: audio is laid down in
// the order of the calls. The lock is held throughout, because the packet codec and the write
// position are shared with the video thread.
bool OmekGxfImp::SaveAudioFrames(std::int64_t, int samples, int channels, int stride, const int* buffer, int)
{
    ClipLock lock(mrClip.mLock);
    if (!InitializeGxf()) {
        W_ERROR("SaveAudioFrames", "InitializeGxf() failed");
        return false;
    }
    const int clipChannels = mrClip.mAudio.mChannels > 0 ? mrClip.mAudio.mChannels : 0;
    // A clip without audio accepts the samples and drops them, but the head of the file has been
    // written by then.
    if (clipChannels == 0)
        return true;
    const int bits = mrClip.mAudio.mBits;
    const int bytesPerSample = (bits + 7) / 8;
    // The stride counts ints from one sample of a channel to the next. Without one, the channels
    // are taken as tightly interleaved.
    if (stride <= 0)
        stride = channels;
    QemCore::PooledBlob converted(WriterPool());
    QemCore::PooledBlob packet(WriterPool());
    if (!converted.Request(samples * 4)) {
        W_ERROR("SaveAudioFrames", "!blob.Request( samples * 4 )");
        return false;
    }
    std::vector<std::vector<std::uint8_t>> group(static_cast<std::size_t>(clipChannels));
    bool complete = false;
    // Channels run from last to first, matching the descending track order of a group. With four
    // channels, channel 3 goes to entry 0 and channel 0 to entry 3.
    for (int n = clipChannels - 1; n >= 0; --n) {
        const std::uint8_t* in = nullptr;
        int size = 0;
        // Bypassed audio is laid out channel after channel, not interleaved: with 16 bits and 1000
        // samples, channel 2 starts at byte 4000. It is passed on without conversion.
        if (mrClip.mAudio.mBypassCodec) {
            in = reinterpret_cast<const std::uint8_t*>(buffer) + static_cast<std::size_t>(n) * bytesPerSample * samples;
            size = bytesPerSample * samples;
        } else {
            auto* out = reinterpret_cast<std::uint8_t*>(converted.data);
            // A channel the caller does not deliver is silent.
            const bool present = n < stride && n < channels;
            for (int i = 0; i < samples; ++i) {
                // The significant bits sit at the top of each int. For 0x12345678, 16 bits keep
                // 0x1234, stored as 34 12 or 12 34 depending on mLittleEndian. 24 bits keep
                // 0x123456, stored as 56 34 12 whatever that flag says.
                const std::uint32_t v = present ? static_cast<std::uint32_t>(buffer[static_cast<std::size_t>(i) * stride + n]) : 0;
                if (bits == 16) {
                    const std::uint8_t lo = static_cast<std::uint8_t>(v >> 16), hi = static_cast<std::uint8_t>(v >> 24);
                    out[2 * i] = mrClip.mLittleEndian ? lo : hi;
                    out[2 * i + 1] = mrClip.mLittleEndian ? hi : lo;
                } else if (bits == 24) {
                    out[3 * i] = static_cast<std::uint8_t>(v >> 8);
                    out[3 * i + 1] = static_cast<std::uint8_t>(v >> 16);
                    out[3 * i + 2] = static_cast<std::uint8_t>(v >> 24);
                } else {
                    W_ERROR("SaveAudioFrames", "unsupported bps");
                    return false;
                }
            }
            in = out;
            size = samples * bytesPerSample;
        }
        int filled = 0;
        if (!mGxf.FillMediaPacket(static_cast<std::uint8_t>(mFirstAudioTrackNumber + n), packet, &filled, in, size)) {
            W_ERROR("SaveAudioFrames", "FillMediaPacket() failed");
            return false;
        }
        if (filled > 0) {
            // The packet is copied because the same blob is filled again for the next channel.
            group[static_cast<std::size_t>(clipChannels - 1 - n)].assign(Bytes(packet), Bytes(packet) + filled);
            complete = true;
        }
    }
    if (!complete)
        return true;
    // A group completed before the first video packet reserved its slots
    // waits for them instead of landing on the head of the file.
    if (!mAudioSlotsPending) {
        // Groups leave this queue in the order they came. Unless a write failed, pending slots
        // mean that the queue is empty, because PutComressedFrame() gives new slots to a waiting
        // group at once. A new group therefore cannot overtake an older one.
        mWaitingAudio.push_back(std::move(group));
        return true;
    }
    return WriteAudioGroup(group);
}

// Chooses between three ways to a compressed frame: rewrapping when the clip has a wrap context,
// passing the frame through, or encoding a picture. All three end in PutComressedFrame().
bool OmekGxfImp::PutFrameMpeg(const std::uint8_t* buffer, int size)
{
    if (mrClip.mVideo.mBypassCodec && mrClip.mpWrapContext) {
        // A source frame that may be rewrapped or, around cuts, re-encoded.
        if (!mpTranswrappingSupport)
            mpTranswrappingSupport =
                OmekTranswrapMpeg::NewForClip(mrClip, !OmekGxf::mMpegHeadAndTailWrappingEnabled);
        if (!mpTranswrappingSupport) {
            W_ERROR("PutFrameMpeg", "!(mrClip.mpTranswrappingSupport && mrClip.mpWrapContext)");
            return false;
        }
        if (!mpTranswrappingSupport->PushFrame(buffer, size, *mrClip.mpWrapContext,
                                               {mrClip.mTimeCode, mrClip.mUserBits})) {
            W_ERROR("PutFrameMpeg", "mTranswrappingSupport.PutCompressedFrame() failed");
            return false;
        }
        // One pushed frame may release none or several, so whatever is ready is drained now. The
        // rest comes out in Finalize() with flush set.
        if (!PutTranswrappedFrames(false)) {
            W_ERROR("PutFrameMpeg", "PutTranswrappedFrames() failed");
            return false;
        }
        return true;
    }
    if (mrClip.mVideo.mBypassCodec) {
        if (!PutComressedFrame(buffer, size)) {
            W_ERROR("PutFrameMpeg", "PutComressedFrame() failed");
            return false;
        }
        return true;
    }
    if (!mpMcmpegEncoder) {
        mpMcmpegEncoder.reset(new (std::nothrow) mcmpeg::Encoder());
        if (!mpMcmpegEncoder) {
            W_ERROR("PutFrameMpeg", "!mpMcmpegEncoder");
            return false;
        }
    }
    if (!mpMcmpegEncoder->IsOpen()) {
        // Encoded pictures arrive through this callback, not through the buffer given to
        // EncodeImage(). The callback returns nothing, so a failed write is remembered in
        // mEncoderOutputFailed and tested after the call. It captures this, so the encoder must
        // not deliver after the object is gone.
        mpMcmpegEncoder->SetOutputCallback(2, [this](const std::uint8_t* data, int count) {
            if (count > 0 && !PutComressedFrame(data, count)) {
                W_ERROR("PutFrameCallbackMpeg", "PutComressedFrame() failed");
                mEncoderOutputFailed = true;
            }
        });
        // Only the drop flag is used from the conversion; the frame number is not passed on, and
        // the encoder starts at frame 0. A time code of -1 means there is none, and the flag stays
        // off.
        int frame = 0;
        bool drop = false;
        if (mrClip.mTimeCode != -1)
            OmekIo::TcToFrame(&frame, &drop, mrClip.mTimeCode, mrClip.mFrameRate);
        VideoEncodeParams parameters;
        parameters.mPixel = mrClip.mPixel;
        parameters.mFields = mrClip.mFields == 1 ? 1 : 2;
        parameters.mFrameRate = mrClip.mFrameRate;
        parameters.mPixelAspectRatio = mrClip.GetPixelAspectRatio();
        parameters.mWidth = mrClip.mX;
        parameters.mHeight = mrClip.mY;
        parameters.mDisplayHeight = mrClip.mY;
        parameters.mStartFrame = 0;
        parameters.mDropFrame = drop ? 1 : 0;
        const bool is486 = mrClip.mY == 486;
        // The encoder is opened once with the clip's values at the first frame. Later changes to
        // the clip do not reach it while it stays open.
        if (!mpMcmpegEncoder->Open(parameters, is486, is486, 2)) {
            W_ERROR("PutFrameMpeg", "!mpMcmpegEncoder->Open()");
            return false;
        }
    }
    // The call is given a small buffer, but neither its content nor the count in written is looked
    // at here.
    if (!mEncodeDecodeUnitScratch.Request(16)) {
        W_ERROR("PutFrameMpeg", "OmekGxfImp::PutFrameMpeg(): ERROR - mEncodeDecodeUnitScratch.Request() failed, "
                                "buffer_size");
        return false;
    }
    // The flag is cleared before each picture, so that a failure reported for an earlier one does
    // not fail this one.
    mEncoderOutputFailed = false;
    int written = 0;
    if (!mpMcmpegEncoder->EncodeImage(reinterpret_cast<std::uint8_t*>(mEncodeDecodeUnitScratch.data),
                                      mEncodeDecodeUnitScratch.allocated, &written, buffer, size) ||
        mEncoderOutputFailed) {
        W_ERROR("PutFrameMpeg", "!mpMcmpegEncoder->EncodeImage()");
        return false;
    }
    return true;
}

// DV gives one compressed frame for each picture within the same call, so unlike the MPEG encoder
// there is nothing to flush in Finalize().
bool OmekGxfImp::PutFrameDv(const std::uint8_t* buffer, int size)
{
    if (!buffer || size <= 0) {
        W_ERROR("PutFrameDv", "!pBuffer || size <= 0");
        return false;
    }
    if (mrClip.mVideo.mBypassCodec) {
        if (!PutComressedFrame(buffer, size)) {
            W_ERROR("PutFrameDv", "PutComressedFrame() failed!");
            return false;
        }
        return true;
    }
    if (!mpDvEncoder) {
        mpDvEncoder.reset(new (std::nothrow) mcdv::Encoder());
        if (!mpDvEncoder) {
            W_ERROR("PutFrameDv", "!mpDvEncoder");
            return false;
        }
        if (!mpDvEncoder->Open())
            W_ERROR("PutFrameDv", "failed to open mpDvEncoder!");
    }
    // The compressed size follows from the pixel type, frame rate and picture size alone. It is
    // therefore known before encoding, and a result of 0 or less means that there is no size for
    // this combination.
    const int compressed =
        mcdv::Encoder::GetCompressedSize(mrClip.mPixel, mrClip.mFrameRate, mrClip.mX, mrClip.mY);
    if (compressed <= 0) {
        W_ERROR("PutFrameDv", "Could not get compressed frame size!");
        return false;
    }
    QemCore::PooledBlob scratch(WriterPool());
    if (!scratch.Request(compressed)) {
        W_ERROR("PutFrameDv", "scratch.Request() failed");
        return false;
    }
    if (!mpDvEncoder->EncodeImage(buffer, OmekIo::GetLinePitch(mrClip.mPixel, mrClip.mX),
                                  reinterpret_cast<std::uint8_t*>(scratch.data), scratch.allocated, mrClip.mX,
                                  mrClip.mY, mrClip.mPixel, mrClip.mFrameRate, 0, mWideScreen)) {
        W_ERROR("PutFrameDv", "mpDvEncoder->EncodeImage() failed!");
        return false;
    }
    // The computed size is the length of the frame; scratch.allocated only tells the encoder how
    // much room it has.
    if (!PutComressedFrame(reinterpret_cast<const std::uint8_t*>(scratch.data), compressed)) {
        W_ERROR("PutFrameDv", "PutComressedFrame() failed!");
        return false;
    }
    return true;
}

// Takes frames from the rewrapper until it has none to give. Without flush, frames still held for
// later input stay inside; with flush, they are asked for as well.
bool OmekGxfImp::PutTranswrappedFrames(bool flush)
{
    for (;;) {
        QemCore::PooledBlob scratch(WriterPool());
        // The room is two bytes per pixel, 4147200 bytes for 1920 by 1080. The product is formed
        // in 64 bits so that the range test comes before the cast to int.
        const long long capacity = 2LL * mrClip.mX * mrClip.mY;
        if (capacity <= 0 || capacity > 0x7fffffffLL || !scratch.Request(static_cast<int>(capacity))) {
            W_ERROR("PutTranswrappedFrames", "scratch.Request() failed");
            return false;
        }
        int filled = 0;
        OmekTranswrapMpeg::UserData timeCode;
        if (!mpTranswrappingSupport->PopFrame(reinterpret_cast<std::uint8_t*>(scratch.data), scratch.allocated,
                                              &filled, &timeCode, flush)) {
            W_ERROR("PutTranswrappedFrames", "!mpTranswrappingSupport->GetCompressedFrame() failed");
            return false;
        }
        // No bytes is the normal end of the loop, not an error.
        if (filled <= 0)
            return true;
        // The time code track follows the clip's own time code, not the
        // pair that came back with the frame.
        if (!PutComressedFrame(reinterpret_cast<const std::uint8_t*>(scratch.data), filled)) {
            W_ERROR("PutTranswrappedFrames", "PutComressedFrame() failed");
            return false;
        }
    }
}

// A failed step of the end of writing: logged, and the end fails.
#define END_ERROR(text) (ok = false, W_ERROR("~OmekGxfImp", text))

// Completes the recording. Video held back by the rewrapper or encoder comes first, since those
// frames still reserve slots and enter field positions. The partial time code, ancillary and audio
// packets follow, and then the map, UMF and table, which need the final counts. No lock is taken
// for the whole sequence, so the video and audio calls must have ended.
bool OmekGxfImp::Finalize()
{
    // Every step is tried; one that fails fails the end of the recording.
    bool ok = true;
    QemCore::PooledBlob packet(WriterPool());
    int filled = 0;
    if (mpTranswrappingSupport && !PutTranswrappedFrames(true))
        END_ERROR("PutTranswrappedFrames() failed");
    if (mpMcmpegEncoder && mpMcmpegEncoder->IsOpen()) {
        int written = 0;
        mEncodeDecodeUnitScratch.Request(16);
        if (!mpMcmpegEncoder->Flush(reinterpret_cast<std::uint8_t*>(mEncodeDecodeUnitScratch.data),
                                    mEncodeDecodeUnitScratch.allocated, &written))
            END_ERROR("mpMcmpegEncoder->Flush() failed");
    }
    if (mGxf.FlushMediaPacket(mTimeCodeTrackNumber, packet, &filled)) {
        // The call stands in front of "&& ok", so the packet is written even if an earlier step
        // has failed.
        if (filled > 0)
            ok = WriteSlotPacket(Bytes(packet), filled, &mTcSlotPending, mTcSlotPosition,
                                 OMEK_GXF_SOURCE "OmekGxfImp::~OmekGxfImp - Write tc media packet failed") && ok;
    } else {
        END_ERROR("FlushMediaPacket( mTimeCodeTrackNumber ) failed");
    }
    if (mHasAncData) {
        if (mGxf.FlushMediaPacket(mAncTrackNumber, packet, &filled)) {
            if (filled > 0)
                ok = WriteSlotPacket(Bytes(packet), filled, &mAncSlotPending, mAncSlotPosition,
                                     OMEK_GXF_SOURCE "OmekGxfImp::~OmekGxfImp - Write anc media packet failed") && ok;
        } else {
            END_ERROR("FlushMediaPacket( mAncTrackNumber ) failed");
        }
    }
    // Groups still waiting for a slot, then the last partial packets.
    const int channels = mrClip.mAudio.mChannels > 0 ? mrClip.mAudio.mChannels : 0;
    // A group goes into the pending slots if there are any; otherwise its packets are appended one
    // after another in the same descending track order. After the first group has used the slots,
    // later groups take the second way.
    auto place = [this, &ok](const std::vector<std::vector<std::uint8_t>>& group) {
        if (mAudioSlotsPending) {
            ok = WriteAudioGroup(group) && ok;
            return;
        }
        for (const auto& p : group)
            if (!p.empty() && !Write(p.data(), static_cast<int>(p.size()), mWritePosition, false, 0))
                END_ERROR("Write audio media packet failed");
    };
    // Waiting groups are older than the samples still in the packet codec, so they are placed
    // before the partial packets.
    while (!mWaitingAudio.empty()) {
        place(mWaitingAudio.front());
        mWaitingAudio.pop_front();
    }
    if (channels > 0) {
        std::vector<std::vector<std::uint8_t>> last(static_cast<std::size_t>(channels));
        bool any = false;
        for (int k = 0; k < channels; ++k) {
            // Entry k belongs to the track counted down from the last: with first track 3 and four
            // channels, k 0 is track 6 and k 3 is track 3. This is the order WriteAudioGroup()
            // expects.
            const auto track = static_cast<std::uint8_t>(mFirstAudioTrackNumber + channels - 1 - k);
            if (!mGxf.FlushMediaPacket(track, packet, &filled)) {
                END_ERROR("FlushMediaPacket() failed");
                continue;
            }
            if (filled > 0) {
                last[static_cast<std::size_t>(k)].assign(Bytes(packet), Bytes(packet) + filled);
                any = true;
            }
        }
        if (any)
            place(last);
    }
    // For 100 frames the mark is 200 when exclusive and 198, the first field of the last frame,
    // when inclusive. Without frames it is 0, which avoids a value of -2.
    const std::int32_t lastField = static_cast<std::int32_t>(
        OmekGxf::mMarkOutIsExclusive ? 2 * mFrameCount : (mFrameCount > 0 ? 2 * mFrameCount - 2 : 0));
    mGxf.AddMapMaterialData(MapMaterialDataTagLastField, lastField);
    mGxf.AddMapMaterialData(MapMaterialDataTagMarkOut, lastField);
    // The size is in units of 1024 bytes, rounded down: 5000000 bytes give 4882. It is taken
    // before the closing map and the end of stream packet are appended, so these are not counted.
    mGxf.AddMapMaterialData(MapMaterialDataTagStreamSize, static_cast<std::int32_t>(mWritePosition / 1024));
    if (!mGxf.FillMapPacket(packet, &filled) || filled <= 0) {
        END_ERROR("!mGxf.FillMapPacket() || filled <= 0");
    } else {
        if (!Write(Bytes(packet), filled, mWritePosition, false, 0))
            END_ERROR("Write() failed");
        // The closing map is also written over the first one, so that the head tells the final
        // length. The repeats in between are replaced only when mFinalizeAllMapPackets is set.
        for (std::size_t i = 0; i < mMapPacketPositions.size(); ++i)
            if ((i == 0 || OmekGxf::mFinalizeAllMapPackets) &&
                !Write(Bytes(packet), filled, mMapPacketPositions[i], true, 0))
                END_ERROR("Write() failed");
    }
    mGxf.mTimecodeMarkOut = static_cast<std::uint32_t>(mrClip.mTimeCode);
    if (!mGxf.FillUmfPacket(packet, &filled, lastField, true)) {
        // A packet of another length would run into the media packets behind it or leave old bytes
        // at its end, so it is not written at all and the head keeps its earlier one.
        END_ERROR("mGxf.FillUmfPacket() failed");
    } else if (filled != mUmfPacketSize) {
        END_ERROR("mGxf.FillUmfPacket(): filled != mUmfPacketSize");
    } else if (!Write(Bytes(packet), filled, mUmfPosition, true, 0)) {
        END_ERROR("Write(FillUmfPacket) failed");
    }
    // The final table goes into its place at the head. If no head was written, for instance
    // because no frame ever came, nothing was reserved and the table is appended.
    if (!mGxf.FillFieldLocatorTablePacket(packet, &filled, 0, 2 * mFrameCount) || filled <= 0) {
        END_ERROR("!mGxf.FillFieldLocatorTablePacket() || filled <= 0");
    } else if (!(mFltReserved ? Write(Bytes(packet), filled, mFltPosition, true, 0)
                              : Write(Bytes(packet), filled, mWritePosition, false, 0))) {
        END_ERROR("Write(FLT) failed");
    }
    // This is the last append. The mWritePosition it leaves is the length of the recording, to
    // which the file is cut below.
    if (!mGxf.FillEndOfStreamPacket(packet, &filled) || filled <= 0) {
        END_ERROR("!mGxf.FillEndOfStreamPacket() || filled <= 0");
    } else if (!Write(Bytes(packet), filled, mWritePosition, false, 0)) {
        END_ERROR("Write() failed");
    }
    // Every change goes to the disk, the last unit filled up with zeros
    // (the end of stream packet ends the file's packets: no reader takes
    // what follows it for the recording's), the file is cut to the
    // recording's length, made durable and closed: a close the system
    // refuses fails the recording. A recording whose writes the disk
    // refused keeps only the bytes before the first refusal, so that no
    // reader takes the holes behind it for frames.
    // (A file that was never written is cut by the clip: a cut behind the
    // blocks' sync would make the clip's own sync write the inode again.)
    if (mpWriteBehind) {
        // Close() needs the final length, so it comes after the last write; the object is released
        // only after that.
        if (!mpWriteBehind->Close(mWritePosition))
            END_ERROR("GxfWriteBehind::Close() failed");
    } else if (!mrClip.mpCompressedFrameSink && !mrClip.Truncate(static_cast<std::uint64_t>(mWritePosition))) {
        END_ERROR("Truncate() failed");
    }
    mpWriteBehind.reset();
    mrClip.mWrittenFlag = false;
    return ok;
}

#undef END_ERROR
