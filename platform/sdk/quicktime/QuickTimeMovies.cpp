// Movies, tracks, media, sample tables, descriptions and timecode media of
// the QuickTime run-time layer, over libavformat.
#include "platform/sdk/quicktime/QuickTimeMovies.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"

#include "platform/os/BufferedFile.h"
#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#define QTL_SOURCE "platform/sdk/quicktime: "

namespace {

thread_local OSErr gLastError = noErr;

using QtLayer::QuietFfmpeg;

OSErr Fail(OSErr error, const char* text)
{
    GlobalOmekLog.Log(OmekLogError, error, text);
    gLastError = error;
    return error;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) { return (std::uint64_t(Be32(p)) << 32) | Be32(p + 4); }

void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x >> 24));
    v.push_back(std::uint8_t(x >> 16));
    v.push_back(std::uint8_t(x >> 8));
    v.push_back(std::uint8_t(x));
}
void PutBe16(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x >> 8));
    v.push_back(std::uint8_t(x));
}
void PutZeros(std::vector<std::uint8_t>& v, std::size_t n) { v.insert(v.end(), n, 0); }

// The FourCC value (first character most significant) of a stream: the
// stored sample description format of a movie, else the movie tag of its
// codec.
OSType StreamFourCC(const AVFormatContext* format, const AVStream* st, bool movie)
{
    const AVCodecParameters* p = st->codecpar;
    std::uint32_t tag = p->codec_tag;
    if (!movie || tag == 0) {
        const AVCodecTag* video[] = {avformat_get_mov_video_tags(), nullptr};
        const AVCodecTag* audio[] = {avformat_get_mov_audio_tags(), nullptr};
        unsigned int found = 0;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && av_codec_get_tag2(video, p->codec_id, &found))
            tag = found;
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && av_codec_get_tag2(audio, p->codec_id, &found))
            tag = found;
        else if (p->codec_id == AV_CODEC_ID_EIA_608)
            tag = MKTAG('c', '6', '0', '8');
    }
    (void)format;
    return (tag & 0xFF) << 24 | ((tag >> 8) & 0xFF) << 16 | ((tag >> 16) & 0xFF) << 8 | (tag >> 24);
}

OSType VendorOf(const AVStream* st)
{
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "vendor_id", nullptr, 0);
    if (!e || std::strlen(e->value) != 4 || std::strcmp(e->value, "[0][0][0][0]") == 0)
        return 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(e->value);
    return Be32(s);
}

void AppendAtom(std::vector<std::uint8_t>& v, const char* type, const std::uint8_t* data, std::size_t size)
{
    PutBe32(v, std::uint32_t(size + 8));
    v.insert(v.end(), type, type + 4);
    if (size)
        v.insert(v.end(), data, data + size);
}

// storedWidth and storedHeight: the raster the file states (0: the stream's).
std::vector<std::uint8_t> VideoDescription(const AVStream* st, OSType format, OSType vendor, int storedWidth,
                                           int storedHeight)
{
    const AVCodecParameters* p = st->codecpar;
    std::vector<std::uint8_t> d;
    PutZeros(d, 4);  // size, set at the end (native order)
    PutBe32(d, format);
    PutZeros(d, 6);
    PutBe16(d, 1);
    PutZeros(d, 4);  // version, revision
    PutBe32(d, vendor);
    PutBe32(d, 0);
    PutBe32(d, 0);
    PutBe16(d, std::uint32_t(storedWidth > 0 ? storedWidth : p->width));
    PutBe16(d, std::uint32_t(storedHeight > 0 ? storedHeight : p->height));
    PutBe32(d, 0x00480000);
    PutBe32(d, 0x00480000);
    PutBe32(d, 0);
    PutBe16(d, 1);
    PutZeros(d, 32);
    PutBe16(d, p->bits_per_coded_sample > 0 ? std::uint32_t(p->bits_per_coded_sample) : 24);
    PutBe16(d, 0xFFFF);
    if (p->extradata_size > 0) {
        const char* type = p->codec_id == AV_CODEC_ID_H264 ? "avcC" : p->codec_id == AV_CODEC_ID_HEVC ? "hvcC" : "glbl";
        AppendAtom(d, type, p->extradata, std::size_t(p->extradata_size));
    }
    if (p->field_order != AV_FIELD_UNKNOWN) {
        std::uint8_t fiel[2] = {1, 0};
        switch (p->field_order) {
        case AV_FIELD_TT: fiel[0] = 2; fiel[1] = 1; break;
        case AV_FIELD_BB: fiel[0] = 2; fiel[1] = 6; break;
        case AV_FIELD_TB: fiel[0] = 2; fiel[1] = 9; break;
        case AV_FIELD_BT: fiel[0] = 2; fiel[1] = 14; break;
        default: break;
        }
        AppendAtom(d, "fiel", fiel, 2);
    }
    if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0) {
        std::vector<std::uint8_t> pasp;
        PutBe32(pasp, std::uint32_t(p->sample_aspect_ratio.num));
        PutBe32(pasp, std::uint32_t(p->sample_aspect_ratio.den));
        AppendAtom(d, "pasp", pasp.data(), pasp.size());
    }
    if (p->color_primaries != AVCOL_PRI_UNSPECIFIED || p->color_trc != AVCOL_TRC_UNSPECIFIED ||
        p->color_space != AVCOL_SPC_UNSPECIFIED) {
        std::vector<std::uint8_t> colr = {'n', 'c', 'l', 'c'};
        PutBe16(colr, std::uint32_t(p->color_primaries));
        PutBe16(colr, std::uint32_t(p->color_trc));
        PutBe16(colr, std::uint32_t(p->color_space));
        AppendAtom(d, "colr", colr.data(), colr.size());
    }
    PutZeros(d, 4);  // terminator
    const auto size = std::uint32_t(d.size());
    std::memcpy(d.data(), &size, 4);
    return d;
}

std::vector<std::uint8_t> SoundDescription(const AVStream* st, OSType format, OSType vendor)
{
    const AVCodecParameters* p = st->codecpar;
    std::vector<std::uint8_t> d;
    PutBe32(d, 36);
    PutBe32(d, format);
    PutZeros(d, 6);
    PutBe16(d, 1);
    PutBe16(d, 0);  // version 0
    PutBe16(d, 0);
    PutBe32(d, vendor);
    PutBe16(d, std::uint32_t(p->ch_layout.nb_channels));
    int bits = p->bits_per_coded_sample > 0 ? p->bits_per_coded_sample : 16;
    PutBe16(d, std::uint32_t(bits));
    PutBe16(d, 0);
    PutBe16(d, 0);
    PutBe32(d, std::uint32_t(p->sample_rate) << 16);
    return d;
}

// The first 'moov' of the file, read whole (at most 64 MiB).
bool ReadMovieHeader(const char* path, QtLayer::MovieHeaderInfo* info)
{
    // Through the media I/O layer: atom headers, then the 'moov' whole.
    qemos::BufferedFile f;
    if (!path || f.Open(path, qemos::BufferedFile::ReadOnly) != 0)
        return false;
    std::uint8_t header[16];
    std::int64_t at = 0;
    bool found = false;
    while (f.Seek(at) == 0 && f.ReadExactly(header, 8) == 0) {
        std::uint64_t size = Be32(header);
        std::int64_t headerBytes = 8;
        if (size == 1) {
            if (f.ReadExactly(header + 8, 8) != 0)
                break;
            size = Be64(header + 8);
            headerBytes = 16;
        }
        if (size == 0 || size < std::uint64_t(headerBytes))
            break;
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            if (size > 64u * 1024 * 1024)
                break;
            std::vector<std::uint8_t> moov(size);
            std::memcpy(moov.data(), header, std::size_t(headerBytes));
            if (f.ReadExactly(moov.data() + headerBytes, std::size_t(size - std::uint64_t(headerBytes))) == 0)
                found = QtLayer::ParseMovieHeader(moov.data(), moov.size(), info);
            break;
        }
        at += std::int64_t(size);
    }
    return found;
}

bool IsMovieFamily(const AVFormatContext* format)
{
    return format->iformat && std::strstr(format->iformat->name, "mov") != nullptr;
}

QTSampleEntry* FindByDecodeTime(QTTrackRecord* m, TimeValue64 time, std::int64_t* index)
{
    auto& s = m->samples;
    if (s.empty() || time < s.front().dts)
        return nullptr;
    auto it = std::upper_bound(s.begin(), s.end(), time,
                               [](TimeValue64 t, const QTSampleEntry& e) { return t < e.dts; });
    --it;
    if (time >= it->dts + std::max<TimeValue64>(it->duration, 1) && it + 1 == s.end())
        return nullptr;
    *index = it - s.begin();
    return &*it;
}


// H.264 sync classification. The demuxer marks every sample of the sync
// sample table as a key frame, and writers put open-GOP I frames there; the
// pictures that follow such a frame in decode order but show before it
// refer to the previous group. Decoding can start at them only when the
// previous group is decoded too, so they are partial sync samples. An open-GOP
// I frame is told by its recovery point (SEI payload 6) without an IDR slice.
struct NalReader {
    std::vector<std::uint8_t> rbsp;  // emulation prevention bytes removed
    std::size_t bit = 0;
    NalReader(const std::uint8_t* p, std::size_t n, std::size_t limit)
    {
        n = std::min(n, limit);
        for (std::size_t k = 0; k < n; ++k) {
            if (k >= 2 && p[k] == 3 && p[k - 1] == 0 && p[k - 2] == 0)
                continue;
            rbsp.push_back(p[k]);
        }
    }
    bool Bit(unsigned* v)
    {
        if (bit >= rbsp.size() * 8)
            return false;
        *v = (rbsp[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return true;
    }
    bool Ue(unsigned* v)
    {
        int zeros = 0;
        unsigned b = 0;
        while (Bit(&b) && b == 0)
            if (++zeros > 31)
                return false;
        if (b != 1)
            return false;
        unsigned x = 0;
        for (int k = 0; k < zeros; ++k) {
            if (!Bit(&b))
                return false;
            x = (x << 1) | b;
        }
        *v = (1u << zeros) - 1 + x;
        return true;
    }
};

enum class H264Sync { Unknown, Idr, OpenGop, Other };

H264Sync ClassifyH264(const std::uint8_t* data, std::size_t size, int lengthSize)
{
    bool idr = false, recovery = false, intra = true, slices = false;
    auto nal = [&](const std::uint8_t* p, std::size_t n) {
        if (n < 2)
            return;
        const int type = p[0] & 0x1F;
        if (type == 5) {
            idr = slices = true;
        } else if (type == 1) {
            NalReader r(p + 1, n - 1, 16);
            unsigned first = 0, sliceType = 0;
            slices = true;
            if (!r.Ue(&first) || !r.Ue(&sliceType) || (sliceType % 5 != 2 && sliceType % 5 != 4))
                intra = false;
        } else if (type == 6) {
            NalReader r(p + 1, n - 1, 512);
            std::size_t at = 0;
            const auto& b = r.rbsp;
            while (at < b.size() && b[at] != 0x80) {
                unsigned payload = 0, length = 0;
                while (at < b.size() && b[at] == 0xFF)
                    payload += b[at++];
                if (at >= b.size())
                    break;
                payload += b[at++];
                while (at < b.size() && b[at] == 0xFF)
                    length += b[at++];
                if (at >= b.size())
                    break;
                length += b[at++];
                if (payload == 6)
                    recovery = true;
                at += length;
            }
        }
    };
    if (lengthSize == 0) {  // start codes
        std::size_t k = 0, start = std::size_t(-1);
        while (k + 3 <= size) {
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) {
                if (start != std::size_t(-1)) {
                    std::size_t end = k;
                    while (end > start && data[end - 1] == 0)
                        --end;
                    nal(data + start, end - start);
                }
                k += 3;
                start = k;
            } else {
                ++k;
            }
        }
        if (start != std::size_t(-1) && start < size)
            nal(data + start, size - start);
    } else {
        std::size_t k = 0;
        while (k + std::size_t(lengthSize) <= size) {
            std::size_t n = 0;
            for (int b = 0; b < lengthSize; ++b)
                n = (n << 8) | data[k + std::size_t(b)];
            k += std::size_t(lengthSize);
            if (n > size - k)
                return H264Sync::Unknown;
            nal(data + k, n);
            k += n;
        }
    }
    if (!slices)
        return H264Sync::Unknown;
    if (idr)
        return H264Sync::Idr;
    return recovery && intra ? H264Sync::OpenGop : H264Sync::Other;
}

}  // namespace

namespace QtLayer {

bool IsOpenGopH264Sample(const std::uint8_t* data, std::size_t size, int lengthSize)
{
    return data && ClassifyH264(data, size, lengthSize) == H264Sync::OpenGop;
}

}  // namespace QtLayer

namespace {

// The NAL length size of an 'avcC' configuration; 0 for start codes.
int H264LengthSize(const AVCodecParameters* p)
{
    if (p->extradata && p->extradata_size >= 7 && p->extradata[0] == 1)
        return (p->extradata[4] & 3) + 1;
    return 0;
}

// a + b - c, held inside the 64-bit range (the times are the file's).
TimeValue64 Span(TimeValue64 a, TimeValue64 b, TimeValue64 c = 0)
{
    const __int128 v = static_cast<__int128>(a) + b - c;
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : static_cast<TimeValue64>(v);
}

// A track's media duration and the span of display times its samples
// cover.
void MeasureSpans(QTTrackRecord* t)
{
    const auto& s = t->samples;
    if (s.empty())
        return;
    t->mediaDuration = Span(s.back().dts, s.back().duration, s.front().dts);
    t->displayStart = s.front().pts;
    t->displayEnd = Span(s.front().pts, s.front().duration);
    for (const auto& e : s) {
        t->displayStart = std::min(t->displayStart, e.pts);
        t->displayEnd = std::max(t->displayEnd, Span(e.pts, e.duration));
    }
}

// The sample frames a stored sound sample holds, in media units: a codec's
// fixed frame size, or PCM's bytes over a frame's; 0 when the codec says
// neither, or the media does not count sample frames.
TimeValue64 HeldSoundFrames(const AVCodecParameters* p, const QTTrackRecord& t, const QTSampleEntry& e)
{
    if (!p || p->sample_rate <= 0 || t.timeScale != p->sample_rate)
        return 0;
    if (p->frame_size > 0)
        return p->frame_size;
    const int bits = av_get_bits_per_sample(p->codec_id);
    const int channels = p->ch_layout.nb_channels;
    if (bits <= 0 || channels <= 0 || bits % 8 != 0)
        return 0;
    const std::int64_t frameBytes = std::int64_t(bits / 8) * channels;
    return e.size > 0 && e.size % frameBytes == 0 ? e.size / frameBytes : 0;
}

}  // namespace

namespace QtLayer {

std::int64_t CloseSoundGaps(Movie movie)
{
    std::int64_t closed = 0;
    if (!movie || !movie->format)
        return 0;
    for (auto& t : movie->tracks) {
        if (!t || t->type != 0x736F756E || t->streamIndex < 0 ||
            unsigned(t->streamIndex) >= movie->format->nb_streams)
            continue;
        const AVCodecParameters* p = movie->format->streams[t->streamIndex]->codecpar;
        auto& s = t->samples;
        // Only sound in time order, each sample shown when it is decoded.
        bool ordered = true;
        for (std::size_t k = 0; k < s.size() && ordered; ++k)
            ordered = s[k].pts == s[k].dts && (k == 0 || s[k].dts >= s[k - 1].dts);
        if (!ordered)
            continue;
        TimeValue64 shift = 0, gaps = 0;
        for (std::size_t k = 0; k < s.size(); ++k) {
            s[k].dts -= shift;
            s[k].pts -= shift;
            if (k + 1 == s.size())
                break;
            const TimeValue64 held = HeldSoundFrames(p, *t, s[k]);
            // In 128 bits: the times are the file's, any 64-bit values.
            const __int128 gap = static_cast<__int128>(s[k + 1].dts) - shift - s[k].dts - held;
            if (held <= 0 || gap <= 0 || gap > INT64_MAX - static_cast<__int128>(shift))
                continue;
            s[k].duration = held;
            shift += static_cast<TimeValue64>(gap);
            ++gaps;
        }
        if (gaps == 0)
            continue;
        GlobalOmekLog.Logf(OmekLogTrace, gaps,
                           QTL_SOURCE "CloseSoundGaps - track of stream %d: %lld gaps of %lld media units in all "
                                      "between its stored samples are closed",
                           t->streamIndex, static_cast<long long>(gaps), static_cast<long long>(shift));
        MeasureSpans(t.get());
        closed += gaps;
    }
    return closed;
}

void QuietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

struct Walker {
    const std::uint8_t* data;
    std::size_t size;
};

// Calls visit(type, body, bodySize) for each atom in [p, p + n).
template <class Visit>
bool ForEachAtom(const std::uint8_t* p, std::size_t n, Visit visit)
{
    std::size_t at = 0;
    while (n - at >= 8) {
        std::uint64_t size = Be32(p + at);
        std::size_t header = 8;
        if (size == 1) {
            if (n - at < 16)
                return false;
            size = Be64(p + at + 8);
            header = 16;
        } else if (size == 0) {
            size = n - at;
        }
        if (size < header || size > n - at)
            return false;
        visit(p + at + 4, p + at + header, std::size_t(size) - header);
        at += std::size_t(size);
    }
    return true;
}

void ParseTrak(const std::uint8_t* body, std::size_t n, EditInfo* e)
{
    ForEachAtom(body, n, [&](const std::uint8_t* type, const std::uint8_t* b, std::size_t bn) {
        if (std::memcmp(type, "tkhd", 4) == 0 && bn >= 4) {
            const int version = b[0];
            if (version == 1 && bn >= 36)
                e->trackDuration = TimeValue64(Be64(b + 28));
            else if (version == 0 && bn >= 24)
                e->trackDuration = TimeValue64(Be32(b + 20));
        } else if (std::memcmp(type, "edts", 4) == 0) {
            ForEachAtom(b, bn, [&](const std::uint8_t* t2, const std::uint8_t* eb, std::size_t en) {
                if (std::memcmp(t2, "elst", 4) != 0 || en < 8)
                    return;
                const int version = eb[0];
                const std::uint32_t count = Be32(eb + 4);
                const std::size_t entry = version == 1 ? 20 : 12;
                if (count > (en - 8) / entry)
                    return;
                e->present = true;
                e->editCount = std::int32_t(count);
                bool media = false;
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint8_t* q = eb + 8 + i * entry;
                    const TimeValue64 duration = version == 1 ? TimeValue64(Be64(q)) : TimeValue64(Be32(q));
                    const TimeValue64 time =
                        version == 1 ? TimeValue64(Be64(q + 8)) : TimeValue64(std::int32_t(Be32(q + 4)));
                    const std::int32_t rate = std::int32_t(Be32(q + (version == 1 ? 16 : 8)));
                    e->entries.push_back({duration, time, rate});
                    if (time == -1 && !media) {
                        e->emptyDuration += duration;
                        continue;
                    }
                    if (!media) {
                        media = true;
                        e->firstDuration = duration;
                        e->mediaTime = time;
                        e->rate = rate;
                    }
                }
            });
        }
    });
}

}  // namespace

bool ParseMovieHeader(const std::uint8_t* data, std::size_t size, MovieHeaderInfo* info)
{
    *info = MovieHeaderInfo();
    bool ok = false;
    ForEachAtom(data, size, [&](const std::uint8_t* type, const std::uint8_t* body, std::size_t n) {
        if (std::memcmp(type, "moov", 4) != 0)
            return;
        ForEachAtom(body, n, [&](const std::uint8_t* t, const std::uint8_t* b, std::size_t bn) {
            if (std::memcmp(t, "mvhd", 4) == 0 && bn >= 20) {
                const int version = b[0];
                if (version == 1 && bn >= 32) {
                    info->timeScale = TimeScale(Be32(b + 20));
                    info->duration = TimeValue64(Be64(b + 24));
                } else {
                    info->timeScale = TimeScale(Be32(b + 12));
                    info->duration = TimeValue64(Be32(b + 16));
                }
                info->present = info->timeScale > 0;
                ok = info->present;
            } else if (std::memcmp(t, "trak", 4) == 0) {
                EditInfo e;
                ParseTrak(b, bn, &e);
                info->tracks.push_back(e);
            }
        });
    });
    return ok;
}

}  // namespace QtLayer

// ---------------------------------------------------------------------------
// Handles

Handle NewHandle(std::int64_t bytes)
{
    if (bytes < 0) {
        Fail(paramErr, QTL_SOURCE "NewHandle - negative size");
        return nullptr;
    }
    auto* h = new (std::nothrow) std::vector<std::uint8_t>();
    if (!h) {
        Fail(qtAllocErr, QTL_SOURCE "NewHandle - out of memory");
        return nullptr;
    }
    try {
        h->resize(std::size_t(bytes));
    } catch (...) {
        delete h;
        Fail(qtAllocErr, QTL_SOURCE "NewHandle - out of memory");
        return nullptr;
    }
    return h;
}
Handle NewHandleClear(std::int64_t bytes) { return NewHandle(bytes); }
void DisposeHandle(Handle handle) { delete handle; }
std::int64_t GetHandleSize(Handle handle) { return handle ? std::int64_t(handle->size()) : 0; }

OSErr GetMoviesError() { return gLastError; }

// ---------------------------------------------------------------------------
// Movies

OSErr NewMovieFromProperties(int count, QTNewMoviePropertyElement* properties, Movie* movie)
{
    if (!movie)
        return Fail(paramErr, QTL_SOURCE "NewMovieFromProperties - no movie out parameter");
    *movie = nullptr;
    const char* path = nullptr;
    for (int i = 0; i < count && properties; ++i) {
        if (properties[i].propClass == 0x646C6F63 /* dloc */)
            path = static_cast<const char*>(properties[i].propValueAddress);
        properties[i].propStatus = noErr;
    }
    if (!path || !*path)
        return Fail(paramErr, QTL_SOURCE "NewMovieFromProperties - no data location");
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');

    QuietFfmpeg();
    std::unique_ptr<QTMovieRecord> m(new (std::nothrow) QTMovieRecord);
    if (!m)
        return Fail(qtAllocErr, QTL_SOURCE "NewMovieFromProperties - out of memory");
    m->path = name;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);
    int rc = qemffio::OpenInput(&m->format, name.c_str(), nullptr, &options, m->input);
    av_dict_free(&options);
    if (rc < 0)
        return Fail(qtReadErr, QTL_SOURCE "NewMovieFromProperties - avformat_open_input() failed");
    // The raster a movie's sample description states; probing replaces it
    // with the decoded picture's, which may differ (a CineForm track stored
    // at a fraction of its encoded size).
    std::vector<std::pair<int, int>> stored(m->format->nb_streams, {0, 0});
    if (IsMovieFamily(m->format))
        for (unsigned i = 0; i < m->format->nb_streams; ++i)
            if (m->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                stored[i] = {m->format->streams[i]->codecpar->width, m->format->streams[i]->codecpar->height};
    if (avformat_find_stream_info(m->format, nullptr) < 0) {
        avformat_close_input(&m->format);
        return Fail(qtBadMovieErr, QTL_SOURCE "NewMovieFromProperties - avformat_find_stream_info() failed");
    }
    const bool movieFamily = IsMovieFamily(m->format);
    QtLayer::MovieHeaderInfo header;
    const bool haveHeader = movieFamily && ReadMovieHeader(name.c_str(), &header);

    std::vector<QTTrackRecord*> byStream(m->format->nb_streams, nullptr);
    for (unsigned i = 0; i < m->format->nb_streams; ++i) {
        AVStream* st = m->format->streams[i];
        std::unique_ptr<QTTrackRecord> t(new (std::nothrow) QTTrackRecord);
        if (!t) {
            avformat_close_input(&m->format);
            return Fail(qtAllocErr, QTL_SOURCE "NewMovieFromProperties - out of memory");
        }
        t->movie = m.get();
        t->streamIndex = int(i);
        t->timeScale = TimeScale(st->time_base.den);
        t->unit = st->time_base.num;
        t->format = StreamFourCC(m->format, st, movieFamily);
        const OSType vendor = VendorOf(st);
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            t->type = 0x76696465;
            t->description = VideoDescription(st, t->format, vendor, i < stored.size() ? stored[i].first : 0,
                                              i < stored.size() ? stored[i].second : 0);
            break;
        case AVMEDIA_TYPE_AUDIO:
            t->type = 0x736F756E;
            t->description = SoundDescription(st, t->format, vendor);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (st->codecpar->codec_id == AV_CODEC_ID_EIA_608) {
                t->type = 0x636C6370;
                PutBe32(t->description, 16);
                PutBe32(t->description, t->format);
                PutZeros(t->description, 6);
                PutBe16(t->description, 1);
            }
            break;
        case AVMEDIA_TYPE_DATA:
            if (t->format == 0x746D6364 /* tmcd */) {
                t->type = 0x746D6364;
                const std::uint8_t* x = st->codecpar->extradata;
                if (x && st->codecpar->extradata_size >= 17) {
                    t->tcFlags = Be32(x + 4);
                    t->tcTimeScale = std::int32_t(Be32(x + 8));
                    t->tcFrameDuration = std::int32_t(Be32(x + 12));
                    t->tcFrames = x[16];
                }
                const AVDictionaryEntry* reel = av_dict_get(st->metadata, "reel_name", nullptr, 0);
                if (reel)
                    t->sourceName = reel->value;
                std::vector<std::uint8_t>& d = t->description;
                PutBe32(d, 0);
                PutBe32(d, t->format);
                PutZeros(d, 6);
                PutBe16(d, 1);
                PutBe32(d, 0);
                PutBe32(d, t->tcFlags);
                PutBe32(d, std::uint32_t(t->tcTimeScale));
                PutBe32(d, std::uint32_t(t->tcFrameDuration));
                d.push_back(t->tcFrames);
                d.push_back(0);
                PutBe32(d, 0);  // source reference
                if (!t->sourceName.empty()) {
                    std::vector<std::uint8_t> name2;
                    PutBe16(name2, std::uint32_t(t->sourceName.size()));
                    PutBe16(name2, 0);
                    name2.insert(name2.end(), t->sourceName.begin(), t->sourceName.end());
                    AppendAtom(d, "name", name2.data(), name2.size());
                }
                const auto size = std::uint32_t(d.size());
                d[0] = std::uint8_t(size >> 24);
                d[1] = std::uint8_t(size >> 16);
                d[2] = std::uint8_t(size >> 8);
                d[3] = std::uint8_t(size);
            } else {
                t->type = 0x64617461;
            }
            break;
        default:
            t->type = 0x64617461;
            break;
        }
        if (haveHeader && i < header.tracks.size())
            t->edit = header.tracks[i];
        byStream[i] = t.get();
        m->tracks.push_back(std::move(t));
    }

    // One pass over the packets gives every sample's position, size, decode
    // and display time and sync flag.
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        avformat_close_input(&m->format);
        return Fail(qtAllocErr, QTL_SOURCE "NewMovieFromProperties - av_packet_alloc() failed");
    }
    // A movie's tables name every sample before any is read. A sample whose
    // bytes lie past the end of the file fails that one read (end of file,
    // or bytes that are not where the table says) and the demuxer steps
    // over it; the scan goes on while the tables name samples not yet
    // tried, so that one track's lying offsets do not end the other tracks
    // where they meet them. Any other failure (the disk refuses a read) ends
    // the scan, as the demuxer would try that sample again.
    std::int64_t indexed = 0;
    if (movieFamily)
        for (unsigned i = 0; i < m->format->nb_streams; ++i)
            indexed += avformat_index_get_entries_count(m->format->streams[i]);
    std::int64_t tried = 0, unreadable = 0;
    for (;;) {
        rc = av_read_frame(m->format, packet);
        ++tried;
        if (rc < 0) {
            if ((rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA) || tried > indexed)
                break;
            ++unreadable;
            continue;
        }
        if (packet->stream_index >= 0 && unsigned(packet->stream_index) < byStream.size()) {
            QTTrackRecord* t = byStream[std::size_t(packet->stream_index)];
            QTSampleEntry e;
            e.pos = packet->pos;
            e.size = packet->size;
            const TimeValue64 lastEnd =
                t->samples.empty() ? 0 : t->samples.back().dts + t->samples.back().duration;
            e.dts = packet->dts != AV_NOPTS_VALUE ? packet->dts * t->unit : lastEnd;
            e.pts = packet->pts != AV_NOPTS_VALUE ? packet->pts * t->unit : e.dts;
            e.duration = packet->duration * t->unit;
            e.flags = (packet->flags & AV_PKT_FLAG_KEY) ? 0u : std::uint32_t(mediaSampleNotSync);
            const AVCodecParameters* cp = m->format->streams[packet->stream_index]->codecpar;
            if (cp->codec_id == AV_CODEC_ID_H264 && packet->data &&
                QtLayer::IsOpenGopH264Sample(packet->data, std::size_t(packet->size), H264LengthSize(cp)))
                e.flags = mediaSampleNotSync | mediaSamplePartialSync;
            t->samples.push_back(e);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (rc != AVERROR_EOF)
        GlobalOmekLog.Log(OmekLogTrace, rc, QTL_SOURCE "NewMovieFromProperties - packet scan ended early");
    if (unreadable > 0)
        GlobalOmekLog.Logf(OmekLogError, unreadable,
                           QTL_SOURCE "NewMovieFromProperties - %lld reads of the %lld samples the tables name failed "
                                      "(bytes past the end of the file); those samples are left out",
                           static_cast<long long>(unreadable), static_cast<long long>(indexed));

    for (auto& t : m->tracks) {
        AVStream* st = m->format->streams[t->streamIndex];
        // The demuxer's index of a movie holds the stored sample positions
        // and sizes (caption samples keep their 'cdat' header there).
        if (movieFamily && avformat_index_get_entries_count(st) == int(t->samples.size())) {
            for (std::size_t k = 0; k < t->samples.size(); ++k) {
                const AVIndexEntry* x = avformat_index_get_entry(st, int(k));
                t->samples[k].pos = x->pos;
                t->samples[k].size = x->size;
            }
        }
        auto& s = t->samples;
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k].duration <= 0)
                s[k].duration = k + 1 < s.size() ? std::max<TimeValue64>(s[k + 1].dts - s[k].dts, 0) : 0;
            if (s[k].pts != s[k].dts)
                t->displayOffsets = true;
        }
        if (!s.empty() && s.back().duration <= 0) {
            const TimeValue64 guess = st->duration != AV_NOPTS_VALUE ? st->duration * t->unit - s.back().dts : 0;
            s.back().duration = guess > 0 ? guess : (s.size() > 1 ? s[s.size() - 2].duration : 1);
        }
        MeasureSpans(t.get());
    }

    if (haveHeader) {
        m->timeScale = header.timeScale;
        m->duration = header.duration;
    } else {
        m->timeScale = 0;
        for (auto& t : m->tracks)
            if (t->type == 0x76696465 && !m->timeScale)
                m->timeScale = t->timeScale;
        if (!m->timeScale)
            m->timeScale = m->tracks.empty() ? 600 : m->tracks.front()->timeScale;
        for (auto& t : m->tracks)
            if (t->timeScale > 0) {
                const TimeValue64 d = (t->displayEnd - t->displayStart) * m->timeScale;
                m->duration = std::max(m->duration, (d + t->timeScale - 1) / t->timeScale);
            }
    }
    *movie = m.release();
    gLastError = noErr;
    return noErr;
}

OSErr DisposeMovie(Movie movie)
{
    if (!movie)
        return Fail(paramErr, QTL_SOURCE "DisposeMovie - no movie");
    if (movie->format)
        avformat_close_input(&movie->format);
    QtLayer::ReleaseWriting(movie);
    delete movie;
    return noErr;
}

std::int32_t GetMovieTrackCount(Movie movie) { return movie ? std::int32_t(movie->tracks.size()) : 0; }

Track GetMovieIndTrack(Movie movie, std::int32_t index)
{
    if (!movie || index < 1 || index > std::int32_t(movie->tracks.size())) {
        Fail(qtNoTrackErr, QTL_SOURCE "GetMovieIndTrack - no such track");
        return nullptr;
    }
    gLastError = noErr;
    return movie->tracks[std::size_t(index - 1)].get();
}

TimeValue64 GetMovieDuration(Movie movie) { return movie ? movie->duration : 0; }
TimeScale GetMovieTimeScale(Movie movie) { return movie ? movie->timeScale : 0; }

OSErr SetMovieTimeScale(Movie movie, TimeScale scale)
{
    if (!movie || scale <= 0)
        return Fail(paramErr, QTL_SOURCE "SetMovieTimeScale - invalid parameter");
    movie->duration = movie->duration * scale / std::max<TimeScale>(movie->timeScale, 1);
    movie->timeScale = scale;
    return noErr;
}

OSErr SetMovieActive(Movie movie, bool) { return movie ? noErr : Fail(paramErr, QTL_SOURCE "SetMovieActive - no movie"); }

OSErr SetTrackEnabled(Track track, bool enabled)
{
    if (!track)
        return Fail(qtNoTrackErr, QTL_SOURCE "SetTrackEnabled - no track");
    track->enabled = enabled;
    return noErr;
}

TimeValue64 GetTrackDuration(Track track)
{
    if (!track)
        return 0;
    if (track->edit.trackDuration >= 0)
        return track->edit.trackDuration;
    const TimeScale ms = track->movie->timeScale;
    return track->timeScale > 0 ? (track->displayEnd - track->displayStart) * ms / track->timeScale : 0;
}

Media GetTrackMedia(Track track)
{
    if (!track)
        Fail(qtNoTrackErr, QTL_SOURCE "GetTrackMedia - no track");
    return track;
}

OSErr GetMediaHandlerDescription(Media media, OSType* mediaType)
{
    if (!media || !mediaType)
        return Fail(qtNoMediaErr, QTL_SOURCE "GetMediaHandlerDescription - no media");
    *mediaType = media->type;
    return noErr;
}

TimeScale GetMediaTimeScale(Media media) { return media ? media->timeScale : 0; }
TimeValue64 GetMediaDuration(Media media) { return media ? media->mediaDuration : 0; }
TimeValue64 GetMediaDisplayDuration(Media media) { return media ? media->displayEnd - media->displayStart : 0; }
TimeValue64 GetMediaDisplayStartTime(Media media) { return media ? media->displayStart : 0; }
bool MediaHasDisplayOffsets(Media media) { return media && media->displayOffsets; }

std::int64_t GetMediaSampleCount(Media media)
{
    if (!media)
        return 0;
    if (media->type == 0x736F756E)
        return media->mediaDuration;
    return std::int64_t(media->samples.size());
}

std::int32_t GetMediaSampleDescriptionCount(Media media) { return media && !media->description.empty() ? 1 : 0; }

OSErr GetMediaSampleDescription(Media media, std::int32_t index, Handle description)
{
    if (!media || !description)
        return Fail(paramErr, QTL_SOURCE "GetMediaSampleDescription - invalid parameter");
    if (index != 1 || media->description.empty())
        return Fail(qtNoDescriptionErr, QTL_SOURCE "GetMediaSampleDescription - no such description");
    *description = media->description;
    return noErr;
}

// ---------------------------------------------------------------------------
// Time and samples

OSErr SampleNumToMediaDecodeTime(Media media, std::int64_t sample, TimeValue64* time, TimeValue64* duration)
{
    if (!media || sample < 1 || sample > std::int64_t(media->samples.size()))
        return Fail(qtBadTimeErr, QTL_SOURCE "SampleNumToMediaDecodeTime - no such sample");
    const QTSampleEntry& e = media->samples[std::size_t(sample - 1)];
    if (time)
        *time = e.dts;
    if (duration)
        *duration = e.duration;
    return noErr;
}

OSErr SampleNumToMediaDisplayTime(Media media, std::int64_t sample, TimeValue64* time, TimeValue64* duration)
{
    if (!media || sample < 1 || sample > std::int64_t(media->samples.size()))
        return Fail(qtBadTimeErr, QTL_SOURCE "SampleNumToMediaDisplayTime - no such sample");
    const QTSampleEntry& e = media->samples[std::size_t(sample - 1)];
    if (time)
        *time = e.pts;
    if (duration)
        *duration = e.duration;
    return noErr;
}

OSErr MediaDecodeTimeToSampleNum(Media media, TimeValue64 time, std::int64_t* sample, TimeValue64* sampleTime,
                                 TimeValue64* duration)
{
    std::int64_t index = 0;
    const QTSampleEntry* e = media ? FindByDecodeTime(media, time, &index) : nullptr;
    if (!e) {
        if (sample)
            *sample = 0;
        return Fail(qtBadTimeErr, QTL_SOURCE "MediaDecodeTimeToSampleNum - time outside the media");
    }
    if (sample)
        *sample = index + 1;
    if (sampleTime)
        *sampleTime = e->dts;
    if (duration)
        *duration = e->duration;
    return noErr;
}

OSErr MediaDisplayTimeToSampleNum(Media media, TimeValue64 time, std::int64_t* sample, TimeValue64* sampleTime,
                                  TimeValue64* duration)
{
    if (sample)
        *sample = 0;
    if (!media)
        return Fail(qtNoMediaErr, QTL_SOURCE "MediaDisplayTimeToSampleNum - no media");
    const auto& s = media->samples;
    std::size_t best = s.size();
    for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k].pts <= time && time < s[k].pts + std::max<TimeValue64>(s[k].duration, 1) &&
            (best == s.size() || s[k].pts > s[best].pts))
            best = k;
    if (best == s.size())
        return Fail(qtBadTimeErr, QTL_SOURCE "MediaDisplayTimeToSampleNum - time outside the media");
    if (sample)
        *sample = std::int64_t(best) + 1;
    if (sampleTime)
        *sampleTime = s[best].pts;
    if (duration)
        *duration = s[best].duration;
    return noErr;
}

OSErr GetMediaNextInterestingDecodeTime(Media media, std::int32_t flags, TimeValue64 time, double rate,
                                        TimeValue64* found, TimeValue64* duration)
{
    if (!media || !found)
        return Fail(paramErr, QTL_SOURCE "GetMediaNextInterestingDecodeTime - invalid parameter");
    *found = -1;
    if (duration)
        *duration = 0;
    const auto& s = media->samples;
    if (!(flags & (nextTimeSyncSample | nextTimeMediaSample | nextTimePartialSyncSample)))
        return noErr;
    // Sync samples, partial sync samples, or every sample.
    const bool syncOnly = (flags & nextTimeSyncSample) != 0;
    const bool partialOnly = !syncOnly && (flags & nextTimePartialSyncSample) && !(flags & nextTimeMediaSample);
    auto wanted = [&](const QTSampleEntry& e) {
        if (partialOnly)
            return (e.flags & mediaSamplePartialSync) != 0;
        return !syncOnly || !(e.flags & mediaSampleNotSync);
    };
    if (rate < 0) {
        for (std::size_t k = s.size(); k-- > 0;)
            if (s[k].dts <= time && wanted(s[k])) {
                *found = s[k].dts;
                if (duration)
                    *duration = s[k].duration;
                break;
            }
    } else {
        for (std::size_t k = 0; k < s.size(); ++k)
            if (s[k].dts >= time && wanted(s[k])) {
                *found = s[k].dts;
                if (duration)
                    *duration = s[k].duration;
                break;
            }
    }
    return noErr;
}

OSErr GetMediaNextInterestingDisplayTime(Media media, std::int32_t flags, TimeValue64 time, double rate,
                                         TimeValue64* found, TimeValue64* duration)
{
    if (!media || !found)
        return Fail(paramErr, QTL_SOURCE "GetMediaNextInterestingDisplayTime - invalid parameter");
    *found = -1;
    if (duration)
        *duration = 0;
    const bool syncOnly = (flags & nextTimeSyncSample) != 0;
    const QTSampleEntry* best = nullptr;
    for (const auto& e : media->samples) {
        if (syncOnly && (e.flags & mediaSampleNotSync))
            continue;
        if (rate >= 0 ? (e.pts >= time && (!best || e.pts < best->pts))
                      : (e.pts <= time && (!best || e.pts > best->pts)))
            best = &e;
    }
    if (best) {
        *found = best->pts;
        if (duration)
            *duration = best->duration;
    }
    return noErr;
}

OSErr GetMediaSample2(Media media, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* bytes,
                      TimeValue64 decodeTime, std::int32_t* descriptionIndex, std::uint32_t* flags)
{
    if (bytes)
        *bytes = 0;
    std::int64_t index = 0;
    const QTSampleEntry* e = media ? FindByDecodeTime(media, decodeTime, &index) : nullptr;
    if (!e)
        return Fail(qtBadTimeErr, QTL_SOURCE "GetMediaSample2 - no sample at the time");
    if (descriptionIndex)
        *descriptionIndex = 1;
    if (flags)
        *flags = e->flags;
    if (bytes)
        *bytes = e->size;
    if (!buffer || capacity < e->size) {
        gLastError = qtNoSizeErr;
        return qtNoSizeErr;
    }
    AVIOContext* pb = media->movie->format ? media->movie->format->pb : nullptr;
    if (!pb || e->pos < 0 || avio_seek(pb, e->pos, SEEK_SET) < 0)
        return Fail(qtReadErr, QTL_SOURCE "GetMediaSample2 - seek failed");
    const int got = avio_read(pb, buffer, e->size);
    if (got != e->size) {
        if (bytes)
            *bytes = got > 0 ? got : 0;
        return Fail(qtReadErr, QTL_SOURCE "GetMediaSample2 - short read");
    }
    return noErr;
}

// ---------------------------------------------------------------------------
// Timecode media

OSErr TCGetTimeCodeAtTime(Media media, TimeValue64 time, TimeCodeRecord* record)
{
    if (!media || !record || media->type != 0x746D6364)
        return Fail(paramErr, QTL_SOURCE "TCGetTimeCodeAtTime - not a timecode media");
    if (media->tcFrames == 0 || media->tcFrameDuration <= 0)
        return Fail(qtBadDescriptionErr, QTL_SOURCE "TCGetTimeCodeAtTime - invalid timecode definition");
    std::int64_t index = 0;
    const QTSampleEntry* e = FindByDecodeTime(media, time, &index);
    if (!e)
        return Fail(qtBadTimeErr, QTL_SOURCE "TCGetTimeCodeAtTime - time outside the media");
    std::uint8_t counter[4];
    std::int32_t got = 0;
    const OSErr rc = GetMediaSample2(media, counter, 4, &got, e->dts, nullptr, nullptr);
    if (rc != noErr || got != 4)
        return Fail(rc != noErr ? rc : qtReadErr, QTL_SOURCE "TCGetTimeCodeAtTime - counter sample unreadable");
    std::int64_t frame = std::int64_t(std::int32_t(Be32(counter))) + (time - e->dts) / media->tcFrameDuration;
    const int fps = media->tcFrames;
    record->negative = frame < 0;
    if (frame < 0)
        frame = -frame;
    if (media->tcFlags & 1)  // drop frame
        frame = av_timecode_adjust_ntsc_framenum2(int(frame % (std::int64_t(fps) * 3600 * 24)), fps);
    record->frames = std::uint8_t(frame % fps);
    record->seconds = std::uint8_t(frame / fps % 60);
    record->minutes = std::uint8_t(frame / (std::int64_t(fps) * 60) % 60);
    record->hours = std::uint8_t(frame / (std::int64_t(fps) * 3600) % 24);
    return noErr;
}

OSErr TCGetSourceName(Media media, char* name, std::int32_t capacity)
{
    if (!media || !name || capacity <= 0)
        return Fail(paramErr, QTL_SOURCE "TCGetSourceName - invalid parameter");
    std::snprintf(name, std::size_t(capacity), "%s", media->sourceName.c_str());
    return noErr;
}
