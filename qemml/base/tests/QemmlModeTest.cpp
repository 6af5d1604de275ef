// The SV video mode word and its ML image parameters, both ways, with the
// sizes that follow from a mode and the texts and codes around it.
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "platform/sv/sv.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

int Mode(std::uint32_t storage, std::uint32_t colour, std::uint32_t extra = 0x40000000u, std::uint32_t raster = 0)
{
    return static_cast<int>(extra | (storage << 24) | (colour << 16) | raster);
}

// The colour and storage fields as the board describes them (the colour
// field's samples per pixel, padding group and what the image refresh
// reports; the storage field's bits, bytes per sample and packings).
enum Family { RgbFull, CbYCrFull, CbYCrHead };
enum Order { Plain, Reversed, Second };
struct ColourField {
    std::uint32_t field;
    int samples;
    char group;  // '2' 4:2:2, '4' four, '3' three, '1' one component
    bool known;
    int sampling;
    Family family;
    Order order;
};
const ColourField kColourFields[] = {
    {0x00, 2, '2', true, ML_SAMPLING_422, CbYCrHead, Plain},
    {0x01, 4, '4', true, ML_SAMPLING_4444, RgbFull, Plain},
    {0x02, 1, '1', true, 0x4000, CbYCrFull, Plain},
    {0x03, 1, '1', false, 0, RgbFull, Plain},
    {0x04, 3, '3', true, ML_SAMPLING_444, RgbFull, Reversed},
    {0x05, 3, '3', true, ML_SAMPLING_4224, CbYCrHead, Plain},
    {0x06, 3, '3', true, ML_SAMPLING_444, CbYCrHead, Plain},
    {0x07, 4, '4', true, ML_SAMPLING_4444, CbYCrHead, Plain},
    {0x0b, 3, '3', true, ML_SAMPLING_444, RgbFull, Plain},
    {0x0c, 4, '4', true, ML_SAMPLING_4444, RgbFull, Second},
    {0x0d, 2, '2', false, 0, RgbFull, Plain},
    {0x0e, 4, '4', true, ML_SAMPLING_4444, RgbFull, Reversed},
    {0x0f, 4, '4', true, ML_SAMPLING_4444, RgbFull, Reversed},
    {0x10, 1, '1', true, 4, CbYCrFull, Plain},
    {0x11, 3, '3', false, 0, RgbFull, Plain},
    {0x12, 4, '4', false, 0, RgbFull, Plain},
    {0x13, 4, '4', false, 0, RgbFull, Plain},
    {0x14, 1, '1', false, 0, RgbFull, Plain},
    {0x15, 3, '3', false, 0, RgbFull, Plain},
    {0x16, 3, '3', false, 0, RgbFull, Plain},
    {0x17, 2, '2', false, 0, RgbFull, Plain},
    {0x18, 3, '3', true, ML_SAMPLING_444, CbYCrHead, Reversed},
    {0x19, 1, '1', true, 0x4000, CbYCrFull, Plain},
    {0x1a, 1, '1', true, 0x4000, CbYCrFull, Plain},
    {0x1b, 1, '1', false, 0, RgbFull, Plain},
    {0x1c, 1, '1', false, 0, RgbFull, Plain},
    {0x1d, 1, '1', false, 0, RgbFull, Plain},
};
struct StorageField {
    std::uint32_t field;
    int bits;
    int bytesFor3;  // bytes of three samples (1, 4/3, 3/2, 2 or 4 per sample)
    bool known;
    int plain, reversed, second;
};
const StorageField kStorageFields[] = {
    {0x00, 8, 3, true, ML_PACKING_8, ML_PACKING_8_R, 0x10093108},
    {0x22, 8, 3, false, 0, 0, 0},
    {0x01, 10, 4, true, 0x4001b00a, 0x400e400a, 0x400e400a},
    {0x02, 10, 4, true, 0x40093003, 0x400e4003, 0x400e4003},
    {0x03, 10, 4, true, ML_PACKING_10_10_10_2, 0x400c6001, 0x400c6001},
    {0x0b, 10, 4, true, 0x4001b003, 0x400c6003, 0x400c6003},
    {0x20, 10, 4, true, 0x40093001, ML_PACKING_10_10_10_2_R, ML_PACKING_10_10_10_2_R},
    {0x23, 10, 4, false, 0, 0, 0},
    {0x28, 10, 4, false, 0, 0, 0},
    {0x29, 10, 4, false, 0, 0, 0},
    {0x2a, 10, 4, false, 0, 0, 0},
    {0x08, 12, 0, true, ML_PACKING_12, ML_PACKING_12, ML_PACKING_12},
    {0x21, 12, 0, true, 0x100e410c, 0x100e410c, 0x100e410c},
    {0x2b, 12, 0, false, 0, 0, 0},
    {0x09, 16, 6, true, ML_PACKING_16_LE, ML_PACKING_16_R_LE, ML_PACKING_16_R_LE},
    {0x0a, 16, 6, true, ML_PACKING_16, ML_PACKING_16_R, ML_PACKING_16_R},
    {0x30, 0, 6, false, 0, 0, 0},
    {0x31, 0, 6, false, 0, 0, 0},
    {0x32, 0, 12, false, 0, 0, 0},
    {0x33, 0, 12, false, 0, 0, 0},
};

int Colorspace(Family family, bool sd)
{
    switch (family) {
    case RgbFull: return sd ? ML_COLORSPACE_RGB_601_FULL : ML_COLORSPACE_RGB_709_FULL;
    case CbYCrFull: return sd ? ML_COLORSPACE_CBYCR_601_FULL : ML_COLORSPACE_CBYCR_709_FULL;
    default: return sd ? ML_COLORSPACE_CBYCR_601_HEAD : ML_COLORSPACE_CBYCR_709_HEAD;
    }
}

TEST(QemmlMode, EveryRasterColourAndStorageToImageParameters)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    sv_handle* sv = nullptr;
    ASSERT_EQ(sv_openex(&sv, "PCI", 8, 0, 0, 0), SV_OK);
    qemml_path path;
    path.sv = sv;
    struct Raster {
        int code, width, height;
    } rasters[] = {{0, 720, 576}, {1, 720, 486}, {34, 1920, 1080}, {45, 1920, 1080}, {111, 4096, 2160}};
    int checked = 0;
    for (const Raster& raster : rasters) {
        for (const ColourField& c : kColourFields) {
            for (const StorageField& s : kStorageFields) {
                for (std::uint32_t extra : {0x40000000u, 0x80000000u}) {
                    const int mode = Mode(s.field, c.field, extra, static_cast<std::uint32_t>(raster.code));
                    ASSERT_EQ(sv_jack_option_set(sv, 0, 68, mode), SV_OK) << std::hex << mode;
                    qemml_imageparams image;
                    QemLog::Capture capture;
                    EXPECT_EQ(qemml_updateparam_imagechannel(&path, &image), 0);
                    const bool sd = raster.code <= 5;
                    const Order order = c.known ? c.order : Plain;
                    const int sampling = c.known ? c.sampling : ML_SAMPLING_444;
                    const int colorspace = Colorspace(c.known ? c.family : RgbFull, sd);
                    const int packing = !s.known              ? ML_PACKING_8
                                        : order == Plain      ? s.plain
                                        : order == Reversed   ? s.reversed
                                                              : s.second;
                    SCOPED_TRACE(::testing::Message() << std::hex << "mode 0x" << mode);
                    EXPECT_EQ(image.sampling, sampling);
                    EXPECT_EQ(image.colorspace, colorspace);
                    EXPECT_EQ(image.packing, packing);
                    EXPECT_EQ(image.width, raster.width);
                    const bool frame = extra & 0x40000000u;
                    EXPECT_EQ(image.height1, frame ? raster.height : raster.height / 2);
                    EXPECT_EQ(image.height2, frame ? 0 : raster.height / 2);
                    EXPECT_EQ(image.interleave, frame ? ML_INTERLEAVE_MODE_INTERLEAVED : ML_INTERLEAVE_MODE_SINGLE_FIELD);
                    EXPECT_EQ(image.orientation, frame ? ML_ORIENTATION_TOP_TO_BOTTOM : ML_ORIENTATION_BOTTOM_TO_TOP);
                    EXPECT_EQ(capture.HasPart("Program Error qemml_sv:"), !c.known || !s.known);
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 5 * 27 * 20 * 2);
    EXPECT_EQ(sv_close(sv), SV_OK);
}

TEST(QemmlMode, ImageParametersToModeWords)
{
    qemml_path path;
    constexpr int kUnknown = -1;
    struct Case {
        int packing, colorspace, sampling, interleave, orientation, layout, mode;
    } cases[] = {
        {ML_PACKING_10_10_10_2, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_422, 0, 0, 0, 0x43000000},
        {ML_PACKING_8, ML_COLORSPACE_CBYCR_601_HEAD, ML_SAMPLING_422, 1, 1, 0, static_cast<int>(0x80000000u)},
        {0x1004e108, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_422, 0, 0, 0, 0x400d0000},
        {0x40093003, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_422, 0, 0, 0, 0x4b000000},  // not in set B
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_422, 0, 0, 0, kUnknown},
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, 4, 0, 0, 0, 0x40100000},
        {0x40093001, ML_COLORSPACE_CBYCR_709_FULL, 4, 0, 0, 0, kUnknown},
        {ML_PACKING_8, ML_COLORSPACE_CBYCR_709_FULL, 0x4000, 0, 0, 0, 0x40020000},
        {ML_PACKING_12, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4224, 0, 0, 0, 0x48050000},
        {0x40093001, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4224, 0, 0, 0, kUnknown},
        {ML_PACKING_16, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x4a0b0000},
        {ML_PACKING_8_R, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x40040000},
        {ML_PACKING_16_LE, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_444, 0, 0, 0, 0x49060000},
        {0x40093001, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_444, 0, 0, 0, 0x43180000},
        {0x10093108, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 0, 0x400c0000},
        {0x100c6110, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 0, 0x4a0e0000},
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 0, 0x40010000},
        {ML_PACKING_8_R, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 0, 0x400f0000},
        {ML_PACKING_8, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_4444, 0, 0, 0, 0x40070000},
        {ML_PACKING_8_R, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_4444, 0, 0, 0, kUnknown},
        // The layout flag moves the sampling to the alternate layouts.
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 1, 0x40190000},
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4224, 0, 0, 1, 0x40110000},
        {ML_PACKING_8_R, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4224, 0, 0, 1, kUnknown},
        {0x100c6108, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 1, 0x40130000},
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 1, 0x40120000},
        {ML_PACKING_8_R, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_4444, 0, 0, 1, 0x40130000},
        {ML_PACKING_8_R, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_4444, 0, 0, 1, 0x40130000},
        {ML_PACKING_8, ML_COLORSPACE_CBYCR_709_HEAD, ML_SAMPLING_4444, 0, 0, 1, 0x40120000},
        // Packings to storage fields.
        {ML_PACKING_16_R_LE, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x49040000},
        {0x100e410c, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x610b0000},
        {0x4001b00a, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x410b0000},
        {ML_PACKING_10_10_10_2_R, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x60040000},
        {0x400e4003, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, 0x42040000},
        {0x12345678, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0, kUnknown},
        {ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, 0x9999, 0, 0, 0, kUnknown},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(qemml_videomode_from_ml(&path, c.packing, c.colorspace, c.sampling, c.interleave, c.orientation,
                                          c.layout),
                  c.mode)
            << std::hex << c.packing << " " << c.colorspace << " " << c.sampling;
        EXPECT_EQ(capture.HasPart("Program Error qemml_sv:"), c.mode == kUnknown);
    }
    // The path's own layout flag has the same effect.
    path.layoutflag = 1;
    EXPECT_EQ(qemml_videomode_from_ml(&path, ML_PACKING_8, ML_COLORSPACE_RGB_709_FULL, ML_SAMPLING_444, 0, 0, 0),
              0x40190000);
}

TEST(QemmlMode, CommonModesComeBackUnchanged)
{
    qemtest::ScopedBoard board;
    ASSERT_TRUE(board.Loaded()) << board.Error();
    sv_handle* sv = nullptr;
    ASSERT_EQ(sv_openex(&sv, "PCI", 8, 0, 0, 0), SV_OK);
    qemml_path path;
    path.sv = sv;
    for (std::uint32_t colour : {0x00u, 0x01u, 0x05u, 0x06u, 0x07u, 0x0bu}) {
        for (std::uint32_t storage : {0x00u, 0x03u, 0x0bu, 0x08u, 0x09u, 0x0au}) {
            for (std::uint32_t extra : {0x40000000u, 0x80000000u, 0u}) {
                const int mode = Mode(storage, colour, extra, 34);
                ASSERT_EQ(sv_jack_option_set(sv, 0, 68, mode), SV_OK);
                qemml_imageparams image;
                qemml_updateparam_imagechannel(&path, &image);
                EXPECT_EQ(qemml_videomode_from_ml(&path, image.packing, image.colorspace, image.sampling,
                                                  image.interleave, image.orientation, 0),
                          mode & ~0x1fff)
                    << std::hex << mode;
            }
        }
    }
    EXPECT_EQ(sv_close(sv), SV_OK);
}

TEST(QemmlMode, BufferSizesAndLinePadding)
{
    qemml_path path;
    // Every colour and storage combination: bytes of one line, rounded up
    // to four, times the lines.
    for (const ColourField& c : kColourFields) {
        for (const StorageField& s : kStorageFields) {
            const int mode = Mode(s.field, c.field);
            const long long samples = 1919LL * c.samples;
            long long bytes = s.bits == 12 ? samples * 3 / 2 : samples * s.bytesFor3 / 3;
            bytes = (bytes + 3) / 4 * 4;
            EXPECT_EQ(qemml_sv_buffersize(&path, mode, 1919, 3), bytes * 3) << std::hex << mode;
            const std::map<char, std::map<int, int>> pad = {
                {'2', {{8, 4}, {10, 6}, {12, 8}, {16, 2}}},
                {'4', {{8, 2}, {10, 6}, {12, 4}, {16, 1}}},
                {'3', {{8, 8}, {10, 2}, {12, 16}, {16, 4}}},
                {'1', {{8, 8}, {10, 6}, {12, 16}, {16, 4}}},
            };
            const int multiple = s.bits ? pad.at(c.group).at(s.bits) : 1;
            EXPECT_EQ(qemml_sv_linepad(&path, mode, 1919), (1919 + multiple - 1) / multiple * multiple)
                << std::hex << mode;
        }
    }
    struct Case {
        std::uint32_t storage, colour;
        int width, lines, bytes;
    } cases[] = {
        {0x00, 0x00, 1920, 1, 3840}, {0x01, 0x00, 1920, 1, 5120}, {0x08, 0x00, 1920, 1, 5760},
        {0x0a, 0x00, 1920, 1, 7680}, {0x00, 0x01, 1920, 1, 7680}, {0x03, 0x0b, 1920, 1, 7680},
        {0x03, 0x00, 1, 1, 4},       {0x0a, 0x01, 4096, 2160, 4096 * 2160 * 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qemml_sv_buffersize(&path, Mode(c.storage, c.colour), c.width, c.lines), c.bytes);
    EXPECT_EQ(qemml_sv_linepad(&path, Mode(0x03, 0x00), 1919), 1920);
    EXPECT_EQ(qemml_sv_linepad(&path, Mode(0x03, 0x00), 1920), 1920);
    QemLog::Capture capture;
    EXPECT_EQ(qemml_sv_buffersize(&path, Mode(0x10, 0x00), 1920, 1), 0);  // no such storage field
    EXPECT_EQ(qemml_sv_linepad(&path, Mode(0x30, 0x00), 1919), 1919);   // no padding rule
    EXPECT_EQ(qemml_sv_buffersize(&path, Mode(0x00, 0x08), 1920, 1), 0);  // no such colour field
    EXPECT_EQ(capture.CoreTexts().size(), 3u);
}

TEST(QemmlMode, FrameSizeOfThePathsImage)
{
    qemml_path path;
    qemml_imageparams& image = path.params.image;
    image.width = 1920;
    image.height1 = 540;
    image.height2 = 540;
    struct Case {
        int sampling, packing;
        long long size;
    } cases[] = {
        {ML_SAMPLING_422, ML_PACKING_8, 1920LL * 1080 * 2},
        {ML_SAMPLING_422, ML_PACKING_10_10_10_2, 1920LL * 1080 * 2 * 4 / 3},
        {ML_SAMPLING_444, 0x1001b10a, 1920LL * 1080 * 3 * 5 / 4},
        {ML_SAMPLING_4444, ML_PACKING_16, 1920LL * 1080 * 4 * 2},
        {ML_SAMPLING_4224, ML_PACKING_12, 1920LL * 1080 * 3 * 3 / 2},
        {0x4000, ML_PACKING_8, 1920LL * 1080},
        {0x200004, 0x100c6110, 1920LL * 1080 * 8},
        {0x9999, ML_PACKING_8, 0},
        {ML_SAMPLING_422, 0x777, 0},
    };
    for (const Case& c : cases) {
        image.sampling = c.sampling;
        image.packing = c.packing;
        EXPECT_EQ(qemml_frame_size(&path), c.size) << std::hex << c.sampling << " " << c.packing;
    }
    // Without image sizes the video channel's serve, with a logged reason.
    image.width = image.height1 = image.height2 = 0;
    path.params.video.width = 720;
    path.params.video.height1 = 288;
    path.params.video.height2 = 288;
    image.sampling = ML_SAMPLING_422;
    image.packing = ML_PACKING_8;
    QemLog::Capture capture;
    EXPECT_EQ(qemml_frame_size(&path), 720 * 576 * 2);
    EXPECT_TRUE(capture.HasPart("Program Error qemml_sv:"));
}

TEST(QemmlMode, TextsColourCodesAndIoModes)
{
    qemml_path path;
    struct Text {
        const char* text;
        std::uint32_t mode;
    } texts[] = {
        {"RGB", 0x490b0000}, {"ycc/12", 0x48160000}, {"yuv422/10", 0x43000000}, {"YUV444/8", 0x40060000},
        {"xyz/16", 0x49150000}, {"other", 0x490b0000}, {"rgb/9", 0x490b0000}, {"", 0x490b0000},
    };
    for (const Text& t : texts)
        EXPECT_EQ(static_cast<std::uint32_t>(qemml_videomode_from_text(&path, t.text)), t.mode) << t.text;

    EXPECT_EQ(qemml_colourcode_from_text(&path, "P3RGBFULL"), 9);
    EXPECT_EQ(qemml_colourcode_from_text(&path, "274head"), 6);
    EXPECT_EQ(qemml_colourcode_from_text(&path, "274hea"), 0);
    EXPECT_EQ(qemml_colourcode_from_text(&path, "274heads"), 0);
    EXPECT_EQ(qemml_colourcode_from_colorspace(&path, ML_COLORSPACE_CBYCR_601_HEAD), 4);
    EXPECT_EQ(qemml_colourcode_from_colorspace(&path, 0x121), 1);
    EXPECT_EQ(qemml_colourcode_from_colorspace(&path, 0x1101), 11);
    QemLog::Capture capture;
    EXPECT_EQ(qemml_colourcode_from_colorspace(&path, 0x999), 6);
    EXPECT_TRUE(capture.HasPart("Program Error qemml_sv:"));

    EXPECT_EQ(qemml_videomode_alternate(&path, 0x430c0022, 0), 0x430c0022);
    EXPECT_EQ(qemml_videomode_alternate(&path, 0x430c0022, 1), 0x43120022);
    EXPECT_EQ(qemml_videomode_alternate(&path, 0x43050022, 1), 0x43110022);
    EXPECT_EQ(qemml_videomode_alternate(&path, 0x430f0022, 1), 0x43130022);
    EXPECT_EQ(qemml_videomode_alternate(&path, 0x43000022, 1), 0x43190022);

    struct Io {
        int videomode, iomode, colorspace, precision, sampling, range;
    } ios[] = {
        {34, 3, ML_COLORSPACE_CBYCR_709_HEAD, 10, ML_SAMPLING_4224, 1},
        {0, 0, ML_COLORSPACE_CBYCR_601_HEAD, 10, ML_SAMPLING_422, 1},
        {12, 1, ML_COLORSPACE_RGB_601_FULL, 10, ML_SAMPLING_444, 0},
        {-1, 0x40000 | 4, ML_COLORSPACE_RGB_601_FULL, 10, ML_SAMPLING_4444, 0},
        {34, 0x80000 | 9, ML_COLORSPACE_RGB_709_FULL, 12, ML_SAMPLING_444, 0},
        {34, 0x10000 | 9, ML_COLORSPACE_RGB_709_HEAD, 12, ML_SAMPLING_444, 1},
        {34, 0x20000 | 7, ML_COLORSPACE_CBYCR_709_FULL, 12, ML_SAMPLING_422, 0},
        {34, 18, ML_COLORSPACE_CBYCR_709_HEAD, 12, ML_SAMPLING_4224, 1},
    };
    for (const Io& io : ios) {
        qemml_videoparams video;
        int colorspace = 0, precision = 0, sampling = 0;
        EXPECT_EQ(qemml_iomode_format(&path, &video, io.videomode, io.iomode, &colorspace, &precision, &sampling), 1);
        EXPECT_EQ(colorspace, io.colorspace) << io.iomode;
        EXPECT_EQ(precision, io.precision) << io.iomode;
        EXPECT_EQ(sampling, io.sampling) << io.iomode;
        EXPECT_EQ(video.colorspace, io.colorspace);
        EXPECT_EQ(path.colourrange, io.range) << io.iomode;
        EXPECT_EQ(path.iomode, io.iomode);
    }
    capture.Clear();
    int precision = 0, sampling = 0;
    path.colourrange = 5;
    EXPECT_EQ(qemml_iomode_format(&path, nullptr, 34, 6, nullptr, &precision, &sampling), 1);
    EXPECT_EQ(precision, 10);
    EXPECT_EQ(sampling, ML_SAMPLING_422);
    EXPECT_EQ(path.colourrange, 5);  // untouched without a video channel
    EXPECT_TRUE(capture.HasPart("Program Error qemml_sv:"));
}

}  // namespace
