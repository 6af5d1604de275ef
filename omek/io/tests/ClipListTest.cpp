// The clip list reader: the list format, the linking rules and the side
// clips it attaches.

#include "testing/mediaio/ScriptedReaders.h"
#include "testing/mediaio/StubClip.h"

#include "omek/io/OmekClipList.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekHeap.h"
#include "omek/io/OmekUtilities.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A clip of a list: audio-only for ".wav" names, video for all others.
class ListClip : public StubClip<> {
public:
    explicit ListClip(const std::string& name) : StubClip("LIST")
    {
        const bool audio = name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0;
        mHasAudio = audio;
        mHasVideo = !audio;
        mClipCount = 10;
        mPixel = audio ? 0 : 3;
        mAudio.mFrequency = 48000;
    }
    bool AppendEffect(const char* name, const char* options) override
    {
        effects.push_back(std::string(name) + "|" + (options ? options : "(none)"));
        return std::strcmp(name, "bogus") != 0;
    }
    std::vector<std::string> effects;
};

struct Opened {
    std::string name;
    std::string options;
    int flags;
};
std::vector<Opened>& OpenedClips()
{
    static std::vector<Opened> opened;
    return opened;
}

OmekIo* Factory(const char* name, const char* options, int flags, OmekErrorList*)
{
    OpenedClips().push_back(Opened{name, options ? options : "(none)", flags});
    if (std::strstr(name, "missing"))
        return nullptr;
    return new ListClip(name);
}

// The side-file reader, attached through the clip heap.
class SideFile : public StubClip<> {
public:
    SideFile() : StubClip("AUXMXF") { mIsContainer = true; }
    bool CreateSequence(const char* name, int, int, int, int, const char* options) override
    {
        Omek::StringDupe(mpFileTemplate, name);
        Omek::StringDupe(mOptions, options);
        return mIsValid = true;
    }
    bool SetParent(OmekIo* parent) override
    {
        mpParent = parent;
        return true;
    }
    OmekIo* mpParent = nullptr;
};

class ClipListTest : public ::testing::Test {
protected:
    ClipListTest() { OpenedClips().clear(); }
    ~ClipListTest() override
    {
        delete head;
        GlobalOmekIoSettings().imxBottomFirstDisplay = false;
    }

    bool Read(const std::string& text, int flags = 0)
    {
        return omek_cliplist_open(&head, nullptr, text.c_str(), "/base/", Factory, flags, nullptr);
    }
    bool ReadFile(const std::string& content)
    {
        const std::string path = dir.File("list.zolt");
        qemtest::WriteFile(path, content);
        return omek_cliplist_open(&head, path.c_str(), nullptr, "/base/", Factory, 0, nullptr);
    }

    OmekIo* head = nullptr;
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(ClipListTest, HeaderLineIsCheckedWithoutCaseAfterAByteOrderMark)
{
    EXPECT_TRUE(ReadFile("\xEF\xBB\xBF## OMEK META CLIP ## written by hand\r\nclip.mxf\r\n"));
    ASSERT_EQ(OpenedClips().size(), 1u);
    EXPECT_EQ(OpenedClips()[0].name, "clip.mxf");
    EXPECT_EQ(OpenedClips()[0].options, "(none)");
    EXPECT_EQ(OpenedClips()[0].flags & OpenAsListMember, OpenAsListMember);

    EXPECT_FALSE(ReadFile("\n## Omek Meta Clip ##\nclip.mxf\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - not an omek meta clip"));
    EXPECT_FALSE(Read("## Omek Meta Clip ##\n# nothing else\n"));
    EXPECT_FALSE(ReadFile(""));
    EXPECT_FALSE(omek_cliplist_open(&head, dir.File("missing.zolt").c_str(), nullptr, "", Factory, 0, nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - fopen() failed"));
    EXPECT_FALSE(omek_cliplist_open(nullptr, nullptr, "## Omek Meta Clip ##\na.mxf", "", Factory, 0, nullptr));
}

TEST_F(ClipListTest, NamesAndOptionsAreSplitAndDecoded)
{
    EXPECT_TRUE(Read("## Omek Meta Clip ##\n"
                     "\"my clip.mxf\", start=10,count=5\n"
                     "a\\054b.mxf\tcount=1\n"
                     "./rel.mxf,metadata_only=1,count=2\n"
                     "imx.mxf,type=XDCAMIMXMXFTK_50,topfield=1\n"));
    ASSERT_EQ(OpenedClips().size(), 4u);
    EXPECT_EQ(OpenedClips()[0].name, "my clip.mxf");
    EXPECT_EQ(OpenedClips()[0].options, "start=10,count=5");
    EXPECT_EQ(OpenedClips()[1].name, "a,b.mxf");
    EXPECT_EQ(OpenedClips()[1].options, "count=1");
    EXPECT_EQ(OpenedClips()[2].name, "/base/rel.mxf");
    EXPECT_EQ(OpenedClips()[2].options, "count=2");
    EXPECT_EQ(OpenedClips()[3].options, "type=XDCAMIMXMXFTK_50,topfield=0");

    OpenedClips().clear();
    GlobalOmekIoSettings().imxBottomFirstDisplay = true;
    EXPECT_TRUE(Read("## Omek Meta Clip ##\nimx.mxf,type=xdcamimxmxftk,topfield=1\n"));
    EXPECT_EQ(OpenedClips()[0].options, "type=xdcamimxmxftk,topfield=1");

    EXPECT_FALSE(Read("## Omek Meta Clip ##\n\"unterminated.mxf,count=1\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - !p"));
}

TEST_F(ClipListTest, SecondaryClipsAndEffectsGoWhereTheListSays)
{
    EXPECT_TRUE(Read("## Omek Meta Clip ##\n"
                     "video.mxf\n"
                     "**fade length=5\n"
                     "++overlay.mxf\n"
                     "audio.wav\n"
                     "**volume gain=2\n"
                     "**ImageResize width=10\n"));
    ASSERT_NE(head, nullptr);
    auto* video = dynamic_cast<ListClip*>(head);
    ASSERT_NE(video, nullptr);
    EXPECT_NE(head->mSecondary, nullptr);
    ASSERT_NE(head->mpAudioStub, nullptr);
    EXPECT_EQ(video->effects, std::vector<std::string>{"fade|length=5"});
    EXPECT_EQ(dynamic_cast<ListClip*>(head->mpAudioStub)->effects, std::vector<std::string>{"volume|gain=2"});

    EXPECT_FALSE(Read("## Omek Meta Clip ##\n**bogus\n"));
    EXPECT_FALSE(Read("## Omek Meta Clip ##\nmore.mxf\n**bogus x\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - unknown or invalid effect | operator"));
}

TEST_F(ClipListTest, EffectNeedsAClipBeforeIt)
{
    EXPECT_FALSE(Read("## Omek Meta Clip ##\n**volume x\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - !*ppHead"));
    // The effects that only the engine applies are skipped.
    delete head;
    head = nullptr;
    EXPECT_TRUE(Read("## Omek Meta Clip ##\nv.mxf\n**imagepanzoom\n**EEChannels 1\n"));
    EXPECT_TRUE(dynamic_cast<ListClip*>(head)->effects.empty());
}

TEST_F(ClipListTest, AudioClipsComeAfterTheVideo)
{
    EXPECT_FALSE(Read("## Omek Meta Clip ##\nfirst.wav\nsecond.wav\nvideo.mxf\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_open_single_clip - video clip must precede any audio clip(s)!"));
    ASSERT_NE(head, nullptr);
    // The audio clips read before stay linked.
    EXPECT_NE(head->NextPrimaryClip(head), nullptr);
    EXPECT_EQ(OpenedClips().size(), 3u);
}

TEST_F(ClipListTest, FailedClipStopsTheListAndKeepsTheChain)
{
    EXPECT_FALSE(Read("## Omek Meta Clip ##\nok.mxf\nmissing.mxf,count=3\nlater.mxf\n"));
    EXPECT_EQ(OpenedClips().size(), 2u);
    EXPECT_TRUE(log.Has("offending clip: \"missing.mxf\",count=3\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_open_single_clip - pFactory() failed"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - oemk_open_single_clip() failed"));
    EXPECT_NE(head, nullptr);
}

TEST_F(ClipListTest, OverlongLinesAreRefused)
{
    const std::string name(4096, 'a');
    EXPECT_FALSE(ReadFile("## Omek Meta Clip ##\n" + name + "\n"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_cliplist_open - line too long"));
    EXPECT_TRUE(OpenedClips().empty());
    EXPECT_TRUE(ReadFile("## Omek Meta Clip ##\n" + name.substr(1) + "\n"));
    // The whole line counts, also behind a carriage return.
    OpenedClips().clear();
    EXPECT_FALSE(ReadFile("## Omek Meta Clip ##\n" + name.substr(1) + "\rb\n"));
    EXPECT_TRUE(OpenedClips().empty());
}

TEST_F(ClipListTest, VideoClipGetsItsSideFileThroughTheClipHeap)
{
    scripted::ScopedFormat aux("auxmxf", scripted::Create<SideFile>);
    const std::string side = dir.File("side.auxmxf");
    int kind = 0;
    int pixel = -1;
    const std::string options = "auxname=" + side + ",count=4";
    ASSERT_TRUE(omek_open_single_clip(&head, &kind, &pixel, "v.mxf", options.c_str(), Factory, 0, nullptr, false));
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(pixel, 3);
    auto* sideFile = dynamic_cast<SideFile*>(head->mpAuxMxf);
    ASSERT_NE(sideFile, nullptr);
    EXPECT_EQ(sideFile->mpParent, head);
    EXPECT_STREQ(sideFile->mOptions, ("type=auxmxf,force_type=1," + options).c_str());

    // A clip that already has one, or has audio, gets none.
    EXPECT_FALSE(SetAuxMxf(head, options.c_str()));
    ListClip audio("a.wav");
    EXPECT_FALSE(SetAuxMxf(&audio, options.c_str()));

    // A second clip shares the side file; deleting the clips gives it back.
    OmekIo* other = nullptr;
    ASSERT_TRUE(omek_open_single_clip(&other, &kind, &pixel, "w.mxf", options.c_str(), Factory, 0, nullptr, false));
    EXPECT_EQ(other->mpAuxMxf, sideFile);
    EXPECT_EQ(sideFile->mLink, 2);
    delete other;
    EXPECT_EQ(sideFile->mLink, 1);
    delete head;
    head = nullptr;
    OmekIo* found = nullptr;
    EXPECT_FALSE(OmekAuxHeap().Attach(found, side.c_str(), nullptr, true, false, 0));
}
