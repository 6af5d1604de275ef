/*
 * Compares, prints and generates the fixed-size binary identifiers. Comparisons work on the raw
 * bytes, and the printed forms go through one lower-case hex helper. New UUIDs come from MakeUUID,
 * which the default UUID constructor and MakeUMID both call; it draws from a per-thread random
 * generator or, once a seed is set, from one process-wide sequence. The seed, its draw counter and
 * the fixed file time are atomics shared by all threads.
 */
#include "platform/mxflib/Identifiers.h"

#include <atomic>
#include <chrono>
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

bool UL::SameEntry(const UL& other) const
{
    static const UInt8 kSmpte[4] = {0x06, 0x0E, 0x2B, 0x34};
    if (*this == other)
        return true;
    // Testing the prefix of this label alone is enough, because Matches also compares bytes 0 to
    // 3. Without the test, byte 7 would be ignored in identifiers where it is ordinary data.
    return std::memcmp(mIdent, kSmpte, 4) == 0 && Matches(other);
}

UL UL::Unversioned() const
{
    static const UInt8 kSmpte[4] = {0x06, 0x0E, 0x2B, 0x34};
    UL out(*this);
    // Two SMPTE labels give equal results exactly when SameEntry holds for them. Other identifiers
    // keep byte 7, so two that differ only there stay apart.
    if (std::memcmp(mIdent, kSmpte, 4) == 0)
        out.mIdent[7] = 0;
    return out;
}

std::string UL::GetString() const
{
    return "[" + Hex(mIdent, 0, 4) + "." + Hex(mIdent, 4, 2) + "." + Hex(mIdent, 6, 2) + "." + Hex(mIdent, 8, 4) + "." +
           Hex(mIdent, 12, 4) + "]";
}

// ---------------------------------------------------------------------------
// UUID

namespace {

std::atomic<UInt64> gUuidSeed{0};
std::atomic<UInt64> gUuidCount{0};
std::atomic<Int64> gFixedFileTime{-1};

// The splitmix64 step: well spread 64-bit values from a counter.
UInt64 Spread(UInt64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

void SetUUIDSeed(UInt64 seed)
{
    // Restarting the count lets the same seed give the same sequence again from its first UUID.
    gUuidCount = 0;
    gUuidSeed = seed;
}

Int64 FileTimeMs()
{
    const Int64 fixed = gFixedFileTime.load();
    if (fixed >= 0)
        return fixed;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SetFixedFileTime(Int64 ms)
{
    // Every negative value is stored as -1, while 0 is a valid fixed time and not a reset.
    gFixedFileTime = ms < 0 ? -1 : ms;
}

void MakeUUID(UInt8* out)
{
    // One generator per thread, seeded from the system's entropy source.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    UInt64 a, b;
    if (const UInt64 seed = gUuidSeed.load()) {
        // Each call takes a number n of its own and spreads the inputs 2n and 2n + 1: the first
        // call uses 0 and 1, the second 2 and 3. No two calls share an input, even from different
        // threads.
        const UInt64 n = gUuidCount.fetch_add(1);
        a = Spread(seed ^ (2 * n));
        b = Spread(seed ^ (2 * n + 1));
    } else {
        a = generator();
        b = generator();
    }
    // The halves are copied in the machine's byte order, so a seed gives the same bytes only on
    // machines of the same endianness.
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
    out[6] = static_cast<UInt8>((out[6] & 0x0F) | 0x40); // version 4
    out[8] = static_cast<UInt8>((out[8] & 0x3F) | 0x80); // RFC 4122 variant
}

UUID::UUID()
{
    // In seeded mode each default-constructed UUID uses up one draw, so an extra temporary shifts
    // every identifier made after it.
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
    // The result is a copy: changing the UMID later does not change it. It is empty when the
    // object cannot be allocated.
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
    // The UUID here is built from existing bytes, so printing takes no draw from the seeded
    // sequence.
    return "[" + Hex(mIdent, 0, 4) + "." + Hex(mIdent, 4, 2) + "." + Hex(mIdent, 6, 2) + "." + Hex(mIdent, 8, 4) + "]," +
           Hex(mIdent, 12, 1) + "," + Hex(mIdent, 13, 1) + "," + Hex(mIdent, 14, 1) + "," + Hex(mIdent, 15, 1) + "," +
           UUID(mIdent + 16).GetString();
}

UMIDPtr MakeUMID(int type, const UUIDPtr& assetId)
{
    // The constructor clears all 32 bytes, which is why the instance number in bytes 13 to 15 is
    // not written below.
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
