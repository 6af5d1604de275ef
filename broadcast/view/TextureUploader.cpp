#include "broadcast/view/TextureUploader.h"

#include "broadcast/view/PictureProgram.h"
#include "broadcast/view/ViewStreamLog.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include <malloc.h>

namespace QemGui {

namespace {

const char kModule[] = "TextureUploader";

using VideoProperties = QemCore::DataPoolVideoProperties;

// Reads and discards the errors GL has pending (each call clears one flag).
void ClearGlErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// One texture of the given size and filter, no content; 0 when GL refuses.
GLuint MakeTexture(GLint internal, GLenum format, int width, int height, GLint filter)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Deletes the fence of the texture's last upload (in the current context:
// sync objects are shared by the contexts of the group).
void DeleteSync(TextureData& texture)
{
    if (texture.sync) {
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            context->extraFunctions()->glDeleteSync(static_cast<GLsync>(texture.sync));
        texture.sync = nullptr;
    }
}

// Whether the current context has sync objects (fences).
bool HasSyncObjects()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return false;
    const QSurfaceFormat format = context->format();
    const bool version = context->isOpenGLES() ? format.majorVersion() >= 3 : format.version() >= qMakePair(3, 2);
    return version || context->hasExtension("GL_ARB_sync");
}

void DeleteTextures(TextureData& texture)
{
    DeleteSync(texture);
    const GLuint names[3] = {texture.name, texture.chroma[0], texture.chroma[1]};
    for (GLuint name : names)
        if (name != 0)
            glDeleteTextures(1, &name);
    texture = TextureData{};
}

}  // namespace

int TextureConstructor::TextureSide(int side)
{
    if (side < 1)
        return 0;
    const float exponent = std::ceil(std::log2(static_cast<float>(side)));
    return static_cast<int>(std::pow(2.0f, exponent));
}

bool TextureConstructor::Construct(TextureData& texture)
{
    texture = TextureData{};
    const int width = mExactSize ? std::max(0, mWidth) : TextureSide(mWidth);
    const int height = mExactSize ? std::max(0, mHeight) : TextureSide(mHeight);
    const bool planar = mFormat == VideoProperties::Planar420;
    // Without a current context GL calls do nothing; with a size beyond what
    // a texture can have the definition below would fail anyway.
    if (!QOpenGLContext::currentContext() || width == 0 || height == 0 ||
        (!planar && mFormat != VideoProperties::Bgra8))
        return false;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    ClearGlErrors();
    TextureData made{0, width, height, mFormat, {0, 0}, nullptr};
    if (planar) {
        // Y' is filtered; Cb and Cr, at half the size already, are taken as
        // they are, which costs a software renderer a third of the filtering.
        made.name = MakeTexture(GL_LUMINANCE8, GL_LUMINANCE, width, height, GL_LINEAR);
        made.chroma[0] = MakeTexture(GL_LUMINANCE8, GL_LUMINANCE, (width + 1) / 2, (height + 1) / 2, GL_NEAREST);
        made.chroma[1] = MakeTexture(GL_LUMINANCE8, GL_LUMINANCE, (width + 1) / 2, (height + 1) / 2, GL_NEAREST);
    } else {
        made.name = MakeTexture(GL_RGBA8, GL_BGRA, width, height, GL_LINEAR);
    }
    const bool complete = made.name != 0 && (!planar || (made.chroma[0] != 0 && made.chroma[1] != 0));
    if (!complete || glGetError() != GL_NO_ERROR) {
        DeleteTextures(made);
        return false;
    }
    texture = made;
    return true;
}

void TextureConstructor::Destroy(TextureData& texture)
{
    if (QOpenGLContext::currentContext())
        DeleteTextures(texture);
    texture = TextureData{};
}

TextureUploader::TextureUploader(int texturesPerPipe, const QGLContext* shareContext)
    : mTexturesPerPipe(texturesPerPipe), mOwnerThread(QThread::currentThread())
{
    QOpenGLContext* share = shareContext ? shareContext->contextHandle() : nullptr;
    const QSurfaceFormat format = share ? share->format() : QSurfaceFormat::defaultFormat();
    mSurface.setFormat(format);
    mSurface.create();
    mContext.setFormat(format);
    mContext.setShareContext(share);
    mContextValid = share && mSurface.isValid() && mContext.create();
    if (!mContextValid)
        VIEW_STREAM_LOG(QemCore::LogError, kModule, "QemGui::TextureUploader::TextureUploader",
                        "TextureUploader - no upload context could be made: frames are not uploaded");
    else if (!QOpenGLContext::areSharing(&mContext, share))
        VIEW_STREAM_LOG(QemCore::LogError, kModule, "QemGui::TextureUploader::TextureUploader",
                        "TextureUploader - the upload context does not share with the display: frames are not shown");
    // What the context allows, found out once in it; the context current
    // before is current again afterwards.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    if (MakeCurrent()) {
        const QSurfaceFormat made = mContext.format();
        mExactSizes = made.majorVersion() >= 2 || mContext.hasExtension("GL_ARB_texture_non_power_of_two");
        mPlanar = bc::PictureProgram::Supported();
        mFenced = HasSyncObjects();
        DoneCurrent();
    }
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
}

TextureUploader::~TextureUploader()
{
    Stop();
    // The textures go in the uploader's own context (it shares them with the
    // display, so any context of the group would do); the context current
    // before is current again afterwards.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    const bool current = MakeCurrent();
    {
        std::lock_guard<std::recursive_mutex> guard(mListLock);
        for (const auto& pipe : mPipes)
            pipe->output.GetPool()->Free();
        mPipes.clear();
    }
    if (current)
        DoneCurrent();
    if (previous && previous != &mContext && previousSurface)
        previous->makeCurrent(previousSurface);
}

bool TextureUploader::MakeCurrent()
{
    return mContextValid && mContext.makeCurrent(&mSurface);
}

void TextureUploader::DoneCurrent()
{
    if (mContextValid)
        mContext.doneCurrent();
}

bool TextureUploader::Start()
{
    if (mRunning.load())
        return true;
    if (mThread)
        return false;
    mRunning.store(true);
    mThread.reset(QThread::create([this] { Run(); }));
    // The context is used on the upload thread from now on; the thread hands
    // it back when it ends.
    if (mContextValid)
        mContext.moveToThread(mThread.get());
    mThread->start();
    if (!mThread->isRunning() && !mThread->isFinished()) {
        mRunning.store(false);
        mThread.reset();
        VIEW_STREAM_LOG(QemCore::LogError, kModule, "QemGui::TextureUploader::Start",
                        "TextureUploader - the upload thread could not be started");
        return false;
    }
    return true;
}

void TextureUploader::Stop()
{
    if (!mThread)
        return;
    {
        std::unique_lock<std::mutex> lock(mSleepLock);
        mRunning.store(false);
        mWakeup->Signal();
        // The thread says it is done with the uploader under the lock, so
        // that its end is ordered before what follows here for every tool
        // that follows the standard locks.
        mSleepCondition.wait(lock, [this] { return mThreadDone; });
        mThreadDone = false;
    }
    mThread->wait();
    mThread.reset();
}

void TextureUploader::Run()
{
    const bool current = MakeCurrent();
    if (mContextValid && !current)
        VIEW_STREAM_LOG(QemCore::LogError, kModule, "QemGui::TextureUploader::Run",
                        "TextureUploader - the upload context cannot be made current: frames are not uploaded");
    while (mRunning.load()) {
        // What the pools said before the pass: a change during the pass
        // makes the wait below return at once.
        const std::uint64_t seen = mWakeup->Count();
        UploadPass();
        {
            std::lock_guard<std::mutex> guard(mPassLock);
            mPassedUpTo = seen;
        }
        mPassCondition.notify_all();
        if (!mRunning.load())
            break;
        // Until a channel publishes a frame or its textures' consumers
        // change; while there are pipes, also now and then to drop those
        // whose channel went away (nothing tells of that).
        const bool pipes = GetInputCount() > 0;
        mWakeup->Wait(seen, pipes ? std::chrono::nanoseconds(std::chrono::milliseconds(HousekeepingMs))
                                  : std::chrono::nanoseconds(-1));
    }
    if (current)
        DoneCurrent();
    if (mContextValid)
        mContext.moveToThread(mOwnerThread);
    std::lock_guard<std::mutex> guard(mSleepLock);
    mThreadDone = true;
    mSleepCondition.notify_all();
}

bool TextureUploader::AddInput(const VideoConsumer& consumer)
{
    if (!consumer.GetPool())
        return false;
    std::lock_guard<std::recursive_mutex> guard(mListLock);
    for (const auto& pipe : mPipes) {
        if (pipe->input.GetPool() == consumer.GetPool())
            return true;
    }
    try {
        auto textures = std::make_shared<Pool>(TextureConstructor(TextureFrameWidth, TextureFrameHeight));
        auto pipe = std::make_shared<Pipe>(textures, consumer);
        if (textures->Allocate(mTexturesPerPipe) <= 0)
            return false;
        // A new frame of the channel and a change of who wants its textures
        // wake the upload thread.
        consumer.GetPool()->AddListener(mWakeup, QemCore::DataPoolListener::Published);
        textures->AddListener(mWakeup, QemCore::DataPoolListener::ConsumersChanged);
        mPipes.push_back(std::move(pipe));
        mWakeup->Signal();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

TextureUploader::Consumer TextureUploader::GetConsumer(const VideoPool* pool)
{
    std::lock_guard<std::recursive_mutex> guard(mListLock);
    for (const auto& pipe : mPipes) {
        if (pool && pipe->input.GetPool() == pool) {
            const std::shared_ptr<Pool>& textures = pipe->output.GetOwner();
            return Consumer(textures.get(), textures, true);
        }
    }
    return Consumer();
}

void TextureUploader::WaitForUpload(const TextureData& texture)
{
    if (!texture.sync)
        return;
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->extraFunctions()->glWaitSync(static_cast<GLsync>(texture.sync), 0, GL_TIMEOUT_IGNORED);
}

bool TextureUploader::WaitForPublishedFrames(std::chrono::microseconds limit)
{
    if (!mRunning.load())
        return true;
    const std::uint64_t published = mWakeup->Count();
    std::unique_lock<std::mutex> lock(mPassLock);
    return mPassCondition.wait_for(lock, limit, [&] { return mPassedUpTo >= published || !mRunning.load(); });
}

std::recursive_mutex& TextureUploader::SharingGroupLock()
{
    static std::recursive_mutex lock;
    return lock;
}

int TextureUploader::GetInputCount() const
{
    std::lock_guard<std::recursive_mutex> guard(mListLock);
    return static_cast<int>(mPipes.size());
}

void TextureUploader::UploadPass()
{
    // The pipes of this pass; each is worked on in a turn of the sharing
    // group of its own, so that a paint waits for one upload at most, not
    // for a pass over every channel.
    std::vector<std::shared_ptr<Pipe>> pipes;
    {
        std::lock_guard<std::recursive_mutex> guard(mListLock);
        pipes = mPipes;
    }
    std::vector<std::shared_ptr<Pipe>> orphans;
    for (const auto& entry : pipes) {
        Pipe& pipe = *entry;
        // Nobody but this pipe holds the video pool: its
        // channel's client interface is gone, and no frame can come any more.
        if (pipe.input.GetOwner() && pipe.input.GetOwner().use_count() == 1) {
            orphans.push_back(entry);
            continue;
        }
        std::lock_guard<std::recursive_mutex> group(SharingGroupLock());
        if (pipe.output.GetPool()->ConsumerCount() > 0) {
            pipe.input.Register();
            UploadStep(pipe);
        } else {
            pipe.input.Unregister();
        }
    }
    if (orphans.empty())
        return;
    {
        std::lock_guard<std::recursive_mutex> group(SharingGroupLock());
        std::lock_guard<std::recursive_mutex> guard(mListLock);
        for (const auto& orphan : orphans) {
            const auto it = std::find(mPipes.begin(), mPipes.end(), orphan);
            if (it == mPipes.end())
                continue;
            orphan->output.GetPool()->Free();
            mPipes.erase(it);
        }
    }
    // The last shares of the gone channels' video pools go with their pipes.
    // Their pictures, textures and decoders were the process's largest
    // blocks; the allocator keeps freed memory in its heaps, so it is given
    // back to the system now, once per channel that went.
    orphans.clear();
    pipes.clear();
    malloc_trim(0);
}

int TextureUploader::MaxTextureSide()
{
    if (mMaxTextureSide <= 0 && QOpenGLContext::currentContext()) {
        GLint side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
        mMaxTextureSide = side > 0 ? side : 0;
    }
    return mMaxTextureSide;
}

void TextureUploader::Refuse(Pipe& pipe, std::int32_t width, std::int32_t height, const QString& reason)
{
    pipe.output.GetPool()->SetRefusedSize(width, height);
    if (width != pipe.refusedWidth || height != pipe.refusedHeight) {
        // Logged once per size, not for every frame of the stream.
        pipe.refusedWidth = width;
        pipe.refusedHeight = height;
        VIEW_STREAM_LOG(QemCore::LogWarning, kModule, "QemGui::TextureUploader::UploadStep", reason.toStdString());
    }
}

bool TextureUploader::FitTexture(Pipe& pipe, TextureData& texture, std::int32_t width, std::int32_t height,
                                 std::int32_t format)
{
    const int sideX = mExactSizes ? width : TextureConstructor::TextureSide(width);
    const int sideY = mExactSizes ? height : TextureConstructor::TextureSide(height);
    // A texture that holds the frame serves it, unless it is of the other
    // layout or far larger (a picture that shrank for good).
    const bool holds = texture.name != 0 && texture.format == format && texture.width >= width &&
                       texture.height >= height &&
                       static_cast<std::int64_t>(texture.width) * texture.height <=
                           4 * static_cast<std::int64_t>(sideX) * sideY;
    if (holds)
        return true;
    if (format == VideoProperties::Planar420 && !mPlanar) {
        Refuse(pipe, width, height,
               QString("TextureUploader - a planar frame of %1 x %2 cannot be drawn by this display (GL below 2.0), "
                       "not shown")
                   .arg(width)
                   .arg(height));
        return false;
    }
    const int largest = MaxTextureSide();
    if (largest > 0 && (sideX > largest || sideY > largest)) {
        Refuse(pipe, width, height,
               QString("TextureUploader - frame of %1 x %2 needs a texture of %3 x %4, larger than the largest "
                       "texture of this display (%5 x %5), not shown")
                   .arg(width)
                   .arg(height)
                   .arg(sideX)
                   .arg(sideY)
                   .arg(largest));
        return false;
    }
    // The texture is made again in the upload context: it is reserved here,
    // so no reader holds it, and the display binds it by name.
    TextureConstructor constructor(width, height, format, mExactSizes);
    constructor.Destroy(texture);
    if (constructor.Construct(texture))
        return true;
    Refuse(pipe, width, height,
           QString("TextureUploader - no texture of %1 x %2 could be made for a frame of %3 x %4, not shown")
               .arg(sideX)
               .arg(sideY)
               .arg(width)
               .arg(height));
    return false;
}

void TextureUploader::UploadStep(Pipe& pipe)
{
    const std::int64_t last = pipe.input.Sequence();
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* frame = nullptr;
    if (!pipe.input.SelectLatest(&buffer, &frame))
        return;
    if (!buffer || !frame || pipe.input.Sequence() <= last) {
        pipe.input.ReleaseHeld();
        return;
    }
    TextureData* texture = nullptr;
    TextureProperties* properties = nullptr;
    if (pipe.output.SelectNext(&texture, &properties)) {
        // No reader holds the texture now: the fence of its last upload is
        // done with.
        DeleteSync(*texture);
        const std::int32_t width = frame->width;
        const std::int32_t height = frame->height;
        const std::int32_t format = frame->pixelFormat;
        const std::int64_t bytes = VideoProperties::Bytes(format, width, height);
        if (bytes <= 0 || bytes > static_cast<std::int64_t>(buffer->size)) {
            Refuse(pipe, width, height,
                   QString("TextureUploader - frame of %1 x %2 (layout %3) is not held by its buffer of %4 bytes, "
                           "not uploaded")
                       .arg(width)
                       .arg(height)
                       .arg(format)
                       .arg(buffer->size));
        } else if (FitTexture(pipe, *texture, width, height, format)) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            if (format == VideoProperties::Planar420) {
                // The planes as the decoder made them, one after the other.
                const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
                const std::uint8_t* plane = buffer->data;
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glBindTexture(GL_TEXTURE_2D, texture->name);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, plane);
                plane += static_cast<std::size_t>(width) * height;
                for (int c = 0; c < 2; ++c) {
                    glBindTexture(GL_TEXTURE_2D, texture->chroma[c]);
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, chromaWidth, chromaHeight, GL_LUMINANCE,
                                    GL_UNSIGNED_BYTE, plane);
                    plane += static_cast<std::size_t>(chromaWidth) * chromaHeight;
                }
            } else {
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glBindTexture(GL_TEXTURE_2D, texture->name);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, buffer->data);
            }
            if (properties)
                *properties = TextureProperties{1, width, height};
            glBindTexture(GL_TEXTURE_2D, 0);
            // Another context sees the new content only once the upload has
            // completed, not merely been sent: the readers wait for its
            // fence (sent with the upload, so that they find it), or, without
            // sync objects, it is finished here.
            QOpenGLContext* current = QOpenGLContext::currentContext();
            if (mFenced && current) {
                texture->sync = current->extraFunctions()->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                glFlush();
            }
            if (!texture->sync)
                glFinish();
            pipe.output.Commit(properties ? 3 : 1);
            pipe.output.GetPool()->ClearRefusedSize();
            pipe.refusedWidth = 0;
            pipe.refusedHeight = 0;
        }
    }
    // A frame that cannot be shown (or without room in its buffer) gives its
    // texture entry back unpublished.
    if (pipe.output.IsHolding())
        pipe.output.Commit(0);
    pipe.input.ReleaseHeld();
}

}  // namespace QemGui
