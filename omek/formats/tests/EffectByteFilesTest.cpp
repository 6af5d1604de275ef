// Byte files of effects through the registered decoders: a PNG file and the
// PNG resource of a digital-cinema timed-text MXF file both become a 32-bit
// BMP image whose pixels are ffmpeg's own decode of the same PNG (the
// burn-in of those images: testing/effects).
#include "omek/formats/OmekFormats.h"
#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekLut.h"
#include "platform/asdcp/AS_DCP.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

using namespace ASDCP;

namespace {

const char kSubtitleId[] = "8c2a3a4e-5b1f-4c3d-9e2a-0123456789ab";
const char kImageId[] = "5f6e7d8c-0001-4a2b-8c3d-abcdefabcdef";
constexpr int kWidth = 12, kHeight = 6;

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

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

class EffectByteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        OmekFormats::RegisterAll();
        OmekEffectFiles::ClearFolders();
        OmekEffectFiles::AddFolder(mDir.Path());
        // A picture with a different colour and alpha in every pixel.
        mPng = mDir.File("picture.png");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
              std::to_string(kHeight) +
              " -frames:v 1 -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='40+15*X+3*Y'\" '" + mPng +
              "' 2>&1");
        mBgra = Shell("ffmpeg -v error -i '" + mPng + "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
    }
    void TearDown() override { OmekEffectFiles::ClearFolders(); }

    // The byte-file value of a burn-in image effect on options.
    std::string ByteFile(const std::string& options)
    {
        OmekEffect effect("burninimage", options.c_str(), 10);
        OmekEffectValue value;
        if (!effect.IsValid() || !effect.GetValue(value, 0, 0) || value.mType != 7)
            return {};
        return std::string(value.GetData(), static_cast<std::size_t>(value.mElems));
    }

    // The BMP holds the reference's rows bottom-up behind its 512-byte header.
    void ExpectBmpOfReference(const std::string& bmp)
    {
        ASSERT_EQ(mBgra.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
        ASSERT_EQ(bmp.size(), mBgra.size() + 512);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        for (int row = 0; row < kHeight; ++row)
            EXPECT_EQ(bmp.substr(512 + static_cast<std::size_t>(kHeight - 1 - row) * kWidth * 4, kWidth * 4),
                      mBgra.substr(static_cast<std::size_t>(row) * kWidth * 4, kWidth * 4))
                << "image row " << row;
    }

    qemtest::TempDir mDir;
    std::string mPng;
    std::string mBgra;
};

TEST_F(EffectByteFiles, APngFileBecomesABmpOfItsPixels)
{
    ExpectBmpOfReference(ByteFile("image=\"" + mPng + "\""));
}

TEST_F(EffectByteFiles, ThePngResourceOfATimedTextFileBecomesABmpOfItsPixels)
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
    ExpectBmpOfReference(ByteFile("image=\"" + path + "\",imageid=" + id));

    // A resource the file does not hold keeps the bytes read from the file.
    QemLog::Capture capture;
    const std::string kept = ByteFile("image=\"" + path + "\",imageid=00000000000000000000000000000000");
    EXPECT_EQ(kept, qemtest::ReadFile(path).substr(0, kept.size()));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: get_bytefile - get_bytefile - mxf.GetSubtitleResource() failed"));
}

}  // namespace
