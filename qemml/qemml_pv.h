// The one-block copy of an ML parameter list, which every capability list
// and every queued message is: the entries (with the terminating one) first,
// then the payload of each array entry, each starting on an 8-byte boundary,
// with the copied entry pointing at its payload inside the block.
//
// Element sizes by the low nibble of the value type (the low byte of the
// identifier): 1 one byte; 2 and 5 four bytes; 3, 6 and 8 eight bytes; 7 a
// nested parameter entry (24 bytes, copied as it is); every other kind none.
// Only entries whose value type has the array class (high nibble 4) carry a
// payload. It has room for the larger of the entry's length and maximum
// length (so that replies written into the copy up to the maximum length stay
// inside it); the host's length elements are copied and the rest is zeroed.
// A negative length (a parameter marked in error) or a null array carries no
// data.
#pragma once

#include "qemml/ml.h"

#include <cstddef>
#include <cstdint>

// Value class and element size of a parameter identifier.
bool qemml_pv_isarray(std::int64_t param);
std::size_t qemml_pv_elementsize(std::int64_t param);

// Bytes of the block for the list (0 for a null list; SIZE_MAX when the
// size cannot be represented).
std::size_t qemml_pv_size(const MLpv* list);
// Copies the list into block: 0, or 4 (ML_STATUS_INVALID_ARGUMENT) when the
// block is smaller than qemml_pv_size or a place is missing.
int qemml_pv_copy(const MLpv* list, void* block, std::size_t blocksize);
// A new block (std::malloc) holding the copy: 0, 2 when memory is short, 4
// for a null list or place. The caller frees it with std::free.
int qemml_pv_dup(const MLpv* list, MLpv** block);

// Bytes of a pointer entry's data that the library may read: the entry's
// length (its maxLength when the length is 0), never more than a given
// maxLength; 0 without data. Elements of 32-bit pointers count 4 bytes.
std::size_t qemml_pv_readable(const MLpv& entry);
// The text of a byte pointer entry into a zero-terminated field of size
// bytes: read up to the readable bytes and the first zero byte, cut to
// size - 1 characters.
void qemml_pv_text(const MLpv& entry, char* field, std::size_t size);
