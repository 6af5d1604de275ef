// The render coprocessor of a simulated board: render opens, board memory
// for command blocks, LUTs and render buffers, the capability record, the
// context parameters and the issue of a command list, which the board
// checks word by word (marker, item headers, end word, area) and carries
// out as far as it moves pictures: the image pushed in is copied to the
// image rendered out.
#include "platform/board/SimBoardCodec.h"
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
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

// The bytes of an encode reply of count streams from the reply area's
// start: the marker, the item header, count and error words, one entry of
// four words per stream, the closing word.
constexpr std::size_t EncodeReplyBytes(std::size_t count)
{
    return 28 + 16 * count;
}

// An encode reply ("JPe" or "JPi" tag): its count, the error flag 0, one
// entry of four words per stream and the closing word.
void PutEncodeReply(std::uint8_t* reply, std::uint32_t tag, const std::vector<std::array<std::uint32_t, 4>>& entries)
{
    const auto count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t payload = 16 * (count + 1);
    Put32(reply, 4, (payload << 24) | tag);
    Put32(reply, 8, count);
    Put32(reply, 12, 0);
    Put32(reply, 16, 0);
    Put32(reply, 20, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        for (std::uint32_t w = 0; w < 4; ++w)
            Put32(reply, 24 + 16 * i + 4 * w, entries[i][w]);
    Put32(reply, 8 + payload, 0);
}

std::uint32_t Be16(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}
std::uint32_t Be32(const std::uint8_t* p)
{
    return (Be16(p) << 16) | Be16(p + 2);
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

// The compacted main header that starts at `at` in the header items: its
// bytes up to its closing FF 90 (end: just past it) and the tile-parts of
// its TLM (Isot, Psot) in order.
bool HeaderAt(const std::vector<std::uint8_t>& jpl, std::size_t at, std::size_t& end,
              std::vector<std::pair<std::uint32_t, std::uint32_t>>& parts)
{
    parts.clear();
    if (at + 4 > jpl.size() || Be16(jpl.data() + at) != 0xff4f)
        return false;
    for (std::size_t p = at + 2; p + 2 <= jpl.size();) {
        const std::uint32_t code = Be16(jpl.data() + p);
        if (code == 0xff90) {
            end = p + 2;
            return !parts.empty();
        }
        if ((code & 0xff00) != 0xff00 || p + 4 > jpl.size())
            return false;
        const std::uint32_t length = Be16(jpl.data() + p + 2);
        if (length < 2 || p + 2 + length > jpl.size())
            return false;
        if (code == 0xff55 && length >= 4 && jpl[p + 5] == 0x60)
            for (std::size_t e = p + 6; e + 6 <= p + 2 + length; e += 6)
                parts.emplace_back(Be16(jpl.data() + e), Be32(jpl.data() + e + 2));
        p += 2 + length;
    }
    return false;
}

// The codestream of one Bayer codestream of a decode list: its compacted
// header (closing FF 90 dropped), then its tile-parts, FF D9. The data are
// the tile-parts as they stand in the source (they start with a SOT), or
// the source's rewrite into whole 512-byte units, one per tile-part: COM
// padding, the tile-part without its SOT segment, FF D9. A rewritten
// tile-part gets its SOT segment back from the TLM's Isot and Psot, its
// index within its tile counted and its tile's tile-part count left open.
bool BayerCodestream(const std::vector<std::uint8_t>& jpl, std::size_t at, const std::uint8_t* data,
                     std::uint64_t available, std::vector<std::uint8_t>& cs, std::string& why)
{
    std::size_t end = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parts;
    if (!HeaderAt(jpl, at, end, parts)) {
        why = "no compacted header with tile-part lengths at offset " + std::to_string(at) + " of the header items";
        return false;
    }
    cs.assign(jpl.begin() + static_cast<std::ptrdiff_t>(at), jpl.begin() + static_cast<std::ptrdiff_t>(end) - 2);
    if (available >= 2 && data[0] == 0xff && data[1] == 0x90) {
        std::uint64_t total = 0;
        for (const auto& part : parts)
            total += part.second;
        if (total > available) {
            why = "tile-parts of " + std::to_string(total) + " bytes in " + std::to_string(available);
            return false;
        }
        cs.insert(cs.end(), data, data + total);
    } else {
        std::uint64_t from = 0;
        std::map<std::uint32_t, std::uint32_t> index;
        for (const auto& [isot, length] : parts) {
            if (length < 14) {
                why = "a tile-part of " + std::to_string(length) + " bytes";
                return false;
            }
            const std::uint64_t q = length - 10;
            const std::uint64_t r = q % 512 == 0 ? q : (q + 6 + 511) / 512 * 512;
            if (from + r > available || data[from + r - 2] != 0xff || data[from + r - 1] != 0xd9) {
                why = "a rewritten tile-part outside the image pushed in or without its FF D9";
                return false;
            }
            const std::uint8_t sot[12] = {0xff,
                                          0x90,
                                          0x00,
                                          0x0a,
                                          static_cast<std::uint8_t>(isot >> 8),
                                          static_cast<std::uint8_t>(isot),
                                          static_cast<std::uint8_t>(length >> 24),
                                          static_cast<std::uint8_t>(length >> 16),
                                          static_cast<std::uint8_t>(length >> 8),
                                          static_cast<std::uint8_t>(length),
                                          static_cast<std::uint8_t>(index[isot]++),
                                          0};
            cs.insert(cs.end(), sot, sot + 12);
            const std::uint8_t* body = data + from + (r - q);
            cs.insert(cs.end(), body, body + (length - 12));
            from += r;
        }
    }
    cs.push_back(0xff);
    cs.push_back(0xd9);
    return true;
}

// The mosaic of a RED frame from its strips, ordered by position x: strip
// k's decoded width is r_k - x_k + x_(k+1) + l_(k+1) (for the last strip
// x_0 + l_0 + the frame's width in place of the next strip's), of which the
// columns from l_k on, less r_k, and the frame's lines from line t_k go
// side by side into the frame, as the host's raw decode places them.
struct Strip {
    std::uint32_t x, top, bottom, left, right;
    PictureComponent mosaic;
};
bool PlaceStrips(std::vector<Strip>& strips, std::uint32_t width, std::uint32_t height, PictureComponent& frame,
                 std::string& why)
{
    std::stable_sort(strips.begin(), strips.end(), [](const Strip& a, const Strip& b) { return a.x < b.x; });
    frame = PictureComponent();
    frame.width = width;
    frame.height = height;
    frame.precision = 16;
    frame.samples.assign(static_cast<std::size_t>(width) * height, 0);
    std::int64_t column = 0;
    for (std::size_t k = 0; k < strips.size(); ++k) {
        const Strip& s = strips[k];
        const std::int64_t next = k + 1 < strips.size() ? std::int64_t{strips[k + 1].x} + strips[k + 1].left
                                                        : std::int64_t{strips[0].x} + strips[0].left + width;
        const std::int64_t copy = next - s.x - s.left;
        if (copy <= 0 || column + copy > width || std::int64_t{s.top} + height > s.mosaic.height ||
            s.left + copy > s.mosaic.width) {
            why = "strip " + std::to_string(k) + " does not cover its share of the frame";
            return false;
        }
        for (std::uint32_t y = 0; y < height; ++y)
            std::copy_n(s.mosaic.samples.begin() +
                            static_cast<std::ptrdiff_t>((y + s.top) * static_cast<std::size_t>(s.mosaic.width) + s.left),
                        copy, frame.samples.begin() + static_cast<std::ptrdiff_t>(y * static_cast<std::size_t>(width) + column));
        column += copy;
    }
    if (column != width) {
        why = "strips of " + std::to_string(column) + " columns for a frame of " + std::to_string(width);
        return false;
    }
    return true;
}

// The encoder parameters of request 123: P4 (word 8) the code-block code,
// P7 (word 11) the bit depth, P8 (word 12) the levels L, and from word 19
// the 3L + 1 step records of the first table: the lowest band, then the
// three bands of each level from the finest.
bool EncoderParams(const std::vector<std::uint8_t>& r, RawEncodeParams& p, std::string& why)
{
    if (r.size() < 732) {
        why = "no encoder parameters (request 123) before the encode";
        return false;
    }
    static const int kBlocks[4][2] = {{128, 32}, {64, 32}, {32, 32}, {64, 64}};
    const std::uint32_t code = Get32(r.data(), 32);
    p.levels = static_cast<int>(Get32(r.data(), 48));
    p.bitDepth = static_cast<int>(Get32(r.data(), 44));
    if (code > 3 || p.levels < 1 || p.levels > 6) {
        why = "encoder parameters with code-block code " + std::to_string(code) + " and " +
              std::to_string(p.levels) + " levels";
        return false;
    }
    p.blockWidth = kBlocks[code][0];
    p.blockHeight = kBlocks[code][1];
    const int L = p.levels;
    p.steps.assign(static_cast<std::size_t>(3 * L + 1), 0);
    p.steps[0] = Get32(r.data(), 4 * 19);
    for (int e = 1; e <= 3 * L; ++e) {
        const int j = (e - 1) / 3, t = (e - 1) % 3;
        p.steps[static_cast<std::size_t>(3 * (L - 1 - j) + 1 + t)] = Get32(r.data(), 4 * static_cast<std::uint32_t>(19 + e));
    }
    return true;
}

// The pictures to code: the picture itself, or its two fields (first
// field on the even lines, or on the odd ones with firstLine 1): every
// second line of a frame, or its halves when the fields are stored one
// after the other.
std::vector<Picture> Fields(const Picture& picture, int fields, bool frameStorage, std::uint32_t firstLine)
{
    if (fields != 2)
        return {picture};
    std::vector<Picture> out(2, picture);
    const std::uint32_t lines = picture[0].height / 2;
    for (std::uint32_t f = 0; f < 2; ++f) {
        for (std::size_t c = 0; c < picture.size(); ++c) {
            PictureComponent& k = out[f][c];
            k.height = lines;
            k.samples.resize(static_cast<std::size_t>(k.width) * lines);
            for (std::uint32_t y = 0; y < lines; ++y) {
                const std::uint32_t from = frameStorage ? 2 * y + (f ^ firstLine) : (f ^ firstLine) * lines + y;
                std::copy_n(picture[c].samples.begin() + static_cast<std::ptrdiff_t>(from) * k.width, k.width,
                            k.samples.begin() + static_cast<std::ptrdiff_t>(y) * k.width);
            }
        }
    }
    return out;
}

std::string ToHex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

bool Letter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The decode of Bayer footage: one codestream (from the header items and
// the tile-parts at the tile-part offset) or the strips of a RED frame
// (each strip's header at its T1 in the header items, its tile-parts at
// T3), each decoded and laid out as a mosaic, the strips placed side by
// side; then the two steps of the host's raw decode (green restore,
// square), so that board and host deliver the same mosaic. A debayer item
// turns it into RGB; without one it goes out in a mosaic layout.
bool DecodeBayer(const std::vector<std::uint8_t>& jpl, std::uint32_t tilepartOffset,
                 const std::vector<std::array<std::uint32_t, 9>>& redStrips, std::uint32_t frameWidth,
                 std::uint32_t frameHeight, int discard, bool debayer, bool havePui, const PictureArea& in,
                 const PictureArea& out, std::uint64_t* written, std::string& why)
{
    if (!havePui) {
        why = "a Bayer decode without an image pushed in";
        return false;
    }
    if (discard != 0) {
        why = "a Bayer decode at half size";
        return false;
    }
    PictureLayout layout;
    if (!LayoutOf(out.mode, layout)) {
        why = "video mode 0x" + ToHex(out.mode) + " is not a layout of the board";
        return false;
    }
    if (!debayer && !layout.mosaic) {
        why = "a Bayer picture into video mode 0x" + ToHex(out.mode) + " without a debayer item";
        return false;
    }
    auto decode = [&](std::size_t header, std::uint64_t offset, PictureComponent& mosaic) {
        std::vector<std::uint8_t> cs;
        Picture picture;
        if (offset >= in.bytes) {
            why = "Bayer tile-parts at " + std::to_string(offset) + " outside the image pushed in";
            return false;
        }
        return BayerCodestream(jpl, header, in.data + offset, in.bytes - offset, cs, why) &&
               DecodePicture(cs.data(), cs.size(), 0, picture, why) && BayerMosaic(picture, mosaic, why);
    };
    PictureComponent mosaic;
    if (redStrips.empty()) {
        if (!decode(0, tilepartOffset, mosaic))
            return false;
    } else {
        // The frame's size comes from the RED frame's header: no larger than
        // the image rendered out can take, at a byte a sample or more.
        if (frameWidth == 0 || frameHeight == 0 || (out.width && frameWidth > out.width) ||
            (out.height && frameHeight > out.height) ||
            static_cast<std::uint64_t>(frameWidth) * frameHeight > out.bytes) {
            why = "a RED frame of " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                  " for an image of " + std::to_string(out.width) + "x" + std::to_string(out.height);
            return false;
        }
        std::vector<Strip> strips;
        for (const auto& t : redStrips) {
            Strip s{t[4], t[5], t[6], t[7], t[8], PictureComponent()};
            if (!decode(t[1], t[3], s.mosaic))
                return false;
            strips.push_back(std::move(s));
        }
        if (!PlaceStrips(strips, frameWidth, frameHeight, mosaic, why))
            return false;
    }
    RestoreGreen(mosaic);
    Square(mosaic);
    if (!debayer)
        return WritePictures({{mosaic}}, out, why, written);
    Picture rgb;
    return Demosaic(mosaic, rgb, why) && WritePictures({rgb}, out, why, written);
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
        // The encoder parameters are kept for the encodes that follow.
        d.encoderParameters.assign(r, r + 732);
        return Outcome::Completed;
    case 118:
        if (fresh) {
            // The coprocessor runs the list a moment later.
            kind = PendingKind::Delayed;
            Put32(r, 12, static_cast<std::uint32_t>(kActive));
            return Outcome::Pending;
        }
        Put32(r, 12, static_cast<std::uint32_t>(RenderIssue(d, r, nullptr)));
        return Outcome::Completed;
    default:
        Put32(r, 12, kNotImplemented);
        return Outcome::Completed;
    }
}

namespace {

// The pictures of the codestreams that the tile-part items name, in their
// order. A codestream of fewer components than the header description
// names (mode word and component count of the JPI item) is one component of
// a picture: its components are gathered from the codestreams that follow
// until the picture has them all. A gathered component coded wider than
// the picture (the chroma of a prepared 4:2:2 field is coded with room for
// its plane twice side by side) keeps the picture's own width.
bool GatherPictures(const std::vector<std::vector<std::uint8_t>>& streams, int discard, std::uint32_t mode,
                    std::uint32_t components, std::vector<Picture>& pictures, std::string& why)
{
    Picture gathering;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Picture picture;
        if (!DecodePicture(streams[i].data(), streams[i].size(), discard, picture, why))
            return false;
        if (gathering.empty() && (components == 0 || picture.size() >= components)) {
            pictures.push_back(std::move(picture));
            continue;
        }
        for (PictureComponent& c : picture)
            gathering.push_back(std::move(c));
        if (gathering.size() < components)
            continue;
        if (gathering.size() > components) {
            why = "codestreams of " + std::to_string(gathering.size()) + " components for a picture of " +
                  std::to_string(components);
            return false;
        }
        const std::uint32_t width = gathering[0].width;
        const bool yuv422 = (mode & 0x300) == 0x100;
        for (std::size_t k = 1; k < gathering.size(); ++k) {
            PictureComponent& c = gathering[k];
            const std::uint32_t own = yuv422 && k < 3 ? (width + 1) / 2 : width;
            if (yuv422 && k < 3)
                c.dx = 2;
            if (c.width > own) {
                std::vector<std::int32_t> kept(static_cast<std::size_t>(own) * c.height);
                for (std::uint32_t y = 0; y < c.height; ++y)
                    std::copy_n(c.samples.begin() + static_cast<std::ptrdiff_t>(y) * c.width, own,
                                kept.begin() + static_cast<std::ptrdiff_t>(y) * own);
                c.samples = std::move(kept);
                c.width = own;
            }
        }
        pictures.push_back(std::move(gathering));
        gathering.clear();
    }
    if (!gathering.empty()) {
        why = "a picture of " + std::to_string(gathering.size()) + " of its " + std::to_string(components) +
              " components";
        return false;
    }
    return true;
}

}  // namespace

// A command list between the board's lock and its work: what the list's
// items say, copies of the images and the state the work reads, and what
// the work leaves to write back.
struct RenderJob {
    struct Part {
        std::uint32_t offset1, capacity1, offset2, capacity2;
    };
    std::string name;
    // The list's item tags, as the render log shows them.
    std::string line;
    // The image pushed in and the image rendered out: board memory, or host
    // memory where the image's flags carry 0x10 (an image at the caller's
    // address, read and written where it lies).
    PictureArea in, out;
    bool havePui = false, havePoi = false;
    bool jpeg = false, bayer = false, encode = false;
    // Bayer footage: the frame's size from the header description, the
    // strips of a RED frame (R3S: T0 to T8) and a debayer item.
    std::uint32_t frameWidth = 0, frameHeight = 0;
    std::vector<std::array<std::uint32_t, 9>> redStrips;
    bool debayer = false;
    // An encode into the raw code-block streams of a part table (encode
    // type 2) or into the packet streams of encode type 3.
    bool parted = false;
    std::uint32_t encodeMode = 0;
    // Encode type 3: the parameters of its JPI item and first JPQ table.
    bool packetForm = false;
    std::uint32_t packetDepth = 0, packetBlock = 0, packetLevels = 0;
    std::vector<std::uint32_t> packetSteps;
    std::vector<Part> parts;
    int discard = 0;
    std::uint32_t tilepartOffset = 0;
    std::vector<std::uint8_t> jpl;
    // Tile parts of the direct form (DSI): where each codestream, whole and
    // padded to 512-byte units, starts in the image pushed in (T2) and its
    // length (T5).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> direct;
    // The header description's mode word and component count (JPI).
    std::uint32_t headerMode = 0, headerComponents = 0;
    // Copies of the images; outTarget is where the image rendered out lies.
    std::vector<std::uint8_t> inCopy, outCopy;
    std::uint8_t* outTarget = nullptr;
    // The ranges of the image rendered out (offset, bytes) that the work
    // wrote: only these go back, the rest of the image's memory may be
    // another list's or the host's.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> outWrites;
    std::vector<std::uint8_t> encoderParameters;
    const std::uint8_t* window = nullptr;
    std::uint64_t windowSize = 0;
    // The reply area (board address) as it was and as the work wrote it: the
    // list's declared reply size, up to the longest reply the board writes.
    std::uint64_t replyAt = 0;
    std::vector<std::uint8_t> replyBefore, reply;

    // Results of the work.
    std::int32_t result = 0;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> windowWrites;
    std::string warning;  // logged when the results are written back
    std::string logLine;  // the render log's line
    bool counted = false; // a list carried out

    // The work of the list on the copies: no board state. The list's result.
    std::int32_t Run();
};

namespace {

// The longest reply the board writes: an encode reply of twelve parts.
constexpr std::size_t kLongestReply = EncodeReplyBytes(12);
// The reply of a whole codestream: the marker, a JPe item of eight words
// and the closing word.
constexpr std::size_t kCodestreamReply = 44;

}  // namespace

bool Board::PrepareRender(Device& d, const std::uint8_t* r, RenderJob& job, std::int32_t& result)
{
    const std::string& name = d.profile.name;
    const std::uint64_t base = d.profile.usableStart;
    const std::uint64_t list = base + ((static_cast<std::uint64_t>(Get32(r, 56)) << 32) | Get32(r, 20));
    const std::uint32_t area = Get32(r, 24);
    const std::uint64_t reply = base + ((static_cast<std::uint64_t>(Get32(r, 60)) << 32) | Get32(r, 40));
    const std::uint32_t replySize = Get32(r, 44);
    job.name = d.profile.name;
    std::string& line = job.line;
    auto record = [&](const std::string& text) {
        d.renderLog.push_back(text);
        while (d.renderLog.size() > 256)
            d.renderLog.pop_front();
    };
    auto refuse = [&](const std::string& why) {
        BoardLog(QemCore::LogWarning, name + ": render list refused: " + why);
        record(line + (line.empty() ? "" : " ") + "refused");
        result = kParameter;
        return false;
    };
    if (area < 8 || area % 4 != 0 || !InBoardMemory(d, list, area) || replySize < 8 ||
        !InBoardMemory(d, reply, replySize))
        return refuse("command or reply area outside board memory");
    const std::uint8_t* words = d.memory + list;
    const std::uint32_t capacity = area / 4;
    if (Get32(words, 0) != kMarker)
        return refuse("no marker");
    // The bytes of board memory from a board address to the end of the
    // render buffer that holds it (0 outside every buffer).
    auto bufferBytes = [&](std::uint64_t at) -> std::uint64_t {
        for (const auto& [handle, a] : d.renderMemory) {
            const std::uint64_t start = base + a.offset;
            if (at >= start && at < start + a.size)
                return start + a.size - at;
        }
        return 0;
    };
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
        if ((tag == "PUI" || tag == "POI") && (letters[3] == 32 || letters[3] == 48)) {
            // Short form: [offset low, w0, w1, pitch, mode, w4, flags,
            // offset high]; long form: [address low, high, bytes, w0, w1,
            // pitch, mode, w4, flags, ...].
            const bool longForm = letters[3] == 48;
            const std::uint64_t address =
                longForm ? (static_cast<std::uint64_t>(Get32(p, 4)) << 32) | Get32(p, 0)
                         : (static_cast<std::uint64_t>(Get32(p, 28)) << 32) | Get32(p, 0);
            const std::uint32_t w = longForm ? 12 : 4;
            PictureArea a;
            a.width = Get32(p, w);
            a.height = Get32(p, w + 4);
            a.pitch = Get32(p, w + 8);
            a.mode = Get32(p, w + 12);
            const std::uint32_t flags = Get32(p, w + 20);
            if (flags & 0x10) {
                // The long form names its bytes; the short form's image,
                // and a long one without a byte count, takes its lines at
                // its pitch.
                a.data = address ? reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address)) : nullptr;
                a.bytes = !a.data                        ? 0
                          : longForm && Get32(p, 8) != 0 ? Get32(p, 8)
                                                         : static_cast<std::uint64_t>(a.pitch) * a.height;
            } else if (InBoardMemory(d, base + address, 0)) {
                const std::uint64_t bytes = bufferBytes(base + address);
                a.data = d.memory + base + address;
                a.bytes = longForm && InBoardMemory(d, base + address, Get32(p, 8)) ? Get32(p, 8) : bytes;
            }
            (tag == "PUI" ? job.in : job.out) = a;
            (tag == "PUI" ? job.havePui : job.havePoi) = a.data != nullptr;
        } else if (tag == "PUI" || tag == "POI") {
            // Another form (an image by its memory handle): nothing the
            // board reads or writes here.
            (tag == "PUI" ? job.havePui : job.havePoi) = false;
        } else if (tag == "JPI" && letters[3] == 28) {
            job.jpeg = true;
            job.headerMode = Get32(p, 0);
            job.headerComponents = Get32(p, 4);
            job.bayer = (Get32(p, 0) & 0x40) != 0;
            job.frameWidth = Get32(p, 8);
            job.frameHeight = Get32(p, 12);
        } else if (tag == "R3S" && letters[3] == 36) {
            std::array<std::uint32_t, 9> t;
            for (std::uint32_t i = 0; i < 9; ++i)
                t[i] = Get32(p, 4 * i);
            job.redStrips.push_back(t);
        } else if (tag == "DBA") {
            job.debayer = true;
        } else if (tag == "JPD" && letters[3] >= 4) {
            // Decode at half size: one resolution level left out.
            job.discard = Get32(p, 0) != 0 ? 1 : 0;
        } else if (tag == "JPE") {
            job.encode = true;
            job.parted = letters[3] != 40;
            if (job.parted) {
                // [E0, E1, k, 0], then per part the offset and capacity of
                // its two regions in the image rendered out.
                job.encodeMode = Get32(p, 0);
                job.parts.clear();
                for (std::uint32_t i = 0; i < Get32(p, 8) && 16 * (i + 2) <= letters[3]; ++i)
                    job.parts.push_back({Get32(p, 16 + 16 * i), Get32(p, 20 + 16 * i), Get32(p, 24 + 16 * i),
                                     Get32(p, 28 + 16 * i)});
            }
        } else if (tag == "JPI" && letters[3] == 40) {
            // [mode flags, block word 160, bit depth, 4:2:2 flag, rate flag,
            // rate mode, code-block code, levels, block word 284, 0].
            job.encode = true;
            job.parted = true;
            job.packetForm = true;
            job.encodeMode = Get32(p, 0);
            job.packetDepth = Get32(p, 8);
            job.packetBlock = Get32(p, 24);
            job.packetLevels = Get32(p, 28);
        } else if (tag == "JPQ" && letters[3] >= 12) {
            // [table, 0, the step records in codestream order].
            if (Get32(p, 0) == 0) {
                job.packetSteps.clear();
                for (std::uint32_t i = 8; i + 4 <= letters[3]; i += 4)
                    job.packetSteps.push_back(Get32(p, i));
            }
        } else if (tag == "JPl") {
            job.tilepartOffset = Get32(p, 0);
        } else if (tag == "JPL") {
            job.jpl.insert(job.jpl.end(), p, p + letters[3]);
        } else if (tag == "DSI" && letters[3] == 36) {
            job.direct.emplace_back(Get32(p, 8), Get32(p, 20));
        }
        at += 1 + payload;
    }
    // Copies of what the work reads and writes, so that it runs without the
    // lock: the images (of the caller's memory too: it may change them once
    // the list is done), the encoder parameters, the reply area.
    if (job.havePui && job.in.bytes > 0) {
        job.inCopy.assign(job.in.data, job.in.data + job.in.bytes);
        job.in.data = job.inCopy.data();
    }
    if (job.havePoi && job.out.bytes > 0) {
        job.outTarget = job.out.data;
        job.outCopy.assign(job.out.data, job.out.data + job.out.bytes);
        job.out.data = job.outCopy.data();
    }
    job.encoderParameters = d.encoderParameters;
    job.window = !d.windows.empty() && d.windows[0] ? d.windows[0].get() : nullptr;
    job.windowSize = d.profile.windowSize;
    // The reply area as the list declares it and no further: the bytes
    // past it are the host's, which may write its next list there meanwhile.
    job.replyAt = reply;
    const std::size_t replyBytes = std::min<std::size_t>(replySize, kLongestReply);
    job.replyBefore.assign(d.memory + reply, d.memory + reply + replyBytes);
    job.reply = job.replyBefore;
    return true;
}

std::int32_t RenderJob::Run()
{
    auto record = [this](const std::string& text) { logLine = text; };

    std::uint8_t* replyArea = reply.data();
    Put32(replyArea, 0, kMarker);
    Put32(replyArea, 4, 0);
    std::string why;
    // A reply longer than the list's reply area is not written past it: the
    // list fails, and the bytes beyond stay the host's.
    auto replyFits = [&](std::size_t bytes) {
        if (bytes <= reply.size())
            return true;
        why = "a reply of " + std::to_string(bytes) + " bytes for a reply area of " +
              std::to_string(reply.size());
        return false;
    };
    const std::uint32_t rawMode = encodeMode & 0x7;
    if (encode && parted && (rawMode == 0x1 || rawMode == 0x2 || rawMode == 0x4) && (encodeMode & 0xfffcfff8u) == 0 &&
        havePui && havePoi) {
        // The part table of a picture of up to 2048 pixels across (mode
        // 0x1, three parts: one per component) or of a 4:2:2 picture (mode
        // 0x4, two parts: Y, then Cb and Cr together), a frame or its two
        // fields (mode 0x10000: the first field on the even lines, 0x30000:
        // on the odd lines), the parts of the first field first: the
        // control stream into region 1 of its part and the code bytes into
        // region 2; the reply names their sizes: count, error flag 0, then
        // per part (region-1 offset and size, region-2 offset and size).
        // Pictures wider than 2048 (mode 0x2, a frame only) take twelve
        // parts, four channels of each component: part 4c + k holds channel
        // k of component c (k = 0: every resolution but the highest, 1 to
        // 3: its HL, LH and HH bands), coded with two guard bits.
        const int fields = (encodeMode & 0x10000) ? 2 : 1;
        const std::uint32_t firstLine = (encodeMode & 0x30000) == 0x30000 ? 1 : 0;
        const std::size_t perField = rawMode == 0x4 ? 2 : rawMode == 0x2 ? 12 : 3;
        const std::size_t count = perField * static_cast<std::size_t>(fields);
        Picture picture;
        RawEncodeParams params;
        std::vector<std::uint8_t> streams[2][24];
        // The control and code-byte streams of each part.
        std::vector<std::vector<std::uint8_t>> controls(count), codes(count);
        bool ok = ReadPicture(in, picture, why) && EncoderParams(encoderParameters, params, why);
        if (rawMode == 0x2)
            params.guardBits = 2;
        if (ok && rawMode == 0x2 && fields == 2) {
            why = "the raw form of wide pictures codes a frame, not two fields";
            ok = false;
        }
        if (ok && parts.size() != count) {
            why = std::to_string(parts.size()) + " parts for " + std::to_string(count);
            ok = false;
        }
        if (ok && fields == 2 && picture[0].height % 2 != 0) {
            why = "a frame of " + std::to_string(picture[0].height) + " lines in two fields";
            ok = false;
        }
        PictureLayout layout;
        const bool frameStorage = LayoutOf(in.mode, layout) && layout.frames;
        const std::vector<Picture> pictures = ok ? Fields(picture, fields, frameStorage, firstLine)
                                                 : std::vector<Picture>();
        for (int f = 0; ok && f < fields; ++f) {
            ok = rawMode == 0x2 ? EncodeRaw4K(pictures[static_cast<std::size_t>(f)], params, streams[f], why)
                                : EncodeRaw2K(pictures[static_cast<std::size_t>(f)], params, streams[f], why);
            if (!ok)
                break;
            std::vector<std::uint8_t>* s = streams[f];
            const std::size_t first = perField * static_cast<std::size_t>(f);
            if (perField == 12) {
                for (std::size_t i = 0; i < 12; ++i) {
                    controls[i] = s[i];
                    codes[i] = s[12 + i];
                }
            } else if (perField == 3) {
                for (std::size_t c = 0; c < 3; ++c) {
                    controls[first + c] = s[c];
                    codes[first + c] = s[3 + c];
                }
            } else {
                // Cb's blocks, then Cr's, under one code-byte header word.
                controls[first] = s[0];
                codes[first] = s[3];
                controls[first + 1] = s[1];
                controls[first + 1].insert(controls[first + 1].end(), s[2].begin(), s[2].end());
                codes[first + 1] = s[4];
                codes[first + 1].insert(codes[first + 1].end(), s[5].begin() + 4, s[5].end());
            }
        }
        // A code-byte stream holds at least its header and one word, also
        // when every block of its part is empty.
        for (std::vector<std::uint8_t>& code : codes)
            if (ok && code.size() < 8)
                code.resize(8, 0);
        for (std::size_t i = 0; ok && i < count; ++i) {
            const RenderJob::Part& part = parts[i];
            const std::vector<std::uint8_t>& control = controls[i];
            const std::vector<std::uint8_t>& code = codes[i];
            if (control.size() > part.capacity1 || code.size() > part.capacity2 ||
                part.offset1 + std::uint64_t{part.capacity1} > out.bytes ||
                part.offset2 + std::uint64_t{part.capacity2} > out.bytes) {
                why = "the streams of part " + std::to_string(i) + " do not fit its regions";
                ok = false;
            }
        }
        ok = ok && replyFits(EncodeReplyBytes(count));
        if (!ok) {
            warning = name + ": JPEG 2000 encode of the list failed: " + why;
            record(line + " failed");
            return 199;
        }
        std::vector<std::array<std::uint32_t, 4>> entries;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::vector<std::uint8_t>& control = controls[i];
            const std::vector<std::uint8_t>& code = codes[i];
            std::memcpy(out.data + parts[i].offset1, control.data(), control.size());
            std::memcpy(out.data + parts[i].offset2, code.data(), code.size());
            outWrites.emplace_back(parts[i].offset1, control.size());
            outWrites.emplace_back(parts[i].offset2, code.size());
            entries.push_back({parts[i].offset1, static_cast<std::uint32_t>(control.size()), parts[i].offset2,
                               static_cast<std::uint32_t>(code.size())});
        }
        PutEncodeReply(replyArea, 0x65504A, entries);
        counted = true;
        record(line);
        return kOk;
    }
    if (encode && packetForm && havePui && (encodeMode & ~0x31300u) == 0) {
        // Encode type 3 (the Pelka3 board): per field one stream of the
        // "INTOP" form into memory window 0, the second after the first at
        // the next 4096 bytes; the JPi reply names them: count, error flag
        // 0, then per field (window, offset, size, 0).
        static const int kBlocks[5][2] = {{128, 32}, {64, 32}, {32, 32}, {64, 64}, {32, 64}};
        const int fields = (encodeMode & 0x10000) ? 2 : 1;
        const std::uint32_t firstLine = (encodeMode & 0x30000) == 0x30000 ? 1 : 0;
        RawEncodeParams params;
        params.levels = static_cast<int>(packetLevels);
        params.bitDepth = static_cast<int>(packetDepth);
        if (packetBlock < 5) {
            params.blockWidth = kBlocks[packetBlock][0];
            params.blockHeight = kBlocks[packetBlock][1];
        }
        params.steps = packetSteps;
        Picture picture;
        std::vector<std::uint8_t> streams[2];
        bool ok = ReadPicture(in, picture, why);
        PictureLayout layout;
        const bool frameStorage = LayoutOf(in.mode, layout) && layout.frames;
        if (ok && fields == 2 && picture[0].height % 2 != 0) {
            why = "a frame of " + std::to_string(picture[0].height) + " lines in two fields";
            ok = false;
        }
        const std::vector<Picture> pictures = ok ? Fields(picture, fields, frameStorage, firstLine)
                                                 : std::vector<Picture>();
        for (int f = 0; ok && f < fields; ++f)
            ok = EncodeIntop(pictures[static_cast<std::size_t>(f)], params, streams[f], why);
        std::uint32_t offsets[2] = {0, 0};
        if (ok) {
            offsets[1] = static_cast<std::uint32_t>((streams[0].size() + 4095) / 4096 * 4096);
            const std::uint64_t need = fields == 2 ? offsets[1] + streams[1].size() : streams[0].size();
            if (!window || need > windowSize) {
                why = "memory window 0 is not mapped or holds less than the " + std::to_string(need) +
                      " bytes of the encode";
                ok = false;
            }
            ok = ok && replyFits(EncodeReplyBytes(static_cast<std::size_t>(fields)));
        }
        if (!ok) {
            warning = name + ": JPEG 2000 encode of the list failed: " + why;
            record(line + " failed");
            return 199;
        }
        std::vector<std::array<std::uint32_t, 4>> entries;
        for (int f = 0; f < fields; ++f) {
            entries.push_back({0, offsets[f], static_cast<std::uint32_t>(streams[f].size()), 0});
            windowWrites.emplace_back(offsets[f], std::move(streams[f]));
        }
        PutEncodeReply(replyArea, 0x69504A, entries);
        counted = true;
        record(line);
        return kOk;
    }
    if (encode && parted) {
        // A list the branches above do not take (other mode bits, no image
        // pushed in or rendered out) fails rather than hand back bytes that
        // no rate control can read.
        warning = name + ": JPEG 2000 encode of the list failed: the board writes whole "
                         "codestreams (encode type 1), the raw form (encode type 2, one of "
                         "the modes 0x1, 0x2 and 0x4, with 0x10000 and 0x20000 for fields) "
                         "and the packet form (encode type 3), not encode mode 0x" +
                  ToHex(encodeMode) + (havePui ? "" : " without an image pushed in");
        record(line + " failed");
        return 199;
    }
    if (encode && havePui && havePoi) {
        // The picture pushed in, in its own layout, coded; the codestream
        // goes to the image rendered out, its length in a JPe reply item:
        // count 1, error flag 0, one entry (0, length, 0, 0).
        Picture picture;
        std::vector<std::uint8_t> cs;
        if (!ReadPicture(in, picture, why) || !EncodePicture(picture, 5, cs, why) ||
            (cs.size() > out.bytes && (why = "a codestream of " + std::to_string(cs.size()) +
                                             " bytes for " + std::to_string(out.bytes), true)) ||
            !replyFits(kCodestreamReply)) {
            warning = name + ": JPEG 2000 encode of the list failed: " + why;
            record(line + " failed");
            return 199;
        }
        std::memcpy(out.data, cs.data(), cs.size());
        outWrites.emplace_back(0, cs.size());
        const std::uint32_t item[9] = {(32u << 24) | 0x65504A, 1, 0, 0, 0, 0, static_cast<std::uint32_t>(cs.size()),
                                       0, 0};
        for (int i = 0; i < 9; ++i)
            Put32(replyArea, 4 + 4 * static_cast<std::uint32_t>(i), item[i]);
        Put32(replyArea, 40, 0);
    } else if (jpeg && havePoi) {
        bool ok = true;
        std::uint64_t written = 0;
        if (bayer) {
            ok = DecodeBayer(jpl, tilepartOffset, redStrips, frameWidth, frameHeight, discard, debayer, havePui, in,
                             out, &written, why);
        } else {
            // Each picture decoded in full, then written in the layout of
            // the image rendered out. Each tile-part item (DSI) names one
            // codestream in the image pushed in: a whole picture (the direct
            // form: one, or two for the fields of a frame), or one component
            // of a prepared field (the tile-part wrapper: one single-component
            // codestream per component, the fields one after the other). The
            // other forms give one codestream from the header items and the
            // tile-parts.
            std::vector<Picture> pictures;
            std::vector<std::vector<std::uint8_t>> streams;
            if (!direct.empty()) {
                for (const auto& [offset, length] : direct) {
                    if (!havePui || offset > in.bytes || length > in.bytes - offset || length == 0) {
                        why = "a tile part outside the image pushed in";
                        ok = false;
                        break;
                    }
                    streams.emplace_back(in.data + offset, in.data + offset + length);
                }
            } else {
                std::vector<std::uint8_t> cs;
                if (!havePui || tilepartOffset > in.bytes ||
                    !Rebuild(jpl, in.data + tilepartOffset, in.bytes - tilepartOffset, cs)) {
                    why = "no codestream from the header items and the image pushed in";
                    ok = false;
                }
                streams.push_back(std::move(cs));
            }
            ok = ok && GatherPictures(streams, discard, headerMode, headerComponents, pictures, why);
            ok = ok && WritePictures(pictures, out, why, &written);
        }
        if (!ok) {
            warning = name + ": JPEG 2000 decode of the list failed: " + why;
            record(line + " failed");
            return 225;
        }
        outWrites.emplace_back(0, written);
    } else if (havePui && havePoi && debayer) {
        // A mosaic pushed in (the host's raw decode, which leaves the
        // square to the board): squared, demosaiced, written out.
        Picture picture, rgb;
        bool ok = ReadPicture(in, picture, why);
        if (ok && picture.size() != 1) {
            why = "a debayer of a picture in video mode 0x" + ToHex(in.mode) + ", which is no mosaic";
            ok = false;
        }
        std::uint64_t written = 0;
        if (ok) {
            ToBits(picture[0], 16);
            Square(picture[0]);
            ok = Demosaic(picture[0], rgb, why) && WritePictures({rgb}, out, why, &written);
        }
        if (!ok) {
            warning = name + ": debayer of the list failed: " + why;
            record(line + " failed");
            return 225;
        }
        outWrites.emplace_back(0, written);
    } else if (havePui && havePoi) {
        // The picture in goes out unchanged: as many bytes as both hold.
        const std::uint64_t bytes = std::min(in.bytes, out.bytes);
        if (bytes > 0) {
            std::memmove(out.data, in.data, bytes);
            outWrites.emplace_back(0, bytes);
        }
    }
    counted = true;
    record(line);
    return kOk;
}

std::int32_t Board::PublishRender(Device& d, RenderJob& job)
{
    // Of the reply area, the bytes the work changed; of the image rendered
    // out, the ranges it wrote.
    for (std::size_t i = 0; i < job.replyBefore.size(); ++i)
        if (job.reply[i] != job.replyBefore[i])
            d.memory[job.replyAt + i] = job.reply[i];
    if (job.outTarget)
        for (const auto& [offset, bytes] : job.outWrites)
            std::memcpy(job.outTarget + offset, job.outCopy.data() + offset, bytes);
    if (!d.windows.empty() && d.windows[0])
        for (const auto& [offset, bytes] : job.windowWrites)
            std::memcpy(d.windows[0].get() + offset, bytes.data(), bytes.size());
    if (!job.warning.empty())
        BoardLog(QemCore::LogWarning, job.warning);
    if (job.counted)
        ++d.renderIssues;
    d.renderLog.push_back(job.logLine);
    while (d.renderLog.size() > 256)
        d.renderLog.pop_front();
    return job.result;
}

std::int32_t Board::RenderIssue(Device& d, const std::uint8_t* r, std::unique_lock<std::mutex>* lock)
{
    RenderJob job;
    std::int32_t result = kOk;
    if (!PrepareRender(d, r, job, result))
        return result;
    // The codec work may take seconds: the clock and the other requests go
    // on meanwhile. The caller keeps the handle, and so the device and its
    // memory, until this returns.
    if (lock)
        lock->unlock();
    job.result = job.Run();
    if (lock)
        lock->lock();
    return PublishRender(d, job);
}

}  // namespace sim
}  // namespace qemboard
