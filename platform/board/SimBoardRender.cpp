// The render coprocessor of a simulated board: render opens, board memory
// for command blocks, LUTs and render buffers, the capability record, the
// context parameters and the issue of a command list, which the board
// checks word by word (marker, item headers, end word, area) and carries
// out as far as it moves pictures: the image pushed in is copied to the
// image rendered out.
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <openjpeg.h>

#include <algorithm>
#include <vector>

namespace qemboard {
namespace sim {

namespace {

constexpr std::uint32_t kMarker = 0xFEEDF00Du;
constexpr std::uint32_t kCapabilityRecord = 308;

// The record of a board with every render feature: matrix, LUT and debayer
// limits of a large board.
void DefaultCapabilities(std::uint8_t* r)
{
    const std::pair<std::uint32_t, std::uint32_t> words[] = {
        {16, 1}, {24, 1}, {28, 0}, {152, 4}, {156, 2}, {160, 4}, {164, 1}, {168, 1}, {172, 1}, {176, 1},
        {180, 1}, {184, 4096}, {188, 0}, {192, 4096}, {200, 1}, {204, 1}, {208, 1}, {212, 1}, {216, 1},
        {220, 1}, {224, 1}, {228, 1}, {232, 1},
    };
    for (const auto& w : words)
        Put32(r, w.first, w.second);
}

std::uint32_t Be16(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}
std::uint32_t Be32(const std::uint8_t* p)
{
    return (Be16(p) << 16) | Be16(p + 2);
}

struct Stream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};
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
    static_cast<Stream*>(user)->position += static_cast<std::size_t>(bytes);
    return bytes;
}
OPJ_BOOL StreamSeek(OPJ_OFF_T position, void* user)
{
    static_cast<Stream*>(user)->position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

// Decodes a codestream into planes of 16-bit little-endian samples, one
// component after the other; false when OpenJPEG cannot.
bool DecodePlanes(const std::vector<std::uint8_t>& cs, std::vector<std::uint8_t>& out)
{
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    Stream m{cs.data(), cs.size(), 0};
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(s, &m, nullptr);
    opj_stream_set_user_data_length(s, cs.size());
    opj_stream_set_read_function(s, StreamRead);
    opj_stream_set_skip_function(s, StreamSkip);
    opj_stream_set_seek_function(s, StreamSeek);
    opj_image_t* image = nullptr;
    const bool ok = opj_setup_decoder(codec, &p) && opj_read_header(s, codec, &image) &&
                    opj_decode(codec, s, image) && opj_end_decompress(codec, s);
    if (ok) {
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
            const opj_image_comp_t& comp = image->comps[c];
            for (OPJ_UINT32 i = 0; i < comp.w * comp.h; ++i) {
                const std::uint32_t v = static_cast<std::uint32_t>(comp.data[i]);
                out.push_back(static_cast<std::uint8_t>(v));
                out.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
    }
    if (image)
        opj_image_destroy(image);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    return ok;
}

struct Sink {
    std::vector<std::uint8_t>* out;
    std::size_t position;
};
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

// Encodes three planes of 16-bit little-endian samples (12 bits) of
// width x height, reversibly, into a codestream.
bool EncodePlanes(const std::uint8_t* planes, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& cs)
{
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (opj_image_cmptparm_t& c : parms) {
        c.dx = c.dy = 1;
        c.w = width;
        c.h = height;
        c.prec = 12;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x1 = width;
    image->y1 = height;
    for (int c = 0; c < 3; ++c) {
        for (std::uint32_t i = 0; i < width * height; ++i) {
            const std::uint8_t* v = planes + 2 * (static_cast<std::size_t>(c) * width * height + i);
            image->comps[c].data[i] = (v[0] | (v[1] << 8)) & 0xfff;
        }
    }
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0;
    p.cp_disto_alloc = 1;
    p.numresolution = 3;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
    Sink sink{&cs, 0};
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
    return ok;
}

// The codestream of a decode list: the compacted main header of the JPL
// items (its closing FF 90 dropped), the tile-parts from the source at the
// tile-part offset for the lengths of the header's TLM, FF D9.
bool Rebuild(const std::vector<std::uint8_t>& header, const std::uint8_t* source, std::uint64_t available,
             std::vector<std::uint8_t>& cs)
{
    if (header.size() < 4 || header[header.size() - 2] != 0xff || header[header.size() - 1] != 0x90)
        return false;
    std::uint64_t total = 0;
    bool tlm = false;
    for (std::size_t at = 2; at + 4 <= header.size() - 2;) {
        const std::uint32_t code = Be16(header.data() + at);
        const std::uint32_t length = Be16(header.data() + at + 2);
        if (at + 2 + length > header.size() - 2)
            return false;
        if (code == 0xff55 && length >= 4 && header[at + 5] == 0x60) {
            tlm = true;
            for (std::size_t e = at + 6; e + 6 <= at + 2 + length; e += 6)
                total += Be32(header.data() + e + 2);
        }
        at += 2 + length;
    }
    if (!tlm || total > available)
        return false;
    cs.assign(header.begin(), header.end() - 2);
    cs.insert(cs.end(), source, source + total);
    cs.push_back(0xff);
    cs.push_back(0xd9);
    return true;
}

bool Letter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

Outcome Board::Render(Handle& h, std::uint32_t code, std::uint8_t* r, PendingKind& kind, bool fresh)
{
    Device& d = *h.device;
    const std::string& name = d.profile.name;
    switch (code) {
    case 116:
        if (!EnsureMemory(d)) {
            Put32(r, 12, kMalloc);
            return Outcome::Completed;
        }
        // The first page of render memory holds the coprocessor's own
        // state while a render handle is open: no buffer starts at 0.
        if (d.renderOpens == 0 && !Allocate(d, 4096, d.renderReserved)) {
            Put32(r, 12, kMalloc);
            return Outcome::Completed;
        }
        ++d.renderOpens;
        ++h.renderOpens;
        return Outcome::Completed;
    case 117:
        if (h.renderOpens == 0) {
            BoardLog(QemCore::LogWarning, name + ": render close without an open");
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        --d.renderOpens;
        --h.renderOpens;
        if (d.renderOpens == 0)
            Release(d, Allocation{d.renderReserved, 4096});
        return Outcome::Completed;
    case 133: {
        std::memset(r + 16, 0, kCapabilityRecord - 16);
        DefaultCapabilities(r);
        for (const auto& [offset, value] : d.profile.renderCaps)
            Put32(r, offset, static_cast<std::uint32_t>(value));
        return Outcome::Completed;
    }
    case 120: {
        if (h.renderOpens == 0 || !EnsureMemory(d)) {
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        const std::uint32_t kind3 = Get32(r, 16);
        std::uint32_t size = Get32(r, 28);
        Allocation a;
        if (kind3 == 3) {
            // A buffer at a board address the caller names: nothing is
            // allocated, the size is granted as asked.
            a.offset = (static_cast<std::uint64_t>(Get32(r, 56)) << 32) | Get32(r, 24);
            a.size = size;
        } else {
            // Images without a size take width x height x 8 bytes.
            if (size == 0)
                size = Get32(r, 32) * Get32(r, 36) * 8;
            if (size == 0)
                size = 4096;
            std::uint64_t offset = 0;
            if (!Allocate(d, size, offset)) {
                BoardLog(QemCore::LogWarning, name + ": render memory of " + std::to_string(size) + " bytes refused");
                Put32(r, 12, kMalloc);
                return Outcome::Completed;
            }
            a.offset = offset - d.profile.usableStart;
            a.size = (size + 4095) / 4096 * 4096;
        }
        const std::uint32_t handle = d.nextRenderHandle++;
        if (kind3 != 3)
            d.renderMemory[handle] = a;
        Put32(r, 20, handle);
        Put32(r, 24, static_cast<std::uint32_t>(a.offset));
        Put32(r, 56, static_cast<std::uint32_t>(a.offset >> 32));
        Put32(r, 28, static_cast<std::uint32_t>(a.size));
        return Outcome::Completed;
    }
    case 121: {
        const auto it = d.renderMemory.find(Get32(r, 20));
        if (it == d.renderMemory.end()) {
            // A buffer at the caller's board address owns no memory.
            if (Get32(r, 16) == 3)
                return Outcome::Completed;
            ++mDoubleFrees;
            BoardLog(QemCore::LogWarning, name + ": render memory handle " + std::to_string(Get32(r, 20)) +
                                              " is not allocated");
            Put32(r, 12, kParameter);
            return Outcome::Completed;
        }
        Allocation absolute = it->second;
        absolute.offset += d.profile.usableStart;
        Release(d, absolute);
        d.renderMemory.erase(it);
        return Outcome::Completed;
    }
    case 137:
        d.renderParams[Get32(r, 16)] = GetI32(r, 20);
        return Outcome::Completed;
    case 138: {
        const auto it = d.renderParams.find(Get32(r, 16));
        Put32(r, 20, it == d.renderParams.end() ? 0u : static_cast<std::uint32_t>(it->second));
        return Outcome::Completed;
    }
    case 155:
        Put32(r, 16, 256);
        return Outcome::Completed;
    case 123:
        // The encoder parameters are taken as they come.
        return Outcome::Completed;
    case 118:
        if (fresh) {
            // The coprocessor runs the list a moment later.
            kind = PendingKind::Delayed;
            Put32(r, 12, static_cast<std::uint32_t>(kActive));
            return Outcome::Pending;
        }
        Put32(r, 12, static_cast<std::uint32_t>(RenderIssue(d, r)));
        return Outcome::Completed;
    default:
        Put32(r, 12, kNotImplemented);
        return Outcome::Completed;
    }
}

std::int32_t Board::RenderIssue(Device& d, const std::uint8_t* r)
{
    const std::string& name = d.profile.name;
    const std::uint64_t base = d.profile.usableStart;
    const std::uint64_t list = base + ((static_cast<std::uint64_t>(Get32(r, 56)) << 32) | Get32(r, 20));
    const std::uint32_t area = Get32(r, 24);
    const std::uint64_t reply = base + ((static_cast<std::uint64_t>(Get32(r, 60)) << 32) | Get32(r, 40));
    const std::uint32_t replySize = Get32(r, 44);
    std::string line;
    auto record = [&](const std::string& text) {
        d.renderLog.push_back(text);
        while (d.renderLog.size() > 256)
            d.renderLog.pop_front();
    };
    auto refuse = [&](const std::string& why) {
        BoardLog(QemCore::LogWarning, name + ": render list refused: " + why);
        record(line + (line.empty() ? "" : " ") + "refused");
        return kParameter;
    };
    if (area < 8 || area % 4 != 0 || !InBoardMemory(d, list, area) || replySize < 8 ||
        !InBoardMemory(d, reply, replySize))
        return refuse("command or reply area outside board memory");
    const std::uint8_t* words = d.memory + list;
    const std::uint32_t capacity = area / 4;
    if (Get32(words, 0) != kMarker)
        return refuse("no marker");
    std::uint64_t pui = 0, puiBytes = 0, poi = 0;
    bool havePui = false, havePoi = false;
    bool jpeg = false, bayer = false, encode = false;
    std::uint32_t puiWidth = 0, puiHeight = 0;
    std::uint32_t tilepartOffset = 0;
    std::vector<std::uint8_t> jpl;
    // Tile parts of the direct form (DSI): where each codestream, whole and
    // padded to 512-byte units, starts in the image pushed in (T2) and its
    // length (T5).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> direct;
    const std::uint8_t* longSource = nullptr;
    std::uint64_t longBytes = 0;
    std::uint32_t at = 1;
    for (;;) {
        if (at >= capacity)
            return refuse("no end word inside the command area");
        const std::uint32_t header = Get32(words, 4 * at);
        if (header == 0)
            break;
        const std::uint8_t* letters = words + 4 * at;
        if (!Letter(letters[0]) || !Letter(letters[1]) || !Letter(letters[2]))
            return refuse("item header " + std::to_string(header) + " at word " + std::to_string(at));
        const std::uint32_t payload = (letters[3] + 3u) / 4u;
        if (at + 1 + payload >= capacity)
            return refuse("item past the command area");
        const std::uint8_t* p = letters + 4;
        const std::string tag(reinterpret_cast<const char*>(letters), 3);
        std::string entry = tag;
        if (tag == "MAT" && letters[3] == 76)
            entry += ":" + std::to_string(Get32(p, 72) & 0x7fffffffu);
        else if ((tag == "LUT" || tag == "LTN") && letters[3] == 16)
            entry += ":" + std::to_string(Get32(p, 8) & 0x7fffffffu);
        else if (tag == "EFF" && letters[3] >= 4)
            entry += ":" + std::to_string(Get32(p, 0));
        line += (line.empty() ? "" : " ") + entry;
        if (tag == "PUI" && letters[3] == 48) {
            // The long form: an image the board reads where it lies, in its
            // own memory or (an image with a host buffer) in the host's.
            const std::uint64_t address = (static_cast<std::uint64_t>(Get32(p, 4)) << 32) | Get32(p, 0);
            const std::uint32_t bytes = Get32(p, 8);
            if (address < d.profile.memory && InBoardMemory(d, base + address, bytes))
                longSource = d.memory + base + address;
            else
                longSource = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
            longBytes = address == 0 ? 0 : bytes;
            puiWidth = Get32(p, 12);
            puiHeight = Get32(p, 16);
        }
        if (tag == "PUI" && letters[3] == 32) {
            pui = base + ((static_cast<std::uint64_t>(Get32(p, 28)) << 32) | Get32(p, 0));
            havePui = true;
            puiWidth = Get32(p, 4);
            puiHeight = Get32(p, 8);
        } else if (tag == "PUI") {
            // Another form of the image pushed in: no board image to read.
            havePui = false;
        } else if (tag == "POI" && letters[3] == 32) {
            poi = base + ((static_cast<std::uint64_t>(Get32(p, 28)) << 32) | Get32(p, 0));
            havePoi = true;
        } else if (tag == "JPI" && letters[3] == 28) {
            jpeg = true;
            bayer = (Get32(p, 0) & 0x40) != 0;
        } else if (tag == "JPE") {
            encode = true;
        } else if (tag == "JPl") {
            tilepartOffset = Get32(p, 0);
        } else if (tag == "JPL") {
            jpl.insert(jpl.end(), p, p + letters[3]);
        } else if (tag == "DSI" && letters[3] == 36) {
            direct.emplace_back(Get32(p, 8), Get32(p, 20));
        }
        at += 1 + payload;
    }
    std::uint64_t poiBytes = 0;
    for (const auto& [handle, a] : d.renderMemory) {
        const std::uint64_t start = base + a.offset;
        if (havePui && pui >= start && pui < start + a.size)
            puiBytes = start + a.size - pui;
        if (havePoi && poi >= start && poi < start + a.size)
            poiBytes = start + a.size - poi;
    }
    std::uint8_t* out = d.memory + reply;
    Put32(out, 0, kMarker);
    Put32(out, 4, 0);
    if (encode && havePui && havePoi) {
        // Three planes of 16-bit samples in, a codestream out, its length in
        // a JPe reply item: count 1, the length, one entry (0, length, 0, 0).
        std::vector<std::uint8_t> cs;
        const std::uint64_t need = 6ull * puiWidth * puiHeight;
        if (puiWidth == 0 || puiHeight == 0 || need > puiBytes ||
            !EncodePlanes(d.memory + pui, puiWidth, puiHeight, cs) || cs.size() > poiBytes) {
            BoardLog(QemCore::LogWarning, name + ": JPEG 2000 encode of the list failed");
            return 225;
        }
        std::memcpy(d.memory + poi, cs.data(), cs.size());
        const std::uint32_t words[9] = {(32u << 24) | 0x65504A, 1, static_cast<std::uint32_t>(cs.size()), 0, 0, 0,
                                        static_cast<std::uint32_t>(cs.size()), 0, 0};
        for (int i = 0; i < 9; ++i)
            Put32(out, 4 + 4 * static_cast<std::uint32_t>(i), words[i]);
        Put32(out, 40, 0);
    } else if (jpeg && havePoi) {
        std::vector<std::uint8_t> picture;
        if (bayer) {
            // Bayer and RED footage: a fill that depends only on the place.
            picture.resize(poiBytes);
            for (std::size_t i = 0; i < picture.size(); ++i)
                picture[i] = static_cast<std::uint8_t>(i * 31 + 7);
        } else if (!direct.empty()) {
            // The direct form: each tile-part item names a whole codestream
            // in the image pushed in; the pictures follow one another.
            const std::uint8_t* source = havePui ? d.memory + pui : longSource;
            const std::uint64_t sourceBytes = havePui ? puiBytes : longBytes;
            for (const auto& [offset, length] : direct) {
                std::vector<std::uint8_t> part;
                if (!source || offset > sourceBytes || length > sourceBytes - offset || length == 0 ||
                    !DecodePlanes(std::vector<std::uint8_t>(source + offset, source + offset + length), part)) {
                    BoardLog(QemCore::LogWarning, name + ": JPEG 2000 decode of the direct form failed");
                    return 225;
                }
                picture.insert(picture.end(), part.begin(), part.end());
            }
        } else {
            std::vector<std::uint8_t> cs;
            if (!havePui || tilepartOffset > puiBytes ||
                !Rebuild(jpl, d.memory + pui + tilepartOffset, puiBytes - tilepartOffset, cs) ||
                !DecodePlanes(cs, picture)) {
                BoardLog(QemCore::LogWarning, name + ": JPEG 2000 decode of the list failed");
                return 225;
            }
        }
        std::memcpy(d.memory + poi, picture.data(), std::min<std::uint64_t>(picture.size(), poiBytes));
    } else if (havePui && havePoi) {
        // The picture in goes out unchanged: as many bytes as both hold.
        const std::uint64_t bytes = std::min(puiBytes, poiBytes);
        if (bytes > 0)
            std::memmove(d.memory + poi, d.memory + pui, bytes);
    }
    ++d.renderIssues;
    record(line);
    return kOk;
}

}  // namespace sim
}  // namespace qemboard
