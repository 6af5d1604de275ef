// bc::DecoderThread turns one channel's preview stream into decoded frames.
// It opens a stream connection of its own to the channel's media engine,
// receives the packets on a receive thread into a ring of three stream
// buffers and, on its own thread, converts each packet: raw Y'CbCr 4:2:2
// pictures to 8-bit BGRA, MPEG-1/2 elementary video to BGRA, and the MPEG
// audio blocks beside the video to 16-bit PCM. Pictures go into the
// channel's video pool, sound into its audio pool (one entry per packet:
// 8 channel blocks of one length).
//
// Three threads touch the object: the owner (StartStreaming,
// StopStreaming, SetAudioMixer, the timecode), the decoder thread (run) and
// the receive thread. The request flags, the hand-over state and the stream
// client each have their own lock; the pools are written only through the
// two producers on the decoder thread.
//
// Failures after the stream is open end streaming quietly: the stream is
// closed and the thread waits for the next request; SigError is emitted
// only when the stream cannot be opened. SigPictureTooLarge reports, once per
// opened stream, a picture that the video pool cannot hold (larger than
// 4096 x 2160); GetPictureTooLarge tells the size until a picture fits again,
// for the channel's tile to show.
#pragma once

#include "broadcast/lib/preview/RawBufferPool.h"
#include "omek/client/OmekMpegStreamIn.h"
#include "omek/client/OmekStreamBuffer.h"
#include "qemcore/OmekTcType.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bc {

struct PreviewPicture;
class DecoderStreamClient;

class DecoderThread : public QThread {
    Q_OBJECT
public:
    using VideoPool = QemCore::VideoBufferPool;
    using AudioPool = QemCore::AudioBufferPool;

    // Entries the decoder allocates in its pools at construction, and the
    // capacities of its stream buffers.
    enum : int {
        VideoEntries = 3,
        VideoEntryBytes = 1228800,  // 640 x 480 x 4
        AudioEntries = 3,
        AudioEntryBytes = 1245184,
        AudioStreams = 8,
        StreamBuffers = 3,
        StreamImageBytes = 4390912,
        StreamHeaderBytes = 80,
    };
    // The largest picture the video pool grows for: 4096 x 2160 BGRA.
    static constexpr std::int64_t MaxVideoEntryBytes = 4096LL * 2160 * 4;

    // engineAddress: "tcp:" host ":" port; productFlag goes with the
    // stream-open options.
    DecoderThread(const std::string& engineAddress, std::shared_ptr<VideoPool> videoPool,
                  std::shared_ptr<AudioPool> audioPool, bool productFlag);
    ~DecoderThread() override;

    // Ends the thread: waits up to 3000 ms, then closes the stream
    // connection and stops the decoders under it and waits for it to leave.
    // The object can be started again.
    void StopStreaming();
    // Sends the audio mixer settings on the open stream; false (logged)
    // when no stream is open or the engine cannot be told.
    bool SetAudioMixer(const std::vector<std::string>& options);

    // The timecode word of the last converted packet (0 when it carried
    // none; 0xFFFFFFFF before the first) and whether it was valid, as one
    // consistent pair.
    void GetFrameTimecode(std::uint32_t& timecode, bool& valid) const;
    std::uint32_t GetFrameTimecode() const;
    bool IsFrameTimecodeValid() const;
    // Any thread: the size of the last picture dropped as too large for the
    // video pool; false once a later picture was stored.
    bool GetPictureTooLarge(int& width, int& height) const;

public slots:
    // Stores the timecode type, asks for a (re)start of the stream and
    // starts the thread when it does not run.
    void StartStreaming(OmekTcType tcType);
    void StartStreaming();

signals:
    void SigEstablished();
    void SigError();
    void SigPictureTooLarge(int width, int height);

protected:
    void run() override;

private:
    enum class Entry { Ok, NoEntry, TooLarge };

    bool AllocateStreamBuffers();
    void WaitForRequest();
    bool TakeRequest(bool& flag);
    bool Restart();
    bool SetUpMpeg(const char* where);
    void StopReceiving();
    void DoReceiveImageThread(std::shared_ptr<DecoderStreamClient> client);
    // false: the loop ended by the stop request (not an error).
    bool ReceiveNextImage(DecoderStreamClient& client);
    bool ProcessReceivedAndFetchNext(OmekStreamBuffer*& current);
    bool WaitForDrawBuffer();
    void CheckFormat(const PreviewPicture& picture);
    bool ResetMpegDemuxer();
    void ConvertBuffer(const PreviewPicture& picture);
    void PutIntoYuvConverter(const PreviewPicture& picture);
    void PutIntoMpegDecoder(const PreviewPicture& picture);
    void PutIntoMpegDemuxer(const PreviewPicture& picture);
    void PutIntoMpegAudioDecoder(const PreviewPicture& picture);
    void OnVideoFrameDecoded(int stream, int width, int height, const OmekMpegStreamIn::GetFrame& getFrame);
    Entry SelectVideoEntry(int width, int height, const char* where, QemCore::RawBuffer** buffer,
                           QemCore::DataPoolVideoProperties** properties);
    void RecordTimecode(const PreviewPicture* picture);
    void NotifyDrawThreadOnError();

    // Request flags, under the request lock; the condition wakes the idle
    // thread.
    std::mutex mRequestLock;
    std::condition_variable mRequestCondition;
    bool mKeepRunning = true;
    bool mRestartRequested = false;
    bool mStopRequested = false;
    OmekTcType mTcType = OmekTcInternal;

    // Hand-over between the receive thread and the draw side.
    std::mutex mHandOverLock;
    std::condition_variable mHandOverCondition;
    int mFilledCount = 0;
    bool mError = false;

    bool mMpegInputFresh = true;
    // The picture size the MPEG video decoder was set up for (0: none yet).
    int mMpegWidth = 0;
    int mMpegHeight = 0;
    // After a size change, until the first picture of the new size is
    // decoded: pictures that cannot be decoded are dropped, not errors.
    bool mAwaitingSequence = false;
    const std::string mEngineAddress;
    const bool mProductFlag;

    // The stream client: replaced by Restart, used by the receive thread,
    // told to stop by StopReceiving; SetAudioMixer writes on it while the
    // stream is open. The lock guards the pointer, the open flag and every
    // write from outside the receive thread.
    std::mutex mClientLock;
    std::shared_ptr<DecoderStreamClient> mStreamClient;
    bool mStreamOpen = false;
    std::int32_t mStreamFormat = 0;
    std::int32_t mStreamLayout = 0;

    std::thread mReceiveThread;
    std::atomic<bool> mInterrupt{false};
    OmekStreamBuffer* mDrawBuffer = nullptr;
    OmekStreamBufferRing mBufferRing{StreamBuffers};
    OmekMpegStreamIn mMpegStreamIn;
    bool mMpegConfigured = false;

    std::shared_ptr<VideoPool> mVideoPool;
    std::shared_ptr<AudioPool> mAudioPool;
    QemCore::DataPoolProducer<VideoPool> mVideoProducer;
    QemCore::DataPoolProducer<AudioPool> mAudioProducer;
    bool mTooLargeReported = false;
    // Width in the high, height in the low 32 bits; 0 while pictures fit.
    std::atomic<std::uint64_t> mTooLargeSize{0};

    // Bit 32: valid; low 32 bits: the timecode word.
    std::atomic<std::uint64_t> mFrameTimecode{0xFFFFFFFFu};
};

}  // namespace bc
