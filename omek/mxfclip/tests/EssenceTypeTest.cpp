// The MXF writer's essence types: rate texts, sample positions, the picture
// and sound descriptor items and the sources of the PCM, D10 and AAC types.
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekPropertyContainer.h"
#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A writer clip whose facts the tests set directly.
class FactClip : public OmekIo {
public:
    // These overrides make the class concrete. The tests never open or write a header through it;
    // they set the facts below and hand the clip to an essence type.
    const char* GetTypeKey() override { return "FACTS"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }

    // The setters return the clip so that a test can chain them. A raster of 0 by 0 serves for a
    // clip without pictures.
    FactClip& Raster(int w, int h, bool progressive, double fps)
    {
        mX = w;
        mY = h;
        mFields = progressive ? OmekFieldsProgressive : OmekFieldsInterlaced;
        mFrameRate = fps;
        return *this;
    }
    // This is the aspect of a pixel, not of the picture: 4:3 on 1440x1080 gives a 16:9 picture. A
    // clip left at 0:0 has no pixel aspect, and the descriptor falls back to its own rule.
    FactClip& Aspect(int x, int y)
    {
        mAspectX = x;
        mAspectY = y;
        return *this;
    }
    FactClip& Pixel(int pixel)
    {
        mPixel = pixel;
        return *this;
    }
    // Passing false for video makes an audio-only clip, for which the WAVE type builds
    // clip-wrapped sources.
    FactClip& Audio(int channels, int bits, double frequency, bool video = true)
    {
        mAudio.mChannels = channels;
        mAudio.mBits = bits;
        mAudio.mFrequency = frequency;
        mHasAudio = true;
        mHasVideo = video;
        return *this;
    }
    FactClip& Options(const std::string& text)
    {
        // The clip owns this array, so the old text is released before it is replaced; delete[]
        // accepts null on the first call. The copy takes size + 1 bytes to include the terminating
        // zero.
        delete[] mOptions;
        mOptions = new char[text.size() + 1];
        std::memcpy(mOptions, text.c_str(), text.size() + 1);
        return *this;
    }
};

// One option whose value is a property list, quoted so that its commas stay.
std::string LabelOption(const char* key, const std::vector<std::string>& properties)
{
    std::string list;
    OmekPropertyContainer::ListToString(list, properties);
    // The trailing comma separates this option from the next, so results can simply be joined.
    return std::string(key) + "=\"" + list + "\",";
}

// The labels are written in the dotted form that Label() prints, so one constant serves both as
// option text and as the expected value. Each has 16 bytes.
const char* const kLeftUl = "06.0e.2b.34.04.01.01.0d.03.02.01.01.00.00.00.00";
const char* const kRightUl = "06.0e.2b.34.04.01.01.0d.03.02.01.02.00.00.00.00";
const char* const kCentreUl = "06.0e.2b.34.04.01.01.0d.03.02.01.03.00.00.00.00";
const char* const kStereoUl = "06.0e.2b.34.04.01.01.0d.03.02.02.01.00.00.00.00";

class PictureType : public OmekMxfEssenceTypeVideo {
public:
    using OmekMxfEssenceTypeVideo::OmekMxfEssenceTypeVideo;
    // The two overrides are stubs that make the abstract video type usable. The picture tests go
    // through Cdci() and need no source.
    bool CreateEssenceSource(mxflib::Rational, int, const mxflib::UInt8*, mxflib::Int32) override { return false; }
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32) override
    {
        return {};
    }
    // Runs the generic and the CDCI setters on one new descriptor, as both add items to the same
    // object. A failing setter is recorded, but the descriptor is still returned so that the
    // checks after it can run.
    mxflib::MDObjectPtr Cdci()
    {
        auto d = std::make_shared<mxflib::MDObject>("CDCIEssenceDescriptor");
        EXPECT_TRUE(SetGenericDescriptorItems(d));
        EXPECT_TRUE(SetCDCIDescriptorItems(d));
        return d;
    }
};

// Descriptors are built after the writer has loaded the MXF dictionary.
class MxfEssenceType : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no descriptor is created by name
    // without its definitions. The two aliases below name this same class, so this step runs for
    // their tests too.
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
};
using MxfPictureDescriptor = MxfEssenceType;
using MxfSoundEssence = MxfEssenceType;

// A label property as dotted hex bytes.
std::string Label(const mxflib::MDObjectPtr& d, const char* name)
{
    // A missing item leaves the text empty, so a comparison with a label fails without a null
    // access.
    std::string out;
    if (auto child = d->Child(name)) {
        const mxflib::DataChunk& data = child->GetData();
        for (std::size_t i = 0; i < data.Size; ++i) {
            // Each byte after the first gets a leading dot. The buffer of four characters just
            // holds a dot, two digits and the terminating zero.
            char byte[4];
            std::snprintf(byte, sizeof byte, i ? ".%02x" : "%02x", data.Data[i]);
            out += byte;
        }
    }
    return out;
}

std::vector<mxflib::Int64> LineMap(const mxflib::MDObjectPtr& d)
{
    // Collects the values in stored order: first field, then second. A missing map gives an empty
    // list.
    std::vector<mxflib::Int64> out;
    if (auto map = d->Child("VideoLineMap"))
        for (auto& element : *map)
            out.push_back(element.second->GetInt64());
    return out;
}

TEST_F(MxfEssenceType, RateTextAndSamplePositions)
{
    // Whole rates get the denominator 1. The others become a whole number times 1000 over 1001:
    // 29.97 gives 30000/1001, and even 24.5 gives 25000/1001, which is about 24.975.
    const struct {
        double rate;
        const char* text;
    } rates[] = {{25.0, "25/1"},        {50.0, "50/1"},           {29.97, "30000/1001"}, {23.976, "24000/1001"},
                 {59.94, "60000/1001"}, {24.5, "25000/1001"},     {48000.0, "48000/1"}};
    for (const auto& c : rates)
        EXPECT_EQ(RateToText(c.rate), c.text) << c.rate;

    EXPECT_EQ(OmekMxfSamplesToEditUnits(1920, {48000, 1}, {25, 1}), 1);
    EXPECT_EQ(OmekMxfSamplesToEditUnits(8008, {48000, 1}, {30000, 1001}), 5);
    EXPECT_EQ(OmekMxfSamplesToEditUnits(7, {25, 1}, {25, 1}), 7);

    EssenceSourceWave source({25, 1}, 1, false);
    source.SetSampleRate({48000, 1});
    // The position moves forward in samples but is read back in edit units, so the sample rate has
    // to be set before this call.
    source.ProgressCurrentPosition(1920);
    EXPECT_EQ(source.GetCurrentPosition(), 1);
}

TEST_F(MxfEssenceType, ConstantSizeBytesPerEditUnitByGrid)
{
    // The second argument is the wrapping: 1 for frame, 2 for clip. A frame-wrapped unit carries
    // its own key and length, so 1000 data bytes take 1020, and a grid of 512 rounds that up to
    // 1024. A grid of 0 gives 0, meaning no constant size.
    EssenceSourceWave frame({25, 1}, 1, false);
    frame.SetDataSize(1000);
    EXPECT_EQ(frame.GetBytesPerEditUnit(512), 1024u);
    EXPECT_EQ(frame.GetBytesPerEditUnit(1), 1020u);
    EXPECT_EQ(frame.GetBytesPerEditUnit(0), 0u);
    // In a clip-wrapped element the key and length stand once before all the data, so a unit
    // counts its bare 1000 bytes whatever the grid. The length field takes 8 bytes to hold the
    // size of the whole clip.
    EssenceSourceWave clip({25, 1}, 2, false);
    clip.SetDataSize(1000);
    EXPECT_EQ(clip.GetBytesPerEditUnit(512), 1000u);
    EXPECT_EQ(clip.GetBERSize(), 8);
    // AAC units vary in size, so the answer is 0 even with a data size set.
    EssenceSourceAAC aac({25, 1});
    aac.SetDataSize(1000);
    EXPECT_EQ(aac.GetBytesPerEditUnit(512), 0u);
}

TEST_F(MxfPictureDescriptor, RasterLayoutLineMapAspectAndAfd)
{
    // An interlaced raster stores one field, so 1080 lines become 540 with layout 1, and its line
    // map names a start line for each field; a progressive map has 0 as its second entry. The AFD
    // byte is the code shifted left by three, plus 4 for a 16:9 picture: 8 gives 0x40 at 4:3 and
    // 0x44 at 16:9. 720x576 without a pixel aspect expects 4/3, though its raster is 5:4.
    const struct {
        int w, h;
        bool progressive;
        int ax, ay;
        int afd;
        unsigned storedHeight, layout;
        std::vector<mxflib::Int64> lineMap;
        const char* aspect;
        int afdByte;  // -1: none
    } cases[] = {
        {1920, 1080, true, 0, 0, -1, 1080, 0, {21, 0}, "16/9", -1},
        {1920, 1080, false, 0, 0, -1, 540, 1, {21, 584}, "16/9", -1},
        {1280, 720, true, 0, 0, 8, 720, 0, {26, 0}, "16/9", 0x44},
        {720, 576, false, 0, 0, 8, 288, 1, {}, "4/3", 0x40},
        {1440, 1080, false, 4, 3, -1, 540, 1, {21, 584}, "16/9", -1},
        // Without the clip's pixel aspect: the one rule of every writer, 16:9
        // for the anamorphic HD raster, the raster's own ratio for others.
        {1440, 1080, false, 0, 0, 8, 540, 1, {21, 584}, "16/9", 0x44},
        {2048, 1080, true, 0, 0, -1, 1080, 0, {21, 0}, "256/135", -1},
        {640, 480, true, 0, 0, -1, 480, 0, {}, "4/3", -1},
    };
    for (const auto& c : cases) {
        FactClip clip;
        clip.Raster(c.w, c.h, c.progressive, 25.0).Aspect(c.ax, c.ay).Pixel(OmekTypeYuv8);
        PictureType type(&clip);
        // The AFD code has to be set before the descriptor is built; -1 leaves the item out.
        type.SetAfd(c.afd);
        auto d = type.Cdci();
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.progressive ? "p" : "i"));
        EXPECT_EQ(d->GetString("SampleRate"), "25/1");
        EXPECT_EQ(d->GetUInt("StoredWidth"), static_cast<unsigned>(c.w));
        EXPECT_EQ(d->GetUInt("StoredHeight"), c.storedHeight);
        EXPECT_EQ(d->GetUInt("DisplayHeight"), c.storedHeight);
        EXPECT_EQ(d->GetUInt("FrameLayout"), c.layout);
        // An empty list in the table means that the map is not checked, not that the descriptor
        // lacks one.
        if (!c.lineMap.empty()) {
            EXPECT_EQ(LineMap(d), c.lineMap);
        }
        EXPECT_EQ(d->GetString("AspectRatio"), c.aspect);
        if (c.afdByte < 0) {
            EXPECT_FALSE(d->Child("ActiveFormatDescriptor"));
        } else {
            EXPECT_EQ(d->GetInt("ActiveFormatDescriptor"), c.afdByte);
        }
    }
}

TEST_F(MxfPictureDescriptor, SignalStandardTransferAndCdciItems)
{
    // The expected transfer labels differ in their 14th byte: 01 for the 576-line rasters and 02
    // for the others. The signal standard depends on height and scan, so 576 lines give 1
    // interlaced and 2 progressive; 2160 lines still get the item, with the value 0.
    const struct {
        int h;
        bool progressive;
        double fps;
        int standard;
        const char* transfer;
    } cases[] = {
        {486, false, 29.97, 1, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00"},
        {576, false, 25.0, 1, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00"},
        {576, true, 25.0, 2, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00"},
        {720, true, 50.0, 5, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00"},
        {1080, false, 25.0, 4, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00"},
        {2160, true, 25.0, 0, "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00"},
    };
    for (const auto& c : cases) {
        FactClip clip;
        // The standard-definition rasters are 720 wide; the others get a 16:9 width, with the
        // multiplication first so that the integer division is exact: 1080 * 16 / 9 = 1920.
        clip.Raster(c.h == 486 || c.h == 576 ? 720 : c.h * 16 / 9, c.h, c.progressive, c.fps).Pixel(OmekTypeDpxYuv10Le);
        PictureType type(&clip);
        // These items are optional and each has its own switch, which must be on before Cdci()
        // builds the descriptor.
        type.SetWriteSignalStandard(true);
        type.SetWriteTransferCharacteristic(true);
        type.SetWriteReversedByteOrder(true);
        type.SetWritePaddingBits(true);
        type.SetWriteReferenceLevels(true);
        type.SetWriteColorRange(true);
        type.SetWriteColorSiting(true);
        auto d = type.Cdci();
        SCOPED_TRACE(c.h);
        EXPECT_EQ(d->GetInt("SignalStandard"), c.standard);
        EXPECT_EQ(Label(d, "TransferCharacteristic"), c.transfer);
        EXPECT_EQ(d->GetUInt("HorizontalSubsampling"), 2u);
        EXPECT_EQ(d->GetUInt("VerticalSubsampling"), 1u);
        EXPECT_EQ(d->GetUInt("ComponentDepth"), 10u);
        // Presence is checked apart from the value because the expected value is 0.
        ASSERT_TRUE(d->Child("ReversedByteOrder"));
        EXPECT_EQ(d->GetUInt("ReversedByteOrder"), 0u);
        ASSERT_TRUE(d->Child("PaddingBits"));
        // These are the 10-bit narrow-range levels: luma from 64 to 940, and chroma from 64 to
        // 960, which makes 960 - 64 + 1 = 897 steps for the colour range.
        EXPECT_EQ(d->GetUInt("BlackRefLevel"), 64u);
        EXPECT_EQ(d->GetUInt("WhiteReflevel"), 940u);
        EXPECT_EQ(d->GetUInt("ColorRange"), 897u);
        ASSERT_TRUE(d->Child("ColorSiting"));
        EXPECT_FALSE(d->Child("CodingEquations"));
    }
    // Without a clip there are no facts to write, so both setters report failure and do not touch
    // the null descriptor.
    PictureType none(nullptr);
    EXPECT_FALSE(none.SetGenericDescriptorItems(mxflib::MDObjectPtr()));
    EXPECT_FALSE(none.SetCDCIDescriptorItems(mxflib::MDObjectPtr()));
}

TEST_F(MxfSoundEssence, WaveSizesWrappingAndPerChannelSources)
{
    FactClip clip;
    clip.Raster(1920, 1080, false, 25.0).Audio(8, 24, 48000.0);
    // The three flags ask, in order, for one source per channel, for AES3 instead of WAVE, and for
    // a fixed number of samples per edit unit.
    EssenceTypeWave wave(&clip, false, false, false);
    ASSERT_TRUE(wave.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    ASSERT_EQ(wave.GetTrackCount(), 1);
    // 48000 / 25 = 1920 samples, times 8 channels of 3 bytes, gives 46080. With 20 bytes of key
    // and length that is 46100, and the next multiple of 512 is 46592.
    EXPECT_EQ(wave.GetEssenceSource(0)->GetEssenceDataSize(), 46080u);
    EXPECT_EQ(wave.GetBytesPerEditUnit(512), 46592u);
    auto d = wave.GetDescriptor(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetString("SampleRate"), "48000/1");
    EXPECT_EQ(d->GetString("AudioSamplingRate"), "48000/1");
    EXPECT_EQ(d->GetUInt("ChannelCount"), 8u);
    EXPECT_EQ(d->GetUInt("QuantizationBits"), 24u);
    EXPECT_EQ(d->GetUInt("BlockAlign"), 24u);
    EXPECT_EQ(d->GetUInt("AvgBps"), 48000u * 24u);
    // The 15th byte of the container label tells the wrapping: 01 for frame, 02 for clip, as the
    // 2004 case below shows.
    EXPECT_EQ(Label(d, "EssenceContainer"), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00");

    // Fractional rates vary unless the samples per edit unit are fixed.
    FactClip ntsc;
    // At this rate an edit unit holds 48000 * 1001 / 30000 = 1601.6 samples, so its byte count
    // cannot be constant. The result is then a single grid step of 512, far less than the sound of
    // one unit.
    ntsc.Raster(1920, 1080, false, 29.97).Audio(8, 24, 48000.0);
    EssenceTypeWave variable(&ntsc, false, false, false);
    ASSERT_TRUE(variable.CreateEssenceSource({30000, 1001}, 1, nullptr, 0));
    EXPECT_EQ(variable.GetBytesPerEditUnit(512), 512u);
    EssenceTypeWave fixed(&ntsc, false, false, true);
    ASSERT_TRUE(fixed.CreateEssenceSource({30000, 1001}, 1, nullptr, 0));
    // The fixed count drops the fraction: 1601 samples of 24 bytes make 38424 bytes in every unit.
    EXPECT_EQ(fixed.GetEssenceSource(0)->GetEssenceDataSize(), 1601u * 24u);

    // Per channel: one mono source and descriptor per channel.
    FactClip four;
    four.Raster(1920, 1080, false, 25.0).Audio(4, 24, 48000.0);
    EssenceTypeWave perChannel(&four, true, true, false);
    ASSERT_TRUE(perChannel.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    ASSERT_EQ(perChannel.GetTrackCount(), 4);
    // Each descriptor speaks for one channel, so its block is 3 bytes and not 12, and its status
    // mode array has one entry. The element type is 0x03 for this frame-wrapped AES3 sound; the
    // clip-wrapped WAVE below has 0x02.
    for (int i = 0; i < 4; ++i) {
        auto pd = perChannel.GetDescriptor(i);
        ASSERT_TRUE(pd);
        EXPECT_TRUE(pd->IsA("AES3PCMDescriptor"));
        EXPECT_EQ(pd->GetUInt("ChannelCount"), 1u);
        EXPECT_EQ(pd->GetUInt("BlockAlign"), 3u);
        EXPECT_EQ(perChannel.GetEssenceSource(i)->GetGCElementType(), 0x03);
        auto modes = pd->Child("ChannelStatusMode");
        ASSERT_TRUE(modes);
        ASSERT_EQ(modes->size(), 1u);
        EXPECT_EQ(modes->begin()->second->GetUInt(), 1u);
    }

    // Audio only: clip-wrapped sources, the container by the file's wrapping.
    FactClip audioOnly;
    // The request below still passes wrapping 1. The source is clip-wrapped because there is no
    // picture, which shows in its 8-byte length, while the container label keeps the frame byte
    // 01.
    audioOnly.Raster(0, 0, true, 25.0).Audio(2, 16, 48000.0, false);
    EssenceTypeWave only(&audioOnly, false, false, false);
    ASSERT_TRUE(only.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    EXPECT_EQ(only.GetEssenceSource(0)->GetBERSize(), 8);
    EXPECT_EQ(only.GetEssenceSource(0)->GetGCElementType(), 0x02);
    // No key or length is added: 2 channels * 2 bytes * 1920 samples = 7680. With them the size
    // would round up to 8192.
    EXPECT_EQ(only.GetBytesPerEditUnit(512), 2u * 2u * 1920u);
    EXPECT_EQ(Label(only.GetDescriptor(0), "EssenceContainer"), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00");

    // The older convention gives the frame rate as SampleRate.
    EssenceTypeWave old(&clip, false, false, false);
    // The version must be set before the sources are created, because the descriptors are built
    // along with them.
    old.SetMxfVersion(2004);
    ASSERT_TRUE(old.CreateEssenceSource({25, 1}, 2, nullptr, 0));
    EXPECT_EQ(old.GetDescriptor(0)->GetString("SampleRate"), "25/1");
    EXPECT_EQ(old.GetDescriptor(0)->GetString("AudioSamplingRate"), "48000/1");
    EXPECT_EQ(Label(old.GetDescriptor(0), "EssenceContainer"), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.02.00");

    // Creation fails without a clip, and for a wrapping that is neither 1 nor 2.
    EssenceTypeWave noClip(nullptr, false, false, false);
    EXPECT_FALSE(noClip.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    EssenceTypeWave badWrap(&clip, false, false, false);
    EXPECT_FALSE(badWrap.CreateEssenceSource({25, 1}, 3, nullptr, 0));
}

TEST_F(MxfSoundEssence, D10AudioAndAacPairs)
{
    FactClip imx;
    imx.Raster(720, 512, false, 29.97).Pixel(123).Audio(8, 24, 48000.0);
    EssenceTypeD10Audio d10(&imx);
    // The last argument is the size of one sound element: a 4-byte header, then 8 channels of 4
    // bytes for 1602 samples, together 51268 bytes. 1602 is the 1601.6 samples of an edit unit
    // rounded up.
    ASSERT_TRUE(d10.CreateEssenceSource({30000, 1001}, 1, nullptr, 4 + 8 * 4 * 1602));
    auto d = d10.GetDescriptor(0);
    ASSERT_TRUE(d);
    // Here SampleRate is the frame rate, unlike the WAVE descriptor above, which gives the rate of
    // the sound.
    EXPECT_EQ(d->GetString("SampleRate"), "30000/1001");
    // The container label is that of the D-10 picture mapping and not a sound label, so its last
    // bytes follow from the clip's pixel type and frame rate.
    EXPECT_EQ(Label(d, "EssenceContainer"), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.04.01");
    EXPECT_EQ(d10.GetEssenceSource(0)->GetGCEssenceType(), 0x06);
    EXPECT_EQ(d10.GetEssenceSource(0)->GetGCElementType(), 0x10);

    FactClip pal;
    pal.Raster(720, 608, false, 25.0).Pixel(OmekTypeXDCamIMX50).Audio(4, 24, 48000.0);
    EssenceTypeD10Audio d10pal(&pal);
    ASSERT_TRUE(d10pal.CreateEssenceSource({25, 1}, 1, nullptr, 100));
    EXPECT_EQ(Label(d10pal.GetDescriptor(0), "EssenceContainer"), "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01");
    // Same facts as the clip before except for the pixel type. Without an IMX picture type there
    // is no D-10 label to write, so creation fails.
    FactClip other;
    other.Raster(720, 608, false, 25.0).Pixel(OmekTypeYuv8).Audio(4, 24, 48000.0);
    EssenceTypeD10Audio notImx(&other);
    EXPECT_FALSE(notImx.CreateEssenceSource({25, 1}, 1, nullptr, 100));

    // AAC sound is made in pairs, so five channels give two stereo tracks and the fifth has none.
    FactClip five;
    five.Raster(1920, 1080, false, 25.0).Audio(5, 16, 48000.0);
    EssenceTypeAAC aac(&five, 256000);
    ASSERT_TRUE(aac.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    ASSERT_EQ(aac.GetTrackCount(), 2);
    EXPECT_FALSE(aac.IsCbr());
    EXPECT_EQ(aac.GetBytesPerEditUnit(512), 0u);
    for (int i = 0; i < 2; ++i) {
        auto ad = aac.GetDescriptor(i);
        ASSERT_TRUE(ad);
        EXPECT_TRUE(ad->IsA("MPEGAudioDescriptor"));
        EXPECT_EQ(ad->GetUInt("ChannelCount"), 2u);
        EXPECT_EQ(ad->GetUInt("MPEGAudioBitRate"), 256000u);
    }
    // Clip wrapping is refused for AAC with the same clip that worked with frame wrapping.
    EssenceTypeAAC clipWrapped(&five, 256000);
    EXPECT_FALSE(clipWrapped.CreateEssenceSource({25, 1}, 2, nullptr, 0));
}

} // namespace

namespace {

// Follows each entry of the array to the descriptor it links to. A link that leads nowhere comes
// back as null, so callers check the entries before use.
std::vector<mxflib::MDObjectPtr> SubDescriptors(const mxflib::MDObjectPtr& d)
{
    std::vector<mxflib::MDObjectPtr> out;
    if (auto array = d->Child("SubDescriptors"))
        for (auto& entry : *array)
            out.push_back(entry.second->GetLink());
    return out;
}

TEST_F(MxfSoundEssence, McaLabelsStopAtAGapAndLinkTheGroup)
{
    // The group names channels 0 and 1 as its members. Channel labels are read from MCACh00
    // upwards until a number is missing: 03 is not there, so 04 is never reached and its chX label
    // must not appear. That leaves three channel labels and one group.
    std::string options = "fps=25,";
    options += LabelOption("MCAGroup00", {"Ul=" + std::string(kStereoUl), "Sym=sgST", "Ch00=0", "Ch01=1"});
    options += LabelOption("MCACh00", {"Ul=" + std::string(kLeftUl), "Sym=chL", "Name=Left", "Ch=1"});
    options += LabelOption("MCACh01", {"Ul=" + std::string(kRightUl), "Sym=chR", "Lang=en"});
    options += LabelOption("MCACh02", {"Sym=chC"});
    options += LabelOption("MCACh04", {"Ul=" + std::string(kCentreUl), "Sym=chX"});
    FactClip clip;
    clip.Raster(1920, 1080, false, 25.0).Audio(4, 24, 48000.0).Options(options);
    // One source per channel gives four tracks, yet each track's descriptor carries the full set
    // of labels and not just its own.
    EssenceTypeWave wave(&clip, true, false, false);
    wave.SetWriteChannelAssignment(true);
    ASSERT_TRUE(wave.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    ASSERT_EQ(wave.GetTrackCount(), 4);
    for (int track = 0; track < 4; ++track) {
        auto d = wave.GetDescriptor(track);
        auto subs = SubDescriptors(d);
        // The channel labels come first, in option order, and the group is last, at index 3.
        ASSERT_EQ(subs.size(), 4u);
        for (const auto& sub : subs)
            ASSERT_TRUE(sub);
        auto group = subs[3];
        EXPECT_TRUE(group->IsA("SoundfieldGroupLabelSubDescriptor"));
        EXPECT_EQ(Label(group, "MCALabelDictionaryID"), kStereoUl);
        const std::string groupLink = Label(group, "MCALinkID");
        // 16 bytes print as 32 digits and 15 dots, 47 characters in all. The id itself is made by
        // the code, so just its length can be checked here.
        EXPECT_EQ(groupLink.size(), 47u);
        EXPECT_TRUE(subs[0]->IsA("AudioChannelLabelSubDescriptor"));
        EXPECT_EQ(Label(subs[0], "MCALabelDictionaryID"), kLeftUl);
        EXPECT_EQ(subs[0]->GetString("MCATagSymbol"), "chL");
        EXPECT_EQ(subs[0]->GetString("MCATagName"), "Left");
        EXPECT_EQ(subs[0]->GetUInt("MCAChannelID"), 1u);
        EXPECT_EQ(subs[1]->GetString("RFC5646SpokenLanguage"), "en");
        // The link must be the group's own id, as this is what ties a channel to its group. The
        // third label is not a member of the group and so has no such link.
        EXPECT_EQ(Label(subs[0], "SoundfieldGroupLinkID"), groupLink);
        EXPECT_EQ(Label(subs[1], "SoundfieldGroupLinkID"), groupLink);
        EXPECT_FALSE(subs[2]->Child("SoundfieldGroupLinkID"));
        // Written without its dictionary id, which was missing.
        EXPECT_FALSE(subs[2]->Child("MCALabelDictionaryID"));
        EXPECT_EQ(subs[2]->GetString("MCATagSymbol"), "chC");
        // Each label needs its own link id, or the channels could not be told apart.
        EXPECT_NE(Label(subs[0], "MCALinkID"), Label(subs[1], "MCALinkID"));
        EXPECT_EQ(Label(d, "ChannelAssignment"), "06.0e.2b.34.04.01.01.0d.04.02.02.10.04.01.00.00");
    }

    // No usable channel label: no channel assignment.
    FactClip bare;
    // The value of MCACh00 is an escaped comma and holds no property, so no label comes of it. The
    // channel assignment depends on a label having been written, not just on the switch.
    bare.Raster(1920, 1080, false, 25.0).Audio(2, 24, 48000.0).Options("MCACh00=\\,,fps=25");
    EssenceTypeWave none(&bare, false, false, false);
    none.SetWriteChannelAssignment(true);
    ASSERT_TRUE(none.CreateEssenceSource({25, 1}, 1, nullptr, 0));
    EXPECT_TRUE(SubDescriptors(none.GetDescriptor(0)).empty());
    EXPECT_FALSE(none.GetDescriptor(0)->Child("ChannelAssignment"));
    EXPECT_FALSE(none.AddMCALabeling(none.GetDescriptor(0), nullptr));
}

} // namespace

#include "libqemmxf/MxfFileOp1a.h"
#include "testing/common/TestSupport.h"

namespace {

// The command runs in a shell, so a redirection such as 2>&1 puts error text into the result,
// where a failing check can print it.
std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// An OP1a file with the WAVE or AES3 sound of this layer is read by ffprobe.
TEST_F(MxfSoundEssence, Op1aFileWithOurSoundReadsInFfprobe)
{
    qemtest::TempDir dir;
    for (bool aes3 : {false, true}) {
        const std::string path = dir.File(aes3 ? "aes3.mxf" : "wave.mxf");
        // The clip is declared before the writer and so outlives it, because the essence type
        // keeps using the clip it was given.
        FactClip clip;
        clip.Raster(1920, 1080, false, 25.0).Audio(2, 24, 48000.0);
        QemMxf::MxfFileOp1a writer;
        writer.SetFrameRate(25.0);
        writer.SetEssenceTypes(nullptr, new EssenceTypeWave(&clip, false, aes3, false), nullptr, nullptr);
        // The order matters: frame rate and essence types are set first, then the input streams
        // are prepared, then the file is created, and edit units are written after that.
        ASSERT_TRUE(writer.PrepareInputStreamManager());
        ASSERT_TRUE(writer.Create(path));
        // One edit unit of sound: 2 channels * 1920 samples * 3 bytes = 11520 bytes. The bytes
        // form a pattern of values from 0 to 63 that moves on by one with each unit.
        std::vector<mxflib::UInt8> pcm(2 * 1920 * 3);
        for (int unit = 0; unit < 25; ++unit) {
            for (std::size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = static_cast<mxflib::UInt8>((i * 7 + static_cast<std::size_t>(unit)) & 0x3F);
            QemMxf::EditUnitData data;
            data.mpBuffer = pcm.data();
            data.mFilledSize = static_cast<mxflib::Int32>(pcm.size());
            // The item count is in samples per channel, while the filled size is in bytes.
            data.mItemCount = 1920;
            ASSERT_EQ(writer.Write(data, QemMxf::EditUnitAudio), 0);
        }
        // The write thread has to end before the file is finalized, so that all 25 units are
        // written when the closing metadata is made.
        ASSERT_TRUE(writer.StopWriteThread());
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
        const std::string probe =
            Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels,duration -of compact '" +
                path + "' 2>&1");
        // Both kinds of sound must be reported as the same 24-bit PCM; AES3 or WAVE shows in the
        // descriptor and not in the codec name.
        EXPECT_NE(probe.find("codec_name=pcm_s24le|codec_type=audio|sample_rate=48000|channels=2"), std::string::npos)
            << probe;
        // 25 edit units at 25 per second make exactly one second, so a lost unit or a wrong rate
        // would show here.
        EXPECT_NE(probe.find("duration=1.000000"), std::string::npos) << probe;
    }
}

} // namespace
