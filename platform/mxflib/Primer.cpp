/*
 * Keeps a two-way mapping between 2-byte local tags and 16-byte ULs, and reads and writes it as a
 * primer pack. Lookups assign tags to new keys, and reading adds the listed ones, each updating
 * both maps. The pack is written from the tag map, so that has to come after the last lookup.
 */
#include "platform/mxflib/Primer.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MxflibLog.h"

#include <algorithm>

namespace mxflib {

namespace {

UInt32 Get32(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

void Put32(UInt8* p, UInt32 v)
{
    p[0] = UInt8(v >> 24);
    p[1] = UInt8(v >> 16);
    p[2] = UInt8(v >> 8);
    p[3] = UInt8(v);
}

} // namespace

UInt16 Primer::Lookup(const UL& key, UInt16 staticTag)
{
    auto it = mByUL.find(key);
    if (it != mByUL.end())
        return it->second;
    UInt16 tag = 0;
    // The static tag is used only if no other key holds it; otherwise a free tag is taken,
    // counting down to 0x8000. A result of 0 means none is left.
    if (staticTag && !mTags.count(staticTag)) {
        tag = staticTag;
    } else {
        while (mNextDynamic >= 0x8000 && mTags.count(mNextDynamic))
            --mNextDynamic;
        if (mNextDynamic < 0x8000)
            return 0;
        tag = mNextDynamic--;
    }
    mTags[tag] = key;
    mByUL[key] = tag;
    return tag;
}

bool Primer::Find(UInt16 tag, UL* key) const
{
    auto it = mTags.find(tag);
    if (it == mTags.end())
        return false;
    if (key)
        *key = it->second;
    return true;
}

bool Primer::Add(UInt16 tag, const UL& key)
{
    if (mTags.count(tag))
        return false;
    mTags[tag] = key;
    // emplace keeps the first tag of a key listed under two tags; both tags still resolve to the
    // key in Find.
    mByUL.emplace(key, tag);
    return true;
}

bool Primer::ReadValue(const UInt8* data, std::size_t size)
{
    if (size < 8) {
        MxflibError("Primer::ReadValue", "primer shorter than its batch header");
        return false;
    }
    const UInt32 count = Get32(data);
    const UInt32 itemSize = Get32(data + 4);
    // The product is computed in 64 bits so that a large count cannot wrap. Two entries need 8 +
    // 36 = 44 bytes; extra bytes behind them are accepted.
    if (itemSize != 18 || static_cast<UInt64>(count) * 18 > size - 8) {
        MxflibError("Primer::ReadValue", "primer batch header does not match its bytes");
        return false;
    }
    for (UInt32 i = 0; i < count; ++i) {
        const UInt8* e = data + 8 + 18 * static_cast<std::size_t>(i);
        const UInt16 tag = static_cast<UInt16>((e[0] << 8) | e[1]);
        if (!Add(tag, UL(e + 2)))
            MxflibError("Primer::ReadValue", "local tag listed twice in the primer; the first entry holds");
    }
    return true;
}

bool Primer::WritePrimer(DataChunk& out) const
{
    const UInt64 length = 8 + 18 * static_cast<UInt64>(mTags.size());
    const std::size_t start = out.Size;
    // Room for the key, a 4-byte length field and the value: ten tags make 16 + 4 + 188 = 208
    // bytes.
    if (!out.Resize(start + 16 + 4 + length))
        return false;
    UInt8* p = out.Data + start;
    std::copy(PrimerPackKey.GetValue(), PrimerPackKey.GetValue() + 16, p);
    MakeBER(p + 16, 4, length, 4);
    p += 20;
    Put32(p, static_cast<UInt32>(mTags.size()));
    Put32(p + 4, 18);
    p += 8;
    for (const auto& t : mTags) {
        p[0] = UInt8(t.first >> 8);
        p[1] = UInt8(t.first);
        std::copy(t.second.GetValue(), t.second.GetValue() + 16, p + 2);
        p += 18;
    }
    return true;
}

} // namespace mxflib
