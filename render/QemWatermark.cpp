/*
 * Passes frames to an external watermark library in frame-number order while their works run side
 * by side. A worker copies its frame into the destination, gives that buffer to the embedder and
 * sleeps on an event; early frames stay in a map, and the thread that fills the gap hands over the
 * whole run that became due. The library returns an image through the AddInputImage callback,
 * which wakes the worker. An error event clears the ready flag and releases the held frames as
 * failures. Lock order is mOrderLock, then mPendingLock, then mSequenceLock; the embedder holds
 * neither mActiveLock nor mPendingLock while it calls the library.
 */
#include "render/QemWatermark.h"

#include "platform/sdk/watermark/WatermarkLibrary.h"
#include "render/QemRenderContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kEmbedder = "QemWatermarkCivolutionEmbedder::QemWatermarkCivolutionEmbedder";

// Bounds-checked table lookup; size has to equal the number of entries, because the pointer
// carries no length. With the five strength names, code 4 gives "VeryLow" and code 5 gives
// "<unhandled strength 5>".
std::string Name(const char* const* table, int size, std::int32_t code, const char* what)
{
    if (code >= 0 && code < size)
        return table[code];
    return std::string("<unhandled ") + what + " " + std::to_string(code) + ">";
}

}  // namespace

// ---------------------------------------------------------------- DllLoader

DllLoader::DllLoader(QemRenderContext* context, const char* folder, const char* name) : mContext(context)
{
    // The library is opened by its full path in the folder, so no search
    // path of the process changes; an empty folder uses the default search.
    int code = 0;
    std::string reason;
    mpDLL = nxtp::OpenLibrary(folder ? folder : "", name ? name : "", &code, &reason);
    // A failed load doesn't throw: mpDLL stays null, and the owner finds out through Module().
    if (!mpDLL && mContext) {
        qemrender_message(mContext, "%s:Error 0x%x loading library", "DllLoader::DllLoader", code);
        qemrender_message(mContext, "%s:%s", "DllLoader::DllLoader", reason.c_str());
    }
}

DllLoader::~DllLoader()
{
    std::string reason;
    if (!nxtp::CloseLibrary(mpDLL, &reason) && mContext)
        qemrender_message(mContext, "%s:FreeLibrary( mpDLL ) %s", "DllLoader::~DllLoader", reason.c_str());
    mpDLL = nullptr;
}

void* DllLoader::Resolve(const char* symbol) const
{
    return nxtp::LibrarySymbol(mpDLL, symbol);
}

// ------------------------------------------------------------- the embedder

QemWatermarkCivolutionEmbedder::QemWatermarkCivolutionEmbedder(QemRenderContext* context, const char* sdkFolder,
                                                               const char* sdkPath)
    : mContext(context),
      mSdkFolder(sdkFolder ? sdkFolder : ""),
      mSdkPath(sdkPath ? sdkPath : ""),
      mLoader(context, mSdkFolder.c_str(), "S_YUV_Embedder")
{
    // Every early return leaves a constructed object with mReady still false, so a caller has to
    // ask IsReady. An embedder that was created but failed a later step is still destroyed by the
    // destructor.
    if (!Init())
        return;
    mpEmbedder = mCreate();
    if (!mpEmbedder) {
        qemrender_message(mContext, "%s:CreateEmbedder() returned NULL", kEmbedder);
        return;
    }
    if (mpEmbedder->SetParamsToDefault(&mCurrentParameters) != 0) {
        qemrender_message(mContext, "%s:mpEmbedder->SetParamsToDefault( &mCurrentParameters )", kEmbedder);
        return;
    }
    mCurrentParameters.strength = 4;   // "VeryLow"
    mCurrentParameters.frameRate = 2;  // "2500"
    // The library reports its events to this object through the pointer, which is why the
    // destructor destroys the library's embedder before the members go away.
    mCurrentParameters.alarmManager = this;
    if (mpEmbedder->EmbedderSetup(mCurrentParameters) != 0) {
        qemrender_message(mContext, "%s:mpEmbedder->EmbedderSetup( mCurrentParameters )", kEmbedder);
        return;
    }
    std::lock_guard<std::mutex> lock(mActiveLock);
    mReady = true;
}

// The order matters: giving images back needs a live mpEmbedder, so that comes before mDestroy.
// The library itself is unloaded only afterwards, when the member mLoader is destroyed, so the
// code behind mDestroy is still present here.
QemWatermarkCivolutionEmbedder::~QemWatermarkCivolutionEmbedder()
{
    const std::size_t active = ActiveImageCount();
    if (active != 0)
        qemrender_message(mContext, "%s:mActiveImagesList.size() (%d)",
                          "QemWatermarkCivolutionEmbedder::~QemWatermarkCivolutionEmbedder", static_cast<int>(active));
    // Also wakes the frames that still wait for their turn.
    ReleaseAllActiveImages();
    // A non-null mpEmbedder implies a valid mDestroy, because Init keeps mCreate only when all
    // three functions were found.
    if (mpEmbedder) {
        SetNotReady();
        mDestroy(mpEmbedder);
        mpEmbedder = nullptr;
    }
}

// Resolves the library's entry points, all or nothing: if one is missing, all three pointers go
// back to null, so no partly usable set remains.
bool QemWatermarkCivolutionEmbedder::Init()
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::Init";
    if (!mLoader.Module()) {
        qemrender_message(mContext, "%s:unable to open the Civolution SDK lib", kName);
        return false;
    }
    // The casts are unchecked: the function types have to match what the library exports, as
    // neither compiler nor loader would notice a difference.
    mCreate = reinterpret_cast<Nxtp_CreateFunction>(mLoader.Resolve("Create_Nxtp_S_YUV_Embedder"));
    mDestroy = reinterpret_cast<Nxtp_DestroyFunction>(mLoader.Resolve("Destroy_Nxtp_S_YUV_Embedder"));
    mSetPath = reinterpret_cast<Nxtp_SetPathFunction>(mLoader.Resolve("SetPath"));
    if (!mCreate || !mDestroy || !mSetPath) {
        qemrender_message(mContext, "%s:GetProcAddress failed for one or more functions", kName);
        mCreate = nullptr;
        mDestroy = nullptr;
        mSetPath = nullptr;
        return false;
    }
    return true;
}

// Starts from the library's defaults on every call, so a field that isn't passed in never keeps a
// value from an earlier stream. When a step fails, mRunning still describes the last successful
// call, although mCurrentParameters has already changed.
bool QemWatermarkCivolutionEmbedder::Setup(std::int32_t streamType, std::int32_t strength, std::int32_t width,
                                           std::int32_t height, std::int32_t frameRate, std::int32_t output)
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::Setup";
    if (!IsReady())
        return false;
    if (mpEmbedder->SetParamsToDefault(&mCurrentParameters) != 0) {
        qemrender_message(mContext, "%s:mpEmbedder->SetParamsToDefault( &mCurrentParameters )", kName);
        return false;
    }
    mCurrentParameters.streamType = streamType;
    mCurrentParameters.strength = strength;
    mCurrentParameters.width = width;
    mCurrentParameters.height = height;
    mCurrentParameters.frameRate = frameRate;
    mCurrentParameters.alarmManager = this;
    if (mpEmbedder->EmbedderSetup(mCurrentParameters) != 0) {
        qemrender_message(mContext, "%s:mpEmbedder->EmbedderSetup( mCurrentParameters )", kName);
        return false;
    }
    mOutput = output;
    // Passing this makes the embedder the receiver of finished images: they come back through its
    // AddInputImage override.
    Nxtp_OutputParameters parameters{output, this};
    if (mpEmbedder->SetOutputStreamParameters(&parameters) != 0) {
        qemrender_message(mContext, "%s:mpEmbedder->SetOutputStreamParameters( output )", kName);
        return false;
    }
    std::lock_guard<std::mutex> lock(mActiveLock);
    // The values are matched by position, and Running puts frameRate before strength while the
    // parameters of this method have strength first. All of them are 32-bit integers, so a swapped
    // pair would compile without complaint.
    mRunning = Running{streamType, frameRate, strength, width, height, output};
    return true;
}

// Only type 0 ("Error") stops the embedder; other types are just traced. Type 0 with code 5
// produces a text beginning "CivolutionSDK-Event: Type: 0 (Error), Code: 5 (ErrorFile)". The
// result is 0 in each case, a null event included.
std::int32_t QemWatermarkCivolutionEmbedder::ProceedAlarmEvent(Nxtp_AlarmEvent* event)
{
    if (!event) {
        qemrender_message(mContext, "%s:CivolutionSDK-Error: event is NULL",
                          "QemWatermarkCivolutionEmbedder::ProceedAlarmEvent");
        return 0;
    }
    std::string text = "CivolutionSDK-Event: Type: ";
    text += std::to_string(event->type) + " (" + EventTypeName(event->type) + "), Code: ";
    text += std::to_string(event->code) + " (" + EventCodeName(event->code) + "), Message: \"";
    // Appending a null pointer to a std::string is undefined behaviour, so a missing message
    // becomes empty text.
    text += event->message ? event->message : "";
    text += "\"";
    // The text goes out as it is; it never serves as a format.
    if (event->type == 0) {
        // The flag has to fall before the release. HandOver checks it and lists the image under
        // one lock, so an image is either listed in time for the release to take it or not given
        // to the library. In the reverse order an image could slip in after the list was emptied.
        SetNotReady();
        ReleaseAllActiveImages();
        qemrender_message(mContext, "%s", text.c_str());
    } else {
        qemrender_trace(mContext, "%s", text.c_str());
    }
    std::lock_guard<std::mutex> lock(mEventLock);
    // The value 4 doubles as "nothing recorded yet", so the first event of another type sticks and
    // later ones are ignored. Events of types 4, 2, 0 in that order leave type 2 recorded.
    if (mEventType == 4) {
        mEventType = event->type;
        mEventCode = event->code;
    }
    return 0;
}

// There is no way back: only the constructor sets mReady to true, so an embedder that had an error
// event stays unusable, and Setup refuses it too.
void QemWatermarkCivolutionEmbedder::SetNotReady()
{
    std::lock_guard<std::mutex> lock(mActiveLock);
    mReady = false;
}

// The answer is a snapshot that a library callback can outdate at once. It serves for early
// refusals; the binding check is the one in HandOver, made together with the list insertion.
bool QemWatermarkCivolutionEmbedder::IsReady() const
{
    std::lock_guard<std::mutex> lock(mActiveLock);
    return mReady;
}

// The increment comes first, so 0 is never handed out. Other code relies on that: a worker with
// number 0 has nothing to give up, and Admit takes mSequence above 0 as the sign that numbers are
// drawn here.
std::int64_t QemWatermarkCivolutionEmbedder::NextSequence()
{
    std::lock_guard<std::mutex> lock(mSequenceLock);
    return ++mSequence;
}

QemWatermarkCivolutionEmbedder::Running QemWatermarkCivolutionEmbedder::RunningParameters() const
{
    std::lock_guard<std::mutex> lock(mActiveLock);
    return mRunning;
}

// Both values are read under one lock, so they belong to the same event. Either pointer may be
// null; before an event is recorded the pair is 4 and 0.
void QemWatermarkCivolutionEmbedder::RecordedEvent(std::int32_t* type, std::int32_t* code) const
{
    std::lock_guard<std::mutex> lock(mEventLock);
    if (type)
        *type = mEventType;
    if (code)
        *code = mEventCode;
}

std::size_t QemWatermarkCivolutionEmbedder::ActiveImageCount() const
{
    std::lock_guard<std::mutex> lock(mActiveLock);
    return mActiveImagesList.size();
}

std::size_t QemWatermarkCivolutionEmbedder::PendingFrameCount() const
{
    std::lock_guard<std::mutex> lock(mPendingLock);
    std::size_t n = 0;
    // Entries without a worker only hold the place of a number to be passed over, so they don't
    // count: number 6 with a worker and number 7 without one give 1.
    for (const auto& f : mPending)
        n += f.second.worker != nullptr;
    return n;
}

// ------------------------------------------------------------ name tables

std::string QemWatermarkCivolutionEmbedder::StrengthName(std::int32_t code)
{
    static const char* const kNames[] = {"VeryHigh", "High", "Medium", "Low", "VeryLow"};
    return Name(kNames, 5, code, "strength");
}

std::string QemWatermarkCivolutionEmbedder::StreamTypeName(std::int32_t code)
{
    // The position in the table is the code, for example 10 for "V210". Inserting a name in the
    // middle would shift the ones after it, and a changed length also needs the count in the call
    // below changed.
    static const char* const kNames[] = {"UYVY8",           "YUYV8",           "UYVY10",   "UYVY10_RAW",
                                         "Y8",              "YUV8_PLANAR_420", "YUV8_PLANAR_422",
                                         "YUV8_PLANAR_444", "RGB10Lin",        "RGB10Log", "V210",
                                         "YUV16_PLANAR_444_LE", "Y216_LE",     "V216",     "XYZ16",
                                         "RGB16",           "RGB10LinB"};
    return Name(kNames, 17, code, "streamtype");
}

std::string QemWatermarkCivolutionEmbedder::FrameRateName(std::int32_t code)
{
    // The names are frames per second times 100, so "2398" stands for 23.98. Code 9 has its own
    // entry, "unknow", and therefore doesn't give the "<unhandled ...>" text that code 10 does.
    static const char* const kNames[] = {"2398", "2400", "2500", "2997", "3000",
                                         "4800", "5000", "5994", "6000", "unknow"};
    return Name(kNames, 10, code, "framerate");
}

std::string QemWatermarkCivolutionEmbedder::EventTypeName(std::int32_t code)
{
    static const char* const kNames[] = {"Error", "Alarm", "Warning", "Log", "Info", "Start", "Stop"};
    return Name(kNames, 7, code, "eventtype");
}

std::string QemWatermarkCivolutionEmbedder::EventCodeName(std::int32_t code)
{
    static const char* const kNames[] = {"ErrorUnknown",           "ErrorInit",         "ErrorMemoryAloc",
                                         "ErrorImplementation",    "ErrorUnintializedValue", "ErrorFile",
                                         "ErrorEmbeddingProcess",  "ErrorReadingProcess",
                                         "ErrorMissingProcessorFeature", "ErrorAlreadyMarked"};
    return Name(kNames, 10, code, "eventcode");
}

// ---------------------------------------------------------- the frame path

bool QemWatermarkCivolutionEmbedder::AddBuffer(std::uint8_t* buffer, std::int32_t pitch,
                                               QemWatermarkCivolutionWorker* worker)
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::AddBuffer";
    if (!IsReady())
        return false;
    if (!buffer) {
        qemrender_message(mContext, "%s:!pBuffer", kName);
        return false;
    }
    if (!worker) {
        qemrender_message(mContext, "%s:!pWorker", kName);
        return false;
    }
    // Held across both the ordering and the hand-over. Otherwise one thread could be given frame 1
    // as due, a second one frame 2, and the second could reach the library first. The library
    // callbacks don't take this lock, so they can run during a hand-over.
    std::lock_guard<std::mutex> order(mOrderLock);
    Frames due;
    if (!RenderOrderCheck(buffer, pitch, worker, &due)) {
        qemrender_message(mContext, "%s:mpEmbedder->RenderOrderCheck()", kName);
        return false;
    }
    // An empty set means the frame was accepted but an earlier number is still missing; a later
    // call on another thread will hand it over.
    if (due.empty())
        return true;
    // True here means that at least one frame of the run went, not necessarily this one. If this
    // one failed, its worker has already been signalled with a failure and its wait ends at once.
    return HandOver(due);
}

bool QemWatermarkCivolutionEmbedder::RenderOrderCheck(std::uint8_t* buffer, std::int32_t pitch,
                                                      QemWatermarkCivolutionWorker* worker, Frames* ready)
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::RenderOrderCheck";
    ready->clear();
    if (!worker) {
        qemrender_message(mContext, "%s:!pWorker", kName);
        return false;
    }
    return Admit(worker->Sequence(), Frame{buffer, pitch, worker}, ready, kName);
}

// Stores the frame under its number, then moves the unbroken run at the front of the map into
// ready. With 4 released last and 6 and 7 waiting, the arrival of 5 yields 5, 6 and 7 and sets
// mLastReleased to 7; the arrival of 8 instead would yield nothing. A null name keeps refusals
// silent, which SkipFrame uses.
bool QemWatermarkCivolutionEmbedder::Admit(std::int64_t sequence, const Frame& frame, Frames* ready,
                                           const char* name)
{
    std::lock_guard<std::mutex> lock(mPendingLock);
    // When the numbers come from this embedder the stream starts at 1,
    // whichever frame's work happens to run first; otherwise the first
    // frame to arrive fixes the start.
    if (mLastReleased == 0 && !mStarted) {
        std::lock_guard<std::mutex> numbers(mSequenceLock);
        // If numbers were drawn and frame 3 runs first, it waits, since 3 is not 0 + 1. If none
        // were drawn and frame 7 comes first, it goes at once and the next one due is 8.
        mStarted = mSequence > 0;
    }
    // A number at or below the last one released can never have its turn,
    // and a second frame under a waiting number would never be woken.
    if ((mStarted || mLastReleased != 0) && sequence <= mLastReleased) {
        if (name)
            qemrender_message(mContext, "%s:frame %lld comes after frame %lld went on", name,
                              static_cast<long long>(sequence), static_cast<long long>(mLastReleased));
        return false;
    }
    if (mPending.count(sequence) != 0) {
        if (name)
            qemrender_message(mContext, "%s:frame %lld is already waiting", name, static_cast<long long>(sequence));
        return false;
    }
    mPending.emplace(sequence, frame);
    for (auto it = mPending.begin(); it != mPending.end();) {
        // The map iterates in ascending order, so the first number that doesn't follow directly
        // ends the run.
        if ((mStarted || mLastReleased != 0) && it->first != mLastReleased + 1)
            break;
        // The number advances before the worker is looked at, so an entry without a worker is used
        // up and the frames behind it move on.
        mLastReleased = it->first;
        if (it->second.worker)
            ready->insert(*it);
        it = mPending.erase(it);
    }
    return true;
}

// Expects the caller to hold mOrderLock. Each frame gets its own image, and a failure affects only
// that frame: its branch falls through to the clean-up at the end of the loop, and the next frame
// is still tried.
bool QemWatermarkCivolutionEmbedder::HandOver(const Frames& due)
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::AddBuffer";
    bool handed = false;
    for (const auto& entry : due) {
        const Frame& frame = entry.second;
        Nxtp_Image* next = nullptr;
        bool given = false;
        bool released = false;  // a release took the image and woke the worker meanwhile
        if (!mpEmbedder || mpEmbedder->CreateImage(&next) != 0) {
            qemrender_message(mContext, "%s:mpEmbedder->CreateImage( &pnext )", kName);
            next = nullptr;
        } else if (!next) {
            qemrender_message(mContext, "%s:!pnext", kName);
        } else if (next->SetPointer(frame.buffer, frame.pitch) != 0) {
            qemrender_message(mContext, "%s:pnext->SetPointer( pBuffer )", kName);
        } else {
            // The worker travels through the library as the image's user data; WorkerOf reads it
            // back when the image returns or is released.
            Nxtp_MetaData metadata{frame.worker, nullptr, nullptr};
            if (next->SetMetaData(&metadata) != 0) {
                qemrender_message(mContext, "%s:pnext->SetMetaData( &metadata )", kName);
            } else {
                bool ready = false;
                {
                    // The image is listed before the library gets it, because the library may
                    // return it before its AddInputImage call ends. A callback that didn't find it
                    // in the list would refuse it and leave the worker asleep.
                    std::lock_guard<std::mutex> lock(mActiveLock);
                    ready = mReady;
                    if (ready)
                        mActiveImagesList.push_back(next);
                }
                // After an error event nothing more goes to the library:
                // it may never give the frame back.
                if (ready && mpEmbedder->AddInputImage(next) == 0) {
                    given = true;
                } else if (ready) {
                    qemrender_message(mContext, "%s:mpEmbedder->AddInputImage( pnext )", kName);
                    // If the image is no longer listed, someone else has claimed it, destroys it
                    // and wakes its worker. Destroying it again or touching the worker, which may
                    // be gone by now, would be an error, so both are skipped below.
                    if (!RemoveActiveImage(next)) {
                        next = nullptr;
                        released = true;
                    }
                }
            }
        }
        if (given) {
            // From here neither the image nor the worker may be used: the library may already have
            // returned the frame and the worker may have ended.
            handed = true;
            continue;
        }
        if (next && mpEmbedder->DestroyImage(next) != 0)
            qemrender_message(mContext, "%s:mpEmbedder->DestroyImage( pnext )", kName);
        // Its worker would otherwise wait for ever.
        if (!released)
            frame.worker->Finished(false);
    }
    return handed;
}

// Removal from the list serves as the claim on an image. The callback, the failed hand-over and
// the mass release compete for it, and only the one that gets it out of the list destroys it and
// wakes the worker. The ready flag is reported even when the image isn't found.
bool QemWatermarkCivolutionEmbedder::RemoveActive(Nxtp_Image* image, bool* ready)
{
    std::lock_guard<std::mutex> lock(mActiveLock);
    if (ready)
        *ready = mReady;
    if (std::find(mActiveImagesList.begin(), mActiveImagesList.end(), image) == mActiveImagesList.end())
        return false;
    mActiveImagesList.remove(image);
    return true;
}

bool QemWatermarkCivolutionEmbedder::RemoveActiveImage(Nxtp_Image* image)
{
    return RemoveActive(image, nullptr);
}

// Callback by which the library gives a processed image back, not to be confused with the
// library's own AddInputImage that HandOver calls. Returns 0 when the image was claimed and
// destroyed, 1 otherwise.
std::int32_t QemWatermarkCivolutionEmbedder::AddInputImage(Nxtp_Image* image)
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::AddInputImage";
    if (!image) {
        qemrender_message(mContext, "%s:pImage == NULL", kName);
        return 1;
    }
    // The ready flag is read together with the removal, so an error event
    // in between cannot leave the frame marked as good.
    bool ready = false;
    if (!RemoveActive(image, &ready)) {
        qemrender_message(mContext, "%s:pImage already removed", kName);
        return 1;
    }
    // The worker is found through the image's metadata, so this has to happen before DestroyImage.
    SignalImageFinished(image, ready);
    if (!mpEmbedder) {
        qemrender_message(mContext, "%s:!mpEmbedder", kName);
        return 1;
    }
    if (mpEmbedder->DestroyImage(image) != 0) {
        qemrender_message(mContext, "%s:mpEmbedder->DestroyImage( pImage )", kName);
        return 1;
    }
    return 0;
}

// A null result means that there is nobody to wake; callers have to check for it.
QemWatermarkCivolutionWorker* QemWatermarkCivolutionEmbedder::WorkerOf(Nxtp_Image* image)
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::SignalImageFinished";
    if (!image)
        return nullptr;
    Nxtp_MetaData metadata{};
    if (image->GetMetaData(&metadata) != 0) {
        qemrender_message(mContext, "%s:pImage->GetMetaData( &metadata )", kName);
        return nullptr;
    }
    if (!metadata.pUserData)
        qemrender_message(mContext, "%s:!metadata.pUserData)", kName);
    return static_cast<QemWatermarkCivolutionWorker*>(metadata.pUserData);
}

bool QemWatermarkCivolutionEmbedder::SignalImageFinished(Nxtp_Image* image, bool ok)
{
    if (QemWatermarkCivolutionWorker* worker = WorkerOf(image))
        worker->Finished(ok);
    return true;
}

void QemWatermarkCivolutionEmbedder::ReleaseAllActiveImages()
{
    static const char* const kName = "QemWatermarkCivolutionEmbedder::ReleaseAllActiveImages";
    // The list is taken under the lock and the library is called without
    // it: the library may call back into this embedder meanwhile.
    std::list<Nxtp_Image*> images;
    {
        std::lock_guard<std::mutex> lock(mActiveLock);
        // The swap claims all the images at once: a late callback for one of them finds the list
        // without it and is turned away by RemoveActive.
        images.swap(mActiveImagesList);
    }
    // Frames still waiting for their turn are released too; their numbers
    // are passed over from now on.
    std::vector<QemWatermarkCivolutionWorker*> waiting;
    {
        std::lock_guard<std::mutex> lock(mPendingLock);
        for (auto& entry : mPending) {
            if (entry.second.worker)
                waiting.push_back(entry.second.worker);
            // The entry is blanked, not erased, since a missing number would hold up the later
            // frames for good. With 4 released last and 6 and 7 blanked here, the arrival of 5
            // moves the last number on to 7, and 8 is next.
            entry.second = Frame{};
        }
    }
    // Each image is destroyed before its worker is woken: once the library
    // has let go of the image it no longer writes into the frame, which
    // the worker's owner may free as soon as the worker ends.
    for (Nxtp_Image* image : images) {
        // Fetched first, because the metadata can't be read once the image is destroyed.
        QemWatermarkCivolutionWorker* worker = WorkerOf(image);
        if (!mpEmbedder)
            qemrender_message(mContext, "%s:!mpEmbedder", kName);
        else if (mpEmbedder->DestroyImage(image) != 0)
            qemrender_message(mContext, "%s:mpEmbedder->DestroyImage( *it )", kName);
        if (worker)
            worker->Finished(false);
    }
    // These frames never reached the library, so there is no image to destroy, only a worker to
    // wake.
    for (QemWatermarkCivolutionWorker* worker : waiting)
        worker->Finished(false);
}

// Admits an empty frame under the number. That can close a gap, so this thread may hand over
// others' frames: with 5 skipped while 6 waits, 6 goes to the library from here. A number already
// passed is ignored.
void QemWatermarkCivolutionEmbedder::SkipFrame(std::int64_t sequence)
{
    std::lock_guard<std::mutex> order(mOrderLock);
    Frames due;
    if (!Admit(sequence, Frame{}, &due, nullptr))
        return;
    if (!due.empty())
        HandOver(due);
}

// False means that the frame isn't waiting any more: it was handed over or released, and its
// worker's event is or will be set from there.
bool QemWatermarkCivolutionEmbedder::WithdrawFrame(const QemWatermarkCivolutionWorker* worker)
{
    std::lock_guard<std::mutex> lock(mPendingLock);
    for (auto& entry : mPending) {
        if (entry.second.worker == worker) {
            entry.second = Frame{};
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------- the worker

QemWatermarkCivolutionWorker::QemWatermarkCivolutionWorker(QemRenderContext* context,
                                                           QemWatermarkCivolutionEmbedder* embedder,
                                                           const std::uint8_t* source, std::uint32_t sourcePitch,
                                                           std::uint8_t* destination, std::uint32_t destinationPitch,
                                                           std::uint32_t lines, std::uint32_t sequence)
    : QemRenderWorkByLines(context),
      mEmbedder(embedder),
      mSource(source),
      mSourcePitch(sourcePitch),
      mDestination(destination),
      mDestinationPitch(destinationPitch),
      mLines(lines),
      mSequence(sequence)
{
    mFinishedEvent.Reset();
    if (embedder && source && destination && sourcePitch > 0 && destinationPitch > 0 && lines > 0 &&
        lines <= 0x7fffffffu) {
        // RenderLines ignores its line range and treats the whole frame, so the work must stay in
        // one piece; a second run would offer the same number again and be refused.
        Split(1);
    } else {
        qemrender_message(context, "QemWatermarkCivolutionWorker:invalid parameters for frame %u", sequence);
        SetResult(QEMRENDER_PARAMETER_ERROR);
    }
}

QemWatermarkCivolutionWorker::~QemWatermarkCivolutionWorker()
{
    // Without this, the frames behind a dropped work would wait for a number that never comes. A
    // worker that has entered RenderLines leaves its number to the embedder, and 0 means that it
    // has none.
    if (!mEntered.load(std::memory_order_acquire) && mEmbedder && mSequence != 0)
        mEmbedder->SkipFrame(mSequence);
}

// The result is stored before the event is set, so the woken thread reads the right value. Nothing
// may follow Set, because the worker can be destroyed as soon as its wait ends.
void QemWatermarkCivolutionWorker::Finished(bool ok)
{
    mFinishedOk.store(ok, std::memory_order_release);
    mFinishedEvent.Set();
}

void QemWatermarkCivolutionWorker::RenderLines(int, int)
{
    mEntered.store(true, std::memory_order_release);
    if (!mEmbedder) {
        SetResult(QEMRENDER_INTERNAL_ERROR);
        return;
    }
    if (mSourcePitch == mDestinationPitch) {
        // The product is formed in std::size_t, since pitch times lines can exceed 32 bits.
        std::memcpy(mDestination, mSource, static_cast<std::size_t>(mSourcePitch) * mLines);
    } else {
        // The shorter pitch limits each line: 2048 to 1920 copies 1920 bytes, while 2048 to 2304
        // copies 2048 and leaves the last 256 of the destination line as they were.
        const std::size_t bytes = std::min(mSourcePitch, mDestinationPitch);
        for (std::uint32_t i = 0; i < mLines; ++i)
            std::memcpy(mDestination + static_cast<std::size_t>(i) * mDestinationPitch,
                        mSource + static_cast<std::size_t>(i) * mSourcePitch, bytes);
    }
    // After a refusal no one is left to signal this worker later, so it has to return without
    // waiting.
    if (!mEmbedder->AddBuffer(mDestination, static_cast<std::int32_t>(mDestinationPitch), this)) {
        SetResult(QEMRENDER_INTERNAL_ERROR);
        return;
    }
    // Rendering on the building thread, nothing else can hand over the
    // frames before this one: a frame that has to wait is given up.
    if (mContext->ThreadCount() == 0 && mEmbedder->WithdrawFrame(this)) {
        qemrender_message(mContext, "QemWatermarkCivolutionWorker:frame %u waits for an earlier frame on a context "
                                    "without threads, given up", mSequence);
        SetResult(QEMRENDER_INTERNAL_ERROR);
        return;
    }
    // There is no timeout; the wait ends through the callback, a failed hand-over or a mass
    // release. The event is manual-reset, so a signal that came before this line still counts.
    mFinishedEvent.Wait();
    if (!mFinishedOk.load(std::memory_order_acquire))
        SetResult(QEMRENDER_INTERNAL_ERROR);
}
