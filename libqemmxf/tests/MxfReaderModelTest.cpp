// The reader's decisions over header metadata built here: opening refusals,
// descriptor classification, video and file types with the picture
// geometry, sound tracks, durations and estimates, spanned clips.
#include "ModelFixture.h"
#include "ReaderFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace mxflib;
using namespace QemMxf;

namespace {

// The class name is looked up in the loaded MXF dictionary, so each test loads that dictionary
// before it builds an object with this helper. The object belongs to no file or package until a
// caller links it.
MDObjectPtr Set(const char* name)
{
    return MDObjectPtr(new MDObject(std::string(name)));
}

// A 16-byte label 06.0E.2B.34.04.01.01.vv followed by the eight bytes.
void SetLabel(const MDObjectPtr& d, const char* property, std::initializer_list<UInt8> tail, UInt8 version = 0x01)
{
    UInt8 l[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, version};
    int i = 8;
    for (UInt8 b : tail)
        l[i++] = b;
    d->AddChild(std::string(property))->SetValue(l, 16);
}

// The value is stored as a numerator and a denominator, so 48000 and 1 give a sampling rate of
// 48000/1.
void SetRational(const MDObjectPtr& d, const char* property, Int32 n, Int32 den)
{
    MDObjectPtr r = d->AddChild(std::string(property));
    r->SetInt("Numerator", n);
    r->SetInt("Denominator", den);
}

// The list property has to exist before references can be added to it. The order of the vector is
// kept, and the classification test relies on that when it compares entry 33 with subs[33].
void AddRefs(const MDObjectPtr& multiple, const std::vector<MDObjectPtr>& subs)
{
    multiple->AddChild(FileDescriptors_UL);
    for (const MDObjectPtr& s : subs)
        multiple->AddRef(FileDescriptors_UL, s);
}

// A reader with metadata and the picture descriptor in entry 0.
std::unique_ptr<MxfReader> PictureReader(const MDObjectPtr& d, int kind, int op = Op1a, double rate = 25,
                                         const std::string& name = "/media/clip.mxf")
{
    // No file is opened here: the name need not exist on disk, and the fields that opening would
    // fill are set by hand. OpenVideo() can then be tested alone on the path, pattern, rate and
    // the descriptor in entry 0.
    std::unique_ptr<MxfReader> r(new MxfReader(name));
    r->mpMetadata.reset(new Metadata());
    r->mOperationalPattern = op;
    r->mFrameRate = rate;
    r->mVideoTrackCount = 1;
    r->mEssenceDescriptorArray[0].Descriptor = d;
    r->mEssenceDescriptorArray[0].Kind = kind;
    r->mEssenceDescriptorArray[0].IsPicture = true;
    return r;
}

// A width or height of 0 and a negative bit rate leave the property out altogether, which is
// different from storing a zero. The DV cases use this to make the reader work out the picture
// size itself. The frame layout is stored in any case, with 0 as its default.
MDObjectPtr Picture(const char* cls, std::initializer_list<UInt8> coding, int width, int height, Int64 bitRate = -1,
                    int layout = 0)
{
    MDObjectPtr d = Set(cls);
    SetLabel(d, "PictureEssenceCoding", coding);
    if (width)
        d->SetUInt(std::string("DisplayWidth"), static_cast<UInt32>(width));
    if (height)
        d->SetUInt(std::string("DisplayHeight"), static_cast<UInt32>(height));
    if (bitRate >= 0)
        d->SetUInt(std::string("BitRate"), static_cast<UInt32>(bitRate));
    d->SetUInt(std::string("FrameLayout"), static_cast<UInt32>(layout));
    return d;
}

} // namespace

// Not a file or too short, and the name's extension, are tested first.
TEST(MxfReaderOpen, RefusesFilesItCannotOpenWithTheReason)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    // Creates a file of the given number of zero bytes and returns its path. There is no MXF
    // content, so a case that passes the length and name tests still has to fail when the file is
    // opened.
    auto make = [&](const std::string& name, std::size_t size) {
        const std::string path = dir.File(name);
        std::vector<char> zeros(size);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
        return path;
    };
    struct Case {
        std::string path;
        const char* message;
    };
    // The order of the tests shows in the cases. A 10-byte "short.mx" is wrong in both length and
    // extension, yet the length message is expected. "clip.mxf.bak" gets past the extension test
    // although the name does not end in .mxf, and fails only at the open. A length of 19 bytes is
    // still too short, while 100 is enough.
    const std::vector<Case> cases = {
        {dir.File("missing.mxf"), "File does not exist."},
        {make("short.mxf", 19), "File does not exist."},
        {make("short.mx", 10), "File does not exist."},
        {make("clip.mx", 100), "File extension is not MXF"},
        {make("clip.mxf.bak", 100), "mpMxfFile->Open() failed"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a message logged by an earlier case from satisfying
        // this one.
        QemLog::Capture log;
        MxfReader r(c.path);
        EXPECT_FALSE(r.Open(std::string(), true)) << c.path;
        EXPECT_TRUE(log.Has(c.message)) << c.path;
    }
}

TEST(MxfReaderOpen, ClassifiesDescriptorsIntoAtMost34Entries)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    {
        // AES3 is a kind of Wave descriptor: inside a multiple descriptor
        // the Wave test comes first.
        MDObjectPtr aes = Set("AES3PCMDescriptor");
        MDObjectPtr multiple = Set("MultipleDescriptor");
        AddRefs(multiple, {Set("CDCIEssenceDescriptor"), aes, Set("ANCDataDescriptor")});
        // ParseDescriptor() works on the object passed in, so the reader needs only a name and no
        // file.
        MxfReader r("x.mxf");
        ASSERT_TRUE(r.ParseDescriptor(multiple));
        EXPECT_EQ(r.mEssenceDescriptorArray[0].Kind, DescriptorCdci);
        EXPECT_EQ(r.mEssenceDescriptorArray[1].Kind, DescriptorWave);
        EXPECT_TRUE(r.mEssenceDescriptorArray[1].IsSound);
        // The ancillary data descriptor still takes up entry 2, but with kind 0 and neither flag
        // set, and it adds to neither track count.
        EXPECT_EQ(r.mEssenceDescriptorArray[2].Kind, 0);
        EXPECT_FALSE(r.mEssenceDescriptorArray[2].IsPicture || r.mEssenceDescriptorArray[2].IsSound);
        EXPECT_EQ(r.mVideoTrackCount, 1);
        EXPECT_EQ(r.mAudioTrackCount, 1);
        // The same object parsed on its own is classified as AES3, so the result depends on
        // whether the descriptor stands alone or inside a multiple descriptor.
        MxfReader alone("y.mxf");
        ASSERT_TRUE(alone.ParseDescriptor(aes));
        EXPECT_EQ(alone.mEssenceDescriptorArray[0].Kind, DescriptorAes3);
    }
    {
        std::vector<MDObjectPtr> subs;
        // Forty descriptors are six more than the reader has entries for. The surplus is dropped
        // and parsing still succeeds.
        for (int i = 0; i < 40; ++i)
            subs.push_back(Set("WaveAudioDescriptor"));
        MDObjectPtr multiple = Set("MultipleDescriptor");
        AddRefs(multiple, subs);
        MxfReader r("x.mxf");
        ASSERT_TRUE(r.ParseDescriptor(multiple));
        EXPECT_EQ(r.mAudioTrackCount, 34);
        EXPECT_EQ(r.GetEssenceDescriptor(33).Descriptor, subs[33]);
        // Index 34 is the first one past the last entry. The getter answers it with an empty
        // descriptor.
        EXPECT_FALSE(r.GetEssenceDescriptor(34).Descriptor);
    }
    {
        MxfReader r("x.mxf");
        // Standing alone, the ancillary data descriptor is accepted: it sets file type 13 and
        // counts as one video track, although the entry is not marked as a picture. Inside a
        // multiple descriptor it counted as nothing.
        ASSERT_TRUE(r.ParseDescriptor(Set("ANCDataDescriptor")));
        EXPECT_EQ(r.mFileType, 13);
        EXPECT_EQ(r.mVideoTrackCount, 1);
        EXPECT_FALSE(r.mEssenceDescriptorArray[0].IsPicture);
    }
    {
        QemLog::Capture log;
        MxfReader r("x.mxf");
        // Wave and AES3 descriptors derive from this class, but the base class by itself matches
        // none of the accepted kinds, so parsing fails.
        EXPECT_FALSE(r.ParseDescriptor(Set("GenericSoundEssenceDescriptor")));
        EXPECT_TRUE(log.Has("No descriptor from the top has been found!"));
    }
}

TEST(MxfReaderVideo, VideoAndFileTypesFollowTheCodingLabelBitRateAndGeometry)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const std::initializer_list<UInt8> mpegHl = {0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00};
    const std::initializer_list<UInt8> avci100 = {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x01};
    const std::initializer_list<UInt8> dv25 = {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x01, 0x00};
    // One row holds the reader's input (descriptor, kind, keep1440, rate) and the expected result.
    // Kind 2 goes with MPEG2VideoDescriptor and kind 3 with CDCIEssenceDescriptor; the two must
    // agree, because PictureReader() stores the kind without checking it.
    struct Case {
        const char* what;
        MDObjectPtr d;
        int kind;
        bool keep1440;
        double rate;
        int videoType, fileType, x, y;
        bool upscaled;
    };
    // The MPEG-2 rows share one coding label, so bit rate, width and layout decide. At 35 Mbit/s a
    // width of 1920 gives video type 28 and file type 9, while 1440 gives 3 and 19 and is reported
    // as 1920 wide unless mKeep1440 is set. At 12 Mbit/s a width of 1440 is left alone. Separated
    // fields store 540 lines per field, which become 1080. The DV rows have no size: 25 fps gives
    // 576 lines and 29.97 gives 480.
    const std::vector<Case> cases = {
        {"XDCAM HD 18", Picture("MPEG2VideoDescriptor", mpegHl, 1920, 1080, 17500000), 2, false, 25, 5, 19, 1920,
         1080, false},
        {"MPEG-2 12M", Picture("MPEG2VideoDescriptor", mpegHl, 720, 576, 12000000), 2, false, 25, 1, 20, 720, 576,
         false},
        {"MPEG-2 12M at 1440", Picture("MPEG2VideoDescriptor", mpegHl, 1440, 1080, 12000000), 2, false, 25, 28, 20,
         1440, 1080, false},
        {"XDCAM HD 35 at 1920", Picture("MPEG2VideoDescriptor", mpegHl, 1920, 1080, 35000000), 2, false, 25, 28, 9,
         1920, 1080, false},
        {"XDCAM HD 35 at 1440", Picture("MPEG2VideoDescriptor", mpegHl, 1440, 1080, 35000000), 2, false, 25, 3, 19,
         1920, 1080, true},
        {"XDCAM HD 35 kept at 1440", Picture("MPEG2VideoDescriptor", mpegHl, 1440, 1080, 35000000), 2, true, 25, 3,
         19, 1440, 1080, false},
        {"separated fields", Picture("MPEG2VideoDescriptor", mpegHl, 1920, 540, 50000000, 1), 2, false, 25, 2, 19,
         1920, 1080, false},
        {"DV at 25", Picture("CDCIEssenceDescriptor", dv25, 0, 0), 3, false, 25, 12, 7, 720, 576, false},
        {"DV at 29.97", Picture("CDCIEssenceDescriptor", dv25, 0, 0), 3, false, 30000.0 / 1001, 12, 7, 720, 480,
         false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MxfReader> r = PictureReader(c.d, c.kind, Op1a, c.rate);
        // This has to be set before OpenVideo(), which decides there whether 1440 is widened to
        // 1920.
        r->mKeep1440 = c.keep1440;
        ASSERT_TRUE(r->OpenVideo()) << c.what;
        EXPECT_EQ(r->mVideoType, c.videoType) << c.what;
        EXPECT_EQ(r->mFileType, c.fileType) << c.what;
        EXPECT_EQ(r->mX, c.x) << c.what;
        EXPECT_EQ(r->mY, c.y) << c.what;
        EXPECT_EQ(r->mIsUpscaled1440, c.upscaled) << c.what;
    }
    {
        // AVC-Intra 100 stored at 1440 x 1080 is class 50.
        MDObjectPtr d = Picture("CDCIEssenceDescriptor", avci100, 1920, 1080);
        // The display width stays at 1920, so only the stored width tells this picture from a
        // full-width one.
        d->SetUInt(std::string("StoredWidth"), 1440);
        std::unique_ptr<MxfReader> r = PictureReader(d, 3);
        ASSERT_TRUE(r->OpenVideo());
        EXPECT_EQ(r->mVideoType, 6);
        EXPECT_EQ(r->mFileType, 10);
    }
    {
        // IMX in a GFCam folder is read as MPEG-2.
        MDObjectPtr d = Picture("CDCIEssenceDescriptor", {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}, 720, 608);
        // The folder names in the path, together with the OP-Atom pattern, select the file type;
        // nothing is read from that path.
        std::unique_ptr<MxfReader> r = PictureReader(d, 3, OpAtom, 25, "/media/BIN001/VIDEO/C0000001.MXF");
        ASSERT_TRUE(r->OpenVideo());
        EXPECT_EQ(r->mFileType, 17);
        EXPECT_EQ(r->mVideoType, 1);
        // The DV label that gave file type 7 in OP1a gives 4 here, with OP-Atom and a path below
        // CONTENTS/VIDEO.
        std::unique_ptr<MxfReader> p2 = PictureReader(Picture("CDCIEssenceDescriptor", dv25, 720, 576), 3, OpAtom, 25,
                                                      "/card/CONTENTS/VIDEO/0001AB.MXF");
        ASSERT_TRUE(p2->OpenVideo());
        EXPECT_EQ(p2->mFileType, 4);
    }
    {
        QemLog::Capture log;
        // This label and the accepted one below differ only in the sixth byte of the tail, 0x02
        // against 0x13. OpenVideo() must fail on the unknown value and not fall back to some
        // default type.
        MDObjectPtr d = Picture("CDCIEssenceDescriptor", {0x04, 0x01, 0x02, 0x02, 0x71, 0x02, 0x00, 0x00}, 1920, 1080);
        std::unique_ptr<MxfReader> r = PictureReader(d, 3);
        EXPECT_FALSE(r->OpenVideo());
        EXPECT_TRUE(log.Has("MxfReader::OpenVideo() - Unsupported essence container. No DNxHD"));
        MDObjectPtr known = Picture("CDCIEssenceDescriptor", {0x04, 0x01, 0x02, 0x02, 0x71, 0x13, 0x00, 0x00}, 1920, 1080);
        std::unique_ptr<MxfReader> dnx = PictureReader(known, 3);
        ASSERT_TRUE(dnx->OpenVideo());
        EXPECT_EQ(dnx->mVideoType, 26);
        EXPECT_EQ(dnx->mFileType, 6);
    }
}

TEST(MxfReaderVideo, ClipWrappedAes3SoundIsSwitchedToFrameWrapping)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    MxfReader r("x.mxf");
    r.mpMetadata.reset(new Metadata());
    r.mOperationalPattern = OpAtom;
    const UL label(std::initializer_list<UInt8>{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03,
                                                0x01, 0x02, 0x06, 0x03, 0x00}
                       .begin());
    // The wrapping is determined from the essence types listed in the metadata, so the label has
    // to be added before the calls below.
    r.mpMetadata->AddEssenceType(label);
    r.DetermineWrappingType(true);
    EXPECT_EQ(r.mWrappingType, WrappingTypeFrame);
    // Only the argument differs between the two calls on this reader. The second must therefore
    // replace the frame wrapping stored by the first, with the label itself unchanged.
    r.DetermineWrappingType(false);
    EXPECT_EQ(r.mWrappingType, WrappingTypeClip);
}

namespace {

// A reader whose file package has the tracks (picture with its number,
// then sound tracks) and whose descriptor entries are Wave descriptors
// linked to the sound tracks.
std::unique_ptr<MxfReader> SoundReader(UInt32 pictureNumber, const std::vector<UInt32>& soundNumbers,
                                       const std::vector<int>& bits)
{
    // Tracks and descriptors are filled separately. Each sound number gets a track, but a
    // descriptor is made only while entries are free and a bit depth is given, so there can be
    // more tracks than descriptors.
    std::unique_ptr<MxfReader> r(new MxfReader("/media/sound.mxf"));
    r->mpMetadata.reset(new Metadata());
    r->mOperationalPattern = Op1a;
    r->mFrameRate = 25;
    r->mFileType = 20;
    // With 25 fps, 100 frames last 4 seconds. The expected audio frame count is derived from this.
    r->mDuration = 100;
    PackagePtr file = r->mpMetadata->AddSourcePackage(1, "file", UMIDPtr());
    if (pictureNumber)
        file->AddPictureTrack(pictureNumber, Rational(25, 1));
    int entry = 0;
    for (std::size_t i = 0; i < soundNumbers.size(); ++i) {
        TrackPtr t = file->AddSoundTrack(soundNumbers[i], Rational(25, 1));
        if (entry >= QEMMXF_MAX_DESCRIPTORS || i >= bits.size())
            continue;
        MDObjectPtr d = Set("WaveAudioDescriptor");
        SetRational(d, "AudioSamplingRate", 48000, 1);
        d->SetUInt(std::string("QuantizationBits"), static_cast<UInt32>(bits[i]));
        d->SetUInt(std::string("ChannelCount"), 1);
        // The track gets its ID when it is added, so the ID is read back from the track and not
        // assumed. It is the link between a descriptor and its track.
        d->SetUInt(std::string("LinkedTrackID"), t->Object->GetUInt(std::string("TrackID")));
        r->mEssenceDescriptorArray[entry].Descriptor = d;
        r->mEssenceDescriptorArray[entry].Kind = DescriptorWave;
        r->mEssenceDescriptorArray[entry].IsSound = true;
        ++entry;
    }
    r->mpFilePackage = file;
    // This is the number of descriptors, a starting value that OpenAudio() replaces with the
    // number of sound tracks it accepts.
    r->mAudioTrackCount = entry;
    r->mVideoTrackCount = pictureNumber ? 1 : 0;
    return r;
}

} // namespace

TEST(MxfReaderAudio, SoundTracksAreCountedUpTo32AndMustShareTheSampleFormat)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    {
        std::vector<UInt32> numbers;
        for (UInt32 i = 0; i < 40; ++i)
            numbers.push_back(0x16010101 + i);
        std::unique_ptr<MxfReader> r = SoundReader(0x15010500, numbers, std::vector<int>(40, 24));
        QemLog::Capture log;
        ASSERT_TRUE(r->OpenAudio());
        EXPECT_EQ(r->mAudioTrackCount, 32);
        EXPECT_EQ(r->mSoundSummary.ChannelCount, 32);
        // Eight of the forty tracks are over the limit, but the warning must appear once and not
        // once per surplus track.
        int warnings = 0;
        for (const std::string& t : log.CoreTexts())
            warnings += t == "Too many audio tracks in file package!";
        EXPECT_EQ(warnings, 1);
        // 100 frames at 25 fps are 4 seconds, and 4 x 48000 is 192000. The count is per channel
        // and is not multiplied by the 32 channels.
        EXPECT_EQ(r->mAudioFrameCount, 192000);
    }
    {
        std::unique_ptr<MxfReader> r = SoundReader(0x15010500, {0x16010101, 0x16010102}, {24, 16});
        QemLog::Capture log;
        // Sampling rate and channel count are equal, so the 16 bits of the second track against
        // the 24 of the first are the sole cause of the failure.
        EXPECT_FALSE(r->OpenAudio());
        EXPECT_TRUE(log.Has("mAudioTrackDescriptions[ i ].mBits != mAudioTrackDescriptions[ 0 ].mBits"));
    }
    {
        // Sound inside the picture element shares its track number.
        std::unique_ptr<MxfReader> r = SoundReader(0x15010500, {0x15010500, 0x16010101}, {24, 24});
        ASSERT_TRUE(r->OpenAudio());
        EXPECT_EQ(r->mAudioTrackCount, 1);
        // The skipped track leaves no gap: the remaining one moves to index 0.
        EXPECT_EQ(r->mAudioTrackDescriptions[0].mTrackNumber, 0x16010101u);
    }
}

TEST(MxfReaderDuration, DefaultsEstimatesAndSpannedClips)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    {
        // No duration at 24000/1001: one hour truncated for pictures,
        // rounded for sound.
        MxfReader r("x.mxf");
        // 3600 x 24000 / 1001 is about 86313.69, which truncates to 86313 and rounds to 86314. The
        // rate is chosen so that the two ways differ.
        r.mFrameRate = 24000.0 / 1001;
        r.DurationStep(true);
        EXPECT_EQ(r.mDuration, 86313);
        EXPECT_EQ(r.mCurrentFrameCount, -1);
        MxfReader s("x.mxf");
        s.mFrameRate = 24000.0 / 1001;
        s.DurationStep(false);
        EXPECT_EQ(s.mDuration, 86314);
        EXPECT_EQ(s.mCurrentFrameCount, -1);
        // The hour at the edit rate of a damaged track (millions a second)
        // is held to what an int counts.
        MxfReader t("x.mxf");
        // An hour at this rate would be 8021606400 frames, well above the 2147483647 an int can
        // hold.
        t.mFrameRate = 2228224;
        t.DurationStep(true);
        EXPECT_EQ(t.mDuration, std::numeric_limits<int>::max());
    }
    {
        qemtest::TempDir dir;
        const std::string path = dir.File("growing.mxf");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fclose(f);
        // Only the length of the file matters to the estimate, so it is extended to 40000000 bytes
        // without writing any data.
        ASSERT_EQ(truncate(path.c_str(), 40000000), 0);
        MxfReader r(path);
        r.mOperationalPattern = Op1a;
        r.mVideoType = 2;
        r.mFrameRate = 25;
        r.mSoundSummary.Bits = 24;
        r.mSoundSummary.ChannelCount = 8;
        // No master partition is set yet, so this first estimate has to manage without header and
        // index byte counts.
        EXPECT_EQ(r.EstimateFrameCount(), 94);
        r.mpMasterPartition.reset(new Partition(UL(std::initializer_list<UInt8>{
            0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00}
                                                       .begin())));
        r.mpMasterPartition->SetUInt64(HeaderByteCount_UL, 900000);
        r.mpMasterPartition->SetUInt64(IndexByteCount_UL, 100000);
        EXPECT_EQ(r.EstimateFrameCount(), 65);
        // Byte counts of a damaged partition pack that reach past the file
        // (alone or summed, wrapping) give no estimate rather than a wrapped one.
        for (const auto& counts : std::vector<std::pair<UInt64, UInt64>>{
                 {40000000, 0}, {39999999, 1}, {0xFFFFFFFFFFFF0000ULL, 0x20000}, {1, 0xFFFFFFFFFFFFFFFFULL}}) {
            // The first two pairs come to exactly 40000000, which leaves no room for essence. In
            // 64 bits the third sum wraps to 65536 and the fourth to 0, so a test of the sum alone
            // would accept both.
            r.mpMasterPartition->SetUInt64(HeaderByteCount_UL, counts.first);
            r.mpMasterPartition->SetUInt64(IndexByteCount_UL, counts.second);
            QemLog::Capture log;
            EXPECT_EQ(r.EstimateFrameCount(), 0) << counts.first << " + " << counts.second;
            EXPECT_TRUE(log.Has("the partition's header and index byte counts exceed the file's length"));
        }
        // The same counts for an IMX file of TV2's layout: held to the file.
        r.mVideoType = 30;
        r.mpMasterPartition->SetUInt64(HeaderByteCount_UL, 0xFFFFFFFFFFFF0000ULL);
        r.mpMasterPartition->SetUInt64(IndexByteCount_UL, 0x20000);
        EXPECT_EQ(r.EstimateFrameCount(), 0);
        // Plausible counts are put back to show that the 0 above came from the counts and not from
        // the video type.
        r.mpMasterPartition->SetUInt64(HeaderByteCount_UL, 900000);
        r.mpMasterPartition->SetUInt64(IndexByteCount_UL, 100000);
        EXPECT_GT(r.EstimateFrameCount(), 0);
        r.mVideoType = 2;
        // The video type and byte counts are valid again at this point, so the operational pattern
        // alone causes the refusal.
        r.mOperationalPattern = OpAtom;
        QemLog::Capture log;
        EXPECT_EQ(r.EstimateFrameCount(), 0);
        EXPECT_TRUE(log.Has("MXF file type not supported"));
    }
    {
        MxfReader r("x.mxf");
        r.mpMetadata.reset(new Metadata());
        PackagePtr material = r.mpMetadata->AddMaterialPackage("material", UMIDPtr());
        TrackPtr t = material->AddPictureTrack(0, Rational(25, 1));
        for (Length d : {100, 100, 50})
            t->AddSourceClip(d);
        // The track's duration is brought up to date from its source clips, so this comes after
        // the last clip is added.
        t->UpdateDuration();
        r.mpMaterialPackage = material;
        ASSERT_TRUE(r.HandleSpannedClip());
        // The three parts add up to 250 frames. The last part has 50 and so starts at 200, and the
        // reader's own duration becomes that of the last part.
        const SpannedClipInfo info = r.GetSpannedClipInfo();
        EXPECT_EQ(info.TotalDuration, 250);
        EXPECT_EQ(info.LastPartDuration, 50);
        EXPECT_EQ(info.Offset, 200);
        EXPECT_EQ(r.mDuration, 50);
    }
}

// An OP1b file whose file packages all point to their essence through
// locators is an AS-02 version file.
TEST(MxfReaderOpen, As02VersionFilesHaveLocatorsOnEveryFilePackage)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    MxfReader r("x.mxf");
    QemLog::Capture log;
    // Without metadata the answer is false with a logged message, so the call is valid on a reader
    // that was never opened.
    EXPECT_FALSE(r.IsAS02VersionFile());
    EXPECT_TRUE(log.Has("mpMasterPartition->ParseMetadata() failed"));
    r.mpMetadata.reset(new Metadata());
    // The descriptors are kept so that one of them can be changed after the first check.
    std::vector<MDObjectPtr> descriptors;
    for (int i = 0; i < 2; ++i) {
        PackagePtr p = r.mpMetadata->AddSourcePackage(static_cast<UInt32>(i + 1), "file", UMIDPtr());
        MDObjectPtr d = Set("CDCIEssenceDescriptor");
        p->AddChild(Descriptor_UL)->MakeRef(d);
        d->AddChild(Locators_UL);
        d->AddRef(Locators_UL, Set("NetworkLocator"));
        descriptors.push_back(d);
    }
    // This package has no descriptor and no locators, yet the answer below stays true: a source
    // package that is not a file package is left out of the test.
    r.mpMetadata->AddSourcePackage(0, "tape", UMIDPtr());
    EXPECT_TRUE(r.IsAS02VersionFile());
    // Removing the list and adding it again leaves it present but empty. One file package without
    // an actual locator is enough for a false answer, even though the other still has one.
    descriptors[1]->RemoveChild(Locators_UL);
    descriptors[1]->AddChild(Locators_UL);
    EXPECT_FALSE(r.IsAS02VersionFile());
}
