// AAC sound of H.264 proxy files: files made by the library's own proxy
// writer (H.264 pictures, AAC stereo pairs), read back through the
// "freemxf" clip and compared with ffmpeg's decode of the same access
// units; the decoding thread kept over contiguous loads and restarted
// elsewhere, frame reads running beside it.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/codec/AvDecoder.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

using namespace mxfclip;

namespace {

// The ADTS access units each sound track was handed, in order.
struct AccessUnits {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> tracks;
};

class ProxyPicture : public OmekMxfEssenceTypeVideo {
public:
    explicit ProxyPicture(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip) { mTrackCount = 1; }
    bool CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer, mxflib::Int32 size) override
    {
        mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, buffer, size);
        auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, editRate);
        source->SetGCEssenceType(0x15);
        source->SetGCElementType(0x05);
        mDescriptors.push_back(d);
        mEssenceSources.push_back(source);
        return true;
    }
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8*, mxflib::Int32) override
    {
        mxflib::MDObjectPtr d(new mxflib::MDObject(std::string("CDCIEssenceDescriptor")));
        if (mxflib::ULPtr label = mxflib::FindLabel("MXFGCAVCByteStream"))
            d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, label->GetValue()));
        mxflib::MDObjectPtr rate = d->AddChild(mxflib::SampleRate_UL);
        rate->SetInt("Numerator", editRate.Numerator);
        rate->SetInt("Denominator", editRate.Denominator);
        d->SetInt64(mxflib::ContainerDuration_UL, 0);
        SetGenericDescriptorItems(d);
        SetCDCIDescriptorItems(d);
        // The picture coding of H.264 proxy pictures.
        static const mxflib::UInt8 coding[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                                 0x04, 0x01, 0x02, 0x02, 0x01, 0x31, 0x11, 0x01};
        d->AddChild("PictureEssenceCoding")->SetValue(coding, 16);
        return d;
    }
};

class RecordingAac : public EssenceTypeAAC {
public:
    RecordingAac(OmekIo* clip, AccessUnits* units) : EssenceTypeAAC(clip, 128), mpUnits(units) {}
    void SetData(const QemMxf::EditUnitData& data) override
    {
        {
            std::lock_guard<std::mutex> guard(mpUnits->lock);
            if (data.mpBuffer && data.mOffsets.size() >= 2) {
                const std::size_t pairs = data.mOffsets.size() - 1;
                if (mpUnits->tracks.size() < pairs)
                    mpUnits->tracks.resize(pairs);
                for (std::size_t i = 0; i < pairs; ++i)
                    mpUnits->tracks[i].insert(mpUnits->tracks[i].end(), data.mpBuffer + data.mOffsets[i],
                                              data.mpBuffer + data.mOffsets[i + 1]);
            }
        }
        EssenceTypeAAC::SetData(data);
    }

private:
    AccessUnits* mpUnits;
};

class ProxyWriter : public OmekFreeMxfWriter {
public:
    ~ProxyWriter() override
    {
        if (!mEnded)
            EndWriting();
    }
    const char* GetTypeKey() override { return "TESTFREEMXF"; }
    bool OpenFile() override
    {
        std::unique_ptr<char[]> name(GetName(0));
        if (!name || !QemMxf::LoadFreeMxfDictionary())
            return false;
        std::unique_ptr<QemMxf::MxfFileOp1a> file(new QemMxf::MxfFileOP1aAvcProxy());
        InitMxfFileVersionInfo(file.get());
        file->SetFrameRate(mFrameRate);
        file->SetEssenceTypes(new ProxyPicture(this), new RecordingAac(this, &units), nullptr, nullptr);
        if (!file->PrepareInputStreamManager() || !file->Create(name.get()))
            return false;
        mpMXFFile = std::move(file);
        mIsOpen = true;
        return true;
    }
    AccessUnits units;
};

// Channel ch of sample frame f: a tone of its own per channel.
std::int32_t Tone(int ch, std::int64_t f)
{
    const double hz = 300.0 + 170.0 * ch;
    return static_cast<std::int32_t>(std::sin(2 * M_PI * hz * static_cast<double>(f) / 48000.0) * 0x30000000);
}

// Writes a 25 fps proxy file of frames pictures with channels of tones;
// the access units of each pair go to units.
bool WriteProxy(const std::string& path, int frames, int channels, std::vector<std::vector<std::uint8_t>>& units,
                int frequency = 48000)
{
    ProxyWriter w;
    if (!w.CreateSequence(path.c_str(), ("x=320,y=240,pixel=190,fps=25,fields=1,bits=16,channels=" +
                                         std::to_string(channels) + ",frequency=" + std::to_string(frequency))
                                            .c_str()))
        return false;
    const int perFrame = frequency / 25;
    std::vector<char> picture(320 * 240 * 2);
    std::int64_t sample = 0;
    for (int k = 0; k < frames; ++k) {
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<char>(i % 2 ? 40 + (i / 2 + k * 7) % 160 : 128);
        if (!w.PutFrame(picture.data(), static_cast<int>(picture.size()), 0, static_cast<int>(picture.size())))
            return false;
        std::vector<int> block(static_cast<std::size_t>(perFrame) * channels);
        for (int f = 0; f < perFrame; ++f, ++sample)
            for (int ch = 0; ch < channels; ++ch)
                block[static_cast<std::size_t>(f) * channels + ch] = Tone(ch, sample);
        if (!w.SaveAudioFrames(0, perFrame, channels, 0, block.data(), static_cast<int>(block.size() * 4)))
            return false;
    }
    if (!w.EndWriting())
        return false;
    std::lock_guard<std::mutex> guard(w.units.lock);
    units = w.units.tracks;
    return true;
}

// ffmpeg's decode of an ADTS stream as interleaved float samples.
std::vector<float> FfmpegAac(const std::vector<std::uint8_t>& adts, qemtest::TempDir& dir, const std::string& name)
{
    const std::string in = dir.File(name + ".aac"), out = dir.File(name + ".f32");
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));
    }
    Shell("ffmpeg -v error -y -f aac -i '" + in + "' -f f32le -c:a pcm_f32le '" + out + "' 2>&1");
    std::ifstream file(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

class AacSound : public FreeMxfClipTest {
protected:
    // Loads count sample frames at first; the 32-bit samples, empty on failure.
    static std::vector<std::int32_t> Load(OmekFreeMxf& clip, std::int64_t first, int count)
    {
        const int channels = clip.mAudio.mChannels;
        std::vector<char> buffer(static_cast<std::size_t>(count) * channels * 4 + 8192);
        int offset = 0, filled = 0;
        QemLog::Capture log;
        if (!clip.LoadAudioFrames(first, count, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled) ||
            filled != count * channels * 4) {
            for (const std::string& text : log.OmekTexts(OmekLogError))
                ADD_FAILURE() << text;
            return {};
        }
        std::vector<std::int32_t> out(static_cast<std::size_t>(count) * channels);
        std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
        return out;
    }
    qemtest::TempDir dir;
};

}  // namespace

// Two AAC pairs into four channels: track 0 in channels 0 and 1, track 1 in
// 2 and 3, each equal to ffmpeg's decode of that pair's access units; loads
// that follow on keep the decoding thread, others start it again.
TEST_F(AacSound, PairsDecodeLikeFfmpegAndTheThreadFollowsTheLoads)
{
    const std::string path = dir.File("proxy.mxf");
    std::vector<std::vector<std::uint8_t>> units;
    ASSERT_TRUE(WriteProxy(path, 50, 4, units));
    ASSERT_EQ(units.size(), 2u);
    const std::vector<float> ref0 = FfmpegAac(units[0], dir, "pair0");
    const std::vector<float> ref1 = FfmpegAac(units[1], dir, "pair1");
    ASSERT_GE(ref0.size(), 2u * 40000);
    ASSERT_EQ(ref0.size(), ref1.size());

    QemLog::Capture log;
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(clip);
    FreeMxfImp& imp = *clip->Imp();
    ASSERT_EQ(imp.GetMxfFileType(), 18);
    ASSERT_EQ(clip->mAudio.mChannels, 4);
    ASSERT_EQ(imp.mAudioTrackCount, 2);

    // Three loads that follow on from 0, of odd sizes.
    std::vector<std::int32_t> all;
    for (int count : {1000, 7000, 24000}) {
        const std::vector<std::int32_t> part = Load(*clip, static_cast<std::int64_t>(all.size() / 4), count);
        ASSERT_FALSE(part.empty()) << count;
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(imp.mAacThreadStarts, 1);
    // The decoders are primed with one access unit and flushed before the
    // walk: the first access unit comes out with the primed window shape,
    // and noise-substituted bands with another noise, so the samples match
    // ffmpeg's closely, not bit for bit.
    const std::size_t frames = all.size() / 4;
    ASSERT_EQ(frames, 32000u);
    double worstFirst = 0, worst = 0, signal = 0, noise = 0;
    for (std::size_t f = 0; f < frames; ++f)
        for (int ch = 0; ch < 4; ++ch) {
            const std::vector<float>& ref = ch < 2 ? ref0 : ref1;
            const double want = ref[f * 2 + ch % 2];
            const double d = std::fabs(all[f * 4 + ch] / 2147483648.0 - want);
            (f < 2048 ? worstFirst : worst) = std::max(f < 2048 ? worstFirst : worst, d);
            if (f >= 2048) {
                signal += want * want;
                noise += d * d;
            }
        }
    EXPECT_LT(worstFirst, 0.02);
    EXPECT_LT(worst, 1e-3);
    EXPECT_GT(10 * std::log10(signal / noise), 80.0);
    // The pairs are told apart: channel 2 carries the third tone, not the first.
    double energy02 = 0;
    for (std::size_t f = 2048; f < frames; ++f)
        energy02 += std::fabs(static_cast<double>(all[f * 4]) - all[f * 4 + 2]);
    EXPECT_GT(energy02 / static_cast<double>(frames), 1e6);

    // Elsewhere: back at the start decodes the first samples again on a
    // new thread; sample 48000 starts one at edit unit 25.
    const std::vector<std::int32_t> again = Load(*clip, 0, 1000);
    for (const std::string& text : log.OmekTexts(OmekLogError))
        ADD_FAILURE() << text;
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(imp.mAacThreadStarts, 2);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), all.begin()));
    const std::vector<std::int32_t> later = Load(*clip, 48000, 1920);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(imp.mAacThreadStarts, 3);
    EXPECT_TRUE(log.OmekTexts(OmekLogError).empty()) << log.OmekTexts(OmekLogError).front();
}

// Frame reads of the proxy's H.264 pictures interleave with the decoding
// thread's reads of the same file; both come out as read alone.
TEST_F(AacSound, FrameReadsBesideTheDecodingThread)
{
    const std::string path = dir.File("proxy.mxf");
    std::vector<std::vector<std::uint8_t>> units;
    ASSERT_TRUE(WriteProxy(path, 40, 2, units));
    std::unique_ptr<OmekFreeMxf> alone = Open(path);
    ASSERT_TRUE(alone);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int k = 0; k < 40; ++k) {
        pictures.push_back(Frame(*alone, k));
        ASSERT_FALSE(pictures.back().empty()) << k;
    }
    alone.reset();
    std::unique_ptr<OmekFreeMxf> reference = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(reference);
    const std::vector<std::int32_t> sound = Load(*reference, 0, 40 * 1920);
    ASSERT_FALSE(sound.empty());

    // One reader for both: the sound clip given the picture side as well.
    QemLog::Capture log;
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mAudio.mChannels, 2);
    clip->mHasVideo = true;
    ASSERT_TRUE(clip->Imp()->OpenVideo(*clip, true));
    for (int k = 0; k < 40; ++k) {
        const std::vector<std::int32_t> part = Load(*clip, static_cast<std::int64_t>(k) * 1920, 1920);
        ASSERT_FALSE(part.empty()) << k << (log.OmekTexts(OmekLogError).empty() ? "" : log.OmekTexts(OmekLogError).back());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), sound.begin() + static_cast<std::ptrdiff_t>(k) * 1920 * 2))
            << k;
        EXPECT_EQ(Frame(*clip, k), pictures[static_cast<std::size_t>(k)]) << k;
    }
    EXPECT_EQ(clip->Imp()->mAacThreadStarts, 1);
}

// A damaged access unit ends the walk: the load that waits for its
// samples fails with the reason, and a later load starts a new walk
// instead of waiting on the failed one.
TEST_F(AacSound, ADamagedAccessUnitFailsTheLoadAndTheNextLoadStartsAnew)
{
    const std::string path = dir.File("proxy.mxf");
    std::vector<std::vector<std::uint8_t>> units;
    ASSERT_TRUE(WriteProxy(path, 40, 2, units));
    // The payload of the sound elements of edit units 10 to 14 garbled
    // behind their ADTS headers.
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    static const std::uint8_t prefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    int element = 0;
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i + 24 < bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], prefix, 12) != 0 || bytes[i + 12] != 0x16)
            continue;
        const std::size_t ber = bytes[i + 16] & 0x80 ? 1 + (bytes[i + 16] & 0x7F) : 1;
        std::size_t length = 0;
        for (std::size_t k = 1; k < ber; ++k)
            length = (length << 8) | bytes[i + 16 + k];
        if (ber == 1)
            length = bytes[i + 16];
        const std::size_t value = i + 16 + ber;
        if (element >= 10 && element < 15)
            for (std::size_t k = value + 7; k < value + length && k < bytes.size(); ++k) {
                noise = noise * 1103515245u + 12345u;
                bytes[k] = static_cast<std::uint8_t>(noise >> 16);
            }
        ++element;
    }
    ASSERT_GE(element, 30);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(clip);
    {
        QemLog::Capture log;
        std::vector<char> buffer(static_cast<std::size_t>(40 * 1920) * 2 * 4 + 8192);
        int offset = 0, filled = 0;
        EXPECT_FALSE(clip->LoadAudioFrames(0, 40 * 1920, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                           &filled));
        EXPECT_TRUE(log.HasPart("FreeMxfImp::AacDecoding - mpAacSequenceDecoder->DecodeSampleFrame() failed"));
        EXPECT_TRUE(log.HasPart("GetSamples() failed"));
    }
    const std::vector<std::int32_t> later = Load(*clip, 20 * 1920, 1920);
    EXPECT_FALSE(later.empty());
    EXPECT_EQ(clip->Imp()->mAacThreadStarts, 2);
}

// A load elsewhere starts the walk at the edit unit of its sample at the
// file's sampling rate: at 32 kHz sample 32000 lies in edit unit 25 (not
// 17, as 48 kHz would give). The decoded stream from there lines up with
// the stream decoded from the start within two access units.
TEST_F(AacSound, AWalkElsewhereStartsAtTheEditUnitOfTheSample)
{
    const std::string path = dir.File("proxy32.mxf");
    std::vector<std::vector<std::uint8_t>> units;
    ASSERT_TRUE(WriteProxy(path, 50, 2, units, 32000));
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mAudio.mFrequency, 32000);
    const std::vector<std::int32_t> all = Load(*clip, 0, 50 * 1280 - 2048);
    ASSERT_FALSE(all.empty());
    const std::vector<std::int32_t> part = Load(*clip, 32000, 8192);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(clip->Imp()->mAacThreadStarts, 2);
    // Where the walk's samples lie in the whole: past its first two access
    // units, the shift (a whole number of access units) that matches.
    int best = -1;
    double bestError = 1e300;
    for (int k = 0; k < 50 * 1280 / 1024 - 10; ++k) {
        double error = 0;
        for (std::size_t f = 2048; f < 8192; ++f)
            error += std::fabs(static_cast<double>(part[f * 2]) - all[(static_cast<std::size_t>(k) * 1024 + f) * 2]);
        if (error < bestError) {
            bestError = error;
            best = k;
        }
    }
    EXPECT_LE(std::abs(best * 1024 - 32000), 2048) << best;
}

// The decoder's sample ring: frames as they are, or placed into wider
// output frames; the errors of a consumer.
TEST(AacDecoderRing, GetSamplesPlacesChannelsAndReportsItsErrors)
{
    qemtest::TempDir dir;
    const std::string aac = dir.File("tone.aac");
    Shell("ffmpeg -v error -y -f lavfi -i 'sine=f=500:r=48000' -ac 2 -t 0.5 -c:a aac -f adts '" + aac + "' 2>&1");
    std::ifstream file(aac, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GT(bytes.size(), 100u);

    avstreamcodec::AudioDecoder decoder(2);
    int taken = -1;
    std::vector<std::int32_t> out(4096 * 4, 7);
    auto* raw = reinterpret_cast<std::uint8_t*>(out.data());
    const int size = static_cast<int>(out.size() * 4);
    EXPECT_EQ(decoder.GetSamples(10, size, raw, &taken, false, 0, 0), avstreamcodec::AudioDecoder::RESULT_ERROR);
    EXPECT_EQ(decoder.GetLastError(), avstreamcodec::ERR_NOT_STARTED);
    ASSERT_TRUE(decoder.Start(avstreamcodec::AUDIO_CODEC_AAC, avstreamcodec::SAMPLE_S32, 0, 0));
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int at = 0, units = 0;
    while (at + 7 <= static_cast<int>(bytes.size()) && units < 3) {
        const int length = ((p[at + 3] & 3) << 11) | (p[at + 4] << 3) | (p[at + 5] >> 5);
        ASSERT_EQ(decoder.DecodeSampleFrame(length, p + at, true), 0);
        at += length;
        ++units;
    }
    ASSERT_EQ(decoder.GetChannels(), 2);
    ASSERT_EQ(decoder.GetSamplesInRing(), 3 * 1024);
    // Too small a buffer for the width asked.
    EXPECT_EQ(decoder.GetSamples(1024, 1024 * 2 * 4 - 1, raw, &taken, true, 0, 0),
              avstreamcodec::AudioDecoder::RESULT_ERROR);
    EXPECT_EQ(decoder.GetLastError(), avstreamcodec::ERR_BUFFER_OVERFLOW);
    // As they are, then into channels 1 and 2 of four-channel frames.
    ASSERT_EQ(decoder.GetSamples(1024, size, raw, &taken, true, 0, 0), avstreamcodec::AudioDecoder::RESULT_OK);
    EXPECT_EQ(taken, 1024);
    std::fill(out.begin(), out.end(), 7);
    ASSERT_EQ(decoder.GetSamples(1024, size, raw, &taken, true, 1, 4), avstreamcodec::AudioDecoder::RESULT_OK);
    EXPECT_EQ(taken, 1024);
    for (int f = 0; f < 1024; ++f) {
        EXPECT_EQ(out[static_cast<std::size_t>(f) * 4], 7);
        EXPECT_EQ(out[static_cast<std::size_t>(f) * 4 + 3], 7);
    }
    // The rest, then nothing without waiting; after the end of the stream
    // a waiting request returns what there is.
    ASSERT_EQ(decoder.GetSamples(4096, size, raw, &taken, false, 0, 0), avstreamcodec::AudioDecoder::RESULT_OK);
    EXPECT_EQ(taken, 1024);
    EXPECT_EQ(decoder.GetSamples(10, size, raw, &taken, false, 0, 0), avstreamcodec::AudioDecoder::RESULT_NO_DATA);
    ASSERT_EQ(decoder.DecodeSampleFrame(0, nullptr, false), 0);
    EXPECT_EQ(decoder.GetSamples(10, size, raw, &taken, true, 0, 0), avstreamcodec::AudioDecoder::RESULT_OK);
    EXPECT_EQ(taken, 0);
    // Quitting before the end of the stream ends a wait without samples.
    avstreamcodec::AudioDecoder waiting(1);
    ASSERT_TRUE(waiting.Start(avstreamcodec::AUDIO_CODEC_AAC, avstreamcodec::SAMPLE_S32, 0, 0));
    std::thread quit([&] { waiting.Quit(); });
    EXPECT_EQ(waiting.GetSamples(10, size, raw, &taken, true, 0, 0), avstreamcodec::AudioDecoder::RESULT_QUIT);
    quit.join();
}
