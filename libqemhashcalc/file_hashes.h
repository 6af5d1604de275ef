// SHA-1 digest of a whole file, read block by block, as lowercase
// hexadecimal or Base64 text; used as the media checksum of written files.
#pragma once

#include <cstdint>
#include <string>

namespace QemHashCalc {

// After each block: the file size, the bytes hashed so far and the bytes of
// this block, and the caller's user data.
using HashProgressCallback = void (*)(std::int64_t fileSize, std::int64_t hashed, std::int64_t block,
                                      void* userData);
// After each block (after the progress callback): true stops the hashing.
using HashCancelCallback = bool (*)(void* userData);

// Hashes the file (UTF-8 name) in blocks of 16 MiB. hash receives 40
// lowercase hexadecimal characters, or with base64 the 28 Base64 characters
// of the 20-byte digest; it is written only when the digest is complete.
// The callbacks are called only when userData is not null.
// Returns 1 after a complete digest and 0 when the name is null, the file
// cannot be opened or read, or the hashing was cancelled.
std::int64_t CalculateFileHashSHA1(const char* fileName, std::string& hash, bool base64,
                                   HashProgressCallback progress = nullptr, void* userData = nullptr,
                                   HashCancelCallback cancel = nullptr);

}  // namespace QemHashCalc
