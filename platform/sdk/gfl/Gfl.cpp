// The GFL imaging library layer over FFmpeg's image decoders. A whole file
// is one packet for the decoder of its format; the decoded frame becomes a
// bitmap of interleaved components, referenced without a copy when the
// frame's layout is already the bitmap's.

#include "platform/sdk/gfl/Gfl.h"
#include "platform/sdk/gfl/GflReaders.h"

#include "platform/ffscale/ScaleWithinPicture.h"
#include "platform/qemlog/OmekLog.h"

#include <Magick++.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

static_assert(offsetof(GFL_LOAD_PARAMS, Gamma) == 68, "the gamma member sits at byte 68 of the load parameters");

namespace {

// ---------------------------------------------------------------------------
// The formats

using Probe = bool (*)(const std::uint8_t* p, std::uint32_t n);

// A file rewritten for its decoder: the packet, the side data and the
// picture size the decoder needs before it sees the packet (0 when the
// packet holds it).
struct Unwrapped {
    std::vector<std::uint8_t> packet;
    std::vector<std::uint8_t> extradata;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    // The container's name of the picture's layout and its bits per pixel,
    // for decoders that serve several layouts (0 when not needed).
    std::uint32_t codecTag = 0;
    int bitsPerCodedSample = 0;
};

struct Format {
    const char* name;
    const char* description;
    AVCodecID codec;
    Probe probe;
    const char* extensions[GFL_MAX_EXTENSIONS];
    // Rewrites a file whose image is held in a container into the one
    // packet (and the side data) its decoder takes; null when the file is
    // the packet.
    bool (*unwrap)(const std::uint8_t* p, std::uint32_t n, Unwrapped* out);
    // The GraphicsMagick coder of a format FFmpeg has no decoder for
    // (codec AV_CODEC_ID_NONE); null for FFmpeg's formats.
    const char* magick = nullptr;
    // The layer's own decoder of a format neither library reads (codec
    // AV_CODEC_ID_NONE, no coder); null for the others.
    GFL_ERROR (*own)(const std::uint8_t* p, std::uint32_t n, AVFrame** out) = nullptr;
};


using gflreaders::Le16;
using gflreaders::Le32;
std::uint32_t Be16(const std::uint8_t* p) { return (p[0] << 8u) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return (Be16(p) << 16u) | Be16(p + 2); }

bool Starts(const std::uint8_t* p, std::uint32_t n, const char* magic, std::uint32_t length)
{
    return n >= length && std::memcmp(p, magic, length) == 0;
}

bool ProbeBmp(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 18 || p[0] != 'B' || p[1] != 'M')
        return false;
    const std::uint32_t info = Le32(p + 14);
    return info == 40 || info == 52 || info == 56 || info == 108 || info == 124;
}

bool ProbePng(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "\x89PNG\r\n\x1a\n", 8); }

// OS/2 bitmaps: the "BM" file header with an OS/2 1.x (12-byte) or 2.x
// (64-byte) information header.
bool ProbeOs2(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 18 || p[0] != 'B' || p[1] != 'M')
        return false;
    const std::uint32_t info = Le32(p + 14);
    return info == 12 || info == 64;
}

// A packed device-independent bitmap (a BITMAPINFOHEADER or a later one,
// the colour masks and table, the pixel rows) as a BMP file for the
// decoder: the 14-byte file header put in front. An icon's bitmap counts
// the mask rows in its height: halved. what names the container in the
// log lines.
bool PacketOfDib(const std::uint8_t* image, std::uint32_t size, bool halveHeight, const char* what,
                 std::vector<std::uint8_t>* packet)
{
    const std::uint32_t info = size >= 4 ? Le32(image) : 0;
    if (info < 40 || info >= size) {
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(info), "gfl: %s image with a bad bitmap header size", what);
        return false;
    }
    const std::uint32_t bits = Le16(image + 14);
    const std::uint32_t used = Le32(image + 32);
    const std::uint32_t colours = used ? used : bits <= 8 ? 1u << bits : 0;
    const std::uint32_t masks = info == 40 && Le32(image + 16) == 3 ? 12 : 0;
    if (colours > 256) {
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(colours), "gfl: %s bitmap with too many palette colours",
                           what);
        return false;
    }
    const std::uint32_t total = 14 + size;
    packet->assign(14, 0);
    packet->insert(packet->end(), image, image + size);
    std::uint8_t* h = packet->data();
    const auto put32 = [](std::uint8_t* at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            at[k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, total);
    put32(h + 10, 14 + info + masks + 4 * colours);
    if (halveHeight)
        put32(h + 14 + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(Le32(image + 8)) / 2));
    return true;
}

// Device-independent bitmaps: a file of a packed bitmap (no file header:
// the BITMAPINFOHEADER, BITMAPV4HEADER or BITMAPV5HEADER first), or a BMP
// file under the DIB name.
bool ProbeDib(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 40)
        return false;
    const std::uint32_t info = Le32(p), bits = Le16(p + 14);
    return (info == 40 || info == 108 || info == 124) && info < n && static_cast<std::int32_t>(Le32(p + 4)) > 0 &&
           Le32(p + 8) != 0 && Le16(p + 12) == 1 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) && Le32(p + 16) <= 3;
}

bool UnwrapDib(const std::uint8_t* p, std::uint32_t n, Unwrapped* out)
{
    out->codec = AV_CODEC_ID_BMP;
    if (ProbeBmp(p, n)) {
        out->packet.assign(p, p + n);
        return true;
    }
    if (!ProbeDib(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not a device-independent bitmap");
        return false;
    }
    return PacketOfDib(p, n, false, "DIB", &out->packet);
}

// Windows clipboard files: the identifier (0xC350 of Windows 3.1, 0xC351
// of Windows NT) and the number of formats, then one entry a format (its
// identifier, the length and file offset of its data, its name: 2 + 4 + 4
// + 79 bytes, or 4 + 4 + 4 + 79 UTF-16 units for NT), then the data. The
// picture is the CF_DIB (8) entry, a packed bitmap.
constexpr std::uint32_t kClipboardDib = 8;

bool ProbeClp(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 4 || (Le16(p) != 0xC350 && Le16(p) != 0xC351) || Le16(p + 2) == 0)
        return false;
    const std::uint32_t entry = Le16(p) == 0xC350 ? 89 : 170;
    return Le16(p + 2) <= (n - 4) / entry;
}

bool UnwrapClp(const std::uint8_t* p, std::uint32_t n, Unwrapped* out)
{
    if (!ProbeClp(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not a clipboard file");
        return false;
    }
    const bool nt = Le16(p) == 0xC351;
    const std::uint32_t entry = nt ? 170 : 89;
    const std::uint32_t count = Le16(p + 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p + 4 + entry * i;
        const std::uint32_t id = nt ? Le32(e) : Le16(e);
        const std::uint8_t* sizes = e + (nt ? 4 : 2);
        const std::uint32_t length = Le32(sizes), offset = Le32(sizes + 4);
        if (id != kClipboardDib)
            continue;
        if (offset < 4 + entry * count || offset > n || length > n - offset) {
            GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(offset), "gfl: clipboard bitmap outside the file");
            return false;
        }
        if (!PacketOfDib(p + offset, length, false, "clipboard", &out->packet))
            return false;
        out->codec = AV_CODEC_ID_BMP;
        return true;
    }
    GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(count), "gfl: clipboard file without a bitmap (CF_DIB)");
    return false;
}

// Icons: a directory (reserved 0, type 1, count) of 16-byte entries, each
// naming the size and offset of one image, a PNG file or a bitmap without
// its file header whose height counts the colour rows and the mask rows.
bool IcoEntry(const std::uint8_t* p, std::uint32_t n, std::uint32_t i, std::uint32_t* offset, std::uint32_t* size)
{
    const std::uint8_t* e = p + 6 + 16 * i;
    *size = Le32(e + 8);
    *offset = Le32(e + 12);
    return e[3] == 0 && Le16(e + 4) <= 1 && *size >= 12 && *offset >= 6 + 16 * Le16(p + 4) && *offset <= n &&
           *size <= n - *offset;
}

bool ProbeIco(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 22 || Le16(p) != 0 || Le16(p + 2) != 1 || Le16(p + 4) == 0 || n < 6 + 16u * Le16(p + 4))
        return false;
    std::uint32_t offset = 0, size = 0;
    return IcoEntry(p, n, 0, &offset, &size);
}

// The largest image of the icon (the first of equal ones), as ffmpeg picks
// its stream; a bitmap gets the file header and the height of its colour
// rows.
bool UnwrapIco(const std::uint8_t* p, std::uint32_t n, Unwrapped* out)
{
    std::vector<std::uint8_t>* packet = &out->packet;
    AVCodecID* codec = &out->codec;
    if (!ProbeIco(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not an icon directory");
        return false;
    }
    const std::uint32_t count = Le16(p + 4);
    std::uint32_t best = 0, bestOffset = 0, bestSize = 0;
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t offset = 0, size = 0;
        if (!IcoEntry(p, n, i, &offset, &size))
            continue;
        const std::uint8_t* e = p + 6 + 16 * i;
        const std::uint32_t area = (e[0] ? e[0] : 256u) * (e[1] ? e[1] : 256u);
        if (!found || area > best) {
            found = true;
            best = area;
            bestOffset = offset;
            bestSize = size;
        }
    }
    if (!found) {
        GlobalOmekLog.Logf(OmekLogTrace, count, "gfl: icon without a readable image entry");
        return false;
    }
    const std::uint8_t* image = p + bestOffset;
    if (ProbePng(image, bestSize)) {
        *codec = AV_CODEC_ID_PNG;
        packet->assign(image, image + bestSize);
        return true;
    }
    if (!PacketOfDib(image, bestSize, true, "icon", packet))
        return false;
    *codec = AV_CODEC_ID_BMP;
    return true;
}

// Autodesk animations: a 128-byte file header (magic 0xAF11 for FLI, 0xAF12
// for FLC, the frame count, width, height and depth), then chunks, each
// with its size and type; the first frame chunk (0xF1FA) holds the first
// picture, and its decoder takes the file header as side data.
bool ProbeFli(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 128 + 16)
        return false;
    const std::uint32_t magic = Le16(p + 4);
    return (magic == 0xAF11 || magic == 0xAF12) && Le16(p + 6) > 0 && Le16(p + 8) > 0 && Le16(p + 10) > 0 &&
           (Le16(p + 12) == 8 || Le16(p + 12) == 0);
}

bool UnwrapFli(const std::uint8_t* p, std::uint32_t n, Unwrapped* out)
{
    if (!ProbeFli(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not an animation file header");
        return false;
    }
    std::uint32_t at = 128;
    if (Le16(p + 4) == 0xAF12 && Le32(p + 80) >= 128)
        at = Le32(p + 80);
    while (at <= n && n - at >= 16) {
        const std::uint32_t size = Le32(p + at);
        const std::uint32_t type = Le16(p + at + 4);
        if (size < 16 || size > n - at)
            break;
        if (type == 0xF1FA) {
            out->packet.assign(p + at, p + at + size);
            out->extradata.assign(p, p + 128);
            out->codec = AV_CODEC_ID_FLIC;
            out->width = static_cast<int>(Le16(p + 8));
            out->height = static_cast<int>(Le16(p + 10));
            return true;
        }
        at += size;
    }
    GlobalOmekLog.Logf(OmekLogTrace, at, "gfl: animation without a whole frame chunk");
    return false;
}

// Amiga IFF pictures: a "FORM" group of the type ILBM (interleaved
// bitplanes), PBM (chunky, Deluxe Paint's LBM files), ACBM (contiguous
// bitplanes) or DEEP, with a bitmap header chunk ("BMHD" or "DGBL") among
// its chunks. The decoder takes the picture chunk with side data that the
// container's other chunks (palette, masking, compression) make up: the
// file goes through FFmpeg's IFF demuxer, read from memory.
bool IsIffPicture(const std::uint8_t* p, std::uint32_t n)
{
    return n >= 12 + 8 && !std::memcmp(p, "FORM", 4) &&
           (!std::memcmp(p + 8, "ILBM", 4) || !std::memcmp(p + 8, "PBM ", 4) || !std::memcmp(p + 8, "ACBM", 4) ||
            !std::memcmp(p + 8, "DEEP", 4));
}

// Found by its bytes alone when its first chunk is one a picture begins with.
bool ProbeIff(const std::uint8_t* p, std::uint32_t n)
{
    return IsIffPicture(p, n) && (!std::memcmp(p + 12, "BMHD", 4) || !std::memcmp(p + 12, "DGBL", 4) ||
                                  !std::memcmp(p + 12, "ANNO", 4) || !std::memcmp(p + 12, "CMAP", 4));
}

void LogAv(const char* text, int code);

struct MemoryReader {
    const std::uint8_t* p;
    std::int64_t n;
    std::int64_t at;
};

int ReadMemory(void* opaque, std::uint8_t* buffer, int size)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    const std::int64_t left = r->n - r->at;
    if (left <= 0)
        return AVERROR_EOF;
    const int count = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, r->p + r->at, static_cast<std::size_t>(count));
    r->at += count;
    return count;
}

std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(opaque);
    std::int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return r->n;
    case SEEK_SET: break;
    case SEEK_CUR: to = r->at + offset; break;
    case SEEK_END: to = r->n + offset; break;
    default: return -1;
    }
    if (to < 0 || to > r->n)
        return -1;
    r->at = to;
    return to;
}

bool UnwrapIff(const std::uint8_t* p, std::uint32_t n, Unwrapped* out)
{
    if (!IsIffPicture(p, n)) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: not an IFF picture");
        return false;
    }
    const AVInputFormat* iff = av_find_input_format("iff");
    if (!iff) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: no IFF demuxer in libavformat");
        return false;
    }
    MemoryReader reader{ p, n, 0 };
    constexpr int kBlock = 4096;
    auto* block = static_cast<std::uint8_t*>(av_malloc(kBlock));
    AVIOContext* io = block ? avio_alloc_context(block, kBlock, 0, &reader, ReadMemory, nullptr, SeekMemory) : nullptr;
    if (!io) {
        av_free(block);
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: no memory for the IFF reader");
        return false;
    }
    AVFormatContext* container = avformat_alloc_context();
    bool done = false;
    if (container) {
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;
        int rc = avformat_open_input(&container, nullptr, iff, nullptr);
        if (rc < 0) {
            LogAv("avformat_open_input (IFF)", rc);  // frees the container
        } else {
            AVPacket* packet = av_packet_alloc();
            const AVStream* video = nullptr;
            for (unsigned i = 0; i < container->nb_streams && !video; ++i)
                if (container->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                    video = container->streams[i];
            if (!video)
                GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: IFF file without a picture");
            while (packet && video && (rc = av_read_frame(container, packet)) >= 0) {
                if (packet->stream_index == video->index) {
                    const AVCodecParameters* par = video->codecpar;
                    out->packet.assign(packet->data, packet->data + packet->size);
                    if (par->extradata && par->extradata_size > 0)
                        out->extradata.assign(par->extradata, par->extradata + par->extradata_size);
                    out->codec = par->codec_id;
                    out->width = par->width;
                    out->height = par->height;
                    out->codecTag = par->codec_tag;
                    out->bitsPerCodedSample = par->bits_per_coded_sample;
                    done = out->width > 0 && out->height > 0;
                    break;
                }
                av_packet_unref(packet);
            }
            if (video && !done)
                LogAv("av_read_frame (IFF)", rc < 0 ? rc : AVERROR_INVALIDDATA);
            av_packet_free(&packet);
            avformat_close_input(&container);
        }
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return done;
}

// MTV ray tracer pictures: the width and height in decimal, a space
// between and a line feed behind, then rows of RGB bytes, top row first.
// No magic number: the file holds whole pictures of that size.
bool ProbeMtv(const std::uint8_t* p, std::uint32_t n)
{
    std::uint32_t at = 0;
    std::uint64_t size[2] = {};
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t start = at;
        while (at < n && at - start < 6 && p[at] >= '0' && p[at] <= '9')
            size[k] = size[k] * 10 + (p[at++] - '0');
        if (at == start || at >= n || p[at++] != (k == 0 ? ' ' : '\n') || size[k] == 0)
            return false;
    }
    const std::uint64_t picture = 3 * size[0] * size[1];
    return n - at >= picture && (n - at) % picture == 0;
}

// Wavefront RLA pictures: a 740-byte big-endian header (the window and the
// active window as left, right, bottom, top; frame, storage type, the
// numbers of colour, matte and auxiliary channels, the revision 0xFFFE of
// the current layout, then texts and the channel depths), a table of one
// offset per scanline, then the run-length channels of each scanline. No
// magic number: the header's numbers must agree.
bool ProbeRla(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 740 + 4)
        return false;
    const auto s16 = [p](std::uint32_t at) { return static_cast<std::int16_t>(Be16(p + at)); };
    const int left = s16(8), right = s16(10), bottom = s16(12), top = s16(14);
    if (right < left || top < bottom || s16(18) != 0 || s16(20) < 1 || s16(20) > 3 || s16(22) < 0 || s16(22) > 1 ||
        Be16(p + 26) != 0xFFFE)
        return false;
    const std::uint32_t rows = static_cast<std::uint32_t>(top - bottom + 1);
    if (n - 740 < 4 * rows)
        return false;
    const std::uint32_t first = Be32(p + 740);
    return first >= 740 + 4 * rows && first < n;
}

// Scitex CT (continuous tone) pictures: an 80-byte comment, "CT" at 80,
// the parameter block at 1024 (units, separations, colour model, sizes in
// units and in pixels as text), the separations of each line from 2048.
bool ProbeSct(const std::uint8_t* p, std::uint32_t n)
{
    return n >= 2048 && p[80] == 'C' && p[81] == 'T' && p[1025] >= 1 && p[1025] <= 16 &&
           (p[1056] == '+' || p[1056] == '-') && (p[1068] == '+' || p[1068] == '-');
}

// QRT ray tracer pictures (DKBTrace writes the same): the width and height
// as 16-bit little-endian numbers, then each row: its number (16 bits),
// the red samples of the row, the green ones, the blue ones. No magic
// number: the file holds exactly its rows, numbered from 0.
bool ProbeQrt(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 4 + 2 + 3)
        return false;
    const std::uint64_t w = Le16(p), h = Le16(p + 2);
    const std::uint64_t row = 2 + 3 * w;
    if (w == 0 || h == 0 || n != 4 + h * row || Le16(p + 4) != 0)
        return false;
    return h == 1 || Le16(p + 4 + row) == 1;
}

GFL_ERROR DecodeQrt(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    const int w = n >= 4 ? static_cast<int>(Le16(p)) : 0, h = n >= 4 ? static_cast<int>(Le16(p + 2)) : 0;
    const std::uint64_t row = 2 + 3 * static_cast<std::uint64_t>(w);
    if (w == 0 || h == 0 || n - 4 < row * static_cast<std::uint64_t>(h)) {
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(n), "gfl: QRT picture shorter than its %d x %d pixels", w,
                           h);
        return GFL_ERROR_DECODING;
    }
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return GFL_ERROR_NO_MEMORY;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* red = p + 4 + row * static_cast<std::uint64_t>(y) + 2;
        std::uint8_t* d = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < w; ++x, d += 3) {
            d[0] = red[x];
            d[1] = red[w + x];
            d[2] = red[2 * w + x];
        }
    }
    *out = frame.release();
    return GFL_NO_ERROR;
}

// DICOM files: a 128-byte preamble, then "DICM" and the data elements.
bool ProbeDicom(const std::uint8_t* p, std::uint32_t n) { return n >= 132 && !std::memcmp(p + 128, "DICM", 4); }
bool ProbeMng(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "\x8aMNG\r\n\x1a\n", 8); }
bool ProbeMiff(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "id=ImageMagick", 14); }
// Cineon: the magic number in either byte order.
bool ProbeCineon(const std::uint8_t* p, std::uint32_t n) { return n >= 4 && (Be32(p) == 0x802A5FD7 || Le32(p) == 0x802A5FD7); }
// CALS raster type 1: sixteen 128-byte text records of "keyword: value",
// then the compressed picture.
bool ProbeCals(const std::uint8_t* p, std::uint32_t n)
{
    return n >= 2048 &&
           (Starts(p, n, "srcdocid:", 9) || Starts(p, n, "rorient:", 8) || Starts(p, n, "version: MIL-STD-1840", 21));
}

// WBMP type 0: type and fixed header 0, the width and height as multi-byte
// integers (7 bits a byte, the high bit set on all but the last), then the
// rows of one bit a pixel padded to bytes. No magic number: the file has
// exactly that size.
bool WbmpInteger(const std::uint8_t* p, std::uint32_t n, std::uint32_t* at, std::uint32_t* value)
{
    *value = 0;
    for (int k = 0; k < 4 && *at < n; ++k) {
        const std::uint8_t b = p[(*at)++];
        *value = (*value << 7) | (b & 0x7fu);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

bool ProbeWbmp(const std::uint8_t* p, std::uint32_t n)
{
    std::uint32_t at = 2, width = 0, height = 0;
    if (n < 5 || p[0] != 0 || p[1] != 0 || !WbmpInteger(p, n, &at, &width) || !WbmpInteger(p, n, &at, &height) ||
        width == 0 || height == 0)
        return false;
    return static_cast<std::uint64_t>((width + 7) / 8) * height == n - at;
}

bool ProbeDds(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "DDS \x7c\0\0\0", 8); }
bool ProbeDpx(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "SDPX", 4) || Starts(p, n, "XPDS", 4); }
bool ProbeGif(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "GIF87a", 6) || Starts(p, n, "GIF89a", 6); }
bool ProbeJpeg(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "\xff\xd8\xff", 3); }
bool ProbePsd(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "8BPS", 4) && n >= 6 && Be16(p + 4) <= 2; }
bool ProbeQoi(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "qoif", 4); }
bool ProbeRas(const std::uint8_t* p, std::uint32_t n) { return Starts(p, n, "\x59\xa6\x6a\x95", 4); }
bool ProbeTiff(const std::uint8_t* p, std::uint32_t n)
{
    return Starts(p, n, "II\x2a\0", 4) || Starts(p, n, "MM\0\x2a", 4);
}
bool ProbeWebp(const std::uint8_t* p, std::uint32_t n) { return n >= 12 && Starts(p, n, "RIFF", 4) && !std::memcmp(p + 8, "WEBP", 4); }

bool ProbeSgi(const std::uint8_t* p, std::uint32_t n)
{
    return n >= 12 && Be16(p) == 474 && p[2] <= 1 && (p[3] == 1 || p[3] == 2) && Be16(p + 4) >= 1 &&
           Be16(p + 4) <= 3 && Be16(p + 6) > 0 && Be16(p + 8) > 0 && Be16(p + 10) > 0;
}

// Netpbm: "P" and a digit of the family, then white space.
bool ProbeNetpbm(const std::uint8_t* p, std::uint32_t n, const char* digits)
{
    return n >= 3 && p[0] == 'P' && std::strchr(digits, p[1]) && p[1] &&
           (p[2] == ' ' || p[2] == '\n' || p[2] == '\r' || p[2] == '\t');
}
bool ProbePbm(const std::uint8_t* p, std::uint32_t n) { return ProbeNetpbm(p, n, "14"); }
bool ProbePgm(const std::uint8_t* p, std::uint32_t n) { return ProbeNetpbm(p, n, "25"); }
bool ProbePpm(const std::uint8_t* p, std::uint32_t n) { return ProbeNetpbm(p, n, "36"); }
bool ProbePnm(const std::uint8_t* p, std::uint32_t n) { return ProbeNetpbm(p, n, "7"); }

bool ProbePcx(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 128 || p[0] != 0x0a || p[1] > 5 || p[2] != 1)
        return false;
    const unsigned bits = p[3];
    const unsigned planes = p[65];
    return (bits == 1 || bits == 2 || bits == 4 || bits == 8) && planes >= 1 && planes <= 4 &&
           Le16(p + 8) >= Le16(p + 4) && Le16(p + 10) >= Le16(p + 6);
}

// No magic number: a header whose fields are all plausible.
bool ProbeTga(const std::uint8_t* p, std::uint32_t n)
{
    if (n < 18 || p[1] > 1)
        return false;
    const unsigned type = p[2];
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    const unsigned depth = p[16];
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return false;
    if ((type == 1 || type == 9) != (p[1] == 1))
        return false;
    return Le16(p + 12) > 0 && Le16(p + 14) > 0 && (p[17] & 0xc0) == 0;
}

bool ProbeXwd(const std::uint8_t* p, std::uint32_t n)
{
    return n >= 100 && Be32(p) >= 100 && Be32(p + 4) == 7 && Be32(p + 8) <= 2 && Be32(p + 16) > 0 &&
           Be32(p + 20) > 0;
}

const Format kFormats[] = {
    { "bmp", "Windows Bitmap", AV_CODEC_ID_BMP, ProbeBmp, { "bmp", "rle" }, nullptr },
    { "dds", "DirectDraw Surface", AV_CODEC_ID_DDS, ProbeDds, { "dds" }, nullptr },
    { "dpx", "Digital Picture Exchange", AV_CODEC_ID_DPX, ProbeDpx, { "dpx" }, nullptr },
    { "gif", "CompuServe GIF", AV_CODEC_ID_GIF, ProbeGif, { "gif" }, nullptr },
    { "jpeg", "JPEG / JFIF", AV_CODEC_ID_MJPEG, ProbeJpeg, { "jpg", "jpeg", "jpe", "jif", "jfif" }, nullptr },
    { "pbm", "Portable Bitmap", AV_CODEC_ID_PBM, ProbePbm, { "pbm" }, nullptr },
    { "pcx", "Zsoft Paintbrush", AV_CODEC_ID_PCX, ProbePcx, { "pcx", "pcc" }, nullptr },
    { "pgm", "Portable Greyscale", AV_CODEC_ID_PGM, ProbePgm, { "pgm" }, nullptr },
    { "png", "Portable Network Graphics", AV_CODEC_ID_PNG, ProbePng, { "png" }, nullptr },
    { "pnm", "Portable Arbitrary Map", AV_CODEC_ID_PAM, ProbePnm, { "pnm", "pam" }, nullptr },
    { "ppm", "Portable Pixmap", AV_CODEC_ID_PPM, ProbePpm, { "ppm" }, nullptr },
    { "psd", "Photoshop", AV_CODEC_ID_PSD, ProbePsd, { "psd" }, nullptr },
    { "qoi", "Quite OK Image", AV_CODEC_ID_QOI, ProbeQoi, { "qoi" }, nullptr },
    { "ras", "Sun Rasterfile", AV_CODEC_ID_SUNRAST, ProbeRas, { "ras", "sun", "rs", "im1", "im8", "im24", "im32" }, nullptr },
    { "sgi", "Silicon Graphics RGB", AV_CODEC_ID_SGI, ProbeSgi, { "rgb", "rgba", "bw", "sgi", "int", "inta" }, nullptr },
    { "tga", "Truevision Targa", AV_CODEC_ID_TARGA, ProbeTga, { "tga", "targa", "vda", "icb", "vst" }, nullptr },
    { "tiff", "TIFF", AV_CODEC_ID_TIFF, ProbeTiff, { "tif", "tiff" }, nullptr },
    { "webp", "WebP", AV_CODEC_ID_WEBP, ProbeWebp, { "webp" }, nullptr },
    { "xwd", "X Window Dump", AV_CODEC_ID_XWD, ProbeXwd, { "xwd", "x11" }, nullptr },
    { "os2", "OS/2 Bitmap", AV_CODEC_ID_BMP, ProbeOs2, { "bmp" }, nullptr },
    { "ico", "Windows Icon", AV_CODEC_ID_BMP, ProbeIco, { "ico" }, UnwrapIco },
    { "fli", "Autodesk Animator", AV_CODEC_ID_FLIC, ProbeFli, { "fli", "flc" }, UnwrapFli },
    { "dicom", "DICOM", AV_CODEC_ID_NONE, ProbeDicom, { "dcm", "dicom", "dic" }, nullptr, "DCM" },
    { "mng", "Multiple Network Graphics", AV_CODEC_ID_NONE, ProbeMng, { "mng" }, nullptr, "MNG" },
    { "miff", "Magick Image File Format", AV_CODEC_ID_NONE, ProbeMiff, { "miff", "mif" }, nullptr, "MIFF" },
    { "cals", "CALS Raster", AV_CODEC_ID_NONE, ProbeCals, { "cal", "cals", "ct1", "gp4" }, nullptr, "CALS" },
    { "cin", "Kodak Cineon", AV_CODEC_ID_NONE, ProbeCineon, { "cin" }, nullptr, "CIN" },
    { "wbmp", "Wireless Bitmap", AV_CODEC_ID_NONE, ProbeWbmp, { "wbmp", "wbm" }, nullptr, "WBMP" },
    { "dib", "Windows DIB", AV_CODEC_ID_BMP, ProbeDib, { "dib" }, UnwrapDib },
    { "clp", "Windows Clipboard", AV_CODEC_ID_BMP, ProbeClp, { "clp" }, UnwrapClp },
    { "qrt", "QRT Ray Tracer", AV_CODEC_ID_NONE, ProbeQrt, { "qrt" }, nullptr, nullptr, DecodeQrt },
    { "dkb", "DKB Ray Tracer", AV_CODEC_ID_NONE, ProbeQrt, { "dis" }, nullptr, nullptr, DecodeQrt },
    { "iff", "Amiga IFF", AV_CODEC_ID_IFF_ILBM, ProbeIff, { "iff", "ilbm" }, UnwrapIff },
    { "lbm", "Deluxe Paint", AV_CODEC_ID_IFF_ILBM, ProbeIff, { "lbm", "bbm" }, UnwrapIff },
    { "mtv", "MTV Ray Tracer", AV_CODEC_ID_NONE, ProbeMtv, { "mtv" }, nullptr, "MTV" },
    { "rla", "Wavefront RLA", AV_CODEC_ID_NONE, ProbeRla, { "rla" }, nullptr, "RLA" },
    { "sct", "Scitex CT", AV_CODEC_ID_NONE, ProbeSct, { "sct", "ct", "ch" }, nullptr, "SCT" },
    { "psp", "Paint Shop Pro", AV_CODEC_ID_NONE, gflreaders::ProbePsp, { "psp", "pspimage", "tub" }, nullptr, nullptr, gflreaders::DecodePsp },
    { "pxr", "Pixar Picture", AV_CODEC_ID_NONE, gflreaders::ProbePxr, { "pxr" }, nullptr, nullptr, gflreaders::DecodePxr },
    { "psion5", "Psion Series 5 Bitmap", AV_CODEC_ID_NONE, gflreaders::ProbeMbm, { "mbm" }, nullptr, nullptr,
      gflreaders::DecodeMbm },
    { "prc", "Palm Pilot Resource", AV_CODEC_ID_NONE, gflreaders::ProbePrc, { "prc" }, nullptr, nullptr,
      gflreaders::DecodePrc },
    { "uyvyi", "YUV 4:2:2 Interleaved", AV_CODEC_ID_NONE, gflreaders::ProbeUyvy, { "uyvy", "uyv", "yuv" }, nullptr,
      nullptr, gflreaders::DecodeUyvy },
};
constexpr std::int32_t kFormatCount = static_cast<std::int32_t>(sizeof kFormats / sizeof kFormats[0]);

// TGA has no magic number and is tried last when the format is unknown.
constexpr std::int32_t kTga = 15;

std::uint32_t ExtensionCount(const Format& f)
{
    std::uint32_t n = 0;
    while (n < GFL_MAX_EXTENSIONS && f.extensions[n])
        ++n;
    return n;
}

std::mutex gInitLock;
bool gInitialised = false;

bool Initialised()
{
    std::lock_guard<std::mutex> lock(gInitLock);
    return gInitialised;
}

// ---------------------------------------------------------------------------
// Resolution of the formats that store it in a fixed place.

std::uint16_t Dpi(double value)
{
    if (!(value > 0.5) || value > 65535)
        return 0;
    return static_cast<std::uint16_t>(std::lround(value));
}

// TIFF: the first directory's XResolution and YResolution (rationals) in
// its ResolutionUnit (2 inch, the default; 3 centimetre; 1 none).
void TiffResolution(const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info)
{
    if (n < 8)
        return;
    const bool le = p[0] == 'I';
    const auto u16 = [&](std::uint32_t at) { return le ? Le16(p + at) : Be16(p + at); };
    const auto u32 = [&](std::uint32_t at) { return le ? Le32(p + at) : Be32(p + at); };
    const std::uint32_t directory = u32(4);
    if (directory < 8 || directory > n - 2)
        return;
    const std::uint32_t count = u16(directory);
    if (count > (n - directory - 2) / 12)
        return;
    double x = 0, y = 0;
    std::uint32_t unit = 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = directory + 2 + 12 * i;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2);
        if ((tag == 282 || tag == 283) && type == 5 && u32(entry + 4) == 1) {
            const std::uint32_t at = u32(entry + 8);
            if (at > n - 8 || u32(at + 4) == 0)
                continue;
            (tag == 282 ? x : y) = static_cast<double>(u32(at)) / u32(at + 4);
        } else if (tag == 296 && type == 3) {
            unit = u16(entry + 8);
        }
    }
    const double scale = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
    info->Xdpi = Dpi(x * scale);
    info->Ydpi = Dpi(y * scale);
}

// Photoshop: the resolution resource (0x03ED) among the image resources
// behind the colour mode data; its numbers are pixels per inch in 16.16
// fixed point whatever unit it shows them in.
void PsdResolution(const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info)
{
    if (n < 30)
        return;
    const std::uint32_t modeData = Be32(p + 26);
    if (modeData > n - 30 || n - 30 - modeData < 4)
        return;
    std::uint32_t at = 30 + modeData;
    const std::uint32_t length = Be32(p + at);
    at += 4;
    if (length > n - at)
        return;
    const std::uint32_t end = at + length;
    while (end - at >= 12 && !std::memcmp(p + at, "8BIM", 4)) {
        const std::uint32_t id = Be16(p + at + 4);
        const std::uint32_t name = (p[at + 6] + 2u) & ~1u;  // the length byte and the text, padded to even
        if (name > end - at - 6 || end - at - 6 - name < 4)
            return;
        const std::uint32_t dataAt = at + 6 + name + 4;
        const std::uint32_t size = Be32(p + dataAt - 4);
        if (size > end - dataAt)
            return;
        if (id == 0x03ED && size >= 16) {
            info->Xdpi = Dpi(Be32(p + dataAt) / 65536.0);
            info->Ydpi = Dpi(Be32(p + dataAt + 8) / 65536.0);
            return;
        }
        const std::uint32_t padded = size + (size & 1u);
        if (padded > end - dataAt)
            return;
        at = dataAt + padded;
    }
}

void Resolution(std::int32_t index, const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info)
{
    const char* name = kFormats[index].name;
    if ((!std::strcmp(name, "bmp") || !std::strcmp(name, "os2")) && n >= 46 && Le32(p + 14) >= 40) {
        info->Xdpi = Dpi(static_cast<std::int32_t>(Le32(p + 38)) * 0.0254);
        info->Ydpi = Dpi(static_cast<std::int32_t>(Le32(p + 42)) * 0.0254);
    } else if (!std::strcmp(name, "pcx") && n >= 16) {
        info->Xdpi = Dpi(Le16(p + 12));
        info->Ydpi = Dpi(Le16(p + 14));
    } else if (!std::strcmp(name, "png")) {
        // The chunks before the image data; pHYs in pixels per metre.
        std::uint32_t at = 8;
        while (at + 12 <= n) {
            const std::uint32_t length = Be32(p + at);
            if (!std::memcmp(p + at + 4, "IDAT", 4) || length > n - at - 12)
                break;
            if (!std::memcmp(p + at + 4, "pHYs", 4) && length >= 9 && p[at + 16] == 1) {
                info->Xdpi = Dpi(Be32(p + at + 8) * 0.0254);
                info->Ydpi = Dpi(Be32(p + at + 12) * 0.0254);
                break;
            }
            at += length + 12;
        }
    } else if (!std::strcmp(name, "tiff")) {
        TiffResolution(p, n, info);
    } else if (!std::strcmp(name, "psd")) {
        PsdResolution(p, n, info);
    } else if (!std::strcmp(name, "psp")) {
        gflreaders::PspResolution(p, n, info);
    } else if (!std::strcmp(name, "psion5")) {
        double x = 0, y = 0;
        if (gflreaders::MbmResolution(p, n, &x, &y)) {
            info->Xdpi = Dpi(x);
            info->Ydpi = Dpi(y);
        }
    } else if (!std::strcmp(name, "jpeg") && n >= 18 && p[2] == 0xff && p[3] == 0xe0 &&
               !std::memcmp(p + 6, "JFIF\0", 5)) {
        const unsigned units = p[13];
        const double scale = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
        info->Xdpi = Dpi(Be16(p + 14) * scale);
        info->Ydpi = Dpi(Be16(p + 16) * scale);
    }
}

// ---------------------------------------------------------------------------
// Decoding

void LogAv(const char* text, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    GlobalOmekLog.Logf(OmekLogTrace, code, "gfl: %s failed: %s", text, reason);
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The file's bytes in a packet (with the zeroed padding the decoders read
// past the end). The packet memory of a thread is kept for its next file
// once the decoder let go of it.
thread_local AVBufferRef* tPacketMemory = nullptr;

bool FillPacket(AVPacket* packet, const std::uint8_t* data, std::uint32_t size)
{
    const std::size_t needed = static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (needed > INT32_MAX)
        return false;
    if (!tPacketMemory || !av_buffer_is_writable(tPacketMemory) || tPacketMemory->size < needed) {
        av_buffer_unref(&tPacketMemory);
        tPacketMemory = av_buffer_alloc(needed);
        if (!tPacketMemory)
            return false;
    }
    packet->buf = av_buffer_ref(tPacketMemory);
    if (!packet->buf)
        return false;
    packet->data = packet->buf->data;
    packet->size = static_cast<int>(size);
    std::memcpy(packet->data, data, size);
    std::memset(packet->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->flags |= AV_PKT_FLAG_KEY;
    return true;
}

// GraphicsMagick is set up once per process, without signal handlers of
// its own (the program's stay in place), with limits on the picture size
// so that a forged header cannot ask for unbounded memory.
void InitialiseMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        MagickLib::ExceptionInfo exception;
        MagickLib::GetExceptionInfo(&exception);
        if (!MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception))
            GlobalOmekLog.Logf(OmekLogError, 0, "gfl: GraphicsMagick not initialised: %s",
                               exception.reason ? exception.reason : "no reason given");
        MagickLib::DestroyExceptionInfo(&exception);
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 65535);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 65535);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, std::int64_t(1) << 28);
    });
}

// The first image of a file decoded by its GraphicsMagick coder (named, so
// that the bytes are never handed to another coder), exported into a frame
// of FFmpeg's layout: grey, grey and alpha, RGB or RGBA, of 8 bits or of 16
// bits when the file holds more than 8 (one-bit images stay 8 bits).
// The resolution GraphicsMagick read from a file, in dots per inch; 0:
// none.
struct Density {
    std::uint16_t x = 0, y = 0;
};

// fileBits: the bits a sample that the file's header states, for a coder
// that leaves the image at GraphicsMagick's own depth (0: the image's).
GFL_ERROR DecodeMagick(const char* coder, const std::uint8_t* data, std::uint32_t size, AVFrame** out,
                       Density* density, int fileBits = 0)
{
    InitialiseMagick();
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    try {
        Magick::Image image;
        image.quiet(true);
        image.subImage(0);
        image.subRange(1);
        image.magick(coder);
        image.read(Magick::Blob(data, size));
        const unsigned width = image.columns(), height = image.rows();
        if (width == 0 || height == 0 || width > 65535 || height > 65535) {
            GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(width), "gfl: %s image without a usable size", coder);
            return GFL_ERROR_DECODING;
        }
        // Samples of another colour space (Cineon's printing density,
        // CMYK, YCbCr) come as RGB, as GraphicsMagick itself shows them.
        const Magick::ColorspaceType space = image.colorSpace();
        if (space != Magick::RGBColorspace && space != Magick::GRAYColorspace)
            image.colorSpace(Magick::RGBColorspace);
        const Magick::ImageType type = image.type();
        const bool grey = type == Magick::BilevelType || type == Magick::GrayscaleType ||
                          type == Magick::GrayscaleMatteType;
        const bool alpha = image.matte();
        const unsigned depth = fileBits > 0 ? static_cast<unsigned>(fileBits) : image.depth();
        const bool wide = depth > 8 && type != Magick::BilevelType;
        const char* map = grey ? (alpha ? "IA" : "I") : (alpha ? "RGBA" : "RGB");
        AVPixelFormat format = grey ? (alpha ? AV_PIX_FMT_YA8 : AV_PIX_FMT_GRAY8)
                                    : (alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
        if (wide)
            format = grey ? (alpha ? AV_PIX_FMT_YA16 : AV_PIX_FMT_GRAY16)
                          : (alpha ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGB48);
        frame->format = format;
        frame->width = static_cast<int>(width);
        frame->height = static_cast<int>(height);
        // Lines without padding: the exported pixels are one block.
        if (av_frame_get_buffer(frame.get(), 1) < 0)
            return GFL_ERROR_NO_MEMORY;
        image.write(0, 0, width, height, map, wide ? Magick::ShortPixel : Magick::CharPixel, frame->data[0]);
        const Magick::ResolutionType units = image.resolutionUnits();
        const double scale = units == Magick::PixelsPerInchResolution          ? 1.0
                             : units == Magick::PixelsPerCentimeterResolution ? 2.54
                                                                               : 0.0;
        if (density && scale > 0) {
            density->x = Dpi(image.xResolution() * scale);
            density->y = Dpi(image.yResolution() * scale);
        }
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogTrace, static_cast<int>(size), "gfl: %s image not decoded: %s", coder, e.what());
        return GFL_ERROR_DECODING;
    }
    *out = frame.release();
    return GFL_NO_ERROR;
}

// The file's first image decoded by its format's decoder.
GFL_ERROR Decode(std::int32_t index, const std::uint8_t* data, std::uint32_t size, AVFrame** out,
                 Density* density = nullptr)
{
    *out = nullptr;
    if (kFormats[index].own)
        return kFormats[index].own(data, size, out);
    if (kFormats[index].magick) {
        // GraphicsMagick's RLA and SCT coders keep its own depth: an RLA
        // header's bits a colour channel (at 658) tell the file's, and a
        // Scitex CT sample is always a byte.
        const char* name = kFormats[index].name;
        const int fileBits = !std::strcmp(name, "rla") && size >= 660 ? static_cast<int>(Be16(data + 658))
                             : !std::strcmp(name, "sct")              ? 8
                                                                      : 0;
        return DecodeMagick(kFormats[index].magick, data, size, out, density, fileBits);
    }
    AVCodecID id = kFormats[index].codec;
    Unwrapped unwrapped;
    if (kFormats[index].unwrap) {
        if (!kFormats[index].unwrap(data, size, &unwrapped))
            return GFL_ERROR_DECODING;
        id = unwrapped.codec;
        data = unwrapped.packet.data();
        size = static_cast<std::uint32_t>(unwrapped.packet.size());
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) {
        GlobalOmekLog.Logf(OmekLogTrace, index, "gfl: no decoder for %s in libavcodec", kFormats[index].name);
        return GFL_UNKNOWN_FORMAT;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    GFL_ERROR result = GFL_ERROR_NO_MEMORY;
    if (context && packet && frame && FillPacket(packet, data, size)) {
        context->thread_count = 1;
        context->width = unwrapped.width;
        context->height = unwrapped.height;
        context->codec_tag = unwrapped.codecTag;
        context->bits_per_coded_sample = unwrapped.bitsPerCodedSample;
        if (!unwrapped.extradata.empty()) {
            const std::size_t bytes = unwrapped.extradata.size();
            context->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!context->extradata) {
                av_frame_free(&frame);
                av_packet_free(&packet);
                avcodec_free_context(&context);
                return GFL_ERROR_NO_MEMORY;
            }
            std::memcpy(context->extradata, unwrapped.extradata.data(), bytes);
            context->extradata_size = static_cast<int>(bytes);
        }
        int rc = avcodec_open2(context, codec, nullptr);
        if (rc < 0) {
            LogAv("avcodec_open2", rc);
            result = GFL_ERROR_DECODING;
        } else {
            rc = avcodec_send_packet(context, packet);
            if (rc < 0) {
                LogAv("avcodec_send_packet", rc);
            } else {
                rc = avcodec_receive_frame(context, frame);
                if (rc == AVERROR(EAGAIN) && avcodec_send_packet(context, nullptr) >= 0)
                    rc = avcodec_receive_frame(context, frame);
                if (rc < 0)
                    LogAv("avcodec_receive_frame", rc);
            }
            if (rc >= 0 && frame->width > 0 && frame->height > 0 && frame->data[0]) {
                *out = frame;
                frame = nullptr;
                result = GFL_NO_ERROR;
            } else {
                result = GFL_ERROR_DECODING;
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return result;
}

enum class Model { Grey, Palette, Rgb, Yuv };

struct Source {
    const AVPixFmtDescriptor* desc = nullptr;
    Model model = Model::Rgb;
    bool alpha = false;
    int depth = 8;
};

bool Describe(const AVFrame* frame, Source* s)
{
    s->desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!s->desc || (s->desc->flags & (AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER))) {
        GlobalOmekLog.Logf(OmekLogTrace, frame->format, "gfl: decoded pixel format not supported");
        return false;
    }
    const AVPixFmtDescriptor* d = s->desc;
    s->depth = 0;
    for (int c = 0; c < d->nb_components; ++c)
        s->depth = std::max(s->depth, d->comp[c].depth);
    if (d->flags & AV_PIX_FMT_FLAG_PAL) {
        s->model = Model::Palette;
        s->depth = 8;
        s->alpha = false;
        // Only the colours the picture uses count (a palette of fewer than
        // 256 colours leaves the rest of the table transparent black); a
        // table of opaque colours alone needs no look at the pixels.
        const auto* palette = reinterpret_cast<const std::uint32_t*>(frame->data[1]);
        bool opaque = true;
        for (int i = 0; palette && i < 256 && opaque; ++i)
            opaque = (palette[i] >> 24) == 0xff;
        if (!palette || opaque)
            return true;
        bool used[256] = {};
        for (int y = 0; y < frame->height; ++y) {
            const std::uint8_t* line = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x)
                used[line[x]] = true;
        }
        for (int i = 0; i < 256 && !s->alpha; ++i)
            s->alpha = used[i] && (palette[i] >> 24) != 0xff;
        return true;
    }
    s->alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    if (d->flags & AV_PIX_FMT_FLAG_RGB)
        s->model = Model::Rgb;
    else if (d->nb_components <= 2)
        s->model = Model::Grey;
    else
        s->model = Model::Yuv;
    return true;
}

int BitmapBits(int depth, bool original)
{
    if (!original || depth <= 8)
        return 8;
    return depth == 10 || depth == 12 ? depth : 16;
}

// The components of the bitmap: grey without alpha stays grey; a forced
// model gives colour images (and grey ones with alpha) its components.
int BitmapComponents(const Source& s, const GFL_LOAD_PARAMS& params)
{
    const bool alpha = s.alpha && !(params.Flags & GFL_LOAD_SKIP_ALPHA);
    const bool forced = (params.Flags & GFL_LOAD_FORCE_COLOR_MODEL) != 0;
    if (s.model == Model::Grey && !alpha)
        return 1;
    if (forced)
        return params.ColorModel == GFL_RGB ? (s.model == Model::Grey ? 1 : 3) : 4;
    if (s.model == Model::Grey)
        return 2;
    return alpha ? 4 : 3;
}

// Bitmap memory. The last buffer a thread freed is kept for its next
// bitmap, so that decoding frame after frame does not map fresh pages each
// time.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
};

thread_local Buffer tSpare;

bool Take(Buffer* b, std::size_t size)
{
    if (tSpare.capacity >= size) {
        *b = std::move(tSpare);
        tSpare = Buffer{};
        return true;
    }
    b->bytes.reset(new (std::nothrow) std::uint8_t[size]);
    b->capacity = b->bytes ? size : 0;
    return b->bytes != nullptr;
}

void Give(Buffer* b)
{
    if (b->capacity > tSpare.capacity)
        tSpare = std::move(*b);
    *b = Buffer{};
}

struct BitmapData {
    AVFrame* frame = nullptr;  // referenced frame, when Data points into it
    Buffer own;
};

// A sample of depth bits rescaled to bits.
inline std::uint32_t Rescale(std::uint32_t v, int depth, int bits)
{
    if (depth == bits)
        return v;
    if (depth > bits)
        return v >> (depth - bits);
    const std::uint32_t top = (1u << depth) - 1;
    return top ? (v * ((1u << bits) - 1) + top / 2) / top : 0;
}

// The frame's layout is the bitmap's: one plane, components in order, no
// shift, one byte (8 bits) or one native word per sample.
bool SameLayout(const Source& s, int components, int bits)
{
    const AVPixFmtDescriptor* d = s.desc;
    if (s.model == Model::Palette || s.model == Model::Yuv || d->nb_components != components ||
        (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PLANAR)))
        return false;
    const int bytes = bits > 8 ? 2 : 1;
#if AV_HAVE_BIGENDIAN
    const bool native = (d->flags & AV_PIX_FMT_FLAG_BE) != 0 || bytes == 1;
#else
    const bool native = (d->flags & AV_PIX_FMT_FLAG_BE) == 0 || bytes == 1;
#endif
    if (!native)
        return false;
    for (int c = 0; c < components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.plane != 0 || comp.step != components * bytes || comp.offset != c * bytes || comp.shift != 0 ||
            comp.depth != bits)
            return false;
    }
    return true;
}

// Every sample one whole byte, or one 16-bit word in either byte order.
bool ByteAligned(const AVPixFmtDescriptor* d)
{
    if (d->flags & AV_PIX_FMT_FLAG_BITSTREAM)
        return false;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.depth <= 8 ? (comp.depth != 8 || comp.shift != 0) : comp.depth + comp.shift > 16)
            return false;
    }
    return true;
}

// One component of line y as samples of their own depth.
void ReadComponent(const AVFrame* frame, const AVPixFmtDescriptor* d, int c, int y, std::uint32_t* out, bool aligned)
{
    const int w = frame->width;
    const AVComponentDescriptor& comp = d->comp[c];
    if (!aligned) {
        av_read_image_line2(out, const_cast<const std::uint8_t**>(frame->data), frame->linesize, d, 0, y, c, w, 0, 4);
        if (frame->format == AV_PIX_FMT_MONOWHITE)
            for (int x = 0; x < w; ++x)
                out[x] ^= 1;
        return;
    }
    const int sub = (c == 1 || c == 2) ? d->log2_chroma_h : 0;
    const std::uint8_t* p = frame->data[comp.plane] + static_cast<std::ptrdiff_t>(y >> sub) * frame->linesize[comp.plane] +
                            comp.offset;
    const int step = comp.step;
    if (comp.depth <= 8) {
        for (int x = 0; x < w; ++x, p += step)
            out[x] = *p;
        return;
    }
    const std::uint32_t mask = (1u << comp.depth) - 1;
    if (d->flags & AV_PIX_FMT_FLAG_BE) {
        for (int x = 0; x < w; ++x, p += step)
            out[x] = (Be16(p) >> comp.shift) & mask;
    } else {
        for (int x = 0; x < w; ++x, p += step)
            out[x] = (Le16(p) >> comp.shift) & mask;
    }
}

void Store(std::uint8_t* line, int x, int k, int components, int bits, std::uint32_t v)
{
    if (bits > 8)
        reinterpret_cast<std::uint16_t*>(line)[x * components + k] = static_cast<std::uint16_t>(v);
    else
        line[x * components + k] = static_cast<std::uint8_t>(v);
}

// A Y'CbCr frame through libswscale into 8- or 16-bit RGB(A).
bool ConvertYuv(const AVFrame* frame, int components, int bits, std::uint8_t* out, int pitch)
{
    AVPixelFormat target = components == 4 ? (bits > 8 ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA)
                                           : (bits > 8 ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24);
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, target, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                     nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    std::uint8_t* planes[4] = { out, nullptr, nullptr, nullptr };
    int pitches[4] = { pitch, 0, 0, 0 };
    const int rows = scaleWithinPicture(sws, frame->data, frame->linesize, frame->height, planes, pitches, target,
                                        frame->width, frame->height);
    sws_freeContext(sws);
    if (rows != frame->height)
        return false;
    if (bits > 8 && bits < 16) {
        for (int y = 0; y < frame->height; ++y) {
            auto* line = reinterpret_cast<std::uint16_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
            for (int i = 0; i < frame->width * components; ++i)
                line[i] = static_cast<std::uint16_t>(line[i] >> (16 - bits));
        }
    }
    return true;
}

// The fast road for colour and grey frames whose samples are whole bytes
// (8 bits) or whole native words of the bitmap's depth: each bitmap
// component is read straight from its source component (plane, offset,
// step), a missing alpha being the full value.
struct Lane {
    int plane = -1;  // -1: the full value
    int offset = 0;
    int step = 0;
};

template <typename T, int C>
void Gather(const AVFrame* frame, const Lane lanes[4], std::uint8_t* out, int pitch, T top)
{
    const int w = frame->width;
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* p[C];
        int step[C];
        for (int k = 0; k < C; ++k) {
            p[k] = lanes[k].plane < 0 ? nullptr
                                      : frame->data[lanes[k].plane] +
                                            static_cast<std::ptrdiff_t>(y) * frame->linesize[lanes[k].plane] +
                                            lanes[k].offset;
            step[k] = lanes[k].step;
        }
        T* d = reinterpret_cast<T*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
        for (int x = 0; x < w; ++x, d += C)
            for (int k = 0; k < C; ++k) {
                if (p[k]) {
                    T v;
                    std::memcpy(&v, p[k], sizeof v);
                    d[k] = v;
                    p[k] += step[k];
                } else {
                    d[k] = top;
                }
            }
    }
}

// Whether the fast road serves the frame; lanes receive the sources.
bool Lanes(const Source& s, int components, int bits, Lane lanes[4])
{
    const AVPixFmtDescriptor* d = s.desc;
    if (s.model != Model::Rgb && s.model != Model::Grey)
        return false;
    if (d->flags & AV_PIX_FMT_FLAG_BITSTREAM)
        return false;
    const int bytes = bits > 8 ? 2 : 1;
#if AV_HAVE_BIGENDIAN
    const bool native = bytes == 1 || (d->flags & AV_PIX_FMT_FLAG_BE);
#else
    const bool native = bytes == 1 || !(d->flags & AV_PIX_FMT_FLAG_BE);
#endif
    if (!native)
        return false;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].depth != bits || d->comp[c].shift != 0)
            return false;
    auto from = [&](int c) {
        Lane l;
        l.plane = d->comp[c].plane;
        l.offset = d->comp[c].offset;
        l.step = d->comp[c].step;
        return l;
    };
    const bool alpha = d->nb_components == 2 || d->nb_components == 4;
    if (s.model == Model::Grey) {
        const Lane grey = from(0);
        const Lane a = alpha ? from(1) : Lane{};
        if (components == 1) {
            lanes[0] = grey;
        } else if (components == 2) {
            lanes[0] = grey;
            lanes[1] = a;
        } else {
            lanes[0] = lanes[1] = lanes[2] = grey;
            lanes[3] = components == 4 ? a : Lane{};
        }
        return true;
    }
    if (components < 3)
        return false;
    for (int k = 0; k < 3; ++k)
        lanes[k] = from(k);
    if (components == 4)
        lanes[3] = alpha ? from(3) : Lane{};
    return true;
}

// One line of a common packed layout into C components: the step and the
// offsets are constants, so that the compiler can turn the loop into
// vector shuffles (A < 0: the full alpha).
#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time into RGBA with one byte shuffle: the pixels done
// (a 16-byte load never passes the end of the line).
template <int S, int R, int G, int B, int A>
__attribute__((target("ssse3"))) int PackedRgbaSsse3(const std::uint8_t* p, std::uint8_t* d, int w)
{
    constexpr char kNone = static_cast<char>(0x80);  // a zero byte, filled with the full alpha below
    const __m128i shuffle = _mm_setr_epi8(R, G, B, A < 0 ? kNone : A, S + R, S + G, S + B, A < 0 ? kNone : S + A,
                                          2 * S + R, 2 * S + G, 2 * S + B, A < 0 ? kNone : 2 * S + A, 3 * S + R,
                                          3 * S + G, 3 * S + B, A < 0 ? kNone : 3 * S + A);
    const __m128i opaque = A < 0 ? _mm_set1_epi32(static_cast<int>(0xff000000u)) : _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w && static_cast<std::int64_t>(S) * x + 16 <= static_cast<std::int64_t>(S) * w; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<std::ptrdiff_t>(S) * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + static_cast<std::ptrdiff_t>(4) * x),
                         _mm_or_si128(_mm_shuffle_epi8(v, shuffle), opaque));
    }
    return x;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

template <int S, int R, int G, int B, int A, int C>
void PackedLine(const std::uint8_t* __restrict p, std::uint8_t* __restrict d, int w)
{
    int x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (C == 4 && HasSsse3())
        x = PackedRgbaSsse3<S, R, G, B, A>(p, d, w);
#endif
    for (; x < w; ++x) {
        d[C * x] = p[S * x + R];
        d[C * x + 1] = p[S * x + G];
        d[C * x + 2] = p[S * x + B];
        if (C == 4)
            d[C * x + 3] = A < 0 ? 0xff : p[S * x + (A < 0 ? 0 : A)];
    }
}

using LineKernel = void (*)(const std::uint8_t*, std::uint8_t*, int);

// The kernel of a layout (step, offsets of red, green and blue, offset of
// alpha or -1) into components, or null for a layout without one.
LineKernel PackedKernel(int step, int r, int g, int b, int a, int components)
{
    struct Row {
        int step, r, g, b, a;
        LineKernel three, four;
    };
    static const Row kRows[] = {
        { 3, 0, 1, 2, -1, PackedLine<3, 0, 1, 2, -1, 3>, PackedLine<3, 0, 1, 2, -1, 4> },  // RGB24
        { 3, 2, 1, 0, -1, PackedLine<3, 2, 1, 0, -1, 3>, PackedLine<3, 2, 1, 0, -1, 4> },  // BGR24
        { 4, 0, 1, 2, 3, PackedLine<4, 0, 1, 2, 3, 3>, PackedLine<4, 0, 1, 2, 3, 4> },     // RGBA
        { 4, 2, 1, 0, 3, PackedLine<4, 2, 1, 0, 3, 3>, PackedLine<4, 2, 1, 0, 3, 4> },     // BGRA
        { 4, 0, 1, 2, -1, PackedLine<4, 0, 1, 2, -1, 3>, PackedLine<4, 0, 1, 2, -1, 4> },  // RGB0
        { 4, 2, 1, 0, -1, PackedLine<4, 2, 1, 0, -1, 3>, PackedLine<4, 2, 1, 0, -1, 4> },  // BGR0
        { 4, 1, 2, 3, 0, PackedLine<4, 1, 2, 3, 0, 3>, PackedLine<4, 1, 2, 3, 0, 4> },     // ARGB
        { 4, 3, 2, 1, 0, PackedLine<4, 3, 2, 1, 0, 3>, PackedLine<4, 3, 2, 1, 0, 4> },     // ABGR
        { 4, 1, 2, 3, -1, PackedLine<4, 1, 2, 3, -1, 3>, PackedLine<4, 1, 2, 3, -1, 4> },  // 0RGB
        { 4, 3, 2, 1, -1, PackedLine<4, 3, 2, 1, -1, 3>, PackedLine<4, 3, 2, 1, -1, 4> },  // 0BGR
    };
    for (const Row& row : kRows)
        if (row.step == step && row.r == r && row.g == g && row.b == b && (components == 3 || row.a == a))
            return components == 3 ? row.three : row.four;
    return nullptr;
}

// 8-bit colour samples interleaved in one plane (RGB24, BGR0, BGRA, ...):
// one pass over each line.
bool Packed8(const AVFrame* frame, const Lane lanes[4], int components, std::uint8_t* out, int pitch)
{
    const int plane = lanes[0].plane;
    const int step = lanes[0].step;
    for (int k = 0; k < components; ++k)
        if (lanes[k].plane >= 0 && (lanes[k].plane != plane || lanes[k].step != step))
            return false;
    if (plane < 0 || step <= 0)
        return false;
    const int o0 = lanes[0].offset, o1 = lanes[1].offset, o2 = lanes[2].offset;
    const bool alpha = components == 4 && lanes[3].plane >= 0;
    const int o3 = alpha ? lanes[3].offset : 0;
    if (const LineKernel kernel = PackedKernel(step, o0, o1, o2, alpha ? o3 : -1, components)) {
        for (int y = 0; y < frame->height; ++y)
            kernel(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                   out + static_cast<std::ptrdiff_t>(y) * pitch, frame->width);
        return true;
    }
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* p = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
        std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * pitch;
        if (components == 3) {
            for (int x = 0; x < frame->width; ++x, p += step, d += 3) {
                d[0] = p[o0];
                d[1] = p[o1];
                d[2] = p[o2];
            }
        } else if (alpha) {
            for (int x = 0; x < frame->width; ++x, p += step, d += 4) {
                d[0] = p[o0];
                d[1] = p[o1];
                d[2] = p[o2];
                d[3] = p[o3];
            }
        } else {
            for (int x = 0; x < frame->width; ++x, p += step, d += 4) {
                d[0] = p[o0];
                d[1] = p[o1];
                d[2] = p[o2];
                d[3] = 0xff;
            }
        }
    }
    return true;
}

// 16-bit RGB(A) samples in native words in one plane (RGB48, RGBA64 of this
// machine's order) into 4 components: the two layouts' loops with constant
// offsets. false for another layout.
template <int S, bool Alpha>
void Packed16Line(const std::uint16_t* __restrict p, std::uint16_t* __restrict d, int w, std::uint16_t top)
{
    for (int x = 0; x < w; ++x) {
        d[4 * x] = p[S * x];
        d[4 * x + 1] = p[S * x + 1];
        d[4 * x + 2] = p[S * x + 2];
        d[4 * x + 3] = Alpha ? p[S * x + (Alpha ? 3 : 0)] : top;
    }
}

bool Packed16(const AVFrame* frame, const Lane lanes[4], int components, std::uint8_t* out, int pitch,
              std::uint16_t top)
{
    const int plane = lanes[0].plane;
    const int step = lanes[0].step;
    if (components != 4 || plane < 0 || (step != 6 && step != 8) || (reinterpret_cast<std::uintptr_t>(out) & 1) ||
        (pitch & 1))
        return false;
    const bool alpha = lanes[3].plane >= 0;
    for (int k = 0; k < 3; ++k)
        if (lanes[k].plane != plane || lanes[k].step != step || lanes[k].offset != 2 * k)
            return false;
    if (alpha && (lanes[3].plane != plane || lanes[3].step != step || lanes[3].offset != 6 || step != 8))
        return false;
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* line = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
        if (reinterpret_cast<std::uintptr_t>(line) & 1)
            return false;
    }
    for (int y = 0; y < frame->height; ++y) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(frame->data[plane] +
                                                               static_cast<std::ptrdiff_t>(y) * frame->linesize[plane]);
        auto* d = reinterpret_cast<std::uint16_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
        if (step == 6)
            Packed16Line<3, false>(p, d, frame->width, top);
        else if (alpha)
            Packed16Line<4, true>(p, d, frame->width, top);
        else
            Packed16Line<4, false>(p, d, frame->width, top);
    }
    return true;
}

bool GatherFast(const AVFrame* frame, const Source& s, int components, int bits, std::uint8_t* out, int pitch)
{
    Lane lanes[4];
    if (!Lanes(s, components, bits, lanes))
        return false;
    const std::uint16_t top = static_cast<std::uint16_t>((1u << bits) - 1);
    if (bits == 8 && components >= 3 && Packed8(frame, lanes, components, out, pitch))
        return true;
    if (bits == 16 && Packed16(frame, lanes, components, out, pitch, top))
        return true;
    if (bits > 8) {
        switch (components) {
        case 1: Gather<std::uint16_t, 1>(frame, lanes, out, pitch, top); return true;
        case 2: Gather<std::uint16_t, 2>(frame, lanes, out, pitch, top); return true;
        case 3: Gather<std::uint16_t, 3>(frame, lanes, out, pitch, top); return true;
        default: Gather<std::uint16_t, 4>(frame, lanes, out, pitch, top); return true;
        }
    }
    switch (components) {
    case 1: Gather<std::uint8_t, 1>(frame, lanes, out, pitch, 0xff); return true;
    case 2: Gather<std::uint8_t, 2>(frame, lanes, out, pitch, 0xff); return true;
    case 3: Gather<std::uint8_t, 3>(frame, lanes, out, pitch, 0xff); return true;
    default: Gather<std::uint8_t, 4>(frame, lanes, out, pitch, 0xff); return true;
    }
}

// A palette frame: each index through the colour map.
bool ConvertPalette(const AVFrame* frame, const Source& s, int components, int bits, std::uint8_t* out, int pitch)
{
    if (s.model != Model::Palette || bits != 8 || components < 3 || frame->format != AV_PIX_FMT_PAL8)
        return false;
    const auto* palette = reinterpret_cast<const std::uint32_t*>(frame->data[1]);
    if (components == 4) {
        // The colour map in the bitmap's byte order: one 4-byte copy a pixel.
        std::uint8_t rgba[256][4];
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t argb = palette[i];
            rgba[i][0] = static_cast<std::uint8_t>(argb >> 16);
            rgba[i][1] = static_cast<std::uint8_t>(argb >> 8);
            rgba[i][2] = static_cast<std::uint8_t>(argb);
            rgba[i][3] = static_cast<std::uint8_t>(argb >> 24);
        }
        for (int y = 0; y < frame->height; ++y) {
            const std::uint8_t* p = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * pitch;
            for (int x = 0; x < frame->width; ++x)
                std::memcpy(d + 4 * static_cast<std::ptrdiff_t>(x), rgba[p[x]], 4);
        }
        return true;
    }
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* p = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < frame->width; ++x, d += components) {
            const std::uint32_t argb = palette[p[x]];
            d[0] = static_cast<std::uint8_t>(argb >> 16);
            d[1] = static_cast<std::uint8_t>(argb >> 8);
            d[2] = static_cast<std::uint8_t>(argb);
            if (components == 4)
                d[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    }
    return true;
}

// The frame into the bitmap's interleaved lines.
bool Convert(const AVFrame* frame, const Source& s, int components, int bits, std::uint8_t* out, int pitch)
{
    const int w = frame->width;
    if (s.model == Model::Yuv)
        return ConvertYuv(frame, components, bits, out, pitch);
    if (GatherFast(frame, s, components, bits, out, pitch) || ConvertPalette(frame, s, components, bits, out, pitch))
        return true;
    const AVPixFmtDescriptor* d = s.desc;
    const bool aligned = ByteAligned(d);
    std::vector<std::uint32_t> line(static_cast<std::size_t>(w) * 4);
    std::uint32_t* v[4] = { line.data(), line.data() + w, line.data() + 2 * w, line.data() + 3 * w };
    const std::uint32_t top = (1u << bits) - 1;
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* dst = out + static_cast<std::ptrdiff_t>(y) * pitch;
        // Source samples in R, G, B, A order (grey in R, its alpha in A).
        bool haveAlpha = false;
        int depth = s.depth;
        if (s.model == Model::Palette) {
            ReadComponent(frame, d, 0, y, v[0], aligned);
            const auto* palette = reinterpret_cast<const std::uint32_t*>(frame->data[1]);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t argb = palette[v[0][x] & 0xff];
                v[0][x] = (argb >> 16) & 0xff;
                v[1][x] = (argb >> 8) & 0xff;
                v[2][x] = argb & 0xff;
                v[3][x] = argb >> 24;
            }
            haveAlpha = true;
            depth = 8;
        } else if (s.model == Model::Grey) {
            ReadComponent(frame, d, 0, y, v[0], aligned);
            std::copy(v[0], v[0] + w, v[1]);
            std::copy(v[0], v[0] + w, v[2]);
            if (d->nb_components > 1) {
                ReadComponent(frame, d, 1, y, v[3], aligned);
                haveAlpha = true;
            }
        } else {
            for (int c = 0; c < std::min(4, static_cast<int>(d->nb_components)); ++c)
                ReadComponent(frame, d, c, y, v[c], aligned);
            haveAlpha = d->nb_components > 3;
        }
        // Samples of a format whose components differ in depth (5-6-5)
        // are rescaled one by one.
        int depths[4] = { depth, depth, depth, depth };
        if (s.model != Model::Palette)
            for (int c = 0; c < 4; ++c)
                depths[c] = d->comp[s.model == Model::Grey ? (c == 3 ? 1 : 0) : std::min(c, d->nb_components - 1)].depth;
        if (components == 1 || components == 2) {
            for (int x = 0; x < w; ++x) {
                Store(dst, x, 0, components, bits, Rescale(v[0][x], depths[0], bits));
                if (components == 2)
                    Store(dst, x, 1, components, bits, haveAlpha ? Rescale(v[3][x], depths[3], bits) : top);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k)
                    Store(dst, x, k, components, bits, Rescale(v[k][x], depths[k], bits));
                if (components == 4)
                    Store(dst, x, 3, components, bits, haveAlpha ? Rescale(v[3][x], depths[3], bits) : top);
            }
        }
    }
    return true;
}

GFL_ERROR ReadAll(void* handle, const GFL_LOAD_CALLBACKS* callbacks, std::vector<std::uint8_t>* bytes)
{
    constexpr std::uint32_t kChunk = 65536;
    constexpr std::size_t kMost = std::size_t(1) << 30;
    if (!callbacks || !callbacks->Read)
        return GFL_ERROR_BAD_PARAMETERS;
    if (callbacks->Seek && callbacks->Seek(handle, 0, 0) != 0)
        return GFL_ERROR_FILE_READ;
    bytes->clear();
    for (;;) {
        const std::size_t at = bytes->size();
        if (at >= kMost)
            return GFL_ERROR_NO_MEMORY;
        bytes->resize(at + kChunk);
        const std::uint32_t n = callbacks->Read(handle, bytes->data() + at, kChunk);
        bytes->resize(at + std::min(n, kChunk));
        if (n == 0)
            break;
    }
    return bytes->empty() ? GFL_ERROR_FILE_READ : GFL_NO_ERROR;
}

// The format of the bytes: the given index, or the first that claims them.
GFL_ERROR ChooseFormat(std::int32_t index, const std::uint8_t* data, std::uint32_t size, std::int32_t* chosen)
{
    if (index >= kFormatCount || index < -1)
        return GFL_ERROR_BAD_FORMAT_INDEX;
    *chosen = index >= 0 ? index : gflDetectFormat(data, size);
    return *chosen >= 0 ? GFL_NO_ERROR : GFL_UNKNOWN_FORMAT;
}

}  // namespace

extern "C" {

GFL_ERROR gflLibraryInit(void)
{
    std::lock_guard<std::mutex> lock(gInitLock);
    gInitialised = true;
    return GFL_NO_ERROR;
}

void gflLibraryExit(void)
{
    std::lock_guard<std::mutex> lock(gInitLock);
    gInitialised = false;
}

// LZW-compressed TIFF and GIF files are always read by the decoders.
void gflEnableLZW(int) {}

std::int32_t gflGetNumberOfFormat(void) { return kFormatCount; }

GFL_ERROR gflGetFormatInformationByIndex(std::int32_t index, GFL_FORMAT_INFORMATION* info)
{
    if (!info)
        return GFL_ERROR_BAD_PARAMETERS;
    if (index < 0 || index >= kFormatCount)
        return GFL_ERROR_BAD_FORMAT_INDEX;
    const Format& f = kFormats[index];
    std::memset(info, 0, sizeof *info);
    info->Index = index;
    std::strncpy(info->Name, f.name, sizeof info->Name - 1);
    std::strncpy(info->Description, f.description, sizeof info->Description - 1);
    info->Status = f.magick || f.own || avcodec_find_decoder(f.codec) ? GFL_READ : 0;
    info->NumberOfExtension = ExtensionCount(f);
    for (std::uint32_t i = 0; i < info->NumberOfExtension; ++i)
        std::strncpy(info->Extension[i], f.extensions[i], sizeof info->Extension[i] - 1);
    return GFL_NO_ERROR;
}

const char* gflGetFormatNameByIndex(std::int32_t index)
{
    return index >= 0 && index < kFormatCount ? kFormats[index].name : "";
}

std::int32_t gflGetFormatIndexByName(const char* name)
{
    for (std::int32_t i = 0; name && i < kFormatCount; ++i)
        if (!std::strcmp(kFormats[i].name, name))
            return i;
    return -1;
}

void gflGetDefaultLoadParams(GFL_LOAD_PARAMS* params)
{
    if (!params)
        return;
    std::memset(params, 0, sizeof *params);
    params->FormatIndex = -1;
    params->ColorModel = GFL_RGB;
    params->LinePadding = 1;
    params->Gamma = 1.0f;
}

std::int32_t gflDetectFormat(const std::uint8_t* data, std::uint32_t size)
{
    if (!data || size == 0)
        return -1;
    for (std::int32_t i = 0; i < kFormatCount; ++i)
        if (i != kTga && kFormats[i].probe(data, size))
            return i;
    return ProbeTga(data, size) ? kTga : -1;
}

GFL_ERROR gflGetFileInformationFromMemory(const std::uint8_t* data, std::uint32_t size, std::int32_t index,
                                          GFL_FILE_INFORMATION* info)
{
    if (!info || !data || size == 0)
        return GFL_ERROR_BAD_PARAMETERS;
    std::memset(info, 0, sizeof *info);
    if (!Initialised())
        return GFL_ERROR_NOT_INITIALISED;
    std::int32_t chosen = -1;
    GFL_ERROR rc = ChooseFormat(index, data, size, &chosen);
    if (rc != GFL_NO_ERROR)
        return rc;
    AVFrame* decoded = nullptr;
    Density density;
    rc = Decode(chosen, data, size, &decoded, &density);
    if (rc != GFL_NO_ERROR)
        return rc;
    std::unique_ptr<AVFrame, FrameDeleter> frame(decoded);
    Source s;
    if (!Describe(frame.get(), &s))
        return GFL_ERROR_UNSUPPORTED_IMAGE;
    const Format& f = kFormats[chosen];
    info->FormatIndex = chosen;
    std::strncpy(info->FormatName, f.name, sizeof info->FormatName - 1);
    std::strncpy(info->Description, f.description, sizeof info->Description - 1);
    info->Width = frame->width;
    info->Height = frame->height;
    info->Origin = 0;
    info->NumberOfImages = 1;
    info->FileSize = size;
    switch (s.model) {
    case Model::Grey:
        info->ColorModel = GFL_CM_GREY;
        info->ComponentsPerPixel = static_cast<std::uint16_t>(s.alpha ? 2 : 1);
        info->Type = GFL_GREY;
        break;
    case Model::Palette:
        info->ColorModel = GFL_CM_PALETTE;
        info->ComponentsPerPixel = static_cast<std::uint16_t>(s.alpha ? 4 : 3);
        info->Type = s.alpha ? GFL_RGBA : GFL_RGB;
        break;
    case Model::Rgb:
        info->ColorModel = GFL_CM_RGB;
        info->ComponentsPerPixel = static_cast<std::uint16_t>(s.alpha ? 4 : 3);
        info->Type = s.alpha ? GFL_RGBA : GFL_RGB;
        break;
    case Model::Yuv:
        info->ColorModel = GFL_CM_YCBCR;
        info->ComponentsPerPixel = static_cast<std::uint16_t>(s.alpha ? 4 : 3);
        info->Type = s.alpha ? GFL_RGBA : GFL_RGB;
        break;
    }
    info->BitsPerComponent = static_cast<std::uint16_t>(s.depth);
    info->Compression = 0;
    std::strncpy(info->CompressionDescription, "Unknown", sizeof info->CompressionDescription - 1);
    Resolution(chosen, data, size, info);
    if (kFormats[chosen].magick) {
        info->Xdpi = density.x;
        info->Ydpi = density.y;
    }
    return GFL_NO_ERROR;
}

GFL_ERROR gflGetFileInformationFromHandle(void* handle, std::int32_t index, const GFL_LOAD_CALLBACKS* callbacks,
                                          GFL_FILE_INFORMATION* info)
{
    if (!info)
        return GFL_ERROR_BAD_PARAMETERS;
    std::memset(info, 0, sizeof *info);
    std::vector<std::uint8_t> bytes;
    const GFL_ERROR rc = ReadAll(handle, callbacks, &bytes);
    if (rc != GFL_NO_ERROR)
        return rc;
    return gflGetFileInformationFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), index, info);
}

void gflFreeFileInformation(GFL_FILE_INFORMATION*) {}

GFL_ERROR gflLoadBitmapFromMemory(const std::uint8_t* data, std::uint32_t size, GFL_BITMAP** bitmap,
                                  const GFL_LOAD_PARAMS* params, GFL_FILE_INFORMATION* info)
{
    if (!bitmap || !params || !data || size == 0)
        return GFL_ERROR_BAD_PARAMETERS;
    *bitmap = nullptr;
    if (info)
        std::memset(info, 0, sizeof *info);
    if (!Initialised())
        return GFL_ERROR_NOT_INITIALISED;
    if ((params->Flags & GFL_LOAD_FORCE_COLOR_MODEL) && params->ColorModel != GFL_RGB &&
        params->ColorModel != GFL_RGBA)
        return GFL_ERROR_BAD_PARAMETERS;
    std::int32_t chosen = -1;
    GFL_ERROR rc = ChooseFormat(params->FormatIndex, data, size, &chosen);
    if (rc != GFL_NO_ERROR)
        return rc;
    AVFrame* decoded = nullptr;
    Density density;
    rc = Decode(chosen, data, size, &decoded, &density);
    if (rc != GFL_NO_ERROR)
        return rc;
    std::unique_ptr<AVFrame, FrameDeleter> frame(decoded);
    Source s;
    if (!Describe(frame.get(), &s))
        return GFL_ERROR_UNSUPPORTED_IMAGE;
    const int bits = BitmapBits(s.depth, (params->Flags & GFL_LOAD_ORIGINAL_DEPTH) != 0);
    const int components = BitmapComponents(s, *params);
    const int bytesPerPixel = components * (bits > 8 ? 2 : 1);
    const std::uint32_t padding = params->LinePadding > 1 ? params->LinePadding : 1;
    const std::int64_t lineBytes = static_cast<std::int64_t>(frame->width) * bytesPerPixel;
    const std::int64_t pitch = (lineBytes + padding - 1) / padding * padding;
    if (pitch * frame->height > (std::int64_t(1) << 31))
        return GFL_ERROR_NO_MEMORY;

    std::unique_ptr<GFL_BITMAP> made(new (std::nothrow) GFL_BITMAP{});
    std::unique_ptr<BitmapData> own(new (std::nothrow) BitmapData);
    if (!made || !own)
        return GFL_ERROR_NO_MEMORY;
    const bool same = SameLayout(s, components, bits);
    if (same && frame->linesize[0] == pitch) {
        made->Data = frame->data[0];
        made->BytesPerLine = static_cast<std::uint32_t>(pitch);
        own->frame = frame.release();
    } else {
        if (!Take(&own->own, static_cast<std::size_t>(pitch * frame->height)))
            return GFL_ERROR_NO_MEMORY;
        if (same) {
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(own->own.bytes.get() + y * pitch,
                            frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                            static_cast<std::size_t>(lineBytes));
        } else if (!Convert(frame.get(), s, components, bits, own->own.bytes.get(), static_cast<int>(pitch))) {
            Give(&own->own);
            return GFL_ERROR_UNSUPPORTED_IMAGE;
        }
        made->Data = own->own.bytes.get();
        made->BytesPerLine = static_cast<std::uint32_t>(pitch);
    }
    made->Type = components <= 2 ? GFL_GREY : components == 3 ? GFL_RGB : GFL_RGBA;
    made->Origin = 0;
    made->Width = own->frame ? own->frame->width : frame->width;
    made->Height = own->frame ? own->frame->height : frame->height;
    made->LinePadding = static_cast<std::int16_t>(padding);
    made->BitsPerComponent = static_cast<std::uint16_t>(bits);
    made->ComponentsPerPixel = static_cast<std::uint16_t>(components);
    made->BytesPerPixel = static_cast<std::uint16_t>(bytesPerPixel);
    GFL_FILE_INFORMATION resolution{};
    Resolution(chosen, data, size, &resolution);
    made->Xdpi = kFormats[chosen].magick ? density.x : resolution.Xdpi;
    made->Ydpi = kFormats[chosen].magick ? density.y : resolution.Ydpi;
    if (info)
        gflGetFileInformationFromMemory(data, size, chosen, info);
    made->Private = own.release();
    *bitmap = made.release();
    return GFL_NO_ERROR;
}

void gflFreeBitmap(GFL_BITMAP* bitmap)
{
    if (!bitmap)
        return;
    auto* own = static_cast<BitmapData*>(bitmap->Private);
    if (own) {
        av_frame_free(&own->frame);
        Give(&own->own);
        delete own;
    }
    delete bitmap;
}

const char* gflGetErrorString(GFL_ERROR error)
{
    switch (error) {
    case GFL_NO_ERROR: return "no error";
    case GFL_ERROR_FILE_READ: return "file read error";
    case GFL_ERROR_NO_MEMORY: return "not enough memory";
    case GFL_UNKNOWN_FORMAT: return "unknown format";
    case GFL_ERROR_BAD_PARAMETERS: return "bad parameters";
    case GFL_ERROR_BAD_FORMAT_INDEX: return "bad format index";
    case GFL_ERROR_DECODING: return "the image could not be decoded";
    case GFL_ERROR_UNSUPPORTED_IMAGE: return "unsupported image layout";
    case GFL_ERROR_NOT_INITIALISED: return "library not initialised";
    default: return "unknown error";
    }
}

const char* gflGetColorModelLabel(std::int32_t model)
{
    switch (model) {
    case GFL_CM_RGB: return "RGB";
    case GFL_CM_GREY: return "Greyscale";
    case GFL_CM_PALETTE: return "Colour map";
    case GFL_CM_CMYK: return "CMYK";
    case GFL_CM_YCBCR: return "YCbCr";
    case GFL_CM_YUV: return "YUV";
    default: return "Unknown";
    }
}

}  // extern "C"
