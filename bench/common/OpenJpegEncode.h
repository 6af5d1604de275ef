// OpenJPEG as the peer of the JPEG 2000 benchmarks, in this process and
// quiet: an image coded into memory with the board coder's settings (one
// layer, the irreversible 9/7 wavelet, six resolutions, 32 x 32 code
// blocks) or with parameters of the caller's, and a codestream in memory
// decoded.
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qembench {

// The codestream written so far (or the one to read); position is where
// the next bytes go (or come from).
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
inline OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* s = static_cast<OpenJpegSink*>(user);
    if (s->position >= s->bytes.size())
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(size, s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return n;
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

// Codes the image into the sink (from its start) with the parameters given
// on `threads` threads; extra: OpenJPEG's extra options ("TLM=YES", ...),
// ending with nullptr, or nullptr. The image stays the caller's.
inline bool OpenJpegEncodeWith(opj_image_t* image, opj_cparameters_t cp, OpenJpegSink& sink, int threads = 1,
                               const char* const* extra = nullptr)
{
    namespace d = openjpeg_detail;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, d::Quiet, nullptr);
    opj_set_warning_handler(codec, d::Quiet, nullptr);
    opj_set_error_handler(codec, d::Quiet, nullptr);
    if (!opj_setup_encoder(codec, &cp, image) || (threads > 1 && !opj_codec_set_threads(codec, threads)) ||
        (extra && !opj_encoder_set_extra_options(codec, extra))) {
        opj_destroy_codec(codec);
        return false;
    }
    sink.position = 0;
    opj_stream_t* s = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(s, &sink, nullptr);
    opj_stream_set_write_function(s, d::Write);
    opj_stream_set_skip_function(s, d::Skip);
    opj_stream_set_seek_function(s, d::Seek);
    const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    return ok;
}

// Codes the image into the sink with the board coder's settings; mct: the
// colour transform of the three components.
inline bool OpenJpegEncode(opj_image_t* image, bool mct, OpenJpegSink& sink)
{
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
    return OpenJpegEncodeWith(image, cp, sink);
}

// Decodes a J2K codestream in memory on `threads` threads: the image (the
// caller destroys it with opj_image_destroy), or nullptr.
inline opj_image_t* OpenJpegDecode(const void* data, std::size_t size, int threads = 1)
{
    namespace d = openjpeg_detail;
    OpenJpegSink source;
    source.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, d::Quiet, nullptr);
    opj_set_warning_handler(codec, d::Quiet, nullptr);
    opj_set_error_handler(codec, d::Quiet, nullptr);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    opj_stream_t* s = opj_stream_create(1 << 20, OPJ_TRUE);
    opj_stream_set_user_data(s, &source, nullptr);
    opj_stream_set_user_data_length(s, size);
    opj_stream_set_read_function(s, d::Read);
    opj_stream_set_skip_function(s, d::Skip);
    opj_stream_set_seek_function(s, d::Seek);
    opj_image_t* image = nullptr;
    const bool ok = opj_setup_decoder(codec, &dp) && (threads <= 1 || opj_codec_set_threads(codec, threads)) &&
                    opj_read_header(s, codec, &image) && opj_decode(codec, s, image) && opj_end_decompress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    if (!ok) {
        opj_image_destroy(image);
        return nullptr;
    }
    return image;
}

}  // namespace qembench
