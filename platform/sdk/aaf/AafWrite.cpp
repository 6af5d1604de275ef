#include "platform/sdk/aaf/AafWrite.h"

#include "platform/sdk/aaf/AafKlv.h"

#include <cstring>
#include <mutex>
#include <random>

namespace aafsdk {

namespace {

void PutBE(std::vector<std::uint8_t>& out, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::mutex gRandomLock;

void RandomBytes(std::uint8_t* out, std::size_t n)
{
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(gRandomLock);
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = generator();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k)
            out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

// A key, the BER form 0x88 with eight length bytes, and the value.
void PutSet(std::vector<std::uint8_t>& out, const std::uint8_t key[16], const std::vector<std::uint8_t>& value)
{
    out.insert(out.end(), key, key + 16);
    out.push_back(0x88);
    PutBE(out, value.size(), 8);
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

std::vector<std::uint8_t> AafUtf16BE(const std::wstring& text)
{
    std::vector<std::uint8_t> out;
    for (wchar_t c : text) {
        std::uint32_t cp = static_cast<std::uint32_t>(c);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutBE(out, 0xD800 + (cp >> 10), 2);
            PutBE(out, 0xDC00 + (cp & 0x3FF), 2);
        } else {
            PutBE(out, cp, 2);
        }
    }
    PutBE(out, 0, 2);
    return out;
}

aafMobID_t AafNewMobID()
{
    // A basic UMID: the UMID label with material type "not identified" and
    // a material number made by the random method, instance number 0.
    static const std::uint8_t label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x20};
    aafMobID_t id;
    std::memcpy(id.bytes, label, 12);
    id.bytes[12] = 0x13;
    RandomBytes(id.bytes + 16, 16);
    // The material number is a UUID (version 4, variant 1).
    id.bytes[16 + 6] = static_cast<std::uint8_t>((id.bytes[16 + 6] & 0x0F) | 0x40);
    id.bytes[16 + 8] = static_cast<std::uint8_t>((id.bytes[16 + 8] & 0x3F) | 0x80);
    return id;
}

AafKlvWriter::Ref AafKlvWriter::Add(std::uint8_t classByte)
{
    Object o;
    o.cls = classByte;
    RandomBytes(o.uid, 16);
    o.uid[6] = static_cast<std::uint8_t>((o.uid[6] & 0x0F) | 0x40);
    o.uid[8] = static_cast<std::uint8_t>((o.uid[8] & 0x3F) | 0x80);
    mObjects.push_back(o);
    return static_cast<Ref>(mObjects.size() - 1);
}

void AafKlvWriter::Put(Ref object, std::uint16_t tag, std::vector<std::uint8_t> value)
{
    auto& props = mObjects.at(static_cast<std::size_t>(object)).props;
    for (auto& p : props) {
        if (p.first == tag) {
            p.second = std::move(value);
            return;
        }
    }
    props.emplace_back(tag, std::move(value));
}

void AafKlvWriter::PutU8(Ref object, std::uint16_t tag, std::uint8_t value) { Put(object, tag, {value}); }

void AafKlvWriter::PutU16(Ref object, std::uint16_t tag, std::uint16_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, value, 2);
    Put(object, tag, b);
}

void AafKlvWriter::PutU32(Ref object, std::uint16_t tag, std::uint32_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, value, 4);
    Put(object, tag, b);
}

void AafKlvWriter::PutI64(Ref object, std::uint16_t tag, std::int64_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, static_cast<std::uint64_t>(value), 8);
    Put(object, tag, b);
}

void AafKlvWriter::PutRational(Ref object, std::uint16_t tag, aafRational_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, static_cast<std::uint32_t>(value.numerator), 4);
    PutBE(b, static_cast<std::uint32_t>(value.denominator), 4);
    Put(object, tag, b);
}

void AafKlvWriter::PutLabel(Ref object, std::uint16_t tag, const std::uint8_t label[16])
{
    Put(object, tag, std::vector<std::uint8_t>(label, label + 16));
}

void AafKlvWriter::PutMobID(Ref object, std::uint16_t tag, const aafMobID_t& id)
{
    Put(object, tag, std::vector<std::uint8_t>(id.bytes, id.bytes + 32));
}

void AafKlvWriter::PutText(Ref object, std::uint16_t tag, const std::wstring& text)
{
    Put(object, tag, AafUtf16BE(text));
}

void AafKlvWriter::PutIndirectText(Ref object, std::uint16_t tag, const std::wstring& text)
{
    std::vector<std::uint8_t> b(kIndirectUtf16BE, kIndirectUtf16BE + sizeof kIndirectUtf16BE);
    const std::vector<std::uint8_t> t = AafUtf16BE(text);
    b.insert(b.end(), t.begin(), t.end());
    Put(object, tag, b);
}

void AafKlvWriter::PutRef(Ref object, std::uint16_t tag, Ref target)
{
    const auto& u = mObjects.at(static_cast<std::size_t>(target)).uid;
    Put(object, tag, std::vector<std::uint8_t>(u, u + 16));
}

void AafKlvWriter::PutRefs(Ref object, std::uint16_t tag, const std::vector<Ref>& targets)
{
    std::vector<std::uint8_t> b;
    PutBE(b, targets.size(), 4);
    PutBE(b, 16, 4);
    for (Ref target : targets) {
        const auto& u = mObjects.at(static_cast<std::size_t>(target)).uid;
        b.insert(b.end(), u, u + 16);
    }
    Put(object, tag, b);
}

void AafKlvWriter::PutDynamicU32(Ref object, const std::uint8_t label[16], std::uint32_t value)
{
    std::uint16_t tag = 0;
    for (const auto& d : mDynamic)
        if (std::memcmp(d.second.data(), label, 16) == 0)
            tag = d.first;
    if (tag == 0) {
        tag = static_cast<std::uint16_t>(0xFFFF - mDynamic.size());
        mDynamic.emplace_back(tag, std::vector<std::uint8_t>(label, label + 16));
    }
    PutU32(object, tag, value);
}

std::vector<std::uint8_t> AafKlvWriter::Bytes() const
{
    if (mHeader < 0 || static_cast<std::size_t>(mHeader) >= mObjects.size())
        return {};
    // The header metadata: the primer pack, then the sets.
    std::vector<std::uint8_t> metadata;
    std::vector<std::uint8_t> primer;
    PutBE(primer, mDynamic.size(), 4);
    PutBE(primer, 18, 4);
    for (const auto& d : mDynamic) {
        PutBE(primer, d.first, 2);
        primer.insert(primer.end(), d.second.begin(), d.second.end());
    }
    PutSet(metadata, kPrimerKey, primer);
    auto writeSet = [&metadata](const Object& o) {
        std::vector<std::uint8_t> v;
        PutBE(v, tag::InstanceUID, 2);
        PutBE(v, 16, 2);
        v.insert(v.end(), o.uid, o.uid + 16);
        for (const auto& p : o.props) {
            PutBE(v, p.first, 2);
            PutBE(v, p.second.size(), 2);
            v.insert(v.end(), p.second.begin(), p.second.end());
        }
        std::uint8_t key[16];
        std::memcpy(key, kSetKeyPrefix, sizeof kSetKeyPrefix);
        key[kSetKeyClassByte] = o.cls;
        key[15] = 0x00;
        PutSet(metadata, key, v);
    };
    writeSet(mObjects[static_cast<std::size_t>(mHeader)]);
    for (std::size_t i = 0; i < mObjects.size(); ++i)
        if (static_cast<Ref>(i) != mHeader)
            writeSet(mObjects[i]);

    // The header partition pack (SMPTE 377M): version 1.2, KAG 1, a single
    // partition holding only header metadata, operational pattern OP1a
    // with its essence outside the file.
    std::vector<std::uint8_t> pack;
    PutBE(pack, 1, 2);                // major version
    PutBE(pack, 2, 2);                // minor version
    PutBE(pack, 1, 4);                // KAG size
    PutBE(pack, 0, 8);                // this partition
    PutBE(pack, 0, 8);                // previous partition
    PutBE(pack, 0, 8);                // footer partition
    PutBE(pack, metadata.size(), 8);  // header byte count
    PutBE(pack, 0, 8);                // index byte count
    PutBE(pack, 0, 4);                // index SID
    PutBE(pack, 0, 8);                // body offset
    PutBE(pack, 0, 4);                // body SID
    static const std::uint8_t op1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                          0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x0F, 0x00};
    pack.insert(pack.end(), op1a, op1a + 16);
    PutBE(pack, 0, 4);  // essence containers: none
    PutBE(pack, 16, 4);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), kHeaderPartitionKey, kHeaderPartitionKey + 16);
    out.push_back(0x83);
    PutBE(out, pack.size(), 3);
    out.insert(out.end(), pack.begin(), pack.end());
    out.insert(out.end(), metadata.begin(), metadata.end());
    return out;
}

}  // namespace aafsdk
