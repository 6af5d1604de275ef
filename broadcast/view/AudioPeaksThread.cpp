/*
 * Runs a background loop that turns new audio entries into decibel records in the inputs' level
 * pools. Run repeats MeasurePeaks, which lets TakeWatchedInputs collect the inputs with a
 * registered level consumer, splits their stereo blocks into two sides and finds the peaks with
 * one level chain per side. Sample buffers, chains and the watched list are members reused from
 * pass to pass, so two passes must not overlap. Stop ends the loop through mState and the input
 * list's wake-up.
 */
#include "broadcast/view/AudioPeaksThread.h"

#include "broadcast/view/ViewStreamLog.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

namespace bc {

AudioPeaksThread::AudioPeaksThread(int peakEntries)
    : mInputs(peakEntries, true),
      mLeftSamples(new std::int16_t[BlockSamples]()),
      mRightSamples(new std::int16_t[BlockSamples]()),
      mLeftBus(new std::int32_t[BlockSamples]()),
      mRightBus(new std::int32_t[BlockSamples]())
{
}

AudioPeaksThread::~AudioPeaksThread()
{
    // The loop uses the members, and destroying a std::thread that is still joinable terminates
    // the program.
    Stop();
}

bool AudioPeaksThread::Start()
{
    if (mState.load() != StateStopped)
        return true;
    if (mThread.joinable())
        return false;
    // Set before the thread exists, because Run tests it at once and would return if it still read
    // StateStopped.
    mState = StateRunning;
    try {
        mThread = std::thread(&AudioPeaksThread::Run, this);
    } catch (const std::system_error& error) {
        mState = StateStopped;
        VIEW_STREAM_LOG(QemCore::LogError, "AudioPeaksThread", "bc::AudioPeaksThread::Start",
                        std::string("AudioPeaksThread::Start() - the thread could not be started: ") + error.what());
        return false;
    }
    return true;
}

void AudioPeaksThread::Stop()
{
    if (!mThread.joinable())
        return;
    // The state changes before the signal, so that the woken loop finds it stopped instead of
    // going back to sleep.
    mState = StateStopped;
    mInputs.Wakeup()->Signal();
    mThread.join();
}

bool AudioPeaksThread::AddInput(const AudioConsumer& consumer)
{
    return mInputs.AddInput(consumer);
}

AudioPeaksThread::LevelConsumer AudioPeaksThread::GetConsumer(const AudioPool* pool)
{
    return mInputs.GetConsumer(pool, true);
}

void AudioPeaksThread::Run()
{
    // A pass, then sleep until an input's audio pool publishes an entry, the
    // readers of a level pool change, an input is added or Stop: a change
    // during the pass makes the wait return at once.
    QemCore::DataPoolWakeup& wakeup = *mInputs.Wakeup();
    while (mState.load() != StateStopped) {
        const std::uint64_t seen = wakeup.Count();
        MeasurePeaks();
        // Catches a Stop whose signal came before the count was read above: Wait would see no
        // change and sleep on, and join would never return.
        if (mState.load() == StateStopped)
            break;
        wakeup.Wait(seen, std::chrono::nanoseconds(-1));
    }
}

void AudioPeaksThread::TakeWatchedInputs()
{
    mWatched.clear();
    // The lock covers only the copying; the shared pointers keep the inputs alive while they are
    // measured without it.
    std::lock_guard<std::recursive_mutex> guard(mInputs.Mutex());
    for (const std::shared_ptr<Pipe>& pipe : mInputs.Inputs()) {
        if (pipe->output.GetPool()->ConsumerCount() > 0) {
            try {
                mWatched.push_back(pipe);
            } catch (const std::bad_alloc&) {
                VIEW_STREAM_LOG(QemCore::LogError, "AudioPeaksThread", "bc::AudioPeaksThread::MeasurePeaks",
                                "AudioPeaksThread::MeasurePeaks() - no memory for the watched channels");
                // The inputs collected so far stay in the list and are still measured in this
                // pass.
                return;
            }
        }
    }
}

bool AudioPeaksThread::MeasurePeaks()
{
    TakeWatchedInputs();
    mSplitBytes = 0;
    mSamples = 0;
    std::memset(mLeftBus.get(), 0, sizeof(std::int32_t) * BlockSamples);
    std::memset(mRightBus.get(), 0, sizeof(std::int32_t) * BlockSamples);

    bool allRead = true;
    for (const std::shared_ptr<Pipe>& pipe : mWatched) {
        const std::int64_t previous = pipe->input.Sequence();
        QemCore::RawBuffer* payload = nullptr;
        QemCore::DataPoolAudioProperties* properties = nullptr;
        // A channel without audio (yet) is skipped; the others are measured.
        if (!pipe->input.SelectLatest(&payload, &properties)) {
            allRead = false;
            continue;
        }
        // An unchanged sequence means that the newest entry is the one already taken before, so
        // nothing is published for it.
        if (pipe->input.Sequence() == previous) {
            pipe->input.ReleaseHeld();
            continue;
        }
        QemCore::AudioPeaks* record = nullptr;
        QemCore::DataPoolAudioProperties* recordProperties = nullptr;
        if (!pipe->output.SelectNext(&record, &recordProperties)) {
            pipe->input.ReleaseHeld();
            continue;
        }
        const std::int64_t blocks = properties ? properties->channelCount : 0;
        const std::int64_t length = properties ? properties->blockLength : 0;
        const std::uint8_t* data = payload ? payload->data : nullptr;
        const std::int64_t size = payload ? payload->size : 0;
        for (std::int64_t t = 0; t < blocks; ++t) {
            const std::int64_t channel = 2 * t;
            // Block t must lie wholly inside the payload. With 8 blocks of 18,432 bytes, block 7
            // ends at byte 147,456; a payload one byte shorter loses only channels 14 and 15.
            if (length >= 0 && (t + 1) * length <= size) {
                mSplitBytes = QemCore::SplitStereo(data + t * length, length, mLeftSamples.get(),
                                                   mRightSamples.get(), BlockSamples);
            } else {
                mSplitBytes = -1;
            }
            if (mSplitBytes >= 0) {
                mSamples = mSplitBytes / 2;
                // The meters keep their maximum until reset; without this a quiet channel would
                // show the peak of a louder one in an earlier block.
                mLeftChain.mPeakmeter.Reset();
                mRightChain.mPeakmeter.Reset();
                mLeftChain.Input(mLeftBus.get(), mLeftSamples.get(), static_cast<unsigned>(mSamples));
                mRightChain.Input(mRightBus.get(), mRightSamples.get(), static_cast<unsigned>(mSamples));
                if (channel < QemCore::AudioPeaks::MaxChannels) {
                    // A sample of 16384 is widened to 2^30, which PeakToLinear turns into 0.5
                    // before the master factor and the decibel conversion.
                    record->channelLevels[channel] = record->ToDecibel(
                        QemCore::PeakToLinear(mLeftChain.mPeakmeter.mSamplePeak) * mMasterFactor);
                }
                if (channel + 1 < QemCore::AudioPeaks::MaxChannels) {
                    record->channelLevels[channel + 1] = record->ToDecibel(
                        QemCore::PeakToLinear(mRightChain.mPeakmeter.mSamplePeak) * mMasterFactor);
                }
            }
        }
        // Released only now, since data points into the held entry throughout the block loop.
        pipe->input.ReleaseHeld();
        pipe->output.Commit(1);
        mLeftChain.Reset();
        mRightChain.Reset();
    }
    mWatched.clear();
    return allRead;
}

}  // namespace bc
