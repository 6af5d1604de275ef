// Capabilities: the fixed lists of the system, devices, jacks and paths, the
// parameter lists with their enumeration filter, and the one-block copy of a
// parameter list.
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "qemml/qemml_caps.h"
#include "qemml/qemml_pv.h"
#include "qemml/tests/QemmlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace qemmltest;

struct CapsDeleter {
    void operator()(MLpv* list) const { mlFreeCapabilities(list); }
};
using Caps = std::unique_ptr<MLpv, CapsDeleter>;

Caps Get(MLint64 object, MLstatus expected = ML_STATUS_NO_ERROR)
{
    MLpv* list = nullptr;
    EXPECT_EQ(mlGetCapabilities(object, &list), expected) << std::hex << object;
    return Caps(list);
}

Caps GetParam(MLint64 object, MLint64 param, MLstatus expected = ML_STATUS_NO_ERROR)
{
    MLpv* list = nullptr;
    EXPECT_EQ(mlPvGetCapabilities(object, param, &list), expected) << std::hex << object << " " << param;
    return Caps(list);
}

// The list's entries lie in one block: every array payload inside it.
void ExpectOneBlock(const MLpv* list)
{
    const std::size_t size = qemml_pv_size(list);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(list);
    for (const MLpv& pv : Entries(list)) {
        if (!qemml_pv_isarray(pv.param) || !pv.value.pByte)
            continue;
        EXPECT_GE(pv.value.pByte, begin);
        EXPECT_LE(pv.value.pByte, begin + size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pv.value.pByte) % 8, 0u);
    }
}

class QemmlCaps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error(); }
    ScopedLibrary mLibrary;
};

TEST_F(QemmlCaps, SystemListsTheRegisteredDevices)
{
    Caps caps = Get(ML_SYSTEM_LOCALHOST);
    const std::vector<MLpv> entries = Entries(caps.get());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].param, ML_ID_INT64);
    EXPECT_EQ(entries[0].value.int64, 0x10000000);
    EXPECT_EQ(entries[1].param, ML_NAME_BYTE_ARRAY);
    EXPECT_EQ(Text(entries[1]), std::string("localhost", 10));
    EXPECT_EQ(entries[1].maxLength, 0);
    EXPECT_EQ(entries[2].param, ML_SYSTEM_DEVICE_IDS_INT64_ARRAY);
    EXPECT_EQ(Int64s(entries[2]), (std::vector<std::int64_t>{0x2000100000000000LL, 0x2000200000000000LL,
                                                               0x2000300000000000LL, 0x2000400000000000LL}));
    EXPECT_EQ(entries[2].maxLength, 0);
    ExpectOneBlock(caps.get());
}

TEST_F(QemmlCaps, DeviceJackAndPathLists)
{
    Caps device = Get(0x2000300000000000LL);
    std::vector<MLpv> e = Entries(device.get());
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0].value.int64, 0x2000300000000000LL);
    EXPECT_EQ(Text(e[1]), std::string("qemvideo2", 10));
    EXPECT_EQ(e[1].maxLength, 10);
    EXPECT_EQ(e[2].param, ML_PARENT_ID_INT64);
    EXPECT_EQ(e[2].value.int64, 1);
    EXPECT_EQ(e[3].param, ML_DEVICE_VERSION_INT32);
    EXPECT_EQ(e[3].value.int32, 0x6000000);
    EXPECT_EQ(e[4].param, ML_DEVICE_INDEX_INT32);
    EXPECT_EQ(e[4].value.int32, 1);  // card
    EXPECT_EQ(e[5].param, ML_DEVICE_LOCATION_BYTE_ARRAY);
    EXPECT_EQ(e[5].length, 21);      // "Mmm dd yyyy hh:mm:ss" and its terminator
    EXPECT_EQ(Int64s(e[6]), (std::vector<std::int64_t>{0x3000300000000000LL, 0x3000300100000000LL,
                                                        0x3000300200000000LL, 0x3000300300000000LL}));
    EXPECT_EQ(Int64s(e[7]), (std::vector<std::int64_t>{0x4000300000000000LL, 0x4000300100000000LL}));
    EXPECT_EQ(e[8].param, ML_DEVICE_XCODE_IDS_INT64_ARRAY);
    EXPECT_EQ(e[8].length, 0);
    ExpectOneBlock(device.get());

    struct JackCase {
        MLint64 id;
        const char* name;
        MLint32 direction;
        MLint64 path;
    } jacks[] = {
        {0x3000300000000000LL, "VideoOut", 1, 0x4000300000000000LL},
        {0x3000300100000000LL, "VideoIn", 0, 0x4000300100000000LL},
        // A jack identifier as the library builds it (3 in bits 52-55).
        {0x3030300100000000LL, "VideoIn", 0, 0x4030300100000000LL},
    };
    for (const JackCase& c : jacks) {
        SCOPED_TRACE(c.name);
        Caps jack = Get(c.id);
        e = Entries(jack.get());
        ASSERT_EQ(e.size(), 7u);
        EXPECT_EQ(e[0].value.int64, c.id);
        EXPECT_STREQ(reinterpret_cast<const char*>(e[1].value.pByte), c.name);
        EXPECT_EQ(e[2].value.int64, 0x2000300000000000LL);
        EXPECT_EQ(e[3].value.int32, ML_JACK_TYPE_VIDEO);
        EXPECT_EQ(e[4].value.int32, c.direction);
        EXPECT_EQ(Int64s(e[5]), std::vector<std::int64_t>{c.path});
        EXPECT_EQ(e[6].param, ML_PARAM_IDS_INT64_ARRAY);
        EXPECT_EQ(e[6].length, 0);
    }

    struct PathCase {
        MLint64 id;
        const char* name;
        MLint32 type;
        MLint64 source, destination;
    } paths[] = {
        {0x4030300000000000LL, "VideoOut", 1, 0, 0x3030300000000000LL},
        {0x4030300100000000LL, "VideoIn", 0, 0x3030300100000000LL, 0},
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(c.name);
        Caps path = Get(c.id);
        e = Entries(path.get());
        ASSERT_EQ(e.size(), 9u);
        EXPECT_EQ(e[0].value.int64, c.id);
        EXPECT_STREQ(reinterpret_cast<const char*>(e[1].value.pByte), c.name);
        EXPECT_EQ(e[2].value.int64, 0x2000300000000000LL);
        EXPECT_EQ(e[3].value.int32, c.type);
        EXPECT_EQ(e[4].param, ML_PATH_COMPONENT_ALIGNMENT_INT32);
        EXPECT_EQ(e[4].value.int32, 8);
        EXPECT_EQ(e[5].value.int32, 8);
        EXPECT_EQ(e[6].param, ML_PATH_SRC_JACK_ID_INT64);
        EXPECT_EQ(e[6].value.int64, c.source);
        EXPECT_EQ(e[7].value.int64, c.destination);
        const std::vector<std::int64_t> ids = Int64s(e[8]);
        ASSERT_EQ(ids.size(), 45u);
        for (int i = 0; i < 45; ++i)
            EXPECT_EQ(ids[static_cast<std::size_t>(i)], qemml_param_table()[i].id);
        ExpectOneBlock(path.get());
    }
}

TEST_F(QemmlCaps, ObjectsOutsideTheRegisteredDevicesAreRefused)
{
    const MLint64 refused[] = {
        0x4030300200000000LL,  // path index 2
        0x3000300200000000LL,  // jack 2, which the device list names
        0x3000300300000000LL,  // jack 3
        0x7030300000000000LL,  // a virtual path
        0x2000700000000000LL,  // a device that was never registered
        0x2000000000000000LL,  // no device field
        0x1000000000000000LL,  // not the system's identifier
    };
    for (MLint64 id : refused) {
        Caps caps = Get(id, ML_STATUS_INVALID_ID);
        EXPECT_EQ(caps, nullptr);
    }
    EXPECT_EQ(mlFreeCapabilities(nullptr), ML_STATUS_NO_ERROR);
}

TEST_F(QemmlCaps, ParameterListTypeAccessDefaultLimitsAndEnumeration)
{
    Caps caps = GetParam(0x4030100000000000LL, ML_VIDEO_HEIGHT_F1_INT32);
    std::vector<MLpv> e = Entries(caps.get());
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e[0].value.int64, ML_VIDEO_HEIGHT_F1_INT32);
    EXPECT_STREQ(reinterpret_cast<const char*>(e[1].value.pByte), "ML_VIDEO_HEIGHT_F1_INT32");
    EXPECT_EQ(e[2].value.int64, 0x4030100000000000LL);
    EXPECT_EQ(e[3].param, ML_PARAM_TYPE_INT32);
    EXPECT_EQ(e[3].value.int32, 0x12);
    EXPECT_EQ(e[4].value.int32, 0xc03);
    EXPECT_EQ(e[5].param, 0x64012);
    EXPECT_EQ(e[5].value.int32, 486);
    EXPECT_EQ(e[5].length, 1);
    EXPECT_EQ(e[6].param, ML_PARAM_MINS_INT32_ARRAY);
    EXPECT_EQ(Int32s(e[6]), (std::vector<std::int32_t>{486, 576}));
    EXPECT_EQ(e[6].maxLength, 2);
    EXPECT_EQ(e[7].param, ML_PARAM_MAXS_INT32_ARRAY);
    EXPECT_EQ(Int32s(e[7]), (std::vector<std::int32_t>{486, 576}));
    // No enumeration: empty value and name arrays.
    EXPECT_EQ(e[8].param, ML_PARAM_ENUM_VALUES_INT32_ARRAY);
    EXPECT_EQ(e[8].length, 0);
    EXPECT_EQ(e[9].param, ML_PARAM_ENUM_NAMES_BYTE_ARRAY);
    EXPECT_EQ(e[9].length, 0);

    // A 64-bit parameter: no default, the identifiers of the limits carry the
    // value type's low bits.
    caps = GetParam(0x4030100000000000LL, ML_VIDEO_UST_INT64);
    e = Entries(caps.get());
    EXPECT_EQ(e[5].param, 0x64013);
    EXPECT_EQ(e[5].length, 0);
    EXPECT_EQ(e[6].param, 0x65043);
    EXPECT_EQ(e[7].param, 0x66043);

    caps = GetParam(0x4030100000000000LL, ML_VIDEO_COLORSPACE_INT32);
    e = Entries(caps.get());
    EXPECT_EQ(Int32s(e[8]), (std::vector<std::int32_t>{0x212, 0x111, 0x112, 0x232, 0x131, 0x132}));
    const std::string names = Text(e[9]);
    EXPECT_EQ(e[9].maxLength, 6);
    EXPECT_EQ(names.substr(0, 29), std::string("ML_COLORSPACE_CBYCR_601_HEAD\0", 29));
    EXPECT_EQ(std::count(names.begin(), names.end(), '\0'), 6);
}

TEST_F(QemmlCaps, EveryParameterOfTheTableHasItsList)
{
    const qemml_param_caps* table = qemml_param_table();
    for (int i = 0; i < QEMML_PARAMS; ++i) {
        SCOPED_TRACE(table[i].name);
        Caps caps = GetParam(0x4030100100000000LL, table[i].id);
        ASSERT_NE(caps, nullptr);
        const std::vector<MLpv> e = Entries(caps.get());
        ASSERT_EQ(e.size(), 10u);
        EXPECT_EQ(e[3].value.int32, table[i].type);
        EXPECT_EQ(e[4].value.int32, table[i].access);
        EXPECT_EQ(e[6].length, table[i].nmins);
        EXPECT_EQ(e[7].length, table[i].nmaxs);
        EXPECT_LE(e[8].length, table[i].nenums);
        ExpectOneBlock(caps.get());
    }
    // Genlock type and sync output have their own enumerations.
    EXPECT_EQ(qemml_param_find(ML_VIDEO_GENLOCK_TYPE_INT32)->nenums, 9);
    EXPECT_EQ(qemml_param_find(ML_VIDEO_SYNCOUT_INT32)->nenums, 12);
    EXPECT_EQ(qemml_param_find(ML_VIDEO_TIMING_INT32)->nenums, 76);
    EXPECT_EQ(qemml_param_find(ML_VIDEO_SIGNAL_PRESENT_INT32)->nenums, 78);
    Caps unknown = GetParam(0x4030100100000000LL, ML_IMAGE_BUFFER_SIZE_INT32 + 0x1000, ML_STATUS_INVALID_ID);
    EXPECT_EQ(unknown, nullptr);
}

TEST_F(QemmlCaps, TimingsFollowTheBoardAndChannelCountsTheAudio)
{
    // Through an open path's handle: only the timings the board runs.
    MLopenid handle = 0;
    ASSERT_EQ(mlOpen(0x4030100000000000LL, nullptr, &handle), ML_STATUS_NO_ERROR);
    Caps caps = GetParam(handle, ML_VIDEO_TIMING_INT32);
    std::vector<MLpv> e = Entries(caps.get());
    EXPECT_EQ(Int32s(e[8]), (std::vector<std::int32_t>{ML_TIMING_525, ML_TIMING_625, ML_TIMING_1125_1920x1080_60i,
                                                        ML_TIMING_1125_1920x1080_25p, ML_TIMING_4096x2160_24p}));
    EXPECT_EQ(e[2].value.int64, 0x4030100000000000LL);
    caps = GetParam(handle, ML_VIDEO_SIGNAL_PRESENT_INT32);
    e = Entries(caps.get());
    EXPECT_EQ(Int32s(e[8]).size(), 7u);  // unknown, none and the five timings
    caps = GetParam(handle, ML_AUDIO_CHANNELS_INT32);
    e = Entries(caps.get());
    EXPECT_EQ(Int32s(e[8]), (std::vector<std::int32_t>{1, 2, 4, 6, 8, 16}));
    EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
    // A closed handle is no longer found.
    Caps closed = GetParam(handle, ML_VIDEO_TIMING_INT32, ML_STATUS_INVALID_ID);
    EXPECT_EQ(closed, nullptr);

    // The audio mask: 2 channels mono and stereo, 8 channels up to 8.
    qemml_devinfo device;
    const qemml_param_caps* channels = qemml_param_find(ML_AUDIO_CHANNELS_INT32);
    const std::pair<int, std::vector<std::int32_t>> masks[] = {
        {2, {1, 2}}, {8, {1, 2, 4, 6, 8}}, {16, {1, 2, 4, 6, 8, 16}}};
    for (const auto& [count, values] : masks) {
        device.tail.audiochannels = count;
        std::vector<std::int32_t> passed;
        for (int i = 0; i < channels->nenums; ++i) {
            if (qemml_enum_passes(&device, channels->enums[i]))
                passed.push_back(channels->enums[i].value);
        }
        EXPECT_EQ(passed, values) << count;
    }
}

TEST_F(QemmlCaps, ParameterObjectsByJackPathOrDevice)
{
    struct Case {
        MLint64 object;
        MLstatus status;
        MLint64 answered;
    } cases[] = {
        {0x3000200100000000LL, ML_STATUS_NO_ERROR, 0x4030200100000000LL},  // jack 1 answers for path 1
        {0x3000200300000000LL, ML_STATUS_INVALID_ID, 0},                 // jack 3
        {0x3000200200000000LL, ML_STATUS_NO_ERROR, 0x4030200200000000LL},  // index 2 is still taken
        {0x2000200000000000LL, ML_STATUS_NO_ERROR, 0x4030200000000000LL},
        {0x4000400100000000LL, ML_STATUS_NO_ERROR, 0x4030400100000000LL},
        {0x3000700000000000LL, ML_STATUS_INVALID_ID, 0},  // no such device
        {0x7030100000000000LL, ML_STATUS_INVALID_ID, 0},  // a virtual path
        {0x1000000100000000LL, ML_STATUS_INVALID_ID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.object);
        Caps caps = GetParam(c.object, ML_DEVICE_STATE_INT32, c.status);
        if (c.status == ML_STATUS_NO_ERROR) {
            EXPECT_EQ(mlPvFind(caps.get(), ML_PARENT_ID_INT64)->value.int64, c.answered);
        }
    }
}

TEST(QemmlParamList, OneBlockCopy)
{
    std::int32_t events[3] = {0x40300, 0x40303, 7};
    std::int64_t wide[2] = {-1, 1LL << 40};
    char text[5] = "abcd";
    MLpv nested[2] = {Pv(ML_VIDEO_TIMING_INT32, 3), PvEnd()};
    MLpv list[] = {
        PvPointer(ML_DEVICE_EVENTS_INT32_ARRAY, events, 3, 3),
        Pv(ML_VIDEO_TIMING_INT32, 9),
        PvPointer(0x2041, text, 5, 5),
        PvPointer(0x4043, wide, 2, 2),
        PvPointer(0x5047, nested, 1, 1),
        // A reply array: room for its maximum length, zeroed.
        PvPointer(0x6041, nullptr, 0, 13),
        // Marked in error: no data.
        PvPointer(0x7042, events, -1, 0),
        // A pointer type is not copied.
        PvPointer(ML_IMAGE_BUFFER_POINTER, text, 5, 5),
        PvEnd(),
    };
    const std::size_t entries = 9 * sizeof(MLpv);
    const std::size_t payload = 16 + 8 + 16 + 24 + 16;
    EXPECT_EQ(qemml_pv_size(list), entries + payload);
    EXPECT_EQ(qemml_pv_size(nullptr), 0u);

    MLpv* copy = nullptr;
    ASSERT_EQ(qemml_pv_dup(list, &copy), ML_STATUS_NO_ERROR);
    const auto* block = reinterpret_cast<const std::uint8_t*>(copy);
    EXPECT_EQ(copy[0].value.pByte, block + entries);
    EXPECT_EQ(Int32s(copy[0]), (std::vector<std::int32_t>{0x40300, 0x40303, 7}));
    EXPECT_EQ(copy[1].value.int32, 9);
    EXPECT_EQ(copy[2].value.pByte, block + entries + 16);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy[2].value.pByte), "abcd");
    EXPECT_EQ(Int64s(copy[3]), (std::vector<std::int64_t>{-1, 1LL << 40}));
    EXPECT_EQ(copy[4].value.pPv->param, ML_VIDEO_TIMING_INT32);
    EXPECT_EQ(copy[5].value.pByte, block + entries + 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy[5].value.pByte), 13), std::string(13, '\0'));
    EXPECT_EQ(copy[6].length, -1);
    EXPECT_EQ(copy[7].value.pByte, reinterpret_cast<MLbyte*>(text));
    EXPECT_EQ(copy[8].param, 0);
    // Changing the original leaves the copy.
    events[0] = 0;
    EXPECT_EQ(copy[0].value.pInt32[0], 0x40300);
    std::free(copy);

    std::uint8_t small[64];
    EXPECT_EQ(qemml_pv_copy(list, small, sizeof small), ML_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(qemml_pv_dup(nullptr, &copy), ML_STATUS_INVALID_ARGUMENT);
}

}  // namespace
