// The operational pattern and essence container labels of an MXF file,
// read once from the bytes after the KLV, partition pack and primer layouts
// and once through our MXF reader, and as ffprobe and mediainfo take them.
#include "testing/mxf/MxfLabels.h"

#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Partition.h"
#include "platform/mxflib/ULMap.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
    std::size_t p = 0;
    while (p + 17 <= d.size()) {
        const std::string key = d.substr(p, 16);
        std::size_t q = p + 16;
        std::uint64_t length = std::uint8_t(d[q]);
        if (length & 0x80) {
            const std::size_t n = length & 0x7F;
            length = BigEndian(d, q + 1, n);
            q += n;
        }
        ++q;
        if (q + length > d.size())
            break;
        const std::string v = d.substr(q, std::size_t(length));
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
        p = q + std::size_t(length);
    }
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
    auto file = std::make_shared<mxflib::MXFFile>();
    ASSERT_TRUE(file->Open(path, true));
    // The random index pack is optional; where there is one, every pack it
    // names carries the labels.
    if (file->ReadRIP()) {
        EXPECT_EQ(file->FileRIP.size(), labels.packs.size());
        for (const auto& entry : file->FileRIP) {
            ASSERT_TRUE(file->Seek(entry.first));
            mxflib::PartitionPtr pack = file->ReadPartition();
            ASSERT_TRUE(pack && pack->Object);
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


}  // namespace qemtest
