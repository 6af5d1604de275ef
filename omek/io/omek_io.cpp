// The clip base class: construction and destruction, the per-clip lock, the
// error record and the plain defaults of the virtual operations.

#include "omek/io/omek_io.h"

#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekHeap.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/pixel/OmekEffect.h"
#include "platform/os/UnbufferedFile.h"
#include "qemcore/UnbufferedIo.h"

#include <cstring>

OmekIoSettings& GlobalOmekIoSettings()
{
    static OmekIoSettings settings;
    return settings;
}

// ---------------------------------------------------------------------------
// Error record

bool OmekErrorBits::Record(int kind)
{
    decided = true;
    switch (kind) {
    case 0: bits |= 0x4; return true;
    case 1: bits |= 0x2; return true;
    case 2: bits |= 0x1; return true;
    case 3: bits |= 0x20; return true;
    case 4: bits &= ~0x4u; return true;
    case 5: bits |= 0x8; return true;
    case 6: bits |= 0x10; return true;
    case 7: bits |= 0x40; return true;
    case 8: bits |= 0x80; return true;
    default: decided = false; return false;
    }
}

// ---------------------------------------------------------------------------
// Recursive lock

bool OmekIo::RecursiveLock::Lock()
{
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mGuard);
    if (mOwner == me) {
        ++mCount;
        return true;
    }
    ++mWaiters;
    mFree.wait(guard, [&] { return mClosing || mOwner == std::thread::id(); });
    --mWaiters;
    if (mClosing) {
        // The clip is being destroyed: leave without the lock and tell the
        // destructor when the last waiter is gone.
        mFree.notify_all();
        return false;
    }
    mOwner = me;
    mCount = 1;
    return true;
}

void OmekIo::RecursiveLock::Unlock()
{
    std::lock_guard<std::mutex> guard(mGuard);
    if (mOwner != std::this_thread::get_id() || mCount <= 0) {
        OMEK_IO_ERROR("OmekIo::Unlock - lock not owned by this thread");
        return;
    }
    if (--mCount == 0) {
        mOwner = std::thread::id();
        mFree.notify_one();
    }
}

void OmekIo::RecursiveLock::Close()
{
    std::unique_lock<std::mutex> guard(mGuard);
    mClosing = true;
    mFree.notify_all();
    mFree.wait(guard, [&] { return mWaiters == 0; });
}

int OmekIo::RecursiveLock::Waiters()
{
    std::lock_guard<std::mutex> guard(mGuard);
    return mWaiters;
}

bool OmekIo::Lock()
{
    if (mLock.Lock())
        return true;
    OMEK_IO_ERROR("OmekIo::Lock - clip destroyed while waiting");
    return false;
}

void OmekIo::Unlock()
{
    mLock.Unlock();
}

// ---------------------------------------------------------------------------
// Construction and destruction

OmekIo::OmekIo() : mLedger(std::make_shared<qemos::FailureRecord>(qemos::FailureScope::Current()))
{
    mLedger->SetFirstWriteHook([this](const qemos::TransferFailure& failure) { WordFailure(nullptr, failure); });
}

OmekIo::~OmekIo()
{
    // 0. The ledger may outlive the clip (a handle still holds it): a
    // failure met from here on is no longer worded into this clip.
    mLedger->SetFirstWriteHook(nullptr);
    // 1. Nobody else is inside the clip from here on; the lock is never
    // released again but closed below.
    Lock();

    // 2. The file cache, then 3. the file.
    if (mpFileCache) {
        delete mpFileCache;
        mpFileCache = nullptr;
    }
    Close();
    mIsValid = false;

    // 4. Audio chains.
    delete mpAudioStub;
    mpAudioStub = nullptr;
    delete mpRenderAudioStub;
    mpRenderAudioStub = nullptr;

    // 5. The effect chain goes when its last link goes.
    {
        std::lock_guard<std::mutex> guard(mEffectLock);
        OmekEffect* effect = mpEffect;
        mpEffect = nullptr;
        if (effect)
            effect->Unlink();
    }

    // 6. Secondary chain, texts.
    delete mSecondary;
    mSecondary = nullptr;
    delete[] mpFileTemplate;
    mpFileTemplate = nullptr;
    delete[] mOptions;
    mOptions = nullptr;

    // 7. Dissolve the primary chain: every deleted member repeats this, so
    // destroying any member of a ring destroys the whole ring exactly once.
    OmekIo* p1 = mPred;
    OmekIo* p2 = mSucc;
    if (p1 != p2) {
        mPred = nullptr;
        mSucc = nullptr;
        if (p1 == this) {
            OMEK_IO_ERROR("OmekIo::~OmekIo - p1 == this");
            p1 = nullptr;
        }
        if (p2 == this) {
            OMEK_IO_ERROR("OmekIo::~OmekIo - p2 == this");
            p2 = nullptr;
        }
        if (p1)
            p1->mSucc = p2;
        if (p2) {
            p2->mPred = p1;
            delete p2;
        } else if (p1) {
            delete p1;
        }
    } else if (p2) {
        mPred = nullptr;
        mSucc = nullptr;
        if (p2 == this) {
            OMEK_IO_ERROR("OmekIo::~OmekIo - p == this");
        } else {
            p2->mPred = nullptr;
            p2->mSucc = nullptr;
            delete p2;
        }
    }

    // 8. The auxiliary side clip goes back to the clip heap.
    if (mpAuxMxf) {
        // A side clip that the heap does not hold belongs to this clip.
        OmekIo* aux = mpAuxMxf;
        mpAuxMxf = nullptr;
        if (!OmekAuxHeap().Detach(aux, nullptr))
            delete aux;
    }

    // 9. Close the lock only after every thread waiting on it has left.
    mLock.Close();

    // 10. The shared audio cache claim.
    mCacheToken.Release();

    // 11. mColorformatIn and mErrorBits go with their destructors.
    mSampleBuffer.Free();
}

// ---------------------------------------------------------------------------
// Plain defaults of the virtual operations

bool OmekIo::GetCapability(unsigned index, const char** line)
{
    if (!line)
        return index == 0;
    if (index == 0) {
        *line = "cap all=1\n";
        return true;
    }
    *line = nullptr;
    return false;
}

int OmekIo::GetPropertyCount() { return 0; }
bool OmekIo::GetPropertyName(int, std::string&) { return false; }
bool OmekIo::FindProperty(const char*, int*) { return false; }
bool OmekIo::GetProperty(const char*, std::string&) { return false; }
bool OmekIo::GetProperty(const char*, double*) { return false; }
bool OmekIo::GetProperty(const char*, std::int64_t*) { return false; }
bool OmekIo::GetProperty(const char*, int*) { return false; }
bool OmekIo::GetProperty(int, std::string&) { return false; }
bool OmekIo::GetProperty(int, double*) { return false; }
bool OmekIo::GetProperty(int, std::int64_t*) { return false; }
bool OmekIo::GetProperty(int, int*) { return false; }

int OmekIo::GetX() { return mX; }
int OmekIo::GetY() { return mY; }
int OmekIo::GetMaxX()
{
    const int x = GetX();
    return mX > x ? mX : x;
}
int OmekIo::GetMaxY()
{
    const int y = GetY();
    return mY > y ? mY : y;
}
int OmekIo::GetReservedX() { return 0; }
int OmekIo::GetReservedY() { return 0; }
int OmekIo::GetBaseX() { return mX; }
int OmekIo::GetBaseY() { return mY; }

bool OmekIo::IsClonable()
{
    if (!mHasVideo) {
        OMEK_IO_ERROR("OmekIo::IsClonable - !OmekIo::IsVideo()");
        return false;
    }
    return !(mIsContainer && mIsVirtual);
}

int OmekIo::GetMaxPasses() { return 1; }
int OmekIo::GetAudioMaxPasses() { return 1; }
const char* OmekIo::GetDeviceName() { return nullptr; }
bool OmekIo::SetDeviceName(const char*) { return false; }
int OmekIo::GetLinkCount() { return mLink; }

void OmekIo::SetExtensionHeader(const void*, int) {}
int OmekIo::GetCooked() { return mCooked; }
bool OmekIo::SetCooked(int cooked)
{
    mCooked = cooked;
    return true;
}

bool OmekIo::ReservedFlagA() { return false; }
int OmekIo::GetSampling() { return GetSampling(mPixel); }
bool OmekIo::IsYuv() { return IsYuv(mPixel); }
bool OmekIo::GetBitDepths(int* colour, int* alpha) { return GetBitDepths(colour, alpha, mPixel); }
bool OmekIo::QuerySequenceFlagA() { return false; }
bool OmekIo::QuerySequenceFlagB() { return false; }
bool OmekIo::QuerySequenceFlagC() { return false; }
bool OmekIo::GetMxfInfoFlag() { return false; }
const unsigned char* OmekIo::GetMxfInfoIdA() { return nullptr; }
const unsigned char* OmekIo::GetMxfInfoIdB() { return nullptr; }
std::string OmekIo::GetInfoText() { return std::string(); }
bool OmekIo::GetTimedTextResource(std::string&) { return false; }
bool OmekIo::GetAncillaryResource(void*, unsigned*, int, const char*) { return false; }
bool OmekIo::GetSubtitleImageAsBmp32(void*, unsigned*, int, const char*) { return false; }
bool OmekIo::PutSubtitleString(const char*) { return false; }
bool OmekIo::PutSubtitleResource(const void*, int, const char*) { return false; }
bool OmekIo::PutAtmosFrame(const void*, int, int) { return false; }
bool OmekIo::GetAtmosFrame(void*, int, int*) { return false; }
bool OmekIo::ReservedFlagB() { return false; }
bool OmekIo::GatherLogsSpecific(const char*, OmekGatherLogsProgress, void*) { return true; }

bool OmekIo::SetTimeCode(int timeCode, int userBits)
{
    mTimeCode = timeCode;
    mUserBits = userBits;
    return true;
}

const char* OmekIo::GetFormatDescription(bool wanted) { return wanted ? GetTypeKey() : nullptr; }
bool OmekIo::GetVideoSubformat(char*, int) { return false; }
bool OmekIo::GetAudioSubformat(char*, int) { return false; }

bool OmekIo::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
    return true;
}

bool OmekIo::SupportedAudioBits(const int** list, int* count)
{
    static const int bits[] = { 16, 24, 32 };
    if (list)
        *list = bits;
    if (count)
        *count = 3;
    return true;
}

bool OmekIo::SupportedAudioFrequencies(const int** list, int* count)
{
    static const int frequencies[] = { 48000 };
    if (list)
        *list = frequencies;
    if (count)
        *count = 1;
    return true;
}

int OmekIo::GetFormatCaps() { return 0; }
bool OmekIo::IsRealtimeCapable() { return true; }

bool OmekIo::LoadAudioFrames(std::int64_t, int, char*, int, int*, int*)
{
    OMEK_IO_ERROR("OmekIo::LoadAudioFrames - virtual function needs override");
    return false;
}

bool OmekIo::IsInterleaved() { return false; }
bool OmekIo::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    // The clip's own file is closed here, not when the clip goes: a close
    // the system refuses (a file system that writes back on close) is a
    // failure of the recording.
    if (mIsOpen && mIsRecordable && !mIsVirtual && mFile && mFile->IsOpen())
        Close();
    // Each file was made durable as it closed; the folders made for them
    // hold their entries.
    SyncMadeFolders();
    if (!mLedger->WriteFailed())
        return true;
    OMEK_IO_ERROR("OmekIo::EndWriting - a write of the clip's files failed");
    return NoteFailure("EndWriting", mLedger->FirstWrite());
}
bool OmekIo::Suspend(bool, bool) { return true; }

bool OmekIo::CreateCF(int channels, double frequency)
{
    if (!mHasAudio && !(mEssenceType & Omek::EssenceTypeAudio)) {
        OMEK_IO_ERROR("OmekIo::CreateCF - !mHasAudio && !( mEssenceType & EssenceTypeAudio )");
        return false;
    }
    mAudio.mFrequency = frequency;
    mAudio.mChannels = channels;
    return CreateHeader();
}

bool OmekIo::SaveAudioFrames(std::int64_t, int, int, int, const int*, int)
{
    const qemos::FailureScope scope = LedgerScope();
    OMEK_IO_ERROR("OmekIo::SaveAudioFrames - virtual function needs override!");
    return false;
}

bool OmekIo::GetAudioEditUnit(OmekSound&, int, std::int64_t, int)
{
    OMEK_WRAP_ERROR("OmekIo::GetAudioEditUnit - NOT YET IMPLEMENTED");
    return false;
}

bool OmekIo::PutAudioEditUnit(OmekSoundBuffer&, OmekSoundProps&, int, int)
{
    const qemos::FailureScope scope = LedgerScope();
    OMEK_WRAP_ERROR("OmekIo::PutAudioEditUnit - NOT YET IMPLEMENTED");
    return false;
}

bool OmekIo::CreateHeaderForSize(int x, int y)
{
    mX = x;
    mY = y;
    return CreateHeader();
}

bool OmekIo::SetParent(OmekIo*) { return true; }
bool OmekIo::SetExtensionHeaderBuffer(void*, int, int*) { return false; }
bool OmekIo::IsSupportingQemExtensionHeader() { return false; }
bool OmekIo::SetTranswrapSource(const std::shared_ptr<OmekCallback>&) { return false; }
bool OmekIo::IsEssenceDataComplete() { return true; }
bool OmekIo::SupportsEssenceDataCheck() { return false; }

bool OmekIo::GetQemExtensionHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

std::shared_ptr<QemRaw::DarkMetadata> OmekIo::GetDarkMetadata() { return {}; }

bool OmekIo::ClearAuxList(OmekAuxList& list)
{
    OmekAuxNode* node = list.pFirst;
    list.pFirst = nullptr;
    while (node) {
        OmekAuxNode* next = node->pNext;
        delete node;
        node = next;
    }
    list.count = 0;
    return true;
}

bool OmekIo::CookImage(char*, int, int, int, QemCore::Blob&) { return true; }
bool OmekIo::ReservedFlagC() { return false; }

bool OmekIo::ScanClipSpecific(const char*, char*, int, int*)
{
    OMEK_IO_ERROR("OmekIo::ScanClipSpecific - not implemented yet");
    return false;
}

bool OmekIo::AppendReopenOptions(const char*, std::string&) { return true; }

// ---------------------------------------------------------------------------
// Plain members

double OmekIo::GetPixelAspectRatio() const
{
    if (mAspectX <= 0 || mAspectY <= 0)
        return 0;
    return static_cast<double>(mAspectX) / mAspectY;
}

bool OmekIo::GetTimeCode(int* timeCode, int* userBits) const
{
    if (mTimeCode == -1)
        return false;
    if (timeCode)
        *timeCode = mTimeCode;
    if (userBits)
        *userBits = mUserBits;
    return true;
}

double OmekIo::GetScaledClipCount(const char* kind) const
{
    if (!kind || std::strcmp(kind, "volume") != 0)
        return mClipCount;
    if (mClipCount != -1 && mClipSpeed > 0 && mClipSpeed != 1)
        return mClipCount / mClipSpeed;
    return mClipCount;
}

bool OmekIo::IsDigitalCinemaMxf() const
{
    // The digital-cinema MXF reader is the class registered for the row
    // "mxf"; its type key tells it from the others.
    return OmekFormatRegistry::IsClipOf(const_cast<OmekIo*>(this), "mxf");
}

void OmekIo::ClearFieldFacts()
{
    mFieldDominance = 0;
    mPixel = OmekTypeUnknown;
    mMatrix = 0;
    mRange = 0;
    mFields = OmekFieldsUnknown;
}
