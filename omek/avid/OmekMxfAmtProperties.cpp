#include "omek/avid/OmekMxfAmtProperties.h"

#include "omek/avid/OmekAvidLog.h"
#include "omek/io/BcdTimecode.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PropError(const char* text)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, text);
}

// The rate class of the properties text; empty for a rate it cannot name.
std::string RateClass(double rate)
{
    if (rate > 23.9 && rate < 24)
        return "23.976";
    if (rate == 24)
        return "24";
    if (rate == 25)
        return "25";
    if (rate > 29.9 && rate < 30)
        return "29.97";
    if (rate == 50)
        return "50";
    if (rate > 59.9 && rate < 60)
        return "59.94";
    if (rate == 60)
        return "60";
    return std::string();
}

bool IsDnxhdName(int pixel, const char*& rate, const char*& bits)
{
    switch (pixel) {
    case 96: case 99: case 102: rate = "220"; bits = "10"; return true;
    case 97: case 101: case 103: case 105: rate = "145"; bits = "8"; return true;
    case 98: case 100: case 104: rate = "220"; bits = "8"; return true;
    case 106: rate = "36"; bits = "8"; return true;
    case 185: rate = "440"; bits = "10"; return true;
    default: return false;
    }
}

const char* FixedCompressionName(int pixel)
{
    switch (pixel) {
    case 133: return "Avid::DV";
    case 129: return "Avid::DVCPRO::25";
    case 128: return "Avid::DVCPRO::50";
    case 127: return "Avid::DVCPRO::100";
    case 122: return "Avid::MPEG2::50";
    case 123: return "Avid::MPEG2::40";
    case 124: return "Avid::MPEG2::30";
    case 142: return "Avid::AVCIntra50";
    case 143: return "Avid::AVCIntra100";
    default: return nullptr;
    }
}

bool IsXdcam(int pixel)
{
    return pixel == 126 || pixel == 136 || pixel == 137 || pixel == 138 || pixel == 166 || pixel == 167;
}

// The value of one metadata tag from the un-escaped "extmeta" text: cut to 31
// bytes where a character ends, and then counted as failed.
bool TagValue(const char* extmeta, const char* name, std::string& value)
{
    value.clear();
    std::string v;
    if (!extmeta || !OmekOption(name, v, extmeta))
        return false;
    if (v.size() > 31) {
        value = QemCore::CutUtf8(v, 31);
        return false;
    }
    value = v;
    return true;
}

}  // namespace

namespace OmekMxfAmtProperties {

std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        switch (c) {
        case '&': out += "&amp;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '\'': out += "&apos;"; ++i; continue;
        default: break;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The character of the UTF-8 sequence here: the first character
        // boundary behind i ends it (a stray byte is its own ISO-8859-1
        // character).
        std::size_t length = 1;
        while (length < 4 && QemCore::Utf8CutLength(text.data() + i, text.size() - i, length) != length)
            ++length;
        std::uint32_t code = c;
        if (length > 1) {
            code = c & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        char reference[16];
        std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(code));
        out += reference;
        i += length;
    }
    return out;
}

std::string XmlUnescape(const std::string& text)
{
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool replaced = false;
        for (const auto& e : kEntities) {
            const std::size_t n = std::strlen(e.entity);
            if (text.compare(i, n, e.entity) == 0) {
                out += e.c;
                i += n;
                replaced = true;
                break;
            }
        }
        const std::size_t end = text.find(';', i);
        if (!replaced && text.compare(i, 2, "&#") == 0 && end != std::string::npos && end - i <= 10) {
            const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
            const std::string digits = text.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
            char* stop = nullptr;
            const unsigned long code = digits.empty() ? 0 : std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0xD800) ||
                                 (code >= 0xE000 && code < 0xFFFE) || (code >= 0x10000 && code <= 0x10FFFF);
            if (stop && *stop == 0 && allowed) {
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else if (code < 0x10000) {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xF0 | (code >> 18));
                    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                i = end + 1;
                replaced = true;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

const char* GetMetadataTagName(int tag)
{
    switch (tag) {
    case 139: return "TagAvidTapeName";
    case 140: return "TagAvidSoundRollName";
    case 141: return "TagAvidFilmManufacturer";
    case 142: return "TagAvidFilmModel";
    case 143: return "TagAvidFilmName";
    default: return "";
    }
}

bool IntAfter(const std::string& text, const char* tag, int& value)
{
    const std::size_t at = text.find(tag);
    if (at == std::string::npos)
        return false;
    const char* start = text.c_str() + at + std::strlen(tag);
    char* end = nullptr;
    const long v = std::strtol(start, &end, 10);
    if (end == start || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool RealAfter(const std::string& text, const char* tag, double& value)
{
    const std::size_t at = text.find(tag);
    if (at == std::string::npos)
        return false;
    const char* start = text.c_str() + at + std::strlen(tag);
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool TextBetween(const std::string& text, const char* open, const char* close, std::string& value)
{
    const std::size_t a = text.find(open);
    const std::size_t b = text.find(close);
    if (a == std::string::npos || b == std::string::npos)
        return false;
    const std::size_t from = a + std::strlen(open);
    if (from > b)
        return false;
    value = text.substr(from, b - from);
    return true;
}

std::int32_t ParseTimecodeText(const std::string& text)
{
    if (text.size() < 11)
        return -1;
    std::int32_t word = 0;
    for (int group = 0; group < 4; ++group) {
        const char hi = text[static_cast<std::size_t>(group * 3)];
        const char lo = text[static_cast<std::size_t>(group * 3 + 1)];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
            return -1;
        if (group < 3) {
            const char sep = text[static_cast<std::size_t>(group * 3 + 2)];
            if (sep != ':' && sep != '.' && sep != ';')
                return -1;
        }
        word = (word << 8) | ((hi - '0') << 4) | (lo - '0');
    }
    return word;
}

bool FormatTimecodeText(char* out, int size, std::uint32_t word, double frameRate)
{
    if (!out || size < 13)
        return false;
    int h = 0, m = 0, s = 0, f = 0;
    bool drop = false;
    if (!DecodeBcdTimecode(&h, &m, &s, &f, &drop, word, frameRate))
        return false;
    return std::snprintf(out, static_cast<std::size_t>(size), "%02d:%02d:%02d:%02d", h, m, s, f) == 11;
}

bool GetXDCamCompressionType(std::string& out, int x, int y, int fields, int pixel, double rate)
{
    out.clear();
    const std::string r = RateClass(rate);
    const bool progressive = fields == 1;
    if (pixel == 167)
        return true;
    if (pixel == 126 || pixel == 166) {
        const bool hd = pixel == 126;
        const std::string base = hd ? "XDCAM-HD 50mbps " : "XDCAM-EX 35mbps ";
        if (x == 1920 && y == 1080) {
            if (r == "25")
                out = base + (progressive ? "1080p 25" : "1080i 50");
            else if (r == "29.97")
                out = base + (progressive ? "1080p 29.97" : "1080i 60");
            else if (r == "23.976" && progressive)
                out = base + "1080p 23.976";
            else {
                PropError(hd ? OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::GetXDCamCompressionType - XDCamHD422 1920x1080, unsupported frame rate."
                             : OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::GetXDCamCompressionType - XDCamEX 1920x1080, unsupported frame rate.");
                return false;
            }
            return true;
        }
        if (x == 1280 && y == 720) {
            if (!progressive) {
                if (hd)
                    PropError(OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::GetXDCamCompressionType - XDCamHD422 1280x720, must be progressive.");
                else
                    PropError(OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::GetXDCamCompressionType - XDCamEX 1280x720, not progressive.");
                return false;
            }
            if (r == "25" || r == "50" || r == "29.97")
                out = base + "720p " + r;
            else if (r == "59.94")
                out = base + "720p 60";
            else if (r == "23.976" && !hd)
                out = base + "720p 23.976";
            else {
                PropError(hd ? OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::GetXDCamCompressionType - XDCamHD422 1280x720, unsupported frame rate."
                             : OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::GetXDCamCompressionType - XDCamEX 1280x720, unsupported frame rate.");
                return false;
            }
            return true;
        }
        return true;
    }
    if (pixel == 136 || pixel == 137 || pixel == 138) {
        if ((x != 1440 && x != 1920) || y != 1080) {
            PropError(OMEK_MXF_AMT_SOURCE
                      "OmekMxfAmt::GetXDCamCompressionType - XDCamHD420 1280x720, unsupported resolution.");
            return false;
        }
        std::string suffix;
        if (r == "25")
            suffix = progressive ? "25p" : "50i";
        else if (r == "29.97")
            suffix = "60i";
        else if (r == "24" && progressive)
            suffix = "24p";
        else {
            PropError(OMEK_MXF_AMT_SOURCE
                      "OmekMxfAmt::GetXDCamCompressionType - XDCamHD420 1920x1080, unsupported frame rate.");
            return false;
        }
        std::string prefix;
        if (pixel == 136)
            prefix = "XDCAM-HD 17.5 ";
        else if (pixel == 138)
            prefix = "XDCAM-HD 35 ";
        else
            prefix = (r == "25" && progressive) ? "XDCAM-HD 25 " : "XDCAM HD 25 ";
        out = prefix + suffix;
        return true;
    }
    return false;
}

bool BuildCompressedMediaProperties(const OmekMxfAmtFacts& facts, std::string& out)
{
    out.clear();
    const char* dnxRate = nullptr;
    const char* dnxBits = nullptr;
    const bool dnxhd = IsDnxhdName(facts.pixel, dnxRate, dnxBits);
    std::string compression;
    if (dnxhd) {
        compression = "Avid::HD::DNxHD";
    } else if (const char* fixed = FixedCompressionName(facts.pixel)) {
        compression = fixed;
    } else if (IsXdcam(facts.pixel)) {
        if (!GetXDCamCompressionType(compression, facts.x, facts.y, facts.fields, facts.pixel, facts.frameRate)) {
            PropError(OMEK_MXF_AMT_SOURCE
                      "OmekMxfAmt::BuildCompressedMediaProperties - GetXDCamCompressionType() failed!");
            return false;
        }
    } else {
        PropError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::BuildCompressedMediaProperties - unsupported mPixel");
        return false;
    }
    const bool progressive = facts.fields == 1;
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
    out += "<AmtMediaAttributes>\n";
    out += "   <format>\n";
    out += "       <mediaFormat>Compressed</mediaFormat>\n";
    const int x = facts.x, y = facts.y;
    const char* standard = nullptr;
    if ((x == 1920 || x == 1440) && y == 1080)
        standard = progressive ? "SS_274M_P" : "SS_274M_I";
    else if (x == 1280 && y == 720)
        standard = "SS_296M_P";
    else if (x == 720 && (y == 480 || y == 486))
        standard = progressive ? "SS_525_60_P" : "SS_525_60_I";
    else if (x == 720 && y == 576)
        standard = progressive ? "SS_625_50_P" : "SS_625_50_I";
    if (standard)
        out += std::string("       <signalStandard>") + standard + "</signalStandard>\n";
    const bool drop = facts.startTimecode != -1 && (facts.startTimecode & 0x40);
    out += std::string("       <dropFrame>") + (drop ? "kAVXTrue" : "kAVXFalse") + "</dropFrame>\n";
    out += "       <compressionType>" + compression + "</compressionType>\n";
    if (dnxhd) {
        out += std::string("       <dnxhdMbitsPerSecond>") + dnxRate + "</dnxhdMbitsPerSecond>\n";
        out += std::string("       <dnxhdComponentBits>") + dnxBits + "</dnxhdComponentBits>\n";
    }
    out += "   </format>\n";
    char tc[16] = "00:00:00:00";
    if (facts.startTimecode == -1 ||
        !FormatTimecodeText(tc, sizeof tc, static_cast<std::uint32_t>(facts.startTimecode) & 0x3F7F7F3Fu,
                            facts.frameRate))
        std::snprintf(tc, sizeof tc, "00:00:00:00");
    else if (drop)
        tc[8] = ';';
    out += std::string("   <timecode>") + tc + "</timecode>\n";
    out += "   <bitRateMode>CONSTANT BIT RATE</bitRateMode>\n";
    const std::string rate = RateClass(facts.frameRate);
    if (rate.empty())
        return false;
    out += "   <framesPerSecond>" + rate + "</framesPerSecond>\n";
    const bool interlaced = facts.fields != 1;
    const bool dvNtsc = facts.pixel == 128 || facts.pixel == 129 || facts.pixel == 133;
    const char* storedHeight = nullptr;
    if (y == 480 || y == 486)
        storedHeight = dvNtsc ? (interlaced ? "240" : "480") : (interlaced ? "243" : "486");
    else if (y == 576)
        storedHeight = interlaced ? "288" : "576";
    else if (y == 720)
        storedHeight = "720";
    else if (y == 1080)
        storedHeight = interlaced ? "540" : "1080";
    if (!storedHeight)
        return false;
    out += std::string("   <storedHeight>") + storedHeight + "</storedHeight>\n";
    const char* storedWidth = nullptr;
    if (x == 720)
        storedWidth = "720";
    else if (x == 1280)
        storedWidth = "1280";
    else if (x == 1440 || x == 1920)
        storedWidth = (facts.pixel == 105 || (facts.pixel >= 136 && facts.pixel <= 138)) ? "1440" : "1920";
    if (!storedWidth) {
        PropError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::BuildCompressedMediaProperties - unsupported mX");
        return false;
    }
    out += std::string("   <storedWidth>") + storedWidth + "</storedWidth>\n";
    out += "   <audioTracks>" + std::to_string(facts.channels) + "</audioTracks>\n";
    out += "   <audioBits>" + std::to_string(facts.bits) + "</audioBits>\n";
    out += "   <audioBitRate>48000</audioBitRate>\n";
    out += "   <audioCompressionType>Avid::WAVE::Uncompressed</audioCompressionType>\n";

    // The tag values of "extmeta".
    std::string tags[5];
    char extmeta[512];
    const bool haveExtmeta = OmekOptionTri("extmeta", extmeta, sizeof extmeta, facts.options.c_str());
    if (!haveExtmeta)
        PropError(OMEK_MXF_AMT_SOURCE
                  "OmekMxfAmt::BuildCompressedMediaProperties - OmekOption(\"extmeta\") failed!");
    for (int i = 0; i < 5; ++i) {
        const char* name = GetMetadataTagName(139 + i);
        if (!haveExtmeta || !TagValue(extmeta, name, tags[i])) {
            if (!haveExtmeta)
                tags[i].clear();
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_MXF_AMT_SOURCE
                               "OmekMxfAmt::BuildCompressedMediaProperties - OmekOption(\"%s\") failed!",
                               name);
        }
    }
    std::string tape = tags[0];
    if (tape.empty() && !facts.reelName.empty() && facts.reelName.find("UNNAMED") == std::string::npos)
        tape = facts.reelName;
    if (!tape.empty())
        out += "   <tapeName>" + XmlEscape(tape) + "</tapeName>\n";
    if (!tags[1].empty()) {
        out += "   <soundAttributes>\n";
        out += "       <soundRollName>" + XmlEscape(tags[1]) + "</soundRollName>\n";
        out += "   </soundAttributes>\n";
    }
    if (!tags[2].empty() || !tags[3].empty() || !tags[4].empty()) {
        out += "   <filmAttributes>\n";
        if (!tags[2].empty())
            out += "       <filmManufacturer>" + XmlEscape(tags[2]) + "</filmManufacturer>\n";
        if (!tags[3].empty())
            out += "       <filmModel>" + XmlEscape(tags[3]) + "</filmModel>\n";
        if (!tags[4].empty())
            out += "       <filmName>" + XmlEscape(tags[4]) + "</filmName>\n";
        out += "   </filmAttributes>\n";
    }
    out += "   <extendedAttributes />\n";
    if (facts.frameRate > 1 && facts.frameRate <= 72)
        out += "   <maxDuration>" +
               std::to_string(static_cast<long long>(facts.frameRate * 3600 * 24)) + "</maxDuration>";
    out += "</AmtMediaAttributes>\n";
    return true;
}

bool CreateMediaProperties(const OmekMxfAmtFacts& facts, std::string& source, std::string& destination)
{
    if (!BuildCompressedMediaProperties(facts, source)) {
        PropError(OMEK_MXF_AMT_SOURCE
                  "OmekMxfAmt::CreateMediaProperties - BuildCompressedMediaProperties( source_media_properties ) "
                  "failed");
        return false;
    }
    if (!BuildCompressedMediaProperties(facts, destination)) {
        PropError(OMEK_MXF_AMT_SOURCE
                  "OmekMxfAmt::CreateMediaProperties - BuildCompressedMediaProperties( destination_media_properties "
                  ") failed");
        return false;
    }
    return true;
}

bool DeterminePixelType(const std::string& text, int x, int fields, int storedWidth, int& pixel)
{
    pixel = 0;
    if (text.find("Avid::HD::DNxHD") != std::string::npos) {
        int r = 0, b = 0;
        if (!IntAfter(text, "<dnxhdMbitsPerSecond>", r)) {
            GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                              OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::DeterminePixelType - Could not get video bit rate from input!");
            r = 0;
        }
        if (!IntAfter(text, "<dnxhdComponentBits>", b)) {
            GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                              OMEK_MXF_AMT_SOURCE
                              "OmekMxfAmt::DeterminePixelType - Could not get video bit depth from input!");
            b = 0;
        }
        if (x != 1920)
            pixel = b == 10 ? 99 : r == 220 ? 100 : 101;
        else if (fields == 2)
            pixel = b == 10 ? 102 : r == 220 ? 104 : storedWidth == 1440 ? 105 : 103;
        else
            pixel = b == 10 ? 96 : r == 220 ? 98 : r == 145 ? 97 : r == 36 ? 106 : 0;
    } else {
        static const struct {
            const char* name;
            int pixel;
        } names[] = {
            {"Avid::DVCPRO::100", 127}, {"Avid::DVCPRO::50", 128}, {"Avid::DVCPRO::25", 129},
            {"Avid::AVCIntra100", 143}, {"Avid::AVCIntra50", 142}, {"XDCAM-HD 50", 126},
            {"XDCAM-HD 35", 138},       {"XDCAM-HD 25", 137},      {"XDCAM HD 25", 137},
            {"XDCAM-HD 17", 136},       {"XDCAM-EX 35", 166},      {"MPEG2::50", 122},
            {"MPEG2::40", 123},         {"MPEG2::30", 124},
        };
        for (const auto& n : names) {
            if (text.find(n.name) != std::string::npos) {
                pixel = n.pixel;
                break;
            }
        }
        // The writer names DV 25 "Avid::DV"; read it back as DV 25.
        if (pixel == 0 && text.find("<compressionType>Avid::DV<") != std::string::npos)
            pixel = 133;
    }
    if (pixel == 0) {
        PropError(OMEK_MXF_AMT_SOURCE "OmekMxfAmt::DeterminePixelType - mPixel == OmekTypeUnknown");
        return false;
    }
    return true;
}

}  // namespace OmekMxfAmtProperties
