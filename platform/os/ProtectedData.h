// Where the Windows code protects a stored secret with the system's data
// protection (bound to the machine), the code here enciphers it with
// AES-256-GCM under a key of this machine: 32 random bytes in a key file of
// mode 0600 that the first use creates. The protected form is text:
// "qemprot1:" followed by the Base64 of nonce (12 bytes), cipher text and tag
// (16 bytes), so that readers can tell it from a clear value stored before.
//
// Nothing here logs; errors come back as text without the secret or the key.
#pragma once

#include <string>

namespace qemos {

// The key file: $QEM_PROTECTION_KEY_FILE, else "protection.key" in the
// per-user application-data folder's "qem" folder.
std::string ProtectionKeyFile();

// True when the text has the protected form's prefix.
bool IsProtectedForm(const std::string& text);

// Enciphers clear into the protected form. An empty clear text gives an
// empty result. False (error set, out empty) when the key cannot be read or
// made, or the cipher fails.
bool ProtectData(const std::string& clear, std::string& out, std::string* error = nullptr);

// Deciphers a protected form into clear. False (error set, clear empty) for a
// text that is not in the protected form, is damaged, or was made under
// another key.
bool UnprotectData(const std::string& stored, std::string& clear, std::string* error = nullptr);

}  // namespace qemos
