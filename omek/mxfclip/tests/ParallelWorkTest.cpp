// Writers and converters that spread one picture or one stream over threads,
// run with busy threads beside them on a few processors: pictures whose rows
// each carry their row and frame number go in, every frame comes back out
// (decoded by libavcodec) and is compared row by row, at 1, 2, 4 and 8
// workers and for many rounds; two writes of one input give the same coded
// bytes. The busy threads spin only while the threads of the path work: the
// pictures are made before and checked after, so that the load stays on
// what is under test and the test costs no more processor time than that.
#include "MxfClipFixture.h"

#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/FormatConverters.h"
#include "omek/codec/ParallelVideoEncoder.h"
#include "omek/codec/ParallelDnxhdEnc.h"
#include "omek/image/OmekCine.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/pixel/CscPreview.h"
#include "omek/pixel/Dve.h"
#include "platform/sdk/dnxhd/AvidHDCodecSDK.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace mxfclip;

namespace {

// ---------------------------------------------------------------------------
// The pictures: 10-bit 4:2:2 planes whose value in each row depends on the
// row (in steps of eight rows, which even a starved intra coder keeps) and
// the frame (361 luma and 283 Cb levels a frame, wrapped), with a gentle
// horizontal ramp that moves too. A row of any other of 17 frames in a row
// is at least 185 levels away from its own in luma or Cb; one not written
// at all holds whatever was there.

struct Planes {
    int width = 0, height = 0;
    std::vector<std::uint16_t> y, cb, cr;  // 4:2:2: chroma width / 2
};

int RowLuma(int row, int frame) { return 64 + (row / 8 * 23 + frame * 361) % 880; }
int RowCb(int row, int frame) { return 100 + (row / 8 * 31 + frame * 283) % 800; }
int RowCr(int row, int frame) { return 100 + (row / 8 * 17 + frame * 401) % 800; }

Planes Picture(int width, int height, int frame)
{
    Planes p;
    p.width = width;
    p.height = height;
    p.y.resize(static_cast<std::size_t>(width) * height);
    p.cb.resize(static_cast<std::size_t>(width / 2) * height);
    p.cr.resize(p.cb.size());
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x)
            p.y[static_cast<std::size_t>(r) * width + x] =
                static_cast<std::uint16_t>(RowLuma(r, frame) + (x + 16 * frame) % width * 48 / width);
        for (int x = 0; x < width / 2; ++x) {
            p.cb[static_cast<std::size_t>(r) * (width / 2) + x] = static_cast<std::uint16_t>(RowCb(r, frame));
            p.cr[static_cast<std::size_t>(r) * (width / 2) + x] = static_cast<std::uint16_t>(RowCr(r, frame));
        }
    }
    return p;
}

// V210 as its definition lays it out: lines of (w + 47) / 48 * 128 bytes,
// groups of six pixels in four little-endian words of three 10-bit samples
// (Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5); a line's last two or
// four pixels take the first two or three words of a group (even widths).
std::vector<std::uint8_t> ToV210(const Planes& p)
{
    const int pitch = (p.width + 47) / 48 * 128;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * p.height, 0);
    auto put = [](std::uint8_t* o, unsigned a, unsigned b, unsigned c) {
        const std::uint32_t w = a | (b << 10) | (c << 20);
        for (int i = 0; i < 4; ++i)
            o[i] = static_cast<std::uint8_t>(w >> (8 * i));
    };
    for (int r = 0; r < p.height; ++r) {
        const std::uint16_t* y = &p.y[static_cast<std::size_t>(r) * p.width];
        const std::uint16_t* b = &p.cb[static_cast<std::size_t>(r) * (p.width / 2)];
        const std::uint16_t* c = &p.cr[static_cast<std::size_t>(r) * (p.width / 2)];
        std::uint8_t* o = &out[static_cast<std::size_t>(r) * pitch];
        for (int g = 0; g < p.width / 6; ++g, o += 16) {
            const int x = 6 * g, h = 3 * g;
            put(o, b[h], y[x], c[h]);
            put(o + 4, y[x + 1], b[h + 1], y[x + 2]);
            put(o + 8, c[h + 1], y[x + 3], b[h + 2]);
            put(o + 12, y[x + 4], c[h + 2], y[x + 5]);
        }
        const int x = p.width / 6 * 6, h = x / 2, rest = p.width - x;
        if (rest >= 2) {
            put(o, b[h], y[x], c[h]);
            if (rest >= 4) {
                put(o + 4, y[x + 1], b[h + 1], y[x + 2]);
                put(o + 8, c[h + 1], y[x + 3], 0);
            } else {
                put(o + 4, y[x + 1], 0, 0);
            }
        }
    }
    return out;
}

// Pictures 0 .. frames - 1 as V210.
std::vector<std::vector<std::uint8_t>> V210Pictures(int width, int height, int frames)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (int k = 0; k < frames; ++k)
        out.push_back(ToV210(Picture(width, height, k)));
    return out;
}

// ---------------------------------------------------------------------------
// Load: threads that spin beside the work, all on the same few processors.

class BusyProcessors {
public:
    // Confines this thread (and the threads it starts from now on) to
    // `cpus` of the processors it may use, and starts `spinners` threads
    // spinning there. Which ones follows the process id, so that test
    // programs that run at once do not all crowd the same two.
    BusyProcessors(int cpus, int spinners) : mSpinnerCount(spinners)
    {
        sched_getaffinity(0, sizeof mOld, &mOld);
        std::vector<int> allowed;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &mOld))
                allowed.push_back(i);
        cpu_set_t set;
        CPU_ZERO(&set);
        const std::size_t first = static_cast<std::size_t>(getpid()) % std::max<std::size_t>(1, allowed.size());
        for (int k = 0; k < cpus && !allowed.empty(); ++k)
            CPU_SET(allowed[(first + static_cast<std::size_t>(k)) % allowed.size()], &set);
        sched_setaffinity(0, sizeof set, &set);
        Spin();
    }
    ~BusyProcessors()
    {
        Rest();
        sched_setaffinity(0, sizeof mOld, &mOld);
    }

    // Stops the spinners for its lifetime, while the caller checks what the
    // work gave; the caller stays on the same processors.
    class Pause {
    public:
        explicit Pause(BusyProcessors& busy) : mBusy(busy) { mBusy.Rest(); }
        ~Pause() { mBusy.Spin(); }

    private:
        BusyProcessors& mBusy;
    };

private:
    void Spin()
    {
        mStop = false;
        for (int i = 0; i < mSpinnerCount; ++i)
            mSpinners.emplace_back([this] {
                unsigned x = 1;
                while (!mStop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 1664525u + 1013904223u;
                mSink += x;
            });
    }
    void Rest()
    {
        mStop = true;
        for (std::thread& t : mSpinners)
            t.join();
        mSpinners.clear();
    }

    const int mSpinnerCount;
    cpu_set_t mOld;
    std::atomic<bool> mStop{false};
    std::atomic<unsigned> mSink{0};
    std::vector<std::thread> mSpinners;
};

// ---------------------------------------------------------------------------
// Decoding with libavcodec and the row comparison.

struct Decoded {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    std::vector<std::vector<std::uint16_t>> planes;  // 10-bit samples
    std::vector<int> widths, heights;
};

Decoded FromFrame(const AVFrame* f)
{
    Decoded d;
    d.width = f->width;
    d.height = f->height;
    d.format = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(d.format);
    for (int i = 0; i < 3; ++i) {
        const int w = i ? AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w) : f->width;
        const int h = i ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
        std::vector<std::uint16_t> plane(static_cast<std::size_t>(w) * h);
        for (int r = 0; r < h; ++r) {
            if (desc->comp[0].depth > 8)
                std::memcpy(&plane[static_cast<std::size_t>(r) * w], f->data[i] + r * f->linesize[i],
                            static_cast<std::size_t>(w) * 2);
            else
                for (int x = 0; x < w; ++x)
                    plane[static_cast<std::size_t>(r) * w + x] =
                        static_cast<std::uint16_t>(f->data[i][r * f->linesize[i] + x] << 2);
        }
        d.planes.push_back(std::move(plane));
        d.widths.push_back(w);
        d.heights.push_back(h);
    }
    return d;
}

// Every video frame of a file, decoded.
std::vector<Decoded> DecodeFile(const std::string& path)
{
    std::vector<Decoded> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        const AVCodecParameters* par = format->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (c && avcodec_parameters_to_context(c, par) >= 0 && (c->thread_count = 1) &&
            avcodec_open2(c, codec, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto drain = [&] {
                while (avcodec_receive_frame(c, frame) == 0) {
                    out.push_back(FromFrame(frame));
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && avcodec_send_packet(c, packet) >= 0)
                    drain();
                av_packet_unref(packet);
            }
            avcodec_send_packet(c, nullptr);
            drain();
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&c);
    }
    avformat_close_input(&format);
    return out;
}

// Coded frames, one packet each, decoded by libavcodec's decoder of `id`.
std::vector<Decoded> DecodePackets(AVCodecID id, const std::vector<std::vector<std::uint8_t>>& frames)
{
    std::vector<Decoded> out;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (c && avcodec_open2(c, codec, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        for (const std::vector<std::uint8_t>& coded : frames) {
            av_new_packet(packet, static_cast<int>(coded.size()));
            std::memcpy(packet->data, coded.data(), coded.size());
            if (avcodec_send_packet(c, packet) >= 0)
                while (avcodec_receive_frame(c, frame) == 0) {
                    out.push_back(FromFrame(frame));
                    av_frame_unref(frame);
                }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&c);
    return out;
}

// The rows of a decoded frame against the picture it came from, by row
// means (a writer may scale the width) and mean absolute differences. The
// first row that is off, or -1.
struct RowFault {
    int plane = -1, row = -1;
    double off = 0;
};

RowFault CompareRows(const Decoded& d, int frame, double tolerance)
{
    const Planes expected = Picture(d.width, d.height, frame);
    const bool subsampledRows = d.heights[1] < d.height;
    for (int i = 0; i < 3; ++i) {
        const int w = d.widths[i];
        for (int r = 0; r < d.heights[i]; ++r) {
            double want = 0;
            if (i == 0) {
                for (int x = 0; x < d.width; ++x)
                    want += expected.y[static_cast<std::size_t>(r) * d.width + x];
                want /= d.width;
            } else {
                // A coder may filter chroma vertically on its way to 4:2:0:
                // only the rows whose filter taps stay inside one step of
                // eight picture rows have a plain expected value.
                if (subsampledRows && (r % 4 == 0 || r % 4 == 3))
                    continue;
                auto row = [&](int k) { return i == 1 ? RowCb(k, frame) : RowCr(k, frame); };
                want = subsampledRows ? (row(2 * r) + row(2 * r + 1)) / 2 : row(r);
            }
            double sum = 0;
            const std::uint16_t* got = &d.planes[static_cast<std::size_t>(i)][static_cast<std::size_t>(r) * w];
            for (int x = 0; x < w; ++x)
                sum += got[x];
            const double off = std::abs(sum / w - want);
            if (off > tolerance)
                return RowFault{i, r, off};
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// The paths. Each runs `frames` pictures through its writer, encoder or
// converter on `workers` workers and checks every frame that comes out;
// the coded frames are kept for the byte comparison.

struct Outcome {
    std::string fault;                              // empty: every frame right
    std::vector<std::vector<std::uint8_t>> coded;   // coded frames in order (coders only)
};

std::string Describe(int frame, const RowFault& f)
{
    std::ostringstream text;
    text << "frame " << frame << " plane " << f.plane << " row " << f.row << " off by " << f.off;
    return text.str();
}

// Checks decoded frames against pictures 0 .. frames - 1.
std::string CheckDecoded(const std::vector<Decoded>& decoded, int frames, double tolerance)
{
    if (static_cast<int>(decoded.size()) != frames)
        return std::to_string(decoded.size()) + " frames decoded of " + std::to_string(frames);
    for (int k = 0; k < frames; ++k) {
        const RowFault f = CompareRows(decoded[static_cast<std::size_t>(k)], k, tolerance);
        if (f.row >= 0)
            return Describe(k, f);
    }
    return {};
}

// Error lines of the media library's log, without libavcodec's own chatter.
std::string LoggedErrors(QemLog::Capture& log)
{
    std::string text;
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("ffmpeg log") == std::string::npos)
            text += line + "\n";
    return text;
}

// An XAVC Intra clip through the writer: frames of `width` x `height` V210
// with sound and timecode, "parallel_video_encoders" = workers.
Outcome XavcClip(int pixel, int width, int height, const char* fps, int workers, int frames)
{
    Outcome o;
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.mxf");
    OmekFreeMxfWriterSettings& settings = GlobalOmekFreeMxfWriterSettings();
    const OmekFreeMxfWriterSettings saved = settings;
    settings.parallelVideoEncoders = workers;
    settings.threadsPerEncoder = 1;
    const std::vector<std::vector<std::uint8_t>> pictures = V210Pictures(width, height, frames);
    bool ok = false;
    {
        BusyProcessors busy(2, 2);
        std::unique_ptr<OmekFreeMxfWriterXAVC> w(new OmekFreeMxfWriterXAVC());
        const std::string options = "x=" + std::to_string(width) + ",y=" + std::to_string(height) + ",pixel=" +
                                    std::to_string(pixel) + ",fps=" + fps + ",fields=1,channels=2,bits=24,essence=3";
        ok = w->CreateSequence(path.c_str(), options.c_str());
        const int samples = static_cast<int>(48000 / std::atof(fps));
        std::vector<int> audio(static_cast<std::size_t>(samples) * 2, 0);
        for (int k = 0; k < frames && ok; ++k) {
            const std::vector<std::uint8_t>& v210 = pictures[static_cast<std::size_t>(k)];
            w->mTimeCode = 0x10000000 + k;
            ok = w->PutFrame(reinterpret_cast<const char*>(v210.data()), static_cast<int>(v210.size()), 0,
                             static_cast<int>(v210.size())) &&
                 w->SaveAudioFrames(0, samples, 2, 0, audio.data(), static_cast<int>(audio.size() * 4));
        }
        ok = w->EndWriting() && ok;
    }
    settings = saved;
    const std::string errors = LoggedErrors(log);
    if (!ok || !errors.empty())
        return Outcome{"the writer failed:\n" + errors, {}};
    o.fault = CheckDecoded(DecodeFile(path), frames, 40.0);
    // The coded frames as ffmpeg reads them from the file.
    for (unsigned hash : FfmpegVideoPackets(path))
        o.coded.push_back({static_cast<std::uint8_t>(hash), static_cast<std::uint8_t>(hash >> 8),
                           static_cast<std::uint8_t>(hash >> 16), static_cast<std::uint8_t>(hash >> 24)});
    return o;
}

struct XavcFrames : avstreamcodec::ParallelEncoderCallbackIf {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> frames;
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        std::lock_guard<std::mutex> guard(lock);
        frames.emplace_back(data, data + size);
    }
};

// An XAVC Intra class straight through the parallel encoder, with the
// settings the writer gives it (for the classes the writer has no
// descriptor for); the coded frames decoded by libavcodec.
Outcome XavcEncoder(int videoPreset, int width, int height, double fps, int workers, int frames)
{
    QemLog::Capture log;
    avstreamcodec::VideoEncoderParams params;
    params.codecKind = avstreamcodec::VIDEO_CODEC_H264;
    params.profile = 8;
    params.levelIndex = 17;
    params.speedPreset = 2;
    params.videoPreset = videoPreset;
    params.inputPixelKind = avstreamcodec::VIDEO_PIXEL_V210;
    params.fullRange = 1;
    params.width = width;
    params.height = height;
    params.gopSize = 1;
    params.maxBFrames = 0;
    params.frameRate = fps;
    XavcFrames out;
    const std::vector<std::vector<std::uint8_t>> pictures = V210Pictures(width, height, frames);
    bool ok;
    {
        BusyProcessors busy(2, 2);
        avstreamcodec::ParallelVideoEncoder encoder;
        const int bytes = avstreamcodec::V210LinePitch(width) * height;
        ok = encoder.Init(bytes, static_cast<std::uint8_t>(workers), 1, &params, &out, true);
        for (int k = 0; k < frames && ok; ++k) {
            const std::vector<std::uint8_t>& v210 = pictures[static_cast<std::size_t>(k)];
            ok = encoder.EncodeFrame(static_cast<int>(v210.size()), v210.data());
        }
        ok = encoder.Finish() && ok;
    }
    const std::string errors = LoggedErrors(log);
    if (!ok || !errors.empty())
        return Outcome{"the encoder failed:\n" + errors, {}};
    Outcome o;
    o.fault = CheckDecoded(DecodePackets(AV_CODEC_ID_H264, out.frames), frames, 40.0);
    o.coded = out.frames;
    return o;
}

struct AvcIntraFrames : avcintra::AVCIntraEncCallbackIf {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> frames;  // [0]: the parameter-set block
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        std::lock_guard<std::mutex> guard(lock);
        frames.emplace_back(data, data + size);
    }
};

// AVC-Intra 720p50 (class 50: format index 18, class 100: 8) from V210 on
// `workers` threads; the stream (block, frames) decoded by libavcodec.
Outcome AvcIntraStream(int formatIndex, int workers, int frames)
{
    const int width = 1280, height = 720;
    QemLog::Capture log;
    AvcIntraFrames out;
    const std::vector<std::vector<std::uint8_t>> pictures = V210Pictures(width, height, frames);
    bool ok = true;
    {
        BusyProcessors busy(2, 2);
        avcintra::AVCIntraEncoderIf* encoder = avcintra::AVCIntraEncoderIf::Open();
        if (!encoder || !encoder->Init(formatIndex, 0, 0, workers, &out, nullptr, true)) {
            if (encoder)
                encoder->Close();
            return Outcome{"no encoder:\n" + LoggedErrors(log), {}};
        }
        for (int k = 0; k < frames && ok; ++k) {
            const std::vector<std::uint8_t>& v210 = pictures[static_cast<std::size_t>(k)];
            ok = encoder->PutFrame(static_cast<int>(v210.size()), v210.data());
        }
        encoder->Close();
    }
    const std::string errors = LoggedErrors(log);
    if (!ok || !errors.empty() || out.frames.size() != static_cast<std::size_t>(frames) + 1)
        return Outcome{std::to_string(out.frames.size()) + " coded frames\n" + errors, {}};
    qemtest::TempDir dir;
    const std::string path = dir.File("stream.h264");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (const std::vector<std::uint8_t>& c : out.frames)
            std::fwrite(c.data(), 1, c.size(), f);
        std::fclose(f);
    }
    Outcome o;
    o.fault = CheckDecoded(DecodeFile(path), frames, 40.0);
    o.coded.assign(out.frames.begin() + 1, out.frames.end());
    return o;
}

struct DnxFrames : DNxHDEncCallbackIf {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> frames;
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        std::lock_guard<std::mutex> guard(lock);
        frames.emplace_back(data, data + size);
    }
};

// 8-bit Cb Y Cr Y pairs of a picture (the 10-bit samples' top 8 bits).
std::vector<std::uint8_t> ToUyvy(const Planes& p)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(p.width) * p.height * 2);
    for (int r = 0; r < p.height; ++r)
        for (int x = 0; x < p.width; x += 2) {
            std::uint8_t* o = &out[(static_cast<std::size_t>(r) * p.width + x) * 2];
            const std::size_t c = static_cast<std::size_t>(r) * (p.width / 2) + x / 2;
            o[0] = static_cast<std::uint8_t>(p.cb[c] >> 2);
            o[1] = static_cast<std::uint8_t>(p.y[static_cast<std::size_t>(r) * p.width + x] >> 2);
            o[2] = static_cast<std::uint8_t>(p.cr[c] >> 2);
            o[3] = static_cast<std::uint8_t>(p.y[static_cast<std::size_t>(r) * p.width + x + 1] >> 2);
        }
    return out;
}

// DNxHD 720p: pixel type 99 (10-bit, V210 in) or 101 (8-bit, UYVY in).
Outcome DnxhdFrames(int pixelType, int workers, int frames)
{
    const int width = 1280, height = 720;
    const bool tenBit = pixelType == 99;
    const int frameBytes = tenBit ? avstreamcodec::V210LinePitch(width) * height : width * height * 2;
    QemLog::Capture log;
    DnxFrames out;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int k = 0; k < frames; ++k) {
        const Planes p = Picture(width, height, k);
        pictures.push_back(tenBit ? ToV210(p) : ToUyvy(p));
    }
    bool ok;
    {
        BusyProcessors busy(2, 2);
        ParallelDnxhdEnc encoder;
        ok = encoder.Init(width, height, frameBytes, workers, pixelType, &out);
        for (int k = 0; k < frames && ok; ++k) {
            const std::vector<std::uint8_t>& picture = pictures[static_cast<std::size_t>(k)];
            ok = encoder.PutFrame(picture.data(), static_cast<int>(picture.size()));
        }
        ok = encoder.Finish() && ok;
    }
    const std::string errors = LoggedErrors(log);
    if (!ok || !errors.empty())
        return Outcome{"the encoder failed:\n" + errors, {}};
    Outcome o;
    o.fault = CheckDecoded(DecodePackets(AV_CODEC_ID_DNXHD, out.frames), frames, 40.0);
    o.coded = out.frames;
    return o;
}

// The V210 line loops: every picture unpacked and packed again, exactly.
Outcome V210Lines(int, int frames)
{
    const int width = 1280, height = 720;  // a line ends in two pixels of a group
    for (int k = 0; k < frames; ++k) {
        const Planes p = Picture(width, height, k);
        const std::vector<std::uint8_t> v210 = ToV210(p);
        Planes back = p;
        std::fill(back.y.begin(), back.y.end(), 0);
        std::fill(back.cb.begin(), back.cb.end(), 0);
        std::fill(back.cr.begin(), back.cr.end(), 0);
        std::uint8_t* planes[3] = {reinterpret_cast<std::uint8_t*>(back.y.data()),
                                   reinterpret_cast<std::uint8_t*>(back.cb.data()),
                                   reinterpret_cast<std::uint8_t*>(back.cr.data())};
        const int strides[3] = {2 * width, width, width};
        {
            BusyProcessors busy(2, 2);
            avstreamcodec::UnpackV210ToYuv422p10(width, height, v210.data(), planes, strides);
        }
        auto same = [&](const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, int r, int n) {
            return std::equal(&a[static_cast<std::size_t>(r) * n], &a[static_cast<std::size_t>(r + 1) * n],
                              &b[static_cast<std::size_t>(r) * n]);
        };
        for (int r = 0; r < height; ++r)
            if (!same(p.y, back.y, r, width) || !same(p.cb, back.cb, r, width / 2) ||
                !same(p.cr, back.cr, r, width / 2))
                return Outcome{"unpacked frame " + std::to_string(k) + " row " + std::to_string(r), {}};
        std::vector<std::uint8_t> packed(v210.size(), 0);
        const std::uint8_t* const sources[3] = {planes[0], planes[1], planes[2]};
        {
            BusyProcessors busy(2, 2);
            avstreamcodec::PackV210(width, height, sources, strides, packed.data());
        }
        const int pitch = avstreamcodec::V210LinePitch(width);
        for (int r = 0; r < height; ++r)
            if (!std::equal(&v210[static_cast<std::size_t>(r) * pitch], &v210[static_cast<std::size_t>(r + 1) * pitch],
                            &packed[static_cast<std::size_t>(r) * pitch]))
                return Outcome{"packed frame " + std::to_string(k) + " row " + std::to_string(r), {}};
    }
    return {};
}

// The preview converter's row bands on `workers` threads against the
// calling thread alone, row by row.
Outcome PreviewBands(int workers, int frames)
{
    const int width = 1920, height = 1080;
    const QemCore::Csc::Coeffs* coeffs = QemCore::Csc::GetCoeffs(709, 2, 0);
    if (!coeffs)
        return Outcome{"no BT.709 coefficients", {}};
    for (int k = 0; k < frames; ++k) {
        const std::vector<std::uint8_t> uyvy = ToUyvy(Picture(width, height, k));
        std::vector<std::uint8_t> alone(static_cast<std::size_t>(width) * height * 4, 0);
        std::vector<std::uint8_t> banded(alone.size(), 0xCD);
        QemCore::Csc::PreviewRows(uyvy.data(), width * 2, alone.data(), width * 4, width, height, false, *coeffs, 1);
        {
            BusyProcessors busy(2, 2);
            QemCore::Csc::PreviewRows(uyvy.data(), width * 2, banded.data(), width * 4, width, height, false,
                                      *coeffs, workers);
        }
        for (int r = 0; r < height; ++r)
            if (!std::equal(&alone[static_cast<std::size_t>(r) * width * 4],
                            &alone[static_cast<std::size_t>(r + 1) * width * 4],
                            &banded[static_cast<std::size_t>(r) * width * 4]))
                return Outcome{"frame " + std::to_string(k) + " row " + std::to_string(r), {}};
    }
    return {};
}

// Four moving 1920 x 1080 frames coded as DNxHR 4:4:4 by ffmpeg, and
// ffmpeg's own decode of them (10-bit G, B, R planes); made once.
struct Dnx444Fixture {
    std::vector<std::string> frames, decoded;
};

const Dnx444Fixture& Dnx444Frames()
{
    static const Dnx444Fixture fixture = [] {
        Dnx444Fixture f;
        qemtest::TempDir dir;
        const std::string coded = dir.File("f.dnx"), planes = dir.File("f.gbrp");
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.16 -c:v dnxhd "
                                 "-profile:v dnxhr_444 -pix_fmt yuv444p10le -f rawvideo '" + coded + "'";
        const std::string decode = "ffmpeg -v error -y -f dnxhd -i '" + coded + "' -f rawvideo -pix_fmt gbrp10le '" +
                                   planes + "'";
        if (std::system(make.c_str()) != 0 || std::system(decode.c_str()) != 0)
            return f;
        const std::string all = qemtest::ReadFile(coded), reference = qemtest::ReadFile(planes);
        const std::size_t frame = all.size() / 4, picture = std::size_t(1920) * 1080 * 6;
        if (all.size() % 4 != 0 || reference.size() != 4 * picture)
            return f;
        for (std::size_t k = 0; k < 4; ++k) {
            f.frames.push_back(all.substr(k * frame, frame));
            f.decoded.push_back(reference.substr(k * picture, picture));
        }
        return f;
    }();
    return fixture;
}

// The DNx 4:4:4 decoder's row bands on `workers` threads: every row of
// every frame holds ffmpeg's samples as 16-bit A R G B, (v << 6) | (v >> 4).
Outcome Dnx444Bands(int workers, int frames)
{
    const Dnx444Fixture& f = Dnx444Frames();
    if (f.frames.size() != 4)
        return Outcome{"ffmpeg made no DNxHR 4:4:4 frames", {}};
    const int w = 1920, h = 1080, pitch = 8 * w;
    if (InitializeAvidOptimizedDNxHDCodec() != DNXHD_OK)
        return Outcome{"no DNxHD codec library", {}};
    std::string fault;
    BusyProcessors busy(2, 2);
    AvidHDCodecSDK* codec = CreateAvidOptimizedDNxHDCodec();
    std::int32_t record[kDnxhdDataTypeCount] = {2, 4, 4, 1, 64, 16, 1, 64, 1, 1, 1, 16, 1};
    if (!codec || codec->SetCompressionID(1256) != DNXHD_OK || codec->SetInputOutputDataTypes(record, 2) != DNXHD_OK ||
        codec->SetNumThreadsForDecode(workers) != DNXHD_OK || codec->SetRowBytesForDecode(pitch) != DNXHD_OK)
        fault = "the decoder could not be set up";
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * h);
    for (int k = 0; k < frames && fault.empty(); ++k) {
        const std::string& frame = f.frames[static_cast<std::size_t>(k % 4)];
        const std::string& reference = f.decoded[static_cast<std::size_t>(k % 4)];
        std::fill(out.begin(), out.end(), 0xA5);
        if (codec->DecodeFrame(frame.data(), out.data(), static_cast<int>(frame.size()), pitch * h) != DNXHD_OK) {
            fault = "frame " + std::to_string(k) + " not decoded";
            break;
        }
        const BusyProcessors::Pause check(busy);
        auto sample = [&](int plane, std::size_t pixel) {
            const std::size_t at = (std::size_t(plane) * w * h + pixel) * 2;
            const unsigned v = unsigned(std::uint8_t(reference[at])) | unsigned(std::uint8_t(reference[at + 1])) << 8;
            return ((v << 6) | (v >> 4)) & 0xFFFF;
        };
        for (int y = 0; y < h && fault.empty(); ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const unsigned want[4] = {0xFFFF, sample(2, i), sample(0, i), sample(1, i)};
                const std::uint8_t* p = &out[std::size_t(y) * pitch + 8 * x];
                if (p[0] != 0xFF || p[1] != 0xFF || unsigned(p[2] | p[3] << 8) != want[1] ||
                    unsigned(p[4] | p[5] << 8) != want[2] || unsigned(p[6] | p[7] << 8) != want[3]) {
                    fault = "frame " + std::to_string(k) + " row " + std::to_string(y);
                    break;
                }
            }
    }
    if (codec)
        DeleteAvidOptimizedDNxHDCodec(codec);
    FinalAvidOptimizedDNxHDCleanUp();
    return Outcome{fault, {}};
}

// A 12-bit raw mosaic (one sample a pixel, rows packed) whose rows each
// carry their row and frame number: 7 levels a row, 613 a frame, wrapped,
// with a ramp of 16 levels along the row.
int RawSample(int row, int x, int frame) { return 200 + (row * 7 + frame * 613) % 3600 + x % 16; }

struct RawFilterFrame {
    std::vector<unsigned short> source, want;
};

const int kRawWidth = 1918, kRawHeight = 1080, kRawShift = 4;  // 1918: columns right of the last group of four
const float kRawKernel[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};

// Frame k's mosaic and its filtered picture, made once per frame number.
const RawFilterFrame& RawFilterFixture(int k)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<RawFilterFrame>> made;
    std::lock_guard<std::mutex> guard(lock);
    if (made.size() <= static_cast<std::size_t>(k))
        made.resize(static_cast<std::size_t>(k) + 1);
    std::unique_ptr<RawFilterFrame>& f = made[static_cast<std::size_t>(k)];
    if (f)
        return *f;
    f.reset(new RawFilterFrame);
    const int w = kRawWidth, h = kRawHeight;
    const int end = std::min(w - (w - 1) % 4, w - 1);
    f->source.resize(static_cast<std::size_t>(w) * h);
    f->want.resize(f->source.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f->source[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned short>(RawSample(y, x, k));
    auto level = [&](int y, int x) {
        return std::min<int>(f->source[static_cast<std::size_t>(y) * w + x], 4095) << kRawShift;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = level(y, x);
            if (y > 0 && y < h - 1 && x > 0 && x < end) {
                v = 0;
                for (int r = -1; r <= 1; ++r)
                    for (int c = -1; c <= 1; ++c)
                        v += static_cast<int>(kRawKernel[3 * (r + 1) + c + 1]) * level(y + r, x + c);
                v = std::max(0, std::min(65535, v));
            }
            f->want[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned short>(v);
        }
    return *f;
}

// The raw 3 x 3 filter's row bands on `workers` threads, over the whole
// picture and over two row ranges of it, against the filter computed here
// from its definition: each sample limited to 4095 and shifted left by 4;
// rows 0 and h - 1, column 0 and the columns right of the last whole group
// of four keep the point value; every other pixel gets the kernel's sum,
// limited to 0 .. 65535. Integer weights and a gain of 1 leave no rounding
// for the two forms of the filter to differ in.
Outcome RawFilterBands(int workers, int frames)
{
    const int w = kRawWidth, h = kRawHeight;
    std::vector<unsigned short> whole(static_cast<std::size_t>(w) * h), ranges(whole.size());
    const int size = static_cast<int>(whole.size() * 2);
    for (int k = 0; k < frames; ++k) {
        const RawFilterFrame& f = RawFilterFixture(k);
        std::fill(whole.begin(), whole.end(), 0xA5A5);
        std::fill(ranges.begin(), ranges.end(), 0xA5A5);
        using namespace QemCore::Dve;
        const unsigned short* in = f.source.data();
        bool filtered;
        {
            BusyProcessors busy(2, 2);
            filtered =
                FilterRaw3x3(whole.data(), in, size, w, h, 2 * w, kRawShift, kRawKernel, workers, 1.0f) &&
                FilterRaw3x3Rows(ranges.data(), in, size, w, h, 2 * w, kRawShift, kRawKernel, workers, 1.0f, 0, 357) &&
                FilterRaw3x3Rows(ranges.data(), in, size, w, h, 2 * w, kRawShift, kRawKernel, workers, 1.0f, 357, h);
        }
        if (!filtered)
            return Outcome{"frame " + std::to_string(k) + " not filtered", {}};
        for (int y = 0; y < h; ++y) {
            const auto row = [&](const std::vector<unsigned short>& v) { return v.begin() + std::ptrdiff_t(y) * w; };
            if (!std::equal(row(f.want), row(f.want) + w, row(whole)))
                return Outcome{"frame " + std::to_string(k) + " row " + std::to_string(y), {}};
            if (!std::equal(row(f.want), row(f.want) + w, row(ranges)))
                return Outcome{"row ranges: frame " + std::to_string(k) + " row " + std::to_string(y), {}};
        }
    }
    return {};
}

// A Cine header (file header, bitmap information header, setup, a one-entry
// image offset table, the image's annotation) for one w x h picture of
// packed 10-bit raw samples, and room for the picture; all fields
// little-endian.
std::vector<char> PackedCine(int w, int h)
{
    const int setup = 10128, stored = w * h * 5 / 4;
    const std::size_t table = 84 + setup, image = table + 8 + 8;
    std::vector<char> b(image + static_cast<std::size_t>(stored), 0);
    auto put = [&](std::size_t at, std::int64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    const float one = 1;
    std::uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    put(0, 0x4943, 2), put(2, 44, 2), put(4, 2, 2), put(6, 1, 2);  // "CI", header size, raw, version
    put(12, 1, 4), put(20, 1, 4), put(24, 44, 4), put(28, 84, 4), put(32, std::int64_t(table), 4);
    put(44, 40, 4), put(48, w, 4), put(52, h, 4), put(56, 1, 2), put(58, 16, 2);
    put(60, 256, 4), put(64, stored, 4), put(80, 1024, 4);  // packed 10-bit
    const std::size_t s = 84;
    put(s + 140, 0x5453, 2), put(s + 142, setup, 2), put(s + 768, 1000, 4), put(s + 792, 130, 4);
    put(s + 800, 650, 4), put(s + 808, 3, 4), put(s + 852, oneBits, 4), put(s + 856, oneBits, 4);
    put(s + 888, oneBits, 4), put(s + 892, oneBits, 4), put(s + 896, 12, 4), put(s + 5736, 4095, 4);
    put(table, std::int64_t(table + 8), 4);
    put(table + 8, 8, 4), put(table + 12, stored, 4);
    return b;
}

// The Cine reader's 10-bit unpack bands on `workers` threads: pictures of
// 10-bit codes packed four in five bytes, most significant bit first, each
// row carrying its row and frame number, come out as the 12-bit values of
// the codes, row by row.
Outcome CineUnpackBands(int workers, int frames)
{
    const int w = 1920, h = 1080;
    std::vector<char> file = PackedCine(w, h);
    OmekCine cine;
    if (!cine.AnalyzeHeader(file.data(), 0, static_cast<int>(file.size()), nullptr))
        return Outcome{"the Cine header was refused", {}};
    auto code = [](int y, int x, int k) { return (y * 7 + k * 389 + x % 4 * 3) & 1023; };
    // Frame k's packed codes, made once per frame number.
    static std::mutex lock;
    static std::vector<std::vector<char>> packedFrames;
    std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * h);
    for (int k = 0; k < frames; ++k) {
        std::unique_lock<std::mutex> guard(lock);
        if (packedFrames.size() <= static_cast<std::size_t>(k))
            packedFrames.resize(static_cast<std::size_t>(k) + 1);
        std::vector<char>& packed = packedFrames[static_cast<std::size_t>(k)];
        if (packed.empty()) {
            packed.assign(static_cast<std::size_t>(w) * h * 5 / 4, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int bit = 0; bit < 10; ++bit)
                        if (code(y, x, k) >> (9 - bit) & 1) {
                            const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 10 + bit;
                            packed[at / 8] = static_cast<char>(packed[at / 8] | 0x80 >> (at % 8));
                        }
        }
        guard.unlock();
        std::fill(out.begin(), out.end(), 0xA5A5);
        bool unpacked;
        {
            BusyProcessors busy(2, 2);
            unpacked = cine.Unpack(out.data(), packed.data(), static_cast<int>(packed.size()), workers);
        }
        if (!unpacked)
            return Outcome{"frame " + std::to_string(k) + " not unpacked", {}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (out[static_cast<std::size_t>(y) * w + x] != OmekCine::Linearize10(code(y, x, k)))
                    return Outcome{"frame " + std::to_string(k) + " row " + std::to_string(y), {}};
    }
    return {};
}

// Whether two writes of one input give the same coded bytes.
enum class Bytes {
    None,             // a converter: its output is compared with its input itself
    SameWorkerCount,  // at the same worker count (the coder's rate control learns from the frames before)
    AnyWorkerCount,   // at any worker count
};

struct Path {
    const char* name;
    std::function<Outcome(int workers, int frames)> run;
    int framesPerWorker;  // frames = max(4, framesPerWorker x workers): each worker codes several
    int rounds;
    Bytes bytes;
};

const Path kPaths[] = {
    {"XavcIntra50", [](int w, int n) { return XavcClip(191, 1920, 1080, "25", w, n); }, 2, 2, Bytes::SameWorkerCount},
    {"XavcIntra100", [](int w, int n) { return XavcClip(192, 1280, 720, "50", w, n); }, 2, 3, Bytes::SameWorkerCount},
    {"XavcIntra100Hd", [](int w, int n) { return XavcClip(192, 1920, 1080, "25", w, n); }, 2, 2, Bytes::SameWorkerCount},
    {"XavcIntra200", [](int w, int n) { return XavcEncoder(13, 1920, 1080, 25.0, w, n); }, 2, 2, Bytes::SameWorkerCount},
    {"AvcIntra50", [](int w, int n) { return AvcIntraStream(18, w, n); }, 2, 3, Bytes::SameWorkerCount},
    {"AvcIntra100", [](int w, int n) { return AvcIntraStream(8, w, n); }, 2, 3, Bytes::SameWorkerCount},
    {"Dnxhd8Bit", [](int w, int n) { return DnxhdFrames(101, w, n); }, 2, 4, Bytes::AnyWorkerCount},
    {"Dnxhd10Bit", [](int w, int n) { return DnxhdFrames(99, w, n); }, 2, 4, Bytes::AnyWorkerCount},
    {"V210LineLoops", V210Lines, 1, 5, Bytes::None},
    {"PreviewRowBands", PreviewBands, 1, 10, Bytes::None},
    {"Dnx444DecodeBands", Dnx444Bands, 1, 5, Bytes::None},
    {"RawFilterRowBands", RawFilterBands, 1, 10, Bytes::None},
    {"CineUnpackBands", CineUnpackBands, 1, 10, Bytes::None},
};

// Under ThreadSanitizer, which makes our own per-pixel loops many times
// slower, the same paths run at two worker counts, one round each, and the
// byte comparison on fewer frames.
#if defined(__SANITIZE_THREAD__)
constexpr int kRoundDivisor = 100;
const std::vector<int> kWorkerCounts = {2, 4};
constexpr int kCompared = 4;
#else
constexpr int kRoundDivisor = 1;
const std::vector<int> kWorkerCounts = {1, 2, 4, 8};
constexpr int kCompared = 8;
#endif

// How many times the processor time of a plain build this program's work
// takes under a sanitizer: the loops of our own code are instrumented, the
// codec libraries' are not.
#if defined(__SANITIZE_THREAD__)
constexpr double kSanitizerCost = 15;
#elif defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerCost = 4;
#else
constexpr double kSanitizerCost = 1;
#endif

// The processor time a run of a path may take, spinners included: every
// run took a thirtieth of it or less, in the plain build and under either
// sanitizer.
double RunBoundSeconds(int frames) { return (20.0 + 3.0 * frames) * kSanitizerCost; }

// This process's processor time so far, in seconds: all its threads'.
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Watches one run of a path: when the run has not returned before this
// process has spent `seconds` of processor time since the watch began, it
// says which run it was and ends the program (a run whose bands never finish
// cannot be returned from). The bound is processor time, not wall time: on a
// loaded machine the work, the spinners beside it and so the whole process
// get less of the processors alike, and a run is given the time the work
// needs; bands that never finish leave the spinners running, whose time
// reaches the bound.
class RunBound {
public:
    RunBound(std::string what, double seconds) : mWhat(std::move(what)), mSeconds(seconds)
    {
        const double start = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        mWatch = std::thread([this, start, wallStart] {
            std::unique_lock<std::mutex> lock(mLock);
            while (!mDone.wait_for(lock, std::chrono::milliseconds(200), [this] { return mReturned; })) {
                const double used = ProcessCpuSeconds() - start;
                if (used > mSeconds) {
                    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
                    std::fprintf(stderr, "%s: not finished after %.1f s of processor time (bound %.1f s), %.1f s of "
                                 "wall time\n", mWhat.c_str(), used, mSeconds, wall.count());
                    std::fflush(stderr);
                    std::abort();
                }
            }
        });
    }
    ~RunBound()
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mReturned = true;
        }
        mDone.notify_all();
        mWatch.join();
    }
    RunBound(const RunBound&) = delete;
    RunBound& operator=(const RunBound&) = delete;

private:
    const std::string mWhat;
    const double mSeconds;
    std::mutex mLock;
    std::condition_variable mDone;
    bool mReturned = false;
    std::thread mWatch;
};

// A run of path `p` at `workers` workers under its bound.
Outcome BoundRun(const Path& p, int workers, int frames, const std::string& what)
{
    const RunBound bound(what, RunBoundSeconds(frames));
    return p.run(workers, frames);
}

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

int FramesFor(const Path& p, int workers) { return std::max(4, p.framesPerWorker * workers); }

std::vector<Path> Coders()
{
    std::vector<Path> coders;
    for (const Path& p : kPaths)
        if (p.bytes != Bytes::None)
            coders.push_back(p);
    return coders;
}

class ParallelWork : public FreeMxfClipTest, public ::testing::WithParamInterface<Path> {
protected:
    ParallelWork() { OmekFormatRegistry::Register(OmekFreeMxfWriterXavcFormat()); }
    ~ParallelWork() override { OmekFormatRegistry::Unregister(OmekFreeMxfWriterXavcFormat()); }
};
using ParallelCoding = ParallelWork;

}  // namespace

// Every frame out of the path is the picture that went in, at 1, 2, 4 and 8
// workers, round after round, with two threads spinning on the two
// processors the work is confined to; every run finishes within its bound of
// processor time.
TEST_P(ParallelWork, EveryFrameIsItsInputUnderLoad)
{
    const Path& p = GetParam();
    for (int workers : kWorkerCounts) {
        for (int round = 0; round < std::max(1, p.rounds / kRoundDivisor); ++round) {
            const std::string what =
                std::string(p.name) + ": " + std::to_string(workers) + " workers, round " + std::to_string(round);
            SCOPED_TRACE(what);
            const Outcome o = BoundRun(p, workers, FramesFor(p, workers), what);
            ASSERT_EQ(o.fault, "");
        }
    }
}

// Two writes of one input, each beside the spinning threads, give the same
// coded frames, byte for byte: at the same worker count always, at another
// one where the coder's state depends on nothing but the frame.
TEST_P(ParallelCoding, TwoWritesOfOneInputGiveTheSameBytes)
{
    const Path& p = GetParam();
    const int frames = kCompared;
    const Outcome first = BoundRun(p, 4, frames, std::string(p.name) + ": first write");
    const Outcome second = BoundRun(p, 4, frames, std::string(p.name) + ": second write");
    ASSERT_EQ(first.fault, "");
    ASSERT_EQ(second.fault, "");
    ASSERT_EQ(first.coded.size(), static_cast<std::size_t>(frames));
    ASSERT_EQ(second.coded.size(), first.coded.size());
    for (int k = 0; k < frames; ++k)
        EXPECT_TRUE(first.coded[static_cast<std::size_t>(k)] == second.coded[static_cast<std::size_t>(k)])
            << "frame " << k << " differs";
    if (p.bytes == Bytes::AnyWorkerCount) {
        const Outcome alone = BoundRun(p, 1, frames, std::string(p.name) + ": one worker");
        ASSERT_EQ(alone.fault, "");
        EXPECT_TRUE(alone.coded == first.coded) << "one worker and four differ";
    }
}

// The bound of a run counts the processor time the process spends, not
// the time that passes: a run that waits longer than its bound returns,
// one whose threads keep spinning past it ends the program, saying which
// run it was.
TEST(RunBoundTest, CountsProcessorTimeNotWallTime)
{
    {
        const RunBound bound("waiting run", 0.2);
        std::mutex lock;
        std::condition_variable never;
        std::unique_lock<std::mutex> held(lock);
        never.wait_for(held, std::chrono::milliseconds(600), [] { return false; });
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const RunBound bound("spinning run", 0.3);
            BusyProcessors busy(2, 2);
            std::mutex lock;
            std::condition_variable never;
            std::unique_lock<std::mutex> held(lock);
            never.wait(held, [] { return false; });
        },
        "spinning run: not finished after [0-9.]+ s of processor time \\(bound 0.3 s\\)");
}

auto PathName = [](const ::testing::TestParamInfo<Path>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Paths, ParallelWork, ::testing::ValuesIn(kPaths), PathName);
INSTANTIATE_TEST_SUITE_P(Coders, ParallelCoding, ::testing::ValuesIn(Coders()), PathName);
