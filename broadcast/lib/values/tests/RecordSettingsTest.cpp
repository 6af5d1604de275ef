// Record and transcode output settings: which formats a raster offers, the
// cascade of the setters, audio bits and channel masks, and the reader,
// which stores what the file says without running the cascade.

#include "broadcast/lib/values/RecordSettings.h"

#include "testing/channel/SettingsTestSupport.h"

#include "omek/io/omek_io.h"

using bc::RecordSettings;
using namespace settingstest;

namespace {

// Searches a list built once, on the first call. Because the list is static, the returned
// reference stays valid for the whole run, so a test may keep it in a variable instead of copying
// the raster.
const QemCore::Raster& RasterOf(const char* name)
{
    static const QemCore::RasterList list = EngineRasters();
    for (const auto& entry : list.rasters)
        if (entry.second.name == name)
            return entry.second;
    // ADD_FAILURE marks the test as failed but lets it go on. The fatal macros contain a plain
    // return and would not compile in a function that returns a value.
    ADD_FAILURE() << "no raster " << name;
    // Static because the function returns a reference; an automatic object would be gone by the
    // time the caller used it.
    static const QemCore::Raster none;
    return none;
}

// A record of the kind with the engine lists, the raster selected.
RecordSettings Engine(std::int32_t kind, const char* raster = "SMPTE274/25I")
{
    // The formats must be in place before SetRaster, because that call ends by choosing a default
    // video format, and with no formats to choose from the choice changes nothing.
    RecordSettings settings(kind);
    settings.mFileFormats = EngineFormats();
    settings.SetRasterList(EngineRasters());
    settings.SetRaster(RasterOf(raster));
    return settings;
}

// The expected names come from the library's own table, so the tests pin down which codec is
// chosen without repeating its name text. The rate is given in thousandths: 25000 stands for 25
// Hz.
QString Dnxhd(int pixel, int rate)
{
    return QString::fromStdString(OmekIo::GetDnxhdName(pixel, rate));
}

}  // namespace

TEST(RecordSettingsTest, DefaultRecordWithoutFormats)
{
    RecordSettings settings(RecordSettings::Record);
    // Without formats the id and the index fall back differently, to -1 and 2. Once a format is
    // found, as in the choice list test, both give the same value.
    EXPECT_EQ(settings.GetFileFormatId(), -1);
    EXPECT_EQ(settings.GetFileFormatIndex(), 2);
    EXPECT_TRUE(settings.GetSupportedAudioBits().isEmpty());
    EXPECT_TRUE(settings.GetVideoFormatNames().isEmpty());
    EXPECT_TRUE(settings.GetAudioFormatNames(true).isEmpty());
    EXPECT_EQ(settings.GetVideoFormatName(), QString());
    settings.SetRaster(RasterOf("SMPTE274/25I"));  // ends with SetDefaultVideoFormat, which changes nothing
    EXPECT_EQ(settings.mVideoFormat, QString("OP1ADNXHDMXFTK"));
    EXPECT_EQ(settings.mVideoCodec, 102);
    // With no format there are no accepted channel counts to snap to, so the mask 0x7 comes back
    // unchanged. The engine record at 50 Hz turns the same mask into 0xF.
    EXPECT_EQ(settings.AdjustAudioChannelMask(0x7), 0x7u);
}

TEST(RecordSettingsTest, UsabilityOverKindsFlagsAndPixelTypes)
{
    // The fixtures differ in single properties, so a wrong row in the table points at one rule.
    // For the AS-11 name kind 2 goes by the write flag and kind 1 by the record flag, while MOV
    // with write=1 and record=0 is refused for kind 2 as well.
    const auto as11Write = MakeFormat("name=OP1AAS11FREEMXF,video=1,write=1,record=0,pixel=[102]", {"cap all=1"});
    const auto as11Record = MakeFormat("name=OP1AAS11FREEMXF,video=1,write=0,record=1,pixel=[102]", {"cap all=1"});
    const auto noRecord = MakeFormat("name=MOV,video=1,write=1,record=0,pixel=[102]", {"cap all=1"});
    const auto noVideo = MakeFormat("name=MOV,video=0,record=1,pixel=[102]", {"cap all=1"});
    // This format and the next bracket the pixel type limit: a list with 206 leaves the format
    // usable, one with 207 and 208 rules it out although it also holds 0.
    const auto lowPixel = MakeFormat("name=MOV,video=1,record=1,pixel=[0,206]", {"cap all=1"});
    const auto highPixel = MakeFormat("name=MOV,video=1,record=1,pixel=[0,207,208]", {"cap all=1"});
    // The only capability is for 720x576, so this format fails for the 1080-line raster in the
    // table and passes for PAL in the check after the loop.
    const auto otherRaster = MakeFormat("name=MOV,video=1,record=1,pixel=[3]", {"cap pixel=3,x=720,y=576"});
    const auto noCapability = std::make_shared<OmekFileFormat>(
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, true, true, false, false, false,
        true, true, true, false, false, false, false, nullptr);
    const struct {
        const OmekFileFormat* format;
        std::int32_t kind;
        bool usable;
    } cases[] = {
        {as11Write.get(), 2, true},     {as11Write.get(), 1, false},   {as11Write.get(), 0, false},
        {as11Record.get(), 1, true},    {as11Record.get(), 2, false},  {noRecord.get(), 2, false},
        {noVideo.get(), 1, false},      {lowPixel.get(), 1, true},     {highPixel.get(), 1, false},
        {otherRaster.get(), 1, false},  {noCapability.get(), 1, false}, {nullptr, 1, false},
    };
    const QemCore::Raster& hd = RasterOf("SMPTE274/25I");
    // The record under test has neither formats nor rasters set: the answer depends on its kind
    // and on the two arguments alone. A null format is a valid argument and gives false, which is
    // why the failure message tests the pointer before asking for the name.
    for (const auto& c : cases) {
        const RecordSettings settings(c.kind);
        EXPECT_EQ(settings.IsFormatUsableForRaster(c.format, hd), c.usable)
            << (c.format ? OmekFileFormat::GetTypeName(c.format) : "null") << " kind " << c.kind;
    }
    EXPECT_TRUE(RecordSettings(1).IsFormatUsableForRaster(otherRaster.get(), RasterOf("PAL")));

    // The engine list: AS-11 only for transcoding, never the format of bad pixel types.
    EXPECT_EQ(Engine(1).GetVideoFormatNames(), (QStringList{"AMTMXF", "DPX", "OP1ADNXHDMXFTK", "P2VIVEV", "TIFF"}));
    EXPECT_EQ(Engine(2).GetVideoFormatNames(),
              (QStringList{"AMTMXF", "DPX", "OP1AAS11FREEMXF", "OP1ADNXHDMXFTK", "P2VIVEV", "TIFF"}));
    // At 1080p50 AMTMXF and P2VIVEV drop out of the list that 25I offers, which shows that the
    // names are filtered by the selected raster and not just by the kind.
    EXPECT_EQ(Engine(1, "SMPTE274/50P").GetVideoFormatNames(), (QStringList{"DPX", "OP1ADNXHDMXFTK", "TIFF"}));
}

TEST(RecordSettingsTest, ChoiceListsOfTheEngineFormats)
{
    // No format has been set explicitly here, so the codec is still 102, the one a new record
    // starts with. Setting the raster does not replace a format and codec that remain usable.
    RecordSettings settings = Engine(1);
    EXPECT_EQ(settings.GetFileFormatId(), Op1a);
    EXPECT_EQ(settings.GetFileFormatIndex(), Op1a);
    EXPECT_EQ(settings.GetVideoTypeNames(true), QStringList{"OP1ADNXHDMXFTK"});
    // The list is ordered by name and not by number, so 103 comes before 102. This order matters
    // elsewhere: "the first codec" in the cascade means the first entry of this list.
    EXPECT_EQ(settings.GetVideoCodecNames(false), (QStringList{Dnxhd(103, 25000), Dnxhd(102, 25000)}));
    EXPECT_EQ(settings.GetVideoCodecName(), Dnxhd(102, 25000));
    EXPECT_EQ(settings.GetAudioFormatNames(false), (QStringList{"OP1ADNXHDMXFTK", "RF64", "WAVE"}));
    // The values are codes, not bit counts: 3 is 24-bit, and the reader test shows "32bit" stored
    // as 4.
    EXPECT_EQ(settings.GetSupportedAudioBits(), (QList<std::int32_t>{1, 3}));

    settings.SetVideoFormat("AMTMXF");
    // The flag picks display names (true) or internal names (false). The record stores the
    // internal name, as the check of mAudioFormat shows, so a display name must not be written
    // back into it.
    EXPECT_EQ(settings.GetVideoTypeNames(true), QStringList{"AVID"});
    EXPECT_EQ(settings.GetVideoTypeNames(false), QStringList{"AMTMXF"});
    EXPECT_EQ(settings.GetAudioFormatNames(false), QStringList{"AMTMXF"});
    EXPECT_EQ(settings.GetAudioFormatNames(true), QStringList{"MXF (for ISIS & Interplay)"});
    EXPECT_EQ(settings.mAudioFormat, QString("AMTMXF"));

    EXPECT_EQ(RecordSettings::GetFileFormatDisplayName("MPEG"), QString("MPEG2"));
    // A format without a display name of its own is returned as it was passed in.
    EXPECT_EQ(RecordSettings::GetFileFormatDisplayName("WAVE"), QString("WAVE"));
    const QemCore::RasterList rasters = EngineRasters();
    EXPECT_EQ(settings.GetCompatibleRasterIds(false), (QList<int>{1, 4}));  // 25 Hz, interlaced or sF; 12 not allowed
    // With true the list is no longer narrowed to rasters that match the current one; a single
    // raster of the engine list is still left out.
    EXPECT_EQ(settings.GetCompatibleRasterIds(true).size(), static_cast<int>(rasters.rasters.size()) - 1);
    EXPECT_EQ(settings.GetRasterId(), 4);
}

TEST(RecordSettingsTest, SetVideoFormatRunsTheCascadeInOrder)
{
    RecordSettings settings = Engine(1);
    // Changing the format resets type, range, audio format, layouts and bits in one call. The
    // checks below follow these dependent values, so a setter that skipped a step would leave one
    // of them at its OP1A value.
    settings.SetVideoFormat("DPX");
    EXPECT_EQ(settings.mVideoFormat, QString("DPX"));
    EXPECT_EQ(settings.mVideoType, 2);  // the default DPX type, by its pixel name
    EXPECT_EQ(settings.GetVideoTypeName(), QString(OmekIo::GetPixelName(2)));
    EXPECT_EQ(settings.mRange, 0);
    EXPECT_EQ(settings.mAudioFormat, QString("RF64"));  // audio in a file of its own
    EXPECT_EQ(settings.mAudioLayouts, (QStringList{"Mono files", "Multichannel file"}));
    EXPECT_EQ(settings.mAudioBits, 1);
    EXPECT_TRUE(settings.GetVideoCodecNames(false).isEmpty());

    // The argument is a position in the list of type names, while the stored value is the pixel
    // type itself: position 1 stores 4. The next format change discards this choice and takes the
    // TIFF default, 10.
    settings.SetVideoTypeAt(1);
    EXPECT_EQ(settings.mVideoType, 4);
    settings.SetVideoFormat("TIFF");
    EXPECT_EQ(settings.mVideoType, 10);

    settings.SetVideoFormat("OP1ADNXHDMXFTK");
    EXPECT_EQ(settings.mVideoCodec, 103);  // the first codec by name
    EXPECT_EQ(settings.mRange, 1);
    EXPECT_EQ(settings.mAudioFormat, QString("OP1ADNXHDMXFTK"));  // into the video file
    EXPECT_EQ(settings.mAudioLayouts, QStringList{"Multichannel file"});

    // The copy is compared as a whole afterwards, so a change to any field that equality covers
    // would show, not only to the format name.
    const RecordSettings before = settings;
    settings.SetVideoFormat("OP1ADNXHDMXFTK");  // the current format: nothing
    settings.SetVideoFormat("NOSUCH");
    EXPECT_EQ(settings, before);
}

TEST(RecordSettingsTest, RasterChangeTriesTheRememberedCodecFirst)
{
    RecordSettings settings = Engine(1);
    // Codecs are selected by name, and the name is what carries over to another raster. The
    // numbers cannot serve for this, since one name belongs to 102 at 1080i25 and to 96 at
    // 1080p25.
    settings.SetVideoCodec(Dnxhd(102, 25000));
    EXPECT_EQ(settings.mVideoCodec, 102);
    // 1080p25 offers 96 and 97; 96 carries the name 102 had at 25 Hz.
    settings.SetRaster(RasterOf("SMPTE274/25P"));
    EXPECT_EQ(settings.mVideoCodec, 96);
    settings.SetVideoCodec(Dnxhd(97, 25000));
    EXPECT_EQ(settings.mVideoCodec, 97);
    // At 50 Hz no codec has that name: the first one is taken.
    settings.SetRaster(RasterOf("SMPTE274/50P"));
    EXPECT_EQ(settings.mVideoCodec, 96);
    // The raster change also settles the audio bits. The channel mask test builds on this, since
    // the accepted counts at 50 Hz are those for 24-bit.
    EXPECT_EQ(settings.mAudioBits, 3);

    // A raster where the format is not usable: the default format is chosen
    // again when the remembered one stays unusable.
    RecordSettings amt = Engine(1);
    amt.SetVideoFormat("AMTMXF");
    amt.SetRaster(RasterOf("SMPTE296_50P"));
    EXPECT_EQ(amt.mVideoFormat, QString("OP1ADNXHDMXFTK"));
    EXPECT_EQ(amt.mVideoCodec, 99);
}

TEST(RecordSettingsTest, AudioChannelMaskSnapsToAcceptedCounts)
{
    RecordSettings settings = Engine(1, "SMPTE274/50P");  // 24-bit 2, 4 or 8 channels
    ASSERT_EQ(settings.mAudioBits, 3);
    // A count is rounded up to the next accepted one, and the result is a solid mask from bit 0:
    // 0x7 has 3 channels, becomes 4 and gives 0xF; 0x1F has 5, becomes 8 and gives 0xFF. Sixteen
    // channels are cut to the largest count, 8, and an empty mask stays empty.
    const struct {
        std::uint32_t in, out;
    } fiftyHertz[] = {{0x7, 0xF}, {0x3, 0x3}, {0x1, 0x3}, {0x1F, 0xFF}, {0xFFFF, 0xFF}, {0, 0}};
    for (const auto& c : fiftyHertz)
        EXPECT_EQ(settings.AdjustAudioChannelMask(c.in), c.out) << std::hex << c.in;

    RecordSettings eight = Engine(1, "SMPTE296_50P");  // 24-bit 8 channels only
    ASSERT_EQ(eight.mVideoCodec, 99);
    // Where 8 is the only accepted count, 3 channels are not rounded up: the result is an empty
    // mask. Callers must expect that a mask with channels in it can come back as 0.
    EXPECT_EQ(eight.AdjustAudioChannelMask(0x7), 0u);
    EXPECT_EQ(eight.AdjustAudioChannelMask(0xFF), 0xFFu);
    // Bit 16 is set too, yet the result is 4: that bit does not count as a channel.
    EXPECT_EQ(RecordSettings::CountChannels(0x1000F), 4);
}

TEST(RecordSettingsTest, AudioLayoutsFollowTheAudioFormat)
{
    RecordSettings settings(1);
    settings.SetAudioFormatName("P2VIVEV");
    EXPECT_EQ(settings.mAudioLayouts, QStringList{"Mono files"});
    EXPECT_TRUE(settings.mAudioMonoChannel);
    // The request is ignored because P2 offers no multichannel layout; the flag may only be false
    // where the layouts allow it.
    settings.SetAudioMonoChannel(false);
    EXPECT_TRUE(settings.mAudioMonoChannel);

    // Leaving P2 keeps the mono flag it forced. Only the explicit call afterwards turns it off,
    // which WAVE permits because it has both layouts.
    settings.SetAudioFormatName("WAVE");
    EXPECT_EQ(settings.mAudioLayouts, (QStringList{"Mono files", "Multichannel file"}));
    EXPECT_TRUE(settings.mAudioMonoChannel);
    settings.SetAudioMonoChannel(false);
    EXPECT_FALSE(settings.mAudioMonoChannel);

    // The false rows are near misses: lower-case op1a, a bare MXF and the cut-off ffmedi. Case
    // matters, and ending in MXF is not enough by itself.
    const struct {
        const char* name;
        bool multichannel;
    } names[] = {{"OP1AXAVC", true}, {"XDCAMHDMXFTK", true}, {"DV", true},   {"MOV", true},   {"MPEG", true},
                 {"AMTMXF", true},   {"ffmediamp4", true},   {"GXF", true},  {"WAVE", false}, {"op1a", false},
                 {"MXF", false},     {"ffmedi", false}};
    for (const auto& n : names)
        EXPECT_EQ(RecordSettings::IsMultichannelAudioFormat(n.name), n.multichannel) << n.name;

    // Reading "audiomonochannel" after a P2 format keeps mono.
    const QDomDocument document =
        Parse("<rec><audioformat>P2VIVEV</audioformat><audiomonochannel>false</audiomonochannel></rec>");
    RecordSettings read(1);
    read.FromXml(document.documentElement(), QString(), RecordSettings(1));
    EXPECT_TRUE(read.mAudioMonoChannel);

    // Selecting P2 makes every recording mono files.
    RecordSettings p2 = Engine(1);
    // The mono flag is reached through two steps: the video format pulls the audio format along,
    // and the audio format then forces mono.
    p2.SetVideoFormat("P2VIVEV");
    EXPECT_EQ(p2.mAudioFormat, QString("P2VIVEV"));
    EXPECT_TRUE(p2.mAudioMonoChannel);
}

TEST(RecordSettingsTest, ReadingStoresTheFileWithoutTheCascade)
{
    const QDomDocument document = Parse(
        "<rec><raster>SMPTE274/50P</raster><videoformat>OP1AAS11FREEMXF</videoformat><videotype>x</videotype>"
        "<videocodec>187</videocodec><range>full</range><audioformat>WAVE</audioformat><audiobits>32bit</audiobits>"
        "<audiosampling>44kHz</audiosampling><timecodeoffset>12</timecodeoffset><aspect>1.77778</aspect></rec>");
    RecordSettings read(1);
    // The defaults are of kind 2 and the record of kind 1. The kind must survive reading, because
    // it is not in the file and decides which formats are offered.
    RecordSettings defaults = Engine(2);
    read.FromXml(document.documentElement(), "ignored", defaults);
    EXPECT_EQ(read.mKind, 1);
    EXPECT_EQ(read.mVideoFormat, QString("OP1AAS11FREEMXF"));
    // The text "x" is not a number and reads as -1, while 187 is stored although no format list is
    // there to confirm it. The unknown sampling key "44kHz" ends up as 48000.
    EXPECT_EQ(read.mVideoType, -1);
    EXPECT_EQ(read.mVideoCodec, 187);
    EXPECT_EQ(read.mRange, 0);
    EXPECT_EQ(read.mAudioFormat, QString("WAVE"));
    EXPECT_EQ(read.mAudioBits, 4);
    EXPECT_EQ(read.mAudioSampling, 48000);
    EXPECT_EQ(read.mTimecodeOffset, 12);
    EXPECT_EQ(read.mAspect, 1.77778);
    EXPECT_EQ(read.mRasterName, QString("SMPTE274/50P"));
    EXPECT_EQ(read.GetRaster().name, "SMPTE274/25I");  // the defaults' raster until the list is set
    EXPECT_EQ(read.GetFileFormatId(), -1);              // AS-11 is offered for transcoding only

    // Written before the list comes, the pending raster name is kept.
    EXPECT_TRUE(Written(read).startsWith("<r><raster>SMPTE274/50P</raster>"));
    // Setting the list resolves the pending name and clears it. The new raster starts the cascade,
    // which replaces the AS-11 format because kind 1 does not offer it, so values just read can
    // change here.
    read.SetRasterList(EngineRasters());
    EXPECT_EQ(read.GetRaster().name, "SMPTE274/50P");
    EXPECT_TRUE(read.mRasterName.isEmpty());
    EXPECT_EQ(read.mVideoFormat, QString("OP1ADNXHDMXFTK"));  // the raster change ran the cascade
}

TEST(RecordSettingsTest, WritesInOrderAndReadsBack)
{
    RecordSettings settings = Engine(1);
    settings.mTimecodeOffset = 5;
    const QString written = Written(settings);
    // The full text is compared, so this pins the order of the elements and the empty forms as
    // well: an unset aspect is written as -1. Range 1 appears as "head".
    EXPECT_EQ(written, QString("<r><raster>SMPTE274/25I</raster><videoformat>OP1ADNXHDMXFTK</videoformat>"
                               "<videotype>0</videotype><videocodec>102</videocodec><range>head</range>"
                               "<audioformat>OP1ADNXHDMXFTK</audioformat><audiomonochannel>false</audiomonochannel>"
                               "<audiobits>16bit</audiobits><audiosampling>48kHz</audiosampling>"
                               "<timecodeoffset>5</timecodeoffset><aspect>-1</aspect><scale><autoscale>fit"
                               "</autoscale><keeporiginalaspectratio>true</keeporiginalaspectratio></scale></r>"));
    // The formats are set before reading and the rasters after it. SetRasterList may run the
    // cascade, and it needs the formats to find the one just read still usable.
    RecordSettings back(1);
    back.mFileFormats = EngineFormats();
    back.FromXml(Parse(written).documentElement(), QString(), RecordSettings(1));
    back.SetRasterList(EngineRasters());
    EXPECT_NE(back.mVideoType, settings.mVideoType);  // written as the format index
    // The video type is the one field that does not survive the round trip. Copying it over lets
    // the comparison below cover all the others.
    back.mVideoType = settings.mVideoType;
    EXPECT_EQ(back, settings);
}
