// AES-128-CBC and HMAC-SHA1 contexts over OpenSSL's EVP interface, random
// bytes and hexadecimal text. Key bytes never reach a trace line.
#include "platform/asdcp/AS_DCP.h"

#include "platform/asdcp/TrackFile.h"

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace ASDCP {

using Track::Trace;

namespace {

// One direction of AES-128-CBC with the chaining value kept between calls.
struct CbcState {
    byte_t key[KeyLen] = {};
    byte_t iv[CBC_BLOCK_SIZE] = {};
    bool hasKey = false;
    bool hasIv = false;
    EVP_CIPHER_CTX* ctx = nullptr;

    CbcState() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CbcState()
    {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
        EVP_CIPHER_CTX_free(ctx);
    }

    Result_t Run(const char* function, bool encrypt, const byte_t* in, byte_t* out, ui32_t length)
    {
        if (!hasKey || !hasIv) {
            Trace(function, "key or initialisation vector not set");
            return RESULT_INIT;
        }
        if (!in || !out || length % CBC_BLOCK_SIZE != 0) {
            Trace(function, "data is not whole cipher blocks");
            return RESULT_PARAM;
        }
        if (length == 0)
            return RESULT_OK;
        int n = 0, tail = 0;
        // The chaining value after this call is the last cipher block.
        byte_t next[CBC_BLOCK_SIZE] = {};
        if (!encrypt)
            std::memcpy(next, in + length - CBC_BLOCK_SIZE, CBC_BLOCK_SIZE);
        if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
            EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(length)) != 1 ||
            EVP_CipherFinal_ex(ctx, out + n, &tail) != 1 || static_cast<ui32_t>(n + tail) != length) {
            Trace(function, "cipher operation failed");
            return RESULT_FAIL;
        }
        if (encrypt)
            std::memcpy(next, out + length - CBC_BLOCK_SIZE, CBC_BLOCK_SIZE);
        std::memcpy(iv, next, CBC_BLOCK_SIZE);
        return RESULT_OK;
    }
};

}  // namespace

struct AESEncContext::h__Context : CbcState {};
struct AESDecContext::h__Context : CbcState {};

AESEncContext::AESEncContext() : mContext(new h__Context) {}
AESEncContext::~AESEncContext() = default;

Result_t AESEncContext::InitKey(const byte_t* key)
{
    if (!key) {
        Trace("AESEncContext::InitKey", "no key");
        return RESULT_PTR;
    }
    std::memcpy(mContext->key, key, KeyLen);
    mContext->hasKey = true;
    return RESULT_OK;
}

Result_t AESEncContext::SetIVec(const byte_t* iv)
{
    if (!iv) {
        Trace("AESEncContext::SetIVec", "no initialisation vector");
        return RESULT_PTR;
    }
    std::memcpy(mContext->iv, iv, CBC_BLOCK_SIZE);
    mContext->hasIv = true;
    return RESULT_OK;
}

Result_t AESEncContext::GetIVec(byte_t* iv) const
{
    if (!iv || !mContext->hasIv) {
        Trace("AESEncContext::GetIVec", "no initialisation vector");
        return RESULT_INIT;
    }
    std::memcpy(iv, mContext->iv, CBC_BLOCK_SIZE);
    return RESULT_OK;
}

Result_t AESEncContext::EncryptBlock(const byte_t* plain, byte_t* cipher, ui32_t length)
{
    return mContext->Run("AESEncContext::EncryptBlock", true, plain, cipher, length);
}

AESDecContext::AESDecContext() : mContext(new h__Context) {}
AESDecContext::~AESDecContext() = default;

Result_t AESDecContext::InitKey(const byte_t* key)
{
    if (!key) {
        Trace("AESDecContext::InitKey", "no key");
        return RESULT_PTR;
    }
    std::memcpy(mContext->key, key, KeyLen);
    mContext->hasKey = true;
    return RESULT_OK;
}

Result_t AESDecContext::SetIVec(const byte_t* iv)
{
    if (!iv) {
        Trace("AESDecContext::SetIVec", "no initialisation vector");
        return RESULT_PTR;
    }
    std::memcpy(mContext->iv, iv, CBC_BLOCK_SIZE);
    mContext->hasIv = true;
    return RESULT_OK;
}

Result_t AESDecContext::DecryptBlock(const byte_t* cipher, byte_t* plain, ui32_t length)
{
    return mContext->Run("AESDecContext::DecryptBlock", false, cipher, plain, length);
}

struct HMACContext::h__Context {
    byte_t key[KeyLen] = {};
    byte_t value[HMAC_SIZE] = {};
    bool hasKey = false;
    bool final = false;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;

    h__Context() : mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {}
    ~h__Context()
    {
        OPENSSL_cleanse(key, sizeof key);
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

HMACContext::HMACContext() : mContext(new h__Context) {}
HMACContext::~HMACContext() = default;

Result_t HMACContext::InitKey(const byte_t* key, MXFVersion_t labelSet)
{
    if (!key) {
        Trace("HMACContext::InitKey", "no key");
        return RESULT_PTR;
    }
    if (labelSet != LS_MXF_INTEROP && labelSet != LS_MXF_SMPTE && labelSet != LS_MXF_OP1A) {
        Trace("HMACContext::InitKey", "unknown label set");
        return RESULT_PARAM;
    }
    // The integrity key is never the content key itself: it is the first
    // 16 bytes of SHA-1 over the content key and a nonce of the label set.
    static const byte_t kInteropNonce[16] = {'M', 'I', 'C', '-', 'k', 'e', 'y', '-',
                                             'I', 'n', 't', 'e', 'r', 'o', 'p', 0};
    static const byte_t kSmpteNonce[16] = {'M', 'I', 'C', '-', 'k', 'e', 'y', '-',
                                           'S', 'M', 'P', 'T', 'E', 0, 0, 0};
    const byte_t* nonce = labelSet == LS_MXF_INTEROP ? kInteropNonce : kSmpteNonce;
    byte_t digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = md && EVP_DigestInit_ex(md, EVP_sha1(), nullptr) == 1 && EVP_DigestUpdate(md, key, KeyLen) == 1 &&
                    EVP_DigestUpdate(md, nonce, 16) == 1 && EVP_DigestFinal_ex(md, digest, &digestLength) == 1 &&
                    digestLength >= KeyLen;
    EVP_MD_CTX_free(md);
    if (!ok || !mContext->mac) {
        OPENSSL_cleanse(digest, sizeof digest);
        Trace("HMACContext::InitKey", "digest not available");
        return RESULT_FAIL;
    }
    std::memcpy(mContext->key, digest, KeyLen);
    OPENSSL_cleanse(digest, sizeof digest);
    mContext->hasKey = true;
    Reset();
    return RESULT_OK;
}

void HMACContext::Reset()
{
    mContext->final = false;
    EVP_MAC_CTX_free(mContext->ctx);
    mContext->ctx = nullptr;
    if (!mContext->hasKey || !mContext->mac)
        return;
    mContext->ctx = EVP_MAC_CTX_new(mContext->mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    if (mContext->ctx && EVP_MAC_init(mContext->ctx, mContext->key, KeyLen, params) != 1) {
        EVP_MAC_CTX_free(mContext->ctx);
        mContext->ctx = nullptr;
    }
}

Result_t HMACContext::Update(const byte_t* data, ui32_t length)
{
    if (!mContext->ctx || mContext->final) {
        Trace("HMACContext::Update", "context not ready");
        return RESULT_INIT;
    }
    if (length > 0 && (!data || EVP_MAC_update(mContext->ctx, data, length) != 1)) {
        Trace("HMACContext::Update", "update failed");
        return RESULT_FAIL;
    }
    return RESULT_OK;
}

Result_t HMACContext::Finalize()
{
    if (!mContext->ctx || mContext->final) {
        Trace("HMACContext::Finalize", "context not ready");
        return RESULT_INIT;
    }
    std::size_t n = 0;
    if (EVP_MAC_final(mContext->ctx, mContext->value, &n, sizeof mContext->value) != 1 || n != HMAC_SIZE) {
        Trace("HMACContext::Finalize", "final failed");
        return RESULT_FAIL;
    }
    mContext->final = true;
    return RESULT_OK;
}

Result_t HMACContext::GetHMACValue(byte_t* value) const
{
    if (!value || !mContext->final) {
        Trace("HMACContext::GetHMACValue", "no value");
        return RESULT_INIT;
    }
    std::memcpy(value, mContext->value, HMAC_SIZE);
    return RESULT_OK;
}

Result_t HMACContext::TestHMACValue(const byte_t* value) const
{
    if (!value || !mContext->final) {
        Trace("HMACContext::TestHMACValue", "no value");
        return RESULT_INIT;
    }
    return CRYPTO_memcmp(value, mContext->value, HMAC_SIZE) == 0 ? RESULT_OK : RESULT_HMACFAIL;
}

}  // namespace ASDCP

namespace Kumu {

using ASDCP::byte_t;
using ASDCP::ui32_t;

namespace {

int Digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int hex2bin(const char* str, byte_t* buf, ui32_t bufLength, ui32_t* count)
{
    if (count)
        *count = 0;
    if (!str || !buf || !count)
        return -1;
    ui32_t digits = 0;
    while (digits < 2 * bufLength && Digit(str[digits]) >= 0)
        ++digits;
    if (digits % 2 != 0)
        return -1;
    for (ui32_t i = 0; i < digits / 2; ++i)
        buf[i] = static_cast<byte_t>(Digit(str[2 * i]) << 4 | Digit(str[2 * i + 1]));
    *count = digits / 2;
    return 0;
}

const char* bin2hex(const byte_t* buf, ui32_t length, char* str, ui32_t strLength)
{
    if (!buf || !str || strLength < 2 * length + 1)
        return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    for (ui32_t i = 0; i < length; ++i) {
        str[2 * i] = kDigits[buf[i] >> 4];
        str[2 * i + 1] = kDigits[buf[i] & 15];
    }
    str[2 * length] = 0;
    return str;
}

const byte_t* FortunaRNG::FillRandom(byte_t* buf, ui32_t length)
{
    if (!buf)
        return nullptr;
    if (length > 0 && RAND_bytes(buf, static_cast<int>(length)) != 1) {
        ASDCP::Track::Trace("FortunaRNG::FillRandom", "the system's random generator failed");
        return nullptr;
    }
    return buf;
}

void GenRandomUUID(byte_t* uuid)
{
    FortunaRNG rng;
    if (!rng.FillRandom(uuid, 16))
        std::memset(uuid, 0, 16);
    uuid[6] = static_cast<byte_t>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<byte_t>((uuid[8] & 0x3f) | 0x80);
}

}  // namespace Kumu
