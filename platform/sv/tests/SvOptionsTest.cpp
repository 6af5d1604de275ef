// Options, queries and jacks, pulldown and the security device through the
// simulated board, and the handle check every operation makes.
#include "platform/sv/sv_private.h"
#include "platform/sv/tests/SvTestSupport.h"

#include "platform/qemlog/LogCapture.h"

#include <functional>

namespace {

using namespace svtest;
using qemboard::SimBoard;

using SvOptions = OpenBoard;

TEST_F(SvOptions, OptionsAndQueriesWithTheProfileValues)
{
    int value = -1;
    EXPECT_EQ(sv_option_get(mSv, 0x10008, &value), SV_OK);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(sv_option_set(mSv, 0x10008, 1024), SV_OK);
    EXPECT_EQ(sv_option_get(mSv, 0x10008, &value), SV_OK);
    EXPECT_EQ(value, 1024);
    EXPECT_EQ(sv_option_get(mSv, 0x10008, nullptr), SV_OK);
    value = -1;
    EXPECT_EQ(sv_option_get(mSv, 999, &value), SV_ERROR_PARAMETER);
    EXPECT_EQ(value, 0);  // nothing came back
    EXPECT_EQ(sv_query(mSv, 13, 0, &value), SV_OK);
    EXPECT_EQ(value, 18);
    EXPECT_EQ(sv_query(mSv, 2, 0, &value), SV_OK);
    EXPECT_EQ(value, 0x00060005);
    EXPECT_EQ(sv_query(mSv, 54, 111, &value), SV_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(sv_query(mSv, 54, 112, &value), SV_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(sv_query(mSv, 999, 0, &value), SV_ERROR_PARAMETER);

    // Query 1 is answered without the driver; query 26 asks the query its
    // parameter names and answers 1.
    SimBoard::ClearTrace();
    EXPECT_EQ(sv_query(mSv, 1, 0, &value), SV_OK);
    EXPECT_EQ(value, 0x60000);
    EXPECT_TRUE(Requests(74).empty());
    EXPECT_EQ(sv_query(mSv, 26, 999, &value), SV_OK);
    EXPECT_EQ(value, 1);
    const std::vector<qemboard::TraceEntry> asked = Requests(74);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Word(asked[0].request, 16), 999);
    EXPECT_EQ(Word(asked[0].request, 20), 0);
}

TEST_F(SvOptions, JacksByIndexAndName)
{
    int value = 0;
    EXPECT_EQ(sv_jack_option_get(mSv, 0, 68, &value), SV_OK);
    EXPECT_EQ(value, 0x40000022);
    EXPECT_EQ(sv_jack_option_set(mSv, 1, 23, 7), SV_OK);
    EXPECT_EQ(sv_jack_option_get(mSv, 1, 23, &value), SV_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(sv_jack_query(mSv, 1, 36, 0, &value), SV_OK);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(sv_jack_query(mSv, 0, 155, 0, &value), SV_OK);
    EXPECT_EQ(value, 1080);
    value = -1;
    EXPECT_EQ(sv_jack_query(mSv, 9, 155, 0, &value), SV_ERROR_JACK_INVALID);
    EXPECT_EQ(value, 0);

    SimBoard::ClearTrace();
    char name[32] = "input";
    int index = -1;
    EXPECT_EQ(sv_jack_find(mSv, -1, name, sizeof name, &index), SV_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Word(Requests(102).at(0).request, 16), 1);
    char shortName[4] = "xyz";
    EXPECT_EQ(sv_jack_find(mSv, 0, shortName, sizeof shortName, nullptr), SV_OK);
    EXPECT_STREQ(shortName, "out");  // the reply name cut to the buffer
    EXPECT_EQ(Word(Requests(102).at(1).request, 16), 0);
    char unknown[8] = "nothing";
    EXPECT_EQ(sv_jack_find(mSv, -1, unknown, sizeof unknown, &index), SV_ERROR_JACK_INVALID);
    EXPECT_EQ(index, 0);
}

TEST_F(SvOptions, JackNameFromTheDriverStaysInItsField)
{
    // A driver that fills the whole 32-byte name field without a terminator.
    for (std::uint32_t offset = 52; offset < 84; offset += 4)
        SimBoard::InjectReplyWord(102, offset, 0x41414141);
    char name[64];
    std::memset(name, 'z', sizeof name);
    name[63] = '\0';
    EXPECT_EQ(sv_jack_find(mSv, 0, name, sizeof name, nullptr), SV_OK);
    EXPECT_EQ(std::string(name), std::string(32, 'A'));
}

TEST_F(SvOptions, PulldownByDeviceType)
{
    EXPECT_EQ(sv_pulldown(mSv, 1, 5), SV_OK);  // device type 1: through options 212 to 214
    std::int32_t option = 0;
    ASSERT_TRUE(SimBoard::Option("QEMDriver0", 213, &option));
    EXPECT_EQ(option, 5);
    EXPECT_EQ(sv_pulldown(mSv, 3, 0), SV_ERROR_PARAMETER);
    EXPECT_TRUE(Requests(41).empty());

    mSv->devicetype = 6;
    EXPECT_EQ(sv_pulldown(mSv, 0, 1), SV_OK);
    EXPECT_EQ(sv_pulldown(mSv, 2, 3), SV_OK);
    const std::vector<qemboard::TraceEntry> requests = Requests(41);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Word(requests[0].request, 16), 40);
    EXPECT_EQ(Word(requests[1].request, 16), 42);
    EXPECT_EQ(Word(requests[1].request, 20), 3);
}

TEST_F(SvOptions, KdmKeysDecodedAndBounded)
{
    // 344 Base64 characters ending in "==": 256 key bytes, format 1.
    std::string base64;
    for (int i = 0; i < 342; ++i)
        base64 += "ABCD"[i % 4];
    base64 += "==";
    std::string wrapped = base64.substr(0, 100) + "\r\n \t" + base64.substr(100);
    ASSERT_EQ(sv_kdmkey_load(mSv, 3, wrapped.data(), static_cast<int>(wrapped.size()), 0x12), SV_OK);
    const qemboard::TraceEntry loaded = Requests(122).back();
    EXPECT_EQ(Word(loaded.request, 16), 3);
    EXPECT_EQ(Word(loaded.request, 20), 0x11);
    EXPECT_EQ(Word(loaded.request, 24), 256);
    EXPECT_EQ(loaded.request[28], 0x00);  // "ABCD" = 00 10 83
    EXPECT_EQ(loaded.request[29], 0x10);
    EXPECT_EQ(loaded.request[30], 0x83);

    const std::string hex514(514, 'a');
    EXPECT_EQ(sv_kdmkey_load(mSv, 0, hex514.data(), 514, 0x25), SV_ERROR_PROGRAM);
    const std::string raw257(257, 'k');
    EXPECT_EQ(sv_kdmkey_load(mSv, 0, raw257.data(), 257, 1), SV_ERROR_PROGRAM);
    const std::string longBase64(348, 'A');  // 261 bytes: more than the text limit
    EXPECT_EQ(sv_kdmkey_load(mSv, 0, longBase64.data(), 348, 2), SV_ERROR_PROGRAM);
    const std::string justOver = std::string(344, 'A');  // 258 bytes decoded
    EXPECT_EQ(sv_kdmkey_load(mSv, 0, justOver.data(), 344, 2), SV_ERROR_BUFFER_TOLARGE);
    EXPECT_EQ(sv_kdmkey_load(mSv, 0, "ab", 2, 0x6), SV_ERROR_PARAMETER);

    // Hexadecimal in order and reversed; an odd last digit is ignored and
    // other characters count as 0.
    ASSERT_EQ(sv_kdmkey_load(mSv, 1, "0aFfz9c", 7, 0x104), SV_OK);
    const qemboard::TraceEntry hex = Requests(122).back();
    EXPECT_EQ(Word(hex.request, 20), 0x101);
    EXPECT_EQ(Word(hex.request, 24), 3);
    EXPECT_EQ(hex.request[28], 0x0a);
    EXPECT_EQ(hex.request[29], 0xff);
    EXPECT_EQ(hex.request[30], 0x09);
    ASSERT_EQ(sv_kdmkey_load(mSv, 1, "0aFf", 4, 5), SV_OK);
    EXPECT_EQ(Requests(122).back().request[28], 0xff);
    ASSERT_EQ(sv_kdmkey_load(mSv, 1, "\x01\x02\x03", 3, 3), SV_OK);
    EXPECT_EQ(Requests(122).back().request[28], 0x03);

    int index = -1;
    std::uint8_t info[200];
    std::memset(info, 0xee, sizeof info);
    ASSERT_EQ(sv_kdmkey_readback(mSv, &index, info, sizeof info), SV_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(info[0], 3);        // the key's length
    EXPECT_EQ(info[137], 0);      // 138 bytes handed on
    EXPECT_EQ(info[138], 0xee);
}

TEST_F(SvOptions, RandomAndPublicKey)
{
    std::uint8_t random[300] = {};
    EXPECT_EQ(sv_random(mSv, random, sizeof random), SV_OK);
    EXPECT_EQ(Requests(130).size(), 3u);
    int nonzero = 0;
    for (std::uint8_t b : random)
        nonzero += b != 0;
    EXPECT_GT(nonzero, 250);
    EXPECT_EQ(sv_random(mSv, nullptr, 10), SV_ERROR_PARAMETER);

    std::vector<std::uint8_t> key(600, 0x77);
    EXPECT_EQ(sv_publickey(mSv, key.data(), 600), SV_OK);
    EXPECT_EQ(key[0], 0xA5);
    EXPECT_EQ(key[255], static_cast<std::uint8_t>(0xA5 ^ 255));
    EXPECT_EQ(key[256], 0);  // the board's key is 256 bytes, the rest of 512 zero
    EXPECT_EQ(key[599], 0);  // zeroed beyond the 512 bytes copied
    EXPECT_EQ(sv_publickey(mSv, nullptr, 10), SV_ERROR_PARAMETER);
}

TEST_F(SvOptions, EveryOperationChecksItsHandle)
{
    sv_handle closed;  // never opened: no magic
    int value = 0;
    std::uint8_t bytes[64] = {};
    const std::vector<std::pair<const char*, std::function<int(sv_handle*)>>> operations = {
        {"sv_option_set", [](sv_handle* sv) { return sv_option_set(sv, 1, 1); }},
        {"sv_jack_option_set", [](sv_handle* sv) { return sv_jack_option_set(sv, 0, 1, 1); }},
        {"sv_jack_find", [&](sv_handle* sv) { return sv_jack_find(sv, -1, reinterpret_cast<char*>(bytes), 8, &value); }},
        {"sv_query", [&](sv_handle* sv) { return sv_query(sv, 1, 0, &value); }},
        {"sv_pulldown", [](sv_handle* sv) { return sv_pulldown(sv, 0, 0); }},
        {"sv_kdmkey_load", [&](sv_handle* sv) { return sv_kdmkey_load(sv, 0, bytes, 4, 1); }},
        {"sv_kdmkey_readback", [&](sv_handle* sv) { return sv_kdmkey_readback(sv, &value, bytes, 8); }},
        {"sv_random", [&](sv_handle* sv) { return sv_random(sv, bytes, 8); }},
        {"sv_publickey", [&](sv_handle* sv) { return sv_publickey(sv, bytes, 8); }},
        {"sv_vtrmaster", [](sv_handle* sv) { return sv_vtrmaster(sv, 1, 1); }},
        {"sv_slave", [](sv_handle* sv) { return sv_slave(sv, 0); }},
        {"sv_zoomat", [](sv_handle* sv) { return sv_zoomat(sv, 1, 2, 3, 4, 5); }},
        {"sv_overlay", [](sv_handle* sv) { return sv_overlay(sv, 0, 0, 0, 0, 0, 0, 0, 0, "x"); }},
        {"sv_realtimeclock", [&](sv_handle* sv) { return sv_realtimeclock(sv, 0, &value, 0); }},
        {"sv_mapmem_acquire", [](sv_handle* sv) { return sv_mapmem_acquire(sv, 0, 0, 1); }},
        {"sv_memory_dma", [&](sv_handle* sv) { return sv_memory_dma(sv, 1, bytes, 0, 64, nullptr); }},
        {"sv_vsyncwait", [](sv_handle* sv) { return sv_vsyncwait(sv, 0, nullptr); }},
        {"sv_caption", [&](sv_handle* sv) { return sv_caption(sv, bytes, 4, 0, 0, 0); }},
        {"sv_queue_open", [](sv_handle* sv) {
             sv_queue* q = nullptr;
             return sv_queue_open(sv, &q, 0, 1);
         }},
    };
    for (const auto& [name, call] : operations) {
        EXPECT_EQ(call(nullptr), SV_ERROR_SVNULL) << name;
        EXPECT_EQ(call(&closed), SV_ERROR_SVMAGIC) << name;
    }
    // The get operations hand over what came back: nothing, so 0.
    value = 9;
    EXPECT_EQ(sv_option_get(&closed, 1, &value), SV_ERROR_SVMAGIC);
    EXPECT_EQ(value, 0);
    value = 9;
    EXPECT_EQ(sv_option_get(nullptr, 1, &value), SV_ERROR_SVNULL);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(sv_jack_query(&closed, 0, 1, 0, &value), SV_ERROR_SVMAGIC);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(Requests(71).empty());
}

}  // namespace
