// Digital-cinema track files through the clip: JPEG 2000 pictures and PCM
// sound of files our track-file layer wrote, the label sets it accepts, and
// the refusals that send a file to the audio open or to other readers.
#include "omek/kits/OmekMxf.h"
#include "platform/asdcp/AS_DCP.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/jp2k/OpjCodestream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace ASDCP;

namespace {

class Module {
public:
    Module() { OmekFormatRegistry::Register(OmekMxfFormat()); }
    ~Module() { OmekFormatRegistry::Unregister(OmekMxfFormat()); }
};

std::vector<std::vector<byte_t>> Codestreams(int count)
{
    std::vector<std::vector<byte_t>> frames;
    for (int i = 0; i < count; ++i) {
        jp2ktest::OpjOptions o;
        o.width = 256;
        o.height = 128;
        o.rsiz = 3;
        o.flat = true;
        o.seed = static_cast<unsigned>(i + 1);
        frames.push_back(jp2ktest::OpjEncode(o));
    }
    return frames;
}

bool WritePictures(const std::string& file, const std::vector<std::vector<byte_t>>& frames, MXFVersion_t labelSet)
{
    WriterInfo info;
    info.LabelSetType = labelSet;
    info.AssetUUID[0] = 0x42;
    JP2K::PictureDescriptor pdesc;
    pdesc.EditRate = Rational(24, 1);
    pdesc.StoredWidth = 256;
    pdesc.StoredHeight = 128;
    pdesc.ComponentMaxRef = 235 << 4;
    pdesc.ComponentMinRef = 16 << 4;
    TimecodeInfo tc;
    tc.StartTimecode = 24 * 3600;  // 01:00:00:00
    tc.RoundedTimecodeBase = 24;
    JP2K::MXFWriter writer;
    if (ASDCP_FAILURE(writer.OpenWrite(file, info, pdesc, 16384, &tc)))
        return false;
    for (const auto& f : frames) {
        FrameBuffer fb;
        fb.Capacity(static_cast<ui32_t>(f.size()));
        std::copy(f.begin(), f.end(), fb.Data());
        fb.Size(static_cast<ui32_t>(f.size()));
        if (ASDCP_FAILURE(writer.WriteFrame(fb)))
            return false;
    }
    return ASDCP_SUCCESS(writer.Finalize());
}

// Sample s (counted over the whole track) of channel c holds s * 16 + c, in 24 bits.
bool WriteSound(const std::string& file, int rate, Rational edit, int units)
{
    PCM::AudioDescriptor a;
    a.EditRate = edit;
    a.AudioSamplingRate = Rational(rate, 1);
    a.ChannelCount = 2;
    a.QuantizationBits = 24;
    PCM::MXFWriter writer;
    if (ASDCP_FAILURE(writer.OpenWrite(file, WriterInfo(), a)))
        return false;
    FrameBuffer fb;
    fb.Capacity(PCM::CalcFrameBufferSize(a));
    ui32_t s = 0;
    for (int e = 0; e < units; ++e) {
        const ui32_t n = PCM::CalcSamplesPerFrame(a, e);
        byte_t* p = fb.Data();
        for (ui32_t i = 0; i < n; ++i, ++s)
            for (ui32_t c = 0; c < 2; ++c) {
                const ui32_t v = s * 16 + c;
                *p++ = v & 0xff;
                *p++ = (v >> 8) & 0xff;
                *p++ = (v >> 16) & 0xff;
            }
        fb.Size(n * 6);
        if (ASDCP_FAILURE(writer.WriteFrame(fb)))
            return false;
    }
    return ASDCP_SUCCESS(writer.Finalize());
}

class DigitalCinemaMxf : public ::testing::Test {
protected:
    std::unique_ptr<OmekMxf> Open(const std::string& path, const std::string& options = "")
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("mxf"));
        EXPECT_NE(clip, nullptr);
        if (!clip || !clip->OpenSequenceEx(path.c_str(), 0, -1, options.c_str(), false))
            return nullptr;
        return std::unique_ptr<OmekMxf>(dynamic_cast<OmekMxf*>(clip.release()));
    }
    // Sample frames from first on, as 32-bit values shifted back to 24 bits.
    std::vector<int> Samples(OmekMxf& clip, std::int64_t first, int count)
    {
        std::vector<char> buffer(static_cast<std::size_t>(count) * 8 + 8192);
        int offset = -1, filled = -1;
        EXPECT_TRUE(clip.LoadAudioFrames(first, count, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                         &filled));
        std::vector<int> out(static_cast<std::size_t>(count) * 2);
        if (filled == count * 8)
            std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
        for (int& v : out)
            v >>= 8;
        return out;
    }

    std::unique_ptr<OmekMxf> Create(const std::string& path, const std::string& options, int x = 256, int y = 128)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("mxf"));
        EXPECT_NE(clip, nullptr);
        if (!clip || !clip->CreateSequence(path.c_str(), 0, -1, x, y, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekMxf>(dynamic_cast<OmekMxf*>(clip.release()));
    }
    // Writes the codestreams as frames 0, 1, ... through the clip.
    bool WriteThroughClip(const std::string& path, const std::string& options,
                          const std::vector<std::vector<byte_t>>& frames, int timecode = 0x01000000)
    {
        auto clip = Create(path, options);
        if (!clip)
            return false;
        clip->SetTimeCode(timecode, 0);
        for (std::size_t n = 0; n < frames.size(); ++n) {
            clip->mOpenFrameId = static_cast<int>(n);
            const auto& f = frames[n];
            if (!clip->PutFrame(reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()), 0,
                                static_cast<int>(f.size())))
                return false;
        }
        return true;
    }
    std::vector<byte_t> Frame(OmekMxf& clip, int n, bool expectOk = true)
    {
        std::vector<char> buffer(1 << 20);
        int ho = -1, hs = -1, offset = -1, size = 0;
        clip.mOpenFrameId = n;
        const bool ok = clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size);
        EXPECT_EQ(ok, expectOk) << n;
        if (!ok)
            return {};
        return std::vector<byte_t>(buffer.begin(), buffer.begin() + size);
    }

    Module module;
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(DigitalCinemaMxf, PicturesOfSmpteInteropAndOwnOp1aFiles)
{
    const auto frames = Codestreams(3);
    for (MXFVersion_t labelSet : {LS_MXF_SMPTE, LS_MXF_INTEROP, LS_MXF_OP1A}) {
        const std::string path = dir.File("pictures" + std::to_string(labelSet) + ".mxf");
        ASSERT_TRUE(WritePictures(path, frames, labelSet));
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr) << labelSet;
        EXPECT_STREQ(clip->GetTypeKey(), "MXF");
        EXPECT_EQ(clip->GetX(), 256);
        EXPECT_EQ(clip->GetY(), 128);
        EXPECT_EQ(clip->GetPixel(), 47);  // 12-bit cinema profile: XYZ
        EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 24.0);
        EXPECT_EQ(clip->mColorRange, 2);
        int type = 0;
        EXPECT_TRUE(clip->GetProperty("DciMxfType", &type));
        EXPECT_EQ(type, static_cast<int>(labelSet));
        ASSERT_NE(clip->GetAssetId(), nullptr);
        EXPECT_EQ(clip->GetAssetId()[0], 0x42);
        EXPECT_FALSE(clip->IsEncrypted());
        EXPECT_EQ(clip->GetKeyId(), nullptr);
        EXPECT_FALSE(clip->IsLightDecode());

        std::vector<char> buffer(1 << 20);
        int ho = -1, hs = -1, offset = -1, size = 0;
        ASSERT_TRUE(clip->OpenFrame(2));
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        EXPECT_EQ(std::vector<byte_t>(buffer.begin(), buffer.begin() + size), frames[2]);
        EXPECT_TRUE(clip->mFrameEncoded);
        int tc = 0, ub = 0;
        clip->GetTimeCode(&tc, &ub);
        EXPECT_EQ(tc, 0x01000002);
        jp2ktest::OpjPicture picture;
        EXPECT_TRUE(jp2ktest::OpjDecode(reinterpret_cast<const byte_t*>(buffer.data()), size, &picture));
        EXPECT_EQ(picture.height, 128);
        ASSERT_TRUE(clip->OpenFrame(3));
        EXPECT_FALSE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
    }
}

TEST_F(DigitalCinemaMxf, RefusedFilesAndTheTrackCountsTheyLeave)
{
    const std::string sound = dir.File("sound.mxf");
    ASSERT_TRUE(WriteSound(sound, 48000, Rational(24, 1), 2));
    const std::string high = dir.File("high.mxf");
    ASSERT_TRUE(WriteSound(high, 96000, Rational(24, 1), 2));
    const std::string ffmpeg = dir.File("ffmpeg.mxf");
    std::system(("ffmpeg -v error -f lavfi -i testsrc=size=128x64:rate=24 -frames:v 2 -c:v jpeg2000 -f mxf '" +
                 ffmpeg + "'").c_str());

    struct Case {
        std::string path;
        std::string options;
        const char* logged;
        int audioTracks;
    } cases[] = {
        {sound, "", "MxfImp::Open - mEssenceType != ASDCP::ESS_JPEG_2000", 1},
        {high, "audio=1", "MxfImp::OpenAudio - mEssenceType != ASDCP::ESS_PCM_24b_48k", 0},
        {ffmpeg, "", "MxfImp::Open - Unknown label set (SMPTE/INTEROP)", 0},
        {dir.File("missing.mxf"), "", "MxfImp::Open - ASDCP::EssenceType() failed", 0},
    };
    for (const Case& c : cases) {
        log.Clear();
        std::unique_ptr<OmekIo> clip(OmekIo::New("mxf"));
        ASSERT_NE(clip, nullptr);
        EXPECT_FALSE(clip->OpenSequenceEx(c.path.c_str(), 0, -1, c.options.c_str(), false)) << c.path;
        EXPECT_TRUE(log.HasPart(c.logged)) << c.path;
        if (c.audioTracks) {
            EXPECT_EQ(clip->GetAudioTrackCount(), c.audioTracks) << c.path;
        }
    }
}

TEST_F(DigitalCinemaMxf, SoundAcrossEditUnitsWithSilenceAroundIt)
{
    // 29.97: edit units of 1602, 1602, 1601, 1602, 1601 samples.
    const std::string path = dir.File("sound.mxf");
    ASSERT_TRUE(WriteSound(path, 48000, Rational(30000, 1001), 5));
    auto clip = Open(path, "audio=1");
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->IsLightDecode());
    EXPECT_EQ(clip->GetAudioChannels(), 2);
    EXPECT_DOUBLE_EQ(clip->GetAudioFrequency(), 48000.0);
    EXPECT_EQ(clip->GetAudioTrackCount(), 1);
    int type = 0;
    EXPECT_TRUE(clip->GetProperty("DciMxfType", &type));
    EXPECT_EQ(type, 2);

    // Across the boundary of the first two edit units, and split over calls.
    const auto a = Samples(*clip, 1600, 5);
    const auto b = Samples(*clip, 1605, 3200);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a[i * 2 + 1], (1600 + i) * 16 + 1) << i;
    for (int i = 0; i < 3200; ++i)
        ASSERT_EQ(b[i * 2], (1605 + i) * 16) << i;

    // Before the first sample: leading zeros; past the end: only zeros.
    const auto lead = Samples(*clip, -3, 6);
    EXPECT_EQ(lead[0], 0);
    EXPECT_EQ(lead[5], 0);
    EXPECT_EQ(lead[6], 0);
    EXPECT_EQ(lead[8], 16);
    const std::int64_t total = 1602 + 1602 + 1601 + 1602 + 1601;
    const auto tail = Samples(*clip, total - 2, 4);
    EXPECT_EQ(tail[0], static_cast<int>((total - 2) * 16));
    EXPECT_EQ(tail[4], 0);
    for (int v : Samples(*clip, total + 10, 8))
        EXPECT_EQ(v, 0);
}

// An edit unit whose element the disk refuses fails the reads that need
// it, with the reason; it is not handed out as silence. The units before
// it read as written.
TEST_F(DigitalCinemaMxf, SoundThatDoesNotReadFailsTheRead)
{
    const std::string path = dir.File("sound.mxf");
    ASSERT_TRUE(WriteSound(path, 48000, Rational(25, 1), 5));
    const std::string bytes = qemtest::ReadFile(path);
    // Sample 3840, the first of edit unit 2: channel 0 holds 3840 * 16.
    const std::size_t unit2 = bytes.find(std::string("\x00\xF0\x00\x01\xF0\x00", 6));
    ASSERT_NE(unit2, std::string::npos);
    qemtest::TransferFault fault(path, static_cast<std::int64_t>(unit2) + 600, false);
    auto clip = Open(path, "audio=1");
    ASSERT_NE(clip, nullptr);
    const auto before = Samples(*clip, 1900, 40);
    EXPECT_EQ(before[0], 1900 * 16);
    EXPECT_EQ(before[78], 1939 * 16);
    std::vector<char> buffer(1920 * 8 + 8192);
    int offset = -1, filled = -1;
    log.Clear();
    EXPECT_FALSE(clip->LoadAudioFrames(3000, 1920, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_TRUE(log.HasPart("MxfImp::LoadAudioFrames - mAudioReader.ReadFrame() failed"));
    EXPECT_GE(fault.Failed(), 1);
}

TEST_F(DigitalCinemaMxf, ConfigurationModelLineAndWritingRefused)
{
    EXPECT_TRUE(OmekMxf::ConfigLine("model=Studio Seven\r\n"));
    EXPECT_EQ(OmekMxf::ProductName(), "Studio Seven");
    EXPECT_FALSE(OmekMxf::ConfigLine("speed=2"));
    EXPECT_FALSE(OmekMxf::ConfigLine(nullptr));
    // Our own OP1a file names "Moravent": another model no longer accepts it.
    const std::string path = dir.File("op1a.mxf");
    ASSERT_TRUE(WritePictures(path, Codestreams(1), LS_MXF_OP1A));
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_TRUE(log.HasPart("Unknown label set (SMPTE/INTEROP)"));
    EXPECT_TRUE(OmekMxf::ConfigLine("model=Moravent"));
    EXPECT_NE(Open(path), nullptr);
}

namespace {

const char kKey[] = "000102030405060708090a0b0c0d0e0f";

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

}  // namespace

TEST_F(DigitalCinemaMxf, PicturesWrittenThroughTheClipReadBackAndProbe)
{
    const auto frames = Codestreams(3);
    struct Case {
        const char* name;
        std::string options;
        int labelSet;
    } cases[] = {
        {"smpte", "pixel=47,fps=24", 2},
        {"interop", "pixel=47,fps=24,interop=1", 1},
        {"op1a", "pixel=47,fps=24,force_op1a=1", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mxf");
        ASSERT_TRUE(WriteThroughClip(path, c.options, frames));
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        int type = 0;
        EXPECT_TRUE(clip->GetProperty("DciMxfType", &type));
        EXPECT_EQ(type, c.labelSet);
        EXPECT_EQ(clip->GetPixel(), 47);
        EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 24.0);
        EXPECT_EQ(clip->mColorRange, 1);  // full range unless asked otherwise
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(Frame(*clip, n), frames[n]) << n;
        int tc = 0, ub = 0;
        clip->GetTimeCode(&tc, &ub);
        EXPECT_EQ(tc, 0x01000002);
        const std::string probe = Shell("ffprobe -v error -count_frames -show_entries "
                                        "stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                                        "-of compact=p=0:nk=1 '" + path + "'");
        EXPECT_NE(probe.find("jpeg2000|256|128|24/1|3"), std::string::npos) << probe;
    }

    // The same frame twice is written once; a gap fails.
    const std::string path = dir.File("order.mxf");
    {
        auto clip = Create(path, "pixel=47,fps=25");
        ASSERT_NE(clip, nullptr);
        auto put = [&](int n) {
            clip->mOpenFrameId = n;
            return clip->PutFrame(reinterpret_cast<const char*>(frames[0].data()), static_cast<int>(frames[0].size()),
                                  0, static_cast<int>(frames[0].size()));
        };
        EXPECT_TRUE(put(0));
        EXPECT_TRUE(put(1));
        EXPECT_TRUE(put(1));
        EXPECT_TRUE(log.HasPart("mFrame < mLastFrameWritten, skipping frame"));
        EXPECT_FALSE(put(3));
        EXPECT_TRUE(put(2));
    }
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25.0);
}

namespace {

// The codestream with the data of its first segment of marker `code`
// replaced by `size` bytes of 0x22.
std::vector<byte_t> WithSegment(const std::vector<byte_t>& codestream, int code, std::size_t size)
{
    for (std::size_t i = 2; i + 4 <= codestream.size();) {
        const std::size_t length = codestream[i + 2] << 8 | codestream[i + 3];
        if (codestream[i + 1] == code) {
            std::vector<byte_t> out(codestream.begin(), codestream.begin() + i + 2);
            out.push_back(static_cast<byte_t>((size + 2) >> 8));
            out.push_back(static_cast<byte_t>(size + 2));
            out.insert(out.end(), size, 0x22);
            out.insert(out.end(), codestream.begin() + i + 2 + length, codestream.end());
            return out;
        }
        i += 2 + length;
    }
    return codestream;
}

}  // namespace

// ffmpeg seeks through the footer's index: the frame it returns after a
// seek to frame n is codestream n, in every label set.
TEST_F(DigitalCinemaMxf, FfmpegSeeksToEveryFrameThroughTheIndex)
{
    const auto frames = Codestreams(6);
    for (const char* options : {"pixel=47,fps=24", "pixel=47,fps=24,interop=1", "pixel=47,fps=24,force_op1a=1"}) {
        SCOPED_TRACE(options);
        const std::string path = dir.File("seek.mxf");
        ASSERT_TRUE(WriteThroughClip(path, options, frames));
        for (int n : {4, 1, 5, 3}) {
            const std::string out = dir.File("frame.j2c");
            const std::string log = Shell("ffmpeg -v error -y -ss " + std::to_string(n / 24.0) + " -i '" + path +
                                          "' -map 0:v:0 -frames:v 1 -c copy -f rawvideo '" + out + "' 2>&1");
            EXPECT_EQ(log, "") << n;
            std::ifstream in(out, std::ios::binary);
            const std::vector<byte_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_TRUE(got == frames[std::size_t(n)]) << n << ": " << got.size() << " bytes";
        }
    }
}

TEST_F(DigitalCinemaMxf, CodingStyleAndQuantizationOfTheFirstCodestream)
{
    const auto frames = Codestreams(1);
    const std::string path = dir.File("cod.mxf");
    ASSERT_TRUE(WriteThroughClip(path, "pixel=47,fps=24", frames));
    JP2K::MXFReader reader;
    ASSERT_EQ(reader.OpenRead(path), RESULT_OK);
    JP2K::PictureDescriptor p;
    ASSERT_EQ(reader.FillPictureDescriptor(p), RESULT_OK);
    // The COD and QCD segments are stored as they are in the codestream.
    const std::string bytes(frames[0].begin(), frames[0].end());
    ASSERT_GT(p.CodingStyleLength, 0u);
    ASSERT_GE(p.QuantizationLength, 16u);
    EXPECT_NE(bytes.find(std::string("\xff\x52") + char((p.CodingStyleLength + 2) >> 8) +
                         char(p.CodingStyleLength + 2) +
                         std::string(reinterpret_cast<const char*>(p.CodingStyleDefault), p.CodingStyleLength)),
              std::string::npos);
    EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(p.QuantizationDefault), p.QuantizationLength)),
              std::string::npos);

    struct Case {
        int code;
        std::size_t size;
        const char* logged;
    } cases[] = {
        {0x52, 50, "unsupported NextMarker.m_DataSize"},
        {0x5c, 5, "No quantization signaled"},
        {0x5c, 300, "Quantization Default length exceeds maximum"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(WriteThroughClip(dir.File("bad.mxf"), "pixel=47,fps=24", {WithSegment(frames[0], c.code, c.size)}))
            << c.logged;
        EXPECT_TRUE(log.HasPart(c.logged)) << c.logged;
    }
}

TEST_F(DigitalCinemaMxf, StereoscopicFramesAlternateEyes)
{
    const auto frames = Codestreams(6);
    const std::string path = dir.File("stereo.mxf");
    ASSERT_TRUE(WriteThroughClip(path, "pixel=47,fps=24,stereoscopic=1", frames));
    ASDCP::JP2K::MXFSReader reader;
    ASSERT_EQ(reader.OpenRead(path), RESULT_OK);
    JP2K::PictureDescriptor p;
    ASSERT_EQ(reader.FillPictureDescriptor(p), RESULT_OK);
    EXPECT_EQ(p.ContainerDuration, 3u);
    EXPECT_EQ(p.SampleRate, Rational(48, 1));
    reader.Close();

    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 6);
    EXPECT_EQ(Frame(*clip, 5), frames[5]);  // right eye of stereo frame 2
    int tc = 0, ub = 0;
    clip->GetTimeCode(&tc, &ub);
    EXPECT_EQ(tc, 0x01000002);
    EXPECT_EQ(Frame(*clip, 2), frames[2]);  // its left eye
}

TEST_F(DigitalCinemaMxf, EncryptedTracksWithIntegrityValues)
{
    const auto frames = Codestreams(2);
    const std::string key = std::string("key=") + kKey;
    for (const char* labels : {"", ",interop=1"}) {
        SCOPED_TRACE(labels);
        const std::string path = dir.File(std::string("enc") + labels + ".mxf");
        ASSERT_TRUE(WriteThroughClip(path, "pixel=47,fps=24," + key + labels, frames));
        EXPECT_FALSE(log.HasPart(kKey));  // the key is never logged

        auto clip = Open(path, key);
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->IsEncrypted());
        ASSERT_NE(clip->GetKeyId(), nullptr);  // a random key id was written
        EXPECT_EQ(Frame(*clip, 1), frames[1]);
        EXPECT_EQ(clip->mEncryptedSourceLength, static_cast<std::int64_t>(frames[1].size()));
        // Without the key the encrypted source arrives.
        auto locked = Open(path);
        ASSERT_NE(locked, nullptr);
        EXPECT_NE(Frame(*locked, 1), frames[1]);

        // ffmpeg decrypts our track to the same codestreams.
        const std::string raw = path + ".j2c";
        Shell(std::string("ffmpeg -v error -cryptokey ") + kKey + " -i '" + path + "' -map 0:v -c copy -f rawvideo '" +
              raw + "' 2>&1");
        std::string expected;
        for (const auto& f : frames)
            expected.append(f.begin(), f.end());
        EXPECT_EQ(qemtest::ReadFile(raw), expected);

        // Damage the last integrity value: SMPTE fails the frame, Interop
        // reads it with the error logged.
        std::string bytes = qemtest::ReadFile(path);
        const std::size_t footer =
            bytes.rfind(std::string("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x04", 14));
        ASSERT_NE(footer, std::string::npos);
        bytes[footer - 2] ^= 0x01;
        const std::string damaged = dir.File(std::string("damaged") + labels + ".mxf");
        qemtest::WriteFile(damaged, bytes);
        auto hurt = Open(damaged, key);
        ASSERT_NE(hurt, nullptr);
        log.Clear();
        const bool interop = std::string(labels).find("interop") != std::string::npos;
        const auto frame = Frame(*hurt, 1, interop);
        if (interop) {
            EXPECT_EQ(frame, frames[1]);
            EXPECT_TRUE(log.HasPart("HMAC authentication failed for INTEROP MXF, overriding error"));
        } else {
            EXPECT_TRUE(log.HasPart("mJp2kReader.ReadFrame() failed"));
        }
    }
    // An OP1a file asked for as Interop takes the integrity key of its
    // label set, so that reading checks it.
    const std::string op1a = dir.File("enc-op1a.mxf");
    ASSERT_TRUE(WriteThroughClip(op1a, "pixel=47,fps=24,interop=1,force_op1a=1," + key, frames));
    {
        auto clip = Open(op1a, key);
        ASSERT_NE(clip, nullptr);
        log.Clear();
        EXPECT_EQ(Frame(*clip, 0), frames[0]);
        EXPECT_FALSE(log.HasPart("HMAC authentication failed"));
    }

    // A given key id and asset id are written and read back.
    const std::string ids = dir.File("ids.mxf");
    ASSERT_TRUE(WriteThroughClip(ids, "pixel=47,fps=24," + key + ",keyid=ffeeddccbbaa99887766554433221100,"
                                      "assetid=00112233445566778899aabbccddeeff",
                                 frames));
    auto clip = Open(ids, key);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->GetKeyId(), nullptr);
    EXPECT_EQ(clip->GetKeyId()[0], 0xff);
    ASSERT_NE(clip->GetAssetId(), nullptr);
    EXPECT_EQ(clip->GetAssetId()[15], 0xff);
}

TEST_F(DigitalCinemaMxf, SoundWrittenThroughTheClipInSplitBlocks)
{
    // 23.976: edit units of 2002 samples; blocks that split edit units, the
    // last one ending inside the fourth.
    const std::string path = dir.File("sound.mxf");
    const int total = 8008;
    std::vector<int> samples(static_cast<std::size_t>(total) * 2);
    for (int i = 0; i < total; ++i) {
        samples[i * 2] = (i * 16) << 8;
        samples[i * 2 + 1] = (i * 16 + 1) << 8;
    }
    {
        auto clip = Create(path, "audio=1,fps=23.976,channels=2,frequency=48000,key=" + std::string(kKey));
        ASSERT_NE(clip, nullptr);
        int at = 0;
        for (int block : {1000, 3000, total - 4000 - 1}) {
            ASSERT_TRUE(clip->SaveAudioFrames(0, block, 2, 0, samples.data() + at * 2, block * 8));
            at += block;
        }
        ASSERT_TRUE(clip->SaveAudioFramesFlush());
    }
    auto clip = Open(path, "audio=1,key=" + std::string(kKey));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->IsEncrypted());
    EXPECT_EQ(clip->mAudio.mTotalFrames, total);
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 24000.0 / 1001);
    const auto back = Samples(*clip, 0, total);
    for (int i = 0; i < total - 1; ++i)
        ASSERT_EQ(back[i * 2 + 1], i * 16 + 1) << i;
    EXPECT_EQ(back[(total - 1) * 2], 0);  // padded with silence

    const std::string plain = dir.File("plain.mxf");
    {
        auto w = Create(plain, "audio=1,fps=24,channels=2,channelconfiguration=4");
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->SaveAudioFrames(0, 4000, 2, 0, samples.data(), 4000 * 8));
    }
    auto back2 = Open(plain, "audio=1");
    ASSERT_NE(back2, nullptr);
    int format = 0;
    EXPECT_TRUE(back2->GetProperty("MxfChannelFormat", &format));
    EXPECT_EQ(format, 4);
    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:"
                                    "format=duration -of compact=p=0:nk=1 '" + plain + "'");
    EXPECT_NE(probe.find("pcm_s24le|48000|2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("0.083333"), std::string::npos) << probe;
}

TEST_F(DigitalCinemaMxf, CreateHeaderRefusesWhatTrackFilesCannotHold)
{
    struct Case {
        const char* options;
        const char* logged;
    } cases[] = {
        {"audio=1,frequency=44100", "only 48KHz or 96KHz allowed"},
        {"audio=1,bits=16", "only 24 bits allowed"},
        {"audio=1,fps=27", "unsupported fps"},
        {"audio=1,channels=40", "unsupported mAudio.mChannels"},
        {"pixel=47,key=000102030405060708090a0b0c0d0e0", "option \"key\" is not 32 hexadecimal digits"},
        {"pixel=47,fps=1001", "OmekMxf::CreateHeader - unsupported fps"},
        {"pixel=12", "unsupported mPixel"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Create(dir.File("refused.mxf"), c.options), nullptr) << c.options;
        EXPECT_TRUE(log.HasPart(c.logged)) << c.options;
    }
    EXPECT_FALSE(log.HasPart("000102030405060708090a0b0c0d0e0"));
}

namespace {

const char kSubtitleId[] = "8c2a3a4e-5b1f-4c3d-9e2a-0123456789ab";
const char kImageId[] = "5f6e7d8c-0001-4a2b-8c3d-abcdefabcdef";

std::string SmpteDocument()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<SubtitleReel xmlns=\"http://www.smpte-ra.org/schemas/428-7/2010/DCST\">\n"
                       "  <Id>urn:uuid:") +
           kSubtitleId +
           "</Id>\n  <ContentTitleText>Test</ContentTitleText>\n  <EditRate>24 1</EditRate>\n"
           "  <SubtitleList>\n"
           "    <Subtitle SpotNumber=\"1\" TimeIn=\"00:00:00:10\" TimeOut=\"00:00:01:12\">\n"
           "      <Text>Hello</Text>\n    </Subtitle>\n"
           "    <Subtitle SpotNumber=\"2\" TimeIn=\"00:00:01:20\" TimeOut=\"00:00:02:00\">\n"
           "      <Image>urn:uuid:" +
           kImageId + "</Image>\n    </Subtitle>\n  </SubtitleList>\n</SubtitleReel>\n";
}

// One Atmos frame: a PCM sub-frame of `samples` 24-bit samples at 48 kHz in
// `channels` channels (channel c of sample s holds base + s * 4 + c), then
// a sub-frame of another kind.
std::vector<unsigned char> AtmosFrame(int channels, int samples, int base)
{
    std::vector<unsigned char> pcm{0x42, static_cast<unsigned char>(channels)};
    for (int c = 0; c < channels; ++c)
        pcm.push_back(static_cast<unsigned char>(c));
    for (int s = 0; s < samples; ++s)
        for (int c = 0; c < channels; ++c) {
            const int v = base + s * 4 + c;
            pcm.push_back(v & 0xff);
            pcm.push_back((v >> 8) & 0xff);
            pcm.push_back((v >> 16) & 0xff);
        }
    std::vector<unsigned char> frame;
    auto sub = [&](unsigned char tag, const std::vector<unsigned char>& payload) {
        frame.push_back(tag);
        const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
        for (int i = 3; i >= 0; --i)
            frame.push_back(static_cast<unsigned char>(n >> (8 * i)));
        frame.insert(frame.end(), payload.begin(), payload.end());
    };
    if (channels > 0)
        sub(1, pcm);
    sub(2, std::vector<unsigned char>(40, 0x5a));
    return frame;
}

}  // namespace

TEST_F(DigitalCinemaMxf, TimedTextWrittenAlwaysSmpteAndReadBack)
{
    const std::string document = SmpteDocument();
    for (const char* extra : {"", ",key=000102030405060708090a0b0c0d0e0f"}) {
        SCOPED_TRACE(extra);
        const std::string path = dir.File(std::string("subtitle") + (*extra ? "-enc" : "") + ".mxf");
        {
            auto clip = Create(path, std::string("subtitle=1,interop=1") + extra);
            ASSERT_NE(clip, nullptr);
            EXPECT_FALSE(clip->PutFrame("x", 1, 0, 1));  // a subtitle clip takes no pictures
            ASSERT_TRUE(clip->PutSubtitleString(document.c_str()));
        }
        auto clip = Open(path, extra + (*extra ? 1 : 0));
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mTimedTextTrackCount, 1);
        EXPECT_EQ(clip->mVideoTrackCount, 0);
        int type = 0;
        EXPECT_TRUE(clip->GetProperty("DciMxfType", &type));
        EXPECT_EQ(type, 2);  // SMPTE although "interop" was asked
        EXPECT_EQ(clip->mVideo.mTotalFrames, 48);
        ASSERT_NE(clip->GetAssetId(), nullptr);
        EXPECT_EQ(clip->GetAssetId()[0], 0x8c);
        std::string back;
        ASSERT_TRUE(clip->GetTimedTextResource(back));
        EXPECT_EQ(back, document);
        EXPECT_EQ(clip->IsEncrypted(), *extra != 0);
    }
}

TEST_F(DigitalCinemaMxf, SubtitleImagesArriveAsBmp32)
{
    const std::string png = dir.File("red.png");
    Shell("ffmpeg -v error -f lavfi -i color=c=red:size=8x4 -frames:v 1 '" + png + "' 2>&1");
    const std::string pngBytes = qemtest::ReadFile(png);
    ASSERT_FALSE(pngBytes.empty());
    TimedText::DCSubtitleParser parser;
    ASSERT_EQ(parser.OpenRead(SmpteDocument()), RESULT_OK);
    TimedText::TimedTextDescriptor tdesc;
    ASSERT_EQ(parser.FillTimedTextDescriptor(tdesc), RESULT_OK);
    ASSERT_EQ(tdesc.ResourceList.size(), 1u);
    EXPECT_EQ(tdesc.ResourceList[0].Type, TimedText::MT_PNG);
    EXPECT_EQ(tdesc.EditRate, Rational(24, 1));
    const std::string path = dir.File("images.mxf");
    {
        WriterInfo info;
        TimedText::MXFWriter writer;
        ASSERT_EQ(writer.OpenWrite(path, info, tdesc), RESULT_OK);
        ASSERT_EQ(writer.WriteTimedTextResource(SmpteDocument()), RESULT_OK);
        FrameBuffer fb;
        fb.Capacity(static_cast<ui32_t>(pngBytes.size()));
        std::memcpy(fb.Data(), pngBytes.data(), pngBytes.size());
        fb.Size(static_cast<ui32_t>(pngBytes.size()));
        ASSERT_EQ(writer.WriteAncillaryResource(fb, tdesc.ResourceList[0].ResourceID, TimedText::MT_PNG), RESULT_OK);
        ASSERT_EQ(writer.Finalize(), RESULT_OK);
    }
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    std::vector<char> out(8 * 4 * 4 + 512 + 4096);
    unsigned filled = 0;
    ASSERT_TRUE(clip->GetAncillaryResource(out.data(), &filled, static_cast<int>(out.size()),
                                           (std::string("urn:uuid:") + kImageId).c_str()));
    EXPECT_EQ(std::string(out.data(), filled), pngBytes);
    ASSERT_TRUE(clip->GetSubtitleImageAsBmp32(out.data(), &filled, static_cast<int>(out.size()), kImageId));
    EXPECT_EQ(filled, 8u * 4 * 4 + 512);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[1], 'M');
    EXPECT_GT(static_cast<unsigned char>(out[512 + 2]), 240);  // red, in B, G, R, A
    EXPECT_LT(static_cast<unsigned char>(out[512 + 0]), 16);
    EXPECT_FALSE(clip->GetSubtitleImageAsBmp32(out.data(), &filled, static_cast<int>(out.size()),
                                               "00000000000000000000000000000000"));
    EXPECT_FALSE(clip->GetAncillaryResource(out.data(), &filled, static_cast<int>(out.size()), "zz"));
}

TEST_F(DigitalCinemaMxf, SubtitleDocumentsTheParserRefusesOrReads)
{
    const std::string interop = std::string("<?xml version=\"1.0\"?><DCSubtitle Version=\"1.0\"><SubtitleID>") +
                                kSubtitleId +
                                "</SubtitleID><Font><Subtitle TimeIn=\"00:00:00:000\" TimeOut=\"00:00:01:125\">"
                                "<Text>Hi</Text></Subtitle></Font></DCSubtitle>";
    TimedText::DCSubtitleParser parser;
    ASSERT_EQ(parser.OpenRead(interop), RESULT_OK);
    TimedText::TimedTextDescriptor tdesc;
    ASSERT_EQ(parser.FillTimedTextDescriptor(tdesc), RESULT_OK);
    EXPECT_EQ(tdesc.ContainerDuration, 36u);  // 1.5 s at 24
    EXPECT_EQ(tdesc.AssetID[15], 0xab);
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"not XML", "subtitles"},
        {"no asset id", "<SubtitleReel><EditRate>24 1</EditRate></SubtitleReel>"},
        {"other document", "<CompositionPlaylist><Id>urn:uuid:" + std::string(kSubtitleId) +
                               "</Id></CompositionPlaylist>"},
        {"outside entity", "<?xml version=\"1.0\"?><!DOCTYPE DCSubtitle [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                           "<DCSubtitle><SubtitleID>&x;</SubtitleID></DCSubtitle>"},
        {"empty", ""},
    };
    for (const Case& c : cases)
        EXPECT_LT(parser.OpenRead(c.text), 0) << c.name;
    // A clip that is not a subtitle clip takes no document.
    auto picture = Create(dir.File("pic.mxf"), "pixel=47");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->PutSubtitleString(interop.c_str()));
}

TEST_F(DigitalCinemaMxf, AtmosTracksCarryFramesAndTheirPcm)
{
    const std::string path = dir.File("atmos.mxf");
    const int n = 2000;  // samples per frame at 24 fps
    const std::vector<std::vector<unsigned char>> frames = {AtmosFrame(2, n, 0), AtmosFrame(2, n, n * 4),
                                                            AtmosFrame(1, n, 0), AtmosFrame(2, n, 3 * n * 4)};
    {
        auto clip = Create(path, "atmos=1,fps=24,atmos_maxchannelcount=10,atmos_maxobjectcount=118,"
                                 "atmos_id=00112233445566778899aabbccddeeff,atmos_version=1,atmos_firstframe=86400");
        ASSERT_NE(clip, nullptr);
        for (const auto& f : frames)
            ASSERT_TRUE(clip->PutAtmosFrame(f.data(), static_cast<int>(f.size()), static_cast<int>(f.size())));
    }
    // As video: refused, but marked for the audio open.
    {
        std::unique_ptr<OmekIo> video(OmekIo::New("mxf"));
        EXPECT_FALSE(video->OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_EQ(video->GetAudioTrackCount(), 1);
        EXPECT_TRUE(dynamic_cast<OmekMxf&>(*video).mAtmosTrack);
    }
    auto clip = Open(path, "audio=1");
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->mAtmosTrack);
    int atmos = 0;
    EXPECT_TRUE(clip->GetProperty("Atmos", &atmos));
    EXPECT_EQ(atmos, 1);
    std::string descriptor;
    EXPECT_TRUE(clip->GetProperty("AtmosDescriptor", descriptor));
    EXPECT_EQ(descriptor, "atmos_firstframe=86400,atmos_maxchannelcount=10,atmos_maxobjectcount=118,"
                          "atmos_id=00112233445566778899aabbccddeeff,atmos_version=1");
    double count = 0;
    EXPECT_TRUE(clip->GetProperty("AtmosFrameCount", &count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(clip->GetAudioChannels(), 2);
    EXPECT_EQ(clip->GetAudioBits(), 24);
    EXPECT_DOUBLE_EQ(clip->GetAudioFrequency(), 48000.0);
    EXPECT_EQ(clip->mAudio.mTotalFrames, 4 * n);

    // Across frames 0 and 1; frame 2 changed its channel count: silence.
    const auto a = Samples(*clip, n - 2, 4);
    EXPECT_EQ(a[0], (n - 2) * 4);
    EXPECT_EQ(a[5], n * 4 + 1);
    EXPECT_EQ(a[7], n * 4 + 4 + 1);
    const auto b = Samples(*clip, 2 * n + 10, 2);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[3], 0);
    const auto c = Samples(*clip, 3 * n + 1, 1);
    EXPECT_EQ(c[1], 3 * n * 4 + 4 + 1);

    std::vector<char> raw(1 << 16);
    int filled = 0;
    clip->mOpenFrameId = 1;
    ASSERT_TRUE(clip->GetAtmosFrame(raw.data(), static_cast<int>(raw.size()), &filled));
    EXPECT_EQ(std::vector<unsigned char>(raw.begin(), raw.begin() + filled), frames[1]);

    // A first frame without PCM: 1 channel, 16 bits, 19200 Hz.
    const std::string bare = dir.File("bare.mxf");
    {
        auto w = Create(bare, "atmos=1,fps=24");
        ASSERT_NE(w, nullptr);
        const auto f = AtmosFrame(0, 0, 0);
        ASSERT_TRUE(w->PutAtmosFrame(f.data(), static_cast<int>(f.size()), static_cast<int>(f.size())));
    }
    auto plain = Open(bare, "audio=1");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetAudioChannels(), 1);
    EXPECT_EQ(plain->GetAudioBits(), 16);
    EXPECT_DOUBLE_EQ(plain->GetAudioFrequency(), 19200.0);
    EXPECT_EQ(plain->mAudio.mTotalFrames, 800);
}

namespace {

// A UYVY picture of one grey level.
std::vector<char> Grey(int width, int height, int luma)
{
    std::vector<char> picture(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < picture.size(); i += 2) {
        picture[i] = static_cast<char>(128);
        picture[i + 1] = static_cast<char>(luma);
    }
    return picture;
}

}  // namespace

TEST_F(DigitalCinemaMxf, Mpeg2EncodedThroughTheClipAndDecodedBack)
{
    const std::string path = dir.File("mpeg2.mxf");
    const int frames = 10;
    {
        auto clip = Create(path, "pixel=107,fps=25,mpegvc_averagebitrate=8000000,mpegvc_level=8", 720, 576);
        ASSERT_NE(clip, nullptr);
        clip->SetTimeCode(0x10000000, 0);
        for (int n = 0; n < frames; ++n) {
            const auto picture = Grey(720, 576, 32 + 16 * n);
            clip->mOpenFrameId = n;
            ASSERT_TRUE(clip->PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                       static_cast<int>(picture.size())))
                << n;
        }
    }
    // The pictures the encoder still held at the end are in the file.
    const std::string probe = Shell("ffprobe -v error -count_frames -show_entries "
                                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                                    "-of compact=p=0:nk=1 '" + path + "'");
    EXPECT_NE(probe.find("mpeg2video|720|576|25/1|10"), std::string::npos) << probe;
    MPEG2::MXFReader reader;
    ASSERT_EQ(reader.OpenRead(path), RESULT_OK);
    MPEG2::VideoDescriptor vdesc;
    ASSERT_EQ(reader.FillVideoDescriptor(vdesc), RESULT_OK);
    EXPECT_EQ(vdesc.ContainerDuration, 10u);
    EXPECT_EQ(vdesc.AspectRatio, Rational(4, 3));  // 720 x 576 without a pixel aspect
    EXPECT_EQ(vdesc.BitRate, 8000000u);            // bit-rate mode 1: the average
    EXPECT_EQ(vdesc.ProfileAndLevel, 0x44u);
    reader.Close();

    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetPixel(), 107);
    EXPECT_EQ(clip->GetX(), 720);
    EXPECT_EQ(clip->GetY(), 576);
    EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
    for (int n : {5, 0, 9}) {
        std::vector<char> buffer(720 * 576 * 2 + 4096);
        int ho = 0, hs = 0, offset = 0, size = 0;
        clip->mOpenFrameId = n;
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size)) << n;
        EXPECT_EQ(size, 720 * 576 * 2);
        const int luma = static_cast<unsigned char>(buffer[(288 * 720 + 360) * 2 + 1]);
        EXPECT_NEAR(luma, 32 + 16 * n, 6) << n;
        EXPECT_FALSE(clip->mFrameEncoded);
    }
    int tc = 0, ub = 0;
    clip->GetTimeCode(&tc, &ub);
    EXPECT_EQ(tc, 0x10000009);
}

TEST_F(DigitalCinemaMxf, Mpeg2RateCodesAndTheKitsFieldHeight)
{
    struct Case {
        const char* fps;
        int code;
    } cases[] = {{"23.976", 1}, {"24", 2}, {"25", 3}, {"29.97", 4}, {"50", 6}, {"59.94", 7}};
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string("rate") + c.fps + ".mxf");
        {
            // MPEG-2 tracks stay OP-Atom even when OP1a is asked for.
            auto clip = Create(path,
                               std::string("pixel=107,mpegvc_gopn=1,mpegvc_gopm=1,mpegvc_level=8,force_op1a=1,"
                                           "mpegvc_averagebitrate=4000000,fps=") + c.fps,
                               64, 64);
            ASSERT_NE(clip, nullptr);
            const auto picture = Grey(64, 64, 100);
            clip->mOpenFrameId = 0;
            ASSERT_TRUE(clip->PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                       static_cast<int>(picture.size())));
        }
        MPEG2::MXFReader reader;
        ASSERT_EQ(reader.OpenRead(path), RESULT_OK) << c.fps;
        MPEG2::FrameBuffer fb;
        fb.Capacity(1 << 20);
        ASSERT_EQ(reader.ReadFrame(0, fb), RESULT_OK);
        EXPECT_EQ(fb.FrameType(), MPEG2::FRAME_I);
        ASSERT_GT(fb.Size(), 12u);
        EXPECT_EQ(fb.RoData()[7] & 15, c.code) << c.fps;
        WriterInfo written;
        ASSERT_EQ(reader.FillWriterInfo(written), RESULT_OK);
        EXPECT_EQ(written.LabelSetType, LS_MXF_SMPTE);
        MPEG2::VideoDescriptor vdesc;
        ASSERT_EQ(reader.FillVideoDescriptor(vdesc), RESULT_OK);
        EXPECT_EQ(vdesc.AspectRatio, Rational(1, 1));  // the square raster's own shape
    }

    // An encrypted MPEG-2 track decodes with its key and is refused without.
    const std::string locked = dir.File("mpeg2-enc.mxf");
    {
        auto clip = Create(locked,
                           std::string("pixel=107,mpegvc_gopn=4,mpegvc_gopm=2,mpegvc_level=8,fps=25,"
                                       "mpegvc_averagebitrate=4000000,key=") + kKey,
                           64, 64);
        ASSERT_NE(clip, nullptr);
        for (int n = 0; n < 5; ++n) {
            const auto picture = Grey(64, 64, 40 + 30 * n);
            clip->mOpenFrameId = n;
            ASSERT_TRUE(clip->PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                       static_cast<int>(picture.size())));
        }
    }
    {
        auto open = Open(locked, std::string("key=") + kKey);
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->IsEncrypted());
        std::vector<char> buffer(64 * 64 * 2 + 4096);
        int ho = 0, hs = 0, offset = 0, size = 0;
        open->mOpenFrameId = 3;
        ASSERT_TRUE(open->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        EXPECT_NEAR(static_cast<unsigned char>(buffer[(32 * 64 + 32) * 2 + 1]), 130, 6);
        auto closed = Open(locked);
        ASSERT_NE(closed, nullptr);
        log.Clear();
        closed->mOpenFrameId = 3;
        EXPECT_FALSE(closed->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        EXPECT_TRUE(log.HasPart("encrypted frame, decryption key is missing"));
    }

    // A kit-written track of separate fields reports the frame height.
    const std::string source = dir.File("rate25.mxf");
    MPEG2::MXFReader reader;
    ASSERT_EQ(reader.OpenRead(source), RESULT_OK);
    MPEG2::FrameBuffer fb;
    fb.Capacity(1 << 20);
    ASSERT_EQ(reader.ReadFrame(0, fb), RESULT_OK);
    const std::string kit = dir.File("kit.mxf");
    WriterInfo info;
    info.ProductName = "VIVEv recorder";
    MPEG2::VideoDescriptor vdesc;
    vdesc.EditRate = Rational(25, 1);
    vdesc.StoredWidth = 64;
    vdesc.StoredHeight = 32;
    vdesc.FrameLayout = 1;
    vdesc.ComponentDepth = 8;
    vdesc.HorizontalSubsampling = 2;
    vdesc.VerticalSubsampling = 2;
    MPEG2::MXFWriter writer;
    ASSERT_EQ(writer.OpenWrite(kit, info, vdesc), RESULT_OK);
    ASSERT_EQ(writer.WriteFrame(fb), RESULT_OK);
    ASSERT_EQ(writer.Finalize(), RESULT_OK);
    auto clip = Open(kit);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetY(), 64);
    EXPECT_EQ(clip->GetFields(), 2);
}
