// The writer's partition model and identification: statuses into pack
// keys and back, final statuses after finalization, essence container
// labels merged in byte order, and the Identification set's values.
#include "WriterFixture.h"

#include "libqemmxf/MxfPartition.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Descriptor;
using mxftest::Label;

namespace {

// Byte 14, counted from zero, of the 16-byte pack key holds the open/closed and
// complete/incomplete state; the pack's kind is in byte 13 before it.
UInt8 StatusByte(const PartitionPtr& partition)
{
    return partition->GetUL()->GetValue()[14];
}

// Serializes the value so that tests can compare the exact bytes, big-endian as MXF stores them. A
// null object gives an empty vector, so a property missing from a set shows up as a failed
// comparison and not as a null dereference.
std::vector<UInt8> ValueBytes(const MDObjectPtr& object)
{
    DataChunk out;
    if (object)
        object->WriteValue(out);
    return std::vector<UInt8>(out.Data, out.Data + out.Size);
}

} // namespace

// The model's numbers and the key bytes differ in the middle: status 2 is byte 0x03 (open
// complete) and status 3 is byte 0x02 (closed incomplete). A cast from one to the other would pass
// for 1 and 4 and swap the other two.
TEST(MxfPartitionModel, StatusesAreWrittenInPackOrderAndParsedBack)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    // Model status -> key byte 14.
    const struct {
        Int32 status;
        UInt8 byte;
    } cases[] = {{1, 0x01}, {2, 0x03}, {3, 0x02}, {4, 0x04}};
    for (const auto& c : cases) {
        // The key is fetched again for each case, so a status set in one round is not the starting
        // point of the next.
        ULPtr key = MxfPartition::GetTypeUL(MxfPartition::KindBody);
        ASSERT_TRUE(MxfPartition::ChangeULStatus(key, c.status));
        EXPECT_EQ(key->GetValue()[14], c.byte) << c.status;
    }
    // The capture has to exist before the two failing calls, whose messages it is asked for.
    // Status 5 is the first value past the range; a refused status returns false, and a refused
    // kind returns a null label.
    QemLog::Capture capture;
    EXPECT_FALSE(MxfPartition::ChangeULStatus(MxfPartition::GetTypeUL(MxfPartition::KindHeader), 5));
    EXPECT_TRUE(capture.Has("Unknown partition status"));
    EXPECT_FALSE(MxfPartition::GetTypeUL(0));
    EXPECT_TRUE(capture.Has("Unknown partition type"));

    // Written open incomplete, finalized closed complete.
    MxfParameterSet params;
    params.mOperationalPattern = FindLabel("OP1a");
    params.mBodySID = 1;
    // Starts with status 1 and is to end with status 4, on a KAG of 512.
    MxfPartition header(MxfPartition::KindHeader, 1, 4, 512);
    header.SetMetadata(std::unique_ptr<MxfMetadata>(new MxfMetadata()), true);
    ASSERT_TRUE(header.GenerateMxflibObjects(params));
    EXPECT_EQ(StatusByte(header.GetMxflibPartition()), 0x01);
    EXPECT_EQ(header.GetMxflibPartition()->GetUInt(KAGSize_UL), 512u);
    EXPECT_EQ(header.GetMxflibPartition()->GetUInt(BodySID_UL), 1u);
    // Finalizing rewrites the key of the mxflib partition that was already generated: byte 14 goes
    // from 0x01 to 0x04 without a second GenerateMxflibObjects().
    ASSERT_TRUE(header.FinalizeMxflibObjects());
    EXPECT_EQ(StatusByte(header.GetMxflibPartition()), 0x04);

    // A pack read with byte 14 = 0x03 is open complete.
    MxfPartition written(MxfPartition::KindHeader, 2, 0, 1);
    written.SetMetadata(std::unique_ptr<MxfMetadata>(new MxfMetadata()), true);
    ASSERT_TRUE(written.GenerateMxflibObjects(params));
    // The final status was passed as 0, which stands for no change: it reads back as the initial
    // status 2.
    EXPECT_EQ(written.GetFinalStatus(), 2);
    DataChunkPtr memory(new DataChunk());
    MXFFilePtr file(new MXFFile());
    ASSERT_TRUE(file->OpenMemory(memory));
    ASSERT_TRUE(file->WritePartition(written.GetMxflibPartition(), true));
    // The write leaves the position behind the pack, so it has to go back to the start before the
    // read.
    ASSERT_TRUE(file->Seek(0));
    PartitionPtr read = file->ReadPartition();
    ASSERT_TRUE(read);
    EXPECT_EQ(StatusByte(read), 0x03);
    // Kind and status start out as unknown and 0, so the values checked below can only come from
    // Parse(), which takes them from the pack's key: byte 0x03 becomes status 2.
    MxfPartition parsed(MxfPartition::KindUnknown, 0, 0, 1);
    ASSERT_TRUE(parsed.Parse(read));
    EXPECT_EQ(parsed.GetKind(), MxfPartition::KindHeader);
    EXPECT_EQ(parsed.GetStatus(), 2);
    EXPECT_TRUE(IsComplete(parsed.GetStatus()));
    EXPECT_FALSE(IsClosed(parsed.GetStatus()));
}

TEST(MxfPartitionModel, EssenceContainerLabelsAreMergedInByteOrder)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    MxfParameterSet params;
    params.mOperationalPattern = FindLabel("OP1a");
    params.mEditRate = Rational(25, 1);
    MxfPartition header(MxfPartition::KindHeader, 1, 4, 1);
    header.SetMetadata(std::unique_ptr<MxfMetadata>(new MxfMetadata()), true);
    MxfMetadata* metadata = header.GetMetadata();
    // Package contents are given as label names separated by a space, one track for each name.
    metadata->SetMaterialPackage(std::unique_ptr<MxfMaterialPackage>(new MxfMaterialPackage()));
    // Two file packages: sound then picture, and sound again.
    for (const char* containers : {"MXFGCBWFFrameWrapped MXFGCMPEGES", "MXFGCBWFFrameWrapped"}) {
        std::unique_ptr<MxfFilePackage> package(new MxfFilePackage());
        std::string list = containers;
        // Splits at the spaces. In the first string the space is at 20, so the second name starts
        // at 21; it ends at the string's size, 32, and at becomes 33, which ends the loop.
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find(' ', at);
            if (end == std::string::npos)
                end = list.size();
            const std::string name = list.substr(at, end - at);
            MDObjectPtr d = name == "MXFGCMPEGES" ? mxftest::Mpeg2Descriptor(Rational(25, 1))
                                                   : mxftest::PcmDescriptor(Rational(25, 1));
            // The source and the track share one descriptor object.
            auto source = mxftest::Source(d, Rational(25, 1), 10);
            if (name == "MXFGCMPEGES")
                package->AddTrack(std::unique_ptr<MxfTrack>(new MxfFpPictureEssenceTrack(source, d)));
            else
                package->AddTrack(std::unique_ptr<MxfTrack>(new MxfFpSoundEssenceTrack(source, d)));
            at = end + 1;
        }
        // Ownership moves to the metadata and package is null afterwards, so the tracks have to be
        // added before this.
        metadata->AddFilePackage(std::move(package));
    }
    ASSERT_TRUE(header.GenerateMxflibObjects(params));
    // Each label once (the sound label of both packages, the picture
    // label, the multiple-wrappings label of the first package), ascending.
    const std::vector<ULPtr> labels = header.GetEssenceContainers();
    // Sound, picture, multiple wrappings and sound again make four labels, of which one is a
    // duplicate.
    ASSERT_EQ(labels.size(), 3u);
    // A strict comparison of neighbours rules out duplicates as well as a wrong order.
    for (std::size_t i = 1; i < labels.size(); ++i)
        EXPECT_TRUE(ULLess(labels[i - 1], labels[i])) << labels[i]->GetString();
    // Counts with the version byte ignored, so a second sound label that differs in that byte
    // alone would be noticed too.
    int bwf = 0;
    for (const ULPtr& label : labels)
        bwf += ULEqualIgnoringVersion(Label("MXFGCBWFFrameWrapped").GetValue(), label) ? 1 : 0;
    EXPECT_EQ(bwf, 1);

    // The body template without packages takes the header's list.
    MxfPartition body(MxfPartition::KindBody, 4, 0, 1);
    body.SetMetadata(std::unique_ptr<MxfMetadata>(new MxfMetadata()), false);
    // Has to come before the generation, which must keep this list although the body's own
    // metadata has no package to collect labels from.
    body.SetEssenceContainers(labels);
    ASSERT_TRUE(body.GenerateMxflibObjects(params));
    EXPECT_EQ(body.GetEssenceContainers().size(), 3u);
}

TEST(MxfIdentification, ValuesOfTheSet)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    MxfTimeStamp stamp;
    // Second 0 is 1970-01-01 00:00:00, and the year 1970 is 0x07B2 in the ModificationDate below.
    // MXF counts the fraction in steps of 4 ms, so 125 is half a second.
    stamp.mSeconds = 0;
    stamp.mQuarterMilliseconds = 125;
    {
        // Without version information.
        mxftest::TestWriter writer;
        // Each ampersand becomes "and" by itself and the spaces stay, hence "andand" for the
        // double one.
        writer.SetCompanyName("A & B && C");
        MDObjectPtr ident = writer.BuildIdentification(stamp);
        ASSERT_TRUE(ident);
        EXPECT_EQ(ident->GetString("CompanyName"), "A and B andand C");
        // Unset optional properties are left out of the set and not written empty, while
        // ProductUID is still there, as 16 zero bytes.
        EXPECT_FALSE(ident->Child("ProductName"));
        EXPECT_FALSE(ident->Child("VersionString"));
        EXPECT_FALSE(ident->Child("ProductVersion"));
        EXPECT_EQ(ValueBytes(ident->Child("ProductUID")), std::vector<UInt8>(16, 0));
        // Five big-endian 16-bit numbers: major 1, minor 2, patch 0, build 19 and release 4, the
        // release value that "rc" has below.
        EXPECT_EQ(ValueBytes(ident->Child("ToolkitVersion")), (std::vector<UInt8>{0, 1, 0, 2, 0, 0, 0, 19, 0, 4}));
        EXPECT_EQ(ValueBytes(ident->Child("ModificationDate")), (std::vector<UInt8>{0x07, 0xB2, 1, 1, 0, 0, 0, 125}));
        EXPECT_FALSE(ident->GetString("Platform").empty());
    }
    const struct {
        const char* suffix;
        const char* text;
        // Low byte of the release number. Being a UInt8, it can stand in the braced byte list
        // below without a narrowing conversion.
        UInt8 release;
    } versions[] = {{"alpha", "5.2.1.0.alpha", 2}, {"rc", "5.2.1.0.rc", 4}, {"", "5.2.1.0", 1}};
    // The suffix acts twice: it is appended to the version string behind a dot, with no dot left
    // over when it is empty, and it selects the release number.
    for (const auto& v : versions) {
        mxftest::TestWriter writer;
        writer.SetCompanyName("Plain");
        writer.SetProductName("Moravent");
        QemCore::ProductVersion version;
        version.mMajor = 5;
        version.mMinor = 2;
        version.mPatch = 1;
        version.mBuild = 0;
        version.mSuffix = v.suffix;
        // The version object was given no product name, and the set still has to show the one from
        // SetProductName().
        writer.SetVersionInfo(version);
        MDObjectPtr ident = writer.BuildIdentification(stamp);
        ASSERT_TRUE(ident);
        EXPECT_EQ(ident->GetString("CompanyName"), "Plain");
        EXPECT_EQ(ident->GetString("ProductName"), "Moravent");
        EXPECT_EQ(ident->GetString("VersionString"), v.text);
        EXPECT_EQ(ValueBytes(ident->Child("ProductVersion")),
                  (std::vector<UInt8>{0, 5, 0, 2, 0, 1, 0, 0, 0, v.release}));
    }
}

TEST(MxfIdentification, ProductUidIsTheNameBasedUuidOfNameAndVersion)
{
    // Version 5 UUIDs of "Moravent6.0.0.0" and "Moravent6.0.0.1" in the
    // writer's namespace, as any RFC 4122 implementation gives them.
    const struct {
        const char* product;
        int build;
        // 32 lower-case digits without hyphens, the form the loop below prints. The 13th digit is
        // the UUID version, 5.
        const char* uid;
    } cases[] = {{"Moravent", 0, "ddb12b709fd050718c079defe6869dbd"},
                 {"Moravent", 1, "f20ab5a93ce75bef8e1a266de68df6b1"}};
    std::string previous;
    for (const auto& c : cases) {
        // Two runs with a new writer each: the UID must depend on its inputs alone, not on time or
        // chance.
        for (int run = 0; run < 2; ++run) {
            mxftest::TestWriter writer;
            QemCore::ProductVersion version;
            version.SetFromProduct(c.product);
            // Build and name are set after SetFromProduct() so that the case's values are the ones
            // that count.
            version.mBuild = c.build;
            version.mProductName = c.product;
            writer.SetVersionInfo(version);
            // 32 digits and the terminator. Each snprintf writes two digits and a terminator,
            // which the next one overwrites; the last terminator lands at index 32.
            char hex[33];
            for (int i = 0; i < 16; ++i)
                std::snprintf(hex + 2 * i, 3, "%02x", writer.GetProductUid()[i]);
            EXPECT_EQ(std::string(hex), c.uid);
            EXPECT_NE(std::string(hex), previous);
        }
        // Set after both runs; inside the inner loop, the second run would be compared with its
        // own UID and fail.
        previous = c.uid;
    }
    // Another product name changes it too.
    mxftest::TestWriter a, b;
    // One object serves both writers with nothing but the name changed, so the version numbers are
    // equal and the difference must come from the name.
    QemCore::ProductVersion version;
    version.mProductName = "Brix";
    a.SetVersionInfo(version);
    version.mProductName = "Quildo";
    b.SetVersionInfo(version);
    EXPECT_NE(std::memcmp(a.GetProductUid(), b.GetProductUid(), 16), 0);
}
