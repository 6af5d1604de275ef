// bc::DecoderThread turns one channel's preview stream into decoded frames.
// It opens a stream connection of its own to the channel's media engine,
// receives the packets on a receive thread into a ring of stream buffers
// and, on its own thread, converts each packet: raw Y'CbCr 4:2:2
// pictures to 8-bit BGRA, MPEG-1/2 elementary video to BGRA, and the MPEG
// audio blocks beside the video to 16-bit PCM. Pictures go into the
// channel's video pool, sound into its audio pool (one entry per packet:
// 8 channel blocks of one length).
//
// The object's threads: the owner (StartStreaming, StopStreaming,
// SetAudioMixer, the timecode), the decoder thread (run: opens and closes
// the stream and watches it), the receive thread, and the draw side: the
// decoding and conversion of the received packets runs on the process's
// draw workers, as many as the processors the process may use (at most
// 8), shared by every channel: the CPU work is sized to the cores, not to
// the channels. One worker at a time draws a channel's packets, one packet
// a turn, in the order they came. The request flags, the hand-over state
// and the stream client each have their own lock; the pools are written
// only through the two producers, by the draw side.
//
// A stream that stops delivering pictures is lost: no picture for
// StallLimitMs (the engine stalled), the connection ended, the stream
// carries no pictures (a packet that is no stream packet arrived), a picture
// could not be decoded, or the stream could not be opened (the engine
// refused the connection or the stream, or the decoder refuses its format).
// The thread then closes the stream, logs the channel and the reason, and
// opens the stream again after a back-off that doubles from
// FirstRetryMs up to LastRetryMs and starts again from FirstRetryMs once
// pictures come. A loss that repeats is logged in the bounded form of
// QemLog::RepeatedFailure: the first loss with what its attempt logged, a
// loss for another reason, a summary once a period (SetSummaryDelay) and a
// note when pictures come again; a repeat's lines are left out (its reopen
// wait is a debug line). IsPictureLost tells the channel's tile
// from the loss until the next picture. SigError is emitted whenever a
// stream cannot be opened. SigPictureTooLarge reports, once per opened
// stream, a picture that the video pool cannot hold (larger than 4096 x 2160
// x 4 bytes); GetPictureTooLarge tells the size until a picture fits again,
// for the channel's tile to show. Every line the object logs names the
// channel (SetChannelName, and the engine address).
//
// The ring keeps what arrives: a network delivers a stream in bursts (a
// delayed or retransmitted segment releases the pictures behind it at
// once), so the ring holds up to RingMs of stream (at the stream's picture
// rate, within RingBytes), its buffers grown to the packets they carry as
// they come. Only a packet that finds that much stream waiting is lost.
// Each packet is handed to the draw side at its turn (PresentationPace):
// at the stream's pace, held back by as much as its arrivals' jitter,
// measured, at most PresentationPace::BoundMs, so that two pictures that
// arrive together reach the channel's tile an interval apart and both are
// shown; the decoder thread hands over those whose turn comes while none
// is drawn, and a ring three quarters full has its waiting packets drawn
// at once. The draw side counts as behind (it leaves out B-pictures and
// pictures it would convert, a picture at least every 100 ms still stored)
// only while more than BehindMs of stream waits past its turn: a burst it
// takes within a picture's time or two costs nothing.
//
// A stream whose pictures come at under three quarters of its own rate
// (its sequence header's) for more than SlowAfterMs is slow (IsSlow, for
// the tile's words; said once in the log, and when it is over).
//
// The owner may say that its channel stands (SetChannelStands: paused,
// stopped, a still, nothing loaded), as the channel's state tells it: its
// pictures then come seldom or not at all, so the stream is neither slow
// nor stalled while it stands (its other losses still count) and is not
// opened again for want of pictures. Once the channel moves again a
// picture is due within StallLimitMs and the rate is counted anew.
//
// No picture is made from a broken reference: MPEG pictures are given to
// the decoder only while everything they predict from was decoded whole
// (MpegPictureOrder), one picture at a time (a packet that carries two is
// cut into them). A packet lost at a full ring is a B-picture where it can
// be, which no picture builds on; a lost reference, or one the stream
// itself lacks, leaves the pictures out up to the next key frame, and the
// tile keeps the last whole picture meanwhile. What is left out is counted
// and logged in the bounded form.
//
// Stopping never waits: StopStreaming asks the thread to close its stream
// and cuts the connection of an open the engine does not answer, so the
// owner's thread (the GUI's) goes on at once; the thread idles afterwards.
// An owner that lets a decoder go hands it to Retire, which ends it off the
// owner's thread and then runs what the owner gave it (freeing the pools,
// which the decoder writes until its thread has ended).
//
// Everything the object holds is made once and kept across streams: the
// stream buffers, the pool entries (grown when pictures grow) and the MPEG
// decoders, which a new stream of the same set-up takes over flushed.
//
// Pictures are stored as 8-bit BGRA, or, for MPEG streams when
// SetPlanarMpegVideo asks for it, in the decoder's own planar 4:2:0 (Y, then
// Cb and Cr at half width and height, rounded up, without gaps; pixel
// format QemCore::DataPoolVideoProperties::Planar420), which a consumer
// converts while drawing.
#pragma once

#include "broadcast/lib/preview/MpegPictureOrder.h"
#include "broadcast/lib/preview/PresentationPace.h"
#include "broadcast/lib/preview/RawBufferPool.h"
#include "omek/codec/OmekMpegStreamIn.h"
#include "omek/client/OmekStreamBuffer.h"
#include "platform/qemlog/RepeatLog.h"
#include "qemcore/OmekTcType.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
    // stream buffers: as many as the ring may hold, each grown to the
    // packets it carries up to StreamImageBytes.
    enum : int {
        VideoEntries = 3,
        VideoEntryBytes = 1228800,  // 640 x 480 x 4
        AudioEntries = 3,
        AudioEntryBytes = 1245184,
        AudioStreams = 8,
        StreamBuffers = 64,
        StreamImageBytes = 4390912,
        StreamHeaderBytes = 80,
    };
    // The stream the ring holds for the draw side at most, and what it may
    // take of memory; the stream that waits before the draw side counts as
    // behind. The picture interval is the sequence header's (MPEG) or the
    // arrivals' over the last second, DefaultIntervalMs until one is known.
    enum : int { RingMs = 400, BehindMs = 200, DefaultIntervalMs = 40, MinQueued = 2 };
    static constexpr std::int64_t RingBytes = 32LL << 20;
    // The largest picture the video pool grows for: 4096 x 2160 BGRA.
    static constexpr std::int64_t MaxVideoEntryBytes = 4096LL * 2160 * 4;
    // A stream without a picture for this long is lost; the first reopen
    // follows after FirstRetryMs, each further one after twice the wait
    // before, at most LastRetryMs. A stream's connect gives up after
    // StreamConnectMs: over a link that was down, a connect asked meanwhile
    // would wait for the system's next try (seconds later); one asked anew
    // goes through at once. So pictures come again within about two
    // seconds of a link's return.
    enum : int { StallLimitMs = 1200, FirstRetryMs = 250, LastRetryMs = 1000, StreamConnectMs = 1500 };

    // How often a loss that goes on is summed up (a minute; tests shorten
    // it), for decoders from now on.
    static void SetSummaryDelay(int milliseconds);
    static int SummaryDelay();

    // engineAddress: "tcp:" host ":" port; productFlag goes with the
    // stream-open options.
    DecoderThread(const std::string& engineAddress, std::shared_ptr<VideoPool> videoPool,
                  std::shared_ptr<AudioPool> audioPool, bool productFlag);

    // Ends the thread: asks it to end, cuts an open the engine does not
    // answer, waits up to 3000 ms, then cuts the stream connection and stops
    // the decoders under it and waits for it to leave. An owner on the GUI
    // thread hands the decoder to Retire instead.
    ~DecoderThread() override;

    // Stops the stream and returns at once: the thread closes the stream
    // (sends "stop") and idles; an open the engine has not answered is cut.
    // The object can be started again.
    void StopStreaming();
    // Lets a decoder go without waiting for it: its signals are
    // disconnected, its thread is asked to end (as the destructor does) and
    // a thread of its own destroys it once it has ended, then runs then
    // (null: nothing), e.g. freeing the pools it wrote. Any thread.
    static void Retire(std::unique_ptr<DecoderThread> decoder, std::function<void()> then = nullptr);
    // Waits until every retired decoder has been destroyed and its then
    // has run, at most milliseconds; false when some are still ending.
    static bool WaitForRetirements(int milliseconds);
    // Sends the audio mixer settings on the open stream; false (logged)
    // when no stream is open or the engine cannot be told.
    bool SetAudioMixer(const std::vector<std::string>& options);

    // The timecode word of the last converted packet (0 when it carried
    // none; 0xFFFFFFFF before the first) and whether it was valid, as one
    // consistent pair.
    void GetFrameTimecode(std::uint32_t& timecode, bool& valid) const;
    std::uint32_t GetFrameTimecode() const;
    bool IsFrameTimecodeValid() const;
    // Any thread: the picture packets received on the streams so far, and
    // those of them lost at a full stream ring.
    std::uint64_t PacketsReceived() const { return mPacketsReceived.load(); }
    std::uint64_t PacketsLost() const { return mPacketsLost.load(); }
    // Any thread: the stream's picture rate (its sequence header's, else its
    // arrivals', else 25 a second).
    double StreamRate() const { return 1e6 / static_cast<double>(PictureIntervalUs()); }
    // Any thread: how long the pictures now wait for their turn at most, to
    // be drawn at the stream's pace (the jitter of their arrivals, at most
    // PresentationPace::BoundMs).
    int QueueDepthMs() const { return static_cast<int>(mDepthNs.load() / 1000000); }
    // Any thread: the size of the last picture dropped as too large for the
    // video pool; false once a later picture was stored.
    bool GetPictureTooLarge(int& width, int& height) const;
    // Any thread: true from a loss of the stream (see the header comment)
    // until the next picture is stored; reason, when given, receives why.
    // A stall says for how long no picture has come ("no picture for 10 s",
    // rising; counted from the channel's moving again when it stood
    // since), and is not told while the channel stands or within
    // StallLimitMs of its moving again.
    bool IsPictureLost(std::string* reason = nullptr) const;
    // Any thread: whether the stream's pictures have come at under three
    // quarters of its own rate (its sequence header's; a raw stream says
    // none) for more than SlowAfterMs, measured over the last second, while
    // pictures come at all and the channel does not stand; perSecond and
    // rate, when given, receive the rate the pictures came at over that
    // second and the stream's own.
    bool IsSlow(int* perSecond = nullptr, double* rate = nullptr) const;
    enum : int { SlowAfterMs = 2000 };
    // Any thread: whether the channel stands (see the header comment);
    // false until told.
    void SetChannelStands(bool stands);
    bool ChannelStands() const { return mChannelStands.load(); }
    // The rate a stream says as its tile writes it: "25", "29.97".
    static std::string RateText(double rate);
    // Any thread: the channel's name as its tile shows it; lines then name
    // it with the engine address ("Studio A (tcp:host:port)"), else the
    // address alone.
    void SetChannelName(const std::string& name);
    std::string ChannelLabel() const;
    // The label of a channel named name at address, for the lines of every
    // part of the viewer that works for the channel.
    static std::string Label(const std::string& name, const std::string& address);
    // Whether the picture of BCD timecode word a lies before the one of b
    // in their run of pictures, by at most withinS seconds (compared
    // without the rate: a second field after its first, the drop-frame mark
    // left aside).
    static bool TimecodeBefore(std::uint32_t a, std::uint32_t b, int withinS);
    // MPEG pictures as planar 4:2:0 (true) or BGRA (false, the default).
    // Owner thread, before a start.
    void SetPlanarMpegVideo(bool planar) { mPlanarMpeg = planar; }
    bool IsPlanarMpegVideo() const { return mPlanarMpeg; }
    // Any thread: the size the channel's pictures are shown at (0 x 0, the
    // default: not known, pictures at their full size). MPEG pictures are
    // then decoded at the smallest of half, a quarter or an eighth of their
    // size that is still at least as large (the codec's reduced decoding:
    // a fraction of the work, and the picture as the display shows it); a
    // change takes effect at the stream's next picture.
    void SetShownSize(int width, int height);
    // The reduced-resolution level for a picture of width x height shown at
    // shownWidth x shownHeight: the largest k <= 3 with both sides divided
    // by 2^k at least the shown ones; 0 when the shown size is not known.
    static int LowResolutionFor(int width, int height, int shownWidth, int shownHeight);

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

    using Clock = std::chrono::steady_clock;

    bool AllocateStreamBuffers();
    // Waits for a request, or (with a reopen pending) until it is due.
    void WaitForRequest();
    bool TakeRequest(bool& flag);
    // A stop (or the end) was asked and not yet taken.
    bool StopPending();
    // Asks the thread to stop and end (the destructor's and Retire's first
    // step).
    void EndThread();
    // Asks the thread to stop streaming (and with end to end), without
    // waiting; an open in progress is cut.
    void AskToStop(bool end);
    // Cuts the connection of an open in progress (the engine may never
    // answer it), so that the thread sees the stop at once.
    void CutOpening();
    // The error the receive thread or the draw side reported, or a stall.
    bool TakeLoss(std::string& reason);
    // Marks the stream lost, logs why and when it is opened again (in the
    // bounded form).
    void LoseStream(const std::string& reason);
    // Decoder thread, while streaming: a loss is over once a picture came.
    void NoteStreamHealth();
    // Decoder thread, while streaming: the pictures' rate over the last
    // second against the stream's own (see IsSlow); says in the log when a
    // stream turns slow and when it is at its rate again.
    void NoteRate();
    // The hold of the reopen in progress while the stream is lost (null
    // otherwise); Take hands it over for the attempt's outcome.
    std::shared_ptr<QemLog::Hold> AttemptHold() const;
    std::shared_ptr<QemLog::Hold> TakeAttemptHold();
    // A picture (or a picture too large to store) arrived now; StorePicture
    // also ends a loss and the back-off.
    void PictureArrived();
    void StorePicture();
    // Opens the stream; false with refusal saying why in the user's words.
    bool Restart(std::string& refusal);
    bool SetUpMpeg(const char* where);
    void StopReceiving();
    void DoReceiveImageThread(std::shared_ptr<DecoderStreamClient> client);
    // false: the loop ended by the stop request (not an error).
    bool ReceiveNextImage(DecoderStreamClient& client);
    bool ProcessReceivedAndFetchNext(OmekStreamBuffer*& current);
    // Receive thread: a packet came now (the arrivals of the last second
    // give the picture interval of a stream whose headers say none).
    void NoteArrival(Clock::time_point now);
    // From the count-th last arrival to the last.
    Clock::duration LastArrivalsSpan(int count) const;
    // The stream's picture interval in microseconds (see RingMs).
    std::int64_t PictureIntervalUs() const;
    // The packets the ring holds for the draw side at most, at the interval.
    static int QueueLimit(std::int64_t intervalUs);
    // Decoder thread, while streaming: waits until a loss may be due (an
    // error, a request, or the stall limit) at most 500 ms.
    void WaitWhileStreaming();
    // A draw worker: decodes and converts the oldest received packet.
    friend class DecoderDrawPool;
    void DrawOne();
    // Under the hand-over lock: the oldest packet's turn has come and the
    // draw side neither has this decoder in its queue nor draws it.
    bool DrawDue(std::int64_t nowNs) const;
    // Decoder thread: no packet is drawn any more until the next Restart
    // (the receive side may still hand packets over).
    void CloseDrawSide();
    void CheckFormat(const PreviewPicture& picture);
    bool ResetMpegDemuxer();
    void ConvertBuffer(const PreviewPicture& picture);
    void PutIntoYuvConverter(const PreviewPicture& picture);
    void PutIntoMpegDecoder(const PreviewPicture& picture);
    // One picture of a packet's video part (the first follows what was
    // lost before the packet); false when the stream ended at it.
    bool DecodeMpegPicture(const PreviewPicture& picture, const char* video, int size, bool first);
    void PutIntoMpegDemuxer(const PreviewPicture& picture);
    void PutIntoMpegAudioDecoder(const PreviewPicture& picture);
    void OnVideoFrameDecoded(int stream, int width, int height, const OmekMpegStreamIn::GetFrame& getFrame);
    Entry SelectVideoEntry(int width, int height, std::int64_t bytes, const char* where, QemCore::RawBuffer** buffer,
                           QemCore::DataPoolVideoProperties** properties);
    void RecordTimecode(const PreviewPicture* picture);
    // reason: what ended the stream, for the loss's log line.
    void NotifyDrawThreadOnError(const char* reason);
    // Logs text ("DecoderThread - " then the rest) with the channel's label
    // after the dash.
    void Say(unsigned type, int line, std::string text) const;
    void SayF(unsigned type, int line, const char* format, ...) const __attribute__((format(printf, 4, 5)));
    void SayNote(int line, const std::string& text) const;
    // Draw side: an MPEG picture left out (its references are not whole, or
    // the draw side is behind), counted in the bounded form.
    void LeaveOut(const char* reason);
    // Draw side: the picture the decoder gives out now was stored already
    // and the stream, opened again, is still in what it repeats.
    bool StoredAlready();
    // The reason of a stall, with how long no picture has come.
    std::string StallReason() const;
    // Since when a picture is due: the last one, or the channel's moving
    // again after it stood, whichever is later.
    std::int64_t PictureDueSinceNs() const;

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
    std::int64_t mFilledBytes = 0;  // the payloads of the filled packets
    // When each filled packet is to be drawn (PresentationPace), oldest
    // first.
    std::deque<std::int64_t> mDueNs;
    bool mError = false;
    std::string mErrorReason;
    // The draw side: the object waits in the draw workers' queue, a worker
    // draws it, no packet is drawn (between a stream's close and the next
    // open).
    bool mQueued = false;
    bool mDrawing = false;
    bool mDrawClosed = true;

    // The stream's health (decoder thread; the flags are read by any
    // thread): the last picture, the reopen that is due and the wait before
    // the next one.
    std::atomic<std::int64_t> mLastPictureNs{0};
    bool mReopenPending = false;
    Clock::time_point mReopenAt;
    std::atomic<int> mReopenDelayMs{FirstRetryMs};
    std::atomic<bool> mPictureLost{false};
    // The open stream's packets were refused (a format or layout the
    // decoder does not take); the first was said.
    std::atomic<bool> mRefusedPackets{false};
    mutable std::mutex mLossLock;
    std::string mLossReason;  // under mLossLock
    bool mLossIsStall = false;  // under mLossLock
    // When a picture was stored last (or the first stream opened).
    std::atomic<std::int64_t> mLastStoredNs{0};
    mutable std::mutex mNameLock;
    std::string mChannelName;  // under mNameLock
    // The loss as it repeats (decoder thread), and the hold of the reopen
    // in progress while it does (under mHoldLock).
    QemLog::RepeatedFailure mLoss;
    // Packets lost for want of a free stream buffer, as they repeat (the
    // receive threads, one after another).
    QemLog::RepeatedFailure mDrops;
    mutable std::mutex mHoldLock;
    std::shared_ptr<QemLog::Hold> mAttemptHold;
    // Pictures the draw side left out, as it goes on (one draw worker at a
    // time); since when it has left out pictures one after another.
    QemLog::RepeatedFailure mLeftOut;
    std::int64_t mLeavingOutSinceNs = 0;
    // Which MPEG pictures decode whole (draw side).
    MpegPictureOrder mPictureOrder;
    // The pictures stored last, by their identity (the packet's timecode
    // word and the picture's size; 0: none) and when, and from a stream's
    // open until its first picture newer than the one stored last (at most
    // ReplayMs) whether pictures are left out: a stream opened again may
    // begin at a key frame before the picture shown last. Left out are the
    // pictures stored within ReplayMs before the open and, of the size of
    // the one stored last, those whose timecode lies before its and at most
    // ReplayBackS before it: a picture the last stream left out (its draw
    // side behind, a reference lost) was not stored, and is older all the
    // same (draw side).
    enum : int { RecentStored = 128, ReplayMs = 2000, ReplayBackS = 10 };
    struct Stored {
        std::uint64_t identity = 0;
        std::int64_t atNs = 0;
    };
    Stored mRecentStored[RecentStored];
    int mRecentNext = 0;
    std::uint64_t mNewestStored = 0;
    bool mReplayWindow = false;
    std::int64_t mStreamOpenedNs = 0;
    // The identity of the packet drawn, of the reference the MPEG decoder
    // holds back (it comes out when the next reference goes in), and of the
    // picture the decoder gives out now.
    std::uint64_t mPacketIdentity = 0;
    std::uint64_t mPendingIdentity = 0;
    std::uint64_t mOutputIdentity = 0;
    // Packets handed to the draw side and taken by it, and the places in
    // that count before which a packet was lost (under the hand-over lock).
    std::uint64_t mHandedOver = 0;
    std::uint64_t mTaken = 0;
    std::deque<std::uint64_t> mLossesAt;
    // The arrivals of the last second (receive thread) and the picture
    // intervals they and the MPEG sequence header give (0: not known).
    // (A fixed ring of the last ArrivalSlots, oldest at mArrivalFirst.)
    enum : int { ArrivalSlots = 256 };
    Clock::time_point mArrivals[ArrivalSlots];
    int mArrivalFirst = 0;
    int mArrivalCount = 0;
    std::atomic<std::int64_t> mArrivalIntervalUs{0};
    std::atomic<std::uint64_t> mPacketsReceived{0};
    std::atomic<std::uint64_t> mPacketsLost{0};
    std::atomic<std::int64_t> mHeaderIntervalUs{0};
    // When the pictures are drawn (receive thread), and the depth of its
    // queue (the jitter it holds them back by) for any thread.
    PresentationPace mPace;
    std::atomic<std::int64_t> mDepthNs{0};
    // The count of pictures received (with its time) every tenth of a second
    // over the last two (decoder thread), since when the pictures come too
    // slowly, and the rate they come at (pictures a second, in thousandths)
    // and the stream's own while the tile says so (0: it does not).
    enum : int { RateSamples = 24 };
    struct RateSample {
        std::int64_t atNs;
        std::uint64_t received;
    };
    RateSample mRateSamples[RateSamples];
    int mRateFirst = 0;
    int mRateCount = 0;
    std::int64_t mSlowSinceNs = 0;
    std::atomic<std::int64_t> mSlowMilliRate{0};
    std::atomic<std::int64_t> mSlowMilliOwn{0};
    QemLog::RepeatedFailure mSlow;
    // The channel stands (any thread), when it last began to move again
    // (0: never), and that time as the rate samples last saw it (decoder
    // thread).
    std::atomic<bool> mChannelStands{false};
    std::atomic<std::int64_t> mMovedAtNs{0};
    std::int64_t mRateMovedAtNs = 0;
    // The pictures of the packet in hand (draw side), kept for the next.
    std::vector<std::pair<std::int64_t, std::int64_t>> mPictureParts;
    // The packet in hand follows a loss / the draw side is behind (draw
    // side, for the packet's conversion).
    bool mLossBefore = false;
    bool mBehind = false;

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
    // Restart connects the client and waits for the open's answer.
    bool mOpening = false;
    std::int32_t mStreamFormat = 0;
    std::int32_t mStreamLayout = 0;

    std::thread mReceiveThread;
    std::atomic<bool> mInterrupt{false};
    OmekStreamBuffer* mDrawBuffer = nullptr;
    OmekStreamBufferRing mBufferRing{StreamBuffers};
    OmekMpegStreamIn mMpegStreamIn;
    // The open stream carries MPEG and mMpegStreamIn is set up for it.
    bool mMpegConfigured = false;
    // mMpegStreamIn holds decoders set up for this format and layout; a
    // stream of the same set-up takes them over. Cleared when they were
    // told to quit (StopStreaming's cut).
    bool mMpegReady = false;
    std::int32_t mMpegFormat = 0;
    std::int32_t mMpegLayout = 0;
    std::atomic<bool> mMpegStopped{false};
    bool mPlanarMpeg = false;
    // The shown size (width high, height low 32 bits) and the level the
    // MPEG decoders were set up with.
    std::atomic<std::uint64_t> mShownSize{0};
    int mMpegLowResolution = 0;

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
