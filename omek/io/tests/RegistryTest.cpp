// The format registry: the built-in table, both passes of Find, the MXF
// writer pairs chosen by the environment, and run-time records.

#include "testing/mediaio/ScriptedReaders.h"

#include "omek/io/OmekFileFormat.h"
#include "omek/io/OmekFormatRegistry.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 1-based row of the built-in table that Find gives, 0 for none.
int RowOf(const char* type)
{
    // Find hands out a pointer into the table, so the row is found by comparing addresses. BuiltIn
    // counts from 0 and the result from 1, which leaves 0 free for "not found".
    OmekFileFormat* record = nullptr;
    if (!OmekFileFormat::Find(type, &record))
        return 0;
    for (int i = 0; i < OmekFileFormat::BuiltInCount(); ++i)
        if (OmekFileFormat::BuiltIn(i) == record)
            return i + 1;
    // Find succeeded with a record that is not in the built-in table.
    return -1;
}

char* Text(const char* text)
{
    // The copy is made with new[] and one extra byte for the closing NUL. The tests hand it to a
    // record and do not delete it themselves.
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

const char** TextList(std::initializer_list<const char*> texts)
{
    // One slot more than there are texts: {"mxf"} needs two pointers, the second being the null
    // that ends the list.
    const char** list = new const char*[texts.size() + 1];
    std::size_t i = 0;
    for (const char* text : texts)
        list[i++] = Text(text);
    list[i] = nullptr;
    return list;
}

TEST(RegistryTest, ModuleGivesItsRowAvailabilityAndCapabilityAndTakesThemBack)
{
    // The built-in table is shared by all tests in the process, so whatever this test changes in
    // the row has to be undone before it ends.
    OmekFileFormat* row = OmekFileFormat::BuiltIn(2);  // "rmf", filled by no module here
    ASSERT_NE(row, nullptr);
    // The row must start without init and capability, or finding them null after Unregister would
    // prove nothing.
    ASSERT_EQ(row->init, nullptr);
    ASSERT_EQ(row->capability, nullptr);

    OmekFormatModule module;
    module.typeName = "rmf";
    // The three flags set here are the opposite of those written back at the end of the first
    // part, so the values checked after InitAll must come from this function. The four unnamed
    // outputs are left as they are.
    module.init = [](bool* available, bool* read, bool* write, bool*, bool*, bool*, bool*) {
        *available = false;
        *read = false;
        *write = true;
    };
    // The return value, not the line, ends the enumeration: index 1 returns true with a null line
    // and is skipped, and index 4 returns false. Were the null taken as the end, the 1920x1080
    // line at index 2 would never be read.
    module.capabilityLine = [](int index, const char** line) {
        static const char* const lines[] = {
            "cap pixel=129,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0x2,audio20=0x0,audio24=0x0,"
            "audio32=0x0\n",
            nullptr,  // an index without a line
            "cap pixel=3,x=1920,y=1080,fps=25.0,audio16=0x2\n",
            "ext_meta tags=[TagAvidTapeName]\n",  // no default tape name: still taken
        };
        if (index < 0 || index >= 4)
            return false;
        *line = lines[index];
        return true;
    };
    ASSERT_TRUE(OmekFormatRegistry::Register(module));
    EXPECT_NE(row->init, nullptr);
    ASSERT_NE(row->capability, nullptr);
    // The capability object points back to the row it answers for.
    EXPECT_EQ(row->capability->mpFormat, row);
    OmekFileFormat::InitAll();
    EXPECT_FALSE(row->available);
    EXPECT_FALSE(row->read);
    EXPECT_TRUE(row->write);

    std::vector<std::int32_t> pixels;
    EXPECT_TRUE(OmekFileFormat::ListCapabilities(row, pixels, nullptr, nullptr, "x=720,y=576,fps=25,fields=2"));
    EXPECT_EQ(pixels, std::vector<std::int32_t>{129});
    EXPECT_TRUE(OmekFileFormat::ListCapabilities(row, pixels, nullptr, nullptr, "x=1920,y=1080,fps=25"));
    EXPECT_EQ(pixels, std::vector<std::int32_t>{3});
    EXPECT_EQ(row->capability->GetTags().size(), 1u);

    OmekFormatRegistry::Unregister(module);
    EXPECT_EQ(row->init, nullptr);
    EXPECT_EQ(row->capability, nullptr);
    // Unregister is checked for the two pointers only; the flags that init changed are put back by
    // hand.
    row->available = true;
    row->read = true;
    row->write = false;

    // A line the capability object cannot take refuses the row's answers,
    // with the line logged; the rest of the registration stands.
    OmekFormatModule broken;
    broken.typeName = "rmf";
    // Index 0 delivers an empty line with true, and index 1 ends the enumeration, so exactly one
    // bad line is offered.
    broken.capabilityLine = [](int index, const char** line) {
        *line = "";
        return index == 0;
    };
    QemLog::Capture capture;
    // Register still returns true: a bad capability line costs the row its capability object, not
    // the registration.
    EXPECT_TRUE(OmekFormatRegistry::Register(broken));
    EXPECT_EQ(row->capability, nullptr);
    EXPECT_TRUE(capture.HasPart("OmekFormatRegistry::Register - capability line 0"));
    OmekFormatRegistry::Unregister(broken);
}

}  // namespace

// Indexes here count from 0, so BuiltIn(82) is the last of 83 rows and BuiltIn(83) is past the end
// and gives null.
TEST(RegistryTest, HoldsEveryFormatInItsOrder)
{
    ASSERT_EQ(OmekFileFormat::BuiltInCount(), 83);
    EXPECT_STREQ(OmekFileFormat::BuiltIn(0)->typeNames[0], "bmp");
    EXPECT_STREQ(OmekFileFormat::BuiltIn(82)->typeNames[0], "ipcmq");
    EXPECT_EQ(OmekFileFormat::BuiltIn(83), nullptr);

    const OmekFileFormat* black = OmekFileFormat::BuiltIn(8);
    EXPECT_STREQ(black->typeNames[0], "black");
    EXPECT_STREQ(black->extensions[0], "*");
    // The capability flags are independent of availability: this row can read and write, yet is
    // marked not available.
    EXPECT_FALSE(black->available);
    EXPECT_TRUE(black->video && black->container && black->read && black->write && !black->audio);

    const OmekFileFormat* mpeg = OmekFileFormat::BuiltIn(12);
    EXPECT_TRUE(mpeg->available && mpeg->video && mpeg->audio && mpeg->aiv && mpeg->broadcast && mpeg->hwfinalize);
    EXPECT_EQ(OmekFileFormat::BuiltIn(41)->extensions, nullptr);  // "modify" has no extension
    EXPECT_EQ(OmekFileFormat::GetTypeName(mpeg), nullptr);         // no module, no prototype
}

TEST(RegistryTest, FindMatchesWholeNamesFirstThenPrefixes)
{
    // The row numbers count from 1 as in RowOf, and 0 means that Find must fail. Letter case does
    // not matter, and options after a comma do not prevent a match: "MXF" and "mxf,start=0" both
    // give row 25.
    struct Case {
        const char* type;
        int row;
    } cases[] = {
        {"MXF", 25},      {"mxf,start=0", 25}, {"aaf", 23},     {"mp4", 16},       {"cin", 4},
        {"jpeg2000", 61}, {"MPEG2EXT", 82},    {"mpg", 13},     {"still,x", 68},   {"Wave", 11},
        {"ZOLT", 72},     {"still,", 68},      {"lxf", 81},     {"xyz", 0},        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowOf(c.type), c.row) << c.type;
}

TEST(RegistryTest, FindAndNewReportBadTypes)
{
    QemLog::Capture log;
    // The pointer starts as a non-null dummy that is never dereferenced, which shows that Find
    // itself writes null when it fails.
    OmekFileFormat* record = reinterpret_cast<OmekFileFormat*>(1);
    EXPECT_FALSE(OmekFileFormat::Find(nullptr, &record));
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFileFormat::Find - !pType"));

    EXPECT_EQ(OmekFileFormat::New(nullptr, OmekCreateContext()), nullptr);
    EXPECT_EQ(OmekFileFormat::New("", OmekCreateContext()), nullptr);
    EXPECT_EQ(OmekFileFormat::New("xyz", OmekCreateContext()), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFileFormat::New - unsupported type"));
    // "mxf" is a known type, row 25, so this failure is a different one from "xyz" and has its own
    // message with the type in it.
    EXPECT_EQ(OmekFileFormat::New("mxf", OmekCreateContext()), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFileFormat::New - format not available: mxf"));
}

// A module's prototype is made for no clip: what its making lacks (a
// helper process that is not there) is one note at the level Info, not a
// failure, and the prototype still answers for the row.
TEST(RegistryTest, APrototypeMadeWithoutItsHelperIsANote)
{
    scripted::Fresh fresh;
    OmekFormatModule module;
    module.typeName = "rmf";
    // The function logs an error and still returns a clip, so Register has both an object to keep
    // and a text to report.
    module.create = [](const OmekCreateContext& context) -> OmekIo* {
        GlobalOmekLog.Log(OmekLogError, 1, "test: the helper process is not there");
        return scripted::Create<scripted::Bmp>(context);
    };
    // The capture has to exist before Register, because the prototype is made inside that call.
    QemLog::Capture capture;
    ASSERT_TRUE(OmekFormatRegistry::Register(module));
    EXPECT_TRUE(capture.OmekTexts(OmekLogError).empty());
    const std::vector<std::string> notes = capture.OmekTexts(OmekLogInfo);
    // The error must come out as a single note at Info with the original text in parentheses, and
    // not a second time at its own level.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("OmekFormatRegistry::Register - rmf: registered without a helper its clips need (test: "
                            "the helper process is not there); such a clip fails when it is opened"),
              std::string::npos)
        << notes[0];
    EXPECT_NE(OmekFileFormat::BuiltIn(2)->prototype, nullptr);
    // This frees the row again; the module test above requires the same row to be empty when it
    // starts.
    OmekFormatRegistry::Unregister(module);
}

TEST(RegistryTest, NewCreatesThroughTheRowsCreateFunction)
{
    scripted::Fresh fresh;
    scripted::ScopedFormat bmp("bmp", scripted::Create<scripted::Bmp>);
    // New returns a raw pointer that the caller owns. The options after the comma select nothing
    // here and are not part of the type key.
    std::unique_ptr<OmekIo> clip(OmekFileFormat::New("BMP,x=1", OmekCreateContext()));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "BMP");
}

TEST(RegistryTest, EnvironmentChoosesTheWriterOfEachMxfPair)
{
    struct Setting {
        bool useNew;
        bool legacy;
    };
    // All four combinations are run because the two variables act on different pairs and must not
    // influence each other.
    for (const Setting s : {Setting{false, false}, Setting{true, false}, Setting{false, true}, Setting{true, true}}) {
        // Presence decides, not content: "0" still switches to the new writers, and an empty
        // LEGACYMXFWRITER still counts as set.
        qemtest::ScopedEnv useNew("USENEWMXFWRITER", s.useNew ? std::optional<std::string>("0") : std::nullopt);
        qemtest::ScopedEnv legacy("LEGACYMXFWRITER", s.legacy ? std::optional<std::string>("") : std::nullopt);
        // Both calls must follow the change of the environment: the names and flags checked below
        // are those set up for the current variables.
        OmekFileFormat::SetupWriterAliases();
        OmekFileFormat::InitAll();
        SCOPED_TRACE(testing::Message() << "useNew " << s.useNew << " legacy " << s.legacy);

        // The preferred writer answers to the plain name and writes.
        EXPECT_EQ(RowOf("op1aavcintramxftk"), s.useNew ? 30 : 52);
        // The plain name moves between the two rows of a pair. With USENEWMXFWRITER set it leads
        // to row 38, otherwise to row 45; the xdcamhd pair follows LEGACYMXFWRITER instead, with
        // row 44 when that is set and row 34 when not.
        EXPECT_EQ(RowOf("xdcamdvmxftk"), s.useNew ? 38 : 45);
        EXPECT_EQ(RowOf("xdcamimxmxftk"), s.useNew ? 37 : 43);
        EXPECT_EQ(RowOf("xdcamhdmxftk"), s.legacy ? 44 : 34);
        // The writer that is not preferred stays reachable under a second name, with "force" in
        // front for rows 52 and 44 and with "freemxf" at the end for rows 30 and 34. While a
        // writer is preferred its second name is unknown, so Find gives 0.
        EXPECT_EQ(RowOf("forceop1aavcintramxftk"), s.useNew ? 52 : 0);
        EXPECT_EQ(RowOf("op1aavcintrafreemxf"), s.useNew ? 0 : 30);
        EXPECT_EQ(RowOf("forcexdcamhdmxftk"), s.legacy ? 0 : 44);
        EXPECT_EQ(RowOf("xdcamhdfreemxf"), s.legacy ? 34 : 0);

        for (int row : {30, 31, 32, 33, 37, 38, 39}) {
            const OmekFileFormat* r = OmekFileFormat::BuiltIn(row - 1);
            // The three flags are joined before the comparison, so when false is expected it is
            // enough that one of them is off.
            EXPECT_EQ(r->write && r->record && r->hwfinalize, s.useNew) << row;
        }
        for (int row : {43, 45, 52}) {
            const OmekFileFormat* r = OmekFileFormat::BuiltIn(row - 1);
            EXPECT_EQ(r->write && r->record && r->hwfinalize, !s.useNew) << row;
            // Losing the writer role does not take reading away from these rows.
            EXPECT_TRUE(r->read) << row;
        }
        // These two take the index directly: BuiltIn(33) is row 34 and BuiltIn(43) is row 44, the
        // xdcamhd pair, unlike the row numbers in the lists above.
        EXPECT_EQ(OmekFileFormat::BuiltIn(33)->write, !s.legacy);
        EXPECT_EQ(OmekFileFormat::BuiltIn(43)->write, s.legacy);
    }
    // The scoped variables are gone at this point, so the shared table is set up again from the
    // surrounding environment for the tests that follow.
    OmekFileFormat::SetupWriterAliases();
    OmekFileFormat::InitAll();
}

TEST(RegistryTest, RunTimeRecordsOwnTheirListsAndAnswerFromTheirCapabilities)
{
    auto* capability = Omek::FileFormatCapabilityGeneric::New("xdcamhd");
    ASSERT_NE(capability, nullptr);
    int* pixels = new int[2]{3, 127};
    // The name, both lists, the pixel array and the capability object are all handed to the
    // record; this test deletes none of them.
    OmekFileFormat record(Text("XDCAMHD"), nullptr, nullptr, nullptr, TextList({"xdcamhd"}), TextList({"mxf"}),
                          pixels, 2, true, true, true, true, true, true, false, true, true, false, false, false, true,
                          capability);
    EXPECT_EQ(capability->mpFormat, &record);
    EXPECT_STREQ(OmekFileFormat::GetTypeName(&record), "XDCAMHD");

    const int* list = nullptr;
    int count = 0;
    EXPECT_TRUE(OmekFileFormat::SupportedPixelTypes(&record, &list, &count));
    EXPECT_EQ(count, 2);

    // Without any constraint the record's own pixel types are the answer.
    std::vector<std::int32_t> answer;
    EXPECT_TRUE(OmekFileFormat::ListCapabilities(&record, answer, nullptr, nullptr, nullptr));
    EXPECT_EQ(answer, (std::vector<std::int32_t>{3, 127}));
    // The count alone decides: the array is still there, but with a count of 0 there is nothing to
    // answer and the call fails.
    record.pixelTypeCount = 0;
    EXPECT_FALSE(OmekFileFormat::ListCapabilities(&record, answer, nullptr, nullptr, nullptr));
    // The count is made to agree with the two-element array again.
    record.pixelTypeCount = 2;

    // A record without capability object answers no capability question.
    OmekFileFormat bare(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, true, true, false,
                        false, false, true, false, false, false, false, false, false, nullptr);
    FormatCapabilityFlags flags;
    EXPECT_FALSE(OmekFileFormat::MatchCapabilities(&bare, flags, 0, nullptr, nullptr));
    EXPECT_FALSE(OmekFileFormat::ListCapabilities(&bare, answer, nullptr, nullptr, nullptr));
    EXPECT_EQ(OmekFileFormat::GetTypeName(&bare), nullptr);
}
