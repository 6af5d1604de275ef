// The MXF layer with the library's dictionaries: header metadata that
// ffmpeg writes is read, parsed and written back; partitions, the random
// index pack and KLV fill round-trip through a file.
#include "libqemmxf/MxfHelpers.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/Primer.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace mxflib;

namespace {

// Every set of a partition's metadata by InstanceUID: its key and each
// property's label and bytes, in order.
std::map<std::string, std::string> Canonical(const MDObjectList& sets)
{
    // The map puts sets in InstanceUID order, so two lists holding the same sets in a different
    // order still compare equal. Sets sharing an InstanceUID collapse into one entry, the last one
    // winning, so callers compare the list sizes as well.
    std::map<std::string, std::string> out;
    for (const MDObjectPtr& set : sets) {
        if (!set->IsSet())
            continue;
        std::string text = set->Key().GetString();
        // Property values are compared as written bytes in hex, so a difference shows even where
        // two values would print as the same string.
        for (const auto& child : *set) {
            DataChunk bytes;
            child.second->WriteValue(bytes);
            text += " " + child.first.GetString() + "=" + HexString(bytes.Data, bytes.Size);
        }
        // A set without an InstanceUID is filed under its whole text, so it still takes part in
        // the comparison.
        MDObjectPtr id = set->Child(InstanceUID_UL);
        out[id ? id->GetString() : text] = text;
    }
    return out;
}

struct FfmpegFile {
    // Serves as the file's stem and as the gtest parameter name, so it has to be unique and made
    // of letters and digits.
    const char* name;
    // Goes into the shell command unquoted, because the shell has to split it into separate
    // options; the output path is appended after it.
    const char* arguments;
    // expected: the track kinds (TrackType) and durations of both packages
    std::vector<int> kinds;
    // Runs parallel to kinds, each value in its own track's edit units: 0.4 s is 10 units at 25 Hz
    // but 0.4 * 48000 = 19200 where the sound track counts samples.
    std::vector<Length> durations;
    int operationalPattern; // OperationalPatternCode of the Preface's label
};

// The damaged-metadata test takes entry 2 by index, so a new entry belongs at the end. Timecode
// comes first in every kinds list, and the tests count on that.
const FfmpegFile kFfmpegFiles[] = {
    {"op1a", "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 "
             "-c:v mpeg2video -c:a pcm_s16le -f mxf",
     {TrackTypeTimecode, TrackTypePictureEssence, TrackTypeSoundEssence}, {10, 10, 10}, 2},
    {"d10", "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.2 "
            "-c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
            "-rc_init_occupancy 1200000 -flags +ildct+ilme -top 1 -c:a pcm_s16le -ac 2 -f mxf_d10",
     {TrackTypeTimecode, TrackTypePictureEssence, TrackTypeSoundEssence}, {5, 5, 5}, 2},
    {"atom", "-f lavfi -i sine=sample_rate=48000 -t 0.4 -c:a pcm_s16le -f mxf_opatom",
     {TrackTypeTimecode, TrackTypeSoundEssence}, {10, 19200}, 1}, // sound in samples
};

std::string MakeFfmpegFile(const qemtest::TempDir& dir, const FfmpegFile& f)
{
    const std::string path = dir.File(std::string(f.name) + ".mxf");
    const std::string command = std::string("ffmpeg -v error -y ") + f.arguments + " '" + path + "'";
    // Any nonzero status, including a shell that finds no ffmpeg, becomes an empty path, which
    // callers assert against before opening anything.
    return std::system(command.c_str()) == 0 ? path : std::string();
}

UL KeyOf(const char* name)
{
    // An unknown name, or a type without a label, gives a default UL and no error, so a misspelt
    // partition name shows up only when the partition is used.
    MDOTypePtr type = MDOType::Find(std::string(name));
    return type && type->GetTypeUL() ? *type->GetTypeUL() : UL();
}

PartitionPtr ReadHeaderMetadata(const MXFFilePtr& file)
{
    // Folds both failures, no master partition and no metadata bytes read, into a null pointer. On
    // success AllMetadata is filled and ParseMetadata can follow.
    PartitionPtr partition = file->ReadMasterPartition();
    if (partition && partition->ReadMetadata() <= 0)
        return PartitionPtr();
    return partition;
}

} // namespace

class MxflibFfmpegFiles : public ::testing::TestWithParam<FfmpegFile> {};

TEST_P(MxflibFfmpegFiles, HeaderMetadataParsesAndWritesBackToTheSameSets)
{
    // The dictionary has to be loaded before any set is read or looked up by name. Each test loads
    // it itself, so each can run alone.
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = MakeFfmpegFile(dir, GetParam());
    ASSERT_FALSE(path.empty());

    MXFFilePtr file(new MXFFile());
    ASSERT_TRUE(file->Open(path, true));
    PartitionPtr partition = ReadHeaderMetadata(file);
    ASSERT_TRUE(partition);
    MetadataPtr metadata = partition->ParseMetadata();
    ASSERT_TRUE(metadata);

    EXPECT_EQ(QemMxf::OperationalPatternCode(metadata->GetString(OperationalPattern_UL)),
              GetParam().operationalPattern);

    // One material package and one file package, alike in their tracks.
    ASSERT_EQ(metadata->Packages.size(), 2u);
    // Both packages are held to the same expected lists, in track order; a track that moved would
    // fail just like one with the wrong length.
    for (const PackagePtr& package : metadata->Packages) {
        EXPECT_TRUE(package->IsA(MaterialPackage_UL) || package->IsA(SourcePackage_UL));
        ASSERT_TRUE(package->GetUMID());
        std::vector<int> kinds;
        std::vector<Length> durations;
        for (const TrackPtr& track : package->Tracks) {
            kinds.push_back(track->GetType());
            // With exactly one component, that component's duration is the whole track's, which is
            // why the sequence's ComponentLength must equal it below.
            ASSERT_EQ(track->Components.size(), 1u);
            durations.push_back(track->Components.front()->GetDuration());
            EXPECT_EQ(track->GetSequence()->GetInt64(ComponentLength_UL), durations.back());
        }
        EXPECT_EQ(kinds, GetParam().kinds);
        EXPECT_EQ(durations, GetParam().durations);
    }
    // Takes the last package as the file package, the one that carries the essence descriptor.
    // Descriptor is a reference, so GetLink also has to show that it was resolved to a set.
    const PackagePtr& source = metadata->Packages.back();
    MDObjectPtr descriptor = source->Child(Descriptor_UL);
    ASSERT_TRUE(descriptor && descriptor->GetLink());

    // Written back, the metadata reads as the same sets with the same values.
    DataChunk written;
    ASSERT_TRUE(partition->WriteMetadata(written));
    // A second partition built on the same pack object collects its own AllMetadata from memory,
    // leaving the first one's sets to compare with.
    Partition again(partition->Object);
    // The return value is the number of bytes consumed; equality means that no trailing set was
    // left unread.
    ASSERT_EQ(again.ReadMetadata(written.Data, written.Size), static_cast<Length>(written.Size));
    // The count catches a lost duplicate that the map in Canonical would hide by merging equal
    // keys.
    EXPECT_EQ(again.AllMetadata.size(), partition->AllMetadata.size());
    EXPECT_EQ(Canonical(again.AllMetadata), Canonical(partition->AllMetadata));
    MetadataPtr reparsed = again.ParseMetadata();
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->Packages.size(), 2u);

    // The object model takes the packages over: every material-package
    // essence track plays a file-package track of the same length.
    QemMxf::MxfMetadata model;
    ASSERT_TRUE(model.Parse(metadata));
    ASSERT_TRUE(model.GetMaterialPackage());
    ASSERT_EQ(model.GetFilePackages().size(), 1u);
    const std::vector<QemMxf::MxfMpTrack*> tracks = model.GetMaterialPackage()->GetTracks<QemMxf::MxfMpTrack>();
    // The timecode track is listed in kinds but is not an essence track: op1a expects 3 - 1 = 2
    // tracks, atom 2 - 1 = 1.
    ASSERT_EQ(tracks.size(), GetParam().kinds.size() - 1);
    for (QemMxf::MxfMpTrack* track : tracks) {
        ASSERT_EQ(track->GetSourceClips().size(), 1u);
        // GetFpTrack follows the clip's reference into the file package; null would mean that the
        // model failed to connect the two packages.
        QemMxf::MxfFpTrack* played = track->GetSourceClips()[0]->GetFpTrack();
        ASSERT_TRUE(played);
        EXPECT_EQ(played->GetComponentLength(), track->GetComponentLength());
        EXPECT_TRUE(played->GetDescriptor());
    }
    // durations.front() is the timecode track's length, since timecode leads each kinds list.
    EXPECT_EQ(model.GetMaterialPackage()->GetTrack<QemMxf::MxfTimecodeTrack>(0)->GetComponentLength(),
              GetParam().durations.front());
}

INSTANTIATE_TEST_SUITE_P(Mxflib, MxflibFfmpegFiles, ::testing::ValuesIn(kFfmpegFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MxflibLayer, DamagedHeaderMetadataIsRefusedOrKeptInPart)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = MakeFfmpegFile(dir, kFfmpegFiles[2]);
    ASSERT_FALSE(path.empty());
    MXFFilePtr file(new MXFFile());
    ASSERT_TRUE(file->Open(path, true));
    PartitionPtr partition = ReadHeaderMetadata(file);
    ASSERT_TRUE(partition);
    DataChunk metadata;
    // The rewritten metadata starts with the primer at offset 0, so the damage below can be placed
    // by walking the KLV items instead of using file offsets.
    ASSERT_TRUE(partition->WriteMetadata(metadata));
    const std::size_t sets = partition->AllMetadata.size();

    // A file cut inside its header metadata: HeaderByteCount runs past the end.
    const std::string bytes = qemtest::ReadFile(path);
    // The header metadata starts where the partition pack ends, so the 200 bytes kept past this
    // point leave the pack intact and cut only the metadata.
    const Position metadataAt = partition->GetPackEnd();
    ASSERT_GT(metadataAt, 0);
    const std::string cut = dir.File("cut.mxf");
    ASSERT_TRUE(qemtest::WriteFile(cut, bytes.substr(0, static_cast<std::size_t>(metadataAt) + 200)));
    MXFFilePtr cutFile(new MXFFile());
    ASSERT_TRUE(cutFile->Open(cut, true));
    // ReadHeaderMetadata would turn the zero result into a null partition, so the two steps are
    // called separately here to tell a whole pack from refused metadata.
    PartitionPtr cutHeader = cutFile->ReadMasterPartition();
    ASSERT_TRUE(cutHeader) << "the header pack itself is whole";
    EXPECT_EQ(cutHeader->ReadMetadata(), 0);

    // The last set's length claims more bytes than there are: the sets before
    // it are read; a local-set property length past its set keeps the
    // properties before it.
    std::size_t lastSet = 0;
    // Walks the KLV items: 16 bytes of key, a BER length, then the value. ReadBER moves p past the
    // length, so p marks the start of the value and adding the length gives the next key. The
    // bound of 20 leaves room for a key and a 4-byte length. When the loop ends, lastSet is the
    // offset of the last item's key.
    for (std::size_t at = 0; at + 20 <= metadata.Size;) {
        const UInt8* p = metadata.Data + at + 16;
        std::size_t available = metadata.Size - at - 16;
        const Length length = ReadBER(&p, &available);
        ASSERT_GE(length, 0);
        lastSet = at;
        at = static_cast<std::size_t>(p - metadata.Data) + static_cast<std::size_t>(length);
    }
    DataChunk garbled(metadata);
    // Offset 16 is the BER prefix and 17 the top length byte, so the set now claims at least
    // 0x7F0000 = 8323072 bytes.
    garbled.Data[lastSet + 17] = 0x7F; // 4-byte BER 83 xx xx xx -> 83 7F xx xx
    Partition part(partition->Object);
    EXPECT_GT(part.ReadMetadata(garbled.Data, garbled.Size), 0);
    // Just the last set is lost; the ones before it have intact lengths and are kept.
    EXPECT_EQ(part.AllMetadata.size(), sets - 1);

    DataChunk badProperty(metadata);
    // The first set after the primer: its first property's 2-byte length.
    const UInt8* p = badProperty.Data + 16;
    std::size_t available = badProperty.Size - 16;
    const Length primerLength = ReadBER(&p, &available);
    // p stands at the primer's value after ReadBER, so adding the primer's length lands on the key
    // of the first set.
    const std::size_t firstSet = static_cast<std::size_t>(p - badProperty.Data) + static_cast<std::size_t>(primerLength);
    // Skips 16 bytes of key, 4 of BER length and the 2-byte tag. The two bytes set here make the
    // property's length 0xFFFF = 65535, while the set's own length stays correct.
    badProperty.Data[firstSet + 20 + 2] = 0xFF;
    badProperty.Data[firstSet + 20 + 3] = 0xFF;
    QemLog::Capture capture;
    Partition props(partition->Object);
    EXPECT_GT(props.ReadMetadata(badProperty.Data, badProperty.Size), 0);
    // The set's outer length still leads to the next key, so the damage stays inside one set and
    // the count does not drop.
    EXPECT_EQ(props.AllMetadata.size(), sets);
}

TEST(MxflibLayer, PartitionsRipAndFillRoundTripThroughAFile)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("layer.mxf");
    Metadata metadata("2026-12-17 12:00:00.000");
    ASSERT_TRUE(metadata.Object);
    ASSERT_TRUE(metadata.SetOP(*FindLabel("OP1a")));
    PackagePtr material = metadata.AddMaterialPackage("material", MakeUMID(0x0D));
    PackagePtr source = metadata.AddSourcePackage(1, "file", MakeUMID(0x0D));
    ASSERT_TRUE(material && source);
    TrackPtr mp = material->AddPictureTrack(0, Rational(25, 1));
    TrackPtr fp = source->AddPictureTrack(0x15010500, Rational(25, 1));
    ASSERT_TRUE(mp && fp);
    // 250 edit units at 25 Hz are 10 s. The file package's track gets a clip of the same length,
    // so the material clip is covered in full.
    SourceClipPtr clip = mp->AddSourceClip(250);
    ASSERT_TRUE(clip && fp->AddSourceClip(250));
    // The link puts the file package's UMID into the clip's SourcePackageID, which is checked
    // after the file is read back.
    ASSERT_TRUE(clip->MakeLink(fp, 0));

    {
        MXFFilePtr file(new MXFFile());
        ASSERT_TRUE(file->OpenNew(path));
        PartitionPtr header(new Partition(KeyOf("ClosedCompleteHeaderPartition")));
        header->SetUInt(KAGSize_UL, 512);
        // The metadata has to be attached before WritePartition, which writes it along with the
        // header pack.
        header->AddMetadata(metadata.Object);
        // The HeaderByteCount check after reopening depends on the 1024 passed here.
        ASSERT_TRUE(file->WritePartition(header, true, DataChunkPtr(), 1024));
        EXPECT_EQ(file->Tell() % 512, 0);
        PartitionPtr body(new Partition(KeyOf("ClosedCompleteBodyPartition")));
        body->SetUInt(KAGSize_UL, 512);
        body->SetUInt(BodySID_UL, 1);
        ASSERT_TRUE(file->WritePartition(body, false));
        // 100 bytes end off the 512-byte grid, so Align has work to do: from a grid position it
        // has to add 412 bytes of fill.
        const UInt8 essence[100] = {};
        ASSERT_EQ(file->Write(essence, sizeof essence), sizeof essence);
        ASSERT_TRUE(file->Align(512));
        EXPECT_EQ(file->Tell() % 512, 0);
        PartitionPtr footer(new Partition(KeyOf("CompleteFooterPartition")));
        footer->SetUInt(KAGSize_UL, 512);
        ASSERT_TRUE(file->WritePartition(footer, false));
        // The index lists the partitions written so far and closes the file, so it must come after
        // the footer.
        ASSERT_TRUE(file->WriteRIP());
        ASSERT_TRUE(file->Close());
    }

    MXFFilePtr file(new MXFFile());
    ASSERT_TRUE(file->Open(path, true));
    ASSERT_TRUE(file->ReadRIP());
    ASSERT_EQ(file->FileRIP.size(), 3u);
    std::vector<UInt32> sids;
    // Entries are keyed by byte offset, so they come in file order: header, body, footer. Only the
    // body was given a BodySID, hence 0, 1, 0.
    for (const auto& entry : file->FileRIP) {
        EXPECT_EQ(entry.first % 512, 0);
        sids.push_back(entry.second->BodySID);
    }
    EXPECT_EQ(sids, (std::vector<UInt32>{0, 1, 0}));
    PartitionPtr master = file->ReadMasterPartition();
    ASSERT_TRUE(master);
    EXPECT_EQ(master->GetInt64(ThisPartition_UL), 0);
    EXPECT_GE(master->GetInt64(HeaderByteCount_UL), 1024);
    ASSERT_GT(master->ReadMetadata(), 0);
    MetadataPtr read = master->ParseMetadata();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Packages.size(), 2u);
    // No timecode track was added to this package, so its first track is the picture track.
    const TrackPtr& readMp = read->Packages.front()->Tracks.front();
    EXPECT_EQ(readMp->GetType(), TrackTypePictureEssence);
    // The code above never sets TrackID; 1 is the number the library gave to the package's first
    // track.
    EXPECT_EQ(readMp->GetInt(TrackID_UL), 1);
    const ComponentPtr& readClip = readMp->Components.front();
    EXPECT_EQ(readClip->GetDuration(), 250);
    ASSERT_TRUE(QemMxf::GetUMID(readClip->Object, SourcePackageID_UL));
    EXPECT_EQ(*QemMxf::GetUMID(readClip->Object, SourcePackageID_UL), *source->GetUMID());
    EXPECT_EQ(read->Packages.back()->GetString(PackageName_UL), "file");
}

TEST(MxflibLayer, NamedLabelsMatchTheDictionary)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    std::size_t count = 0;
    const ULMapEntry* entries = GetULMap(&count);
    // An empty table would let the loop pass without checking anything.
    ASSERT_GT(count, 0u);
    for (std::size_t i = 0; i < count; ++i) {
        const UL& label = *entries[i].Label;
        MDOTypePtr type = MDOType::Find(label);
        std::string name;
        // A label is either a type in the dictionary or a plain label value, such as an
        // operational pattern, which only FindLabelName knows. Both lookups must give the table's
        // DictName.
        if (type)
            EXPECT_EQ(type->Name(), entries[i].DictName) << entries[i].Constant;
        else
            EXPECT_TRUE(FindLabelName(label, &name) && name == entries[i].DictName) << entries[i].Constant;
    }
}

// A set and its properties are found under every version of their register
// entries (byte 7 of a SMPTE label), and a property under another form of
// its label that writers use: libMXF's UTF-16 URL string element for a
// network locator's URLString. Each set is read from the local set bytes
// of SMPTE ST 377-1 (2-byte tag, 2-byte length) with its primer.
TEST(MxflibLayer, LabelsOfAnotherVersionOrFormNameTheSameItem)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    // Takes at most 16 values, since b is filled without a bounds check; a shorter list leaves the
    // remaining bytes zero.
    const auto label = [](std::initializer_list<int> bytes) {
        UInt8 b[16] = {};
        int i = 0;
        for (int v : bytes)
            b[i++] = static_cast<UInt8>(v);
        return UL(b);
    };
    // Big-endian UTF-16 for ASCII text only: each character becomes a zero byte and its code, so
    // 'm' gives 00 6D.
    const auto utf16 = [](const std::string& text) {
        std::vector<UInt8> out;
        for (char c : text)
            out.insert(out.end(), {0, static_cast<UInt8>(c)});
        return out;
    };
    struct Property {
        UInt16 tag;
        UL key;
        // The length is written in 2 bytes, so a value may hold at most 65535 bytes.
        std::vector<UInt8> value;
    };
    const struct Case {
        const char* what;
        UL setKey;
        std::vector<Property> properties;
        const char* className;
        // Returns void because gtest's ASSERT macros need that; a failed ASSERT leaves only this
        // function, and the loop goes on to the next case.
        std::function<void(const MDObjectPtr&)> check;
    } cases[] = {
        {"libMXF's URL string element",
         label({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x32, 0x00}),
         {{0x4001, label({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}),
           utf16("media/v0.mxf")}},
         "NetworkLocator",
         [](const MDObjectPtr& set) {
             ASSERT_TRUE(set->Child(URLString_UL));
             // The value is fetched by the library's own label and then by name, though the bytes
             // carried a different key; both must reach the same property.
             EXPECT_EQ(set->GetString(URLString_UL), "media/v0.mxf");
             EXPECT_EQ(set->GetString(std::string("URLString")), "media/v0.mxf");
         }},
        {"properties and set of other versions",
         label({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x02, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00}),
         {{0x3203, label({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00}),
           {0, 0, 2, 0xD0}},
          {0x3301, label({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x01, 0x05, 0x03, 0x0A, 0x00, 0x00, 0x00}),
           {0, 0, 0, 10}}},
         "CDCIEssenceDescriptor",
         [](const MDObjectPtr& set) {
             EXPECT_TRUE(set->IsA(CDCIEssenceDescriptor_UL));
             // The value bytes 00 00 02 D0 are 2 * 256 + 208 = 720.
             EXPECT_EQ(set->GetUInt(std::string("StoredWidth")), 720u);
             EXPECT_EQ(set->GetUInt(std::string("ComponentDepth")), 10u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh primer per case keeps one case's tags from resolving in another.
        Primer primer;
        std::vector<UInt8> bytes;
        for (const Property& p : c.properties) {
            // The set's bytes name a property by tag alone, so the primer must know the tag's full
            // key before ReadLocalSet runs.
            ASSERT_TRUE(primer.Add(p.tag, p.key));
            // Tag and length go high byte first: tag 0x4001 with the 24-byte URL value gives 40 01
            // 00 18.
            bytes.insert(bytes.end(), {static_cast<UInt8>(p.tag >> 8), static_cast<UInt8>(p.tag),
                                       static_cast<UInt8>(p.value.size() >> 8), static_cast<UInt8>(p.value.size())});
            bytes.insert(bytes.end(), p.value.begin(), p.value.end());
        }
        // The class comes from the set key alone; bytes holds just the set's value, without its
        // key and length.
        MDObjectPtr set = MDObject::MakeSetForReading(c.setKey);
        ASSERT_TRUE(set);
        ASSERT_TRUE(set->ReadLocalSet(bytes.data(), bytes.size(), primer));
        EXPECT_EQ(set->Name(), c.className);
        c.check(set);
    }
    // The same set class in two versions is one class.
    EXPECT_EQ(MDOType::Find(cases[1].setKey), MDOType::Find(std::string("CDCIEssenceDescriptor")));
}
