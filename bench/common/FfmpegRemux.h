// The in-process peer of our wrapping paths: every stream of the input
// files copied by libavformat into one file of the muxer named, packets
// taken from the inputs in turn (as ffmpeg -c copy does). Link
// PkgConfig::FFMPEG.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <functional>
#include <string>
#include <vector>

namespace qembench {

// adjust(output stream, input stream) may set what a raw input lacks (the
// time base of an elementary stream, say).
inline bool RemuxFiles(const std::vector<std::string>& inputs, const char* muxer, const std::string& out,
                       const std::function<void(AVStream*, const AVStream*)>& adjust = {})
{
    std::vector<AVFormatContext*> in(inputs.size(), nullptr);
    std::vector<int> first(inputs.size(), 0);  // the first output stream of each input
    AVFormatContext* mux = nullptr;
    AVPacket* packet = av_packet_alloc();
    bool ok = packet && avformat_alloc_output_context2(&mux, nullptr, muxer, out.c_str()) >= 0;
    for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
        ok = avformat_open_input(&in[i], inputs[i].c_str(), nullptr, nullptr) >= 0 &&
             avformat_find_stream_info(in[i], nullptr) >= 0;
        first[i] = ok ? static_cast<int>(mux->nb_streams) : 0;
        for (unsigned s = 0; ok && s < in[i]->nb_streams; ++s) {
            const AVStream* from = in[i]->streams[s];
            AVStream* stream = avformat_new_stream(mux, nullptr);
            ok = stream && avcodec_parameters_copy(stream->codecpar, from->codecpar) >= 0;
            if (ok) {
                stream->codecpar->codec_tag = 0;
                // A picture stream counts in frames, as ffmpeg gives a
                // copied stream its frame rate's time base (the MXF muxers
                // take the time base for the edit rate).
                const bool picture = from->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                                     from->avg_frame_rate.num > 0 && from->avg_frame_rate.den > 0;
                stream->time_base = picture ? av_inv_q(from->avg_frame_rate) : from->time_base;
                stream->avg_frame_rate = from->avg_frame_rate;
                if (adjust)
                    adjust(stream, from);
            }
        }
    }
    ok = ok && avio_open(&mux->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(mux, nullptr) >= 0;
    std::vector<bool> ended(inputs.size(), !ok);
    for (bool more = ok; ok && more;) {
        more = false;
        for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
            if (ended[i])
                continue;
            if (av_read_frame(in[i], packet) < 0) {
                ended[i] = true;
                continue;
            }
            more = true;
            const AVStream* from = in[i]->streams[packet->stream_index];
            if (packet->pts == AV_NOPTS_VALUE)
                packet->pts = packet->dts;
            packet->stream_index += first[i];
            av_packet_rescale_ts(packet, from->time_base, mux->streams[packet->stream_index]->time_base);
            ok = av_interleaved_write_frame(mux, packet) >= 0;
        }
    }
    ok = ok && av_write_trailer(mux) >= 0;
    av_packet_free(&packet);
    for (AVFormatContext*& context : in)
        avformat_close_input(&context);
    if (mux && mux->pb)
        avio_closep(&mux->pb);
    avformat_free_context(mux);
    return ok;
}

}  // namespace qembench
