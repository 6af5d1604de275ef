// Movie storage, media samples, compression sessions, the installed
// compressors and the sound converter of the QuickTime run-time layer, over
// libavformat, libavcodec, libswscale and libswresample.
#include "platform/sdk/quicktime/QuickTimeCompression.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"

#include "platform/os/BufferedFile.h"
#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/timecode.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#define QTL_SOURCE "platform/sdk/quicktime: "

namespace {

OSErr Fail(OSErr error, const char* text)
{
    GlobalOmekLog.Log(OmekLogError, error, text);
    return error;
}

constexpr OSType F(const char (&s)[5])
{
    return (OSType(std::uint8_t(s[0])) << 24) | (OSType(std::uint8_t(s[1])) << 16) | (OSType(std::uint8_t(s[2])) << 8) |
           OSType(std::uint8_t(s[3]));
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int k = 3; k >= 0; --k)
        v.push_back(std::uint8_t(x >> (8 * k)));
}
void PutBe16(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x >> 8));
    v.push_back(std::uint8_t(x));
}
unsigned int Tag(OSType f) { return (f >> 24) | ((f >> 8) & 0xFF00) | ((f << 8) & 0xFF0000) | (f << 24); }

// The compressors: codec type, encoder, encoded pixel format, profile.
struct Compressor {
    OSType type;
    const char* encoder;
    AVPixelFormat format;
    int profile;
    const char* name;
};
const Compressor kCompressors[] = {
    {F("avc1"), "libx264", AV_PIX_FMT_YUV420P, -1, "H.264"},
    {F("apco"), "prores_ks", AV_PIX_FMT_YUV422P10LE, 0, "Apple ProRes 422 (Proxy)"},
    {F("apcs"), "prores_ks", AV_PIX_FMT_YUV422P10LE, 1, "Apple ProRes 422 (LT)"},
    {F("apcn"), "prores_ks", AV_PIX_FMT_YUV422P10LE, 2, "Apple ProRes 422"},
    {F("apch"), "prores_ks", AV_PIX_FMT_YUV422P10LE, 3, "Apple ProRes 422 (HQ)"},
    {F("ap4h"), "prores_ks", AV_PIX_FMT_YUV444P10LE, 4, "Apple ProRes 4444"},
    {F("mp4v"), "mpeg4", AV_PIX_FMT_YUV420P, -1, "MPEG-4 Video"},
    {F("jpeg"), "mjpeg", AV_PIX_FMT_YUVJ422P, -1, "Photo - JPEG"},
    {F("CFHD"), "cfhd", AV_PIX_FMT_YUV422P10LE, -1, "CineForm HD"},
};
constexpr OSType kVendor = F("appl");
// The compression level every compressor reports (1 would mean "stores the
// pictures unchanged").
constexpr std::uint8_t kCompressionLevel = 128;

const Compressor* FindCompressor(OSType type)
{
    for (const Compressor& c : kCompressors)
        if (c.type == type && avcodec_find_encoder_by_name(c.encoder))
            return &c;
    return nullptr;
}

AVPixelFormat SourceFormat(OSType f)
{
    switch (f) {
    case F("2vuy"): return AV_PIX_FMT_UYVY422;
    case F("yuvs"): return AV_PIX_FMT_YUYV422;
    case F("BGRA"): return AV_PIX_FMT_BGRA;
    case F("RGBA"): return AV_PIX_FMT_RGBA;
    case 32: return AV_PIX_FMT_ARGB;
    case 24: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_NONE;
    }
}

void AppendAtom(std::vector<std::uint8_t>& v, const char* type, const std::uint8_t* data, std::size_t size)
{
    PutBe32(v, std::uint32_t(size + 8));
    v.insert(v.end(), type, type + 4);
    if (size)
        v.insert(v.end(), data, data + size);
}

// The configuration extension of a description, when it has one.
bool FindExtension(const std::vector<std::uint8_t>& d, std::size_t from, std::vector<std::uint8_t>* data,
                   const char* type)
{
    for (std::size_t at = from; at + 8 <= d.size();) {
        const std::uint32_t n = Be32(d.data() + at);
        if (n < 8 || n > d.size() - at)
            return false;
        if (std::memcmp(d.data() + at + 4, type, 4) == 0) {
            data->assign(d.begin() + std::ptrdiff_t(at + 8), d.begin() + std::ptrdiff_t(at + n));
            return true;
        }
        at += n;
    }
    return false;
}

bool SetExtradata(AVCodecParameters* p, const std::vector<std::uint8_t>& x)
{
    av_freep(&p->extradata);
    p->extradata_size = 0;
    if (x.empty())
        return true;
    p->extradata = static_cast<std::uint8_t*>(av_mallocz(x.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata)
        return false;
    std::memcpy(p->extradata, x.data(), x.size());
    p->extradata_size = int(x.size());
    return true;
}

// Stream parameters from a sample description of the media's kind.
OSErr DescribeStream(QTTrackRecord* t, Handle description)
{
    if (!t->parameters)
        t->parameters = avcodec_parameters_alloc();
    AVCodecParameters* p = t->parameters;
    if (!p)
        return Fail(qtAllocErr, QTL_SOURCE "AddMediaSample2 - out of memory");
    const std::vector<std::uint8_t>& d = *description;
    if (t->kind == F("vide")) {
        if (d.size() < 86)
            return Fail(qtBadDescriptionErr, QTL_SOURCE "AddMediaSample2 - short image description");
        const OSType format = Be32(d.data() + 4);
        const AVCodecTag* tables[] = {avformat_get_mov_video_tags(), nullptr};
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = av_codec_get_id(tables, Tag(format));
        p->codec_tag = Tag(format);
        t->vendor = Be32(d.data() + 20);
        p->width = (d[32] << 8) | d[33];
        p->height = (d[34] << 8) | d[35];
        std::vector<std::uint8_t> x;
        if (FindExtension(d, 86, &x, "avcC") || FindExtension(d, 86, &x, "glbl"))
            SetExtradata(p, x);
        if (FindExtension(d, 86, &x, "pasp") && x.size() >= 8) {
            p->sample_aspect_ratio.num = int(Be32(x.data()));
            p->sample_aspect_ratio.den = int(Be32(x.data() + 4));
        }
        if (FindExtension(d, 86, &x, "fiel") && x.size() >= 2)
            p->field_order = x[0] != 2 ? AV_FIELD_PROGRESSIVE
                             : x[1] == 9 ? AV_FIELD_TB
                             : x[1] == 14 ? AV_FIELD_BT
                             : x[1] == 1 ? AV_FIELD_TT
                                         : AV_FIELD_BB;
    } else if (t->kind == F("soun")) {
        if (d.size() < 36)
            return Fail(qtBadDescriptionErr, QTL_SOURCE "AddMediaSample2 - short sound description");
        const OSType format = Be32(d.data() + 4);
        t->vendor = Be32(d.data() + 20);
        const int channels = (d[24] << 8) | d[25];
        const int bits = (d[26] << 8) | d[27];
        std::vector<std::uint8_t> x;
        const bool little = FindExtension(d, 36, &x, "enda") && x.size() >= 2 && x[1] == 1;
        p->codec_type = AVMEDIA_TYPE_AUDIO;
        if (format == F("mp4a")) {
            p->codec_id = AV_CODEC_ID_AAC;
            if (FindExtension(d, 36, &x, "glbl"))
                SetExtradata(p, x);
        } else if (format == F("sowt")) {
            p->codec_id = AV_CODEC_ID_PCM_S16LE;
        } else if (format == F("twos")) {
            p->codec_id = bits == 8 ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_S16BE;
        } else if (format == F("in24")) {
            p->codec_id = little ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S24BE;
        } else if (format == F("in32")) {
            p->codec_id = little ? AV_CODEC_ID_PCM_S32LE : AV_CODEC_ID_PCM_S32BE;
        } else {
            return Fail(qtCodecErr, QTL_SOURCE "AddMediaSample2 - sound format not written");
        }
        av_channel_layout_default(&p->ch_layout, channels);
        p->sample_rate = int(Be32(d.data() + 32) >> 16);
        if (p->sample_rate == 0)
            p->sample_rate = t->timeScale;
        p->bits_per_coded_sample = bits;
        if (p->codec_id == AV_CODEC_ID_AAC) {
            p->frame_size = 1024;
            t->priming = 1024;  // the encoder's frames ahead of the sound
        }
    } else if (t->kind == F("tmcd")) {
        if (d.size() < 34)
            return Fail(qtBadDescriptionErr, QTL_SOURCE "AddMediaSample2 - short timecode description");
        p->codec_type = AVMEDIA_TYPE_DATA;
        p->codec_id = AV_CODEC_ID_NONE;
        p->codec_tag = Tag(F("tmcd"));
        t->tcFlags = Be32(d.data() + 20);
        t->tcTimeScale = std::int32_t(Be32(d.data() + 24));
        t->tcFrameDuration = std::int32_t(Be32(d.data() + 28));
        t->tcFrames = d[32];
    } else if (t->kind == F("clcp")) {
        if (d.size() < 16 || Be32(d.data() + 4) != F("c608"))
            return Fail(qtBadDescriptionErr, QTL_SOURCE "AddMediaSample2 - caption description not written");
        p->codec_type = AVMEDIA_TYPE_SUBTITLE;
        p->codec_id = AV_CODEC_ID_EIA_608;
        p->codec_tag = Tag(F("c608"));
    } else {
        return Fail(qtNoMediaErr, QTL_SOURCE "AddMediaSample2 - media kind not written");
    }
    t->described = true;
    return noErr;
}

OSErr WriteHeader(QTMovieRecord* m)
{
    AVFormatContext* out = m->output;
    AVStream* firstVideo = nullptr;
    for (auto& t : m->tracks) {
        if (t->disposed || !t->described || t->kind == F("tmcd"))
            continue;
        AVStream* st = avformat_new_stream(out, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, t->parameters) < 0)
            return Fail(qtAllocErr, QTL_SOURCE "AddMediaSample2 - no stream for the track");
        st->time_base = AVRational{1, t->timeScale};
        if (!t->trackName.empty())
            av_dict_set(&st->metadata, "title", t->trackName.c_str(), 0);
        if (t->vendor != 0) {
            const char vendor[5] = {char(t->vendor >> 24), char(t->vendor >> 16), char(t->vendor >> 8), char(t->vendor), 0};
            av_dict_set(&st->metadata, "vendor_id", vendor, 0);
        }
        if (t->kind == F("soun") && t->parameters->codec_id == AV_CODEC_ID_AAC)
            st->codecpar->initial_padding = int(t->priming);
        if (t->kind == F("vide")) {
            // The frame rate follows the first frame's duration.
            for (AVPacket* p : m->held)
                if (p->opaque == t.get() && p->duration > 0) {
                    st->avg_frame_rate = AVRational{t->timeScale, int(p->duration)};
                    break;
                }
            if (!firstVideo)
                firstVideo = st;
        }
        t->stream = st;
    }
    // The muxer writes the timecode track of the first video track itself
    // from its start timecode and reel name; the counter samples carry it.
    for (auto& t : m->tracks) {
        if (t->disposed || !t->described || t->kind != F("tmcd"))
            continue;
        const AVPacket* first = t->pendingCounter;
        for (AVPacket* p : m->held)
            if (!first && p->opaque == t.get())
                first = p;
        if (!firstVideo || !first || first->size < 4 || t->tcFrames == 0) {
            GlobalOmekLog.Log(OmekLogTrace, 0, QTL_SOURCE "AddMediaSample2 - timecode track without video or start");
            continue;
        }
        AVTimecode tc;
        const AVRational rate{t->tcTimeScale, std::max(t->tcFrameDuration, 1)};
        char text[AV_TIMECODE_STR_SIZE] = {};
        if (av_timecode_init(&tc, rate, (t->tcFlags & 1) ? AV_TIMECODE_FLAG_DROPFRAME : 0, int(Be32(first->data)),
                             nullptr) < 0) {
            GlobalOmekLog.Log(OmekLogTrace, 0, QTL_SOURCE "AddMediaSample2 - timecode the muxer cannot write");
            continue;
        }
        av_timecode_make_string(&tc, text, 0);
        av_dict_set(&firstVideo->metadata, "timecode", text, 0);
        if (firstVideo->avg_frame_rate.num <= 0)
            firstVideo->avg_frame_rate = rate;
        if (!t->sourceName.empty())
            av_dict_set(&firstVideo->metadata, "reel_name", t->sourceName.c_str(), 0);
        t->viaVideo = true;
    }
    if (out->nb_streams == 0)
        return Fail(qtNoTrackErr, QTL_SOURCE "AddMovieResource - no track holds samples");
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        if (m->outputFile.Open(out->url, true) < 0)
            return Fail(qtReadErr, QTL_SOURCE "CreateMovieStorage - the file cannot be written");
        out->pb = m->outputFile.Context();
    }
    if (avformat_write_header(out, nullptr) < 0)
        return Fail(qtCodecErr, QTL_SOURCE "AddMediaSample2 - avformat_write_header() failed");
    m->headerWritten = true;
    return noErr;
}

OSErr Flush(QTMovieRecord* m, AVPacket* packet)
{
    // A sample of a track that came after the header cannot be written.
    auto* t = static_cast<QTTrackRecord*>(packet->opaque);
    if (t->viaVideo) {
        av_packet_free(&packet);
        return noErr;
    }
    if (!t->stream) {
        av_packet_free(&packet);
        return Fail(qtNoTrackErr, QTL_SOURCE "AddMediaSample2 - the track started after the file's header");
    }
    packet->stream_index = t->stream->index;
    packet->opaque = nullptr;
    // Media units to the muxer's time base (it may choose a finer one).
    av_packet_rescale_ts(packet, AVRational{1, t->timeScale}, t->stream->time_base);
    const int rc = av_interleaved_write_frame(m->output, packet);
    av_packet_free(&packet);
    return rc < 0 ? Fail(qtReadErr, QTL_SOURCE "AddMediaSample2 - av_interleaved_write_frame() failed") : noErr;
}

// Writes the sample now, or holds it until every track has its parameters.
OSErr Submit(QTTrackRecord* t, AVPacket* packet)
{
    QTMovieRecord* m = t->movie;
    packet->opaque = t;
    if (m->headerWritten)
        return Flush(m, packet);
    m->held.push_back(packet);
    m->heldBytes += packet->size;
    bool ready = true;
    for (auto& other : m->tracks)
        if (!other->disposed && other->hasMedia && !other->described)
            ready = false;
    if (!ready && m->heldBytes < (64 << 20))
        return noErr;
    OSErr rc = WriteHeader(m);
    for (AVPacket* p : m->held) {
        AVPacket* q = p;
        const OSErr e = rc == noErr ? Flush(m, q) : (av_packet_free(&q), rc);
        if (rc == noErr && e != noErr)
            rc = e;
    }
    m->held.clear();
    m->heldBytes = 0;
    return rc;
}

}  // namespace

namespace QtLayer {

void ReleaseWriting(QTMovieRecord* m)
{
    for (AVPacket* p : m->held)
        av_packet_free(&p);
    m->held.clear();
    if (m->output) {
        m->output->pb = nullptr;
        m->outputFile.Close();  // a movie given up: its file as far as it got
        avformat_free_context(m->output);
        m->output = nullptr;
    }
    for (auto& t : m->tracks) {
        av_packet_free(&t->pendingCounter);
        avcodec_parameters_free(&t->parameters);
    }
}

}  // namespace QtLayer

// ---------------------------------------------------------------------------
// Storage, tracks and media

OSErr CreateMovieStorage(const char* path, OSType, std::int32_t, Movie* movie)
{
    QtLayer::QuietFfmpeg();
    if (!movie)
        return Fail(paramErr, QTL_SOURCE "CreateMovieStorage - no movie out parameter");
    *movie = nullptr;
    if (!path || !*path)
        return Fail(paramErr, QTL_SOURCE "CreateMovieStorage - no path");
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const char* muxer = ext == "mp4" || ext == "m4v" ? "mp4" : ext == "avi" ? "avi" : "mov";
    std::unique_ptr<QTMovieRecord> m(new (std::nothrow) QTMovieRecord);
    if (!m)
        return Fail(qtAllocErr, QTL_SOURCE "CreateMovieStorage - out of memory");
    m->path = name;
    if (avformat_alloc_output_context2(&m->output, nullptr, muxer, name.c_str()) < 0 || !m->output)
        return Fail(qtAllocErr, QTL_SOURCE "CreateMovieStorage - avformat_alloc_output_context2() failed");
    // The file must be creatable now, as the storage is made here.
    qemos::BufferedFile probe;
    if (probe.Open(name, qemos::BufferedFile::Create) != 0 || probe.Close() != 0) {
        avformat_free_context(m->output);
        m->output = nullptr;
        return Fail(qtReadErr, QTL_SOURCE "CreateMovieStorage - the file cannot be created");
    }
    *movie = m.release();
    return noErr;
}

OSErr AddMovieResource(Movie m)
{
    if (!m || !m->output)
        return Fail(paramErr, QTL_SOURCE "AddMovieResource - no storage");
    OSErr rc = noErr;
    for (auto& t : m->tracks)
        if (AVPacket* held = t->pendingCounter) {
            t->pendingCounter = nullptr;
            const OSErr e = Submit(t.get(), held);
            if (rc == noErr)
                rc = e;
        }
    if (!m->headerWritten) {
        rc = WriteHeader(m);
        for (AVPacket* p : m->held) {
            AVPacket* q = p;
            const OSErr e = rc == noErr ? Flush(m, q) : (av_packet_free(&q), rc);
            if (rc == noErr && e != noErr)
                rc = e;
        }
        m->held.clear();
        m->heldBytes = 0;
    }
    if (m->headerWritten && av_write_trailer(m->output) < 0 && rc == noErr)
        rc = Fail(qtReadErr, QTL_SOURCE "AddMovieResource - av_write_trailer() failed");
    // The file's close says whether every write reached the disk.
    m->output->pb = nullptr;
    if (m->outputFile.IsOpen() && m->outputFile.Close() < 0 && rc == noErr)
        rc = Fail(qtReadErr, (QTL_SOURCE "AddMovieResource - the movie file could not be written: " +
                              m->outputFile.Failure()).c_str());
    avformat_free_context(m->output);
    m->output = nullptr;
    return rc;
}

Track NewMovieTrack(Movie movie, std::int32_t width, std::int32_t height, std::int16_t)
{
    if (!movie || !movie->output || movie->headerWritten) {
        Fail(qtNoTrackErr, QTL_SOURCE "NewMovieTrack - no storage, or its samples have begun");
        return nullptr;
    }
    std::unique_ptr<QTTrackRecord> t(new (std::nothrow) QTTrackRecord);
    if (!t) {
        Fail(qtAllocErr, QTL_SOURCE "NewMovieTrack - out of memory");
        return nullptr;
    }
    t->movie = movie;
    t->width = width;
    t->height = height;
    movie->tracks.push_back(std::move(t));
    return movie->tracks.back().get();
}

Media NewTrackMedia(Track track, OSType mediaType, TimeScale scale)
{
    if (!track || track->hasMedia || scale <= 0) {
        Fail(qtNoMediaErr, QTL_SOURCE "NewTrackMedia - no track, a media already, or no time scale");
        return nullptr;
    }
    if (mediaType != F("vide") && mediaType != F("soun") && mediaType != F("tmcd") && mediaType != F("clcp")) {
        Fail(qtNoMediaErr, QTL_SOURCE "NewTrackMedia - media kind not written");
        return nullptr;
    }
    track->kind = track->type = mediaType;
    track->timeScale = scale;
    track->hasMedia = true;
    return track;
}

OSErr DisposeMovieTrack(Track track)
{
    if (!track)
        return Fail(qtNoTrackErr, QTL_SOURCE "DisposeMovieTrack - no track");
    if (track->stream)
        return noErr;  // in the file already: an empty track is left out when the file is closed
    track->disposed = true;
    return noErr;
}

OSErr BeginMediaEdits(Media media)
{
    if (!media || !media->hasMedia)
        return Fail(qtNoMediaErr, QTL_SOURCE "BeginMediaEdits - no media");
    media->editing = true;
    return noErr;
}

OSErr EndMediaEdits(Media media)
{
    if (!media || !media->hasMedia)
        return Fail(qtNoMediaErr, QTL_SOURCE "EndMediaEdits - no media");
    media->editing = false;
    return noErr;
}

OSErr InsertMediaIntoTrack(Track track, TimeValue64, TimeValue64, TimeValue64 duration, std::int32_t)
{
    if (!track || !track->hasMedia || duration <= 0)
        return Fail(paramErr, QTL_SOURCE "InsertMediaIntoTrack - no media or no duration");
    track->edit.firstDuration = duration;
    return noErr;
}

OSErr SetTrackName(Track track, const char* name)
{
    if (!track || !name)
        return Fail(paramErr, QTL_SOURCE "SetTrackName - invalid parameter");
    track->trackName = name;
    return noErr;
}

OSErr TCSetSourceName(Media media, const char* name)
{
    if (!media || !name || media->kind != F("tmcd"))
        return Fail(paramErr, QTL_SOURCE "TCSetSourceName - not a timecode media");
    media->sourceName = name;
    return noErr;
}

OSErr AddMediaSample2(Media media, const std::uint8_t* data, std::int32_t bytes, TimeValue64 decodeDuration,
                      TimeValue64 displayOffset, Handle description, std::int32_t count, std::uint32_t flags,
                      TimeValue64* sampleTime)
{
    if (!media || !media->hasMedia || !data || bytes <= 0 || count <= 0 || decodeDuration <= 0)
        return Fail(paramErr, QTL_SOURCE "AddMediaSample2 - invalid parameter");
    if (!media->editing)
        return Fail(qtNoMediaErr, QTL_SOURCE "AddMediaSample2 - the media is not being edited");
    if (!media->movie->output)
        return Fail(qtNoMediaErr, QTL_SOURCE "AddMediaSample2 - the storage is closed");
    if (!media->described) {
        if (!description)
            return Fail(qtNoDescriptionErr, QTL_SOURCE "AddMediaSample2 - no sample description");
        const OSErr rc = DescribeStream(media, description);
        if (rc != noErr)
            return rc;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, bytes) < 0) {
        av_packet_free(&packet);
        return Fail(qtAllocErr, QTL_SOURCE "AddMediaSample2 - out of memory");
    }
    std::memcpy(packet->data, data, std::size_t(bytes));
    if (media->kind == F("clcp")) {
        // The muxer takes caption byte pairs as CEA-708 cc_data triplets: a
        // 'cdat' pair is field 1 (0xFC), a 'cdt2' pair field 2 (0xFD).
        std::vector<std::uint8_t> triplets;
        for (std::int32_t at = 0; bytes - at >= 8;) {
            const std::uint32_t n = Be32(data + at);
            if (n < 8 || n > std::uint32_t(bytes - at))
                break;
            const std::uint32_t type = Be32(data + at + 4);
            if (type == F("cdat") || type == F("cdt2"))
                for (std::uint32_t k = 8; k + 2 <= n; k += 2) {
                    triplets.push_back(type == F("cdat") ? 0xFC : 0xFD);
                    triplets.push_back(data[at + std::int32_t(k)]);
                    triplets.push_back(data[at + std::int32_t(k) + 1]);
                }
            at += std::int32_t(n);
        }
        av_packet_unref(packet);
        if (triplets.empty() || av_new_packet(packet, int(triplets.size())) < 0) {
            av_packet_free(&packet);
            return Fail(paramErr, QTL_SOURCE "AddMediaSample2 - caption sample without a byte pair");
        }
        std::memcpy(packet->data, triplets.data(), triplets.size());
    }
    if (media->kind == F("tmcd") && bytes == 4) {
        // A counter that goes on from the previous sample extends it, so a
        // continuous timecode is one sample, as timecode tracks are stored.
        AVPacket* held = media->pendingCounter;
        // Every timecode sample stands for frames of decodeDuration each.
        const std::int64_t heldFrames = held ? held->duration / decodeDuration : 0;
        if (held && count == 1 && std::int64_t(Be32(data)) == std::int64_t(Be32(held->data)) + heldFrames) {
            held->duration += decodeDuration * count;
            media->nextTime += decodeDuration * count;
            av_packet_free(&packet);
            return noErr;
        }
        packet->dts = packet->pts = media->nextTime;
        packet->duration = decodeDuration * count;
        packet->flags |= AV_PKT_FLAG_KEY;
        media->nextTime += packet->duration;
        media->pendingCounter = packet;
        return held ? Submit(media, held) : noErr;
    }
    const bool sound = media->kind == F("soun");
    const TimeValue64 duration = sound ? count : decodeDuration * count;
    packet->dts = media->nextTime - media->priming;
    packet->pts = packet->dts + displayOffset;
    packet->duration = duration;
    if (!(flags & mediaSampleNotSync))
        packet->flags |= AV_PKT_FLAG_KEY;
    if (sampleTime)
        *sampleTime = media->nextTime;
    media->nextTime += duration;
    return Submit(media, packet);
}

// ---------------------------------------------------------------------------
// Installed compressors

OSErr GetCodecNameList(std::vector<CodecNameSpec>* list)
{
    if (!list)
        return Fail(paramErr, QTL_SOURCE "GetCodecNameList - no list");
    list->clear();
    std::int32_t component = 0;
    for (const Compressor& c : kCompressors) {
        ++component;
        if (!avcodec_find_encoder_by_name(c.encoder))
            continue;
        CodecNameSpec spec;
        spec.component = component;
        spec.cType = c.type;
        std::snprintf(spec.typeName, sizeof spec.typeName, "%s", c.name);
        list->push_back(spec);
    }
    return noErr;
}

OSErr GetCodecInfo(std::uint8_t info[72], OSType cType, std::int32_t)
{
    if (!info)
        return Fail(paramErr, QTL_SOURCE "GetCodecInfo - no record");
    const Compressor* c = FindCompressor(cType);
    if (!c)
        return Fail(qtCodecErr, QTL_SOURCE "GetCodecInfo - no such compressor");
    std::memset(info, 0, 72);
    std::vector<std::uint8_t> v;
    PutBe32(v, 0);
    PutBe32(v, kVendor);
    PutBe32(v, 0);  // decompression flags
    // Compression flags: every compressor takes 32-bit input (0x20); the
    // ones with inter-frame prediction compress temporally (0x400).
    const bool temporal = c->type == F("avc1") || c->type == F("mp4v");
    PutBe32(v, 0x20u | (temporal ? 0x400u : 0u));
    PutBe32(v, 0);  // format flags
    v.push_back(kCompressionLevel);
    std::memcpy(info, v.data(), v.size());
    const std::size_t n = std::min<std::size_t>(std::strlen(c->name), 31);
    info[40] = std::uint8_t(n);
    std::memcpy(info + 41, c->name, n);
    return noErr;
}

std::int32_t FindNextComponent(OSType type, OSType subType, OSType manufacturer)
{
    if (type != F("imco") || (manufacturer != 0 && manufacturer != kVendor))
        return 0;
    std::int32_t component = 0;
    for (const Compressor& c : kCompressors) {
        ++component;
        if (c.type == subType && avcodec_find_encoder_by_name(c.encoder))
            return component;
    }
    return 0;
}

OSErr GetComponentVersion(std::int32_t component, std::int32_t* version)
{
    const std::int32_t count = std::int32_t(sizeof kCompressors / sizeof kCompressors[0]);
    if (!version || component < 1 || component > count)
        return Fail(paramErr, QTL_SOURCE "GetComponentVersion - no such component");
    const AVCodec* codec = avcodec_find_encoder_by_name(kCompressors[component - 1].encoder);
    if (!codec)
        return Fail(qtCodecErr, QTL_SOURCE "GetComponentVersion - the encoder is not there");
    // The version of the library that holds the encoder (major.minor).
    const unsigned v = avcodec_version();
    *version = std::int32_t(((v >> 16) << 16) | ((v >> 8) & 0xFF));
    return noErr;
}

OSErr GetComponentInfo(std::int32_t component, OSType* subType)
{
    const std::int32_t count = std::int32_t(sizeof kCompressors / sizeof kCompressors[0]);
    if (!subType || component < 1 || component > count)
        return Fail(paramErr, QTL_SOURCE "GetComponentInfo - no such component");
    *subType = kCompressors[component - 1].type;
    return noErr;
}

// ---------------------------------------------------------------------------
// Compression sessions

struct QTCompressionOptions {
    std::map<OSType, std::vector<std::uint8_t>> values;
    Handle settings = nullptr;
    ~QTCompressionOptions() { DisposeHandle(settings); }
};

OSErr ICMCompressionSessionOptionsCreate(ICMCompressionSessionOptionsRef* options)
{
    if (!options)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionOptionsCreate - no out parameter");
    *options = new (std::nothrow) QTCompressionOptions;
    return *options ? noErr : Fail(qtAllocErr, QTL_SOURCE "ICMCompressionSessionOptionsCreate - out of memory");
}

void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options) { delete options; }

OSErr ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef o, OSType propClass, OSType id,
                                              std::uint32_t size, const void* value)
{
    if (!o || propClass != F("icso") || !value || size == 0 || size > 64)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionOptionsSetProperty - invalid parameter");
    if (id == F("cost")) {
        Handle h = *static_cast<const Handle*>(value);
        if (!h)
            return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionOptionsSetProperty - no settings handle");
        DisposeHandle(o->settings);
        o->settings = NewHandle(0);
        if (!o->settings)
            return qtAllocErr;
        *o->settings = *h;
        return noErr;
    }
    const auto* b = static_cast<const std::uint8_t*>(value);
    o->values[id].assign(b, b + size);
    return noErr;
}

OSErr ICMCompressionSessionOptionsGetProperty(ICMCompressionSessionOptionsRef o, OSType propClass, OSType id,
                                              std::uint32_t size, void* value, std::uint32_t* used)
{
    if (!o || propClass != F("icso") || !value)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionOptionsGetProperty - invalid parameter");
    if (id == F("cost")) {
        Handle copy = nullptr;
        if (o->settings) {
            copy = NewHandle(0);
            if (copy)
                *copy = *o->settings;
        }
        *static_cast<Handle*>(value) = copy;
        if (used)
            *used = sizeof(Handle);
        return noErr;
    }
    auto it = o->values.find(id);
    if (it == o->values.end()) {
        std::memset(value, 0, size);
        if (used)
            *used = 0;
        return noErr;  // not set: zero
    }
    const std::uint32_t n = std::min<std::uint32_t>(size, std::uint32_t(it->second.size()));
    std::memcpy(value, it->second.data(), n);
    if (used)
        *used = n;
    return noErr;
}

struct QTPixelBufferPool {
    OSType format = 0;
    std::int32_t width = 0, height = 0, pitch = 0;
};

OSErr CVPixelBufferPoolCreatePixelBuffer(CVPixelBufferPoolRef pool, CVPixelBufferRef* buffer)
{
    if (!pool || !buffer)
        return Fail(paramErr, QTL_SOURCE "CVPixelBufferPoolCreatePixelBuffer - invalid parameter");
    std::unique_ptr<QTPixelBuffer> b(new (std::nothrow) QTPixelBuffer);
    const std::size_t size = std::size_t(pool->pitch) * std::size_t(pool->height);
    if (!b || !(b->baseAddress = static_cast<std::uint8_t*>(av_mallocz(size))))
        return Fail(qtAllocErr, QTL_SOURCE "CVPixelBufferPoolCreatePixelBuffer - out of memory");
    b->bytesPerRow = pool->pitch;
    b->dataSize = std::int32_t(size);
    b->width = pool->width;
    b->height = pool->height;
    b->pixelFormat = pool->format;
    *buffer = b.release();
    return noErr;
}

void CVPixelBufferRelease(CVPixelBufferRef buffer)
{
    if (buffer)
        av_free(buffer->baseAddress);
    delete buffer;
}

struct QTCompressionSession {
    const Compressor* compressor = nullptr;
    AVCodecContext* context = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVPixelFormat source = AV_PIX_FMT_NONE;
    std::int32_t width = 0, height = 0;
    TimeScale scale = 0;
    std::int32_t quality = 1023, averageRate = 0, keyInterval = 0;
    bool reorder = true;
    std::vector<std::uint8_t> fiel, pasp;
    ICMEncodedFrameOutputCallback callback = nullptr;
    void* reference = nullptr;
    QTPixelBufferPool pool;
    TimeValue64 frameDuration = 0;  // of the frames given

    ~QTCompressionSession()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
        avcodec_free_context(&context);
    }

    OSErr Open(TimeValue64 frameDuration)
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(compressor->encoder);
        context = codec ? avcodec_alloc_context3(codec) : nullptr;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!context || !frame || !packet)
            return Fail(qtAllocErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - out of memory");
        context->width = width;
        context->height = height;
        context->pix_fmt = compressor->format;
        context->time_base = AVRational{1, scale};
        context->framerate = AVRational{scale, int(std::max<TimeValue64>(frameDuration, 1))};
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        context->thread_count = 1;
        if (keyInterval > 0)
            context->gop_size = keyInterval;
        context->max_b_frames = reorder && compressor->type == F("avc1") ? 2 : 0;
        if (averageRate > 0 && compressor->type != F("apcn") && compressor->profile < 0)
            context->bit_rate = std::int64_t(averageRate) * 8;
        if (compressor->profile >= 0)
            context->profile = compressor->profile;
        if (compressor->type == F("avc1") && averageRate <= 0)
            av_opt_set(context->priv_data, "crf", quality >= 1023 ? "18" : "23", 0);
        if (compressor->type == F("jpeg") || compressor->type == F("mp4v")) {
            context->flags |= AV_CODEC_FLAG_QSCALE;
            context->global_quality = FF_QP2LAMBDA * (quality >= 1023 ? 2 : 5);
        }
        if (compressor->type == F("jpeg"))
            context->color_range = AVCOL_RANGE_JPEG;
        if (pasp.size() >= 8)
            context->sample_aspect_ratio = AVRational{int(Be32(pasp.data())), int(Be32(pasp.data() + 4))};
        if (avcodec_open2(context, codec, nullptr) < 0)
            return Fail(qtCodecErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - avcodec_open2() failed");
        frame->format = context->pix_fmt;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) < 0)
            return Fail(qtAllocErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - out of memory");
        return noErr;
    }

    OSErr Drain(ICMCompressionSessionRef self)
    {
        for (;;) {
            const int rc = avcodec_receive_packet(context, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return noErr;
            if (rc < 0)
                return Fail(qtCodecFailedErr, QTL_SOURCE "compression session - avcodec_receive_packet() failed");
            QTEncodedFrame f;
            f.data = packet->data;
            f.bytes = packet->size;
            f.displayTime = packet->pts;
            f.decodeTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            // Some encoders leave the duration out; every frame lasts what
            // the caller gave it.
            f.duration = packet->duration > 0 ? packet->duration : frameDuration;
            f.sync = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            const OSErr e = callback ? callback(reference, self, noErr, &f) : noErr;
            av_packet_unref(packet);
            if (e != noErr)
                return e;
        }
    }
};

OSErr ICMCompressionSessionCreate(std::int32_t width, std::int32_t height, OSType codecType, TimeScale scale,
                                  ICMCompressionSessionOptionsRef options, OSType pixelFormat,
                                  ICMEncodedFrameOutputCallback callback, void* reference,
                                  ICMCompressionSessionRef* session)
{
    QtLayer::QuietFfmpeg();
    if (!session)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionCreate - no session out parameter");
    *session = nullptr;
    if (width <= 0 || height <= 0 || scale <= 0)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionCreate - invalid raster or time scale");
    const Compressor* c = FindCompressor(codecType);
    if (!c)
        return Fail(qtCodecErr, QTL_SOURCE "ICMCompressionSessionCreate - no compressor for the codec type");
    const AVPixelFormat source = SourceFormat(pixelFormat);
    if (source == AV_PIX_FMT_NONE)
        return Fail(qtCodecErr, QTL_SOURCE "ICMCompressionSessionCreate - source pixel format not taken");
    std::unique_ptr<QTCompressionSession> s(new (std::nothrow) QTCompressionSession);
    if (!s)
        return Fail(qtAllocErr, QTL_SOURCE "ICMCompressionSessionCreate - out of memory");
    s->compressor = c;
    s->source = source;
    s->width = width;
    s->height = height;
    s->scale = scale;
    s->callback = callback;
    s->reference = reference;
    if (options) {
        auto get32 = [&](OSType id, std::int32_t fallback) {
            auto it = options->values.find(id);
            if (it == options->values.end() || it->second.size() < 4)
                return fallback;
            std::int32_t v = 0;
            std::memcpy(&v, it->second.data(), 4);
            return v;
        };
        s->quality = get32(F("qual"), 1023);
        s->averageRate = get32(F("aver"), 0);
        s->keyInterval = get32(F("kyfr"), 0);
        auto b = options->values.find(F("b ok"));
        s->reorder = b == options->values.end() || b->second.empty() || b->second[0] != 0;
        auto f = options->values.find(F("fiel"));
        if (f != options->values.end())
            s->fiel = f->second;
        auto p = options->values.find(F("pasp"));
        if (p != options->values.end())
            s->pasp = p->second;
    }
    const int pitch = av_image_get_linesize(source, width, 0);
    s->pool.format = pixelFormat;
    s->pool.width = width;
    s->pool.height = height;
    s->pool.pitch = (pitch + 63) / 64 * 64;
    *session = s.release();
    return noErr;
}

void ICMCompressionSessionRelease(ICMCompressionSessionRef session) { delete session; }

CVPixelBufferPoolRef ICMCompressionSessionGetPixelBufferPool(ICMCompressionSessionRef session)
{
    return session ? &session->pool : nullptr;
}

OSErr ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef s, CVPixelBufferRef buffer, TimeValue64 displayTime,
                                       TimeValue64 displayDuration, std::uint32_t)
{
    if (!s || !buffer || !buffer->baseAddress)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - invalid parameter");
    if (!s->context) {
        const OSErr rc = s->Open(displayDuration);
        if (rc != noErr)
            return rc;
    }
    if (av_frame_make_writable(s->frame) < 0)
        return Fail(qtAllocErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - out of memory");
    s->scaler = sws_getCachedContext(s->scaler, s->width, s->height, s->source, s->width, s->height,
                                     s->context->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s->scaler)
        return Fail(qtCodecErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - no pixel format conversion");
    const std::uint8_t* planes[4] = {buffer->baseAddress, nullptr, nullptr, nullptr};
    const int pitches[4] = {buffer->bytesPerRow, 0, 0, 0};
    sws_scale(s->scaler, planes, pitches, 0, s->height, s->frame->data, s->frame->linesize);
    s->frame->pts = displayTime;
    s->frame->pkt_duration = displayDuration;
    s->frameDuration = displayDuration;
    if (avcodec_send_frame(s->context, s->frame) < 0)
        return Fail(qtCodecFailedErr, QTL_SOURCE "ICMCompressionSessionEncodeFrame - avcodec_send_frame() failed");
    return s->Drain(s);
}

OSErr ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef s)
{
    if (!s)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionCompleteFrames - no session");
    if (!s->context)
        return noErr;  // nothing was encoded
    avcodec_send_frame(s->context, nullptr);
    return s->Drain(s);
}

OSErr ICMCompressionSessionGetImageDescription(ICMCompressionSessionRef s, Handle* description)
{
    if (!s || !description)
        return Fail(paramErr, QTL_SOURCE "ICMCompressionSessionGetImageDescription - invalid parameter");
    *description = nullptr;
    if (!s->context)
        return Fail(qtNoImageDescriptionErr, QTL_SOURCE "ICMCompressionSessionGetImageDescription - nothing encoded");
    Handle h = NewHandle(0);
    if (!h)
        return qtAllocErr;
    std::vector<std::uint8_t>& d = *h;
    PutBe32(d, 0);
    PutBe32(d, s->compressor->type);
    d.insert(d.end(), 6, 0);
    PutBe16(d, 1);
    d.insert(d.end(), 4, 0);
    PutBe32(d, kVendor);
    PutBe32(d, 0);
    PutBe32(d, 512);
    PutBe16(d, std::uint32_t(s->width));
    PutBe16(d, std::uint32_t(s->height));
    PutBe32(d, 0x00480000);
    PutBe32(d, 0x00480000);
    PutBe32(d, 0);
    PutBe16(d, 1);
    std::uint8_t name[32] = {};
    const std::size_t n = std::min<std::size_t>(std::strlen(s->compressor->name), 31);
    name[0] = std::uint8_t(n);
    std::memcpy(name + 1, s->compressor->name, n);
    d.insert(d.end(), name, name + 32);
    PutBe16(d, 24);
    PutBe16(d, 0xFFFF);
    if (s->context->extradata_size > 0)
        AppendAtom(d, s->compressor->type == F("avc1") ? "avcC" : "glbl", s->context->extradata,
                   std::size_t(s->context->extradata_size));
    if (s->fiel.size() >= 2)
        AppendAtom(d, "fiel", s->fiel.data(), 2);
    if (s->pasp.size() >= 8)
        AppendAtom(d, "pasp", s->pasp.data(), 8);
    d.insert(d.end(), 4, 0);
    const auto size = std::uint32_t(d.size());
    std::memcpy(d.data(), &size, 4);
    *description = h;
    return noErr;
}

OSErr AddMediaSampleFromEncodedFrame(Media media, ICMEncodedFrameRef frame, TimeValue64* sampleTime)
{
    if (!media || !frame || !frame->data || frame->bytes <= 0)
        return Fail(paramErr, QTL_SOURCE "AddMediaSampleFromEncodedFrame - invalid parameter");
    if (!media->editing || !media->described || !media->movie->output)
        return Fail(qtNoMediaErr, QTL_SOURCE "AddMediaSampleFromEncodedFrame - media not ready for samples");
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, frame->bytes) < 0) {
        av_packet_free(&packet);
        return Fail(qtAllocErr, QTL_SOURCE "AddMediaSampleFromEncodedFrame - out of memory");
    }
    std::memcpy(packet->data, frame->data, std::size_t(frame->bytes));
    packet->pts = frame->displayTime;
    packet->dts = frame->decodeTime;
    packet->duration = frame->duration;
    if (frame->sync)
        packet->flags |= AV_PKT_FLAG_KEY;
    if (sampleTime)
        *sampleTime = frame->decodeTime;
    media->nextTime = std::max(media->nextTime, frame->decodeTime + frame->duration);
    return Submit(media, packet);
}

OSErr QTSetMediaSampleDescription(Media media, Handle description)
{
    if (!media || !description)
        return Fail(paramErr, QTL_SOURCE "SetMediaSampleDescription - invalid parameter");
    return DescribeStream(media, description);
}

// ---------------------------------------------------------------------------
// The sound converter

// An open component: the sound converter ('scdi'/'audi') or the standard
// image compression ('scdi'/'imag').
struct QTComponent {
    virtual ~QTComponent() = default;
};

namespace {

struct QTSoundConverter : QTComponent {
    AudioStreamBasicDescription input, output;
    bool inputSet = false, outputSet = false;
    std::uint32_t inputLayout = 0, outputLayout = 0;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<std::uint8_t> pending;  // input frames not yet encoded
    std::vector<std::vector<std::uint8_t>> ready;
    bool ended = false;  // the encoder was drained: reset before new sound

    ~QTSoundConverter() override { Free(); }
    void Free()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
    }
    bool Aac() const { return outputSet && output.mFormatID == F("aac "); }

    OSErr OpenEncoder()
    {
        Free();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!encoder || !frame || !packet)
            return Fail(qtAllocErr, QTL_SOURCE "QTSetComponentProperty('osbd') - out of memory");
        encoder->sample_rate = int(output.mSampleRate);
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&encoder->ch_layout, int(output.mChannelsPerFrame));
        encoder->time_base = AVRational{1, encoder->sample_rate};
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        encoder->bit_rate = 64000 * std::int64_t(output.mChannelsPerFrame);
        if (avcodec_open2(encoder, codec, nullptr) < 0)
            return Fail(qtCodecErr, QTL_SOURCE "QTSetComponentProperty('osbd') - the AAC encoder refused the format");
        const int bits = int(input.mBitsPerChannel);
        const AVSampleFormat from = bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        if (swr_alloc_set_opts2(&resampler, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate,
                                &encoder->ch_layout, from, encoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0)
            return Fail(qtCodecErr, QTL_SOURCE "QTSetComponentProperty('osbd') - swr_init() failed");
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = encoder->frame_size;
        frame->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0)
            return Fail(qtAllocErr, QTL_SOURCE "QTSetComponentProperty('osbd') - out of memory");
        return noErr;
    }

    // Encodes one frame of pending input; false when not enough is pending.
    OSErr EncodeOne(bool* done)
    {
        const int frameBytes = int(input.mBytesPerFrame);
        const int n = encoder->frame_size;
        *done = false;
        if (int(pending.size()) < n * frameBytes)
            return noErr;
        av_frame_make_writable(frame);
        const int bits = int(input.mBitsPerChannel);
        std::vector<std::uint8_t> widened;
        const std::uint8_t* source = pending.data();
        if (bits == 24) {  // to 32-bit for the resampler
            widened.resize(std::size_t(n) * input.mChannelsPerFrame * 4);
            for (std::size_t k = 0; k < std::size_t(n) * input.mChannelsPerFrame; ++k) {
                widened[k * 4] = 0;
                std::memcpy(&widened[k * 4 + 1], pending.data() + k * 3, 3);
            }
            source = widened.data();
        }
        const std::uint8_t* in[1] = {source};
        if (swr_convert(resampler, frame->data, n, in, n) < 0)
            return Fail(qtCodecFailedErr, QTL_SOURCE "SCAudioFillBuffer - swr_convert() failed");
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(n) * frameBytes);
        if (avcodec_send_frame(encoder, frame) < 0)
            return Fail(qtCodecFailedErr, QTL_SOURCE "SCAudioFillBuffer - avcodec_send_frame() failed");
        while (avcodec_receive_packet(encoder, packet) == 0) {
            ready.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        *done = true;
        return noErr;
    }
};

// Saved settings of the standard image compression.
struct QTStandardCompression : QTComponent {
    std::int32_t preferences = 0;
    bool loaded = false;
    OSType codecType = 0;
    std::int32_t component = 0, depth = 0, spatialQuality = 0, temporalQuality = 0, keyFrameRate = 0;
    std::int32_t dataRate = 0;
};

QTSoundConverter* Converter(ComponentInstance c) { return dynamic_cast<QTSoundConverter*>(c); }
QTStandardCompression* StandardCompression(ComponentInstance c) { return dynamic_cast<QTStandardCompression*>(c); }

// Reads the leaf atoms of an atom container (with or without the 'sean'
// root) into the settings; false when the container is malformed.
bool ReadSettingsAtoms(const std::uint8_t* p, std::size_t size, int depth, QTStandardCompression* sc)
{
    if (depth > 4)
        return false;
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 20)
            return false;
        const std::uint32_t n = Be32(p + at);
        const OSType type = Be32(p + at + 4);
        const std::uint16_t children = std::uint16_t((p[at + 14] << 8) | p[at + 15]);
        if (n < 20 || n > size - at)
            return false;
        const std::uint8_t* d = p + at + 20;
        const std::size_t bytes = n - 20;
        if (children > 0) {
            if (!ReadSettingsAtoms(d, bytes, depth + 1, sc))
                return false;
        } else if (type == F("sptl") && bytes >= 14) {
            sc->codecType = Be32(d);
            sc->component = std::int32_t(Be32(d + 4));
            sc->depth = std::int16_t((d[8] << 8) | d[9]);
            sc->spatialQuality = std::int32_t(Be32(d + 10));
        } else if (type == F("tprl") && bytes >= 12) {
            sc->temporalQuality = std::int32_t(Be32(d));
            sc->keyFrameRate = std::int32_t(Be32(d + 8));
        } else if (type == F("drat") && bytes >= 4) {
            sc->dataRate = std::int32_t(Be32(d));
        }
        at += n;
    }
    return true;
}

}  // namespace

OSErr OpenADefaultComponent(OSType type, OSType subType, ComponentInstance* instance)
{
    QtLayer::QuietFfmpeg();
    if (!instance)
        return Fail(paramErr, QTL_SOURCE "OpenADefaultComponent - no out parameter");
    *instance = nullptr;
    if (type == F("scdi") && subType == F("audi"))
        *instance = new (std::nothrow) QTSoundConverter;
    else if (type == F("scdi") && subType == F("imag"))
        *instance = new (std::nothrow) QTStandardCompression;
    else
        return Fail(qtCodecErr, QTL_SOURCE "OpenADefaultComponent - no such component");
    return *instance ? noErr : Fail(qtAllocErr, QTL_SOURCE "OpenADefaultComponent - out of memory");
}

OSErr SCSetInfo(ComponentInstance instance, OSType infoType, const void* info)
{
    QTStandardCompression* sc = StandardCompression(instance);
    if (!sc || !info)
        return Fail(paramErr, QTL_SOURCE "SCSetInfo - invalid parameter");
    if (infoType != F("pref"))
        return Fail(paramErr, QTL_SOURCE "SCSetInfo - unknown information type");
    std::memcpy(&sc->preferences, info, 4);
    return noErr;
}

OSErr SCSetSettingsFromAtomContainer(ComponentInstance instance, Handle settings)
{
    QTStandardCompression* sc = StandardCompression(instance);
    if (!sc || !settings)
        return Fail(paramErr, QTL_SOURCE "SCSetSettingsFromAtomContainer - invalid parameter");
    const std::vector<std::uint8_t>& b = *settings;
    QTStandardCompression read;
    if (b.size() < 12 || !ReadSettingsAtoms(b.data() + 12, b.size() - 12, 0, &read))
        return Fail(paramErr, QTL_SOURCE "SCSetSettingsFromAtomContainer - malformed atom container");
    if (read.codecType == 0)
        return Fail(paramErr, QTL_SOURCE "SCSetSettingsFromAtomContainer - no spatial settings");
    // Component references do not outlive the process that saved them: the
    // compressor is found again from the codec type.
    read.component = FindNextComponent(F("imco"), read.codecType, 0);
    if (read.component == 0)
        return Fail(qtCodecErr, QTL_SOURCE "SCSetSettingsFromAtomContainer - no compressor for the codec type");
    sc->loaded = true;
    sc->codecType = read.codecType;
    sc->component = read.component;
    sc->depth = read.depth;
    sc->spatialQuality = read.spatialQuality;
    sc->temporalQuality = read.temporalQuality;
    sc->keyFrameRate = read.keyFrameRate;
    sc->dataRate = read.dataRate;
    return noErr;
}

OSErr SCCopyCompressionSessionOptions(ComponentInstance instance, ICMCompressionSessionOptionsRef* options)
{
    QTStandardCompression* sc = StandardCompression(instance);
    if (!sc || !options)
        return Fail(paramErr, QTL_SOURCE "SCCopyCompressionSessionOptions - invalid parameter");
    *options = nullptr;
    if (!sc->loaded)
        return Fail(paramErr, QTL_SOURCE "SCCopyCompressionSessionOptions - no settings loaded");
    ICMCompressionSessionOptionsRef o = nullptr;
    OSErr rc = ICMCompressionSessionOptionsCreate(&o);
    if (rc != noErr)
        return rc;
    // A key frame rate of 1 makes every frame a key frame: no temporal
    // compression and no reordering.
    const std::uint8_t temporal = sc->keyFrameRate != 1 ? 1 : 0, yes = 1;
    const std::int32_t quality = std::min<std::int32_t>(std::max<std::int32_t>(sc->spatialQuality, 0), 1024);
    o->values[F("b ok")].assign(&temporal, &temporal + 1);
    o->values[F("p ok")].assign(&temporal, &temporal + 1);
    o->values[F("need")].assign(&yes, &yes + 1);
    auto put = [o](OSType id, std::int32_t v) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        o->values[id].assign(b, b + 4);
    };
    put(F("qual"), quality);
    put(F("aver"), sc->dataRate);
    put(F("kyfr"), sc->keyFrameRate);
    put(F("deep"), sc->depth);
    put(F("imco"), sc->component);
    *options = o;
    return noErr;
}

OSErr CloseComponent(ComponentInstance instance)
{
    if (!instance)
        return Fail(paramErr, QTL_SOURCE "CloseComponent - no component");
    delete instance;
    return noErr;
}

OSErr QTSetComponentProperty(ComponentInstance instance, OSType propClass, OSType id, std::uint32_t size,
                             const void* value)
{
    QTSoundConverter* c = Converter(instance);
    if (!c || propClass != F("scda") || !value)
        return Fail(paramErr, QTL_SOURCE "QTSetComponentProperty - invalid parameter");
    if (id == F("isbd") || id == F("osbd")) {
        if (size != sizeof(AudioStreamBasicDescription))
            return Fail(paramErr, QTL_SOURCE "QTSetComponentProperty - wrong size of a stream description");
        AudioStreamBasicDescription f;
        std::memcpy(&f, value, sizeof f);
        if (id == F("isbd")) {
            const std::uint32_t bits = f.mBitsPerChannel;
            if (f.mFormatID != F("lpcm") || (bits != 16 && bits != 24 && bits != 32) || f.mChannelsPerFrame == 0 ||
                f.mSampleRate <= 0 || (f.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian)))
                return Fail(qtBadDescriptionErr, QTL_SOURCE "QTSetComponentProperty('isbd') - input format not taken");
            c->input = f;
            c->inputSet = true;
            return noErr;
        }
        if (!c->inputSet)
            return Fail(paramErr, QTL_SOURCE "QTSetComponentProperty('osbd') - no input format");
        if (f.mFormatID == F("aac ")) {
            if (f.mSampleRate != c->input.mSampleRate || f.mChannelsPerFrame != c->input.mChannelsPerFrame)
                return Fail(qtBadDescriptionErr, QTL_SOURCE "QTSetComponentProperty('osbd') - no rate or channel conversion");
            c->output = f;
            c->outputSet = true;
            return c->OpenEncoder();
        }
        if (std::memcmp(&f, &c->input, sizeof f) != 0)
            return Fail(qtBadDescriptionErr, QTL_SOURCE "QTSetComponentProperty('osbd') - PCM passes unchanged only");
        c->Free();
        c->output = f;
        c->outputSet = true;
        return noErr;
    }
    if (id == F("icly") || id == F("clay")) {
        if (size < 4)
            return Fail(paramErr, QTL_SOURCE "QTSetComponentProperty - short channel layout");
        std::uint32_t tag = 0;
        std::memcpy(&tag, value, 4);
        (id == F("icly") ? c->inputLayout : c->outputLayout) = tag;
        return noErr;
    }
    return Fail(paramErr, QTL_SOURCE "QTSetComponentProperty - unknown property");
}

OSErr QTGetComponentProperty(ComponentInstance instance, OSType propClass, OSType id, std::uint32_t size, void* value,
                             std::uint32_t* used)
{
    QTSoundConverter* c = Converter(instance);
    if (!c || propClass != F("scda") || !value)
        return Fail(paramErr, QTL_SOURCE "QTGetComponentProperty - invalid parameter");
    if (!c->outputSet)
        return Fail(paramErr, QTL_SOURCE "QTGetComponentProperty - no output format");
    if (id == F("fexf")) {
        if (size < 1)
            return paramErr;
        *static_cast<std::uint8_t*>(value) = c->Aac() ? 1 : 0;
        if (used)
            *used = 1;
        return noErr;
    }
    if (id == F("xops")) {
        if (size < 4)
            return paramErr;
        const std::uint32_t largest = c->Aac() ? 6144u * c->output.mChannelsPerFrame : c->output.mBytesPerPacket;
        std::memcpy(value, &largest, 4);
        if (used)
            *used = 4;
        return noErr;
    }
    if (id == F("osdh")) {
        Handle h = NewHandle(0);
        if (!h)
            return qtAllocErr;
        std::vector<std::uint8_t>& d = *h;
        const std::uint32_t bits = c->input.mBitsPerChannel;
        const OSType format = c->Aac() ? F("mp4a") : bits == 16 ? F("sowt") : bits == 24 ? F("in24") : F("in32");
        PutBe32(d, 0);
        PutBe32(d, format);
        d.insert(d.end(), 6, 0);
        PutBe16(d, 1);
        PutBe16(d, 0);
        PutBe16(d, 0);
        PutBe32(d, kVendor);
        PutBe16(d, c->output.mChannelsPerFrame);
        PutBe16(d, c->Aac() ? 16 : bits);
        PutBe16(d, 0);
        PutBe16(d, 0);
        PutBe32(d, std::uint32_t(c->output.mSampleRate) << 16);
        if (c->Aac() && c->encoder && c->encoder->extradata_size > 0)
            AppendAtom(d, "glbl", c->encoder->extradata, std::size_t(c->encoder->extradata_size));
        if (!c->Aac() && bits > 16) {
            const std::uint8_t little[2] = {0, 1};
            AppendAtom(d, "enda", little, 2);
        }
        const auto total = std::uint32_t(d.size());
        d[0] = std::uint8_t(total >> 24);
        d[1] = std::uint8_t(total >> 16);
        d[2] = std::uint8_t(total >> 8);
        d[3] = std::uint8_t(total);
        *static_cast<Handle*>(value) = h;
        if (used)
            *used = sizeof(Handle);
        return noErr;
    }
    return Fail(paramErr, QTL_SOURCE "QTGetComponentProperty - unknown property");
}

OSErr SCAudioFillBuffer(ComponentInstance instance, SCAudioInputDataProc proc, void* reference,
                        std::uint32_t* packets, AudioBufferList* output, AudioStreamPacketDescription* descriptions)
{
    QTSoundConverter* c = Converter(instance);
    if (!c || !proc || !packets || !output || output->mNumberBuffers < 1 || !output->mBuffers[0].mData)
        return Fail(paramErr, QTL_SOURCE "SCAudioFillBuffer - invalid parameter");
    if (!c->outputSet)
        return Fail(paramErr, QTL_SOURCE "SCAudioFillBuffer - no output format");
    const std::uint32_t wanted = *packets;
    const std::uint32_t capacity = output->mBuffers[0].mDataByteSize;
    auto* out = static_cast<std::uint8_t*>(output->mBuffers[0].mData);
    *packets = 0;
    output->mBuffers[0].mDataByteSize = 0;
    std::uint32_t filled = 0;
    auto pull = [&](std::uint32_t frames) -> OSErr {
        std::uint32_t asked = frames;
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = c->input.mChannelsPerFrame;
        AudioStreamPacketDescription* none = nullptr;
        const OSErr rc = proc(c, &asked, &list, &none, reference);
        if (rc == noErr && asked == 0 && c->Aac()) {
            // The end of the sound: the last partial frame is completed with
            // silence and the encoder gives up every packet it holds.
            const std::size_t frameBytes = std::size_t(c->encoder->frame_size) * c->input.mBytesPerFrame;
            if (!c->pending.empty() && c->pending.size() % frameBytes)
                c->pending.resize(c->pending.size() + frameBytes - c->pending.size() % frameBytes, 0);
            bool encoded = true;
            while (encoded) {
                const OSErr e = c->EncodeOne(&encoded);
                if (e != noErr)
                    return e;
            }
            avcodec_send_frame(c->encoder, nullptr);
            while (avcodec_receive_packet(c->encoder, c->packet) == 0) {
                c->ready.emplace_back(c->packet->data, c->packet->data + c->packet->size);
                av_packet_unref(c->packet);
            }
            c->ended = true;
            return noErr;  // the held packets follow
        }
        if (rc != noErr || asked == 0 || !list.mBuffers[0].mData)
            return rc != noErr ? rc : paramErr;
        const auto* data = static_cast<const std::uint8_t*>(list.mBuffers[0].mData);
        const std::uint32_t bytes = std::min(list.mBuffers[0].mDataByteSize, asked * c->input.mBytesPerFrame);
        c->pending.insert(c->pending.end(), data, data + bytes);
        return noErr;
    };
    OSErr rc = noErr;
    if (!c->Aac()) {
        const std::uint32_t perFrame = c->input.mBytesPerFrame;
        while (*packets < wanted && rc == noErr) {
            if (c->pending.size() < perFrame)
                rc = pull(wanted - *packets);
            const std::uint32_t frames = std::min<std::uint32_t>(
                {wanted - *packets, std::uint32_t(c->pending.size() / perFrame), (capacity - filled) / perFrame});
            if (frames == 0)
                break;
            std::memcpy(out + filled, c->pending.data(), std::size_t(frames) * perFrame);
            c->pending.erase(c->pending.begin(), c->pending.begin() + std::ptrdiff_t(frames) * perFrame);
            filled += frames * perFrame;
            *packets += frames;
        }
    } else {
        while (*packets < wanted) {
            if (!c->ready.empty()) {
                const std::vector<std::uint8_t>& p = c->ready.front();
                if (filled + p.size() > capacity)
                    break;
                std::memcpy(out + filled, p.data(), p.size());
                if (descriptions) {
                    descriptions[*packets].mStartOffset = filled;
                    descriptions[*packets].mVariableFramesInPacket = 0;
                    descriptions[*packets].mDataByteSize = std::uint32_t(p.size());
                }
                filled += std::uint32_t(p.size());
                ++*packets;
                c->ready.erase(c->ready.begin());
                continue;
            }
            if (c->ended) {
                rc = paramErr;
                break;
            }
            bool encoded = false;
            const OSErr e = c->EncodeOne(&encoded);
            if (e != noErr) {
                rc = e;
                break;
            }
            if (encoded)
                continue;
            rc = pull(std::uint32_t(c->encoder->frame_size));
            if (rc != noErr)
                break;
        }
    }
    output->mBuffers[0].mDataByteSize = filled;
    return *packets > 0 ? noErr : rc;
}

OSErr SCAudioReset(ComponentInstance instance)
{
    QTSoundConverter* c = Converter(instance);
    if (!c)
        return Fail(paramErr, QTL_SOURCE "SCAudioReset - no component");
    c->pending.clear();
    c->ready.clear();
    c->ended = false;
    // A drained encoder starts afresh.
    return c->Aac() ? c->OpenEncoder() : noErr;
}
