#include "broadcast/view/AudioOutputThread.h"

#include "broadcast/lib/preview/OpenALSource.h"
#include "broadcast/view/ViewStreamLog.h"
#include "platform/qemlog/RepeatLog.h"

#include <bitset>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <system_error>

namespace bc {

namespace {

// How often a playing output looks at its sources' buffers when no new
// audio came meanwhile.
const auto kPlayingWait = std::chrono::milliseconds(AudioOutputThread::PlayingWaitMs);

bool Routed(std::uint32_t mask, int channel)
{
    return channel >= 0 && channel < AudioOutputThread::Channels && ((mask >> channel) & 1u) != 0;
}

double AverageFactor(std::uint32_t mask)
{
    const size_t count = std::bitset<AudioOutputThread::Channels>(mask).count();
    return count > 0 ? 1.0 / static_cast<double>(count) : 1.0;
}

}  // namespace

AudioOutputThread::AudioOutputThread(int peakEntries)
    : mInputs(peakEntries, false),
      mLeftSamples(new std::int16_t[BlockSamples]()),
      mRightSamples(new std::int16_t[BlockSamples]()),
      mLeftRing(new std::int16_t[BlockSamples]()),
      mRightRing(new std::int16_t[BlockSamples]()),
      mLeftBus(new std::int32_t[BlockSamples]()),
      mRightBus(new std::int32_t[BlockSamples]()),
      mLeftChain(new QemCore::OutputChain(mLeftRing.get(), BlockSamples)),
      mRightChain(new QemCore::OutputChain(mRightRing.get(), BlockSamples))
{
}

AudioOutputThread::~AudioOutputThread()
{
    Stop();
}

bool AudioOutputThread::Start()
{
    if (mStop.load() == 0)
        return true;
    if (mThread.joinable())
        return false;
    mStop = 0;
    try {
        mThread = std::thread(&AudioOutputThread::Run, this);
    } catch (const std::system_error& error) {
        mStop = 1;
        VIEW_STREAM_LOG(QemCore::LogError, "AudioOutputThread", "bc::AudioOutputThread::Start",
                        std::string("AudioOutputThread::Start() - the thread could not be started: ") + error.what());
        return false;
    }
    return true;
}

void AudioOutputThread::Stop()
{
    if (!mThread.joinable())
        return;
    mStop = 1;
    mInputs.Wakeup()->Signal();
    mThread.join();
}

bool AudioOutputThread::AddInput(const AudioConsumer& consumer)
{
    return mInputs.AddInput(consumer);
}

AudioOutputThread::LevelConsumer AudioOutputThread::GetConsumer(const AudioPool* pool)
{
    return mInputs.GetConsumer(pool, false);
}

void AudioOutputThread::SetMasks(std::uint32_t leftMask, std::uint32_t rightMask)
{
    const std::uint32_t channels = (1u << Channels) - 1u;
    mLeftMask = leftMask & channels;
    mRightMask = rightMask & channels;
}

// ---------------------------------------------------------------------------
// The play loop

void AudioOutputThread::Run()
{
    pthread_setname_np(pthread_self(), "bc::AudioOutput");
    OpenALSourceControler controller(2);
    if (!controller.InitOpenAl())
        return;
    controller.InitListener();
    if (!controller.InitSources())
        return;
    // With the listener at (1, 1, 1) the left source is one unit to its
    // left and the right source one unit to its right.
    OpenALSourceRef left = controller.GetSource(0);
    OpenALSourceRef right = controller.GetSource(1);
    left.SetPosition(0.0, 1.0, 1.0);
    left.SetDirection(1.0, 1.0, 1.0);
    right.SetPosition(2.0, 1.0, 1.0);
    right.SetDirection(1.0, 1.0, 1.0);

    // What the inputs had said before the last pass: a change since makes
    // the wait return at once.
    QemCore::DataPoolWakeup& wakeup = *mInputs.Wakeup();
    std::uint64_t seen = wakeup.Count();
    // OpenAL failures that come back pass after pass are said in the
    // bounded form: the first, a change, a summary a minute, the end.
    QemLog::RepeatedFailure failing;
    while (mStop.load() != 1) {
        const auto said = std::make_shared<QemLog::Hold>();
        Wait wait;
        mQueued = false;
        {
            const QemLog::HoldScope scope(said);
            wait = Pass(controller, left, right, seen);
        }
        if (said->HasFailures()) {
            // A pass's first failure is its reason; what follows from it
            // varies from pass to pass.
            switch (failing.Failed(said->FirstFailure(), said.get())) {
            case QemLog::RepeatedFailure::First:
            case QemLog::RepeatedFailure::Changed:
                VIEW_STREAM_LOG(QemCore::LogWarning, "AudioOutputThread", "bc::AudioOutputThread::Run",
                                "AudioOutputThread::Run() - the sound output fails; said again when the reason "
                                "changes, else once every " +
                                    std::to_string(failing.GetSummaryMs()) + " ms");
                break;
            case QemLog::RepeatedFailure::Summary:
                VIEW_STREAM_LOG(QemCore::LogImportant, "AudioOutputThread", "bc::AudioOutputThread::Run",
                                "AudioOutputThread::Run() - the sound output still fails, " +
                                    std::to_string(failing.Attempts()) + " passes in " +
                                    QemLog::RepeatedFailure::Duration(failing.FailingForMs()));
                break;
            default:
                break;
            }
        } else if (!mQueued) {
            // A pass that only waited says nothing of the sound output.
            said->Release();
        } else if (failing.Succeeded(said.get()) == QemLog::RepeatedFailure::Ended) {
            VIEW_STREAM_LOG(QemCore::LogImportant, "AudioOutputThread", "bc::AudioOutputThread::Run",
                            "AudioOutputThread::Run() - the sound output works again after " +
                                std::to_string(failing.Attempts()) + " failing passes");
        }
        // The waits come after what the pass logged has been dealt with.
        if (wait == Wait::Playing) {
            wakeup.Wait(seen, kPlayingWait);
        } else if (wait == Wait::Asleep) {
            wakeup.Wait(seen, std::chrono::nanoseconds(-1));
        }
    }
    FollowAudible(true);
}

AudioOutputThread::Wait AudioOutputThread::Pass(OpenALSourceControler& controller, OpenALSourceRef& left,
                                                OpenALSourceRef& right, std::uint64_t& seen)
{
    QemCore::DataPoolWakeup& wakeup = *mInputs.Wakeup();
    switch (mState) {
    case 0:  // fill both sources, then start them together
        seen = wakeup.Count();
        // A sleeping device wakes for the channel heard.
        if (controller.IsPaused() && FollowAudible())
            controller.Wake();
        mQueued = MixAndQueue(left, right);
        if (mQueued && controller.AllFilled())
            controller.Play();
        mState = 2;
        break;
    case 1:  // playing: mix again at once while there is data
        seen = wakeup.Count();
        mQueued = MixAndQueue(left, right);
        mState = mQueued ? 1 : 2;
        break;
    case 2:
    case 3:  // wait, then go on playing or fill again from the start
        // While a channel is heard: until it publishes audio, or for the
        // sources' buffers to play on. While none is, the device sleeps (its
        // mixer stopped, the sources emptied) until somebody listens to one
        // (or an input is added, or Stop).
        mState = 4;
        if (FollowAudible()) {
            if (controller.IsPaused())
                controller.Wake();
            return Wait::Playing;
        }
        if (!controller.IsPaused())
            controller.Sleep();
        return Wait::Asleep;
    case 4:  // after the wait
        mState = controller.AllPlaying() ? 1 : 0;
        break;
    default:
        mState = 2;
        break;
    }
    return Wait::None;
}

bool AudioOutputThread::FollowAudible(bool none)
{
    std::lock_guard<std::recursive_mutex> guard(mInputs.Mutex());
    std::shared_ptr<Pipe> audible;
    if (!none)
        for (const std::shared_ptr<Pipe>& pipe : mInputs.Inputs())
            if (pipe->output.GetPool()->ConsumerCount() > 0)
                audible = pipe;
    const std::shared_ptr<Pipe> followed = mFollowed.lock();
    if (followed != audible) {
        if (followed && followed->input.GetPool())
            followed->input.GetPool()->RemoveListener(mInputs.Wakeup());
        if (audible && audible->input.GetPool())
            audible->input.GetPool()->AddListener(mInputs.Wakeup(), QemCore::DataPoolListener::Published);
        mFollowed = audible;
    }
    return audible != nullptr;
}

std::shared_ptr<AudioOutputThread::Pipe> AudioOutputThread::SelectAudibleInput()
{
    std::lock_guard<std::recursive_mutex> guard(mInputs.Mutex());
    std::shared_ptr<Pipe> audible;
    for (const std::shared_ptr<Pipe>& pipe : mInputs.Inputs()) {
        if (pipe->output.GetPool()->ConsumerCount() > 0) {
            audible = pipe;
            pipe->input.Register();
        } else if (pipe->input.IsRegistered()) {
            pipe->input.Unregister();
        }
    }
    return audible;
}

bool AudioOutputThread::Split(const std::uint8_t* block, std::int64_t length)
{
    const int bytes = QemCore::SplitStereo(block, length, mLeftSamples.get(), mRightSamples.get(), BlockSamples);
    if (bytes < 0)
        return false;
    mSplitBytes = bytes;
    return true;
}

void AudioOutputThread::EnableFinalStages(bool enabled)
{
    for (QemCore::OutputChain* chain : {mLeftChain.get(), mRightChain.get()}) {
        chain->mGain.mEnabled = enabled;
        chain->mPeakmeter.mEnabled = enabled;
        chain->mOutput.mEnabled = enabled;
    }
}

bool AudioOutputThread::MixAndQueue(OpenALSourceRef& left, OpenALSourceRef& right)
{
    const bool leftNeeds = left.NeedsFill();
    const bool rightNeeds = right.NeedsFill();
    if (!leftNeeds && !rightNeeds)
        return false;

    std::lock_guard<std::recursive_mutex> mixGuard(mMixLock);
    mSplitBytes = 0;
    mSamples = 0;
    const std::uint32_t leftMask = mLeftMask.load();
    const std::uint32_t rightMask = mRightMask.load();
    mLeftChain->mMixer.mFactor = AverageFactor(leftMask);
    mRightChain->mMixer.mFactor = AverageFactor(rightMask);
    std::memset(mLeftBus.get(), 0, sizeof(std::int32_t) * BlockSamples);
    std::memset(mRightBus.get(), 0, sizeof(std::int32_t) * BlockSamples);

    const std::shared_ptr<Pipe> input = SelectAudibleInput();
    if (!input)
        return false;
    const std::int64_t previous = input->input.Sequence();
    QemCore::RawBuffer* payload = nullptr;
    QemCore::DataPoolAudioProperties* properties = nullptr;
    if (!input->input.SelectLatest(&payload, &properties))
        return false;
    if (input->input.Sequence() == previous) {
        input->input.ReleaseHeld();
        return false;
    }

    // Every block is mixed into the buses first; the gain, the peak meter
    // and the output ring then take the complete mix once, so the queued
    // sound holds every routed channel, whichever pass mixed it.
    EnableFinalStages(false);
    const std::int64_t blocks = properties ? properties->channelCount : 0;
    const std::int64_t length = properties ? properties->blockLength : 0;
    const std::uint8_t* data = payload ? payload->data : nullptr;
    const std::int64_t size = payload ? payload->size : 0;
    for (std::int64_t t = 0; t < blocks; ++t) {
        if (length < 0 || (t + 1) * length > size || !Split(data + t * length, length))
            continue;
        mQueueBytes = mSplitBytes;
        mSamples = mSplitBytes / 2;
        const unsigned count = static_cast<unsigned>(mSamples);
        const int even = static_cast<int>(2 * t);
        // First pass: the block's left channel to the left output, its
        // right channel to the right output.
        mLeftChain->mMixer.mEnabled = Routed(leftMask, even);
        mRightChain->mMixer.mEnabled = Routed(rightMask, even + 1);
        mLeftChain->Input(mLeftBus.get(), mLeftSamples.get(), count);
        mRightChain->Input(mRightBus.get(), mRightSamples.get(), count);
        // Second pass: crossed over.
        mLeftChain->mMixer.mEnabled = Routed(leftMask, even + 1);
        mRightChain->mMixer.mEnabled = Routed(rightMask, even);
        mLeftChain->Input(mLeftBus.get(), mRightSamples.get(), count);
        mRightChain->Input(mRightBus.get(), mLeftSamples.get(), count);
    }
    input->input.ReleaseHeld();

    if (mSamples > 0) {
        EnableFinalStages(true);
        const unsigned count = static_cast<unsigned>(mSamples);
        QemCore::ProcessChain(&mLeftChain->mGain, mLeftBus.get(), mLeftChain->mInput.GetBuffer(), count);
        QemCore::ProcessChain(&mRightChain->mGain, mRightBus.get(), mRightChain->mInput.GetBuffer(), count);
    }

    QemCore::AudioPeaks* levels = nullptr;
    QemCore::DataPoolAudioProperties* levelProperties = nullptr;
    if (input->output.SelectNext(&levels, &levelProperties)) {
        levels->outputLevels[0] =
            levels->ToDecibel(QemCore::PeakToLinear(mLeftChain->mPeakmeter.mBusPeak) * mMasterFactor);
        levels->outputLevels[1] =
            levels->ToDecibel(QemCore::PeakToLinear(mRightChain->mPeakmeter.mBusPeak) * mMasterFactor);
        input->output.Commit(1);
    }

    mLeftChain->Reset();
    mRightChain->Reset();

    if (mSamples <= 0)
        return false;
    if (leftNeeds)
        left.Fill(mLeftRing.get(), mQueueBytes);
    if (rightNeeds)
        right.Fill(mRightRing.get(), mQueueBytes);
    return true;
}

}  // namespace bc
