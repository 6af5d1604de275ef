// The capability lists and the parameter table of every path.
#include "qemml/qemml_caps.h"

#include "qemml/base/qemml_devinfo.h"
#include "qemml/base/qemml_sv.h"
#include "qemml/qemml.h"
#include "qemml/qemml_pv.h"

#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

namespace {

// Filter flags of the enumeration entries.
enum : std::int32_t {
    // AudioMask sets this bit in whatever mask it returns, so an entry carrying it passes even
    // without a device.
    kAll = 1,
    // Compared by equality in qemml_enum_passes, not as a bit. A timing entry must carry this
    // value alone: combined with another flag it would skip the raster lookup and be judged by the
    // audio mask instead.
    kTiming = 2,
    // AudioMask includes this bit in each of its three results, so entries marked with it
    // currently pass just like those marked kAll. Changing that means changing AudioMask, not the
    // tables.
    kExtended = 4,
    // Passes from eight audio channels upwards; a device with six channels does not get these
    // entries.
    kChannels8 = 8,
    kChannels16 = 16,
};

// The name text comes from the # operator, so it is the constant exactly as spelled here. Renaming
// a constant therefore also changes the text reported to callers.
#define QEMML_ENUM(name, filter) {name, filter, #name}
// Applies # itself instead of going through QEMML_ENUM, because a second macro level would expand
// a constant that is itself a macro before it became text. The trailing comma is needed since the
// timing lists put no separator between their items.
#define QEMML_TIMING_ENTRY(name) {name, kTiming, #name},

// A list macro: E is applied to each timing, so kTimings and kSignals share one set of names. The
// order here is the order in which the values and names are reported.
#define QEMML_TIMINGS_COMMON(E) \
    E(ML_TIMING_525) \
    E(ML_TIMING_525_960x486_5994i) \
    E(ML_TIMING_525_720x486_5994p) \
    E(ML_TIMING_625) \
    E(ML_TIMING_625_720x592_50i) \
    E(ML_TIMING_625_720x576_48i) \
    E(ML_TIMING_625_720x576_50p) \
    E(ML_TIMING_625_960x576_50i) \
    E(ML_TIMING_1125_1920x1035_5994i) \
    E(ML_TIMING_1125_1920x1035_60i) \
    E(ML_TIMING_1125_1920x1080_4795i) \
    E(ML_TIMING_1125_1920x1080_48i) \
    E(ML_TIMING_1125_1920x1080_50i) \
    E(ML_TIMING_1125_1920x1080_5994i) \
    E(ML_TIMING_1125_1920x1080_60i) \
    E(ML_TIMING_1125_1920x1080_2398p) \
    E(ML_TIMING_1125_1920x1080_24p) \
    E(ML_TIMING_1125_1920x1080_25p) \
    E(ML_TIMING_1125_1920x1080_2997p) \
    E(ML_TIMING_1125_1920x1080_30p) \
    E(ML_TIMING_1125_1920x1080_4795p) \
    E(ML_TIMING_1125_1920x1080_48p) \
    E(ML_TIMING_1125_1920x1080_50p) \
    E(ML_TIMING_1125_1920x1080_5994p) \
    E(ML_TIMING_1125_1920x1080_60p) \
    E(ML_TIMING_1125_1920x1080_ARRI_4795p) \
    E(ML_TIMING_1125_1920x1080_ARRI_48p) \
    E(ML_TIMING_1125_1920x1080_ARRI_50p) \
    E(ML_TIMING_1125_1920x1080_ARRI_5994p) \
    E(ML_TIMING_1125_1920x1080_ARRI_60p) \
    E(ML_TIMING_1125_1920x1080_2398PsF) \
    E(ML_TIMING_1125_1920x1080_24PsF) \
    E(ML_TIMING_1125_1920x1080_25PsF) \
    E(ML_TIMING_1125_1920x1080_2997PsF) \
    E(ML_TIMING_1125_1920x1080_30PsF) \
    E(ML_TIMING_750_1280x720_2398p) \
    E(ML_TIMING_750_1280x720_24p) \
    E(ML_TIMING_750_1280x720_25p) \
    E(ML_TIMING_750_1280x720_2997p) \
    E(ML_TIMING_750_1280x720_30p) \
    E(ML_TIMING_750_1280x720_50p) \
    E(ML_TIMING_750_1280x720_5994p) \
    E(ML_TIMING_750_1280x720_60p) \
    E(ML_TIMING_750_1280x720_7193p) \
    E(ML_TIMING_750_1280x720_72p) \
    E(ML_TIMING_1250_1980x1152_50i) \
    E(ML_TIMING_1125_2048x1080_2398sF) \
    E(ML_TIMING_1125_2048x1080_24sF) \
    E(ML_TIMING_1125_2048x1080_2398p) \
    E(ML_TIMING_1125_2048x1080_24p) \
    E(ML_TIMING_1980_2048x1556_1499sF) \
    E(ML_TIMING_1980_2048x1556_15sF) \
    E(ML_TIMING_1980_2048x1556_1998sF) \
    E(ML_TIMING_1980_2048x1556_20sF) \
    E(ML_TIMING_1980_2048x1556_24sF) \
    E(ML_TIMING_1980_2048x1556_24p) \
    E(ML_TIMING_3840x2400_12p) \
    E(ML_TIMING_3840x2400_24sf) \
    E(ML_TIMING_3840x2400_24p) \
    E(ML_TIMING_4096x2160_24sf) \
    E(ML_TIMING_4096x2160_24p) \
    E(ML_TIMING_4096x3112_5sf) \
    E(ML_TIMING_4096x3112_24sf) \
    E(ML_TIMING_4096x3112_24p)

// Holds the same twelve timings as QEMML_TIMINGS_VESA_SIGNAL in a different order. A timing added
// to one has to be added to the other if it is to show up both as a settable timing and as a
// detected signal.
#define QEMML_TIMINGS_VESA(E) \
    E(ML_TIMING_VESA_640x480_60p) \
    E(ML_TIMING_VESA_640x480_72p) \
    E(ML_TIMING_VESA_800x600_60p) \
    E(ML_TIMING_VESA_800x600_72p) \
    E(ML_TIMING_VESA_1024x768_60p) \
    E(ML_TIMING_VESA_1024x768_72p) \
    E(ML_TIMING_VESA_1280x1024_60p) \
    E(ML_TIMING_VESA_1280x1024_72p) \
    E(ML_TIMING_VESA_1600x1200_29i) \
    E(ML_TIMING_VESA_1600x1200_30i) \
    E(ML_TIMING_VESA_1600x1200_60p) \
    E(ML_TIMING_VESA_1600x1200_72p)

// Ordered by refresh rate after the two interlaced entries, where the list above goes by
// resolution. Only the order of the reported signals depends on this.
#define QEMML_TIMINGS_VESA_SIGNAL(E) \
    E(ML_TIMING_VESA_1600x1200_29i) \
    E(ML_TIMING_VESA_1600x1200_30i) \
    E(ML_TIMING_VESA_640x480_60p) \
    E(ML_TIMING_VESA_800x600_60p) \
    E(ML_TIMING_VESA_1024x768_60p) \
    E(ML_TIMING_VESA_1280x1024_60p) \
    E(ML_TIMING_VESA_1600x1200_60p) \
    E(ML_TIMING_VESA_640x480_72p) \
    E(ML_TIMING_VESA_800x600_72p) \
    E(ML_TIMING_VESA_1024x768_72p) \
    E(ML_TIMING_VESA_1280x1024_72p) \
    E(ML_TIMING_VESA_1600x1200_72p)

const qemml_param_enum kDeviceStates[] = {
    QEMML_ENUM(ML_DEVICE_STATE_READY, kAll),     QEMML_ENUM(ML_DEVICE_STATE_TRANSFERRING, kAll),
    QEMML_ENUM(ML_DEVICE_STATE_WAITING, kAll),   QEMML_ENUM(ML_DEVICE_STATE_ABORTING, kAll),
    QEMML_ENUM(ML_DEVICE_STATE_FINISHING, kAll),
};

const qemml_param_enum kDeviceEvents[] = {
    QEMML_ENUM(ML_EVENT_VIDEO_SEQUENCE_LOST, kAll),
    QEMML_ENUM(ML_EVENT_VIDEO_VERTICAL_RETRACE, kAll),
};

const qemml_param_enum kTimings[] = {
    QEMML_TIMINGS_COMMON(QEMML_TIMING_ENTRY) QEMML_TIMINGS_VESA(QEMML_TIMING_ENTRY)
};

// The first two entries are not tied to a raster, so they are reported even when no device is
// given, while the timings after them are then dropped.
const qemml_param_enum kSignals[] = {
    QEMML_ENUM(ML_TIMING_UNKNOWN, kAll),
    QEMML_ENUM(ML_TIMING_NONE, kAll),
    QEMML_TIMINGS_COMMON(QEMML_TIMING_ENTRY) QEMML_TIMINGS_VESA_SIGNAL(QEMML_TIMING_ENTRY)
};

const qemml_param_enum kVideoColorspaces[] = {
    QEMML_ENUM(ML_COLORSPACE_CBYCR_601_HEAD, kAll),     QEMML_ENUM(ML_COLORSPACE_RGB_601_FULL, kAll),
    QEMML_ENUM(ML_COLORSPACE_RGB_601_HEAD, kExtended),  QEMML_ENUM(ML_COLORSPACE_CBYCR_709_HEAD, kExtended),
    QEMML_ENUM(ML_COLORSPACE_RGB_709_FULL, kExtended),  QEMML_ENUM(ML_COLORSPACE_RGB_709_HEAD, kExtended),
};

const qemml_param_enum kSamplings[] = {
    QEMML_ENUM(ML_SAMPLING_422, kAll),
    QEMML_ENUM(ML_SAMPLING_4224, kAll),
    QEMML_ENUM(ML_SAMPLING_444, kAll),
    QEMML_ENUM(ML_SAMPLING_4444, kAll),
};

const qemml_param_enum kGenlockTypes[] = {
    QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_INTERNAL, kAll),        QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_EXTERNAL, kAll),
    QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_BILEVEL, kAll),         QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_TRILEVEL, kExtended),
    QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVF, kExtended), QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVR, kExtended),
    QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVF, kExtended), QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVR, kExtended),
    QEMML_ENUM(ML_VIDEO_GENLOCK_TYPE_BILEVELSDTV, kExtended),
};

const qemml_param_enum kSyncOutputs[] = {
    QEMML_ENUM(ML_VIDEO_SYNCOUT_DEFAULT, kAll),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_BILEVEL, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_BILEVELGRN, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_BILEVEL4, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_BILEVEL4GRN, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_TRILEVEL, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_TRILEVELGRN, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVF, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVR, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVF, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVR, kExtended),
    QEMML_ENUM(ML_VIDEO_SYNCOUT_TYPE_AUTOMATIC, kExtended),
};

const qemml_param_enum kCompressions[] = {
    QEMML_ENUM(ML_COMPRESSION_UNCOMPRESSED, kAll),
};

const qemml_param_enum kImageColorspaces[] = {
    QEMML_ENUM(ML_COLORSPACE_RGB_601_FULL, kAll),        QEMML_ENUM(ML_COLORSPACE_RGB_601_HEAD, kAll),
    QEMML_ENUM(ML_COLORSPACE_CBYCR_601_FULL, kAll),      QEMML_ENUM(ML_COLORSPACE_CBYCR_601_HEAD, kAll),
    QEMML_ENUM(ML_COLORSPACE_RGB_709_FULL, kExtended),   QEMML_ENUM(ML_COLORSPACE_RGB_709_HEAD, kExtended),
    QEMML_ENUM(ML_COLORSPACE_CBYCR_709_FULL, kExtended), QEMML_ENUM(ML_COLORSPACE_CBYCR_709_HEAD, kExtended),
};

const qemml_param_enum kPackings[] = {
    QEMML_ENUM(ML_PACKING_8, kAll),
    QEMML_ENUM(ML_PACKING_8_R, kAll),
    QEMML_ENUM(ML_PACKING_10_10_10_2, kAll),
    QEMML_ENUM(ML_PACKING_10_10_10_2_R, kAll),
    QEMML_ENUM(ML_PACKING_12, kExtended),
    QEMML_ENUM(ML_PACKING_16, kExtended),
    QEMML_ENUM(ML_PACKING_16_R, kExtended),
    QEMML_ENUM(ML_PACKING_16_LE, kExtended),
    QEMML_ENUM(ML_PACKING_16_R_LE, kExtended),
};

const qemml_param_enum kTemporalSamplings[] = {
    QEMML_ENUM(ML_TEMPORAL_SAMPLING_FIELD_BASED, kAll),
    QEMML_ENUM(ML_TEMPORAL_SAMPLING_PROGRESSIVE, kAll),
};

const qemml_param_enum kInterleaveModes[] = {
    QEMML_ENUM(ML_INTERLEAVE_MODE_INTERLEAVED, kAll),
    QEMML_ENUM(ML_INTERLEAVE_MODE_SINGLE_FIELD, kAll),
};

const qemml_param_enum kDominances[] = {
    QEMML_ENUM(ML_DOMINANCE_F1, kAll),
    QEMML_ENUM(ML_DOMINANCE_F2, kAll),
};

const qemml_param_enum kOrientations[] = {
    QEMML_ENUM(ML_ORIENTATION_TOP_TO_BOTTOM, kAll),
    QEMML_ENUM(ML_ORIENTATION_BOTTOM_TO_TOP, kAll),
};

const qemml_param_enum kAudioFormats[] = {
    QEMML_ENUM(ML_AUDIO_FORMAT_S24in32L, kAll), QEMML_ENUM(ML_AUDIO_FORMAT_S20in32L, kAll),
    QEMML_ENUM(ML_AUDIO_FORMAT_S8, kAll),       QEMML_ENUM(ML_AUDIO_FORMAT_U8, kAll),
    QEMML_ENUM(ML_AUDIO_FORMAT_S16, kAll),      QEMML_ENUM(ML_AUDIO_FORMAT_U16, kAll),
    QEMML_ENUM(ML_AUDIO_FORMAT_S24in32R, kAll), QEMML_ENUM(ML_AUDIO_FORMAT_R32, kAll),
    QEMML_ENUM(ML_AUDIO_FORMAT_R64, kAll),
};

// With 8 audio channels the result is mono, stereo, 4, 6 and 8; with 16 the last entry joins them;
// with fewer than 8 just mono and stereo remain.
const qemml_param_enum kAudioChannels[] = {
    QEMML_ENUM(ML_CHANNELS_MONO, kAll),   QEMML_ENUM(ML_CHANNELS_STEREO, kAll),
    QEMML_ENUM(ML_CHANNELS_4, kChannels8), QEMML_ENUM(ML_CHANNELS_6, kChannels8),
    QEMML_ENUM(ML_CHANNELS_8, kChannels8), QEMML_ENUM(ML_CHANNELS_16, kChannels16),
};

// Defaults, minima and maxima. Two-value lists are positional: the 525-line
// rasters first, the 625-line rasters second.
const std::int32_t kZero[] = {0};
// Defaults are reached through a pointer, which keeps a default of zero (kZero) apart from having
// no default (nullptr). One element is enough, since qemml_caps_param reads just the first.
const std::int32_t kOne[] = {1};
const std::int32_t kTwo[] = {2};
// Serves as default, minimum and maximum of the video precision, which pins that parameter to ten.
const std::int32_t kTen[] = {10};
const std::int32_t k720[] = {720};
const std::int32_t k486[] = {486};
// Paired with k288 below: one is the minimum and the other the maximum of the second height, so a
// single range runs from 240 to 288.
const std::int32_t k240[] = {240};
const std::int32_t k288[] = {288};
// Used for both the minima and the maxima, so each position allows exactly one value: 486 to 486
// or 576 to 576. It does not describe a range from 486 to 576.
const std::int32_t k486And576[] = {486, 576};
const std::int32_t kCbYCr601Head[] = {ML_COLORSPACE_CBYCR_601_HEAD};
const std::int32_t kRgb601Full[] = {ML_COLORSPACE_RGB_601_FULL};
const std::int32_t kSampling422[] = {ML_SAMPLING_422};
const std::int32_t kPacking8[] = {ML_PACKING_8};
const std::int32_t kS24in32L[] = {ML_AUDIO_FORMAT_S24in32L};

// Works on real arrays only. Given a pointer, sizeof would measure the pointer and the count would
// be wrong without a compile error being certain.
#define QEMML_COUNT(array) static_cast<int>(sizeof(array) / sizeof((array)[0]))
// Expands to two initializers, the pointer and its count, so one use fills two neighbouring fields
// of a record and the two cannot drift apart.
#define QEMML_LIST(array) array, QEMML_COUNT(array)
#define QEMML_NONE nullptr, 0

// Each row gives the identifier, name, value type, access bits, default, then minima, maxima and
// enumeration entries as pointer and count pairs. The size is fixed by QEMML_PARAMS: too many rows
// fail to compile, while too few would leave zeroed records at the end, and qemml_caps_path would
// publish their identifier 0. Keep the constant and the rows in step. Row order is also the order
// in which a path lists its parameters.
const qemml_param_caps kParams[QEMML_PARAMS] = {
    {ML_DEVICE_STATE_INT32, "ML_DEVICE_STATE_INT32", 0x12, 0x403, nullptr, QEMML_NONE, QEMML_NONE, QEMML_LIST(kDeviceStates)},
    {ML_DEVICE_EVENTS_INT32_ARRAY, "ML_DEVICE_EVENTS_INT32_ARRAY", 0x42, 0x403, nullptr, QEMML_NONE, QEMML_NONE, QEMML_LIST(kDeviceEvents)},
    {ML_QUEUE_RECEIVE_WAITABLE_INT32, "ML_QUEUE_RECEIVE_WAITABLE_INT32", 0x12, 0x2401, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_QUEUE_SEND_WAITABLE_INT32, "ML_QUEUE_SEND_WAITABLE_INT32", 0x12, 0x2401, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_QUEUE_SEND_COUNT_INT32, "ML_QUEUE_SEND_COUNT_INT32", 0x12, 0x2401, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_QUEUE_RECEIVE_COUNT_INT32, "ML_QUEUE_RECEIVE_COUNT_INT32", 0x12, 0x2401, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_VIDEO_TIMING_INT32, "ML_VIDEO_TIMING_INT32", 0x12, 0x403, kTwo, QEMML_NONE, QEMML_NONE, QEMML_LIST(kTimings)},
    {ML_VIDEO_SIGNAL_PRESENT_INT32, "ML_VIDEO_SIGNAL_PRESENT_INT32", 0x12, 0x2401, kOne, QEMML_NONE, QEMML_NONE, QEMML_LIST(kSignals)},
    {ML_VIDEO_PRECISION_INT32, "ML_VIDEO_PRECISION_INT32", 0x12, 0x403, kTen, QEMML_LIST(kTen), QEMML_LIST(kTen), QEMML_NONE},
    {ML_VIDEO_COLORSPACE_INT32, "ML_VIDEO_COLORSPACE_INT32", 0x12, 0x403, kCbYCr601Head, QEMML_NONE, QEMML_NONE, QEMML_LIST(kVideoColorspaces)},
    {ML_VIDEO_SAMPLING_INT32, "ML_VIDEO_SAMPLING_INT32", 0x12, 0x403, kSampling422, QEMML_NONE, QEMML_NONE, QEMML_LIST(kSamplings)},
    {ML_VIDEO_GENLOCK_TYPE_INT32, "ML_VIDEO_GENLOCK_TYPE_INT32", 0x12, 0x403, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kGenlockTypes)},
    {ML_VIDEO_SYNCOUT_INT32, "ML_VIDEO_SYNCOUT_INT32", 0x12, 0x403, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kSyncOutputs)},
    {ML_VIDEO_WIDTH_INT32, "ML_VIDEO_WIDTH_INT32", 0x12, 0xc03, k720, QEMML_LIST(k720), QEMML_LIST(k720), QEMML_NONE},
    {ML_VIDEO_HEIGHT_F1_INT32, "ML_VIDEO_HEIGHT_F1_INT32", 0x12, 0xc03, k486, QEMML_LIST(k486And576), QEMML_LIST(k486And576), QEMML_NONE},
    {ML_VIDEO_HEIGHT_F2_INT32, "ML_VIDEO_HEIGHT_F2_INT32", 0x12, 0xc03, k240, QEMML_LIST(k240), QEMML_LIST(k288), QEMML_NONE},
    {ML_VIDEO_START_X_INT32, "ML_VIDEO_START_X_INT32", 0x12, 0xc03, kZero, QEMML_LIST(kZero), QEMML_LIST(kZero), QEMML_NONE},
    {ML_VIDEO_START_Y_F1_INT32, "ML_VIDEO_START_Y_F1_INT32", 0x12, 0xc03, kZero, QEMML_LIST(kZero), QEMML_LIST(kZero), QEMML_NONE},
    {ML_VIDEO_START_Y_F2_INT32, "ML_VIDEO_START_Y_F2_INT32", 0x12, 0xc03, kZero, QEMML_LIST(kZero), QEMML_LIST(kZero), QEMML_NONE},
    {ML_IMAGE_COMPRESSION_INT32, "ML_IMAGE_COMPRESSION_INT32", 0x12, 0xc01, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kCompressions)},
    {ML_IMAGE_COLORSPACE_INT32, "ML_IMAGE_COLORSPACE_INT32", 0x12, 0xc03, kRgb601Full, QEMML_NONE, QEMML_NONE, QEMML_LIST(kImageColorspaces)},
    {ML_IMAGE_PACKING_INT32, "ML_IMAGE_PACKING_INT32", 0x12, 0x3403, kPacking8, QEMML_NONE, QEMML_NONE, QEMML_LIST(kPackings)},
    {ML_IMAGE_SAMPLING_INT32, "ML_IMAGE_SAMPLING_INT32", 0x12, 0x3403, kSampling422, QEMML_NONE, QEMML_NONE, QEMML_LIST(kSamplings)},
    {ML_IMAGE_TEMPORAL_SAMPLING_INT32, "ML_IMAGE_TEMPORAL_SAMPLING_INT32", 0x12, 0x3403, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kTemporalSamplings)},
    {ML_IMAGE_INTERLEAVE_MODE_INT32, "ML_IMAGE_INTERLEAVE_MODE_INT32", 0x12, 0x3403, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kInterleaveModes)},
    {ML_IMAGE_HEIGHT_1_INT32, "ML_IMAGE_HEIGHT_1_INT32", 0x12, 0x3403, k486, QEMML_LIST(k486And576), QEMML_LIST(k486And576), QEMML_NONE},
    {ML_IMAGE_HEIGHT_2_INT32, "ML_IMAGE_HEIGHT_2_INT32", 0x12, 0x3403, k240, QEMML_LIST(k240), QEMML_LIST(k288), QEMML_NONE},
    {ML_IMAGE_WIDTH_INT32, "ML_IMAGE_WIDTH_INT32", 0x12, 0x3403, k720, QEMML_LIST(k720), QEMML_LIST(k720), QEMML_NONE},
    {ML_IMAGE_DOMINANCE_INT32, "ML_IMAGE_DOMINANCE_INT32", 0x12, 0x3403, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kDominances)},
    {ML_IMAGE_ORIENTATION_INT32, "ML_IMAGE_ORIENTATION_INT32", 0x12, 0x3403, kZero, QEMML_NONE, QEMML_NONE, QEMML_LIST(kOrientations)},
    {ML_AUDIO_FORMAT_INT32, "ML_AUDIO_FORMAT_INT32", 0x12, 0x403, kS24in32L, QEMML_NONE, QEMML_NONE, QEMML_LIST(kAudioFormats)},
    {ML_AUDIO_CHANNELS_INT32, "ML_AUDIO_CHANNELS_INT32", 0x12, 0x403, kOne, QEMML_NONE, QEMML_NONE, QEMML_LIST(kAudioChannels)},
    {ML_IMAGE_BUFFER_POINTER, "ML_IMAGE_BUFFER_POINTER", 0x21, 0x3003, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_IMAGE_BUFFER_SIZE_INT32, "ML_IMAGE_BUFFER_SIZE_INT32", 0x12, 0x2c01, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_VIDEO_MSC_INT64, "ML_VIDEO_MSC_INT64", 0x13, 0x3c03, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_VIDEO_UST_INT64, "ML_VIDEO_UST_INT64", 0x13, 0x3c03, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_AUDIO_BUFFER_POINTER, "ML_AUDIO_BUFFER_POINTER", 0x21, 0x3003, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_AUDIO_BUFFER_SIZE_INT32, "ML_AUDIO_BUFFER_SIZE_INT32", 0x12, 0x2c01, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_AUDIO_MSC_INT64, "ML_AUDIO_MSC_INT64", 0x13, 0x3c03, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_AUDIO_UST_INT64, "ML_AUDIO_UST_INT64", 0x13, 0x3c03, nullptr, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_VITC_TIMECODE_INT32, "ML_VITC_TIMECODE_INT32", 0x12, 0x3c03, kZero, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_VITC_USERDATA_INT32, "ML_VITC_USERDATA_INT32", 0x12, 0x3c03, kZero, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_VITC_INCOMING_LINE_NUMBER_INT32, "ML_VITC_INCOMING_LINE_NUMBER_INT32", 0x12, 0x2401, kZero, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_LTC_TIMECODE_INT32, "ML_LTC_TIMECODE_INT32", 0x12, 0x3c03, kZero, QEMML_NONE, QEMML_NONE, QEMML_NONE},
    {ML_LTC_USERDATA_INT32, "ML_LTC_USERDATA_INT32", 0x12, 0x3c03, kZero, QEMML_NONE, QEMML_NONE, QEMML_NONE},
};

// Collects the entries of a list and the arrays they point to, then makes
// the one-block copy. Building may throw std::bad_alloc; the builders catch
// it and answer 2.
class ListBuilder {
public:
    // A single value is stored in the entry itself with length 1; the maximum length stays zero
    // from the initialization.
    void Int32(std::int64_t id, std::int32_t value)
    {
        MLpv pv{};
        pv.param = id;
        pv.value.int32 = value;
        pv.length = 1;
        mEntries.push_back(pv);
    }
    void Int64(std::int64_t id, std::int64_t value)
    {
        MLpv pv{};
        pv.param = id;
        pv.value.int64 = value;
        pv.length = 1;
        mEntries.push_back(pv);
    }
    // A text with its terminator; length and maximum length as given.
    void Text(std::int64_t id, const std::string& text, std::int32_t length, std::int32_t maxLength)
    {
        // The text is copied first and the entry then points at the copy, so callers may pass
        // temporaries such as the name built in qemml_caps_device.
        mTexts.push_back(text);
        MLpv pv{};
        pv.param = id;
        // Taking the address of element 0 gives a writable pointer and is also valid for an empty
        // string, where it points at the terminator.
        pv.value.pByte = reinterpret_cast<MLbyte*>(&mTexts.back()[0]);
        pv.length = length;
        pv.maxLength = maxLength;
        mEntries.push_back(pv);
    }
    void Text(std::int64_t id, const std::string& text)
    {
        // The terminator counts towards the length: "VideoIn" has seven letters and is reported
        // with length 8.
        const auto n = static_cast<std::int32_t>(text.size() + 1);
        Text(id, text, n, n);
    }
    // Length the element count; maximum length the same unless given.
    void Int64Array(std::int64_t id, const std::vector<std::int64_t>& values, std::int32_t maxLength = -1)
    {
        mInt64.push_back(values);
        MLpv pv{};
        pv.param = id;
        // An empty array is reported as a null pointer with length 0, but the entry itself is
        // still added, so readers can find the identifier and see that it has no elements.
        pv.value.pInt64 = mInt64.back().empty() ? nullptr : mInt64.back().data();
        pv.length = static_cast<std::int32_t>(values.size());
        // Only a negative argument means "same as the length". Zero is a real value and is kept,
        // which qemml_caps_system relies on for its device list.
        pv.maxLength = maxLength < 0 ? pv.length : maxLength;
        mEntries.push_back(pv);
    }
    // Same scheme as Int64Array, with the maximum length fixed to the element count.
    void Int32Array(std::int64_t id, const std::vector<std::int32_t>& values)
    {
        mInt32.push_back(values);
        MLpv pv{};
        pv.param = id;
        pv.value.pInt32 = mInt32.back().empty() ? nullptr : mInt32.back().data();
        pv.length = pv.maxLength = static_cast<std::int32_t>(values.size());
        mEntries.push_back(pv);
    }
    // Adds the entry as it stands and stores nothing for it. Anything it points to must stay alive
    // until Finish has made the copy.
    void Raw(const MLpv& pv) { mEntries.push_back(pv); }

    // Call this once and last: the zeroed entry it appends ends the list, and entries added
    // afterwards would lie behind that end. The builder's own storage disappears when BuildList
    // returns, so the caller's list has to come from the copy and not from mEntries.
    int Finish(MLpv** list)
    {
        mEntries.push_back(MLpv{});
        return qemml_pv_dup(mEntries.data(), list);
    }

private:
    std::vector<MLpv> mEntries;
    // Lists rather than vectors, because entries already hold addresses into these elements. A
    // growing vector would move its strings, and short strings usually keep their characters
    // inside the object, so earlier pointers would dangle. List nodes stay where they are.
    std::list<std::string> mTexts;
    std::list<std::vector<std::int64_t>> mInt64;
    std::list<std::vector<std::int32_t>> mInt32;
};

// Common frame of the capability builders: it checks the output pointer, lets build fill a
// ListBuilder, and turns the result into the caller's list. Exceptions other than std::bad_alloc
// pass through to the caller.
template <typename Build>
int BuildList(MLpv** list, Build build)
{
    // The output is cleared before any work starts, so when build reports an error or memory runs
    // out while filling the builder, the caller finds null and not a stale pointer.
    if (!list)
        return ML_STATUS_INVALID_ARGUMENT;
    *list = nullptr;
    // The builder and the whole of build run inside the try. That is why the callers gather their
    // identifier vectors inside the lambda: those allocations are then covered as well.
    try {
        ListBuilder builder;
        const int status = build(builder);
        // A failing build gives up here; the entries gathered so far are dropped with the builder
        // and no copy is made.
        if (status != ML_STATUS_NO_ERROR)
            return status;
        return builder.Finish(list);
    } catch (const std::bad_alloc&) {
        return ML_STATUS_OUT_OF_MEMORY;
    }
}

// Turns the number of audio channels into the set of filter bits that pass. The masks are 5 below
// 8 channels, 13 from 8 and 29 from 16. kTiming is left out on purpose of the scheme, since
// qemml_enum_passes handles timings before it asks for this mask.
std::int32_t AudioMask(const qemml_devinfo* device)
{
    // No device counts as zero channels, so the general entries can still be listed without one.
    const int channels = device ? device->tail.audiochannels : 0;
    // The larger limit has to be tested first, because 16 channels would also satisfy the test for
    // 8.
    if (channels >= 16)
        return kAll | kExtended | kChannels8 | kChannels16;
    if (channels >= 8)
        return kAll | kExtended | kChannels8;
    return kAll | kExtended;
}

// The identifier of the device of an object (type 2, its device field).
std::int64_t DeviceOf(std::int64_t id)
{
    // Keeps bits 44 to 47 of the identifier, which select the device, and puts the device type
    // into the top four bits. With 3 in the device field, a jack and a path of that device both
    // give 0x2000300000000000. The shift is done unsigned so that no bit is moved into a sign.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(QEMML_TYPE_DEVICE) << 60) |
                                     (static_cast<std::uint64_t>(id) & 0x0000f00000000000ULL));
}

// The library's build date and time ("Mmm dd yyyy hh:mm:ss").
const char* BuildTime()
{
    // Both macros are fixed when this source file is compiled, so the text does not change when
    // only other files are rebuilt. The literals are joined into one string that lives as long as
    // the program.
    return __DATE__ " " __TIME__;
}

}  // namespace

// The table has no end marker; callers walk it with QEMML_PARAMS as the bound.
const qemml_param_caps* qemml_param_table()
{
    return kParams;
}

// A linear search that answers null for an unknown identifier. The result points into the constant
// table, so it stays valid and must not be freed.
const qemml_param_caps* qemml_param_find(std::int64_t id)
{
    for (const qemml_param_caps& record : kParams) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

// Decides whether an enumeration entry is reported for a device. Timings depend on the rasters the
// device offers, and all other entries on its audio mask.
bool qemml_enum_passes(const qemml_devinfo* device, const qemml_param_enum& entry)
{
    if (entry.filter == kTiming) {
        // Without a device no raster can be confirmed, so timings are refused here, while other
        // entries go on to the mask test.
        if (!device)
            return false;
        // A result of -1 means the timing has no raster. It must be caught before masking, since
        // -1 & 0xfff would give 4095 and look like a code.
        const int raster = qemml_raster_from_timing(entry.value);
        if (raster == -1)
            return false;
        // The low twelve bits are the index into modeavailable; higher bits are ignored. A raster
        // of 0x1005, for example, is looked up as code 5.
        const int code = raster & 0xfff;
        // The bound comes first so that codes from 261 to 4095 are refused without reading the
        // array. Just the value 1 counts as available, not any nonzero value.
        return code <= 260 && device->tail.modeavailable[code] == 1;
    }
    return (entry.filter & AudioMask(device)) != 0;
}

int qemml_caps_system(MLpv** list)
{
    // Builds the top of the object tree, from which a caller gets the device identifiers for the
    // next query.
    return BuildList(list, [](ListBuilder& b) {
        b.Int64(ML_ID_INT64, QEMML_SYSTEM_ENTRY_ID);
        // Length 10 is the nine letters plus the terminator; the maximum length is deliberately
        // passed as 0 instead of using the shorter Text.
        b.Text(ML_NAME_BYTE_ARRAY, "localhost", 10, 0);
        std::vector<std::int64_t> devices;
        for (int d = 0; d < qemml_device_count(); ++d)
            devices.push_back(qemml_make_device_id(d));
        // If no device is present, the entry is still there with a null pointer and length 0.
        b.Int64Array(ML_SYSTEM_DEVICE_IDS_INT64_ARRAY, devices, 0);
        return ML_STATUS_NO_ERROR;
    });
}

int qemml_caps_device(std::int64_t id, const qemml_devinfo* device, MLpv** list)
{
    // The device record is read below for its name and card number, so null has to be refused
    // first. This return and the next come before BuildList, so *list keeps whatever value the
    // caller had in it.
    if (!device)
        return ML_STATUS_INVALID_ID;
    if (QEMML_JACKS > 10 || QEMML_PATHS > 10)
        return ML_STATUS_INSUFFICIENT_RESOURCES;
    return BuildList(list, [&](ListBuilder& b) {
        b.Int64(ML_ID_INT64, id);
        // strnlen limits the name to its field, so a name that fills the field without a
        // terminator is not read beyond it; Text then supplies the terminator.
        b.Text(ML_NAME_BYTE_ARRAY, std::string(device->name, strnlen(device->name, sizeof device->name)));
        b.Int64(ML_PARENT_ID_INT64, qemml_system_value());
        b.Int32(ML_DEVICE_VERSION_INT32, 0x6000000);
        b.Int32(ML_DEVICE_INDEX_INT32, device->card);
        // The location entry carries the build date and time, not anything read from the device.
        b.Text(ML_DEVICE_LOCATION_BYTE_ARRAY, BuildTime());
        std::vector<std::int64_t> jacks;
        // The children are numbered from 0, and qemml_caps_jack and qemml_caps_path accept just
        // the indices 0 and 1. Raising either count means extending those two functions as well.
        for (int j = 0; j < QEMML_JACKS; ++j)
            jacks.push_back(qemml_make_jack_id(id, j));
        b.Int64Array(ML_DEVICE_JACK_IDS_INT64_ARRAY, jacks);
        std::vector<std::int64_t> paths;
        for (int p = 0; p < QEMML_PATHS; ++p)
            paths.push_back(qemml_make_path_id(id, p));
        b.Int64Array(ML_DEVICE_PATH_IDS_INT64_ARRAY, paths);
        // The empty braces make an empty vector, so the entry is listed but holds no identifiers.
        b.Int64Array(ML_DEVICE_XCODE_IDS_INT64_ARRAY, {});
        return ML_STATUS_NO_ERROR;
    });
}

int qemml_caps_jack(std::int64_t id, MLpv** list)
{
    const int jack = qemml_id_index(id);
    // Checked before BuildList, because the name, direction and path below are all chosen from
    // this index.
    if (jack != 0 && jack != 1)
        return ML_STATUS_INVALID_ID;
    return BuildList(list, [&](ListBuilder& b) {
        b.Int64(ML_ID_INT64, id);
        b.Text(ML_NAME_BYTE_ARRAY, qemml_jack_name(jack));
        // The parent is worked out from the jack's own identifier, so no device record is needed
        // here.
        b.Int64(ML_PARENT_ID_INT64, DeviceOf(id));
        b.Int32(ML_JACK_TYPE_INT32, ML_JACK_TYPE_VIDEO);
        // Jack 0 is the output and jack 1 the input, in line with the paths of the same index.
        b.Int32(ML_JACK_DIRECTION_INT32, jack == 0 ? ML_DIRECTION_OUT : ML_DIRECTION_IN);
        // Jack and path share their index: jack 0 belongs to path 0 and jack 1 to path 1. The
        // braces make a list of one identifier, not a vector of that size.
        b.Int64Array(ML_JACK_PATH_IDS_INT64_ARRAY, {qemml_make_path_id(id, jack)});
        b.Int64Array(ML_PARAM_IDS_INT64_ARRAY, {});
        return ML_STATUS_NO_ERROR;
    });
}

// Describes a path and its link to a jack; the parameters are listed by identifier alone, and
// their details come from qemml_pvgetcapabilities.
int qemml_caps_path(std::int64_t id, MLpv** list)
{
    const int path = qemml_id_index(id);
    if (path != 0 && path != 1)
        return ML_STATUS_INVALID_ID;
    return BuildList(list, [&](ListBuilder& b) {
        b.Int64(ML_ID_INT64, id);
        b.Text(ML_NAME_BYTE_ARRAY, path == 0 ? "VideoOut" : "VideoIn");
        b.Int64(ML_PARENT_ID_INT64, DeviceOf(id));
        b.Int32(ML_PATH_TYPE_INT32, path == 0 ? 1 : 0);
        b.Int32(ML_PATH_COMPONENT_ALIGNMENT_INT32, 8);
        b.Int32(ML_PATH_BUFFER_ALIGNMENT_INT32, 8);
        // Each path has a jack at one end only, and the other end is reported as 0. Path 0 gives
        // source 0 and destination jack 0, path 1 gives source jack 1 and destination 0. The
        // pairing must match the one in qemml_caps_jack.
        b.Int64(ML_PATH_SRC_JACK_ID_INT64, path == 0 ? 0 : qemml_make_jack_id(id, 1));
        b.Int64(ML_PATH_DST_JACK_ID_INT64, path == 0 ? qemml_make_jack_id(id, 0) : 0);
        std::vector<std::int64_t> params;
        // The whole table is listed whichever path is asked for, so both paths report the same
        // parameters in the same order.
        for (const qemml_param_caps& record : kParams)
            params.push_back(record.id);
        b.Int64Array(ML_PARAM_IDS_INT64_ARRAY, params);
        return ML_STATUS_NO_ERROR;
    });
}

// Describes one parameter. The object becomes the parent in the list, and the device serves solely
// to filter the enumeration entries, so null is accepted and merely shortens the result.
int qemml_caps_param(const qemml_param_caps& record, std::int64_t object, const qemml_devinfo* device, MLpv** list)
{
    return BuildList(list, [&](ListBuilder& b) {
        b.Int64(ML_ID_INT64, record.id);
        b.Text(ML_NAME_BYTE_ARRAY, record.name);
        b.Int64(ML_PARENT_ID_INT64, object);
        b.Int32(ML_PARAM_TYPE_INT32, record.type);
        b.Int32(ML_PARAM_ACCESS_INT32, record.access);
        MLpv def{};
        // The value type is merged into the identifier, so a reader can tell from the identifier
        // how to read the default.
        def.param = ML_PARAM_DEFAULT | record.type;
        // Both conditions are needed, since the default is stored as a 32-bit value. Otherwise the
        // entry is still added, with length 0 to show that there is no default.
        if (record.def && record.type == ML_TYPE_INT32) {
            def.value.int32 = *record.def;
            def.length = 1;
        }
        b.Raw(def);
        // The bits 0x1, 0x4 and 0x8 of the value type carry over into the
        // identifiers of the minima and maxima.
        const std::int64_t carried = record.type & 0xd;
        // For type 0x12 the mask 0xd leaves 0 and the identifier stays as it is; for 0x13 it
        // leaves 1. A record without minima has a null pointer and count 0, which gives an empty
        // range and so an empty array.
        b.Int32Array(ML_PARAM_MINS_INT32_ARRAY | carried,
                     std::vector<std::int32_t>(record.mins, record.mins + record.nmins));
        b.Int32Array(ML_PARAM_MAXS_INT32_ARRAY | carried,
                     std::vector<std::int32_t>(record.maxs, record.maxs + record.nmaxs));
        // Values and names are filled in the same pass and under the same filter, so the name at a
        // position always belongs to the value at that position.
        std::vector<std::int32_t> values;
        std::string names;
        std::int32_t count = 0;
        for (int i = 0; i < record.nenums; ++i) {
            const qemml_param_enum& entry = record.enums[i];
            if (!qemml_enum_passes(device, entry))
                continue;
            values.push_back(entry.value);
            names.append(entry.name);
            names.push_back('\0');
            ++count;
        }
        b.Int32Array(ML_PARAM_ENUM_VALUES_INT32_ARRAY, values);
        // The names one after another, each with its terminator.
        const auto bytes = static_cast<std::int32_t>(names.size());
        // With no names left, pop_back on an empty string would be undefined, so this case is
        // handled apart and reported with both lengths 0.
        if (bytes == 0) {
            b.Text(ML_PARAM_ENUM_NAMES_BYTE_ARRAY, std::string(), 0, 0);
        } else {
            names.pop_back();  // Text adds the last terminator again
            // The maximum length carries the number of names here, not a size in bytes. For the
            // two dominances, each name has 15 letters, so the length is 32 and the maximum length
            // 2.
            b.Text(ML_PARAM_ENUM_NAMES_BYTE_ARRAY, names, bytes, count);
        }
        return ML_STATUS_NO_ERROR;
    });
}

// Picks the builder from the object type in the identifier. Only the device case uses the device
// record; the system list is not served here and comes from qemml_caps_system.
int qemml_getcapabilities(std::int64_t id, const qemml_devinfo* device, MLpv** list)
{
    switch (qemml_id_objecttype(id)) {
    case QEMML_TYPE_DEVICE: return qemml_caps_device(id, device, list);
    case QEMML_TYPE_JACK: return qemml_caps_jack(id, list);
    case QEMML_TYPE_PATH: return qemml_caps_path(id, list);
    default: return ML_STATUS_INVALID_ID;
    }
}

// Answers for one parameter of a path: the path identifier is checked and handed on as the parent,
// while the content comes from the parameter's table record.
int qemml_pvgetcapabilities(std::int64_t path, std::int64_t param, const qemml_devinfo* device, MLpv** list)
{
    if (qemml_id_objecttype(path) != QEMML_TYPE_PATH || qemml_id_index(path) > 2)
        return ML_STATUS_INVALID_ID;
    const qemml_param_caps* record = qemml_param_find(param);
    // An unknown parameter gets the same status as a bad path, so the caller cannot tell the two
    // apart; *list is not touched in either case.
    if (!record)
        return ML_STATUS_INVALID_ID;
    return qemml_caps_param(*record, path, device, list);
}
