/*
 * Drives OpenJPEG in memory to make test codestreams and decode them, and finds or inserts marker
 * segments in such bytes. OpjEncode turns the options into encoder parameters, fills an image with
 * a pattern that depends only on the options, and runs the codec over a Stream whose callbacks
 * write into a vector. OpjDecode uses the same kind of stream on the caller's bytes and copies the
 * planes out. FindMarker walks the bytes without the library, and InsertSegment uses its result to
 * place a new segment.
 */
#include "testing/jp2k/OpjCodestream.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

namespace jp2ktest {

namespace {

// An OpenJPEG stream over a byte vector (writing) or a byte range (reading).
struct Memory {
    // Set when writing, null when reading; Skip and Seek tell the two cases apart by it. The other
    // two pointers and sizes below serve reading, while position serves both.
    std::vector<std::uint8_t>* out = nullptr;
    const std::uint8_t* in = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream. A position moved past the end by Skip or
    // Seek also stops here, before the subtraction below could wrap.
    if (m->position >= m->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(bytes, m->size - m->position);
    std::memcpy(buffer, m->in + m->position, n);
    m->position += n;
    return n;
}

OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // Grows only when the write passes the end, so after a Seek back the existing bytes are
    // overwritten in place. With 12 bytes and position 10, writing 4 grows the vector to 14.
    if (m->out->size() < m->position + bytes)
        m->out->resize(m->position + bytes);
    std::memcpy(m->out->data() + m->position, buffer, bytes);
    m->position += bytes;
    return bytes;
}

OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    m->position += static_cast<std::size_t>(bytes);
    // When writing, a gap skipped past the end is filled with zeros.
    if (m->out && m->out->size() < m->position)
        m->out->resize(m->position);
    return bytes;
}

OPJ_BOOL Seek(OPJ_OFF_T position, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    m->position = static_cast<std::size_t>(position);
    if (m->out && m->out->size() < m->position)
        m->out->resize(m->position);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

struct ErrorText {
    std::string text;
};
void Error(const char* message, void* user)
{
    static_cast<ErrorText*>(user)->text += message;
}

opj_stream_t* Stream(Memory* memory, bool input)
{
    opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
    // The memory stays the caller's, hence the null free function, and must outlive the stream.
    opj_stream_set_user_data(s, memory, nullptr);
    if (input) {
        opj_stream_set_read_function(s, Read);
        // Lets the decoder work out how many bytes are left.
        opj_stream_set_user_data_length(s, memory->size);
    } else {
        opj_stream_set_write_function(s, Write);
    }
    opj_stream_set_skip_function(s, Skip);
    opj_stream_set_seek_function(s, Seek);
    return s;
}

}  // namespace

std::vector<std::uint8_t> OpjEncode(const OpjOptions& o, std::string* error)
{
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0;
    p.cp_disto_alloc = 1;
    p.irreversible = o.irreversible ? 1 : 0;
    p.numresolution = o.resolutions;
    p.cblockw_init = o.codeblock;
    p.cblockh_init = o.codeblock;
    p.prog_order = static_cast<OPJ_PROG_ORDER>(o.progression);
    // The component transform combines three samples of the same place, so it stays off for
    // subsampled components whatever mct says.
    p.tcp_mct = (o.components == 3 && o.mct && o.dx == 1 && o.dy == 1) ? 1 : 0;
    if (o.tileWidth > 0) {
        p.tile_size_on = OPJ_TRUE;
        p.cp_tdx = o.tileWidth;
        p.cp_tdy = o.tileHeight;
    }
    if (o.tileParts) {
        p.tp_on = 1;
        p.tp_flag = o.tileParts;
    }
    if (o.precincts) {
        p.csty |= 0x01;
        p.res_spec = o.resolutions;
        // OpenJPEG reads these from the highest resolution down. With 6 resolutions, entries 0 to
        // 4 are 256 and entry 5, the lowest resolution, is 128.
        for (int i = 0; i < o.resolutions; ++i) {
            const int size = i == o.resolutions - 1 ? 128 : 256;
            p.prcw_init[i] = size;
            p.prch_init[i] = size;
        }
    }
    if (o.poc) {
        // End values are exclusive and tiles count from 1 here. With 6 resolutions l is 5: the
        // first progression covers resolutions 0 to 4 of three components, the second resolution
        // 5.
        const OPJ_UINT32 l = static_cast<OPJ_UINT32>(o.resolutions - 1);
        p.numpocs = 2;
        p.POC[0].tile = 1;
        p.POC[0].resno0 = 0;
        p.POC[0].compno0 = 0;
        p.POC[0].layno1 = 1;
        p.POC[0].resno1 = l;
        p.POC[0].compno1 = 3;
        p.POC[0].prg1 = OPJ_CPRL;
        p.POC[1].tile = 1;
        p.POC[1].resno0 = l;
        p.POC[1].compno0 = 0;
        p.POC[1].layno1 = 1;
        p.POC[1].resno1 = l + 1;
        p.POC[1].compno1 = 3;
        p.POC[1].prg1 = OPJ_CPRL;
    }
    if (o.rsiz)
        p.rsiz = static_cast<OPJ_UINT16>(o.rsiz);

    std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(o.components));
    for (int c = 0; c < o.components; ++c) {
        opj_image_cmptparm_t& cp = parms[static_cast<std::size_t>(c)];
        std::memset(&cp, 0, sizeof cp);
        const bool sub = c > 0 && o.components == 3;
        cp.dx = sub ? static_cast<OPJ_UINT32>(o.dx) : 1;
        cp.dy = sub ? static_cast<OPJ_UINT32>(o.dy) : 1;
        // Rounded up to keep a partial last sample: width 257 with dx 2 gives 129.
        cp.w = (static_cast<OPJ_UINT32>(o.width) + cp.dx - 1) / cp.dx;
        cp.h = (static_cast<OPJ_UINT32>(o.height) + cp.dy - 1) / cp.dy;
        cp.prec = static_cast<OPJ_UINT32>(o.precision);
        cp.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(o.components), parms.data(),
                                          o.components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image) {
        if (error)
            *error = "opj_image_create failed";
        return {};
    }
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(o.width);
    image->y1 = static_cast<OPJ_UINT32>(o.height);
    const int peak = (1 << o.precision) - 1;
    unsigned state = o.seed * 2654435761u + 1;
    for (int c = 0; c < o.components; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        for (OPJ_UINT32 y = 0; y < comp.h; ++y) {
            for (OPJ_UINT32 x = 0; x < comp.w; ++x) {
                state = state * 1103515245u + 12345u;
                // With 12 bits peak is 4095. A flat picture has 64 by 64 blocks at 0, 1023, 2047
                // or 3071. Otherwise a ramp of at most 4090 gets noise of 0 to 15, and the min()
                // below cuts a sum such as 4105 to 4095.
                const int v = (o.flat ? static_cast<int>((x / 64 + y / 64 + static_cast<OPJ_UINT32>(c)) % 4) * peak / 4
                                      : static_cast<int>((x * 7 + y * 3 + static_cast<OPJ_UINT32>(c) * 101) % 997) *
                                            peak / 997) +
                              (o.flat ? 0 : static_cast<int>((state >> 16) & 15));
                comp.data[y * comp.w + x] = std::min(v, peak);
            }
        }
    }

    opj_codec_t* codec = opj_create_compress(o.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    ErrorText text;
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Error, &text);
    std::vector<std::uint8_t> bytes;
    Memory memory;
    memory.out = &bytes;
    opj_stream_t* stream = Stream(&memory, false);
    bool ok = opj_setup_encoder(codec, &p, image) != 0;
    if (ok && o.tlm) {
        // Extra options go in after opj_setup_encoder and before opj_start_compress; a null ends
        // the list.
        const char* const options[] = {"TLM=YES", nullptr};
        ok = opj_encoder_set_extra_options(codec, options) != 0;
    }
    ok = ok && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) {
        if (error)
            *error = text.text.empty() ? "OpenJPEG encode failed" : text.text;
        return {};
    }
    return bytes;
}

bool OpjDecode(const std::uint8_t* data, std::size_t size, OpjPicture* picture)
{
    // A JP2 file opens with a signature box of length 12, a bare codestream with 0xff4f.
    const bool jp2 = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 12;
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    Memory memory;
    memory.in = data;
    memory.size = size;
    opj_stream_t* stream = Stream(&memory, true);
    opj_image_t* image = nullptr;
    bool ok = opj_setup_decoder(codec, &p) && opj_read_header(stream, codec, &image) &&
              opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    // On failure picture is left untouched. Each plane has its component's own size, so a
    // subsampled one holds fewer than width times height samples.
    if (ok) {
        picture->width = static_cast<int>(image->x1 - image->x0);
        picture->height = static_cast<int>(image->y1 - image->y0);
        picture->planes.clear();
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
            const opj_image_comp_t& comp = image->comps[c];
            picture->planes.emplace_back(comp.data, comp.data + comp.w * comp.h);
        }
    }
    if (image)
        opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ok;
}

std::uint32_t Be32(const std::uint8_t* p)
{
    // Cast before shifting: a byte would promote to int, where a set top bit shifted by 24 does
    // not fit.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
std::uint32_t Be16(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}
void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
void PutBe16(std::uint8_t* p, std::uint32_t v)
{
    // Keeps the low 16 bits only: 0x12345 is stored as 0x23, 0x45.
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

long FindMarker(const std::vector<std::uint8_t>& cs, int code)
{
    std::size_t at = 0;
    // A JP2 file: the codestream box.
    if (cs.size() > 12 && cs[3] == 12) {
        // Starts past the signature box. A box begins with a four-byte length that counts the
        // whole box and a four-byte type, so adding the length reaches the next box, and 8 more
        // bytes past the jp2c header reach the codestream.
        at = 12;
        while (at + 8 <= cs.size() && std::memcmp(cs.data() + at + 4, "jp2c", 4) != 0)
            at += Be32(cs.data() + at);
        at += 8;
    }
    while (at + 2 <= cs.size()) {
        const int m = (cs[at] << 8) | cs[at + 1];
        // Compared before the stop test below, so a search for SOT (0xff90) itself succeeds.
        if (m == code)
            return static_cast<long>(at);
        if (m == 0xff90 || m == 0xffd9)
            return -1;
        // SOC stands alone, with no length field to step over.
        if (m == 0xff4f) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker: a segment at offset 2 with
        // length 47 leads to 2 + 2 + 47 = 51.
        at += 2 + Be16(cs.data() + at + 2);
    }
    return -1;
}

std::vector<std::uint8_t> InsertSegment(const std::vector<std::uint8_t>& cs, int code,
                                        const std::vector<std::uint8_t>& payload)
{
    const long sot = FindMarker(cs, 0xff90);
    std::vector<std::uint8_t> out(cs.begin(), cs.begin() + sot);
    out.push_back(static_cast<std::uint8_t>(code >> 8));
    out.push_back(static_cast<std::uint8_t>(code));
    // The length field counts itself, so 5 payload bytes are stored as 7. Two bytes hold at most
    // 65535, which limits the payload to 65533 bytes.
    out.push_back(static_cast<std::uint8_t>((payload.size() + 2) >> 8));
    out.push_back(static_cast<std::uint8_t>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), cs.begin() + sot, cs.end());
    return out;
}

}  // namespace jp2ktest
