// The edit-unit cache: pieces of one kind stay in order and meet the other
// kinds of their edit unit whatever the arrival order; 200 records that
// hold data make it full; an edit unit whose piece never comes is never
// complete.
#include "libqemmxf/MxfStreamManagement.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

using namespace QemMxf;

namespace {

EditUnitData Piece(const std::vector<mxflib::UInt8>& bytes, int items = 1)
{
    EditUnitData d;
    d.mpBuffer = bytes.data();
    d.mFilledSize = static_cast<mxflib::Int32>(bytes.size());
    d.mItemCount = items;
    return d;
}

mxflib::UInt8 FirstByte(const InputEditUnit& unit, EditUnitKind kind)
{
    return static_cast<mxflib::UInt8>(unit.GetStream(kind)->mBuffer.data[0]);
}

} // namespace

TEST(MxfWriterCache, PiecesOfOneKindGoToTheOldestRecordWithoutThatKind)
{
    InputStreamManager cache(true, true, false, false);
    bool full = true;
    const std::vector<mxflib::UInt8> v1{1}, v2{2}, v3{3}, a1{11, 0, 0}, a2{12, 0, 0};
    // Video of units 1 and 2 before any audio, then a third video.
    ASSERT_TRUE(cache.CacheData(Piece(v1), EditUnitVideo, full));
    EXPECT_FALSE(full);
    ASSERT_TRUE(cache.CacheData(Piece(v2), EditUnitVideo, full));
    ASSERT_EQ(cache.mFilledEditUnits.size(), 2u);
    EXPECT_FALSE(cache.FrontComplete(1));
    ASSERT_TRUE(cache.CacheData(Piece(a1, 1920), EditUnitAudio, full));
    EXPECT_TRUE(cache.FrontComplete(1));
    EXPECT_FALSE(cache.FrontComplete(2));
    ASSERT_TRUE(cache.CacheData(Piece(v3), EditUnitVideo, full));
    ASSERT_TRUE(cache.CacheData(Piece(a2, 1920), EditUnitAudio, full));
    ASSERT_EQ(cache.mFilledEditUnits.size(), 3u);
    EXPECT_TRUE(cache.FrontComplete(2));
    EXPECT_FALSE(cache.FrontComplete(3));
    EXPECT_EQ(FirstByte(*cache.mFilledEditUnits[0], EditUnitVideo), 1);
    EXPECT_EQ(FirstByte(*cache.mFilledEditUnits[0], EditUnitAudio), 11);
    EXPECT_EQ(cache.mFilledEditUnits[0]->GetStream(EditUnitAudio)->mItemCount, 1920);
    EXPECT_EQ(FirstByte(*cache.mFilledEditUnits[1], EditUnitVideo), 2);
    EXPECT_EQ(FirstByte(*cache.mFilledEditUnits[1], EditUnitAudio), 12);
    EXPECT_EQ(FirstByte(*cache.mFilledEditUnits[2], EditUnitVideo), 3);

    // A written record is reused, memory kept, for the next edit unit.
    std::unique_ptr<InputEditUnit> first = cache.TakeFront();
    const char* memory = first->GetStream(EditUnitVideo)->mBuffer.data;
    cache.Recycle(std::move(first));
    ASSERT_EQ(cache.mEmptyEditUnits.size(), 1u);
    const std::vector<mxflib::UInt8> a3{13, 0, 0}, v4{4};
    ASSERT_TRUE(cache.CacheData(Piece(a3), EditUnitAudio, full)); // joins unit 3
    ASSERT_TRUE(cache.CacheData(Piece(v4), EditUnitVideo, full)); // takes the recycled record
    EXPECT_TRUE(cache.mEmptyEditUnits.empty());
    ASSERT_EQ(cache.mFilledEditUnits.size(), 3u);
    EXPECT_EQ(cache.mFilledEditUnits[2]->GetStream(EditUnitVideo)->mBuffer.data, memory);
    EXPECT_FALSE(cache.mFilledEditUnits[2]->IsComplete());
}

TEST(MxfWriterCache, TwoHundredRecordsMakeItFullWithoutALogLine)
{
    InputStreamManager cache(true, true, false, false);
    const std::vector<mxflib::UInt8> v{7};
    bool full = false;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(cache.CacheData(Piece(v), EditUnitVideo, full));
    QemLog::Capture capture;
    EXPECT_FALSE(cache.CacheData(Piece(v), EditUnitVideo, full));
    EXPECT_TRUE(full);
    EXPECT_TRUE(capture.CoreTexts().empty());
    // Audio still finds its records: the limit counts records, not pieces.
    EXPECT_TRUE(cache.CacheData(Piece(v), EditUnitAudio, full));
    EXPECT_FALSE(full);
    EXPECT_EQ(cache.mFilledEditUnits.size(), 200u);
}

TEST(MxfWriterCache, RefusalsAndExpectations)
{
    InputStreamManager cache(true, false, false, true);
    bool full = true;
    QemLog::Capture capture;
    EditUnitData none;
    EXPECT_FALSE(cache.CacheData(none, EditUnitVideo, full));
    EXPECT_FALSE(full);
    EXPECT_TRUE(capture.Has("!rEditUnitData.mpBuffer"));
    EXPECT_TRUE(capture.Has("mpVideoStream->CacheData() failed"));

    // Without ANC and audio expected, video and timecode complete a unit.
    const std::vector<mxflib::UInt8> v{1}, tc{0x10, 0x20, 0x30, 0x01};
    ASSERT_TRUE(cache.CacheData(Piece(v), EditUnitVideo, full));
    EXPECT_FALSE(cache.FrontComplete(1));
    ASSERT_TRUE(cache.CacheData(Piece(tc), EditUnitTimecode, full));
    EXPECT_TRUE(cache.FrontComplete(1));
}
