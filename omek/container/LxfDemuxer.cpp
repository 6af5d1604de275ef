/*
 * Walks the packets of an LXF file by their sync words, parses the headers and hands the payloads
 * of one kind, video or audio, to the caller. Open reads the first packets, sizes a sparse table
 * of packet offsets by frame and goes back to the first packet; the seeking and reading calls rely
 * on that. NextPacket is the hub: it skips the other kind and records the offsets it meets, so
 * later searches start closer. The stream position is shared, so every search or probe moves it,
 * and the payloads handed out lie in one buffer that the next payload read overwrites.
 */
#include "omek/container/LxfDemuxer.h"

#include "omek/container/OmekContainerLog.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <thread>

// The text is joined to its prefix as adjacent string literals, so a call must pass a literal.
// Being a macro, it logs the line of the call.
#define LXF_DEMUX_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_LXF_SOURCE "lxfcodec::LxfDemuxer::" text)
// For reasons known at run time; reason must be an object with c_str(), such as a std::string.
#define LXF_DEMUX_ERROR_TEXT(function, reason) \
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_LXF_SOURCE "lxfcodec::LxfDemuxer::%s - %s", function, (reason).c_str())

namespace lxfcodec {

namespace {

constexpr std::uint8_t kSync[8] = {'L', 'E', 'I', 'T', 'C', 'H', 0, 0};
static_assert(kSync[1] != 'L' && kSync[2] != 'L' && kSync[3] != 'L' && kSync[4] != 'L' && kSync[5] != 'L' &&
                  kSync[6] != 'L' && kSync[7] != 'L',
              "the sync search restarts at a failed byte: the first byte occurs once");

// Shared by all demuxers of the process, hence atomic: one thread may set it while another is in
// Open.
std::atomic<std::int64_t> gMinimumFileSize{LxfDemuxer::kMinimumFileSize};
// Both the size of the header buffer and the amount asked for by each refill.
constexpr std::size_t kHeaderRefill = 65536;

// Rounds up to a multiple of 4096: 4096 stays 4096, 4097 becomes 8192. Zero and negative values
// give 0, the start of the file.
std::int64_t RoundUp4096(std::int64_t value)
{
    if (value <= 0)
        return 0;
    return (value + 4095) / 4096 * 4096;
}

int PopCount(std::uint32_t value)
{
    int n = 0;
    // Each turn clears the lowest set bit, so the loop runs once per set bit: 1011 binary takes
    // three turns.
    for (; value; value &= value - 1)
        ++n;
    return n;
}

}  // namespace

const char* GetErrorText(int code)
{
    // The error code is the index into this list, so the order is part of the interface: a new
    // text goes at the end, together with its code.
    static const char* const texts[] = {
        "No error.",
        "End of file.",
        "Failed to open the input file.",
        "Memory allocation failed. Null pointer returned.",
        "Found no media (audio/video) in the file.",
        "Failed to open the AV stream decoder.",
        "Unknown/Unsupported pixel format.",
        "Error by decoding video frame.",
        "Error by decoding audio frame.",
        "Failed to seek to the given AV frame.",
        "Failed to read data from the file.",
        "Failed to get packet header by Lxf demuxer.",
        "Failed to create lxf demuxer.",
        "Unsupported video codec type.",
        "Unsupported audio codec type.",
        "Error by getting audio/video parameters.",
        "Unsupported sample format.",
        "Failed to start/init the decoder.",
    };
    if (code < 0 || code >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "Unknown Error";
    return texts[code];
}

const char* VideoCodecName(int codec)
{
    switch (codec) {
    case 0: return "JPEG Image";
    case 1: return "MPEG-1 4:2:0";
    case 2: return "MPEG-2 4:2:0";
    case 3: return "MPEG-2 4:2:2";
    case 4: return "DV25";
    case 5: return "DVCPRO";
    case 6: return "DVCPRO50";
    case 9: return "MPEG-2 IMX";
    case 10:
    case 11:
    case 12:
    case 13: return "H.264 Video (H.264)";
    default: return "Unknown Video Format";
    }
}

// Allocates the list of page pointers but no page; a page comes with the first Set that falls into
// it. A table for a long file therefore costs little until frames are found. The resize may throw,
// and as mSize is still 0 then, the table stays empty.
void LxfSeekTable::Reset(std::int64_t frames)
{
    mPages.clear();
    mSize = 0;
    if (frames <= 0)
        return;
    mPages.resize(static_cast<std::size_t>((frames + kPageEntries - 1) / kPageEntries));
    mSize = frames;
}

// An offset of 0 means "not known", and it is also the answer for a frame outside the table.
// Callers test for 0 before they use the value as a position.
std::int64_t LxfSeekTable::Get(std::int64_t frame) const
{
    if (frame < 0 || frame >= mSize)
        return 0;
    const auto& page = mPages[static_cast<std::size_t>(frame / kPageEntries)];
    return page ? page[frame % kPageEntries] : 0;
}

void LxfSeekTable::Set(std::int64_t frame, std::int64_t offset)
{
    if (frame < 0 || frame >= mSize)
        return;
    auto& page = mPages[static_cast<std::size_t>(frame / kPageEntries)];
    if (!page) {
        // The trailing parentheses zero the page, which marks all its frames as unknown. When the
        // allocation fails the entry is dropped without an error: the table is a cache, and a
        // missing entry leads to a search.
        page.reset(new (std::nothrow) std::int64_t[kPageEntries]());
        if (!page)
            return;
    }
    page[frame % kPageEntries] = offset;
}

// The nearest frame at or before the given one that has an offset. Frame 0 is the fallback and is
// returned without a look at its entry, so the result is a valid index for a table that is not
// empty.
std::int64_t LxfSeekTable::PreviousKnown(std::int64_t frame) const
{
    for (std::int64_t f = std::min(frame, mSize - 1); f > 0;) {
        const auto& page = mPages[static_cast<std::size_t>(f / kPageEntries)];
        if (!page) {
            // A page that was not allocated holds no entries, so it is skipped in one step. For
            // the first page this gives -1, which ends the loop.
            f = f / kPageEntries * kPageEntries - 1;  // the last entry of the page before
            continue;
        }
        if (page[f % kPageEntries] != 0)
            return f;
        --f;
    }
    return 0;
}

// The nearest frame at or after the given one that has an offset, or the table size when there is
// none. Callers must check for that value before they use it as a frame.
std::int64_t LxfSeekTable::NextKnown(std::int64_t frame) const
{
    for (std::int64_t f = std::max<std::int64_t>(frame, 0); f < mSize;) {
        const auto& page = mPages[static_cast<std::size_t>(f / kPageEntries)];
        if (!page) {
            f = (f / kPageEntries + 1) * kPageEntries;
            continue;
        }
        if (page[f % kPageEntries] != 0)
            return f;
        ++f;
    }
    return mSize;
}

LxfDemuxer::LxfDemuxer() = default;
LxfDemuxer::~LxfDemuxer() = default;

// Asks the file system again, as the file may still be growing. On an error the last known size
// stands, so a passing failure does not make the file look empty.
std::int64_t LxfDemuxer::RefreshFileSize()
{
    std::error_code error;
    const auto size = std::filesystem::file_size(mPath, error);
    if (!error)
        mFileSize = static_cast<std::int64_t>(size);
    return mFileSize;
}

bool LxfDemuxer::Refill(std::int64_t count)
{
    // mStreamPosition is the file offset behind the last buffered byte and mBufferPosition that of
    // the first one. The next unread byte is thus at mBufferPosition + mCursor, a sum the sync
    // search and ReadPayload rely on.
    const std::int64_t position = mStreamPosition;
    mBufferPosition = position;
    mCursor = 0;
    mFilled = 0;
    if (position + 4 >= mFileSize)
        RefreshFileSize();  // a file being recorded grows
    // Limited to what the file holds and to the buffer. A result of 0 or less means the end of the
    // file, which callers see as a plain false.
    std::int64_t n = std::min<std::int64_t>({count, mFileSize - position,
                                                   static_cast<std::int64_t>(mHeaderBuffer.size())});
    if (n <= 0)
        return false;
    // The refill reads ahead of the header; where the disk refuses that,
    // shorter reads find whether the header itself can be read (a packet
    // header is less than 256 bytes), so that a failing payload fails only
    // its own packet.
    std::size_t got = 0;
    int error = EIO;
    for (const std::int64_t size : {n, std::min<std::int64_t>(n, 4096), std::min<std::int64_t>(n, 256)}) {
        error = mFile.ReadAt(position, mHeaderBuffer.data(), static_cast<std::size_t>(size), &got);
        if (error == 0)
            break;
    }
    if (error != 0) {
        LXF_DEMUX_ERROR_TEXT("Refill", mFile.Failure());
        return false;
    }
    if (got == 0)
        return false;
    // The read may return fewer bytes than asked for; the stream position moves by what really
    // came, so the next refill joins on without a gap.
    n = static_cast<std::int64_t>(got);
    mFilled = static_cast<std::size_t>(n);
    mStreamPosition = position + n;
    return true;
}

bool LxfDemuxer::ReadByte(std::uint8_t& byte)
{
    // Refills when the buffer is used up, so a header field may lie across two refills without its
    // reader noticing.
    if (mCursor >= mFilled && !Refill(static_cast<std::int64_t>(kHeaderRefill)))
        return false;
    byte = mHeaderBuffer[mCursor++];
    return true;
}

bool LxfDemuxer::ReadLittleEndian(int count, std::uint64_t& value)
{
    if (count > 8 || count < 0)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t byte = 0;
        if (!ReadByte(byte))
            return false;
        // The first byte is the lowest: 10 27 00 00 (hex) gives 10000. The upper bytes stay zero,
        // so a caller that needs a signed field narrows the value first.
        value |= static_cast<std::uint64_t>(byte) << (8 * i);
    }
    return true;
}

// Reads the bytes one by one instead of moving the position, which keeps the refill and
// end-of-file handling in ReadByte. It is meant for the short gaps between header fields.
bool LxfDemuxer::Skip(int count)
{
    std::uint8_t byte = 0;
    for (int i = 0; i < count; ++i)
        if (!ReadByte(byte))
            return false;
    return true;
}

void LxfDemuxer::SetMinimumFileSize(std::int64_t bytes)
{
    // Zero or a negative value restores the default. The change affects later calls of Open in the
    // whole process.
    gMinimumFileSize = bytes > 0 ? bytes : kMinimumFileSize;
}

// Finds the next sync word from the current position on. On success start is its file offset and
// the cursor stands right behind it, where the header fields begin. It returns false at the end of
// the file or when a refill fails.
bool LxfDemuxer::FindSync(std::int64_t& start)
{
    // The sync word holds its first byte once, so a candidate that fails
    // lets the search go on at the byte that failed; the first byte is found
    // with memchr. A candidate cut by the end of the buffer is carried over
    // into the next refill.
    int carried = 0;  // bytes of the sync word matched at the end of the last buffer
    for (;;) {
        if (mCursor >= mFilled && !Refill(static_cast<std::int64_t>(kHeaderRefill)))
            return false;
        const std::uint8_t* data = mHeaderBuffer.data();
        if (carried > 0) {
            const std::size_t need = 8 - static_cast<std::size_t>(carried);
            const std::size_t have = std::min(need, mFilled - mCursor);
            // The rest of a cut candidate is compared with the start of the new buffer. On a
            // mismatch the cursor has not moved, so the normal search begins at that first byte,
            // which may itself start a real sync word.
            if (std::memcmp(data + mCursor, kSync + carried, have) != 0) {
                carried = 0;
                continue;
            }
            mCursor += have;
            carried += static_cast<int>(have);
            if (carried == 8) {
                // The result may lie before the current buffer: with 3 bytes carried and a buffer
                // that starts at 65536, the cursor ends at 5 and start is 65533.
                start = mBufferPosition + static_cast<std::int64_t>(mCursor) - 8;
                return true;
            }
            continue;
        }
        const void* found = std::memchr(data + mCursor, kSync[0], mFilled - mCursor);
        if (!found) {
            mCursor = mFilled;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
        // Near the end of the buffer fewer than 8 bytes can be compared. A match of that part is
        // not yet a find; its length goes into carried.
        const std::size_t have = std::min<std::size_t>(8, mFilled - at);
        if (std::memcmp(data + at, kSync, have) != 0) {
            mCursor = at + 1;
            continue;
        }
        mCursor = at + have;
        if (have == 8) {
            start = mBufferPosition + static_cast<std::int64_t>(mCursor) - 8;
            return true;
        }
        carried = static_cast<int>(have);
    }
}

// Moves the position and drops the buffered bytes; the disk is read at the next refill. An offset
// equal to the file size fails too, so seeking behind the last packet of a finished file returns
// false although that packet is complete.
bool LxfDemuxer::Seek(std::int64_t offset)
{
    if (offset < 0)
        return false;
    if (offset >= mFileSize)
        RefreshFileSize();
    if (offset >= mFileSize)
        return false;
    mStreamPosition = offset;
    mCursor = mFilled = 0;
    mBufferPosition = offset;
    return true;
}

// Reads exactly size bytes from the current position into mPayload, straight from the file and
// past the header buffer. The position must be at the packet's data, where ReadPacketHeader leaves
// it, and the buffer must already be large enough, which NextPacket sees to. Afterwards the stream
// stands behind the payload; on failure it has not moved.
bool LxfDemuxer::ReadPayload(std::int64_t size)
{
    // The position: the stream's, less what the header buffer holds unread.
    const std::int64_t position = mBufferPosition + static_cast<std::int64_t>(mCursor);
    if (size < 0 || size > static_cast<std::int64_t>(mPayloadCapacity))
        return false;
    if (position + size > mFileSize)
        RefreshFileSize();
    if (position + size > mFileSize)
        return false;
    std::size_t got = 0;
    if (mFile.ReadAt(position, mPayload.get(), static_cast<std::size_t>(size), &got) != 0) {
        LXF_DEMUX_ERROR_TEXT("ReadPayload", mFile.Failure());
        return false;
    }
    if (static_cast<std::int64_t>(got) != size)
        return false;  // the file was cut while it was read
    mStreamPosition = position + size;
    mBufferPosition = mStreamPosition;
    mCursor = mFilled = 0;
    return true;
}

// A packet's data lies behind its sync word: a header size that points back
// to it would have every search after the packet find the same packet again.
bool LxfDemuxer::DataBehindSync(const LxfPacketHeader& h)
{
    // The sync word is 8 bytes long: for a packet at 1000 the data must not start before 1008.
    if (h.dataOffset >= h.start + 8)
        return true;
    LXF_DEMUX_ERROR("ReadPacketHeader - the packet's data would start before its header ends");
    return false;
}

// Finds the next packet and parses its header in file order, so each Skip and read depends on
// those before it. On success the stream stands at the packet's data. As a side effect it fills
// stream facts that are still unset, such as codec, rate and channel count. A false result covers
// the end of the file as well as a header that cannot be used.
bool LxfDemuxer::ReadPacketHeader(LxfPacketHeader& h)
{
    // Callers reuse one header object in their loops; the reset keeps the frame number or sizes of
    // the previous packet from showing up in this one.
    h = LxfPacketHeader();
    std::uint64_t v = 0;
    if (!FindSync(h.start))
        return false;
    if (!ReadLittleEndian(4, v))
        return false;
    h.version = static_cast<int>(static_cast<std::int32_t>(v));
    if (!ReadLittleEndian(4, v))
        return false;
    h.headerSize = static_cast<std::uint32_t>(v);
    if (!ReadLittleEndian(4, v))
        return false;
    h.type = static_cast<int>(static_cast<std::int32_t>(v));
    if (h.type < 0 || h.type > 2)
        return false;
    if (!Skip(4))
        return false;
    // Packets below version 1 store timestamp and duration in 4 bytes, later ones in 8. All fields
    // behind them shift accordingly.
    const int wide = h.version < 1 ? 4 : 8;
    if (!ReadLittleEndian(wide, v))
        return false;
    // The 4-byte form goes through a signed 32-bit type so that a negative timestamp stays
    // negative when it is widened.
    h.timestamp = wide == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
    if (!ReadLittleEndian(wide, v))
        return false;
    h.duration = wide == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);

    if (h.type == 0) {
        if (!ReadLittleEndian(4, v))
            return false;
        // Bits 0-3 hold the codec, 4-10 the GOP length, 14-21 the bit rate code and 22-23 the
        // picture type, where 0 is an intra picture.
        const std::uint32_t format = static_cast<std::uint32_t>(v);
        h.codec = static_cast<int>(format & 0xF);
        h.gopLength = static_cast<int>((format >> 4) & 0x7F);
        h.pictureType = static_cast<int>((format >> 22) & 3);
        // A value set by a header packet or an earlier video packet stands; this packet just fills
        // what is missing.
        if (mVideoCodec == LXF_CODEC_NONE) {
            mVideoCodec = h.codec;
            mBitRateCode = static_cast<int>((format >> 14) & 0xFF);
        }
        if (mGopLength < 1)
            mGopLength = h.gopLength;
        if (mRateNumerator < 1) {
            if (h.version >= 1 && h.duration > 0) {
                // The duration counts ticks of 1/720000 second. 28800 gives exactly 25, so the
                // rate is 25/1. 24024 gives 29.97, rounded 30, and 30 / 29.97 is about 1.001,
                // which falls into the window below and gives 30000/1001.
                const double x = 720000.0 / static_cast<double>(h.duration);
                const double rounded = std::floor(x + 0.5);
                const double ratio = rounded / x;
                // The upper bound keeps hz * 1000 within an int.
                if (rounded >= 1 && rounded < 1000000) {
                    const int hz = static_cast<int>(rounded);
                    if (ratio >= 1.0005 && ratio <= 1.0015) {
                        mRateNumerator = hz * 1000;
                        mRateDenominator = 1001;
                    } else {
                        mRateNumerator = hz;
                        mRateDenominator = 1;
                    }
                }
            } else if (h.version < 1) {
                // Packets of this version do not get their rate from the duration; it follows from
                // the video standard that a header packet has set.
                mRateNumerator = mVideoStandard == 2 ? 25 : 30000;
                mRateDenominator = mVideoStandard == 2 ? 1 : 1001;
            }
        }
        if (!ReadLittleEndian(4, v))
            return false;
        h.videoDataSize = static_cast<std::uint32_t>(v);
        if (!Skip(4) || !ReadLittleEndian(4, v))
            return false;
        h.auxSize1 = static_cast<std::uint32_t>(v);
        if (!Skip(4) || !ReadLittleEndian(4, v))
            return false;
        h.auxSize2 = static_cast<std::uint32_t>(v);
        h.dataSize = h.videoDataSize;
        // Two auxiliary blocks lie between header and picture data. The sum starts with the 64-bit
        // h.start, so adding the 32-bit sizes does not wrap.
        h.dataOffset = h.start + h.headerSize + h.auxSize1 + h.auxSize2;
        return DataBehindSync(h) && Seek(h.dataOffset);
    }
    if (h.type == 1) {
        // 5 stands for "no audio packet seen yet"; the first audio packet turns it into 0.
        if (mAudioCodec == 5)
            mAudioCodec = 0;
        if (h.version < 1 && !Skip(8))
            return false;
        if (!ReadLittleEndian(4, v))
            return false;
        // The low 6 bits tell how many bits a sample takes up in the file, the next 6 how many the
        // sample has. Sample counts are worked out from the first.
        h.storedBits = static_cast<int>(v & 0x3F);
        h.sampleBits = static_cast<int>((v >> 6) & 0x3F);
        if (mSampleBits < 1)
            mSampleBits = h.sampleBits;
        if (!ReadLittleEndian(4, v))
            return false;
        h.channelMask = static_cast<std::uint32_t>(v);
        if (mChannels < 1)
            mChannels = PopCount(h.channelMask);
        if (!ReadLittleEndian(4, v))
            return false;
        h.trackSize = static_cast<std::uint32_t>(v);
        // One track per set bit of the mask: mask 0F (hex) with tracks of 3840 bytes gives 15360
        // bytes. The product is formed in 64 bits, as 32 tracks of large size exceed 32 bits.
        h.dataSize = static_cast<std::int64_t>(PopCount(h.channelMask)) * h.trackSize;
        h.dataOffset = h.start + h.headerSize;
        return DataBehindSync(h) && Seek(h.dataOffset);
    }
    // Header packet: its data lies right behind the fixed packet header.
    if (!Skip(4) || !ReadLittleEndian(4, v))
        return false;
    h.headerDataSize = static_cast<std::uint32_t>(v);
    if (!ReadLittleEndian(4, v))
        return false;
    h.extendedDataSize = static_cast<std::uint32_t>(v);
    // The two layouts differ by 4 bytes here; from this point on the fields follow at the same
    // distances.
    if (!Skip(h.version < 1 ? 16 : 20))
        return false;
    if (!Skip(28) || !ReadLittleEndian(4, v))
        return false;
    const std::uint32_t timecode = static_cast<std::uint32_t>(v);
    if (!ReadLittleEndian(4, v))
        return false;
    const std::uint32_t frames = static_cast<std::uint32_t>(v);
    if (!Skip(4) || !ReadLittleEndian(4, v))
        return false;
    const std::uint32_t params = static_cast<std::uint32_t>(v);
    if (!Skip(16) || !ReadLittleEndian(1, v))
        return false;
    // The facts of a header packet count until the seek index table has
    // been sized from them; a later header packet changes nothing.
    if (mTable.empty()) {
        mStartTimecode = timecode;
        mFrames = frames;
        mVideoCodec = static_cast<int>(params & 0xF);
        mGopLength = static_cast<int>((params >> 4) & 0x7F);
        mBitRateCode = static_cast<int>((params >> 14) & 0xFF);
        mHeaderFlag = ((params >> 22) & 1) != 0;
        mVideoStandard = static_cast<int>(v);
    }
    // With a data size of 0 and the stream already behind the header's data, callers can pass over
    // a header packet with a plain continue.
    h.dataSize = 0;
    h.dataOffset = h.start + h.headerSize + static_cast<std::int64_t>(h.headerDataSize) + h.extendedDataSize;
    return DataBehindSync(h) && Seek(h.dataOffset);
}

// Turns a timestamp into a frame number, counted from timestamp 0 and not from the first packet;
// Record subtracts the first frame. Packets below version 1 count two units a frame.
std::int64_t LxfDemuxer::ToFrame(const LxfPacketHeader& h) const
{
    if (h.version < 1)
        return h.timestamp >> 1;
    // At 25/1, timestamp 288000 gives (7200000 + 360000) / 720000 = 10. The added term keeps a
    // timestamp slightly too low, such as 287999, on frame 10 as well. 128 bits are needed because
    // the rate times a 64-bit timestamp can overflow 64 bits.
    const __int128 num = static_cast<__int128>(mRateNumerator) * h.timestamp + 360000;
    const __int128 den = static_cast<__int128>(mRateDenominator) * 720000;
    if (den <= 0)
        return 0;
    const __int128 frame = num / den;
    // Limiting the result to half the 64-bit range, above and below, lets Record subtract two such
    // values without overflow, whatever timestamp a damaged packet carries.
    if (frame > INT64_MAX / 2)
        return INT64_MAX / 2;
    if (frame < INT64_MIN / 2)
        return INT64_MIN / 2;
    return static_cast<std::int64_t>(frame);
}

// Enters the packet's offset under its frame relative to the first packet of its kind. Outside the
// table h.frame keeps its default, which is why callers test for h.frame >= 0 before they trust
// the number.
void LxfDemuxer::Record(LxfPacketHeader& h, bool video)
{
    const std::int64_t f = ToFrame(h) - (video ? mFirstVideoFrame : mFirstAudioFrame);
    if (f >= 0 && f < mFrames && f < mTable.size()) {
        mTable.Set(f, h.start);
        h.frame = f;
    }
}

// Advances to the next packet of the wanted kind, makes room for its payload and records it. The
// payload is not read: the stream stands at its start, and the caller must either read it or seek
// past it, or the next sync search would run through the payload bytes.
int LxfDemuxer::NextPacket(bool video, LxfPacketHeader& h)
{
    for (;;) {
        if (!ReadPacketHeader(h))
            return LXF_PACKET_HEADER;
        if (h.type == 2)
            continue;
        const bool isVideo = h.type == 0;
        if (isVideo != video) {
            // The data is skipped by its size and not searched, so bytes in it that look like a
            // sync word do no harm. At the end of the file this seek fails, which ends the walk.
            if (!Seek(h.dataOffset + h.dataSize))
                return LXF_SEEK;
            continue;
        }
        if (h.type == 1) {
            // These describe the most recent audio packet, including those merely passed during a
            // search.
            mLastStoredBits = h.storedBits;
            mLastTrackSize = h.trackSize;
        }
        if (h.dataSize > static_cast<std::int64_t>(mPayloadCapacity)) {
            // No payload is larger than the file that holds it.
            if (h.dataSize > std::max(mFileSize, RefreshFileSize()) || h.dataSize > INT32_MAX) {
                LXF_DEMUX_ERROR("NextPacket - data size beyond the file size");
                return LXF_NO_MEMORY;
            }
            // Nothing of the old payload is kept: the next read fills it.
            std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(h.dataSize)]);
            if (!grown) {
                LXF_DEMUX_ERROR("NextPacket - growing the read buffer failed");
                return LXF_NO_MEMORY;
            }
            // Growing frees the old buffer, so a data pointer given out earlier is invalid from
            // here on, even if this packet's payload is never read.
            mPayload = std::move(grown);
            mPayloadCapacity = static_cast<std::size_t>(h.dataSize);
        }
        Record(h, video);
        return LXF_OK;
    }
}

// Opens the file for one kind of packet. The order matters: the first packets supply the rate and
// frame count, these size the table, and the table must exist before ScanCurrentLength and the
// probes, since Record drops whatever lies outside it.
int LxfDemuxer::Open(const std::string& path, bool video, int probeCount, bool metadataOnly, bool scanCurrentLength)
{
    mVideoCodec = LXF_CODEC_NONE;
    mAudioCodec = 5;
    mPath = path;
    mVideo = video;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        LXF_DEMUX_ERROR("Open - the file does not exist or is not a regular file");
        return LXF_OPEN_FILE;
    }
    // The payload buffer of an earlier open is kept when it is large enough.
    if (mPayloadCapacity < kInitialBufferSize) {
        mPayload.reset(new (std::nothrow) std::uint8_t[kInitialBufferSize]);
        mPayloadCapacity = mPayload ? kInitialBufferSize : 0;
    }
    try {
        mHeaderBuffer.resize(kHeaderRefill);
    } catch (const std::exception&) {
        // Releasing the payload as well lets the one check below handle both failed allocations.
        mPayload.reset();
        mPayloadCapacity = 0;
    }
    if (!mPayload || mHeaderBuffer.size() < kHeaderRefill) {
        LXF_DEMUX_ERROR("Open - allocating the read buffer failed");
        return LXF_NO_MEMORY;
    }
    mFileSize = 0;
    if (RefreshFileSize() < gMinimumFileSize) {
        // A file that is just being written gets one short second chance to reach the minimum
        // size.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (RefreshFileSize() < gMinimumFileSize) {
            LXF_DEMUX_ERROR("Open - the file is smaller than 524288 bytes");
            return LXF_NO_MEDIA;
        }
    }
    if (mFile.Open(path, qemos::BufferedFile::ReadOnly) != 0) {
        LXF_DEMUX_ERROR("Open - opening the input stream failed");
        return LXF_OPEN_FILE;
    }
    mStreamPosition = mBufferPosition = 0;
    mCursor = mFilled = 0;

    // The first packets: they fix the first frame of each kind and give the
    // first entries of the table.
    std::vector<std::int64_t> collected;
    std::int64_t lastEnd = 0;
    int audioPackets = 0, videoPackets = 0;
    for (;;) {
        LxfPacketHeader h;
        if (!ReadPacketHeader(h)) {
            break;
        }
        if (h.type == 2)
            continue;
        const bool isVideo = h.type == 0;
        if (isVideo) {
            // The first packet of each kind sets the zero point for its frame numbers, so the
            // table starts at frame 0 even when the timestamps do not.
            if (!mHasVideo)
                mFirstVideoFrame = ToFrame(h);
            mHasVideo = true;
            ++videoPackets;
        } else {
            if (!mHasAudio)
                mFirstAudioFrame = ToFrame(h);
            mHasAudio = true;
            ++audioPackets;
        }
        if (isVideo == video) {
            collected.push_back(h.start);
            lastEnd = h.dataOffset + h.dataSize;
        }
        // Ends as soon as both kinds have been seen. A file with one kind would otherwise be read
        // to its end, so the search gives up after 9 audio packets without video or 17 video
        // packets without audio.
        if (mHasVideo && mHasAudio)
            break;
        if (!mHasVideo && audioPackets >= 9)
            break;
        if (!mHasAudio && videoPackets >= 17)
            break;
        if (!Seek(h.dataOffset + h.dataSize))
            break;
    }

    if (!video) {
        if (!mHasAudio) {
            LXF_DEMUX_ERROR("Open - no audio packet");
            return LXF_NO_MEDIA;
        }
        if (mChannels == 0 || mSampleBits == 0 || mFrames == 0) {
            LXF_DEMUX_ERROR("Open - channel count, sample bits or number of frames zero");
            return LXF_PARAMETERS;
        }
        // The rate is learned from video packets. With none among the first packets, the video
        // standard decides, as the audio calls need a rate to convert between frames and samples.
        if (mRateNumerator < 1 || mRateDenominator < 1) {
            mRateNumerator = mVideoStandard == 2 ? 25 : 30000;
            mRateDenominator = mVideoStandard == 2 ? 1 : 1001;
        }
    } else {
        if (!mHasVideo) {
            LXF_DEMUX_ERROR("Open - no video packet");
            return LXF_NO_MEDIA;
        }
        if (mGopLength < 1 || mRateNumerator < 1 || mRateDenominator < 1 || mFrames == 0) {
            LXF_DEMUX_ERROR("Open - GOP length, frame rate or number of frames unusable");
            return LXF_PARAMETERS;
        }
    }
    if (collected.empty()) {
        LXF_DEMUX_ERROR("Open - no packet collected");
        return LXF_PARAMETERS;
    }
    // The table holds 8 bytes a frame; no file holds more frames than bytes.
    if (mFrames >= kMaximumTableFrames || mFrames > mFileSize) {
        LXF_DEMUX_ERROR("Open - number of frames too large for the seek index table");
        return LXF_NO_MEMORY;
    }
    try {
        mTable.Reset(mFrames);
    } catch (const std::exception&) {
        LXF_DEMUX_ERROR("Open - allocating the seek index table failed");
        return LXF_NO_MEMORY;
    }
    // The collected packets are consecutive ones of the wanted kind from the start of the file, so
    // the first becomes frame 0, the second frame 1 and so on.
    for (std::size_t i = 0; i < collected.size(); ++i)
        mTable.Set(static_cast<std::int64_t>(i), collected[i]);
    // A first estimate from the packets read so far: two packets that end at 600000 give 300000
    // bytes a frame. The scan below derives its step from it; afterwards the file size and frame
    // count give the better value.
    mAverageBytesPerFrame = std::max(131072.0, static_cast<double>(lastEnd) / static_cast<double>(collected.size()));

    // A failed scan does not fail Open: the current length is reported as 0 and the header's frame
    // count is used instead.
    if (scanCurrentLength && !ScanCurrentLength(video, collected.back()))
        mCurrentFrames = 0;
    const std::int64_t m = mCurrentFrames > 0 ? mCurrentFrames : mFrames;
    mAverageBytesPerFrame = std::max(131072.0, static_cast<double>(mFileSize) / static_cast<double>(m));

    if (!metadataOnly) {
        // Spreads a few probes over the file to give later searches known points on both sides.
        // With m = 1000 and the default of 2 probes, stride is 500 and the targets are 500 and
        // 996, the last one being held back from the very end.
        const std::int64_t n = probeCount > 0 ? probeCount : 2;
        const std::int64_t stride = n < m ? m / n : 1;
        const std::int64_t last = m < 5 ? m - 1 : m - 4;
        for (std::int64_t k = stride; k <= m; k += stride) {
            const std::int64_t target = std::min(k, last);
            if (target < 0 || mTable.Get(target) != 0)
                continue;
            LxfPacketHeader h;
            // The position is a guess from the average size. NextPacket records whichever frame it
            // finds there, which need not be the target; that entry is just as useful.
            const std::int64_t position = RoundUp4096(static_cast<std::int64_t>(mAverageBytesPerFrame * target));
            if (!Seek(position) || NextPacket(video, h) != LXF_OK)
                break;
        }
    }
    // Scan and probes have moved the stream. Sequential reading must begin at the first packet of
    // the wanted kind, whose offset is entry 0.
    if (!Seek(mTable.Get(0))) {
        LXF_DEMUX_ERROR("Open - seeking to the first packet failed");
        return LXF_SEEK;
    }
    return LXF_OK;
}

void LxfDemuxer::GetVideoInfo(LxfVideoInfo& info) const
{
    info.codec = mVideoCodec;
    info.gopLength = mGopLength;
    info.bitRateCode = mBitRateCode;
    info.rateNumerator = mRateNumerator;
    info.rateDenominator = mRateDenominator;
    info.frames = mFrames;
    info.currentFrames = mCurrentFrames;
    info.headerFlag = mHeaderFlag;
    info.startTimecode = mStartTimecode;
    info.videoStandard = mVideoStandard;
}

std::int64_t LxfDemuxer::TableEntry(std::int64_t frame) const
{
    return mTable.Get(frame);
}

// Finds how many frames the file holds now, which for a recording in progress is less than the
// header says. It goes back from the end in steps until a packet of the wanted kind turns up, then
// follows the packets forward to the last complete one. from is the offset of a known packet and
// the lower limit of the search.
bool LxfDemuxer::ScanCurrentLength(bool video, std::int64_t from)
{
    const std::int64_t step = std::max<std::int64_t>(4096, RoundUp4096(static_cast<std::int64_t>(4 * mAverageBytesPerFrame)));
    RefreshFileSize();
    std::int64_t position = std::max(from, RoundUp4096(mFileSize - step));
    for (;;) {
        LxfPacketHeader h;
        if (Seek(position) && NextPacket(video, h) == LXF_OK) {
            std::int64_t lastFrame = -1;
            for (;;) {
                // A packet counts when its payload lies inside the file.
                if (!Seek(h.dataOffset + h.dataSize)) {
                    if (h.dataOffset + h.dataSize <= mFileSize)
                        lastFrame = std::max(lastFrame, h.frame);  // complete, the file just ends behind it
                    break;
                }
                lastFrame = std::max(lastFrame, h.frame);
                if (NextPacket(video, h) != LXF_OK)
                    break;
            }
            // Frames count from 0: a last frame of 249 means 250 frames. Without a numbered packet
            // the result is 0, and Open falls back to the header's count.
            mCurrentFrames = std::min(lastFrame + 1, mFrames);
            return true;
        }
        if (position < 40 || position <= from) {
            LXF_DEMUX_ERROR("ScanCurrentLength - no packet found");
            return false;
        }
        // The step is cut at from, so that offset itself is still tried before the search gives
        // up.
        position = std::max(position - step, from);
    }
}

void LxfDemuxer::Estimate(std::int64_t frame, int stepFrames, std::int64_t* position, std::int64_t* step,
                          std::int64_t* lower) const
{
    *step = RoundUp4096(static_cast<std::int64_t>(std::max(stepFrames, 2) * mAverageBytesPerFrame));
    *lower = mTable.empty() ? 0 : mTable.Get(0);
    *position = *lower;
    // The first frames are so close to the start that reading from the first packet needs no
    // estimate.
    if (frame <= 4)
        return;
    // The known neighbours on both sides of the frame are taken, leaving out the frame itself: its
    // entry is missing, or the packet there was not usable as a start.
    const std::int64_t i = mTable.PreviousKnown(frame - 1);
    const std::int64_t count = mTable.size();
    std::int64_t j = mTable.NextKnown(frame + 1);
    std::int64_t offsetJ;
    if (j >= count) {
        // Without a known frame behind, the end of the file takes the place of the last frame's
        // offset.
        j = count - 1;
        offsetJ = mFileSize;
    } else {
        offsetJ = mTable.Get(j);
    }
    const std::int64_t offsetI = mTable.Get(i);
    const std::int64_t gap = offsetJ - offsetI + 1;
    // The position is interpolated between the neighbours. With frame 100 at 100000 and frame 200
    // at 20100000, l is 101 and gap 20000001; frame 150 gives 100000 + 9900990 = 10000990, rounded
    // up to 10002432.
    const std::int64_t l = std::max<std::int64_t>(1, j - i + 1);
    *position = RoundUp4096(offsetI + static_cast<std::int64_t>(static_cast<double>(frame - i) *
                                                                 static_cast<double>(gap) / static_cast<double>(l)));
    // The local bytes per frame replace the file average in the step, so that one step back covers
    // about stepFrames frames at this place. The minimum of 131072 keeps the steps from becoming
    // tiny where packets are small.
    if (gap >= l)
        *step = std::max<std::int64_t>(131072, RoundUp4096(std::max(stepFrames, 2) * gap / l));
    *lower = offsetI;
}

// Goes back to a packet found by a search and reads header and payload anew, as the search has
// usually moved beyond it. Running out of memory is passed on as such; other failures after the
// seek become a read error.
int LxfDemuxer::ReadChosen(std::int64_t offset, bool video, LxfPacketHeader& h)
{
    if (!Seek(offset))
        return LXF_SEEK;
    const int rc = NextPacket(video, h);
    if (rc != LXF_OK)
        return rc == LXF_NO_MEMORY ? rc : LXF_READ;
    if (!ReadPayload(h.dataSize))
        return LXF_READ;
    return LXF_OK;
}

bool LxfDemuxer::IsIntraAt(std::int64_t offset)
{
    LxfPacketHeader h;
    // The sync search accepts the next packet wherever it starts, so the comparison with offset is
    // needed: without it a wrong entry would be confirmed by some later intra picture. The call
    // moves the stream.
    const bool intra = Seek(offset) && NextPacket(true, h) == LXF_OK && h.pictureType == 0 && h.start == offset;
    return intra;
}

// Delivers the intra picture at or before the frame, not the frame itself; packetFrame tells which
// one it is, and the caller decodes forward from there with NextVideoPacket. A frame outside the
// table is moved to its nearest end. The data stays valid until the next packet is read.
int LxfDemuxer::SeekVideoFrame(std::int64_t frame, int* size, const std::uint8_t** data, std::int64_t* packetFrame)
{
    if (!mVideo || !mHasVideo || mTable.empty()) {
        LXF_DEMUX_ERROR("SeekVideoFrame - no video");
        return LXF_NO_MEDIA;
    }
    frame = std::clamp<std::int64_t>(frame, 0, mTable.size() - 1);
    std::int64_t chosen = -1, chosenFrame = -1;
    // A table entry is used directly when decoding can start there.
    const std::int64_t entry = mTable.Get(frame);
    if (entry != 0 && IsIntraAt(entry)) {
        chosen = entry;
        chosenFrame = frame;
    } else {
        std::int64_t position = 0, step = 0, lower = 0;
        // A step of one GOP length is asked for, as an intra picture can be expected within about
        // that distance.
        Estimate(frame, mGopLength, &position, &step, &lower);
        const std::int64_t floor = std::min(lower, mTable.Get(0));
        for (;;) {
            LxfPacketHeader h;
            int rc = Seek(position) ? NextPacket(true, h) : LXF_SEEK;
            if (rc == LXF_NO_MEMORY)
                return rc;
            // A landing point behind the wanted frame, or a packet without a usable number, is no
            // start: the search then steps back.
            if (rc == LXF_OK && h.frame >= 0 && h.frame <= frame) {
                if (h.pictureType == 0) {
                    chosen = h.start;
                    chosenFrame = h.frame;
                }
                // Reads headers forward up to the frame and keeps the last intra picture seen,
                // which leaves the caller the fewest pictures to decode. The packets passed are
                // recorded on the way and help later seeks.
                while (h.frame < frame) {
                    if (!Seek(h.dataOffset + h.dataSize) || NextPacket(true, h) != LXF_OK)
                        break;
                    if (h.frame > frame)
                        break;
                    if (h.pictureType == 0 && h.frame >= 0) {
                        chosen = h.start;
                        chosenFrame = h.frame;
                    }
                }
            }
            if (chosen >= 0)
                break;
            // Below the nearest known frame the search goes on towards the
            // first packet, where it ends instead of retrying it.
            if (position < 40 || position <= floor) {
                LXF_DEMUX_ERROR("SeekVideoFrame - no intra picture at or before the frame");
                return LXF_SEEK;
            }
            // The step stops at lower once before it goes below it. With position 900000, step
            // 600000, lower 500000 and floor 4096 the next tries are 500000 and 4096; if that
            // fails too, the check above ends the loop.
            position = std::max(position - step, position > lower ? lower : floor);
        }
    }
    LxfPacketHeader h;
    const int rc = ReadChosen(chosen, true, h);
    if (rc != LXF_OK) {
        LXF_DEMUX_ERROR("SeekVideoFrame - reading the packet failed");
        return rc;
    }
    *size = static_cast<int>(h.dataSize);
    *data = mPayload.get();
    *packetFrame = chosenFrame;
    return LXF_OK;
}

// Reads the video packet that follows the current position, so after SeekVideoFrame it continues
// behind the picture delivered there. The end of the file comes back as a packet header error from
// NextPacket.
int LxfDemuxer::NextVideoPacket(int* size, const std::uint8_t** data)
{
    if (!mVideo || !mHasVideo) {
        LXF_DEMUX_ERROR("NextVideoPacket - no video");
        return LXF_NO_MEDIA;
    }
    LxfPacketHeader h;
    const int rc = NextPacket(true, h);
    if (rc != LXF_OK)
        return rc;
    if (!ReadPayload(h.dataSize))
        return LXF_READ;
    *size = static_cast<int>(h.dataSize);
    *data = mPayload.get();
    return LXF_OK;
}

// Delivers the audio packet that holds the sample or, if that is not found, a nearer earlier one.
// firstSample is where the packet starts, so the caller skips the difference: at 48000 Hz and 25
// frames a second, sample 97000 falls into frame 50, which starts at 96000, leaving 1000 to skip.
int LxfDemuxer::SeekAudioSample(std::int64_t sample, int* size, const std::uint8_t** data, std::int64_t* firstSample,
                                int* samplesPerChannel)
{
    if (mVideo || !mHasAudio || mTable.empty()) {
        LXF_DEMUX_ERROR("SeekAudioSample - no audio");
        return LXF_NO_MEDIA;
    }
    const double rate = static_cast<double>(mRateNumerator) / std::max(1, mRateDenominator);
    double exact = static_cast<double>(std::max<std::int64_t>(sample, 0)) / mSampleRate * rate;
    // The comparison is made in floating point before the cast, because converting a value beyond
    // the 64-bit range is undefined.
    std::int64_t frame = exact >= static_cast<double>(mTable.size()) ? mTable.size() - 1
                                                                     : static_cast<std::int64_t>(exact);
    frame = std::clamp<std::int64_t>(frame, 0, mTable.size() - 1);
    std::int64_t chosen = mTable.Get(frame);
    std::int64_t chosenFrame = frame;
    if (chosen == 0) {
        chosen = -1;
        std::int64_t position = 0, step = 0, lower = 0;
        // Audio packets need no intra picture to start from, so any packet at or before the frame
        // will do and a short step is enough.
        Estimate(frame, 2, &position, &step, &lower);
        const std::int64_t floor = std::min(lower, mTable.Get(0));
        for (;;) {
            LxfPacketHeader h;
            int rc = Seek(position) ? NextPacket(false, h) : LXF_SEEK;
            if (rc == LXF_NO_MEMORY)
                return rc;
            if (rc == LXF_OK && h.frame >= 0 && h.frame <= frame) {
                chosen = h.start;
                chosenFrame = h.frame;
                while (h.frame < frame) {
                    if (!Seek(h.dataOffset + h.dataSize) || NextPacket(false, h) != LXF_OK)
                        break;
                    if (h.frame > frame)
                        break;
                    if (h.frame >= 0) {
                        chosen = h.start;
                        chosenFrame = h.frame;
                    }
                }
            }
            if (chosen >= 0)
                break;
            if (position < 40 || position <= floor) {
                LXF_DEMUX_ERROR("SeekAudioSample - no audio packet at or before the sample");
                return LXF_SEEK;
            }
            // As in the video search, the nearest known packet is tried once before the search
            // goes on towards the first one.
            position = std::max(position - step, position > lower ? lower : floor);
        }
    }
    LxfPacketHeader h;
    // Afterwards the stream stands behind this payload, so NextAudioPacket carries on with the
    // packet that follows.
    const int rc = ReadChosen(chosen, false, h);
    if (rc != LXF_OK) {
        LXF_DEMUX_ERROR("SeekAudioSample - reading the packet failed");
        return rc;
    }
    *size = static_cast<int>(h.dataSize);
    *data = mPayload.get();
    *firstSample = static_cast<std::int64_t>(std::floor(static_cast<double>(chosenFrame) * mRateDenominator /
                                                             std::max(1, mRateNumerator) * mSampleRate +
                                                         0.5));
    *samplesPerChannel = h.storedBits > 0 ? static_cast<int>(static_cast<std::int64_t>(h.trackSize) * 8 / h.storedBits)
                                          : 0;
    return LXF_OK;
}

// Reads the audio packet that follows the current position. The sample count comes from the size
// of one track and the stored bits: 3840 bytes at 16 bits are 1920 samples. Stored bits of 0 give
// a count of 0 instead of a division by zero.
int LxfDemuxer::NextAudioPacket(int* size, const std::uint8_t** data, int* samplesPerChannel)
{
    if (mVideo || !mHasAudio) {
        LXF_DEMUX_ERROR("NextAudioPacket - no audio");
        return LXF_NO_MEDIA;
    }
    LxfPacketHeader h;
    const int rc = NextPacket(false, h);
    if (rc != LXF_OK)
        return rc;
    if (!ReadPayload(h.dataSize))
        return LXF_READ;
    *size = static_cast<int>(h.dataSize);
    *data = mPayload.get();
    *samplesPerChannel = h.storedBits > 0 ? static_cast<int>(static_cast<std::int64_t>(h.trackSize) * 8 / h.storedBits)
                                          : 0;
    return LXF_OK;
}

}  // namespace lxfcodec
