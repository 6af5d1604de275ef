// Video mode word and ML format mapping, board parameter refresh and the
// control value mappings.
#include "qemml/base/qemml_sv.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "platform/sv/sv.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kSource = "qemml_sv";

#define PROGRAM_ERROR(path) QEMML_PROGRAM_ERROR((path), kSource)

enum class Group { Pad422, Four, Three, One };
enum class Family { RgbFull, CbYCrFull, CbYCrHead };
enum class Order { Plain, Reversed, Second };

struct ColourRow {
    std::uint32_t field;  // bits 16 to 20, shifted down
    int samples;          // samples per pixel
    Group group;
    bool known;           // the image-channel refresh knows it
    int sampling;
    Family family;
    Order order;
};

constexpr ColourRow kColours[] = {
    {0x00, 2, Group::Pad422, true, ML_SAMPLING_422, Family::CbYCrHead, Order::Plain},
    {0x01, 4, Group::Four, true, ML_SAMPLING_4444, Family::RgbFull, Order::Plain},
    {0x02, 1, Group::One, true, 0x4000, Family::CbYCrFull, Order::Plain},
    {0x03, 1, Group::One, false, 0, Family::RgbFull, Order::Plain},
    {0x04, 3, Group::Three, true, ML_SAMPLING_444, Family::RgbFull, Order::Reversed},
    {0x05, 3, Group::Three, true, ML_SAMPLING_4224, Family::CbYCrHead, Order::Plain},
    {0x06, 3, Group::Three, true, ML_SAMPLING_444, Family::CbYCrHead, Order::Plain},
    {0x07, 4, Group::Four, true, ML_SAMPLING_4444, Family::CbYCrHead, Order::Plain},
    {0x0b, 3, Group::Three, true, ML_SAMPLING_444, Family::RgbFull, Order::Plain},
    {0x0c, 4, Group::Four, true, ML_SAMPLING_4444, Family::RgbFull, Order::Second},
    {0x0d, 2, Group::Pad422, false, 0, Family::RgbFull, Order::Plain},
    {0x0e, 4, Group::Four, true, ML_SAMPLING_4444, Family::RgbFull, Order::Reversed},
    {0x0f, 4, Group::Four, true, ML_SAMPLING_4444, Family::RgbFull, Order::Reversed},
    {0x10, 1, Group::One, true, 4, Family::CbYCrFull, Order::Plain},
    {0x11, 3, Group::Three, false, 0, Family::RgbFull, Order::Plain},
    {0x12, 4, Group::Four, false, 0, Family::RgbFull, Order::Plain},
    {0x13, 4, Group::Four, false, 0, Family::RgbFull, Order::Plain},
    {0x14, 1, Group::One, false, 0, Family::RgbFull, Order::Plain},
    {0x15, 3, Group::Three, false, 0, Family::RgbFull, Order::Plain},
    {0x16, 3, Group::Three, false, 0, Family::RgbFull, Order::Plain},
    {0x17, 2, Group::Pad422, false, 0, Family::RgbFull, Order::Plain},
    {0x18, 3, Group::Three, true, ML_SAMPLING_444, Family::CbYCrHead, Order::Reversed},
    {0x19, 1, Group::One, true, 0x4000, Family::CbYCrFull, Order::Plain},
    {0x1a, 1, Group::One, true, 0x4000, Family::CbYCrFull, Order::Plain},
    {0x1b, 1, Group::One, false, 0, Family::RgbFull, Order::Plain},
    {0x1c, 1, Group::One, false, 0, Family::RgbFull, Order::Plain},
    {0x1d, 1, Group::One, false, 0, Family::RgbFull, Order::Plain},
};

struct StorageRow {
    std::uint32_t field;  // bits 24 to 29, shifted down
    int bits;             // 0: no bit depth of its own (no padding rule)
    int numerator;        // bytes per sample as a fraction
    int denominator;
    bool known;
    int plain;
    int reversed;
    int second;  // 0: the reversed packing serves the second order
};

constexpr StorageRow kStorages[] = {
    {0x00, 8, 1, 1, true, ML_PACKING_8, ML_PACKING_8_R, 0x10093108},
    {0x22, 8, 1, 1, false, 0, 0, 0},
    {0x01, 10, 4, 3, true, 0x4001b00a, 0x400e400a, 0},
    {0x02, 10, 4, 3, true, 0x40093003, 0x400e4003, 0},
    {0x03, 10, 4, 3, true, ML_PACKING_10_10_10_2, 0x400c6001, 0},
    {0x0b, 10, 4, 3, true, 0x4001b003, 0x400c6003, 0},
    {0x20, 10, 4, 3, true, 0x40093001, ML_PACKING_10_10_10_2_R, 0},
    {0x23, 10, 4, 3, false, 0, 0, 0},
    {0x28, 10, 4, 3, false, 0, 0, 0},
    {0x29, 10, 4, 3, false, 0, 0, 0},
    {0x2a, 10, 4, 3, false, 0, 0, 0},
    {0x08, 12, 3, 2, true, ML_PACKING_12, ML_PACKING_12, ML_PACKING_12},
    {0x21, 12, 3, 2, true, 0x100e410c, 0x100e410c, 0x100e410c},
    {0x2b, 12, 3, 2, false, 0, 0, 0},
    {0x09, 16, 2, 1, true, ML_PACKING_16_LE, ML_PACKING_16_R_LE, 0},
    {0x0a, 16, 2, 1, true, ML_PACKING_16, ML_PACKING_16_R, 0},
    {0x30, 0, 2, 1, false, 0, 0, 0},
    {0x31, 0, 2, 1, false, 0, 0, 0},
    {0x32, 0, 4, 1, false, 0, 0, 0},
    {0x33, 0, 4, 1, false, 0, 0, 0},
};

const ColourRow* ColourOf(int mode)
{
    const std::uint32_t field = (static_cast<std::uint32_t>(mode) & QEMML_SV_COLOUR) >> 16;
    for (const ColourRow& row : kColours) {
        if (row.field == field)
            return &row;
    }
    return nullptr;
}

const StorageRow* StorageOf(int mode)
{
    const std::uint32_t field = (static_cast<std::uint32_t>(mode) & QEMML_SV_STORAGE) >> 24;
    for (const StorageRow& row : kStorages) {
        if (row.field == field)
            return &row;
    }
    return nullptr;
}

int PadMultiple(Group group, int bits)
{
    static const int kTable[4][4] = {
        // 8, 10, 12, 16 bits
        {4, 6, 8, 2},   // 4:2:2
        {2, 6, 4, 1},   // four components
        {8, 2, 16, 4},  // three components
        {8, 6, 16, 4},  // one component
    };
    const int column = bits == 8 ? 0 : bits == 10 ? 1 : bits == 12 ? 2 : bits == 16 ? 3 : -1;
    if (column < 0)
        return 0;
    return kTable[static_cast<int>(group)][column];
}

int ColorspaceOf(Family family, bool sd)
{
    switch (family) {
    case Family::RgbFull: return sd ? ML_COLORSPACE_RGB_601_FULL : ML_COLORSPACE_RGB_709_FULL;
    case Family::CbYCrFull: return sd ? ML_COLORSPACE_CBYCR_601_FULL : ML_COLORSPACE_CBYCR_709_FULL;
    default: return sd ? ML_COLORSPACE_CBYCR_601_HEAD : ML_COLORSPACE_CBYCR_709_HEAD;
    }
}

bool InSet(int value, std::initializer_list<int> set)
{
    for (int v : set) {
        if (v == value)
            return true;
    }
    return false;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

bool StartsNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        if (!*text || std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

struct TimingRow {
    int raster;
    int timing;
};

// Raster codes and their ML timings; numbers stand where a timing has no
// name.
constexpr TimingRow kTimings[] = {
    {0, ML_TIMING_625},
    {1, ML_TIMING_525},
    {2, ML_TIMING_625_960x576_50i},
    {3, ML_TIMING_525_960x486_5994i},
    {4, ML_TIMING_625_720x592_50i},
    {5, 93},
    {11, 28},
    {12, ML_TIMING_625_720x576_48i},
    {16, 100},
    {17, ML_TIMING_625_720x576_50p},
    {18, 101},
    {29, ML_TIMING_1125_1920x1080_25PsF},
    {30, ML_TIMING_1125_1920x1080_2997PsF},
    {31, ML_TIMING_1125_1920x1080_30PsF},
    {33, ML_TIMING_1125_1920x1035_60i},
    {34, ML_TIMING_1125_1920x1080_60i},
    {35, ML_TIMING_750_1280x720_60p},
    {36, ML_TIMING_1125_1920x1035_5994i},
    {37, ML_TIMING_1125_1920x1080_5994i},
    {38, ML_TIMING_750_1280x720_5994p},
    {39, 23},
    {40, ML_TIMING_1125_1920x1080_50i},
    {41, ML_TIMING_1125_1920x1080_24PsF},
    {42, ML_TIMING_1125_1920x1080_2398PsF},
    {43, ML_TIMING_1125_1920x1080_24p},
    {44, ML_TIMING_1125_1920x1080_2398p},
    {45, ML_TIMING_1125_1920x1080_25p},
    {46, ML_TIMING_1125_1920x1080_2997p},
    {47, ML_TIMING_1125_1920x1080_30p},
    {49, ML_TIMING_750_1280x720_72p},
    {50, ML_TIMING_750_1280x720_7193p},
    {53, ML_TIMING_1125_1920x1080_4795i},
    {54, ML_TIMING_1125_1920x1080_48i},
    {55, ML_TIMING_1125_1920x1080_4795p},
    {56, ML_TIMING_1125_1920x1080_48p},
    {57, ML_TIMING_1125_1920x1080_5994p},
    {58, ML_TIMING_1125_1920x1080_60p},
    {59, 44},
    {60, 45},
    {63, ML_TIMING_750_1280x720_24p},
    {72, ML_TIMING_1980_2048x1556_24p},
    {73, ML_TIMING_1980_2048x1556_24sF},
    {74, 50},
    {82, ML_TIMING_1980_2048x1556_1499sF},
    {83, ML_TIMING_1980_2048x1556_15sF},
    {86, ML_TIMING_VESA_1600x1200_30i},
    {87, ML_TIMING_VESA_640x480_60p},
    {88, ML_TIMING_VESA_800x600_60p},
    {89, ML_TIMING_VESA_1024x768_60p},
    {90, ML_TIMING_VESA_1280x1024_60p},
    {91, ML_TIMING_VESA_1600x1200_60p},
    {92, ML_TIMING_VESA_640x480_72p},
    {93, ML_TIMING_VESA_800x600_72p},
    {94, ML_TIMING_VESA_1024x768_72p},
    {95, ML_TIMING_VESA_1280x1024_72p},
    {96, ML_TIMING_VESA_1600x1200_72p},
    {100, ML_TIMING_750_1280x720_25p},
    {101, ML_TIMING_750_1280x720_30p},
    {102, ML_TIMING_750_1280x720_50p},
    {103, 61},
    {104, 62},
    {105, ML_TIMING_1125_2048x1080_24sF},
    {106, ML_TIMING_1125_2048x1080_24p},
    {107, ML_TIMING_1980_2048x1556_20sF},
    {108, ML_TIMING_1250_1980x1152_50i},
    {109, ML_TIMING_1125_1920x1080_50p},
    {110, ML_TIMING_4096x2160_24sf},
    {111, ML_TIMING_4096x2160_24p},
    {112, ML_TIMING_3840x2400_24sf},
    {113, ML_TIMING_3840x2400_24p},
    {114, ML_TIMING_4096x3112_24sf},
    {115, ML_TIMING_4096x3112_24p},
    {116, ML_TIMING_4096x3112_5sf},
    {117, ML_TIMING_3840x2400_12p},
    {118, ML_TIMING_1125_1920x1080_ARRI_48p},
    {119, ML_TIMING_1125_1920x1080_ARRI_50p},
    {120, ML_TIMING_1125_1920x1080_ARRI_60p},
    {121, 94},
    {122, 96},
    {129, 97},
    {4115, 98},
    {4116, ML_TIMING_525_720x486_5994p},
    {4117, 99},
    {4159, ML_TIMING_750_1280x720_2398p},
    {4182, ML_TIMING_VESA_1600x1200_29i},
    {4197, ML_TIMING_750_1280x720_2997p},
    {4201, ML_TIMING_1125_2048x1080_2398sF},
    {4202, ML_TIMING_1125_2048x1080_2398p},
    {4203, ML_TIMING_1980_2048x1556_1998sF},
    {4214, ML_TIMING_1125_1920x1080_ARRI_4795p},
    {4216, ML_TIMING_1125_1920x1080_ARRI_5994p},
    {4218, 95},
};

}  // namespace

// --- sizes -----------------------------------------------------------------------

int qemml_sv_buffersize(qemml_path* path, int mode, int width, int lines)
{
    const ColourRow* colour = ColourOf(mode);
    const StorageRow* storage = StorageOf(mode);
    if (!colour || !storage) {
        PROGRAM_ERROR(path);
        return 0;
    }
    const long long samples = static_cast<long long>(width) * colour->samples;
    long long bytes = samples * storage->numerator / storage->denominator;
    bytes = (bytes + 3) / 4 * 4;
    const long long total = bytes * lines;
    if (total < 0 || total > INT_MAX) {
        PROGRAM_ERROR(path);
        return 0;
    }
    return static_cast<int>(total);
}

int qemml_sv_linepad(qemml_path* path, int mode, int width)
{
    const ColourRow* colour = ColourOf(mode);
    const StorageRow* storage = StorageOf(mode);
    const int multiple = colour && storage ? PadMultiple(colour->group, storage->bits) : 0;
    if (multiple <= 0) {
        PROGRAM_ERROR(path);
        return width;
    }
    if (width % multiple == 0)
        return width;
    return (width / multiple + 1) * multiple;
}

int qemml_frame_size(qemml_path* path)
{
    if (!path)
        return 0;
    const qemml_imageparams& image = path->params.image;
    long long pixels = static_cast<long long>(image.height1 + image.height2) * image.width;
    if (pixels == 0) {
        PROGRAM_ERROR(path);
        const qemml_videoparams& video = path->params.video;
        pixels = static_cast<long long>(video.height1 + video.height2) * video.width;
    }
    int sampling = 0;
    switch (image.sampling) {
    case 4: case 0x4000: sampling = 1; break;
    case ML_SAMPLING_422: sampling = 2; break;
    case ML_SAMPLING_4224: case ML_SAMPLING_444: case 0x100004: sampling = 3; break;
    case ML_SAMPLING_4444: case 0x200004: sampling = 4; break;
    default:
        PROGRAM_ERROR(path);
        return 0;
    }
    const int packing = image.packing;
    int numerator = 0, denominator = 1;
    if (InSet(packing, {ML_PACKING_8, ML_PACKING_8_R, 0x1004b108, 0x1004e108, 0x10093108, 0x100c6108})) {
        numerator = 1;
    } else if (InSet(packing, {0x1001b10a, 0x1004b10a, 0x1009310a, 0x100e410a})) {
        numerator = 5;
        denominator = 4;
    } else if (InSet(packing, {ML_PACKING_12, 0x1001b20c, 0x100e410c})) {
        numerator = 3;
        denominator = 2;
    } else if (InSet(packing, {ML_PACKING_16, ML_PACKING_16_LE, ML_PACKING_16_R_LE, ML_PACKING_16_R, 0x100c6110})) {
        numerator = 2;
    } else if (InSet(packing, {ML_PACKING_10_10_10_2, ML_PACKING_10_10_10_2_R, 0x4001b003, 0x40093001, 0x40093003,
                               0x400c6001, 0x400c6003, 0x400e4003})) {
        numerator = 4;
        denominator = 3;
    } else {
        PROGRAM_ERROR(path);
        return 0;
    }
    const long long size = pixels * sampling * numerator / denominator;
    if (size < 0 || size > INT_MAX) {
        PROGRAM_ERROR(path);
        return 0;
    }
    return static_cast<int>(size);
}

// --- mode words -------------------------------------------------------------------

int qemml_videomode_from_ml(qemml_path* path, int packing, int colorspace, int sampling, int interleave,
                            int orientation, int layoutflag)
{
    std::uint32_t storage = 0;
    if (InSet(packing, {ML_PACKING_8, ML_PACKING_8_R, 0x1004b108, 0x1004e108, 0x10093108, 0x100c6108}))
        storage = 0;
    else if (packing == ML_PACKING_12)
        storage = 0x08000000;
    else if (InSet(packing, {ML_PACKING_16, ML_PACKING_16_R, 0x100c6110}))
        storage = 0x0a000000;
    else if (InSet(packing, {ML_PACKING_16_LE, ML_PACKING_16_R_LE}))
        storage = 0x09000000;
    else if (packing == 0x100e410c)
        storage = 0x21000000;
    else if (InSet(packing, {ML_PACKING_10_10_10_2, 0x40093001}))
        storage = 0x03000000;
    else if (InSet(packing, {0x4001b003, 0x40093003}))
        storage = 0x0b000000;
    else if (InSet(packing, {0x4001b00a, 0x400e400a}))
        storage = 0x01000000;
    else if (InSet(packing, {0x400c6001, ML_PACKING_10_10_10_2_R}))
        storage = 0x20000000;
    else if (InSet(packing, {0x400c6003, 0x400e4003}))
        storage = 0x02000000;
    else {
        PROGRAM_ERROR(path);
        return -1;
    }
    if ((path && path->layoutflag) || layoutflag)
        sampling = sampling == ML_SAMPLING_4224 ? 0x100004 : sampling == ML_SAMPLING_4444 ? 0x200004 : 0x100000;
    const bool rgb = ((colorspace >> 8) & 0xF) == 1;
    const bool inA = InSet(packing, {ML_PACKING_8, 0x1001b10a, ML_PACKING_12, ML_PACKING_16, ML_PACKING_16_LE,
                                     0x10093108, 0x100c6108, 0x100c6110, 0x100e410c, ML_PACKING_10_10_10_2,
                                     0x4001b003, 0x4001b00a, 0x400c6001, 0x400c6003});
    const bool inB = InSet(packing, {ML_PACKING_8, 0x1001b10a, ML_PACKING_12, ML_PACKING_16, 0x1004e108,
                                     ML_PACKING_16_LE, ML_PACKING_10_10_10_2, 0x4001b003, 0x400c6001, 0x400c6003});
    constexpr int kUnknown = -1;
    int colour = kUnknown;
    switch (sampling) {
    case 4:
        colour = (rgb || inB) ? 0x100000 : kUnknown;
        break;
    case 0x4000:
        colour = (rgb || inB) ? 0x020000 : kUnknown;
        break;
    case ML_SAMPLING_422:
        colour = rgb ? kUnknown : (inB && packing == 0x1004e108) ? 0x0d0000 : 0x000000;
        break;
    case ML_SAMPLING_4224:
        colour = rgb ? (inA ? 0x050000 : kUnknown) : (inB ? 0x050000 : kUnknown);
        break;
    case ML_SAMPLING_444:
        colour = rgb ? (inA ? 0x0b0000 : 0x040000) : (inB ? 0x060000 : 0x180000);
        break;
    case ML_SAMPLING_4444:
        if (rgb && inA)
            colour = packing == 0x10093108                              ? 0x0c0000
                     : (packing == 0x100c6108 || packing == 0x100c6110) ? 0x0e0000
                                                                        : 0x010000;
        else
            colour = rgb ? 0x0f0000 : (inB ? 0x070000 : kUnknown);
        break;
    case 0x100000:
        colour = 0x190000;
        break;
    case 0x100004:
        colour = rgb ? (inA ? 0x110000 : kUnknown) : (inB ? 0x110000 : kUnknown);
        break;
    case 0x200000:
        colour = 0x1a0000;
        break;
    case 0x200004:
        if (rgb && inA)
            colour = (packing == 0x100c6108 || packing == 0x100c6110) ? 0x130000 : 0x120000;
        else
            colour = rgb ? 0x130000 : (inB ? 0x120000 : 0x130000);
        break;
    default:
        break;
    }
    if (colour == kUnknown) {
        PROGRAM_ERROR(path);
        return -1;
    }
    std::uint32_t mode = storage | static_cast<std::uint32_t>(colour);
    if (interleave == ML_INTERLEAVE_MODE_INTERLEAVED)
        mode |= QEMML_SV_FRAME;
    if (orientation == ML_ORIENTATION_BOTTOM_TO_TOP)
        mode |= QEMML_SV_BOTTOMUP;
    return static_cast<int>(mode);
}

int qemml_videomode_alternate(qemml_path* path, int mode, int layoutflag)
{
    (void)path;
    if (!layoutflag)
        return mode;
    const std::uint32_t field = (static_cast<std::uint32_t>(mode) & QEMML_SV_COLOUR) >> 16;
    std::uint32_t alternate = 0x19;
    if (field == 0x01 || field == 0x07 || field == 0x0c)
        alternate = 0x12;
    else if (field == 0x05)
        alternate = 0x11;
    else if (field == 0x0e || field == 0x0f)
        alternate = 0x13;
    return static_cast<int>((static_cast<std::uint32_t>(mode) & ~QEMML_SV_COLOUR) | (alternate << 16));
}

int qemml_videomode_from_text(qemml_path* path, const char* text)
{
    (void)path;
    if (!text)
        text = "";
    std::uint32_t colour = 0x0b0000;
    if (StartsNoCase(text, "rgb"))
        colour = 0x0b0000;
    else if (StartsNoCase(text, "yuv422"))
        colour = 0x000000;
    else if (StartsNoCase(text, "yuv444"))
        colour = 0x060000;
    else if (StartsNoCase(text, "xyz"))
        colour = 0x150000;
    else if (StartsNoCase(text, "ycc"))
        colour = 0x160000;
    std::uint32_t storage = 0x09000000;
    if (const char* bits = std::strchr(text, '/')) {
        if (std::strcmp(bits, "/8") == 0)
            storage = 0;
        else if (std::strcmp(bits, "/10") == 0)
            storage = 0x03000000;
        else if (std::strcmp(bits, "/12") == 0)
            storage = 0x08000000;
    }
    return static_cast<int>(QEMML_SV_FRAME | storage | colour);
}

int qemml_colourcode_from_text(qemml_path* path, const char* text)
{
    (void)path;
    static const char* const kNames[] = {"rgbfull",   "rgbhead",    "601full",   "601head",
                                         "274full",   "274head",    "xyz",       "ycc",
                                         "p3rgbfull", "p3yuvfull",  "p7rgbfull", "p7yuvfull"};
    if (!text)
        return 0;
    for (int i = 0; i < 12; ++i) {
        if (EqualsNoCase(text, kNames[i]))
            return i + 1;
    }
    return 0;
}

int qemml_colourcode_from_colorspace(qemml_path* path, int colorspace)
{
    switch (colorspace) {
    case ML_COLORSPACE_RGB_601_FULL: case 0x121: case ML_COLORSPACE_RGB_709_FULL: return QEMML_COLOUR_RGBFULL;
    case ML_COLORSPACE_RGB_601_HEAD: case 0x122: case ML_COLORSPACE_RGB_709_HEAD: return QEMML_COLOUR_RGBHEAD;
    case ML_COLORSPACE_CBYCR_601_FULL: return QEMML_COLOUR_601FULL;
    case ML_COLORSPACE_CBYCR_601_HEAD: return QEMML_COLOUR_601HEAD;
    case 0x221: case ML_COLORSPACE_CBYCR_709_FULL: return QEMML_COLOUR_274FULL;
    case 0x222: case ML_COLORSPACE_CBYCR_709_HEAD: return QEMML_COLOUR_274HEAD;
    case 0x141: return QEMML_COLOUR_XYZ;
    case 0x241: return QEMML_COLOUR_YCC;
    case 0x181: return QEMML_COLOUR_P3RGBFULL;
    case 0x1101: return QEMML_COLOUR_P7RGBFULL;
    default:
        PROGRAM_ERROR(path);
        return QEMML_COLOUR_274HEAD;
    }
}

int qemml_iomode_format(qemml_path* path, qemml_videoparams* video, int videomode, int iomode, int* colorspace,
                        int* precision, int* sampling)
{
    const std::uint32_t io = static_cast<std::uint32_t>(iomode);
    const int number = static_cast<int>(io & 0xff);
    bool sd = false;
    if (videomode == -1 || (io & 0xc0000)) {
        sd = (io & 0xc0000) == 0x40000;
    } else {
        const int raster = static_cast<int>(static_cast<std::uint32_t>(videomode) & QEMML_SV_RASTER);
        sd = raster <= 5 || raster == 12;
    }
    const bool cbycrNumber = InSet(number, {0, 2, 3, 5, 7, 8, 18});
    bool head = cbycrNumber;
    if ((io & 0x30000) == 0x10000)
        head = true;
    else if ((io & 0x30000) == 0x20000)
        head = false;
    int cs = cbycrNumber ? (sd ? ML_COLORSPACE_CBYCR_601_FULL : ML_COLORSPACE_CBYCR_709_FULL)
                         : (sd ? ML_COLORSPACE_RGB_601_FULL : ML_COLORSPACE_RGB_709_FULL);
    if (head)
        cs += 1;  // every head member follows its full member
    int bits = 10;
    int samp = ML_SAMPLING_422;
    switch (number) {
    case 0: bits = 10; samp = ML_SAMPLING_422; break;
    case 1: case 2: bits = 10; samp = ML_SAMPLING_444; break;
    case 3: bits = 10; samp = ML_SAMPLING_4224; break;
    case 4: case 5: bits = 10; samp = ML_SAMPLING_4444; break;
    case 7: bits = 12; samp = ML_SAMPLING_422; break;
    case 8: case 9: case 11: bits = 12; samp = ML_SAMPLING_444; break;
    case 18: bits = 12; samp = ML_SAMPLING_4224; break;
    default:
        PROGRAM_ERROR(path);
        break;
    }
    if (colorspace)
        *colorspace = cs;
    if (precision)
        *precision = bits;
    if (sampling)
        *sampling = samp;
    if (path) {
        path->iomode = iomode;
        if (video) {
            video->colorspace = cs;
            video->precision = bits;
            video->sampling = samp;
            path->colourrange = head ? 1 : 0;
        }
    }
    return 1;
}

// --- board parameter refresh --------------------------------------------------------

int qemml_updateparams_iomode(qemml_path* path, int jack)
{
    if (!path)
        return 0;
    int value = 0;
    int result = sv_jack_query(path->sv, jack, SV_QUERY_PRIVATE_IOSTORAGEMODE, 0, &value);
    if (result == SV_OK) {
        path->iostoragemode = static_cast<std::int32_t>((static_cast<std::uint32_t>(value) & 0x3b1f0000u) |
                                                        QEMML_SV_FRAME);
    } else {
        path->iostoragemode = 0;
        qemml_log_error(path, "qemml_updateparams_iomode: sv_jack_query(SV_QUERY_PRIVATE_IOSTORAGEMODE) returned %d '%s'",
                        result, sv_errortext(result));
    }
    result = sv_jack_query(path->sv, jack, SV_QUERY_PRIVATE_IOSTORAGEMATRIX, 0, &value);
    if (result == SV_OK) {
        path->iostoragematrix = value;
    } else {
        path->iostoragematrix = 0;
        path->iostoragemode = 0;
        qemml_log_error(path,
                        "qemml_updateparams_iomode: sv_jack_query(SV_QUERY_PRIVATE_IOSTORAGEMATRIX) returned %d '%s'",
                        result, sv_errortext(result));
    }
    return 0;
}

int qemml_updateparams_videomode(qemml_path* path, qemml_videoparams* video, int videomode)
{
    if (!path || !video)
        return 1;
    path->videomode = videomode;
    path->outputwindow = qemml_outputwindow();  // disabled: 1.0, 1.0, 0, 0

    static const struct {
        int code;
        const char* name;
    } kPrivate[] = {{SV_QUERY_PRIVATE_JACK1, "private1"},
                    {SV_QUERY_PRIVATE_JACK2, "private2"},
                    {SV_QUERY_PRIVATE_JACK3, "private3"}};
    std::int32_t* privates[] = {&video->private1, &video->private2, &video->private3};
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        const int result = sv_jack_query(path->sv, path->jack, kPrivate[i].code, 0, &value);
        if (result == SV_OK)
            *privates[i] = value;
        else
            qemml_log_error(path, "qemml_updateparams_videomode: sv_jack_query(%s) returned %d '%s'", kPrivate[i].name,
                            result, sv_errortext(result));
    }
    if (video->private1 && !path->audiodemux) {
        // HDCAM audio layout: a demultiplex buffer with a 4096-aligned start.
        constexpr std::size_t kBlock = 133119;
        path->audiodemuxblock.reset(new (std::nothrow) std::uint8_t[kBlock]);
        if (path->audiodemuxblock) {
            const auto raw = reinterpret_cast<std::uintptr_t>(path->audiodemuxblock.get());
            path->audiodemux = reinterpret_cast<std::uint8_t*>((raw + 4095) & ~static_cast<std::uintptr_t>(4095));
            path->audiodemuxcapacity = 129024;
        } else {
            qemml_log_error(path, "qemml_updateparams_videomode: no memory for the audio demultiplex buffer");
        }
    }

    auto jackQuery = [&](int code, const char* name, int fallback) {
        int value = 0;
        const int result = sv_jack_query(path->sv, path->jack, code, 0, &value);
        if (result == SV_OK)
            return value;
        qemml_log_error(path, "qemml_updateparams_videomode: sv_jack_query(%s) failed %s", name, sv_errortext(result));
        return fallback;
    };
    const int width = jackQuery(SV_QUERY_RASTER_XSIZE, "SV_QUERY_RASTER_XSIZE", 720);
    const int height = jackQuery(SV_QUERY_RASTER_YSIZE, "SV_QUERY_RASTER_YSIZE", 576);
    const int interlace = jackQuery(SV_QUERY_RASTER_INTERLACE, "SV_QUERY_RASTER_INTERLACE", 2);
    const int fps = jackQuery(SV_QUERY_RASTER_FPS, "SV_QUERY_RASTER_FPS", 24);
    const int dropframe = jackQuery(SV_QUERY_RASTER_DROPFRAME, "SV_QUERY_RASTER_DROPFRAME", 0);
    int dominance = 0;
    int result = sv_option_get(path->sv, SV_OPTION_FIELD_DOMINANCE, &dominance);
    if (result != SV_OK) {
        dominance = 0;
        qemml_log_error(path, "qemml_updateparams_videomode: sv_option_get(SV_OPTION_FIELD_DOMINANCE) failed %s",
                        sv_errortext(result));
    }
    int hdmi = 0;
    result = sv_option_get(path->sv, SV_OPTION_HDMIOUTPUT, &hdmi);
    if (result != SV_OK) {
        hdmi = 0;
        qemml_log_error(path, "qemml_updateparams_videomode: sv_option_get(SV_OPTION_HDMIOUTPUT) failed %s",
                        sv_errortext(result));
    }
    path->hdmioutput = hdmi;
    int nohwrender = 0;
    result = sv_query(path->sv, SV_QUERY_PRIVATE_NOHWRENDER, 0, &nohwrender);
    if (result != SV_OK) {
        nohwrender = 0;
        qemml_log_error(path, "qemml_updateparams_videomode: sv_query(SV_QUERY_PRIVATE_NOHWRENDER) failed %s",
                        sv_errortext(result));
    }

    double aspect = 1.0;
    if (height == 576)
        aspect = 16.0 / 15.0;
    else if (height >= 480 && height <= 486)
        aspect = height * 4.0 / 2160.0;

    video->width = width;
    if (interlace == 2) {
        video->height1 = (height + 1) / 2;
        video->height2 = height / 2;
    } else {
        video->height1 = height;
        video->height2 = 0;
    }
    video->pixelaspect = aspect;
    video->startx = 0;
    video->starty1 = 0;
    video->starty2 = 0;
    video->interlace = interlace;
    video->dominance = dominance;
    video->fps = fps;
    video->dropframe = dropframe;
    video->nohwrender = nohwrender;
    return 1;
}

int qemml_updateparam_imagechannel(qemml_path* path, qemml_imageparams* image)
{
    if (!path || !image)
        return 0;
    int mode = 0;
    int result = sv_jack_option_get(path->sv, path->jack, SV_OPTION_VIDEOMODE, &mode);
    if (result != SV_OK) {
        mode = 0;
        qemml_log_error(path, "qemml_updateparam_imagechannel: sv_jack_option_get(SV_OPTION_VIDEOMODE) failed %s",
                        sv_errortext(result));
    }
    auto jackQuery = [&](int code, const char* name, int fallback) {
        int value = 0;
        const int r = sv_jack_query(path->sv, path->jack, code, 0, &value);
        if (r == SV_OK)
            return value;
        qemml_log_error(path, "qemml_updateparam_imagechannel: sv_jack_query(%s) failed %s", name, sv_errortext(r));
        return fallback;
    };
    const int width = jackQuery(SV_QUERY_RASTER_XSIZE, "SV_QUERY_RASTER_XSIZE", 720);
    const int height = jackQuery(SV_QUERY_RASTER_YSIZE, "SV_QUERY_RASTER_YSIZE", 576);
    const int interlace = jackQuery(SV_QUERY_RASTER_INTERLACE, "SV_QUERY_RASTER_INTERLACE", 2);
    const int fps = jackQuery(SV_QUERY_RASTER_FPS, "SV_QUERY_RASTER_FPS", 25);
    const int segmented = jackQuery(SV_QUERY_RASTER_SEGMENTED, "SV_QUERY_RASTER_SEGMENTED", 0);
    const int interlaceid = jackQuery(SV_QUERY_INTERLACEID_VIDEO, "SV_QUERY_INTERLACEID_VIDEO", 12);
    (void)fps;

    const std::uint32_t word = static_cast<std::uint32_t>(mode);
    image->width = width;
    if (word & QEMML_SV_FRAME) {
        image->height1 = height;
        image->height2 = 0;
    } else {
        image->height1 = height / 2;
        image->height2 = height / 2;
    }
    const bool sd = static_cast<int>(word & QEMML_SV_RASTER) <= 5;
    const ColourRow* colour = ColourOf(mode);
    Order order = Order::Plain;
    if (colour && colour->known) {
        image->sampling = colour->sampling;
        image->colorspace = ColorspaceOf(colour->family, sd);
        order = colour->order;
    } else {
        PROGRAM_ERROR(path);
        image->sampling = ML_SAMPLING_444;
        image->colorspace = ColorspaceOf(Family::RgbFull, sd);
    }
    const StorageRow* storage = StorageOf(mode);
    if (storage && storage->known) {
        if (order == Order::Second && storage->second)
            image->packing = storage->second;
        else if (order == Order::Plain)
            image->packing = storage->plain;
        else
            image->packing = storage->reversed;
    } else {
        PROGRAM_ERROR(path);
        image->packing = ML_PACKING_8;
    }
    image->orientation = (word & QEMML_SV_BOTTOMUP) ? ML_ORIENTATION_BOTTOM_TO_TOP : ML_ORIENTATION_TOP_TO_BOTTOM;
    image->interleave = (word & QEMML_SV_FRAME) ? ML_INTERLEAVE_MODE_INTERLEAVED : ML_INTERLEAVE_MODE_SINGLE_FIELD;
    image->dominance = interlaceid == 21 ? ML_DOMINANCE_F2 : ML_DOMINANCE_F1;
    image->temporalsampling = (interlace != 2 || segmented) ? ML_TEMPORAL_SAMPLING_PROGRESSIVE
                                                            : ML_TEMPORAL_SAMPLING_FIELD_BASED;
    return 0;
}

// --- control value mappings -------------------------------------------------------------

int qemml_genlock_to_sv(qemml_path* path, int genlock)
{
    switch (genlock) {
    case ML_VIDEO_GENLOCK_TYPE_INTERNAL: return 0;
    case ML_VIDEO_GENLOCK_TYPE_EXTERNAL: return 1;
    case ML_VIDEO_GENLOCK_TYPE_BILEVEL: return 7;
    case ML_VIDEO_GENLOCK_TYPE_TRILEVEL: return 8;
    case ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVF: return 9;
    case ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVR: return 0x20009;
    case ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVF: return 0x10009;
    case ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVR: return 0x30009;
    case 8: return 10;
    case ML_VIDEO_GENLOCK_TYPE_BILEVELSDTV: return 0x100007;
    default:
        PROGRAM_ERROR(path);
        return 0;
    }
}

int qemml_genlock_from_sv(qemml_path* path, int syncmode)
{
    const std::uint32_t mode = static_cast<std::uint32_t>(syncmode);
    switch (mode & 0xffff) {
    case 0: return ML_VIDEO_GENLOCK_TYPE_INTERNAL;
    case 1: return ML_VIDEO_GENLOCK_TYPE_EXTERNAL;
    case 7: return (mode & 0x100000) ? ML_VIDEO_GENLOCK_TYPE_BILEVELSDTV : ML_VIDEO_GENLOCK_TYPE_BILEVEL;
    case 8: return ML_VIDEO_GENLOCK_TYPE_TRILEVEL;
    case 10: return 8;
    case 9:
        switch (mode & 0xf0000) {
        case 0x20000: return ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVR;
        case 0x10000: return ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVF;
        case 0x30000: return ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVR;
        default: return ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVF;
        }
    default:
        PROGRAM_ERROR(path);
        return ML_VIDEO_GENLOCK_TYPE_INTERNAL;
    }
}

int qemml_syncout_to_sv(qemml_path* path, int syncout)
{
    switch (syncout) {
    case ML_VIDEO_SYNCOUT_DEFAULT: return 6;
    case ML_VIDEO_SYNCOUT_TYPE_BILEVEL: return 0x30001;
    case ML_VIDEO_SYNCOUT_TYPE_BILEVELGRN: return 0x34001;
    case ML_VIDEO_SYNCOUT_TYPE_BILEVEL4: return 0x280001;
    case ML_VIDEO_SYNCOUT_TYPE_BILEVEL4GRN: return 0x284001;
    case ML_VIDEO_SYNCOUT_TYPE_TRILEVEL: return 2;
    case ML_VIDEO_SYNCOUT_TYPE_TRILEVELGRN: return 0x4002;
    case ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVF: return 3;
    case ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVR: return 8;
    case ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVF: return 7;
    case ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVR: return 9;
    case ML_VIDEO_SYNCOUT_TYPE_AUTOMATIC: return 10;
    default:
        PROGRAM_ERROR(path);
        return 0;
    }
}

int qemml_syncout_from_sv(qemml_path* path, int syncout)
{
    const std::uint32_t value = static_cast<std::uint32_t>(syncout);
    const int green = (value & 0x4000) ? 1 : 0;
    switch (value & 0xff) {
    case 0: case 6: return ML_VIDEO_SYNCOUT_DEFAULT;
    case 1: return (((value >> 16) & 0xff) < 0x10 ? ML_VIDEO_SYNCOUT_TYPE_BILEVEL : ML_VIDEO_SYNCOUT_TYPE_BILEVEL4) + green;
    case 2: return ML_VIDEO_SYNCOUT_TYPE_TRILEVEL + green;
    case 3: return ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVF;
    case 7: return ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVF;
    case 8: return ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVR;
    case 9: return ML_VIDEO_SYNCOUT_TYPE_HVTTL_HRVR;
    case 10: return ML_VIDEO_SYNCOUT_TYPE_AUTOMATIC;
    default:
        PROGRAM_ERROR(path);
        return ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVF;
    }
}

int qemml_timing_from_raster(int raster)
{
    if (raster == -1)
        return ML_TIMING_NONE;
    const int code = static_cast<int>(static_cast<std::uint32_t>(raster) & QEMML_SV_RASTER);
    for (const TimingRow& row : kTimings) {
        if (row.raster == code)
            return row.timing;
    }
    return ML_TIMING_UNKNOWN;
}

int qemml_raster_from_timing(int timing)
{
    for (const TimingRow& row : kTimings) {
        // Rasters 59 and 60 have timings without a way back.
        if (row.timing == timing && row.raster != 59 && row.raster != 60)
            return row.raster;
    }
    return -1;
}

int qemml_raster_index(qemml_path* path, int mode)
{
    if (mode == -1)
        return -1;
    const std::uint32_t word = static_cast<std::uint32_t>(mode);
    if (word & QEMML_SV_RASTERINDEX)
        return static_cast<int>(word & QEMML_SV_RASTER);
    if (!path)
        return -1;
    const std::int32_t code = static_cast<std::int32_t>(word & QEMML_SV_RASTER);
    for (int i = 0; i < QEMML_VIDEOMODES; ++i) {
        if (path->device.rastertable[i] == code)
            return i;
    }
    return -1;
}

int qemml_time_seconds(double* seconds)
{
    timespec now{};
    if (!seconds)
        return SV_ERROR_NOTAVAILABLE;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        *seconds = 0;
        return SV_ERROR_NOTAVAILABLE;
    }
    *seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    return 0;
}

void qemml_tcpip_stop(qemml_path* path)
{
    if (!path)
        return;
    std::lock_guard<std::mutex> lock(path->synclock);
    if (path->syncrole == 1 || path->syncrole == 2) {
        path->syncrole = 0;
        path->syncstate = 3;
    }
}
