/*
 * Encodes and decodes BER lengths, and builds and recognises the fixed keys of the file structure.
 * The key tests compare 16-byte labels but pass over byte 7, the version, so files written with
 * another version are still recognised. A single atomic word holds the process-wide feature bits;
 * KLVFillKey reads it on each call, so a switch changes the fill keys made afterwards, while
 * IsKLVFill accepts both forms at any time.
 */
#include "platform/mxflib/Klv.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace mxflib {

namespace {

constexpr UInt8 kPrimer[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                           0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
constexpr UInt8 kRip[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
const UInt8 kFill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                         0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
const UInt8 kPartitionPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};

std::atomic<UInt32> gFeatures{0};

bool SameIgnoringVersion(const UInt8* a, const UInt8* b)
{
    return std::memcmp(a, b, 7) == 0 && std::memcmp(a + 8, b + 8, 8) == 0;
}

} // namespace

// Being constexpr, these keys are set before any code runs, so static objects of other files can
// use them whatever the order of initialisation.
constexpr UL PrimerPackKey(kPrimer);
constexpr UL RandomIndexPackKey(kRip);

UInt32 MakeBER(UInt8* out, std::size_t maxSize, UInt64 length, UInt32 size)
{
    if (size == 0) {
        if (length < 0x80) {
            size = 1;
        } else {
            // One byte for the prefix and one for the lowest length byte, then one more for each
            // further byte in use: 300 (0x12C) takes 3 bytes, 82 01 2C.
            size = 2;
            for (UInt64 rest = length >> 8; rest; rest >>= 8)
                ++size;
        }
    }
    if (size > 9 || size > maxSize || !out)
        return 0;
    if (size == 1) {
        if (length >= 0x80)
            return 0;
        out[0] = static_cast<UInt8>(length);
        return 1;
    }
    const UInt32 bytes = size - 1;
    // The test is left out for eight length bytes: they hold any value, and a shift by 64 would be
    // undefined.
    if (bytes < 8 && (length >> (8 * bytes)) != 0)
        return 0;
    out[0] = static_cast<UInt8>(0x80 | bytes);
    for (UInt32 i = 0; i < bytes; ++i)
        out[size - 1 - i] = static_cast<UInt8>(length >> (8 * i));
    return size;
}

DataChunkPtr MakeBER(UInt64 length, UInt32 size)
{
    UInt8 buffer[9];
    const UInt32 used = MakeBER(buffer, sizeof buffer, length, size);
    if (!used)
        return DataChunkPtr();
    return DataChunkPtr(new (std::nothrow) DataChunk(used, buffer));
}

Length ReadBER(const UInt8** data, std::size_t* available)
{
    if (!data || !*data || !available || *available < 1)
        return -1;
    const UInt8* p = *data;
    const UInt8 first = p[0];
    if (first < 0x80) {
        *data += 1;
        *available -= 1;
        return first;
    }
    const std::size_t bytes = first & 0x7F;
    // The first byte counts too, so a long form with n length bytes needs n + 1 available. Both
    // pointers are moved after the last check, which leaves them untouched on failure.
    if (bytes == 0 || bytes > 8 || *available < bytes + 1)
        return -1;
    UInt64 value = 0;
    for (std::size_t i = 1; i <= bytes; ++i)
        value = (value << 8) | p[i];
    if (value > static_cast<UInt64>(std::numeric_limits<Length>::max()))
        return -1;
    *data += bytes + 1;
    *available -= bytes + 1;
    return static_cast<Length>(value);
}

void SetFeature(Feature feature)
{
    gFeatures.fetch_or(feature);
}

void ClearFeature(Feature feature)
{
    gFeatures.fetch_and(~static_cast<UInt32>(feature));
}

bool Feature_Enabled(Feature feature)
{
    return (gFeatures.load() & feature) != 0;
}

UL KLVFillKey()
{
    UL key(kFill);
    if (Feature_Enabled(FeatureVersion1KLVFill))
        key.Value()[7] = 0x01;
    return key;
}

bool IsKLVFill(const UL& key)
{
    return SameIgnoringVersion(key.GetValue(), kFill);
}

bool IsPartitionKey(const UL& key)
{
    const UInt8* k = key.GetValue();
    // Byte 13 tells the kind of partition; bytes 14 and 15 are not compared, so any status
    // matches.
    return std::memcmp(k, kPartitionPrefix, 7) == 0 && std::memcmp(k + 8, kPartitionPrefix + 8, 5) == 0 &&
           (k[13] == 0x02 || k[13] == 0x03 || k[13] == 0x04);
}

bool IsPrimerKey(const UL& key)
{
    return SameIgnoringVersion(key.GetValue(), kPrimer);
}

bool IsRIPKey(const UL& key)
{
    return SameIgnoringVersion(key.GetValue(), kRip);
}

} // namespace mxflib
