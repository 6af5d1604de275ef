/*
 * Checks the hash, UUID and Base64 helpers against fixed expected texts. The file tests write real
 * files into a temporary directory, record callback calls in a Calls object passed as user data,
 * and read the log through a Capture. Besides the results they pin down the log fields, the order
 * and number of callbacks, and that a failed or cancelled run leaves the caller's string alone.
 */
#include "libqemhashcalc/NameBasedUuid.h"
#include "libqemhashcalc/OpenSSLUtil.h"
#include "libqemhashcalc/file_hashes.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// 16 MiB + 1 bytes; its SHA-1 was taken once with sha1sum.
std::string LargeContent()
{
    // The one byte above 16 MiB forces a second, minimal block, so the loop and its last short
    // read are both exercised.
    std::string data(16 * 1024 * 1024 + 1, '\0');
    // i * 7 alone would repeat every 256 bytes; the shifted term moves the pattern by one for each
    // 4096 bytes, so byte 0 is 0 and byte 4096 is 1.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + (i >> 12)) & 0xFF);
    return data;
}

// Each pair holds one digest in both text forms; the second pair is the SHA-1 of empty input.
const char kLargeHex[] = "c684d4439b90b751f6235de8dc4b88da307bf554";
const char kLargeBase64[] = "xoTUQ5uQt1H2I13o3EuI2jB79VQ=";
const char kEmptyHex[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const char kEmptyBase64[] = "2jmj7l5rSw0yVb/vlWAYkK/YBwk=";

// Passed as user data to both callbacks, so one object shows what a single hashing run reported.
struct Calls {
    std::vector<std::vector<std::int64_t>> progress;
    int cancels = 0;
    // The default -1 never equals the call count, which starts at 0, so the run is not cancelled.
    int cancelAfter = -1;  // answer true on this call (0-based)
};

void OnProgress(std::int64_t size, std::int64_t hashed, std::int64_t block, void* user)
{
    static_cast<Calls*>(user)->progress.push_back({size, hashed, block});
}

bool OnCancel(void* user)
{
    auto* calls = static_cast<Calls*>(user);
    // Compares the count before raising it: with cancelAfter 0 the first call answers true and
    // leaves cancels at 1.
    return calls->cancels++ == calls->cancelAfter;
}

class FileHash : public ::testing::Test {
protected:
    qemtest::TempDir dir;
};

TEST_F(FileHash, EmptyAndLargeFilesInBothForms)
{
    const std::string empty = dir.File("empty.bin");
    const std::string large = dir.File("large.bin");
    ASSERT_TRUE(qemtest::WriteFile(empty, ""));
    ASSERT_TRUE(qemtest::WriteFile(large, LargeContent()));

    struct Case {
        std::string path;
        bool base64;
        const char* expected;
        std::vector<std::vector<std::int64_t>> progress;
    };
    const std::int64_t size = 16 * 1024 * 1024 + 1;
    // The large file reports 16 MiB done after the first block, then the full size with a block of
    // 1; the empty file has no block and so no progress call.
    const Case cases[] = {
        {empty, false, kEmptyHex, {}},
        {empty, true, kEmptyBase64, {}},
        {large, false, kLargeHex, {{size, 16 << 20, 16 << 20}, {size, size, 1}}},
        {large, true, kLargeBase64, {{size, 16 << 20, 16 << 20}, {size, size, 1}}},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the single entry expected below belongs to this run
        // alone.
        QemLog::Capture capture;
        Calls calls;
        std::string hash = "old";
        EXPECT_EQ(QemHashCalc::CalculateFileHashSHA1(c.path.c_str(), hash, c.base64, &OnProgress, &calls, &OnCancel),
                  1);
        EXPECT_EQ(hash, c.expected);
        EXPECT_EQ(calls.progress, c.progress) << c.path;
        // The cancel callback is asked once after each block, just as often as progress is
        // reported.
        EXPECT_EQ(calls.cancels, static_cast<int>(c.progress.size()));
        // Stops the test here on a wrong count, because the next line reads the first entry.
        ASSERT_EQ(capture.Entries().size(), 1u);
        const QemLog::Entry entry = capture.Entries()[0];
        EXPECT_EQ(entry.text, "File: " + c.path + ", Hash: " + c.expected);
        EXPECT_EQ(entry.module, "CPL");
        EXPECT_EQ(entry.level, 2);
        EXPECT_EQ(entry.line, 220);
        EXPECT_EQ(entry.file, "vrel/libqemhashcalc/file_hashes");
        EXPECT_EQ(entry.function, "QemHashCalc::CalculateFileHashSHA1");
    }
}

TEST_F(FileHash, CallbacksNeedUserDataAndCancelKeepsTheOldHash)
{
    const std::string large = dir.File("large.bin");
    ASSERT_TRUE(qemtest::WriteFile(large, LargeContent()));

    // Null user data: neither callback is called (they would crash on it).
    std::string hash;
    EXPECT_EQ(QemHashCalc::CalculateFileHashSHA1(large.c_str(), hash, false, &OnProgress, nullptr, &OnCancel), 1);
    EXPECT_EQ(hash, kLargeHex);

    // Starts after the successful run above, whose log entry would otherwise break the check for
    // an empty log.
    QemLog::Capture capture;
    Calls calls;
    calls.cancelAfter = 0;
    hash = "before";
    EXPECT_EQ(QemHashCalc::CalculateFileHashSHA1(large.c_str(), hash, true, &OnProgress, &calls, &OnCancel), 0);
    EXPECT_EQ(hash, "before");
    // Progress comes before the cancel question, so the first block is still reported, and the
    // second is never read.
    EXPECT_EQ(calls.progress.size(), 1u);
    EXPECT_TRUE(capture.Entries().empty());
}

TEST_F(FileHash, FailuresLogAndLeaveTheHash)
{
    QemLog::Capture capture;
    std::string hash = "kept";
    EXPECT_EQ(QemHashCalc::CalculateFileHashSHA1(nullptr, hash, false), 0);
    EXPECT_EQ(QemHashCalc::CalculateFileHashSHA1(dir.File("missing").c_str(), hash, false), 0);
    EXPECT_EQ(hash, "kept");
    std::vector<std::pair<std::string, int>> lines;
    // Keeps just the entries of the hash code, so what other sources log during the failed open
    // does not matter.
    for (const QemLog::Entry& e : capture.Entries())
        if (e.file == "vrel/libqemhashcalc/file_hashes")
            lines.emplace_back(e.text, e.line);
    // In call order: the null name first, then the missing file.
    const std::vector<std::pair<std::string, int>> expected = {{"!pFilename", 91},
                                                               {"ERROR! Failed opening file", 98}};
    EXPECT_EQ(lines, expected);
}

TEST(NameBasedUuid, DnsNamespaceExampleAndFormat)
{
    // 6ba7b810-9dad-11d1-80b4-00c04fd430c8, the DNS namespace.
    const UuidRecord dns = {0x6ba7b810, 0x9dad, 0x11d1, 0x80, 0xb4, {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
    const std::string name = "www.example.com";
    // The third group starts with the version 5, and the 9 that starts the fourth is binary 1001,
    // whose top two bits are the variant.
    EXPECT_EQ(CreateNameBasedUuid(dns, name.data(), name.size()), "2ed6657d-e927-568b-95e1-2665a8aea6a2");

    // The URL namespace 6ba7b811-... and another name.
    const UuidRecord url = {0x6ba7b811, 0x9dad, 0x11d1, 0x80, 0xb4, {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
    const std::string link = "http://www.example.com/";
    EXPECT_EQ(CreateNameBasedUuid(url, link.data(), link.size()), "fcde3c85-2270-590f-9e7c-ee003d65e0e2");

    // Version nibble and variant bits replace what the digest holds there.
    unsigned char digest[20];
    for (int i = 0; i < 20; ++i)
        digest[i] = 0xFF;
    // With all bits set, 0xFFFF becomes 0x5FFF through the version, and 0xFF becomes 0xBF through
    // the variant.
    EXPECT_EQ(FormatUuid(digest, 5), "ffffffff-ffff-5fff-bfff-ffffffffffff");
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<unsigned char>(i);
    // Bytes 06 07 become 3607 and byte 08 becomes 88; the digest bytes 16 to 19 do not appear in
    // the text.
    EXPECT_EQ(FormatUuid(digest, 3), "00010203-0405-3607-8809-0a0b0c0d0e0f");
}

TEST(OpenSSLUtil, Base64EncodeKeepsTheFilterNewline)
{
    const unsigned char three[] = {'a', 'b', 'c'};
    char* text = nullptr;
    EXPECT_EQ(OpenSSLUtil::Base64Encode(three, &text, 3), 5);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "YWJj\n");

    // Invalid input: logged, nothing allocated.
    QemLog::Capture capture;
    // A second pointer to the same text: the refused call must leave it unchanged, and the array
    // is released once, through text.
    char* again = text;
    EXPECT_EQ(OpenSSLUtil::Base64Encode(three, &again, 3), 0);  // already points to text
    EXPECT_EQ(again, text);
    delete[] text;
    char* none = nullptr;
    EXPECT_EQ(OpenSSLUtil::Base64Encode(nullptr, &none, 3), 0);
    EXPECT_EQ(OpenSSLUtil::Base64Encode(three, &none, 0), 0);
    EXPECT_EQ(OpenSSLUtil::Base64Encode(three, nullptr, 3), 0);
    EXPECT_EQ(none, nullptr);
    // One warning for each of the four refused calls; the successful encoding ran before the
    // capture began.
    EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>(4, "OpenSSLUtil::Base64Encode()->Invalid input!"));
}

}  // namespace
