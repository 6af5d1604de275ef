// The modules' sections of the configuration files, read through the
// registered descriptors of every module, and the reset of their settings.

#include "omek/codec/OmekFFMedia.h"
#include "omek/formats/OmekFormats.h"
#include "omek/image/GflSentinel.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ModuleConfigTest : public ::testing::Test {
protected:
    ModuleConfigTest() { OmekFormats::RegisterAll(); }
    ~ModuleConfigTest() override { OmekConfigResetSettings(); }

    bool Read(const std::string& text) { return OmekConfigRead(text.data(), text.size()); }

    // The code with which the reader echoed a line (-1: not echoed).
    int CodeOf(const std::string& line) const
    {
        for (const QemLog::Entry& e : log.Entries())
            if (e.source == QemLog::Entry::Omek && e.type == OmekLogTrace && e.text == line)
                return static_cast<int>(e.number);
        return -1;
    }

    QemLog::Capture log;
};

// The approved names the GFL layer has a reader for.
constexpr int kGflApprovedKnown = 40;

int Approved()
{
    int count = 0;
    for (int i = 0; i < GflSentinel::MaxFormats; ++i)
        count += GflSentinel::IsApproved(i);
    return count;
}

}  // namespace

TEST_F(ModuleConfigTest, ModuleSectionsAreRecognisedInTheirOwnFolders)
{
    EXPECT_TRUE(Read("[FFMEDIA-FILEFORMAT]\ndisable_autoopen_fallback=0\n"
                     "[MXF-SMDK-FILEFORMAT]\ndisable_autoopen_fallback=1\n"
                     "[FREEMXFLIB-FILEFORMAT]\nimx_bottom_first_display=1\n"
                     "[DPX-FILEFORMAT]\ncolour=x\n"
                     "[VMCI]\nVMX_FILE=a.vmx\n"));
    EXPECT_FALSE(OmekFFMedia::sDisableAutoopenFallback);
    EXPECT_TRUE(OmekMxfSmdk::sDisableAutoopenFallback);
    EXPECT_TRUE(GlobalOmekIoSettings().imxBottomFirstDisplay);
    EXPECT_EQ(CodeOf("[DPX-FILEFORMAT]"), 1);
    EXPECT_EQ(CodeOf("colour=x"), 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::ConfigLine - unsupported configuration"));
    // The engine client's VMCI section.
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

TEST_F(ModuleConfigTest, GflPermissionsCanBeNarrowedToOneFormat)
{
    auto approved = &Approved;
    EXPECT_EQ(approved(), kGflApprovedKnown);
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

TEST_F(ModuleConfigTest, ResetPutsEveryModuleSettingBack)
{
    EXPECT_TRUE(Read("[FFMEDIA-FILEFORMAT]\ndisable_autoopen_fallback=0\n[MXF-SMDK-FILEFORMAT]\n"
                     "disable_autoopen_fallback=1\n[FREEMXFLIB-FILEFORMAT]\nimx_bottom_first_display=1\n"
                     "[GFL-FILEFORMATS]\ndeny=*\ntga=1\ntiff=1\n"));
    ASSERT_EQ(Approved(), 0);
    OmekConfigResetSettings();
    EXPECT_TRUE(OmekFFMedia::sDisableAutoopenFallback);
    EXPECT_FALSE(OmekMxfSmdk::sDisableAutoopenFallback);
    EXPECT_FALSE(GlobalOmekIoSettings().imxBottomFirstDisplay);
    EXPECT_FALSE(OmekGfl::sOpenTga);
    EXPECT_FALSE(OmekGfl::sOpenTiff);
    EXPECT_EQ(Approved(), kGflApprovedKnown);
}

TEST(FormatsTest, RegisterAllFillsTheModulesRowsOnce)
{
    OmekFormats::RegisterAll();
    const int count = OmekFormatRegistry::Count();
    OmekFormats::RegisterAll();
    EXPECT_EQ(OmekFormatRegistry::Count(), count);
    for (const char* row : {"gfl", "tga", "tiff", "dpx", "cineon", "exr", "arriraw", "r3d", "ffmedia", "mpeg",
                            "MPEG2EXT", "wav", "MetaClip", "lxf", "gxf", "mxf", "smdk", "opencubemxftk", "freemxf",
                            "auxmxf", "mov", "amtmxf"}) {
        const OmekFormatModule* module = OmekFormatRegistry::ModuleOf(row);
        ASSERT_NE(module, nullptr) << row;
        EXPECT_NE(module->typeKey, nullptr) << row;
    }
    EXPECT_NE(OmekFormatRegistry::StorageOf("amtmxf"), nullptr);
    EXPECT_EQ(OmekFormatRegistry::StorageOf("mxf"), nullptr);
}
