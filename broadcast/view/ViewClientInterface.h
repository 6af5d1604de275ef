// bc::ViewClientInterface: what one channel needs to talk to its video
// server: the media engine's text command client, through which the channel
// state is read, the decoder thread that receives and decodes the channel's
// preview stream, and the two frame buffer pools the decoder fills and the
// texture uploader and audio threads read.
//
// The pools and the decoder thread belong to the channel's media
// (ViewChannelMedia), which the channel hands to every client interface it
// builds: an interface rebuilt after the engine went away takes over the
// stream buffers, pool entries, decoders and (through the pools) textures of
// the last one, so that reconnects cost no memory. An interface made without
// media makes its own.
//
// An interface is built on the channel's worker thread (its first request
// there connects to the engine) and then belongs to the GUI thread, which starts
// and stops the decoder and deletes it (deferred, through
// bc::DeleteLaterDeleter). The channel-state request may run on any thread:
// the engine client serialises its requests itself. The pools are shared
// with their consumers and outlive the media while a consumer holds them
// (without entries).
#pragma once

#include "broadcast/lib/preview/RawBufferPool.h"
#include "qemcore/OmekTcType.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class OmekClient;
class OmekTlParameters;

namespace QemCore {
class ChannelState;
}

namespace bc {

class DecoderThread;

// One channel's preview media, kept for the channel's life: the video and
// audio pools and the decoder thread, made at the first start for the
// channel's engine address. GUI thread, except that the pools are shared.
// Destroying it hands the decoder thread to DecoderThread::Retire, which
// ends it off the GUI thread and then frees the pools' entries.
class ViewChannelMedia {
public:
    using VideoPool = QemCore::VideoBufferPool;
    using AudioPool = QemCore::AudioBufferPool;

    ViewChannelMedia();
    ~ViewChannelMedia();
    ViewChannelMedia(const ViewChannelMedia&) = delete;
    ViewChannelMedia& operator=(const ViewChannelMedia&) = delete;

    // The decoder for address, made on the first call (it allocates the
    // pools' entries); null before.
    DecoderThread* Decoder(const std::string& address);
    DecoderThread* GetDecoder() const { return mpDecoderThread.get(); }
    const std::shared_ptr<VideoPool>& GetVideoPool() const { return mpVideoPool; }
    const std::shared_ptr<AudioPool>& GetAudioPool() const { return mpAudioPool; }

    // The size the channel's tile shows its pictures at, for the decoder's
    // reduced-resolution decoding (DecoderThread::SetShownSize).
    void SetShownSize(int width, int height);
    // The channel's name as its tile shows it, for the lines of its decoder
    // and its worker (GUI thread; read from any thread).
    void SetChannelName(const std::string& name);
    std::string GetChannelName() const;

    // Whether decoders made from now on store MPEG pictures as planar
    // 4:2:0 (for a display that converts them while drawing) rather than
    // BGRA; false unless the stream manager finds planar textures drawable.
    static void SetPlanarMpegVideo(bool planar);
    static bool IsPlanarMpegVideo();

private:
    std::unique_ptr<DecoderThread> mpDecoderThread;
    std::shared_ptr<VideoPool> mpVideoPool;
    std::shared_ptr<AudioPool> mpAudioPool;
    int mShownWidth = 0;
    int mShownHeight = 0;
    mutable std::mutex mNameLock;
    std::string mChannelName;  // under mNameLock
};

class ViewClientInterface : public QObject {
    Q_OBJECT

public:
    using VideoPool = QemCore::VideoBufferPool;
    using AudioPool = QemCore::AudioBufferPool;
    using VideoConsumer = QemCore::DataPoolConsumer<VideoPool>;
    using AudioConsumer = QemCore::DataPoolConsumer<AudioPool>;

    // Makes an engine client for address ("tcp:" host ":" port), which
    // connects at the first request, and takes the channel's media (new
    // media when none is given). An unreachable engine leaves a client
    // whose every request fails.
    explicit ViewClientInterface(const QString& address, std::shared_ptr<ViewChannelMedia> media = nullptr);
    // Lets the media go (ending them when this interface held them alone),
    // then closes the engine connection.
    ~ViewClientInterface() override;

    // Asks the engine for the channel state and parses it into state; false,
    // state unchanged, when the engine gave no status. Blocks for one
    // request/response exchange.
    bool ReadChannelState(QemCore::ChannelState& state);
    // The engine's channel status text, empty when it gave none. Blocks for
    // one request/response exchange (at most the engine client's receive
    // time-out).
    std::string RequestChannelState();
    // Asks the engine for its timeline report (among it the channel's
    // current timecodes) into timeline; false when it gave none. Blocks for
    // one request/response exchange, as RequestChannelState.
    bool RequestTimeline(OmekTlParameters& timeline);
    // Any thread: ends the engine request in progress at once (it fails);
    // the next request connects again.
    void AbortRequest();
    // Any thread: why the engine connection does not work (the system error
    // of the failed connect, ETIMEDOUT for a reply that did not come in
    // time, ENOTCONN without a connection); 0 while it works.
    int GetConnectionError() const;
    // Any thread: the engine connection is open (it may still not answer).
    bool IsConnected() const;
    // The time a request waits for the engine's reply, for interfaces made
    // from now on: the engine client's 10 s unless set (tests shorten it).
    static void SetRequestTimeout(int milliseconds);
    static int RequestTimeout();
    // The time its connect waits for the engine: a connect asked while a
    // link was down waits for the system's next try, seconds later, when
    // the link is back; one asked anew goes through at once.
    enum : int { ConnectTimeoutMs = 1500 };

    // GUI thread. Creates the decoder thread on first use (it allocates the
    // pools' entries) and (re)starts its stream with the timecode type.
    void StartDecoder(OmekTcType timecodeType);
    // GUI thread. Stops the decoder thread when there is one; it stays for a
    // later start.
    void StopDecoder();
    // The decoder's packed BCD frame timecode and whether it is valid; 0 and
    // not valid while there is no decoder thread.
    std::uint32_t GetTimecode(bool& valid) const;
    // Any thread: the decoder's stream rate in pictures a second (0 without
    // a decoder).
    double GetStreamRate() const;
    // The size of the pictures the decoder drops as too large to decode;
    // false while its pictures fit (or there is no decoder).
    bool GetPictureTooLarge(int& width, int& height) const;
    // Whether the decoder's stream delivers no pictures (lost, and being
    // opened again) and why; false without a decoder.
    bool IsPictureLost(std::string* reason = nullptr) const;

    // Registered consumers that share ownership of the pools.
    VideoConsumer GetVideoConsumer() const;
    AudioConsumer GetAudioConsumer() const;

    const std::string& GetAddress() const { return mAddress; }
    const std::shared_ptr<ViewChannelMedia>& GetMedia() const { return mpMedia; }
    // The pool the decoder writes pictures into (also while it has none).
    const VideoPool* GetVideoPool() const { return mpMedia->GetVideoPool().get(); }

private:
    std::shared_ptr<ViewChannelMedia> mpMedia;
    std::shared_ptr<OmekClient> mpEngineClient;
    std::string mAddress;
};

}  // namespace bc
