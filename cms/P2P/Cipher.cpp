#include "cms/P2P/Cipher.h"

#include "cms/P2P/NetworkLog.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemcore/vastrelon/HexDigit.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace cms {
namespace P2P {

namespace {

const char* const kCipherSource = "vrel/cms/P2P/Cipher";
const char* const kKeyFileName = "NetworkKey.conf";
// Room the output needs beyond the input: the padding block and more.
constexpr int kOutputReserve = 64;

// Numbers of key generations and cipher instances, so that a thread's
// prepared contexts know when they are stale.
std::atomic<std::uint64_t> gSerial{0};

std::uint64_t nextSerial()
{
    return ++gSerial;
}

// The text of OpenSSL's queued errors of this thread, which are cleared.
std::string opensslErrors()
{
    std::string text;
    char buffer[256];
    while (unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text.empty() ? std::string("no OpenSSL error queued") : text;
}

void logCipherError(int line, const char* function, const std::string& message)
{
    writeLogAt(kLogError, "Cipher: " + message, kCipherSource, line, function);
}

// One thread's prepared contexts of the shared cipher, one per direction,
// with the key generation each is prepared for.
struct ThreadContexts {
    std::uint64_t generation[2] = {0, 0};
    EVP_CIPHER_CTX* context[2] = {nullptr, nullptr};

    ~ThreadContexts()
    {
        for (EVP_CIPHER_CTX* c : context)
            EVP_CIPHER_CTX_free(c);
    }
};

thread_local ThreadContexts tContexts;

int hexValue(QChar c)
{
    return c.unicode() < 128 ? vastrelon::HexDigitValue(static_cast<char>(c.unicode())) : -1;
}

// Exactly 2 * size hex digits into out.
bool readHex(const QString& text, unsigned char* out, int size)
{
    if (text.size() != 2 * size)
        return false;
    for (int i = 0; i < size; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

struct KeyStore {
    std::mutex mutex;
    bool tried = false;
    std::shared_ptr<const CipherKey> key;
};

// Never destroyed: the network threads may still encipher while the
// program's static objects are destroyed at exit.
KeyStore& keyStore()
{
    static KeyStore* const store = new KeyStore;
    return *store;
}

// Reads the key file; null (logged) when it holds no valid key and IV.
std::shared_ptr<const CipherKey> readKeyFile()
{
    const QString path = cipherKeyFilePath();
    const std::string shownPath = path.toStdString();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        logCipherError(__LINE__, "cms::P2P::loadCipherKey",
                       "no key file \"" + shownPath + "\": the network cipher refuses to work without its key.");
        return nullptr;
    }
    auto key = std::make_shared<CipherKey>();
    bool haveKey = false, haveIv = false, bad = false;
    // The file is a few lines; a larger one is not a key file.
    const QByteArray content = file.read(4096);
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        const int equals = line.indexOf('=');
        const QString name = line.left(equals).trimmed().toLower();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        if (name == QLatin1String("key") && !haveKey)
            haveKey = readHex(value, key->key, sizeof key->key);
        else if (name == QLatin1String("iv") && !haveIv)
            haveIv = readHex(value, key->iv, sizeof key->iv);
        else
            bad = true;
    }
    if (!haveKey || !haveIv || bad) {
        logCipherError(__LINE__, "cms::P2P::loadCipherKey",
                       "the key file \"" + shownPath +
                           "\" holds no valid key: it needs one line key=<32 hex digits> and one line "
                           "iv=<16 hex digits>.");
        return nullptr;
    }
    key->generation = nextSerial();
    return key;
}

}  // namespace

CipherKey::~CipherKey()
{
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
}

struct BlowfishCipher::Impl {
    OSSL_LIB_CTX* library = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* standard = nullptr;
    EVP_CIPHER* cipher = nullptr;

    ~Impl()
    {
        EVP_CIPHER_free(cipher);
        if (standard)
            OSSL_PROVIDER_unload(standard);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        OSSL_LIB_CTX_free(library);
    }
};

BlowfishCipher::BlowfishCipher(const std::string& moduleDirectory) : mImpl(new Impl)
{
    const char* function = "cms::P2P::BlowfishCipher::BlowfishCipher";
    ERR_clear_error();
    mImpl->library = OSSL_LIB_CTX_new();
    if (!mImpl->library) {
        logCipherError(__LINE__, function, "cannot create an OpenSSL library context (" + opensslErrors() + ").");
        return;
    }
    if (!moduleDirectory.empty() &&
        OSSL_PROVIDER_set_default_search_path(mImpl->library, moduleDirectory.c_str()) != 1) {
        logCipherError(__LINE__, function, "cannot set the OpenSSL module folder \"" + moduleDirectory + "\" (" +
                                               opensslErrors() + ").");
        return;
    }
    const std::string where = moduleDirectory.empty() ? std::string("OpenSSL's module folder") : "\"" + moduleDirectory + "\"";
    mImpl->legacy = OSSL_PROVIDER_load(mImpl->library, "legacy");
    if (!mImpl->legacy) {
        logCipherError(__LINE__, function,
                       "cannot load the OpenSSL provider \"legacy\" from " + where + " (" + opensslErrors() + ").");
        return;
    }
    mImpl->standard = OSSL_PROVIDER_load(mImpl->library, "default");
    if (!mImpl->standard) {
        logCipherError(__LINE__, function, "cannot load the OpenSSL provider \"default\" (" + opensslErrors() + ").");
        return;
    }
    mImpl->cipher = EVP_CIPHER_fetch(mImpl->library, "BF-CBC", nullptr);
    if (!mImpl->cipher) {
        logCipherError(__LINE__, function, "the OpenSSL providers offer no BF-CBC (" + opensslErrors() + ").");
        return;
    }
    mCipher = mImpl->cipher;
}

BlowfishCipher::~BlowfishCipher() = default;

const BlowfishCipher& BlowfishCipher::shared()
{
    // Never destroyed, as the key store.
    static const BlowfishCipher* const cipher = new BlowfishCipher;
    return *cipher;
}

int BlowfishCipher::run(int mode, const CipherKey& key, const unsigned char* input, int inputLength,
                        unsigned char* output, int outputCapacity) const
{
    const char* function = "cms::P2P::cipherBuffer";
    if (!mCipher) {
        logCipherError(__LINE__, function, "Blowfish-CBC is not available (see the first error of the cipher).");
        return -1;
    }
    if (!input || !output || inputLength <= 0 || outputCapacity - 8 < inputLength) {
        logCipherError(__LINE__, function, "no input, or no room for its padding block.");
        return -1;
    }
    const int direction = mode == 1 ? 1 : 0;
    OwnContext own(nullptr, EVP_CIPHER_CTX_free);
    std::uint64_t* prepared = nullptr;
    EVP_CIPHER_CTX* const context = preparedContext(direction, key, own, prepared, function);
    if (!context)
        return -1;
    int written = 0;
    if (EVP_CipherUpdate(context, output, &written, input, inputLength) != 1) {
        *prepared = 0;
        logCipherError(__LINE__, function, "the cipher update failed (" + opensslErrors() + ").");
        return -1;
    }
    int last = 0;
    if (EVP_CipherFinal_ex(context, output + written, &last) != 1) {
        // Deciphering: the padding is wrong, so the bytes are no message of
        // this installation (wrong key, cut or damaged). The caller reports
        // that; the queued error means nothing more.
        ERR_clear_error();
        if (direction == 1)
            logCipherError(__LINE__, function, "the cipher's final step failed.");
        return -1;
    }
    return written + last;
}

int BlowfishCipher::runHead(const CipherKey& key, const unsigned char* input, int inputLength,
                            unsigned char* output) const
{
    const char* function = "cms::P2P::decipherHead";
    if (!mCipher || !input || !output || inputLength <= 0 || inputLength % 8 != 0)
        return -1;
    OwnContext own(nullptr, EVP_CIPHER_CTX_free);
    std::uint64_t* prepared = nullptr;
    EVP_CIPHER_CTX* const context = preparedContext(0, key, own, prepared, function);
    if (!context)
        return -1;
    // Without padding the update gives every whole block at once (with it,
    // the last one waits for the final step). The context keeps padding for
    // the next whole message.
    int written = 0;
    const bool ok = EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                    EVP_CipherUpdate(context, output, &written, input, inputLength) == 1 && written == inputLength;
    if (EVP_CIPHER_CTX_set_padding(context, 1) != 1 || !ok) {
        *prepared = 0;
        ERR_clear_error();
        return -1;
    }
    return written;
}

EVP_CIPHER_CTX* BlowfishCipher::preparedContext(int direction, const CipherKey& key, OwnContext& own,
                                                std::uint64_t*& prepared, const char* function) const
{
    // The shared cipher keeps a prepared context per thread and direction;
    // any other cipher object makes a context for the call (its provider may
    // be gone before a thread's contexts are).
    static thread_local std::uint64_t unprepared = 0;
    EVP_CIPHER_CTX* context = nullptr;
    unprepared = 0;
    prepared = &unprepared;
    if (this == &shared()) {
        EVP_CIPHER_CTX*& kept = tContexts.context[direction];
        if (!kept)
            kept = EVP_CIPHER_CTX_new();
        context = kept;
        prepared = &tContexts.generation[direction];
    } else {
        own.reset(EVP_CIPHER_CTX_new());
        context = own.get();
    }
    if (!context) {
        logCipherError(__LINE__, function, "cannot create a cipher context (" + opensslErrors() + ").");
        return nullptr;
    }
    int ok;
    if (*prepared == key.generation) {
        // The key schedule stays; a new message starts from the IV again.
        ok = EVP_CipherInit_ex2(context, nullptr, nullptr, key.iv, direction, nullptr);
    } else {
        *prepared = 0;
        ok = EVP_CipherInit_ex2(context, mImpl->cipher, nullptr, nullptr, direction, nullptr) == 1 &&
             EVP_CIPHER_CTX_set_key_length(context, sizeof key.key) == 1 &&
             EVP_CIPHER_CTX_set_padding(context, 1) == 1 &&
             EVP_CipherInit_ex2(context, nullptr, key.key, key.iv, direction, nullptr) == 1;
    }
    if (ok != 1) {
        *prepared = 0;
        logCipherError(__LINE__, function, "cannot set up Blowfish-CBC (" + opensslErrors() + ").");
        return nullptr;
    }
    *prepared = key.generation;
    return context;
}

QString cipherKeyFilePath()
{
    const QString folder = QemConfig::GetConfigFolder(0);
    return folder.isEmpty() ? QString() : folder + QLatin1String(kKeyFileName);
}

bool loadCipherKey()
{
    std::shared_ptr<const CipherKey> key = readKeyFile();
    KeyStore& store = keyStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.tried = true;
    store.key = key;
    return key != nullptr;
}

std::shared_ptr<const CipherKey> cipherKey()
{
    KeyStore& store = keyStore();
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        if (store.tried)
            return store.key;
    }
    loadCipherKey();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.key;
}

int cipherBuffer(int mode, const unsigned char* input, int inputLength, unsigned char* output, int outputCapacity)
{
    if (!input || !output || inputLength <= 0 || inputLength > INT_MAX - kOutputReserve ||
        outputCapacity < inputLength + kOutputReserve)
        return 0;
    const std::shared_ptr<const CipherKey> key = cipherKey();
    if (!key) {
        logCipherError(__LINE__, "cms::P2P::cipherBuffer",
                       "no valid key in \"" + cipherKeyFilePath().toStdString() + "\": nothing is enciphered or deciphered.");
        return -1;
    }
    return BlowfishCipher::shared().run(mode, *key, input, inputLength, output, outputCapacity);
}

bool encipherMessage(const QByteArray& plain, std::vector<char>& enciphered)
{
    enciphered.resize(static_cast<std::size_t>(plain.size()) + kOutputReserve);
    const int length = cipherBuffer(1, reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                                    reinterpret_cast<unsigned char*>(enciphered.data()),
                                    static_cast<int>(enciphered.size()));
    enciphered.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return length > 0;
}

bool decipherHead(const char* head, std::size_t size, unsigned char* plain)
{
    if (!head || !plain || size == 0 || size % 8 != 0 || size > static_cast<std::size_t>(INT_MAX))
        return false;
    const std::shared_ptr<const CipherKey> key = cipherKey();
    if (!key)
        return false;
    return BlowfishCipher::shared().runHead(*key, reinterpret_cast<const unsigned char*>(head), static_cast<int>(size),
                                            plain) == static_cast<int>(size);
}

bool decipherMessage(const std::vector<char>& received, QByteArray& plain)
{
    if (received.empty() || received.size() > static_cast<std::size_t>(INT_MAX - kOutputReserve)) {
        plain.clear();
        return false;
    }
    const int size = static_cast<int>(received.size());
    plain.resize(size + kOutputReserve);
    const int length = cipherBuffer(0, reinterpret_cast<const unsigned char*>(received.data()), size,
                                    reinterpret_cast<unsigned char*>(plain.data()), plain.size());
    plain.resize(length > 0 ? length : 0);
    return length > 0;
}

}  // namespace P2P
}  // namespace cms
