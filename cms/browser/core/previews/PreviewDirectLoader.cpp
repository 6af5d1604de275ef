// The direct preview loader: a thread that opens items through the media
// library, keeps the last clips open and decodes one frame per request
// straight into the picture's memory.
#include "cms/browser/core/config/FileNameRules.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/tree/Log.h"

#include "omek/image/OmekR3D.h"
#include "omek/io/omek_io.h"
#include "qemcore/Blob.h"

#include <new>

namespace cms {

namespace {

const QString kDirectCategory = QStringLiteral("preview");

int RoundHalfUp(double value)
{
    return static_cast<int>(value + 0.5);
}

}  // namespace

PreviewDirectLoader::PreviewDirectLoader(PreviewDirectLoadManager* manager, int cacheCapacity, QObject* parent)
    : QThread(parent), mManager(manager), mCacheCapacity(cacheCapacity < 1 ? 1 : cacheCapacity)
{
}

PreviewDirectLoader::~PreviewDirectLoader()
{
    // The thread works on the pipe and the cache, so it must have left run() before these members
    // are destroyed.
    Stop();
    wait();
}

void PreviewDirectLoader::Enqueue(const PreviewRequest& request)
{
    QMutexLocker lock(&mPipeMutex);
    // Has to be read before Push. While a request is current the thread is not asleep on mWake,
    // and it looks at the pipe again by itself.
    const bool idle = mPipe.Current() == nullptr;
    if (mPipe.Push(request) && idle)
        mWake.wakeAll();
}

void PreviewDirectLoader::Start()
{
    QMutexLocker lock(&mPipeMutex);
    if (mRunning)
        return;
    // An earlier run() may still be on its way out after mRunning was cleared, and it needs
    // mPipeMutex to see that. Waiting for it with the mutex held would deadlock.
    lock.unlock();
    wait();
    lock.relock();
    mRunning = true;
    start(QThread::InheritPriority);
}

bool PreviewDirectLoader::Stop()
{
    {
        QMutexLocker lock(&mPipeMutex);
        if (isRunning() && mRunning) {
            // Cleared under the mutex that run() holds when it tests the flag and goes to sleep,
            // so the wake-up cannot fall between the two. A request already taken is finished
            // first; wait() below lasts that long.
            mRunning = false;
            mWake.wakeAll();
        }
    }
    return wait();
}

bool PreviewDirectLoader::ForgetContent(const Content& content)
{
    if (content.IsNull())
        return false;
    std::shared_ptr<OmekIo> released;  // closed after the lock is given up
    QMutexLocker lock(&mCacheMutex);
    for (int i = 0; i < mCache.size(); ++i) {
        if (mCache.at(i).content == content) {
            // If Dispatch is decoding from this clip it holds its own reference, and the clip then
            // lives until that decode ends.
            released = mCache.at(i).clip;
            mCache.removeAt(i);
            return true;
        }
    }
    return false;
}

int PreviewDirectLoader::CachedClipCount()
{
    QMutexLocker lock(&mCacheMutex);
    return mCache.size();
}

void PreviewDirectLoader::run()
{
    Log::Write(QStringLiteral("PreviewDirectLoader - run(): entered."), kDirectCategory, LogLevel::Log);
    for (;;) {
        QMutexLocker lock(&mPipeMutex);
        if (!mRunning)
            break;
        if (!mPipe.Current()) {
            // Requests may have been pushed during the last Dispatch, when nobody was waiting on
            // mWake, so the pipe is asked before the thread sleeps.
            mPipe.Advance();
            if (!mPipe.Current()) {
                // The wait gives up the mutex while it sleeps and has it again on return. The loop
                // then starts over, which tests mRunning first and also covers a wake-up without a
                // request.
                mWake.wait(&mPipeMutex);
                mPipe.Advance();
                continue;
            }
        }
        std::unique_ptr<PreviewRequest> request = mPipe.TakeCurrent();
        // Opening and decoding can take long; without the lock, Enqueue and Stop get through
        // meanwhile.
        lock.unlock();
        Dispatch(request);
    }
    Log::Write(QStringLiteral("PreviewDirectLoader - run(): leaving."), kDirectCategory, LogLevel::Log);
}

bool PreviewDirectLoader::IntegrityCheck(const QString& fileName)
{
    if (fileName.right(4).toUpper() != QLatin1String(".R3D"))
        return true;
    // The media library's check: the "indexcheck" setting and the index
    // block at the end of the file (it logs a failure itself).
    const OmekR3D::IndexCheck check(fileName.toUtf8().constData());
    return !check.refused();
}

// Limits the requested size to the source's display size and leaves a request that fits within it
// alone, whatever its aspect. With a source height of 1000 and a display aspect of 2.0 the display
// size is 2000 x 1000: 3000 x 1500 becomes 2000 x 1000, 3000 x 500 becomes 1000 x 500, 800 x 1500
// becomes 800 x 400, and 800 x 600 stays.
void PreviewDirectLoader::FitSize(int sourceWidth, int sourceHeight, float displayAspect, int& width, int& height)
{
    const int displayWidth = RoundHalfUp(sourceHeight * double(displayAspect));
    int w = width;
    int h = height;
    bool done = false;
    if (w > displayWidth) {
        if (sourceHeight <= h) {
            w = displayWidth;
            h = sourceHeight;
            done = true;
        } else {
            w = RoundHalfUp(h * double(displayAspect));
        }
    }
    if (!done && h > sourceHeight) {
        // Only w equal to displayWidth gets here: a wider request with h above sourceHeight was
        // settled by the first branch.
        if (displayWidth <= w) {
            w = displayWidth;
            h = sourceHeight;
        } else {
            h = displayAspect > 0 ? RoundHalfUp(w / double(displayAspect)) : 0;
        }
    }
    // Both sides go to 0 together, because a view refuses a size with exactly one zero side.
    if (w < 1 || h < 1) {
        w = 0;
        h = 0;
    }
    width = w;
    height = h;
}

void PreviewDirectLoader::Dispatch(std::unique_ptr<PreviewRequest>& request)
{
    if (!request) {
        Log::Write(QStringLiteral("PreviewDirectLoader - Dispatch(): invalid request!"), kDirectCategory, LogLevel::Warning);
        return;
    }
    const QString fileName = EscapeOutsideFramePattern(request->path);
    if (!IntegrityCheck(fileName)) {
        Log::Write(QStringLiteral("PreviewDirectLoader - DispatchOmek(): IntegrityCheck() failed!"), kDirectCategory,
                   LogLevel::Hint);
        return;
    }
    try {
        const QByteArray key = fileName.toUtf8();
        std::shared_ptr<OmekIo> clip;
        {
            // The lock covers only the search. The copied shared_ptr keeps the clip open even if
            // ForgetContent drops the entry during the decode.
            QMutexLocker lock(&mCacheMutex);
            for (const PreviewClipCacheEntry& entry : mCache) {
                if (entry.path == key) {
                    clip = entry.clip;
                    break;
                }
            }
        }
        if (!clip) {
            const QByteArray options = "start=" + QByteArray::number(request->firstFrame) + ",count=-1";
            OmekIo* opened = OmekIo::AutoOpen(key.constData(), options.constData(), 0, nullptr);
            if (!opened) {
                Log::Write(QStringLiteral("PreviewDirectLoader - Dispatch(): OmekIo::AutoOpen failed, file=") +
                               request->path,
                           kDirectCategory, LogLevel::Hint);
                // A file that cannot be opened is answered with a 0 x 0 picture.
                std::unique_ptr<PreviewBufferView> empty = std::make_unique<PreviewBufferView_RGBA8>(0, 0);
                mManager->PostResult(request, empty);
                return;
            }
            clip.reset(opened);
            PreviewClipCacheEntry entry{key, clip, request->content};
            QMutexLocker lock(&mCacheMutex);
            // The entry added first goes first; a cache hit does not move an entry back in the
            // row.
            while (!mCache.isEmpty() && mCache.size() >= mCacheCapacity)
                mCache.removeFirst();
            mCache.append(entry);
        }

        const int sourceHeight = clip->GetY();
        const int sourceWidth = clip->GetX();
        const int displayWidth = RoundHalfUp(sourceHeight * double(request->displayAspect));
        if (sourceWidth > mMaximumSourceSize || sourceHeight > mMaximumSourceSize) {
            Log::Write(QStringLiteral("PreviewDirectLoader - Dispatch(): source is too big! maxsize=%1,width=%2,height=%3")
                           .arg(mMaximumSourceSize)
                           .arg(displayWidth)
                           .arg(sourceHeight),
                       kDirectCategory, LogLevel::Hint);
            return;
        }
        int width = request->width;
        int height = request->height;
        FitSize(sourceWidth, sourceHeight, request->displayAspect, width, height);
        // Sides beyond the picture limit cannot be decoded into a view.
        if (width > PreviewBufferView_RGBA8::MaxSide || height > PreviewBufferView_RGBA8::MaxSide)
            width = height = 0;
        std::unique_ptr<PreviewBufferView> view = std::make_unique<PreviewBufferView_RGBA8>(width, height);

        clip->mDebayer = 2;
        if (width > 0) {
            QemCore::Blob scratch;
            // The frame goes in as an offset from the first one: 1010 in a sequence that starts at
            // 1001 is 9. The decoder writes straight into the view's block and may change width
            // and height through the pointers.
            const bool loaded = clip->LoadImageRgba8(
                request->frameNumber - request->firstFrame, nullptr, 0, nullptr,
                reinterpret_cast<char*>(view->Pixels()), static_cast<int>(view->DataSize()), &width, &height, 1,
                request->pixelAspect, 1.0, scratch);
            // The block was sized for the view's sides, so larger reported sides are treated like
            // a failed load and give an empty picture.
            if (!loaded || width < 1 || height < 1 || width > view->Width() || height > view->Height())
                width = height = 0;
        }
        // The new size is never larger than the old one, so the block stays where it is and the
        // decoded pixels are not copied.
        view->SetSize(width, height, true);
        mManager->PostResult(request, view);
    } catch (const std::bad_alloc&) {
        Log::Write(QStringLiteral("PreviewDirectLoader - Dispatch(): Caught exception std::bad_alloc."), kDirectCategory,
                   LogLevel::Critical);
    } catch (const std::logic_error& e) {
        Log::Write(QStringLiteral("PreviewDirectLoader - Dispatch(): picture refused: ") + QString::fromUtf8(e.what()),
                   kDirectCategory, LogLevel::Warning);
    }
}

}  // namespace cms
