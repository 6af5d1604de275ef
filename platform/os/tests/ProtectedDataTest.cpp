// The stored-secret protection: AES-256-GCM under a per-machine key file.
#include "platform/os/ProtectedData.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ProtectedDataTest : public ::testing::Test {
protected:
    qemtest::TempDir dir;
    // The members are built in this order: the folder, the path inside it, then the variable that
    // points the code under test at that path.
    std::string keyFile = dir.File("sub/protection.key");
    qemtest::ScopedEnv env{"QEM_PROTECTION_KEY_FILE", keyFile};
};

TEST_F(ProtectedDataTest, RoundTripsAndMakesAPrivateKeyFileOnFirstUse)
{
    // The explicit length 3 keeps the zero byte inside the second secret; built from the literal
    // alone, it would end after "a".
    const std::string secrets[] = {"s3cret", std::string("a\0b", 3), std::string(1000, 'x'), "\xc3\xa4\xc3\xb6"};
    for (const std::string& clear : secrets) {
        std::string stored, back, error;
        ASSERT_TRUE(qemos::ProtectData(clear, stored, &error)) << error;
        EXPECT_TRUE(qemos::IsProtectedForm(stored));
        EXPECT_EQ(stored.find(clear), std::string::npos);
        ASSERT_TRUE(qemos::UnprotectData(stored, back, &error)) << error;
        EXPECT_EQ(back, clear);
    }
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    // The mask strips the file type from st_mode and leaves the permission bits, here read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // An AES-256 key is 32 bytes, and the file holds nothing else.
    EXPECT_EQ(info.st_size, 32);

    std::string a, b;
    ASSERT_TRUE(qemos::ProtectData("same", a));
    ASSERT_TRUE(qemos::ProtectData("same", b));
    EXPECT_NE(a, b);  // a fresh nonce each time

    // An empty secret stays empty and is not turned into a protected value.
    std::string empty;
    ASSERT_TRUE(qemos::ProtectData("", empty));
    EXPECT_EQ(empty, "");
}

TEST_F(ProtectedDataTest, RefusesDamagedForeignAndClearValues)
{
    std::string stored, clear, error;
    ASSERT_TRUE(qemos::ProtectData("password", stored));
    std::string flipped = stored;
    // Choosing between two letters makes sure the character changes, even where an 'A' already
    // stood there.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    const std::string bad[] = {"password", "qemprot1:", "qemprot1:!!!!", "qemprot1:AAAA", flipped};
    for (const std::string& value : bad) {
        EXPECT_FALSE(qemos::UnprotectData(value, clear, &error)) << value;
        EXPECT_EQ(clear, "");
        // The first bad value is the secret itself, so an error message that quoted its input
        // would fail here.
        EXPECT_EQ(error.find("password"), std::string::npos);
    }
    // Under another machine's key the value does not decipher.
    qemtest::ScopedEnv other("QEM_PROTECTION_KEY_FILE", dir.File("other.key"));
    EXPECT_FALSE(qemos::UnprotectData(stored, clear, &error));
}

TEST_F(ProtectedDataTest, RefusesAKeyFileOthersCanRead)
{
    std::string stored;
    ASSERT_TRUE(qemos::ProtectData("x", stored));
    // ProtectData has made the key file by now. Its bytes stay as they are, so the file mode alone
    // is what makes the next call fail.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    std::string clear, error;
    EXPECT_FALSE(qemos::UnprotectData(stored, clear, &error));
    EXPECT_NE(error.find("private"), std::string::npos);
}

}  // namespace
