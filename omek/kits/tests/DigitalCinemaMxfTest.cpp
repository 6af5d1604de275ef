// Digital-cinema track files through the clip: JPEG 2000 pictures and PCM
// sound of files our track-file layer wrote, the label sets it accepts, and
// the refusals that send a file to the audio open or to other readers.
#include "omek/kits/OmekMxf.h"
#include "platform/asdcp/AS_DCP.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/jp2k/OpjCodestream.h"

#include <gtest/gtest.h>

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

    std::unique_ptr<OmekIo> writer(OmekIo::New("mxf"));
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->CreateSequence(dir.File("new.mxf").c_str(), "pixel=47"));
}
