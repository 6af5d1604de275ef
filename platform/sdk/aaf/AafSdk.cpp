#include "platform/sdk/aaf/AafSdk.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/Primer.h"
#include "platform/os/BufferedFile.h"
#include "platform/qemlog/QemLog.h"
#include "platform/sdk/aaf/AafFileData.h"
#include "platform/sdk/aaf/AafKlv.h"
#include "platform/sdk/aaf/AafStructuredStorage.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace aafsdk {

namespace {

void AafLog(const char* function, const std::string& text)
{
    QemCore::Log(QemCore::LogError, 0, "aafsdk", text.c_str(), "platform/sdk/aaf", 0, function);
}

std::mutex gLoadMutex;
int gLoadCount = 0;

using Uid = AafFileData::Uid;

std::uint64_t ReadBE(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The classes the layer asks for by name.
namespace klass {
constexpr int Mob = AafClassIndex("Mob"), CompositionMob = AafClassIndex("CompositionMob"),
              MasterMob = AafClassIndex("MasterMob"), SourceMob = AafClassIndex("SourceMob"),
              MobSlot = AafClassIndex("MobSlot"), TimelineMobSlot = AafClassIndex("TimelineMobSlot"),
              Component = AafClassIndex("Component"), Segment = AafClassIndex("Segment"),
              Sequence = AafClassIndex("Sequence"), SourceClip = AafClassIndex("SourceClip"),
              SourceReference = AafClassIndex("SourceReference"), Filler = AafClassIndex("Filler"),
              Timecode = AafClassIndex("Timecode"), Transition = AafClassIndex("Transition"),
              OperationGroup = AafClassIndex("OperationGroup"), NestedScope = AafClassIndex("NestedScope"),
              ScopeReference = AafClassIndex("ScopeReference"), Selector = AafClassIndex("Selector"),
              EssenceGroup = AafClassIndex("EssenceGroup"), EssenceDescriptor = AafClassIndex("EssenceDescriptor"),
              FileDescriptor = AafClassIndex("FileDescriptor"),
              DigitalImageDescriptor = AafClassIndex("DigitalImageDescriptor"),
              CDCIDescriptor = AafClassIndex("CDCIDescriptor"), Locator = AafClassIndex("Locator"),
              Header = AafClassIndex("Header"), ContentStorage = AafClassIndex("ContentStorage"),
              TaggedValue = AafClassIndex("TaggedValue"), ClassDefinition = AafClassIndex("ClassDefinition"),
              InterchangeObject = AafClassIndex("InterchangeObject"),
              DefinitionObject = AafClassIndex("DefinitionObject"),
              OperationDefinition = AafClassIndex("OperationDefinition");
}  // namespace klass

// The class an interface stands for.
int ClassOfInterface(AafInterface iid)
{
    switch (iid) {
    case AafInterface::Object: return klass::InterchangeObject;
    case AafInterface::Mob: return klass::Mob;
    case AafInterface::SourceMob: return klass::SourceMob;
    case AafInterface::MobSlot: return klass::MobSlot;
    case AafInterface::TimelineMobSlot: return klass::TimelineMobSlot;
    case AafInterface::Component: return klass::Component;
    case AafInterface::Segment: return klass::Segment;
    case AafInterface::Sequence: return klass::Sequence;
    case AafInterface::SourceClip: return klass::SourceClip;
    case AafInterface::SourceReference: return klass::SourceReference;
    case AafInterface::Filler: return klass::Filler;
    case AafInterface::Timecode: return klass::Timecode;
    case AafInterface::Transition: return klass::Transition;
    case AafInterface::OperationGroup: return klass::OperationGroup;
    case AafInterface::NestedScope: return klass::NestedScope;
    case AafInterface::ScopeReference: return klass::ScopeReference;
    case AafInterface::Selector: return klass::Selector;
    case AafInterface::EssenceGroup: return klass::EssenceGroup;
    case AafInterface::EssenceDescriptor: return klass::EssenceDescriptor;
    case AafInterface::FileDescriptor: return klass::FileDescriptor;
    case AafInterface::DigitalImageDescriptor: return klass::DigitalImageDescriptor;
    case AafInterface::CDCIDescriptor: return klass::CDCIDescriptor;
    case AafInterface::Locator: return klass::Locator;
    case AafInterface::DefinitionObject: return klass::DefinitionObject;
    case AafInterface::OperationDefinition: return klass::OperationDefinition;
    }
    return -1;
}

std::string Hex(const std::uint8_t* p, std::size_t n)
{
    return AafHex(p, n);
}

std::string TagText(std::uint16_t t)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04X", t);
    return b;
}

// UTF-16 text of n bytes at p, big- or little-endian, up to its first zero.
std::wstring DecodeUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian)
{
    auto unit = [p, bigEndian](std::size_t i) {
        return bigEndian ? (static_cast<std::uint32_t>(p[i]) << 8) | p[i + 1]
                         : (static_cast<std::uint32_t>(p[i + 1]) << 8) | p[i];
    };
    std::wstring out;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        std::uint32_t c = unit(i);
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            const std::uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::wstring DecodeUtf16BE(const std::vector<std::uint8_t>& v)
{
    return DecodeUtf16(v.data(), v.size(), true);
}

struct PropName {
    std::uint16_t tag;
    const wchar_t* name;
};
const PropName kPropNames[] = {
    {tag::InstanceUID, L"ObjectInstanceUID"}, {tag::MobID, L"MobID"}, {tag::MobName, L"Name"},
    {tag::Slots, L"Slots"}, {tag::UsageCode, L"UsageCode"}, {tag::EssenceDescription, L"EssenceDescription"},
    {tag::SlotID, L"SlotID"}, {tag::SlotName, L"SlotName"}, {tag::SlotSegment, L"Segment"},
    {tag::PhysicalTrackNumber, L"PhysicalTrackNumber"}, {tag::EditRate, L"EditRate"}, {tag::Origin, L"Origin"},
    {tag::DataDefinition, L"DataDefinition"}, {tag::Length, L"Length"}, {tag::Components, L"Components"},
};

}  // namespace


// ---------------------------------------------------------------------------
// Classes

int AafClassOfLabel(const std::uint8_t label[16])
{
    static const std::map<std::array<std::uint8_t, 8>, int> byId = [] {
        std::map<std::array<std::uint8_t, 8>, int> m;
        for (int i = 0; i < kAafClassCount; ++i) {
            std::array<std::uint8_t, 8> id;
            std::memcpy(id.data(), kAafClasses[i].id, 8);
            m.emplace(id, i);
        }
        return m;
    }();
    static const std::uint8_t head[5] = {0x06, 0x0E, 0x2B, 0x34, 0x02};
    if (std::memcmp(label, head, 5) != 0 || label[6] != 0x01)
        return -1;
    std::array<std::uint8_t, 8> id;
    std::memcpy(id.data(), label + 8, 8);
    auto it = byId.find(id);
    return it == byId.end() ? -1 : it->second;
}

AafFileData::Uid AafFileData::NormalLabel(const std::uint8_t* label)
{
    Uid l;
    std::memcpy(l.data(), label, 16);
    if (l[0] == 0x06 && l[1] == 0x0E && l[2] == 0x2B && l[3] == 0x34 && l[4] == 0x02) {
        l[5] = 0x06;
        l[7] = 0x01;
    }
    return l;
}

int AafFileData::ResolveClass(const std::uint8_t* label) const
{
    Uid l = NormalLabel(label);
    // A chain of definitions longer than the table's deepest is a loop.
    for (int depth = 0; depth <= kAafClassCount; ++depth) {
        const int c = AafClassOfLabel(l.data());
        if (c >= 0)
            return c;
        auto defined = definedClasses.find(l);
        if (defined == definedClasses.end())
            return -1;
        l = defined->second.parent;
    }
    return -1;
}

std::string AafFileData::DescribeClass(const std::uint8_t* label) const
{
    const int own = AafClassOfLabel(label);
    if (own >= 0)
        return kAafClasses[own].name;
    auto defined = definedClasses.find(NormalLabel(label));
    if (defined == definedClasses.end())
        return "class " + Hex(label, 16) + " (neither the AAF object model's nor defined by the file)";
    const int c = ResolveClass(label);
    return "class \"" + (defined->second.name.empty() ? Hex(label, 16) : defined->second.name) +
           "\" of the file's dictionary (" + (c >= 0 ? std::string("a ") + kAafClasses[c].name : "of no known parent") +
           ")";
}

void AafFileData::ResolveClasses()
{
    for (auto& entry : objects)
        entry.second->SetClass(ResolveClass(entry.second->ClassLabel().data()));
}

void AafFileData::IndexDefinitions()
{
    definitions.clear();
    for (const auto& entry : objects) {
        const auto* id = entry.second->Prop(tag::DefinitionIdentification);
        if (!id || id->size() != 16 || !entry.second->Offers(AafInterface::DefinitionObject))
            continue;
        Uid key;
        std::memcpy(key.data(), id->data(), 16);
        definitions.emplace(key, entry.second);
    }
}

// ---------------------------------------------------------------------------
// Loading

HRESULT AAFLoad(const char* dllName)
{
    if (!dllName || !*dllName) {
        AafLog("AAFLoad", "no library name given");
        return AAFRESULT_DLL_LOAD_FAILED;
    }
    std::lock_guard<std::mutex> lock(gLoadMutex);
    return gLoadCount++ > 0 ? AAFRESULT_DLL_ALREADY_LOADED : AAF_S_OK;
}

HRESULT AAFUnload()
{
    std::lock_guard<std::mutex> lock(gLoadMutex);
    if (gLoadCount == 0) {
        AafLog("AAFUnload", "the library is not loaded");
        return AAF_E_FAIL;
    }
    --gLoadCount;
    return AAF_S_OK;
}

int AAFLoadCount()
{
    std::lock_guard<std::mutex> lock(gLoadMutex);
    return gLoadCount;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

HRESULT ParseKlv(const std::uint8_t* data, std::size_t size, std::shared_ptr<AafFileData>* out)
{
    auto file = std::make_shared<AafFileData>();
    if (size >= 8 && std::memcmp(data, kStructuredStorageMagic, 8) == 0) {
        std::string reason;
        if (!ReadStructuredStorage(data, size, file, &reason)) {
            AafLog("AAFFileOpenExistingRead", "the structured-storage AAF cannot be read: " + reason);
            return AAFRESULT_NOT_AAF_FILE;
        }
        *out = std::move(file);
        return AAF_S_OK;
    }
    // First the items: the primer read, the local sets kept for their
    // objects (a set of a class the file defines may come before the
    // definition), then the definitions, then the objects.
    struct Item {
        const std::uint8_t* key;
        const std::uint8_t* value;
        std::size_t size;
    };
    std::vector<Item> sets;
    const std::uint8_t* p = data;
    std::size_t left = size;
    bool sawPrimer = false;
    while (left > 0) {
        if (left < 17) {
            AafLog("AAFFileOpenExistingRead", "a KLV item is cut short after its key");
            return AAFRESULT_NOT_AAF_FILE;
        }
        const std::uint8_t* key = p;
        p += 16;
        left -= 16;
        mxflib::Length length = mxflib::ReadBER(&p, &left);
        if (length < 0 || static_cast<std::uint64_t>(length) > left) {
            AafLog("AAFFileOpenExistingRead", "a KLV item has a bad length or runs past the end");
            return AAFRESULT_NOT_AAF_FILE;
        }
        const std::uint8_t* value = p;
        std::size_t n = static_cast<std::size_t>(length);
        p += n;
        left -= n;
        const bool smpte = key[0] == 0x06 && key[1] == 0x0E && key[2] == 0x2B && key[3] == 0x34;
        bool primer = true;
        for (int i = 0; i < 16; ++i)
            if (i != 7 && key[i] != kPrimerKey[i])
                primer = false;
        if (primer) {
            if (!file->primer.ReadValue(value, n)) {
                AafLog("AAFFileOpenExistingRead", "the primer pack is malformed");
                return AAFRESULT_NOT_AAF_FILE;
            }
            sawPrimer = true;
            continue;
        }
        // A local set of 2-byte tags and 2-byte lengths (byte 5 0x53) holds
        // an object, unless it is one of the file's structure (partition,
        // index table: 0D 01 02 01 01); an item whose key is no SMPTE label
        // is an object only of a class the file defines.
        static const std::uint8_t kStructure[5] = {0x0D, 0x01, 0x02, 0x01, 0x01};
        if (!smpte || (key[4] == 0x02 && key[5] == 0x53 && std::memcmp(key + 8, kStructure, 5) != 0))
            sets.push_back({key, value, n});
    }
    // The objects of the sets.
    std::vector<std::pair<const std::uint8_t*, IAAFObjectPtr>> made;
    for (const Item& item : sets) {
        auto object = std::make_shared<IAAFObject>(file, item.key);
        std::size_t at = 0;
        while (at < item.size) {
            if (item.size - at < 4) {
                AafLog("AAFFileOpenExistingRead", "a local set ends inside a property header");
                return AAFRESULT_NOT_AAF_FILE;
            }
            std::uint16_t t = static_cast<std::uint16_t>(ReadBE(item.value + at, 2));
            std::size_t len = static_cast<std::size_t>(ReadBE(item.value + at + 2, 2));
            at += 4;
            if (len > item.size - at) {
                AafLog("AAFFileOpenExistingRead", "a property runs past the end of its set");
                return AAFRESULT_NOT_AAF_FILE;
            }
            if (object->mProps.emplace(t, std::vector<std::uint8_t>(item.value + at, item.value + at + len)).second)
                object->mOrder.push_back(t);
            at += len;
        }
        made.emplace_back(item.key, std::move(object));
    }
    // The classes the file defines: a class definition's identification,
    // name and parent class (the instance UID of the parent's definition,
    // or the parent's label).
    std::map<Uid, Uid> definitionIds;  // a definition's instance UID: its identification
    for (const auto& m : made) {
        const auto* id = m.second->Prop(tag::MetaIdentification);
        const auto* uid = m.second->Prop(tag::InstanceUID);
        if (AafClassOfLabel(m.first) == klass::ClassDefinition && id && id->size() == 16 && uid &&
            uid->size() == 16) {
            Uid k;
            std::memcpy(k.data(), uid->data(), 16);
            definitionIds[k] = AafFileData::NormalLabel(id->data());
        }
    }
    for (const auto& m : made) {
        const auto* id = m.second->Prop(tag::MetaIdentification);
        const auto* parent = m.second->Prop(tag::ParentClass);
        if (AafClassOfLabel(m.first) != klass::ClassDefinition || !id || id->size() != 16 || !parent ||
            parent->size() != 16)
            continue;
        Uid k;
        std::memcpy(k.data(), parent->data(), 16);
        auto named = definitionIds.find(k);
        AafFileData::DefinedClass c;
        c.parent = named != definitionIds.end() ? named->second : AafFileData::NormalLabel(parent->data());
        if (const auto* name = m.second->Prop(tag::MetaName))
            c.name = AafNarrowPath(DecodeUtf16BE(*name));
        file->definedClasses[AafFileData::NormalLabel(id->data())] = c;
    }
    for (auto& m : made) {
        const std::uint8_t* key = m.first;
        const bool smpte = key[0] == 0x06 && key[1] == 0x0E && key[2] == 0x2B && key[3] == 0x34;
        const int c = file->ResolveClass(key);
        if (!smpte && c < 0) {
            AafLog("AAFFileOpenExistingRead", "not a KLV file: an item has no SMPTE key (" + Hex(key, 16) +
                                                  ") and is of no class the file defines");
            return AAFRESULT_NOT_AAF_FILE;
        }
        m.second->SetClass(c);
        auto uid = m.second->mProps.find(tag::InstanceUID);
        if (uid == m.second->mProps.end() || uid->second.size() != 16) {
            if (c < 0)
                continue;  // a set of a class nothing here defines, and no object
            AafLog("AAFFileOpenExistingRead", "an object of the class " + file->DescribeClass(key) +
                                                  " has no instance UID");
            return AAFRESULT_NOT_AAF_FILE;
        }
        Uid k;
        std::memcpy(k.data(), uid->second.data(), 16);
        if (!file->objects.emplace(k, m.second).second) {
            AafLog("AAFFileOpenExistingRead", "two objects share one instance UID (" + Hex(k.data(), 16) + ")");
            return AAFRESULT_NOT_AAF_FILE;
        }
        if (c == klass::Header && !file->header)
            file->header = m.second;
    }
    if (!sawPrimer || !file->header) {
        AafLog("AAFFileOpenExistingRead", sawPrimer ? "the file has no header object" : "the file has no primer pack");
        return AAFRESULT_NOT_AAF_FILE;
    }
    *out = std::move(file);
    return AAF_S_OK;
}

}  // namespace

HRESULT AAFFileOpenMemory(const std::uint8_t* data, std::size_t size, IAAFFilePtr* file)
{
    if (!file || (!data && size)) {
        AafLog("AAFFileOpenMemory", "null argument");
        return AAF_E_POINTER;
    }
    file->reset();
    std::shared_ptr<AafFileData> parsed;
    HRESULT hr = ParseKlv(data, size, &parsed);
    if (AafFailed(hr))
        return hr;
    parsed->IndexDefinitions();
    *file = std::make_shared<IAAFFile>(parsed);
    return AAF_S_OK;
}

HRESULT AAFFileOpenExistingRead(const wchar_t* path, std::uint32_t modeFlags, IAAFFilePtr* file)
{
    if (!path || !file) {
        AafLog("AAFFileOpenExistingRead", "null argument");
        return AAF_E_POINTER;
    }
    if (modeFlags != 0) {
        AafLog("AAFFileOpenExistingRead", "only mode flags 0 (read-only) are supported");
        return AAF_E_FAIL;
    }
    if (AAFLoadCount() == 0) {
        AafLog("AAFFileOpenExistingRead", "the library is not loaded");
        return AAFRESULT_NOT_OPEN;
    }
    std::string narrow = AafNarrowPath(path);
    // Read whole through the media I/O layer.
    std::vector<char> read;
    const int error = qemos::ReadWholeFile(narrow, read, std::int64_t(1) << 31);
    if (error == ENOENT || error == EACCES || error == EISDIR || error == ENOTDIR) {
        AafLog("AAFFileOpenExistingRead", "cannot open \"" + narrow + "\"");
        return AAFRESULT_FILE_NOT_FOUND;
    }
    if (error != 0) {
        AafLog("AAFFileOpenExistingRead", "cannot read \"" + narrow + "\": " + std::strerror(error));
        return AAF_E_FAIL;
    }
    std::vector<std::uint8_t> bytes(read.begin(), read.end());
    HRESULT hr = AAFFileOpenMemory(bytes.data(), bytes.size(), file);
    if (AafFailed(hr))
        AafLog("AAFFileOpenExistingRead", "\"" + narrow + "\" is not a readable AAF file");
    return hr;
}

HRESULT IAAFFile::GetHeader(IAAFHeaderPtr* header) const
{
    if (!header)
        return AAF_E_POINTER;
    if (!mFile) {
        AafLog("IAAFFile::GetHeader", "the file is closed");
        return AAFRESULT_NOT_OPEN;
    }
    *header = std::make_shared<IAAFHeader>(mFile);
    return AAF_S_OK;
}

HRESULT IAAFFile::Close()
{
    if (!mFile) {
        AafLog("IAAFFile::Close", "the file is closed already");
        return AAFRESULT_NOT_OPEN;
    }
    mFile.reset();
    return AAF_S_OK;
}

HRESULT IAAFHeader::GetMobs(aafMobKind_t kind, std::vector<IAAFObjectPtr>* mobs) const
{
    if (!mobs)
        return AAF_E_POINTER;
    mobs->clear();
    IAAFObjectPtr storage;
    std::uint32_t count = 0;
    // The content storage and its mob list.
    auto cs = mFile->header->mProps.find(tag::ContentStorage);
    if (cs == mFile->header->mProps.end() || cs->second.size() != 16) {
        AafLog("IAAFHeader::GetMobs", "the header has no content storage");
        return AAFRESULT_PROP_NOT_PRESENT;
    }
    storage = mFile->Find(cs->second.data());
    if (!storage || storage->Class() != klass::ContentStorage) {
        AafLog("IAAFHeader::GetMobs", "the content storage reference is dangling");
        return AAFRESULT_PROP_NOT_PRESENT;
    }
    auto list = storage->mProps.find(tag::Mobs);
    if (list == storage->mProps.end())
        return AAF_S_OK;
    const auto& v = list->second;
    if (v.size() < 8 || ReadBE(v.data() + 4, 4) != 16 || (v.size() - 8) / 16 != ReadBE(v.data(), 4) ||
        (v.size() - 8) % 16 != 0) {
        AafLog("IAAFHeader::GetMobs", "the mob list is malformed");
        return AAFRESULT_NOT_AAF_FILE;
    }
    count = static_cast<std::uint32_t>(ReadBE(v.data(), 4));
    for (std::uint32_t i = 0; i < count; ++i) {
        IAAFObjectPtr mob = mFile->Find(v.data() + 8 + 16 * i);
        if (!mob || !AafIsA(mob->Class(), klass::Mob))
            continue;
        bool take = false;
        switch (kind) {
        case kAAFAllMob:
            take = true;
            break;
        case kAAFCompMob:
            take = AafIsA(mob->Class(), klass::CompositionMob);
            break;
        case kAAFMasterMob:
            take = AafIsA(mob->Class(), klass::MasterMob);
            break;
        case kAAFFileMob: {
            IAAFObjectPtr d;
            take = AafIsA(mob->Class(), klass::SourceMob) && !AafFailed(mob->GetEssenceDescriptor(&d)) &&
                   d->Offers(AafInterface::FileDescriptor);
            break;
        }
        }
        if (take)
            mobs->push_back(mob);
    }
    return AAF_S_OK;
}

HRESULT IAAFHeader::GetDictionary(std::shared_ptr<const void>* dictionary) const
{
    if (!dictionary)
        return AAF_E_POINTER;
    *dictionary = mFile;
    return AAF_S_OK;
}

// ---------------------------------------------------------------------------
// Objects

IAAFObject::IAAFObject(std::shared_ptr<const AafFileData> file, const std::uint8_t label[16]) : mFile(std::move(file))
{
    if (label)
        std::memcpy(mLabel.data(), label, 16);
}

std::shared_ptr<const AafFileData> IAAFObject::File() const
{
    return mFile.lock();
}

std::string IAAFObject::ClassName() const
{
    if (auto file = File())
        return file->DescribeClass(mLabel.data());
    return mClass >= 0 ? kAafClasses[mClass].name : Hex(mLabel.data(), 16);
}

bool IAAFObject::Offers(AafInterface iid) const
{
    return iid == AafInterface::Object || AafIsA(mClass, ClassOfInterface(iid));
}

HRESULT IAAFObject::QueryInterface(AafInterface iid, IAAFObjectPtr* out)
{
    if (!out)
        return AAF_E_POINTER;
    if (!Offers(iid)) {
        out->reset();
        return AAF_E_NOINTERFACE;
    }
    *out = shared_from_this();
    return AAF_S_OK;
}

const std::vector<std::uint8_t>* IAAFObject::Prop(std::uint16_t t) const
{
    auto it = mProps.find(t);
    return it == mProps.end() ? nullptr : &it->second;
}

HRESULT IAAFObject::Ref(std::uint16_t t, IAAFObjectPtr* out) const
{
    if (!out)
        return AAF_E_POINTER;
    const auto* v = Prop(t);
    if (!v || v->size() != 16)
        return AAFRESULT_PROP_NOT_PRESENT;
    auto file = File();
    *out = file ? file->Find(v->data()) : nullptr;
    if (!*out) {
        AafLog("IAAFObject::Ref", "property " + TagText(t) + " of a " + ClassName() +
                                      " is a strong reference to no object of the file");
        return AAFRESULT_PROP_NOT_PRESENT;
    }
    return AAF_S_OK;
}

HRESULT IAAFObject::RefCount(std::uint16_t t, std::uint32_t* count) const
{
    if (!count)
        return AAF_E_POINTER;
    const auto* v = Prop(t);
    if (!v) {
        *count = 0;
        return AAF_S_OK;
    }
    if (v->size() < 8 || ReadBE(v->data() + 4, 4) != 16 || (v->size() - 8) % 16 != 0 ||
        (v->size() - 8) / 16 != ReadBE(v->data(), 4)) {
        AafLog("IAAFObject::RefCount", "the reference array " + TagText(t) + " of a " + ClassName() + " is malformed");
        return AAFRESULT_NOT_AAF_FILE;
    }
    *count = static_cast<std::uint32_t>((v->size() - 8) / 16);
    return AAF_S_OK;
}

HRESULT IAAFObject::RefAt(std::uint16_t t, std::uint32_t index, IAAFObjectPtr* out) const
{
    if (!out)
        return AAF_E_POINTER;
    std::uint32_t count = 0;
    HRESULT hr = RefCount(t, &count);
    if (AafFailed(hr))
        return hr;
    if (index >= count)
        return AAFRESULT_BADINDEX;
    auto file = File();
    *out = file ? file->Find(Prop(t)->data() + 8 + 16 * index) : nullptr;
    if (!*out) {
        AafLog("IAAFObject::RefAt", "element " + std::to_string(index) + " of the reference array " + TagText(t) +
                                        " of a " + ClassName() + " names no object of the file");
        return AAFRESULT_PROP_NOT_PRESENT;
    }
    return AAF_S_OK;
}

HRESULT IAAFObject::CheckTarget(const char* call, std::uint16_t t, long long index, AafInterface expected,
                                const IAAFObjectPtr& target) const
{
    if (target->Offers(expected))
        return AAF_S_OK;
    const int wanted = ClassOfInterface(expected);
    AafLog(call, "property " + TagText(t) + (index >= 0 ? " element " + std::to_string(index) : std::string()) +
                     " of a " + ClassName() + " names a " + target->ClassName() + ", which is no " +
                     (wanted >= 0 ? kAafClasses[wanted].name : "object of the kind asked") + " (0x80120010)");
    return AAFRESULT_NOT_AAF_FILE;
}

HRESULT IAAFObject::TypedRef(const char* call, AafInterface own, std::uint16_t t, AafInterface expected,
                             IAAFObjectPtr* out) const
{
    if (!Offers(own))
        return AAF_E_NOINTERFACE;
    const HRESULT hr = Ref(t, out);
    return AafFailed(hr) ? hr : CheckTarget(call, t, -1, expected, *out);
}

HRESULT IAAFObject::TypedRefAt(const char* call, AafInterface own, std::uint16_t t, std::uint32_t index,
                               AafInterface expected, IAAFObjectPtr* out) const
{
    if (!Offers(own))
        return AAF_E_NOINTERFACE;
    const HRESULT hr = RefAt(t, index, out);
    return AafFailed(hr) ? hr : CheckTarget(call, t, index, expected, *out);
}

HRESULT IAAFObject::CountProperties(std::uint32_t* count) const
{
    if (!count)
        return AAF_E_POINTER;
    *count = static_cast<std::uint32_t>(mOrder.size());
    return AAF_S_OK;
}

HRESULT IAAFObject::GetPropertyName(std::uint32_t index, wchar_t* buffer, std::size_t size) const
{
    if (!buffer)
        return AAF_E_POINTER;
    if (index >= mOrder.size())
        return AAFRESULT_BADINDEX;
    std::wstring name;
    for (const auto& p : kPropNames)
        if (p.tag == mOrder[index])
            name = p.name;
    if (name.empty()) {
        wchar_t tmp[16];
        std::swprintf(tmp, 16, L"Property%04X", mOrder[index]);
        name = tmp;
    }
    if ((name.size() + 1) * sizeof(wchar_t) > size)
        return AAFRESULT_SMALLBUF;
    std::wmemcpy(buffer, name.c_str(), name.size() + 1);
    return AAF_S_OK;
}

HRESULT IAAFObject::GetPropertyExtEnumName(std::uint32_t index, std::wstring* name) const
{
    if (!name)
        return AAF_E_POINTER;
    if (index >= mOrder.size())
        return AAFRESULT_BADINDEX;
    if (mOrder[index] != tag::UsageCode)
        return AAF_E_FAIL;  // no other extendible enumeration is read
    const auto& v = *Prop(tag::UsageCode);
    // The label the product writes (code at byte 12) or the AAF dictionary's
    // (code at byte 14); the version byte 7 is not compared.
    std::uint8_t code = 0;
    if (v.size() == 16 && std::memcmp(v.data(), kUsagePrefix, 7) == 0 &&
        std::memcmp(v.data() + 8, kUsagePrefix + 8, 4) == 0 && v[13] == 0 && v[14] == 0 && v[15] == 0)
        code = v[12];
    else if (v.size() == 16 && std::memcmp(v.data(), kDictionaryUsagePrefix, 7) == 0 &&
             std::memcmp(v.data() + 8, kDictionaryUsagePrefix + 8, 6) == 0 && v[15] == 0 &&
             v[14] >= kDictionaryUsageFirst)
        code = static_cast<std::uint8_t>(v[14] - kDictionaryUsageFirst + 1);
    switch (code) {
    case kUsageSubClip: *name = L"Usage_SubClip"; break;
    case kUsageAdjustedClip: *name = L"Usage_AdjustedClip"; break;
    case kUsageTopLevel: *name = L"Usage_TopLevel"; break;
    case kUsageLowerLevel: *name = L"Usage_LowerLevel"; break;
    case kUsageTemplate: *name = L"Usage_Template"; break;
    default: *name = L"Usage_Unknown"; break;
    }
    return AAF_S_OK;
}

HRESULT IAAFObject::GetMobID(aafMobID_t* id) const
{
    if (!id)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::Mob))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::MobID);
    if (!v || v->size() != 32)
        return AAFRESULT_PROP_NOT_PRESENT;
    std::memcpy(id->bytes, v->data(), 32);
    return AAF_S_OK;
}

HRESULT IAAFObject::CountSlots(std::uint32_t* count) const
{
    if (!Offers(AafInterface::Mob))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::Slots, count);
}

HRESULT IAAFObject::GetSlotAt(std::uint32_t index, IAAFObjectPtr* slot) const
{
    return TypedRefAt("IAAFMob::GetSlotAt", AafInterface::Mob, tag::Slots, index, AafInterface::MobSlot, slot);
}

HRESULT IAAFObject::GetSlots(std::vector<IAAFObjectPtr>* slots) const
{
    if (!slots)
        return AAF_E_POINTER;
    slots->clear();
    std::uint32_t n = 0;
    HRESULT hr = CountSlots(&n);
    for (std::uint32_t i = 0; !AafFailed(hr) && i < n; ++i) {
        IAAFObjectPtr s;
        hr = GetSlotAt(i, &s);
        if (!AafFailed(hr))
            slots->push_back(s);
    }
    return hr;
}

HRESULT IAAFObject::GetComments(std::vector<std::pair<std::wstring, std::wstring>>* comments) const
{
    if (!comments)
        return AAF_E_POINTER;
    comments->clear();
    if (!Offers(AafInterface::Mob))
        return AAF_E_NOINTERFACE;
    std::uint32_t count = 0;
    HRESULT hr = RefCount(tag::UserComments, &count);
    for (std::uint32_t i = 0; !AafFailed(hr) && i < count; ++i) {
        IAAFObjectPtr value;
        hr = RefAt(tag::UserComments, i, &value);
        if (AafFailed(hr))
            break;
        const auto* name = value->Prop(tag::TaggedValueName);
        const auto* text = value->Prop(tag::TaggedValueValue);
        if (value->Class() != klass::TaggedValue || !name || !text || text->size() < 17)
            continue;
        const bool be = std::memcmp(text->data(), kIndirectUtf16BE, 17) == 0;
        if (!be && std::memcmp(text->data(), kIndirectUtf16LE, 17) != 0)
            continue;  // a value of another type
        comments->emplace_back(DecodeUtf16BE(*name), DecodeUtf16(text->data() + 17, text->size() - 17, be));
    }
    return hr;
}

HRESULT IAAFObject::GetEssenceDescriptor(IAAFObjectPtr* descriptor) const
{
    return TypedRef("IAAFSourceMob::GetEssenceDescriptor", AafInterface::SourceMob, tag::EssenceDescription,
                    AafInterface::EssenceDescriptor, descriptor);
}

template <class T>
HRESULT IAAFObject::IntegerProp(AafInterface own, std::uint16_t key, T* out) const
{
    if (!out)
        return AAF_E_POINTER;
    if (!Offers(own))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(key);
    if (!v || v->size() != sizeof(T))
        return AAFRESULT_PROP_NOT_PRESENT;
    *out = static_cast<T>(ReadBE(v->data(), static_cast<int>(sizeof(T))));
    return AAF_S_OK;
}

HRESULT IAAFObject::GetSlotID(std::int32_t* id) const
{
    return IntegerProp(AafInterface::MobSlot, tag::SlotID, id);
}

HRESULT IAAFObject::GetPhysicalNum(std::uint32_t* number) const
{
    return IntegerProp(AafInterface::MobSlot, tag::PhysicalTrackNumber, number);
}

HRESULT IAAFObject::GetSegment(IAAFObjectPtr* segment) const
{
    return TypedRef("IAAFMobSlot::GetSegment", AafInterface::MobSlot, tag::SlotSegment, AafInterface::Segment,
                    segment);
}

HRESULT IAAFObject::DataKind(int kind, bool* yes) const
{
    if (!yes)
        return AAF_E_POINTER;
    const IAAFObject* holder = this;
    IAAFObjectPtr segment;
    if (Offers(AafInterface::MobSlot)) {
        // A slot's kind is its segment's data definition, whatever the
        // segment's class: a slot of a kind a walk passes over is never
        // refused for what its segment is.
        HRESULT hr = Ref(tag::SlotSegment, &segment);
        if (AafFailed(hr))
            return hr;
        holder = segment.get();
    } else if (!Offers(AafInterface::Component)) {
        return AAF_E_NOINTERFACE;
    }
    const auto* v = holder->Prop(tag::DataDefinition);
    if (!v || v->size() != 16)
        return AAFRESULT_PROP_NOT_PRESENT;
    const std::uint8_t* want = kind == 0 ? kDataDefPicture : kind == 1 ? kDataDefSound : kDataDefTimecode;
    const std::uint8_t* legacy = kind == 0   ? kLegacyDataDefPicture
                                 : kind == 1 ? kLegacyDataDefSound
                                             : kLegacyDataDefTimecode;
    *yes = (std::memcmp(v->data(), kDataDefPrefix, 7) == 0 && std::memcmp(v->data() + 8, want, 5) == 0) ||
           std::memcmp(v->data(), legacy, 16) == 0;
    return AAF_S_OK;
}

HRESULT IAAFObject::IsPictureKind(bool* yes) const { return DataKind(0, yes); }
HRESULT IAAFObject::IsSoundKind(bool* yes) const { return DataKind(1, yes); }
HRESULT IAAFObject::IsTimecodeKind(bool* yes) const { return DataKind(2, yes); }

HRESULT IAAFObject::GetLength(std::int64_t* length) const
{
    return IntegerProp(AafInterface::Component, tag::Length, length);
}

HRESULT IAAFObject::CountComponents(std::uint32_t* count) const
{
    if (!Offers(AafInterface::Sequence))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::Components, count);
}

HRESULT IAAFObject::GetComponentAt(std::uint32_t index, IAAFObjectPtr* component) const
{
    return TypedRefAt("IAAFSequence::GetComponentAt", AafInterface::Sequence, tag::Components, index,
                      AafInterface::Component, component);
}

HRESULT IAAFObject::CountSegments(std::uint32_t* count) const
{
    if (!Offers(AafInterface::NestedScope))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::NestedScopeSlots, count);
}

HRESULT IAAFObject::GetSegmentAt(std::uint32_t index, IAAFObjectPtr* segment) const
{
    return TypedRefAt("IAAFNestedScope::GetSegmentAt", AafInterface::NestedScope, tag::NestedScopeSlots, index,
                      AafInterface::Segment, segment);
}

HRESULT IAAFObject::GetRender(IAAFObjectPtr* rendering) const
{
    return TypedRef("IAAFOperationGroup::GetRender", AafInterface::OperationGroup, tag::Rendering,
                    AafInterface::Segment, rendering);
}

HRESULT IAAFObject::CountSourceSegments(std::uint32_t* count) const
{
    if (!Offers(AafInterface::OperationGroup))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::InputSegments, count);
}

HRESULT IAAFObject::GetInputSegmentAt(std::uint32_t index, IAAFObjectPtr* segment) const
{
    return TypedRefAt("IAAFOperationGroup::GetInputSegmentAt", AafInterface::OperationGroup, tag::InputSegments,
                      index, AafInterface::Segment, segment);
}

HRESULT IAAFObject::GetOperationID(aafUID_t* id) const
{
    if (!id)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::OperationGroup))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::Operation);
    if (!v || v->size() != 16)
        return AAFRESULT_PROP_NOT_PRESENT;
    std::memcpy(id->bytes, v->data(), 16);
    return AAF_S_OK;
}

HRESULT IAAFObject::GetOperationDefinition(IAAFObjectPtr* definition) const
{
    if (!definition)
        return AAF_E_POINTER;
    definition->reset();
    aafUID_t id;
    HRESULT hr = GetOperationID(&id);
    if (AafFailed(hr))
        return hr;
    auto file = File();
    if (!file) {
        AafLog("IAAFOperationGroup::GetOperationDefinition", "the file is closed");
        return AAFRESULT_NOT_OPEN;
    }
    Uid key;
    std::memcpy(key.data(), id.bytes, 16);
    auto it = file->definitions.find(key);
    if (it == file->definitions.end() || !it->second->Offers(AafInterface::OperationDefinition))
        return AAFRESULT_PROP_NOT_PRESENT;
    *definition = it->second;
    return AAF_S_OK;
}

HRESULT IAAFObject::GetName(std::wstring* name) const
{
    if (!name)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::DefinitionObject))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::DefinitionName);
    *name = v ? DecodeUtf16BE(*v) : std::wstring();
    return AAF_S_OK;
}

HRESULT IAAFObject::IsTimeWarp(bool* yes) const
{
    if (!yes)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::OperationDefinition))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::IsTimeWarp);
    *yes = v && !v->empty() && (*v)[0] != 0;
    return AAF_S_OK;
}

HRESULT IAAFObject::GetOperationGroup(IAAFObjectPtr* group) const
{
    return TypedRef("IAAFTransition::GetOperationGroup", AafInterface::Transition, tag::TransitionOperationGroup,
                    AafInterface::OperationGroup, group);
}

HRESULT IAAFObject::GetCutPoint(std::int64_t* cutPoint) const
{
    return IntegerProp(AafInterface::Transition, tag::CutPoint, cutPoint);
}

HRESULT IAAFObject::GetSelectedSegment(IAAFObjectPtr* segment) const
{
    return TypedRef("IAAFSelector::GetSelectedSegment", AafInterface::Selector, tag::Selected, AafInterface::Segment,
                    segment);
}

HRESULT IAAFObject::CountChoices(std::uint32_t* count) const
{
    if (!Offers(AafInterface::EssenceGroup))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::Choices, count);
}

HRESULT IAAFObject::GetChoiceAt(std::uint32_t index, IAAFObjectPtr* choice) const
{
    return TypedRefAt("IAAFEssenceGroup::GetChoiceAt", AafInterface::EssenceGroup, tag::Choices, index,
                      AafInterface::Segment, choice);
}

HRESULT IAAFObject::GetSourceID(aafMobID_t* id) const
{
    if (!id)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::SourceReference))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::SourceID);
    if (!v || v->size() != 32)
        return AAFRESULT_PROP_NOT_PRESENT;
    std::memcpy(id->bytes, v->data(), 32);
    return AAF_S_OK;
}

HRESULT IAAFObject::GetSourceMobSlotID(std::int32_t* slot) const
{
    return IntegerProp(AafInterface::SourceReference, tag::SourceMobSlotID, slot);
}

HRESULT IAAFObject::GetSourceReference(aafSourceRef_t* ref) const
{
    if (!ref)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::SourceClip))
        return AAF_E_NOINTERFACE;
    aafSourceRef_t r;
    HRESULT hr = GetSourceID(&r.sourceID);
    if (AafFailed(hr))
        return hr;
    hr = GetSourceMobSlotID(&r.sourceSlotID);
    if (AafFailed(hr))
        return hr;
    const auto* v = Prop(tag::StartTime);
    if (v && v->size() == 8)
        r.startTime = static_cast<std::int64_t>(ReadBE(v->data(), 8));
    *ref = r;
    return AAF_S_OK;
}

HRESULT IAAFObject::ResolveRef(IAAFObjectPtr* mob) const
{
    if (!mob)
        return AAF_E_POINTER;
    aafMobID_t id;
    HRESULT hr = GetSourceID(&id);
    if (AafFailed(hr))
        return hr;
    auto file = File();
    if (!file) {
        AafLog("IAAFObject::ResolveRef", "the file is closed");
        return AAFRESULT_NOT_OPEN;
    }
    for (const auto& entry : file->objects) {
        aafMobID_t other;
        if (entry.second->Offers(AafInterface::Mob) && !AafFailed(entry.second->GetMobID(&other)) && other == id) {
            *mob = entry.second;
            return AAF_S_OK;
        }
    }
    return AAFRESULT_MOB_NOT_FOUND;
}

HRESULT IAAFObject::GetTimecode(aafTimecode_t* timecode) const
{
    if (!timecode)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::Timecode))
        return AAF_E_NOINTERFACE;
    const auto* start = Prop(tag::TimecodeStart);
    if (!start || start->size() != 8)
        return AAFRESULT_PROP_NOT_PRESENT;
    timecode->startFrame = static_cast<std::int64_t>(ReadBE(start->data(), 8));
    const auto* fps = Prop(tag::TimecodeFPS);
    timecode->fps = fps && fps->size() == 2 ? static_cast<std::uint16_t>(ReadBE(fps->data(), 2)) : 0;
    const auto* drop = Prop(tag::TimecodeDrop);
    timecode->drop = drop && drop->size() == 1 && (*drop)[0] != 0;
    return AAF_S_OK;
}

HRESULT IAAFObject::CountLocators(std::uint32_t* count) const
{
    if (!Offers(AafInterface::EssenceDescriptor))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::Locators, count);
}

HRESULT IAAFObject::GetLocatorAt(std::uint32_t index, IAAFObjectPtr* locator) const
{
    return TypedRefAt("IAAFEssenceDescriptor::GetLocatorAt", AafInterface::EssenceDescriptor, tag::Locators, index,
                      AafInterface::Locator, locator);
}


HRESULT IAAFObject::GetPathBufLen(std::uint32_t* bytes) const
{
    if (!bytes)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::Locator))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::URLString);
    if (!v)
        return AAFRESULT_PROP_NOT_PRESENT;
    *bytes = static_cast<std::uint32_t>((DecodeUtf16BE(*v).size() + 1) * sizeof(wchar_t));
    return AAF_S_OK;
}

HRESULT IAAFObject::GetPath(wchar_t* buffer, std::uint32_t bytes) const
{
    if (!buffer)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::Locator))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::URLString);
    if (!v)
        return AAFRESULT_PROP_NOT_PRESENT;
    std::wstring path = DecodeUtf16BE(*v);
    if ((path.size() + 1) * sizeof(wchar_t) > bytes)
        return AAFRESULT_SMALLBUF;
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return AAF_S_OK;
}

HRESULT IAAFObject::GetSampleRate(aafRational_t* rate) const
{
    if (!rate)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::FileDescriptor))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::SampleRate);
    if (!v || v->size() != 8)
        return AAFRESULT_PROP_NOT_PRESENT;
    rate->numerator = static_cast<std::int32_t>(ReadBE(v->data(), 4));
    rate->denominator = static_cast<std::int32_t>(ReadBE(v->data() + 4, 4));
    return AAF_S_OK;
}

HRESULT IAAFObject::GetFrameLayout(std::uint32_t* layout) const
{
    if (!layout)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::DigitalImageDescriptor))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::FrameLayout);
    if (!v || v->size() != 1)
        return AAFRESULT_PROP_NOT_PRESENT;
    *layout = (*v)[0];
    return AAF_S_OK;
}

HRESULT IAAFObject::GetDisplayView(std::uint32_t* height, std::uint32_t* width, std::int32_t* x, std::int32_t* y) const
{
    if (!height || !width || !x || !y)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::DigitalImageDescriptor))
        return AAF_E_NOINTERFACE;
    // The display view defaults to the stored view.
    auto get = [this](std::uint16_t t, std::uint16_t fallback, std::uint32_t* out) {
        const auto* v = Prop(t);
        if (!v || v->size() != 4)
            v = fallback ? Prop(fallback) : nullptr;
        if (!v || v->size() != 4)
            return false;
        *out = static_cast<std::uint32_t>(ReadBE(v->data(), 4));
        return true;
    };
    std::uint32_t h = 0, w = 0, xo = 0, yo = 0;
    if (!get(tag::DisplayHeight, tag::StoredHeight, &h) || !get(tag::DisplayWidth, tag::StoredWidth, &w))
        return AAFRESULT_PROP_NOT_PRESENT;
    get(tag::DisplayXOffset, 0, &xo);
    get(tag::DisplayYOffset, 0, &yo);
    *height = h;
    *width = w;
    *x = static_cast<std::int32_t>(xo);
    *y = static_cast<std::int32_t>(yo);
    return AAF_S_OK;
}

HRESULT IAAFObject::GetCompression(aafUID_t* compression) const
{
    if (!compression)
        return AAF_E_POINTER;
    if (!Offers(AafInterface::DigitalImageDescriptor))
        return AAF_E_NOINTERFACE;
    const auto* v = Prop(tag::Compression);
    if (!v || v->size() != 16)
        return AAFRESULT_PROP_NOT_PRESENT;
    // The file holds the label; the AUID carries its two halves swapped.
    for (int i = 0; i < 8; ++i) {
        compression->bytes[i] = (*v)[8 + i];
        compression->bytes[8 + i] = (*v)[i];
    }
    return AAF_S_OK;
}

HRESULT IAAFObject::GetIntegerByAuid(const aafUID_t& auid, std::int32_t* value) const
{
    if (!value)
        return AAF_E_POINTER;
    std::uint8_t label[16];
    AuidToLabel(auid.bytes, label);
    auto file = File();
    if (!file)
        return AAFRESULT_NOT_OPEN;
    for (std::uint16_t t : mOrder) {
        mxflib::UL key;
        if (file->primer.Find(t, &key) && std::memcmp(key.GetValue(), label, 16) == 0) {
            const auto* v = Prop(t);
            if (v->size() != 4) {
                AafLog("IAAFObject::GetIntegerByAuid", "the property " + Hex(auid.bytes, 16) + " of a " + ClassName() +
                                                           " is of " + std::to_string(v->size()) +
                                                           " bytes, no 4-byte integer");
                return AAFRESULT_NOT_AAF_FILE;
            }
            *value = static_cast<std::int32_t>(ReadBE(v->data(), 4));
            return AAF_S_OK;
        }
    }
    return AAFRESULT_PROP_NOT_PRESENT;
}

// ---------------------------------------------------------------------------

std::string AafHex(const std::uint8_t* p, std::size_t n)
{
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

std::wstring AafWidenPath(const std::string& path)
{
    std::wstring out;
    for (std::size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        std::uint32_t cp = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) {
            cp = c & (0x3F >> extra);
            for (int k = 1; k <= extra && i + k < path.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3F);
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += 1 + extra;
    }
    return out;
}

std::string AafNarrowPath(const std::wstring& path)
{
    std::string out;
    for (wchar_t w : path) {
        std::uint32_t c = static_cast<std::uint32_t>(w);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace aafsdk
