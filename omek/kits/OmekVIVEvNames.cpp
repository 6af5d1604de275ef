// File names of P2 card companion files (last clip, icon, clip XML), of
// XDCAM metadata, the sound files readers look for beside OP-Atom video, and
// the finishing of a P2 card after the kit wrote it. The names of P2 video
// and sound, Avid OP-Atom and GFCam files are the media I/O core's
// (omek/io/OmekClipNames.h).
#include "omek/kits/OmekVIVEv.h"

#include "omek/kits/OmekKitsLog.h"
#include "platform/os/BufferedFile.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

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

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Replaces the last occurrence of what (case-insensitively) by with; false
// when there is none.
bool ReplaceLastNoCase(std::string& text, const std::string& what, const std::string& with)
{
    const std::size_t at = Lower(text).rfind(Lower(what));
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

// The patch of the identification items: company, product "P2", version
// "2.7", each UTF-16 big-endian.
void BuildIdentificationPatch(unsigned char patch[84])
{
    std::memset(patch, 0, 84);
    auto item = [&](int at, unsigned tag, unsigned length, const char* text) {
        patch[at] = static_cast<unsigned char>(tag >> 8);
        patch[at + 1] = static_cast<unsigned char>(tag);
        patch[at + 2] = static_cast<unsigned char>(length >> 8);
        patch[at + 3] = static_cast<unsigned char>(length);
        for (unsigned i = 0; text[i] && 2 * i + 1 < length; ++i)
            patch[at + 4 + 2 * i + 1] = static_cast<unsigned char>(text[i]);
    };
    item(0, 0x3C01, 32, "Qem Video Systems");
    item(36, 0x3C02, 32, "P2");
    item(72, 0x3C04, 8, "2.7");
}

}  // namespace

std::string ParentFolderOfPath(const std::string& path)
{
    if (path.empty())
        return path;
    std::string p = Normalise(path);
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return p + "/";
    return p.substr(0, slash + 1);
}

std::string DirectoryOfPath(const std::string& path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        return path;
    return ParentFolderOfPath(path);
}

bool OmekVIVEv::CreateP2LastClipFileName(std::string& name, const std::string& videoPath, bool check)
{
    std::size_t at = videoPath.rfind("/CONTENTS/VIDEO/");
    if (at == std::string::npos)
        at = videoPath.rfind("\\CONTENTS\\VIDEO\\");
    if (at == std::string::npos) {
        NAMES_ERROR("OmekVIVEv::CreateP2LastClipFileName - rFileName.rfind(\"/CONTENTS/VIDEO/\") failed.");
        return false;
    }
    name = videoPath.substr(0, at) + "/LASTCLIP.TXT";
    return NameExists(name, check);
}

bool OmekVIVEv::CreateP2IconFileName(std::string& name, const std::string& videoPath, bool check)
{
    name = videoPath;
    ReplaceLastNoCase(name, ".mxf", ".BMP");
    ReplaceLastNoCase(name, "/VIDEO/", "/ICON/");
    return NameExists(name, check);
}

bool OmekVIVEv::CreateP2XMLFileName(std::string& name, const std::string& videoPath, bool check)
{
    name = videoPath;
    ReplaceLastNoCase(name, ".mxf", ".XML");
    ReplaceLastNoCase(name, "/VIDEO/", "/CLIP/");
    return NameExists(name, check);
}

bool OmekVIVEv::CreateXDCamMetadataFileName(std::string& name, const std::string& videoPath, bool check)
{
    name = videoPath;
    ReplaceLastNoCase(name, ".mxf", "M01.XML");
    return NameExists(name, check);
}

bool OmekVIVEv::CreateAdditionalFileName(std::string& path, int index)
{
    const std::string original = path;
    auto hit = [&](const std::string& name) {
        if (!vastrelon::FileOperations::FileExists(name))
            return false;
        path = name;
        return true;
    };
    auto number = [&](const std::string& group4) {
        char text[16];
        std::snprintf(text, sizeof text, group4[0] == '0' ? "%02d" : "%d", index + 1);
        return std::string(text);
    };
    try {
        std::string avid = original;
        if (CreateAvidOpAtomAudioFileName(avid, index, true)) {
            path = avid;
            return true;
        }
        std::smatch m;
        static const std::regex first(R"(^(.+)\/([\w\d]+\.{0,1})(V(1|01))([\w\d]+\.(mxf|MXF))$)");
        if (std::regex_match(original, m, first) &&
            hit(m[1].str() + "/" + m[2].str() + "A" + number(m[4].str()) + m[5].str()))
            return true;
        static const std::regex hex(R"(^(.+)\/([\w\d]+\.{0,1})(V(1|01))([a-fA-F\d]+)\.(mxf|MXF)$)");
        if (std::regex_match(original, m, hex)) {
            const std::string digits = m[5].str();
            const unsigned long long value = std::stoull(digits, nullptr, 16) + unsigned(index + 1);
            const bool lower = std::any_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= 'a' && c <= 'f'; });
            char text[32];
            std::snprintf(text, sizeof text, lower ? "%llx" : "%llX", value);
            if (hit(m[1].str() + "/" + m[2].str() + "A" + number(m[4].str()) + text + "." + m[6].str()))
                return true;
        }
        const std::size_t dot = original.find_last_of('.');
        if (dot != std::string::npos) {
            char text[16];
            std::snprintf(text, sizeof text, "%02d", index);
            std::string numbered = original;
            numbered.insert(dot, text);
            if (hit(numbered))
                return true;
        }
        static const std::regex last(R"(^(.+)\/(.+)(V(1|01))(.+\.(mxf|MXF))$)");
        if (std::regex_match(original, m, last) &&
            hit(m[1].str() + "/" + m[2].str() + "A" + number(m[4].str()) + m[5].str()))
            return true;
    } catch (const std::exception& e) {
        GlobalOmekLog.Log(OmekLogTrace, __LINE__,
                          (std::string(OMEK_VIVEV_SOURCE "OmekVIVEv::CreateAdditionalFileName() - ") + e.what()).c_str());
    }
    path = original;
    return false;
}

bool OmekVIVEv::CreateP2LastClipFile()
{
    const std::string folder = DirectoryOfPath(Normalise(mP2VideoPath));
    std::vector<std::string> files;
    if (!vastrelon::FileOperations::ReadFiles(folder, files, false, false, true, nullptr)) {
        NAMES_ERROR("OmekVIVEv::CreateP2LastClipFile - vastrelon::FileOperations::ReadFiles() failed.");
        return false;
    }
    std::size_t n = files.size();
    if (n == 0) {
        NAMES_ERROR("OmekVIVEv::CreateP2LastClipFile - file_count <= 0.");
        n = 1;
    }
    const std::string text = mP2BaseName + "\n1.0\n" + std::to_string(n + 1) + "\n";
    std::string name;
    if (!CreateP2LastClipFileName(name, Normalise(mP2VideoPath), false)) {
        NAMES_ERROR("OmekVIVEv::CreateP2LastClipFile - CreateP2LastClipFileName() failed!");
        return false;
    }
    qemos::BufferedFile file;  // through the media I/O layer
    if (file.Open(name, qemos::BufferedFile::Create) != 0) {
        NAMES_ERROR("OmekVIVEv::CreateP2LastClipFile - file.open() failed!");
        return false;
    }
    if (file.WriteAt(0, text.data(), text.size()) != 0 || file.Close() != 0) {
        NAMES_ERROR("OmekVIVEv::CreateP2LastClipFile - file.writeRaw() failed!");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s", file.Failure().c_str());
        return false;
    }
    return true;
}

bool OmekVIVEv::PatchP2MxfFiles()
{
    std::vector<std::string> list = {mP2VideoPath};
    for (int i = 0; i < mAudio.mChannels; ++i) {
        std::string audio = mP2VideoPath;
        if (!CreateP2AudioFileName(audio, i)) {
            NAMES_ERROR("OmekVIVEv::PatchP2MxfFiles - CreateP2AudioFileName() failed.");
            return false;
        }
        list.push_back(audio);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!PatchP2MxfFileForAvidCompatible(list[i], i == 0)) {
            NAMES_ERROR("OmekVIVEv::PatchP2MxfFiles - PatchP2MxfFileForAvidCompatible() failed.");
            return false;
        }
    }
    return true;
}

bool OmekVIVEv::PatchP2MxfFileForAvidCompatible(const std::string& path, bool isVideo)
{
    // The header is patched in place through the media I/O layer.
    qemos::BufferedFile file;
    if (file.Open(path, qemos::BufferedFile::ReadWrite) != 0) {
        NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - file.open() failed.");
        return false;
    }
    std::int64_t offset = 1658;
    if (mPixel == 168)
        offset = 2522;
    else if (isVideo && (mPixel == 142 || mPixel == 143))
        offset = 2036;
    unsigned char found[84] = {};
    std::size_t got = 0;
    if (file.ReadAt(offset, found, sizeof found, &got) != 0 || got != sizeof found) {
        NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - file.readRaw( mScratch.GetBuffer(), patch_size ) "
                    "!= patch_size");
        return false;
    }
    if (found[0] != 0x3C || found[1] != 0x01 || found[36] != 0x3C || found[37] != 0x02 || found[72] != 0x3C ||
        found[73] != 0x04) {
        NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - ERROR - Could not find matched properties in MXF "
                    "Header.");
        return false;
    }
    unsigned char patch[84];
    BuildIdentificationPatch(patch);
    bool written = false;
    for (int attempt = 0; attempt < 2 && !written; ++attempt) {
        if (attempt) {
            // Once more on the file opened anew: a refused write stays the
            // failure of the descriptor that met it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            file.Close();
            if (file.Open(path, qemos::BufferedFile::ReadWrite) != 0)
                break;
        }
        written = file.WriteAt(offset, patch, sizeof patch) == 0;
    }
    if (!written) {
        NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - ERROR - file.writeRaw() failed.");
        return false;
    }
    if (isVideo && mPixel == 168) {
        std::vector<unsigned char> block(8192);
        if (file.ReadAt(4096, block.data(), block.size(), &got) != 0 || got != block.size()) {
            NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - file.readRaw( mScratch.GetBuffer(), patch_size "
                        ") != read_size");
            return false;
        }
        static const unsigned char a[15] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                            0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31};
        static const unsigned char b[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                            0x04, 0x01, 0x02, 0x02, 0x01, 0x30, 0x00, 0x00};
        static const unsigned char label[15] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D,
                                                0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x32};
        for (std::size_t p = 0; p < 8176; ++p) {
            if (std::memcmp(&block[p], a, sizeof a) == 0 || std::memcmp(&block[p], b, sizeof b) == 0) {
                if (file.WriteAt(static_cast<std::int64_t>(4096 + p), label, sizeof label) != 0) {
                    NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - ERROR - file.writeRaw() failed.");
                    return false;
                }
                break;
            }
        }
    }
    if (file.Close() != 0) {
        NAMES_ERROR("OmekVIVEv::PatchP2MxfFileForAvidCompatible - ERROR - file.close() failed.");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s", file.Failure().c_str());
        return false;
    }
    return true;
}
