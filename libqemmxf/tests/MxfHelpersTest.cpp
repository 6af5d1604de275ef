// Shared functions of the MXF library: the dictionaries loaded once, UMID
// and label helpers, edit-rate rescaling.
#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace mxflib;

// Exercises the helpers one at a time: the tests build their own UMIDs, labels or metadata
// objects, call a helper and compare the result with fixed bytes, text or numbers. Null and
// wrong-sized arguments are passed along with good ones, because the helpers answer them with
// false, null or empty text. The dictionaries are state shared by the whole process, so the
// threads of the first test race for real only if nothing has loaded them earlier. A test that
// looks up properties by label calls the loader itself first.
TEST(MxfHelpers, RacingThreadsLoadTheDictionariesOnce)
{
    std::atomic<int> ready{0};
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            ++ready;
            // Spinning until all eight threads have arrived makes their load calls overlap;
            // otherwise the first could finish before the last was started.
            while (ready.load() < 8) {
            }
            // Threads that find the load already done must report success too, so the sum has to
            // reach 8.
            loaded += QemMxf::LoadFreeMxfDictionary() ? 1 : 0;
        });
    }
    // The lambdas hold references to the local counters, so the threads must end before the
    // counters are read or go out of scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(loaded.load(), 8);
    // DictData_st377_4 adds properties to a class of DictData: a second load
    // would list them twice.
    MDOTypePtr sound = MDOType::Find(std::string("GenericSoundEssenceDescriptor"));
    ASSERT_TRUE(sound);
    int seen = 0;
    for (const MDOTypePtr& property : sound->GetChildList())
        seen += property->Name() == "ReferenceImageEditRate";
    EXPECT_EQ(seen, 1);
    // and each optional dictionary is there
    EXPECT_TRUE(MDOType::Find(std::string("MCALabelSubDescriptor")));
    EXPECT_TRUE(MDOType::Find(std::string("AVCSubDescriptor")));
    EXPECT_TRUE(MDOType::Find(std::string("AS11CoreFramework")));
}

TEST(MxfHelpers, UmidBytesAndText)
{
    UMIDPtr umid = MakeUMID(0x0D);
    ASSERT_TRUE(umid);
    // A copy taken first shows that the three refused calls changed nothing.
    const UMID before = *umid;
    EXPECT_FALSE(QemMxf::SetUmidByte(umid, 0, 0xAB));
    EXPECT_FALSE(QemMxf::SetUmidByte(umid, 33, 0xAB));
    EXPECT_FALSE(QemMxf::SetUmidByte(UMIDPtr(), 1, 0xAB));
    EXPECT_EQ(*umid, before);
    // Positions count from 1: 32 is array index 31 and 1 is index 0, while 0 and 33 lie outside.
    EXPECT_TRUE(QemMxf::SetUmidByte(umid, 32, 0xAB));
    EXPECT_EQ(umid->GetValue()[31], 0xAB);
    EXPECT_TRUE(QemMxf::SetUmidByte(umid, 1, 0x07));
    EXPECT_EQ(umid->GetValue()[0], 0x07);

    UUIDPtr material = QemMxf::UmidToUuid(umid);
    ASSERT_TRUE(material);
    // The UUID is the second half of the UMID, bytes 16 to 31, so it includes the 0xAB just set.
    EXPECT_EQ(UUID(umid->GetValue() + 16), *material);
    EXPECT_FALSE(QemMxf::UmidToUuid(UMIDPtr()));

    UInt8 bytes[32];
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<UInt8>(i * 8);
    // The largest byte is 31 * 8 = 248, or f8. The text has two lower-case digits per byte and no
    // separators, 64 in all; a length other than 32 gives an empty string.
    EXPECT_EQ(QemMxf::UmidToText(bytes, 32), "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
    EXPECT_EQ(QemMxf::UmidToText(bytes, 16), "");
    EXPECT_EQ(QemMxf::UmidToText(nullptr, 32), "");
}

TEST(MxfHelpers, GetUmidOfAPropertyOtherThan32BytesFails)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    MDObjectPtr clip(new MDObject(SourceClip_UL));
    QemLog::Capture capture;
    EXPECT_FALSE(QemMxf::GetUMID(clip, SourcePackageID_UL));
    EXPECT_TRUE(capture.Has("!umid"));
    const UInt8 sixteen[16] = {1};
    // SetValue may return false here as long as the property exists, since the next statement
    // reads through that child.
    ASSERT_TRUE(clip->SetValue(SourcePackageID_UL, DataChunk(16, sixteen)) || clip->Child(SourcePackageID_UL));
    // Leaves exactly 16 bytes in the property, so GetUMID now fails on the size and no longer on a
    // missing property.
    clip->Child(SourcePackageID_UL)->ReadValue(sixteen, 16);
    EXPECT_FALSE(QemMxf::GetUMID(clip, SourcePackageID_UL));
    EXPECT_TRUE(capture.Has("data.Size != 32"));
    EXPECT_FALSE(QemMxf::GetUMID(MDObjectPtr(), SourcePackageID_UL));
    EXPECT_TRUE(capture.Has("!pObject"));

    UMIDPtr umid = MakeUMID(0x0F);
    // The same child with 32 bytes is accepted, which pins the earlier refusal on the size alone.
    clip->Child(SourcePackageID_UL)->ReadValue(umid->GetValue(), 32);
    UMIDPtr read = QemMxf::GetUMID(clip, SourcePackageID_UL);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *umid);

    QemMxf::SetNewInstanceUID(clip);
    const DataChunk first = clip->Child(InstanceUID_UL)->GetData();
    QemMxf::SetNewInstanceUID(clip);
    // The second call must replace the first value, not append to it: still 16 bytes, but
    // different ones.
    EXPECT_EQ(clip->Child(InstanceUID_UL)->GetData().Size, 16u);
    EXPECT_NE(clip->Child(InstanceUID_UL)->GetData(), first);
    QemMxf::SetNewInstanceUID(MDObjectPtr());
}

TEST(MxfHelpers, LabelComparisons)
{
    const UInt8 v1[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00};
    // Differs from v1 only at index 7, the version byte, 0x05 against 0x01; the third label
    // differs at index 13 instead.
    const UInt8 v5[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x05, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00};
    UInt8 other[16];
    std::copy(v1, v1 + 16, other);
    other[13] = 0x07;
    const ULPtr a(new UL(v1));
    const ULPtr b(new UL(v5));
    const ULPtr c(new UL(other));
    EXPECT_TRUE(QemMxf::ULEqualIgnoringVersion(v1, b));
    EXPECT_FALSE(QemMxf::ULEqualIgnoringVersion(v1, c));
    EXPECT_FALSE(QemMxf::ULEqualIgnoringVersion(nullptr, b));
    EXPECT_FALSE(QemMxf::ULEqualIgnoringVersion(v1, ULPtr()));
    // The first differing byte decides the order, here 0x01 before 0x05, so the version counts for
    // ULLess and ULEqual.
    EXPECT_TRUE(QemMxf::ULLess(a, b));
    EXPECT_FALSE(QemMxf::ULLess(b, a));
    EXPECT_FALSE(QemMxf::ULEqual(a, b));
    EXPECT_TRUE(QemMxf::ULEqual(a, ULPtr(new UL(v1))));
    // The last eight bytes agree; the range of the next check takes in index 7 and so fails.
    EXPECT_TRUE(QemMxf::ULBytesEqual(a, b, 8, 8));
    EXPECT_FALSE(QemMxf::ULBytesEqual(a, b, 7, 2));
    EXPECT_FALSE(QemMxf::ULBytesEqual(a, ULPtr(), 8, 8));
}

TEST(MxfHelpers, RescaleToEditRate)
{
    struct Case {
        Int64 count;
        Rational from, to;
        Int64 expected;
    };
    // Three frames at 30000/1001 last 0.1001 s, which is 4804.8 samples at 48000/1; the result is
    // 4805, not the truncated 4804. The next two cases convert 4 s there and back without loss.
    const Case cases[] = {
        {3, {30000, 1001}, {48000, 1}, 4805},
        {100, {25, 1}, {48000, 1}, 192000},
        {192000, {48000, 1}, {25, 1}, 100},
        {7, {25, 1}, {25, 1}, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QemMxf::RescaleToEditRate(c.count, c.from, c.to), c.expected) << c.count;
}

TEST(MxfHelpers, PartitionStatusesOperationalPatternsAndTimeStamp)
{
    // Names and bracketed label texts are both accepted. Text that is not recognised, including
    // the empty string, gives 0.
    const std::pair<const char*, int> patterns[] = {
        {"OP1a", 2}, {"[060e2b34.0401.0101.0d010201.01010900]", 2}, {"OPAtom", 1},
        {"Specialized OP", 1}, {"[060e2b34.0401.0102.0d010201.10020000]", 1}, {"OP1b", 3},
        {"OP2a", 0}, {"", 0},
    };
    for (const auto& p : patterns)
        EXPECT_EQ(QemMxf::OperationalPatternCode(p.first), p.second) << p.first;

    // Closed and complete are independent: 2 is open but complete, 3 is closed but not complete,
    // and 4 is final complete.
    EXPECT_FALSE(QemMxf::IsClosed(1));
    EXPECT_FALSE(QemMxf::IsClosed(2));
    EXPECT_TRUE(QemMxf::IsClosed(3));
    EXPECT_TRUE(QemMxf::IsClosed(4));
    EXPECT_TRUE(QemMxf::IsComplete(2));
    EXPECT_FALSE(QemMxf::IsComplete(3));
    EXPECT_TRUE(QemMxf::IsFinalComplete(4));
    EXPECT_FALSE(QemMxf::IsFinalComplete(1));

    const QemMxf::MxfTimeStamp stamp = QemMxf::CurrentTimeStamp();
    // Relies on the machine's clock being set.
    EXPECT_GT(stamp.mSeconds, 1700000000);
    EXPECT_GE(stamp.mQuarterMilliseconds, 0);
    // A bound of 250 matches the 4 ms units of an MXF timestamp: 249 stands for 996 ms, and 250
    // would be a full second.
    EXPECT_LT(stamp.mQuarterMilliseconds, 250);
}
