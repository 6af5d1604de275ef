// The texture uploader on Mesa: one pipe per video pool, registration of the
// input only while its textures are consumed, each frame uploaded once, the
// frame read back from a texture filled on the upload thread, frames too
// large for the textures, orphaned pipes, and the thread's start and stop;
// planar frames read back plane by plane and drawn by the picture program in
// the preview converter's colours.

#include "broadcast/view/TextureUploader.h"

#include "broadcast/view/PictureProgram.h"
#include "broadcast/view/tests/ChannelTestSupport.h"
#include "broadcast/view/tests/GlTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QGLWidget>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

using QemGui::TextureConstructor;
using QemGui::TextureData;
using QemGui::TextureProperties;
using QemGui::TextureUploader;
using viewgltest::VideoSource;
using Planes = std::vector<std::uint8_t>;

// A planar 4:2:0 frame as the decoder stores it: Y' of width x height, then
// Cb and Cr of (width + 1) / 2 x (height + 1) / 2 each.
struct PlanarFrame {
    int width, height;
    Planes y, cb, cr;
};

// Frame n with every plane a different ramp.
PlanarFrame MakePlanarFrame(int n, int width, int height)
{
    PlanarFrame frame{width, height, {}, {}, {}};
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.y.push_back(static_cast<std::uint8_t>(x * 5 + y * 3 + n));
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            frame.cb.push_back(static_cast<std::uint8_t>(x * 11 + y * 7 + n));
            frame.cr.push_back(static_cast<std::uint8_t>(255 - x * 3 - y * 13 - n));
        }
    return frame;
}

bool PublishPlanarFrame(VideoSource& source, const PlanarFrame& frame)
{
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    if (!source.producer.SelectNext(&buffer, &properties))
        return false;
    std::uint8_t* at = buffer->data;
    for (const Planes* plane : {&frame.y, &frame.cb, &frame.cr})
        at = std::copy(plane->begin(), plane->end(), at);
    *properties = QemCore::DataPoolVideoProperties{frame.width, frame.height,
                                                   QemCore::DataPoolVideoProperties::Planar420};
    return source.producer.Commit(3);
}

// The top left width x height samples of a luminance texture of
// textureWidth x textureHeight, read back.
Planes ReadTexturePart(GLuint name, int textureWidth, int textureHeight, int width, int height)
{
    Planes whole(static_cast<size_t>(textureWidth) * textureHeight);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, whole.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    Planes part;
    for (int y = 0; y < height; ++y) {
        const auto row = whole.begin() + static_cast<std::ptrdiff_t>(y) * textureWidth;
        part.insert(part.end(), row, row + width);
    }
    return part;
}

TEST(TextureConstructor, TextureSidesArePowersOfTwo)
{
    const struct {
        int side, expected;
    } table[] = {{640, 1024}, {480, 512}, {1, 1}, {2, 2}, {3, 4}, {512, 512}, {1024, 1024}, {1025, 2048}, {0, 0},
                 {-5, 0}};
    for (const auto& row : table)
        EXPECT_EQ(TextureConstructor::TextureSide(row.side), row.expected) << row.side;
}

class TextureUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid()) << "no OpenGL on this display";
        root.makeCurrent();
    }
    void TearDown() override
    {
        uploader.reset();
        root.makeCurrent();
    }

    // Makes the uploader's context current on this thread and runs passes
    // as the upload thread does.
    void Pass(int count = 1)
    {
        ASSERT_TRUE(uploader->MakeCurrent());
        for (int i = 0; i < count; ++i)
            uploader->UploadPass();
        root.makeCurrent();
    }

    QGLWidget root;  // the root of the sharing group, never shown
    std::unique_ptr<TextureUploader> uploader = std::make_unique<TextureUploader>(2, root.context());
};

TEST_F(TextureUploaderTest, OnePipePerVideoPool)
{
    VideoSource a, b;
    EXPECT_FALSE(uploader->AddInput(TextureUploader::VideoConsumer())) << "a consumer without pool";
    EXPECT_TRUE(uploader->AddInput(a.Consumer()));
    EXPECT_TRUE(uploader->AddInput(a.Consumer())) << "a second input on the same pool succeeds";
    EXPECT_EQ(uploader->GetInputCount(), 1);
    EXPECT_TRUE(uploader->AddInput(b.Consumer()));
    EXPECT_EQ(uploader->GetInputCount(), 2);

    TextureUploader::Consumer first = uploader->GetConsumer(a.pool.get());
    TextureUploader::Consumer second = uploader->GetConsumer(a.pool.get());
    ASSERT_NE(first.GetPool(), nullptr);
    EXPECT_EQ(first.GetPool(), second.GetPool()) << "both consumers read the one texture pool of the pipe";
    EXPECT_NE(first.GetPool(), uploader->GetConsumer(b.pool.get()).GetPool());
    EXPECT_TRUE(first.IsRegistered());
    EXPECT_EQ(first.GetPool()->ConsumerCount(), 2);
    EXPECT_EQ(first.GetPool()->Count(), 2) << "two textures per pipe";

    VideoSource unknown;
    TextureUploader::Consumer none = uploader->GetConsumer(unknown.pool.get());
    EXPECT_EQ(none.GetPool(), nullptr);
    TextureData* texture = nullptr;
    EXPECT_FALSE(none.SelectLatest(&texture)) << "an empty consumer never selects";
    EXPECT_EQ(uploader->GetConsumer(nullptr).GetPool(), nullptr);
}

TEST_F(TextureUploaderTest, NoTextureWithoutCurrentContext)
{
    VideoSource a;
    root.doneCurrent();
    EXPECT_FALSE(uploader->AddInput(a.Consumer())) << "no texture could be made";
    EXPECT_EQ(uploader->GetInputCount(), 0);
    root.makeCurrent();
    EXPECT_TRUE(uploader->AddInput(a.Consumer()));
}

TEST_F(TextureUploaderTest, InputRegisteredOnlyWhileTexturesAreConsumed)
{
    VideoSource a;
    {
        auto given = a.Consumer();
        ASSERT_TRUE(uploader->AddInput(given));
        EXPECT_EQ(a.pool->ConsumerCount(), 2) << "the pipe's copy of a registered consumer starts registered";
    }
    Pass();
    EXPECT_EQ(a.pool->ConsumerCount(), 0) << "nobody consumes the textures: the input unregisters";
    ASSERT_TRUE(a.Publish(1, 640, 480));
    Pass();

    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    EXPECT_EQ(a.pool->ConsumerCount(), 0) << "registered at the next pass, not before";
    Pass();
    EXPECT_EQ(a.pool->ConsumerCount(), 1);
    TextureData* texture = nullptr;
    TextureProperties* properties = nullptr;
    ASSERT_TRUE(textures.SelectLatest(&texture, &properties)) << "the frame published before is uploaded now";
    EXPECT_EQ(texture->width, 1024);
    EXPECT_EQ(texture->height, 512);
    EXPECT_EQ(properties->uploaded, 1);
    EXPECT_EQ(properties->width, 640);
    EXPECT_EQ(properties->height, 480);
    textures.ReleaseHeld();

    textures = TextureUploader::Consumer();  // the last texture consumer goes
    Pass();
    EXPECT_EQ(a.pool->ConsumerCount(), 0);
}

TEST_F(TextureUploaderTest, EachFrameIsUploadedOnce)
{
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    Pass();
    TextureData* texture = nullptr;
    EXPECT_FALSE(textures.SelectLatest(&texture)) << "nothing decoded yet";

    ASSERT_TRUE(a.Publish(1, 320, 240));
    Pass(3);
    ASSERT_TRUE(textures.SelectLatest(&texture));
    EXPECT_EQ(textures.Sequence(), 1) << "three passes over one frame publish one texture";
    textures.ReleaseHeld();

    ASSERT_TRUE(a.Publish(2, 320, 240));
    ASSERT_TRUE(a.Publish(3, 320, 240));
    Pass(2);
    ASSERT_TRUE(textures.SelectLatest(&texture));
    EXPECT_EQ(textures.Sequence(), 2) << "only the newest of two frames is uploaded";
    TextureUploader::WaitForUpload(*texture);
    const std::vector<std::uint8_t> pixels = viewgltest::ReadTexture(texture->name, texture->width, texture->height);
    EXPECT_EQ(viewgltest::FrameMismatches(pixels, texture->width, 3, 320, 240), 0);
    textures.ReleaseHeld();
}

// An upload is published with a fence of its own, not after glFinish: a
// reader in another context sees it, waits for it and finds it signalled,
// and then reads the frame; a texture taken for another upload gets that
// upload's fence (the one before is deleted then: a sync object's handle
// may come back for the next one, so that is not checked here).
TEST_F(TextureUploaderTest, UploadIsPublishedWithAFenceTheReaderWaitsFor)
{
    if (!uploader->FencedUploads())
        GTEST_SKIP() << "this display has no sync objects: uploads are finished before they are published";
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    TextureData* texture = nullptr;
    std::vector<void*> fences;
    std::vector<GLuint> names;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(a.Publish(n, 64, 64));
        Pass();
        ASSERT_TRUE(textures.SelectLatest(&texture)) << n;
        ASSERT_NE(texture->sync, nullptr) << n;
        EXPECT_TRUE(gl->glIsSync(static_cast<GLsync>(texture->sync))) << "seen in the reader's context";
        const GLenum waited = gl->glClientWaitSync(static_cast<GLsync>(texture->sync), 0, 1000000000);
        EXPECT_TRUE(waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED) << n << ": " << waited;
        TextureUploader::WaitForUpload(*texture);
        EXPECT_EQ(viewgltest::FrameMismatches(viewgltest::ReadTexture(texture->name, texture->width, texture->height),
                                              texture->width, n, 64, 64),
                  0)
            << n;
        fences.push_back(texture->sync);
        names.push_back(texture->name);
        textures.ReleaseHeld();
    }
    EXPECT_EQ(names[2], names[0]) << "the two textures in turn";
    EXPECT_TRUE(gl->glIsSync(static_cast<GLsync>(fences[1])));
    EXPECT_TRUE(gl->glIsSync(static_cast<GLsync>(fences[2])));
}

TEST_F(TextureUploaderTest, WhileTheDisplayHoldsBothTexturesFramesAreSkipped)
{
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer first = uploader->GetConsumer(a.pool.get());
    TextureUploader::Consumer second = first;
    TextureData* texture = nullptr;
    ASSERT_TRUE(a.Publish(1, 64, 64));
    Pass();
    ASSERT_TRUE(first.SelectLatest(&texture));
    ASSERT_TRUE(a.Publish(2, 64, 64));
    Pass();
    ASSERT_TRUE(second.SelectLatest(&texture));
    EXPECT_EQ(second.Sequence(), 2);

    ASSERT_TRUE(a.Publish(3, 64, 64));
    Pass();  // both textures held: frame 3 is skipped, not retried
    first.ReleaseHeld();
    second.ReleaseHeld();
    Pass();
    ASSERT_TRUE(first.SelectLatest(&texture));
    EXPECT_EQ(first.Sequence(), 2) << "the skipped frame is not uploaded later";
    first.ReleaseHeld();
    ASSERT_TRUE(a.Publish(4, 64, 64));
    Pass();
    ASSERT_TRUE(first.SelectLatest(&texture));
    EXPECT_EQ(first.Sequence(), 3);
    EXPECT_EQ(texture->width, 64) << "a texture of the frame's size";
    TextureUploader::WaitForUpload(*texture);
    EXPECT_EQ(viewgltest::FrameMismatches(viewgltest::ReadTexture(texture->name, texture->width, texture->height),
                                          texture->width, 4, 64, 64),
              0);
}

// Textures follow the frames they carry: a frame larger than the first
// textures (1100 x 480, 1920 x 1080) gets a texture of its power-of-two
// size, a smaller one a smaller texture, and each frame reads back whole.
// Textures take the size of their frames where the context allows any
// size (as Mesa's does), else the powers of two at or above it. Frames go
// into the pipe's two textures in turn, so each texture here was made for
// a frame of another size and is made again.
TEST_F(TextureUploaderTest, TexturesAreMadeForTheSizeOfTheirFrames)
{
    QemLog::Capture capture;
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    const bool exact = uploader->ExactTextureSizes();
    const struct {
        int width, height, textureWidth, textureHeight;
    } sizes[] = {{1100, 480, 2048, 512}, {1920, 1080, 2048, 2048}, {352, 288, 512, 512}, {720, 576, 1024, 1024},
                 {640, 480, 1024, 512}};
    int n = 0;
    for (const auto& size : sizes) {
        ++n;
        ASSERT_TRUE(a.Publish(n, size.width, size.height));
        Pass();
        TextureData* texture = nullptr;
        TextureProperties* properties = nullptr;
        ASSERT_TRUE(textures.SelectLatest(&texture, &properties)) << size.width << " x " << size.height;
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ(texture->width, exact ? size.width : size.textureWidth);
        EXPECT_EQ(texture->height, exact ? size.height : size.textureHeight);
        EXPECT_EQ(properties->width, size.width);
        EXPECT_EQ(properties->height, size.height);
        TextureUploader::WaitForUpload(*texture);
        const auto pixels = viewgltest::ReadTexture(texture->name, texture->width, texture->height);
        EXPECT_EQ(viewgltest::FrameMismatches(pixels, texture->width, n, size.width, size.height), 0)
            << size.width << " x " << size.height;
        int w = 0, h = 0;
        EXPECT_FALSE(textures.GetPool()->GetRefusedSize(w, h));
        textures.ReleaseHeld();
    }
    EXPECT_FALSE(capture.HasPart("not shown"));
    EXPECT_FALSE(capture.HasPart("not uploaded"));
}

// A frame whose texture would be larger than the context allows is refused
// with one log line per size, and the texture pool tells its size until a
// frame is shown again; a frame whose properties claim more than its buffer
// holds is refused too.
TEST_F(TextureUploaderTest, FrameBeyondTheLargestTextureIsRefusedWithItsReason)
{
    QemLog::Capture capture;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    const int width = largest + 1;  // needs a texture twice the largest
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    ASSERT_TRUE(a.Publish(1, width, 2));
    Pass();
    ASSERT_TRUE(a.Publish(2, width, 2));
    Pass();
    TextureData* texture = nullptr;
    EXPECT_FALSE(textures.SelectLatest(&texture)) << "neither frame is shown";
    int w = 0, h = 0;
    ASSERT_TRUE(textures.GetPool()->GetRefusedSize(w, h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, 2);
    const int side = uploader->ExactTextureSizes() ? width : 2 * largest;
    const std::string line = "TextureUploader - frame of " + std::to_string(width) +
                             " x 2 needs a texture of " + std::to_string(side) +
                             " x 2, larger than the largest texture of this display (" + std::to_string(largest) +
                             " x " + std::to_string(largest) + "), not shown";
    int lines = 0;
    for (const auto& entry : capture.Entries())
        if (entry.text == line) {
            ++lines;
            EXPECT_EQ(entry.level, 2);
            EXPECT_EQ(entry.module, "TextureUploader");
        }
    EXPECT_EQ(lines, 1) << "one line for a stream of frames of one size";

    ASSERT_TRUE(a.Publish(3, 640, 480));
    Pass();
    ASSERT_TRUE(textures.SelectLatest(&texture)) << "the entry refused before was given back";
    EXPECT_EQ(textures.Sequence(), 1);
    EXPECT_FALSE(textures.GetPool()->GetRefusedSize(w, h)) << "a frame is shown again";
    textures.ReleaseHeld();

    {
        QemCore::RawBuffer* buffer = nullptr;
        QemCore::DataPoolVideoProperties* properties = nullptr;
        ASSERT_TRUE(a.producer.SelectNext(&buffer, &properties));
        *properties = QemCore::DataPoolVideoProperties{640, 100000, 6};
        ASSERT_TRUE(a.producer.Commit(3));
    }
    Pass();
    EXPECT_TRUE(capture.HasPart("frame of 640 x 100000 (layout 6) is not held by its buffer"));
    ASSERT_TRUE(textures.SelectLatest(&texture));
    EXPECT_EQ(textures.Sequence(), 1);
}

TEST_F(TextureUploaderTest, FrameUploadedOnTheUploadThreadIsReadBackInTheSharedContext)
{
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    root.doneCurrent();
    ASSERT_TRUE(uploader->Start());
    EXPECT_TRUE(uploader->Start()) << "a running uploader starts no second thread";
    ASSERT_TRUE(a.Publish(7, 640, 480));

    TextureData* texture = nullptr;
    ASSERT_TRUE(qemtest::WaitUntil([&] { return textures.SelectLatest(&texture); }));
    root.makeCurrent();
    EXPECT_EQ(texture->width, 1024);
    EXPECT_EQ(texture->height, 512);
    TextureUploader::WaitForUpload(*texture);
    const std::vector<std::uint8_t> pixels = viewgltest::ReadTexture(texture->name, 1024, 512);
    EXPECT_EQ(viewgltest::FrameMismatches(pixels, 1024, 7, 640, 480), 0);
    textures.ReleaseHeld();

    // The next frames keep coming while the display holds one texture.
    ASSERT_TRUE(textures.SelectLatest(&texture));
    ASSERT_TRUE(a.Publish(8, 640, 480));
    TextureUploader::Consumer other = textures;
    EXPECT_TRUE(qemtest::WaitUntil([&] { return other.SelectLatest(&texture) && other.Sequence() == 2; }));
    other.ReleaseHeld();
    textures.ReleaseHeld();

    uploader->Stop();
    uploader->Stop();  // a second stop does nothing
    EXPECT_FALSE(uploader->IsRunning());
    ASSERT_TRUE(uploader->Start()) << "a stopped uploader starts again";
    uploader->Stop();
}

// The display, before a paint takes the pictures, lets the frames published
// so far go into their textures: each frame published before the wait is
// the texture's latest after it, round after round, with the upload thread
// running. While this thread holds the sharing group's turn no upload can
// run, and the wait ends at its limit.
TEST_F(TextureUploaderTest, AFramePublishedBeforeThePaintIsInItsTextureAfterTheWait)
{
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    EXPECT_TRUE(uploader->WaitForPublishedFrames(std::chrono::microseconds(0))) << "no upload thread: nothing waits";
    root.doneCurrent();
    ASSERT_TRUE(uploader->Start());
    TextureData* texture = nullptr;
    for (int n = 1; n <= 200; ++n) {
        ASSERT_TRUE(a.Publish(n, 64, 64)) << n;
        ASSERT_TRUE(uploader->WaitForPublishedFrames(std::chrono::seconds(5))) << n;
        ASSERT_TRUE(textures.SelectLatest(&texture)) << n;
        ASSERT_EQ(textures.Sequence(), n) << "the frame published before the wait";
        textures.ReleaseHeld();
    }
    {
        std::lock_guard<std::recursive_mutex> turn(TextureUploader::SharingGroupLock());
        ASSERT_TRUE(a.Publish(201, 64, 64));
        const auto from = std::chrono::steady_clock::now();
        EXPECT_FALSE(uploader->WaitForPublishedFrames(std::chrono::milliseconds(20)));
        EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(2));
    }
    EXPECT_TRUE(uploader->WaitForPublishedFrames(std::chrono::seconds(5)));
    ASSERT_TRUE(textures.SelectLatest(&texture));
    EXPECT_EQ(textures.Sequence(), 201);
    textures.ReleaseHeld();
    uploader->Stop();
    EXPECT_TRUE(uploader->WaitForPublishedFrames(std::chrono::seconds(5))) << "a stopped uploader: nothing waits";
    root.makeCurrent();
}

TEST_F(TextureUploaderTest, PipeOfAVideoPoolNobodyElseHoldsIsDroppedWithItsTextures)
{
    auto a = std::make_unique<VideoSource>();
    ASSERT_TRUE(uploader->AddInput(a->Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a->pool.get());
    ASSERT_TRUE(a->Publish(1, 64, 64));
    Pass();
    TextureData* texture = nullptr;
    ASSERT_TRUE(textures.SelectLatest(&texture));
    const GLuint held = texture->name;
    textures.ReleaseHeld();
    EXPECT_TRUE(glIsTexture(held));

    a.reset();  // the channel's client interface goes, with its pools
    Pass();
    EXPECT_EQ(uploader->GetInputCount(), 0);
    EXPECT_FALSE(glIsTexture(held)) << "the old textures are released";
    EXPECT_FALSE(textures.SelectLatest(&texture)) << "a consumer that still shares the texture pool finds it empty";
}

// A planar frame goes into three luminance textures, Y' of its size, Cb and
// Cr of half its width and height, odd sizes included.
TEST_F(TextureUploaderTest, PlanarFrameGoesIntoALuminanceTexturePerPlane)
{
    if (!uploader->PlanarTextures())
        GTEST_SKIP() << "this display cannot draw planar pictures";
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    const QSize sizes[] = {{65, 35}, {720, 576}, {2, 2}, {1, 1}};
    int n = 0;
    for (const QSize& size : sizes) {
        const PlanarFrame frame = MakePlanarFrame(++n, size.width(), size.height());
        ASSERT_TRUE(PublishPlanarFrame(a, frame));
        Pass();
        TextureData* texture = nullptr;
        ASSERT_TRUE(textures.SelectLatest(&texture)) << size.width() << " x " << size.height();
        EXPECT_EQ(texture->format, QemCore::DataPoolVideoProperties::Planar420);
        TextureUploader::WaitForUpload(*texture);
        const int cw = (frame.width + 1) / 2, ch = (frame.height + 1) / 2;
        EXPECT_EQ(ReadTexturePart(texture->name, texture->width, texture->height, frame.width, frame.height), frame.y)
            << size.width() << " x " << size.height();
        const int tw = (texture->width + 1) / 2, th = (texture->height + 1) / 2;
        EXPECT_EQ(ReadTexturePart(texture->chroma[0], tw, th, cw, ch), frame.cb)
            << size.width() << " x " << size.height();
        EXPECT_EQ(ReadTexturePart(texture->chroma[1], tw, th, cw, ch), frame.cr)
            << size.width() << " x " << size.height();
        textures.ReleaseHeld();
    }
}

// The picture program draws an uploaded planar frame, mapped pixel for
// pixel, in the colours the preview converter gives each Y'CbCr triple
// (blacks, whites, saturated colours, the extremes of the codes).
TEST_F(TextureUploaderTest, PlanarFrameIsDrawnInTheConverterColours)
{
    if (!uploader->PlanarTextures())
        GTEST_SKIP() << "this display cannot draw planar pictures";
    const struct {
        std::uint8_t y, cb, cr;
    } triples[] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34},  {41, 240, 110}, {0, 0, 0},
                   {255, 255, 255}, {128, 16, 240}, {128, 240, 16}, {210, 16, 146}, {170, 166, 16}, {106, 202, 222},
                   {0, 255, 0},     {255, 0, 255},  {60, 100, 180}, {200, 180, 60}};
    const int blocks = static_cast<int>(std::size(triples));
    // Every triple on a 2 x 2 block, so that each chroma sample and its four
    // Y' samples belong together.
    PlanarFrame frame{2 * blocks, 2, Planes(4 * blocks), Planes(blocks), Planes(blocks)};
    for (int b = 0; b < blocks; ++b) {
        for (int r = 0; r < 2; ++r)
            frame.y[r * frame.width + 2 * b] = frame.y[r * frame.width + 2 * b + 1] = triples[b].y;
        frame.cb[b] = triples[b].cb;
        frame.cr[b] = triples[b].cr;
    }
    VideoSource a;
    ASSERT_TRUE(uploader->AddInput(a.Consumer()));
    TextureUploader::Consumer textures = uploader->GetConsumer(a.pool.get());
    ASSERT_TRUE(PublishPlanarFrame(a, frame));
    Pass();
    TextureData* texture = nullptr;
    ASSERT_TRUE(textures.SelectLatest(&texture));

    bc::PictureProgram program;
    ASSERT_TRUE(program.Create());
    QOpenGLFramebufferObject target(frame.width, frame.height);
    ASSERT_TRUE(target.bind());
    glViewport(0, 0, frame.width, frame.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, frame.width, 0.0, frame.height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    program.Bind();
    TextureUploader::WaitForUpload(*texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture->chroma[0]);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texture->chroma[1]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    const double s = static_cast<double>(frame.width) / texture->width;
    const double t = static_cast<double>(frame.height) / texture->height;
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 0.0);
    glVertex2d(0.0, 0.0);
    glTexCoord2d(s, 0.0);
    glVertex2d(frame.width, 0.0);
    glTexCoord2d(s, t);
    glVertex2d(frame.width, frame.height);
    glTexCoord2d(0.0, t);
    glVertex2d(0.0, frame.height);
    glEnd();
    program.Release();
    glBindTexture(GL_TEXTURE_2D, 0);
    const QImage image = target.toImage();
    target.release();
    textures.ReleaseHeld();

    for (int b = 0; b < blocks; ++b) {
        const QColor expected = viewgltest::DecodedColour(triples[b].y, triples[b].cb, triples[b].cr);
        for (int x = 2 * b; x < 2 * b + 2; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_LE(viewgltest::Distance(image.pixel(x, y), expected), 1)
                    << int(triples[b].y) << " " << int(triples[b].cb) << " " << int(triples[b].cr) << " at " << x
                    << ", " << y;
    }
}

}  // namespace
