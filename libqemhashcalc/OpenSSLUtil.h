// Small helpers over OpenSSL's filters.
#pragma once

namespace OpenSSLUtil {

// Base64 of length bytes through OpenSSL's Base64 filter over a memory sink.
// *output must be null; it receives a new zero-terminated text that the
// caller releases with delete[]. Returns the number of characters written,
// the filter's newlines included (3 bytes give "xxxx\n": 5); 0 on failure or
// invalid input (null data or output, length <= 0, *output already set).
int Base64Encode(const unsigned char* data, char** output, int length);

}  // namespace OpenSSLUtil
