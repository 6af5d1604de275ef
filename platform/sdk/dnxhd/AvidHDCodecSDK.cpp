// The DNxHD codec library layer over libavcodec's VC-3 encoder and decoder.
#include "platform/sdk/dnxhd/AvidHDCodecSDK.h"

#include "platform/ffscale/PlanarRows.h"
#include "platform/ffscale/SliceBands.h"
#include "platform/qemlog/OmekLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Coded facts of the compression ids: the coded raster, interlaced coding,
// 10-bit samples, the bit rate that makes libavcodec pick the id, the coded
// frame size of VC-3, and 4:4:4 coding (decoded only: libavcodec has no
// encoder for it; the uncompressed side is 16-bit A R G B).
struct CidFacts {
    int id;
    int width, height;
    bool interlaced;
    bool tenBit;
    // Open multiplies this by 1000000 for the encoder's bit rate. It has to agree with
    // libavcodec's own table, or the encoder picks another id or refuses to open.
    int megabits;
    // What GetCompressedBufferSize reports, and the smallest output buffer EncodeFrame accepts.
    int frameSize;
    bool supported;
    bool fourFourFour = false;
};

// FactsOf hands out pointers into this table, so Impl can keep one for its lifetime and
// SetCompressionID can compare ids by address. The last row is the one that sets fourFourFour.
const CidFacts kCids[] = {
    {1235, 1920, 1080, false, true, 185, 917504, true},
    {1237, 1920, 1080, false, false, 145, 606208, true},
    {1238, 1920, 1080, false, false, 220, 917504, true},
    {1241, 1920, 1080, true, true, 220, 917504, true},
    {1242, 1920, 1080, true, false, 145, 606208, true},
    {1243, 1920, 1080, true, false, 220, 917504, true},
    {1244, 1440, 1080, true, false, 145, 606208, true},
    {1250, 1280, 720, false, true, 220, 458752, true},
    {1251, 1280, 720, false, false, 220, 458752, true},
    {1252, 1280, 720, false, false, 120, 303104, true},
    {1253, 1920, 1080, false, false, 36, 188416, true},
    {1256, 1920, 1080, false, true, 440, 1835008, true, true},
};

const CidFacts* FactsOf(int id)
{
    for (const CidFacts& c : kCids)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Guards gStarted and gStartCount. Codec objects have no lock of their own, so one object's calls
// must not overlap.
std::mutex gLibraryLock;
bool gStarted = false;
// Counts successful initialisations; the clean-up does not lower it.
int gStartCount = 0;

void LogAv(const char* text, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    GlobalOmekLog.Logf(OmekLogTrace, code, "DNxHDCodec: %s failed: %s", text, reason);
}

// Declared ahead for Impl::DeliverFourFourFour; the definition comes after Impl.
int AllocFrame(AVFrame* f, int width, int height, AVPixelFormat format);

// Helper threads that share a job of numbered bands with the calling
// thread: Run returns once every band is done. The threads wait between
// jobs and end with the object.
class BandWorkers {
public:
    // With 0 helpers no thread is started, and Run does the whole job on the calling thread.
    explicit BandWorkers(int helpers)
    {
        for (int i = 0; i < helpers; ++i)
            mThreads.emplace_back([this] { Serve(); });
    }
    ~BandWorkers()
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Set under the lock, so a helper that has just tested its wait condition cannot miss
            // the wake-up and sleep on while the join waits for it.
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads)
            t.join();
    }
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int Helpers() const { return static_cast<int>(mThreads.size()); }

    // Takes one job at a time, so two threads must not call Run on the same object together. The
    // job runs on several threads at once and must keep its bands independent.
    void Run(int bands, const std::function<void(int)>& job)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            // A pointer to the caller's function, not a copy. It stays valid because Run does not
            // return while a helper is inside the job.
            mJob = &job;
            mBands = bands;
            mNext.store(0);
            mDone = 0;
            // The new number marks a new job. A helper that has finished its share sees the same
            // number and sleeps, although mJob is still set.
            ++mGeneration;
        }
        mWake.notify_all();
        // The caller takes bands too, so the job completes even if the helpers wake late or there
        // are none.
        const int did = Work(job, bands);
        std::unique_lock<std::mutex> lock(mLock);
        mDone += did;
        // No helper is inside the job once Run returns: the next job's
        // bands are never taken for this one.
        mFinished.wait(lock, [this] { return mDone == mBands && mActive == 0; });
        // A helper that wakes after the job is over finds no job and goes back to waiting, instead
        // of calling a function that no longer exists.
        mJob = nullptr;
    }

private:
    // Takes bands until none is left; the number this thread did.
    int Work(const std::function<void(int)>& job, int bands)
    {
        int did = 0;
        // The atomic increment gives each band number to one thread. With 3 bands and two threads,
        // 0, 1 and 2 are shared out, and the numbers 3 and 4 end the two loops.
        for (int b = mNext.fetch_add(1); b < bands; b = mNext.fetch_add(1)) {
            job(b);
            ++did;
        }
        return did;
    }
    void Serve()
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            // Wakes for a stop or for a job this helper has not served. Testing the generation
            // also covers a notification that came while the helper was still busy.
            mWake.wait(lock, [&] { return mStop || (mGeneration != seen && mJob); });
            if (mStop)
                return;
            seen = mGeneration;
            const std::function<void(int)>* job = mJob;
            const int bands = mBands;
            // Counted before the lock is released, so Run cannot see the job as finished while
            // this helper is about to enter it.
            ++mActive;
            lock.unlock();
            const int did = Work(*job, bands);
            lock.lock();
            --mActive;
            mDone += did;
            // Checked after this helper's own bands are added, so whichever helper completes the
            // total wakes Run. If the caller finishes last, its wait condition already holds and
            // no signal is needed.
            if (mDone == mBands && mActive == 0)
                mFinished.notify_all();
        }
    }

    // The threads start in the constructor body, when the lock, conditions and counters declared
    // below have already been built.
    std::vector<std::thread> mThreads;
    std::mutex mLock;
    std::condition_variable mWake, mFinished;
    const std::function<void(int)>* mJob = nullptr;
    int mBands = 0;
    int mDone = 0;
    int mActive = 0;  // helpers inside the current job
    // Atomic because bands are taken outside the lock; the other counters change under mLock.
    std::atomic<int> mNext{0};
    std::uint64_t mGeneration = 0;
    bool mStop = false;
};

// One line of 10-bit G, B, R samples as 16-bit A R G B little-endian
// pixels, opaque; each sample v widened to (v << 6) | (v >> 4).
void PackFourFourFourLine(const std::uint16_t* g, const std::uint16_t* b, const std::uint16_t* r, std::uint8_t* out,
                          int width)
{
    // Shared by the vector loop and the plain loop after it, which picks up where the first one
    // stopped. A width of 20 gives two steps of 8 and then 4 single pixels; without SSE2 the plain
    // loop does the whole line.
    int x = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi16(-1);
    auto widen = [](const std::uint16_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Repeating the top bits makes full scale reach full scale: 1023 becomes 65472 | 63 =
        // 65535, where the shift alone would stop at 65472. A sample of 512 becomes 32768 | 32 =
        // 32800.
        return _mm_or_si128(_mm_slli_epi16(v, 6), _mm_srli_epi16(v, 4));
    };
    // The pixels (8 bytes each, far more than the caches hold in a frame)
    // go straight to memory when the line is 16-byte aligned; the caller
    // fences the streamed stores.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 15) == 0;
    // Eight pixels are 64 bytes, so a line that starts aligned stays aligned at each step, and one
    // test before the loop is enough.
    for (; x + 8 <= width; x += 8) {
        const __m128i R = widen(r + x), G = widen(g + x), B = widen(b + x);
        // A R | G B pairs, then the pairs joined into A R G B pixels.
        const __m128i arLow = _mm_unpacklo_epi16(opaque, R), arHigh = _mm_unpackhi_epi16(opaque, R);
        const __m128i gbLow = _mm_unpacklo_epi16(G, B), gbHigh = _mm_unpackhi_epi16(G, B);
        // After the joins p0 holds pixels 0 and 1, p1 pixels 2 and 3, p2 pixels 4 and 5, and p3
        // pixels 6 and 7, so storing them in sequence keeps the picture order.
        const __m128i p0 = _mm_unpacklo_epi32(arLow, gbLow), p1 = _mm_unpackhi_epi32(arLow, gbLow);
        const __m128i p2 = _mm_unpacklo_epi32(arHigh, gbHigh), p3 = _mm_unpackhi_epi32(arHigh, gbHigh);
        __m128i* o = reinterpret_cast<__m128i*>(out + 8 * x);
        if (aligned) {
            _mm_stream_si128(o, p0);
            _mm_stream_si128(o + 1, p1);
            _mm_stream_si128(o + 2, p2);
            _mm_stream_si128(o + 3, p3);
        } else {
            _mm_storeu_si128(o, p0);
            _mm_storeu_si128(o + 1, p1);
            _mm_storeu_si128(o + 2, p2);
            _mm_storeu_si128(o + 3, p3);
        }
    }
#endif
    // Writes the low byte first by hand, so the layout does not depend on the machine or on the
    // alignment of out.
    auto put = [](std::uint8_t* p, unsigned v) {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    };
    for (; x < width; ++x) {
        std::uint8_t* p = out + 8 * x;
        put(p, 0xFFFF);
        put(p + 2, static_cast<unsigned>((r[x] << 6) | (r[x] >> 4)) & 0xFFFF);
        put(p + 4, static_cast<unsigned>((g[x] << 6) | (g[x] >> 4)) & 0xFFFF);
        put(p + 6, static_cast<unsigned>((b[x] << 6) | (b[x] >> 4)) & 0xFFFF);
    }
}

}  // namespace

// State of one codec object. The two-element arrays are indexed by side, 0 for encoding and 1 for
// decoding, so each side has its own settings and context. The frames and the packet are shared by
// both sides. Contexts are opened at the first frame and closed when a setting they depend on
// changes.
struct AvidHDCodecSDK::Impl {
    const CidFacts* cid = nullptr;
    // The caller's records as given. The code uses element 5, the sample format, and element 9,
    // which picks the line width for id 1244.
    std::int32_t types[2][kDnxhdDataTypeCount] = {};
    bool typesSet[2] = {false, false};
    int threads[2] = {1, 1};
    // Starts at 0, which is below any minimum, so Check refuses a side whose row bytes were never
    // set.
    int rowBytes[2] = {0, 0};
    AVCodecContext* context[2] = {nullptr, nullptr};  // 0 encoder, 1 decoder
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVBufferRef* packetBuffer = nullptr;  // the coded frame handed to the decoder, reused while big enough
    SwsContext* scaler[2] = {nullptr, nullptr};
    AVFrame* scaled = nullptr;
    std::int64_t pts = 0;

    ~Impl() { Close(); }

    // Drops what was built from the old settings; the next frame opens it again through Open. Safe
    // to repeat, as the freeing calls accept null. The settings, frames and packet are kept.
    void CloseSide(int side)
    {
        avcodec_free_context(&context[side]);
        sws_freeContext(scaler[side]);
        // sws_freeContext does not clear the pointer, and the stale one would otherwise go back
        // into sws_getCachedContext.
        scaler[side] = nullptr;
        if (side == 1)
            CloseBands();
    }
    void Close()
    {
        CloseSide(0);
        CloseSide(1);
        av_frame_free(&frame);
        av_frame_free(&scaled);
        av_packet_free(&packet);
        av_buffer_unref(&packetBuffer);
    }

    // Samples a line of the uncompressed side (1440 or 1920 for id 1244).
    int UncompressedWidth(int side) const
    {
        if (cid->id == 1244 && types[side][9] != 4)
            return 1920;
        return cid->width;
    }
    bool TenBit(int side) const { return types[side][5] == 1024; }
    int MinRowBytes(int side) const
    {
        const int w = UncompressedWidth(side);
        if (cid->fourFourFour)
            return 8 * w;
        // V210 puts three samples in a 4-byte word, and a 4:2:2 line has two samples a pixel. A
        // width of 1920 gives 3840 samples, 1280 words and 5120 bytes; a width of 1280 gives 854
        // words, the last one partly filled, and 3416 bytes. With 8 bits a line takes 2 bytes a
        // pixel.
        return TenBit(side) ? 4 * ((2 * w + 2) / 3) : 2 * w;
    }

    // Run before each frame, ahead of Open. The compression id is tested first because the later
    // tests and the width helpers read through cid.
    int Check(int side) const
    {
        if (!cid)
            return DNXHD_ERR_NO_COMPRESSION_ID;
        if (!cid->supported)
            return DNXHD_ERR_UNSUPPORTED;
        if (!typesSet[side])
            return DNXHD_ERR_BAD_PARAMETER;
        if (cid->fourFourFour) {
            // 16-bit samples of four components
            if (types[side][5] != 16)
                return DNXHD_ERR_BAD_PARAMETER;
            return rowBytes[side] < MinRowBytes(side) ? DNXHD_ERR_BAD_PARAMETER : DNXHD_OK;
        }
        if (types[side][5] != 1 && types[side][5] != 1024)
            return DNXHD_ERR_UNSUPPORTED;
        // The sample depth of the lines must be that of the id, since no step here converts
        // between 8 and 10 bits.
        if (TenBit(side) != cid->tenBit)
            return DNXHD_ERR_BAD_PARAMETER;
        if (rowBytes[side] < MinRowBytes(side))
            return DNXHD_ERR_BAD_PARAMETER;
        return DNXHD_OK;
    }

    // Opens the codec context of a side if it is not open yet. Check must have passed, because cid
    // is read without a test.
    int Open(int side)
    {
        if (context[side])
            return DNXHD_OK;
        const AVCodec* codec =
            side == 0 ? avcodec_find_encoder(AV_CODEC_ID_DNXHD) : avcodec_find_decoder(AV_CODEC_ID_DNXHD);
        if (!codec) {
            GlobalOmekLog.Log(OmekLogTrace, 0, "DNxHDCodec: the VC-3 codec is missing from libavcodec");
            return DNXHD_ERR_CODEC_OPEN;
        }
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c)
            return DNXHD_ERR_NO_MEMORY;
        c->thread_count = threads[side];
        // Slice threads split a single frame, so one comes out for each one sent. Frame threads
        // would hold frames back, and the receive call right after the send would find nothing.
        c->thread_type = FF_THREAD_SLICE;
        if (side == 0) {
            c->width = cid->width;
            c->height = cid->height;
            c->pix_fmt = cid->tenBit ? AV_PIX_FMT_YUV422P10 : AV_PIX_FMT_YUV422P;
            // For example 185 becomes 185000000 bits a second. With the size, sample format and
            // interlacing, this decides which id the encoder writes.
            c->bit_rate = static_cast<std::int64_t>(cid->megabits) * 1000000;
            c->time_base = AVRational{1, 25};
            if (cid->interlaced)
                c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        }
        const int rc = avcodec_open2(c, codec, nullptr);
        if (rc < 0) {
            LogAv(side == 0 ? "opening the VC-3 encoder" : "opening the VC-3 decoder", rc);
            // The context is stored after a successful open, so a failure leaves the side closed
            // and the next frame tries again.
            avcodec_free_context(&c);
            return DNXHD_ERR_CODEC_OPEN;
        }
        context[side] = c;
        if (!frame)
            frame = av_frame_alloc();
        if (!scaled)
            scaled = av_frame_alloc();
        if (!packet)
            packet = av_packet_alloc();
        if (!frame || !scaled || !packet)
            return DNXHD_ERR_NO_MEMORY;
        return DNXHD_OK;
    }

    // The bands of a 4:4:4 frame and the workers that share them with the
    // caller (the decoder's thread count: the helpers and the caller).
    std::unique_ptr<BandWorkers> workers;
    // One conversion context for each band, as a context holds working state that two threads
    // cannot share. A slot is null until its band first runs.
    std::vector<SwsContext*> bandScalers;
    int bandSpace = -1, bandFull = -1, bandFormat = -1;  // the conversion the band contexts were set up for

    void CloseBands()
    {
        // The workers end and are joined before the contexts they use are freed.
        workers.reset();
        for (SwsContext*& c : bandScalers)
            sws_freeContext(c);
        bandScalers.clear();
    }

    // A decoded 4:4:4 frame (VC-3 id 1256, or the DNxHR 4:4:4 id 1270 at
    // the same raster) as 16-bit A R G B little-endian pixels, opaque; the
    // 10-bit samples are widened by repeating their top bits. Frames coded
    // as Y'CbCr are converted to R'G'B' first. Bands of rows (a multiple of
    // 16 rows each, so that a conversion's dither pattern does not shift)
    // are converted and packed by the workers.
    int DeliverFourFourFour(std::uint8_t* out)
    {
        const int width = cid->width, height = cid->height;
        // The caller's buffer was checked against the size of the compression id, so a frame of
        // another size must not reach the packing loop.
        if (frame->width != width || frame->height != height) {
            GlobalOmekLog.Logf(OmekLogTrace, frame->width,
                               "DNxHDCodec: the frame is not of compression id %d (%dx%d, format %d)", cid->id,
                               frame->width, frame->height, frame->format);
            av_frame_unref(frame);
            return DNXHD_ERR_DECODE;
        }
        // GBRP10 frames are packed as they come; another format is first converted into scaled,
        // which the bands share and fill row by row.
        const bool convert = frame->format != AV_PIX_FMT_GBRP10;
        if (convert && AllocFrame(scaled, width, height, AV_PIX_FMT_GBRP10) != DNXHD_OK) {
            av_frame_unref(frame);
            return DNXHD_ERR_NO_MEMORY;
        }
        const int participants = std::max(1, threads[1]);
        // The helpers are one fewer than the decoder's threads, because the caller works as well.
        // With one thread there are none, and the job runs on the caller alone.
        if (!workers || workers->Helpers() != participants - 1)
            workers.reset(new (std::nothrow) BandWorkers(participants - 1));
        if (!workers) {
            av_frame_unref(frame);
            return DNXHD_ERR_NO_MEMORY;
        }
        // Aims at two bands for each participant, rounded up to a multiple of 16 rows. For 1080
        // rows and 4 participants, 1080 / 8 = 135 rounds up to 144 rows, which makes 8 bands, the
        // last one of 72 rows.
        const int rowsPerBand = std::max(16, (height + 2 * participants - 1) / (2 * participants) + 15) / 16 * 16;
        const int bands = (height + rowsPerBand - 1) / rowsPerBand;
        // The matrix and range the decoder names for the frame (VC-3
        // pictures are high definition: BT.709 when it names none).
        const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU709 : frame->colorspace;
        const int full = frame->color_range == AVCOL_RANGE_JPEG;
        const int format = frame->format;
        // A change of band count, matrix, range or format makes the old contexts useless, so they
        // are dropped here and made again inside the bands.
        if (convert && (bandScalers.size() != static_cast<std::size_t>(bands) || space != bandSpace ||
                        full != bandFull || format != bandFormat)) {
            for (SwsContext*& c : bandScalers)
                sws_freeContext(c);
            // Given its full size before the job starts: the bands then fill their own slots, and
            // the vector does not move while threads use it.
            bandScalers.assign(static_cast<std::size_t>(bands), nullptr);
            bandSpace = space;
            bandFull = full;
            bandFormat = format;
        }
        // Set from several threads, read after Run has returned.
        std::atomic<bool> failed{false};
        const AVFrame* source = frame;
        const std::function<void(int)> job = [&](int band) {
            // The last band takes the rows that remain, 72 in the example of 1080 rows.
            const int first = band * rowsPerBand, rows = std::min(rowsPerBand, height - first);
            const AVFrame* planes = source;
            if (convert) {
                // The band as a picture of its own rows, its context made once
                // for the frames of this format, matrix and range (a cached
                // context would be made again when its ranges differ from
                // the defaults, losing the matrix).
                SwsContext*& c = bandScalers[static_cast<std::size_t>(band)];
                if (!c) {
                    c = sws_getContext(width, rows, static_cast<AVPixelFormat>(format), width, rows, AV_PIX_FMT_GBRP10,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
                    if (!c) {
                        // The band ends without packing but still counts as done, so Run can
                        // finish; the failure is reported after it.
                        failed = true;
                        return;
                    }
                    // The source keeps the frame's own matrix and range, and the result is full
                    // range. The last three values leave the picture alone: brightness 0, contrast
                    // and saturation 1.0 in 16.16 fixed point.
                    sws_setColorspaceDetails(c, sws_getCoefficients(space), full, sws_getCoefficients(SWS_CS_DEFAULT),
                                             1, 0, 1 << 16, 1 << 16);
                }
                const std::uint8_t* in[4] = {};
                std::uint8_t* to[4] = {};
                for (int i = 0; i < 3; ++i) {
                    // Line sizes count bytes, so the start of the band is found on the byte
                    // pointers. The context treats the band as a whole picture starting at row 0.
                    in[i] = source->data[i] + static_cast<std::ptrdiff_t>(first) * source->linesize[i];
                    to[i] = scaled->data[i] + static_cast<std::ptrdiff_t>(first) * scaled->linesize[i];
                }
                sws_scale(c, in, source->linesize, 0, rows, to, scaled->linesize);
                planes = scaled;
            }
            for (int row = first; row < first + rows; ++row) {
                // GBRP planes: 0 green, 1 blue, 2 red
                auto plane = [&](int i) {
                    return reinterpret_cast<const std::uint16_t*>(planes->data[i] +
                                                                  static_cast<std::ptrdiff_t>(row) * planes->linesize[i]);
                };
                PackFourFourFourLine(plane(0), plane(1), plane(2),
                                     out + static_cast<std::ptrdiff_t>(row) * rowBytes[1], width);
            }
#if defined(__SSE2__)
            _mm_sfence();  // the streamed stores of the band are done before it counts as done
#endif
        };
        // Blocks until the bands are done, which keeps the locals captured by reference alive and
        // makes it right to release the frame on the next line.
        workers->Run(bands, job);
        av_frame_unref(frame);
        if (failed) {
            GlobalOmekLog.Logf(OmekLogTrace, format, "DNxHDCodec: no conversion of the 4:4:4 frame (format %d) to R'G'B'",
                               format);
            return DNXHD_ERR_DECODE;
        }
        return DNXHD_OK;
    }
};

namespace {

// UYVY or V210 lines to planar 4:2:2 and back. Both layouts carry the
// samples Cb Y'0 Cr Y'1 ... in order: UYVY one byte each, V210 three 10-bit
// samples to a little-endian 32-bit word.
void UnpackLine(const std::uint8_t* in, bool tenBit, int width, AVFrame* f, int row)
{
    // Line sizes are in bytes, so the row is located on byte pointers before they are recast to
    // 16-bit samples.
    auto* y8 = f->data[0] + static_cast<std::ptrdiff_t>(row) * f->linesize[0];
    auto* cb8 = f->data[1] + static_cast<std::ptrdiff_t>(row) * f->linesize[1];
    auto* cr8 = f->data[2] + static_cast<std::ptrdiff_t>(row) * f->linesize[2];
    if (!tenBit) {
        for (int x = 0; x < width / 2; ++x) {
            // Four bytes carry two pixels: each has its own Y' sample, and they share one Cb and
            // one Cr.
            cb8[x] = in[4 * x];
            y8[2 * x] = in[4 * x + 1];
            cr8[x] = in[4 * x + 2];
            y8[2 * x + 1] = in[4 * x + 3];
        }
        return;
    }
    auto* y = reinterpret_cast<std::uint16_t*>(y8);
    auto* cb = reinterpret_cast<std::uint16_t*>(cb8);
    auto* cr = reinterpret_cast<std::uint16_t*>(cr8);
    const int samples = 2 * width;
    for (int k = 0; k < samples; ++k) {
        // Sample k sits in word k / 3 at bit 10 * (k % 3), and its kind follows from k % 4. Sample
        // 5 is in word 1 at bits 20 to 29 and goes to y[2], the third luma sample.
        const std::uint8_t* w = in + 4 * (k / 3);
        const std::uint32_t word = w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<std::uint32_t>(w[3]) << 24);
        const std::uint16_t v = static_cast<std::uint16_t>((word >> (10 * (k % 3))) & 0x3FF);
        switch (k % 4) {
        case 0: cb[k / 4] = v; break;
        case 1: y[k / 2] = v; break;
        case 2: cr[k / 4] = v; break;
        default: y[k / 2] = v; break;
        }
    }
}

// A 32-bit word of three 10-bit samples, little-endian.
inline void PutV210Word(std::uint8_t* out, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // The first sample takes the lowest bits. Masking keeps a value above 1023 from spilling into
    // its neighbour, and the top two bits stay 0.
    const std::uint32_t word = (a & 0x3FF) | (b & 0x3FF) << 10 | (c & 0x3FF) << 20;
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
    out[2] = static_cast<std::uint8_t>(word >> 16);
    out[3] = static_cast<std::uint8_t>(word >> 24);
}

void PackLine(const AVFrame* f, int row, bool tenBit, int width, std::uint8_t* out)
{
    const auto* y8 = f->data[0] + static_cast<std::ptrdiff_t>(row) * f->linesize[0];
    const auto* cb8 = f->data[1] + static_cast<std::ptrdiff_t>(row) * f->linesize[1];
    const auto* cr8 = f->data[2] + static_cast<std::ptrdiff_t>(row) * f->linesize[2];
    if (!tenBit) {
        // Pixels come in pairs, so an odd width is rounded down to even.
        planarrows::PackUyvyRow(y8, cb8, cr8, out, width / 2 * 2);
        return;
    }
    const auto* y = reinterpret_cast<const std::uint16_t*>(y8);
    const auto* cb = reinterpret_cast<const std::uint16_t*>(cb8);
    const auto* cr = reinterpret_cast<const std::uint16_t*>(cr8);
    // Six pixels (twelve samples, four words) a step: Cb0 Y0 Cr0, Y1 Cb1 Y2,
    // Cr1 Y3 Cb2, Y4 Cr2 Y5.
    int x = 0;
    // Six pixels fill four words exactly. A width of 1920 takes 320 steps with nothing left over;
    // 1280 takes 213 steps and leaves 2 pixels for the loop below.
    for (; x + 6 <= width; x += 6, out += 16) {
        const std::uint16_t* py = y + x;
        const std::uint16_t* pb = cb + x / 2;
        const std::uint16_t* pr = cr + x / 2;
        PutV210Word(out, pb[0], py[0], pr[0]);
        PutV210Word(out + 4, py[1], pb[1], py[2]);
        PutV210Word(out + 8, pr[1], py[3], pb[2]);
        PutV210Word(out + 12, py[4], pr[2], py[5]);
    }
    // The last pixels: sample by sample, the words' unused samples 0.
    const int samples = 2 * (width - x);
    // Two pixels left are 4 samples and so 2 words: with 213 steps of 4 words that makes 854, the
    // count MinRowBytes asks for.
    const int words = (samples + 2) / 3;
    for (int i = 0; i < words; ++i) {
        std::uint32_t v[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j) {
            const int k = 3 * i + j;
            if (k >= samples)
                break;
            switch (k % 4) {
            case 0: v[j] = cb[(2 * x + k) / 4]; break;
            // x is a multiple of 6, so 2 * x is a multiple of 4 and k % 4 still tells the kind of
            // sample. With x = 1278 and k = 2 the index is 2558 / 4 = 639, the last Cr sample of a
            // 1280-pixel line.
            case 2: v[j] = cr[(2 * x + k) / 4]; break;
            default: v[j] = y[(2 * x + k) / 2]; break;
            }
        }
        PutV210Word(out + 4 * i, v[0], v[1], v[2]);
    }
}

int AllocFrame(AVFrame* f, int width, int height, AVPixelFormat format)
{
    // A frame that already fits is reused. If a codec still holds a reference to its buffer,
    // av_frame_make_writable gives the frame a buffer of its own, so the new picture does not
    // overwrite data in use.
    if (f->width == width && f->height == height && f->format == format && f->buf[0])
        return av_frame_make_writable(f) < 0 ? DNXHD_ERR_NO_MEMORY : DNXHD_OK;
    // Releasing the old buffers also resets the fields, so the size and format are set afterwards.
    av_frame_unref(f);
    f->width = width;
    f->height = height;
    f->format = format;
    return av_frame_get_buffer(f, 0) < 0 ? DNXHD_ERR_NO_MEMORY : DNXHD_OK;
}

}  // namespace

AvidHDCodecSDK::AvidHDCodecSDK() : mImpl(new Impl) {}

AvidHDCodecSDK::~AvidHDCodecSDK() { delete mImpl; }

// An unknown id changes nothing: the previous id and its open contexts stay in use.
int AvidHDCodecSDK::SetCompressionID(int id)
{
    const CidFacts* facts = FactsOf(id);
    if (!facts)
        return DNXHD_ERR_BAD_COMPRESSION_ID;
    // Setting the same id again keeps the contexts open, so it costs nothing between frames.
    if (mImpl->cid != facts) {
        mImpl->CloseSide(0);
        mImpl->CloseSide(1);
    }
    mImpl->cid = facts;
    return DNXHD_OK;
}

int AvidHDCodecSDK::GetCompressedBufferSize() const { return mImpl->cid ? mImpl->cid->frameSize : 0; }

// Mode 1 sets the encoder's side and mode 2 the decoder's. The record must hold at least
// kDnxhdDataTypeCount values; what they contain is judged later by Check, not here.
int AvidHDCodecSDK::SetInputOutputDataTypes(const std::int32_t* record, int mode)
{
    if (!record || (mode != 1 && mode != 2))
        return DNXHD_ERR_BAD_PARAMETER;
    const int side = mode - 1;
    std::memcpy(mImpl->types[side], record, sizeof mImpl->types[side]);
    mImpl->typesSet[side] = true;
    // The line width can depend on the record, so contexts made for the old one are closed.
    mImpl->CloseSide(side);
    return DNXHD_OK;
}

int AvidHDCodecSDK::SetNumThreadsForEncode(int threads)
{
    if (threads < 1 || threads > 64)
        return DNXHD_ERR_BAD_PARAMETER;
    mImpl->threads[0] = threads;
    // The thread count is fixed when a context opens, so the encoder is closed and takes the new
    // count with the next frame.
    mImpl->CloseSide(0);
    return DNXHD_OK;
}

int AvidHDCodecSDK::SetNumThreadsForDecode(int threads)
{
    if (threads < 1 || threads > 64)
        return DNXHD_ERR_BAD_PARAMETER;
    mImpl->threads[1] = threads;
    mImpl->CloseSide(1);
    return DNXHD_OK;
}

int AvidHDCodecSDK::SetRowBytesForEncode(int bytes)
{
    if (bytes <= 0)
        return DNXHD_ERR_BAD_PARAMETER;
    // The contexts do not depend on the row bytes, so nothing is closed. The value is compared
    // with the minimum at the next frame.
    mImpl->rowBytes[0] = bytes;
    return DNXHD_OK;
}

int AvidHDCodecSDK::SetRowBytesForDecode(int bytes)
{
    if (bytes <= 0)
        return DNXHD_ERR_BAD_PARAMETER;
    mImpl->rowBytes[1] = bytes;
    return DNXHD_OK;
}

// Encodes one picture into one VC-3 frame: the lines are unpacked into a planar frame, rescaled if
// the coded width differs, and sent through the encoder. The tests come before the work, and an
// error leaves written at 0 if the pointer was given.
int AvidHDCodecSDK::EncodeFrame(const void* input, void* output, int inputBytes, int outputSize, int* written)
{
    Impl& m = *mImpl;
    if (written)
        *written = 0;
    if (!input || !output || !written)
        return DNXHD_ERR_BAD_PARAMETER;
    int rc = m.Check(0);
    if (rc != DNXHD_OK)
        return rc;
    if (m.cid->fourFourFour) {
        GlobalOmekLog.Logf(OmekLogTrace, m.cid->id,
                           "DNxHDCodec: compression id %d is decoded only: libavcodec has no 4:4:4 VC-3 encoder",
                           m.cid->id);
        return DNXHD_ERR_UNSUPPORTED;
    }
    const int height = m.cid->height;
    const int width = m.UncompressedWidth(0);
    // Multiplied in 64 bits, as a large row size times the height can exceed an int. The last row
    // must have its full row bytes too, padding included.
    if (static_cast<std::int64_t>(m.rowBytes[0]) * height > inputBytes)
        return DNXHD_ERR_BUFFER_TOO_SMALL;
    // Asked for before encoding, so a buffer that is too small costs no work: id 1237 needs 606208
    // bytes.
    if (outputSize < m.cid->frameSize)
        return DNXHD_ERR_BUFFER_TOO_SMALL;
    if ((rc = m.Open(0)) != DNXHD_OK)
        return rc;
    const AVPixelFormat format = m.cid->tenBit ? AV_PIX_FMT_YUV422P10 : AV_PIX_FMT_YUV422P;
    if ((rc = AllocFrame(m.frame, width, height, format)) != DNXHD_OK)
        return rc;
    const auto* in = static_cast<const std::uint8_t*>(input);
    for (int row = 0; row < height; ++row)
        UnpackLine(in + static_cast<std::ptrdiff_t>(row) * m.rowBytes[0], m.cid->tenBit, width, m.frame, row);
    AVFrame* coded = m.frame;
    // Happens for id 1244 with 1920-pixel lines, which are narrowed to the 1440 coded pixels. The
    // height does not change, so rows are not mixed between the two fields.
    if (width != m.cid->width) {
        m.scaler[0] = sws_getCachedContext(m.scaler[0], width, height, format, m.cid->width, height, format,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!m.scaler[0] || AllocFrame(m.scaled, m.cid->width, height, format) != DNXHD_OK)
            return DNXHD_ERR_NO_MEMORY;
        sws_scale(m.scaler[0], m.frame->data, m.frame->linesize, 0, height, m.scaled->data, m.scaled->linesize);
        coded = m.scaled;
    }
    // The encoder wants rising time stamps. The counter belongs to the object and goes on counting
    // when the encoder is opened again.
    coded->pts = m.pts++;
    coded->interlaced_frame = m.cid->interlaced;
    coded->top_field_first = 1;
    int av = avcodec_send_frame(m.context[0], coded);
    if (av < 0) {
        LogAv("sending a frame to the VC-3 encoder", av);
        return DNXHD_ERR_ENCODE;
    }
    av = avcodec_receive_packet(m.context[0], m.packet);
    if (av < 0) {
        LogAv("receiving a VC-3 frame", av);
        return DNXHD_ERR_ENCODE;
    }
    // The size is known for certain only now, so it is compared with the caller's buffer once more
    // before the copy.
    if (m.packet->size > outputSize) {
        av_packet_unref(m.packet);
        return DNXHD_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(output, m.packet->data, static_cast<size_t>(m.packet->size));
    *written = m.packet->size;
    av_packet_unref(m.packet);
    return DNXHD_OK;
}

// Decodes one VC-3 frame into the caller's lines. The input is copied into a padded buffer, sent
// and received in one go, and then either delivered as 4:4:4 pixels or packed as 4:2:2, with a
// change of width in between for id 1244.
int AvidHDCodecSDK::DecodeFrame(const void* input, void* output, int inputBytes, int outputSize)
{
    Impl& m = *mImpl;
    if (!input || !output || inputBytes <= 0)
        return DNXHD_ERR_BAD_PARAMETER;
    int rc = m.Check(1);
    if (rc != DNXHD_OK)
        return rc;
    const int height = m.cid->height;
    const int width = m.UncompressedWidth(1);
    if (static_cast<std::int64_t>(m.rowBytes[1]) * height > outputSize)
        return DNXHD_ERR_BUFFER_TOO_SMALL;
    if ((rc = m.Open(1)) != DNXHD_OK)
        return rc;
    // The frame with the zeroed padding the decoder may read past it, in a
    // buffer kept from frame to frame (a new one of this size each frame
    // faults its pages in again).
    const int needed = inputBytes + AV_INPUT_BUFFER_PADDING_SIZE;
    // The buffer is reused if it is large enough and no one else refers to it. The decoder may
    // keep a reference after the send, and writing over that data would change a frame it still
    // reads.
    if (!m.packetBuffer || m.packetBuffer->size < static_cast<std::size_t>(needed) ||
        !av_buffer_is_writable(m.packetBuffer)) {
        av_buffer_unref(&m.packetBuffer);
        m.packetBuffer = av_buffer_alloc(static_cast<std::size_t>(needed));
        if (!m.packetBuffer)
            return DNXHD_ERR_NO_MEMORY;
    }
    std::memcpy(m.packetBuffer->data, input, static_cast<size_t>(inputBytes));
    // Cleared for each frame, because a longer earlier frame may have left its bytes there.
    std::memset(m.packetBuffer->data + inputBytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(m.packet);
    // The packet gets a reference of its own, so the unref after the send drops that one and
    // packetBuffer lives on for the next frame.
    m.packet->buf = av_buffer_ref(m.packetBuffer);
    if (!m.packet->buf)
        return DNXHD_ERR_NO_MEMORY;
    m.packet->data = m.packetBuffer->data;
    m.packet->size = inputBytes;
    int av = avcodec_send_packet(m.context[1], m.packet);
    // Released before the result is looked at, so the error path has nothing left to clean up.
    av_packet_unref(m.packet);
    if (av < 0) {
        LogAv("sending a VC-3 frame to the decoder", av);
        return DNXHD_ERR_DECODE;
    }
    av_frame_unref(m.frame);
    av = avcodec_receive_frame(m.context[1], m.frame);
    if (av < 0) {
        LogAv("receiving a decoded VC-3 frame", av);
        return DNXHD_ERR_DECODE;
    }
    // Branches off before the format check below, which knows the 4:2:2 formats;
    // DeliverFourFourFour checks the size and releases the frame itself.
    if (m.cid->fourFourFour)
        return m.DeliverFourFourFour(static_cast<std::uint8_t*>(output));
    const AVPixelFormat format = m.cid->tenBit ? AV_PIX_FMT_YUV422P10 : AV_PIX_FMT_YUV422P;
    // The stream decides what the decoder returns, not the id set by the caller. A frame of
    // another size or format would be read with the wrong layout, so it is refused.
    if (m.frame->format != format || m.frame->height != height || m.frame->width != m.cid->width) {
        GlobalOmekLog.Logf(OmekLogTrace, m.frame->width,
                           "DNxHDCodec: the frame is not of compression id %d (%dx%d, format %d)", m.cid->id,
                           m.frame->width, m.frame->height, m.frame->format);
        av_frame_unref(m.frame);
        return DNXHD_ERR_DECODE;
    }
    const AVFrame* source = m.frame;
    // The reverse of the encoder's step: id 1244 is widened from 1440 to 1920 pixels when the
    // caller's lines are that long.
    if (width != m.cid->width) {
        m.scaler[1] = sws_getCachedContext(m.scaler[1], m.cid->width, height, format, width, height, format,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!m.scaler[1] || AllocFrame(m.scaled, width, height, format) != DNXHD_OK)
            return DNXHD_ERR_NO_MEMORY;
        sws_scale(m.scaler[1], m.frame->data, m.frame->linesize, 0, height, m.scaled->data, m.scaled->linesize);
        source = m.scaled;
    }
    // The rows are packed in bands on the decoder's slice threads (idle once
    // the frame has come out), or on this thread without them.
    auto* out = static_cast<std::uint8_t*>(output);
    const bool tenBit = m.cid->tenBit;
    const int rowBytes = m.rowBytes[1];
    // Bands write separate lines of the output, so they need no lock. The frame is released after
    // this call, since source may point to it.
    RunInRowBands(m.context[1], height, [=](int first, int end) {
        for (int row = first; row < end; ++row)
            PackLine(source, row, tenBit, width, out + static_cast<std::ptrdiff_t>(row) * rowBytes);
    });
    av_frame_unref(m.frame);
    return DNXHD_OK;
}

// The buffer must have room for 256 bytes, the limit given to snprintf. A code not listed gives
// "unknown error", and a null buffer is ignored.
void AvidHDCodecSDK::ErrorString(int code, char* buffer)
{
    if (!buffer)
        return;
    const char* text = "unknown error";
    switch (code) {
    case DNXHD_OK: text = "no error"; break;
    case DNXHD_ERR_NOT_INITIALIZED: text = "the codec library is not initialised"; break;
    case DNXHD_ERR_BAD_COMPRESSION_ID: text = "unknown compression id"; break;
    case DNXHD_ERR_BAD_PARAMETER: text = "invalid parameter"; break;
    case DNXHD_ERR_NO_COMPRESSION_ID: text = "no compression id set"; break;
    case DNXHD_ERR_BUFFER_TOO_SMALL: text = "buffer too small"; break;
    case DNXHD_ERR_CODEC_OPEN: text = "the codec could not be opened"; break;
    case DNXHD_ERR_ENCODE: text = "encoding failed"; break;
    case DNXHD_ERR_DECODE: text = "decoding failed"; break;
    case DNXHD_ERR_UNSUPPORTED: text = "compression id or data type not supported by this codec"; break;
    case DNXHD_ERR_NO_MEMORY: text = "out of memory"; break;
    default: break;
    }
    std::snprintf(buffer, 256, "%s", text);
}

// Succeeds when libavcodec was built with both the encoder and the decoder. Repeated calls are
// allowed and each success is counted.
int InitializeAvidOptimizedDNxHDCodec()
{
    std::lock_guard<std::mutex> lock(gLibraryLock);
    if (!avcodec_find_encoder(AV_CODEC_ID_DNXHD) || !avcodec_find_decoder(AV_CODEC_ID_DNXHD)) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "DNxHDCodec: the VC-3 codec is missing from libavcodec");
        return DNXHD_ERR_CODEC_OPEN;
    }
    gStarted = true;
    ++gStartCount;
    return DNXHD_OK;
}

// Returns null before initialisation or when memory runs out. The caller owns the object and gives
// it back to DeleteAvidOptimizedDNxHDCodec.
AvidHDCodecSDK* CreateAvidOptimizedDNxHDCodec()
{
    {
        std::lock_guard<std::mutex> lock(gLibraryLock);
        if (!gStarted)
            return nullptr;
    }
    // Built outside the lock, which protects the flag and not the objects.
    return new (std::nothrow) AvidHDCodecSDK;
}

void DeleteAvidOptimizedDNxHDCodec(AvidHDCodecSDK* codec) { delete codec; }

// One call ends the library however many initialisations came before. Codecs that exist keep
// working; new ones are refused until the next initialisation.
void FinalAvidOptimizedDNxHDCleanUp()
{
    std::lock_guard<std::mutex> lock(gLibraryLock);
    gStarted = false;
}

bool AvidOptimizedDNxHDCodecStarted()
{
    std::lock_guard<std::mutex> lock(gLibraryLock);
    return gStarted;
}

int AvidOptimizedDNxHDCodecStartCount()
{
    std::lock_guard<std::mutex> lock(gLibraryLock);
    return gStartCount;
}
