#include "platform/os/ProtectedData.h"

#include "platform/os/KnownFolders.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qemos {

namespace {

constexpr char kPrefix[] = "qemprot1:";
constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Key bytes that are wiped when they go out of scope.
struct Key {
    unsigned char bytes[kKeyLength];
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool ReadAll(int fd, unsigned char* out, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, out + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads an existing key file; it must be a regular file of this user, with
// no rights for group or others, holding exactly the key.
bool ReadKeyFile(const std::string& path, Key& key, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetError(error, "cannot open the protection key file " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)) {
        SetError(error, "the protection key file " + path + " is not a private file of this user");
        ok = false;
    } else if (ok && info.st_size != static_cast<off_t>(kKeyLength)) {
        SetError(error, "the protection key file " + path + " has the wrong size");
        ok = false;
    } else if (ok && !ReadAll(fd, key.bytes, kKeyLength)) {
        SetError(error, "cannot read the protection key file " + path);
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool MakeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The machine key: read from the key file, or made and stored there on first
// use. A new key is written to a temporary file and linked into place, so a
// concurrent first use by another process ends with one key for both.
bool LoadKey(Key& key, std::string* error)
{
    const std::string path = ProtectionKeyFile();
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return ReadKeyFile(path, key, error);
    if (!MakeFolders(path)) {
        SetError(error, "cannot create the folder of the protection key file " + path);
        return false;
    }
    if (RAND_bytes(key.bytes, kKeyLength) != 1) {
        SetError(error, "the random source failed");
        return false;
    }
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) {
        SetError(error, "cannot create the protection key file " + path + ": " + std::strerror(errno));
        return false;
    }
    const bool written = WriteAll(fd, key.bytes, kKeyLength) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(name.data(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(name.data());
    if (linked)
        return true;
    if (written && linkError == EEXIST)
        return ReadKeyFile(path, key, error);  // another process was first
    SetError(error, "cannot store the protection key file " + path);
    return false;
}

std::string EncodeBase64(const std::vector<unsigned char>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    for (const char c : text) {
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/' || c == '=';
        if (!valid)
            return false;
    }
    out.assign(3 * text.size() / 4, 0);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i)
        --length;
    out.resize(length);
    return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string ProtectionKeyFile()
{
    if (const char* file = std::getenv("QEM_PROTECTION_KEY_FILE"); file && *file)
        return file;
    return UserAppDataFolder() + "/qem/protection.key";
}

bool IsProtectedForm(const std::string& text)
{
    return text.compare(0, kPrefixLength, kPrefix) == 0;
}

bool ProtectData(const std::string& clear, std::string& out, std::string* error)
{
    out.clear();
    if (clear.empty())
        return true;
    Key key;
    if (!LoadKey(key, error))
        return false;
    std::vector<unsigned char> sealed(kNonceLength + clear.size() + kTagLength);
    unsigned char* nonce = sealed.data();
    unsigned char* body = nonce + kNonceLength;
    if (RAND_bytes(nonce, kNonceLength) != 1) {
        SetError(error, "the random source failed");
        return false;
    }
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    int total = 0;
    bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_EncryptUpdate(context.get(), body, &n, reinterpret_cast<const unsigned char*>(clear.data()),
                                static_cast<int>(clear.size())) == 1;
    total = n;
    ok = ok && EVP_EncryptFinal_ex(context.get(), body + total, &n) == 1;
    total += n;
    ok = ok && static_cast<std::size_t>(total) == clear.size() &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, body + total) == 1;
    if (!ok) {
        SetError(error, "the cipher failed");
        return false;
    }
    out = kPrefix + EncodeBase64(sealed);
    return true;
}

bool UnprotectData(const std::string& stored, std::string& clear, std::string* error)
{
    clear.clear();
    std::vector<unsigned char> sealed;
    if (!IsProtectedForm(stored) || !DecodeBase64(stored.substr(kPrefixLength), sealed) ||
        sealed.size() < kNonceLength + kTagLength) {
        SetError(error, "the value is not in the protected form");
        return false;
    }
    Key key;
    if (!LoadKey(key, error))
        return false;
    const unsigned char* nonce = sealed.data();
    const unsigned char* body = nonce + kNonceLength;
    const std::size_t bodyLength = sealed.size() - kNonceLength - kTagLength;
    std::vector<unsigned char> tag(body + bodyLength, body + bodyLength + kTagLength);
    std::vector<unsigned char> plain(bodyLength + 1);
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    int total = 0;
    bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(context.get(), plain.data(), &n, body, static_cast<int>(bodyLength)) == 1;
    total = n;
    ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(context.get(), plain.data() + total, &n) == 1;
    total += ok ? n : 0;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        SetError(error, "the protected value does not decipher under this machine's key");
        return false;
    }
    clear.assign(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(total));
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

}  // namespace qemos
