// Burn-in text fields: the %[name] references of a burn-in template are
// replaced with the picture's values (timecodes, user bits, counters,
// footage, pulldown phase and timecodes, clip metadata, file path forms and
// technical facts), plus the packed timecode arithmetic they use.
#include "qemml/qemml_burnin.h"

#include "qemml/base/qemml_sv.h"
#include "qemml/qemml_buffer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Expands a burn-in template into a bounded text buffer and converts between packed timecodes and
// frame counts. burnin_expand scans the template once and hands each bracketed reference to Field,
// which looks up the name, formats the value through the Put helpers and returns false for a name
// it does not know. The helpers share one Out, so a single write position and its limits hold for
// literal text and values alike. Timecodes stay packed as BCD with a flag in bit 31 and are
// unpacked into Tc only for arithmetic. The mode functions derive bit depth and frame size from a
// video mode for the technical fields.
struct Tc {
    int h, m, s, f, b;
};

// Each tens digit is masked to the two or three bits it can use, so bits 6, 7, 15, 23 and 30 are
// ignored. For example 0x01020304 decodes to 1 h, 2 min, 3 s, frame 4, with b taken from bit 31.
Tc Decode(std::uint32_t tc)
{
    Tc t;
    t.f = static_cast<int>(tc & 0xf) + static_cast<int>((tc >> 4) & 3) * 10;
    t.s = static_cast<int>((tc >> 8) & 0xf) + static_cast<int>((tc >> 12) & 7) * 10;
    t.m = static_cast<int>((tc >> 16) & 0xf) + static_cast<int>((tc >> 20) & 7) * 10;
    t.h = static_cast<int>((tc >> 24) & 0xf) + static_cast<int>((tc >> 28) & 3) * 10;
    t.b = static_cast<int>(tc >> 31);
    return t;
}

// Keeps the last two decimal digits of a non-negative value, one per nibble: 29 becomes 0x29.
std::uint32_t Bcd(int value)
{
    return static_cast<std::uint32_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Inverse of Decode for fields in timecode range. Any non-zero flag sets bit 31, which the tens
// digit of the hours does not reach while hours stay below 40.
std::uint32_t Pack(int h, int m, int s, int f, int flag)
{
    return Bcd(f) | Bcd(s) << 8 | Bcd(m) << 16 | Bcd(h) << 24 | (flag ? 0x80000000u : 0u);
}

// The output buffer with its two limits: expansion stops at size - 64,
// copies never pass size - 1.
struct Out {
    char* data;
    int size;
    int pos = 0;

    // Tested only between template elements, so one long value may still run into the last 64
    // bytes, where Put takes over as the limit. A buffer of 64 bytes or less is full from the
    // start and yields an empty string.
    bool Full() const { return pos >= size - 64; }
    void Put(char c)
    {
        // Drops characters silently once only the last byte is left, which keeps pos at size - 1
        // or less and reserves room for the terminator.
        if (pos < size - 1)
            data[pos++] = c;
    }
    // Stops at length or at a zero byte, whichever comes first, so it can copy from arrays that
    // are not terminated.
    void Text(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length && text[i]; ++i)
            Put(text[i]);
    }
    void Text(const char* text) { Text(text, std::strlen(text)); }
};

// Prints the nibbles directly without decoding them. The masks strip the flag and the unused bits
// from the tens digits, so bit 31 never shows. A units nibble above 9 prints as a letter, which is
// why the digit table has 16 entries.
void PutTimecode(Out& out, std::uint32_t tc)
{
    static const char digits[] = "0123456789ABCDEF";
    const int shifts[4][2] = {{28, 24}, {20, 16}, {12, 8}, {4, 0}};
    const std::uint32_t masks[4] = {3, 7, 7, 3};
    for (int i = 0; i < 4; ++i) {
        if (i)
            out.Put(':');
        out.Put(digits[(tc >> shifts[i][0]) & masks[i]]);
        out.Put(digits[(tc >> shifts[i][1]) & 0xf]);
    }
}

void PutUserbits(Out& out, std::uint32_t ub, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", ub);
    // A width of 1 to 7 keeps the rightmost digits, so 0x12345678 with width 4 prints 5678. Width
    // 0 or anything above 7 prints all eight.
    const int count = width >= 1 && width <= 7 ? width : 8;
    out.Text(text + 8 - count);
}

// Pads on the left up to width, which is capped at 10, and never shortens the number: 42 with
// width 5 and fill '0' gives 00042, while 123456 with width 3 stays whole.
void PutNumber(Out& out, long long value, int width, char fill)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld", value);
    const int limit = width > 10 ? 10 : width;
    for (int i = length; i < limit; ++i)
        out.Put(fill);
    out.Text(text);
}

// Pads on the right with spaces and never cuts a text longer than width. capacity bounds the read,
// so callers pass the size of the fixed array and a completely filled array needs no terminator.
void PutText(Out& out, const char* text, std::size_t capacity, int width)
{
    const std::size_t length = strnlen(text, capacity);
    out.Text(text, length);
    for (int i = static_cast<int>(length); i < width; ++i)
        out.Put(' ');
}

void PutString(Out& out, const std::string& text, int width) { PutText(out, text.c_str(), text.size(), width); }

// Maps bits 1 to 4 of fieldcode to phases 1 to 4, the lowest set bit winning, and returns 0 when
// none is set. Bit 0 is not looked at here because Field uses it to choose between the two fields
// of a picture.
int PhaseOf(const qemml_image* picture, int fieldcode)
{
    if (fieldcode & 2) return 1;
    if (fieldcode & 4) return 2;
    if (fieldcode & 8) return 3;
    if (fieldcode & 16) return 4;
    (void)picture;
    return 0;
}

// perfoot must not be zero; Field checks a value read from the template before calling. With 16
// frames per foot, frame 100 gives 0006+04.
std::string Footage(std::int32_t n, int perfoot)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d+%02d", n / perfoot, n % perfoot);
    return text;
}

// Three feet hold 64 frames, split as 22, 21 and 21, and the digit after the point tells which
// foot of the three it is. Frame 100 has m = 36 and b = 3, so it falls in the second foot and
// prints 0004+14.2.
std::string Footage3p(std::int32_t n)
{
    const int m = n % 64;
    const int b = (n / 64) * 3;
    char text[64];
    if (m <= 21)
        std::snprintf(text, sizeof text, "%04d+%02d.1", b, m);
    else if (m <= 42)
        std::snprintf(text, sizeof text, "%04d+%02d.2", b + 1, m - 22);
    else
        std::snprintf(text, sizeof text, "%04d+%02d.3", b + 2, m - 43);
    return text;
}

std::string Tint(float tint, int width)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is caught as
    // well. The range also keeps the conversion to an integer below from overflowing.
    if (!(tint >= -100000.0f && tint <= 100000.0f))
        return "#INF";
    // Works in ten-thousandths. The small addend keeps a value that lies just under an exact step
    // from being truncated to the step below.
    long long v = static_cast<long long>((static_cast<double>(tint) + 0.000005) * 10000.0);
    std::string text;
    if (v < 0) {
        text = "-";
        v = -v;
    }
    const std::string whole = std::to_string(v / 10000);
    text += whole;
    // The limit counts digits only, not the sign or the point, and defaults to 4. The whole part
    // is always printed in full and decimals fill what is left: 1.5 gives 1.500, and with width 2
    // it gives 1.5.
    const int limit = width ? width : 4;
    int printed = static_cast<int>(whole.size());
    char decimals[5];
    std::snprintf(decimals, sizeof decimals, "%04lld", v % 10000);
    for (int i = 0; i < 4 && printed < limit; ++i, ++printed) {
        if (i == 0)
            text += '.';
        text += decimals[i];
    }
    return text;
}

// The file path forms, split at the last separator and the last '.'.
std::string PathPart(const char* path, const char* form)
{
    // At most 256 bytes are read, so a path that fills its array without a terminator is still
    // handled. For D:\reel\shot.0001.dpx the forms below give filename shot.0001.dpx, fileext dpx,
    // filenamenoext shot.0001, clippath D:\reel and clipname reel.
    const std::string p(path, strnlen(path, 256));
    const std::size_t slash = p.find_last_of("\\/");
    const std::size_t dot = p.rfind('.');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (!std::strcmp(form, "filepath"))
        return p;
    if (!std::strcmp(form, "filename"))
        return p.substr(base);
    if (!std::strcmp(form, "fileext"))
        return dot == std::string::npos ? p : p.substr(dot + 1);
    if (!std::strcmp(form, "filepathnoext"))
        return dot == std::string::npos ? std::string() : p.substr(0, dot);
    // A dot in front of base belongs to a folder name, not to the file, so it does not count as
    // the start of an extension.
    if (!std::strcmp(form, "filenamenoext"))
        return dot == std::string::npos || dot < base ? std::string() : p.substr(base, dot - base);
    if (!std::strcmp(form, "clippath"))
        return slash == std::string::npos ? std::string() : p.substr(0, slash);
    // clipname: the folder holding the file.
    if (slash == std::string::npos || slash == 0)
        return std::string();
    // Searches backwards from just before the last separator. The test above has ruled out slash
    // == 0, where slash - 1 would wrap round and search the whole string.
    const std::size_t before = p.find_last_of("\\/", slash - 1);
    const std::size_t start = before == std::string::npos ? 1 : before + 1;
    return start <= slash ? p.substr(start, slash - start) : std::string();
}

// Writes the value of field name; false when name is not a field.
bool Field(Out& out, const qemml_frameinfo& f, const qemml_image& img, int fieldcode, const char* name, int width,
           char fill)
{
    auto is = [name](const char* n) { return !std::strcmp(name, n); };
    // An invalid timecode shows dashes of the same eleven characters, so the layout of the burn-in
    // does not shift.
    auto tcfield = [&](int valid, std::int32_t value) {
        if (valid)
            PutTimecode(out, static_cast<std::uint32_t>(value));
        else
            out.Text("--:--:--:--");
    };
    auto ubfield = [&](int valid, std::int32_t value) {
        if (valid)
            PutUserbits(out, static_cast<std::uint32_t>(value), width);
        else
            out.Text("--------");
    };
    // Frame types 1 to 4 are the pulldown phases A to D; the same number is later passed to
    // burnin_pulldown_tc as the phase.
    const bool pulldown = img.frametype >= 1 && img.frametype <= 4;
    const int rate = img.fps;

    if (is("audiotc")) { tcfield(f.audiotc.valid, f.audiotc.value); return true; }
    if (is("audiotc24to30")) {
        std::uint32_t tc = static_cast<std::uint32_t>(f.audiotc.value);
        if (rate == 24) {
            const int frame = static_cast<int>(tc & 0xf) + static_cast<int>((tc >> 4) & 3) * 10;
            // Replaces only the six frame bits, leaving hours, minutes, seconds and the flag
            // alone. Frame 2 stays 2, frame 3 becomes 4 (4 * 30 / 24 - 1) and frame 23 becomes 29,
            // so both scales end the second together.
            tc = (tc & ~0x3fu) | Bcd((frame + 1) * 30 / 24 - 1);
        }
        tcfield(f.audiotc.valid, static_cast<std::int32_t>(tc));
        return true;
    }
    if (is("virtualtc")) { tcfield(f.virtualtc.valid, f.virtualtc.value); return true; }
    if (is("sourcetc")) { tcfield(f.sourcetc.valid, f.sourcetc.value); return true; }
    if (is("vitctc")) { tcfield(f.vitcvalid, f.vitc[0]); return true; }
    if (is("vitcub")) { ubfield(f.vitcvalid, f.vitcuser[0]); return true; }
    if (is("ltctc")) { tcfield(f.ltcvalid, f.ltc); return true; }
    if (is("ltcub")) { ubfield(f.ltcvalid, f.ltcuser); return true; }
    if (is("dvitctc")) { tcfield(f.dvitcvalid, f.dvitc[0]); return true; }
    if (is("dvitcub")) { ubfield(f.dvitcvalid, f.dvitcuser[0]); return true; }
    if (is("dltctc")) { tcfield(f.dltcvalid, f.dltc); return true; }
    if (is("dltcub")) { ubfield(f.dltcvalid, f.dltcuser); return true; }
    if (is("xvitc")) { tcfield(f.outvitcvalid, f.outvitc[0]); return true; }
    if (is("xvitcub")) { ubfield(f.outvitcvalid, f.outvitcuser[0]); return true; }
    if (is("xltctc")) { tcfield(f.outltcvalid, f.outltc); return true; }
    if (is("xltcub")) { ubfield(f.outltcvalid, f.outltcuser); return true; }
    if (is("vtrtc")) { tcfield(f.vtrvalid, f.vtrtc); return true; }
    if (is("vtrcub")) { ubfield(f.vtrvalid, f.vtruser); return true; }
    if (is("framenr")) { PutNumber(out, f.framenumber, width, fill); return true; }
    if (is("tlframenr")) { PutNumber(out, f.timelineframe, width, fill); return true; }
    if (is("tltimecode")) {
        // In pulldown the two fields of one picture can carry different timecodes, so bit 0 of
        // fieldcode selects the copy.
        PutTimecode(out, static_cast<std::uint32_t>(pulldown ? f.timelinecopies[fieldcode & 1] : f.timelinetc));
        return true;
    }
    if (!std::strncmp(name, "tlfeet", 6) && (name[6] == 0 || name[6] == ',' || name[6] == ';')) {
        const std::int32_t n = burnin_tc_to_frames(static_cast<std::uint32_t>(f.timelinetc), rate, img.dropframe);
        // The names with 4p and 3p must be matched before the general form below, whose atoi would
        // read them as 4 or 3 frames per foot.
        if (is("tlfeet") || is("tlfeet,35,4p") || is("tlfeet;35;4p")) {
            PutString(out, Footage(n, 16), width);
            return true;
        }
        if (is("tlfeet,35,3p") || is("tlfeet;35;3p")) {
            PutString(out, Footage3p(n), width);
            return true;
        }
        // name + 6 points at the first separator, which burnin_next_separator skips, so the number
        // after the second one is read: tlfeet,16,40 counts 40 frames per foot. With no second
        // separator or no positive number the reference is left unexpanded.
        const char* second = burnin_next_separator(name + 6);
        const int perfoot = second ? std::atoi(second + 1) : 0;
        if (perfoot <= 0)
            return false;
        PutString(out, Footage(n, perfoot), width);
        return true;
    }
    if (is("pdphase")) {
        int phase = PhaseOf(&img, fieldcode);
        // The phase in fieldcode takes precedence over the one stored in the picture; a dash
        // appears when neither gives one.
        if (!phase && pulldown)
            phase = img.frametype;
        PutString(out, phase ? std::string(1, static_cast<char>('A' + phase - 1)) : std::string("-"), width);
        return true;
    }
    if (is("pdtc24") || is("pdtc30") || is("pdtc30df")) {
        if (!pulldown) {
            out.Text("--:--:--:--");
            return true;
        }
        const std::uint32_t t = static_cast<std::uint32_t>(f.timelinetc);
        if (is("pdtc24")) {
            PutTimecode(out, t);
            return true;
        }
        std::int64_t d = static_cast<std::int64_t>(f.timelineframe) - f.framenumber;
        // 86400 frames are one hour at 24 frames a second, so a positive distance is rounded up to
        // a whole hour: 86300 becomes 86400, which is 01:00:00:00.
        d = (d + 86399) / 86400 * 86400;
        const std::uint32_t hours = burnin_frames_to_tc(static_cast<std::int32_t>(d), 24, 0);
        std::uint32_t fields[2];
        burnin_pulldown_tc(t, 30, 0, img.frametype, &fields[0], &fields[1]);
        const std::int32_t x = burnin_tc_to_frames(fields[fieldcode & 1], 30, 0);
        if (is("pdtc30")) {
            PutTimecode(out, burnin_frames_to_tc(x, 30, 0));
            return true;
        }
        // Shifts the count so that drop frame and non-drop timecode agree at the whole hour found
        // above. For 01:00:00:00 the two counts are 107892 and 108000, so y is x - 108 and that
        // hour also reads 01:00:00:00 in drop frame.
        std::int64_t y = static_cast<std::int64_t>(x) + burnin_tc_to_frames(hours, 30, 1) - burnin_tc_to_frames(hours, 30, 0);
        // 2589408 is 24 times 107892, one day of drop frame. The wrap has to happen here because
        // the drop frame branch of burnin_frames_to_tc does not reduce hours modulo 24. A value
        // still outside the day after one correction falls back to zero.
        if (y < 0)
            y += 2589408;
        else if (y > 2589407)
            y -= 2589408;
        if (y < 0 || y > 2589407)
            y = 0;
        PutTimecode(out, burnin_frames_to_tc(static_cast<std::int32_t>(y), 30, 1));
        return true;
    }
    if (is("fieldid")) {
        PutString(out, img.dominance == 1 ? "f1" : img.dominance == 2 ? "f2" : "F", width);
        return true;
    }
    if (is("keycode")) { PutText(out, f.keycode, sizeof f.keycode, width); return true; }
    if (is("filepath") || is("filename") || is("fileext") || is("filepathnoext") || is("filenamenoext") ||
        is("clippath") || is("clipname")) {
        PutString(out, PathPart(f.filepath, name), width);
        return true;
    }
    // The position of each name is its index into f.clip, so the order here must follow the order
    // of that array. prodnames below is tied to f.production2 in the same way.
    static const char* const clipnames[7] = {"binclipname", "clipcameraid", "clipcamerareel", "cliplabreel",
                                             "clipscene",   "clipshot/take", "clipsoundreel"};
    for (int i = 0; i < 7; ++i)
        if (is(clipnames[i])) { PutText(out, f.clip[i], sizeof f.clip[i], width); return true; }
    if (is("clipshootdate")) { PutText(out, f.shootdate, sizeof f.shootdate, width); return true; }
    if (is("clipdescription")) { PutText(out, f.description, sizeof f.description, width); return true; }
    if (is("clipcomment")) { PutText(out, f.comment, sizeof f.comment, width); return true; }
    if (is("cliptapeid")) { PutText(out, f.tapeid, sizeof f.tapeid, width); return true; }
    if (is("clipcircletake")) { PutText(out, f.circletake, sizeof f.circletake, width); return true; }
    static const char* const prodnames[3] = {"clipprodname", "clipprodtitle", "clipprodfacility"};
    for (int i = 0; i < 3; ++i)
        if (is(prodnames[i])) { PutText(out, f.production2[i], sizeof f.production2[i], width); return true; }
    if (is("clipprodoperator")) { PutText(out, f.production3[0], sizeof f.production3[0], width); return true; }
    if (is("clipprodscannerid")) { PutText(out, f.production3[1], sizeof f.production3[1], width); return true; }
    if (is("clipprodtransferdate")) { PutText(out, f.transferdate, sizeof f.transferdate, width); return true; }
    if (is("reelname")) { PutText(out, f.reelname, sizeof f.reelname, width); return true; }
    if (is("vreelname")) { PutText(out, f.virtualreel, sizeof f.virtualreel, width); return true; }
    char text[96];
    if (is("clipresolution")) {
        std::snprintf(text, sizeof text, "%dx%d", img.width, img.height);
        PutString(out, text, width);
        return true;
    }
    if (is("clipbitdepth") || is("clipalphadepth")) {
        std::snprintf(text, sizeof text, "%d Bit",
                      is("clipbitdepth") ? burnin_mode_bits(img.videomode) : burnin_mode_alphabits(img.videomode));
        PutString(out, text, width);
        return true;
    }
    if (is("clipcompression")) { PutString(out, img.compression ? "Compressed" : "Uncompressed", width); return true; }
    const int cc = img.colourcode;
    if (is("clipcolormode")) {
        // Codes 9 to 12 alternate: 10 and 12 count as YUV, 9 and 11 as RGB, although each pair
        // shares one name under clipmatrix.
        const char* mode = (cc >= 3 && cc <= 6) || cc == 10 || cc == 12 ? "YUV" : cc == 7 || cc == 8 ? "XYZ" : "RGB";
        PutString(out, mode, width);
        return true;
    }
    if (is("clipmatrix")) {
        const char* matrix = "RGB";
        switch (cc) {
        case 3: matrix = "CCIR 601 (FULL)"; break;
        case 4: matrix = "CCIR 601 (HEAD)"; break;
        case 5: matrix = "SMPTE 274 (FULL)"; break;
        case 6: matrix = "SMPTE 274 (HEAD)"; break;
        case 7: case 8: matrix = "XYZ"; break;
        case 9: case 10: matrix = "P3"; break;
        case 11: case 12: matrix = "P7"; break;
        default: break;
        }
        PutString(out, matrix, width);
        return true;
    }
    if (is("clipdominance")) {
        const int t = img.frametype;
        PutString(out, t == 10 || t == 12 ? "Even" : t == 20 || t == 21 ? "Odd" : "---", width);
        return true;
    }
    if (is("clipfps")) {
        // Frame types below 10, the pulldown phases among them, are labelled progressive.
        const bool progressive = img.frametype < 10;
        if (img.dropframe)
            std::snprintf(text, sizeof text, "%d.%02d%c", rate * 1000 / 1001,
                          static_cast<int>((static_cast<long long>(rate) * 100000 + 500) / 1001 % 100),
                          progressive ? 'p' : 'i');
        else
            std::snprintf(text, sizeof text, "%d%c", rate, progressive ? 'p' : 'I');
        PutString(out, text, width);
        return true;
    }
    if (is("clipframesize") || is("clipdatarate")) {
        std::int64_t s = burnin_mode_framesize(img.videomode, img.width, img.height);
        // The data rate is a 64-bit product: large pictures at high rates pass 2^31 bytes a second.
        if (is("clipdatarate"))
            s *= rate;
        // A megabyte is 1000000 bytes here and the single decimal is truncated: 8294400 bytes
        // print as 8.2 MB.
        std::snprintf(text, sizeof text, is("clipdatarate") ? "%lld.%lld MB/s" : "%lld.%lld MB",
                      static_cast<long long>(s / 1000000), static_cast<long long>(s / 100000 % 10));
        PutString(out, text, width);
        return true;
    }
    if (is("redcolorspace")) { PutText(out, f.raw[0], sizeof f.raw[0], width); return true; }
    if (is("redgammaspace")) { PutText(out, f.raw[1], sizeof f.raw[1], width); return true; }
    if (is("rededgecode") || is("redtimeofday")) {
        const char* value = f.raw[is("rededgecode") ? 2 : 3];
        if (!value[0])
            out.Text("--:--:--:--");
        else
            PutText(out, value, 32, width);
        return true;
    }
    if (is("rediso")) { PutNumber(out, f.rawiso, width, fill); return true; }
    if (is("redaudioedgecode")) { tcfield(f.rawaudioedge.valid, f.rawaudioedge.value); return true; }
    if (is("redaudiotimeofday")) { tcfield(f.rawaudiotime.valid, f.rawaudiotime.value); return true; }
    if (is("redkelvin")) {
        if (f.rawkelvin.valid)
            PutNumber(out, f.rawkelvin.value, width, fill);
        else
            out.Text("---");
        return true;
    }
    if (is("redtint")) {
        if (f.rawtintvalid)
            PutString(out, Tint(f.rawtint, width), 0);
        else
            out.Text("---");
        return true;
    }
    // No path that returns false may have written to out before, because burnin_expand then copies
    // the reference itself into the output.
    return false;
}

// A character that is not a hex digit counts as 0 instead of being reported.
int Hex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The search starts at the second character, so a caller standing on one separator gets the next:
// ",16,40" returns ",40". Null or empty text and a text without a further separator give null.
const char* burnin_next_separator(const char* text)
{
    if (!text || !text[0])
        return nullptr;
    for (const char* p = text + 1; *p; ++p)
        if (*p == ',' || *p == ';')
            return p;
    return nullptr;
}

// Does nothing without an output buffer; otherwise the result is always terminated, and a null
// text gives an empty string. Without frame or picture, references are copied as they stand while
// the escapes are still processed.
void burnin_expand(const qemml_frameinfo* frame, const qemml_image* picture, char* output, int size,
                   const char* text, int fieldcode)
{
    if (!output || size <= 0)
        return;
    Out out{output, size};
    const char* p = text ? text : "";
    while (*p && !out.Full()) {
        const char c = *p;
        if (c == '\r') {
            ++p;
            continue;
        }
        if (c == '\\') {
            // Only a backslash followed by n is an escape. Any other backslash is kept, and the
            // character after it is handled on its own in the next round.
            if (p[1] == 'n') {
                out.Put('\n');
                p += 2;
            } else {
                out.Put('\\');
                ++p;
            }
            continue;
        }
        if (c != '%') {
            out.Put(c);
            ++p;
            continue;
        }
        const char n = p[1];
        if (n == '#') {
            // p[3] is read only when p[2] is not the terminator, so a template ending in the
            // middle of a code is not read past its end. A complete code such as %#41 gives the
            // letter A.
            if (p[2] && p[3]) {
                const int code = Hex(p[2]) * 16 + Hex(p[3]);
                // A zero byte would end the output string early, so code 0 becomes a question
                // mark.
                out.Put(code ? static_cast<char>(code) : '?');
                p += 4;
            } else {
                out.Put('?');
                p += 2;
            }
            continue;
        }
        // These two openers pass through unchanged, so what they introduce remains in the expanded
        // text.
        if (n == '(' || n == '{') {
            out.Put('%');
            out.Put(n);
            p += 2;
            continue;
        }
        if (n == '[' || Digit(n)) {
            // The character after the percent sign is only a marker, even when it is a digit, so
            // the width starts one later. %[04framenr] has width 4 and, because of its leading
            // zero, fill '0': frame 42 prints as 0042.
            const char* start = p + 2;  // after the marker
            const char* q = start;
            int digits = 0;
            while (digits < 3 && Digit(*q)) {
                ++q;
                ++digits;
            }
            const int width = digits ? std::atoi(std::string(start, static_cast<std::size_t>(digits)).c_str()) : 0;
            const char fill = digits && start[0] == '0' ? '0' : ' ';
            const char* name = q;
            const char* close = name;
            // The name ends at the first closing bracket within 255 characters. Without one, only
            // a percent sign is written, the marker is skipped and scanning resumes right after it
            // as ordinary text.
            while (*close && *close != ']' && close - name < 255)
                ++close;
            if (*close != ']') {
                out.Put('%');
                p += 2;
                continue;
            }
            const std::string fieldname(name, static_cast<std::size_t>(close - name));
            bool done = false;
            if (frame && picture)
                done = Field(out, *frame, *picture, fieldcode, fieldname.c_str(), width, fill);
            // An unknown name is echoed complete with its marker, width and bracket, so a misspelt
            // field is visible in the picture.
            if (!done)
                out.Text(p, static_cast<std::size_t>(close - p + 1));
            p = close + 1;
            continue;
        }
        out.Put('%');
        // The character after the percent sign is consumed too, so %% prints one percent sign. At
        // the end of the text only one step is taken, so that p does not jump over the terminator.
        p += n ? 2 : 1;
    }
    output[out.pos < size ? out.pos : size - 1] = 0;
}

std::int32_t burnin_tc_to_frames(std::uint32_t timecode, int rate, int dropframe)
{
    const Tc t = Decode(timecode);
    if (dropframe && (rate == 30 || rate == 60)) {
        // Drop frame skips two labels in each minute except every tenth, so ten minutes hold 18000
        // - 18 = 17982 frames and u minutes into the block 2 * u labels are missing.
        const int u = t.m % 10;
        int c = u ? 2 * u : 0;
        // Labels 00 and 01 do not exist at the start of such a minute. Both are mapped to the
        // frame of label 02: 00:01:00:00, 00:01:00:01 and 00:01:00:02 all give 1800.
        if (u && t.s == 0 && t.f < 2)
            c = 2 * u - 2 + t.f;
        const std::int32_t frames = (6 * t.h + t.m / 10) * 17982 + (60 * u + t.s) * 30 + t.f - c;
        return rate == 60 ? frames * 2 + t.b : frames;
    }
    // Above 30 frames a second the timecode counts groups of two, three or four frames and the
    // flag adds one inside the group. At rate 50, 00:00:01:10 with the flag set is 50 + 21 = 71.
    int f = t.f;
    if (rate == 48 || rate == 50 || rate == 60)
        f = 2 * t.f + t.b;
    else if (rate == 72 || rate == 90)
        f = 3 * t.f + t.b;
    else if (rate == 100 || rate == 120)
        f = 4 * t.f + t.b;
    return rate * ((60 * t.h + t.m) * 60 + t.s) + f;
}

std::uint32_t burnin_frames_to_tc(std::int32_t n, int rate, int dropframe)
{
    if (dropframe && (rate == 30 || rate == 60)) {
        int flag = 0;
        if (rate == 60) {
            flag = n & 1;
            n /= 2;
        }
        const int hours = n / 107892;
        int c = (n % 107892) % 17982;
        // Puts the skipped labels back: the first minute of a block has 1800 frames, each later
        // one 1798. Frame 1800 becomes 1802 and reads 00:01:00:02; frame 3598 becomes 3602 and
        // reads 00:02:00:02.
        if (c >= 1800)
            c += 2 + 2 * ((c - 1800) / 1798);
        const int minutes = ((n % 107892) / 17982) * 10 + c / 1800;
        const int seconds = c / 30 - (c / 1800) * 60;
        return Pack(hours, minutes, seconds, c % 30, flag);
    }
    int flag = 0;
    if (rate == 48 || rate == 50 || rate == 60) {
        rate /= 2;
        flag = n & 1;
        n /= 2;
    } else if (rate == 72 || rate == 90) {
        rate /= 3;
        // One flag cannot tell the second frame of a group from the third or fourth, so converting
        // back is not exact here: at rate 72, frame 5 becomes frame 1 with the flag and returns as
        // 4.
        flag = n % 3 != 0;
        n /= 3;
    } else if (rate == 100 || rate == 120) {
        rate /= 4;
        flag = n % 4 != 0;
        n /= 4;
    }
    // Protects the divisions below from a zero or negative rate; the result is then timecode zero.
    if (rate <= 0)
        return 0;
    return Pack((n / (3600 * rate)) % 24, (n / (60 * rate)) % 60, (n / rate) % 60, n % rate, flag);
}

int burnin_pulldown_tc(std::uint32_t timecode, int rate, int dropframe, int phase, std::uint32_t* first,
                       std::uint32_t* second)
{
    // Phases 1 to 4 become offsets 0 to 3 in a cycle of four film frames, and any other phase
    // counts as the first. At rate 25 the cycle is 24 frames long, so the offsets are spread six
    // apart.
    int o = phase == 2 ? 1 : phase == 3 ? 2 : phase == 4 ? 3 : 0;
    int length = 4;
    if (rate == 25) {
        length = 24;
        o *= 6;
    }
    const std::int32_t g = burnin_tc_to_frames(timecode, 24, 0);
    // Turns o into the shift, from 0 to length - 1, that brings frame g to the position of its
    // phase within the cycle.
    o = o - g % length;
    if (o < 0)
        o += length;
    // Converts at the shifted position, where the phase is right, and then takes the shift off
    // again. For rate 30, phase 1 and g = 5 the shift is 3, so k is 30 * 8 / 24 - 3 = 7 and the
    // two results are frames 7 and 8.
    const std::int32_t k = rate * (g + o) / 24 - o;
    if (first)
        *first = burnin_frames_to_tc(k, rate, dropframe);
    if (second)
        *second = burnin_frames_to_tc(k + 1, rate, dropframe);
    return 0;
}

// Storage codes not listed give 0, which burnin_mode_framesize turns into a size of 0.
int burnin_mode_bits(std::uint32_t mode)
{
    switch (mode & QEMML_SV_STORAGE) {
    case 0x00000000: case 0x22000000: return 8;
    case 0x01000000: case 0x02000000: case 0x03000000: case 0x0b000000: case 0x20000000:
    case 0x23000000: case 0x28000000: case 0x29000000: case 0x2a000000: return 10;
    case 0x08000000: case 0x21000000: case 0x2b000000: return 12;
    case 0x09000000: case 0x0a000000: case 0x30000000: case 0x31000000: return 16;
    case 0x32000000: case 0x33000000: return 32;
    default: return 0;
    }
}

// Alpha has the same depth as the other samples. A listed colour code with an unknown storage code
// is reported as 8 bits, and a colour code not listed as 0.
int burnin_mode_alphabits(std::uint32_t mode)
{
    switch (mode & QEMML_SV_COLOUR) {
    case 0x010000: case 0x050000: case 0x070000: case 0x0c0000: case 0x0e0000:
    case 0x0f0000: case 0x100000: case 0x110000: case 0x120000: case 0x130000: {
        const int bits = burnin_mode_bits(mode);
        return bits ? bits : 8;
    }
    default: return 0;
    }
}

std::int64_t burnin_mode_framesize(std::uint32_t mode, int width, int height)
{
    static const int samples[32] = {2, 4, 1, 1, 3, 3, 3, 4, 0, 0, 0, 3, 4, 2, 4, 4,
                                    1, 3, 4, 4, 1, 3, 3, 2, 3, 1, 1, 1, 1, 1, 0, 0};
    // Casting width first makes the whole product 64-bit. The shifted colour bits index the table
    // directly, so they must stay within its 32 entries.
    std::int64_t s = static_cast<std::int64_t>(width) * height * samples[(mode & QEMML_SV_COLOUR) >> 16];
    switch (burnin_mode_bits(mode)) {
    case 8: return s;
    // Three 10-bit samples take four bytes: 1920 x 1080 with three samples a pixel is 6220800
    // samples and 8294400 bytes. No padding at the end of a row is counted.
    case 10: return s * 4 / 3;
    case 12: return s * 3 / 2;
    case 16: return s * 2;
    case 32: return s * 4;
    default: return 0;
    }
}
