// Files the object model writes are read by outside tools: ffprobe and
// mediainfo find the tracks of a header with their durations.
#include "ModelFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/MXFFile.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Descriptor;
using mxftest::KeyOf;
using mxftest::Label;
using mxftest::Model;

namespace {

// Builds the metadata of a ten-second programme with one picture and four sound tracks, writes it
// as a small MXF file and searches the text that ffprobe and mediainfo print about it. The body
// holds a single content package of zero bytes, so the ten seconds can come only from the header.
// The dictionary must be loaded before the descriptor helpers run, and the file must be closed
// before the tools open it. Both tools are started by name and have to be installed.
std::string Output(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

MDObjectPtr PictureDescriptor()
{
    MDObjectPtr d = Descriptor("MPEG2VideoDescriptor", "MXFGCMPEGES");
    d->SetUInt("StoredWidth", 720);
    // The height is that of one field: 288 lines, twice, make a 576-line frame. The two line map
    // entries below give the first line of each field.
    d->SetUInt("StoredHeight", 288);
    d->SetUInt("FrameLayout", 1);
    MDObjectPtr aspect = d->AddChild("AspectRatio");
    aspect->SetInt("Numerator", 4);
    aspect->SetInt("Denominator", 3);
    const UL coding = Label("MPEG2_422P_ML");
    d->AddChild("PictureEssenceCoding")->SetValue(coding.GetValue(), 16);
    MDObjectPtr lines = d->AddChild(VideoLineMap_UL);
    lines->AddChild()->SetInt(23);
    lines->AddChild()->SetInt(336);
    return d;
}

MDObjectPtr SoundDescriptor()
{
    // Frame-wrapped sound: the descriptor's rate is the edit rate.
    MDObjectPtr d = Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 1, Rational(25, 1));
    MDObjectPtr rate = d->AddChild(AudioSamplingRate_UL);
    rate->SetInt("Numerator", 48000);
    rate->SetInt("Denominator", 1);
    d->SetUInt("QuantizationBits", 24);
    // These values depend on each other: 24 bits in one channel are 3 bytes per sample, and 48000
    // * 3 = 144000 bytes per second.
    d->SetUInt("BlockAlign", 3);
    d->SetUInt("AvgBps", 144000);
    return d;
}

} // namespace

TEST(MxfInterop, OutsideToolsReadTheTracksOfTheHeaderWithTheirDurations)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    Model m;
    // The sources below deliver 480000 samples at 48000/1; on tracks at 25/1 that becomes 250
    // units, the same ten seconds as the picture.
    m.params.mSoundEditRate = Rational(25, 1);
    // Ten hours in frames, 900000, which the tools show as 10:00:00:00.
    m.params.mStartTimecode = 10 * 3600 * 25;
    m.AddTimecodeTracks();
    auto picture =
        m.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(PictureDescriptor(), Rational(25, 1), 250);
    // The track numbers set here must equal the last four key bytes of the elements written to the
    // body, or readers cannot match tracks to essence.
    picture.first->SetTrackNumber(0x15010501);
    for (int i = 0; i < 4; ++i) {
        auto sound = m.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(SoundDescriptor(), Rational(48000, 1),
                                                                               480000);
        sound.first->SetTrackNumber(0x16040101 + static_cast<UInt32>(i));
    }
    // The type is worked out from the file package's tracks, so this comes after the last track is
    // added and before the phases run.
    m.material->SetMaterialType(m.file->UpdateMaterialType());
    ASSERT_TRUE(m.RunPhases());

    qemtest::TempDir dir;
    const std::string path = dir.File("header.mxf");
    {
        MXFFilePtr file(new MXFFile());
        ASSERT_TRUE(file->OpenNew(path));
        // A grid of 1 means no alignment, so no fill is needed between the items.
        m.partition->SetUInt(KAGSize_UL, 1);
        m.partition->Object->AddChild(OperationalPattern_UL)->SetValue(m.params.mOperationalPattern->GetValue(), 16);
        ASSERT_TRUE(file->WritePartition(m.partition, true));
        // One content package in a body partition, so that readers find the
        // essence container: the picture element and the four sound elements
        // their track numbers name.
        PartitionPtr body(new Partition(KeyOf("ClosedCompleteBodyPartition")));
        // A body partition needs a non-zero BodySID to count as carrying essence.
        body->SetUInt(BodySID_UL, 1);
        body->Object->AddChild(OperationalPattern_UL)->SetValue(m.params.mOperationalPattern->GetValue(), 16);
        ASSERT_TRUE(file->WritePartition(body, false));
        for (UInt32 number : {0x15010501u, 0x16040101u, 0x16040102u, 0x16040103u, 0x16040104u}) {
            UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
            // Puts the track number into the key with its high byte first: 0x15010501 becomes 15
            // 01 05 01.
            for (int b = 0; b < 4; ++b)
                key[12 + b] = static_cast<UInt8>(number >> (8 * (3 - b)));
            // A sound element holds one frame: 48000 / 25 = 1920 samples of 3 bytes, 5760 bytes in
            // all.
            const std::size_t size = number == 0x15010501u ? 64 : 1920 * 3;
            ASSERT_EQ(file->Write(key, 16), 16u);
            ASSERT_TRUE(file->WriteBER(size, 4));
            const std::string zeros(size, '\0');
            ASSERT_EQ(file->Write(reinterpret_cast<const UInt8*>(zeros.data()), size), size);
        }
        PartitionPtr footer(new Partition(KeyOf("CompleteFooterPartition")));
        footer->Object->AddChild(OperationalPattern_UL)->SetValue(m.params.mOperationalPattern->GetValue(), 16);
        ASSERT_TRUE(file->WritePartition(footer, false));
        // The index pack lists the partitions written so far, so it has to follow the footer.
        ASSERT_TRUE(file->WriteRIP());
        // The header now knows where the footer is.
        m.partition->SetUInt64(FooterPartition_UL, static_cast<UInt64>(file->FileRIP.rbegin()->first));
        // Only the value of a fixed-width field has changed, so the header still fits where it was
        // first written.
        ASSERT_TRUE(file->ReWritePartition(m.partition));
        ASSERT_TRUE(file->Close());
    }

    // Error output is merged in, so a failing check prints what ffprobe complained about.
    const std::string probe =
        Output("ffprobe -v error -show_entries stream=codec_type,codec_name,duration,sample_rate:format_tags=timecode "
            "-of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video"), std::string::npos) << probe;
    int sounds = 0;
    // Stepping one past the last match keeps the search from finding it again; npos ends the loop.
    for (std::size_t at = 0; (at = probe.find("codec_type=audio|sample_rate=48000", at)) != std::string::npos; ++at)
        ++sounds;
    EXPECT_EQ(sounds, 4) << probe;
    int durations = 0;
    for (std::size_t at = 0; (at = probe.find("duration=10.000000", at)) != std::string::npos; ++at)
        ++durations;
    // One picture and four sound streams, each 250 / 25 = 10 s long.
    EXPECT_EQ(durations, 5) << probe;
    EXPECT_NE(probe.find("10:00:00:00"), std::string::npos) << probe;

    const std::string info = Output("mediainfo --Inform='Video;%Duration%|%FrameCount%\\n' '" + path + "'");
    // mediainfo gives durations in milliseconds, so 10 s reads 10000, followed by the 250 frames.
    EXPECT_NE(info.find("10000|250"), std::string::npos) << info;
    const std::string audio = Output("mediainfo --Inform='Audio;%Duration%|%SamplingRate%\\n' '" + path + "'");
    int audioTracks = 0;
    for (std::size_t at = 0; (at = audio.find("10000|48000", at)) != std::string::npos; ++at)
        ++audioTracks;
    EXPECT_EQ(audioTracks, 4) << audio;
}
