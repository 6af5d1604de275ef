// AAF files in the structured-storage encoding, laid out in the test from
// the AAF stored form (one storage an object, its class ID the class's AUID,
// its "properties" stream, strong references by storage name, vectors and
// sets through their index streams, weak references by key) and written as
// compound files by libgsf's MS-OLE writer: read by the composition reader to
// the segments of their KLV twins (written by the test builder); a file cut
// short and one whose directory loops back are refused with a reason.
#include "omek/avid/AAFComposition.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/aaf/AafBuilder.h"
#include "testing/common/TestSupport.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using aaftest::AafBuilder;
using aaftest::Kind;
using aaftest::MobId;
using Id = AafBuilder::Id;

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLE(Bytes& out, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An AUID in its stored form (Data1, Data2, Data3 little-endian, Data4) from
// its label form (Data4 first, then Data1, Data2, Data3 big-endian).
Bytes StoredAuid(const Bytes& label)
{
    Bytes out;
    for (int i : {11, 10, 9, 8, 13, 12, 15, 14})
        out.push_back(label[i]);
    out.insert(out.end(), label.begin(), label.begin() + 8);
    return out;
}

// A mob ID in its stored form: label, length and instance as they are, the
// material number as a stored AUID (its Data1, Data2, Data3 little-endian).
Bytes StoredMobId(const aafsdk::aafMobID_t& id)
{
    Bytes out(id.bytes, id.bytes + 16);
    for (int i : {19, 18, 17, 16, 21, 20, 23, 22})
        out.push_back(id.bytes[i]);
    out.insert(out.end(), id.bytes + 24, id.bytes + 32);
    return out;
}

Bytes Utf16LE(const std::string& text)
{
    Bytes out;
    for (char c : text)
        PutLE(out, static_cast<unsigned char>(c), 2);
    PutLE(out, 0, 2);
    return out;
}

const Bytes kPicture = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};
const Bytes kSound = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
const Bytes kTimecode = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
// The AAF dictionary's Usage_TopLevel.
const Bytes kTopLevel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x02, 0x01, 0x01, 0x07, 0x00};
const Bytes kDnxhd = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00};

// One object of the stored form.
struct Object;
using ObjectPtr = std::shared_ptr<Object>;
struct Object {
    std::uint8_t cls = 0;
    struct Property {
        std::uint16_t pid = 0;
        std::uint16_t form = 0;  // 0x82 data, 0x22 strong, 0x32 vector, 0x3A set, 0x02 weak
        Bytes data;
        std::vector<ObjectPtr> objects;
        std::uint16_t keyPid = 0;  // a set's: its elements' key property
    };
    std::vector<Property> props;

    Object& Data(std::uint16_t pid, Bytes v)
    {
        props.push_back({pid, 0x82, std::move(v), {}, 0});
        return *this;
    }
    Object& Int(std::uint16_t pid, std::int64_t v, int n)
    {
        Bytes b;
        PutLE(b, static_cast<std::uint64_t>(v), n);
        return Data(pid, b);
    }
    Object& Rational(std::uint16_t pid, std::int32_t n, std::int32_t d)
    {
        Bytes b;
        PutLE(b, static_cast<std::uint32_t>(n), 4);
        PutLE(b, static_cast<std::uint32_t>(d), 4);
        return Data(pid, b);
    }
    Object& Strong(std::uint16_t pid, ObjectPtr o)
    {
        props.push_back({pid, 0x22, {}, {std::move(o)}, 0});
        return *this;
    }
    Object& Vector(std::uint16_t pid, std::vector<ObjectPtr> v)
    {
        props.push_back({pid, 0x32, {}, std::move(v), 0});
        return *this;
    }
    // A set keyed by one data property of its elements (mob IDs,
    // definitions' identifications).
    Object& Set(std::uint16_t pid, std::vector<ObjectPtr> v, std::uint16_t keyPid)
    {
        props.push_back({pid, 0x3A, {}, std::move(v), keyPid});
        return *this;
    }
    // A weak reference to a definition: the referenced properties' tag, the
    // key's property ID (a definition's identification, 0x1B01), its size,
    // the definition's AUID.
    Object& WeakDefinition(std::uint16_t pid, const Bytes& label)
    {
        Bytes b;
        PutLE(b, 0, 2);
        PutLE(b, 0x1B01, 2);
        b.push_back(16);
        const Bytes auid = StoredAuid(label);
        b.insert(b.end(), auid.begin(), auid.end());
        props.push_back({pid, 0x02, b, {}, 0});
        return *this;
    }
};

ObjectPtr Make(std::uint8_t cls)
{
    auto o = std::make_shared<Object>();
    o->cls = cls;
    return o;
}

void WriteStream(GsfOutfile* storage, const std::string& name, const Bytes& bytes)
{
    GsfOutput* stream = gsf_outfile_new_child(storage, name.c_str(), FALSE);
    ASSERT_NE(stream, nullptr);
    if (!bytes.empty())
        gsf_output_write(stream, bytes.size(), bytes.data());
    gsf_output_close(stream);
    g_object_unref(stream);
}

std::string HexName(const char* format, std::uint64_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(v));
    return text;
}

// One object written with a class ID of its own (a class the file
// defines), in its stored form.
const Object* gPrivateObject = nullptr;
Bytes gPrivateClass;

// Writes an object into its storage: the class ID, the "properties"
// stream, the storages of the objects it owns.
void WriteObject(GsfOutfile* storage, const Object& o)
{
    // {0D010101-0101-cc00-060E-2B3402060101} stored.
    const std::uint8_t clsid[16] = {0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x00, o.cls,
                                    0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01};
    if (&o == gPrivateObject)
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), gPrivateClass.data());
    else if (o.cls)
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), clsid);
    Bytes head = {0x4C, 0x20};
    PutLE(head, o.props.size(), 2);
    Bytes values;
    for (const Object::Property& p : o.props) {
        Bytes v = p.data;
        const std::string name = HexName("Property-%llx", p.pid);
        if (p.form != 0x82 && p.form != 0x02)
            v = Utf16LE(name);
        PutLE(head, p.pid, 2);
        PutLE(head, p.form, 2);
        PutLE(head, v.size(), 2);
        values.insert(values.end(), v.begin(), v.end());
        const auto child = [storage](const std::string& n, const Object& element) {
            GsfOutput* dir = gsf_outfile_new_child(storage, n.c_str(), TRUE);
            ASSERT_NE(dir, nullptr);
            WriteObject(GSF_OUTFILE(dir), element);
            gsf_output_close(dir);
            g_object_unref(dir);
        };
        if (p.form == 0x22) {
            child(name, *p.objects[0]);
        } else if (p.form == 0x32 || p.form == 0x3A) {
            // The index: count, next free key, last free key; a set's key
            // property ID and size; per element its local key (a set's with
            // a reference count and the key). Local keys run backwards, so
            // that the order is the index's, not the names'.
            const auto keyOf = [&p](const Object& element) {
                for (const auto& q : element.props)
                    if (q.pid == p.keyPid)
                        return q.data;
                return Bytes();
            };
            Bytes index;
            const std::size_t n = p.objects.size();
            PutLE(index, n, 4);
            PutLE(index, n, 4);
            PutLE(index, 0xFFFFFFFFu, 4);
            if (p.form == 0x3A) {
                PutLE(index, p.keyPid, 2);
                index.push_back(static_cast<std::uint8_t>(n ? keyOf(*p.objects[0]).size() : 0));
            }
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t key = static_cast<std::uint32_t>(n - 1 - i);
                PutLE(index, key, 4);
                if (p.form == 0x3A) {
                    PutLE(index, 1, 4);
                    const Bytes id = keyOf(*p.objects[i]);
                    index.insert(index.end(), id.begin(), id.end());
                }
                child(name + HexName("{%llx}", key), *p.objects[i]);
            }
            WriteStream(storage, name + " index", index);
        }
    }
    head.insert(head.end(), values.begin(), values.end());
    WriteStream(storage, "properties", head);
}

// The compound file of a header and a meta-dictionary: the root's
// properties name them.
Bytes CompoundFile(const ObjectPtr& header, const ObjectPtr& metaDictionary)
{
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(memory);
    Object top;
    top.Strong(0x0001, metaDictionary).Strong(0x0002, header);
    WriteObject(root, top);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    Bytes out(data, data + gsf_output_size(memory));
    g_object_unref(memory);
    return out;
}

// The stored-form twin of the test builder's objects used here.
struct Stored {
    ObjectPtr Component(std::uint8_t cls, const Bytes& kind, std::int64_t length)
    {
        auto o = Make(cls);
        o->WeakDefinition(0x0201, kind).Int(0x0202, length, 8);
        return o;
    }
    ObjectPtr Clip(const Bytes& kind, std::int64_t length, const aafsdk::aafMobID_t& ref, std::int64_t start)
    {
        auto o = Component(0x11, kind, length);
        o->Data(0x1101, StoredMobId(ref)).Int(0x1102, 1, 4).Int(0x1201, start, 8);
        return o;
    }
    ObjectPtr Sequence(const Bytes& kind, std::int64_t length, std::vector<ObjectPtr> components)
    {
        auto o = Component(0x0F, kind, length);
        o->Vector(0x1001, std::move(components));
        return o;
    }
    ObjectPtr Slot(std::int32_t id, ObjectPtr segment)
    {
        auto o = Make(0x3B);
        o->Int(0x4801, id, 4).Int(0x4804, 0, 4).Rational(0x4B01, 25, 1).Int(0x4B02, 0, 8).Strong(0x4803, segment);
        return o;
    }
    ObjectPtr Locator(const std::string& path)
    {
        auto o = Make(0x32);
        o->Data(0x4001, Utf16LE(path));
        return o;
    }
    // A CDCI descriptor of 1080p25 DNxHD media at path.
    ObjectPtr Picture(const std::string& path)
    {
        auto o = Make(0x28);
        o->Rational(0x3001, 25, 1)
            .Int(0x3203, 1920, 4)
            .Int(0x3202, 1080, 4)
            .Int(0x3209, 1920, 4)
            .Int(0x3208, 1080, 4)
            .Int(0x320C, 0, 1)
            .Data(0x3201, StoredAuid(kDnxhd))
            .Vector(0x2F01, {Locator(path)});
        return o;
    }
    ObjectPtr Mob(std::uint8_t cls, const aafsdk::aafMobID_t& id, std::vector<ObjectPtr> slots)
    {
        auto o = Make(cls);
        o->Data(0x4401, StoredMobId(id)).Data(0x4402, Utf16LE("mob")).Vector(0x4403, std::move(slots));
        return o;
    }
};

// One composition in both encodings: a picture file mob (1080p25 DNxHD,
// a locator) and a sound file mob, a master mob, and a top-level
// composition (the AAF dictionary's label) with a picture sequence (a
// leading filler, two clips of the master mob, a transition between them),
// a sound sequence and a timecode slot; the composition comes first.
struct Twins {
    Bytes klv;
    ObjectPtr header;
    ObjectPtr metaDictionary;
    Bytes Stored() const { return CompoundFile(header, metaDictionary); }
};

// The Avid resolution ID of CDCI descriptors, {CE2ACA4D-51AB-11D3-A024-006094EB75CB}
// (label form), and the dynamic property ID a file gives it.
const Bytes kResolutionId = {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB,
                             0xCE, 0x2A, 0xCA, 0x4D, 0x51, 0xAB, 0x11, 0xD3};
constexpr std::uint16_t kResolutionPid = 0xFFA5;

Twins MakeTwins()
{
    const auto vfile = MobId(101), afile = MobId(102), master = MobId(1), comp = MobId(60);
    Twins t;
    {
        AafBuilder b;
        Id seq = b.Sequence(Kind::Picture, {b.Filler(Kind::Picture, 10), b.SourceClip(Kind::Picture, 30, master, 1, 5),
                                            b.Transition(Kind::Picture, 4, AafBuilder::kNone),
                                            b.SourceClip(Kind::Picture, 20, master, 1, 50)});
        Id sound = b.Sequence(Kind::Sound, {b.SourceClip(Kind::Sound, 56, master, 1, 0)});
        Id mob = b.CompositionMob(comp, {b.Slot(1, seq), b.Slot(2, sound), b.Slot(3, b.Timecode(90000, 56))});
        b.Set(mob, 0x4408, kTopLevel);
        b.SourceMob(vfile, b.PictureDescriptor({25, 1}, 1920, 1080, 0, 0x01, 1237, {b.Locator("/m/v.mxf")}));
        b.SourceMob(afile, b.SoundDescriptor({48000, 1}, {b.Locator("/m/a.mxf")}));
        b.MasterMob(master, {b.Slot(1, b.SourceClip(Kind::Picture, 100, vfile, 1)),
                             b.Slot(2, b.SourceClip(Kind::Sound, 100, afile, 1))});
        t.klv = b.Bytes();
    }
    Stored s;
    auto picture = s.Picture("/m/v.mxf");
    picture->Int(kResolutionPid, 1237, 4);
    auto sound = Make(0x42);
    sound->Rational(0x3001, 48000, 1).Vector(0x2F01, {s.Locator("/m/a.mxf")});
    auto vmob = s.Mob(0x37, vfile, {});
    vmob->Strong(0x4701, picture);
    auto amob = s.Mob(0x37, afile, {});
    amob->Strong(0x4701, sound);
    auto mastermob = s.Mob(0x36, master, {s.Slot(1, s.Clip(kPicture, 100, vfile, 0)),
                                          s.Slot(2, s.Clip(kSound, 100, afile, 0))});
    auto transition = s.Component(0x17, kPicture, 4);
    auto timecode = s.Component(0x14, kTimecode, 56);
    timecode->Int(0x1501, 90000, 8).Int(0x1502, 25, 2).Int(0x1503, 0, 1);
    auto composition = s.Mob(0x35, comp,
                             {s.Slot(1, s.Sequence(kPicture, 56,
                                                   {s.Component(0x09, kPicture, 10), s.Clip(kPicture, 30, master, 5),
                                                    transition, s.Clip(kPicture, 20, master, 50)})),
                              s.Slot(2, s.Sequence(kSound, 56, {s.Clip(kSound, 56, master, 0)})),
                              s.Slot(3, timecode)});
    composition->Data(0x4408, StoredAuid(kTopLevel));
    auto storage = Make(0x18);
    storage->Set(0x1901, {composition, vmob, amob, mastermob}, 0x4401);
    t.header = Make(0x2F);
    t.header->Int(0x3B01, 0x4949, 2).Strong(0x3B03, storage);
    // The meta-dictionary: the CDCI descriptor's class definition with the
    // resolution ID's property definition (its identification and local ID;
    // the meta classes' own IDs are left out: the reader needs none).
    auto property = Make(0);
    property->Data(0x0005, StoredAuid(kResolutionId)).Int(0x000D, kResolutionPid, 2);
    auto cdci = Make(0);
    cdci->Data(0x0005, StoredAuid({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01,
                                   0x28, 0x00}))
        .Set(0x0009, {property}, 0x0005);
    t.metaDictionary = Make(0);
    t.metaDictionary->Set(0x0003, {cdci}, 0x0005);
    return t;
}

struct Read {
    std::int32_t open = -1, build = -1;
    int mode = 0;
    std::string segments;  // the video track's segments and the sound tracks'
    std::int64_t timecode = -1;
    std::string picturePath;
    std::uint32_t width = 0, height = 0;
    std::int32_t resolution = 0;
};

Read ReadComposition(const Bytes& bytes)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("c.aaf");
    EXPECT_TRUE(qemtest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    AAF_Composition reader;
    Read r;
    r.open = reader.Open(aafsdk::AafWidenPath(path).c_str());
    if (r.open != 0) {
        reader.Close();
        return r;
    }
    r.build = reader.BuildTracks();
    r.mode = reader.mode;
    if (r.build != 0) {
        reader.Close();
        return r;
    }
    const auto describe = [&r](const AAF_Track& track) {
        for (const auto& s : track.segments)
            r.segments += std::to_string(s.position) + "+" + std::to_string(s.length) + "@" +
                          std::to_string(s.sourceStart) + (s.isFiller ? "f" : "") +
                          (s.isTransition ? "t" : "") + "#" + std::to_string(s.sourceMobID.bytes[31]) + " ";
        r.segments += "| ";
    };
    if (reader.videoTrack)
        describe(*reader.videoTrack);
    for (const auto& track : reader.trackList->tracks)
        if (track->isAudio)
            describe(*track);
    r.timecode = reader.StartTimecode();
    // The media of the first clip of the video track.
    for (const auto& s : reader.videoTrack ? reader.videoTrack->segments : std::vector<AAF_SegmentInfo>()) {
        if (s.isFiller || s.isTransition)
            continue;
        const wchar_t* p = reader.GetMediaPath(s.sourceMobID, s.sourceSlotID);
        r.picturePath = p ? aafsdk::AafNarrowPath(p) : "";
        break;
    }
    r.width = reader.videoInfo.width;
    r.resolution = reader.videoInfo.resolutionID;
    r.height = reader.videoInfo.height;
    return r;
}

// The first 128-byte directory entry of a compound file whose name is the
// UTF-16 text (sectors of 512 bytes behind the 512-byte header): its offset,
// or 0 when there is none.
std::size_t DirectoryEntry(const Bytes& file, const std::string& name)
{
    const Bytes wanted = Utf16LE(name);
    for (std::size_t at = 512; at + 128 <= file.size(); at += 128)
        if (std::memcmp(file.data() + at, wanted.data(), wanted.size()) == 0 &&
            file[at + 64] == wanted.size() && file[at + 66] == 1)
            return at;
    return 0;
}

}  // namespace

TEST(AafStructuredStorage, ReadsToTheSegmentsOfItsKlvTwin)
{
    const Twins t = MakeTwins();
    const Bytes stored = t.Stored();
    ASSERT_GT(stored.size(), 512u);
    ASSERT_EQ(std::memcmp(stored.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0);
    const Read klv = ReadComposition(t.klv);
    const Read ss = ReadComposition(stored);
    ASSERT_EQ(klv.open, 0);
    ASSERT_EQ(klv.build, 0);
    EXPECT_EQ(ss.open, 0);
    EXPECT_EQ(ss.build, 0);
    EXPECT_EQ(klv.mode, 1);  // the top-level composition, not the master mob
    EXPECT_EQ(ss.mode, klv.mode);
    EXPECT_EQ(klv.segments, "0+10@0f#0 10+26@5#1 36+4@0t#0 40+16@54#1 | 0+56@0#1 | ");
    EXPECT_EQ(ss.segments, klv.segments);
    EXPECT_EQ(ss.timecode, 90000);
    EXPECT_EQ(ss.timecode, klv.timecode);
    EXPECT_EQ(ss.picturePath, "/m/v.mxf");
    EXPECT_EQ(ss.width, 1920u);
    EXPECT_EQ(ss.height, 1080u);
    EXPECT_EQ(klv.resolution, 1237);
    EXPECT_EQ(ss.resolution, klv.resolution);  // a dynamic property, named by the meta-dictionary
}

TEST(AafStructuredStorage, DamagedFilesAreRefusedWithAReason)
{
    const Bytes good = MakeTwins().Stored();
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // The header's storage entry: its child points back at the root entry,
    // so that the directory loops.
    Bytes loop = good;
    const std::size_t entry = DirectoryEntry(loop, "Property-2");
    ASSERT_NE(entry, 0u);
    for (int i = 0; i < 4; ++i)
        loop[entry + 76 + i] = 0;
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {{"cut in half", cut},
                 {"only the header sector", Bytes(good.begin(), good.begin() + 512)},
                 {"a directory that loops back to the root", loop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture log;
        const Read r = ReadComposition(c.bytes);
        EXPECT_EQ(r.open, aafsdk::AAFRESULT_NOT_AAF_FILE);
        EXPECT_TRUE(log.HasPart("the structured-storage AAF cannot be read: "));
        EXPECT_TRUE(log.HasPart("the compound file is damaged or cut short"));
    }
}


namespace {

// A compound file of version 4 (4096-byte sectors) laid out from the
// compound file format: the header with the FAT's sectors in its DIFAT,
// the directory's sectors chained in the FAT, then the FAT. Every entry
// but the root is an empty stream; parent[i] names the storage entry i
// lies in (0: the root) and storages lists the entries that are storages.
// The siblings of each storage form a balanced tree, or with chained a
// chain of right siblings (as libgsf's writer leaves them).
Bytes CompoundDirectory(const std::vector<std::uint32_t>& parent, const std::set<std::uint32_t>& storages,
                        bool chained)
{
    constexpr std::uint32_t kNone = 0xFFFFFFFF, kEnd = 0xFFFFFFFE;
    const std::size_t n = parent.size() + 1;  // and the root
    struct Entry {
        std::uint32_t left = kNone, right = kNone, child = kNone;
    };
    std::vector<Entry> entries(n);
    std::map<std::uint32_t, std::vector<std::uint32_t>> children;
    for (std::uint32_t i = 0; i < parent.size(); ++i)
        children[parent[i]].push_back(i + 1);
    // Names of one length, so that their order is the entries' order.
    const std::function<std::uint32_t(const std::vector<std::uint32_t>&, std::size_t, std::size_t)> tree =
        [&](const std::vector<std::uint32_t>& ids, std::size_t lo, std::size_t hi) -> std::uint32_t {
        if (lo >= hi)
            return kNone;
        if (chained) {
            for (std::size_t k = lo; k + 1 < hi; ++k)
                entries[ids[k]].right = ids[k + 1];
            return ids[lo];
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        entries[ids[mid]].left = tree(ids, lo, mid);
        entries[ids[mid]].right = tree(ids, mid + 1, hi);
        return ids[mid];
    };
    for (const auto& c : children)
        entries[c.first].child = tree(c.second, 0, c.second.size());
    constexpr std::size_t kSector = 4096, kPerSector = kSector / 128, kFatPerSector = kSector / 4;
    Bytes directory;
    for (std::size_t i = 0; i < n; ++i) {
        Bytes e = i == 0 ? Utf16LE("Root Entry") : Utf16LE(HexName("e%07llx", i));
        const std::size_t nameBytes = e.size();
        e.resize(64, 0);
        PutLE(e, nameBytes, 2);
        e.push_back(i == 0 ? 5 : storages.count(static_cast<std::uint32_t>(i)) ? 1 : 2);
        e.push_back(1);  // black
        PutLE(e, entries[i].left, 4);
        PutLE(e, entries[i].right, 4);
        PutLE(e, entries[i].child, 4);
        e.resize(116, 0);  // class ID, state bits, times
        PutLE(e, kEnd, 4);
        PutLE(e, 0, 8);
        directory.insert(directory.end(), e.begin(), e.end());
    }
    const std::size_t directorySectors = (n + kPerSector - 1) / kPerSector;
    directory.resize(directorySectors * kSector, 0);
    std::size_t fatSectors = 1;
    while (fatSectors * kFatPerSector < directorySectors + fatSectors)
        ++fatSectors;
    Bytes fat;
    for (std::size_t s = 0; s < directorySectors; ++s)
        PutLE(fat, s + 1 < directorySectors ? s + 1 : kEnd, 4);
    for (std::size_t s = 0; s < fatSectors; ++s)
        PutLE(fat, 0xFFFFFFFD, 4);  // a FAT sector
    fat.resize(fatSectors * kSector, 0xFF);
    Bytes header = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    header.resize(24, 0);
    PutLE(header, 0x3E, 2);
    PutLE(header, 4, 2);
    PutLE(header, 0xFFFE, 2);
    PutLE(header, 12, 2);  // 4096-byte sectors
    PutLE(header, 6, 2);
    header.resize(40, 0);
    PutLE(header, directorySectors, 4);
    PutLE(header, fatSectors, 4);
    PutLE(header, 0, 4);  // the directory's first sector
    PutLE(header, 0, 4);
    PutLE(header, 4096, 4);
    PutLE(header, kEnd, 4);  // no mini FAT
    PutLE(header, 0, 4);
    PutLE(header, kEnd, 4);  // no DIFAT sectors
    PutLE(header, 0, 4);
    for (std::size_t k = 0; k < 109; ++k)
        PutLE(header, k < fatSectors ? directorySectors + k : kNone, 4);
    header.resize(kSector, 0);
    header.insert(header.end(), directory.begin(), directory.end());
    header.insert(header.end(), fat.begin(), fat.end());
    return header;
}

}  // namespace

// A directory of 200,000 entries is measured before libgsf walks it: all of
// them children of the root (libgsf would sort them for minutes), or a
// chain of siblings (libgsf would recurse through it until the stack is
// gone), is refused at once with its reason; spread over storages it is
// walked and the file refused for what it lacks.
TEST(AafStructuredStorage, DirectoriesBeyondTheBoundsAreRefusedAtOnce)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> parent;
        std::set<std::uint32_t> storages;
        bool chained;
        std::string reason;
        std::chrono::milliseconds within;
    };
    std::vector<Case> cases;
    cases.push_back({"200,000 children of the root", std::vector<std::uint32_t>(200000, 0), {}, false,
                     "a storage of its directory holds more than 16384 children", std::chrono::seconds(1)});
    cases.push_back({"a chain of 5,000 siblings", std::vector<std::uint32_t>(5000, 0), {}, true,
                     "its directory's links nest deeper than 4096", std::chrono::seconds(1)});
    Case spread{"200,000 entries in 2,000 storages", {}, {}, false, "a storage has no \"properties\" stream",
                std::chrono::seconds(5)};
    for (std::uint32_t s = 0; s < 2000; ++s) {
        const std::uint32_t storage = static_cast<std::uint32_t>(spread.parent.size()) + 1;
        spread.parent.push_back(0);
        spread.storages.insert(storage);
        for (int k = 0; k < 99; ++k)
            spread.parent.push_back(storage);
    }
    cases.push_back(spread);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = CompoundDirectory(c.parent, c.storages, c.chained);
        QemLog::Capture log;
        aafsdk::IAAFFilePtr opened;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(aafsdk::AAFFileOpenMemory(file.data(), file.size(), &opened), aafsdk::AAFRESULT_NOT_AAF_FILE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, qemtest::Stretched(c.within));
        EXPECT_TRUE(log.HasPart("the structured-storage AAF cannot be read: " + c.reason)) << c.reason;
    }
}

// An editor's composition in the structured-storage encoding: a class the
// file's meta-dictionary defines (a private clip class whose parent is the
// source clip), an edge code slot and a pulldown timecode slot beside the
// picture. The private clip plays as the source clip it derives from; the
// other slots are passed over.
TEST(AafStructuredStorage, AClassTheFileDefinesReadsAsItsParent)
{
    const auto vfile = MobId(101), master = MobId(1), comp = MobId(60);
    Stored s;
    auto picture = s.Picture("/m/v.mxf");
    auto vmob = s.Mob(0x37, vfile, {});
    vmob->Strong(0x4701, picture);
    auto mastermob = s.Mob(0x36, master, {s.Slot(1, s.Clip(kPicture, 100, vfile, 0))});
    // The private class {0E7F0101-0101-0100-060E-2B3402060101}: its objects'
    // storages carry its class ID.
    const Bytes privateLabel = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01,
                                0x0E, 0x7F, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00};
    auto own = s.Clip(kPicture, 6, master, 40);
    auto edge = s.Component(0x04, {0x89, 0xEE, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12, 0xD2, 0xBB, 0x2A, 0xF0, 0xD2, 0x34,
                                   0x11, 0xD2},
                            30);
    edge->Int(0x0401, 1234, 8).Int(0x0402, 1, 1).Int(0x0403, 1, 1);
    auto timecode = s.Component(0x14, kTimecode, 30);
    timecode->Int(0x1501, 90000, 8).Int(0x1502, 25, 2).Int(0x1503, 0, 1);
    auto pulldown = s.Component(0x0C, kTimecode, 30);
    pulldown->Strong(0x0D01, timecode).Int(0x0D02, 0, 1).Int(0x0D03, 0, 1).Int(0x0D04, 0, 4);
    auto composition =
        s.Mob(0x35, comp,
              {s.Slot(1, s.Sequence(kPicture, 30, {s.Clip(kPicture, 24, master, 5), own})), s.Slot(2, edge),
               s.Slot(3, pulldown)});
    composition->Data(0x4408, StoredAuid(kTopLevel));
    auto storage = Make(0x18);
    storage->Set(0x1901, {composition, vmob, mastermob}, 0x4401);
    auto header = Make(0x2F);
    header->Int(0x3B01, 0x4949, 2).Strong(0x3B03, storage);
    auto definition = Make(0);
    definition->Data(0x0005, StoredAuid(privateLabel))
        .Data(0x0006, Utf16LE("ACME clip"))
        .WeakDefinition(0x0008, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01,
                                 0x11, 0x00});
    auto metaDictionary = Make(0);
    metaDictionary->Set(0x0003, {definition}, 0x0005);
    // The private clip's storage gets the private class ID.
    gPrivateClass = StoredAuid(privateLabel);
    gPrivateObject = own.get();
    const Bytes bytes = CompoundFile(header, metaDictionary);
    gPrivateObject = nullptr;
    const Read r = ReadComposition(bytes);
    ASSERT_EQ(r.open, 0);
    ASSERT_EQ(r.build, 0);
    EXPECT_EQ(r.segments, "0+24@5#1 24+6@40#1 | ");
    EXPECT_EQ(r.picturePath, "/m/v.mxf");
    EXPECT_EQ(r.timecode, 0);  // the pulldown's timecode is no timecode slot's segment
}

// An editor's sound slot under a slot-wide pan in both encodings: the
// effect names its operation by a weak reference to the definition in the
// header's dictionary. Both read to the clips of the sequence inside the
// effect, and both name the operation by the dictionary's name.
TEST(AafStructuredStorage, ASoundSlotUnderAPanReadsAsItsKlvTwin)
{
    const auto master = MobId(1), comp = MobId(60);
    // {9D2EA893-0968-11D3-8A38-0050040EF7D2}, the pan of the AAF dictionary.
    const Bytes pan = {0x9D, 0x2E, 0xA8, 0x93, 0x09, 0x68, 0x11, 0xD3, 0x8A, 0x38, 0x00, 0x50, 0x04, 0x0E, 0xF7, 0xD2};
    Bytes klv;
    {
        AafBuilder b;
        const Id definition = b.OperationDefinition(pan, "Audio Pan", Kind::Sound);
        const Id effect = b.Effect(Kind::Sound, 56, AafBuilder::kNone,
                                   {b.Sequence(Kind::Sound, {b.SourceClip(Kind::Sound, 20, master, 1, 3),
                                                             b.Filler(Kind::Sound, 6),
                                                             b.SourceClip(Kind::Sound, 30, master, 1, 40)})});
        b.SetOperation(effect, definition);
        const Id mob = b.CompositionMob(
            comp, {b.Slot(1, b.Sequence(Kind::Picture, {b.SourceClip(Kind::Picture, 56, master, 1, 0)})),
                   b.Slot(2, effect)});
        b.Set(mob, 0x4408, kTopLevel);
        klv = b.Bytes();
    }
    Stored s;
    const Bytes label = AafBuilder::AuidLabel(pan);
    auto effect = s.Component(0x0A, kSound, 56);
    effect->WeakDefinition(0x0B01, label)
        .Vector(0x0B02, {s.Sequence(kSound, 56,
                                    {s.Clip(kSound, 20, master, 3), s.Component(0x09, kSound, 6),
                                     s.Clip(kSound, 30, master, 40)})});
    auto composition = s.Mob(0x35, comp,
                             {s.Slot(1, s.Sequence(kPicture, 56, {s.Clip(kPicture, 56, master, 0)})), s.Slot(2, effect)});
    composition->Data(0x4408, StoredAuid(kTopLevel));
    auto storage = Make(0x18);
    storage->Set(0x1901, {composition}, 0x4401);
    auto definition = Make(0x1C);
    definition->Data(0x1B01, StoredAuid(label)).Data(0x1B02, Utf16LE("Audio Pan"));
    auto dictionary = Make(0x22);
    dictionary->Set(0x2603, {definition}, 0x1B01);
    auto header = Make(0x2F);
    header->Int(0x3B01, 0x4949, 2).Strong(0x3B03, storage).Strong(0x3B04, dictionary);
    auto metaDictionary = Make(0);
    for (const Bytes& bytes : {klv, CompoundFile(header, metaDictionary)}) {
        SCOPED_TRACE(bytes[0] == 0xD0 ? "structured storage" : "KLV");
        QemLog::Capture log;
        const Read r = ReadComposition(bytes);
        ASSERT_EQ(r.open, 0);
        ASSERT_EQ(r.build, 0);
        EXPECT_EQ(r.segments, "0+56@0#1 | 0+20@3#1 20+6@0f#0 26+30@40#1 | ");
        EXPECT_TRUE(log.HasPart(": an effect \"Audio Pan\" has no rendering; such effects play their one input "
                                "without the effect (first in slot 2)"));
    }
}
