// The VIVEv clip family: names, keys and registry rows under the writer
// variables, capability tables, settings, frame size estimate, kit start
// and end over the kit layer's test controls.
#include "omek/kits/OmekVIVEv.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

// Opens the protected facts the frame size estimate reads.
class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
    // Fills the facts directly and marks the clip valid, so the size estimate and the P2 patch can
    // run without CreateSequence and its header rules. Values are taken as given: a combination
    // that CreateSequence would refuse still goes in.
    void Set(int pixel, double fps, int x, int y, double frequency, int bits, int channels)
    {
        mIsValid = true;
        mPixel = pixel;
        mFrameRate = fps;
        mX = x;
        mY = y;
        mAudio.mFrequency = frequency;
        mAudio.mBits = bits;
        mAudio.mChannels = channels;
    }
    // The clip's message pointer may be null, so it is turned into an empty string here. The
    // callers compare the result as a C string and stream it into failure text.
    const char* Message() const { return mpErrorMessage ? mpErrorMessage.load() : ""; }
    int Channels() const { return mAudio.mChannels; }
    int Bits() const { return mAudio.mBits; }
    double Frequency() const { return mAudio.mFrequency; }
};

// The table holds functions, not module objects, so nothing is built when the program loads. The
// child test calls them once its process already has the writer variables set.
const OmekFormatModule& (*const kDescriptors[])() = {
    OmekVIVEvFormat,           OmekVIVEvXDCamIMXFormat,    OmekVIVEvXDCamHDFormat,     OmekVIVEvP2Format,
    OmekVIVEvXDCamDVFormat,    OmekVIVEvOP1aDNxHDFormat,   OmekVIVEvOP1aDVCProFormat,  OmekVIVEvOP1aXDCamEXFormat,
    OmekVIVEvOP1aAVCIntraFormat, OmekVIVEvOP1aJp2kFormat, OmekVIVEvOP1aMPEG2Format};

// Returns the path of the running test binary, or an empty string when the link cannot be read.
// readlink writes no terminator, so the string is built from the returned length.
std::string SelfPath()
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

}  // namespace

TEST(VIVEvFamily, FileTypeNames)
{
    // The index is the type number. Types 0, 9 and 13 have no name and give an empty string,
    // although 9 is a type that PixelTypesAudioBitsAndLayout expects to be planar.
    const char* expected[] = {"",               "opencubemxftk", "xdcamimxmxftk",  "xdcamhdmxftk",     "p2vivev",
                              "xdcamdvmxftk",   "op1adnxhdmxftk", "op1advcpromxftk", "op1aas02vivev",  "",
                              "op1aavcintramxftk", "op1ajp2kmxftk", "op1ampeg2vivev", ""};
    for (int type = 0; type <= 13; ++type)
        EXPECT_EQ(OmekVIVEv::FileType2String(type), expected[type]) << type;

    // The capture starts after the loop, which has already passed type 9 once. The message found
    // below therefore belongs to the single call that follows.
    QemLog::Capture capture;
    EXPECT_EQ(OmekVIVEv::FileType2String(9), "");
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::FileType2String - unknown mxf type."));
}

TEST(VIVEvFamily, CapabilityTables)
{
    struct Case {
        // Each row owns its clip, which makes Case move-only. The loop below has to take the rows
        // by reference.
        std::unique_ptr<OmekVIVEv> clip;
        // The number of rows in the flavour's table. Valid indexes run from 0 to lines - 1, so
        // XDCam IMX with 6 rows answers 5 and refuses 6.
        unsigned lines;
    };
    Case cases[] = {{std::make_unique<OmekVIVEvXDCamIMX>(), 6},     {std::make_unique<OmekVIVEvXDCamHD>(), 18},
                    {std::make_unique<OmekVIVEvDNxHD>(), 20},       {std::make_unique<OmekVIVEvP2>(), 41},
                    {std::make_unique<OmekVIVEvXDCamDV>(), 2},      {std::make_unique<OmekVIVEvOP1aDNxHD>(), 10},
                    {std::make_unique<OmekVIVEvOP1aDVCPro>(), 10},  {std::make_unique<OmekVIVEvOP1aAVCIntra>(), 36},
                    {std::make_unique<OmekVIVEvOP1aXDCamEX>(), 4},  {std::make_unique<OmekVIVEvOP1aJp2k>(), 75},
                    {std::make_unique<OmekVIVEvOP1aMPEG2>(), 5}};
    for (Case& c : cases) {
        const char* line = "x";
        SCOPED_TRACE(c.clip->GetFileType());
        EXPECT_TRUE(c.clip->GetCapability(c.lines - 1, &line));
        EXPECT_FALSE(c.clip->GetCapability(c.lines, &line));
        // A refused index also clears the output pointer. Without that a caller looping until the
        // end would be left holding the text of the last row.
        EXPECT_EQ(line, nullptr);
    }
    OmekVIVEvP2 p2;
    const char* line = nullptr;
    // The 41 P2 rows end with the metadata tag row at index 40, and index 39 is the last "cap"
    // row. A row added to the table shifts these indexes as well as the count above.
    ASSERT_TRUE(p2.GetCapability(40, &line));
    // rfind with start position 0 can match at the beginning only, so this is a prefix test.
    EXPECT_EQ(std::string(line).rfind("ext_meta tags=[TagP2UserClipName,", 0), 0u);
    EXPECT_EQ(std::string(line).back(), '\n');
    ASSERT_TRUE(p2.GetCapability(39, &line));
    EXPECT_STREQ(line, "cap pixel=168,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0x8a,audio20=0x0,"
                       "audio24=0x0,audio32=0x0\n");
    // unsigned(-1) is the largest unsigned value. A bounds check written as index + 1 <= count
    // would wrap to 0 and let it through.
    EXPECT_FALSE(p2.GetCapability(unsigned(-1), &line));

    OmekVIVEvXDCamIMX imx;
    ASSERT_TRUE(imx.GetCapability(0, &line));
    EXPECT_STREQ(line, "cap pixel=122,x=720,y=576,fps=25.0,audio8=0x0,audio16=0xaa,audio20=0x0,audio24=0xa,"
                       "audio32=0x0\n");
    OmekVIVEvOP1aXDCamEX ex;
    ASSERT_TRUE(ex.GetCapability(1, &line));
    EXPECT_STREQ(line, "cap pixel=166,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0xa,audio20=0x0,audio24=0x0,"
                       "audio32=0x0\n");
}

TEST(VIVEvFamily, PixelTypesAudioBitsAndLayout)
{
    OmekVIVEvDNxHD dnxhd;
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(dnxhd.SupportedPixelTypes(&list, &count));
    // The call hands out a pointer and a count. Copying them into a vector compares length, values
    // and order in one step, so reordering the list fails here too.
    EXPECT_EQ(std::vector<int>(list, list + count),
              (std::vector<int>{96, 97, 98, 99, 100, 101, 102, 103, 104, 106, 133, 129, 128, 127}));
    OmekVIVEvOP1aJp2k jp2k;
    ASSERT_TRUE(jp2k.SupportedAudioBits(&list, &count));
    // 24 is the sole audio depth for this flavour. The header table below agrees: bits=16 is
    // refused for it, and leaving bits out gives 24.
    EXPECT_EQ(std::vector<int>(list, list + count), std::vector<int>{24});
    OmekVIVEvP2 p2;
    ASSERT_TRUE(p2.SupportedAudioBits(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), std::vector<int>{16});
    // A clip made without a type has no pixel list and an empty key. The key is still a valid
    // string, not null.
    OmekVIVEv base;
    EXPECT_FALSE(base.SupportedPixelTypes(&list, &count));
    EXPECT_STREQ(base.GetTypeKey(), "");

    for (unsigned type = 1; type <= 12; ++type) {
        // The remaining types, 2, 6, 8, 10 and 11, are expected to be interleaved. The layout
        // follows from the type number alone, since the base class is constructed directly here.
        const bool planar = type == 1 || type == 3 || type == 4 || type == 5 || type == 7 || type == 9 || type == 12;
        EXPECT_EQ(OmekVIVEv(type).IsPlanarAudio(), planar) << type;
    }
}

TEST(VIVEvFamily, Settings)
{
    // The settings are shared by the whole process. They are reset here so earlier tests cannot
    // influence the values, and again below so later tests see the defaults.
    OmekVIVEv::ResetSettings();
    // A reference to the shared object, so each ConfigLine call shows up in s without fetching it
    // again.
    VIVEvSettings& s = GlobalVIVEvSettings();
    // The gap is clamped to 0..1000: 5000 becomes 1000 and -3 becomes 0. Since 1000 is also the
    // default, it is the second line that shows a value really being stored.
    EXPECT_TRUE(OmekVIVEv::ConfigLine("max_tc_gap=5000"));
    EXPECT_EQ(s.maxTcGap, 1000);
    EXPECT_TRUE(OmekVIVEv::ConfigLine("max_tc_gap=-3"));
    EXPECT_EQ(s.maxTcGap, 0);
    // The model text is cut to 29 characters: 40 go in, and the string ends at the 8 of the third
    // group of ten. An overlong value is shortened, not refused.
    EXPECT_TRUE(OmekVIVEv::ConfigLine("model=0123456789012345678901234567890123456789"));
    EXPECT_EQ(s.model, "01234567890123456789012345678");
    EXPECT_TRUE(OmekVIVEv::ConfigLine("ignoretcgap=1"));
    EXPECT_TRUE(s.ignoreTcGap);
    EXPECT_TRUE(OmekVIVEv::ConfigLine("xdcamhd_enable_anc=0"));
    EXPECT_FALSE(s.xdcamHdEnableAnc);
    // Any nonzero number switches a flag on; 7 counts the same as 1.
    EXPECT_TRUE(OmekVIVEv::ConfigLine("op1a_avcintra_enable_xt_compatibility=7"));
    EXPECT_TRUE(s.op1aAvcIntraEnableXtCompatibility);
    EXPECT_TRUE(OmekVIVEv::ConfigLine("transcoding_bypass_scaler=1"));
    EXPECT_TRUE(s.transcodingBypassScaler);

    QemLog::Capture capture;
    // An unknown key and a null line are both refused, each with its own log message, so a
    // mistyped setting leaves a trace.
    EXPECT_FALSE(OmekVIVEv::ConfigLine("readahead=1"));
    EXPECT_FALSE(OmekVIVEv::ConfigLine(nullptr));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::ConfigLine - unsupported configuration"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::ConfigLine - !pLine"));
    OmekVIVEv::ResetSettings();
    // The gap stood at 0 and the model held 29 characters before the reset, so both checks see a
    // real change back to the default.
    EXPECT_EQ(s.maxTcGap, 1000);
    EXPECT_TRUE(s.model.empty());
}

TEST(VIVEvFamily, FrameDiskSize)
{
    Clip imx(OmekVIVEv::TypeXdcamImx);
    EXPECT_EQ(imx.FrameDiskSize(), 0);  // not valid
    imx.Set(122, 25, 720, 576, 48000, 24, 8);
    // One frame at 25 fps holds 48000 / 25 = 1920 samples, and 1920 x 3 bytes x 8 channels = 46080
    // audio bytes. (250000 + 46080) / 0.7 = 422971.4, cut to a whole number.
    EXPECT_EQ(imx.FrameDiskSize(), 422971);

    Clip jp2k(OmekVIVEv::TypeOp1aJp2k);
    jp2k.Set(44, 25, 1920, 1080, 48000, 24, 2);
    QemLog::Capture capture;
    EXPECT_EQ(jp2k.FrameDiskSize(), 0);  // no estimate: mDataSize
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::FrameDiskSize - pixel type not inplemented yet."));

    // Both clips get identical facts, so the difference in size can come from the type alone.
    Clip p2(OmekVIVEv::TypeP2), op1a(OmekVIVEv::TypeOp1aDvcpro);
    p2.Set(133, 25, 720, 576, 48000, 16, 2);
    op1a.Set(133, 25, 720, 576, 48000, 16, 2);
    EXPECT_GT(p2.FrameDiskSize(), op1a.FrameDiskSize());  // the wider P2 margin for DV25
}

TEST(VIVEvFamily, ReadingIsOff)
{
    OmekVIVEvOP1aDNxHD clip;
    QemLog::Capture capture;
    EXPECT_FALSE(clip.AnalyzeHeader(nullptr, 0, 0, nullptr));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::AnalyzeHeader( ):  Read support disabled!"));
    EXPECT_FALSE(clip.CreateHeader());
    EXPECT_FALSE(clip.CreateAS02VIVEvImpArray());
}

// The kit starts once for all users and is reset only when errors are
// pending at the last end.
TEST(VIVEvFamily, KitStartAndReset)
{
    // Clears the kit's call counters. The count of 1 below also needs a family that has not yet
    // been started in this process, because a kit that is already running is not started again.
    mxftk::test::Reset();
    ASSERT_TRUE(OmekVIVEv::InitVIVEv());
    ASSERT_TRUE(OmekVIVEv::InitVIVEv());
    EXPECT_EQ(mxftk::test::InitCalls(), 1);
    // Two starts need two ends. The second end brings the user count to zero, yet the kit keeps
    // running because no errors are pending.
    EXPECT_TRUE(OmekVIVEv::CloseVIVEv());
    EXPECT_TRUE(OmekVIVEv::CloseVIVEv());
    EXPECT_EQ(mxftk::test::CloseCalls(), 0);  // no pending errors: stays started
    EXPECT_TRUE(OmekVIVEv::VIVEvInitialized());

    // The kit is still running from the first half, so this call adds a user without another kit
    // start.
    ASSERT_TRUE(OmekVIVEv::InitVIVEv());
    mxftk::test::AddError(17, u"stream refused");
    QemLog::Capture capture;
    // As the last user leaves with an error pending, the errors are logged first and the kit is
    // then closed and started again. That gives one close and a second start, and the family stays
    // initialized with no users.
    EXPECT_TRUE(OmekVIVEv::CloseVIVEv());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: VIVEv Error 17 : stream refused."));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: Reset VIVEv."));
    EXPECT_EQ(mxftk::test::CloseCalls(), 1);
    EXPECT_EQ(mxftk::test::InitCalls(), 2);
    EXPECT_TRUE(OmekVIVEv::VIVEvInitialized());
    EXPECT_EQ(OmekVIVEv::VIVEvUserCount(), 0);
}

TEST(VIVEvFamily, KitStartRefused)
{
    mxftk::test::Reset();
    // Leave the process-wide state of earlier tests behind. Their kit may
    // have been stopped behind the family's back: started again, the
    // family's reset can end it.
    ASSERT_TRUE(mxftk::InitMXF_TK2("/"));
    // One call ends one user, so the loop runs until the last one is gone. The pending error
    // forces a reset at that point, and the refused start keeps the kit from coming back up, which
    // leaves the family uninitialized. The bound turns a state that cannot be ended into a failed
    // assertion instead of a hang.
    for (int users = 0; OmekVIVEv::VIVEvInitialized() && users < 100000; ++users) {
        mxftk::test::AddError(1, u"reset");
        mxftk::test::SetRefuseInit(true);
        OmekVIVEv::CloseVIVEv();
    }
    ASSERT_FALSE(OmekVIVEv::VIVEvInitialized());
    // Set again because the loop body does not run at all when the family was not started before
    // this test.
    mxftk::test::SetRefuseInit(true);
    QemLog::Capture capture;
    EXPECT_FALSE(OmekVIVEv::InitVIVEv());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::InitVIVEv - OmekVIVEv::InitVIVEv - InitMXF_TK2() failed!"));
    // The refused start leaves its reason in the kit's error list. InitVIVEv logs that list
    // besides its own message, so the cause is visible.
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: VIVEv Error 2 : kit start refused."));
    // A refused start is not final: once the kit accepts starts again, the same call succeeds.
    mxftk::test::SetRefuseInit(false);
    EXPECT_TRUE(OmekVIVEv::InitVIVEv());
    OmekVIVEv::CloseVIVEv();
    OmekVIVEv::CloseVIVEv();
    // Clears the refusal and the errors from the shared controls, which would otherwise reach the
    // tests that run after this one.
    mxftk::test::Reset();
}

TEST(VIVEvKitLayer, TextCopies)
{
    char16_t wide[4] = {};
    ASSERT_TRUE(mxftk::mxfunc28(wide, "ab\xe9", 3));
    // The byte 0xe9 must widen to 0x00e9. Where char is signed, a plain conversion would extend
    // the sign and give 0xffe9.
    EXPECT_EQ(wide[2], char16_t(0xe9));
    EXPECT_EQ(wide[3], 0);  // exactly n characters, no terminator
    // The buffer is filled with x so that the third character shows whether anything was written
    // past the two requested ones. U+263A has no narrow form here and becomes a question mark.
    char narrow[3] = {'x', 'x', 'x'};
    const char16_t text[] = {u'a', char16_t(0x263a)};
    ASSERT_TRUE(mxftk::mxfunc29(narrow, text, 2));
    EXPECT_EQ(std::string(narrow, 3), "a?x");
    EXPECT_FALSE(mxftk::mxfunc29(nullptr, text, 1));
}

// Run by NamesUnderEachVariable in a child process with the variables set.
TEST(VIVEvChild, DISABLED_NamesAndKeys)
{
    // Presence of the variable decides, not its value. The parent passes "0" for this one and an
    // empty string for the other, and both must count as set.
    const bool useNew = std::getenv("USENEWMXFWRITER") != nullptr;
    const bool legacy = std::getenv("LEGACYMXFWRITER") != nullptr;
    for (auto descriptor : kDescriptors)
        ASSERT_TRUE(OmekFormatRegistry::Register(descriptor()));
    struct Case {
        const char* type;
        const char* key;  // null: not this family's clip
    };
    // The plain and the "force" name of a flavour swap roles. Without LEGACYMXFWRITER,
    // forcexdcamhdmxftk gives this family's clip and xdcamhdmxftk does not; with it set, the
    // reverse holds. For IMX and AVC-Intra the force name is the family's when USENEWMXFWRITER is
    // set. The last four names do not depend on either variable.
    const Case cases[] = {
        {"forcexdcamhdmxftk", legacy ? nullptr : "FORCEXDCAMHDMXFTK"},
        {"xdcamhdmxftk", legacy ? "XDCAMHDMXFTK" : nullptr},
        {"xdcamimxmxftk", useNew ? nullptr : "XDCAMIMXMXFTK"},
        {"forcexdcamimxmxftk", useNew ? "FORCEXDCAMIMXMXFTK" : nullptr},
        {"xdcamdvmxftk", useNew ? nullptr : "XDCAMDVMXFTK"},
        {"op1aavcintramxftk", useNew ? nullptr : "OP1AAVCINTRAMXFTK"},
        {"forceop1aavcintramxftk", useNew ? "FORCEOP1AAVCINTRAMXFTK" : nullptr},
        {"opencubemxftk", "OPENCUBEMXFTK"},
        {"p2vivev", "P2VIVEV"},
        {"op1axdcamexmxftk", "OP1AXDCAMEXMXFTK"},
        {"op1ampeg2vivev", "OP1AMPEG2VIVEV"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OmekIo> clip(OmekIo::New(c.type));
        // The cast gives null both when New returned nothing and when it returned a clip of
        // another class. Either outcome satisfies a row with a null key.
        auto* vivev = dynamic_cast<OmekVIVEv*>(clip.get());
        if (c.key) {
            // This has to stop the test, because the next line dereferences the pointer.
            ASSERT_NE(vivev, nullptr) << c.type;
            EXPECT_STREQ(vivev->GetTypeKey(), c.key) << c.type;
        } else {
            EXPECT_EQ(vivev, nullptr) << c.type;
        }
    }
    // A clip constructed directly, without the registry, must pick its key by the same variables
    // as the registered names do.
    EXPECT_STREQ(OmekVIVEvXDCamIMX().GetTypeKey(), useNew ? "FORCEXDCAMIMXMXFTK" : "XDCAMIMXMXFTK");
    EXPECT_STREQ(OmekVIVEvXDCamHD().GetTypeKey(), legacy ? "XDCAMHDMXFTK" : "FORCEXDCAMHDMXFTK");
    for (auto descriptor : kDescriptors)
        OmekFormatRegistry::Unregister(descriptor());
}

TEST(VIVEvFamily, NamesUnderEachVariable)
{
    // The binary runs itself again for each setting. A fork alone would inherit whatever the
    // parent has already registered or computed from its own environment, while a fresh program
    // image starts clean.
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    struct Setting {
        bool useNew, legacy;
    };
    for (const Setting s : {Setting{false, false}, Setting{true, false}, Setting{false, true}}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Both variables are removed first, since the parent may itself have been started with
            // one of them set.
            unsetenv("USENEWMXFWRITER");
            unsetenv("LEGACYMXFWRITER");
            if (s.useNew)
                setenv("USENEWMXFWRITER", "0", 1);
            if (s.legacy)
                setenv("LEGACYMXFWRITER", "", 1);
            // The extra flag is needed: without it the filter would select a disabled test,
            // nothing would run, and the exit code 0 would look like success. The closing null is
            // cast because a variadic call needs a real pointer there.
            execl(self.c_str(), self.c_str(), "--gtest_filter=VIVEvChild.DISABLED_NamesAndKeys",
                  "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            // Reached only if execl fails. The nonzero code fails the parent's check, and _exit
            // skips the exit handlers and buffered output that the child copied from its parent.
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code has a meaning only after a normal exit, so that is tested first. A child
        // killed by a signal counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "useNew " << s.useNew << " legacy " << s.legacy;
    }
}

// The header rules: a table of clips created for writing, accepted or
// refused with the clip message the caller shows.
TEST(VIVEvHeader, AcceptanceTable)
{
    // The message column has three states: null means accepted, a text means refused with exactly
    // that message, and an empty string means refused without the wording being checked.
    struct Case {
        unsigned type;
        int x, y;
        const char* options;
        const char* message;  // null: accepted
        int channels, bits;   // checked when accepted
    };
    // Options left out take the flavour's defaults: IMX gives 8 channels of 16 bits, XDCam HD 8 of
    // 24, and JPEG 2000 no audio channels but 24 bits. Changing a default therefore shows in the
    // accepted rows.
    const Case cases[] = {
        {OmekVIVEv::TypeP2, 1920, 1080, "pixel=143,fps=25,fields=1,channels=4", nullptr, 4, 16},
        {OmekVIVEv::TypeP2, 1280, 720, "pixel=143,fps=25,fields=2,channels=4",
         "OmekVIVEv::CheckSettings. 1280x720 but not progressive!", 0, 0},
        {OmekVIVEv::TypeP2, 1920, 1080, "pixel=143,fps=23.976,fields=2",
         "OmekVIVEv::CheckSettings. 23.98 but not progressive!", 0, 0},
        {OmekVIVEv::TypeP2, 1920, 1080, "pixel=143,fps=25,fields=1,channels=6",
         "Usupported audio channels (must be 2, 4 or 8)", 0, 0},
        {OmekVIVEv::TypeP2, 1920, 1080, "pixel=143,fps=25,fields=1,uuid=0123", "Could not get uuid from string.", 0,
         0},
        {OmekVIVEv::TypeXdcamImx, 720, 576, "pixel=122,fps=25,channels=8,bits=24",
         "Only up to 4 channels are allowed for 24bit audio.", 0, 0},
        {OmekVIVEv::TypeXdcamImx, 720, 576, "pixel=122,fps=25", nullptr, 8, 16},
        {OmekVIVEv::TypeXdcamImx, 720, 576, "pixel=126,fps=25", "unsupported pixel type (Not OmekTypeXDCamIMX50/40/30)",
         0, 0},
        {OmekVIVEv::TypeXdcamImx, 1920, 1080, "pixel=122,fps=25", "Input Raster does not match format XDCamIMX", 0, 0},
        {OmekVIVEv::TypeXdcamHd, 1440, 1080, "pixel=126,fps=25", nullptr, 8, 24},
        {OmekVIVEv::TypeXdcamHd, 1440, 1080, "pixel=137,fps=50", "Wrong framerate. Must be 24, 25, 29.97 or 23.976", 0,
         0},
        {OmekVIVEv::TypeXdcamDv, 720, 576, "pixel=133,fps=25,fields=2,channels=2",
         "Usupported audio channels (must be 4)", 0, 0},
        {OmekVIVEv::TypeOp1aAvcIntra, 1920, 1080, "pixel=143,fps=25,channels=3",
         "Usupported audio channels (must be 0-16))", 0, 0},
        {OmekVIVEv::TypeOp1aDnxhd, 1920, 1080, "pixel=122", "unsupported pixel type (notDNxHD)", 0, 0},
        {OmekVIVEv::TypeAvidOpAtom, 1280, 720, "pixel=96,fps=25", "Input Raster does not match format DNxHD", 0, 0},
        {OmekVIVEv::TypeAvidOpAtom, 1920, 1080, "pixel=96,fps=25,channels=17",
         "Unsupported audio channels (must be 0-16)", 0, 0},
        {OmekVIVEv::TypeOp1aJp2k, 1920, 1080, "pixel=45", nullptr, 0, 24},
        {OmekVIVEv::TypeOp1aJp2k, 1920, 1080, "pixel=45,bits=16", "", 0, 0},
        {OmekVIVEv::TypeXdcamImx, 2, 2, "pixel=122,fps=60", nullptr, 8, 16},  // raster not known yet
    };
    const std::string dir = ::testing::TempDir();
    for (const Case& c : cases) {
        // A new clip for each row, so neither a message nor a default from one row can carry over
        // into the next.
        Clip clip(c.type);
        SCOPED_TRACE(std::to_string(c.type) + " " + c.options);
        const bool created = clip.CreateSequence((dir + "/vivev.mxf").c_str(), 0, -1, c.x, c.y, c.options);
        EXPECT_EQ(created, c.message == nullptr) << clip.Message();
        if (c.message && *c.message) {
            EXPECT_STREQ(clip.Message(), c.message);
        }
        if (!c.message) {
            EXPECT_EQ(clip.Channels(), c.channels);
            EXPECT_EQ(clip.Bits(), c.bits);
            // No row names a sample rate, so this checks the 48000 default.
            EXPECT_EQ(clip.Frequency(), 48000);
        }
    }
}

TEST(VIVEvHeader, DefaultsCountAndAudioOnly)
{
    const std::string name = ::testing::TempDir() + "/vivev.mxf";
    Clip jp2k(OmekVIVEv::TypeOp1aJp2k);
    // The largest int stands for an unknown length and is stored as 0, while the 250 given to the
    // IMX clip below is kept. No fps is given either, which yields 30000/1001 for this flavour.
    ASSERT_TRUE(jp2k.CreateSequence(name.c_str(), 0, -1, 1920, 1080, "pixel=45,count=2147483647"));
    EXPECT_DOUBLE_EQ(jp2k.GetFrameRate(), 30000.0 / 1001.0);
    EXPECT_EQ(jp2k.GetExpectedFrameCount(), 0);

    Clip imx(OmekVIVEv::TypeXdcamImx);
    // fps is left out here too, but the size below contains 48000 / 25 x 2 bytes x 8 channels =
    // 30720 audio bytes. The default for this flavour and raster is therefore 25, not 29.97.
    ASSERT_TRUE(imx.CreateSequence(name.c_str(), 0, -1, 720, 576, "pixel=122,count=250"));
    EXPECT_EQ(imx.GetExpectedFrameCount(), 250);
    EXPECT_EQ(imx.FrameDiskSize(), 401028);  // (250000 + 8 x 16-bit audio 30720) / 0.7

    Clip p2(OmekVIVEv::TypeP2);
    ASSERT_TRUE(p2.CreateSequence(name.c_str(), 0, -1, 720, 576,
                                  "pixel=133,fps=25,fields=2,uuid=00112233445566778899aabbccddeeff"));
    // All 32 hex digits come back as they were given. The four-digit uuid in the table above is
    // refused.
    EXPECT_EQ(p2.GetP2Uuid(), "00112233445566778899aabbccddeeff");

    // An audio-only clip is taken by the Avid OP-Atom flavour only.
    Clip opAtom(OmekVIVEv::TypeAvidOpAtom), op1a(OmekVIVEv::TypeOp1aDnxhd);
    EXPECT_TRUE(opAtom.CreateSequence(name.c_str(), 0, -1, 1920, 1080, "essence=2,audio=1,channels=2,vreel=R1"));
    EXPECT_EQ(opAtom.GetReelName(), "R1");
    QemLog::Capture capture;
    EXPECT_FALSE(op1a.CreateSequence(name.c_str(), 0, -1, 1920, 1080, "essence=2,audio=1,channels=2"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::CreateHeader - Clip does not contain video, not supported."));
}

// ---------------------------------------------------------------------------
// Names, companion files and P2 card finishing

namespace {

// The process id keeps parallel runs apart, and the folder is emptied first so leftovers cannot
// satisfy a test. The caller removes it when done.
std::string TempFolder(const char* name)
{
    const std::string folder = ::testing::TempDir() + "/vivev_" + name + "_" + std::to_string(getpid());
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

// Creates missing parent folders and replaces an existing file. ASSERT_NE requires a void function
// and leaves only this helper, so the calling test goes on after a failed open.
void Touch(const std::string& path, const std::string& content = "x")
{
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// Returns the raw bytes, including zeros. A missing file and an empty one both give an empty
// string.
std::string Read(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

TEST(VIVEvNames, P2Names)
{
    std::string base;
    const unsigned char zero[16] = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};  // words xor to 0
    OmekVIVEv::GetP2BaseName(base, zero);
    EXPECT_EQ(base, "000100");
    // The first two bytes form the little-endian word 0x050a, and the remaining bytes are zero.
    // 1290 = 35 x 36 + 30, and in base 36 the digits 35 and 30 are Z and U, placed behind the
    // fixed "0001".
    const unsigned char high[16] = {0x0a, 0x05};  // 0x050a = 1290 -> 35, 30
    OmekVIVEv::GetP2BaseName(base, high);
    EXPECT_EQ(base, "0001ZU");

    // The uuid text starts with the same two bytes as above, so the clip is again named 0001ZU.
    // The original file name becomes the card folder, and backslashes turn into slashes.
    std::string path = "D:\\out\\Interview.mxf", card, uuid = "0a050000000000000000000000000000";
    ASSERT_TRUE(OmekVIVEv::CreateP2VideoFileName(path, card, uuid, true));
    EXPECT_EQ(path, "D:/out/Interview/CONTENTS/VIDEO/0001ZU.MXF");
    EXPECT_EQ(card, "Interview");
    // A path that already lies on a card comes back unchanged and is not nested into a second card
    // folder.
    std::string onCard = path;
    ASSERT_TRUE(OmekVIVEv::CreateP2VideoFileName(onCard, card, uuid, false));
    EXPECT_EQ(onCard, path);
    EXPECT_EQ(card, "Interview");
    // An empty uuid is filled with a new random one and handed back, so the caller can store the
    // identity the name was made from.
    std::string generated = "/x/clip.mxf", newUuid;
    ASSERT_TRUE(OmekVIVEv::CreateP2VideoFileName(generated, card, newUuid, true));
    EXPECT_EQ(newUuid.size(), 32u);
    EXPECT_EQ(newUuid[12], '4');  // version 4
    std::string noDot = "/x/clip", bad = "12";
    EXPECT_FALSE(OmekVIVEv::CreateP2VideoFileName(noDot, card, bad, true));

    // The path is rewritten in place, so it is copied from the video path before each call. The
    // folder changes to AUDIO and the index is added as two digits, 3 giving 03.
    std::string audio = path;
    ASSERT_TRUE(OmekVIVEv::CreateP2AudioFileName(audio, 3));
    EXPECT_EQ(audio, "D:/out/Interview/CONTENTS/AUDIO/0001ZU03.MXF");
    audio = path;
    ASSERT_TRUE(OmekVIVEv::CreateP2AudioFileName(audio, 12));
    EXPECT_EQ(audio, "D:/out/Interview/CONTENTS/AUDIO/0001ZU12.MXF");
    std::string noVideo = "/x/clip.mxf";
    EXPECT_FALSE(OmekVIVEv::CreateP2AudioFileName(noVideo, 0));

    std::string name;
    ASSERT_TRUE(OmekVIVEv::CreateP2LastClipFileName(name, path, false));
    EXPECT_EQ(name, "D:/out/Interview/LASTCLIP.TXT");
    ASSERT_TRUE(OmekVIVEv::CreateP2IconFileName(name, path, false));
    EXPECT_EQ(name, "D:/out/Interview/CONTENTS/ICON/0001ZU.BMP");
    ASSERT_TRUE(OmekVIVEv::CreateP2XMLFileName(name, path, false));
    EXPECT_EQ(name, "D:/out/Interview/CONTENTS/CLIP/0001ZU.XML");
    EXPECT_FALSE(OmekVIVEv::CreateP2XMLFileName(name, path, true));
    ASSERT_TRUE(OmekVIVEv::CreateXDCamMetadataFileName(name, "/d/C0001.MXF", false));
    EXPECT_EQ(name, "/d/C0001M01.XML");
}

TEST(VIVEvNames, PathFunctions)
{
    // ParentFolderOfPath turns backslashes into slashes and drops the last element even if a
    // separator follows it, so "a/b/" gives "a/". DirectoryOfPath cuts after the last separator
    // and keeps the separators as they are, so "a\b\" stays the same.
    EXPECT_EQ(ParentFolderOfPath(""), "");
    // With no separator to cut at, the name itself comes back with a slash added, not an empty
    // string.
    EXPECT_EQ(ParentFolderOfPath("file.mxf"), "file.mxf/");
    EXPECT_EQ(ParentFolderOfPath("a/b/"), "a/");
    EXPECT_EQ(ParentFolderOfPath("a\\b\\c.mxf"), "a/b/");
    EXPECT_EQ(DirectoryOfPath("a\\b\\"), "a\\b\\");
    EXPECT_EQ(DirectoryOfPath("a/b/c.mxf"), "a/b/");
    EXPECT_EQ(OmekVIVEv::GetMetadataTagName(139), "TagAvidTapeName");
    EXPECT_EQ(OmekVIVEv::GetMetadataTagName(164), "TagDPXInputSerialNumber");
    EXPECT_EQ(OmekVIVEv::GetMetadataTagName(138), "");
}

TEST(VIVEvNames, GFCamAndOpAtom)
{
    // Case and the kind of slash do not matter, but the BIN folder needs three digits: BIN012
    // matches and BIN12 does not.
    EXPECT_TRUE(OmekVIVEv::IsGFCamFileName("d:\\bin\\BIN012\\video\\0003v007.mxf"));
    EXPECT_FALSE(OmekVIVEv::IsGFCamFileName("d:/bin/BIN12/video/0003v007.mxf"));
    std::string path = "D:/card/BIN001/VIDEO/0001V001.MXF";
    // On a GFCam path the index selects a letter in place of the V, 0 giving A and 1 giving B, and
    // the folder changes to AUDIO. The case of the original is kept. Other names get "A" and the
    // index plus one, as in clipA2 below.
    ASSERT_TRUE(OmekVIVEv::CreateOpAtomAudioFileName(path, 0));
    EXPECT_EQ(path, "D:/card/BIN001/AUDIO/0001A001.MXF");
    path = "d:/card/bin001/video/0001v001.mxf";
    ASSERT_TRUE(OmekVIVEv::CreateGFCamAudioFileName(path, 1));
    EXPECT_EQ(path, "d:/card/bin001/audio/0001b001.mxf");
    EXPECT_FALSE(OmekVIVEv::CreateGFCamAudioFileName(path, 4));
    path = "/x/clip.mxf";
    ASSERT_TRUE(OmekVIVEv::CreateOpAtomAudioFileName(path, 1));
    EXPECT_EQ(path, "/x/clipA2.mxf");
}

// The companion rules are tried in order; the first existing file wins.
TEST(VIVEvNames, CompanionRuleOrder)
{
    const std::string x = TempFolder("companion");
    struct Case {
        const char* video;
        int index;
        std::vector<const char*> existing;  // the first is the one found
    };
    // Each row with two files sets one rule against a later one. For clipV01abc and index 1, the
    // appended A2 beats the replaced V01 to A02, which beats the appended 01. For an eight-digit
    // hex ending, the same ending beats a different one, which beats the appended 00.
    const Case cases[] = {
        {"clipV01abc.mxf", 1, {"clipV01abcA2.mxf", "clipA02abc.mxf"}},
        {"clipV01abc.mxf", 1, {"clipA02abc.mxf", "clipV01abc01.mxf"}},
        {"clipV1deadbeef.mxf", 0, {"clipA1deadbeef.mxf", "clipA1deadbef0.mxf"}},
        {"clipV1deadbeef.mxf", 0, {"clipA1deadbef0.mxf", "clipV1deadbeef00.mxf"}},
        {"take.mxf", 2, {"take02.mxf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + " " + c.existing[0]);
        // Files from the previous row could match an earlier rule and win, so the folder is
        // emptied each time. The asterisk stays outside the quotes so the shell expands it.
        std::system(("rm -f '" + x + "'/*").c_str());
        for (const char* name : c.existing)
            Touch(x + "/" + name);
        std::string path = x + "/" + c.video;
        ASSERT_TRUE(OmekVIVEv::CreateAdditionalFileName(path, c.index));
        EXPECT_EQ(path, x + "/" + c.existing[0]);
    }
    std::system(("rm -f '" + x + "'/*").c_str());
    std::string path = x + "/clipV01abc.mxf";
    // With no candidate on disk the call fails and leaves the path untouched, so the caller still
    // has the video name.
    EXPECT_FALSE(OmekVIVEv::CreateAdditionalFileName(path, 0));
    EXPECT_EQ(path, x + "/clipV01abc.mxf");
}

TEST(VIVEvNames, TemplateForm)
{
    std::string name;
    EXPECT_FALSE(OmekVIVEv::CreateAdditionalFileName(name, "(a)(b)", false, {"%1%"}, "ab", false));
    QemLog::Capture capture;
    // The template asks for group 2 while the pattern has a single group, which is refused with a
    // message of its own.
    EXPECT_FALSE(OmekVIVEv::CreateAdditionalFileName(name, "(a)", false, {"%2%"}, "a", false));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::CreateAdditionalFileName - Too many expected args in "
                            "rDestTemplateList."));
    // An unclosed group is not a valid pattern. The call must report that by returning false and
    // not let an exception escape.
    EXPECT_FALSE(OmekVIVEv::CreateAdditionalFileName(name, "(", false, {"%1%"}, "a", false));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::CreateAdditionalFileName() - ") ||
                !capture.OmekTexts().empty());
}

TEST(VIVEvNames, LastClipAndIdentificationPatch)
{
    const std::string root = TempFolder("card");
    const std::string video = root + "/CONTENTS/VIDEO/000100.MXF";
    // A header with the three identification items at 1658.
    std::string header(4096 + 8192, '\0');
    // The items start with these two-byte tags and lie 36 bytes apart, at 1658, 1694 and 1730.
    const unsigned char items[][2] = {{0x3C, 0x01}, {0x3C, 0x02}, {0x3C, 0x04}};
    const int at[] = {0, 36, 72};
    for (int i = 0; i < 3; ++i) {
        header[1658 + at[i]] = char(items[i][0]);
        header[1658 + at[i] + 1] = char(items[i][1]);
    }
    Touch(video, header);
    Touch(root + "/CONTENTS/VIDEO/000101.MXF", std::string(4096, '\0'));  // no items: left alone
    Touch(root + "/CONTENTS/AUDIO/00010000.MXF", header);

    Clip clip(OmekVIVEv::TypeP2);
    // One audio channel means PatchP2MxfFiles has one audio file to handle besides the video,
    // 00010000.MXF with index 00.
    clip.Set(133, 25, 720, 576, 48000, 16, 1);
    clip.SetP2VideoPath(video, "000100");
    ASSERT_TRUE(clip.CreateP2LastClipFile());
    EXPECT_EQ(Read(root + "/LASTCLIP.TXT"), "000100\n1.0\n3\n");

    ASSERT_TRUE(clip.PatchP2MxfFiles());
    for (const std::string& file : {video, root + "/CONTENTS/AUDIO/00010000.MXF"}) {
        const std::string patched = Read(file);
        // The patch overwrites bytes in place, so the length must not change. Stopping here also
        // keeps substr from throwing on a short file.
        ASSERT_EQ(patched.size(), header.size());
        // Tag, two-byte length 0x0020 = 32, then big-endian 16-bit text: 4 + 32 bytes fill the
        // 36-byte spacing exactly. The explicit length is needed because of the zero bytes, and
        // the 2 is written as \x32 because a plain digit would be read into the escape before it.
        EXPECT_EQ(patched.substr(1658 + 36, 8), std::string("\x3C\x02\x00\x20\x00P\x00\x32", 8));
        EXPECT_EQ(patched.substr(1658 + 72, 10), std::string("\x3C\x04\x00\x08\x00\x32\x00.\x00\x37", 10));
    }
    QemLog::Capture capture;
    EXPECT_FALSE(clip.PatchP2MxfFileForAvidCompatible(root + "/CONTENTS/VIDEO/000101.MXF", true));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::PatchP2MxfFileForAvidCompatible - ERROR - Could not "
                            "find matched properties in MXF Header."));
    EXPECT_EQ(Read(root + "/CONTENTS/VIDEO/000101.MXF"), std::string(4096, '\0'));

    // AVC-Intra 200: the items at 2522 and the coding label rewritten.
    std::string avc(4096 + 8192, '\0');
    for (int i = 0; i < 3; ++i) {
        avc[2522 + at[i]] = char(items[i][0]);
        avc[2522 + at[i] + 1] = char(items[i][1]);
    }
    // Placed at 4396, beyond the first 4096 bytes. The patch changes two of the 15 bytes: index 7
    // from 0A to 0D and index 14 from 31 to 32.
    const std::string label("\x06\x0E\x2B\x34\x04\x01\x01\x0A\x04\x01\x02\x02\x01\x32\x31", 15);
    avc.replace(4096 + 300, 15, label);
    // Replaces the video that was patched above, so the checks below start from unpatched bytes.
    Touch(video, avc);
    clip.Set(168, 23.976, 1920, 1080, 48000, 16, 0);
    ASSERT_TRUE(clip.PatchP2MxfFileForAvidCompatible(video, true));
    const std::string patched = Read(video);
    EXPECT_EQ(patched.substr(2522 + 36, 6), std::string("\x3C\x02\x00\x20\x00P", 6));
    EXPECT_EQ(patched.substr(4096 + 300, 15),
              std::string("\x06\x0E\x2B\x34\x04\x01\x01\x0D\x04\x01\x02\x02\x01\x32\x32", 15));
    std::system(("rm -rf '" + root + "'").c_str());
}

// The last-clip file and the header patch go through the I/O layer: a
// refused write fails them, a refused read of the header fails the patch.
TEST(VIVEvNames, ARefusedTransferFailsTheLastClipFileAndThePatch)
{
    const std::string root = TempFolder("refused");
    const std::string video = root + "/CONTENTS/VIDEO/000100.MXF";
    std::string header(4096 + 8192, '\0');
    const int at[] = {0, 36, 72};
    const unsigned char items[][2] = {{0x3C, 0x01}, {0x3C, 0x02}, {0x3C, 0x04}};
    for (int i = 0; i < 3; ++i) {
        header[1658 + at[i]] = char(items[i][0]);
        header[1658 + at[i] + 1] = char(items[i][1]);
    }
    Touch(video, header);
    Clip clip(OmekVIVEv::TypeP2);
    clip.Set(133, 25, 720, 576, 48000, 16, 0);
    clip.SetP2VideoPath(video, "000100");
    Touch(root + "/LASTCLIP.TXT", "");
    QemLog::Capture capture;
    {
        // The file's text is 13 bytes long, so its write covers offset 2 and is refused. The
        // braces end the fault before the patch is tried.
        qemtest::TransferFault fault(root + "/LASTCLIP.TXT", 2, true);
        EXPECT_FALSE(clip.CreateP2LastClipFile());
        EXPECT_TRUE(capture.HasPart("pwrite() failed on " + root + "/LASTCLIP.TXT: Input/output error"));
        EXPECT_EQ(fault.Failed(), 1);
    }
    for (bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "write" : "read");
        // Offset 1698 lies inside the second item, which spans 1694 to 1729, so both the read of
        // the header and the write of the patched items touch it.
        qemtest::TransferFault fault(video, 1658 + 40, writes);
        EXPECT_FALSE(clip.PatchP2MxfFileForAvidCompatible(video, true));
        EXPECT_EQ(fault.Failed(), writes ? 2 : 1);  // a refused write is tried once more
    }
    // The comparison covers the whole file, so the item at 1658, ahead of the refused offset, must
    // be unchanged as well. The faults are gone by now and cannot disturb this read.
    EXPECT_EQ(Read(video), header);  // nothing was patched
}
