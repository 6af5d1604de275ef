/*
 * Decodes JPEG 2000 codestreams into pictures of separate components and encodes them back through
 * OpenJPEG, and moves such pictures to and from packed image memory. For the memory side, LayoutOf
 * turns a mode word into a PictureLayout, CheckArea settles the pitch and the bounds, and lines
 * then pass through a vector of samples in memory order to PackLine or from UnpackLine. For Bayer
 * material, BayerMosaic weaves four decoded components into one 16-bit plane, the form
 * RestoreGreen and Square work on and Demosaic can turn into three full planes. Nothing is
 * remembered between calls; functions that can fail return false.
 */
#include "platform/board/SimBoardCodec.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qemboard {
namespace sim {

namespace {

// Read cursor over the caller's codestream, passed to OpenJPEG as user data. It borrows the bytes,
// so they must outlive the stream. The callbacks keep position at or below size.
struct Stream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};
// Gives what is left when fewer bytes remain than asked for: at position 90 of 100, a request for
// 64 yields 10. The next call returns (OPJ_SIZE_T)-1, which OpenJPEG takes as the end of the
// stream.
OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Stream* m = static_cast<Stream*>(user);
    if (m->position >= m->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(bytes, m->size - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return n;
}
OPJ_OFF_T StreamSkip(OPJ_OFF_T bytes, void* user)
{
    Stream* m = static_cast<Stream*>(user);
    // A skip past the end is refused whole and leaves position alone: at 90 of 100, 10 is accepted
    // and 11 is not. The inner min keeps the unsigned subtraction from wrapping.
    if (bytes < 0 || static_cast<std::uint64_t>(bytes) > m->size - std::min(m->position, m->size))
        return -1;
    m->position += static_cast<std::size_t>(bytes);
    return bytes;
}
OPJ_BOOL StreamSeek(OPJ_OFF_T position, void* user)
{
    Stream* m = static_cast<Stream*>(user);
    // The end itself is a valid target; a read from there reports the end of the stream.
    if (position < 0 || static_cast<std::uint64_t>(position) > m->size)
        return OPJ_FALSE;
    m->position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// Write cursor into a growing vector. Position may lie before the vector's end, because an encoder
// can seek back to fill in a field it left open earlier.
struct Sink {
    std::vector<std::uint8_t>* out;
    std::size_t position;
};
// Grows the vector only when the write passes its end, so a write after a seek back replaces bytes
// in place: 4 bytes at position 20 of a 100-byte output change bytes 20 to 23 and the size stays
// 100.
OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Sink* m = static_cast<Sink*>(user);
    if (m->out->size() < m->position + bytes)
        m->out->resize(m->position + bytes);
    std::memcpy(m->out->data() + m->position, buffer, bytes);
    m->position += bytes;
    return bytes;
}
OPJ_OFF_T SinkSkip(OPJ_OFF_T bytes, void* user)
{
    Sink* m = static_cast<Sink*>(user);
    m->position += static_cast<std::size_t>(bytes);
    // Bytes skipped beyond the end become zeros through resize, so the vector covers the position
    // before anything is written there.
    if (m->out->size() < m->position)
        m->out->resize(m->position);
    return bytes;
}
OPJ_BOOL SinkSeek(OPJ_OFF_T position, void* user)
{
    Sink* m = static_cast<Sink*>(user);
    m->position = static_cast<std::size_t>(position);
    if (m->out->size() < m->position)
        m->out->resize(m->position);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Drops OpenJPEG's own messages; the caller learns of a failure through the return value and the
// why text. Called right after a codec is created, so that messages from its setup are dropped
// too.
void Silence(opj_codec_t* codec)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// A sample of precision p as an unsigned value of the given bits.
std::uint32_t Scale(const PictureComponent& c, std::int32_t v, int bits)
{
    // Holding the precision to 1..31 keeps the shifts below valid whatever a component claims.
    const int p = std::max(1, std::min(c.precision, 31));
    std::int64_t u = v;
    // Signed samples are centred on zero, so half the range is added to start them at 0. With
    // precision 8, -128 becomes 0 and 5 becomes 133.
    if (c.isSigned)
        u += std::int64_t{1} << (p - 1);
    u = std::max<std::int64_t>(0, std::min<std::int64_t>(u, (std::int64_t{1} << p) - 1));
    // Bits are shifted, not stretched: 8-bit 255 becomes 1020 at 10 bits, and 12-bit 4095 becomes
    // 255 at 8 bits.
    return static_cast<std::uint32_t>(bits >= p ? u << (bits - p) : u >> (p - bits));
}

// Tells whether the components can be read by the loops in WritePictures, which index all planes
// by the size of component 0. Components beyond the third are accepted and ignored for the layouts
// that are not a mosaic.
bool Fits(const Picture& picture, const PictureLayout& layout, std::string& why)
{
    if (layout.mosaic) {
        if (picture.size() != 1) {
            why = "a picture of " + std::to_string(picture.size()) + " components for a mosaic layout";
            return false;
        }
        return true;
    }
    if (picture.size() < 3) {
        why = "a picture of " + std::to_string(picture.size()) + " components";
        return false;
    }
    const PictureComponent& y = picture[0];
    for (int c = 1; c < 3; ++c) {
        const PictureComponent& k = picture[static_cast<std::size_t>(c)];
        // An odd width rounds up, so the last pixel still has a chroma sample: 5 luma columns need
        // 3.
        const std::uint32_t width = layout.yuv422 ? (y.width + 1) / 2 : y.width;
        if (k.width != width || k.height != y.height) {
            why = std::string("component sizes that do not fit ") + (layout.yuv422 ? "4:2:2" : "4:4:4");
            return false;
        }
    }
    return true;
}

} // namespace

// Needs no knowledge of the container from the caller, as the first bytes decide it. On failure
// out stays empty, because components are added only after the whole decode has succeeded.
bool DecodePicture(const std::uint8_t* codestream, std::size_t size, int discard, Picture& out, std::string& why)
{
    out.clear();
    static const std::uint8_t kJp2[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
    const bool jp2 = size >= sizeof kJp2 && std::memcmp(codestream, kJp2, sizeof kJp2) == 0;
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    Silence(codec);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    // Each discarded resolution level halves both sides, so 1920x1080 with discard 1 comes out as
    // 960x540. Negative counts mean full size.
    p.cp_reduce = static_cast<OPJ_UINT32>(std::max(discard, 0));
    Stream m{codestream, size, 0};
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
    // The null free function leaves ownership here: m is a local that must live until
    // opj_stream_destroy.
    opj_stream_set_user_data(s, &m, nullptr);
    // OpenJPEG works out how many bytes remain from this length; the callbacks have no way to
    // report it.
    opj_stream_set_user_data_length(s, size);
    opj_stream_set_read_function(s, StreamRead);
    opj_stream_set_skip_function(s, StreamSkip);
    opj_stream_set_seek_function(s, StreamSeek);
    opj_image_t* image = nullptr;
    // The calls depend on one another in this order, and the && chain stops at the first that
    // fails. A failure in opj_end_decompress also rejects the picture, even though samples were
    // already produced.
    const bool ok = opj_setup_decoder(codec, &p) && opj_read_header(s, codec, &image) && opj_decode(codec, s, image) &&
                    opj_end_decompress(codec, s);
    if (ok) {
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
            const opj_image_comp_t& comp = image->comps[c];
            PictureComponent k;
            k.width = comp.w;
            k.height = comp.h;
            k.dx = comp.dx;
            k.dy = comp.dy;
            k.precision = static_cast<int>(comp.prec);
            k.isSigned = comp.sgnd != 0;
            // The samples are copied out because the image, and its buffers with it, is destroyed
            // below. Width and height are widened before multiplying.
            k.samples.assign(comp.data, comp.data + static_cast<std::size_t>(comp.w) * comp.h);
            out.push_back(std::move(k));
        }
    } else {
        why = "OpenJPEG cannot decode the codestream";
    }
    // The header may have been read before a later step failed, so the image is released on both
    // outcomes and only if it exists.
    if (image)
        opj_image_destroy(image);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    return ok;
}

// Writes a bare codestream, without the JP2 container, that keeps the samples exactly. After a
// failure inside OpenJPEG, codestream can hold the bytes written up to that point.
bool EncodePicture(const Picture& picture, int levels, std::vector<std::uint8_t>& codestream, std::string& why)
{
    codestream.clear();
    if (picture.size() != 3 || picture[0].width == 0 || picture[0].height == 0) {
        why = "a picture to encode needs three components";
        return false;
    }
    opj_image_cmptparm_t parms[3];
    // Zeroing sets the fields not assigned below, such as the component origins, to 0.
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < 3; ++c) {
        const PictureComponent& k = picture[static_cast<std::size_t>(c)];
        parms[c].dx = k.dx;
        parms[c].dy = k.dy;
        parms[c].w = k.width;
        parms[c].h = k.height;
        parms[c].prec = static_cast<OPJ_UINT32>(k.precision);
        parms[c].sgnd = k.isSigned ? 1 : 0;
    }
    // The colour space is chosen by sampling alone: full-size first and second components are
    // tagged sRGB, anything else as luma with chroma.
    opj_image_t* image =
        opj_image_create(3, parms, picture[0].dx == 1 && picture[1].dx == 1 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_SYCC);
    if (!image) {
        why = "no memory for the picture";
        return false;
    }
    // opj_image_create does not set the extent of the image on the reference grid, so it is
    // derived here from component 0. The encoder takes the area to code from it.
    image->x1 = picture[0].width * picture[0].dx;
    image->y1 = picture[0].height * picture[0].dy;
    // The buffers were sized from the declared width and height, while the copy runs over the
    // vector's length, so each component must hold exactly width * height samples.
    for (int c = 0; c < 3; ++c)
        std::copy(picture[static_cast<std::size_t>(c)].samples.begin(),
                  picture[static_cast<std::size_t>(c)].samples.end(), image->comps[c].data);
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    // Rate 0 sets no size limit for the single layer. Together with the reversible wavelet, which
    // is OpenJPEG's default, this makes the coding lossless.
    p.tcp_rates[0] = 0;
    p.cp_disto_alloc = 1;
    // No more levels than the picture's smaller side allows.
    levels = std::max(1, std::min(levels, 6));
    const std::uint32_t side = std::min(picture[0].width, picture[0].height);
    // For a smaller side of 20 and 6 levels asked, 64 and 32 are too large and 16 fits, so 4
    // levels remain. A side of 1 ends at 0 levels.
    while (levels > 0 && (1u << levels) > side)
        --levels;
    // OpenJPEG counts resolutions, and n wavelet levels give n + 1 of them, the smallest picture
    // included.
    p.numresolution = levels + 1;
    p.cblockw_init = 64;
    p.cblockh_init = 32;
    // The colour transform only where the components share one grid.
    p.tcp_mct = picture[1].dx == 1 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    Silence(codec);
    // The sink points at the caller's vector, so the output appears there directly. It is complete
    // only once opj_end_compress has succeeded.
    Sink sink{&codestream, 0};
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(s, &sink, nullptr);
    opj_stream_set_write_function(s, SinkWrite);
    opj_stream_set_skip_function(s, SinkSkip);
    opj_stream_set_seek_function(s, SinkSeek);
    const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, s) &&
                    opj_encode(codec, s) && opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok)
        why = "OpenJPEG cannot encode the picture";
    return ok;
}

// Splits the mode word: bits 16 to 20 choose the arrangement of components, the bits under
// 0x3b000000 the sample packing, and the top two bits the line order. Bits 0 to 15, 21 to 23 and
// 26 are not looked at. An unknown arrangement or packing returns false, by which time layout has
// been reset and may be partly filled, so it must not be used then.
bool LayoutOf(std::uint32_t mode, PictureLayout& layout)
{
    layout = PictureLayout();
    switch ((mode >> 16) & 0x1f) {
    case 0x0b:
    case 0x06:
        break;
    case 0x04:
    case 0x18:
        layout.reversed = true;
        break;
    case 0x00:
        layout.yuv422 = true;
        break;
    case 0x14:
    case 0x1b:
    case 0x1c:
    case 0x1d:
        layout.mosaic = true;
        break;
    default:
        return false;
    }
    // The 10-bit words: the first sample's lowest bit and the step to the
    // next sample, and the byte order of the word.
    auto ten = [&](int first, int step, bool bigEndian) {
        layout.bits = 10;
        layout.firstShift = first;
        layout.shiftStep = step;
        layout.bigEndian = bigEndian;
    };
    // The 10-bit cases differ in where the three samples sit in a 32-bit word. With (2, 10) they
    // start at bits 2, 12 and 22; with (22, -10) at bits 22, 12 and 2, so the first sample is the
    // highest.
    switch (mode & 0x3b000000u) {
    case 0x00000000u:
        layout.bits = 8;
        break;
    case 0x08000000u:
        layout.bits = 12;
        break;
    case 0x09000000u:
        layout.bits = 16;
        break;
    case 0x0a000000u:
        layout.bits = 16;
        layout.bigEndian = true;
        break;
    case 0x02000000u: ten(0, 10, false); break;
    case 0x20000000u: ten(0, 10, true); break;
    case 0x29000000u: ten(2, 10, false); break;
    case 0x28000000u: ten(2, 10, true); break;
    case 0x23000000u: ten(20, -10, false); break;
    case 0x2a000000u: ten(20, -10, true); break;
    case 0x0b000000u: ten(22, -10, false); break;
    case 0x03000000u: ten(22, -10, true); break;
    case 0x01000000u:
        layout.bits = 10;
        layout.splitLowBits = true;
        break;
    default:
        return false;
    }
    layout.frames = (mode & 0x40000000u) != 0;
    layout.bottomUp = (mode & 0x80000000u) != 0;
    return true;
}

// Bytes of one line without extra pitch, rounded up to a multiple of four. WritePictures,
// ReadPicture and CheckArea all rely on it, so it must agree with what PackLine writes.
std::uint64_t LineBytes(const PictureLayout& layout, std::uint32_t width)
{
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * (layout.mosaic ? 1 : layout.yuv422 ? 2 : 3);
    // A 4:2:2 pixel has its own luma and one chroma sample, hence two. At 10 bits three samples
    // take four bytes: 1920 pixels of three components are 5760 samples and 7680 bytes.
    const std::uint64_t bytes = layout.bits == 8    ? samples
                                : layout.bits == 10 ? samples * 4 / 3
                                : layout.bits == 12 ? samples * 3 / 2
                                                    : samples * 2;
    // The rounding also completes a 10-bit word that is only partly used: 5 mosaic samples give 20
    // / 3 = 6 bytes, rounded to 8, which is the two words needed.
    return (bytes + 3) / 4 * 4;
}

namespace {

// The line's samples in memory order, packed into its bytes.
void PackLine(const PictureLayout& layout, const std::vector<std::uint32_t>& samples, std::uint8_t* to)
{
    const std::size_t n = samples.size();
    if (layout.bits == 8) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = static_cast<std::uint8_t>(samples[i]);
    } else if (layout.bits == 10) {
        for (std::size_t i = 0; i < n; i += 3) {
            // Places of the last word that have no sample are packed as zero.
            std::uint32_t s[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 3 && i + k < n; ++k)
                s[k] = samples[i + k] & 0x3ffu;
            std::uint8_t* o = to + 4 * (i / 3);
            // The upper eight bits of each sample get a byte of their own and the low pairs share
            // the fourth. Samples 1023, 5 and 514 give 255, 1 and 128, then 3 + 4 + 32 = 39.
            if (layout.splitLowBits) {
                for (int k = 0; k < 3; ++k)
                    o[k] = static_cast<std::uint8_t>(s[k] >> 2);
                o[3] = static_cast<std::uint8_t>((s[0] & 3) | (s[1] & 3) << 2 | (s[2] & 3) << 4);
                continue;
            }
            std::uint32_t word = 0;
            for (int k = 0; k < 3; ++k)
                word |= s[k] << (layout.firstShift + k * layout.shiftStep);
            for (int b = 0; b < 4; ++b)
                o[b] = static_cast<std::uint8_t>(word >> (layout.bigEndian ? 24 - 8 * b : 8 * b));
        }
    } else if (layout.bits == 16) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = samples[i];
            to[2 * i] = static_cast<std::uint8_t>(layout.bigEndian ? v >> 8 : v);
            to[2 * i + 1] = static_cast<std::uint8_t>(layout.bigEndian ? v : v >> 8);
        }
    } else {
        // Two 12-bit samples share three bytes, the high bits first: 0xABC and 0x123 become AB C1
        // 23.
        for (std::size_t i = 0; i < n; i += 2) {
            const std::uint32_t a = samples[i];
            const std::uint32_t b = i + 1 < n ? samples[i + 1] : 0;
            std::uint8_t* o = to + 3 * (i / 2);
            o[0] = static_cast<std::uint8_t>(a >> 4);
            o[1] = static_cast<std::uint8_t>(((a & 0xf) << 4) | (b >> 8));
            if (i + 1 < n)
                o[2] = static_cast<std::uint8_t>(b);
        }
    }
}

// The inverse of PackLine. The caller sizes samples beforehand, and that size decides how much is
// read, so it must match the width the area was checked for.
void UnpackLine(const PictureLayout& layout, const std::uint8_t* from, std::vector<std::uint32_t>& samples)
{
    const std::size_t n = samples.size();
    if (layout.bits == 8) {
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = from[i];
    } else if (layout.bits == 10) {
        for (std::size_t i = 0; i < n; i += 3) {
            const std::uint8_t* o = from + 4 * (i / 3);
            for (std::size_t k = 0; k < 3 && i + k < n; ++k) {
                if (layout.splitLowBits) {
                    samples[i + k] = (static_cast<std::uint32_t>(o[k]) << 2) | ((o[3] >> (2 * k)) & 3u);
                    continue;
                }
                std::uint32_t word = 0;
                for (int b = 0; b < 4; ++b)
                    word |= static_cast<std::uint32_t>(o[b]) << (layout.bigEndian ? 24 - 8 * b : 8 * b);
                samples[i + k] = (word >> (layout.firstShift + static_cast<int>(k) * layout.shiftStep)) & 0x3ffu;
            }
        }
    } else if (layout.bits == 16) {
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = layout.bigEndian ? (from[2 * i] << 8) | from[2 * i + 1] : from[2 * i] | (from[2 * i + 1] << 8);
    } else {
        for (std::size_t i = 0; i < n; i += 2) {
            const std::uint8_t* o = from + 3 * (i / 2);
            samples[i] = (static_cast<std::uint32_t>(o[0]) << 4) | (o[1] >> 4);
            if (i + 1 < n)
                samples[i + 1] = (static_cast<std::uint32_t>(o[1] & 0xf) << 8) | o[2];
        }
    }
}

// Must pass before a line is touched, since PackLine and UnpackLine do no bounds checks. It also
// yields the pitch to use: a pitch of 0 in the area means that lines follow one another directly.
bool CheckArea(const PictureArea& area, const PictureLayout& layout, std::uint32_t width, std::uint32_t lines,
               std::uint64_t& pitch, std::string& why)
{
    const std::uint64_t line = LineBytes(layout, width);
    pitch = area.pitch ? area.pitch : line;
    if (pitch < line) {
        why = "a pitch of " + std::to_string(pitch) + " below the " + std::to_string(line) + " bytes of a line";
        return false;
    }
    // The last line needs only its own bytes, not a full pitch: 3 lines of 100 bytes at pitch 128
    // need 356. Testing lines for 0 first keeps lines - 1 from wrapping.
    if (!area.data || lines == 0 || (lines - 1) * pitch + line > area.bytes) {
        why = std::to_string(lines) + " lines of " + std::to_string(pitch) + " bytes do not fit " +
              std::to_string(area.bytes) + " bytes";
        return false;
    }
    return true;
}

} // namespace

// Takes one picture, or two fields that together form one image. All checks come before the first
// write, so a refused call leaves the image memory as it was.
bool WritePictures(const std::vector<Picture>& fields, const PictureArea& area, std::string& why,
                   std::uint64_t* written)
{
    PictureLayout layout;
    if (!LayoutOf(area.mode, layout)) {
        char text[64];
        std::snprintf(text, sizeof text, "video mode 0x%08x is not a layout of the board", area.mode);
        why = text;
        return false;
    }
    if (fields.empty() || fields.size() > 2) {
        why = std::to_string(fields.size()) + " pictures for one image";
        return false;
    }
    std::uint32_t lines = 0;
    for (const Picture& f : fields) {
        // Fits comes first because it guarantees that component 0 exists for the lines after it.
        if (!Fits(f, layout, why))
            return false;
        if (f[0].width != fields[0][0].width) {
            why = "fields of different widths";
            return false;
        }
        lines += f[0].height;
    }
    const std::uint32_t width = fields[0][0].width;
    // A zero width or height in the area sets no limit here; CheckArea still guards the memory
    // itself.
    if ((area.width && width > area.width) || (area.height && lines > area.height)) {
        why = "a picture of " + std::to_string(width) + "x" + std::to_string(lines) + " for an image of " +
              std::to_string(area.width) + "x" + std::to_string(area.height);
        return false;
    }
    std::uint64_t pitch = 0;
    if (!CheckArea(area, layout, width, lines, pitch, why))
        return false;
    // Position in memory to component index. A reversed layout stores component 2 first; component
    // 1 stays in the middle.
    const int order[3] = {layout.reversed ? 2 : 0, 1, layout.reversed ? 0 : 2};
    std::vector<std::uint32_t> samples(static_cast<std::size_t>(width) * (layout.mosaic ? 1 : layout.yuv422 ? 2 : 3));
    std::uint32_t first = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const Picture& p = fields[f];
        for (std::uint32_t y = 0; y < p[0].height; ++y) {
            if (layout.mosaic) {
                for (std::uint32_t x = 0; x < width; ++x)
                    samples[x] = Scale(p[0], p[0].samples[x + static_cast<std::size_t>(y) * width], layout.bits);
            } else if (layout.yuv422) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    // Two neighbouring pixels share a chroma position: x = 6 and x = 7 both use
                    // column 3. The even pixel carries component 1 and the odd one component 2,
                    // each ahead of its own luma.
                    const std::size_t c = x / 2 + static_cast<std::size_t>(y) * p[1].width;
                    samples[2 * x] = x % 2 == 0 ? Scale(p[1], p[1].samples[c], layout.bits)
                                                : Scale(p[2], p[2].samples[c], layout.bits);
                    samples[2 * x + 1] =
                        Scale(p[0], p[0].samples[x + static_cast<std::size_t>(y) * width], layout.bits);
                }
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    for (int s = 0; s < 3; ++s) {
                        const PictureComponent& k = p[static_cast<std::size_t>(order[s])];
                        samples[3 * x + static_cast<std::size_t>(s)] =
                            Scale(k, k.samples[x + static_cast<std::size_t>(y) * width], layout.bits);
                    }
            }
            std::uint32_t line =
                fields.size() == 2 && layout.frames ? 2 * y + static_cast<std::uint32_t>(f) : first + y;
            // The flip comes after the fields are placed, so it turns the whole image and not each
            // field.
            if (layout.bottomUp)
                line = lines - 1 - line;
            PackLine(layout, samples, area.data + line * pitch);
        }
        first += p[0].height;
    }
    // Measured from the start of the area and without the padding after the last line, the same
    // extent that CheckArea compared.
    if (written)
        *written = (lines - 1) * pitch + LineBytes(layout, width);
    return true;
}

// Brings packed memory back to separate components at the layout's own bit depth. Unlike
// WritePictures, it takes the picture size from the area, so width and height must both be set.
bool ReadPicture(const PictureArea& area, Picture& out, std::string& why)
{
    out.clear();
    PictureLayout layout;
    if (!LayoutOf(area.mode, layout)) {
        char text[64];
        std::snprintf(text, sizeof text, "video mode 0x%08x is not a layout of the board", area.mode);
        why = text;
        return false;
    }
    const std::uint32_t width = area.width;
    std::uint64_t pitch = 0;
    // Each 4:2:2 chroma sample is shared by two pixels, and width / dx below would drop the last
    // one of an odd width.
    if (width == 0 || (layout.yuv422 && width % 2 != 0)) {
        why = "a picture width of " + std::to_string(width);
        return false;
    }
    if (!CheckArea(area, layout, width, area.height, pitch, why))
        return false;
    out.resize(layout.mosaic ? 1 : 3);
    for (std::size_t c = 0; c < out.size(); ++c) {
        PictureComponent& k = out[c];
        k.dx = layout.yuv422 && c > 0 ? 2 : 1;
        k.width = width / k.dx;
        k.height = area.height;
        k.precision = layout.bits;
        k.samples.resize(static_cast<std::size_t>(k.width) * k.height);
    }
    const int order[3] = {layout.reversed ? 2 : 0, 1, layout.reversed ? 0 : 2};
    std::vector<std::uint32_t> samples(static_cast<std::size_t>(width) * (layout.mosaic ? 1 : layout.yuv422 ? 2 : 3));
    for (std::uint32_t y = 0; y < area.height; ++y) {
        const std::uint32_t line = layout.bottomUp ? area.height - 1 - y : y;
        UnpackLine(layout, area.data + line * pitch, samples);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = x + static_cast<std::size_t>(y) * width;
            if (layout.mosaic) {
                out[0].samples[at] = static_cast<std::int32_t>(samples[x]);
            } else if (layout.yuv422) {
                out[0].samples[at] = static_cast<std::int32_t>(samples[2 * x + 1]);
                const std::size_t c = x / 2 + static_cast<std::size_t>(y) * out[1].width;
                out[x % 2 == 0 ? 1 : 2].samples[c] = static_cast<std::int32_t>(samples[2 * x]);
            } else {
                for (int s = 0; s < 3; ++s)
                    out[static_cast<std::size_t>(order[s])].samples[at] =
                        static_cast<std::int32_t>(samples[3 * x + static_cast<std::size_t>(s)]);
            }
        }
    }
    return true;
}

// Doubles both sides by spreading each component over one place of a 2x2 cell, scaled to 16 bits.
// Component 0 takes even lines and columns, component 3 odd ones, which is where Demosaic looks
// for red and blue.
bool BayerMosaic(const Picture& decoded, PictureComponent& mosaic, std::string& why)
{
    if (decoded.size() != 4) {
        why = "a Bayer codestream of " + std::to_string(decoded.size()) + " components";
        return false;
    }
    const std::uint32_t w = decoded[0].width, h = decoded[0].height;
    for (const PictureComponent& k : decoded) {
        if (k.width != w || k.height != h || w == 0 || h == 0 ||
            k.samples.size() < static_cast<std::size_t>(w) * h) {
            why = "a Bayer codestream whose components differ in size";
            return false;
        }
    }
    mosaic = PictureComponent();
    mosaic.width = 2 * w;
    mosaic.height = 2 * h;
    mosaic.precision = 16;
    mosaic.samples.resize(static_cast<std::size_t>(mosaic.width) * mosaic.height);
    // Component k at line 2y + dy[k], column 2x + dx[k].
    static const int kDx[4] = {0, 0, 1, 1};
    static const int kDy[4] = {0, 1, 0, 1};
    for (std::size_t c = 0; c < 4; ++c) {
        const PictureComponent& k = decoded[c];
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                mosaic.samples[static_cast<std::size_t>(2 * y + kDy[c]) * mosaic.width + 2 * x + kDx[c]] =
                    static_cast<std::int32_t>(Scale(k, k.samples[static_cast<std::size_t>(y) * w + x], 16));
    }
    return true;
}

namespace {

// The sample at (x, y), mirrored back into the mosaic at its borders.
std::int32_t Mirrored(const PictureComponent& m, const std::vector<std::int32_t>& s, int x, int y)
{
    // The edge sample is not repeated: -1 reads 1, and in a width of 8, column 8 reads 6. This
    // keeps the parity of the coordinate, so a mirrored neighbour has the colour of the one it
    // stands for.
    const int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
    if (x < 0)
        x = -x;
    if (x >= w)
        x = 2 * (w - 1) - x;
    if (y < 0)
        y = -y;
    if (y >= h)
        y = 2 * (h - 1) - y;
    // In a mosaic one sample wide or high the mirror still falls outside, and the clamp brings it
    // back to 0.
    x = std::max(0, std::min(x, w - 1));
    y = std::max(0, std::min(y, h - 1));
    return s[static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x)];
}

} // namespace

// Rebuilds greens stored as half their difference from the surrounding average, offset by 32768.
// The constants assume 16-bit samples, as BayerMosaic produces.
void RestoreGreen(PictureComponent& mosaic)
{
    const std::vector<std::int32_t> before = mosaic.samples;
    const int w = static_cast<int>(mosaic.width), h = static_cast<int>(mosaic.height);
    for (int y = 0; y < h; ++y) {
        for (int x = (y + 1) % 2; x < w; x += 2) {
            const std::int64_t a = (static_cast<std::int64_t>(Mirrored(mosaic, before, x, y - 1)) +
                                    Mirrored(mosaic, before, x, y + 1) + Mirrored(mosaic, before, x - 1, y) +
                                    Mirrored(mosaic, before, x + 1, y)) /
                                   4;
            // The same as a + 2 * (stored - 32768). A stored 33000 with an average of 20000 gives
            // 20464.
            const std::int64_t v = 2 * static_cast<std::int64_t>(before[static_cast<std::size_t>(y) * w + x]) + a - 65536;
            mosaic.samples[static_cast<std::size_t>(y) * w + x] =
                v > 65535 ? 65535 : static_cast<std::int32_t>(static_cast<std::uint64_t>(v) & 0xffffu);
        }
    }
}

void ToBits(PictureComponent& component, int bits)
{
    for (std::int32_t& s : component.samples)
        s = static_cast<std::int32_t>(Scale(component, s, bits));
    // Scale reads precision and sign from the component, so both may change only after the last
    // sample is converted.
    component.precision = bits;
    component.isSigned = false;
}

// Applies a square curve to 16-bit samples, taken as fractions of 65536: 32768 becomes 16384 and
// 65535 becomes 65534. Precision is left as it is.
void Square(PictureComponent& mosaic)
{
    for (std::int32_t& s : mosaic.samples) {
        const std::uint64_t v = static_cast<std::uint32_t>(s) & 0xffffu;
        s = static_cast<std::int32_t>((v * v) >> 16);
    }
}

// Bilinear interpolation: each pixel keeps its own sample and takes the two other colours as
// averages of the nearest samples that have them.
bool Demosaic(const PictureComponent& mosaic, Picture& rgb, std::string& why)
{
    const int w = static_cast<int>(mosaic.width), h = static_cast<int>(mosaic.height);
    if (w < 2 || h < 2 || mosaic.samples.size() < static_cast<std::size_t>(w) * h) {
        why = "a mosaic of " + std::to_string(w) + "x" + std::to_string(h) + " to demosaic";
        return false;
    }
    // This replaces the contents of rgb before the mosaic is read, so mosaic must not be one of
    // its elements.
    rgb.assign(3, PictureComponent());
    for (PictureComponent& k : rgb) {
        k.width = mosaic.width;
        k.height = mosaic.height;
        k.precision = mosaic.precision;
        k.samples.resize(static_cast<std::size_t>(w) * h);
    }
    const std::vector<std::int32_t>& s = mosaic.samples;
    auto at = [&](int x, int y) { return static_cast<std::int64_t>(Mirrored(mosaic, s, x, y)); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::int64_t own = at(x, y);
            // The added 2 rounds to nearest: 10, 11, 12 and 12 sum to 45, and 47 / 4 gives 11.
            // Averages stay within the range of their inputs, so no clamp follows.
            const std::int64_t cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) / 4;
            const std::int64_t diagonal =
                (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) / 4;
            const std::int64_t across = (at(x - 1, y) + at(x + 1, y) + 1) / 2;
            const std::int64_t down = (at(x, y - 1) + at(x, y + 1) + 1) / 2;
            std::int64_t r, g, b;
            // Red lies on even lines and columns, blue on odd ones. A green pixel on an even line
            // has reds beside it and blues above and below; on an odd line it is the other way
            // round.
            if (y % 2 == 0 && x % 2 == 0) {
                r = own, g = cross, b = diagonal;
            } else if (y % 2 == 1 && x % 2 == 1) {
                r = diagonal, g = cross, b = own;
            } else if (y % 2 == 0) {
                r = across, g = own, b = down;
            } else {
                r = down, g = own, b = across;
            }
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            rgb[0].samples[i] = static_cast<std::int32_t>(r);
            rgb[1].samples[i] = static_cast<std::int32_t>(g);
            rgb[2].samples[i] = static_cast<std::int32_t>(b);
        }
    }
    return true;
}

} // namespace sim
} // namespace qemboard
