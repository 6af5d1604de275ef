// The operational pattern and essence container labels of an MXF file,
// read once from the bytes after the KLV, partition pack and primer layouts
// and once through our MXF reader, and as ffprobe and mediainfo take them.
#include "testing/mxf/MxfLabels.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Partition.h"
#include "platform/mxflib/ULMap.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qemtest {

namespace {

std::uint64_t BigEndian(const std::string& bytes, std::size_t at, std::size_t size)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i)
        v = (v << 8) | std::uint8_t(bytes[at + i]);
    return v;
}

// The partition packs of an MXF file and its Prefaces, read after the KLV
// and partition pack layouts and the Preface's definition in SMPTE ST 377-1:
// a local set (2-byte tags, 2-byte lengths) whose Operational Pattern has
// the static local tag 3B09 and whose Essence Containers (a batch of
// labels) have 3B0A, each listed in the primer pack with its registered
// item label.
struct MxfLabels {
    struct Pack {
        std::string op;
        std::vector<std::string> containers;
    };
    struct Preface {
        std::string op;                        // the value of 3B09, empty when absent
        bool hasContainers = false;            // 3B0A present
        std::vector<std::string> containers;   // the labels of 3B0A
        std::map<std::uint16_t, std::string> primer;  // the primer in force
        std::vector<std::uint16_t> tags;       // every local tag of the set
    };
    std::vector<Pack> packs;
    std::vector<Preface> prefaces;              // in file order (header, then others)
    std::vector<std::size_t> platformSizes;     // every Identification's Platform
};

// Walks the KLV triplets of d in turn (a 16-byte key, a BER length, the
// value) and hands each key, value and offset to visit; false when a
// length runs past the end of d, where the walk stops.
bool ForEachKlv(const std::string& d,
                const std::function<void(const std::string& key, const std::string& value, std::size_t at)>& visit)
{
    std::size_t p = 0;
    while (p + 17 <= d.size()) {
        std::size_t q = p + 16;
        std::uint64_t length = std::uint8_t(d[q]);
        if (length & 0x80) {
            const std::size_t n = length & 0x7F;
            length = BigEndian(d, q + 1, n);
            q += n;
        }
        ++q;
        if (q > d.size() || length > d.size() - q)
            return false;
        visit(d.substr(p, 16), d.substr(q, std::size_t(length)), p);
        p = q + std::size_t(length);
    }
    return true;
}

std::vector<std::string> LabelBatch(const std::string& v, std::size_t at)
{
    std::vector<std::string> out;
    const std::uint64_t n = BigEndian(v, at, 4), size = BigEndian(v, at + 4, 4);
    for (std::uint64_t i = 0; size == 16 && i < n && at + 8 + 16 * (i + 1) <= v.size(); ++i)
        out.push_back(v.substr(at + 8 + 16 * i, 16));
    return out;
}

MxfLabels ReadLabels(const std::string& d)
{
    static const std::string kPack("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13);
    static const std::string kPrimer("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x05\x01", 15);
    static const std::string kSet("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x01\x01\x01\x01", 14);
    static const std::string kPlatformItem("\x06\x0E\x2B\x34\x01\x01\x01\x02\x05\x20\x07\x01\x06\x01\x00\x00", 16);
    MxfLabels out;
    std::map<std::uint16_t, std::string> tags;
    ForEachKlv(d, [&](const std::string& key, const std::string& v, std::size_t) {
        if (key.compare(0, 15, kPrimer) == 0) {
            tags.clear();
            const std::uint64_t n = BigEndian(v, 0, 4);
            for (std::uint64_t i = 0; i < n && 8 + 18 * (i + 1) <= v.size(); ++i)
                tags[std::uint16_t(BigEndian(v, 8 + 18 * i, 2))] = v.substr(8 + 18 * i + 2, 16);
        } else if (key.compare(0, 13, kPack) == 0 && (key[13] == 2 || key[13] == 3 || key[13] == 4) &&
                   v.size() >= 88) {
            out.packs.push_back({v.substr(64, 16), LabelBatch(v, 80)});
        } else if (key.compare(0, 14, kSet) == 0 && key.substr(14, 2) == std::string("\x2F\x00", 2)) {
            MxfLabels::Preface preface;
            preface.primer = tags;
            for (std::size_t r = 0; r + 4 <= v.size();) {
                const std::uint16_t tag = std::uint16_t(BigEndian(v, r, 2));
                const std::size_t size = std::size_t(BigEndian(v, r + 2, 2));
                const std::string value = v.substr(r + 4, size);
                preface.tags.push_back(tag);
                if (tag == 0x3B09)
                    preface.op = value;
                if (tag == 0x3B0A) {
                    preface.hasContainers = true;
                    preface.containers = LabelBatch(value, 0);
                }
                r += 4 + size;
            }
            out.prefaces.push_back(preface);
        } else if (key.compare(0, 14, kSet) == 0 && key.substr(14, 2) == std::string("\x30\x00", 2)) {
            for (std::size_t r = 0; r + 4 <= v.size();) {
                const std::uint16_t tag = std::uint16_t(BigEndian(v, r, 2));
                const std::size_t size = std::size_t(BigEndian(v, r + 2, 2));
                const std::string item = tags.count(tag) ? tags[tag] : std::string();
                // Item labels compare without their version byte (octet 8).
                if (item.size() == 16 && item.compare(0, 7, kPlatformItem, 0, 7) == 0 &&
                    item.compare(8, 8, kPlatformItem, 8, 8) == 0)
                    out.platformSizes.push_back(size);
                r += 4 + size;
            }
        }
    });
    return out;
}

std::string Hex(const std::string& bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[std::uint8_t(c) >> 4];
        out += kDigits[std::uint8_t(c) & 15];
    }
    return out;
}

}  // namespace

// The labels of one file: an OP1a or OP-Atom pattern in every partition
// pack and the Preface, the same essence containers in each, no empty
// Platform item, and ffprobe and mediainfo taking the file for its pattern.
void ExpectMxfLabels(const std::string& path, bool atom, const char* profile)
{
    SCOPED_TRACE(path);
    const MxfLabels labels = ReadLabels(qemtest::ReadFile(path));
    ASSERT_GE(labels.packs.size(), 2u);
    for (const auto& pack : labels.packs) {
        EXPECT_EQ(Hex(pack.op.substr(0, 12)), atom ? "060e2b34040101020d010201" : "060e2b34040101010d010201");
        EXPECT_EQ(std::uint8_t(pack.op[12]), atom ? 0x10 : 0x01) << Hex(pack.op);
        EXPECT_FALSE(pack.containers.empty());
    }
    // Every Preface (the header's and any repeated one) carries the
    // pattern and the containers of the header partition pack under their
    // static tags, each listed in the primer with its registered label, and
    // every local tag of the set is in the primer.
    ASSERT_FALSE(labels.prefaces.empty());
    for (const auto& preface : labels.prefaces) {
        EXPECT_EQ(Hex(preface.op), Hex(labels.packs.front().op));
        EXPECT_TRUE(preface.hasContainers);
        EXPECT_EQ(preface.containers, labels.packs.front().containers);
        const auto item = [&preface](std::uint16_t tag) {
            const auto it = preface.primer.find(tag);
            return it == preface.primer.end() ? std::string() : Hex(it->second);
        };
        EXPECT_EQ(item(0x3B09), "060e2b34010101050102020300000000");
        EXPECT_EQ(item(0x3B0A), "060e2b34010101050102021002010000");
        for (std::uint16_t tag : preface.tags)
            EXPECT_TRUE(preface.primer.count(tag)) << std::hex << tag;
    }
    const MxfLabels::Preface& first = labels.prefaces.front();
    for (std::size_t size : labels.platformSizes)
        EXPECT_GT(size, 0u);

    // Our MXF reader sees the same labels in every pack the random index
    // names and in the Preface of the closed header.
    auto bytes = [](const mxflib::MDObjectPtr& item) {
        return item ? std::string(reinterpret_cast<const char*>(item->GetData().Data), item->GetData().Size)
                    : std::string();
    };
    auto batch = [&bytes](const mxflib::MDObjectPtr& list) {
        std::vector<std::string> out;
        if (list)
            for (const auto& e : *list)
                out.push_back(bytes(e.second));
        return out;
    };
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());  // the packs and sets our reader knows
    auto file = std::make_shared<mxflib::MXFFile>();
    ASSERT_TRUE(file->Open(path, true));
    // The random index pack is optional; where there is one, every pack it
    // names carries the labels.
    if (file->ReadRIP()) {
        EXPECT_EQ(file->FileRIP.size(), labels.packs.size());
        for (const auto& entry : file->FileRIP) {
            ASSERT_TRUE(file->Seek(entry.first));
            mxflib::PartitionPtr pack = file->ReadPartition();
            ASSERT_TRUE(pack && pack->Object) << "the partition at " << entry.first;
            EXPECT_EQ(Hex(bytes(pack->Object->Child(mxflib::OperationalPattern_UL))), Hex(first.op));
            EXPECT_EQ(batch(pack->Object->Child(mxflib::EssenceContainers_UL)), first.containers);
        }
    }
    mxflib::PartitionPtr header = file->ReadMasterPartition();
    ASSERT_TRUE(header && header->ReadMetadata() > 0);
    mxflib::MetadataPtr preface = header->ParseMetadata();
    ASSERT_TRUE(preface && preface->Object);
    EXPECT_EQ(Hex(bytes(preface->Object->Child(mxflib::OperationalPattern_UL))), Hex(first.op));
    EXPECT_EQ(batch(preface->Object->Child(mxflib::EssenceContainers_UL)), first.containers);
    file->Close();

    const std::string log = qemtest::CommandOutput("ffprobe -v verbose '" + path + "' 2>&1");
    EXPECT_EQ(log.find("unknown operational pattern"), std::string::npos) << log;
    const std::string info = qemtest::CommandOutput("mediainfo --Inform='General;%Format_Profile%' '" + path + "' 2>&1");
    if (*profile && info.find("not found") == std::string::npos) {
        EXPECT_NE(info.find(profile), std::string::npos) << info;
    }
}

namespace {

// Static local tags of ST 377-1 and the item labels they stand for, as
// 32 hex digits with the version byte (the 8th) as "..".
const std::map<std::uint16_t, std::string>& StaticTagLabels()
{
    static const std::map<std::uint16_t, std::string> labels = {
        {0x3C0A, "060e2b34010101..0101150200000000"}, {0x3B02, "060e2b34010101..0702011002040000"},
        {0x3B03, "060e2b34010101..0601010402010000"}, {0x3B05, "060e2b34010101..0301020105000000"},
        {0x3B06, "060e2b34010101..0601010406040000"}, {0x3B09, "060e2b34010101..0102020300000000"},
        {0x3B0A, "060e2b34010101..0102021002010000"}, {0x3B0B, "060e2b34010101..0102021002020000"},
        {0x3C01, "060e2b34010101..0520070102010000"}, {0x3C02, "060e2b34010101..0520070103010000"},
        {0x3C04, "060e2b34010101..0520070105010000"}, {0x3C05, "060e2b34010101..0520070107000000"},
        {0x3C06, "060e2b34010101..0702011002030000"}, {0x3C09, "060e2b34010101..0520070101000000"},
        {0x1901, "060e2b34010101..0601010405010000"}, {0x1902, "060e2b34010101..0601010405020000"},
        {0x2701, "060e2b34010101..0601010601000000"}, {0x3F06, "060e2b34010101..0103040500000000"},
        {0x3F07, "060e2b34010101..0103040400000000"}, {0x4401, "060e2b34010101..0101151000000000"},
        {0x4403, "060e2b34010101..0601010406050000"}, {0x4404, "060e2b34010101..0702011002050000"},
        {0x4405, "060e2b34010101..0702011001030000"}, {0x4701, "060e2b34010101..0601010402030000"},
        {0x4801, "060e2b34010101..0107010100000000"}, {0x4803, "060e2b34010101..0601010402040000"},
        {0x4804, "060e2b34010101..0104010300000000"}, {0x4B01, "060e2b34010101..0530040500000000"},
        {0x4B02, "060e2b34010101..0702010301030000"}, {0x0201, "060e2b34010101..0407010000000000"},
        {0x0202, "060e2b34010101..0702020101030000"}, {0x1001, "060e2b34010101..0601010406090000"},
        {0x1101, "060e2b34010101..0601010301000000"}, {0x1102, "060e2b34010101..0601010302000000"},
        {0x1201, "060e2b34010101..0702010301040000"}, {0x1501, "060e2b34010101..0702010301050000"},
        {0x1502, "060e2b34010101..0404010102060000"}, {0x1503, "060e2b34010101..0404010105000000"},
        {0x3001, "060e2b34010101..0406010100000000"}, {0x3002, "060e2b34010101..0406010200000000"},
        {0x3004, "060e2b34010101..0601010401020000"}, {0x3006, "060e2b34010101..0601010305000000"},
        {0x3F01, "060e2b34010101..06010104060b0000"}, {0x3201, "060e2b34010101..0401060100000000"},
        {0x3202, "060e2b34010101..0401050201000000"}, {0x3203, "060e2b34010101..0401050202000000"},
        {0x320C, "060e2b34010101..0401030104000000"}, {0x320E, "060e2b34010101..0401010101000000"},
        {0x3301, "060e2b34010101..040105030a000000"}, {0x3302, "060e2b34010101..0401050105000000"},
        {0x3308, "060e2b34010101..0401050110000000"}, {0x3406, "060e2b34010101..040105030b000000"},
        {0x3407, "060e2b34010101..040105030c000000"}, {0x3D01, "060e2b34010101..0402030304000000"},
        {0x3D02, "060e2b34010101..0402030104000000"}, {0x3D03, "060e2b34010101..0402030101010000"},
        {0x3D07, "060e2b34010101..0402010104000000"}, {0x3D09, "060e2b34010101..0402030305000000"},
        {0x3D0A, "060e2b34010101..0402030201000000"}, {0x3D32, "060e2b34010101..0402010105000000"},
        {0x3E01, "060e2b34010101..0403030200000000"},
    };
    return labels;
}

}  // namespace

void ExpectPrimerNamesEveryTag(const std::string& path, const std::vector<int>& skippedSets)
{
    SCOPED_TRACE(path);
    static const std::string kPrimerKey("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x05\x01", 15);
    static const std::string kIndexKey("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10\x01", 15);
    const std::string d = qemtest::ReadFile(path);
    std::map<std::uint16_t, std::string> primer;
    bool sawPrimer = false;
    int sets = 0;
    std::size_t last = 0;
    const bool whole = ForEachKlv(d, [&](const std::string& key, const std::string& v, std::size_t at) {
        last = at;
        if (key.compare(0, 15, kPrimerKey) == 0) {
            sawPrimer = true;
            primer.clear();
            EXPECT_EQ(BigEndian(v, 4, 4), 18u);
            const std::uint64_t n = BigEndian(v, 0, 4);
            EXPECT_EQ(v.size(), 8 + 18 * n);
            for (std::uint64_t i = 0; i < n && 8 + 18 * (i + 1) <= v.size(); ++i) {
                const auto tag = std::uint16_t(BigEndian(v, 8 + 18 * i, 2));
                const std::string label = Hex(v.substr(8 + 18 * i + 2, 16));
                EXPECT_TRUE(primer.emplace(tag, label).second) << "tag " << std::hex << tag << " listed twice";
                EXPECT_EQ(label.substr(0, 10), "060e2b3401") << std::hex << tag << ": not an item label";
                const auto it = StaticTagLabels().find(tag);
                if (it != StaticTagLabels().end()) {
                    EXPECT_EQ(label.substr(0, 14) + ".." + label.substr(16), it->second)
                        << "static tag " << std::hex << tag << " with another label";
                }
            }
        } else if (key.compare(0, 4, kPrimerKey, 0, 4) == 0 && key[4] == 0x02 && key[5] == 0x53 &&
                   key.compare(0, 15, kIndexKey) != 0) {
            // A local set of header metadata: 2-byte tags, 2-byte lengths.
            ++sets;
            const bool skipped = std::find(skippedSets.begin(), skippedSets.end(), std::uint8_t(key[14])) !=
                                 skippedSets.end();
            for (std::size_t r = 0; r + 4 <= v.size();) {
                const auto tag = std::uint16_t(BigEndian(v, r, 2));
                if (!skipped) {
                    EXPECT_TRUE(primer.count(tag)) << "set " << Hex(key) << ": tag " << std::hex << tag
                                                   << " not in the primer";
                }
                r += 4 + std::size_t(BigEndian(v, r + 2, 2));
            }
        }
    });
    EXPECT_TRUE(whole) << "a KLV after the one at " << last << " runs past the end";
    EXPECT_TRUE(sawPrimer);
    EXPECT_GT(sets, 0);
}

}  // namespace qemtest
