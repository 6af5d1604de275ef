// The board's own JPEG 2000 encode: the raw code-block streams of the
// "RAW2K" form that the host's rate control reads and turns into a
// codestream.
#include "platform/board/SimBoardCodec.h"

#include "platform/sdk/kakadu/kdu_block_coding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qemboard {
namespace sim {

namespace {

constexpr double kAlpha = -1.586134342;
constexpr double kBeta = -0.052980118;
constexpr double kGamma = 0.882911075;
constexpr double kDelta = 0.443506852;
constexpr double kK = 1.230174105;
// The lowest slope of a truncation point, in 1/128 units.
constexpr int kLeastSlope = 256;

// One line of n samples, spaced by stride, through the 9/7 analysis with
// whole-sample symmetric extension; the lows go first, then the highs. The
// lows are scaled by 1/K and the highs by K/2, so that every band keeps the
// samples' nominal range.
void Analyse(double* x, int n, int stride, std::vector<double>& line)
{
    if (n < 2)
        return;
    line.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        line[static_cast<std::size_t>(i)] = x[static_cast<std::ptrdiff_t>(i) * stride];
    auto at = [&](int i) -> double& {
        if (i < 0)
            i = -i;
        if (i >= n)
            i = 2 * (n - 1) - i;
        return line[static_cast<std::size_t>(i)];
    };
    const double steps[4] = {kAlpha, kBeta, kGamma, kDelta};
    for (int s = 0; s < 4; ++s)
        for (int i = s % 2 == 0 ? 1 : 0; i < n; i += 2)
            line[static_cast<std::size_t>(i)] += steps[s] * (at(i - 1) + at(i + 1));
    const int lows = (n + 1) / 2;
    for (int i = 0; i < n; ++i) {
        const double v = line[static_cast<std::size_t>(i)];
        const int to = i % 2 == 0 ? i / 2 : lows + i / 2;
        x[static_cast<std::ptrdiff_t>(to) * stride] = i % 2 == 0 ? v / kK : v * kK / 2.0;
    }
}

struct Band {
    int x = 0, y = 0, width = 0, height = 0; // in the coefficient plane
    int resolution = 0;
    int type = 0; // 0 LL, 1 HL, 2 LH, 3 HH
};

int BitLength(std::uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

} // namespace

namespace {

const int kPassLengthPosition[12] = {1, 0, 9, 3, 2, 11, 5, 4, 13, 7, 6, 15};
const int kDistortionWord[3] = {16, 0, 24};

void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}
// One packet: its key and length in words (host order), then the words.
void Packet(std::vector<std::uint8_t>& out, std::uint32_t key, const std::uint8_t* value, std::uint32_t words)
{
    std::uint8_t head[8];
    PutLe32(head, key);
    PutLe32(head + 4, words);
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), value, value + 4 * static_cast<std::size_t>(words));
}

// The raw form: the advanced streams of one frame or field ("RAW2K",
// "RAW422"), the same in four channels ("RAW4K") or packets ("INTOP").
enum class Form { Advanced, Wide, Packets };

// The packets of the "INTOP" form being built: the code-blocks' control
// packets, their data packets and the count of blocks with data.
struct PacketStream {
    std::vector<std::uint8_t> control;
    std::vector<std::uint8_t> data;
    std::uint32_t blocksWithData = 0;
};

bool Encode(const Picture& picture, const RawEncodeParams& params, Form form, std::vector<std::uint8_t>* streams,
            PacketStream* packets, std::string& why)
{
    const int L = params.levels;
    const bool wide = form == Form::Wide;
    if (picture.size() != 3 || picture[0].width == 0 || picture[0].height == 0) {
        why = "the raw form codes three components";
        return false;
    }
    // Three components of one size (RGB, through the colour transform), or
    // 4:2:2 (Y, Cb, Cr with half-width chroma, coded as they are).
    const bool subsampled = picture[1].width != picture[0].width;
    for (std::size_t c = 0; c < 3; ++c) {
        const PictureComponent& k = picture[c];
        const std::uint32_t width = c > 0 && subsampled ? (picture[0].width + 1) / 2 : picture[0].width;
        if (k.width != width || k.height != picture[0].height || k.precision <= 0 ||
            k.samples.size() < static_cast<std::size_t>(k.width) * k.height) {
            why = "the raw form codes three components of one size or 4:2:2";
            return false;
        }
    }
    if (L < 1 || L > 6 || params.blockWidth < 4 || params.blockHeight < 4 ||
        params.blockWidth * params.blockHeight > 4096 || params.bitDepth < 1 || params.bitDepth > 16 ||
        params.steps.size() < static_cast<std::size_t>(3 * L + 1)) {
        why = "no encoder parameters the board can code with (request 123)";
        return false;
    }
    if (wide && (L < 2 || picture[1].width != picture[0].width)) {
        why = "the raw form of wide pictures codes three components of one size with at least two levels";
        return false;
    }
    const int B = params.bitDepth;
    // Samples at the coded bit depth, level-shifted, through the
    // irreversible colour transform.
    std::vector<std::vector<double>> planes(3);
    for (std::size_t c = 0; c < 3; ++c) {
        const PictureComponent& k = picture[c];
        planes[c].resize(static_cast<std::size_t>(k.width) * k.height);
        for (std::size_t i = 0; i < planes[c].size(); ++i)
            planes[c][i] = std::ldexp(static_cast<double>(k.samples[i]), B - k.precision) - std::ldexp(1.0, B - 1);
    }
    if (!subsampled) {
        for (std::size_t i = 0; i < planes[0].size(); ++i) {
            const double r = planes[0][i], g = planes[1][i], b = planes[2][i];
            planes[0][i] = 0.299 * r + 0.587 * g + 0.114 * b;
            planes[1][i] = -0.16875 * r - 0.33126 * g + 0.5 * b;
            planes[2][i] = 0.5 * r - 0.41869 * g - 0.08131 * b;
        }
    }
    std::vector<double> line;
    kdu_block_encoder coder;
    for (int c = 0; c < 3; ++c) {
        std::vector<double>& p = planes[static_cast<std::size_t>(c)];
        const int W = static_cast<int>(picture[static_cast<std::size_t>(c)].width);
        const int H = static_cast<int>(picture[static_cast<std::size_t>(c)].height);
        // The bands, lowest first; the coefficient plane holds each level's
        // lows at its top left.
        std::vector<int> widths{W}, heights{H};
        for (int d = 1; d <= L; ++d) {
            widths.push_back((widths.back() + 1) / 2);
            heights.push_back((heights.back() + 1) / 2);
        }
        std::vector<Band> bands;
        bands.push_back({0, 0, widths[static_cast<std::size_t>(L)], heights[static_cast<std::size_t>(L)], 0, 0});
        for (int r = 1; r <= L; ++r) {
            const int d = L - r + 1;
            const int lw = widths[static_cast<std::size_t>(d)], lh = heights[static_cast<std::size_t>(d)];
            const int hw = widths[static_cast<std::size_t>(d - 1)] - lw;
            const int hh = heights[static_cast<std::size_t>(d - 1)] - lh;
            bands.push_back({lw, 0, hw, lh, r, 1});
            bands.push_back({0, lh, lw, hh, r, 2});
            bands.push_back({lw, lh, hw, hh, r, 3});
        }
        for (int d = 1; d <= L; ++d) {
            const int w = widths[static_cast<std::size_t>(d - 1)], h = heights[static_cast<std::size_t>(d - 1)];
            for (int y = 0; y < h; ++y)
                Analyse(p.data() + static_cast<std::size_t>(y) * W, w, 1, line);
            for (int x = 0; x < w; ++x)
                Analyse(p.data() + x, h, W, line);
        }
        // The control and code-byte streams of a band: one pair per
        // component, or per component and channel in the wide form, each
        // code-byte stream opened by its header word.
        const int channels = wide ? 4 : 1;
        for (int channel = 0; channel < channels; ++channel) {
            for (const int j : {c, 3 + c}) {
                std::vector<std::uint8_t>& s = streams[wide ? 4 * j + channel : j];
                s.clear();
                if (j > 2)
                    PutBe32(s, 0xfffffff0u);
            }
        }
        for (const Band& band : bands) {
            const int channel = wide && band.resolution == L ? band.type : 0;
            // (The packet form passes streams of its own that stay empty.)
            std::vector<std::uint8_t>& control = streams[wide ? 4 * c + channel : c];
            std::vector<std::uint8_t>& code = streams[wide ? 4 * (3 + c) + channel : 3 + c];
            const std::uint32_t record =
                params
                    .steps[static_cast<std::size_t>(band.resolution == 0 ? 0 : 3 * (band.resolution - 1) + band.type)];
            const int exponent = static_cast<int>(record >> 11) & 0x1f;
            const double step = std::ldexp(1.0 + (record & 0x7ff) / 2048.0, B - exponent);
            const int kmax = exponent + params.guardBits - 1;
            // The blocks as the host counts them: the band's size from the
            // picture's size at that level.
            const int scale = 1 << (band.resolution == 0 ? L : L - band.resolution + 1);
            const int across = ((W + scale - 1) / scale + params.blockWidth - 1) / params.blockWidth;
            const int down = ((H + scale - 1) / scale + params.blockHeight - 1) / params.blockHeight;
            // The header's level: L - 1 for the lowest band, L - r above;
            // one less in channel 0 of the wide form, 0 in its channels 1
            // to 3, whose headers name the level by their channel.
            int m = band.resolution == 0 ? L - 1 : L - band.resolution;
            if (wide)
                m = channel > 0 ? 0 : m - 1;
            for (int row = 0; row < down; ++row) {
                for (int column = 0; column < across; ++column) {
                    const int x0 = column * params.blockWidth, y0 = row * params.blockHeight;
                    const int bw = std::max(0, std::min(params.blockWidth, band.width - x0));
                    const int bh = std::max(0, std::min(params.blockHeight, band.height - y0));
                    kdu_block b;
                    b.size = kdu_coords(bw, bh);
                    b.band_type = band.type;
                    b.K_max_prime = kmax;
                    b.sample_buffer.assign(static_cast<std::size_t>(bw) * bh, 0);
                    std::uint32_t largest = 0;
                    const std::int64_t limit = (std::int64_t{1} << std::min(kmax, 30)) - 1;
                    for (int y = 0; y < bh; ++y) {
                        for (int x = 0; x < bw; ++x) {
                            const double v = p[static_cast<std::size_t>(band.y + y0 + y) * W + band.x + x0 + x];
                            std::int64_t q = static_cast<std::int64_t>(std::floor(std::fabs(v) / step));
                            q = std::min(q, limit);
                            largest = std::max(largest, static_cast<std::uint32_t>(q));
                            b.sample_buffer[static_cast<std::size_t>(y) * bw + x] =
                                static_cast<std::int32_t>(v < 0 ? -q : q);
                        }
                    }
                    b.missing_msbs = kmax - BitLength(largest);
                    int passes = 0;
                    if (largest > 0 && bw > 0 && bh > 0) {
                        try {
                            coder.encode(&b);
                        } catch (...) {
                            why = "the block coder refused a code-block";
                            return false;
                        }
                        passes = b.num_passes;
                    }
                    const int missing = passes > 0 ? b.missing_msbs : std::min(kmax, 15);
                    if (passes > 63 || missing < 0 || missing > 15) {
                        why = "a code-block beyond the raw form's header fields";
                        return false;
                    }
                    if (form == Form::Packets) {
                        // Four control packets of 64 words: the block's
                        // missing bit-planes and bit-planes (word 12 of the
                        // first), then per coding pass k, in slot k + 2 of
                        // 24 a packet (12 a half), its length and its
                        // distortion (a float whose exponent sits one bit
                        // up, in millionths); then 128-byte data packets.
                        if (row > 63 || column > 63) {
                            why = "a code-block position beyond the packet keys";
                            return false;
                        }
                        std::uint8_t value[4][256] = {};
                        const std::uint32_t planes = passes > 0 ? static_cast<std::uint32_t>(passes + 2) / 3 : 0;
                        PutLe16(value[0] + 48, static_cast<std::uint32_t>(missing) | (planes << 5));
                        std::uint32_t total = 0;
                        for (int k = 0; k < passes; ++k) {
                            const int slot = k + 2;
                            std::uint8_t* half = value[slot / 24] + 128 * ((slot % 24) / 12);
                            const int t = slot % 12;
                            const std::uint32_t length =
                                static_cast<std::uint32_t>(b.pass_lengths[static_cast<std::size_t>(k)]);
                            total += length;
                            PutLe16(half + 32 + 2 * kPassLengthPosition[t], length);
                            const float distortion = static_cast<float>(
                                std::max(0.0, b.pass_distortions[static_cast<std::size_t>(k)]) * step * step * 1e6);
                            std::uint32_t bits = 0;
                            std::memcpy(&bits, &distortion, 4);
                            PutLe32(half + 4 * (kDistortionWord[t % 3] + t / 3),
                                    ((bits & 0x7f800000u) << 1) | (bits & 0x7fffffu));
                        }
                        if (total > 64 * 128 || total > b.byte_buffer.size()) {
                            why = "a code-block of more than 8192 bytes";
                            return false;
                        }
                        const std::uint32_t where =
                            (static_cast<std::uint32_t>(c) << 19) | (static_cast<std::uint32_t>(m) << 16) |
                            (static_cast<std::uint32_t>(band.type) << 14) | (static_cast<std::uint32_t>(column) << 8) |
                            (static_cast<std::uint32_t>(row) << 2);
                        for (std::uint32_t k = 0; k < 4; ++k)
                            Packet(packets->control, 0xf0000000u | where | k, value[k], 64);
                        const std::uint32_t chunks = (total + 127) / 128;
                        for (std::uint32_t i = 0; i < chunks; ++i) {
                            std::uint8_t chunk[128] = {};
                            std::memcpy(chunk, b.byte_buffer.data() + 128 * i,
                                        std::min<std::uint32_t>(128, total - 128 * i));
                            const std::uint32_t key =
                                (static_cast<std::uint32_t>(c) << 28) | (static_cast<std::uint32_t>(m) << 25) |
                                (static_cast<std::uint32_t>(band.type) << 23) |
                                (static_cast<std::uint32_t>(column) << 17) | (static_cast<std::uint32_t>(row) << 11) |
                                (i + 1 == chunks ? 0x400u : 0u) | i;
                            Packet(packets->data, key, chunk, 32);
                        }
                        if (chunks > 0)
                            ++packets->blocksWithData;
                        continue;
                    }
                    const std::uint32_t bandBits = band.type == 1   ? 0x20000u
                                                   : band.type == 2 ? 0x10000u
                                                   : band.type == 3 ? 0x30000u
                                                                    : 0u;
                    const std::uint32_t group =
                        channel > 0 ? static_cast<std::uint32_t>(column % 3) << 21 : 0u;
                    PutBe32(control, 0x80000000u | (static_cast<std::uint32_t>(passes) << 25) | group | bandBits |
                                         (static_cast<std::uint32_t>(m) << 12) | (static_cast<std::uint32_t>(c) << 10) |
                                         (static_cast<std::uint32_t>(missing) << 6) |
                                         static_cast<std::uint32_t>(passes));
                    // Each pass: its cumulative length, its slope and, for
                    // the passes that are truncation points, the feasible
                    // bit. The slope (in 1/128 units) is 2 plus the log2 of
                    // the squared error a point removes per byte, never
                    // rising along the points: a rate control that keeps
                    // everything cuts only points below the lowest slope
                    // or, when that is 1, those of slope 1. The last pass is
                    // always a point.
                    int cumulative = 0, lastPoint = 0, lastRaw = 8191;
                    double removed = 0.0;
                    for (int k = 0; k < passes; ++k) {
                        cumulative += b.pass_lengths[static_cast<std::size_t>(k)];
                        removed += b.pass_distortions[static_cast<std::size_t>(k)] * step * step;
                        if (cumulative > 32767 || static_cast<std::size_t>(cumulative) > b.byte_buffer.size()) {
                            why = "a code-block of more than 32767 bytes";
                            return false;
                        }
                        std::uint32_t w = static_cast<std::uint32_t>(cumulative);
                        const int bytes = cumulative - lastPoint;
                        int raw = kLeastSlope;
                        if (bytes > 0)
                            raw =
                                kLeastSlope +
                                static_cast<int>(std::lround(128.0 * std::log2(1.0 + std::max(0.0, removed) / bytes)));
                        raw = std::max(kLeastSlope, std::min(raw, lastRaw));
                        // A pass whose bytes the next pass does not grow is
                        // no point: truncated there, the next passes' detail
                        // would be lost with no byte saved.
                        const bool grows = k == passes - 1 || b.pass_lengths[static_cast<std::size_t>(k + 1)] > 0;
                        const bool feasible = k == passes - 1 || (bytes > 0 && grows && raw <= lastRaw);
                        if (feasible) {
                            if (bytes > 0) {
                                lastRaw = raw;
                                lastPoint = cumulative;
                                removed = 0.0;
                            }
                            w |= 0x8000u | (static_cast<std::uint32_t>(raw) << 16);
                        }
                        PutBe32(control, w);
                    }
                    if (passes > 0) {
                        code.insert(code.end(), b.byte_buffer.begin(), b.byte_buffer.begin() + cumulative);
                        code.resize((code.size() + 3) / 4 * 4);
                    }
                }
            }
        }
    }
    return true;
}

} // namespace

bool EncodeRaw2K(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t> streams[6],
                 std::string& why)
{
    return Encode(picture, params, Form::Advanced, streams, nullptr, why);
}

bool EncodeRaw4K(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t> streams[24],
                 std::string& why)
{
    return Encode(picture, params, Form::Wide, streams, nullptr, why);
}

bool EncodeIntop(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t>& stream,
                 std::string& why)
{
    std::vector<std::uint8_t> unused[6];
    PacketStream packets;
    if (!Encode(picture, params, Form::Packets, unused, &packets, why))
        return false;
    // The image info (levels, the code-block size as its log2 - 5 from bit
    // 2, the count of code-blocks with data), the control packets, their
    // end, the data packets.
    int sizeCode = 0;
    while ((32 << sizeCode) < params.blockWidth)
        ++sizeCode;
    std::uint8_t info[12];
    PutLe32(info, static_cast<std::uint32_t>(params.levels));
    PutLe32(info + 4, static_cast<std::uint32_t>(sizeCode) << 2);
    PutLe32(info + 8, packets.blocksWithData);
    stream.clear();
    Packet(stream, 0xffff0401u, info, 3);
    stream.insert(stream.end(), packets.control.begin(), packets.control.end());
    const std::uint8_t end[256] = {};
    Packet(stream, 0xf09e0000u, end, 64);
    stream.insert(stream.end(), packets.data.begin(), packets.data.end());
    return true;
}

} // namespace sim
} // namespace qemboard
