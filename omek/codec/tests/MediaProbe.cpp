/*
 * Reads encoded media back through FFmpeg into plain values that tests can compare, and generates
 * the pictures and sound they encode. ProbeFile demuxes a file, counts packets and can decode the
 * sound into a running Fnv hash, while DecodeCentreLuma decodes loose frames and X264Options
 * parses settings text in a stream. The UYVY, 4:2:0 and V210 generators share PictureLuma and
 * InSquare, so picture n has the same content in each format, but for a pixel at the square's
 * edges in UYVY. The square stays in the top rows, so the point DecodeCentreLuma samples shows the
 * background.
 */
#include "omek/codec/tests/MediaProbe.h"

#include "omek/codec/FormatConverters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <random>

namespace codectest {

// FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64. Passing an
// earlier result as the hash continues it, so a stream hashed frame by frame gives the same value
// as one long buffer, and zero bytes leave the hash unchanged.
std::uint64_t Fnv(std::uint64_t hash, const void* data, size_t bytes)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// A file that cannot be opened or analysed comes back with opened false and no streams. Packets
// are counted for each listed stream, whether it is decoded or not.
ProbedFile ProbeFile(const std::string& path, bool decodeAudio)
{
    ProbedFile result;
    AVFormatContext* input = nullptr;
    // avformat_open_input frees its context on failure, so nothing is closed here, unlike after a
    // failed stream analysis.
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return result;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return result;
    }
    result.opened = true;
    result.format = input->iformat->name;
    // Runs parallel to result.streams; a null entry means the stream is counted but not decoded.
    std::vector<AVCodecContext*> decoders(input->nb_streams, nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        ProbedStream s;
        // FFmpeg returns null for a type or profile it has no name for, and a std::string must not
        // be given a null pointer.
        s.type = av_get_media_type_string(par->codec_type) ? av_get_media_type_string(par->codec_type) : "";
        s.codec = avcodec_get_name(par->codec_id);
        if (const char* profile = avcodec_profile_name(par->codec_id, par->profile))
            s.profile = profile;
        s.id = stream->id;
        s.width = par->width;
        s.height = par->height;
        // The format is negative when the pixel format is unknown, and pixelFormat then stays as
        // it was.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->format >= 0)
            s.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
        s.rateNum = stream->r_frame_rate.num;
        s.rateDen = stream->r_frame_rate.den;
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        char layout[128] = "";
        av_channel_layout_describe(&par->ch_layout, layout, sizeof layout);
        s.layout = layout;
        // A stream that is not decoded keeps this start value as its hash.
        s.hash = kFnvStart;
        if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
            s.language = language->value;
        result.streams.push_back(s);
        if (decodeAudio && par->codec_type == AVMEDIA_TYPE_AUDIO) {
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
            // On success the context belongs to the decoders vector and is freed after the final
            // flush. Otherwise it is freed at once, which is harmless for null, and the stream is
            // only counted.
            if (c && avcodec_parameters_to_context(c, par) == 0 && avcodec_open2(c, codec, nullptr) == 0)
                decoders[i] = c;
            else
                avcodec_free_context(&c);
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&](unsigned index) {
        while (avcodec_receive_frame(decoders[index], frame) == 0) {
            ProbedStream& s = result.streams[index];
            s.samples += frame->nb_samples;
            // Only interleaved formats are hashed, as data[0] then holds all channels: 1152 stereo
            // samples of 16 bits are 1152 * 2 * 2 = 4608 bytes. Planar sound adds to the sample
            // count but leaves the hash alone.
            if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)))
                s.hash = Fnv(s.hash, frame->data[0],
                             static_cast<size_t>(frame->nb_samples) * frame->ch_layout.nb_channels *
                                 av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        const unsigned index = static_cast<unsigned>(packet->stream_index);
        // Some demuxers add streams while packets are read; those have no entry in either vector
        // and are skipped.
        if (index < result.streams.size()) {
            ++result.streams[index].packets;
            if (decoders[index] && avcodec_send_packet(decoders[index], packet) == 0)
                receive(index);
        }
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        if (decoders[i]) {
            // A null packet tells the decoder that the input has ended, so it hands out the frames
            // it still holds; without this the last samples would be missing from count and hash.
            avcodec_send_packet(decoders[i], nullptr);
            receive(i);
            avcodec_free_context(&decoders[i]);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return result;
}

// Finds the first "options: " text, as x264 leaves it in its streams, and splits it into a map:
// "options: cabac=1 ref=3" gives cabac to "1" and ref to "3". Without that text the map is empty.
std::map<std::string, std::string> X264Options(const std::vector<std::uint8_t>& stream)
{
    std::map<std::string, std::string> options;
    // Built from the whole range, so zero bytes ahead of the text do not cut the search short.
    const std::string text(stream.begin(), stream.end());
    const size_t begin = text.find("options: ");
    if (begin == std::string::npos)
        return options;
    // The text ends at its zero byte, or at the end of the stream when there is none.
    size_t end = text.find('\0', begin);
    if (end == std::string::npos)
        end = text.size();
    // Skips the nine characters of "options: ".
    size_t position = begin + 9;
    while (position < end) {
        size_t space = text.find(' ', position);
        // A space found beyond the end belongs to other stream data, so the last option is cut at
        // the end, and the step past it finishes the loop.
        if (space == std::string::npos || space > end)
            space = end;
        const std::string option = text.substr(position, space - position);
        const size_t equals = option.find('=');
        // Words without an equals sign are dropped, including the empty ones that double spaces
        // produce. A repeated name keeps its last value.
        if (equals != std::string::npos)
            options[option.substr(0, equals)] = option.substr(equals + 1);
        position = space + 1;
    }
    return options;
}

// Returns one luma value per decoded frame, in the decoder's output order, taken in the middle row
// at a quarter of the width. If the decoder is missing or does not open, the list is empty and the
// two optional strings are left untouched.
std::vector<int> DecodeCentreLuma(int codecId, const std::vector<std::vector<std::uint8_t>>& frames,
                                  std::string* profile, std::string* pixelFormat)
{
    std::vector<int> lumas;
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec)
        return lumas;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return lumas;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
            // Plane 0 is read as pure luma, so this suits planar formats and not packed ones.
            const std::uint8_t* line = frame->data[0] + (frame->height / 2) * frame->linesize[0];
            int value;
            // Deeper samples take two bytes each and are scaled down to 8 bits so that all depths
            // compare alike: a 10-bit 940 becomes 940 >> 2 = 235.
            if (d && d->comp[0].depth > 8) {
                std::uint16_t v;
                std::memcpy(&v, line + 2 * (frame->width / 4), 2);
                value = v >> (d->comp[0].depth - 8);
            } else {
                value = line[frame->width / 4];
            }
            lumas.push_back(value);
            if (pixelFormat && d)
                *pixelFormat = d->name;
            av_frame_unref(frame);
        }
    };
    for (const auto& data : frames) {
        // av_new_packet resets the packet without freeing what it held, so the previous payload is
        // released first. It also allocates the padding that decoders may read past the data,
        // which the caller's vectors need not have.
        av_packet_unref(packet);
        if (av_new_packet(packet, static_cast<int>(data.size())) < 0)
            break;
        std::memcpy(packet->data, data.data(), data.size());
        if (avcodec_send_packet(c, packet) == 0)
            receive();
    }
    // Drains frames the decoder held back, for instance for reordering.
    avcodec_send_packet(c, nullptr);
    receive();
    // Read after decoding, since the decoder takes the profile from the stream, and before the
    // context is freed.
    if (profile) {
        const char* name = avcodec_profile_name(c->codec_id, c->profile);
        *profile = name ? name : "";
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return lumas;
}

// Background level of picture n, between 20 and 219 for n from 0 up, and so never the square's
// 235. Neighbouring pictures differ by 23, or by 177 where the value wraps: n = 8 gives 204 and n
// = 9 gives 27. Values repeat only after 200 pictures.
int PictureLuma(int n)
{
    return 20 + (n * 23) % 200;
}

namespace {

// The moving square: 1/8 of the picture, at a position that follows n.
bool InSquare(int width, int height, int n, int x, int y)
{
    // For 176x144 the side is 144 / 8 = 18 and the left edge runs through 0 to 157, so the square
    // stays inside the picture. The outer max keeps the modulo from dividing by zero in very
    // narrow pictures.
    const int side = std::max(2, std::min(width, height) / 8);
    const int left = (n * 7) % std::max(1, width - side);
    return x >= left && x < left + side && y < side;
}

}  // namespace

// The width has to be even, as each step writes two pixels that share one pair of chroma bytes.
std::vector<std::uint8_t> UyvyPicture(int width, int height, int n)
{
    std::vector<std::uint8_t> p(static_cast<size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* o = &p[(static_cast<size_t>(y) * width + x) * 2];
            // The square is tested at the even pixel only and both pixels get its result. For n =
            // 1 at 176x144 the left edge is 7, so the square covers columns 8 to 25 here but 7 to
            // 24 in the other formats.
            const int luma = InSquare(width, height, n, x, y) ? 235 : PictureLuma(n);
            o[0] = 128;
            o[1] = static_cast<std::uint8_t>(luma);
            o[2] = 128;
            o[3] = static_cast<std::uint8_t>(luma);
        }
    }
    return p;
}

std::vector<std::uint8_t> Yuv420pPicture(int width, int height, int n)
{
    const size_t luma = static_cast<size_t>(width) * height;
    // Everything starts at 128, the neutral chroma value, so only the luma plane is written
    // afterwards. At 176x144 that is 25344 luma bytes plus two chroma planes of 6336.
    std::vector<std::uint8_t> p(luma + 2 * (luma / 4), 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<size_t>(y) * width + x] =
                static_cast<std::uint8_t>(InSquare(width, height, n, x, y) ? 235 : PictureLuma(n));
    return p;
}

std::vector<std::uint8_t> V210Picture(int width, int height, int n)
{
    const int pitch = avstreamcodec::V210LinePitch(width);
    std::vector<std::uint8_t> out(static_cast<size_t>(pitch) * height);
    // The picture is first built as 10-bit planar 4:2:2 and then packed. Chroma 512 is the neutral
    // 128 on the 10-bit scale, just as the luma is shifted left by two, 235 becoming 940.
    std::vector<std::uint16_t> y(static_cast<size_t>(width) * height), cb(static_cast<size_t>(width / 2) * height, 512),
        cr(static_cast<size_t>(width / 2) * height, 512);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            y[static_cast<size_t>(row) * width + x] =
                static_cast<std::uint16_t>((InSquare(width, height, n, x, row) ? 235 : PictureLuma(n)) << 2);
    const std::uint8_t* const planes[3] = {reinterpret_cast<const std::uint8_t*>(y.data()),
                                           reinterpret_cast<const std::uint8_t*>(cb.data()),
                                           reinterpret_cast<const std::uint8_t*>(cr.data())};
    // Strides are in bytes: two per luma sample, while a chroma row of width / 2 samples again
    // takes width bytes.
    const int strides[3] = {width * 2, width, width};
    avstreamcodec::PackV210(width, height, planes, strides, out.data());
    return out;
}

std::vector<std::uint8_t> NoisePicture(int bytes, unsigned seed)
{
    // The standard fixes this generator's output for a given seed, so the same seed gives the same
    // bytes on any platform. The low eight bits of each number are used.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> p(static_cast<size_t>(bytes));
    for (auto& b : p)
        b = static_cast<std::uint8_t>(random());
    return p;
}

// Interleaved sine tones at a quarter of full scale, with 250 Hz in the first channel, 500 Hz in
// the second and so on, which lets a swapped channel be noticed. The first argument is the index
// of the starting frame: a block of 1152 frames followed by one with first = 1152 continues the
// wave without a jump.
std::vector<std::int32_t> ToneSamples(int frames, int channels, int sampleRate, int first)
{
    std::vector<std::int32_t> s(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(f) * channels + c] = static_cast<std::int32_t>(
                0.25 * 2147483647.0 * std::sin(2.0 * M_PI * (c + 1) * 250.0 * (first + f) / sampleRate));
    return s;
}

}  // namespace codectest
