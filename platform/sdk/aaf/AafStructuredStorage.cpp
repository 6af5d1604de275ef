#include "platform/sdk/aaf/AafStructuredStorage.h"

#include "platform/qemlog/QemLog.h"
#include "platform/sdk/aaf/AafKlv.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace aafsdk {

namespace {

// The stored forms of the properties of a "properties" stream.
constexpr std::uint16_t kData = 0x82, kStrongReference = 0x22, kStrongReferenceVector = 0x32,
                        kStrongReferenceSet = 0x3A, kWeakReference = 0x02;
// The root object's meta-dictionary and header.
constexpr std::uint16_t kRootMetaDictionary = 0x0001, kRootHeader = 0x0002;
// Of the meta-dictionary's definitions: their identification (an AUID), a
// class's parent class (a weak reference), a property's local ID.
constexpr std::uint16_t kMetaIdentification = 0x0005, kMetaName = 0x0006, kMetaParentClass = 0x0008,
                        kMetaLocalId = 0x000D;
// Storages below the root deeper than this, or more objects than this, are
// not an AAF file (a damaged directory can nest storages without end).
constexpr int kMaxDepth = 200;
constexpr std::size_t kMaxObjects = 1 << 20;
// libgsf walks the compound file's directory when it opens it, before any
// bound of the reader's is asked: it inserts each storage's children into a
// sorted list (time growing with the square of their number: 16,384 take
// about a second) and follows the links of the directory's trees by
// recursion (a chain of siblings tens of thousands long overflows the
// stack). The directory is measured first, and one beyond these bounds is
// refused: more entries than the reader takes objects, more children of one
// storage, or links that nest deeper (the balanced trees of a compound
// file's writers nest a few dozen deep).
constexpr std::size_t kMaxChildren = 16384;
constexpr int kMaxLinkDepth = 4096;

template <class T>
struct Unref {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
using InputPtr = std::unique_ptr<GsfInput, Unref<GsfInput>>;

std::uint64_t ReadLE(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::vector<std::uint8_t> Reversed(const std::uint8_t* p, std::size_t n)
{
    return std::vector<std::uint8_t>(std::reverse_iterator<const std::uint8_t*>(p + n),
                                     std::reverse_iterator<const std::uint8_t*>(p));
}

// An AUID as it is stored (Data1, Data2 and Data3 little-endian, then
// Data4) in the label form of the KLV encoding: Data4, then Data1, Data2
// and Data3 most significant byte first.
std::vector<std::uint8_t> LabelOfAuid(const std::uint8_t* a)
{
    std::vector<std::uint8_t> out(a + 8, a + 16);
    for (int i : {3, 2, 1, 0, 5, 4, 7, 6})
        out.push_back(a[i]);
    return out;
}

// A mob ID as stored (the SMPTE label, length and instance bytes, then the
// material number as an AUID) in the KLV encoding's byte order.
std::vector<std::uint8_t> KlvMobId(const std::uint8_t* m)
{
    std::vector<std::uint8_t> out(m, m + 16);
    for (int i : {3, 2, 1, 0, 5, 4, 7, 6})
        out.push_back(m[16 + i]);
    out.insert(out.end(), m + 24, m + 32);
    return out;
}

// How a data property's stored value becomes its KLV value.
enum class Kind { Raw, Integer, Rational, Label, MobId, Text };

Kind KindOf(std::uint16_t pid)
{
    switch (pid) {
    case tag::SlotID:
    case tag::PhysicalTrackNumber:
    case tag::Origin:
    case tag::Length:
    case tag::StartTime:
    case tag::SourceMobSlotID:
    case tag::TimecodeStart:
    case tag::TimecodeFPS:
    case tag::CutPoint:
    case tag::RelativeScope:
    case tag::RelativeSlot:
    case tag::ContainerDuration:
    case tag::StoredHeight:
    case tag::StoredWidth:
    case tag::DisplayHeight:
    case tag::DisplayWidth:
    case tag::DisplayXOffset:
    case tag::DisplayYOffset:
    case tag::ComponentDepth:
    case tag::HorizontalSubsampling:
    case tag::QuantizationBits:
    case tag::Channels:
    case tag::AverageBPS:
    case tag::BlockAlign:
        return Kind::Integer;
    case tag::EditRate:
    case tag::SampleRate:
    case tag::AspectRatio:
    case tag::AudioSamplingRate:
        return Kind::Rational;
    case tag::UsageCode:
    case tag::Compression:
    case tag::DataDefinition:
    case tag::DefinitionIdentification:
        return Kind::Label;
    case tag::MobID:
    case tag::SourceID:
        return Kind::MobId;
    case tag::MobName:
    case tag::SlotName:
    case tag::URLString:
    case tag::TaggedValueName:
    case tag::DefinitionName:
        return Kind::Text;
    default:
        return Kind::Raw;  // kept as stored (an indirect value keeps its byte order byte)
    }
}

bool ConvertData(std::uint16_t pid, const std::uint8_t* v, std::size_t n, std::vector<std::uint8_t>* out)
{
    switch (KindOf(pid)) {
    case Kind::Integer:
        if (n != 1 && n != 2 && n != 4 && n != 8)
            return false;
        *out = Reversed(v, n);
        return true;
    case Kind::Rational:
        if (n != 8)
            return false;
        *out = Reversed(v, 4);
        for (std::uint8_t b : Reversed(v + 4, 4))
            out->push_back(b);
        return true;
    case Kind::Label:
        if (n != 16)
            return false;
        *out = LabelOfAuid(v);
        return true;
    case Kind::MobId:
        if (n != 32)
            return false;
        *out = KlvMobId(v);
        return true;
    case Kind::Text:
        if (n % 2)
            return false;
        out->clear();
        for (std::size_t i = 0; i < n; i += 2) {
            out->push_back(v[i + 1]);
            out->push_back(v[i]);
        }
        return true;
    case Kind::Raw:
        break;
    }
    // A dynamic property (its ID from the meta-dictionary) is read only as
    // a 4-byte integer, the Avid resolution ID among them.
    if (pid >= 0x8000 && n == 4) {
        *out = Reversed(v, n);
        return true;
    }
    out->assign(v, v + n);
    return true;
}

// The UTF-8 form of a stored UTF-16 little-endian name (up to its
// terminator).
std::string NameOf(const std::uint8_t* v, std::size_t n)
{
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const std::uint32_t c = static_cast<std::uint32_t>(ReadLE(v + i, 2));
        if (c == 0)
            break;
        wide.push_back(static_cast<wchar_t>(c));
    }
    return AafNarrowPath(wide);
}

// libgsf reports what it meets in a damaged compound file through GLib's
// log; those lines go to the process log (as warnings: the reader refuses
// the file with its own reason), not to standard error.
// The messages of the read on this thread: the first few are logged, the
// first one names the damage in the reader's reason.
thread_local int tMessages = 0;
thread_local std::string tFirstMessage;
constexpr int kMessagesLogged = 4;

void GsfMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    const std::string text = std::string(domain ? domain : "libgsf") + ": " + (message ? message : "");
    if (tMessages++ == 0)
        tFirstMessage = text;
    if (tMessages <= kMessagesLogged)
        QemCore::Log(QemCore::LogWarning, 0, "aafsdk", text.c_str(), "platform/sdk/aaf", 0, "ReadStructuredStorage");
}

void RouteGsfMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(domain, levels, GsfMessage, nullptr);
    });
}


// The compound file's directory measured from its header, its FAT and the
// directory's chain of sectors: false with the reason when it is beyond
// the bounds above. What libgsf refuses on its own (a header it does not
// take, sectors past the end) is left to it.
bool BoundDirectory(const std::uint8_t* data, std::size_t size, std::string* reason)
{
    if (size < 512)
        return true;
    const auto le32 = [data](std::size_t at) { return static_cast<std::uint32_t>(ReadLE(data + at, 4)); };
    const unsigned shift = static_cast<unsigned>(ReadLE(data + 0x1E, 2));
    if (shift != 9 && shift != 12)
        return true;
    const std::size_t sector = std::size_t(1) << shift;
    const std::size_t perSector = sector / 4;
    const std::uint64_t sectors = size / sector;  // the header's sector is one of them
    const auto at = [sector](std::uint32_t s) { return (static_cast<std::uint64_t>(s) + 1) * sector; };
    constexpr std::uint32_t kLastRegular = 0xFFFFFFF9;
    // The FAT's sectors: the header's first 109, then the DIFAT's chain.
    std::vector<std::uint32_t> fat;
    const std::uint32_t fatCount = le32(0x2C);
    for (std::uint32_t k = 0; k < fatCount && k < 109; ++k)
        fat.push_back(le32(0x4C + 4 * k));
    std::uint32_t difat = le32(0x44);
    for (std::uint64_t steps = 0; fat.size() < fatCount && difat <= kLastRegular && at(difat) + sector <= size;
         ++steps) {
        if (steps > sectors) {
            *reason = "the compound file's DIFAT chain loops";
            return false;
        }
        const std::uint64_t base = at(difat);
        for (std::size_t k = 0; k + 1 < perSector && fat.size() < fatCount; ++k)
            fat.push_back(le32(static_cast<std::size_t>(base + 4 * k)));
        difat = le32(static_cast<std::size_t>(base + sector - 4));
    }
    const auto next = [&](std::uint32_t s) -> std::uint32_t {
        const std::size_t k = s / perSector;
        if (k >= fat.size() || fat[k] > kLastRegular || at(fat[k]) + sector > size)
            return 0xFFFFFFFE;
        return le32(static_cast<std::size_t>(at(fat[k]) + 4 * (s % perSector)));
    };
    // The directory's entries along its chain; the allocated ones counted.
    std::vector<const std::uint8_t*> entries;
    std::size_t allocated = 0;
    std::uint32_t s = le32(0x30);
    for (std::uint64_t steps = 0; s <= kLastRegular && at(s) + sector <= size; ++steps, s = next(s)) {
        if (steps > sectors) {
            *reason = "the compound file's directory chain loops";
            return false;
        }
        for (std::size_t k = 0; k < sector / 128; ++k) {
            const std::uint8_t* e = data + at(s) + 128 * k;
            entries.push_back(e);
            if (e[66] >= 1 && e[66] <= 5 && ++allocated > kMaxObjects) {
                *reason = "its directory holds more than " + std::to_string(kMaxObjects) +
                          " entries, more than the reader takes objects";
                return false;
            }
        }
    }
    if (entries.empty())
        return true;
    // The trees as libgsf walks them from the root: each node's left and
    // right siblings and its child, one level of recursion each.
    struct Step {
        std::uint32_t node;
        std::uint32_t owner;  // the storage whose children the node is among
        int depth;
    };
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::vector<bool> seen(entries.size(), false);
    std::vector<std::uint32_t> children(entries.size(), 0);
    std::vector<Step> stack{{0, kNone, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (step.node >= entries.size() || seen[step.node])
            continue;
        seen[step.node] = true;
        if (step.depth > kMaxLinkDepth) {
            *reason = "its directory's links nest deeper than " + std::to_string(kMaxLinkDepth);
            return false;
        }
        if (step.owner != kNone && ++children[step.owner] > kMaxChildren) {
            *reason = "a storage of its directory holds more than " + std::to_string(kMaxChildren) + " children";
            return false;
        }
        const std::uint8_t* e = entries[step.node];
        for (std::size_t link : {68, 72})
            stack.push_back({static_cast<std::uint32_t>(ReadLE(e + link, 4)), step.owner, step.depth + 1});
        if (e[66] == 1 || e[66] == 5)
            stack.push_back({static_cast<std::uint32_t>(ReadLE(e + 76, 4)), step.node, step.depth + 1});
    }
    return true;
}

class Reader {
public:
    Reader(const std::shared_ptr<AafFileData>& file, std::string* reason) : mFile(file), mReason(*reason) {}

    // The object of a storage; false with the reason set.
    bool ReadObject(GsfInfile* storage, int depth, AafFileData::Uid* uid)
    {
        if (depth > kMaxDepth)
            return Fail("its storages nest deeper than " + std::to_string(kMaxDepth) +
                        " (a cycle of references or a damaged directory)");
        if (mFile->objects.size() >= kMaxObjects)
            return Fail("it has more than " + std::to_string(kMaxObjects) + " objects");
        // The storage's class ID is the object's class (in label form); a
        // storage without one is of no class.
        std::uint8_t clsid[16] = {};
        std::vector<std::uint8_t> label(16, 0);
        if (GSF_IS_INFILE_MSOLE(storage) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), clsid))
            label = LabelOfAuid(clsid);
        auto object = std::make_shared<IAAFObject>(mFile, label.data());
        // An instance UID of this reader's own: the encoding has none.
        AafFileData::Uid id = {0xAF, 0x55, 0x00, 0x00};
        const std::size_t number = ++mCount;
        for (int i = 0; i < 8; ++i)
            id[8 + i] = static_cast<std::uint8_t>(number >> (56 - 8 * i));
        Set(*object, tag::InstanceUID, std::vector<std::uint8_t>(id.begin(), id.end()));
        if (!mFile->objects.emplace(id, object).second)
            return Fail("two objects share one instance UID");
        std::vector<std::uint8_t> properties;
        if (!ReadStream(storage, "properties", &properties))
            return false;
        if (!ReadProperties(storage, depth, properties, *object))
            return false;
        *uid = id;
        return true;
    }

    // The root storage: the header it names.
    bool ReadRoot(GsfInfile* root)
    {
        std::vector<std::uint8_t> properties;
        if (!ReadStream(root, "properties", &properties))
            return false;
        std::vector<Entry> entries;
        if (!Entries(properties, &entries))
            return false;
        // The meta-dictionary first: the classes and dynamic properties the
        // file defines beyond the AAF object model's.
        for (const Entry& e : entries) {
            AafFileData::Uid uid;
            if (e.pid == kRootMetaDictionary && e.form == kStrongReference &&
                !Strong(root, 0, properties.data() + e.at, e.size, &uid))
                return false;
        }
        LearnDefinitions();
        for (const Entry& e : entries) {
            if (e.pid != kRootHeader)
                continue;
            if (e.form != kStrongReference)
                return Fail("the root's header is not a strong reference");
            AafFileData::Uid uid;
            if (!Strong(root, 0, properties.data() + e.at, e.size, &uid))
                return false;
            mFile->ResolveClasses();
            mFile->header = mFile->Find(uid.data());
            if (!mFile->header || mFile->header->Class() != AafClassIndex("Header"))
                return Fail("the root's header is no header object");
            return true;
        }
        return Fail("the root names no header");
    }

private:
    struct Entry {
        std::uint16_t pid = 0, form = 0;
        std::size_t at = 0, size = 0;
    };

    bool Fail(const std::string& why)
    {
        if (mReason.empty())
            mReason = why;
        return false;
    }

    // What the meta-dictionary's objects (read so far, before the header)
    // define: each property's local ID with its label, as the primer of a
    // KLV file names them, and each class's parent (a weak reference by the
    // parent's identification) with its name.
    void LearnDefinitions()
    {
        for (const auto& entry : mFile->objects) {
            const IAAFObject& o = *entry.second;
            const auto* id = o.Prop(kMetaIdentification);
            if (!id || id->size() != 16)
                continue;
            const std::vector<std::uint8_t> label = LabelOfAuid(id->data());
            const auto* local = o.Prop(kMetaLocalId);
            if (local && local->size() == 2)
                mFile->primer.Add(static_cast<mxflib::UInt16>(ReadLE(local->data(), 2)), mxflib::UL(label.data()));
            const auto* parent = o.Prop(kMetaParentClass);
            if (parent && parent->size() == 16) {
                AafFileData::DefinedClass c;
                c.parent = AafFileData::NormalLabel(parent->data());
                if (const auto* name = o.Prop(kMetaName))
                    c.name = NameOf(name->data(), name->size());
                mFile->definedClasses[AafFileData::NormalLabel(label.data())] = c;
            }
        }
    }

    static void Set(IAAFObject& object, std::uint16_t pid, std::vector<std::uint8_t> value)
    {
        if (object.mProps.emplace(pid, std::move(value)).second)
            object.mOrder.push_back(pid);
    }

    InputPtr Child(GsfInfile* storage, const std::string& name)
    {
        InputPtr child(gsf_infile_child_by_name(storage, name.c_str()));
        if (child)
            return child;
        // Compound-file names compare without regard to case.
        const int n = gsf_infile_num_children(storage);
        for (int i = 0; i < n; ++i) {
            const char* other = gsf_infile_name_by_index(storage, i);
            if (other && g_ascii_strcasecmp(other, name.c_str()) == 0)
                return InputPtr(gsf_infile_child_by_index(storage, i));
        }
        return nullptr;
    }

    bool ReadStream(GsfInfile* storage, const std::string& name, std::vector<std::uint8_t>* out)
    {
        InputPtr stream = Child(storage, name);
        if (!stream || IsStorage(stream.get()))
            return Fail("a storage has no \"" + name + "\" stream");
        const gsf_off_t size = gsf_input_size(stream.get());
        if (size < 0 || size > (gsf_off_t(1) << 28))
            return Fail("the \"" + name + "\" stream has an impossible size");
        out->resize(static_cast<std::size_t>(size));
        if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), out->data()))
            return Fail("the \"" + name + "\" stream is cut short");
        return true;
    }

    // The entries of a "properties" stream: byte order 'L', a version
    // byte, the count, then per property its ID, stored form and size, and
    // the values one after the other.
    bool Entries(const std::vector<std::uint8_t>& p, std::vector<Entry>* entries)
    {
        if (p.size() < 4)
            return Fail("a \"properties\" stream is cut short");
        if (p[0] != 0x4C)
            return Fail("a \"properties\" stream is not little-endian");
        const std::size_t count = static_cast<std::size_t>(ReadLE(p.data() + 2, 2));
        std::size_t at = 4 + 6 * count;
        if (at > p.size())
            return Fail("a \"properties\" stream is cut short in its entries");
        for (std::size_t i = 0; i < count; ++i) {
            Entry e;
            e.pid = static_cast<std::uint16_t>(ReadLE(p.data() + 4 + 6 * i, 2));
            e.form = static_cast<std::uint16_t>(ReadLE(p.data() + 6 + 6 * i, 2));
            e.size = static_cast<std::size_t>(ReadLE(p.data() + 8 + 6 * i, 2));
            e.at = at;
            if (e.size > p.size() - at)
                return Fail("a property runs past its \"properties\" stream");
            at += e.size;
            entries->push_back(e);
        }
        return true;
    }

    bool ReadProperties(GsfInfile* storage, int depth, const std::vector<std::uint8_t>& p, IAAFObject& object)
    {
        std::vector<Entry> entries;
        if (!Entries(p, &entries))
            return false;
        for (const Entry& e : entries) {
            const std::uint8_t* v = p.data() + e.at;
            std::vector<std::uint8_t> value;
            switch (e.form) {
            case kData:
                if (!ConvertData(e.pid, v, e.size, &value))
                    return Fail("property " + Hex(e.pid) + " has a value of the wrong size");
                break;
            case kStrongReference: {
                AafFileData::Uid uid;
                if (!Strong(storage, depth, v, e.size, &uid))
                    return false;
                value.assign(uid.begin(), uid.end());
                break;
            }
            case kStrongReferenceVector:
            case kStrongReferenceSet:
                if (!Collection(storage, depth, v, e.size, e.form == kStrongReferenceSet, &value))
                    return false;
                break;
            case kWeakReference:
                // The referenced properties' tag, the key's property ID and
                // size, then the key: a definition's AUID or a mob ID.
                if (e.size < 5 || v[4] != e.size - 5)
                    return Fail("weak reference " + Hex(e.pid) + " is malformed");
                if (v[4] == 16)
                    value = LabelOfAuid(v + 5);
                else if (v[4] == 32)
                    value = KlvMobId(v + 5);
                else
                    value.assign(v + 5, v + e.size);
                break;
            default:
                continue;  // streams and weak reference arrays: not read
            }
            Set(object, e.pid, std::move(value));
        }
        return true;
    }

    bool Strong(GsfInfile* storage, int depth, const std::uint8_t* v, std::size_t n, AafFileData::Uid* uid)
    {
        return StrongByName(storage, depth, NameOf(v, n), uid);
    }

    // The object of the child storage of that name.
    bool StrongByName(GsfInfile* storage, int depth, const std::string& name, AafFileData::Uid* uid)
    {
        InputPtr child = Child(storage, name);
        if (!child || !IsStorage(child.get()))
            return Fail("a strong reference names no storage (\"" + name + "\")");
        return ReadObject(GSF_INFILE(child.get()), depth + 1, uid);
    }

    static bool IsStorage(GsfInput* input)
    {
        return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
    }

    // A strong reference vector or set: its index stream ("<name> index":
    // count, next free key and last free key, for a set the key's property
    // ID and size, then per element its local key, for a set its reference
    // count and key) and the elements "<name>{<local key in hex>}", as the
    // KLV array of their instance UIDs.
    bool Collection(GsfInfile* storage, int depth, const std::uint8_t* v, std::size_t n, bool set,
                    std::vector<std::uint8_t>* out)
    {
        const std::string name = NameOf(v, n);
        std::vector<std::uint8_t> index;
        if (!ReadStream(storage, name + " index", &index))
            return false;
        const std::size_t head = set ? 15 : 12;
        if (index.size() < head)
            return Fail("the index of \"" + name + "\" is cut short");
        const std::uint64_t count = ReadLE(index.data(), 4);
        const std::size_t entry = set ? 8 + index[14] : 4;
        if (count > (index.size() - head) / entry)
            return Fail("the index of \"" + name + "\" counts more elements than it holds");
        std::vector<AafFileData::Uid> uids;
        std::set<std::uint32_t> keys;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t key = static_cast<std::uint32_t>(ReadLE(index.data() + head + i * entry, 4));
            if (!keys.insert(key).second)
                return Fail("the index of \"" + name + "\" names one element twice");
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "{%x}", key);
            AafFileData::Uid uid;
            if (!StrongByName(storage, depth, name + suffix, &uid))
                return false;
            uids.push_back(uid);
        }
        out->clear();
        for (int s = 24; s >= 0; s -= 8)
            out->push_back(static_cast<std::uint8_t>(uids.size() >> s));
        for (std::uint8_t b : {0, 0, 0, 16})
            out->push_back(b);
        for (const auto& uid : uids)
            out->insert(out->end(), uid.begin(), uid.end());
        return true;
    }

    static std::string Hex(std::uint16_t pid)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", pid);
        return text;
    }

    std::shared_ptr<AafFileData> mFile;
    std::string& mReason;
    std::size_t mCount = 0;
};

}  // namespace

bool ReadStructuredStorage(const std::uint8_t* data, std::size_t size, const std::shared_ptr<AafFileData>& file,
                           std::string* reason)
{
    reason->clear();
    if (!BoundDirectory(data, size, reason))
        return false;
    RouteGsfMessages();
    tMessages = 0;
    tFirstMessage.clear();
    InputPtr input(gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
    if (!input) {
        *reason = "the compound file cannot be opened";
        return false;
    }
    GError* error = nullptr;
    std::unique_ptr<GsfInfile, Unref<GsfInfile>> root(gsf_infile_msole_new(input.get(), &error));
    if (!root) {
        *reason = std::string("the compound file is damaged or cut short: ") +
                  (error && error->message ? error->message : tMessages ? tFirstMessage : "no reason given");
        if (error)
            g_error_free(error);
        return false;
    }
    Reader reader(file, reason);
    const bool ok = reader.ReadRoot(root.get());
    if (tMessages > 0) {
        // What libgsf met is the cause of what the reader missed.
        *reason += (ok ? "" : "; ") + std::string("the compound file is damaged or cut short (") + tFirstMessage +
                   (tMessages > 1 ? ", and " + std::to_string(tMessages - 1) + " more" : "") + ")";
        return false;
    }
    return ok;
}

}  // namespace aafsdk
