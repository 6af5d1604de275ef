// The configuration files: the reader over files and memory, the core
// sections, the sections of registered modules, the reset of every setting
// and the start-up files.

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekManifold.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekLut.h"
#include "qemcore/UnbufferedIo.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class ConfigTest : public ::testing::Test {
protected:
    ConfigTest()
        : mIo(GlobalOmekIoSettings()), mCore(GlobalOmekCoreSettings()), mAvatar(GlobalOmekAvatarSettings()),
          mManifold(OmekManifold::GlobalSettings()), mReadRequest(QemCore::UnbufferedIo::ReadRequestSize),
          mWriteRequest(QemCore::UnbufferedIo::WriteRequestSize)
    {
    }
    ~ConfigTest() override
    {
        GlobalOmekIoSettings() = mIo;
        GlobalOmekCoreSettings() = mCore;
        GlobalOmekAvatarSettings() = mAvatar;
        OmekManifold::GlobalSettings() = mManifold;
        QemCore::UnbufferedIo::ReadRequestSize = mReadRequest;
        QemCore::UnbufferedIo::WriteRequestSize = mWriteRequest;
    }

    // Writes text as a configuration file and reads it.
    bool Read(const std::string& text, const std::string& name = "omek.ini")
    {
        const std::string path = dir.File(name);
        qemtest::WriteFile(path, text);
        return OmekIo::Config(path.c_str());
    }

    // The code with which the reader echoed a line (-1: not echoed).
    int CodeOf(const std::string& line) const
    {
        for (const QemLog::Entry& e : log.Entries())
            if (e.source == QemLog::Entry::Omek && e.type == OmekLogTrace && e.text == line)
                return static_cast<int>(e.number);
        return -1;
    }

    qemtest::TempDir dir;
    QemLog::Capture log;

private:
    OmekIoSettings mIo;
    OmekCoreSettings mCore;
    OmekAvatarSettings mAvatar;
    OmekManifold::Settings mManifold;
    int mReadRequest;
    int mWriteRequest;
};

}  // namespace

TEST_F(ConfigTest, IoSectionSetsRequestLimitsBelowFourGiB)
{
    EXPECT_TRUE(Read("[IO]\nmaxdma=64M\n"));
    EXPECT_EQ(GlobalOmekIoSettings().maxRead, 67108864u);
    EXPECT_EQ(GlobalOmekIoSettings().maxWrite, 67108864u);
    EXPECT_EQ(CodeOf("[IO]"), 1);
    EXPECT_EQ(CodeOf("maxdma=64M"), 1);

    EXPECT_TRUE(Read("[IO]\nmaxread=4G\nmaxwrite=1M\nmaxdma = 1M\ncache_refresh_at_eof=0.5\n"));
    EXPECT_EQ(CodeOf("maxread=4G"), 0);
    EXPECT_EQ(GlobalOmekIoSettings().maxRead, 67108864u);
    EXPECT_EQ(GlobalOmekIoSettings().maxWrite, 1048576u);
    EXPECT_EQ(CodeOf("maxdma = 1M"), 0);
    // The clips' file requests follow the configured sizes.
    EXPECT_EQ(QemCore::UnbufferedIo::ReadRequestSize, 67108864);
    EXPECT_EQ(QemCore::UnbufferedIo::WriteRequestSize, 1048576);
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::IoConfigLine - unsupported configuration"));
    EXPECT_EQ(GlobalOmekIoSettings().cacheRefreshAtEof, 0.5);
    EXPECT_EQ(GlobalOmekIoSettings().cacheRefreshBeforeEof, 2.0);
}

TEST_F(ConfigTest, SectionNamesAreCaseSensitiveAndLinesNeedASection)
{
    EXPECT_TRUE(Read("stopgap=0\n[core]\nstopgap=0\n[CORE] trailing text\nsuspend=1\n"));
    EXPECT_EQ(CodeOf("[core]"), 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::Config - OmekIo::ConfigSection() failed"));
    EXPECT_EQ(CodeOf("stopgap=0"), 255);  // before any section and below "[core]"
    EXPECT_TRUE(GlobalOmekCoreSettings().stopgap);
    EXPECT_EQ(CodeOf("[CORE] trailing text"), 1);
    EXPECT_TRUE(GlobalOmekCoreSettings().suspend);
}

TEST_F(ConfigTest, CommentsAndEmptyLinesWriteNothing)
{
    EXPECT_TRUE(Read("# comment\n; comment\n* comment\n\n   \n\t\r\n; " + std::string(2000, 'x') + "\n"));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ConfigTest, CoreSectionTakesTheFirstKeyOfItsOrderAndClamps)
{
    EXPECT_TRUE(Read("[CORE]\nstopgap=0,suspend=1\nvdcp_predictions=10\nmemory_size=512M\nthrottle_transcode=0.5\n"
                     "chunkmetaclippath=a\\054b\nvdcp_delete_extensions=[mxf,mov]\nfabricate_video_pattern=[01,FF]\n"
                     "unknown=1\n"));
    const OmekCoreSettings& core = GlobalOmekCoreSettings();
    EXPECT_FALSE(core.stopgap);
    EXPECT_FALSE(core.suspend);
    EXPECT_EQ(core.vdcpPredictions, 64);
    EXPECT_EQ(core.memorySize, 0x40000000);
    EXPECT_EQ(GlobalOmekIoSettings().throttle, 0.5);
    EXPECT_EQ(core.chunkmetaclippath, "a,b");
    EXPECT_EQ(core.vdcpDeleteExtensions, (std::vector<std::string>{"mxf", "mov"}));
    EXPECT_EQ(core.fabricateVideoPatternCount, 2);
    EXPECT_EQ(core.fabricateVideoPattern[1], 0xFF);
    EXPECT_EQ(CodeOf("unknown=1"), 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: Omek::CoreConfigLine - unsupported configuration"));

    EXPECT_TRUE(Read("[CORE]\nvdcp_predictions=1000\nmemory_size=1T\n"));
    EXPECT_EQ(core.vdcpPredictions, 150);
    EXPECT_EQ(core.memorySize, 0x2000000000);

    // A key whose value cannot be read counts as absent: the next key of
    // the line decides.
    std::string pattern = "00";
    for (int i = 1; i < 33; ++i)
        pattern += ",00";
    EXPECT_TRUE(Read("[CORE]\nfabricate_video_pattern=[" + pattern + "],use_source_switching_line=1\n"));
    EXPECT_EQ(core.fabricateVideoPatternCount, 2);
    EXPECT_TRUE(core.useSourceSwitchingLine);
}

TEST_F(ConfigTest, CoreSectionNamesTheEffectFoldersAndTheLutKey)
{
    const std::string lut = dir.File("ten.lut");
    qemtest::WriteFile(lut, "0123456789");
    qemtest::WriteFile(dir.File("lut.key"), "key text\n");
    std::string resolved;
    EXPECT_FALSE(OmekEffectFiles::Resolve(lut, resolved));
    EXPECT_TRUE(Read("[CORE]\neffect_folder=\"" + dir.Path() + "\"\nlut_decrypt_keyfile=" + dir.File("lut.key") + "\n"));
    EXPECT_TRUE(OmekEffectFiles::Resolve(lut, resolved));
    EXPECT_FALSE(log.HasPart("key text"));
    OmekConfigResetSettings();
    EXPECT_FALSE(OmekEffectFiles::Resolve(lut, resolved));
}

TEST_F(ConfigTest, SmallCoreSectionsKeepTheirSettings)
{
    EXPECT_TRUE(Read("[AVATAR]\nuse_shm_for_omek_avatar_icc=0\nother=1\n[MULTI-DESTINATION]\nqueue_out_depth=50\n"
                     "[PROXY]\ndisabled=1\ndisabled=0\nother=1\n"));
    EXPECT_FALSE(GlobalOmekAvatarSettings().useShmForOmekAvatarIcc);
    EXPECT_EQ(CodeOf("other=1"), 0);
    EXPECT_EQ(OmekManifold::GlobalSettings().queueOutDepth, 50);
    EXPECT_EQ(OmekManifold::GlobalSettings().queueInDepth, 200);
    // Every line of "[PROXY]" is refused.
    EXPECT_EQ(CodeOf("disabled=1"), 0);
    EXPECT_EQ(CodeOf("disabled=0"), 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekProxyConfig::ConfigLine - proxy support is disabled via config file."));
}

TEST_F(ConfigTest, OverlongLinesAreRefusedWhole)
{
    // The longest line the reader takes has 1023 characters; a longer one
    // is refused whole, never cut into a second line.
    const std::string fits = "maxwrite=" + std::string(1023 - 11, '0') + "8M";
    const std::string tooLong = "maxread=" + std::string(1024 - 9, '0') + "5";
    ASSERT_EQ(fits.size(), 1023u);
    ASSERT_EQ(tooLong.size(), 1024u);
    EXPECT_TRUE(Read("[IO]\n" + fits + "\n" + tooLong + "   \r\n"));
    EXPECT_EQ(GlobalOmekIoSettings().maxWrite, 8u << 20);
    EXPECT_EQ(GlobalOmekIoSettings().maxRead, 0x40000000u);
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::Config - line too long, ignored"));
    EXPECT_EQ(CodeOf("5"), -1);

    // Text behind a blank past the limit still makes the line too long.
    EXPECT_TRUE(Read("[IO]\n" + std::string(fits).replace(fits.size() - 2, 1, "4") + " 1\n"));
    EXPECT_EQ(GlobalOmekIoSettings().maxWrite, 8u << 20);
}

TEST_F(ConfigTest, MissingFilesAndEmptyNamesAreReported)
{
    EXPECT_FALSE(OmekIo::Config(nullptr));
    EXPECT_FALSE(OmekIo::Config(""));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::Config - !pFilename || !*pFilename"));
    const std::string missing = dir.File("missing.ini");
    EXPECT_FALSE(OmekIo::Config(missing.c_str()));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::Config - fopen() failed"));
    EXPECT_EQ(CodeOf(missing), ENOENT);
}

TEST_F(ConfigTest, UserFileOverridesTheMainFile)
{
    qemtest::WriteFile(dir.File("main.ini"), "[CORE]\nchunkmode=1\nchunkframes=5\n");
    qemtest::WriteFile(dir.File("user.ini"), "[CORE]\nchunkmode=2\n");
    qemtest::ScopedEnv main("OMEKINIFILE", dir.File("main.ini"));
    qemtest::ScopedEnv user("OMEKUSERINIFILE", dir.File("user.ini"));
    OmekConfigReadStartupFiles();
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 2);
    EXPECT_EQ(GlobalOmekCoreSettings().chunkframes, 5);
}

// The start's settings files may be absent: one note each, no failure, and
// the settings stay as they were.
TEST_F(ConfigTest, AbsentStartupFilesAreANoteNotAFailure)
{
    qemtest::ScopedEnv main("OMEKINIFILE", dir.File("absent.ini"));
    qemtest::ScopedEnv user("OMEKUSERINIFILE", dir.File("absent_user.ini"));
    const int chunkmode = GlobalOmekCoreSettings().chunkmode;
    OmekConfigReadStartupFiles();
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, chunkmode);
    EXPECT_TRUE(log.OmekTexts(OmekLogError).empty());
    const std::vector<std::string> notes = log.OmekTexts(OmekLogInfo);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "vrel/omek/omek_gfl: OmekConfigReadStartupFiles - no settings file " + dir.File("absent.ini") +
                            ": the built-in settings stay");
}

TEST_F(ConfigTest, EmptyMainFileNameSkipsOnlyTheMainFile)
{
    qemtest::WriteFile(dir.File("user.ini"), "[CORE]\nchunkmode=3\n");
    qemtest::ScopedEnv main("OMEKINIFILE", std::string());
    qemtest::ScopedEnv user("OMEKUSERINIFILE", dir.File("user.ini"));
    OmekConfigReadStartupFiles();
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::Config - !pFilename || !*pFilename"));
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 3);
}

namespace {

// A test module with one setting in its own section.
int gLevel = 3;

bool LevelLine(const char* line)
{
    return line && std::sscanf(line, "level=%d", &gLevel) == 1;
}

bool LevelSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[QEMTST-SETTINGS]", &LevelLine, "QemTst - !pLine");
}

}  // namespace

TEST_F(ConfigTest, RegisteredModulesGetTheirSectionsAndAreReset)
{
    OmekFormatModule module;
    module.configSection = &LevelSection;
    module.resetSettings = [] { gLevel = 3; };
    ASSERT_TRUE(OmekFormatRegistry::Register(module));

    EXPECT_TRUE(Read("[CORE]\nchunkmode=4\n[QEMTST-SETTINGS]\nlevel=9\nother=1\n[IO]\nmaxread=2M\n"));
    EXPECT_EQ(gLevel, 9);
    EXPECT_EQ(CodeOf("[QEMTST-SETTINGS]"), 1);
    EXPECT_EQ(CodeOf("other=1"), 0);
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 4);
    EXPECT_EQ(QemCore::UnbufferedIo::ReadRequestSize, 2 << 20);

    // Every setting goes back to its default: the core sections' and the
    // module's.
    OmekConfigResetSettings();
    EXPECT_EQ(gLevel, 3);
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, OmekCoreSettings().chunkmode);
    EXPECT_EQ(GlobalOmekIoSettings().maxRead, OmekIoSettings().maxRead);
    EXPECT_EQ(QemCore::UnbufferedIo::ReadRequestSize, QemCore::UnbufferedIo::MaxRequestSize);

    // Once the module is gone, its section is not understood.
    OmekFormatRegistry::Unregister(module);
    EXPECT_TRUE(Read("[QEMTST-SETTINGS]\nlevel=5\n"));
    EXPECT_EQ(gLevel, 3);
    EXPECT_EQ(CodeOf("level=5"), 255);
}

TEST_F(ConfigTest, TextIsReadFromAFileOrFromMemoryAlike)
{
    const std::string text = "[CORE]\nchunkmode=6\r\n[AVATAR]\nuse_shm_for_omek_avatar_icc=0";
    EXPECT_TRUE(OmekConfigRead(text.data(), text.size()));
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 6);
    EXPECT_FALSE(GlobalOmekAvatarSettings().useShmForOmekAvatarIcc);  // the last line needs no line feed

    OmekConfigResetSettings();
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(OmekConfigRead(file));
    std::fclose(file);
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 6);
    EXPECT_FALSE(GlobalOmekAvatarSettings().useShmForOmekAvatarIcc);

    // A zero byte is a character like any other; empty text reads nothing.
    const char raw[] = "[CORE]\nchunkmode=7\0\nchunkmode=8\n";
    const std::string withZero(raw, sizeof raw - 1);
    EXPECT_TRUE(OmekConfigRead(withZero.data(), withZero.size()));
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 8);
    EXPECT_TRUE(OmekConfigRead(nullptr, 0));
    EXPECT_FALSE(OmekConfigRead(nullptr, 1));
    EXPECT_FALSE(OmekConfigRead(static_cast<std::FILE*>(nullptr)));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekConfigRead - !pFile"));
}
