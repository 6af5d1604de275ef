// Stage 't': the operation parameters of a processing-framework render step.
// The selector asks the creators in a fixed order and takes the first that
// gives parameters: scaler, the three colour corrections, mixer, and the
// default operation (a scaler at unit scale onto the destination's size).
#include "qemml/qemml_pcf.h"

#include "qemml/qemml_buffer.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/LutMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace PCF = ProcessingCoreFramework;

namespace {

constexpr const char* kSourceFile = "development/src/qemml/qemml_pcf";

// Every processing request a step can carry; a one-source step without any
// of them gets the default operation.
constexpr std::uint32_t kProcessingRequests = 0x197ffe00;
constexpr std::uint32_t kScaleRequest = 0x200;
constexpr std::uint32_t kRotationRequest = 0x400;
constexpr std::uint32_t kWindowRequest = 0x800;
constexpr std::uint32_t kFlipRequest = 0x1000;
constexpr std::uint32_t kPrimaryRequest = 0x2000;
// Bits 0x4000 and 0x8000 only pick parts of the custom correction. Its creator is entered on
// kCustomInputRequest or kCustomOutputRequest and then looks at these two to decide where the
// matrix and the LUT come from.
constexpr std::uint32_t kCustomMatrixRequest = 0x4000;
constexpr std::uint32_t kCustomLutRequest = 0x8000;
constexpr std::uint32_t kCustomInputRequest = 0x10000;
constexpr std::uint32_t kCustomOutputRequest = 0x20000;
constexpr std::uint32_t kLut3dRequest = 0x80000;
constexpr std::uint32_t kBoardLut3dRequest = 0x100000;

// Reports and nothing more: the caller still has to return null or carry on by itself. The text is
// the condition that came true, so a failed validity check is passed as "!x.IsValid( )".
void Failed(const char* condition, int line, const char* function)
{
    PCF::pcfLogAssert(condition, kSourceFile, line, function);
}

// A macro so that __LINE__ is the line of the failing check and not a line inside Failed.
#define QEMML_PCF_FAILED(condition, function) Failed((condition), __LINE__, (function))

// A scaler with the values the bridge starts from: unit scale, sinc with a
// Hamming window, 4 taps, 64 phases, fit mode 1.
PCF::OperationParametersScaler DefaultScaler()
{
    // Arguments in order: scale x and y, offset x and y, flip, flop, rotation, taps, phases,
    // bandwidth, filter function, window function, fit mode, boundary, a fixed 1, mode, a fixed
    // false. The scaler creator passes its decoded values in the same order.
    return PCF::OperationParametersScaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 1, 1, 1, 3, false);
}

// The output geometry from the destination's size; nothing without a size.
void ApplyOutputSetting(PCF::OperationParameters& rParameters, const qemml_image& rDest,
                        const PCF::DataTypes::Area* pWindow)
{
    // This has to come before the subtraction below: a width of 0 cast to unsigned and reduced by
    // 1 would wrap to a huge end coordinate. Without a size the parameters keep the output setting
    // they were constructed with.
    if (rDest.width <= 0 || rDest.height <= 0)
        return;
    // Ends are inclusive, so 1920 x 1080 becomes 0..1919 and 0..1079.
    const PCF::DataTypes::Area image(0, static_cast<std::uint64_t>(rDest.width) - 1, 0,
                                     static_cast<std::uint64_t>(rDest.height) - 1);
    // Without a window the whole image serves as the window too.
    rParameters.SetOutputSetting(image, pWindow ? *pWindow : image, rDest.pixelaspect);
}

// Rounds to the nearest pixel, halves upwards: 479.5 gives 480. Negative values are raised to 0
// first, because converting a negative double to an unsigned integer is undefined.
std::uint64_t WindowCoordinate(double value)
{
    if (value < 0.0)
        value = 0.0;
    return static_cast<std::uint64_t>(std::floor(value + 0.5));
}

// Checks the local parameters and hands out a checked heap copy, or null.
template <typename Parameters>
std::unique_ptr<PCF::OperationParameters> Finish(const Parameters& rLocal, const char* function)
{
    // The check runs on the local object first, so nothing is allocated for parameters that are
    // refused. A null from here looks to the selector just like a creator that declined, and it
    // goes on to ask the next one.
    if (!rLocal.IsValid()) {
        QEMML_PCF_FAILED("!parameters_local.IsValid( )", function);
        return nullptr;
    }
    // With nothrow a failed allocation comes back as null and takes the logged path below.
    std::unique_ptr<PCF::OperationParameters> p_operation_parameters(new (std::nothrow) Parameters(rLocal));
    if (!p_operation_parameters) {
        QEMML_PCF_FAILED("!p_operation_parameters", function);
        return nullptr;
    }
    if (!p_operation_parameters->IsValid()) {
        QEMML_PCF_FAILED("!p_operation_parameters->IsValid( )", function);
        return nullptr;
    }
    return p_operation_parameters;
}

// Where the parameter reader keeps the primary grade's values: contrast,
// hue, saturation; offsets; lifts and the luma lift; gammas; gains and the
// luma gain. The colour-wheel pairs are black, gray, white.
enum : int {
    // Offsets, lifts, gammas and gains name the first of three consecutive values: 3..5, 6..8,
    // 10..12 and 13..15. The luma lift at 9 and the luma gain at 16 each follow their triple.
    kContrast = 0,
    kHue = 1,
    kSaturation = 2,
    kOffsets = 3,
    kLifts = 6,
    kLumaLift = 9,
    kGammas = 10,
    kGains = 13,
    kLumaGain = 16,
    kWheelBlack = 0,
    kWheelGray = 1,
    kWheelWhite = 2,
};

// A LUT memory over a copy of a table of the image (one line of its byte
// size), owned by the memory and every copy of it. A table without data
// or bytes (a negative size included) gives a memory that is not valid.
PCF::Color::LutMemory CopyLutTable(const void* pTable, std::int32_t bytes)
{
    // The size is tested while still signed; cast to size_t, a negative one would ask for an
    // enormous allocation.
    if (!pTable || bytes <= 0)
        return PCF::Color::LutMemory(PCF::Color::LutDataPointer(nullptr, PCF::DeviceHandleCPU(-1), 0, 0, 0));
    // Whole 32-bit words, so the copy is aligned as the LUT memory needs.
    std::shared_ptr<std::uint32_t> copy(new (std::nothrow) std::uint32_t[(static_cast<std::size_t>(bytes) + 3) / 4],
                                        std::default_delete<std::uint32_t[]>());
    if (!copy)
        return PCF::Color::LutMemory(PCF::Color::LutDataPointer(nullptr, PCF::DeviceHandleCPU(-1), 0, 0, 0));
    // The allocation is rounded up but the copy is not: 10 bytes take 3 words, or 12 bytes, of
    // which the first 10 are filled and reported as the size.
    std::memcpy(copy.get(), pTable, static_cast<std::size_t>(bytes));
    // The shared pointer goes along as the last argument to keep the words alive; the raw pointer
    // alone would dangle once this function returns.
    return PCF::Color::LutMemory(PCF::Color::LutDataPointer(copy.get(), PCF::DeviceHandleCPU(-1),
                                                            static_cast<std::size_t>(bytes), 1, 1, copy));
}

}  // namespace

namespace QemmlPCF {

// A request of {0.5, 0.5, 0, 0} in 1920 x 1080 starts at 0.25 * 1920 = 480 and ends at 960 + 480 -
// 1 = 1439, with 270..809 vertically. With a horizontal offset of -0.5 the start is -480 and the
// end 479, so the area becomes 0..479: the part left of the frame is cut off and the window does
// not slide right.
PCF::DataTypes::Area QemmlPCFManager::WindowArea(const double request[4], std::int32_t width, std::int32_t height)
{
    const double w = width;
    const double h = height;
    const double xStart = ((1.0 - request[0]) * 0.5 + request[2]) * w;
    const double xEnd = w * request[0] + xStart - 1.0;
    const double yStart = ((1.0 - request[1]) * 0.5 + request[3]) * h;
    const double yEnd = h * request[1] + yStart - 1.0;
    return PCF::DataTypes::Area(WindowCoordinate(xStart), WindowCoordinate(xEnd), WindowCoordinate(yStart),
                                WindowCoordinate(yEnd));
}

// One step gets one set of parameters. If a source carries both a scale and a primary request, the
// scaler answers first and the primary grade is not asked, unless the scaler's own parameters turn
// out invalid.
std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParameters(qemml_render* p_render)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::CreateRenderOperationParameters";
    if (!p_render) {
        QEMML_PCF_FAILED("!p_render", kFunction);
        return nullptr;
    }
    using Creator = std::unique_ptr<PCF::OperationParameters> (*)(qemml_render*);
    // The order matters among the first four, which all need exactly one source and can match the
    // same flags. The mixer needs at least two sources, and the default refuses a source with any
    // processing request, so neither competes with the others.
    static const Creator kCreators[] = {
        &CreateRenderOperationParametersScaler, &CreateRenderOperationParametersPCC,
        &CreateRenderOperationParametersCCC,    &CreateRenderOperationParameters3DLut,
        &CreateRenderOperationParametersMixer,  &CreateRenderOperationParametersDefault,
    };
    for (Creator create : kCreators) {
        // Null means either "not my kind of step" or "parameters failed their check"; in both
        // cases the search continues.
        if (std::unique_ptr<PCF::OperationParameters> parameters = create(p_render))
            return parameters;
    }
    // Reached, for example, by a single source whose only request is 0x40000: the bit lies inside
    // kProcessingRequests, which rules out the default, and no creator tests for it.
    QEMML_PCF_FAILED("Invalid render effect/effectflag - No OperationParameters created", kFunction);
    return nullptr;
}

std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParametersDefault(qemml_render* p_render)
{
    if (!p_render || !p_render->psource[0] || !p_render->pimagedest || p_render->sourcecount != 1 ||
        (p_render->psource[0]->flags & kProcessingRequests))
        return nullptr;
    PCF::OperationParametersScaler local = DefaultScaler();
    // Differs from DefaultScaler in a single argument, the thirteenth: an overlay uses fit mode 5
    // in place of 1.
    if (p_render->overlay)
        local = PCF::OperationParametersScaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 5, 1, 1, 3,
                                               false);
    ApplyOutputSetting(local, *p_render->pimagedest, nullptr);
    return Finish(local, "QemmlPCF::QemmlPCFManager::CreateRenderOperationParametersDefault");
}

// Geometry, filter and flip requests end in one scaler operation. Each group of settings is read
// only when its request bit is set, and otherwise keeps a neutral value.
std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParametersScaler(qemml_render* p_render)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::CreateRenderOperationParametersScaler";
    if (!p_render || p_render->sourcecount != 1 || !p_render->psource[0] || !p_render->pimagedest)
        return nullptr;
    const qemml_image& source = *p_render->psource[0];
    const std::uint32_t flags = source.flags;
    if (!(flags & (kScaleRequest | kRotationRequest | kWindowRequest | kFlipRequest)))
        return nullptr;
    const qemml_geometry& g = source.geometry;
    // These are the values of DefaultScaler, so a step that only asks for a window or a flip is
    // filtered like the default operation.
    std::uint32_t taps = 4;
    std::int32_t boundary = 1, mode = 3, function = 1, window = 3;
    if (flags & kScaleRequest) {
        // The filter word is packed: bits 0-7 select the taps, 8-11 the boundary, 12-15 the mode
        // and 16-23 the filter type. For example 0x032105 gives 16 taps, boundary 2, mode 1 and
        // type 3, which is function 1 with window 2.
        const std::uint32_t s = static_cast<std::uint32_t>(g.value2c);
        switch (s & 0xff) {
        case 1: taps = 2; break;
        case 3: taps = 8; break;
        case 4: taps = 12; break;
        case 5: taps = 16; break;
        default: taps = 4; break;
        }
        boundary = (s & 0xf00) ? 2 : 1;
        mode = (s & 0xf000) == 0x1000 ? 2 : (s & 0xf000) == 0x2000 ? 1 : 3;
        // Both tables are indexed by the filter type and form pairs; type 9, for instance, is
        // function 4 with window 0. A new type needs an entry in each table and a higher limit in
        // the test below.
        static const std::int32_t kFunctions[10] = {1, 2, 3, 1, 1, 1, 1, 1, 1, 4};
        static const std::int32_t kWindows[10] = {3, 0, 0, 2, 7, 8, 4, 5, 6, 0};
        const std::uint32_t type = (s & 0xff0000) >> 16;
        if (type < 10) {
            function = kFunctions[type];
            window = kWindows[type];
        } else {
            // Not a failure: the step goes on with function 1 and window 3 from above.
            PCF::pcfLogMessage("%s:Filter setting not implemented", kFunction);
        }
    }
    double scaleX = 1.0, scaleY = 1.0, offsetX = 0.0, offsetY = 0.0, rotation = 0.0, bandwidth = 0.0;
    std::int32_t fit = 1;
    if (flags & kScaleRequest) {
        scaleX = g.scalex;
        scaleY = g.scaley;
        offsetX = g.offsetx;
        offsetY = g.offsety;
        rotation = g.value2a;
        bandwidth = g.value2f;
        // Fit modes start at 1, so zero and negative values are raised to it.
        fit = g.value29 < 1 ? 1 : g.value29;
    }
    bool flip = false, flop = false;
    if (flags & kFlipRequest) {
        flip = (g.flipflags & 0x1000000) != 0;
        flop = (g.flipflags & 0x2000000) != 0;
    }
    // Function, window, fit, boundary and mode are all plain 32-bit integers, so swapping two of
    // them still compiles.
    PCF::OperationParametersScaler local(scaleX, scaleY, offsetX, offsetY, flip, flop, rotation, taps, 64, bandwidth,
                                         function, window, fit, boundary, 1, mode, false);
    const qemml_image& dest = *p_render->pimagedest;
    if (flags & kWindowRequest) {
        // The crop values come from the source image, but their fractions are taken of the
        // destination's size, since the window lies in the output frame.
        const PCF::DataTypes::Area area = WindowArea(source.crop, dest.width, dest.height);
        ApplyOutputSetting(local, dest, &area);
    } else {
        ApplyOutputSetting(local, dest, nullptr);
    }
    return Finish(local, kFunction);
}

// Unlike the one-source creators, this one reads its request from the destination image: the step
// type selects the transition and the two step values go into the parameters.
std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParametersMixer(qemml_render* p_render)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::CreateRenderOperationParametersMixer";
    if (!p_render || !p_render->pimagedest || p_render->pimagedest->steptype == 0 || p_render->sourcecount < 2)
        return nullptr;
    const qemml_image& dest = *p_render->pimagedest;
    // Pairs of step type and mixer mode: step type 33 becomes mode 3. Types not listed, such as 45
    // and 46, leave the mode at 0.
    static const std::int32_t kWipes[][2] = {{2, 20},  {4, 17},  {6, 18},  {8, 19},  {10, 2}, {32, 5}, {33, 3},
                                             {34, 4},  {35, 13}, {36, 14}, {37, 15}, {38, 16}, {39, 8}, {40, 7},
                                             {41, 10}, {42, 9},  {43, 11}, {44, 12}, {47, 6}};
    std::int32_t mode = 0;
    for (const auto& w : kWipes) {
        if (w[0] == dest.steptype)
            mode = w[1];
    }
    // Logs without returning; the parameters are still built with mode 0, and the validity check
    // in Finish decides the result.
    if (mode == 0)
        QEMML_PCF_FAILED("Selected mixer mode is not valid - mode == PCF::Mixer::MixerModeUnknown", kFunction);
    const PCF::OperationParametersMixer local(mode, dest.stepvalues[0], dest.stepvalues[1]);
    return Finish(local, kFunction);
}

std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParametersPCC(qemml_render* p_render)
{
    namespace CCPrimary = PCF::ColorCorrection::CCPrimary;
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::CreateRenderOperationParametersPCC";
    if (!p_render || p_render->sourcecount != 1 || !p_render->psource[0] ||
        !(p_render->psource[0]->flags & kPrimaryRequest))
        return nullptr;
    const qemml_primary& p = p_render->psource[0]->primary;
    // The step has a single contrast value, which is applied to all three channels around a pivot
    // of 0.5.
    const double contrast[3] = {p.values[kContrast], p.values[kContrast], p.values[kContrast]};
    const double pivot[3] = {0.5, 0.5, 0.5};
    // The angle goes through NormalizeAngle before it is used; the magnitude is passed as read.
    const auto wheel = [&](int pair) {
        return CCPrimary::ColorWheel::Point(p.pairs[pair].magnitude, PCF::NormalizeAngle(p.pairs[pair].angle, true));
    };
    // The two luma values are taken out of their index order, since the constructor wants them
    // together right after the contrast. The colour space is fixed to Rec709, whatever the source
    // is.
    const CCPrimary::InputParameters input(
        CCPrimary::Contrast(contrast, pivot, 7.9), CCPrimary::LumaAdjust(p.values[kLumaLift], p.values[kLumaGain]),
        p.values[kHue], p.values[kSaturation], p.values[kOffsets], p.values[kOffsets + 1], p.values[kOffsets + 2],
        p.values[kLifts], p.values[kLifts + 1], p.values[kLifts + 2], p.values[kGammas], p.values[kGammas + 1],
        p.values[kGammas + 2], p.values[kGains], p.values[kGains + 1], p.values[kGains + 2],
        CCPrimary::ColorWheel(wheel(kWheelBlack), wheel(kWheelGray), wheel(kWheelWhite), 0.3, 0.5), p.holdgamut != 0,
        PCF::DataItemsCEC::IDColorSpaceRec709);
    const PCF::OperationParametersCCPrimary parameters_local(input);
    return Finish(parameters_local, kFunction);
}

std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParametersCCC(qemml_render* p_render)
{
    namespace CCCustom = PCF::ColorCorrection::CCCustom;
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::CreateRenderOperationParametersCCC";
    if (!p_render || p_render->sourcecount != 1 || !p_render->psource[0] ||
        !(p_render->psource[0]->flags & (kCustomInputRequest | kCustomOutputRequest)))
        return nullptr;
    const qemml_image& source = *p_render->psource[0];
    // Starting value, kept if no valid LUT comes out below, so that Finish has an object to judge
    // in either case.
    PCF::OperationParametersCCCustom parameters_local{CCCustom::InputParameters(PCF::Color::Matrix(), PCF::Color::Lut1d())};
    PCF::Color::Matrix matrix;
    if (source.flags & kCustomMatrixRequest) {
        const double* d = source.matrix;
        // The order is not that of the array: d[9] comes after d[10] to d[12], just before d[13].
        // Passing 0 to 13 straight through would shift four of the arguments.
        matrix = PCF::Color::Matrix(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[10], d[11], d[12], d[9],
                                    d[13]);
    }
    PCF::Color::Lut1d lut1d;
    if (source.flags & kCustomLutRequest) {
        // Four planes (RGBA) of 32-bit nodes; the node count comes from the
        // byte size taken as unsigned, so a negative size is far too many.
        const std::int32_t bytes = source.lut.tablebytes;
        // One node is 4 planes of 4 bytes, hence the shift by 4: 16384 bytes hold 1024 nodes. Sign
        // extension turns -16 into 0x0fffffffffffffff nodes.
        const std::uint64_t nodes = static_cast<std::uint64_t>(static_cast<std::int64_t>(bytes)) >> 4;
        const PCF::Color::LutParameters1d params(
            1, static_cast<std::size_t>(nodes), PCF::Color::LutNodeTypeUInt32, PCF::Color::LutComponentOrderRGBA,
            PCF::Color::LutComponentPackingPlanar, PCF::Color::LutMemoryAlignLinear,
            PCF::Color::LutSectionRangeNormalized,
            PCF::Color::LutSectionParameters({0.0, 0.0}, {65536.0 / 65535.0, 1.0}));
        // Node count and memory both derive from the same byte size, so they must be changed
        // together.
        lut1d = PCF::Color::Lut1d(params, CopyLutTable(source.lut.table, bytes));
    } else {
        // A matrix without a LUT still needs a valid 1D LUT, because the parameters are only
        // replaced below when the LUT is valid.
        PCF::Color::Lut1d::CreateDefault(lut1d);
    }
    if (lut1d.IsValid())
        parameters_local = PCF::OperationParametersCCCustom(CCCustom::InputParameters(matrix, lut1d));
    else
        QEMML_PCF_FAILED("!lut1d.IsValid( )", kFunction);
    return Finish(parameters_local, kFunction);
}

std::unique_ptr<PCF::OperationParameters> QemmlPCFManager::CreateRenderOperationParameters3DLut(qemml_render* p_render)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::CreateRenderOperationParameters3DLut";
    if (!p_render || p_render->sourcecount != 1 || !p_render->psource[0] ||
        !(p_render->psource[0]->flags & (kLut3dRequest | kBoardLut3dRequest)))
        return nullptr;
    const qemml_image& source = *p_render->psource[0];
    // Built from an empty LUT and replaced only when memory, layout and the combined LUT all pass
    // their checks; otherwise Finish judges this one.
    PCF::OperationParametersCCLut3d parameters_local{PCF::ColorCorrection::CCLut3d::InputParameters(PCF::Color::Lut3d())};
    if (source.flags & kBoardLut3dRequest) {
        // The parameters keep their own copy of the table: the host may
        // reuse its memory once the buffer has left this stage, while the
        // render of the buffer may still be queued.
        const PCF::Color::LutMemory lut_memory = CopyLutTable(source.lut2.table, source.lut2.entries);
        // The layout comes from a fixed factory and not from the image. Note that lut2.entries was
        // passed above as a size in bytes.
        const PCF::Color::LutParameters3d lut_params = PCF::Color::LutParameters3d::CreateQemHwParameters();
        const PCF::Color::Lut3d lut3d(lut_params, lut_memory);
        // The parts are checked before the whole, so the log names the first cause: a missing
        // table is reported as invalid memory and not as an invalid LUT.
        if (!lut_memory.IsValid()) {
            QEMML_PCF_FAILED("!lut_memory.IsValid( )", kFunction);
        } else if (!lut_params.IsValid()) {
            QEMML_PCF_FAILED("!lut_params.IsValid( )", kFunction);
        } else if (!lut3d.IsValid()) {
            QEMML_PCF_FAILED("!lut3d.IsValid( )", kFunction);
        } else {
            parameters_local = PCF::OperationParametersCCLut3d(PCF::ColorCorrection::CCLut3d::InputParameters(lut3d));
        }
    }
    return Finish(parameters_local, kFunction);
}

}  // namespace QemmlPCF
