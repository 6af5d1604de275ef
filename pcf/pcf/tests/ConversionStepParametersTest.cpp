/*
 * Checks the parameter records that describe single conversion steps: image geometry, data copy,
 * chroma sampling, export, import and colour. Each record is filled as a planner would fill it,
 * asked whether it is valid, and converted into the flat render structure that carries its values
 * to the processing code. Most tests start from one good record and change a single value per
 * table row, so a failure points at one rule, and the captured log text shows which rule refused
 * it. The chroma, export, import and colour tests also cover what a default record looks like, and
 * the last test fills a colour record from the shared data set.
 */
#include "pcf/pcf/ConversionStepParameters.h"

#include "pcf/pcf/pcf_dataset_cec.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::CEC;
namespace ID = DataItemsCEC;

ImageFormat Frame(std::uint64_t x = 1920, std::uint64_t y = 1080)
{
    return ImageFormat(x, y);
}

// Same size and area rules as Frame, but in field mode, so the order value takes part in the line
// offset.
ImageFormat Fields(std::int32_t order, std::uint64_t x = 720, std::uint64_t y = 576)
{
    return ImageFormat(x, y, ImageFormats::ImageFieldType(ImageFormats::ModeFields, order));
}

// Sets only the two formats; the default pixel keeps its initial value. The later tests use this
// as the geometry part of larger records.
ImageFormatConversionParameters Head(const ImageFormat& src, const ImageFormat& dst)
{
    ImageFormatConversionParameters head;
    head.mImageFormatSrc = src;
    head.mImageFormatDst = dst;
    return head;
}

TEST(ConversionStepRecords, ImageFormatPart)
{
    // The first two rows show that a change between fields and frame is no reason to refuse; only
    // an unusable format or a difference in size is. The null text doubles as the expected result,
    // so a row cannot ask for success and a message at once.
    struct Case {
        const char* name;
        ImageFormat src;
        ImageFormat dst;
        const char* text;  // null: valid
    } cases[] = {
        {"same size", Frame(), Frame(), nullptr},
        {"fields to frame", Fields(2, 1920, 1080), Frame(), nullptr},
        {"source unset", ImageFormat(), Frame(), "!mImageFormatSrc.IsValid()"},
        {"destination 65537 wide", Frame(), Frame(65537, 1080), "!mImageFormatDst.IsValid()"},
        {"widths differ", Frame(1920, 1080), Frame(1280, 1080), "mImageFormatSrc.GetXSize() != mImageFormatDst.GetXSize()"},
        {"heights differ", Frame(1920, 1080), Frame(1920, 1088), "mImageFormatSrc.GetYSize() != mImageFormatDst.GetYSize()"},
    };
    for (const Case& c : cases) {
        // One capture per row, so a message from an earlier row cannot satisfy a later one.
        QemLog::Capture capture;
        EXPECT_EQ(Head(c.src, c.dst).IsValid(), c.text == nullptr) << c.name;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        }
    }
}

TEST(ConversionStepRecords, LineOffsetOfFieldOrders)
{
    // Between two field images the offset is the destination order minus the source order: 2 to 3
    // gives 1 and 3 to 2 gives -1. As soon as one side is a frame, the offset is 0 whatever the
    // order values are.
    struct Case {
        ImageFormat src;
        ImageFormat dst;
        int offset;
    } cases[] = {
        {Fields(2), Fields(3), 1},
        {Fields(3), Fields(2), -1},
        {Fields(2), Fields(2), 0},
        {Fields(3), Fields(3), 0},
        {Frame(720, 576), Fields(3), 0},
        {Fields(2), Frame(720, 576), 0},
        // A frame whose second value is out of place still counts as a frame.
        {ImageFormat(720, 576, ImageFormats::ImageFieldType(2, 2)), Fields(3), 0},
    };
    for (const Case& c : cases) {
        const ImageFormatConversionParameters head = Head(c.src, c.dst);
        EXPECT_EQ(head.GetLineOffset(), c.offset)
            << c.src.GetFieldType().mFieldMode << "/" << c.src.GetFieldType().mFieldOrder << " -> "
            << c.dst.GetFieldType().mFieldMode << "/" << c.dst.GetFieldType().mFieldOrder;
        // The render structure must carry the same signed value, since it is what travels on to
        // the step.
        EXPECT_EQ(static_cast<DataTypes::ImageFormatConversionRenderParameters>(head).mLineOffset, c.offset);
    }
}

TEST(ConversionStepRecords, FullWidthAndTheRenderHead)
{
    using DataTypes::Area;
    // Formats that were never set count as full width, so a default record is not held back by its
    // geometry in the bypass test for colour.
    EXPECT_TRUE(ImageFormatConversionParameters().IsFullWidth());
    EXPECT_TRUE(Head(Frame(), Frame()).IsFullWidth());
    // Eight pixels are cut from each end of the line, 8 to 1911 out of 0 to 1919, and four lines
    // from the top and bottom. Either side having such an area is enough to lose full width.
    const ImageFormat part(1920, 1080, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(2, 1), 1.0,
                           Area(8, 1911, 4, 1075));
    EXPECT_FALSE(Head(part, Frame()).IsFullWidth());
    EXPECT_FALSE(Head(Frame(), part).IsFullWidth());
    // Only 100 of 1080 lines are active but each is complete, so this still counts as full width:
    // the vertical range plays no part.
    const ImageFormat rows(1920, 1080, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(), 1.0,
                           Area(0, 1919, 100, 199));
    EXPECT_TRUE(Head(rows, rows).IsFullWidth());

    // Source and destination are given different areas and orientations so that a swap of the two
    // in the conversion would show. The offset stays 0 because the source is a frame, even though
    // the destination has a field order.
    ImageFormatConversionParameters head = Head(part, Fields(2, 1920, 1080));
    head.mDefaultPixel[0] = 16.0f;
    head.mDefaultPixel[3] = 235.0f;
    const DataTypes::ImageFormatConversionRenderParameters r = head;
    EXPECT_EQ(r.mXsize, 1920);
    EXPECT_EQ(r.mYsize, 1080);
    EXPECT_EQ(r.mActiveAreaSrc.xStart, 8);
    EXPECT_EQ(r.mActiveAreaSrc.xEnd, 1911);
    EXPECT_EQ(r.mActiveAreaSrc.yStart, 4);
    EXPECT_EQ(r.mActiveAreaSrc.yEnd, 1075);
    EXPECT_EQ(r.mActiveAreaDst.xEnd, 1919);
    EXPECT_EQ(r.mActiveAreaDst.yEnd, 1079);
    EXPECT_EQ(r.mDefaultPixel[0], 16.0f);
    EXPECT_EQ(r.mDefaultPixel[3], 235.0f);
    EXPECT_EQ(r.mIsBottomUpSrc, 1);
    EXPECT_EQ(r.mIsBottomUpDst, 0);
    EXPECT_EQ(r.mLineOffset, 0);

    // An unset area is carried truncated to 32 bits.
    const DataTypes::ImageFormatConversionRenderParameters unset = ImageFormatConversionParameters();
    // The conversion does not check validity first: an unset record still converts, with size 0
    // and this start value.
    EXPECT_EQ(unset.mActiveAreaSrc.xStart, 65536);
    EXPECT_EQ(unset.mXsize, 0);
}

TEST(ConversionStepRecords, DataCopyPatternLength)
{
    // The limits of the pattern length: 36 bytes fill the array, 37 would run past it, and 6 is
    // not a whole number of 4-byte words. Zero passes the multiple-of-four test, so it needs a
    // check of its own.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {36, nullptr},
        {4, nullptr},
        {37, "mNumBytesInPixelPattern > mDefaultPixelPattern.size()"},
        {0, "mNumBytesInPixelPattern <= 0u"},
        {6, "mNumBytesInPixelPattern % 4u != 0u"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        DataCopyParameters copy;
        copy.mImageFormatConversionParameters = Head(Frame(), Frame());
        copy.mNumBytesInPixelPattern = c.bytes;
        EXPECT_EQ(copy.IsValid(), c.text == nullptr) << c.bytes;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.bytes;
        }
    }
    QemLog::Capture capture;
    DataCopyParameters unsized;
    // The length 8 is acceptable, so only the unset image formats can make this record fail.
    // Passing true leaves them out of the check, for a caller that knows the geometry is not
    // filled in yet.
    unsized.mNumBytesInPixelPattern = 8;
    EXPECT_FALSE(unsized.IsValid());
    EXPECT_TRUE(capture.Has("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()"));
    EXPECT_TRUE(unsized.IsValid(true));

    // Byte 35 is the last of the array, so finding it again shows that the whole pattern is
    // carried over, not just the 8 bytes in use.
    unsized.mDefaultPixelPattern[35] = 0x5A;
    const DataTypes::DataCopyRenderParameters r = unsized;
    EXPECT_EQ(r.mDefaultPixelPattern[35], 0x5A);
    EXPECT_EQ(r.mNumBytesInPixelPattern, 8u);
}

TEST(ConversionStepRecords, ChromaSamplingOffset)
{
    // 0.5 plus twice the sum of the other four, which is 0.25, gives 1. Each value is a multiple
    // of 1/2048, so it fits a float exactly and the comparisons further down can ask for equality.
    const double driver[] = {0.5, 0.31103515625, -0.083984375, 0.033203125, -0.01025390625};
    // Both ends of the range 0 to 32768 are allowed. NaN compares false with any number, so a
    // plain test for less than zero would let it through; the check has to be written so that NaN
    // lands in the same refusal as -0.5.
    struct Case {
        double offset;
        const char* text;
    } cases[] = {
        {0.0, nullptr},
        {512.0, nullptr},
        {32768.0, nullptr},
        {32768.5, "mOffset > 32768.0"},
        {-0.5, "mOffset < 0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "mOffset < 0.0"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        ChromaSamplingConversionParameters chroma;
        chroma.mImageFormatConversionParameters = Head(Frame(), Frame());
        chroma.mFiltertaps = ChromaSamplingConversionFilterTaps(5, driver);
        chroma.mOffset = c.offset;
        EXPECT_EQ(chroma.IsValid(), c.text == nullptr) << c.offset;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.offset;
        }
    }

    QemLog::Capture capture;
    ChromaSamplingConversionParameters chroma;
    // The image formats are left out of the check here, so the refusal comes from the filter taps,
    // which a default record does not have.
    EXPECT_FALSE(chroma.IsValid(true));
    EXPECT_TRUE(capture.Has("!mFiltertaps.IsValid()"));

    chroma.mFiltertaps = ChromaSamplingConversionFilterTaps(5, driver);
    chroma.mOffset = 512.25;
    const DataTypes::ChromaSamplingConversionRenderParameters r = chroma;
    EXPECT_EQ(r.mFilterMode, 1);
    EXPECT_EQ(r.mNumTaps, 5);
    // Tap 5 lies just past the five that were set and must read as 0, so unused places add nothing
    // to a filter sum.
    EXPECT_EQ(r.mTaps[1], 0.31103515625f);
    EXPECT_EQ(r.mTaps[4], -0.01025390625f);
    EXPECT_EQ(r.mTaps[5], 0.0f);
    EXPECT_EQ(r.mOffset, 512.25f);
}

TEST(ConversionStepRecords, ExportBytePattern)
{
    QemLog::Capture capture;
    // A count above the limit is not clamped to 4: the object ends up with no bytes at all, and
    // the log is the only sign of it at construction.
    BytePatternParametersExport tooMany(5);
    EXPECT_EQ(tooMany.mNumBytesInBytePattern, 0);
    EXPECT_TRUE(capture.Has("numBytesInBytePattern > DataFormatConversionExportLimitMaxBytesInBytePattern"));

    // A 10-bit pattern of 4 bytes; byte 0 takes pieces of all three components.
    BytePatternParametersExport pattern(4);
    // No component has been registered for byte 0 yet, so even slot 0 is refused and the all-ones
    // mask comes back.
    EXPECT_EQ(pattern.GetMask(0, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(capture.Has("componentInByte >= mData.mNumComponentsInByte[currentByte]"));
    capture.Clear();
    // Slots open one at a time: a shift, mask or index can be set only after its component has
    // been counted. Three is the limit, so the fourth increment fails and leaves the count at 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pattern.IncrementNumComponentsInByte(0));
    EXPECT_FALSE(pattern.IncrementNumComponentsInByte(0));
    EXPECT_TRUE(capture.Has(
        "mData.mNumComponentsInByte[currentByte] + 1 > DataFormatConversionExportLimitMaxComponentsInByte"));
    for (std::uint8_t b = 1; b < 4; ++b)
        EXPECT_TRUE(pattern.SetNumComponentsInByte(b, 1));
    // A refused count keeps the old value, so byte 1 still has one component rather than four or
    // three.
    EXPECT_FALSE(pattern.SetNumComponentsInByte(1, 4));
    EXPECT_EQ(pattern.GetNumComponentsInByte(1), 1);
    // Arguments are the byte, then the component within it, then the value. Slot (0, 2) is the
    // last one opened above, and 24 is the largest shift that validation accepts.
    EXPECT_TRUE(pattern.SetShiftValue(0, 2, 24));
    EXPECT_TRUE(pattern.SetMask(0, 2, 0x3FF));
    EXPECT_TRUE(pattern.SetIsShiftLeft(0, 2, false));
    EXPECT_TRUE(pattern.SetSortedComponentIndex(0, 2, 2));
    EXPECT_EQ(pattern.GetShiftValue(0, 2), 24);
    EXPECT_EQ(pattern.GetMask(0, 2), 0x3FFu);
    EXPECT_FALSE(pattern.GetIsShiftLeft(0, 2));
    EXPECT_EQ(pattern.GetSortedComponentIndex(0, 2), 2);

    // Refused accessors change nothing and answer neutrally.
    capture.Clear();
    // Two different limits are tried: byte 4 is outside the 4-byte pattern, while (1, 1) names an
    // existing byte that has only one component. The neutral answers are shift 0, an all-ones
    // mask, shift left, index 0 and count 0.
    EXPECT_FALSE(pattern.SetShiftValue(4, 0, 1));
    EXPECT_TRUE(capture.Has("currentByte >= mNumBytesInBytePattern"));
    EXPECT_FALSE(pattern.SetShiftValue(1, 1, 1));
    EXPECT_EQ(pattern.GetShiftValue(1, 1), 0);
    EXPECT_EQ(pattern.GetMask(1, 1), 0xFFFFFFFFu);
    EXPECT_TRUE(pattern.GetIsShiftLeft(1, 1));
    EXPECT_EQ(pattern.GetSortedComponentIndex(4, 0), 0);
    EXPECT_EQ(pattern.GetNumComponentsInByte(4), 0);

    // Three pieces in one byte are for the board's own packing only.
    capture.Clear();
    // The argument chooses the limit for components per byte. Byte 0 holds three, which passes
    // with false and is too many with true; the pattern itself is the same in both calls.
    EXPECT_TRUE(pattern.IsValid(false));
    EXPECT_FALSE(pattern.IsValid(true));
    EXPECT_TRUE(capture.HasPart("DataFormatConversionExportLimitMaxComponentsInByteNormal"));

    // The setters accept these values and only IsValid judges them, so a bad shift or index is
    // found late. Shifts may go up to 24 and indexes up to 2; each limit is tried on both sides.
    struct Case {
        const char* name;
        std::uint8_t shift;
        std::uint8_t index;
        bool valid;
    } cases[] = {
        {"shift 24", 24, 2, true},
        {"shift 25", 25, 2, false},
        {"component 2", 0, 2, true},
        {"component 3", 0, 3, false},
    };
    for (const Case& c : cases) {
        // Each row edits its own copy, so the shared pattern stays valid for the swap checks that
        // follow.
        BytePatternParametersExport p = pattern;
        ASSERT_TRUE(p.SetShiftValue(3, 0, c.shift));
        ASSERT_TRUE(p.SetSortedComponentIndex(3, 0, c.index));
        QemLog::Capture entryCapture;
        EXPECT_EQ(p.IsValid(false), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_TRUE(entryCapture.Has("!(result = GetShiftValue(b, c) <= 24u && GetSortedComponentIndex(b, c) < "
                                         "DataFormatConversionImportLimitMaxComponentsInBytePattern)"))
                << c.name;
        }
    }

    // Reversing the component order of the pattern.
    ASSERT_TRUE(pattern.SetSortedComponentIndex(0, 0, 0));
    // Slot (0, 2) already holds 2 from above, so byte 0 now has the indexes 0, 1, 2. The swap maps
    // an index i to 3 - 1 - i, giving 2, 1, 0. Byte 3 was never given an index, so its initial 0
    // becomes 2.
    ASSERT_TRUE(pattern.SetSortedComponentIndex(0, 1, 1));
    ASSERT_TRUE(pattern.SwapSortedComponentIndexes(3));
    EXPECT_EQ(pattern.GetSortedComponentIndex(0, 0), 2);
    EXPECT_EQ(pattern.GetSortedComponentIndex(0, 1), 1);
    EXPECT_EQ(pattern.GetSortedComponentIndex(0, 2), 0);
    EXPECT_EQ(pattern.GetSortedComponentIndex(3, 0), 2);

    capture.Clear();
    // Byte 0 has a component and byte 1 has none. The swap works byte by byte and stops at the
    // empty one, without undoing what it did before. Unlike a refused setter, a false result here
    // can leave the pattern partly changed, so the caller must not go on using it.
    BytePatternParametersExport gap(2);
    ASSERT_TRUE(gap.IncrementNumComponentsInByte(0));
    EXPECT_FALSE(gap.SwapSortedComponentIndexes(3));
    EXPECT_TRUE(capture.Has("!(result = num_components_in_byte >= 1u)"));
    EXPECT_EQ(gap.GetSortedComponentIndex(0, 0), 2) << "the byte before the gap is swapped";
    EXPECT_FALSE(BytePatternParametersExport(0).SwapSortedComponentIndexes(3));
    EXPECT_TRUE(capture.Has("mNumBytesInBytePattern <= 0u"));
}

TEST(ConversionStepRecords, ImportBytePattern)
{
    QemLog::Capture capture;
    // The roles are reversed compared with export: this pattern is sized by components, at most
    // three, and each component then counts the bytes it is built from. Too large a size again
    // gives an empty pattern.
    EXPECT_EQ(BytePatternParametersImport(4).mNumComponentsInBytePattern, 0);
    EXPECT_TRUE(capture.Has("numComponentsInBytePattern > DataFormatConversionImportLimitMaxComponentsInBytePattern"));

    // Every component gets one byte and component 2 three more, reaching four. The unequal counts
    // let the checks below tell the limit of one component from that of another.
    BytePatternParametersImport pattern(3);
    for (std::uint8_t k = 0; k < 3; ++k)
        ASSERT_TRUE(pattern.IncrementNumBytesInComponent(k));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pattern.IncrementNumBytesInComponent(2));
    capture.Clear();
    EXPECT_FALSE(pattern.IncrementNumBytesInComponent(2));
    EXPECT_TRUE(capture.HasPart("DataFormatConversionImportLimitMaxBytesInComponent"));
    EXPECT_FALSE(pattern.IncrementNumBytesInComponent(3));
    EXPECT_TRUE(capture.Has("currentComponent >= mNumComponentsInBytePattern"));
    // Slot (2, 3) is the last one there is. The masks cover single bytes here, so an untouched
    // slot holds 0xFF, and the neighbour is read back to show that the write stayed in its own
    // slot.
    EXPECT_TRUE(pattern.SetMask(2, 3, 0x03));
    EXPECT_TRUE(pattern.SetIsShiftLeft(2, 3, false));
    EXPECT_EQ(pattern.mData.mMask[2][3], 0x03);
    EXPECT_EQ(pattern.mData.mMask[2][2], 0xFF);
    capture.Clear();
    // Component 0 has one byte, so its slot 1 is closed although component 2 has a slot of that
    // number open.
    EXPECT_FALSE(pattern.SetByteIndex(0, 1, 1));
    EXPECT_TRUE(capture.Has("byteInComponent >= mData.mNumBytesInComponent[currentComponent]"));
    EXPECT_EQ(pattern.GetByteIndex(0, 1), 0);
    EXPECT_TRUE(pattern.IsValid());

    // As in the export test, the setters store the value and IsValid judges it. The index now
    // names a byte of the pattern, so it may go up to 3, one more than a component index.
    struct Case {
        const char* name;
        std::uint8_t shift;
        std::uint8_t byteIndex;
        bool valid;
    } cases[] = {
        {"shift 24", 24, 3, true},
        {"shift 25", 25, 0, false},
        {"byte 3", 0, 3, true},
        {"byte 4", 0, 4, false},
    };
    for (const Case& c : cases) {
        // The edits go to the last slot of the last component, so a validity loop that stopped
        // early would miss them.
        BytePatternParametersImport p = pattern;
        ASSERT_TRUE(p.SetShiftValue(2, 3, c.shift));
        ASSERT_TRUE(p.SetByteIndex(2, 3, c.byteIndex));
        EXPECT_EQ(p.GetShiftValue(2, 3), c.shift);
        QemLog::Capture entryCapture;
        EXPECT_EQ(p.IsValid(), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_TRUE(entryCapture.Has("!(result = GetShiftValue(c, b) <= 24u && GetByteIndex(c, b) < "
                                         "DataFormatConversionExportLimitMaxBytesInBytePattern)"))
                << c.name;
        }
    }
    capture.Clear();
    // Having no components is an error, not an empty success.
    EXPECT_FALSE(BytePatternParametersImport().IsValid());
    EXPECT_TRUE(capture.HasPart("mNumComponentsInBytePattern > 0"));
}

TEST(ConversionStepRecords, ComponentIndexesOfEveryOrder)
{
    // For the orders with a table, the import column is the inverse of the export column. In order
    // 7 export entry 0 is 3, so import entry 3 is 0; in order 11 export entry 3 is 4, so import
    // entry 4 is 3. Unused entries are -1. Many orders are their own inverse and look the same in
    // both columns.
    struct Case {
        std::int32_t order;
        std::int32_t exportIndexes[8];
        std::int32_t importIndexes[8];
        const char* text;  // logged when the order has no table
    } cases[] = {
        {0, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, "Unknown Component Order."},
        {1, {0, -1, -1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1, -1, -1}, nullptr},
        {2, {0, 1, 2, -1, -1, -1, -1, -1}, {0, 1, 2, -1, -1, -1, -1, -1}, nullptr},
        {3, {2, 1, 0, -1, -1, -1, -1, -1}, {2, 1, 0, -1, -1, -1, -1, -1}, nullptr},
        {4, {0, 1, 2, 3, -1, -1, -1, -1}, {0, 1, 2, 3, -1, -1, -1, -1}, nullptr},
        {5, {2, 1, 0, 3, -1, -1, -1, -1}, {2, 1, 0, 3, -1, -1, -1, -1}, nullptr},
        {6, {3, 2, 1, 0, -1, -1, -1, -1}, {3, 2, 1, 0, -1, -1, -1, -1}, nullptr},
        {7, {3, 0, 1, 2, -1, -1, -1, -1}, {1, 2, 3, 0, -1, -1, -1, -1}, nullptr},
        {8, {1, 0, 2, -1, -1, -1, -1, -1}, {1, 0, 2, -1, -1, -1, -1, -1}, nullptr},
        {9, {1, 0, 2, 3, -1, -1, -1, -1}, {1, 0, 2, 3, -1, -1, -1, -1}, nullptr},
        {10, {0, 1, 2, 3, -1, -1, -1, -1}, {0, 1, 2, 3, -1, -1, -1, -1}, nullptr},
        {11, {1, 0, 2, 4, -1, -1, -1, -1}, {1, 0, 2, -1, 3, -1, -1, -1}, nullptr},
        {12, {0, 1, 4, 2, -1, -1, -1, -1}, {0, 1, 3, -1, 2, -1, -1, -1}, nullptr},
        {13, {1, 0, 3, 2, 4, 7, -1, -1}, {1, 0, 3, 2, 4, -1, -1, 5}, nullptr},
        {14, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, "Unsupported Component Order."},
        {15, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, "Unsupported Component Order."},
        {16, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, "Unsupported Component Order."},
        {17, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, "Unsupported Component Order."},
        {18, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, "Unknown Component Order."},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        ComponentIndexingExport exporting;
        ComponentIndexingImport importing;
        // Start from another table: SetIndexes clears what was there.
        exporting.SetIndexes(13);
        // Order 13 fills six entries, the most of all, reaching index 7 on the import side. A
        // table that was not cleared would therefore leave visible remains, also when the new
        // order is refused and all entries must be -1.
        importing.SetIndexes(13);
        EXPECT_EQ(exporting.SetIndexes(c.order), c.text == nullptr) << c.order;
        EXPECT_EQ(importing.SetIndexes(c.order), c.text == nullptr) << c.order;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(exporting.mIndexes[k], c.exportIndexes[k]) << c.order << " export " << k;
            EXPECT_EQ(importing.mIndexes[k], c.importIndexes[k]) << c.order << " import " << k;
        }
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.order;
        }
        // A refused order leaves a table that is itself invalid, so an ignored false result is
        // still caught by a later validity check.
        EXPECT_EQ(exporting.IsValid(), c.text == nullptr) << c.order;
    }

    // Order 7's export column is no import table.
    ComponentIndexingImport wrong;
    // The entries are written directly, going round SetIndexes, which is why IsValid has to
    // compare them with the known tables. That catches a mix-up of the two directions only for
    // orders whose columns differ; order 4 reads the same both ways.
    const std::int32_t order7Export[8] = {3, 0, 1, 2, -1, -1, -1, -1};
    std::copy(order7Export, order7Export + 8, wrong.mIndexes);
    EXPECT_FALSE(wrong.IsValid());
    ComponentIndexingExport right;
    std::copy(order7Export, order7Export + 8, right.mIndexes);
    EXPECT_TRUE(right.IsValid());
}

// A filled 8-bit RGBA export of one 1920-pixel line.
DataFormatConversionParametersExport Export8BitRGBA()
{
    // An 8-bit component is exactly one byte, so the byte pattern is one byte with one component.
    // The component has to be counted explicitly, because a new pattern starts with none and would
    // be invalid.
    DataFormatConversionParametersExport e;
    e.mImageFormatConversionParameters = Head(Frame(), Frame());
    e.mBytePatternParameters = BytePatternParametersExport(1);
    e.mBytePatternParameters.IncrementNumComponentsInByte(0);
    e.mComponentIndexing.SetIndexes(DataFormats::OrderRGBA);
    DataTypes::DataFormatConversionGeneralParametersExport& g = e.mGeneralParameters;
    g.mDataFormatType = DataFormatCastTypeINT;
    // The sizes have to agree: 4 bytes per unroll pattern times 1920 patterns is the 7680 bytes of
    // the line, and 1920 pixels times 4 components is 7680 as well. The integer maximum 255 is the
    // smallest that passes for an integer type.
    g.mIntegerMax = 255.0f;
    g.mNumComponentsInLineWrk = 1920 * 4;
    g.mNumBytesInLineDst = 1920 * 4;
    g.mNumComponentsInCellWrk = 4;
    g.mNumComponentsInCellDst = 4;
    g.mNumBytesInBytePattern = 1;
    g.mNumComponentsInBytePattern = 1;
    g.mNumBytesInUnrollPattern = 4;
    g.mNumUnrollPatternsInLine = 1920;
    return e;
}

DataFormatConversionParametersImport Import8BitRGBA()
{
    // The mirror of the export record. The unroll pattern is counted in components here, 4 times
    // 1920 for the 7680 working components of a line, and there is no integer maximum to fill in.
    DataFormatConversionParametersImport i;
    i.mImageFormatConversionParameters = Head(Frame(), Frame());
    i.mBytePatternParameters = BytePatternParametersImport(1);
    i.mBytePatternParameters.IncrementNumBytesInComponent(0);
    i.mComponentIndexing.SetIndexes(DataFormats::OrderRGBA);
    DataTypes::DataFormatConversionGeneralParametersImport& g = i.mGeneralParameters;
    g.mDataFormatType = DataFormatCastTypeINT;
    g.mNumBytesInLineSrc = 1920 * 4;
    g.mNumComponentsInLineWrk = 1920 * 4;
    g.mNumComponentsInCellSrc = 4;
    g.mNumComponentsInCellWrk = 4;
    g.mNumBytesInBytePattern = 1;
    g.mNumComponentsInBytePattern = 1;
    g.mNumComponentsInUnrollPattern = 4;
    g.mNumUnrollPatternsInLine = 1920;
    return i;
}

TEST(ConversionStepRecords, DataFormatExportChecks)
{
    using G = DataTypes::DataFormatConversionGeneralParametersExport;
    using Edit = std::function<void(DataFormatConversionParametersExport&, G&)>;
    // Each edit makes one change to a filled record. The working line of 7680 components may hold
    // 7680 * 4 = 30720 bytes, so 1920 * 16 passes and one byte more does not; 7682 components
    // leave a remainder of 2 when divided by 4. Counts are tried at zero and just above their
    // limit, and the word size matters only while the swap is switched on.
    struct Case {
        const char* name;
        Edit edit;
        const char* text;
    } cases[] = {
        {"filled", [](auto&, G&) {}, nullptr},
        {"image formats", [](auto& e, G&) { e.mImageFormatConversionParameters = ImageFormatConversionParameters(); },
         "!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()"},
        {"byte pattern", [](auto& e, G&) { e.mBytePatternParameters = BytePatternParametersExport(); },
         "!mBytePatternParameters.IsValid()"},
        {"indexes", [](auto& e, G&) { e.mComponentIndexing.mIndexes[0] = 5; }, "!mComponentIndexing.IsValid()"},
        {"cast type", [](auto&, G& g) { g.mDataFormatType = DataFormatCastTypeUnknown; },
         "mGeneralParameters.mDataFormatType == CEC::DataFormatCastTypeUnknown"},
        {"integer max", [](auto&, G& g) { g.mIntegerMax = 254.0f; },
         "mGeneralParameters.mDataFormatType == CEC::DataFormatCastTypeINT && mGeneralParameters.mIntegerMax < 255.f"},
        {"float ignores integer max",
         [](auto&, G& g) {
             // With a float type the integer maximum is not looked at, so even 0 is accepted; the
             // row before shows 254 being refused for integers.
             g.mDataFormatType = DataFormatCastTypeFLOAT;
             g.mIntegerMax = 0.0f;
         },
         nullptr},
        {"no working components", [](auto&, G& g) { g.mNumComponentsInLineWrk = 0; },
         "mGeneralParameters.mNumComponentsInLineWrk <= 0u"},
        {"working components", [](auto&, G& g) { g.mNumComponentsInLineWrk = 7682; },
         "mGeneralParameters.mNumComponentsInLineWrk % 4u != 0"},
        {"no bytes", [](auto&, G& g) { g.mNumBytesInLineDst = 0; }, "mGeneralParameters.mNumBytesInLineDst <= 0u"},
        {"bytes", [](auto&, G& g) { g.mNumBytesInLineDst = 1920 * 16 + 1; },
         "mGeneralParameters.mNumBytesInLineDst > mGeneralParameters.mNumComponentsInLineWrk * sizeof(float)"},
        {"bytes at the limit", [](auto&, G& g) { g.mNumBytesInLineDst = 1920 * 16; }, nullptr},
        {"working cell 0", [](auto&, G& g) { g.mNumComponentsInCellWrk = 0; },
         "mGeneralParameters.mNumComponentsInCellWrk <= 0u"},
        {"working cell 9", [](auto&, G& g) { g.mNumComponentsInCellWrk = 9; },
         "mGeneralParameters.mNumComponentsInCellWrk > 8u"},
        {"stored cell 0", [](auto&, G& g) { g.mNumComponentsInCellDst = 0; },
         "mGeneralParameters.mNumComponentsInCellDst <= 0u"},
        {"stored cell 7", [](auto&, G& g) { g.mNumComponentsInCellDst = 7; },
         "mGeneralParameters.mNumComponentsInCellDst > 6u"},
        {"pattern bytes 0", [](auto&, G& g) { g.mNumBytesInBytePattern = 0; },
         "mGeneralParameters.mNumBytesInBytePattern <= 0u"},
        {"pattern bytes 5", [](auto&, G& g) { g.mNumBytesInBytePattern = 5; },
         "mGeneralParameters.mNumBytesInBytePattern > 4u"},
        {"pattern components 0", [](auto&, G& g) { g.mNumComponentsInBytePattern = 0; },
         "mGeneralParameters.mNumComponentsInBytePattern <= 0u"},
        {"pattern components 4", [](auto&, G& g) { g.mNumComponentsInBytePattern = 4; },
         "mGeneralParameters.mNumComponentsInBytePattern > 3u"},
        {"word swap of 3", [](auto&, G& g) {
             g.mIsWordByteSwap = true;
             g.mWordSize = 3;
         },
         "mGeneralParameters.mIsWordByteSwap && !(mGeneralParameters.mWordSize == 2u || mGeneralParameters.mWordSize "
         "== 4u)"},
        {"word swap of 2", [](auto&, G& g) {
             g.mIsWordByteSwap = true;
             g.mWordSize = 2;
         },
         nullptr},
        {"unroll bytes", [](auto&, G& g) { g.mNumBytesInUnrollPattern = 0; },
         "mGeneralParameters.mNumBytesInUnrollPattern <= 0u"},
        {"unroll patterns", [](auto&, G& g) { g.mNumUnrollPatternsInLine = 0; },
         "mGeneralParameters.mNumUnrollPatternsInLine <= 0u"},
    };
    for (const Case& c : cases) {
        DataFormatConversionParametersExport e = Export8BitRGBA();
        c.edit(e, e.mGeneralParameters);
        // Opened after the edit, so anything logged while the record is built does not count. That
        // matters for the accepted rows, where the log must stay empty.
        QemLog::Capture capture;
        EXPECT_EQ(e.IsValid(), c.text == nullptr) << c.name;
        if (c.text)
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        else
            EXPECT_TRUE(capture.Entries().empty()) << c.name;
    }
    QemLog::Capture capture;
    // Even with the image formats excluded a default record fails, because its byte pattern has no
    // bytes. The indexes start at -1 rather than 0, so an unset table cannot pass for a real one.
    const DataFormatConversionParametersExport unset;
    EXPECT_FALSE(unset.IsValid(true));
    EXPECT_TRUE(capture.Has("!mBytePatternParameters.IsValid()"));
    EXPECT_FALSE(unset.mIsBypassable);
    EXPECT_EQ(unset.mComponentIndexing.mIndexes[0], -1);

    // Index 5 is the last place of a stored cell of six components, the largest allowed. The mask
    // can be set because the filled record already counts one component in byte 0.
    DataFormatConversionParametersExport e = Export8BitRGBA();
    e.mGeneralParameters.mDefaultCell[5] = 235.0f;
    ASSERT_TRUE(e.mBytePatternParameters.SetMask(0, 0, 0xFF));
    const DataTypes::DataFormatConversionRenderParametersExport r = e;
    EXPECT_EQ(r.mImageFormatConversionParameters.mXsize, 1920);
    EXPECT_EQ(r.mBytePatternData.mNumComponentsInByte[0], 1);
    EXPECT_EQ(r.mBytePatternData.mMask[0][0], 0xFFu);
    // The index table is copied into a plain array. Entry 3 is the last of the four RGBA
    // components and entry 4 keeps the -1 that marks it unused.
    EXPECT_EQ(r.mComponentIndexes[3], 3);
    EXPECT_EQ(r.mComponentIndexes[4], -1);
    EXPECT_EQ(r.mGeneralParameters.mIntegerMax, 255.0f);
    EXPECT_EQ(r.mGeneralParameters.mNumUnrollPatternsInLine, 1920u);
    EXPECT_EQ(r.mGeneralParameters.mDefaultCell[5], 235.0f);
}

TEST(ConversionStepRecords, DataFormatImportChecks)
{
    using G = DataTypes::DataFormatConversionGeneralParametersImport;
    using Edit = std::function<void(DataFormatConversionParametersImport&, G&)>;
    // Follows the export table for the source side. The index row changes only the last entry, so
    // the whole array must be compared, not just the used part. The swap row switches swapping on
    // and leaves the word size alone, which shows that the size has no usable default.
    struct Case {
        const char* name;
        Edit edit;
        const char* text;
    } cases[] = {
        {"filled", [](auto&, G&) {}, nullptr},
        {"byte pattern", [](auto& i, G&) { i.mBytePatternParameters = BytePatternParametersImport(); },
         "!mBytePatternParameters.IsValid()"},
        {"indexes", [](auto& i, G&) { i.mComponentIndexing.mIndexes[7] = 0; }, "!mComponentIndexing.IsValid()"},
        {"cast type", [](auto&, G& g) { g.mDataFormatType = DataFormatCastTypeUnknown; },
         "mGeneralParameters.mDataFormatType == CEC::DataFormatCastTypeUnknown"},
        {"no bytes", [](auto&, G& g) { g.mNumBytesInLineSrc = 0; }, "mGeneralParameters.mNumBytesInLineSrc <= 0u"},
        {"bytes", [](auto&, G& g) { g.mNumBytesInLineSrc = 1920 * 16 + 1; },
         "mGeneralParameters.mNumBytesInLineSrc > mGeneralParameters.mNumComponentsInLineWrk * sizeof(float)"},
        {"working components", [](auto&, G& g) { g.mNumComponentsInLineWrk = 7682; },
         "mGeneralParameters.mNumComponentsInLineWrk % 4u != 0"},
        {"stored cell 7", [](auto&, G& g) { g.mNumComponentsInCellSrc = 7; },
         "mGeneralParameters.mNumComponentsInCellSrc > 6u"},
        {"working cell 0", [](auto&, G& g) { g.mNumComponentsInCellWrk = 0; },
         "mGeneralParameters.mNumComponentsInCellWrk <= 0u"},
        {"pattern bytes 0", [](auto&, G& g) { g.mNumBytesInBytePattern = 0; }, "vmNumBytesInBytePattern <= 0u"},
        {"pattern components 4", [](auto&, G& g) { g.mNumComponentsInBytePattern = 4; },
         "mGeneralParameters.mNumComponentsInBytePattern > 3u"},
        {"word swap of 0", [](auto&, G& g) { g.mIsWordByteSwap = true; },
         "mGeneralParameters.mIsWordByteSwap && !(mGeneralParameters.mWordSize == 2u || mGeneralParameters.mWordSize "
         "== 4u)"},
        {"unroll components", [](auto&, G& g) { g.mNumComponentsInUnrollPattern = 0; },
         "mGeneralParameters.mNumComponentsInUnrollPattern <= 0u"},
        {"unroll patterns", [](auto&, G& g) { g.mNumUnrollPatternsInLine = 0; },
         "mGeneralParameters.mNumUnrollPatternsInLine <= 0u"},
    };
    for (const Case& c : cases) {
        // The record is built anew for each row, so an edit never reaches the next one.
        DataFormatConversionParametersImport i = Import8BitRGBA();
        c.edit(i, i.mGeneralParameters);
        QemLog::Capture capture;
        EXPECT_EQ(i.IsValid(), c.text == nullptr) << c.name;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        }
    }
    // The component count travels beside the byte pattern data as a field of its own. The mask was
    // never set, so 0xFF shows that the initial value is carried over as well.
    const DataTypes::DataFormatConversionRenderParametersImport r = Import8BitRGBA();
    EXPECT_EQ(r.mNumComponentsInBytePattern, 1);
    EXPECT_EQ(r.mBytePatternData.mNumBytesInComponent[0], 1);
    EXPECT_EQ(r.mBytePatternData.mMask[0][0], 0xFF);
    EXPECT_EQ(r.mComponentIndexes[2], 2);
    EXPECT_EQ(r.mGeneralParameters.mNumBytesInLineSrc, 7680u);
}

// Two matrices that do not commute: a range-like scale with offsets and a
// representation-like mix.
const Color::Matrix kScale(2, 0, 0, 0, 4, 0, 0, 0, 8, -1, -2, -3, 0.5, 0.25);
// The arguments are the nine matrix entries by row, then three offsets, then the scale and offset
// for alpha. Each group differs from that of the other matrix, so a wrong order shows in the mix,
// the offsets and alpha alike.
const Color::Matrix kMix(1, 0.5, 0, 0, 1, 0.25, 0.125, 0, 1, 0, 0.1, 0, 2, 0);

TEST(ConversionStepRecords, ColourRecordComposesItsMatricesInOrder)
{
    // Guards the test itself: if the two products were equal, composing in the wrong order would
    // go unnoticed.
    ASSERT_NE(kMix * kScale, kScale * kMix);
    ColorFormatConversionParameters colour;
    colour.mMatrixEncodingRangeDecode = kScale;
    colour.mMatrixColorRepresentationDecode = kMix;
    colour.mMatrixColorRepresentationEncode = kMix;
    colour.mMatrixEncodingRangeEncode = kScale;
    colour.mMatrixColorSpace = kMix;
    // This is the Rec. 709 decoding curve: values below 0.081 are divided by 4.5, the rest follow
    // a power of 1 / 0.45 after the offset 0.099. The encoding side is left linear so that one
    // stage can be seen to be bypassed while the others are not.
    colour.mTransferFunctionsDecode = TransferFunctionParametersContainer(
        TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.081));
    EXPECT_TRUE(colour.IsValid(true));
    EXPECT_FALSE(colour.IsBypassable());

    const DataTypes::ColorFormatConversionRenderParameters r = colour;
    // Decode: range first, then representation; encode: representation, then range.
    const DataTypes::MatrixFloat decode = (kMix * kScale).ConvertToMatrixFloat();
    // In a product the right-hand matrix is applied first, so the representation mix stands on the
    // right for encoding and on the left for decoding.
    const DataTypes::MatrixFloat encode = (kScale * kMix).ConvertToMatrixFloat();
    // Comparing bytes demands the same bits, not close values. Multiplying matrices already
    // converted to float could round differently, so the record has to multiply first and convert
    // once at the end.
    EXPECT_EQ(std::memcmp(&r.mMatrixDecode, &decode, sizeof decode), 0);
    EXPECT_EQ(std::memcmp(&r.mMatrixEncode, &encode, sizeof encode), 0);
    // The entry is 0.5 from the mix times 4 from the scale, which is 2. In the encoding order it
    // is 2 from the scale times 0.5, which is 1.
    EXPECT_EQ(r.mMatrixDecode.m01, 2.0f);
    EXPECT_EQ(r.mMatrixEncode.m01, 1.0f);
    // The mix acts on the offsets -1, -2 and -3 of the scale: 1 * -2 + 0.25 * -3 + 0.1 = -2.65.
    // The value has no exact float form, hence the looser comparison.
    EXPECT_FLOAT_EQ(r.mMatrixDecode.off1, -2.65f);
    // Alpha follows the same order: decoding gives a scale of 2 * 0.5 = 1 and an offset of 2 *
    // 0.25 = 0.5, while encoding ends with the range offset 0.25.
    EXPECT_EQ(r.mMatrixDecode.alpha_scale, 1.0f);
    EXPECT_EQ(r.mMatrixDecode.alpha_offset, 0.5f);
    EXPECT_EQ(r.mMatrixEncode.alpha_offset, 0.25f);
    EXPECT_EQ(r.mMatrixColorSpace.m01, 0.5f);
    EXPECT_EQ(r.mIsBypassMatrixDecode, 0);
    EXPECT_EQ(r.mIsBypassTransferFunctionsDecode, 0);
    EXPECT_EQ(r.mIsBypassMatrixColorSpace, 0);
    EXPECT_EQ(r.mIsBypassTransferFunctionsEncode, 1);
    EXPECT_EQ(r.mIsBypassMatrixEncode, 0);
    EXPECT_EQ(r.mTransferFunctionsDecode.mIsLinear[0], 0);
    // One parameter set was passed to the container, and the third channel has it too, so the
    // container spreads it beyond the first.
    EXPECT_EQ(r.mTransferFunctionsDecode.mParameters[2].mGamma, static_cast<float>(1.0 / 0.45));
    EXPECT_EQ(r.mTransferFunctionsEncode.mIsLinear[3], 1);
    EXPECT_TRUE(r.IsValid());

    // A matrix and its inverse on one side cancel into a bypassed stage.
    ColorFormatConversionParameters cancel;
    // The bypass is decided on the product, not on the two factors, neither of which is an
    // identity. The scales are powers of two, so this inverse is exact and the test says nothing
    // about rounding.
    ASSERT_TRUE(Color::Matrix::Invert(kScale, cancel.mMatrixColorRepresentationDecode));
    cancel.mMatrixEncodingRangeDecode = kScale;
    EXPECT_EQ(static_cast<DataTypes::ColorFormatConversionRenderParameters>(cancel).mIsBypassMatrixDecode, 1);
}

TEST(ConversionStepRecords, ColourRecordValidityAndBypass)
{
    ColorFormatConversionParameters colour;
    // The default stages change nothing, so the record can be skipped as a whole. It is valid only
    // with the image formats left out, since they are not set.
    EXPECT_TRUE(colour.IsBypassable());
    EXPECT_TRUE(colour.IsValid(true));
    const DataTypes::ColorFormatConversionRenderParameters r = colour;
    EXPECT_TRUE(r.mIsBypassMatrixDecode && r.mIsBypassTransferFunctionsDecode && r.mIsBypassMatrixColorSpace &&
                r.mIsBypassTransferFunctionsEncode && r.mIsBypassMatrixEncode);

    // The stages are untouched and still change nothing, but only pixels 0 to 959 of the
    // destination line are active. The step then has work to do outside the area, so it must run.
    // This is the rule behind the planner choosing the colour step for a change of area alone.
    colour.mImageFormatConversionParameters = Head(
        Frame(), ImageFormat(1920, 1080, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(), 1.0,
                             DataTypes::Area(0, 959, 0, 1079)));
    EXPECT_FALSE(colour.IsBypassable()) << "a part of the line";

    QemLog::Capture capture;
    ColorFormatConversionParameters broken;
    // Only the last of the four functions is replaced by an unset one, so the check has to cover
    // alpha as well as the three colour channels.
    broken.mTransferFunctionsEncode.mTransferFunctions[3] = TransferFunctionParameters();
    EXPECT_FALSE(broken.IsValid(true));
    EXPECT_TRUE(capture.Has("!mTransferFunctionsEncode.IsValid()"));
    EXPECT_FALSE(broken.IsValid());
    EXPECT_TRUE(capture.Has("!excludeImageFormatConversion && !mImageFormatConversionParameters.IsValid()"));
    // The conversion does not refuse an invalid record. An unset function is not taken for a
    // linear one, so the stage stays switched on instead of being skipped unnoticed.
    const DataTypes::ColorFormatConversionRenderParameters fallback = broken;
    EXPECT_EQ(fallback.mIsBypassTransferFunctionsEncode, 0);

    // The render structure has a check of its own, so it can be judged after the source record is
    // gone. A mode of 0 in one channel is enough to fail it.
    DataTypes::ColorFormatConversionRenderParameters invalid;
    invalid.mTransferFunctionsDecode.mParameters[1].mTransferFunctionMode = 0;
    EXPECT_FALSE(invalid.IsValid());
}

TEST(ConversionStepRecords, IdenticalEncodingsBypassEveryStage)
{
    // Float RGB in Rec. 2020, linear, full range, on both sides: the stages
    // the data set gives cancel out.
    const auto set = DataSetCEC::GetInstance();
    // The items below are fetched through these pointers, so a null or an unusable set has to end
    // the test here.
    ASSERT_TRUE(set && set->IsValid());
    const auto range = set->GetItem<DataItemEncodingRange>(ID::IDEncodingRangeFull);
    const auto representation = set->GetColorRepresentation(ID::IDColorRepresentationRGB);
    const auto space = set->GetItem<DataItemColorSpace>(ID::IDColorSpaceRec2020);
    const auto linear = set->GetItem<DataItemTransferFunction>(ID::IDTransferFunctionLinear);
    ASSERT_TRUE(range && representation && space && linear);

    // The stages are filled in the order in which a pixel passes through them: range,
    // representation and curve on the way in, colour space in the middle, then curve,
    // representation and range on the way out.
    ColorFormatConversionParameters colour;
    colour.mImageFormatConversionParameters = Head(Frame(), Frame());
    ASSERT_TRUE(range->GetDecodeMatrix(true, DataFormats::NumeralFLOAT, 32, colour.mMatrixEncodingRangeDecode));
    colour.mMatrixColorRepresentationDecode = representation->mToRGB;
    for (int k = 0; k < 4; ++k) {
        colour.mTransferFunctionsDecode.mTransferFunctions[k] =
            linear->GetTransferFunction(k)->GetTransferFunctionParametersDecode();
        colour.mTransferFunctionsEncode.mTransferFunctions[k] =
            linear->GetTransferFunction(k)->GetTransferFunctionParametersEncode();
    }
    // The right-hand matrix belongs to the source and is applied first; the inverse belongs to the
    // destination. Both come from the same colour space here. Rounding can keep such a product
    // slightly off the identity, and the stage must be bypassed all the same.
    colour.mMatrixColorSpace = space->mInvertedNPM * space->mNPM;
    colour.mMatrixColorRepresentationEncode = representation->mFromRGB;
    ASSERT_TRUE(range->GetEncodeMatrix(true, DataFormats::NumeralFLOAT, 32, colour.mMatrixEncodingRangeEncode));

    EXPECT_TRUE(colour.IsValid());
    // Two things come together: all stages cancel and both frames are active over the full line.
    // Either one alone would not let the step be skipped.
    EXPECT_TRUE(colour.IsBypassable());
    // The flags are checked one by one, because a single stage left on would cost work on each
    // pixel without changing the picture.
    const DataTypes::ColorFormatConversionRenderParameters r = colour;
    EXPECT_EQ(r.mIsBypassMatrixDecode, 1);
    EXPECT_EQ(r.mIsBypassTransferFunctionsDecode, 1);
    EXPECT_EQ(r.mIsBypassMatrixColorSpace, 1);
    EXPECT_EQ(r.mIsBypassTransferFunctionsEncode, 1);
    EXPECT_EQ(r.mIsBypassMatrixEncode, 1);
    EXPECT_TRUE(r.IsValid());
}

}  // namespace
