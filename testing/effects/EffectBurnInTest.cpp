// An effect's byte file as the board burns it in: a burn-in image effect
// whose byte file is a PNG file, or the PNG resource of a digital-cinema
// timed-text MXF file, gives the 32-bit BMP that an image slot of the
// burn-in takes; drawn at the pen of an empty overlay, it shows ffmpeg's
// own decode of the PNG (colour and alpha) upright, and nothing else.
#include "omek/formats/OmekFormats.h"
#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekLut.h"
#include "platform/asdcp/AS_DCP.h"
#include "qemml/qemml_burnin.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using namespace ASDCP;

namespace {

const char kSubtitleId[] = "8c2a3a4e-5b1f-4c3d-9e2a-0123456789ab";
const char kImageId[] = "5f6e7d8c-0001-4a2b-8c3d-abcdefabcdef";
const char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kWidth = 12, kHeight = 6;
constexpr int kOverlayW = 24, kOverlayH = 10, kPenX = 5, kPenY = 2;

std::string SubtitleDocument()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<SubtitleReel xmlns=\"http://www.smpte-ra.org/schemas/428-7/2010/DCST\">\n"
                       "  <Id>urn:uuid:") +
           kSubtitleId +
           "</Id>\n  <ContentTitleText>Test</ContentTitleText>\n  <EditRate>24 1</EditRate>\n"
           "  <SubtitleList>\n"
           "    <Subtitle SpotNumber=\"1\" TimeIn=\"00:00:00:10\" TimeOut=\"00:00:01:12\">\n"
           "      <Image>urn:uuid:" +
           kImageId + "</Image>\n    </Subtitle>\n  </SubtitleList>\n</SubtitleReel>\n";
}

class EffectBurnIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        OmekFormats::RegisterAll();
        OmekEffectFiles::ClearFolders();
        OmekEffectFiles::AddFolder(mDir.Path());
        // A different colour and alpha in every pixel, none fully
        // transparent (the burn-in leaves those out).
        mPng = mDir.File("picture.png");
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                               std::to_string(kHeight) +
                               " -frames:v 1 -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                               "a='40+15*X+3*Y'\" '" +
                               mPng + "' 2>&1");
        mBgra = qemtest::CommandOutput("ffmpeg -v error -i '" + mPng + "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
    }
    void TearDown() override { OmekEffectFiles::ClearFolders(); }

    // The byte-file value of a burn-in image effect on options.
    static std::string ByteFile(const std::string& options)
    {
        OmekEffect effect("burninimage", options.c_str(), 10);
        OmekEffectValue value;
        if (!effect.IsValid() || !effect.GetValue(value, 0, 0) || value.mType != 7)
            return {};
        return std::string(value.GetData(), static_cast<std::size_t>(value.mElems));
    }

    // The byte file in image slot 3, drawn at the pen (kPenX, kPenY) of an
    // empty overlay by a line of one space with the image at its start (a
    // line is drawn only with a font in slot 0).
    void ExpectBurnInOfReference(const std::string& bmp)
    {
        ASSERT_EQ(mBgra.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
        qemml_burnin_resources table;
        ASSERT_EQ(burnin_font_create(nullptr, &table, 0, kFontFile, 0, 12, 0, 1, 0), 1);
        ASSERT_EQ(burnin_image_create(nullptr, &table, 3, bmp.data(), static_cast<std::int64_t>(bmp.size())), 1);
        std::string overlay(static_cast<std::size_t>(kOverlayW) * kOverlayH * 4, '\0');
        const std::string text = "%(p," + std::to_string(kPenX) + "," + std::to_string(kPenY) + ") %{i,3}";
        burnin_render(&table, reinterpret_cast<std::uint8_t*>(&overlay[0]), kOverlayW, kOverlayH, text.c_str(),
                      nullptr, nullptr, 0, 1.0f);
        burnin_resources_free(&table);
        for (int y = 0; y < kOverlayH; ++y)
            for (int x = 0; x < kOverlayW; ++x) {
                const std::string got = overlay.substr((static_cast<std::size_t>(y) * kOverlayW + x) * 4, 4);
                const bool inside = x >= kPenX && x < kPenX + kWidth && y >= kPenY && y < kPenY + kHeight;
                const std::string want =
                    inside ? mBgra.substr((static_cast<std::size_t>(y - kPenY) * kWidth + (x - kPenX)) * 4, 4)
                           : std::string(4, '\0');
                ASSERT_EQ(got, want) << "overlay pixel " << x << "," << y;
            }
    }

    qemtest::TempDir mDir;
    std::string mPng;
    std::string mBgra;
};

}  // namespace

TEST_F(EffectBurnIn, APngByteFile)
{
    ExpectBurnInOfReference(ByteFile("image=\"" + mPng + "\""));
}

TEST_F(EffectBurnIn, ThePngResourceOfATimedTextFile)
{
    const std::string png = qemtest::ReadFile(mPng);
    ASSERT_FALSE(png.empty());
    TimedText::DCSubtitleParser parser;
    ASSERT_EQ(parser.OpenRead(SubtitleDocument()), RESULT_OK);
    TimedText::TimedTextDescriptor descriptor;
    ASSERT_EQ(parser.FillTimedTextDescriptor(descriptor), RESULT_OK);
    ASSERT_EQ(descriptor.ResourceList.size(), 1u);
    const std::string path = mDir.File("subtitles.mxf");
    {
        WriterInfo info;
        TimedText::MXFWriter writer;
        ASSERT_EQ(writer.OpenWrite(path, info, descriptor), RESULT_OK);
        ASSERT_EQ(writer.WriteTimedTextResource(SubtitleDocument()), RESULT_OK);
        FrameBuffer frame;
        frame.Capacity(static_cast<ui32_t>(png.size()));
        std::memcpy(frame.Data(), png.data(), png.size());
        frame.Size(static_cast<ui32_t>(png.size()));
        ASSERT_EQ(writer.WriteAncillaryResource(frame, descriptor.ResourceList[0].ResourceID, TimedText::MT_PNG),
                  RESULT_OK);
        ASSERT_EQ(writer.Finalize(), RESULT_OK);
    }
    std::string id = kImageId;
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    ExpectBurnInOfReference(ByteFile("image=\"" + path + "\",imageid=" + id));
}
