/*
 * Encodes bytes by pushing OpenSSL's Base64 filter onto a memory BIO, writing through the chain
 * and copying the collected text into an array for the caller. The result stays 0 until that copy
 * exists, so a failure after the set-up leaves *output null and ends in the shared release and
 * error log.
 */
#include "libqemhashcalc/OpenSSLUtil.h"

#include "platform/qemlog/QemLog.h"

#include <cstring>
#include <new>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

namespace OpenSSLUtil {

int Base64Encode(const unsigned char* data, char** output, int length)
{
    if (!data || length <= 0 || !output || *output) {
        QemCore::Log(QemCore::LogWarning, 0, "OpenSSLUtil", "OpenSSLUtil::Base64Encode()->Invalid input!", __FILE__,
                     __LINE__, "OpenSSLUtil::Base64Encode");
        return 0;
    }
    BIO* base64 = BIO_new(BIO_f_base64());
    BIO* memory = BIO_new(BIO_s_mem());
    if (!base64 || !memory) {
        BIO_free(base64);
        BIO_free(memory);
        QemCore::Log(QemCore::LogError, 0, "OpenSSLUtil", "OpenSSLUtil::Base64Encode()->BIO_new failed", __FILE__,
                     __LINE__, "OpenSSLUtil::Base64Encode");
        return 0;
    }
    BIO* chain = BIO_push(base64, memory);
    int result = 0;
    BUF_MEM* encoded = nullptr;
    // The flush makes the filter write its last incomplete group and the closing newline; without
    // it the end of the text would be missing.
    if (BIO_write(chain, data, length) == length && BIO_flush(chain) == 1) {
        BIO_get_mem_ptr(chain, &encoded);
        // The upper bound keeps the length within the int result. The bytes belong to the memory
        // BIO, so they are copied before BIO_free_all.
        if (encoded && encoded->length > 0 && encoded->length < 0x7FFFFFFF) {
            char* text = new (std::nothrow) char[encoded->length + 1];
            if (text) {
                std::memcpy(text, encoded->data, encoded->length);
                text[encoded->length] = '\0';
                *output = text;
                result = static_cast<int>(encoded->length);
            }
        }
    }
    BIO_free_all(chain);
    if (result == 0)
        QemCore::Log(QemCore::LogError, 0, "OpenSSLUtil", "OpenSSLUtil::Base64Encode()->encoding failed", __FILE__,
                     __LINE__, "OpenSSLUtil::Base64Encode");
    return result;
}

}  // namespace OpenSSLUtil
