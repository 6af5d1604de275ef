// The object model: packages, tracks and components through their
// generate, arrange, finalize and parse phases.
#include "ModelFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Descriptor;
using mxftest::Label;
using mxftest::Model;

namespace {

// Builds small models of a material and a file package, takes them through the phases and checks
// both the model's own values and the MXFLib objects made from it. Tracks mostly come in pairs,
// the file package's track with the material package's track that plays it. Names, locators,
// wanted TrackIDs and timecode runs are set before RunPhases, while edits to MXFLib objects come
// after it, because the phases create those objects. The parsing tests write the partition's
// metadata to memory, read it into a second Partition and parse that into a fresh MxfMetadata. The
// dictionary is shared by all tests, and the fixture makes sure it is loaded before a body runs.
class MxfModel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadFreeMxfDictionary()); }
};

std::vector<std::string> ClassNames(const MxfPackage& package)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < package.GetTrackCount(); ++i) {
        // typeid needs a reference to the object to give its actual class; applied to the pointer
        // it would name MxfTrack for every entry.
        const MxfTrack& track = *package.GetTrack(i);
        names.push_back(typeid(track).name());
    }
    return names;
}

template <class... T>
std::vector<std::string> Names()
{
    // Both sides of a comparison take their text from typeid, so it does not matter how the
    // compiler spells class names.
    return {typeid(T).name()...};
}

// The durations of the components of an MXFLib track's sequence.
std::vector<Length> Durations(const TrackPtr& track)
{
    std::vector<Length> out;
    for (const ComponentPtr& c : track->Components)
        out.push_back(c->GetDuration());
    return out;
}

MDObjectPtr ContentStorage(const MxfMetadata& metadata)
{
    // The Preface holds a reference, not the object itself, so the link has to be followed. A
    // Preface without the property gives null.
    MDObjectPtr ref = metadata.GetMxflibMetadata()->Child(PrefaceContentStorage_UL);
    return ref ? ref->GetLink() : MDObjectPtr();
}

} // namespace

TEST_F(MxfModel, EmptyPackagesPassEveryPhase)
{
    Model m;
    ASSERT_TRUE(m.RunPhases());
    ASSERT_TRUE(m.material->GetMxflibPackage());
    ASSERT_TRUE(m.file->GetMxflibPackage());
    EXPECT_TRUE(m.material->GetMxflibPackage()->Tracks.empty());
    // Byte 10 of the UMID carries the material type.
    EXPECT_EQ(m.material->GetUmid()->GetValue()[10], 0x0F) << "no essence: material type not identified";
    // A lone timecode track in a package without essence gets length -1.
    Model t;
    t.AddTimecodeTracks();
    ASSERT_TRUE(t.RunPhases());
    // No essence track supplies a length here. The -1 stands for an unknown length, and the
    // property in the MXFLib component is marked as a distinguished value.
    EXPECT_EQ(t.file->GetTrack<MxfTimecodeTrack>(0)->GetComponentLength(), -1);
    EXPECT_TRUE(t.file->GetTrack<MxfTimecodeTrack>(0)->GetMxflibTrack()->Components.front()->Child(ComponentLength_UL)->IsDValue());
}

TEST_F(MxfModel, TracksStandInClassOrder)
{
    MxfFilePackage file;
    // One descriptor serves all tracks and the essence sources are null, since nothing but the
    // order of the list is tested.
    const MDObjectPtr d = Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES");
    file.AddTrack(std::unique_ptr<MxfTrack>(new MxfFpDataEssenceTrack(EssenceSourcePtr(), d)));
    file.AddTrack(std::unique_ptr<MxfTrack>(new MxfFpSoundEssenceTrack(EssenceSourcePtr(), d)));
    file.AddTrack(std::unique_ptr<MxfTrack>(new MxfFpPictureEssenceTrack(EssenceSourcePtr(), d)));
    file.AddTrack(std::unique_ptr<MxfTrack>(new MxfTimecodeTrack()));
    file.AddTrack(std::unique_ptr<MxfTrack>(new MxfFpSoundEssenceTrack(EssenceSourcePtr(), d)));
    file.AddTrack(std::unique_ptr<MxfTrack>(new MxfFpDataEssenceTrack(EssenceSourcePtr(), d)));
    // AddTrack places a track by its class, whatever the order of the calls: timecode, picture,
    // sound, data. The extra parentheses keep the macro from splitting its arguments at the
    // template's commas.
    EXPECT_EQ(ClassNames(file), (Names<MxfTimecodeTrack, MxfFpPictureEssenceTrack, MxfFpSoundEssenceTrack,
                                       MxfFpSoundEssenceTrack, MxfFpDataEssenceTrack, MxfFpDataEssenceTrack>()));

    MxfMaterialPackage material;
    material.AddTrack(std::unique_ptr<MxfTrack>(new MxfMpDataEssenceTrack()));
    material.AddTrack(std::unique_ptr<MxfTrack>(new MxfMpSoundEssenceTrack()));
    material.AddTrack(std::unique_ptr<MxfTrack>(new MxfTimecodeTrack()));
    material.AddTrack(std::unique_ptr<MxfTrack>(new MxfMpPictureEssenceTrack()));
    EXPECT_EQ(ClassNames(material), (Names<MxfTimecodeTrack, MxfMpPictureEssenceTrack, MxfMpSoundEssenceTrack,
                                           MxfMpDataEssenceTrack>()));
    // Asking for a base class returns the tracks of all classes derived from it; the timecode
    // track is not an MxfMpTrack, so three remain.
    EXPECT_EQ(material.GetTracks<MxfMpTrack>().size(), 3u);
    // The index counts within the requested class. There is one sound track, so index 1 is past
    // the end and gives null.
    EXPECT_EQ(material.GetTrack<MxfMpSoundEssenceTrack>(1), nullptr);

    QemLog::Capture capture;
    // A null track is logged and refused, not stored.
    EXPECT_EQ(material.AddTrack(nullptr), nullptr);
    EXPECT_TRUE(capture.Has("!pTrack "));
}

TEST_F(MxfModel, TrackIdsAfterGenerateAndNames)
{
    Model m;
    m.AddTimecodeTracks();
    const MDObjectPtr picture = Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES");
    auto pair = m.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(picture, Rational(25, 1), 250);
    auto sound = m.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 2, Rational(48000, 1)), Rational(48000, 1), 480000);
    // A TrackID wished for before the phases is honoured; the tracks without one are numbered 1
    // and 2 in list order.
    sound.first->SetTrackId(7);
    ASSERT_TRUE(m.RunPhases());
    EXPECT_EQ(m.file->GetTrack<MxfTimecodeTrack>(0)->GetTrackId(), 1u);
    EXPECT_EQ(pair.first->GetTrackId(), 2u);
    EXPECT_EQ(pair.first->GetWantedTrackId(), 2u) << "the assigned TrackID is kept";
    EXPECT_EQ(sound.first->GetTrackId(), 7u);
    // Generating also writes the TrackID into the descriptor, which is how a parser later finds
    // the descriptor of a track.
    EXPECT_EQ(picture->GetUInt(LinkedTrackID_UL), 2u);
    // Neither track was given a name, so these are the defaults, which differ between the two
    // packages.
    EXPECT_EQ(pair.second->GetMxflibTrack()->GetString(TrackName_UL), "MP Picture track");
    EXPECT_EQ(pair.first->GetMxflibTrack()->GetString(TrackName_UL), "FP Picture track");
    // Edit rates: picture from the parameter set's picture rate, sound from its sound rate.
    EXPECT_EQ(pair.first->GetEditRate(), Rational(25, 1));
    EXPECT_EQ(sound.first->GetEditRate(), Rational(48000, 1));
    // The material package's clip plays the file package's track.
    const ComponentPtr& clip = pair.second->GetMxflibTrack()->Components.front();
    EXPECT_EQ(*GetUMID(clip->Object, SourcePackageID_UL), *m.file->GetUmid());
    // The clip names the TrackID in the file package, 2, so that ID must be settled before the
    // clip is filled in.
    EXPECT_EQ(clip->GetUInt(SourceTrackID_UL), 2u);
    EXPECT_EQ(clip->GetDuration(), 250);
    // Material type of picture and sound, written into the file package UMID
    // only through UpdateMaterialType.
    EXPECT_EQ(m.file->UpdateMaterialType(), 0x0D);
}

TEST_F(MxfModel, MaterialTypeTable)
{
    struct Case {
        const char* what;
        int pictures, sounds, channels, datas;
        UInt8 expected;
    };
    // A lone sound track is 0x08 with one channel or no channel count, and 0x09 with more
    // channels; two sound tracks are 0x09 even if mono. Picture alone gives 0x06 and data alone
    // 0x0B, while mixing kinds gives 0x0D.
    const Case cases[] = {
        {"picture only", 1, 0, 0, 0, 0x06},    {"picture and sound", 1, 1, 1, 0, 0x0D},
        {"one 8-channel sound", 0, 1, 8, 0, 0x09}, {"one mono sound", 0, 1, 1, 0, 0x08},
        {"sound without ChannelCount", 0, 1, 0, 0, 0x08}, {"two sounds", 0, 2, 1, 0, 0x09},
        {"data only", 0, 0, 0, 1, 0x0B},       {"sound and data", 0, 1, 1, 1, 0x0D},
        {"no essence", 0, 0, 0, 0, 0x0F},
    };
    for (const Case& c : cases) {
        MxfFilePackage file;
        // Present in every case, also in the one without essence, so a timecode track must not
        // influence the type.
        file.AddTrack(std::unique_ptr<MxfTrack>(new MxfTimecodeTrack()));
        for (int i = 0; i < c.pictures; ++i)
            file.AddTrack(std::unique_ptr<MxfTrack>(
                new MxfFpPictureEssenceTrack(EssenceSourcePtr(), Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"))));
        for (int i = 0; i < c.sounds; ++i)
            file.AddTrack(std::unique_ptr<MxfTrack>(new MxfFpSoundEssenceTrack(
                EssenceSourcePtr(), Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", c.channels))));
        for (int i = 0; i < c.datas; ++i)
            file.AddTrack(std::unique_ptr<MxfTrack>(
                new MxfFpDataEssenceTrack(EssenceSourcePtr(), Descriptor("ANCDataDescriptor", "MXFGCANCData"))));
        EXPECT_EQ(file.UpdateMaterialType(), c.expected) << c.what;
        // The update also stores the type it returns, and the getter reads that stored value.
        EXPECT_EQ(file.GetMaterialType(), c.expected) << c.what;
    }
}

TEST_F(MxfModel, EssenceContainerLabelsMerge)
{
    // Picture and four sound tracks of one container: that label, once.
    Model same;
    same.AddTimecodeTracks();
    same.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(Descriptor("MPEG2VideoDescriptor", "MXFGCD10"),
                                                                     Rational(25, 1), 10);
    // 19200 samples at 48000/1 last 0.4 s, as do the 10 picture frames. The two numbers differ on
    // purpose, so the check on ContainerDuration tells which descriptor it was taken from.
    for (int i = 0; i < 4; ++i)
        same.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
            Descriptor("AES3PCMDescriptor", "MXFGCD10", 1, Rational(48000, 1)), Rational(48000, 1), 19200);
    ASSERT_TRUE(same.RunPhases());
    const std::vector<ULPtr> labels = same.file->GetEssenceContainers();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(*labels[0], Label("MXFGCD10"));
    MDObjectPtr multiple = same.file->GetMxflibPackage()->Child(Descriptor_UL)->GetLink();
    // With more than one essence track the package's descriptor is a MultipleDescriptor that
    // refers to the five track descriptors.
    ASSERT_TRUE(multiple && multiple->IsA(MultipleDescriptor_UL));
    EXPECT_EQ(UL(multiple->Child(EssenceContainer_UL)->GetData().Data), Label("MXFGCD10"));
    EXPECT_EQ(multiple->Child(FileDescriptors_UL)->size(), 5u);
    EXPECT_EQ(multiple->GetInt64(ContainerDuration_UL), 10) << "from the picture descriptor";

    // Picture and sound of different containers: both in byte order, then
    // the multiple-wrappings label.
    Model mixed;
    // The sound is added first, so neither the label order nor the sample rate below can come from
    // the order of the calls.
    mixed.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 2, Rational(48000, 1)), Rational(48000, 1), 0);
    mixed.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(
        Descriptor("MPEG2VideoDescriptor", "MXFGCMPEGES"), Rational(25, 1), 0);
    ASSERT_TRUE(mixed.RunPhases());
    std::vector<UL> got;
    for (const ULPtr& l : mixed.file->GetEssenceContainers())
        got.push_back(*l);
    const UL wave = Label("MXFGCBWFFrameWrapped");
    const UL mpeg = Label("MXFGCMPEGES");
    const UL both = Label("GenericEssenceContainerMultipleWrappings");
    // The expected order is computed from the labels themselves. The multiple-wrappings label
    // comes last, outside the sorting.
    EXPECT_EQ(got, (std::vector<UL>{wave < mpeg ? wave : mpeg, wave < mpeg ? mpeg : wave, both}));
    multiple = mixed.file->GetMxflibPackage()->Child(Descriptor_UL)->GetLink();
    EXPECT_EQ(UL(multiple->Child(EssenceContainer_UL)->GetData().Data), both);
    // The rate is the picture's 25, not the 48000 of the sound.
    EXPECT_EQ(multiple->Child(SampleRate_UL)->GetInt("Numerator"), 25);
    // The Preface lists the labels of every file package.
    EXPECT_EQ(mixed.metadata.GetEssenceContainers().size(), 3u);
    EXPECT_EQ(mixed.metadata.GetMxflibMetadata()->Child(EssenceContainers_UL)->size(), 3u);
    // Essence in the file: one EssenceContainerData of the body and index SIDs.
    MDObjectPtr data = ContentStorage(mixed.metadata)->Child(ContentStorageEssenceContainerData_UL);
    // The size is asserted before begin() is dereferenced below.
    ASSERT_TRUE(data && data->size() == 1u);
    MDObjectPtr ecd = data->begin()->second->GetLink();
    // The BodySID must equal that of the partitions carrying the essence, or a reader could not
    // connect them to this package.
    EXPECT_EQ(ecd->GetUInt(BodySID_UL), 1u);
    EXPECT_EQ(ecd->GetUInt(IndexSID_UL), 2u);
}

TEST_F(MxfModel, ALocatorTakesThePlaceOfEssenceContainerData)
{
    Model m;
    const MDObjectPtr d = Descriptor("WaveAudioDescriptor", "MXFGCBWFClipWrapped", 1, Rational(48000, 1));
    auto pair = m.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(d, Rational(48000, 1), 48000);
    // Has to be set before the phases, which decide from it whether the essence lies outside the
    // file and a locator is written.
    pair.first->SetLocatorUrl("file:///media/a01.wav");
    ASSERT_TRUE(m.RunPhases());
    MDObjectPtr data = ContentStorage(m.metadata)->Child(ContentStorageEssenceContainerData_UL);
    // A missing property and an empty one both mean that the file holds no essence.
    EXPECT_TRUE(!data || data->empty());
    MDObjectPtr locators = d->Child(Locators_UL);
    ASSERT_TRUE(locators);
    ASSERT_EQ(locators->size(), 1u);
    MDObjectPtr locator = locators->begin()->second->GetLink();
    ASSERT_TRUE(locator && locator->IsA(NetworkLocator_UL));
    EXPECT_EQ(locator->GetString(URLString_UL), "file:///media/a01.wav");
    // A single track's descriptor is the package's descriptor.
    EXPECT_EQ(m.file->GetMxflibPackage()->Child(Descriptor_UL)->GetLink(), d);

    // Read back, the track has its locator URL again.
    DataChunk bytes;
    ASSERT_TRUE(m.partition->WriteMetadata(bytes));
    // The second Partition takes over the written partition's pack object; its metadata is then
    // filled from the bytes.
    Partition read(m.partition->Object);
    ASSERT_GT(read.ReadMetadata(bytes.Data, bytes.Size), 0);
    MxfMetadata parsed;
    ASSERT_TRUE(parsed.Parse(read.ParseMetadata()));
    ASSERT_EQ(parsed.GetFilePackages().size(), 1u);
    EXPECT_TRUE(parsed.GetFilePackage(0)->HasLocatorUrl());
    EXPECT_EQ(parsed.GetFilePackage(0)->GetTrack<MxfFpSoundEssenceTrack>(0)->GetLocatorUrl(), "file:///media/a01.wav");
}

TEST_F(MxfModel, LengthsFollowTheEssenceAcrossEditRates)
{
    // Sound track at 25/1 whose source delivered 48000 samples at 48000/1.
    Model sound;
    sound.params.mSoundEditRate = Rational(25, 1);
    auto pair = sound.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 1, Rational(48000, 1)), Rational(48000, 1), 48000);
    ASSERT_TRUE(sound.RunPhases());
    // 48000 samples at 48000/1 are one second, or 25 units of the track. The file track, the
    // material track, the descriptor and the sequence must agree on that number, because they all
    // count in the track's edit rate.
    EXPECT_EQ(pair.first->GetComponentLength(), 25);
    EXPECT_EQ(pair.second->GetComponentLength(), 25);
    EXPECT_EQ(pair.first->GetDescriptor()->GetInt64(ContainerDuration_UL), 25);
    EXPECT_EQ(pair.second->GetMxflibTrack()->GetSequence()->GetInt64(ComponentLength_UL), 25);

    // Timecode at 30/1 over 1001 frames at 30000/1001: 1002.
    Model tc;
    tc.params.mEditRate = Rational(30000, 1001);
    tc.AddTimecodeTracks();
    // Only the material package's timecode track gets a rate of its own; the one in the file
    // package stays at 30000/1001.
    tc.material->GetTrack<MxfTimecodeTrack>(0)->SetEditRate(Rational(30, 1));
    tc.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"),
                                                                   Rational(30000, 1001), 1001);
    ASSERT_TRUE(tc.RunPhases());
    // 1001 frames at 30000/1001 last about 33.40003 s, which is 1002.001 units at 30/1 and is
    // rounded to 1002. The file package's timecode runs at the picture's rate and keeps 1001.
    EXPECT_EQ(tc.material->GetTrack<MxfTimecodeTrack>(0)->GetComponentLength(), 1002);
    EXPECT_EQ(tc.file->GetTrack<MxfTimecodeTrack>(0)->GetComponentLength(), 1001);
    const TrackPtr& mpTimecode = tc.material->GetTrack<MxfTimecodeTrack>(0)->GetMxflibTrack();
    EXPECT_EQ(mpTimecode->Child(EditRate_UL)->GetInt("Numerator"), 30);
    EXPECT_EQ(Durations(mpTimecode), std::vector<Length>{1002});

    // The first MP track in list order sets the timecode length.
    Model two;
    two.AddTimecodeTracks();
    two.params.mSoundEditRate = Rational(25, 1);
    two.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 1), Rational(25, 1), 90);
    // Added second, but picture tracks stand before sound tracks, so its length of 100 sets the
    // timecode length and not the 90 of the sound.
    two.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(
        Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"), Rational(25, 1), 100);
    QemLog::Capture capture;
    ASSERT_TRUE(two.RunPhases());
    EXPECT_EQ(two.material->GetTrack<MxfTimecodeTrack>(0)->GetComponentLength(), 100);
    // Lengths that disagree within a file package are logged, but the phases still succeed.
    EXPECT_TRUE(capture.Has("edit rate & duration have to be equal within whole fp"));
}

TEST_F(MxfModel, MaterialPackageUmid)
{
    for (bool onTheFly : {false, true}) {
        Model m;
        m.params.mOnTheFlyCreation = onTheFly;
        m.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(
            Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"), Rational(25, 1), 1);
        ASSERT_TRUE(m.RunPhases());
        const UInt8* umid = m.material->GetUmid()->GetValue();
        // Creation on the fly changes only the low half of this byte, from 0x20 to 0x2F.
        EXPECT_EQ(umid[11], onTheFly ? 0x2F : 0x20);
        EXPECT_EQ(umid[12], 0x13);
        EXPECT_EQ(umid[7], 0x05) << "material type above 4";
        // The MXFLib package must carry the same UMID as the model, since clips and readers
        // identify the package by it.
        EXPECT_EQ(UMID(m.material->GetMxflibPackage()->GetUMID()->GetValue()), *m.material->GetUmid());
    }
    // A set material number becomes the UMID's material number; a UMID
    // that is there already is kept.
    Model m;
    const UInt8 id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(m.material->SetMaterialId(id));
    // Making the UMID by hand before the phases puts the 16 bytes of the material number into its
    // second half.
    ASSERT_TRUE(m.material->MakeUmid());
    const UMID made = *m.material->GetUmid();
    EXPECT_EQ(UUID(made.GetValue() + 16), UUID(id));
    // Switched on after the UMID was made: a UMID generated anew would now differ in byte 11, so
    // the comparison below would notice it.
    m.params.mOnTheFlyCreation = true;
    ASSERT_TRUE(m.RunPhases());
    EXPECT_EQ(*m.material->GetUmid(), made);
}

TEST_F(MxfModel, TimecodeBreaksBeyondTheLimitLengthenTheLastComponent)
{
    struct Case {
        int entries;
        int limit;
        std::vector<Length> expected;
    };
    // The expected lengths always add up to the package's 60 frames. With three entries and a
    // limit of 2, the list is cut to two components and the second grows to 20 + 30 = 50, so no
    // time is lost.
    const Case cases[] = {
        {3, 2, {10, 20 + 30}}, // the third break is folded into the second
        {3, 5, {10, 20, 30}},
        {1, 5, {60}},          // one entry: the package's length
        {3, 1, {60}},          // limit 1: no break mode
        {0, 5, {60}},          // no entry: the existing component
    };
    for (const Case& c : cases) {
        Model m;
        m.AddTimecodeTracks();
        m.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(
            Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"), Rational(25, 1), 60);
        TimecodeComponents breaks(25.0);
        const Int32 durations[3] = {10, 20, 30};
        Int32 start = 90000;
        for (int i = 0; i < c.entries; ++i) {
            breaks.mComponents[i].mStart = start;
            breaks.mComponents[i].mDuration = durations[i];
            // The next start is 1000 frames on while a run lasts at most 30, so the timecode
            // really jumps between the entries.
            start += 1000;
        }
        // The entries are filled in directly, so the count has to be set by hand.
        breaks.mTcComponentsCount = c.entries;
        // The writer hands the runs to the first file package's timecode track.
        m.file->GetTrack<MxfTimecodeTrack>(0)->SetTimecodeComponents(&breaks, c.limit);
        ASSERT_TRUE(m.RunPhases());
        // The runs were given to the file package's track alone, yet the material package's
        // timecode must show the same components.
        for (MxfPackage* package : {static_cast<MxfPackage*>(m.material), static_cast<MxfPackage*>(m.file)}) {
            const TrackPtr& track = package->GetTrack<MxfTimecodeTrack>(0)->GetMxflibTrack();
            EXPECT_EQ(Durations(track), c.expected) << c.entries << "/" << c.limit;
            EXPECT_EQ(track->GetSequence()->GetInt64(ComponentLength_UL), 60);
            // The second component keeps its own start, 90000 + 1000, even when the third run is
            // folded into it; the start of the third run, 92000, is then gone.
            if (c.expected.size() > 1)
                EXPECT_EQ((*std::next(track->Components.begin()))->GetInt64(StartTimecode_UL), 91000);
        }
    }
}

TEST_F(MxfModel, WrittenModelParsesBackIntoTheSameModel)
{
    Model m;
    m.AddTimecodeTracks();
    auto picture = m.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(
        Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"), Rational(25, 1), 75);
    // 144000 samples at 48000/1 are 3 s, as are the 75 frames at 25/1, so the file package's
    // tracks agree.
    m.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCMPEGES", 2, Rational(48000, 1)), Rational(48000, 1), 144000);
    // A name of its own shows that the parsed name comes from the file and is not the default.
    picture.second->SetName("Camera");
    ASSERT_TRUE(m.RunPhases());
    DataChunk bytes;
    ASSERT_TRUE(m.partition->WriteMetadata(bytes));
    Partition read(m.partition->Object);
    ASSERT_GT(read.ReadMetadata(bytes.Data, bytes.Size), 0);

    MxfMetadata parsed;
    ASSERT_TRUE(parsed.Parse(read.ParseMetadata()));
    MxfMaterialPackage* material = parsed.GetMaterialPackage();
    ASSERT_TRUE(material);
    EXPECT_EQ(ClassNames(*material),
              (Names<MxfTimecodeTrack, MxfMpPictureEssenceTrack, MxfMpSoundEssenceTrack>()));
    EXPECT_EQ(*material->GetUmid(), *m.material->GetUmid());
    // The material number was never set here; the parser takes it from the second half of the
    // package's UMID.
    EXPECT_EQ(*material->GetMaterialId(), UUID(m.material->GetUmid()->GetValue() + 16));
    MxfFilePackage* file = parsed.GetFilePackage(0);
    ASSERT_TRUE(file);
    EXPECT_EQ(ClassNames(*file), (Names<MxfTimecodeTrack, MxfFpPictureEssenceTrack, MxfFpSoundEssenceTrack>()));
    MxfMpPictureEssenceTrack* mp = material->GetTrack<MxfMpPictureEssenceTrack>(0);
    EXPECT_EQ(mp->GetName(), "Camera");
    EXPECT_EQ(mp->GetEditRate(), Rational(25, 1));
    ASSERT_EQ(mp->GetSourceClips().size(), 1u);
    // The clip must point to the track object of the parsed file package, so parsing has to
    // resolve the UMID and TrackID it read into a track of the new model.
    EXPECT_EQ(mp->GetSourceClips()[0]->GetFpTrack(), file->GetTrack<MxfFpPictureEssenceTrack>(0));
    EXPECT_EQ(mp->GetComponentLength(), 75);
    EXPECT_EQ(material->GetTrack<MxfMpSoundEssenceTrack>(0)->GetComponentLength(), 144000);
    // The timecode length was never set on its own; it follows the picture's 75 frames.
    EXPECT_EQ(material->GetTrack<MxfTimecodeTrack>(0)->GetComponentLength(), 75);
    EXPECT_EQ(material->GetTrack<MxfTimecodeTrack>(0)->GetTimecodeComponent(0)->GetRoundedTimecodeBase(), 25);
    // Timecode is 1, picture 2 and sound 3; the value read back must match the one given when the
    // model was generated.
    EXPECT_EQ(file->GetTrack<MxfFpSoundEssenceTrack>(0)->GetTrackId(), 3u);
    ASSERT_TRUE(file->GetTrack<MxfFpSoundEssenceTrack>(0)->GetDescriptor());
    EXPECT_TRUE(file->GetTrack<MxfFpSoundEssenceTrack>(0)->GetDescriptor()->IsA(WaveAudioDescriptor_UL));

    // Generated again, the parsed model keeps its TrackIDs, UMIDs and lengths.
    MxfParameterSet params = m.params;
    // A new partition makes sure that the objects are generated from the parsed model and not
    // found in the old header.
    PartitionPtr again(new Partition(mxftest::KeyOf("ClosedCompleteHeaderPartition")));
    // The phases in their required order: the objects are generated, then arranged, then
    // finalized.
    ASSERT_TRUE(parsed.GenerateMxflibObjects(again, params));
    ASSERT_TRUE(parsed.ArrangeMxflibObjects());
    ASSERT_TRUE(parsed.FinalizeMxflibObjects());
    EXPECT_EQ(file->GetTrack<MxfFpSoundEssenceTrack>(0)->GetTrackId(), 3u);
    EXPECT_EQ(*material->GetUmid(), *m.material->GetUmid());
    const TrackPtr& mpTrack = material->GetTrack<MxfMpPictureEssenceTrack>(0)->GetMxflibTrack();
    EXPECT_EQ(mpTrack->GetString(TrackName_UL), "Camera");
    EXPECT_EQ(Durations(mpTrack), std::vector<Length>{75});
    // The regenerated clip must still name the file package by the UMID that was read, or the
    // material package would lose its source.
    EXPECT_EQ(*GetUMID(mpTrack->Components.front()->Object, SourcePackageID_UL), *file->GetUmid());
}

TEST_F(MxfModel, ParsingSkipsWhatItDoesNotKnow)
{
    Model m;
    m.AddTimecodeTracks();
    auto picture = m.AddPair<MxfFpPictureEssenceTrack, MxfMpPictureEssenceTrack>(
        Descriptor("CDCIEssenceDescriptor", "MXFGCMPEGES"), Rational(25, 1), 5);
    m.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCMPEGES", 1), Rational(25, 1), 5);
    // The damage below is done to the generated MXFLib objects, so they must exist by now; running
    // the phases afterwards could put it right again.
    ASSERT_TRUE(m.RunPhases());
    // A nested sequence in the picture sequence, legacy sound and picture
    // tracks in the material package, a sub-descriptor naming a TrackID
    // nobody has.
    const TrackPtr& mpPicture = picture.second->GetMxflibTrack();
    // A Sequence is a structural component by class, so it can be added to the list, but the
    // parser has no component type for it.
    MDObjectPtr nested(new MDObject(Sequence_UL));
    ASSERT_TRUE(mpPicture->GetSequence()->AddRef(StructuralComponents_UL, nested));
    const UInt8 avidSound[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                 0x78, 0xE1, 0xEB, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
    const UInt8 avidPicture[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                   0x6F, 0x3C, 0x8C, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
    for (const UInt8* definition : {avidSound, avidPicture}) {
        // Both are created as ordinary picture tracks; only the overwritten data definition makes
        // them legacy tracks.
        TrackPtr avid = m.material->GetMxflibPackage()->AddPictureTrack(0, Rational(25, 1));
        avid->GetSequence()->SetValue(DataDefinition_UL, DataChunk(16, definition));
    }
    // No track has TrackID 99, so the descriptor belongs to nobody and the picture track is parsed
    // without one.
    picture.first->GetDescriptor()->SetUInt(LinkedTrackID_UL, 99);
    // and a material package whose PackageUID is 16 bytes long
    const UInt8 shortId[16] = {0x06, 0x0A, 0x2B, 0x34};
    // ReadValue leaves 16 bytes where a UMID needs 32, so the package can be read but not
    // identified.
    m.material->GetMxflibPackage()->Child(PackageUID_UL)->ReadValue(shortId, 16);

    DataChunk bytes;
    ASSERT_TRUE(m.partition->WriteMetadata(bytes));
    Partition read(m.partition->Object);
    ASSERT_GT(read.ReadMetadata(bytes.Data, bytes.Size), 0);
    QemLog::Capture capture;
    MxfMetadata parsed;
    // Parsing must succeed despite all of this; on failure the captured log is printed.
    ASSERT_TRUE(parsed.Parse(read.ParseMetadata())) << ::testing::PrintToString(capture.CoreTexts());
    EXPECT_TRUE(capture.Has("Unknown component type. Ignoring."));
    EXPECT_TRUE(capture.Has("Unknown track type. Ignoring."));
    // The legacy picture track is a picture track; the legacy sound track is left out.
    EXPECT_EQ(ClassNames(*parsed.GetMaterialPackage()),
              (Names<MxfTimecodeTrack, MxfMpPictureEssenceTrack, MxfMpPictureEssenceTrack, MxfMpSoundEssenceTrack>()));
    // The nested sequence was dropped and the real source clip next to it kept.
    EXPECT_EQ(parsed.GetMaterialPackage()->GetTrack<MxfMpPictureEssenceTrack>(0)->GetComponentCount(), 1u);
    // Without a readable UMID there is no material number either, as that is taken from the UMID.
    EXPECT_FALSE(parsed.GetMaterialPackage()->GetUmid());
    EXPECT_FALSE(parsed.GetMaterialPackage()->GetMaterialId());
    MxfFilePackage* file = parsed.GetFilePackage(0);
    EXPECT_TRUE(file->GetUmid());
    // Losing one descriptor must not affect the others: the sound track still finds its own by
    // TrackID.
    EXPECT_FALSE(file->GetTrack<MxfFpPictureEssenceTrack>(0)->GetDescriptor());
    EXPECT_TRUE(file->GetTrack<MxfFpSoundEssenceTrack>(0)->GetDescriptor());
}

// Metadata written with the primer of the header it replaces keeps that
// primer's tags (also one that is not the property's usual tag) and reads
// back to the same values; without it the primer is made anew.
TEST_F(MxfModel, MetadataWrittenWithAnOldPrimerKeepsItsTags)
{
    Model sound;
    sound.params.mSoundEditRate = Rational(25, 1);
    sound.AddPair<MxfFpSoundEssenceTrack, MxfMpSoundEssenceTrack>(
        Descriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", 1, Rational(48000, 1)), Rational(48000, 1), 48000);
    ASSERT_TRUE(sound.RunPhases());
    Primer old;
    ASSERT_TRUE(old.Add(0xFF00, ContainerDuration_UL));
    // The first round starts without a primer, the second with one that gives ContainerDuration
    // the tag 0xFF00.
    const Primer* starts[] = {nullptr, &old};
    for (const Primer* start : starts) {
        DataChunk bytes;
        ASSERT_TRUE(sound.partition->WriteMetadata(bytes, start));
        Partition read(sound.partition->Object);
        ASSERT_GT(read.ReadMetadata(bytes.Data, bytes.Size), 0);
        UL found;
        // The tag must be in the primer that was read exactly when the old primer was handed in;
        // in the first round nothing may have claimed it.
        EXPECT_EQ(read.PartitionPrimer->Find(0xFF00, &found), start != nullptr);
        // The label is filled in only by a successful lookup, so it is not looked at in the first
        // round.
        if (start)
            EXPECT_TRUE(found == ContainerDuration_UL);
        MxfMetadata parsed;
        ASSERT_TRUE(parsed.Parse(read.ParseMetadata()));
        ASSERT_EQ(parsed.GetFilePackages().size(), 1u);
        // 48000 samples are 25 units at 25/1. In the second round the value is stored under
        // 0xFF00, so it is found only if the reader resolves tags through the primer in the file.
        EXPECT_EQ(parsed.GetFilePackage(0)->GetTrack<MxfFpSoundEssenceTrack>(0)->GetDescriptor()->GetInt64(
                      ContainerDuration_UL),
                  25);
    }
}
