// Test support of the MPEG codec layer tests: moving UYVY pictures, PSNR,
// an MPEG-2 stream coded by the layer, a frame reader over it, and ffprobe.
#pragma once

#include "omek/codec/McMpegEncoder.h"
#include "omek/io/FrameReaderI.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mctest {

// A moving picture with detail: a diagonal ramp that scrolls, a bright box
// that moves and fine texture; 8-bit UYVY, width x 2 bytes a line.
inline std::vector<std::uint8_t> MovingPicture(int width, int height, int n)
{
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * 2);
    const int boxX = (n * 7) % (width - 48), boxY = (n * 3) % (height - 48);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = &p[static_cast<std::size_t>(y) * width * 2];
        for (int x = 0; x < width; ++x) {
            int luma = 40 + ((x + y + 4 * n) % 160) + (((x / 3) ^ (y / 3)) & 7);
            if (x >= boxX && x < boxX + 48 && y >= boxY && y < boxY + 48)
                luma = 220;
            line[2 * x + 1] = static_cast<std::uint8_t>(luma);
        }
        for (int x = 0; x + 1 < width; x += 2) {
            line[2 * x] = static_cast<std::uint8_t>(96 + ((x + n) % 64));
            line[2 * x + 2] = static_cast<std::uint8_t>(96 + ((y + 2 * n) % 64));
        }
    }
    return p;
}

// Luma PSNR of two UYVY pictures.
inline double LumaPsnr(const std::uint8_t* a, const std::uint8_t* b, int width, int height)
{
    double sum = 0;
    for (int i = 0; i < width * height; ++i) {
        const double d = static_cast<double>(a[2 * i + 1]) - b[2 * i + 1];
        sum += d * d;
    }
    const double mse = sum / (static_cast<double>(width) * height);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Coded pictures of an elementary stream, one per access unit.
struct CodedStream {
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::uint8_t> Joined() const
    {
        std::vector<std::uint8_t> all;
        for (const auto& p : pictures)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

// Codes count moving pictures through mcmpeg::Encoder in callback mode; each
// access unit the callback receives is one coded picture.
inline CodedStream EncodeWithLayer(int pixel, int width, int height, int count, double rate = 25.0, int fields = 2)
{
    CodedStream stream;
    mcmpeg::Encoder encoder;
    encoder.SetOutputCallback(2, [&stream](const std::uint8_t* d, int n) { stream.pictures.emplace_back(d, d + n); });
    VideoEncodeParams p;
    p.mPixel = pixel;
    p.mWidth = width;
    p.mHeight = height;
    p.mFrameRate = rate;
    p.mFields = fields;
    if (!encoder.Open(p, false, false, 1))
        return stream;
    std::vector<std::uint8_t> scratch(4 << 20);
    for (int n = 0; n < count; ++n) {
        auto picture = MovingPicture(width, height, n);
        int written = 0;
        encoder.EncodeImage(scratch.data(), static_cast<int>(scratch.size()), &written, picture.data(),
                            static_cast<int>(picture.size()));
    }
    int written = 0;
    encoder.Flush(scratch.data(), static_cast<int>(scratch.size()), &written);
    return stream;
}

// Bufstream that collects the access units an SDK encoder writes.
struct Collector {
    bufstream_tt record{};
    std::vector<std::uint8_t> staged;
    CodedStream stream;
    std::vector<mpeg_au_info> infos;
    Collector()
    {
        record.copybytes = [](bufstream_tt* bs, std::uint8_t* p, std::uint32_t n) -> std::uint32_t {
            auto* c = static_cast<Collector*>(bs->state);
            c->staged.insert(c->staged.end(), p, p + n);
            return n;
        };
        record.auxinfo = [](bufstream_tt* bs, std::uint32_t, std::uint32_t id, void* info, std::uint32_t) -> int {
            auto* c = static_cast<Collector*>(bs->state);
            if (id == MPEG_AUX_ACCESS_UNIT) {
                c->stream.pictures.push_back(c->staged);
                c->staged.clear();
                c->infos.push_back(*static_cast<mpeg_au_info*>(info));
            }
            return 0;
        };
        record.flags = 1;
        record.state = this;
    }
};

// Codes count moving pictures with the SDK layer directly: MPEG-2 main
// profile, N pictures a GOP, M the anchor distance and the closed GOP
// interval (1 or true: every GOP closed; 0 or false: open GOPs).
inline CodedStream EncodeWithSdk(int width, int height, int count, int N, int M, int closedInterval,
                                 std::vector<mpeg_au_info>* infos = nullptr)
{
    alignas(8) mpeg_v_settings s;
    mpegOutVideoDefaults(&s, MPEG_MPEG2, 1);
    s.horizontal_size = width;
    s.vertical_size = height;
    s.N = N;
    s.M = M;
    s.flags &= ~MPEG_VFLAG_SCENE_CUT;
    s.closed_gop_interval = closedInterval;
    s.progressive = 1;
    Collector collector;
    mpegvenc_tt* e = mpegOutVideoNew(nullptr, &s, 0, 1, 0, 0);
    if (!e)
        return {};
    mpegOutVideoInit(e, &collector.record, 0, nullptr);
    for (int n = 0; n < count; ++n) {
        auto picture = MovingPicture(width, height, n);
        mpegOutVideoPutFrame(e, picture.data(), width * 2, width, height, MPEG_FOURCC_UYVY, 0, nullptr);
    }
    mpegOutVideoDone(e, 0);
    mpegOutVideoFree(e);
    if (infos)
        *infos = collector.infos;
    return collector.stream;
}

// A frame reader over coded pictures that counts its reads.
class CountingReader : public Omek::FrameReaderI {
public:
    explicit CountingReader(const CodedStream& s) : stream(s) {}
    int ReadFrame(std::int64_t frame, void* buffer, int size) override
    {
        ++reads;
        readFrames.push_back(frame);
        if (frame < 0 || frame >= static_cast<std::int64_t>(stream.pictures.size()))
            return 0;
        const auto& p = stream.pictures[static_cast<std::size_t>(frame)];
        if (static_cast<int>(p.size()) > size)
            return 0;
        std::memcpy(buffer, p.data(), p.size());
        return static_cast<int>(p.size());
    }
    std::int64_t GetFrameCount() override { return static_cast<std::int64_t>(stream.pictures.size()); }

    const CodedStream& stream;
    int reads = 0;
    std::vector<std::int64_t> readFrames;
};

// Runs ffprobe on a file; its stdout ("key=value" lines of the first video stream).
inline std::string Probe(const std::string& path, const std::string& entries)
{
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                " -of default=noprint_wrappers=1 '" + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

}  // namespace mctest
