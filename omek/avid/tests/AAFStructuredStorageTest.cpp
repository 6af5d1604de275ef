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

#include <cstdio>
#include <cstring>
#include <memory>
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

// Writes an object into its storage: the class ID, the "properties"
// stream, the storages of the objects it owns.
void WriteObject(GsfOutfile* storage, const Object& o)
{
    // {0D010101-0101-cc00-060E-2B3402060101} stored.
    const std::uint8_t clsid[16] = {0x01, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x00, o.cls,
                                    0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01};
    if (o.cls)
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
    auto locator = [](const std::string& path) {
        auto o = Make(0x32);
        o->Data(0x4001, Utf16LE(path));
        return o;
    };
    auto picture = Make(0x28);
    picture->Rational(0x3001, 25, 1)
        .Int(0x3203, 1920, 4)
        .Int(0x3202, 1080, 4)
        .Int(0x3209, 1920, 4)
        .Int(0x3208, 1080, 4)
        .Int(0x320C, 0, 1)
        .Data(0x3201, StoredAuid(kDnxhd))
        .Int(kResolutionPid, 1237, 4)
        .Vector(0x2F01, {locator("/m/v.mxf")});
    auto sound = Make(0x42);
    sound->Rational(0x3001, 48000, 1).Vector(0x2F01, {locator("/m/a.mxf")});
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

