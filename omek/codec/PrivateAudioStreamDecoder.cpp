/*
 * Pulls interleaved 32-bit audio out of private stream 2 packets in a program stream file.
 * OpenFile must come first: it scans the start of the file for streams of one common format, sizes
 * a ring buffer for each and derives the total length from the last timestamps. GetSamples then
 * reads packets through one shared file window, SaveSamples unpacks them into the rings, and
 * CopyOut interleaves the rings. One form of GetSamples carries on from the current position, the
 * other searches for a given sample first. Both change the file position and the rings, so calls
 * on one object must not overlap.
 */
#include "omek/codec/PrivateAudioStreamDecoder.h"

#include "platform/qemlog/OmekLog.h"

#include <algorithm>
#include <cstring>

#define PASD_SOURCE "vrel/omek/private_audio_stream_decoder: "
// Joins string literals at compile time, so text has to be a literal; __LINE__ gives the line of
// the caller.
#define PASD_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, PASD_SOURCE text)

namespace {

// Upper bound of the file window; smaller files get a smaller one.
constexpr std::int64_t kBufferBytes = 4194304;
// Discovery gives up here if the announced number of streams has not turned up.
constexpr std::int64_t kDiscoveryBytes = 8388608;

// Maps a header code to a sample rate; 0 means unknown, and OpenFile will not take its format from
// such a packet.
int RateOf(int index)
{
    static const int kRates[5] = {0, 32000, 44100, 48000, 96000};
    return index >= 1 && index <= 4 ? kRates[index] : 0;
}

int BitsOf(int index)
{
    static const int kBits[5] = {0, 16, 20, 24, 32};
    return index >= 1 && index <= 4 ? kBits[index] : 0;
}

// For values that are not negative: 1 and 4096 give 4096, 4097 gives 8192.
std::int64_t RoundUp4096(std::int64_t v) { return (v + 4095) / 4096 * 4096; }

}  // namespace

PrivateAudioStreamDecoder::~PrivateAudioStreamDecoder() = default;

// ---------------------------------------------------------------------------
// Byte access

bool PrivateAudioStreamDecoder::Seek(std::int64_t position)
{
    // The window covers mFill bytes from mBufferStart, with mRead as the position inside it. A
    // target within it, its end included, just moves mRead; another one empties the window and
    // leaves the reading to the next Ensure. The end of the file is not checked here.
    if (position < 0)
        return false;
    if (position >= mBufferStart && position <= mBufferStart + static_cast<std::int64_t>(mFill)) {
        mRead = static_cast<std::size_t>(position - mBufferStart);
        return true;
    }
    mBufferStart = position;
    mFill = mRead = 0;
    return true;
}

bool PrivateAudioStreamDecoder::Ensure(std::size_t bytes)
{
    // Makes the next bytes available in one piece at mRead. A false result means either the end of
    // the file or a failed read, and mReadFailed tells the two apart. The request must fit into
    // mBytes, which OpenFile makes at least 4096 bytes large.
    if (mFill - mRead >= bytes)
        return true;
    if (!mFile.IsOpen())
        return false;
    // Keep the unread bytes, fill the rest of the buffer from the file.
    const std::size_t left = mFill - mRead;
    // memmove because the two ranges may overlap. mBufferStart has to advance by the old mRead
    // before that is reset, or the window would no longer match its place in the file.
    std::memmove(mBytes.data(), mBytes.data() + mRead, left);
    mBufferStart += static_cast<std::int64_t>(mRead);
    mRead = 0;
    mFill = left;
    const std::int64_t at = mBufferStart + static_cast<std::int64_t>(mFill);
    std::size_t got = 0;
    if (mFile.ReadAt(at, mBytes.data() + mFill, mBytes.size() - mFill, &got) != 0) {
        // The bytes read ahead may lie where the disk fails; only those
        // asked for decide.
        if (mFile.ReadAt(at, mBytes.data() + mFill, std::min(bytes - left, mBytes.size() - mFill), &got) != 0) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, PASD_SOURCE "PrivateAudioStreamDecoder::Ensure - %s",
                               mFile.Failure().c_str());
            mReadFailed = true;  // not the end of the file: the caller fails
            return false;
        }
    }
    mFill += got;
    return mFill - mRead >= bytes;
}

bool PrivateAudioStreamDecoder::ReadByte(std::uint8_t& value)
{
    if (!Ensure(1))
        return false;
    value = mBytes[mRead++];
    return true;
}

bool PrivateAudioStreamDecoder::ReadBytes(std::uint8_t* out, std::size_t count)
{
    // Copies in pieces, so count may exceed the size of the window. On failure, the bytes copied
    // so far are already consumed.
    while (count > 0) {
        if (!Ensure(1))
            return false;
        const std::size_t n = std::min(count, mFill - mRead);
        std::memcpy(out, mBytes.data() + mRead, n);
        mRead += n;
        out += n;
        count -= n;
    }
    return true;
}

bool PrivateAudioStreamDecoder::Skip(std::int64_t count)
{
    if (count < 0)
        return false;
    const std::int64_t target = Tell() + count;
    // Landing exactly on the end of the file is allowed. A longer jump is refused and leaves the
    // position unchanged, which is how callers notice a truncated packet.
    if (target > mFileSize)
        return false;
    return Seek(target);
}

// ---------------------------------------------------------------------------
// Packets

bool PrivateAudioStreamDecoder::SeekStartCode(std::uint32_t code, std::int64_t limit, std::int64_t* where)
{
    // Looks for 00 00 01 xx and stops right behind it, storing the place of its first byte in
    // where. Code 0 accepts any start code. A negative limit means none; otherwise a start code
    // exactly at limit still counts.
    for (;;) {
        if (limit >= 0 && Tell() > limit)
            return false;
        if (!Ensure(4))
            return false;
        const std::uint8_t* p = mBytes.data() + mRead;
        // A third byte above 1 cannot belong to a 00 00 01 prefix, so none can begin at this byte
        // or the two after it, and three bytes are passed at once.
        if (p[2] > 1) {
            mRead += 3;
            continue;
        }
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++mRead;
            continue;
        }
        const std::uint32_t found = 0x100u | p[3];
        const std::int64_t at = Tell();
        mRead += 4;
        if (found == code || code == 0) {
            if (where)
                *where = at;
            return true;
        }
        // These packets carry a 16-bit length. Jumping over their contents saves time and keeps
        // payload bytes that look like a start code from being matched.
        if (found >= 0x1BD && found <= 0x1EF) {
            std::uint8_t length[2];
            if (!ReadBytes(length, 2)) {
                PASD_ERROR("PrivateAudioStreamDecoder::SeekStartCode - Error by getting packet size!");
                return false;
            }
            if (!Skip((length[0] << 8) | length[1]))
                return false;
        }
    }
}

bool PrivateAudioStreamDecoder::ReadHeader(Header& h, bool* audio)
{
    *audio = false;
    std::uint8_t b[3];
    // Expects the position right behind the start code. If audio comes back true, the position is
    // at the first payload byte and h.payload bytes follow. A result of true with audio false
    // means a different kind of packet, while false means a broken or cut-off header.
    if (!ReadBytes(b, 3))
        return false;
    int length = (b[0] << 8) | b[1];
    if ((b[2] >> 4) != 1) {
        // The length counts from the byte just read, hence one less.
        Skip(length - 1);  // another private stream 2 packet
        return true;
    }
    h.kind = b[2] & 0x0F;
    std::uint8_t f[2];
    if (!ReadBytes(f, 2))
        return false;
    h.rate = RateOf(f[0] >> 4);
    h.bits = BitsOf(f[0] & 0x0F);
    h.announced = f[1] >> 4;
    h.stream = f[1] & 0x0F;
    int stuffing = 0;
    std::uint8_t t[5];
    for (;;) {
        if (!ReadByte(t[0]))
            return false;
        if (t[0] != 0xFF)
            break;
        // Bounds the run of 0xFF bytes by the packet length, so damaged data cannot keep this loop
        // going through the file.
        if (++stuffing > length)
            return false;
    }
    if ((t[0] >> 4) != 2 || !ReadBytes(t + 1, 4))
        return false;
    // Joins 3 + 8 + 7 + 8 + 7 bits to a 33-bit time in units of 1/90000 second, leaving out the
    // marker bits. The bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second.
    h.pts = (static_cast<std::uint64_t>((t[0] >> 1) & 7) << 30) | (static_cast<std::uint64_t>(t[1]) << 22) |
            (static_cast<std::uint64_t>(t[2] >> 1) << 15) | (static_cast<std::uint64_t>(t[3]) << 7) |
            (static_cast<std::uint64_t>(t[4]) >> 1);
    // The header must lie inside the packet.
    h.payload = length - 3 - stuffing - 5;
    // Three bytes precede the stuffing and five hold the timestamp: a length of 1928 without
    // stuffing leaves 1920 bytes of samples.
    if (h.payload < 0)
        return false;
    *audio = true;
    return true;
}

bool PrivateAudioStreamDecoder::NextPacket(Header& h, int stream, std::int64_t limit)
{
    // Delivers the next audio packet in the format chosen by OpenFile; a negative stream accepts
    // every stream number. The position is then at the payload, which the caller must read or skip
    // before calling again. False can mean the limit, the end of the file or a read error.
    for (;;) {
        std::int64_t at = 0;
        if (!SeekStartCode(0x1BF, limit, &at))
            return false;
        bool audio = false;
        if (!ReadHeader(h, &audio)) {
            if (!Seek(at + 4))  // a broken packet: look on behind its start code
                return false;
            continue;
        }
        if (!audio)
            continue;
        if (h.bits != mBits || h.rate != mRate || (stream >= 0 && h.stream != stream)) {
            if (!Skip(h.payload))
                return false;
            continue;
        }
        h.position = at;
        return true;
    }
}

std::uint64_t PrivateAudioStreamDecoder::SamplePosition(std::uint64_t pts, std::uint64_t first) const
{
    // A packet stamped before the stream's first one counts from 0; the
    // difference never wraps round.
    if (pts <= first)
        return 0;
    // Converts 90 kHz ticks to samples, rounded to the nearest. A difference of 3003 at 48000 Hz
    // is 1601.6 and gives 1602. The 33-bit time multiplied by a rate of at most 96000 fits easily
    // into 64 bits.
    return ((pts - first) * static_cast<std::uint64_t>(mRate) + 45000) / 90000;
}

bool PrivateAudioStreamDecoder::SaveSamples(std::uint64_t packet, std::uint64_t wanted, const Header& h, Stream& s)
{
    // Number of stereo pairs, payload * 8 / (2 * mBits): 1920 bytes at 24 bits hold 320 pairs.
    const int k = h.payload * 4 / mBits;
    mPayload.resize(static_cast<std::size_t>(h.payload));
    // The payload is read even if no sample of it is kept, so that the position ends up behind the
    // packet.
    if (!ReadBytes(mPayload.data(), mPayload.size()))
        return false;
    if (k <= 0 || packet + static_cast<std::uint64_t>(k) - 1 < wanted)
        return true;
    // Cuts off the pairs before the wanted one. With packet 1000, k 320 and wanted 1100, 100 are
    // dropped and 220 kept.
    const int drop = wanted > packet ? static_cast<int>(wanted - packet) : 0;
    const int free = mRingWords / 2 - s.count;
    if (k - drop > free) {
        PASD_ERROR("PrivateAudioStreamDecoder::SaveSamples - Buffer overflow!");
        return false;
    }
    std::size_t bit = 0;
    // Takes one sample, highest bit first, and aligns it to the top of 32 bits, so 16-bit 0x1234
    // becomes 0x12340000 and every depth shares one scale.
    auto take = [&]() {
        std::uint32_t v = 0;
        for (int i = 0; i < mBits; ++i, ++bit)
            v = (v << 1) | ((mPayload[bit >> 3] >> (7 - (bit & 7))) & 1u);
        return v << (32 - mBits);
    };
    for (int i = 0; i < k; ++i) {
        // Dropped pairs must be taken as well, because take moves the bit position on.
        const std::uint32_t left = take(), right = take();
        if (i < drop)
            continue;
        mSampleBuffer[static_cast<std::size_t>(s.start + s.write)] = static_cast<std::int32_t>(left);
        mSampleBuffer[static_cast<std::size_t>(s.start + s.write + 1)] = static_cast<std::int32_t>(right);
        // Counts words, two per pair. mRingWords is even, so a pair is never split at the wrap.
        s.write = (s.write + 2) % mRingWords;
        ++s.count;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening

bool PrivateAudioStreamDecoder::OpenFile(const std::string& path)
{
    mFile.Close();
    mFileSize = 0;
    if (mFile.Open(path, qemos::BufferedFile::ReadOnly) != 0 || mFile.Size(&mFileSize) != 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, PASD_SOURCE "%s (%s)",
                           "PrivateAudioStreamDecoder::OpenFile - Failed to open media file", mFile.Failure().c_str());
        mFile.Close();
        return false;
    }
    // 4 MiB, or less for a file that is smaller.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(kBufferBytes, std::max<std::int64_t>(mFileSize + 8, 4096)));
    if (mBytes.size() < want) {
        try {
            mBytes.resize(want);
        } catch (...) {
            PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Failed to allocate memory for mpBytes");
            return false;
        }
    }
    mBufferStart = 0;
    mFill = mRead = 0;
    mReadFailed = false;
    // Also rejects an empty file, which has no first byte.
    if (!Ensure(1)) {
        PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Failed to read data from media file");
        return false;
    }

    // Discovery.
    struct Slot {
        // Indexed by the four-bit stream number, so 16 entries cover every value.
        bool present = false;
        int kind = 0;
        std::uint64_t firstPts = 0;
    } slots[16];
    mFirstPacket = -1;
    mMainStream = -1;
    mRate = mBits = mSamplesPerPacket = 0;
    mStreamCount = 0;
    mTotalSamples = 0;
    mStreams.clear();
    int announced = 0, found = 0;
    while (Tell() < kDiscoveryBytes) {
        std::int64_t at = 0;
        if (!SeekStartCode(0, -1, &at))
            break;
        // SeekStartCode leaves mRead just behind the code, whose last byte is therefore still in
        // the window.
        const std::uint32_t code = 0x100u | mBytes[mRead - 1];
        if (code == 0x1BF) {
            Header h;
            bool audio = false;
            // Stricter than NextPacket: a broken header during discovery fails the opening instead
            // of being passed over.
            if (!ReadHeader(h, &audio)) {
                PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Error by parsering private audio stream!");
                return false;
            }
            if (!audio)
                continue;
            if (announced == 0)
                announced = h.announced;
            // The first packet with a known rate, a known depth and an announced stream count
            // fixes the format and becomes the main stream. Streams in another format are ignored
            // from then on.
            if (mFirstPacket < 0 && h.announced != 0 && h.bits != 0 && h.rate != 0) {
                mFirstPacket = at;
                mMainStream = h.stream;
                mRate = h.rate;
                mBits = h.bits;
                mFirstPts = h.pts;
                mSamplesPerPacket = h.payload * 4 / h.bits;
            }
            if (mFirstPacket >= 0 && h.bits == mBits && h.rate == mRate && !slots[h.stream].present) {
                slots[h.stream].present = true;
                slots[h.stream].kind = h.kind;
                slots[h.stream].firstPts = h.pts;
                ++found;
            }
            if (!Skip(h.payload))
                break;
            if (announced > 0 && found >= announced)
                break;
        } else if (code >= 0x1BD && code <= 0x1EF) {
            std::uint8_t length[2];
            if (!ReadBytes(length, 2)) {
                PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Error by getting packet size!");
                return false;
            }
            if (!Skip((length[0] << 8) | length[1]))
                break;
        }
    }
    // Checked before the result is used, since the loop ends in the same way at the end of the
    // file and on a disk error.
    if (mReadFailed) {
        PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Failed to read data from media file");
        return false;
    }
    // Opening succeeds without streams; GetSamples then returns true and leaves out untouched.
    if (found == 0)
        return true;  // nothing to deliver
    if (mRate <= 0 || mBits <= 0 || mSamplesPerPacket <= 0) {
        PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Invalid parameters for private audio streams");
        return false;
    }
    // At least three seconds, as whole packets: 48000 Hz with 320 pairs per packet gives 451
    // packets, or 144320 pairs. The ring size is twice that, as a pair takes two words.
    const std::int64_t threeSeconds =
        static_cast<std::int64_t>(mSamplesPerPacket) * (static_cast<std::int64_t>(mRate) * 3 / mSamplesPerPacket + 1);
    mRingWords = static_cast<int>(2 * std::max<std::int64_t>(24000, threeSeconds));
    try {
        mSampleBuffer.assign(static_cast<std::size_t>(mRingWords) * static_cast<std::size_t>(found), 0);
    } catch (...) {
        PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Failed to allocate memory for mpSampleBuffer");
        return false;
    }
    mAudioKind = KindNone;
    int o = 0;
    for (int n = 0; n < 16; ++n) {
        if (!slots[n].present)
            continue;
        Stream s;
        s.kind = slots[n].kind;
        s.firstPts = slots[n].firstPts;
        // Streams present are numbered without gaps in the order of their stream numbers: streams
        // 0 and 3 use channels 0-1 and 2-3. Their rings lie one after the other in mSampleBuffer.
        s.channelOffset = 2 * o;
        s.start = o * mRingWords;
        mStreams[n] = s;
        const bool pcm = s.kind == 1;
        if (pcm)
            mAudioKind = (mAudioKind == KindPassThrough || mAudioKind == KindBoth) ? KindBoth : KindPcm;
        else
            mAudioKind = (mAudioKind == KindPcm || mAudioKind == KindBoth) ? KindBoth : KindPassThrough;
        ++o;
    }
    mStreamCount = o;
    if (!ComputeTotal()) {
        PASD_ERROR("PrivateAudioStreamDecoder::OpenFile - Error by getting the total sample number");
        return false;
    }
    mFill = mRead = 0;
    mBufferStart = 0;
    // Leaves the reader at the first packet, where GetSamples without a start position begins.
    return Seek(mFirstPacket);
}

bool PrivateAudioStreamDecoder::ComputeTotal()
{
    // Searches backwards from the end in chunks until a main stream packet turns up, then reads on
    // to the end for the highest timestamp. A chunk is at least 262144 bytes per stream, or one
    // packet if that is larger.
    const std::int64_t perStream =
        RoundUp4096(std::max<std::int64_t>(static_cast<std::int64_t>(mBits) * mSamplesPerPacket / 4 + 8, 262144));
    const std::int64_t chunk = perStream * mStreamCount;
    // Picks a multiple of chunk at least one chunk before the end: 1000000 bytes with a chunk of
    // 262144 start at 524288. Files shorter than two chunks are read from the first packet.
    std::int64_t start = mFileSize >= 2 * chunk ? (mFileSize - chunk) / chunk * chunk : mFirstPacket;
    std::int64_t limit = -1;
    Header h;
    for (;;) {
        start = std::max(start, mFirstPacket);
        Seek(start);
        if (NextPacket(h, mMainStream, limit))
            break;
        if (start <= mFirstPacket)
            return false;
        // Everything from the old start on has been searched already, so the next round may stop
        // there.
        limit = start;
        start -= chunk;
    }
    std::uint64_t last = h.pts;
    if (!Skip(h.payload))
        return false;
    while (NextPacket(h, mMainStream, -1)) {
        last = std::max(last, h.pts);
        if (!Skip(h.payload))
            break;
    }
    // The last packet is counted with the size of the first. The sum must fit into an int,
    // otherwise opening fails.
    const std::uint64_t total = SamplePosition(last, mFirstPts) + static_cast<std::uint64_t>(mSamplesPerPacket);
    if (total > 0x7FFFFFFF)
        return false;
    mTotalSamples = static_cast<int>(total);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

void PrivateAudioStreamDecoder::CopyOut(int count, std::int32_t* out)
{
    const int channels = 2 * mStreamCount;
    // Clears all frames first, so a stream that runs out early is silent for the rest.
    std::memset(out, 0, static_cast<std::size_t>(count) * channels * 4);
    for (auto& entry : mStreams) {
        Stream& s = entry.second;
        const int n = std::min(count, s.count);
        for (int i = 0; i < n; ++i) {
            // A frame holds one pair per stream. With two streams, frame i starts at word 4 * i
            // and the second stream writes words 2 and 3 of it. Pairs beyond count stay in the
            // ring for the next call.
            std::int32_t* frame = out + static_cast<std::size_t>(i) * channels + s.channelOffset;
            frame[0] = mSampleBuffer[static_cast<std::size_t>(s.start + s.read)];
            frame[1] = mSampleBuffer[static_cast<std::size_t>(s.start + s.read + 1)];
            s.read = (s.read + 2) % mRingWords;
        }
        s.count -= n;
    }
}

bool PrivateAudioStreamDecoder::GetSamples(int count, std::int32_t* out)
{
    if (!out || count < 0) {
        PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - invalid parameters");
        return false;
    }
    if (mStreamCount == 0)
        return true;
    if (count > mRingWords / 2) {
        PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - more samples than a ring holds");
        return false;
    }
    // True while some ring holds fewer pairs than asked for. Streams that are further ahead keep
    // filling meanwhile, which is what the spare room in the rings is for.
    auto marked = [&] {
        for (const auto& e : mStreams)
            if (e.second.count < count)
                return true;
        return false;
    };
    Header h;
    mReadFailed = false;
    while (marked() && NextPacket(h, -1, -1)) {
        auto it = mStreams.find(h.stream);
        if (it == mStreams.end()) {
            Skip(h.payload);
            continue;
        }
        // With 0 as the wanted sample nothing is dropped, so packets are joined in file order and
        // gaps between timestamps are not filled.
        if (!SaveSamples(SamplePosition(h.pts, it->second.firstPts), 0, h, it->second)) {
            PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - Failed to save audio samples!");
            return false;
        }
    }
    // Zeros stand only for samples past the end of the file, never for
    // bytes that could not be read.
    if (mReadFailed) {
        PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - reading the stream file failed");
        return false;
    }
    CopyOut(count, out);
    return true;
}

bool PrivateAudioStreamDecoder::GetSamples(std::int64_t wanted, int count, std::int32_t* out)
{
    if (!out || count < 0 || wanted < 0) {
        PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - invalid parameters");
        return false;
    }
    if (mStreamCount == 0)
        return true;
    if (count > mRingWords / 2) {
        PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - more samples than a ring holds");
        return false;
    }
    // Old pairs belong to another position and must go before the search. Afterwards rings and
    // file position match again, so the form without a start position can carry on from here.
    for (auto& e : mStreams) {
        e.second.count = 0;
        e.second.read = e.second.write = 0;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(wanted);
    const std::int64_t total = std::max(1, mTotalSamples);
    std::int64_t step = 262144;
    // Average number of file bytes per packet duration, times the number of streams. For 900000000
    // bytes, 4800000 samples, 320 per packet and two streams this is 120000, rounded up to 122880.
    if (mFileSize >= total)
        step = RoundUp4096(static_cast<std::int64_t>(mSamplesPerPacket) * mStreamCount * mFileSize / total);
    step = std::max<std::int64_t>(step, 4096);
    // Assumes an even data rate to guess where the sample lies. long double keeps the product from
    // overflowing 64-bit integers.
    const std::int64_t estimate = static_cast<std::int64_t>(
        static_cast<long double>(mFileSize) * static_cast<long double>(wanted) / static_cast<long double>(total));
    std::int64_t start = estimate < 2 * step ? mFirstPacket : (estimate - step) / step * step;
    const Stream& main = mStreams[mMainStream];
    Header h;
    mReadFailed = false;
    for (;;) {
        start = std::max(start, mFirstPacket);
        Seek(start);
        // The guess is good once the first main stream packet behind start begins at or before the
        // wanted sample; otherwise start moves back one step at a time, down to the first packet.
        if (NextPacket(h, mMainStream, -1) && SamplePosition(h.pts, main.firstPts) <= w)
            break;
        if (start <= mFirstPacket) {
            PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - no packet before the wanted sample");
            return false;
        }
        start -= step;
    }
    // Read every stream from one step before: packets of the other streams
    // that hold the wanted sample may lie before the main stream's packet.
    Seek(std::max(mFirstPacket, start - step));
    auto marked = [&] {
        for (const auto& e : mStreams)
            if (e.second.count < count)
                return true;
        return false;
    };
    while (marked() && NextPacket(h, -1, -1)) {
        auto it = mStreams.find(h.stream);
        if (it == mStreams.end()) {
            Skip(h.payload);
            continue;
        }
        // Passing w makes SaveSamples discard everything before the wanted sample, so the rings
        // start there even though reading began earlier.
        if (!SaveSamples(SamplePosition(h.pts, it->second.firstPts), w, h, it->second)) {
            PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - Failed to save audio samples!");
            return false;
        }
    }
    if (mReadFailed) {
        PASD_ERROR("PrivateAudioStreamDecoder::GetSamples - reading the stream file failed");
        return false;
    }
    CopyOut(count, out);
    return true;
}
