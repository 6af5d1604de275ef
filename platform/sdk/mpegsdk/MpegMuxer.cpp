// The program and transport stream multiplexer of the SDK layer: units taken
// from the writers' bufstreams on their threads, interleaved and written by
// libavformat (mpeg, vob, mpegts) on the multiplexer's own thread.
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_mux.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using mpegsdk::Report;

constexpr std::size_t kQueueLimit = 64u << 20;
// The multiplexer's thread takes the queued units once this much is queued
// (and at the end), not unit by unit: it then writes a batch of units per
// wake-up, and a writer on the same processor is not switched out for each
// picture. A slow recording would fill a batch only every few seconds, so
// the thread also takes what is queued once its first unit has waited
// kWakeAfter (the first unit of a batch wakes it to start that clock): what
// was put reaches the file, and a reader of the growing recording, within
// that whatever the rate.
constexpr std::size_t kWakeBytes = 256u << 10;
constexpr std::chrono::milliseconds kWakeAfter(100);

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// A unit is taken from its input straight into the packet that is later
// written, so its bytes are copied once on their way to the container.
struct Unit {
    int stream = 0;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::int64_t pts = 0;  // 27 MHz
    std::int64_t dts = 0;
};

struct MuxStream {
    MuxStream() = default;
    MuxStream(MuxStream&&) = default;  // units move, never copy
    MuxStream(const MuxStream&) = delete;

    mux_stream_settings settings{};
    bufstream_tt* input = nullptr;
    int (*originalAux)(bufstream_tt*, std::uint32_t, std::uint32_t, void*, std::uint32_t) = nullptr;
    AVStream* av = nullptr;
    std::deque<Unit> pending;     // thread side
    bool periodKnown = false;     // video: the picture period of the decoding-time shift
    std::int64_t period = 0;
    std::int64_t firstDts = 0;
    int seen = 0;
};

}  // namespace

struct mpegmux_s {
    mpeg_get_rc_t getRc = nullptr;
    mpeg_m_settings settings{};
    bool programStream = false;  // libavformat's mpeg or vob muxer, not mpegts
    bufstream_tt* output = nullptr;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    std::vector<MuxStream> streams;
    std::int64_t endTime = -1;

    // Shared between the writers and the thread.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Unit> queue;
    std::size_t queuedBytes = 0;
    std::chrono::steady_clock::time_point queuedSince;  // when the queue's first unit came
    bool finishing = false;
    bool abort = false;
    bool failed = false;
    std::thread thread;

    // Thread side.
    bool headerWritten = false;
    bool writeFailed = false;
};

namespace {

// The bufstreams the multiplexers took over, with their stream index.
std::mutex gInputsLock;
std::map<bufstream_tt*, std::pair<mpegmux_tt*, int>> gInputs;

int WriteOut(void* opaque, std::uint8_t* data, int size)
{
    auto* mux = static_cast<mpegmux_tt*>(opaque);
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    if (mux->output->copybytes(mux->output, data, n) != n) {
        mux->writeFailed = true;
        return AVERROR(EIO);
    }
    return size;
}

const char* ContainerOf(const mpeg_m_settings& s)
{
    if (s.mux_type == MPEG_MUX_TS || s.hdv)
        return "mpegts";
    return mpegIsMpeg1Type(s.mux_type) ? "mpeg" : "vob";
}

// Size and frame rate of a video stream from the sequence header of its
// first unit (the stream record carries neither).
void TakeVideoFacts(MuxStream& s)
{
    AVCodecParameters* par = s.av->codecpar;
    if (par->width > 0 || s.pending.empty())
        return;
    const std::uint8_t* d = s.pending.front().packet->data;
    const std::size_t size = static_cast<std::size_t>(s.pending.front().packet->size);
    for (std::size_t at = mpegsdk::NextStartCode(d, size, 0); at + 8 <= size;
         at = mpegsdk::NextStartCode(d, size, at + 3)) {
        if (d[at + 3] != 0xB3)
            continue;
        par->width = (d[at + 4] << 4) | (d[at + 5] >> 4);
        par->height = ((d[at + 5] & 0x0F) << 8) | d[at + 6];
        int num = 0, den = 0;
        if (mpegsdk::FrameRateOfCode(d[at + 7] & 0x0F, &num, &den))
            s.av->avg_frame_rate = s.av->r_frame_rate = AVRational{num, den};
        return;
    }
}

bool WriteHeader(mpegmux_tt* mux)
{
    if (mux->headerWritten)
        return true;
    for (MuxStream& s : mux->streams)
        if (s.settings.kind == MUX_STREAM_VIDEO)
            TakeVideoFacts(s);
    const int rc = avformat_write_header(mux->format, nullptr);
    if (rc < 0) {
        char text[128];
        av_strerror(rc, text, sizeof text);
        Report(mux->getRc, "mpegOutMux: the container refused the streams (%s)", text);
        return false;
    }
    mux->headerWritten = true;
    return true;
}

bool WriteUnit(mpegmux_tt* mux, MuxStream& s, Unit& u)
{
    if (!WriteHeader(mux))
        return false;
    AVPacket* p = u.packet.get();
    p->stream_index = s.av->index;
    std::int64_t dts = u.dts;
    if (s.settings.kind == MUX_STREAM_VIDEO)
        dts -= s.period;  // every picture is decoded one period before its stamp
    if (dts > u.pts)
        dts = u.pts;
    p->pts = u.pts / 300;
    p->dts = dts / 300;
    av_packet_rescale_ts(p, AVRational{1, 90000}, s.av->time_base);
    const int rc = av_write_frame(mux->format, p);
    u.packet.reset();
    if (rc < 0) {
        char text[128];
        av_strerror(rc, text, sizeof text);
        Report(mux->getRc, "mpegOutMux: writing a unit failed (%s)", text);
        return false;
    }
    return true;
}

// Writes units in decoding-time order while every stream has one waiting
// (all of them when draining). The program stream muxer schedules its
// packs itself, from a queue per stream and the decoders' buffer model, so
// once the header is written a program stream's units go to it as they
// come: held back until every stream has one, the sound would wait for the
// pictures of its time, which the video encoder hands out a few pictures
// late (a P picture and the B pictures before it come together), and the
// muxer, which writes nothing while a stream has less than a pack queued,
// would hold the pictures in turn.
bool Interleave(mpegmux_tt* mux, bool draining)
{
    for (;;) {
        MuxStream* best = nullptr;
        for (MuxStream& s : mux->streams) {
            const bool videoWaits = s.settings.kind == MUX_STREAM_VIDEO && !s.periodKnown;
            if (s.pending.empty() || videoWaits) {
                if (s.pending.empty() && mux->programStream && mux->headerWritten)
                    continue;
                if (!draining)
                    return true;
                if (s.pending.empty())
                    continue;
                s.periodKnown = true;  // a lone picture keeps its stamp
            }
            const std::int64_t shift = s.settings.kind == MUX_STREAM_VIDEO ? s.period : 0;
            if (!best || s.pending.front().dts - shift <
                             best->pending.front().dts - (best->settings.kind == MUX_STREAM_VIDEO ? best->period : 0))
                best = &s;
        }
        if (!best)
            return true;
        if (!WriteHeader(mux))
            return false;
        Unit u = std::move(best->pending.front());
        best->pending.pop_front();
        if (!WriteUnit(mux, *best, u))
            return false;
    }
}

void Take(mpegmux_tt* mux, Unit&& u)
{
    MuxStream& s = mux->streams[static_cast<std::size_t>(u.stream)];
    if (s.settings.kind == MUX_STREAM_VIDEO && !s.periodKnown) {
        if (s.seen == 0) {
            s.firstDts = u.dts;
        } else {
            s.period = u.dts - s.firstDts;
            s.periodKnown = true;
        }
    }
    ++s.seen;
    s.pending.push_back(std::move(u));
}

void Run(mpegmux_tt* mux)
{
    bool ok = true;
    for (;;) {
        std::deque<Unit> batch;
        bool finishing = false, abort = false;
        {
            std::unique_lock<std::mutex> guard(mux->lock);
            while (!mux->finishing) {
                if (mux->queue.empty()) {
                    mux->changed.wait(guard);
                    continue;
                }
                const auto due = mux->queuedSince + kWakeAfter;
                if (mux->queuedBytes >= kWakeBytes || std::chrono::steady_clock::now() >= due)
                    break;
                mux->changed.wait_until(guard, due);
            }
            batch.swap(mux->queue);
            mux->queuedBytes = 0;
            finishing = mux->finishing;
            abort = mux->abort;
        }
        mux->changed.notify_all();
        if (abort)
            break;
        if (ok) {
            for (Unit& u : batch)
                Take(mux, std::move(u));
            if (finishing && mux->endTime >= 0) {
                for (MuxStream& s : mux->streams) {
                    if (s.settings.kind == MUX_STREAM_VIDEO)
                        continue;
                    while (!s.pending.empty() && s.pending.back().pts >= mux->endTime)
                        s.pending.pop_back();
                }
            }
            ok = Interleave(mux, finishing);
        }
        if (!ok) {
            std::lock_guard<std::mutex> guard(mux->lock);
            mux->failed = true;
        }
        if (finishing) {
            if (ok && WriteHeader(mux)) {
                const int rc = av_write_trailer(mux->format);
                if (rc < 0) {
                    Report(mux->getRc, "mpegOutMux: ending the stream failed");
                    ok = false;
                } else if (mux->programStream) {
                    // libavformat leaves out the end code that closes a
                    // program stream: by it a reader of the file knows
                    // that the stream has ended, not that it is still
                    // being written.
                    avio_wb32(mux->format->pb, 0x000001B9);
                    avio_flush(mux->format->pb);
                    ok = !mux->writeFailed;
                }
            } else {
                ok = false;
            }
            if (!ok) {
                std::lock_guard<std::mutex> guard(mux->lock);
                mux->failed = true;
            }
            break;
        }
        if (!ok) {
            // keep taking units so that the writers never wait for ever
            continue;
        }
    }
    mux->changed.notify_all();
}

int TakeUnit(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* ptr, std::uint32_t size)
{
    mpegmux_tt* mux = nullptr;
    int index = -1;
    {
        std::lock_guard<std::mutex> guard(gInputsLock);
        auto it = gInputs.find(bs);
        if (it != gInputs.end()) {
            mux = it->second.first;
            index = it->second.second;
        }
    }
    if (!mux)
        return 0;
    MuxStream& s = mux->streams[static_cast<std::size_t>(index)];
    if (id != MPEG_AUX_ACCESS_UNIT || !ptr || size < sizeof(mpeg_au_info))
        return s.originalAux ? s.originalAux(bs, offset, id, ptr, size) : 0;
    mpeg_au_info info;
    std::memcpy(&info, ptr, sizeof info);
    Unit u;
    u.stream = index;
    u.pts = info.pts;
    u.dts = info.dts;
    if (info.length == 0 || info.length > static_cast<std::uint32_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        Report(mux->getRc, "mpegOutMux: an access unit of %u bytes is not in its input", info.length);
        return -1;
    }
    u.packet.reset(av_packet_alloc());
    if (!u.packet || av_new_packet(u.packet.get(), static_cast<int>(info.length)) < 0) {
        Report(mux->getRc, "mpegOutMux: out of memory");
        return -1;
    }
    if (bs->copybytes(bs, u.packet->data, info.length) != info.length) {
        Report(mux->getRc, "mpegOutMux: an access unit of %u bytes is not in its input", info.length);
        return -1;
    }
    std::unique_lock<std::mutex> guard(mux->lock);
    mux->changed.wait(guard, [mux] {
        return mux->queuedBytes < kQueueLimit || mux->failed || mux->finishing || !mux->thread.joinable();
    });
    if (mux->failed)
        return -1;
    // The first unit of a batch wakes the thread to start its clock.
    const bool first = mux->queue.empty();
    if (first)
        mux->queuedSince = std::chrono::steady_clock::now();
    mux->queuedBytes += info.length;
    mux->queue.push_back(std::move(u));
    const bool wake = first || mux->queuedBytes >= kWakeBytes;
    guard.unlock();
    if (wake)
        mux->changed.notify_all();
    return 0;
}

void Release(mpegmux_tt* mux)
{
    {
        std::lock_guard<std::mutex> guard(gInputsLock);
        for (MuxStream& s : mux->streams) {
            auto it = gInputs.find(s.input);
            if (it != gInputs.end() && it->second.first == mux) {
                s.input->auxinfo = s.originalAux;
                gInputs.erase(it);
            }
        }
    }
    if (mux->io) {
        av_freep(&mux->io->buffer);
        avio_context_free(&mux->io);
    }
    if (mux->format) {
        mux->format->pb = nullptr;
        avformat_free_context(mux->format);
        mux->format = nullptr;
    }
}

}  // namespace

extern "C" {

void mpegOutMuxDefaults(mpeg_m_settings* s, int type)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    s->mux_type = type;
}

int mpegOutMuxChkSettings(mpeg_get_rc_t get_rc, const mpeg_m_settings* s, int, void*)
{
    if (!s) {
        Report(get_rc, "mpegOutMuxChkSettings: no settings");
        return MPEG_ERR_PARAMETERS;
    }
    if (s->mux_type != MPEG_MUX_TS && !mpegIsMpeg1Type(s->mux_type) && !mpegIsMpeg2Type(s->mux_type)) {
        Report(get_rc, "mpegOutMuxChkSettings: multiplex type %d unknown", s->mux_type);
        return MPEG_ERR_SETTINGS;
    }
    if (s->mux_rate < 0) {
        Report(get_rc, "mpegOutMuxChkSettings: negative multiplex rate");
        return MPEG_ERR_SETTINGS;
    }
    return MPEG_OK;
}

mpegmux_tt* mpegOutMuxNew(mpeg_get_rc_t get_rc, const mpeg_m_settings* s)
{
    if (mpegOutMuxChkSettings(get_rc, s, 0, nullptr) != MPEG_OK)
        return nullptr;
    auto* mux = new (std::nothrow) mpegmux_s;
    if (!mux) {
        Report(get_rc, "mpegOutMuxNew: out of memory");
        return nullptr;
    }
    mux->getRc = get_rc;
    mux->settings = *s;
    mux->programStream = std::strcmp(ContainerOf(*s), "mpegts") != 0;
    if (avformat_alloc_output_context2(&mux->format, nullptr, ContainerOf(*s), nullptr) < 0 || !mux->format) {
        Report(get_rc, "mpegOutMuxNew: no %s muxer in this FFmpeg", ContainerOf(*s));
        delete mux;
        return nullptr;
    }
    return mux;
}

int mpegOutMuxInitStream(mpegmux_tt* mux, void*, bufstream_tt* output)
{
    if (!mux || !output || !output->copybytes || mux->output)
        return MPEG_MUX_ERROR;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(65536));
    mux->io = buffer ? avio_alloc_context(buffer, 65536, 1, mux, nullptr, WriteOut, nullptr) : nullptr;
    if (!mux->io) {
        av_free(buffer);
        Report(mux->getRc, "mpegOutMuxInitStream: out of memory");
        return MPEG_MUX_ERROR;
    }
    mux->io->seekable = 0;
    mux->format->pb = mux->io;
    mux->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (mux->settings.mux_rate > 0)
        av_opt_set_int(mux->format->priv_data, "muxrate", mux->settings.mux_rate, 0);
    mux->output = output;
    try {
        mux->thread = std::thread(Run, mux);
    } catch (...) {
        Report(mux->getRc, "mpegOutMuxInitStream: the multiplexer thread could not be started");
        mux->output = nullptr;
        return MPEG_MUX_ERROR;
    }
    return MPEG_OK;
}

int mpegOutMuxAddStream(mpegmux_tt* mux, mux_stream_settings* settings, bufstream_tt* input)
{
    if (!mux || !settings || !input || !input->copybytes || !mux->output) {
        if (mux)
            Report(mux->getRc, "mpegOutMuxAddStream: invalid parameters");
        return MPEG_MUX_ERROR;
    }
    if (mux->headerWritten) {
        Report(mux->getRc, "mpegOutMuxAddStream: units are already being written");
        return MPEG_MUX_ERROR;
    }
    AVStream* st = avformat_new_stream(mux->format, nullptr);
    if (!st) {
        Report(mux->getRc, "mpegOutMuxAddStream: out of memory");
        return MPEG_MUX_ERROR;
    }
    AVCodecParameters* par = st->codecpar;
    const mux_stream_settings& m = *settings;
    switch (m.kind) {
    case MUX_STREAM_VIDEO:
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = m.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
        break;
    case MUX_STREAM_MPEG_AUDIO:
    case MUX_STREAM_LPCM:
    case MUX_STREAM_AES3:
        if (m.channels < 1 || m.frequency < 1) {
            Report(mux->getRc, "mpegOutMuxAddStream: an audio stream needs channels and a frequency");
            return MPEG_MUX_ERROR;
        }
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->sample_rate = m.frequency;
        if (m.kind == MUX_STREAM_MPEG_AUDIO) {
            par->codec_id = AV_CODEC_ID_MP2;
            av_channel_layout_default(&par->ch_layout, m.channels);
        } else if (m.kind == MUX_STREAM_LPCM) {
            par->codec_id = AV_CODEC_ID_PCM_DVD;
            par->bits_per_coded_sample = m.bits <= 16 ? 16 : 24;
            av_channel_layout_default(&par->ch_layout, m.channels);
        } else {
            par->codec_id = AV_CODEC_ID_S302M;
            av_channel_layout_default(&par->ch_layout, (m.channels + 1) / 2 * 2);
            par->bits_per_raw_sample = m.bits;
        }
        break;
    default: Report(mux->getRc, "mpegOutMuxAddStream: stream kind %d unknown", m.kind); return MPEG_MUX_ERROR;
    }
    st->time_base = AVRational{1, 90000};
    st->id = m.stream_number;
    MuxStream s;
    s.settings = m;
    s.input = input;
    s.av = st;
    {
        std::lock_guard<std::mutex> guard(gInputsLock);
        if (gInputs.count(input)) {
            Report(mux->getRc, "mpegOutMuxAddStream: the input belongs to a multiplexer already");
            return MPEG_MUX_ERROR;
        }
        s.originalAux = input->auxinfo;
        mux->streams.push_back(std::move(s));
        gInputs[input] = {mux, static_cast<int>(mux->streams.size() - 1)};
        input->auxinfo = TakeUnit;
    }
    return MPEG_OK;
}

int mpegOutMuxSetEndTime(mpegmux_tt* mux, std::int64_t end_time)
{
    if (!mux)
        return MPEG_ERR_PARAMETERS;
    std::lock_guard<std::mutex> guard(mux->lock);
    mux->endTime = end_time;
    return MPEG_OK;
}

int mpegOutMP2MuxDone(mpegmux_tt* mux, int abort)
{
    if (!mux)
        return MPEG_ERR_PARAMETERS;
    if (mux->thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(mux->lock);
            mux->finishing = true;
            mux->abort = abort != 0;
        }
        mux->changed.notify_all();
        mux->thread.join();
    }
    bool failed;
    {
        std::lock_guard<std::mutex> guard(mux->lock);
        failed = mux->failed;
    }
    Release(mux);
    if (abort)
        return MPEG_OK;
    return failed || mux->writeFailed ? MPEG_ERR_FAILED : MPEG_OK;
}

void mpegOutMuxFree(mpegmux_tt* mux)
{
    if (!mux)
        return;
    if (mux->thread.joinable())
        mpegOutMP2MuxDone(mux, 1);
    Release(mux);
    delete mux;
}

}  // extern "C"
