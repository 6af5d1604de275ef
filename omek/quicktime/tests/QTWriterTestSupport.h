// Shared helpers of the writer tests: input records as the client builds
// them, a stand-in encoder that passes frames through (synchronously, or
// from a thread of its own like an asynchronous encoder), running the
// outside tools and reading a movie back with our parser.
#pragma once

#include "omek/quicktime/QTNativeMovieWriter.h"
#include "omek/quicktime/QTNativeWriter.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qtwtest {

using QemQuickTime::FourCC;
using Input = QemQuickTime::Writer::Input;

// Defaults give 25 units per second with one unit per frame, so 25 frames per second; passing
// 30000 and 1001 gives about 29.97. The sample size is signed and goes into the record unchanged.
inline Input Video(std::uint32_t codec, std::uint32_t w, std::uint32_t h, std::int32_t sampleSize,
                   std::uint32_t timeScale = 25, std::uint32_t duration = 1)
{
    Input in;
    in.mMediaType = QemQuickTime::MajorTypeVideo;
    in.mMediaSubType = codec;
    in.mVendor = FourCC("qem ");
    in.mTimeScale = timeScale;
    in.mMediaSampleDuration = duration;
    in.mMediaSampleSize = sampleSize;
    in.mWidth = w;
    in.mHeight = h;
    in.mDepth = 24;
    in.mFields = 1;
    in.mRnge.mValid = true;
    std::strcpy(in.mTrackName, "video");
    return in;
}

// The time scale equals the sample rate and a sample lasts one unit, so one media sample is one
// moment across all channels.
inline Input Audio(std::uint32_t bits, std::uint32_t channels)
{
    Input in;
    in.mMediaType = QemQuickTime::MajorTypeSound;
    // Any bit depth other than 16 or 24 falls through to in32.
    in.mMediaSubType = bits == 16 ? FourCC("sowt") : bits == 24 ? FourCC("in24") : FourCC("in32");
    in.mVendor = FourCC("qem ");
    in.mTimeScale = 48000;
    in.mMediaSampleDuration = 1;
    // Bytes for one sample of every channel: 2 channels at 24 bits give 2 * 24 / 8 = 6.
    in.mMediaSampleSize = std::int32_t(channels * bits / 8);
    in.mSampleRate = 48000;
    in.mChannels = channels;
    in.mBits = bits;
    // The low 16 bits carry the channel count in both forms, so six channels give (147 << 16) | 6.
    in.mChannelLayoutTag = channels == 2 ? ((101u << 16) | 2) : ((147u << 16) | channels);
    return in;
}

// videoId ties this track to the video track it describes. The default time scale matches that of
// Video, so a caller that changes one normally passes the same value here.
inline Input TimeCode(std::int32_t videoId, std::uint32_t timeScale = 25)
{
    Input in;
    in.mMediaType = QemQuickTime::MajorTypeTimeCode;
    in.mMediaSubType = FourCC("tmcd");
    in.mVendor = FourCC("appl");
    in.mTimeScale = timeScale;
    in.mMediaSampleDuration = 1;
    in.mMediaSampleSize = 4;
    in.mAssociatedTrackId = videoId;
    in.mTimeCodeFlags.mMax24Hour = true;
    std::strcpy(in.mTimeCodeName, "tc");
    return in;
}

inline Input Captions(std::int32_t videoId)
{
    Input in;
    in.mMediaType = QemQuickTime::MajorTypeClosedCaption;
    in.mMediaSubType = FourCC("c608");
    in.mVendor = FourCC("qem ");
    in.mTimeScale = 25;
    in.mMediaSampleDuration = 1;
    // Unlike the audio and timecode records, this one carries -1 rather than a byte count.
    in.mMediaSampleSize = -1;
    in.mAssociatedTrackId = videoId;
    return in;
}

// Encodes by copying the frame; with async set, a thread of its own hands
// each frame to the writer's EncoderCallback, in order.
class PassThroughEncoder : public QemQuickTime::Encoder {
public:
    PassThroughEncoder(std::int32_t target, std::int32_t largest, bool async = false)
        : mTarget(target), mLargest(largest), mAsync(async)
    {
    }
    // Stopping does not discard work: Run leaves only once the queue is empty, so frames still
    // queued reach the writer before join returns. The writer must therefore stay alive until
    // then.
    ~PassThroughEncoder() override
    {
        {
            // Setting the flag under the mutex keeps the worker from missing the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }
    bool IsAsynchronous(std::uint32_t) const override { return mAsync; }
    QemQuickTime::ReturnCode Open(Input&, QemQuickTime::Writer* writer) override
    {
        mWriter = writer;
        // mWriter is set before the thread starts, because Run uses it without a check. A repeated
        // Open keeps the running thread.
        if (mAsync && !mThread.joinable())
            mThread = std::thread([this] { Run(); });
        return 0;
    }
    QemQuickTime::ReturnCode GetCompressedFrameSize(std::int32_t* target, std::int32_t* largest, const Input&) override
    {
        *target = mTarget;
        *largest = mLargest;
        return 0;
    }
    // Both outputs are zeroed first, so a frame larger than the capacity returns the nonzero code
    // 9 with no bytes reported. A frame that exactly fills the buffer is accepted.
    QemQuickTime::ReturnCode EncodeVideo(void* out, std::int32_t* encoded, std::int32_t* offset, std::int32_t capacity,
                                         const void* frame, std::int32_t bytes, const Input&) override
    {
        *offset = 0;
        *encoded = 0;
        if (bytes > capacity)
            return 9;
        std::memcpy(out, frame, std::size_t(bytes));
        *encoded = bytes;
        return 0;
    }
    QemQuickTime::ReturnCode EncodeVideoAsynchronous(const void* frame, std::int32_t bytes, const Input&) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The queue holds its own copy, so the caller may reuse the frame buffer as soon as this
        // returns.
        mQueue.emplace_back(static_cast<const char*>(frame), static_cast<const char*>(frame) + bytes);
        mWake.notify_all();
        return 0;
    }
    QemQuickTime::ReturnCode Flush(const Input&) override
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // An empty queue is not enough, since the last frame leaves it before its callback runs;
        // mBusy covers that gap. Calling Flush from inside the callback would wait forever. In
        // synchronous use nothing is queued and it returns at once.
        mIdle.wait(lock, [this] { return mQueue.empty() && !mBusy; });
        return 0;
    }
    std::int32_t LargestFrameSize() const override { return mLargest; }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
            if (mQueue.empty() && mStop)
                return;
            // The frame is moved out, so its bytes stay valid during the callback whatever happens
            // to the queue.
            std::vector<char> frame = std::move(mQueue.front());
            mQueue.pop_front();
            mBusy = true;
            // The callback runs unlocked so that other threads can queue frames meanwhile. Order
            // still holds because this single thread takes frames from the front one at a time.
            lock.unlock();
            mWriter->EncoderCallback(frame.data(), std::int32_t(frame.size()));
            lock.lock();
            mBusy = false;
            mIdle.notify_all();
        }
    }

    std::int32_t mTarget, mLargest;
    bool mAsync;
    QemQuickTime::Writer* mWriter = nullptr;
    // Guards mQueue, mBusy and mStop. mWake tells the worker of new frames or a stop; mIdle tells
    // Flush that a frame is finished.
    std::mutex mMutex;
    std::condition_variable mWake, mIdle;
    std::deque<std::vector<char>> mQueue;
    bool mBusy = false;
    bool mStop = false;
    std::thread mThread;
};

// Collects standard output only, unless the command redirects its errors. A pipe that can't be
// opened and a command that prints nothing both give an empty string.
inline std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// ffprobe's stream entries of a file as "index.key" -> value.
inline std::map<std::string, std::string> Probe(const std::string& path, const std::string& extra = {})
{
    std::map<std::string, std::string> values;
    std::istringstream lines(RunTool("ffprobe -v error " + extra +
                                     " -show_entries stream=index,codec_type,codec_name,codec_tag_string,width,"
                                     "height,r_frame_rate,nb_frames,channels,sample_rate,bits_per_raw_sample,"
                                     "bits_per_sample,channel_layout:stream_tags=timecode -of flat '" +
                                     path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        // streams.stream.0.codec_name="v210"
        const std::string prefix = "streams.stream.";
        const std::size_t eq = line.find('=');
        if (line.compare(0, prefix.size(), prefix) != 0 || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        // The key keeps what follows the prefix: the sample line above is stored as 0.codec_name
        // with the value v210, its quotes removed.
        values[line.substr(prefix.size(), eq - prefix.size())] = value;
    }
    return values;
}

// An absent key yields a readable marker instead of an empty string, so a failed comparison shows
// which entry was lacking.
inline std::string Get(const std::map<std::string, std::string>& values, const std::string& key)
{
    const auto it = values.find(key);
    return it == values.end() ? "<missing " + key + ">" : it->second;
}

inline std::string Md5Of(const std::string& path, const std::string& map, const std::string& extra = {})
{
    // Error output is merged into the result, so a decoding problem changes the returned text and
    // can be read there.
    return RunTool("ffmpeg -v error " + extra + " -i '" + path + "' -map " + map + " -f md5 - 2>&1");
}

// The top-level atoms of a file: type and size, in order.
inline std::vector<std::pair<std::string, std::uint64_t>> TopAtoms(const std::string& bytes)
{
    std::vector<std::pair<std::string, std::uint64_t>> atoms;
    std::uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        std::uint64_t size = QemQuickTime::ReadBe32(p);
        // A 32-bit size of 1 means the real size follows the type as a 64-bit value, so that
        // header takes 16 bytes.
        if (size == 1 && at + 16 <= bytes.size())
            size = QemQuickTime::ReadBe64(p + 8);
        atoms.emplace_back(bytes.substr(at + 4, 4), size);
        // Sizes below 8 can't cover the header, and 0 would loop forever on the same atom. The
        // entry is recorded before the walk stops, so callers still see it.
        if (size < 8)
            break;
        at += size;
    }
    return atoms;
}

}  // namespace qtwtest
