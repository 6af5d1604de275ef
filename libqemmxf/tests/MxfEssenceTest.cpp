// The essence type and essence source plug points: one edit unit split over
// the sources, handed out once per SetData.
#include "libqemmxf/MxfEssenceType.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mxflib;
using namespace QemMxf;

namespace {

// An essence type of count tracks with plain sources.
class TestEssenceType : public MxfEssenceType {
public:
    explicit TestEssenceType(int count) : mCount(count) {}

    bool CreateEssenceSource(Rational editRate, int, const UInt8* buffer, Int32 filledSize) override
    {
        for (int i = 0; i < mCount; ++i) {
            // The override below returns a null descriptor, so the sources are built without a
            // real one. Descriptors and sources are appended in step and share the same index.
            mDescriptors.push_back(BuildEssenceDescriptor(editRate, buffer, filledSize));
            auto source = std::make_shared<MxfEssenceSource>(mDescriptors.back(), editRate);
            // Identifiers start at 100 to keep them distinct from indexes: index 1 is found by
            // identifier 101, and 7 matches no source.
            source->SetId(100 + i);
            mEssenceSources.push_back(source);
        }
        mTrackCount = mCount;
        return true;
    }
    MDObjectPtr BuildEssenceDescriptor(Rational, const UInt8*, Int32) override { return MDObjectPtr(); }

private:
    int mCount;
};

std::string Pull(MxfEssenceSource* source)
{
    DataChunkPtr data = source ? source->GetEssenceData() : DataChunkPtr();
    return data ? std::string(reinterpret_cast<const char*>(data->Data), data->Size) : std::string("<none>");
}

} // namespace

TEST(MxfEssence, AnEditUnitIsSplitOverTheSourcesByItsOffsets)
{
    const std::string bytes = "aaaabbbbbbcc";
    const UInt8* buffer = reinterpret_cast<const UInt8*>(bytes.data());
    struct Case {
        std::vector<Int32> offsets;
        std::vector<std::string> expected; // per source
    };
    // The 12 bytes are four a, six b and two c. With offsets 0, 4 and 10 the sources get bytes 0
    // to 3 and 4 to 9, and the two c are handed to neither. Offset 20 lies beyond the 12 bytes,
    // and then even the source with the valid offset 0 gets nothing.
    const Case cases[] = {
        {{0, 4, 10}, {"aaaa", "bbbbbb"}}, // three offsets, two sources
        {{4}, {"bbbbbbcc", "<none>"}},   // one offset: from there to the end
        {{}, {"aaaabbbbbbcc", "<none>"}},  // no offsets: the whole buffer
        {{0, 20}, {"<none>", "<none>"}},  // an offset past the data: refused
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps data left pending by one case from showing up in the
        // next.
        TestEssenceType type(2);
        ASSERT_TRUE(type.CreateEssenceSource(Rational(25, 1), 1, buffer, 12));
        EditUnitData unit;
        unit.mpBuffer = buffer;
        unit.mFilledSize = static_cast<Int32>(bytes.size());
        unit.mOffsets = c.offsets;
        type.SetData(unit);
        EXPECT_EQ(Pull(type.GetEssenceSource(0)), c.expected[0]);
        EXPECT_EQ(Pull(type.GetEssenceSource(1)), c.expected[1]);
    }
    // No source was ever created here. The buffer is set, so it is the empty source list that
    // makes SetData log its condition; the later calls answer 0 and -1 instead of reaching for a
    // first source.
    TestEssenceType none(0);
    QemLog::Capture capture;
    EditUnitData unit;
    unit.mpBuffer = buffer;
    none.SetData(unit);
    EXPECT_TRUE(capture.Has("mEssenceSources.size() <= 0 || !rEditUnitData.mpBuffer"));
    EXPECT_EQ(none.GetBytesPerEditUnit(1), 0u);
    EXPECT_TRUE(capture.Has("!mEssenceSources[0]"));
    EXPECT_EQ(none.ProgressCurrentPosition(1), -1);
}

TEST(MxfEssence, DataIsHandedOutOnceAndNotAfterTheEnd)
{
    TestEssenceType type(2);
    const UInt8 bytes[3] = {1, 2, 3};
    ASSERT_TRUE(type.CreateEssenceSource(Rational(48000, 1), 2, bytes, 3));
    MxfEssenceSource* source = type.GetEssenceSource(1);
    ASSERT_TRUE(source);
    EXPECT_EQ(type.GetEssenceSourceById(101), source);
    EXPECT_EQ(type.GetEssenceSourceById(7), nullptr);
    EXPECT_EQ(type.GetEssenceSource(2), nullptr);
    EXPECT_FALSE(type.GetDescriptor(5));

    EXPECT_EQ(Pull(source), "<none>") << "nothing pending";
    ASSERT_TRUE(type.SetDataById(bytes, 3, 101));
    // Asking for the size does not consume the data: the pull after it still gets all three bytes.
    EXPECT_EQ(source->GetEssenceDataSize(), 3u);
    EXPECT_EQ(Pull(source), std::string("\1\2\3", 3));
    EXPECT_EQ(Pull(source), "<none>") << "the second pull";
    EXPECT_FALSE(type.SetDataById(bytes, 3, 7));

    // Data is made pending before the end is flagged, which shows that the flag withholds even
    // data already set. Only source 101 is ended at first; the call without an identifier then
    // ends the other one too.
    ASSERT_TRUE(source->SetData(bytes, 2));
    type.SetEndOfDataById(true, 101);
    EXPECT_TRUE(source->EndOfData());
    EXPECT_FALSE(type.GetEssenceSource(0)->EndOfData());
    EXPECT_EQ(Pull(source), "<none>") << "at the end of the data";
    type.SetEndOfData(true);
    EXPECT_TRUE(type.GetEssenceSource(0)->EndOfData());

    // Advancing the type moves its sources along, and the new position is returned. The source
    // therefore stands at 5, and its own step of 2 takes it to 7.
    EXPECT_EQ(type.ProgressCurrentPosition(5), 5);
    EXPECT_EQ(source->GetCurrentPosition(), 5);
    EXPECT_EQ(source->ProgressCurrentPosition(2), 7);
    EXPECT_EQ(source->GetEditRate(), Rational(48000, 1));
    EXPECT_EQ(source->GetBERSize(), 4);
    EXPECT_EQ(source->GetBytesPerEditUnit(512), 0u);
    EXPECT_TRUE(source->CanIndex());
}

TEST(MxfEssence, CalcNextMultiple)
{
    // Rounds up to a multiple: 513 goes to 1024, while 512 and 0 are multiples already and stay as
    // they are.
    EXPECT_EQ(MxfEssenceSource::CalcNextMultiple(100, 512), 512u);
    EXPECT_EQ(MxfEssenceSource::CalcNextMultiple(512, 512), 512u);
    EXPECT_EQ(MxfEssenceSource::CalcNextMultiple(513, 512), 1024u);
    EXPECT_EQ(MxfEssenceSource::CalcNextMultiple(0, 512), 0u);
    QemLog::Capture capture;
    // A multiple of zero is logged and answered with 0, so it never reaches a division.
    EXPECT_EQ(MxfEssenceSource::CalcNextMultiple(100, 0), 0u);
    EXPECT_TRUE(capture.Has("multiple == 0"));
}
