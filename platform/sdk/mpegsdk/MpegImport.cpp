// The import library of the SDK layer over libavformat and libavcodec.
//
// Video: the file is demultiplexed without FFmpeg's parsers, so every packet
// is one PES payload (or one chunk of an elementary stream) at a stable file
// position; the layer splits the elementary stream into coded pictures
// itself and records where each one starts (packet position and offset), so
// that a seek can return to exactly that byte.
#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_import.h"
#include "platform/ffio/LayerAvio.h"
#include "platform/os/UnbufferedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <codecvt>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <locale>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using mpegsdk::Report;

// Where a coded picture starts and what it is.
struct Picture {
    std::int64_t packetPos = 0;  // file position of the packet holding its first byte
    std::int32_t offset = 0;     // its first byte within that packet
    std::int32_t size = 0;
    std::int64_t display = 0;    // display order
    std::uint32_t gopTimecode = 0;  // the 25-bit time code of its GOP header
    std::int16_t temporalReference = 0;
    std::uint8_t type = 0;
    bool refused = false;  // its bytes lie on a place the disk refused: it cannot be read
    bool open = false;     // the end of the file ended it, no start code: it may be cut off
};

// Splits an elementary stream into coded pictures: a picture begins with the
// first sequence, GOP or picture header after the slices of the one before
// (the second field of a field pair stays with the first) and takes a
// sequence end code with it.
class Splitter {
public:
    struct Unit {
        std::vector<std::uint8_t> bytes;
        std::int64_t packetPos = 0;
        std::int32_t offset = 0;
        bool open = false;  // ended by the end of the stream, not by a start code
    };

    void Reset()
    {
        mBytes.clear();
        mHead = 0;
        mSegments.clear();
        mScanned = 0;
        mSlices = false;
        mPictures = 0;
        mFirstFieldOpen = false;
    }

    void Feed(const std::uint8_t* data, std::size_t size, std::int64_t packetPos, std::size_t skip)
    {
        if (skip >= size)
            return;
        Compact();
        mSegments.push_back({Size(), packetPos, static_cast<std::int32_t>(skip)});
        mBytes.insert(mBytes.end(), data + skip, data + size);
    }

    // The next whole unit, or false when more bytes are needed (final: the
    // stream has ended and the rest is the last unit).
    bool Next(Unit& unit, bool final)
    {
        for (;;) {
            const std::uint8_t* bytes = Data();
            const std::size_t size = Size();
            std::size_t at = mpegsdk::NextStartCode(bytes, size, mScanned);
            if (at >= size) {
                mScanned = size >= 3 ? size - 3 : 0;
                if (!final || size == 0)
                    return false;
                const bool picture = mPictures > 0;
                Emit(unit, size);
                unit.open = true;
                if (picture)
                    return true;
                continue;
            }
            const std::uint8_t code = bytes[at + 3];
            mScanned = at + 4;
            if (code >= 0x01 && code <= 0xAF) {
                mSlices = true;
                continue;
            }
            if (code == 0xB7 && mSlices) {
                Emit(unit, at + 4);
                return true;
            }
            if (code == 0xB5 && mFieldCheck && at + 8 >= size && !final) {
                mScanned = at;  // the extension's bytes are still to come
                return false;
            }
            if (code == 0x00) {
                if (mSlices && mFirstFieldOpen) {
                    mFirstFieldOpen = false;  // the second field of the pair
                    ++mPictures;
                    continue;
                }
                if (mSlices) {
                    Emit(unit, at);
                    mPictures = 1;
                    mFieldCheck = true;
                    return true;
                }
                ++mPictures;
                mFieldCheck = true;
                continue;
            }
            if (code == 0xB5 && mFieldCheck && at + 8 < size && (bytes[at + 4] >> 4) == 8) {
                // picture coding extension: picture_structure 1 or 2 is a field
                const int structure = bytes[at + 6] & 3;
                mFirstFieldOpen = structure == 1 || structure == 2;
                mFieldCheck = false;
                continue;
            }
            if ((code == 0xB3 || code == 0xB8) && mSlices) {
                Emit(unit, at);
                return true;
            }
        }
    }

private:
    struct Segment {
        std::size_t at;
        std::int64_t packetPos;
        std::int32_t offset;
    };

    // The bytes not yet emitted start at mHead: emitting a unit moves the
    // head instead of the bytes behind it, and Feed drops the emitted bytes
    // once they are the larger part of the buffer.
    const std::uint8_t* Data() const { return mBytes.data() + mHead; }
    std::size_t Size() const { return mBytes.size() - mHead; }

    void Compact()
    {
        if (mHead == 0 || mHead < Size())
            return;
        mBytes.erase(mBytes.begin(), mBytes.begin() + static_cast<std::ptrdiff_t>(mHead));
        mHead = 0;
    }

    void Emit(Unit& unit, std::size_t end)
    {
        unit.bytes.assign(Data(), Data() + end);
        unit.open = false;
        unit.packetPos = mSegments.empty() ? 0 : mSegments.front().packetPos;
        unit.offset = mSegments.empty() ? 0 : mSegments.front().offset;
        mHead += end;
        // Keep the segments from the one that holds the new first byte.
        std::size_t keep = 0;
        while (keep + 1 < mSegments.size() && mSegments[keep + 1].at <= end)
            ++keep;
        mSegments.erase(mSegments.begin(), mSegments.begin() + static_cast<std::ptrdiff_t>(keep));
        if (!mSegments.empty()) {
            mSegments.front().offset += static_cast<std::int32_t>(end - mSegments.front().at);
            mSegments.front().at = end;
            for (Segment& s : mSegments)
                s.at -= end;
        }
        mScanned = mScanned > end ? mScanned - end : 0;
        mSlices = false;
        mPictures = 0;
        mFieldCheck = false;
        mFirstFieldOpen = false;
        if (Size() == 0) {
            mSegments.clear();
            mBytes.clear();
            mHead = 0;
        }
    }

    std::vector<std::uint8_t> mBytes;
    std::size_t mHead = 0;
    std::vector<Segment> mSegments;
    std::size_t mScanned = 0;
    bool mSlices = false;
    int mPictures = 0;
    bool mFieldCheck = false;
    bool mFirstFieldOpen = false;
};

std::string Utf8Of(const char16_t* name)
{
    try {
        std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> convert;
        return convert.to_bytes(name);
    } catch (...) {
        return std::string();
    }
}

std::string AvError(int rc)
{
    char text[128];
    av_strerror(rc, text, sizeof text);
    return text;
}

int KindOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return MPEGIN_KIND_MPEG;
    case AV_CODEC_ID_PCM_DVD:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_S302M: return MPEGIN_KIND_PCM;
    case AV_CODEC_ID_AC3: return MPEGIN_KIND_AC3;
    default: return -1;
    }
}

int AudioTypeOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MP1: return MPEGIN_AUDIO_LAYER1;
    case AV_CODEC_ID_MP2: return MPEGIN_AUDIO_LAYER2;
    case AV_CODEC_ID_MP3: return MPEGIN_AUDIO_LAYER3;
    case AV_CODEC_ID_PCM_DVD:
    case AV_CODEC_ID_PCM_S16BE: return MPEGIN_AUDIO_LPCM;
    case AV_CODEC_ID_S302M: return MPEGIN_AUDIO_AES3;
    case AV_CODEC_ID_AC3: return MPEGIN_AUDIO_AC3;
    default: return 0;
    }
}

}  // namespace

struct MpegInState {
    mpeg_get_rc_t getRc = nullptr;
    std::u16string name;
    qemffio::LayerAvio input;  // the file, through the media I/O layer
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool demuxEnded = false;
    bool refused = false;       // the demuxing ended at a read the disk refused, not at the end
    std::string refusal;        // what the latest refused read said (call, file, reason)
    std::int64_t lastPacketPos = -1;  // of the last packet of any stream the demuxer handed out
    // The layer's count of refused reads when the demuxer was last placed:
    // a refusal met meanwhile, also inside FFmpeg's stream analysis (whose
    // packets av_read_frame hands out later), makes its end no end of file.
    std::uint64_t failuresSeen = 0;
    bool drained = false;       // the decoder was told the stream ended

    // Video.
    std::vector<Picture> pictures;          // decoding order
    std::vector<std::int64_t> byDisplay;    // display order -> decoding index
    Splitter splitter;
    std::size_t sendIndex = 0;              // decoding index of the next unit sent
    bool positioned = false;
    std::int64_t delivered = -1;
    std::int64_t codedNext = -1;            // index the coded-picture reads continue with            // display number of the last picture delivered
    std::map<std::int64_t, std::vector<std::vector<std::uint8_t>>> userData;  // by display number
    std::vector<std::vector<std::uint8_t>> currentUserData;
    std::vector<mpegin_user_block> userBlocks;
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> scratch;  // conversions whose last pixel pair overhangs the row

    // Audio.
    AVRational timeBase{1, 90000};
    std::int64_t firstPts = AV_NOPTS_VALUE;
    // A raw elementary stream of constant bit rate (its packets' places
    // follow their times): the place of its first packet and its bytes per
    // sample frame, by which a packet that a seek by bytes left without a
    // time stamp is placed (0: no such stream).
    std::int64_t firstPos = -1;
    double bytesPerSample = 0;
    std::map<std::int64_t, std::int64_t> pcmStarts;  // PCM: packet time stamp -> its first sample
    // PCM: the samples from this one on follow a place the disk refused
    // when they were counted, so that their numbers are estimates from time
    // stamps: they are not handed out (-1: every sample has its number).
    std::int64_t pcmNumberedUntil = -1;
    SwrContext* resampler = nullptr;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
    int bytesPerFrame = 0;
    std::vector<std::uint8_t> fifo;         // converted samples not yet handed out
    std::size_t fifoRead = 0;
    std::int64_t position = 0;              // sample number of the next sample handed out
    std::int64_t dropSamples = 0;           // samples to drop after a seek
    std::int64_t expected = 0;              // sample number of the next decoded sample
    // Decoding went on behind a refused place: 2 drops the decoder's first
    // frame (it starts without the frames before), 1 places the next one by
    // its time stamp.
    int resync = 0;
    bool passedRefusal = false;  // the decoding since the last seek went on behind a refused place
    bool audioPositioned = false;

    void CloseAll()
    {
        sws_freeContext(scaler);
        scaler = nullptr;
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
        pictures.clear();
        byDisplay.clear();
        userData.clear();
        currentUserData.clear();
        userBlocks.clear();
        fifo.clear();
        fifoRead = 0;
        stream = -1;
        positioned = audioPositioned = false;
        delivered = -1;
        codedNext = -1;
    }
};

namespace {

MpegInState* StateOf(mpegin_tt* in) { return in ? static_cast<MpegInState*>(in->internal) : nullptr; }

bool OpenCodec(mpegin_tt* in, MpegInState& st, bool threads)
{
    AVStream* s = st.format->streams[st.stream];
    AVCodecID id = s->codecpar->codec_id;
    if (in->video_decode)
        id = in->mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO;
    // MPEG audio takes FFmpeg's floating-point decoders: the fixed-point
    // ones carry each sample's rounding remainder into the next through the
    // whole stream, so that samples decoded after a seek would differ from
    // those of an in-order decoding by a step of 16 bits.
    static const std::map<AVCodecID, const char*> kExact = {
        {AV_CODEC_ID_MP1, "mp1float"}, {AV_CODEC_ID_MP2, "mp2float"}, {AV_CODEC_ID_MP3, "mp3float"}};
    const auto exact = in->video_decode ? kExact.end() : kExact.find(id);
    const AVCodec* decoder = exact != kExact.end() ? avcodec_find_decoder_by_name(exact->second) : nullptr;
    if (!decoder)
        decoder = avcodec_find_decoder(id);
    if (!decoder) {
        Report(st.getRc, "mpegInOpen: no decoder for the stream in this FFmpeg");
        return false;
    }
    st.codec = avcodec_alloc_context3(decoder);
    if (!st.codec || avcodec_parameters_to_context(st.codec, s->codecpar) < 0) {
        Report(st.getRc, "mpegInOpen: out of memory");
        return false;
    }
    st.codec->codec_id = id;
    st.codec->pkt_timebase = s->time_base;
    if (threads)
        st.codec->thread_count = 0;
    const int rc = avcodec_open2(st.codec, decoder, nullptr);
    if (rc < 0) {
        Report(st.getRc, "mpegInOpen: the decoder could not be opened (%s)", AvError(rc).c_str());
        return false;
    }
    return true;
}

// Sequence facts from the first sequence header and its extensions.
void TakeSequenceFacts(mpegin_tt* in, const std::vector<std::uint8_t>& d)
{
    bool sequence = false, sequenceExt = false, pictureExt = false;
    for (std::size_t at = mpegsdk::NextStartCode(d.data(), d.size(), 0); at + 8 < d.size();
         at = mpegsdk::NextStartCode(d.data(), d.size(), at + 4)) {
        const std::uint8_t code = d[at + 3];
        if (code == 0xB3 && !sequence) {
            sequence = true;
            in->width = (d[at + 4] << 4) | (d[at + 5] >> 4);
            in->height = ((d[at + 5] & 0x0F) << 8) | d[at + 6];
            in->aspect_ratio = d[at + 7] >> 4;
            int num = 0, den = 0;
            if (mpegsdk::FrameRateOfCode(d[at + 7] & 0x0F, &num, &den))
                in->frame_rate = static_cast<double>(num) / den;
            in->chroma_format = 1;
            in->progressive_sequence = 1;  // MPEG-1
            in->progressive_frame = 1;
        } else if (code == 0xB5 && (d[at + 4] >> 4) == 1) {
            in->mpeg2 = 1;
            in->progressive_sequence = (d[at + 5] >> 3) & 1;
            in->chroma_format = (d[at + 5] >> 1) & 3;
            const int hExt = ((d[at + 5] & 1) << 1) | (d[at + 6] >> 7);
            const int vExt = (d[at + 6] >> 5) & 3;
            in->width |= hExt << 12;
            in->height |= vExt << 12;
            // The frame rate extension: the code's rate times (n + 1) / (d + 1).
            if (sequence && !sequenceExt && at + 9 < d.size()) {
                const int n = (d[at + 9] >> 5) & 3, m = d[at + 9] & 31;
                in->frame_rate = in->frame_rate * (n + 1) / (m + 1);
            }
            sequenceExt = true;
        } else if (code == 0xB5 && (d[at + 4] >> 4) == 8 && !pictureExt) {
            pictureExt = true;
            in->top_field_first = (d[at + 7] >> 7) & 1;
            in->progressive_frame = d[at + 8] >> 7;
        } else if (code >= 0x01 && code <= 0xAF) {
            break;
        }
    }
}

std::uint32_t GopTimecodeOf(const std::vector<std::uint8_t>& d, bool* found)
{
    *found = false;
    for (std::size_t at = mpegsdk::NextStartCode(d.data(), d.size(), 0); at + 7 < d.size();
         at = mpegsdk::NextStartCode(d.data(), d.size(), at + 4)) {
        const std::uint8_t code = d[at + 3];
        if (code == 0xB8) {
            *found = true;
            return (static_cast<std::uint32_t>(d[at + 4]) << 17) | (d[at + 5] << 9) | (d[at + 6] << 1) |
                   (d[at + 7] >> 7);
        }
        if (code == 0x00 || (code >= 0x01 && code <= 0xAF))
            break;
    }
    return 0;
}

void CollectUserData(const std::vector<std::uint8_t>& d, std::vector<std::vector<std::uint8_t>>& out)
{
    std::size_t at = mpegsdk::NextStartCode(d.data(), d.size(), 0);
    while (at < d.size()) {
        const std::uint8_t code = d[at + 3];
        const std::size_t next = mpegsdk::NextStartCode(d.data(), d.size(), at + 4);
        if (code >= 0x01 && code <= 0xAF)
            break;
        if (code == 0xB2)
            out.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             d.begin() + static_cast<std::ptrdiff_t>(next));
        at = next;
    }
}

// Reads the next packet of the chosen stream; false at the end, or at a
// read the disk refused (st.refused): the packet read meanwhile may be cut
// short and is not handed out.
bool ReadPacket(MpegInState& st)
{
    for (;;) {
        av_packet_unref(st.packet);
        const std::uint64_t failures = st.input.ReadFailures();
        const int rc = av_read_frame(st.format, st.packet);
        if (st.input.ReadFailures() != failures || (rc < 0 && st.input.ReadFailures() != st.failuresSeen)) {
            st.refusal = st.input.Failure();
            Report(st.getRc, "mpegIn: %s", st.refusal.c_str());
            av_packet_unref(st.packet);
            st.refused = true;
            st.demuxEnded = true;
            return false;
        }
        if (rc < 0) {
            st.demuxEnded = true;
            return false;
        }
        st.lastPacketPos = st.packet->pos;
        if (st.packet->stream_index == st.stream)
            return true;
    }
}

// Positions the demultiplexer at a byte of the file, forgetting a refused
// read; false when FFmpeg cannot seek there.
bool SeekBytes(MpegInState& st, std::int64_t position)
{
    if (st.format->pb) {
        avio_flush(st.format->pb);
        st.format->pb->error = 0;
        st.format->pb->eof_reached = 0;
    }
    st.refused = false;
    st.demuxEnded = false;
    st.failuresSeen = st.input.ReadFailures();
    return av_seek_frame(st.format, -1, position, AVSEEK_FLAG_BYTE) >= 0;
}

// The index entry of a picture unit: where it is, its type and its place in
// display order within its group.
Picture PictureOf(const Splitter::Unit& unit, const mpegsdk::PictureFacts& f, std::int64_t groupBase, std::uint32_t gop)
{
    Picture p;
    p.packetPos = unit.packetPos;
    p.offset = unit.offset;
    p.size = static_cast<std::int32_t>(unit.bytes.size());
    p.type = static_cast<std::uint8_t>(f.pictureType);
    p.temporalReference = static_cast<std::int16_t>(f.temporalReference);
    p.display = groupBase + std::max(0, f.temporalReference);
    p.gopTimecode = gop;
    return p;
}

// The file ends with the program stream's end code (a finished program
// stream).
bool EndsWithEndCode(MpegInState& st)
{
    AVIOContext* pb = st.format->pb;
    const std::int64_t size = pb ? avio_size(pb) : -1;
    if (std::string(st.format->iformat->name) != "mpeg" || size < 4 || avio_seek(pb, size - 4, SEEK_SET) < 0)
        return false;
    std::uint8_t end[4] = {};
    return avio_read(pb, end, 4) == 4 && end[0] == 0 && end[1] == 0 && end[2] == 1 && end[3] == 0xB9;
}

// The end of the file cuts a pack or packet of the program stream: the
// file is still being written (or was cut short), so the stream goes on
// behind its end. The packs and packets from the last packet the demuxer
// handed out are stepped over by their lengths; one that runs past the
// end, the demuxer's packet cut short (it flags it corrupt) or a header
// whose bytes end early, is cut. A stream ending in bytes that are no
// program stream structure is left to the other rules.
bool EndCutsAPacket(MpegInState& st)
{
    AVIOContext* pb = st.format->pb;
    const std::int64_t size = pb ? avio_size(pb) : -1;
    if (std::string(st.format->iformat->name) != "mpeg" || size < 0 || st.lastPacketPos < 0)
        return false;
    for (std::int64_t at = st.lastPacketPos; at < size;) {
        std::uint8_t h[14] = {};
        if (avio_seek(pb, at, SEEK_SET) < 0)
            return false;
        const int n = avio_read(pb, h, static_cast<int>(std::min<std::int64_t>(sizeof h, size - at)));
        if (n <= 0)
            return false;
        const int prefix = std::min(n, 3);
        static const std::uint8_t kPrefix[3] = {0, 0, 1};
        if (std::memcmp(h, kPrefix, static_cast<std::size_t>(prefix)) != 0)
            return false;
        if (n < 4)
            return true;
        const std::uint8_t code = h[3];
        if (code == 0xB9) {
            at += 4;
        } else if (code == 0xBA) {
            // MPEG-2 pack header: 14 bytes and its stuffing; MPEG-1: 12.
            if (n < 5)
                return true;
            const bool mpeg2 = (h[4] >> 6) == 1;
            if (mpeg2 && n < 14)
                return true;
            at += mpeg2 ? 14 + (h[13] & 7) : 12;
        } else if (code >= 0xBB) {
            if (n < 6)
                return true;
            at += 6 + ((h[4] << 8) | h[5]);
        } else {
            return false;
        }
        if (at > size)
            return true;
    }
    return false;
}

// One pass over the file: every coded picture with its position and order.
bool IndexPictures(mpegin_tt* in, MpegInState& st)
{
    st.pictures.clear();
    st.splitter.Reset();
    st.lastPacketPos = -1;
    std::int64_t groupBase = 0;
    std::int64_t maxDisplay = -1;
    std::uint32_t gop = 0;
    bool facts = false;
    Splitter::Unit unit;
    bool more = true;
    // After a read the disk refused: the pictures are indexed on from the
    // next transfer unit, and the first group there is numbered by the time
    // stamp of its packet, so that the pictures lost with the refused place
    // keep their numbers (as pictures that cannot be read).
    bool resynced = false;
    std::map<std::int64_t, std::int64_t> packetTimes;  // since the resync: packet position -> time stamp
    std::int64_t lastPictureStart = -1;                 // since the resync: the packet the last picture started in
    std::int64_t lastShown = -1;  // since the resync: the highest number of a picture seen, not yet indexed
    // Pictures lost whole on a refused place (or behind it, before a group
    // starts the index again) up to number end: their numbers, as pictures
    // that cannot be read.
    auto addLost = [&](std::int64_t end) {
        while (static_cast<std::int64_t>(st.pictures.size()) < end) {
            Picture lost;
            lost.display = static_cast<std::int64_t>(st.pictures.size());
            lost.refused = true;
            maxDisplay = std::max(maxDisplay, lost.display);
            st.pictures.push_back(lost);
        }
    };
    while (more) {
        more = ReadPacket(st);
        if (!more && st.refused) {
            // The picture the refused place cut is indexed from its header,
            // as one that cannot be read; the rest of it is skipped.
            while (st.splitter.Next(unit, true)) {
                const mpegsdk::PictureFacts f = mpegsdk::ScanPicture(unit.bytes.data(), unit.bytes.size());
                if (!f.picture)
                    continue;
                Picture p = PictureOf(unit, f, groupBase, gop);
                p.refused = true;
                maxDisplay = std::max(maxDisplay, p.display);
                st.pictures.push_back(p);
            }
            const std::int64_t past = qemos::UnitsUp(st.input.RefusedAt() + 1);
            if (st.input.RefusedAt() < 0 || avio_size(st.format->pb) <= past || !SeekBytes(st, past))
                break;
            st.splitter.Reset();
            resynced = true;
            packetTimes.clear();
            lastPictureStart = -1;
            lastShown = -1;
            more = true;
            continue;
        }
        if (more) {
            if (resynced && st.packet->pts != AV_NOPTS_VALUE)
                packetTimes[st.packet->pos] =
                    av_rescale_q(st.packet->pts, st.format->streams[st.stream]->time_base, AVRational{1, 90000});
            st.splitter.Feed(st.packet->data, static_cast<std::size_t>(st.packet->size), st.packet->pos, 0);
            // The earliest presentation time is that of the first picture shown.
            if (st.packet->pts != AV_NOPTS_VALUE) {
                const std::int64_t t = av_rescale_q(st.packet->pts, st.format->streams[st.stream]->time_base,
                                                    AVRational{1, 90000});
                if (in->start_time < 0 || t < in->start_time)
                    in->start_time = t;
            }
        }
        while (st.splitter.Next(unit, !more)) {
            const mpegsdk::PictureFacts f = mpegsdk::ScanPicture(unit.bytes.data(), unit.bytes.size());
            if (!f.picture)
                continue;
            if (!facts && f.sequenceHeader) {
                TakeSequenceFacts(in, unit.bytes);
                facts = true;
            }
            bool hasGop = false;
            const std::uint32_t tc = GopTimecodeOf(unit.bytes, &hasGop);
            if (resynced) {
                // The first picture after a refused place: only a group's
                // first picture starts the index again, numbered by its
                // time: the time stamp of the packet it starts in, when it
                // is the first picture to start there (a packet's time stamp
                // is that of the first picture it starts; one that starts
                // none has none). A stream without time stamps (an
                // elementary stream) goes on with the next number.
                const bool firstInPacket = unit.packetPos != lastPictureStart;
                lastPictureStart = unit.packetPos;
                const auto t = packetTimes.find(unit.packetPos);
                const bool timed = firstInPacket && t != packetTimes.end() && in->start_time >= 0 &&
                                   in->frame_rate > 0;
                const std::int64_t shown =
                    timed ? std::llround(static_cast<double>(t->second - in->start_time) * in->frame_rate / 90000.0)
                          : -1;
                if (!hasGop && f.pictureType != 1) {
                    // Not readable without the group's start, but there: the
                    // stream holds the pictures up to it.
                    lastShown = std::max(lastShown, shown);
                    continue;
                }
                if (in->stream_type != MPEGIN_ES && !timed)
                    continue;
                resynced = false;
                if (timed)
                    addLost(shown - std::max(0, f.temporalReference));
            }
            if (hasGop || (f.pictureType == 1 && st.pictures.empty())) {
                groupBase = static_cast<std::int64_t>(st.pictures.size());
                if (hasGop)
                    gop = tc;
            } else if (f.pictureType == 1 && maxDisplay >= groupBase + f.temporalReference) {
                // an I picture that starts a group without a GOP header
                groupBase = static_cast<std::int64_t>(st.pictures.size());
            }
            Picture p = PictureOf(unit, f, groupBase, gop);
            p.open = unit.open;
            maxDisplay = std::max(maxDisplay, p.display);
            st.pictures.push_back(p);
        }
    }
    // No group started the index again behind the last refused place: the
    // pictures seen there keep their numbers.
    if (resynced && lastShown >= 0)
        addLost(lastShown + 1);
    in->end_refused = resynced ? 1 : 0;
    // Display numbers must form 0..n-1; a damaged stream is ordered as best it can.
    std::vector<std::int64_t> order(st.pictures.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::int64_t>(i);
    std::stable_sort(order.begin(), order.end(), [&st](std::int64_t a, std::int64_t b) {
        return st.pictures[static_cast<std::size_t>(a)].display < st.pictures[static_cast<std::size_t>(b)].display;
    });
    st.byDisplay = order;
    // A picture of the last group shown after a number that no picture has
    // yet (a file still being written holds some of that group's pictures
    // only) would be shown in the place of the missing one: it waits, as the
    // picture the end cuts off does. A program stream's end code closes the
    // stream: nothing is cut off then. An end that cuts a packet says the
    // file is still being written, whatever its reader announced.
    const bool closed = !st.refused && EndsWithEndCode(st);
    in->open_pictures = 0;
    in->end_cut = !st.refused && !closed && EndCutsAPacket(st) ? 1 : 0;
    const std::int64_t lastGroup = groupBase;
    bool missing = false;
    for (std::size_t d = 0; d < order.size(); ++d) {
        Picture& p = st.pictures[static_cast<std::size_t>(order[d])];
        if (closed) {
            p.open = false;
        } else if (p.display - std::max<std::int64_t>(0, p.temporalReference) == lastGroup) {
            missing = missing || p.display != static_cast<std::int64_t>(d);
            p.open = p.open || missing;
        }
        p.display = static_cast<std::int64_t>(d);
        in->open_pictures += p.open ? 1 : 0;
    }
    return true;
}

bool OpenVideo(mpegin_tt* in, MpegInState& st)
{
    for (unsigned i = 0; i < st.format->nb_streams; ++i) {
        const AVCodecParameters* p = st.format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (p->codec_id != AV_CODEC_ID_MPEG1VIDEO && p->codec_id != AV_CODEC_ID_MPEG2VIDEO)
            continue;
        if (st.stream < 0)
            st.stream = static_cast<int>(i);
        ++in->video_streams;
    }
    if (st.stream < 0) {
        in->video_avail = 0;
        return true;
    }
    in->video_avail = 1;
    if (!IndexPictures(in, st))
        return false;
    if (st.pictures.empty()) {
        Report(st.getRc, "mpegInOpen: the video stream holds no picture");
        return false;
    }
    in->num_frames = static_cast<std::int64_t>(st.pictures.size());
    in->video_type = in->mpeg2 ? 2 : 0;
    if (in->mpeg2 && in->stream_type == MPEGIN_TS && in->width == 1440 && in->height == 1080)
        in->video_type = 19;
    return OpenCodec(in, st, true);
}

void CountAudio(mpegin_tt* in, MpegInState& st)
{
    for (unsigned i = 0; i < st.format->nb_streams; ++i) {
        const AVCodecParameters* p = st.format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const int kind = KindOf(p->codec_id);
        if (kind < 0)
            ++in->other_audio_streams;
        else
            ++in->audio_streams[kind];
    }
}

// The audio stream the selections name (or the first in kind order).
int ChooseAudio(mpegin_tt* in, MpegInState& st)
{
    for (int kind = 0; kind < 3; ++kind) {
        if (in->audio_select[kind] <= 0)
            continue;
        int number = 0;
        for (unsigned i = 0; i < st.format->nb_streams; ++i) {
            const AVCodecParameters* p = st.format->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_AUDIO && KindOf(p->codec_id) == kind &&
                ++number == in->audio_select[kind])
                return static_cast<int>(i);
        }
        return -1;
    }
    for (int kind = 0; kind < 3; ++kind)
        for (unsigned i = 0; i < st.format->nb_streams; ++i) {
            const AVCodecParameters* p = st.format->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_AUDIO && KindOf(p->codec_id) == kind)
                return static_cast<int>(i);
        }
    return -1;
}

std::int64_t SampleOf(const MpegInState& st, std::int64_t pts, int rate)
{
    const std::int64_t delta = pts - st.firstPts;
    return av_rescale_rnd(delta, static_cast<std::int64_t>(rate) * st.timeBase.num, st.timeBase.den,
                          AV_ROUND_NEAR_INF);
}

// A packet of a raw elementary stream of constant bit rate: its time from
// its place, the bit rate its header states over its bytes (the demuxer
// counts frames from where a seek by bytes left it, from 0).
void PlaceByBytes(MpegInState& st)
{
    AVPacket* p = st.packet;
    if (st.bytesPerSample <= 0 || st.firstPts == AV_NOPTS_VALUE || st.firstPos < 0 || p->pos < st.firstPos)
        return;
    const std::int64_t sample = std::llround(static_cast<double>(p->pos - st.firstPos) / st.bytesPerSample);
    p->pts = p->dts = st.firstPts + av_rescale_q(sample, AVRational{1, st.codec->sample_rate}, st.timeBase);
}

bool OpenAudio(mpegin_tt* in, MpegInState& st)
{
    st.stream = ChooseAudio(in, st);
    if (st.stream < 0) {
        Report(st.getRc, "mpegInOpen: no audio stream to decode");
        return false;
    }
    AVStream* s = st.format->streams[st.stream];
    st.timeBase = s->time_base;
    in->audio_type = AudioTypeOf(s->codecpar->codec_id);
    if (!OpenCodec(in, st, false))
        return false;
    // Total samples: the first and the last packet's time stamps. PCM packets
    // are decoded (cheaply) and numbered by their samples, because the time
    // stamp of an LPCM packet belongs to the first frame that starts inside
    // it, not to its first byte.
    const bool pcm = KindOf(s->codecpar->codec_id) == MPEGIN_KIND_PCM;
    std::int64_t lastEnd = AV_NOPTS_VALUE;
    std::int64_t counted = 0;
    std::int64_t pcmSamples = 0;
    st.pcmStarts.clear();
    st.pcmNumberedUntil = -1;
    st.firstPos = -1;
    st.bytesPerSample = in->stream_type == MPEGIN_ES && !pcm && s->codecpar->bit_rate > 0 && st.codec->sample_rate > 0
                            ? static_cast<double>(s->codecpar->bit_rate) / 8 / st.codec->sample_rate
                            : 0;
    bool resynced = false;
    for (;;) {
        if (!ReadPacket(st)) {
            // A read the disk refused: the count goes on from the next
            // transfer unit, so that the samples behind the refused place
            // keep their numbers (those on it fail when they are read).
            const std::int64_t past = qemos::UnitsUp(st.input.RefusedAt() + 1);
            if (!st.refused || st.input.RefusedAt() < 0 || avio_size(st.format->pb) <= past || !SeekBytes(st, past)) {
                in->end_refused = st.refused ? 1 : 0;
                break;
            }
            if (pcm)
                avcodec_flush_buffers(st.codec);
            resynced = true;
            continue;
        }
        AVPacket* p = st.packet;
        if (resynced) {
            PlaceByBytes(st);
        } else if (st.bytesPerSample > 0 && st.firstPts != AV_NOPTS_VALUE && st.firstPos >= 0 && p->pos >= 0) {
            // Of constant bit rate while every packet lies where its time
            // says (a byte of padding either way).
            const std::int64_t t = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            const double place = st.firstPos + SampleOf(st, t, st.codec->sample_rate) * st.bytesPerSample;
            if (std::abs(static_cast<double>(p->pos) - place) > 2)
                st.bytesPerSample = 0;
        }
        const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        int duration = p->duration > 0 ? static_cast<int>(p->duration) : 0;
        if (ts != AV_NOPTS_VALUE) {
            if (st.firstPts == AV_NOPTS_VALUE || ts < st.firstPts) {
                st.firstPts = ts;
                st.firstPos = p->pos;
            }
            lastEnd = std::max(lastEnd == AV_NOPTS_VALUE ? ts : lastEnd, ts + duration);
        }
        if (pcm) {
            if (resynced && ts != AV_NOPTS_VALUE && st.firstPts != AV_NOPTS_VALUE) {
                // The samples lost with the refused place: by the time stamp,
                // which an LPCM packet gives its first whole frame, not its
                // first byte (the count goes on; the samples do not leave).
                if (st.pcmNumberedUntil < 0)
                    st.pcmNumberedUntil = pcmSamples;
                pcmSamples = std::max(pcmSamples, SampleOf(st, ts, st.codec->sample_rate));
                resynced = false;
            }
            if (ts != AV_NOPTS_VALUE)
                st.pcmStarts.emplace(ts, pcmSamples);
            if (avcodec_send_packet(st.codec, st.packet) >= 0)
                while (avcodec_receive_frame(st.codec, st.frame) >= 0) {
                    pcmSamples += st.frame->nb_samples;
                    av_frame_unref(st.frame);
                }
        }
        ++counted;
    }
    if (pcm)
        avcodec_flush_buffers(st.codec);
    const int rate = st.codec->sample_rate;
    const int channels = st.codec->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0 || counted == 0 || st.firstPts == AV_NOPTS_VALUE) {
        Report(st.getRc, "mpegInOpen: the audio stream has no usable packets");
        return false;
    }
    in->frequency = rate;
    in->channels = channels;
    const int raw = st.codec->bits_per_raw_sample > 0 ? st.codec->bits_per_raw_sample
                                                      : s->codecpar->bits_per_coded_sample;
    const bool wide = raw > 16 || st.codec->sample_fmt == AV_SAMPLE_FMT_S32 ||
                      st.codec->sample_fmt == AV_SAMPLE_FMT_S32P;
    st.outFormat = wide ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    in->bits_per_sample = wide ? 24 : 16;
    in->bytes_per_sample_frame = channels * (wide ? 4 : 2);
    st.bytesPerFrame = in->bytes_per_sample_frame;
    in->total_samples = pcm ? pcmSamples : SampleOf(st, lastEnd, rate);
    if (!pcm) {
        // Coded frames hold a fixed number of samples, but a multiplexer
        // rounds each one's time stamp to the 90 kHz clock (layer II at
        // 48 kHz lies on it, 44.1 kHz does not; the product's own rounds
        // every stamp): an end that lies within 2 samples of a whole number
        // of frames is that number, as the reads place each frame.
        const int frame = s->codecpar->frame_size > 0 ? s->codecpar->frame_size : st.codec->frame_size;
        if (frame > 0 && in->total_samples > 0) {
            const std::int64_t frames = (in->total_samples + frame / 2) / frame;
            if (std::llabs(frames * frame - in->total_samples) <= 2)
                in->total_samples = frames * frame;
        }
    }
    if (in->end_refused && in->stream_type == MPEGIN_ES && s->duration != AV_NOPTS_VALUE && s->duration > 0)
        in->total_samples = std::max<std::int64_t>(
            in->total_samples, av_rescale_q(s->duration, s->time_base, AVRational{1, rate}));
    in->start_time = av_rescale_q(st.firstPts, st.timeBase, AVRational{1, 90000});
    return true;
}

bool OpenFile(mpegin_tt* in, MpegInState& st)
{
    const std::string path = Utf8Of(st.name.c_str());
    if (path.empty()) {
        Report(st.getRc, "mpegInOpen: the file name is not valid UTF-16");
        return false;
    }
    st.format = avformat_alloc_context();
    if (!st.format) {
        Report(st.getRc, "mpegInOpen: out of memory");
        return false;
    }
    if (in->video_decode)
        st.format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    // An elementary stream comes without a parser in raw blocks: blocks of
    // 64 KiB rather than the demultiplexer's 1 KiB cut the packets of a
    // pass over the file 64-fold (a coded picture is read from the start
    // of its block, so a seek reads at most one block more).
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "raw_packet_size", 65536, 0);
    st.failuresSeen = st.input.ReadFailures();
    int rc = qemffio::OpenInput(&st.format, path.c_str(), nullptr, &options, st.input);
    av_dict_free(&options);
    if (rc < 0) {
        Report(st.getRc, "mpegInOpen: the file could not be opened (%s)", AvError(rc).c_str());
        return false;
    }
    const std::string demuxer = st.format->iformat->name;
    if (demuxer == "mpeg" || demuxer == "mpegvideo" || demuxer == "mpegts" || demuxer == "mp3" ||
        demuxer == "mpeg1video" || demuxer == "m4v") {
    } else {
        Report(st.getRc, "mpegInOpen: %s is not an MPEG stream", demuxer.c_str());
        return false;
    }
    // An elementary stream without a parser carries no time stamps, so the
    // analysis would read up to its 5 MB budget looking for them; the
    // stream's one set of parameters is known after the first pictures.
    if (in->video_decode && demuxer != "mpeg" && demuxer != "mpegts")
        st.format->probesize = std::min<std::int64_t>(st.format->probesize, 1 << 20);
    rc = avformat_find_stream_info(st.format, nullptr);
    if (rc < 0) {
        Report(st.getRc, "mpegInOpen: the streams could not be analysed (%s)", AvError(rc).c_str());
        return false;
    }
    in->stream_type = demuxer == "mpegts" ? MPEGIN_TS : demuxer == "mpeg" ? MPEGIN_PS : MPEGIN_ES;
    st.packet = av_packet_alloc();
    st.frame = av_frame_alloc();
    if (!st.packet || !st.frame) {
        Report(st.getRc, "mpegInOpen: out of memory");
        return false;
    }
    CountAudio(in, st);
    bool ok = in->video_decode ? OpenVideo(in, st) : OpenAudio(in, st);
    if (ok && in->stream_type == MPEGIN_PS && in->video_avail && !in->mpeg2)
        in->stream_type = MPEGIN_SYSTEM;
    return ok;
}

// Writes the decoded picture into the output record.
bool Deliver(mpegin_tt* in, MpegInState& st, const AVFrame* f)
{
    frame_tt* out = in->output;
    if (!out || !out->plane)
        return true;
    const bool bgr = out->four_cc == MPEG_FOURCC_BGR3;
    if (!bgr && out->four_cc != MPEG_FOURCC_UYVY) {
        Report(st.getRc, "mpegInNextFrame: the output layout is neither UYVY nor BGR3");
        return false;
    }
    const int w = out->width > 0 ? out->width : f->width;
    const int h = out->height > 0 ? out->height : f->height;
    const int rowBytes = bgr ? 3 * w : 2 * w;
    if (w <= 0 || h <= 0 || f->width <= 0 || f->height <= 0 || out->stride < rowBytes) {
        Report(st.getRc, "mpegInNextFrame: the output record (%dx%d, stride %d) cannot hold the picture", w, h,
               out->stride);
        return false;
    }
    const bool full = f->format == AV_PIX_FMT_YUV422P;
    if (!bgr && (full || f->format == AV_PIX_FMT_YUV420P) && w == f->width && h == f->height &&
        out->stride >= 2 * w) {
        // The packing loop of the layer's decoder: 4:2:0 chroma lines are
        // repeated per field for interlaced pictures.
        for (int y = 0; y < h; ++y) {
            int row = y;
            if (!full)
                row = f->interlaced_frame ? (((y >> 2) << 1) | (y & 1)) : (y >> 1);
            mpegsdk::PackUyvyRow(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                                 f->data[1] + static_cast<std::ptrdiff_t>(row) * f->linesize[1],
                                 f->data[2] + static_cast<std::ptrdiff_t>(row) * f->linesize[2],
                                 out->plane + static_cast<std::ptrdiff_t>(y) * out->stride, w);
        }
        return true;
    }
    const AVPixelFormat format = bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_UYVY422;
    st.scaler = sws_getCachedContext(st.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                     format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!st.scaler) {
        Report(st.getRc, "mpegInNextFrame: no conversion for the decoded picture");
        return false;
    }
    if (bgr) {
        const int* coefficients = sws_getCoefficients(f->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(st.scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    // The conversion follows the decoded size, so a picture size that changes
    // mid-stream re-opens it and the picture is scaled to the output record.
    // Packed 4:2:2 is written in whole pixel pairs: at an odd width the last
    // pair overhangs a row of 2 x width bytes, so such pictures go through a
    // scratch picture and only the row's own bytes are copied out.
    const int written = bgr ? rowBytes : 4 * ((w + 1) / 2);
    if (out->stride >= written) {
        std::uint8_t* planes[4] = {out->plane, nullptr, nullptr, nullptr};
        int strides[4] = {out->stride, 0, 0, 0};
        if (scaleWithinPicture(st.scaler, f->data, f->linesize, f->height, planes, strides, format, w, h) < 0) {
            Report(st.getRc, "mpegInNextFrame: out of memory");
            return false;
        }
        return true;
    }
    const int scratchStride = (written + 63) & ~63;
    st.scratch.resize(static_cast<std::size_t>(scratchStride) * static_cast<std::size_t>(h));
    std::uint8_t* planes[4] = {st.scratch.data(), nullptr, nullptr, nullptr};
    int strides[4] = {scratchStride, 0, 0, 0};
    sws_scale(st.scaler, f->data, f->linesize, 0, f->height, planes, strides);
    for (int y = 0; y < h; ++y)
        std::memcpy(out->plane + static_cast<std::ptrdiff_t>(y) * out->stride,
                    st.scratch.data() + static_cast<std::ptrdiff_t>(y) * scratchStride,
                    static_cast<std::size_t>(rowBytes));
    return true;
}

void SetPictureFacts(mpegin_tt* in, MpegInState& st, std::int64_t display)
{
    const Picture& p = st.pictures[static_cast<std::size_t>(st.byDisplay[static_cast<std::size_t>(display)])];
    in->picture_type = p.type;
    in->gop_position = std::max<int>(0, p.temporalReference);
    const std::uint32_t tc = p.gopTimecode;
    in->tc_drop = (tc >> 24) & 1;
    in->tc_hours = (tc >> 19) & 0x1F;
    in->tc_minutes = (tc >> 13) & 0x3F;
    in->tc_seconds = (tc >> 6) & 0x3F;
    in->tc_frames = tc & 0x3F;
    auto it = st.userData.find(display);
    st.currentUserData.clear();
    if (it != st.userData.end())
        st.currentUserData = std::move(it->second);
    st.userData.erase(st.userData.begin(), st.userData.upper_bound(display));
}

// False, with the reason said, for a picture that cannot be handed out:
// it lies on a place the disk refused, or the end of a file still being
// written may have cut it off.
bool Readable(const mpegin_tt* in, const MpegInState& st, const Picture& p, const char* call)
{
    if (p.refused) {
        Report(st.getRc, "%s: picture %lld lies on a place the disk refused", call, static_cast<long long>(p.display));
        return false;
    }
    if (p.open && (in->growing || in->end_cut)) {
        Report(st.getRc, "%s: picture %lld is not yet whole in the file being written", call,
               static_cast<long long>(p.display));
        return false;
    }
    return true;
}

// Sends the next coded picture to the decoder; false when there is none,
// or when it cannot be read.
bool SendNext(const mpegin_tt* in, MpegInState& st)
{
    if (st.sendIndex < st.pictures.size() && !Readable(in, st, st.pictures[st.sendIndex], "mpegInNextFrame"))
        return false;
    Splitter::Unit unit;
    while (!st.splitter.Next(unit, st.demuxEnded)) {
        if (st.demuxEnded)
            return false;
        if (ReadPacket(st))
            st.splitter.Feed(st.packet->data, static_cast<std::size_t>(st.packet->size), st.packet->pos, 0);
    }
    if (st.sendIndex >= st.pictures.size())
        return false;
    const Picture& p = st.pictures[st.sendIndex++];
    if (static_cast<std::int32_t>(unit.bytes.size()) != p.size) {
        Report(st.getRc, "mpegInNextFrame: the stream differs from its index (picture %lld)",
               static_cast<long long>(p.display));
        return false;
    }
    std::vector<std::vector<std::uint8_t>> blocks;
    CollectUserData(unit.bytes, blocks);
    if (!blocks.empty())
        st.userData[p.display] = std::move(blocks);
    AVPacket* pkt = av_packet_alloc();
    if (!pkt || av_new_packet(pkt, p.size) < 0) {
        av_packet_free(&pkt);
        return false;
    }
    std::memcpy(pkt->data, unit.bytes.data(), unit.bytes.size());
    pkt->pts = p.display;
    pkt->dts = static_cast<std::int64_t>(st.sendIndex - 1);
    if (p.type == 1)
        pkt->flags |= AV_PKT_FLAG_KEY;
    const int rc = avcodec_send_packet(st.codec, pkt);
    av_packet_free(&pkt);
    return rc >= 0 || rc == AVERROR(EAGAIN);
}

// Decodes until picture target (display order) leaves the decoder.
int DecodeUntil(mpegin_tt* in, MpegInState& st, std::int64_t target)
{
    for (;;) {
        const int rc = avcodec_receive_frame(st.codec, st.frame);
        if (rc >= 0) {
            const std::int64_t n = st.frame->pts;
            if (n == AV_NOPTS_VALUE || n < target) {
                av_frame_unref(st.frame);
                continue;
            }
            // A picture the decoder could not make (a missing reference)
            // leaves no frame; the next one stands in for it.
            SetPictureFacts(in, st, std::min<std::int64_t>(n, static_cast<std::int64_t>(st.byDisplay.size()) - 1));
            const bool ok = Deliver(in, st, st.frame);
            av_frame_unref(st.frame);
            st.delivered = n;
            return ok ? MPEG_OK : MPEG_ERR_FAILED;
        }
        if (rc == AVERROR_EOF) {
            Report(st.getRc, "mpegInNextFrame: the stream ended before picture %lld", static_cast<long long>(target));
            return MPEG_ERR_FAILED;
        }
        if (rc != AVERROR(EAGAIN)) {
            Report(st.getRc, "mpegInNextFrame: the decoder failed (%s)", AvError(rc).c_str());
            return MPEG_ERR_FAILED;
        }
        if (!SendNext(in, st)) {
            if (st.drained) {
                Report(st.getRc, "mpegInNextFrame: no picture %lld", static_cast<long long>(target));
                return MPEG_ERR_FAILED;
            }
            st.drained = true;
            avcodec_send_packet(st.codec, nullptr);
        }
    }
}

}  // namespace

extern "C" {

mpegin_tt* mpegInNew(mpeg_get_rc_t get_rc, void* memory)
{
    if (memory) {
        Report(get_rc, "mpegInNew: instances are not re-initialised in place");
        return nullptr;
    }
    auto* in = new (std::nothrow) mpegin_info{};
    auto* st = new (std::nothrow) MpegInState;
    if (!in || !st) {
        delete in;
        delete st;
        Report(get_rc, "mpegInNew: out of memory");
        return nullptr;
    }
    st->getRc = get_rc;
    in->max_pcm_streams = 8;
    in->video_decode = 1;
    in->internal = st;
    return in;
}

int mpegInOpen(mpegin_tt* in, const char16_t* file_name)
{
    MpegInState* st = StateOf(in);
    if (!st)
        return 1;
    if (file_name)
        st->name = file_name;
    if (st->name.empty()) {
        Report(st->getRc, "mpegInOpen: no file name");
        return 1;
    }
    st->CloseAll();
    // The facts are reported afresh; the settings before them stay.
    std::memset(reinterpret_cast<std::uint8_t*>(&in->stream_type), 0,
                offsetof(mpegin_info, internal) - offsetof(mpegin_info, stream_type));
    st->demuxEnded = st->drained = false;
    st->firstPts = AV_NOPTS_VALUE;
    in->start_time = -1;
    if (!OpenFile(in, *st)) {
        st->CloseAll();
        return 1;
    }
    return 0;
}

std::int64_t mpegInKeyFrame(mpegin_tt* in, std::int64_t frame)
{
    MpegInState* st = StateOf(in);
    if (!st || frame < 0 || frame >= static_cast<std::int64_t>(st->byDisplay.size()))
        return -1;
    const std::size_t wanted = static_cast<std::size_t>(st->byDisplay[static_cast<std::size_t>(frame)]);
    for (std::size_t i = wanted + 1; i-- > 0;) {
        const Picture& p = st->pictures[i];
        if (p.type == 1 && p.display <= frame)
            return p.display;
    }
    return -1;
}

namespace {

// Positions the demultiplexer at picture key (decoding order).
bool PositionAt(MpegInState& st, std::size_t key)
{
    const Picture& k = st.pictures[key];
    const int rc = av_seek_frame(st.format, -1, k.packetPos, AVSEEK_FLAG_BYTE);
    if (rc < 0) {
        Report(st.getRc, "mpegInSeekFrame: the file could not be positioned (%s)", AvError(rc).c_str());
        return false;
    }
    st.splitter.Reset();
    st.demuxEnded = false;
    st.refused = false;
    st.failuresSeen = st.input.ReadFailures();
    if (st.format->pb) {
        st.format->pb->error = 0;
        st.format->pb->eof_reached = 0;
    }
    for (;;) {
        if (!ReadPacket(st) || st.packet->pos > k.packetPos) {
            Report(st.getRc, "mpegInSeekFrame: the packet of picture %lld was not found",
                   static_cast<long long>(k.display));
            return false;
        }
        if (st.packet->pos == k.packetPos)
            break;
    }
    st.splitter.Feed(st.packet->data, static_cast<std::size_t>(st.packet->size), st.packet->pos,
                     static_cast<std::size_t>(k.offset));
    st.sendIndex = key;
    return true;
}

}  // namespace

int mpegInGetCodedPicture(mpegin_tt* in, std::int64_t index, std::uint8_t* buffer, int size, int* length,
                          std::int64_t* display)
{
    MpegInState* st = StateOf(in);
    if (!st || !st->format || !in->video_avail || !length || !display)
        return MPEG_ERR_PARAMETERS;
    if (index < 0 || index >= static_cast<std::int64_t>(st->pictures.size())) {
        Report(st->getRc, "mpegInGetCodedPicture: picture %lld is not in the stream", static_cast<long long>(index));
        return MPEG_ERR_PARAMETERS;
    }
    const Picture& p = st->pictures[static_cast<std::size_t>(index)];
    *length = p.size;
    *display = p.display;
    if (!Readable(in, *st, p, "mpegInGetCodedPicture"))
        return MPEG_ERR_FAILED;
    if (!buffer || size < p.size)
        return MPEG_ERR_PARAMETERS;
    st->positioned = false;  // decoded access seeks again
    if (index != st->codedNext && !PositionAt(*st, static_cast<std::size_t>(index))) {
        st->codedNext = -1;
        return MPEG_ERR_FAILED;
    }
    Splitter::Unit unit;
    while (!st->splitter.Next(unit, st->demuxEnded)) {
        if (st->demuxEnded || !ReadPacket(*st)) {
            if (st->demuxEnded && st->splitter.Next(unit, true))
                break;
            st->codedNext = -1;
            Report(st->getRc, "mpegInGetCodedPicture: the stream ended early");
            return MPEG_ERR_FAILED;
        }
        st->splitter.Feed(st->packet->data, static_cast<std::size_t>(st->packet->size), st->packet->pos, 0);
    }
    if (static_cast<std::int32_t>(unit.bytes.size()) != p.size) {
        st->codedNext = -1;
        Report(st->getRc, "mpegInGetCodedPicture: the stream differs from its index");
        return MPEG_ERR_FAILED;
    }
    std::memcpy(buffer, unit.bytes.data(), unit.bytes.size());
    st->codedNext = index + 1;
    return MPEG_OK;
}

int mpegInSeekFrame(mpegin_tt* in, std::int64_t frame)
{
    MpegInState* st = StateOf(in);
    if (!st || !st->codec || !in->video_avail)
        return MPEG_ERR_PARAMETERS;
    if (frame < 0 || frame >= static_cast<std::int64_t>(st->byDisplay.size())) {
        Report(st->getRc, "mpegInSeekFrame: picture %lld is not in the stream", static_cast<long long>(frame));
        return MPEG_ERR_PARAMETERS;
    }
    const std::size_t wanted = static_cast<std::size_t>(st->byDisplay[static_cast<std::size_t>(frame)]);
    // (Not a picture shown in its place.)
    if (!Readable(in, *st, st->pictures[wanted], "mpegInSeekFrame"))
        return MPEG_ERR_FAILED;
    // The I picture shown last at or before the wanted one, coded before it.
    std::size_t key = 0;
    bool found = false;
    for (std::size_t i = wanted + 1; i-- > 0;) {
        const Picture& p = st->pictures[i];
        if (p.type == 1 && p.display <= frame) {
            key = i;
            found = true;
            break;
        }
    }
    if (!found)
        key = 0;
    avcodec_flush_buffers(st->codec);
    st->userData.clear();
    st->drained = false;
    st->codedNext = -1;
    if (!PositionAt(*st, key)) {
        st->positioned = false;
        return MPEG_ERR_FAILED;
    }
    st->positioned = true;
    const int result = DecodeUntil(in, *st, frame);
    if (result != MPEG_OK)
        st->positioned = false;
    return result;
}

int mpegInNextFrame(mpegin_tt* in)
{
    MpegInState* st = StateOf(in);
    if (!st || !st->codec || !in->video_avail)
        return MPEG_ERR_PARAMETERS;
    if (!st->positioned)
        return mpegInSeekFrame(in, st->delivered + 1);
    st->codedNext = -1;
    if (st->delivered + 1 >= static_cast<std::int64_t>(st->byDisplay.size())) {
        Report(st->getRc, "mpegInNextFrame: the last picture was delivered");
        return MPEG_ERR_FAILED;
    }
    const std::size_t next = static_cast<std::size_t>(st->byDisplay[static_cast<std::size_t>(st->delivered + 1)]);
    if (!Readable(in, *st, st->pictures[next], "mpegInNextFrame")) {
        st->positioned = false;
        return MPEG_ERR_FAILED;
    }
    const int rc = DecodeUntil(in, *st, st->delivered + 1);
    if (rc != MPEG_OK)
        st->positioned = false;
    return rc;
}

std::int64_t mpegInSeekSample64(mpegin_tt* in, int, std::int64_t sample)
{
    MpegInState* st = StateOf(in);
    if (!st || !st->codec || in->video_decode || sample < 0)
        return -1;
    const AVStream* s = st->format->streams[st->stream];
    // Start a little before: time stamps of packets that hold the wanted sample.
    const std::int64_t back = av_rescale_q(sample, AVRational{1, in->frequency}, s->time_base);
    const std::int64_t margin = av_rescale_q(1, AVRational{1, 2}, s->time_base);
    const std::int64_t ts = st->firstPts + back - margin;
    // A refused read before is forgotten: the file is read afresh.
    if (st->format->pb) {
        st->format->pb->error = 0;
        st->format->pb->eof_reached = 0;
    }
    st->failuresSeen = st->input.ReadFailures();
    int rc = -1;
    if (ts > st->firstPts)
        rc = av_seek_frame(st->format, st->stream, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        rc = av_seek_frame(st->format, -1, 0, AVSEEK_FLAG_BYTE);
    if (rc < 0) {
        Report(st->getRc, "mpegInSeekSample64: the file could not be positioned (%s)", AvError(rc).c_str());
        return -1;
    }
    st->refused = false;
    avcodec_flush_buffers(st->codec);
    st->fifo.clear();
    st->fifoRead = 0;
    st->demuxEnded = st->drained = false;
    st->position = sample;
    st->expected = -1;
    st->resync = 0;
    st->passedRefusal = false;
    st->audioPositioned = true;
    return sample;
}

}  // extern "C"

namespace {

// Converts a decoded frame and appends what lies at or after the position.
bool TakeAudio(mpegin_tt* in, MpegInState& st, AVFrame* f, std::int64_t start)
{
    if (!st.resampler) {
        if (swr_alloc_set_opts2(&st.resampler, &f->ch_layout, st.outFormat, f->sample_rate, &f->ch_layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(st.resampler) < 0) {
            Report(st.getRc, "mpegInGetNextSample: no conversion for the decoded samples");
            return false;
        }
    }
    if (f->ch_layout.nb_channels != in->channels) {
        Report(st.getRc, "mpegInGetNextSample: the channel count changed in the stream");
        return false;
    }
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(f->nb_samples) * st.bytesPerFrame);
    std::uint8_t* out[1] = {converted.data()};
    const int got = swr_convert(st.resampler, out, f->nb_samples, const_cast<const std::uint8_t**>(f->extended_data),
                                f->nb_samples);
    if (got < 0)
        return false;
    std::int64_t skip = std::max<std::int64_t>(0, st.position + static_cast<std::int64_t>((st.fifo.size() - st.fifoRead) / st.bytesPerFrame) - start);
    if (skip >= got)
        return true;
    st.fifo.insert(st.fifo.end(), converted.begin() + skip * st.bytesPerFrame,
                   converted.begin() + static_cast<std::ptrdiff_t>(got) * st.bytesPerFrame);
    return true;
}

// Decodes the next packet's samples into the queue; false at the end.
bool DecodeMoreAudio(mpegin_tt* in, MpegInState& st)
{
    for (;;) {
        const int rc = avcodec_receive_frame(st.codec, st.frame);
        if (rc >= 0) {
            std::int64_t start = st.expected;
            const std::int64_t ts = st.frame->best_effort_timestamp;
            std::int64_t stamped = -1;
            if (ts != AV_NOPTS_VALUE) {
                if (!st.pcmStarts.empty()) {
                    auto it = st.pcmStarts.find(ts);
                    if (it != st.pcmStarts.end())
                        stamped = it->second;
                } else {
                    stamped = SampleOf(st, ts, in->frequency);
                    // Frames of one length start at whole numbers of frames:
                    // a time stamp that a multiplexer rounded to its 90 kHz
                    // clock a sample or two off gives the frame's own place
                    // (a decoding begun after a seek or a refused place is
                    // placed by it).
                    const std::int64_t f = st.frame->nb_samples;
                    const std::int64_t grid = f > 0 && stamped >= 0 ? (stamped + f / 2) / f * f : stamped;
                    if (std::llabs(grid - stamped) <= 2)
                        stamped = grid;
                }
                if (stamped >= 0 && (start < 0 || std::llabs(stamped - start) > 1))
                    start = stamped;
            }
            if (st.resync > 0) {
                if (st.resync == 2 || stamped < 0) {
                    st.resync = 1;
                    av_frame_unref(st.frame);
                    continue;
                }
                st.resync = 0;
                const std::int64_t next =
                    st.position + static_cast<std::int64_t>((st.fifo.size() - st.fifoRead) / st.bytesPerFrame);
                if (stamped > next) {
                    // Samples still wanted lay on the refused place.
                    av_frame_unref(st.frame);
                    st.refused = true;
                    return false;
                }
            }
            if (start < 0)
                start = st.position;
            st.expected = start + st.frame->nb_samples;
            const bool ok = TakeAudio(in, st, st.frame, start);
            av_frame_unref(st.frame);
            if (!ok)
                return false;
            return true;
        }
        if (rc == AVERROR_EOF)
            return false;
        if (rc != AVERROR(EAGAIN))
            return false;
        if (ReadPacket(st)) {
            PlaceByBytes(st);
            const int sent = avcodec_send_packet(st.codec, st.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                return false;
        } else {
            // A read the disk refused: decoding goes on from the next
            // transfer unit, and the samples it lost fail if they are wanted.
            const std::int64_t past = qemos::UnitsUp(st.input.RefusedAt() + 1);
            if (st.refused && st.input.RefusedAt() >= 0 && avio_size(st.format->pb) > past && SeekBytes(st, past)) {
                avcodec_flush_buffers(st.codec);
                st.expected = -1;
                st.resync = 2;
                st.passedRefusal = true;
                continue;
            }
            if (st.drained)
                return false;
            st.drained = true;
            avcodec_send_packet(st.codec, nullptr);
        }
    }
}

}  // namespace

extern "C" {

int mpegInGetNextSample(mpegin_tt* in, std::uint8_t* buffer, int count)
{
    MpegInState* st = StateOf(in);
    if (!st || !st->codec || in->video_decode || !buffer || count < 0)
        return -1;
    if (!st->audioPositioned && mpegInSeekSample64(in, 0, 0) < 0)
        return -1;
    if (st->pcmNumberedUntil >= 0 && st->position + count > st->pcmNumberedUntil) {
        Report(st->getRc, "mpegInGetNextSample: the samples from %lld on follow a place the disk refused and "
                          "have no exact number",
               static_cast<long long>(st->pcmNumberedUntil));
        return -1;
    }
    const std::size_t want = static_cast<std::size_t>(count) * st->bytesPerFrame;
    while (st->fifo.size() - st->fifoRead < want) {
        if (!DecodeMoreAudio(in, *st))
            break;
    }
    if (st->fifo.size() - st->fifoRead < want && (st->refused || st->passedRefusal)) {
        // Not the end of the stream: the samples on a refused place (the
        // decoding behind it found no more of the stream).
        Report(st->getRc, "mpegInGetNextSample: samples from %lld on lie on a place the disk refused (%s)",
               static_cast<long long>(st->position + static_cast<std::int64_t>((st->fifo.size() - st->fifoRead) /
                                                                               st->bytesPerFrame)),
               st->refusal.c_str());
        return -1;
    }
    const std::size_t have = std::min(want, st->fifo.size() - st->fifoRead);
    const std::size_t frames = have / st->bytesPerFrame;
    if (frames > 0)
        std::memcpy(buffer, st->fifo.data() + st->fifoRead, frames * st->bytesPerFrame);
    st->fifoRead += frames * st->bytesPerFrame;
    if (st->fifoRead > (1u << 20)) {
        st->fifo.erase(st->fifo.begin(), st->fifo.begin() + static_cast<std::ptrdiff_t>(st->fifoRead));
        st->fifoRead = 0;
    }
    st->position += static_cast<std::int64_t>(frames);
    return static_cast<int>(frames);
}

int mpegInGetInfo(mpegin_tt* in, int, std::uint32_t id, void* record)
{
    MpegInState* st = StateOf(in);
    if (!st || !record || id != MPEGIN_USER_DATA)
        return MPEG_ERR_PARAMETERS;
    st->userBlocks.clear();
    for (const auto& b : st->currentUserData)
        st->userBlocks.push_back({static_cast<std::int32_t>(b.size()), b.data()});
    auto* out = static_cast<mpegin_user_data*>(record);
    out->count = static_cast<std::int32_t>(st->userBlocks.size());
    out->blocks = st->userBlocks.empty() ? nullptr : st->userBlocks.data();
    return MPEG_OK;
}

void mpegInClose(mpegin_tt* in)
{
    if (MpegInState* st = StateOf(in))
        st->CloseAll();
}

void mpegInFree(mpegin_tt* in)
{
    if (!in)
        return;
    MpegInState* st = StateOf(in);
    if (st)
        st->CloseAll();
    delete st;
    delete in;
}

}  // extern "C"
