// The SDK layer's own pieces: the UYVY packing and unpacking loops, the
// start-code scan, the settings check, the decoder's end-of-pictures mark,
// its pictures against libavcodec's however the stream is cut into calls,
// RGB pictures that stay within the caller's buffer, and pictures with
// lines left out at the top.
#include "platform/sdk/mpegsdk/MpegSdkInternal.h"
#include "platform/sdk/mpegsdk/mpeg_import.h"
#include "platform/sdk/mpegsdk/mpeg_video_dec.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(MpegSdk, VectorPackingMatchesThePlainLoop)
{
    std::mt19937 random(7);
    for (int width = 2; width <= 96; width += 2) {
        std::vector<std::uint8_t> luma(width), cb(width / 2), cr(width / 2);
        for (auto* v : {&luma, &cb, &cr})
            for (auto& b : *v)
                b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> fast(2 * width + 8, 0xEE), plain(2 * width + 8, 0xEE);
        mpegsdk::PackUyvyRow(luma.data(), cb.data(), cr.data(), fast.data(), width);
        mpegsdk::PackUyvyRowPlain(luma.data(), cb.data(), cr.data(), plain.data(), width);
        ASSERT_EQ(fast, plain) << width;
        EXPECT_EQ(fast[0], cb[0]);
        EXPECT_EQ(fast[1], luma[0]);
        EXPECT_EQ(fast[2], cr[0]);
        EXPECT_EQ(fast[3], luma[1]);
        EXPECT_EQ(fast[2 * width], 0xEE);  // nothing written behind the line
    }
}

TEST(MpegSdk, VectorUnpackingMatchesThePlainLoop)
{
    std::mt19937 random(11);
    for (int width = 2; width <= 96; width += 2) {
        std::vector<std::uint8_t> uyvy(2 * width);
        for (auto& b : uyvy)
            b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> luma(width + 8, 0xEE), cb(width / 2 + 8, 0xEE), cr(width / 2 + 8, 0xEE);
        std::vector<std::uint8_t> plainLuma = luma, plainCb = cb, plainCr = cr;
        mpegsdk::UnpackUyvyRow(uyvy.data(), luma.data(), cb.data(), cr.data(), width);
        mpegsdk::UnpackUyvyRowPlain(uyvy.data(), plainLuma.data(), plainCb.data(), plainCr.data(), width);
        ASSERT_EQ(luma, plainLuma) << width;
        ASSERT_EQ(cb, plainCb) << width;
        ASSERT_EQ(cr, plainCr) << width;
        EXPECT_EQ(cb[0], uyvy[0]);
        EXPECT_EQ(luma[0], uyvy[1]);
        EXPECT_EQ(cr[0], uyvy[2]);
        EXPECT_EQ(luma[1], uyvy[3]);
        EXPECT_EQ(luma[width], 0xEE);  // nothing written behind the lines
        EXPECT_EQ(cb[width / 2], 0xEE);
        EXPECT_EQ(cr[width / 2], 0xEE);
    }
}

// The first start code at or after from, found byte by byte.
std::size_t PlainStartCode(const std::vector<std::uint8_t>& b, std::size_t from)
{
    for (std::size_t i = from; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            return i;
    return b.size();
}

TEST(MpegSdk, StartCodeScanMatchesTheByteLoop)
{
    std::mt19937 random(3);
    // Sizes around the 32-byte steps of the vector scan and its tail.
    for (std::size_t size : {0, 1, 3, 4, 5, 7, 33, 34, 35, 64, 65, 66, 301, 1027}) {
        for (int round = 0; round < 20; ++round) {
            // Mostly small values, so zeros, ones and start codes (also
            // overlapping ones and ones cut by the end) are common.
            std::vector<std::uint8_t> b(size);
            for (auto& v : b)
                v = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 3);
            for (std::size_t from = 0; from <= size + 2; ++from)
                ASSERT_EQ(mpegsdk::NextStartCode(b.data(), b.size(), from), PlainStartCode(b, from))
                    << "size " << size << " from " << from;
        }
    }
}

// An intra-only 4:2:2 MPEG-2 stream of libavcodec's (w x h, interlaced,
// 6 pictures of moving detail), where each coded picture ends, and its own
// decode packed to UYVY.
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
    std::vector<std::vector<std::uint8_t>> pictures;
};

void PackPicture(const AVFrame* f, std::vector<std::uint8_t>& out)
{
    out.assign(static_cast<std::size_t>(f->width) * 2 * f->height, 0);
    for (int y = 0; y < f->height; ++y)
        mpegsdk::PackUyvyRowPlain(f->data[0] + y * f->linesize[0], f->data[1] + y * f->linesize[1],
                                  f->data[2] + y * f->linesize[2], out.data() + y * f->width * 2, f->width);
}

Stream MakeStream(int w = 48, int h = 32)
{
    Stream s;
    AVCodecContext* enc = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO));
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = AV_PIX_FMT_YUV422P;
    enc->time_base = AVRational{1, 25};
    enc->gop_size = 1;
    enc->max_b_frames = 0;
    enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    enc->bit_rate = 4000000;
    if (avcodec_open2(enc, nullptr, nullptr) < 0)
        return s;
    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = w;
    frame->height = h;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    AVCodecContext* dec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO));
    avcodec_open2(dec, nullptr, nullptr);
    AVFrame* out = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, out) == 0) {
            s.pictures.emplace_back();
            PackPicture(out, s.pictures.back());
            av_frame_unref(out);
        }
    };
    for (int n = 0; n <= 6; ++n) {
        if (n < 6) {
            av_frame_make_writable(frame);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < (p ? w / 2 : w); ++x)
                        frame->data[p][y * frame->linesize[p] + x] = static_cast<std::uint8_t>(
                            p ? 128 + ((x * 7 + y * 3 + n * 11) % 60) : (x * x + y * 5 + n * 9) % 220 + 16);
            frame->pts = n;
        }
        avcodec_send_frame(enc, n < 6 ? frame : nullptr);
        while (avcodec_receive_packet(enc, packet) == 0) {
            s.bytes.insert(s.bytes.end(), packet->data, packet->data + packet->size);
            s.ends.push_back(s.bytes.size());
            avcodec_send_packet(dec, packet);
            drain();
            av_packet_unref(packet);
        }
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&out);
    avcodec_free_context(&dec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    return s;
}

TEST(MpegSdk, DecoderPicturesDoNotDependOnHowTheStreamIsCut)
{
    const Stream stream = MakeStream();
    ASSERT_FALSE(stream.bytes.empty());
    ASSERT_EQ(stream.pictures.size(), 6u);
    for (std::size_t cut : {std::size_t(1), std::size_t(3), std::size_t(97), std::size_t(1000), stream.bytes.size()}) {
        bufstream_tt* bs = open_MPEGin_Video_stream();
        ASSERT_NE(bs, nullptr);
        // Asked for many threads before the picture size is known: the
        // codec opens again with the threads the size calls for.
        ASSERT_EQ(bs->auxinfo(bs, 16, MPEG_DEC_SET_THREADS, nullptr, 0), 0);
        ASSERT_EQ(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0), 0);
        std::vector<std::vector<std::uint8_t>> got;
        auto take = [&] {
            const int state = bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0);
            if ((state & (MPEG_DEC_PICTURE | MPEG_DEC_DECODED)) != (MPEG_DEC_PICTURE | MPEG_DEC_DECODED))
                return;
            std::vector<std::uint8_t> picture(48 * 2 * 32);
            frame_tt frame{};
            frame.width = 48;
            frame.height = 32;
            frame.four_cc = MPEG_FOURCC_UYVY;
            frame.stride = 96;
            frame.plane = picture.data();
            ASSERT_EQ(bs->auxinfo(bs, 0, GET_PIC, &frame, sizeof frame), 0);
            got.push_back(picture);
        };
        for (std::size_t at = 0; at < stream.bytes.size();) {
            const std::size_t chunk = std::min(cut, stream.bytes.size() - at);
            std::size_t used = 0;
            while (used < chunk) {
                used += bs->copybytes(bs, const_cast<std::uint8_t*>(stream.bytes.data() + at + used),
                                      static_cast<std::uint32_t>(chunk - used));
                take();
            }
            at += chunk;
        }
        for (int k = 0; k < 8; ++k) {
            bs->copybytes(bs, nullptr, 0);
            take();
        }
        ASSERT_EQ(got.size(), stream.pictures.size()) << "cut " << cut;
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], stream.pictures[k]) << "cut " << cut << " picture " << k;
        bs->done(bs, 1);
        bs->free(bs);
    }
}

// The pictures of the stream from coded picture first on, handed over a
// coded picture a call (as the GOP handler hands them) after a restart of
// the decoder, then drained.
std::vector<std::vector<std::uint8_t>> DecodeFrom(bufstream_tt* bs, const Stream& stream, std::size_t first, int w,
                                                  int h)
{
    std::vector<std::vector<std::uint8_t>> got;
    if (bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0) != 0)
        return got;
    auto take = [&] {
        const int state = bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0);
        if ((state & (MPEG_DEC_PICTURE | MPEG_DEC_DECODED)) != (MPEG_DEC_PICTURE | MPEG_DEC_DECODED))
            return;
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * 2 * h);
        frame_tt frame{};
        frame.width = w;
        frame.height = h;
        frame.four_cc = MPEG_FOURCC_UYVY;
        frame.stride = 2 * w;
        frame.plane = picture.data();
        if (bs->auxinfo(bs, 0, GET_PIC, &frame, sizeof frame) == 0)
            got.push_back(picture);
    };
    for (std::size_t k = first; k < stream.ends.size(); ++k) {
        const std::size_t begin = k ? stream.ends[k - 1] : 0;
        for (std::size_t used = 0; begin + used < stream.ends[k];) {
            used += bs->copybytes(bs, const_cast<std::uint8_t*>(stream.bytes.data() + begin + used),
                                  static_cast<std::uint32_t>(stream.ends[k] - begin - used));
            take();
        }
    }
    for (int k = 0; k < 8; ++k) {
        bs->copybytes(bs, nullptr, 0);
        take();
    }
    return got;
}

// A restart of the decoder (INIT_FRAMES_PARSER, as at every random access)
// keeps its codec and the codec's slice threads while the pictures call for
// the same threads, and decodes the pictures of a new start as a fresh
// decoder does; pictures of a size that calls for other threads reopen the
// codec, and they and the first stream after them decode right.
TEST(MpegSdk, RestartsKeepTheCodecThreadsUntilThePicturesNeedOthers)
{
    const int w = 720, small = 608, large = 1088;
    const Stream a = MakeStream(w, small), b = MakeStream(w, large);
    ASSERT_EQ(a.pictures.size(), 6u);
    ASSERT_EQ(b.pictures.size(), 6u);
    auto tail = [](const Stream& s, std::size_t first) {
        return std::vector<std::vector<std::uint8_t>>(s.pictures.begin() + static_cast<std::ptrdiff_t>(first),
                                                      s.pictures.end());
    };
    bufstream_tt* bs = open_MPEGin_Video_stream();
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(bs->auxinfo(bs, 16, MPEG_DEC_SET_THREADS, nullptr, 0), 0);
    ASSERT_EQ(bs->auxinfo(bs, 1, MPEG_DEC_SET_PICTURE_END, nullptr, 0), 0);
    ASSERT_TRUE(DecodeFrom(bs, a, 0, w, small) == a.pictures);
    const std::set<int> threads = qemtest::ThreadIds();
    for (std::size_t first : {3, 0, 5, 1}) {
        ASSERT_TRUE(DecodeFrom(bs, a, first, w, small) == tail(a, first)) << "from " << first;
        EXPECT_EQ(qemtest::ThreadIds(), threads) << "from " << first;
    }
    // One slice thread per eight macroblock rows, at most one per processor.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const bool otherThreads = std::min(cores, (small + 15) / 16 / 8) != std::min(cores, (large + 15) / 16 / 8);
    ASSERT_TRUE(DecodeFrom(bs, b, 2, w, large) == tail(b, 2));
    if (otherThreads)
        EXPECT_NE(qemtest::ThreadIds(), threads);
    else
        EXPECT_EQ(qemtest::ThreadIds(), threads);
    const std::set<int> largeThreads = qemtest::ThreadIds();
    ASSERT_TRUE(DecodeFrom(bs, b, 4, w, large) == tail(b, 4));
    EXPECT_EQ(qemtest::ThreadIds(), largeThreads);
    ASSERT_TRUE(DecodeFrom(bs, a, 1, w, small) == tail(a, 1));
    bs->done(bs, 1);
    bs->free(bs);
}

TEST(MpegSdk, SettingsCheck)
{
    alignas(8) mpeg_v_settings s;
    mpegOutVideoDefaults(&s, MPEG_MPEG2, 1);
    EXPECT_EQ(mpegOutVideoChkSettings(nullptr, &s, 0, nullptr), 0);
    EXPECT_EQ(int{s.horizontal_size}, 720);  // a copy: the field is not 4-byte aligned
    EXPECT_EQ(int{s.vertical_size}, 576);  // a copy: the field is not 4-byte aligned
    // frame_rate_code 0: the exact rate, when a code and the frame rate
    // extension make it; MPEG-1 has no extension.
    alignas(8) mpeg_v_settings bad = s;
    bad.frame_rate_code = 9;
    EXPECT_NE(mpegOutVideoChkSettings(nullptr, &bad, 0, nullptr), 0);
    bad.frame_rate_code = 0;
    for (double rate : {15.0, 12.5, 10.0, 7.5, 24000.0 / 1001 / 2})
        EXPECT_EQ((bad.frame_rate = rate, mpegOutVideoChkSettings(nullptr, &bad, 0, nullptr)), 0) << rate;
    for (double rate : {17.3, 0.0, -25.0, 100.0})  // 100: beyond main level at 720 x 576
        EXPECT_NE((bad.frame_rate = rate, mpegOutVideoChkSettings(nullptr, &bad, 0, nullptr)), 0) << rate;
    bad.frame_rate = 15.0;
    bad.video_type = MPEG_MPEG1;
    EXPECT_NE(mpegOutVideoChkSettings(nullptr, &bad, 0, nullptr), 0);
    bad = s;
    bad.chroma_format = 2;  // 4:2:2 at main profile
    EXPECT_NE(mpegOutVideoChkSettings(nullptr, &bad, 0, nullptr), 0);
    bad = s;
    bad.horizontal_size = 1920;  // beyond main level
    EXPECT_NE(mpegOutVideoChkSettings(nullptr, &bad, 0, nullptr), 0);
    EXPECT_EQ(mpegOutVideoNew(nullptr, &bad, 0, -1, 0, 0), nullptr);
    mpegOutVideoDefaults(&s, MPEG_IMX_50, 1);
    EXPECT_EQ(int{s.vertical_size}, 608);  // a copy: the field is not 4-byte aligned
    EXPECT_EQ(s.chroma_format, 2);
    EXPECT_EQ(s.N, 1);
    EXPECT_EQ(mpegOutVideoChkSettings(nullptr, &s, 0, nullptr), 0);
    mpegOutVideoDefaults(&s, MPEG_IMX_50, 0);
    EXPECT_EQ(int{s.vertical_size}, 512);  // a copy: the field is not 4-byte aligned
    EXPECT_EQ(s.frame_rate_code, 4);
    EXPECT_EQ(mpegOutVideoChkSettings(nullptr, &s, 0, nullptr), 0);
    EXPECT_TRUE(mpegIsMpeg1Type(MPEG_VCD));
    EXPECT_TRUE(mpegIsMpeg2Type(MPEG_HDV_HD2));
    EXPECT_FALSE(mpegIsMpeg2Type(MPEG_TS_HD));
}

// Bytes after an empty picture header are ignored; nothing comes out of
// garbage, and the decoder takes every byte it was offered.
TEST(MpegSdk, DecoderIgnoresWhatFollowsTheEndOfPictures)
{
    bufstream_tt* bs = open_MPEGin_Video_stream();
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0), 0);
    std::vector<std::uint8_t> data = {0, 0, 1, 0x00, 0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0, 0, 1, 0x00, 1, 2, 3, 4,
                                      0, 0, 1, 0x01, 9, 9, 9, 9};
    EXPECT_EQ(bs->copybytes(bs, data.data(), static_cast<std::uint32_t>(data.size())), data.size());
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0) & MPEG_DEC_PICTURE, 0);
    bs->copybytes(bs, nullptr, 0);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0) & MPEG_DEC_PICTURE, 0);
    SEQ_Params sequence{};
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_DEC_GET_SEQ_PARAMS, &sequence, sizeof sequence), -1);
    frame_tt frame{};
    EXPECT_EQ(bs->auxinfo(bs, 0, GET_PIC, &frame, sizeof frame), -1);
    bs->done(bs, 1);
    bs->free(bs);
}

// Before INIT_FRAMES_PARSER the decoder reads the sequence header among
// the bytes it is given; afterwards it decodes pictures again.
TEST(MpegSdk, DecoderReadsTheSequenceHeaderBeforeItStarts)
{
    bufstream_tt* bs = open_MPEGin_Video_stream();
    ASSERT_NE(bs, nullptr);
    // 720 x 576 at code 3 (25 Hz), then an MPEG-2 sequence extension of
    // 4:2:2 interlaced video, then a picture start.
    std::vector<std::uint8_t> data = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x18,
                                      0, 0, 1, 0xB5, 0x14, 0x84, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0x00, 0, 0};
    EXPECT_EQ(bs->copybytes(bs, data.data(), 5), 5u);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0) & (MPEG_DEC_PICTURE | MPEG_DEC_SEQ_HEADER), 0);
    EXPECT_EQ(bs->copybytes(bs, data.data(), static_cast<std::uint32_t>(data.size())), data.size());
    const int state = bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0);
    EXPECT_EQ(state & (MPEG_DEC_PICTURE | MPEG_DEC_SEQ_HEADER), MPEG_DEC_PICTURE | MPEG_DEC_SEQ_HEADER);
    EXPECT_EQ(state & MPEG_DEC_DECODED, 0);
    SEQ_Params* sequence = nullptr;
    ASSERT_EQ(bs->auxinfo(bs, 0, MPEG_DEC_GET_SEQ_PARAMSP, &sequence, sizeof sequence), 0);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->horizontal_size, 720);
    EXPECT_EQ(sequence->vertical_size, 576);
    EXPECT_EQ(sequence->frame_rate_code, 3);
    EXPECT_EQ(sequence->chroma_format, 2);
    EXPECT_EQ(sequence->progressive_sequence, 0);
    ASSERT_EQ(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0), 0);
    EXPECT_EQ(bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0) & MPEG_DEC_SEQ_HEADER, 0);
    bs->done(bs, 1);
    bs->free(bs);
}

}  // namespace

// A first sequence header of an odd width (771) and a second one of 16x16:
// the pictures come out at the size the stream opened with, at a stride of
// exactly two bytes a pixel, and not a byte behind the picture is touched.
TEST(MpegSdk, ImportWritesNothingBehindAnOddWidthPicture)
{
    const std::vector<std::uint8_t> file = {0x00, 0x00, 0x01, 0xb3, 0x30, 0x30, 0x30, 0x00, 0x00, 0x01, 0xb3,
                                            0x01, 0x00, 0x10, 0xeb, 0xff, 0xff, 0xff, 0x18, 0x00, 0x00, 0x01,
                                            0x00, 0x00, 0x0f, 0x00, 0x00, 0x01, 0x01, 0x9e, 0xf8};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qem_mpegsdk_odd_width_" + std::to_string(::getpid()) + ".m2v");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    const std::string narrow = path.string();
    const std::u16string name(narrow.begin(), narrow.end());

    mpegin_tt* in = mpegInNew(nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    in->video_decode = 1;
    ASSERT_EQ(mpegInOpen(in, name.c_str()), 0);
    ASSERT_EQ(in->width, 771);
    ASSERT_GT(in->height, 0);
    const std::size_t pictureBytes = static_cast<std::size_t>(in->width) * 2 * static_cast<std::size_t>(in->height);
    std::vector<std::uint8_t> picture(pictureBytes + 64, 0xA5);
    frame_tt frame{};
    frame.width = in->width;
    frame.height = in->height;
    frame.four_cc = MPEG_FOURCC_UYVY;
    frame.stride = in->width * 2;
    frame.plane = picture.data();
    in->output = &frame;
    mpegInSeekFrame(in, 0);
    mpegInNextFrame(in);
    mpegInSeekFrame(in, in->num_frames - 1);
    mpegInNextFrame(in);
    for (std::size_t i = pictureBytes; i < picture.size(); ++i)
        ASSERT_EQ(picture[i], 0xA5) << "byte " << i - pictureBytes << " behind the picture";
    mpegInFree(in);
    std::filesystem::remove(path);
}

// The import reads its file through the I/O layer (FFmpeg's demuxer on the
// layer's AVIOContext): a file the disk cannot read does not open.
TEST(MpegSdk, ImportOfAFileTheDiskRefusesFails)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("refused.m2v");
    const std::string bytes = {0x00, 0x00, 0x01, char(0xb3), 0x01, 0x00, 0x10, char(0xeb), char(0xff), char(0xff),
                               char(0xff), 0x18, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0f, 0x00, 0x00, 0x01, 0x01,
                               char(0x9e), char(0xf8)};
    ASSERT_TRUE(qemtest::WriteFile(path, bytes));
    const std::u16string name(path.begin(), path.end());
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "readable");
        std::unique_ptr<qemtest::TransferFault> fault(refuse ? new qemtest::TransferFault(path, 3, false) : nullptr);
        mpegin_tt* in = mpegInNew(nullptr, nullptr);
        ASSERT_NE(in, nullptr);
        in->video_decode = 1;
        EXPECT_EQ(mpegInOpen(in, name.c_str()) == 0, !refuse);
        mpegInFree(in);
        if (fault)
            EXPECT_GE(fault->Failed(), 1);
    }
}

// RGB pictures of a width whose rows do not end on a 64-byte step (120
// pixels), from the decoder's GET_PIC and from the import library, each
// into a buffer of exactly the picture's rows: not a byte behind it is
// touched.
TEST(MpegSdk, RgbPicturesStayWithinTheCallersBuffer)
{
    const int w = 120, h = 32;
    const Stream stream = MakeStream(w);
    ASSERT_FALSE(stream.bytes.empty());
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qem_mpegsdk_rgb_" + std::to_string(::getpid()) + ".m2v");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), file);
    std::fclose(file);
    const std::string narrow = path.string();
    const std::u16string name(narrow.begin(), narrow.end());

    struct Case {
        const char* name;
        bool import;
        std::uint32_t fourcc;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {"decoder BGRA", false, MPEG_FOURCC_BGRA, 4},
        {"decoder BGR3", false, MPEG_FOURCC_BGR3, 3},
        {"import BGR3", true, MPEG_FOURCC_BGR3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t pictureBytes = static_cast<std::size_t>(w) * c.bytesPerPixel * h;
        std::vector<std::uint8_t> picture(pictureBytes + 64, 0xA5);
        frame_tt frame{};
        frame.width = w;
        frame.height = h;
        frame.four_cc = c.fourcc;
        frame.stride = w * c.bytesPerPixel;
        frame.plane = picture.data();
        if (c.import) {
            mpegin_tt* in = mpegInNew(nullptr, nullptr);
            ASSERT_NE(in, nullptr);
            in->video_decode = 1;
            ASSERT_EQ(mpegInOpen(in, name.c_str()), 0);
            ASSERT_EQ(in->width, w);
            in->output = &frame;
            mpegInSeekFrame(in, 0);
            mpegInNextFrame(in);
            mpegInFree(in);
        } else {
            bufstream_tt* bs = open_MPEGin_Video_stream();
            ASSERT_NE(bs, nullptr);
            ASSERT_EQ(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0), 0);
            bs->copybytes(bs, const_cast<std::uint8_t*>(stream.bytes.data()),
                          static_cast<std::uint32_t>(stream.bytes.size()));
            bs->copybytes(bs, nullptr, 0);
            const int state = bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0);
            ASSERT_EQ(state & (MPEG_DEC_PICTURE | MPEG_DEC_DECODED), MPEG_DEC_PICTURE | MPEG_DEC_DECODED);
            EXPECT_EQ(bs->auxinfo(bs, 0, GET_PIC, &frame, sizeof frame), 0);
            bs->done(bs, 1);
            bs->free(bs);
        }
        EXPECT_NE(picture[0], 0xA5) << "no picture was delivered";
        EXPECT_EQ(std::count(picture.begin() + static_cast<std::ptrdiff_t>(pictureBytes), picture.end(), 0xA5), 64)
            << "bytes behind the picture were written";
    }
    std::filesystem::remove(path);
}

// GET_PIC with lines left out at the top (its offset) writes the lines
// below them of the picture as delivered whole, at its own size in UYVY (a
// small picture packed on the calling thread, a large one in bands on the
// slice threads), scaled and converted alike, into a buffer of exactly
// those lines.
TEST(MpegSdk, PicturesWithTopLinesLeftOutAreTheLinesBelowThem)
{
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{64, 288}, Size{720, 1088}}) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Stream stream = MakeStream(w, h);
        ASSERT_EQ(stream.pictures.size(), 6u);
        bufstream_tt* bs = open_MPEGin_Video_stream();
        ASSERT_NE(bs, nullptr);
        ASSERT_EQ(bs->auxinfo(bs, 16, MPEG_DEC_SET_THREADS, nullptr, 0), 0);
        ASSERT_EQ(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0), 0);
        bs->copybytes(bs, const_cast<std::uint8_t*>(stream.bytes.data()), static_cast<std::uint32_t>(stream.ends[0]));
        bs->copybytes(bs, nullptr, 0);
        const int state = bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0);
        ASSERT_EQ(state & (MPEG_DEC_PICTURE | MPEG_DEC_DECODED), MPEG_DEC_PICTURE | MPEG_DEC_DECODED);
        struct Case {
            const char* name;
            std::uint32_t fourcc;
            int bytesPerPixel;
            int width;
            int top;
        };
        const Case cases[] = {
            {"UYVY at its size", MPEG_FOURCC_UYVY, 2, w, 32},
            {"UYVY at its size, an odd line down", MPEG_FOURCC_UYVY, 2, w, 3},
            {"UYVY at its size, one line", MPEG_FOURCC_UYVY, 2, w, h - 1},
            {"UYVY scaled", MPEG_FOURCC_UYVY, 2, w / 2, 5},
            {"BGRA", MPEG_FOURCC_BGRA, 4, w, 8},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::size_t line = static_cast<std::size_t>(c.width) * c.bytesPerPixel;
            auto get = [&](int top, std::vector<std::uint8_t>& picture) {
                picture.assign(line * static_cast<std::size_t>(h - top) + 64, 0xA5);
                frame_tt frame{};
                frame.width = c.width;
                frame.height = h - top;
                frame.four_cc = c.fourcc;
                frame.stride = static_cast<std::int32_t>(line);
                frame.plane = picture.data();
                return bs->auxinfo(bs, static_cast<std::uint32_t>(top), GET_PIC, &frame, sizeof frame);
            };
            std::vector<std::uint8_t> whole, below;
            ASSERT_EQ(get(0, whole), 0);
            if (c.fourcc == MPEG_FOURCC_UYVY && c.width == w)
                ASSERT_TRUE(std::equal(stream.pictures[0].begin(), stream.pictures[0].end(), whole.begin()));
            ASSERT_EQ(get(c.top, below), 0);
            const std::size_t bytes = line * static_cast<std::size_t>(h - c.top);
            EXPECT_TRUE(std::equal(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(bytes),
                                   whole.begin() + static_cast<std::ptrdiff_t>(line * c.top)));
            EXPECT_EQ(std::count(below.begin() + static_cast<std::ptrdiff_t>(bytes), below.end(), 0xA5), 64)
                << "bytes behind the picture were written";
        }
        // Lines left out that take the picture past what an int holds are
        // refused.
        frame_tt frame{};
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * 2);
        frame.width = w;
        frame.height = 1;
        frame.four_cc = MPEG_FOURCC_UYVY;
        frame.stride = 2 * w;
        frame.plane = picture.data();
        EXPECT_EQ(bs->auxinfo(bs, 0x80000000u, GET_PIC, &frame, sizeof frame), -1);
        EXPECT_EQ(bs->auxinfo(bs, 0x7FFFFFFFu, GET_PIC, &frame, sizeof frame), -1);
        bs->done(bs, 1);
        bs->free(bs);
    }
}
