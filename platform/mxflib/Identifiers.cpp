#include "platform/mxflib/Identifiers.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace mxflib {

namespace {

std::string Hex(const UInt8* bytes, std::size_t from, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = from; i < from + count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace

std::string HexString(const UInt8* bytes, std::size_t size)
{
    return bytes ? Hex(bytes, 0, size) : std::string();
}

// ---------------------------------------------------------------------------
// UL

void UL::Set(const UInt8* bytes)
{
    std::memcpy(mIdent, bytes, 16);
}

bool UL::operator==(const UL& other) const
{
    return std::memcmp(mIdent, other.mIdent, 16) == 0;
}

bool UL::operator<(const UL& other) const
{
    return std::memcmp(mIdent, other.mIdent, 16) < 0;
}

bool UL::Matches(const UL& other) const
{
    return std::memcmp(mIdent, other.mIdent, 7) == 0 && std::memcmp(mIdent + 8, other.mIdent + 8, 8) == 0;
}

std::string UL::GetString() const
{
    return "[" + Hex(mIdent, 0, 4) + "." + Hex(mIdent, 4, 2) + "." + Hex(mIdent, 6, 2) + "." + Hex(mIdent, 8, 4) + "." +
           Hex(mIdent, 12, 4) + "]";
}

// ---------------------------------------------------------------------------
// UUID

void MakeUUID(UInt8* out)
{
    // One generator per thread, seeded from the system's entropy source.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    const UInt64 a = generator();
    const UInt64 b = generator();
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
    out[6] = static_cast<UInt8>((out[6] & 0x0F) | 0x40); // version 4
    out[8] = static_cast<UInt8>((out[8] & 0x3F) | 0x80); // RFC 4122 variant
}

UUID::UUID()
{
    MakeUUID(mIdent);
}

UUID::UUID(const UInt8* bytes)
{
    std::memcpy(mIdent, bytes, 16);
}

bool UUID::operator==(const UUID& other) const
{
    return std::memcmp(mIdent, other.mIdent, 16) == 0;
}

bool UUID::operator<(const UUID& other) const
{
    return std::memcmp(mIdent, other.mIdent, 16) < 0;
}

std::string UUID::GetString() const
{
    return "{" + Hex(mIdent, 0, 4) + "-" + Hex(mIdent, 4, 2) + "-" + Hex(mIdent, 6, 2) + "-" + Hex(mIdent, 8, 2) + "-" +
           Hex(mIdent, 10, 6) + "}";
}

// ---------------------------------------------------------------------------
// UMID

UMID::UMID()
{
    std::memset(mIdent, 0, 32);
}

UMID::UMID(const UInt8* bytes)
{
    std::memcpy(mIdent, bytes, 32);
}

UUIDPtr UMID::GetMaterial() const
{
    return UUIDPtr(new (std::nothrow) UUID(mIdent + 16));
}

void UMID::SetMaterial(const UInt8* material16)
{
    std::memcpy(mIdent + 16, material16, 16);
}

bool UMID::operator==(const UMID& other) const
{
    return std::memcmp(mIdent, other.mIdent, 32) == 0;
}

std::string UMID::GetString() const
{
    return "[" + Hex(mIdent, 0, 4) + "." + Hex(mIdent, 4, 2) + "." + Hex(mIdent, 6, 2) + "." + Hex(mIdent, 8, 4) + "]," +
           Hex(mIdent, 12, 1) + "," + Hex(mIdent, 13, 1) + "," + Hex(mIdent, 14, 1) + "," + Hex(mIdent, 15, 1) + "," +
           UUID(mIdent + 16).GetString();
}

UMIDPtr MakeUMID(int type, const UUIDPtr& assetId)
{
    UMIDPtr umid(new (std::nothrow) UMID());
    if (!umid)
        return umid;
    static const UInt8 label[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    UInt8* b = umid->Value();
    std::memcpy(b, label, 10);
    if (type > 4)
        b[7] = 0x05;
    b[10] = static_cast<UInt8>(type);
    b[11] = 0x20;
    b[12] = 0x13;
    if (assetId) {
        std::memcpy(b + 16, assetId->GetValue(), 16);
    } else {
        MakeUUID(b + 16);
    }
    return umid;
}

} // namespace mxflib
