/*
 * Turns the header metadata of an MXF partition from bytes into linked objects and back. Reading
 * needs a source set beforehand; the bytes then go to a parser that takes the primer first,
 * decodes local sets with it, and links references once the sets are known. Two lists are the
 * shared state: one holds the objects kept or added, the other the roots from which writing walks
 * down the strong references. Preface parsing searches these lists, so it comes after a read.
 */
#include "platform/mxflib/Partition.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/ULMap.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <new>
#include <unordered_set>
#include <vector>

namespace mxflib {

namespace {

// Calls fn for every reference item below object (its properties, their
// members and elements), in order. Values nest a few levels deep only.
template <class Fn>
void ForEachReferenceBelow(MDObject& object, Fn& fn, int depth)
{
    // Nested sets are passed over, so the walk stays within the properties of one object. An item
    // that has a reference type but also children is treated as a container and entered; only an
    // empty one is handed to fn.
    for (auto& c : object) {
        MDObject* o = c.second.get();
        if (!o || o->IsSet())
            continue;
        if (o->GetRefType() != ClassRefNone && o->empty())
            fn(*o);
        else if (!o->empty() && depth < 16)
            ForEachReferenceBelow(*o, fn, depth + 1);
    }
}

template <class Fn>
void ForEachReference(const MDObjectPtr& object, Fn&& fn)
{
    if (object)
        ForEachReferenceBelow(*object, fn, 0);
}

// InstanceUIDs are random or counted: their bytes hash well as they are.
struct UUIDHash {
    std::size_t operator()(const UUID& id) const
    {
        std::uint64_t a, b;
        std::memcpy(&a, id.GetValue(), 8);
        std::memcpy(&b, id.GetValue() + 8, 8);
        return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

} // namespace

Partition::Partition(const UL& key, int mxfVersion)
{
    MDOTypePtr type = MDOType::Find(key);
    if (!type || type->GetContainerType() != PACK) {
        MxflibError("Partition::Partition", key.GetString() + " is no partition pack key");
        return;
    }
    Object.reset(new (std::nothrow) MDObject(type));
    if (Object) {
        Object->SetUInt(MajorVersion_UL, 1);
        Object->SetUInt(MinorVersion_UL, mxfVersion <= 2004 ? 2 : 3);
        Object->SetUInt(KAGSize_UL, 1);
    }
}

Partition::Partition(const MDObjectPtr& pack) : ObjectInterface(pack) {}

void Partition::AddMetadata(const MDObjectPtr& object)
{
    if (!object)
        return;
    // Added objects count as roots even when another set strongly refers to them. WriteMetadata
    // records what it has written, so they still come out once.
    AllMetadata.push_back(object);
    TopLevelMetadata.push_back(object);
}

void Partition::ClearMetadata()
{
    AllMetadata.clear();
    TopLevelMetadata.clear();
}

bool Partition::ChangeType(const UL& key)
{
    return Object && Object->ChangeType(key);
}

void Partition::SetSource(const std::shared_ptr<MXFFile>& file, Position packEnd)
{
    mFile = file;
    mPackEnd = packEnd;
}

Length Partition::ReadMetadata()
{
    std::shared_ptr<MXFFile> file = mFile.lock();
    if (!file || mPackEnd < 0 || !Object) {
        MxflibError("Partition::ReadMetadata", "the partition was not read from an open file");
        return 0;
    }
    // HeaderByteCount is applied from the first KLV that is not fill, not from the end of the
    // pack, so leading fill is stepped over first.
    const Int64 headerBytes = Object->GetInt64(HeaderByteCount_UL);
    if (headerBytes <= 0)
        return 0;
    // The header metadata starts after the fill that follows the pack.
    Position at = mPackEnd;
    for (int i = 0; i < 16; ++i) {
        if (!file->Seek(at))
            return 0;
        ULPtr key = file->ReadKey();
        if (!key)
            return 0;
        if (!IsKLVFill(*key))
            break;
        const Length length = file->ReadBER();
        const Position valueAt = file->Tell();
        // Comparing with the bytes left, rather than adding length to valueAt, keeps a huge length
        // from overflowing the sum.
        if (length < 0 || valueAt < 0 || length > file->Size() - valueAt) {
            MxflibError("Partition::ReadMetadata", "fill after the partition pack runs past the file");
            return 0;
        }
        at = valueAt + length;
    }
    const Length size = file->Size();
    if (size < 0 || at > size || headerBytes > size - at) {
        MxflibError("Partition::ReadMetadata", "HeaderByteCount runs past the end of the file");
        return 0;
    }
    if (!file->Seek(at))
        return 0;
    DataChunkPtr bytes = file->Read(static_cast<std::size_t>(headerBytes));
    if (!bytes || static_cast<Int64>(bytes->Size) != headerBytes) {
        MxflibError("Partition::ReadMetadata", "the header metadata could not be read");
        return 0;
    }
    // The parser's own count only tells success from failure here. The caller gets the full
    // HeaderByteCount, even if parsing stopped at a damaged KLV.
    return ReadMetadata(bytes->Data, bytes->Size) > 0 ? headerBytes : 0;
}

Length Partition::ReadMetadata(const UInt8* data, std::size_t size)
{
    ClearMetadata();
    PartitionPrimer.reset(new (std::nothrow) Primer());
    if (!PartitionPrimer || !data)
        return 0;
    bool primerSeen = false;
    std::unordered_map<UUID, MDObjectPtr, UUIDHash> byInstance;
    std::size_t at = 0;
    // A KLV needs a 16-byte key and at least one length byte. at never exceeds size, because each
    // length is checked against the bytes available, so the unsigned subtraction cannot wrap.
    while (size - at >= 17) {
        const UL key(data + at);
        const UInt8* p = data + at + 16;
        std::size_t available = size - at - 16;
        const Length length = ReadBER(&p, &available);
        if (length < 0 || static_cast<UInt64>(length) > available) {
            MxflibError("Partition::ReadMetadata", "a KLV runs past the end of the header metadata");
            break;
        }
        const std::size_t valueLength = static_cast<std::size_t>(length);
        // ReadBER has moved p to the value. For a KLV at offset 0 with a 4-byte length field and
        // 100 value bytes, p is at 20 and next is 120.
        const std::size_t next = static_cast<std::size_t>(p - data) + valueLength;
        if (IsKLVFill(key)) {
            // nothing to keep
        } else if (IsPrimerKey(key)) {
            if (primerSeen)
                MxflibError("Partition::ReadMetadata", "a second primer pack is ignored");
            else if (!PartitionPrimer->ReadValue(p, valueLength))
                MxflibError("Partition::ReadMetadata", "the primer pack is damaged; the entries read are used");
            primerSeen = true;
        } else if (key.GetValue()[4] == 0x02 && key.GetValue()[5] == 0x53) {
            // The tags in a local set get their meaning from the primer, so a set that comes
            // before it cannot be decoded.
            if (!primerSeen) {
                MxflibError("Partition::ReadMetadata", "a set before the primer pack is skipped");
            } else {
                MDObjectPtr set = MDObject::MakeSetForReading(key);
                if (!set)
                    return 0;
                if (!set->ReadLocalSet(p, valueLength, *PartitionPrimer))
                    MxflibError("Partition::ReadMetadata", set->Name() + " is damaged; its readable properties are kept");
                AllMetadata.push_back(set);
                MDObjectPtr id = set->Child(InstanceUID_UL);
                // emplace keeps the first set when an InstanceUID occurs twice. A set without a
                // 16-byte id stays in AllMetadata, but no reference can be linked to it.
                if (id && id->GetData().Size == 16)
                    byInstance.emplace(UUID(id->GetData().Data), set);
            }
        } else {
            // Another item of the header metadata (a document text, an item
            // of another format): kept with its key and bytes.
            MDOTypePtr type = MDOType::Find(key);
            if (type && type->GetContainerType() != NONE) {
                MxflibError("Partition::ReadMetadata", type->Name() + " in a coding other than a local set is skipped");
            } else {
                MDObjectPtr item(new (std::nothrow) MDObject(key));
                if (!item)
                    return 0;
                item->ReadValue(p, valueLength);
                AllMetadata.push_back(item);
            }
        }
        at = next;
    }
    if (!primerSeen) {
        MxflibError("Partition::ReadMetadata", "no primer pack");
        ClearMetadata();
        return 0;
    }
    // Link every reference to its set; the first strong reference to a set
    // owns it.
    for (const MDObjectPtr& object : AllMetadata) {
        // Linking is a second pass because a reference may name a set that comes later in the
        // bytes.
        if (!object->IsSet())
            continue;
        ForEachReference(object, [&](MDObject& reference) {
            const DataChunk& d = reference.GetData();
            if (d.Size != 16)
                return;
            auto it = byInstance.find(UUID(d.Data));
            if (it != byInstance.end())
                reference.SetLink(it->second);
        });
    }
    // Runs after all linking, since ownership is not settled before. References link to sets only,
    // so the other items kept end up here too.
    for (const MDObjectPtr& object : AllMetadata)
        if (!object->GetRefOwner())
            TopLevelMetadata.push_back(object);
    return static_cast<Length>(at);
}

MetadataPtr Partition::ParseMetadata()
{
    for (const MDObjectPtr& object : TopLevelMetadata)
        if (object->IsA(Preface_UL))
            return Metadata::Parse(object);
    for (const MDObjectPtr& object : AllMetadata)
        if (object->IsA(Preface_UL))
            return Metadata::Parse(object);
    MxflibError("Partition::ParseMetadata", "the metadata has no Preface");
    return MetadataPtr();
}

bool Partition::WriteMetadata(DataChunk& out, const Primer* startFrom) const
{
    // Works on a copy, so the caller's primer does not gain the tags added here.
    Primer primer = startFrom ? *startFrom : Primer();
    // The primer has to precede the sets but is complete only after they are written, as each may
    // add tags. The sets are therefore collected here first, and out stays untouched if one of
    // them fails.
    DataChunk body;
    std::unordered_set<const MDObject*> written;
    std::vector<MDObjectPtr> order;
    for (const MDObjectPtr& object : TopLevelMetadata)
        if (object && object->IsA(Preface_UL))
            order.push_back(object);
    for (const MDObjectPtr& object : TopLevelMetadata)
        if (object && !object->IsA(Preface_UL))
            order.push_back(object);
    for (const MDObjectPtr& top : order) {
        // Each set, then the sets its strong references point at (each set once).
        std::vector<MDObjectPtr> stack{top};
        while (!stack.empty()) {
            MDObjectPtr object = stack.back();
            stack.pop_back();
            // A set can be on the stack twice, or be referred to by a set below it; this test
            // stops repeats and endless cycles.
            if (!written.insert(object.get()).second)
                continue;
            if (!object->WriteObject(body, &primer))
                return false;
            if (!object->IsSet())
                continue;
            std::vector<MDObjectPtr> owned;
            ForEachReference(object, [&](MDObject& reference) {
                MDObjectPtr link = reference.GetLink();
                if (link && reference.GetRefType() == ClassRefStrong && !written.count(link.get()))
                    owned.push_back(link);
            });
            // Pushed in reverse so that the first reference is popped first. If A owns B and C,
            // the stack receives C then B, and the output is A, B, the sets below B, then C.
            for (auto it = owned.rbegin(); it != owned.rend(); ++it)
                stack.push_back(*it);
        }
    }
    return primer.WritePrimer(out) && out.Append(body);
}

} // namespace mxflib
