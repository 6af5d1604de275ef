// In-place header patch of finished MXF files.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekMxfPatch.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Partition.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <fstream>
#include <iterator>

namespace {

using mxfclip::FfmpegVideoPackets;
using mxfclip::Shell;

// Reads the bytes untranslated. A path that can't be opened gives an empty vector, so callers
// check the size before they use offsets into the result.
std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter second write leaves no tail of the earlier one. The stream closes
// on return, so a following PatchMxfFile call finds all bytes in the file.
void WriteAll(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One second at 25 fps gives the 25 video packets counted at the end of the rewrite test. The
// result of ffmpeg is not examined here; callers notice a failed run by the size of the file.
std::string MakeMxf(const qemtest::TempDir& dir, const char* name)
{
    const std::string path = dir.File(name);
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video -g 5 -f mxf '" + path +
          "' 2>&1");
    return path;
}

// Rewrites the footer of an ffmpeg file (which carries no metadata) with a
// copy of the header metadata whose tracks last `duration` edit units and
// whose identification names another company: the state of a finished
// recording whose header still holds the values of its start.
bool AddFooterMetadata(const std::string& path, mxflib::Length duration, const std::string& company)
{
    if (!QemMxf::LoadFreeMxfDictionary())
        return false;
    auto file = std::make_shared<mxflib::MXFFile>();
    if (!file->Open(path, false))
        return false;
    mxflib::PartitionPtr header = file->ReadPartition();
    if (!header || header->ReadMetadata() <= 0)
        return false;
    mxflib::MetadataPtr metadata = header->ParseMetadata();
    mxflib::PartitionPtr footer = file->ReadFooterPartition(1048576);
    if (!metadata || !footer || !file->ReadRIP())
        return false;
    // Components come first, because UpdateDuration works out a track's length from the components
    // below it.
    for (const mxflib::PackagePtr& package : metadata->Packages)
        for (const mxflib::TrackPtr& track : package->Tracks) {
            for (const mxflib::ComponentPtr& component : track->Components)
                component->SetDuration(duration);
            track->UpdateDuration();
        }
    mxflib::MDObjectPtr ids = metadata->Object->Child(mxflib::Identifications_UL);
    if (!ids || ids->empty() || !ids->begin()->second->GetLink())
        return false;
    ids->begin()->second->GetLink()->SetString(mxflib::CompanyName_UL, company);
    // Where the old footer starts. The new one is written over it at the same offset, so this has
    // to be read before the partition object is changed.
    const mxflib::Position at = footer->GetInt64(mxflib::ThisPartition_UL, 0);
    footer->ClearMetadata();
    footer->AddMetadata(metadata->Object);
    // Drops the index entries from the old footer onwards and keeps those of the partitions in
    // front of it. erase returns the next iterator, so the loop never steps from an erased one.
    for (auto it = file->FileRIP.begin(); it != file->FileRIP.end();)
        it = it->first >= at ? file->FileRIP.erase(it) : std::next(it);
    // The order matters: the random index pack is the last item of an MXF file and so follows the
    // footer. The first step that fails stops the chain.
    const bool ok = file->Seek(at) && file->WritePartition(footer, true) && file->WriteRIP();
    file->Close();
    return ok;
}

// Key of the header pack, the first byte where the essence starts, and the
// durations of the header's tracks.
struct HeaderFacts {
    std::vector<std::uint8_t> key;
    // Stays -1 when no header metadata is found, so callers require a value above 0 before they
    // use it as an offset.
    mxflib::Position essence = -1;
    std::vector<mxflib::Length> durations;
    std::string company;
};

// Opens the file read-only, so it can be called before and after a patch without disturbing the
// comparison. Any early return leaves the defaults: an empty key, essence -1 and no durations.
HeaderFacts ReadHeader(const std::string& path)
{
    HeaderFacts facts;
    if (!QemMxf::LoadFreeMxfDictionary())
        return facts;
    auto file = std::make_shared<mxflib::MXFFile>();
    if (!file->Open(path, true))
        return facts;
    mxflib::PartitionPtr header = file->ReadPartition();
    if (!header || !header->Object)
        return facts;
    facts.key.assign(header->Object->Key().GetValue(), header->Object->Key().GetValue() + 16);
    const mxflib::Position metadataAt = file->FindMetadataStart(header->GetPackEnd());
    // The essence follows the metadata and an optional index table. Metadata at 512 with a header
    // byte count of 7680 and no index, for example, gives 8192.
    if (metadataAt > 0)
        facts.essence = metadataAt + header->GetInt64(mxflib::HeaderByteCount_UL, 0) +
                        header->GetInt64(mxflib::IndexByteCount_UL, 0);
    // A sequence without a length is listed as -2, which can't pass for a real duration.
    if (header->ReadMetadata() > 0)
        if (mxflib::MetadataPtr metadata = header->ParseMetadata())
            for (const mxflib::PackagePtr& package : metadata->Packages)
                for (const mxflib::TrackPtr& track : package->Tracks)
                    if (mxflib::MDObjectPtr sequence = track->GetSequence())
                        facts.durations.push_back(sequence->GetInt64(mxflib::ComponentLength_UL, -2));
    if (header->ParseMetadata())
        if (mxflib::MDObjectPtr ids = header->ParseMetadata()->Object->Child(mxflib::Identifications_UL))
            if (!ids->empty() && ids->begin()->second->GetLink())
                facts.company = ids->begin()->second->GetLink()->GetString(mxflib::CompanyName_UL);
    file->Close();
    return facts;
}

TEST(MxfPatch, TooSmallOrMissingFilesAreRefused)
{
    qemtest::TempDir dir;
    QemLog::Capture log;
    EXPECT_FALSE(PatchMxfFile(nullptr));
    EXPECT_FALSE(PatchMxfFile(dir.File("none.mxf").c_str()));
    EXPECT_TRUE(log.HasPart("PatchMxfFile - File does not exist."));

    const std::string small = dir.File("small.mxf");
    // 19 bytes is the largest size refused for its size alone; with 20 the call gets as far as
    // opening the file.
    WriteAll(small, std::vector<char>(19, 'x'));
    EXPECT_FALSE(PatchMxfFile(small.c_str()));
    EXPECT_TRUE(log.HasPart("PatchMxfFile - File is too small."));
    // Has to stand before the 20-byte attempt, since the capture gathers the messages of the whole
    // test.
    EXPECT_FALSE(log.HasPart("PatchMxfFile - p_file->Open() failed"));

    WriteAll(small, std::vector<char>(20, 'x'));
    EXPECT_FALSE(PatchMxfFile(small.c_str()));
    EXPECT_TRUE(log.HasPart("PatchMxfFile - p_file->Open() failed"));
    EXPECT_EQ(ReadAll(small), std::vector<char>(20, 'x'));
}

TEST(MxfPatch, RewritesTheHeaderInPlaceWithTheFooterDuration)
{
    qemtest::TempDir dir;
    const std::string path = MakeMxf(dir, "finished.mxf");
    // The clip has 25 frames, so a duration of 20 in the patched header can only come from the
    // footer. The 14-letter name is longer than the header's, which shows how the patch fits it
    // in.
    ASSERT_TRUE(AddFooterMetadata(path, 20, "ABCDEFGHIJKLMN"));
    const std::vector<char> before = ReadAll(path);
    ASSERT_GT(before.size(), 1000u) << "ffmpeg made no file";
    const HeaderFacts old = ReadHeader(path);
    ASSERT_GT(old.essence, 0);

    QemLog::Capture log;
    const bool patched = PatchMxfFile(path.c_str());
    std::string why;
    for (const std::string& text : log.OmekTexts())
        why += text + "\n";
    ASSERT_TRUE(patched) << why;
    const std::vector<char> after = ReadAll(path);
    // std::equal below reads as many bytes from the second buffer as from the first, so the sizes
    // must agree before it runs.
    ASSERT_EQ(after.size(), before.size());
    // Only the header partition changed: the essence and everything after
    // it are the bytes they were.
    EXPECT_TRUE(std::equal(before.begin() + old.essence, before.end(), after.begin() + old.essence));

    const HeaderFacts now = ReadHeader(path);
    ASSERT_EQ(now.key.size(), 16u);
    EXPECT_EQ(now.key[13], 0x02);
    EXPECT_EQ(now.key[14], 0x01) << "open incomplete header partition";
    // An unmoved essence start means that metadata and index together still take up the same
    // number of bytes.
    EXPECT_EQ(now.essence, old.essence);
    ASSERT_FALSE(now.durations.empty());
    for (mxflib::Length d : now.durations)
        EXPECT_EQ(d, 20);
    // The header's company name ("FFmpeg") keeps its length.
    EXPECT_EQ(now.company, "ABCDEF");
    // Outside tools still read the whole file.
    EXPECT_EQ(FfmpegVideoPackets(path).size(), 25u);
}

TEST(MxfPatch, AFileWithoutFooterStaysAsItWas)
{
    qemtest::TempDir dir;
    const std::string path = MakeMxf(dir, "cut.mxf");
    std::vector<char> bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 1000u) << "ffmpeg made no file";
    const HeaderFacts facts = ReadHeader(path);
    ASSERT_GT(facts.essence, 0);
    // Cut right behind the header: no footer, no random index pack.
    bytes.resize(static_cast<std::size_t>(facts.essence) + 100);
    WriteAll(path, bytes);
    QemLog::Capture log;
    EXPECT_FALSE(PatchMxfFile(path.c_str()));
    // This message shows that the file got past the size and open checks and failed in the patch
    // itself.
    EXPECT_TRUE(log.HasPart("PatchMxfFile - PatchMxfFileHelper() failed"));
    EXPECT_EQ(ReadAll(path), bytes);
}

} // namespace
