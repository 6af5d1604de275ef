#include "omek/codec/MediastreamFiles.h"

#include "omek/codec/OmekCodecLog.h"

#include <algorithm>
#include <cstring>

#define MEDIASTREAM_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MEDIASTREAM_SOURCE text)

namespace mediastream {

const std::uint8_t kHeaderKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x09,
                                     0x88, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

// A BER length at pos (below 0x80 one byte; 0x81..0x84 and that many bytes;
// any other first byte is length 0 and stays unread). False when its bytes
// run past the end.
bool ReadBer(const std::uint8_t* bytes, std::size_t size, std::size_t& pos, std::uint64_t& length)
{
    if (pos >= size)
        return false;
    const std::uint8_t first = bytes[pos];
    if (first < 0x80) {
        length = first;
        ++pos;
        return true;
    }
    if (first < 0x81 || first > 0x84) {
        length = 0;
        return true;
    }
    const std::size_t n = first - 0x80;
    if (pos + 1 + n > size)
        return false;
    length = 0;
    for (std::size_t i = 0; i < n; ++i)
        length = length << 8 | bytes[pos + 1 + i];
    pos += 1 + n;
    return true;
}

// Reads of a structure's value: a field that lies outside the value keeps
// its default.
struct Value {
    const std::uint8_t* data;
    std::size_t length;
    bool Has(std::size_t at, std::size_t n) const { return at + n <= length; }
    void U8(std::size_t at, std::uint8_t& v) const { if (Has(at, 1)) v = data[at]; }
    void Int8(std::size_t at, int& v) const { if (Has(at, 1)) v = data[at]; }
    void U32(std::size_t at, std::uint32_t& v) const { if (Has(at, 4)) v = Be32(data + at); }
    void U64(std::size_t at, std::uint64_t& v) const { if (Has(at, 8)) v = Be64(data + at); }
    void Bytes(std::size_t at, std::uint8_t* out, std::size_t n) const { if (Has(at, n)) std::memcpy(out, data + at, n); }
};

bool IsIdentifier(const std::uint8_t* p) { return p[0] == 0x09 && p[1] == 0x88 && p[2] == 0x02; }

}  // namespace

bool HasHeaderKey(const std::uint8_t* bytes, std::size_t size)
{
    return bytes && size >= sizeof kHeaderKey && std::memcmp(bytes, kHeaderKey, sizeof kHeaderKey) == 0;
}

bool ParseHeader(const std::uint8_t* bytes, std::size_t size, Header& header)
{
    const std::size_t b = std::min<std::size_t>(bytes ? size : 0, kHeaderReadLimit);
    if (b > static_cast<std::size_t>(kHeaderSize))
        MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Mediastream header file is abnormal large");
    std::size_t slack = b > static_cast<std::size_t>(kHeaderSize) ? b - kHeaderSize : 0;
    if (!HasHeaderKey(bytes, b)) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Invalid mediastream header");
        return false;
    }
    std::size_t pos = sizeof kHeaderKey;
    std::uint64_t length = 0;
    if (pos >= b)
        return true;
    if (!ReadBer(bytes, b, pos, length)) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadHeader -  Invalid length value found in mediastream header");
        return false;
    }
    while (pos < b) {
        while (slack > 0 && !(pos + 3 <= b && IsIdentifier(bytes + pos))) {
            ++pos;
            --slack;
        }
        static const std::uint8_t zeros[5] = {};
        if (pos + 9 > b || !IsIdentifier(bytes + pos) || std::memcmp(bytes + pos + 4, zeros, 5) != 0) {
            MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - No structure identifier found in mediastrem header");
            return false;
        }
        const int type = bytes[pos + 3];
        pos += 9;
        if (!ReadBer(bytes, b, pos, length) || length == 0) {
            MEDIASTREAM_ERROR("OmekMediastream::ReadHeader -  Invalid length value found in mediastream header");
            return false;
        }
        if (length > b - pos) {
            MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Structure runs past the end of the mediastream header");
            return false;
        }
        const Value v{bytes + pos, static_cast<std::size_t>(length)};
        switch (type) {
        case 1:
        case 3:
            if (length != (type == 1 ? 20u : 24u))
                MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Content metadata has wrong length");
            if (type == 1) {
                v.U8(0, header.content0);
                v.U8(1, header.content1);
                v.U8(2, header.content2);
                v.U32(4, header.content4);
                v.U32(8, header.content8);
                v.Int8(12, header.tcFrames);
                v.Int8(13, header.tcSeconds);
                v.Int8(14, header.tcMinutes);
                v.Int8(15, header.tcHours);
                v.Bytes(16, header.content16, 4);
            } else {
                v.U32(0, header.meta0);
                v.U32(4, header.meta4);
                v.U64(8, header.meta8);
                v.U32(16, header.meta16);
            }
            break;
        case 2:
            if (length != 40)
                MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Track metadata has wrong length");
            v.U32(0, header.track0);
            v.U32(4, header.track4);
            v.U64(8, header.track8);
            v.U32(16, header.track16);
            v.Int8(20, header.videoStandard);
            v.Int8(21, header.videoCoding);
            v.Int8(22, header.streamType);
            v.U32(24, header.track24);
            v.Bytes(28, header.track28, 8);
            break;
        default:
            MEDIASTREAM_ERROR("OmekMediastream::ReadHeader - Ignoring unknown struct type");
            break;
        }
        pos += static_cast<std::size_t>(length);
    }
    return true;
}

const char* VideoSubformatOf(int videoCoding)
{
    switch (videoCoding) {
    case 1: return "JPEG(jpg)";
    case 2:
    case 3: return "MPEG-2 Video(m2v)";
    case 4: return "DVC(dv)";
    case 5: return "DVC Pro(dvpro)";
    default: return "Unknown Video";
    }
}

bool ParseFrameTable(const std::uint8_t* bytes, std::size_t size, FrameTable& table)
{
    if (!bytes || size == 0) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Invalid frame table file length");
        return false;
    }
    if (size < 44) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Frame table file shorter than its header");
        return false;
    }
    table.version = Be16(bytes);
    table.kept2 = Be16(bytes + 2);
    table.dropFrame = Be32(bytes + 4);
    table.kept8 = Be32(bytes + 8);
    table.entrySize = Be32(bytes + 12);
    table.firstCount = Be32(bytes + 16);
    table.secondCount = Be32(bytes + 20);
    table.kept24 = Be32(bytes + 24);
    table.kept28 = Be32(bytes + 28);
    table.kept32 = Be32(bytes + 32);
    table.howManyFrames = Be32(bytes + 36);
    table.entryOffset = Be32(bytes + 40);
    if (table.howManyFrames == 0) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - mFrameTableHeader.mHowManyFrames <= 0: Invalid "
                          "parameter in frame table!");
        return false;
    }
    table.hasCopy = false;
    if (table.version == 0x0102) {
        // in 128 bits: the block sizes come from the file
        const unsigned __int128 at = 44 + static_cast<unsigned __int128>(table.firstCount) * 16 +
                                     static_cast<unsigned __int128>(table.secondCount) * table.entrySize;
        const std::uint8_t* r = at + 68 <= size ? bytes + static_cast<std::size_t>(at) : nullptr;
        if (!r || Be32(r + 4) != 64) {
            MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Invalid optional new copy record");
        } else if (Be32(r + 12) >= Be32(r + 16) || Be32(r + 16) > table.howManyFrames) {
            // a copy outside the table would read frames the table lacks
            MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Invalid optional new copy record: frames outside "
                              "the frame table");
        } else {
            table.copyKept0 = Be32(r);
            table.copyKept8 = Be32(r + 8);
            table.copyStart = Be32(r + 12);
            table.copyEnd = Be32(r + 16);
            std::memcpy(table.copyWords, r + 20, sizeof table.copyWords);
            for (int i = 0; i < 4; ++i)
                table.copyMore[i] = Be32(r + 52 + 4 * i);
            table.hasCopy = true;
        }
    }
    const std::uint64_t first = 44 + static_cast<std::uint64_t>(table.entryOffset);
    if (first + static_cast<std::uint64_t>(table.howManyFrames) * 10 > size) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Not enough frame table entries in file");
        return false;
    }
    try {
        table.frames.assign(table.howManyFrames, FrameRecord());
    } catch (const std::bad_alloc&) {
        MEDIASTREAM_ERROR("OmekMediastream::ReadFrameTable - Could not allocate memory for frame table frame "
                          "records");
        return false;
    }
    std::uint32_t invalid = 0;
    for (std::uint32_t i = 0; i < table.howManyFrames; ++i) {
        const std::uint8_t* e = bytes + first + static_cast<std::uint64_t>(i) * 10;
        FrameRecord& record = table.frames[i];
        const std::uint64_t position = Be64(e);
        record.position = position > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(position);
        record.flags[0] = e[8];
        record.flags[1] = e[9];
        if (e[8] == 0 && e[9] == 0)
            ++invalid;
    }
    if (invalid > 0)
        GlobalOmekLog.Logf(OmekLogError, invalid,
                           OMEK_MEDIASTREAM_SOURCE "OmekMediastream::ReadFrameTable - Invalid frame table frame flags "
                                                   "found");
    return true;
}

}  // namespace mediastream
