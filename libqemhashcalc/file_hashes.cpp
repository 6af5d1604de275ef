/*
 * Computes the SHA-1 of a file with one reused buffer and returns it as text. The file size is
 * taken once, then each round seeks, reads up to a block, feeds the digest and reports to the
 * callbacks. Only after the last round is the digest finished and turned into hexadecimal by
 * HexText or into Base64 by OpenSSLUtil. Each failure is logged and returns before the caller's
 * string is touched.
 */
#include "libqemhashcalc/file_hashes.h"

#include "libqemhashcalc/OpenSSLUtil.h"
#include "qemcore/AlignedMemory.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/vastrelon/File.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>

namespace QemHashCalc {

namespace {

constexpr int kBlock = 0x1000000;  // 16 MiB

// Source and function are fixed texts and the line is the caller's choice, so an entry can keep
// its number when the code around it moves; the tests compare these fields.
void LogHash(int level, const char* module, const std::string& text, int line)
{
    QemCore::Log(level, 0, module, text.c_str(), "vrel/libqemhashcalc/file_hashes", line,
                 "QemHashCalc::CalculateFileHashSHA1");
}

// The two-digit format keeps leading zeros (0x0a gives "0a"), so 20 bytes always give 40
// characters.
std::string HexText(const unsigned char* digest, unsigned length)
{
    std::string text;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

}  // namespace

std::int64_t CalculateFileHashSHA1(const char* fileName, std::string& hash, bool base64,
                                   HashProgressCallback progress, void* userData, HashCancelCallback cancel)
{
    if (!fileName) {
        LogHash(QemCore::LogWarning, "", "!pFilename", 91);
        return 0;
    }
    // Plain buffered reading; paths are UTF-8 here, as the file object takes them.
    vastrelon::File file(fileName);
    if (!file.Open(vastrelon::FileRead)) {
        LogHash(QemCore::LogWarning, "", "ERROR! Failed opening file", 98);
        return 0;
    }
    // This size sets the end of the loop: bytes appended later are not hashed, and a file that
    // shrinks meanwhile ends in a failed seek or read. A size of 0 skips the loop and gives the
    // digest of no data, without a callback.
    const std::int64_t fileSize = vastrelon::FileOperations::GetFileSize64(fileName);
    if (fileSize < 0) {
        LogHash(QemCore::LogWarning, "", "ERROR! Failed opening file", 98);
        return 0;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) {
        LogHash(QemCore::LogError, "", "ERROR! SHA-1 start failed", __LINE__);
        return 0;
    }
    // One aligned buffer for the whole file, freed on every way out.
    std::size_t allocated = 0;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> buffer(
        static_cast<unsigned char*>(allocatePageAligned(kBlock, allocated)),
        [](unsigned char* block) { alignedFreeAndClear(block); });
    if (!buffer || allocated < static_cast<std::size_t>(kBlock)) {
        LogHash(QemCore::LogFatal, "", "ERROR! Allocation of file buffer failed", 127);
        return 0;
    }

    std::int64_t hashed = 0;
    while (hashed < fileSize) {
        if (!file.Seek(hashed, 0)) {
            LogHash(QemCore::LogWarning, "", "ERROR! seek() failed", 137);
            return 0;
        }
        // A file of 16 MiB + 1 bytes asks for 16777216 bytes first and for 1 in the second round.
        const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(kBlock, fileSize - hashed));
        const std::uint32_t read = file.Read(buffer.get(), wanted);
        if (read == 0) {
            LogHash(QemCore::LogWarning, "", "ERROR! readRaw() failed", 147);
            return 0;
        }
        if (EVP_DigestUpdate(context.get(), buffer.get(), read) != 1) {
            LogHash(QemCore::LogError, "", "ERROR! SHA-1 update failed", __LINE__);
            return 0;
        }
        // Counts what was really read, so after a short read the next seek continues right behind
        // it. The count is raised before the callbacks, and the last progress call therefore
        // reports the full size. A cancel after the last block still returns 0.
        hashed += read;
        if (userData) {
            if (progress)
                progress(fileSize, hashed, read, userData);
            if (cancel && cancel(userData))
                return 0;  // cancelled: the hash text stays as it was
        }
    }
    file.Close();

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1 || digestLength != 20) {
        LogHash(QemCore::LogError, "", "ERROR! SHA-1 final failed", __LINE__);
        return 0;
    }
    if (base64) {
        char* text = nullptr;
        const int length = OpenSSLUtil::Base64Encode(digest, &text, 20);
        // 20 bytes make seven groups of four characters, 28 in all, and the filter adds a newline,
        // so 29 is the usual length.
        if (length < 28 || !text) {
            delete[] text;
            LogHash(QemCore::LogError, "", "ERROR! Base64 encoding failed", __LINE__);
            return 0;
        }
        hash.assign(text, 28);  // without the filter's newline
        delete[] text;
    } else {
        hash = HexText(digest, digestLength);
    }
    LogHash(QemCore::LogWarning, "CPL", std::string("File: ") + fileName + ", Hash: " + hash, 220);
    return 1;
}

}  // namespace QemHashCalc
