// The R3D decoder kit layer: the clip object, the RED1 source and decoding
// through the installed frame decoder.
#include "platform/sdk/r3d/R3DSDK.h"

#include "platform/os/BufferedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace R3DSDK {

namespace {

// Null means LoadFrom falls back to OpenRed1. The pointer is read at each load, so a new factory
// affects later loads and not a clip that is already open.
std::atomic<SourceFactory> gFactory{nullptr};
// Read once per DecodeFrame call. While it is null, a job that passes the other checks ends in
// DSInvalidPixelType.
std::atomic<FrameDecoder> gDecoder{nullptr};

std::uint32_t Be32(const unsigned char* p)
{
    // The bytes are widened before the shift because an unsigned char promotes to int, and a first
    // byte of 0x80 or more shifted by 24 would not fit there.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t Be16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// RED1 files: a "RED1" header atom, "REDV" frame atoms with a "jp2c"
// sub-atom, "REDA" audio atoms, and the frame tables behind a "REOB"/"REOF"
// atom at the end (else every atom is walked for the frames).
//
// The header holds the time scale (ticks per second) at 12, the frame rate
// as a 16-bit ratio at 62 and the audio channel count at 66. A REDV atom
// holds its time stamp in ticks at 8. A REDA atom holds its time stamp at 8,
// the sample rate at 12, the sample count at 16, and from 32 on big-endian
// 32-bit samples with all channels interleaved.
class Red1Source : public ClipSource {
public:
    // Fills the object in a fixed order: header fields, frame list, audio chunks, then the values
    // derived from them. Walk relies on mLength and mChannels being set already, and the metadata
    // relies on the sample rate that Walk finds. The object is meant for one Open, since Walk
    // appends to mAudio and mAudioSamples without clearing them.
    LoadStatus Open(const char* path)
    {
        const int error = path ? mFile.Open(path, qemos::BufferedFile::ReadOnly) : ENOENT;
        if (error != 0)
            return error == ENOENT ? LSClipNotFound : LSClipCouldNotOpen;
        if (mFile.Size(&mLength) != 0)
            return LSClipCouldNotOpen;
        unsigned char h[324] = {};
        // 68 bytes reach just past the channel count at 66, so the fixed fields read below are
        // present. A file shorter than the buffer is read as far as it goes, and the rest of h
        // stays zero.
        if (mLength < 68 || !ReadAt(0, h, static_cast<std::size_t>(std::min<std::int64_t>(mLength, sizeof h))) ||
            std::memcmp(h + 4, "RED1", 4) != 0 || Be32(h) < 68)
            return LSClipNotR3D;
        const std::uint32_t headerSize = Be32(h);
        mTimescale = Be32(h + 12);
        mChannels = h[66];
        mWidth = Be32(h + 52);
        mHeight = Be32(h + 56);
        // A zero denominator leaves mRate at 0, which StampTimecode treats as having no rate. As
        // an example, 24000 over 1001 gives about 23.976.
        if (Be16(h + 64) != 0)
            mRate = static_cast<double>(Be16(h + 62)) / Be16(h + 64);
        std::string name;
        // The name starts at 67 and ends at a zero byte, a dot, the header's end or the end of h,
        // whichever comes first. "A001.x" therefore gives "A001".
        if (headerSize >= 67 + 8)
            for (std::size_t i = 67; i < std::min<std::size_t>(headerSize, sizeof h) && h[i] && h[i] != '.'; ++i)
                name += static_cast<char>(h[i]);
        // The index is tried first because it gives the frames without visiting every atom. Walk
        // still runs after a good index, as the index does not list the audio chunks; with an
        // index and no audio channels it returns at once.
        const bool indexed = ReadIndex();
        Walk(headerSize, !indexed);
        if (mFrames.empty())
            return LSClipWithoutVideo;
        // When the header's size is zero or above 131072 in either direction, the size comes from
        // the first frame's atom, which stores height at 68 and width at 72, both halved. A stored
        // 1152 and 2048 become 2304 high and 4096 wide. This needs mFrames to be non-empty, which
        // the check above ensures.
        if (mWidth == 0 || mHeight == 0 || mWidth > 0x20000 || mHeight > 0x20000) {
            unsigned char v[80];
            if (!ReadAt(mFrames[0].first, v, sizeof v))
                return LSClipNotR3D;
            mHeight = 2 * Be32(v + 68);
            mWidth = 2 * Be32(v + 72);
            if (mWidth == 0 || mHeight == 0 || mWidth > 0x20000 || mHeight > 0x20000)
                return LSClipNotR3D;
        }
        // A header may announce channels while no usable REDA atom exists. Clearing the count
        // makes Audio refuse requests and keeps the metadata below consistent with a silent clip.
        // It has to follow Walk, which uses the announced count to look for audio.
        if (mAudioSamples == 0)
            mChannels = 0;
        // One bit per channel from bit 0 up: 4 channels give 0xF. The count is a byte and can
        // reach 255, so 32 and above are capped at 32 set bits instead of shifting past the width
        // of the integer.
        const std::int64_t mask = mChannels >= 32 ? 0xFFFFFFFF : (std::int64_t{1} << mChannels) - 1;
        mMetadata = {
            {"reel_id", MetadataTypeString, 0, name.substr(0, 31), 0},
            {"channel_mask", MetadataTypeInt, mask, {}, 0},
            {"samplerate", MetadataTypeInt, mChannels ? mSampleRate : 0, {}, 0},
            {"sample_size", MetadataTypeInt, mChannels ? 32 : 0, {}, 0},
        };
        return LSClipLoaded;
    }

    std::size_t VideoFrameCount() override { return mFrames.size(); }
    double VideoAudioFramerate() override { return mRate; }
    // Matches CompressedFrame, which refuses any track but 0.
    std::size_t VideoTrackCount() override { return 1; }
    std::size_t Width() override { return mWidth; }
    std::size_t Height() override { return mHeight; }
    std::uint64_t AudioSampleCount() override { return mAudioSamples; }
    // The list is built at the end of Open and not changed afterwards, so references into it hold
    // for as long as the source lives.
    const std::vector<MetadataItem>& Metadata() override { return mMetadata; }
    // RED1 files store no time-of-day timecode: the default and the edge
    // timecode are the frame's time stamp counted in frames at the clip's
    // rate, the absolute timecode is absent.
    std::string Timecode(std::size_t frame) override { return StampTimecode(frame); }
    std::string AbsoluteTimecode(std::size_t) override { return {}; }
    std::string EdgeTimecode(std::size_t frame) override { return StampTimecode(frame); }
    void DefaultImageProcessingSettings(ImageProcessingSettings& settings) override
    {
        settings = ImageProcessingSettings();
    }

    // Reads the whole REDV atom into memory, searches its sub-atoms for "jp2c" and returns that
    // sub-atom's payload without its 8-byte header.
    DecodeStatus CompressedFrame(std::size_t track, std::size_t frame, std::vector<unsigned char>& out) override
    {
        if (track != 0 || frame >= mFrames.size())
            return DSRequestOutOfRange;
        const auto [position, size] = mFrames[frame];
        // 28 bytes are the 20 that precede the sub-atoms plus one sub-atom header. The range is
        // checked here because neither the index entries nor the walked REDV atoms were compared
        // with the file's length when they were collected.
        if (size < 28 || position + size > mLength)
            return DSDecodeFailed;
        std::vector<unsigned char> atom;
        try {
            // The size comes from the file and can approach 4 GiB, so a failed allocation is
            // reported as a status.
            atom.resize(size);
        } catch (const std::bad_alloc&) {
            return DSOutOfMemory;
        }
        if (!ReadAt(position, atom.data(), atom.size()))
            return DSCannotReadFromFile;
        for (std::size_t at = 20; at + 8 <= atom.size();) {
            const std::uint32_t sub = Be32(&atom[at]);
            if (std::memcmp(&atom[at + 4], "jp2c", 4) == 0) {
                // A "jp2c" size below 8 or beyond the atom is replaced by the atom's end. In an
                // atom of 1020 bytes, a sub-atom at 20 with size 1000 or size 0 gives the same
                // payload, bytes 28 to 1020.
                const std::size_t end = sub >= 8 && at + sub <= atom.size() ? at + sub : atom.size();
                out.assign(atom.begin() + static_cast<long>(at + 8), atom.begin() + static_cast<long>(end));
                return DSDecodeOK;
            }
            // A size smaller than the sub-atom's own header cannot lead to a next one, and a size
            // of 0 would loop forever.
            if (sub < 8)
                break;
            at += sub;
        }
        return DSDecodeFailed;
    }

    // Copies the stored bytes as they are, so the samples stay big-endian. A request that runs
    // past the clip's end is shortened, but a buffer too small for the shortened request is an
    // error.
    DecodeStatus Audio(std::uint64_t first, std::size_t* count, void* buffer, std::size_t size) override
    {
        // The request is saved before *count is cleared, so every failure below reports zero
        // frames delivered.
        const std::size_t wanted = count ? *count : 0;
        if (count)
            *count = 0;
        if (!count || !buffer)
            return DSOutputBufferInvalid;
        if (mChannels == 0 || first >= mAudioSamples)
            return DSRequestOutOfRange;
        const std::size_t frameBytes = 4u * mChannels;
        const std::uint64_t n = std::min<std::uint64_t>(wanted, mAudioSamples - first);
        // Dividing the buffer size avoids multiplying n by the frame size, which could overflow
        // for a huge request.
        if (n > size / frameBytes)
            return DSOutputBufferTooSmall;
        // The chunk that holds the first sample, then on through the chunks.
        auto chunk = std::upper_bound(mAudio.begin(), mAudio.end(), first,
                                      [](std::uint64_t f, const AudioChunk& c) { return f < c.first; });
        // upper_bound finds the first chunk that starts after the wanted sample, so the one before
        // it holds the sample. Stepping back is valid because the first chunk starts at 0 and the
        // range check above guarantees that a chunk exists.
        --chunk;
        auto* out = static_cast<unsigned char*>(buffer);
        // With chunks of 1000 samples, first 1500 and n 1000, the second chunk gives 500 samples
        // from offset 500 and the third gives 500 from offset 0. The loop cannot run off the list,
        // as n was limited to the samples the chunks hold together.
        for (std::uint64_t done = 0; done < n; ++chunk) {
            const std::uint64_t at = first + done - chunk->first;
            const std::uint64_t take = std::min<std::uint64_t>(chunk->samples - at, n - done);
            if (!ReadAt(chunk->position + static_cast<std::int64_t>(at * frameBytes), out + done * frameBytes,
                        static_cast<std::size_t>(take * frameBytes)))
                return DSCannotReadFromFile;
            done += take;
        }
        *count = static_cast<std::size_t>(n);
        return DSDecodeOK;
    }

private:
    // A short read counts as a failure, so callers do not parse a partly filled buffer.
    bool ReadAt(std::int64_t position, unsigned char* out, std::size_t size)
    {
        // Exactly the bytes asked for, through the media I/O layer.
        std::size_t got = 0;
        return mFile.ReadAt(position, out, size, &got) == 0 && got == size;
    }

    // Looks for the closing atom in the last 8192 bytes and loads the two tables it points to. On
    // false mFrames has not been touched and Open has Walk collect the frames. On true the list
    // may still be empty, which Open reports as a clip without video.
    bool ReadIndex()
    {
        const std::int64_t start = std::max<std::int64_t>(0, mLength - 8192);
        std::vector<unsigned char> w(static_cast<std::size_t>(mLength - start));
        if (w.size() < 56 || !ReadAt(start, w.data(), w.size()))
            return false;
        // Searches backwards byte by byte, so the match nearest the file's end wins. It starts 56
        // bytes before the end, the smallest atom accepted, which keeps the field reads inside w.
        for (std::int64_t c = static_cast<std::int64_t>(w.size()) - 56; c >= 0; --c) {
            const unsigned char* a = &w[static_cast<std::size_t>(c)];
            if (std::memcmp(a + 4, "REOB", 4) != 0 && std::memcmp(a + 4, "REOF", 4) != 0)
                continue;
            // The marker letters may also turn up inside other data; a candidate whose size is too
            // small or reaches past the file's end is passed over.
            if (Be32(a) < 56 || start + c + Be32(a) > mLength)
                continue;
            const std::int64_t positions = Be32(a + 8), sizes = Be32(a + 12);
            // Read as signed, so a count with its top bit set turns negative and is rejected
            // below.
            const std::int64_t count = static_cast<std::int32_t>(Be32(a + 24));
            // Both tables have 8 leading bytes followed by a 32-bit entry per frame; 100 frames
            // take 408 bytes. The sum is done in 64 bits and cannot wrap.
            const std::int64_t bytes = 4 * count + 8;
            if (count < 0 || positions + bytes > mLength || sizes + bytes > mLength)
                return false;
            std::vector<unsigned char> p(static_cast<std::size_t>(bytes)), s(static_cast<std::size_t>(bytes));
            if (!ReadAt(positions, p.data(), p.size()) || !ReadAt(sizes, s.data(), s.size()))
                return false;
            for (std::int64_t i = 0; i < count; ++i)
                mFrames.emplace_back(Be32(&p[static_cast<std::size_t>(8 + 4 * i)]),
                                     Be32(&s[static_cast<std::size_t>(8 + 4 * i)]));
            return true;
        }
        return false;
    }

    // Walks the atoms from position: collects the REDV frames when frames
    // is set and, when the header announces audio, the REDA chunks.
    void Walk(std::int64_t position, bool frames)
    {
        // Nothing to collect: the index gave the frames and the header announces no audio.
        if (!frames && mChannels == 0)
            return;
        if (frames)
            mFrames.clear();
        const std::uint64_t frameBytes = 4u * mChannels;
        unsigned char a[32];
        while (position + 8 <= mLength && ReadAt(position, a, 8)) {
            const std::uint32_t size = Be32(a);
            // Sizes include the 8-byte atom header. A smaller value means the data are no longer
            // atoms, and a size of 0 would never advance.
            if (size < 8)
                break;
            if (frames && std::memcmp(a + 4, "REDV", 4) == 0)
                mFrames.emplace_back(position, size);
            // Unlike a frame, an audio chunk is taken only when it lies wholly inside the file,
            // since Audio trusts the recorded ranges.
            if (mChannels && std::memcmp(a + 4, "REDA", 4) == 0 && size >= 32 && position + size <= mLength &&
                ReadAt(position, a, 32)) {
                const std::uint32_t rate = Be32(a + 12);
                // The count is derived from the atom's size, not from its stored sample count.
                // With 4 channels an atom of 16032 bytes holds 16000 / 16 = 1000 samples, and a
                // trailing partial one is dropped.
                const std::uint64_t samples = (size - 32) / frameBytes;
                if (rate != 0 && samples != 0) {
                    // The first usable chunk sets the rate for the whole clip; later chunks are
                    // not compared with it.
                    if (mSampleRate == 0)
                        mSampleRate = rate;
                    // Each chunk starts at the running total, so the list is sorted by first and
                    // has no gaps. The binary search and the chunk steps in Audio depend on this.
                    mAudio.push_back({position + 32, mAudioSamples, samples});
                    mAudioSamples += samples;
                }
            }
            position += size;
        }
    }

    // The frame's time stamp as "HH:MM:SS:FF" at the clip's rate (frames
    // counted at the rate rounded to whole frames); empty without a rate,
    // a time scale or a readable stamp.
    std::string StampTimecode(std::size_t frame)
    {
        const long fps = std::lround(mRate);
        unsigned char stamp[4];
        // Twelve bytes is the least an atom needs to hold the stamp at 8 to 11. The rate test also
        // protects the divisions by fps below.
        if (frame >= mFrames.size() || mTimescale == 0 || fps <= 0 || mFrames[frame].second < 12 ||
            !ReadAt(mFrames[frame].first + 8, stamp, sizeof stamp))
            return {};
        // At 24 frames per second and a time scale of 1000, a stamp of 3661500 is frame 87876.
        // Divided by 24 that is 3661 seconds and 12 frames, or "01:01:01:12".
        const std::uint64_t count =
            static_cast<std::uint64_t>(std::llround(static_cast<double>(Be32(stamp)) * mRate / mTimescale));
        const std::uint64_t seconds = count / static_cast<std::uint64_t>(fps);
        char text[32];
        // Hours wrap at 24. A fractional rate such as 23.976 counts 24 frames to a second with
        // none dropped, so the text drifts slowly from real time.
        std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 24),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                      static_cast<unsigned>(count % static_cast<std::uint64_t>(fps)));
        return text;
    }

    struct AudioChunk {
        std::int64_t position;  // of the first sample
        std::uint64_t first;    // the chunk's first sample frame in the clip
        std::uint64_t samples;
    };

    qemos::BufferedFile mFile;
    std::int64_t mLength = 0;
    std::uint32_t mWidth = 0, mHeight = 0;
    double mRate = 0;
    std::uint32_t mTimescale = 0, mSampleRate = 0;
    unsigned mChannels = 0;
    // Serves as the running total during Walk and as the clip's length afterwards.
    std::uint64_t mAudioSamples = 0;
    std::vector<AudioChunk> mAudio;
    std::vector<std::pair<std::int64_t, std::int64_t>> mFrames;  // position, size
    std::vector<MetadataItem> mMetadata;
};

}  // namespace

void SetSourceFactory(SourceFactory factory)
{
    gFactory = factory;
}

void SetFrameDecoder(FrameDecoder decoder)
{
    gDecoder = decoder;
}

// Sets *status on every path, so status must not be null. When Open fails, the partly filled
// source is destroyed on return.
std::unique_ptr<ClipSource> OpenRed1(const char* path, LoadStatus* status)
{
    std::unique_ptr<Red1Source> source(new (std::nothrow) Red1Source);
    if (!source) {
        *status = LSClipOutOfMemory;
        return nullptr;
    }
    *status = source->Open(path);
    if (*status != LSClipLoaded)
        return nullptr;
    return source;
}

// Doubles as the validity check for a mode, since a caller may cast any 32-bit number to the enum;
// DecodeFrame turns the 0 into DSInvalidParameter.
int DecodeModeDivisor(VideoDecodeMode mode)
{
    switch (mode) {
    case DECODE_FULL_RES_PREMIUM: return 1;
    case DECODE_HALF_RES_PREMIUM:
    case DECODE_HALF_RES_GOOD: return 2;
    case DECODE_QUARTER_RES_GOOD: return 4;
    case DECODE_EIGHT_RES_GOOD: return 8;
    }
    return 0;
}

// Checks the job before it touches the file, then decodes the frame at full size into a temporary
// buffer and averages it down. Even an eighth-size decode therefore needs W * H * 8 bytes of
// working memory.
DecodeStatus ClipSource::DecodeFrame(std::size_t track, std::size_t frame, const VideoDecodeJob& job)
{
    if (job.PixelType != PixelType_16Bit_RGB_Interleaved)
        return DSInvalidPixelType;
    const int divisor = DecodeModeDivisor(job.Mode);
    if (divisor == 0)
        return DSInvalidParameter;
    if (!job.OutputBuffer)
        return DSOutputBufferInvalid;
    const std::size_t W = Width(), H = Height();
    const std::size_t w = W / divisor, h = H / divisor;
    // A pixel takes 6 bytes, and rows may be longer than their pixels. A 4096 x 2304 frame at
    // quarter size gives 1024 x 576, so BytesPerRow must be at least 6144. The buffer must hold
    // the last row at its full length too.
    if (w == 0 || h == 0 || job.BytesPerRow < 6 * w || job.OutputBufferSize < job.BytesPerRow * h)
        return DSOutputBufferTooSmall;
    // Copied to a local so that the null test and the call use the same pointer.
    const FrameDecoder decoder = gDecoder;
    if (!decoder)
        return DSInvalidPixelType;
    std::vector<unsigned char> compressed;
    const DecodeStatus status = CompressedFrame(track, frame, compressed);
    if (status != DSDecodeOK)
        return status;
    const std::size_t full = W * H * 8;
    // The decoder takes its sizes as int, so anything larger is refused before the casts below.
    if (full > 0x7FFFFFFF || compressed.size() > 0x7FFFFFFF)
        return DSInvalidParameter;
    std::vector<std::uint16_t> rgba;
    try {
        rgba.resize(W * H * 4);
    } catch (const std::bad_alloc&) {
        return DSOutOfMemory;
    }
    if (!decoder(reinterpret_cast<char*>(rgba.data()), static_cast<int>(full),
                 reinterpret_cast<const char*>(compressed.data()), static_cast<int>(compressed.size()),
                 static_cast<int>(W), static_cast<int>(H)))
        return DSDecodeFailed;
    // Each output pixel is the mean of its divisor x divisor block.
    const std::size_t n = static_cast<std::size_t>(divisor) * divisor;
    // w and h were rounded down, so each block lies inside the frame; columns and rows left over
    // at the right and bottom edges are not used.
    for (std::size_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(static_cast<char*>(job.OutputBuffer) + y * job.BytesPerRow);
        for (std::size_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                for (int dy = 0; dy < divisor; ++dy)
                    for (int dx = 0; dx < divisor; ++dx)
                        sum += rgba[((y * divisor + dy) * W + x * divisor + dx) * 4 + c];
                // Adding n / 2 rounds to the nearest value. For 10, 11, 11, 11 the sum is 43, and
                // (43 + 2) / 4 gives 11 where plain division would give 10.
                row[x * 3 + c] = static_cast<std::uint16_t>((sum + n / 2) / n);
            }
    }
    return DSDecodeOK;
}

Clip::Clip() = default;
Clip::~Clip() = default;

// The previous clip is closed first, so a failed load leaves the object empty and not on the old
// clip.
LoadStatus Clip::LoadFrom(const char* path)
{
    Close();
    if (!path) {
        mStatus = LSClipNotFound;
        return mStatus;
    }
    const SourceFactory factory = gFactory;
    // Starting from an error covers a factory that returns null without setting a status.
    LoadStatus status = LSClipUnknownError;
    mSource = factory ? factory(path, &status) : OpenRed1(path, &status);
    // The pointer decides, not the reported status: a source means loaded, and null never ends up
    // as LSClipLoaded. Status() thus agrees with whether the other calls have data.
    mStatus = mSource ? LSClipLoaded : (status == LSClipLoaded ? LSClipUnknownError : status);
    if (!mSource)
        mSource.reset();
    return mStatus;
}

void Clip::Close()
{
    mSource.reset();
    mStatus = LSClipNotLoaded;
}

// This getter and the five below answer zero when no clip is open, so callers can ask without
// checking the status first.
std::size_t Clip::VideoFrameCount() const { return mSource ? mSource->VideoFrameCount() : 0; }
double Clip::VideoAudioFramerate() const { return mSource ? mSource->VideoAudioFramerate() : 0; }
std::size_t Clip::VideoTrackCount() const { return mSource ? mSource->VideoTrackCount() : 0; }
std::size_t Clip::Width() const { return mSource ? mSource->Width() : 0; }
std::size_t Clip::Height() const { return mSource ? mSource->Height() : 0; }
std::uint64_t Clip::AudioSampleCount() const { return mSource ? mSource->AudioSampleCount() : 0; }

// Returns the first item with the key. The pointer leads into the source's own list, so it must
// not be kept past Close or the next LoadFrom.
const MetadataItem* Clip::Find(const char* key) const
{
    if (!mSource || !key)
        return nullptr;
    for (const MetadataItem& item : mSource->Metadata())
        if (item.key == key)
            return &item;
    return nullptr;
}

const MetadataItem* Clip::At(std::size_t index) const
{
    if (!mSource || index >= mSource->Metadata().size())
        return nullptr;
    return &mSource->Metadata()[index];
}

std::string Clip::MetadataItemAsString(const char* key) const
{
    const MetadataItem* item = Find(key);
    // No conversion between types: an integer item read as text gives "", the same as a missing
    // key.
    return item && item->type == MetadataTypeString ? item->text : std::string();
}

unsigned Clip::MetadataItemAsInt(const char* key) const
{
    const MetadataItem* item = Find(key);
    // Keeps the low 32 bits of the 64-bit value, which is enough for a full channel mask of
    // 0xFFFFFFFF.
    return item && item->type == MetadataTypeInt ? static_cast<unsigned>(item->integer) : 0;
}

std::size_t Clip::MetadataCount() const { return mSource ? mSource->Metadata().size() : 0; }

std::string Clip::MetadataItemKey(std::size_t index) const
{
    const MetadataItem* item = At(index);
    return item ? item->key : std::string();
}

int Clip::MetadataItemType(std::size_t index) const
{
    const MetadataItem* item = At(index);
    // 0 is not a MetadataType value, so it marks an index past the end.
    return item ? item->type : 0;
}

unsigned Clip::MetadataItemAsInt(std::size_t index) const
{
    const MetadataItem* item = At(index);
    return item && item->type == MetadataTypeInt ? static_cast<unsigned>(item->integer) : 0;
}

std::string Clip::MetadataItemAsString(std::size_t index) const
{
    const MetadataItem* item = At(index);
    return item && item->type == MetadataTypeString ? item->text : std::string();
}

float Clip::MetadataItemAsFloat(std::size_t index) const
{
    const MetadataItem* item = At(index);
    return item && item->type == MetadataTypeFloat ? static_cast<float>(item->number) : 0.0f;
}

const char* Clip::Timecode(std::size_t frame)
{
    // mText keeps the characters alive after the source's temporary string is gone. The three
    // timecode calls share it, so a caller must copy one result before asking for another.
    mText = mSource ? mSource->Timecode(frame) : std::string();
    return mText.empty() ? nullptr : mText.c_str();
}

const char* Clip::AbsoluteTimecode(std::size_t frame)
{
    mText = mSource ? mSource->AbsoluteTimecode(frame) : std::string();
    return mText.empty() ? nullptr : mText.c_str();
}

const char* Clip::EdgeTimecode(std::size_t frame)
{
    mText = mSource ? mSource->EdgeTimecode(frame) : std::string();
    return mText.empty() ? nullptr : mText.c_str();
}

void Clip::GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const
{
    if (mSource)
        mSource->DefaultImageProcessingSettings(settings);
    else
        settings = ImageProcessingSettings();
}

DecodeStatus Clip::DecodeVideoFrame(std::size_t track, std::size_t frame, const VideoDecodeJob& job)
{
    if (!mSource)
        return DSNoClipOpen;
    return mSource->DecodeFrame(track, frame, job);
}

// The frame is read completely before its size is compared with the room given. On failure neither
// buffer nor *size is changed.
DecodeStatus Clip::GetVideoFrame(std::size_t track, std::size_t frame, void* buffer, std::size_t* size)
{
    if (!mSource)
        return DSNoClipOpen;
    if (!buffer || !size)
        return DSOutputBufferInvalid;
    std::vector<unsigned char> compressed;
    const DecodeStatus status = mSource->CompressedFrame(track, frame, compressed);
    if (status != DSDecodeOK)
        return status;
    if (compressed.size() > *size)
        return DSOutputBufferTooSmall;
    std::memcpy(buffer, compressed.data(), compressed.size());
    *size = compressed.size();
    return DSDecodeOK;
}

DecodeStatus Clip::DecodeAudio(std::uint64_t first, std::size_t* count, void* buffer, std::size_t size)
{
    if (!mSource)
        return DSNoClipOpen;
    // Tested here so that a source made by any factory receives non-null pointers.
    if (!buffer || !count)
        return DSOutputBufferInvalid;
    return mSource->Audio(first, count, buffer, size);
}

}  // namespace R3DSDK
