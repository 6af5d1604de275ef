// The cipher of the peer network: Blowfish in CBC mode with PKCS#5 padding,
// one 16-byte key and one 8-byte IV for every message and every peer of an
// installation. n plain bytes give 8 * (n / 8 + 1) enciphered bytes.
//
// Blowfish lives only in OpenSSL 3's legacy provider. The providers
// "legacy" and "default" are loaded into a private library context and the
// cipher is fetched there once, so that no other user of libcrypto in the
// process sees a changed default context.
//
// Key and IV are an installation setting: the administrator writes them as
// hex text into the key file beside "Network.conf" (cipherKeyFilePath()):
//
//   key=<32 hex digits>
//   iv=<16 hex digits>
//
// Blank lines and lines starting with '#' or ';' are ignored. They are never
// compiled in, logged or written by this code. Without a valid key the cipher
// refuses and logs the file's name.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct evp_cipher_ctx_st;

namespace cms {
namespace P2P {

struct CipherKey {
    unsigned char key[16] = {};
    unsigned char iv[8] = {};
    // Tells the prepared cipher contexts of the threads that the key changed.
    std::uint64_t generation = 0;

    CipherKey() = default;
    CipherKey(const CipherKey&) = delete;
    CipherKey& operator=(const CipherKey&) = delete;
    ~CipherKey();
};

// Blowfish-CBC from a private OpenSSL library context. With the shared
// cipher each thread keeps its own contexts with the key schedule done; a
// message only resets the IV.
class BlowfishCipher {
public:
    // moduleDirectory: where OpenSSL looks for the provider modules; empty:
    // its own default (or $OPENSSL_MODULES). A failure is logged and leaves
    // the cipher unusable (ready() false).
    explicit BlowfishCipher(const std::string& moduleDirectory = std::string());
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    bool ready() const { return mCipher != nullptr; }

    // mode 1 enciphers, 0 deciphers. The number of bytes written, or -1
    // (logged unless the input itself is at fault) when the cipher is not
    // ready or an EVP step fails; a deciphered message with wrong padding
    // fails in the final step.
    int run(int mode, const CipherKey& key, const unsigned char* input, int inputLength, unsigned char* output,
            int outputCapacity) const;
    // Deciphers whole blocks from the IV without the final step (the head
    // of a message whose rest has not arrived): the number of bytes
    // written (inputLength), or -1.
    int runHead(const CipherKey& key, const unsigned char* input, int inputLength, unsigned char* output) const;

    // The process-wide cipher over OpenSSL's own module folder.
    static const BlowfishCipher& shared();

private:
    // This thread's context of the direction (the shared cipher's, kept
    // with the key schedule done) or a new one in own, set up with the key
    // and IV; prepared points at the key generation it is prepared for.
    // Null (logged) when it cannot be had.
    using OwnContext = std::unique_ptr<::evp_cipher_ctx_st, void (*)(::evp_cipher_ctx_st*)>;
    ::evp_cipher_ctx_st* preparedContext(int direction, const CipherKey& key, OwnContext& own,
                                         std::uint64_t*& prepared, const char* function) const;

    struct Impl;
    std::unique_ptr<Impl> mImpl;
    const void* mCipher = nullptr;  // EVP_CIPHER* of mImpl, null when not ready
};

// The key file: the installation's configuration folder (that of
// "Network.conf") + "NetworkKey.conf".
QString cipherKeyFilePath();

// Reads the key file (again) and makes its key the one of every later
// message. False, logged with the file's name (never its content), when the
// file is missing or holds no valid key and IV; the key in use is then
// dropped, so that the cipher refuses.
bool loadCipherKey();
// The key in use; it is loaded on first use. Null when there is none.
std::shared_ptr<const CipherKey> cipherKey();

// mode 1 enciphers, 0 deciphers, with the installation's key. Returns 0
// without touching the output when input or output is missing, the input
// length is 0 or less or the capacity is less than input length + 64; -1
// when there is no key or the cipher fails; else the number of bytes written.
int cipherBuffer(int mode, const unsigned char* input, int inputLength, unsigned char* output, int outputCapacity);

// Enciphers plain UTF-8 bytes; true when at least one byte was produced.
// On failure the output is empty.
bool encipherMessage(const QByteArray& plain, std::vector<char>& enciphered);
// Deciphers received bytes; an empty input gives an empty output and false,
// and so does any failure (wrong key, wrong length, damaged data).
bool decipherMessage(const std::vector<char>& received, QByteArray& plain);
// Deciphers the first whole blocks of a message as they arrive (no padding
// step): size must be a positive multiple of 8, and plain receives size
// bytes. False when there is no key or the cipher fails.
bool decipherHead(const char* head, std::size_t size, unsigned char* plain);

}  // namespace P2P
}  // namespace cms
