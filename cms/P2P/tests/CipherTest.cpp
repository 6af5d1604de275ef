// The Blowfish-CBC cipher against the published test vector and against the
// openssl program, its key file, and its refusals.
#include "cms/P2P/Cipher.h"
#include "cms/P2P/Envelope.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace cms::P2P;
using p2ptest::fromHex;
using p2ptest::toHex;

// The Blowfish CBC vector of the algorithm's published test set.
const char kVectorKey[] = "0123456789ABCDEFF0E1D2C3B4A59687";
const char kVectorIv[] = "FEDCBA9876543210";
const char kVectorPlain[] = "37363534333231204E6F77206973207468652074696D6520666F722000000000";
const char kVectorCipher[] = "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC";

std::vector<char> encipher(const std::vector<char>& plain)
{
    std::vector<char> out;
    encipherMessage(QByteArray(plain.data(), static_cast<int>(plain.size())), out);
    return out;
}

TEST(Cipher, PublishedVector)
{
    p2ptest::KeyFolder key(kVectorKey, kVectorIv);
    const std::vector<char> plain = fromHex(kVectorPlain);
    const std::vector<char> out = encipher(plain);
    // 32 bytes give 40: the vector, then the padding block.
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(toHex(std::vector<char>(out.begin(), out.begin() + 32)), kVectorCipher);
    QByteArray back;
    ASSERT_TRUE(decipherMessage(out, back));
    EXPECT_EQ(std::vector<char>(back.begin(), back.end()), plain);
}

TEST(Cipher, EqualToTheOpensslProgram)
{
    p2ptest::KeyFolder key;
    const struct {
        int plain;
        std::size_t enciphered;
    } sizes[] = {{1, 8}, {7, 8}, {8, 16}, {16, 24}, {100, 104}, {5000, 5008}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.plain);
        std::vector<char> plain(static_cast<std::size_t>(size.plain));
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>('a' + (i * 7) % 26);
        const std::vector<char> reference = p2ptest::opensslEncipher(plain, key.keyHex(), key.ivHex());
        ASSERT_EQ(reference.size(), size.enciphered) << "openssl enc did not run";
        // Twice: every message starts from the same IV again.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(encipher(plain), reference);
        QByteArray back;
        ASSERT_TRUE(decipherMessage(reference, back));
        EXPECT_EQ(std::vector<char>(back.begin(), back.end()), plain);
    }
}

TEST(Cipher, HundredByteEnvelopeAndItsFrame)
{
    p2ptest::KeyFolder key;
    // 48 bytes of envelope around the document: fill the document to 100.
    QString document = "<job>";
    const QString head = envelopeText("peer-1", QString());
    document += QString(100 - head.size() - 11, 'x') + "</job>";
    const QString text = envelopeText("peer-1", document);
    ASSERT_EQ(text.toUtf8().size(), 100);
    std::vector<char> wire;
    ASSERT_TRUE(buildEnvelope("peer-1", document, wire));
    const QByteArray utf8 = text.toUtf8();
    EXPECT_EQ(wire, p2ptest::opensslEncipher(std::vector<char>(utf8.begin(), utf8.end()), key.keyHex(), key.ivHex()));
    ASSERT_EQ(wire.size(), 104u);
    const std::vector<char> frame = frameMessage(wire);
    ASSERT_EQ(frame.size(), 108u);
    EXPECT_EQ(toHex(std::vector<char>(frame.begin(), frame.begin() + 4)), "68000000");
    EXPECT_TRUE(std::equal(wire.begin(), wire.end(), frame.begin() + 4));
}

TEST(Cipher, WrongKeyGivesNoHeader)
{
    p2ptest::KeyFolder key;
    std::vector<char> wire;
    ASSERT_TRUE(buildEnvelope("peer-1", "<job/>", wire));
    key.writeKeyFile("key=" + p2ptest::randomHex(16) + "\niv=" + key.ivHex() + "\n");
    p2ptest::LogCapture log;
    const MessageParser parser("self", nullptr);
    EXPECT_FALSE(parser.parse(wire).hasAnyPiece());
    EXPECT_EQ(log.find("encountered malformed message: No header. (Tag: , Version: <not found>).").size(), 1u);
}

TEST(Cipher, DamagedInputFails)
{
    // A fixed key: the damaged padding block deciphers the same every time.
    p2ptest::KeyFolder key("00112233445566778899AABBCCDDEEFF", "0102030405060708");
    std::vector<char> wire;
    ASSERT_TRUE(buildEnvelope("peer-1", "<job>some text of a few blocks</job>", wire));
    std::vector<char> cut(wire.begin(), wire.end() - 8);   // a whole block short: wrong padding
    std::vector<char> odd(wire.begin(), wire.end() - 3);   // not a whole number of blocks
    std::vector<char> flipped = wire;
    flipped.back() ^= 0x55;                                 // the padding block damaged
    for (const std::vector<char>* bytes : {&cut, &odd, &flipped}) {
        QByteArray out("stale");
        EXPECT_FALSE(decipherMessage(*bytes, out));
        EXPECT_TRUE(out.isEmpty());
    }
    QByteArray out("stale");
    EXPECT_FALSE(decipherMessage(std::vector<char>(), out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(Cipher, ArgumentsThatGiveZeroLeaveTheOutputAlone)
{
    p2ptest::KeyFolder key;
    const unsigned char input[16] = {1, 2, 3};
    unsigned char output[100];
    std::memset(output, 0xAB, sizeof output);
    EXPECT_EQ(cipherBuffer(1, nullptr, 16, output, 100), 0);
    EXPECT_EQ(cipherBuffer(1, input, 16, nullptr, 100), 0);
    EXPECT_EQ(cipherBuffer(1, input, 0, output, 100), 0);
    EXPECT_EQ(cipherBuffer(1, input, -1, output, 100), 0);
    EXPECT_EQ(cipherBuffer(1, input, 16, output, 79), 0);
    for (unsigned char c : output)
        ASSERT_EQ(c, 0xAB);
    EXPECT_EQ(cipherBuffer(1, input, 16, output, 80), 24);
}

TEST(Cipher, KeyFileRefusals)
{
    p2ptest::KeyFolder key;
    const std::string secret = p2ptest::randomHex(16);
    const struct {
        const char* what;
        std::string content;
    } files[] = {
        {"short key", "key=" + secret.substr(2) + "\niv=0011223344556677\n"},
        {"no iv", "key=" + secret + "\n"},
        {"bad digit", "key=" + secret.substr(1) + "g\niv=0011223344556677\n"},
        {"unknown line", "key=" + secret + "\niv=0011223344556677\nmode=cbc\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        p2ptest::LogCapture log;
        EXPECT_FALSE(key.writeKeyFile(file.content));
        std::vector<char> out{'x'};
        EXPECT_FALSE(encipherMessage("<cms/>", out));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(log.find(key.keyFilePath()).empty());
        for (const auto& line : log.lines())
            EXPECT_EQ(line.message.find(secret.substr(2, 20)), std::string::npos) << line.message;
    }
    // Comments, blanks, spaces and lower-case digits are fine.
    EXPECT_TRUE(key.writeKeyFile("# key of the installation\n\n ; test\n KEY = " + secret + " \r\niv=a1b2c3d4e5f60718\n"));

    p2ptest::LogCapture log;
    EXPECT_FALSE(key.removeKeyFile());
    std::vector<char> out;
    EXPECT_FALSE(encipherMessage("<cms/>", out));
    EXPECT_EQ(log.find("no key file \"" + key.keyFilePath() + "\"").size(), 1u);
}

TEST(Cipher, MissingLegacyModuleIsAnError)
{
    p2ptest::KeyFolder key;
    qemtest::TempDir noModules;
    p2ptest::LogCapture log;
    const BlowfishCipher cipher(noModules.Path());
    EXPECT_FALSE(cipher.ready());
    EXPECT_EQ(log.find("cannot load the OpenSSL provider \"legacy\"").size(), 1u);
    const std::shared_ptr<const CipherKey> keyInUse = cipherKey();
    ASSERT_TRUE(keyInUse);
    const unsigned char input[8] = {};
    unsigned char output[80];
    EXPECT_EQ(cipher.run(1, *keyInUse, input, 8, output, sizeof output), -1);
    // The process-wide cipher is not touched by it.
    EXPECT_TRUE(BlowfishCipher::shared().ready());
}

}  // namespace
