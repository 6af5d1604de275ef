/*
 * Streams 16-bit mono PCM through OpenAL sources, each fed from a small ring of buffers whose
 * filling order the object records itself. NeedsFill drives the cycle: it first unqueues what has
 * been played, which frees places in the ring, and then says whether Fill may queue another block.
 * A source that ran dry is deleted and generated again, so its OpenAL name changes and has to be
 * read afresh at each use. References look up their source by index and take the OpenAL lock
 * around an operation, while the controller locks once and calls its sources directly.
 */
#include "broadcast/lib/preview/OpenALSource.h"

#include "platform/qemlog/OmekLog.h"

namespace bc {

namespace {

// The number is not always an OpenAL error code: callers also pass a source name or a difference
// of buffer counts, so it can only be read together with the text.
void LogAl(std::int64_t number, const char* text)
{
    GlobalOmekLog.Log(OmekLogError, number, text);
}

// A source's new state: the normal course of playing, for whoever follows
// the sound closely.
void LogState(std::int64_t number, const char* text)
{
    GlobalOmekLog.Log(OmekLogDebug, number, text);
}

// Logs text with the pending OpenAL error, if there is one.
void CheckAlErrorNumbered(const char* text)
{
    // alGetError also clears the pending error, so this check has to follow directly on the call
    // it reports; a later one would blame the wrong call.
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        LogAl(error, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// OpenALSource

bool OpenALSource::Init()
{
    mSource = 0;
    alGenSources(1, &mSource);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        LogAl(error, "OpenALSource::Init() - alGenSources() failed");
        mSource = 0;
        return false;
    }
    if (mSource == 0) {
        LogAl(0, "OpenALSource::Init() - mSource[0] == AL_NONE");
        return false;
    }
    // Set through the setters so that the stored values agree with the source; Apply later writes
    // those to the source made in its place.
    SetPosition(0.0, 1.0, -1.0);
    SetPitch(1.0);
    SetGain(1.0);
    InitBuffer();
    return true;
}

void OpenALSource::InitBuffer()
{
    for (ALuint& buffer : mRingBuffer)
        buffer = 0;
    alGenBuffers(RING_BUFFER_SIZE, mRingBuffer);
    CheckAlErrorNumbered("OpenALSource::InitBuffer() - alGenBuffers() failed");
}

void OpenALSource::SetPosition(double x, double y, double z)
{
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    alSource3f(mSource, AL_POSITION, static_cast<ALfloat>(x), static_cast<ALfloat>(y), static_cast<ALfloat>(z));
    CheckAlErrorNumbered("OpenALSource::SetPosition() - alSource3f( AL_POSITION ) failed");
}

void OpenALSource::SetDirection(double x, double y, double z)
{
    mDirection[0] = x;
    mDirection[1] = y;
    mDirection[2] = z;
    alSource3f(mSource, AL_DIRECTION, static_cast<ALfloat>(x), static_cast<ALfloat>(y), static_cast<ALfloat>(z));
    CheckAlErrorNumbered("OpenALSource::SetDirection() - alSource3f( AL_DIRECTION ) failed");
}

void OpenALSource::SetPitch(double pitch)
{
    mPitch = pitch;
    alSourcef(mSource, AL_PITCH, static_cast<ALfloat>(pitch));
    CheckAlErrorNumbered("OpenALSource::SetPitch() - alSourcef( AL_PITCH ) failed");
}

void OpenALSource::SetGain(double gain)
{
    mGain = gain;
    alSourcef(mSource, AL_GAIN, static_cast<ALfloat>(gain));
    CheckAlErrorNumbered("OpenALSource::SetGain() - alSourcef( AL_GAIN ) failed");
}

// A newly generated source has OpenAL's default parameters. The stored values outlive the deleted
// source and are written back here.
void OpenALSource::Apply()
{
    SetPosition(mPosition[0], mPosition[1], mPosition[2]);
    SetDirection(mDirection[0], mDirection[1], mDirection[2]);
    SetPitch(mPitch);
    SetGain(mGain);
}

void OpenALSource::DestroyBuffer()
{
    // The source goes first, because OpenAL refuses to delete a buffer that is still attached to a
    // source.
    if (mSource != 0) {
        alDeleteSources(1, &mSource);
        alDeleteBuffers(RING_BUFFER_SIZE, mRingBuffer);
        CheckAlErrorNumbered("OpenALSource::DestroyBuffer() - alDeleteBuffers() failed");
        mSource = 0;
    }
    for (ALuint& buffer : mRingBuffer)
        buffer = 0;
    ClearFilled();
}

void OpenALSource::Rewind()
{
    if (mSource != 0 && alIsSource(mSource)) {
        // The stop comes first, since the queue of a playing source cannot be detached. The rewind
        // comes last and leads to AL_INITIAL; left at AL_STOPPED, the source would look to
        // NeedsFill like one that ran dry.
        alSourceStop(mSource);
        // A stopped source lets go of its whole queue.
        alSourcei(mSource, AL_BUFFER, 0);
        alSourceRewind(mSource);
        CheckAlErrorNumbered("OpenALSource::Rewind() - the source could not be emptied");
    }
    ClearFilled();
    mRingBufferNext = 0;
    mLastState = AL_INITIAL;
}

void OpenALSource::PushFilled(int index)
{
    // The place behind the newest entry, wrapped: with head 3 and count 2 the index goes to (3 +
    // 2) % 4 = 1. A full ring is not checked here, Fill refuses before it gets this far.
    mRingBufferFilled[(mFilledHead + mFilledCount) % RING_BUFFER_SIZE] = index;
    ++mFilledCount;
}

void OpenALSource::PopFilled()
{
    mFilledHead = (mFilledHead + 1) % RING_BUFFER_SIZE;
    --mFilledCount;
}

bool OpenALSource::Fill(const void* data, int bytes)
{
    // Played buffers count as filled until UnlinkBuffers takes them off, so once four are queued
    // NeedsFill has to run before another Fill can succeed.
    if (mFilledCount >= RING_BUFFER_SIZE) {
        LogAl(mSource, "OpenALSource::Fill() - called but no free buffers available!?!");
        return false;
    }
    if (mRingBufferNext >= RING_BUFFER_SIZE || mRingBufferNext < 0) {
        LogAl(mSource, "OpenALSource::Fill() - internal program error, mRingBufferNext >= RING_BUFFER_SIZE.");
        return false;
    }
    // Buffers are filled in ring order and released oldest first, so while fewer than four are
    // filled the next one is not queued. OpenAL takes new data only for a buffer that no source
    // holds.
    const ALuint buffer = mRingBuffer[mRingBufferNext];
    alBufferData(buffer, AL_FORMAT_MONO16, data, bytes, SAMPLE_RATE);
    CheckAlError("OpenALSource::Fill() - alBufferData() failed");
    alSourceQueueBuffers(mSource, 1, &buffer);
    PushFilled(mRingBufferNext);
    CheckAlError("OpenALSource::Fill() - alSourceQueueBuffers() failed");
    mRingBufferNext = (mRingBufferNext + 1) % RING_BUFFER_SIZE;
    return true;
}

void OpenALSource::UnlinkBuffers(bool stopAll)
{
    if (!alIsSource(mSource)) {
        LogAl(mSource, "OpenALSource::UnlinkBuffers() - mSource[0] is invalid.");
        return;
    }
    // Ten passes with no sleep between them; the warnings below start in the fourth, when
    // countdown is 7. An emptied queue leaves the loop before the decrement, so 0 after the loop
    // means that the passes ran out.
    int countdown = 10;
    ALint played = 0;
    ALint queued = 0;
    ALint state = 0;
    for (;;) {
        alGetSourcei(mSource, AL_BUFFERS_PROCESSED, &played);
        alGetSourcei(mSource, AL_BUFFERS_QUEUED, &queued);
        // The object's record and OpenAL's queue must agree before anything is popped, as each
        // release below removes one entry from both. On a mismatch both stay as they are.
        if (queued != mFilledCount) {
            LogAl(queued - mFilledCount,
                  "OpenALSource::UnlinkBuffers() - internal program error, buffers_queued != mRingBufferFilled.size().");
            return;
        }
        if (played > queued) {
            LogAl(played - queued, "OpenALSource::UnlinkBuffers() - internal openAL error, buffers_played > buffers_queued.");
            return;
        }
        while (played > 0) {
            // An older error is taken out and logged first, so that the check after the unqueue
            // speaks of that call alone.
            const ALenum previous = alGetError();
            if (previous != AL_NO_ERROR)
                LogAl(previous, "OpenALSource::Fill() - a previous error was removed");
            // OpenAL releases the oldest buffer first, which is the oldest index in the record.
            // The call overwrites buffer with the name it released.
            ALuint buffer = mRingBuffer[FilledAt(0)];
            alSourceUnqueueBuffers(mSource, 1, &buffer);
            PopFilled();
            const ALenum error = alGetError();
            if (error != AL_NO_ERROR)
                LogAl(error, "alSourceUnqueueBuffers set an error!");
            --played;
            --queued;
        }
        if (!stopAll)
            break;
        alGetSourcei(mSource, AL_SOURCE_STATE, &state);
        // Buffers become processed only as the source plays through them; a source still at
        // AL_INITIAL would use up the passes without releasing one.
        if (queued > 0 && state != AL_PLAYING)
            alSourcePlay(mSource);
        if (countdown < 8) {
            GlobalOmekLog.Logf(OmekLogWarning, countdown,
                               "OpenALSource::UnlinkBuffers() - takes too long - Timeout:%d State:0x%x "
                               "Buffersqueued:%d BuffersPlayed:%d",
                               countdown, static_cast<unsigned>(state), queued, played);
        }
        if (queued == 0)
            break;
        if (--countdown == 0)
            break;
    }
    if (countdown == 0)
        LogAl(queued, "OpenALSource::UnlinkBuffers() - timedout.");
    if (stopAll) {
        alGetSourcei(mSource, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING)
            alSourceStop(mSource);
        ClearFilled();
    }
}

bool OpenALSource::NeedsFill()
{
    // Played buffers come off before the counts are read: with four queued and one played, three
    // remain and the answer is true.
    UnlinkBuffers(false);
    ALint state = 0;
    ALint queued = 0;
    alGetSourcei(mSource, AL_SOURCE_STATE, &state);
    alGetSourcei(mSource, AL_BUFFERS_QUEUED, &queued);
    bool result = false;
    switch (state) {
    case AL_INITIAL:
        if (mLastState != AL_INITIAL)
            LogState(mLastState, "OpenALSource::NeedsFill() - new state AL_INITIAL");
        result = queued < RING_BUFFER_SIZE && mFilledCount < RING_BUFFER_SIZE;
        break;
    case AL_STOPPED:
        // Empties the queue and its record while the old source still exists. The new source
        // starts with nothing queued, and entries left in the record would no longer match it.
        UnlinkBuffers(true);
        // Made anew only on the change to AL_STOPPED. The new source is at AL_INITIAL, so the next
        // call takes that case, with mLastState still AL_STOPPED from this one.
        if (mLastState != AL_STOPPED) {
            LogState(mLastState, "OpenALSource::NeedsFill() - new state AL_STOPPED");
            if (alIsSource(mSource))
                alDeleteSources(1, &mSource);
            mSource = 0;
            alGenSources(1, &mSource);
            CheckAlError("OpenALSource::NeedsFill() - alGenSources() failed");
            Apply();
        }
        result = true;
        break;
    // A paused source comes here too and is treated as a playing one.
    default:
        if (mLastState != AL_PLAYING)
            LogState(mLastState, "OpenALSource::NeedsFill() - new state AL_PLAYING");
        result = queued < RING_BUFFER_SIZE && mFilledCount < RING_BUFFER_SIZE;
        break;
    }
    mLastState = state;
    return result;
}

// ---------------------------------------------------------------------------
// OpenALSourceRef

OpenALSource* OpenALSourceRef::Source() const
{
    // GetSource checks an index against the count alone, so a reference may be handed out before
    // InitSources has filled mSources; until then it has no source.
    if (!mpControler || mIndex < 0 || mIndex >= static_cast<int>(mpControler->mSources.size()))
        return nullptr;
    return &mpControler->mSources[static_cast<size_t>(mIndex)];
}

bool OpenALSourceRef::IsValid() const
{
    return Source() != nullptr;
}

const OpenALSource* OpenALSourceRef::Get() const
{
    return Source();
}

void OpenALSourceRef::SetPosition(double x, double y, double z)
{
    if (OpenALSource* source = Source()) {
        OpenALSourceControler::Locked locked(*mpControler);
        source->SetPosition(x, y, z);
    }
}

void OpenALSourceRef::SetDirection(double x, double y, double z)
{
    if (OpenALSource* source = Source()) {
        OpenALSourceControler::Locked locked(*mpControler);
        source->SetDirection(x, y, z);
    }
}

bool OpenALSourceRef::Fill(const void* data, int bytes)
{
    OpenALSource* source = Source();
    if (!source)
        return false;
    OpenALSourceControler::Locked locked(*mpControler);
    return source->Fill(data, bytes);
}

bool OpenALSourceRef::NeedsFill()
{
    OpenALSource* source = Source();
    if (!source)
        return false;
    OpenALSourceControler::Locked locked(*mpControler);
    return source->NeedsFill();
}

// ---------------------------------------------------------------------------
// OpenALSourceControler

OpenALSourceControler::OpenALSourceControler(int count) : mCount(count > 0 ? count : 0) {}

OpenALSourceControler::~OpenALSourceControler()
{
    Locked locked(*this);
    // The mixer thread ends first: it reads the sources' buffers while it
    // runs. The sources then let go of their buffers before these go.
    PauseLocked();
    for (OpenALSource& source : mSources)
        source.Rewind();
    mNames.clear();
    for (OpenALSource& source : mSources)
        source.DestroyBuffer();
    mSources.clear();
}

bool OpenALSourceControler::Sleep()
{
    Locked locked(*this);
    const bool paused = PauseLocked();
    // The sources are rewound even when the pause failed; the answer tells of the mixer alone.
    for (OpenALSource& source : mSources)
        source.Rewind();
    return paused;
}

bool OpenALSourceControler::Wake()
{
    Locked locked(*this);
    // After Sleep the sources are empty and at AL_INITIAL, so nothing sounds until they have been
    // filled and Play has started them.
    return ResumeLocked();
}

void OpenALSourceControler::InitListener()
{
    Locked locked(*this);
    alListener3f(AL_POSITION, 1.0f, 1.0f, 1.0f);
    const ALfloat orientation[] = {1.0f, 1.0f, 0.0f, 1.0f, 2.0f, 1.0f};
    alListenerfv(AL_ORIENTATION, orientation);
}

bool OpenALSourceControler::InitSources()
{
    Locked locked(*this);
    mSources.assign(static_cast<size_t>(mCount), OpenALSource());
    mNames.assign(static_cast<size_t>(mCount), 0);
    bool all = true;
    // Init stands before the && so that it runs for every source, even after one has failed.
    for (OpenALSource& source : mSources)
        all = source.Init() && all;
    return all;
}

OpenALSourceRef OpenALSourceControler::GetSource(int index)
{
    if (index < 0 || index >= mCount)
        return OpenALSourceRef();
    return OpenALSourceRef(this, index);
}

bool OpenALSourceControler::Play()
{
    Locked locked(*this);
    // The names are collected at each start, because NeedsFill may have given a source a new one
    // since the last.
    for (size_t i = 0; i < mSources.size() && i < mNames.size(); ++i)
        mNames[i] = mSources[i].mSource;
    alSourcePlayv(static_cast<ALsizei>(mNames.size()), mNames.data());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        LogAl(error, "OpenALSourceControler::Play() - failed");
        return false;
    }
    return true;
}

bool OpenALSourceControler::AllPlaying()
{
    Locked locked(*this);
    for (const OpenALSource& source : mSources) {
        ALint state = 0;
        alGetSourcei(source.mSource, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            return false;
    }
    return true;
}

bool OpenALSourceControler::AllFilled()
{
    Locked locked(*this);
    bool any = false;
    // NeedsFill stands before the || for its side effects: each source releases its played
    // buffers, and is renewed if it ran dry, even when an earlier one already needs data.
    for (OpenALSource& source : mSources)
        any = source.NeedsFill() || any;
    return !any;
}

}  // namespace bc
