/*
 * Encodes and decodes AVC-Intra frames through FFmpeg, with libx264 for coding, the H.264 decoder
 * for decoding, and swscale and the v210 coder for picture formats. A table of formats supplies
 * raster, rate and class to both directions. Opening an encoder codes one grey picture to learn
 * the parameter-set block and the fixed frame size, and later frames are delivered without that
 * block. For decoding, a stream type can be found from a frame's sequence parameter set and is
 * then used to open a decoder. Each handle owns contexts and frames that its calls reuse, so calls
 * on one handle must not overlap.
 */
#include "platform/sdk/avcintra/AVCIntraCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Size of the parameter-set block at the front of a coded frame. The encoder strips it and hands
// it out separately, while the decoder accepts frames with or without it.
const int kBlockBytes = 512;

// One row for each format code. A row that is not decodable can still open an encoder, but not a
// decoder.
struct FormatFacts {
    int code;
    int avcClass;  // 50, 100 or 200
    int height;    // 1080 or 720
    int rateNum, rateDen;
    bool interlaced;
    bool decodable;  // a type AVCIntraGetStype reports
};

// Codes must be unique because FactsOf takes the first match. The 50 Hz family must keep a
// denominator of 1, since FiftyHz tells the families apart by that alone.
const FormatFacts kFormats[] = {
    {1, 50, 1080, 30000, 1001, true, true},     {2, 50, 1080, 25, 1, true, true},
    {3, 50, 1080, 30000, 1001, false, true},    {4, 50, 1080, 25, 1, false, true},
    {8, 50, 720, 60000, 1001, false, true},     {9, 50, 720, 50, 1, false, true},
    {256, 50, 720, 24000, 1001, false, false},  {257, 50, 720, 25, 1, false, false},
    {258, 50, 720, 30000, 1001, false, false},  {259, 50, 1080, 24000, 1001, false, false},
    {266, 50, 1080, 50, 1, false, true},        {267, 50, 1080, 60000, 1001, false, true},
    {33, 100, 1080, 30000, 1001, true, true},   {34, 100, 1080, 25, 1, true, true},
    {35, 100, 1080, 30000, 1001, false, true},  {36, 100, 1080, 25, 1, false, true},
    {40, 100, 720, 60000, 1001, false, true},   {41, 100, 720, 50, 1, false, true},
    {260, 100, 720, 24000, 1001, false, false}, {261, 100, 720, 25, 1, false, false},
    {262, 100, 720, 30000, 1001, false, false}, {263, 100, 1080, 24000, 1001, false, false},
    {270, 100, 1080, 50, 1, false, true},       {271, 100, 1080, 60000, 1001, false, true},
    {65, 200, 1080, 30000, 1001, true, true},   {66, 200, 1080, 25, 1, true, true},
    {67, 200, 1080, 30000, 1001, false, true},  {68, 200, 1080, 25, 1, false, true},
    {72, 200, 720, 60000, 1001, false, true},   {73, 200, 720, 50, 1, false, true},
    {272, 200, 720, 24000, 1001, false, false}, {273, 200, 720, 25, 1, false, false},
    {274, 200, 720, 30000, 1001, false, false}, {277, 200, 1080, 24000, 1001, false, false},
    {278, 200, 1080, 50, 1, false, true},       {279, 200, 1080, 60000, 1001, false, true},
};

// The result points into the static table, so handles can keep it for their whole life. An unknown
// code gives null.
const FormatFacts* FactsOf(int code)
{
    for (const FormatFacts& f : kFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

// True for 25 and 50 frames a second; the rates over 1001, 23.976 included, belong to the 60 Hz
// family.
bool FiftyHz(const FormatFacts& f) { return f.rateDen == 1; }
int FullWidth(const FormatFacts& f) { return f.height == 1080 ? 1920 : 1280; }
// Class 50 codes fewer samples a line, 1440 for 1920 and 960 for 1280; the other classes code the
// full width.
int CodedWidth(const FormatFacts& f) { return f.avcClass == 50 ? (f.height == 1080 ? 1440 : 960) : FullWidth(f); }

// Bytes of one coded frame without the parameter-set block, by class,
// raster and rate family.
int CodedFrameBytes(const FormatFacts& f)
{
    // A size depends on the rate family and not on the exact rate, so 1080 at 25 and at 50 frames
    // a second share one entry.
    static const int sizes[3][4] = {
        // 60 Hz 720, 60 Hz 1080, 50 Hz 720, 50 Hz 1080
        {116224, 232448, 140288, 280576},
        {236032, 472064, 284160, 568320},
        {476160, 952320, 571904, 1143808},
    };
    // Code 34 is class 100, 1080 lines, 25 frames a second: row 1, column 2 + 1 = 3, so 568320
    // bytes.
    const int row = f.avcClass == 50 ? 0 : f.avcClass == 100 ? 1 : 2;
    return sizes[row][(FiftyHz(f) ? 2 : 0) + (f.height == 1080 ? 1 : 0)];
}

// A v210 line is padded to whole blocks of 48 pixels in 128 bytes: 1920 pixels give 40 blocks or
// 5120 bytes, and 1280 give 27 blocks or 3456 bytes.
int V210Pitch(int width) { return (width + 47) / 48 * 128; }

// --- the sequence parameter set -----------------------------------------

// Reads bits of an RBSP (emulation prevention bytes already removed).
class BitReader {
public:
    // Keeps only a pointer, so the bytes must outlive the reader.
    BitReader(const std::uint8_t* data, std::size_t bytes) : mData(data), mBits(bytes * 8) {}
    bool Ok() const { return mOk; }
    // Takes the most significant bit first. Running past the end returns 0 and clears mOk for
    // good, so a caller can read many fields and test Ok once afterwards.
    std::uint32_t Bits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (mPos >= mBits) {
                mOk = false;
                return 0;
            }
            v = (v << 1) | ((mData[mPos / 8] >> (7 - mPos % 8)) & 1u);
            ++mPos;
        }
        return v;
    }
    // Unsigned Exp-Golomb code: a count of zeros, a one, then as many more bits. 00101 has two
    // zeros and the trailing bits 01, giving 3 + 1 = 4.
    std::uint32_t Ue()
    {
        int zeros = 0;
        while (Bits(1) == 0) {
            // An exhausted reader keeps returning 0, which would look like more leading zeros, so
            // mOk is tested as well. The limit of 31 keeps the shift below within 32 bits.
            if (!mOk || ++zeros > 31) {
                mOk = false;
                return 0;
            }
        }
        return zeros ? ((1u << zeros) - 1 + Bits(zeros)) : 0;
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2; zero stays zero.
    std::int32_t Se()
    {
        const std::uint32_t k = Ue();
        return (k & 1) ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
    }

private:
    const std::uint8_t* mData;
    std::size_t mBits;
    std::size_t mPos = 0;
    bool mOk = true;
};

// Chroma starts at 1, meaning 4:2:0, which holds for profiles that do not carry the field. The
// timing numbers stay 0 when the stream gives none, and AVCIntraGetStype refuses such a stream.
struct Sps {
    int profile = 0, level = 0, chroma = 1;
    int width = 0, height = 0;
    bool frameMbsOnly = true;
    std::uint32_t unitsInTick = 0, timeScale = 0;
};

// Expects the bytes after the NAL header byte. Fields have variable length, so even those not kept
// must be read in order, or everything behind them would be misread. On failure sps may be partly
// filled.
bool ParseSps(const std::uint8_t* nal, std::size_t bytes, Sps& sps)
{
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        // Drops the 3 that the coder inserts after two zero bytes to avoid false start codes: 00
        // 00 03 01 is read as 00 00 01.
        if (i >= 2 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0 && rbsp.size() >= 2 &&
            rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0)
            continue;
        rbsp.push_back(nal[i]);
    }
    BitReader r(rbsp.data(), rbsp.size());
    sps.profile = static_cast<int>(r.Bits(8));
    // The constraint flags between profile and level are skipped.
    r.Bits(8);
    sps.level = static_cast<int>(r.Bits(8));
    r.Ue();
    // Only these profiles carry the chroma format, bit depths and scaling lists. For others the
    // next field follows at once, so reading these would shift the rest.
    if (sps.profile == 100 || sps.profile == 110 || sps.profile == 122 || sps.profile == 244 || sps.profile == 44) {
        sps.chroma = static_cast<int>(r.Ue());
        if (sps.chroma > 3)
            return false;
        if (sps.chroma == 3)
            r.Bits(1);
        r.Ue();
        r.Ue();
        r.Bits(1);
        if (r.Bits(1)) {
            // 4:4:4 has four more 8x8 lists than the other chroma formats. The first six lists
            // have 16 entries, the later ones 64.
            const int lists = sps.chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && r.Ok(); ++i) {
                if (!r.Bits(1))
                    continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && r.Ok(); ++j) {
                    if (next != 0) {
                        // delta_scale is -128 to 127; any other value is no
                        // parameter set (and would overflow the sum).
                        const std::int32_t delta = r.Se();
                        if (delta < -128 || delta > 127)
                            return false;
                        // Keeps the scale in 0 to 255. Starting from 8, a delta of -8 gives 0,
                        // which ends the deltas: the remaining entries repeat the last scale and
                        // no more bits are read for them.
                        next = (last + delta + 256) % 256;
                    }
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    r.Ue();
    const std::uint32_t pocType = r.Ue();
    // Each picture order count type carries different fields: one more number for type 0, a flag,
    // two offsets and a counted list for type 1, and nothing for type 2.
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bits(1);
        r.Se();
        r.Se();
        const std::uint32_t cycle = r.Ue();
        // The standard allows at most 255 entries; a larger count means the data is not a
        // parameter set.
        if (cycle > 255)
            return false;
        for (std::uint32_t i = 0; i < cycle && r.Ok(); ++i)
            r.Se();
    } else if (pocType != 2) {
        return false;
    }
    r.Ue();
    r.Bits(1);
    // Both sizes are stored less one. Width is in macroblocks; height is in map units, which cover
    // two macroblock rows when the stream may hold fields.
    const std::uint32_t mbsWide = r.Ue() + 1;
    const std::uint32_t unitsHigh = r.Ue() + 1;
    sps.frameMbsOnly = r.Bits(1) != 0;
    // This flag exists only in streams that allow field coding.
    if (!sps.frameMbsOnly)
        r.Bits(1);
    r.Bits(1);
    std::uint32_t crop[4] = {0, 0, 0, 0};
    if (r.Bits(1))
        for (std::uint32_t& c : crop)
            c = r.Ue();
    // Tested before the sizes are used, because after a failed read they are only zeros from the
    // reader. 512 macroblocks is 8192 samples.
    if (!r.Ok() || mbsWide > 512 || unitsHigh > 512)
        return false;
    // Cropping counts in chroma sample units, doubled vertically when fields are allowed. For
    // 4:2:0 interlaced 1080, 34 map units give 34 * 16 * 2 = 1088 lines, and a bottom crop of 2
    // units of 4 lines leaves 1080.
    const std::uint32_t unitX = sps.chroma == 1 || sps.chroma == 2 ? 2 : 1;
    const std::uint32_t unitY = (sps.chroma == 1 ? 2 : 1) * (sps.frameMbsOnly ? 1 : 2);
    const std::uint32_t w = mbsWide * 16, h = unitsHigh * 16 * (sps.frameMbsOnly ? 1 : 2);
    if (unitX * (crop[0] + crop[1]) >= w || unitY * (crop[2] + crop[3]) >= h)
        return false;
    sps.width = static_cast<int>(w - unitX * (crop[0] + crop[1]));
    sps.height = static_cast<int>(h - unitY * (crop[2] + crop[3]));
    if (r.Bits(1)) {  // VUI
        // An aspect ratio code of 255 is followed by an explicit 16-bit width and height, skipped
        // here as 32 bits.
        if (r.Bits(1) && r.Bits(8) == 255)
            r.Bits(32);
        if (r.Bits(1))
            r.Bits(1);
        if (r.Bits(1)) {
            r.Bits(4);
            if (r.Bits(1))
                r.Bits(24);
        }
        if (r.Bits(1)) {
            r.Ue();
            r.Ue();
        }
        // The timing is the only part of the VUI that is kept; the flags and values before it are
        // read just to reach it, and parsing stops after it.
        if (r.Bits(1)) {
            sps.unitsInTick = r.Bits(32);
            sps.timeScale = r.Bits(32);
        }
    }
    return r.Ok();
}

// Finds the sequence parameter set among the first bytes of a stream.
bool FindSps(const std::uint8_t* data, std::size_t bytes, Sps& sps)
{
    // The bound leaves room for the three start code bytes, the NAL header and at least one byte
    // of content.
    for (std::size_t i = 0; i + 4 < bytes; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        // The low five bits of the NAL header are its type; 7 is a sequence parameter set.
        if ((data[i + 3] & 0x1F) != 7)
            continue;
        std::size_t end = i + 4;
        // The unit ends before the next 00 00 01 or a run of three zeros. If neither turns up, the
        // search stops two bytes short and the end is moved to the end of the data.
        while (end + 2 < bytes && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
            ++end;
        if (end + 2 >= bytes)
            end = bytes;
        return ParseSps(data + i + 4, end - (i + 4), sps);
    }
    return false;
}

// Whether a coded frame starts with its parameter-set block.
bool HasBlock(const std::uint8_t* data)
{
    // Looks at the first 64 bytes only, so data must hold that many. A parameter set that starts
    // there but cannot be parsed counts as no block.
    Sps sps;
    return FindSps(data, 64, sps);
}

// --- picture packing -----------------------------------------------------

void Unpack16(const std::uint8_t* in, int width, int height, AVFrame* f)
{
    for (int y = 0; y < height; ++y) {
        // The packed lines have no padding, four bytes a pixel, while the planes follow FFmpeg's
        // own line sizes, which may be wider.
        const std::uint8_t* line = in + static_cast<std::size_t>(y) * width * 4;
        auto* py = reinterpret_cast<std::uint16_t*>(f->data[0] + y * f->linesize[0]);
        auto* pb = reinterpret_cast<std::uint16_t*>(f->data[1] + y * f->linesize[1]);
        auto* pr = reinterpret_cast<std::uint16_t*>(f->data[2] + y * f->linesize[2]);
        for (int x = 0; x < width / 2; ++x) {
            // Eight bytes carry two pixels as Cb, Y, Cr, Y in little-endian 16-bit words. The
            // 10-bit value sits in the upper bits, so 0xFFC0 becomes 0x3FF. Width must be even, or
            // the last pixel is left out.
            const std::uint8_t* p = line + 8 * x;
            pb[x] = static_cast<std::uint16_t>((p[0] | p[1] << 8) >> 6);
            py[2 * x] = static_cast<std::uint16_t>((p[2] | p[3] << 8) >> 6);
            pr[x] = static_cast<std::uint16_t>((p[4] | p[5] << 8) >> 6);
            py[2 * x + 1] = static_cast<std::uint16_t>((p[6] | p[7] << 8) >> 6);
        }
    }
}

// The inverse of Unpack16, with the low six bits of each word written as zero: a sample of 512
// becomes 0x8000, stored as 00 80.
void Pack16(const AVFrame* f, int width, int height, std::uint8_t* out)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = out + static_cast<std::size_t>(y) * width * 4;
        const auto* py = reinterpret_cast<const std::uint16_t*>(f->data[0] + y * f->linesize[0]);
        const auto* pb = reinterpret_cast<const std::uint16_t*>(f->data[1] + y * f->linesize[1]);
        const auto* pr = reinterpret_cast<const std::uint16_t*>(f->data[2] + y * f->linesize[2]);
        for (int x = 0; x < width / 2; ++x) {
            const std::uint16_t v[4] = {pb[x], py[2 * x], pr[x], py[2 * x + 1]};
            for (int k = 0; k < 4; ++k) {
                // The mask keeps a sample within 10 bits, so that after the shift it still fits
                // the two bytes written.
                const unsigned w = static_cast<unsigned>(v[k] & 0x3FF) << 6;
                line[8 * x + 2 * k] = static_cast<std::uint8_t>(w);
                line[8 * x + 2 * k + 1] = static_cast<std::uint8_t>(w >> 8);
            }
        }
    }
}

bool AllocFrame(AVFrame* f, int width, int height, AVPixelFormat format)
{
    // A frame of the right shape is reused, but an encoder may still hold a reference to its
    // buffer. Making it writable gives it a buffer of its own in that case, so new samples do not
    // alter a picture in use.
    if (f->buf[0] && f->width == width && f->height == height && f->format == format)
        return av_frame_make_writable(f) >= 0;
    av_frame_unref(f);
    // av_frame_get_buffer works out the plane sizes from these three fields, so they must be set
    // first.
    f->width = width;
    f->height = height;
    f->format = format;
    return av_frame_get_buffer(f, 0) >= 0;
}

// FFmpeg's v210 coder, one per direction, opened for one raster.
struct V210 {
    AVCodecContext* ctx = nullptr;
    ~V210() { avcodec_free_context(&ctx); }
    bool Open(bool encode, int width, int height)
    {
        // The direction is not compared, so one object must be used either for encoding or for
        // decoding, not for both.
        if (ctx && ctx->width == width && ctx->height == height)
            return true;
        avcodec_free_context(&ctx);
        const AVCodec* codec = encode ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
        if (!codec || !(ctx = avcodec_alloc_context3(codec)))
            return false;
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_YUV422P10;
        // The encoder needs some time base to open; the value has no bearing on the packed
        // samples.
        ctx->time_base = AVRational{1, 25};
        return avcodec_open2(ctx, codec, nullptr) == 0;
    }
};

// The input must hold V210Pitch(width) * height bytes. On success out refers to a buffer from the
// decoder, and whatever it held before is released.
bool V210ToFrame(V210& coder, const std::uint8_t* in, int width, int height, AVFrame* out, AVPacket* packet)
{
    if (!coder.Open(false, width, height))
        return false;
    av_packet_unref(packet);
    packet->data = const_cast<std::uint8_t*>(in);
    packet->size = V210Pitch(width) * height;
    av_frame_unref(out);
    const bool ok = avcodec_send_packet(coder.ctx, packet) == 0 && avcodec_receive_frame(coder.ctx, out) == 0;
    // The packet only borrowed the caller's memory, so the pointer is cleared and does not linger
    // in the reused packet.
    packet->data = nullptr;
    packet->size = 0;
    return ok;
}

bool FrameToV210(V210& coder, const AVFrame* in, int width, int height, std::uint8_t* out, AVPacket* packet)
{
    if (!coder.Open(true, width, height))
        return false;
    if (avcodec_send_frame(coder.ctx, in) != 0 || avcodec_receive_packet(coder.ctx, packet) != 0)
        return false;
    const int pitch = V210Pitch(width);
    // A short packet is refused before the copy. A longer one is accepted, but only the picture
    // itself is copied, so out needs exactly pitch * height bytes.
    const bool ok = packet->size >= pitch * height;
    if (ok)
        std::memcpy(out, packet->data, static_cast<std::size_t>(pitch) * height);
    av_packet_unref(packet);
    return ok;
}

}  // namespace

// --- encoder ---------------------------------------------------------------

struct AVCIntraEncoderState {
    const FormatFacts* facts = nullptr;
    AVCodecContext* ctx = nullptr;
    AVFrame* input = nullptr;   // 4:2:2 10-bit as given
    AVFrame* coded = nullptr;   // what x264 takes
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    V210 v210;
    // Filled once by the grey picture at opening and only read afterwards.
    std::uint8_t block[kBlockBytes] = {};
    // Bytes of a coded frame without the block. Every later frame must match it exactly.
    int streamSize = 0;

    // FFmpeg's free functions accept null, so a state abandoned halfway through opening is also
    // released correctly.
    ~AVCIntraEncoderState()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&input);
        av_frame_free(&coded);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }

    // Codes `coded` and copies the frame's bytes behind the block (or all
    // of them when `all`) to out.
    bool Code(std::int64_t pts, std::uint8_t* out, int outBytes, bool keepBlock)
    {
        coded->pts = pts;
        if (avcodec_send_frame(ctx, coded) != 0 || avcodec_receive_packet(ctx, packet) != 0)
            return false;
        // A packet no longer than the block has no picture data behind it, and the sizes below
        // would not make sense.
        bool ok = packet->size > kBlockBytes;
        if (ok && keepBlock)
            std::memcpy(block, packet->data, kBlockBytes);
        if (ok && out) {
            // Output buffers are sized from streamSize, so a frame of another length is an error
            // and is not cut or padded.
            ok = packet->size - kBlockBytes == outBytes;
            if (ok)
                std::memcpy(out, packet->data + kBlockBytes, static_cast<std::size_t>(outBytes));
        }
        // Without an output buffer, as at opening, the call measures the frame size instead.
        if (ok && !out)
            streamSize = packet->size - kBlockBytes;
        av_packet_unref(packet);
        return ok;
    }
};

// Returns null for an unknown format, when FFmpeg lacks libx264, or when any step fails; the
// unique_ptr then frees what was already built. The caller closes a returned handle with
// AVCIntraCloseEncoder.
AVCIntraEncoderHandle AVCIntraOpenEncoder(int formatCode)
{
    const FormatFacts* facts = FactsOf(formatCode);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!facts || !codec)
        return nullptr;
    std::unique_ptr<AVCIntraEncoderState> s(new AVCIntraEncoderState);
    s->facts = facts;
    s->ctx = avcodec_alloc_context3(codec);
    s->input = av_frame_alloc();
    s->coded = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->ctx || !s->input || !s->coded || !s->packet)
        return nullptr;
    AVCodecContext* c = s->ctx;
    c->width = CodedWidth(*facts);
    c->height = facts->height;
    c->pix_fmt = facts->avcClass == 50 ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV422P10;
    c->framerate = AVRational{facts->rateNum, facts->rateDen};
    // The inverse of the frame rate, so a timestamp simply counts frames.
    c->time_base = AVRational{facts->rateDen, facts->rateNum};
    c->thread_count = 1;  // one picture in, one frame out: no look-ahead delay
    if (facts->interlaced)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    // The class must be set before the codec is opened, since x264 fixes its stream parameters at
    // that point.
    av_opt_set_int(c->priv_data, "avcintra-class", facts->avcClass, 0);
    av_opt_set(c->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0", 0);
    if (avcodec_open2(c, codec, nullptr) != 0)
        return nullptr;
    // A mid-grey picture gives the parameter-set block and the frame size.
    if (!AllocFrame(s->coded, c->width, c->height, c->pix_fmt))
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        // In 4:2:0 the two chroma planes have half the lines; in 4:2:2 they have all of them.
        const int lines = plane && facts->avcClass == 50 ? c->height / 2 : c->height;
        for (int y = 0; y < lines; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(s->coded->data[plane] + y * s->coded->linesize[plane]);
            // The line size is in bytes and a sample takes two, so this fills the whole line,
            // padding included. 512 is the middle of the 10-bit range.
            for (int x = 0; x < s->coded->linesize[plane] / 2; ++x)
                row[x] = 512;
        }
    }
    // Uses timestamp 0, which is why real frames are numbered from 1.
    if (!s->Code(0, nullptr, 0, true))
        return nullptr;
    return s.release();
}

int AVCIntraGetStreamSize(AVCIntraEncoderHandle handle, int* bytes)
{
    if (!handle || !bytes)
        return 1;
    *bytes = handle->streamSize;
    return 0;
}

// Copies 512 bytes, which the caller puts in front of a frame wherever the stream needs its
// parameter sets.
int AVCIntraGetParameterSet(AVCIntraEncoderHandle handle, std::uint8_t* block)
{
    if (!handle || !block)
        return 1;
    std::memcpy(block, handle->block, kBlockBytes);
    return 0;
}

// The output must have room for the size AVCIntraGetStreamSize reports. Input format 1 is packed
// 16-bit 4:2:2 and 2 is v210; others are refused.
int AVCIntraEncodeAFrame(AVCIntraEncoderHandle s, const std::uint8_t* input, std::uint8_t* output,
                         std::uint32_t frameNumber, int inputFormat, int fullWidth)
{
    if (!s || !input || !output || (inputFormat != 1 && inputFormat != 2))
        return 1;
    const FormatFacts& f = *s->facts;
    // For class 50 the caller may supply lines already reduced to the coded width. The other
    // classes code the full width, so the flag makes no difference there.
    const int width = f.avcClass == 50 && !fullWidth ? CodedWidth(f) : FullWidth(f);
    const int height = f.height;
    if (inputFormat == 2) {
        if (!V210ToFrame(s->v210, input, width, height, s->input, s->packet))
            return 1;
    } else {
        if (!AllocFrame(s->input, width, height, AV_PIX_FMT_YUV422P10))
            return 1;
        Unpack16(input, width, height, s->input);
    }
    // The encoder may still refer to the previous picture, so the frame is made writable again
    // before it is filled.
    if (!AllocFrame(s->coded, s->ctx->width, height, s->ctx->pix_fmt))
        return 1;
    if (f.avcClass == 50) {
        // Class 50 codes fewer samples a line and 4:2:0; an interlaced
        // picture's chroma is subsampled within each field.
        s->scaler = sws_getCachedContext(s->scaler, width, height, AV_PIX_FMT_YUV422P10, s->ctx->width, height,
                                         AV_PIX_FMT_YUV420P10, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!s->scaler)
            return 1;
        sws_scale(s->scaler, s->input->data, s->input->linesize, 0, height, s->coded->data, s->coded->linesize);
    } else {
        // Outside class 50 the input already has the coded size and pixel format, so a plain copy
        // is enough.
        av_frame_copy(s->coded, s->input);
    }
    // Adding 1 keeps the first frame apart from the grey picture's timestamp 0. The cast comes
    // first so that the largest 32-bit frame number does not wrap. Frame numbers should rise from
    // call to call.
    return s->Code(static_cast<std::int64_t>(frameNumber) + 1, output, s->streamSize, false) ? 0 : 1;
}

void AVCIntraCloseEncoder(AVCIntraEncoderHandle handle) { delete handle; }

// --- decoder ---------------------------------------------------------------

struct AVCIntraDecoderState {
    const FormatFacts* facts = nullptr;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* full = nullptr;  // full width 4:2:2 10-bit
    AVFrame* eight = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    SwsContext* toEight = nullptr;
    V210 v210;
    // Chooses bicubic over nearest-sample scaling when class 50 pictures are widened; off until it
    // is set.
    bool filter = false;

    ~AVCIntraDecoderState()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_frame_free(&full);
        av_frame_free(&eight);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        sws_freeContext(toEight);
    }
};

// Needs 512 readable bytes and looks for the parameter set in them. The type is written only on
// success; a return of 1 means no decodable row matches.
int AVCIntraGetStype(const std::uint8_t* data, int* streamType)
{
    Sps sps;
    if (!data || !streamType || !FindSps(data, kBlockBytes, sps))
        return 1;
    int avcClass = 0;
    // Profile 110 with 4:2:0 is class 50. Classes 100 and 200 share profile 122 with 4:2:2, so the
    // level tells them apart: up to 4.1 (stored as 41) is 100, above it 200.
    if (sps.profile == 110 && sps.chroma == 1)
        avcClass = 50;
    else if (sps.profile == 122 && sps.chroma == 2)
        avcClass = sps.level <= 41 ? 100 : 200;
    if (!avcClass || !sps.unitsInTick || !sps.timeScale)
        return 1;
    // H.264 counts two ticks a frame, hence the 2: a time scale of 60000 with 1001 units gives
    // 29.97, and 50 with 1 unit gives 25.
    const double fps = sps.timeScale / (2.0 * sps.unitsInTick);
    // Narrow ranges allow for rounding in the division. Exactly 24, 30 or 60 frames a second falls
    // in neither family and is refused.
    const bool fifty = (fps > 24.9 && fps < 25.1) || (fps > 49.9 && fps < 50.1);
    const bool sixty = (fps > 23.9 && fps < 24.0) || (fps > 29.9 && fps < 30.0) || (fps > 59.9 && fps < 60.0);
    if (!fifty && !sixty)
        return 1;
    const bool high = fps > 40;
    // Any other height becomes 0, which no row has, so the search fails.
    const int height = sps.height == 1080 ? 1080 : sps.height == 720 ? 720 : 0;
    for (const FormatFacts& f : kFormats) {
        if (!f.decodable || f.avcClass != avcClass || f.height != height || FiftyHz(f) != fifty)
            continue;
        // 1080 rows are also told apart by scan, and progressive ones by low or high rate. For 720
        // the family is enough, because the decodable rows hold only 50 and 59.94: class 100 at 25
        // frames a second reports 41.
        if (height == 1080 && (f.interlaced != !sps.frameMbsOnly ||
                               (!f.interlaced && (f.rateNum / f.rateDen > 40) != high)))
            continue;
        *streamType = f.code;
        return 0;
    }
    return 1;
}

// Takes a type such as AVCIntraGetStype reports; encode-only formats and thread counts below 1
// give null.
AVCIntraDecoderHandle AVCIntraOpenDecoder(int streamType, int threads)
{
    const FormatFacts* facts = FactsOf(streamType);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!facts || !facts->decodable || !codec || threads < 1)
        return nullptr;
    std::unique_ptr<AVCIntraDecoderState> s(new AVCIntraDecoderState);
    s->facts = facts;
    s->ctx = avcodec_alloc_context3(codec);
    s->frame = av_frame_alloc();
    s->full = av_frame_alloc();
    s->eight = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->ctx || !s->frame || !s->full || !s->eight || !s->packet)
        return nullptr;
    // Slice threads: a frame's picture comes out of the call that takes it.
    s->ctx->thread_count = threads;
    s->ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(s->ctx, codec, nullptr) != 0)
        return nullptr;
    return s.release();
}

// May be changed between frames: the cached scaler is rebuilt when its flags differ. It matters
// only for pictures that need scaling.
int AVCIntraSetHorizontalFilter(AVCIntraDecoderHandle handle, int on)
{
    if (!handle)
        return 1;
    handle->filter = on != 0;
    return 0;
}

// The width of the delivered picture, so class 50 reports 1920 or 1280 and not its narrower coded
// width.
int AVCIntraGetPictureWidth(AVCIntraDecoderHandle handle, int* width)
{
    if (!handle || !width)
        return 1;
    *width = FullWidth(*handle->facts);
    return 0;
}

int AVCIntraGetPictureHeight(AVCIntraDecoderHandle handle, int* height)
{
    if (!handle || !height)
        return 1;
    *height = handle->facts->height;
    return 0;
}

// Only checks that the caller expects the format's own raster; nothing is stored and no scaling to
// other sizes takes place.
int AVCIntraSetPictureSize(AVCIntraDecoderHandle handle, int width, int height)
{
    if (!handle || width != FullWidth(*handle->facts) || height != handle->facts->height)
        return 1;
    return 0;
}

// Leaves out the parameter-set block, so a frame that carries it is 512 bytes longer.
int AVCIntraGetCodedFrameSize(AVCIntraDecoderHandle handle, int* bytes)
{
    if (!handle || !bytes)
        return 1;
    *bytes = CodedFrameBytes(*handle->facts);
    return 0;
}

// Returns bytes, not a status; 0 means an unsupported pair of format and depth. For 1920 x 1080,
// v210 takes 5120 * 1080 = 5529600 bytes, packed 16-bit 8294400 and 8-bit 4147200.
int AVCIntraGetOutputBufferSize(AVCIntraDecoderHandle handle, int outputFormat, int bitDepth)
{
    if (!handle)
        return 0;
    const int width = FullWidth(*handle->facts), height = handle->facts->height;
    if (outputFormat == 2 && bitDepth == 10)
        return V210Pitch(width) * height;
    if (outputFormat == 1 && bitDepth == 10)
        return width * 4 * height;
    if (outputFormat == 0 && bitDepth == 8)
        return width * 2 * height;
    return 0;
}

int AVCIntraDecodeAFrame(AVCIntraDecoderHandle s, const std::uint8_t* input, std::uint8_t* output,
                         int outputFormat, int bitDepth)
{
    if (!s || !input || !output || AVCIntraGetOutputBufferSize(s, outputFormat, bitDepth) == 0)
        return 1;
    const FormatFacts& f = *s->facts;
    av_packet_unref(s->packet);
    s->packet->data = const_cast<std::uint8_t*>(input);
    // The length comes from the format table, not from the caller, so input must hold a whole
    // frame. Class 100 at 1080/25 reads 568320 bytes, or 568832 when the block is in front.
    s->packet->size = CodedFrameBytes(f) + (HasBlock(input) ? kBlockBytes : 0);
    av_frame_unref(s->frame);
    const bool decoded = avcodec_send_packet(s->ctx, s->packet) == 0 && avcodec_receive_frame(s->ctx, s->frame) == 0;
    s->packet->data = nullptr;
    s->packet->size = 0;
    const int width = FullWidth(f), height = f.height;
    // A stream of another class or raster than the handle was opened for is refused here, before
    // its sizes are used for output.
    if (!decoded || s->frame->height != height || s->frame->width != CodedWidth(f))
        return 1;
    const AVFrame* source = s->frame;
    if (s->frame->format != AV_PIX_FMT_YUV422P10 || s->frame->width != width) {
        // Class 50: back to the full raster width, with the chosen filter.
        s->scaler = sws_getCachedContext(s->scaler, s->frame->width, height,
                                         static_cast<AVPixelFormat>(s->frame->format), width, height,
                                         AV_PIX_FMT_YUV422P10, s->filter ? SWS_BICUBIC : SWS_POINT, nullptr,
                                         nullptr, nullptr);
        if (!s->scaler || !AllocFrame(s->full, width, height, AV_PIX_FMT_YUV422P10))
            return 1;
        sws_scale(s->scaler, s->frame->data, s->frame->linesize, 0, height, s->full->data, s->full->linesize);
        source = s->full;
    }
    // The packet was emptied after decoding, so it can be used again to receive the v210 data.
    if (outputFormat == 2)
        return FrameToV210(s->v210, source, width, height, output, s->packet) ? 0 : 1;
    if (outputFormat == 1) {
        Pack16(source, width, height, output);
        return 0;
    }
    // Only the bit depth and packing change here, not the size, so nearest-sample scaling loses no
    // detail.
    s->toEight = sws_getCachedContext(s->toEight, width, height, AV_PIX_FMT_YUV422P10, width, height,
                                      AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
    if (!s->toEight)
        return 1;
    // UYVY is a single packed plane, so swscale writes straight into the caller's buffer at two
    // bytes a pixel with no line padding.
    std::uint8_t* planes[4] = {output, nullptr, nullptr, nullptr};
    int strides[4] = {width * 2, 0, 0, 0};
    sws_scale(s->toEight, source->data, source->linesize, 0, height, planes, strides);
    return 0;
}

// Frees everything the handle owns through its destructor; a null handle does nothing.
void AVCIntraCloseDecoder(AVCIntraDecoderHandle handle) { delete handle; }
