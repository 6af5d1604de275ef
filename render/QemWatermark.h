// Watermark embedding through the outside watermark embedder library
// ("S_YUV_Embedder", loaded at run time): the library loader, the embedder
// that owns the library's embedder object for one stream, and the per-frame
// work that copies a frame, hands it to the library and waits until the
// library has marked it in place.
//
// Frames reach the library in frame-number order although their works run
// side by side: early frames wait among the pending frames until the frames
// before them have been handed over. Every work ends: a frame that cannot
// be handed over, that is still waiting when the images are given back, or
// that comes after its number was passed is released with a failure.
#pragma once

#include "platform/os/Event.h"
#include "platform/sdk/watermark/NxtpEmbedder.h"
#include "render/QemRenderWork.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

struct QemRenderContext;
class QemWatermarkCivolutionWorker;

// Loads a library from a folder (by its full path there), or by the
// system's default search when the folder is empty. Failures are reported
// through the context's messages; a null context makes the loader silent.
class DllLoader {
public:
    DllLoader(QemRenderContext* context, const char* folder, const char* name);
    ~DllLoader();
    DllLoader(const DllLoader&) = delete;
    DllLoader& operator=(const DllLoader&) = delete;

    void* Module() const { return mpDLL; }
    void* Resolve(const char* symbol) const;

private:
    QemRenderContext* mContext;
    void* mpDLL = nullptr;
};

class QemWatermarkCivolutionEmbedder : public Nxtp_ImageBox, public Nxtp_YuvAlarmManager {
public:
    // The parameters of the last successful Setup.
    struct Running {
        std::int32_t streamType = 0;
        std::int32_t frameRate = 0;
        std::int32_t strength = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t output = 0;
    };
    struct Frame {
        std::uint8_t* buffer = nullptr;
        std::int32_t pitch = 0;
        QemWatermarkCivolutionWorker* worker = nullptr;  // null: a number that is passed over
    };
    using Frames = std::map<std::int64_t, Frame>;

    // Loads the library from sdkFolder and sets up an embedder with the
    // library's defaults; IsReady tells whether that worked. sdkPath is kept.
    QemWatermarkCivolutionEmbedder(QemRenderContext* context, const char* sdkFolder, const char* sdkPath);
    ~QemWatermarkCivolutionEmbedder() override;
    QemWatermarkCivolutionEmbedder(const QemWatermarkCivolutionEmbedder&) = delete;
    QemWatermarkCivolutionEmbedder& operator=(const QemWatermarkCivolutionEmbedder&) = delete;

    bool Init();
    bool Setup(std::int32_t streamType, std::int32_t strength, std::int32_t width, std::int32_t height,
               std::int32_t frameRate, std::int32_t output);

    // Library callbacks (from the library's threads).
    std::int32_t ProceedAlarmEvent(Nxtp_AlarmEvent* event) override;
    std::int32_t AddInputImage(Nxtp_Image* image) override;

    // The frame path. AddBuffer is false when the frame was refused; a frame
    // accepted either waits for its turn or is handed over, and its worker
    // is woken when the library gives it back or it is released.
    bool AddBuffer(std::uint8_t* buffer, std::int32_t pitch, QemWatermarkCivolutionWorker* worker);
    bool RenderOrderCheck(std::uint8_t* buffer, std::int32_t pitch, QemWatermarkCivolutionWorker* worker,
                          Frames* ready);
    bool SignalImageFinished(Nxtp_Image* image, bool ok);
    // Gives back every image the library holds and releases every waiting
    // frame; their workers end with a failure.
    void ReleaseAllActiveImages();
    bool RemoveActiveImage(Nxtp_Image* image);
    // A frame number that will never be handed over (its work was dropped
    // before it ran): the frames behind it go on without it.
    void SkipFrame(std::int64_t sequence);
    // Takes a worker's frame out of the waiting frames (its number is then
    // passed over); true when it was waiting.
    bool WithdrawFrame(const QemWatermarkCivolutionWorker* worker);

    bool IsReady() const;
    // The next frame number: 1, 2, 3 ...
    std::int64_t NextSequence();
    Running RunningParameters() const;
    // The first event of a type other than 4 ("Info"); type 4 until one came.
    void RecordedEvent(std::int32_t* type, std::int32_t* code) const;
    std::size_t ActiveImageCount() const;
    std::size_t PendingFrameCount() const;
    const std::string& SdkFolder() const { return mSdkFolder; }
    const std::string& SdkPath() const { return mSdkPath; }

    static std::string StrengthName(std::int32_t code);
    static std::string StreamTypeName(std::int32_t code);
    static std::string FrameRateName(std::int32_t code);
    static std::string EventTypeName(std::int32_t code);
    static std::string EventCodeName(std::int32_t code);

private:
    bool Admit(std::int64_t sequence, const Frame& frame, Frames* ready, const char* name);
    // Hands the due frames to the library in order; true when at least one
    // went. Frames that do not go are released at once.
    bool HandOver(const Frames& due);
    bool RemoveActive(Nxtp_Image* image, bool* ready);
    // The worker an image carries in its metadata, or null (logged).
    QemWatermarkCivolutionWorker* WorkerOf(Nxtp_Image* image);
    void SetNotReady();

    QemRenderContext* mContext;
    Nxtp_S_YUV_Embedder* mpEmbedder = nullptr;
    bool mReady = false;  // guarded by mActiveLock
    std::string mSdkFolder;
    std::string mSdkPath;
    DllLoader mLoader;
    Nxtp_CreateFunction mCreate = nullptr;
    Nxtp_DestroyFunction mDestroy = nullptr;
    Nxtp_SetPathFunction mSetPath = nullptr;
    mutable std::mutex mEventLock;
    std::int32_t mEventType = 4;
    std::int32_t mEventCode = 0;
    mutable std::mutex mActiveLock;
    std::list<Nxtp_Image*> mActiveImagesList;
    Nxtp_StreamParameters mCurrentParameters{};
    std::int32_t mOutput = 0;
    Running mRunning;
    std::mutex mOrderLock;  // one hand-over at a time
    std::mutex mSequenceLock;
    std::int64_t mSequence = 0;
    mutable std::mutex mPendingLock;  // the waiting frames and the last released number
    std::int64_t mLastReleased = 0;
    bool mStarted = false;  // the stream starts at 1 (numbers drawn from NextSequence)
    Frames mPending;
};

// One frame through the library: copies source to destination, hands the
// destination over and waits until it comes back marked. Result 0 when it
// was marked while the embedder was ready, 4 otherwise, 3 for bad
// parameters (no job then).
class QemWatermarkCivolutionWorker : public QemRenderWorkByLines {
public:
    QemWatermarkCivolutionWorker(QemRenderContext* context, QemWatermarkCivolutionEmbedder* embedder,
                                 const std::uint8_t* source, std::uint32_t sourcePitch, std::uint8_t* destination,
                                 std::uint32_t destinationPitch, std::uint32_t lines, std::uint32_t sequence);
    // A worker whose frame never reached the embedder gives its number up.
    ~QemWatermarkCivolutionWorker() override;

    void RenderLines(int first, int end) override;
    // Called by the embedder when the frame is back or released.
    void Finished(bool ok);
    std::uint32_t Sequence() const { return mSequence; }

private:
    QemWatermarkCivolutionEmbedder* mEmbedder;
    const std::uint8_t* mSource;
    std::uint32_t mSourcePitch;
    std::uint8_t* mDestination;
    std::uint32_t mDestinationPitch;
    std::uint32_t mLines;
    qemos::ManualResetEvent mFinishedEvent;
    std::atomic<bool> mFinishedOk{false};
    std::uint32_t mSequence;
    std::atomic<bool> mEntered{false};
};
