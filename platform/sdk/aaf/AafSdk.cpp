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

// Which class each class byte derives from (0: none).
std::uint8_t ParentOf(std::uint8_t c)
{
    switch (c) {
    case cls::CompositionMob:
    case cls::MasterMob:
    case cls::SourceMob:
        return cls::Mob;
    case cls::TimelineMobSlot:
    case cls::EventMobSlot:
    case cls::StaticMobSlot:
        return cls::MobSlot;
    case cls::Segment:
    case cls::Transition:
        return cls::Component;
    case cls::Sequence:
    case cls::Filler:
    case cls::OperationGroup:
    case cls::NestedScope:
    case cls::ScopeReference:
    case cls::SourceReference:
    case cls::Timecode:
        return cls::Segment;
    case cls::SourceClip:
        return cls::SourceReference;
    case cls::FileDescriptor:
    case cls::TapeDescriptor:
        return cls::EssenceDescriptor;
    case cls::DigitalImageDescriptor:
    case cls::SoundDescriptor:
    case cls::AIFCDescriptor:
    case cls::WAVEDescriptor:
    case cls::MultipleDescriptor:
        return cls::FileDescriptor;
    case cls::AES3PCMDescriptor:
        return cls::PCMDescriptor;
    case cls::PCMDescriptor:
        return cls::SoundDescriptor;
    case cls::CDCIDescriptor:
    case cls::RGBADescriptor:
        return cls::DigitalImageDescriptor;
    case cls::MPEGVideoDescriptor:
        return cls::CDCIDescriptor;
    case cls::NetworkLocator:
    case cls::TextLocator:
        return cls::Locator;
    default:
        return 0;
    }
}

bool IsA(std::uint8_t c, std::uint8_t base)
{
    for (int depth = 0; c != 0 && depth < 8; ++depth) {
        if (c == base)
            return true;
        c = ParentOf(c);
    }
    return false;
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
        if (key[0] != 0x06 || key[1] != 0x0E || key[2] != 0x2B || key[3] != 0x34) {
            AafLog("AAFFileOpenExistingRead", "not a KLV file: an item has no SMPTE key");
            return AAFRESULT_NOT_AAF_FILE;
        }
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
        // A local set of 2-byte tags and 2-byte lengths (byte 5 0x53) of an
        // AAF class; bytes 6 and 7 (registry and version) are not compared.
        if (std::memcmp(key, kSetKeyPrefix, 6) != 0 || std::memcmp(key + 8, kSetKeyPrefix + 8, 6) != 0 ||
            key[15] != 0x00)
            continue;  // partition packs, fill, essence, index tables: not objects
        const std::uint8_t classByte = key[kSetKeyClassByte];
        auto object = std::make_shared<IAAFObject>(file, classByte);
        std::size_t at = 0;
        while (at < n) {
            if (n - at < 4) {
                AafLog("AAFFileOpenExistingRead", "a local set ends inside a property header");
                return AAFRESULT_NOT_AAF_FILE;
            }
            std::uint16_t t = static_cast<std::uint16_t>(ReadBE(value + at, 2));
            std::size_t len = static_cast<std::size_t>(ReadBE(value + at + 2, 2));
            at += 4;
            if (len > n - at) {
                AafLog("AAFFileOpenExistingRead", "a property runs past the end of its set");
                return AAFRESULT_NOT_AAF_FILE;
            }
            if (object->mProps.emplace(t, std::vector<std::uint8_t>(value + at, value + at + len)).second)
                object->mOrder.push_back(t);
            at += len;
        }
        auto uid = object->mProps.find(tag::InstanceUID);
        if (uid == object->mProps.end() || uid->second.size() != 16) {
            AafLog("AAFFileOpenExistingRead", "an object has no instance UID");
            return AAFRESULT_NOT_AAF_FILE;
        }
        Uid k;
        std::memcpy(k.data(), uid->second.data(), 16);
        if (!file->objects.emplace(k, object).second) {
            AafLog("AAFFileOpenExistingRead", "two objects share one instance UID");
            return AAFRESULT_NOT_AAF_FILE;
        }
        if (classByte == cls::Header && !file->header)
            file->header = object;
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
    if (!storage || storage->ClassByte() != cls::ContentStorage) {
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
        if (!mob || !IsA(mob->ClassByte(), cls::Mob))
            continue;
        bool take = false;
        switch (kind) {
        case kAAFAllMob:
            take = true;
            break;
        case kAAFCompMob:
            take = mob->ClassByte() == cls::CompositionMob;
            break;
        case kAAFMasterMob:
            take = mob->ClassByte() == cls::MasterMob;
            break;
        case kAAFFileMob: {
            IAAFObjectPtr d;
            take = mob->ClassByte() == cls::SourceMob && !AafFailed(mob->GetEssenceDescriptor(&d)) &&
                   IsA(d->ClassByte(), cls::FileDescriptor);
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

IAAFObject::IAAFObject(std::shared_ptr<const AafFileData> file, std::uint8_t classByte)
    : mFile(std::move(file)), mClass(classByte)
{
}

std::shared_ptr<const AafFileData> IAAFObject::File() const
{
    return mFile.lock();
}

bool IAAFObject::Offers(AafInterface iid) const
{
    switch (iid) {
    case AafInterface::Object: return true;
    case AafInterface::Mob: return IsA(mClass, cls::Mob);
    case AafInterface::SourceMob: return IsA(mClass, cls::SourceMob);
    case AafInterface::MobSlot: return IsA(mClass, cls::MobSlot);
    case AafInterface::TimelineMobSlot: return IsA(mClass, cls::TimelineMobSlot);
    case AafInterface::Component: return IsA(mClass, cls::Component);
    case AafInterface::Segment: return IsA(mClass, cls::Segment);
    case AafInterface::Sequence: return IsA(mClass, cls::Sequence);
    case AafInterface::SourceClip: return IsA(mClass, cls::SourceClip);
    case AafInterface::SourceReference: return IsA(mClass, cls::SourceReference);
    case AafInterface::Filler: return IsA(mClass, cls::Filler);
    case AafInterface::Timecode: return IsA(mClass, cls::Timecode);
    case AafInterface::Transition: return IsA(mClass, cls::Transition);
    case AafInterface::OperationGroup: return IsA(mClass, cls::OperationGroup);
    case AafInterface::NestedScope: return IsA(mClass, cls::NestedScope);
    case AafInterface::ScopeReference: return IsA(mClass, cls::ScopeReference);
    case AafInterface::EssenceDescriptor: return IsA(mClass, cls::EssenceDescriptor);
    case AafInterface::FileDescriptor: return IsA(mClass, cls::FileDescriptor);
    case AafInterface::DigitalImageDescriptor: return IsA(mClass, cls::DigitalImageDescriptor);
    case AafInterface::CDCIDescriptor: return IsA(mClass, cls::CDCIDescriptor);
    case AafInterface::Locator: return IsA(mClass, cls::Locator);
    }
    return false;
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
        AafLog("IAAFObject::Ref", "a strong reference names no object of the file");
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
        AafLog("IAAFObject::RefCount", "a reference array is malformed");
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
        AafLog("IAAFObject::RefAt", "a reference array names no object of the file");
        return AAFRESULT_PROP_NOT_PRESENT;
    }
    return AAF_S_OK;
}

HRESULT IAAFObject::TypedRef(AafInterface own, std::uint16_t t, AafInterface expected, IAAFObjectPtr* out) const
{
    if (!Offers(own))
        return AAF_E_NOINTERFACE;
    const HRESULT hr = Ref(t, out);
    if (!AafFailed(hr) && !(*out)->Offers(expected))
        return AAFRESULT_NOT_AAF_FILE;
    return hr;
}

HRESULT IAAFObject::TypedRefAt(AafInterface own, std::uint16_t t, std::uint32_t index, AafInterface expected,
                               IAAFObjectPtr* out) const
{
    if (!Offers(own))
        return AAF_E_NOINTERFACE;
    const HRESULT hr = RefAt(t, index, out);
    if (!AafFailed(hr) && !(*out)->Offers(expected))
        return AAFRESULT_NOT_AAF_FILE;
    return hr;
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
    return TypedRefAt(AafInterface::Mob, tag::Slots, index, AafInterface::MobSlot, slot);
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
        if (value->ClassByte() != cls::TaggedValue || !name || !text || text->size() < 17)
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
    return TypedRef(AafInterface::SourceMob, tag::EssenceDescription, AafInterface::EssenceDescriptor, descriptor);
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
    return TypedRef(AafInterface::MobSlot, tag::SlotSegment, AafInterface::Segment, segment);
}

HRESULT IAAFObject::DataKind(int kind, bool* yes) const
{
    if (!yes)
        return AAF_E_POINTER;
    const IAAFObject* holder = this;
    IAAFObjectPtr segment;
    if (Offers(AafInterface::MobSlot)) {
        HRESULT hr = GetSegment(&segment);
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
    return TypedRefAt(AafInterface::Sequence, tag::Components, index, AafInterface::Component, component);
}

HRESULT IAAFObject::CountSegments(std::uint32_t* count) const
{
    if (!Offers(AafInterface::NestedScope))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::NestedScopeSlots, count);
}

HRESULT IAAFObject::GetSegmentAt(std::uint32_t index, IAAFObjectPtr* segment) const
{
    return TypedRefAt(AafInterface::NestedScope, tag::NestedScopeSlots, index, AafInterface::Segment, segment);
}

HRESULT IAAFObject::GetRender(IAAFObjectPtr* rendering) const
{
    return TypedRef(AafInterface::OperationGroup, tag::Rendering, AafInterface::Segment, rendering);
}

HRESULT IAAFObject::CountSourceSegments(std::uint32_t* count) const
{
    if (!Offers(AafInterface::OperationGroup))
        return AAF_E_NOINTERFACE;
    return RefCount(tag::InputSegments, count);
}

HRESULT IAAFObject::GetInputSegmentAt(std::uint32_t index, IAAFObjectPtr* segment) const
{
    return TypedRefAt(AafInterface::OperationGroup, tag::InputSegments, index, AafInterface::Segment, segment);
}

HRESULT IAAFObject::GetOperationGroup(IAAFObjectPtr* group) const
{
    return TypedRef(AafInterface::Transition, tag::TransitionOperationGroup, AafInterface::OperationGroup, group);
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
    return TypedRefAt(AafInterface::EssenceDescriptor, tag::Locators, index, AafInterface::Locator, locator);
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
            if (v->size() != 4)
                return AAFRESULT_NOT_AAF_FILE;
            *value = static_cast<std::int32_t>(ReadBE(v->data(), 4));
            return AAF_S_OK;
        }
    }
    return AAFRESULT_PROP_NOT_PRESENT;
}

// ---------------------------------------------------------------------------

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
