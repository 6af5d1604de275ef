// Monitor EDID: the 256 bytes the board driver reads from a monitor, their
// hex dump, and a field-by-field decoding of the base block (VESA EDID 1.x)
// and of one extension block (CEA-861 with the HDMI vendor-specific block).
#include "qeminfo/qeminfo_private.h"

#include "platform/qemoem/qemoem.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Reads a monitor's 256 EDID bytes through the board driver and prints them as an optional hex
// dump followed by decoded rows. qeminfo_monitor_dump fetches the data and hands each 128-byte
// block to qeminfo_edid_decode, which picks the base or the extension decoder by the block's first
// byte and then checks the checksum. Both decoders share qeminfo_edid_detailed_timing for the
// 18-byte descriptors. Offsets inside a block stay relative to that block, and the base argument
// is added just for the printed position. Within an extension, the codes of a video data block are
// kept so that a later vendor block can name them.
constexpr int kEdidBytes = 256;
constexpr int kBlock = 128;
// Bytes of a block that hold data; 127 is the checksum.
constexpr int kDataEnd = 127;

// The attribute makes the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // The result is cut at 511 characters, since vsnprintf keeps room for the terminating zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Gives an empty string for a clear flag, so a row can have one fixed %s slot per bit.
const char* If(bool set, const char* word)
{
    return set ? word : "";
}

// A decoded row: position, field name, raw value text, decoded text.
void Row(qeminfo_context* context, int position, const char* name, const std::string& raw,
         const std::string& text = std::string())
{
    qeminfo_printf(context, "%06x %-10s %-10s  %s\n", position, name, raw.c_str(), text.c_str());
}

// Two digits are a minimum, not a limit: a larger value prints in full.
std::string Hex2(unsigned v)
{
    return Format("0x%02x", v);
}
std::string Hex3(unsigned v)
{
    return Format("0x%03x", v);
}
std::string Hex4(unsigned v)
{
    return Format("0x%04x", v);
}

// A view of one 128-byte block that does not own the bytes, so they must outlive it. B yields 0
// for an index outside the block, which lets decoders read fields near the end without their own
// bounds check. W is little-endian: bytes 0x10, 0xAC give 0xAC10.
class Block {
public:
    Block(const std::uint8_t* bytes) : mBytes(bytes) {}
    unsigned B(int i) const { return i >= 0 && i < kBlock ? mBytes[i] : 0u; }
    unsigned W(int i) const { return B(i) | B(i + 1) << 8; }
    const std::uint8_t* Bytes() const { return mBytes; }

private:
    const std::uint8_t* mBytes;
};

const char* BlockName(unsigned tag)
{
    switch (tag) {
    case 0x00: return "EDID 1.X Extension";
    case 0x01: return "LCD Timings";
    case 0x02: return "Additional Timings";
    case 0x20: return "EDID 2.0 Extension";
    case 0x30: return "Color information";
    case 0x40: return "DVI Features";
    case 0x50: return "Touch Screen Data";
    case 0xF0: return "Block Map";
    default: return "Unknown";
    }
}

// A 10-bit chromaticity coordinate as thousandths (value / 1024).
int Thousandths(unsigned value)
{
    // Adding 512, half the divisor, rounds to nearest: 655 gives 655512 / 1024 = 640. The largest
    // 10-bit value, 1023, gives 999, so the result fits the three digits printed after "0.".
    return static_cast<int>((value * 1000 + 512) / 1024);
}

// False when the block lacks the EDID header (then nothing but the error
// line is printed).
bool BaseBlock(qeminfo_context* context, int base, const Block& b)
{
    static const std::uint8_t signature[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    // On a mismatch the caller stops as well, so such a block gets no checksum row.
    for (int i = 0; i < 8; ++i) {
        if (b.B(i) != signature[i]) {
            qeminfo_printf(context, "Error: Signature wrong\n");
            return false;
        }
    }
    Row(context, base + 8, "Vendor", Hex4(b.W(8)));
    Row(context, base + 10, "Product", Hex4(b.W(10)));
    // The parts are unsigned, so the shift into the top bit is well defined. The text column shows
    // the same 32 bits as signed: 0xffffffff prints as -1.
    const unsigned serial = b.W(12) | b.W(14) << 16;
    Row(context, base + 12, "Serial", Format("0x%x", serial), Format("%d", static_cast<int>(serial)));
    Row(context, base + 16, "Week", Hex2(b.B(16)), Format("%d", b.B(16)));
    // The byte counts years from 1990, so 20 prints as 2010.
    Row(context, base + 17, "Year", Hex2(b.B(17)), Format("%d", b.B(17) + 1990));
    // Byte 18 is the version and byte 19 the revision. The raw column puts the revision in the
    // high byte, so EDID 1.3 appears as 0x0301.
    Row(context, base + 18, "Edid", Hex4(b.B(19) << 8 | b.B(18)), Format("%d.%d", b.B(18), b.B(19)));

    const unsigned input = b.B(20);
    // Bit 7 decides how the remaining bits are read: a digital input uses just bit 0 here, while
    // an analog one has a level pair in bits 5 and 6 and setup and sync flags in bits 0 to 4.
    if (input & 0x80) {
        Row(context, base + 20, "Type", Hex2(input), Format("Digital %s", If(input & 1, "VESA DFP 1.x ")));
    } else {
        static const char* const levels[] = {"0.700/0.300 1.0pp ", "0.714/0.286 1.0pp ", "1.000/0.400 1.4pp ",
                                             "0.700/0.000 0.7pp "};
        Row(context, base + 20, "Type", Hex2(input),
            Format("Analog %s%s%s%s Sync:%s%s%s%s%s", levels[(input >> 5) & 3], If(input & 0x10, "BlackSetup "), "",
                   "", If(input & 8, "Separate "), If(input & 4, "Composite "), If(input & 2, "Green"),
                   If(input & 1, "Serration "), ""));
    }
    Row(context, base + 21, "Width", Hex2(b.B(21)), Format("%d cm", b.B(21)));
    Row(context, base + 22, "Height", Hex2(b.B(22)), Format("%d cm", b.B(22)));
    // Gamma is stored as hundredths less 100: a byte of 120 gives 220, printed as 2.20.
    Row(context, base + 23, "Gamma", Hex2(b.B(23)), Format("%d.%02d", (b.B(23) + 100) / 100, (b.B(23) + 100) % 100));
    const unsigned feature = b.B(24);
    static const char* const displayTypes[] = {"Monochrome ", "RGB ", "NotRGB ", "Undef "};
    Row(context, base + 24, "Feature", Hex2(feature),
        Format("%s%s%s%s%s%s%s", If(feature & 0x80, "Standby "), If(feature & 0x40, "Suspend "),
               If(feature & 0x20, "LPoutside "), displayTypes[(feature >> 3) & 3], If(feature & 4, "sRGB "),
               If(feature & 2, "Prefered "), If(feature & 1, "SupportsGTF ")));
    static const char* const points[] = {"RedX", "RedY", "GreenX", "GreenY", "BlueX", "BlueY", "WhiteX", "WhiteY"};
    for (int i = 0; i < 8; ++i) {
        // Bytes 25 and 26 each hold the low two bits of four coordinates, the first in the top
        // bits, so the shift runs 6, 4, 2, 0. The high eight bits come from bytes 27 to 34. With
        // byte 27 at 0xA3 and byte 25 at 0xC0, RedX is 163 * 4 + 3 = 655, printed as 0.640.
        const unsigned low = b.B(i < 4 ? 25 : 26) >> (6 - 2 * (i % 4)) & 3;
        const unsigned value = b.B(27 + i) << 2 | low;
        Row(context, base + 24, points[i], Hex3(value), Format("0.%03d", Thousandths(value)));
    }
    // The first two timing bytes take two rows each, the high four bits and then the low four,
    // with the same position and raw value.
    const unsigned t1 = b.B(35), t2 = b.B(36), t3 = b.B(37);
    Row(context, base + 35, "Timings1", Hex2(t1),
        Format("%s%s%s%s", If(t1 & 0x80, "720x400/70Hz "), If(t1 & 0x40, "720x400/88Hz "),
               If(t1 & 0x20, "640x480/60Hz "), If(t1 & 0x10, "640x480/67Hz ")));
    Row(context, base + 35, "Timings1", Hex2(t1),
        Format("%s%s%s%s", If(t1 & 8, "640x480/72Hz "), If(t1 & 4, "640x480/75Hz "), If(t1 & 2, "800x600/56Hz "),
               If(t1 & 1, "800x600/60Hz ")));
    Row(context, base + 36, "Timings2", Hex2(t2),
        Format("%s%s%s%s", If(t2 & 0x80, "800x600/72Hz "), If(t2 & 0x40, "800x600/75Hz "),
               If(t2 & 0x20, "832x624/75Hz "), If(t2 & 0x10, "1024x768I/87Hz ")));
    Row(context, base + 36, "Timings2", Hex2(t2),
        Format("%s%s%s%s", If(t2 & 8, "1024x768/60Hz "), If(t2 & 4, "1024x768/70Hz "), If(t2 & 2, "1024x768/75Hz "),
               If(t2 & 1, "1280x1024/75Hz ")));
    std::string manufacturer = If(t3 & 0x80, "1152x870/75Hz ");
    // Just bit 7 has a name here; every other set bit adds one question mark.
    for (int bit = 6; bit >= 0; --bit)
        manufacturer += If(t3 & (1u << bit), "? ");
    Row(context, base + 37, "Timings3", Hex2(t3), manufacturer);

    // Eight two-byte entries fill bytes 38 to 53. The pair 0x0101 marks an unused slot and must be
    // tested before the arithmetic, or it would print as a real mode.
    for (int o = 38; o <= 52; o += 2) {
        const unsigned first = b.B(o), second = b.B(o + 1);
        const unsigned pair = second << 8 | first;
        if (pair == 0x0101) {
            Row(context, base + o, "StdTmng", Hex4(pair), "Unused");
            continue;
        }
        // Width is (first + 31) * 8, and 1440 / divisor is the height for the same step: 5, 6, 6.4
        // or 4.5. Bytes 0x81, 0x80 give 160 * 8 = 1280 wide, aspect 2, 160 * 1440 / 225 = 1024
        // high, at 60 Hz. Multiplying before dividing keeps the fractional steps exact.
        static const int divisors[] = {288, 240, 225, 320};
        static const char* const aspects[] = {"16:10 ", "4:3 ", "5:4 ", "16:9 "};
        const unsigned aspect = second >> 6;
        Row(context, base + o, "StdTmng", Hex4(pair),
            Format("%dx%d pixel %d Hz %s%s%s%s", static_cast<int>((first + 31) * 8),
                   static_cast<int>((first + 31) * 1440 / divisors[aspect]), static_cast<int>((second & 0x3f) + 60),
                   If(aspect == 0, aspects[0]), If(aspect == 1, aspects[1]), If(aspect == 2, aspects[2]),
                   If(aspect == 3, aspects[3])));
    }
    // The four descriptors are 18 bytes each and end at byte 125, just before the extension count.
    for (int o : {54, 72, 90, 108})
        qeminfo_edid_detailed_timing(context, base, b.Bytes(), o);
    Row(context, base + 126, "Extension", Hex2(b.B(126)), Format("%d", b.B(126)));
    return true;
}

// The codes of the extension's video data block, for the 3D rows.
struct VideoCodes {
    // Set even by a video block without codes; it selects whether 3D detail rows try to show a
    // format name.
    bool seen = false;
    int first = 0;  // offset in the block of the first code
    int count = 0;
};

// Here p is the header byte and end is one past the payload. Descriptors are three bytes long, and
// a trailing incomplete one is dropped by the loop condition.
void AudioBlock(qeminfo_context* context, int base, const Block& b, int p, int end)
{
    static const char* const formats[] = {"UseStreamHeader ", "PCM ",    "AC-3 ",   "MPEG1 ", "MP3 ",   "MPEG2 ",
                                          "AAC ",             "DTS ",    "ATRAC ",  "DSD ",   "E-AC-3", "DTS-HD ",
                                          "MLP ",             "DST ",    "WMAPro ", "ExtendedCoding "};
    for (int i = p + 1; i + 2 < end; i += 3) {
        const unsigned f = b.B(i), rates = b.B(i + 1), third = b.B(i + 2);
        // Three zero bytes are taken as padding and skipped.
        if (f == 0 && rates == 0 && third == 0)
            continue;
        // Bits 3 to 6 are the format and bits 0 to 2 the channel count less one: 0x15 is format 2,
        // AC-3, with 6 channels.
        const unsigned format = (f >> 3) & 0xf;
        Row(context, base + i, "Format", Hex2(f), Format("Channels %d %s", static_cast<int>((f & 7) + 1), formats[format]));
        Row(context, base + i + 1, "Frequency", Hex2(rates),
            Format("%s%s%s%s%s%s%s", If(rates & 1, "32khz "), If(rates & 2, "44khz "), If(rates & 4, "48khz "),
                   If(rates & 8, "88khz "), If(rates & 0x10, "96khz "), If(rates & 0x20, "176khz "),
                   If(rates & 0x40, "192khz ")));
        // The third byte depends on the format: sample sizes for PCM, otherwise a maximum bit rate
        // in units of 8000, so 80 prints as 640000.
        if (format == 1)
            Row(context, base + i + 2, "Bits", Hex2(third),
                Format("%s%s%s", If(third & 1, "16bit "), If(third & 2, "20bit "), If(third & 4, "24bit ")));
        else
            Row(context, base + i + 2, "Bitrate", Hex2(third), Format("maxbitrate:%d", static_cast<int>(third * 8000)));
    }
}

void VideoBlock(qeminfo_context* context, int base, const Block& b, int p, int end, VideoCodes& codes)
{
    // A later video block replaces the codes of an earlier one, so indexes refer to the latest
    // block seen.
    codes.seen = true;
    codes.first = p + 1;
    codes.count = end - (p + 1);
    for (int i = p + 1; i < end; ++i) {
        // Bit 7 marks a native mode and the low seven bits are the code: 0x90 is code 16 with
        // NATIVE.
        const unsigned code = b.B(i);
        Row(context, base + i, "Rasterid", Hex2(code),
            Format("%s %s", qeminfo_cea_video_format_name(static_cast<int>(code & 0x7f)), If(code & 0x80, "NATIVE")));
    }
}

// The name of the video block's k-th code.
const char* VideoCodeName(const Block& b, const VideoCodes& codes, int k)
{
    // The index comes from monitor data, so it may exceed the list and then yields a question
    // mark.
    if (k < 0 || k >= codes.count)
        return "?";
    return qeminfo_cea_video_format_name(static_cast<int>(b.B(codes.first + k) & 0x7f));
}

// Walks the payload in order, returning as soon as a needed byte is absent, because each later
// field is optional. The first eight bytes have fixed places; from there q tracks the next unread
// byte, as latency and 3D fields shift what follows.
void VendorBlock(qeminfo_context* context, int base, const Block& b, int p, int length, int end,
                 const VideoCodes& codes)
{
    // Payload byte i lies at p + i and is within the block when i <= length
    // and p + i < end.
    const auto within = [&](int i) { return i <= length && p + i < end; };
    if (!within(3))
        return;
    // The HDMI identifier 0x000C03 is stored low byte first. A mismatch changes the word in the
    // row, while the decoding carries on.
    const bool hdmi = b.B(p + 1) == 0x03 && b.B(p + 2) == 0x0c && b.B(p + 3) == 0x00;
    Row(context, base + p + 1, "magic", Format("0x%02x%02x%02x", b.B(p + 1), b.B(p + 2), b.B(p + 3)),
        hdmi ? "Ok" : "Wrong");
    if (!within(5))
        return;
    // Each half byte is one part of the physical address: a = 0x21 and c = 0x00 give A:2 B:1 C:0
    // D:0, shown raw as 0x0021.
    const unsigned a = b.B(p + 4), c = b.B(p + 5);
    Row(context, base + p + 4, "addr", Format("0x%02x%02x", c, a),
        Format("A:%d B:%d C:%d D:%d", a >> 4, a & 0xf, c >> 4, c & 0xf));
    if (length > 5 && within(6)) {
        const unsigned e = b.B(p + 6);
        Row(context, base + p + 6, "Ext1", Hex2(e),
            Format("%s%s%s%s%s%s%s%s", If(e & 1, "DVIDual "), If(e & 2, "Rsvd0 "), If(e & 4, "Rsvd1 "),
                   If(e & 8, "YUV444 "), If(e & 0x10, "10bit "), If(e & 0x20, "12bit "), If(e & 0x40, "16bit "),
                   If(e & 0x80, "AI ")));
    }
    if (length > 6 && within(7))
        Row(context, base + p + 7, "MaxClock", Hex2(b.B(p + 7)), Format("%d", b.B(p + 7)));
    if (!(length > 7 && within(8)))
        return;
    const unsigned e2 = b.B(p + 8);
    Row(context, base + p + 8, "Ext2", Hex2(e2),
        Format("%s%s%s%s%s%s%s%s", If(e2 & 1, "CNC0 "), If(e2 & 2, "CNC1 "), If(e2 & 4, "CNC2 "), If(e2 & 8, "CNC3 "),
               If(e2 & 0x10, "Rsvd "), If(e2 & 0x20, "HDMI "), If(e2 & 0x40, "LatIPresent "),
               If(e2 & 0x80, "LatPresent ")));
    int q = 9;
    // Advances q just when the byte exists, so the calls must follow the payload order.
    const auto latency = [&](const char* name) {
        if (within(q)) {
            Row(context, base + p + q, name, Hex2(b.B(p + q)), Format("%d", b.B(p + q)));
            ++q;
        }
    };
    // Each latency pair is present only if its flag is set. The 3D byte is therefore payload byte
    // 9 with no pair, 11 with one and 13 with both.
    if (e2 & 0x80) {
        latency("AudioLat");
        latency("VideoLat");
    }
    if (e2 & 0x40) {
        latency("AudioLatI");
        latency("VideoLatI");
    }
    if (!within(q))
        return;
    const unsigned x1 = b.B(p + q);
    static const char* const multi[] = {"", "3DAllFormats ", "3DSomeFormats ", "3DRsvd"};
    static const char* const sizes[] = {"", "Size1 ", "Size2 ", "Size3 "};
    Row(context, base + p + q, "3DExt1", Hex2(x1),
        Format("%s%s%s%s%s%s", If(x1 & 1, "Rsvd0 "), If(x1 & 2, "Rsvd1 "), If(x1 & 4, "Rsvd2 "), If(x1 & 0x80, "3D "),
               multi[(x1 >> 5) & 3], sizes[(x1 >> 3) & 3]));
    // Kept for later, since it tells whether the two-byte format and mask fields exist.
    const unsigned multiValue = (x1 >> 5) & 3;
    ++q;
    if (!within(q))
        return;
    // The top three bits count the VIC bytes that come next, and the low five bits count the 3D
    // bytes after them: 0x25 means one VIC byte, then five 3D bytes.
    const unsigned x2 = b.B(p + q);
    Row(context, base + p + q, "3DExt12", Hex2(x2),
        Format("Formatlength:%d HDMI3Dlength:%d", x2 >> 5, x2 & 0x1f));
    ++q;
    if (x2 == 0)
        return;
    for (unsigned n = 0; n < (x2 >> 5) && within(q); ++n, ++q)
        Row(context, base + p + q, "VIC", Hex2(b.B(p + q)), Format("%d", b.B(p + q)));
    // From here n is the number of 3D bytes still unread; it must shrink together with q so that
    // the detail loop stops at the declared length.
    int n = static_cast<int>(x2 & 0x1f);
    if ((multiValue == 1 || multiValue == 2) && n >= 2 && within(q + 1)) {
        // The high byte comes first here, unlike the words that Block::W reads.
        const unsigned all = b.B(p + q) << 8 | b.B(p + q + 1);
        Row(context, base + p + q, "3D_All", Hex4(all),
            Format("%s%s%s", If(all & 1, "FramePacking "), If(all & 0x40, "TopBottom "), If(all & 0x100, "LeftRightHalf ")));
        q += 2;
        n -= 2;
    }
    // The mask exists for value 2 alone and follows the formats field, so that field must be
    // consumed first.
    if (multiValue == 2 && n >= 2 && within(q + 1)) {
        const unsigned mask = b.B(p + q) << 8 | b.B(p + q + 1);
        Row(context, base + p + q, "3D_Mask", Hex4(mask));
        // A set bit k: the video block's k-th code has the formats above.
        for (int k = 0; k < 16 && k < codes.count; ++k) {
            if (mask & (1u << k))
                Row(context, base + p + q, "3D_Mask", Hex4(mask), VideoCodeName(b, codes, k));
        }
        q += 2;
        n -= 2;
    }
    for (; n > 0 && within(q); --n, ++q) {
        const unsigned d = b.B(p + q);
        // The high half byte is an index into the video block's codes, not a code itself. It can
        // be named just when a video block came before this vendor block; otherwise the two
        // numbers are printed alone.
        if (codes.seen)
            Row(context, base + p + q, "3D_Detail", Hex2(d),
                Format("%d %d %s", d >> 4, d & 0xf, VideoCodeName(b, codes, static_cast<int>(d >> 4))));
        else
            Row(context, base + p + q, "3D_Detail", Hex2(d), Format("%d %d", d >> 4, d & 0xf));
    }
}

// The first payload byte holds the speaker flags; the next two are shown raw, as far as the
// payload reaches.
void SpeakerBlock(qeminfo_context* context, int base, const Block& b, int p, int end)
{
    if (p + 1 < end) {
        const unsigned s = b.B(p + 1);
        Row(context, base + p + 1, "Speaker", Hex2(s),
            Format("%s%s%s%s%s%s%s", If(s & 1, "FrontL/R"), If(s & 2, "LFE "), If(s & 4, "FrontC "),
                   If(s & 8, "RearL/R "), If(s & 0x10, "RearC "), If(s & 0x20, "FrontLC/RC "),
                   If(s & 0x40, "RearLC/RC ")));
    }
    for (int i = 2; i <= 3 && p + i < end; ++i)
        Row(context, base + p + i, "Reserved", Hex2(b.B(p + i)));
}

// Walks the chain of data blocks from byte 4 up to limit, the offset of the first timing
// descriptor. A header holds the tag in its top three bits and the payload length in the low five:
// 0x23 is an audio block with 3 bytes, so the next header lies 4 bytes on.
void DataBlocks(qeminfo_context* context, int base, const Block& b, int limit)
{
    static const char* const tags[] = {"NotUsed ", "Audio ", "Video ", "VendorSpecific ",
                                       "Speaker ", "NotUsed ", "NotUsed ", "NotUsed "};
    // Lives across the whole walk, so a vendor block sees what a preceding video block recorded.
    VideoCodes codes;
    for (int p = 4; p < limit && p < kDataEnd;) {
        const unsigned h = b.B(p);
        const int tag = static_cast<int>(h >> 5);
        const int length = static_cast<int>(h & 0x1f);
        const char* t[8] = {};
        // Just the slot of the matching tag gets text; the others stay empty.
        for (int i = 0; i < 8; ++i)
            t[i] = i == tag ? tags[i] : "";
        Row(context, base + p, "Type", Hex2(h),
            Format("%s%s%s%s%s%s%s%s length:%d", t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], length));
        // The block's payload, never past the checksum byte.
        const int end = std::min(p + 1 + length, kDataEnd);
        switch (tag) {
        case 1: AudioBlock(context, base, b, p, end); break;
        case 2: VideoBlock(context, base, b, p, end, codes); break;
        case 3: VendorBlock(context, base, b, p, length, end, codes); break;
        case 4: SpeakerBlock(context, base, b, p, end); break;
        default: break;
        }
        // Steps by the declared length, not the clamped end. The header's own byte makes each step
        // at least 1, so a zero length cannot stall the loop.
        p += 1 + length;
    }
}

void CeaBlock(qeminfo_context* context, int base, const Block& b)
{
    Row(context, base + 1, "Revision", Hex2(b.B(1)), Format("%d", b.B(1)));
    const int dtdOffset = static_cast<int>(b.B(2));
    Row(context, base + 2, "DTDoffset", Hex2(b.B(2)), Format("%d", dtdOffset));
    const unsigned flags = b.B(3);
    Row(context, base + 3, "DTDs", Hex2(flags),
        Format("DTDs:%d %s%s%s%s", flags & 0xf, If(flags & 0x80, "Underscan "), If(flags & 0x40, "Audio "),
               If(flags & 0x20, "YUV444 "), If(flags & 0x10, "YUV422 ")));
    // Data blocks lie between byte 4 and the descriptors whatever the count
    // of native formats says (an offset of 0: neither follows).
    if (dtdOffset > 4)
        DataBlocks(context, base, b, dtdOffset);
    // An offset below 4 would point into the block's own header, so no descriptors are read.
    if (dtdOffset < 4)
        return;
    // The last start accepted is 108, whose 18 bytes end at 125, clear of the checksum.
    for (int o = dtdOffset; o < 109; o += 18) {
        // A zero pixel clock ends the list, so display descriptors are not decoded in an
        // extension.
        if (b.B(o) == 0 && b.B(o + 1) == 0)
            break;
        qeminfo_edid_detailed_timing(context, base, b.Bytes(), o);
    }
}

}  // namespace

// Expects the code without the native flag, so callers mask with 0x7f. The result is a literal and
// not null: an unlisted code gives a question mark. Codes grouped on one line print the same text.
const char* qeminfo_cea_video_format_name(int code)
{
    switch (code) {
    case 1: return "640x480p @ 59.94/60Hz";
    case 2: case 3: return "720x480p @ 59.94/60Hz";
    case 4: return "1280x720p @ 59.94/60Hz";
    case 5: return "1920x1080i @ 59.94/60Hz";
    case 6: case 7: return "720(1440)x480i @ 59.94/60Hz";
    case 8: case 9: return "720(1440)x240p @ 59.94/60Hz";
    case 10: case 11: return "(2880)x480i @ 59.94/60Hz";
    case 12: case 13: return "(2880)x240p @ 59.94/60Hz";
    case 14: case 15: return "1440x480p @ 59.94/60Hz";
    case 16: return "1920x1080p @ 59.94/60Hz";
    case 17: case 18: return "720x576p @ 50Hz";
    case 19: return "1280x720p @ 50Hz";
    case 20: return "1920x1080i @ 50Hz";
    case 21: case 22: return "720(1440)x576i @ 50Hz";
    case 23: case 24: return "720(1440)x288p @ 50Hz";
    case 25: case 26: return "(2880)x576i @ 50Hz";
    case 27: case 28: return "(2880)x288p @ 50Hz";
    case 29: case 30: return "1440x576p @ 50Hz";
    case 31: return "1920x1080p @ 50Hz";
    case 32: return "1920x1080p @ 23.98/24Hz";
    case 33: return "1920x1080p @ 25Hz";
    case 34: return "1920x1080p @ 29.97/30Hz";
    case 35: case 36: return "(2880)x480p @ 59.94/60Hz";
    case 37: case 38: return "(2880)x576p @ 50Hz";
    case 39: return "1920x1080i(1250) @ 50Hz";
    case 40: return "1920x1080i @ 100Hz";
    case 41: return "1280x720p @ 100Hz";
    case 42: case 43: return "720x576p @ 100Hz";
    case 44: case 45: return "720(1440)x576i @ 100Hz";
    case 46: return "1920x1080i @ 119.88/120Hz";
    case 47: return "1280x720p @ 119.88/120Hz";
    case 48: case 49: return "720x480p @ 119.88/120Hz";
    case 50: case 51: return "720(1440)x480i @ 119.88/120Hz";
    case 52: case 53: return "720x576p @ 200Hz";
    case 54: case 55: return "720(1440)x576i @ 200Hz";
    case 56: case 57: return "720x480p @ 239.76/240Hz";
    case 58: case 59: return "720(1440)x480i @ 239.76/240Hz";
    case 60: return "1280x720p @ 23.98/24Hz";
    case 61: return "1280x720p @ 25Hz";
    case 62: return "1280x720p @ 29.97/30Hz";
    case 63: return "1920x1080 @ 119.88/120Hz";
    case 64: return "1920x1080 @ 100Hz";
    default: return "?";
    }
}

// Decodes one 18-byte descriptor at offset o of either block type. A nonzero clock in the first
// two bytes means a timing; zero means a display descriptor whose kind is in byte 3.
void qeminfo_edid_detailed_timing(qeminfo_context* context, int base, const std::uint8_t* block, int o)
{
    // Rejects a descriptor that would reach into the checksum byte, so the last valid offset is
    // 109.
    if (!block || o < 0 || o + 18 > kDataEnd)
        return;
    const Block b(block);
    if (b.B(o) != 0 || b.B(o + 1) != 0) {
        const unsigned clock = b.W(o);
        // The clock is in units of 10 kHz, and the four zeros in the format do the scaling: 14850
        // prints as 148500000 Hz.
        Row(context, base + o, "Freq", Hex4(clock), Format("%d0000 Hz", clock));
        // Sizes are 12 bits: a low byte plus half of a shared byte, the upper half for active and
        // the lower for blanking. With bytes 2 to 4 at 0x80, 0x18, 0x71, active is 0x780 = 1920
        // and blanking 0x118 = 280.
        const unsigned hActive = b.B(o + 2) | (b.B(o + 4) >> 4) << 8;
        const unsigned hBlank = b.B(o + 3) | (b.B(o + 4) & 0xf) << 8;
        const unsigned vActive = b.B(o + 5) | (b.B(o + 7) >> 4) << 8;
        const unsigned vBlank = b.B(o + 6) | (b.B(o + 7) & 0xf) << 8;
        Row(context, base + o + 2, "HActive", Hex3(hActive), Format("%d", hActive));
        Row(context, base + o + 2, "HBlank", Hex3(hBlank), Format("%d", hBlank));
        Row(context, base + o + 5, "VActive", Hex3(vActive), Format("%d", vActive));
        Row(context, base + o + 5, "VBlank", Hex3(vBlank), Format("%d", vBlank));
        // Byte 11 supplies the top two bits of all four sync values, from horizontal offset in
        // bits 6 and 7 down to vertical width in bits 0 and 1.
        const unsigned s = b.B(o + 11);
        const unsigned hOffset = b.B(o + 8) | ((s >> 6) & 3) << 8;
        const unsigned hWidth = b.B(o + 9) | ((s >> 4) & 3) << 8;
        // Vertical values have six bits, four from byte 10 and two from byte 11. With byte 10 at
        // 0x45 and byte 11 at 0x04, the offset is 4 + 16 = 20 and the width 5.
        const unsigned vOffset = (b.B(o + 10) >> 4) | ((s >> 2) & 3) << 4;
        const unsigned vWidth = (b.B(o + 10) & 0xf) | (s & 3) << 4;
        Row(context, base + o + 8, "HSOffset", Hex3(hOffset), Format("%d", hOffset));
        Row(context, base + o + 8, "HSWidth", Hex3(hWidth), Format("%d", hWidth));
        Row(context, base + o + 8, "VSOffset", Hex3(vOffset), Format("%d", vOffset));
        Row(context, base + o + 8, "VSWidth", Hex3(vWidth), Format("%d", vWidth));
        // The image size is packed like the active and blanking sizes, but in millimetres.
        const unsigned width = b.B(o + 12) | (b.B(o + 14) >> 4) << 8;
        const unsigned height = b.B(o + 13) | (b.B(o + 14) & 0xf) << 8;
        Row(context, base + o + 12, "Width", Hex3(width), Format("%d mm", width));
        Row(context, base + o + 12, "Heigth", Hex3(height), Format("%d mm", height));
        Row(context, base + o + 15, "HBorder", Hex4(b.B(o + 15)), Format("%d pixels", b.B(o + 15)));
        Row(context, base + o + 16, "VBorder", Hex4(b.B(o + 16)), Format("%d pixels", b.B(o + 16)));
        const unsigned flags = b.B(o + 17);
        static const char* const syncs[] = {"AnalogCompositeSync  ", "AnalogBipolarSync  ", "DigitalCompositeSync  ",
                                            "DigitalSeparateSync "};
        const char* stereo = "";
        // The stereo mode is split over bits 5, 6 and 0, so they are joined for the switch. With
        // bits 5 and 6 clear there is no stereo, whatever bit 0 says.
        switch ((flags & 0x60) | (flags & 1)) {
        case 0x20: stereo = "FieldStereo, sync->rightimage "; break;
        case 0x21: stereo = "FieldStereo, sync->leftimage "; break;
        case 0x40: stereo = "Stereo, rightimage on even lines "; break;
        case 0x41: stereo = "Stereo, leftimage on even lines "; break;
        case 0x60: stereo = "4Way stereo "; break;
        case 0x61: stereo = "SideBySide "; break;
        default: break;
        }
        Row(context, base + o + 17, "Flags", Hex4(flags),
            Format("%s%s%s", If(flags & 0x80, "Interlaced "), syncs[(flags >> 3) & 3], stereo));
        return;
    }
    // A display descriptor: its text is bytes 5 to 17, up to a line feed.
    std::string text;
    for (int i = 5; i < 18; ++i) {
        const unsigned c = b.B(o + i);
        if (c == '\n')
            break;
        // Control characters and bytes above 127 become question marks, so monitor data cannot
        // upset the output's layout.
        text += c < 32 || c > 127 ? '?' : static_cast<char>(c);
    }
    const unsigned tag = b.B(o + 3);
    const char* name = "?";
    switch (tag) {
    // Text is cleared for kinds whose bytes are not characters, as the loop above has already
    // gathered them.
    case 0x10: name = "Unused"; text.clear(); break;
    case 0xFA: name = "Timings"; text = "Not implemented"; break;
    case 0xFB: name = "Colorpoint"; text = "Not implemented"; break;
    case 0xFC: name = "Name"; break;
    case 0xFD: name = "Feature"; text.clear(); break;
    case 0xFE: name = "Ascii"; break;
    case 0xFF: name = "Serial"; break;
    // An unknown kind gets this extra line and still its normal row, with the gathered text.
    default: qeminfo_printf(context, "Unknown %02x\n", tag); break;
    }
    Row(context, base + o + 3, name, Hex2(tag), text);
    if (tag != 0xFD)
        return;
    Row(context, base + o + 5, "MinFps", Hex2(b.B(o + 5)), Format("%d Hz", b.B(o + 5)));
    Row(context, base + o + 6, "MaxFps", Hex2(b.B(o + 6)), Format("%d Hz", b.B(o + 6)));
    Row(context, base + o + 7, "MinLine", Hex2(b.B(o + 7)), Format("%d khz", b.B(o + 7)));
    Row(context, base + o + 8, "MaxLine", Hex2(b.B(o + 8)), Format("%d khz", b.B(o + 8)));
    // The byte counts steps of 10 MHz: 17 prints as 170 MHz.
    Row(context, base + o + 9, "MaxClock", Hex2(b.B(o + 9)), Format("%d MHz", b.B(o + 9) * 10));
    // A zero here means no secondary curve, so its parameters are left out.
    if (b.B(o + 10) != 0) {
        Row(context, base + o + 10, "GTF", Hex2(b.B(o + 10)));
        Row(context, base + o + 12, "StartFreq", Hex2(b.B(o + 12)), Format("%d kHz", b.B(o + 12) * 2));
        // C and J are stored doubled; integer division drops a half, so 81 prints as 40.
        Row(context, base + o + 13, "C", Hex2(b.B(o + 13)), Format("%d", b.B(o + 13) / 2));
        Row(context, base + o + 14, "M", Hex4(b.W(o + 14)), Format("%d", b.W(o + 14)));
        Row(context, base + o + 16, "K", Hex2(b.B(o + 16)), Format("%d kHz", b.B(o + 16)));
        Row(context, base + o + 17, "J", Hex2(b.B(o + 17)), Format("%d", b.B(o + 17) / 2));
    }
}

// Decodes one block of 128 bytes. Tags other than 0x00 and 0x02 get just the id row, and a null
// block prints nothing.
void qeminfo_edid_decode(qeminfo_context* context, int base, const std::uint8_t* block)
{
    if (!block)
        return;
    const Block b(block);
    const unsigned tag = b.B(0);
    Row(context, base, "blockid", Hex2(tag), BlockName(tag));
    unsigned sum = 0;
    // Sums every byte but the checksum, which is compared separately below.
    for (int i = 0; i < kDataEnd; ++i)
        sum += b.B(i);
    sum &= 0xff;
    if (tag == 0x00 && !BaseBlock(context, base, b))
        return;
    if (tag == 0x02)
        CeaBlock(context, base, b);
    if (tag == 0x00 || tag == 0x02) {
        const unsigned crc = b.B(127);
        // A block is valid when all 128 bytes add up to a multiple of 256. A sum of 0x30 calls for
        // 0xd0; the final modulo turns 256 into 0 when the sum is 0.
        Row(context, base + 127, "CRC", Hex2(crc),
            Format("%s Calculated:%02x", (crc + sum) % 256 == 0 ? "OK" : "Wrong", (256 - sum) % 256));
    }
}

void qeminfo_monitor_dump(qeminfo_context* context, int monitor, int hexdump)
{
    std::uint8_t edid[kEdidBytes] = {};
    // The user sees the same message as for a missing monitor; the log tells the two cases apart.
    if (!context->driver_handle) {
        QEMINFO_LOG(QemCore::LogNotice, "monitor " + std::to_string(monitor) + ": no board is open");
        qeminfo_printf(context, "No monitor %d connected\n", monitor);
        return;
    }
    // Any nonzero result is treated as no monitor, and nothing is decoded.
    if (sv_monitorinfo(context->driver_handle, monitor, edid, kEdidBytes) != 0) {
        qeminfo_printf(context, "No monitor %d connected\n", monitor);
        return;
    }
    if (hexdump) {
        // The dump shows both blocks, even when the second is not decoded afterwards.
        for (int i = 0; i < kEdidBytes; i += 16) {
            // Sixteen bytes at three characters each take 48, plus the terminating zero.
            char line[16 * 3 + 2];
            int n = 0;
            for (int j = 0; j < 16; ++j)
                n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02x ", edid[i + j]);
            qeminfo_printf(context, "%s\n", line);
        }
        qeminfo_printf(context, "\n");
    }
    qeminfo_edid_decode(context, 0, edid);
    // A first byte of 0x00 or 0xff is taken to mean that no extension is there. The base of 0x80
    // makes printed positions continue from the first block, matching the hex dump.
    if (edid[kBlock] != 0x00 && edid[kBlock] != 0xff)
        qeminfo_edid_decode(context, 0x80, edid + kBlock);
}
