// QemGui::TextureUploader moves decoded video frames into OpenGL textures on
// a thread of its own, so that the GUI thread only binds a ready texture when
// it paints.
//
// The uploader has its own GL context, sharing objects with the share
// context; the display's context shares with the same root, so a texture
// filled here is drawn there. The context draws on an offscreen surface of
// its own: two threads drawing on one window's surface (the share context's
// widget) is not safe on every GL implementation, and the uploader draws
// nothing anyway. For every channel it
// keeps a pipe: a consumer on the channel's video pool and a producer on a
// texture pool of its own. When a channel publishes a frame (or the
// consumers of its textures change), the upload thread wakes and copies the
// newest frame of every pipe whose textures somebody consumes into a free
// texture of that pipe; a frame is uploaded once. It sleeps while nothing
// happens: without pipes until one is added, with pipes for at most
// HousekeepingMs (to drop the pipes of channels gone). A pipe reads its
// video pool only while its texture pool has registered consumers.
//
// Textures are sized from the frames they carry: exactly the frame's size
// where the context allows textures of any size (OpenGL 2.0 and later),
// else the powers of two at or above it. A pipe's textures start at 640 x
// 480 (1024 x 512) and a texture that cannot hold the frame to upload (or is
// more than four times as large, or of the other layout) is made again for
// that frame in the upload context, so every preview size is shown and a
// channel whose picture size changes keeps showing pictures; a smaller frame
// goes into the texture's top left corner. A frame larger than the largest
// texture the context allows is not shown: it is logged once per size, and
// the texture pool tells its readers the refused size.
//
// Frames come as BGRA or as planar 4:2:0 (QemCore::DataPoolVideoProperties).
// A planar frame goes into three luminance textures as it is (Y' with
// linear filters, Cb and Cr with nearest ones), which the display draws
// through bc::PictureProgram; a context that cannot draw them (below GL
// 2.0) refuses planar frames, and the stream manager then has the decoders
// store BGRA. Only new frames are uploaded.
//
// An upload is published as soon as its commands are sent, with a fence
// (a sync object, OpenGL 3.2 or ARB_sync) that the display waits for in its
// own context before it draws the texture; it does not wait for the upload
// itself. glFinish, used where the context has no sync objects, waits for
// all of the renderer's work: on Mesa's llvmpipe, whose rasterizer the
// contexts share, for the display's paint in flight too, so that every
// upload begun during a paint came after it (one upload in a hundred
// waited 5.6 ms or more, up to 17 ms, with 8 channels at 59.94), and the
// uploads behind it in the pass with it.
//
// A pipe whose video pool nobody else holds any more (the channel's client
// interface was rebuilt or the channel is gone) can never receive a frame
// again: the upload thread drops it and frees its textures in its own
// context; consumers that still share the texture pool find it empty. The
// memory the gone channels freed is then given back to the system
// (malloc_trim), so that a display whose channels come and go does not keep
// the high-water mark of its largest set of channels.
//
// Threads: the GUI thread calls AddInput, GetConsumer, Start, Stop and the
// destructor; the upload thread makes the passes. The list lock guards the
// list of pipes: AddInput (texture creation included), GetConsumer and the
// pass's copy of the list and removal of orphaned pipes; a pipe's handles
// are used by the pass alone. A pass works on each pipe in a turn of the
// sharing group's lock of its own (below), so that a paint waits for one
// upload at most. Lock order: the group lock, the list lock, then one pool
// lock at a time.
#pragma once

#include "broadcast/lib/preview/DataPool.h"
#include "broadcast/lib/preview/RawBufferPool.h"

#include <QGLContext>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace QemGui {

// A texture: its GL name and size in pixels, the layout it was made for
// (QemCore::DataPoolVideoProperties::Bgra8 or Planar420) and, for a planar
// one, the names of its Cb and Cr textures (name is then the Y' texture;
// the chroma textures are (width + 1) / 2 x (height + 1) / 2). sync is the
// fence (a GLsync) the last upload into it set, null when the upload was
// complete before it was published (GL without sync objects): a reader in
// another context waits for it (TextureUploader::WaitForUpload) before it
// uses the texture.
struct TextureData {
    std::uint32_t name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t format;
    std::uint32_t chroma[2];
    void* sync;
};

// What the last upload put into a texture: uploaded is 1 once a frame was
// copied in; the frame's width and height.
struct TextureProperties {
    std::int32_t uploaded;
    std::int32_t width;
    std::int32_t height;
};

// Makes a texture for a requested frame size and layout in the context
// current on the calling thread: power-of-two sides (640 x 480 gives 1024 x
// 512), or the frame's own with exactSize, no content; BGRA as RGBA with
// linear filters, planar as three luminance textures. Fails without a
// current context or on a GL error. Destroy deletes the textures in the
// current context.
class TextureConstructor {
public:
    explicit TextureConstructor(int width = 640, int height = 480, std::int32_t format = 6, bool exactSize = false)
        : mWidth(width), mHeight(height), mFormat(format), mExactSize(exactSize)
    {
    }
    bool Construct(TextureData& texture);
    void Destroy(TextureData& texture);

    // The texture side for a requested side: 2 to the power of the ceiling
    // of its base-2 logarithm (single precision); 0 for a side below 1.
    static int TextureSide(int side);

private:
    int mWidth;
    int mHeight;
    std::int32_t mFormat;
    bool mExactSize;
};

class TextureUploader {
public:
    class Pool : public QemCore::DataPool<TextureProperties, TextureData, TextureConstructor> {
    public:
        using DataPool::DataPool;
        // The size of the last frame that could not be shown (no texture
        // can hold it), or false when the last frame was shown. Any thread.
        bool GetRefusedSize(int& width, int& height) const
        {
            const std::uint64_t size = mRefusedSize.load();
            width = static_cast<int>(size >> 32);
            height = static_cast<int>(size & 0xFFFFFFFFu);
            return size != 0;
        }
        void SetRefusedSize(int width, int height)
        {
            mRefusedSize.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32 |
                               static_cast<std::uint32_t>(height));
        }
        void ClearRefusedSize() { mRefusedSize.store(0); }

    private:
        std::atomic<std::uint64_t> mRefusedSize{0};
    };
    using VideoPool = QemCore::VideoBufferPool;
    using VideoConsumer = QemCore::DataPoolConsumer<VideoPool>;
    using Consumer = QemCore::DataPoolConsumer<Pool>;

    // One channel: its video pool in, its texture pool out.
    struct Pipe {
        Pipe(const std::shared_ptr<Pool>& textures, const VideoConsumer& video) : output(textures), input(video) {}
        QemCore::DataPoolProducer<Pool> output;
        VideoConsumer input;
        // The last frame size refused as too large for the textures (so that
        // it is logged once).
        std::int32_t refusedWidth = 0;
        std::int32_t refusedHeight = 0;
    };

    // The frame size each texture is first made for; the upload makes it
    // again for the frames it carries. The longest sleep of the upload
    // thread while it has pipes.
    enum : int { TextureFrameWidth = 640, TextureFrameHeight = 480, HousekeepingMs = 500 };

    // texturesPerPipe textures for every pipe; the context has the format
    // of shareContext and shares with it (with no share context there is no
    // usable context and nothing is uploaded). On the GUI thread.
    TextureUploader(int texturesPerPipe, const QGLContext* shareContext);
    // Stops the thread, then frees every pipe's textures in the uploader's
    // context and drops the pipes.
    ~TextureUploader();
    TextureUploader(const TextureUploader&) = delete;
    TextureUploader& operator=(const TextureUploader&) = delete;

    // Starts the upload thread; true when it runs (also when it ran
    // already), false when it could not be started.
    bool Start();
    // Ends the upload thread and waits for it.
    void Stop();
    bool IsRunning() const { return mRunning.load(); }

    // Adds a pipe for the consumer's video pool unless one exists (true,
    // nothing changes). Creates the pipe's textures, so a context of the
    // sharing group must be current on the calling thread. False for a
    // consumer without pool or when no texture could be made.
    bool AddInput(const VideoConsumer& consumer);
    // A registered consumer, sharing it, on the texture pool of the pipe that
    // reads pool; an empty consumer (every selection fails) when none does.
    Consumer GetConsumer(const VideoPool* pool);
    int GetInputCount() const;
    // What the context allows (found out when the uploader is made):
    // textures of the frame's own size, and planar frames (drawn through
    // bc::PictureProgram).
    bool ExactTextureSizes() const { return mExactSizes; }
    bool PlanarTextures() const { return mPlanar; }

    // One pass over the pipes, as the upload thread makes it when woken: a
    // pipe whose textures are consumed has its input registered and its
    // newest new frame uploaded; the others have their input unregistered;
    // orphaned pipes are dropped. The uploads need a context of the sharing
    // group current on the calling thread; each pipe takes its own turn of
    // the group.
    void UploadPass();

    // Makes the context current on the calling thread wait, before its
    // next commands, until the upload that filled the texture has
    // completed (the texture's fence, see TextureData); nothing for a
    // texture without fence. A reader in another context than the
    // uploader's calls it before it draws or reads the texture.
    static void WaitForUpload(const TextureData& texture);
    // Whether uploads are published with a fence (the context has sync
    // objects) rather than after glFinish.
    bool FencedUploads() const { return mFenced; }

    // Waits until the frames the channels published before the call have
    // had their upload pass, at most limit; true when they have (or no
    // upload thread runs). A paint that lets them go first shows a frame
    // decoded in time, whose upload would otherwise wait for the paint's
    // turn of the sharing group and come after the paint took the pictures.
    bool WaitForPublishedFrames(std::chrono::microseconds limit);

    // Makes the uploader's context current on the calling thread: the
    // thread that made the uploader while the upload thread does not run.
    // False when the context cannot be used.
    bool MakeCurrent();
    void DoneCurrent();
    QOpenGLContext* GetContext() { return &mContext; }

    // The turn of the sharing group's GL work: the upload passes and the GL
    // work of the GUI thread (the display's paints and layouts, texture
    // creation, tiles made and removed) take turns under it. Mesa's drivers
    // can crash when a texture upload runs beside another context's paint
    // of the same group. Recursive: a paint may create textures.
    static std::recursive_mutex& SharingGroupLock();

private:
    void Run();
    void UploadStep(Pipe& pipe);
    // Makes the reserved texture fit a frame (the power-of-two size of the
    // frame, made again when it differs); false, logged once per size, when
    // no texture can hold the frame.
    bool FitTexture(Pipe& pipe, TextureData& texture, std::int32_t width, std::int32_t height, std::int32_t format);
    // Logs a refused frame once per size and tells the texture pool.
    void Refuse(Pipe& pipe, std::int32_t width, std::int32_t height, const QString& reason);
    // The largest texture side of the current context (queried once).
    int MaxTextureSide();

    const int mTexturesPerPipe;
    int mMaxTextureSide = 0;
    bool mExactSizes = false;
    bool mPlanar = false;
    bool mFenced = false;
    QOffscreenSurface mSurface;
    QOpenGLContext mContext;
    bool mContextValid = false;
    // The thread that made the uploader: the context returns to it when the
    // upload thread ends.
    QThread* mOwnerThread;

    mutable std::recursive_mutex mListLock;
    std::vector<std::shared_ptr<Pipe>> mPipes;

    std::atomic<bool> mRunning{false};
    // What wakes the thread: the channels' new frames, their textures'
    // consumers, a new pipe, Stop.
    std::shared_ptr<QemCore::DataPoolWakeup> mWakeup = std::make_shared<QemCore::DataPoolWakeup>();
    // The wake-up count the last finished pass began from, under its lock.
    std::mutex mPassLock;
    std::condition_variable mPassCondition;
    std::uint64_t mPassedUpTo = 0;
    // The thread's last word, under the lock.
    std::mutex mSleepLock;
    std::condition_variable mSleepCondition;
    bool mThreadDone = false;
    std::unique_ptr<QThread> mThread;
};

}  // namespace QemGui
