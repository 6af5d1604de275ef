#include "avidwebclient/AvidWebClient.h"
#include "omek/avid/OmekMxfAmtCapabilityHelper.h"
#include "omek/avid/OmekMxfAmtHelper.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/interplay/InterplayPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

const std::string kMob = "060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef";

awc::AmtDrive DriveFor(int port, const char* group)
{
    awc::AmtDrive d;
    d.mGroupInterplay = group;
    d.mPathIsis = "/isis";
    d.mPathAafProjects = "/aaf";
    d.mIpWebService = "127.0.0.1";
    d.mPortWebService = static_cast<std::uint16_t>(port);
    d.mUser = "editor";
    d.mPass = "pw";
    return d;
}

TEST(OmekAvidCapability, Lines)
{
    struct Case {
        int index;
        bool ok;
        const char* text;
    } cases[] = {
        {0, true,
         "cap pixel=96,x=1920,y=1080,fps=-1.0,fields=1,audio8=0x0,audio16=0x8a,audio20=0x0,audio24=0x8a,audio32=0x0\n"},
        {12, true,
         "cap pixel=104,x=1920,y=1080,fps=25.0,fields=2,audio8=0x0,audio16=0x8a,audio20=0x0,audio24=0x8a,audio32=0x0\n"},
        {13, true,
         "cap pixel=129,x=720,y=576,fps=25.0,fields=2,audio8=0x0,audio16=0x2,audio20=0x0,audio24=0x0,audio32=0x0\n"},
        {42, true,
         "cap pixel=143,x=1280,y=720,fps=59.94,fields=1,audio8=0x0,audio16=0x8a,audio20=0x0,audio24=0x8a,"
         "audio32=0x0\n"},
        {48, true,
         "cap pixel=136,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0x8a,audio20=0x0,audio24=0x0,audio32=0x0\n"},
        {70, true, "cap pixel=124,x=720,y=486,fps=29.97,audio8=0x0,audio16=0x8a,audio20=0x0,audio24=0x8a,audio32=0x0\n"},
        {71, true,
         "ext_meta tags=[TagAvidTapeName,TagAvidSoundRollName,TagAvidFilmManufacturer,TagAvidFilmModel,"
         "TagAvidFilmName],default_tape_name=TagAvidTapeName\n"},
        {72, true, nullptr},
        {510, true, nullptr},
        {511, false, nullptr},
        {-1, false, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = "unset";
        EXPECT_EQ(OmekMxfAmtCapabilityHelper::GetCapability(c.index, &text), c.ok) << c.index;
        if (c.text)
            EXPECT_STREQ(text, c.text) << c.index;
        else
            EXPECT_EQ(text, nullptr) << c.index;
    }

    const int* bits = nullptr;
    int count = 0;
    EXPECT_TRUE(OmekMxfAmtCapabilityHelper::SupportedAudioBits(&bits, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(bits[0], 16);
    EXPECT_EQ(bits[1], 24);

    bool flags[7] = {false, false, false, false, false, false, false};
    OmekMxfAmtCapabilityHelper::InitAvailability(&flags[0], &flags[1], &flags[2], &flags[3], &flags[4], &flags[5],
                                                 &flags[6]);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(flags[i]) << i;
}

TEST(OmekAvidCapability, PixelTypesFromSeveralThreads)
{
    const int* first = nullptr;
    int count = 0;
    std::thread other([] {
        const int* list = nullptr;
        int n = 0;
        OmekMxfAmtCapabilityHelper::SupportedPixelTypes(&list, &n);
    });
    ASSERT_TRUE(OmekMxfAmtCapabilityHelper::SupportedPixelTypes(&first, &count));
    other.join();
    ASSERT_EQ(count, 26);
    EXPECT_EQ(first[0], 96);
    EXPECT_EQ(first[1], 97);
    EXPECT_EQ(first[24], 143);
    EXPECT_EQ(first[25], 142);
    const int* second = nullptr;
    OmekMxfAmtCapabilityHelper::SupportedPixelTypes(&second, &count);
    EXPECT_EQ(first, second);
}

TEST(OmekAvidPaths, FileNameOfPath)
{
    EXPECT_EQ(FileNameOfPath("a/b\\c.mxf"), "c.mxf");
    EXPECT_EQ(FileNameOfPath("c.mxf"), "c.mxf");
    EXPECT_EQ(FileNameOfPath("a/"), "");
}

class OmekAvidInterplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer.AddChild("interplay://WG2/Projects/Show/",
                      {"interplay://WG2/Projects/Show/" + kMob,
                       {{"Display Name", "Clip"}, {"MOB ID", kMob}, {"Type", "masterclip"}}});
        // The Show folder also holds a folder named like the clip.
        peer.AddChild("interplay://WG2/Clip/Show/",
                      {"interplay://WG2/Clip/Show/" + kMob,
                       {{"Display Name", "Clip"}, {"MOB ID", kMob}, {"Type", "masterclip"}}});
    }
    void TearDown() override
    {
        EXPECT_TRUE(qemtest::WaitUntil([] { return awc::AvidWebClient::ActiveWorkers() == 0; }));
    }
    interplaytest::InterplayPeer peer;
};

TEST_F(OmekAvidInterplay, DetermineInterplayDatabasePath)
{
    const awc::AmtDrive drive = DriveFor(peer.Port(), "WG2");
    QemLog::Capture capture;
    bool master = false;
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay://WG/Projects/Show/Clip.mxf", true,
                                                               &master),
              "interplay://WG2/Projects/Show/" + kMob);
    EXPECT_TRUE(master);
    EXPECT_TRUE(capture.HasPart("until now only masterclips are supported"));

    // Backslashes, and a folder that shares the clip's name: only the last
    // component is replaced.
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay:\\\\WG\\Clip\\Show\\Clip", true,
                                                               nullptr),
              "interplay://WG2/Clip/Show/" + kMob);

    // A MOB ID needs no call; without resolve none is made either.
    const std::size_t before = peer.Requests().size();
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay://WG/P/" + kMob, true, &master),
              "interplay://WG2/P/" + kMob);
    EXPECT_FALSE(master);
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay://WG/P/Clip.mxf", false, nullptr),
              "interplay://WG2/P/Clip.mxf");
    EXPECT_EQ(peer.Requests().size(), before);

    // Nothing below the workgroup, or no path at all.
    capture.Clear();
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay://WG/", true, nullptr), "");
    EXPECT_TRUE(capture.HasPart("interplay root folder is not a valid source. Break."));
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay://WG", true, nullptr), "");

    // An unknown clip: the lookup fails, the URI stays unresolved.
    capture.Clear();
    EXPECT_EQ(OmekMxfAmtHelper::DetermineInterplayDatabasePath(drive, "interplay://WG/Projects/Show/Other.mxf", true,
                                                               &master),
              "interplay://WG2/Projects/Show/Other.mxf");
    EXPECT_FALSE(master);
    EXPECT_TRUE(capture.HasPart("!awc.GetAttributes() failed!"));
}

TEST_F(OmekAvidInterplay, CheckPathThroughTheService)
{
    const awc::AmtDrive drive = DriveFor(peer.Port(), "WG2");
    bool exists = false, writable = false, created = false;
    EXPECT_TRUE(drive.CheckPath(&exists, &writable, &created, "interplay://WG2/Projects/Show/Clip", false, false,
                                true));
    EXPECT_TRUE(exists);
    EXPECT_FALSE(writable);
    EXPECT_TRUE(drive.CheckPath(&exists, &writable, &created, "interplay://WG2/Projects/Show/New.mxf", false, false,
                                true));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(writable);
    auto requests = peer.Requests();
    EXPECT_FALSE(requests.back().includeFolders);
    EXPECT_TRUE(requests.back().includeFiles);
    EXPECT_TRUE(drive.CheckPath(&exists, &writable, &created, "interplay://WG2/Projects/Show/", true, true, false));
    EXPECT_TRUE(exists);
    EXPECT_TRUE(writable);

    // A folder that cannot be listed is made; when that fails too, the
    // check fails.
    peer.ScriptErrors({{"1", "no such folder", ""}});
    EXPECT_TRUE(drive.CheckPath(&exists, &writable, &created, "interplay://WG2/Projects/Fresh/", true, true, false));
    EXPECT_FALSE(exists);
    EXPECT_TRUE(created);
    EXPECT_TRUE(writable);
    EXPECT_EQ(peer.CreatedFolders(), std::vector<std::string>{"interplay://WG2/Projects/Fresh/"});

    peer.ScriptErrors({{"1", "no such folder", ""}});
    peer.ScriptErrors({{"2", "denied", ""}});
    QemLog::Capture capture;
    EXPECT_FALSE(drive.CheckPath(&exists, &writable, &created, "interplay://WG2/Projects/Other/", true, true, false));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(writable);
    EXPECT_FALSE(created);
    EXPECT_TRUE(capture.HasPart("awc::AmtDrive::CheckPath - AvidWebClient::GetChildren() failed"));
    EXPECT_TRUE(capture.HasPart("awc::AmtDrive::CheckPath - AvidWebClient::MakeFolder() failed"));
}

}  // namespace
