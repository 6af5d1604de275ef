// The object model: identifiers and their checks, name lookups, the board
// enumeration and the device table.
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qemmltest;

// An identifier carries its type in the top four bits, a device field from bit 44 up and an index
// in bits 32-43. So 0x40001f0f00000000 splits into type 0x40000000, device field 1 and index
// 0xf0f. The type comes back as the upper 32 bits with everything but the top four masked off, not
// as a small number.
TEST(QemmlIdentifiers, BitLayout)
{
    struct Case {
        std::int64_t id;
        std::int32_t type;
        std::int32_t index;
    } cases[] = {
        {0x1000000100000000LL, 0x10000000, 1},
        {0x2000100000000000LL, 0x20000000, 0},
        {0x3000200300000000LL, 0x30000000, 3},
        {0x4030100100000000LL, 0x40000000, 1},
        {0x7030800000000000LL, 0x70000000, 0},
        {0x40001f0f00000000LL, 0x40000000, 0xf0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id);
        EXPECT_EQ(qemml_id_type(c.id), c.type);
        EXPECT_EQ(qemml_id_index(c.id), c.index);
    }
    // The device field holds the device number plus one, so that device 0 gives field 1 and device
    // 7 gives field 8. A zero field can then mean that no device is named.
    EXPECT_EQ(qemml_make_device_id(0), 0x2000100000000000LL);
    EXPECT_EQ(qemml_make_device_id(7), 0x2000800000000000LL);
    // Children copy bits 44-59 of the identifier they are made from.
    EXPECT_EQ(qemml_make_jack_id(0x2000300000000000LL, 3), 0x3000300300000000LL);
    EXPECT_EQ(qemml_make_path_id(0x4030100000000000LL, 1), 0x4030100100000000LL);
    EXPECT_STREQ(qemml_jack_name(0), "VideoOut");
    EXPECT_STREQ(qemml_jack_name(1), "VideoIn");
    EXPECT_STREQ(qemml_jack_name(2), "AudioOut");
    EXPECT_STREQ(qemml_jack_name(3), "AudioIn");
    // A number past the four names gives the text "Error" and not a null pointer.
    EXPECT_STREQ(qemml_jack_name(4), "Error");
}

// After the case-sensitive prefix the rest is read as a leading decimal number: blanks and a plus
// sign are accepted, reading stops at the first other character, and no digits count as 0.
// "qemvideo 3x" is therefore device 3, whose identifier has 4 in the device field.
TEST(QemmlNames, DevicesByNameNeedOnlyThePrefix)
{
    ScopedLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.Error();
    struct Case {
        const char* name;
        MLstatus status;
        MLint64 id;
    } cases[] = {
        {"qemvideo", ML_STATUS_NO_ERROR, 0x2000100000000000LL},
        {"qemvideo0", ML_STATUS_NO_ERROR, 0x2000100000000000LL},
        {"qemvideo1", ML_STATUS_NO_ERROR, 0x2000200000000000LL},
        {"qemvideo 3x", ML_STATUS_NO_ERROR, 0x2000400000000000LL},
        {"qemvideo+2", ML_STATUS_NO_ERROR, 0x2000300000000000LL},
        {"qemvideox", ML_STATUS_NO_ERROR, 0x2000100000000000LL},
        // Never registered, still a device identifier.
        {"qemvideo6", ML_STATUS_NO_ERROR, 0x2000700000000000LL},
        {"QEMVIDEO1", ML_STATUS_INVALID_ARGUMENT, 0},
        {"video1", ML_STATUS_INVALID_ARGUMENT, 0},
        {"qemvide", ML_STATUS_INVALID_ARGUMENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused names expect 0, which is also the start value, so this loop does not tell an
        // output set to 0 from one left alone.
        MLint64 id = 0;
        EXPECT_EQ(mluFindDeviceByName(ML_SYSTEM_LOCALHOST, c.name, &id), c.status);
        EXPECT_EQ(id, c.id);
    }
    MLint64 id = 0;
    EXPECT_EQ(mluFindDeviceByName(ML_SYSTEM_LOCALHOST, nullptr, &id), ML_STATUS_INVALID_ARGUMENT);
}

// A jack found by name is already in the form of a path identifier: type, device field and index
// are combined, so VideoIn on device 1 becomes type 4, device field 2, index 1. VirtualIn and
// OverlayIn are two names for one identifier of type 7. The audio names that qemml_jack_name knows
// are not found here.
TEST(QemmlNames, JacksByExactName)
{
    ScopedLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.Error();
    const MLint64 device1 = 0x2000200000000000LL;
    struct Case {
        MLint64 device;
        const char* name;
        MLstatus status;
        MLint64 id;
    } cases[] = {
        {device1, "VideoOut", ML_STATUS_NO_ERROR, 0x4030200000000000LL},
        {device1, "VideoIn", ML_STATUS_NO_ERROR, 0x4030200100000000LL},
        {device1, "VirtualIn", ML_STATUS_NO_ERROR, 0x7030200000000000LL},
        {device1, "OverlayIn", ML_STATUS_NO_ERROR, 0x7030200000000000LL},
        {device1, "AudioOut", ML_STATUS_INVALID_ARGUMENT, 0},
        {device1, "AudioIn", ML_STATUS_INVALID_ARGUMENT, 0},
        {device1, "VideoOut ", ML_STATUS_INVALID_ARGUMENT, 0},
        {device1, "videoout", ML_STATUS_INVALID_ARGUMENT, 0},
        // Bits 32-35 up to 1 are accepted on the device identifier.
        {0x2000200100000000LL, "VideoIn", ML_STATUS_NO_ERROR, 0x4030200100000000LL},
        {0x2000200200000000LL, "VideoIn", ML_STATUS_INVALID_ID, -1},
        // No device field, and a device that was never registered.
        {0x2000000000000000LL, "VideoOut", ML_STATUS_INVALID_ID, -1},
        {0x2000700000000000LL, "VideoOut", ML_STATUS_INVALID_ID, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value of -1 separates the two failures: an unknown name sets the output to 0,
        // while a bad device identifier leaves it untouched.
        MLint64 id = -1;
        EXPECT_EQ(mluFindJackByName(c.device, c.name, &id), c.status);
        EXPECT_EQ(id, c.id);
    }
    MLint64 path = 0;
    // Jack and path share one identifier, so the lookup gives back the value it was handed, in
    // both directions.
    EXPECT_EQ(mluFindPathToJack(0x4030200100000000LL, &path), ML_STATUS_NO_ERROR);
    EXPECT_EQ(path, 0x4030200100000000LL);
    EXPECT_EQ(mluFindPathFromJack(0x4030100000000000LL, &path), ML_STATUS_NO_ERROR);
    EXPECT_EQ(path, 0x4030100000000000LL);
}

TEST(QemmlExports, VersionFindAndString)
{
    MLint32 major = 0;
    // Starts at 7 because the expected minor version is 0: a call that did not write it would
    // otherwise go unnoticed.
    MLint32 minor = 7;
    EXPECT_EQ(mlGetVersion(&major, &minor), ML_STATUS_NO_ERROR);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(mlPvToString(0, nullptr, nullptr, nullptr), ML_STATUS_INVALID_ARGUMENT);
    // The timing parameter is listed twice, with values 3 and 4, to show that the search stops at
    // the first match.
    MLpv list[] = {Pv(ML_VIDEO_TIMING_INT32, 3), Pv(ML_IMAGE_WIDTH_INT32, 720), Pv(ML_VIDEO_TIMING_INT32, 4),
                   PvEnd()};
    EXPECT_EQ(mlPvFind(list, ML_VIDEO_TIMING_INT32), &list[0]);
    EXPECT_EQ(mlPvFind(list, ML_IMAGE_WIDTH_INT32), &list[1]);
    EXPECT_EQ(mlPvFind(list, ML_AUDIO_FORMAT_INT32), nullptr);
    // Searching for parameter 0 finds the closing entry itself, while a parameter that is not in
    // the list gives null.
    EXPECT_EQ(mlPvFind(list, 0), &list[3]);
    EXPECT_EQ(mlPvFind(nullptr, ML_VIDEO_TIMING_INT32), nullptr);
    EXPECT_EQ(NvOptimusEnablementCuda, 1);
}

// Device numbers run on across the cards, channel by channel: card 1, channel 0 follows the two
// channels of card 0 and becomes number 2. Number 0 is left out of the name, so the first device
// is plain "qemvideo". The width limit goes with the board type and is the same for both channels
// of a card.
TEST(QemmlEnumeration, TwoBoardsOfTwoChannelsGiveFourDevices)
{
    ScopedLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.Error();
    ASSERT_EQ(qemml_device_count(), 4);
    struct Expected {
        const char* name;
        int card, channel, boardtype, number, widthlimit, typeflag;
    } expected[] = {
        {"qemvideo", 0, 0, 18, 0, 2048, 1},
        {"qemvideo1", 0, 1, 18, 1, 2048, 1},
        {"qemvideo2", 1, 0, 21, 2, 4096, 1},
        {"qemvideo3", 1, 1, 21, 3, 4096, 1},
    };
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const qemml_devinfo* info = qemml_device_info(d);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->tag, 0x2f00);
        EXPECT_STREQ(info->name, expected[d].name);
        EXPECT_EQ(info->card, expected[d].card);
        EXPECT_EQ(info->channel, expected[d].channel);
        EXPECT_EQ(info->boardtype, expected[d].boardtype);
        EXPECT_EQ(info->devicenumber, expected[d].number);
        EXPECT_EQ(info->tail.widthlimit, expected[d].widthlimit);
        EXPECT_EQ(info->tail.typeflag, expected[d].typeflag);
        EXPECT_EQ(info->tail.deviceclass, 2);
        EXPECT_EQ(info->tail.audiochannels, 16);  // twice query 152
        EXPECT_EQ(info->tail.option10008, 16);
        EXPECT_EQ(info->tail.driverold, 0);
        EXPECT_EQ(info->tail.jpeg2kcount, 0);
        EXPECT_EQ(info->tail.securitycard, -1);
        // These flags are indexed by raster number, whereas the raster table below lists the
        // numbers themselves: raster 34 is flag 34 here and entry 2 there.
        for (int k : {0, 1, 34, 45, 111})
            EXPECT_EQ(info->tail.modeavailable[k], 1) << k;
        EXPECT_EQ(info->tail.modeavailable[2], 0);
        EXPECT_EQ(info->tail.modeavailable[260], 0);
        // The raster status table in the board's order, then zeros.
        EXPECT_EQ(info->tail.rastertable[0], 0);
        EXPECT_EQ(info->tail.rastertable[2], 34);
        EXPECT_EQ(info->tail.rastertable[3], 45);
        EXPECT_EQ(info->tail.rastertable[4], 111);
        // Zero is the filler here but also a real raster number, as entry 0 and flag 0 show, so a
        // zero entry alone does not mark the end of the table.
        EXPECT_EQ(info->tail.rastertable[5], 0);
    }
    // Valid indexes run from 0 to the count minus one; the count itself already gives null.
    EXPECT_EQ(qemml_device_info(4), nullptr);
    // Every probe handle was closed again.
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);
}

// A Pelka coprocessor on card 0 and a video board on card 1; option 0x10008
// of the first record decides the RAW pass.
std::string CoprocessorProfile(int memoryOption, int rawType)
{
    // The memory option goes into the first driver record only. The second keeps a fixed 2048, so
    // a test that lowers the argument shows which of the two records is consulted.
    std::string profile = R"([raster 34]
size = 1920x1080
fps = 30
interlace = 2

[device QEMDriver0]
boardtype = 20
driverversion = 0x00060000
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = )" + std::to_string(memoryOption) + R"(
option.0x10007 = 4

[device QEMDriver1]
boardtype = 18
driverversion = 0x00060000
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 1
option.207 = 0
jack.0 = output
jack.1 = input

[device PelkaRAW0]
boardtype = )" + std::to_string(rawType) + R"(
driverversion = 0x00060000
clock = manual
option.0x10007 = 8
)";
    return profile;
}

TEST(QemmlEnumeration, APelkaBoardIsNoDeviceButServesTheFirstVideoDevice)
{
    ScopedLibrary library(CoprocessorProfile(2048, 24));
    ASSERT_TRUE(library.Loaded()) << library.Error();
    // The Pelka board and the RAW board of type 24 are not ML devices.
    ASSERT_EQ(qemml_device_count(), 1);
    const qemml_devinfo* info = qemml_device_info(0);
    EXPECT_STREQ(info->name, "qemvideo");
    // The card number counts every board while the device index counts ML devices only, so device
    // 0 sits on card 1 here.
    EXPECT_EQ(info->card, 1);
    EXPECT_EQ(info->tail.jpeg2kcount, 1);
    // This is the card number of the coprocessor, not a device index. The same holds for the
    // security card below, where 0 is a real card and -1 stands for none.
    EXPECT_EQ(info->tail.jpeg2kcards[0], 0);
    EXPECT_EQ(info->tail.securitycard, 0);
    EXPECT_EQ(info->tail.rawcount, 1);
    // Without query 152 the board type's own count stays.
    EXPECT_EQ(info->tail.audiochannels, 16);
}

// The limit is inclusive: 16 on the first record skips the pass, 1024 runs it. With 16 the RAW
// board adds neither to the count nor to the devices, although its type 30 would make it one. Each
// block has its own library object, so the first is destroyed before the second is built.
TEST(QemmlEnumeration, TheRawPassNeedsMemoryOnTheFirstRecordAndTypes24Or30)
{
    {
        // Record 0 (the Pelka board) answers option 0x10008 below 1024.
        ScopedLibrary library(CoprocessorProfile(16, 30));
        ASSERT_TRUE(library.Loaded()) << library.Error();
        ASSERT_EQ(qemml_device_count(), 1);
        EXPECT_EQ(qemml_device_info(0)->tail.rawcount, 0);
    }
    {
        // A RAW board of type 30 is an ML device of its own.
        ScopedLibrary library(CoprocessorProfile(1024, 30));
        ASSERT_TRUE(library.Loaded()) << library.Error();
        ASSERT_EQ(qemml_device_count(), 2);
        EXPECT_STREQ(qemml_device_info(1)->name, "qemvideo1");
        EXPECT_EQ(qemml_device_info(1)->boardtype, 30);
        EXPECT_EQ(qemml_device_info(1)->tail.deviceclass, 1);
        // The RAW board is counted on the first video device even when it is also a device of its
        // own.
        EXPECT_EQ(qemml_device_info(0)->tail.rawcount, 1);
    }
}

// Boards enumerated before the failure stay: the two devices left are the channels of the first
// board. Loading still succeeds, and the handle of the board that failed is closed too.
TEST(QemmlEnumeration, AFailingQueryEndsThePass)
{
    std::string profile = TwoBoardProfile();
    // The second board answers no hardware query: the pass ends there.
    const std::size_t second = profile.find("[device QEMDriver1]");
    // The search starts at the second board's section, so the first board keeps its own line. The
    // 13 characters are the whole line with its newline. If the profile text changes and the line
    // is not found, replace throws std::out_of_range and the test fails.
    profile.replace(profile.find("query.82 = 3\n", second), 13, "");
    ScopedLibrary library(profile);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    ASSERT_EQ(qemml_device_count(), 2);
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);
}

TEST(QemmlEnumeration, NoBoardGivesAnEmptySystem)
{
    ScopedLibrary library("[raster 0]\nsize = 720x576\n");
    ASSERT_TRUE(library.Loaded()) << library.Error();
    EXPECT_EQ(qemml_device_count(), 0);
    MLpv* caps = nullptr;
    ASSERT_EQ(mlGetCapabilities(ML_SYSTEM_LOCALHOST, &caps), ML_STATUS_NO_ERROR);
    const MLpv* devices = mlPvFind(caps, ML_SYSTEM_DEVICE_IDS_INT64_ARRAY);
    ASSERT_NE(devices, nullptr);
    // The device list stays in the capabilities with length 0, so a caller can look it up without
    // treating an empty system as a special case.
    EXPECT_EQ(devices->length, 0);
    mlFreeCapabilities(caps);
    // An arbitrary start value, to show that a failed open leaves the caller's handle as it was.
    MLopenid handle = 77;
    EXPECT_EQ(mlOpen(0x4030100000000000LL, nullptr, &handle), ML_STATUS_INVALID_ID);
    EXPECT_EQ(handle, 77);
}

// The table holds eight devices. Four come from the loaded library and four more fill it; the next
// one is refused and the count stays at 8.
TEST(QemmlDeviceTable, ANinthDeviceIsRefused)
{
    ScopedLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.Error();
    qemml_devtable& table = qemml_devtable_get();
    qemml_devinfo record;
    record.tag = QEMML_DEVINFO_TAG;
    // Not the table's own context or index: ignored.
    EXPECT_EQ(qemml_device_add(nullptr, 1, &record, sizeof record), ML_STATUS_NO_ERROR);
    // An ignored call also reports success, so the status alone does not tell whether a device was
    // added; the count below does.
    EXPECT_EQ(qemml_device_add(&table, 2, &record, sizeof record), ML_STATUS_NO_ERROR);
    EXPECT_EQ(qemml_device_count(), 4);
    // The same record is added four times, and duplicates are taken as separate devices.
    for (int d = 4; d < 8; ++d)
        EXPECT_EQ(qemml_device_add(&table, qemml_system_value(), &record, sizeof record), ML_STATUS_NO_ERROR);
    EXPECT_EQ(qemml_device_add(&table, qemml_system_value(), &record, sizeof record), ML_STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(qemml_device_count(), 8);
}

}  // namespace
