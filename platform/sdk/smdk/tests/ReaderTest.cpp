// The SDK layer's reader over hand-made files: partitions found through
// the random index pack, the footer chain or a walk; edit units located by
// a per-edit-unit index, a constant-size index or the essence walk; every
// element of an edit unit delivered in file order, system items to the
// system handler; cut-off files end the walk without reading past the
// bytes. Also the byte-vector stream and the acquisition metadata parser.
#include "platform/mxflib/Index.h"
#include "platform/sdk/smdk/Acquisition.h"
#include "platform/sdk/smdk/Reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v big-endian. The i < 8 test also avoids shifting a 64-bit value by 64 bits or more,
// which is undefined; a 16-byte field gets eight zeros and then the value.
void Put(Bytes& b, std::uint64_t v, int bytes)
{
    // Fields wider than the value are zero-filled in front.
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : std::uint8_t(0));
}

// Writes the length in the long form, 0x83 followed by three bytes, even for small values. Each
// item therefore costs 20 bytes beyond its value, which the offsets in MakeFile count on; a value
// must stay below 16 MiB.
void Klv(Bytes& out, const Bytes& key, const Bytes& value)
{
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0x83);
    Put(out, value.size(), 3);
    out.insert(out.end(), value.begin(), value.end());
}

// MakeFile passes kind 0x02 for the header, 0x03 for the body and 0x04 for the footer.
Bytes PackKey(std::uint8_t kind)
{
    return {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, 0x04, 0x00};
}

// The fields add up to 88 bytes, the figure MakeFile uses for its offsets; adding or widening a
// field here means changing it there too.
Bytes Pack(std::uint64_t self, std::uint64_t previous, std::uint64_t footer, std::uint64_t indexBytes,
           std::uint32_t indexSid, std::uint32_t bodySid)
{
    Bytes v;
    Put(v, 1, 2);
    Put(v, 3, 2);
    Put(v, 1, 4);
    Put(v, self, 8);
    Put(v, previous, 8);
    Put(v, footer, 8);
    Put(v, 0, 8);  // header bytes
    Put(v, indexBytes, 8);
    Put(v, indexSid, 4);
    Put(v, 0, 8);  // body offset
    Put(v, bodySid, 4);
    Put(v, 0, 16);  // operational pattern
    Put(v, 0, 8);   // essence containers batch
    return v;
}

// Byte 12 tells the essence kinds apart: 0x15 in the picture key and 0x16 in the sound key, which
// is the byte Recorder::filter tests.
const Bytes kPicture = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
const Bytes kSound = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x01};
const Bytes kSystem = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x02};
const Bytes kFill = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};

// Selects how the partitions can be found, not the unit sizes: those follow the separate cbr flag,
// so a caller has to pass a matching pair.
enum class Layout { NoIndexNoRip, VbrIndexWithRip, CbrIndexFooterChain };

// Run-in, header, body partition with three content packages (system item,
// picture of unit u + 1 bytes of value u, a sound element, fill), footer.
Bytes MakeFile(Layout layout, bool cbr = false)
{
    // Partition offsets below count from the header key, not from the start of the file: the body
    // is recorded at 108 but lies at byte 113.
    Bytes file(5, 0xAB);  // run-in
    const std::size_t runIn = file.size();
    Bytes header;
    Bytes body;
    std::vector<Bytes> units;
    // With 20 bytes of key and length per item, unit u takes 23 + (21 + u) + 24 + 22 = 90 + u
    // bytes, so 90, 91 and 92. With cbr the picture is 3 bytes throughout and each unit takes 92.
    for (int u = 0; u < 3; ++u) {
        Bytes cp;
        Klv(cp, kSystem, Bytes(3, static_cast<std::uint8_t>(0x70 + u)));
        Klv(cp, kPicture, Bytes(cbr ? 3 : static_cast<std::size_t>(u + 1), static_cast<std::uint8_t>(u)));
        Klv(cp, kSound, Bytes(4, static_cast<std::uint8_t>(0x40 + u)));
        Klv(cp, kFill, Bytes(2, 0));
        units.push_back(cp);
    }
    // The stream numbers must agree with the partition packs: index 2 is named by the footer, body
    // 1 by the body partition.
    mxflib::IndexTable table;
    table.IndexSID = 2;
    table.BodySID = 1;
    table.EditRate = mxflib::Rational(25, 1);
    std::uint64_t offset = 0;
    for (const Bytes& cp : units) {
        mxflib::IndexEntry e;
        // Offsets are relative to the first essence byte, not to the file: 0, 90 and 181 for the
        // variable units.
        e.StreamOffset = offset;
        table.Entries.push_back(e);
        offset += cp.size();
    }
    // A constant size replaces the entries, so the duration has to state the number of units that
    // the entries would otherwise show.
    if (cbr) {
        table.EditUnitByteCount = static_cast<std::uint32_t>(units[0].size());
        table.Entries.clear();
        table.Duration = 3;
    }
    mxflib::DataChunk index;
    if (layout != Layout::NoIndexNoRip)
        table.WriteIndex(index);
    // Header at 0, body behind it, footer behind the essence.
    const std::uint64_t headerSize = 16 + 4 + 88;
    const std::uint64_t bodyAt = headerSize;
    std::uint64_t essence = 0;
    for (const Bytes& cp : units)
        essence += cp.size();
    // Comes to 489 for the variable units (216 + 273) and 492 for the constant ones (216 + 276).
    const std::uint64_t footerAt = bodyAt + headerSize + essence;
    // Zero leaves the header without a link to the footer, so the other two layouts have to be
    // solved by the random index pack or by a walk.
    const std::uint64_t footerLink = layout == Layout::CbrIndexFooterChain ? footerAt : 0;
    Klv(file, PackKey(0x02), Pack(0, 0, footerLink, 0, 0, 0));
    Klv(file, PackKey(0x03), Pack(bodyAt, 0, footerLink, 0, 0, 1));
    for (const Bytes& cp : units)
        file.insert(file.end(), cp.begin(), cp.end());
    // The previous link leads from the footer to the body, and the body's leads to the header at
    // 0, which completes the chain. Without an index both its size and its stream number are 0.
    Klv(file, PackKey(0x04), Pack(footerAt, bodyAt, footerAt, index.Size, index.Size ? 2 : 0, 0));
    file.insert(file.end(), index.Data, index.Data + index.Size);
    if (layout == Layout::VbrIndexWithRip) {
        Bytes rip;
        for (std::uint64_t at : {std::uint64_t(0), bodyAt, footerAt}) {
            Put(rip, at == bodyAt ? 1 : 0, 4);
            Put(rip, at, 8);
        }
        // The closing field holds the size of the whole pack, itself included: 16 + 4 + 36 + 4 =
        // 60 for three 12-byte entries.
        Put(rip, 16 + 4 + rip.size() + 4, 4);
        Klv(file, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00}, rip);
    }
    (void)runIn;
    return file;
}

// One object plays all three handler roles, so system items and essence elements land in a single
// log and their relative order can be checked.
struct Recorder : smdk::MXFGCEssenceHandler, smdk::MXFSDTICPSystemHandler, smdk::MXFIndexHandler {
    bool filter(const smdk::ElementKey& key) override { return wantSound || key[12] != 0x16; }
    void pictureElement(const smdk::ElementKey&, const std::uint8_t* d, std::uint32_t n) override
    {
        // An empty picture is logged as -1, since it has no first byte to read.
        log += "P" + std::to_string(n) + ":" + std::to_string(n ? d[0] : -1) + " ";
    }
    void soundElement(const smdk::ElementKey&, const std::uint8_t* d, std::uint64_t n) override
    {
        log += "S" + std::to_string(n) + ":" + std::to_string(d[0]) + " ";
    }
    void dataElement(const smdk::ElementKey&, const std::uint8_t*, std::uint32_t) override { log += "D "; }
    void pictureMetadata(const smdk::PictureMetadataItem& item) override
    {
        log += "M" + std::to_string(item.bytes[0]) + " ";
    }
    // Keeps the size from the latest segment; the count shows whether there was more than one.
    void indexTableSegment(const mxflib::IndexSegment& s) override { eubc = s.EditUnitByteCount, ++segments; }
    std::string log;
    bool wantSound = true;
    std::uint32_t eubc = 0;
    int segments = 0;
};

// Passes a null reader through untouched, so the damaged-file tests can check for it.
std::shared_ptr<smdk::SMDKRandomReader> ReaderOf(const Bytes& file, const std::shared_ptr<Recorder>& r)
{
    auto stream = std::make_shared<util::vector_istream>(std::vector<char>(file.begin(), file.end()));
    auto reader = smdk::createSMDKRandomReader(stream);
    if (reader) {
        reader->setEssenceHandler(r);
        reader->setSystemHandler(r);
        reader->setIndexHandler(r);
    }
    return reader;
}

}  // namespace

TEST(SmdkReader, EditUnitsThroughEachWayOfFindingThem)
{
    struct Case {
        const char* name;
        Layout layout;
        bool cbr;
        int segments;
        std::uint32_t eubc;
        std::int64_t indexed;
    };
    // The last three columns are the expected segment count, unit size and indexed units. A
    // per-edit-unit index reports size 0, and 92 is the constant unit size built by MakeFile.
    const Case cases[] = {
        {"essence walk", Layout::NoIndexNoRip, false, 0, 0, -1},
        {"per-edit-unit index, random index pack", Layout::VbrIndexWithRip, false, 1, 0, 3},
        {"constant-size index, footer chain", Layout::CbrIndexFooterChain, true, 1, 92, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = std::make_shared<Recorder>();
        auto reader = ReaderOf(MakeFile(c.layout, c.cbr), rec);
        ASSERT_TRUE(reader);
        // Succeeds for the file without an index as well; the segment count of 0 is what tells the
        // cases apart.
        ASSERT_TRUE(reader->readIndex(0));
        EXPECT_EQ(rec->segments, c.segments);
        EXPECT_EQ(rec->eubc, c.eubc);
        EXPECT_EQ(reader->indexedEditUnits(), c.indexed);
        // Out of order, one at a time, then a run.
        ASSERT_TRUE(reader->readEditUnit(0, 2));
        const std::string p2 = c.cbr ? "P3:2 " : "P3:2 ";
        // The values are the fill bytes in decimal: 0x70 + 2 = 114 for the system item and 0x40 +
        // 2 = 66 for the sound. Unit 2 has a 3-byte picture in both size modes, and the fill item
        // leaves no trace.
        EXPECT_EQ(rec->log, "M114 " + p2 + "S4:66 ");
        rec->log.clear();
        // Starts before the unit just read, so the reader has to go back as well as forward.
        ASSERT_TRUE(reader->readEditUnits(0, 0, 2));
        const std::string p0 = c.cbr ? "P3:0 " : "P1:0 ";
        const std::string p1 = c.cbr ? "P3:1 " : "P2:1 ";
        EXPECT_EQ(rec->log, "M112 " + p0 + "S4:64 M113 " + p1 + "S4:65 ");
        rec->log.clear();
        // Changed after the handlers were registered: the filter's answer must take effect on the
        // next read.
        rec->wantSound = false;
        ASSERT_TRUE(reader->readEditUnit(0, 1));
        EXPECT_EQ(rec->log, "M113 " + p1);
        // Units run from 0 to 2, so 3 is the first one past the end; a negative start must fail
        // too.
        EXPECT_FALSE(reader->readEditUnit(0, 3));
        EXPECT_FALSE(reader->readEditUnits(0, -1, 1));
    }
}

TEST(SmdkReader, DamagedFiles)
{
    const Bytes file = MakeFile(Layout::NoIndexNoRip);
    // No header partition.
    auto rec = std::make_shared<Recorder>();
    // Drops the 5 run-in bytes and the first 25 of the header pack, its key included; the body and
    // footer packs are still there but must not be taken for a header.
    EXPECT_FALSE(ReaderOf(Bytes(file.begin() + 30, file.end()), rec));
    EXPECT_FALSE(ReaderOf(Bytes(), rec));
    // Cut inside the last content package: the first two are read, the
    // last element cut off is not delivered.
    const Bytes cut(file.begin(), file.end() - (16 + 4 + 88) - 30);
    // Besides the 108-byte footer, the cut removes the 22-byte fill item and the last 8 bytes of
    // the 24-byte sound item. Just the 16-byte sound key is left, with no length behind it.
    auto reader = ReaderOf(cut, rec);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->readEditUnits(0, 0, 2));
    rec->log.clear();
    // The unit still counts as read, because its system item and picture are whole.
    EXPECT_TRUE(reader->readEditUnit(0, 2));
    EXPECT_EQ(rec->log, "M114 P3:2 ");
    EXPECT_FALSE(reader->readMetadata(-1));  // no partition has metadata
}

TEST(SmdkReader, VectorStreamSeeking)
{
    util::vector_istream in(std::vector<char>{'a', 'b', 'c', 'd'});
    EXPECT_EQ(in.rdbuf()->pubseekoff(2, std::ios_base::beg, std::ios_base::in), 2);
    // Reading moves the position to 3, though the next seek, taken from the end, does not depend
    // on it.
    EXPECT_EQ(in.get(), 'c');
    EXPECT_EQ(in.rdbuf()->pubseekoff(-1, std::ios_base::end, std::ios_base::in), 3);
    EXPECT_EQ(in.rdbuf()->pubseekoff(-3, std::ios_base::cur, std::ios_base::in), 0);
    // The position right behind the last byte is valid, and 5 is the first one refused.
    EXPECT_EQ(in.rdbuf()->pubseekoff(4, std::ios_base::beg, std::ios_base::in), 4);
    EXPECT_EQ(in.rdbuf()->pubseekoff(5, std::ios_base::beg, std::ios_base::in), -1);
    EXPECT_EQ(in.rdbuf()->pubseekpos(-1, std::ios_base::in), -1);
    util::vector_istream empty{std::vector<char>()};
    // An empty stream refuses even position 0, unlike the four-byte one, which accepts a position
    // equal to its size.
    EXPECT_EQ(empty.rdbuf()->pubseekpos(0, std::ios_base::in), -1);
}

TEST(SmdkAcquisition, CameraUnitSetsAndDamagedItems)
{
    auto parser = smdk::createMXFAcquisitionMetadataModelParser();
    ASSERT_TRUE(parser);
    smdk::PictureMetadataItem item;
    // The -1 leaves the ISO sensitivity out of the set, which hasISOSensitivity() confirms below.
    item.bytes = smdk::CameraUnitSetBytes(5600, 1, -1, 500);
    const smdk::ElementKey lens = smdk::LensUnitSetKey();
    item.bytes.insert(item.bytes.end(), lens.begin(), lens.end());
    // A length of 0 makes a lens set without any items; it must still produce an object, behind
    // the camera's.
    item.bytes.push_back(0);
    smdk::AcquisitionMetadataList objects;
    parser->parse(objects, item);
    ASSERT_EQ(objects.size(), 2u);
    auto camera = std::dynamic_pointer_cast<smdk::CameraUnitMetadata>(objects.front());
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->hasWhiteBalance());
    EXPECT_EQ(camera->getWhiteBalance(), 5600);
    EXPECT_EQ(camera->getAutoWhiteBalanceMode(), 1);
    EXPECT_FALSE(camera->hasISOSensitivity());
    EXPECT_EQ(camera->getExposureIndexOfPhotoMeter(), 500);
    EXPECT_TRUE(std::dynamic_pointer_cast<smdk::LensUnitMetadata>(objects.back()));

    // Records of another kind are skipped; a set cut short gives nothing.
    std::vector<smdk::AcquisitionRecord> records(2);
    // The bytes of this record form a whole set, so its kind alone must cause the skip; the second
    // record has the right kind but lacks its last byte.
    records[0].kind = 135;
    records[0].bytes = smdk::CameraUnitSetBytes(1, 1, 1, 1);
    records[1].kind = smdk::kAcquisitionRecordKind;
    records[1].bytes = smdk::CameraUnitSetBytes(1, 1, 1, 1);
    records[1].bytes.pop_back();
    // Clears the two objects from the first parse, so that the final check sees just what the
    // records add.
    objects.clear();
    parser->parse(objects, records);
    EXPECT_TRUE(objects.empty());
}
