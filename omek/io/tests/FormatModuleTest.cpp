// A format module that the media I/O core has never heard of: a test folder
// describes it, registers it, and every part of the core takes it in (its
// own row for Find and the factory, its header probe, its section of the
// configuration files, its step of automatic opening) without any change to
// omek/io.

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ScriptedReaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace scripted;

namespace {

constexpr char kQemTst[] = "QEMTST";
using QemTst = Reader<OmekIo, kQemTst>;

int gQuality = 0;

bool QualityLine(const char* line)
{
    return line && std::sscanf(line, "quality=%d", &gQuality) == 1;
}

const char* gNames[] = {"qemtst", "qtst", nullptr};
const char* gExtensions[] = {"qtst", nullptr};

const OmekFormatRow kRow = [] {
    OmekFormatRow row;
    row.typeNames = gNames;
    row.extensions = gExtensions;
    row.video = true;
    row.read = true;
    return row;
}();

// The test format: its own row, a reader, a probe function, a section and,
// when its reader refuses a file, a retry with the "plain" reader beside it.
const OmekFormatModule kModule = [] {
    OmekFormatModule m;
    m.typeKey = kQemTst;
    m.ownRow = &kRow;
    m.create = Create<QemTst>;
    m.configSection = [](OmekConfigContext* context, const char* head) {
        return OmekConfigClaimSection(context, head, "[QEMTST-FILEFORMAT]", &QualityLine, "QemTst - !pLine");
    };
    m.resetSettings = [] { gQuality = 0; };
    m.probeRank = 1;
    m.probe = [](const char* bytes, int size) { return size >= 6 && std::memcmp(bytes, "QEMTST", 6) == 0; };
    m.openFailed = [](OmekAutoOpenStep& step) { return step.TryBeside("plain", "plain reader missing", nullptr); };
    return m;
}();

const char* gPlainNames[] = {"plain", nullptr};
const OmekFormatRow kPlainRow = [] {
    OmekFormatRow row;
    row.typeNames = gPlainNames;
    row.available = false;
    return row;
}();

class FormatModuleTest : public ::testing::Test {
protected:
    FormatModuleTest() { EXPECT_TRUE(OmekFormatRegistry::Register(kModule)); }
    ~FormatModuleTest() override
    {
        OmekFormatRegistry::Unregister(kModule);
        gQuality = 0;
    }

    Fresh fresh;
    QemLog::Capture log;
};

}  // namespace

TEST_F(FormatModuleTest, ItsRowComesAfterTheBuiltInTable)
{
    OmekFileFormat* record = nullptr;
    ASSERT_TRUE(OmekFileFormat::Find("QTST,x=1", &record));
    EXPECT_EQ(record, OmekFormatRegistry::Added(0));
    EXPECT_EQ(OmekFileFormat::BuiltInCount(), 83);
    EXPECT_TRUE(record->video && record->read && !record->write && record->available);
    EXPECT_STREQ(OmekFileFormat::GetTypeName(record), kQemTst);  // answered by its prototype
    EXPECT_EQ(OmekFormatRegistry::ModuleOf("qemtst"), &kModule);

    std::unique_ptr<OmekIo> clip(omek_clip_new("/media/a.qtst", nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(OmekFormatRegistry::IsClipOf(clip.get(), "qemtst"));
    EXPECT_FALSE(OmekFormatRegistry::IsClipOf(clip.get(), "bmp"));

    // Registered twice, or a row that does not exist: refused and logged.
    EXPECT_FALSE(OmekFormatRegistry::Register(kModule));
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFormatRegistry::Register - registered already: QEMTST"));
    OmekFormatModule nowhere;
    nowhere.typeName = "nosuchformat";
    EXPECT_FALSE(OmekFormatRegistry::Register(nowhere));
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFormatRegistry::Register - no row of that type name: "
                        "nosuchformat"));
}

TEST_F(FormatModuleTest, ItsRowGoesWithIt)
{
    OmekFormatRegistry::Unregister(kModule);
    OmekFileFormat* record = nullptr;
    EXPECT_FALSE(OmekFileFormat::Find("qemtst", &record));
    EXPECT_EQ(OmekFormatRegistry::AddedCount(), 0);
    EXPECT_EQ(omek_clip_new("a.qtst", nullptr), nullptr);
    EXPECT_TRUE(OmekFormatRegistry::Register(kModule));
}

TEST_F(FormatModuleTest, AutomaticOpeningFindsItByNameAndByHeaderAndTakesItsStep)
{
    Script()[kQemTst].opens = true;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen("x.qtst", nullptr, 0, &errors));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kQemTst);

    // A file of another name is found by its header bytes.
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("frame.bin"), "QEMTST and more"));
    clip.reset(OmekIo::AutoOpen(dir.File("frame.bin").c_str(), nullptr, 0, &errors));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kQemTst);

    // When its reader refuses the file, its own step tries the plain reader.
    OmekFormatModule plain;
    plain.ownRow = &kPlainRow;
    plain.create = Create<Plain>;
    ASSERT_TRUE(OmekFormatRegistry::Register(plain));
    Script()[kQemTst].opens = false;
    Script()[kPlain].opens = true;
    Attempts().clear();
    clip.reset(OmekIo::AutoOpen("x.qtst", nullptr, 0, &errors));
    OmekFormatRegistry::Unregister(plain);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kPlain);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kQemTst, kPlain}));
}

TEST_F(FormatModuleTest, ItsSectionIsReadAndReset)
{
    const std::string text = "[QEMTST-FILEFORMAT]\nquality=7\n";
    EXPECT_TRUE(OmekConfigRead(text.data(), text.size()));
    EXPECT_EQ(gQuality, 7);
    OmekConfigResetSettings();
    EXPECT_EQ(gQuality, 0);
}
