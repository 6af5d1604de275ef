// The MXF writer base: header checks, frame sizes, frames and their ANC and
// timecode edit units, the encoders, the audio cadence and AES3 form, and
// files of a test flavour on the library's OP1a writer read back by ffprobe.
#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/ULMap.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekCallback.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "qemcore/colour/ColorFormat.h"
#include "qemcore/colour/DataItemsCEC.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// Runs ffprobe over the whole file, since -count_packets must read every packet to fill
// nb_read_packets. The compact form prints one line per stream with the fields in ffprobe's own
// order, not in the order of the entries: asking for codec_type,codec_name still gives codec_name
// first, and the strings the tests search for follow that. Error text is merged into the result,
// so a failed expectation shows it. The path stands in single quotes and must not contain one.
std::string Probe(const std::string& path, const std::string& entries)
{
    return Shell("ffprobe -v error -count_packets -show_entries " + entries + " -of compact '" + path + "' 2>&1");
}

// Looks through error-level lines only, for a plain substring. The capture keeps its lines until
// Clear, so a test that expects a message from one particular call clears the log before that
// call.
bool HasLog(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// What an essence type was handed by the file's write thread.
struct Recorded {
    // A unit handed over without a buffer leaves this empty but is still recorded, so the number
    // of units stays the number of SetData calls.
    std::vector<std::uint8_t> bytes;
    // The edit unit's item count: the tests read it as samples per channel for sound, 1920 for a
    // frame at 25 frames per second.
    int items = 0;
    // Filled for AAC units in the tests: the start of each pair's bytes, then the end of the last
    // pair.
    std::vector<mxflib::Int32> offsets;
};

// Takes copies of edit units under a lock, because SetData runs on the file's write thread while
// the test thread goes on putting frames. The tests read units without the lock, and do so only
// after EndWriting has returned.
struct Recorder {
    std::mutex lock;
    std::vector<Recorded> units;
    void Add(const QemMxf::EditUnitData& d)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The bytes are copied, so the record does not depend on what becomes of the buffer after
        // the call.
        Recorded r;
        if (d.mpBuffer)
            r.bytes.assign(d.mpBuffer, d.mpBuffer + d.mFilledSize);
        r.items = d.mItemCount;
        r.offsets = d.mOffsets;
        units.push_back(std::move(r));
    }
};

// Builds a descriptor of the given dictionary class with its container label, sample rate and a
// container duration of 0. A container name the label table does not know leaves the
// EssenceContainer item out instead of failing. The MXF dictionary must be loaded first, which the
// fixture's SetUp and OpenFile both see to.
mxflib::MDObjectPtr NewDescriptor(const char* className, const char* container, mxflib::Rational rate)
{
    mxflib::MDObjectPtr d(new mxflib::MDObject(std::string(className)));
    mxflib::ULPtr label = mxflib::FindLabel(container);
    if (label)
        d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, label->GetValue()));
    mxflib::MDObjectPtr sampleRate = d->AddChild(mxflib::SampleRate_UL);
    sampleRate->SetInt("Numerator", rate.Numerator);
    sampleRate->SetInt("Denominator", rate.Denominator);
    d->SetInt64(mxflib::ContainerDuration_UL, 0);
    return d;
}

// The picture essence of the test flavour: MPEG-2 elementary stream (D-10,
// XDCAM HD), DV or AVC-Intra, frame wrapped, with the layer's generic and
// CDCI items.
class TestPicture : public OmekMxfEssenceTypeVideo {
public:
    TestPicture(OmekIo* clip, Recorder* recorder) : OmekMxfEssenceTypeVideo(clip), mpRecorder(recorder)
    {
        mTrackCount = 1;
    }
    // Makes one descriptor and one source for the single track and appends them to the two lists
    // together, so entry n of one belongs to entry n of the other. The element numbers split on
    // the same test, DV type or pixel 133, that picks the DV container in BuildEssenceDescriptor;
    // the two choices must be changed together or the track would carry a label of another kind.
    bool CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                             mxflib::Int32 size) override
    {
        mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, buffer, size);
        auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, editRate);
        const int p = mpClip->GetPixel();
        source->SetGCEssenceType(OmekIo::IsDvPixelType(p) || p == 133 ? 0x18 : 0x15);
        source->SetGCElementType(OmekIo::IsDvPixelType(p) || p == 133 ? 0x01 : 0x05);
        mDescriptors.push_back(d);
        mEssenceSources.push_back(source);
        return true;
    }
    // Chooses class and container by pixel type: DV types and 133 first, then AVC-Intra types and
    // 190 (the H.264 proxy), and MPEG-2 for whatever remains. A new pixel type therefore becomes
    // MPEG-2 unless it is added to a branch above.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8*, mxflib::Int32) override
    {
        const int p = mpClip->GetPixel();
        mxflib::MDObjectPtr d;
        if (OmekIo::IsDvPixelType(p) || p == 133)
            d = NewDescriptor("CDCIEssenceDescriptor", "MXFGCDVCPrimaryFrameWrapped", editRate);
        else if (OmekIo::IsAvcIntraPixelType(p) || p == 190)
            d = NewDescriptor("CDCIEssenceDescriptor", "MXFGCAVCByteStream", editRate);
        else
            d = NewDescriptor("MPEG2VideoDescriptor", "MXFGCMPEGES", editRate);
        SetGenericDescriptorItems(d);
        SetCDCIDescriptorItems(d);
        if (!OmekIo::IsDvPixelType(p) && p != 133 && !OmekIo::IsAvcIntraPixelType(p) && p != 190) {
            // Only the MPEG-2 branch gets a coding label. Heights up to 608, the size of a D-10
            // picture with its 32 extra lines, are main level: 576 and 486 give ML, 1080 gives HL.
            mxflib::ULPtr coding = mxflib::FindLabel(mpClip->GetY() > 608 ? "MPEG2_422P_HL" : "MPEG2_422P_ML");
            if (coding)
                d->AddChild("PictureEssenceCoding")->SetValue(coding->GetValue(), 16);
        }
        return d;
    }
    // Records the unit before passing it on, so the record shows it as the write thread handed it
    // over, whatever the base class does with it. The other essence types of the test flavour keep
    // the same order.
    void SetData(const QemMxf::EditUnitData& data) override
    {
        mpRecorder->Add(data);
        QemMxf::MxfEssenceType::SetData(data);
    }

private:
    Recorder* mpRecorder;
};

// The WAVE sound of the test flavour. The aes3 argument goes straight to the base class; OpenFile
// passes false, so its units are plain interleaved PCM without the 4-byte AES3 header.
class TestSound : public EssenceTypeWave {
public:
    TestSound(OmekIo* clip, Recorder* recorder, bool aes3) : EssenceTypeWave(clip, false, aes3, false), mpRecorder(recorder) {}
    void SetData(const QemMxf::EditUnitData& data) override
    {
        mpRecorder->Add(data);
        EssenceTypeWave::SetData(data);
    }

private:
    Recorder* mpRecorder;
};

// The D-10 sound: its recorded units begin with the 4-byte AES3 header, followed by 32 bytes per
// sample.
class TestD10Sound : public EssenceTypeD10Audio {
public:
    TestD10Sound(OmekIo* clip, Recorder* recorder) : EssenceTypeD10Audio(clip), mpRecorder(recorder) {}
    void SetData(const QemMxf::EditUnitData& data) override
    {
        mpRecorder->Add(data);
        EssenceTypeD10Audio::SetData(data);
    }

private:
    Recorder* mpRecorder;
};

// The proxy's sound, chosen by OpenFile before the pixel type is looked at. Its units may be
// empty, as 1024-sample AAC frames do not line up with 1920-sample pictures.
class TestAac : public EssenceTypeAAC {
public:
    TestAac(OmekIo* clip, Recorder* recorder) : EssenceTypeAAC(clip, 128), mpRecorder(recorder) {}
    void SetData(const QemMxf::EditUnitData& data) override
    {
        mpRecorder->Add(data);
        EssenceTypeAAC::SetData(data);
    }

private:
    Recorder* mpRecorder;
};

// Derives from the library's plain essence type, not from one of the writer's, so it has to supply
// its own track count, descriptor and source.
class TestAnc : public QemMxf::MxfEssenceType {
public:
    explicit TestAnc(Recorder* recorder) : mpRecorder(recorder) { mTrackCount = 1; }
    bool CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* b, mxflib::Int32 s) override
    {
        mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, b, s);
        auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, editRate);
        source->SetGCEssenceType(0x17);
        source->SetGCElementType(0x02);
        mDescriptors.push_back(d);
        mEssenceSources.push_back(source);
        return true;
    }
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8*, mxflib::Int32) override
    {
        return NewDescriptor("ANCDataDescriptor", "MXFGCANCData", editRate);
    }
    void SetData(const QemMxf::EditUnitData& data) override
    {
        mpRecorder->Add(data);
        QemMxf::MxfEssenceType::SetData(data);
    }

private:
    Recorder* mpRecorder;
};

// A writer flavour on the library's OP1a file: the picture, sound (WAVE,
// or the D-10 AES3 element for IMX) and, when asked, ANC essence.
class TestWriter : public OmekFreeMxfWriter {
public:
    // Ends a recording the test left open, for instance after a failed assertion. It has to happen
    // in this destructor: the essence types hold pointers to video, audio and anc, which are
    // destroyed as soon as this body is done, and the overrides of this class can no longer be
    // reached from the base destructor.
    ~TestWriter() override
    {
        if (!mEnded)
            EndWriting();
    }
    const char* GetTypeKey() override { return "TESTFREEMXF"; }
    // Runs when the writer first needs its file, not within CreateSequence, which is why tests can
    // still set the flags below after Create. The order of the steps counts: the essence types are
    // set before the stream manager is prepared, and both come before Create. An early return
    // destroys the local file object and leaves mpMXFFile as it was.
    bool OpenFile() override
    {
        // GetName hands over a new char array; the array form of unique_ptr releases it on every
        // return path.
        std::unique_ptr<char[]> name(GetName(0));
        if (!name)
            return false;
        if (!QemMxf::LoadFreeMxfDictionary())
            return false;
        std::unique_ptr<QemMxf::MxfFileOp1a> file(proxy ? new QemMxf::MxfFileOP1aAvcProxy()
                                                        : new QemMxf::MxfFileOp1a());
        InitMxfFileVersionInfo(file.get());
        file->SetFrameRate(mFrameRate);
        // Sound stays null for a clip without channels. Otherwise the proxy flag wins over the
        // pixel type, then IMX types get the D-10 element, and the rest get WAVE.
        QemMxf::MxfEssenceType* sound = nullptr;
        if (mAudio.mChannels > 0 && proxy)
            sound = new TestAac(this, &audio);
        else if (mAudio.mChannels > 0)
            sound = OmekIo::IsImxPixelType(mPixel) ? static_cast<QemMxf::MxfEssenceType*>(new TestD10Sound(this, &audio))
                                                   : new TestSound(this, &audio, false);
        file->SetEssenceTypes(new TestPicture(this, &video), sound, withAnc ? new TestAnc(&anc) : nullptr, nullptr);
        // Must agree with the ANC essence given or left out just above.
        file->ParameterSet().mAncEnabled = withAnc;
        // With skipStreamManager the file is created without its input streams, so that the first
        // edit-unit write fails; FailedEditUnitWriteEndsTheRecording relies on this.
        if (!skipStreamManager && !file->PrepareInputStreamManager())
            return false;
        if (!file->Create(name.get()))
            return false;
        // Handed to the writer only after every step has succeeded, so mpMXFFile never holds a
        // file whose creation failed.
        mpMXFFile = std::move(file);
        mIsOpen = true;
        return true;
    }

    // One recorder per essence kind, so unit n of one can be compared with picture n.
    Recorder video, audio, anc;
    // These three flags are read in OpenFile alone: set them between Create and the first
    // PutFrame, as a later change has no effect.
    bool withAnc = false;
    bool skipStreamManager = false;
    bool proxy = false;
};

// Collects what an output callback is handed.
class Collect : public OmekCallback {
public:
    // Copies the block, so frames outlives the writer's buffer. The lock covers calls from another
    // thread; the tests read frames after EndWriting.
    bool operator()(const void* buffer, int length, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        frames.emplace_back(b, b + length);
        return true;
    }
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> frames;
};

// A UYVY test picture: grey ramp, different per frame.
std::vector<char> Picture(int width, int height, int frame)
{
    // Two bytes a pixel, so a 720x576 picture takes 829440 bytes.
    std::vector<char> p(static_cast<std::size_t>(width) * height * 2);
    // Even bytes are chroma, held at the neutral 128; odd bytes are luma from 40 to 199. The pixel
    // at x=0, y=0 is 40 in frame 0 and 47 in frame 1, and along a line the ramp falls back to 40
    // after 160 pixels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 2; ++x)
            p[static_cast<std::size_t>(y) * width * 2 + x] =
                static_cast<char>(x % 2 ? 40 + ((x / 2 + y + frame * 7) % 160) : 128);
    return p;
}

// Returns a writer whose header has been accepted, or null if CreateSequence refused the options.
// The MXF file is not open yet at this point.
std::unique_ptr<TestWriter> Create(const std::string& path, const std::string& options)
{
    std::unique_ptr<TestWriter> w(new TestWriter());
    if (!w->CreateSequence(path.c_str(), options.c_str()))
        return nullptr;
    return w;
}

// Writes the frames back to back with nothing between them, which is a valid elementary or DV
// stream that ffprobe and ffmpeg read directly.
void WriteFile(const std::string& path, const std::vector<std::vector<std::uint8_t>>& frames)
{
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames)
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Each test gets its own fixture and so its own temporary directory; file names need to be
// distinct only within one test.
class MxfWriterBase : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(MxfWriterBase, CreateHeaderChecksPixelRateAndCount)
{
    QemLog::Capture log;
    // Traces the defaults too: without fps the edit rate is 25, 29.97 becomes exactly 30000/1001,
    // and a count of 2147483647 is kept as -1, the same value as no count at all.
    const struct {
        const char* options;
        bool ok;
        int pixel;
        double editRate;
        long long count;
        const char* failure;
    } cases[] = {
        {"x=720,y=576", false, 0, 0, -1, "Unknown pixel type"},
        {"x=720,y=576,pixel=8", false, 0, 0, -1, "compressed type"},
        {"x=720,y=576,pixel=122", true, 122, 25.0, -1, nullptr},
        {"x=720,y=486,pixel=122,fps=29.97,count=100", true, 122, 30000.0 / 1001, 100, nullptr},
        {"x=1920,y=1080,pixel=143,fps=25,count=2147483647", true, 143, 25.0, -1, nullptr},
    };
    for (const auto& c : cases) {
        // Without this a message from the previous case could satisfy the check for this one.
        log.Clear();
        TestWriter w;
        const bool ok = w.CreateSequence(dir.File("h.mxf").c_str(), c.options);
        EXPECT_EQ(ok, c.ok) << c.options;
        if (c.failure) {
            EXPECT_TRUE(HasLog(log, c.failure)) << c.options;
        }
        if (!ok)
            continue;
        EXPECT_EQ(w.GetPixel(), c.pixel);
        EXPECT_DOUBLE_EQ(w.mEditRate, c.editRate) << c.options;
        EXPECT_EQ(w.mFramesToBeWritten, c.count) << c.options;
        // No case names bits, frequency or channels, so these are the defaults: 16 bits, 48 kHz
        // and no sound.
        EXPECT_EQ(w.mAudio.mBits, 16);
        EXPECT_DOUBLE_EQ(w.mAudio.mFrequency, 48000.0);
        EXPECT_EQ(w.mAudio.mChannels, 0);
    }
    // A clip not created for writing refuses its header.
    TestWriter plain;
    log.Clear();
    EXPECT_FALSE(plain.CreateHeader());
    EXPECT_TRUE(HasLog(log, "!mIsRecordable"));
    EXPECT_STREQ(plain.mpErrorMessage, "clip object not opened for writing");
}

TEST_F(MxfWriterBase, FrameDiskSizeSamplingAndSubformat)
{
    auto imx = Create(dir.File("a.mxf"), "x=720,y=576,pixel=122,channels=4,bits=24");
    ASSERT_TRUE(imx);
    EXPECT_EQ(imx->FrameDiskSize(), 390057);
    char name[64];
    EXPECT_TRUE(imx->GetVideoSubformat(name, sizeof name));
    // A buffer of length 0 has no room even for the terminator and is refused.
    EXPECT_FALSE(imx->GetVideoSubformat(name, 0));
    // The asset id: 16 bytes of hexadecimal digits, no dashes.
    std::uint8_t id[16] = {};
    // The digits mix upper and lower case on purpose. Each pair makes one byte: the second pair
    // "11" is id[1] and the last pair "Ff" is id[15].
    auto asset = Create(dir.File("id.mxf"), "x=720,y=576,pixel=122,assetid=00112233445566778899AaBbCcDdEeFf");
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->GetAssetIdFromClipOption(id));
    EXPECT_EQ(id[1], 0x11);
    EXPECT_EQ(id[15], 0xFF);
    auto dashed = Create(dir.File("id.mxf"), "x=720,y=576,pixel=122,assetid=00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(dashed);
    EXPECT_FALSE(dashed->GetAssetIdFromClipOption(id));
    // A pixel type without a known compressed size gives the data size.
    auto thin = Create(dir.File("b.mxf"), "x=1920,y=1080,pixel=105");
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->FrameDiskSize(), thin->mDataSize);
    // Pixel 133 has no fixed sampling: 576 lines give 420 and 480 lines give 411. Types 129 and
    // 128 show that 576 lines alone do not decide it.
    const struct {
        const char* options;
        int sampling;
    } cases[] = {{"x=720,y=576,pixel=133,fps=25", 420},
                 {"x=720,y=480,pixel=133,fps=29.97", 411},
                 {"x=720,y=576,pixel=129", 411},
                 {"x=720,y=576,pixel=128", 422}};
    for (const auto& c : cases) {
        auto w = Create(dir.File("c.mxf"), c.options);
        ASSERT_TRUE(w) << c.options;
        EXPECT_EQ(w->GetSampling(), c.sampling) << c.options;
    }
}

TEST_F(MxfWriterBase, BadFramesAreRefusedAndAnOutputCallbackMakesNoFile)
{
    QemLog::Capture log;
    const std::string path = dir.File("dv.mxf");
    auto w = Create(path, "x=720,y=576,pixel=133,aspectx=16,aspecty=11");
    ASSERT_TRUE(w);
    std::vector<char> frame = Picture(720, 576, 0);
    const int size = static_cast<int>(frame.size());
    // Offset 8 plus a filled size equal to the whole buffer reaches 8 bytes past the allocation.
    // This refusal and the null one below do not end the recording, as the frames put afterwards
    // succeed.
    EXPECT_FALSE(w->PutFrame(frame.data(), size, 8, size));
    EXPECT_TRUE(HasLog(log, "offset + filled > allocated"));
    EXPECT_FALSE(w->PutFrame(nullptr, size, 0, size));
    EXPECT_TRUE(HasLog(log, "!pBuffer "));
    auto collect = std::make_shared<Collect>();
    // Set before the first accepted frame. From here the coded frames go to the callback, and no
    // MXF file is made at all.
    ASSERT_TRUE(w->SetOutputCallback(collect));
    const std::vector<char> before = frame;
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(w->PutFrame(frame.data(), size, 0, size));
    // The caller's picture must come back unchanged, since the test puts the same buffer three
    // times.
    EXPECT_EQ(frame, before);
    EXPECT_TRUE(w->EndWriting());
    EXPECT_FALSE(w->mpMXFFile);
    EXPECT_FALSE(std::ifstream(path).good());
    ASSERT_EQ(collect->frames.size(), 3u);
    // A DV 25 frame of 576 lines has a fixed size: 12 sequences of 150 blocks of 80 bytes, 144000
    // bytes.
    EXPECT_EQ(collect->frames[0].size(), 144000u);
    // DV 25 at 720x576 with 16:11 pixels is coded as 16:9.
    const std::string dv = dir.File("wide.dv");
    WriteFile(dv, collect->frames);
    EXPECT_NE(Probe(dv, "stream=codec_name,display_aspect_ratio").find("codec_name=dvvideo|display_aspect_ratio=16:9"),
              std::string::npos)
        << Probe(dv, "stream=codec_name,display_aspect_ratio");
}

TEST_F(MxfWriterBase, FailedEditUnitWriteEndsTheRecording)
{
    QemLog::Capture log;
    auto w = Create(dir.File("fail.mxf"), "x=720,y=576,pixel=133");
    ASSERT_TRUE(w);
    // Takes effect because the file is opened by the first PutFrame, not by Create.
    w->skipStreamManager = true;
    std::vector<char> frame = Picture(720, 576, 0);
    const int size = static_cast<int>(frame.size());
    EXPECT_FALSE(w->PutFrame(frame.data(), size, 0, size));
    EXPECT_TRUE(HasLog(log, "mpMXFFile->Write( video ) failed!"));
    // Cleared so that the next check can only be met by the second frame, which has to be refused
    // because of the earlier failure and not because of a new write attempt.
    log.Clear();
    EXPECT_FALSE(w->PutFrame(frame.data(), size, 0, size));
    EXPECT_TRUE(HasLog(log, "the recording ended at a failed edit-unit write"));
    // The failure stays with the recording: a second EndWriting reports it again and does not turn
    // into success.
    EXPECT_FALSE(w->EndWriting());
    EXPECT_FALSE(w->EndWriting());
}

TEST_F(MxfWriterBase, ImxFramesBecomeD10PicturesWithBlackLinesAndAes3Sound)
{
    QemLog::Capture log;
    const std::string path = dir.File("imx.mxf");
    auto w = Create(path, "x=720,y=576,pixel=122,fields=2,channels=4,bits=24");
    ASSERT_TRUE(w);
    w->mFieldDominance = 1;
    w->withAnc = true;
    // 48000 / 25 = 1920 samples for four interleaved channels. The low 8 bits of each value are
    // zero, as a 24-bit sample sits in the top of the 32-bit word, and neighbouring values differ,
    // so a swapped channel would show.
    std::vector<int> audio(1920 * 4);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<int>((i * 2654435761u) & 0xFFFFFF00u);
    const std::uint8_t header[12] = {0x0D, 0xF0, 0xED, 0xFE, 0x81, 0x41, 0x05, 0x01, 0, 0, 0, 0};
    for (int k = 0; k < 5; ++k) {
        std::vector<char> frame = Picture(720, 576, k);
        // Set just before the second picture, so the header belongs to ANC unit 1 and units 0 and
        // 2 show the placeholder on either side of it.
        if (k == 1) {
            // The writer keeps a copy: the caller's block may change before the frame is put.
            std::vector<std::uint8_t> block(header, header + sizeof header);
            w->SetExtensionHeader(block.data(), static_cast<int>(block.size()));
            std::fill(block.begin(), block.end(), 0);
        }
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 4, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    }
    ASSERT_TRUE(w->EndWriting());
    // A clean recording logs no failure (FFmpeg's own messages aside).
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.rfind("Omek ffmpeg log:", 0) != 0)
            ADD_FAILURE() << line;
    ASSERT_EQ(w->video.units.size(), 5u);
    ASSERT_EQ(w->audio.units.size(), 5u);
    ASSERT_EQ(w->anc.units.size(), 5u);
    // The ANC edit units: the placeholder, the header once, placeholders.
    EXPECT_EQ(w->anc.units[0].bytes, std::vector<std::uint8_t>({0x0D, 0xF0, 0xED, 0xFE, 0, 0, 0, 0}));
    EXPECT_EQ(w->anc.units[1].bytes, std::vector<std::uint8_t>(header, header + sizeof header));
    EXPECT_EQ(w->anc.units[2].bytes.size(), 8u);
    // AES3 at 25 frames per second: sequence 0, 1920 samples, 4 channels,
    // the F flag and the 24-bit sample shifted by 4.
    const Recorded& a = w->audio.units[1];
    // The element has eight channel slots of 4 bytes per sample whatever the clip's channel count,
    // so four channels still take 4 + 1920 x 32 = 61444 bytes.
    ASSERT_EQ(a.bytes.size(), 4u + 1920 * 32);
    EXPECT_EQ(a.bytes[0], 0);
    // The sample count is stored low byte first: 1920 is 0x80, 0x07.
    EXPECT_EQ(a.bytes[1] | (a.bytes[2] << 8), 1920);
    // One bit per channel in use: four channels give 0x0F.
    EXPECT_EQ(a.bytes[3], 0x0F);
    std::uint32_t word;
    // First sample, slot 2. The low bits hold the channel number 2 and the value 8 is the F flag.
    // The flag is set in this second unit as well because 1920 samples are exactly ten AES3 blocks
    // of 192, so each unit starts a block.
    std::memcpy(&word, &a.bytes[4 + 4 * 2], 4);
    EXPECT_EQ(word, 2u | 8u | ((static_cast<std::uint32_t>(audio[2]) >> 8) << 4));
    // Slot 5 lies beyond the four channels, so its whole word is zero, without even a channel
    // number.
    std::memcpy(&word, &a.bytes[4 + 4 * 5], 4);
    EXPECT_EQ(word, 0u);

    const std::string probe = Probe(path, "stream=codec_type,codec_name,width,height,nb_read_packets");
    // 608 lines are the 576 of the clip plus 32 above them.
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|width=720|height=608"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=5"), std::string::npos) << probe;
    // The 32 lines above the picture are black.
    const std::string es = dir.File("imx.m2v");
    std::ofstream(es, std::ios::binary)
        .write(reinterpret_cast<const char*>(w->video.units[0].bytes.data()),
               static_cast<std::streamsize>(w->video.units[0].bytes.size()));
    // Decodes the first recorded unit to one luma byte a pixel. Error text is thrown away here, as
    // it would mix with the raw bytes and spoil the size check.
    const std::string luma = Shell("ffmpeg -v error -i '" + es + "' -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
    ASSERT_EQ(luma.size(), 720u * 608);
    long long top = 0, picture = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 720; ++x)
            top += static_cast<unsigned char>(luma[static_cast<std::size_t>(y) * 720 + x]);
    for (int y = 100; y < 132; ++y)
        for (int x = 0; x < 720; ++x)
            picture += static_cast<unsigned char>(luma[static_cast<std::size_t>(y) * 720 + x]);
    EXPECT_LT(top / (32 * 720), 20);
    EXPECT_GT(picture / (32 * 720), 60);
}

TEST_F(MxfWriterBase, NtscAudioFollowsTheCadenceWhateverTheBlocks)
{
    const std::string path = dir.File("cadence.mxf");
    auto w = Create(path, "x=720,y=486,pixel=122,fps=29.97,fields=2,channels=2,bits=16");
    ASSERT_TRUE(w);
    // The blocks match no edit unit on purpose. The first four units take 1602 + 1601 + 1602 +
    // 1601 = 6406 samples, which leaves 1202.
    const int blocks[] = {1000, 3000, 7, 2001, 1600};  // 7608 samples: four edit units and 1202 samples
    // Sized for the largest block; smaller blocks use the front of it, and the sample count passed
    // with each call says how much.
    std::vector<int> audio(3000 * 2, 0x12340000);
    std::vector<char> frame = Picture(720, 486, 0);
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    for (int b : blocks)
        ASSERT_TRUE(w->SaveAudioFrames(0, b, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    // Four units are complete here. The fifth is too short and waits for EndWriting, which fills
    // it with silence to its 1602 samples.
    EXPECT_EQ(w->mAudioEditUnitsWritten, 4);
    ASSERT_TRUE(w->EndWriting());
    ASSERT_EQ(w->audio.units.size(), 5u);
    // A frame lasts 48000 x 1001 / 30000 = 1601.6 samples, so five frames take exactly 8008,
    // shared out as three units of 1602 and two of 1601.
    const int expected[] = {1602, 1601, 1602, 1601, 1602};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w->audio.units[i].items, expected[i]) << i;
        ASSERT_GE(w->audio.units[i].bytes.size(), 4u);
        // Byte 0 is the unit's place in the run of five, from 0 to 4.
        EXPECT_EQ(w->audio.units[i].bytes[0], i % 5) << i;
        EXPECT_EQ(w->audio.units[i].bytes[1] | (w->audio.units[i].bytes[2] << 8), expected[i]) << i;
    }
    // The last edit unit: 1202 samples of the block, then silence.
    std::uint32_t word;
    // Sample 1201 is the last real one. 0x12340000 loses its low 8 bits and moves up by 4, which
    // is 0x1234 << 12; channel 0 adds nothing to the low bits.
    std::memcpy(&word, &w->audio.units[4].bytes[4 + 1201 * 32], 4);
    EXPECT_EQ(word, 0u | (0x1234u << 12));
    std::memcpy(&word, &w->audio.units[4].bytes[4 + 1202 * 32], 4);
    EXPECT_EQ(word, 0u);
    // F flag on the first edit unit of the 120-unit run only.
    std::memcpy(&word, &w->audio.units[0].bytes[4], 4);
    EXPECT_EQ(word & 8u, 8u);
    // Unit 1 starts at sample 1602, which is 66 samples into a 192-sample block, so it has no
    // flag. A unit starts on a block boundary again only after 120 units: 24 x 8008 = 192192
    // samples, or 1001 blocks.
    std::memcpy(&word, &w->audio.units[1].bytes[4], 4);
    EXPECT_EQ(word & 8u, 0u);
}

TEST_F(MxfWriterBase, PcmWaveEditUnitsAndAudioFaults)
{
    QemLog::Capture log;
    const std::string path = dir.File("dvpcm.mxf");
    auto w = Create(path, "x=720,y=576,pixel=133,channels=4,bits=24");
    ASSERT_TRUE(w);
    std::vector<char> frame = Picture(720, 576, 0);
    // Two channels for a clip of four: the writer has to take them, fill the other two with
    // silence and log the waste.
    std::vector<int> stereo(1920 * 2);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = static_cast<int>(i << 12);
    // A null buffer with samples fails; the library's flush form does not.
    EXPECT_FALSE(w->SaveAudioFrames(0, 1920, 2, 0, nullptr, 0));
    EXPECT_TRUE(w->SaveAudioFrames(-1, 0, 0, -1, nullptr, 0));
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 2, 0, stereo.data(), static_cast<int>(stereo.size() * 4)));
    }
    EXPECT_TRUE(HasLog(log, "bloating file"));
    ASSERT_TRUE(w->EndWriting());
    ASSERT_EQ(w->audio.units.size(), 4u);
    const Recorded& a = w->audio.units[0];
    EXPECT_EQ(a.items, 1920);
    // Plain PCM: four channels of 3 bytes a sample and no header, 23040 bytes.
    ASSERT_EQ(a.bytes.size(), 1920u * 4 * 3);
    // Sample 1: channel 0 = 2 << 12, channel 1 = 3 << 12 (top 24 bits), 2 and 3 silent.
    const std::uint8_t* s = &a.bytes[12];
    EXPECT_EQ(s[0] | (s[1] << 8) | (s[2] << 16), (2 << 12) >> 8);
    EXPECT_EQ(s[3] | (s[4] << 8) | (s[5] << 16), (3 << 12) >> 8);
    EXPECT_EQ(s[6] | s[7] | s[8] | s[9] | s[10] | s[11], 0);
    const std::string probe = Probe(path, "stream=codec_type,codec_name,channels,nb_read_packets");
    EXPECT_NE(probe.find("codec_name=dvvideo|codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s24le|codec_type=audio|channels=4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=4"), std::string::npos) << probe;
}

TEST_F(MxfWriterBase, XdcamHd35IsCodedNarrowOnACopy)
{
    auto w = Create(dir.File("hd.mxf"), "x=1920,y=1080,pixel=138,fields=2");
    ASSERT_TRUE(w);
    auto collect = std::make_shared<Collect>();
    ASSERT_TRUE(w->SetOutputCallback(collect));
    std::vector<char> frame = Picture(1920, 1080, 3);
    const std::vector<char> before = frame;
    // The writer narrows 1920 pixels to 1440 before coding. The comparison after this proves that
    // it does so on its own copy and not in the caller's picture.
    ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    EXPECT_EQ(frame, before);
    EXPECT_EQ(w->mEncodedWidth, 1440);
    ASSERT_TRUE(w->EndWriting());
    ASSERT_FALSE(collect->frames.empty());
    const std::string es = dir.File("hd.m2v");
    WriteFile(es, collect->frames);
    EXPECT_NE(Probe(es, "stream=codec_name,width,height").find("codec_name=mpeg2video|width=1440|height=1080"),
              std::string::npos)
        << Probe(es, "stream=codec_name,width,height");
}

// Long-GOP MPEG-2 frames handed over with their source through the record
// form of PutFrame go through the rewrap engine: a cut inside a GOP is
// re-encoded up to the next GOP, the rest passed through; every frame
// becomes one video edit unit and the stream decodes.
TEST_F(MxfWriterBase, TranswrappedLongGopFramesBecomeVideoEditUnits)
{
    QemLog::Capture log;
    // Register tells whether this call added the format. Only then does the test take it out
    // again, so a registration made elsewhere stays.
    const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    const std::string source = dir.File("source.m2v");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=1440x1080:r=25:d=1 -c:v mpeg2video "
                           "-pix_fmt yuv420p -b:v 20M -g 12 -bf 0 -sc_threshold 1000000000 -aspect 16:9 '" + source + "'")
                              .c_str()),
              0);
    std::unique_ptr<OmekIo> in(omek_clip_new(source.c_str(), ""));
    ASSERT_TRUE(in && in->OpenSequence(source.c_str(), 0, -1, "", false));
    // Makes GetFrame hand out the coded bytes in place of a decoded picture; the writer needs
    // those for passing frames through.
    in->mVideo.mBypassCodec = true;
    auto w = Create(dir.File("rewrap.mxf"), "x=1440,y=1080,pixel=138,fields=2");
    ASSERT_TRUE(w);
    std::vector<char> buffer(static_cast<std::size_t>(in->mDataSize) + 8192);
    QemCore::Raster raster;
    raster.width = 1440;
    raster.height = 1080;
    // Frames 5 to 20. Frame 5 lies inside the first GOP, so 5 to 11 are re-encoded and 12 to 20
    // can pass through.
    const int first = 5, count = 16;
    for (int n = first; n < first + count; ++n) {
        int h = 0, hs = 0, d = 0, ds = 0;
        ASSERT_TRUE(in->OpenFrame(n));
        ASSERT_TRUE(in->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) << n;
        in->CloseFrame();
        OmekImage image;
        image.mpBuffer = buffer.data();
        image.mAllocated = static_cast<int>(buffer.size());
        image.mDataOffset = d;
        image.mDataSize = ds;
        // Names the source clip and the frame's number in it beside the coded bytes. The number
        // must be the source's own n, not a count from the cut.
        const OmekWrapContext wrap{in.get(), nullptr, n};
        ASSERT_TRUE(w->PutFrame(&image, raster, &wrap)) << n;
    }
    ASSERT_TRUE(w->EndWriting());
    ASSERT_EQ(w->video.units.size(), static_cast<std::size_t>(count));
    std::vector<std::vector<std::uint8_t>> frames;
    for (const Recorded& r : w->video.units)
        frames.push_back(r.bytes);
    const std::string es = dir.File("rewrap.m2v");
    WriteFile(es, frames);
    // Passthrough keeps ffmpeg from repeating or dropping frames to hold a rate, so the output
    // size counts the decoded pictures: 16 x 1440 x 1080 bytes.
    const std::string decoded = Shell("ffmpeg -v error -i '" + es + "' -fps_mode passthrough -f rawvideo -pix_fmt gray - "
                                      "2>/dev/null");
    EXPECT_EQ(decoded.size(), 1440u * 1080 * count);
    EXPECT_FALSE(HasLog(log, "OmekTranswrapMpeg::"));
    EXPECT_FALSE(HasLog(log, "PutTranswrappedFramesXDCamHD"));
    // The clip goes before the format it was made by is unregistered.
    in.reset();
    if (registered)
        OmekFormatRegistry::Unregister(OmekMpegFormat());
}

TEST_F(MxfWriterBase, AvcIntraFormatCodesAndTheHeaderOfEveryFrame)
{
    QemLog::Capture log;
    // The code depends on pixel type, size, rate and fields together. The last case has the size
    // and type of the first but a rate of 23.976, for which there is no code: -1.
    const struct {
        const char* options;
        int code;
    } cases[] = {
        {"x=1920,y=1080,pixel=143,fps=25,fields=2", 3},
        {"x=1280,y=720,pixel=142,fps=59.94,fields=1", 19},
        {"x=1920,y=1080,pixel=168,fps=50,fields=1", 34},
        {"x=1920,y=1080,pixel=143,fps=23.976,fields=2", -1},
    };
    for (const auto& c : cases) {
        auto w = Create(dir.File("avc.mxf"), c.options);
        ASSERT_TRUE(w) << c.options;
        EXPECT_EQ(w->GetAvcIntraFormat(), c.code) << c.options;
    }
    auto bad = Create(dir.File("avc.mxf"), cases[3].options);
    ASSERT_TRUE(bad);
    std::vector<std::uint8_t> dummy(64, 0);
    EXPECT_FALSE(bad->EncodeImageAvcIntra(dummy.data(), 64));
    EXPECT_TRUE(HasLog(log, "GetAvcIntraFormat() failed"));

    // Header mode: the first frame must carry the 512-byte header; later
    // frames of the frame size get it in front, their delimiter turned
    // into a filler unit.
    auto w = Create(dir.File("avch.mxf"), cases[0].options);
    ASSERT_TRUE(w);
    auto collect = std::make_shared<Collect>();
    ASSERT_TRUE(w->SetOutputCallback(collect));
    w->mAvcWithHeaderMode = true;
    const int frameSize = avcintra::GetCompressedFrameSize(143, 1080, 25.0);
    ASSERT_GT(frameSize, 0);
    // The test calls WriteImageAvcIntra directly, without the encoder, so it requests the buffer
    // for header plus frame itself.
    ASSERT_TRUE(w->mAvcWithHeader.Request(frameSize + 512));
    log.Clear();
    std::vector<std::uint8_t> plain(frameSize, 0x55);
    // A frame of the bare size as the first one has no earlier header to borrow, so it must be
    // refused.
    EXPECT_FALSE(w->WriteImageAvcIntra(plain.data(), frameSize));
    EXPECT_TRUE(HasLog(log, "First frame has no header!"));
    // The refusal above marked the recording as failed; without clearing the mark the frames that
    // follow would be refused too.
    w->mEditUnitWriteFailed = false;
    // The 512 extra bytes tell the writer that this frame carries its header. The value 0x11 makes
    // that header recognisable when it turns up in front of the next frame.
    std::vector<std::uint8_t> first(frameSize + 512, 0x11);
    ASSERT_TRUE(w->WriteImageAvcIntra(first.data(), frameSize + 512));
    // An H.264 start code and an access unit delimiter. A delimiter opens a new access unit, so
    // left in place behind the header it would part the header from its picture. The filler unit
    // that replaces it has the same 6 bytes, so the frame size does not change.
    const std::uint8_t delimiter[6] = {0, 0, 0, 1, 0x09, 0x10};
    std::memcpy(plain.data(), delimiter, 6);
    ASSERT_TRUE(w->WriteImageAvcIntra(plain.data(), frameSize));
    ASSERT_EQ(collect->frames.size(), 2u);
    ASSERT_EQ(collect->frames[1].size(), static_cast<std::size_t>(frameSize + 512));
    EXPECT_EQ(collect->frames[1][0], 0x11);
    EXPECT_EQ(std::vector<std::uint8_t>(collect->frames[1].begin() + 512, collect->frames[1].begin() + 518),
              std::vector<std::uint8_t>({0, 0, 0, 1, 0x0C, 0x80}));
}

TEST_F(MxfWriterBase, PictureTypeWordsAndAes3Limits)
{
    QemLog::Capture log;
    std::uint8_t buffer[16] = {};
    // Each call writes 4 bytes at filled and moves it on: 8 to 12 for type 1 (I), 12 to 16 for
    // type 2 (P). The third call finds the 16-byte buffer full.
    int filled = 8;
    ASSERT_TRUE(OmekFreeMxfWriter::FillH264PictureType(&filled, buffer, 16, 1));
    EXPECT_EQ(filled, 12);
    EXPECT_EQ(buffer[8], 0xC0);
    ASSERT_TRUE(OmekFreeMxfWriter::FillH264PictureType(&filled, buffer, 16, 2));
    EXPECT_EQ(buffer[12], 0xA0);
    EXPECT_FALSE(OmekFreeMxfWriter::FillH264PictureType(&filled, buffer, 16, 2));
    EXPECT_TRUE(HasLog(log, "No enough buffer to hold picture type"));
    // Back to 0 so there is room again and only the picture type 3 can be the reason for the
    // refusal.
    filled = 0;
    EXPECT_FALSE(OmekFreeMxfWriter::FillH264PictureType(&filled, buffer, 16, 3));
    EXPECT_TRUE(HasLog(log, "Encoded picture is not an I or P frame"));

    TestWriter w;
    std::vector<std::uint8_t> out(64004), in(1920 * 8 * 3, 0);
    // Refused calls return 0 bytes: here an output one byte short of the 64004 = 4 + 2000 x 32
    // used elsewhere, then nine channels where the form has eight slots, then 1921 samples from 16
    // bytes of input.
    EXPECT_EQ(w.PcmToAes8(out.data(), 64003, in.data(), 16, 2, 2, 4, true), 0);
    EXPECT_EQ(w.PcmToAes8(out.data(), 64004, in.data(), 16, 9, 2, 4, true), 0);
    EXPECT_EQ(w.PcmToAes8(out.data(), 64004, in.data(), 16, 2, 2, 1921, true), 0);
    // The place in the run of five comes from this counter: 7 % 5 = 2 is expected in the first
    // byte.
    w.mAudioEditUnitsWritten = 7;
    ASSERT_EQ(w.PcmToAes8(out.data(), 64004, in.data(), static_cast<int>(in.size()), 8, 3, 1920, false), 4 + 1920 * 32);
    EXPECT_EQ(out[0], 2);
    // All eight channels in use, one bit each.
    EXPECT_EQ(out[3], 0xFF);
}

TEST_F(MxfWriterBase, ColourLabelsFromTheColourEncoding)
{
    namespace cec = ProcessingCoreFramework::DataItemsCEC;
    using ProcessingCoreFramework::ColorFormat;
    mxflib::MDObjectPtr d(new mxflib::MDObject(std::string("CDCIEssenceDescriptor")));
    QemLog::Capture log;
    const ColorFormat known(cec::IDColorSpaceRec2020, cec::IDTransferFunctionPQ, cec::IDColorRepresentationYPbPr709,
                            cec::IDEncodingRangeFull, ProcessingCoreFramework::DataIDs::DataIDInteger::Bypass(),
                            ProcessingCoreFramework::DataIDs::DataIDInteger::Bypass());
    ASSERT_TRUE(OmekFreeMxfWriter::EvaluateColorParameters(d, known));
    // Gives an item's bytes as dotted hexadecimal, or an empty string when the descriptor lacks
    // the item, so a missing label fails the comparison instead of being dereferenced.
    auto label = [&d](const char* name) {
        std::string out;
        if (auto child = d->Child(name)) {
            const mxflib::DataChunk& data = child->GetData();
            for (std::size_t i = 0; i < data.Size; ++i) {
                // Room for a dot, two digits and the terminator.
                char byte[4];
                std::snprintf(byte, sizeof byte, i ? ".%02x" : "%02x", data.Data[i]);
                out += byte;
            }
        }
        return out;
    };
    // The three labels are chosen separately: transfer from PQ, equations from the YPbPr 709
    // representation, primaries from Rec2020.
    EXPECT_EQ(label("TransferCharacteristic"), "06.0e.2b.34.04.01.01.0f.04.01.01.01.01.0a.00.00");
    EXPECT_EQ(label("CodingEquations"), "06.0e.2b.34.04.01.01.01.04.01.01.01.02.02.00.00");
    EXPECT_EQ(label("ColorPrimaries"), "06.0e.2b.34.04.01.01.0d.04.01.01.01.03.04.00.00");
    mxflib::MDObjectPtr e(new mxflib::MDObject(std::string("CDCIEssenceDescriptor")));
    // sRGB has no transfer label here. That drops the one item and logs it, while the other two
    // are still written and the call succeeds.
    const ColorFormat odd(cec::IDColorSpaceRec709, cec::IDTransferFunctionSRGB, cec::IDColorRepresentationYPbPr601,
                          cec::IDEncodingRangeFull, ProcessingCoreFramework::DataIDs::DataIDInteger::Bypass(),
                          ProcessingCoreFramework::DataIDs::DataIDInteger::Bypass());
    ASSERT_TRUE(OmekFreeMxfWriter::EvaluateColorParameters(e, odd));
    EXPECT_FALSE(e->Child("TransferCharacteristic"));
    EXPECT_TRUE(e->Child("CodingEquations"));
    EXPECT_TRUE(e->Child("ColorPrimaries"));
    EXPECT_TRUE(HasLog(log, "not supported Transfer Characteristic ID"));
    EXPECT_FALSE(OmekFreeMxfWriter::EvaluateColorParameters(nullptr, known));
}

TEST_F(MxfWriterBase, AvcIntra100FramesReadBackFrameExact)
{
    const std::string path = dir.File("avci.mxf");
    auto w = Create(path, "x=1920,y=1080,pixel=143,fps=25,fields=2,channels=2,bits=24");
    ASSERT_TRUE(w);
    const int pitch = OmekIo::GetLinePitch(143, 1920);
    // Six pixels are packed in 16 bytes, so 1920 / 6 x 16 = 5120.
    ASSERT_EQ(pitch, 5120);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(pitch) / 4 * 1080);
    std::vector<int> audio(1920 * 2, 0);
    for (int k = 0; k < 4; ++k) {
        // 10-bit luma of 300, 400, 500 and 600 for the four frames, far enough apart to survive
        // coding in the same order.
        const std::uint32_t luma = 300u + 100u * static_cast<std::uint32_t>(k);
        // Each 32-bit word holds three 10-bit values. Even words carry chroma, luma, chroma and
        // odd words luma, chroma, luma; with both chroma values at the neutral 512 two patterns
        // are enough for the whole picture.
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = i % 2 ? (luma | (512u << 10) | (luma << 20)) : (512u | (luma << 10) | (512u << 20));
        const int bytes = static_cast<int>(frame.size() * 4);
        ASSERT_TRUE(w->PutFrame(reinterpret_cast<const char*>(frame.data()), bytes, 0, bytes));
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    }
    ASSERT_TRUE(w->EndWriting());
    ASSERT_EQ(w->video.units.size(), 4u);
    const int frameSize = avcintra::GetCompressedFrameSize(143, 1080, 25.0);
    // The 512-byte header goes into the first edit unit only; later units have the bare frame
    // size.
    EXPECT_EQ(w->video.units[0].bytes.size(), static_cast<std::size_t>(frameSize + 512));
    EXPECT_EQ(w->video.units[1].bytes.size(), static_cast<std::size_t>(frameSize));
    const std::string probe = Probe(path, "stream=codec_type,codec_name,width,height,nb_read_packets");
    EXPECT_NE(probe.find("codec_name=h264|codec_type=video|width=1920|height=1080"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=4"), std::string::npos) << probe;
    // Every frame decodes, and to its own grey.
    const std::string luma = Shell("ffmpeg -v error -i '" + path +
                                   "' -map 0:v -vf crop=16:16:960:540,scale=1:1 -f rawvideo -pix_fmt gray - 2>/dev/null");
    ASSERT_EQ(luma.size(), 4u);
    // Strictly rising grey shows that the frames come back in order and that none is repeated.
    for (int k = 1; k < 4; ++k)
        EXPECT_GT(static_cast<unsigned char>(luma[k]), static_cast<unsigned char>(luma[k - 1])) << k;
}

TEST_F(MxfWriterBase, AvcProxyInterleavesH264PicturesWithAacPairs)
{
    const std::string path = dir.File("proxy.mxf");
    auto w = Create(path, "x=320,y=240,pixel=190,fps=25,fields=1,channels=8,bits=16");
    ASSERT_TRUE(w);
    // Makes OpenFile choose the proxy file and AAC sound, so it has to be set before the first
    // picture.
    w->proxy = true;
    std::vector<char> frame = Picture(320, 240, 0);
    std::vector<int> audio(1500 * 8);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<int>(((i / 8) % 96) * 0x00400000) - 0x10000000;
    const int frames = 12;
    for (int k = 0; k < frames; ++k) {
        frame = Picture(320, 240, k);
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        // Blocks of 1500 and 2340 samples: 1920 a frame on average.
        const int samples = k % 2 ? 2340 : 1500;
        std::vector<int> block(static_cast<std::size_t>(samples) * 8, 0x01000000);
        ASSERT_TRUE(w->SaveAudioFrames(0, samples, 8, 0, block.data(), static_cast<int>(block.size() * 4)));
    }
    EXPECT_EQ(w->mAacFrameSize, 1024);
    // Flushes both encoders, so the totals below are checked only after it.
    ASSERT_TRUE(w->EndWriting());
    EXPECT_EQ(w->video.units.size(), static_cast<std::size_t>(frames));
    // The padded last frame keeps every sample: 12 x 1920 = 23040 samples
    // make 23 access units, and the encoder's priming delay one more.
    EXPECT_EQ(w->mAacSamplesWritten, 24 * 1024);
    int packets = 0;
    // Not every picture has AAC frames to go with it, and such empty units are passed over. A unit
    // may also hold several, hence items / 1024.
    for (const Recorded& r : w->audio.units) {
        if (r.items == 0)
            continue;
        // Eight channels make four stereo pairs: four start offsets and, as the fifth, the end of
        // the data.
        ASSERT_EQ(r.offsets.size(), 5u);
        EXPECT_EQ(r.offsets[0], 0);
        EXPECT_EQ(r.offsets[4], static_cast<int>(r.bytes.size()));
        for (int pair = 0; pair < 4; ++pair) {
            // Every pair's bytes start with an ADTS header.
            const std::size_t at = static_cast<std::size_t>(r.offsets[static_cast<std::size_t>(pair)]);
            ASSERT_LT(at + 1, r.bytes.size());
            // The ADTS sync word is twelve set bits: a full 0xFF and the upper half of the next
            // byte.
            EXPECT_EQ(r.bytes[at], 0xFF);
            EXPECT_EQ(r.bytes[at + 1] & 0xF0, 0xF0);
        }
        packets += r.items / 1024;
    }
    EXPECT_EQ(packets, 24);
    for (const Recorded& v : w->video.units) {
        ASSERT_GE(v.bytes.size(), 8u);
        const std::uint8_t type = v.bytes[v.bytes.size() - 4];
        EXPECT_TRUE(type == 0xC0 || type == 0xA0);
    }
    EXPECT_EQ(w->video.units[0].bytes[w->video.units[0].bytes.size() - 4], 0xC0);
}

TEST_F(MxfWriterBase, XavcClass50IsCodedNarrowInInputOrder)
{
    auto w = Create(dir.File("xavc.mxf"), "x=1920,y=1080,pixel=191,fps=25,fields=1");
    ASSERT_TRUE(w);
    auto collect = std::make_shared<Collect>();
    ASSERT_TRUE(w->SetOutputCallback(collect));
    const int pitch = OmekIo::GetLinePitch(191, 1920);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(pitch) / 4 * 1080);
    for (int k = 0; k < 3; ++k) {
        // 0x20080200 is 512 in all three 10-bit fields. The added part raises the middle field by
        // 0 to 63, and 977 % 64 = 17 shifts the pattern from frame to frame.
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = 0x20080200u + static_cast<std::uint32_t>((i + k * 977) % 64) * 0x400u;
        const int bytes = static_cast<int>(frame.size() * 4);
        ASSERT_TRUE(w->PutFrame(reinterpret_cast<const char*>(frame.data()), bytes, 0, bytes));
    }
    ASSERT_TRUE(w->EndWriting());
    // Counted after EndWriting, when every picture put in must have come out of the encoder.
    ASSERT_EQ(collect->frames.size(), 3u);
    const std::string es = dir.File("xavc.h264");
    WriteFile(es, collect->frames);
    const std::string probe = Probe(es, "stream=codec_name,width,height,nb_read_packets");
    EXPECT_NE(probe.find("codec_name=h264|width=1440|height=1080"), std::string::npos) << probe;
}

TEST_F(MxfWriterBase, SettingsLinesAndTheProductName)
{
    QemLog::Capture log;
    OmekFreeMxfWriterSettings& s = GlobalOmekFreeMxfWriterSettings();
    // The settings are shared by the whole program. They are copied here and put back at the end,
    // so the lines below do not change the writers of later tests.
    const OmekFreeMxfWriterSettings saved = s;
    EXPECT_TRUE(OmekFreeMxfWriter::ConfigLine("threads_per_encoder=500"));
    // 500 is cut down to the upper limit of 128 and the line still counts as accepted.
    EXPECT_EQ(s.threadsPerEncoder, 128);
    EXPECT_TRUE(OmekFreeMxfWriter::ConfigLine("legacy_mode=0"));
    EXPECT_FALSE(s.legacyMode);
    EXPECT_TRUE(OmekFreeMxfWriter::ConfigLine("anc_closed_captions_only=1"));
    EXPECT_TRUE(s.ancClosedCaptionsOnly);
    EXPECT_FALSE(OmekFreeMxfWriter::ConfigLine("no_such_key=1"));
    EXPECT_TRUE(HasLog(log, "unsupported configuration"));
    EXPECT_FALSE(OmekFreeMxfWriter::ConfigLine(nullptr));
    EXPECT_TRUE(HasLog(log, "!pLine"));
    // A new writer starts with the configured legacy flag; the option
    // product name counts unless the configuration names a model.
    auto w = Create(dir.File("p.mxf"), "x=720,y=576,pixel=122,mxf_product_name=Recorder");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->mIsLegacy);
    QemMxf::MxfFileOp1a file;
    ASSERT_TRUE(w->InitMxfFileVersionInfo(&file));
    EXPECT_EQ(w->mProductName, "Recorder");
    // The writer exists already, so this also shows that the model is read at each
    // InitMxfFileVersionInfo call and not kept from creation.
    EXPECT_TRUE(OmekFreeMxfWriter::ConfigLine("model=Studio Model"));
    ASSERT_TRUE(w->InitMxfFileVersionInfo(&file));
    EXPECT_EQ(w->mProductName, "Studio Model");
    EXPECT_FALSE(w->InitMxfFileVersionInfo(nullptr));
    s = saved;
}

TEST_F(MxfWriterBase, SilentAudioFollowsTheFramesInCadence)
{
    auto w = Create(dir.File("silent.mxf"), "x=720,y=486,pixel=122,fps=29.97,fields=2,channels=4,bits=24");
    ASSERT_TRUE(w);
    // No SaveAudioFrames call follows; with this flag each picture brings its own unit of silence.
    w->mWriteSilentAudio = true;
    std::vector<char> frame = Picture(720, 486, 0);
    for (int k = 0; k < 6; ++k)
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    ASSERT_TRUE(w->EndWriting());
    ASSERT_EQ(w->audio.units.size(), 6u);
    // The sixth unit opens the next run of five, so 1602 comes twice in a row and its sequence
    // byte is 0 again.
    const int expected[] = {1602, 1601, 1602, 1601, 1602, 1602};
    for (int i = 0; i < 6; ++i) {
        const Recorded& a = w->audio.units[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.items, expected[i]) << i;
        ASSERT_EQ(a.bytes.size(), 4u + static_cast<std::size_t>(expected[i]) * 32) << i;
        EXPECT_EQ(a.bytes[0], i % 5) << i;
        // Silent channels are still marked as in use: four bits for the clip's four channels.
        EXPECT_EQ(a.bytes[3], 0x0F);
    }
}
