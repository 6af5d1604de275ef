/*
 * Checks the conversions between node type codes, flag words and their texts. Codes are turned
 * into a type and a category name, and texts sent by peers are turned into content types, device
 * types and flags. A text that is not known never fails: it reads as a fallback value or as no
 * flag, and leaves a warning in the log, which the last test captures. The other tests run through
 * tables of inputs and expected values.
 */
#include "cms/browser/core/tree/NodeTypes.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace cms;

TEST(NodeTypes, CodeTexts)
{
    struct Case {
        std::uint32_t code;
        const char* type;
        const char* category;
    };
    // The type name needs the whole code to match, the category only its upper part: 0x2ABCDEF has
    // no type name but is still a peer. The category is not a test of single bits either, as
    // 0x3000000 holds the bits of both root and peer and is "unknown". Code 0 has a category text
    // of its own, "nothing".
    const Case cases[] = {
        {0x1000001, "browseroot", "root"},   {0x1000002, "searchroot", "root"},
        {0x1000004, "productionroot", "root"}, {0x2000001, "peer", "peer"},
        {0x2000002, "proxyserver", "peer"},  {0x2ABCDEF, "notype", "peer"},
        {0x8000001, "device", "folder"},     {0x8000002, "folder", "folder"},
        {0x8000006, "archive-base", "folder"}, {0x8000011, "diskdrive", "folder"},
        {0x8000021, "cdrom", "folder"},      {0x8000041, "removabledevice", "folder"},
        {0x8000081, "netdrive", "folder"},   {0x8000141, "floppy", "folder"},
        {0x8000241, "usbstorage", "folder"}, {0x8000441, "tape", "folder"},
        {0x8010006, "archive", "folder"},    {0x8000003, "notype", "folder"},
        {0x10000001, "project", "content"},  {0x10000002, "container", "content"},
        {0x10000004, "video", "content"},    {0x10000008, "still", "content"},
        {0x10000010, "audio", "content"},    {0x10000020, "lut3d", "content"},
        {0x10000080, "unknown", "content"},  {0x4000000, "notype", "production"},
        {0x3000000, "notype", "unknown"},    {0, "notype", "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(typeName(c.code), QLatin1String(c.type));
        EXPECT_EQ(typeCategoryName(c.code), QLatin1String(c.category));
    }
}

TEST(NodeTypes, KindTextsFromPeers)
{
    struct Case {
        const char* text;
        std::uint32_t content;
        std::uint32_t device;
    };
    // Each text goes through both functions, so a word known to one shows the fallback of the
    // other: "USB" is device 0x8000241 but content 0x10000080, and "video" is content 0x10000004
    // but device 0x8000001. Case does not matter.
    const Case cases[] = {
        {"video", 0x10000004, 0x8000001},   {"VIDEO", 0x10000004, 0x8000001}, {"audio", 0x10000010, 0x8000001},
        {"Still", 0x10000008, 0x8000001},   {"container", 0x10000002, 0x8000001},
        {"project", 0x10000001, 0x8000001}, {"lut3d", 0x10000020, 0x8000001},
        {"USB", 0x10000080, 0x8000241},     {"fdd", 0x10000080, 0x8000141}, {"hdd", 0x10000080, 0x8000011},
        {"cdrom", 0x10000080, 0x8000021},   {"net", 0x10000080, 0x8000081}, {"Tape", 0x10000080, 0x8000441},
        {"archive-base", 0x10000080, 0x8000006}, {"archive-vol", 0x10000080, 0x8010006},
        {"", 0x10000080, 0x8000001},        {"holo", 0x10000080, 0x8000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(contentTypeFromText(QLatin1String(c.text)), c.content);
        EXPECT_EQ(deviceTypeFromText(QLatin1String(c.text)), c.device);
    }
}

TEST(NodeTypes, FlagWords)
{
    struct Case {
        const char* text;
        std::uint32_t flags;
    };
    // The words are combined by OR: hidden is 0x80 and readonly 0x400000, together 0x400080. Empty
    // parts add nothing, and an unknown word is skipped without losing the words around it.
    // "hidden readonly" is one single part and matches no word, hence 0.
    const Case cases[] = {
        {"", 0},
        {"hidden,readonly", 0x400080},
        {"HIDDEN,ReadOnly", 0x400080},
        {"hidden,", 0x80},
        {",,", 0},
        {"prescanned", 0x10000},
        {"virtual,corrupted,integrity,project", 0x1000000 | 0x8000000 | 0x10000000 | 0x20000000},
        {"offline", 0},                 // a name without a word
        {"hidden readonly", 0},         // only commas separate
        {"hidden,bogus,readonly", 0x400080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(flagsFromText(QLatin1String(c.text)), c.flags);
    }
}

TEST(NodeTypes, UnknownTextsFromPeersAreLoggedAndReadAsNone)
{
    QemLog::Capture capture;
    EXPECT_EQ(flagsFromText(QStringLiteral("hidden,bogus")), NodeFlag::Hidden);
    EXPECT_EQ(contentTypeFromText(QStringLiteral("hologram")), NodeType::UnknownContent);
    // Peers do not use the names that typeName gives: 0x8000141 is named "floppy" but is read from
    // "fdd", so "floppy" falls back to the plain device.
    EXPECT_EQ(deviceTypeFromText(QStringLiteral("floppy")), NodeType::Device);
    // The lines come in the order of the three calls above.
    const std::vector<std::string> texts = capture.CoreTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Unknown flag word 'bogus' from a peer: ignored.");
    EXPECT_EQ(texts[1], "Unknown content kind 'hologram' from a peer: read as 'unknown'.");
    EXPECT_EQ(texts[2], "Unknown device kind 'floppy' from a peer: read as 'device'.");
    for (const QemLog::Entry& entry : capture.Entries()) {
        EXPECT_EQ(entry.module, "libbrowser : NODE");
        // This is the library's scale, where cms::Log::Write puts its own level 1.
        EXPECT_EQ(entry.level, 2);
    }
    // Known words and empty parts are read without a line.
    capture.Clear();
    // Only the log matters here, so the results are dropped. Without the Clear above, the three
    // earlier lines would still be in the capture and fail the check below.
    flagsFromText(QStringLiteral("hidden,,readonly"));
    contentTypeFromText(QStringLiteral("Video"));
    EXPECT_TRUE(capture.Entries().empty());
}

}  // namespace
