// The format module "modify" over a P2-like AVC-Intra 100 file opened as a
// clip: the frames handed to it replace only those its list selects, in
// place; everything else is accepted and dropped, and clips it cannot
// rewrite are refused when it is created.
#include "ModifyFixture.h"

#include "libqemfilemodification/OmekModify.h"
#include "omek/container/OmekMetaClip.h"
#include "omek/container/OmekMute.h"
#include "omek/image/OmekBlack.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekSound.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/OmekOption.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ScriptedReaders.h"

#include <gtest/gtest.h>

using namespace modifytest;

namespace {

// Fixture that gives a test its own temporary folder holding a P2-like clip at mPath and, in
// memory only, a second clip of the same layout whose frames serve as replacements. SetUp encodes
// both with ffmpeg, and its assertions stop a test early when ffmpeg or the layout is not as the
// offsets need.
class ModifyClip : public ::testing::Test {
protected:
    ModifyClip()
    {
        // The modify module opens another clip to rewrite it, so the freemxf format has to be
        // registered as well; the destructor takes both out again in reverse order.
        OmekFormatRegistry::Register(OmekFreeMxfFormat());
        OmekFormatRegistry::Register(OmekModifyFormat());
    }
    ~ModifyClip() override
    {
        OmekFormatRegistry::Unregister(OmekModifyFormat());
        OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
    }

    void SetUp() override
    {
        // AvcIntraAtom reads its result into memory and deletes make.mxf before it returns, so the
        // second call below can use the same folder. The file under test gets the clip-wrapping
        // labels; the donor does without them, because just its frame bytes are used.
        mOriginal = AvcIntraAtom(mDir.Path(), "testsrc=size=1920x1080:rate=25", true);
        ASSERT_TRUE(EssenceValue(mOriginal, &mStart, &mLength));
        // One essence element must hold the 20 frames back to back: 20 * 568832 = 11376640 bytes.
        // This is what allows frame e to be addressed as mStart + e * kAvcFrameBytes in the tests;
        // with frames wrapped singly the length would be that of one frame.
        ASSERT_EQ(mLength, static_cast<std::size_t>(kAvcFrames) * kAvcFrameBytes);
        mPath = MakeFolder(mDir.Path(), "CONTENTS/VIDEO") + "/0001AB.MXF";
        ASSERT_TRUE(WriteBytes(mPath, mOriginal));
        mOther = AvcIntraAtom(mDir.Path(), "smptebars=size=1920x1080:rate=25", false);
        std::size_t length = 0;
        ASSERT_TRUE(EssenceValue(mOther, &mOtherStart, &length));
        // Equal lengths mean a donor frame fits exactly over a frame of the original, so a
        // replacement never shifts the bytes behind it.
        ASSERT_EQ(length, mLength);
    }

    // A modify clip over path; the list elements are escaped into the
    // option as the list form asks.
    std::unique_ptr<OmekIo> Create(const std::string& path, const std::vector<std::string>* list,
                                   const std::string& extra = std::string())
    {
        // The option type appears twice on purpose: the first names the modify module, the one
        // after name= the format of the clip to be rewritten. A null list leaves modify_list out,
        // which is a different input from an entry that selects nothing.
        std::string options = "type=modify,name=edit,type=freemxf,count=-1" + extra;
        if (list) {
            std::string value;
            if (!OmekCreateOptionValueTri(value, *list))
                return nullptr;
            options += ",modify_list=" + value;
        }
        std::unique_ptr<OmekIo> clip(OmekIo::New("modify"));
        if (!clip)
            return nullptr;
        // PutFrame refuses frames while this flag is false, since it takes encoded frames and not
        // pictures. A failed CreateSequence yields null like the other failures here, so one check
        // by the caller covers them.
        clip->mVideo.mBypassCodec = true;
        if (!clip->CreateSequence(path.c_str(), options.c_str()))
            return nullptr;
        return clip;
    }

    // Points at kAvcFrameBytes readable bytes of donor frame e, valid as long as mOther is not
    // changed. The index must lie in 0 to kAvcFrames - 1; frame 19, the last, starts 10807808
    // bytes into the essence value.
    const std::uint8_t* OtherFrame(int e) const { return &mOther[mOtherStart + static_cast<std::size_t>(e) * kAvcFrameBytes]; }

    qemtest::TempDir mDir;
    std::vector<std::uint8_t> mOriginal, mOther;
    // Byte offsets into mOriginal and mOther where the essence value begins, and the length both
    // share. The two starts are kept apart because the headers in front need not be equally long.
    std::size_t mStart = 0, mLength = 0, mOtherStart = 0;
    std::string mPath;
};

} // namespace

// Every frame of the clip is handed over; the list decides which land in
// the file. The first entry covering an edit unit decides, also when it
// does not select the picture.
TEST_F(ModifyClip, OnlyTheFramesTheListSelectsAreWritten)
{
    // An entry covers the edit units from start up to, but not including, start + count; essence
    // is 1 for picture, 2 for sound and 3 for both. In the third case the entry for 12 and 13
    // selects sound and comes first, so these two pictures are dropped although the later entry
    // covers 10 to 14, leaving 10, 11 and 14.
    const struct {
        const char* what;
        bool withList;
        std::vector<std::string> list;
        std::vector<int> written;
    } cases[] = {
        {"no list", false, {}, {}},
        {"frames 10 to 14", true, {"start=10,count=5,essence=1"}, {10, 11, 12, 13, 14}},
        {"first entry decides", true, {"start=12,count=2,essence=2", "start=10,count=5,essence=1"}, {10, 11, 14}},
        {"sound only", true, {"start=0,count=20,essence=2"}, {}},
    };
    for (const auto& c : cases) {
        // The previous case has rewritten the file in place, so it is put back first; otherwise
        // its replaced frames would show up as differences in this one.
        ASSERT_TRUE(WriteBytes(mPath, mOriginal));
        std::unique_ptr<OmekIo> clip = Create(mPath, c.withList ? &c.list : nullptr);
        ASSERT_TRUE(clip) << c.what;
        auto* modify = dynamic_cast<OmekModify*>(clip.get());
        ASSERT_TRUE(modify);
        EXPECT_EQ(modify->GetModifyList().size(), c.list.size()) << c.what;
        // The frame stands behind 100 bytes of something else: the offset
        // says where it begins.
        std::vector<char> buffer(100 + kAvcFrameBytes + 50, 'x');
        for (int e = 0; e < kAvcFrames; ++e) {
            // PutFrame gets no frame number: the clip counts the calls, so call e stands for edit
            // unit e. Frames outside the list must therefore be handed over too, and return true,
            // or the later ones would land at the wrong place. The 50 bytes behind the frame show
            // that its size is taken from the last argument and not from the end of the buffer.
            std::copy(OtherFrame(e), OtherFrame(e) + kAvcFrameBytes, buffer.begin() + 100);
            EXPECT_TRUE(clip->PutFrame(buffer.data(), static_cast<int>(buffer.size()), 100, kAvcFrameBytes))
                << c.what << " frame " << e;
        }
        // The clip is destroyed before the file is read back, so the comparison sees the file as
        // the finished modification leaves it.
        clip.reset();

        // Starting from the whole original makes the comparison cover headers, index and footer as
        // well, so a stray write outside the selected frames fails the test.
        std::vector<std::uint8_t> expected = mOriginal;
        for (int e : c.written)
            std::copy(OtherFrame(e), OtherFrame(e) + kAvcFrameBytes,
                      expected.begin() + mStart + static_cast<std::size_t>(e) * kAvcFrameBytes);
        EXPECT_TRUE(FileBytes(mPath) == expected) << c.what;
    }
    // ffprobe reads the last file as it read the first.
    EXPECT_EQ(FfmpegPackets(mPath).size(), static_cast<std::size_t>(kAvcFrames));
}

TEST_F(ModifyClip, BadFramesAndSoundAreRefusedWithoutWriting)
{
    // The list selects picture and sound of the whole clip, so the refusals below come from the
    // checks on the input and not from the list. For unselected edit units the input would be
    // dropped with a true result.
    const std::vector<std::string> list = {"start=0,count=20,essence=3"};
    std::unique_ptr<OmekIo> clip = Create(mPath, &list);
    ASSERT_TRUE(clip);
    std::vector<char> buffer(kAvcFrameBytes, 0);
    QemLog::Capture log;
    // Offset 1 plus 568832 bytes ends at 568833, one byte behind the buffer. The next call stays
    // inside the buffer but is one byte short of a frame, which would leave the tail of the old
    // frame in the file.
    EXPECT_FALSE(clip->PutFrame(buffer.data(), kAvcFrameBytes, 1, kAvcFrameBytes));  // runs past the buffer
    EXPECT_FALSE(clip->PutFrame(buffer.data(), kAvcFrameBytes, 0, kAvcFrameBytes - 1));  // not a frame
    clip->mVideo.mBypassCodec = false;
    EXPECT_FALSE(clip->PutFrame(buffer.data(), kAvcFrameBytes, 0, kAvcFrameBytes));
    EXPECT_TRUE(log.HasPart("OmekModify::PutFrame - !mVideo.mBypassCodec"));

    // 33 planar channels: more than the module's sound files.
    std::vector<char> sound(33 * 1920 * 3, 0);
    // The buffer matches these properties, 33 * 1920 samples * 3 bytes = 190080, so the channel
    // count is what gets refused. That check answers even though this clip is a picture file
    // without sound.
    OmekSoundProps props;
    props.mFrequency = 48000;
    props.mChannels = 33;
    props.mBits = 24;
    props.mContainerBits = 24;
    props.mSamples = 1920;
    props.mPlanar = true;
    OmekSoundBuffer in(sound.data(), static_cast<int>(sound.size()), OmekSoundProps(), props);
    in.SetUsedDataSize(static_cast<int>(sound.size()));
    EXPECT_FALSE(clip->PutAudioEditUnit(in, props, 0, 0));
    EXPECT_TRUE(log.HasPart("OmekModify::PutAudioEditUnit - channels > 32"));
    clip.reset();
    EXPECT_TRUE(FileBytes(mPath) == mOriginal);
}

// Two reasons to drop are covered: seven of the eight edit units lie outside the list, and number
// 5 is listed for the picture only. The calls still succeed, so a caller can feed sound without
// knowing the list.
TEST_F(ModifyClip, SoundOutsideTheListIsDropped)
{
    const std::vector<std::string> list = {"start=5,count=1,essence=1"};
    std::unique_ptr<OmekIo> clip = Create(mPath, &list);
    ASSERT_TRUE(clip);
    std::vector<char> sound(1920 * 3, 0);
    OmekSoundProps props;
    props.mFrequency = 48000;
    props.mChannels = 1;
    props.mBits = 24;
    props.mSamples = 1920;
    OmekSoundBuffer in(sound.data(), static_cast<int>(sound.size()), OmekSoundProps(), props);
    for (int e = 0; e < 8; ++e)
        EXPECT_TRUE(clip->PutAudioEditUnit(in, props, 0, 0)) << e;
    clip.reset();
    EXPECT_TRUE(FileBytes(mPath) == mOriginal);
}

TEST_F(ModifyClip, ClipsItCannotRewriteAreRefused)
{
    const std::string dvcpro = MakeFolder(mDir.Path(), "DV/CONTENTS/VIDEO") + "/0002AB.MXF";
    // The qualifier is needed inside a test body, where a plain Run would find the member of
    // testing::Test first. Run reports no exit status, so the check for an empty file below is
    // what notices a failed ffmpeg.
    modifytest::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -frames:v 3 -c:v dvvideo "
                    "-pix_fmt yuv422p -f mxf_opatom '" +
                    dvcpro + "' 2>&1");
    ASSERT_FALSE(FileBytes(dvcpro).empty());
    // The options are spelled out because Create puts in a name and a well-formed list, which are
    // the very things left out here. The last entry lacks count as well as essence, and the
    // message about count is the one expected.
    const struct {
        const char* what;
        std::string path;
        std::string options;
        const char* message;
    } cases[] = {
        {"DVCPRO HD", dvcpro, "type=modify,name=edit,type=freemxf,count=-1",
         "OmekModify::CreateHeader - unsupported pixel type"},
        {"no name", mPath, "type=modify,type=freemxf,count=-1", "OmekModify::CreateHeader - OmekOption( name ) failed"},
        {"empty name", mPath, "type=modify,name=,type=freemxf,count=-1", "OmekModify::CreateHeader - output.empty()"},
        {"no file", mDir.File("none.mxf"), "type=modify,name=edit,type=freemxf,count=-1",
         "OmekModify::CreateHeader - !mClip.get() || !mClip->IsValid()"},
        {"entry without essence", mPath, "type=modify,name=edit,type=freemxf,count=-1,modify_list=[start=1]",
         "OmekModify::CreateHeader - !OmekOption(count)"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps a message logged by an earlier case from satisfying
        // this one.
        QemLog::Capture log;
        std::unique_ptr<OmekIo> clip(OmekIo::New("modify"));
        ASSERT_TRUE(clip);
        EXPECT_FALSE(clip->CreateSequence(c.path.c_str(), c.options.c_str())) << c.what;
        EXPECT_TRUE(log.HasPart(c.message)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Sound through a meta clip: its member clip is the picture file, and the
// sound files hang on that member as its audio chain (each further channel
// a secondary clip). The clip-list reader does not exist yet, so the test
// makes the meta clip itself, as that reader will.

namespace {

// What the next TestMetaClip is to open. The format registry creates that clip through a plain
// function, so a test cannot pass it arguments and fills this global before CreateSequence
// instead.
struct MetaScript {
    std::string picture;
    std::vector<std::string> sounds;  // one per channel
    bool segments = false;            // the sounds follow each other instead
    // 38400 samples are 20 edit units of 1920 samples, 48000 Hz at 25 edit units per second.
    double segmentSamples = 38400;    // the length of each segment then
};
MetaScript gMetaScript;

// Stands in for a clip-list reader: only OpenSequenceEx does any work, and it ignores the path and
// options it is given in favour of gMetaScript. The header methods return false because there is
// no header to read or write.
class TestMetaClip : public OmekMetaClip {
public:
    const char* GetTypeKey() override { return "METACLIP"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
    bool OpenSequenceEx(const char*, double, double, const char*, bool) override
    {
        mpClip = OmekIo::AutoOpen(gMetaScript.picture.c_str(), "type=freemxf,count=-1", OpenAssumeComplete, nullptr);
        if (!mpClip || !mpClip->Append(nullptr, false))
            return false;
        OmekIo* first = nullptr;
        for (const std::string& sound : gMetaScript.sounds) {
            OmekIo* clip = OmekIo::AutoOpen(sound.c_str(), "type=freemxf,audio=1,count=-1,frequency=48000",
                                          OpenAssumeComplete, nullptr);
            if (!clip)
                return false;
            // A clip list gives each segment its length in samples.
            if (gMetaScript.segments)
                clip->mClipCount = gMetaScript.segmentSamples;
            // The first sound starts the audio chain. The flag for the later ones decides the
            // shape: true hangs the file beside the first as a further channel, false places it
            // behind the first in time.
            if (!first) {
                first = clip;
                if (!mpClip->AppendAudio(clip, false))
                    return false;
            } else if (!mpClip->AppendAudio(clip, !gMetaScript.segments)) {
                return false;
            }
        }
        CopyVideoProperties(mpClip);
        if (first) {
            mAudio = first->mAudio;
            // Segments follow each other, so the channel count is that of the first file. Parallel
            // files are added up along mSecondary instead: two mono files give 0 + 1 + 1 = 2.
            mAudio.mChannels = gMetaScript.segments ? first->GetAudioChannels() : 0;
            for (OmekIo* c = first; c && !gMetaScript.segments; c = c->mSecondary)
                mAudio.mChannels += c->GetAudioChannels();
        }
        mIsValid = true;
        return true;
    }
};

OmekIo* CreateTestMetaClip(const OmekCreateContext&)
{
    return new TestMetaClip();
}

// A P2 sound file: one mono track, clip wrapped, AES3 descriptor (ffmpeg's
// OP-Atom sound with those labels).
std::string P2Sound(const std::string& folder, const std::string& name, int channels = 1)
{
    const std::string make = folder + "/make_" + name;
    // 38400 samples last 0.8 s, the same 20 edit units as the 20 pictures at 25 frames/s. At 24
    // bits one edit unit of a mono file takes 1920 * 3 = 5760 bytes, the step used for the
    // expected offsets.
    modifytest::Run("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -frames:a 38400 -c:a pcm_s24le -ac " +
                    std::to_string(channels) + " -mxf_audio_edit_rate 25 -f mxf_opatom '" + make + "' 2>&1");
    std::vector<std::uint8_t> d = FileBytes(make);
    std::remove(make.c_str());
    // Both patches swap a label for one of equal length that differs in its last byte, so file
    // size and stored offsets stay valid.
    Patch(d, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x48},
          {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x47});
    Patch(d, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01}, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x02});
    const std::string path = folder + "/" + name;
    WriteBytes(path, d);
    return path;
}

// Adds the scripted meta clip and its sound files to the picture fixture. A test calls
// SetUpSounds, or fills gMetaScript itself, before CreateMeta, because the members are opened
// while the modify clip is created.
class ModifyMetaClip : public ModifyClip {
protected:
    ModifyMetaClip() : mMeta("MetaClip", &CreateTestMetaClip, "METACLIP") {}

    void SetUpSounds(int files, bool segments = false)
    {
        const std::string folder = MakeFolder(mDir.Path(), "CONTENTS/AUDIO");
        gMetaScript.picture = mPath;
        gMetaScript.segments = segments;
        // The script is global and outlives a test, so names from an earlier test's folder have to
        // go first. mSoundBefore is then filled in the same order, which lets one index serve both
        // lists.
        gMetaScript.sounds.clear();
        for (int i = 0; i < files; ++i)
            gMetaScript.sounds.push_back(P2Sound(folder, "0001AB0" + std::to_string(i) + ".MXF"));
        for (const std::string& s : gMetaScript.sounds)
            mSoundBefore.push_back(FileBytes(s));
    }

    std::unique_ptr<OmekIo> CreateMeta(const std::string& list)
    {
        std::string value;
        OmekCreateOptionValueTri(value, std::vector<std::string>{list});
        std::unique_ptr<OmekIo> clip(OmekIo::New("modify"));
        clip->mVideo.mBypassCodec = true;
        const std::string options = "type=modify,name=edit,type=metaclip,modify_list=" + value;
        // The path is needed by CreateSequence, but the scripted meta clip takes its members from
        // gMetaScript.
        if (!clip->CreateSequence(mPath.c_str(), options.c_str()))
            return nullptr;
        return clip;
    }

    scripted::ScopedFormat mMeta;
    std::vector<std::vector<std::uint8_t>> mSoundBefore;
};

// One edit unit of 24-bit sound packed in 3 bytes per sample, thus 5760 bytes per channel. Planar
// means the channels stand one after the other, not sample by sample in turn.
OmekSoundProps SoundProps(int channels, bool planar)
{
    OmekSoundProps p;
    p.mFrequency = 48000;
    p.mChannels = channels;
    p.mBits = 24;
    p.mContainerBits = 24;
    p.mSamples = 1920;
    p.mPlanar = planar;
    return p;
}

} // namespace

// Two mono sound files; edit unit 5 of both channels is replaced, each
// channel in its own file; interleaved two-channel sound is refused.
TEST_F(ModifyMetaClip, EachChannelGoesToItsOwnSoundFile)
{
    SetUpSounds(2);
    std::unique_ptr<OmekIo> clip = CreateMeta("start=5,count=1,essence=2");
    ASSERT_TRUE(clip);
    // The 11520 bytes hold channel 0 in the first half and channel 1 in the second. A different
    // value in each shows a swap of channels or files.
    std::vector<char> sound(2 * 1920 * 3);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<char>(i < sound.size() / 2 ? 0x11 : 0x22);
    OmekSoundProps planar = SoundProps(2, true);
    OmekSoundBuffer in(sound.data(), static_cast<int>(sound.size()), OmekSoundProps(), planar);
    in.SetUsedDataSize(static_cast<int>(sound.size()));
    for (int e = 0; e < 8; ++e)
        EXPECT_TRUE(clip->PutAudioEditUnit(in, planar, 0, 0)) << e;
    OmekSoundProps interleaved = SoundProps(2, false);
    QemLog::Capture log;
    // The 9th edit unit is outside the list: the check is not reached.
    EXPECT_TRUE(clip->PutAudioEditUnit(in, interleaved, 0, 0));
    clip.reset();
    for (int f = 0; f < 2; ++f) {
        std::vector<std::uint8_t> expected = mSoundBefore[static_cast<std::size_t>(f)];
        std::size_t start = 0, length = 0;
        ASSERT_TRUE(EssenceValue(expected, &start, &length));
        // Edit unit 5 covers bytes 28800 to 34559 of the sound value; the rest must equal the file
        // as it was before.
        std::fill(expected.begin() + start + 5 * 5760, expected.begin() + start + 6 * 5760, f == 0 ? 0x11 : 0x22);
        EXPECT_TRUE(FileBytes(gMetaScript.sounds[static_cast<std::size_t>(f)]) == expected) << "file " << f;
    }

    // A new clip counts from edit unit 0 again, so its first call is inside the list and the
    // layout check is reached this time.
    clip = CreateMeta("start=0,count=1,essence=2");
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->PutAudioEditUnit(in, interleaved, 0, 0));
    EXPECT_TRUE(log.HasPart("OmekModify::PutAudioEditUnit - rInProps.IsPlanar() != file_props.IsPlanar()"));
}

// Interleaved sound of one channel is taken as it is.
TEST_F(ModifyMetaClip, InterleavedMonoSoundIsTaken)
{
    SetUpSounds(1);
    std::unique_ptr<OmekIo> clip = CreateMeta("start=0,count=1,essence=2");
    ASSERT_TRUE(clip);
    std::vector<char> sound(1920 * 3, 0x33);
    // With one channel both layouts give the same bytes, so planar false must not lead to the
    // refusal that two interleaved channels meet.
    OmekSoundProps mono = SoundProps(1, false);
    OmekSoundBuffer in(sound.data(), static_cast<int>(sound.size()), OmekSoundProps(), mono);
    in.SetUsedDataSize(static_cast<int>(sound.size()));
    EXPECT_TRUE(clip->PutAudioEditUnit(in, mono, 0, 0));
    clip.reset();
    std::vector<std::uint8_t> expected = mSoundBefore[0];
    std::size_t start = 0, length = 0;
    ASSERT_TRUE(EssenceValue(expected, &start, &length));
    std::fill(expected.begin() + start, expected.begin() + start + 5760, 0x33);
    EXPECT_TRUE(FileBytes(gMetaScript.sounds[0]) == expected);
}

// Two sound segments of 20 edit units each: edit unit 25 of the clip is
// edit unit 5 of the second file.
TEST_F(ModifyMetaClip, SoundEditUnitsAreFoundAcrossSegments)
{
    SetUpSounds(2, true);
    std::unique_ptr<OmekIo> clip = CreateMeta("start=25,count=1,essence=2");
    ASSERT_TRUE(clip);
    std::vector<char> sound(1920 * 3, 0x44);
    OmekSoundProps mono = SoundProps(1, true);
    OmekSoundBuffer in(sound.data(), static_cast<int>(sound.size()), OmekSoundProps(), mono);
    in.SetUsedDataSize(static_cast<int>(sound.size()));
    // Calls 0 to 19 belong to the first file and 20 to 29 to the second, hence 25 - 20 = 5. The
    // count runs on past the 20 pictures of the clip, since sound is placed by the lengths of its
    // own segments.
    for (int e = 0; e < 30; ++e)
        EXPECT_TRUE(clip->PutAudioEditUnit(in, mono, 0, 0)) << e;
    clip.reset();
    EXPECT_TRUE(FileBytes(gMetaScript.sounds[0]) == mSoundBefore[0]);
    std::vector<std::uint8_t> expected = mSoundBefore[1];
    std::size_t start = 0, length = 0;
    ASSERT_TRUE(EssenceValue(expected, &start, &length));
    std::fill(expected.begin() + start + 5 * 5760, expected.begin() + start + 6 * 5760, 0x44);
    EXPECT_TRUE(FileBytes(gMetaScript.sounds[1]) == expected);
}

// A stereo sound file as member: refused before anything is written.
TEST_F(ModifyMetaClip, AStereoSoundFileIsRefused)
{
    const std::string stereo = mDir.File("stereo.mxf");
    modifytest::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000:f=440 "
                    "-t 0.8 -map 0:v -map 1:a -c:v mpeg2video -c:a pcm_s24le -ac 2 -f mxf '" + stereo + "' 2>&1");
    const std::vector<std::uint8_t> before = FileBytes(stereo);
    ASSERT_FALSE(before.empty());
    gMetaScript.picture = mPath;
    gMetaScript.segments = false;
    gMetaScript.sounds = {stereo};
    std::unique_ptr<OmekIo> clip = CreateMeta("start=0,count=1,essence=2");
    // Creation succeeds with such a member; the refusal comes with the first selected sound edit
    // unit, when the file for the channel is looked up.
    ASSERT_TRUE(clip);
    std::vector<char> sound(2 * 1920 * 3, 0x55);
    OmekSoundProps planar = SoundProps(2, true);
    OmekSoundBuffer in(sound.data(), static_cast<int>(sound.size()), OmekSoundProps(), planar);
    in.SetUsedDataSize(static_cast<int>(sound.size()));
    QemLog::Capture log;
    EXPECT_FALSE(clip->PutAudioEditUnit(in, planar, 0, 0));
    EXPECT_TRUE(log.HasPart("OmekModify::PutAudioEditUnit - p_clip->GetAudioChannelCount() > 1 "));
    clip.reset();
    EXPECT_TRUE(FileBytes(stereo) == before);
}

// Through a clip list read in shadow mode: the members come back for the
// modification; edit unit 15 of sound segments of 10 and 20 edit units is
// edit unit 5 of the second sound file.
TEST_F(ModifyClip, AClipListInShadowModeIsModifiedThroughItsMembers)
{
    const std::string folder = MakeFolder(mDir.Path(), "CONTENTS/AUDIO");
    const std::vector<std::string> sounds{P2Sound(folder, "0001AB00.MXF"), P2Sound(folder, "0001AB01.MXF")};
    const std::vector<std::uint8_t> before0 = FileBytes(sounds[0]), before1 = FileBytes(sounds[1]);
    // Shadow mode opens the members as placeholders first.
    const std::vector<const OmekFormatModule*> formats{&OmekMetaClipFormat(), &OmekBlackFormat(), &OmekMuteFormat()};
    for (const OmekFormatModule* format : formats)
        OmekFormatRegistry::Register(*format);
    // A process-wide setting that makes the clip list open in shadow mode. It is needed only while
    // the clip is created and is switched back before the assertion on the result, so a failure
    // there does not carry it into other tests.
    GlobalOmekCoreSettings().vdcpCueUp = true;
    const std::string list = mDir.File("edit.zolt");
    const std::string sound = ",type=freemxf,audio=1,frequency=48000,channels=1,bits=24";
    // Member paths are relative to the folder of the list. The first sound is cut to 19200
    // samples, 10 edit units, although its file holds 20, so edit unit 15 is 15 - 10 = 5 in the
    // second file. Counting by file length would put it into the first file instead.
    ASSERT_TRUE(qemtest::WriteFile(list, "## Omek Meta Clip ##\n\"./CONTENTS/VIDEO/0001AB.MXF\",type=freemxf,count=" +
                                             std::to_string(kAvcFrames) + "\n\"./CONTENTS/AUDIO/0001AB00.MXF\",count=19200" +
                                             sound + "\n\"./CONTENTS/AUDIO/0001AB01.MXF\",count=38400" + sound + "\n"));
    std::string value;
    OmekCreateOptionValueTri(value, std::vector<std::string>{"start=15,count=1,essence=2"});
    std::unique_ptr<OmekIo> clip(OmekIo::New("modify"));
    clip->mVideo.mBypassCodec = true;
    const std::string options = "type=modify,name=edit,type=MetaClip,modify_list=" + value;
    QemLog::Capture log;
    const bool created = clip->CreateSequence(list.c_str(), options.c_str());
    GlobalOmekCoreSettings().vdcpCueUp = false;
    ASSERT_TRUE(created);
    // Without this check the test would also pass with members opened directly, and the way back
    // from placeholders would go untested.
    EXPECT_TRUE(log.HasPart("coming up in SHADOW mode"));
    std::vector<char> bytes(1920 * 3, 0x66);
    OmekSoundProps mono = SoundProps(1, true);
    OmekSoundBuffer in(bytes.data(), static_cast<int>(bytes.size()), OmekSoundProps(), mono);
    in.SetUsedDataSize(static_cast<int>(bytes.size()));
    log.Clear();
    for (int e = 0; e < 20; ++e)
        EXPECT_TRUE(clip->PutAudioEditUnit(in, mono, 0, 0)) << e;
    clip.reset();
    // The clip has been destroyed above, so no object of these formats is in use when they leave
    // the registry.
    for (const OmekFormatModule* format : formats)
        OmekFormatRegistry::Unregister(*format);
    EXPECT_TRUE(FileBytes(sounds[0]) == before0);
    std::vector<std::uint8_t> expected = before1;
    std::size_t start = 0, length = 0;
    ASSERT_TRUE(EssenceValue(expected, &start, &length));
    std::fill(expected.begin() + start + 5 * 5760, expected.begin() + start + 6 * 5760, 0x66);
    EXPECT_TRUE(FileBytes(sounds[1]) == expected);
}

// A clip list whose pictures run at two frame rates cannot be rewritten:
// refused before anything is written.
TEST_F(ModifyClip, AClipListOfTwoFrameRatesIsRefused)
{
    const std::string other = MakeFolder(mDir.Path(), "CONTENTS/VIDEO") + "/0002AB.MXF";
    // The second picture file differs in its rate, 30000/1001 against 25, while codec and picture
    // size are the same, so the refusal rests on the rate.
    ASSERT_TRUE(WriteBytes(other, AvcIntraAtom(mDir.Path(), "testsrc=size=1920x1080:rate=30000/1001", true)));
    const std::vector<const OmekFormatModule*> formats{&OmekMetaClipFormat(), &OmekBlackFormat(), &OmekMuteFormat()};
    for (const OmekFormatModule* format : formats)
        OmekFormatRegistry::Register(*format);
    const std::string list = mDir.File("rates.zolt");
    ASSERT_TRUE(qemtest::WriteFile(list, "## Omek Meta Clip ##\n\"./CONTENTS/VIDEO/0001AB.MXF\",type=freemxf\n"
                                         "\"./CONTENTS/VIDEO/0002AB.MXF\",type=freemxf\n"));
    const std::vector<std::uint8_t> before = FileBytes(other);
    std::string value;
    OmekCreateOptionValueTri(value, std::vector<std::string>{"start=0,count=1,essence=1"});
    std::unique_ptr<OmekIo> clip(OmekIo::New("modify"));
    clip->mVideo.mBypassCodec = true;
    QemLog::Capture log;
    EXPECT_FALSE(clip->CreateSequence(list.c_str(), ("type=modify,name=edit,type=MetaClip,modify_list=" + value).c_str()));
    EXPECT_TRUE(log.HasPart("OmekModify::CreateHeader - video essences in metaclip are not consistent"));
    clip.reset();
    for (const OmekFormatModule* format : formats)
        OmekFormatRegistry::Unregister(*format);
    // Both members are compared, since a refusal that came after work on the first one had begun
    // would leave a half-modified list.
    EXPECT_TRUE(FileBytes(mPath) == mOriginal);
    EXPECT_TRUE(FileBytes(other) == before);
}
