#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include "pcf/pcf/pcfalgorithms_cpu_cec.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using CEC::Analyzer;
using CEC::ColorFormatConversionParameters;
namespace ID = DataItemsCEC;

const data_item_id_t kBypass = data_item_id_t::Bypass();

DataFormat Bits8(std::int32_t order) { return DataFormat(BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle), ComponentFormat(order)); }

ColorEncoding Encoding(const DataFormat& data, const data_item_id_t& space, const data_item_id_t& curve,
                       const data_item_id_t& representation, const data_item_id_t& range,
                       const data_item_id_t& lut3d = kBypass)
{
    return ColorEncoding(data, ColorFormat(space, curve, representation, range, lut3d, kBypass));
}

ColorEncoding Ycbcr709(const data_item_id_t& curve = ID::IDTransferFunctionSMPTE)
{
    return Encoding(Bits8(OrderYUV444), ID::IDColorSpaceRec709, curve, ID::IDColorRepresentationYPbPr709,
                    ID::IDEncodingRangeHeadAlphaHead);
}

ColorEncoding Rgb709(const data_item_id_t& curve = ID::IDTransferFunctionSMPTE)
{
    return Encoding(Bits8(OrderRGB), ID::IDColorSpaceRec709, curve, ID::IDColorRepresentationRGB,
                    ID::IDEncodingRangeHeadAlphaHead);
}

// Which of the five stages of the render form are left in.
std::string Stages(const ColorFormatConversionParameters& p)
{
    const DataTypes::ColorFormatConversionRenderParameters r = p;
    std::string s;
    s += r.mIsBypassMatrixDecode ? '-' : 'D';
    s += r.mIsBypassTransferFunctionsDecode ? '-' : 'd';
    s += r.mIsBypassMatrixColorSpace ? '-' : 'C';
    s += r.mIsBypassTransferFunctionsEncode ? '-' : 'e';
    s += r.mIsBypassMatrixEncode ? '-' : 'E';
    return s;
}

TEST(ColourFormatAnalyzer, PlansByScenario)
{
    const boost::shared_ptr<DataSetCEC const> set = DataSetCEC::GetInstance();
    struct Case {
        const char* name;
        ColorEncoding src, dst;
        bool board;
        const char* stages;
        bool bypassable;
    } cases[] = {
        {"identical encodings", Ycbcr709(), Ycbcr709(), false, "-----", true},
        {"identical encodings, board", Rgb709(), Rgb709(), true, "D---E", false},
        {"only the curves differ", Ycbcr709(ID::IDTransferFunctionSMPTE), Ycbcr709(ID::IDTransferFunctionSRGB), false,
         "Dd-eE", false},
        {"source curve Bypass", Ycbcr709(kBypass), Ycbcr709(), false, "-----", true},
        {"YCbCr to RGB, same space and curve", Ycbcr709(), Rgb709(), false, "--C--", false},
        {"YCbCr to RGB for the board", Ycbcr709(), Rgb709(), true, "D---E", false},
        {"colour space Bypass", Encoding(Bits8(OrderRGB), kBypass, ID::IDTransferFunctionSMPTE,
                                         ID::IDColorRepresentationRGB, ID::IDEncodingRangeHeadAlphaHead),
         Encoding(Bits8(OrderRGB), ID::IDColorSpaceRec2020, ID::IDTransferFunctionSMPTE, ID::IDColorRepresentationRGB,
                  ID::IDEncodingRangeHeadAlphaHead),
         false, "-----", true},
        {"709 to 2020", Ycbcr709(), Encoding(Bits8(OrderYUV444), ID::IDColorSpaceRec2020, ID::IDTransferFunctionSMPTE,
                                             ID::IDColorRepresentationYPbPr2020, ID::IDEncodingRangeHeadAlphaHead),
         false, "DdCeE", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.src.IsValid() && c.dst.IsValid()) << c.name;
        QemLog::Capture capture;
        ColorFormatConversionParameters result;
        ASSERT_TRUE(Analyzer::AnalyzeColorFormatConversions(c.src, c.dst, set, result, c.board)) << c.name;
        EXPECT_EQ(Stages(result), c.stages) << c.name;
        EXPECT_EQ(result.IsBypassable(), c.bypassable) << c.name;
        EXPECT_TRUE(capture.CoreTexts().empty()) << c.name;
    }
}

TEST(ColourFormatAnalyzer, TheBoardKeepsRangeAndRepresentationApart)
{
    ColorFormatConversionParameters result;
    ASSERT_TRUE(Analyzer::AnalyzeColorFormatConversions(Ycbcr709(), Rgb709(), DataSetCEC::GetInstance(), result, true));
    EXPECT_FALSE(result.mMatrixEncodingRangeDecode.IsIdentity());
    EXPECT_FALSE(result.mMatrixColorRepresentationDecode.IsIdentity());
    EXPECT_TRUE(result.mMatrixColorSpace.IsIdentity());
    EXPECT_TRUE(result.mMatrixColorRepresentationEncode.IsIdentity());
    EXPECT_FALSE(result.mMatrixEncodingRangeEncode.IsIdentity());
    EXPECT_TRUE(result.mTransferFunctionsDecode.IsLinear());
    EXPECT_TRUE(result.mTransferFunctionsEncode.IsLinear());
}

TEST(ColourFormatAnalyzer, VideoWhiteIsD65InXYZ)
{
    const ColorEncoding xyz = Encoding(DataFormat::CreateDataFormatWorkingFloat(), ID::IDColorSpaceXYZ,
                                       ID::IDTransferFunctionLinear, ID::IDColorRepresentationRGB,
                                       ID::IDEncodingRangeFull);
    ColorFormatConversionParameters result;
    ASSERT_TRUE(Analyzer::AnalyzeColorFormatConversions(Ycbcr709(), xyz, DataSetCEC::GetInstance(), result, false));
    // The decode curve keeps the decode matrix before it; the linear encode
    // side folds into the colour-space matrix.
    EXPECT_EQ(Stages(result), "DdC--");
    result.mImageFormatConversionParameters.mImageFormatSrc = ImageFormat(1, 1);
    result.mImageFormatConversionParameters.mImageFormatDst = ImageFormat(1, 1);
    const DataTypes::ColorFormatConversionRenderParameters render = result;
    DataTypes::PixelFloat pixel;
    pixel[0] = 235;
    pixel[1] = 128;
    pixel[2] = 128;
    pixel[3] = 235;
    DataTypes::PixelFloat out;
    ASSERT_TRUE(pcfalgorithms_cpu_cec_color_format_conversion(&pixel, 1, &out, 1, DataTypes::Area(0, 0, 0, 0), render));
    // D65: x 0.3127, y 0.3290.
    EXPECT_NEAR(out[0], 0.3127 / 0.3290, 2e-4);
    EXPECT_NEAR(out[1], 1.0, 2e-4);
    EXPECT_NEAR(out[2], (1.0 - 0.3127 - 0.3290) / 0.3290, 2e-4);
}

TEST(ColourFormatAnalyzer, RefusalsAndTheirTexts)
{
    const boost::shared_ptr<DataSetCEC const> set = DataSetCEC::GetInstance();
    const BitFormat bits = Bits8(OrderRGB).GetBitFormat();
    Color::Matrix m(2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0);
    {
        QemLog::Capture capture;
        EXPECT_FALSE(Analyzer::AnalyzeEncodingRangeConversion(kBypass, ID::IDEncodingRangeFull, bits, bits, true, set, m));
        EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"rEncodingRangeIDSrc == data_item_id_t::Bypass()"});
        EXPECT_TRUE(m.IsIdentity());
    }
    {
        QemLog::Capture capture;
        EXPECT_FALSE(
            Analyzer::AnalyzeColorRepresentationConversion(kBypass, ID::IDColorRepresentationRGB, set, m));
        EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"rColorRepresentationIDSrc == data_item_id_t::Bypass()"});
    }
    {
        QemLog::Capture capture;
        EXPECT_FALSE(Analyzer::AnalyzeColorRepresentationConversion(ID::IDColorRepresentationYPbPr601,
                                                                    ID::IDColorRepresentationYPbPr709, set, m));
        EXPECT_EQ(capture.CoreTexts(),
                  std::vector<std::string>{
                      "Cannot convert from non-RGB Color Representation to non-RGB Color Representation directly."});
    }
    {
        QemLog::Capture capture;
        CEC::TransferFunctionParametersContainer curves(CEC::TransferFunctionParameters::CreatePQ());
        EXPECT_FALSE(Analyzer::AnalyzeTransferFunctionConversion(ID::IDTransferFunctionSMPTE, ID::IDTransferFunctionPQ,
                                                                 set, curves));
        EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"Cannot convert from non-linear to non-linear directly."});
        EXPECT_TRUE(curves.IsLinear());
    }
    {
        // A 3D LUT is no part of a conversion: refused before any stage.
        const ColorEncoding withLut = Encoding(Bits8(OrderRGB), ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE,
                                               ID::IDColorRepresentationRGB, ID::IDEncodingRangeFull,
                                               ID::IDGeneralDataItemCECTest);
        ASSERT_TRUE(withLut.IsValid());
        QemLog::Capture capture;
        ColorFormatConversionParameters result;
        EXPECT_FALSE(Analyzer::AnalyzeColorFormatConversions(withLut, Rgb709(), set, result, false));
        EXPECT_EQ(capture.CoreTexts(),
                  std::vector<std::string>{
                      "!rColorEncodingSrc.GetColorFormat().IsCompatible(GetSupportedColorFormatSrc())"});
    }
    {
        QemLog::Capture capture;
        ColorFormatConversionParameters result;
        EXPECT_FALSE(Analyzer::AnalyzeColorFormatConversions(Rgb709(), Rgb709(), boost::shared_ptr<DataSetCEC const>(),
                                                             result, false));
        EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"!(rpDataSetCEC && rpDataSetCEC->IsValid())"});
    }
}

TEST(ColourFormatAnalyzer, CurvesOfOneDirection)
{
    const boost::shared_ptr<DataSetCEC const> set = DataSetCEC::GetInstance();
    CEC::TransferFunctionParametersContainer curves;
    ASSERT_TRUE(Analyzer::AnalyzeTransferFunctionConversion(ID::IDTransferFunctionLinear, ID::IDTransferFunctionPQ, set,
                                                            curves));
    EXPECT_EQ(curves.mTransferFunctions[0].GetTransferFunctionMode(), ColorFormats::TransferFunctionModePQ);
    EXPECT_EQ(curves.mTransferFunctions[3].GetTransferFunctionMode(), ColorFormats::TransferFunctionModeLinear);
    ASSERT_TRUE(Analyzer::AnalyzeTransferFunctionConversion(kBypass, ID::IDTransferFunctionPQ, set, curves));
    EXPECT_TRUE(curves.IsLinear());

    Color::Matrix m;
    ASSERT_TRUE(Analyzer::AnalyzeColorSpaceConversion(ID::IDColorSpaceRec709, ID::IDColorSpaceXYZ, set, m));
    EXPECT_NEAR(m.GetMatrixData().m10, 0.2126, 1e-4);  // Y row of the 709 NPM
    EXPECT_NEAR(m.GetMatrixData().m11, 0.7152, 1e-4);
}

}  // namespace
