// OpenJPEG as the peer of the JPEG 2000 encode benchmarks: an image coded
// into memory with the board coder's settings (one layer, the irreversible
// 9/7 wavelet, six resolutions, 32 x 32 code blocks), quiet.
#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qembench {

// The codestream written so far; position is where the next bytes go.
struct OpenJpegSink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

namespace openjpeg_detail {

inline OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* s = static_cast<OpenJpegSink*>(user);
    if (s->bytes.size() < s->position + size)
        s->bytes.resize(s->position + size);
    std::memcpy(s->bytes.data() + s->position, buffer, size);
    s->position += size;
    return size;
}
inline OPJ_OFF_T Skip(OPJ_OFF_T size, void* user)
{
    static_cast<OpenJpegSink*>(user)->position += static_cast<std::size_t>(size);
    return size;
}
inline OPJ_BOOL Seek(OPJ_OFF_T position, void* user)
{
    static_cast<OpenJpegSink*>(user)->position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}
inline void Quiet(const char*, void*) {}

}  // namespace openjpeg_detail

// Codes the image into the sink (from its start); mct: the colour transform
// of the three components. The image stays the caller's.
inline bool OpenJpegEncode(opj_image_t* image, bool mct, OpenJpegSink& sink)
{
    namespace d = openjpeg_detail;
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 0;
    cp.cp_disto_alloc = 1;
    cp.irreversible = 1;
    cp.numresolution = 6;
    cp.cblockw_init = 32;
    cp.cblockh_init = 32;
    cp.tcp_mct = mct ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, d::Quiet, nullptr);
    opj_set_warning_handler(codec, d::Quiet, nullptr);
    opj_set_error_handler(codec, d::Quiet, nullptr);
    sink.position = 0;
    opj_stream_t* s = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(s, &sink, nullptr);
    opj_stream_set_write_function(s, d::Write);
    opj_stream_set_skip_function(s, d::Skip);
    opj_stream_set_seek_function(s, d::Seek);
    const bool ok = opj_setup_encoder(codec, &cp, image) && opj_start_compress(codec, image, s) &&
                    opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    return ok;
}

}  // namespace qembench
