// The configuration files: the reader, the order of the section
// recognisers, the core sections and the start-up files.

#include "omek/codec/OmekFFMedia.h"
#include "omek/image/GflSentinel.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekManifold.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "omek/mxfclip/OmekFreeMxf.h"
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
        OmekFFMedia::sDisableAutoopenFallback = true;
        OmekMxfSmdk::sDisableAutoopenFallback = false;
        OmekFreeMxf::sImxBottomFirstDisplay = false;
        OmekGfl::sOpenTga = false;
        OmekGfl::sOpenTiff = false;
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

TEST_F(ConfigTest, ModuleSectionsAreRecognisedInTheirOwnFolders)
{
    EXPECT_TRUE(Read("[FFMEDIA-FILEFORMAT]\ndisable_autoopen_fallback=0\n"
                     "[MXF-SMDK-FILEFORMAT]\ndisable_autoopen_fallback=1\n"
                     "[FREEMXFLIB-FILEFORMAT]\nimx_bottom_first_display=1\n"
                     "[DPX-FILEFORMAT]\nmodel=x\n"
                     "[VMCI]\nVMX_FILE=a.vmx\n"));
    EXPECT_FALSE(OmekFFMedia::sDisableAutoopenFallback);
    EXPECT_TRUE(OmekMxfSmdk::sDisableAutoopenFallback);
    EXPECT_TRUE(OmekFreeMxf::sImxBottomFirstDisplay);
    EXPECT_EQ(CodeOf("[DPX-FILEFORMAT]"), 1);
    EXPECT_EQ(CodeOf("model=x"), 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::ConfigLine - unsupported configuration"));
    // The engine client's VMCI section comes between "[CORE]" and "[AMT]".
    EXPECT_EQ(CodeOf("[VMCI]"), 1);
    EXPECT_EQ(CodeOf("VMX_FILE=a.vmx"), 1);  // a missing .vmx file leaves the context id

    struct Head {
        const char* head;
    } heads[] = {{"[GFL-FILEFORMATS]"}, {"[R3D-FILEFORMAT]"},      {"[ARRIRAW-FILEFORMAT]"},  {"[CINEON-FILEFORMAT]"},
                 {"[MXF-FILEFORMAT]"},  {"[GXF-FILEFORMAT]"},      {"[AUXMXF-FILEFORMAT]"},   {"[VIVEV-FILEFORMAT]"},
                 {"[FMXF-FILEFORMAT]"}, {"[QUICKTIME-FILEFORMAT]"}, {"[AVCINTRA-CODEC]"},     {"[METACLIP]"},
                 {"[MPEG]"},            {"[MXF-MPEG-CODEC]"},      {"[TIFF-FILEFORMAT]"},     {"[AMT]"},
                 {"[OPENEXR-FILEFORMAT]"}, {"[SEEK-INDEX-TABLE]"}};
    for (const Head& h : heads) {
        OmekConfigContext context;
        EXPECT_TRUE(OmekIo::ConfigSection(&context, h.head)) << h.head;
        EXPECT_NE(context.handler, nullptr) << h.head;
    }
    OmekConfigContext context;
    context.handler = &OmekIo::IoConfigLine;
    EXPECT_FALSE(OmekIo::ConfigSection(&context, "[NOSUCH]"));
    EXPECT_EQ(context.handler, nullptr);
    EXPECT_FALSE(OmekIo::ConfigSection(&context, nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::ConfigSection - !pLine"));
    EXPECT_FALSE(OmekGfl::ConfigSection(&context, nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::ConfigSection - !pLine"));
}

TEST_F(ConfigTest, GflPermissionsCanBeNarrowedToOneFormat)
{
    auto approved = [] {
        int count = 0;
        for (int i = 0; i < GflSentinel::MaxFormats; ++i)
            count += GflSentinel::IsApproved(i);
        return count;
    };
    EXPECT_EQ(approved(), 41);
    EXPECT_TRUE(Read("[GFL-FILEFORMATS]\ndeny=*\ngrant=png\ngrant=nosuch\ngrant=PNG\ntiff=1\nother\n"));
    EXPECT_EQ(approved(), 1);
    EXPECT_EQ(CodeOf("grant=png"), 1);
    EXPECT_EQ(CodeOf("grant=nosuch"), 0);
    EXPECT_EQ(CodeOf("grant=PNG"), 0);  // names are compared exactly
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: GflSentinel::Set - unknown format"));
    EXPECT_TRUE(OmekGfl::sOpenTiff);
    EXPECT_FALSE(OmekGfl::sOpenTga);
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekGfl::ConfigLine - unsupported configuration"));
    EXPECT_TRUE(Read("[GFL-FILEFORMATS]\ndeny=png\n"));
    EXPECT_EQ(approved(), 0);
    EXPECT_TRUE(Read("[GFL-FILEFORMATS]\ngrant=*\n"));
    EXPECT_EQ(approved(), GflSentinel::MaxFormats);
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

TEST_F(ConfigTest, EmptyMainFileNameSkipsOnlyTheMainFile)
{
    qemtest::WriteFile(dir.File("user.ini"), "[CORE]\nchunkmode=3\n");
    qemtest::ScopedEnv main("OMEKINIFILE", std::string());
    qemtest::ScopedEnv user("OMEKUSERINIFILE", dir.File("user.ini"));
    OmekConfigReadStartupFiles();
    EXPECT_TRUE(log.Has("vrel/omek/omek_gfl: OmekIo::Config - !pFilename || !*pFilename"));
    EXPECT_EQ(GlobalOmekCoreSettings().chunkmode, 3);
}
