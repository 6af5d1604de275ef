// File names of P2 cards, Avid OP-Atom and GFCam clips: the card's video
// file and its sound files, the sound files of OP-Atom video. The toolkit
// modules write and find clips by them, and the channel's clip values name
// their files with them.
#include "omek/io/OmekClipNames.h"

#include "omek/io/OmekIoLog.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <regex>

#define NAMES_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VIVEV_SOURCE text)
#define NAMES_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_VIVEV_SOURCE text)

namespace {

std::string Normalise(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool NameExists(const std::string& name, bool check)
{
    return !check || vastrelon::FileOperations::FileExists(name);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Sixteen random bytes of a new clip id. The system's entropy source seeds
// one generator per thread once: opening it for every name cost a running
// order of thousands of clips most of its build.
void NewClipId(unsigned char bytes[16])
{
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    for (int half = 0; half < 2; ++half) {
        std::uint64_t value = generator();
        for (int i = 0; i < 8; ++i, value >>= 8)
            bytes[half * 8 + i] = static_cast<unsigned char>(value & 0xFF);
    }
}

}  // namespace

bool OmekClipNames::GetP2BaseName(std::string& base, const unsigned char uuid[16])
{
    unsigned v = 0;
    for (int k = 0; k < 8; ++k)
        v ^= unsigned(uuid[2 * k]) | (unsigned(uuid[2 * k + 1]) << 8);
    const unsigned r = v % 1291;
    auto digit = [](unsigned d) { return static_cast<char>(d <= 9 ? '0' + d : 'A' + (d - 10)); };
    base = "0001";
    base += digit(r / 36);
    base += digit(r % 36);
    return true;
}

bool OmekClipNames::CreateP2VideoFileName(std::string& path, std::string& cardName, std::string& uuid, bool generate)
{
    const std::string normal = Normalise(path);
    const std::size_t slash = normal.rfind('/');
    const std::string file = slash == std::string::npos ? normal : normal.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : normal.substr(0, slash + 1);
    const std::size_t dot = file.find_last_of('.');
    if (dot == std::string::npos) {
        NAMES_ERROR("OmekVIVEv::CreateP2VideoFileName - CreateP2VideoFileName - file_name.find_last_of(\".\") failed.");
        return false;
    }
    const std::string stem = file.substr(0, dot);
    std::size_t contents = folder.find("/CONTENTS/VIDEO/");
    if (contents == std::string::npos)
        contents = folder.find("/contents/video");
    const bool onCard = contents != std::string::npos && stem.size() == 6;
    if (onCard) {
        const std::size_t before = contents == 0 ? std::string::npos : folder.rfind('/', contents - 1);
        if (before == std::string::npos) {
            NAMES_ERROR("OmekVIVEv::CreateP2VideoFileName - file_path.rfind( \"/\", pos1 - 1) failed.");
            return false;
        }
        cardName = folder.substr(before + 1, contents - before - 1);
        if (!generate) {
            path = normal;
            return true;
        }
    } else {
        cardName = stem;
    }
    if (uuid.empty()) {
        unsigned char bytes[16];
        NewClipId(bytes);
        bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
        char text[33] = {};
        for (int i = 0; i < 16; ++i)
            std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
        uuid = text;
    }
    unsigned char bytes[16] = {};
    int filled = 0, high = -1;
    for (char c : uuid) {
        const int v = HexDigit(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            if (filled < 16)
                bytes[filled] = static_cast<unsigned char>(high * 16 + v);
            ++filled;
            high = -1;
        }
    }
    if (filled < 16) {
        NAMES_ERROR("OmekVIVEv::CreateP2VideoFileName - Could not get uuid from string.");
        return false;
    }
    std::string base;
    GetP2BaseName(base, bytes);
    if (!onCard)
        folder += stem + "/CONTENTS/VIDEO/";
    path = folder + base + ".MXF";
    return true;
}

bool OmekClipNames::CreateP2AudioFileName(std::string& path, int channel)
{
    std::string name = path;
    const std::size_t video = name.rfind("VIDEO");
    if (video == std::string::npos) {
        NAMES_TRACE("OmekVIVEv::CreateP2AudioFileName - Could not find 'VIDEO' in file path.");
        return false;
    }
    name.replace(video, 5, "AUDIO");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < video) {
        NAMES_ERROR("OmekVIVEv::CreateP2AudioFileName - name.find_last_of(\".\") failed");
        return false;
    }
    name.insert(dot, (channel < 10 ? "0" : "") + std::to_string(channel));
    path = name;
    return true;
}

bool OmekClipNames::CreateAvidOpAtomAudioFileName(std::string& path, int index, bool check)
{
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) {
        NAMES_ERROR("OmekVIVEv::CreateAvidOpAtomAudioFileName - name.find_last_of(\".\") failed");
        return false;
    }
    std::string name = path;
    name.insert(dot, "A" + std::to_string(index + 1));
    if (!NameExists(name, check))
        return false;
    path = name;
    return true;
}

bool OmekClipNames::CreateAdditionalFileName(std::string& name, const std::string& expression, bool ignoreCase,
                                             const std::vector<std::string>& templates, const std::string& source,
                                             bool check)
{
    try {
        const std::regex pattern(expression, ignoreCase ? std::regex::ECMAScript | std::regex::icase
                                                        : std::regex::ECMAScript);
        std::smatch m;
        if (!std::regex_match(source, m, pattern))
            return false;
        if (m.size() - 1 != templates.size())
            return false;
        std::string format;
        for (std::size_t k = 0; k < templates.size(); ++k) {
            const std::string group = m[k + 1].str();
            const bool lower = !group.empty() && std::all_of(group.begin(), group.end(), [](char c) {
                return std::islower(static_cast<unsigned char>(c));
            });
            std::string t = templates[k];
            for (char& c : t)
                c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c))
                                            : std::toupper(static_cast<unsigned char>(c)));
            format += t;
        }
        std::string result;
        for (std::size_t i = 0; i < format.size(); ++i) {
            if (format[i] == '%') {
                const std::size_t end = format.find('%', i + 1);
                if (end != std::string::npos && end > i + 1 &&
                    std::all_of(format.begin() + long(i) + 1, format.begin() + long(end),
                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                    const std::size_t group = std::stoul(format.substr(i + 1, end - i - 1));
                    if (group >= m.size()) {
                        NAMES_ERROR("OmekVIVEv::CreateAdditionalFileName - Too many expected args in rDestTemplateList.");
                        return false;
                    }
                    result += m[group].str();
                    i = end;
                    continue;
                }
            }
            result += format[i];
        }
        name = result;
        return NameExists(name, check);
    } catch (const std::exception& e) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          (std::string(OMEK_VIVEV_SOURCE "OmekVIVEv::CreateAdditionalFileName() - ") + e.what()).c_str());
        return false;
    }
}

bool OmekClipNames::IsGFCamFileName(const std::string& path)
{
    try {
        static const std::regex pattern(R"(.+/BIN\d{3,3}/(VIDEO|AUDIO)/\d{4,4}(V|[A-D])\d{3,3}\.MXF$)",
                                        std::regex::ECMAScript | std::regex::icase);
        return std::regex_match(Normalise(path), pattern);
    } catch (const std::exception& e) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          (std::string(OMEK_VIVEV_SOURCE "OmekVIVEv::CreateAdditionalFileName() - ") + e.what()).c_str());
        return false;
    }
}

bool OmekClipNames::CreateGFCamAudioFileName(std::string& path, int index)
{
    if (index < 0 || index > 3) {
        NAMES_ERROR("OmekVIVEv::CreateGFCamAudioFileName - invalid audio file index");
        return false;
    }
    const std::string letter(1, static_cast<char>('A' + index));
    std::string name;
    if (!CreateAdditionalFileName(name, R"((.+)/(VIDEO)/(\d{4,4})(V)(\d{3,3})\.(MXF))", true,
                                  {"%1%/", "AUDIO/", "%3%", letter, "%5%", ".MXF"}, path, false))
        return false;
    path = name;
    return true;
}

bool OmekClipNames::CreateOpAtomAudioFileName(std::string& path, int index)
{
    if (IsGFCamFileName(path)) {
        if (!CreateGFCamAudioFileName(path, index)) {
            NAMES_ERROR("OmekVIVEv::CreateOpAtomAudioFileName - OmekVIVEv::CreateGFCamAudioFileName() failed!");
            return false;
        }
        return true;
    }
    if (!CreateAvidOpAtomAudioFileName(path, index, false)) {
        NAMES_ERROR("OmekVIVEv::CreateOpAtomAudioFileName - OmekVIVEv::CreateAvidOpAtomAudioFileName() failed!");
        return false;
    }
    return true;
}
