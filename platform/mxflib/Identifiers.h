// SMPTE labels (UL, 16 bytes), UUIDs (16 bytes) and UMIDs (32 bytes).
#pragma once

#include "platform/mxflib/Types.h"

#include <cstddef>
#include <string>

namespace mxflib {

// A 16-byte SMPTE universal label. Byte 7 (counted from 0) is the version
// of the register entry; Matches compares without it.
class UL {
public:
    // Constant-initialised, so that labels defined at namespace scope are
    // ready before any code runs.
    constexpr UL() : mIdent{} {}
    constexpr explicit UL(const UInt8* bytes) : mIdent{}
    {
        for (int i = 0; i < 16; ++i)
            mIdent[i] = bytes[i];
    }

    void Set(const UInt8* bytes);
    const UInt8* GetValue() const { return mIdent; }
    UInt8* Value() { return mIdent; }
    static constexpr std::size_t Size() { return 16; }

    bool operator==(const UL& other) const;
    bool operator!=(const UL& other) const { return !(*this == other); }
    bool operator<(const UL& other) const;
    // Equal apart from the version byte (byte 7).
    bool Matches(const UL& other) const;
    // The same register entry: equal, or two SMPTE labels (06 0E 2B 34)
    // equal apart from the version byte, which the registers do not let two
    // entries differ in alone.
    bool SameEntry(const UL& other) const;
    // The label with the version byte of a SMPTE label cleared: the key
    // under which every version of one register entry is found.
    UL Unversioned() const;

    // "[060e2b34.0401.0101.0d010201.01010900]": the bytes in lower-case hex,
    // grouped 4.2.2.4.4.
    std::string GetString() const;

private:
    UInt8 mIdent[16];
};

using ULPtr = SmartPtr<UL>;

// A 16-byte universally unique identifier. The default constructor makes a
// new random one.
class UUID {
public:
    UUID();
    explicit UUID(const UInt8* bytes);

    const UInt8* GetValue() const { return mIdent; }
    static constexpr std::size_t Size() { return 16; }

    bool operator==(const UUID& other) const;
    bool operator!=(const UUID& other) const { return !(*this == other); }
    bool operator<(const UUID& other) const;

    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hex.
    std::string GetString() const;

private:
    UInt8 mIdent[16];
};

using UUIDPtr = SmartPtr<UUID>;

// Fills 16 bytes with a new random (version 4) UUID.
void MakeUUID(UInt8* out);

// Test seam: with a seed other than 0, every MakeUUID of the process draws
// from one sequence of that seed, whatever thread asks, so that a writer
// that makes its identifiers in the same order makes the same ones; 0 goes
// back to the system's entropy.
void SetUUIDSeed(UInt64 seed);

// The time written into files as their creation and modification time, in
// milliseconds since 1970 (UTC): the system's clock, or the time a test
// fixed with SetFixedFileTime (-1 gives the clock back).
Int64 FileTimeMs();
void SetFixedFileTime(Int64 ms);

// A 32-byte basic UMID (SMPTE ST 330): 12-byte label, length byte, 3-byte
// instance number, 16-byte material number.
class UMID {
public:
    UMID();
    explicit UMID(const UInt8* bytes);

    const UInt8* GetValue() const { return mIdent; }
    UInt8* Value() { return mIdent; }
    static constexpr std::size_t Size() { return 32; }

    // The material number (bytes 16..31).
    UUIDPtr GetMaterial() const;
    void SetMaterial(const UInt8* material16);

    bool operator==(const UMID& other) const;
    bool operator!=(const UMID& other) const { return !(*this == other); }

    // "[060a2b34.0101.0101.01010f20],13,00,00,00,{material number}".
    std::string GetString() const;

private:
    UInt8 mIdent[32];
};

using UMIDPtr = SmartPtr<UMID>;

// A new basic UMID of the material type (byte 10): 06 0A 2B 34 01 01 01 01
// 01 01 (byte 7 is 05 for types above 4), the type, 0x20 (UUID material
// number, no defined instance method), length 0x13, instance number 0 and
// the material number assetId, or a new UUID when assetId is empty. Empty
// when memory cannot be had.
UMIDPtr MakeUMID(int type, const UUIDPtr& assetId = UUIDPtr());

// Lower-case hexadecimal digits of size bytes, without separators.
std::string HexString(const UInt8* bytes, std::size_t size);

} // namespace mxflib
