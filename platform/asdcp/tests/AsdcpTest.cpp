// Track files of the digital-cinema layer: what we write we read back,
// ffprobe reads it with its size, rate and duration, and files of outside
// writers get their essence kind and label set.
#include "platform/asdcp/AS_DCP.h"

#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/jp2k/OpjCodestream.h"
#include "testing/mxf/MxfLabels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

using namespace ASDCP;

namespace {

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// "key=value" lines of ffprobe for the first stream.
std::map<std::string, std::string> Probe(const std::string& file)
{
    std::map<std::string, std::string> result;
    std::istringstream in(Shell("ffprobe -v error -count_frames -show_entries "
                              "stream=codec_name,width,height,r_frame_rate,sample_rate,channels,nb_read_frames:"
                              "format=duration -of default=noprint_wrappers=1 '" +
                              file + "' 2>&1"));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && !result.count(line.substr(0, eq)))
            result[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return result;
}

std::vector<std::vector<byte_t>> Codestreams(int count, int precision, int rsiz)
{
    std::vector<std::vector<byte_t>> frames;
    for (int i = 0; i < count; ++i) {
        jp2ktest::OpjOptions o;
        o.width = 256;
        o.height = 128;
        o.precision = precision;
        o.rsiz = rsiz;
        o.flat = true;
        o.seed = static_cast<unsigned>(i + 1);
        frames.push_back(jp2ktest::OpjEncode(o));
    }
    return frames;
}

Result_t WriteJp2k(const std::string& file, const std::vector<std::vector<byte_t>>& frames, MXFVersion_t labelSet,
                   const TimecodeInfo* tc = nullptr)
{
    WriterInfo info;
    info.LabelSetType = labelSet;
    for (int i = 0; i < 16; ++i)
        info.AssetUUID[i] = static_cast<byte_t>(0xa0 + i);
    JP2K::PictureDescriptor pdesc;
    pdesc.EditRate = Rational(24, 1);
    pdesc.StoredWidth = 256;
    pdesc.StoredHeight = 128;
    pdesc.ComponentMaxRef = 4095;
    pdesc.ComponentMinRef = 0;
    JP2K::MXFWriter writer;
    Result_t r = writer.OpenWrite(file, info, pdesc, 16384, tc);
    if (ASDCP_FAILURE(r))
        return r;
    for (const auto& f : frames) {
        FrameBuffer fb;
        fb.Capacity(static_cast<ui32_t>(f.size()));
        std::copy(f.begin(), f.end(), fb.Data());
        fb.Size(static_cast<ui32_t>(f.size()));
        r = writer.WriteFrame(fb);
        if (ASDCP_FAILURE(r))
            return r;
    }
    return writer.Finalize();
}

PCM::AudioDescriptor Audio(int rate, Rational edit, ui32_t channels)
{
    PCM::AudioDescriptor a;
    a.EditRate = edit;
    a.AudioSamplingRate = Rational(rate, 1);
    a.ChannelCount = channels;
    a.QuantizationBits = 24;
    return a;
}

// Frame e of a PCM track: sample s of channel c holds (s + e * 10000) * 4 + c.
Result_t WritePcm(const std::string& file, const PCM::AudioDescriptor& adesc, int frames)
{
    WriterInfo info;
    PCM::MXFWriter writer;
    Result_t r = writer.OpenWrite(file, info, adesc);
    if (ASDCP_FAILURE(r))
        return r;
    FrameBuffer fb;
    fb.Capacity(PCM::CalcFrameBufferSize(adesc));
    for (int e = 0; e < frames; ++e) {
        const ui32_t samples = PCM::CalcSamplesPerFrame(adesc, e);
        byte_t* p = fb.Data();
        for (ui32_t s = 0; s < samples; ++s)
            for (ui32_t c = 0; c < adesc.ChannelCount; ++c) {
                const ui32_t v = (s + e * 10000) * 4 + c;
                *p++ = v & 0xff;
                *p++ = (v >> 8) & 0xff;
                *p++ = (v >> 16) & 0xff;
            }
        fb.Size(samples * adesc.ChannelCount * 3);
        r = writer.WriteFrame(fb);
        if (ASDCP_FAILURE(r))
            return r;
    }
    return writer.Finalize();
}

}  // namespace

TEST(AsdcpTest, CodestreamHeaderOfOpenJpegStreamsAndBrokenOnes)
{
    const auto cinema = Codestreams(1, 12, 3)[0];
    const auto rgb8 = Codestreams(1, 8, 0)[0];
    ASSERT_FALSE(cinema.empty());
    ASSERT_FALSE(rgb8.empty());
    JP2K::PictureDescriptor p;
    ASSERT_EQ(JP2K::ParseCodestreamHeader(cinema.data(), static_cast<ui32_t>(cinema.size()), p), RESULT_OK);
    EXPECT_EQ(p.Rsize, 3u);
    EXPECT_EQ(p.Xsize, 256u);
    EXPECT_EQ(p.Ysize, 128u);
    EXPECT_EQ(p.Csize, 3u);
    EXPECT_EQ(p.ImageComponents[0].Ssize, 11);
    ASSERT_EQ(JP2K::ParseCodestreamHeader(rgb8.data(), static_cast<ui32_t>(rgb8.size()), p), RESULT_OK);
    EXPECT_EQ(p.ImageComponents[2].Ssize, 7);

    auto lsizWrong = cinema;
    lsizWrong[5] += 1;
    auto noSoc = cinema;
    noSoc[1] = 0x90;
    struct Case {
        const char* name;
        std::vector<byte_t> bytes;
    } cases[] = {{"cut in SIZ", std::vector<byte_t>(cinema.begin(), cinema.begin() + 30)},
                 {"no SOC", noSoc},
                 {"Lsiz against Csiz", lsizWrong},
                 {"empty", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(JP2K::ParseCodestreamHeader(c.bytes.data(), static_cast<ui32_t>(c.bytes.size()), p),
                  RESULT_RAW_FORMAT)
            << c.name;
}

TEST(AsdcpTest, SamplesPerEditUnitAddUpAtEveryRate)
{
    struct Case {
        Rational edit;
        std::vector<ui32_t> samples;
    } cases[] = {
        {{24000, 1001}, {2002, 2002, 2002}},
        {{30000, 1001}, {1602, 1602, 1601, 1602, 1601}},
        {{60000, 1001}, {801, 801, 801, 801, 800}},
        {{24, 1}, {2000, 2000}},
        {{25, 1}, {1920, 1920}},
    };
    for (const Case& c : cases) {
        const auto a = Audio(48000, c.edit, 2);
        for (std::size_t e = 0; e < c.samples.size(); ++e)
            EXPECT_EQ(PCM::CalcSamplesPerFrame(a, e), c.samples[e]) << c.edit.Numerator << " unit " << e;
        EXPECT_EQ(PCM::CalcFrameBufferSize(a), 3 * 2 * c.samples[0]) << c.edit.Numerator;
    }
}

TEST(AsdcpTest, Jp2kTrackRoundTripAndFfprobe)
{
    qemtest::TempDir dir;
    const auto frames = Codestreams(3, 12, 3);
    for (MXFVersion_t labelSet : {LS_MXF_SMPTE, LS_MXF_INTEROP}) {
        const std::string file = dir.File("pic" + std::to_string(labelSet) + ".mxf");
        TimecodeInfo tc;
        tc.StartTimecode = 86400;
        tc.RoundedTimecodeBase = 24;
        ASSERT_EQ(WriteJp2k(file, frames, labelSet, &tc), RESULT_OK);

        EssenceType_t type = ESS_UNKNOWN;
        ASSERT_EQ(EssenceType(file, type), RESULT_OK);
        EXPECT_EQ(type, ESS_JPEG_2000);
        JP2K::MXFReader reader;
        ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
        JP2K::PictureDescriptor p;
        ASSERT_EQ(reader.FillPictureDescriptor(p), RESULT_OK);
        EXPECT_EQ(p.ContainerDuration, 3u);
        EXPECT_EQ(p.EditRate, Rational(24, 1));
        EXPECT_EQ(p.StoredWidth, 256u);
        EXPECT_EQ(p.StoredHeight, 128u);
        EXPECT_EQ(p.Rsize, 3u);
        EXPECT_EQ(p.ImageComponents[0].Ssize, 11);
        EXPECT_EQ(p.ComponentMaxRef, 4095);
        EXPECT_EQ(p.ComponentMinRef, 0);
        WriterInfo info;
        ASSERT_EQ(reader.FillWriterInfo(info), RESULT_OK);
        EXPECT_EQ(info.LabelSetType, labelSet);
        EXPECT_EQ(info.ProductName, "Moravent");
        EXPECT_NE(info.ProductVersion.find("asdcplib"), std::string::npos);
        EXPECT_EQ(info.AssetUUID[15], 0xaf);
        TimecodeInfo readTc;
        ASSERT_EQ(reader.ReadTimecode(readTc), RESULT_OK);
        EXPECT_EQ(readTc.StartTimecode, 86400u);
        EXPECT_EQ(readTc.RoundedTimecodeBase, 24u);

        // The caller's buffer, as the clip hands it down.
        std::vector<byte_t> memory(1 << 20);
        FrameBuffer fb;
        ASSERT_EQ(fb.SetData(memory.data(), static_cast<ui32_t>(memory.size())), RESULT_OK);
        for (ui32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(reader.ReadFrame(i, fb), RESULT_OK);
            EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[i]) << i;
        }
        jp2ktest::OpjPicture picture;
        EXPECT_TRUE(jp2ktest::OpjDecode(fb.RoData(), fb.Size(), &picture));
        EXPECT_EQ(picture.width, 256);
        EXPECT_EQ(reader.ReadFrame(3, fb), RESULT_RANGE);
        FrameBuffer tiny;
        tiny.Capacity(16);
        EXPECT_EQ(reader.ReadFrame(0, tiny), RESULT_SMALLBUF);
        PCM::MXFReader wrongReader;
        EXPECT_EQ(wrongReader.OpenRead(file), RESULT_FORMAT);

        auto probe = Probe(file);
        EXPECT_EQ(probe["codec_name"], "jpeg2000") << Shell("ffprobe -v warning '" + file + "' 2>&1");
        EXPECT_EQ(probe["width"], "256");
        EXPECT_EQ(probe["height"], "128");
        EXPECT_EQ(probe["r_frame_rate"], "24/1");
        EXPECT_EQ(probe["nb_read_frames"], "3");
        EXPECT_EQ(probe["duration"], "0.125000");
    }
}

TEST(AsdcpTest, PcmTrackRoundTripAndFfprobe)
{
    qemtest::TempDir dir;
    const std::string file = dir.File("sound.mxf");
    const auto adesc = Audio(48000, Rational(30000, 1001), 2);
    ASSERT_EQ(WritePcm(file, adesc, 5), RESULT_OK);

    EssenceType_t type = ESS_UNKNOWN;
    ASSERT_EQ(EssenceType(file, type), RESULT_OK);
    EXPECT_EQ(type, ESS_PCM_24b_48k);
    PCM::MXFReader reader;
    ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
    PCM::AudioDescriptor a;
    ASSERT_EQ(reader.FillAudioDescriptor(a), RESULT_OK);
    EXPECT_EQ(a.ContainerDuration, 5u);
    EXPECT_EQ(a.ChannelCount, 2u);
    EXPECT_EQ(a.QuantizationBits, 24u);
    EXPECT_EQ(a.BlockAlign, 6u);
    EXPECT_EQ(a.EditRate, Rational(30000, 1001));
    EXPECT_EQ(a.AudioSamplingRate, Rational(48000, 1));
    TimecodeInfo tc;
    ASSERT_EQ(reader.ReadTimecode(tc), RESULT_OK);
    EXPECT_EQ(tc.RoundedTimecodeBase, 30u);
    FrameBuffer fb;
    fb.Capacity(PCM::CalcFrameBufferSize(a));
    for (ui32_t e = 0; e < 5; ++e) {
        ASSERT_EQ(reader.ReadFrame(e, fb), RESULT_OK);
        ASSERT_EQ(fb.Size(), PCM::CalcSamplesPerFrame(a, e) * 6) << e;
        const byte_t* last = fb.RoData() + fb.Size() - 3;  // last sample of channel 1
        const ui32_t v = last[0] | last[1] << 8 | last[2] << 16;
        EXPECT_EQ(v, (PCM::CalcSamplesPerFrame(a, e) - 1 + e * 10000) * 4 + 1) << e;
    }

    auto probe = Probe(file);
    EXPECT_EQ(probe["codec_name"], "pcm_s24le") << Shell("ffprobe -v warning '" + file + "' 2>&1");
    EXPECT_EQ(probe["sample_rate"], "48000");
    EXPECT_EQ(probe["channels"], "2");
    EXPECT_EQ(probe["duration"], "0.166833");
}

// Track files are read and written through the I/O layer: a frame whose
// bytes the disk refuses fails to read while the frames around it read
// right, and a refused write fails the writing.
TEST(AsdcpTest, ARefusedTransferFailsTheFrameOrTheWriting)
{
    qemtest::TempDir dir;
    const std::string file = dir.File("faults.mxf");
    const auto adesc = Audio(48000, Rational(30000, 1001), 2);
    ASSERT_EQ(WritePcm(file, adesc, 20), RESULT_OK);
    // Frame 10 starts with the samples 400000 and 400001.
    const std::string bytes = qemtest::ReadFile(file);
    const std::size_t frame10 = bytes.find(std::string("\x80\x1A\x06\x81\x1A\x06", 6));
    ASSERT_NE(frame10, std::string::npos);
    {
        qemtest::TransferFault fault(file, static_cast<std::int64_t>(frame10) + 3000, false);
        PCM::MXFReader reader;
        ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
        PCM::AudioDescriptor a;
        ASSERT_EQ(reader.FillAudioDescriptor(a), RESULT_OK);
        EXPECT_EQ(a.ContainerDuration, 20u);
        FrameBuffer fb;
        fb.Capacity(PCM::CalcFrameBufferSize(a));
        for (ui32_t e : {0u, 9u, 11u, 19u}) {
            ASSERT_EQ(reader.ReadFrame(e, fb), RESULT_OK) << e;
            ASSERT_EQ(fb.Size(), PCM::CalcSamplesPerFrame(a, e) * 6) << e;
            const byte_t* p = fb.RoData();
            EXPECT_EQ(ui32_t(p[0] | p[1] << 8 | p[2] << 16), e * 40000u) << e;
        }
        EXPECT_EQ(reader.ReadFrame(10, fb), RESULT_READFAIL);
        EXPECT_GE(fault.Failed(), 1);
    }
    const std::string written = dir.File("refused.mxf");
    ASSERT_TRUE(qemtest::WriteFile(written, ""));
    qemtest::TransferFault fault(written, static_cast<std::int64_t>(frame10) + 3000, true);
    EXPECT_NE(WritePcm(written, adesc, 20), RESULT_OK);
    EXPECT_GE(fault.Failed(), 1);
}

TEST(AsdcpTest, RefusedRatesAndKindsAndBrokenFiles)
{
    qemtest::TempDir dir;
    // 44.1 kHz and 16-bit samples are refused, never relabelled.
    EXPECT_EQ(WritePcm(dir.File("a.mxf"), Audio(44100, Rational(24, 1), 2), 1), RESULT_PARAM);
    auto sixteen = Audio(48000, Rational(24, 1), 2);
    sixteen.QuantizationBits = 16;
    EXPECT_EQ(WritePcm(dir.File("b.mxf"), sixteen, 1), RESULT_PARAM);

    // 96 kHz is its own kind.
    const std::string high = dir.File("high.mxf");
    ASSERT_EQ(WritePcm(high, Audio(96000, Rational(24, 1), 1), 2), RESULT_OK);
    EssenceType_t type = ESS_UNKNOWN;
    ASSERT_EQ(EssenceType(high, type), RESULT_OK);
    EXPECT_EQ(type, ESS_PCM_24b_96k);
    JP2K::MXFReader pictureReader;
    EXPECT_EQ(pictureReader.OpenRead(high), RESULT_FORMAT);

    // A frame that is not whole sample frames.
    {
        PCM::MXFWriter writer;
        ASSERT_EQ(writer.OpenWrite(dir.File("c.mxf"), WriterInfo(), Audio(48000, Rational(24, 1), 2)), RESULT_OK);
        FrameBuffer fb;
        fb.Capacity(100);
        fb.Size(5);
        EXPECT_EQ(writer.WriteFrame(fb), RESULT_PARAM);
        EXPECT_EQ(writer.Finalize(), RESULT_OK);
    }

    // Not MXF, cut short, missing.
    const std::string text = dir.File("text.mxf");
    qemtest::WriteFile(text, std::string(200, 'x'));
    const std::string cut = dir.File("cut.mxf");
    qemtest::WriteFile(cut, qemtest::ReadFile(high).substr(0, 300));
    for (const std::string& f : {text, cut, dir.File("missing.mxf")}) {
        EXPECT_LT(EssenceType(f, type), 0) << f;
        EXPECT_EQ(type, ESS_UNKNOWN) << f;
    }
}

TEST(AsdcpTest, FfmpegOp1aJpeg2000HasLabelSetThree)
{
    qemtest::TempDir dir;
    const std::string file = dir.File("ffmpeg.mxf");
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=128x64:rate=24 -frames:v 2 -c:v jpeg2000 -f mxf '" + file +
        "' 2>&1");
    EssenceType_t type = ESS_UNKNOWN;
    ASSERT_EQ(EssenceType(file, type), RESULT_OK);
    EXPECT_EQ(type, ESS_JPEG_2000);
    JP2K::MXFReader reader;
    ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
    WriterInfo info;
    ASSERT_EQ(reader.FillWriterInfo(info), RESULT_OK);
    EXPECT_EQ(info.LabelSetType, LS_MXF_OP1A);
    EXPECT_EQ(info.ProductVersion.find("asdcplib"), std::string::npos);
    JP2K::PictureDescriptor p;
    ASSERT_EQ(reader.FillPictureDescriptor(p), RESULT_OK);
    EXPECT_EQ(p.StoredWidth, 128u);
    EXPECT_EQ(p.Xsize, 128u);
    FrameBuffer fb;
    fb.Capacity(1 << 20);
    EXPECT_EQ(reader.ReadFrame(1, fb), RESULT_OK);
}

namespace {

std::vector<byte_t> Hex(const char* text)
{
    std::vector<byte_t> out(std::strlen(text) / 2);
    ui32_t n = 0;
    EXPECT_EQ(Kumu::hex2bin(text, out.data(), static_cast<ui32_t>(out.size()), &n), 0);
    out.resize(n);
    return out;
}

const char kKeyHex[] = "00112233445566778899aabbccddeeff";

// Writes frames encrypted with kKeyHex (and integrity values with hmac).
Result_t WriteEncryptedJp2k(const std::string& file, const std::vector<std::vector<byte_t>>& frames,
                            MXFVersion_t labelSet, bool hmac, bool stereo = false)
{
    const auto key = Hex(kKeyHex);
    WriterInfo info;
    info.LabelSetType = labelSet;
    Kumu::GenRandomUUID(info.AssetUUID);
    Kumu::GenRandomUUID(info.ContextID);
    Kumu::GenRandomUUID(info.CryptographicKeyID);
    info.EncryptedEssence = true;
    info.UsesHMAC = hmac;
    AESEncContext enc;
    HMACContext mac;
    byte_t iv[16] = {};
    if (ASDCP_FAILURE(enc.InitKey(key.data())) || ASDCP_FAILURE(enc.SetIVec(iv)) ||
        (hmac && ASDCP_FAILURE(mac.InitKey(key.data(), labelSet))))
        return RESULT_FAIL;
    JP2K::PictureDescriptor pdesc;
    pdesc.EditRate = Rational(24, 1);
    pdesc.StoredWidth = 256;
    pdesc.StoredHeight = 128;
    JP2K::ParseCodestreamHeader(frames[0].data(), static_cast<ui32_t>(frames[0].size()), pdesc);
    JP2K::MXFWriter mono;
    JP2K::MXFSWriter both;
    Result_t r = stereo ? both.OpenWrite(file, info, pdesc) : mono.OpenWrite(file, info, pdesc);
    for (std::size_t i = 0; ASDCP_SUCCESS(r) && i < frames.size(); ++i) {
        FrameBuffer fb;
        fb.Capacity(static_cast<ui32_t>(frames[i].size()));
        std::copy(frames[i].begin(), frames[i].end(), fb.Data());
        fb.Size(static_cast<ui32_t>(frames[i].size()));
        r = stereo ? both.WriteFrame(fb, i % 2 ? JP2K::SP_RIGHT : JP2K::SP_LEFT, &enc, hmac ? &mac : nullptr)
                   : mono.WriteFrame(fb, &enc, hmac ? &mac : nullptr);
    }
    if (ASDCP_FAILURE(r))
        return r;
    return stereo ? both.Finalize() : mono.Finalize();
}

}  // namespace

TEST(AsdcpTest, CbcContextsMeetTheSp80038aVectorsAcrossCalls)
{
    const auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
    const auto plain = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto cipher = Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    AESEncContext enc;
    std::vector<byte_t> out(64);
    EXPECT_EQ(enc.EncryptBlock(plain.data(), out.data(), 16), RESULT_INIT);  // no key yet
    ASSERT_EQ(enc.InitKey(key.data()), RESULT_OK);
    ASSERT_EQ(enc.SetIVec(iv.data()), RESULT_OK);
    // Two calls chain as one.
    ASSERT_EQ(enc.EncryptBlock(plain.data(), out.data(), 16), RESULT_OK);
    ASSERT_EQ(enc.EncryptBlock(plain.data() + 16, out.data() + 16, 48), RESULT_OK);
    EXPECT_EQ(out, cipher);
    EXPECT_EQ(enc.EncryptBlock(plain.data(), out.data(), 15), RESULT_PARAM);

    AESDecContext dec;
    ASSERT_EQ(dec.InitKey(key.data()), RESULT_OK);
    ASSERT_EQ(dec.SetIVec(iv.data()), RESULT_OK);
    ASSERT_EQ(dec.DecryptBlock(cipher.data(), out.data(), 32), RESULT_OK);
    ASSERT_EQ(dec.DecryptBlock(cipher.data() + 32, out.data() + 32, 32), RESULT_OK);
    EXPECT_EQ(out, plain);

    // Hexadecimal text: two digits a byte, stopping at the first other
    // character or a full buffer.
    byte_t buf[4];
    ui32_t n = 0;
    EXPECT_EQ(Kumu::hex2bin("0aFf-77", buf, 4, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Kumu::hex2bin("0aFf778899", buf, 4, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(Kumu::hex2bin("abc", buf, 4, &n), -1);
    char text[9];
    EXPECT_STREQ(Kumu::bin2hex(buf, 4, text, sizeof text), "0aff7788");
}

TEST(AsdcpTest, EncryptedTracksRoundTripAndFfmpegDecryptsThem)
{
    qemtest::TempDir dir;
    const auto frames = Codestreams(3, 12, 3);
    const auto key = Hex(kKeyHex);
    for (MXFVersion_t labelSet : {LS_MXF_SMPTE, LS_MXF_INTEROP}) {
        const std::string file = dir.File("enc" + std::to_string(labelSet) + ".mxf");
        ASSERT_EQ(WriteEncryptedJp2k(file, frames, labelSet, true), RESULT_OK);
        JP2K::MXFReader reader;
        ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
        WriterInfo info;
        ASSERT_EQ(reader.FillWriterInfo(info), RESULT_OK);
        EXPECT_TRUE(info.EncryptedEssence);
        EXPECT_TRUE(info.UsesHMAC);
        // The codestream parameters come from the sub-descriptor: the frames
        // are not readable without the key.
        JP2K::PictureDescriptor p;
        ASSERT_EQ(reader.FillPictureDescriptor(p), RESULT_OK);
        EXPECT_EQ(p.Rsize, 3u);
        EXPECT_EQ(p.ImageComponents[0].Ssize, 11);

        AESDecContext dec;
        HMACContext mac;
        ASSERT_EQ(dec.InitKey(key.data()), RESULT_OK);
        ASSERT_EQ(mac.InitKey(key.data(), labelSet), RESULT_OK);
        FrameBuffer fb;
        fb.Capacity(1 << 20);
        for (ui32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(reader.ReadFrame(i, fb, &dec, &mac), RESULT_OK) << i;
            EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[i]) << i;
            EXPECT_EQ(fb.SourceLength(), frames[i].size());
        }
        // Without a key: the encrypted source, longer than the frame.
        ASSERT_EQ(reader.ReadFrame(1, fb), RESULT_OK);
        EXPECT_GT(fb.Size(), frames[1].size() + 32);
        EXPECT_EQ(fb.SourceLength(), frames[1].size());
        // A wrong key fails the check value; an HMAC of the other label set
        // does not match.
        auto wrong = key;
        wrong[0] ^= 1;
        AESDecContext wrongDec;
        wrongDec.InitKey(wrong.data());
        EXPECT_EQ(reader.ReadFrame(0, fb, &wrongDec), RESULT_CHECKFAIL);
        HMACContext otherMac;
        otherMac.InitKey(key.data(), labelSet == LS_MXF_SMPTE ? LS_MXF_INTEROP : LS_MXF_SMPTE);
        EXPECT_EQ(reader.ReadFrame(0, fb, &dec, &otherMac), RESULT_HMACFAIL);
        EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[0]);  // still read

        // ffmpeg decrypts with the key to the same codestreams.
        const std::string raw = dir.File("dec" + std::to_string(labelSet) + ".j2c");
        Shell("ffmpeg -v error -cryptokey " + std::string(kKeyHex) + " -i '" + file +
              "' -map 0:v -c copy -f rawvideo '" + raw + "' 2>&1");
        std::string expected;
        for (const auto& f : frames)
            expected.append(f.begin(), f.end());
        EXPECT_EQ(qemtest::ReadFile(raw), expected) << Shell("ffprobe -v warning '" + file + "' 2>&1");
        auto probe = Probe(file);
        EXPECT_EQ(probe["width"], "256");
        EXPECT_EQ(probe["r_frame_rate"], "24/1");
    }
}

TEST(AsdcpTest, DamagedIntegrityValueIsReportedButTheFrameIsRead)
{
    qemtest::TempDir dir;
    const auto frames = Codestreams(2, 12, 3);
    const auto key = Hex(kKeyHex);
    const std::string file = dir.File("enc.mxf");
    ASSERT_EQ(WriteEncryptedJp2k(file, frames, LS_MXF_SMPTE, true), RESULT_OK);
    // Flip a byte of the last integrity value (the footer follows it).
    std::string bytes = qemtest::ReadFile(file);
    const std::size_t footer = bytes.rfind(std::string("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x04", 14));
    ASSERT_NE(footer, std::string::npos);
    bytes[footer - 3] ^= 0x40;
    qemtest::WriteFile(file, bytes);

    JP2K::MXFReader reader;
    ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
    AESDecContext dec;
    HMACContext mac;
    dec.InitKey(key.data());
    mac.InitKey(key.data(), LS_MXF_SMPTE);
    FrameBuffer fb;
    fb.Capacity(1 << 20);
    EXPECT_EQ(reader.ReadFrame(0, fb, &dec, &mac), RESULT_OK);
    EXPECT_EQ(reader.ReadFrame(1, fb, &dec, &mac), RESULT_HMACFAIL);
    EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[1]);
    EXPECT_EQ(reader.ReadFrame(1, fb, &dec), RESULT_OK);  // no check asked
}

TEST(AsdcpTest, StereoscopicTrackAlternatesEyes)
{
    qemtest::TempDir dir;
    const auto frames = Codestreams(4, 12, 3);
    const std::string file = dir.File("stereo.mxf");
    WriterInfo info;
    JP2K::PictureDescriptor pdesc;
    pdesc.EditRate = Rational(24, 1);
    pdesc.StoredWidth = 256;
    pdesc.StoredHeight = 128;
    {
        JP2K::MXFSWriter writer;
        ASSERT_EQ(writer.OpenWrite(file, info, pdesc), RESULT_OK);
        FrameBuffer fb;
        fb.Capacity(1 << 20);
        EXPECT_EQ(writer.WriteFrame(fb, JP2K::SP_RIGHT), RESULT_STATE);  // left comes first
        for (std::size_t i = 0; i < frames.size(); ++i) {
            std::copy(frames[i].begin(), frames[i].end(), fb.Data());
            fb.Size(static_cast<ui32_t>(frames[i].size()));
            ASSERT_EQ(writer.WriteFrame(fb, i % 2 ? JP2K::SP_RIGHT : JP2K::SP_LEFT), RESULT_OK);
        }
        ASSERT_EQ(writer.Finalize(), RESULT_OK);
    }
    EssenceType_t type = ESS_UNKNOWN;
    ASSERT_EQ(EssenceType(file, type), RESULT_OK);
    EXPECT_EQ(type, ESS_JPEG_2000_S);
    JP2K::MXFReader mono;
    EXPECT_EQ(mono.OpenRead(file), RESULT_FORMAT);
    JP2K::MXFSReader reader;
    ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
    JP2K::PictureDescriptor p;
    ASSERT_EQ(reader.FillPictureDescriptor(p), RESULT_OK);
    EXPECT_EQ(p.ContainerDuration, 2u);
    EXPECT_EQ(p.EditRate, Rational(24, 1));
    EXPECT_EQ(p.SampleRate, Rational(48, 1));
    FrameBuffer fb;
    fb.Capacity(1 << 20);
    ASSERT_EQ(reader.ReadFrame(1, JP2K::SP_RIGHT, fb), RESULT_OK);
    EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[3]);
    ASSERT_EQ(reader.ReadFrame(1, JP2K::SP_LEFT, fb), RESULT_OK);
    EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[2]);
    EXPECT_EQ(reader.ReadFrame(2, JP2K::SP_LEFT, fb), RESULT_RANGE);

    // Encrypted stereo reads back too.
    const std::string enc = dir.File("stereo-enc.mxf");
    ASSERT_EQ(WriteEncryptedJp2k(enc, frames, LS_MXF_SMPTE, true, true), RESULT_OK);
    JP2K::MXFSReader encReader;
    ASSERT_EQ(encReader.OpenRead(enc), RESULT_OK);
    const auto key = Hex(kKeyHex);
    AESDecContext dec;
    HMACContext mac;
    dec.InitKey(key.data());
    mac.InitKey(key.data(), LS_MXF_SMPTE);
    ASSERT_EQ(encReader.ReadFrame(0, JP2K::SP_RIGHT, fb, &dec, &mac), RESULT_OK);
    EXPECT_EQ(std::vector<byte_t>(fb.RoData(), fb.RoData() + fb.Size()), frames[1]);
}

TEST(AsdcpTest, Mpeg2PicturesKeepTheirOrderThroughTheIndex)
{
    // An outside encoder's stream with B pictures, cut into coded pictures.
    qemtest::TempDir dir;
    const std::string es = dir.File("gop.m2v");
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 7 -c:v mpeg2video -g 4 -bf 2 -f mpeg2video '" +
          es + "' 2>&1");
    const std::string stream = qemtest::ReadFile(es);
    std::vector<std::size_t> pictures;
    for (std::size_t i = 0; i + 4 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0)
            pictures.push_back(i);
    ASSERT_EQ(pictures.size(), 7u);
    // Each picture takes the sequence and GOP headers before it.
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < pictures.size(); ++k) {
        std::size_t cut = pictures[k];
        for (std::size_t j = pictures[k - 1] + 4; j + 4 <= pictures[k]; ++j)
            if (stream[j] == 0 && stream[j + 1] == 0 && stream[j + 2] == 1 &&
                (static_cast<unsigned char>(stream[j + 3]) == 0xb3 || static_cast<unsigned char>(stream[j + 3]) == 0xb8)) {
                cut = j;
                break;
            }
        cuts.push_back(cut);
    }
    cuts.push_back(stream.size());

    for (MXFVersion_t labelSet : {LS_MXF_SMPTE, LS_MXF_OP1A}) {
        const std::string file = dir.File("mpeg2-" + std::to_string(labelSet) + ".mxf");
        MPEG2::Parser parser;
        parser.Reset();
        MPEG2::MXFWriter writer;
        WriterInfo info;
        info.LabelSetType = labelSet;
        std::string types;
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            MPEG2::FrameBuffer fb;
            fb.Capacity(static_cast<ui32_t>(cuts[k + 1] - cuts[k]));
            std::memcpy(fb.Data(), stream.data() + cuts[k], cuts[k + 1] - cuts[k]);
            fb.Size(static_cast<ui32_t>(cuts[k + 1] - cuts[k]));
            ASSERT_EQ(parser.ParseFrame(fb), RESULT_OK) << k;
            types += "?IPB"[fb.FrameType()];
            if (k == 0) {
                MPEG2::VideoDescriptor vdesc;
                ASSERT_EQ(parser.FillVideoDescriptor(vdesc), RESULT_OK);
                EXPECT_EQ(vdesc.StoredWidth, 64u);
                EXPECT_EQ(vdesc.EditRate, Rational(25, 1));
                ASSERT_EQ(writer.OpenWrite(file, info, vdesc), RESULT_OK);
            }
            ASSERT_EQ(writer.WriteFrame(fb), RESULT_OK);
        }
        ASSERT_EQ(writer.Finalize(), RESULT_OK);
        EXPECT_EQ(types, "IPBBIBB");  // stored order; the second GOP is open
        // The MPEG-2 descriptor's items are in the primer, as those of every
        // other kind (TrackFilesOfEveryKindNameEveryTagInTheirPrimer).
        qemtest::ExpectPrimerNamesEveryTag(file);
        qemtest::ExpectMxfLabels(file, labelSet == LS_MXF_SMPTE, labelSet == LS_MXF_SMPTE ? "OP-Atom" : "OP-1a");

        // ffmpeg shows them in display order with the index's temporal offsets.
        const std::string frames = Shell("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + file +
                                         "' 2>/dev/null");
        std::string order;
        for (char c : frames)
            if (c == 'I' || c == 'P' || c == 'B')
                order += c;
        EXPECT_EQ(order.size(), 7u) << labelSet;
        if (labelSet == LS_MXF_OP1A) {
            const std::string pts = Shell("ffprobe -v error -show_entries packet=pts -of csv=p=0 '" + file + "' 2>&1");
            EXPECT_EQ(pts, "0\n3\n1\n2\n6\n4\n5\n") << pts;
        }
        MPEG2::MXFReader reader;
        ASSERT_EQ(reader.OpenRead(file), RESULT_OK);
        MPEG2::FrameBuffer fb;
        fb.Capacity(1 << 20);
        ASSERT_EQ(reader.ReadFrame(1, fb), RESULT_OK);
        EXPECT_EQ(fb.FrameType(), MPEG2::FRAME_P);
        EXPECT_EQ(fb.TemporalReference(), 3);  // the P is shown after the two B pictures
    }
}

namespace {

// A subtitle document of SMPTE ST 428-7 with one text and one image.
const char kPrimerImageId[] = "5f6e7d8c-0001-4a2b-8c3d-abcdefabcdef";
std::string SubtitleDocument()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<SubtitleReel xmlns=\"http://www.smpte-ra.org/schemas/428-7/2010/DCST\">\n"
                       "  <Id>urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab</Id>\n"
                       "  <ContentTitleText>Test</ContentTitleText>\n  <EditRate>24 1</EditRate>\n"
                       "  <SubtitleList>\n"
                       "    <Subtitle SpotNumber=\"1\" TimeIn=\"00:00:00:10\" TimeOut=\"00:00:01:12\">\n"
                       "      <Text>Hello</Text>\n    </Subtitle>\n"
                       "    <Subtitle SpotNumber=\"2\" TimeIn=\"00:00:01:20\" TimeOut=\"00:00:02:00\">\n"
                       "      <Image>urn:uuid:") +
           kPrimerImageId + "</Image>\n    </Subtitle>\n  </SubtitleList>\n</SubtitleReel>\n";
}

Result_t WriteTimedText(const std::string& file, const std::string& png)
{
    TimedText::DCSubtitleParser parser;
    TimedText::TimedTextDescriptor tdesc;
    Result_t r = parser.OpenRead(SubtitleDocument());
    if (ASDCP_SUCCESS(r))
        r = parser.FillTimedTextDescriptor(tdesc);
    if (ASDCP_FAILURE(r) || tdesc.ResourceList.size() != 1)
        return RESULT_FAIL;
    TimedText::MXFWriter writer;
    r = writer.OpenWrite(file, WriterInfo(), tdesc);
    if (ASDCP_SUCCESS(r))
        r = writer.WriteTimedTextResource(SubtitleDocument());
    FrameBuffer fb;
    fb.Capacity(static_cast<ui32_t>(png.size()));
    std::copy(png.begin(), png.end(), fb.Data());
    fb.Size(static_cast<ui32_t>(png.size()));
    if (ASDCP_SUCCESS(r))
        r = writer.WriteAncillaryResource(fb, tdesc.ResourceList[0].ResourceID, TimedText::MT_PNG);
    return ASDCP_SUCCESS(r) ? writer.Finalize() : r;
}

Result_t WriteAtmos(const std::string& file)
{
    ATMOS::AtmosDescriptor adesc;
    adesc.EditRate = Rational(24, 1);
    adesc.FirstFrame = 12;
    adesc.MaxChannelCount = 64;
    adesc.MaxObjectCount = 118;
    adesc.AtmosVersion = 1;
    ATMOS::MXFWriter writer;
    Result_t r = writer.OpenWrite(file, WriterInfo(), adesc);
    FrameBuffer fb;
    fb.Capacity(64);
    std::fill(fb.Data(), fb.Data() + 64, byte_t(0x5a));
    fb.Size(64);
    for (int i = 0; ASDCP_SUCCESS(r) && i < 2; ++i)
        r = writer.WriteFrame(fb);
    return ASDCP_SUCCESS(r) ? writer.Finalize() : r;
}

}  // namespace

// The track file of every essence kind names every local tag of its header
// metadata in its primer pack with the item's label, walked after SMPTE
// ST 377-1 (not with our reader); the files with an OP-Atom or OP1a label of
// ST 377-1's register also name their pattern and containers alike in every
// partition and the Preface, which ffprobe and mediainfo take; ffprobe and
// mediainfo find the stream of each kind (the encrypted pictures without
// their key, so only the stream); and our reader reads back the items that
// moved to the labels of their registers (sub-descriptors, the channel
// assignment, the timed-text resources).
TEST(AsdcpTest, TrackFilesOfEveryKindNameEveryTagInTheirPrimer)
{
    qemtest::TempDir dir;
    const auto frames = Codestreams(2, 12, 3);
    const std::string png = dir.File("red.png");
    Shell("ffmpeg -v error -f lavfi -i color=c=red:size=8x4 -frames:v 1 '" + png + "' 2>&1");
    const std::string pngBytes = qemtest::ReadFile(png);
    ASSERT_FALSE(pngBytes.empty());

    const char* const kPicture = "jpeg2000,video";
    const char* const kJp2k = "Video;JPEG 2000";
    const char* const kSound = "pcm_s24le,audio";
    const char* const kPcm = "Audio;PCM";
    struct Case {
        const char* name;
        std::function<Result_t(const std::string&)> write;
        int labels;  // 0: primer only (the Interop pattern is not ST 377-1's); 1 OP-Atom; 2 OP1a
        const char* probe;  // ffprobe's codec and kind of the stream
        const char* info;   // mediainfo's stream kind and format
    };
    const std::vector<Case> cases = {
        {"jp2k", [&](const std::string& f) { return WriteJp2k(f, frames, LS_MXF_SMPTE); }, 1, kPicture, kJp2k},
        {"jp2k-interop", [&](const std::string& f) { return WriteJp2k(f, frames, LS_MXF_INTEROP); }, 0, kPicture, kJp2k},
        {"jp2k-op1a", [&](const std::string& f) { return WriteJp2k(f, frames, LS_MXF_OP1A); }, 2, kPicture, kJp2k},
        {"jp2k-stereo-encrypted",
         [&](const std::string& f) { return WriteEncryptedJp2k(f, frames, LS_MXF_SMPTE, true, true); },
         1, kPicture, kJp2k},
        {"jp2k-encrypted", [&](const std::string& f) { return WriteEncryptedJp2k(f, frames, LS_MXF_SMPTE, true); }, 1,
         kPicture, kJp2k},
        {"pcm-config1",
         [](const std::string& f) {
             auto adesc = Audio(48000, Rational(24, 1), 6);
             adesc.ChannelFormat = 1;
             return WritePcm(f, adesc, 2);
         },
         1, kSound, kPcm},
        {"pcm-mca",
         [](const std::string& f) {
             auto adesc = Audio(48000, Rational(24, 1), 2);
             adesc.ChannelFormat = 6;
             return WritePcm(f, adesc, 2);
         },
         1, kSound, kPcm},
        {"timed-text", [&](const std::string& f) { return WriteTimedText(f, pngBytes); }, 1, "ttml,subtitle",
         "Text;Timed Text"},
        // ffprobe takes the Atmos frames for a data stream; mediainfo names no
        // stream for them, only the file.
        {"atmos", WriteAtmos, 1, "unknown,data", "General;MXF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string(c.name) + ".mxf");
        ASSERT_EQ(c.write(file), RESULT_OK);
        // The Dolby Atmos sub-descriptor (key byte 0x67) has items of Dolby's
        // own registration, which the primer does not name.
        qemtest::ExpectPrimerNamesEveryTag(file, std::string(c.name) == "atmos" ? std::vector<int>{0x67}
                                                                                : std::vector<int>{});
        if (c.labels)
            qemtest::ExpectMxfLabels(file, c.labels == 1, c.labels == 1 ? "OP-Atom" : "OP-1a");
        EXPECT_EQ(Shell("ffprobe -v quiet -show_entries stream=codec_name,codec_type -of csv=p=0 '" + file + "'"),
                  std::string(c.probe) + "\n")
            << Shell("ffprobe -v warning '" + file + "' 2>&1");
        const std::string info(c.info);
        const std::string format = Shell("mediainfo --Inform='" + info.substr(0, info.find(';')) + ";%Format%' '" +
                                         file + "' 2>/dev/null");
        if (!format.empty()) {
            EXPECT_EQ(format, info.substr(info.find(';') + 1) + "\n");
        }
    }

    // What moved to registered labels reads back.
    JP2K::MXFReader picture;
    ASSERT_EQ(picture.OpenRead(dir.File("jp2k.mxf")), RESULT_OK);
    JP2K::PictureDescriptor p;
    ASSERT_EQ(picture.FillPictureDescriptor(p), RESULT_OK);
    EXPECT_EQ(p.Rsize, 3u);
    EXPECT_EQ(p.Xsize, 256u);
    EXPECT_EQ(p.Csize, 3u);
    EXPECT_EQ(p.ImageComponents[0].Ssize, 11);
    for (const auto& pcm : {std::make_pair("pcm-config1.mxf", 1u), std::make_pair("pcm-mca.mxf", 6u)}) {
        PCM::MXFReader sound;
        ASSERT_EQ(sound.OpenRead(dir.File(pcm.first)), RESULT_OK);
        PCM::AudioDescriptor a;
        ASSERT_EQ(sound.FillAudioDescriptor(a), RESULT_OK);
        EXPECT_EQ(a.ChannelFormat, pcm.second) << pcm.first;
    }
    TimedText::MXFReader text;
    ASSERT_EQ(text.OpenRead(dir.File("timed-text.mxf")), RESULT_OK);
    TimedText::TimedTextDescriptor tdesc;
    ASSERT_EQ(text.FillTimedTextDescriptor(tdesc), RESULT_OK);
    ASSERT_EQ(tdesc.ResourceList.size(), 1u);
    EXPECT_EQ(tdesc.ResourceList[0].Type, TimedText::MT_PNG);
    EXPECT_EQ(tdesc.NamespaceName, "http://www.smpte-ra.org/schemas/428-7/2010/DCST");
    FrameBuffer fb;
    fb.Capacity(1 << 16);
    ASSERT_EQ(text.ReadAncillaryResource(tdesc.ResourceList[0].ResourceID, fb), RESULT_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fb.RoData()), fb.Size()), pngBytes);
    ATMOS::MXFReader atmos;
    ASSERT_EQ(atmos.OpenRead(dir.File("atmos.mxf")), RESULT_OK);
    ATMOS::AtmosDescriptor adesc;
    ASSERT_EQ(atmos.FillAtmosDescriptor(adesc), RESULT_OK);
    EXPECT_EQ(adesc.MaxObjectCount, 118);
    EXPECT_EQ(adesc.FirstFrame, 12u);
}
