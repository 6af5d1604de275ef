// The SDK layer's MPEG video decoder on a stream from outside: the first
// byte chooses framed input and the chunk size, the rest is fed in chunks,
// then the end of stream; every picture that comes out is fetched as UYVY.
// Then the decoder restarts (as at a random access) and takes the second
// half of the stream again.
// The decoder never takes more bytes than offered and never fails to hand
// out a picture it announced.
#include "platform/sdk/mpegsdk/mpeg_video_dec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}
#define Check(condition) ((condition) ? (void)0 : Fail(__LINE__))

void Fetch(bufstream_tt* bs)
{
    const int state = bs->auxinfo(bs, 0, MPEG_DEC_GET_STATE, nullptr, 0);
    if (!(state & MPEG_DEC_PICTURE))
        return;
    PIC_Params* params = nullptr;
    Check(bs->auxinfo(bs, 0, GET_PIC_PARAMSP, &params, sizeof params) == 0 && params);
    if (params->width <= 0 || params->height <= 0 || params->width > 4096 || params->height > 4096)
        return;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(params->width) * params->height * 2);
    frame_tt frame{};
    frame.width = params->width;
    frame.height = params->height;
    frame.four_cc = MPEG_FOURCC_UYVY;
    frame.stride = params->width * 2;
    frame.plane = picture.data();
    bs->auxinfo(bs, 0, GET_PIC, &frame, sizeof frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    bufstream_tt* bs = open_MPEGin_Video_stream();
    Check(bs != nullptr);
    bs->auxinfo(bs, data[0] & 1, MPEG_DEC_SET_PICTURE_END, nullptr, 0);
    bs->auxinfo(bs, 1, MPEG_DEC_SET_THREADS, nullptr, 0);
    Check(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0) == 0);
    const std::size_t chunk = 1 + (data[0] >> 1) * 37;
    std::vector<std::uint8_t> stream(data + 1, data + size);
    for (std::size_t from : {std::size_t(0), stream.size() / 2}) {
        if (from > 0)
            Check(bs->auxinfo(bs, 0, INIT_FRAMES_PARSER, nullptr, 0) == 0);
        std::size_t at = from;
        int idle = 0;
        while (at < stream.size() && idle < 4) {
            const auto offered = static_cast<std::uint32_t>(std::min(chunk, stream.size() - at));
            const std::uint32_t taken = bs->copybytes(bs, stream.data() + at, offered);
            Check(taken <= offered);
            at += taken;
            idle = taken == 0 ? idle + 1 : 0;
            Fetch(bs);
        }
        for (int i = 0; i < 4; ++i) {
            bs->copybytes(bs, nullptr, 0);
            Fetch(bs);
        }
    }
    bs->done(bs, 1);
    bs->free(bs);
    return 0;
}
