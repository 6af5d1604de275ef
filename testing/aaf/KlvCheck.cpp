#include "testing/aaf/KlvCheck.h"
#include "testing/common/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace aaftest {

namespace {

std::uint64_t BE(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The strong references of the AAF object model: single (16 bytes)
// and arrays or sets (count, size 16, UIDs).
const std::uint16_t kStrongRefs[] = {
    0x3B03,  // Header ContentStorage
    0x3B06,  // Header IdentificationList
    0x1901,  // ContentStorage Mobs
    0x4403,  // Mob Slots
    0x4406,  // Mob UserComments
    0x4701,  // SourceMob EssenceDescription
    0x4803,  // MobSlot Segment
    0x1001,  // Sequence Components
    0x2F01,  // EssenceDescriptor Locators
    0x0B02,  // OperationGroup InputSegments
    0x0B05,  // OperationGroup Rendering
    0x0C01,  // NestedScope Slots
    0x1801,  // Transition OperationGroup
};

}  // namespace

std::string CommandOutput(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

bool ReadSets(const std::string& bytes, std::vector<KlvSet>* sets, std::string* error)
{
    KlvFile file;
    const bool ok = ReadFile(bytes, &file, error);
    *sets = std::move(file.sets);
    return ok;
}

namespace {

std::string HexOf(const unsigned char* p, std::size_t n)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

}  // namespace

bool ReadFile(const std::string& bytes, KlvFile* file, std::string* error)
{
    *file = KlvFile();
    std::vector<KlvSet>* sets = &file->sets;
    static const unsigned char partition[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                0x0D, 0x01, 0x02, 0x01, 0x01};
    static const unsigned char setHead[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                              0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
    static const unsigned char primer[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
    sets->clear();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 17) {
            *error = "an item is cut short at " + std::to_string(pos);
            return false;
        }
        const unsigned char* key = b + pos;
        std::size_t at = pos + 16;
        std::uint64_t length = b[at];
        if (length & 0x80) {
            const int n = static_cast<int>(length & 0x7F);
            if (n < 1 || n > 8 || at + 1 + n > bytes.size()) {
                *error = "a bad BER length at " + std::to_string(at);
                return false;
            }
            length = BE(b + at + 1, n);
            at += 1 + n;
        } else {
            at += 1;
        }
        if (length > bytes.size() - at) {
            *error = "an item runs past the end at " + std::to_string(pos);
            return false;
        }
        if (first && std::memcmp(key, partition, 13) != 0) {
            *error = "the file does not start with a partition pack";
            return false;
        }
        first = false;
        file->keys.push_back(HexOf(key, 16));
        if (std::memcmp(key, primer, 16) == 0) {
            // Primer pack (SMPTE 377M): count, item size 18, then local tag
            // and item label pairs.
            if (length < 8 || BE(b + at + 4, 4) != 18 || 8 + 18 * BE(b + at, 4) != length) {
                *error = "a primer pack whose batch does not fit it";
                return false;
            }
            for (std::uint64_t i = 0; i < BE(b + at, 4); ++i) {
                const unsigned char* e = b + at + 8 + 18 * i;
                file->primer[static_cast<std::uint16_t>(BE(e, 2))] = HexOf(e + 2, 16);
            }
        } else if (key[4] == 0x02 && key[5] == 0x53) {
            if (std::memcmp(key, setHead, 14) != 0 || key[15] != 0x00) {
                *error = "a local set key off the standard layout at " + std::to_string(pos);
                return false;
            }
            KlvSet s;
            s.cls = key[14];
            std::size_t q = at;
            while (q < at + length) {
                if (at + length - q < 4) {
                    *error = "a set ends inside a property header";
                    return false;
                }
                const std::uint16_t tag = static_cast<std::uint16_t>(BE(b + q, 2));
                const std::size_t len = static_cast<std::size_t>(BE(b + q + 2, 2));
                q += 4;
                if (len > at + length - q) {
                    *error = "a property runs past its set";
                    return false;
                }
                s.props[tag].assign(b + q, b + q + len);
                q += len;
            }
            auto uid = s.props.find(0x3C0A);
            if (uid == s.props.end() || uid->second.size() != 16) {
                *error = "a set without instance UID";
                return false;
            }
            s.uid = uid->second;
            sets->push_back(std::move(s));
        }
        pos = at + static_cast<std::size_t>(length);
    }
    return true;
}

std::vector<std::string> DanglingReferences(const std::vector<KlvSet>& sets)
{
    std::set<std::vector<std::uint8_t>> uids;
    for (const KlvSet& s : sets)
        uids.insert(s.uid);
    std::vector<std::string> out;
    char text[64];
    for (const KlvSet& s : sets) {
        for (std::uint16_t tag : kStrongRefs) {
            auto p = s.props.find(tag);
            if (p == s.props.end())
                continue;
            const std::vector<std::uint8_t>& v = p->second;
            std::vector<std::vector<std::uint8_t>> targets;
            if (v.size() == 16) {
                targets.push_back(v);
            } else if (v.size() >= 8 && BE(v.data() + 4, 4) == 16 && (v.size() - 8) == 16 * BE(v.data(), 4)) {
                for (std::size_t i = 8; i < v.size(); i += 16)
                    targets.emplace_back(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(i + 16));
            } else {
                std::snprintf(text, sizeof text, "class %02x tag %04x malformed", s.cls, tag);
                out.push_back(text);
                continue;
            }
            for (const auto& t : targets) {
                if (!uids.count(t)) {
                    std::snprintf(text, sizeof text, "class %02x tag %04x", s.cls, tag);
                    out.push_back(text);
                }
            }
        }
    }
    return out;
}

std::vector<std::string> FfprobeDarkKeys(const std::string& path)
{
    std::vector<std::string> out;
    std::istringstream lines(CommandOutput("ffprobe -hide_banner -v trace '" + path + "' 2>&1"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("Dark key ");
        if (at != std::string::npos)
            out.push_back(line.substr(at + 9));
    }
    return out;
}

std::vector<std::string> MediainfoItems(const std::string& path)
{
    // Top-level items of the detailed trace: an offset, one space and a
    // name (nested lines are indented further).
    std::vector<std::string> out;
    std::istringstream lines(CommandOutput("mediainfo --Details=1 '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space == 0 || space + 1 >= line.size() || line[space + 1] == ' ' ||
            line.find_first_not_of("0123456789ABCDEF") != space)
            continue;
        out.push_back(line.substr(space + 1));
    }
    return out;
}

}  // namespace aaftest
