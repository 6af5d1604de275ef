// KLV coding (SMPTE ST 336): BER lengths, the KLV fill key and the keys of
// the MXF file structure (partition packs, primer, random index pack).
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/Identifiers.h"

#include <cstddef>

namespace mxflib {

// Writes the BER form of length into out (at most maxSize bytes) and
// returns the bytes used; 0 when it does not fit. size 0 takes the shortest
// form; size 1 the short form (lengths below 0x80 only); size 2..9 the long
// form with size - 1 length bytes.
UInt32 MakeBER(UInt8* out, std::size_t maxSize, UInt64 length, UInt32 size = 0);
// The BER form in a new chunk; empty when the length does not fit the size.
DataChunkPtr MakeBER(UInt64 length, UInt32 size = 0);

// Reads a BER length at *data, of which *available bytes may be read, and
// moves both past it. -1 (nothing moved) for a malformed length: no byte, a
// truncated long form, the indefinite form 0x80, more than eight length
// bytes, or a value above the largest Length.
Length ReadBER(const UInt8** data, std::size_t* available);

// Process-wide switches of the layer. They outlive whoever set them and
// are shared by every file written at the same time.
enum Feature : UInt32 {
    // KLV fill items carry the version-1 fill key (byte 7 = 0x01).
    FeatureVersion1KLVFill = 1u << 0,
    // An MXF writer of the library exists: generic-container elements are
    // numbered from 0 instead of 1.
    FeatureMXFWriter = 1u << 1,
};
void SetFeature(Feature feature);
void ClearFeature(Feature feature);
bool Feature_Enabled(Feature feature);

// The KLV fill key now in force: version 2 (06 0E 2B 34 01 01 01 02 03 01
// 02 10 01 00 00 00), or version 1 with FeatureVersion1KLVFill.
UL KLVFillKey();
// Any version of the fill key.
bool IsKLVFill(const UL& key);

// 06 0E 2B 34 02 05 01 01 0D 01 02 01 01 kk ss 00 with kk 02, 03 or 04:
// a header, body or footer partition pack (any version byte).
bool IsPartitionKey(const UL& key);
// The primer pack key (any version byte).
bool IsPrimerKey(const UL& key);
// The random index pack key (any version byte).
bool IsRIPKey(const UL& key);

extern const UL PrimerPackKey;
extern const UL RandomIndexPackKey;

} // namespace mxflib
